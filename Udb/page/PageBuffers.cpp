// TPageBuffers: see PageBuffers.h.
#include "Udb/page/PageBuffers.h"

#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace {

// Large blocks given back wait here, process-wide, for the next pool that
// grows past its mark: a transaction of a hundred thousand pages follows
// another (an edit after an append, the next month's calculation) and
// would otherwise have each of its pages made present and zeroed by the
// system once more, which on a virtual machine costs more than the change
// itself.  A waiting block's memory is released lazily (MADV_FREE): the
// system takes its pages back whenever it needs them, and until then they
// stay present for the next block taken.  At most kMostBlocks wait (1 GB,
// the most a transaction holds in memory before it spills); none under an
// address-space limit, where every page of room counts.  A block is in at
// most one place: here, or in the one pool that took it.
class TWaitingLargeBlocks {
 public:
  static constexpr std::size_t kMostBlocks = 512;

  // True when the block now waits here (its memory to be released lazily).
  bool Put(void* base, std::size_t bytes) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (blocks_.size() >= kMostBlocks) return false;
      blocks_.push_back(base);
    }
#ifdef MADV_FREE
    ::madvise(base, bytes, MADV_FREE);
#endif
    return true;
  }
  // A waiting block, or null.
  void* Take() {
    std::lock_guard<std::mutex> hold(lock_);
    if (blocks_.empty()) return nullptr;
    void* base = blocks_.back();
    blocks_.pop_back();
    return base;
  }
  // Every waiting block is unmapped.
  void Release(std::size_t bytes) {
    std::vector<void*> gone;
    {
      std::lock_guard<std::mutex> hold(lock_);
      gone.swap(blocks_);
    }
    for (void* base : gone) ::munmap(base, bytes);
  }

 private:
  std::mutex lock_;
  std::vector<void*> blocks_;
};

TWaitingLargeBlocks& WaitingLargeBlocks() {
  static TWaitingLargeBlocks* waiting = new TWaitingLargeBlocks;  // outlives every pool, even static ones
  return *waiting;
}

bool UnderAddressSpaceLimit() {
  struct rlimit limit {};
  return ::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY;
}

}  // namespace

void TPageBuffers::Open(int pageSize) {
  Close();
  pageSize_ = pageSize;
}

void TPageBuffers::Close() {
  for (const TBlock& block : blocks_) FreeBlock(block);
  blocks_.clear();
  free_.clear();
  carved_ = 0;
}

void TPageBuffers::FreeBlock(const TBlock& block) const {
  if (block.mapped) {
    const std::size_t bytes = static_cast<std::size_t>(block.pages) * static_cast<std::size_t>(pageSize_);
    if (bytes != kLargeBlockBytes || UnderAddressSpaceLimit() || !WaitingLargeBlocks().Put(block.base, bytes))
      ::munmap(block.base, bytes);
  } else
    ::operator delete(block.base, kBlockAlignment);
}

int TPageBuffers::LargePages() const {
  if (pageSize_ <= 0 || kLargeBlockBytes % static_cast<std::size_t>(pageSize_) != 0) return 0;
  return static_cast<int>(kLargeBlockBytes / static_cast<std::size_t>(pageSize_));
}

int TPageBuffers::LargeBlockCount() const {
  return static_cast<int>(std::count_if(blocks_.begin(), blocks_.end(), [](const TBlock& b) { return b.mapped; }));
}

// A waiting block is taken first.  Else twice the size is mapped and the
// ends cut off, which leaves 2 MB on a 2 MB boundary: only such a range
// can be one huge page.  The huge-page request and the populate call are
// advice; where the system ignores them the block is ordinary memory,
// made present page by page (a waiting block's pages that the system took
// back are made present again the same way).
TPageBuffers::TBlock TPageBuffers::MakeLargeBlock() {
  const std::size_t bytes = kLargeBlockBytes;
  // Under an address-space limit every page of room counts (a
  // transaction's spill budget is a share of the room left): no buffers
  // carved ahead of need there, nor twice the size mapped for a moment,
  // nor blocks left waiting.
  if (UnderAddressSpaceLimit()) {
    WaitingLargeBlocks().Release(bytes);
    return {};
  }
  void* base = WaitingLargeBlocks().Take();
  if (base == nullptr) {
    void* area = ::mmap(nullptr, 2 * bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) return {};
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(area);
    const std::uintptr_t aligned = (start + bytes - 1) & ~static_cast<std::uintptr_t>(bytes - 1);
    if (aligned > start) ::munmap(area, aligned - start);
    const std::uintptr_t tail = start + 2 * bytes - (aligned + bytes);
    if (tail > 0) ::munmap(reinterpret_cast<void*>(aligned + bytes), tail);
    base = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
    ::madvise(base, bytes, MADV_HUGEPAGE);
#endif
  }
#ifdef MADV_POPULATE_WRITE
  ::madvise(base, bytes, MADV_POPULATE_WRITE);
#endif
  const int pages = LargePages();
  ++blocksMade_;
  carved_ += pages;
  return {static_cast<std::uint8_t*>(base), pages, true};
}

// From the allocator, not a mapping of its own: a connection closed and
// opened again (a query's) finds its blocks' memory where it left it,
// without a system call, page faults, or other threads' address
// translations flushed for an unmapping.
TPageBuffers::TBlock TPageBuffers::MakeBlock(int pages) {
  const std::size_t bytes = static_cast<std::size_t>(pages) * static_cast<std::size_t>(pageSize_);
  void* base = ::operator new(bytes, kBlockAlignment);
#ifdef MADV_POPULATE_WRITE
  ::madvise(base, bytes, MADV_POPULATE_WRITE);
#endif
  ++blocksMade_;
  carved_ += pages;
  return {static_cast<std::uint8_t*>(base), pages};
}

TPageData TPageBuffers::Take(int room) {
  if (free_.empty()) {
    const int large = LargePages();
    TBlock block;
    if (large > kBlockPages && carved_ >= largeFrom_ && room >= large) block = MakeLargeBlock();
    if (block.base == nullptr) block = MakeBlock(std::clamp(room, 1, kBlockPages));
    blocks_.push_back(block);
    // Taken from the back: the block's pages in address order.
    for (int i = block.pages - 1; i >= 0; --i)
      free_.push_back(block.base + static_cast<std::size_t>(i) * static_cast<std::size_t>(pageSize_));
  }
  std::uint8_t* bytes = free_.back();
  free_.pop_back();
  return TPageData(bytes, pageSize_);
}

void TPageBuffers::Give(TPageData& data) {
  if (!data.empty()) free_.push_back(data.data());
  data = TPageData();
}

void TPageBuffers::Shrink(int most, const std::vector<TPageData*>& inUse) {
  if (carved_ <= most || blocks_.empty()) return;
  const std::size_t page = static_cast<std::size_t>(pageSize_);
  std::sort(blocks_.begin(), blocks_.end(), [](const TBlock& a, const TBlock& b) { return a.base < b.base; });
  // The block of each buffer in use, and the places taken in each block.
  std::vector<int> blockOf(inUse.size(), -1);
  std::vector<int> live(blocks_.size(), 0);
  std::vector<std::size_t> firstSlot(blocks_.size() + 1, 0);
  for (std::size_t b = 0; b < blocks_.size(); ++b) firstSlot[b + 1] = firstSlot[b] + static_cast<std::size_t>(blocks_[b].pages);
  std::vector<bool> taken(firstSlot.back(), false);
  for (std::size_t i = 0; i < inUse.size(); ++i) {
    const std::uint8_t* bytes = inUse[i]->data();
    auto after = std::upper_bound(blocks_.begin(), blocks_.end(), bytes,
                                  [](const std::uint8_t* p, const TBlock& b) { return p < b.base; });
    if (after == blocks_.begin()) continue;
    const int b = static_cast<int>(after - blocks_.begin()) - 1;
    const std::size_t slot = static_cast<std::size_t>(bytes - blocks_[static_cast<std::size_t>(b)].base) / page;
    if (slot >= static_cast<std::size_t>(blocks_[static_cast<std::size_t>(b)].pages)) continue;
    blockOf[i] = b;
    ++live[static_cast<std::size_t>(b)];
    taken[firstSlot[static_cast<std::size_t>(b)] + slot] = true;
  }
  // The fullest blocks stay.  Where the buffers in use fit within `most`,
  // only blocks that keep the total within it (the rest of those buffers
  // go to one new block of the size wanted); else as many as they need.
  std::vector<int> order(blocks_.size());
  for (std::size_t b = 0; b < order.size(); ++b) order[b] = static_cast<int>(b);
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    return live[static_cast<std::size_t>(a)] != live[static_cast<std::size_t>(b)]
               ? live[static_cast<std::size_t>(a)] > live[static_cast<std::size_t>(b)]
               : a < b;
  });
  int inUseCount = 0;
  for (int b : blockOf) inUseCount += b >= 0;
  std::vector<bool> stays(blocks_.size(), false);
  int kept = 0;
  for (int b : order) {
    const int pages = blocks_[static_cast<std::size_t>(b)].pages;
    if (inUseCount <= most ? kept + pages > most : kept >= inUseCount) continue;
    stays[static_cast<std::size_t>(b)] = true;
    kept += pages;
  }
  int toMove = 0;
  for (int b : blockOf) toMove += b >= 0 && !stays[static_cast<std::size_t>(b)];
  // Free places of the blocks that stay, lowest address first.
  std::vector<std::uint8_t*> places;
  for (std::size_t b = blocks_.size(); b-- > 0;) {
    if (!stays[b]) continue;
    for (int s = blocks_[b].pages; s-- > 0;)
      if (!taken[firstSlot[b] + static_cast<std::size_t>(s)]) places.push_back(blocks_[b].base + static_cast<std::size_t>(s) * page);
  }
  if (places.size() < static_cast<std::size_t>(toMove)) {
    // Made before anything moves: a failure leaves every buffer where it was.
    const TBlock fresh = MakeBlock(toMove - static_cast<int>(places.size()));
    for (int s = fresh.pages; s-- > 0;) places.push_back(fresh.base + static_cast<std::size_t>(s) * page);
    blocks_.push_back(fresh);
    stays.push_back(true);
  }
  for (std::size_t i = 0; i < inUse.size(); ++i) {
    if (blockOf[i] < 0 || stays[static_cast<std::size_t>(blockOf[i])]) continue;
    std::uint8_t* to = places.back();
    places.pop_back();
    std::memcpy(to, inUse[i]->data(), page);
    *inUse[i] = TPageData(to, pageSize_);
  }
  std::vector<TBlock> left;
  for (std::size_t b = 0; b < blocks_.size(); ++b) {
    if (stays[b]) {
      left.push_back(blocks_[b]);
    } else {
      FreeBlock(blocks_[b]);
      carved_ -= blocks_[b].pages;
    }
  }
  blocks_.swap(left);
  free_.swap(places);
}
