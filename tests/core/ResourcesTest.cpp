/*
 * Tests lookup of embedded resources by name and kind, reading them through a stream, and loading
 * string tables. Each fixture test installs CoreTestResources through SetResourceTableForTesting
 * and clears it again, so that table hides the one passed to RegisterResources only while the test
 * runs. The free-standing tests install and clear their own tables. FindResource answers with a
 * block whose data is null when nothing matches, while LoadResource and TResourceStream throw
 * EResNotFound instead.
 */
#include "platform/core/Resources.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/core/ResourceTable.h"
#include "resources/PayrollResources.h"

// The table every fixture test installs in SetUp.
const TEmbeddedResourceTable& CoreTestResources();

namespace {

class ResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override { SetResourceTableForTesting(&CoreTestResources()); }
  // Resetting to nullptr lets later tests see the registered table again instead of this one.
  void TearDown() override { SetResourceTableForTesting(nullptr); }
};

TEST_F(ResourcesTest, RawDataIsFoundByNameWithoutRegardToCase) {
  // Three spellings of one name must all reach the same block.
  for (const char* name : {"SQYACC_YYA", "sqyacc_YYA", "Sqyacc_yya"}) {
    TResourceBlock b = FindResource(name, RT_RCDATA);
    ASSERT_NE(b.data, nullptr) << name;
    ASSERT_EQ(b.size, 13u);
    EXPECT_EQ(std::memcmp(b.data, "table-bytes\x00\x01", 13), 0);
    // Reading one byte past size is allowed because a zero byte follows each block, the same rule
    // checked for the program's own table at the end of this file.
    EXPECT_EQ(b.data[13], 0) << "a zero byte follows the data";
  }
}

TEST_F(ResourcesTest, KindIsPartOfTheKey) {
  EXPECT_NE(FindResource("Logo", RT_BITMAP).data, nullptr);
  // The same name under another kind counts as missing, and so does a known raw-data name asked
  // for as a bitmap.
  EXPECT_EQ(FindResource("Logo", RT_RCDATA).data, nullptr);
  EXPECT_EQ(FindResource("SQYACC_YYA", RT_BITMAP).data, nullptr);
  // Form definitions are raw data found under their class name.
  EXPECT_NE(FindResource("TFRMTEST", RT_RCDATA).data, nullptr);
}

TEST_F(ResourcesTest, MissingResourceRaisesResNotFound) {
  try {
    LoadResource("NOSUCH", RT_RCDATA);
    FAIL() << "no exception";
  } catch (const EResNotFound& e) {
    EXPECT_EQ(e.Message(), "Resource NOSUCH not found");
  }
  EXPECT_THROW(TResourceStream("NOSUCH", RT_RCDATA), EResNotFound);
}

TEST_F(ResourcesTest, ResourceStreamReadsTheBytesAndRefusesWrites) {
  // "TFrmTest" finds the entry listed as "TFRMTEST", since the lookup ignores case.
  TResourceStream s("TFrmTest", RT_RCDATA);
  AnsiString text(static_cast<size_t>(s.Size()), '\0');
  s.ReadBuffer(text.data(), text.Length());
  EXPECT_EQ(text, "object FrmTest: TFrmTest\nend\n");
  EXPECT_THROW(s.WriteBuffer("x", 1), EWriteError);
}

TEST_F(ResourcesTest, StringTablesAreCodePage936WithEscapesAndLaterFilesWin) {
  // Ids 100 and 101 show that a later table file overrides an earlier one and that escapes are
  // turned into a newline and a backslash. An id that no table holds gives an empty string rather
  // than an exception.
  EXPECT_EQ(LoadStr(55200), "计算时发生错误");  // the literal is code-page-936 bytes
  EXPECT_EQ(LoadStr(55201), "报表:");
  EXPECT_EQ(LoadStr(65073), " %s at line : %d, Column: %d, token: %s") << "leading blank kept";
  EXPECT_EQ(LoadStr(101), "line one\nline two\\end");
  EXPECT_EQ(LoadStr(100), "second");
  EXPECT_EQ(LoadStr(4711), "") << "an id no table holds";
}

// A name held under two kinds is found under each: the entry of the other
// kind that comes first is passed over, whatever the case of the name.
TEST(Resources, TheSameNameUnderAnotherKindIsPassedOver) {
  static const unsigned char kBitmap[] = {1, 2};
  static const unsigned char kData[] = {3, 4, 5};
  static const TEmbeddedResource kItems[] = {
      {"bitmaps", "Shared", kBitmap, sizeof kBitmap},
      {"rcdata", "SHARED", kData, sizeof kData},
  };
  const TEmbeddedResourceTable table = {kItems, 2};
  // The table is cleared before the checks so no lookup keeps pointing at the local table.
  SetResourceTableForTesting(&table);
  const TResourceBlock data = FindResource("shared", RT_RCDATA);
  const TResourceBlock bitmap = FindResource("shared", RT_BITMAP);
  const TResourceBlock cursor = FindResource("shared", RT_CURSOR);
  SetResourceTableForTesting(nullptr);
  EXPECT_EQ(data.data, kData);
  EXPECT_EQ(data.size, sizeof kData);
  EXPECT_EQ(bitmap.data, kBitmap);
  EXPECT_EQ(cursor.data, nullptr);
}

// The core links no resources of its own: lookups see the registered table,
// and the testing table while one is set.
TEST(Resources, LookupsSeeTheRegisteredTableUnderTheTestingOne) {
  const TEmbeddedResourceTable none = {nullptr, 0};
  RegisterResources(&none);
  EXPECT_EQ(FindResource("SQYACC_YYA", RT_RCDATA).data, nullptr);
  RegisterResources(&CoreTestResources());
  EXPECT_NE(FindResource("SQYACC_YYA", RT_RCDATA).data, nullptr);
  EXPECT_EQ(LoadStr(55201), "报表:");
  SetResourceTableForTesting(&none);
  EXPECT_EQ(FindResource("SQYACC_YYA", RT_RCDATA).data, nullptr);
  // An empty testing table still hides the registered one, for strings as well as blocks.
  EXPECT_EQ(LoadStr(55201), "");
  SetResourceTableForTesting(nullptr);
  EXPECT_EQ(LoadStr(55201), "报表:") << "the registered strings are read again";
  RegisterResources(nullptr);
  EXPECT_EQ(FindResource("SQYACC_YYA", RT_RCDATA).data, nullptr);
}

TEST(Resources, ProgramTableLinksAndListsNoStrayEntries) {
  const TEmbeddedResourceTable& t = PayrollEmbeddedResources();
  for (size_t i = 0; i < t.count; ++i) {
    ASSERT_NE(t.items[i].name, nullptr);
    // Indexing data at size reads the zero byte that every entry must have after its data.
    EXPECT_EQ(t.items[i].data[t.items[i].size], 0);
  }
}

}  // namespace
