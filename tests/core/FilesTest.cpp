/*
 * Tests a file layer that maps code-page path names written with backslashes onto UTF-8 POSIX
 * paths, and that splits paths, copies, renames, deletes, searches and sets attributes. Each test
 * works in a fresh ScratchDir. It builds its fixtures with WriteNative and raw POSIX calls on
 * native paths, so the setup never goes through the code under test. Results are then checked both
 * through the library and through stat, lstat or listings. Tests that change the umask restore it
 * before they end. The failure-injection test relies on TFailingFileCalls recording the layer's
 * system calls in order and failing a chosen one.
 */
#include "platform/core/Files.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include "platform/core/CodePage.h"
#include "ScratchDir.h"
#include "tests/common/FailingFileCalls.h"

namespace {

// Writes the bytes straight to a native path with std::ofstream, so a fixture does not depend on
// MapPath. The temporary stream is closed and flushed when the statement ends.
void WriteNative(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

// ---- MapPath ---------------------------------------------------------------------

TEST(MapPath, BackslashesBecomeSlashesOutsideDoubleByteCharacters) {
  EXPECT_EQ(MapPath("BackDB\\gz202601.udb"), "BackDB/gz202601.udb");
  EXPECT_EQ(MapPath(".\\gz.ini"), "./gz.ini");
  // The drive letter is dropped, so the rest of the path stays absolute.
  EXPECT_EQ(MapPath("C:\\payroll\\dept\\"), "/payroll/dept/") << "drive dropped";
  // 0x5C as a trail byte belongs to its character: "\x81\x5C" is one
  // character of the code page and must survive the separator mapping.
  const AnsiString withTrail = AnsiString("dir\\") + "\x81\x5C" + ".txt";
  // The expected text converts only the double-byte character with AnsiToUtf8, while the backslash
  // before it still becomes '/'.
  EXPECT_EQ(MapPath(withTrail), "dir/" + AnsiToUtf8("\x81\x5C") + ".txt");
}

TEST(MapPath, NamesOnDiskAreUtf8) {
  ScratchDir dir;
  const AnsiString name = dir / "工资.xls";
  // The expected native path spells the name in UTF-8 bytes. The lines after it check the way
  // back: a file written natively is found by FileExists, and FindFirst lists it under its
  // code-page name.
  EXPECT_EQ(MapPath(name), dir.Native() + "/\xE5\xB7\xA5\xE8\xB5\x84.xls");
  WriteNative(MapPath(name), "x");
  EXPECT_TRUE(FileExists(name));
  TSearchRec rec;
  ASSERT_EQ(FindFirst(dir / "*.xls", faAnyFile, rec), 0);
  EXPECT_EQ(rec.Name, "工资.xls") << "listing gives code-page-936 names";
  FindClose(rec);
}

TEST(MapPath, ExistingNamesMatchWithoutRegardToCase) {
  ScratchDir dir;
  ::mkdir((dir.Native() + "/BackDB").c_str(), 0777);
  WriteNative(dir.Native() + "/BackDB/GZ.udb", "db");
  // Each existing component is matched without regard to case and replaced by its spelling on
  // disk: backdb becomes BackDB and gz.UDB becomes GZ.udb.
  EXPECT_EQ(MapPath(dir / "backdb\\gz.UDB"), dir.Native() + "/BackDB/GZ.udb");
  EXPECT_TRUE(FileExists(dir / "BACKDB\\gz.udb"));
  // A new name keeps its spelling under the resolved folder.
  EXPECT_EQ(MapPath(dir / "backdb\\New.udb"), dir.Native() + "/BackDB/New.udb");
}

// ---- path helpers ----------------------------------------------------------------

struct PathCase {
  // The expected results of ExtractFilePath, which keeps the trailing separator, ExtractFileDir,
  // which drops it except after a root such as "C:\\" or "/", ExtractFileName and ExtractFileExt.
  AnsiString in, path, dir, name, ext;
};

TEST(PathHelpers, SplitAtEitherSeparator) {
  // "a.b\\c" shows that the extension is looked for only in the last component, and "noext" has an
  // empty path and directory.
  const PathCase cases[] = {
      {"C:\\pay\\GZ.udb", "C:\\pay\\", "C:\\pay", "GZ.udb", ".udb"},
      {"/opt/pay/gz.ini", "/opt/pay/", "/opt/pay", "gz.ini", ".ini"},
      {"BackDB\\", "BackDB\\", "BackDB", "", ""},
      {"C:\\GZ.udb", "C:\\", "C:\\", "GZ.udb", ".udb"},
      {"/gz", "/", "/", "gz", ""},
      {"noext", "", "", "noext", ""},
      {"a.b\\c", "a.b\\", "a.b", "c", ""},
      {"报表\\工资.rbf", "报表\\", "报表", "工资.rbf", ".rbf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractFilePath(c.in), c.path) << c.in;
    EXPECT_EQ(ExtractFileDir(c.in), c.dir) << c.in;
    EXPECT_EQ(ExtractFileName(c.in), c.name) << c.in;
    EXPECT_EQ(ExtractFileExt(c.in), c.ext) << c.in;
  }
  // A trail byte 0x5C is no separator.
  const AnsiString trail = AnsiString("d\\") + "\x81\x5C" + "x.txt";
  EXPECT_EQ(ExtractFileName(trail), AnsiString("\x81\x5C") + "x.txt");
}

TEST(PathHelpers, ExtensionsAndTrailingDelimiters) {
  EXPECT_EQ(ChangeFileExt("GZ.udb", ".lck"), "GZ.lck");
  // The dot belongs to the folder name, so the new extension is appended rather than replacing
  // anything.
  EXPECT_EQ(ChangeFileExt("dir.x\\GZ", ".udx"), "dir.x\\GZ.udx");
  // An empty extension removes only the last extension: "a.tar.gz" becomes "a.tar".
  EXPECT_EQ(ChangeFileExt("a.tar.gz", ""), "a.tar");
  // A path without slashes gets a backslash, while "/opt/pay" gets a slash. A path that already
  // ends in a delimiter is left alone.
  EXPECT_EQ(IncludeTrailingPathDelimiter("dept"), "dept\\");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/opt/pay"), "/opt/pay/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("dept\\"), "dept\\");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/opt/pay/"), "/opt/pay");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("dept"), "dept");
}

// ---- file operations ---------------------------------------------------------------

TEST(Files, CopyFileHonoursFailIfExistsAndReplacesOtherwise) {
  ScratchDir dir;
  WriteNative(dir.Native() + "/GZ.udb", "new data");
  WriteNative(dir.Native() + "/backup.udb", "old backup");
  // With failIfExists true, an existing target is left untouched and false is returned. With
  // false, the target is replaced.
  EXPECT_FALSE(CopyFile(dir / "GZ.udb", dir / "backup.udb", true));
  EXPECT_EQ(ReadWholeFile(dir / "backup.udb"), "old backup");
  EXPECT_TRUE(CopyFile(dir / "GZ.udb", dir / "backup.udb", false));
  EXPECT_EQ(ReadWholeFile(dir / "backup.udb"), "new data");
  EXPECT_TRUE(CopyFile(dir / "GZ.udb", dir / "fresh.udb", true));
  // A missing source fails without creating the target.
  EXPECT_FALSE(CopyFile(dir / "missing.udb", dir / "x.udb", false));
  EXPECT_FALSE(FileExists(dir / "x.udb"));
  EXPECT_EQ(FileAge(dir / "fresh.udb"), FileAge(dir / "GZ.udb")) << "the time is copied";
}

TEST(Files, CopyLeavesNoTemporaryFilesBehind) {
  ScratchDir dir;
  WriteNative(dir.Native() + "/a", "1");
  ASSERT_TRUE(CopyFile(dir / "a", dir / "b", false));
  TSearchRec rec;
  int n = 0;
  // Two entries mean only a and b exist, so the copy left no temporary file in the folder.
  for (int rc = FindFirst(dir / "*", faAnyFile, rec); rc == 0; rc = FindNext(rec)) ++n;
  EXPECT_EQ(n, 2);
}

TEST(Files, RenameRefusesToReplaceAndDeleteRemoves) {
  ScratchDir dir;
  WriteNative(dir.Native() + "/a", "a");
  WriteNative(dir.Native() + "/b", "b");
  // RenameFile refuses an existing target, unlike POSIX rename, which would replace it.
  EXPECT_FALSE(RenameFile(dir / "a", dir / "b"));
  EXPECT_EQ(ReadWholeFile(dir / "b"), "b");
  EXPECT_TRUE(RenameFile(dir / "a", dir / "c"));
  EXPECT_FALSE(FileExists(dir / "a"));
  EXPECT_TRUE(DeleteFile(dir / "c"));
  EXPECT_FALSE(DeleteFile(dir / "c"));
}

TEST(Files, AFileOpenElsewhereIsNeitherDeletedNorRenamedNorReplaced) {
  ScratchDir dir;
  WriteNative(dir.Native() + "/GZ.lck", "slots");
  WriteNative(dir.Native() + "/backup.lck", "other");
  {
    // While this handle is open, delete, rename and replace-by-copy of GZ.lck all fail, but the
    // file can still be read as a copy source. The block ends the handle's life before the
    // cross-process part.
    TFileHandle user = FileOpen(dir / "GZ.lck", fmOpenReadWrite | fmShareDenyNone);
    ASSERT_TRUE(user.IsOpen());
    EXPECT_FALSE(DeleteFile(dir / "GZ.lck"));
    EXPECT_EQ(errno, EBUSY);
    EXPECT_FALSE(RenameFile(dir / "GZ.lck", dir / "moved.lck"));
    EXPECT_FALSE(CopyFile(dir / "backup.lck", dir / "GZ.lck", false));
    EXPECT_EQ(ReadWholeFile(dir / "GZ.lck"), "slots");
    EXPECT_TRUE(CopyFile(dir / "GZ.lck", dir / "copy.lck", false)) << "an open source copies";
  }
  // Another process's handle counts the same.
  int opened[2], release[2];
  ASSERT_EQ(::pipe(opened), 0);
  ASSERT_EQ(::pipe(release), 0);
  pid_t pid = ::fork();
  // The child reports 1 or 0 for its open, then waits. ::_exit ends it without running the
  // parent's test teardown.
  if (pid == 0) {
    TFileHandle h = FileOpen(dir / "GZ.lck", fmOpenRead | fmShareDenyNone);
    char c = h.IsOpen() ? 1 : 0;
    (void)!::write(opened[1], &c, 1);
    (void)!::read(release[0], &c, 1);
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(opened[0], &c, 1), 1);
  ASSERT_EQ(c, 1) << "the child opened the file";
  // The delete is refused while the handle is held only by the child.
  EXPECT_FALSE(DeleteFile(dir / "GZ.lck"));
  (void)!::write(release[1], &c, 1);
  int status = 0;
  ::waitpid(pid, &status, 0);
  for (int fd : {opened[0], opened[1], release[0], release[1]}) ::close(fd);
  // After waitpid the child's handle is gone, so the delete succeeds.
  EXPECT_TRUE(DeleteFile(dir / "GZ.lck")) << "the last user has gone";
}

TEST(Files, ForceDirectoriesCreatesEveryLevel) {
  ScratchDir dir;
  // The trailing backslash is accepted, and every missing level is created.
  EXPECT_TRUE(ForceDirectories(dir / "backxls\\2026\\01\\"));
  EXPECT_TRUE(DirectoryExists(dir / "backxls\\2026\\01"));
  EXPECT_FALSE(FileExists(dir / "backxls"));
  WriteNative(dir.Native() + "/plain", "");
  // Fails when a plain file sits where a folder is needed.
  EXPECT_FALSE(ForceDirectories(dir / "plain\\sub"));
}

TEST(Files, WriteFileAtomicallyReplacesTheFileWithTheSharedDataMode) {
  ScratchDir dir;
  WriteNative(dir.Native() + "/gz.ini", "old");
  ::chmod((dir.Native() + "/gz.ini").c_str(), 0644);
  WriteFileAtomically(dir / "gz.ini", "new");
  EXPECT_EQ(ReadWholeFile(dir / "gz.ini"), "new");
  struct stat st {};
  ::stat((dir.Native() + "/gz.ini").c_str(), &st);
  // The mode becomes 0660 whatever it was before, here 0644.
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  // A missing parent folder raises EFCreateError instead of being created.
  EXPECT_THROW(WriteFileAtomically(dir / "no\\dir\\gz.ini", "x"), EFCreateError);
}

// A failure at any call of an output file's writing (its creation, any of
// its writes, the mode, the flush, the close, the rename) is raised, and
// leaves the old file whole, or no file where there was none, and no
// temporary file beside it.  A whole TStringList and TMemoryStream save
// alike, being the same routine.
TEST(Files, AFailureAtAnyStepOfAnOutputFileLeavesTheOldFileAndIsRaised) {
  ScratchDir dir;
  // 4096 × 4 = 16384, leaving 3616 bytes, so the data takes 5 writes.
  const std::string data(20000, 'n');  // five writes of 4096 bytes at most
  TFailingFileCalls calls;
  WriteNative(dir.Native() + "/card.txt", "old rows");
  // Count runs the action once without failing anything and returns how many calls it made.
  const int n = calls.Count([&] { WriteFileAtomically(dir / "card.txt", data); });
  ASSERT_EQ(n, 10);  // create, 5 writes, chmod, fsync, close, rename
  // Each of the ten calls is failed in turn, once with the old file present and once without.
  for (int k = 1; k <= n; ++k) {
    SCOPED_TRACE(calls.Kind(k) + " (call " + std::to_string(k) + ")");
    for (const bool existed : {true, false}) {
      if (existed)
        WriteNative(dir.Native() + "/card.txt", "old rows");
      else
        ::unlink((dir.Native() + "/card.txt").c_str());
      calls.failAt = k;
      calls.made.clear();
      EXPECT_THROW(WriteFileAtomically(dir / "card.txt", data), EFCreateError);
      if (existed)
        EXPECT_EQ(ReadWholeFile(dir / "card.txt"), "old rows");
      else
        EXPECT_FALSE(FileExists(dir / "card.txt"));
      // Listing the folder catches any temporary file left beside the target.
      EXPECT_EQ(FolderNames(dir.Native()), existed ? std::vector<std::string>{"card.txt"} : std::vector<std::string>{});
    }
  }
  // A failAt of 0 turns injection off, and the last write checks that the folder is still usable.
  calls.failAt = 0;
  WriteFileAtomically(dir / "card.txt", data);
  EXPECT_EQ(ReadWholeFile(dir / "card.txt"), data);
}

TEST(Files, RegainedWritePermissionFollowsTheUmask) {
  const mode_t oldMask = ::umask(027);
  ScratchDir dir;
  WriteNative(dir.Native() + "/ro.udb", "");
  ::chmod((dir.Native() + "/ro.udb").c_str(), 0444);
  // Clearing the attributes adds back only the write bits the umask allows: 0222 & ~027 = 0200,
  // and 0444 | 0200 = 0644.
  const int attr = FileSetAttr(dir / "ro.udb", 0);
  EXPECT_EQ(::umask(oldMask), 027u);  // read, never changed
  EXPECT_EQ(attr, 0);
  struct stat st {};
  ::stat((dir.Native() + "/ro.udb").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// Output files in a folder others can write to: a symbolic link or a hard
// link planted under the output's name is replaced or refused, never
// written through, and every file is 0660 under any umask.
TEST(Files, OutputFilesNeverWriteThroughAPlantedLinkAndAre0660UnderAnyUmask) {
  // 022 and 077 both differ from the 0660 expected below, so the mode cannot come from the umask.
  for (const mode_t mask : {mode_t{022}, mode_t{077}}) {
    SCOPED_TRACE(mask);
    const mode_t oldMask = ::umask(mask);
    ScratchDir dir;
    const std::string victim = dir.Native() + "/victim";
    WriteNative(victim, "mine");
    ::symlink(victim.c_str(), (dir.Native() + "/card.txt").c_str());
    ::symlink(victim.c_str(), (dir.Native() + "/calc.log").c_str());
    ::link(victim.c_str(), (dir.Native() + "/hard.log").c_str());
    ::symlink((dir.Native() + "/absent").c_str(), (dir.Native() + "/dangling.log").c_str());

    // The planted symlink is replaced: lstat below sees a regular file, and the victim still reads
    // "mine".
    WriteFileAtomically(dir / "card.txt", "rows");
    EXPECT_EQ(ReadWholeFile(AnsiString(victim)), "mine");
    EXPECT_EQ(ReadWholeFile(dir / "card.txt"), "rows");
    struct stat st {};
    ASSERT_EQ(::lstat((dir.Native() + "/card.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0660u);

    // A symlink, a hard link and a dangling symlink are all refused with -1 and errno set. Through
    // the dangling link, "absent" must not be created.
    for (const char* name : {"calc.log", "hard.log", "dangling.log"}) {
      errno = 0;
      EXPECT_EQ(FileOpenAppend(dir / name), -1) << name;
      EXPECT_NE(errno, 0) << name;
    }
    EXPECT_EQ(ReadWholeFile(AnsiString(victim)), "mine");
    EXPECT_FALSE(FileExists(dir / "absent"));

    const int fd = FileOpenAppend(dir / "new.log");
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "a", 1), 1);
    ::close(fd);
    // Opening an existing log again appends rather than truncates, giving "ab".
    const int again = FileOpenAppend(dir / "new.log");
    ASSERT_GE(again, 0);
    ASSERT_EQ(::write(again, "b", 1), 1);
    ::close(again);
    EXPECT_EQ(ReadWholeFile(dir / "new.log"), "ab");
    ::stat((dir.Native() + "/new.log").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    ::umask(oldMask);
  }
}

TEST(Files, ReadOnlyAttributeIsTheAbsenceOfWritePermission) {
  ScratchDir dir;
  WriteNative(dir.Native() + "/GZ.udb", "");
  ::chmod((dir.Native() + "/GZ.udb").c_str(), 0644);
  EXPECT_EQ(FileGetAttr(dir / "GZ.udb") & (faReadOnly | faDirectory), 0);
  // faReadOnly removes every write bit, so 0644 becomes 0444. Setting 0 below makes the file
  // writable again.
  EXPECT_EQ(FileSetAttr(dir / "GZ.udb", faReadOnly), 0);
  EXPECT_NE(FileGetAttr(dir / "GZ.udb") & faReadOnly, 0);
  struct stat st {};
  ::stat((dir.Native() + "/GZ.udb").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  EXPECT_EQ(FileSetAttr(dir / "GZ.udb", 0), 0);
  EXPECT_EQ(FileGetAttr(dir / "GZ.udb") & faReadOnly, 0);
  EXPECT_NE(FileGetAttr(dir.Native().c_str()) & faDirectory, 0);
  // A missing file gives -1, not a set of flags.
  EXPECT_EQ(FileGetAttr(dir / "missing"), -1);
}

TEST(Files, FileAgeRoundTripsThroughFileSetDate) {
  ScratchDir dir;
  WriteNative(dir.Native() + "/f", "");
  // The packed fields are year minus 1980 from bit 25, month from bit 21, day from bit 16, hour
  // from bit 11, minute from bit 5, and seconds halved in the low bits: 46 is 2026 and 10 is 20
  // seconds.
  const int age = (46 << 25) | (3 << 21) | (15 << 16) | (10 << 11) | (30 << 5) | 10;  // 2026-03-15 10:30:20
  EXPECT_EQ(FileSetDate(dir / "f", age), 0);
  EXPECT_EQ(FileAge(dir / "f"), age);
  EXPECT_EQ(FileAge(dir / "missing"), -1);
}

TEST(Files, FindFirstMatchesMasksWithoutRegardToCase) {
  ScratchDir dir;
  for (const char* n : {"gz202601.UDB", "gz202602.udb", "gz.ini", "readme"})
    WriteNative(dir.Native() + "/" + n, "");
  ::mkdir((dir.Native() + "/sub.udb").c_str(), 0777);
  std::vector<AnsiString> names;
  TSearchRec rec;
  // Each '?' matches one character, the upper-case .UDB still matches, and masking out faDirectory
  // leaves out the sub.udb folder.
  for (int rc = FindFirst(dir / "gz??????.udb", faAnyFile & ~faDirectory, rec); rc == 0;
       rc = FindNext(rec))
    names.push_back(rec.Name);
  EXPECT_EQ(names, (std::vector<AnsiString>{"gz202601.UDB", "gz202602.udb"}));
  names.clear();
  for (int rc = FindFirst(dir / "*.*", faAnyFile, rec); rc == 0; rc = FindNext(rec))
    names.push_back(rec.Name);
  // Four files plus the sub.udb folder: readme matches even though it has no dot.
  EXPECT_EQ(names.size(), 5u) << "*.* matches names without a dot and folders";
  EXPECT_NE(FindFirst(dir / "*.xls", faAnyFile, rec), 0);
}

TEST(Files, ProgramFolderIsTheExecutablesUnlessOverridden) {
  char buf[4096];
  // /proc/self/exe links to the running executable, and the folder is cut after its last '/',
  // keeping the slash.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  ASSERT_GT(n, 0);
  std::string exe(buf, static_cast<size_t>(n));
  EXPECT_EQ(ProgramFolder(), exe.substr(0, exe.rfind('/') + 1));
  // An override gets a trailing slash, and an empty override goes back to the executable's folder.
  SetProgramFolderForTesting("/srv/payroll");
  EXPECT_EQ(ProgramFolder(), "/srv/payroll/");
  SetProgramFolderForTesting("");
  EXPECT_EQ(ProgramFolder(), exe.substr(0, exe.rfind('/') + 1));
}

}  // namespace
