// The formula editor of the main window over the test database: its page,
// add, save, trial, reorder, delete, numbering, save-all and order check,
// and the field picker and operator buttons.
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

// With one formula row stored under 初始化, the page opens on that function with the table filtered
// down to that single row. The row loader has already filled the editors, so the save button reads
// 修改保存 and the memo holds the row's formula text "0".
TEST_F(Pages, FormulaPageStartsOnTheFirstFunctionFiltered) {
  AddFormula(5, "初始化", "F01", "0");
  Menu("N32");
  EXPECT_EQ(frame->CmbBoxGnMc->Text(), "初始化");
  EXPECT_TRUE(js->Filtered());
  EXPECT_EQ(js->RecordCount(), 1);
  // The row loader put the row into the editors.
  EXPECT_EQ(frame->SptBtnBcGs->Caption(), "修改保存");
  EXPECT_EQ(frame->MemoJsGs->Text().Trim(), "0");
}

// Two rows already sit under 考勤管理 with IDs 1 and 2. The new row must get ID 3, one past the
// largest ID in the view.
TEST_F(Pages, AddingSavesDescriptionAndCodeFormsWithTheNextId) {
  Menu("N32");
  frame->CmbBoxGnMc->SetText("考勤管理");
  frame->CmbBoxGnMcChange(nullptr);
  ASSERT_EQ(IdsInView(), (std::vector<int>{1, 2}));
  // Add mode switches the save caption to 添加保存 and disables the grid panel. The panel is enabled
  // again once the save completes, as the checks after the save show.
  frame->SptBtnTjGsClick(nullptr);
  EXPECT_EQ(frame->SptBtnBcGs->Caption(), "添加保存");
  EXPECT_FALSE(frame->PanelGsGrid->Enabled());
  frame->CmbBoxGnMc->SetText("考勤管理");
  frame->CmBBoxJgZd->SetText("应发工资");
  frame->MemoJsGs->SetText("基本工资*2");
  // The fake dialog service hands out these answers in order. IDYES answers the save question, and
  // IDOK dismisses the notice that the formula was saved.
  dialogs.Answers = {IDYES, IDOK};
  frame->SptBtnBcGsClick(frame->SptBtnBcGs);
  EXPECT_EQ(dialogs.Boxes[0].Text, "\r是否保存公式？");
  EXPECT_EQ(dialogs.Boxes[1].Text, "\r公式已保存!");
  EXPECT_TRUE(frame->PanelGsGrid->Enabled());
  ASSERT_EQ(IdsInView(), (std::vector<int>{1, 2, 3}));
  js->Last();
  EXPECT_EQ(js->FieldByName("GNNAME")->AsString(), "考勤管理");
  EXPECT_EQ(js->FieldByName("GSSTRDESC")->AsString(), "基本工资*2");
  // GSSTRDESC keeps the formula as typed, while GSSTR holds its code form. 基本工资 becomes F01, and
  // the result 应发工资 is stored in GSRLT as F03. Empty condition fields are stored as a single
  // blank.
  EXPECT_EQ(js->FieldByName("GSSTR")->AsString(), "F01*2");
  EXPECT_EQ(js->FieldByName("GSRLT")->AsString(), "F03");
  EXPECT_EQ(js->FieldByName("TJDESC")->AsString(), " ");
  EXPECT_EQ(js->FieldByName("TJSTR")->AsString(), " ");
}

// Doubled operators and unknown field names fail the trial, while a line break inside a formula is
// accepted. Text with a comma holds several items and is not tried, so even a trailing "**" after
// the comma passes.
TEST_F(Pages, AWrongFormulaIsRefusedAndSeveralItemsAreNotTried) {
  EXPECT_TRUE(payroll::FormulaTrialFails("基本工资**2"));
  EXPECT_TRUE(payroll::FormulaTrialFails("未知字段+1"));
  EXPECT_FALSE(payroll::FormulaTrialFails("(基本工资+岗位工资)\r\n*0.5"));
  EXPECT_FALSE(payroll::FormulaTrialFails("基本工资,**"));
  // A divisor that is zero whatever the fields hold is wrong; one that is
  // zero only because every trial value is the same is not.
  EXPECT_TRUE(payroll::FormulaTrialFails("基本工资/(岗位工资-岗位工资)"));
  EXPECT_TRUE(payroll::FormulaTrialFails("基本工资/0"));
  EXPECT_FALSE(payroll::FormulaTrialFails("基本工资/(岗位工资-应发工资)"));
  EXPECT_FALSE(payroll::FormulaTrialFails("基本工资/岗位工资"));

  // Through the page, the same wrong formula brings up the logic-error box as the last box, and
  // nothing is posted: the view of 初始化 stays at zero rows.
  Menu("N32");
  frame->SptBtnTjGsClick(nullptr);
  frame->CmbBoxGnMc->SetText("初始化");
  frame->MemoJsGs->SetText("基本工资**2");
  dialogs.Answers = {IDYES, IDOK};
  frame->SptBtnBcGsClick(frame->SptBtnBcGs);
  EXPECT_EQ(dialogs.Boxes.back().Text, "\r公式中存在逻辑错误，请修改!");
  EXPECT_EQ(js->RecordCount(), 0);
}

// ConditionTrialFails tries each condition against the gzk table. Empty or blank conditions,
// AND-joined comparisons, comma lists of values and a quoted text comparison all pass. A doubled
// comparison operator, a bad item after a comma, or an unknown field fail.
TEST_F(Pages, AWrongConditionIsRefusedOnSave) {
  struct {
    const char* condition;
    bool wrong;
  } cases[] = {
      {"基本工资>>5000", true},   {"基本工资>5000", false},        {"", false},
      {" ", false},               {"基本工资>5000 AND 岗位工资<1", false}, {"岗位工资=1,2,3", false},
      {"岗位工资=1,>>", true},    {"未知字段>1", true},            {"职工情况='在职'", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.condition);
    EXPECT_EQ(payroll::ConditionTrialFails(c.condition, FrmData->TblGzk), c.wrong);
  }

  Menu("N32");
  // The first save divides by a difference that is always zero and has no condition. The second
  // has a sound formula but the wrong condition 基本工资>>5000. Both must end in the logic-error box,
  // so no row is added.
  for (const char* memo : {"基本工资/(岗位工资-岗位工资)", "基本工资*2"}) {
    frame->SptBtnTjGsClick(nullptr);
    frame->CmbBoxGnMc->SetText("初始化");
    frame->MemoJsGs->SetText(memo);
    frame->EditTjGs->SetText(std::string(memo) == "基本工资*2" ? "基本工资>>5000" : "");
    dialogs.Answers = {IDYES, IDOK};
    frame->SptBtnBcGsClick(frame->SptBtnBcGs);
    EXPECT_EQ(dialogs.Boxes.back().Text, "\r公式中存在逻辑错误，请修改!") << memo;
  }
  EXPECT_EQ(js->RecordCount(), 0);
}

// Rows with IDs 3, 5 and 9 show that moving a row swaps the contents of two rows while each
// position keeps its ID. After F02 moves up it is first and carries ID 3.
TEST_F(Pages, MoveDeleteRenumberAndAutomaticNumbering) {
  AddFormula(3, "初始化", "F01", "1");
  AddFormula(5, "初始化", "F02", "2");
  AddFormula(9, "初始化", "F03", "3");
  Menu("N32");
  ASSERT_EQ(IdsInView(), (std::vector<int>{3, 5, 9}));
  js->First();
  frame->SptBtnUpClick(nullptr);  // the first row stays
  EXPECT_EQ(IdsInView(), (std::vector<int>{3, 5, 9}));
  js->First();
  js->Next();  // F02
  frame->SptBtnUpClick(nullptr);
  EXPECT_EQ(js->FieldByName("GSRLT")->AsString(), "F02");
  js->First();
  EXPECT_EQ(js->FieldByName("GSRLT")->AsString(), "F02");
  EXPECT_EQ(js->FieldByName("ID")->AsInteger(), 3);
  js->Last();
  frame->SptBtnDnClick(nullptr);  // the last row stays
  EXPECT_EQ(js->FieldByName("GSRLT")->AsString(), "F03");

  // Deleting the middle row of three asks for confirmation, then renumbers the two remaining rows
  // from 1. The buttons end up either ready to add or showing a loaded row.
  js->First();
  js->Next();  // F01, the second of three
  dialogs.Answers = {IDYES};
  frame->SptBtnDelClick(nullptr);
  EXPECT_EQ(dialogs.Boxes.back().Text, "\r该公式将被删除，无法恢复，\r请确认");
  EXPECT_EQ(IdsInView(), (std::vector<int>{1, 2}));
  EXPECT_TRUE(frame->SptBtnTjGs->Enabled() || frame->SptBtnBcGs->Caption() == "修改保存");

  // A row stored with ID 40 leaves a gap after 1 and 2. Automatic numbering reports three rows
  // numbered and closes the gap, giving IDs 1, 2, 3.
  AddFormula(40, "初始化", "F04", "4");
  Menu("N32");
  frame->SpeedButton23Click(nullptr);
  EXPECT_EQ(dialogs.Boxes.back().Text, "\r自动编号完成！\r共编号  3个");
  EXPECT_EQ(IdsInView(), (std::vector<int>{1, 2, 3}));
}

// Save-all rebuilds GSRLT and GSSTR for every row from its descriptions and shows no box. 岗位工资
// becomes F02, so 基本工资*0.5 turns into F01*0.5 and 基本工资+岗位工资 turns into F01+F02.
TEST_F(Pages, SaveAllDerivesEveryCodeFormAgain) {
  AddFormula(1, "初始化", "岗位工资", "基本工资*0.5");
  AddFormula(2, "初始化", "应发工资", "基本工资+岗位工资");
  Menu("N32");
  frame->spdBtnSaveAllClick(nullptr);
  EXPECT_TRUE(dialogs.Boxes.empty());
  js->First();
  EXPECT_EQ(js->FieldByName("GSRLT")->AsString(), "F02");
  EXPECT_EQ(js->FieldByName("GSSTR")->AsString(), "F01*0.5");
  js->Next();
  EXPECT_EQ(js->FieldByName("GSSTR")->AsString(), "F01+F02");
}

// For each formula, FormulaOrderReport lists the later formulas whose results it reads. Row 1
// reads 岗位工资 and 奖金, which rows 2 and 3 produce, hence "公式2 3". When every result is made before
// it is read, the report is empty.
TEST_F(Pages, OrderCheckReportsFormulasReadingLaterResults) {
  std::vector<payroll::TFormulaRowInfo> rows = {
      {"应发工资", "基本工资+岗位工资+奖金", 1}, {"岗位工资", "基本工资*0.5", 2}, {"奖金", "100", 3}};
  EXPECT_EQ(payroll::FormulaOrderReport(rows), "公式1引用了下面公式2 3 中的结果！\r\n");
  rows = {{"岗位工资", "基本工资*0.5", 1}, {"应发工资", "基本工资+岗位工资", 2}};
  EXPECT_EQ(payroll::FormulaOrderReport(rows), "");

  // Row 1 reads 岗位工资, which row 2 produces. The page's check therefore shows the report line
  // followed by its own warning text.
  AddFormula(1, "初始化", "F03", "F02*2", " ", "应发工资", "岗位工资*2");
  AddFormula(2, "初始化", "F02", "F01", " ", "岗位工资", "基本工资");
  Menu("N32");
  frame->SptBtnChkClick(nullptr);
  EXPECT_EQ(dialogs.Boxes.back().Text,
            "\r公式1引用了下面公式2 中的结果！\r\n可能会引起逻辑错误，\r请修改或调整公式顺序！");
  // With no function name chosen, the check only asks for one and produces no report.
  frame->CmbBoxGnMc->SetText("");
  frame->SptBtnChkClick(nullptr);
  EXPECT_EQ(dialogs.Boxes.back().Text, "\r请选择待检查功能名称！");
}

TEST_F(Pages, FormulaPagePicture) {
  AddFormula(1, "初始化", "F03", "F01+F02", " ", "应发工资", "基本工资+岗位工资");
  frmMain->FirstShow = "no";  // no login
  frmMain->Show();
  Menu("N32");
  Pump();
  // The picture is saved under PAYROLL_SHOT_DIR, or under /tmp when that variable is unset.
  const char* dir = std::getenv("PAYROLL_SHOT_DIR");
  frmMain->Surface()->grab().save(QString::fromLocal8Bit((std::string(dir ? dir : "/tmp") + "/payroll-formulas.png").c_str()));
  EXPECT_TRUE(frame->Showing());
}

// The field picker runs modally, so its answer is scripted by a zero-delay timer that fires inside
// the picker's own event loop. The list holds 3 + 6 entries, each caption padded with 12 blanks,
// and the timer picks the second entry and closes the picker with mrOk. The padding does not reach
// the memo.
TEST_F(Pages, FieldPickerAndOperatorButtonsPasteIntoTheirEdits) {
  Menu("N32");
  frame->SptBtnTjGsClick(nullptr);
  QTimer::singleShot(0, [] {
    auto* list = dynamic_cast<TListView*>(FrmXzZd->FindComponent("ListView1"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->ItemCount(), 3 + 6);
    EXPECT_EQ(list->Item(1)->Caption(), "岗位工资" + std::string(12, ' '));
    list->SetItemIndex(1);
    FrmXzZd->SetModalResult(mrOk);
  });
  frame->SptBtnXzZd1Click(nullptr);
  EXPECT_EQ(frame->MemoJsGs->Text(), "岗位工资");
  // The handler takes the clicked button as Sender. A formula operator goes into the memo, and a
  // condition operator goes into the condition edit. The grid stays disabled because the page is
  // still in add mode.
  frame->SptBtnJS_FHClick(frame->SptBtnJS_FH[7]);  // "*"
  EXPECT_EQ(frame->MemoJsGs->Text(), "岗位工资*");
  frame->SptBtnJS_FHClick(frame->SptBtnTJ_FH[4]);  // "=" into the condition
  EXPECT_EQ(frame->EditTjGs->Text(), "=");
  EXPECT_FALSE(frame->PanelGsGrid->Enabled());
}

}  // namespace
