#include "Udb/cipher/CipherPool.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace cipherpool {
namespace {

// Work is handed out in rounds.  A round's job, count and number are set
// under mutex_; workers and the caller then take indexes from next_ until
// it passes count, and the caller waits until every worker that joined the
// round has left it (busy_ back to 0) before the job may go out of scope.
class TPool {
 public:
  explicit TPool(int workers) {
    try {
      for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { Work(); });
    } catch (...) {
      // Fewer workers than asked (or none): those made still serve.
    }
  }
  // The pool lives as long as the process; its workers are not joined at
  // exit (a static destructor waiting on threads is a hazard of its own).
  TPool(const TPool&) = delete;
  TPool& operator=(const TPool&) = delete;

  int Workers() const { return static_cast<int>(threads_.size()); }

  // false: the pool is busy with another caller's round.  helpers
  // workers at most join the round (the rest sleep on); lead, when given,
  // runs on the calling thread once they are woken and before the caller
  // takes jobs itself; what it throws is passed on once every worker has
  // left the round.
  bool TryRun(int count, int helpers, const std::function<void(int)>& job,
              const std::function<void()>* lead = nullptr) {
    std::unique_lock<std::mutex> round(roundMutex_, std::try_to_lock);
    if (!round.owns_lock()) return false;
    helpers = std::clamp(helpers, 1, Workers());
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job_ = &job;
      count_ = count;
      seats_ = helpers;
      next_.store(0, std::memory_order_relaxed);
      ++round_;
    }
    // Each wake-up costs the waker a system call and the worker a trip
    // through the scheduler: only the workers the round seats are woken
    // (a worker woken too many, or late, finds no seat and sleeps on).
    if (helpers >= Workers()) {
      wake_.notify_all();
    } else {
      for (int i = 0; i < helpers; ++i) wake_.notify_one();
    }
    if (lead != nullptr) {
      try {
        (*lead)();
      } catch (...) {
        Close();
        throw;
      }
    }
    Share(job, count);
    Close();
    return true;
  }

 private:
  void Share(const std::function<void(int)>& job, int count) {
    for (int i = next_.fetch_add(1, std::memory_order_relaxed); i < count;
         i = next_.fetch_add(1, std::memory_order_relaxed))
      job(i);
  }

  // Ends the round: no worker joins it any more (one that wakes late finds
  // it closed), and the caller waits until every worker that joined has
  // left it, so the job may go out of scope.  The workers are finishing
  // their last piece: the caller looks for a while before it sleeps, and a
  // worker leaving last wakes it only when it sleeps.
  void Close() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job_ = nullptr;
    }
    for (int spins = 0; busy_.load(std::memory_order_acquire) != 0; ++spins) {
      if (spins < kCloseSpins) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
        continue;
      }
      std::unique_lock<std::mutex> lock(mutex_);
      closing_ = true;
      done_.wait(lock, [this] { return busy_.load(std::memory_order_acquire) == 0; });
      closing_ = false;
      break;
    }
  }

  [[noreturn]] void Work() {
    unsigned long seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return round_ != seen; });
      seen = round_;
      if (!job_ || seats_ == 0) continue;
      --seats_;
      const std::function<void(int)>* job = job_;
      const int count = count_;
      busy_.fetch_add(1, std::memory_order_relaxed);
      lock.unlock();
      Share(*job, count);
      lock.lock();
      // Under mutex_: the caller either sees busy_ at 0 before it sleeps
      // or has set closing_ and sleeps (it holds mutex_ from its last look
      // until the wait).
      if (busy_.fetch_sub(1, std::memory_order_acq_rel) == 1 && closing_) done_.notify_one();
    }
  }

  // About the time a worker takes to finish a page it has begun.
  static constexpr int kCloseSpins = 400;

  std::vector<std::thread> threads_;
  std::mutex roundMutex_;  // one round at a time
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  const std::function<void(int)>* job_ = nullptr;
  int count_ = 0;
  unsigned long round_ = 0;
  int seats_ = 0;                // workers that may still join the round
  std::atomic<int> busy_{0};     // workers in the round; joined under mutex_
  bool closing_ = false;         // the caller sleeps until busy_ is 0
  std::atomic<int> next_{0};
};

std::atomic<bool> allowed{true};
std::once_flag made;
TPool* pool = nullptr;  // never freed (see TPool)
pid_t owner = 0;         // the process whose pool it is

TPool* ThePool() {
  std::call_once(made, [] {
    // The processors this process may run on (a process bound to one
    // gains nothing from workers), else all the machine has.
    int hardware = static_cast<int>(std::thread::hardware_concurrency());
    cpu_set_t allowedCpus;
    CPU_ZERO(&allowedCpus);
    if (sched_getaffinity(0, sizeof allowedCpus, &allowedCpus) == 0 && CPU_COUNT(&allowedCpus) > 0)
      hardware = hardware > 0 ? std::min(hardware, CPU_COUNT(&allowedCpus)) : CPU_COUNT(&allowedCpus);
    const int workers = std::min(kMaxWorkers, hardware > 1 ? hardware - 1 : 0);
    owner = getpid();
    if (workers > 0) {
      try {
        pool = new TPool(workers);
      } catch (...) {
        pool = nullptr;
      }
    }
  });
  // After fork() the child sees the parent's pool but none of its threads.
  if (!pool || getpid() != owner || pool->Workers() == 0) return nullptr;
  return pool;
}

}  // namespace

void Run(int count, const std::function<void(int)>& job, int helpers) {
  if (count <= 0) return;
  if (count > 1 && helpers > 0 && allowed.load(std::memory_order_relaxed)) {
    if (TPool* p = ThePool(); p && p->TryRun(count, std::min(helpers, count - 1), job)) return;
  }
  for (int i = 0; i < count; ++i) job(i);
}

void RunLed(int count, const std::function<void()>& lead, const std::function<void(int)>& job, int helpers) {
  if (count > 1 && helpers > 0 && allowed.load(std::memory_order_relaxed)) {
    if (TPool* p = ThePool(); p && p->TryRun(count, std::min(helpers, count), job, &lead)) return;
  }
  lead();
  for (int i = 0; i < count; ++i) job(i);
}

int Workers() {
  TPool* p = ThePool();
  return p ? p->Workers() : 0;
}

void AllowWorkersForTests(bool allow) { allowed.store(allow); }

}  // namespace cipherpool
