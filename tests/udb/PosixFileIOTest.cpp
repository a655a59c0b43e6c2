// The POSIX file layer and a database on a real file.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "UdbTestSupport.h"
#include "Udb/page/UdbFileIO.h"
#include "Udb/page/UdbJournal.h"

namespace {
AnsiString TempPath(const char* name) {
  return AnsiString(::testing::TempDir() + "udb_posix_" + std::to_string(getpid()) + "_" + name);
}

int OpenDescriptors() {
  int n = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (const dirent* entry = ::readdir(dir))
      if (entry->d_name[0] != '.') ++n;
    ::closedir(dir);
  }
  return n - 1;  // the listing's own
}

// A descriptor handed to another thread to close is closed some time
// after: waits (at most ten seconds) until as many are open as `count`.
bool DescriptorsBackTo(int count) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (OpenDescriptors() != count) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A file of `bytes` bytes whose name is removed while it is open.
std::unique_ptr<TUdbFileIO> RemovedFile(const AnsiString& path, std::int64_t bytes) {
  AnsiString error;
  auto file = PosixFileSystem().Create(path, error);
  if (!file) return nullptr;
  const std::vector<std::uint8_t> chunk(1 << 16, 0x5A);
  for (std::int64_t at = 0; at < bytes; at += std::int64_t(chunk.size()))
    if (file->WriteAt(at, chunk.data(), std::int64_t(chunk.size())) != std::int64_t(chunk.size())) return nullptr;
  if (!file->Flush() || !PosixFileSystem().Remove(path)) return nullptr;
  return file;
}
}  // namespace

// The last close of a removed file may be left to another thread: the
// handle is closed at once, its descriptor some time after, and only its
// own - files opened meanwhile, which may take the number the handle had,
// stay open.
TEST(PosixFileSystem, ARemovedFileClosedAsideLetsGoOfItsOwnDescriptorOnly) {
  const int before = OpenDescriptors();
  for (int round = 0; round < 20; ++round) {
    auto removed = RemovedFile(TempPath("removed.bin"), 2 << 20);
    ASSERT_TRUE(removed);
    removed->CloseRemoved();
    EXPECT_EQ(removed->Size(), -1);  // closed for its owner
    AnsiString error;
    auto other = PosixFileSystem().Create(TempPath("other.bin"), error);
    ASSERT_TRUE(other) << error;
    ASSERT_TRUE(DescriptorsBackTo(before + 1)) << "round " << round;
    EXPECT_EQ(other->WriteAt(0, "kept", 4), 4) << "round " << round;
    char back[4] = {};
    EXPECT_EQ(other->ReadAt(0, back, 4), 4) << "round " << round;
    other->Close();
  }
  PosixFileSystem().Remove(TempPath("other.bin"));
  EXPECT_TRUE(DescriptorsBackTo(before));
}

// A child of fork() has none of its parent's threads: it closes a removed
// file itself, none of its descriptors left waiting for a thread that is
// not there.
TEST(PosixFileSystem, AForkedChildClosesRemovedFilesItself) {
  const int before = OpenDescriptors();
  auto removed = RemovedFile(TempPath("parent.bin"), 4096);
  ASSERT_TRUE(removed);
  removed->CloseRemoved();  // the parent's closing thread is made
  ASSERT_TRUE(DescriptorsBackTo(before));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int start = OpenDescriptors();
    for (int i = 0; i < 20; ++i) {
      auto file = RemovedFile(TempPath("child.bin"), 4096);
      if (!file) _exit(2);
      file->CloseRemoved();
    }
    _exit(OpenDescriptors() == start ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(PosixFileSystem, PositionalReadWriteSizeAndFlush) {
  TUdbFileSystem& fs = PosixFileSystem();
  AnsiString path = TempPath("io.bin");
  AnsiString error;
  auto file = fs.Create(path, error);
  ASSERT_TRUE(file) << error;
  EXPECT_EQ(file->WriteAt(100, "abc", 3), 3);
  // The write-back hint changes nothing visible, past the end included.
  file->StartWriteBack(0, 103);
  file->StartWriteBack(1 << 20, 4096);
  EXPECT_EQ(file->Size(), 103);
  char buffer[8] = {};
  EXPECT_EQ(file->ReadAt(101, buffer, 8), 2);  // short at the end
  EXPECT_EQ(std::string(buffer, 2), "bc");
  EXPECT_EQ(file->ReadAt(0, buffer, 1), 1);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_TRUE(file->SetSize(10));
  EXPECT_EQ(file->Size(), 10);
  EXPECT_TRUE(file->Flush());
  EXPECT_GE(file->Handle(), 0);
  file->Close();
  file->StartWriteBack(0, 10);
  EXPECT_EQ(file->ReadAt(0, buffer, 1), -1);
  EXPECT_FALSE(file->ErrorText().empty());
  EXPECT_TRUE(fs.Exists(path));
  EXPECT_TRUE(fs.Remove(path));
  EXPECT_FALSE(fs.Exists(path));
  EXPECT_FALSE(fs.Open(path, TUdbOpenMode{}, error));
  EXPECT_FALSE(error.empty());
}

// A gathered write puts each buffer at its place, also past the system's
// limit on buffers per call and past the end of the file; the default of
// the interface (WriteAt per buffer) gives the same file.
TEST(PosixFileSystem, GatheredWriteLaysTheBuffersEndToEnd) {
  TUdbFileSystem& fs = PosixFileSystem();
  for (int count : {1, 3, 1030}) {
    SCOPED_TRACE(count);
    constexpr std::int64_t kSize = 16;
    std::vector<std::vector<std::uint8_t>> buffers(static_cast<size_t>(count));
    std::vector<const std::uint8_t*> pointers;
    for (int i = 0; i < count; ++i) {
      buffers[static_cast<size_t>(i)].assign(kSize, static_cast<std::uint8_t>(i * 7 + 1));
      buffers[static_cast<size_t>(i)][0] = static_cast<std::uint8_t>(i >> 8);
      pointers.push_back(buffers[static_cast<size_t>(i)].data());
    }
    AnsiString error;
    const AnsiString path = TempPath("gather.bin");
    auto file = fs.Create(path, error);
    ASSERT_TRUE(file) << error;
    ASSERT_EQ(file->WriteAt(0, "head", 4), 4);
    EXPECT_EQ(file->WriteGathered(4, pointers.data(), count, kSize), count * kSize);
    std::vector<std::uint8_t> got(static_cast<size_t>(4 + count * kSize));
    ASSERT_EQ(file->ReadAt(0, got.data(), static_cast<std::int64_t>(got.size())), std::int64_t(got.size()));
    EXPECT_EQ(std::string(got.begin(), got.begin() + 4), "head");
    for (int i = 0; i < count; ++i)
      ASSERT_TRUE(std::equal(buffers[static_cast<size_t>(i)].begin(), buffers[static_cast<size_t>(i)].end(),
                             got.begin() + 4 + i * kSize))
          << "buffer " << i;
    file->Close();
    EXPECT_EQ(file->WriteGathered(0, pointers.data(), count, kSize), -1);
    EXPECT_FALSE(file->ErrorText().empty());
    fs.Remove(path);
  }
}

// A read cut into pieces puts the file's bytes into the pieces in turn,
// also past the system's limit on buffers per call and up to the end of
// the file; pieces that share one destination (bytes thrown away) do not
// shift the others.  The interface's default (one ReadAt, then copies)
// gives the same bytes and count.
TEST(PosixFileSystem, ReadInPiecesFillsThePiecesInTurn) {
  // Only ReadAt of its own: ReadPieces is the interface's default.
  class TPlainReads : public TUdbFileIO {
   public:
    explicit TPlainReads(TUdbFileIO& file) : file_(file) {}
    std::int64_t ReadAt(std::int64_t offset, void* buffer, std::int64_t count) override {
      return file_.ReadAt(offset, buffer, count);
    }
    std::int64_t WriteAt(std::int64_t, const void*, std::int64_t) override { return -1; }
    std::int64_t Size() override { return file_.Size(); }
    bool SetSize(std::int64_t) override { return false; }
    bool Flush() override { return false; }
    void Close() override {}
    AnsiString ErrorText() const override { return file_.ErrorText(); }

   private:
    TUdbFileIO& file_;
  };
  constexpr std::int64_t kFileSize = 9000;
  auto fileByte = [](std::int64_t at) { return static_cast<std::uint8_t>(at * 131 + (at >> 8)); };
  AnsiString error;
  const AnsiString path = TempPath("pieces.bin");
  auto file = PosixFileSystem().Create(path, error);
  ASSERT_TRUE(file) << error;
  std::vector<std::uint8_t> bytes(kFileSize);
  for (std::int64_t i = 0; i < kFileSize; ++i) bytes[static_cast<size_t>(i)] = fileByte(i);
  ASSERT_EQ(file->WriteAt(0, bytes.data(), kFileSize), kFileSize);
  TPlainReads plain(*file);

  struct TCase {
    const char* what;
    std::int64_t offset;
    int pieces;
  };
  const TCase cases[] = {
      {"one piece", 17, 1},
      {"a few", 0, 5},
      {"more than one call takes", 3, 1500},  // about 7,500 bytes, within the file
      {"past the end", 8000, 400},            // the last pieces get nothing
  };
  for (TUdbFileIO* io : {file.get(), static_cast<TUdbFileIO*>(&plain)}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (io == file.get() ? " (scattered)" : " (default)"));
      std::vector<std::uint8_t> scratch(16, 0xEE);
      std::vector<std::vector<std::uint8_t>> kept;  // each piece's bytes stay put as kept grows
      std::vector<TUdbFileIO::TReadPiece> pieces;
      std::vector<std::int64_t> startOf;  // file offset of each piece
      std::int64_t at = c.offset;
      for (int i = 0; i < c.pieces; ++i) {
        const std::int64_t length = 1 + (i * 5) % 9;
        startOf.push_back(at);
        if (i % 3 == 2) {
          pieces.push_back({scratch.data(), length});
        } else {
          kept.emplace_back(static_cast<size_t>(length), 0xAA);
          pieces.push_back({kept.back().data(), length});
        }
        at += length;
      }
      const std::int64_t expected = std::min(at, kFileSize) - c.offset;
      ASSERT_EQ(io->ReadPieces(c.offset, pieces.data(), c.pieces), expected);
      for (int i = 0, k = 0; i < c.pieces; ++i) {
        if (i % 3 == 2) continue;
        const std::vector<std::uint8_t>& got = kept[static_cast<size_t>(k++)];
        for (size_t b = 0; b < got.size(); ++b) {
          const std::int64_t from = startOf[static_cast<size_t>(i)] + static_cast<std::int64_t>(b);
          ASSERT_EQ(got[b], from < kFileSize ? fileByte(from) : 0xAA) << "piece " << i << " byte " << b;
        }
      }
    }
  }
  file->Close();
  TUdbFileIO::TReadPiece one{bytes.data(), 10};
  EXPECT_EQ(file->ReadPieces(0, &one, 1), -1);
  EXPECT_FALSE(file->ErrorText().empty());
  PosixFileSystem().Remove(path);
}

TEST(PosixFileSystem, NewFilesAreForOwnerAndGroupAndAnOverwrittenOneKeepsItsMode) {
  const mode_t oldMask = ::umask(022);  // the usual mask, under which open(0666) gives 0644
  TUdbFileSystem& fs = PosixFileSystem();
  const AnsiString fresh = TempPath("mode-new.jnl"), kept = TempPath("mode-kept.udb");
  fs.Remove(fresh);
  AnsiString error;
  ASSERT_TRUE(fs.Create(fresh, error)) << error;
  ASSERT_TRUE(fs.Create(kept, error)) << error;
  ::chmod(kept.c_str(), 0600);
  auto again = fs.Create(kept, error);
  ASSERT_TRUE(again) << error;
  EXPECT_EQ(again->WriteAt(0, "x", 1), 1);
  ::umask(oldMask);
  struct stat st {};
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  ASSERT_EQ(::stat(kept.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 1);
  fs.Remove(fresh);
  fs.Remove(kept);
}

TEST(PosixFileSystem, ExclusiveOpenKeepsOtherOpenersOut) {
  TUdbFileSystem& fs = PosixFileSystem();
  AnsiString path = TempPath("excl.bin");
  AnsiString error;
  fs.Create(path, error);
  TUdbOpenMode shared, exclusive;
  exclusive.exclusive = true;
  {
    auto a = fs.Open(path, shared, error);
    auto b = fs.Open(path, shared, error);
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(fs.Open(path, exclusive, error));
  }
  {
    auto a = fs.Open(path, exclusive, error);
    ASSERT_TRUE(a);
    EXPECT_FALSE(fs.Open(path, shared, error));
  }
  fs.Remove(path);
}

TEST(PosixFileSystem, ReadOnlyAttributeIsTheMissingWritePermission) {
  TUdbFileSystem& fs = PosixFileSystem();
  AnsiString path = TempPath("ro.bin");
  AnsiString error;
  fs.Create(path, error);
  EXPECT_FALSE(fs.IsReadOnly(path));
  chmod(path.c_str(), 0444);
  EXPECT_TRUE(fs.IsReadOnly(path));
  fs.Remove(path);
}

TEST(PosixFileSystem, DatabaseOnDiskSurvivesReopening) {
  AnsiString path = TempPath("工资.udb");
  {
    TDiskMgr disk;
    disk.SetFileName(path);
    disk.CreateNewFile(true);
    disk.Open();
    disk.SetMasterKey("disk key");
    disk.WriteSecurityHeader();
    std::vector<std::uint8_t> page(4096, 0x4D);
    EXPECT_EQ(disk.AllocatePages(9, 5, page.data(), 1, 1), 6u * 4096);
  }
  TDiskMgr disk;
  disk.SetFileName(path);
  disk.Open();
  disk.SetMasterKey("disk key");
  disk.VerifySecurityHeader();
  std::vector<std::uint8_t> back(4096);
  disk.ReadPages(6 * 4096, 1, back.data(), 5, 9);
  EXPECT_EQ(back, std::vector<std::uint8_t>(4096, 0x4D));
  disk.Close();
  PosixFileSystem().Remove(path);
}

TEST(PosixFileSystem, CopyOntoAnotherSpellingOfTheSourceLeavesItWhole) {
  AnsiString path = TempPath("self.udb");
  AnsiString link = TempPath("self_link.udb");
  {
    TDiskMgr disk;
    disk.SetFileName(path);
    disk.CreateNewFile(true);
  }
  ASSERT_EQ(::link(path.c_str(), link.c_str()), 0);
  struct stat before {};
  ::stat(path.c_str(), &before);
  // A hard link and a "./" spelling both name the database file itself.
  const AnsiString dotted = AnsiString(::testing::TempDir()) + "./" + path.substr(::testing::TempDir().size());
  for (const AnsiString& target : {link, dotted}) {
    EXPECT_FALSE(UdbCopyFile(path, target, true, PosixFileSystem())) << target;
    TDiskMgr disk;
    disk.SetFileName(path);
    disk.Open();
    EXPECT_UDB_ERROR(disk.CopyDatabaseFile(target), 8450);
    disk.Close();
    struct stat after {};
    ::stat(path.c_str(), &after);
    EXPECT_EQ(after.st_size, before.st_size) << target;
  }
  EXPECT_TRUE(UdbCopyFile(path, TempPath("self_copy.udb"), true, PosixFileSystem()));
  PosixFileSystem().Remove(TempPath("self_copy.udb"));
  PosixFileSystem().Remove(link);
  PosixFileSystem().Remove(path);
}

// A commit whose journal is large removes it before it returns (the commit
// point) though the journal's last close is left to another thread; the
// journal's descriptor goes too.
TEST(PosixFileSystem, ALargeCommitRemovesItsJournalBeforeItReturns) {
  AnsiString path = TempPath("large_commit.udb");
  constexpr int kPages = 400;  // more than a megabyte of journal
  {
    TDiskMgr disk;
    disk.SetFileName(path);
    disk.CreateNewFile(true);
    disk.Open();
    std::vector<std::uint8_t> page(4096, 0x11);
    for (int i = 0; i < kPages; ++i) disk.AllocatePages(9, 1, page.data(), 1, 1);
  }
  TDiskMgr disk;
  disk.SetFileName(path);
  disk.Open();
  const int before = OpenDescriptors();
  std::vector<TUdbAddr> pages;
  const std::int64_t size = disk.File().FileSize();
  for (std::int64_t at = size - std::int64_t(kPages) * 4096; at < size; at += 4096) pages.push_back(TUdbAddr(at));
  for (int round = 0; round < 3; ++round) {
    disk.StartTransaction();
    std::vector<std::uint8_t> page(4096, static_cast<std::uint8_t>(0x20 + round));
    for (TUdbAddr at : pages) disk.WritePages(at, 1, page.data(), 1, 9);
    disk.Commit();
    EXPECT_FALSE(PosixFileSystem().Exists(JournalFileNameFor(path))) << "round " << round;
    TDiskMgr reader;
    reader.SetFileName(path);
    reader.Open();
    std::vector<std::uint8_t> back(4096);
    for (TUdbAddr at : {pages.front(), pages.back()}) {
      reader.ReadPages(at, 1, back.data(), 1, 9);
      EXPECT_EQ(back, page) << "round " << round;
    }
    reader.Close();
  }
  EXPECT_TRUE(DescriptorsBackTo(before));
  disk.Close();
  PosixFileSystem().Remove(path);
}

// On the disk as in memory: the pages a commit changed in part were saved
// at their first change into a journal with no name until the commit, so
// none is beside the file while the transaction runs; a program killed
// half-way through the commit's writes leaves it named, and opening the
// file undoes the commit from it.
TEST(PosixFileSystem, ACommitKilledHalfWayIsUndoneFromPagesSavedAtTheirFirstChange) {
  AnsiString path = TempPath("killed.udb");
  constexpr int kPages = 120;  // more than a batch of records
  std::vector<TUdbAddr> pages;
  {
    TDiskMgr disk;
    disk.SetFileName(path);
    disk.CreateNewFile(true);
    disk.Open();
    // Every other page is another table's: the commit writes page by page.
    for (int i = 0; i < 2 * kPages; ++i) {
      const std::vector<std::uint8_t> page(4096, static_cast<std::uint8_t>(i));
      const TUdbAddr at = disk.AllocatePages(static_cast<std::uint16_t>(9 + i % 2), 1, page.data(), 1, 1);
      if (i % 2 == 0) pages.push_back(at);
    }
  }
  const auto fileBytes = [&] {
    std::vector<std::uint8_t> bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
      std::uint8_t chunk[65536];
      for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
      std::fclose(f);
    }
    return bytes;
  };
  const std::vector<std::uint8_t> before = fileBytes();
  const AnsiString journal = JournalFileNameFor(path);
  for (int killAt : {1, kPages / 2, kPages - 1}) {
    SCOPED_TRACE(killAt);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      TDiskMgr disk;
      disk.SetFileName(path);
      disk.Open();
      disk.StartTransaction();
      const std::vector<std::uint8_t> part(50, 0xEE);
      for (TUdbAddr at : pages) disk.WriteData(at + 100, 50, part.data(), 1, 9);
      if (PosixFileSystem().Exists(journal)) _exit(3);
      disk.File().AfterCommitWrite = [killAt](int n) {
        if (n == killAt) ::kill(::getpid(), SIGKILL);
      };
      disk.Commit();
      _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    EXPECT_NE(fileBytes(), before);
    EXPECT_TRUE(PosixFileSystem().Exists(journal));
    {
      TDiskMgr disk;
      disk.SetFileName(path);
      disk.Open();
    }
    EXPECT_EQ(fileBytes(), before);
    EXPECT_FALSE(PosixFileSystem().Exists(journal));
    EXPECT_FALSE(PosixFileSystem().Exists(journal + ".rejected"));
  }
  PosixFileSystem().Remove(path);
  PosixFileSystem().Remove(LockFileNameFor(path));
}
