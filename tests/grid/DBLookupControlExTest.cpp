// The lookup control and list box: the lookup field utilities, the key
// following the edited record, the list following the list dataset, keys
// choosing a key, lookup mode, the refused circular link and the text form.
#include "grid/DBLookupControlEx.h"

#include <gtest/gtest.h>

#include "GridTestSupport.h"
#include "MemDataSet.h"
#include "platform/core/TextForm.h"
#include "platform/data/Fields.h"
#include "platform/ui/Actions.h"
#include "platform/ui/Forms.h"

namespace {

// Two in-memory datasets with their sources. Depts is the list, mapping CODE to DNAME for codes 01
// to 03. Emps holds records whose DEPT points at 01 and 03. Both are opened before they are
// attached to their sources.
struct TDeptData {
  TDeptData() {
    depts.SetName("Depts");
    depts.AddColumn("CODE", ftString, 2);
    depts.AddColumn("DNAME", ftString, 10);
    // DNAME is a fixed prefix followed by the code, so the text shown for any key can be written
    // into an expectation.
    for (const char* code : {"01", "02", "03"}) depts.AddRow({code, std::string("部门") + code});
    emps.SetName("Emps");
    emps.AddColumn("DEPT", ftString, 2);
    emps.AddColumn("NAME", ftString, 10);
    emps.AddRow({"01", "张三"});
    emps.AddRow({"03", "李四"});
    depts.Open();
    emps.Open();
    deptSource.SetDataSet(&depts);
    empSource.SetDataSet(&emps);
  }
  TMemDataSet depts, emps;
  TDataSource deptSource{nullptr}, empSource{nullptr};
};

TEST(LookupFieldUtilities, FieldListsValuesAndKeyEquality) {
  EnsureGridTestApp();
  TDeptData d;
  std::vector<TField*> list;
  // The names are split at the semicolons, and the fields come back in the order written (DNAME
  // first), not in dataset order.
  GetFieldsList(list, &d.depts, "DNAME;CODE");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->FieldName(), "DNAME");
  try {
    // An unknown name throws EDatabaseError with a message that names the field. Reaching
    // ADD_FAILURE would mean nothing was thrown.
    GetFieldsList(list, &d.depts, "CODE;NOPE");
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_NE(e.Message().find("Field 'NOPE' not found"), std::string::npos) << e.Message();
  }
  d.depts.Edit();
  // While in edit state, a variant array is assigned element by element to the listed fields, so
  // CODE gets "09" and DNAME the second element. A single Null instead empties every listed field.
  SetFieldsValue(&d.depts, "CODE;DNAME", VarArrayOf({Variant("09"), Variant("新")}));
  EXPECT_EQ(d.depts.FieldByName("DNAME")->AsString(), "新");
  SetFieldsValue(&d.depts, "CODE;DNAME", Variant::Null());
  EXPECT_TRUE(d.depts.FieldByName("CODE")->IsNull());
  EXPECT_TRUE(d.depts.FieldByName("DNAME")->IsNull());
  // Cancel drops the edited values and leaves the record as it was added.
  d.depts.Cancel();

  // Two Nulls count as equal, and arrays compare element by element. Arrays of different lengths,
  // or an array against a scalar, are unequal even when their first elements match.
  const struct {
    Variant a, b;
    bool equal;
  } cases[] = {{Variant("01"), Variant("01"), true},
               {Variant("01"), Variant("02"), false},
               {Variant::Null(), Variant::Null(), true},
               {Variant::Null(), Variant("01"), false},
               {VarArrayOf({Variant(1), Variant("a")}), VarArrayOf({Variant(1), Variant("a")}), true},
               {VarArrayOf({Variant(1), Variant("a")}), VarArrayOf({Variant(1), Variant("b")}), false},
               {VarArrayOf({Variant(1)}), VarArrayOf({Variant(1), Variant(2)}), false},
               {VarArrayOf({Variant(1)}), Variant(1), false}};
  for (const auto& c : cases) EXPECT_EQ(VarEquals(c.a, c.b), c.equal) << VarToStr(c.a) << " " << VarToStr(c.b);
}

// The box lists Depts, keyed by CODE and showing DNAME, and is bound to Emps.DEPT, the field it
// edits. RowCount 5 fixes its height whatever the length of the list.
class LookupBoxTest : public ::testing::Test, public TDeptData {
 protected:
  void SetUp() override {
    EnsureGridTestApp();
    // Fixed font metrics make the row height predictable, which the 5 * 16 + 2 height check relies
    // on. TearDown passes nullptr so later tests get the default source back.
    SetFontMetricsSourceForTest(&metrics_);
    form = new TForm(nullptr);
    box = new TDBLookupListBoxEx(form);
    box->SetParent(form);
    box->SetRowCount(5);
    box->SetListSource(&deptSource);
    box->SetKeyField("CODE");
    box->SetListField("DNAME");
    box->SetDataSource(&empSource);
    box->SetDataField("DEPT");
  }
  void TearDown() override {
    // The form owns the box, so deleting the form frees the box too.
    delete form;
    SetFontMetricsSourceForTest(nullptr);
  }
  void Key(std::uint16_t key) { box->Perform(WM_KEYDOWN, key, 0); }
  TFixedFontMetrics metrics_{TTextMetric{16, 13, 3, 3, 0, 7, 14, 0}};
  TForm* form = nullptr;
  TDBLookupListBoxEx* box = nullptr;
};

TEST_F(LookupBoxTest, TheKeyFollowsTheEditedRecordAndTheListItsDataset) {
  ASSERT_TRUE(box->ListActive());
  EXPECT_EQ(box->MasterFieldNames(), "DEPT");
  // Emps starts on its first record, whose DEPT is 01. Next moves to the record holding 03, and
  // the key and the selected text follow with no call on the box.
  EXPECT_EQ(box->KeyValue().AsString(), "01");
  EXPECT_EQ(box->SelectedItem(), "部门01");
  emps.Next();
  EXPECT_EQ(box->KeyValue().AsString(), "03");
  EXPECT_EQ(box->SelectedItem(), "部门03");
  EXPECT_EQ(box->RowTexts(), (std::vector<AnsiString>{"部门01", "部门02", "部门03"}));
  // The list is the dataset itself: what another user adds shows at once.
  depts.Append();
  depts.FieldByName("CODE")->SetAsString("04");
  depts.FieldByName("DNAME")->SetAsString("后勤");
  depts.Post();
  EXPECT_EQ(box->RowTexts(), (std::vector<AnsiString>{"部门01", "部门02", "部门03", "后勤"}));
  // 82 is 5 rows of 16 pixels plus 2. It comes from RowCount, not from the four items now listed.
  EXPECT_EQ(box->Height(), 5 * 16 + 2);
}

TEST_F(LookupBoxTest, KeysChooseAKeyIntoTheEditedRecord) {
  int clicks = 0;
  box->OnClick = [&](TObject*) { ++clicks; };
  // Down from 01 chooses 02. It puts Emps into edit state and writes 02 into DEPT. Down, End and
  // Home each raise OnClick once, so clicks ends at 3.
  Key(VK_DOWN);
  EXPECT_EQ(emps.State(), dsEdit);
  EXPECT_EQ(emps.FieldByName("DEPT")->AsString(), "02");
  EXPECT_EQ(box->KeyValue().AsString(), "02");
  Key(VK_END);
  EXPECT_EQ(box->KeyValue().AsString(), "03");
  Key(VK_HOME);
  EXPECT_EQ(box->KeyValue().AsString(), "01");
  EXPECT_EQ(clicks, 3);
  // Cancel restores DEPT to 01, and the key follows it back.
  emps.Cancel();
  EXPECT_EQ(box->KeyValue().AsString(), "01");
  // Once the box is read-only, keys choose nothing and Emps stays in browse state.
  box->SetReadOnly(true);
  Key(VK_DOWN);
  EXPECT_EQ(emps.State(), dsBrowse) << "a read-only box chooses nothing";
}

TEST_F(LookupBoxTest, TheSpecialRowStandsForAKeyTheListDoesNotHold) {
  // The special row is shown with its own text. A DEPT of 77, which no Depts record holds, selects
  // it.
  box->SpecRow()->SetVisible(true);
  box->SpecRow()->SetCellsText("(无)");
  emps.Edit();
  emps.FieldByName("DEPT")->SetAsString("77");
  EXPECT_TRUE(box->SpecRowSelected());
  EXPECT_EQ(box->SelectedItem(), "(无)");
  emps.FieldByName("DEPT")->SetAsString("02");
  EXPECT_FALSE(box->SpecRowSelected());
  // Starting from 02, the first Up reaches 01 and the second reaches the special row. That writes
  // the row's Value, here Null, into DEPT.
  Key(VK_UP);  // up from the first record reaches the special row
  Key(VK_UP);
  EXPECT_TRUE(box->SpecRowSelected());
  EXPECT_TRUE(emps.FieldByName("DEPT")->IsNull());  // the special row's Value
  emps.Cancel();
}

// Staff carries a lookup field DEPTNAME over Depts. Binding the box to that field alone puts it in
// lookup mode with list key CODE and master field DEPT. Setting a different key field is then
// refused.
TEST_F(LookupBoxTest, ALookupFieldBringsItsOwnListAndACircularLinkIsRefused) {
  TMemDataSet staff;
  staff.AddColumn("DEPT", ftString, 2);
  staff.AddColumn("NAME", ftString, 10);
  staff.AddRow({"01", "王五"});
  AddStringField(&staff, "DEPT", 2);
  AddStringField(&staff, "NAME", 10);
  AddDeptNameLookup(&staff, "DEPTNAME", 10, &depts, "DEPT");
  staff.Open();
  TDataSource staffSource(nullptr);
  staffSource.SetDataSet(&staff);
  TDBLookupListBoxEx lookup(nullptr);
  lookup.SetDataSource(&staffSource);
  lookup.SetDataField("DEPTNAME");
  EXPECT_TRUE(lookup.LookupMode());
  EXPECT_TRUE(lookup.ListActive());
  EXPECT_EQ(lookup.MasterFieldNames(), "DEPT");
  EXPECT_EQ(lookup.KeyField(), "CODE");
  EXPECT_EQ(lookup.SelectedItem(), "部门01");
  EXPECT_THROW(lookup.SetKeyField("DNAME"), EDatabaseError);

  // The data source and the list source are the same deptSource. Setting the list source last is
  // refused with the message checked below.
  TDBLookupListBoxEx circular(nullptr);
  circular.SetDataSource(&deptSource);
  circular.SetDataField("CODE");
  circular.SetKeyField("CODE");
  try {
    circular.SetListSource(&deptSource);
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_NE(e.Message().find("Circular datalinks are not allowed"), std::string::npos);
  }
}

TEST_F(LookupBoxTest, ReadsFromTheTextForm) {
  TForm owner(nullptr);
  // It is created on owner and named, so the text's "ListSource = DeptSource" can refer to it.
  // Owner frees it.
  TDataSource* list = new TDataSource(&owner);
  list->SetName("DeptSource");
  list->SetDataSet(&depts);
  ObjectTextToComponent(
      "object F: TForm\n"
      "  object Box: TDBLookupListBoxEx\n"
      "    KeyField = 'CODE'\n"
      "    ListField = 'DNAME'\n"
      "    ListSource = DeptSource\n"
      "    RowCount = 3\n"
      "    SpecRow.CellsText = 'x'\n"
      "    SpecRow.Visible = True\n"
      "  end\n"
      "end\n",
      &owner);
  // dynamic_cast yields null if Box was not read as a TDBLookupListBoxEx, and the ASSERT stops
  // there.
  auto* read = dynamic_cast<TDBLookupListBoxEx*>(owner.FindComponent("Box"));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->RowCount(), 3);
  EXPECT_TRUE(read->ListActive());
  // The dotted SpecRow lines in the text set properties of the box's nested special row.
  EXPECT_EQ(read->SpecRow()->CellText(0), "x");
  // Written back, the text includes the list field among the properties.
  EXPECT_NE(ComponentToObjectText(&owner).find("ListField = 'DNAME'"), std::string::npos);
}

}  // namespace

namespace {

// A data-set action such as "next record": it runs on a data source.
class TNextRecordAction : public TBasicAction {
 public:
  TNextRecordAction() : TBasicAction(nullptr) {}
  // Only a TDataSource is accepted, so the static_casts in ExecuteTarget and UpdateTarget rely on
  // the target having passed this check.
  bool HandlesTarget(TObject* target) override { return dynamic_cast<TDataSource*>(target) != nullptr; }
  void ExecuteTarget(TObject* target) override {
    // Recording the target shows which source the box handed over. Running moves that source's
    // dataset on one record, and updating disables the action at Eof.
    executedOn = target;
    static_cast<TDataSource*>(target)->DataSet()->Next();
  }
  void UpdateTarget(TObject* target) override {
    updatedFrom = target;
    SetEnabled(!static_cast<TDataSource*>(target)->DataSet()->Eof());
  }
  TObject* executedOn = nullptr;
  TObject* updatedFrom = nullptr;
};

TEST_F(LookupBoxTest, DataSetActionsRunOnTheEditedFieldsSourceAndReportNotHandled) {
  TNextRecordAction next;
  // The box passes the action to the source of its edited field, empSource, and Emps moves to
  // record 2. ExecuteAction still returns false, as does UpdateAction.
  EXPECT_FALSE(box->ExecuteAction(&next)) << "the inherited result, although the action ran";
  EXPECT_EQ(next.executedOn, &empSource);
  EXPECT_EQ(emps.RecNo(), 2);
  EXPECT_FALSE(box->UpdateAction(&next));
  EXPECT_EQ(next.updatedFrom, &empSource);

  // Without a data source the action never reaches a target. Both recorded targets stay null and
  // Emps stays on record 2.
  box->SetDataSource(nullptr);
  TNextRecordAction unbound;
  EXPECT_FALSE(box->ExecuteAction(&unbound));
  EXPECT_FALSE(box->UpdateAction(&unbound));
  EXPECT_EQ(unbound.executedOn, nullptr) << "without a data source only the inherited handling runs";
  EXPECT_EQ(unbound.updatedFrom, nullptr);
  EXPECT_EQ(emps.RecNo(), 2);
}

}  // namespace
