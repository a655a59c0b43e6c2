// Block I/O interfaces: the base interface's refusals and checked memory
// blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>

#include "Udb/record/BlobInterface.h"
#include "Udb/record/DiskIOInterface.h"
#include "UdbTestSupport.h"
#include "platform/core/Streams.h"
#include "platform/core/Strings.h"

#include "DiskIOFixture.h"

namespace {

TEST(BaseIOInterface, UnimplementedOperationsRaise10065) {
  TBaseIOInterface base;
  std::uint8_t b[4] = {};
  EXPECT_UDB_ERROR(base.Empty(false), 10065);
  EXPECT_UDB_ERROR(base.AllocateNewAddress(4, b), 10065);
  EXPECT_UDB_ERROR(base.ReleaseBlock(16, 4), 10065);
  EXPECT_UDB_ERROR(base.WriteBlock(16, 4, b), 10065);
  EXPECT_UDB_ERROR(base.WriteBlockHeader(16, 4, b), 10065);
  base.ReadBlock(16, 4, b);  // does nothing
  EXPECT_EQ(base.NextBlock(0), 0u);
  EXPECT_FALSE(base.AddressInUse(16));
}

TEST(MemoryIOInterface, BlocksAreCheckedCopiesInAllocationOrder) {
  TMemoryIOInterface io;
  io.SetBlockSize(32);
  io.Open();
  auto d1 = Filled(32, 1), d2 = Filled(16, 2);
  TUdbAddr a = io.AllocateNewAddress(32, d1.data());
  TUdbAddr b = io.AllocateNewAddress(16, d2.data());
  TUdbAddr c = io.AllocateNewAddress(8, nullptr);
  EXPECT_EQ(io.NextBlock(0), a);
  EXPECT_EQ(io.NextBlock(a), b);
  EXPECT_EQ(io.NextBlock(c), 0u);
  std::vector<std::uint8_t> back(32);
  io.ReadBlock(a, 32, back.data());
  EXPECT_EQ(back, d1);
  io.WriteBlock(b, 4, d1.data());
  io.ReadBlockHeader(b, 16, back.data());
  EXPECT_EQ(std::memcmp(back.data(), d1.data(), 4), 0);
  EXPECT_EQ(back[4], d2[4]);
  std::uint8_t zeros[8] = {1};
  io.ReadBlock(c, 8, zeros);
  EXPECT_EQ(zeros[0], 0);

  io.ReleaseBlock(b, 16);
  EXPECT_FALSE(io.AddressInUse(b));
  EXPECT_EQ(io.NextBlock(a), c);
  std::vector<TUdbAddr> list;
  io.ListBlocks(list);
  EXPECT_EQ(list, (std::vector<TUdbAddr>{a, c}));
}

// Blocks released at the front, in the middle and at the end, and all of
// them at once: the others keep their addresses and bytes, walks skip the
// released ones, addresses between blocks or released are unknown, and new
// blocks never take an old address.
TEST(MemoryIOInterface, ReleasedBlocksLeaveTheOthersWhereTheyWereAndAddressesAreNeverReused) {
  TMemoryIOInterface io;
  io.SetBlockSize(64);
  io.Open();
  std::vector<TUdbAddr> blocks;
  for (int i = 0; i < 40; ++i) {
    const auto bytes = Filled(8 + i, static_cast<std::uint8_t>(i + 1));
    blocks.push_back(io.AllocateNewAddress(8 + i, bytes.data()));
  }
  std::vector<bool> live(blocks.size(), true);
  for (size_t i : {0u, 1u, 2u, 17u, 18u, 30u, 39u}) {
    io.ReleaseBlock(blocks[i], 8 + static_cast<int>(i));
    live[i] = false;
  }
  io.ReleaseBlock(blocks[17], 25);  // again: nothing happens
  std::vector<TUdbAddr> expected;
  for (size_t i = 0; i < blocks.size(); ++i)
    if (live[i]) expected.push_back(blocks[i]);
  EXPECT_EQ(io.BlockCount(), static_cast<int>(expected.size()));
  std::vector<TUdbAddr> listed;
  io.ListBlocks(listed);
  EXPECT_EQ(listed, expected);
  std::vector<TUdbAddr> walked;
  for (TUdbAddr a = io.NextBlock(0); a != 0; a = io.NextBlock(a)) walked.push_back(a);
  EXPECT_EQ(walked, expected);
  EXPECT_EQ(io.NextBlock(blocks[16] + 1), blocks[19]);  // an address between blocks
  EXPECT_EQ(io.NextBlock(blocks[0]), blocks[3]);
  std::uint8_t buf[64] = {};
  for (size_t i = 0; i < blocks.size(); ++i) {
    EXPECT_EQ(io.AddressInUse(blocks[i]), live[i]) << i;
    if (!live[i]) {
      EXPECT_UDB_ERROR(io.ReadBlock(blocks[i], 1, buf), 8581);
      continue;
    }
    io.ReadBlock(blocks[i], 8 + static_cast<int>(i), buf);
    EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + 8 + i), Filled(8 + i, static_cast<std::uint8_t>(i + 1))) << i;
    EXPECT_UDB_ERROR(io.ReadBlock(blocks[i] + 1, 1, buf), 8581);
  }
  EXPECT_FALSE(io.AddressInUse(0));
  EXPECT_FALSE(io.AddressInUse(blocks.back() + 16));

  // Many released at the front, out of order: the slots before the first
  // standing block go, the others keep their addresses.
  std::vector<TUdbAddr> more;
  for (int i = 0; i < 300; ++i) more.push_back(io.AllocateNewAddress(4, Filled(4, static_cast<std::uint8_t>(i)).data()));
  for (int i = 199; i >= 0; --i)
    if (i % 50 != 7) io.ReleaseBlock(more[static_cast<size_t>(i)], 4);
  for (size_t i = 0; i < blocks.size(); ++i)
    if (live[i]) io.ReleaseBlock(blocks[i], 8 + static_cast<int>(i));
  io.ReleaseBlock(more[7], 4);
  std::vector<TUdbAddr> left;
  for (TUdbAddr a = io.NextBlock(0); a != 0; a = io.NextBlock(a)) left.push_back(a);
  std::vector<TUdbAddr> want = {more[57], more[107], more[157]};
  want.insert(want.end(), more.begin() + 200, more.end());
  EXPECT_EQ(left, want);
  EXPECT_EQ(io.BlockCount(), static_cast<int>(want.size()));
  for (size_t i = 0; i < more.size(); ++i) {
    const bool standing = std::find(want.begin(), want.end(), more[i]) != want.end();
    EXPECT_EQ(io.AddressInUse(more[i]), standing) << i;
    if (!standing) continue;
    io.ReadBlock(more[i], 4, buf);
    EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + 4), Filled(4, static_cast<std::uint8_t>(i))) << i;
  }

  const TUdbAddr next = io.AllocateNewAddress(8, nullptr);
  EXPECT_GT(next, more.back());
  io.Empty(false);
  EXPECT_EQ(io.BlockCount(), 0);
  EXPECT_EQ(io.NextBlock(0), 0u);
  EXPECT_FALSE(io.AddressInUse(next));
  const TUdbAddr after = io.AllocateNewAddress(8, nullptr);
  EXPECT_GT(after, next);
  EXPECT_EQ(io.NextBlock(0), after);
  EXPECT_UDB_ERROR(io.ReadBlock(blocks[5], 1, buf), 8581);
}

TEST(MemoryIOInterface, UnknownAddressesAndOversizedAccessRaise8581) {
  TMemoryIOInterface io;
  io.SetBlockSize(32);
  io.Open();
  TStringList debug;
  io.SetDebugList(&debug);
  TUdbAddr a = io.AllocateNewAddress(32, nullptr);
  std::uint8_t buf[64] = {};
  TCaughtError e = CatchUdb([&] { io.ReadBlock(a + 1234, 8, buf); });
  EXPECT_EQ(e.code, 8581);
  EXPECT_NE(e.message.find(std::to_string(a + 1234)), std::string::npos) << e.message;
  EXPECT_GE(debug.Count(), 2);
  // Header access and writes at unknown addresses are refused too.
  EXPECT_UDB_ERROR(io.ReadBlockHeader(a + 16, 8, buf), 8581);
  EXPECT_UDB_ERROR(io.WriteBlockHeader(a + 16, 8, buf), 8581);
  EXPECT_UDB_ERROR(io.WriteBlock(a + 16, 8, buf), 8581);
  EXPECT_UDB_ERROR(io.ReadBlock(a, 33, buf), 8581);
  EXPECT_UDB_ERROR(io.WriteBlock(a, 64, buf), 8581);
  EXPECT_UDB_ERROR(io.ReadBlock(a, 8, nullptr), 8581);
  EXPECT_UDB_ERROR(io.WriteBlock(a, 8, nullptr), 8581);
}

// Reading several blocks in one call gives what reading each gives, after
// releases have moved the first standing slot and dropped the slots before
// it, and refuses each block ReadBlock refuses.
TEST(MemoryIOInterface, ReadingManyBlocksGivesEachBlocksBytesAndRefusesAsOneReadDoes) {
  TMemoryIOInterface io;
  io.SetBlockSize(64);
  io.Open();
  std::vector<TUdbAddr> blocks;
  for (int i = 0; i < 200; ++i)
    blocks.push_back(io.AllocateNewAddress(8 + i % 5, Filled(8 + i % 5, static_cast<std::uint8_t>(i + 1)).data()));
  for (int i = 0; i < 150; ++i)
    if (i % 40 != 3) io.ReleaseBlock(blocks[static_cast<size_t>(i)], 8 + i % 5);
  // Out of address order, one block twice, a size short of the block.
  const std::vector<size_t> picked = {199, 43, 150, 123, 43, 151, 83, 170};
  std::vector<TUdbAddr> addresses;
  for (size_t i : picked) addresses.push_back(blocks[i]);
  std::vector<std::vector<std::uint8_t>> room(picked.size(), std::vector<std::uint8_t>(16, 0xCC));
  std::vector<std::uint8_t*> buffers;
  for (auto& r : room) buffers.push_back(r.data());
  io.ReadBlocks(addresses.data(), static_cast<int>(addresses.size()), 8, buffers.data());
  for (size_t k = 0; k < picked.size(); ++k) {
    std::vector<std::uint8_t> want(16, 0xCC);
    io.ReadBlock(addresses[k], 8, want.data());
    EXPECT_EQ(room[k], want) << k;
    EXPECT_EQ(room[k][0], static_cast<std::uint8_t>(picked[k] + 1)) << k;
  }

  std::uint8_t a[16] = {}, b[16] = {};
  std::uint8_t* two[] = {a, b};
  auto refused = [&](TUdbAddr second, int size, std::uint8_t* into) {
    two[1] = into;
    const TUdbAddr pair[] = {blocks[199], second};
    return CatchUdb([&] { io.ReadBlocks(pair, 2, size, two); }).code;
  };
  EXPECT_EQ(refused(blocks[10], 8, b), 8581);            // released
  EXPECT_EQ(refused(blocks[199] + 1, 8, b), 8581);       // inside a block
  EXPECT_EQ(refused(blocks[199] + 16 * 50, 8, b), 8581);  // past the last
  EXPECT_EQ(refused(blocks[0] - 16, 8, b), 8581);          // before the first
  EXPECT_EQ(refused(blocks[198], 12, b), 8581);            // 11 bytes: past its end
  EXPECT_EQ(refused(blocks[198], 8, nullptr), 8581);
  EXPECT_EQ(refused(blocks[198], -1, b), 8581);
}

}  // namespace

// The bytes of released blocks are given to later blocks: a new block must
// start as its data or as zeros whatever the bytes held before, blocks of
// the same size must never share bytes, and small and large blocks, kept
// across Empty, must hold exactly what was written to them.
TEST(MemoryIOInterface, ANewBlockInAReleasedBlocksPlaceHoldsOnlyItsOwnBytes) {
  TMemoryIOInterface io;
  io.SetBlockSize(64);
  io.Open();
  const int sizes[] = {1, 40, 40, 1024, 1025, 5000};
  std::uint8_t buf[5000];
  for (int round = 0; round < 3; ++round) {
    std::vector<TUdbAddr> old;
    for (int size : sizes) old.push_back(io.AllocateNewAddress(size, Filled(size, 0xEE).data()));
    for (size_t i = 0; i < old.size(); ++i) io.ReleaseBlock(old[i], sizes[i]);
    // Each size again twice: once zeroed, once from data, then written.
    std::vector<TUdbAddr> zeroed, given;
    for (size_t i = 0; i < std::size(sizes); ++i) {
      zeroed.push_back(io.AllocateNewAddress(sizes[i], nullptr));
      given.push_back(io.AllocateNewAddress(sizes[i], Filled(sizes[i], static_cast<std::uint8_t>(i + 1)).data()));
    }
    for (size_t i = 0; i < std::size(sizes); ++i) {
      const int size = sizes[i];
      io.ReadBlock(zeroed[i], size, buf);
      EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + size), std::vector<std::uint8_t>(static_cast<size_t>(size), 0))
          << round << " " << size;
      io.WriteBlock(zeroed[i], size, Filled(size, 0x55).data());
      io.ReadBlock(given[i], size, buf);
      EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + size), Filled(size, static_cast<std::uint8_t>(i + 1)))
          << round << " " << size;
      io.ReadBlock(zeroed[i], size, buf);
      EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + size), Filled(size, 0x55)) << round << " " << size;
    }
    if (round == 1) io.Empty(false);
  }
  EXPECT_EQ(io.BlockCount(), 2 * static_cast<int>(std::size(sizes)));
}
