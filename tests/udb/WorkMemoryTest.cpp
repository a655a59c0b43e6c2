// Work memory: the rooms of a walk's batch and of a span read are lent from
// blocks the process keeps, several rooms to a block, never two rooms on the
// same bytes; a room given back is lent again without a new mapping, and
// under an address-space limit nothing is mapped ahead of need.  A table
// walked in storage order twice in a row takes its second batch from the
// memory its first one gave back.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Udb/UdbDataBase.h"
#include "Udb/UdbTable.h"
#include "Udb/page/WorkMemory.h"
#include "platform/data/Fields.h"
#include "tests/core/ScratchDir.h"

namespace {

struct TRoom {
  std::uint8_t* bytes = nullptr;
  std::size_t size = 0;
  std::uint8_t mark = 0;
};

TRoom TakeMarked(std::size_t size, std::uint8_t mark) {
  TRoom r{static_cast<std::uint8_t*>(udbwork::Take(size)), size, mark};
  std::memset(r.bytes, mark, size);
  return r;
}

// Every byte still the room's own mark: no other room was lent over it.
bool Intact(const TRoom& r) {
  for (std::size_t i = 0; i < r.size; ++i)
    if (r.bytes[i] != r.mark) return false;
  return true;
}

// The sizes the engine asks for (a batch of 1,024 records of 430 bytes, a
// span of 256 KB) and those around the edges of what is carved.
const std::size_t kSizes[] = {1,
                              4096,
                              udbwork::kLeastBytes - 1,
                              udbwork::kLeastBytes,
                              udbwork::kSlotBytes - 1,
                              udbwork::kSlotBytes,
                              udbwork::kSlotBytes + 1,
                              1024 * 430,
                              udbwork::kBlockBytes - udbwork::kSlotBytes,
                              udbwork::kBlockBytes,
                              udbwork::kBlockBytes + 1,
                              3 * udbwork::kBlockBytes};

TEST(WorkMemory, RoomsLentAtOnceNeverShareBytesAndKeepTheirContents) {
  const udbwork::TStats before = udbwork::Stats();
  std::mt19937 rng(61);
  std::vector<TRoom> rooms;
  std::uint8_t mark = 0;
  // Three of every size at once, taken in a shuffled order.
  std::vector<std::size_t> order;
  for (int k = 0; k < 3; ++k)
    for (std::size_t s : kSizes) order.push_back(s);
  std::shuffle(order.begin(), order.end(), rng);
  for (std::size_t s : order) rooms.push_back(TakeMarked(s, ++mark));
  for (const TRoom& r : rooms) EXPECT_TRUE(Intact(r)) << "room of " << r.size << " bytes";
  // Half given back in a shuffled order; what is taken in their place must
  // not land on the rooms still lent.
  std::shuffle(rooms.begin(), rooms.end(), rng);
  const std::size_t half = rooms.size() / 2;
  for (std::size_t i = half; i < rooms.size(); ++i) udbwork::Give(rooms[i].bytes, rooms[i].size);
  rooms.resize(half);
  for (std::size_t s : kSizes) rooms.push_back(TakeMarked(s, ++mark));
  for (const TRoom& r : rooms) EXPECT_TRUE(Intact(r)) << "room of " << r.size << " bytes";
  for (const TRoom& r : rooms) udbwork::Give(r.bytes, r.size);
  const udbwork::TStats after = udbwork::Stats();
  EXPECT_EQ(after.slotsLent, before.slotsLent);
  // Nothing lent: no more than one empty block is kept.
  EXPECT_LE(after.blocks, before.blocks + 1);
}

TEST(WorkMemory, ARoomGivenBackIsLentAgainWithoutANewMapping) {
  // A statement's batch and its connection's span buffer, then the next
  // statement's batch.
  void* span = udbwork::Take(udbwork::kSlotBytes);
  void* batch = udbwork::Take(1024 * 430);
  const std::int64_t made = udbwork::Stats().blocksMade;
  udbwork::Give(batch, 1024 * 430);
  for (int statement = 0; statement < 20; ++statement) {
    void* next = udbwork::Take(1024 * 430);
    std::memset(next, statement, 1024 * 430);
    udbwork::Give(next, 1024 * 430);
  }
  udbwork::Give(span, udbwork::kSlotBytes);
  // Both given back: the next pair again from the kept block.
  span = udbwork::Take(udbwork::kSlotBytes);
  batch = udbwork::Take(1024 * 430);
  EXPECT_EQ(udbwork::Stats().blocksMade, made);
  udbwork::Give(batch, 1024 * 430);
  udbwork::Give(span, udbwork::kSlotBytes);
}

TEST(WorkMemory, UnderAnAddressSpaceLimitNothingIsMappedAhead) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Room left for the test, but a limit: every page of room counts.
    struct rlimit limit {};
    ::getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = 8ull << 30;
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
    const udbwork::TStats before = udbwork::Stats();
    std::vector<TRoom> rooms;
    std::uint8_t mark = 0;
    for (std::size_t s : kSizes) rooms.push_back(TakeMarked(s, ++mark));
    bool intact = true;
    for (const TRoom& r : rooms) intact = intact && Intact(r);
    const udbwork::TStats during = udbwork::Stats();
    for (const TRoom& r : rooms) udbwork::Give(r.bytes, r.size);
    if (!intact) ::_exit(1);
    ::_exit(during.blocksMade == before.blocksMade && during.slotsLent == before.slotsLent ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: rooms overlapped, 2: a block was mapped under the limit, 3: no limit set";
}

TEST(WorkMemory, ThreadsTakingAndGivingAtOnceEachKeepTheirOwnBytes) {
  const udbwork::TStats before = udbwork::Stats();
  std::vector<int> faults(6, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([t, &faults] {
      std::mt19937 rng(static_cast<unsigned>(1000 + t));
      std::vector<TRoom> held;
      // Whole blocks among them: blocks are mapped and unmapped all along.
      const std::size_t sizes[] = {udbwork::kLeastBytes, udbwork::kSlotBytes, 1024 * 430, udbwork::kBlockBytes};
      for (int i = 0; i < 3000; ++i) {
        if (held.size() < 3 && rng() % 3 != 0) {
          const std::size_t size = sizes[rng() % 4] - rng() % 64;
          held.push_back(TakeMarked(size, static_cast<std::uint8_t>(t * 40 + i % 40 + 1)));
        } else if (!held.empty()) {
          const std::size_t k = rng() % held.size();
          if (!Intact(held[k])) ++faults[static_cast<std::size_t>(t)];
          udbwork::Give(held[k].bytes, held[k].size);
          held.erase(held.begin() + static_cast<std::ptrdiff_t>(k));
        }
      }
      for (const TRoom& r : held) {
        if (!Intact(r)) ++faults[static_cast<std::size_t>(t)];
        udbwork::Give(r.bytes, r.size);
      }
    });
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < 6; ++t) EXPECT_EQ(faults[static_cast<std::size_t>(t)], 0) << "thread " << t;
  EXPECT_EQ(udbwork::Stats().slotsLent, before.slotsLent);
}

// A table walked in storage order: the second walk's batch is room the
// first gave back, and both walks give every row.
TEST(WorkMemory, ASecondWalkOfATableTakesNoNewMemoryFromTheSystem) {
  ScratchDir dir;
  TUdbDataBase db;
  db.SetDirectory(AnsiString(dir.Native()));
  db.SetDataBaseName("GZ.udb");
  db.CreateDatabase();
  db.SetConnected(true);
  {
    TUdbTable t;
    t.SetDataBase(&db);
    t.SetTableName("pay");
    t.FieldDefs()->Add("CODE", ftString, 10);
    t.FieldDefs()->Add("P1", ftFloat);
    t.FieldDefs()->Add("REMARK", ftString, 200);
    t.IndexDefs()->Add("ByCode", "CODE", TIndexOptions() << ixUnique);
    t.CreateTable();
    t.Open();
    db.StartTransaction();
    for (int i = 0; i < 3000; ++i) {
      t.Append();
      t.FieldByName("CODE")->SetAsString("E" + std::to_string(100000 + i));
      t.FieldByName("P1")->SetAsFloat(i * 0.25);
      t.Post();
    }
    db.Commit();
  }
  auto walk = [&db] {
    const int lent = udbwork::Stats().slotsLent;
    TUdbTable t;
    t.SetDataBase(&db);
    t.SetTableName("pay");
    t.SetStorageOrder(true);
    t.Open();
    double sum = 0;
    int rows = 0;
    for (t.First(); !t.Eof(); t.Next()) {
      sum += t.FieldByName("P1")->AsFloat();
      ++rows;
    }
    // The batch (and the span buffer) are lent from the store.
    EXPECT_GT(udbwork::Stats().slotsLent, lent);
    EXPECT_EQ(rows, 3000);
    EXPECT_DOUBLE_EQ(sum, 0.25 * 2999 * 3000 / 2);
  };
  walk();
  const std::int64_t made = udbwork::Stats().blocksMade;
  walk();
  walk();
  EXPECT_EQ(udbwork::Stats().blocksMade, made);
}

}  // namespace
