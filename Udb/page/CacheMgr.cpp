// TCacheMgr: see CacheMgr.h.
//
// What keeps reading pages cheap, under the numbers the format fixes (cache
// capacity):
// - pages that leave the cache clean (plain, or deciphered) keep their
//   content in a 64 MB side store beside the capacity (TCacheMgr), forgotten
//   by every invalidation as cached pages are: a page is read from the file
//   and deciphered once while unchanged, so a walk in key order over rows
//   stored in another order is not sent back to the file page after page;
//   cache and store find a page through one table by page number; their
//   buffers are carved from blocks of 16 pages (TPageBuffers; past the
//   capacity, 2 MB blocks of huge pages where the budget has room) and a buffer
//   leaving either waits for the next page made, within the same budget
//   (capacity + store), blocks going back when the budget drops;
// - a read-ahead batch reads its records through one many-block read
//   (`TBaseIOInterface::ReadBlocks`, `TCacheMgr::ReadMany`): a run of records
//   has its pages made present and their bytes asked of memory before any is
//   copied; batches grow to 64 times the read-ahead (within 256 KB of
//   records), and a failed fill drops the batch;
// - a miss on the page after the last one read from the file reads eight
//   pages in one call (TUdbFile's run), forgotten at every table lock taken
//   or released, every write and every journal restore;
// - where the file is larger than cache and store hold, a record of a page
//   neither cached nor kept, whose page was not met again soon, is read and
//   deciphered alone (OnReadPieces: about a ninth of a page), so a
//   key-order walk over a large enciphered table deciphers each record once
//   instead of its whole page at each visit, and scattered look-ups leave
//   the store to the index pages.
#include "Udb/page/CacheMgr.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "Udb/page/PageChunks.h"
#include "Udb/UdbErrors.h"
#include "platform/core/ScopeGuards.h"

void TCacheMgr::Open(int capacity, int pageSize) {
  if (!OnReadPage) UdbDatabaseError(udberr::kInvalidProcedure, "TCacheMgr.Open", "ReadIO");
  if (!OnWritePage) UdbDatabaseError(udberr::kInvalidProcedure, "TCacheMgr.Open", "WriteIO");
  if (pageSize <= 0) UdbDatabaseError(udberr::kInternal, "TCachePage.Open", "Page size = 0");
  Close();
  pageSize_ = pageSize;
  capacity_ = std::max(capacity, 1);
  hits_ = misses_ = 0;
  pieceReads_ = 0;
  missClock_ = 0;
  accessCounter_ = 0;
  buffers_.Open(pageSize_);
  // The cache's own pages come in small blocks (a connection opened again
  // finds them where it left them); what grows past them, large ones.
  buffers_.SetLargeFrom(capacity_);
  for (int i = 0; i < capacity_; ++i) {
    TCachePage* page = NewPageSlot();
    NewBuffer(page->data);
    pages_.push_back(page);
    empty_.push_back(capacity_ - 1 - i);  // taken from the back: lowest index first
  }
}

TCachePage* TCacheMgr::NewPageSlot() {
  constexpr std::size_t kSlots = kPageSlots;
  const std::size_t index = pages_.size();
  if (index / kSlots >= pageSlots_.size()) pageSlots_.push_back(std::make_unique<TCachePage[]>(kSlots));
  TCachePage* page = &pageSlots_[index / kSlots][index % kSlots];
  *page = TCachePage();
  return page;
}

void TCacheMgr::Close() {
  kept_.clear();
  keptFree_.clear();
  keptHead_ = keptTail_ = -1;
  keptCount_ = 0;
  pages_.clear();
  pageSlots_.clear();
  buffers_.Close();
  where_.Clear();
  pieceSeen_.Clear();
  pieces_.clear();
  empty_.clear();
  cleanList_ = {};
  dirtyList_ = {};
  inTransaction_ = false;
  pageSize_ = 0;
  capacity_ = 0;
}

const TCachePage* TCacheMgr::FindPage(TUdbAddr pageAddress) const {
  if (pageSize_ <= 0 || pageAddress % static_cast<TUdbAddr>(pageSize_) != 0) return nullptr;
  const int where = where_.Get(PageNo(pageAddress));
  return where >= 0 ? pages_[where] : nullptr;
}

void TCacheMgr::TPageTable::Set(std::uint32_t pageNo, int where) {
  const std::uint32_t block = pageNo >> kBlockBits;
  if (block >= blocks_.size()) {
    if (where == kNowhere) return;
    blocks_.resize(block + 1);
  }
  std::unique_ptr<int[]>& b = blocks_[block];
  if (!b) {
    if (where == kNowhere) return;
    b = std::make_unique<int[]>(kBlockMask + 1);
    std::fill(b.get(), b.get() + kBlockMask + 1, kNowhere);
  }
  b[pageNo & kBlockMask] = where;
}

int TCacheMgr::DirtyCount() const { return dirtyList_.count; }

void TCacheMgr::Unlink(int index) {
  TCachePage& page = *pages_[index];
  if (page.lruList == cpsEmpty) return;
  TLruList& list = ListOf(page.lruList);
  (page.lruPrev >= 0 ? pages_[page.lruPrev]->lruNext : list.head) = page.lruNext;
  (page.lruNext >= 0 ? pages_[page.lruNext]->lruPrev : list.tail) = page.lruPrev;
  page.lruPrev = page.lruNext = -1;
  page.lruList = cpsEmpty;
  --list.count;
}

void TCacheMgr::LinkAsNewest(int index, TCachePageState listState) {
  TCachePage& page = *pages_[index];
  assert(page.lruList == cpsEmpty && listState != cpsEmpty);
  TLruList& list = ListOf(listState);
  page.lruPrev = list.tail;
  page.lruNext = -1;
  (list.tail >= 0 ? pages_[list.tail]->lruNext : list.head) = index;
  list.tail = index;
  page.lruList = listState;
  ++list.count;
}

void TCacheMgr::Touch(int index) {
  TCachePage& page = *pages_[index];
  page.stamp = accessCounter_++;
  // The dirty list is never walked in order (a commit sorts its pages by
  // address to write them and by stamp to make them clean), so a dirty
  // page stays where it is: a transaction that dirties a hundred thousand
  // pages does not visit two neighbours at every access.
  if (page.state == cpsDirty && page.lruList == cpsDirty) return;
  Unlink(index);
  LinkAsNewest(index, page.state);
}

void TCacheMgr::MergeIntoClean(std::vector<int>& indexes) {
  // Ages are differences, so the stamp may wrap around.
  auto age = [this](int i) { return accessCounter_ - pages_[i]->stamp; };
  // Sorted by age read once per page (a commit may make a hundred thousand
  // pages clean: the pages themselves are not visited again by the sort).
  std::vector<std::pair<std::uint32_t, int>>& byAge = flushByAge_;
  byAge.clear();
  byAge.reserve(indexes.size());
  for (int i : indexes) {
    Unlink(i);
    byAge.emplace_back(age(i), i);
  }
  std::sort(byAge.begin(), byAge.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  int next = cleanList_.head;  // first clean page younger than the one placed
  for (const auto& [pageAge, i] : byAge) {
    while (next >= 0 && age(next) > pageAge) next = pages_[next]->lruNext;
    TCachePage& page = *pages_[i];
    if (next < 0) {
      LinkAsNewest(i, cpsClean);
      continue;
    }
    TCachePage& after = *pages_[next];
    page.lruPrev = after.lruPrev;
    page.lruNext = next;
    (after.lruPrev >= 0 ? pages_[after.lruPrev]->lruNext : cleanList_.head) = i;
    after.lruPrev = i;
    page.lruList = cpsClean;
    ++cleanList_.count;
  }
}

void TCacheMgr::Drop(int index) {
  TCachePage& page = *pages_[index];
  if (page.state == cpsEmpty) return;
  Unlink(index);
  const std::uint32_t pageNo = PageNo(page.address);
  if (where_.Get(pageNo) == index) where_.Set(pageNo, TPageTable::kNowhere);  // else kept by now
  page.state = cpsEmpty;
  page.address = 0;
  page.tableId = 0;
  page.mode = 0;
  empty_.push_back(index);
}

// --- the side store ---------------------------------------------------------------

void TCacheMgr::SetKeptLimit(int pages) {
  const int before = keptLimit_;
  keptLimit_ = std::max(pages, 0);
  while (keptCount_ > keptLimit_) {
    const int oldest = keptHead_;
    where_.Set(PageNo(kept_[oldest].address), TPageTable::kNowhere);
    ReleaseKept(oldest, true);
  }
  if (keptLimit_ < before) ShrinkBuffers();
}

void TCacheMgr::ReleaseKept(int slot, bool dropBuffer) {
  TKeptPage& k = kept_[slot];
  (k.prev >= 0 ? kept_[k.prev].next : keptHead_) = k.next;
  (k.next >= 0 ? kept_[k.next].prev : keptTail_) = k.prev;
  k.prev = k.next = -1;
  k.used = false;
  if (dropBuffer) SpareBuffer(k.data);
  keptFree_.push_back(slot);
  --keptCount_;
}

void TCacheMgr::Keep(TCachePage& page, bool refill) {
  if (keptLimit_ <= 0 || !page.fileImage || page.state != cpsClean) return;
  // The page is in the cache, so not in the store.  A full store makes
  // room by its oldest page, whose buffer the cache page goes on with.
  if (keptCount_ >= keptLimit_) {
    const int oldest = keptHead_;
    where_.Set(PageNo(kept_[oldest].address), TPageTable::kNowhere);
    ReleaseKept(oldest, false);
  }
  int slot;
  if (!keptFree_.empty()) {
    slot = keptFree_.back();
    keptFree_.pop_back();
  } else {
    slot = static_cast<int>(kept_.size());
    kept_.emplace_back();
  }
  TKeptPage& k = kept_[slot];
  k.data.swap(page.data);
  if (refill && page.data.size() != static_cast<size_t>(pageSize_)) NewBuffer(page.data);
  k.address = page.address;
  k.tableId = page.tableId;
  k.mode = page.mode;
  k.checkMark = page.checkMark;
  k.used = true;
  k.prev = keptTail_;
  k.next = -1;
  (keptTail_ >= 0 ? kept_[keptTail_].next : keptHead_) = slot;
  keptTail_ = slot;
  ++keptCount_;
  where_.Set(PageNo(page.address), KeptCode(slot));
  page.fileImage = false;
}

void TCacheMgr::ForgetKept(TUdbAddr page) {
  const std::uint32_t pageNo = PageNo(page);
  const int slot = KeptSlotOf(where_.Get(pageNo));
  if (slot < 0) return;
  where_.Set(pageNo, TPageTable::kNowhere);
  ReleaseKept(slot, true);
}

void TCacheMgr::ForgetAllKept() {
  for (int slot = keptHead_; slot >= 0;) {
    const int next = kept_[slot].next;
    where_.Set(PageNo(kept_[slot].address), TPageTable::kNowhere);
    ReleaseKept(slot, true);
    slot = next;
  }
}

// --- page buffers -----------------------------------------------------------------

int TCacheMgr::BufferBudget() const {
  return static_cast<int>(std::min<std::int64_t>(std::int64_t(capacity_) + keptLimit_, 1 << 30));
}

// A spare buffer holds an old page's bytes: every caller fills the page
// before it is read (a load, or a write of the whole page), as it does for
// a page taken back from the least recently used end.  A new block takes
// no more than the budget leaves room for (a cache grown past it by dirty
// pages takes a block at a time all the same: a large one, past the
// capacity, so a transaction of hundreds of megabytes is not left to pay
// a fault per page beyond the budget; it overshoots by less than a block).
void TCacheMgr::NewBuffer(TPageData& data) {
  const int room = BufferBudget() - buffers_.Carved();
  data = buffers_.Take(room > 0 ? room : 1 << 30);
}

void TCacheMgr::ShrinkBuffers() {
  const int budget = BufferBudget();
  if (buffers_.Carved() <= budget) return;
  std::vector<TPageData*> inUse;
  inUse.reserve(pages_.size() + kept_.size());
  for (TCachePage* page : pages_)
    if (!page->data.empty()) inUse.push_back(&page->data);
  for (TKeptPage& k : kept_) {
    if (k.used)
      inUse.push_back(&k.data);
    else
      SpareBuffer(k.data);  // a free slot's buffer waits in the blocks instead
  }
  buffers_.Shrink(budget, inUse);
}

// --- pages ----------------------------------------------------------------------

int TCacheMgr::TakeEmptyPage() {
  if (!empty_.empty()) {
    int index = empty_.back();
    empty_.pop_back();
    return index;
  }
  // Least recently used clean page.  Dirty pages never leave the cache
  // here: they are the transaction's pending changes.
  const int victim = cleanList_.head;
  if (victim >= 0 && !deferred_.empty() && std::find(deferred_.begin(), deferred_.end(), victim) != deferred_.end())
    FillDeferred();  // a page set aside is oldest: read the batch before it goes
  if (victim >= 0) {
    Keep(*pages_[victim]);
    Drop(victim);
    empty_.pop_back();
    return victim;
  }
  // Every page is dirty: grow.
  TCachePage* page = NewPageSlot();
  NewBuffer(page->data);
  pages_.push_back(page);
  return static_cast<int>(pages_.size()) - 1;
}

int TCacheMgr::Acquire(TUdbAddr page, std::uint16_t tableId, std::uint8_t mode,
                       bool needContent) {
  const std::uint32_t pageNo = PageNo(page);
  int index = where_.Get(pageNo);
  bool fromStore = false;
  std::uint16_t checkMark = 0;  // a new content's: none, unless taken back from the store
  if (index >= 0) {
    TCachePage& found = *pages_[index];
    if (found.tableId == tableId && found.mode == mode) {
      ++hits_;
      return index;
    }
    // Another identity: its content deciphers differently; reload in place.
    if (found.state == cpsDirty) {
      assert(OnSpillPage);
      OnSpillPage(found);
      found.state = cpsClean;
      Unlink(index);
      LinkAsNewest(index, cpsClean);
    }
  } else {
    index = TakeEmptyPage();
    // Looked up again: making room may have pushed this very page out of
    // the store.
    const int slot = KeptSlotOf(where_.Get(pageNo));
    TCachePage& fresh = *pages_[index];
    fresh.address = page;
    fresh.state = cpsClean;
    where_.Set(pageNo, index);
    LinkAsNewest(index, cpsClean);
    if (slot >= 0) {
      TKeptPage& k = kept_[slot];
      fromStore = needContent && k.tableId == tableId && k.mode == mode;
      if (fromStore) {
        fresh.data.swap(k.data);
        checkMark = k.checkMark;
      }
      // The slot goes on with the page's old buffer, for the next page kept.
      ReleaseKept(slot, !fromStore);
    }
  }
  ++misses_;
  ++missClock_;
  TCachePage& target = *pages_[index];
  target.tableId = tableId;
  target.mode = mode;
  target.fileImage = fromStore;
  target.checkMark = checkMark;
  if (needContent && !fromStore) {
    target.fileImage = true;  // the callback clears it for a held image
    if (deferring_) {
      deferred_.push_back(index);
      return index;
    }
    try {
      OnReadPage(target);
    } catch (...) {
      Drop(index);
      throw;
    }
  }
  return index;
}

void TCacheMgr::FillDeferred() {
  if (deferred_.empty()) return;
  deferredPages_.clear();
  for (int index : deferred_) deferredPages_.push_back(pages_[index]);
  const bool gaps = TakeGapPages();
  try {
    OnReadPages(deferredPages_.data(), static_cast<int>(deferredPages_.size()));
  } catch (...) {
    if (gaps) KeepGapPages(false);
    DropDeferred();
    throw;
  }
  deferred_.clear();
  if (gaps) KeepGapPages(true);
}

bool TCacheMgr::TakeGapPages() {
  gapCount_ = 0;
  if (!OnGapPages || deferred_.size() < 2 || !KeepsWholeFile()) return false;
  const TCachePage& first = *pages_[deferred_[0]];
  for (int index : deferred_) {
    const TCachePage& p = *pages_[index];
    if (p.tableId != first.tableId || p.mode != first.mode) return false;
  }
  int room = keptLimit_ - keptCount_;
  if (room <= 0) return false;
  const std::int64_t filePages = OnGapPages(first.tableId, first.mode);
  if (filePages <= 0) return false;
  if (!OnGapOwner) return false;
  gapMisses_.clear();
  for (int index : deferred_) gapMisses_.push_back(PageNo(pages_[index]->address));
  std::sort(gapMisses_.begin(), gapMisses_.end());
  std::vector<std::uint32_t>& gap = gapMisses_;
  const size_t misses = gap.size();
  // A run whose misses are mostly neighbours (a walk in file order) has
  // few gaps, and the pages in them are mostly another index's: none is
  // read.
  size_t neighbours = 0;
  for (size_t m = 1; m < misses; ++m) neighbours += gap[m] - gap[m - 1] <= 1;
  if (2 * neighbours >= misses - 1) return false;
  // The misses' owner and usage, one for all (a walk's record pages).
  const std::uint16_t owner = OnGapOwner(gap[0]);
  if (owner == 0 || (owner & udbfmt::kMapEntryFree)) return false;
  for (size_t m = 1; m < misses; ++m)
    if (OnGapOwner(gap[m]) != owner) return false;
  for (size_t m = 1; m < misses && room > 0; ++m) {
    const std::uint32_t from = gap[m - 1] + 1, to = gap[m];
    if (to <= from || to - from > static_cast<std::uint32_t>(kMaxGapPages)) continue;
    for (std::uint32_t q = from; q < to && room > 0 && q < static_cast<std::uint64_t>(filePages); ++q) {
      if (where_.Get(q) != TPageTable::kNowhere || OnGapOwner(q) != owner) continue;
      gap.push_back(q);  // past the misses: read below
      --room;
    }
  }
  if (gap.size() == misses) return false;
  gapCount_ = static_cast<int>(gap.size() - misses);
  if (gapPages_.size() < static_cast<size_t>(gapCount_)) gapPages_.resize(static_cast<size_t>(gapCount_));
  for (int i = 0; i < gapCount_; ++i) {
    TCachePage& p = gapPages_[static_cast<size_t>(i)];
    if (p.data.empty()) NewBuffer(p.data);
    p.address = gap[misses + static_cast<size_t>(i)] * static_cast<std::uint32_t>(pageSize_);
    p.tableId = first.tableId;
    p.mode = first.mode;
    p.state = cpsClean;
    p.fileImage = true;
    p.checkMark = 0;
    deferredPages_.push_back(&p);
  }
  std::sort(deferredPages_.begin(), deferredPages_.end(),
            [](const TCachePage* a, const TCachePage* b) { return a->address < b->address; });
  return true;
}

void TCacheMgr::KeepGapPages(bool read) {
  for (int i = 0; i < gapCount_; ++i) {
    TCachePage& p = gapPages_[static_cast<size_t>(i)];
    // A page the read left no file image of (a transaction's held one)
    // is not kept.
    if (read && p.fileImage) {
      Keep(p, false);  // the store had room: nothing is pushed out
      ++gapReads_;
    }
    if (!p.data.empty()) SpareBuffer(p.data);
  }
  gapCount_ = 0;
}

void TCacheMgr::DropDeferred() {
  for (int index : deferred_) Drop(index);
  deferred_.clear();
}

bool TCacheMgr::ReadsPieceAlone(std::uint32_t pageNo) {
  // A file that fits in cache and store, with room left: the page read
  // whole pushes nothing out and stays for every later visit.
  if (KeepsWholeFile()) return false;
  // The clock as 31 bits: a stamp that old passing for recent only reads
  // one page whole.
  constexpr std::uint32_t kMask = 0x7fffffffu;
  const std::uint32_t now = missClock_ & kMask;
  const int seen = pieceSeen_.Get(pageNo);
  const std::uint32_t reach = static_cast<std::uint32_t>(BufferBudget());
  if (seen != TPageTable::kNowhere && ((now - static_cast<std::uint32_t>(seen)) & kMask) <= reach) return false;
  pieceSeen_.Set(pageNo, static_cast<int>(now));
  ++missClock_;
  return true;
}

void TCacheMgr::Read(TUdbAddr address, void* buffer, int length, std::uint16_t tableId,
                     std::uint8_t mode) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  ForEachPageChunk(address, length, pageSize_, [&](TUdbAddr page, int offset, int chunk, int done) {
    if (PieceAlone(page, chunk) && ReadsPieceAlone(PageNo(page))) {
      const TPagePiece piece{page, offset, chunk, out + done};
      if (OnReadPieces(&piece, 1, tableId, mode)) {
        ++pieceReads_;
        return;
      }
    }
    const int index = Acquire(page, tableId, mode, true);
    std::memcpy(out + done, pages_[index]->data.data() + offset, static_cast<size_t>(chunk));
    Touch(index);
  });
}

std::uint16_t TCacheMgr::ReadWholePage(TUdbAddr page, void* buffer, std::uint16_t tableId, std::uint8_t mode) {
  const int index = Acquire(page, tableId, mode, true);
  const TCachePage& p = *pages_[index];
  std::memcpy(buffer, p.data.data(), static_cast<size_t>(pageSize_));
  Touch(index);
  return p.checkMark;
}

void TCacheMgr::MarkChecked(TUdbAddr page, std::uint16_t tableId, std::uint8_t mode, std::uint16_t mark) {
  const int index = where_.Get(PageNo(page));
  if (index < 0) return;
  TCachePage& p = *pages_[index];
  if (p.address == page && p.tableId == tableId && p.mode == mode) p.checkMark = mark;
}

void TCacheMgr::ReadMany(const TUdbAddr* addresses, int count, int length, std::uint8_t* const* buffers,
                         std::uint16_t tableId, std::uint8_t mode) {
  // A run's pages stay well inside the cache, so a page made present is
  // still there when its bytes are copied (checked all the same: a cache
  // whose pages are nearly all dirty may have let it go).  A run takes 16
  // ranges, then more while the pages it has taken and the most the next
  // range can touch fit in half the cache (128 ranges' worth at most).
  // The pages are counted as the run takes them, a page taken again right
  // after itself once (a walk's neighbouring records share pages; a page
  // met again later counts again, which only ends the run sooner).  The
  // pages missing at once are deciphered together, and every run costs a
  // hand-over to the decipher threads and a wait at its end while the
  // slowest of them finishes its last page: the fewer runs, the less of
  // that.
  constexpr int kLeastRun = 16;
  const int pagesPerRange = length / pageSize_ + 2;
  const int runPages = std::min(capacity_ / 2, 128 * pagesPerRange);
  // Pieces read alone are gathered over every run and read together at
  // the end (they take nothing from the cache).
  pieces_.clear();
  for (int first = 0, last = 0; first < count; first = last) {
    // The missing pages are read together after this pass (OnReadPages:
    // an enciphered batch is deciphered on several threads at once).
    deferring_ = static_cast<bool>(OnReadPages);
    try {
      int taken = 0;
      TUdbAddr lastTaken = 0;
      for (; last < count && (last - first < kLeastRun || taken + pagesPerRange <= runPages); ++last) {
        ForEachPageChunk(addresses[last], length, pageSize_, [&](TUdbAddr page, int, int chunk, int) {
          // Read alone below, unless another range brings the page in.
          if (PieceAlone(page, chunk) && ReadsPieceAlone(PageNo(page))) return;
          if (taken == 0 || page != lastTaken) ++taken;
          lastTaken = page;
          const int index = Acquire(page, tableId, mode, true);
          Touch(index);
        });
      }
    } catch (...) {
      deferring_ = false;
      DropDeferred();
      throw;
    }
    deferring_ = false;
    FillDeferred();
    for (int r = first; r < last; ++r) {
      ForEachPageChunk(addresses[r], length, pageSize_, [&](TUdbAddr page, int offset, int chunk, int) {
        const int index = where_.Get(PageNo(page));
        if (index < 0) return;
        const std::uint8_t* bytes = pages_[index]->data.data() + offset;
        for (int b = 0; b < chunk; b += 64) __builtin_prefetch(bytes + b);
        __builtin_prefetch(bytes + chunk - 1);
      });
    }
    for (int r = first; r < last; ++r) {
      ForEachPageChunk(addresses[r], length, pageSize_, [&](TUdbAddr page, int offset, int chunk, int done) {
        if (PieceAlone(page, chunk)) {
          pieces_.push_back({page, offset, chunk, buffers[r] + done});
          return;
        }
        int index = where_.Get(PageNo(page));
        if (index < 0 || pages_[index]->tableId != tableId || pages_[index]->mode != mode)
          index = Acquire(page, tableId, mode, true);
        std::memcpy(buffers[r] + done, pages_[index]->data.data() + offset, static_cast<size_t>(chunk));
        Touch(index);
      });
    }
  }
  if (pieces_.empty()) return;
  if (OnReadPieces(pieces_.data(), static_cast<int>(pieces_.size()), tableId, mode)) {
    pieceReads_ += static_cast<std::int64_t>(pieces_.size());
    return;
  }
  for (const TPagePiece& piece : pieces_) {
    const int index = Acquire(piece.page, tableId, mode, true);
    std::memcpy(piece.out, pages_[index]->data.data() + piece.offset, static_cast<size_t>(piece.length));
    Touch(index);
  }
}

void TCacheMgr::Write(TUdbAddr address, const void* buffer, int length, std::uint16_t tableId,
                      std::uint8_t mode) {
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  ForEachPageChunk(address, length, pageSize_, [&](TUdbAddr page, int offset, int chunk, int done) {
    const int index = Acquire(page, tableId, mode, chunk < pageSize_);
    TCachePage& p = *pages_[index];
    if (inTransaction_ && p.state == cpsClean && p.fileImage && OnFirstChange) OnFirstChange(p);
    std::memcpy(p.data.data() + offset, in + done, static_cast<size_t>(chunk));
    p.fileImage = false;
    p.checkMark = 0;
    if (inTransaction_) {
      p.state = cpsDirty;
      Touch(index);
    } else {
      Touch(index);  // clean: outside a transaction no page is dirty
      try {
        OnWritePage(p);
      } catch (...) {
        Drop(index);
        throw;
      }
      p.fileImage = true;
    }
  });
}

void TCacheMgr::StartTransaction() { inTransaction_ = true; }

std::vector<TUdbAddr> TCacheMgr::DirtyPages() const {
  std::vector<TUdbAddr> pages;
  AppendDirtyPages(pages);
  return pages;
}

void TCacheMgr::AppendDirtyPages(std::vector<TUdbAddr>& pages) const {
  pages.reserve(pages.size() + static_cast<size_t>(dirtyList_.count));
  for (int i = dirtyList_.head; i >= 0; i = pages_[i]->lruNext) pages.push_back(pages_[i]->address);
}

void TCacheMgr::FlushDirty() {
  // Sorted by address read once per page, as in MergeIntoClean.
  // The lists are kept for the next flush: a transaction spilling every
  // few pages flushes again and again.
  std::vector<std::pair<TUdbAddr, int>>& byAddress = flushByAddress_;
  byAddress.clear();
  byAddress.reserve(static_cast<size_t>(dirtyList_.count));
  for (int i = dirtyList_.head; i >= 0; i = pages_[i]->lruNext) byAddress.emplace_back(pages_[i]->address, i);
  std::sort(byAddress.begin(), byAddress.end());
  std::vector<int>& dirty = flushDirty_;
  dirty.clear();
  dirty.reserve(byAddress.size());
  for (const auto& entry : byAddress) dirty.push_back(entry.second);
  std::vector<int>& written = flushWritten_;
  written.clear();
  written.reserve(dirty.size());
  auto done = [&](int i) {
    pages_[i]->state = cpsClean;
    pages_[i]->fileImage = true;
    written.push_back(i);
  };
  {
    TScopeExit mergeWritten([&] { MergeIntoClean(written); });
    if (!OnWriteRun) {
      for (int i : dirty) {
        OnWritePage(*pages_[i]);
        done(i);
      }
    } else {
      std::vector<TCachePage*>& run = flushRun_;
      run.reserve(static_cast<size_t>(std::min<size_t>(dirty.size(), kMaxWriteRun)));
      for (size_t k = 0; k < dirty.size();) {
        run.clear();
        size_t end = k;
        while (end < dirty.size() && run.size() < static_cast<size_t>(kMaxWriteRun) &&
               (run.empty() || pages_[dirty[end]]->address ==
                                   run.back()->address + static_cast<TUdbAddr>(pageSize_)))
          run.push_back(pages_[dirty[end++]]);
        OnWriteRun(run.data(), static_cast<int>(run.size()));
        for (; k < end; ++k) done(dirty[k]);
      }
    }
  }
}

void TCacheMgr::EndTransaction() {
  assert(DirtyCount() == 0);
  inTransaction_ = false;
  ReleaseFlushLists();
  Trim();
}

// Lists grown by a transaction of many pages go with it.
void TCacheMgr::ReleaseFlushLists() {
  constexpr std::size_t kKeep = 4096;
  if (flushByAddress_.capacity() <= kKeep) return;
  std::vector<std::pair<TUdbAddr, int>>().swap(flushByAddress_);
  std::vector<std::pair<std::uint32_t, int>>().swap(flushByAge_);
  std::vector<int>().swap(flushDirty_);
  std::vector<int>().swap(flushWritten_);
}

void TCacheMgr::Commit() {
  if (!inTransaction_) UdbDatabaseError(udberr::kNoTransaction, "TCachePage.Commit");
  FlushDirty();
  EndTransaction();
}

void TCacheMgr::Rollback() {
  if (!inTransaction_) UdbDatabaseError(udberr::kNoTransaction, "TCacheMgr.Rollback");
  for (int i = 0; i < static_cast<int>(pages_.size()); ++i)
    if (pages_[i]->state == cpsDirty) Drop(i);
  inTransaction_ = false;
  ReleaseFlushLists();
  Trim();
}

void TCacheMgr::InvalidateTable(std::uint16_t tableId) {
  for (int slot = keptHead_; slot >= 0;) {
    const int next = kept_[slot].next;
    if (kept_[slot].tableId == tableId) {
      where_.Set(PageNo(kept_[slot].address), TPageTable::kNowhere);
      ReleaseKept(slot, true);
    }
    slot = next;
  }
  for (int i = 0; i < static_cast<int>(pages_.size()); ++i) {
    TCachePage& p = *pages_[i];
    if (p.state == cpsEmpty || p.tableId != tableId) continue;
    if (p.state == cpsDirty) OnSpillPage(p);
    Drop(i);
  }
}

void TCacheMgr::InvalidatePage(TUdbAddr pageAddress) {
  if (pageSize_ <= 0 || pageAddress % static_cast<TUdbAddr>(pageSize_) != 0) return;
  ForgetKept(pageAddress);
  const int index = where_.Get(PageNo(pageAddress));
  if (index < 0) return;
  TCachePage& p = *pages_[index];
  if (p.state == cpsDirty) OnSpillPage(p);
  Drop(index);
}

void TCacheMgr::InvalidateAll() {
  assert(DirtyCount() == 0);
  ForgetAllKept();
  for (int i = 0; i < static_cast<int>(pages_.size()); ++i) Drop(i);
}

void TCacheMgr::Trim() {
  const int count = static_cast<int>(pages_.size());
  if (count <= capacity_ || count - capacity_ < 3) return;
  // The pages past the capacity are mostly the ones a large transaction
  // just wrote, clean now and holding what the file holds: like a page an
  // eviction pushes out, each goes on in the store (Keep leaves one that is
  // not the file's image, or any when the store is off), so the next step
  // after a commit reads none of them from the file again.
  for (int i = count - 1; i >= capacity_; --i) {
    assert(pages_[i]->state != cpsDirty);
    Keep(*pages_[i]);
    Drop(i);
    SpareBuffer(pages_[i]->data);
    pages_.pop_back();
  }
  empty_.erase(std::remove_if(empty_.begin(), empty_.end(), [&](int i) { return i >= capacity_; }),
               empty_.end());
  constexpr std::size_t kSlots = kPageSlots;
  pageSlots_.resize((pages_.size() + kSlots - 1) / kSlots);
  ShrinkBuffers();
}
