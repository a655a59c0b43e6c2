// Locks between connections of the disk manager on real files: the lock
// file beside the database, table locks through transactions, several
// running copies and exclusive opens.
#include "Udb/lock/UdbDiskLocks.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Udb/catalog/TableDef.h"
#include "Udb/disk/DiskMgr.h"
#include "Udb/page/UdbFileIO.h"
#include "Udb/record/TableHeader.h"
#include "Udb/UdbDataBase.h"
#include "Udb/UdbTable.h"
#include "CatalogueCheck.h"
#include "ForwardingFileSystem.h"
#include "UdbTestSupport.h"
#include "platform/data/Fields.h"
#include "platform/core/SysInfo.h"
#include "tests/core/ScratchDir.h"

namespace {

class DiskLocksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = dir_.Native() + "/GZ.udb";
    TDiskMgr creator;
    creator.SetFileName(db_.c_str());
    creator.CreateNewFile(false);
  }
  std::unique_ptr<TDiskMgr> Connect(bool exclusive = false) {
    auto d = std::make_unique<TDiskMgr>();
    d->SetFileName(db_.c_str());
    d->SetMode(2 + (exclusive ? 16 : 64));
    d->SetLockRetryMaximum(3);
    d->SetLockRetryInterval(5);
    d->Open();
    return d;
  }
  bool LockFileExists() const { return ::access((dir_.Native() + "/GZ.lck").c_str(), F_OK) == 0; }
  // a's commit of page (0x11 before, 0x22 after) and of a new page stops
  // at its dieAt-th page write, as if the program died there: its journal
  // stays beside the file.  Returns the page.
  TUdbAddr CommitHalfWay(TDiskMgr& a, int dieAt) {
    const TUdbAddr page = a.AllocatePages(7, 1, Pages(1, 0x11).data(), 1, 1);
    a.StartTransaction();
    a.LockTable(7, kUdbWriteLock);
    a.WritePages(page, 1, Pages(1, 0x22).data(), 1, 7);
    a.AllocatePages(7, 1, Pages(1, 0x33).data(), 1, 1);
    a.File().AfterCommitWrite = [dieAt](int n) {
      if (n == dieAt) throw std::runtime_error("the program dies here");
    };
    EXPECT_THROW(a.Commit(), std::runtime_error);
    return page;
  }
  ScratchDir dir_;
  std::string db_;
};

// A second process that runs steps one at a time: after each step it tells
// the parent and waits for the parent's go before the next one.  A step
// that throws ends it with status 1.  A child not finished when this goes
// is killed.
class TStepChild {
 public:
  explicit TStepChild(std::vector<std::function<void()>> steps) {
    if (pipe(toParent_) != 0 || pipe(toChild_) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ > 0) {
      // Only the child writes to the parent: a child that ended (a step
      // threw) ends the parent's wait for its next step.  The parent keeps
      // the child's read end, so a go to an ended child raises no SIGPIPE.
      close(toParent_[1]);
      return;
    }
    close(toParent_[0]);
    close(toChild_[1]);
    int rc = 0;
    try {
      for (auto& step : steps) {
        step();
        (void)!write(toParent_[1], "s", 1);
        char ch;
        (void)!read(toChild_[0], &ch, 1);
      }
    } catch (...) {
      rc = 1;
    }
    _exit(rc);
  }
  ~TStepChild() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  // Waits until the child has done its next step.
  bool StepDone() {
    char ch = 0;
    return read(toParent_[0], &ch, 1) == 1;
  }
  void Go() { (void)!write(toChild_[1], "g", 1); }
  // Lets the child go on to its end; true when it ended cleanly.
  bool Finish() {
    Go();
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  int toParent_[2], toChild_[2];
  pid_t pid_ = 0;
};

}  // namespace

TEST_F(DiskLocksTest, TwoConnectionsOpenAndTheLastRemovesTheLockFile) {
  auto a = Connect();
  EXPECT_TRUE(a->LockingActive());
  EXPECT_TRUE(LockFileExists());
  auto b = Connect();  // the open range does not keep a second copy out
  a.reset();
  EXPECT_TRUE(LockFileExists());
  b.reset();
  EXPECT_FALSE(LockFileExists());
}

TEST_F(DiskLocksTest, AWriterIsRefusedWhileAnotherConnectionReads) {
  auto a = Connect();
  auto b = Connect();
  EXPECT_EQ(a->LockTable(5, kUdbReadLock), kUdbReadLock);
  EXPECT_EQ(b->LockTable(5, kUdbReadLock), kUdbReadLock);
  EXPECT_UDB_ERROR(b->LockTable(5, kUdbWriteLock), 10249);
  a->UnlockTable(5);
  EXPECT_EQ(b->LockTable(5, kUdbWriteLock), kUdbWriteLock);
  EXPECT_UDB_ERROR(a->LockTable(5, kUdbReadLock), 10249);
}

TEST_F(DiskLocksTest, InsideATransactionAWriteLockIsHeldAsReadUntilCommit) {
  auto a = Connect();
  auto b = Connect();
  a->StartTransaction();
  EXPECT_EQ(a->LockTable(7, kUdbWriteLock), kUdbReadLock);
  EXPECT_EQ(b->LockTable(7, kUdbReadLock), kUdbReadLock);  // readers still share
  b->UnlockTable(7);
  a->Commit();  // raises to a write lock, writes, releases everything
  EXPECT_EQ(b->LockTable(7, kUdbWriteLock), kUdbWriteLock);
}

TEST_F(DiskLocksTest, CommitFailsWhileAnotherConnectionStillReads) {
  auto a = Connect();
  auto b = Connect();
  a->StartTransaction();
  a->LockTable(7, kUdbWriteLock);
  b->LockTable(7, kUdbReadLock);
  a->WritePages(a->AllocatePages(7, 1, nullptr, 1, 1), 1, Pages(1, 0x5C).data(), 1, 7);
  EXPECT_UDB_ERROR(a->Commit(), 10249);
  b->UnlockTable(7);
  EXPECT_NO_THROW(a->Commit());
}

// A transaction that wrote nothing raises no lock at its end: it commits
// beside a reader.
TEST_F(DiskLocksTest, AReadingTransactionCommitsBesideAnotherReader) {
  auto a = Connect();
  auto b = Connect();
  a->StartTransaction();
  a->LockTable(7, kUdbReadLock);
  b->LockTable(7, kUdbReadLock);
  EXPECT_NO_THROW(a->Commit());
  b->UnlockTable(7);
}

TEST_F(DiskLocksTest, RollbackReleasesItsLocksEvenWhenTheHeaderIsLocked) {
  auto a = Connect();
  auto b = Connect();
  a->StartTransaction();
  a->LockTable(7, kUdbWriteLock);
  b->LockHeaderWrite();  // a's re-read of the header cannot get its lock
  EXPECT_NO_THROW(a->Rollback());
  EXPECT_FALSE(a->InTransaction());
  b->UnlockHeader();
  // a holds nothing any more: b can write the table, and a can start again.
  EXPECT_EQ(b->LockTable(7, kUdbWriteLock), kUdbWriteLock);
  b->UnlockTable(7);
  a->StartTransaction();
  EXPECT_EQ(a->LockTable(7, kUdbWriteLock), kUdbReadLock);
  a->Commit();
}

// Two transactions that both read a table and then write it: the first to
// write holds the intent to write, the second is refused at once (it rolls
// back and retries) and the first commits - nobody waits for the other
// until both time out.
TEST_F(DiskLocksTest, OfTwoWritersThatBothReadTheFirstToWriteWins) {
  auto a = Connect();
  auto b = Connect();
  a->StartTransaction();
  b->StartTransaction();
  a->LockTable(7, kUdbReadLock);
  b->LockTable(7, kUdbReadLock);
  a->LockTable(7, kUdbWriteLock);
  EXPECT_UDB_ERROR(b->LockTable(7, kUdbWriteLock), 10249);
  b->Rollback();
  a->WritePages(a->AllocatePages(7, 1, nullptr, 1, 1), 1, Pages(1, 0x5A).data(), 1, 7);
  EXPECT_NO_THROW(a->Commit());
  // The intent went with the commit: b can write now.
  b->StartTransaction();
  b->LockTable(7, kUdbWriteLock);
  EXPECT_NO_THROW(b->Commit());
}

// A committing writer holds the gate (the pending lock) until it is
// through: a connection that holds no lock yet cannot start reading
// meanwhile, so the readers the writer waits for drain.
TEST_F(DiskLocksTest, AWaitingWriterIsNotStarvedByNewReaders) {
  auto reader = Connect();
  auto writer = Connect();
  auto late = Connect();
  reader->LockTable(7, kUdbReadLock);
  writer->StartTransaction();
  writer->LockTable(7, kUdbWriteLock);  // a read lock plus the intent
  writer->WritePages(writer->AllocatePages(7, 1, nullptr, 1, 1), 1, Pages(1, 0x5B).data(), 1, 7);
  EXPECT_UDB_ERROR(writer->Commit(), 10249);  // the reader stays
  reader->UnlockTable(7);
  // The writer still holds the gate: no new reader slips in before it.
  EXPECT_UDB_ERROR(late->LockTable(7, kUdbReadLock), 10249);
  EXPECT_NO_THROW(writer->Commit());
  EXPECT_EQ(late->LockTable(7, kUdbReadLock), kUdbReadLock);
}

// A commit that has done its work waits for a reader that stays longer
// than an ordinary lock request would wait: the reader can only leave (no
// new one gets past the gate meanwhile), and the work is not thrown away.
TEST_F(DiskLocksTest, ACommitOutlastsAReaderThatStaysLongerThanTheUsualWait) {
  std::unique_ptr<TDiskMgr> c;
  TStepChild reader({[&] {
                       c = Connect();
                       c->LockTable(7, kUdbReadLock);
                     },
                     [&] {
                       Sleep(200);  // the usual wait is 3 tries 5 ms apart
                       c->UnlockTable(7);
                     }});
  ASSERT_TRUE(reader.StepDone());
  auto writer = Connect();
  writer->StartTransaction();
  writer->LockTable(7, kUdbWriteLock);
  const TUdbAddr page = writer->AllocatePages(7, 1, nullptr, 1, 1);
  writer->WritePages(page, 1, Pages(1, 0x5D).data(), 1, 7);
  reader.Go();
  EXPECT_NO_THROW(writer->Commit());
  EXPECT_TRUE(reader.Finish());
}

// Writers refused the intent are served in the order of the turns, not by
// who asks first once it is free; a turn not taken in time is passed over.
TEST_F(DiskLocksTest, WritersRefusedTheIntentAreServedInTurn) {
  auto a = Connect();
  auto b = Connect();
  auto c = Connect();
  // One clock for the three, moved by their waits only: a turn's time runs
  // out when the test says, however slowly the machine runs.
  std::int64_t elapsedMs = 0;
  const TBaseLockMgr::TWaitClock clock{
      [&] { return std::chrono::steady_clock::time_point{} + std::chrono::milliseconds(elapsedMs); },
      [&](unsigned ms) { elapsedMs += ms; }};
  for (TDiskMgr* d : {a.get(), b.get(), c.get()})
    dynamic_cast<TUdbDiskLocks&>(*d->Locks()).TableLocks().SetWaitClock(clock);
  a->StartTransaction();
  a->LockTable(7, kUdbWriteLock);  // a holds the intent
  for (TDiskMgr* late : {b.get(), c.get()}) {
    late->StartTransaction();
    late->LockTable(8, kUdbReadLock);
    EXPECT_UDB_ERROR(late->LockTable(8, kUdbWriteLock), 10249);
    late->Rollback();
  }
  a->Commit();  // hands the turn to b, the next waiting after a
  c->StartTransaction();
  EXPECT_UDB_ERROR(c->LockTable(8, kUdbWriteLock), 10249);
  c->Rollback();
  b->StartTransaction();
  EXPECT_EQ(b->LockTable(8, kUdbWriteLock), kUdbReadLock);  // with the intent
  b->Commit();  // the turn goes on to c
  c->StartTransaction();
  EXPECT_EQ(c->LockTable(8, kUdbWriteLock), kUdbReadLock);
  c->Commit();
  // c's turn passed to a connection that has stopped writing: after the
  // turn's time the others go on.
  c->StartTransaction();
  c->LockTable(7, kUdbWriteLock);
  b->StartTransaction();
  b->LockTable(9, kUdbReadLock);
  EXPECT_UDB_ERROR(b->LockTable(9, kUdbWriteLock), 10249);  // b waits for its turn
  b->Rollback();
  c->Commit();  // b's turn; b does not come back
  a->StartTransaction();
  EXPECT_UDB_ERROR(a->LockTable(7, kUdbWriteLock), 10249);  // b's turn stands
  a->Rollback();
  elapsedMs += kTurnPatienceMs + 20;
  a->StartTransaction();
  EXPECT_EQ(a->LockTable(7, kUdbWriteLock), kUdbReadLock);
  a->Commit();
}

// Connecting never waits for the intent (a writer's transaction may be
// long); and a connection that holds a table lock reads another table at
// once while a live writer commits with its journal beside the file: the
// writer holds the writer's mark and the write locks of the tables it
// wrote, so the journal is none of that table's business.
TEST_F(DiskLocksTest, ALiveWritersTransactionOrJournalKeepsNobodyFromOtherTables) {
  auto a = Connect();
  auto b = Connect();
  const TUdbAddr page = a->AllocatePages(7, 1, Pages(1, 0x11).data(), 1, 1);
  a->StartTransaction();
  a->LockTable(7, kUdbWriteLock);
  a->WritePages(page, 1, Pages(1, 0x22).data(), 1, 7);
  std::unique_ptr<TDiskMgr> c;
  EXPECT_NO_THROW(c = Connect());
  b->LockTable(9, kUdbReadLock);
  const std::string journal = dir_.Native() + "/GZ.jnl";
  bool seen = false;
  a->File().AfterCommitWrite = [&](int n) {
    if (n != 1) return;
    seen = ::access(journal.c_str(), F_OK) == 0;
    EXPECT_NO_THROW(b->LockTable(8, kUdbReadLock));
    EXPECT_EQ(::access(journal.c_str(), F_OK), 0) << "the live writer's journal was taken";
    b->UnlockTable(8);
  };
  a->Commit();
  EXPECT_TRUE(seen);
  EXPECT_NE(::access(journal.c_str(), F_OK), 0);
  b->UnlockTable(9);
}

// A journal whose writer died while another connection holds the intent
// (it has just taken it and not yet restored the file, or could not):
// nothing is read beside it - a lock waits, and fails after the usual
// wait - until it is restored.
TEST_F(DiskLocksTest, NothingIsReadBesideAJournalNobodyHasRestoredYet) {
  auto a = Connect();
  auto b = Connect();
  const TUdbAddr page = CommitHalfWay(*a, 2);
  a->Close();  // half the commit in the file, its journal beside it
  std::vector<std::uint8_t> back(4096);
  {
    // Another connection holds the intent (its first byte in the lock file).
    int fd = ::open((dir_.Native() + "/GZ.lck").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    TFileHandle other(fd);
    ASSERT_TRUE(other.TryLock(kTableLockBase + kWriteIntentLockId * kTableLockRegion, 1));
    EXPECT_UDB_ERROR(b->LockTable(7, kUdbReadLock), 10249);
    EXPECT_EQ(::access((dir_.Native() + "/GZ.jnl").c_str(), F_OK), 0);
  }
  b->LockTable(7, kUdbReadLock);  // the intent is free: b restores first
  EXPECT_NE(::access((dir_.Native() + "/GZ.jnl").c_str(), F_OK), 0);
  b->ReadPages(page, 1, back.data(), 1, 7);
  EXPECT_EQ(back, Pages(1, 0x11));
  b->UnlockTable(7);
}

// A journal is another connection's own while that connection holds the
// intent to write; once it is gone (closed in the middle of its commit, as
// a killed program), the next lock taken restores the file first.
TEST_F(DiskLocksTest, AHotJournalIsRestoredByTheNextLockOnceItsWriterIsGone) {
  auto a = Connect();
  auto b = Connect();
  const TUdbAddr page = CommitHalfWay(*a, 1);
  std::vector<std::uint8_t> back(4096);
  const std::string journal = dir_.Native() + "/GZ.jnl";
  ASSERT_EQ(::access(journal.c_str(), F_OK), 0);
  // The writer still lives: its journal is left alone.
  EXPECT_FALSE(b->RecoverJournal());
  EXPECT_EQ(::access(journal.c_str(), F_OK), 0);
  a->Close();
  EXPECT_EQ(::access(journal.c_str(), F_OK), 0);
  b->LockTable(7, kUdbReadLock);
  EXPECT_NE(::access(journal.c_str(), F_OK), 0);
  b->ReadPages(page, 1, back.data(), 1, 7);
  EXPECT_EQ(back, Pages(1, 0x11));
  b->UnlockTable(7);
}

// The writer's mark is held while a commit writes pages and goes with the
// commit's locks, committed or cut short: a journal seen afterwards is no
// live writer's.
TEST_F(DiskLocksTest, TheWritersMarkIsHeldWhileACommitWritesAndGoesWithItsLocks) {
  auto a = Connect();
  auto b = Connect();
  const TUdbAddr page = a->AllocatePages(7, 1, Pages(1, 0x11).data(), 1, 1);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    a->StartTransaction();
    a->LockTable(7, kUdbWriteLock);
    a->WritePages(page, 1, Pages(1, static_cast<std::uint8_t>(0x40 + round)).data(), 1, 7);
    bool seenAtWork = false;
    a->File().AfterCommitWrite = [&](int) { seenAtWork = b->Locks()->WriterAtWork(); };
    a->Commit();
    a->File().AfterCommitWrite = nullptr;
    EXPECT_TRUE(seenAtWork);
    EXPECT_FALSE(b->Locks()->WriterAtWork());
    // The intent and every table lock went with it: b writes at once.
    b->StartTransaction();
    b->LockTable(7, kUdbWriteLock);
    b->WritePages(page, 1, Pages(1, 0x70).data(), 1, 7);
    b->Commit();
  }
}

TEST_F(DiskLocksTest, AnExclusiveConnectionKeepsOthersOut) {
  auto a = Connect(/*exclusive=*/true);
  TCaughtError e = CatchUdb([&] { Connect(); });
  EXPECT_NE(e.code, -1) << "a second connection opened an exclusively held file";
  a.reset();
  EXPECT_NO_THROW(Connect());
}

TEST_F(DiskLocksTest, ConnectionsInTwoProcessesExcludeEachOther) {
  std::unique_ptr<TDiskMgr> c;
  TStepChild child({[&] {
    c = Connect();
    c->LockTable(9, kUdbWriteLock);
  }});
  ASSERT_TRUE(child.StepDone());
  auto a = Connect();
  EXPECT_UDB_ERROR(a->LockTable(9, kUdbReadLock), 10249);
  EXPECT_TRUE(child.Finish());
  EXPECT_EQ(a->LockTable(9, kUdbWriteLock), kUdbWriteLock);
}

// Records a transaction changed - several to a page, so that it locks the
// pages whole - stay locked for another connection until the transaction
// ends, whichever way it ends; records of other pages stay free meanwhile.
TEST_F(DiskLocksTest, RecordsATransactionChangedStayLockedForOthersUntilItEnds) {
  constexpr int kPage = 4096;
  std::vector<int> changed;
  for (int page = 20; page < 23; ++page)
    for (int k = 0; k < 12; ++k) changed.push_back(page * kPage + k * 300);
  const int unchangedOfAPage = 21 * kPage + 4000;
  const int ofAnotherPage = 23 * kPage + 1;
  for (bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    auto a = Connect();
    auto b = Connect();
    a->StartTransaction();
    for (int r : changed) EXPECT_EQ(a->LockRecord(r), kUdbWriteLock);
    for (int r : {changed.front(), changed[12], changed.back(), unchangedOfAPage})
      EXPECT_UDB_ERROR(b->LockRecord(r), 10249);
    EXPECT_EQ(b->LockRecord(ofAnotherPage), kUdbWriteLock);
    b->UnlockRecord(ofAnotherPage);
    a->UnlockRecord(changed.front());  // inside a transaction: kept
    EXPECT_UDB_ERROR(b->LockRecord(changed.front()), 10249);
    if (commit)
      a->Commit();
    else
      a->Rollback();
    for (int r : changed) {
      EXPECT_EQ(b->LockRecord(r), kUdbWriteLock) << r;
      b->UnlockRecord(r);
    }
    // a starts afresh: outside a transaction one record is one byte.
    EXPECT_EQ(a->LockRecord(changed[1]), kUdbWriteLock);
    EXPECT_EQ(b->LockRecord(changed[2]), kUdbWriteLock);
  }
}

// A transaction that changes one record on each of many pages (more than
// it locks one by one): every changed record stays locked for the other
// connection until the end, records of the pages it did not touch stay
// free, and everything is free again after the commit or the rollback.
TEST_F(DiskLocksTest, ScatteredRecordsOfABigTransactionStayLockedAndOthersStayFree) {
  constexpr int kPage = 4096;
  constexpr int kPages = 2 * kRecordCrowdLimit;
  auto changed = [](int k) { return (40 + 2 * k) * kPage + 100 + k % 7; };
  auto untouched = [](int k) { return (41 + 2 * k) * kPage + 100; };
  for (bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    auto a = Connect();
    auto b = Connect();
    a->StartTransaction();
    for (int k = 0; k < kPages; ++k) EXPECT_EQ(a->LockRecord(changed(k)), kUdbWriteLock);
    for (int k : {0, 1, kRecordCrowdLimit - 1, kRecordCrowdLimit, kPages - 1}) {
      EXPECT_UDB_ERROR(b->LockRecord(changed(k)), 10249);
      EXPECT_EQ(b->LockRecord(untouched(k)), kUdbWriteLock) << k;
      b->UnlockRecord(untouched(k));
    }
    if (commit)
      a->Commit();
    else
      a->Rollback();
    for (int k = 0; k < kPages; ++k) {
      ASSERT_EQ(b->LockRecord(changed(k)), kUdbWriteLock) << k;
      b->UnlockRecord(changed(k));
    }
  }
}

TEST_F(DiskLocksTest, RecordsATransactionOfAnotherProcessChangedAreLockedUntilItCommits) {
  constexpr int kFirst = 30 * 4096;
  std::unique_ptr<TDiskMgr> c;
  TStepChild child({[&] {
                      c = Connect();
                      c->StartTransaction();
                      for (int k = 0; k < 50; ++k) c->LockRecord(kFirst + k * 200);
                    },
                    [&] { c->Commit(); }});
  ASSERT_TRUE(child.StepDone());
  auto a = Connect();
  for (int k : {0, 1, 25, 49}) EXPECT_UDB_ERROR(a->LockRecord(kFirst + k * 200), 10249);
  child.Go();
  ASSERT_TRUE(child.StepDone());
  for (int k : {0, 1, 25, 49}) EXPECT_EQ(a->LockRecord(kFirst + k * 200), kUdbWriteLock);
  EXPECT_TRUE(child.Finish());
}

// A transaction of another process that locks the records of a 30 MB
// table in key order, ten passes over the file (as an edit of every row
// walks it): each of its records is refused here until the commit, also
// those it locked first, the records of pages it never reached stay free,
// and the process itself finds every record it holds as held, asking again
// without a lock of its own.  Then everything is free.
TEST_F(DiskLocksTest, AnotherProcessesTransactionOverTensOfThousandsOfRecordsHoldsEachUntilItCommits) {
  constexpr int kRecord = 430, kRecords = 72000, kPasses = 10;
  constexpr int kFirst = 8 * 4096;
  auto record = [](int k) {  // the k-th asked for: pass k / (kRecords / kPasses)
    const int perPass = kRecords / kPasses;
    return kFirst + ((k % perPass) * kPasses + k / perPass) * kRecord;
  };
  const int beyond = kFirst + kRecords * kRecord + 2 * 4096;
  std::unique_ptr<TDiskMgr> c;
  TStepChild child({[&] {
                      c = Connect();
                      c->StartTransaction();
                      for (int k = 0; k < kRecords; ++k)
                        if (c->LockRecord(record(k)) != kUdbWriteLock) throw std::runtime_error("not locked");
                    },
                    [&] {
                      // Held already: answered from its own records.
                      for (int k = 0; k < kRecords; k += 7)
                        if (c->LockRecord(record(k)) != kUdbWriteLock) throw std::runtime_error("not held");
                      c->Commit();
                    }});
  ASSERT_TRUE(child.StepDone());
  auto a = Connect();
  for (int k : {0, 1, kRecords / kPasses, kRecords / 2, kRecords - 1}) EXPECT_UDB_ERROR(a->LockRecord(record(k)), 10249);
  EXPECT_EQ(a->LockRecord(beyond), kUdbWriteLock);
  a->UnlockRecord(beyond);
  child.Go();
  ASSERT_TRUE(child.StepDone());
  for (int k = 0; k < kRecords; k += 997) {
    ASSERT_EQ(a->LockRecord(record(k)), kUdbWriteLock) << k;
    a->UnlockRecord(record(k));
  }
  EXPECT_TRUE(child.Finish());
}

namespace {

// Connections of the table tests: a short lock wait, so a refusal comes
// at once.
void ConnectQuickly(TUdbDataBase& db, const ScratchDir& dir) {
  db.SetDirectory(AnsiString(dir.Native()));
  db.SetDataBaseName("GZ.udb");
  db.SetLockRetryMaximum(2);
  db.SetLockRetryInterval(5);
}

// ConnectQuickly to a database enciphered under key where enciphered says.
void ConnectQuickly(TUdbDataBase& db, const ScratchDir& dir, bool enciphered, const char* key) {
  ConnectQuickly(db, dir);
  db.SetEncrypted(enciphered);
  if (enciphered) db.SetMasterKey(key);
}

// Makes the database a's settings name and connects to it; an enciphered
// one is given its key again after the making.
void CreateAndConnect(TUdbDataBase& a, bool enciphered, const char* key) {
  a.CreateDatabase();
  if (enciphered) a.SetMasterKey(key);
  a.SetConnected(true);
}

// A connection to an enciphered database under the tests' master key.
void ConnectEnciphered(TUdbDataBase& db, const ScratchDir& dir) { ConnectQuickly(db, dir, true, "piece-key"); }

// A new enciphered database, left connected.
void CreateEnciphered(TUdbDataBase& db, const ScratchDir& dir) {
  ConnectEnciphered(db, dir);
  db.CreateDatabase();
  db.SetMasterKey("piece-key");
  db.SetConnected(true);
}

// A table "gzk" (or name) of rows whose key field counts 0, step, 2 step,
// ... and whose F01 is 0, with the index "PK" of those options on the key,
// or none.
void MakeGzk(TUdbDataBase& db, const char* key, int rows, int step, std::optional<TIndexOptions> pk,
             const char* name = "gzk") {
  TUdbTable t;
  t.SetDataBase(&db);
  t.SetTableName(name);
  t.FieldDefs()->Add(key, ftInteger);
  t.FieldDefs()->Add("F01", ftFloat);
  if (pk) t.IndexDefs()->Add("PK", key, *pk);
  t.CreateTable();
  t.Open();
  for (int i = 0; i < rows; ++i) {
    t.Append();
    t.FieldByName(key)->SetAsInteger(i * step);
    t.FieldByName("F01")->SetAsFloat(0);
    t.Post();
  }
}

}  // namespace

// The same through tables: rows a transaction changed cannot be edited by
// another connection until it commits or rolls back.
TEST(DiskLocksTables, RowsATransactionChangedCannotBeEditedElsewhereUntilItEnds) {
  ScratchDir dir;
  auto connect = [&](TUdbDataBase& db) { ConnectQuickly(db, dir); };
  constexpr int kRows = 200;
  TUdbDataBase a;
  connect(a);
  a.CreateDatabase();
  a.SetConnected(true);
  MakeGzk(a, "ZGBH", kRows, 1, std::nullopt);
  TUdbDataBase b;
  connect(b);
  b.SetConnected(true);
  TUdbTable tb;
  tb.SetDataBase(&b);
  tb.SetTableName("gzk");
  tb.Open();
  for (bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    TUdbTable ta;
    ta.SetDataBase(&a);
    ta.SetTableName("gzk");
    ta.Open();
    a.StartTransaction();
    for (ta.First(); !ta.Eof(); ta.Next()) {
      ta.Edit();
      ta.FieldByName("F01")->SetAsFloat(commit ? 125.5 : 999);
      ta.Post();
    }
    for (int row : {1, 2, kRows / 2, kRows}) {
      tb.SetRecNo(row);
      EXPECT_UDB_ERROR(tb.Edit(), 10249);
      tb.Cancel();
    }
    if (commit)
      a.Commit();
    else
      a.Rollback();
    for (int row : {1, 2, kRows / 2, kRows}) {
      tb.Refresh();
      tb.SetRecNo(row);
      tb.Edit();  // the row is free again
      EXPECT_DOUBLE_EQ(tb.FieldByName("F01")->AsFloat(), 125.5);  // as committed
      tb.Cancel();
    }
  }
}

// A connection that held the intent to write and let it go (commit,
// rollback) asks for it again at its next change: while another process's
// transaction holds it, the change is refused, even on a table the other
// does not touch (no record or table lock stands in the way, only the
// intent).  A reader sees the committed rows throughout, and a writer
// killed in the middle of its transaction leaves its table as it was and
// the intent free.
TEST(DiskLocksTables, AConnectionThatLetItsIntentGoIsRefusedWhileAnotherProcessWrites) {
  ScratchDir dir;
  constexpr int kRows = 50;
  TUdbDataBase a;
  ConnectQuickly(a, dir);
  a.CreateDatabase();
  a.SetConnected(true);
  MakeGzk(a, "ZGBH", kRows, 1, std::nullopt);
  MakeGzk(a, "ZGBH", kRows, 1, std::nullopt, "gzb");
  auto open = [](TUdbDataBase& db, TUdbTable& t, const char* name) {
    t.SetDataBase(&db);
    t.SetTableName(name);
    t.Open();
  };
  // Every row's F01 set to value in a's transaction, committed or not.
  TUdbTable ta;
  open(a, ta, "gzb");
  auto editAll = [](TUdbDataBase& db, TUdbTable& t, double value) {
    db.StartTransaction();
    for (t.First(); !t.Eof(); t.Next()) {
      t.Edit();
      t.FieldByName("F01")->SetAsFloat(value);
      t.Post();
    }
  };
  // The F01 of every row, read by a connection of its own.
  auto values = [&dir](const char* name) {
    TUdbDataBase r;
    ConnectQuickly(r, dir);
    r.SetConnected(true);
    TUdbTable t;
    t.SetDataBase(&r);
    t.SetTableName(name);
    t.Open();
    std::vector<double> seen;
    for (t.First(); !t.Eof(); t.Next()) seen.push_back(t.FieldByName("F01")->AsFloat());
    return seen;
  };
  const std::vector<double> zeros(kRows, 0.0);
  for (bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "after a commit" : "after a rollback");
    editAll(a, ta, 7);
    if (commit)
      a.Commit();
    else
      a.Rollback();
    const double gzb = commit ? 7 : 0;
    // The other process edits every row of gzk in a transaction left open.
    std::unique_ptr<TUdbDataBase> b;
    std::unique_ptr<TUdbTable> tb;
    // The other process's first step: it connects and sets every row of
    // gzk to value, its transaction left open.
    const auto editGzk = [&](double value) {
      return [&, value] {
        b = std::make_unique<TUdbDataBase>();
        ConnectQuickly(*b, dir);
        b->SetConnected(true);
        tb = std::make_unique<TUdbTable>();
        open(*b, *tb, "gzk");
        editAll(*b, *tb, value);
      };
    };
    TStepChild writer({editGzk(11), [&] { b->Commit(); }});
    ASSERT_TRUE(writer.StepDone());
    a.StartTransaction();
    ta.First();
    EXPECT_UDB_ERROR(ta.Edit(), 10249);
    ta.Cancel();
    a.Rollback();
    EXPECT_EQ(values("gzk"), zeros);
    writer.Go();
    ASSERT_TRUE(writer.StepDone());  // committed
    EXPECT_TRUE(writer.Finish());
    EXPECT_EQ(values("gzk"), std::vector<double>(kRows, 11.0));
    editAll(a, ta, gzb + 1);
    a.Commit();
    EXPECT_EQ(values("gzb"), std::vector<double>(kRows, gzb + 1));
    // A writer killed with its transaction open.
    {
      TStepChild killed({editGzk(99)});
      ASSERT_TRUE(killed.StepDone());
      a.StartTransaction();
      ta.First();
      EXPECT_UDB_ERROR(ta.Edit(), 10249);
      ta.Cancel();
      a.Rollback();
    }
    EXPECT_EQ(values("gzk"), std::vector<double>(kRows, 11.0));
    editAll(a, ta, 5);
    a.Commit();
    EXPECT_EQ(values("gzb"), std::vector<double>(kRows, 5.0));
    // Back to zeros for the next round.
    editAll(a, ta, 0);
    a.Commit();
    TUdbTable tk;
    open(a, tk, "gzk");
    editAll(a, tk, 0);
    a.Commit();
    EXPECT_EQ(values("gzk"), zeros);
  }
}

// Between one connection's Edit and its Post, another changes the table
// around the row (rows inserted before it, its neighbours deleted) or tries
// the row itself (refused: it is locked).  The post still writes that very
// row and nothing else, and the walk goes on from it to its next row.
TEST(DiskLocksTables, APostWritesItsOwnRowWhateverAnotherConnectionDidMeanwhile) {
  ScratchDir dir;
  auto connect = [&](TUdbDataBase& db) { ConnectQuickly(db, dir); };
  TUdbDataBase a;
  connect(a);
  a.CreateDatabase();
  a.SetConnected(true);
  MakeGzk(a, "ID", 100, 10, TIndexOptions() << ixUnique);
  TUdbDataBase b;
  connect(b);
  b.SetConnected(true);
  TUdbTable tb;
  tb.SetDataBase(&b);
  tb.SetTableName("gzk");
  tb.SetIndexName("PK");
  tb.Open();
  auto locate = [](TUdbTable& t, int id) { return t.Locate("ID", Variant(id), TLocateOptions()); };
  struct TCase {
    const char* name;
    std::function<void()> meanwhile;
    int next;  // the row after 500 once the other connection is done
  };
  const std::vector<TCase> cases = {
      {"nothing", [] {}, 510},
      {"rows inserted before it",
       [&] {
         for (int id = 1; id <= 5; ++id) {
           tb.Append();
           tb.FieldByName("ID")->SetAsInteger(id);
           tb.Post();
         }
       },
       510},
      {"its neighbours deleted",
       [&] {
         for (int id : {490, 510}) {
           ASSERT_TRUE(locate(tb, id));
           tb.Delete();
         }
       },
       520},
      {"its own row tried",
       [&] {
         ASSERT_TRUE(locate(tb, 500));
         EXPECT_UDB_ERROR(tb.Edit(), 10249);
         tb.Cancel();
       },
       520},
  };
  double marker = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    marker += 1;
    TUdbTable ta;
    ta.SetDataBase(&a);
    ta.SetTableName("gzk");
    ta.SetIndexName("PK");
    ta.Open();
    for (ta.First(); ta.FieldByName("ID")->AsInteger() < 500; ta.Next()) {
    }
    ta.Edit();
    c.meanwhile();
    ta.FieldByName("F01")->SetAsFloat(marker);
    ta.Post();
    EXPECT_EQ(ta.FieldByName("ID")->AsInteger(), 500);
    ta.Next();
    EXPECT_EQ(ta.FieldByName("ID")->AsInteger(), c.next);
    tb.Refresh();
    int marked = 0;
    for (tb.First(); !tb.Eof(); tb.Next())
      if (tb.FieldByName("F01")->AsFloat() == marker) {
        ++marked;
        EXPECT_EQ(tb.FieldByName("ID")->AsInteger(), 500);
      }
    EXPECT_EQ(marked, 1);
  }
}

// A transaction keeps its table locks, and under a lock it held all along a
// cursor trusts the header it has instead of reading it again.  Nobody else
// can change the table meanwhile; what the connection changes itself, and
// what another connection changes once the locks are gone, is read.
TEST(DiskLocksTables, ATransactionsReadsSeeItsOwnChangesAndOthersOnceItsLocksAreGone) {
  ScratchDir dir;
  auto connect = [&](TUdbDataBase& db) { ConnectQuickly(db, dir); };
  TUdbDataBase a;
  connect(a);
  a.CreateDatabase();
  a.SetConnected(true);
  auto open = [](TUdbDataBase& db, TUdbTable& t) {
    t.SetDataBase(&db);
    t.SetTableName("gzk");
    t.Open();
  };
  MakeGzk(a, "ZGBH", 10, 1, TIndexOptions() << ixPrimary);
  TUdbDataBase b;
  connect(b);
  b.SetConnected(true);
  TUdbTable ta, ta2, tb;
  open(a, ta);
  open(a, ta2);
  open(b, tb);
  auto f01 = [](TUdbTable& t, int key) {
    EXPECT_TRUE(t.FindKey({Variant(key)}));
    return t.FieldByName("F01")->AsFloat();
  };
  auto set = [](TUdbTable& t, int key, double value) {
    ASSERT_TRUE(t.FindKey({Variant(key)}));
    t.Edit();
    t.FieldByName("F01")->SetAsFloat(value);
    t.Post();
  };

  a.StartTransaction();
  EXPECT_EQ(f01(ta, 3), 0);
  EXPECT_UDB_ERROR(set(tb, 3, 5), 10249);  // a's read lock keeps the table as it is
  tb.Cancel();
  set(ta2, 3, 7);  // the same connection through another cursor
  EXPECT_EQ(f01(ta, 3), 7);
  EXPECT_EQ(f01(ta, 4), 0);
  set(ta, 4, 8);
  EXPECT_EQ(f01(ta2, 4), 8);
  a.Commit();

  for (int round = 0; round < 2; ++round) {
    set(tb, 4, 9 + round);  // between a's transactions
    a.StartTransaction();
    EXPECT_EQ(f01(ta, 4), 9 + round);
    EXPECT_EQ(f01(ta, 3), 7);
    EXPECT_EQ(f01(ta, 4), 9 + round);
    a.Commit();
  }

  a.StartTransaction();
  set(ta, 6, 1);
  EXPECT_EQ(f01(ta, 6), 1);
  a.Rollback();
  EXPECT_EQ(f01(ta, 6), 0);
  EXPECT_EQ(f01(tb, 6), 0);
  set(tb, 6, 2);
  a.StartTransaction();
  EXPECT_EQ(f01(ta, 6), 2);
  EXPECT_EQ(f01(ta, 5), 0);
  EXPECT_EQ(f01(ta, 6), 2);
  a.Commit();
}

// Two tables whose pages alternate in the file: a transaction that changes
// every row of one locks its pages whole and joins them where only index
// pages lie between - never across a page of the other table, whose rows
// another connection goes on editing meanwhile.
TEST(DiskLocksTables, ATransactionNeverLocksRowsOfAnotherTableBetweenItsPages) {
  ScratchDir dir;
  auto connect = [&](TUdbDataBase& db) { ConnectQuickly(db, dir); };
  TUdbDataBase a;
  connect(a);
  a.CreateDatabase();
  a.SetConnected(true);
  TUdbTable tables[2];
  for (int i = 0; i < 2; ++i) {
    TUdbTable& t = tables[i];
    t.SetDataBase(&a);
    t.SetTableName(i == 0 ? "gzk" : "bm");
    t.FieldDefs()->Add("ID", ftInteger);
    t.FieldDefs()->Add("TXT", ftString, 200);
    t.IndexDefs()->Add("PK", "ID", TIndexOptions());
    t.CreateTable();
    t.Open();
  }
  // Rounds of a few pages each, so that the tables' pages alternate.
  for (int round = 0, id = 0; round < 8; ++round)
    for (TUdbTable& t : tables)
      for (int k = 0; k < 40; ++k, ++id) {
        t.Append();
        t.FieldByName("ID")->SetAsInteger(id);
        t.FieldByName("TXT")->SetAsString(std::string(150, 'a' + round));
        t.Post();
      }
  TUdbDataBase b;
  connect(b);
  b.SetConnected(true);
  TUdbTable other;
  other.SetDataBase(&b);
  other.SetTableName("bm");
  other.Open();
  a.StartTransaction();
  TUdbTable& gzk = tables[0];
  for (gzk.First(); !gzk.Eof(); gzk.Next()) {
    gzk.Edit();
    gzk.FieldByName("TXT")->SetAsString("changed");
    gzk.Post();
  }
  int edited = 0;
  for (other.First(); !other.Eof(); other.Next()) {
    EXPECT_NO_THROW({
      other.Edit();
      other.Cancel();
      ++edited;
    }) << other.FieldByName("ID")->AsInteger();
  }
  EXPECT_EQ(edited, 320);
  a.Commit();
}

// Another process deletes scattered rows of one table in a transaction big
// enough that each page it reaches is locked whole and joined with the
// pages it holds nearby, where the allocation map shows nothing of another
// table between them.  The pages of the second table lie between: while the
// transaction is open, every row of that table can still be taken in edit
// here; after its commit exactly the rows not deleted are left.
TEST(DiskLocksTables, ADeletingTransactionOfAnotherProcessNeverLocksRowsOfAnotherTableBetweenItsPages) {
  constexpr int kRounds = 60, kPerRound = 40;
  ScratchDir dir;
  TUdbDataBase a;
  ConnectQuickly(a, dir);
  a.CreateDatabase();
  a.SetConnected(true);
  auto open = [](TUdbDataBase& db, TUdbTable& t, const char* name) {
    t.SetDataBase(&db);
    t.SetTableName(name);
    t.Open();
  };
  const char* const names[2] = {"gzk", "bm"};
  TUdbTable tables[2];
  for (int i = 0; i < 2; ++i) {
    TUdbTable& t = tables[i];
    t.SetDataBase(&a);
    t.SetTableName(names[i]);
    t.FieldDefs()->Add("ID", ftInteger);
    t.FieldDefs()->Add("TXT", ftString, 200);
    t.IndexDefs()->Add("PK", "ID", TIndexOptions() << ixPrimary);
    t.CreateTable();
    t.Open();
  }
  // Rounds of two pages or so each, so that the tables' pages alternate.
  a.StartTransaction();
  for (int round = 0, id = 0; round < kRounds; ++round)
    for (TUdbTable& t : tables)
      for (int k = 0; k < kPerRound; ++k, ++id) {
        t.Append();
        t.FieldByName("ID")->SetAsInteger(id);
        t.FieldByName("TXT")->SetAsString(std::string(150, char('a' + round % 26)));
        t.Post();
      }
  a.Commit();
  std::vector<int> doomed;  // every third row of gzk, in no order of pages
  for (int round = 0; round < kRounds; ++round)
    for (int k = 0; k < kPerRound; k += 3) doomed.push_back(round * 2 * kPerRound + k);
  std::shuffle(doomed.begin(), doomed.end(), std::mt19937(2026));

  TUdbDataBase b;
  TUdbTable tb;
  TStepChild child({[&] {
                      ConnectQuickly(b, dir);
                      b.SetConnected(true);
                      open(b, tb, "gzk");
                      b.StartTransaction();
                      for (int id : doomed) {
                        if (!tb.FindKey({Variant(id)})) throw std::runtime_error("row not found");
                        tb.Delete();
                      }
                    },
                    [&] { b.Commit(); }});
  ASSERT_TRUE(child.StepDone());  // the deletes done, the transaction open
  TUdbTable& bm = tables[1];
  int edited = 0;
  for (bm.First(); !bm.Eof(); bm.Next()) {
    EXPECT_NO_THROW({
      bm.Edit();
      bm.Cancel();
      ++edited;
    }) << bm.FieldByName("ID")->AsInteger();
  }
  EXPECT_EQ(edited, kRounds * kPerRound);
  child.Go();
  ASSERT_TRUE(child.StepDone());  // committed
  EXPECT_TRUE(child.Finish());

  std::vector<int> left, expected;
  TUdbTable& gzk = tables[0];
  gzk.Refresh();
  for (gzk.First(); !gzk.Eof(); gzk.Next()) left.push_back(gzk.FieldByName("ID")->AsInteger());
  std::sort(doomed.begin(), doomed.end());
  for (int round = 0; round < kRounds; ++round)
    for (int k = 0; k < kPerRound; ++k) {
      const int id = round * 2 * kPerRound + k;
      if (!std::binary_search(doomed.begin(), doomed.end(), id)) expected.push_back(id);
    }
  EXPECT_EQ(left, expected);
  for (TUdbTable& t : tables) t.Close();
  EXPECT_EQ(CheckFileSpace(a), std::vector<std::string>{});
}

// --- the map under the intent to write ---------------------------------------------------

namespace {

std::vector<std::uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Allocations over three map pages, frees inside runs and of whole tables,
// reuse of freed pages, a transaction rolled back: the steps of one
// connection, each transaction's writes under a write lock (the intent).
void MapWork(TDiskMgr& d) {
  const int e = udbfmt::MapEntriesPerPage(4096);
  auto tx = [&](const std::function<void()>& work, bool commit = true) {
    d.StartTransaction();
    d.LockTable(7, kUdbWriteLock);
    work();
    if (commit) d.Commit(); else d.Rollback();
  };
  std::vector<TUdbAddr> got;
  tx([&] {
    for (int i = 0; i < 30; ++i) got.push_back(d.AllocatePages(static_cast<std::uint16_t>(7 + i % 2), 1, nullptr, 1, 1));
    got.push_back(d.AllocatePages(7, 1, nullptr, e - 40, 2));
    got.push_back(d.AllocatePages(8, 1, nullptr, 50, 2));  // across into the second map page
  });
  tx([&] {
    for (int i = 0; i < 30; i += 3) d.FreePages(got[static_cast<size_t>(i)], 1);
    got.push_back(d.AllocatePages(9, 1, nullptr, e - 10, 3));  // into the third
    got.push_back(d.AllocatePages(9, 1, nullptr, 2, 3));       // freed pages of the first
  });
  tx([&] { d.AllocatePages(10, 1, nullptr, 900, 1); }, false);
  tx([&] {
    d.FreeTablePages(8, 0, false);
    for (int i = 0; i < 12; ++i) got.push_back(d.AllocatePages(11, 1, nullptr, 1 + i % 3, 1));
    got.push_back(d.AllocatePages(11, 1, nullptr, 300, 1));
  });
}

}  // namespace

// A connection that holds the intent keeps the map pages it reads instead
// of reading them again: what it writes is what a connection without locks
// (which reads every map page afresh) writes for the same steps.
TEST_F(DiskLocksTest, AWriterKeepingTheMapUnderItsIntentWritesWhatOneReadingItAfreshWrites) {
  TMemDatabase unlocked("test.udb", false);
  unlocked.Bytes() = FileBytes(db_);  // the same new file on both sides
  unlocked.Reopen();
  ASSERT_FALSE(unlocked.disk->LockingActive());
  MapWork(*unlocked.disk);
  unlocked.disk->Close();
  {
    auto d = Connect();
    ASSERT_TRUE(d->LockingActive());
    MapWork(*d);
  }
  const std::vector<std::uint8_t> file = FileBytes(db_);
  ASSERT_EQ(file.size(), unlocked.Bytes().size());
  EXPECT_TRUE(file == unlocked.Bytes());
}

// Between two transactions of one connection another connection changes
// the map (it frees a page of the first one's and takes it, appends pages):
// the first one's next allocation must see that, not the map it kept.
TEST_F(DiskLocksTest, AWriterSeesTheMapAnotherConnectionChangedSinceItsLastTransaction) {
  auto a = Connect();
  auto b = Connect();
  std::vector<TUdbAddr> mine, theirs;
  for (int round = 0; round < 3; ++round) {
    a->StartTransaction();
    a->LockTable(7, kUdbWriteLock);
    for (int i = 0; i < 4; ++i) mine.push_back(a->AllocatePages(7, 1, nullptr, 1, 1));
    a->Commit();
    b->StartTransaction();
    b->LockTable(8, kUdbWriteLock);
    b->FreePages(mine.back(), 1);
    mine.pop_back();
    theirs.push_back(b->AllocatePages(8, 1, nullptr, 1, 1));  // the page just freed
    theirs.push_back(b->AllocatePages(8, 1, nullptr, 3, 1));
    b->Commit();
  }
  auto c = Connect();
  c->LockHeaderRead();
  for (TUdbAddr p : mine) EXPECT_EQ(c->MapPages().EntryOf(p), 7 * 16 + 1) << p;
  for (TUdbAddr p : theirs) EXPECT_EQ(c->MapPages().EntryOf(p), 8 * 16 + 1) << p;
  std::vector<TUdbAddr> all = mine;
  all.insert(all.end(), theirs.begin(), theirs.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());  // no page handed out twice
  c->UnlockHeader();
}

TEST(DiskLocksDefault, FilesWithoutADescriptorRunUnlocked) {
  TMemDatabase db;  // an in-memory file system: nothing the kernel can lock
  EXPECT_FALSE(db.disk->LockingActive());
  EXPECT_EQ(db.disk->LockTable(5, kUdbWriteLock), kUdbWriteLock);
}

TEST_F(DiskLocksTest, TheSystemsBackslashPathsNameTheSameFiles) {
  std::string windowsStyle = db_;
  for (char& c : windowsStyle)
    if (c == '/') c = '\\';
  TDiskMgr d;
  d.SetFileName(windowsStyle.c_str());
  d.Open();
  EXPECT_TRUE(d.LockingActive());
  EXPECT_TRUE(LockFileExists());  // GZ.lck beside GZ.udb
  d.Close();
  EXPECT_FALSE(LockFileExists());
}

// Two databases whose names differ in letter case only ("GZ.udb" and a
// copy put beside it as "gz.udb", say a backup brought back by hand) live
// side by side on a file system that tells them apart; so do their
// journals.  A writer of gz.udb killed half-way through its commit leaves
// "gz.jnl"; commits to GZ.udb meanwhile write and remove "GZ.jnl" only, and
// the next connection to gz.udb still finds its journal and restores it.
TEST_F(DiskLocksTest, ACommitNeverTakesTheJournalOfADatabaseNamedInAnotherLetterCase) {
  const std::string other = dir_.Native() + "/gz.udb";
  if (::access(other.c_str(), F_OK) == 0) GTEST_SKIP() << "the file system does not tell letter cases apart";
  {
    std::ifstream from(db_, std::ios::binary);
    std::ofstream to(other, std::ios::binary);
    to << from.rdbuf();
  }
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The writer of gz.udb dies in the middle of its commit's page writes.
    int rc = 3;
    try {
      TDiskMgr w;
      w.SetFileName(other.c_str());
      w.SetMode(2 + 64);
      w.Open();
      const TUdbAddr page = w.AllocatePages(7, 1, Pages(1, 0x11).data(), 1, 1);
      w.StartTransaction();
      w.LockTable(7, kUdbWriteLock);
      w.WritePages(page, 1, Pages(1, 0x22).data(), 1, 7);
      w.AllocatePages(7, 1, Pages(1, 0x33).data(), 1, 1);
      w.File().AfterCommitWrite = [](int n) {
        if (n == 1) throw std::runtime_error("the program dies here");
      };
      try {
        w.Commit();
      } catch (const std::runtime_error&) {
        rc = 0;
      }
      (void)!write(pipeFds[1], &page, sizeof page);
    } catch (...) {
      rc = 4;
    }
    _exit(rc);  // killed: nothing closed, the journal stays
  }
  close(pipeFds[1]);
  TUdbAddr page = 0;
  ASSERT_EQ(read(pipeFds[0], &page, sizeof page), static_cast<ssize_t>(sizeof page));
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer of gz.udb did not stop half-way";
  const std::string otherJournal = dir_.Native() + "/gz.jnl";
  std::ifstream before(otherJournal, std::ios::binary);
  ASSERT_TRUE(before.good()) << "no journal left beside gz.udb";
  const std::vector<char> journalBytes((std::istreambuf_iterator<char>(before)), std::istreambuf_iterator<char>());
  before.close();

  auto a = Connect();  // GZ.udb
  const TUdbAddr mine = a->AllocatePages(7, 1, Pages(1, 0x55).data(), 1, 1);
  for (std::uint8_t fill : {0x66, 0x77}) {
    a->StartTransaction();
    a->LockTable(7, kUdbWriteLock);
    a->WritePages(mine, 1, Pages(1, fill).data(), 1, 7);
    a->Commit();
  }
  std::ifstream after(otherJournal, std::ios::binary);
  ASSERT_TRUE(after.good()) << "gz.jnl was removed by a commit to GZ.udb";
  EXPECT_EQ(std::vector<char>((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>()), journalBytes)
      << "gz.jnl was written by a commit to GZ.udb";
  EXPECT_NE(::access((dir_.Native() + "/GZ.jnl").c_str(), F_OK), 0);

  TDiskMgr b;
  b.SetFileName(other.c_str());
  b.SetMode(2 + 64);
  b.Open();  // restores gz.udb from its journal
  EXPECT_NE(::access(otherJournal.c_str(), F_OK), 0);
  std::vector<std::uint8_t> back(4096);
  b.LockTable(7, kUdbReadLock);
  b.ReadPages(page, 1, back.data(), 1, 7);
  EXPECT_EQ(back, Pages(1, 0x11));
  b.UnlockTable(7);
  a->LockTable(7, kUdbReadLock);
  a->ReadPages(mine, 1, back.data(), 1, 7);
  EXPECT_EQ(back, Pages(1, 0x77));
  a->UnlockTable(7);
}

// Under a table lock its transaction has held all along, a read asks the
// file system nothing: a journal a dead writer of another table left
// meanwhile changes nothing this table shows.  The first lock on the other
// table restores the file before anything of it is read.
TEST_F(DiskLocksTest, ATransactionReadsItsHeldTableBesideAJournalAndRestoresItAtTheNextTable) {
  auto b = Connect();
  const TUdbAddr mine = b->AllocatePages(9, 1, Pages(1, 0x44).data(), 1, 1);
  std::vector<std::uint8_t> back(4096);
  b->StartTransaction();
  b->LockTable(9, kUdbReadLock);
  b->ReadPages(mine, 1, back.data(), 1, 9);
  auto a = Connect();
  const TUdbAddr page = CommitHalfWay(*a, 1);
  a->Close();  // the writer is gone, its journal stays
  const std::string journal = dir_.Native() + "/GZ.jnl";
  ASSERT_EQ(::access(journal.c_str(), F_OK), 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(b->LockTable(9, kUdbReadLock), kUdbReadLock);
    back.assign(back.size(), 0);
    b->ReadPages(mine, 1, back.data(), 1, 9);
    EXPECT_EQ(back, Pages(1, 0x44));
  }
  EXPECT_EQ(::access(journal.c_str(), F_OK), 0);  // left for the next table's lock
  b->LockTable(7, kUdbReadLock);
  EXPECT_NE(::access(journal.c_str(), F_OK), 0);
  b->ReadPages(page, 1, back.data(), 1, 7);
  EXPECT_EQ(back, Pages(1, 0x11));
  b->Commit();
}

// Look-ups inside a transaction take the table's lock once and trust the
// header and rows read under it: every commit another process made before
// the transaction began is seen, at its first look-up and at every one
// after, and no commit gets in while the transaction lasts.
TEST(DiskLocksTables, ATransactionsLookUpsSeeEveryCommitMadeBeforeItAndNoneDuringIt) {
  ScratchDir dir;
  TUdbDataBase a;
  ConnectQuickly(a, dir);
  a.CreateDatabase();
  a.SetConnected(true);
  constexpr int kKeys = 20, kRounds = 12;
  MakeGzk(a, "ZGBH", kKeys, 1, TIndexOptions() << ixPrimary);
  auto keyOf = [](int round) { return (round * 7) % kKeys; };

  // The other process: each round one commit (an ordinary Post) of the
  // round's number into the round's row and a new row keyed 1000 + round,
  // then a try to write while this process's transaction holds the table,
  // which must be refused.
  TUdbDataBase b;
  TUdbTable tb;
  auto set = [&](int key, double value) {
    ASSERT_TRUE(tb.FindKey({Variant(key)}));
    tb.Edit();
    tb.FieldByName("F01")->SetAsFloat(value);
    tb.Post();
  };
  std::vector<std::function<void()>> steps;
  steps.push_back([&] {
    ConnectQuickly(b, dir);
    b.SetConnected(true);
    tb.SetDataBase(&b);
    tb.SetTableName("gzk");
    tb.Open();
  });
  for (int r = 1; r <= kRounds; ++r) {
    steps.push_back([&, r] {
      for (int tries = 0;; ++tries) {
        try {
          set(keyOf(r), r);
          tb.Append();
          tb.FieldByName("ZGBH")->SetAsInteger(1000 + r);
          tb.FieldByName("F01")->SetAsFloat(r);
          tb.Post();
          return;
        } catch (const EUdbDatabaseError& e) {
          if (tb.State() == dsEdit || tb.State() == dsInsert) tb.Cancel();
          if (e.ErrorCode() != 10249 || tries > 200) throw;
        }
      }
    });
    steps.push_back([&, r] {
      bool refused = false;
      try {
        set(keyOf(r), -r);
      } catch (const EUdbDatabaseError& e) {
        refused = e.ErrorCode() == 10249;
        tb.Cancel();
      }
      if (!refused) throw std::runtime_error("written under another process's transaction");
    });
  }
  TStepChild child(std::move(steps));
  ASSERT_TRUE(child.StepDone());
  TUdbTable ta;
  ta.SetDataBase(&a);
  ta.SetTableName("gzk");
  ta.Open();
  child.Go();
  auto f01 = [&](int key) {
    if (!ta.FindKey({Variant(key)})) return -1000.0;
    return ta.FieldByName("F01")->AsFloat();
  };
  for (int r = 1; r <= kRounds; ++r) {
    ASSERT_TRUE(child.StepDone()) << r;  // round r committed
    a.StartTransaction();
    for (int pass = 0; pass < 2; ++pass) {
      EXPECT_EQ(f01(keyOf(r)), r) << r;
      EXPECT_EQ(f01(1000 + r), r) << r;
      if (r > 1) {
        EXPECT_EQ(f01(1000 + r - 1), r - 1) << r;
      }
      EXPECT_EQ(f01(1000 + r + 1), -1000.0) << r;
    }
    child.Go();
    ASSERT_TRUE(child.StepDone()) << r;  // its write was refused
    EXPECT_EQ(f01(keyOf(r)), r) << r;
    a.Commit();
    EXPECT_EQ(f01(keyOf(r)), r) << r;
    child.Go();
  }
  EXPECT_TRUE(child.Finish());
  int rows = 0;
  for (ta.First(); !ta.Eof(); ta.Next()) ++rows;
  EXPECT_EQ(rows, kKeys + kRounds);
}

// Creates "gzk" (ZGBH, the primary key; F01 0; NAME; where asked DEPT,
// the key modulo 10, with its index) holding `rows` rows appended in one
// transaction of `a`, the key at each place of the file given by keyAt.
static void CreateScatteredGzk(TUdbDataBase& a, int rows, const std::function<int(int)>& keyAt,
                               const std::function<std::string(int)>& nameOf, bool enciphered, bool withDept) {
  TUdbTable t;
  t.SetDataBase(&a);
  t.SetTableName("gzk");
  if (enciphered) t.SetEncryptionLevel(encStrong);
  t.FieldDefs()->Add("ZGBH", ftInteger);
  t.FieldDefs()->Add("F01", ftFloat);
  t.FieldDefs()->Add("NAME", ftString, 250);
  if (withDept) t.FieldDefs()->Add("DEPT", ftInteger);
  t.IndexDefs()->Add("PK", "ZGBH", TIndexOptions() << ixPrimary);
  if (withDept) t.IndexDefs()->Add("ByDept", "DEPT", TIndexOptions());
  t.CreateTable();
  t.Open();
  a.StartTransaction();
  for (int i = 0; i < rows; ++i) {
    const int key = keyAt(i);
    t.Append();
    t.FieldByName("ZGBH")->SetAsInteger(key);
    t.FieldByName("F01")->SetAsFloat(0);
    t.FieldByName("NAME")->SetAsString(nameOf(key));
    if (withDept) t.FieldByName("DEPT")->SetAsInteger(key % 10);
    t.Post();
  }
  a.Commit();
}

// A walk in key order over a table whose key order is not the order of
// the file, several times larger than the page cache: it must give every
// row once, in key order, with its own content; and a commit another
// process makes half-way through (an ordinary Post of an edit, a delete
// and a new row, all past the records the walk holds in hand) is seen
// when the walk gets there.  Plain and Blowfish tables (the first read
// straight from the file, the second deciphered through the cache); the
// same for a walk in storage order (the order of the file, as a query's
// aggregate scan walks), whose plain records come from the file a span of
// neighbours at a time.
// The other process of the walk tests, in two steps: connect and open
// "gzk"; then, in one go, F01 of `edited` set to 777, `deleted` deleted
// and `added` appended with F01 5 and its name.
static std::vector<std::function<void()>> EditDeleteAddSteps(TUdbDataBase& b, TUdbTable& tb,
                                                      const std::function<void(TUdbDataBase&)>& connect,
                                                      const std::function<std::string(int)>& nameOf, int edited,
                                                      int deleted, int added) {
  std::vector<std::function<void()>> steps;
  steps.push_back([&b, &tb, connect] {
    connect(b);
    b.SetConnected(true);
    tb.SetDataBase(&b);
    tb.SetTableName("gzk");
    tb.Open();
  });
  steps.push_back([&tb, nameOf, edited, deleted, added] {
    if (!tb.FindKey({Variant(edited)})) throw std::runtime_error("no row to edit");
    tb.Edit();
    tb.FieldByName("F01")->SetAsFloat(777);
    tb.Post();
    if (!tb.FindKey({Variant(deleted)})) throw std::runtime_error("no row to delete");
    tb.Delete();
    tb.Append();
    tb.FieldByName("ZGBH")->SetAsInteger(added);
    tb.FieldByName("F01")->SetAsFloat(5);
    tb.FieldByName("NAME")->SetAsString(nameOf(added));
    tb.Post();
  });
  return steps;
}

TEST(DiskLocksTables, AKeyOrderWalkGivesEveryRowOnceAndSeesACommitMadeHalfWay) {
  constexpr int kRows = 3000;
  constexpr int kEdited = 2900, kDeleted = 2950, kAdded = 5000;  // keys
  auto nameOf = [](int key) { return "name-" + std::to_string(key) + std::string(200, 'x'); };
  // The key stored at each place of the file, in the order of the file.
  auto keyAt = [](int place) { return (place * 1237) % kRows; };
  for (const bool storage : {false, true})
  for (const bool enciphered : {false, true}) {
    SCOPED_TRACE(std::string(enciphered ? "Blowfish" : "plain") + (storage ? ", storage order" : ", key order"));
    // Past the records a storage walk holds in hand at half-way.
    const int edited = storage ? keyAt(2900) : kEdited;
    const int deleted = storage ? keyAt(2950) : kDeleted;
    ScratchDir dir;
    auto connect = [&](TUdbDataBase& db) { ConnectQuickly(db, dir, enciphered, "walk-key"); };
    TUdbDataBase a;
    connect(a);
    CreateAndConnect(a, enciphered, "walk-key");
    CreateScatteredGzk(a, kRows, keyAt, nameOf, enciphered, false);

    TUdbDataBase b;
    TUdbTable tb;
    TStepChild child(EditDeleteAddSteps(b, tb, connect, nameOf, edited, deleted, kAdded));
    ASSERT_TRUE(child.StepDone());  // connected

    TUdbTable ta;
    ta.SetDataBase(&a);
    ta.SetTableName("gzk");
    ta.Open();
    ta.SetStorageOrder(storage);
    std::vector<int> keys;
    int badContent = 0;
    for (ta.First(); !ta.Eof(); ta.Next()) {
      const int key = ta.FieldByName("ZGBH")->AsInteger();
      keys.push_back(key);
      const double expect = key == edited ? 777 : key == kAdded ? 5 : 0;
      if (ta.FieldByName("F01")->AsFloat() != expect || ta.FieldByName("NAME")->AsString() != nameOf(key))
        ++badContent;
      if (keys.size() == kRows / 2) {
        child.Go();
        ASSERT_TRUE(child.StepDone());  // the other process has committed
      }
    }
    std::vector<int> expected;
    if (storage) {
      // The new row takes the block the delete freed, or one at the end.
      std::vector<int> atTheEnd;
      for (int place = 0; place < kRows; ++place) {
        expected.push_back(keyAt(place) == deleted ? kAdded : keyAt(place));
        if (keyAt(place) != deleted) atTheEnd.push_back(keyAt(place));
      }
      atTheEnd.push_back(kAdded);
      if (keys != atTheEnd) {
        EXPECT_EQ(keys, expected);
      }
    } else {
      for (int key = 0; key < kRows; ++key)
        if (key != deleted) expected.push_back(key);
      expected.push_back(kAdded);
      EXPECT_EQ(keys, expected);
    }
    EXPECT_EQ(badContent, 0);
    EXPECT_TRUE(child.Finish());
  }
}

// A spill writes a transaction's pages before its commit and holds the
// changed table headers back until the commit: a writer killed in the
// middle of one leaves record pages changed beside its journal while the
// table's header still shows the write counter it had.  A walk that read
// the table before (half-way through, its batch in hand) and a walk begun
// afterwards both give the rows as last committed: the next read bracket
// restores the file first, whatever the header it finds says.  The other
// process changes the rows from the last key back, so the rows it spills
// are the ones the first walk has still to reach.
TEST(DiskLocksTables, AWalkGivesTheCommittedRowsAfterAnotherProcessDiedInTheMiddleOfASpill) {
  constexpr int kRows = 1500;
  auto nameOf = [](int key) { return "name-" + std::to_string(key) + std::string(200, 'x'); };
  auto keyAt = [](int place) { return (place * 1237) % kRows; };
  for (const bool enciphered : {false, true}) {
    SCOPED_TRACE(enciphered ? "Blowfish" : "plain");
    ScratchDir dir;
    auto connect = [&](TUdbDataBase& db) { ConnectQuickly(db, dir, enciphered, "spill-key"); };
    TUdbDataBase a;
    connect(a);
    CreateAndConnect(a, enciphered, "spill-key");
    CreateScatteredGzk(a, kRows, keyAt, nameOf, enciphered, false);

    TUdbDataBase b;
    TUdbTable tb;
    TStepChild child({[&] {
                        connect(b);
                        b.SetConnected(true);
                        tb.SetDataBase(&b);
                        tb.SetTableName("gzk");
                        tb.Open();
                      },
                      [&] {
                        b.DiskMgr()->SetSpillLimit(4);
                        b.DiskMgr()->File().AfterCommitWrite = [](int n) {
                          if (n == 2) ::raise(SIGKILL);
                        };
                        b.StartTransaction();
                        for (tb.Last(); !tb.Bof(); tb.Prior()) {
                          tb.Edit();
                          tb.FieldByName("F01")->SetAsFloat(9);
                          tb.Post();
                        }
                        b.Commit();  // not reached: the spill's second page write kills the process
                      }});
    ASSERT_TRUE(child.StepDone());  // connected

    TUdbTable ta;
    ta.SetDataBase(&a);
    ta.SetTableName("gzk");
    ta.Open();
    std::vector<int> keys;
    int badContent = 0;
    auto take = [&] {
      const int key = ta.FieldByName("ZGBH")->AsInteger();
      keys.push_back(key);
      if (ta.FieldByName("F01")->AsFloat() != 0 || ta.FieldByName("NAME")->AsString() != nameOf(key)) ++badContent;
    };
    for (ta.First(); !ta.Eof() && keys.size() < kRows / 2; ta.Next()) take();
    const std::uint32_t counter = ta.TableDef().Header()->PeekWriteCounter();

    child.Go();
    EXPECT_FALSE(child.StepDone());  // killed in its spill
    const std::string journal = dir.Native() + "/GZ.jnl";
    ASSERT_EQ(::access(journal.c_str(), F_OK), 0) << "the spill left no journal";
    EXPECT_EQ(ta.TableDef().Header()->PeekWriteCounter(), counter) << "the spill wrote the table's header";

    for (; !ta.Eof(); ta.Next()) take();
    std::vector<int> all(kRows);
    for (int key = 0; key < kRows; ++key) all[static_cast<size_t>(key)] = key;
    EXPECT_EQ(keys, all);
    EXPECT_EQ(badContent, 0);
    EXPECT_NE(::access(journal.c_str(), F_OK), 0);

    keys.clear();
    badContent = 0;
    for (ta.First(); !ta.Eof(); ta.Next()) take();
    EXPECT_EQ(keys, all);
    EXPECT_EQ(badContent, 0);
  }
}

// Look-ups bring every page of a plain table into the connection's cache
// and the pages it keeps; a walk after them copies its records from those
// pages rather than from the file's view.  Another process then commits
// an edit (a record rewritten on a page held here), a delete and a new
// row (without a department): the next walks, in key order and over one
// department's range, give the rows as committed, never the bytes the
// held pages had before.
TEST(DiskLocksTables, AWalkAfterLookUpsGivesTheRowsAnotherProcessCommittedOnPagesItHeld) {
  constexpr int kRows = 2000;
  constexpr int kEdited = 1234, kDeleted = 1500, kAdded = 5000;  // keys
  auto nameOf = [](int key) { return "name-" + std::to_string(key) + std::string(200, 'x'); };
  auto keyAt = [](int place) { return (place * 1237) % kRows; };  // scattered over the file
  ScratchDir dir;
  auto connect = [&](TUdbDataBase& db) { ConnectQuickly(db, dir); };
  TUdbDataBase a;
  connect(a);
  a.CreateDatabase();
  a.SetConnected(true);
  CreateScatteredGzk(a, kRows, keyAt, nameOf, false, true);
  TUdbDataBase b;
  TUdbTable tb;
  TStepChild child(EditDeleteAddSteps(b, tb, connect, nameOf, kEdited, kDeleted, kAdded));
  ASSERT_TRUE(child.StepDone());  // connected

  TUdbTable ta;
  ta.SetDataBase(&a);
  ta.SetTableName("gzk");
  ta.Open();
  for (int key = 0; key < kRows; ++key) {
    ASSERT_TRUE(ta.FindKey({Variant(key)})) << key;
    ASSERT_EQ(ta.FieldByName("F01")->AsFloat(), 0) << key;
  }
  // Every row of the current index or range once, in order, with content
  // as committed: F01 777 for the edited row, 5 for the new one.
  auto walk = [&](bool committed, const char* what) {
    SCOPED_TRACE(what);
    std::vector<int> keys;
    int badContent = 0;
    for (ta.First(); !ta.Eof(); ta.Next()) {
      const int key = ta.FieldByName("ZGBH")->AsInteger();
      keys.push_back(key);
      const double expect = committed && key == kEdited ? 777 : key == kAdded ? 5 : 0;
      if (ta.FieldByName("F01")->AsFloat() != expect || ta.FieldByName("NAME")->AsString() != nameOf(key))
        ++badContent;
    }
    EXPECT_EQ(badContent, 0);
    return keys;
  };
  std::vector<int> all(kRows), committedAll;
  for (int key = 0; key < kRows; ++key) all[static_cast<size_t>(key)] = key;
  for (int key : all)
    if (key != kDeleted) committedAll.push_back(key);
  committedAll.push_back(kAdded);

  TUdbFile& file = a.DiskMgr()->File();
  const std::int64_t heldBefore = file.HeldReads();
  EXPECT_EQ(walk(false, "before the other process commits"), all);
  EXPECT_GT(file.HeldReads(), heldBefore + kRows / 2) << "the walk did not copy from the pages the look-ups read";

  child.Go();
  ASSERT_TRUE(child.StepDone());  // the other process has committed
  EXPECT_EQ(walk(true, "after the other process's commit"), committedAll);
  ta.SetIndexName("ByDept");
  ta.SetRange({Variant(0)}, {Variant(0)});
  std::vector<int> department;
  for (int key : committedAll)
    if (key % 10 == 0 && key != kAdded) department.push_back(key);  // the new row has no department
  std::vector<int> ranged = walk(true, "a department's range");
  std::sort(ranged.begin(), ranged.end());
  EXPECT_EQ(ranged, department);
  ta.CancelRange();
  EXPECT_TRUE(child.Finish());
}

// A commit of many Blowfish pages (a table filled in one transaction) seals
// them side by side; another process reads every row back by key, twice
// (the second round after the other process has appended as many rows again
// and committed), and finds each row's own content.
TEST(DiskLocksTables, RowsAnotherProcessAppendedToABlowfishTableInOneTransactionReadBackWhole) {
  static constexpr int kRows = 700;
  auto nameOf = [](int key) { return "name-" + std::to_string(key) + std::string(120 + key % 90, 'c'); };
  ScratchDir dir;
  auto connect = [&](TUdbDataBase& db) { ConnectEnciphered(db, dir); };
  TUdbDataBase a;
  CreateEnciphered(a, dir);
  TUdbDataBase b;
  TUdbTable tb;
  TStepChild child({[&] {
                      connect(b);
                      b.SetConnected(true);
                      CreateScatteredGzk(b, kRows, [](int i) { return (i * 389) % kRows; }, nameOf, true, false);
                    },
                    [&] {
                      tb.SetDataBase(&b);
                      tb.SetTableName("gzk");
                      tb.Open();
                      b.StartTransaction();
                      for (int key = kRows; key < 2 * kRows; ++key) {
                        tb.Append();
                        tb.FieldByName("ZGBH")->SetAsInteger(key);
                        tb.FieldByName("F01")->SetAsFloat(key);
                        tb.FieldByName("NAME")->SetAsString(nameOf(key));
                        tb.Post();
                      }
                      b.Commit();
                    }});
  for (const int rows : {kRows, 2 * kRows}) {
    SCOPED_TRACE(std::to_string(rows) + " rows");
    ASSERT_TRUE(child.StepDone());
    TUdbTable t;
    t.SetDataBase(&a);
    t.SetTableName("gzk");
    t.Open();
    EXPECT_EQ(t.RecordCount(), rows);
    for (int key = 0; key < rows; ++key) {
      ASSERT_TRUE(t.FindKey({Variant(key)})) << key;
      ASSERT_EQ(t.FieldByName("NAME")->AsString(), nameOf(key)) << key;
      ASSERT_EQ(t.FieldByName("F01")->AsFloat(), key < kRows ? 0.0 : double(key)) << key;
    }
    t.Close();
    if (rows == kRows) child.Go();
  }
  EXPECT_TRUE(child.Finish());
}

// A Blowfish table larger than what the reading connection keeps deciphered
// (its store cut to a few pages): the walk in key order comes back to each
// page long after it left, so records are deciphered alone from the file;
// pages read again soon are deciphered whole and kept.  Another process
// commits half-way an edit (of a row whose page this one had read whole
// and kept just before), a delete and a new row.  The walk gives every row
// once with its content and sees all three; look-ups of every key then
// give every row as committed; inside a transaction that wrote out part of
// its changes before the commit, look-ups and a walk give the
// transaction's own rows, not the file's.
TEST(DiskLocksTables, ABlowfishWalkAndLookUpsBeyondTheKeptPagesSeeEveryRowAsCommitted) {
  constexpr int kRows = 4000;
  constexpr int kEdited = 3900, kDeleted = 3950, kAdded = 9000;
  auto nameOf = [](int key) { return "name-" + std::to_string(key) + std::string(180 + key % 50, 'b'); };
  auto keyAt = [](int place) { return (place * 1237) % kRows; };
  ScratchDir dir;
  auto connect = [&](TUdbDataBase& db) { ConnectEnciphered(db, dir); };
  TUdbDataBase a;
  CreateEnciphered(a, dir);
  CreateScatteredGzk(a, kRows, keyAt, nameOf, true, false);
  a.SetConnected(false);
  connect(a);
  a.SetConnected(true);  // a cache of its least capacity
  TUdbFile& file = a.DiskMgr()->File();
  file.SetKeptPages(4);

  TUdbDataBase b;
  TUdbTable tb;
  TStepChild child(EditDeleteAddSteps(b, tb, connect, nameOf, kEdited, kDeleted, kAdded));
  ASSERT_TRUE(child.StepDone());  // connected

  TUdbTable ta;
  ta.SetDataBase(&a);
  ta.SetTableName("gzk");
  ta.Open();
  const auto contentOf = [&](int key) {
    return ta.FieldByName("F01")->AsFloat() == (key == kEdited ? 777 : key == kAdded ? 5 : 0) &&
           ta.FieldByName("NAME")->AsString() == nameOf(key);
  };
  std::vector<int> keys;
  int badContent = 0;
  for (ta.First(); !ta.Eof(); ta.Next()) {
    const int key = ta.FieldByName("ZGBH")->AsInteger();
    keys.push_back(key);
    if (!contentOf(key)) ++badContent;
    if (keys.size() == kRows / 2) {
      // The edited row's page read whole (a second read soon after the
      // first) and kept, then changed by the other process.
      for (int k : {kEdited, kEdited, kDeleted, kDeleted}) ASSERT_TRUE(ta.FindKey({Variant(k)}));
      child.Go();
      ASSERT_TRUE(child.StepDone());  // the other process has committed
      // At once: the plain text kept before the commit is not served.
      ASSERT_TRUE(ta.FindKey({Variant(kEdited)}));
      EXPECT_EQ(ta.FieldByName("F01")->AsFloat(), 777);
      EXPECT_FALSE(ta.FindKey({Variant(kDeleted)}));
      ASSERT_TRUE(ta.FindKey({Variant(key)}));  // back to where the walk stands
    }
  }
  std::vector<int> expected;
  for (int key = 0; key < kRows; ++key)
    if (key != kDeleted) expected.push_back(key);
  expected.push_back(kAdded);
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(badContent, 0);
  EXPECT_TRUE(child.Finish());
  EXPECT_GT(file.Cache().PieceReads(), kRows / 2);  // the walk did read records alone

  int missing = 0;
  badContent = 0;
  for (int key : expected) {
    if (!ta.FindKey({Variant(key)}))
      ++missing;
    else if (!contentOf(key))
      ++badContent;
  }
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(badContent, 0);
  EXPECT_FALSE(ta.FindKey({Variant(kDeleted)}));

  // Inside a transaction whose changes partly went to the file before the
  // commit (spilled: held, not in the cache), the pending rows are read.
  file.SetSpillLimit(6);
  a.StartTransaction();
  int edits = 0;
  for (int key = 1; key < kRows; key += 7) {
    if (key == kDeleted) continue;
    ASSERT_TRUE(ta.FindKey({Variant(key)}));
    ta.Edit();
    ta.FieldByName("F01")->SetAsFloat(1000 + key);
    ta.Post();
    ++edits;
  }
  EXPECT_GT(file.Spills(), 0);
  const auto pending = [&](int key) {
    const double f = ta.FieldByName("F01")->AsFloat();
    return key % 7 == 1 ? f == 1000 + key : f == (key == kEdited ? 777 : key == kAdded ? 5 : 0);
  };
  badContent = 0;
  for (int key = 1; key < kRows; key += 3)
    if (key != kDeleted && (!ta.FindKey({Variant(key)}) || !pending(key))) ++badContent;
  int walked = 0;
  for (ta.First(); !ta.Eof(); ta.Next()) {
    ++walked;
    if (!pending(ta.FieldByName("ZGBH")->AsInteger())) ++badContent;
  }
  EXPECT_EQ(walked, static_cast<int>(expected.size()));
  EXPECT_EQ(badContent, 0);
  a.Rollback();
  EXPECT_GT(edits, 500);
}

// Look-ups on a plain table several times larger than its page cache and
// kept pages read each record alone from the file (its page stays out, so
// the index pages stay in): before and after another process's commit
// (an edit, a delete, a new row) every look-up gives the row as committed,
// inside a read transaction too (reading records alone as well); inside
// a transaction whose changes partly went to the file before the commit
// (spilled), the pending rows, and after its rollback the committed ones
// again.
TEST(DiskLocksTables, PlainLookUpsBeyondTheKeptPagesReadRecordsAloneAndSeeEveryRowAsCommitted) {
  constexpr int kRows = 4000;
  constexpr int kEdited = 3900, kDeleted = 3950, kAdded = 9000;
  auto nameOf = [](int key) { return "name-" + std::to_string(key) + std::string(180 + key % 50, 'p'); };
  auto keyAt = [](int place) { return (place * 1237) % kRows; };
  ScratchDir dir;
  auto connect = [&](TUdbDataBase& db) { ConnectQuickly(db, dir); };
  TUdbDataBase a;
  connect(a);
  a.CreateDatabase();
  a.SetConnected(true);
  CreateScatteredGzk(a, kRows, keyAt, nameOf, false, false);
  a.SetConnected(false);
  a.SetConnected(true);  // a cache of its least capacity
  TUdbFile& file = a.DiskMgr()->File();
  file.SetKeptPages(4);

  TUdbDataBase b;
  TUdbTable tb;
  TStepChild child(EditDeleteAddSteps(b, tb, connect, nameOf, kEdited, kDeleted, kAdded));
  ASSERT_TRUE(child.StepDone());  // connected

  TUdbTable ta;
  ta.SetDataBase(&a);
  ta.SetTableName("gzk");
  ta.Open();
  bool committed = false;
  const auto asCommitted = [&](int key) {
    const double f01 = !committed ? 0 : key == kEdited ? 777 : key == kAdded ? 5 : 0;
    return ta.FieldByName("F01")->AsFloat() == f01 && ta.FieldByName("NAME")->AsString() == nameOf(key);
  };
  // Every key of the table in a scattered order, the record read and
  // checked at each.
  const auto lookUps = [&](const std::function<bool(int)>& rowIsRight) {
    int wrong = 0;
    for (int place = 0; place < kRows; ++place) {
      const int key = (place * 7919) % kRows;
      const bool gone = committed && key == kDeleted;
      if (ta.FindKey({Variant(key)}) == gone || (!gone && !rowIsRight(key))) ++wrong;
    }
    if (committed && (!ta.FindKey({Variant(kAdded)}) || !rowIsRight(kAdded))) ++wrong;
    return wrong;
  };
  EXPECT_EQ(lookUps(asCommitted), 0);
  EXPECT_GT(file.Cache().PieceReads(), kRows / 2);  // the records were read alone

  child.Go();
  ASSERT_TRUE(child.StepDone());  // the other process has committed
  EXPECT_TRUE(child.Finish());
  committed = true;
  EXPECT_EQ(lookUps(asCommitted), 0);
  std::int64_t piecesBefore = file.Cache().PieceReads();
  a.StartTransaction();  // reading only
  EXPECT_EQ(lookUps(asCommitted), 0);
  a.Commit();
  EXPECT_GT(file.Cache().PieceReads(), piecesBefore + kRows / 2);

  file.SetSpillLimit(6);
  a.StartTransaction();
  int edits = 0;
  for (int key = 1; key < kRows; key += 7) {
    if (key == kDeleted) continue;
    ASSERT_TRUE(ta.FindKey({Variant(key)}));
    ta.Edit();
    ta.FieldByName("F01")->SetAsFloat(1000 + key);
    ta.Post();
    ++edits;
  }
  EXPECT_GT(edits, 500);
  EXPECT_GT(file.Spills(), 0);
  EXPECT_EQ(lookUps([&](int key) {
              return key % 7 == 1 && key < kRows ? ta.FieldByName("F01")->AsFloat() == 1000 + key : asCommitted(key);
            }),
            0);
  a.Rollback();
  EXPECT_EQ(lookUps(asCommitted), 0);
}

// Key searches inside transactions of one process, while another process
// commits between them first 2,000 new rows (the index gains levels) and
// then deletes them and more (it loses them again): each transaction's
// searches find the rows as the last commit left them.  The tree's
// description is read again only when the table's header moved, so a
// search that kept the old one would read the grown tree as one level.
TEST(DiskLocksTables, KeySearchesInATransactionFollowTheIndexAnotherProcessReshaped) {
  auto nameOf = [](int key) { return "name-" + std::to_string(key) + std::string(150, 'k'); };
  ScratchDir dir;
  TUdbDataBase a;
  ConnectQuickly(a, dir);
  a.CreateDatabase();
  a.SetConnected(true);
  auto open = [](TUdbDataBase& db, TUdbTable& t) {
    t.SetDataBase(&db);
    t.SetTableName("gzk");
    t.SetIndexName("PK");
    t.Open();
  };
  auto add = [&](TUdbTable& t, int key) {
    t.Append();
    t.FieldByName("ZGBH")->SetAsInteger(key);
    t.FieldByName("NAME")->SetAsString(nameOf(key));
    t.Post();
  };
  {
    TUdbTable t;
    t.SetDataBase(&a);
    t.SetTableName("gzk");
    t.FieldDefs()->Add("ZGBH", ftInteger);
    t.FieldDefs()->Add("NAME", ftString, 200);
    t.IndexDefs()->Add("PK", "ZGBH", TIndexOptions() << ixPrimary);
    t.IndexDefs()->Add("ByName", "NAME", TIndexOptions());
    t.CreateTable();
    t.Open();
    for (int key = 0; key < 10; ++key) add(t, key);
  }
  TUdbDataBase b;
  TUdbTable tb;
  std::vector<std::function<void()>> steps;
  steps.push_back([&] {
    ConnectQuickly(b, dir);
    b.SetConnected(true);
    open(b, tb);
  });
  steps.push_back([&] {
    b.StartTransaction();
    for (int key = 1000; key < 3000; ++key) add(tb, key);
    b.Commit();
  });
  steps.push_back([&] {
    b.StartTransaction();
    for (int key = 0; key < 3000; ++key)
      if ((key < 5 || key >= 1000) && tb.FindKey({Variant(key)})) tb.Delete();
    b.Commit();
  });
  TStepChild child(std::move(steps));
  ASSERT_TRUE(child.StepDone());  // connected

  TUdbTable ta;
  open(a, ta);
  auto found = [&](int key) {
    if (!ta.FindKey({Variant(key)})) return false;
    return ta.FieldByName("NAME")->AsString() == nameOf(key);
  };
  a.StartTransaction();
  EXPECT_TRUE(found(5));
  EXPECT_FALSE(found(2000));
  a.Commit();

  child.Go();
  ASSERT_TRUE(child.StepDone());  // 2,000 rows added
  a.StartTransaction();
  for (int key : {1000, 1999, 2999, 5}) EXPECT_TRUE(found(key)) << key;
  ta.SetIndexName("ByName");
  EXPECT_TRUE(ta.FindKey({Variant(AnsiString(nameOf(2500)))}));
  ta.SetIndexName("PK");
  EXPECT_EQ(ta.RecordCount(), 2010);
  a.Commit();
  EXPECT_TRUE(found(2222));  // and outside a transaction

  child.Go();
  ASSERT_TRUE(child.StepDone());  // all but five of them deleted
  a.StartTransaction();
  for (int key : {1000, 2999, 3}) EXPECT_FALSE(found(key)) << key;
  for (int key : {5, 9}) EXPECT_TRUE(found(key)) << key;
  EXPECT_EQ(ta.RecordCount(), 5);
  a.Commit();
  EXPECT_TRUE(child.Finish());
}

// Deletes committed by one process, scattered over three indexes: another
// process that walks every index and looks rows up between the commits
// sees each index whole after each commit (a rolled-back run of deletes:
// nothing gone), in order, every kept row found and no deleted one.  A row
// found by that process, whose index another process then reshapes
// (hundreds of its neighbours deleted, new rows written beside it), is
// deleted from every index by its Delete; the cursor stands on the next
// row of the order in use, and the file's space accounts for every block.
TEST(DiskLocksTables, DeletesOfAnotherProcessLeaveEveryIndexWholeAndADeleteAfterAReshapeFindsItsRow) {
  constexpr int kRows = 2400;
  auto nameOf = [](int key) {
    char text[16];
    std::snprintf(text, sizeof text, "N%05d", (key * 7) % 100000);
    return std::string(text) + std::string(120, 'n');
  };
  auto deptOf = [](int key) { return "D" + std::to_string(10 + key % 13); };
  ScratchDir dir;
  TUdbDataBase a;
  ConnectQuickly(a, dir);
  a.CreateDatabase();
  a.SetConnected(true);
  auto open = [](TUdbDataBase& db, TUdbTable& t, const char* index) {
    t.SetDataBase(&db);
    t.SetTableName("gzk");
    t.SetIndexName(index);
    t.Open();
  };
  auto add = [&](TUdbTable& t, int key) {
    t.Append();
    t.FieldByName("ZGBH")->SetAsInteger(key);
    t.FieldByName("DEPT")->SetAsString(AnsiString(deptOf(key)));
    t.FieldByName("NAME")->SetAsString(AnsiString(nameOf(key)));
    t.Post();
  };
  {
    TUdbTable t;
    t.SetDataBase(&a);
    t.SetTableName("gzk");
    t.FieldDefs()->Add("ZGBH", ftInteger);
    t.FieldDefs()->Add("DEPT", ftString, 4);
    t.FieldDefs()->Add("NAME", ftString, 200);
    t.IndexDefs()->Add("PK", "ZGBH", TIndexOptions() << ixPrimary);
    t.IndexDefs()->Add("ByDept", "DEPT", TIndexOptions());
    t.IndexDefs()->Add("ByName", "NAME", TIndexOptions());
    t.CreateTable();
    t.Open();
    a.StartTransaction();
    for (int key = 0; key < kRows; ++key) add(t, (key * 1021) % kRows);
    a.Commit();
  }
  // Four runs of 300 scattered deletes, the second rolled back; then the
  // reshape around the row the parent holds.
  std::vector<int> order(kRows);
  for (int i = 0; i < kRows; ++i) order[static_cast<size_t>(i)] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(1961));
  const int held = order[static_cast<size_t>(kRows - 1)];
  const std::string heldName = nameOf(held);
  auto nearHeld = [&](int key) { return key != held && std::abs(key - held) <= 300; };
  TUdbDataBase b;
  TUdbTable tb;
  std::vector<std::function<void()>> steps;
  steps.push_back([&] {
    ConnectQuickly(b, dir);
    b.SetConnected(true);
    open(b, tb, "PK");
  });
  for (int run = 0; run < 4; ++run) {
    steps.push_back([&, run] {
      b.StartTransaction();
      for (int i = run * 300; i < run * 300 + 300; ++i) {
        if (!tb.FindKey({Variant(order[static_cast<size_t>(i)])})) throw std::runtime_error("row not found");
        tb.Delete();
      }
      run == 1 ? b.Rollback() : b.Commit();
    });
  }
  steps.push_back([&] {
    b.StartTransaction();
    for (int key = 0; key < kRows; ++key)
      if (nearHeld(key) && tb.FindKey({Variant(key)})) tb.Delete();
    for (int key = kRows; key < kRows + 400; ++key) add(tb, key);
    b.Commit();
  });
  TStepChild child(std::move(steps));
  ASSERT_TRUE(child.StepDone());  // connected

  std::vector<bool> kept(kRows + 400, false);
  for (int key = 0; key < kRows; ++key) kept[static_cast<size_t>(key)] = true;
  TUdbTable ta;
  open(a, ta, "PK");
  auto keys = [&](const char* index) {
    ta.SetIndexName(index);
    std::vector<int> out;
    for (ta.First(); !ta.Eof(); ta.Next()) out.push_back(ta.FieldByName("ZGBH")->AsInteger());
    return out;
  };
  auto check = [&](const std::string& when) {
    SCOPED_TRACE(when);
    std::vector<int> byKey, byName;
    for (int key = 0; key < static_cast<int>(kept.size()); ++key)
      if (kept[static_cast<size_t>(key)]) byKey.push_back(key);
    byName = byKey;
    std::sort(byName.begin(), byName.end(), [&](int x, int y) { return nameOf(x) < nameOf(y); });
    EXPECT_EQ(keys("PK"), byKey);
    EXPECT_EQ(keys("ByName"), byName);
    std::vector<int> byDept = keys("ByDept");
    EXPECT_TRUE(std::is_sorted(byDept.begin(), byDept.end(), [&](int x, int y) { return deptOf(x) < deptOf(y); }));
    std::sort(byDept.begin(), byDept.end());
    EXPECT_EQ(byDept, byKey);
    int wrong = 0;
    ta.SetIndexName("PK");
    for (int key = 0; key < static_cast<int>(kept.size()); key += 3)
      wrong += ta.FindKey({Variant(key)}) != kept[static_cast<size_t>(key)];
    ta.SetIndexName("ByName");
    for (int key = 1; key < static_cast<int>(kept.size()); key += 5)
      wrong += ta.FindKey({Variant(AnsiString(nameOf(key)))}) != kept[static_cast<size_t>(key)];
    EXPECT_EQ(wrong, 0);
  };
  check("before");
  for (int run = 0; run < 4; ++run) {
    child.Go();
    ASSERT_TRUE(child.StepDone());
    if (run != 1)
      for (int i = run * 300; i < run * 300 + 300; ++i) kept[static_cast<size_t>(order[static_cast<size_t>(i)])] = false;
    check("after run " + std::to_string(run));
  }
  // The parent stands on its row by name; the child reshapes the indexes
  // around it; the parent's Delete must still find and remove that row.
  ta.SetIndexName("ByName");
  ASSERT_TRUE(ta.FindKey({Variant(AnsiString(heldName))}));
  child.Go();
  ASSERT_TRUE(child.StepDone());
  for (int key = 0; key < kRows; ++key)
    if (nearHeld(key)) kept[static_cast<size_t>(key)] = false;
  for (int key = kRows; key < kRows + 400; ++key) kept[static_cast<size_t>(key)] = true;
  ta.Delete();
  kept[static_cast<size_t>(held)] = false;
  std::string after;  // the next name of the order in use, or the last
  for (int key = 0; key < static_cast<int>(kept.size()); ++key)
    if (kept[static_cast<size_t>(key)] && nameOf(key) > heldName && (after.empty() || nameOf(key) < after))
      after = nameOf(key);
  EXPECT_EQ(std::string(ta.FieldByName("NAME")->AsString()), after);
  check("after the delete of a row whose neighbours another process changed");
  EXPECT_TRUE(child.Finish());
  ta.Close();
  EXPECT_EQ(CheckFileSpace(a), std::vector<std::string>{});
}

// Deletes by key as an office makes them: each row found by its code, the
// cursor then on the next code, whose record lies a page further on (rows
// were appended department by department in turn), and a walk over one
// department inside the same transaction.  Between this process's
// transactions (one rolled back) another process commits new pay values
// for every row and deletes rows of its own.  Every next row the cursor
// lands on, every row of a walk, and at the end every index, show exactly
// the rows left with the values last committed: no page read ahead of the
// other process's commit is served after it.
TEST(DiskLocksTables, DeletesByKeyInTransactionsSeeEveryValueAnotherProcessCommittedBetween) {
  constexpr int kDepts = 10;
  constexpr int kPerDept = 240;
  constexpr int kRows = kDepts * kPerDept;
  auto codeOf = [](int i) { return (i % kDepts) * 1000 + i / kDepts; };  // the i-th row appended
  ScratchDir dir;
  TUdbDataBase a;
  ConnectQuickly(a, dir);
  a.CreateDatabase();
  a.SetConnected(true);
  auto open = [](TUdbDataBase& db, TUdbTable& t) {
    t.SetDataBase(&db);
    t.SetTableName("gzk");
    t.SetIndexName("PK");
    t.Open();
  };
  {
    TUdbTable t;
    t.SetDataBase(&a);
    t.SetTableName("gzk");
    t.FieldDefs()->Add("ZGBH", ftInteger);
    t.FieldDefs()->Add("DEPT", ftString, 4);
    t.FieldDefs()->Add("PAY", ftInteger);
    t.FieldDefs()->Add("NAME", ftString, 250);
    t.FieldDefs()->Add("NOTE", ftString, 100);
    t.IndexDefs()->Add("PK", "ZGBH", TIndexOptions() << ixPrimary);
    t.IndexDefs()->Add("ByDept", "DEPT", TIndexOptions());
    t.CreateTable();
    t.Open();
    a.StartTransaction();
    for (int i = 0; i < kRows; ++i) {
      t.Append();
      t.FieldByName("ZGBH")->SetAsInteger(codeOf(i));
      t.FieldByName("DEPT")->SetAsString(AnsiString("D" + std::to_string(codeOf(i) / 1000)));
      t.FieldByName("PAY")->SetAsInteger(0);
      t.FieldByName("NAME")->SetAsString(AnsiString(std::string(240, 'n') + std::to_string(i)));
      t.FieldByName("NOTE")->SetAsString("note");
      t.Post();
    }
    a.Commit();
  }
  std::map<int, int> pay;  // the rows left and their last committed value
  for (int i = 0; i < kRows; ++i) pay[codeOf(i)] = 0;
  // The other process: each round sets every row's pay to the round's
  // number and deletes the first rows left of one department.
  constexpr int kRounds = 5;
  TUdbDataBase b;
  TUdbTable tb;
  std::vector<std::function<void()>> steps;
  steps.push_back([&] {
    ConnectQuickly(b, dir);
    b.SetConnected(true);
    open(b, tb);
  });
  for (int round = 1; round <= kRounds; ++round) {
    steps.push_back([&, round] {
      b.StartTransaction();
      for (tb.First(); !tb.Eof(); tb.Next()) {
        tb.Edit();
        tb.FieldByName("PAY")->SetAsInteger(round * 100 + tb.FieldByName("ZGBH")->AsInteger() % 97);
        tb.Post();
      }
      tb.SetIndexName("ByDept");
      tb.SetRange({Variant(AnsiString("D" + std::to_string(round)))}, {Variant(AnsiString("D" + std::to_string(round)))});
      for (int n = 0; n < 5 && !tb.Eof(); ++n) tb.Delete();
      tb.CancelRange();
      tb.SetIndexName("PK");
      b.Commit();
    });
  }
  TStepChild child(std::move(steps));
  ASSERT_TRUE(child.StepDone());  // connected

  TUdbTable ta;
  open(a, ta);
  std::mt19937 random(6161);
  int wrong = 0;
  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    child.Go();
    ASSERT_TRUE(child.StepDone());
    // What the other process committed: the new values, its deletes.
    for (auto& [code, value] : pay) value = round * 100 + code % 97;
    {
      ta.SetIndexName("ByDept");
      const Variant dept(AnsiString("D" + std::to_string(round)));
      ta.SetRange({dept}, {dept});
      std::vector<int> codes;
      for (ta.First(); !ta.Eof(); ta.Next()) codes.push_back(ta.FieldByName("ZGBH")->AsInteger());
      ta.CancelRange();
      ta.SetIndexName("PK");
      int gone = 0;
      for (auto it = pay.lower_bound(round * 1000); it != pay.end() && it->first < round * 1000 + 1000 && gone < 5;)
        if (std::find(codes.begin(), codes.end(), it->first) == codes.end()) {
          it = pay.erase(it);
          ++gone;
        } else {
          ++it;
        }
      EXPECT_EQ(gone, 5);
    }
    std::vector<int> left;
    for (const auto& entry : pay) left.push_back(entry.first);
    std::shuffle(left.begin(), left.end(), random);
    const bool rollBack = round == 2;
    std::map<int, int> before = pay;
    a.StartTransaction();
    // A department walked in key order: its rows lie a page apart, in file
    // order, so the walk reads on ahead.
    const int walked = (round + 4) % kDepts;
    ta.FindNearest({Variant(walked * 1000)});
    for (; !ta.Eof() && ta.FieldByName("ZGBH")->AsInteger() < walked * 1000 + 1000; ta.Next())
      wrong += ta.FieldByName("PAY")->AsInteger() != pay[ta.FieldByName("ZGBH")->AsInteger()];
    for (int n = 0; n < 60; ++n) {
      const int code = left[static_cast<size_t>(n)];
      ASSERT_TRUE(ta.FindKey({Variant(code)})) << code;
      wrong += ta.FieldByName("PAY")->AsInteger() != pay[code];
      ta.Delete();
      pay.erase(code);
      auto next = pay.upper_bound(code);
      if (next != pay.end()) {
        EXPECT_EQ(ta.FieldByName("ZGBH")->AsInteger(), next->first);
        wrong += ta.FieldByName("PAY")->AsInteger() != next->second;
      }
    }
    if (rollBack) {
      a.Rollback();
      pay = before;
    } else {
      a.Commit();
    }
    EXPECT_EQ(wrong, 0);
  }
  // Every index holds exactly the rows left, with their last values.
  std::vector<std::pair<int, int>> byCode, want(pay.begin(), pay.end());
  for (ta.First(); !ta.Eof(); ta.Next())
    byCode.emplace_back(ta.FieldByName("ZGBH")->AsInteger(), ta.FieldByName("PAY")->AsInteger());
  EXPECT_EQ(byCode, want);
  ta.SetIndexName("ByDept");
  std::vector<int> byDept;
  for (ta.First(); !ta.Eof(); ta.Next()) byDept.push_back(ta.FieldByName("ZGBH")->AsInteger());
  std::sort(byDept.begin(), byDept.end());
  std::vector<int> codes;
  for (const auto& entry : pay) codes.push_back(entry.first);
  EXPECT_EQ(byDept, codes);
  EXPECT_TRUE(child.Finish());
  ta.Close();
  EXPECT_EQ(CheckFileSpace(a), std::vector<std::string>{});
}

namespace {

// The system's files, with every read of the database file waiting a
// little before it is made: a connection on it reads its pages more
// slowly than the decipher threads can take them.
class TSlowReadFile : public TUdbFileIO {
 public:
  explicit TSlowReadFile(std::unique_ptr<TUdbFileIO> file) : file_(std::move(file)) {}
  std::int64_t ReadAt(std::int64_t offset, void* buffer, std::int64_t count) override {
    Wait();
    return file_->ReadAt(offset, buffer, count);
  }
  std::int64_t ReadScattered(std::int64_t offset, std::uint8_t* const* buffers, int count,
                             std::int64_t size) override {
    Wait();
    return file_->ReadScattered(offset, buffers, count, size);
  }
  std::int64_t WriteAt(std::int64_t offset, const void* buffer, std::int64_t count) override {
    return file_->WriteAt(offset, buffer, count);
  }
  std::int64_t WriteGathered(std::int64_t offset, const std::uint8_t* const* buffers, int count,
                             std::int64_t size) override {
    return file_->WriteGathered(offset, buffers, count, size);
  }
  const std::uint8_t* MapForRead(std::int64_t& readable) override { return file_->MapForRead(readable); }
  std::int64_t Size() override { return file_->Size(); }
  bool SetSize(std::int64_t size) override { return file_->SetSize(size); }
  bool Flush() override { return file_->Flush(); }
  void StartWriteBack(std::int64_t offset, std::int64_t count) override { file_->StartWriteBack(offset, count); }
  void Close() override { file_->Close(); }
  int Handle() const override { return file_->Handle(); }
  AnsiString ErrorText() const override { return file_->ErrorText(); }

 private:
  static void Wait() { std::this_thread::sleep_for(std::chrono::microseconds(300)); }
  std::unique_ptr<TUdbFileIO> file_;
};

class TSlowDatabaseReads : public TForwardingFileSystem {
 protected:
  std::unique_ptr<TUdbFileIO> Wrap(const AnsiString& path, std::unique_ptr<TUdbFileIO> file) override {
    const std::string name(path.c_str());
    if (!file || name.size() < 4 || name.compare(name.size() - 4, 4, ".udb") != 0) return file;
    return std::make_unique<TSlowReadFile>(std::move(file));
  }
};

}  // namespace

// A Blowfish walk reads the pages its batch misses on this thread while the
// decipher threads already take them: each page's cipher text must be the
// file's as it stands now before a thread deciphers it, never what the
// buffer held from an earlier read.  Here the reads are slow (the threads
// are always ahead of them), and another process rewrites every row
// between two walks (F01 of each row 1, then 2): each walk gives every row
// once with its content as last committed, in key order and in the order
// of the file.
TEST(DiskLocksTables, ABlowfishWalkWhosePagesComeSlowlyGivesEveryRowAsAnotherProcessLastCommittedIt) {
  constexpr int kRows = 2000;
  auto nameOf = [](int key) { return "name-" + std::to_string(key) + std::string(120 + key % 90, 'z'); };
  auto keyAt = [](int place) { return (place * 1237) % kRows; };
  ScratchDir dir;
  auto connect = [&](TUdbDataBase& db) { ConnectQuickly(db, dir, true, "slow-key"); };
  TUdbDataBase a;
  connect(a);
  CreateAndConnect(a, true, "slow-key");
  CreateScatteredGzk(a, kRows, keyAt, nameOf, true, false);
  a.SetConnected(false);
  TSlowDatabaseReads slow;
  a.SetFileSystem(&slow);
  connect(a);
  a.SetConnected(true);

  TUdbDataBase b;
  TUdbTable tb;
  std::vector<std::function<void()>> steps;
  steps.push_back([&] {
    connect(b);
    b.SetConnected(true);
    tb.SetDataBase(&b);
    tb.SetTableName("gzk");
    tb.Open();
  });
  for (const double value : {1.0, 2.0})
    steps.push_back([&tb, &b, value] {
      b.StartTransaction();
      for (tb.First(); !tb.Eof(); tb.Next()) {
        tb.Edit();
        tb.FieldByName("F01")->SetAsFloat(value);
        tb.Post();
      }
      b.Commit();
    });
  TStepChild child(std::move(steps));
  ASSERT_TRUE(child.StepDone());  // connected

  TUdbTable ta;
  ta.SetDataBase(&a);
  ta.SetTableName("gzk");
  ta.Open();
  for (const double committed : {0.0, 1.0, 2.0}) {
    for (const bool storage : {false, true}) {
      SCOPED_TRACE("F01 " + std::to_string(committed) + (storage ? ", storage order" : ", key order"));
      ta.SetStorageOrder(storage);
      std::vector<int> keys;
      int badContent = 0;
      for (ta.First(); !ta.Eof(); ta.Next()) {
        const int key = ta.FieldByName("ZGBH")->AsInteger();
        keys.push_back(key);
        if (ta.FieldByName("F01")->AsFloat() != committed || ta.FieldByName("NAME")->AsString() != nameOf(key))
          ++badContent;
      }
      std::vector<int> expected;
      for (int i = 0; i < kRows; ++i) expected.push_back(storage ? keyAt(i) : i);
      EXPECT_EQ(keys, expected);
      EXPECT_EQ(badContent, 0);
    }
    if (committed < 2) {
      child.Go();
      ASSERT_TRUE(child.StepDone());  // the other process has committed every row anew
    }
  }
  EXPECT_TRUE(child.Finish());
}
