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

}  // namespace
