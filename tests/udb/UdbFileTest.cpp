// The page file: opening rules, cache capacity, page ciphers on the way to
// the file, raw I/O beside the cache, held pages inside a transaction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "UdbTestSupport.h"
#include "Udb/UdbDataBase.h"
#include "Udb/UdbErrors.h"
#include "Udb/UdbTable.h"
#include "platform/data/Fields.h"
#include "tests/core/ScratchDir.h"
#include "Udb/cipher/Blowfish.h"
#include "Udb/cipher/CipherPool.h"
#include "Udb/DBLogger.h"
#include "Udb/cipher/EngineKeys.h"
#include "Udb/page/UdbFile.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int P = 4096;

// Opens a file of fs with both page ciphers keyed and the cache on.
void OpenWithPageKeys(TUdbFile& file, TMemFileSystem& fs, const char* name) {
  file.SetFileSystem(&fs);
  file.SetXORKeyBuf(kXorKeyBuffer.data(), 71);
  file.SetBlowfishKey("page key", 8);
  file.OpenUdbFile(name);
  file.SetCacheEnabled(true);
}

class UdbFileFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    fs.Bytes("f.udb").assign(8 * P, 0);
    OpenWithPageKeys(file, fs, "f.udb");
  }
  std::vector<std::uint8_t>& Bytes() { return fs.Bytes("f.udb"); }

  TMemFileSystem fs;
  TUdbFile file;
};

}  // namespace

TEST(TUdbFileCapacity, QuarterOfTheFilesPagesBetween50And1000) {
  struct Case {
    std::int64_t pages;
    int capacity;
  };
  const Case cases[] = {{6, 50}, {100, 50}, {207, 51}, {4000, 1000}, {10000, 1000}};
  for (const Case& c : cases) EXPECT_EQ(UdbCacheCapacityFor(c.pages * P + 100, P), c.capacity) << c.pages;
}

TEST(TUdbFileOpen, NeedsPageSizeAndXorKeyAndAnExistingFile) {
  TMemFileSystem fs;
  fs.Bytes("x.udb").assign(6 * P, 0);
  TUdbFile file;
  file.SetFileSystem(&fs);
  EXPECT_UDB_ERROR(file.OpenUdbFile("x.udb"), 8581);  // no XOR key
  file.SetXORKeyBuf("k", 1);
  file.SetPageSize(0);
  EXPECT_UDB_ERROR(file.OpenUdbFile("x.udb"), 8581);
  file.SetPageSize(P);
  TCaughtError e = CatchUdb([&] { file.OpenUdbFile("y.udb"); });
  EXPECT_EQ(e.code, 8449);
  EXPECT_NE(e.message.find("Unable to open file. Error type of: "), std::string::npos);
  EXPECT_NE(e.message.find("y.udb"), std::string::npos) << e.message;  // which file
  file.OpenUdbFile("x.udb");
  EXPECT_EQ(file.Cache().Capacity(), 50);
  EXPECT_UDB_ERROR(file.SetXORKeyBuf("k", 1), 8581);
}

TEST(TUdbFileOpen, BlowfishKeyOfZeroOrMoreThan56BytesIsRefused) {
  TUdbFile file;
  std::string key(57, 'x');
  EXPECT_UDB_ERROR(file.SetBlowfishKey(key.data(), 57), 8581);
  EXPECT_UDB_ERROR(file.SetBlowfishKey(key.data(), 0), 8581);
  EXPECT_FALSE(file.BlowfishKeySet());
  file.SetBlowfishKey(key.data(), 56);
  EXPECT_TRUE(file.BlowfishKeySet());
}

TEST_F(UdbFileFixture, PartialPageWriteReadsThePageFirst) {
  Bytes()[3 * P + 5] = 0x42;
  int before = fs.Reads();
  std::vector<std::uint8_t> data(100, 0x11);
  file.WritePageIO(data.data(), 3 * P + 10, 1, 2, 100);
  EXPECT_EQ(fs.Reads(), before + 1);
  EXPECT_EQ(Bytes()[3 * P + 5], 0x42);
  EXPECT_EQ(Bytes()[3 * P + 10], 0x11);
  std::vector<std::uint8_t> page(P, 0x22);
  before = fs.Reads();
  file.WritePageIO(page.data(), 4 * P, 1, 2, P);
  EXPECT_EQ(fs.Reads(), before);
}

TEST_F(UdbFileFixture, IdenticalPlainPagesGiveIdenticalCipherPages) {
  std::vector<std::uint8_t> page(2 * P, 0x5C);
  file.WritePageIO(page.data(), 2 * P, 5, 9, 2 * P);
  auto& bytes = Bytes();
  EXPECT_TRUE(std::equal(bytes.begin() + 2 * P, bytes.begin() + 3 * P, bytes.begin() + 3 * P));
  EXPECT_NE(bytes[2 * P], 0x5C);
  file.WritePageIO(page.data(), 4 * P, 3, 9, 2 * P);
  EXPECT_TRUE(std::equal(bytes.begin() + 4 * P, bytes.begin() + 5 * P, bytes.begin() + 5 * P));
}

// Journalled commits of Blowfish pages changed again and again, in a part
// at the start, in the middle, at the end, or not at all, one page or two
// at once: each page in the file is its whole plain content enciphered
// from the IV, whatever was kept from an earlier commit - also where the
// image comes from the file's bytes (the journal's copy) deciphered a piece
// at a time, the change at a piece's edge.
TEST_F(UdbFileFixture, CommittedBlowfishPagesAreTheirWholeContentEnciphered) {
  file.SetJournalFileName("f.jnl");
  TBlowfishContext key;
  ASSERT_TRUE(BlowfishInit(key, "page key", 64, nullptr));
  std::map<TUdbAddr, std::vector<std::uint8_t>> model;
  file.StartTransaction();
  for (TUdbAddr page : {3 * P, 4 * P}) {
    model[page].assign(P, 0x11);
    file.WritePageIO(model[page].data(), page, 5, 9, P);
  }
  file.Commit();
  struct Change {
    TUdbAddr page;
    int offset, length;
  };
  const Change changes[] = {{3 * P, 100, 40},  {3 * P, 5, 3},      {4 * P, 0, P},      {3 * P, 4000, 96},
                            {3 * P, 0, 1},     {3 * P, 2048, 0},   {4 * P, 7, 2},      {3 * P, 4095, 1},
                            {4 * P, 9, 1},     {3 * P, 8, 1},      {3 * P, 512, 1},    {4 * P, 3, 1},
                            {3 * P, 600, 1},   {4 * P, 20, 1},     {3 * P, 511, 2},    {4 * P, 30, 1},
                            {4 * P, 1536, 3},  {4 * P, 1023, 1}};
  std::uint8_t fill = 0x20;
  for (const Change& c : changes) {
    SCOPED_TRACE(std::to_string(c.page / P) + " at " + std::to_string(c.offset));
    // The same key set again forgets the images kept from earlier seals: the
    // page's image then comes from the file.
    if (fill % 2 == 0) file.SetBlowfishKey("page key", 8);
    file.StartTransaction();
    std::vector<std::uint8_t>& m = model[c.page];
    std::fill(m.begin() + c.offset, m.begin() + c.offset + c.length, ++fill);
    if (c.length > 0) file.WritePageIO(m.data() + c.offset, c.page + static_cast<TUdbAddr>(c.offset), 5, 9, c.length);
    // The other page too, now and then, so that two pages are sealed at once.
    const TUdbAddr other = c.page == 3 * P ? 4 * P : 3 * P;
    if (fill % 3 == 0) {
      model[other][50] = fill;
      file.WritePageIO(&model[other][50], other + 50, 5, 9, 1);
    }
    file.Commit();
    for (const auto& [page, plain] : model) {
      std::vector<std::uint8_t> expect(P);
      CfbEncrypt(key, plain.data(), expect.data(), P);
      CfbResetIV(key);
      EXPECT_TRUE(std::equal(expect.begin(), expect.end(), Bytes().begin() + page)) << "page " << page / P;
    }
  }
}

// Two connections taking turns at one Blowfish page, each dropping its
// cached copy after the other's commit as a table's header check does.  A
// connection puts back a byte the other changed, to what it was before its
// own earlier commit: the page's unchanged front must be found against the
// page as the file holds it now, not as it held it at that earlier commit.
TEST_F(UdbFileFixture, ABlowfishPageChangedBackAfterAnotherConnectionsCommitIsEncipheredWhole) {
  constexpr TUdbAddr kPage = 3 * P;
  TBlowfishContext key;
  ASSERT_TRUE(BlowfishInit(key, "page key", 64, nullptr));
  TUdbFile second;
  OpenWithPageKeys(second, fs, "f.udb");
  for (TUdbFile* f : {&file, &second}) f->SetJournalFileName("f.jnl");
  std::vector<std::uint8_t> model(P, 0x11);
  std::vector<std::uint8_t> read(P);
  // One connection's turn: its copy of the page goes (and, with the same key
  // set again, what it kept of its own earlier commits), the page is read
  // from the file and byte `at` set to v in one commit.
  auto turn = [&](TUdbFile& f, int at, std::uint8_t v) {
    f.SetBlowfishKey("page key", 8);
    f.ReadPageIO(read.data(), kPage, 5, 9, P);
    EXPECT_TRUE(read == model) << "byte " << at;
    f.StartTransaction();
    model[static_cast<size_t>(at)] = v;
    f.WritePageIO(&v, kPage + static_cast<TUdbAddr>(at), 5, 9, 1);
    f.Commit();
    std::vector<std::uint8_t> expect(P);
    CfbEncrypt(key, model.data(), expect.data(), P);
    CfbResetIV(key);
    EXPECT_TRUE(std::equal(expect.begin(), expect.end(), Bytes().begin() + kPage)) << "byte " << at;
  };
  file.StartTransaction();
  file.WritePageIO(model.data(), kPage, 5, 9, P);
  file.Commit();
  turn(file, 100, 0x22);
  turn(second, 10, 0x33);
  turn(file, 10, 0x11);  // back to what the first connection had before
  turn(second, 200, 0x44);
  EXPECT_EQ(model[10], 0x11);
}

TEST_F(UdbFileFixture, XorPagesOfDifferentTablesDiffer) {
  std::vector<std::uint8_t> page(P, 0);
  file.WritePageIO(page.data(), 2 * P, 3, 1, P);
  file.WritePageIO(page.data(), 3 * P, 3, 4, P);
  auto& bytes = Bytes();
  EXPECT_EQ(bytes[2 * P + 1], static_cast<std::uint8_t>(kXorKeyBuffer[1]));
  EXPECT_EQ(bytes[3 * P + 1], static_cast<std::uint8_t>(kXorKeyBuffer[5]));
}

TEST_F(UdbFileFixture, RawWriteReplacesTheCachedCopy) {
  std::uint8_t b = 0;
  file.ReadPageIO(&b, 2 * P, 1, 1, 1);
  std::uint8_t v = 0x77;
  file.WriteRaw(&v, 2 * P, 1);
  file.ReadPageIO(&b, 2 * P, 1, 1, 1);
  EXPECT_EQ(b, 0x77);
}

TEST_F(UdbFileFixture, TableIdAbove2048IsLoggedAndServed) {
  int lines = UdbLogger().LineCount();
  std::uint8_t b;
  file.ReadPageIO(&b, 2 * P, 1, 3000, 1);
  auto log = UdbLogger().Lines();
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log.back().find("Invalid table id"), std::string::npos);
  EXPECT_NE(log.back().find("UdbFile"), std::string::npos);
  EXPECT_GE(UdbLogger().LineCount(), std::min(lines + 1, UdbLogger().MaxLines()));
}

TEST_F(UdbFileFixture, TransactionStateErrors) {
  EXPECT_UDB_ERROR(file.Commit(), 10257);
  EXPECT_UDB_ERROR(file.Rollback(), 10257);
  file.StartTransaction();
  EXPECT_UDB_ERROR(file.StartTransaction(), 10256);
  file.Rollback();
}

TEST_F(UdbFileFixture, AppendInsideATransactionGrowsOnlyAtCommit) {
  file.StartTransaction();
  std::vector<std::uint8_t> page(P, 0x61);
  TUdbAddr a = file.SeekAndAppendUdbFile(page.data(), P, 5, 3);
  TUdbAddr b = file.SeekAndAppendUdbFile(page.data(), P, 0, 0);
  EXPECT_EQ(a, 8u * P);
  EXPECT_EQ(b, 9u * P);
  EXPECT_EQ(file.FileSize(), 10 * P);
  EXPECT_EQ(Bytes().size(), 8u * P);
  file.Commit();
  EXPECT_EQ(Bytes().size(), 10u * P);
  EXPECT_EQ(Bytes()[9 * P + 7], 0x61);
  EXPECT_NE(Bytes()[8 * P + 7], 0x61);  // enciphered
}

TEST_F(UdbFileFixture, ZeroPageAfterACachedWriteWinsAndACachedWriteAfterItWins) {
  std::vector<std::uint8_t> page(P, 0x10);
  file.StartTransaction();
  file.WritePageIO(page.data(), 2 * P, 5, 3, P);
  file.WriteZeroPage(2 * P);
  page.assign(P, 0x20);
  file.WritePageIO(page.data(), 3 * P, 5, 3, P);
  file.WriteZeroPage(3 * P);
  page.assign(P, 0x30);
  file.WritePageIO(page.data(), 3 * P, 5, 4, P);
  file.Commit();
  EXPECT_EQ(Bytes()[2 * P + 100], 0);
  std::vector<std::uint8_t> back(P);
  file.ReadPageIO(back.data(), 3 * P, 5, 4, P);
  EXPECT_EQ(back, std::vector<std::uint8_t>(P, 0x30));
}

// A savepoint puts back each page written since it began as it was
// pending then - a dirty cache page, a held raw image, or nothing (the
// file's bytes) - and the file's end; what is written before it and what
// a released savepoint kept reach the file at commit.
TEST_F(UdbFileFixture, ASavepointPutsBackEveryPageWrittenSinceItBegan) {
  Bytes()[4 * P + 3] = 0x77;  // page 4: in the file only
  for (bool rollBack : {true, false}) {
    SCOPED_TRACE(rollBack ? "rolled back to the savepoint" : "savepoint released");
    fs.Bytes("f.udb").resize(8 * P);
    file.StartTransaction();
    std::vector<std::uint8_t> dirty(P, 0x21), raw(300, 0x32), changed(P, 0x5A);
    file.WritePageIO(dirty.data(), 2 * P, 5, 3, P);  // page 2: a dirty Blowfish page
    file.WriteRaw(raw.data(), 3 * P + 100, 300);      // page 3: a held image
    EXPECT_UDB_ERROR(file.RollbackToSavepoint(), 10257);
    file.BeginSavepoint();
    EXPECT_UDB_ERROR(file.BeginSavepoint(), 10256);
    file.WritePageIO(changed.data(), 2 * P, 5, 3, P);
    file.WriteRaw(changed.data(), 3 * P + 50, 1000);
    file.WritePageIO(changed.data(), 4 * P, 1, 3, 200);
    file.WriteZeroPage(2 * P);
    file.WritePageIO(changed.data(), 2 * P, 5, 4, P);  // another table's page now
    const TUdbAddr appended = file.SeekAndAppendUdbFile(changed.data(), P, 1, 3);
    EXPECT_EQ(appended, 8u * P);
    if (rollBack)
      file.RollbackToSavepoint();
    else
      file.ReleaseSavepoint();
    EXPECT_FALSE(file.InSavepoint());
    std::vector<std::uint8_t> back(P);
    file.ReadPageIO(back.data(), 2 * P, 5, rollBack ? 3 : 4, P);
    EXPECT_EQ(back, rollBack ? dirty : changed);
    file.ReadRaw(back.data(), 3 * P, P);
    EXPECT_EQ(back[49], 0);
    EXPECT_EQ(back[99], rollBack ? 0 : 0x5A);
    EXPECT_EQ(back[100], rollBack ? 0x32 : 0x5A);
    EXPECT_EQ(back[1049], rollBack ? 0 : 0x5A);
    file.ReadPageIO(back.data(), 4 * P, 1, 3, P);
    EXPECT_EQ(back[3], rollBack ? 0x77 : 0x5A);
    EXPECT_EQ(file.FileSize(), rollBack ? 8 * P : 9 * P);
    file.Commit();
    EXPECT_EQ(Bytes().size(), rollBack ? 8u * P : 9u * P);
    EXPECT_EQ(Bytes()[3 * P + 100], rollBack ? 0x32 : 0x5A);
    EXPECT_EQ(Bytes()[4 * P + 3], rollBack ? 0x77 : 0x5A);
    file.ReadPageIO(back.data(), 2 * P, 5, rollBack ? 3 : 4, P);
    EXPECT_EQ(back, rollBack ? dirty : changed);
    Bytes()[4 * P + 3] = 0x77;
  }
}

// Nothing spills while a savepoint is open (its pages may still go back);
// the release spills what is due.
TEST_F(UdbFileFixture, PagesSpillOnlyOnceTheSavepointIsReleased) {
  file.SetJournalFileName("f.jnl");
  file.SetSpillLimit(2);
  file.StartTransaction();
  file.BeginSavepoint();
  std::vector<std::uint8_t> page(P, 0x66);
  for (int i = 0; i < 5; ++i) file.WritePageIO(page.data(), static_cast<TUdbAddr>(i + 1) * P, 1, 3, P);
  EXPECT_EQ(file.Spills(), 0);
  EXPECT_EQ(Bytes()[1 * P], 0);
  file.ReleaseSavepoint();
  EXPECT_EQ(file.Spills(), 1);
  EXPECT_EQ(Bytes()[1 * P], 0x66);
  file.Rollback();  // the journal puts the spilled pages back
  EXPECT_EQ(Bytes()[1 * P], 0);
}

// A transaction of many small changes (one page each, in a savepoint, as a
// table's posts come) while the process lowers its address-space limit
// half-way: the budget of pages held in memory follows the new limit within
// a few pages, so the transaction spills before it holds more than a
// quarter of the room left.  A forked child: the limit is the process's.
TEST_F(UdbFileFixture, ALimitLoweredInsideATransactionIsSeenAsItGrows) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int status = 0;
    try {
      const auto inUse = [] {
        std::ifstream statm("/proc/self/statm");
        long long pages = 0;
        statm >> pages;
        return static_cast<std::int64_t>(pages) * ::sysconf(_SC_PAGESIZE);
      };
      file.SetJournalFileName("f.jnl");
      Bytes().reserve(static_cast<size_t>(2000) * P);  // the spilled pages land without growing the file
      file.StartTransaction();
      std::vector<std::uint8_t> page(P);
      auto post = [&](int n) {
        std::fill(page.begin(), page.end(), static_cast<std::uint8_t>(n));
        file.BeginSavepoint();
        file.WritePageIO(page.data(), static_cast<TUdbAddr>(8 + n) * P, 1, 3, P);
        file.ReleaseSavepoint();
      };
      for (int n = 0; n < 100; ++n) post(n);
      if (file.Spills() != 0) status |= 1;  // far below any machine's budget
      // Room for 256 pages more: a budget of 64.
      struct rlimit limit {};
      ::getrlimit(RLIMIT_AS, &limit);
      const rlim_t before = limit.rlim_cur;
      limit.rlim_cur = static_cast<rlim_t>(inUse() + 256 * P);
      ::setrlimit(RLIMIT_AS, &limit);
      // Seen within 16 pages; from the first spill on the transaction holds
      // no more than the budget and that lag.  The budget is a quarter of
      // the room left: 64 pages, more where a spill gave memory back to
      // the system (a block of page buffers unmapped).
      int most = 0, firstSpill = -1;
      std::int64_t budget = 64;
      for (int n = 100; n < 400; ++n) {
        post(n);
        if (firstSpill < 0 && file.Spills() > 0) firstSpill = n;
        if (firstSpill >= 0) most = std::max(most, file.Cache().DirtyCount());
        budget = std::max<std::int64_t>(budget, (static_cast<std::int64_t>(limit.rlim_cur) - inUse()) / 4 / P);
      }
      limit.rlim_cur = before;
      ::setrlimit(RLIMIT_AS, &limit);
      if (file.Spills() == 0 || firstSpill > 100 + 16) status |= 2;
      if (most > budget + 16 + 1) status |= 4;  // the budget, and the pages a read of it may lag
      file.Commit();
      for (int n = 0; n < 400; ++n)
        if (Bytes()[static_cast<size_t>(8 + n) * P + 17] != static_cast<std::uint8_t>(n)) status |= 8;
    } catch (...) {
      status |= 16;
    }
    std::_Exit(status);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  // 1: spilled early, 2: spilled late or never, 4: held too many pages, 8: a
  // page lost, 16: failed (out of memory, for one).
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Savepoints against a model of the pages' pending bytes: random writes
// (whole pages over pages already dirty, parts of pages, ranges across
// pages, raw writes, zero pages, appends, Blowfish pages, another table's
// identity) and reads that move pages between the cache and the held
// images, inside savepoints rolled back or released one after another.
// Every read gives the model's bytes, and the commit writes them.
TEST_F(UdbFileFixture, SavepointsKeepThePendingBytesOfAModel) {
  constexpr int kPlainPages = 6;               // pages 0-5: plain, cached or raw
  constexpr TUdbAddr kCipherPage = 6 * P;      // pages 6-7: Blowfish, table 9
  std::mt19937 rng(20240611);
  auto below = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::vector<std::uint8_t> model(Bytes().begin(), Bytes().begin() + kPlainPages * P);
  std::vector<std::uint8_t> cipherModel(2 * P, 0);
  std::vector<std::uint8_t> appended;  // pages appended past the end, plain
  std::vector<std::uint8_t> back;
  file.StartTransaction();
  std::vector<std::uint8_t> init(2 * P, 0);
  file.WritePageIO(init.data(), kCipherPage, 5, 9, 2 * P);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const auto savedModel = model, savedCipher = cipherModel, savedAppended = appended;
    file.BeginSavepoint();
    // Now and then a long change that notes many pages.
    for (int step = round % 8 == 7 ? 40 : below(6) + 1; step > 0; --step) {
      const int op = round % 8 == 7 && step % 2 == 0 ? 7 : below(11);
      const std::uint8_t fill = static_cast<std::uint8_t>(rng());
      // A range of the plain pages: a whole page, or any part (across pages too).
      TUdbAddr address = static_cast<TUdbAddr>(below(kPlainPages)) * P;
      int length = P;
      if (op != 0 && op != 3) {
        address = static_cast<TUdbAddr>(below(kPlainPages * P));
        length = 1 + below(std::min<int>(2 * P, kPlainPages * P - static_cast<int>(address)));
      }
      std::vector<std::uint8_t> data(static_cast<size_t>(length));
      for (auto& b : data) b = static_cast<std::uint8_t>(fill + (&b - data.data()) % 251);
      switch (op) {
        case 0:  // whole page, table 3 or 4
        case 1:  // part
          file.WritePageIO(data.data(), address, 1, static_cast<std::uint16_t>(3 + below(2)), length);
          std::copy(data.begin(), data.end(), model.begin() + address);
          break;
        case 2:
          file.WriteRaw(data.data(), address, length);
          std::copy(data.begin(), data.end(), model.begin() + address);
          break;
        case 3:
          file.WriteZeroPage(address);
          std::fill_n(model.begin() + address, P, 0);
          break;
        case 4:
          back.resize(static_cast<size_t>(length));
          file.ReadRaw(back.data(), address, length);
          ASSERT_TRUE(std::equal(back.begin(), back.end(), model.begin() + address)) << "raw at " << address;
          break;
        case 5:
          back.resize(static_cast<size_t>(length));
          file.ReadPageIO(back.data(), address, 1, 3, length);
          ASSERT_TRUE(std::equal(back.begin(), back.end(), model.begin() + address)) << "cached at " << address;
          break;
        case 6: {  // Blowfish: a whole page or a part of one
          const TUdbAddr page = static_cast<TUdbAddr>(below(2)) * P;
          const int offset = below(2) == 0 ? 0 : below(P);
          const int size = offset == 0 ? P : 1 + below(P - offset);
          file.WritePageIO(data.data(), kCipherPage + page + offset, 5, 9, std::min(size, length));
          std::copy_n(data.begin(), std::min(size, length), cipherModel.begin() + page + offset);
          break;
        }
        case 7:
          if (appended.size() < 40u * P) {
            std::vector<std::uint8_t> page(P, fill);
            EXPECT_EQ(file.SeekAndAppendUdbFile(page.data(), P, 1, 3), 8u * P + appended.size());
            appended.insert(appended.end(), page.begin(), page.end());
          }
          break;
        case 8: {  // a read of the Blowfish pages
          back.resize(2 * P);
          file.ReadPageIO(back.data(), kCipherPage, 5, 9, 2 * P);
          ASSERT_EQ(back, cipherModel);
          break;
        }
        case 9:  // a plain page read as a Blowfish one (its cached copy changes identity)
          back.resize(P);
          file.ReadPageIO(back.data(), address - address % P, 5, 9, P);
          break;
        default: {  // a plain page written as a Blowfish one, then back as it was
          const TUdbAddr page = address - address % P;
          file.WritePageIO(data.data(), page, 5, 9, std::min(length, P));
          back.resize(static_cast<size_t>(std::min(length, P)));
          file.ReadPageIO(back.data(), page, 5, 9, std::min(length, P));
          ASSERT_EQ(back, std::vector<std::uint8_t>(data.begin(), data.begin() + std::min(length, P)));
          file.WritePageIO(model.data() + page, page, 1, 3, P);
        }
      }
    }
    if (below(3) == 0) {
      file.RollbackToSavepoint();
      model = savedModel;
      cipherModel = savedCipher;
      appended = savedAppended;
    } else {
      file.ReleaseSavepoint();
    }
    back.resize(kPlainPages * P);
    if (round % 2 == 0)
      file.ReadRaw(back.data(), 0, kPlainPages * P);
    else
      file.ReadPageIO(back.data(), 0, 1, 3, kPlainPages * P);
    ASSERT_EQ(back, model);
    back.resize(2 * P);
    file.ReadPageIO(back.data(), kCipherPage, 5, 9, 2 * P);
    ASSERT_EQ(back, cipherModel);
    ASSERT_EQ(file.FileSize(), 8 * P + static_cast<std::int64_t>(appended.size()));
  }
  file.Commit();
  ASSERT_EQ(Bytes().size(), 8u * P + appended.size());
  EXPECT_TRUE(std::equal(model.begin(), model.end(), Bytes().begin()));
  EXPECT_TRUE(std::equal(appended.begin(), appended.end(), Bytes().begin() + 8 * P));
  back.resize(2 * P);
  file.ReadPageIO(back.data(), kCipherPage, 5, 9, 2 * P);
  EXPECT_EQ(back, cipherModel);
}

// Unless set, the spill limit is a memory budget of 16 MB to 1 GB in pages
// of the file's size; a limit set (0 included) is kept as set.
TEST_F(UdbFileFixture, DefaultSpillLimitIsAMemoryBudgetInPages) {
  for (int size : {1024, 4096, 16384}) {
    EXPECT_GE(UdbSpillPagesFor(size), (16 << 20) / size);
    EXPECT_LE(UdbSpillPagesFor(size), (1 << 30) / size);
  }
  EXPECT_NEAR(UdbSpillPagesFor(1024), 4 * UdbSpillPagesFor(4096), 4);
  EXPECT_EQ(file.SpillLimit(), UdbSpillPagesFor(P));
  file.SetSpillLimit(0);
  EXPECT_EQ(file.SpillLimit(), 0);
  file.SetSpillLimit(7);
  EXPECT_EQ(file.SpillLimit(), 7);
}

// A page dirty when the savepoint begins is written over twice in part
// (the second write overlapping the first), then maybe leaves the cache:
// the rollback gives back the page as it was at the savepoint, in the
// cache or as its held image.
TEST_F(UdbFileFixture, ASavepointGivesBackADirtyPageWrittenOverInPartWhereverItWent) {
  const std::pair<const char*, std::function<void()>> moves[] = {
      {"stays in the cache", [] {}},
      {"raw read", [&] { std::vector<std::uint8_t> b(P); file.ReadRaw(b.data(), 2 * P, P); }},
      {"table dropped from the cache", [&] { file.InvalidateTable(3); }},
      {"read as another table", [&] { std::vector<std::uint8_t> b(P); file.ReadPageIO(b.data(), 2 * P, 5, 9, P); }},
  };
  for (std::uint8_t mode : {1, 5})
    for (const auto& [name, move] : moves) {
      SCOPED_TRACE(std::string(name) + (mode == 5 ? ", Blowfish" : ", plain"));
      file.StartTransaction();
      std::vector<std::uint8_t> before(P), back(P);
      for (int i = 0; i < P; ++i) before[static_cast<size_t>(i)] = static_cast<std::uint8_t>(i * 7);
      file.WritePageIO(before.data(), 2 * P, mode, 3, P);
      file.BeginSavepoint();
      std::vector<std::uint8_t> a(300, 0xA1), b(300, 0xB2);
      file.WritePageIO(a.data(), 2 * P + 100, mode, 3, 300);
      file.WritePageIO(b.data(), 2 * P + 250, mode, 3, 300);
      move();
      file.WritePageIO(a.data(), 2 * P + 50, mode, 3, 100);
      file.RollbackToSavepoint();
      file.ReadPageIO(back.data(), 2 * P, mode, 3, P);
      EXPECT_EQ(back, before);
      file.Commit();
      file.ReadPageIO(back.data(), 2 * P, mode, 3, P);
      EXPECT_EQ(back, before);
    }
}

// A savepoint over many pages (dirty ones written over twice, held ones
// written raw twice, fresh ones) gives every one back.
TEST_F(UdbFileFixture, ASavepointOverManyPagesGivesEveryOneBack) {
  constexpr int kPages = 40;
  Bytes().resize((kPages + 1) * P);
  file.StartTransaction();
  std::vector<std::vector<std::uint8_t>> before(kPages + 1, std::vector<std::uint8_t>(P));
  for (int page = 1; page <= kPages; ++page) {
    for (int i = 0; i < P; ++i) before[page][static_cast<size_t>(i)] = static_cast<std::uint8_t>(page * 31 + i);
    if (page % 3 == 1) file.WritePageIO(before[page].data(), static_cast<TUdbAddr>(page) * P, 1, 3, P);  // dirty
    if (page % 3 == 2) file.WriteRaw(before[page].data(), static_cast<TUdbAddr>(page) * P, P);         // held
    if (page % 3 == 0) before[page].assign(P, 0);                                                      // the file's
  }
  file.BeginSavepoint();
  std::vector<std::uint8_t> a(700, 0xA5), b(700, 0x5B);
  for (int round = 0; round < 2; ++round)
    for (int page = kPages; page >= 1; --page) {
      const TUdbAddr at = static_cast<TUdbAddr>(page) * P + 100 + 300 * round;
      if (page % 3 == 2)
        file.WriteRaw((round ? b : a).data(), at, 700);
      else
        file.WritePageIO((round ? b : a).data(), at, 1, 3, 700);
    }
  file.RollbackToSavepoint();
  std::vector<std::uint8_t> back(P);
  for (int page = 1; page <= kPages; ++page) {
    file.ReadPageIO(back.data(), static_cast<TUdbAddr>(page) * P, 1, 3, P);
    EXPECT_EQ(back, before[page]) << "page " << page;
  }
  file.Rollback();
}

// Pages written a few bytes further out each time, from their middle to
// both ends and on across into the next page, many of them in turn: each
// page's image grows again and again while the others' are kept beside it.
// The rollback gives every page back as it was; a release keeps every
// write.
TEST_F(UdbFileFixture, ASavepointGivesBackPagesWrittenALittleFurtherEachTime) {
  constexpr int kPages = 30;
  Bytes().resize((kPages + 2) * P);
  for (bool rollBack : {true, false}) {
    SCOPED_TRACE(rollBack ? "rolled back" : "released");
    file.StartTransaction();
    std::vector<std::vector<std::uint8_t>> model(kPages + 2, std::vector<std::uint8_t>(P, 0));
    for (int page = 1; page <= kPages; ++page) {
      for (int i = 0; i < P; ++i) model[page][static_cast<size_t>(i)] = static_cast<std::uint8_t>(page * 13 + i * 5);
      if (page % 2 == 1)
        file.WritePageIO(model[page].data(), static_cast<TUdbAddr>(page) * P, 1, 3, P);  // dirty
      else
        file.WriteRaw(model[page].data(), static_cast<TUdbAddr>(page) * P, P);  // held
    }
    const auto before = model;
    file.BeginSavepoint();
    for (int step = 1; step * 3 < P / 2 + 10; ++step)
      for (int page = 1; page <= kPages; ++page) {
        const std::int64_t middle = std::int64_t(page) * P + P / 2;
        for (const std::int64_t at : {middle - 3 * step, middle + 3 * step - 2}) {
          const std::uint8_t fill = static_cast<std::uint8_t>(step * 17 + page);
          const std::vector<std::uint8_t> data(2, fill);
          const TUdbAddr address = static_cast<TUdbAddr>(at);
          if (page % 2 == 1)
            file.WritePageIO(data.data(), address, 1, 3, 2);
          else
            file.WriteRaw(data.data(), address, 2);
          for (int k = 0; k < 2; ++k) model[static_cast<size_t>((at + k) / P)][static_cast<size_t>((at + k) % P)] = fill;
        }
      }
    if (rollBack) {
      file.RollbackToSavepoint();
      model = before;
    } else {
      file.ReleaseSavepoint();
    }
    std::vector<std::uint8_t> back(P);
    for (int page = 1; page <= kPages + 1; ++page) {
      file.ReadRaw(back.data(), static_cast<TUdbAddr>(page) * P, P);
      ASSERT_EQ(back, model[static_cast<size_t>(page)]) << "page " << page;
    }
    file.Commit();
    for (int page = 1; page <= kPages + 1; ++page)
      ASSERT_TRUE(std::equal(model[static_cast<size_t>(page)].begin(), model[static_cast<size_t>(page)].end(),
                             Bytes().begin() + std::int64_t(page) * P))
          << "page " << page << " in the file";
  }
}

// Random writes (through the cache, raw, zero pages), dirty pages pushed
// out to held images (raw reads, a table's pages dropped), savepoints rolled
// back or released, spills, commits and rollbacks, against a model of what
// each page reads as: a savepoint gives every page back byte for byte,
// however its pages moved between the cache and the held images.
TEST_F(UdbFileFixture, SavepointsAndSpillsAgreeWithAModelOfThePages) {
  struct TIdentity {
    std::uint8_t mode;
    std::uint16_t tableId;
  };
  // Pages 1-9 plain (raw writes land in them as they are), 10-11 Blowfish
  // and 12 XOR of table 4: a savepoint notes more pages than it scans.
  constexpr int kPlain = 9, kPages = 12;
  std::map<int, TIdentity> pages = {{10, {5, 4}}, {11, {5, 4}}, {12, {3, 4}}};
  for (int page = 1; page <= kPlain; ++page) pages[page] = {1, 3};
  Bytes().resize((kPages + 1) * P);
  file.SetJournalFileName("f.jnl");
  for (unsigned seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    file.SetSpillLimit(seed % 3 == 0 ? 0 : seed % 3 == 1 ? 3 : 10);
    std::map<int, std::vector<std::uint8_t>> model, committed, atSavepoint;
    std::vector<std::uint8_t> back(P);
    for (const auto& [page, id] : pages) {
      file.ReadPageIO(back.data(), static_cast<TUdbAddr>(page) * P, id.mode, id.tableId, P);
      model[page] = back;
    }
    committed = model;
    file.StartTransaction();
    auto bytes = [&](int n) {
      std::vector<std::uint8_t> b(static_cast<size_t>(n));
      for (auto& x : b) x = static_cast<std::uint8_t>(rng());
      return b;
    };
    for (int step = 0; step < 400; ++step) {
      const int op = pick(22);
      const int page = 1 + pick(kPages);
      const TIdentity id = pages.at(page);
      const bool plain = page <= kPlain;
      if (op < 9) {  // a cached write; plain ones may run into the next plain page
        // Offsets bunched, so writes overlap earlier ones of the savepoint.
        const int offset = pick(3) == 0 ? pick(P) : pick(4) * 300 + pick(40);
        const int length = 1 + pick(plain && page < kPlain ? 600 : std::min(600, P - offset));
        std::vector<std::uint8_t> b = bytes(length);
        file.WritePageIO(b.data(), static_cast<TUdbAddr>(page) * P + offset, id.mode, id.tableId, length);
        for (int i = 0; i < length; ++i) model[page + (offset + i) / P][static_cast<size_t>((offset + i) % P)] = b[static_cast<size_t>(i)];
      } else if (op < 11 && plain) {
        const int offset = pick(P), length = 1 + pick(P - offset);
        std::vector<std::uint8_t> b = bytes(length);
        file.WriteRaw(b.data(), static_cast<TUdbAddr>(page) * P + offset, length);
        std::copy(b.begin(), b.end(), model[page].begin() + offset);
      } else if (op == 11 && plain) {
        file.WriteZeroPage(static_cast<TUdbAddr>(page) * P);
        model[page].assign(P, 0);
      } else if (op == 12 || op >= 20) {
        file.ReadRaw(back.data(), static_cast<TUdbAddr>(page) * P, P);
        if (plain) {
          EXPECT_EQ(back, model[page]) << "raw read of page " << page;
        }
      } else if (op == 13) {
        file.InvalidateTable(4);
      } else if (op == 14 && !file.InSavepoint()) {
        file.BeginSavepoint();
        atSavepoint = model;
      } else if (op == 15 && file.InSavepoint() && pick(3) == 0) {  // long savepoints: many pages noted
        file.RollbackToSavepoint();
        model = atSavepoint;
      } else if (op == 16 && pick(3) == 0) {
        file.ReleaseSavepoint();
      } else if (op == 17) {
        file.Commit();
        committed = model;
        file.StartTransaction();
      } else if (op == 18) {
        file.Rollback();
        model = committed;
        file.StartTransaction();
      }
      for (const auto& [p, pid] : pages) {
        file.ReadPageIO(back.data(), static_cast<TUdbAddr>(p) * P, pid.mode, pid.tableId, P);
        ASSERT_EQ(back, model[p]) << "page " << p << " after step " << step << " (op " << op << ")";
      }
    }
    file.Commit();
    for (int page = 1; page <= kPlain; ++page)
      EXPECT_TRUE(std::equal(model[page].begin(), model[page].end(), Bytes().begin() + page * P)) << page;
  }
}

TEST_F(UdbFileFixture, RawReadInsideATransactionSeesDirtyCachedPages) {
  std::vector<std::uint8_t> page(P, 0x44);
  file.StartTransaction();
  file.WritePageIO(page.data(), 2 * P, 1, 3, P);
  std::uint8_t b = 0;
  file.ReadRaw(&b, 2 * P + 9, 1);
  EXPECT_EQ(b, 0x44);
  file.Rollback();
  file.ReadPageIO(&b, 2 * P + 9, 1, 3, 1);
  EXPECT_EQ(b, 0);
}

// A file larger than its cache and kept pages: a plain read of less than
// a page whose page is held by neither is taken from the file alone,
// outside a transaction and inside one that wrote nothing yet; once a
// transaction wrote, it reads pages whole, and a page whose pending image
// is held out of the cache (a raw read took it from there) gives that
// image, not the file's bytes.
TEST(TUdbFilePieces, PlainPiecesAreTheFilesBytesAndAPendingImageWins) {
  TMemFileSystem fs;
  std::vector<std::uint8_t>& bytes = fs.Bytes("big.udb");
  bytes.assign(400 * P, 0);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / P);
  TUdbFile file;
  OpenWithPageKeys(file, fs, "big.udb");
  file.SetKeptPages(0);
  const auto piece = [&](TUdbAddr address, int length) {
    std::vector<std::uint8_t> out(static_cast<size_t>(length));
    file.ReadPageIO(out.data(), address, kPageIOCached, 3, length);
    return out;
  };
  const auto fileBytes = [&](TUdbAddr address, int length) {
    return std::vector<std::uint8_t>(bytes.begin() + address, bytes.begin() + address + length);
  };
  EXPECT_EQ(piece(302 * P + 1000, 300), fileBytes(302 * P + 1000, 300));
  EXPECT_EQ(file.Cache().PieceReads(), 1);

  file.StartTransaction();
  EXPECT_EQ(piece(305 * P + 2000, 100), fileBytes(305 * P + 2000, 100));
  EXPECT_EQ(file.Cache().PieceReads(), 2);
  const std::vector<std::uint8_t> pending(P, 0x44);
  file.WritePageIO(pending.data(), 300 * P, kPageIOCached, 3, P);
  std::uint8_t b = 0;
  file.ReadRaw(&b, 300 * P + 9, 1);  // the dirty page leaves the cache, held
  EXPECT_EQ(piece(300 * P + 100, 200), std::vector<std::uint8_t>(200, 0x44));
  EXPECT_EQ(piece(306 * P + 50, 100), fileBytes(306 * P + 50, 100));
  EXPECT_EQ(file.Cache().PieceReads(), 2);
  file.Rollback();
  EXPECT_EQ(piece(300 * P + 100, 200), fileBytes(300 * P + 100, 200));
}

TEST_F(UdbFileFixture, CopyIsByteEqual) {
  Bytes()[5] = 9;
  file.CopyUdbFile("c.udb");
  EXPECT_EQ(fs.Bytes("c.udb"), Bytes());
}

// A copy over an older one that fails at any write or at its flush leaves
// the older copy whole and no temporary beside it; one that succeeds
// replaces it.
TEST_F(UdbFileFixture, AFailedCopyLeavesTheOldTargetWhole) {
  const std::vector<std::uint8_t> old(3 * P, 0x6B);
  fs.Bytes("c.udb") = old;
  Bytes()[5] = 9;
  for (int failAt = 0;; ++failAt) {
    fs.FailWriteAfter(failAt);
    TCaughtError e = CatchUdb([&] { file.CopyUdbFile("c.udb"); });
    fs.FailWriteAfter(-1);
    EXPECT_FALSE(fs.Exists("c.udb.udbcpy")) << failAt;
    if (e.code == -1) break;
    EXPECT_EQ(e.code, 8450) << failAt;
    EXPECT_EQ(fs.Bytes("c.udb"), old) << failAt;
    ASSERT_LT(failAt, 100);
  }
  EXPECT_EQ(fs.Bytes("c.udb"), Bytes());
  fs.Bytes("c.udb") = old;
  fs.FailFlushAfter(0);
  EXPECT_UDB_ERROR(file.CopyUdbFile("c.udb"), 8450);
  fs.FailFlushAfter(-1);
  EXPECT_EQ(fs.Bytes("c.udb"), old);
  EXPECT_FALSE(fs.Exists("c.udb.udbcpy"));
}

TEST_F(UdbFileFixture, NewBlowfishKeyDropsPagesDecipheredWithTheOldOne) {
  std::vector<std::uint8_t> page(P, 0x3E), back(P);
  file.WritePageIO(page.data(), 2 * P, 5, 3, P);
  file.SetBlowfishKey("other key", 9);
  file.ReadPageIO(back.data(), 2 * P, 5, 3, P);
  EXPECT_NE(back, page);  // the file's bytes seen through the new key
  file.SetBlowfishKey("page key", 8);
  file.ReadPageIO(back.data(), 2 * P, 5, 3, P);
  EXPECT_EQ(back, page);
  file.StartTransaction();
  EXPECT_UDB_ERROR(file.SetBlowfishKey("third key", 9), 8577);
  file.Rollback();
}

// A rolled-back transaction forgets every cached page of the tables it
// wrote, so a change another connection commits next is read from the file
// even when the table header's counter comes back to the same value.
TEST_F(UdbFileFixture, RollbackDropsTheCachedPagesOfTheTablesItWrote) {
  std::vector<std::uint8_t> page(P, 0x11), back(P);
  file.WritePageIO(page.data(), 1 * P, kPageIOCached, 3, P);
  file.WritePageIO(page.data(), 2 * P, kPageIOCached, 4, P);
  file.ReadPageIO(back.data(), 1 * P, kPageIOCached, 3, P);
  file.ReadPageIO(back.data(), 2 * P, kPageIOCached, 4, P);
  file.StartTransaction();
  file.WritePageIO(page.data(), 3 * P, kPageIOCached, 3, P);
  file.Rollback();
  EXPECT_EQ(file.Cache().FindPage(1 * P), nullptr);  // table 3: written, dropped
  EXPECT_NE(file.Cache().FindPage(2 * P), nullptr);  // table 4: untouched, kept
  std::memset(Bytes().data() + P, 0x22, P);          // another connection's commit
  file.ReadPageIO(back.data(), 1 * P, kPageIOCached, 3, P);
  EXPECT_EQ(back, std::vector<std::uint8_t>(P, 0x22));
}

// A commit writes pages of consecutive addresses in one run: plain, XOR
// and Blowfish pages side by side end as the same bytes as the same pages
// written through one by one outside a transaction.
TEST_F(UdbFileFixture, CommittedRunOfMixedPagesIsWhatPageByPageWritesGive) {
  struct Write {
    int page;
    std::uint8_t mode;
    std::uint16_t table;
  };
  const Write writes[] = {{1, 1, 2}, {2, 3, 2}, {3, 5, 2}, {4, 5, 7}, {5, 1, 7}, {6, 3, 9}};
  TMemFileSystem otherFs;
  otherFs.Bytes("g.udb").assign(8 * P, 0);
  TUdbFile other;
  OpenWithPageKeys(other, otherFs, "g.udb");
  file.StartTransaction();
  for (const Write& w : writes) {
    std::vector<std::uint8_t> page(P);
    for (int i = 0; i < P; ++i) page[static_cast<size_t>(i)] = static_cast<std::uint8_t>(i * 31 + w.page);
    file.WritePageIO(page.data(), static_cast<TUdbAddr>(w.page) * P, w.mode, w.table, P);
    other.WritePageIO(page.data(), static_cast<TUdbAddr>(w.page) * P, w.mode, w.table, P);
  }
  const int before = fs.Writes();
  file.Commit();
  EXPECT_EQ(fs.Writes() - before, 6);
  EXPECT_EQ(Bytes(), otherFs.Bytes("g.udb"));
}

// A journalled commit of many Blowfish pages enciphers them in groups on
// the cipher pool's threads: the file must hold what page-by-page writes
// give.
// A commit of scattered pages (deletes all over a table) starts the disk
// on what it wrote a span at a time: every page written before the last
// start lies in a started range, single pages too, and there are few
// starts for many short runs.  The flush at the end still makes every page
// durable.
TEST(TUdbFileCommit, ScatteredPagesAreStartedToDiskInSpansAndAllFlushed) {
  constexpr int kPages = 2400;
  TMemFileSystem fs;
  fs.Bytes("f.udb").assign(static_cast<size_t>(kPages) * P, 0);
  TUdbFile file;
  OpenWithPageKeys(file, fs, "f.udb");
  file.SetJournalFileName("f.jnl");
  file.SetFlushPolicy(fpNormal);
  // Runs of one page (every third page) and of two (pages 3k+1, 3k+2 past
  // the middle): 1,000 runs, 1,200 pages.
  std::vector<int> written;
  for (int page = 1; page < kPages; page += 3) {
    written.push_back(page);
    if (page > kPages / 2 && page + 1 < kPages) written.push_back(page + 1);
  }
  file.StartTransaction();
  std::vector<std::uint8_t> bytes(P);
  for (int page : written) {
    std::fill(bytes.begin(), bytes.end(), static_cast<std::uint8_t>(page * 7 + 1));
    file.WritePageIO(bytes.data(), static_cast<TUdbAddr>(page) * P, 1, 2, P);
  }
  file.Commit();
  const auto& starts = fs.Data("f.udb")->writeBacks;
  ASSERT_FALSE(starts.empty());
  const std::int64_t bytesWritten = std::int64_t(written.size()) * P;
  EXPECT_LE(std::int64_t(starts.size()), bytesWritten / (std::int64_t(1) << 20) + 1);
  const std::int64_t lastStartEnd = starts.back().first + starts.back().second;
  for (int page : written) {
    const std::int64_t at = std::int64_t(page) * P;
    if (at >= lastStartEnd) continue;  // after the last start: the flush takes it
    const bool covered = std::any_of(starts.begin(), starts.end(), [&](const auto& s) {
      return s.first <= at && at + P <= s.first + s.second;
    });
    EXPECT_TRUE(covered) << "page " << page << " written but never started to disk";
  }
  EXPECT_TRUE(fs.Data("f.udb")->durable == fs.Bytes("f.udb"));
  for (int page : written)
    ASSERT_EQ(fs.Bytes("f.udb")[static_cast<size_t>(page) * P], static_cast<std::uint8_t>(page * 7 + 1)) << page;
}

// Sealed side by side in groups (of four, or of 64 with the vector code,
// which takes 20 pages or more): 28, 71 (64 and 7) and 88 (64 and 24) pages.
TEST(TUdbFileCommit, ManyBlowfishPagesEncipherAsOneByOne) {
  for (const int pages : {32, 80, 100})
    for (const bool workers : {true, false}) {
      SCOPED_TRACE(std::to_string(pages) + (workers ? " pages, pool" : " pages, caller alone"));
      cipherpool::AllowWorkersForTests(workers);
      TMemFileSystem fs;
      fs.Bytes("f.udb").assign(static_cast<size_t>(pages) * P, 0);
      fs.Bytes("g.udb").assign(static_cast<size_t>(pages) * P, 0);
      TUdbFile file, other;
      OpenWithPageKeys(file, fs, "f.udb");
      OpenWithPageKeys(other, fs, "g.udb");
      file.SetJournalFileName("f.jnl");  // the pages are sealed for the journal
      file.StartTransaction();
      std::mt19937 rng(31);
      for (int page = 1; page < pages; ++page) {
        if (page % 9 == 0) continue;  // gaps: several runs
        std::vector<std::uint8_t> bytes(P);
        for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(rng());
        file.WritePageIO(bytes.data(), static_cast<TUdbAddr>(page) * P, 5, 4, P);
        other.WritePageIO(bytes.data(), static_cast<TUdbAddr>(page) * P, 5, 4, P);
      }
      file.Commit();
      EXPECT_EQ(fs.Bytes("f.udb"), fs.Bytes("g.udb"));
    }
  cipherpool::AllowWorkersForTests(true);
}

// A commit of many Blowfish pages, each sealed before by this file (so
// its unchanged front's cipher text stands) and changed from a byte of its
// own: at the front (a tail of the whole page), in the middle, near the
// end, or rewritten whole.  Tails long enough join the pages enciphered
// side by side, the others are enciphered from their first changed byte;
// with the pool or the caller alone, the vector code or the plain: every
// page in the file must be its whole content enciphered from the IV.
TEST(TUdbFileCommit, ManyBlowfishPagesChangedFromAnyByteAreTheirWholeContentEnciphered) {
  TBlowfishContext key;
  ASSERT_TRUE(BlowfishInit(key, "page key", 64, nullptr));
  // First changed byte of page i (-1: the page is not changed), by round.
  struct Round {
    const char* what;
    int pages;
    std::function<int(int)> from;
  };
  const Round rounds[] = {
      {"front of every page", 30, [](int) { return 0; }},
      {"a byte near the front of every page", 30, [](int i) { return 8 + i; }},
      {"long and short tails", 30, [](int i) { return i % 3 == 0 ? 100 : i % 3 == 1 ? 3000 : P - 1; }},
      {"a few pages, long tails", 6, [](int i) { return 40 * i; }},
      {"a few pages, short tails", 6, [](int i) { return P - 200 + i; }},
      {"two pages", 2, [](int i) { return i == 0 ? 1 : 2000; }},
      {"every other page", 30, [](int i) { return i % 2 ? -1 : 512 * (i % 8); }},
  };
  for (const bool vector : {true, false})
    for (const bool workers : {true, false}) {
      BlowfishVectorDecipherForTests(vector);
      cipherpool::AllowWorkersForTests(workers);
      TMemFileSystem fs;
      fs.Bytes("f.udb").assign(32 * P, 0);
      TUdbFile file;
      OpenWithPageKeys(file, fs, "f.udb");
      file.SetJournalFileName("f.jnl");
      std::vector<std::vector<std::uint8_t>> model(30, std::vector<std::uint8_t>(P));
      std::mt19937 rng(5);
      for (const Round& round : rounds) {
        SCOPED_TRACE(std::string(round.what) + (vector ? ", vector" : ", plain") + (workers ? ", pool" : ", alone"));
        // Every page once whole, so that this file keeps its image, then the
        // round's change.
        for (const bool change : {false, true}) {
          file.StartTransaction();
          for (int i = 0; i < round.pages; ++i) {
            const int from = change ? round.from(i) : 0;
            if (from < 0) continue;
            std::vector<std::uint8_t>& m = model[static_cast<size_t>(i)];
            for (int b = from; b < P; ++b) m[static_cast<size_t>(b)] = static_cast<std::uint8_t>(rng());
            m[static_cast<size_t>(from)] ^= 0x80;  // changed from there for certain
            file.WritePageIO(m.data() + from, static_cast<TUdbAddr>(i + 1) * P + static_cast<TUdbAddr>(from), 5, 4,
                             P - from);
          }
          file.Commit();
        }
        for (int i = 0; i < round.pages; ++i) {
          std::vector<std::uint8_t> expect(P);
          CfbEncrypt(key, model[static_cast<size_t>(i)].data(), expect.data(), P);
          CfbResetIV(key);
          const auto at = fs.Bytes("f.udb").begin() + static_cast<std::ptrdiff_t>(i + 1) * P;
          ASSERT_TRUE(std::equal(expect.begin(), expect.end(), at)) << "page " << i + 1;
        }
      }
    }
  BlowfishVectorDecipherForTests(true);
  cipherpool::AllowWorkersForTests(true);
}

// --- pages read in runs -------------------------------------------------------

namespace {
// A file of 40 pages, each filled with its own number.
class RunFixture : public UdbFileFixture {
 protected:
  void SetUp() override {
    UdbFileFixture::SetUp();
    file.Close();
    Bytes().assign(40 * P, 0);
    for (size_t i = 0; i < Bytes().size(); ++i) Bytes()[i] = static_cast<std::uint8_t>(i / P);
    file.OpenUdbFile("f.udb");
    file.SetCacheEnabled(true);
  }
  std::uint8_t PageByte(int page) {
    std::uint8_t b = 0xEE;
    file.ReadPageIO(&b, static_cast<TUdbAddr>(page) * P + 7, kPageIOCached, 1, 1);
    return b;
  }
};
}  // namespace

TEST_F(RunFixture, WalkInFileOrderReadsRunsOfPages) {
  for (int page = 0; page < 40; ++page) ASSERT_EQ(PageByte(page), page);
  // The first miss reads one page; from the second on, runs of eight.
  EXPECT_EQ(file.RunReads(), 5);
  EXPECT_EQ(file.RunHits(), 34);
  EXPECT_UDB_ERROR(PageByte(40), 8451);  // past the end: no run hides it
}

TEST_F(RunFixture, ScatteredReadsReadOnePageEach) {
  for (int page : {30, 2, 17, 9, 25}) ASSERT_EQ(PageByte(page), page);
  EXPECT_EQ(file.RunReads(), 0);
}

// A record and the next one in key order, at scattered places (a delete
// by key places the cursor on the next record): once a run served nothing
// but its first page, such pairs read one page each; a walk in file order
// reads on ahead again from its third page.
TEST_F(RunFixture, NeighbourPairsReadOnePageEachOnceARunWentUnused) {
  for (int page : {30, 2, 17, 9, 25, 13}) {
    ASSERT_EQ(PageByte(page), page);
    ASSERT_EQ(PageByte(page + 1), page + 1);
  }
  EXPECT_EQ(file.RunReads(), 1);  // the first pair's, unused
  EXPECT_EQ(file.RunHits(), 0);
  for (int page = 19; page <= 24; ++page) ASSERT_EQ(PageByte(page), page);
  EXPECT_EQ(file.RunReads(), 2);  // from page 21 on
  EXPECT_EQ(file.RunHits(), 3);
}

// What another connection wrote between two locks, or this connection
// wrote itself, is read from the file, not from the run.
TEST_F(RunFixture, RunIsForgottenAtLocksAndWrites) {
  PageByte(0);
  PageByte(1);  // pages 1..8 are in the run
  Bytes()[3 * P + 7] = 0x33;  // another connection
  file.ForgetRun();            // what every table lock and unlock does
  EXPECT_EQ(PageByte(3), 0x33);
  std::vector<std::uint8_t> page(P, 0x55);
  PageByte(4);  // pages 4.. in a run again
  file.WriteRaw(page.data(), 6 * P, P);
  EXPECT_EQ(PageByte(6), 0x55);
}

// A commit seals each page it writes with the bytes it will write: plain
// pages straight from the cache, XOR and Blowfish pages enciphered, a held
// image copied out, side by side and in turn.  Failing at any write of the
// commit and rolled back, the file is as before - a seal that named other
// bytes than those written would set the journal aside and leave the pages
// half-written.  A commit that gets through writes every page.
TEST(TUdbFileCommitFaults, ACommitOfMixedPagesFailingAtAnyWriteRollsBackWhole) {
  struct Write {
    int page;
    std::uint8_t mode;
    std::uint16_t table;
  };
  // Page 6 is read under another identity afterwards: its dirty bytes
  // leave the cache for a held image.
  const Write writes[] = {{1, 1, 2}, {2, 5, 2}, {3, 5, 7}, {4, 3, 2}, {5, 3, 9}, {6, 1, 4}, {7, 5, 2}};
  std::vector<std::uint8_t> before(8 * P);
  for (size_t i = 0; i < before.size(); ++i) before[i] = static_cast<std::uint8_t>(i * 13 + i / P);
  auto pageOf = [](const Write& w) {
    std::vector<std::uint8_t> page(P);
    for (int i = 0; i < P; ++i) page[static_cast<size_t>(i)] = static_cast<std::uint8_t>(i * 31 + w.page * 7 + w.mode);
    return page;
  };
  bool committed = false;
  for (int failAt = 0; !committed; ++failAt) {
    ASSERT_LT(failAt, 100) << "the commit never got through";
    SCOPED_TRACE(failAt);
    TMemFileSystem fs;
    fs.Bytes("f.udb") = before;
    TUdbFile file;
    file.SetFileSystem(&fs);
    file.SetXORKeyBuf(kXorKeyBuffer.data(), 71);
    file.SetBlowfishKey("page key", 8);
    file.OpenUdbFile("f.udb");
    file.SetCacheEnabled(true);
    file.SetJournalFileName("f.jnl");
    file.StartTransaction();
    for (const Write& w : writes) file.WritePageIO(pageOf(w).data(), static_cast<TUdbAddr>(w.page) * P, w.mode, w.table, P);
    std::vector<std::uint8_t> back(P);
    file.ReadPageIO(back.data(), 6 * P, 5, 9, P);
    fs.FailWriteAfter(failAt);
    try {
      file.Commit();
      committed = true;
    } catch (const EUdbDatabaseError&) {
      fs.FailWriteAfter(-1);
      file.Rollback();
      ASSERT_TRUE(fs.Bytes("f.udb") == before);
      ASSERT_FALSE(fs.Exists("f.jnl"));
      ASSERT_FALSE(fs.Exists("f.jnl.rejected"));
      continue;
    }
    for (const Write& w : writes) {
      file.ReadPageIO(back.data(), static_cast<TUdbAddr>(w.page) * P, w.mode, w.table, P);
      EXPECT_EQ(back, pageOf(w)) << "page " << w.page;
    }
    EXPECT_FALSE(fs.Exists("f.jnl"));
  }
}

// A many-range read deciphers the missing Blowfish pages of a run together,
// on the cipher pool's threads: the bytes must be those of one page read
// at a time (the serial decipher), for ranges inside and across pages,
// pages met twice in a run, and runs that mix in XOR and plain reads.
TEST(TUdbFileReadMany, PagesDecipheredTogetherMatchOnePageAtATime) {
  constexpr int kPages = 300;
  TMemFileSystem fs;
  std::mt19937 rng(7);
  std::vector<std::uint8_t>& stored = fs.Bytes("f.udb");
  stored.resize(kPages * P);
  for (std::uint8_t& b : stored) b = static_cast<std::uint8_t>(rng());
  fs.Bytes("g.udb") = stored;
  for (const bool workers : {true, false}) {
    SCOPED_TRACE(workers ? "pool" : "caller alone");
    cipherpool::AllowWorkersForTests(workers);
    TUdbFile many, one;
    OpenWithPageKeys(many, fs, "f.udb");
    OpenWithPageKeys(one, fs, "g.udb");
    for (int round = 0; round < 60; ++round) {
      const std::uint8_t mode = round % 5 == 4 ? 3 : round % 7 == 6 ? 1 : 5;
      const int length = round % 3 == 0 ? 300 : round % 3 == 1 ? 40 : P;
      const int count = 1 + static_cast<int>(rng() % 48);
      std::vector<TUdbAddr> addresses;
      for (int i = 0; i < count; ++i) {
        // Mostly neighbours in the file, as a read-ahead's records are.
        const TUdbAddr at = i > 0 && rng() % 2 ? addresses.back() + length + rng() % 700
                                              : rng() % static_cast<TUdbAddr>((kPages - 4) * P);
        addresses.push_back(std::min<TUdbAddr>(at, (kPages - 2) * P));
      }
      std::vector<std::vector<std::uint8_t>> got(static_cast<size_t>(count), std::vector<std::uint8_t>(static_cast<size_t>(length)));
      std::vector<std::uint8_t*> buffers;
      for (auto& g : got) buffers.push_back(g.data());
      many.ReadPageIOMany(addresses.data(), count, length, buffers.data(), mode, 9);
      for (int i = 0; i < count; ++i) {
        std::vector<std::uint8_t> expect(static_cast<size_t>(length));
        one.ReadPageIO(expect.data(), addresses[static_cast<size_t>(i)], mode, 9, length);
        ASSERT_EQ(got[static_cast<size_t>(i)], expect) << "round " << round << " range " << i;
      }
    }
  }
  cipherpool::AllowWorkersForTests(true);
}

// A run of Blowfish pages whose reads meet the end of the file part-way
// (a file cut short, with the decipher threads already waiting for the
// pages after it): the read reports the damage (8451) and returns, and
// once the file is whole again the same read gives every page's bytes.
TEST(TUdbFileReadMany, ARunCutShortPartWayReportsDamageAndTheNextReadIsWhole) {
  constexpr int kPages = 120;
  TMemFileSystem fs;
  std::mt19937 rng(11);
  std::vector<std::uint8_t>& stored = fs.Bytes("f.udb");
  stored.resize(kPages * P);
  for (std::uint8_t& b : stored) b = static_cast<std::uint8_t>(rng());
  fs.Bytes("g.udb") = stored;
  const std::vector<std::uint8_t> whole = stored;
  for (const bool workers : {true, false}) {
    SCOPED_TRACE(workers ? "pool" : "caller alone");
    cipherpool::AllowWorkersForTests(workers);
    TUdbFile many, one;
    OpenWithPageKeys(many, fs, "f.udb");
    OpenWithPageKeys(one, fs, "g.udb");
    // One record from each of 40 pages, every other page of the file's end.
    constexpr int kLength = 300;
    std::vector<TUdbAddr> addresses;
    for (int i = 0; i < 40; ++i) addresses.push_back(static_cast<TUdbAddr>((kPages - 80 + 2 * i) * P + 100));
    std::vector<std::vector<std::uint8_t>> got(addresses.size(), std::vector<std::uint8_t>(kLength));
    std::vector<std::uint8_t*> buffers;
    for (auto& g : got) buffers.push_back(g.data());
    fs.Bytes("f.udb").resize(static_cast<size_t>((kPages - 40) * P));
    EXPECT_UDB_ERROR(many.ReadPageIOMany(addresses.data(), static_cast<int>(addresses.size()), kLength,
                                         buffers.data(), 5, 9),
                     udberr::kCorrupt);
    fs.Bytes("f.udb") = whole;
    many.ReadPageIOMany(addresses.data(), static_cast<int>(addresses.size()), kLength, buffers.data(), 5, 9);
    for (size_t i = 0; i < addresses.size(); ++i) {
      std::vector<std::uint8_t> expect(kLength);
      one.ReadPageIO(expect.data(), addresses[i], 5, 9, kLength);
      ASSERT_EQ(got[i], expect) << "range " << i;
    }
  }
  cipherpool::AllowWorkersForTests(true);
}

// A power cut with no flushes: the table's pages appended last never
// reached the disk while the header and the index pages naming them did
// (the file is cut short anywhere after them).  Reading the table reports
// the file as damaged (8451), never as a failing disk (9217).
TEST(PowerCutWithoutFlushes, PagesMissingAtTheEndOfTheFileReportDamage) {
  ScratchDir dir;
  const std::string path = dir.Native() + "/cut.udb";
  auto connect = [&](TUdbDataBase& db) {
    db.SetDirectory(AnsiString(dir.Native()));
    db.SetDataBaseName("cut.udb");
    db.SetFlushPolicy(fpNone);
  };
  std::uintmax_t before = 0;
  {
    TUdbDataBase db;
    connect(db);
    db.CreateDatabase();
    db.SetConnected(true);
    TUdbTable t;
    t.SetDataBase(&db);
    t.SetTableName("T");
    t.FieldDefs()->Add("ID", ftInteger);
    t.FieldDefs()->Add("M", ftMemo);
    TIndexOptions primary;
    primary << ixPrimary;
    t.IndexDefs()->Add("PK", "ID", primary);
    t.CreateTable();
    t.Open();
    auto add = [&](int from, int to) {
      db.StartTransaction();
      for (int id = from; id < to; ++id) {
        t.Append();
        t.FieldByName("ID")->SetAsInteger(id);
        t.FieldByName("M")->SetAsString(AnsiString(std::string(200 + id % 700, char('a' + id % 26))));
        t.Post();
      }
      db.Commit();
    };
    add(0, 100);
    before = std::filesystem::file_size(path);
    add(100, 1500);
  }
  const std::uintmax_t after = std::filesystem::file_size(path);
  ASSERT_GT(after, before + 8 * 4096);
  const std::string whole = dir.Native() + "/whole.udb";
  std::filesystem::copy_file(path, whole);
  for (std::uintmax_t size = before; size < after; size += (after - before) / 7) {
    SCOPED_TRACE("cut at " + std::to_string(size) + " of " + std::to_string(after));
    std::filesystem::copy_file(whole, path, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::resize_file(path, size / 4096 * 4096);
    int code = 0;
    std::string text;
    try {
      TUdbDataBase db;
      connect(db);
      db.SetConnected(true);
      TUdbTable t;
      t.SetDataBase(&db);
      t.SetTableName("T");
      t.SetIndexName("PK");
      t.Open();
      for (t.First(); !t.Eof(); t.Next()) text = t.FieldByName("M")->AsString().c_str();
    } catch (const EUdbDatabaseError& e) {
      code = e.ErrorCode();
      text = e.what();
    }
    EXPECT_EQ(code, udberr::kCorrupt) << text;
    if (code == udberr::kCorrupt && text.find("Unable to complete") != std::string::npos) {
      EXPECT_NE(text.find("cut.udb"), std::string::npos) << text;
    }
  }
}

namespace {

// A new page file at path, closed again: the view tests open a writer and
// a reader on it.
void CreateViewFile(const AnsiString& path) {
  TUdbFile file;
  AnsiString error;
  file.SetXORKeyBuf(kXorKeyBuffer.data(), 71);
  ASSERT_TRUE(file.CreateUdbFile(path, error)) << error;
  file.Close();
}

// Opens the file at path with its page cache on, its pages enciphered with
// Blowfish under blowfishKey when one is given.
void OpenCached(TUdbFile& file, const AnsiString& path, const char* blowfishKey = nullptr) {
  file.SetXORKeyBuf(kXorKeyBuffer.data(), 71);
  if (blowfishKey) file.SetBlowfishKey(blowfishKey, static_cast<int>(std::strlen(blowfishKey)));
  file.OpenUdbFile(path);
  file.SetCacheEnabled(true);
}

}  // namespace

// A Blowfish table's pages missing from the cache, read together outside a
// transaction (on the cipher pool where there are enough of them), are
// deciphered from the file as it stands now: after another connection
// rewrote pages the reader then forgot, pages a page apart, after the file
// grew far past the view made first; a file another connection cut short
// below a page is reported as damage (8451), never read past its end.
TEST(TUdbFileView, BlowfishPagesReadTogetherGiveTheFileAsItStandsNow) {
  ScratchDir dir;
  const AnsiString path(dir.Native() + "/view.udb");
  constexpr int kPages = 40;
  constexpr std::uint8_t kBlowfish = 5;
  std::mt19937 rng(67);
  std::map<TUdbAddr, std::vector<std::uint8_t>> model;  // page address -> plain bytes
  auto open = [&](TUdbFile& file) { OpenCached(file, path, "page key"); };
  ASSERT_NO_FATAL_FAILURE(CreateViewFile(path));
  TUdbFile writer, reader;
  open(writer);
  auto put = [&](TUdbAddr page) {
    std::vector<std::uint8_t>& bytes = model[page];
    bytes.resize(P);
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(rng());
    writer.WritePageIO(bytes.data(), page, kBlowfish, 9, P);
  };
  for (int i = 0; i < kPages; ++i) put(static_cast<TUdbAddr>(i) * P);
  open(reader);
  auto read = [&](const std::vector<TUdbAddr>& pages) {
    std::vector<std::vector<std::uint8_t>> got(pages.size(), std::vector<std::uint8_t>(P));
    std::vector<std::uint8_t*> buffers;
    for (auto& g : got) buffers.push_back(g.data());
    reader.ReadPageIOMany(pages.data(), static_cast<int>(pages.size()), P, buffers.data(), kBlowfish, 9);
    return got;
  };
  auto check = [&](const std::vector<TUdbAddr>& pages, const char* what) {
    SCOPED_TRACE(what);
    const auto got = read(pages);
    for (size_t i = 0; i < pages.size(); ++i) ASSERT_TRUE(got[i] == model.at(pages[i])) << "page at " << pages[i];
  };
  std::vector<TUdbAddr> all;
  for (int i = 0; i < kPages; ++i) all.push_back(static_cast<TUdbAddr>((i * 17) % kPages) * P);  // out of file order
  check(all, "every page");

  put(5 * P);
  put(6 * P);
  reader.InvalidateTable(9);
  check({6 * P, 2 * P, 5 * P, 30 * P}, "pages rewritten elsewhere");
  // Neighbours a page apart are read together with the page between them,
  // which is no one's: each page must come from its own place (the pool
  // off too, where a batch's reads are longest).
  for (const bool workers : {false, true}) {
    cipherpool::AllowWorkersForTests(workers);
    put(11 * P);
    put(13 * P);
    reader.InvalidateTable(9);
    check({14 * P, 10 * P, 12 * P, 16 * P, 15 * P, 22 * P, 24 * P, 26 * P, 28 * P, 0, 2 * P}, "pages a page apart");
  }
  cipherpool::AllowWorkersForTests(true);

  const TUdbAddr far = TUdbAddr(70) << 20;
  put(far);
  put(far + P);
  reader.InvalidateTable(9);
  check({far + P, 3 * P, far, 7 * P}, "after growing past the first view");

  ASSERT_TRUE(writer.FileIO()->SetSize(20 * P));
  reader.InvalidateTable(9);
  check({2 * P, 19 * P, 11 * P}, "below the new end");
  reader.InvalidateTable(9);
  EXPECT_UDB_ERROR(read({3 * P, 19 * P, 30 * P, 4 * P}), udberr::kCorrupt);
  // A page past the end read together with neighbours below it.
  cipherpool::AllowWorkersForTests(false);
  reader.InvalidateTable(9);
  EXPECT_UDB_ERROR(read({17 * P, 21 * P, 19 * P, 15 * P, 6 * P}), udberr::kCorrupt);
  cipherpool::AllowWorkersForTests(true);
  check({4 * P, 12 * P, 3 * P}, "below the new end, after the damage");
}

// A walk's records of a Blowfish table larger than cache and store, each on
// a page not met lately, are read alone from the file's view and
// deciphered together as one run: every piece must come out as its own
// page's bytes at its own offset, whatever its offset (the first eight
// bytes of a page take their register from the IV) and length (one byte
// to nearly the page, a batch longer than one round of the room), with
// the pool on or off, and as the file stands now after another connection
// rewrote the pages.
TEST(TUdbFileView, BlowfishPiecesReadTogetherAreTheirPagesBytesAsTheFileStandsNow) {
  ScratchDir dir;
  const AnsiString path(dir.Native() + "/pieces.udb");
  constexpr int kPages = 300;  // the cache holds 75, the store none
  constexpr std::uint8_t kBlowfish = 5;
  std::mt19937 rng(71);
  std::vector<std::vector<std::uint8_t>> model(kPages, std::vector<std::uint8_t>(P));
  ASSERT_NO_FATAL_FAILURE(CreateViewFile(path));
  TUdbFile writer, reader;
  OpenCached(writer, path, "page key");
  auto put = [&](int page) {
    for (std::uint8_t& b : model[static_cast<size_t>(page)]) b = static_cast<std::uint8_t>(rng());
    writer.WritePageIO(model[static_cast<size_t>(page)].data(), static_cast<TUdbAddr>(page) * P, kBlowfish, 9, P);
  };
  for (int page = 0; page < kPages; ++page) put(page);
  OpenCached(reader, path, "page key");
  reader.SetKeptPages(0);
  // One range on each page of [from, from + count): offset and length by
  // page from the table below, in turn.
  struct TCase {
    int offset;
    int length;
  };
  const TCase kCases[] = {{0, 1},  {0, 395}, {3, 64},   {7, 9},   {8, 72},   {9, 395},  {100, 65},
                          {5, 63}, {1, 200}, {P - 1, 1}, {P - 400, 400}, {2, P - 3}, {8, P - 8}, {4000, 33}};
  const int kinds = static_cast<int>(std::size(kCases));
  const std::int64_t piecesBefore = reader.Cache().PieceReads();
  auto check = [&](int from, int count, int shift, const char* what) {
    SCOPED_TRACE(what);
    std::vector<TUdbAddr> at;
    std::vector<std::vector<std::uint8_t>> got;
    // Ranges of one length per call: the table's kinds each take a call.
    for (int kind = 0; kind < kinds; ++kind) {
      const TCase c = kCases[(kind + shift) % kinds];
      at.clear();
      for (int k = kind; k < count; k += kinds) at.push_back(static_cast<TUdbAddr>(from + k) * P + c.offset);
      if (at.empty()) continue;
      got.assign(at.size(), std::vector<std::uint8_t>(static_cast<size_t>(c.length), 0xEE));
      std::vector<std::uint8_t*> buffers;
      for (auto& g : got) buffers.push_back(g.data());
      reader.ReadPageIOMany(at.data(), static_cast<int>(at.size()), c.length, buffers.data(), kBlowfish, 9);
      for (size_t i = 0; i < at.size(); ++i) {
        const std::vector<std::uint8_t>& page = model[at[i] / P];
        ASSERT_TRUE(std::equal(got[i].begin(), got[i].end(), page.begin() + c.offset))
            << "page " << at[i] / P << " offset " << c.offset << " length " << c.length;
      }
    }
  };
  for (const bool workers : {false, true}) {
    cipherpool::AllowWorkersForTests(workers);
    check(0, 140, 0, "first visits");
    check(140, 140, 3, "more pages");
    check(0, 140, 7, "pages met again long after");
  }
  cipherpool::AllowWorkersForTests(true);
  // Pieces read alone keep nothing: pages rewritten by another connection
  // read as they stand now, with no invalidation in between.
  for (int page = 0; page < 140; page += 3) put(page);
  check(0, 140, 1, "after another connection rewrote them");
  // Near-whole pages, more than one round of the room in one call.
  std::vector<TUdbAddr> at;
  for (int page = 140; page < 290; ++page) at.push_back(static_cast<TUdbAddr>(page) * P + 5);
  std::vector<std::vector<std::uint8_t>> got(at.size(), std::vector<std::uint8_t>(P - 6));
  std::vector<std::uint8_t*> buffers;
  for (auto& g : got) buffers.push_back(g.data());
  reader.ReadPageIOMany(at.data(), static_cast<int>(at.size()), P - 6, buffers.data(), kBlowfish, 9);
  for (size_t i = 0; i < at.size(); ++i)
    ASSERT_TRUE(std::equal(got[i].begin(), got[i].end(), model[at[i] / P].begin() + 5)) << "page " << at[i] / P;
  // Every range went alone (none came from a page read whole).
  EXPECT_EQ(reader.Cache().PieceReads() - piecesBefore, 7 * 140 + 150);
}

// A key-order walk's run misses Blowfish pages far apart; where the file
// fits in cache and store, the pages between the misses that the
// allocation map gives to the walk's own table as record pages come from
// the file with them (neighbours in one read) and wait in the store; the
// table's index pages and another table's pages between them are not read.
// Every page so kept must hold its own place's bytes, each deciphered from
// the IV (none continuing the page before it), so that later reads served
// from the store give the file; a page another connection rewrote is read
// anew once the reader forgot its table; a map that cannot be read takes
// no gap page; and the reads of a transaction take no gap pages.
TEST(TUdbFileView, PagesBetweenARunsMissesAreTheirOwnPagesAndNeverStale) {
  ScratchDir dir;
  const AnsiString path(dir.Native() + "/gaps.udb");
  constexpr int kPages = 96;
  constexpr int kLength = 300;
  constexpr std::uint8_t kBlowfish = 5;
  std::mt19937 rng(83);
  std::map<TUdbAddr, std::vector<std::uint8_t>> model;  // page -> plain bytes
  ASSERT_NO_FATAL_FAILURE(CreateViewFile(path));
  TUdbFile writer, reader;
  OpenCached(writer, path, "page key");
  // Pages 40..47 are table 8's records; 20..23 and 60..62 table 9's index
  // nodes (read under the same identity as its records); the rest table
  // 9's records.  The map page lies past them.
  auto table = [](TUdbAddr page) -> std::uint16_t { return page / P >= 40 && page / P < 48 ? 8 : 9; };
  auto entry = [&](int page) -> std::uint16_t {
    if (page == kPages) return 2;  // the map page
    if ((page >= 20 && page < 24) || (page >= 60 && page < 63)) return 9 * 16 + 8;
    return static_cast<std::uint16_t>(table(static_cast<TUdbAddr>(page) * P) * 16 + 9);
  };
  auto put = [&](TUdbAddr page) {
    std::vector<std::uint8_t>& bytes = model[page];
    bytes.resize(P);
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(rng());
    writer.WritePageIO(bytes.data(), page, kBlowfish, table(page), P);
  };
  for (int i = 0; i < kPages; ++i) put(static_cast<TUdbAddr>(i) * P);
  {
    std::vector<std::uint8_t> map(P, 0);
    udbfmt::PutU32(map.data() + udbfmt::kMapPageNumber, 0);
    for (int i = 0; i <= kPages; ++i) udbfmt::PutU16(map.data() + udbfmt::kMapEntries + 2 * i, entry(i));
    writer.WritePageIO(map.data(), static_cast<TUdbAddr>(kPages) * P, 0, 0, P);
    udbfmt::PutU32(map.data() + udbfmt::kMapPageNumber, 7);  // a copy that is no map page 0
    writer.WritePageIO(map.data(), static_cast<TUdbAddr>(kPages + 1) * P, 0, 0, P);
  }
  OpenCached(reader, path, "page key");
  reader.OnFirstMapPage = [] { return static_cast<TUdbAddr>(kPages) * P; };
  // One record of every stride-th record page of table 9 from `from` on.
  auto walk = [&](int from, int stride, int records) {
    std::vector<TUdbAddr> addresses;
    for (int page = from; page < kPages && static_cast<int>(addresses.size()) < records; page += stride)
      if (entry(page) == 9 * 16 + 9) addresses.push_back(static_cast<TUdbAddr>(page) * P + 200);
    std::vector<std::uint8_t> room(addresses.size() * kLength);
    std::vector<std::uint8_t*> buffers;
    for (size_t i = 0; i < addresses.size(); ++i) buffers.push_back(room.data() + i * kLength);
    reader.ReadPageIOMany(addresses.data(), static_cast<int>(addresses.size()), kLength, buffers.data(), kBlowfish, 9);
    for (size_t i = 0; i < addresses.size(); ++i)
      for (int b = 0; b < kLength; ++b)
        ASSERT_EQ(buffers[i][b], model.at(addresses[i] / P * P)[200 + b]) << "walk, page at " << addresses[i];
  };
  // Every page read alone, through the cache (a page kept: from the store).
  auto checkAll = [&](const char* what) {
    SCOPED_TRACE(what);
    std::vector<std::uint8_t> got(P);
    for (int i = 0; i < kPages; ++i) {
      const TUdbAddr page = static_cast<TUdbAddr>(i) * P;
      reader.ReadPageIO(got.data(), page, kBlowfish, table(page), P);
      ASSERT_TRUE(got == model.at(page)) << "page " << i;
    }
  };

  for (const bool workers : {false, true}) {
    SCOPED_TRACE(workers ? "pool" : "caller alone");
    cipherpool::AllowWorkersForTests(workers);
    reader.InvalidateTable(8);
    reader.InvalidateTable(9);
    const std::int64_t gapsBefore = reader.Cache().GapReads();
    ASSERT_NO_FATAL_FAILURE(walk(0, 7, 14));
    // Misses at 0, 7, ... 91 but 21 (an index node) and 42 (table 8): the
    // gaps hold table 9's other record pages, and only those.
    int ownGaps = 0;
    for (int i = 1; i < 91; ++i) {
      const TUdbAddr page = static_cast<TUdbAddr>(i) * P;
      const bool own = entry(i) == 9 * 16 + 9;
      ownGaps += own && i % 7 != 0;
      EXPECT_EQ(reader.Cache().HeldBytes(page, P, 9, kBlowfish) != nullptr, own) << "page " << i;
    }
    ASSERT_EQ(reader.Cache().GapReads(), gapsBefore + ownGaps) << "the gaps took other pages than the table's records";
    // The next walk and every page after it are served from the store.
    ASSERT_NO_FATAL_FAILURE(walk(3, 7, 14));
    checkAll("after the gaps were read");

    // Another connection rewrites pages of both tables the gaps took.
    for (int page : {1, 8, 9, 41, 46, 50}) put(static_cast<TUdbAddr>(page) * P);
    reader.InvalidateTable(8);
    reader.InvalidateTable(9);
    checkAll("pages rewritten elsewhere");
  }
  cipherpool::AllowWorkersForTests(true);

  // A page of table 8 between table 9's misses, rewritten as table 8's
  // while the reader forgets only table 8: read as table 8 it is the new one.
  reader.InvalidateTable(8);
  reader.InvalidateTable(9);
  ASSERT_NO_FATAL_FAILURE(walk(30, 9, 3));  // misses at 30, 39, 57: gap 40..47 is table 8's
  put(44 * P);
  reader.InvalidateTable(8);
  std::vector<std::uint8_t> got(P);
  reader.ReadPageIO(got.data(), 44 * P, kBlowfish, 8, P);
  EXPECT_TRUE(got == model.at(44 * P)) << "a page of another table read stale";

  // A first map page that is none (its number is not 0), or none named: no
  // gap page is read, the walk reads right.
  for (const TUdbAddr first : {TUdbAddr((kPages + 1) * P), TUdbAddr(0)}) {
    reader.OnFirstMapPage = [first] { return first; };
    reader.InvalidateTable(9);
    const std::int64_t gapsBefore = reader.Cache().GapReads();
    ASSERT_NO_FATAL_FAILURE(walk(0, 7, 14));
    EXPECT_EQ(reader.Cache().GapReads(), gapsBefore) << "gap pages read by a map that is none";
  }
  reader.OnFirstMapPage = [] { return static_cast<TUdbAddr>(kPages) * P; };

  // Inside a transaction a page's pending image may be held out of the
  // cache (spilled when its table's pages were dropped): the pages read
  // are the pending images, never the file's older bytes.
  reader.InvalidateTable(9);
  reader.StartTransaction();
  std::vector<std::uint8_t> pending(P, 0x33);
  reader.WritePageIO(pending.data(), 16 * P, kBlowfish, 9, P);
  const std::vector<std::uint8_t> committed = model.at(16 * P);
  model[16 * P] = pending;
  reader.InvalidateTable(9);
  ASSERT_NO_FATAL_FAILURE(walk(0, 5, 19));  // page 16 lies between two misses
  checkAll("inside a transaction");
  reader.Rollback();
  model[16 * P] = committed;
  checkAll("after the rollback");
}

// A plain table's many-range reads outside a transaction come from the
// file (scattered ranges from its read-only view, or from the pages the
// cache holds, neighbouring ones by one positioned read): they must give
// the bytes the file holds at that moment, whoever wrote them (once the
// reader forgot the pages another connection changed, as its header read
// makes it), after the file grew past the view made first, never touch
// bytes past a file another connection cut short (the cache reports the
// damage instead), and inside a transaction give the pending pages, not
// the file.
TEST(TUdbFileView, ManyRangeReadsGiveTheFileAsItStandsNow) {
  ScratchDir dir;
  const AnsiString path(dir.Native() + "/view.udb");
  constexpr int kPages = 40;
  constexpr int kLength = 300;
  std::mt19937 rng(61);
  std::map<TUdbAddr, std::vector<std::uint8_t>> model;  // page address -> bytes
  auto randomPage = [&] {
    std::vector<std::uint8_t> page(P);
    for (std::uint8_t& b : page) b = static_cast<std::uint8_t>(rng());
    return page;
  };
  auto open = [&](TUdbFile& file) { OpenCached(file, path); };
  ASSERT_NO_FATAL_FAILURE(CreateViewFile(path));
  TUdbFile writer, reader;
  open(writer);
  auto put = [&](TUdbAddr page) {
    model[page] = randomPage();
    writer.WritePageIO(model[page].data(), page, 1, 9, P);
  };
  for (int i = 0; i < kPages; ++i) put(static_cast<TUdbAddr>(i) * P);
  open(reader);

  // Ranges inside and across pages, as the file holds them (the model).
  auto check = [&](std::vector<TUdbAddr> addresses, const char* what) {
    SCOPED_TRACE(what);
    std::vector<std::vector<std::uint8_t>> got(addresses.size(), std::vector<std::uint8_t>(kLength));
    std::vector<std::uint8_t*> buffers;
    for (auto& g : got) buffers.push_back(g.data());
    reader.ReadPageIOMany(addresses.data(), static_cast<int>(addresses.size()), kLength, buffers.data(), 1, 9);
    for (size_t i = 0; i < addresses.size(); ++i)
      for (int b = 0; b < kLength; ++b) {
        const TUdbAddr at = addresses[i] + static_cast<TUdbAddr>(b);
        ASSERT_EQ(got[i][static_cast<size_t>(b)], model.at(at / P * P)[at % P]) << "range " << i << " byte " << b;
      }
  };
  auto scattered = [&](int count) {
    std::vector<TUdbAddr> addresses;
    for (int i = 0; i < count; ++i) addresses.push_back(rng() % static_cast<TUdbAddr>((kPages - 1) * P));
    return addresses;
  };
  const std::int64_t viewedBefore = reader.MappedReads();
  check(scattered(30), "first reads");
  check({5 * P + 100}, "one range");
  EXPECT_EQ(reader.MappedReads(), viewedBefore + 2) << "the reads did not come from the file's view";

  // Ranges that follow one another, asked in the order of the file (a
  // walk in storage order), with a gap, are read from the file in one go.
  auto neighbours = [&](TUdbAddr from, int count) {
    std::vector<TUdbAddr> addresses;
    for (int i = 0; i < count; ++i) addresses.push_back(from + static_cast<TUdbAddr>(i * kLength + (i > count / 2 ? 700 : 0)));
    return addresses;
  };
  const std::int64_t directBefore = reader.DirectReads();
  check(neighbours(8 * P + 20, 45), "neighbouring ranges");
  check({10 * P + 5, 10 * P + 5 + kLength, 30 * P + 1, 30 * P + 1 + kLength, 11 * P - 3}, "two groups apart");
  EXPECT_EQ(reader.DirectReads(), directBefore + 1) << "neighbouring ranges were not read in one go";

  // The same into one room, each range's buffer right after the one
  // before (a batch of records): runs of neighbours land in one piece,
  // the gaps between them nowhere; also ranges that overlap or repeat,
  // and a run whose buffers are not in the order of its ranges.
  auto checkInOneRoom = [&](std::vector<TUdbAddr> addresses, std::vector<int> places, const char* what) {
    SCOPED_TRACE(what);
    std::vector<std::uint8_t> room(addresses.size() * kLength, 0x5A);
    std::vector<std::uint8_t*> buffers;
    for (size_t i = 0; i < addresses.size(); ++i)
      buffers.push_back(room.data() + static_cast<size_t>(places.empty() ? int(i) : places[i]) * kLength);
    reader.ReadPageIOMany(addresses.data(), static_cast<int>(addresses.size()), kLength, buffers.data(), 1, 9);
    for (size_t i = 0; i < addresses.size(); ++i)
      for (int b = 0; b < kLength; ++b) {
        const TUdbAddr at = addresses[i] + static_cast<TUdbAddr>(b);
        ASSERT_EQ(buffers[i][b], model.at(at / P * P)[at % P]) << "range " << i << " byte " << b;
      }
  };
  // Blocks of a request laid end to end, its tail left out (as records
  // lie in pages), and a page skipped.
  std::vector<TUdbAddr> records;
  for (int page = 12; page < 20; ++page)
    if (page != 15)
      for (int k = 0; k < P / kLength; ++k) records.push_back(static_cast<TUdbAddr>(page * P + k * kLength));
  const std::int64_t roomBefore = reader.DirectReads();
  checkInOneRoom(records, {}, "records of pages, end to end");
  std::vector<TUdbAddr> overlapping, repeated;
  for (int i = 0; i < 60; ++i) overlapping.push_back(static_cast<TUdbAddr>(21 * P + i * (kLength / 2)));
  for (int i = 0; i < 60; ++i) repeated.push_back(static_cast<TUdbAddr>(25 * P + (i / 2) * kLength));
  checkInOneRoom(overlapping, {}, "overlapping ranges");
  checkInOneRoom(repeated, {}, "repeated ranges");
  std::vector<TUdbAddr> run;
  std::vector<int> reversed;
  for (int i = 0; i < 40; ++i) {
    run.push_back(static_cast<TUdbAddr>(28 * P + i * kLength));
    reversed.push_back(39 - i);
  }
  checkInOneRoom(run, reversed, "a run into places in reverse");
  EXPECT_EQ(reader.DirectReads(), roomBefore + 4) << "the runs were not read from the file in one go each";

  // Ranges on pages the reader's cache holds come from there, the bytes
  // the file holds; a page held under another table id does not serve.
  std::vector<std::uint8_t> cached(P);
  reader.ReadPageIO(cached.data(), 5 * P, 1, 9, P);
  reader.ReadPageIO(cached.data(), 12 * P, 1, 9, P);
  reader.ReadPageIO(cached.data(), 13 * P, 1, 8, P);
  const std::int64_t heldBefore = reader.HeldReads();
  check({12 * P + 3000, 5 * P + 10, 13 * P + 10, 12 * P + 40, 5 * P + 3796}, "pages the cache holds");
  EXPECT_EQ(reader.HeldReads(), heldBefore + 4) << "the ranges on held pages were not taken from them";

  // Another connection rewrites pages the reader has cached and read; the
  // reader forgets the table's pages, as its next read of the table's
  // header does when another connection changed it, and reads the new bytes.
  put(5 * P);
  put(6 * P);
  reader.InvalidateTable(9);
  check({5 * P, 5 * P + 3900, 6 * P + 10}, "pages rewritten elsewhere");
  check(neighbours(4 * P + 3000, 30), "neighbours on pages rewritten elsewhere");

  // The file grows far past the first view (a hole below the new page).
  const TUdbAddr far = TUdbAddr(70) << 20;
  put(far);
  check({far, far + 1000, 3 * P, far + 3796}, "after growing past the first view");

  // Cut short by another connection (as a journal restore does): a range
  // past the new end is reported as damage, never read through the view.
  ASSERT_TRUE(writer.FileIO()->SetSize(20 * P));
  check({2 * P, 19 * P + 3796}, "below the new end");
  std::vector<std::uint8_t> lost(kLength);
  std::uint8_t* lostBuffer = lost.data();
  const TUdbAddr beyond[] = {3 * P, 30 * P};
  EXPECT_UDB_ERROR(reader.ReadPageIOMany(beyond, 2, kLength, &lostBuffer, 1, 9), udberr::kCorrupt);
  check(neighbours(17 * P, 30), "neighbours below the new end");
  const std::vector<TUdbAddr> across = neighbours(18 * P, 40);
  std::vector<std::vector<std::uint8_t>> lostMany(across.size(), std::vector<std::uint8_t>(kLength));
  std::vector<std::uint8_t*> lostBuffers;
  for (auto& l : lostMany) lostBuffers.push_back(l.data());
  EXPECT_UDB_ERROR(reader.ReadPageIOMany(across.data(), static_cast<int>(across.size()), kLength, lostBuffers.data(), 1, 9),
                   udberr::kCorrupt);

  // Inside a transaction the pending page is read, not the file's.
  reader.StartTransaction();
  std::vector<std::uint8_t> pending = randomPage();
  reader.WritePageIO(pending.data(), 4 * P, 1, 9, P);
  std::vector<std::uint8_t> back(kLength);
  std::uint8_t* backBuffer = back.data();
  const TUdbAddr pendingAt[] = {4 * P + 7};
  reader.ReadPageIOMany(pendingAt, 1, kLength, &backBuffer, 1, 9);
  EXPECT_TRUE(std::equal(back.begin(), back.end(), pending.begin() + 7));
  const std::vector<TUdbAddr> besidePending = {3 * P + 3000, 3 * P + 3300, 3 * P + 3600, 4 * P + 7, 4 * P + 307,
                                               4 * P + 607, 4 * P + 907, 4 * P + 1207};
  std::vector<std::vector<std::uint8_t>> many(besidePending.size(), std::vector<std::uint8_t>(kLength));
  std::vector<std::uint8_t*> manyBuffers;
  for (auto& m : many) manyBuffers.push_back(m.data());
  reader.ReadPageIOMany(besidePending.data(), static_cast<int>(besidePending.size()), kLength, manyBuffers.data(), 1, 9);
  EXPECT_TRUE(std::equal(many[4].begin(), many[4].end(), pending.begin() + 307)) << "a neighbour's pending page";
  reader.Rollback();
  check({4 * P + 7}, "after the rollback");
}

// A walk in key order over rows stored in another order asks for a run of
// records that ascends through the file a page or so apart, then another
// such run: where the file fits in the cache and its store and the view
// has not made those pages present, the run is read through the cache, so
// the next run over the same pages copies from the pages held.  Either way
// each range must be the bytes the file holds at that moment: after
// another connection rewrote the pages (once the reader forgot them), with
// runs crossing from one stretch of the file to another, and after growth.
TEST(TUdbFileView, RunsOfRecordsAPageApartGiveTheFileAsItStandsNow) {
  ScratchDir dir;
  const AnsiString path(dir.Native() + "/runs.udb");
  constexpr int kPages = 48;
  constexpr int kLength = 400;
  std::mt19937 rng(26);
  std::map<TUdbAddr, std::vector<std::uint8_t>> model;
  ASSERT_NO_FATAL_FAILURE(CreateViewFile(path));
  TUdbFile writer, reader;
  OpenCached(writer, path);
  auto put = [&](TUdbAddr page) {
    std::vector<std::uint8_t>& bytes = model[page];
    bytes.resize(P);
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(rng());
    writer.WritePageIO(bytes.data(), page, 1, 9, P);
  };
  for (int i = 0; i < kPages; ++i) put(static_cast<TUdbAddr>(i) * P);
  OpenCached(reader, path);

  auto check = [&](const std::vector<TUdbAddr>& addresses, const char* what) {
    SCOPED_TRACE(what);
    // One room, each range's buffer after the one before, as a batch lies.
    std::vector<std::uint8_t> room(addresses.size() * kLength, 0x5A);
    std::vector<std::uint8_t*> buffers;
    for (size_t i = 0; i < addresses.size(); ++i) buffers.push_back(room.data() + i * kLength);
    reader.ReadPageIOMany(addresses.data(), static_cast<int>(addresses.size()), kLength, buffers.data(), 1, 9);
    for (size_t i = 0; i < addresses.size(); ++i)
      for (int b = 0; b < kLength; ++b) {
        const TUdbAddr at = addresses[i] + static_cast<TUdbAddr>(b);
        ASSERT_EQ(buffers[i][b], model.at(at / P * P)[at % P]) << "range " << i << " byte " << b;
      }
  };
  // The k-th record of every page from page `from` on, some across a page's end.
  auto run = [&](int from, int to, int k) {
    std::vector<TUdbAddr> addresses;
    for (int page = from; page < to; ++page)
      addresses.push_back(static_cast<TUdbAddr>(page * P + (k * kLength + page * 37) % (P - kLength / 2)));
    return addresses;
  };
  auto joined = [](std::vector<TUdbAddr> a, const std::vector<TUdbAddr>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };

  const std::int64_t viewedBefore = reader.MappedReads(), groupsBefore = reader.CacheGroups();
  check(run(0, 40, 0), "a first run");
  EXPECT_GT(reader.CacheGroups(), groupsBefore) << "the run's pages were not read through the cache";
  EXPECT_EQ(reader.MappedReads(), viewedBefore) << "the run touched the view";
  const std::int64_t heldBefore = reader.HeldReads();
  check(run(0, 40, 1), "the next run over the same pages");
  EXPECT_GE(reader.HeldReads(), heldBefore + 30) << "the next run did not copy from the pages held";

  // A batch passing from the tail of one run to the head of another.
  check(joined(run(30, 47, 2), run(0, 20, 3)), "a batch across two runs");
  check(joined(run(40, 47, 4), run(2, 12, 4)), "a batch across two runs, its pages held in part");

  // Another connection rewrites pages of the runs.
  for (int page : {0, 1, 9, 10, 11, 25, 41}) put(static_cast<TUdbAddr>(page) * P);
  reader.InvalidateTable(9);
  check(joined(run(20, 47, 6), run(0, 15, 6)), "pages rewritten elsewhere, across two runs");
  check(run(0, 47, 5), "pages rewritten elsewhere");

  // The file grows (in the view's present mapping, then far past it).
  for (int page = kPages; page < kPages + 24; ++page) put(static_cast<TUdbAddr>(page) * P);
  check(run(kPages - 4, kPages + 24, 7), "pages added since");
  const TUdbAddr far = TUdbAddr(70) << 20;
  put(far);
  check(joined(run(30, kPages + 20, 8), {far + 100}), "after growing past the first view");

  // A run read from the view first is read from it again.
  TUdbFile viewer;
  OpenCached(viewer, path);
  std::vector<TUdbAddr> one = {5 * P + 10};
  std::vector<std::uint8_t> bytes(kLength);
  std::uint8_t* into = bytes.data();
  viewer.ReadPageIOMany(one.data(), 1, kLength, &into, 1, 9);
  EXPECT_EQ(viewer.CacheGroups(), 0) << "a record read alone went through the cache";
}

namespace {

// The rows of table T as read through one index: id -> value.
using TRows = std::map<int, int>;

std::string FileOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void PutFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

// A power cut with no flushes loses any of the page writes the system had
// not yet put on the disk, in any mix: some pages of a commit reach the
// disk, others keep their old bytes.  Every such file reads as the state
// before the commit or after it, the same through each index, or reports
// the damage (8451) - never rows that one index shows and another does
// not, and never another error.  A short fixed-seed sweep here;
// PAYROLL_POWER_CUTS=n and PAYROLL_POWER_SEED=s sweep more by hand.
TEST(PowerCutWithoutFlushes, AnyMixOfOldAndNewPagesReadsAsOneStateOrReportsDamage) {
  const char* cutsEnv = std::getenv("PAYROLL_POWER_CUTS");
  const char* seedEnv = std::getenv("PAYROLL_POWER_SEED");
  const int cuts = cutsEnv ? std::max(1, std::atoi(cutsEnv)) : 30;
  const unsigned seed = seedEnv ? static_cast<unsigned>(std::atoi(seedEnv)) : 56u;
  ScratchDir dir;
  const std::string path = dir.Native() + "/cut.udb";
  auto connect = [&](TUdbDataBase& db) {
    db.SetDirectory(AnsiString(dir.Native()));
    db.SetDataBaseName("cut.udb");
    db.SetFlushPolicy(fpNone);
  };
  auto open = [](TUdbDataBase& db, TUdbTable& t, const char* index) {
    t.SetDataBase(&db);
    t.SetTableName("T");
    t.SetIndexName(index);
    t.Open();
  };
  std::mt19937 rng(seed);
  int damaged = 0, sound = 0, cases = 0, byNode = 0;
  // Each kind of change, from a table of rows 1..n: new rows in a
  // transaction, edits that move keys of the second index, deletes, and
  // saves one Post at a time.
  for (const int kind : {0, 1, 2, 3}) {
    // 12 rows: every index is one leaf; 1500: two levels.
    for (const int n : {12, 1500}) {
      SCOPED_TRACE("change " + std::to_string(kind) + " of " + std::to_string(n) + " rows");
      std::filesystem::remove(path);
      TRows before, after;
      {
        TUdbDataBase db;
        connect(db);
        db.CreateDatabase();
        db.SetConnected(true);
        TUdbTable t;
        t.SetDataBase(&db);
        t.SetTableName("T");
        t.FieldDefs()->Add("ID", ftInteger);
        t.FieldDefs()->Add("V", ftInteger);
        TIndexOptions primary;
        primary << ixPrimary;
        t.IndexDefs()->Add("PK", "ID", primary);
        t.IndexDefs()->Add("ByV", "V;ID", TIndexOptions());
        t.CreateTable();
        t.SetIndexName("PK");
        t.Open();
        db.StartTransaction();
        for (int id = 1; id <= n; ++id) {
          t.Append();
          t.FieldByName("ID")->SetAsInteger(id);
          t.FieldByName("V")->SetAsInteger(id * 7);
          t.Post();
          before[id] = id * 7;
        }
        db.Commit();
      }
      const std::string old = FileOf(path);
      after = before;
      {
        TUdbDataBase db;
        connect(db);
        db.SetConnected(true);
        TUdbTable t;
        open(db, t, "PK");
        if (kind != 3) db.StartTransaction();
        for (int k = 0; k < 8; ++k) {
          if (kind == 0 || kind == 3) {
            const int id = n + 1 + k;
            t.Append();
            t.FieldByName("ID")->SetAsInteger(id);
            t.FieldByName("V")->SetAsInteger(1000 - id);
            t.Post();
            after[id] = 1000 - id;
          } else {
            const int id = 1 + k * (n / 8);
            ASSERT_TRUE(t.FindKey({Variant(id)}));
            if (kind == 1) {
              t.Edit();
              t.FieldByName("V")->SetAsInteger(5000 - id);
              t.Post();
              after[id] = 5000 - id;
            } else {
              t.Delete();
              after.erase(id);
            }
          }
        }
        if (kind != 3) db.Commit();
      }
      const std::string fresh = FileOf(path);
      ASSERT_GE(fresh.size(), old.size());
      std::vector<size_t> changed;
      for (size_t page = 0; page * P < fresh.size(); ++page) {
        const size_t at = page * P;
        if (at >= old.size() || old.compare(at, P, fresh, at, P) != 0) changed.push_back(page);
      }
      ASSERT_FALSE(changed.empty());
      for (int cut = 0; cut < cuts; ++cut) {
        // Each changed page reached the disk or not; a page the file did
        // not have before is a hole of zeros when it did not.
        std::string bytes = fresh;
        std::string lost;
        for (size_t page : changed) {
          if (rng() % 2 == 0) continue;
          const size_t at = page * P;
          lost += " " + std::to_string(page);
          if (at < old.size())
            bytes.replace(at, P, old, at, P);
          else
            bytes.replace(at, P, std::string(P, '\0'));
        }
        if (lost.empty()) continue;
        ++cases;
        PutFile(path, bytes);
        TRows read[2];
        int code = 0;
        std::string text;
        try {
          TUdbDataBase db;
          connect(db);
          db.SetConnected(true);
          for (int ix = 0; ix < 2; ++ix) {
            TUdbTable t;
            open(db, t, ix == 0 ? "PK" : "ByV");
            for (t.First(); !t.Eof(); t.Next())
              read[ix][t.FieldByName("ID")->AsInteger()] = t.FieldByName("V")->AsInteger();
          }
        } catch (const EUdbDatabaseError& e) {
          code = e.ErrorCode();
          text = e.what();
        }
        if (code == udberr::kCorrupt) {
          ++damaged;
          if (text.find("where its parent counts") != std::string::npos) ++byNode;
          continue;
        }
        ASSERT_EQ(code, 0) << "pages lost:" << lost << ": " << text;
        ASSERT_TRUE(read[0] == read[1] && (read[0] == before || read[0] == after))
            << "pages lost:" << lost << ": read without an error, " << read[0].size() << " rows through one index, "
            << read[1].size() << " through the other (" << before.size() << " before, " << after.size() << " after)";
        ++sound;
      }
    }
  }
  std::printf("power cuts: seed %u, %d files, %d read as one state, %d reported damaged (%d by a node its parent "
              "counts otherwise)\n",
              seed, cases, sound, damaged, byNode);
}
