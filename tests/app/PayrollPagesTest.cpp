// The main window's calculation commands and menu pages over the test
// database: the calculation of the shown page, the initialisation loops
// with their questions, messages and error rules, the bonus commands and
// the shared menu handler's page adjustments.  The formula editor's tests
// are in FormulaEditorTest.cpp.
#include <gtest/gtest.h>

#include <QTimer>
#include <QWidget>

#include <cstdlib>

#include <memory>

#include "AppTestSupport.h"
#include "FakeDialogService.h"
#include "PayrollPagesFixture.h"
#include "UiTestSupport.h"
#include "Udb/UdbTable.h"
#include "app/FormulaEditor.h"
#include "app/FrmData.h"
#include "app/FrmLogin.h"
#include "app/FrmMain.h"
#include "app/GzCalcCommands.h"
#include "app/GzSettings.h"
#include "app/MainMenuPages.h"
#include "app/PayrollProgram.h"
#include "app/StartupForms.h"
#include "decor/SbStatusBar.h"
#include "platform/core/Files.h"
#include "platform/data/Fields.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"

namespace {

// --- calculation commands ------------------------------------------------------

TEST_F(Pages, LeavingAPayBoxRunsTheShownPagesFunction) {
  frmMain->Notebook1->SetActivePage("TbsZgKq");
  gzk->First();
  // The generated pay-item boxes' exit event runs the calculation.
  TDBEdit* box = nullptr;
  for (int i = 0; i < frmMain->PanelZgKq->ControlCount() && !box; ++i)
    box = dynamic_cast<TDBEdit*>(frmMain->PanelZgKq->Controls(i));
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(box->OnExit);
  box->OnExit(box);
  gzk->Post();
  EXPECT_DOUBLE_EQ(Pay("01010001", "F02"), 250);
  EXPECT_DOUBLE_EQ(Pay("01010001", "F03"), 1250);
  EXPECT_FALSE(js->Filtered());
}

TEST_F(Pages, SavingWithTheNavigatorRecalculatesAsLeavingABoxDoes) {
  // The test folder's 考勤管理: F02 = F01*0.25, F03 = F01+F02.
  frmMain->Notebook1->SetActivePage("TbsZgKq");
  ASSERT_TRUE(gzk->Locate("ZGBH", "01010001", {}));
  gzk->Edit();
  gzk->FieldByName("F01")->SetAsFloat(3100);  // typed, the box not left
  frmMain->DBNav->BtnClick(nbPost);
  EXPECT_EQ(gzk->State(), dsBrowse);
  EXPECT_DOUBLE_EQ(Pay("01010001", "F02"), 775);
  EXPECT_DOUBLE_EQ(Pay("01010001", "F03"), 3875);
}

// Typed into the box and saved with ✓ without leaving it: the typed value
// is what is saved, and the row is recalculated from it.
TEST_F(Pages, TheNavigatorSavesWhatWasTypedIntoABoxNotLeft) {
  frmMain->Notebook1->SetActivePage("TbsZgKq");
  ASSERT_TRUE(gzk->Locate("ZGBH", "01010001", {}));
  TDBEdit* box = nullptr;
  for (int i = 0; i < frmMain->PanelZgKq->ControlCount() && !box; ++i) {
    auto* e = dynamic_cast<TDBEdit*>(frmMain->PanelZgKq->Controls(i));
    if (e && e->DataField() == "F01") box = e;
  }
  ASSERT_NE(box, nullptr);
  box->SelectAll();
  for (const char* key : {"3", "1", "0", "0"}) PressKey(box, Qt::Key_0 + (key[0] - '0'), key);
  ASSERT_EQ(gzk->State(), dsEdit);
  frmMain->DBNav->BtnClick(nbPost);
  EXPECT_EQ(gzk->State(), dsBrowse);
  EXPECT_DOUBLE_EQ(Pay("01010001", "F01"), 3100);
  EXPECT_DOUBLE_EQ(Pay("01010001", "F02"), 775);
  EXPECT_DOUBLE_EQ(Pay("01010001", "F03"), 3875);
}

TEST_F(Pages, MonthInitialisationAsksRunsEveryRowAndReports) {
  AddFormula(1, "初始化", "F01", "F01*2");
  dialogs.Answers = {IDNO};
  frmMain->N14Click(nullptr);
  ASSERT_EQ(dialogs.Boxes.size(), 1u);
  EXPECT_EQ(dialogs.Boxes[0].Text, "\r工资初始化将对所有考勤数据清零，确认否？");
  EXPECT_EQ(dialogs.Boxes[0].Icon, diWarning);
  EXPECT_DOUBLE_EQ(Pay("01010001", "F01"), 1000);

  dialogs.Answers = {IDYES};
  frmMain->N14Click(nullptr);
  ASSERT_EQ(dialogs.Boxes.size(), 2u + 1u);
  EXPECT_EQ(dialogs.Boxes.back().Text, "\r工资考勤月初始化工作完成！");
  EXPECT_EQ(frmMain->CalcMode, 0);
  EXPECT_DOUBLE_EQ(Pay("01010001", "F01"), 2000);
  EXPECT_DOUBLE_EQ(Pay("01010002", "F01"), 2400);
  EXPECT_DOUBLE_EQ(Pay("01990001", "F01"), 1800);
  EXPECT_EQ(gzk->FieldByName("ZGBH")->AsString(), "01010001");
}

TEST_F(Pages, TheFormulaListKeepsItsFunctionAfterAnInitialisation) {
  AddFormula(1, "初始化", "F05", "0");
  AddFormula(2, "考勤管理", "F06", "1");
  Menu("N32");  // the formula page on "初始化"
  ASSERT_TRUE(js->Filtered());
  const std::vector<int> shown = IdsInView();
  dialogs.Answers = {IDYES};
  frmMain->N14Click(nullptr);
  EXPECT_TRUE(js->Filtered());
  EXPECT_EQ(IdsInView(), shown);
}

TEST_F(Pages, YearAndPerformanceInitialisationUseTheirFunctions) {
  AddFormula(1, "年度初始化", "F05", "7");
  AddFormula(2, "岗位绩效", "F06", "8");
  dialogs.Answers = {IDYES};
  frmMain->N58Click(nullptr);
  EXPECT_EQ(dialogs.Boxes[0].Text, "\r系统将进行工资年度初始化，确认否？\r注意：初始化后将不可以恢复！");
  EXPECT_EQ(dialogs.Boxes.back().Text, "\r工资年度初始化完成！");
  EXPECT_DOUBLE_EQ(Pay("01990001", "F05"), 7);
  EXPECT_DOUBLE_EQ(Pay("01990001", "F06"), 0);
  // Performance: the function of the page shown when chosen.
  frmMain->Notebook1->SetActivePage("TbsGwjx");
  dialogs.Answers = {IDYES};
  frmMain->N60Click(nullptr);
  EXPECT_EQ(dialogs.Boxes.back().Text, "\r绩效初始化工作完成！");
  EXPECT_DOUBLE_EQ(Pay("01010002", "F06"), 8);
}

TEST_F(Pages, AFormulaErrorEndsOnlyThatRowAnExceptionStopsTheWalkNamingTheEmployeeWithoutDone) {
  AddFormula(1, "初始化", "F05", "F01*-1");
  dialogs.Answers = {IDYES};
  frmMain->N14Click(nullptr);
  // Question, one error per employee, closing message.
  ASSERT_EQ(dialogs.Boxes.size(), 5u);
  EXPECT_EQ(dialogs.Boxes[3].Text.substr(0, 14), "计算公式有错！");

  js->SetFiltered(false);
  ASSERT_TRUE(js->Locate("GNNAME", "初始化", {}));
  js->Edit();
  js->FieldByName("GSSTR")->SetAsString("F_nosuchfield+1");
  js->Post();
  dialogs.Boxes.clear();
  dialogs.Answers = {IDYES};
  frmMain->N14Click(nullptr);
  // Question and the interruption; never the closing message.
  ASSERT_EQ(dialogs.Boxes.size(), 2u);
  EXPECT_NE(dialogs.Boxes[1].Text.find("工资考勤月初始化在职工 01010001"), std::string::npos) << dialogs.Boxes[1].Text;
  EXPECT_NE(dialogs.Boxes[1].Text.find("请重新运行"), std::string::npos);
  EXPECT_EQ(frmMain->CalcMode, 0);
}

// Rows are saved a batch at a time: a batch that cannot be saved is given
// back whole, and the operator is told from which employee on nothing was
// saved, which employee failed, and to run the command again.
TEST_F(Pages, AWriteBackRefusedInTheLoopStopsItNamingTheEmployeeAndKeepsTheOldValuesWithoutDone) {
  AddFormula(1, "初始化", "F05", "F01+1");
  // Another operator holds the second employee's record.
  TUdbTable* held = db->OpenTable("gzk", "TblGzkIndex1");
  ASSERT_TRUE(held->Locate("ZGBH", "01010002", {}));
  held->Edit();
  FrmData->UdbDataBase1->SetLockRetryMaximum(1);
  FrmData->UdbDataBase1->SetLockRetryInterval(1);
  dialogs.Answers = {IDYES};
  frmMain->N14Click(nullptr);
  // Question and the interruption; never the closing message after it.
  ASSERT_EQ(dialogs.Boxes.size(), 2u);
  const AnsiString& told = dialogs.Boxes[1].Text;
  // The three employees are one batch: the work stopped at its first.
  EXPECT_NE(told.find("工资考勤月初始化在职工 01010001"), std::string::npos) << told;
  EXPECT_NE(told.find("职工 01010002"), std::string::npos) << told;
  EXPECT_NE(told.find("未能保存"), std::string::npos) << told;
  EXPECT_NE(told.find("请重新运行工资考勤月初始化"), std::string::npos) << told;
  EXPECT_EQ(told.find("完成"), std::string::npos) << told;
  EXPECT_EQ(told.find("10249"), std::string::npos) << told;
  EXPECT_NE(gzk->State(), dsEdit);
  EXPECT_FALSE(FrmData->UdbDataBase1->InTransaction());
  held->Cancel();
  gzk->Refresh();
  for (const char* code : {"01010001", "01010002", "01990001"}) EXPECT_DOUBLE_EQ(Pay(code, "F05"), 0) << code;

  // Run again once the other operator has let go: every row, and done.
  dialogs.Boxes.clear();
  dialogs.Answers = {IDYES};
  frmMain->N14Click(nullptr);
  ASSERT_EQ(dialogs.Boxes.size(), 2u);
  EXPECT_EQ(dialogs.Boxes[1].Text, "\r工资考勤月初始化工作完成！");
  EXPECT_DOUBLE_EQ(Pay("01010002", "F05"), 1201);
}

// An office larger than one batch, a record held far into the walk: the
// rows before the employee named as where the work stopped are saved, that
// employee and every later one are not, and the held one is at or after
// him.  Batches end by size or time, so where exactly is not fixed; what
// was saved always matches what the operator is told.
TEST_F(Pages, AnInterruptionLeavesSavedExactlyTheRowsBeforeTheEmployeeNamed) {
  AddFormula(1, "初始化", "F05", "F01+1");
  constexpr int kEmployees = 600, kHeld = 520;
  auto code = [](int i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0102%07d", i);
    return AnsiString(buf);
  };
  {
    TUdbDataBase* conn = FrmData->UdbDataBase1;
    TControlsDisabler quiet(gzk);  // the pages' grids need not follow
    conn->StartTransaction();
    for (int i = 1; i <= kEmployees; ++i) {
      gzk->Append();
      gzk->FieldByName("ZGBH")->SetAsString(code(i));
      gzk->FieldByName("XM")->SetAsString("职工");
      gzk->FieldByName("F01")->SetAsFloat(i);
      gzk->Post();
    }
    conn->Commit();
  }
  TUdbTable* held = db->OpenTable("gzk", "TblGzkIndex1");
  ASSERT_TRUE(held->Locate("ZGBH", code(kHeld), {}));
  held->Edit();
  FrmData->UdbDataBase1->SetLockRetryMaximum(1);
  FrmData->UdbDataBase1->SetLockRetryInterval(1);
  dialogs.Answers = {IDYES};
  frmMain->N14Click(nullptr);
  ASSERT_EQ(dialogs.Boxes.size(), 2u);
  const AnsiString& told = dialogs.Boxes[1].Text;
  const AnsiString head = "\r工资考勤月初始化在职工 ";
  ASSERT_EQ(told.substr(0, head.size()), head) << told;
  const AnsiString stoppedAt = told.substr(head.size(), told.find(' ', head.size()) - head.size());
  EXPECT_NE(told.find("职工 " + code(kHeld)), std::string::npos) << told;
  EXPECT_LE(stoppedAt, code(kHeld));
  EXPECT_EQ(told.find("完成"), std::string::npos) << told;
  held->Cancel();
  gzk->Refresh();
  TControlsDisabler quiet(gzk);
  int saved = 0;
  for (gzk->First(); !gzk->Eof(); gzk->Next()) {
    const AnsiString zgbh = gzk->FieldByName("ZGBH")->AsString();
    const double f01 = gzk->FieldByName("F01")->AsFloat(), f05 = gzk->FieldByName("F05")->AsFloat();
    if (zgbh < stoppedAt) {
      ++saved;
      EXPECT_DOUBLE_EQ(f05, f01 + 1) << zgbh;
    } else {
      EXPECT_DOUBLE_EQ(f05, 0) << zgbh;
    }
  }
  // The earlier batches stay saved.
  EXPECT_GT(saved, 2);
}

TEST_F(Pages, BonusInitialisationAndTotal) {
  TfrmJJCsh dialog(nullptr);
  gzk->Last();
  dialog.Edtgjj->SetText("120.5");
  dialog.SpdBtnOkClick(dialog.SpdBtnOk);
  EXPECT_EQ(dialogs.Boxes.back().Text, "\r奖金初始化已完成！");
  EXPECT_EQ(gzk->FieldByName("ZGBH")->AsString(), "01990001");
  EXPECT_DOUBLE_EQ(Pay("01010001", "prix"), 120.5);

  // Only a number is taken, and as a value: text that would extend the
  // statement is refused with a message and changes nothing.
  const double f01 = Pay("01010001", "F01");
  for (const char* typed : {"abc", "100, F01=0", "100 where zgbh='01010001'", "", "1e999"}) {
    SCOPED_TRACE(typed);
    dialogs.Boxes.clear();
    dialog.Edtgjj->SetText(typed);
    dialog.SpdBtnOkClick(dialog.SpdBtnOk);
    ASSERT_EQ(dialogs.Boxes.size(), 1u);
    EXPECT_EQ(dialogs.Boxes.back().Text, payroll::kBonusAmountNotNumber);
    EXPECT_DOUBLE_EQ(Pay("01010002", "prix"), 120.5);
    EXPECT_DOUBLE_EQ(Pay("01010001", "F01"), f01);
  }
  dialog.Edtgjj->SetText(" 1.5e2 ");
  dialog.SpdBtnOkClick(dialog.SpdBtnOk);
  EXPECT_DOUBLE_EQ(Pay("01010002", "prix"), 150);
  dialog.Edtgjj->SetText("120.5");
  dialog.SpdBtnOkClick(dialog.SpdBtnOk);

  frmMain->sbStatusBar->Panels()->GetItem(2)->SetText("测试单位");
  frmMain->SpdBtnCjjZeClick(nullptr);
  EXPECT_EQ(frmMain->Lbljjze->Caption(), "测试单位奖金总额为：361.5元");
}

TEST_F(Pages, BonusAmountsOfEveryMagnitudeAreStoredAsTyped) {
  TfrmJJCsh dialog(nullptr);
  struct {
    const char* typed;
    double stored;
  } cases[] = {{"0.00001", 0.00001}, {"1e15", 1e15}, {"12345678901234567", 12345678901234567.0},
               {"-0.5", -0.5}, {"3.25", 3.25}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    dialogs.Boxes.clear();
    dialog.Edtgjj->SetText(c.typed);
    dialog.SpdBtnOkClick(dialog.SpdBtnOk);
    ASSERT_EQ(dialogs.Boxes.size(), 1u);
    EXPECT_EQ(dialogs.Boxes.back().Text, "\r奖金初始化已完成！");
    EXPECT_DOUBLE_EQ(Pay("01010002", "prix"), c.stored);
  }
}

// --- menu ------------------------------------------------------------------------

TEST_F(Pages, EveryTableCaptionHasAPageAndItsMenuItemsRunTheSharedHandler) {
  for (int i = 0; i < payroll::kMenuEntries; ++i) {
    EXPECT_NO_THROW(frmMain->Notebook1->SetActivePage(payroll::MenuPages[i])) << payroll::MenuPages[i];
    EXPECT_EQ(frmMain->Notebook1->ActivePage(), payroll::MenuPages[i]);
  }
  EXPECT_EQ(payroll::MenuPageOf("奖金入卡"), std::string("TbsGzDc"));
  EXPECT_EQ(payroll::MenuPageOf("汇总计算"), nullptr);
  struct Case {
    const char* item;
    const char* page;
    const char* title;
  } cases[] = {{"N10", "TbsZgXz", "职工新增"}, {"N15", "TbsZgKq", "职工考勤"}, {"N22", "TbsGzDc", "奖金入卡"},
               {"N53", "TbsGzDc", "绩效工资导出"}, {"N40", "TbsJJ", "奖金修改"}, {"N25", "TbsBbDy", "报表管理"},
               {"N57", "TbsBbDy", "报表管理"}, {"N32", "TbsJsGs", "计算公式维护"}, {"N29", "TbsMmXg", "密码维护"}};
  for (const Case& c : cases) {
    Menu(c.item);
    EXPECT_EQ(frmMain->Notebook1->ActivePage(), c.page) << c.item;
    EXPECT_EQ(frmMain->LblTop->Caption(), c.title) << c.item;
  }
}

TEST_F(Pages, TheWageAndBonusPagesShowWhosePayIsEdited) {
  ASSERT_TRUE(gzk->Locate("ZGBH", "01010002", {}));
  for (const char* item : {"N16", "N40"}) {  // 工资修改, 奖金修改
    SCOPED_TRACE(item);
    Menu(item);
    EXPECT_TRUE(frmMain->DbTxtXm->Visible());
    EXPECT_EQ(frmMain->DbTxtZgbh->Caption(), gzk->FieldByName("ZGBH")->AsString());
    EXPECT_EQ(frmMain->DbTxtXm->Caption(), gzk->FieldByName("XM")->AsString());
  }
  gzk->Next();
  EXPECT_EQ(frmMain->DbTxtXm->Caption(), gzk->FieldByName("XM")->AsString());
  Menu("N32");
  EXPECT_FALSE(frmMain->DbTxtXm->Visible());
}

TEST_F(Pages, SharedHandlerAdjustsPanelsListsAndButtons) {
  Menu("N10");  // 职工新增
  EXPECT_FALSE(frmMain->TreeViewBm->Enabled());
  EXPECT_TRUE(frmMain->PanelBmXz->Visible());
  EXPECT_FALSE(frmMain->DBNav->Visible());
  Menu("N11");  // 职工减少
  EXPECT_TRUE(frmMain->TreeViewBm->Enabled());
  EXPECT_TRUE(frmMain->DBNav->Visible());
  Menu("N22");  // 奖金入卡
  EXPECT_EQ(frmMain->ComboBoxGZJJ->Text(), "奖金");
  EXPECT_FALSE(frmMain->DBNav->Visible());
  Menu("N53");  // 绩效工资导出
  EXPECT_EQ(frmMain->ComboBoxGZJJ->Text(), "绩效工资");
  Menu("N40");  // 奖金修改
  EXPECT_TRUE(frmMain->Panel2->Visible());
  EXPECT_TRUE(frmMain->DBNav->Visible());
  EXPECT_EQ(frmMain->Lbljjze->Caption(), "");
  Menu("N26");  // 部门工资汇总表
  EXPECT_EQ(frmMain->ComboBoxReport->Text(), "部门工资汇总表");
  EXPECT_TRUE(frmMain->SptBtnRptExcel->Visible());
  Menu("N43");  // 职工退休补贴表
  EXPECT_EQ(frmMain->ComboBoxReport->Text(), "职工退休补贴表");
  EXPECT_FALSE(frmMain->SptBtnRptExcel->Visible());
  frmMain->sbStatusBar->Panels()->GetItem(4)->SetText("管理员");
  Menu("N29");  // 密码维护
  EXPECT_FALSE(frmMain->PanelBmXz->Visible());
  EXPECT_EQ(frmMain->EdtYHM->Text(), "管理员");
  frmMain->SpeedButton7Click(nullptr);
  EXPECT_EQ(frmMain->Notebook1->ActivePage(), "tbsStrat");
  EXPECT_FALSE(frmMain->PnlTitle->Visible());
}

TEST_F(Pages, AboutShowsTheAboutBoxModally) {
  bool shown = false;
  QTimer::singleShot(0, [&] {
    shown = FrmAbout->IsModal();
    FrmAbout->SetModalResult(mrOk);
  });
  Menu("N37");
  EXPECT_TRUE(shown);
}

TEST_F(Pages, ReportSelectorAndKindSelectorCommands) {
  for (int i = 0; i < payroll::kReportEntries; ++i) {
    frmMain->ComboBoxReport->SetItemIndex(i);
    frmMain->ComboBoxReportChange(nullptr);
    EXPECT_EQ(frmMain->SptBtnRptExcel->Visible(), i == 1 || i == 2 || i == 5 || i == 6) << i;
  }
  frmMain->ComboBoxGZJJ->SetItemIndex(1);
  frmMain->ComboBoxGZJJChange(nullptr);
  EXPECT_EQ(frmMain->LblTop->Caption(), "奖金入卡");
  frmMain->SpdBtnModifyClick(nullptr);
  EXPECT_TRUE(frmMain->DbEdtPrix->Visible());
  EXPECT_FALSE(frmMain->SpdBtnModify->Enabled());
  frmMain->SpdBtnYesClick(nullptr);
  EXPECT_FALSE(frmMain->DbEdtPrix->Visible());
  EXPECT_TRUE(frmMain->SpdBtnModify->Enabled());
}

}  // namespace
