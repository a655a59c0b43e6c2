// The data module over a payroll database built from the test
// description: opening, the bm insert rule and the attendance gating.
#include <gtest/gtest.h>

#include <memory>

#include "AppTestSupport.h"
#include "Udb/UdbDataBase.h"
#include "Udb/UdbErrors.h"
#include "app/FrmData.h"
#include "platform/core/Files.h"
#include "platform/data/Fields.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/data/DataSource.h"
#include "sql/UdbQuery.h"

namespace {

// TTestPayrollDb puts the database in the program's folder, where the module opens it. Every
// listed table is active after construction, F99 is a float column in both gzk and bm, and
// FindComponent returns the table fields by their names.
TEST(TFrmData, OpensTheDatabaseInTheProgramFolderWithItsTablesInOrder) {
  TTestPayrollDb db;
  auto dm = std::make_unique<TFrmData>(nullptr);  // the program's folder
  EXPECT_TRUE(dm->UdbDataBase1->Connected());
  EXPECT_EQ(dm->UdbDataBase1->DataBaseName(), "GZ.udb");
  for (TUdbTable* t : {dm->TblRegDw, dm->TblZgqK, dm->TblBm, dm->TblGzk, dm->TblJsGsk, dm->TblRptStru, dm->TblUser})
    EXPECT_TRUE(t->Active()) << t->TableName();
  EXPECT_EQ(dm->TblRegDw->FieldByName("DwName")->AsString(), "测试单位");
  EXPECT_EQ(dm->TblGzk->FieldByName("F99")->DataType(), ftFloat);
  EXPECT_EQ(dm->TblBm->FieldByName("F99")->DataType(), ftFloat);
  // "GI" gives a function's formulas in ascending ID whatever order they
  // were stored in.
  dm->TblJsGsk->First();
  EXPECT_EQ(dm->TblJsGsk->FieldByName("ID")->AsInteger(), 1);
  dm->TblJsGsk->Next();
  EXPECT_EQ(dm->TblJsGsk->FieldByName("ID")->AsInteger(), 2);
  dm->TblRptStru->First();
  EXPECT_EQ(dm->TblRptStru->FieldByName("RptField")->AsString(), "xm");
  EXPECT_EQ(dm->FindComponent("TblGzk"), dm->TblGzk);
}

// The inner block frees the first module before the second one is built. The second module's user
// table opening shows that the file was released.
TEST(TFrmData, FreeingItReleasesTheFileForAnotherConnection) {
  TTestPayrollDb db;
  { TFrmData dm(nullptr); }
  TFrmData again(nullptr);
  EXPECT_TRUE(again.TblUser->Active());
}

// With GZ.udb deleted, the constructor throws the engine's EUdbDatabaseError instead of returning
// a module.
TEST(TFrmData, AMissingDatabaseRaisesTheEnginesError) {
  TTestPayrollDb db;
  DeleteFile(db.Folder() + "GZ.udb");
  EXPECT_THROW(TFrmData(nullptr), EUdbDatabaseError);
}

// CanKq displays as 是 or 否 and takes those words as text: 否 reads as false and 是 as true. Cancel
// discards the trial edit. The loop closes and reopens the table, so the same mapping must hold
// after a reopen.
TEST(TFrmData, TheAttendanceFlagReadsAndIsTypedAsShiFou) {
  TTestPayrollDb db;
  TFrmData dm(nullptr);
  for (int reopen = 0; reopen < 2; ++reopen) {
    TField* f = dm.TblZgqK->FieldByName("CanKq");
    dm.TblZgqK->First();
    const AnsiString shown = f->DisplayText();
    EXPECT_TRUE(shown == "是" || shown == "否") << shown;
    dm.TblZgqK->Edit();
    f->SetAsString("否");
    EXPECT_FALSE(f->AsBoolean());
    f->SetAsString("是");
    EXPECT_TRUE(f->AsBoolean());
    dm.TblZgqK->Cancel();
    dm.TblZgqK->Close();
    dm.TblZgqK->Open();
  }
}

// Display text always has two decimals, while edit text is the shortest plain number. For example,
// 250.5 shows as 250.50 and edits as 250.5, 0.00001 shows as 0.00 and edits as 0, and 1e15 is
// written out in full, never with an exponent.
TEST(TFrmData, AmountsShowTwoDecimalsAndAreEditedAsPlainNumbers) {
  TTestPayrollDb db;
  TFrmData dm(nullptr);
  struct {
    const char* field;
    double value;
    const char* shown;
    const char* edited;
  } cases[] = {{"F01", 1e15, "1000000000000000.00", "1000000000000000"},
               {"F02", 250.5, "250.50", "250.5"},
               {"prix", 0.00001, "0.00", "0"},
               {"F99", -3, "-3.00", "-3"}};
  dm.TblGzk->First();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    dm.TblGzk->Edit();
    dm.TblGzk->FieldByName(c.field)->SetAsFloat(c.value);
    dm.TblGzk->Post();
    EXPECT_EQ(dm.TblGzk->FieldByName(c.field)->DisplayText(), c.shown);
    EXPECT_EQ(dm.TblGzk->FieldByName(c.field)->Text(), c.edited);
  }
  // Typed as an exponent, stored as the number it is.
  dm.TblGzk->Edit();
  dm.TblGzk->FieldByName("F03")->SetText("1e15");
  dm.TblGzk->Post();
  EXPECT_EQ(dm.TblGzk->FieldByName("F03")->DisplayText(), "1000000000000000.00");
  // bm's amounts also display without an exponent.
  EXPECT_EQ(dm.TblBm->FieldByName("F01")->DisplayText().find('E'), std::string::npos);
}

// On insert, XH and RS are reset to 0 whatever the form set; here 7 and 12 are discarded. On edit,
// the supplied value is kept.
TEST(TFrmData, ANewDepartmentStartsWithOrderAndHeadCountZero) {
  TTestPayrollDb db;
  TFrmData dm(nullptr);
  dm.TblBm->Append();
  dm.TblBm->FieldByName("BMBH")->SetAsString("0102");
  dm.TblBm->FieldByName("BMMC")->SetAsString("人事科");
  dm.TblBm->FieldByName("XH")->SetAsFloat(7);
  dm.TblBm->FieldByName("RS")->SetAsFloat(12);
  dm.TblBm->Post();
  ASSERT_TRUE(dm.TblBm->Locate("BMBH", "0102", TLocateOptions()));
  EXPECT_EQ(dm.TblBm->FieldByName("XH")->AsFloat(), 0);
  EXPECT_EQ(dm.TblBm->FieldByName("RS")->AsFloat(), 0);
  // Editing an existing row keeps what the form supplies.
  dm.TblBm->Edit();
  dm.TblBm->FieldByName("XH")->SetAsFloat(5);
  dm.TblBm->Post();
  EXPECT_EQ(dm.TblBm->FieldByName("XH")->AsFloat(), 5);
}

// Both queries use the module's database with no record limit, and each feeds its own data source
// (ds, DsTmp). Query carries four persistent string fields in a fixed order and size. QueryTMP has
// none, so it takes any select list.
TEST(TFrmData, HoldsThePickerQueryWithItsPersistentFieldsAndAScratchQuery) {
  TTestPayrollDb db;
  TFrmData dm(nullptr);
  for (TUdbQuery* q : {dm.Query, dm.QueryTMP}) {
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->DataBase(), dm.UdbDataBase1) << q->Name();
    EXPECT_EQ(q->MaxRecords(), 0) << q->Name();
    EXPECT_EQ(dm.FindComponent(q->Name()), q);
  }
  EXPECT_EQ(dm.Query->Name(), "Query");
  EXPECT_EQ(dm.QueryTMP->Name(), "QueryTMP");
  EXPECT_EQ(dm.FindComponent("ds"), dm.ds);
  EXPECT_EQ(dm.FindComponent("DsTmp"), dm.DsTmp);
  EXPECT_EQ(dm.ds->DataSet(), dm.Query);
  EXPECT_EQ(dm.DsTmp->DataSet(), dm.QueryTMP);
  EXPECT_EQ(dm.QueryTMP->FieldCount(), 0) << "no persistent fields";

  struct Expected {
    const char* name;
    int size;
  } fields[] = {{"职工编号", 15}, {"养老保险号", 6}, {"工资帐号", 20}, {"姓名", 8}};
  ASSERT_EQ(dm.Query->FieldCount(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(dm.Query->Fields()->Fields(i)->FieldName(), fields[i].name);
    EXPECT_EQ(dm.Query->Fields()->Fields(i)->DataType(), ftString);
    EXPECT_EQ(dm.Query->Fields()->Fields(i)->Size(), fields[i].size);
  }
  // The picker's statement fills exactly those fields, whatever the
  // select list's order.
  dm.Query->SQL()->SetText(
      "select xm as 姓名, gzzh as 工资帐号, zgbh as 职工编号, ylbxh as 养老保险号 from gzk where zgbh='01010001'");
  dm.Query->Open();
  ASSERT_EQ(dm.Query->FieldCount(), 4);
  // Fields are bound by name, so 职工编号 stays field 0 even though the select list puts it third.
  EXPECT_EQ(dm.Query->FieldByName("职工编号")->AsString(), "01010001");
  EXPECT_EQ(dm.Query->Fields()->Fields(0)->AsString(), "01010001");
  dm.TblGzk->Locate("ZGBH", "01010001", TLocateOptions());
  EXPECT_EQ(dm.Query->FieldByName("姓名")->AsString(), dm.TblGzk->FieldByName("XM")->AsString());
  dm.Query->Close();
  // A statement without them is refused by name: the duplicate check's
  // "select *" therefore runs through a query without persistent fields.
  dm.Query->SQL()->SetText("select * from gzk");
  // The error names the query and the first missing field, in the form "Query: Field '<name>' not
  // found". The query is left closed afterwards.
  try {
    dm.Query->Open();
    ADD_FAILURE() << "opened";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(AnsiString(e.Message()), "Query: Field '职工编号' not found");
  }
  EXPECT_FALSE(dm.Query->Active());
  // QueryTMP builds its fields from whatever the statement returns, and gzk has more than 70
  // columns. Only the field count matters here, not which rows match.
  dm.QueryTMP->SQL()->SetText(" select * from gzk where YlBxh='' or Gzzh='nobody'");
  dm.QueryTMP->Open();
  EXPECT_GT(dm.QueryTMP->FieldCount(), 70);
  dm.QueryTMP->Close();
}

// SetUp hands the module a panel and a callback that reads pageShown each time it runs, so a test
// can change the flag between cursor moves. The database is created before the module so that the
// module has a file to connect to.
class Attendance : public ::testing::Test {
 protected:
  void SetUp() override {
    Application->Initialize();
    db = std::make_unique<TTestPayrollDb>();
    dm = std::make_unique<TFrmData>(nullptr);
    panel = std::make_unique<TPanel>(nullptr);
    dm->AttendancePanel = panel.get();
    dm->AttendancePageShown = [this] { return pageShown; };
  }
  // Moving the gzk cursor is what triggers the module's gating, so GoTo both positions the cursor
  // and runs the check.
  void GoTo(const char* code) { ASSERT_TRUE(dm->TblGzk->Locate("ZGBH", code, TLocateOptions())); }
  std::unique_ptr<TTestPayrollDb> db;
  std::unique_ptr<TFrmData> dm;
  std::unique_ptr<TPanel> panel;
  bool pageShown = true;
};

// While the page is shown, the panel follows the employee's category: retired disables it and 在职
// enables it. Once the page is hidden, a move leaves the panel as it was.
TEST_F(Attendance, TheCategoryDecidesWhileTheAttendancePageIsShown) {
  GoTo("01990001");  // 退休: no attendance
  EXPECT_FALSE(panel->Enabled());
  GoTo("01010001");  // 在职
  EXPECT_TRUE(panel->Enabled());
  pageShown = false;
  GoTo("01990001");
  EXPECT_TRUE(panel->Enabled()) << "another page leaves the panel alone";
}

// A category missing from the category table changes nothing, whether the panel was off or was set
// on by hand before the direct call.
TEST_F(Attendance, AnUnknownCategoryLeavesThePanelAsItWas) {
  GoTo("01990001");
  ASSERT_FALSE(panel->Enabled());
  GoTo("01010002");  // 合同工 is no category
  EXPECT_FALSE(panel->Enabled());
  panel->SetEnabled(true);
  payroll::GateAttendanceByCategory(dm->TblGzk, dm->TblZgqK, panel.get());
  EXPECT_TRUE(panel->Enabled());
  // The lookup does not move the category table.
  dm->TblZgqK->First();
  GoTo("01990001");
  EXPECT_EQ(dm->TblZgqK->FieldByName("xh")->AsInteger(), 1);
}

// pageShown is false, so cursor moves do not gate and only the direct calls decide. The code
// 01010001 enables the panel and 01990001 disables it. With the category table closed, the panel
// is disabled regardless of the code.
TEST_F(Attendance, ARetiredEmployeeCodeDisablesThePanel) {
  pageShown = false;
  dm->TblZgqK->First();  // 在职, CanKq true
  GoTo("01010001");
  payroll::GateAttendanceByCode(dm->TblGzk, dm->TblZgqK, panel.get());
  EXPECT_TRUE(panel->Enabled());
  GoTo("01990001");
  payroll::GateAttendanceByCode(dm->TblGzk, dm->TblZgqK, panel.get());
  EXPECT_FALSE(panel->Enabled());
  dm->TblZgqK->Close();
  panel->SetEnabled(true);
  payroll::GateAttendanceByCode(dm->TblGzk, dm->TblZgqK, panel.get());
  EXPECT_FALSE(panel->Enabled()) << "closed tables disable the panel";
}

}  // namespace
