// TCacheMgr: the page cache of one database file (owned by TUdbFile).
//
// Pages hold plain (deciphered) content; the owner's callbacks move pages
// between the cache and the file and do the encipherment:
//   OnReadPage(page)   fill page.data for page.address, .tableId, .mode
//   OnWritePage(page)  write page.data to the file
//   OnSpillPage(page)  inside a transaction, a dirty page is about to leave
//                      the cache: keep its content as the pending image
//   OnWriteRun(pages, count)  (optional) write pages of consecutive
//                      addresses, ascending, as OnWritePage would one by
//                      one: a commit's dirty pages go to the file in runs
//   OnReadPages(pages, count)  (optional) fill several pages as OnReadPage
//                      would one by one: ReadMany's missing pages together
// A cached page is a hit only for the same table id and mode; another
// identity reloads it in place (spilling it first when dirty).
//
// Page states: Empty -> Clean (loaded, equals the file or the pending
// image) -> Dirty (changed inside a transaction) -> Clean (committed) or
// Empty (rolled back).  Outside a transaction writes go through at once and
// no page is ever dirty.
//
// Memory: page buffers come from TPageBuffers, blocks of up to 16 pages
// (of 2 MB once past the capacity, where the budget leaves room for one);
// a buffer let go (a page trimmed, a kept page forgotten) waits for the
// next page made.  Buffers carved never pass capacity + kept limit, except
// while a transaction's dirty pages grow the cache past its capacity; at
// Trim, SetKeptLimit and Close whole blocks go back until they do again.
//
// Capacity: pages are created at Open; a miss takes an empty page, else the
// least recently used clean page.  Only when every page is dirty does the
// cache grow past its capacity; Trim (after commit or rollback) cuts it back
// when it is 3 or more pages over, the clean file images it cuts going to
// the store below as evicted pages do.
//
// Pages kept beyond the capacity: a page that leaves the cache clean,
// holding what the file holds (plain, or deciphered), keeps its content in
// a bounded side store (least recently kept goes first) instead of being
// forgotten; a later miss on the same page, table id and mode takes it back
// without the read callback, so a page is neither read from the file nor
// deciphered again while it is unchanged.  A page address is never in the
// cache and the store at once; every invalidation (page, table, all) and
// Close empty the store as they empty pages, so the store is exactly as
// current as the cache (pages of a table another connection wrote go at its
// header's next read).  Capacity, page count and the hit and miss counters
// are those of the cache alone.
//
// Pieces read alone: where the owner sets OnReadPieces, a read of less
// than a page whose page is neither in the cache nor in the store may take
// the piece straight from the page's file form, the page staying out (an
// enciphered record is deciphered alone instead of its whole page).  It
// does so only where reading the page whole would not pay: the file is
// larger than cache and store hold (SetFilePages), or the cache has no
// empty page and the store is full, so the page would push another out;
// and the page was not met by such a piece read within the last capacity +
// kept limit misses (a page read whole then would still have been held at
// this visit).  A walk that comes back to its pages soon (a table that fits
// in the store, or records of one page read one after another) so reads
// them whole from the second visit on; one whose pages come back only
// after more pages than cache and store hold (a key-order walk over a
// large table, look-ups scattered over one) reads its pieces alone.  The
// pieces' bytes are what a read through the cache gives; only page
// numbers and a miss count are noted (4 bytes per page met, blocks of
// 1024 pages), no page content, so nothing of them can turn stale.
//
// Gaps read with a run: a walk in key order over rows stored in another
// order misses pages far apart in each run of ReadMany (a record of each),
// and meets every page between them in a later run.  Where the file fits
// in cache and store, the owner allows it (OnGapPages) and the store has
// room, the pages neither cached nor kept that lie between two of a run's
// misses (kMaxGapPages apart at most; not in a run whose misses are
// mostly neighbours in the file) are read in the same OnReadPages
// call, the whole list in file order, so neighbours come from the file
// together and are deciphered in one hand-over; they go straight to the
// store as file images (never pushing a page out of it) under the run's
// identity.  Only pages the allocation map gives to the misses' owner and
// usage (OnGapOwner: a walk's own record pages, not its indexes' nodes nor
// another table's pages) are taken.  A page so read whose map entry
// changed since may belong to another table: it is then held under an
// identity no reader of it asks for, and its reader reloads it; the
// table's own invalidation drops it with the table's pages.  A failed
// read keeps none of them.
//
// Finding a page: one table indexed by page number (address / page size)
// tells, for cache and store together, where the page is; it is built in
// blocks of 1024 pages as pages are met, so a stray address far past the
// end of the file costs one block, not a table up to it.
//
// Recency: every clean page is on the clean list and every dirty page on
// the dirty list, each doubly linked through the pages' own link fields;
// the clean list is ordered by stamp, oldest at the head, the dirty list in
// no order (a dirty page touched again takes a new stamp only).  A miss
// evicts the clean head in constant time; a page whose state changes moves
// between the lists, and
// pages that become clean at commit are merged in by stamp, so the victim
// is always the clean page with the oldest stamp.
// Calls only platform/core and UdbErrors.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "Udb/base/DatabaseFileFormat.h"
#include "Udb/page/PageBuffers.h"

enum TCachePageState : std::uint8_t { cpsEmpty = 0, cpsClean = 1, cpsDirty = 2 };

struct TCachePage {
  TPageData data;  // one page (TPageBuffers); its bytes are a former page's until filled
  TUdbAddr address = 0;
  std::uint16_t tableId = 0;
  std::uint32_t stamp = 0;  // last-use stamp from the access counter
  TCachePageState state = cpsEmpty;
  std::uint8_t mode = 0;
  // Recency list links (page indexes, -1 = none) and the list the page is
  // on (cpsEmpty = none); kept by TCacheMgr.
  int lruPrev = -1;
  int lruNext = -1;
  TCachePageState lruList = cpsEmpty;
  // The content is the file's at this address, deciphered (false for a
  // page loaded from a transaction's held image: the file differs).
  bool fileImage = false;
  // A reader's mark that this content passed the reader's check (0: none;
  // see ReadWholePage).  Every load and every write of the page sets it
  // back to 0; it goes to the side store and back with the content.
  std::uint16_t checkMark = 0;
};

class TCacheMgr {
 public:
  using TPageCallback = std::function<void(TCachePage&)>;
  TPageCallback OnReadPage;
  TPageCallback OnWritePage;
  TPageCallback OnSpillPage;
  // Optional: inside a transaction, a clean page holding the file's image
  // is about to take its first change; its bytes are still the file's.
  std::function<void(const TCachePage&)> OnFirstChange;
  std::function<void(TCachePage* const*, int)> OnWriteRun;
  // Optional: fills several pages at once, as OnReadPage would each in
  // turn (ReadMany gathers the pages of a run of ranges missing from the
  // cache).  On a failure the whole batch is left empty.
  std::function<void(TCachePage* const*, int)> OnReadPages;
  // Optional: the file's size in pages when the pages lying between the
  // scattered misses of one many-range read may be read along with them
  // for this identity, else 0 (see "Gaps read with a run").
  std::function<std::int64_t(std::uint16_t, std::uint8_t)> OnGapPages;
  // Optional: the allocation map's entry of a page number (owner table id
  // * 16 + usage), 0 when unknown.  A gap page is read only when its entry
  // is that of every miss of the run; without it none is.
  std::function<std::uint16_t(std::uint32_t)> OnGapOwner;
  // The widest gap between two misses of a run that is read with them.
  static constexpr int kMaxGapPages = 128;
  // Optional: the plain bytes of pieces of pages, each within one page,
  // from the pages' file forms, the bytes OnReadPage would give at the
  // same places, none of the pages entering the cache (see "Pieces read
  // alone").  false: not from the file form now (the pages are then read
  // whole); what the outputs hold then is no one's concern.
  struct TPagePiece {
    TUdbAddr page = 0;
    int offset = 0;
    int length = 0;
    std::uint8_t* out = nullptr;
  };
  std::function<bool(const TPagePiece*, int, std::uint16_t, std::uint8_t)> OnReadPieces;
  // The most pages FlushDirty hands to one OnWriteRun call.
  static constexpr int kMaxWriteRun = 256;

  TCacheMgr() = default;
  TCacheMgr(const TCacheMgr&) = delete;
  TCacheMgr& operator=(const TCacheMgr&) = delete;

  // Creates `capacity` empty pages.  Requires OnReadPage and OnWritePage
  // (else 10065 "ReadIO" / "WriteIO" at "TCacheMgr.Open").
  void Open(int capacity, int pageSize);
  // Frees every page (pending changes are dropped: the owner commits or
  // rolls back first).
  void Close();
  bool IsOpen() const { return pageSize_ > 0; }

  // Byte ranges may span pages.  Errors of the callbacks pass through; a
  // page whose load failed is left empty, a page whose write-through failed
  // is dropped (the cache never claims what the file does not hold).
  void Read(TUdbAddr address, void* buffer, int length, std::uint16_t tableId, std::uint8_t mode);
  void Write(TUdbAddr address, const void* buffer, int length, std::uint16_t tableId,
             std::uint8_t mode);
  // count ranges of length bytes each, as count calls of Read would give
  // them (the same pages loaded in the same order, the same counters and
  // recency), but a run of ranges has its pages made present, and their
  // bytes asked of memory, before any is copied: a walk over records spread
  // across many pages does not wait for memory one record at a time.
  void ReadMany(const TUdbAddr* addresses, int count, int length, std::uint8_t* const* buffers,
                std::uint16_t tableId, std::uint8_t mode);
  // Where the bytes of a range within one page lie when the cache or the
  // store holds that page under this table id and mode as the file holds
  // it; null for a page held by neither, or held with other content
  // (another identity, a transaction's pending image).  Nothing is loaded
  // and no recency changes; the bytes stay where they are until the next
  // call that loads, writes or drops a page.
  const std::uint8_t* HeldBytes(TUdbAddr address, int length, std::uint16_t tableId, std::uint8_t mode) const;
  // One whole page (page: its address) read as Read reads it, with the
  // mark MarkChecked left on this very content: 0 when the page was loaded
  // or written since (or never marked).  A reader whose check of the bytes
  // depends only on the bytes and on its mark checks a page once per load.
  std::uint16_t ReadWholePage(TUdbAddr page, void* buffer, std::uint16_t tableId, std::uint8_t mode);
  // Marks the content the cache holds for the page under this table id and
  // mode (nothing when it holds none): the last ReadWholePage's bytes,
  // checked by the caller.  mark: not 0.
  void MarkChecked(TUdbAddr page, std::uint16_t tableId, std::uint8_t mode, std::uint16_t mark);

  void StartTransaction();
  // Writes every dirty page (ascending addresses) and marks it clean; pages
  // of consecutive addresses go in runs through OnWriteRun when it is set.
  // On a failure the pages not yet written stay dirty (the whole run that
  // failed included) and the transaction stays.
  void FlushDirty();
  // Leaves transaction mode and trims.  requires: no dirty page.
  void EndTransaction();
  // FlushDirty + EndTransaction; 10257 outside a transaction.
  void Commit();
  // Every dirty page becomes empty, then trim; 10257 outside a transaction.
  void Rollback();
  bool InTransaction() const { return inTransaction_; }

  // Every page of the table becomes empty (dirty ones are spilled first).
  void InvalidateTable(std::uint16_t tableId);
  // The page at pageAddress (if cached) becomes empty, spilled first when dirty.
  void InvalidatePage(TUdbAddr pageAddress);
  // Every page becomes empty.  requires: no dirty page.
  void InvalidateAll();
  // Cuts the cache back to its capacity when 3 or more pages over.
  void Trim();

  const TCachePage* FindPage(TUdbAddr pageAddress) const;
  int Capacity() const { return capacity_; }
  int PageSize() const { return pageSize_; }
  int PageCount() const { return static_cast<int>(pages_.size()); }
  int DirtyCount() const;
  // Addresses of the dirty pages (those a commit will write), any order.
  std::vector<TUdbAddr> DirtyPages() const;
  void AppendDirtyPages(std::vector<TUdbAddr>& pages) const;
  std::int64_t Hits() const { return hits_; }
  std::int64_t Misses() const { return misses_; }
  // The file's size in pages as last learnt (the owner's hint for pieces
  // read alone; 0 until told).
  void SetFilePages(std::int64_t pages) { filePages_ = pages; }
  // The file fits in the cache and its store with room left: a page read
  // whole pushes nothing out (the test ReadMany's pieces make).
  bool KeepsWholeFile() const {
    return filePages_ <= BufferBudget() && (!empty_.empty() || keptCount_ < keptLimit_);
  }
  // Pages read with a run's misses from the gaps between them (inspection).
  std::int64_t GapReads() const { return gapReads_; }
  // Pieces read alone (OnReadPieces), outside the hit and miss counts.
  std::int64_t PieceReads() const { return pieceReads_; }
  // Pages in the side store, and the most it keeps.
  int KeptCount() const { return keptCount_; }
  int KeptLimit() const { return keptLimit_; }
  void SetKeptLimit(int pages);
  // Page buffers carved from blocks (in use or waiting), and blocks made
  // since Open (inspection).
  int BuffersHeld() const { return buffers_.Carved(); }
  std::int64_t BufferBlocksMade() const { return buffers_.BlocksMade(); }
  int LargeBufferBlocks() const { return buffers_.LargeBlockCount(); }

 private:
  // The page's index, loaded (when needContent) and linked; not yet touched.
  int Acquire(TUdbAddr page, std::uint16_t tableId, std::uint8_t mode, bool needContent);
  int TakeEmptyPage();
  // Reads the pages Acquire set aside while deferring_ (OnReadPages).
  void FillDeferred();
  void DropDeferred();
  // FillDeferred: adds to deferredPages_ the gap pages of the deferred
  // misses, in gapPages_ (see "Gaps read with a run"), and sorts the list
  // by address; false when none is added.
  bool TakeGapPages();
  // The gap pages read go to the store; their buffers back to the blocks.
  void KeepGapPages(bool read);
  std::vector<TCachePage> gapPages_;
  std::vector<std::uint32_t> gapMisses_;
  int gapCount_ = 0;
  std::int64_t gapReads_ = 0;
  void Drop(int index);
  // Page number -> where the page is (below), blocks made as pages are met.
  class TPageTable {
   public:
    static constexpr int kNowhere = -1;
    int Get(std::uint32_t pageNo) const {
      const std::uint32_t block = pageNo >> kBlockBits;
      if (block >= blocks_.size() || !blocks_[block]) return kNowhere;
      return blocks_[block][pageNo & kBlockMask];
    }
    void Set(std::uint32_t pageNo, int where);
    void Clear() { blocks_.clear(); }

   private:
    static constexpr int kBlockBits = 10;
    static constexpr std::uint32_t kBlockMask = (1u << kBlockBits) - 1;
    std::vector<std::unique_ptr<int[]>> blocks_;
  };
  // A miss on pageNo for a piece of its page: true when the piece is to
  // be read alone (noted as met now), false when the page is read whole.
  bool ReadsPieceAlone(std::uint32_t pageNo);
  // A piece of a page not present, for OnReadPieces.
  bool PieceAlone(TUdbAddr page, int chunk) const {
    return chunk < pageSize_ && OnReadPieces && where_.Get(PageNo(page)) == TPageTable::kNowhere;
  }
  // Page number -> missClock_ at its last piece read alone.
  TPageTable pieceSeen_;
  std::uint32_t missClock_ = 0;  // misses, and pieces read alone
  std::int64_t filePages_ = 0;
  std::vector<TPagePiece> pieces_;
  std::int64_t pieceReads_ = 0;
  // A cache page's index (>= 0), or a slot of the store coded as -2 - slot.
  static int KeptCode(int slot) { return -2 - slot; }
  static int KeptSlotOf(int where) { return where <= -2 ? -2 - where : -1; }
  std::uint32_t PageNo(TUdbAddr page) const { return page / static_cast<std::uint32_t>(pageSize_); }

  // The side store: slots with their own recency list (oldest at the head);
  // a free slot may keep a buffer for the next page kept.
  struct TKeptPage {
    TPageData data;
    TUdbAddr address = 0;
    std::uint16_t tableId = 0;
    std::uint8_t mode = 0;
    std::uint16_t checkMark = 0;  // the cache page's, carried while kept
    bool used = false;
    int prev = -1;
    int next = -1;
  };
  // refill: the page is given a buffer again (a cache page; a gap page,
  // which goes, is left without).
  void Keep(TCachePage& page, bool refill = true);
  // Frees the slot (its page's entry in the table is the caller's);
  // dropBuffer: its memory goes too.
  void ReleaseKept(int slot, bool dropBuffer);
  // The page leaves the store, if there.
  void ForgetKept(TUdbAddr page);
  void ForgetAllKept();
  // Page buffers freed by the cache or the store wait in buffers_ for the
  // next page made (no allocation per page while the cache churns).
  void SpareBuffer(TPageData& data) { buffers_.Give(data); }
  void NewBuffer(TPageData& data);
  // What cache and store may hold: capacity + kept limit pages.
  int BufferBudget() const;
  // Blocks go back until the buffers carved are within the budget.
  void ShrinkBuffers();
  // The next page of the cache (index pages_.size()), its structure one
  // of a block of kPageSlots: pages beyond the capacity are made and
  // trimmed without an allocation each.
  static constexpr std::size_t kPageSlots = 512;
  TCachePage* NewPageSlot();
  TPageBuffers buffers_;
  std::vector<std::unique_ptr<TCachePage[]>> pageSlots_;

  struct TLruList {
    int head = -1;  // least recently used
    int tail = -1;  // most recently used
    int count = 0;  // pages on the list: DirtyCount is asked at every page write
  };
  TLruList& ListOf(TCachePageState state) { return state == cpsDirty ? dirtyList_ : cleanList_; }
  void Unlink(int index);
  void LinkAsNewest(int index, TCachePageState list);
  // Stamps the page as just used and puts it at the newest end of the list
  // of its state.
  void Touch(int index);
  // The pages (now clean) join the clean list in stamp order.
  void MergeIntoClean(std::vector<int>& indexes);
  // FlushDirty's and MergeIntoClean's lists, kept from one flush to the next.
  std::vector<std::pair<TUdbAddr, int>> flushByAddress_;
  std::vector<std::pair<std::uint32_t, int>> flushByAge_;
  std::vector<int> flushDirty_;
  std::vector<int> flushWritten_;
  std::vector<TCachePage*> flushRun_;
  void ReleaseFlushLists();

  std::vector<TKeptPage> kept_;
  std::vector<int> keptFree_;  // free slots
  int keptHead_ = -1;          // least recently kept
  int keptTail_ = -1;
  int keptCount_ = 0;
  int keptLimit_ = 0;
  std::vector<TCachePage*> pages_;  // in pageSlots_
  TPageTable where_;  // non-empty cache pages and kept pages
  std::vector<int> empty_;                   // indexes of empty pages
  // While ReadMany makes a run's pages present, the missing ones wait here
  // (present, clean, content not read yet) to be read in one OnReadPages
  // call; none may leave the cache, or be kept, before it is filled.
  bool deferring_ = false;
  std::vector<int> deferred_;
  std::vector<TCachePage*> deferredPages_;
  TLruList cleanList_;
  TLruList dirtyList_;
  int capacity_ = 0;
  int pageSize_ = 0;
  std::uint32_t accessCounter_ = 0;
  bool inTransaction_ = false;
  std::int64_t hits_ = 0;
  std::int64_t misses_ = 0;
};

// A walk asks it of every record it reads from the file: inline.
inline const std::uint8_t* TCacheMgr::HeldBytes(TUdbAddr address, int length, std::uint16_t tableId,
                                                std::uint8_t mode) const {
  if (pageSize_ <= 0 || length < 0) return nullptr;
  const std::uint32_t offset = address % static_cast<std::uint32_t>(pageSize_);
  if (offset + static_cast<std::uint32_t>(length) > static_cast<std::uint32_t>(pageSize_)) return nullptr;
  const int where = where_.Get(PageNo(address));
  if (where >= 0) {
    const TCachePage& page = *pages_[where];
    if (page.state != cpsClean || !page.fileImage || page.tableId != tableId || page.mode != mode) return nullptr;
    return page.data.data() + offset;
  }
  const int slot = KeptSlotOf(where);
  if (slot < 0) return nullptr;
  const TKeptPage& k = kept_[slot];
  if (k.tableId != tableId || k.mode != mode) return nullptr;
  return k.data.data() + offset;
}
