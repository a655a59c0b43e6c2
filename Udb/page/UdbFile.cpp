// TUdbFile: see UdbFile.h.
//
// Pages are also shared among threads, each page's feedback starting from the
// IV: a many-range read (TCacheMgr::ReadMany, the read-ahead's records) sets
// aside the pages of a run missing from the cache (up to 32 ranges where they
// take at most half the cache) and hands them to TUdbFile::InternalReadPages
// in one call, which reads their file forms in order and deciphers them
// together (CfbDecryptRun, a read-only context) on the cipher pool
// (CipherPool: at most four workers, made at first use, one fewer than the
// processors the process may run on; the caller takes pieces too; a batch
// wakes one worker per 48 KB, kHelperBytes).  A
// journalled commit's seal enciphers its groups of pages side by side (128
// with the vector code, two groups of 64 in lock step, from 20 pages on;
// else four) on the pool likewise; a page among the
// last 64 Blowfish pages sealed keeps the cipher text of its unchanged
// first bytes (a byte's cipher text depends only on the bytes before it)
// and enciphers only from its first changed byte
// (`CfbEncryptTail`; the kept images go at a key change), unless its tail
// is long enough to cost less enciphered whole beside the other pages
// (`CfbRunsCost`); the tails, each alone, share the pool too; a page sealed alone
// with no image kept takes one from the file, its bytes there deciphered (any
// cipher text is the encipherment of its decipherment), or only compared
// with the page's plain image as the file held it when the transaction
// first changed the page, where that was noted (TFileFront).  The caller works
// alone for a batch under 8 KB, while another thread has the pool, and in a
// child of fork() (the pool's threads are the parent's).  A page set aside is
// never handed out, evicted or kept before its batch is read; a batch that
// fails is left empty.
#include "Udb/page/UdbFile.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <utility>

#include "Udb/cipher/CipherPool.h"
#include "Udb/DBLogger.h"
#include "Udb/page/PageChunks.h"
#include "Udb/UdbErrors.h"
#include "Udb/cipher/XorCipher.h"
#include "platform/core/ScopeGuards.h"

int UdbCacheCapacityFor(std::int64_t fileSize, int pageSize) {
  if (pageSize <= 0) return 50;
  std::int64_t pages = fileSize / pageSize;
  return static_cast<int>(std::clamp<std::int64_t>(pages / 4, 50, 1000));
}

int UdbKeptPagesFor(int pageSize) {
  constexpr std::int64_t kKeptBytes = 64 << 20;
  return pageSize <= 0 ? 0 : static_cast<int>(kKeptBytes / pageSize);
}

namespace {

// Spilled pages leave the cache clean and would go on into its store of
// clean pages: unbounded by the spill limit, the store would keep in memory
// what the spill wrote out (64 MB of it where the process has a quarter of
// that to spare).  The store gets no more room than the pending pages.
int KeptPagesWithin(int pageSize, int spillLimit) {
  const int kept = UdbKeptPagesFor(pageSize);
  return spillLimit > 0 ? std::min(kept, spillLimit) : kept;
}

// The memory limit of the process's control group (cgroup v2 memory.max,
// else v1 memory.limit_in_bytes), or -1 when there is none.
std::int64_t ControlGroupMemoryLimit() {
  auto readLimit = [](const std::string& path) -> std::int64_t {
    std::ifstream in(path);
    std::string text;
    if (!(in >> text) || text == "max") return -1;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // v1 writes a huge number for "no limit".
    return end != text.c_str() && v > 0 && v < (std::int64_t(1) << 60) ? v : -1;
  };
  std::ifstream groups("/proc/self/cgroup");
  std::string line;
  std::int64_t least = -1;
  auto take = [&least](std::int64_t v) {
    if (v > 0 && (least < 0 || v < least)) least = v;
  };
  while (std::getline(groups, line)) {
    const auto colon = line.rfind(':');
    if (colon == std::string::npos) continue;
    const std::string path = line.substr(colon + 1);
    if (line.rfind("0::", 0) == 0) {
      take(readLimit("/sys/fs/cgroup" + path + "/memory.max"));
    } else if (line.find(":memory:") != std::string::npos) {
      take(readLimit("/sys/fs/cgroup/memory" + path + "/memory.limit_in_bytes"));
    }
  }
  take(readLimit("/sys/fs/cgroup/memory.max"));
  return least;
}

}  // namespace

// The address space the process has mapped now (/proc/self/statm), or -1.
std::int64_t AddressSpaceInUse() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return -1;
  long long pages = -1;
  if (std::fscanf(f, "%lld", &pages) != 1) pages = -1;
  std::fclose(f);
  const long size = ::sysconf(_SC_PAGESIZE);
  return pages >= 0 && size > 0 ? pages * size : -1;
}

// The fewest pages a transaction holds before it spills, whatever the
// memory: a change of a few index levels stays whole.
constexpr int kFewestSpillPages = 16;

// The pages a transaction holds in memory before it spills: 1/32 of the
// memory the process may use - the machine's memory or its control group's
// limit, whichever is less - within 16 MB and 1 GB; under an address-space
// limit (RLIMIT_AS, read at every call: a process may lower it) never more
// than a quarter of the room left below it, for the rest of the
// transaction and the program need memory too.
int UdbSpillPagesFor(int pageSize) {
  if (pageSize <= 0) return 0;
  static const std::int64_t fixedBudget = [] {
    const long pages = ::sysconf(_SC_PHYS_PAGES), size = ::sysconf(_SC_PAGESIZE);
    std::int64_t least = pages > 0 && size > 0 ? std::int64_t(pages) * size : -1;
    const std::int64_t group = ControlGroupMemoryLimit();
    if (group > 0 && (least < 0 || group < least)) least = group;
    constexpr std::int64_t kLeast = std::int64_t(16) << 20, kMost = std::int64_t(1) << 30;
    return least > 0 ? std::clamp<std::int64_t>(least / 32, kLeast, kMost) : kLeast;
  }();
  std::int64_t budget = fixedBudget;
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    const std::int64_t used = AddressSpaceInUse();
    if (used >= 0) {
      const std::int64_t room = std::max<std::int64_t>(static_cast<std::int64_t>(limit.rlim_cur) - used, 0);
      budget = std::min(budget, room / 4);
    }
  }
  return static_cast<int>(std::max<std::int64_t>(budget / pageSize, kFewestSpillPages));
}

TUdbFile::TUdbFile() : fs_(&PosixFileSystem()) {
  cache_.OnReadPage = [this](TCachePage& p) { InternalReadPage(p); };
  cache_.OnReadPages = [this](TCachePage* const* p, int count) { InternalReadPages(p, count); };
  cache_.OnGapPages = [this](std::uint16_t, std::uint8_t mode) { return GapPages(mode); };
  cache_.OnGapOwner = [this](std::uint32_t page) { return GapMapEntry(page); };
  cache_.OnReadPieces = [this](const TCacheMgr::TPagePiece* pieces, int count, std::uint16_t, std::uint8_t mode) {
    return InternalReadPieces(pieces, count, mode);
  };
  cache_.OnWritePage = [this](TCachePage& p) { InternalWritePage(p); };
  cache_.OnFirstChange = [this](const TCachePage& p) {
    NoteFileFront(p);
    SaveBeforeImage(p);
  };
  cache_.OnSpillPage = [this](TCachePage& p) { SpillPage(p); };
  cache_.OnWriteRun = [this](TCachePage* const* pages, int count) { InternalWriteRun(pages, count); };
  held_.OnReadFile = [this](TUdbAddr a, void* b, int n) { return InternalReadAllowShort(a, b, n); };
  held_.OnReadBeyondEnd = [this](TUdbAddr a) { RaiseBeyondEnd(a, "TCacheBlockMgr.ReadBlock"); };
  held_.OnWriteFile = [this](TUdbAddr a, const void* b, int n) {
    InternalWrite(a, b, n, "TUdbFile.InternalWrite");
    NoteCommitWrite();
  };
}

TUdbFile::~TUdbFile() { Close(); }

// --- settings ---------------------------------------------------------------

void TUdbFile::SetXORKeyBuf(const void* key, int length) {
  if (IsOpen()) UdbDatabaseError(udberr::kInternal, "TUdbFile.SetXORKeyBuf", "Cannot set Crypt key on an opened file");
  const auto* k = static_cast<const std::uint8_t*>(key);
  xorKey_.assign(k, k + std::max(length, 0));
}

void TUdbFile::SetBlowfishKey(const void* key, int length) {
  if (length < 1 || length > kBlowfishMaxKeyBytes)
    UdbDatabaseErrorFmt(udberr::kInternal, "TUdbFile.SetBlowfishKey",
                        "The Blowfish key must hold 1 to %d bytes, not %d", nullptr,
                        {kBlowfishMaxKeyBytes, length});
  // Cached pages were deciphered with the old key; pending ones would be
  // enciphered with the new one, mixing keys in one file.
  if (inTransaction_)
    UdbDatabaseError(udberr::kInvalidOperation, "TUdbFile.SetBlowfishKey", "The key cannot change inside a transaction");
  const auto* k = static_cast<const std::uint8_t*>(key);
  blowfishKey_.assign(k, k + length);
  BlowfishInit(blowfish_, blowfishKey_.data(), length * 8, nullptr);
  for (auto& [page, image] : sealedBefore_) DropSealBuffers(image);
  sealedBefore_.clear();  // enciphered with the old key
  if (cache_.IsOpen()) cache_.InvalidateAll();
  ForgetGapMap();
}

// --- lifecycle --------------------------------------------------------------

bool TUdbFile::CreateUdbFile(const AnsiString& fileName, AnsiString& errorText) {
  Close();
  io_ = fs_->Create(fileName, errorText);
  if (!io_) return false;
  fileName_ = fileName;
  work_.assign(static_cast<size_t>(std::max(pageSize_, 1)), 0);
  return true;
}

void TUdbFile::OpenUdbFile(const AnsiString& fileName) {
  if (pageSize_ <= 0) UdbDatabaseError(udberr::kInternal, "TUdbFile.OpenUdbFile", "Database page size not set on opening");
  if (xorKey_.empty()) UdbDatabaseError(udberr::kInternal, "TUdbFile.OpenUdbFile", "Crypt key not set before opening");
  Close();
  TUdbOpenMode mode;
  mode.read = readAccess_ || !writeAccess_;
  mode.write = writeAccess_;
  mode.exclusive = shareDenyRead_ && shareDenyWrite_;
  AnsiString error;
  io_ = fs_->Open(fileName, mode, error);
  if (!io_) {
    if (error.empty()) error = "The error type could not be determined";
    UdbDatabaseError(udberr::kCannotOpen, "TUdbFile.OpenUdbFile", "Unable to open file. Error type of: " + error + " (" + fileName + ")");
  }
  fileName_ = fileName;
  unflushed_ = false;
  std::int64_t size = io_->Size();
  if (size < 0) {
    AnsiString why = io_->ErrorText();
    Close();
    UdbDatabaseError(udberr::kSystemFileIO, "TUdbFile.OpenUdbFile", "Unable to read the file size: " + why);
  }
  cache_.Open(UdbCacheCapacityFor(size, pageSize_), pageSize_);
  cache_.SetKeptLimit(KeptLimitWithin(SpillLimit()));
  cache_.SetFilePages(size / pageSize_);
  work_.assign(static_cast<size_t>(pageSize_), 0);
  sealBuffers_.Open(pageSize_);
  // The images one commit's seal leaves kept come in small blocks; a seal
  // of thousands of pages takes the rest in large ones.
  sealBuffers_.SetLargeFrom(static_cast<int>(4 * kMaxSpareImages));
}

int TUdbFile::KeptLimitWithin(int spillLimit) const {
  const int kept = KeptPagesWithin(pageSize_, spillLimit);
  return keptPages_ >= 0 ? std::min(kept, keptPages_) : kept;
}

void TUdbFile::SetKeptPages(int pages) {
  keptPages_ = pages < 0 ? -1 : pages;
  if (cache_.IsOpen()) cache_.SetKeptLimit(KeptLimitWithin(SpillLimit()));
}

void TUdbFile::Close() {
  cache_.Close();
  ForgetGapMap();
  held_.Clear();
  ForgetSavedImages();
  ForgetFileFronts();
  sealedBefore_.clear();
  spareSealed_.clear();
  sealNodes_.release();
  sealBuffers_.Close();
  savepoint_ = false;
  inTransaction_ = false;
  commitFailed_ = false;
  // A journal in place stays for the next open to restore; one not yet in
  // use goes.
  if (journalLive_)
    journal_.Close();
  else
    journal_.Abandon();
  journalLive_ = false;
  transactionEnd_ = 0;
  if (io_) {
    if (writeAccess_ && !io_->Flush())
      UdbLogger().Log("UdbFile", "Flush at close failed: " + io_->ErrorText());
    io_->Close();
    io_.reset();
  }
  work_.clear();
  run_.clear();
  runPages_ = 0;
  lastMiss_ = 0;
  fileName_.clear();
}

// --- internal file access -----------------------------------------------------

void TUdbFile::CheckOpen(const char* location) const {
  if (!io_) UdbDatabaseError(udberr::kNotInitialized, location, "The database file is not open");
}

void TUdbFile::CheckWritable(const char* location) const {
  CheckOpen(location);
  if (!writeAccess_) UdbDatabaseError(udberr::kInvalidOperation, location, "The database file is open for reading only");
  if (commitFailed_)
    UdbDatabaseError(udberr::kInvalidOperation, location, "The last commit failed: commit again or roll back first");
}

std::int64_t TUdbFile::InternalReadAllowShort(TUdbAddr address, void* buffer, int length) {
  std::int64_t got = io_->ReadAt(address, buffer, length);
  if (got < 0)
    UdbDatabaseError(udberr::kReadFailure, "TUdbFile.InternalRead",
                     "Unable to complete file read operation: " + io_->ErrorText());
  if (got < length) std::memset(static_cast<std::uint8_t*>(buffer) + got, 0, static_cast<size_t>(length - got));
  return got;
}

void TUdbFile::InternalRead(TUdbAddr address, void* buffer, int length) {
  if (InternalReadAllowShort(address, buffer, length) != length) RaiseBeyondEnd(address, "TUdbFile.InternalRead");
}

// The file read without error but ends before what its own structures
// point to: pages appended and named in a header or index never reached
// the disk (a power cut with no flushes), or the file was cut short.  That
// is damage to the file, not a failing disk.
void TUdbFile::RaiseBeyondEnd(TUdbAddr address, const char* location) const {
  const std::int64_t size = io_ ? io_->Size() : -1;
  UdbDatabaseErrorFmt(udberr::kCorrupt, location,
                      "Unable to complete file read operation (page at %d): %s ends at byte %d, the file is damaged",
                      nullptr, {static_cast<std::int64_t>(address), fileName_, size});
}

void TUdbFile::InternalWrite(TUdbAddr address, const void* buffer, int length, const char* location) {
  ForgetRun();
  unflushed_ = true;  // before the write: a failed one may have written part
  std::int64_t done = io_->WriteAt(address, buffer, length);
  if (done != length) {
    AnsiString why = done < 0 ? ": " + io_->ErrorText() : AnsiString();
    UdbDatabaseError(udberr::kWriteFailure, location, "Unable to complete file write operation" + why);
  }
}

void TUdbFile::Encipher(const std::uint8_t* source, std::uint8_t* dest, std::uint16_t tableId,
                        std::uint8_t mode) {
  if (mode & kPageIOXor) {
    XorCipher(source, dest, xorKey_.data(), tableId, static_cast<int>(xorKey_.size()), pageSize_);
  } else {
    if (!blowfish_.initialized) UdbDatabaseError(udberr::kInternal, "TUdbFile.Encipher", "The Blowfish key is not set");
    CfbEncrypt(blowfish_, source, dest, static_cast<size_t>(pageSize_));
    CfbResetIV(blowfish_);
  }
}

void TUdbFile::Decipher(const std::uint8_t* source, std::uint8_t* dest, std::uint16_t tableId,
                        std::uint8_t mode) {
  if (mode & kPageIOXor) {
    XorCipher(source, dest, xorKey_.data(), tableId, static_cast<int>(xorKey_.size()), pageSize_);
  } else {
    if (!blowfish_.initialized) UdbDatabaseError(udberr::kInternal, "TUdbFile.Decipher", "The Blowfish key is not set");
    CfbDecrypt(blowfish_, source, dest, static_cast<size_t>(pageSize_));
    CfbResetIV(blowfish_);
  }
}

// The cache's read callback: the page's file form comes from the held
// image inside a transaction (I2), else from the file.
void TUdbFile::InternalReadPage(TCachePage& page) {
  const bool ciphered = (page.mode & (kPageIOXor | kPageIOBlowfish)) != 0;
  ReadFileForm(page, ciphered ? work_.data() : page.data.data());
  if (ciphered) Decipher(work_.data(), page.data.data(), page.tableId, page.mode);
}

void TUdbFile::ReadFileForm(TCachePage& page, std::uint8_t* target) {
  if (inTransaction_ && held_.CopyPage(page.address, target)) {
    page.fileImage = false;  // the pending image, not the file's
  } else {
    ReadFilePage(page.address, target);
  }
}

int TUdbFile::Helpers(std::int64_t bytes) {
  return static_cast<int>(std::clamp<std::int64_t>(bytes / kHelperBytes, 1, cipherpool::kMaxWorkers));
}

void TUdbFile::ShareOut(int count, std::int64_t bytes, const std::function<void(int)>& job) {
  // A thread's hand-over costs a few microseconds; a 4 KB page takes tens.
  if (count >= 2 && bytes >= kPoolBytes) {
    cipherpool::Run(count, job, Helpers(bytes));
  } else {
    for (int i = 0; i < count; ++i) job(i);
  }
}

// The cache's many-page read callback: every page's file form is read in
// turn, as InternalReadPage reads it, and the Blowfish pages are
// deciphered on the cipher pool's threads when there are enough of them
// to share (each page's feedback starts from the IV).  The workers begin
// while this thread is still reading: a page's decipher waits until its
// file form is in (published page by page), so the reads, which go on in
// file order on this thread alone (the run of pages read ahead, the held
// images of a transaction), overlap the deciphering instead of coming
// before all of it.  The bytes are those of InternalReadPage page by page;
// a read that fails stops the round before it is passed on.
void TUdbFile::InternalReadPages(TCachePage* const* pages, int count) {
  int batch = 0;
  for (int i = 0; i < count; ++i) {
    const TCachePage& page = *pages[i];
    if ((page.mode & kPageIOBlowfish) && !(page.mode & kPageIOXor)) ++batch;
  }
  if (batch > 0 && !blowfish_.initialized)
    UdbDatabaseError(udberr::kInternal, "TUdbFile.Decipher", "The Blowfish key is not set");
  // Sized before any worker looks: the buffers stay where they are.
  if (batchCipher_.size() < static_cast<size_t>(batch)) batchCipher_.resize(static_cast<size_t>(batch));
  if (batchPages_.size() < static_cast<size_t>(batch)) batchPages_.resize(static_cast<size_t>(batch));
  for (int b = 0; b < batch; ++b) batchCipher_[static_cast<size_t>(b)].resize(static_cast<size_t>(pageSize_));
  // Pages whose file form is in, or -1 once a read failed (the waiting
  // jobs give up).  A job waits a moment by spinning (a page's read takes
  // microseconds), then sleeps until the count moves.
  std::atomic<int> ready{0};
  const auto read = [&] {
    try {
      int b = 0;
      for (int i = 0; i < count; ++i) {
        TCachePage& page = *pages[i];
        if (!(page.mode & kPageIOBlowfish) || (page.mode & kPageIOXor)) {
          InternalReadPage(page);
          continue;
        }
        // Outside a transaction the file form is the file's: pages at
        // neighbouring addresses come in one read (a run's gaps).
        const int together = inTransaction_ ? 1 : Neighbours(pages + i, count - i);
        if (together > 1) {
          std::uint8_t* into[kMaxReadTogether];
          for (int k = 0; k < together; ++k) into[k] = batchCipher_[static_cast<size_t>(b + k)].data();
          const std::int64_t bytes = std::int64_t(together) * pageSize_;
          const std::int64_t got = io_->ReadScattered(page.address, into, together, pageSize_);
          if (got < 0)
            UdbDatabaseError(udberr::kReadFailure, "TUdbFile.InternalRead",
                             "Unable to complete file read operation: " + io_->ErrorText());
          if (got < bytes)
            RaiseBeyondEnd(page.address + static_cast<TUdbAddr>(got / pageSize_ * pageSize_), "TUdbFile.InternalReadPage");
          for (int k = 0; k < together; ++k) batchPages_[static_cast<size_t>(b + k)] = pages[i + k];
          b += together;
          i += together - 1;
          ready.store(b, std::memory_order_release);
          ready.notify_all();
          continue;
        }
        ReadFileForm(page, batchCipher_[static_cast<size_t>(b)].data());
        batchPages_[static_cast<size_t>(b)] = &page;
        ready.store(++b, std::memory_order_release);
        ready.notify_all();
      }
    } catch (...) {
      ready.store(-1, std::memory_order_release);
      ready.notify_all();
      throw;
    }
  };
  const auto decipher = [&](int b) {
    int seen = ready.load(std::memory_order_acquire);
    for (int spins = 0; seen >= 0 && seen <= b; ++spins) {
      if (spins < 200) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
      } else {
        ready.wait(seen, std::memory_order_acquire);
      }
      seen = ready.load(std::memory_order_acquire);
    }
    if (seen < 0) return;
    CfbDecryptRun(blowfish_, batchCipher_[static_cast<size_t>(b)].data(),
                  batchPages_[static_cast<size_t>(b)]->data.data(), static_cast<size_t>(pageSize_));
  };
  // A thread's hand-over costs a few microseconds; a 4 KB page takes tens.
  if (batch >= 2 && static_cast<std::int64_t>(batch) * pageSize_ >= kPoolBytes) {
    cipherpool::RunLed(batch, read, decipher, Helpers(static_cast<std::int64_t>(batch) * pageSize_));
  } else {
    read();
    for (int b = 0; b < batch; ++b) decipher(b);
  }
}

// The Blowfish pages at the head of a batch that follow one another in
// the file (at most kMaxReadTogether), 1 when the next is no neighbour.
int TUdbFile::Neighbours(TCachePage* const* pages, int count) const {
  const TUdbAddr size = static_cast<TUdbAddr>(pageSize_);
  int n = 1;
  while (n < count && n < kMaxReadTogether) {
    const TCachePage& p = *pages[n];
    if (p.address != pages[0]->address + static_cast<TUdbAddr>(n) * size || !(p.mode & kPageIOBlowfish) ||
        (p.mode & kPageIOXor))
      break;
    ++n;
  }
  return n;
}

// The cache's question before it reads a run's gaps: Blowfish pages
// outside a transaction, whose file forms are the file's (I1), with a key.
// A gap page costs its decipher, and is met again by a key-order walk
// over a table whose pages fill the file; the answer is the file's size in
// pages, taken afresh (the cache keeps it).
std::int64_t TUdbFile::GapPages(std::uint8_t mode) {
  if (inTransaction_ || (mode & kPageIOXor) || !(mode & kPageIOBlowfish) || !blowfish_.initialized) return 0;
  const std::int64_t size = io_->Size();
  if (size <= 0) return 0;
  cache_.SetFilePages(size / pageSize_);
  return cache_.KeepsWholeFile() ? size / pageSize_ : 0;
}

// The cache's question for each page of a run's gaps: the allocation
// map's entry for page number `page` (owner table id * 16 + usage), 0
// when it cannot be told.  Only asked outside a transaction (GapPages),
// so the map pages come from the file as committed, read raw once and
// kept until forgotten (ForgetGapMap).  The answer only chooses which
// pages a gap read takes: every page taken is read from the file as it
// stands, so a map page changed since it was read costs a decipher at
// most, never a wrong byte.
std::uint16_t TUdbFile::GapMapEntry(std::uint32_t page) {
  if (inTransaction_ || !OnFirstMapPage) return 0;
  const std::uint32_t entries = static_cast<std::uint32_t>(udbfmt::MapEntriesPerPage(pageSize_));
  const std::uint32_t m = page / entries;
  while (gapMap_.size() <= m) {
    if (gapMapFailed_) return 0;
    gapMapFailed_ = true;  // until the page is read and checked
    const TUdbAddr address =
        gapMap_.empty() ? OnFirstMapPage() : udbfmt::GetU32(gapMap_.back().data() + udbfmt::kMapNextPage);
    if (address == 0 || address % static_cast<TUdbAddr>(pageSize_) != 0 ||
        (!gapMapAt_.empty() && address <= gapMapAt_.back()))
      return 0;  // M2: map pages lie at ascending addresses
    std::vector<std::uint8_t> bytes(static_cast<size_t>(pageSize_));
    if (io_->ReadAt(address, bytes.data(), pageSize_) != pageSize_ ||
        udbfmt::GetU32(bytes.data() + udbfmt::kMapPageNumber) != gapMap_.size())
      return 0;
    gapMap_.push_back(std::move(bytes));
    gapMapAt_.push_back(address);
    gapMapFailed_ = false;
  }
  return udbfmt::GetU16(gapMap_[m].data() + udbfmt::kMapEntries + 2 * (page % entries));
}

// The cache's piece read: Blowfish pages outside a transaction, whose file
// form is the file's (I1: writes go through; a page another connection
// changed is read as the file holds it now, as a page read whole would
// be).  Cipher feedback from the IV makes a byte's plain text depend only
// on its cipher text and the eight cipher bytes before it, so a piece is
// deciphered from those alone.  One piece (a look-up's record) is read
// with the bytes before it by one positioned read; several (a walk's
// batch) are taken from the file's read-only view, whose pages stay
// present for the walk's next visits, and deciphered together, as one
// run, on the cipher pool (DecipherPiecesEndToEnd).  false, and the cache reads the pages whole (which reports
// damage), inside a transaction (a page's pending image may be held, not
// in the file), for other ciphers, without a key, where the file has no
// view, a piece reaches past the file's end or a read comes back short.
//
// A plain piece is the file's bytes as they stand: each is read by one
// positioned read of its own bytes, so a look-up's record does not push an
// index page out of cache or store (the next look-up's descent would read
// it back from the file).  Inside a transaction only while it holds no
// pending page: then the file is all it reads.  A transaction that wrote
// reads its pages whole (a page it reads is mostly one it is about to
// write, which would otherwise be read a second time, and a pending image
// may be held out of the cache).
namespace {
// The bytes of pieces one job of the pool gathers and deciphers at least.
constexpr std::size_t kPiecePartBytes = 16 * 1024;
}  // namespace

bool TUdbFile::InternalReadPieces(const TCacheMgr::TPagePiece* pieces, int count, std::uint8_t mode) {
  if ((mode & (kPageIOXor | kPageIOBlowfish)) == 0) return ReadPlainPieces(pieces, count);
  if (inTransaction_ || (mode & kPageIOXor) || !(mode & kPageIOBlowfish) || !blowfish_.initialized) return false;
  if (count == 1) {
    const TCacheMgr::TPagePiece& piece = pieces[0];
    const std::size_t before = static_cast<std::size_t>(std::min(piece.offset, 8));
    const std::int64_t span = static_cast<std::int64_t>(before) + piece.length;
    if (static_cast<std::int64_t>(work_.size()) < span) return false;
    if (io_->ReadAt(std::int64_t(piece.page) + piece.offset - static_cast<std::int64_t>(before), work_.data(), span) !=
        span)
      return false;
    CfbDecryptPiece(blowfish_, work_.data() + before, static_cast<std::size_t>(piece.offset),
                    static_cast<std::size_t>(piece.length), piece.out);
    return true;
  }
  std::int64_t readable = 0;
  const std::uint8_t* view = io_->MapForRead(readable);
  if (view == nullptr) return false;
  cache_.SetFilePages(readable / pageSize_);
  constexpr std::size_t kRegister = 8;
  std::size_t total = 0;
  for (int i = 0; i < count; ++i) {
    if (std::int64_t(pieces[i].page) + pieces[i].offset + pieces[i].length > readable) return false;
    total += kRegister + static_cast<std::size_t>(pieces[i].length);
  }
  // The pieces laid end to end in the lent room (direct_), each after the
  // eight cipher bytes its first byte's register is made of (the page's
  // eight before it; for a piece within eight bytes of its page's start,
  // the IV's last bytes and the page's first), and deciphered as one run
  // of cipher feedback.  A byte's plain text depends only on its cipher
  // byte and the eight before it, so each piece comes out as deciphered
  // alone (the eight bytes laid before it decipher to nothing anyone
  // takes), while the run's vector steps go across the pieces: a record of
  // a few hundred bytes does not end on a step of its own, nor cost a job
  // of the pool.  The room holds kDirectSpan bytes a round (more only for
  // one piece longer than that), the rounds of a batch about equal (none
  // left with a few pieces); a round's pieces are split into parts of about
  // kPiecePartBytes, each gathered, deciphered in place and handed out by
  // one job of the pool.
  const std::size_t span = static_cast<std::size_t>(kDirectSpan);
  const std::size_t rounds = (total + span - 1) / span;
  const std::size_t roundBytes = (total + rounds - 1) / rounds;
  thread_local std::vector<std::size_t> places;  // a round's pieces in the room, and its end
  thread_local std::vector<int> parts;           // each part's first piece, and the round's end
  for (int first = 0; first < count;) {
    places.clear();
    parts.clear();
    std::size_t bytes = 0;
    std::size_t partBytes = 0;
    int last = first;
    for (; last < count; ++last) {
      const std::size_t need = kRegister + static_cast<std::size_t>(pieces[last].length);
      if (last > first && (bytes >= roundBytes || bytes + need > span)) break;
      if (partBytes == 0) parts.push_back(last);
      places.push_back(bytes);
      bytes += need;
      partBytes += need;
      if (partBytes >= kPiecePartBytes) partBytes = 0;
    }
    parts.push_back(last);
    places.push_back(bytes);
    if (direct_.size() < bytes) {
      // Without room, the pages are read whole.
      try {
        direct_.resize(bytes);
      } catch (const std::bad_alloc&) {
        return false;
      }
    }
    std::uint8_t* const room = direct_.data();
    // The jobs see this thread's lists through these (a thread_local named
    // in a job would be the worker's own).
    const std::size_t* const place = places.data() - first;  // place[i]: piece i's
    const int* const partFrom = parts.data();
    const auto part = [&](int k) {
      const int from = partFrom[k], to = partFrom[k + 1];
      for (int i = from; i < to; ++i) {
        const TCacheMgr::TPagePiece& piece = pieces[i];
        std::uint8_t* at = room + place[i];
        const std::size_t offset = static_cast<std::size_t>(piece.offset);
        const std::uint8_t* page = view + piece.page;
        if (offset >= kRegister) {
          std::memcpy(at, page + offset - kRegister, kRegister + static_cast<std::size_t>(piece.length));
        } else {
          std::memcpy(at, blowfish_.iv + offset, kRegister - offset);
          std::memcpy(at + kRegister - offset, page, offset + static_cast<std::size_t>(piece.length));
        }
      }
      // In place (the decipher reads each step before it writes it), from the
      // part's ninth byte on, its first eight the register.
      CfbDecryptPiece(blowfish_, room + place[from] + kRegister, kRegister, place[to] - place[from] - kRegister,
                      room + place[from] + kRegister);
      for (int i = from; i < to; ++i)
        std::memcpy(pieces[i].out, room + place[i] + kRegister, static_cast<std::size_t>(pieces[i].length));
    };
    ShareOut(static_cast<int>(parts.size()) - 1, static_cast<std::int64_t>(bytes), part);
    first = last;
  }
  return true;
}

bool TUdbFile::ReadPlainPieces(const TCacheMgr::TPagePiece* pieces, int count) {
  if (inTransaction_ && HasPendingPages()) return false;
  for (int i = 0; i < count; ++i) {
    const TCacheMgr::TPagePiece& piece = pieces[i];
    if (io_->ReadAt(std::int64_t(piece.page) + piece.offset, piece.out, piece.length) != piece.length) return false;
  }
  return true;
}

void TUdbFile::ReadFilePage(TUdbAddr address, std::uint8_t* target) {
  const TUdbAddr size = static_cast<TUdbAddr>(pageSize_);
  if (runPages_ > 0 && address >= runStart_ && (address - runStart_) % size == 0 &&
      (address - runStart_) / size < static_cast<TUdbAddr>(runPages_)) {
    const std::uint32_t bit = 1u << ((address - runStart_) / size);
    if (!(runTaken_ & bit)) {
      std::memcpy(target, run_[(address - runStart_) / size].data(), static_cast<size_t>(pageSize_));
      runTaken_ |= bit;
      lastMiss_ = address + 1;
      lastRunServed_ = true;
      ++runHits_;
      return;
    }
  }
  // A walk in file order misses page after page: read on ahead of it.
  const bool next = lastMiss_ != 0 && address >= lastMiss_ && address - (lastMiss_ - 1) <= 2 * size;
  onwardMisses_ = next ? onwardMisses_ + 1 : 0;
  const bool onward = next && (lastRunServed_ || onwardMisses_ >= 2);
  lastMiss_ = address + 1;
  std::int64_t got;
  if (onward) {
    static_assert(kRunPages <= 32, "runTaken_ has a bit per page");
    run_.resize(kRunPages);
    // The page asked for is read in place; the rest wait in the run.
    std::uint8_t* buffers[kRunPages];
    buffers[0] = target;
    for (int i = 1; i < kRunPages; ++i) {
      run_[i].resize(static_cast<size_t>(pageSize_));
      buffers[i] = run_[i].data();
    }
    runPages_ = 0;
    got = io_->ReadScattered(address, buffers, kRunPages, pageSize_);
    if (got < 0)
      UdbDatabaseError(udberr::kReadFailure, "TUdbFile.InternalRead",
                       "Unable to complete file read operation: " + io_->ErrorText());
    runStart_ = address;
    runPages_ = static_cast<int>(got / pageSize_);
    runTaken_ = 0;
    lastRunServed_ = false;
    ++runReads_;
    if (runPages_ > 0) runTaken_ = 1;
  } else {
    got = InternalReadAllowShort(address, target, pageSize_);
  }
  if (got < pageSize_) RaiseBeyondEnd(address, "TUdbFile.InternalReadPage");
}

// The cache's write callback: write-through, or commit.
void TUdbFile::InternalWritePage(TCachePage& page) {
  const std::uint8_t* source = page.data.data();
  if (page.mode & (kPageIOXor | kPageIOBlowfish)) {
    source = SealedCipher(page);
    if (source == nullptr) {
      Encipher(page.data.data(), work_.data(), page.tableId, page.mode);
      source = work_.data();
    }
  }
  InternalWrite(page.address, source, pageSize_, "TUdbFile.InternalWritePage");
  if (inTransaction_) {
    NoteWriteBack(page.address, pageSize_);
    NoteCommitWrite();
  }
}

// A commit's (or spill's) run of dirty pages at consecutive addresses, in
// one gathered write: each page as InternalWritePage would write it.
void TUdbFile::InternalWriteRun(TCachePage* const* pages, int count) {
  if (count == 1) {
    InternalWritePage(*pages[0]);
    return;
  }
  std::vector<const std::uint8_t*>& sources = runSources_;
  sources.resize(static_cast<size_t>(count));
  int enciphered = 0;
  for (int i = 0; i < count; ++i) {
    const TCachePage& page = *pages[i];
    sources[static_cast<size_t>(i)] = page.data.data();
    if (!(page.mode & (kPageIOXor | kPageIOBlowfish))) continue;
    if (const std::uint8_t* cipher = SealedCipher(page)) {
      sources[static_cast<size_t>(i)] = cipher;
      continue;
    }
    if (runCipher_.size() <= static_cast<size_t>(enciphered)) runCipher_.resize(static_cast<size_t>(enciphered) + 1);
    std::vector<std::uint8_t>& target = runCipher_[static_cast<size_t>(enciphered++)];
    target.resize(static_cast<size_t>(pageSize_));
    Encipher(page.data.data(), target.data(), page.tableId, page.mode);
    sources[static_cast<size_t>(i)] = target.data();
  }
  ForgetRun();
  unflushed_ = true;  // before the write: a failed one may have written part
  const std::int64_t whole = std::int64_t(count) * pageSize_;
  if (io_->WriteGathered(pages[0]->address, sources.data(), count, pageSize_) != whole)
    UdbDatabaseError(udberr::kWriteFailure, "TUdbFile.InternalWritePage",
                     "Unable to complete file write operation: " + io_->ErrorText());
  if (inTransaction_) {
    NoteWriteBack(pages[0]->address, whole);
    for (int i = 0; i < count; ++i) NoteCommitWrite();
  }
}

// A commit's (or spill's) pages go to the disk while the next are written,
// so the flush after them waits for the last few only.  The disk is started
// once a span of written pages is large, not at every run: a transaction of
// scattered changes (deletes all over a table) writes thousands of runs of
// a page or two, and a start for each cost a system call and a submission
// of its own, where one start over their whole range submits them together.
// Only a hint: what is durable is decided by the flush that follows.
void TUdbFile::NoteWriteBack(std::int64_t offset, std::int64_t length) {
  if (flushPolicy_ == fpNone || length <= 0) return;
  if (writeBackFrom_ < 0) {
    writeBackFrom_ = offset;
    writeBackTo_ = offset + length;
    writeBackBytes_ = 0;
  } else {
    writeBackFrom_ = std::min(writeBackFrom_, offset);
    writeBackTo_ = std::max(writeBackTo_, offset + length);
  }
  writeBackBytes_ += length;
  if (writeBackBytes_ < kWriteBackBytes) return;
  io_->StartWriteBack(writeBackFrom_, writeBackTo_ - writeBackFrom_);
  writeBackFrom_ = -1;
}

void TUdbFile::NoteCommitWrite() {
  ++commitWrites_;
  if (AfterCommitWrite) AfterCommitWrite(commitWrites_);
}

// A dirty page leaving the cache inside a transaction becomes the held
// image of its page (I2).  A savepoint's part image of it takes the rest of
// its plain bytes first: the held image will be cipher text.
void TUdbFile::SpillPage(TCachePage& page) {
  const std::uint8_t* source = page.data.data();
  if (page.mode & (kPageIOXor | kPageIOBlowfish)) {
    if (savepoint_)
      if (TSavedPage* saved = FindSaved(page.address); saved && saved->part && CipherImage(*saved))
        WholeSavedImage(*saved);
    Encipher(page.data.data(), work_.data(), page.tableId, page.mode);
    source = work_.data();
  }
  held_.PutPage(page.address, source);
}

void TUdbFile::NoteEnd(TUdbAddr address, int length) {
  if (inTransaction_)
    transactionEnd_ = std::max<std::int64_t>(transactionEnd_, std::int64_t(address) + length);
}

bool TUdbFile::UsesCache(std::uint8_t mode) const {
  if (mode & (kPageIOXor | kPageIOBlowfish)) return true;
  return (mode & kPageIOCached) && (cacheEnabled_ || inTransaction_);
}

// --- page and raw I/O ---------------------------------------------------------

namespace {
[[noreturn, gnu::cold, gnu::noinline]] void RangeError(TUdbAddr address, int length, const char* location) {
  UdbDatabaseErrorFmt(udberr::kInternal, location, "Invalid file range: %d bytes at %d", nullptr,
                      {length, static_cast<std::int64_t>(address)});
}
// Asked for every range read or written (a batch's every record): the
// test inline, the message out of line.
[[gnu::always_inline]] inline void CheckRange(TUdbAddr address, int length, const char* location) {
  if (length < 0 || std::int64_t(address) + length > udbfmt::kMaxFileSize) RangeError(address, length, location);
}
void NoteTableId(std::uint16_t tableId) {
  if (tableId > 2048) UdbLogger().Log("UdbFile", "Invalid table id");
}
}  // namespace

std::uint16_t TUdbFile::ReadPageIOChecked(void* buffer, TUdbAddr address, std::uint8_t mode, std::uint16_t tableId,
                                         int length, bool askMark) {
  CheckOpen("TUdbFile.ReadPageIO");
  CheckRange(address, length, "TUdbFile.ReadPageIO");
  NoteTableId(tableId);
  if (!UsesCache(mode)) {
    ReadRaw(buffer, address, length);
    return 0;
  }
  if (!cache_.IsOpen()) UdbDatabaseError(udberr::kNotInitialized, "TUdbFile.ReadPageIO", "The page cache is not open");
  if (askMark && WholePage(address, length)) return cache_.ReadWholePage(address, buffer, tableId, mode);
  cache_.Read(address, buffer, length, tableId, mode);
  return 0;
}

void TUdbFile::MarkPageChecked(TUdbAddr address, std::uint8_t mode, std::uint16_t tableId, int length,
                               std::uint16_t mark) {
  if (IsOpen() && UsesCache(mode) && cache_.IsOpen() && WholePage(address, length))
    cache_.MarkChecked(address, tableId, mode, mark);
}

void TUdbFile::ReadPageIOMany(const TUdbAddr* addresses, int count, int length, std::uint8_t* const* buffers,
                              std::uint8_t mode, std::uint16_t tableId) {
  if (!UsesCache(mode) || count < 1 || (count == 1 && mode != kPageIOCached)) {
    for (int i = 0; i < count; ++i) ReadPageIO(buffers[i], addresses[i], mode, tableId, length);
    return;
  }
  CheckOpen("TUdbFile.ReadPageIO");
  for (int i = 0; i < count; ++i) CheckRange(addresses[i], length, "TUdbFile.ReadPageIO");
  NoteTableId(tableId);
  if (!cache_.IsOpen()) UdbDatabaseError(udberr::kNotInitialized, "TUdbFile.ReadPageIO", "The page cache is not open");
  if (mode == kPageIOCached && ReadMapped(addresses, count, length, buffers, tableId)) return;
  if (count == 1) {
    cache_.Read(addresses[0], buffers[0], length, tableId, mode);
    return;
  }
  cache_.ReadMany(addresses, count, length, buffers, tableId, mode);
}

// Plain pages outside a transaction: the file holds every byte the cache
// holds (writes go through at once, and a page another connection changed
// leaves the cache at the next header read), so the ranges are copied from
// the file as it stands now, the bytes a read through the cache gives.
// Inside a transaction the pending pages differ from the file (the cache's
// dirty pages, held images), and enciphered pages are deciphered through
// the cache: neither comes here.
//
// Two ways from the file:
// - ranges asked in the order of the file (a walk in storage order, or in
//   key order over rows added in key order) are taken in groups of
//   neighbours (gaps of at most kDirectGap, within kDirectSpan bytes); a
//   group that fills at least a quarter of its span of two pages or more
//   is read with one scattered read straight into the caller's buffers,
//   the bytes between ranges into scratch room (ReadGroupInPlace; ranges
//   that overlap are read into a buffer kept for it and copied from
//   there): the system copies from its file cache into memory already
//   present, where the view would fault every page in on its first touch
//   (several microseconds a page on a virtual machine);
// - the rest (a key-order walk over rows stored in another order: a
//   record or two per page, the page met again later in the walk) is
//   copied from the page the cache or its store holds, as a read through
//   the cache would give it (look-ups before the walk read those pages
//   already: touching the view's copy of each would cost its first touch,
//   several microseconds a page, for bytes already in memory), else from
//   the file's read-only view, whose pages, once present, cost nothing
//   more at the next visit; but an ascending run of such records on pages
//   neither held nor yet present in the view (the walk's first pass over
//   them) is read through the cache where the file fits in it, each page
//   read once for the walk's later runs over it.
// false, and the caller reads through the cache (which reports damage),
// where the file has no view for a range that needs it, a range reaches
// past the file's end or a read comes back short.
bool TUdbFile::ReadMapped(const TUdbAddr* addresses, int count, int length, std::uint8_t* const* buffers,
                          std::uint16_t tableId) {
  if (inTransaction_) return false;
  const bool inFileOrder = std::is_sorted(addresses, addresses + count);
  const std::uint8_t* view = nullptr;
  std::int64_t readable = -1;
  const std::int64_t page = pageSize_;
  bool direct = false, viewed = false;
  for (int g = 0; g < count;) {
    const std::int64_t first = addresses[g];
    std::int64_t end = first + length;
    int h = g + 1;
    if (inFileOrder) {
      for (; h < count; ++h) {
        const std::int64_t at = addresses[h];
        if (at > end + kDirectGap || at + length - first > kDirectSpan) break;
        end = std::max<std::int64_t>(end, at + length);
      }
    } else {
      // A run that ascends (a key-order walk's batch passing from one run
      // of the file to the next); its span matters only to a walk in file
      // order.
      while (h < count && addresses[h] >= addresses[h - 1]) ++h;
    }
    const std::int64_t span = end - first;
    if (inFileOrder && span >= 2 * page && std::int64_t(h - g) * length * 4 >= span) {
      const int inPlace = h - g > 1 ? ReadGroupInPlace(addresses + g, h - g, length, buffers + g) : 0;
      if (inPlace < 0) return false;
      if (inPlace > 0) {
        direct = true;
        g = h;
        continue;
      }
      std::uint8_t* into = buffers[g];
      if (h - g > 1) {
        if (direct_.size() < static_cast<size_t>(kDirectSpan)) direct_.resize(static_cast<size_t>(kDirectSpan));
        into = direct_.data();
      }
      if (io_->ReadAt(first, into, span) != span) return false;
      if (h - g > 1)
        for (int i = g; i < h; ++i) std::memcpy(buffers[i], into + (addresses[i] - first), static_cast<size_t>(length));
      direct = true;
      g = h;
      continue;
    }
    if (sources_.size() < static_cast<size_t>(h - g)) sources_.resize(static_cast<size_t>(h - g));
    const std::uint8_t** source = sources_.data();  // range i at source[i - g]
    std::int64_t unheldEnd = -1;
    for (int i = g; i < h; ++i) {
      const std::uint8_t* held = cache_.HeldBytes(addresses[i], length, tableId, kPageIOCached);
      source[i - g] = held;
      if (held != nullptr)
        ++heldReads_;
      else
        unheldEnd = std::max<std::int64_t>(unheldEnd, std::int64_t(addresses[i]) + length);
    }
    if (unheldEnd >= 0) {
      if (readable < 0) {
        view = io_->MapForRead(readable);
        if (view == nullptr) return false;
        if (view != touchedView_ || readable > touchedEnd_) ForgetViewTouches(view, readable);
      }
      if (unheldEnd > readable) return false;
      // A walk's group of records on pages the view has not made present
      // (a key-order walk over rows stored in another order: a record a
      // page, each page met again at a later group) goes through the cache
      // where the file fits in the cache and its store: a page read by a
      // positioned read of a run of pages costs a tenth of its first touch
      // through the view, and later groups copy from the page held.  Where
      // the file does not fit, a page read so would be gone before the
      // walk met it again; a record read alone (a look-up) keeps the view.
      if (h - g >= kLeastCachedRun && cache_.KeepsWholeFile() && !ViewTouchedAll(addresses + g, source, h - g, length)) {
        cache_.ReadMany(addresses + g, h - g, length, buffers + g, tableId, kPageIOCached);
        ++cacheGroups_;
        g = h;
        continue;
      }
      for (int i = g; i < h; ++i)
        if (source[i - g] == nullptr) {
          source[i - g] = view + addresses[i];
          NoteViewTouch(addresses[i], length);
        }
      viewed = true;
    }
    // Every range's bytes asked of memory before the first is copied: the
    // ranges lie on pages far apart, each a wait of its own.
    constexpr int kAhead = 8;
    const auto prefetch = [&](int i) {
      const std::uint8_t* bytes = source[i - g];
      for (int b = 0; b < length; b += 64) __builtin_prefetch(bytes + b);
      __builtin_prefetch(bytes + length - 1);
    };
    for (int i = g; i < std::min(h, g + kAhead); ++i) prefetch(i);
    for (int i = g; i < h; ++i) {
      if (i + kAhead < h) prefetch(i + kAhead);
      std::memcpy(buffers[i], source[i - g], static_cast<size_t>(length));
    }
    g = h;
  }
  directReads_ += direct;
  mappedReads_ += viewed;
  return true;
}

void TUdbFile::ForgetViewTouches(const std::uint8_t* view, std::int64_t readable) {
  touchedView_ = view;
  touchedEnd_ = readable;
  viewTouched_.assign(static_cast<size_t>((readable / pageSize_ + 64) / 64), 0);
}

void TUdbFile::NoteViewTouch(TUdbAddr address, int length) {
  const std::uint64_t first = address / static_cast<std::uint32_t>(pageSize_);
  const std::uint64_t last = (std::uint64_t(address) + static_cast<std::uint64_t>(length) - 1) / static_cast<std::uint32_t>(pageSize_);
  for (std::uint64_t page = first; page <= last && page / 64 < viewTouched_.size(); ++page)
    viewTouched_[page / 64] |= std::uint64_t(1) << (page % 64);
}

bool TUdbFile::ViewTouchedAll(const TUdbAddr* addresses, const std::uint8_t* const* held, int count,
                              int length) const {
  for (int i = 0; i < count; ++i) {
    if (held[i] != nullptr) continue;
    const std::uint64_t first = addresses[i] / static_cast<std::uint32_t>(pageSize_);
    const std::uint64_t last =
        (std::uint64_t(addresses[i]) + static_cast<std::uint64_t>(length) - 1) / static_cast<std::uint32_t>(pageSize_);
    for (std::uint64_t page = first; page <= last; ++page)
      if (page / 64 >= viewTouched_.size() || !(viewTouched_[page / 64] & (std::uint64_t(1) << (page % 64))))
        return false;
  }
  return true;
}

// A group of ranges, ascending and apart, read with one scattered read
// straight into the caller's buffers: each range's bytes go to its buffer
// and the bytes between two ranges to scratch room, so nothing is copied
// after the read.  Neighbouring ranges bound for neighbouring buffers (a
// run of records read into a batch) are one piece.  0, having read
// nothing, where two ranges overlap or repeat (the caller copies from one
// read of the span instead); -1 where the read came back short; 1 done.
int TUdbFile::ReadGroupInPlace(const TUdbAddr* addresses, int count, int length, std::uint8_t* const* buffers) {
  pieces_.clear();
  const std::int64_t first = addresses[0];
  std::int64_t at = first;  // the file's byte the next piece starts at
  for (int i = 0; i < count; ++i) {
    const std::int64_t from = addresses[i];
    if (from < at) return 0;
    if (from > at) {
      // Gaps are at most kDirectGap (the group's rule), so one scratch room
      // takes every one.
      if (direct_.size() < static_cast<size_t>(kDirectGap)) direct_.resize(static_cast<size_t>(kDirectGap));
      pieces_.push_back({direct_.data(), from - at});
    } else if (i > 0 && buffers[i] == buffers[i - 1] + length) {
      pieces_.back().length += length;
      at = from + length;
      continue;
    }
    pieces_.push_back({buffers[i], length});
    at = from + length;
  }
  const std::int64_t span = at - first;
  return io_->ReadPieces(first, pieces_.data(), static_cast<int>(pieces_.size())) == span ? 1 : -1;
}

void TUdbFile::WritePageIO(const void* buffer, TUdbAddr address, std::uint8_t mode,
                           std::uint16_t tableId, int length) {
  CheckWritable("TUdbFile.WritePageIO");
  CheckRange(address, length, "TUdbFile.WritePageIO");
  NoteTableId(tableId);
  if (BeforeWrite) BeforeWrite();
  if (!UsesCache(mode)) {
    WriteRawRange(buffer, address, length);
    return;
  }
  if (!cache_.IsOpen()) UdbDatabaseError(udberr::kNotInitialized, "TUdbFile.WritePageIO", "The page cache is not open");
  NoteForSavepoint(address, length, true, tableId, mode);
  cache_.Write(address, buffer, length, tableId, mode);
  if (inTransaction_) {
    // The dirty cache pages now hold the newest image of these pages (I2).
    if (held_.Count() > 0) ForEachPage(address, length, [this](TUdbAddr page) { held_.DropPage(page); });
    NoteEnd(address, length);
    MaybeSpill();
  }
}

bool TUdbFile::CachesEnciphered(TUdbAddr address, int length, std::uint8_t mode, std::uint16_t tableId) const {
  if (!(mode & (kPageIOXor | kPageIOBlowfish)) || !cache_.IsOpen() || length <= 0) return false;
  bool all = true;
  ForEachPage(address, length, [&](TUdbAddr page) {
    const TCachePage* cached = cache_.FindPage(page);
    all = all && cached && cached->state != cpsEmpty && cached->tableId == tableId && cached->mode == mode;
  });
  return all;
}

void TUdbFile::ReadRaw(void* buffer, TUdbAddr address, int length) {
  CheckOpen("TUdbFile.ReadRaw");
  CheckRange(address, length, "TUdbFile.ReadRaw");
  if (!inTransaction_) {
    InternalRead(address, buffer, length);
    return;
  }
  // A dirty cache page of the range becomes held first, so the raw bytes
  // include it.
  ForEachPage(address, length, [this](TUdbAddr page) {
    const TCachePage* cached = cache_.FindPage(page);
    if (cached && cached->state == cpsDirty) cache_.InvalidatePage(page);
  });
  held_.Read(address, buffer, length);
}

void TUdbFile::WriteRaw(const void* buffer, TUdbAddr address, int length) {
  CheckWritable("TUdbFile.WriteRaw");
  CheckRange(address, length, "TUdbFile.WriteRaw");
  if (BeforeWrite) BeforeWrite();
  WriteRawRange(buffer, address, length);
}

void TUdbFile::WriteRawRange(const void* buffer, TUdbAddr address, int length) {
  NoteForSavepoint(address, length);
  ForgetGapMap();  // a map page may be among the bytes
  // Cached copies of the range would be stale (I3); dirty ones are held
  // first, so the raw bytes merge into their image.
  ForEachPage(address, length, [this](TUdbAddr page) { cache_.InvalidatePage(page); });
  if (inTransaction_) {
    held_.Write(address, buffer, length);
    NoteEnd(address, length);
    MaybeSpill();
  } else {
    InternalWrite(address, buffer, length, "TUdbFile.InternalWrite");
  }
}

void TUdbFile::WriteZeroPage(TUdbAddr address) {
  CheckWritable("TUdbFile.WriteZeroPage");
  CheckRange(address, pageSize_, "TUdbFile.WriteZeroPage");
  if (BeforeWrite) BeforeWrite();
  ForgetGapMap();
  std::vector<std::uint8_t> zeros(static_cast<size_t>(pageSize_), 0);
  if (inTransaction_) {
    // The zero page replaces whatever is pending for the page.
    TUdbAddr page = address - address % static_cast<TUdbAddr>(pageSize_);
    NoteForSavepoint(page, pageSize_);
    cache_.InvalidatePage(page);
    held_.DropPage(page);
  }
  WriteRawRange(zeros.data(), address, pageSize_);
}

TUdbAddr TUdbFile::SeekAndAppendUdbFile(const void* buffer, int length, std::uint8_t mode,
                                        std::uint16_t tableId) {
  CheckWritable("TUdbFile.SeekAndAppendUdbFile");
  std::int64_t end = FileSize();
  if (end + length > udbfmt::kMaxFileSize) UdbDatabaseError(udberr::kFileSizeLimit, "TUdbFile.SeekAndAppendUdbFile");
  TUdbAddr address = static_cast<TUdbAddr>(end);
  WritePageIO(buffer, address, mode, tableId, length);
  NoteEnd(address, length);
  return address;
}

std::int64_t TUdbFile::FileSize() {
  CheckOpen("TUdbFile.FileSize");
  if (inTransaction_) return transactionEnd_;
  std::int64_t size = io_->Size();
  if (size < 0) UdbDatabaseError(udberr::kSystemFileIO, "TUdbFile.FileSize", "Unable to read the file size: " + io_->ErrorText());
  return size;
}

void TUdbFile::Flush() {
  CheckOpen("TUdbFile.Flush");
  if (!io_->Flush()) UdbDatabaseError(udberr::kSystemFileIO, "TUdbFile.Flush", "Unable to flush the file: " + io_->ErrorText());
  unflushed_ = false;
  writeBackFrom_ = -1;  // the flush took them
}

void TUdbFile::InvalidateTable(std::uint16_t tableId) {
  ForgetRun();
  ForgetGapMap();
  if (cache_.IsOpen()) cache_.InvalidateTable(tableId);
}

// --- transactions ---------------------------------------------------------------

void TUdbFile::StartTransaction() {
  if (inTransaction_) UdbDatabaseError(udberr::kTransactionActive, "TUdbFile.StartTransaction");
  CheckWritable("TUdbFile.StartTransaction");
  ForgetGapMap();
  std::int64_t size = FileSize();
  if (cache_.IsOpen()) cache_.StartTransaction();
  held_.Start(pageSize_);
  transactionEnd_ = size;
  spills_ = 0;
  // A journal with no name left by a transaction that needed none.
  if (!journalLive_) journal_.Abandon();
  earlySaves_ = true;
  budgetReadAt_ = -1;
  spillFailed_ = false;
  inTransaction_ = true;
}

const std::vector<TUdbAddr>& TUdbFile::PendingPages() {
  std::vector<TUdbAddr>& pages = pendingPages_;
  pages.clear();
  held_.AppendHeldPages(pages);
  if (cache_.IsOpen()) cache_.AppendDirtyPages(pages);
  std::sort(pages.begin(), pages.end());
  pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  return pages;
}

const std::uint8_t* TUdbFile::SealedCipher(const TCachePage& page) const {
  auto sealed = sealed_.find(page.address);
  if (sealed == sealed_.end()) return nullptr;
  const TSealedImage& image = sealed->second;
  if (image.tableId != page.tableId || image.mode != page.mode) return nullptr;
  const bool same = image.live != nullptr ? image.live == page.data.data() : image.plain == page.data;
  return same ? image.cipher.data() : nullptr;
}

// The bytes a pending page will have in the file: its dirty cache page
// enciphered as written, or its held image.  A plain dirty page is
// returned in place; anything else is put in out.
const std::uint8_t* TUdbFile::PendingImage(TUdbAddr page, std::uint8_t* out) {
  const TCachePage* cached = cache_.IsOpen() ? cache_.FindPage(page) : nullptr;
  if (cached && cached->state == cpsDirty) {
    if (!(cached->mode & (kPageIOXor | kPageIOBlowfish))) return cached->data.data();
    if (const std::uint8_t* cipher = SealedCipher(*cached)) return cipher;
    Encipher(cached->data.data(), out, cached->tableId, cached->mode);
    // Kept for the write that follows the seal (JournalAndFlush).
    TSealedImage& kept = SealedEntry(page);
    kept.tableId = cached->tableId;
    kept.mode = cached->mode;
    kept.live = nullptr;
    HoldSealBuffer(kept.plain);
    HoldSealBuffer(kept.cipher);
    std::memcpy(kept.plain.data(), cached->data.data(), static_cast<size_t>(pageSize_));
    std::memcpy(kept.cipher.data(), out, static_cast<size_t>(pageSize_));
  } else if (!held_.CopyPage(page, out)) {
    UdbDatabaseError(udberr::kInternal, "TUdbFile.JournalPending", "A page to be written is not pending");
  }
  return out;
}

// Enciphers the dirty Blowfish pages among `pages` into sealed_, several
// side by side: one page's cipher feedback is serial, different pages'
// are not.  The bytes are those Encipher gives page by page.
void TUdbFile::SealBlowfishPages(const std::vector<TUdbAddr>& pages) {
  if (!blowfish_.initialized || !cache_.IsOpen()) return;  // PendingImage reports a missing key
  std::vector<const std::uint8_t*>& sources = sealSources_;
  std::vector<std::uint8_t*>& targets = sealTargets_;
  std::vector<std::pair<TSealedImage*, std::uint8_t>>& modes = sealModes_;
  std::vector<TSealTail>& tails = sealTails_;
  sources.clear();
  targets.clear();
  modes.clear();
  tails.clear();
  const size_t size = static_cast<size_t>(pageSize_);
  const auto sealable = [&](const TCachePage* cached) {
    return cached && cached->state == cpsDirty && (cached->mode & kPageIOBlowfish) && !(cached->mode & kPageIOXor) &&
           cached->data.size() == size;
  };
  const int count = static_cast<int>(
      std::count_if(pages.begin(), pages.end(), [&](TUdbAddr page) { return sealable(cache_.FindPage(page)); }));
  const bool alone = count == 1;
  // Only the last kMaxSpareImages pages' images (the highest addresses)
  // are kept past the commit (ForgetSealed): the pages before them, when
  // they have no earlier image, are enciphered from their cache buffers
  // with no plain copy (half the memory and one copy less a page).
  const int keptAfter = std::min(count, static_cast<int>(kMaxSpareImages));
  int inPlace = count - keptAfter;
  int room = count + keptAfter;  // buffers the images still to come may take
  for (TUdbAddr page : pages) {
    const TCachePage* cached = cache_.FindPage(page);
    if (!sealable(cached)) continue;
    TSealedImage& kept = SealedEntry(page);
    // An image of this page sealed before: its cipher text up to the
    // first changed byte stands.
    bool before = (kept.mode & kPageIOBlowfish) && !(kept.mode & kPageIOXor) && kept.plain.size() == size &&
                  kept.cipher.size() == size;
    kept.live = nullptr;
    if (inPlace-- > 0 && !before) {
      sealBuffers_.Give(kept.plain);  // a spare node's bytes, of no page now
      HoldSealBuffer(kept.cipher, room);
      --room;
      kept.tableId = cached->tableId;
      kept.mode = 0;
      kept.live = cached->data.data();
      modes.emplace_back(&kept, cached->mode);
      sources.push_back(kept.live);
      targets.push_back(kept.cipher.data());
      continue;
    }
    // A page enciphered alone is serial, a block per byte: the bytes in the
    // file at its address (as the journal has just read them, or read
    // now), deciphered, cost far less and are an image as good (any cipher
    // text is the encipherment of its decipherment).  Only the front that
    // did not change is needed: deciphered a piece at a time up to the
    // first changed byte.  A page the file does not hold whole, or a failed
    // read, goes without.
    HoldSealBuffer(kept.plain, room);
    HoldSealBuffer(kept.cipher, room);
    room -= 2;
    size_t same = 0;
    if (!before && alone) {
      const std::uint8_t* saved = journal_.SavedImage(page);
      if (saved != nullptr) std::memcpy(kept.cipher.data(), saved, size);
      if (saved != nullptr || io_->ReadAt(page, kept.cipher.data(), pageSize_) == pageSize_) {
        // The file's page as deciphered when the transaction first changed
        // it, where that was noted: the same front, compared, not deciphered.
        if (const std::uint8_t* front = FileFront(page))
          same = static_cast<size_t>(std::mismatch(front, front + size, cached->data.data()).first - front);
        else
          same = UnchangedFront(kept.cipher.data(), kept.plain.data(), cached->data.data(), size);
      }
    } else if (before) {
      same = static_cast<size_t>(
          std::mismatch(kept.plain.begin(), kept.plain.end(), cached->data.begin()).first - kept.plain.begin());
    }
    kept.tableId = cached->tableId;
    // No mode (matching no page, kept for no later seal) until its cipher
    // text is made below.
    kept.mode = 0;
    std::memcpy(kept.plain.data(), cached->data.data(), size);
    modes.emplace_back(&kept, cached->mode);
    if (same > 0) {
      tails.push_back({&kept, same});
    } else {
      sources.push_back(kept.plain.data());
      targets.push_back(kept.cipher.data());
    }
  }
  TailsSideBySide(tails, sources, targets);
  // Groups side by side (as many as the cipher takes at once), then the
  // tails left, each alone; all of them on the cipher pool's threads.
  const size_t group = CfbRunsSideBySide(sources.size());
  const int groups = static_cast<int>((sources.size() + group - 1) / group);
  std::int64_t bytes = static_cast<std::int64_t>(sources.size()) * pageSize_;
  for (const TSealTail& tail : tails) bytes += pageSize_ - static_cast<std::int64_t>(tail.from);
  // The lists are members: a job holding only this and the group's size
  // fits in the function object without an allocation.
  const auto encipher = [this, group, groups](int g) {
    const size_t page = static_cast<size_t>(pageSize_);
    if (g >= groups) {
      const TSealTail& tail = sealTails_[static_cast<size_t>(g - groups)];
      CfbEncryptTail(blowfish_, tail.image->plain.data(), tail.image->cipher.data(), tail.from, page);
      return;
    }
    const size_t first = static_cast<size_t>(g) * group;
    CfbEncryptRuns(blowfish_, sealSources_.data() + first, sealTargets_.data() + first,
                   std::min(group, sealSources_.size() - first), page);
  };
  ShareOut(groups + static_cast<int>(tails.size()), bytes, encipher);
  for (auto& [image, mode] : modes) image->mode = mode;
}

// A page whose front stands is enciphered from its first changed byte, one
// block per byte in a chain; enciphered whole beside other pages, a byte
// of it costs a fraction of that (CfbRunsCost).  The longest tails join
// the pages enciphered whole as long as the seal's estimated time drops:
// the whole pages' groups plus the tails left.  Either way the page's
// cipher text is the same (its front enciphered again gives the bytes it
// kept).
void TUdbFile::TailsSideBySide(std::vector<TSealTail>& tails, std::vector<const std::uint8_t*>& sources,
                               std::vector<std::uint8_t*>& targets) const {
  if (tails.empty()) return;
  std::sort(tails.begin(), tails.end(), [](const TSealTail& a, const TSealTail& b) { return a.from < b.from; });
  const double page = static_cast<double>(pageSize_);
  double serial = 0;
  for (const TSealTail& tail : tails) serial += page - static_cast<double>(tail.from);
  size_t joined = 0;
  double best = CfbRunsCost(sources.size()) * page + serial;
  for (size_t k = 1; k <= tails.size(); ++k) {
    serial -= page - static_cast<double>(tails[k - 1].from);
    const double cost = CfbRunsCost(sources.size() + k) * page + serial;
    if (cost < best) {
      best = cost;
      joined = k;
    }
  }
  for (size_t k = 0; k < joined; ++k) {
    sources.push_back(tails[k].image->plain.data());
    targets.push_back(tails[k].image->cipher.data());
  }
  tails.erase(tails.begin(), tails.begin() + static_cast<std::ptrdiff_t>(joined));
}

// How many bytes at the front of plain the cipher text stands for:
// cipher is deciphered into scratch a piece at a time, up to the first
// byte that differs from plain.
size_t TUdbFile::UnchangedFront(const std::uint8_t* cipher, std::uint8_t* scratch, const std::uint8_t* plain,
                                size_t size) const {
  constexpr size_t kPiece = 512;
  for (size_t at = 0; at < size; at += kPiece) {
    const size_t end = std::min(size, at + kPiece);
    CfbDecryptFrom(blowfish_, cipher, scratch, at, end);
    const size_t same = static_cast<size_t>(std::mismatch(scratch + at, scratch + end, plain + at).first - scratch);
    if (same < end) return same;
  }
  return size;
}

TUdbFile::TSealedImage& TUdbFile::SealedEntry(TUdbAddr page) {
  auto found = sealed_.find(page);
  if (found != sealed_.end()) return found->second;
  if (auto before = sealedBefore_.find(page); before != sealedBefore_.end())
    return sealed_.insert(sealedBefore_.extract(before)).position->second;
  if (spareSealed_.empty()) return sealed_[page];
  auto node = std::move(spareSealed_.back());
  spareSealed_.pop_back();
  node.key() = page;
  node.mapped().mode = 0;  // no earlier image
  node.mapped().live = nullptr;
  return sealed_.insert(std::move(node)).position->second;
}

void TUdbFile::NoteFileFront(const TCachePage& page) {
  // Once the transaction wrote the file (a spill), the journal's images
  // are older than the file's pages: no front is taken.
  if (journalLive_ || fileFronts_.size() >= kMaxFileFronts || !blowfish_.initialized) return;
  if (!(page.mode & kPageIOBlowfish) || (page.mode & kPageIOXor) || page.data.size() != static_cast<size_t>(pageSize_))
    return;
  if (sealedBefore_.count(page.address) != 0 || FileFront(page.address) != nullptr) return;
  fileFronts_.reserve(kMaxFileFronts);  // the entry below cannot fail once its buffer is taken
  TPageData plain;
  HoldSealBuffer(plain);
  std::memcpy(plain.data(), page.data.data(), static_cast<size_t>(pageSize_));
  fileFronts_.push_back({page.address, plain});
}

void TUdbFile::SaveBeforeImage(const TCachePage& page) {
  // Only before the transaction wrote anything of the file (then the file
  // is still what the journal saves), and only pages the file holds as the
  // cache does: plain ones (an enciphered page would be enciphered again
  // for it, dearer than reading it back at the commit).
  if (!earlySaves_ || journalLive_ || journalName_.empty() || !inTransaction_) return;
  if ((page.mode & (kPageIOXor | kPageIOBlowfish)) || page.data.size() != static_cast<size_t>(pageSize_)) return;
  try {
    earlySaves_ = journal_.SaveEarly(*fs_, journalName_, *io_, pageSize_, flushPolicy_, page.address, page.data.data());
  } catch (const EUdbDatabaseError& e) {
    // The commit saves every page itself, as it would have anyway, and
    // reports a disk that fails it then.
    UdbLogger().Log("UdbFile", AnsiString("Pages not saved before the commit: ") + e.what());
    earlySaves_ = false;
    journal_.Abandon();
  } catch (const std::bad_alloc&) {
    earlySaves_ = false;
    journal_.Abandon();
  }
}

const std::uint8_t* TUdbFile::FileFront(TUdbAddr page) const {
  for (const TFileFront& front : fileFronts_)
    if (front.page == page) return front.plain.data();
  return nullptr;
}

void TUdbFile::ForgetFileFronts() {
  for (TFileFront& front : fileFronts_) sealBuffers_.Give(front.plain);
  fileFronts_.clear();
}

void TUdbFile::ForgetSealed() {
  ForgetFileFronts();
  const bool many = sealed_.size() > 2 * kMaxSpareImages;
  while (!sealed_.empty()) {
    auto node = sealed_.extract(sealed_.begin());
    TSealedImage& image = node.mapped();
    image.live = nullptr;  // its cache buffer goes on without it
    const bool blowfish = (image.mode & kPageIOBlowfish) && !(image.mode & kPageIOXor) &&
                          image.plain.size() == static_cast<size_t>(pageSize_) &&
                          image.cipher.size() == static_cast<size_t>(pageSize_);
    if (blowfish) {
      if (sealedBefore_.size() >= kMaxSpareImages) {
        auto oldest = sealedBefore_.extract(sealedBefore_.begin());
        if (spareSealed_.size() < kMaxSpareImages)
          spareSealed_.push_back(std::move(oldest));
        else
          DropSealBuffers(oldest.mapped());
      }
      sealedBefore_.insert(std::move(node));
    } else if (spareSealed_.size() < kMaxSpareImages) {
      spareSealed_.push_back(std::move(node));
    } else {
      DropSealBuffers(node.mapped());
    }
  }
  if (many) ReleaseSealMemory();
}

// Lists grown by a transaction of many pages go with it.
void TUdbFile::ReleaseTransactionLists() {
  constexpr std::size_t kKeep = 4096;
  if (pendingPages_.capacity() > kKeep) std::vector<TUdbAddr>().swap(pendingPages_);
  if (sealSources_.capacity() > kKeep) {
    std::vector<const std::uint8_t*>().swap(sealSources_);
    std::vector<std::uint8_t*>().swap(sealTargets_);
    std::vector<std::pair<TSealedImage*, std::uint8_t>>().swap(sealModes_);
    std::vector<TSealTail>().swap(sealTails_);
  }
}

void TUdbFile::HoldSealBuffer(TPageData& image, int room) {
  if (image.empty()) image = sealBuffers_.Take(room);
}

void TUdbFile::DropSealBuffers(TSealedImage& image) {
  sealBuffers_.Give(image.plain);
  sealBuffers_.Give(image.cipher);
}

// The images kept (earlier seals, spare nodes) move to new nodes and the
// pools give back the rest: a commit of a hundred thousand pages leaves
// what a commit of a hundred would.
void TUdbFile::ReleaseSealMemory() {
  std::vector<std::pair<TUdbAddr, TSealedImage>> before(sealedBefore_.begin(), sealedBefore_.end());
  for (auto& node : spareSealed_) DropSealBuffers(node.mapped());
  spareSealed_.clear();
  sealedBefore_.clear();
  sealNodes_.release();
  std::vector<TPageData*> inUse;
  for (auto& [page, image] : before) {
    inUse.push_back(&image.plain);
    inUse.push_back(&image.cipher);
  }
  sealBuffers_.Shrink(static_cast<int>(inUse.size()), inUse);
  sealedBefore_.insert(before.begin(), before.end());
}

// Saves the previous contents of the pages about to be written (I5) and
// seals what they will hold; the seal takes a page's old bytes from the
// journal's copy where it has one.
void TUdbFile::JournalPending(const std::vector<TUdbAddr>& pages) {
  if (!journal_.IsOpen() || journal_.SavedEarly()) journal_.Begin(*fs_, journalName_, *io_, pageSize_, flushPolicy_);
  try {
    journal_.Add(pages);
    SealBlowfishPages(pages);
    sealImage_.resize(static_cast<size_t>(pageSize_));
    for (TUdbAddr page : pages) journal_.Seal(page, PendingImage(page, sealImage_.data()));
    journal_.Sync();
  } catch (...) {
    if (!journalLive_) journal_.Abandon();  // nothing of the file was written yet
    throw;
  }
  journalLive_ = true;
}

void TUdbFile::JournalAndFlush(const std::vector<TUdbAddr>& pages, bool journal) {
  TScopeExit forget([this] { ForgetSealed(); });
  if (journal) JournalPending(pages);
  cache_.FlushDirty();  // the pages turn clean: the file holds them now
}

void TUdbFile::MaybeSpill() {
  if (!inTransaction_ || savepoint_ || journalName_.empty() || commitFailed_ || spillFailed_) return;
  const int pending = held_.Count() + (cache_.IsOpen() ? cache_.DirtyCount() : 0);
  // Below the floor no limit can be passed: the memory limits are not
  // read for every write of a small change.
  if (spillLimit_ < 0 && pending <= kFewestSpillPages) return;
  int limit = spillLimit_;
  if (limit < 0) {
    // Reading the memory limits is a system call (two under an
    // address-space limit), and a transaction of many small changes comes
    // here at every change: the budget is read again only once the pending
    // pages grew by kFewestSpillPages since it was last read (or fell, after
    // a spill), so a limit lowered meanwhile lets at most that many pages
    // more be held before it is seen.
    if (budgetReadAt_ < 0 || pending < budgetReadAt_ || pending >= budgetReadAt_ + kFewestSpillPages) {
      budgetRead_ = UdbSpillPagesFor(pageSize_);
      budgetReadAt_ = pending;
      if (budgetRead_ > 0) cache_.SetKeptLimit(KeptLimitWithin(budgetRead_));
    }
    limit = budgetRead_;
  } else if (limit > 0) {
    cache_.SetKeptLimit(KeptLimitWithin(limit));
  }
  if (limit <= 0 || pending <= limit) return;
  if (OnSpillLocks && !OnSpillLocks()) return;  // others may still read: the pages stay in memory
  // A spill that cannot be written (a full disk, an I/O error) leaves the
  // pages in memory and the change that caused it goes on: failing here
  // would stop a change half-way through its pages (a key half inserted)
  // inside the caller's transaction.  What reached the file is in the
  // journal; the commit writes the rest or fails whole.
  try {
    JournalAndFlush(PendingPages(), true);
    held_.WriteAll();
  } catch (const EUdbDatabaseError& e) {
    const int code = e.ErrorCode();
    if (code != udberr::kWriteFailure && code != udberr::kReadFailure && code != udberr::kSystemFileIO) throw;
    UdbLogger().Log("UdbFile", AnsiString("Pages not spilled, kept in memory: ") + e.what());
    spillFailed_ = true;
    return;
  }
  ++spills_;
}

// --- savepoints -------------------------------------------------------------------

void TUdbFile::BeginSavepoint() {
  if (!inTransaction_) UdbDatabaseError(udberr::kNoTransaction, "TUdbFile.BeginSavepoint");
  if (savepoint_) UdbDatabaseError(udberr::kTransactionActive, "TUdbFile.BeginSavepoint");
  ForgetSavedImages();
  savedEnd_ = transactionEnd_;
  savepoint_ = true;
}

std::size_t TUdbFile::TakeSavedRoom(std::size_t n) {
  if (savedUsed_ + n > savedCapacity_) {
    const std::size_t capacity =
        std::max({2 * savedCapacity_, savedUsed_ + n, 16 * static_cast<std::size_t>(pageSize_)});
    std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[capacity]);
    if (savedUsed_ > 0) std::memcpy(bytes.get(), savedBytes_.get(), savedUsed_);
    savedBytes_ = std::move(bytes);
    savedCapacity_ = capacity;
  }
  const std::size_t at = savedUsed_;
  savedUsed_ += n;
  return at;
}

void TUdbFile::ForgetSavedImages() {
  saved_.clear();
  if (!savedIndex_.empty()) savedIndex_.clear();
  std::fill(std::begin(savedSeen_), std::end(savedSeen_), 0);
  savedUsed_ = 0;
  // A change that noted many pages leaves no more room than a few would.
  if (savedCapacity_ > kMaxSpareImages * static_cast<std::size_t>(pageSize_)) {
    savedBytes_.reset();
    savedCapacity_ = 0;
  }
}

TUdbFile::TSavedPage* TUdbFile::FindSaved(TUdbAddr page) {
  if (!MaySeeSaved(page)) return nullptr;
  if (saved_.size() <= kSavedScan) {
    for (TSavedPage& image : saved_)
      if (image.page == page) return &image;
    return nullptr;
  }
  if (savedIndex_.empty())
    for (size_t i = 0; i < saved_.size(); ++i) savedIndex_.emplace(saved_[i].page, i);
  auto it = savedIndex_.find(page);
  return it == savedIndex_.end() ? nullptr : &saved_[it->second];
}

TUdbFile::TSavedPage& TUdbFile::AddSaved(TUdbAddr page) {
  if (!savedIndex_.empty()) savedIndex_.emplace(page, saved_.size());
  TSavedPage& image = saved_.emplace_back();
  image.page = page;
  const std::uint32_t bit = SeenBit(page);
  savedSeen_[bit >> 6] |= std::uint64_t(1) << (bit & 63);
  return image;
}

void TUdbFile::NoteSavedBytes(TSavedPage& saved, const std::uint8_t* page, int lo, int hi) {
  saved.part = lo > 0 || hi < pageSize_;
  saved.lo = lo;
  saved.hi = hi;
  saved.at = TakeSavedRoom(static_cast<std::size_t>(hi - lo));
  std::memcpy(SavedBytes(saved), page + lo, static_cast<size_t>(hi - lo));
}

const std::uint8_t* TUdbFile::PendingPlainBytes(const TSavedPage& saved) const {
  const TCachePage* cached = cache_.IsOpen() ? cache_.FindPage(saved.page) : nullptr;
  if (cached && cached->state == cpsDirty) {
    if (!(cached->mode & (kPageIOXor | kPageIOBlowfish))) return cached->data.data();
    if (CipherImage(saved) && cached->mode == saved.mode && cached->tableId == saved.tableId)
      return cached->data.data();
  } else if (CipherImage(saved)) {
    // its plain bytes left with the cache page (SpillPage makes it whole)
  } else if (const std::uint8_t* held = held_.HeldData(saved.page)) {
    return held;
  }
  UdbDatabaseError(udberr::kInternal, "TUdbFile.NoteForSavepoint", "A page noted in part has no plain pending bytes");
}

void TUdbFile::WholeSavedImage(TSavedPage& saved) {
  if (!saved.part) return;
  const std::uint8_t* now = PendingPlainBytes(saved);
  const std::size_t at = TakeSavedRoom(static_cast<std::size_t>(pageSize_));
  std::uint8_t* whole = savedBytes_.get() + at;
  std::memcpy(whole, now, static_cast<size_t>(pageSize_));
  std::memcpy(whole + saved.lo, SavedBytes(saved), static_cast<size_t>(saved.hi - saved.lo));
  saved.at = at;
  saved.part = false;
}

void TUdbFile::WidenSavedImage(TSavedPage& saved, int lo, int hi) {
  if (lo >= saved.lo && hi <= saved.hi) return;
  const std::uint8_t* now = PendingPlainBytes(saved);
  // The bytes outside [saved.lo, saved.hi) were not written since the
  // savepoint began: the page holds them as they were, so the image may
  // take in more of them than asked.  It at least doubles, so a page
  // written a little further each time moves its image a few times only.
  const int size = saved.hi - saved.lo;
  int newLo = std::min(lo, saved.lo);
  int newHi = std::max(hi, saved.hi);
  if (newLo < saved.lo) newLo = std::max(0, std::min(newLo, saved.lo - size));
  if (newHi > saved.hi) newHi = std::min(pageSize_, std::max(newHi, saved.hi + size));
  const std::size_t at = TakeSavedRoom(static_cast<std::size_t>(newHi - newLo));
  std::uint8_t* image = savedBytes_.get() + at;
  std::memcpy(image, now + newLo, static_cast<size_t>(saved.lo - newLo));
  std::memcpy(image + (saved.lo - newLo), SavedBytes(saved), static_cast<size_t>(size));
  std::memcpy(image + (saved.hi - newLo), now + saved.hi, static_cast<size_t>(newHi - saved.hi));
  saved.at = at;
  saved.lo = newLo;
  saved.hi = newHi;
}

void TUdbFile::NoteForSavepoint(TUdbAddr address, int length, bool cachedWrite, std::uint16_t tableId,
                                std::uint8_t mode) {
  if (!savepoint_ || length <= 0) return;
  const TUdbAddr size = static_cast<TUdbAddr>(pageSize_);
  const int offset = static_cast<int>(address % size);
  if (length <= pageSize_ - offset) {
    NoteOnePage(address - static_cast<TUdbAddr>(offset), offset, length, cachedWrite, tableId, mode);
    return;
  }
  ForEachPageChunk(address, length, pageSize_, [&](TUdbAddr page, int pieceOffset, int chunk, int) {
    NoteOnePage(page, pieceOffset, chunk, cachedWrite, tableId, mode);
  });
}

void TUdbFile::NoteOnePage(TUdbAddr page, int offset, int chunk, bool cachedWrite, std::uint16_t tableId,
                           std::uint8_t mode) {
  const bool wholePage = offset == 0 && chunk == pageSize_;
  constexpr std::uint8_t kCipher = kPageIOXor | kPageIOBlowfish;
  // Bytes written as the file holds them: raw, or cached without a cipher.
  const bool plainWrite = !cachedWrite || !(mode & kCipher);
  // Bytes written in the form of an enciphered dirty cache page's image:
  // plain, through the cache, under the page's own identity.
  const auto cachedForm = [&](std::uint16_t pageTableId, std::uint8_t pageMode) {
    return cachedWrite && mode == pageMode && tableId == pageTableId;
  };
  if (TSavedPage* noted = FindSaved(page)) {
    if (!noted->part) return;
    if (!wholePage && (CipherImage(*noted) ? cachedForm(noted->tableId, noted->mode) : plainWrite))
      WidenSavedImage(*noted, offset, offset + chunk);
    else
      WholeSavedImage(*noted);
    return;
  }
  TSavedPage& saved = AddSaved(page);
  // The written range alone while the write is in the image's form, else
  // the whole page.
  const auto note = [&](const std::uint8_t* bytes, bool inPart) {
    NoteSavedBytes(saved, bytes, inPart ? offset : 0, inPart ? offset + chunk : pageSize_);
  };
  const TCachePage* cached = cache_.IsOpen() ? cache_.FindPage(page) : nullptr;
  if (cached && cached->state == cpsDirty) {
    saved.kind = TSavedPage::kDirty;
    saved.tableId = cached->tableId;
    saved.mode = cached->mode;
    note(cached->data.data(),
         !wholePage && ((cached->mode & kCipher) ? cachedForm(cached->tableId, cached->mode) : plainWrite));
  } else if (const std::uint8_t* held = held_.HeldData(page, &saved.length)) {
    saved.kind = TSavedPage::kHeld;
    note(held, plainWrite && !wholePage);
  }
}

void TUdbFile::ReleaseSavepoint() {
  if (!savepoint_) return;
  ForgetSavedImages();
  savepoint_ = false;
  try {
    MaybeSpill();
  } catch (const std::exception& e) {
    UdbLogger().Log("UdbFile", AnsiString("Pages not spilled, kept in memory: ") + e.what());
  }
}

// Whatever the page holds now goes (a dirty cache page through the held
// images, where it is dropped), then the noted image comes back as it was:
// a dirty cache page, a held image, or nothing pending.  Clean cache pages
// of the noted pages go too (I3: they may have been loaded from an image
// that is gone).
void TUdbFile::RollbackToSavepoint() {
  if (!savepoint_) UdbDatabaseError(udberr::kNoTransaction, "TUdbFile.RollbackToSavepoint");
  savepoint_ = false;
  ForgetRun();
  // Each page's image is made whole while the page still holds its pending
  // bytes; pages are independent of one another.
  for (TSavedPage& image : saved_) {
    WholeSavedImage(image);
    const TUdbAddr page = image.page;
    if (cache_.IsOpen()) cache_.InvalidatePage(page);
    held_.DropPage(page);
    const std::uint8_t* bytes = SavedBytes(image);
    if (image.kind == TSavedPage::kDirty)
      cache_.Write(page, bytes, pageSize_, image.tableId, image.mode);
    else if (image.kind == TSavedPage::kHeld)
      held_.RestoreBlock(page, std::vector<std::uint8_t>(bytes, bytes + pageSize_), image.length);
  }
  ForgetSavedImages();
  transactionEnd_ = savedEnd_;
}

void TUdbFile::Commit() {
  if (!inTransaction_) UdbDatabaseError(udberr::kNoTransaction, "TUdbFile.Commit");
  ForgetSavedImages();
  savepoint_ = false;
  commitFailed_ = true;  // until every pending page is in the file (I4)
  std::vector<TUdbAddr> pages;
  if (!journalName_.empty()) pages = PendingPages();
  commitWrites_ = 0;
  JournalAndFlush(pages, !journalName_.empty() && (!pages.empty() || journalLive_));
  if (held_.InTransaction()) held_.Commit();  // a retry after a failed flush finds it done
  // A commit that wrote nothing, after a flush that took everything
  // written before it, has nothing to flush.
  if (flushPolicy_ != fpNone && unflushed_) Flush();
  if (journalLive_) {
    journal_.CloseAndRemove(*fs_, journalName_, flushPolicy_);  // the commit point
    journalLive_ = false;
  } else {
    journal_.Abandon();  // pages saved early of a commit that wrote none of them
  }
  commitFailed_ = false;
  if (cache_.IsOpen()) cache_.EndTransaction();
  inTransaction_ = false;
  ReleaseTransactionLists();
  transactionEnd_ = 0;
}

void TUdbFile::Rollback() {
  if (!inTransaction_) UdbDatabaseError(udberr::kNoTransaction, "TUdbFile.Rollback");
  ForgetSavedImages();
  savepoint_ = false;
  // Clean cache pages loaded from held images would outlive them (I3).
  // A table written in the transaction may have clean pages loaded after
  // its own changes; they all go, so the table is read as committed.
  // Listing them takes memory: short of it (the transaction may have used
  // it all), the held pages go first and the whole cache with them.
  std::vector<std::uint16_t> written;
  bool listed = true;
  try {
    for (TUdbAddr page : held_.HeldPages()) {
      const TCachePage* cached = cache_.FindPage(page);
      if (!cached || cached->state == cpsClean) cache_.InvalidatePage(page);
    }
    if (cache_.IsOpen())
      for (TUdbAddr page : cache_.DirtyPages())
        if (const TCachePage* cached = cache_.FindPage(page)) written.push_back(cached->tableId);
  } catch (const std::bad_alloc&) {
    listed = false;
    held_.Clear();
  }
  // A rollback cut short (out of memory) and made again finds the cache's
  // part done.
  if (cache_.IsOpen() && cache_.InTransaction()) cache_.Rollback();
  if (listed) {
    std::sort(written.begin(), written.end());
    written.erase(std::unique(written.begin(), written.end()), written.end());
    for (std::uint16_t table : written) cache_.InvalidateTable(table);
  } else if (cache_.IsOpen()) {
    cache_.InvalidateAll();
    ForgetGapMap();
  }
  held_.Clear();
  ForgetFileFronts();
  inTransaction_ = false;
  ReleaseTransactionLists();
  commitFailed_ = false;
  transactionEnd_ = 0;
  if (journalLive_) {
    // Pages were spilled, or a commit failed half-way: part of the
    // transaction is in the file.  Should the restore fail too, the
    // journal stays and is restored before the file is read again
    // (RecoverJournal at the next lock or open).
    journalLive_ = false;
    journal_.Close();
    if (cache_.IsOpen()) cache_.InvalidateAll();
    ForgetGapMap();
    ForgetRun();
    unflushed_ = true;
    RestoreUdbJournal(*fs_, journalName_, *io_, pageSize_, flushPolicy_);
  } else {
    journal_.Abandon();
  }
}

bool TUdbFile::RecoverJournal() {
  // Our own journal of a commit that failed half-way is restored by
  // Rollback only; a retried Commit completes it.
  if (!io_ || journalLive_ || !JournalExists()) return false;
  TUdbFileIO* target = io_.get();
  std::unique_ptr<TUdbFileIO> writable;
  if (!writeAccess_) {
    // A connection that only reads still must not read a half-written file.
    TUdbOpenMode mode;
    AnsiString error;
    writable = fs_->Open(fileName_, mode, error);
    if (!writable && !JournalExists()) return false;  // its writer finished meanwhile
    if (!writable)
      UdbDatabaseError(udberr::kCannotOpen, "TUdbFile.RecoverJournal",
                       JournalRefusalText(fileName_, journalName_, error));
    target = writable.get();
  }
  std::vector<TUdbAddr> pages;
  ForgetRun();
  ForgetFileFronts();  // the file's pages go back to what the journal held
  unflushed_ = true;
  bool restored = RestoreUdbJournal(*fs_, journalName_, *target, pageSize_, flushPolicy_, &pages);
  if (writable) writable->Close();
  if (!restored) return false;
  if (cache_.IsOpen()) {
    if (cache_.DirtyCount() == 0) {
      cache_.InvalidateAll();
      ForgetGapMap();
    } else {
      for (TUdbAddr page : pages) {
        const TCachePage* cached = cache_.FindPage(page);
        if (!cached || cached->state == cpsClean) cache_.InvalidatePage(page);  // kept copies too
      }
    }
  }
  if (inTransaction_) {
    // Space the dead writer appended is gone again.
    std::int64_t size = io_->Size();
    if (size >= 0 && transactionEnd_ > size && !HasPendingPages()) transactionEnd_ = size;
  }
  return true;
}

void TUdbFile::RefreshTransactionEnd() {
  if (!inTransaction_ || !io_) return;
  std::int64_t size = io_->Size();
  if (size > transactionEnd_) transactionEnd_ = size;
}

// --- copy -----------------------------------------------------------------------

void TUdbFile::CopyUdbFile(const AnsiString& fileName) {
  if (!io_) UdbDatabaseError(udberr::kCannotOpen, "TUdbFile.CopyUdbFile", "The database file is not open");
  std::int64_t size = io_->Size();
  if (size < 0) UdbDatabaseError(udberr::kSystemFileIO, "TUdbFile.CopyUdbFile", "The file could not be positioned for copying");
  // A copy put in the place of the open file itself would replace the
  // database under its connections.
  if (fs_->SameFile(fileName_, fileName))
    UdbDatabaseError(udberr::kSystemFileIO, "TUdbFile.CopyUdbFile", "The database file cannot be copied onto itself: " + fileName);
  AnsiString error;
  if (!UdbReplaceWithCopy(*io_, fileName, *fs_, error))
    UdbDatabaseError(udberr::kSystemFileIO, "TUdbFile.CopyUdbFile", "The file could not be copied correctly: " + error);
}

bool UdbReplaceWithCopy(TUdbFileIO& source, const AnsiString& target, TUdbFileSystem& fs, AnsiString& error) {
  const AnsiString temporary = target + ".udbcpy";
  const std::int64_t size = source.Size();
  if (size < 0) {
    error = source.ErrorText();
    return false;
  }
  std::unique_ptr<TUdbFileIO> out = fs.Create(temporary, error);
  if (!out) return false;
  std::vector<std::uint8_t> chunk(65536);
  std::int64_t offset = 0;
  bool ok = true;
  while (ok && offset < size) {
    const std::int64_t want = std::min<std::int64_t>(size - offset, static_cast<std::int64_t>(chunk.size()));
    const std::int64_t got = source.ReadAt(offset, chunk.data(), want);
    if (got <= 0) {
      error = got < 0 ? source.ErrorText() : AnsiString("the file ended early");
      ok = false;
    } else if (out->WriteAt(offset, chunk.data(), got) != got) {
      error = out->ErrorText();
      ok = false;
    } else {
      offset += got;
    }
  }
  if (ok && (!out->Flush() || out->Size() != size)) {
    error = out->ErrorText();
    ok = false;
  }
  out->Close();
  out.reset();
  if (ok && !fs.Rename(temporary, target)) {
    error = "Unable to put the copy in place of " + target;
    ok = false;
  }
  if (ok) fs.SyncDirectoryOf(target);
  else fs.Remove(temporary);
  return ok;
}
