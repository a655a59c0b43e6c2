// A forwarding file-call layer for tests of the program's output files:
// every call WriteFileAtomically makes goes to the system, except the one
// chosen to fail (counted over all kinds from 1), which fails with errno
// set as a full disk or an I/O error would.  Writes pass at most `chunk`
// bytes each, so a file of some size takes several writes and each of them
// can be the failing one.
//
//   TFailingFileCalls calls;
//   const int n = calls.Count([&] { writer(); });   // a clean run: n calls
//   for (int k = 1; k <= n; ++k) { calls.failAt = k; ... writer fails ... }
#pragma once

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include <dirent.h>
#include <unistd.h>

#include "platform/core/Files.h"

class TFailingFileCalls : public TFileWriteCalls {
 public:
  int failAt = 0;  // 0: nothing fails
  int error = ENOSPC;
  size_t chunk = 4096;
  std::vector<std::string> made;  // the kind of each call so far

  TFailingFileCalls() { SetFileWriteCalls(this); }
  ~TFailingFileCalls() override { SetFileWriteCalls(nullptr); }
  TFailingFileCalls(const TFailingFileCalls&) = delete;
  TFailingFileCalls& operator=(const TFailingFileCalls&) = delete;

  // Runs work with nothing failing; the number of calls it made.
  int Count(const std::function<void()>& work) {
    failAt = 0;
    made.clear();
    work();
    return static_cast<int>(made.size());
  }
  // The kind of call k (1-based) of the last run, for a trace.
  std::string Kind(int k) const {
    return k >= 1 && k <= static_cast<int>(made.size()) ? made[static_cast<size_t>(k - 1)] : std::string("?");
  }

  int CreateTemp(char* nameTemplate) override {
    return Fails("create") ? -1 : TFileWriteCalls::CreateTemp(nameTemplate);
  }
  long Write(int fd, const void* data, size_t size) override {
    return Fails("write") ? -1 : TFileWriteCalls::Write(fd, data, size < chunk ? size : chunk);
  }
  int Chmod(int fd, unsigned mode) override { return Fails("chmod") ? -1 : TFileWriteCalls::Chmod(fd, mode); }
  int Fsync(int fd) override { return Fails("fsync") ? -1 : TFileWriteCalls::Fsync(fd); }
  int Close(int fd) override {
    if (!Fails("close")) return TFileWriteCalls::Close(fd);
    const int err = errno;
    ::close(fd);  // the descriptor goes all the same, as with a failing close(2)
    errno = err;
    return -1;
  }
  int Rename(const char* from, const char* to) override {
    return Fails("rename") ? -1 : TFileWriteCalls::Rename(from, to);
  }

 private:
  bool Fails(const char* kind) {
    made.emplace_back(kind);
    if (static_cast<int>(made.size()) != failAt) return false;
    errno = error;
    return true;
  }
};

// The names in a folder (not "." and ".."), sorted.
inline std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}
