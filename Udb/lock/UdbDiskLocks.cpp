// TUdbDiskLocks: see UdbDiskLocks.h.
//
// Locks between running copies: table locks are regions of 8192 bytes at
// 0x800000 + id × 8192 of the lock file (a reader takes one random byte, a
// writer the whole region); record locks one byte at 0x2000000 + id; the lock
// file's slot table is guarded by byte 0; the database file carries the
// parent lock (byte 8192) and one byte per connection of the open range at
// 0x0FF10000.  Two more objects of the table lock manager order writers: the
// intent to write (object 2047, first byte; a reserved lock) is held by one
// connection from a transaction's first write, record lock or commit to its
// end - a transaction that already reads is refused at once (10249, roll back
// and retry) instead of waiting for a writer that waits for its reads; the
// pending lock (object 2046) is held whole by a committing writer and by a
// writer waiting for a table's readers, and shared for a moment by every
// connection taking its first lock, so waiting writers are not starved.  A
// commit that has done its work waits for the readers it must outlast
// `kCommitPatience` (30) times the usual budget: holding the gate, it only
// sees readers leave.  Writers get the intent in turn (UdbDiskLocks.h): a
// connection refused it keeps a wait mark in the lock file (0x1800000 + its
// presence offset) across its rollback, the holder names the next marked
// connection in slot 0 of the lock file when it lets go, and a marked
// connection's next transaction waits for its turn at its first lock, before
// it reads anything a commit could wait for.  Connecting never waits for the
// intent: a journal while a live writer holds it is that writer's.  A
// transaction that wrote nothing raises no lock at its end.  Lock waits poll
// every 2 ms between their tries (RetryMaximum tries RetryInterval apart
// stays the time-out).  An edit locks its record first and then reads it
// again (a save another copy made while the edit waited for the lock is what
// the edit shows), and keeps the lock until it is posted or cancelled; a
// delete asks the same lock before its table lock (a record another
// connection holds in edit is not deleted under it: 10249).  Record locks
// inside a transaction are kept to its end; so that their number does not
// make each new one dearer (the system walks a file's whole lock list per
// request), the second record a transaction locks in one page of the database
// file makes it lock the page's 4096 record bytes at once (0x2000000 + page
// address, taken only when no other connection holds a record of that page; a
// page holds one table's records, whose changes by others wait for the
// transaction's table lock anyway); locked pages up to 16 pages apart are
// joined into one range when the allocation map shows that the pages between
// hold no record of another table (`TDiskMgr::HoldsNoOtherRecords`, read
// under the intent to write, so stable).  Once a transaction holds 64 records
// locked one by one (`kRecordCrowdLimit`: scattered changes, as a walk in key
// order over rows stored in another order makes them), a record of a page not
// held yet locks its page at once, so the list stays short however many
// records are changed; a small transaction keeps its records to themselves.
// A page is tried before the record's own byte, so a taken page costs one
// call.  The lock managers index their locks by object, `TFileHandle` keeps
// its ranges ordered, and a transaction's locks are released in runs, one
// system call per run (`TryLockOver`, `UnlockRanges`).
#include "Udb/lock/UdbDiskLocks.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "Udb/base/DatabaseFileFormat.h"
#include "Udb/page/UdbFileIO.h"
#include "Udb/UdbErrors.h"
#include "platform/core/Files.h"
#include "platform/core/ScopeGuards.h"
#include "platform/core/SysInfo.h"

namespace {
const char* const kTableReadFailure = "A read lock could not be obtained on the table";    // 65138
const char* const kTableWriteFailure = "A write lock could not be obtained on the table";  // 65139
const char* const kRecordFailure = "A lock could not be obtained on the record";           // 65140
}  // namespace

namespace {

// A descriptor of our own on the database file, for the open mark and the
// parent lock: its locks conflict with every other connection's, and the
// page file's share-mode claims do not apply to it.  A read-only
// connection to a file it may not write holds them as shared locks, which
// still keep out every writer.
TFileHandle OpenDatabaseForLocks(const TDiskLocksParams& params) {
  const std::string path = MapPath(params.databaseFileName);
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd >= 0) return TFileHandle(fd);
  int error = errno;
  if (params.readOnly && (error == EACCES || error == EROFS || error == EPERM)) {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) return TFileHandle(fd, false);
    error = errno;
  }
  UdbDatabaseError(udberr::kCannotOpen, "TDiskMgr.Open",
                   "Error type of: " + SysErrorMessage(error) + " (" + params.databaseFileName + ")");
}

// Takes the first free byte of the open range; -1 when all are held.
std::int64_t TakeOpenMark(TFileHandle& database) {
  for (std::int64_t i = 0; i < kOpenLockRange; ++i)
    if (database.TryLock(udbfmt::kOpenLockOffset + i, 1)) return udbfmt::kOpenLockOffset + i;
  return -1;
}

// A read-only connection with no lock file to work in (see
// TDiskLocks::TakesLocks): its open mark alone.  A writer able to make the
// lock file later finds the database in use and is refused until this
// connection closes; on read-only media none can come at all.
class TOpenMarkOnly final : public TDiskLocks {
 public:
  TOpenMarkOnly(TFileHandle database, std::int64_t mark) : database_(std::move(database)), mark_(mark) {}
  ~TOpenMarkOnly() override {
    if (mark_ >= 0) database_.Unlock(mark_, 1);
  }
  bool TakesLocks() const override { return false; }
  int LockTable(int, int lockType) override { return lockType; }
  void UnlockTable(int) override {}
  int LockRecord(int, bool) override { return 0; }
  void UnlockRecord(int) override {}
  void UpgradeTableLocks() override {}
  void LockWriteIntent(bool) override {}
  bool TryWriteIntentToRestore() override { return false; }
  void LockPending() override {}
  void UnlockWriteIntent() override {}
  bool HoldsWriteIntent() const override { return false; }
  bool HoldsTableReadLocks() const override { return false; }
  void ReleaseAll() override {}
  void SetRetry(int, int) override {}

 private:
  TFileHandle database_;
  std::int64_t mark_;
};

// The folder refuses a new file to this process (read-only media, no write
// permission); errno tells why.
bool FolderRefusesNewFiles(const AnsiString& fileName) {
  std::string dir = MapPath(fileName);
  const std::size_t slash = dir.rfind('/');
  dir = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : dir.substr(0, slash);
  if (::access(dir.c_str(), W_OK) == 0) return false;
  return errno == EACCES || errno == EROFS || errno == EPERM;
}

}  // namespace

TUdbDiskLocks::TUdbDiskLocks(const TDiskLocksParams& params) {
  database_ = OpenDatabaseForLocks(params);
  monitor_ = std::make_unique<TDBUserMonitor>(&database_, params.lockFileName, params.readOnly);
  // Every open connection holds a byte of the open range (our own is not
  // taken yet): one held means its copy works under a lock file that has
  // been removed, and a new lock file must not start a second set of locks.
  monitor_->DatabaseInUse = [this] { return database_.IsLockedByOther(udbfmt::kOpenLockOffset, kOpenLockRange); };
  monitor_->Open(GetUserName(), GetComputerName());

  tables_ = std::make_unique<TWinLockMgr>(monitor_->LockFileHandle(), kTableLockBase,
                                          kTableLockRegion);
  tables_->SetReadLockFailureText(kTableReadFailure);
  tables_->SetWriteLockFailureText(kTableWriteFailure);
  records_ = std::make_unique<TWinLockMgr>(monitor_->LockFileHandle(), kRecordLockBase,
                                           kRecordLockRegion);
  records_->SetReadLockFailureText(kRecordFailure);
  records_->SetWriteLockFailureText(kRecordFailure);
  // Record lock ids are file addresses: a block of pageSize ids is a page.
  pageSize_ = params.pageSize;
  if (pageSize_ > 0) records_->SetEscalation(pageSize_, kRecordPageLockThreshold, kRecordCrowdLimit);
  SetRetry(params.retryMaximum, params.retryInterval);

  openMark_ = TakeOpenMark(database_);
}

TUdbDiskLocks::~TUdbDiskLocks() {
  records_.reset();  // managers release their locks first
  tables_.reset();
  if (openMark_ >= 0) database_.Unlock(openMark_, 1);
  monitor_.reset();  // may delete the lock file
  database_.Close();
}

void TUdbDiskLocks::RefuseWriteLocks() const {
  if (monitor_->ReadsOnly())
    UdbDatabaseError(udberr::kSystemFileIO, "TUdbDiskLocks.SetWriteLock",
                     "The lock file " + monitor_->LockFileName() +
                         " is open for reading only: this connection cannot take a write lock");
}

int TUdbDiskLocks::LockTable(int tableId, int lockType) {
  const int held = tables_->LockTypeOf(tableId);
  if (held == kLockWrite || (held == kLockRead && lockType != kLockWrite)) return held;
  if (lockType == kLockWrite) RefuseWriteLocks();
  // The gate: a connection that holds no table lock passes the pending lock
  // first - sharing one byte to read, holding the whole region while it
  // waits to write - so a waiting writer is not starved by readers that
  // keep coming.  One that holds locks never waits at the gate: a writer
  // may be waiting for exactly those.
  bool holdsTables = false;
  for (const TLockItem& item : tables_->Items())
    if (item.ObjectId != kWriteIntentLockId && item.ObjectId != kPendingLockId) holdsTables = true;
  bool gate = !holdsTables && tables_->LockTypeOf(kPendingLockId) == 0;
  if (gate) {
    if (lockType == kLockWrite) {
      tables_->SetWriteLock(kPendingLockId, 0);
    } else if (monitor_->LockFileHandle()->IsLockedByOther(kTableLockBase + kPendingLockId * kTableLockRegion,
                                                           kTableLockRegion)) {
      tables_->SetReadLock(kPendingLockId, 1);
    } else {
      // Nobody holds the gate: no writer waits or commits, so a reader goes
      // straight to its table (one call instead of taking and giving back a
      // byte of the gate).  A writer that takes the gate a moment later
      // waits for this reader at the table, as for one that had passed.
      gate = false;
    }
  }
  TScopeExit gateRelease([this, gate] {
    if (gate) tables_->Unlock(kPendingLockId);
  });
  if (lockType == kLockWrite) {
    tables_->SetWriteLock(tableId, 0);
  } else {
    tables_->SetReadLock(tableId, 1);
  }
  return tables_->LockTypeOf(tableId);
}

void TUdbDiskLocks::LockPending() {
  RefuseWriteLocks();
  if (tables_->LockTypeOf(kPendingLockId) == kLockRead) tables_->Unlock(kPendingLockId);
  tables_->SetWriteLock(kPendingLockId, 0);
  SetWriterMark(true);
}

// Only the holder of the intent takes the mark, so the try never meets
// another connection's.
void TUdbDiskLocks::SetWriterMark(bool on) noexcept {
  if (on == writerMarked_) return;
  TFileHandle& file = *monitor_->LockFileHandle();
  if (on)
    writerMarked_ = file.TryLock(kWriterMarkOffset, 1);
  else if (file.Unlock(kWriterMarkOffset, 1))
    writerMarked_ = false;
}

bool TUdbDiskLocks::WriterAtWork() const {
  return monitor_->LockFileHandle()->IsLockedByOther(kWriterMarkOffset, 1);
}

namespace {
// Every table's region (ids below the pending lock's).
constexpr std::int64_t kAllTablesSpan = kPendingLockId * kTableLockRegion;
}  // namespace

// The pending lock keeps connections without table locks out; those that
// hold one let it go when they find the journal (or time out), so the
// others' locks drain.  No writer's mark: the file holds half a commit
// until the restore is done, and nobody may read it.
void TUdbDiskLocks::BeginRestore() {
  if (restoring_) return;
  RefuseWriteLocks();
  pendingForRestore_ = tables_->LockTypeOf(kPendingLockId) != kLockWrite;
  if (pendingForRestore_) {
    if (tables_->LockTypeOf(kPendingLockId) == kLockRead) tables_->Unlock(kPendingLockId);
    try {
      tables_->SetWriteLock(kPendingLockId, 0);
    } catch (...) {
      pendingForRestore_ = false;
      throw;
    }
  }
  TFileHandle& file = *monitor_->LockFileHandle();
  constexpr unsigned kPollMs = 2;
  const auto until = tables_->Now() +
                     std::chrono::milliseconds(std::int64_t(tables_->RetryMaximum()) * tables_->RetryInterval());
  // Own table locks lie wholly inside and are taken in.
  while (!file.TryLockOver(kTableLockBase, kAllTablesSpan)) {
    if (tables_->Now() >= until) {
      if (pendingForRestore_) tables_->Unlock(kPendingLockId);
      pendingForRestore_ = false;
      UdbDatabaseError(udberr::kLockTimeout, "TBaseLockMgr.SetWriteLock", kTableWriteFailure);
    }
    tables_->Pause(kPollMs);
  }
  restoring_ = true;
}

void TUdbDiskLocks::EndRestore() noexcept {
  if (!restoring_) return;
  restoring_ = false;
  std::vector<std::pair<std::int64_t, std::int64_t>> own;
  for (const TLockItem& item : tables_->Items())
    if (item.Size > 0 && item.Address >= kTableLockBase && item.Address < kTableLockBase + kAllTablesSpan)
      own.emplace_back(item.Address, item.Size);
  monitor_->LockFileHandle()->UnlockKeeping(kTableLockBase, kAllTablesSpan, std::move(own));
  if (pendingForRestore_) {
    try {
      tables_->Unlock(kPendingLockId);
    } catch (...) {
    }
    pendingForRestore_ = false;
  }
}

void TUdbDiskLocks::UnlockTable(int tableId) { tables_->Unlock(tableId); }

int TUdbDiskLocks::LockRecord(int recordId, bool inTransaction) {
  RefuseWriteLocks();
  return records_->SetWriteLock(recordId, 0, inTransaction);  // the type held: 4
}

void TUdbDiskLocks::SetRecordPageTest(TRecordPageTest test) {
  if (pageSize_ <= 0 || !test) {
    records_->SetBlockBridging(0, nullptr);
    return;
  }
  const std::int64_t pageSize = pageSize_;
  records_->SetBlockBridging(kRecordPageBridge,
                             [pageSize, test = std::move(test)](std::int64_t block, std::int64_t ofBlock) {
                               return test(block * pageSize, ofBlock * pageSize);
                             });
}

void TUdbDiskLocks::UnlockRecord(int recordId) { records_->Unlock(recordId); }

void TUdbDiskLocks::UpgradeTableLocks() {
  RefuseWriteLocks();
  tables_->UpgradeAll();
}

std::int64_t TUdbDiskLocks::TurnNumber() const { return monitor_->PresenceAddress() - kPresenceBase; }

bool TUdbDiskLocks::TurnAllowsIntent() {
  TFileHandle& file = *monitor_->LockFileHandle();
  std::uint8_t bytes[8] = {};
  if (file.ReadAt(bytes, 8, kIntentTurnOffset) != 8) return true;  // a new lock file: nobody's turn
  const std::int64_t turn = udbfmt::GetU32(bytes);
  const std::uint32_t serial = udbfmt::GetU32(bytes + 4);
  if (turn == 0 || turn == TurnNumber() || !file.IsLockedByOther(kIntentWaitBase + turn, 1)) return true;
  // A turn not taken within its time is passed over: its connection may
  // have stopped wanting to write.
  const auto now = tables_->Now();
  if (serial != turnSerial_ || turn != turnSeen_) {
    turnSerial_ = serial;
    turnSeen_ = turn;
    turnSince_ = now;
    return false;
  }
  const auto patience = std::chrono::milliseconds(std::max(kTurnPatienceMs, tables_->RetryInterval()));
  return now - turnSince_ > patience;
}

bool TUdbDiskLocks::TryIntent(bool inTurn) {
  if (inTurn && !TurnAllowsIntent()) return false;
  if (!tables_->TryWriteLock(kWriteIntentLockId, 1)) return false;
  intentHeld_ = true;
  intentInTurn_ = inTurn;
  SetWaitMark(false);
  return true;
}

void TUdbDiskLocks::SetWaitMark(bool on) {
  if (on == waitMarked_) return;
  TFileHandle& file = *monitor_->LockFileHandle();
  const std::int64_t mark = kIntentWaitBase + TurnNumber();
  waitMarked_ = on ? file.TryLock(mark, 1) : !file.Unlock(mark, 1);
}

void TUdbDiskLocks::LockWriteIntent(bool mayWait) {
  if (HoldsWriteIntent()) return;
  RefuseWriteLocks();
  // Free and nobody else's turn, the intent is simply taken.  Refused, the
  // connection marks itself as waiting and tries again at once: a holder
  // letting go meanwhile hands the intent on to it in its turn.  A
  // transaction that holds read locks goes no further (the holder's commit
  // may wait for exactly those locks) and keeps its mark: rolled back and
  // started again, it finds its turn.
  if (TryIntent(true)) return;
  SetWaitMark(true);
  if (TryIntent(true)) return;
  if (mayWait) {
    // The usual budget, polled often: the intent changes hands between two
    // commits of others for a moment only.
    constexpr unsigned kPollMs = 2;
    const auto until = tables_->Now() +
                       std::chrono::milliseconds(std::int64_t(tables_->RetryMaximum()) * tables_->RetryInterval());
    while (tables_->Now() < until) {
      tables_->Pause(kPollMs);
      if (TryIntent(true)) return;
    }
  }
  UdbDatabaseError(udberr::kLockTimeout, "TBaseLockMgr.SetWriteLock", kTableWriteFailure);
}

bool TUdbDiskLocks::TryWriteIntentToRestore() {
  if (!monitor_->ReadsOnly()) return HoldsWriteIntent() || TryIntent(false);
  // Shared, the intent's byte keeps any writer from taking the intent
  // meanwhile: a journal found while it is held has no live writer behind
  // it.  The byte alone: the writer's mark beside it must not seem held.
  if (!sharedIntent_)
    sharedIntent_ = monitor_->LockFileHandle()->TryLock(kTableLockBase + kWriteIntentLockId * kTableLockRegion, 1);
  return sharedIntent_;
}

void TUdbDiskLocks::PassTurn() noexcept {
  // Taken out of turn (to restore a journal): the turn stays as it was.
  if (!intentInTurn_) return;
  TFileHandle& file = *monitor_->LockFileHandle();
  const std::int64_t self = TurnNumber();
  // Every mark lies below kIntentWaitBase + kPresenceBase (the lock file
  // never grows to kPresenceBase), and nothing else is locked there.
  const std::int64_t end = std::max<std::int64_t>(kPresenceBase, self + 1);
  // The next waiter after this connection, else the first from the start.
  std::int64_t next = file.FirstLockedByOther(kIntentWaitBase + self + 1, end - self - 1);
  if (next < 0) next = file.FirstLockedByOther(kIntentWaitBase + kLockFileSlotSize, self - kLockFileSlotSize);
  std::uint8_t bytes[8] = {};
  if (file.ReadAt(bytes, 8, kIntentTurnOffset) != 8) std::memset(bytes, 0, sizeof bytes);
  // Nobody's turn, and nobody waits: nothing to hand on (the serial only
  // times a turn somebody holds).
  if (next < 0 && udbfmt::GetU32(bytes) == 0) return;
  udbfmt::PutU32(bytes, next < 0 ? 0u : static_cast<std::uint32_t>(next - kIntentWaitBase));
  udbfmt::PutU32(bytes + 4, udbfmt::GetU32(bytes + 4) + 1);
  file.WriteAt(bytes, 8, kIntentTurnOffset);
}

void TUdbDiskLocks::UnlockWriteIntent() {
  if (sharedIntent_) {
    monitor_->LockFileHandle()->Unlock(kTableLockBase + kWriteIntentLockId * kTableLockRegion, 1);
    sharedIntent_ = false;
    return;
  }
  if (HoldsWriteIntent()) PassTurn();
  tables_->Unlock(kWriteIntentLockId);
  intentHeld_ = false;
}

bool TUdbDiskLocks::HoldsTableReadLocks() const {
  // An upgraded lock keeps its read item beside the write parts.
  for (const TLockItem& item : tables_->Items())
    if (item.LockType == kLockRead && item.ObjectId != kPendingLockId &&
        tables_->LockTypeOf(item.ObjectId) != kLockWrite)
      return true;
  return false;
}

void TUdbDiskLocks::ReleaseAll() {
  EndRestore();
  if (sharedIntent_) UnlockWriteIntent();
  if (HoldsWriteIntent()) PassTurn();
  // The writer's mark borders the intent's byte: both go in one call.
  if (writerMarked_) {
    tables_->ReleaseAllWith({{kWriterMarkOffset, 1}});
    writerMarked_ = false;
  } else {
    tables_->ReleaseAll();
  }
  intentHeld_ = false;
  records_->ReleaseAll();
}

void TUdbDiskLocks::SetRetry(int maximum, int intervalMs) {
  tables_->SetRetryMaximum(maximum);
  tables_->SetRetryInterval(intervalMs);
  records_->SetRetryMaximum(maximum);
  records_->SetRetryInterval(intervalMs);
}

TDiskLocksFactory DefaultDiskLocksFactory() {
  return [](const TDiskLocksParams& p) -> std::unique_ptr<TDiskLocks> {
    // Operating-system locks need a real file; an in-memory one runs unlocked.
    if (p.databaseFile == nullptr || p.databaseFile->Handle() < 0) return nullptr;
    if (p.readOnly) {
      // The mark comes first, the look for the lock file after: a writer
      // that makes the lock file in between finds the mark and stays out,
      // and one that made it before is seen here.
      TFileHandle database = OpenDatabaseForLocks(p);
      const std::int64_t mark = TakeOpenMark(database);
      if (::access(MapPath(p.lockFileName).c_str(), F_OK) != 0 && errno == ENOENT &&
          FolderRefusesNewFiles(p.lockFileName))
        return std::make_unique<TOpenMarkOnly>(std::move(database), mark);
      database.Close();  // its mark would count as another connection's
    }
    return std::make_unique<TUdbDiskLocks>(p);
  };
}

