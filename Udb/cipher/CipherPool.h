// A few worker threads that share out independent pieces of work with the
// calling thread: the page file deciphers the Blowfish pages of one read on
// them at once (each page's cipher feedback starts from the IV, so pages
// do not depend on one another).
//
// One pool per process, made at the first call that can use it: up to
// kMaxWorkers workers, one fewer than the processors the process may run
// on (its affinity mask).
// Run() does the work on the calling thread alone when there is no pool
// (one hardware thread, threads cannot be made), when another thread is
// using the pool, or in a child process after fork(): the workers live
// only in the process that made them, so a child never waits on them (nor
// touches the pool's locks, which a worker may have held at the fork).
#pragma once

#include <functional>

namespace cipherpool {

constexpr int kMaxWorkers = 4;

// Calls job(i) once for every i in [0, count), on the calling thread and
// the pool's workers, and returns when all calls have returned.  Calls may
// run in any order and at once: each must touch only its own data.  job
// must not throw.  At most `helpers` workers join the caller (the others
// are not woken: a wake-up costs more than a small share of work saves);
// 0 works alone.
void Run(int count, const std::function<void(int)>& job, int helpers = kMaxWorkers);

// As Run, but lead() is called on the calling thread first, while the
// workers already take indexes, and the caller takes what is left once it
// returns: a job may wait for what lead() publishes (lead() runs on its
// own thread meanwhile, so the wait ends), so the caller's own serial part
// of the work runs beside the workers' share.  When lead() throws, no further job is begun
// on the calling thread; the exception is passed on once every worker has
// left the round (jobs still waiting must see that lead() gave up and
// return).  count may be 0: lead() alone runs.
void RunLed(int count, const std::function<void()>& lead, const std::function<void(int)>& job,
            int helpers = kMaxWorkers);

// Workers in this process's pool (0: Run works alone); makes the pool.
int Workers();

// Test hook: false makes Run work on the calling thread alone, true allows
// the pool again.
void AllowWorkersForTests(bool allow);

}  // namespace cipherpool
