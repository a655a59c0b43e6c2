// Backup and restore over a test database: the monthly file name, a
// backup made while connected (and a later one of the month replacing
// it), the missing folder, the restore refused while another connection
// holds the file, and a restore that is reopened with the backup's data.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "AppTestSupport.h"
#include "FakeDialogService.h"
#include "UiTestSupport.h"
#include "Udb/UdbDataBase.h"
#include "Udb/UdbTable.h"
#include "app/Backup.h"
#include "app/DemoData.h"
#include "app/FrmData.h"
#include "app/FrmLogin.h"
#include "app/FrmMain.h"
#include "app/PayrollProgram.h"
#include "app/StartupForms.h"
#include "platform/ui/StdCtrls.h"
#include "platform/core/FileModes.h"
#include "platform/core/Files.h"
#include "platform/data/Fields.h"

using namespace payroll;

namespace {

// Each test gets its own db and dialogs. The dialogs object records every message box in Boxes and
// answers file dialogs from FileAnswers. gzk is opened through the TblGzkIndex1 index, so First()
// means the first row in that index.
class BackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureUiApp();
    gzk = db.OpenTable("gzk", "TblGzkIndex1");
  }
  // Posts right away, so the value is in the file before the next backup or restore reads the
  // file.
  void SetFirstName(const char* name) {
    gzk->First();
    gzk->Edit();
    gzk->FieldByName("XM")->SetAsString(name);
    gzk->Post();
  }
  // The first employee's name in a database file of folder.
  static AnsiString FirstName(const AnsiString& folder, const AnsiString& file) {
    // Opens a second, separate connection with the master key and reads the first gzk row. It
    // shows what the file holds, not what the live connection has. It closes and disconnects
    // before returning, so no later step finds the file held.
    TUdbDataBase other;
    other.SetDirectory(folder);
    other.SetDataBaseName(file);
    other.SetMasterKey(kMasterKey);
    other.SetConnected(true);
    TUdbTable t;
    t.SetDataBase(&other);
    t.SetTableName("gzk");
    t.SetIndexName("TblGzkIndex1");
    t.Open();
    const AnsiString name = t.FieldByName("XM")->AsString();
    t.Close();
    other.SetConnected(false);
    return name;
  }

  TTestPayrollDb db;
  TFakeDialogService dialogs;
  TUdbTable* gzk = nullptr;
  // 15 December 2003, so BackupFileName ends in gz200312.udb.
  TDateTime december = EncodeDate(2003, 12, 15);
};

TEST_F(BackupTest, OneFilePerMonthTheLaterBackupWins) {
  // The name is the folder, then BackDB, then gz, the four-digit year, the two-digit month and
  // .udb.
  EXPECT_EQ(BackupFileName("C:\\gz\\", december), "C:\\gz\\BackDB\\gz200312.udb");
  // A backup needs BackDB to exist; AMissingBackupFolderFails shows the failure.
  ASSERT_TRUE(ForceDirectories(db.Folder() + "BackDB"));
  SetFirstName("早");
  EXPECT_TRUE(BackupDatabase(db.DataBase(), db.Folder(), december));
  SetFirstName("晚");
  // 31 December is in the same month, so this backup writes gz200312.udb again and replaces the
  // first one.
  EXPECT_TRUE(BackupDatabase(db.DataBase(), db.Folder(), EncodeDate(2003, 12, 31)));
  // One box per backup; the second box is the done message.
  ASSERT_EQ(dialogs.Boxes.size(), 2u);
  EXPECT_EQ(dialogs.Boxes[1].Text, kBackupDone);
  // The separate connection reads the later name, so the second copy replaced the first.
  EXPECT_EQ(FirstName(db.Folder() + "BackDB/", "gz200312.udb"), "晚");
  // The live connection still works, and no table stays locked.
  SetFirstName("今");
  EXPECT_EQ(gzk->FieldByName("XM")->AsString(), "今");
}

TEST_F(BackupTest, ABackupRemovesTheTemporariesOfCopiesKilledHalfWay) {
  ASSERT_TRUE(ForceDirectories(db.Folder() + "BackDB"));
  const AnsiString target = BackupFileName(db.Folder(), december);
  const AnsiString dir = db.Folder() + "BackDB/";
  // Two files have this month's name plus a dot and six characters. Beside them are another
  // month's file, a four-character suffix and an unrelated name.
  for (const char* name : {"gz200312.udb.a1B2c3", "gz200312.udb.XXXXXX", "gz200311.udb.a1B2c3", "gz200312.udb.keep",
                           "notes.txt"})
    std::ofstream(MapPath(dir + name)) << "half";
  // Only the two gz200312.udb.<six characters> files may go; the next checks show that.
  EXPECT_TRUE(BackupDatabase(db.DataBase(), db.Folder(), december));
  EXPECT_FALSE(FileExists(dir + "gz200312.udb.a1B2c3"));
  EXPECT_FALSE(FileExists(dir + "gz200312.udb.XXXXXX"));
  // Another month's, and names of another form, are not this backup's.
  for (const char* name : {"gz200311.udb.a1B2c3", "gz200312.udb.keep", "notes.txt"})
    EXPECT_TRUE(FileExists(dir + name)) << name;
  EXPECT_TRUE(FileExists(target));
}

TEST_F(BackupTest, ABackupIsForOwnerAndGroupOnlyWhateverTheDatabaseHad) {
  ASSERT_TRUE(ForceDirectories(db.Folder() + "BackDB"));
  // The database file is made readable by all first. The backup must still get kDataFileMode, not
  // the source file's mode.
  ASSERT_EQ(FileSetMode(db.Folder() + kDatabaseName, 0644), 0);  // a file of an older version
  ASSERT_TRUE(BackupDatabase(db.DataBase(), db.Folder(), december));
  struct stat st {};
  ASSERT_EQ(::stat(MapPath(BackupFileName(db.Folder(), december)).c_str(), &st), 0);
  // Masking with 0777 keeps only the permission bits of st_mode.
  EXPECT_EQ(st.st_mode & 0777, kDataFileMode);
}

TEST_F(BackupTest, AMissingBackupFolderFails) {
  ASSERT_TRUE(RemoveDir(db.Folder() + "BackDB"));  // a built folder carries it
  // With no folder the backup returns false and shows kBackupFailed as its only box.
  EXPECT_FALSE(BackupDatabase(db.DataBase(), db.Folder(), december));
  ASSERT_EQ(dialogs.Boxes.size(), 1u);
  EXPECT_EQ(dialogs.Boxes[0].Text, kBackupFailed);
}

TEST_F(BackupTest, RestoreRefusedWhileAnotherCopyIsConnectedThenRestored) {
  ASSERT_TRUE(ForceDirectories(db.Folder() + "BackDB"));
  SetFirstName("备份");
  ASSERT_TRUE(BackupDatabase(db.DataBase(), db.Folder(), december));
  SetFirstName("之后");
  const AnsiString backup = BackupFileName(db.Folder(), december);
  // Counts calls of the terminate callback. Only a restore that succeeds calls it, once; each
  // refusal leaves it at 0.
  int terminated = 0;
  const auto terminate = [&] { ++terminated; };

  // Cancelled, then a file that does not exist.
  EXPECT_FALSE(RestoreDatabase(db.DataBase(), db.Folder(), terminate));
  // FileAnswers was empty just before, so the previous restore saw the file dialog cancelled. This
  // answer names a file that does not exist.
  dialogs.FileAnswers = {db.Folder() + "BackDB\\none.udb"};
  EXPECT_FALSE(RestoreDatabase(db.DataBase(), db.Folder(), terminate));
  EXPECT_EQ(dialogs.Boxes.back().Text, kRestoreNoFile);

  // Another running copy holds the database.
  {
    // A second connection on the live file stands for another running copy. While it is connected
    // the restore must be refused.
    TUdbDataBase other;
    other.SetDirectory(db.Folder());
    other.SetDataBaseName(kDatabaseName);
    other.SetMasterKey(kMasterKey);
    other.SetConnected(true);
    dialogs.FileAnswers = {backup};
    EXPECT_FALSE(RestoreDatabase(db.DataBase(), db.Folder(), terminate));
    // The refusal text is three parts in order: failed, in use, current data kept.
    EXPECT_EQ(dialogs.Boxes.back().Text, AnsiString(kRestoreFailed) + kRestoreInUse + kRestoreKeptCurrent);
    EXPECT_EQ(terminated, 0);
    // After the refusal the live connection is still up, and gzk is open on the current rows.
    EXPECT_TRUE(db.DataBase().Connected());
    // The tables open before are open again, not blank pages.
    ASSERT_TRUE(gzk->Active());
    gzk->First();
    EXPECT_EQ(gzk->FieldByName("XM")->AsString(), "之后");
    other.SetConnected(false);
  }
  // Once the other connection is gone, the file still holds the name written after the backup; the
  // refused restore changed nothing.
  EXPECT_EQ(FirstName(db.Folder(), kDatabaseName), "之后");

  // The live table is closed before the restore that goes through, as in the next test.
  gzk->Close();
  dialogs.FileAnswers = {backup};
  EXPECT_TRUE(RestoreDatabase(db.DataBase(), db.Folder(), terminate));
  // Success tells the operator to restart, calls terminate once and leaves the database
  // disconnected.
  EXPECT_EQ(dialogs.Boxes.back().Text, AnsiString(kRestoreDone) + "\r" + kRestartPlease);
  EXPECT_EQ(terminated, 1);
  EXPECT_FALSE(db.DataBase().Connected());
  // Started again: the restored data.
  EXPECT_EQ(FirstName(db.Folder(), kDatabaseName), "备份");
}

// Files that are no payroll backup: each is refused before anything of the
// live database changes, with the reason; the program keeps working on
// the data it had.
TEST_F(BackupTest, RestoreRefusesWhatIsNoPayrollDatabaseAndKeepsTheCurrentData) {
  ASSERT_TRUE(ForceDirectories(db.Folder() + "BackDB"));
  SetFirstName("备份");
  ASSERT_TRUE(BackupDatabase(db.DataBase(), db.Folder(), december));
  SetFirstName("之后");
  const AnsiString dir = db.Folder() + "BackDB/";
  const AnsiString backup = BackupFileName(db.Folder(), december);
  // The backup's bytes, kept to build the half-cut file.
  std::string whole;
  {
    std::ifstream in(MapPath(backup), std::ios::binary);
    whole.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Writes raw bytes into BackDB and returns the path handed to the file dialog.
  const auto write = [&](const char* name, const std::string& bytes) {
    std::ofstream(MapPath(dir + name), std::ios::binary) << bytes;
    return dir + name;
  };
  // Creates an encrypted database with the given key and one table, gzk or orders, holding only a
  // 15-character ZGBH field. Its gzk therefore has none of the pay fields.
  const auto foreign = [&](const char* name, const char* key, bool payrollTables) {
    TUdbDataBase other;
    other.SetDirectory(dir);
    other.SetDataBaseName(name);
    other.SetEncrypted(true);
    other.SetMasterKey(key);
    other.CreateDatabase();
    other.SetMasterKey(key);
    other.SetConnected(true);
    TUdbTable t;
    t.SetDataBase(&other);
    t.SetTableName(payrollTables ? "gzk" : "orders");
    t.FieldDefs()->Add("ZGBH", ftString, 15);
    t.CreateTable();
    return dir + name;
  };
  struct {
    const char* name;
    AnsiString file;
    const char* reason;
  } cases[] = {
      {"a text file", write("text.udb", "职工工资数据\r\n"), kRestoreNotPayrollFile},
      {"an empty file", write("empty.udb", ""), kRestoreNotPayrollFile},
      {"a database of another key", foreign("otherkey.udb", "anotherkey", true), kRestoreNotPayrollFile},
      {"a database of other tables", foreign("orders.udb", kMasterKey, false), kRestoreMissingTable},
      {"gzk without its pay fields", foreign("short.udb", kMasterKey, true), kRestoreMissingTable},
      {"a backup cut in half", write("half.udb", whole.substr(0, whole.size() / 2)), ""},
  };
  // Counted over all cases; it must stay 0.
  int terminated = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs.FileAnswers = {c.file};
    EXPECT_FALSE(RestoreDatabase(db.DataBase(), db.Folder(), [&] { ++terminated; }));
    const AnsiString told = dialogs.Boxes.back().Text;
    // rfind from position 0 equal to 0 means the text begins with kRestoreFailed.
    EXPECT_EQ(told.rfind(kRestoreFailed, 0), 0u) << told;
    // The half-cut backup has an empty reason; for it only the prefix and the kept-current part
    // are checked.
    if (*c.reason) {
      EXPECT_NE(told.find(c.reason), std::string::npos) << told;
    }
    EXPECT_NE(told.find(kRestoreKeptCurrent), std::string::npos) << told;
    EXPECT_EQ(terminated, 0);
    EXPECT_TRUE(db.DataBase().Connected());
    EXPECT_TRUE(gzk->Active());
    // No GZ.udb.restore may be left beside the database after a refusal.
    EXPECT_FALSE(FileExists(db.Folder() + "GZ.udb.restore"));
    EXPECT_EQ(FirstName(db.Folder(), kDatabaseName), "之后");
  }
  // The sound backup still restores.
  gzk->Close();
  dialogs.FileAnswers = {backup};
  // After every refusal, the real backup still restores.
  EXPECT_TRUE(RestoreDatabase(db.DataBase(), db.Folder(), [&] { ++terminated; }));
  EXPECT_EQ(FirstName(db.Folder(), kDatabaseName), "备份");
}

}  // namespace

namespace {

TEST_F(BackupTest, AnotherConnectionWritingKeepsTheBackupOut) {
  ASSERT_TRUE(ForceDirectories(db.Folder() + "BackDB"));
  TUdbDataBase other;
  other.SetDirectory(db.Folder());
  other.SetDataBaseName(kDatabaseName);
  other.SetMasterKey(kMasterKey);
  other.SetConnected(true);
  TUdbTable t;
  t.SetDataBase(&other);
  t.SetTableName("bm");
  t.Open();
  // A table lock held through the other connection is enough to keep the backup from running.
  t.LockTable(true);
  EXPECT_FALSE(BackupDatabase(db.DataBase(), db.Folder(), december));
  EXPECT_EQ(dialogs.Boxes.back().Text, kBackupFailed);
  // The failed backup leaves no file under the month's name.
  EXPECT_FALSE(FileExists(BackupFileName(db.Folder(), december)));
  t.LockTable(false);
  // Once the lock is released, the backup succeeds while the other connection is still connected.
  EXPECT_TRUE(BackupDatabase(db.DataBase(), db.Folder(), december));
  t.Close();
  other.SetConnected(false);
}

}  // namespace

namespace {

TEST(BackupDialog, TheBackupButtonCopiesTheDataModulesDatabase) {
  EnsureUiApp();
  TTestPayrollDb db;
  TFakeDialogService dialogs;
  const AnsiString oldDir = GetCurrentDir();
  // The forms are created with the test folder as the current directory; the old directory is
  // restored at the end.
  SetCurrentDir(db.Folder());
  CreatePayrollForms();
  ASSERT_NE(FrmBackData, nullptr);
  ASSERT_TRUE(ForceDirectories(db.Folder() + "BackDB"));
  InstallBackupButtons(FrmBackData);
  // If the second install added a handler, the click would show two boxes instead of the one
  // checked below.
  InstallBackupButtons(FrmBackData);  // once only
  auto* back = dynamic_cast<TButton*>(FrmBackData->FindComponent("BtnBack"));
  ASSERT_NE(back, nullptr);
  back->Click();
  ASSERT_EQ(dialogs.Boxes.size(), 1u);
  EXPECT_EQ(dialogs.Boxes[0].Text, kBackupDone);
  // The button names the backup by today's Date().
  EXPECT_TRUE(FileExists(BackupFileName(db.Folder(), Date())));
  EXPECT_TRUE(FrmData->UdbDataBase1->Connected());
  FreeStartupForms();
  SetCurrentDir(oldDir);
}

}  // namespace
