// The engine's shared helpers.
#include <gtest/gtest.h>

#include "Udb/record/TableHeaderFormat.h"
#include "Udb/filter/UdbUtils.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Strings.h"

// The boundary is pinned from both sides: 0 and 34 indexes pass, 35 throws, and the exact message
// text is checked.
TEST(CheckHeaderSize, AtMostThirtyFourIndexesFitTheTableHeader) {
  udbhdr::CheckHeaderSize(0);
  udbhdr::CheckHeaderSize(34);
  try {
    udbhdr::CheckHeaderSize(35);
    // Reached only when 35 indexes did not throw.
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Debug check -  header size <> 256");
  }
}

TEST(LikeMatch, PercentUnderscoreAndLiterals) {
  struct Case {
    const char* text;
    const char* pattern;
    bool match;
  };
  // Each '%' matches any run, even an empty one, and matching is case-sensitive. "%AB_" must skip
  // the first AB to match ABD, and "A%%C" shows that doubled '%' still matches. Each '_' takes one
  // whole CJK character, so two characters fail against three underscores.
  const Case cases[] = {{"PAYROLL", "PAY%", true},  {"PAY", "P_Y", true},       {"pay", "PAY", false},
                        {"", "%", true},            {"", "_", false},           {"ABC", "%C", true},
                        {"ABCABD", "%AB_", true},   {"ABCABD", "%ABC", false},  {"A%B", "A%B", true},
                        {"工资表", "_资%", true},   {"工资表", "__表", true},   {"工资", "___", false},
                        {"ABC", "A%%C", true}};
  for (const Case& c : cases) EXPECT_EQ(LikeMatch(c.text, c.pattern), c.match) << c.text << " / " << c.pattern;
  // The 303-byte text loses "END" in the cut and keeps exactly the pattern's 255 x's.
  EXPECT_TRUE(LikeMatch(AnsiString(300, 'x') + "END", AnsiString(255, 'x')));  // both cut to 255
}

TEST(SemicolonList, NamesMayHoldBlanks) {
  TStringList list;
  // Only ';' separates names, so the blank inside "Dept No" stays part of the name.
  SemicolonListToStrings("Dept No;Name;Pay", &list);
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list[0], "Dept No");
  EXPECT_EQ(list[2], "Pay");
}

TEST(TCompoundList, LinearAndSortedLookupKeepPairs) {
  int a = 0, b = 0, c = 0;
  TCompoundList list;
  list.Add(&c, &a);
  list.Add(&a, &b);
  list.Add(&b, &c);
  EXPECT_EQ(list.Find(&a), &b);
  // Pairs found by a linear scan must still be found after switching to sorted lookup.
  list.SetSorted(true);
  EXPECT_EQ(list.Find(&a), &b);
  EXPECT_EQ(list.Find(&c), &a);
  EXPECT_EQ(list.IndexOf(&list), -1);
  // A key added after sorting is still found by IndexOf, and the count grows to 4.
  list.Add(&list, nullptr);
  EXPECT_EQ(list.Count(), 4);
  EXPECT_GE(list.IndexOf(&list), 0);
}

TEST(OSTexts, ErrorAndVersionTexts) {
  // Code 0 gives a fixed fallback text rather than an empty string.
  EXPECT_EQ(GetOSErrorText(0), "The error type could not be determined");
  EXPECT_FALSE(GetOSErrorText(2).empty());
  EXPECT_NE(GetOSVersionText(), "");
}
