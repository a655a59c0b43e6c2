// Work memory: see WorkMemory.h.
#include "Udb/page/WorkMemory.h"

#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace udbwork {
namespace {

constexpr int kSlots = static_cast<int>(kBlockBytes / kSlotBytes);
static_assert(kSlots >= 1 && kSlots <= 32, "a block's places are bits of one word");
// Empty blocks kept for the next buffers (the rest are unmapped).
constexpr int kKeptEmpty = 1;

struct TBlock {
  std::uint8_t* base = nullptr;
  std::uint32_t lent = 0;  // bit s: place s is lent
};

struct TStore {
  std::mutex mutex;
  std::vector<TBlock> blocks;
  std::int64_t made = 0;
};

TStore& Store() {
  // Never destroyed: buffers may be given back while the process ends.
  static TStore* store = new TStore;
  return *store;
}

bool AddressSpaceLimited() {
  struct rlimit limit {};
  return ::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY;
}

// One block on a 2 MB boundary: twice the size is mapped and the ends cut
// off.  The huge-page request is advice; where the system ignores it the
// block is ordinary memory, made present page by page as before.
std::uint8_t* MapBlock() {
  void* area = ::mmap(nullptr, 2 * kBlockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (area == MAP_FAILED) return nullptr;
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(area);
  const std::uintptr_t aligned = (start + kBlockBytes - 1) & ~static_cast<std::uintptr_t>(kBlockBytes - 1);
  if (aligned > start) ::munmap(area, aligned - start);
  const std::uintptr_t tail = start + 2 * kBlockBytes - (aligned + kBlockBytes);
  if (tail > 0) ::munmap(reinterpret_cast<void*>(aligned + kBlockBytes), tail);
#ifdef MADV_HUGEPAGE
  ::madvise(reinterpret_cast<void*>(aligned), kBlockBytes, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<std::uint8_t*>(aligned);
}

int SlotsFor(std::size_t bytes) { return static_cast<int>((bytes + kSlotBytes - 1) / kSlotBytes); }

bool Carved(std::size_t bytes) { return bytes >= kLeastBytes && bytes <= kBlockBytes; }

// The first place of `slots` free neighbours in `lent`, else -1.
int FreeRun(std::uint32_t lent, int slots) {
  const std::uint32_t run = slots >= 32 ? ~0u : (1u << slots) - 1u;
  for (int s = 0; s + slots <= kSlots; ++s)
    if ((lent & (run << s)) == 0) return s;
  return -1;
}

}  // namespace

void* Take(std::size_t bytes) {
  if (!Carved(bytes) || AddressSpaceLimited()) return ::operator new(bytes);
  const int slots = SlotsFor(bytes);
  const std::uint32_t run = slots >= 32 ? ~0u : (1u << slots) - 1u;
  TStore& store = Store();
  std::lock_guard<std::mutex> lock(store.mutex);
  // A block already lent from first, so that an empty one stays whole for
  // a request of a whole block.
  TBlock* best = nullptr;
  int at = -1;
  for (TBlock& b : store.blocks) {
    const int s = FreeRun(b.lent, slots);
    if (s < 0) continue;
    if (best == nullptr || (best->lent == 0 && b.lent != 0)) {
      best = &b;
      at = s;
      if (b.lent != 0) break;
    }
  }
  if (best == nullptr) {
    std::uint8_t* base = MapBlock();
    if (base == nullptr) return ::operator new(bytes);
    ++store.made;
    store.blocks.push_back({base, 0});
    best = &store.blocks.back();
    at = 0;
  }
  best->lent |= run << at;
  return best->base + static_cast<std::size_t>(at) * kSlotBytes;
}

void Give(void* room, std::size_t bytes) noexcept {
  if (room == nullptr) return;
  if (Carved(bytes)) {
    auto* p = static_cast<std::uint8_t*>(room);
    TStore& store = Store();
    std::lock_guard<std::mutex> lock(store.mutex);
    for (std::size_t i = 0; i < store.blocks.size(); ++i) {
      TBlock& b = store.blocks[i];
      if (p < b.base || p >= b.base + kBlockBytes) continue;
      const int slots = SlotsFor(bytes);
      const std::uint32_t run = slots >= 32 ? ~0u : (1u << slots) - 1u;
      b.lent &= ~(run << static_cast<int>(static_cast<std::size_t>(p - b.base) / kSlotBytes));
      if (b.lent == 0) {
        const auto empty = std::count_if(store.blocks.begin(), store.blocks.end(), [](const TBlock& e) { return e.lent == 0; });
        if (empty > kKeptEmpty) {
          ::munmap(b.base, kBlockBytes);
          store.blocks.erase(store.blocks.begin() + static_cast<std::ptrdiff_t>(i));
        }
      }
      return;
    }
  }
  // From the allocator (its size, a limit at the time, or no mapping).
  ::operator delete(room);
}

TStats Stats() {
  TStore& store = Store();
  std::lock_guard<std::mutex> lock(store.mutex);
  TStats s;
  s.blocks = static_cast<int>(store.blocks.size());
  for (const TBlock& b : store.blocks) s.slotsLent += __builtin_popcount(b.lent);
  s.blocksMade = store.made;
  return s;
}

}  // namespace udbwork
