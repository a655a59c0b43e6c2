// The employee register's pages over the main form and the test database:
// each page's buttons with their enable states, messages and head counts,
// the department guards of the tree click, the wage page's duplicate check
// on leaving the pension number or account, the key filter on a real edit,
// and the employee picker and order dialogs.
#include <gtest/gtest.h>

#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "FakeDialogService.h"
#include "UiTestSupport.h"
#include "Udb/connection/SecurityManager.h"
#include "Udb/UdbErrors.h"
#include "Udb/UdbTable.h"
#include "app/FrmData.h"
#include "app/FrmMain.h"
#include "app/DemoData.h"
#include "app/GzSettings.h"
#include "app/PayrollProgram.h"
#include "app/Register.h"
#include "app/RegisterPages.h"
#include "app/StartupForms.h"
#include "platform/core/Files.h"
#include "platform/data/Fields.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"

using namespace payroll;

namespace {

// The test data: 01 总部(3) with 0101 财务科(2: 张三 01010001, 李四
// 01010002) and 0199 离退休(1: 王五 01990001).
class RegisterPages : public TMainFormTest {
 protected:
  // Caches the pay table, the department table and the department tree once the base setup has
  // passed.
  void SetUp() override {
    TMainFormTest::SetUp();
    if (HasFatalFailure()) return;
    gzk = FrmData->TblGzk;
    bm = FrmData->TblBm;
    tree = frmMain->TreeViewBm;
  }
  // Chooses the tree's node whose text begins with name.
  void Choose(const std::string& name) {
    // Matches on the start of the text because each node shows its head count, as in "财务科(2)". The
    // first match in item order wins. Selecting the node and then calling the click handler stands
    // in for the user's click.
    for (int i = 0; i < tree->Items()->Count(); ++i)
      if (tree->Items()->Item(i)->Text().compare(0, name.size(), name) == 0) {
        tree->SetSelected(tree->Items()->Item(i));
        frmMain->TreeViewBmClick(tree);
        return;
      }
    // This is reached only when no node matches. It ends this helper, not the calling test.
    FAIL() << "no node " << name;
  }
  // Collects the texts in item order, head counts included, for comparison with whole expected
  // trees.
  std::vector<std::string> TreeTexts() {
    std::vector<std::string> texts;
    for (int i = 0; i < tree->Items()->Count(); ++i) texts.push_back(tree->Items()->Item(i)->Text());
    return texts;
  }
  // Reads RS, the department row's head count, and leaves bm on the row it was on.
  int Count(const char* dept) {
    TBookmarkKeeper back(bm);
    EXPECT_TRUE(bm->Locate("BMBH", dept, {})) << dept;
    return bm->FieldByName("RS")->AsInteger();
  }
  // A failing ASSERT here returns only from this helper, so the test goes on from the row gzk was
  // already on.
  void Go(const char* code) { ASSERT_TRUE(gzk->Locate("ZGBH", code, {})) << code; }
  // The code of the employee of that name; gzk's filter and row are kept.
  AnsiString CodeOf(const char* name) {
    const bool filtered = gzk->Filtered();
    const TBookmarkStr row = gzk->Bookmark();
    // Lifting the filter finds an employee outside the page's department view. The filter is
    // restored before the bookmark, so the saved row is set again in the view it came from.
    gzk->SetFiltered(false);
    EXPECT_TRUE(gzk->Locate("XM", name, {})) << name;
    const AnsiString code = gzk->FieldByName("ZGBH")->AsString();
    gzk->SetFiltered(filtered);
    gzk->SetBookmark(row);
    return code;
  }
  // Posts a bare department row with no head count, then rebuilds the tree so the new node
  // appears.
  void AddDept(const char* code, const char* name) {
    bm->Append();
    bm->FieldByName("BMBH")->SetAsString(code);
    bm->FieldByName("BMMC")->SetAsString(name);
    bm->Post();
    frmMain->CreatBmTreeview(tree);
  }
  // Calls the handler itself, so a disabled button still runs. The tests check Enabled on their
  // own.
  void Click(TSpeedButton* b) {
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->OnClick);
    b->OnClick(b);
  }

  TUdbTable *gzk = nullptr, *bm = nullptr;
  TTreeView* tree = nullptr;
};

TEST_F(RegisterPages, NewEmployeeAddsThroughTheInputPanelAndCountsTheDepartment) {
  TfrmMain* m = frmMain;
  Menu("N10");  // 职工新增
  EXPECT_FALSE(tree->Enabled());
  EXPECT_TRUE(m->SptBtnAppe->Enabled());
  EXPECT_FALSE(m->SptBtnSave->Enabled());
  EXPECT_FALSE(m->SptBtnCanCle->Enabled());
  EXPECT_FALSE(m->Panel7->Enabled());
  // The pension number takes at most 6 characters and the account at most 19.
  EXPECT_EQ(m->EdtYlBxh->MaxLength(), 6);
  EXPECT_EQ(m->EdtGzZh->MaxLength(), 19);

  // Adding turns on the tree, the input panel and Save, and turns off Append.
  Click(m->SptBtnAppe);
  EXPECT_TRUE(tree->Enabled());
  EXPECT_FALSE(m->SptBtnAppe->Enabled());
  EXPECT_TRUE(m->SptBtnSave->Enabled());
  EXPECT_TRUE(m->Panel7->Enabled());
  Choose("财务科");
  // The expected values show the proposal as the department's code followed by seven digits, here
  // 0101 and 0000001.
  EXPECT_EQ(m->LblZgBh->Caption(), "01010000001");
  EXPECT_EQ(m->LblXzBm->Caption(), "财务科");
  Choose("总部");  // a parent proposes nothing
  EXPECT_EQ(m->LblZgBh->Caption(), "");
  EXPECT_EQ(m->LblXzBm->Caption(), "");
  Choose("财务科");

  m->EdtXm->SetText("赵六");
  m->EdtYlBxh->SetText("100009");
  // This account is already 李四's, so this save must be refused.
  m->EdtGzZh->SetText("6222000011113333");  // 李四's account
  m->DbCmbBoxZgQk->SetText("在职");
  m->ChkBoxDbFlag->SetChecked(true);
  Click(m->SptBtnSave);
  ASSERT_EQ(dialogs.Boxes.size(), 1u);
  EXPECT_EQ(dialogs.Boxes.back().Text, kRegDuplicate);
  // Refused: still adding, nothing counted, the inputs kept for mending.
  EXPECT_TRUE(m->SptBtnSave->Enabled());
  EXPECT_EQ(m->EdtXm->Text(), "赵六");
  // The department still counts 2, so the refused save counted nobody.
  EXPECT_EQ(Count("0101"), 2);

  m->EdtGzZh->SetText("6222000099990000");
  m->FirstShow = "no";  // no login
  // Shows the form, with the login skipped, and saves a picture of it to PAYROLL_SHOT_DIR, or to
  // /tmp when that is unset. No check depends on the picture.
  m->Show();
  Pump();
  const char* dir = std::getenv("PAYROLL_SHOT_DIR");
  m->Surface()->grab().save(QString::fromLocal8Bit((std::string(dir ? dir : "/tmp") + "/register-new-employee.png").c_str()));

  // The fake dialog's answer is used for the confirmation question that the save now asks.
  dialogs.Answers = {IDYES};
  Click(m->SptBtnSave);
  EXPECT_EQ(dialogs.Boxes.back().Text, kRegConfirmAdd);
  // The parent's count rises with its child's, from 3 to 4.
  EXPECT_EQ(TreeTexts(), (std::vector<std::string>{"总部(4)", "财务科(3)", "离退休(1)"}));
  EXPECT_EQ(CodeOf("赵六"), "01010000001");
  Go("01010000001");
  EXPECT_TRUE(gzk->FieldByName("DB_FLAG")->AsBoolean());
  EXPECT_EQ(gzk->FieldByName("ZGQK")->AsString(), "在职");
  // After a save the inputs are cleared and the page returns to its not-adding state.
  EXPECT_EQ(m->EdtXm->Text(), "");
  EXPECT_FALSE(m->ChkBoxDbFlag->Checked());
  EXPECT_EQ(m->LblZgBh->Caption(), "");
  EXPECT_TRUE(m->SptBtnAppe->Enabled());
  EXPECT_FALSE(m->SptBtnSave->Enabled());
  EXPECT_FALSE(m->Panel7->Enabled());
  EXPECT_FALSE(tree->Enabled());
}

TEST_F(RegisterPages, CancelClearsTheInputsAndLeavesAddingMode) {
  TfrmMain* m = frmMain;
  Menu("N10");
  Click(m->SptBtnAppe);
  m->EdtXm->SetText("赵六");
  m->EdtYlBxh->SetText("1");
  m->EdtGzZh->SetText("2");
  m->ChkBoxDbFlag->SetChecked(true);
  // Cancelling asks nothing, as the empty box list at the end confirms.
  Click(m->SptBtnCanCle);
  EXPECT_EQ(m->EdtXm->Text() + m->EdtYlBxh->Text() + m->EdtGzZh->Text(), "");
  EXPECT_FALSE(m->ChkBoxDbFlag->Checked());
  EXPECT_TRUE(m->SptBtnAppe->Enabled());
  EXPECT_FALSE(m->SptBtnCanCle->Enabled());
  EXPECT_FALSE(m->Panel7->Enabled());
  EXPECT_FALSE(tree->Enabled());
  EXPECT_TRUE(dialogs.Boxes.empty());
}

TEST_F(RegisterPages, DeleteIsOfferedAfterChoosingADepartmentAndCountsDown) {
  TfrmMain* m = frmMain;
  Menu("N11");  // 职工减少
  // Delete stays off until a department is chosen.
  EXPECT_FALSE(m->SptBtnZgJsDele->Enabled());
  Choose("财务科");
  EXPECT_TRUE(m->SptBtnZgJsDele->Enabled());
  EXPECT_EQ(m->DBGridZgJs->RowCount(), 2);
  Go("01010001");
  // Answering no deletes nothing and leaves the button on. RecordCount is the two employees in the
  // department's view.
  dialogs.Answers = {IDNO};
  Click(m->SptBtnZgJsDele);
  EXPECT_EQ(dialogs.Boxes.back().Text, kRegConfirmDelete);
  EXPECT_TRUE(m->SptBtnZgJsDele->Enabled());
  EXPECT_EQ(gzk->RecordCount(), 2);

  dialogs.Answers = {IDYES};
  Click(m->SptBtnZgJsDele);
  // After a delete the button turns off again until the next department click.
  EXPECT_FALSE(m->SptBtnZgJsDele->Enabled());
  EXPECT_EQ(TreeTexts(), (std::vector<std::string>{"总部(2)", "财务科(1)", "离退休(1)"}));
  EXPECT_EQ(m->DBGridZgJs->RowCount(), 1);
  EXPECT_EQ(m->DBGridZgJs->CellText(0, 1), "李四");
}

TEST_F(RegisterPages, RetireMovesTheEmployeeAndTheCountsToTheRetiredDepartment) {
  TfrmMain* m = frmMain;
  Menu("N12");  // 职工退休
  EXPECT_FALSE(m->SptBtnZgTxDele->Enabled());
  // The retire button also waits for a department click.
  Choose("财务科");
  EXPECT_TRUE(m->SptBtnZgTxDele->Enabled());
  Go("01010001");
  dialogs.Answers = {IDYES};
  Click(m->SptBtnZgTxDele);
  EXPECT_EQ(dialogs.Boxes.back().Text, kRegConfirmRetire);
  EXPECT_FALSE(m->SptBtnZgTxDele->Enabled());
  EXPECT_EQ(TreeTexts(), (std::vector<std::string>{"总部(2)", "财务科(1)", "离退休(2)"}));
  // Moved to 0199, the employee is numbered after the one already there, which gives 0000002.
  EXPECT_EQ(CodeOf("张三"), "01990000002");
  // After the department click gzk is filtered to 财务科, so the filter must go before the retired
  // code can be found.
  gzk->SetFiltered(false);
  Go("01990000002");
  EXPECT_EQ(gzk->FieldByName("ZGQK")->AsString(), kRetiredCategory);
}

TEST_F(RegisterPages, TransferNeedsATargetAndMovesTheCounts) {
  TfrmMain* m = frmMain;
  // A second plain department is added so the transfer has a target other than the employee's own.
  AddDept("0102", "人事科");
  Menu("N13");  // 内部调动
  // The target list holds the two child departments only: neither the parent 总部 nor 离退休 is
  // offered.
  EXPECT_EQ(m->CmbBoxNbDdMbBm->Items()->Text(), AnsiString("财务科\r\n人事科\r\n"));
  Choose("财务科");
  Go("01010001");
  // Clearing both the index and the text leaves no target, which gives the no-target message.
  m->CmbBoxNbDdMbBm->SetItemIndex(-1);
  m->CmbBoxNbDdMbBm->SetText("");
  Click(m->SptBtnNbDd);
  EXPECT_EQ(dialogs.Boxes.back().Text, kRegNoTarget);

  // Index 1 is 人事科, the department added above.
  m->CmbBoxNbDdMbBm->SetItemIndex(1);
  dialogs.Answers = {IDYES};
  Click(m->SptBtnNbDd);
  EXPECT_EQ(dialogs.Boxes.back().Text, kRegConfirmTransfer);
  EXPECT_EQ(TreeTexts(), (std::vector<std::string>{"总部(3)", "财务科(1)", "人事科(1)", "离退休(1)"}));
  EXPECT_EQ(CodeOf("张三"), "01020000001");
}

TEST_F(RegisterPages, ARetiredDepartmentIsRefusedWhereNobodyMayJoinOrLeaveIt) {
  // Renames 0199 to 退休, then rebuilds the tree so its node shows the new name.
  bm->Locate("BMBH", "0199", {});
  bm->Edit();
  bm->FieldByName("BMMC")->SetAsString("退休");
  bm->Post();
  frmMain->CreatBmTreeview(tree);
  const struct {
    const char* menu;
    const char* message;
  } cases[] = {{"N10", kNoDirectRetiredAdd}, {"N12", kNoRetireOfRetired}, {"N13", kNoTransferOfRetired}};
  for (const auto& c : cases) {
    // Presets a proposed code so the test can see it cleared when the choice is refused.
    frmMain->LblZgBh->SetCaption("01010000009");
    Menu(c.menu);
    const size_t before = dialogs.Boxes.size();
    Choose("退休");
    // Each of the three pages gives exactly one error box for the 退休 node.
    ASSERT_EQ(dialogs.Boxes.size(), before + 1) << c.menu;
    EXPECT_EQ(dialogs.Boxes.back().Text, c.message) << c.menu;
    EXPECT_EQ(dialogs.Boxes.back().Icon, diError) << c.menu;
    EXPECT_EQ(frmMain->LblZgBh->Caption(), "") << c.menu;
  }
  // The delete page is the exception: choosing 退休 shows nothing and lists its one employee.
  Menu("N11");  // deleting a retired employee is allowed
  const size_t before = dialogs.Boxes.size();
  Choose("退休");
  EXPECT_EQ(dialogs.Boxes.size(), before);
  EXPECT_EQ(gzk->RecordCount(), 1);
}

TEST_F(RegisterPages, PickerButtonsFollowTheTreeClick) {
  TfrmMain* m = frmMain;
  const std::vector<TSpeedButton*> pickers = {m->SptBtnXgZgXz, m->SptBtnZgPx, m->SptBtnZgXz, m->sptBtnGwjxXz,
                                              m->SpdBtnJJZgxz};
  // Every picker is off before any department is chosen.
  for (TSpeedButton* b : pickers) EXPECT_FALSE(b->Enabled()) << b->Name();
  // On the wage and performance pages a parent department leaves its own
  // picker off; elsewhere a click enables them all.
  const struct {
    const char* menu;
    std::vector<TSpeedButton*> off;
  } cases[] = {{"N16", {m->SptBtnXgZgXz, m->SptBtnZgPx}}, {"N49", {m->sptBtnGwjxXz}}, {"N15", {}}, {"N40", {}}};
  for (const auto& c : cases) {
    Menu(c.menu);
    Choose("总部");
    // An element found in the off list must be disabled, and every other one enabled.
    for (TSpeedButton* b : pickers)
      EXPECT_EQ(b->Enabled(), std::find(c.off.begin(), c.off.end(), b) == c.off.end()) << c.menu << " " << b->Name();
    Choose("财务科");
    for (TSpeedButton* b : pickers) EXPECT_TRUE(b->Enabled()) << c.menu << " " << b->Name();
  }
}

TEST_F(RegisterPages, PickerDoubleClickLeavesGzkOnTheChosenEmployee) {
  Menu("N16");  // 工资修改
  Choose("财务科");
  Go("01010001");
  bool shown = false;
  // The zero-delay timer fires inside the modal loop that the button's click opens, so the lambda
  // can inspect and drive the dialog while it is shown.
  QTimer::singleShot(0, [&] {
    shown = FrmZgXz->IsModal();
    EXPECT_EQ(FrmZgXz->Caption(), "财务科(双击选中)");
    auto* grid = dynamic_cast<TDBGrid*>(FrmZgXz->FindComponent("DBGridZgXz"));
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->Columns()->Items(0)->Title()->Caption(), "职工编号");
    EXPECT_EQ(grid->Columns()->Items(1)->Title()->Caption(), "姓名");
    EXPECT_EQ(grid->Columns()->Items(2)->Title()->Caption(), "养老保险号");
    auto* table = qobject_cast<QTableWidget*>(grid->Surface());
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rowCount(), 2);
    // Clicks and then double-clicks the centre of row 1's name cell, which is the department's
    // second employee, 李四.
    const QPoint at = table->visualItemRect(table->item(1, 1)).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    // If the double-click did not close the dialog with OK, it is cancelled so the modal loop
    // still ends and the check after it fails.
    if (FrmZgXz->ModalResult() != mrOk) FrmZgXz->SetModalResult(mrCancel);
  });
  frmMain->SptBtnXgZgXz->OnClick(frmMain->SptBtnXgZgXz);
  EXPECT_TRUE(shown);
  EXPECT_EQ(FrmZgXz->ModalResult(), mrOk);
  EXPECT_EQ(gzk->FieldByName("XM")->AsString(), "李四");
}

// A pay box left on the attendance page leaves its row in edit state (the
// calculation wrote it back); the picker opened then must still list the
// department's employees.
TEST_F(RegisterPages, PickerOpenedWhileTheRowIsEditedListsTheDepartment) {
  Menu("N15");  // 职工考勤
  Choose("财务科");
  Go("01010001");
  // Leaves the row in edit state with an unsaved F05, as a left pay box does.
  gzk->Edit();
  gzk->FieldByName("F05")->SetAsFloat(2);
  int rows = -1;
  QTimer::singleShot(0, [&] {
    auto* grid = dynamic_cast<TDBGrid*>(FrmZgXz->FindComponent("DBGridZgXz"));
    if (auto* table = grid ? qobject_cast<QTableWidget*>(grid->Surface()) : nullptr) rows = table->rowCount();
    FrmZgXz->SetModalResult(mrCancel);
  });
  frmMain->SptBtnZgXz->OnClick(frmMain->SptBtnZgXz);
  EXPECT_EQ(rows, 2);
  // The picker must neither post nor cancel the pending edit, so F05 still holds the typed 2.
  EXPECT_EQ(gzk->FieldByName("F05")->AsFloat(), 2);
}

TEST_F(RegisterPages, OrderDialogExchangesCodesStopsAtTheEndsAndRenumbers) {
  Menu("N16");
  Choose("财务科");
  Go("01010001");
  const auto press = [](const char* name) {
    auto* b = dynamic_cast<TSpeedButton*>(FrmZgPx->FindComponent(name));
    ASSERT_NE(b, nullptr) << name;
    b->OnClick(b);
  };
  QTimer::singleShot(0, [&] {
    EXPECT_EQ(FrmZgPx->Caption(), "财务科(双击选中)");
    // Up at the department's first row changes no code.
    press("SptBtnUp");  // at the first row: nothing
    EXPECT_EQ(CodeOf("张三"), "01010001");
    Go("01010001");
    // Down exchanges the codes of the current and the next employee, and gzk follows the moved
    // employee.
    press("SptBtnDown");
    EXPECT_EQ(gzk->FieldByName("XM")->AsString(), "张三");  // stays on the employee
    EXPECT_EQ(gzk->FieldByName("ZGBH")->AsString(), "01010002");
    // A further Down from the last row of the department is refused, so the exchanged codes stay
    // as they are.
    press("SptBtnDown");  // now the last row of the department
    EXPECT_EQ(CodeOf("李四"), "01010001");
    EXPECT_EQ(CodeOf("张三"), "01010002");
    // Renumbering gives the department's employees codes in their current code order: 李四, now at
    // 01010001, becomes 0000001. 王五 in 0199 is untouched.
    press("SptBtnPx");  // in code order: 李四 now comes first
    EXPECT_EQ(CodeOf("李四"), "01010000001");
    EXPECT_EQ(CodeOf("张三"), "01010000002");
    EXPECT_EQ(CodeOf("王五"), "01990001");
    press("SptBtnClose");
  });
  frmMain->SptBtnZgPx->OnClick(frmMain->SptBtnZgPx);
  EXPECT_EQ(FrmZgPx->ModalResult(), mrCancel);
}

TEST_F(RegisterPages, AnOrderCommandFailingHalfWayLeavesEveryCodeAsItWas) {
  Menu("N16");
  Choose("财务科");
  for (const char* button : {"SptBtnDown", "SptBtnPx"}) {
    Go("01010001");
    int posts = 0;
    // The second post throws, in the middle of both the exchange and the renumbering.
    gzk->BeforePost = [&](TDataSet*) {
      if (++posts == 2) throw std::runtime_error("disk full");
    };
    QTimer::singleShot(0, [&] {
      auto* b = dynamic_cast<TSpeedButton*>(FrmZgPx->FindComponent(button));
      ASSERT_NE(b, nullptr);
      // The lambda captures button by reference, which holds because the dialog runs and closes
      // within the same loop pass.
      EXPECT_THROW(b->OnClick(b), std::runtime_error) << button;
      FrmZgPx->SetModalResult(mrCancel);
    });
    frmMain->SptBtnZgPxClick(nullptr);
    // The hook is removed before the checks, so CodeOf's moves cannot throw.
    gzk->BeforePost = nullptr;
    // Exactly two posts means nothing was posted after the failure, and the codes below show the
    // first post was undone.
    EXPECT_EQ(posts, 2) << button;
    EXPECT_EQ(CodeOf("张三"), "01010001") << button;
    EXPECT_EQ(CodeOf("李四"), "01010002") << button;
  }
}

TEST_F(RegisterPages, OrderingAParentRenumbersNobody) {
  Menu("N16");
  // With the parent chosen, renumbering must leave codes in both 0101 and 0199 alone.
  Choose("总部");
  QTimer::singleShot(0, [&] {
    auto* b = dynamic_cast<TSpeedButton*>(FrmZgPx->FindComponent("SptBtnPx"));
    ASSERT_NE(b, nullptr);
    b->OnClick(b);
    FrmZgPx->SetModalResult(mrCancel);
  });
  frmMain->SptBtnZgPxClick(nullptr);
  EXPECT_EQ(CodeOf("张三"), "01010001");
  EXPECT_EQ(CodeOf("王五"), "01990001");
}

TEST_F(RegisterPages, LeavingThePensionNumberOrAccountChecksOtherEmployees) {
  TfrmMain* m = frmMain;
  Menu("N16");
  Choose("财务科");
  // DBEdit2 shows the pension number and DBEdit3 the account, both bound to the current row.
  Go("01010001");  // 张三 100001 / 6222000011112222
  EXPECT_EQ(m->DBEdit2->Text(), "100001");
  const struct {
    const char *ylbxh, *gzzh;
    bool clash;
  } cases[] = {
      {"100001", "6222000011112222", false},  // the employee's own values
      {"100009", "6222000011114444", true},   // 王五's account
      {"100002", "6222000011113333", true},   // both of 李四's: the own row no longer matches
      {"", "", false},                        // empty values match nobody
      {"", "1' or '1'='1", false},            // a quote is text, not SQL
  };
  const auto values = [&](const char* ylbxh, const char* gzzh) {
    // As the edits write what was typed into the row on leaving.
    gzk->Edit();
    gzk->FieldByName("YLBXH")->SetAsString(ylbxh);
    gzk->FieldByName("GZZH")->SetAsString(gzzh);
  };
  for (const auto& c : cases) {
    // Restores the employee's own values before the focus moves to DBEdit3, so that move's own
    // exit check finds no clash.
    values("100001", "6222000011112222");
    m->SetActiveControl(m->DBEdit3);
    values(c.ylbxh, c.gzzh);
    EXPECT_EQ(m->DBEdit2->Text(), c.ylbxh);
    const size_t before = dialogs.Boxes.size();
    // Calls the exit handler directly, as when DBEdit2 is left for DBEdit3, with the case's values
    // already in the row.
    m->DBEdit2Exit(m->DBEdit3);
    EXPECT_EQ(dialogs.Boxes.size(), before + (c.clash ? 1 : 0)) << c.ylbxh << " " << c.gzzh;
    if (!c.clash) continue;
    EXPECT_EQ(dialogs.Boxes.back().Text, kRegDuplicateEdit);
    // On a clash the focus is sent back to the pension number.
    EXPECT_EQ(m->ActiveControl(), m->DBEdit2);
  }
  // Leaving the pension number for the account edit runs the check on its
  // own: one message, and the focus goes back.
  values("100002", "6222000011113333");
  // This time the focus starts on DBEdit2, so moving it to DBEdit3 runs the exit check through the
  // focus change alone.
  m->SetActiveControl(m->DBEdit2);
  const size_t before = dialogs.Boxes.size();
  m->SetActiveControl(m->DBEdit3);
  EXPECT_EQ(dialogs.Boxes.size(), before + 1);
  EXPECT_EQ(m->ActiveControl(), m->DBEdit2);
  // Cancel drops the test values from the row.
  gzk->Cancel();
}

TEST_F(RegisterPages, KeyFilterOnTheNumericEdits) {
  TfrmMain* m = frmMain;
  const auto type = [](TEdit* e, const char* keys) {
    // Digits and the point are sent with their own key codes, and any other character as Key_A
    // carrying its text.
    for (const char* k = keys; *k; ++k) PressKey(e, *k >= '0' && *k <= '9' ? Qt::Key_0 + (*k - '0') : *k == '.' ? Qt::Key_Period : Qt::Key_A, QString(QChar(*k)));
  };
  Menu("N10");
  Click(m->SptBtnAppe);  // the input panel takes keys only while adding
  m->EdtYlBxh->SetText("");
  type(m->EdtYlBxh, "12.a3456789");
  // The second input follows its Tag. With 2, "1.2.34" keeps one point and two decimals, giving
  // "1.23".
  EXPECT_EQ(m->EdtYlBxh->Text(), "123456");  // no point, no letter, 6 at most
  m->EdtGzZh->SetTag(2);                     // two decimals allowed
  m->EdtGzZh->SetText("");
  type(m->EdtGzZh, "1.2.34");
  EXPECT_EQ(m->EdtGzZh->Text(), "1.23");
}

}  // namespace

// --- a clerk who may not read the card numbers -------------------------------

namespace {

constexpr const char* kClerkName = "clerk";
constexpr const char* kClerkPassword = "clerk-pass";

// Appends one privilege row with ObjectType 1. A fields value of "ALL" sets the ALL flag, and any
// other value is stored as the FieldsShort list.
void Grant(TUdbDataBase& db, int group, int objectId, int bit, const AnsiString& fields) {
  TUdbTable t;
  t.SetDataBase(&db);
  t.SetTableName(udbsec::kObjectPrivileges);
  t.Open();
  t.Append();
  t.FieldByName("GroupID")->SetAsInteger(group);
  t.FieldByName("ObjectType")->SetAsInteger(1);
  t.FieldByName("ObjectID")->SetAsInteger(objectId);
  t.FieldByName("PrivilegeID")->SetAsInteger(bit);
  t.FieldByName("ALL")->SetAsBoolean(fields == "ALL");
  if (fields != "ALL") t.FieldByName("FieldsShort")->SetAsString(fields);
  t.Post();
}

// The test folder's GZ.udb made a secured file holding the same tables,
// with the group "clerks" (member "clerk") holding every right on every
// table but the right to read gzk's GZZH (the employees' card numbers).
void SecureThePayrollFile(const AnsiString& folder) {
  // The plain file is moved aside, and a secured file is then created under the original name.
  std::filesystem::rename(std::string(folder + kDatabaseName), std::string(folder + "plain.udb"));
  TUdbDataBase plain;
  plain.SetDirectory(folder);
  plain.SetDataBaseName("plain.udb");
  plain.SetMasterKey(kMasterKey);
  plain.SetConnected(true);
  {
    TUdbDataBase maker;
    maker.SetDirectory(folder);
    maker.SetDataBaseName(kDatabaseName);
    maker.SetMasterKey(kMasterKey);
    maker.SetSecured(true);
    // The maker is scoped, so it is gone before the secured file is opened to be filled.
    maker.CreateDatabase();
  }
  TUdbDataBase secured;
  secured.SetDirectory(folder);
  secured.SetDataBaseName(kDatabaseName);
  secured.SetMasterKey(kMasterKey);
  // Logs in as the administrator, since a secured file needs a login to connect.
  secured.BeforeLogin = [](TObject*, AnsiString& name, AnsiString& password, AnsiString&) {
    name = "administrator";
    password = "admin-pass";
  };
  secured.SetConnected(true);
  TStringList names;
  plain.GetTableNames(&names, false);
  // Each table is recreated with the same field and index definitions, and its raw data is copied
  // across.
  for (int i = 0; i < names.Count(); ++i) {
    TUdbTable from, to;
    from.SetDataBase(&plain);
    from.SetTableName(names[i]);
    from.Open();
    to.SetDataBase(&secured);
    to.SetTableName(names[i]);
    to.FieldDefs()->Assign(from.FieldDefs());
    to.IndexDefs()->Assign(from.IndexDefs());
    to.CreateTable();
    to.Open();
    from.CopyRawTableData(&to);
  }
  TSecurityManager& sm = secured.SecurityManager();
  const int clerks = sm.AddGroup("clerks");
  sm.AddUser(kClerkName, kClerkPassword, "clerks");
  for (int bit : {2, 8, 16, 256, 1024, 2048, 4096}) Grant(secured, clerks, 0, bit, "ALL");
  TUdbTable gzk;
  gzk.SetDataBase(&secured);
  gzk.SetTableName("gzk");
  gzk.Open();
  AnsiString readable;
  // Builds the comma-separated field numbers of every gzk field except GZZH.
  for (int i = 0; i < gzk.FieldCount(); ++i)
    if (gzk.Fields()->Fields(i)->FieldName() != "GZZH")
      readable += (readable.empty() ? "" : ",") + IntToStr(gzk.Fields()->Fields(i)->FieldNo());
  gzk.Close();
  const int id = secured.ObjectId("gzk");
  for (int bit : {8, 256, 1024, 4096}) Grant(secured, clerks, id, bit, "ALL");
  // The read privilege, bit 2048, is granted on gzk only for the fields listed in readable.
  Grant(secured, clerks, id, 2048, readable);
  // Both connections close before the plain copy is deleted.
  secured.SetConnected(false);
  plain.SetConnected(false);
  std::filesystem::remove(std::string(folder + "plain.udb"));
}

class ClerkRegisterPages : public RegisterPages {
 protected:
  // Secures the file before the forms open, saves the current login dialog, and installs one that
  // always logs in as the clerk.
  void BeforeForms() override {
    SecureThePayrollFile(db->Folder());
    RegisterPayrollClasses();  // installs the program's login dialog once
    saved_ = UdbLoginDialog();
    SetUdbLoginDialog([](const AnsiString&, int, AnsiString&, AnsiString& user, AnsiString& password) {
      user = kClerkName;
      password = kClerkPassword;
      return true;
    });
  }
  void TearDown() override {
    // The saved login dialog is put back only after the base teardown has closed the forms.
    RegisterPages::TearDown();
    SetUdbLoginDialog(saved_);
  }
  TUdbLoginDialog saved_;
};

}  // namespace

// The program runs for a clerk whose group may not read the card numbers:
// its forms open, the employee grids and the wage page show every other
// value and leave the account empty, and reading the account itself is
// refused with the engine's privilege error.
TEST_F(ClerkRegisterPages, AClerkWithoutTheCardNumbersSeesTheFormsWithTheAccountLeftEmpty) {
  TfrmMain* m = frmMain;
  ASSERT_TRUE(gzk->Active());
  // The account field is hidden for the clerk.
  EXPECT_FALSE(gzk->FieldByName("GZZH")->Visible());
  // Reading the account must throw the engine's privilege error. Any other exception type escapes
  // and errors the test.
  try {
    (void)gzk->FieldByName("GZZH")->AsString();
    ADD_FAILURE() << "the card number was read";
  } catch (const EUdbDatabaseError& e) {
    EXPECT_EQ(e.ErrorCode(), udberr::kNoPrivilege);
  }

  Menu("N11");  // 职工减少: a grid with the account column
  Choose("财务科");
  ASSERT_EQ(m->DBGridZgJs->RowCount(), 2);
  EXPECT_EQ(m->DBGridZgJs->CellText(0, 0), "01010001");
  EXPECT_EQ(m->DBGridZgJs->CellText(0, 1), "张三");
  // Column 3, the account, is empty while the code and name still show.
  EXPECT_EQ(m->DBGridZgJs->CellText(0, 3), "");

  Menu("N16");  // the wage page: the pension number shows, the account is empty
  Choose("财务科");
  Go("01010001");
  // Pump lets the wage page's edits show the located row before they are read.
  Pump();
  EXPECT_EQ(m->DBEdit2->Text(), "100001");
  EXPECT_EQ(m->DBEdit3->Text(), "");
  // An empty box list means the hidden account produced no message while the pages were opened.
  EXPECT_TRUE(dialogs.Boxes.empty());
}
