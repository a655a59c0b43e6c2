// TPosixFileIO and the POSIX TUdbFileSystem; see UdbFileIO.h.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Udb/page/UdbFileIO.h"
#include "platform/core/CodePage.h"
#include "platform/core/FileLocks.h"
#include "platform/core/Files.h"
#include "platform/core/FileModes.h"

namespace {

AnsiString ErrnoText(int error) { return Utf8ToAnsi(std::strerror(error)); }

// The last close of a removed file frees its blocks, and on ext4 it waits
// there for the disk (about 20 ms for a journal of 44 MB, a tenth of its
// commit) though nothing durable depends on it any more.  One thread, made
// at the first such close and kept for the life of the process, closes the
// descriptors handed to it in turn, so the committing thread goes on.  No
// thread per close: a process that commits thousands of times would pay a
// thread's start each time.  A child of fork() sees the parent's closer but
// none of its thread, and closes in place; so does a process whose thread
// cannot be made, or that has kMostWaiting descriptors waiting already.
class TRemovedCloser {
 public:
  // true: fd is the closer's now; false: the caller closes it.
  static bool Take(int fd) {
    TRemovedCloser* closer = The();
    if (closer == nullptr || getpid() != closer->owner_) return false;
    {
      std::lock_guard<std::mutex> hold(closer->mutex_);
      if (closer->waiting_.size() >= kMostWaiting) return false;
      closer->waiting_.push_back(fd);
    }
    closer->wake_.notify_one();
    return true;
  }

 private:
  static constexpr size_t kMostWaiting = 16;

  static TRemovedCloser* The() {
    static std::once_flag made;
    static TRemovedCloser* closer = nullptr;  // never freed: its thread lives until the process ends
    std::call_once(made, [] {
      auto* fresh = new TRemovedCloser;
      fresh->owner_ = getpid();
      try {
        std::thread([fresh] { fresh->Work(); }).detach();
        closer = fresh;
      } catch (...) {
        delete fresh;
      }
    });
    return closer;
  }

  void Work() {
    std::vector<int> closing;
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
      wake_.wait(hold, [this] { return !waiting_.empty(); });
      closing.swap(waiting_);
      hold.unlock();
      for (int fd : closing) ::close(fd);
      closing.clear();
      hold.lock();
    }
  }

  pid_t owner_ = 0;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<int> waiting_;
};

// The database file over a platform file handle, whose positioned I/O
// already retries interrupted and short transfers.
class TPosixFileIO : public TUdbFileIO {
 public:
  explicit TPosixFileIO(int fd) : file_(fd) {}
  ~TPosixFileIO() override { Close(); }

  // The view is one shared read-only mapping, made larger (never smaller)
  // in steps of kMapStep as the file grows, so a file growing page by page
  // is not mapped again at every page.  Bytes of the mapping past the end
  // of the file are never handed out: readable is the size asked of the
  // file at this call.
  const std::uint8_t* MapForRead(std::int64_t& readable) override {
    readable = 0;
    const std::int64_t size = file_.IsOpen() ? file_.Size() : -1;
    if (size <= 0) return nullptr;
    if (size > mapped_) {
      Unmap();
      const std::int64_t length = (size + kMapStep - 1) / kMapStep * kMapStep;
      void* view = ::mmap(nullptr, static_cast<size_t>(length), PROT_READ, MAP_SHARED, file_.Fd(), 0);
      if (view == MAP_FAILED) return nullptr;
      view_ = static_cast<const std::uint8_t*>(view);
      mapped_ = length;
    }
    readable = size;
    return view_;
  }

  std::int64_t ReadAt(std::int64_t offset, void* buffer, std::int64_t count) override {
    std::int64_t n = file_.ReadAt(buffer, count, offset);
    return n < 0 ? Fail() : n;
  }

  // Equal buffers are pieces of one length: one scattered read for the run.
  std::int64_t ReadScattered(std::int64_t offset, std::uint8_t* const* buffers, int count,
                             std::int64_t size) override {
    runPieces_.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) runPieces_[static_cast<size_t>(i)] = {buffers[i], size};
    return ReadPieces(offset, runPieces_.data(), count);
  }

  // preadv in runs of at most IOV_MAX pieces, taken up again after an
  // interruption or a short transfer at the byte where it stopped.
  std::int64_t ReadPieces(std::int64_t offset, const TReadPiece* pieces, int count) override {
    const int most = IOV_MAX;
    std::vector<iovec>& spans = Spans(std::min(count, most));
    std::int64_t done = 0;
    int first = 0;          // the piece that takes the next byte
    std::int64_t into = 0;  // bytes of it already read
    while (first < count) {
      int n = 0;
      for (int i = first; i < count && n < most; ++i, ++n) {
        const std::int64_t skip = i == first ? into : 0;
        spans[static_cast<size_t>(n)] = {pieces[i].to + skip, static_cast<size_t>(pieces[i].length - skip)};
      }
      const ssize_t got = ::preadv(file_.Fd(), spans.data(), n, offset + done);
      if (got < 0) {
        if (errno == EINTR) continue;
        return Fail();
      }
      if (got == 0) break;
      done += got;
      std::int64_t left = into + got;
      while (first < count && left >= pieces[first].length) left -= pieces[first++].length;
      into = left;
    }
    return done;
  }

  std::int64_t WriteAt(std::int64_t offset, const void* buffer, std::int64_t count) override {
    std::int64_t n = file_.WriteAt(buffer, count, offset);
    return n < 0 ? Fail() : n;
  }

  // pwritev in runs of at most IOV_MAX buffers, taken up again after an
  // interruption or a short transfer at the byte where it stopped.
  std::int64_t WriteGathered(std::int64_t offset, const std::uint8_t* const* buffers, int count,
                             std::int64_t size) override {
    const std::int64_t total = count * size;
    const std::int64_t most = static_cast<std::int64_t>(IOV_MAX);
    std::vector<iovec>& spans = Spans(static_cast<int>(std::min<std::int64_t>(count, most)));
    std::int64_t done = 0;
    while (done < total) {
      int n = 0;
      for (std::int64_t at = done; at < total && n < most; at = (at / size + 1) * size, ++n)
        spans[static_cast<size_t>(n)] = {const_cast<std::uint8_t*>(buffers[at / size]) + at % size,
                                         static_cast<size_t>(size - at % size)};
      const ssize_t put = ::pwritev(file_.Fd(), spans.data(), n, offset + done);
      if (put < 0) {
        if (errno == EINTR) continue;
        return Fail();
      }
      if (put == 0) {
        errno = EIO;
        return Fail();
      }
      done += put;
    }
    return done;
  }

  std::int64_t Size() override {
    std::int64_t n = file_.Size();
    return n < 0 ? Fail() : n;
  }

  bool SetSize(std::int64_t size) override { return file_.Truncate(size) || Fail() == 0; }
  bool Flush() override { return file_.Flush() || Fail() == 0; }
  void StartWriteBack(std::int64_t offset, std::int64_t count) override {
#ifdef __linux__
    if (file_.IsOpen() && count > 0) (void)::sync_file_range(file_.Fd(), offset, count, SYNC_FILE_RANGE_WRITE);
#else
    (void)offset;
    (void)count;
#endif
  }
  void Close() override {
    Unmap();
    file_.Close();
  }
  // The handle closes its own descriptor at once (a close that is not the
  // last: a copy of it stays open); the copy goes to the kept closer.
  void CloseRemoved() override {
    Unmap();
    const int copy = file_.IsOpen() ? ::fcntl(file_.Fd(), F_DUPFD_CLOEXEC, 0) : -1;
    file_.Close();
    if (copy >= 0 && !TRemovedCloser::Take(copy)) ::close(copy);
  }
  int Handle() const override { return file_.Fd(); }
  AnsiString ErrorText() const override { return error_; }
  // The descriptor's path under /proc names the file for linkat; where
  // there is no /proc, the descriptor itself (which needs the privilege to
  // read any directory).
  bool LinkAs(const AnsiString& path) override {
    if (!file_.IsOpen()) return Fail() == 0;
    const std::string native = MapPathAsSpelled(path);
    const std::string self = "/proc/self/fd/" + std::to_string(file_.Fd());
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, native.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    const int error = errno;
    if (error != EEXIST && ::linkat(file_.Fd(), "", AT_FDCWD, native.c_str(), AT_EMPTY_PATH) == 0) return true;
    errno = error;
    return Fail() == 0;
  }

 private:
  // The scatter-gather list, kept for the next call: a walk reads a run of
  // pages at a time and a commit writes runs, none with an allocation.
  std::vector<iovec>& Spans(int count) {
    if (spans_.size() < static_cast<size_t>(count)) spans_.resize(static_cast<size_t>(count));
    return spans_;
  }
  std::vector<iovec> spans_;
  // ReadScattered's buffers as pieces, kept likewise.
  std::vector<TReadPiece> runPieces_;

  std::int64_t Fail() {
    error_ = ErrnoText(file_.IsOpen() ? errno : EBADF);
    return -1;
  }

  void Unmap() {
    if (view_ != nullptr) ::munmap(const_cast<std::uint8_t*>(view_), static_cast<size_t>(mapped_));
    view_ = nullptr;
    mapped_ = 0;
  }

  static constexpr std::int64_t kMapStep = std::int64_t(64) << 20;
  TFileHandle file_;
  AnsiString error_;
  const std::uint8_t* view_ = nullptr;
  std::int64_t mapped_ = 0;
};

class TPosixFileSystem : public TUdbFileSystem {
 public:
  std::unique_ptr<TUdbFileIO> Open(const AnsiString& path, const TUdbOpenMode& mode,
                                   AnsiString& errorText) override {
    return OpenNative(MapPath(path), mode, errorText);
  }

  std::unique_ptr<TUdbFileIO> OpenAsSpelled(const AnsiString& path, const TUdbOpenMode& mode,
                                            AnsiString& errorText) override {
    return OpenNative(Spelled(path), mode, errorText);
  }

  std::unique_ptr<TUdbFileIO> OpenNative(const std::string& native, const TUdbOpenMode& mode,
                                         AnsiString& errorText) {
    int flags = (mode.read && mode.write) ? O_RDWR : mode.write ? O_WRONLY : O_RDONLY;
    int fd = ::open(native.c_str(), flags | O_CLOEXEC);
    if (fd < 0) {
      errorText = ErrnoText(errno);
      return nullptr;
    }
    // Sharing: exclusive openers hold LOCK_EX, shared ones LOCK_SH, so each
    // kind refuses the other (flock does not interact with byte-range locks).
    if (::flock(fd, (mode.exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
      errorText = errno == EWOULDBLOCK ? AnsiString("The file is in use by another connection")
                                       : ErrnoText(errno);
      ::close(fd);
      return nullptr;
    }
    return std::make_unique<TPosixFileIO>(fd);
  }

  // A new file (database, journal, copy) is readable and writable by its
  // owner and group only, whatever the umask: operators who share the
  // data folder through a group keep working, others read nothing.  The
  // mode is given to the new file itself (never through the process-wide
  // umask, which other threads' files would see).  An existing file that
  // is truncated keeps the mode its owner gave it.
  std::unique_ptr<TUdbFileIO> Create(const AnsiString& path, AnsiString& errorText) override {
    return CreateNative(MapPath(path), errorText);
  }

  std::unique_ptr<TUdbFileIO> CreateAsSpelled(const AnsiString& path, AnsiString& errorText) override {
    return CreateNative(Spelled(path), errorText);
  }

  std::unique_ptr<TUdbFileIO> CreateNative(const std::string& native, AnsiString& errorText) {
    int fd = ::open(native.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kDataFileMode);
    if (fd >= 0) {
      if (::fchmod(fd, kDataFileMode) != 0) {
        errorText = ErrnoText(errno);
        ::close(fd);
        ::unlink(native.c_str());
        return nullptr;
      }
    } else if (errno == EEXIST) {
      fd = ::open(native.c_str(), O_RDWR | O_TRUNC | O_CLOEXEC);
    }
    if (fd < 0) {
      errorText = ErrnoText(errno);
      return nullptr;
    }
    return std::make_unique<TPosixFileIO>(fd);
  }

  // O_TMPFILE: a file in the directory with no entry in it.
  std::unique_ptr<TUdbFileIO> CreateUnnamed(const AnsiString& path, AnsiString& errorText) override {
    const std::string& native = Spelled(path);
    const size_t slash = native.rfind('/');
    const std::string directory = slash == std::string::npos ? std::string(".")
                                  : slash == 0                ? std::string("/")
                                                              : native.substr(0, slash);
    const int fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, kDataFileMode);
    if (fd < 0) {
      errorText = ErrnoText(errno);
      return nullptr;
    }
    if (::fchmod(fd, kDataFileMode) != 0) {
      errorText = ErrnoText(errno);
      ::close(fd);
      return nullptr;
    }
    return std::make_unique<TPosixFileIO>(fd);
  }

  bool Exists(const AnsiString& path) override {
    struct stat st;
    return ::stat(MapPath(path).c_str(), &st) == 0;
  }

  AnsiString SpelledOnDisk(const AnsiString& path) override { return NativeToAnsiPath(MapPath(path)); }

  bool ExistsAsSpelled(const AnsiString& path) override {
    struct stat st;
    return ::stat(Spelled(path).c_str(), &st) == 0;
  }

  bool IsReadOnly(const AnsiString& path) override {
    struct stat st;
    if (::stat(MapPath(path).c_str(), &st) != 0) return false;
    return (st.st_mode & 0222) == 0;
  }

  bool Remove(const AnsiString& path) override { return ::unlink(MapPath(path).c_str()) == 0; }
  bool RemoveAsSpelled(const AnsiString& path) override { return ::unlink(Spelled(path).c_str()) == 0; }
  bool Rename(const AnsiString& from, const AnsiString& to) override {
    return ::rename(MapPath(from).c_str(), MapPath(to).c_str()) == 0;
  }

  // The directory is resolved by itself: the file may be gone (a removed
  // journal), and its name's letter case says nothing of the directory's,
  // so no directory is read for it.
  bool SyncDirectoryOf(const AnsiString& path) override {
    const AnsiString folder = ExtractFilePath(path);
    const std::string directory = folder.empty() ? std::string(".") : MapPath(folder);
    int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
  }

  bool SameFile(const AnsiString& a, const AnsiString& b) override {
    struct stat sa, sb;
    if (::stat(MapPath(a).c_str(), &sa) != 0 || ::stat(MapPath(b).c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  }

 private:
  // The native spelling of a name spelled as on disk.  The journal's name
  // is asked at every table lock and used at every commit: the conversion
  // is remembered for the last name asked.
  static const std::string& Spelled(const AnsiString& path) {
    thread_local AnsiString lastPath;
    thread_local std::string lastNative;
    if (lastNative.empty() || path != lastPath) {
      lastNative = MapPathAsSpelled(path);
      lastPath = path;
    }
    return lastNative;
  }
};

}  // namespace

TUdbFileSystem& PosixFileSystem() {
  static TPosixFileSystem fs;
  return fs;
}
