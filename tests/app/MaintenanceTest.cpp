// The maintenance checks over a test database: departments and categories
// in use cannot be deleted, the last operator can (with the warning), and
// the password change refuses a wrong old password or a mismatch.
#include <gtest/gtest.h>

#include <QTimer>
#include <QWidget>

#include <vector>

#include "AppTestSupport.h"
#include "FakeDialogService.h"
#include "GraphicsTestSupport.h"
#include "UiTestSupport.h"
#include "Udb/UdbTable.h"
#include "app/GzSettings.h"
#include "app/FrmData.h"
#include "app/FrmLogin.h"
#include "app/FrmMain.h"
#include "app/Maintenance.h"
#include "app/OperatorPasswords.h"
#include "app/PayrollProgram.h"
#include "app/StartupForms.h"
#include "platform/core/Files.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"
#include "platform/data/Fields.h"
#include "platform/ui/Dialogs.h"

using namespace payroll;

namespace {

// These tests call the maintenance functions directly on tables opened from the test database,
// without building the program's forms. gzk is the employee table under the index TblGzkIndex1,
// which the delete checks search.
class MaintenanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureUiApp();
    gzk = db.OpenTable("gzk", "TblGzkIndex1");
  }
  TTestPayrollDb db;
  TFakeDialogService dialogs;
  TUdbTable* gzk = nullptr;
};

// DeleteDepartment returns false and names the reason when employees still belong to the
// department. It returns true only when the row is actually removed.
TEST_F(MaintenanceTest, ADepartmentWithEmployeesStaysAnEmptyOneGoes) {
  TUdbTable* bm = db.OpenTable("bm", "TblBmIndex1");
  ASSERT_TRUE(bm->Locate("BMBH", "0101", {}));
  EXPECT_FALSE(DeleteDepartment(gzk, bm));
  EXPECT_EQ(dialogs.Boxes.back().Text, kDeptHasEmployees);
  EXPECT_EQ(gzk->RecordCount(), 2);  // the blocking employees in view
  bm->Append();
  bm->FieldByName("BMBH")->SetAsString("0102");
  bm->Post();
  ASSERT_TRUE(bm->Locate("BMBH", "0102", {}));
  // IDNO makes DeleteDepartment return false after asking, and the row stays for the IDYES call
  // that follows.
  dialogs.Answers = {IDNO};
  EXPECT_FALSE(DeleteDepartment(gzk, bm));
  EXPECT_EQ(dialogs.Boxes.back().Text, kAskDeleteDept);
  dialogs.Answers = {IDYES};
  EXPECT_TRUE(DeleteDepartment(gzk, bm));
  EXPECT_FALSE(bm->Locate("BMBH", "0102", {}));
}

// 退休 is used by an employee and stays. Deleting 临时工 leaves two categories.
TEST_F(MaintenanceTest, ACategoryInUseCannotBeDeleted) {
  TUdbTable* zgqk = db.OpenTable("zgqk", "");
  ASSERT_TRUE(zgqk->Locate("Zgqk", "退休", {}));
  EXPECT_FALSE(DeleteCategory(gzk, zgqk));
  EXPECT_EQ(dialogs.Boxes.back().Text, kCategoryInUse);
  ASSERT_TRUE(zgqk->Locate("Zgqk", "临时工", {}));
  dialogs.Answers = {IDYES};
  EXPECT_TRUE(DeleteCategory(gzk, zgqk));
  EXPECT_EQ(zgqk->RecordCount(), 2);
}

// The table starts with two operators. The first delete only asks; the second also shows the
// warning, which needs the IDOK queued after IDYES.
TEST_F(MaintenanceTest, DeletingTheLastOperatorWarnsThatNobodyCanLogIn) {
  TUdbTable* users = db.OpenTable("Userid", "");
  dialogs.Answers = {IDYES};
  EXPECT_TRUE(DeleteUser(users));
  EXPECT_EQ(dialogs.Boxes.back().Text, kAskDeleteUser);
  dialogs.Answers = {IDYES, IDOK};
  EXPECT_TRUE(DeleteUser(users));
  EXPECT_EQ(dialogs.Boxes.back().Text, kNoUsersLeft);
  EXPECT_TRUE(users->IsEmpty());
}

// The old password is compared exactly: "ABC" does not match the stored "abc". A mismatch between
// the new password and its confirmation changes nothing, as the UserPass check shows. A successful
// change empties the plain UserPass and stores a hash in kUserHashField that matches the new
// password. After that only the new password is accepted as the old one. admin's row keeps
// "Secret" throughout.
TEST_F(MaintenanceTest, PasswordChangeRefusesWrongOldAndMismatchAndWritesTheNewOne) {
  TUdbTable* users = db.OpenTable("Userid", "");
  EXPECT_EQ(ChangePassword(users, "ADX", "ABC", "n1", "n1"), TPasswordOutcome::WrongOld);
  EXPECT_EQ(dialogs.Boxes.back().Text, kWrongOldPassword);
  EXPECT_EQ(ChangePassword(users, "ADX", "abc", "n1", "n2"), TPasswordOutcome::Mismatch);
  EXPECT_EQ(dialogs.Boxes.back().Text, kPasswordMismatch);
  ASSERT_TRUE(users->Locate("UserDm", "ADX", {}));
  EXPECT_EQ(users->FieldByName("UserPass")->AsString(), "abc");
  EXPECT_EQ(ChangePassword(users, "ADX", "abc", "n1", "n1"), TPasswordOutcome::Changed);
  EXPECT_EQ(dialogs.Boxes.back().Text, kPasswordChanged);
  ASSERT_TRUE(LocateUserCode(users, "ADX"));
  EXPECT_EQ(users->FieldByName("UserPass")->AsString(), "");
  EXPECT_TRUE(OperatorPasswordMatches(users->FieldByName(kUserHashField)->AsString(), "n1"));
  // The hashed password is the one checked from now on.
  EXPECT_EQ(ChangePassword(users, "ADX", "abc", "n2", "n2"), TPasswordOutcome::WrongOld);
  EXPECT_EQ(ChangePassword(users, "ADX", "n1", "n2", "n2"), TPasswordOutcome::Changed);
  ASSERT_TRUE(users->Locate("UserDm", "admin", {}));
  EXPECT_EQ(users->FieldByName("UserPass")->AsString(), "Secret");
}

// The operator is found by its whole code: a name, a prefix, another case
// or an empty code never reaches another operator's row.
TEST_F(MaintenanceTest, PasswordChangeNeverRewritesAnotherOperatorsRow) {
  TUdbTable* users = db.OpenTable("Userid", "");
  users->Append();
  users->FieldByName("UserDm")->SetAsString("LM");
  users->FieldByName("UserName")->SetAsString("li");
  users->FieldByName("UserPass")->SetAsString("");
  users->Post();
  // Tried as operator codes: the empty code, "A" and "AD" (prefixes of ADX), "L" (a prefix of LM),
  // "li" (LM's name), and 张会计 (ADX's name). Each is tried with LM's empty password and with ADX's
  // "abc", and every attempt must be WrongOld.
  const char* codes[] = {"", "A", "AD", "L", "li", "张会计"};
  for (const char* code : codes) {
    EXPECT_EQ(ChangePassword(users, code, "", "stolen", "stolen"), TPasswordOutcome::WrongOld) << code;
    EXPECT_EQ(ChangePassword(users, code, "abc", "stolen", "stolen"), TPasswordOutcome::WrongOld) << code;
  }
  // ADX's row keeps its plain password and has no hash. LM's own code with its empty old password
  // then changes LM's password, and admin's row keeps "Secret" with no hash.
  ASSERT_TRUE(users->Locate("UserDm", "ADX", {}));
  EXPECT_EQ(users->FieldByName("UserPass")->AsString(), "abc");
  EXPECT_EQ(users->FieldByName(kUserHashField)->AsString(), "");
  EXPECT_EQ(ChangePassword(users, "LM", "", "mine", "mine"), TPasswordOutcome::Changed);
  ASSERT_TRUE(users->Locate("UserDm", "admin", {}));
  EXPECT_EQ(users->FieldByName("UserPass")->AsString(), "Secret");
  EXPECT_EQ(users->FieldByName(kUserHashField)->AsString(), "");
}

}  // namespace

namespace {

// A bare form with only the two named labels is enough for InstallAboutBox. It adds a Button1, and
// sets an OnActivate handler that fills the version label and the organisation label from DwMc.
TEST(AboutBox, ShowsTheVersionAndTheOrganisation) {
  EnsureUiApp();
  TForm about(nullptr);
  auto* version = new TLabel(&about);
  version->SetName("LblVersion");
  version->SetParent(&about);
  auto* name = new TLabel(&about);
  name->SetName("LblDwMc");
  name->SetParent(&about);
  // DwMc is global and is read when the box activates, so its value is saved and put back for
  // later tests.
  const AnsiString saved = DwMc;
  DwMc = "测试单位";
  InstallAboutBox(&about);
  InstallAboutBox(&about);  // once only
  ASSERT_TRUE(about.OnActivate);
  about.OnActivate(&about);
  EXPECT_EQ(version->Caption(), kAboutVersion);
  EXPECT_EQ(name->Caption(), "测试单位");
  EXPECT_NE(dynamic_cast<TButton*>(about.FindComponent("Button1")), nullptr);
  DwMc = saved;
}

// "关于我们" on the main menu shows the about box made at start-up,
// modally: the product, the version and the organisation's name as the
// box is shown each time (a name changed since shows changed), every
// control inside the box and clear of the others (a long name widens the
// box); its "关闭" button closes it.  Kept as PAYROLL_SHOT_DIR/
// about-box.png and about-box-long-name.png.
class AboutMenu : public TMainFormTest {};

TEST_F(AboutMenu, ShowsTheProductVersionAndOrganisationAndClosesOnItsButton) {
  ASSERT_NE(FrmAbout, nullptr);
  EXPECT_EQ(FrmAbout->Caption(), "关于...");
  // A missing label returns "(no <name>)" instead of crashing, so the failure message names the
  // missing label.
  auto label = [](const char* name) {
    auto* l = dynamic_cast<TLabel*>(FrmAbout->FindComponent(name));
    return l ? l->Caption() : AnsiString("(no ") + name + ")";
  };
  const AnsiString saved = DwMc;
  // One short name and one long name: the long one must still fit inside the box and stay clear of
  // the other controls.
  for (const char* organisation : {"测试单位", "某某市人力资源和社会保障局机关服务中心第二分部人事劳资科"}) {
    SCOPED_TRACE(organisation);
    DwMc = organisation;
    struct {
      bool modal = false, closedByButton = false;
      AnsiString product, version, name, button;
    } seen;
    // Menu("N37") shows the box modally. This zero timer fires inside the modal loop, reads the
    // captions, checks the layout, saves the screenshot, and then clicks the box's button.
    QTimer::singleShot(0, [&] {
      seen.modal = FrmAbout->IsModal();
      seen.product = label("LblProduct");
      seen.version = label("LblVersion");
      seen.name = label("LblDwMc");
      std::vector<TRect> boxes;
      for (int i = 0; i < FrmAbout->ControlCount(); ++i) {
        TControl* c = FrmAbout->Controls(i);
        const TRect r = c->BoundsRect();
        EXPECT_GE(r.Left, 0) << c->Name();
        EXPECT_GE(r.Top, 0) << c->Name();
        EXPECT_LE(r.Right, FrmAbout->ClientWidth()) << c->Name();
        EXPECT_LE(r.Bottom, FrmAbout->ClientHeight()) << c->Name();
        // Two rectangles overlap only when each starts before the other ends on both axes, so
        // controls whose edges just touch pass.
        for (const TRect& o : boxes)
          EXPECT_FALSE(r.Left < o.Right && o.Left < r.Right && r.Top < o.Bottom && o.Top < r.Bottom) << c->Name();
        boxes.push_back(r);
      }
      SaveShot(FrmAbout->Surface()->grab().toImage(),
               AnsiString(organisation) == "测试单位" ? "about-box" : "about-box-long-name");
      auto* button = dynamic_cast<TButton*>(FrmAbout->FindComponent("Button1"));
      // Without a button, closedByButton stays false and the box is left for the 3000 ms timer to
      // close.
      if (!button) return;
      seen.button = button->Caption();
      button->Click();
      seen.closedByButton = true;
    });
    // A box that its button failed to close is closed here, so that the
    // test reports instead of waiting.
    QTimer::singleShot(3000, [] {
      if (FrmAbout->IsModal()) FrmAbout->SetModalResult(mrCancel);
    });
    // Returns once the box's modal loop has ended, whether the button or the fallback timer ended
    // it.
    Menu("N37");
    EXPECT_TRUE(seen.modal);
    EXPECT_EQ(seen.product, "Velmor工资管理软件");
    EXPECT_EQ(seen.version, "Ver: 3.11.19");
    EXPECT_EQ(seen.name, organisation);
    EXPECT_EQ(seen.button, "关闭");
    EXPECT_TRUE(seen.closedByButton);
    EXPECT_FALSE(FrmAbout->IsModal());
    EXPECT_FALSE(FrmAbout->Visible());
  }
  DwMc = saved;
}

}  // namespace

namespace {

// The logged-in operator is set on the login form directly, as a login would leave it. The main
// form's password page then changes that operator's password.
TEST(PasswordPage, TheButtonChangesTheLoggedInOperatorsPassword) {
  EnsureUiApp();
  TTestPayrollDb db;
  TFakeDialogService dialogs;
  const AnsiString oldDir = GetCurrentDir();
  SetCurrentDir(db.Folder());
  CreatePayrollForms();
  ASSERT_NE(frmMain, nullptr);
  ASSERT_NE(frmMain->BitBtn1, nullptr);
  FrmLogin->LoginUserDm = "ADX";
  FrmLogin->LoginUserName = "张会计";
  frmMain->EditOldPwd->SetText("abc");
  frmMain->EditNewPwd->SetText("x1");
  frmMain->EditNowPwd->SetText("x2");
  frmMain->BitBtn1->Click();
  // A mismatch leaves the old-password field as typed; a successful change clears it.
  EXPECT_EQ(dialogs.Boxes.back().Text, kPasswordMismatch);
  EXPECT_EQ(frmMain->EditOldPwd->Text(), "abc");
  frmMain->EditNowPwd->SetText("x1");
  frmMain->BitBtn1->Click();
  EXPECT_EQ(dialogs.Boxes.back().Text, kPasswordChanged);
  EXPECT_EQ(frmMain->EditOldPwd->Text(), "");
  TUdbTable* users = FrmData->TblUser;
  // TblUser is opened if it is not active, so the hash written by the button can be read back.
  if (!users->Active()) users->Open();
  ASSERT_TRUE(LocateUserCode(users, "ADX"));
  EXPECT_TRUE(OperatorPasswordMatches(users->FieldByName(kUserHashField)->AsString(), "x1"));
  FreeStartupForms();
  SetCurrentDir(oldDir);
}

}  // namespace
