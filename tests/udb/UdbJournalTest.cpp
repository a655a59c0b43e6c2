// The journal: a commit or a spill cut short at any write or flush is
// undone when the file is opened again; a journal that is not whole, not
// this file's, or of an earlier state is set aside unapplied; a read-only
// connection restores a hot journal before it reads.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "DiskPageChecks.h"
#include "Udb/cipher/Crc32.h"
#include "Udb/page/UdbJournal.h"
#include "UdbTestSupport.h"

namespace {

using udbfmt::GetU32;
constexpr int P = 4096;

std::uint32_t U32At(const std::vector<std::uint8_t>& bytes, size_t at) { return GetU32(bytes.data() + at); }

}  // namespace

// A commit cut short at any write - by the program's death (the file is
// closed with the commit half done) or by a power cut (only flushed bytes
// remain) - is undone from the journal when the file is opened again: the
// file holds exactly what it held before the transaction.
TEST(TDiskMgrJournal, ACommitCutShortAtAnyWriteIsUndoneWhenTheFileReopens) {
  for (bool powerCut : {false, true}) {
    for (int failAt = 0;; ++failAt) {
      TMemDatabase db;
      TUdbAddr keep = db.disk->AllocatePages(3, 5, Pages(1, 0x01).data(), 1, 1);
      TUdbAddr gone = db.disk->AllocatePages(3, 5, Pages(1, 0x02).data(), 1, 1);
      db.fs.Data(db.name)->durable = db.Bytes();
      const std::vector<std::uint8_t> before = db.Bytes();
      db.disk->StartTransaction();
      db.disk->FreePages(gone, 1);
      db.disk->AllocatePages(4, 5, Pages(1, 0x03).data(), 1, 1);
      db.disk->AllocatePages(4, 3, Pages(3, 0x04).data(), 3, 1);
      db.disk->WritePages(keep, 1, Pages(1, 0x05).data(), 5, 3);
      db.fs.FailWriteAfter(failAt);
      TCaughtError e = CatchUdb([&] { db.disk->Commit(); });
      db.fs.FailWriteAfter(-1);
      if (e.code == -1) {
        ASSERT_FALSE(db.fs.Exists(JournalFileNameFor(db.name)));
        break;
      }
      db.disk->Close();  // the program dies here
      if (powerCut) db.fs.Crash();
      db.Reopen();
      EXPECT_FALSE(db.fs.Exists(JournalFileNameFor(db.name))) << failAt;
      EXPECT_EQ(db.Bytes(), before) << "write " << failAt << (powerCut ? " power cut" : " killed");
      EXPECT_EQ(ReadPage(*db.disk, keep, 3), Pages(1, 0x01));
      ExpectUsableMap(*db.disk);
      ASSERT_LT(failAt, 60);
    }
  }
}

// A power cut after the flush of any file during commit leaves the old or
// the new state, never a mixture.
TEST(TDiskMgrJournal, APowerCutAtAnyFlushLeavesTheOldOrTheNewState) {
  std::vector<std::uint8_t> after;
  for (int flushAt = 0;; ++flushAt) {
    TMemDatabase db;
    TUdbAddr keep = db.disk->AllocatePages(3, 5, Pages(1, 0x01).data(), 1, 1);
    db.fs.Data(db.name)->durable = db.Bytes();
    const std::vector<std::uint8_t> before = db.Bytes();
    db.disk->StartTransaction();
    db.disk->WritePages(keep, 1, Pages(1, 0x05).data(), 5, 3);
    db.disk->AllocatePages(4, 5, Pages(2, 0x03).data(), 2, 1);
    db.fs.FailFlushAfter(flushAt);
    TCaughtError e = CatchUdb([&] { db.disk->Commit(); });
    db.fs.FailFlushAfter(-1);
    if (e.code == -1) {
      after = db.Bytes();
      db.fs.Crash();
      db.Reopen();
      EXPECT_EQ(db.Bytes(), after);  // a returned commit survives the power cut
      break;
    }
    db.disk->Close();
    db.fs.Crash();
    db.Reopen();
    EXPECT_EQ(db.Bytes(), before) << flushAt;
    ASSERT_LT(flushAt, 10);
  }
}

// Rolling back after a commit failed half-way restores the journal at once.
TEST(TDiskMgrJournal, RollbackAfterAHalfDoneCommitPutsTheOldPagesBack) {
  TMemDatabase db;
  TUdbAddr keep = db.disk->AllocatePages(3, 5, Pages(1, 0x01).data(), 1, 1);
  const std::vector<std::uint8_t> before = db.Bytes();
  db.disk->StartTransaction();
  db.disk->WritePages(keep, 1, Pages(1, 0x05).data(), 5, 3);
  db.disk->AllocatePages(4, 5, Pages(2, 0x03).data(), 2, 1);
  int writes = 0;
  db.disk->File().AfterCommitWrite = [&](int n) {
    writes = n;
    if (n == 2) throw std::runtime_error("stopped");
  };
  EXPECT_THROW(db.disk->Commit(), std::runtime_error);
  db.disk->File().AfterCommitWrite = nullptr;
  EXPECT_EQ(writes, 2);
  EXPECT_NE(db.Bytes(), before);
  db.disk->Rollback();
  EXPECT_EQ(db.Bytes(), before);
  EXPECT_FALSE(db.fs.Exists(JournalFileNameFor(db.name)));
  EXPECT_EQ(ReadPage(*db.disk, keep, 3), Pages(1, 0x01));
}

// A journal whose header or records are not whole never saw a database
// write: it is removed and the file left as it is.
TEST(TDiskMgrJournal, AJournalThatIsNotWholeIsRemovedOnly) {
  for (int cut : {0, 10, 31, 32 + 8 + 100}) {
    TMemDatabase db;
    TUdbAddr keep = db.disk->AllocatePages(3, 5, Pages(1, 0x01).data(), 1, 1);
    db.disk->StartTransaction();
    db.disk->WritePages(keep, 1, Pages(1, 0x05).data(), 5, 3);
    db.disk->File().AfterCommitWrite = [](int) { throw std::runtime_error("stopped"); };
    EXPECT_THROW(db.disk->Commit(), std::runtime_error);
    db.disk->Close();
    std::vector<std::uint8_t>& journal = db.fs.Bytes(JournalFileNameFor(db.name));
    ASSERT_GT(journal.size(), static_cast<size_t>(cut));
    journal.resize(static_cast<size_t>(cut));
    const std::vector<std::uint8_t> now = db.Bytes();
    db.Reopen();
    EXPECT_FALSE(db.fs.Exists(JournalFileNameFor(db.name)));
    EXPECT_EQ(db.Bytes(), now) << cut;
  }
}

TEST(TDiskMgrJournal, TheJournalLivesBesideTheDatabase) {
  EXPECT_EQ(JournalFileNameFor("/data/GZ.udb"), "/data/GZ.jnl");
  EXPECT_EQ(JournalFileNameFor("/d.x/data.db"), "/d.x/data_db.jnl");
}

// A transaction with more pending pages than the spill limit writes them
// to the file before its commit, their old contents journalled first: it
// still commits whole, rolls back whole, and a death at any write leaves
// the file as before the transaction once it is opened again.
TEST(TDiskMgrJournal, AHugeTransactionSpillsAndStaysAllOrNothing) {
  enum TEnd { kCommit, kRollback, kDeath };
  for (TEnd end : {kCommit, kRollback, kDeath}) {
    TMemDatabase db;
    db.disk->SetSpillLimit(4);
    TUdbAddr keep = db.disk->AllocatePages(3, 5, Pages(1, 0x01).data(), 1, 1);
    const std::vector<std::uint8_t> before = db.Bytes();
    db.disk->StartTransaction();
    db.disk->WritePages(keep, 1, Pages(1, 0x05).data(), 5, 3);
    std::vector<TUdbAddr> added;
    for (int i = 0; i < 30; ++i)
      added.push_back(db.disk->AllocatePages(4, 5, Pages(1, static_cast<std::uint8_t>(0x40 + i)).data(), 1, 1));
    EXPECT_GT(db.disk->File().Spills(), 0);
    EXPECT_LE(db.disk->File().HeldPages().Count(), 5);
    EXPECT_TRUE(db.fs.Exists(JournalFileNameFor(db.name)));
    EXPECT_NE(db.Bytes(), before);  // spilled pages are in the file already
    // The transaction reads its own spilled pages back.
    EXPECT_EQ(ReadPage(*db.disk, keep, 3), Pages(1, 0x05));
    EXPECT_EQ(ReadPage(*db.disk, added[2], 4), Pages(1, 0x42));
    if (end == kCommit) {
      db.disk->Commit();
      db.Reopen();
      EXPECT_EQ(ReadPage(*db.disk, keep, 3), Pages(1, 0x05));
      for (int i = 0; i < 30; ++i) EXPECT_EQ(ReadPage(*db.disk, added[i], 4), Pages(1, static_cast<std::uint8_t>(0x40 + i)));
      std::vector<TUdbAddr> pages;
      db.disk->MapPages().ListEntries(4, 1, pages, true);
      EXPECT_EQ(pages.size(), 30u);
    } else if (end == kRollback) {
      db.disk->Rollback();
      EXPECT_EQ(db.Bytes(), before);
      EXPECT_EQ(ReadPage(*db.disk, keep, 3), Pages(1, 0x01));
    } else {
      db.disk->Close();
      db.Reopen();
      EXPECT_EQ(db.Bytes(), before);
    }
    EXPECT_FALSE(db.fs.Exists(JournalFileNameFor(db.name))) << end;
    ExpectUsableMap(*db.disk);
  }
}

TEST(TDiskMgrJournal, ASpillingTransactionCutShortAtAnyWriteIsUndone) {
  for (int failAt = 0;; ++failAt) {
    TMemDatabase db;
    db.disk->SetSpillLimit(3);
    TUdbAddr keep = db.disk->AllocatePages(3, 5, Pages(1, 0x01).data(), 1, 1);
    db.fs.Data(db.name)->durable = db.Bytes();
    const std::vector<std::uint8_t> before = db.Bytes();
    db.fs.FailWriteAfter(failAt);
    TCaughtError e = CatchUdb([&] {
      db.disk->StartTransaction();
      db.disk->WritePages(keep, 1, Pages(1, 0x05).data(), 5, 3);
      for (int i = 0; i < 12; ++i) db.disk->AllocatePages(4, 5, Pages(1, static_cast<std::uint8_t>(i)).data(), 1, 1);
      db.disk->Commit();
    });
    db.fs.FailWriteAfter(-1);
    if (e.code == -1) break;
    db.disk->Close();  // the program dies with the transaction open
    db.Reopen();
    EXPECT_EQ(db.Bytes(), before) << "write " << failAt;
    ASSERT_LT(failAt, 200);
  }
}

// Records up to the first damaged one are restored: they were synced
// before their pages were overwritten; a later one never was relied on
// (the writes it was saved for waited for a flush that did not end).
TEST(TDiskMgrJournal, TheRestoreStopsAtTheFirstDamagedRecord) {
  TMemFileSystem fs;
  std::vector<std::uint8_t>& file = fs.Bytes("r.udb");
  file.assign(4 * P, 0x01);
  AnsiString error;
  auto db = fs.Open("r.udb", TUdbOpenMode(), error);
  ASSERT_TRUE(db);
  TUdbJournalWriter writer;
  writer.Begin(fs, "r.jnl", *db, P, fpFull);
  const std::vector<std::uint8_t> written(P, 0x77);
  writer.Add({TUdbAddr(1 * P)});  // a spill: saved, sealed, synced, written
  writer.Seal(TUdbAddr(1 * P), written.data());
  writer.Sync();
  std::memset(file.data() + P, 0x77, P);
  writer.Add({TUdbAddr(2 * P)});  // the commit: its flush never ended
  writer.Seal(TUdbAddr(2 * P), written.data());
  writer.Sync();
  writer.Close();
  fs.Bytes("r.jnl")[udbjnl::kHeaderSize + 2 * (8 + P) + 8 + 100] ^= 0xFF;  // page 2's record lost
  std::vector<TUdbAddr> pages;
  EXPECT_TRUE(RestoreUdbJournal(fs, "r.jnl", *db, P, fpFull, &pages));
  EXPECT_EQ(pages, std::vector<TUdbAddr>{TUdbAddr(1 * P)});
  EXPECT_EQ(file, std::vector<std::uint8_t>(4 * P, 0x01));
  EXPECT_FALSE(fs.Exists("r.jnl"));
}

// A journal of many pages - runs longer than a batch of records, scattered
// pages, a page named twice, the file's last page and pages past the old
// end - puts every saved page back whole and cuts the new ones off.
TEST(TDiskMgrJournal, ALargeJournalRestoresEveryPageItSaved) {
  TMemFileSystem fs;
  std::vector<std::uint8_t>& file = fs.Bytes("r.udb");
  constexpr int kPages = 200;
  file.resize(kPages * P);
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(i / P * 7 + i % 251);
  const std::vector<std::uint8_t> before = file;
  AnsiString error;
  auto db = fs.Open("r.udb", TUdbOpenMode(), error);
  ASSERT_TRUE(db);
  std::vector<TUdbAddr> pages;
  for (int p = 3; p < 150; ++p) pages.push_back(static_cast<TUdbAddr>(p * P));  // longer than a batch
  for (int p : {1, 160, 162, 199, 200, 150, 160, 202}) pages.push_back(static_cast<TUdbAddr>(p * P));
  TUdbJournalWriter writer;
  writer.Begin(fs, "r.jnl", *db, P, fpFull);
  writer.Add(std::vector<TUdbAddr>(pages.begin(), pages.begin() + 100));  // a spill, then the commit
  writer.Add(pages);
  const std::vector<std::uint8_t> written(P, 0x5A);
  for (TUdbAddr page : pages) writer.Seal(page, written.data());
  writer.Sync();
  writer.Close();
  for (TUdbAddr page : pages) {
    if (file.size() < page + P) file.resize(page + P);
    std::memcpy(file.data() + page, written.data(), P);
  }
  std::vector<TUdbAddr> restored;
  EXPECT_TRUE(RestoreUdbJournal(fs, "r.jnl", *db, P, fpFull, &restored));
  EXPECT_EQ(file.size(), before.size());
  EXPECT_TRUE(file == before);
  EXPECT_FALSE(fs.Exists("r.jnl"));
}

// A connection that only reads still never reads a half-written file.
TEST(TDiskMgrJournal, AReadOnlyConnectionRestoresAHotJournalFirst) {
  TMemDatabase db;
  TUdbAddr keep = db.disk->AllocatePages(3, 5, Pages(1, 0x01).data(), 1, 1);
  const std::vector<std::uint8_t> before = db.Bytes();
  db.disk->StartTransaction();
  db.disk->WritePages(keep, 1, Pages(1, 0x05).data(), 5, 3);
  db.disk->File().AfterCommitWrite = [](int) { throw std::runtime_error("the program dies here"); };
  EXPECT_THROW(db.disk->Commit(), std::runtime_error);
  db.disk->Close();
  EXPECT_NE(db.Bytes(), before);
  TDiskMgr reader;
  reader.SetFileSystem(&db.fs);
  reader.SetFileName(db.name);
  reader.SetMode(0 + 64);
  reader.Open();
  EXPECT_EQ(db.Bytes(), before);
  EXPECT_FALSE(db.fs.Exists(JournalFileNameFor(db.name)));
  reader.SetMasterKey("");
  EXPECT_EQ(ReadPage(reader, keep, 3), Pages(1, 0x01));
}

namespace {

// Dies in the middle of a commit that writes fill into page, leaving the
// commit's journal beside the file: a hot journal.  The page was written
// before the death.
void DieInCommit(TMemDatabase& db, TUdbAddr page, std::uint8_t fill) {
  db.disk->StartTransaction();
  db.disk->WritePages(page, 1, Pages(1, fill).data(), 5, 3);
  db.disk->AllocatePages(3, 5, Pages(1, fill).data(), 1, 1);
  db.disk->File().AfterCommitWrite = [](int n) {
    if (n == 2) throw std::runtime_error("the program dies here");
  };
  EXPECT_THROW(db.disk->Commit(), std::runtime_error);
  db.disk->Close();
  ASSERT_TRUE(db.fs.Exists(JournalFileNameFor(db.name)));
}

// Marks a file as the database of its name: the database header names it.
void Name(TMemDatabase& db, const char* text) { std::memcpy(db.Bytes().data() + 2, text, std::strlen(text)); }

}  // namespace

// Each row: a journal that is not the file's as it is is never applied,
// whatever it would restore; it is kept aside, and the file opens as it was.
TEST(TDiskMgrJournal, AJournalOfAnotherFileOrOfAnEarlierStateIsSetAsideUnapplied) {
  enum TCase { kForeign, kStaleSamePages, kStaleGrown, kStaleSameSize };
  for (TCase c : {kForeign, kStaleSamePages, kStaleGrown, kStaleSameSize}) {
    SCOPED_TRACE(c);
    TMemDatabase db("a.udb");
    Name(db, "A");
    const TUdbAddr page = db.disk->AllocatePages(3, 5, Pages(1, 0x01).data(), 1, 1);
    std::vector<std::uint8_t> journal;
    if (c == kForeign) {
      // Another database's hot journal of the same pages, copied beside.
      TMemDatabase other("b.udb");
      Name(other, "B");
      other.disk->AllocatePages(3, 5, Pages(1, 0x01).data(), 1, 1);
      DieInCommit(other, page, 0x0B);
      journal = other.fs.Bytes("b.jnl");
    } else {
      // The file's own journal of a crash, restored, kept by someone and
      // put back after later work.
      DieInCommit(db, page, 0x02);
      journal = db.fs.Bytes("a.jnl");
      db.Reopen();
      ASSERT_FALSE(db.fs.Exists("a.jnl"));
      ASSERT_EQ(ReadPage(*db.disk, page, 3), Pages(1, 0x01));
      db.disk->StartTransaction();
      if (c == kStaleSamePages) db.disk->WritePages(page, 1, Pages(1, 0x03).data(), 5, 3);
      if (c == kStaleGrown) db.disk->AllocatePages(4, 5, Pages(2, 0x04).data(), 2, 1);
      if (c == kStaleSameSize) {
        // Space freed and taken again: the size stays, a page of the
        // journal changes only in the map.
        const TUdbAddr spare = db.disk->AllocatePages(4, 5, Pages(1, 0x05).data(), 1, 1);
        db.disk->Commit();
        db.disk->StartTransaction();
        db.disk->FreePages(spare, 1);
      }
      db.disk->Commit();
    }
    db.disk->Close();
    const std::vector<std::uint8_t> before = db.Bytes();
    db.fs.Bytes("a.jnl") = journal;
    db.Reopen();
    EXPECT_EQ(db.Bytes(), before);
    EXPECT_FALSE(db.fs.Exists("a.jnl"));
    EXPECT_EQ(db.fs.Bytes("a.jnl.rejected"), journal);
    EXPECT_EQ(ReadPage(*db.disk, page, 3), Pages(1, c == kStaleSamePages ? 0x03 : 0x01));
  }
}

// The journal of this file's own crash is still restored, also when the
// crash came in the middle of writing a page (a power cut tears it).
TEST(TDiskMgrJournal, TheFilesOwnHotJournalIsRestoredEvenOverATornPage) {
  for (bool torn : {false, true}) {
    TMemDatabase db;
    const TUdbAddr page = db.disk->AllocatePages(3, 5, Pages(1, 0x01).data(), 1, 1);
    db.disk->Close();
    db.Reopen();
    const std::vector<std::uint8_t> before = db.Bytes();
    DieInCommit(db, page, 0x02);
    // Torn: the first sectors as written, the rest as they were.
    if (torn) std::memcpy(db.Bytes().data() + page + 1024, before.data() + page + 1024, P - 1024);
    db.Reopen();
    EXPECT_EQ(db.Bytes(), before) << torn;
    EXPECT_FALSE(db.fs.Exists(JournalFileNameFor(db.name)));
    EXPECT_FALSE(db.fs.Exists(JournalFileNameFor(db.name) + ".rejected"));
  }
}

// A journal of the first layout names no file: it is set aside.
TEST(TDiskMgrJournal, AJournalOfTheFirstLayoutIsSetAside) {
  TMemDatabase db;
  db.disk->Close();
  const std::vector<std::uint8_t> before = db.Bytes();
  std::vector<std::uint8_t> old(32 + 8 + P, 0x01);
  std::memcpy(old.data(), "UDBJNL01", 8);
  udbfmt::PutU32(old.data() + 8, P);
  udbfmt::PutU32(old.data() + 12, static_cast<std::uint32_t>(before.size()));
  udbfmt::PutU32(old.data() + 16, 1);
  udbfmt::PutU32(old.data() + 28, Crc32(old.data(), 28));
  db.fs.Bytes(JournalFileNameFor(db.name)) = old;
  db.Reopen();
  EXPECT_EQ(db.Bytes(), before);
  EXPECT_TRUE(db.fs.Exists(JournalFileNameFor(db.name) + ".rejected"));
}

// The journal's bytes as its layout table gives them: a writer's header and
// records read back at the table's own offsets (literal numbers here, so a
// renamed or moved field shows as a changed file format).
TEST(TUdbJournalLayout, HeaderPageAndSealRecordsLieWhereTheLayoutTableSays) {
  TMemDatabase db;
  const std::vector<std::uint8_t> before = db.Bytes();
  std::vector<std::uint8_t> image(P, 0x5A);
  {
    AnsiString error;
    std::unique_ptr<TUdbFileIO> file = db.fs.Open(db.name, TUdbOpenMode{}, error);
    ASSERT_TRUE(file) << error.c_str();
    TUdbJournalWriter writer;
    writer.Begin(db.fs, "test.jnl", *file, P, fpFull);
    writer.Add({udbtest::Page(2)});
    writer.Seal(udbtest::Page(2), image.data());
    writer.Seal(udbtest::Page(6), image.data());  // a page past the old end
    writer.Sync();
    writer.Close();
  }
  const std::vector<std::uint8_t> j = db.fs.Bytes("test.jnl");
  ASSERT_EQ(j.size(), static_cast<size_t>(64 + 2 * (8 + P)));
  // Header.
  EXPECT_EQ(std::memcmp(j.data(), "UDBJNL02", 8), 0);
  EXPECT_EQ(U32At(j, 8), static_cast<std::uint32_t>(P));
  EXPECT_EQ(U32At(j, 12), static_cast<std::uint32_t>(before.size()));
  EXPECT_EQ(U32At(j, 16), 2u);  // the page record and one seal record
  const std::uint32_t salt = U32At(j, 20);
  // The file named by its database header (bytes 0-253) and security header (768-807).
  std::uint8_t named[254 + 40];
  std::memcpy(named, before.data(), 254);
  std::memcpy(named + 254, before.data() + 768, 40);
  EXPECT_EQ(U32At(j, 24), Crc32(named, sizeof named));
  EXPECT_EQ(U32At(j, 28), static_cast<std::uint32_t>(7 * P));
  for (int i = 32; i < 60; ++i) EXPECT_EQ(j[static_cast<size_t>(i)], 0) << i;
  EXPECT_EQ(U32At(j, 60), Crc32(j.data(), 60));
  // The page record: address, CRC of salt + address + page, the page as it was.
  auto recordCrc = [&](std::uint32_t address, const std::uint8_t* data) {
    std::uint8_t head[8];
    udbfmt::PutU32(head, salt);
    udbfmt::PutU32(head + 4, address);
    return Crc32Extend(Crc32(head, 8), data, P);
  };
  EXPECT_EQ(U32At(j, 64), udbtest::Page(2));
  EXPECT_EQ(U32At(j, 68), recordCrc(udbtest::Page(2), j.data() + 72));
  EXPECT_EQ(std::memcmp(j.data() + 72, before.data() + udbtest::Page(2), P), 0);
  // The seal record: mark, CRC, count, then (address, a CRC per 512-byte sector) each.
  const size_t seal = 64 + 8 + P;
  EXPECT_EQ(U32At(j, seal), 0xFFFFFFFFu);
  EXPECT_EQ(U32At(j, seal + 4), recordCrc(0xFFFFFFFFu, j.data() + seal + 8));
  EXPECT_EQ(U32At(j, seal + 8), 2u);
  const std::uint32_t sectorCrc = Crc32(image.data(), 512);
  const size_t sealSize = 4 + 4 * (P / 512);
  for (int k = 0; k < 2; ++k) {
    const size_t at = seal + 12 + static_cast<size_t>(k) * sealSize;
    EXPECT_EQ(U32At(j, at), udbtest::Page(k == 0 ? 2 : 6));
    for (int s = 0; s < P / 512; ++s) EXPECT_EQ(U32At(j, at + 4 + 4 * static_cast<size_t>(s)), sectorCrc);
  }
}

// A page changed in part is read first, and its bytes go to the journal at
// that first change, before the commit, into a journal with no name yet:
// none is seen beside the file while the transaction runs (a reader would
// take it for a dead writer's), and a commit stopped at any write - the
// journal named by then, the file half written - is undone from those
// records when the file opens again.
TEST(TDiskMgrJournal, PagesSavedAtTheirFirstChangeUndoACommitStoppedAnywhere) {
  constexpr int kPages = 150;  // more than a batch of records: some are written before the commit
  for (int stopAt = 1;; stopAt += 13) {
    SCOPED_TRACE(stopAt);
    TMemDatabase db;
    std::vector<TUdbAddr> pages;
    for (int i = 0; i < kPages; ++i)
      pages.push_back(db.disk->AllocatePages(3, 1, Pages(1, static_cast<std::uint8_t>(0x10 + i % 7)).data(), 1, 1));
    const std::vector<std::uint8_t> before = db.Bytes();
    const int writesBefore = db.fs.Writes();
    db.disk->StartTransaction();
    for (int i = 0; i < kPages; ++i) {
      const TUdbAddr page = pages[static_cast<size_t>((i * 37) % kPages)];
      const std::vector<std::uint8_t> part(100, static_cast<std::uint8_t>(0xA0 + i % 5));
      db.disk->WriteData(page + 200 + static_cast<TUdbAddr>(i), 100, part.data(), 1, 3);
      if (i % 3 == 0) db.disk->WriteData(page + 3000, 100, part.data(), 1, 3);  // changed again
    }
    EXPECT_GT(db.fs.Writes(), writesBefore);  // records went out before the commit
    EXPECT_FALSE(db.fs.Exists(JournalFileNameFor(db.name)));
    int writes = 0;
    db.disk->File().AfterCommitWrite = [&](int n) {
      writes = n;
      if (n == stopAt) throw std::runtime_error("the program dies here");
    };
    try {
      db.disk->Commit();
    } catch (const std::runtime_error&) {
    }
    db.disk->File().AfterCommitWrite = nullptr;
    if (writes < stopAt) break;  // the commit got through: every stop was tried
    db.disk->Close();
    EXPECT_NE(db.Bytes(), before);
    db.Reopen();
    EXPECT_EQ(db.Bytes(), before);
    EXPECT_FALSE(db.fs.Exists(JournalFileNameFor(db.name)));
    EXPECT_FALSE(db.fs.Exists(JournalFileNameFor(db.name) + ".rejected"));
  }
}
