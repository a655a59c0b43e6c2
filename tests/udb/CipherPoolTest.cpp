// The cipher pool: every piece of work done exactly once, whether the pool
// shares it out or the caller works alone, from several callers at once,
// and in a child process after fork() (whose pool has no threads).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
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
