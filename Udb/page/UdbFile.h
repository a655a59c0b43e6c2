// TUdbFile: the database file as the engine sees it, for one connection
// (owned by TDiskMgr).  It owns the file, the page cache (TCacheMgr), the
// transaction's held pages (TCacheBlockMgr) and the per-page ciphers.
//
// Page I/O mode byte (passed with every ReadPageIO / WritePageIO):
//   bit 0 (1)  through the page cache
//   bit 1 (2)  pages enciphered with the XOR cipher keyed by table id
//   bit 2 (4)  pages enciphered with Blowfish, 8-bit CFB, IV reset per page
// In use: 0 raw, 1 cached plain, 3 cached XOR, 5 cached Blowfish (bits 1
// and 2 together mean XOR).  Enciphered I/O always goes through the cache,
// since encipherment works on whole pages between the cache and the file.
//
// Invariants:
//  I1 Outside a transaction the file holds every written byte (write-
//     through); nothing is pending and no cache page is dirty.
//  I2 Inside a transaction nothing reaches the file before Commit, except
//     pages spilled when more than SpillLimit pages are pending: their
//     previous contents are in the journal first and every table's lock is
//     raised (OnSpillLocks), so no other connection reads them; a spill
//     that cannot be written keeps the pages pending until the commit.  Every
//     page address has at most one pending image: a dirty cache page or a
//     held page (TCacheBlockMgr), never both; the last write wins.
//  I3 A clean cache page equals the file or the held image of its page.
//  I4 After a failed commit only Commit (again) and Rollback are accepted;
//     reads still work.  The pages written before the failure are in the
//     file, the rest stay pending; Rollback restores the journal.
//  I5 With a journal name set, a commit that overwrites pages of the file
//     first writes their old contents to the journal (UdbJournal.h), and
//     removes it only once every page is written and flushed as the flush
//     policy says: a commit is all or nothing, whenever the program dies.
//
// States: closed -> open (OpenUdbFile, or CreateUdbFile for raw building)
// -> in transaction <-> not -> closed.  Key buffers are set before opening.
// Errors are EUdbDatabaseError with the codes of the engine's error table.
// Calls platform/core, UdbErrors, the ciphers and UdbFileIO.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <memory_resource>
#include <unordered_map>
#include <vector>

#include "Udb/cipher/Blowfish.h"
#include "Udb/page/CacheBlockMgr.h"
#include "Udb/page/CacheMgr.h"
#include "Udb/page/PageBuffers.h"
#include "Udb/page/PageChunks.h"
#include "Udb/base/DatabaseFileFormat.h"
#include "Udb/page/UdbFileIO.h"
#include "Udb/page/UdbJournal.h"
#include "Udb/page/WorkMemory.h"
#include "platform/core/AnsiString.h"

enum : std::uint8_t {
  kPageIOCached = 1,
  kPageIOXor = 2,
  kPageIOBlowfish = 4,
};

// The default spill limit: pending pages worth a 32nd of the machine's
// memory, 16 MB to 1 GB of them.  A transaction that rewrites a
// file smaller than that (each page again and again, as an edit walking in
// key order does) writes every page once, at its commit.
int UdbSpillPagesFor(int pageSize);

class TUdbFile {
 public:
  TUdbFile();
  ~TUdbFile();
  TUdbFile(const TUdbFile&) = delete;
  TUdbFile& operator=(const TUdbFile&) = delete;

  // --- settings (before opening) ---
  void SetFileSystem(TUdbFileSystem* fs) { fs_ = fs; }
  TUdbFileSystem& FileSystem() const { return *fs_; }
  int PageSize() const { return pageSize_; }
  void SetPageSize(int size) { pageSize_ = size; }
  // 8581 "Cannot set Crypt key on an opened file" when open.
  void SetXORKeyBuf(const void* key, int length);
  // Initialises the Blowfish context (IV = E(FF..FF)); a key of 0 or more
  // than 56 bytes raises 8581 and leaves the context as it was.  On an open
  // file the cache is emptied; inside a transaction the key cannot change.
  void SetBlowfishKey(const void* key, int length);
  bool BlowfishKeySet() const { return blowfish_.initialized; }
  void SetReadAccess(bool on) { readAccess_ = on; }
  void SetWriteAccess(bool on) { writeAccess_ = on; }
  void SetShareDenyRead(bool on) { shareDenyRead_ = on; }
  void SetShareDenyWrite(bool on) { shareDenyWrite_ = on; }
  bool WriteAccess() const { return writeAccess_; }
  void SetLockRetry(int maximum, int intervalMs) { retryMaximum_ = maximum; retryInterval_ = intervalMs; }
  // The rollback journal beside the file (empty: commits are not
  // journalled, as for a file being built).
  void SetJournalFileName(const AnsiString& name) { journalName_ = name; }
  const AnsiString& JournalFileName() const { return journalName_; }
  TUdbFlushPolicy FlushPolicy() const { return flushPolicy_; }
  void SetFlushPolicy(TUdbFlushPolicy policy) { flushPolicy_ = policy; }
  // Test hook: called after the n-th page write of a commit (from 1;
  // spills count too), to stop a process at a chosen point.
  std::function<void(int)> AfterCommitWrite;
  // Test hook: called before every page or byte-range write (WritePageIO,
  // WriteRaw, WriteZeroPage; inside a transaction too); a test throws from
  // it to make that write fail before it changes anything.
  std::function<void()> BeforeWrite;
  // Pending pages (held and dirty) above which a transaction writes them
  // to the file before its commit (0: never).  A huge transaction then
  // needs no more memory than this.  Unless set, the limit follows the page
  // size and the machine's memory (UdbSpillPagesFor).
  int SpillLimit() const { return spillLimit_ >= 0 ? spillLimit_ : UdbSpillPagesFor(pageSize_); }
  void SetSpillLimit(int pages) { spillLimit_ = pages; }
  // Asked before a spill: true once no other connection can read what the
  // transaction wrote (the owner raises its locks); false: not now.
  std::function<bool()> OnSpillLocks;
  // Optional: the address of the allocation map's first page, 0 when none
  // is known.  Without it a key-order walk reads no gap pages.
  std::function<TUdbAddr()> OnFirstMapPage;
  int Spills() const { return spills_; }
  // Deciphered pages the cache keeps beside its capacity: UdbKeptPagesFor
  // the page size unless set (-1 goes back to it), never more than the
  // spill limit.  Takes effect at once on an open file.
  void SetKeptPages(int pages);
  bool CacheEnabled() const { return cacheEnabled_; }
  void SetCacheEnabled(bool on) { cacheEnabled_ = on; }

  // --- lifecycle ---
  // Creates (truncates) the file and opens it for raw building: no cache,
  // page I/O with mode 0 only.  false when it could not be created.
  bool CreateUdbFile(const AnsiString& fileName, AnsiString& errorText);
  // 8581 without page size or XOR key; 8449 "Unable to open file. Error
  // type of: ..." when the file cannot be opened.  The cache gets a
  // quarter of the file's pages, 50 to 1000.
  void OpenUdbFile(const AnsiString& fileName);
  // Drops anything pending (the owner commits first), flushes and closes.
  // Never throws.
  void Close();
  bool IsOpen() const { return io_ != nullptr; }
  const AnsiString& FileName() const { return fileName_; }

  // --- I/O ---
  void ReadPageIO(void* buffer, TUdbAddr address, std::uint8_t mode, std::uint16_t tableId, int length) {
    ReadPageIOChecked(buffer, address, mode, tableId, length, false);
  }
  // ReadPageIO; with askMark, a read of one whole page through the cache
  // returns the mark MarkPageChecked left on the page's content since it
  // was last loaded or written (TCacheMgr::ReadWholePage).  0 for none,
  // and for every other read.
  std::uint16_t ReadPageIOChecked(void* buffer, TUdbAddr address, std::uint8_t mode, std::uint16_t tableId,
                                  int length, bool askMark = true);
  // Marks the cached content of the page at address (the bytes the last
  // ReadPageIOChecked of it gave, checked by the caller); nothing for a
  // range that is not one whole page read through the cache.
  void MarkPageChecked(TUdbAddr address, std::uint8_t mode, std::uint16_t tableId, int length, std::uint16_t mark);
  void WritePageIO(const void* buffer, TUdbAddr address, std::uint8_t mode, std::uint16_t tableId,
                   int length);
  // Every page of [address, address + length) is in the cache under this
  // table id and an enciphering mode: a write of part of it merges into
  // the plain bytes held there and is then enciphered whole, as a write of
  // the whole range would be, so a caller whose other bytes stand as the
  // cache holds them may write only those it changed.  false otherwise (a
  // page missing would be read and deciphered for the merge).
  bool CachesEnciphered(TUdbAddr address, int length, std::uint8_t mode, std::uint16_t tableId) const;
  // count ReadPageIO calls of length bytes each, into buffers[i] from
  // addresses[i]: plain pages outside a transaction straight from the
  // file (neighbouring ranges asked in file order by one positioned read,
  // others from its read-only view, TUdbFileIO::MapForRead), else through
  // the cache, one run at a time (TCacheMgr::ReadMany).
  void ReadPageIOMany(const TUdbAddr* addresses, int count, int length, std::uint8_t* const* buffers,
                      std::uint8_t mode, std::uint16_t tableId);
  // Header I/O: never cached, never enciphered; inside a transaction held.
  void ReadRaw(void* buffer, TUdbAddr address, int length);
  void WriteRaw(const void* buffer, TUdbAddr address, int length);
  // One zero page at address, raw; the cached copy is dropped.
  void WriteZeroPage(TUdbAddr address);
  // Writes at the end of the file; returns the old end.  9600 when the file
  // would pass 2 GB.
  TUdbAddr SeekAndAppendUdbFile(const void* buffer, int length, std::uint8_t mode,
                                std::uint16_t tableId);
  // Inside a transaction the size the file will have at commit.
  std::int64_t FileSize();
  // Makes every written byte durable.
  void Flush();
  // Every cached page of the table is dropped (pending ones stay pending).
  void InvalidateTable(std::uint16_t tableId);

  // --- transactions ---
  void StartTransaction();  // 10256 when one is open
  void Commit();            // 10257 when none is open
  void Rollback();          // 10257 when none is open
  // Restores a journal left by a writer that died half-way through its
  // commit (the caller keeps every other writer out), dropping the cache;
  // true when pages were restored.  Inside a transaction the journal's
  // pages are none of the transaction's own (its locks kept the dead
  // writer off them); only clean cached copies are dropped.
  bool RecoverJournal();
  bool JournalExists() const { return !journalName_.empty() && fs_->ExistsAsSpelled(journalName_); }
  // A savepoint inside a transaction: from BeginSavepoint on, the pending
  // image of every page (a dirty cache page, a held image or none) is
  // noted before its first write, and RollbackToSavepoint puts each one
  // back, with the file's end: one change that fails part-way is undone
  // page by page while the transaction's earlier changes stay.  No spill
  // happens while a savepoint is open (the noted images must stay what
  // the file would be given); ReleaseSavepoint keeps the pages and spills
  // when due, logging a spill that fails (the pages then stay pending).
  // One savepoint at a time: 10256 when one is open, 10257 outside a
  // transaction.  Commit and Rollback end an open savepoint.
  void BeginSavepoint();
  void ReleaseSavepoint();
  void RollbackToSavepoint();
  bool InSavepoint() const { return savepoint_; }
  // Inside a transaction, takes the file's end afresh (under the lock that
  // guards allocation, before the first page is appended).
  void RefreshTransactionEnd();
  bool InTransaction() const { return inTransaction_; }
  // Something waits to be written at commit.
  bool HasPendingPages() const { return held_.Count() > 0 || (cache_.IsOpen() && cache_.DirtyCount() > 0); }

  // Pages read from the file in a run.  A miss on the page after (or one
  // past) the last page missed reads kRunPages pages in one call; the next
  // misses inside the run are served from it, each page once, copied into
  // the page that takes it (the first is read into its own).  After a run
  // that served nothing beyond its first page (pairs of neighbouring pages
  // at scattered places: a record and the next one in key order), a run
  // waits for the second such miss in a row, so pairs read one page each
  // while a walk in file order still reads on ahead.  The run is
  // raw file bytes and is forgotten at every write of this connection,
  // every journal restore and every table lock taken or released (the
  // caller's hook: another connection may write between locks).
  static constexpr int kRunPages = 8;
  // Bytes of pages written between two starts of the disk on them.
  static constexpr std::int64_t kWriteBackBytes = std::int64_t(1) << 20;
  void ForgetRun() { runPages_ = 0; }
  // Page reads served from a run, and calls that read one (inspection).
  std::int64_t RunHits() const { return runHits_; }
  std::int64_t RunReads() const { return runReads_; }
  // Many-range reads served (in part) from the file's view, and (in part)
  // by positioned reads of neighbouring ranges together (inspection).
  std::int64_t MappedReads() const { return mappedReads_; }
  std::int64_t DirectReads() const { return directReads_; }
  // Ranges of many-range reads copied from pages the cache or its store held.
  std::int64_t HeldReads() const { return heldReads_; }
  // Groups of many-range reads sent through the cache because their pages
  // were neither held nor present in the view (inspection).
  std::int64_t CacheGroups() const { return cacheGroups_; }

  // Copies the file's committed bytes to fileName, replacing it only once
  // the copy is whole (UdbReplaceWithCopy); 8449 when not open, 8450 when
  // the copy fails.
  void CopyUdbFile(const AnsiString& fileName);

  // --- inspection (tests, benchmarks, the lock services) ---
  const TCacheMgr& Cache() const { return cache_; }
  const TCacheBlockMgr& HeldPages() const { return held_; }
  TUdbFileIO* FileIO() { return io_.get(); }

 private:
  void CheckOpen(const char* location) const;
  void CheckWritable(const char* location) const;
  bool UsesCache(std::uint8_t mode) const;
  bool WholePage(TUdbAddr address, int length) const {
    return length == pageSize_ && address % static_cast<TUdbAddr>(pageSize_) == 0;
  }
  void InternalReadPage(TCachePage& page);
  void InternalReadPages(TCachePage* const* pages, int count);
  static constexpr int kMaxReadTogether = 256;
  int Neighbours(TCachePage* const* pages, int count) const;
  std::int64_t GapPages(std::uint8_t mode);
  std::uint16_t GapMapEntry(std::uint32_t page);
  void ForgetGapMap() {
    gapMap_.clear();
    gapMapAt_.clear();
    gapMapFailed_ = false;
  }
  bool ReadMapped(const TUdbAddr* addresses, int count, int length, std::uint8_t* const* buffers,
                  std::uint16_t tableId);
  int ReadGroupInPlace(const TUdbAddr* addresses, int count, int length, std::uint8_t* const* buffers);
  // Pages of the view that ReadMapped copied from, so present in this
  // process (a hint: a bit wrongly set or clear costs time, not bytes).
  // Forgotten when the view moves or grows.
  void ForgetViewTouches(const std::uint8_t* view, std::int64_t readable);
  void NoteViewTouch(TUdbAddr address, int length);
  // Every range whose held[i] is null lies on pages the view has touched.
  bool ViewTouchedAll(const TUdbAddr* addresses, const std::uint8_t* const* held, int count, int length) const;
  bool InternalReadPieces(const TCacheMgr::TPagePiece* pieces, int count, std::uint8_t mode);
  bool ReadPlainPieces(const TCacheMgr::TPagePiece* pieces, int count);
  // The page's bytes as the file will hold them: the transaction's held
  // image, else the file's.
  void ReadFileForm(TCachePage& page, std::uint8_t* target);
  // job(0..count-1) over the cipher pool when bytes are worth sharing out,
  // else in turn on this thread.
  static void ShareOut(int count, std::int64_t bytes, const std::function<void(int)>& job);
  void InternalWritePage(TCachePage& page);
  void InternalWriteRun(TCachePage* const* pages, int count);
  void SpillPage(TCachePage& page);
  std::int64_t InternalReadAllowShort(TUdbAddr address, void* buffer, int length);
  // 8451: the file ends before the page at address that it was asked for.
  [[noreturn]] void RaiseBeyondEnd(TUdbAddr address, const char* location) const;
  // One page of the file into target (one page long), from the run (the
  // buffers are exchanged) or from the file.
  void ReadFilePage(TUdbAddr address, std::uint8_t* target);
  void InternalRead(TUdbAddr address, void* buffer, int length);
  void InternalWrite(TUdbAddr address, const void* buffer, int length, const char* location);
  void Encipher(const std::uint8_t* source, std::uint8_t* dest, std::uint16_t tableId, std::uint8_t mode);
  void Decipher(const std::uint8_t* source, std::uint8_t* dest, std::uint16_t tableId, std::uint8_t mode);
  // fn(page) for each page of [address, address + length): inline, for it
  // runs on every cached write.
  template <class Fn>
  void ForEachPage(TUdbAddr address, int length, Fn&& fn) const {
    ForEachPageChunk(address, length, pageSize_, [&fn](TUdbAddr page, int, int, int) { fn(page); });
  }
  void NoteEnd(TUdbAddr address, int length);
  void NoteCommitWrite();
  // Starts the disk on pages a commit or spill wrote, a span at a time.
  void NoteWriteBack(std::int64_t offset, std::int64_t length);
  // In pendingPages_, kept from one spill to the next.
  const std::vector<TUdbAddr>& PendingPages();
  std::vector<TUdbAddr> pendingPages_;
  void SealBlowfishPages(const std::vector<TUdbAddr>& pages);
  void JournalPending(const std::vector<TUdbAddr>& pages);
  size_t UnchangedFront(const std::uint8_t* cipher, std::uint8_t* scratch, const std::uint8_t* plain,
                        size_t size) const;
  const std::uint8_t* PendingImage(TUdbAddr page, std::uint8_t* out);
  // The journal's seal and the write after it (a commit or a spill), with
  // the pages enciphered for the seal kept for the write.
  void JournalAndFlush(const std::vector<TUdbAddr>& pages, bool journal);
  void MaybeSpill();
  void WriteRawRange(const void* buffer, TUdbAddr address, int length);
  // Notes the pending image of each page of the range not yet noted since
  // the savepoint began.  cachedWrite: the range is about to be written
  // through the cache with tableId and mode; a write of exactly one page
  // over its dirty cache page of that identity takes the page's buffer as
  // the image (the write fills a spare one), so nothing is copied.
  void NoteForSavepoint(TUdbAddr address, int length, bool cachedWrite = false, std::uint16_t tableId = 0,
                        std::uint8_t mode = 0);
  // Forgets the savepoint's images; their room is kept for the next
  // savepoint's (up to kMaxSpareImages pages of it).
  void ForgetSavedImages();

  TUdbFileSystem* fs_;
  std::unique_ptr<TUdbFileIO> io_;
  AnsiString fileName_;
  std::vector<std::uint8_t> work_;  // one page: cipher text on its way to or from the file
  // Dirty pages enciphered for the journal's seal, kept for the write that
  // follows so a commit enciphers each page once: the plain bytes and the
  // identity they were enciphered from, and the result.  A page's entry is
  // used only while the page is still byte for byte those plain bytes;
  // filled and emptied inside JournalAndFlush.  A seal of more pages than
  // are kept after it enciphers the pages that will not be kept straight
  // from their cache buffers, without a plain copy: such an entry (`live`,
  // no plain bytes) stands for the cache buffer it was enciphered from,
  // which nothing writes between the seal and the writes that follow it
  // in JournalAndFlush; it is never kept past them.
  struct TSealedImage {
    std::uint16_t tableId = 0;
    std::uint8_t mode = 0;
    TPageData plain, cipher;  // sealBuffers_'s, or none yet
    const std::uint8_t* live = nullptr;
  };
  // The cipher text sealed for the dirty cache page, or null when none
  // stands for its bytes now.
  const std::uint8_t* SealedCipher(const TCachePage& page) const;
  // The images' map nodes and page bytes come from pools that keep what a
  // commit let go for the next (no allocation per page sealed); after a
  // commit of more pages than are kept, the rest goes back (ForgetSealed).
  // Declared before the maps and nodes that use them.
  std::pmr::unsynchronized_pool_resource sealNodes_;
  TPageBuffers sealBuffers_;
  // A buffer of sealBuffers_ in image, unless it has one; `room`: how many
  // buffers the seal under way may still take (a seal of many pages takes
  // them in large blocks).
  void HoldSealBuffer(TPageData& image, int room = TPageBuffers::kBlockPages);
  // The images' buffers go back to sealBuffers_ (a node about to go).
  void DropSealBuffers(TSealedImage& image);
  // Every node and buffer beyond the images kept goes back to the system.
  void ReleaseSealMemory();
  // The lists kept from one spill or seal to the next, when a transaction
  // of many pages made them large.
  void ReleaseTransactionLists();
  std::pmr::map<TUdbAddr, TSealedImage> sealed_{&sealNodes_};
  // The entry of page in sealed_: the page's image sealed at an earlier
  // flush when kept (its plain and cipher bytes still belong together),
  // else a spare node (with its buffers), else a new one.
  TSealedImage& SealedEntry(TUdbAddr page);
  // sealed_ emptied into sealedBefore_ (the most recent kMaxSpareImages
  // Blowfish images; others become spare nodes).
  void ForgetSealed();
  // Blowfish images of earlier seals: a page sealed again keeps the cipher
  // text of its unchanged first bytes (cipher feedback from the IV makes
  // a byte's cipher text depend only on the bytes before it).  Emptied
  // when the key changes.
  std::pmr::map<TUdbAddr, TSealedImage> sealedBefore_{&sealNodes_};
  // The plain image of a Blowfish page as the file holds it, copied when
  // the page took its first change of the transaction (a few pages, those
  // with no earlier seal kept): a page sealed alone finds its unchanged
  // front by comparing with it instead of deciphering the file's bytes.
  // It holds only while the file's page is still what it was deciphered
  // from: taken only before the transaction wrote anything of the file,
  // and dropped whenever this connection writes the file (every flush, a
  // journal restored) and when the transaction ends (another connection
  // may commit the page after it).  Buffers are sealBuffers_'s.
  struct TFileFront {
    TUdbAddr page = 0;
    TPageData plain;
  };
  static constexpr size_t kMaxFileFronts = 4;
  std::vector<TFileFront> fileFronts_;
  void NoteFileFront(const TCachePage& page);
  const std::uint8_t* FileFront(TUdbAddr page) const;
  // A clean page about to take its first change of the transaction: its
  // bytes, the file's, go to the journal now (SaveEarly), so the commit
  // does not read them back.  earlySaves_: not given up in this
  // transaction (no unnamed file here, or a write that failed).
  void SaveBeforeImage(const TCachePage& page);
  bool earlySaves_ = true;
  void ForgetFileFronts();
  std::vector<std::pmr::map<TUdbAddr, TSealedImage>::node_type> spareSealed_;
  std::vector<std::uint8_t> sealImage_;  // JournalPending's enciphered page
  std::vector<std::vector<std::uint8_t>> runCipher_;  // pages of a written run enciphered there
  std::vector<const std::uint8_t*> runSources_;           // what a written run writes, page by page
  // SealBlowfishPages' lists, kept from one seal to the next.
  std::vector<const std::uint8_t*> sealSources_;
  std::vector<std::uint8_t*> sealTargets_;
  std::vector<std::pair<TSealedImage*, std::uint8_t>> sealModes_;
  // A page of the seal whose cipher text stands up to `from`.
  struct TSealTail {
    TSealedImage* image;
    size_t from;
  };
  std::vector<TSealTail> sealTails_;
  void TailsSideBySide(std::vector<TSealTail>& tails, std::vector<const std::uint8_t*>& sources,
                       std::vector<std::uint8_t*>& targets) const;
  // InternalReadPages: the file forms of a batch's Blowfish pages, and the
  // cache pages they decipher into.
  std::vector<std::vector<std::uint8_t>> batchCipher_;
  std::vector<TCachePage*> batchPages_;
  static constexpr std::int64_t kPoolBytes = 8192;  // the least a batch shares out
  // The bytes a woken worker is to have at least: waking a worker and its
  // going back to sleep cost about as much CPU as a page or two of
  // Blowfish, so a batch wakes one worker per 48 KB (at least one, at most
  // the pool's), the caller taking its share besides.
  static constexpr std::int64_t kHelperBytes = 48 << 10;
  static int Helpers(std::int64_t bytes);
  std::vector<std::vector<std::uint8_t>> run_;  // kRunPages pages as the file held them
  TUdbAddr runStart_ = 0;
  int runPages_ = 0;                // pages of run_ that the read filled
  std::uint32_t runTaken_ = 0;      // bit i: page i of the run was handed over
  TUdbAddr lastMiss_ = 0;           // page of the last read from the file, + 1 (0: none)
  int onwardMisses_ = 0;            // misses in a row each just past the one before
  bool lastRunServed_ = true;       // the last run read handed over a page beyond the first
  std::int64_t runHits_ = 0;
  std::int64_t runReads_ = 0;
  std::int64_t mappedReads_ = 0;
  std::int64_t directReads_ = 0;
  // ReadMapped's groups: ranges at most kDirectGap apart, kDirectSpan bytes
  // at most, read into direct_ when dense enough.
  static constexpr std::int64_t kDirectGap = 16 * 1024;
  static constexpr std::int64_t kDirectSpan = 256 * 1024;
  // The fewest ranges of an ascending group read through the cache when
  // their pages are neither held nor present in the view.
  static constexpr int kLeastCachedRun = 8;
  // Lent from the work memory and not cleared: every read fills what it
  // copies from.
  std::vector<std::uint8_t, udbwork::TAllocator<std::uint8_t>> direct_;
  // ReadMapped: where each range of a group is copied from (a page the
  // cache holds, or the view).
  std::vector<const std::uint8_t*> sources_;
  // ReadGroupInPlace: the pieces of its one scattered read.
  std::vector<TUdbFileIO::TReadPiece> pieces_;
  std::int64_t heldReads_ = 0;
  std::int64_t cacheGroups_ = 0;
  const std::uint8_t* touchedView_ = nullptr;
  std::int64_t touchedEnd_ = 0;
  std::vector<std::uint64_t> viewTouched_;  // a bit per page of the view
  std::vector<std::uint8_t> xorKey_;
  std::vector<std::uint8_t> blowfishKey_;
  TBlowfishContext blowfish_;
  std::int64_t transactionEnd_ = 0;
  TCacheMgr cache_;
  TCacheBlockMgr held_;
  // GapMapEntry: map pages 0, 1, ... as the file held them when read
  // (outside a transaction), and where; forgotten on every raw write, table
  // invalidation, transaction and close.  failed: the chain could not be
  // read as far as asked (asked again only once forgotten).
  std::vector<std::vector<std::uint8_t>> gapMap_;
  std::vector<TUdbAddr> gapMapAt_;
  bool gapMapFailed_ = false;
  bool writeAccess_ = true;
  bool readAccess_ = true;
  bool shareDenyRead_ = false;
  bool shareDenyWrite_ = false;
  int retryInterval_ = 200;
  int retryMaximum_ = 10;
  int pageSize_ = udbfmt::kDefaultPageSize;
  bool cacheEnabled_ = false;
  bool inTransaction_ = false;
  bool commitFailed_ = false;
  bool unflushed_ = false;  // the file was written since its last flush (or open)
  AnsiString journalName_;
  TUdbFlushPolicy flushPolicy_ = fpFull;
  TUdbJournalWriter journal_;
  bool journalLive_ = false;  // the journal is in place: pages of the file may be overwritten
  int commitWrites_ = 0;
  // Pages written since the disk was last started on them (NoteWriteBack):
  // the range they lie in and their bytes; from < 0 when none.
  std::int64_t writeBackFrom_ = -1;
  std::int64_t writeBackTo_ = 0;
  std::int64_t writeBackBytes_ = 0;
  int spillLimit_ = -1;  // -1: UdbSpillPagesFor the page size
  // The budget UdbSpillPagesFor gave last in this transaction and the
  // pending pages then (-1: not read yet): it is read again once they grew
  // by kFewestSpillPages or fell.
  int budgetRead_ = 0;
  int budgetReadAt_ = -1;
  int keptPages_ = -1;   // -1: UdbKeptPagesFor the page size
  // The cache's kept limit under the spill limit `spillLimit`.
  int KeptLimitWithin(int spillLimit) const;
  int spills_ = 0;
  bool spillFailed_ = false;  // this transaction keeps its pages in memory
  // The savepoint: each page's pending image before its first write since
  // BeginSavepoint, and the file's end then.  An image is kept in part
  // while every write to its page is in the image's own form: for one in
  // file form that is plain bytes (a held image, a dirty page of no
  // cipher) writes in plain bytes (raw, or cached without a cipher); for
  // an enciphered dirty cache page (plain bytes in the cache, cipher text
  // anywhere else) writes through the cache under its table id and mode,
  // and it is made whole before the page leaves the cache.  data holds its
  // bytes [lo, hi), the union of the ranges written since, and the page's
  // pending bytes hold the rest.
  struct TSavedPage {
    TUdbAddr page = 0;
    enum TKind : std::uint8_t { kNone, kDirty, kHeld } kind = kNone;
    bool part = false;
    int lo = 0, hi = 0;         // part: the bytes the image holds
    std::size_t at = 0;         // the image's bytes in savedBytes_: hi - lo (part) or a page
    std::uint16_t tableId = 0;  // kDirty
    std::uint8_t mode = 0;      // kDirty
    int length = 0;             // kHeld
  };
  TSavedPage* FindSaved(TUdbAddr page);
  TSavedPage& AddSaved(TUdbAddr page);
  // The image of saved is page's bytes [lo, hi) (the whole page: not in
  // part), copied into new room.
  void NoteSavedBytes(TSavedPage& saved, const std::uint8_t* page, int lo, int hi);
  // The images' bytes lie one after another in savedBytes_ (plain for
  // kDirty, file form for kHeld): a record change notes a few pages, and
  // a part image is a few bytes, so they take no allocation each and are
  // forgotten all at once.  An image that grows moves to new room at the
  // end; its old bytes stay unused until the savepoint ends.
  std::unique_ptr<std::uint8_t[]> savedBytes_;  // not cleared: every image fills its room
  std::size_t savedCapacity_ = 0;
  std::size_t savedUsed_ = 0;
  // Room for n more bytes at the end; returns where it starts.  Earlier
  // images keep their offsets (the bytes may move).
  std::size_t TakeSavedRoom(std::size_t n);
  std::uint8_t* SavedBytes(const TSavedPage& saved) const { return savedBytes_.get() + saved.at; }
  // The pending bytes of a page noted in part, in the image's form: its
  // dirty cache page (of no cipher, or of the image's own table id and
  // enciphering mode), or, for an image of no cipher, its held image;
  // raises when the page has none such.
  const std::uint8_t* PendingPlainBytes(const TSavedPage& saved) const;
  // An image of an enciphered dirty cache page: plain bytes, which only
  // that cache page holds (its held image would be cipher text).
  static bool CipherImage(const TSavedPage& saved) {
    return saved.kind == TSavedPage::kDirty && (saved.mode & (kPageIOXor | kPageIOBlowfish));
  }
  // A part image becomes the whole image.
  void WholeSavedImage(TSavedPage& saved);
  // A part image takes in [lo, hi) too.
  void WidenSavedImage(TSavedPage& saved, int lo, int hi);
  std::vector<TSavedPage> saved_;  // in the order noted
  // Page -> index in saved_, kept once a savepoint notes many pages.
  std::unordered_map<TUdbAddr, size_t> savedIndex_;
  static constexpr size_t kSavedScan = 16;  // up to this many pages, saved_ is searched
  // One of 256 bits, picked by a hash of the page's address, is set for
  // every page in saved_: a write to a page whose bit is clear (nearly every
  // write of a record change, which notes a dozen pages or so) adds its
  // note without searching the list.
  std::uint64_t savedSeen_[4] = {};
  static std::uint32_t SeenBit(TUdbAddr page) { return (static_cast<std::uint32_t>(page >> 9) * 0x9E3779B1u) >> 24; }
  bool MaySeeSaved(TUdbAddr page) const {
    const std::uint32_t bit = SeenBit(page);
    return (savedSeen_[bit >> 6] >> (bit & 63)) & 1u;
  }
  // The page's note when the page has one: the common step of a write in
  // one page, NoteForSavepoint's walk over the page's pieces inlined.
  void NoteOnePage(TUdbAddr page, int offset, int chunk, bool cachedWrite, std::uint16_t tableId,
                   std::uint8_t mode);
  static constexpr size_t kMaxSpareImages = 64;
  std::int64_t savedEnd_ = 0;
  bool savepoint_ = false;
};

// Cache capacity for a file of fileSize bytes: a quarter of its whole
// pages, fraction dropped, clamped to 50..1000.
int UdbCacheCapacityFor(std::int64_t fileSize, int pageSize);
// Deciphered pages the cache keeps beside its capacity (64 MB of pages):
// an enciphered page read again while unchanged is not deciphered again.
int UdbKeptPagesFor(int pageSize);

// Puts a copy of source's bytes in target's place in one step: written to
// target + ".udbcpy" beside it, flushed, then renamed over target (an
// existing target is replaced).  A copy that fails leaves target as it was
// and removes its temporary.  False with the reason in error.
bool UdbReplaceWithCopy(TUdbFileIO& source, const AnsiString& target, TUdbFileSystem& fs, AnsiString& error);
