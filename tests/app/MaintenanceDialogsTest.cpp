// The users, departments and categories dialogs over the program started
// on a test database: each button through the dialog, the menu commands
// that make, show and free them, the common title panel of every dialog
// on the base form, and the about box's web-page label.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTableWidget>
#include <QTimer>
#include <QWidget>

#include "AppTestSupport.h"
#include "FakeDialogService.h"
#include "GraphicsTestSupport.h"
#include "UiTestSupport.h"
#include "Udb/UdbTable.h"
#include "app/Backup.h"
#include "app/GzCalcCommands.h"
#include "app/FrmData.h"
#include "app/FrmLogin.h"
#include "app/FrmMain.h"
#include "app/Maintenance.h"
#include "app/MaintenanceDialogs.h"
#include "app/PayrollProgram.h"
#include "app/RptPaper.h"
#include "app/StartupForms.h"
#include "decor/XPStyler.h"
#include "grid/DBGridEx.h"
#include "grid/GridDataLinkEx.h"
#include "platform/core/Files.h"
#include "platform/data/Fields.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/UrlOpener.h"

using namespace payroll;

namespace {

// Each test gets a fresh test database and the program's forms built from it; the fake dialog
// service records every message box and answers them from a queue, so the dialogs' questions never
// wait for a person.
class MaintenanceDialogsTest : public ::testing::Test {
 protected:
  // The working directory is switched to the test database's folder before the forms are made, and
  // the old one is kept for TearDown; the two ASSERTs end the test at once if the main form or the
  // data form was not made.
  void SetUp() override {
    EnsureUiApp();
    oldDir_ = GetCurrentDir();
    SetCurrentDir(db.Folder());
    CreatePayrollForms();
    ASSERT_NE(frmMain, nullptr);
    ASSERT_NE(FrmData, nullptr);
  }
  // Undoes SetUp in reverse order: the forms are freed while the test folder is still the working
  // directory, then the old directory comes back.
  void TearDown() override {
    FreeStartupForms();
    SetCurrentDir(oldDir_);
  }
  // Collects the caption of every node of the main form's department tree, in index order, so a
  // test can look for a node such as "审计科(0)", a name with its head count in brackets.
  static std::vector<AnsiString> TreeTexts() {
    std::vector<AnsiString> texts;
    TTreeNodes* nodes = frmMain->TreeViewBm->Items();
    for (int i = 0; i < nodes->Count(); ++i) texts.push_back(nodes->Item(i)->Text());
    return texts;
  }
  static bool Contains(const std::vector<AnsiString>& list, const AnsiString& s) {
    return std::find(list.begin(), list.end(), s) != list.end();
  }
  // Boxes holds every message box shown, with its text and icon; Answers is the queue of replies
  // given to boxes that ask, such as IDYES or IDNO.
  TTestPayrollDb db;
  TFakeDialogService dialogs;

 private:
  AnsiString oldDir_;
};

// A new operator saved with only a code and a name gets an empty UserPass, so the login form
// refuses any typed password and accepts an empty one.
TEST_F(MaintenanceDialogsTest, ANewOperatorHasAnEmptyPasswordAndLogsInWithIt) {
  TFrmYHWH dialog(nullptr);
  ASSERT_EQ(dialog.DBGrid3->DataSource(), FrmData->DsUser);
  TUdbTable* users = FrmData->TblUser;
  dialog.SpeedButton5->Click();
  ASSERT_EQ(users->State(), dsInsert);
  users->FieldByName("UserDm")->SetAsString("NEW");
  users->FieldByName("UserName")->SetAsString("新会计");
  users->Post();
  ASSERT_TRUE(users->Locate("UserDm", "NEW", {}));
  EXPECT_EQ(users->FieldByName("UserPass")->AsString(), "");

  // The login form is driven directly through its fields and button handler; LoginResult reads
  // "ERROR" or "OK" after each attempt.
  FrmLogin->EditUserDm->SetText("NEW");
  FrmLogin->EditUserPass->SetText("x");
  FrmLogin->BitBtnLoginClick(nullptr);
  EXPECT_EQ(LoginResult, "ERROR");
  EXPECT_EQ(dialogs.Boxes.back().Text, kWrongPassword);
  FrmLogin->EditUserPass->SetText("");
  FrmLogin->BitBtnLoginClick(nullptr);
  EXPECT_EQ(LoginResult, "OK");
  EXPECT_EQ(FrmLogin->LoginUserName, "新会计");
}

// The test database starts with two operators; each delete asks first, and only deleting the last
// one adds a second box, the warning, which takes the queued IDOK.
TEST_F(MaintenanceDialogsTest, DeletingOperatorsAsksAndWarnsAfterTheLast) {
  TFrmYHWH dialog(nullptr);
  TUdbTable* users = FrmData->TblUser;
  ASSERT_EQ(users->RecordCount(), 2);
  dialogs.Answers = {IDNO};
  dialog.SpeedButton6->Click();
  EXPECT_EQ(dialogs.Boxes.back().Text, kAskDeleteUser);
  EXPECT_EQ(users->RecordCount(), 2);

  dialogs.Answers = {IDYES};
  dialog.SpeedButton6->Click();
  EXPECT_EQ(users->RecordCount(), 1);
  EXPECT_EQ(dialogs.Boxes.back().Text, kAskDeleteUser);  // no warning yet

  dialogs.Answers = {IDYES, IDOK};
  dialog.SpeedButton6->Click();
  EXPECT_TRUE(users->IsEmpty());
  EXPECT_EQ(dialogs.Boxes.back().Text, kNoUsersLeft);
  EXPECT_EQ(dialogs.Boxes.back().Icon, diWarning);

  // Nothing left to delete: no question, no error.
  const size_t asked = dialogs.Boxes.size();
  // With the table empty, the button shows no box at all: the size of Boxes is the same before and
  // after the click.
  dialog.SpeedButton6->Click();
  EXPECT_EQ(dialogs.Boxes.size(), asked);
}

// Department 0101 has employees, so deleting it is refused and the row stays; an added department
// with no employees is deleted once the question gets IDYES.
TEST_F(MaintenanceDialogsTest, ADepartmentWithEmployeesIsRefusedAnAddedEmptyOneIsDeleted) {
  TFrmBMWH dialog(nullptr);
  ASSERT_EQ(dialog.DBGridEx1->DataSource(), FrmData->DsBm);
  TUdbTable* bm = FrmData->TblBm;
  ASSERT_TRUE(bm->Locate("bmbh", "0101", {}));
  dialog.SptBtnBmWhDel->Click();
  EXPECT_EQ(dialogs.Boxes.back().Text, kDeptHasEmployees);
  EXPECT_TRUE(bm->Locate("bmbh", "0101", {}));

  // While a row is being added, only Save is enabled; saving brings back Add and Delete and
  // disables Save again.
  dialog.SptBtnBmWhApp->Click();
  ASSERT_EQ(bm->State(), dsInsert);
  EXPECT_FALSE(dialog.SptBtnBmWhApp->Enabled());
  EXPECT_FALSE(dialog.SptBtnBmWhDel->Enabled());
  EXPECT_TRUE(dialog.SptBtnBmWhSave->Enabled());
  bm->FieldByName("bmbh")->SetAsString("0102");
  bm->FieldByName("bmmc")->SetAsString("审计科");
  dialog.SptBtnBmWhSave->Click();
  EXPECT_EQ(bm->State(), dsBrowse);
  EXPECT_TRUE(dialog.SptBtnBmWhApp->Enabled());
  EXPECT_TRUE(dialog.SptBtnBmWhDel->Enabled());
  EXPECT_FALSE(dialog.SptBtnBmWhSave->Enabled());
  // Saving adds the new department to the tree at once, with a head count of 0, and the stored row
  // has rs and xh at 0.
  EXPECT_TRUE(Contains(TreeTexts(), "审计科(0)"));
  ASSERT_TRUE(bm->Locate("bmbh", "0102", {}));
  EXPECT_EQ(bm->FieldByName("rs")->AsInteger(), 0);
  EXPECT_EQ(bm->FieldByName("xh")->AsInteger(), 0);

  dialogs.Answers = {IDYES};
  dialog.SptBtnBmWhDel->Click();
  EXPECT_EQ(dialogs.Boxes.back().Text, kAskDeleteDept);
  EXPECT_FALSE(bm->Locate("bmbh", "0102", {}));
}

// At the start the transfer-target box on the main form does not list 审计科; after the dialog closes
// it does, next to 财务科.
TEST_F(MaintenanceDialogsTest, ClosingTheDepartmentsDialogRebuildsTheTreeAndTheTransferTargets) {
  ASSERT_NE(frmMain->CmbBoxNbDdMbBm, nullptr);
  EXPECT_EQ(frmMain->CmbBoxNbDdMbBm->Items()->IndexOf("审计科"), -1);
  {
    TFrmBMWH dialog(nullptr);
    dialog.SptBtnBmWhApp->Click();
    TUdbTable* bm = FrmData->TblBm;
    bm->FieldByName("bmbh")->SetAsString("0102");
    bm->FieldByName("bmmc")->SetAsString("审计科");
    dialog.Close();  // the pending row is saved by the closing
    EXPECT_EQ(bm->State(), dsBrowse);
  }
  EXPECT_TRUE(Contains(TreeTexts(), "审计科(0)"));
  // One entry per leaf not ending in "99": the list was cleared first.
  TStrings* targets = frmMain->CmbBoxNbDdMbBm->Items();
  // Two entries: the one department already there and the new one, in that order. Stale entries
  // would make the count larger.
  ASSERT_EQ(targets->Count(), 2);
  EXPECT_EQ(targets->Strings(0), "财务科");
  EXPECT_EQ(targets->Strings(1), "审计科");
}

// The category 退休 is in use and is refused; 临时工 is unused and goes once the question gets IDYES.
// The add button then opens an insert, which Cancel drops.
TEST_F(MaintenanceDialogsTest, ACategoryInUseIsRefusedAnUnusedOneIsDeleted) {
  TFrmZGQKWH dialog(nullptr);
  ASSERT_EQ(dialog.DBGrid2->DataSource(), FrmData->DsZgqK);
  TUdbTable* zgqk = FrmData->TblZgqK;
  ASSERT_TRUE(zgqk->Locate("Zgqk", "退休", {}));
  dialog.SpeedButton4->Click();
  EXPECT_EQ(dialogs.Boxes.back().Text, kCategoryInUse);
  EXPECT_TRUE(zgqk->Locate("Zgqk", "退休", {}));

  ASSERT_TRUE(zgqk->Locate("Zgqk", "临时工", {}));
  dialogs.Answers = {IDYES};
  dialog.SpeedButton4->Click();
  EXPECT_EQ(dialogs.Boxes.back().Text, kAskDeleteCategory);
  EXPECT_FALSE(zgqk->Locate("Zgqk", "临时工", {}));

  dialog.SpeedButton3->Click();
  EXPECT_EQ(zgqk->State(), dsInsert);
  zgqk->Cancel();
}

// A row typed into the grid after "增 加" and left unposted when the
// dialog closes is stored, and the dialog opened again lists every row.
TEST_F(MaintenanceDialogsTest, ARowTypedAfterAddIsKeptWhenTheDialogCloses) {
  // For each case: the menu item that opens the dialog, its table, the field typed into, and the
  // value. Categories also get xh = 9, because a category without an order is refused when it is
  // stored.
  const struct {
    const char* item;
    TUdbTable* table;
    const char* field;
    const char* value;
  } cases[] = {{"N28", FrmData->TblUser, "UserDm", "KJ02"}, {"N30", FrmData->TblZgqK, "Zgqk", "返聘"}};
  for (const auto& c : cases) {
    auto* item = dynamic_cast<TMenuItem*>(frmMain->FindComponent(c.item));
    ASSERT_NE(item, nullptr) << c.item;
    const int before = c.table->RecordCount();
    // Finds the dialog shown modally by the menu command, or returns null when none is open.
    const auto modal = [] {
      for (int i = 0; i < Screen->FormCount(); ++i)
        if (auto* d = dynamic_cast<TFrmPopWin*>(Screen->Forms(i)); d && d->IsModal()) return d;
      return static_cast<TFrmPopWin*>(nullptr);
    };
    // item->Click() shows the dialog modally and runs its own event loop. The zero timer fires
    // inside that loop, so the lambda works on the open dialog, and Close ends the loop so Click
    // returns. An ASSERT in the lambda only leaves the lambda.
    QTimer::singleShot(0, qApp, [&] {
      TFrmPopWin* d = modal();
      ASSERT_NE(d, nullptr);
      // The add button and the grid are named differently in the two dialogs, so the table decides
      // which name to look up.
      auto* add = dynamic_cast<TSpeedButton*>(d->FindComponent(c.table == FrmData->TblUser ? "SpeedButton5" : "SpeedButton3"));
      ASSERT_NE(add, nullptr);
      add->Click();
      c.table->FieldByName(c.field)->SetAsString(c.value);
      if (c.table == FrmData->TblZgqK) c.table->FieldByName("xh")->SetAsInteger(9);
      d->Close();
    });
    item->Click();
    // Browse state after Click returns shows that closing the dialog posted the pending row.
    EXPECT_EQ(c.table->State(), dsBrowse) << c.item;
    // Reopening rereads the table, so the count and the Locate see what was stored rather than
    // what was still buffered.
    c.table->Close();
    c.table->Open();
    EXPECT_EQ(c.table->RecordCount(), before + 1) << c.item;
    EXPECT_TRUE(c.table->Locate(c.field, c.value, {})) << c.item;

    // Stays -1 if the grid or its QTableWidget surface is not found, so the check below fails
    // instead of passing by chance.
    int rows = -1;
    QTimer::singleShot(0, qApp, [&] {
      TFrmPopWin* d = modal();
      ASSERT_NE(d, nullptr);
      auto* grid = dynamic_cast<TDBGrid*>(d->FindComponent(c.table == FrmData->TblUser ? "DBGrid3" : "DBGrid2"));
      if (auto* table = grid ? qobject_cast<QTableWidget*>(grid->Surface()) : nullptr) rows = table->rowCount();
      d->Close();
    });
    item->Click();
    EXPECT_EQ(rows, before + 1) << c.item;
  }
}

// The menu items make the dialog, show it modally and free it.
TEST_F(MaintenanceDialogsTest, TheMenuCommandsShowAndFreeTheirDialogs) {
  // Each menu item with the title its dialog shows in Label1.
  const struct {
    const char* item;
    const char* title;
  } cases[] = {{"N28", "用户维护"}, {"N30", "职工情况维护"}, {"N31", "部门维护"},
               {"N34", "数据备份与恢复"}, {"N21", "奖金初始化"}};
  for (const auto& c : cases) {
    auto* item = dynamic_cast<TMenuItem*>(frmMain->FindComponent(c.item));
    ASSERT_NE(item, nullptr) << c.item;
    // Reading the form count before the command and comparing it after shows that the dialog was
    // freed, not just hidden.
    const int forms = Screen->FormCount();
    AnsiString shown;
    QTimer::singleShot(0, qApp, [&] {
      for (int i = 0; i < Screen->FormCount(); ++i)
        if (auto* d = dynamic_cast<TFrmPopWin*>(Screen->Forms(i)); d && d->IsModal()) {
          shown = d->Label1->Caption();
          d->Close();
        }
    });
    item->Click();
    EXPECT_EQ(shown, c.title) << c.item;
    EXPECT_EQ(Screen->FormCount(), forms) << c.item;
  }
}

// The URL opener is swapped for one that records each URL and reports success. It is put back
// before the ASSERT, so a failing check cannot leave the fake opener in place for later tests.
TEST_F(MaintenanceDialogsTest, TheAboutBoxOpensTheMakersWebPage) {
  std::vector<AnsiString> opened;
  TUrlOpener previous = SetUrlOpener([&](const AnsiString& url) {
    opened.push_back(url);
    return true;
  });
  InstallAboutBox(FrmAbout);
  auto* web = dynamic_cast<TLabel*>(FrmAbout->FindComponent("Label3"));
  ASSERT_NE(web, nullptr);
  web->Click();
  SetUrlOpener(std::move(previous));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], kMakerWebPage);
  // OnActivate is called directly after Show, so the labels are filled before the screenshot.
  FrmAbout->Show();
  FrmAbout->OnActivate(FrmAbout);
  Application->ProcessMessages();
  SaveShot(FrmAbout->Surface()->grab().toImage(), "dialog-about");
  FrmAbout->Hide();
}

// Every dialog on the base form: its size and position, the white title
// panel with the stretched banner and the centred title, the painter, and
// all its controls inside the client area.  Screenshots go to
// PAYROLL_SHOT_DIR.
TEST_F(MaintenanceDialogsTest, EveryDialogHasTheTitlePanelAndFitsItsControls) {
  // The backup buttons and the paper dialog are put onto the shared forms first, so the check sees
  // them as the program shows them.
  InstallBackupButtons(FrmBackData);
  InstallPaperDialog(frmRptPaper, FrmData->UdbDataBase1);
  // Local dialogs with no owner are freed at the end of the test; the backup and paper forms
  // belong to the program.
  TFrmYHWH users(nullptr);
  TFrmBMWH departments(nullptr);
  TFrmZGQKWH categories(nullptr);
  TfrmJJCsh bonus(nullptr);
  const struct {
    TFrmPopWin* form;
    const char* title;
    const char* shot;
  } cases[] = {{&users, "用户维护", "dialog-users"},
               {&departments, "部门维护", "dialog-departments"},
               {&categories, "职工情况维护", "dialog-categories"},
               {FrmBackData, "数据备份与恢复", "dialog-backup"},
               {frmRptPaper, "报表页面设置", "dialog-paper"},
               {&bonus, "奖金初始化", "dialog-bonus"}};
  for (const auto& c : cases) {
    TFrmPopWin* f = c.form;
    SCOPED_TRACE(c.shot);
    EXPECT_EQ(f->Width(), 499);
    EXPECT_EQ(f->Height(), 354);
    EXPECT_EQ(f->Position(), poScreenCenter);
    ASSERT_NE(f->Panel1, nullptr);
    EXPECT_EQ(f->Panel1->Align(), alTop);
    EXPECT_EQ(f->Panel1->Height(), 50);
    EXPECT_EQ(f->Panel1->Width(), f->ClientWidth());
    EXPECT_EQ(f->Panel1->Color(), clWhite);
    EXPECT_TRUE(f->Image1->Stretch());
    EXPECT_NE(f->Image1->Picture()->Graphic(), nullptr);
    EXPECT_EQ(f->Label1->Caption(), c.title);
    EXPECT_EQ(f->Label1->Alignment(), taCenter);
    EXPECT_TRUE(f->XPStyler1->Active());
    // Every direct child must lie inside the client area, and every control but the 50-pixel title
    // panel must start at a top of 50 or more, so nothing hides under the title.
    for (int i = 0; i < f->ControlCount(); ++i) {
      TControl* control = f->Controls(i);
      EXPECT_GE(control->Top(), 0) << control->Name();
      EXPECT_LE(control->Left() + control->Width(), f->ClientWidth()) << control->Name();
      EXPECT_LE(control->Top() + control->Height(), f->ClientHeight()) << control->Name();
      if (control != f->Panel1) {
        EXPECT_GE(control->Top(), 50) << control->Name();
      }
    }
    // Show and ProcessMessages lay out and paint the form before it is grabbed.
    f->Show();
    Application->ProcessMessages();
    if (f == &departments) {
      // Opened with bm stepped off its end by the tree's walk: each row once.
      EXPECT_EQ(departments.DBGridEx1->DataLink()->RecordCount(), FrmData->TblBm->RecordCount());
    }
    SaveShot(f->Surface()->grab().toImage(), c.shot);
    f->Hide();
  }
}

// Rows the tree, the totals and the reports cannot use are refused with
// the operator's message and nothing is stored.
TEST_F(MaintenanceDialogsTest, DepartmentsAndCategoriesTheProgramCannotUseAreRefused) {
  // Each row holds a code, a name, and the exact message expected. The last two messages name the
  // code (0101 exists already) or its parent (0177 for 017701).
  struct {
    const char* code;
    const char* name;
    const char* told;
  } departments[] = {
      {"AB'", "", payroll::kBadDepartmentCode},
      {"0", "财务", payroll::kBadDepartmentCode},
      {"01a'", "财务", payroll::kBadDepartmentCode},
      {"0109", "", payroll::kEmptyDepartmentName},
      {"0109", "   ", payroll::kEmptyDepartmentName},
      {"0109", "财'务", payroll::kQuoteInName},
      {"0101", "重复", "\r部门编号 0101 已经存在，请修改!"},
      {"017701", "无上级", "\r上级部门 0177 不存在，请先增加上级部门!"},
  };
  TUdbTable* bm = FrmData->TblBm;
  const int before = bm->RecordCount();
  for (const auto& c : departments) {
    SCOPED_TRACE(c.code);
    // Post must throw EPayrollInputError with the expected text; reaching ADD_FAILURE means the
    // row was stored. Cancel drops the refused row in either case.
    bm->Append();
    bm->FieldByName("BMBH")->SetAsString(c.code);
    bm->FieldByName("BMMC")->SetAsString(c.name);
    try {
      bm->Post();
      ADD_FAILURE() << "stored";
    } catch (const EPayrollInputError& e) {
      EXPECT_EQ(AnsiString(e.what()), c.told);
    }
    bm->Cancel();
  }
  EXPECT_EQ(bm->RecordCount(), before);
  // A sound one goes in, and renaming it is judged again.
  bm->Append();
  bm->FieldByName("BMBH")->SetAsString("0109");
  bm->FieldByName("BMMC")->SetAsString("审计科");
  bm->Post();
  // Editing a stored row is checked again on Post: emptying the name is refused just as it is for
  // a new row.
  bm->Edit();
  bm->FieldByName("BMMC")->SetAsString("");
  EXPECT_THROW(bm->Post(), EPayrollInputError);
  bm->Cancel();

  TUdbTable* zgqk = FrmData->TblZgqK;
  const int categories = zgqk->RecordCount();
  struct {
    bool order;
    const char* name;
    const char* told;
  } rows[] = {{false, "返聘", payroll::kEmptyCategoryOrder},
              {true, "", payroll::kEmptyCategoryName},
              {true, "返'聘", payroll::kQuoteInName}};
  // order says whether xh is set. The first row leaves it unset and is refused for that, even
  // though its name is sound.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    zgqk->Append();
    if (r.order) zgqk->FieldByName("xh")->SetAsInteger(9);
    zgqk->FieldByName("Zgqk")->SetAsString(r.name);
    try {
      zgqk->Post();
      ADD_FAILURE() << "stored";
    } catch (const EPayrollInputError& e) {
      EXPECT_EQ(AnsiString(e.what()), r.told);
    }
    zgqk->Cancel();
  }
  EXPECT_EQ(zgqk->RecordCount(), categories);
}

}  // namespace
