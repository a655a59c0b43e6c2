// Block I/O on disk: free runs and request sizing, the free-run head kept by
// its owner or in the global header, damaged runs refused before anything
// is written, and the index nodes' free list shared by every table.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "DiskIOFixture.h"
#include "Udb/record/BlobInterface.h"
#include "Udb/record/DiskIOInterface.h"
#include "UdbTestSupport.h"
#include "platform/core/Streams.h"

namespace {

using udbfmt::GetU32;

TEST_F(DiskFixture, FirstAllocationCarvesOnePageIntoOneBlockAndOneFreeRun) {
  OpenIO(100);
  auto data = Filled(100, 1);
  TUdbAddr a = io.AllocateNewAddress(100, data.data());
  EXPECT_EQ(a % 4096, 0u);
  EXPECT_EQ(io.FirstEmpty(), a + 100);
  EXPECT_EQ(FileU32(a + 100 + 8), 0u);   // no next run
  EXPECT_EQ(FileU32(a + 100 + 12), 39u);  // 39 spare blocks
  std::vector<std::uint8_t> back(100);
  io.ReadBlock(a, 100, back.data());
  EXPECT_EQ(back, data);

  // The next 39 take the spare blocks in order; the 41st needs a new page.
  for (int i = 1; i <= 39; ++i) EXPECT_EQ(io.AllocateNewAddress(100, data.data()), a + 100u * i);
  EXPECT_EQ(io.FirstEmpty(), 0u);
  TUdbAddr b = io.AllocateNewAddress(100, data.data());
  EXPECT_EQ(b % 4096, 0u);
  EXPECT_NE(b, a);
  std::vector<TUdbAddr> blocks;
  io.ListBlocks(blocks);
  EXPECT_EQ(blocks.size(), 80u);  // two requests of 40 blocks
}

// Blocks taken one by one from new requests, of sizes that fill a page
// evenly, leave a tail in it, or run across page boundaries: after every
// take each block taken holds its bytes, the run's new head (the next
// block, in the same page or the next) holds only its next-run address and
// the blocks left, and the rest of the run is zero.  Takes inside a
// savepoint that goes back leave the run as it was.
TEST(DiskFreeRuns, EachTakeLeavesTheBlocksTakenAndTheRunsNewHeadByteForByte) {
  for (int size : {128, 430, 1500, 3000}) {
    SCOPED_TRACE(size);
    TMemDatabase db;
    TDiskIOInterface io;
    io.SetDiskMgr(db.disk.get());
    io.SetBlockSize(size);
    io.SetUsage(9);
    io.SetTableId(3);
    io.Open();
    io.SetFirstEmpty(0);
    std::map<TUdbAddr, std::vector<std::uint8_t>> taken;
    auto expectRun = [&](TUdbAddr first, int blocks) {
      // first: the first block of the request; blocks: how many it holds.
      const TUdbAddr head = io.FirstEmpty();
      for (int i = 0; i < blocks; ++i) {
        const TUdbAddr at = first + static_cast<TUdbAddr>(i) * static_cast<TUdbAddr>(size);
        const std::uint8_t* bytes = db.Bytes().data() + at;
        if (auto it = taken.find(at); it != taken.end()) {
          ASSERT_EQ(std::memcmp(bytes, it->second.data(), static_cast<size_t>(size)), 0) << "block " << i;
          continue;
        }
        std::vector<std::uint8_t> expected(static_cast<size_t>(size), 0);
        if (at == head) {
          udbfmt::PutU32(expected.data() + 12, static_cast<std::uint32_t>(blocks - i));
        }
        ASSERT_EQ(std::memcmp(bytes, expected.data(), static_cast<size_t>(size)), 0) << "block " << i;
      }
    };
    for (int request = 0; request < 2; ++request) {
      auto data = Filled(size, static_cast<std::uint8_t>(request * 50 + 1));
      const TUdbAddr first = io.AllocateNewAddress(size, data.data());
      taken[first] = data;
      const int blocks = 1 + static_cast<int>(udbfmt::GetU32(db.Bytes().data() + first + size + 12));
      expectRun(first, blocks);
      for (int i = 1; i < blocks; ++i) {
        if (i == blocks / 2) {
          // Three takes in a savepoint that goes back: nothing changes.
          const std::vector<std::uint8_t> before = db.Bytes();
          const TUdbAddr head = io.FirstEmpty();
          db.disk->StartTransaction();
          db.disk->BeginSavepoint();
          for (int k = 0; k < 3 && i + k < blocks; ++k) io.AllocateNewAddress(size, Filled(size, 200).data());
          db.disk->RollbackToSavepoint();
          io.SetFirstEmpty(head);  // the owner keeps its head: put back by the owner's own undo
          db.disk->Commit();
          ASSERT_EQ(db.Bytes(), before);
        }
        auto more = Filled(size, static_cast<std::uint8_t>(request * 50 + 1 + i));
        const TUdbAddr at = io.AllocateNewAddress(size, more.data());
        ASSERT_EQ(at, first + static_cast<TUdbAddr>(i) * static_cast<TUdbAddr>(size));
        taken[at] = more;
        expectRun(first, blocks);
      }
      EXPECT_EQ(io.FirstEmpty(), 0u);
    }
  }
}

// A transfer with no memory, at address 0 or of a negative size is the
// caller's fault: it is refused (8581, naming what is wrong) before any
// byte moves, whether alone or among sound ones of a many-block read.
TEST_F(DiskFixture, ABlockTransferWithoutMemoryAddressOrSizeIsRefusedBeforeAnyByteMoves) {
  OpenIO(100);
  const auto data = Filled(100, 1);
  const TUdbAddr a = io.AllocateNewAddress(100, data.data());
  const TUdbAddr b = io.AllocateNewAddress(100, data.data());
  std::vector<std::uint8_t> x(100, 0xEE), y(100, 0xEE);
  struct Case {
    const char* what;
    TUdbAddr address;
    int size;
    bool noMemory;
  };
  for (const Case& c : {Case{"Block address is 0", 0, 100, false}, Case{"Negative block size", b, -1, false},
                        Case{"Unassigned memory pointer", b, 100, true}}) {
    SCOPED_TRACE(c.what);
    std::uint8_t* into = c.noMemory ? nullptr : y.data();
    const auto expectRefused = [&](const std::function<void()>& transfer) {
      const TCaughtError e = CatchUdb(transfer);
      EXPECT_EQ(e.code, 8581);
      EXPECT_NE(e.message.find(c.what), std::string::npos) << e.message;
    };
    expectRefused([&] { io.ReadBlock(c.address, c.size, into); });
    const TUdbAddr addresses[] = {a, c.address};
    std::uint8_t* const buffers[] = {x.data(), into};
    expectRefused([&] { io.ReadBlocks(addresses, 2, c.size, buffers); });
    EXPECT_EQ(x, std::vector<std::uint8_t>(100, 0xEE));  // the sound block before it is not read either
    expectRefused([&] { io.WriteBlock(c.address, c.size, c.noMemory ? nullptr : Filled(100, 9).data()); });
  }
  std::vector<std::uint8_t> back(100);
  for (TUdbAddr at : {a, b}) {
    io.ReadBlock(at, 100, back.data());
    EXPECT_EQ(back, data);
  }
}

TEST_F(DiskFixture, ReleasedBytesBecomeARunAtTheFrontOfTheList) {
  OpenIO(100);
  TUdbAddr a = io.AllocateNewAddress(100, nullptr);
  const TUdbAddr head = io.FirstEmpty();
  io.ReleaseBlock(a, 250);  // three blocks
  EXPECT_EQ(io.FirstEmpty(), a);
  EXPECT_EQ(FileU32(a + 8), head);
  EXPECT_EQ(FileU32(a + 12), 3u);
  EXPECT_UDB_ERROR(io.ReleaseBlock(a, 100), 8581);  // a second free of the head
  // Reuse takes the released run first, block by block.
  EXPECT_EQ(io.AllocateNewAddress(100, nullptr), a);
  EXPECT_EQ(io.FirstEmpty(), a + 100);
  EXPECT_EQ(FileU32(a + 100 + 12), 2u);
}

TEST_F(DiskFixture, ReleasingAWholePageReturnsItToTheMap) {
  OpenIO(4096, 0, 3, 8);
  TUdbAddr a = io.AllocateNewAddress(4096, Filled(4096, 3).data());
  EXPECT_EQ(io.FirstEmpty(), 0u);
  std::vector<TUdbAddr> before;
  io.ListBlocks(before);
  ASSERT_EQ(before.size(), 1u);
  io.ReleaseBlock(a, 4096);
  EXPECT_EQ(io.FirstEmpty(), 0u);
  std::vector<TUdbAddr> after;
  io.ListBlocks(after);
  EXPECT_TRUE(after.empty());
  // The page is reused by the next allocation of any owner.
  EXPECT_EQ(io.AllocateNewAddress(4096, nullptr), a);
}

// Part of an enciphered block goes to the cache alone where the cache holds
// its pages (in a transaction, and written through outside one): the bytes
// land at their offset and the rest of the block stands; a block whose
// page left the cache is refused (nothing written), so the caller writes
// it whole.
TEST_F(DiskFixture, PartOfAnEncipheredBlockIsWrittenOnlyWhereTheCacheHoldsIt) {
  db.disk->SetMasterKey("part-key");
  OpenIO(512);
  io.SetMode(kIOModeBlowfish);
  const std::vector<std::uint8_t> part = Filled(40, 200);
  for (bool inTransaction : {true, false}) {
    SCOPED_TRACE(inTransaction ? "in a transaction" : "written through");
    if (inTransaction) db.disk->StartTransaction();
    std::vector<std::uint8_t> expect = Filled(512, 1);
    const TUdbAddr a = io.AllocateNewAddress(512, expect.data());
    ASSERT_TRUE(io.WriteBlockPart(a, 300, 40, part.data()));
    std::copy(part.begin(), part.end(), expect.begin() + 300);
    std::vector<std::uint8_t> back(512);
    io.ReadBlock(a, 512, back.data());
    EXPECT_EQ(back, expect);
    if (inTransaction) db.disk->Commit();
    io.InvalidateCache(3);
    io.ReadBlock(a, 512, back.data());
    EXPECT_EQ(back, expect) << "as the file holds it";
    io.InvalidateCache(3);
    EXPECT_FALSE(io.WriteBlockPart(a, 0, 40, part.data()));
    io.ReadBlock(a, 512, back.data());
    EXPECT_EQ(back, expect) << "nothing written for a block out of the cache";
  }
}

TEST_F(DiskFixture, OwnerKeptHeadIsReportedOnEveryChange) {
  OpenIO(512);
  std::vector<TUdbAddr> seen;
  io.OnFirstEmptyChange = [&](TUdbAddr a) { seen.push_back(a); };
  TUdbAddr a = io.AllocateNewAddress(512, nullptr);
  TUdbAddr b = io.AllocateNewAddress(512, nullptr);
  io.ReleaseBlock(a, 512);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], a + 512);
  EXPECT_EQ(seen[1], b + 512);
  EXPECT_EQ(seen[2], a);
}

TEST_F(DiskFixture, OwnerKeptHeadMustBeSetBeforeUse) {
  OpenIO(512);
  io.SetFirstEmptyValid(false);
  EXPECT_UDB_ERROR(io.AllocateNewAddress(512, nullptr), 8581);
}

TEST_F(DiskFixture, GlobalHeadLivesInTheGlobalHeaderAcrossReopen) {
  OpenIO(256, udbfmt::kItemUserTableHdrFirstEmpty, 0, 1);
  TUdbAddr a = io.AllocateNewAddress(256, nullptr);
  EXPECT_EQ(db.U32(udbfmt::kGlobalHeaderOffset + udbfmt::kItemUserTableHdrFirstEmpty), a + 256);
  db.Reopen();
  TDiskIOInterface again;
  again.SetDiskMgr(db.disk.get());
  again.SetBlockSize(256);
  again.SetUsage(1);
  again.SetGlobalHeaderItem(udbfmt::kItemUserTableHdrFirstEmpty);
  again.Open();
  EXPECT_EQ(again.AllocateNewAddress(256, nullptr), a + 256);
}

TEST_F(DiskFixture, OpenRefusesMissingSettings) {
  TDiskIOInterface noDisk;
  noDisk.SetUsage(9);
  noDisk.SetBlockSize(100);
  EXPECT_UDB_ERROR(noDisk.Open(), 8581);
  TDiskIOInterface noUsage;
  noUsage.SetDiskMgr(db.disk.get());
  noUsage.SetBlockSize(100);
  EXPECT_UDB_ERROR(noUsage.Open(), 8581);
  TDiskIOInterface noSize;
  noSize.SetDiskMgr(db.disk.get());
  noSize.SetUsage(9);
  EXPECT_UDB_ERROR(noSize.Open(), 8581);
  OpenIO(100);
  EXPECT_UDB_ERROR(io.AllocateNewAddress(101, nullptr), 8581);
}

TEST_F(DiskFixture, DamagedFreeRunIsRefusedBeforeAnyWrite) {
  OpenIO(100);
  TUdbAddr a = io.AllocateNewAddress(100, nullptr);
  // Damage the run header behind the block: a count of 0, then a self link.
  for (auto damage : {0, 1}) {
    std::vector<std::uint8_t> run(100, 0);
    if (damage == 0) {
      udbfmt::PutU32(run.data() + 12, 0);
    } else {
      udbfmt::PutU32(run.data() + 8, a + 100);
      udbfmt::PutU32(run.data() + 12, 1);
    }
    io.WriteBlock(a + 100, 100, run.data());
    auto before = db.Bytes();
    EXPECT_UDB_ERROR(io.AllocateNewAddress(100, Filled(100, 9).data()), 8451);
    EXPECT_EQ(db.Bytes(), before);
    EXPECT_EQ(io.FirstEmpty(), a + 100);
  }
}

// A run's head block holds nothing but its link and count: one stray byte
// anywhere else (either side of the header, at every word boundary of the
// check, in the odd tail of a block) means the block is in use, and it is
// never handed out; a head with its header alone is taken.
TEST_F(DiskFixture, ARunHeadWithAnyOtherByteSetIsRefused) {
  OpenIO(101);
  const TUdbAddr a = io.AllocateNewAddress(101, nullptr);
  const TUdbAddr head = io.FirstEmpty();
  ASSERT_EQ(head, a + 101);
  std::vector<std::uint8_t> run(101, 0);
  io.ReadBlock(head, 101, run.data());
  for (int at : {0, 1, 7, 16, 23, 24, 31, 32, 95, 96, 99, 100}) {
    SCOPED_TRACE(at);
    std::vector<std::uint8_t> damaged = run;
    damaged[static_cast<size_t>(at)] = 0x40;
    io.WriteBlock(head, 101, damaged.data());
    auto before = db.Bytes();
    EXPECT_UDB_ERROR(io.AllocateNewAddress(101, Filled(101, 9).data()), 8451);
    EXPECT_EQ(db.Bytes(), before);
  }
  io.WriteBlock(head, 101, run.data());
  EXPECT_EQ(io.AllocateNewAddress(101, nullptr), head);
}

}  // namespace

// The index nodes' free list is shared by every table: a table is never
// handed a block from another table's page (another size, another cipher);
// it allocates anew and keeps the others' runs linked behind its own.
TEST(SharedIndexNodeList, ATableNeverTakesAnotherTablesBlocks) {
  TMemDatabase db;
  auto open = [&](TDiskIOInterface& io, int size, std::uint16_t table) {
    io.SetDiskMgr(db.disk.get());
    io.SetBlockSize(size);
    io.SetUsage(kUsageIndex);
    io.SetTableId(table);
    io.SetGlobalHeaderItem(udbfmt::kItemIndexNodeFirstEmpty);
    io.Open();
  };
  TDiskIOInterface small, big, mid;
  open(small, 512, 3);
  open(big, 4096, 4);
  open(mid, 1024, 5);
  const TUdbAddr s1 = small.AllocateNewAddress(512, Filled(512, 1).data());
  const TUdbAddr s2 = small.AllocateNewAddress(512, Filled(512, 2).data());
  small.ReleaseBlock(s2, 512);
  const TUdbAddr smallPage = s1 - s1 % 4096;
  ASSERT_EQ(db.disk->GlobalHeader().GetItem(udbfmt::kItemIndexNodeFirstEmpty), s2);
  // 4096-byte nodes: a page of their own, never the 512-byte run.
  const TUdbAddr b = big.AllocateNewAddress(4096, Filled(4096, 3).data());
  EXPECT_NE(b - b % 4096, smallPage);
  // 1024-byte nodes: a new request whose spare run is linked before the
  // 512-byte run, which stays reachable.
  const TUdbAddr m = mid.AllocateNewAddress(1024, Filled(1024, 4).data());
  EXPECT_NE(m - m % 4096, smallPage);
  const TUdbAddr head = db.disk->GlobalHeader().GetItem(udbfmt::kItemIndexNodeFirstEmpty);
  EXPECT_EQ(head, m + 1024);
  EXPECT_EQ(db.U32(head + 8), s2);  // the run's next
  // Every block still holds what its owner wrote.
  std::vector<std::uint8_t> back(512);
  small.ReadBlock(s1, 512, back.data());
  EXPECT_EQ(back, Filled(512, 1));
  std::vector<std::uint8_t> back2(4096);
  big.ReadBlock(b, 4096, back2.data());
  EXPECT_EQ(back2, Filled(4096, 3));
}
