#include "sql/BookmarkHandles.h"

#include <cstring>
#include <memory>
#include <vector>

#include "platform/core/Exceptions.h"
#include "platform/data/Dataset.h"

namespace {

// Slot h - 1 holds handle h.  A released slot joins the free list and is
// given out again, so handle numbers stay small.  A slot holds either a
// bookmark it owns (freed at release) or, for one taken from a dataset,
// the bookmark's bytes in place: a result row's source record then costs
// no allocation, bookmarks being a few bytes (a longer one is owned).
// Slots live in blocks that never move, so a bookmark handed out stays
// where it is while other handles come and go.
constexpr size_t kKeptBytes = 16;
constexpr size_t kBlockSlots = 256;

struct Slot {
  TBookmark owned = nullptr;
  bool live = false;
  bool kept = false;
  alignas(8) char bytes[kKeptBytes] = {};
};

struct HandleTable {
  std::vector<std::unique_ptr<Slot[]>> blocks;
  size_t count = 0;  // slots made
  std::vector<TBookmarkHandle> freeList;
  int liveCount = 0;

  Slot& At(TBookmarkHandle h) {
    const size_t i = static_cast<size_t>(h) - 1;
    return blocks[i / kBlockSlots][i % kBlockSlots];
  }
  Slot* Live(TBookmarkHandle h) {
    if (h < 1 || static_cast<size_t>(h) > count) return nullptr;
    Slot& slot = At(h);
    return slot.live ? &slot : nullptr;
  }
  // A free slot, taken and empty; `bookmark` is freed when none can be had.
  TBookmarkHandle Take(TBookmark bookmark) {
    TBookmarkHandle h;
    if (!freeList.empty()) {
      h = freeList.back();
      freeList.pop_back();
    } else {
      if (count >= static_cast<size_t>(INT32_MAX)) {
        TDataSet::FreeBookmark(bookmark);
        throw EOutOfResources("Too many open bookmarks");
      }
      if (count % kBlockSlots == 0) blocks.push_back(std::make_unique<Slot[]>(kBlockSlots));
      h = static_cast<TBookmarkHandle>(++count);
    }
    At(h).live = true;
    ++liveCount;
    return h;
  }
};

// Made before any dynamic initialisation, so that no call pays for a
// first-use guard (a result row takes a handle and gives it back), and
// destroyed after every object made later.
constinit HandleTable table;

HandleTable& Table() { return table; }

}  // namespace

TBookmarkHandle AcquireBookmarkHandle(TBookmark bookmark) {
  HandleTable& t = Table();
  const TBookmarkHandle h = t.Take(bookmark);
  t.At(h).owned = bookmark;
  return h;
}

TBookmarkHandle AcquireBookmarkHandle(TDataSet& dataSet) {
  // The bytes GetBookmark would give, read straight into the slot (a result
  // row takes one per row): none when the dataset stands on no record.
  const int size = dataSet.BookmarkSize();
  if (size > static_cast<int>(kKeptBytes)) return AcquireBookmarkHandle(dataSet.GetBookmark());
  // Read before a slot is taken, so a dataset that refuses leaves none.
  // Zero past the bookmark, so that the slot takes the whole room in one
  // move of fixed size.
  alignas(8) char bytes[kKeptBytes] = {};
  const bool present = size > 0 && dataSet.BookmarkAvailable();
  if (present) dataSet.GetBookmarkData(dataSet.ActiveBuffer(), bytes);
  HandleTable& t = Table();
  const TBookmarkHandle h = t.Take(nullptr);
  if (!present) return h;
  Slot& slot = t.At(h);
  std::memcpy(slot.bytes, bytes, kKeptBytes);
  slot.kept = true;
  return h;
}

TBookmark BookmarkOfHandle(TBookmarkHandle handle) {
  Slot* slot = Table().Live(handle);
  if (slot == nullptr) return nullptr;
  return slot->kept ? slot->bytes : slot->owned;
}

void ReleaseBookmarkHandle(TBookmarkHandle handle) {
  HandleTable& t = Table();
  Slot* slot = t.Live(handle);
  if (slot == nullptr) return;
  if (slot->owned != nullptr) TDataSet::FreeBookmark(slot->owned);
  *slot = Slot();
  t.freeList.push_back(handle);
  --t.liveCount;
}

int LiveBookmarkHandles() { return Table().liveCount; }
