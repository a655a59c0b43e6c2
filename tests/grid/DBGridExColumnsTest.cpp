// Columns of the data grid: values that follow the field or the grid until
// assigned, widths, titles, sort markers, check boxes, column kinds, value
// stepping and the cell texts.
#include <gtest/gtest.h>

#include "GridTestSupport.h"
#include "grid/GridDataLinkEx.h"
#include "platform/core/TextForm.h"
#include "platform/ui/ImageList.h"

namespace {

using ColumnsTest = GridFixture;

// A column in a bare collection has no grid, so each value falls back to a fixed default instead
// of a grid or field setting.
TEST(ColumnWithoutGrid, FallsBackToFixedDefaults) {
  EnsureGridTestApp();
  TCollection loose(ItemClassOf<TColumnEx>());
  auto* c = static_cast<TColumnEx*>(loose.Add());
  EXPECT_EQ(c->Grid(), nullptr);
  EXPECT_EQ(c->Color(), clWindow);
  EXPECT_EQ(c->Width(), 64);
  EXPECT_EQ(c->Alignment(), taLeftJustify);
  EXPECT_FALSE(c->ReadOnly());
  EXPECT_FALSE(c->WordWrap());
  // Every boolean option of the column and of its title is off without a grid.
  for (bool v : {c->AlwaysShowEditButton(), c->AutoDropDown(), c->DblClickNextVal(),
                 c->DropDownShowTitles(), c->DropDownSizing(), c->EndEllipsis(), c->ToolTips(),
                 c->Title()->TitleButton(), c->Title()->EndEllipsis(), c->Title()->ToolTips()})
    EXPECT_FALSE(v);
  EXPECT_EQ(c->Title()->Color(), clBtnFace);
  EXPECT_EQ(c->Title()->Alignment(), taLeftJustify);
  EXPECT_EQ(c->Title()->Orientation(), tohHorizontal);
  // Reading defaults assigns nothing, so the set of assigned values stays empty.
  EXPECT_TRUE(c->AssignedValues().Empty());
}

// Until a value is set on the column itself, it reads through to the grid, the grid's
// ColumnDefValues or the field on every call, so later changes there show at once.
TEST_F(ColumnsTest, UnassignedValuesFollowTheGridAndTheFieldUntilAssigned) {
  Link();
  TColumnEx* c = AddColumn("PAY");
  ds->FieldByName("PAY")->SetAlignment(taRightJustify);
  grid->SetColor(clYellow);
  grid->Font()->SetHeight(-20);
  grid->ColumnDefValues()->SetToolTips(true);
  grid->ColumnDefValues()->Title()->SetTitleButton(true);
  grid->SetFixedColor(clGray);
  EXPECT_EQ(c->Color(), clYellow);
  EXPECT_EQ(c->Font()->Height(), -20);
  EXPECT_EQ(c->Alignment(), taRightJustify);
  EXPECT_TRUE(c->ToolTips());
  EXPECT_TRUE(c->Title()->TitleButton());
  // The title's colour follows the grid's FixedColor, not its Color.
  EXPECT_EQ(c->Title()->Color(), clGray);
  // The title caption follows the field name when nothing is assigned.
  EXPECT_EQ(c->Title()->Caption(), "PAY");
  EXPECT_TRUE(c->AssignedValues().Empty());

  c->SetColor(clRed);
  c->SetAlignment(taCenter);
  c->Font()->SetHeight(-9);  // changing the font the column returns assigns it
  c->Title()->SetCaption("Pay");
  // These grid and field changes come after the assignments, so the assigned colour, font,
  // alignment and caption must not follow them.
  grid->SetColor(clBlue);
  grid->Font()->SetHeight(-30);
  ds->FieldByName("PAY")->SetAlignment(taLeftJustify);
  EXPECT_EQ(c->Color(), clRed);
  EXPECT_EQ(c->Alignment(), taCenter);
  EXPECT_EQ(c->Font()->Height(), -9);
  EXPECT_EQ(grid->Font()->Height(), -30) << "the grid's own font is not the column's";
  EXPECT_EQ(c->Title()->Caption(), "Pay");
  EXPECT_TRUE(c->AssignedValues().Contains(cvColor));
  EXPECT_TRUE(c->AssignedValues().Contains(cvFont));
  EXPECT_TRUE(c->AssignedValues().Contains(cvTitleCaption));

  // RestoreDefaults clears every assigned value, so the column follows the grid again: clBlue and
  // a height of -30, and the caption goes back to the field name.
  c->RestoreDefaults();
  EXPECT_EQ(c->Color(), clBlue);
  EXPECT_EQ(c->Font()->Height(), -30);
  EXPECT_EQ(c->Title()->Caption(), "PAY");
  EXPECT_TRUE(c->AssignedValues().Empty());
}

TEST_F(ColumnsTest, FootersFollowTheFieldAndTheGridsFooterSettings) {
  Link();
  TColumnEx* c = AddColumn("PAY");
  ds->FieldByName("PAY")->SetAlignment(taRightJustify);
  grid->SetFooterColor(clInfoBk);
  grid->FooterFont()->SetHeight(-17);
  // A footer added to Footers belongs to the column and, until assigned, takes the field's
  // alignment and the grid's footer colour and font.
  TColumnFooterEx* f = c->Footers()->Add();
  EXPECT_EQ(f->Column(), c);
  EXPECT_EQ(f->Alignment(), taRightJustify);
  EXPECT_EQ(f->Color(), clInfoBk);
  EXPECT_EQ(f->Font()->Height(), -17);
  f->SetColor(clRed);
  // Only the unassigned footer follows the grid's new colour; the assigned red stays.
  grid->SetFooterColor(clWindow);
  EXPECT_EQ(f->Color(), clRed);
  EXPECT_EQ(c->Footer()->Color(), clWindow);
  // UsedFooter(0) is the added footer. Index 1 has no entry in Footers, so it falls back to the
  // column's own Footer.
  EXPECT_EQ(c->UsedFooter(0), f);
  EXPECT_EQ(c->UsedFooter(1), c->Footer());

  TCollection loose(ItemClassOf<TColumnEx>());
  auto* outside = static_cast<TColumnEx*>(loose.Add());
  // Without a grid, the footer and the title take their font from the column, as the next checks
  // show.
  outside->Font()->SetHeight(-11);
  EXPECT_EQ(outside->Footer()->Color(), clWindow);
  EXPECT_EQ(outside->Footer()->Font()->Height(), -11) << "the column's font without grid";
  EXPECT_EQ(outside->Title()->Font()->Height(), -11);
}

TEST_F(ColumnsTest, ReadOnlyFollowsTheGridThenTheField) {
  Link();
  TColumnEx* c = AddColumn("PAY");
  EXPECT_FALSE(c->ReadOnly());
  // Either the field or the grid being read-only makes the column read-only.
  ds->FieldByName("PAY")->SetReadOnly(true);
  EXPECT_TRUE(c->ReadOnly());
  ds->FieldByName("PAY")->SetReadOnly(false);
  grid->SetReadOnly(true);
  EXPECT_TRUE(c->ReadOnly());
}

TEST_F(ColumnsTest, DefaultsThatDependOnTheFieldType) {
  Link();
  TColumnEx* name = AddColumn("NAME");
  TColumnEx* pay = AddColumn("PAY");
  TColumnEx* ok = AddColumn("OK");
  // Defaults depend on the field type: string NAME wraps and float PAY does not.
  EXPECT_TRUE(name->WordWrap());
  EXPECT_FALSE(pay->WordWrap());
  // The boolean OK gets check boxes, which also decide its column kind.
  EXPECT_TRUE(ok->Checkboxes());
  EXPECT_EQ(ok->ColumnKind(), ckCheckboxes);
  EXPECT_FALSE(name->Checkboxes());
  // Width from the field's DisplayWidth in the column's font: 20 characters
  // of 7 pixels ("0" width 7, no overhang) plus 4.
  EXPECT_EQ(name->Width(), 20 * 7 + 4);
  TColumnEx* unbound = AddColumn("");
  // A column bound to no field takes the grid's DefaultColWidth.
  EXPECT_EQ(unbound->Width(), grid->DefaultColWidth());
}

TEST_F(ColumnsTest, TitleAlignmentIsCentredWithMultiLevelTitles) {
  TColumnEx* c = AddColumn("NAME");
  EXPECT_EQ(c->Title()->Alignment(), taLeftJustify);
  // Multi-level titles centre a title whose alignment is not set. ColumnDefValues' title
  // alignment, once set, wins over that.
  grid->SetUseMultiTitle(true);
  EXPECT_EQ(c->Title()->Alignment(), taCenter);
  grid->ColumnDefValues()->Title()->SetAlignment(taRightJustify);
  EXPECT_EQ(c->Title()->Alignment(), taRightJustify);
}

TEST_F(ColumnsTest, WidthRules) {
  TColumnEx* c = AddColumn("");
  // Setting the width to its own default leaves cvWidth unset, so the column keeps following the
  // default.
  c->SetWidth(c->DefaultWidth());
  EXPECT_FALSE(c->AssignedValues().Contains(cvWidth)) << "the default is not a value of its own";
  c->SetWidth(80);
  EXPECT_EQ(c->Width(), 80);
  c->SetWidth(-1);
  EXPECT_EQ(c->Width(), 80) << "-1 is ignored";
  // A maximum below the current 80 lowers the width at once to 50.
  c->SetMaxWidth(50);
  EXPECT_EQ(c->Width(), 50);
  c->SetWidth(70);
  EXPECT_EQ(c->Width(), 50) << "the limit clamps later widths too";
  // With the limits crossed (minimum 60, maximum 50), a value below the minimum is raised to 60
  // and one above the maximum is lowered to 50. The result depends on which side the value lies.
  c->SetMinWidth(60);
  EXPECT_EQ(c->Width(), 60);
  EXPECT_EQ(c->ClampWidth(10), 60);
  EXPECT_EQ(c->ClampWidth(100), 50);
}

TEST_F(ColumnsTest, DefaultColumnWritesThroughToItsField) {
  // Linking without adding columns gives default columns, one for each of the five fields.
  Link();  // no stored columns: the grid shows one default column per field
  ASSERT_EQ(grid->Columns()->State(), csDefault);
  ASSERT_EQ(grid->Columns()->Count(), 5);
  TColumnEx* pay = grid->Columns()->Items(1);
  ASSERT_EQ(pay->Field(), ds->FieldByName("PAY"));
  // In a default column these setters write to the field itself: alignment, display label and
  // read-only.
  pay->SetAlignment(taCenter);
  pay->Title()->SetCaption("Wage");
  pay->SetReadOnly(true);
  EXPECT_EQ(ds->FieldByName("PAY")->Alignment(), taCenter);
  EXPECT_EQ(ds->FieldByName("PAY")->DisplayLabel(), "Wage");
  EXPECT_TRUE(ds->FieldByName("PAY")->ReadOnly());
  // The alignment lives on the field, so the column records no assigned value for it.
  EXPECT_FALSE(pay->AssignedValues().Contains(cvAlignment));
  EXPECT_EQ(pay->Title()->Caption(), "Wage");
}

TEST_F(ColumnsTest, AssignCopiesOnlyTheSourcesOwnValues) {
  TColumnEx* a = AddColumn("NAME");
  a->SetColor(clRed);
  a->Title()->SetCaption("Name");
  a->KeyList()->Add("Y");
  a->SetIncrement(2);
  TColumnEx* b = AddColumn("PAY");
  b->SetWidth(99);
  // Assign takes the field name, assigned colour, caption, key list and increment from a.
  b->Assign(a);
  EXPECT_EQ(b->FieldName(), "NAME");
  EXPECT_EQ(b->Color(), clRed);
  EXPECT_EQ(b->Title()->Caption(), "Name");
  // b's width of 99 was its own assigned value, and it is gone after Assign.
  EXPECT_FALSE(b->AssignedValues().Contains(cvWidth)) << "Assign starts from the defaults";
  EXPECT_EQ(b->KeyList()->Count(), 1);
  EXPECT_EQ(b->Increment(), 2);
}

TEST_F(ColumnsTest, OnlyAssignedValuesAreWrittenAndReadBack) {
  grid->SetName("Grid1");
  // Multi sort marking lets both columns keep a marker, so both sort indexes are written.
  grid->SetOptionsEx(grid->OptionsEx() + TDBGridExOptions{dghMultiSortMarking});
  TColumnEx* a = AddColumn("NAME");
  TColumnEx* b = AddColumn("PAY");
  a->Title()->SetCaption("Pay|Base");
  // An assigned colour equal to clWindow does not appear in the text, as the Color check below
  // shows.
  a->SetColor(clWindow);  // assigned, but equal to what it would be anyway
  b->SetWidth(77);
  b->KeyList()->Add("Y;y");
  // b is marked before a, so b gets sort index 1 and a gets 2.
  b->Title()->SetSortMarker(smUpEx);
  a->Title()->SetSortMarker(smDownEx);
  b->Footer()->SetValueType(fvtSum);
  // The grid is written out as object text, and the Columns section is cut from "Columns = <" to
  // the first "end>" after it.
  std::string text = ComponentToObjectText(grid);
  size_t from = text.find("Columns = <");
  std::string columns = text.substr(from, text.find("end>", from) - from);
  EXPECT_NE(columns.find("Caption = 'Pay|Base'"), std::string::npos) << columns;
  EXPECT_NE(columns.find("Width = 77"), std::string::npos) << columns;
  EXPECT_EQ(columns.find("Color"), std::string::npos) << columns;
  // a's default width of 64 is not written.
  EXPECT_EQ(columns.find("Width = 64"), std::string::npos) << columns;
  EXPECT_EQ(columns.find("Alignment"), std::string::npos) << columns;
  // The sum is stored through the column's single Footer; no Footers collection appears, since
  // none was added.
  EXPECT_EQ(columns.find("Footers"), std::string::npos) << columns;

  TDBGridEx copy(nullptr);
  // The grid is read back from the text into a new grid that has no dataset.
  ObjectTextToComponent(text, &copy);
  ASSERT_EQ(copy.Columns()->Count(), 2);
  TColumnEx* b2 = copy.Columns()->Items(1);
  EXPECT_EQ(copy.Columns()->Items(0)->Title()->Caption(), "Pay|Base");
  EXPECT_EQ(b2->Width(), 77);
  EXPECT_EQ(b2->KeyList()->Strings(0), "Y;y");
  EXPECT_EQ(b2->Footer()->ValueType(), fvtSum);
  EXPECT_FALSE(copy.Columns()->Items(0)->AssignedValues().Contains(cvWidth));
  EXPECT_EQ(copy.MarkedColumns(), (TColumnsExList{b2, copy.Columns()->Items(0)}))
      << "the marked columns come back in sort-index order";
  // a keeps its sort index of 2 after reading back.
  EXPECT_EQ(copy.Columns()->Items(0)->Title()->SortIndex(), 2);
}

// --- sort markers ------------------------------------------------------------

class SortMarkersTest : public GridFixture {
 protected:
  // Three columns, NAME, PAY and N, are bound and named a, b and c for the index checks.
  void SetUp() override {
    GridFixture::SetUp();
    a = AddColumn("NAME");
    b = AddColumn("PAY");
    c = AddColumn("N");
  }
  std::vector<int> Indexes() {
    return {a->Title()->SortIndex(), b->Title()->SortIndex(), c->Title()->SortIndex()};
  }
  TColumnEx *a, *b, *c;
};

TEST_F(SortMarkersTest, MultiSortMarkingNumbersColumnsInMarkingOrder) {
  grid->SetOptionsEx(grid->OptionsEx() + TDBGridExOptions{dghMultiSortMarking});
  a->Title()->SetSortMarker(smDownEx);
  b->Title()->SetSortMarker(smUpEx);
  c->Title()->SetSortMarker(smDownEx);
  // The sort indexes follow the order in which the markers were set: 1, 2 and 3.
  EXPECT_EQ(Indexes(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(grid->MarkedColumns(), (TColumnsExList{a, b, c}));
  b->Title()->SetSortMarker(smDownEx);  // direction only
  EXPECT_EQ(Indexes(), (std::vector<int>{1, 2, 3}));

  // Removing b's marker renumbers c from 3 to 2 and leaves no gap.
  b->Title()->SetSortMarker(smNoneEx);
  EXPECT_EQ(Indexes(), (std::vector<int>{1, 0, 2}));
  EXPECT_EQ(grid->MarkedColumns(), (TColumnsExList{a, c}));

  // Moving c to index 1 shifts a from 1 to 2.
  c->Title()->SetSortIndex(1);
  EXPECT_EQ(Indexes(), (std::vector<int>{2, 0, 1}));
  EXPECT_EQ(grid->MarkedColumns(), (TColumnsExList{c, a}));
  c->Title()->SetSortIndex(7);  // no column holds 7: ignored
  EXPECT_EQ(c->Title()->SortIndex(), 1);
  b->Title()->SetSortIndex(1);  // a column without marker ignores it
  EXPECT_EQ(b->Title()->SortIndex(), 0);
}

TEST_F(SortMarkersTest, SingleSortMarkingKeepsOneMarkedColumn) {
  a->Title()->SetSortMarker(smDownEx);
  // Single marking keeps one marked column, so marking b clears a's marker.
  b->Title()->SetSortMarker(smUpEx);
  EXPECT_EQ(a->Title()->SortMarker(), smNoneEx);
  EXPECT_EQ(Indexes(), (std::vector<int>{0, 1, 0}));
  EXPECT_EQ(grid->MarkedColumns(), (TColumnsExList{b}));
  b->Title()->SetSortMarker(smNoneEx);
  EXPECT_TRUE(grid->MarkedColumns().empty());
  EXPECT_EQ(b->Title()->SortIndex(), 0);
}

TEST_F(SortMarkersTest, SwitchingMultiSortMarkingOffKeepsTheFirstMarker) {
  grid->SetOptionsEx(grid->OptionsEx() + TDBGridExOptions{dghMultiSortMarking});
  b->Title()->SetSortMarker(smDownEx);
  a->Title()->SetSortMarker(smDownEx);
  c->Title()->SetSortMarker(smUpEx);
  // With multi marking switched off, only the column with sort index 1 (b, marked first) keeps its
  // marker.
  grid->SetOptionsEx(grid->OptionsEx() - TDBGridExOptions{dghMultiSortMarking});
  EXPECT_EQ(b->Title()->SortMarker(), smDownEx);
  EXPECT_EQ(a->Title()->SortMarker(), smNoneEx);
  EXPECT_EQ(c->Title()->SortMarker(), smNoneEx);
  EXPECT_EQ(grid->MarkedColumns(), (TColumnsExList{b}));
}

TEST_F(SortMarkersTest, ToggleCyclesThroughTheMarkers) {
  struct Case {
    TSortMarkerEx from;
    bool multi;
    TSortMarkerEx to;
  };
  // Without multi, the toggle only flips between down and up once a column is marked. With multi,
  // up goes back to none.
  const Case cases[] = {{smNoneEx, false, smDownEx}, {smDownEx, false, smUpEx},
                        {smUpEx, false, smDownEx},   {smNoneEx, true, smDownEx},
                        {smDownEx, true, smUpEx},    {smUpEx, true, smNoneEx}};
  // Multi marking is on while the starting markers are set, so setting b's marker clears no other
  // column.
  grid->SetOptionsEx(grid->OptionsEx() + TDBGridExOptions{dghMultiSortMarking});
  for (const Case& k : cases) {
    b->Title()->SetSortMarker(k.from);
    b->Title()->ToggleSortMarker(k.multi);
    EXPECT_EQ(b->Title()->SortMarker(), k.to) << k.from << " multi " << k.multi;
  }
  a->Title()->SetSortMarker(smDownEx);
  b->Title()->ToggleSortMarker(false);
  EXPECT_EQ(a->Title()->SortMarker(), smNoneEx) << "a single toggle clears the other columns";
}

TEST_F(SortMarkersTest, MarkerRoomShrinksInNarrowColumns) {
  a->SetWidth(100);
  EXPECT_EQ(a->Title()->SortMarkerWidth(), 0);
  a->Title()->SetSortMarker(smDownEx);
  // A marked column 100 wide gives its marker 16 pixels, while a width of 10 leaves only 2.
  EXPECT_EQ(a->Title()->SortMarkerWidth(), 16);
  a->SetWidth(10);
  EXPECT_EQ(a->Title()->SortMarkerWidth(), 2);
}

// --- check boxes, kinds and stepping -------------------------------------------

TEST_F(ColumnsTest, CheckboxStateComesFromTheKeyList) {
  // The fields are NAME, PAY, N, FLAG and OK. FLAG holds y, n, x and null, and OK holds true,
  // false, null and true.
  ds->AddRow({"a", 1.0, 1, "y", true});
  ds->AddRow({"b", 1.0, 1, "n", false});
  ds->AddRow({"c", 1.0, 1, "x", Variant::Null()});
  ds->AddRow({"d", 1.0, 1, Variant::Null(), true});
  Link();
  TColumnEx* flag = AddColumn("FLAG");
  flag->SetCheckboxes(true);
  // The first key entry means checked and the second unchecked. Each entry lists its accepted
  // values separated by ';', so "y" matches "Y;y".
  flag->KeyList()->Add("Y;y");
  flag->KeyList()->Add("N;n");
  TColumnEx* bare = AddColumn("FLAG");
  TColumnEx* ok = AddColumn("OK");
  // FLAG x and null match no entry and give grayed. The bare column without key list or check
  // boxes is always grayed. Boolean OK maps true, false and null to checked, unchecked and grayed.
  const TCheckBoxState expected[][3] = {{cbChecked, cbGrayed, cbChecked},
                                        {cbUnchecked, cbGrayed, cbUnchecked},
                                        {cbGrayed, cbGrayed, cbGrayed},
                                        {cbGrayed, cbGrayed, cbChecked}};
  for (int row = 0; row < 4; ++row) {
    GoTo(row);
    EXPECT_EQ(flag->GetCheckboxState(), expected[row][0]) << "row " << row;
    EXPECT_EQ(bare->GetCheckboxState(), expected[row][1]) << "row " << row;
    EXPECT_EQ(ok->GetCheckboxState(), expected[row][2]) << "row " << row;
  }

  GoTo(2);
  ds->Edit();
  // Setting a state writes the first value of that entry, "Y" or "N". Grayed writes null.
  flag->SetCheckboxState(cbChecked);
  EXPECT_EQ(ds->FieldByName("FLAG")->AsString(), "Y");
  flag->SetCheckboxState(cbUnchecked);
  EXPECT_EQ(ds->FieldByName("FLAG")->AsString(), "N");
  flag->SetCheckboxState(cbGrayed);
  EXPECT_TRUE(ds->FieldByName("FLAG")->IsNull());
  ok->SetCheckboxState(cbChecked);
  EXPECT_TRUE(ds->FieldByName("OK")->AsBoolean());
}

// Each added setting raises the kind: pick list, key list, image list, check boxes, with check
// boxes taking precedence over all.
TEST_F(ColumnsTest, ColumnKindsInOrderOfPrecedence) {
  Link();
  TColumnEx* c = AddColumn("NAME");
  EXPECT_EQ(c->ColumnKind(), ckCommon);
  c->PickList()->Add("one");
  EXPECT_EQ(c->ColumnKind(), ckPickList);
  c->KeyList()->Add("1");
  EXPECT_EQ(c->ColumnKind(), ckKeyPickList);
  TImageList images(nullptr);
  c->SetImageList(&images);
  EXPECT_EQ(c->ColumnKind(), ckKeyImageList);
  c->SetCheckboxes(true);
  EXPECT_EQ(c->ColumnKind(), ckCheckboxes);
  // This detaches the image list before the local one is destroyed at the end of the test.
  c->SetImageList(nullptr);
}

TEST_F(ColumnsTest, SteppingWalksTheKeyListAndWrapsAround) {
  ds->AddRow({"a", 1.0, 1, "C", true});
  Link();
  TColumnEx* c = AddColumn("FLAG");
  // FLAG holds "C", the last key.
  c->KeyList()->SetText("A\r\nB\r\nC\r\n");
  c->PickList()->SetText("Alpha\r\nBeta\r\nGamma\r\n");
  ASSERT_EQ(c->ColumnKind(), ckKeyPickList);
  TField* flag = ds->FieldByName("FLAG");
  c->SetNextFieldValue(1);
  EXPECT_EQ(flag->AsString(), "A") << "forward from the last key";
  c->SetNextFieldValue(1);
  EXPECT_EQ(flag->AsString(), "B");
  c->SetNextFieldValue(-1);
  EXPECT_EQ(flag->AsString(), "A");
  c->SetNextFieldValue(-1);
  EXPECT_EQ(flag->AsString(), "C") << "backward from the first key";
  // Stepping backward from a value not in the key list gives the last key, C.
  flag->SetAsString("Z");
  c->SetNextFieldValue(-1);
  EXPECT_EQ(flag->AsString(), "C") << "backward from a value not in the list";
  // The display text is the pick-list item at the key's index, so C shows as Gamma.
  EXPECT_EQ(c->GetDisplayText(), "Gamma");
}

TEST_F(ColumnsTest, SteppingAPickListWritesItsTexts) {
  // NAME starts at "b"; each step below starts where the previous one ended.
  ds->AddRow({"b", 1.0, 1, "Y", true});
  Link();
  TColumnEx* c = AddColumn("NAME");
  c->PickList()->SetText("a\r\nb\r\nc\r\n");
  ASSERT_EQ(c->ColumnKind(), ckPickList);
  TField* name = ds->FieldByName("NAME");
  const struct {
    double increment;
    const char* expected;
  } steps[] = {{1, "c"}, {1, "a"}, {-1, "c"}, {-1, "b"}, {2, "a"}};  // any step but 1 goes back
  for (const auto& k : steps) {
    AnsiString before = name->AsString();
    c->SetNextFieldValue(k.increment);
    EXPECT_EQ(name->AsString(), k.expected) << before << " by " << k.increment;
  }
}

TEST_F(ColumnsTest, SteppingNumbersAddsTheIncrement) {
  ds->AddRow({"a", 1.5, Variant::Null(), "Y", true});
  Link();
  TColumnEx* n = AddColumn("N");
  TColumnEx* pay = AddColumn("PAY");
  pay->SetIncrement(0.25);
  n->SetNextFieldValue(1);
  // Stepping a null number sets it to 0 instead of adding the step, so only the second step gives
  // 1.
  EXPECT_EQ(ds->FieldByName("N")->AsInteger(), 0) << "a null number becomes 0";
  n->SetNextFieldValue(1);
  EXPECT_EQ(ds->FieldByName("N")->AsInteger(), 1);
  pay->SetNextFieldValue(pay->Increment());
  // 1.5 plus the increment 0.25 gives 1.75.
  EXPECT_DOUBLE_EQ(ds->FieldByName("PAY")->AsFloat(), 1.75);
  // Stepping puts the dataset into edit state.
  EXPECT_EQ(ds->State(), dsEdit);
}

TEST_F(ColumnsTest, SteppingIsRefusedWhereTheCellCannotChange) {
  ds->AddRow({"a", 1.0, 5, "Y", true});
  Link();
  TColumnEx* n = AddColumn("N");
  grid->SetReadOnly(true);
  n->SetNextFieldValue(1);
  grid->SetReadOnly(false);
  n->SetReadOnly(true);
  n->SetNextFieldValue(1);
  n->SetReadOnly(false);
  // Allowing only inserts forbids updates, which is the third refusal. N stays 5, and the dataset
  // never leaves browse state.
  grid->SetAllowedOperations({alopInsertEx});
  n->SetNextFieldValue(1);
  EXPECT_EQ(ds->FieldByName("N")->AsInteger(), 5);
  EXPECT_EQ(ds->State(), dsBrowse);
  grid->SetAllowedOperations({alopUpdateEx});
  EXPECT_TRUE(n->CanModify(false));
}

TEST_F(ColumnsTest, DisplayTextMapsKeysToPickListItems) {
  ds->AddRow({"a", 1.0, 1, "B", true});
  ds->AddRow({"b", 1.0, 1, "Q", true});
  Link();
  TColumnEx* c = AddColumn("FLAG");
  c->KeyList()->SetText("A\r\nB\r\n");
  c->PickList()->SetText("Alpha\r\nBeta\r\n");
  GoTo(0);
  // Key B is at index 1, so it shows the pick-list item Beta.
  EXPECT_EQ(c->GetDisplayText(), "Beta");
  GoTo(1);
  // Key "Q" is not in the list and shows as empty until SetNotInKeyListIndex points such values at
  // item 0.
  EXPECT_EQ(c->GetDisplayText(), "");
  c->SetNotInKeyListIndex(0);
  EXPECT_EQ(c->GetDisplayText(), "Alpha");
  TColCellParamsEx params;
  c->FillColCellParams(&params);
  EXPECT_EQ(params.Text, "Alpha");
  EXPECT_EQ(params.Font, c->Font());
  // A column without images reports image index -1.
  EXPECT_EQ(params.ImageIndex, -1);
}

TEST_F(ColumnsTest, UpdateDataHandlerCanTakeOverTheWrite) {
  ds->AddRow({"a", 1.0, 1, "Y", true});
  Link();
  TColumnEx* c = AddColumn("NAME");
  ds->Edit();
  // A handled write leaves the field alone. Otherwise the handler's changed text is what gets
  // written.
  c->OnUpdateData = [](TObject*, AnsiString& text, Variant&, bool&, bool& handled) {
    handled = text == "skip";
    text = "[" + text + "]";
  };
  c->UpdateDataValues("skip", Variant::Null(), true);
  // "skip" is handled, so NAME keeps "a" even though the handler rewrote the text.
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "a");
  c->UpdateDataValues("x", Variant::Null(), true);
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "[x]");
}

TEST_F(ColumnsTest, ColumnLosesItsFieldWhenTheDatasetCloses) {
  ds->AddRow({"a", 1.0, 1, "Y", true});
  Link();
  TColumnEx* c = AddColumn("PAY");
  ASSERT_NE(c->Field(), nullptr);
  ds->Close();  // default fields are freed
  // Closing the dataset drops the column's field. The alignment then falls back to left, and
  // reopening binds the field again by name.
  EXPECT_EQ(c->Field(), nullptr);
  EXPECT_EQ(c->Alignment(), taLeftJustify);
  ds->Open();
  EXPECT_EQ(c->Field(), ds->FieldByName("PAY"));
}

}  // namespace

namespace {

// Employees with a department code and a lookup of the department's name.
class LookupColumnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureGridTestApp();
    depts.AddColumn("CODE", ftString, 2);
    depts.AddColumn("DNAME", ftString, 10);
    // The departments 01, 02 and 03 are named D01, D02 and D03.
    for (const char* code : {"01", "02", "03"}) depts.AddRow({code, std::string("D") + code});
    emps.AddColumn("ID", ftInteger);
    emps.AddColumn("DEPT", ftString, 2);
    emps.AddRow({1, "01"});
    // The second employee has no department, for the null case at the end of the test.
    emps.AddRow({2, Variant::Null()});
    // Persistent fields are created before Open so that the lookup field DEPTNAME exists beside ID
    // and DEPT.
    auto* id = new TIntegerField(&emps);
    id->SetFieldName("ID");
    id->SetDataSet(&emps);
    AddStringField(&emps, "DEPT", 2);
    AddDeptNameLookup(&emps, "DEPTNAME", 10, &depts, "DEPT");
    emps.Open();
    source.SetDataSet(&emps);
    grid = std::make_unique<TDBGridEx>(nullptr);
    grid->SetDataSource(&source);
    column = grid->Columns()->Add();
    column->SetFieldName("DEPTNAME");
  }
  void TearDown() override { grid.reset(); }

  TMemDataSet depts, emps;
  TDataSource source{nullptr};
  std::unique_ptr<TDBGridEx> grid;
  TColumnEx* column = nullptr;
};

TEST_F(LookupColumnTest, SteppingWalksTheLookupDatasetAndWraps) {
  ASSERT_EQ(column->ColumnKind(), ckLookup);
  TField* dept = emps.FieldByName("DEPT");
  const struct {
    double increment;
    const char* code;
  } steps[] = {{1, "02"}, {1, "03"}, {1, "01"}, {-1, "03"}, {-1, "02"}};
  for (const auto& k : steps) {
    column->SetNextFieldValue(k.increment);
    EXPECT_EQ(dept->AsString(), k.code) << "by " << k.increment;
    EXPECT_EQ(column->Field()->AsString(), std::string("D") + k.code);
  }
  // The edit is posted before moving to the next record, whose DEPT is null.
  emps.Post();
  emps.Next();  // DEPT is null: the first department
  // Stepping back from a null code gives the first department, 01.
  column->SetNextFieldValue(-1);
  EXPECT_EQ(dept->AsString(), "01");
}

}  // namespace

namespace {

// A dataset that refuses its user the values of PAY (as a secured table
// refuses a field outside the group's field rights): reading it raises.
class TPayRefused : public TMemDataSet {
 public:
  bool FieldReadable(const TField* f) const override { return f->FieldName() != "PAY"; }
  void CheckFieldReadable(const TField* f) const override {
    if (!FieldReadable(f)) DatabaseError("refused: " + f->FieldName());
  }
  // Every read of field data is checked first, so any read of PAY raises a database error.
  bool GetFieldData(TField* f, void* buffer) override {
    CheckFieldReadable(f);
    return TMemDataSet::GetFieldData(f, buffer);
  }
};

class RefusedFieldGrid : public GridOnFormFixture {
 protected:
  void SetUp() override {
    GridOnFormFixture::SetUp();
    auto refusing = std::make_unique<TPayRefused>();
    refusing->AddColumn("NAME", ftString, 20);
    refusing->AddColumn("PAY", ftFloat);
    refusing->AddColumn("N", ftInteger);
    refusing->AddColumn("FLAG", ftString, 1);
    refusing->AddColumn("OK", ftBoolean);
    // The source is pointed at the dataset before ownership moves into the fixture's ds.
    source->SetDataSet(refusing.get());
    ds = std::move(refusing);
  }
};

}  // namespace

// A stored column on a field the dataset refuses stays empty: the grid
// draws, moves and reads its other columns without ever reading that one.
TEST_F(RefusedFieldGrid, AColumnOnARefusedFieldStaysEmptyAndTheGridDraws) {
  TColumnEx* name = AddColumn("NAME");
  TColumnEx* pay = AddColumn("PAY");
  Place(300, 200);
  Link();
  AddRows(3);
  GoTo(1);
  // Reading PAY raises, so any read of it during drawing or scrolling would raise as well.
  EXPECT_THROW((void)ds->FieldByName("PAY")->AsFloat(), EDatabaseError);
  EXPECT_EQ(name->GetDisplayText(), "name1");
  // The column on PAY never binds its field, so it reads nothing and shows an empty text.
  EXPECT_EQ(pay->Field(), nullptr);
  EXPECT_EQ(pay->GetDisplayText(), "");
  // Rendering the grid succeeds and gives an image, even with the refused column on the form.
  const QImage shot = Shot();
  EXPECT_FALSE(shot.isNull());
  GoTo(2);
  EXPECT_EQ(name->GetDisplayText(), "name2");
}
