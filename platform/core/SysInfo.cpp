#include "platform/core/SysInfo.h"

#include <pwd.h>
#include <sched.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/core/CodePage.h"
#include "platform/core/Exceptions.h"

void Sleep(unsigned ms) {
  timespec req{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  if (ms == 0) {
    sched_yield();
    return;
  }
  // Resume after signals until the whole interval has passed.
  while (nanosleep(&req, &req) != 0 && errno == EINTR) {
  }
}

namespace {
std::atomic<TMessageBeepHandler> beepHandler{nullptr};
}  // namespace

void MessageBeep(unsigned type) {
  if (TMessageBeepHandler h = beepHandler.load()) {
    h(type);
    return;
  }
  if (isatty(STDERR_FILENO) == 1) {
    const char bell = '\a';
    ssize_t written = write(STDERR_FILENO, &bell, 1);
    (void)written;  // a bell that does not ring is no failure
  }
}

TMessageBeepHandler SetMessageBeepHandler(TMessageBeepHandler handler) { return beepHandler.exchange(handler); }

namespace {
std::atomic<TScreenCursorHandler> cursorHandler{nullptr};
std::atomic<int> keptCursor{0};
}  // namespace

int SetScreenCursor(int cursor) {
  if (TScreenCursorHandler h = cursorHandler.load()) return h(cursor);
  return keptCursor.exchange(cursor);
}

TScreenCursorHandler SetScreenCursorHandler(TScreenCursorHandler handler) {
  return cursorHandler.exchange(handler);
}

std::uint64_t GetTickCount64() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
         static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

std::uint32_t GetTickCount() { return static_cast<std::uint32_t>(GetTickCount64()); }

namespace {
// The password database's name of one effective user, looked up once: the
// look-up opens and reads the password file (a result table of every SQL
// statement names its maker).  Keyed by the effective user, so a process
// that changes it looks the new one up.  The name is kept as the system's
// bytes too, converted once with the look-up.
struct TKeptUserName {
  std::mutex lock;
  bool known = false;
  uid_t uid = 0;
  bool found = false;
  AnsiString name;
};

TKeptUserName& KeptUserName() {
  static TKeptUserName kept;
  return kept;
}

bool PasswordDatabaseName(uid_t uid, std::string& name) {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buf(size > 0 ? static_cast<size_t>(size) : 16384u, '\0');
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_name) return false;
  name = found->pw_name;
  return true;
}
}  // namespace

AnsiString GetUserName() {
  // The password database first: $USER may be missing or stale (su, cron).
  // The lock is held only to copy: never across the look-up or a
  // conversion, so a fork() meanwhile leaves no child waiting on it.
  const uid_t uid = geteuid();
  TKeptUserName& kept = KeptUserName();
  bool known = false, found = false;
  AnsiString name;
  {
    std::lock_guard<std::mutex> guard(kept.lock);
    if (kept.known && kept.uid == uid) {
      known = true;
      found = kept.found;
      name = kept.name;
    }
  }
  if (!known) {
    std::string looked;
    found = PasswordDatabaseName(uid, looked);
    if (found) name = Utf8ToAnsi(looked);
    std::lock_guard<std::mutex> guard(kept.lock);
    kept.known = true;
    kept.uid = uid;
    kept.found = found;
    kept.name = name;
  }
  if (found) return name;
  if (const char* env = std::getenv("USER")) return Utf8ToAnsi(env);
  if (const char* env = std::getenv("LOGNAME")) return Utf8ToAnsi(env);
  return AnsiString();
}

AnsiString GetComputerName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return AnsiString();
  std::string host = name;
  size_t dot = host.find('.');
  if (dot != std::string::npos) host.resize(dot);
  return Utf8ToAnsi(host);
}

AnsiString SysErrorMessage(int error) {
  char buf[512] = {};
  // GNU strerror_r returns the text, which may or may not be in buf.
  const char* text = strerror_r(error, buf, sizeof buf);
  // The texts are ASCII in the C locale and UTF-8 in the program's locale.
  return Utf8ToAnsi(text ? text : "");
}

int GetLastError() { return errno; }

void RaiseLastOSError(int error) {
  throw EOSError("System Error.  Code: " + std::to_string(error) + ".\r\n" +
                 SysErrorMessage(error));
}

void RaiseLastOSError() { RaiseLastOSError(errno); }
