// The program's start-up over a test folder: the forms in their order,
// the main window's duties, the login on first activation, the close
// question; and the ways the program ends (a missing gz.ini, cancelling
// the login, confirming the close), each in a child process because the
// application's termination is for good.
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

// Runs the start-up in the test folder (also the current directory, where
// the page layouts are read).
class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EnsureUiApp();
    db = std::make_unique<TTestPayrollDb>();
    oldDir = GetCurrentDir();
    SetCurrentDir(db->Folder());
  }
  void TearDown() override {
    FreeStartupForms();
    LoginResult = "ERROR";
    SetCurrentDir(oldDir);
  }
  // Shows the main window; its first activation opens the login dialog,
  // in whose modal loop `inLogin` runs.
  void ShowMainAndLogin(const std::function<void()>& inLogin) {
    bool ran = false;
    QTimer::singleShot(0, [&] {
      ran = true;
      inLogin();
    });
    frmMain->Show();
    for (int i = 0; i < 10 && !ran; ++i) Pump();
    ASSERT_TRUE(ran) << "the login dialog did not open";
  }
  std::unique_ptr<TTestPayrollDb> db;
  AnsiString oldDir;
  TFakeDialogService dialogs;
};

void SaveShot(QWidget* w, const char* name) {
  const char* dir = std::getenv("PAYROLL_SHOT_DIR");
  w->grab().save(QString::fromLocal8Bit((std::string(dir ? dir : "/tmp") + "/" + name).c_str()));
}

TEST_F(Startup, CreatesTheFormsOpensTheDataAndLogsInOnFirstActivation) {
  payroll::CreatePayrollForms();
  ASSERT_FALSE(Application->Terminated());
  EXPECT_EQ(Application->Title(), "Velmor工资软件");
  EXPECT_EQ(Application->MainForm(), frmMain);
  for (TComponent* f : std::initializer_list<TComponent*>{FrmLogin, FrmZgPx, FrmZgXz, FrmXzZd, FrmZGQKWH,
                                                          FrmBackData, FrmAbout, frmRptPaper})
    EXPECT_NE(f, nullptr);
  EXPECT_EQ(frmMain->Caption(), "Velmor人力资源管理系统之__工资软件  V3.11.19");
  EXPECT_EQ(frmMain->LblTop->Caption(), "Velmor人力资源管理系统之__工资软件");
  ASSERT_NE(FrmData, nullptr);
  EXPECT_EQ(DwMc, "测试单位");
  EXPECT_EQ(frmMain->LblGzHzbBm->Caption(), "测试单位");
  EXPECT_TRUE(CalcLogOn);
  EXPECT_EQ(frmMain->CmBBoxJgZd->Items()->Count(), 3);
  EXPECT_EQ(frmMain->CmbBoxZGQK1->Items()->Count(), 3);
  EXPECT_EQ(frmMain->DbCmbBoxZgQk->Items()->Strings(2), "临时工");
  // The attendance page's layout: two edit boxes and a bevel.
  EXPECT_EQ(frmMain->PanelZgKq->ControlCount(), 5);
  EXPECT_EQ(frmMain->PanelGzXg->ControlCount(), 0);
  EXPECT_EQ(frmMain->FirstShow, "yes");

  int loginShows = 0;
  ShowMainAndLogin([&] {
    ++loginShows;
    ASSERT_TRUE(FrmLogin->Showing());
    EXPECT_TRUE(FrmLogin->IsModal());
    EXPECT_EQ(FrmLogin->Caption(), "系统登录");
    FrmLogin->EditUserDm->SetText("ADMIN");
    SaveShot(FrmLogin->Surface(), "payroll-login.png");
    FrmLogin->EditUserPass->SetText("Secret");
    FrmLogin->BitBtnLoginClick(FrmLogin->BitBtnLogin);
  });
  EXPECT_EQ(loginShows, 1);
  EXPECT_EQ(LoginResult, "OK");
  EXPECT_FALSE(FrmLogin->Showing());
  EXPECT_EQ(frmMain->FirstShow, "no");
  EXPECT_EQ(frmMain->sbStatusBar->Panels()->GetItem(2)->Text(), "测试单位");
  EXPECT_EQ(frmMain->sbStatusBar->Panels()->GetItem(3)->Text(), "操作员");
  EXPECT_EQ(frmMain->sbStatusBar->Panels()->GetItem(4)->Text(), "管理员");
  EXPECT_EQ(frmMain->Notebook1->ActivePage(), "tbsStrat");
  EXPECT_FALSE(frmMain->PanelBmXz->Visible());
  SaveShot(frmMain->Surface(), "payroll-main.png");
  // The attendance page with its generated boxes.
  frmMain->Notebook1->SetActivePage("TbsZgKq");
  Pump();
  SaveShot(frmMain->Surface(), "payroll-attendance.png");
  // Moving through gzk on that page gates its panel: a retired employee
  // (code "0199…", category 退休) gets a disabled panel, a working one an
  // enabled panel.
  ASSERT_TRUE(FrmData->TblGzk->Locate("ZGBH", "01990001", TLocateOptions()));
  Pump();
  EXPECT_FALSE(frmMain->PanelZgKq->Enabled());
  ASSERT_TRUE(FrmData->TblGzk->Locate("ZGBH", "01010001", TLocateOptions()));
  Pump();
  EXPECT_TRUE(frmMain->PanelZgKq->Enabled());

  // A later activation resets CalcMode and does not log in again.
  frmMain->CalcMode = 2;
  frmMain->FormActivate(frmMain);
  EXPECT_EQ(frmMain->CalcMode, 0);
  EXPECT_EQ(loginShows, 1);

  // Answering No keeps the program and its data.
  dialogs.Answers.push_back(IDNO);
  frmMain->Close();
  ASSERT_EQ(dialogs.Boxes.size(), 1u);
  EXPECT_EQ(dialogs.Boxes[0].Text, "真的要退出本系统吗? ");
  EXPECT_FALSE(Application->Terminated());
  ASSERT_NE(FrmData, nullptr);
  EXPECT_TRUE(FrmData->TblGzk->Active());
}

TEST_F(Startup, TheFormsHoldTheXPPainterWithTheirStoredSettings) {
  payroll::CreatePayrollForms();
  const TXPControls allButGroupBox = [] {
    TXPControls c;
    for (int i = xcMainMenu; i <= xcPanel; ++i) c << static_cast<TXPControl>(i);
    return c;
  }();
  TXPControls all = allButGroupBox;
  all << xcGroupBox;
  struct Case {
    TComponent* form;
    bool active;
    TXPControls controls;
  } cases[] = {
      {frmMain, true, TXPControls{xcMainMenu, xcPopupMenu}},
      {FrmLogin, false, allButGroupBox},
      {FrmZgXz, false, all},
      {FrmZgPx, false, all},
      {FrmZGQKWH, true, allButGroupBox},  // the maintenance dialogs through their base
      {FrmBackData, true, allButGroupBox},
      {frmRptPaper, true, allButGroupBox},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.form, nullptr);
    auto* styler = dynamic_cast<TXPStyler*>(c.form->FindComponent("XPStyler1"));
    ASSERT_NE(styler, nullptr) << c.form->Name();
    EXPECT_EQ(styler->Active(), c.active) << c.form->Name();
    EXPECT_TRUE(styler->XPControls() == c.controls) << c.form->Name();
    EXPECT_EQ(styler->Font()->Name(), "Tahoma") << c.form->Name();
    EXPECT_EQ(styler->Font()->Height(), -11) << c.form->Name();
    EXPECT_EQ(styler->Font()->Charset(), GB2312_CHARSET) << c.form->Name();
    EXPECT_EQ(styler->SelectFontColor(), clMenuText) << c.form->Name();
    EXPECT_FALSE(styler->AutoDetect()) << c.form->Name();
    EXPECT_TRUE(styler->ControlUseTrueXPStyle()) << c.form->Name();
    EXPECT_EQ(styler->BtnRoundArc(), 5) << c.form->Name();
    for (auto [got, want] : {std::pair{styler->BtnOutLineBorderColor(), 7552000},
                             {styler->BtnInnerBorderMoveColor(), 3257087},
                             {styler->BtnInnerBorderFocusColor(), 15183500},
                             {styler->BtnSurfaceNormalColor(), 16251903},
                             {styler->BtnSurfaceDownColor(), 14608359},
                             {styler->BtnSurfaceBottomLineColor(), 14608359},
                             {styler->BtnSurfaceDownBottomLineColor(), 15199215},
                             {styler->RdoChkControlChkColor(), 41472},
                             {styler->ComboBoxChkColor(), 9201994},
                             {styler->ComboboxSurfaceMoveColor(), 16771030},
                             {styler->ControlDisabledBorderColor(), 11913158}})
      EXPECT_EQ(static_cast<int>(got), want) << c.form->Name();
  }
  // The main menu is painted by it: owner-drawn items measured and drawn
  // by the painter; the main form's buttons keep their own look.
  auto* menu = dynamic_cast<TMainMenu*>(frmMain->FindComponent("MainMenu1"));
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(menu->OwnerDraw());
  ASSERT_GT(menu->Items()->Count(), 0);
  EXPECT_TRUE(menu->Items()->Items(0)->OnDrawItem);
  ASSERT_GT(menu->Items()->Items(0)->Count(), 0);
  EXPECT_TRUE(menu->Items()->Items(0)->Items(0)->OnMeasureItem);
  auto* styler = dynamic_cast<TXPStyler*>(frmMain->FindComponent("XPStyler1"));
  EXPECT_EQ(styler->SubClassOf(frmMain->SptBtnSave), nullptr);
  ShowMainAndLogin([&] {
    FrmLogin->EditUserDm->SetText("ADMIN");
    FrmLogin->EditUserPass->SetText("Secret");
    FrmLogin->BitBtnLoginClick(FrmLogin->BitBtnLogin);
  });
  Pump();
  QMenuBar* bar = menu->MenuBarFor(frmMain);
  ASSERT_NE(bar, nullptr);
  QMenu* drop = bar->actions()[0]->menu();
  ASSERT_NE(drop, nullptr);
  drop->popup(frmMain->Surface()->mapToGlobal(QPoint(0, bar->height())));
  Pump();
  drop->setActiveAction(drop->actions()[0]);
  Pump();
  SaveShot(bar, "payroll-main-menubar.png");
  SaveShot(drop, "payroll-main-menu.png");
  drop->close();
}

TEST_F(Startup, MainWindowKeysMoveTheFocusAndGridColumns) {
  payroll::CreatePayrollForms();
  ShowMainAndLogin([] {
    FrmLogin->EditUserDm->SetText("ADMIN");
    FrmLogin->EditUserPass->SetText("Secret");
    FrmLogin->BitBtnLoginClick(nullptr);
  });
  ASSERT_EQ(LoginResult, "OK");
  // The screen decides: maximised up to 800 pixels across, else 796 x 578
  // with only the system menu.  Top 0 either way.
  if (Screen->Width() <= 800) {
    EXPECT_EQ(frmMain->WindowState(), wsMaximized);
  } else {
    EXPECT_EQ(frmMain->WindowState(), wsNormal);
    EXPECT_EQ(frmMain->Width(), 796);
    EXPECT_EQ(frmMain->Height(), 578);
    EXPECT_EQ(frmMain->BorderIcons(), TBorderIcons{biSystemMenu});
    EXPECT_EQ(frmMain->Top(), 0);
  }

  // Two edits and a grid of three columns on the start page.
  TPage* page = nullptr;
  for (int i = 0; i < frmMain->Notebook1->ControlCount(); ++i)
    if (auto* p = dynamic_cast<TPage*>(frmMain->Notebook1->Controls(i)); p && p->Caption() == "tbsStrat") page = p;
  ASSERT_NE(page, nullptr);
  auto* a = new TEdit(frmMain);
  a->SetParent(page);
  a->SetTabOrder(0);
  auto* b = new TEdit(frmMain);
  b->SetParent(page);
  b->SetTabOrder(1);
  auto* grid = new TDBGrid(frmMain);
  grid->SetParent(page);
  grid->SetTabOrder(2);
  for (const char* f : {"ZGBH", "XM", "F01"}) grid->Columns()->Add()->SetFieldName(f);
  grid->SetDataSource(FrmData->DsGzk);
  Pump();

  frmMain->SetActiveControl(a);
  std::uint16_t down = VK_DOWN;
  frmMain->FormKeyDown(frmMain, down, TShiftState());
  EXPECT_EQ(frmMain->ActiveControl(), b);
  std::uint16_t up = VK_UP;
  frmMain->FormKeyDown(frmMain, up, TShiftState());
  EXPECT_EQ(frmMain->ActiveControl(), a);
  char enter = '\r';
  frmMain->FormKeyPress(frmMain, enter);
  EXPECT_EQ(enter, 0);
  EXPECT_EQ(frmMain->ActiveControl(), b);

  // In a grid, Enter moves to the next column and wraps; it is not
  // swallowed, and the arrows are the grid's own.
  frmMain->SetActiveControl(grid);
  ASSERT_EQ(frmMain->ActiveControl(), grid);
  grid->SetSelectedIndex(1);
  enter = '\r';
  frmMain->FormKeyPress(frmMain, enter);
  EXPECT_EQ(enter, '\r');
  EXPECT_EQ(grid->SelectedIndex(), 2);
  frmMain->FormKeyPress(frmMain, enter);
  EXPECT_EQ(grid->SelectedIndex(), 0);
  down = VK_DOWN;
  frmMain->FormKeyDown(frmMain, down, TShiftState());
  EXPECT_EQ(frmMain->ActiveControl(), grid);
}

TEST_F(Startup, PageLayoutsComeFromTheCurrentDirectory) {
  // Started elsewhere, the pages stay empty while the field descriptions
  // still come from the program's folder.
  SetCurrentDir(TempFolder());
  payroll::CreatePayrollForms();
  ASSERT_FALSE(Application->Terminated());
  EXPECT_EQ(frmMain->PanelZgKq->ControlCount(), 0);
  EXPECT_EQ(FldDescs.size(), 9u);
  EXPECT_EQ(getFldNameByDesc("应发工资"), "F03");
}

TEST_F(Startup, MissingSettingsFileEndsTheProgramSilently) {
  DeleteFile(db->Folder() + "gz.ini");
  EXPECT_EXIT(
      {
        payroll::CreatePayrollForms();
        const bool ok = Application->Terminated() && FrmData == nullptr && FrmLogin == nullptr &&
                        dialogs.Boxes.empty() && !frmMain->Showing();
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(Startup, AMissingDatabaseIsReportedAndEndsTheProgram) {
  // Where the class library would carry on with a main window whose data
  // module is missing (and fail at the login), the engine's error is shown
  // and the program ends.
  DeleteFile(db->Folder() + "GZ.udb");
  EXPECT_EXIT(
      {
        payroll::CreatePayrollForms();
        const bool ok = Application->Terminated() && FrmData == nullptr && frmMain == nullptr &&
                        dialogs.Boxes.size() == 1 && dialogs.Boxes[0].Text.Pos("GZ.udb") > 0;
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(Startup, CancellingTheLoginEndsTheProgram) {
  EXPECT_EXIT(
      {
        payroll::CreatePayrollForms();
        ShowMainAndLogin([] { FrmLogin->BitBtnCancelClick(FrmLogin->BitBtnCancel); });
        std::_Exit(Application->Terminated() && LoginResult == "ERROR" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(Startup, ClosingTheLoginWindowEndsTheProgram) {
  EXPECT_EXIT(
      {
        payroll::CreatePayrollForms();
        ShowMainAndLogin([] { FrmLogin->Close(); });
        std::_Exit(Application->Terminated() && LoginResult == "ERROR" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(Startup, ConfirmingTheCloseQuestionFreesTheDataAndEnds) {
  EXPECT_EXIT(
      {
        payroll::CreatePayrollForms();
        ShowMainAndLogin([] {
          FrmLogin->EditUserDm->SetText("adx");
          FrmLogin->EditUserPass->SetText("abc");
          FrmLogin->BitBtnLoginClick(nullptr);
        });
        frmMain->Close();  // the fake answers Yes
        std::_Exit(Application->Terminated() && FrmData == nullptr ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
