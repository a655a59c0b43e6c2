// Page buffers: the cache's pages are carved from blocks made a batch at a
// time and reused, so appending, spilling, committing and reading pages
// cost no allocation per page; and the memory they take stays within what
// the cache and its store of clean pages may hold.
//
// This program replaces the global operator new to count allocations.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <random>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Udb/cipher/CipherPool.h"
#include "Udb/cipher/EngineKeys.h"
#include "Udb/page/CacheMgr.h"
#include "Udb/page/UdbFile.h"
#include "tests/core/ScratchDir.h"

namespace {
std::atomic<long> g_allocations{0};
std::atomic<long> g_alignedAllocations{0};  // the blocks of page buffers
}  // namespace

// Every form of new and delete goes through malloc and free here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, std::align_val_t align) {
  g_alignedAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::aligned_alloc(static_cast<std::size_t>(align),
                                   (size + static_cast<std::size_t>(align) - 1) / static_cast<std::size_t>(align) *
                                       static_cast<std::size_t>(align)))
    return p;
  throw std::bad_alloc();
}
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr int P = 4096;
constexpr std::uint8_t kPlain = kPageIOCached;
constexpr std::uint8_t kBlowfish = kPageIOCached | kPageIOBlowfish;
constexpr std::uint16_t kTable = 7;

// Allocations made by fn, the calling thread's and the cipher pool's
// alike: single objects and arrays, and apart the blocks of page buffers.
struct TAllocations {
  long objects = 0, blocks = 0;
};
template <class Fn>
TAllocations AllocationsOf(Fn&& fn) {
  const long objects = g_allocations.load(), blocks = g_alignedAllocations.load();
  fn();
  return {g_allocations.load() - objects, g_alignedAllocations.load() - blocks};
}

// A page's bytes: its number in every word, so a page read back shows
// where it came from.
void FillPage(std::vector<std::uint8_t>& page, int number, int round) {
  for (int i = 0; i < P; i += 4) {
    const std::uint32_t v = static_cast<std::uint32_t>(number * 7919 + round * 104729 + i);
    std::memcpy(page.data() + i, &v, 4);
  }
}

// A database file of its own, journalled, with both page ciphers keyed.
class PageFile {
 public:
  // existing: the file is there already (another process opens it too).
  explicit PageFile(const ScratchDir& dir, bool existing = false) : name_(dir / "pages.udb") {
    if (!existing) {
      AnsiString error;
      TUdbFile make;
      make.SetPageSize(P);
      if (!make.CreateUdbFile(name_, error)) throw std::runtime_error(error.c_str());
      std::vector<std::uint8_t> zero(P, 0);
      make.WritePageIO(zero.data(), 0, 0, 0, P);  // a first page, as a header would be
      make.Close();
    }
    file_.SetPageSize(P);
    file_.SetXORKeyBuf(kXorKeyBuffer.data(), 71);
    file_.SetBlowfishKey("page key", 8);
    file_.SetWriteAccess(true);
    file_.SetJournalFileName(dir / "pages.jnl");
    Reopen();
  }
  void Reopen() {
    file_.Close();
    file_.OpenUdbFile(name_);
    file_.SetCacheEnabled(true);
  }
  TUdbFile& operator*() { return file_; }
  TUdbFile* operator->() { return &file_; }

 private:
  AnsiString name_;
  TUdbFile file_;
};

// Appends `pages` pages in one transaction and commits; the addresses go to
// `addresses`.
void AppendPages(TUdbFile& file, int pages, std::uint8_t mode, std::vector<TUdbAddr>& addresses) {
  std::vector<std::uint8_t> page(P);
  file.StartTransaction();
  for (int i = 0; i < pages; ++i) {
    FillPage(page, i, 0);
    addresses.push_back(file.SeekAndAppendUdbFile(page.data(), P, mode, kTable));
  }
  file.Commit();
}

// Reads every page back, in the order given, and checks its bytes.
void ReadPages(TUdbFile& file, const std::vector<TUdbAddr>& addresses, std::uint8_t mode, int round,
               std::vector<int>& wrong) {
  std::vector<std::uint8_t> page(P), expected(P);
  for (size_t i = 0; i < addresses.size(); ++i) {
    file.ReadPageIO(page.data(), addresses[i], mode, kTable, P);
    FillPage(expected, static_cast<int>(i), round);
    if (page != expected) wrong.push_back(static_cast<int>(i));
  }
}

struct TWork {
  const char* name;
  std::uint8_t mode;
};
const TWork kModes[] = {{"plain", kPlain}, {"Blowfish", kBlowfish}};

// The allocations of the whole course over `pages` pages: an append in one
// transaction, a walk in file order and one scattered, and a transaction
// rewriting every page under a small spill limit.
struct TCounts {
  TAllocations append, walk, scattered, rewrite;
};

TCounts CountCourse(int pages, std::uint8_t mode) {
  ScratchDir dir;
  PageFile file(dir);
  std::vector<TUdbAddr> addresses;
  addresses.reserve(static_cast<size_t>(pages));
  TCounts c;
  std::vector<int> wrong;
  wrong.reserve(static_cast<size_t>(pages));
  c.append = AllocationsOf([&] { AppendPages(*file, pages, mode, addresses); });
  file.Reopen();
  c.walk = AllocationsOf([&] { ReadPages(*file, addresses, mode, 0, wrong); });
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " pages read wrong in file order, first " << wrong.front();
  std::vector<TUdbAddr> shuffled = addresses;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(5));
  file.Reopen();
  std::vector<TUdbAddr> order = addresses;  // for the checks below
  c.scattered = AllocationsOf([&] {
    std::vector<std::uint8_t> page(P);
    for (TUdbAddr a : shuffled) file->ReadPageIO(page.data(), a, mode, kTable, P);
  });
  // Every page rewritten in one transaction that spills every 64 pages.
  file->SetSpillLimit(64);
  c.rewrite = AllocationsOf([&] {
    std::vector<std::uint8_t> page(P);
    file->StartTransaction();
    for (size_t i = 0; i < addresses.size(); ++i) {
      FillPage(page, static_cast<int>(i), 1);
      file->WritePageIO(page.data(), addresses[i], mode, kTable, P);
    }
    file->Commit();
  });
  EXPECT_GT(file->Spills(), 0);
  file.Reopen();
  ReadPages(*file, order, mode, 1, wrong);
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " pages read wrong after the rewrite, first " << wrong.front();
  return c;
}

// A buffer marked as the i-th: its number in the first bytes, i's low
// byte in every other.
void Number(TPageData& d, int i) {
  std::memset(d.data(), i & 0xFF, P);
  std::memcpy(d.data(), &i, sizeof i);
}

// The buffers of a shrink: every every-th of those taken stays in use
// (with the number it was marked with), the others are given back, then
// the pool shrinks to `most`.
struct TKeptBuffers {
  std::vector<TPageData> data;
  std::vector<int> numbers;
};

TKeptBuffers KeepEveryAndShrink(TPageBuffers& buffers, std::vector<TPageData>& all, int every, int most) {
  TKeptBuffers kept;
  for (size_t i = 0; i < all.size(); ++i) {
    if (static_cast<int>(i) % every == 0) {
      kept.data.push_back(all[i]);
      kept.numbers.push_back(static_cast<int>(i));
    } else {
      buffers.Give(all[i]);
    }
  }
  std::vector<TPageData*> inUse;
  for (TPageData& d : kept.data) inUse.push_back(&d);
  buffers.Shrink(most, inUse);
  return kept;
}

// Every buffer still in use holds the bytes it was marked with.
void ExpectMarked(const TKeptBuffers& kept) {
  for (size_t k = 0; k < kept.data.size(); ++k) {
    int number = -1;
    std::memcpy(&number, kept.data[k].data(), sizeof number);
    ASSERT_EQ(number, kept.numbers[k]);
    ASSERT_EQ(kept.data[k].data()[P - 1], kept.numbers[k] & 0xFF);
  }
}

}  // namespace

// 500 pages and 4,000 pages: the same work page for page, so any cost per
// page shows as thousands of allocations more.  What may differ is a list
// grown a few times over, and a block of page buffers per 64 pages held
// more: the pages kept in memory after a read, the cache grown by a
// transaction's dirty pages and, for Blowfish pages, the images a commit
// seals (their plain and their cipher bytes).
TEST(PageBuffers, AppendSpillCommitAndReadAllocateNoMoreForMorePages) {
  for (const TWork& w : kModes) {
    SCOPED_TRACE(w.name);
    const TCounts few = CountCourse(500, w.mode);
    const TCounts many = CountCourse(4000, w.mode);
    const struct {
      const char* what;
      TAllocations few, many;
    } rows[] = {{"append", few.append, many.append},
                {"walk", few.walk, many.walk},
                {"scattered", few.scattered, many.scattered},
                {"rewrite", few.rewrite, many.rewrite}};
    for (const auto& r : rows) {
      std::printf("%-9s %-9s 500 pages: %4ld allocations + %3ld blocks, 4,000 pages: %4ld + %3ld\n", w.name, r.what,
                  r.few.objects, r.few.blocks, r.many.objects, r.many.blocks);
      EXPECT_LE(r.many.objects - r.few.objects, 64)
          << r.what << ": " << r.few.objects << " allocations for 500 pages, " << r.many.objects << " for 4,000";
      EXPECT_LE(r.many.blocks - r.few.blocks, 3 * (4000 - 500) / TPageBuffers::kBlockPages + 8)
          << r.what << ": " << r.few.blocks << " blocks for 500 pages, " << r.many.blocks << " for 4,000";
    }
  }
}

// --- the memory the buffers take -------------------------------------------------

namespace {

// A cache over an in-memory file of `pages` pages, each filled with its
// number; reads counted.
struct CacheOverMemory {
  explicit CacheOverMemory(int pages, int capacity, int kept) : file(static_cast<size_t>(pages) * P) {
    for (int n = 0; n < pages; ++n) std::memset(file.data() + static_cast<size_t>(n) * P, n & 0xFF, P);
    cache.OnReadPage = [this](TCachePage& p) {
      ++reads;
      std::memcpy(p.data.data(), file.data() + p.address, P);
    };
    cache.OnWritePage = [this](TCachePage& p) { std::memcpy(file.data() + p.address, p.data.data(), P); };
    cache.OnSpillPage = [](TCachePage&) {};
    cache.Open(capacity, P);
    cache.SetKeptLimit(kept);
  }
  // The whole page through the cache: every byte its number.
  bool PageReadsBack(int n) {
    std::vector<std::uint8_t> page(P);
    cache.Read(static_cast<TUdbAddr>(n) * P, page.data(), P, 1, kPageIOCached);
    return std::all_of(page.begin(), page.end(), [n](std::uint8_t b) { return b == (n & 0xFF); });
  }
  std::vector<std::uint8_t> file;
  TCacheMgr cache;
  int reads = 0;
};

}  // namespace

// Reading far more pages than cache and store hold: the buffers carved
// never pass capacity + kept limit; a lower kept limit gives blocks back
// and the pages still kept read back whole without a read of the file.
TEST(PageBuffers, BuffersStayWithinCacheAndStoreWhateverIsRead) {
  constexpr int kPages = 3000, kCapacity = 50, kKept = 700;
  CacheOverMemory m(kPages, kCapacity, kKept);
  std::mt19937 rng(11);
  for (int step = 0; step < 3 * kPages; ++step) {
    const int n = step < kPages ? step : static_cast<int>(rng() % kPages);
    ASSERT_TRUE(m.PageReadsBack(n)) << "page " << n;
    ASSERT_LE(m.cache.BuffersHeld(), kCapacity + kKept) << "after step " << step;
  }
  EXPECT_EQ(m.cache.KeptCount(), kKept);
  EXPECT_LE(m.cache.BufferBlocksMade(), (kCapacity + kKept) / TPageBuffers::kBlockPages + 2);

  // The store cut to 100 pages: the blocks go back with it, and the pages
  // left in cache and store are the same bytes.
  m.cache.SetKeptLimit(100);
  EXPECT_LE(m.cache.BuffersHeld(), kCapacity + 100);
  int fromMemory = 0;
  for (int n = 0; n < kPages; ++n) {
    const int readsBefore = m.reads;
    ASSERT_TRUE(m.PageReadsBack(n)) << "page " << n;
    fromMemory += m.reads == readsBefore;
  }
  EXPECT_GT(fromMemory, 0);
  m.cache.SetKeptLimit(0);
  EXPECT_LE(m.cache.BuffersHeld(), kCapacity);
  m.cache.Close();
  EXPECT_EQ(m.cache.BuffersHeld(), 0);
}

// A transaction whose dirty pages grow the cache far past its capacity
// takes buffers a block at a time, and its end gives them back.
TEST(PageBuffers, ACacheGrownByDirtyPagesGivesItsBlocksBackAtTheEnd) {
  constexpr int kPages = 2000, kCapacity = 50, kKept = 300;
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    CacheOverMemory m(kPages, kCapacity, kKept);
    std::vector<std::uint8_t> page(P);
    m.cache.StartTransaction();
    const std::int64_t blocksBefore = m.cache.BufferBlocksMade();
    const TAllocations allocations = AllocationsOf([&] {
      for (int n = 0; n < kPages; ++n) {
        std::memset(page.data(), (n + 1) & 0xFF, P);
        m.cache.Write(static_cast<TUdbAddr>(n) * P, page.data(), P, 1, kPageIOCached);
      }
    });
    EXPECT_EQ(m.cache.PageCount(), kPages);
    EXPECT_LE(m.cache.BufferBlocksMade() - blocksBefore, kPages / TPageBuffers::kBlockPages + 1);
    EXPECT_LT(allocations.objects, kPages / 50) << "allocations for " << kPages << " pages made dirty";
    EXPECT_LE(allocations.blocks, kPages / TPageBuffers::kBlockPages + 1);
    if (commit)
      m.cache.Commit();
    else
      m.cache.Rollback();
    EXPECT_EQ(m.cache.PageCount(), kCapacity);
    EXPECT_LE(m.cache.BuffersHeld(), kCapacity + kKept);
    // What the commit wrote (or the rollback left) reads back.
    for (int n : {0, 7, kPages / 2, kPages - 1}) {
      std::vector<std::uint8_t> back(P);
      m.cache.Read(static_cast<TUdbAddr>(n) * P, back.data(), P, 1, kPageIOCached);
      EXPECT_EQ(back[0], commit ? ((n + 1) & 0xFF) : (n & 0xFF)) << "page " << n;
      EXPECT_EQ(back[P - 1], back[0]);
    }
  }
}

// Shrinking keeps every buffer in use with its bytes, wherever it lay, and
// leaves no more blocks than those buffers need (or the limit allows).
TEST(PageBuffers, ShrinkMovesTheBuffersInUseIntoTheBlocksThatStay) {
  struct Case {
    int taken, keepEvery, most;
  };
  const Case cases[] = {{640, 10, 0}, {640, 10, 200}, {640, 1, 0}, {100, 3, 40}, {64, 64, 0}, {1, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("taken " + std::to_string(c.taken) + ", every " + std::to_string(c.keepEvery) + ", most " +
                 std::to_string(c.most));
    TPageBuffers buffers;
    buffers.Open(P);
    std::vector<TPageData> all;
    for (int i = 0; i < c.taken; ++i) {
      all.push_back(buffers.Take(1 << 20));
      Number(all.back(), i);
    }
    // Every keepEvery-th stays in use (spread over every block), the rest go.
    const TKeptBuffers kept = KeepEveryAndShrink(buffers, all, c.keepEvery, c.most);
    const int need = static_cast<int>(kept.data.size());
    const int blocksNeeded = (need + TPageBuffers::kBlockPages - 1) / TPageBuffers::kBlockPages;
    EXPECT_LE(buffers.Carved(), need <= c.most ? c.most : blocksNeeded * TPageBuffers::kBlockPages);
    EXPECT_EQ(buffers.FreeCount(), buffers.Carved() - need);
    ExpectMarked(kept);
    if (HasFatalFailure()) return;
    std::vector<const std::uint8_t*> seen;
    for (const TPageData& d : kept.data) seen.push_back(d.data());
    // Each free buffer is none of those in use, and can be written.
    std::vector<TPageData> fresh;
    for (int i = buffers.FreeCount(); i > 0; --i) {
      fresh.push_back(buffers.Take(0));
      seen.push_back(fresh.back().data());
      std::memset(fresh.back().data(), 0xEE, P);
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "a buffer handed out twice";
    ExpectMarked(kept);
    if (HasFatalFailure()) return;
  }
}

// Past its large mark a pool takes 2 MB blocks, but only whole ones within
// the room its owner leaves: what is carved never passes the budget, each
// buffer is a page of its own, and shrinking moves the buffers still in use
// out of the large blocks that go with their bytes.
TEST(PageBuffers, APoolPastItsLargeMarkTakesWholeLargeBlocksWithinItsRoom) {
  constexpr int kLarge = static_cast<int>(TPageBuffers::kLargeBlockBytes / P);
  struct Case {
    const char* name;
    int largeFrom, budget, taken, most;
    bool large;
  };
  const Case cases[] = {
      {"large blocks past the mark", 64, 4000, 3000, 100, true},
      {"a budget with no room for one", 64, 64 + kLarge - 1, 64 + kLarge - 1, 40, false},
      {"no mark", 1 << 30, 4000, 3000, 100, false},
      {"a shrink that keeps one large block", 0, 2000, 1500, kLarge + 64, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPageBuffers buffers;
    buffers.Open(P);
    buffers.SetLargeFrom(c.largeFrom);
    std::vector<TPageData> all;
    for (int i = 0; i < c.taken; ++i) {
      all.push_back(buffers.Take(c.budget - buffers.Carved()));
      ASSERT_LE(buffers.Carved(), c.budget) << "after " << i + 1 << " buffers";
      Number(all.back(), i);
    }
    EXPECT_EQ(buffers.LargeBlockCount() > 0, c.large);
    std::vector<const std::uint8_t*> seen;
    for (const TPageData& d : all) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(d.data()) % P, 0u);
      seen.push_back(d.data());
    }
    std::sort(seen.begin(), seen.end());
    for (size_t k = 1; k < seen.size(); ++k) ASSERT_GE(seen[k] - seen[k - 1], P) << "buffers overlap";

    // Every seventh stays in use; the pool shrinks to `most`.
    const TKeptBuffers kept = KeepEveryAndShrink(buffers, all, 7, c.most);
    if (static_cast<int>(kept.data.size()) <= c.most) {
      EXPECT_LE(buffers.Carved(), c.most);
    }
    ExpectMarked(kept);
    if (HasFatalFailure()) return;
    buffers.Close();
    EXPECT_EQ(buffers.Carved(), 0);
    EXPECT_EQ(buffers.BlockCount(), 0);
  }
}

namespace {

// Appends `pages` pages in one transaction, writes half of them again and
// commits, then reads every page back: 0, or 1 where large blocks were
// (not) held as expected, 2 where a page reads wrong.
int WriteAndCheck(const ScratchDir& dir, std::uint8_t mode, bool keptRoom, int pages, bool large) {
  PageFile file(dir);
  if (!keptRoom) file->SetKeptPages(0);  // the budget is the cache's capacity: dirty pages go past it
  std::vector<TUdbAddr> addresses;
  std::vector<std::uint8_t> page(P), expected(P);
  file->StartTransaction();
  for (int i = 0; i < pages; ++i) {
    FillPage(page, i, 0);
    addresses.push_back(file->SeekAndAppendUdbFile(page.data(), P, mode, kTable));
  }
  // Half the pages written again: the pages change in place.
  for (int i = 0; i < pages; i += 2) {
    FillPage(page, i, 1);
    file->WritePageIO(page.data(), addresses[static_cast<size_t>(i)], mode, kTable, P);
  }
  int failed = (file->Cache().LargeBufferBlocks() > 0) != large ? 1 : 0;
  file->Commit();
  file.Reopen();
  for (int i = 0; i < pages; ++i) {
    file->ReadPageIO(page.data(), addresses[static_cast<size_t>(i)], mode, kTable, P);
    FillPage(expected, i, i % 2 == 0 ? 1 : 0);
    if (page != expected) failed |= 2;
  }
  file->Close();
  return failed;
}

}  // namespace

// A transaction of thousands of new pages, its dirty pages and (Blowfish)
// the images its commit seals held in large blocks, writes the file byte
// for byte as one made where no large block is (a process under an
// address-space limit: a forked child), with the cache's budget at its
// capacity (dirty pages past it) or with room.
TEST(PageBuffers, PagesHeldInLargeBlocksWriteTheSameFile) {
  constexpr int kPages = 3000;
  for (const TWork& w : kModes) {
    for (const bool keptRoom : {true, false}) {
      SCOPED_TRACE(std::string(w.name) + (keptRoom ? ", kept pages" : ", no kept pages"));
      std::vector<std::uint8_t> files[2];
      for (const bool large : {true, false}) {
        ScratchDir dir;
        const pid_t pid = large ? 0 : ::fork();
        ASSERT_GE(pid, 0);
        if (pid > 0) {
          int status = 0;
          ASSERT_EQ(::waitpid(pid, &status, 0), pid);
          ASSERT_TRUE(WIFEXITED(status));
          ASSERT_EQ(WEXITSTATUS(status), 0) << "the child without large blocks failed";
        } else {
          if (!large) {
            struct rlimit limit {};
            ::getrlimit(RLIMIT_AS, &limit);
            limit.rlim_cur = static_cast<rlim_t>(std::int64_t(8) << 30);
            if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < limit.rlim_cur) limit.rlim_cur = limit.rlim_max;
            ::setrlimit(RLIMIT_AS, &limit);
          }
          const int failed = WriteAndCheck(dir, w.mode, keptRoom, kPages, large);
          if (!large) std::_Exit(failed);
          ASSERT_EQ(failed, 0) << "1: large blocks not as expected, 2: pages read wrong";
        }
        FILE* f = std::fopen((dir / "pages.udb").c_str(), "rb");
        ASSERT_NE(f, nullptr);
        std::vector<std::uint8_t>& bytes = files[large ? 0 : 1];
        std::uint8_t chunk[1 << 16];
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
        std::fclose(f);
      }
      ASSERT_EQ(files[0].size(), files[1].size());
      EXPECT_TRUE(files[0] == files[1]) << "the files differ";
      EXPECT_GE(files[0].size(), static_cast<size_t>(kPages) * P);
    }
  }
}

namespace {

std::int64_t AddressSpaceNow() {
  std::ifstream statm("/proc/self/statm");
  long long pages = 0;
  statm >> pages;
  return static_cast<std::int64_t>(pages) * ::sysconf(_SC_PAGESIZE);
}

constexpr int kLargePages = static_cast<int>(TPageBuffers::kLargeBlockBytes / P);

// A forked process opens the file on its own and reads every page: the
// number of pages that do not hold `round`, or 100000 when it failed.
int WrongPagesElsewhere(const ScratchDir& dir, const std::vector<TUdbAddr>& addresses, std::uint8_t mode,
                        int round) {
  const pid_t pid = ::fork();
  if (pid < 0) return 100000;
  if (pid == 0) {
    int wrong = 0;
    try {
      PageFile file(dir, true);
      std::vector<int> pages;
      ReadPages(*file, addresses, mode, round, pages);
      wrong = static_cast<int>(std::min<size_t>(pages.size(), 250));
    } catch (...) {
      wrong = 255;
    }
    std::_Exit(wrong);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return 100000;
  return WEXITSTATUS(status);
}

}  // namespace

// Large blocks a pool gives back wait, process-wide, for the next pool that
// grows past its mark: two pools growing side by side take them (the
// latest given back first) and new ones, never the same block, and each
// buffer keeps what is written to it.
TEST(PageBuffers, ALargeBlockGivenBackGoesToOneNextPoolOnly) {
  std::vector<const std::uint8_t*> earlier;
  {
    TPageBuffers a;
    a.Open(P);
    a.SetLargeFrom(0);
    std::vector<TPageData> all;
    for (int i = 0; i < 3 * kLargePages; ++i) {
      all.push_back(a.Take(1 << 30));
      earlier.push_back(all.back().data());
    }
    ASSERT_EQ(a.LargeBlockCount(), 3);
    a.Close();
  }
  std::sort(earlier.begin(), earlier.end());
  TPageBuffers b, c;
  std::vector<TPageData> taken;
  for (TPageBuffers* pool : {&b, &c}) {
    pool->Open(P);
    pool->SetLargeFrom(0);
  }
  for (int i = 0; i < 3 * kLargePages; ++i) {
    for (TPageBuffers* pool : {&b, &c}) {
      taken.push_back(pool->Take(1 << 30));
      Number(taken.back(), static_cast<int>(taken.size()) - 1);
    }
  }
  EXPECT_EQ(b.LargeBlockCount() + c.LargeBlockCount(), 6);
  int again = 0;
  for (size_t i = 0; i < taken.size(); ++i) {
    int number = -1;
    std::memcpy(&number, taken[i].data(), sizeof number);
    ASSERT_EQ(number, static_cast<int>(i)) << "a buffer handed out twice";
    ASSERT_EQ(taken[i].data()[P - 1], static_cast<std::uint8_t>(i & 0xFF)) << "a buffer handed out twice";
    again += std::binary_search(earlier.begin(), earlier.end(), taken[i].data());
  }
  EXPECT_EQ(again, 3 * kLargePages) << "the blocks given back were not taken again";
}

// Under an address-space limit no block waits: the first pool that would
// grow gives the waiting ones back to the system (a forked child: the limit
// is the process's).
TEST(PageBuffers, UnderAnAddressSpaceLimitWaitingBlocksGoBackToTheSystem) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int status = 0;
    {
      TPageBuffers a;
      a.Open(P);
      a.SetLargeFrom(0);
      for (int i = 0; i < 8 * kLargePages; ++i) a.Take(1 << 30);
      if (a.LargeBlockCount() != 8) status |= 1;
      a.Close();
    }
    const std::int64_t waiting = AddressSpaceNow();
    struct rlimit limit {};
    ::getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = static_cast<rlim_t>(waiting + (std::int64_t(64) << 20));
    ::setrlimit(RLIMIT_AS, &limit);
    TPageBuffers b;
    b.Open(P);
    b.SetLargeFrom(0);
    TPageData d = b.Take(1 << 30);
    std::memset(d.data(), 1, P);
    if (b.LargeBlockCount() != 0) status |= 2;
    // Eight blocks of 2 MB given back, less a block of 64 KB made.
    if (waiting - AddressSpaceNow() < 8 * static_cast<std::int64_t>(TPageBuffers::kLargeBlockBytes) - (1 << 20))
      status |= 4;
    b.Close();
    std::_Exit(status);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no large blocks, 2: a large block under the limit, 4: address space kept";
}

// Two files' transactions side by side in one process, each holding more
// dirty pages than its cache's capacity in large blocks that earlier
// transactions gave back: each file gets exactly its own pages.  Another
// process reads both as committed while the transactions are open and
// wholly changed after they commit; a process killed half-way through its
// own such transaction leaves the file wholly as it was.
TEST(PageBuffers, TransactionsGrowingIntoBlocksGivenBackKeepTheirOwnPages) {
  constexpr int kPages = 1500;
  for (const TWork& w : kModes) {
    SCOPED_TRACE(w.name);
    ScratchDir dirX, dirY;
    PageFile x(dirX), y(dirY);
    std::vector<TUdbAddr> ax, ay;
    for (auto [file, addresses] : {std::pair{&x, &ax}, std::pair{&y, &ay}}) {
      (*file)->SetKeptPages(0);  // the budget is the cache's capacity: dirty pages go past it
      AppendPages(**file, kPages, w.mode, *addresses);  // its large blocks given back at the commit
    }
    std::vector<std::uint8_t> page(P);
    x->StartTransaction();
    y->StartTransaction();
    for (int i = 0; i < kPages; ++i) {
      FillPage(page, i, 1);
      x->WritePageIO(page.data(), ax[static_cast<size_t>(i)], w.mode, kTable, P);
      FillPage(page, i, 2);
      y->WritePageIO(page.data(), ay[static_cast<size_t>(i)], w.mode, kTable, P);
    }
    EXPECT_GT(x->Cache().LargeBufferBlocks(), 0);
    EXPECT_GT(y->Cache().LargeBufferBlocks(), 0);
    EXPECT_EQ(WrongPagesElsewhere(dirX, ax, w.mode, 0), 0) << "x while its transaction is open";
    EXPECT_EQ(WrongPagesElsewhere(dirY, ay, w.mode, 0), 0) << "y while its transaction is open";
    x->Commit();
    y->Commit();
    EXPECT_EQ(WrongPagesElsewhere(dirX, ax, w.mode, 1), 0) << "x committed";
    EXPECT_EQ(WrongPagesElsewhere(dirY, ay, w.mode, 2), 0) << "y committed";

    // Killed half-way through rewriting every page of x.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      PageFile file(dirX, true);
      file->SetKeptPages(0);
      file->StartTransaction();
      for (int i = 0; i < kPages; ++i) {
        FillPage(page, i, 3);
        file->WritePageIO(page.data(), ax[static_cast<size_t>(i)], w.mode, kTable, P);
        if (i == kPages / 2) (void)!::write(ready[1], "h", 1);
      }
      ::pause();
      std::_Exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_EQ(WrongPagesElsewhere(dirX, ax, w.mode, 1), 0) << "x after the kill";
    x.Reopen();
    std::vector<int> wrong;
    ReadPages(*x, ax, w.mode, 1, wrong);
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " pages of x read wrong in this process";
  }
}
