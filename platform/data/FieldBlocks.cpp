#include "platform/data/FieldBlocks.h"

#include <new>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeepBlocks = false;
#else
constexpr bool kKeepBlocks = true;
#endif

constexpr std::size_t kClasses = kFieldBlockLargest / kFieldBlockStep;
static_assert(kFieldBlockLargest % kFieldBlockStep == 0);
static_assert(kFieldBlockStep >= __STDCPP_DEFAULT_NEW_ALIGNMENT__ &&
              kFieldBlockStep % __STDCPP_DEFAULT_NEW_ALIGNMENT__ == 0);

struct TKeptBlock {
  TKeptBlock* next;
};

// One thread's kept blocks (K2).  Trivially destructible, so that it can be
// read to the thread's very end: closed tells that the thread's blocks went
// back (K3).
struct TThreadBlocks {
  TKeptBlock* heads[kClasses];
  std::size_t keptBytes;
  bool closerMade;  // TThreadCloser made for this thread
  bool closed;
};
thread_local TThreadBlocks threadBlocks;  // zero-initialised

// Class of a request (1 .. kFieldBlockLargest bytes): blocks of
// (class + 1) * kFieldBlockStep bytes.
inline std::size_t ClassOf(std::size_t bytes) { return (bytes - 1) / kFieldBlockStep; }

void GiveBackAll(TThreadBlocks& t) noexcept {
  for (std::size_t k = 0; k < kClasses; ++k) {
    while (TKeptBlock* b = t.heads[k]) {
      t.heads[k] = b->next;
      ::operator delete(static_cast<void*>(b), (k + 1) * kFieldBlockStep);
    }
  }
  t.keptBytes = 0;
}

// Gives the thread's blocks back when it ends (K3); made when the thread
// first keeps a block.
struct TThreadCloser {
  ~TThreadCloser() {
    threadBlocks.closed = true;
    GiveBackAll(threadBlocks);
  }
};

void RegisterCloser(TThreadBlocks& t) noexcept {
  t.closerMade = true;
  thread_local TThreadCloser closer;
  (void)closer;
}

}  // namespace

void* TakeFieldBlock(std::size_t bytes) {
  if (bytes == 0) bytes = 1;
  if (!kKeepBlocks || bytes > kFieldBlockLargest) return ::operator new(bytes);
  const std::size_t k = ClassOf(bytes);
  TThreadBlocks& t = threadBlocks;
  if (TKeptBlock* b = t.heads[k]) {
    t.heads[k] = b->next;
    t.keptBytes -= (k + 1) * kFieldBlockStep;
    return b;
  }
  return ::operator new((k + 1) * kFieldBlockStep);  // K1
}

void GiveFieldBlock(void* block, std::size_t bytes) noexcept {
  if (block == nullptr) return;
  if (bytes == 0) bytes = 1;
  if (!kKeepBlocks || bytes > kFieldBlockLargest) {
    ::operator delete(block);
    return;
  }
  const std::size_t k = ClassOf(bytes);
  const std::size_t size = (k + 1) * kFieldBlockStep;
  TThreadBlocks& t = threadBlocks;
  if (t.closed || t.keptBytes + size > kFieldBlocksKept) {
    ::operator delete(block, size);
    return;
  }
  if (!t.closerMade) RegisterCloser(t);
  auto* b = static_cast<TKeptBlock*>(block);
  b->next = t.heads[k];
  t.heads[k] = b;
  t.keptBytes += size;
}

std::size_t FieldBlocksKeptForTest() { return threadBlocks.keptBytes; }
