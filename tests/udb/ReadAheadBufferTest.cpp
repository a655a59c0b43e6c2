// The read-ahead buffer of a table cursor: records kept by address, their
// neighbours found, and the buffers reused after a reset.
#include <gtest/gtest.h>

#include <cstdint>

#include "Udb/record/ReadAheadBuffer.h"
#include "UdbTestSupport.h"

namespace {

TEST(ReadAheadBuffer, ReusesBuffersAndFindsNeighboursByAddress) {
  TReadAheadBuffer buf;
  buf.Init(35, 20, 3);
  for (int i = 0; i < 3; ++i) {
    TReadAheadBufferItem* item = buf.Add();
    item->RecordAddress = 100 + 10 * static_cast<TUdbAddr>(i);
    item->RecordNumber = i + 1;
    item->RecordBuffer[34] = static_cast<std::uint8_t>(i);
  }
  std::uint8_t* first = buf.Items(0)->RecordBuffer;
  EXPECT_EQ(buf.IndexOfAddress(110), 1);
  EXPECT_EQ(buf.IndexOfAddress(999), -1);
  EXPECT_EQ(buf.NextOf(110)->RecordAddress, 120u);
  EXPECT_EQ(buf.PriorOf(110)->RecordAddress, 100u);
  EXPECT_EQ(buf.NextOf(120), nullptr);
  EXPECT_EQ(buf.PriorOf(100), nullptr);
  EXPECT_EQ(buf.Last()->RecordNumber, 3);
  EXPECT_TRUE(buf.Covers(3));
  EXPECT_FALSE(buf.Covers(4));
  buf.Delete(1);
  EXPECT_EQ(buf.ItemOfAddress(110), nullptr);
  buf.Reset();
  EXPECT_FALSE(buf.Covers(1));
  EXPECT_EQ(buf.Add()->RecordBuffer, first);  // reused
  buf.Clear();
  EXPECT_EQ(buf.Count(), 0);
}

// A walk looks near the item it found last: after items are deleted
// (the others move down) or the batch is refilled with fewer or other
// records, every address is still found where it is, and only there.
TEST(ReadAheadBuffer, FindsEveryItemAfterDeletesAndRefillsWhateverItFoundLast) {
  TReadAheadBuffer buf;
  buf.Init(8, 8, 4);
  auto fill = [&](std::initializer_list<TUdbAddr> addresses) {
    buf.Reset();
    for (TUdbAddr a : addresses) buf.Add()->RecordAddress = a;
  };
  fill({100, 200, 300, 400, 500, 600});
  for (TUdbAddr a = 100; a < 600; a += 100) ASSERT_EQ(buf.NextOf(a)->RecordAddress, a + 100);  // a walk
  buf.Delete(4);  // 500 goes; 600 moves down under the place found last
  EXPECT_EQ(buf.IndexOfAddress(600), 4);
  EXPECT_EQ(buf.IndexOfAddress(500), -1);
  EXPECT_EQ(buf.NextOf(400)->RecordAddress, 600u);
  EXPECT_EQ(buf.PriorOf(600)->RecordAddress, 400u);
  fill({700, 800});  // fewer items than the place found last
  EXPECT_EQ(buf.IndexOfAddress(600), -1);
  EXPECT_EQ(buf.IndexOfAddress(800), 1);
  EXPECT_EQ(buf.PriorOf(800)->RecordAddress, 700u);
  EXPECT_EQ(buf.NextOf(800), nullptr);
  fill({900, 950, 975});
  EXPECT_EQ(buf.IndexOfAddress(700), -1);
  EXPECT_EQ(buf.IndexOfAddress(900), 0);
  EXPECT_EQ(buf.NextOf(900)->RecordAddress, 950u);
}

}  // namespace
