// "汇总计算" over a test database: prefix membership with the unit
// exception, sums of the described pay items only, recomputation from
// zero, the renumbering rule, rows matched by code while bm is ordered by
// the very xh being renumbered, a fault that leaves the tables usable, and
// the menu command with its message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "AppTestSupport.h"
#include "FakeDialogService.h"
#include "UiTestSupport.h"
#include "Udb/UdbTable.h"
#include "app/FrmData.h"
#include "app/FrmLogin.h"
#include "app/FrmMain.h"
#include "app/GzSettings.h"
#include "app/PayrollProgram.h"
#include "app/StartupForms.h"
#include "app/Totals.h"
#include "platform/ui/ComCtrls.h"
#include "platform/core/Files.h"
#include "platform/data/Fields.h"
#include "platform/ui/Menus.h"

using namespace payroll;

namespace {

TEST(TotalsRules, MembershipIsByPrefixWithTheUnitException) {
  struct Case {
    const char *zgbh, *bmbh;
    bool counts;
  } cases[] = {{"0190001", "01", false},   {"0190001", "0190", true}, {"0190001", "019001", false},
               {"019001001", "019001", true}, {"0103001", "01", true}, {"0103001", "0103", true},
               {"0103001", "010300", true}, {"0103001", "", true},     {"01", "0101", false},
               {"0201001", "01", false},   {"01990001", "0199", true}, {"01990001", "01", false}};
  for (const Case& c : cases) EXPECT_EQ(CountsIn(c.zgbh, c.bmbh), c.counts) << c.zgbh << " in " << c.bmbh;
}

TEST(TotalsRules, RenumberingFollowsTheReferenceRuleAndIsAPermutation) {
  EXPECT_EQ(RenumberDepartments({"01", "0101", "010101", "0102", "02", "0201"}),
            (std::vector<int>{5, 1, 0, 2, 3, 4}));
  const std::vector<std::vector<AnsiString>> lists = {
      {}, {"01"}, {"", "01", "0101"}, {"01", "01", "0101", "0101"}, {"0102", "01", "0101", "0199"}};
  for (const auto& codes : lists) {
    int steps = 0;
    std::vector<int> n = RenumberDepartments(codes, [&] { ++steps; });
    EXPECT_EQ(steps, static_cast<int>(codes.size()));
    std::sort(n.begin(), n.end());
    for (size_t i = 0; i < n.size(); ++i) EXPECT_EQ(n[i], static_cast<int>(i));
  }
}

class TotalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureUiApp();
    saved = FldDescs;
    FldDescs = {{"F01", "基本工资"}, {"F02", "岗位工资"}, {"zgbh", "职工编号"}, {"ylbxh", "养老保险号"},
                {"xm", "姓名"},      {"gzzh", "工资帐号"}, {"db_flag", "独保"},  {"zgqk", "职工情况"}};
    gzk = db.OpenTable("gzk", "TblGzkIndex1");
    // F05 has a value but no description: totalled as 0.
    gzk->First();
    gzk->Edit();
    gzk->FieldByName("F05")->SetAsFloat(77);
    gzk->Post();
    gzk->SetFilter("ZGBH like '0199%'");
    gzk->SetFiltered(true);
    // Ordered by xh, which the command rewrites: 0102 (no employees, stale
    // sums), 01, 0101, 0199.
    bm = db.OpenTable("bm", "byxh");
    bm->Append();
    bm->FieldByName("BMBH")->SetAsString("0102");
    bm->FieldByName("XH")->SetAsFloat(0);
    bm->FieldByName("F03")->SetAsFloat(5);
    bm->FieldByName("RS")->SetAsFloat(9);
    bm->Post();
  }
  void TearDown() override { FldDescs = saved; }
  struct Row {
    double rs, f01, f02, f03, f05, xh;
  };
  Row Dept(const char* code) {
    EXPECT_TRUE(bm->Locate("BMBH", code, {})) << code;
    auto f = [&](const char* name) { return bm->FieldByName(name)->AsFloat(); };
    return {f("RS"), f("F01"), f("F02"), f("F03"), f("F05"), f("XH")};
  }
  void ExpectTotals() {
    const struct {
      const char* code;
      Row row;
    } expected[] = {{"01", {2, 2200, 250.5, 0, 0, 3}},
                    {"0101", {2, 2200, 250.5, 0, 0, 1}},
                    {"0199", {1, 900, 0, 0, 0, 2}},
                    {"0102", {0, 0, 0, 0, 0, 0}}};
    for (const auto& e : expected) {
      const Row r = Dept(e.code);
      EXPECT_DOUBLE_EQ(r.rs, e.row.rs) << e.code;
      EXPECT_DOUBLE_EQ(r.f01, e.row.f01) << e.code;
      EXPECT_DOUBLE_EQ(r.f02, e.row.f02) << e.code;
      EXPECT_DOUBLE_EQ(r.f03, e.row.f03) << e.code;
      EXPECT_DOUBLE_EQ(r.f05, e.row.f05) << e.code;
      EXPECT_DOUBLE_EQ(r.xh, e.row.xh) << e.code;
    }
  }

  TTestPayrollDb db;
  TFakeDialogService dialogs;
  std::vector<TFldDesc> saved;
  TUdbTable *gzk = nullptr, *bm = nullptr;
};

TEST_F(TotalsTest, TotalsEveryDepartmentByCodeAndRenumbers) {
  int starts = 0, steps = 0;
  TTotalsProgress progress{[&](int) { ++starts; }, [&] { ++steps; }};
  ComputeDeptTotals(gzk, bm, progress);
  ExpectTotals();
  EXPECT_FALSE(gzk->Filtered());
  EXPECT_EQ(starts, 2);
  EXPECT_EQ(steps, 3 + 4);  // employees, then departments
  EXPECT_FALSE(gzk->ControlsDisabled());
  EXPECT_FALSE(bm->ControlsDisabled());
  // Nothing accumulates on a second run.
  ComputeDeptTotals(gzk, bm);
  ExpectTotals();
}

// Departments of every code length from 0 to 8, a code held by two rows,
// codes no employee has, and employees whose codes are shorter than some
// departments' or a department's code itself: each row gets exactly the
// employees whose codes begin with its own, the unit's own two-character
// row never those whose third character is 9.
TEST_F(TotalsTest, EachRowTotalsTheEmployeesUnderItsCodeWhateverItsLength) {
  const struct {
    const char* zgbh;
    double f01, f02;
  } employees[] = {{"0190001", 10, 1}, {"0103001", 20, 2}, {"02", 40, 4}, {"0", 80, 8}, {"019", 160, 16}};
  for (const auto& e : employees) {
    gzk->Append();
    gzk->FieldByName("ZGBH")->SetAsString(e.zgbh);
    gzk->FieldByName("F01")->SetAsFloat(e.f01);
    gzk->FieldByName("F02")->SetAsFloat(e.f02);
    gzk->Post();
  }
  int xh = 10;
  for (const char* code : {"", "0", "019", "0190", "0101", "010300", "02", "01990001", "01990002"}) {
    bm->Append();
    bm->FieldByName("BMBH")->SetAsString(code);
    bm->FieldByName("XH")->SetAsFloat(xh++);
    bm->Post();
  }
  // With the fixture's employees 01010001 (1000, 250.5), 01010002 (1200, 0)
  // and 01990001 (900, 0).
  const struct {
    const char* code;
    int rows;
    double rs, f01, f02;
  } expected[] = {{"", 1, 8, 3410, 281.5},     {"0", 1, 8, 3410, 281.5},   {"01", 1, 3, 2220, 252.5},
                  {"019", 1, 3, 1070, 17},     {"0190", 1, 1, 10, 1},      {"0101", 2, 2, 2200, 250.5},
                  {"0102", 1, 0, 0, 0},        {"0199", 1, 1, 900, 0},     {"010300", 1, 1, 20, 2},
                  {"02", 1, 1, 40, 4},         {"01990001", 1, 1, 900, 0}, {"01990002", 1, 0, 0, 0}};
  ComputeDeptTotals(gzk, bm);
  int rows = 0;
  for (bm->First(); !bm->Eof(); bm->Next(), ++rows) {
    const AnsiString code = bm->FieldByName("BMBH")->AsString();
    const auto e = std::find_if(std::begin(expected), std::end(expected),
                                [&](const auto& x) { return code == x.code; });
    ASSERT_NE(e, std::end(expected)) << code;
    EXPECT_EQ(bm->FieldByName("RS")->AsFloat(), e->rs) << code;
    EXPECT_EQ(bm->FieldByName("F01")->AsFloat(), e->f01) << code;
    EXPECT_EQ(bm->FieldByName("F02")->AsFloat(), e->f02) << code;
  }
  int expectedRows = 0;
  for (const auto& e : expected) expectedRows += e.rows;
  EXPECT_EQ(rows, expectedRows);
}

// Sums of amounts in cents (no binary fraction holds them exactly) depend
// on the order of their additions: each department's sums are the walk's
// own, employee after employee in the index order of gzk, to the last bit,
// a null item adding 0.  The employees are stored in another order than
// the index's.
TEST_F(TotalsTest, SumsAreTheIndexWalksAdditionsToTheLastBit) {
  FldDescs.insert(FldDescs.begin(), {"F03", "津贴"});
  for (int i = 0; i < 60; ++i) {
    char code[16];
    std::snprintf(code, sizeof code, "010%d%04d", 1 + i % 2, 997 - i * 7 % 500);
    gzk->Append();
    gzk->FieldByName("ZGBH")->SetAsString(code);
    gzk->FieldByName("F01")->SetAsFloat((i * 37 % 1000) + 0.01 * (i * 13 % 100));
    gzk->FieldByName("F02")->SetAsFloat(0.1 * (i % 7) + 0.07 * i);
    if (i % 5 != 0) gzk->FieldByName("F03")->SetAsFloat(1e6 / (i + 3));
    gzk->Post();
  }
  bm->Append();
  bm->FieldByName("BMBH")->SetAsString("01");
  bm->FieldByName("XH")->SetAsFloat(7);
  bm->Post();
  ComputeDeptTotals(gzk, bm);
  // The reference: the index's walk through the fields, on a cursor of its own.
  TUdbTable* byIndex = db.OpenTable("gzk", "TblGzkIndex1");
  const char* const items[] = {"F01", "F02", "F03"};
  for (const char* dept : {"01", "0101", "0102"}) {
    double sums[3] = {};
    for (byIndex->First(); !byIndex->Eof(); byIndex->Next()) {
      if (!CountsIn(byIndex->FieldByName("ZGBH")->AsString(), dept)) continue;
      for (int k = 0; k < 3; ++k) sums[k] += byIndex->FieldByName(items[k])->AsFloat();
    }
    ASSERT_TRUE(bm->Locate("BMBH", dept, {})) << dept;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(bm->FieldByName(items[k])->AsFloat(), sums[k]) << dept << " " << items[k];
  }
}

TEST_F(TotalsTest, AFieldThatIsMissingStopsTheCommandWithTheTablesUsable) {
  FldDescs.insert(FldDescs.begin(), {"F10x", "坏字段"});
  EXPECT_ANY_THROW(ComputeDeptTotals(gzk, bm));
  EXPECT_EQ(bm->State(), dsBrowse);
  EXPECT_FALSE(gzk->ControlsDisabled());
  EXPECT_FALSE(bm->ControlsDisabled());
}

TEST(TotalsMenu, N39TotalsAndTellsTheOperator) {
  EnsureUiApp();
  TTestPayrollDb db;
  TFakeDialogService dialogs;
  const AnsiString oldDir = GetCurrentDir();
  SetCurrentDir(db.Folder());
  CreatePayrollForms();
  ASSERT_NE(frmMain, nullptr);
  auto* item = dynamic_cast<TMenuItem*>(frmMain->FindComponent("N39"));
  ASSERT_NE(item, nullptr);
  ASSERT_TRUE(item->OnClick);
  FrmData->TblGzk->SetFilter("ZGBH like '0101%'");
  FrmData->TblGzk->SetFiltered(true);
  // A stale head count in the tree.
  ASSERT_TRUE(FrmData->TblBm->Locate("BMBH", "01", {}));
  FrmData->TblBm->Edit();
  FrmData->TblBm->FieldByName("RS")->SetAsInteger(99);
  FrmData->TblBm->Post();
  frmMain->CreatBmTreeview(frmMain->TreeViewBm);
  const auto unitText = [] {
    TTreeNodes* nodes = frmMain->TreeViewBm->Items();
    for (int i = 0; i < nodes->Count(); ++i)
      if (nodes->Item(i)->Level() == 0) return nodes->Item(i)->Text();
    return AnsiString();
  };
  ASSERT_NE(unitText().find("(99)"), std::string::npos) << unitText();
  item->OnClick(item);
  EXPECT_NE(unitText().find("(2)"), std::string::npos) << unitText();
  ASSERT_EQ(dialogs.Boxes.size(), 1u);
  EXPECT_EQ(dialogs.Boxes[0].Text, kTotalsDone);
  EXPECT_FALSE(FrmData->TblGzk->Filtered());
  TUdbTable* bm = FrmData->TblBm;
  ASSERT_TRUE(bm->Locate("BMBH", "01", {}));
  EXPECT_EQ(bm->FieldByName("RS")->AsInteger(), 2);
  EXPECT_DOUBLE_EQ(bm->FieldByName("F01")->AsFloat(), 2200);
  FreeStartupForms();
  SetCurrentDir(oldDir);
}

// The totals are saved in one transaction: a department that another copy
// holds in edit leaves every department's stored totals as they were, and
// the operator is not told the work is complete.
TEST(TotalsMenu, ADepartmentHeldByAnotherCopyLeavesNoTotalsHalfWritten) {
  EnsureUiApp();
  TTestPayrollDb db;
  TFakeDialogService dialogs;
  const AnsiString oldDir = GetCurrentDir();
  SetCurrentDir(db.Folder());
  CreatePayrollForms();
  ASSERT_NE(frmMain, nullptr);
  TUdbTable* held = db.OpenTable("bm", "");
  ASSERT_TRUE(held->Locate("BMBH", "0199", {}));
  held->Edit();
  FrmData->UdbDataBase1->SetLockRetryMaximum(1);
  FrmData->UdbDataBase1->SetLockRetryInterval(1);
  auto* item = dynamic_cast<TMenuItem*>(frmMain->FindComponent("N39"));
  ASSERT_NE(item, nullptr);
  try {
    item->OnClick(item);
  } catch (const std::exception&) {
    // Told by the application's handler in the program.
  }
  for (const auto& box : dialogs.Boxes) EXPECT_NE(box.Text, kTotalsDone);
  EXPECT_FALSE(FrmData->UdbDataBase1->InTransaction());
  held->Cancel();
  TUdbTable* bm = FrmData->TblBm;
  bm->Refresh();
  // "01" and "0101" come before the held row and were written in the
  // transaction given back: their stored head counts are the old ones.
  ASSERT_TRUE(bm->Locate("BMBH", "01", {}));
  EXPECT_EQ(bm->FieldByName("RS")->AsInteger(), 3);
  EXPECT_DOUBLE_EQ(bm->FieldByName("F01")->AsFloat(), 0);
  ASSERT_TRUE(bm->Locate("BMBH", "0101", {}));
  EXPECT_EQ(bm->FieldByName("RS")->AsInteger(), 2);
  EXPECT_DOUBLE_EQ(bm->FieldByName("F01")->AsFloat(), 0);
  EXPECT_EQ(bm->State(), dsBrowse);
  FreeStartupForms();
  SetCurrentDir(oldDir);
}

}  // namespace
