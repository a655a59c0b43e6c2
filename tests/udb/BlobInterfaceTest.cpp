// Blob chains: blocks hold full pieces and the remainder last, blobs on disk
// survive reopening and free their blocks, and damaged chains raise and
// release nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

#include "DiskIOFixture.h"
#include "Udb/record/BlobInterface.h"
#include "Udb/record/DiskIOInterface.h"
#include "UdbTestSupport.h"
#include "platform/core/Streams.h"

namespace {

using udbfmt::GetU32;

// Each case gives the bytes written and the count expected in each block along the chain; with
// 4096-byte blocks a block carries 4088 data bytes, so 8177 = 2 × 4088 + 1 ends in a block of one
// byte.
struct BlobCase {
  int size;
  std::vector<std::uint32_t> counts;
};

class BlobChain : public ::testing::TestWithParam<BlobCase> {};

TEST_P(BlobChain, BlocksHoldFullPiecesAndTheRemainderLast) {
  TMemoryIOInterface io;
  io.SetBlockSize(4096);
  io.Open();
  TBlobInterface blob;
  blob.SetIOInterface(&io);
  blob.SetBlockSize(4096);
  blob.Open();
  auto data = Filled(GetParam().size, 5);
  TMemoryStream in;
  in.WriteBuffer(data.data(), static_cast<int>(data.size()));
  TUdbAddr first = blob.WriteStream(&in);
  std::vector<std::uint32_t> counts;
  std::vector<std::uint8_t> block(4096);
  // A block starts with the next block's address, where 0 ends the chain, followed by its byte
  // count at offset 4; these two 32-bit words leave 4096 − 8 = 4088 bytes of data.
  for (TUdbAddr a = first; a != 0; a = GetU32(block.data())) {
    io.ReadBlock(a, 4096, block.data());
    counts.push_back(GetU32(block.data() + 4));
  }
  EXPECT_EQ(counts, GetParam().counts);
  TMemoryStream out;
  blob.ReadBlob(first, &out);
  ASSERT_EQ(out.Size(), GetParam().size);
  EXPECT_EQ(std::memcmp(out.Memory(), data.data(), data.size()), 0);
  // Deleting must release every block of the chain, so the store ends up empty.
  blob.DeleteBlob(first);
  EXPECT_EQ(io.BlockCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, BlobChain,
                         ::testing::Values(BlobCase{10, {10}}, BlobCase{4088, {4088}},
                                           BlobCase{8176, {4088, 4088}},
                                           BlobCase{8177, {4088, 4088, 1}}));

TEST(BlobInterface, EmptyBlobHasNoAddress) {
  TMemoryIOInterface io;
  TBlobInterface blob;
  blob.SetIOInterface(&io);
  blob.SetBlockSize(512);
  blob.Open();
  TMemoryStream empty;
  // An empty stream takes no block and gets address 0, and reading address 0 adds nothing to the
  // stream.
  EXPECT_EQ(blob.WriteStream(&empty), 0u);
  blob.ReadBlob(0, &empty);
  EXPECT_EQ(empty.Size(), 0);
  TBlobInterface unset;
  // Open raises 8581 when the interface has no IO interface, and still raises it when only the
  // block size is missing.
  EXPECT_UDB_ERROR(unset.Open(), 8581);
  unset.SetIOInterface(&io);
  EXPECT_UDB_ERROR(unset.Open(), 8581);
}

TEST_F(DiskFixture, BlobsOnDiskSurviveReopenAndFreeTheirBlocks) {
  OpenIO(512, 0, 4, 10);
  TBlobInterface blob;
  blob.SetIOInterface(&io);
  blob.SetBlockSize(512);
  blob.Open();
  auto data = Filled(3000, 11);
  TMemoryStream in;
  in.WriteBuffer(data.data(), 3000);
  TUdbAddr first = blob.WriteStream(&in);
  // The free-list head is taken before reopening so that the second disk interface can be handed
  // the same free list through SetFirstEmpty.
  const TUdbAddr head = io.FirstEmpty();
  db.Reopen();
  TDiskIOInterface again;
  again.SetDiskMgr(db.disk.get());
  again.SetBlockSize(512);
  again.SetUsage(10);
  again.SetTableId(4);
  again.Open();
  again.SetFirstEmpty(head);
  TBlobInterface blob2;
  blob2.SetIOInterface(&again);
  blob2.SetBlockSize(512);
  blob2.Open();
  TMemoryStream out;
  blob2.ReadBlob(first, &out);
  ASSERT_EQ(out.Size(), 3000);
  EXPECT_EQ(std::memcmp(out.Memory(), data.data(), 3000), 0);
  auto chain = blob2.ChainOf(first);
  // 3000 = 5 × 504 + 480, so the sixth block holds the 480-byte remainder.
  ASSERT_EQ(chain.size(), 6u);  // 3000 bytes in pieces of 504
  blob2.DeleteBlob(first);
  // The released blocks are at the front of the free list, last one first.
  EXPECT_EQ(again.FirstEmpty(), chain.back());
  // 504 × 6 bytes fill six blocks exactly, leaving no remainder block.
  auto full = Filled(504 * 6, 13);
  TMemoryStream in2;
  in2.WriteBuffer(full.data(), 504 * 6);
  TUdbAddr reused = blob2.WriteStream(&in2);
  EXPECT_EQ(blob2.ChainOf(reused).size(), 6u);
}

TEST(BlobInterface, DamagedChainsRaiseAndReleaseNothing) {
  TMemoryIOInterface io;
  TBlobInterface blob;
  blob.SetIOInterface(&io);
  blob.SetBlockSize(64);
  blob.Open();
  // 56 × 3 bytes fill three 64-byte blocks, each carrying 8 header bytes and 56 data bytes.
  auto data = Filled(56 * 3, 1);
  TMemoryStream in;
  in.WriteBuffer(data.data(), static_cast<int>(data.size()));
  TUdbAddr first = blob.WriteStream(&in);
  auto chain = blob.ChainOf(first);
  ASSERT_EQ(chain.size(), 3u);

  // The last block links back to the first: a loop.
  std::uint8_t block[64];
  io.ReadBlock(chain[2], 64, block);
  udbfmt::PutU32(block, first);
  // The count stays at 56 so that only the link is damaged.
  udbfmt::PutU32(block + 4, 56);
  io.WriteBlock(chain[2], 64, block);
  TMemoryStream out;
  EXPECT_UDB_ERROR(blob.ReadBlob(first, &out), 8451);
  // The loop is detected before any byte reaches the output stream.
  EXPECT_EQ(out.Size(), 0);
  EXPECT_UDB_ERROR(blob.DeleteBlob(first), 8451);
  // The failed delete released no block.
  EXPECT_EQ(io.BlockCount(), 3);

  // A count larger than a block holds.
  udbfmt::PutU32(block, 0);
  udbfmt::PutU32(block + 4, 57);
  io.WriteBlock(chain[2], 64, block);
  EXPECT_UDB_ERROR(blob.ReadBlob(first, &out), 8451);
  EXPECT_UDB_ERROR(blob.DeleteBlob(first), 8451);
  EXPECT_EQ(io.BlockCount(), 3);
}

}  // namespace
