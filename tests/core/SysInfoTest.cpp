/*
 * Tests the system-information wrappers: millisecond tick counts and Sleep, computer and user
 * names, OS error texts and EOSError, and the hook that installs a screen cursor handler. The
 * user-name test forks and changes the effective user only in the child, which reports each failed
 * check as a bit of its exit status for the parent to examine.
 */
#include "platform/core/SysInfo.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/core/Exceptions.h"

namespace {

TEST(SysInfo, TickCountIsMonotonicAndSleepWaits) {
  std::uint64_t start = GetTickCount64();
  std::uint32_t start32 = GetTickCount();
  Sleep(30);
  EXPECT_GE(GetTickCount64() - start, 30u);
  // Taking the difference as uint32 keeps the elapsed time right even if the 32-bit counter wraps
  // during the sleep.
  EXPECT_GE(static_cast<std::uint32_t>(GetTickCount() - start32), 30u);
}

TEST(SysInfo, NamesAndErrorTexts) {
  EXPECT_FALSE(GetComputerName().empty());
  EXPECT_EQ(GetComputerName().find('.'), std::string::npos);
  EXPECT_FALSE(GetUserName().empty());
  EXPECT_FALSE(SysErrorMessage(ENOENT).empty());
  EXPECT_NE(SysErrorMessage(ENOENT), SysErrorMessage(EACCES));
  try {
    RaiseLastOSError(ENOENT);
    FAIL() << "no exception";
  } catch (const EOSError& e) {
    // rfind with position 0 only matches at the start, so this checks that the message begins with
    // the code text.
    EXPECT_EQ(e.Message().rfind("System Error.  Code: 2.\r\n", 0), 0u);
  }
}

// The name is looked up once per effective user: a process that becomes
// another user gets the other's name, also after asking as the first, and
// a user the password database does not know falls back to $USER.
TEST(SysInfo, UserNameFollowsTheEffectiveUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs to change its effective user";
  const passwd* nobody = getpwuid(65534);
  if (nobody == nullptr) GTEST_SKIP() << "no user 65534";
  const std::string nobodyName = nobody->pw_name;
  const AnsiString rootName = GetUserName();  // kept
  ASSERT_FALSE(rootName.empty());
  // Working in a child keeps the seteuid changes out of the test process.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int failures = 0;
    // Exit codes 10 to 12 mean a seteuid call failed, and they cannot clash with the failure bits,
    // whose sum is at most 7.
    if (seteuid(65534) != 0) _exit(10);
    if (std::string(GetUserName()) != nobodyName) failures |= 1;
    if (seteuid(0) != 0) _exit(11);
    if (GetUserName() != rootName) failures |= 2;
    // A user with no entry: the environment's name.
    setenv("USER", "payroll-clerk", 1);
    uid_t unknown = 54321;
    while (getpwuid(unknown) != nullptr) ++unknown;
    if (seteuid(unknown) != 0) _exit(12);
    if (std::string(GetUserName()) != "payroll-clerk") failures |= 4;
    _exit(failures);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: another user's name, 2: not the first again, 4: no fall-back";
}

int shownCursor = 0;
// Records the requested cursor and returns the one shown before, which is what SetScreenCursor
// passes back.
int ShowCursorForTest(int cursor) {
  const int previous = shownCursor;
  shownCursor = cursor;
  return previous;
}

TEST(SysInfo, TheScreenCursorIsKeptOrShownByTheInstalledHandler) {
  const TScreenCursorHandler old = SetScreenCursorHandler(nullptr);
  // With no handler installed, the cursor is only kept and the previous one returned. The old
  // handler and cursor are restored at the end.
  const int kept = SetScreenCursor(-11);
  EXPECT_EQ(SetScreenCursor(-17), -11);
  EXPECT_EQ(SetScreenCursorHandler(&ShowCursorForTest), nullptr);
  shownCursor = -2;
  EXPECT_EQ(SetScreenCursor(-17), -2);
  EXPECT_EQ(shownCursor, -17);
  EXPECT_EQ(SetScreenCursorHandler(old), &ShowCursorForTest);
  SetScreenCursor(kept);
}

}  // namespace
