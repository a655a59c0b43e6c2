// The cipher pool: every piece of work done exactly once, whether the pool
// shares it out or the caller works alone, from several callers at once,
// and in a child process after fork() (whose pool has no threads); led
// rounds, whose jobs wait for what the caller's own part publishes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Udb/cipher/CipherPool.h"

namespace {

// Runs `count` pieces that each add their index to their own slot, and
// checks every slot was reached once.
bool EachDoneOnce(int count) {
  std::vector<int> hits(static_cast<size_t>(count), 0);
  cipherpool::Run(count, [&](int i) { hits[static_cast<size_t>(i)] += i + 1; });
  for (int i = 0; i < count; ++i)
    if (hits[static_cast<size_t>(i)] != i + 1) return false;
  return true;
}

}  // namespace

TEST(CipherPool, RunsEveryPieceOnce) {
  EXPECT_LE(cipherpool::Workers(), cipherpool::kMaxWorkers);
  for (const bool allow : {true, false}) {
    cipherpool::AllowWorkersForTests(allow);
    for (int count : {0, 1, 2, 3, 5, 16, 33, 1000}) EXPECT_TRUE(EachDoneOnce(count)) << count << " " << allow;
  }
  cipherpool::AllowWorkersForTests(true);
}

// Callers on several threads at once: one has the pool, the others work
// alone; none waits on another's round or loses a piece.
TEST(CipherPool, SeveralCallersAtOnce) {
  std::atomic<int> failures{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t)
    callers.emplace_back([&failures, t] {
      for (int round = 0; round < 200; ++round)
        if (!EachDoneOnce(1 + (round * 7 + t) % 40)) ++failures;
    });
  for (std::thread& c : callers) c.join();
  EXPECT_EQ(failures.load(), 0);
}

// A child of fork() inherits the pool but not its threads: a round there
// must finish on the child's own thread (a wait on the parent's workers
// would never end; the test's time limit would catch it).
TEST(CipherPool, ChildOfForkWorksAlone) {
  ASSERT_TRUE(EachDoneOnce(64));  // the pool exists before the fork
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(EachDoneOnce(64) && EachDoneOnce(3) ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(EachDoneOnce(64));  // and the parent's pool still serves
}

// A led round: the caller publishes values one by one (its serial part)
// while the workers already wait for theirs; every job must find its own
// value published, whether the pool shares the round or the caller works
// alone, and the caller's part must be over when the round returns.
TEST(CipherPool, LedRoundsGiveEveryJobWhatTheLeadPublished) {
  for (const bool allow : {true, false}) {
    cipherpool::AllowWorkersForTests(allow);
    for (int count : {0, 1, 2, 5, 33, 300}) {
      SCOPED_TRACE(std::to_string(count) + (allow ? " shared" : " alone"));
      std::vector<int> published(static_cast<size_t>(count), 0), seen(static_cast<size_t>(count), -1);
      std::atomic<int> ready{0};
      bool leadDone = false;
      cipherpool::RunLed(
          count,
          [&] {
            for (int i = 0; i < count; ++i) {
              published[static_cast<size_t>(i)] = 1000 + i;
              ready.store(i + 1, std::memory_order_release);
              if (i % 8 == 0) std::this_thread::yield();
            }
            leadDone = true;
          },
          [&](int i) {
            while (ready.load(std::memory_order_acquire) <= i) std::this_thread::yield();
            seen[static_cast<size_t>(i)] = published[static_cast<size_t>(i)];
          });
      EXPECT_TRUE(leadDone);
      EXPECT_EQ(seen, published);
    }
  }
  cipherpool::AllowWorkersForTests(true);
}

// A lead that fails part-way: the jobs waiting for what it never
// published give up, the failure reaches the caller once they have, and
// the pool serves the next round.
TEST(CipherPool, ALeadThatThrowsEndsTheRoundAndPassesItsErrorOn) {
  for (const bool allow : {true, false}) {
    cipherpool::AllowWorkersForTests(allow);
    constexpr int kCount = 64, kPublished = 20;
    std::atomic<int> ready{0};
    std::atomic<bool> failed{false};
    std::atomic<int> done{0};
    const auto lead = [&] {
      for (int i = 0; i < kPublished; ++i) ready.store(i + 1, std::memory_order_release);
      failed.store(true, std::memory_order_release);
      throw std::runtime_error("read failed");
    };
    const auto job = [&](int i) {
      while (ready.load(std::memory_order_acquire) <= i)
        if (failed.load(std::memory_order_acquire)) return;
      ++done;
    };
    EXPECT_THROW(cipherpool::RunLed(kCount, lead, job), std::runtime_error) << allow;
    EXPECT_LE(done.load(), kPublished) << allow;
    const int after = done.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(done.load(), after) << "a job ran after the round returned";
    EXPECT_TRUE(EachDoneOnce(kCount)) << allow;
  }
  cipherpool::AllowWorkersForTests(true);
}

// A round seats no more workers than the caller asks for (the others are
// not woken), and every round, whether the caller ends it spinning or
// asleep, returns only once every joined worker has left: a job that runs
// on after its round returned, or a round that seats a worker too many,
// fails here.
TEST(CipherPool, RoundsSeatAtMostTheHelpersAskedForAndEndWhenTheirWorkersLeave) {
  const int workers = cipherpool::Workers();
  for (const int helpers : {0, 1, 2, cipherpool::kMaxWorkers}) {
    for (const int round : {0, 1, 2, 3}) {
      SCOPED_TRACE(std::to_string(helpers) + " helpers, round " + std::to_string(round));
      constexpr int kCount = 24;
      std::mutex m;
      std::vector<std::thread::id> threads;
      std::atomic<int> running{0}, done{0};
      // Pieces long enough for every woken worker to join; the last ones
      // long enough (round 3) that the caller sleeps before they end.
      const auto job = [&](int i) {
        ++running;
        {
          std::lock_guard<std::mutex> lock(m);
          if (std::find(threads.begin(), threads.end(), std::this_thread::get_id()) == threads.end())
            threads.push_back(std::this_thread::get_id());
        }
        std::this_thread::sleep_for(std::chrono::microseconds(i >= kCount - 4 ? 200 * round : 100));
        --running;
        ++done;
      };
      cipherpool::Run(kCount, job, helpers);
      EXPECT_EQ(running.load(), 0);
      EXPECT_EQ(done.load(), kCount);
      EXPECT_LE(static_cast<int>(threads.size()), 1 + std::min(helpers, workers));
      if (helpers == 0) {
        EXPECT_EQ(threads.size(), 1u);
      }
    }
  }
}
