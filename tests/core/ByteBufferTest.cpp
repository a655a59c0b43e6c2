// A value's byte buffer: no bytes give no pointer; up to 256 bytes live in
// the buffer itself, more on the heap; every byte of its size is usable.
#include "platform/core/ByteBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

TEST(ByteBuffer, EveryByteOfItsSizeIsUsableAtAndPastTheLocalWidth) {
  for (size_t size : {size_t{1}, size_t{255}, size_t{256}, size_t{257}, size_t{4096}}) {
    TByteBuffer b(size);
    ASSERT_EQ(b.size(), size);
    ASSERT_NE(b.data(), nullptr) << size;
    std::memset(b.data(), 0x5A, size);
    EXPECT_EQ(std::count(b.data(), b.data() + size, 0x5A), static_cast<std::ptrdiff_t>(size)) << size;
  }
}

TEST(ByteBuffer, NoBytesGiveNoPointer) {
  TByteBuffer b(0);
  EXPECT_EQ(b.size(), 0u);
  EXPECT_EQ(b.data(), nullptr);
}

}  // namespace
