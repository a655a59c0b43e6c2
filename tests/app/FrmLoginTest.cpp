// The login dialog on its own: whole operator codes and exact passwords, a
// clear password replaced by its hash on first use, an operator table
// without the hash column upgraded, the dialog's design and its keys.
#include <gtest/gtest.h>

#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <memory>

#include "AppTestSupport.h"
#include "FakeDialogService.h"
#include "UiTestSupport.h"
#include "Udb/UdbTable.h"
#include "app/FrmData.h"
#include "app/DemoData.h"
#include "app/FrmLogin.h"
#include "app/OperatorPasswords.h"
#include "Udb/RestructureDefs.h"
#include "app/FrmMain.h"
#include "app/FrmSplash.h"
#include "app/GzSettings.h"
#include "app/PayrollProgram.h"
#include "app/StartupForms.h"
#include "decor/SbStatusBar.h"
#include "decor/XPStyler.h"
#include "platform/core/Files.h"
#include "platform/core/TempFiles.h"
#include "platform/data/Fields.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/VirtualKeys.h"

namespace {

// Each test gets a fresh database and a global FrmData built before the form. TearDown frees them
// in reverse order, form first, then the module, and resets the global to null. LoginResult starts
// at "ERROR", so only a successful login sets "OK".
class Login : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureUiApp();
    db = std::make_unique<TTestPayrollDb>();
    FrmData = new TFrmData(nullptr);
    form = std::make_unique<TFrmLogin>(nullptr);
    LoginResult = "ERROR";
  }
  void TearDown() override {
    form.reset();
    delete FrmData;
    FrmData = nullptr;
  }
  // Try fills both edits directly and calls the login handler, without going through key events.
  void Try(const char* code, const char* password) {
    form->EditUserDm->SetText(code);
    form->EditUserPass->SetText(password);
    form->BitBtnLoginClick(nullptr);
  }
  std::unique_ptr<TTestPayrollDb> db;
  std::unique_ptr<TFrmLogin> form;
  TFakeDialogService dialogs;
};

// Each case clears the recorded boxes and resets LoginResult, so a result cannot carry over from
// the case before. The table's operator is admin, yet ADMIN logs in; AD, A, ADMINX and empty codes
// find nobody. Passwords compare exactly, so secret fails where Secret succeeds.
TEST_F(Login, OnlyAWholeCodeFindsAnOperatorAndPasswordsAreExact) {
  struct Case {
    const char* code;
    const char* password;
    const char* box;       // the error box, or null for a login
    const char* userName;  // of the logged-in user
  };
  // Userid in table order: admin/管理员/Secret, ADX/张会计/abc.
  const Case cases[] = {
      {"ADMIN", "Secret", nullptr, "管理员"},  // the box types upper case
      {"AD", "Secret", "输入的用户代码不存在!", nullptr},  // never a prefix
      {"A", "abc", "输入的用户代码不存在!", nullptr},
      {"ADX", "abc", nullptr, "张会计"},
      {"", "Secret", "输入的用户代码不存在!", nullptr},  // an empty code finds nobody
      {"", "", "输入的用户代码不存在!", nullptr},
      {"ADX", "Secret", "输入的密码不正确!", nullptr},
      {"ADMIN", "secret", "输入的密码不正确!", nullptr},
      {"ZZ", "Secret", "输入的用户代码不存在!", nullptr},
      {"ADMINX", "Secret", "输入的用户代码不存在!", nullptr},
  };
  for (const Case& c : cases) {
    dialogs.Boxes.clear();
    LoginResult = "ERROR";
    Try(c.code, c.password);
    if (c.box) {
      EXPECT_EQ(LoginResult, "ERROR") << c.code;
      ASSERT_EQ(dialogs.Boxes.size(), 1u) << c.code;
      EXPECT_EQ(dialogs.Boxes[0].Text, c.box);
    } else {
      EXPECT_EQ(LoginResult, "OK") << c.code << "/" << c.password;
      EXPECT_TRUE(dialogs.Boxes.empty());
      EXPECT_EQ(form->LoginUserName, c.userName);
    }
  }
}

// The first login with the clear password stores a hash beginning "pbkdf2-sha256$" in the hash
// column and empties UserPass.
TEST_F(Login, AClearPasswordIsAcceptedOnceAndReplacedByItsHash) {
  TUdbTable* users = FrmData->TblUser;
  Try("ADX", "abc");
  ASSERT_EQ(LoginResult, "OK");
  ASSERT_TRUE(payroll::LocateUserCode(users, "ADX"));
  const AnsiString hash = users->FieldByName(payroll::kUserHashField)->AsString();
  EXPECT_EQ(hash.substr(0, 14), "pbkdf2-sha256$");
  EXPECT_EQ(users->FieldByName("UserPass")->AsString(), "");
  // The next logins check the hash; the other operator's row is untouched.
  LoginResult = "ERROR";
  Try("ADX", "abd");
  EXPECT_EQ(LoginResult, "ERROR");
  EXPECT_EQ(dialogs.Boxes.back().Text, "输入的密码不正确!");
  Try("ADX", "abc");
  EXPECT_EQ(LoginResult, "OK");
  ASSERT_TRUE(payroll::LocateUserCode(users, "admin"));
  EXPECT_EQ(users->FieldByName("UserPass")->AsString(), "Secret");
  EXPECT_EQ(users->FieldByName(payroll::kUserHashField)->AsString(), "");
}

// The inner block drops the hash column from Userid over its own exclusive connection, then closes
// it before FrmData is built. The module adds the column back, and a login with the old clear
// password fills it with a matching hash and empties UserPass.
TEST(OperatorTableUpgrade, AFileWithoutTheHashColumnGetsItAndItsOperatorsStillLogIn) {
  EnsureUiApp();
  TTestPayrollDb db;
  {
    // Userid as files made before the hash column have it.
    TUdbDataBase own;
    own.SetDataBaseName(payroll::kDatabaseName);
    own.SetDirectory(db.Folder());
    own.SetMasterKey(payroll::kMasterKey);
    own.SetExclusive(true);
    own.SetConnected(true);
    TUdbTable t;
    t.SetDataBase(&own);
    t.SetTableName("Userid");
    TRestructureFieldDefs* fields = t.GetRestructureFieldDefs();
    fields->Delete(fields->Find(payroll::kUserHashField)->Index());
    t.RestructureTable();
  }
  FrmData = new TFrmData(nullptr);
  TUdbTable* users = FrmData->TblUser;
  ASSERT_NE(users->FindField(payroll::kUserHashField), nullptr);
  auto form = std::make_unique<TFrmLogin>(nullptr);
  TFakeDialogService dialogs;
  form->EditUserDm->SetText("ADMIN");
  form->EditUserPass->SetText("Secret");
  LoginResult = "ERROR";
  form->BitBtnLoginClick(nullptr);
  EXPECT_EQ(LoginResult, "OK");
  ASSERT_TRUE(payroll::LocateUserCode(users, "admin"));
  EXPECT_TRUE(payroll::OperatorPasswordMatches(users->FieldByName(payroll::kUserHashField)->AsString(), "Secret"));
  EXPECT_EQ(users->FieldByName("UserPass")->AsString(), "");
  form.reset();
  delete FrmData;
  FrmData = nullptr;
}

// The design values are checked literally: 309 by 203, centred on the screen, only the system-menu
// icon, a 12-character upper-case code edit, a password masked with '*', a cancel button, and a
// glyph on the login button.
TEST_F(Login, TheDialogIsDesignedAsSpecified) {
  EXPECT_EQ(form->Caption(), "系统登录");
  EXPECT_EQ(form->Width(), 309);
  EXPECT_EQ(form->Height(), 203);
  EXPECT_EQ(form->Position(), poScreenCenter);
  EXPECT_EQ(form->BorderIcons(), TBorderIcons{biSystemMenu});
  EXPECT_TRUE(form->KeyPreview());
  EXPECT_EQ(form->EditUserDm->MaxLength(), 12);
  EXPECT_EQ(form->EditUserDm->CharCase(), ecUpperCase);
  EXPECT_EQ(form->EditUserPass->PasswordChar(), '*');
  EXPECT_EQ(form->BitBtnLogin->Caption(), "确 定");
  EXPECT_TRUE(form->BitBtnCancel->Cancel());
  EXPECT_GT(form->BitBtnLogin->Glyph()->Width(), 0);
}

// KeyPreview lets the form handle keys before its controls do. Down moves focus to the password
// edit and up moves it back. Enter is consumed by being set to 0, and it moves focus forward.
TEST_F(Login, TheCodeEditUpperCasesAndTheKeysMoveTheFocus) {
  form->Show();
  form->FormActivate(form.get());
  Pump();
  EXPECT_EQ(form->ActiveControl(), form->EditUserDm);
  std::uint16_t down = VK_DOWN;
  form->FormKeyDown(form.get(), down, TShiftState());
  EXPECT_EQ(form->ActiveControl(), form->EditUserPass);
  std::uint16_t up = VK_UP;
  form->FormKeyDown(form.get(), up, TShiftState());
  EXPECT_EQ(form->ActiveControl(), form->EditUserDm);
  char enter = '\r';
  form->FormKeyPress(form.get(), enter);
  EXPECT_EQ(enter, 0) << "Enter is swallowed";
  EXPECT_EQ(form->ActiveControl(), form->EditUserPass);
  form->Hide();
}

// Logging in from the keyboard: Enter in the code edit only moves on to the
// password (no attempt with an empty password), Enter there moves on to
// "确 定", and Enter on that button logs in.
TEST_F(Login, EnterMovesThroughTheDialogAndOnTheButtonLogsIn) {
  form->Show();
  form->FormActivate(form.get());
  Pump();
  ASSERT_EQ(form->ActiveControl(), form->EditUserDm);
  form->EditUserDm->SetText("ADMIN");
  // PressKey sends a real Return to the focused control, unlike the direct handler calls in the
  // test above.
  PressKey(form->EditUserDm, Qt::Key_Return, QStringLiteral("\r"));
  EXPECT_TRUE(dialogs.Boxes.empty());
  EXPECT_EQ(LoginResult, "ERROR");
  ASSERT_EQ(form->ActiveControl(), form->EditUserPass);
  form->EditUserPass->SetText("Secret");
  // Enter in the password edit only moves focus to the button. The login happens on the button's
  // Enter and shows no box.
  PressKey(form->EditUserPass, Qt::Key_Return, QStringLiteral("\r"));
  EXPECT_EQ(LoginResult, "ERROR");
  ASSERT_EQ(form->ActiveControl(), form->BitBtnLogin);
  PressKey(form->BitBtnLogin, Qt::Key_Return, QStringLiteral("\r"));
  EXPECT_EQ(LoginResult, "OK");
  EXPECT_TRUE(dialogs.Boxes.empty());
  form->Hide();
}

}  // namespace
