// The in-memory global header: item range, dirty marking.
#include <gtest/gtest.h>

#include "UdbTestSupport.h"
#include "Udb/disk/GlobalHdr.h"

TEST(TGlobalHdr, ItemsInsideTheHeaderOnly) {
  TGlobalHdr header;
  // A zero size is refused with 8581. With size 128, a 4-byte item at 125 would end at byte 129,
  // so 124 is the last offset allowed and 125, 128 and -4 raise 8581.
  EXPECT_UDB_ERROR(header.Initialize(0, 1024), 8581);
  header.Initialize(128, 1024);
  for (int offset : {0, 125, 128, -4}) {
    TCaughtError e = CatchUdb([&] { header.GetItem(offset); });
    EXPECT_EQ(e.code, 8581) << offset;
    EXPECT_NE(e.message.find("DB Header. Item offset is out of range"), std::string::npos);
    EXPECT_UDB_ERROR(header.SetItem(offset, 1), 8581);
  }
  header.SetItem(1, 0x01020304);  // unaligned items are allowed
  EXPECT_EQ(header.GetItem(1), 0x01020304u);
  // Byte 1 holds 0x04, the low byte of the value, so items are stored little-endian and may start
  // at any byte.
  EXPECT_EQ(header.Buffer()[1], 0x04);
  header.SetItem(124, 7);
  EXPECT_EQ(header.GetItem(124), 7u);
}

TEST(TGlobalHdr, DirtyOnlyWhenAValueChanges) {
  TGlobalHdr header;
  header.Initialize(128, 1024);
  // Writing 0 at offset 20 of a fresh header leaves it clean, so the buffer starts as zeros and
  // only a real change sets Dirty.
  header.SetItem(20, 0);
  EXPECT_FALSE(header.Dirty());
  header.SetItem(20, 5);
  EXPECT_TRUE(header.Dirty());
  header.SetDirty(false);
  header.SetItem(20, 5);
  EXPECT_FALSE(header.Dirty());
}
