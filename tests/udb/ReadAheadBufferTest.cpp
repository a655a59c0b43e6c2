// The read-ahead buffer of a table cursor: records kept by address, their
// neighbours found, and the buffers reused after a reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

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

// A long walk's batch holds hundreds of records: each record and each key
// keeps all its bytes, whatever its neighbours' are, across a delete and a
// refill that takes the same buffers again.  Sizes that are no multiple of
// the alignment are where a record would run into its key or its neighbour.
TEST(ReadAheadBuffer, EveryRecordAndKeyOfALongBatchKeepsItsOwnBytes) {
  for (const auto& [recordSize, keySize] : {std::pair{431, 29}, std::pair{1, 1}, std::pair{48, 16}}) {
    SCOPED_TRACE(recordSize);
    TReadAheadBuffer buf;
    buf.Init(recordSize, keySize, 10);
    const int count = 200;
    auto fill = [&](int salt) {
      buf.Reset();
      for (int i = 0; i < count; ++i) {
        TReadAheadBufferItem* item = buf.Add();
        item->RecordAddress = static_cast<TUdbAddr>(1000 + i);
        std::memset(item->RecordBuffer, (i + salt) & 0xFF, static_cast<size_t>(recordSize));
        std::memset(item->KeyBuffer, (i + salt + 101) & 0xFF, static_cast<size_t>(keySize));
      }
    };
    auto holds = [&](TReadAheadBufferItem* item, int i, int salt) {
      for (int k = 0; k < recordSize; ++k)
        if (item->RecordBuffer[k] != ((i + salt) & 0xFF)) return false;
      for (int k = 0; k < keySize; ++k)
        if (item->KeyBuffer[k] != ((i + salt + 101) & 0xFF)) return false;
      return true;
    };
    fill(0);
    std::vector<std::uint8_t*> records;
    for (int i = 0; i < count; ++i) {
      ASSERT_TRUE(holds(buf.Items(i), i, 0)) << i;
      records.push_back(buf.Items(i)->RecordBuffer);
    }
    buf.Delete(77);
    ASSERT_EQ(buf.Count(), count - 1);
    for (int i = 0; i < count - 1; ++i) ASSERT_TRUE(holds(buf.Items(i), i < 77 ? i : i + 1, 0)) << i;
    EXPECT_EQ(buf.ItemOfAddress(1077), nullptr);
    EXPECT_EQ(buf.NextOf(1076)->RecordAddress, 1078u);
    fill(7);
    for (int i = 0; i < count; ++i) {
      ASSERT_TRUE(holds(buf.Items(i), i, 7)) << i;
      EXPECT_EQ(buf.Items(i)->RecordBuffer, records[static_cast<size_t>(i)]);  // reused
    }
  }
}

// The item a search by address finds, as the buffer looks for it: the
// item found last, then it and its two neighbours in order, then from the
// last item backwards.  An address held twice (a batch read from a damaged
// index) is answered by the first of those places that holds it.
int SearchedIndex(const std::vector<TUdbAddr>& items, int& last, TUdbAddr address) {
  const int n = static_cast<int>(items.size());
  if (last < n && items[static_cast<size_t>(last)] == address) return last;
  for (int i = std::max(last - 1, 0); i <= std::min(last + 1, n - 1); ++i)
    if (items[static_cast<size_t>(i)] == address) return last = i;
  for (int i = n - 1; i >= 0; --i)
    if (items[static_cast<size_t>(i)] == address) return last = i;
  return -1;
}

TEST(ReadAheadBuffer, ItemOfAddressFindsWhatTheSearchFindsWithAddressesHeldTwice) {
  const unsigned seed = 24031;
  std::mt19937 random(seed);
  TReadAheadBuffer buf;
  buf.Init(8, 8, 4);
  std::vector<TUdbAddr> model;
  int last = 0;
  for (int round = 0; round < 200; ++round) {
    // Few distinct addresses, so that many batches hold one twice or more.
    buf.Reset();
    model.clear();
    last = 0;
    const int count = 1 + static_cast<int>(random() % 7);
    for (int k = 0; k < count; ++k) {
      const TUdbAddr a = 100 + 100 * static_cast<TUdbAddr>(random() % 5);
      buf.Add()->RecordAddress = a;
      model.push_back(a);
    }
    for (int step = 0; step < 12; ++step) {
      if (random() % 8 == 0 && !model.empty()) {
        const int at = static_cast<int>(random() % model.size());
        buf.Delete(at);
        model.erase(model.begin() + at);
        continue;
      }
      // Mostly the item after the one found last, as a walk asks.
      TUdbAddr a = 100 + 100 * static_cast<TUdbAddr>(random() % 6);
      if (random() % 2 == 0 && static_cast<size_t>(last) + 1 < model.size()) a = model[static_cast<size_t>(last) + 1];
      const int expected = SearchedIndex(model, last, a);
      TReadAheadBufferItem* item = buf.ItemOfAddress(a);
      const int found = item == nullptr ? -1 : static_cast<int>(item - buf.Items(0));
      ASSERT_EQ(found, expected) << "seed " << seed << ", round " << round << ", step " << step << ", address " << a;
    }
  }
}

}  // namespace
