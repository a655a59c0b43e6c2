// TDiskMgr: see DiskMgr.h.
//
// Commits and crashes: before a commit overwrites pages, their previous
// contents go to the journal beside the file (".jnl", `JournalFileNameFor`,
// format in UdbJournal.h: header with magic, page size, old file size, count,
// salt, the file's identity (CRC of its database and security headers), the
// size the commit reaches and CRC; one record per page with address, CRC and
// the page as in the file; seal records with the sector CRCs of every page
// image about to be written), flushed; then the pages are written and
// flushed; then the journal is removed (the commit point).  A journal is
// applied only when it is this file's as it is now: same identity, size
// between the old and the reached one, every saved page's sectors as saved or
// as sealed; another one (another database's, or this file's own from an
// earlier crash put back later, or one of the first layout) is renamed
// ".jnl.rejected", logged and never applied.  A single change outside a
// transaction runs in a page transaction of its own, begun before its table
// lock, so it is journalled the same way and takes the intent to write before
// it reads a page it will change (a header page read earlier could hold
// another connection's header as it was before that one's commit;
// `TDiskMgr::IntendToWrite` also takes the intent for any page written inside
// a transaction without it); so does every change of the catalogue (create,
// restructure, rename, empty, delete: `TCatalogueChange` in
// UdbTableServices.h), which gives the header lock back before its commit.  A
// commit also writes the global header changed under the header lock
// (free-run heads, map hints), since it ends every lock of the connection.
// The generators table is locked by the connection itself (`LockGenerators`),
// outside its cursor's brackets: when that lock was not held before, the
// cursor forgets the header and index pages it kept and reads them afresh.  A
// connection checks that its lock file is still the one in the folder at
// every write intent, every write lock outside a transaction and every commit
// that writes (8450 naming both files when it is not), and a new connection
// that would create a lock file while another still has the database open is
// refused, so one file never has two lock domains.  A journal whose writer
// died is hot: it is restored (pages written back, the file cut to its old
// size) at open, when the write intent is taken, and when any lock is taken
// while a journal exists and no live writer holds the intent.  A live writer
// holds the writer's mark (second byte of object 2047) from its commit's or
// spill's pending lock until it lets its locks go.  A restorer takes the
// pending lock and waits until no other connection holds any table lock
// (`TDiskLocks::BeginRestore`: the whole range of table objects, its own
// locks taken in and given back with `TFileHandle::UnlockKeeping`) before a
// page goes back.  After taking a table lock, a connection reads beside a
// journal only when it restored it or another holds the mark (a live commit,
// whose tables are write-locked); otherwise it lets the lock go, waits and
// takes it again (10249 after the usual wait), so nothing is read of half a
// commit.  A writer that takes the intent and cannot restore gives it up
// again.  The flush policy is a property of the connection
// (`TUdbFlushPolicy`: fpFull default, fpNormal, fpNone).  A transaction with
// more pending pages than the spill limit (by default a 32nd of the machine's
// memory, 16 MB to 1 GB of pages, `TDiskMgr::SetSpillLimit`) raises its locks
// as at commit, journals the pages' old contents and writes them early, so a
// huge transaction needs bounded memory; rollback restores the journal.  A
// spill that cannot be written (full disk) keeps the pages in memory for the
// rest of the transaction rather than stop a change half-way.  Reads of one
// operation come from one state: a record found through an index must carry
// its entry's key (8451 otherwise: a walk by searches would go round for ever
// on such damage; a read-ahead batch holding one is dropped), and a memo is
// read through the reference its record holds when the memo is read (the
// record is read again at its address under the read lock; 8708 when it is
// gone), not the one an older buffer took.  Tests: tests/udb/CrashTest.cpp
// (SIGKILLed worker processes, doing record changes or catalogue changes, and
// rounds of writers, a reader and a large transaction at once with a full
// disk now and then; scripts/crash-test.sh for long runs),
// CatalogueModelTest.cpp (random catalogue changes against a model, with the
// space check of CatalogueCheck.h after every step), LoadTest.cpp (writers,
// readers and a large transaction in many processes; scripts/load-test.sh),
// SharedReadTest.cpp (walks in reader processes while writer processes move
// keys and others die in their commits; each record checked against its
// entry, walks in order, totals inside transactions;
// PAYROLL_SHARED_READ_ROUNDS), FileFuzzTest.cpp (patched files read whole;
// scripts/fuzz-test.sh runs it long under the sanitizers).
#include "Udb/disk/DiskMgr.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>
#include <utility>

#include "Udb/cipher/Crc32.h"
#include "Udb/DBLogger.h"
#include "Udb/cipher/EngineKeys.h"
#include "Udb/cipher/Sha1Stream.h"
#include "Udb/UdbErrors.h"
#include "Udb/base/UdbFormat.h"
#include "platform/core/Files.h"
#include "platform/core/ScopeGuards.h"

using namespace udbfmt;

// --- lock factory -------------------------------------------------------------

namespace {
TDiskLocksFactory& FactorySlot() {
  static TDiskLocksFactory factory = DefaultDiskLocksFactory();
  return factory;
}
}  // namespace

void SetDiskLocksFactory(TDiskLocksFactory factory) { FactorySlot() = std::move(factory); }
const TDiskLocksFactory& DiskLocksFactory() { return FactorySlot(); }

THeaderReadScope::THeaderReadScope(TDiskMgr& disk)
    : disk_(disk), took_(!disk.HeaderReadLocked() && !disk.HeaderWriteLocked()) {
  if (took_) disk_.LockHeaderRead();
}

THeaderReadScope::~THeaderReadScope() {
  if (took_) disk_.ReleaseHeaderQuietly();
}

void THeaderReadScope::Finish() {
  if (!took_) return;
  took_ = false;
  disk_.UnlockHeader();
}

// --- header write scope ---------------------------------------------------------

// Takes the header write lock when it is not held; when this scope took it
// (no header lock was held before), Finish writes the header if dirty and
// releases it.  On an exception the lock is released without throwing.
class THeaderWriteScope {
 public:
  explicit THeaderWriteScope(TDiskMgr& disk)
      : disk_(disk), took_(!disk.headerReadLocked_ && !disk.headerWriteLocked_) {
    if (!disk_.headerWriteLocked_) disk_.LockHeaderWrite();
  }
  ~THeaderWriteScope() {
    if (took_ && !finished_) disk_.ReleaseHeaderQuietly();
  }
  void Finish() {
    finished_ = true;
    if (took_) disk_.UnlockHeader();
  }

 private:
  TDiskMgr& disk_;
  bool took_;
  bool finished_ = false;
};

// --- free helpers -----------------------------------------------------------------

int GetBestPageRequestSize(int blockSize, int pageSize) {
  if (blockSize <= 0 || pageSize <= 0) return pageSize;
  const std::int64_t s = (std::int64_t(blockSize) + pageSize - 1) / pageSize * pageSize;
  if (pageSize >= blockSize && s % blockSize <= pageSize / 4) return static_cast<int>(s);
  std::int64_t best = s, bestRemainder = s % blockSize;
  for (std::int64_t candidate = s; candidate < 10 * s; candidate += pageSize) {
    if (candidate % blockSize < bestRemainder) {
      best = candidate;
      bestRemainder = candidate % blockSize;
    }
  }
  return static_cast<int>(best);
}

AnsiString LockFileNameFor(const AnsiString& databaseFileName) {
  return UdbSideFileName(databaseFileName, ".lck");
}

bool UdbCopyFile(const AnsiString& source, const AnsiString& target, bool overwrite, TUdbFileSystem& fs) {
  if (!overwrite && fs.Exists(target)) return false;
  if (fs.SameFile(source, target)) return false;  // creating the target would empty the source
  AnsiString error;
  TUdbOpenMode mode;
  mode.write = false;
  std::unique_ptr<TUdbFileIO> in = fs.Open(source, mode, error);
  if (!in) return false;
  return UdbReplaceWithCopy(*in, target, fs, error);
}

// --- settings ---------------------------------------------------------------------

TDiskMgr::TDiskMgr() : fs_(&PosixFileSystem()) {
  // A spill writes pages before the commit: first every table the
  // transaction holds is raised to a write lock, as at commit.
  file_.OnSpillLocks = [this]() -> bool {
    if (!locks_) return true;
    try {
      TakeWriteIntent();
      locks_->LockPending();
      locks_->UpgradeTableLocks();
    } catch (const EUdbDatabaseError& e) {
      if (e.ErrorCode() != udberr::kLockTimeout) throw;
      return false;
    }
    return true;
  };
  // The map's first page as the header last read names it: the file reads
  // the map to tell a walk's own record pages among the pages it passes.
  file_.OnFirstMapPage = [this]() -> TUdbAddr {
    return header_ && header_->Loaded() ? static_cast<TUdbAddr>(header_->GetItem(kItemFirstMapPage)) : 0;
  };
}

TDiskMgr::~TDiskMgr() { Close(); }

void TDiskMgr::SetLockRetryInterval(int ms) {
  retryInterval_ = ms;
  file_.SetLockRetry(retryMaximum_, retryInterval_);
  if (locks_) locks_->SetRetry(retryMaximum_, retryInterval_);
}

void TDiskMgr::SetLockRetryMaximum(int n) {
  retryMaximum_ = n;
  file_.SetLockRetry(retryMaximum_, retryInterval_);
  if (locks_) locks_->SetRetry(retryMaximum_, retryInterval_);
}

void TDiskMgr::SetFileSystem(TUdbFileSystem* fs) {
  fs_ = fs ? fs : &PosixFileSystem();
  file_.SetFileSystem(fs_);
}

void TDiskMgr::CheckPageSize(const char* location) const {
  if (pageSize_ < kMinPageSize || (pageSize_ & (pageSize_ - 1)) != 0)
    UdbDatabaseError(udberr::kInternal, location, "Invalid database page size");
}

// --- create, open, close -------------------------------------------------------------

void TDiskMgr::CreateNewFile(bool overwrite) {
  Close();
  CheckPageSize("TDiskMgr.CreateNewFile");
  if (fs_->Exists(fileName_) && !overwrite) UdbDatabaseError(udberr::kFileExists, "TDiskMgr.CreateNewFile", fileName_);
  file_.SetPageSize(pageSize_);
  AnsiString error;
  if (!file_.CreateUdbFile(fileName_, error))
    UdbDatabaseError(udberr::kCannotCreate, "TDiskMgr.CreateNewFile", fileName_ + ": " + error);
  try {
    header_ = std::make_unique<TGlobalHdr>();
    header_->Initialize(kGlobalHeaderSize, kGlobalHeaderOffset);
    map_ = std::make_unique<TMapPageMgr>(*this, *header_, pageSize_);
    std::vector<std::uint8_t> zero(static_cast<size_t>(pageSize_), 0);
    for (int page = 0; page < kNewFilePages; ++page)
      file_.WriteRaw(zero.data(), static_cast<TUdbAddr>(page * pageSize_), pageSize_);
    const TUdbAddr firstMap = static_cast<TUdbAddr>(kFirstMapPageNo * pageSize_);
    header_->SetItem(kItemFirstMapPage, firstMap);
    header_->SetItem(kItemMapPageCount, 1);
    header_->SetItem(kItemFreeMapPageHint, firstMap);
    headerWriteLocked_ = headerReadLocked_ = true;  // nobody else can know the file yet
    WriteHeader();
    header_->SetLoaded(true);
    map_->SetEntries(kUsageStructure, 0, kStructurePages);
    map_->SetEntries(kUsageMapPage, firstMap, 1);
    // The marks leave the hint in memory only: a new file keeps hint = the
    // first map page, whose first search finds nothing and appends.
    file_.Flush();
  } catch (...) {
    headerWriteLocked_ = headerReadLocked_ = false;
    header_.reset();
    map_.reset();
    file_.Close();
    fs_->Remove(fileName_);  // a half-built file is no database
    throw;
  }
  headerWriteLocked_ = headerReadLocked_ = false;
  map_.reset();
  header_.reset();
  file_.Close();
}

void TDiskMgr::Open() {
  Close();
  if (pageSize_ == 0) UdbDatabaseError(udberr::kInternal, "TDiskMgr.Open", "PageSize is 0");
  CheckPageSize("TDiskMgr.Open");
  if (!fs_->Exists(fileName_)) UdbDatabaseError(udberr::kNoSuchFile, "TDiskMgr.Open", fileName_);
  file_.SetXORKeyBuf(kXorKeyBuffer.data(), static_cast<int>(kXorKeyBuffer.size()));
  exclusive_ = (mode_ & 0x70) == 16;
  readOnlyMode_ = (mode_ & 7) == 0;
  file_.SetPageSize(pageSize_);
  file_.SetReadAccess(true);
  file_.SetWriteAccess(!readOnlyMode_);
  file_.SetShareDenyRead(exclusive_);
  file_.SetShareDenyWrite(exclusive_);
  file_.SetLockRetry(retryMaximum_, retryInterval_);
  // The journal is named after the file as the file system spells it, so
  // every connection, whatever spelling it was given, asks for the same
  // name - and can ask at every lock without reading the directory.
  file_.SetJournalFileName(JournalFileNameFor(fs_->SpelledOnDisk(fileName_)));
  file_.OpenUdbFile(fileName_);
  try {
    // Every connection locks, a reader of a file without write bits too:
    // whoever may write it (root, a share that ignores modes) locks, so a
    // reader that did not could read a page half-written.
    if (DiskLocksFactory()) {
      TDiskLocksParams params;
      params.databaseFile = file_.FileIO();
      params.fileSystem = fs_;
      params.databaseFileName = fileName_;
      params.lockFileName = LockFileNameFor(fileName_);
      params.retryMaximum = retryMaximum_;
      params.retryInterval = retryInterval_;
      params.pageSize = pageSize_;
      params.readOnly = readOnlyMode_;
      locks_ = DiskLocksFactory()(params);
      if (locks_ && !locks_->TakesLocks()) openMarkOnly_ = std::move(locks_);
      if (locks_)
        locks_->SetRecordPageTest(
            [this](std::int64_t page, std::int64_t ofPage) { return HoldsNoOtherRecords(page, ofPage); });
    }
    // Before anything is read: a commit cut short is undone first.  A
    // journal while a live writer holds the intent is that writer's own:
    // connecting does not wait for it (nor for the writers queued behind
    // it); every lock taken later restores a journal its writer left.
    if (file_.JournalExists()) RecoverJournal();
    std::int64_t size = file_.FileSize();
    if (size < std::int64_t(kNewFilePages) * pageSize_ || size % pageSize_ != 0 || size > kMaxFileSize)
      UdbDatabaseErrorFmt(udberr::kCorrupt, "TDiskMgr.Open", "%s is not a database file of %d-byte pages (size %d)",
                          nullptr, {fileName_, pageSize_, size});
    file_.SetCacheEnabled(true);
    header_ = std::make_unique<TGlobalHdr>();
    header_->Initialize(kGlobalHeaderSize, kGlobalHeaderOffset);
    map_ = std::make_unique<TMapPageMgr>(*this, *header_, pageSize_);
    LockHeaderRead();
    ReadHeader();
    UnlockHeader();
  } catch (...) {
    Close();
    throw;
  }
}

void TDiskMgr::ReleaseHeaderQuietly() {
  try {
    UnlockHeader();
  } catch (const std::exception& e) {
    UdbLogger().Log("TDiskMgr", AnsiString("Header release failed: ") + e.what());
    headerReadLocked_ = headerWriteLocked_ = false;
  }
}

// A global header still changed at close is written only under the header
// write lock (or on a file nobody else locks): changed without it, it is
// what a failed change left, and another connection may have written the
// header since.
void TDiskMgr::Close() {
  if (file_.IsOpen() && header_ && header_->Loaded() && header_->Dirty() && !file_.InTransaction() &&
      !readOnlyMode_ && locks_ && !headerWriteLocked_) {
    UdbLogger().Log("TDiskMgr", "Global header changes made without the header lock dropped at close");
    header_->SetDirty(false);
  }
  if (file_.IsOpen() && header_ && header_->Loaded() && header_->Dirty() && !file_.InTransaction() &&
      !readOnlyMode_) {
    try {
      file_.WriteRaw(header_->Buffer(), kGlobalHeaderOffset, kGlobalHeaderSize);
    } catch (const std::exception& e) {
      UdbLogger().Log("TDiskMgr", AnsiString("Header write at close failed: ") + e.what());
    }
  }
  if (locks_) {
    try {
      locks_->ReleaseAll();
    } catch (const std::exception& e) {
      UdbLogger().Log("TDiskMgr", AnsiString("Lock release at close failed: ") + e.what());
    }
    locks_.reset();
  }
  openMarkOnly_.reset();
  file_.Close();
  headerReadLocked_ = headerWriteLocked_ = headerOnlyRead_ = false;
  map_.reset();
  header_.reset();
}

// --- master key and security header ----------------------------------------------------

void TDiskMgr::SetMasterKey(const AnsiString& key) {
  AnsiString effective = key.empty() ? AnsiString(kDefaultMasterKey) : key;
  if (effective.Length() > kBlowfishMaxKeyBytes)
    UdbDatabaseErrorFmt(udberr::kKeyTooLarge, "TDiskMgr.SetMasterKey", "The master key may hold at most %d bytes, not %d",
                        nullptr, {kBlowfishMaxKeyBytes, effective.Length()});
  file_.SetBlowfishKey(effective.data(), effective.Length());
  masterKey_ = effective;
}

void TDiskMgr::ReadSecurityHeader(TSecurityHeader& header) {
  file_.ReadRaw(header.bytes, kSecurityHeaderOffset, kSecurityHeaderSize);
}

void TDiskMgr::WriteSecurityHeader(const TSecurityHeader& header) {
  file_.WriteRaw(header.bytes, kSecurityHeaderOffset, kSecurityHeaderSize);
}

namespace {
// Local time as a TDateTime (days since 30 December 1899).
double NowAsDateTime() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return (double(now) + double(local.tm_gmtoff)) / 86400.0 + 25569.0;
}
}  // namespace

TSecurityHeader TDiskMgr::MakeSecurityHeader() const {
  TSecurityHeader h;
  PutU32(h.bytes + kSecSizeField, kSecurityHeaderSize);
  double stamp = NowAsDateTime();
  std::memcpy(h.bytes + kSecTimeStamp, &stamp, 8);  // little-endian IEEE double
  PutU16(h.bytes + kSecVersion1, 1);
  PutU16(h.bytes + kSecVersion2, 1);
  TSha1Digest digest;
  Sha1OfString(masterKey_, digest);
  Sha1DigestToBytes(digest, h.bytes + kSecDigest);
  PutU32(h.bytes + kSecCrc, Crc32(h.bytes, kSecurityHeaderSize));
  return h;
}

void TDiskMgr::WriteSecurityHeader() { WriteSecurityHeader(MakeSecurityHeader()); }

void TDiskMgr::VerifySecurityHeader() {
  TSecurityHeader h;
  ReadSecurityHeader(h);
  std::uint32_t stored = GetU32(h.bytes + kSecCrc);
  PutU32(h.bytes + kSecCrc, 0);
  if (Crc32(h.bytes, kSecurityHeaderSize) != stored)
    UdbDatabaseError(udberr::kCorrupt, "TDiskMgr.ReadSecurityHeader", "The Security Header CRC is incorrect");
  PutU32(h.bytes + kSecCrc, stored);
  TSha1Digest digest;
  Sha1OfString(masterKey_, digest);
  std::uint8_t expected[20];
  Sha1DigestToBytes(digest, expected);
  if (std::memcmp(expected, h.bytes + kSecDigest, 20) != 0)
    UdbDatabaseError(udberr::kCorrupt, "TDiskMgr.ReadSecurityHeader", "The MasterKey is incorrect");
}

// --- global header ---------------------------------------------------------------------

void TDiskMgr::ValidateHeader() {
  const std::int64_t size = file_.FileSize();
  const std::uint32_t firstMap = header_->GetItem(kItemFirstMapPage);
  const std::uint32_t mapCount = header_->GetItem(kItemMapPageCount);
  const std::uint32_t hint = header_->GetItem(kItemFreeMapPageHint);
  auto isPage = [&](std::uint32_t a) {
    return a % pageSize_ == 0 && a >= std::uint32_t(kFirstMapPageNo * pageSize_) && std::int64_t(a) < size;
  };
  const char* bad = nullptr;
  if (!isPage(firstMap))
    bad = "FirstMapPage";
  else if (mapCount == 0 || std::int64_t(mapCount) > size / pageSize_)
    bad = "MapPageCount";
  else if (hint != 0 && !isPage(hint))
    bad = "FreeMapPageHint";
  if (bad)
    UdbDatabaseErrorFmt(udberr::kCorrupt, "TDiskMgr.ReadHeader", "Global header item %s is out of range", nullptr,
                        {AnsiString(bad)});
}

void TDiskMgr::ReadHeader() {
  if (!headerReadLocked_ && !headerWriteLocked_) UdbDatabaseError(udberr::kNeedsLock, "TDiskMgr.ReadHeader");
  std::vector<std::uint8_t> fresh(static_cast<size_t>(header_->Size()));
  file_.ReadRaw(fresh.data(), static_cast<TUdbAddr>(header_->FileOffset()), header_->Size());
  std::memcpy(header_->Buffer(), fresh.data(), fresh.size());
  header_->SetDirty(false);
  header_->SetLoaded(true);
  ValidateHeader();
}

void TDiskMgr::WriteHeader() {
  headerOnlyRead_ = false;
  const bool took = !headerWriteLocked_;
  if (took) LockTable(0, kUdbWriteLock);
  try {
    file_.WriteRaw(header_->Buffer(), static_cast<TUdbAddr>(header_->FileOffset()), header_->Size());
  } catch (...) {
    if (took && !headerReadLocked_) UnlockTable(0);
    throw;
  }
  header_->SetDirty(false);
  if (took && !headerReadLocked_) UnlockTable(0);
}

void TDiskMgr::LockHeaderWrite() {
  const bool held = headerReadLocked_ || headerWriteLocked_;
  headerOnlyRead_ = false;
  LockTable(0, kUdbWriteLock);
  headerReadLocked_ = headerWriteLocked_ = true;
  AfterHeaderLocked(held);
}

void TDiskMgr::LockHeaderRead() {
  const bool held = headerReadLocked_ || headerWriteLocked_;
  // Not held at all before (a transaction keeps the header's lock past
  // UnlockHeader once it has taken it): what this lock covers is reading.
  const bool onlyRead = !held && InTransaction() && locks_ && locks_->TableLockType(0) == 0;
  LockTable(0, kUdbReadLock);
  if (!held) headerOnlyRead_ = onlyRead;
  headerReadLocked_ = true;
  AfterHeaderLocked(held);
}

// The header lock guards allocation: inside a transaction, once taken to
// write it is held until the end, so the file's end read now stays ours to
// append at (a lock that covered reading only is let go, and the end is
// read again under the next one).
void TDiskMgr::AfterHeaderLocked(bool wasHeld) {
  if (wasHeld) return;
  file_.RefreshTransactionEnd();
  ReadHeader();
}

// Inside a transaction the header's lock outlives UnlockHeader (UnlockTable
// keeps every lock to the end), so that the commit raises it to a write
// lock and no other connection reads the header or the map while they are
// written.  A lock that covered reading only - a walk in file order listing
// its table's blocks, the index nodes' free-run head read at a table's
// creation - guards nothing past its end, and is let go now, as outside a
// transaction: kept, it would keep every other connection's commit that
// takes new pages waiting for this transaction's end.  What was read under
// it stays sound without it: the blocks listed are the table's, whose
// changes wait for the table's lock this transaction keeps; the header is
// read afresh under the next header lock; and the map pages that TMapPageMgr
// keeps are kept only while this connection holds the intent to write,
// which every connection takes before it changes the map.
void TDiskMgr::UnlockHeader() {
  bool dirty = header_ && header_->Dirty();
  const bool letGo = std::exchange(headerOnlyRead_, false) && !dirty;
  headerReadLocked_ = headerWriteLocked_ = false;
  if (dirty) {
    headerWriteLocked_ = true;  // the write happens under the lock still held
    try {
      WriteHeader();
    } catch (...) {
      headerWriteLocked_ = false;
      UnlockTable(0);
      throw;
    }
    headerWriteLocked_ = false;
  }
  UnlockTable(0);
  if (letGo && InTransaction()) {
    file_.ForgetRun();
    locks_->UnlockTable(0);
  }
}

// --- locks ---------------------------------------------------------------------------

// A refused table lock says which lock the caller asked for (a reader may
// be refused while it waits to restore a journal, which takes the write
// side), on which table and of which file.
int TDiskMgr::LockTable(int tableId, int lockType) {
  try {
    return TakeTableLock(tableId, lockType);
  } catch (const EUdbDatabaseError& e) {
    if (e.ErrorCode() != udberr::kLockTimeout) throw;
    const AnsiString text = e.what();
    if (text.Pos("lock could not be obtained on the table") == 0) throw;
    const AnsiString what = lockType == kUdbWriteLock ? "A write lock could not be obtained on the table"
                                                      : "A read lock could not be obtained on the table";
    const AnsiString table = tableId == 0 ? AnsiString("the database header") : UdbFormat("table %d", {tableId});
    UdbDatabaseError(udberr::kLockTimeout, "TDiskMgr.LockTable", what + " (" + table + " of " + fileName_ + ")");
  }
}

int TDiskMgr::TakeTableLock(int tableId, int lockType) {
  // Another connection may have written since the last lock: pages read
  // on ahead before it are no longer the file's.
  file_.ForgetRun();
  int requested = lockType;
  // A read asked again inside the transaction that holds the table's read
  // lock (a transaction keeps its locks to its end): the steps below would
  // take nothing - no intent (one that holds a table's read lock does not
  // wait for it), no lock (held), no journal to look for (held all along,
  // see below) - and every look-up of a read transaction comes here.
  if (locks_ && InTransaction() && lockType != kUdbWriteLock && locks_->TableLockType(tableId) == kUdbReadLock) {
    UdbLogger().CountUp(TUdbCounter::ReadLock);
    return kUdbReadLock;
  }
  if (lockType == kUdbWriteLock && !InTransaction()) CheckLockFile();
  if (InTransaction() && lockType == kUdbWriteLock) {
    lockType = kUdbReadLock;
    TakeWriteIntent();
  } else if (InTransaction() && locks_ && locks_->WantsWriteIntent() && !locks_->HoldsWriteIntent() &&
             !locks_->HoldsTableReadLocks()) {
    // A transaction refused the intent before (it read, then wanted to
    // write) and started again: it waits for its turn now, while it holds
    // nothing a committing writer could wait for, instead of reading in
    // vain once more.  Not served within the budget, it reads on as before;
    // so it does when its lock file was removed: the connection writes no
    // more (its next write is refused), but it reads, cancels and closes.
    try {
      TakeWriteIntent();
    } catch (const EUdbDatabaseError& e) {
      if (e.ErrorCode() != udberr::kLockTimeout && e.ErrorCode() != udberr::kSystemFileIO) throw;
    }
  }
  const int had = locks_ ? locks_->TableLockType(tableId) : 0;
  int held = locks_ ? locks_->LockTable(tableId, lockType) : lockType;
  // A writer that died half-way through its commit left its journal: undo
  // it before anything is read under this lock.  Not while this connection
  // holds the intent to write: taking it restored any journal left, and no
  // other connection can commit (so leave one) until it is given up - a
  // transaction then asks the file system nothing at its every lock.  Nor
  // under a lock this connection has held all along (a transaction keeps
  // its locks): the journal was looked for when it was taken, and since
  // then no writer could change the table - a commit of other tables
  // writes the pages they share with it (header, map) from images taken
  // under its intent, with this table's bytes as they are, so a journal it
  // leaves undoes nothing this table shows.
  const bool heldAllAlong = had != 0 && (had == kUdbWriteLock || lockType != kUdbWriteLock);
  if (locks_ && !heldAllAlong && !locks_->HoldsWriteIntent() && file_.JournalExists()) {
    try {
      AwaitJournalRestored(tableId, lockType, had == 0);
    } catch (...) {
      if (had == 0 && locks_->TableLockType(tableId) != 0) locks_->UnlockTable(tableId);
      throw;
    }
  }
  UdbLogger().CountUp(requested == kUdbWriteLock ? TUdbCounter::WriteLock : TUdbCounter::ReadLock);
  return held;
}

// A journal beside the file is either a live writer's own - it holds the
// writer's mark while it commits or spills, with the write locks of every
// table it wrote, so the table just locked is none of them - or it was
// left by a writer that died or could not restore it, and then the file
// may hold half a commit: nothing is read before it is restored, by this
// connection if it can take the intent, else by the one holding it, which
// waits for every table lock to go - so the lock just taken (taken: this
// call took it) is let go while waiting, and taken again after.
void TDiskMgr::AwaitJournalRestored(int tableId, int lockType, bool taken) {
  const auto until = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(std::int64_t(retryMaximum_) * retryInterval_);
  while (file_.JournalExists() && !RecoverJournal() && !locks_->WriterAtWork()) {
    if (std::chrono::steady_clock::now() >= until)
      UdbDatabaseError(udberr::kLockTimeout, "TDiskMgr.LockTable",
                       "The database file is being restored from its journal by another connection");
    if (taken) locks_->UnlockTable(tableId);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (taken) locks_->LockTable(tableId, lockType);
  }
}

// Restores a journal no live writer owns, this connection holding the
// intent: every other connection's table locks are waited out and kept
// off while the pages go back.
bool TDiskMgr::RestoreUnderExclusion() {
  locks_->BeginRestore();
  TScopeExit end([this] {
    ForgetKeptMapPages();
    locks_->EndRestore();
  });
  return file_.RecoverJournal();
}

void TDiskMgr::ForgetKeptMapPages() {
  if (map_) map_->ForgetKeptPages();
}

void TDiskMgr::TakeWriteIntent() {
  if (!locks_ || locks_->HoldsWriteIntent()) return;
  CheckLockFile();
  // Waiting while holding read locks would hold off the writer we wait for
  // at its commit: then one try only, and 10249 makes this one retry (in
  // its turn: the refused request keeps its place).
  locks_->LockWriteIntent(!locks_->HoldsTableReadLocks());
  ForgetKeptMapPages();  // others may have written since it was last held
  // Holding the intent, no live writer can own a journal: one is hot.  Not
  // restored, it goes with the intent: another connection restores it.
  if (file_.JournalExists()) {
    try {
      RestoreUnderExclusion();
    } catch (...) {
      locks_->UnlockWriteIntent();
      throw;
    }
  }
}

// Every intent to write asks whether the lock file is still the one beside
// the database: removed, its locks keep no other copy out (one that
// connects now makes a new one), so this connection writes no more.
void TDiskMgr::CheckLockFile() {
  if (locks_ && !locks_->LockFileCurrent())
    UdbDatabaseError(udberr::kSystemFileIO, "TDiskMgr.LockTable",
                     "The lock file " + LockFileNameFor(fileName_) + " of " + fileName_ +
                         " has been removed or replaced: this connection writes no more; close it and connect again");
}

// A page written inside a transaction is held as a whole image, read from
// the file at its first write and written back whole at the commit: read
// before the intent, it could be older than another writer's commit (a
// header page holds the headers of several tables) and would undo it.
// Every lock path takes the intent first; this keeps the rule for any
// path that writes without one.
void TDiskMgr::IntendToWrite() {
  if (locks_ && InTransaction() && !locks_->HoldsWriteIntent()) TakeWriteIntent();
}

bool TDiskMgr::RecoverJournal() {
  if (!file_.JournalExists()) return false;
  if (!locks_) return file_.RecoverJournal();
  if (locks_->HoldsWriteIntent()) {
    ForgetKeptMapPages();
    return file_.RecoverJournal();
  }
  if (!locks_->TryWriteIntentToRestore()) return false;  // a live writer is committing: the journal is its own
  bool restored = false;
  {
    TScopeExit unlockIntent([&] { locks_->UnlockWriteIntent(); });
    if (locks_->ReadsOnly()) {
      // Shared locks exclude nobody: a reader that may only read the lock
      // file cannot restore.  The pages the journal holds are half-written
      // in the file, so nothing is read until a writer has restored them.
      if (!file_.JournalExists()) return false;  // its writer finished meanwhile
      UdbDatabaseError(udberr::kCannotOpen, "TDiskMgr.RecoverJournal",
                       JournalRefusalText(fileName_, file_.JournalFileName(),
                                          "the lock file " + LockFileNameFor(fileName_) + " is read-only for it"));
    }
    restored = RestoreUnderExclusion();
  }
  if (restored && header_ && header_->Loaded() && (headerReadLocked_ || headerWriteLocked_)) ReadHeader();
  return restored;
}

bool TDiskMgr::HoldsTableLock(int tableId) const { return locks_ && locks_->TableLockType(tableId) != 0; }

void TDiskMgr::UnlockTable(int tableId) {
  file_.ForgetRun();
  if (InTransaction() || !locks_) return;
  locks_->UnlockTable(tableId);
}

// A record is locked to change it: inside a transaction the intent to
// write comes first, so a second writer is refused at once instead of
// waiting on a record the first holds while the first waits for its reads.
int TDiskMgr::LockRecord(int recordId) {
  if (!locks_) return 0;
  const bool inTransaction = InTransaction();
  if (inTransaction) TakeWriteIntent();
  return locks_->LockRecord(recordId, inTransaction);
}

// Asked while this connection holds the intent to write, so no other
// connection changes the map meanwhile.  ofPage holds records (the locks
// took it for them): a page of the same owner, or of another usage (index
// nodes, blobs, headers, map pages), holds no record of another table.
// Free and never-used pages may yet become another table's, and anything
// that cannot be read is refused.
bool TDiskMgr::HoldsNoOtherRecords(std::int64_t page, std::int64_t ofPage) {
  if (!map_ || !header_ || !header_->Loaded() || !locks_ || !locks_->HoldsWriteIntent()) return false;
  const std::int64_t mapped = std::int64_t(header_->GetItem(kItemMapPageCount)) * map_->EntriesPerPage();
  if (page < 0 || ofPage < 0 || page / pageSize_ >= mapped || ofPage / pageSize_ >= mapped) return false;
  try {
    const std::uint16_t entry = map_->EntryOf(static_cast<TUdbAddr>(page));
    if (entry == 0 || (entry & kMapEntryFree) != 0) return false;
    const std::uint16_t records = map_->EntryOf(static_cast<TUdbAddr>(ofPage));
    return entry == records || (entry & 15) != (records & 15);
  } catch (const EUdbDatabaseError&) {
    return false;
  }
}

void TDiskMgr::UnlockRecord(int recordId) {
  if (InTransaction() || !locks_) return;
  locks_->UnlockRecord(recordId);
}

void TDiskMgr::ReleaseAllLocks() {
  ForgetKeptMapPages();
  if (locks_) locks_->ReleaseAll();
  headerReadLocked_ = headerWriteLocked_ = headerOnlyRead_ = false;
}

// --- space ---------------------------------------------------------------------------

TUdbAddr TDiskMgr::AllocatePages(std::uint16_t tableId, std::uint8_t mode, const void* data, int count,
                                 int usage) {
  if (tableId >= 2048 || usage < 0 || usage > 15 || (tableId == 0 && usage == 0) || count <= 0)
    UdbDatabaseErrorFmt(udberr::kInternal, "TDiskMgr.AllocatePages", "Invalid page request: table %d, usage %d, count %d",
                        nullptr, {int(tableId), usage, count});
  THeaderWriteScope scope(*this);
  std::vector<std::uint8_t> zeros;
  if (!data) {
    zeros.assign(static_cast<size_t>(count) * pageSize_, 0);
    data = zeros.data();
  }
  TUdbAddr address = map_->FindEmptyPages(count);
  if (address != 0)
    WritePages(address, count, data, mode, tableId);
  else
    address = AppendPages(data, count, mode, tableId);
  map_->SetEntries(static_cast<std::uint16_t>(tableId * 16 + usage), address, count);
  scope.Finish();
  return address;
}

TUdbAddr TDiskMgr::AppendPages(const void* data, int count, std::uint8_t mode, std::uint16_t tableId) {
  if (count <= 0) UdbDatabaseError(udberr::kInternal, "TDiskMgr.AppendPages", "Invalid page count");
  THeaderWriteScope scope(*this);
  std::vector<std::uint8_t> zeros;
  if (!data) {
    zeros.assign(static_cast<size_t>(count) * pageSize_, 0);
    data = zeros.data();
  }
  TUdbAddr address = file_.SeekAndAppendUdbFile(data, count * pageSize_, mode, tableId);
  scope.Finish();
  return address;
}

void TDiskMgr::FreePages(TUdbAddr address, int count) {
  if (count <= 0 || address % pageSize_ != 0 ||
      std::int64_t(address) + std::int64_t(count) * pageSize_ > file_.FileSize())
    UdbDatabaseError(udberr::kInternal, "TDiskMgr.FreePages", "Invalid page range");
  THeaderWriteScope scope(*this);
  map_->SetEntries(kMapEntryFree, address, count);
  for (int i = 0; i < count; ++i) file_.WriteZeroPage(address + static_cast<TUdbAddr>(i) * pageSize_);
  scope.Finish();
}

void TDiskMgr::FreeTablePages(std::uint16_t tableId, int usage, bool byUsage) {
  THeaderWriteScope scope(*this);
  file_.InvalidateTable(tableId);
  std::vector<TUdbAddr> freed;
  map_->FreeEntries(tableId, usage, freed, byUsage);
  if (header_->Dirty()) WriteHeader();
  for (TUdbAddr address : freed) file_.WriteZeroPage(address);
  scope.Finish();
}

void TDiskMgr::ListAllocatedFixedBlocks(int blockSize, std::uint16_t tableId, std::vector<TUdbAddr>& list,
                                        int usage) {
  if (blockSize <= 0)
    UdbDatabaseError(udberr::kInternal, "TDiskMgr.ListAllocatedFixedBlocks", "Invalid block size of 0 in ListAllocatedFixedBlocks");
  THeaderReadScope scope(*this);
  std::vector<TUdbAddr> pages;
  map_->ListEntries(tableId, usage, pages, true);
  const int request = GetBestPageRequestSize(blockSize, pageSize_);
  const size_t pagesPerRequest = static_cast<size_t>(request / pageSize_);
  const int blocksPerRequest = request / blockSize;
  // Each request is pagesPerRequest consecutive pages; its blocks run
  // across the page boundaries inside it and its unusable tail is skipped.
  // Room for every request's blocks at once, written in place.
  const size_t requests = (pages.size() + pagesPerRequest - 1) / pagesPerRequest;
  const size_t start = list.size();
  list.resize(start + requests * static_cast<size_t>(std::max(blocksPerRequest, 0)));
  TUdbAddr* to = list.data() + start;
  for (size_t i = 0; i < pages.size(); i += pagesPerRequest) {
    for (size_t k = 1; k < pagesPerRequest; ++k) {
      if (i + k >= pages.size() || pages[i + k] != pages[i] + k * pageSize_) {
        list.resize(static_cast<size_t>(to - list.data()));  // the requests listed before it
        UdbDatabaseError(udberr::kCorrupt, "TDiskMgr.ListAllocatedFixedBlocks", "Invalid requestpage/pagelist sequence");
      }
    }
    for (int b = 0; b < blocksPerRequest; ++b) *to++ = pages[i] + static_cast<TUdbAddr>(b) * blockSize;
  }
  scope.Finish();
}

// --- I/O -------------------------------------------------------------------------------

void TDiskMgr::ReadPages(TUdbAddr address, int count, void* buffer, std::uint8_t mode, std::uint16_t tableId) {
  file_.ReadPageIO(buffer, address, mode, tableId, count * pageSize_);
}

void TDiskMgr::WritePages(TUdbAddr address, int count, const void* buffer, std::uint8_t mode,
                          std::uint16_t tableId) {
  IntendToWrite();
  file_.WritePageIO(buffer, address, mode, tableId, count * pageSize_);
}

void TDiskMgr::ReadData(TUdbAddr address, int length, void* buffer, std::uint8_t mode, std::uint16_t tableId) {
  file_.ReadPageIO(buffer, address, mode, tableId, length);
}

void TDiskMgr::ReadDataMany(const TUdbAddr* addresses, int count, int length, std::uint8_t* const* buffers,
                            std::uint8_t mode, std::uint16_t tableId) {
  file_.ReadPageIOMany(addresses, count, length, buffers, mode, tableId);
}

void TDiskMgr::WriteData(TUdbAddr address, int length, const void* buffer, std::uint8_t mode,
                         std::uint16_t tableId) {
  IntendToWrite();
  file_.WritePageIO(buffer, address, mode, tableId, length);
}

// --- transactions ------------------------------------------------------------------------

void TDiskMgr::StartTransaction() { file_.StartTransaction(); }

// The commit has done its work, holds the intent (no other writer) and,
// with the pending lock, the gate: no connection that holds no lock starts
// reading, so the readers it waits for can only leave.  It waits for them
// kCommitPatience times as long as for an ordinary lock before it gives up
// with 10249; the transaction then stays open (commit again or roll back).
void TDiskMgr::RaiseLocksForCommit() {
  const auto until = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(std::int64_t(kCommitPatience) * retryMaximum_ * retryInterval_);
  for (;;) {
    try {
      locks_->LockPending();  // new readers wait until the commit is done
      locks_->UpgradeTableLocks();
      return;
    } catch (const EUdbDatabaseError& e) {
      if (e.ErrorCode() != udberr::kLockTimeout || std::chrono::steady_clock::now() >= until) throw;
    }
  }
}

void TDiskMgr::Commit() {
  if (!InTransaction()) UdbDatabaseError(udberr::kNoTransaction, "TDiskMgr.Commit");
  // The commit ends the header lock with every other lock: a global header
  // changed under it (free-run heads, map hints) goes into this commit, or
  // the next lock would read the old one back and hand out blocks that
  // are in use.
  if (header_ && header_->Loaded() && header_->Dirty() && (headerReadLocked_ || headerWriteLocked_)) {
    const bool wasWrite = headerWriteLocked_;
    headerWriteLocked_ = true;
    WriteHeader();
    headerWriteLocked_ = wasWrite;
  }
  // A transaction that wrote nothing only lets its locks go: raising them
  // would hold off others for nothing.
  if (locks_ && file_.HasPendingPages()) {
    TakeWriteIntent();
    CheckLockFile();  // the transaction stays open: the caller rolls back
    RaiseLocksForCommit();
  }
  file_.Commit();
  ReleaseAllLocks();
}

// A rollback cannot fail for want of a lock: the pages are dropped first,
// the transaction's locks go whatever happens, and a header that cannot be
// re-read now (another connection holds the header lock) is re-read under
// the next lock taken, which always reads it afresh.
void TDiskMgr::Rollback() {
  TScopeExit release([this] {
    try {
      ReleaseAllLocks();
    } catch (const std::exception& e) {
      UdbLogger().Log("DiskMgr", AnsiString("Locks not released at rollback: ") + e.what());
    }
  });
  ForgetKeptMapPages();  // they may hold the transaction's own changes
  file_.Rollback();
  const bool took = !headerReadLocked_ && !headerWriteLocked_;
  try {
    if (took) {
      LockHeaderRead();  // re-reads the header as committed
      UnlockHeader();
    } else {
      ReadHeader();
    }
  } catch (const EUdbDatabaseError& e) {
    UdbLogger().Log("DiskMgr", AnsiString("Header not re-read at rollback: ") + e.what());
  }
}

void TDiskMgr::BeginSavepoint() {
  file_.BeginSavepoint();
  savedHeader_.clear();
  savedHeaderDirty_ = false;
  if (header_ && header_->Loaded()) {
    savedHeader_.assign(header_->Buffer(), header_->Buffer() + header_->Size());
    savedHeaderDirty_ = header_->Dirty();
  }
}

void TDiskMgr::RollbackToSavepoint() {
  ForgetKeptMapPages();
  file_.RollbackToSavepoint();
  if (!header_) return;
  if (!savedHeader_.empty()) {
    std::memcpy(header_->Buffer(), savedHeader_.data(), savedHeader_.size());
    header_->SetDirty(savedHeaderDirty_);
  } else if (headerReadLocked_ || headerWriteLocked_) {
    ReadHeader();
  }
}

void TDiskMgr::CopyDatabaseFile(const AnsiString& fileName) { file_.CopyUdbFile(fileName); }
