// What the operator is told: the engine's and the class library's English
// errors in Chinese (the code kept in the log), and two running copies on
// one employee - the program (B) and another copy's connection (A) - as a
// table of what A does, what B does, what B is told and sees, and what is
// stored.
#include <gtest/gtest.h>

#include <functional>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <memory>

#include "AppTestSupport.h"
#include "FakeDialogService.h"
#include "UiTestSupport.h"
#include "Udb/DBLogger.h"
#include "Udb/UdbDataBase.h"
#include "Udb/UdbErrors.h"
#include "Udb/UdbTable.h"
#include "app/ClerkMessages.h"
#include "app/FrmData.h"
#include "app/FrmMain.h"
#include "app/PayrollProgram.h"
#include "app/StartupForms.h"
#include "platform/core/Files.h"
#include "platform/ui/Forms.h"
#include "platform/core/Exceptions.h"
#include "platform/data/Fields.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Messages.h"

namespace {

bool Has(const AnsiString& text, const char* part) { return text.find(part) != std::string::npos; }

TEST(ClerkMessages, EngineAndLibraryTextsAreToldInChineseAndLogged) {
  struct TCase {
    std::function<void()> raise;
    const char* told;    // a part of what the operator reads
    const char* logged;  // a part of the log line ("" when nothing is translated)
  } cases[] = {
      {[] { throw EUdbDatabaseError(10249, "", "The requested lock could not be obtained. The request timed out"); },
       "另一位操作员修改", "10249"},
      {[] { throw EUdbDatabaseError(8708, "", "Record Deleted/Key Modified"); }, "已被另一位操作员删除", "8708"},
      {[] { throw EUdbDatabaseError(8449, "", "Cannot open the requested file"); }, "数据库文件正被使用", "8449"},
      {[] { throw EConvertError("'12abc' is not a valid floating point value"); }, "“12abc”不是有效的数字",
       "'12abc' is not a valid floating point value"},
      {[] { throw EConvertError("'x1' is not a valid integer value"); }, "“x1”不是有效的数字", "x1"},
      {[] { throw EDatabaseError("'maybe' is not a valid boolean value"); }, "“maybe”不是有效的是/否值", "maybe"},
      {[] { throw EZeroDivide("Floating point division by zero"); }, "除数为零", "division by zero"},
      {[] { throw EInOutError("\r备份失败"); }, "\r备份失败", ""},
  };
  for (const auto& c : cases) {
    UdbLogger().Clear();
    try {
      c.raise();
      FAIL();
    } catch (const std::exception& e) {
      SCOPED_TRACE(e.what());
      const AnsiString told = payroll::ClerkText(e);
      EXPECT_TRUE(Has(told, c.told)) << told;
      if (*c.logged) {
        ASSERT_GE(UdbLogger().LineCount(), 1);
        EXPECT_TRUE(Has(UdbLogger().Lines().back(), c.logged)) << UdbLogger().Lines().back();
        EXPECT_FALSE(Has(told, "not a valid")) << told;
      }
    }
  }
}

// The program (B) over the test folder and another running copy (A) with
// its own connection, both on employee 01010001 张三 (基本工资 F01 1000).
class TwoOperators : public TMainFormTest {
 protected:
  void SetUp() override {
    TMainFormTest::SetUp();
    if (HasFatalFailure()) return;
    FrmData->UdbDataBase1->SetLockRetryMaximum(2);
    FrmData->UdbDataBase1->SetLockRetryInterval(5);
    other.SetDirectory(db->Folder());
    other.SetDataBaseName("GZ.udb");
    other.SetMasterKey("marblequay");
    other.SetLockRetryMaximum(2);
    other.SetLockRetryInterval(5);
    other.SetConnected(true);
    a.SetDataBase(&other);
    a.SetTableName("gzk");
    a.Open();
    ASSERT_TRUE(a.Locate("ZGBH", "01010001", {}));
    gzk = FrmData->TblGzk;
    ASSERT_TRUE(gzk->Locate("ZGBH", "01010001", {}));
    frmMain->Notebook1->SetActivePage("TbsZgKq");
    for (int i = 0; i < frmMain->PanelZgKq->ControlCount() && !box; ++i) {
      auto* e = dynamic_cast<TDBEdit*>(frmMain->PanelZgKq->Controls(i));
      if (e && e->DataField() == "F01") box = e;
    }
    ASSERT_NE(box, nullptr);
  }
  void TearDown() override {
    if (a.Active() && a.State() != dsBrowse) a.Cancel();
    a.Close();
    TMainFormTest::TearDown();
  }
  // B types one key into the 基本工资 box; what B is told (empty when nothing).
  AnsiString BTypes(char key) {
    dialogs.Boxes.clear();
    try {
      box->Perform(WM_CHAR, static_cast<unsigned char>(key));
    } catch (const std::exception& e) {
      return e.what();
    }
    return dialogs.Boxes.empty() ? AnsiString() : dialogs.Boxes.back().Text;
  }
  AnsiString BDeletes() {
    try {
      gzk->Delete();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
  double Stored() {
    TUdbTable t;
    t.SetDataBase(&other);
    t.SetTableName("gzk");
    t.Open();
    return t.Locate("ZGBH", "01010001", {}) ? t.FieldByName("F01")->AsFloat() : -1;
  }

  TUdbDataBase other;
  TUdbTable a;
  TUdbTable* gzk = nullptr;
  TDBEdit* box = nullptr;
};

TEST_F(TwoOperators, TheSecondIsRefusedWhenEditingStartsAndSeesTheStoredRow) {
  // A types 3100 without leaving the box: A's row is in edit.
  a.Edit();
  a.FieldByName("F01")->SetAsFloat(3100);
  const AnsiString told = BTypes('9');
  EXPECT_TRUE(Has(told, "职工 01010001 张三 的数据正由另一位操作员修改")) << told;
  EXPECT_NE(gzk->State(), dsEdit);
  EXPECT_DOUBLE_EQ(gzk->FieldByName("F01")->AsFloat(), 1000);
  EXPECT_EQ(box->Text(), gzk->FieldByName("F01")->DisplayText());
  // B's delete is refused too, and the employee stays.
  const AnsiString toldDelete = BDeletes();
  EXPECT_TRUE(Has(toldDelete, "职工 01010001 张三") && Has(toldDelete, "不能删除")) << toldDelete;
  a.Post();
  EXPECT_DOUBLE_EQ(Stored(), 3100);
}

TEST_F(TwoOperators, AnEditAfterTheOtherSavedStartsFromTheStoredValues) {
  a.Edit();
  a.FieldByName("F01")->SetAsFloat(3100);
  a.Post();
  // B's screen still shows 1000; its first key starts the edit on 3100.
  EXPECT_EQ(BTypes('9'), "");
  ASSERT_EQ(gzk->State(), dsEdit);
  EXPECT_DOUBLE_EQ(gzk->FieldByName("F01")->AsFloat(), 3100);
  gzk->Cancel();
  EXPECT_DOUBLE_EQ(Stored(), 3100);
}

TEST_F(TwoOperators, ARowDeletedByTheOtherIsToldAndNotWrittenBack) {
  a.Delete();
  const AnsiString told = BTypes('9');
  EXPECT_TRUE(Has(told, "已被另一位操作员删除")) << told;
  EXPECT_FALSE(Has(told, "8708")) << told;
  EXPECT_NE(gzk->State(), dsEdit);
  EXPECT_DOUBLE_EQ(Stored(), -1);
}

// --- two programs on one folder -------------------------------------------------
//
// Two running copies of the program, each a process of its own with its
// own windows (on the test X server when the tests run there), on one data
// folder.  Program A is this test program started again in a process of
// its own; it runs ProgramAForTesting only.  They talk through two pipes:
// A says 'h' once its first key into 张三's 基本工资 box has put the row
// into edit, B says 's' when A is to save, A says 'd' when it has saved.

// The 基本工资 box of the attendance page.
TDBEdit* WageBox() {
  frmMain->Notebook1->SetActivePage("TbsZgKq");
  for (int i = 0; i < frmMain->PanelZgKq->ControlCount(); ++i) {
    auto* e = dynamic_cast<TDBEdit*>(frmMain->PanelZgKq->Controls(i));
    if (e && e->DataField() == "F01") return e;
  }
  return nullptr;
}

// Waits up to 30 s for one byte from fd; 0 when none came.
char Receive(int fd) {
  pollfd p{fd, POLLIN, 0};
  char c = 0;
  if (::poll(&p, 1, 30000) != 1 || ::read(fd, &c, 1) != 1) return 0;
  return c;
}

// Runs only inside program A (PAYROLL_PROGRAM_A_FOR_TESTING="folder
// to-B-fd from-B-fd").
TEST(TwoProgramsForTesting, ProgramA) {
  const char* role = std::getenv("PAYROLL_PROGRAM_A_FOR_TESTING");
  if (!role) GTEST_SKIP() << "program A of TwoPrograms only";
  char folder[4096] = {};
  int toB = -1, fromB = -1;
  ASSERT_EQ(std::sscanf(role, "%4095s %d %d", folder, &toB, &fromB), 3);
  EnsureUiApp();
  TFakeDialogService dialogs;
  SetProgramFolderForTesting(folder);
  SetCurrentDir(folder);
  payroll::InstallClerkMessages();
  payroll::CreatePayrollForms();
  ASSERT_NE(frmMain, nullptr);
  TDBEdit* box = WageBox();
  ASSERT_NE(box, nullptr);
  TUdbTable* gzk = FrmData->TblGzk;
  ASSERT_TRUE(gzk->Locate("ZGBH", "01010001", {}));
  // A types 3100 and does not leave the box.
  box->SelectAll();
  for (const char* key : {"3", "1", "0", "0"}) PressKey(box, Qt::Key_0 + (key[0] - '0'), key);
  ASSERT_EQ(gzk->State(), dsEdit);
  EXPECT_EQ(box->Text(), "3100");
  ASSERT_EQ(::write(toB, "h", 1), 1);
  ASSERT_EQ(Receive(fromB), 's');
  frmMain->DBNav->BtnClick(nbPost);  // the navigator's ✓
  EXPECT_EQ(gzk->State(), dsBrowse);
  EXPECT_DOUBLE_EQ(gzk->FieldByName("F01")->AsFloat(), 3100);
  EXPECT_TRUE(dialogs.Boxes.empty());
  ASSERT_EQ(::write(toB, "d", 1), 1);
  Application->OnException = nullptr;
  FreeStartupForms();
}

class TwoPrograms : public TMainFormTest {};

TEST_F(TwoPrograms, TheSecondIsRefusedByNameSeesTheStoredValueAndThenStartsFromTheFirstsSave) {
  FrmData->UdbDataBase1->SetLockRetryMaximum(2);
  FrmData->UdbDataBase1->SetLockRetryInterval(5);
  payroll::InstallClerkMessages();
  TDBEdit* box = WageBox();
  ASSERT_NE(box, nullptr);
  TUdbTable* gzk = FrmData->TblGzk;
  ASSERT_TRUE(gzk->Locate("ZGBH", "01010001", {}));

  int aToB[2], bToA[2];
  ASSERT_EQ(::pipe(aToB), 0);
  ASSERT_EQ(::pipe(bToA), 0);
  const std::string role = std::string(db->Folder()) + " " + std::to_string(aToB[1]) + " " + std::to_string(bToA[0]);
  const pid_t a = ::fork();
  ASSERT_GE(a, 0);
  if (a == 0) {
    ::setenv("PAYROLL_PROGRAM_A_FOR_TESTING", role.c_str(), 1);
    ::execl("/proc/self/exe", "program-a", "--gtest_filter=TwoProgramsForTesting.ProgramA", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(aToB[1]);
  ::close(bToA[0]);
  ASSERT_EQ(Receive(aToB[0]), 'h') << "program A did not start editing";

  // B types into the same box: refused by name, the stored value shown.
  box->SelectAll();
  PressKey(box, Qt::Key_9, "9");
  ASSERT_EQ(dialogs.Boxes.size(), 1u);
  EXPECT_EQ(dialogs.Boxes[0].Text, "\r职工 01010001 张三 的数据正由另一位操作员修改，现显示的是已保存的数据，请稍后再修改。");
  EXPECT_NE(gzk->State(), dsEdit);
  EXPECT_DOUBLE_EQ(gzk->FieldByName("F01")->AsFloat(), 1000);
  EXPECT_EQ(box->Text(), gzk->FieldByName("F01")->DisplayText());

  // A saves; B's next key starts from A's saved value.
  ASSERT_EQ(::write(bToA[1], "s", 1), 1);
  ASSERT_EQ(Receive(aToB[0]), 'd');
  dialogs.Boxes.clear();
  box->SelectAll();
  PressKey(box, Qt::Key_9, "9");
  EXPECT_TRUE(dialogs.Boxes.empty());
  ASSERT_EQ(gzk->State(), dsEdit);
  EXPECT_DOUBLE_EQ(gzk->FieldByName("F01")->AsFloat(), 3100);
  gzk->Cancel();

  int status = 0;
  ASSERT_EQ(::waitpid(a, &status, 0), a);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "program A failed: " << status;
  ::close(aToB[0]);
  ::close(bToA[1]);
  TUdbTable* stored = db->OpenTable("gzk");
  ASSERT_TRUE(stored->Locate("ZGBH", "01010001", {}));
  EXPECT_DOUBLE_EQ(stored->FieldByName("F01")->AsFloat(), 3100);
  Application->OnException = nullptr;
}

}  // namespace
