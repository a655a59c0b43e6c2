// The export's buffered stream: small writes reach the target as whole
// blocks in their order, a write of a block or more goes straight through,
// a seek flushes first, a failed export (destroyed without Flush) writes
// nothing more, and a target that cannot take the bytes raises.
#include "export/BufferedStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/Exceptions.h"
#include "platform/core/Streams.h"

namespace {

// A memory stream that keeps the size of every write it is handed and can
// refuse them (a full disk).
class TRecordingStream : public TMemoryStream {
 public:
  std::vector<int> writes;
  bool refuse = false;
  int Write(const void* buffer, int count) override {
    if (refuse) return 0;
    writes.push_back(count);
    return TMemoryStream::Write(buffer, count);
  }
  std::string Text() const { return std::string(static_cast<const char*>(Memory()), static_cast<size_t>(Size())); }
};

TEST(BufferedStream, SmallWritesReachTheTargetAsWholeBlocksInOrder) {
  TRecordingStream target;
  TWSEBufferedStream stream(target, 8);
  std::string expected;
  for (int i = 0; i < 10; ++i) {
    const std::string cell = std::to_string(100 + i);  // three bytes a cell
    stream.Write(cell.data(), static_cast<int>(cell.size()));
    expected += cell;
  }
  // 30 bytes through an 8-byte buffer: a block is handed on each time the
  // next cell would not fit, never a cell at a time; the last two cells
  // wait in the buffer.
  EXPECT_EQ(target.writes, (std::vector<int>{6, 6, 6, 6}));
  EXPECT_EQ(target.Text(), expected.substr(0, 24));
  stream.Write("end", 3);
  EXPECT_EQ(target.Text(), expected) << "the gathered cells go before the one that did not fit";
  stream.Flush();
  EXPECT_EQ(target.Text(), expected + "end");
  stream.Flush();  // nothing gathered: no empty write
  EXPECT_EQ(target.writes.size(), 6u);
}

TEST(BufferedStream, AWriteOfABlockOrMoreGoesStraightThroughAfterWhatWasGathered) {
  TRecordingStream target;
  TWSEBufferedStream stream(target, 8);
  stream.Write("ab", 2);
  const std::string record(20, 'x');
  stream.Write(record.data(), static_cast<int>(record.size()));
  EXPECT_EQ(target.writes, (std::vector<int>{2, 20}));
  EXPECT_EQ(target.Text(), "ab" + record);
  stream.Write("12345678", 8);  // exactly one block
  EXPECT_EQ(target.writes.back(), 8);
  EXPECT_EQ(target.Text(), "ab" + record + "12345678");
}

TEST(BufferedStream, ASeekWritesWhatWasGatheredFirst) {
  TRecordingStream target;
  TWSEBufferedStream stream(target);
  stream.Write("header--body", 12);
  EXPECT_EQ(stream.Seek(0, soBeginning), 0);
  stream.Write("HEADER", 6);
  stream.Flush();
  EXPECT_EQ(target.Text(), "HEADER--body");
}

TEST(BufferedStream, DestroyedWithoutFlushItWritesNothingMore) {
  TRecordingStream target;
  {
    TWSEBufferedStream stream(target, 16);
    stream.Write("written", 7);
    stream.Flush();
    stream.Write("abandoned", 9);
  }
  EXPECT_EQ(target.Text(), "written");
}

TEST(BufferedStream, ATargetThatTakesNothingRaisesTheWriteError) {
  TRecordingStream target;
  TWSEBufferedStream stream(target, 4);
  target.refuse = true;
  stream.Write("ab", 2);
  try {
    stream.Flush();
    FAIL() << "the refused bytes were reported written";
  } catch (const EWriteError& e) {
    EXPECT_EQ(std::string(e.Message()), "Stream write error");
  }
  EXPECT_THROW(stream.Write("longer than a block", 19), EWriteError);
  EXPECT_EQ(target.Size(), 0);
}

TEST(BufferedStream, ItCannotBeReadAndNonPositiveCountsWriteNothing) {
  TRecordingStream target;
  TWSEBufferedStream stream(target, 0);  // a buffer of at least one byte
  char c = 0;
  EXPECT_EQ(stream.Read(&c, 1), 0);
  EXPECT_EQ(stream.Write("x", 0), 0);
  EXPECT_EQ(stream.Write("x", -1), 0);
  EXPECT_EQ(stream.Write("yz", 2), 2);
  stream.Flush();
  EXPECT_EQ(target.Text(), "yz");
}

}  // namespace
