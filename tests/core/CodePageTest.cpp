#include "platform/core/CodePage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

// Narrow literals are code-page-936 bytes; u8 literals are UTF-8.
TEST(CodePage, ChineseRoundTripsThroughUtf8) {
  AnsiString gbk = "工资";  // B9 A4 D7 CA
  ASSERT_EQ(gbk, AnsiString("\xB9\xA4\xD7\xCA"));
  std::string utf8 = AnsiToUtf8(gbk);
  EXPECT_EQ(utf8, std::string(reinterpret_cast<const char*>(u8"工资")));
  EXPECT_EQ(Utf8ToAnsi(utf8), gbk);
}

TEST(CodePage, Utf16RoundTrip) {
  AnsiString s = "A部门1";
  std::u16string w = AnsiToUtf16(s);
  EXPECT_EQ(w, std::u16string(u"A部门1"));
  EXPECT_EQ(Utf16ToAnsi(w), s);
}

TEST(CodePage, InvalidInputNeverFails) {
  // A lone lead byte at the end and a lead byte before a control byte.
  EXPECT_EQ(AnsiToUtf8("a\x81"), "a\xEF\xBF\xBD");
  EXPECT_EQ(AnsiToUtf8("\x81\x20z"), "\xEF\xBF\xBD z");
  // Broken UTF-8 and a character outside code page 936 give one '?' each.
  EXPECT_EQ(Utf8ToAnsi("x\xE5\xB7y"), "x?y");
  EXPECT_EQ(Utf8ToAnsi(reinterpret_cast<const char*>(u8"a😀b")), "a?b");
  EXPECT_EQ(Utf16ToAnsi(std::u16string(1, char16_t(0xD800))), "?");
}

// Converters are kept per thread between calls: a conversion cut short by
// a truncated character leaves nothing behind for the next one, and
// threads converting at once each get their own texts back whole.
TEST(CodePage, AConversionAfterABrokenOneAndOnOtherThreadsIsWhole) {
  EXPECT_EQ(AnsiToUtf8("\xB9"), "\xEF\xBF\xBD");  // a lead byte cut off
  EXPECT_EQ(AnsiToUtf8("工资"), std::string(reinterpret_cast<const char*>(u8"工资")));
  EXPECT_EQ(AnsiToUtf16("\xB9"), std::u16string(1, char16_t(0xFFFD)));
  EXPECT_EQ(AnsiToUtf16("部门"), std::u16string(u"部门"));
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &wrong] {
      const AnsiString text = AnsiString("职工") + char('0' + t);
      for (int i = 0; i < 2000; ++i)
        if (Utf8ToAnsi(AnsiToUtf8(text)) != text || Utf16ToAnsi(AnsiToUtf16(text)) != text) ++wrong;
    });
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}
