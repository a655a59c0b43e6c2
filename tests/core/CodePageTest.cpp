#include "platform/core/CodePage.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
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

// A child forked while another thread converts texts converts too and
// ends: no lock a parent thread held at the fork stays taken in it.
TEST(CodePage, AChildForkedWhileAThreadConvertsCanConvert) {
  std::atomic<bool> stop{false};
  std::thread busy([&] {
    while (!stop) {
      const std::string utf8 = AnsiToUtf8("\xD6\xD0\xCE\xC4");
      EXPECT_EQ(utf8, "\xE4\xB8\xAD\xE6\x96\x87");
    }
  });
  int hung = 0;
  for (int i = 0; i < 200; ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) _exit(AnsiToUtf8("\xD6\xD0\xCE\xC4") == "\xE4\xB8\xAD\xE6\x96\x87" ? 0 : 1);
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ++hung;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (hung == 0) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
  }
  stop = true;
  busy.join();
  EXPECT_EQ(hung, 0);
}

// Converters are kept between calls: a conversion cut short by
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
