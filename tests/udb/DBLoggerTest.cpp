// The engine logger: line form, the MaxLines rule, counters, saving.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "Udb/DBLogger.h"

TEST(TDBLogger, LineAlignsTimeAndSource) {
  TDBLogger log;
  log.Log("UdbFile", "Invalid table id");
  AnsiString line = log.Lines().front();
  std::string tail = std::string(23, ' ') + "UdbFile : Invalid table id";
  ASSERT_GE(line.size(), tail.size());
  EXPECT_EQ(line.substr(line.size() - tail.size()), tail);
  EXPECT_EQ(line.find("; "), UdbNowText().size());
}

TEST(TDBLogger, KeepsAtMostMaxLinesPlusOneRemovingOneOldestPerCall) {
  TDBLogger log;
  EXPECT_EQ(log.MaxLines(), 500);
  for (int i = 0; i < 501; ++i) log.Log("s", std::to_string(i));
  EXPECT_EQ(log.LineCount(), 501);
  log.Log("s", "501");
  EXPECT_EQ(log.LineCount(), 501);
  EXPECT_NE(log.Lines().front().find(": 1"), std::string::npos);
  log.SetMaxLines(0);  // no limit
  for (int i = 0; i < 10; ++i) log.Log("s", "x");
  EXPECT_EQ(log.LineCount(), 511);
}

TEST(TDBLogger, CountersAddToMissingOrNonNumericValuesAsZero) {
  TDBLogger log;
  log.IncCounter("READLOCK", 1);
  log.IncCounter("READLOCK", 2);
  EXPECT_EQ(log.Counter("READLOCK"), 3);
  EXPECT_EQ(log.CounterText("READLOCK"), "3");
  log.IncCounter("WRITELOCK", -4);
  EXPECT_EQ(log.Counter("WRITELOCK"), -4);
  EXPECT_EQ(log.Counter("missing"), 0);
}

// Counting up one at a time across carries, and past the largest value a
// counter holds (whose text then reads as 0, so the next count is 1).
TEST(TDBLogger, CountingUpByOneCarriesAndWrapsAsTheSumDoes) {
  struct TCase {
    int start;
    const char* afterOne;
    const char* afterTwo;
  };
  for (const TCase& c : {TCase{0, "1", "2"}, TCase{8, "9", "10"}, TCase{98, "99", "100"},
                         TCase{-2, "-1", "0"}, TCase{2147483646, "2147483647", "2147483648"}}) {
    TDBLogger log;
    if (c.start != 0) log.IncCounter("N", c.start);
    log.IncCounter("N", 1);
    EXPECT_EQ(log.CounterText("N"), c.afterOne) << c.start;
    log.IncCounter("N", 1);
    EXPECT_EQ(log.CounterText("N"), c.afterTwo) << c.start;
  }
  TDBLogger log;
  log.IncCounter("N", 2147483647);
  log.IncCounter("N", 1);
  log.IncCounter("N", 1);
  EXPECT_EQ(log.CounterText("N"), "1");
}

// The engine's own counters read the same however they were counted: by
// their slot or by their name, across the wrap, and after Clear.
TEST(TDBLogger, EngineCountersAgreeWithTheirNamesWhicheverWayTheyAreCounted) {
  struct TCase {
    TUdbCounter counter;
    const char* name;
  };
  for (const TCase& c : {TCase{TUdbCounter::ReadLock, "READLOCK"}, TCase{TUdbCounter::WriteLock, "WRITELOCK"},
                         TCase{TUdbCounter::AheadMismatch, "AHEADMISMATCH"}}) {
    TDBLogger log;
    EXPECT_EQ(log.CounterText(c.name), "") << c.name;
    log.CountUp(c.counter);
    log.IncCounter(c.name, 2);
    log.CountUp(c.counter);
    EXPECT_EQ(log.Counter(c.name), 4) << c.name;
    EXPECT_EQ(log.CounterText(c.name), "4") << c.name;
    log.IncCounter(c.name, -6);
    EXPECT_EQ(log.CounterText(c.name), "-2") << c.name;
    // Past the largest value the text spells a sum that reads as 0.
    log.IncCounter(c.name, 2147483647);
    log.IncCounter(c.name, 2);
    log.CountUp(c.counter);
    EXPECT_EQ(log.CounterText(c.name), "2147483648") << c.name;
    EXPECT_EQ(log.Counter(c.name), 0) << c.name;
    log.CountUp(c.counter);
    EXPECT_EQ(log.CounterText(c.name), "1") << c.name;
    log.IncCounter(c.name, -2147483647);
    log.IncCounter(c.name, -2);
    EXPECT_EQ(log.CounterText(c.name), "-2147483648") << c.name;
    EXPECT_EQ(log.Counter(c.name), 0) << c.name;
    log.Clear();
    EXPECT_EQ(log.CounterText(c.name), "") << c.name;
  }
  // The counters are apart from each other and from other names.
  TDBLogger log;
  log.CountUp(TUdbCounter::ReadLock);
  log.IncCounter("READLOCKS", 5);
  EXPECT_EQ(log.Counter("READLOCK"), 1);
  EXPECT_EQ(log.Counter("WRITELOCK"), 0);
  EXPECT_EQ(log.Counter("READLOCKS"), 5);
}

// Table locks are counted from whatever thread takes them: no count is lost.
TEST(TDBLogger, CountsFromSeveralThreadsAtOnceAreAllKept) {
  TDBLogger log;
  constexpr int kThreads = 4;
  constexpr int kCounts = 200000;
  std::vector<std::thread> threads;
  std::atomic<int> ready{0};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&log, &ready, t] {
      // All start together, so that the counts meet.
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int i = 0; i < kCounts; ++i) {
        if (t == 0 && i % 1000 == 0)
          log.IncCounter("WRITELOCK", 1);
        else
          log.CountUp(TUdbCounter::WriteLock);
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(log.Counter("WRITELOCK"), kThreads * kCounts);
}

TEST(TDBLogger, SavesLinesToTheLogFileOnDestruction) {
  std::string path = ::testing::TempDir() + "dblog_test.txt";
  std::remove(path.c_str());
  {
    TDBLogger log;
    log.Log("a", "one");
    log.Log("b", "two");
    EXPECT_TRUE(log.SaveToFile(""));
    log.SetLogFileName(path);
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string s = text.str();
  EXPECT_NE(s.find("a : one\r\n"), std::string::npos);
  EXPECT_NE(s.find("b : two\r\n"), std::string::npos);
  std::remove(path.c_str());
}
