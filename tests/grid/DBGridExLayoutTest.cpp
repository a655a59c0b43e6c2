// The grid's layout: defaults, row and title heights from the font
// metrics, frozen columns, auto-fit, the layout lock and its deferred
// message.
#include <gtest/gtest.h>

#include "GridTestSupport.h"
#include "grid/DBGridEx.h"
#include "grid/GridDataLinkEx.h"
#include "platform/ui/MessageQueue.h"

namespace {

// Tests for a grid placed on a form by GridOnFormFixture: they link it to a data source, change
// its options, fonts, sizes and layout lock, and check column widths, row heights and how often
// the layout runs. LayoutTest adds a text-height helper. AutoFitTest builds on it with three equal
// columns on a borderless 500 by 200 placement, so the auto-fit widths can be worked out by hand.
// Mouse tests send button-down, move and button-up through Perform in that order. Layout counts
// are read after Link, so each test counts only its own changes.
class LayoutTest : public GridOnFormFixture {
 protected:
  // Height of a sample text on the grid's own canvas, the base of the row and title height
  // expectations below.
  int TextH() { return grid->Canvas()->TextHeight("Wg"); }
};

TEST_F(LayoutTest, DefaultsAreThoseStreamedAsDefaults) {
  // Each option set is compared as one number, so a change to any single default flag fails its
  // line.
  EXPECT_EQ(grid->Options().ToBits(), 3325u);
  EXPECT_EQ(grid->OptionsEx().ToBits(), 97u);
  EXPECT_EQ(grid->AllowedSelections().ToBits(), 30u);
  EXPECT_EQ(grid->AllowedOperations().ToBits(), 15u);
  EXPECT_EQ(grid->VTitleMargin(), 10);
  EXPECT_EQ(grid->FixedColor(), clBtnFace);
  EXPECT_EQ(grid->Color(), clWindow);
  // The base grid: lines, column sizing and moving, editing and tabs.
  EXPECT_EQ(grid->GridOptions().ToBits(), 3727u);
}

TEST_F(LayoutTest, WithoutDataSourceAnIndicatorAnEmptyColumnATitleAndOneRow) {
  // No data source is linked, so the layout is started by hand.
  grid->LayoutChanged();
  EXPECT_EQ(grid->ColCount(), 2);
  // The indicator column is 11 pixels wide.
  EXPECT_EQ(grid->ColWidths(0), 11);
  EXPECT_EQ(grid->RowCount(), 2);
  EXPECT_EQ(grid->FixedRows(), 1);
  EXPECT_EQ(grid->FixedCols(), 1);
}

TEST_F(LayoutTest, WithoutIndicatorNoColumnIsElevenWide) {
  // A width of 11 + 40 makes sure no data column is 11 wide by chance, so the loop below shows
  // that no indicator-width column is left once dgIndicator is off.
  AddColumn("NAME")->SetWidth(11 + 40);
  AddColumn("PAY");
  Link();
  grid->SetOptions(grid->Options() - TDBGridOptions{dgIndicator});
  EXPECT_EQ(grid->IndicatorCols(), 0);
  EXPECT_EQ(grid->ColCount(), 2);
  for (int c = 0; c < grid->ColCount(); ++c) EXPECT_NE(grid->ColWidths(c), 11) << c;
  EXPECT_EQ(grid->ColWidths(0), 51);
}

TEST_F(LayoutTest, RowHeightsComeFromTheFontMetrics) {
  Link();
  const int t = TextH();
  TTextMetric tm = FontMetrics().Metrics(*grid->Font());
  // Non-flat rows add 3 plus one grid line to the text height and flat rows add 1 plus one. With
  // RowLines above zero, lines × (Height + ExternalLeading) replaces the text height and RowHeight
  // is added as an extra. With RowLines at zero, a RowHeight of 30 is used as it stands.
  struct Case {
    bool flat;
    int rowLines, rowHeight;
    int expected;
  } cases[] = {
      {false, 0, 0, t + 3 + 1},
      {true, 0, 0, t + 1 + 1},
      {false, 2, 0, 2 * (tm.Height + tm.ExternalLeading)},
      {false, 1, 5, tm.Height + tm.ExternalLeading + 5},
      {false, 0, 30, 30},
  };
  for (const Case& k : cases) {
    grid->SetFlat(k.flat);
    grid->SetRowLines(k.rowLines);
    grid->SetRowHeight(k.rowHeight);
    EXPECT_EQ(grid->DefaultRowHeight(), k.expected)
        << k.flat << " " << k.rowLines << " " << k.rowHeight;
  }
  // A negative height is stored as zero.
  grid->SetRowHeight(-4);
  EXPECT_EQ(grid->RowHeight(), 0);
}

TEST_F(LayoutTest, ALargerFontLaysTheRowsOutAgain) {
  AddColumn("NAME");
  Link();
  int before = grid->LayoutCount();
  // One font change gives exactly one new layout, and a column without its own font takes the new
  // height.
  grid->Font()->SetHeight(-24);
  EXPECT_EQ(grid->LayoutCount(), before + 1);
  // At the new font the non-flat extra is still 3 plus one grid line.
  EXPECT_EQ(grid->DefaultRowHeight(), TextH() + 4);
  EXPECT_EQ(grid->Columns()->Items(0)->Font()->Height(), -24);
}

TEST_F(LayoutTest, TitleAndFooterFontsFollowTheParentsFontUntilSetThemselves) {
  // The check below only means something if the grid starts out following its parent.
  ASSERT_TRUE(grid->ParentFont());
  form->Font()->SetName("Arial");
  EXPECT_EQ(grid->TitleFont()->Name(), AnsiString("Arial"));
  EXPECT_EQ(grid->FooterFont()->Name(), AnsiString("Arial"));
  EXPECT_TRUE(grid->ParentFont());
  // Setting the title font directly is enough to clear the grid's ParentFont.
  grid->TitleFont()->SetHeight(-20);
  EXPECT_FALSE(grid->ParentFont());
}

TEST_F(LayoutTest, FitRowHeightToTextWritesBackLinesAndTheExtra) {
  Link();
  const int t = TextH();
  // Turning the option on writes back RowLines 1 and RowHeight 4, which give one text line plus 4.
  grid->SetOptionsEx(grid->OptionsEx() + TDBGridExOptions{dghFitRowHeightToText});
  EXPECT_EQ(grid->RowLines(), 1);
  EXPECT_EQ(grid->RowHeight(), 4);  // E: 3 + one grid line
  EXPECT_EQ(grid->DefaultRowHeight(), t + 4);
}

TEST_F(LayoutTest, TitleHeightFromTitleLinesAndTheLargestTitleFont) {
  TColumnEx* a = AddColumn("NAME");
  AddColumn("PAY");
  Link();
  // With one title line and default fonts, the title row is as high as a non-flat data row.
  EXPECT_EQ(grid->TitleRowHeight(), TextH() + 4);
  a->Title()->Font()->SetHeight(-20);
  grid->SetTitleLines(2);
  TTextMetric tm = FontMetrics().Metrics(*a->Title()->Font());
  // Two lines of the largest title font but only one ExternalLeading, unlike the data rows, which
  // count one per line.
  EXPECT_EQ(grid->TitleRowHeight(), 2 * tm.Height + tm.ExternalLeading + 2 + 0 + 1);
  // Grid row 0 is the title row.
  EXPECT_EQ(grid->RowHeights(0), grid->TitleRowHeight());
}

TEST_F(LayoutTest, HiddenColumnsDoNotUseUpFrozenPlaces) {
  TColumnEx* first = AddColumn("NAME");
  AddColumn("PAY");
  AddColumn("N");
  AddColumn("FLAG");
  Link();
  first->SetVisible(false);
  // Frozen places count visible columns only: indicator 1 + hidden NAME 1 + PAY and N = 4 fixed
  // columns.
  grid->SetFrozenCols(2);
  EXPECT_EQ(grid->FixedCols(), 1 + 3);
  EXPECT_EQ(grid->ColWidths(1), -1) << "a hidden column with column lines";
}

TEST_F(LayoutTest, NegativeFrozenColsCountsAsNone) {
  AddColumn("NAME");
  AddColumn("PAY");
  Link();
  // A negative count is stored as zero.
  grid->SetFrozenCols(-3);
  EXPECT_EQ(grid->FrozenCols(), 0);
  EXPECT_EQ(grid->FixedCols(), 1);
}

TEST_F(LayoutTest, RowSelectTakesEditingAway) {
  // Adding dgRowSelect takes away dgEditing and dgAlwaysShowEditor, and the base grid's options
  // follow.
  grid->SetOptions(grid->Options() + TDBGridOptions{dgRowSelect, dgAlwaysShowEditor});
  EXPECT_FALSE(grid->Options().Contains(dgEditing));
  EXPECT_FALSE(grid->Options().Contains(dgAlwaysShowEditor));
  EXPECT_TRUE(grid->GridOptions().Contains(goRowSelect));
  EXPECT_FALSE(grid->GridOptions().Contains(goEditing));
}

class AutoFitTest : public LayoutTest {
 protected:
  void ThreeColumns(int base) {
    for (const char* name : {"NAME", "PAY", "N"}) AddColumn(name)->SetWidth(base);
    // With no border the client width equals the placed width of 500.
    grid->SetBorderStyle(bsNone);
    Link();
    Place(500, 200);
  }
  int W(int i) { return grid->Columns()->Items(i)->Width(); }
};

TEST_F(AutoFitTest, WidthsShareTheClientWidthAndTheLastTakesTheRest) {
  ThreeColumns(100);
  grid->SetAutoFitColWidths(true);
  ASSERT_EQ(grid->ClientWidth(), 500);
  // 500 - 11 indicator - 3 column lines - 1 = 485; MulDiv(100, 485, 300) = 162.
  EXPECT_EQ(W(0), 162);
  EXPECT_EQ(W(1), 162);
  // The last column takes the rest: 485 − 162 − 162 = 161.
  EXPECT_EQ(W(2), 161);
  // While the columns fit, no horizontal scroll bar is shown; switching auto-fit off restores the
  // base widths of 100 and the bar.
  EXPECT_EQ(grid->ScrollBars(), ssNone);
  grid->SetAutoFitColWidths(false);
  EXPECT_EQ(W(0), 100);
  EXPECT_EQ(W(2), 100);
  EXPECT_EQ(grid->ScrollBars(), ssHorizontal);
}

TEST_F(AutoFitTest, ZeroBaseWidthsLeaveTheWidthsAlone) {
  // With every base width zero their sum is zero, and the test requires only that no width turns
  // negative.
  ThreeColumns(0);
  grid->SetAutoFitColWidths(true);
  for (int i = 0; i < 3; ++i) EXPECT_GE(W(i), 0) << i;
  for (int c = 1; c < grid->ColCount(); ++c) EXPECT_GE(grid->ColWidths(c), 0) << c;
}

TEST_F(AutoFitTest, FollowsTheClientWidth) {
  ThreeColumns(100);
  grid->SetAutoFitColWidths(true);
  Place(300, 200);
  // 300 − 11 − 3 − 1 = 285, shared again after the resize.
  EXPECT_EQ(W(0) + W(1) + W(2), 300 - 11 - 3 - 1);
}

TEST_F(LayoutTest, LayoutRunsOnceForNestedBracketsAndNotUnderTheUpdateLock) {
  Link();
  int before = grid->LayoutCount();
  // Nested brackets: the count rises only when the outermost EndLayout returns.
  grid->BeginLayout();
  grid->BeginLayout();
  grid->SetRowLines(2);  // dropped: the lock is held
  grid->EndLayout();
  EXPECT_EQ(grid->LayoutCount(), before);
  grid->EndLayout();
  EXPECT_EQ(grid->LayoutCount(), before + 1);
  // Under the update lock LayoutChanged does not run the layout at all.
  grid->BeginUpdate();
  grid->LayoutChanged();
  EXPECT_EQ(grid->LayoutCount(), before + 1);
  grid->EndUpdate();
  grid->EndUpdate();  // never below zero
  EXPECT_EQ(grid->UpdateLock(), 0);
}

TEST_F(LayoutTest, DeferredLayoutIsOneQueuedMessage) {
  Link();
  // Empty the queue first so that only messages posted by this test are counted.
  DeliverPostedMessages();
  int before = grid->LayoutCount();
  // Each DeferLayout releases the lock taken just before it; three pairs leave the grid unlocked
  // with a single queued message.
  for (int i = 0; i < 3; ++i) {
    grid->BeginLayout();
    grid->DeferLayout();
  }
  EXPECT_FALSE(grid->LayoutLocked());
  EXPECT_TRUE(HasPostedMessage(grid, CM_DEFERLAYOUT));
  // Taken out so the next part starts with an empty queue.
  EXPECT_EQ(RemovePostedMessages(grid, CM_DEFERLAYOUT), 1);
  grid->BeginLayout();
  grid->DeferLayout();
  // Arriving while someone holds the lock, the message waits for later.
  grid->BeginLayout();
  // Delivery while the lock is held leaves the message queued and lays nothing out.
  DeliverPostedMessages();
  EXPECT_EQ(grid->LayoutCount(), before);
  EXPECT_TRUE(HasPostedMessage(grid, CM_DEFERLAYOUT));
  // CancelLayout releases the lock without laying out; the next delivery then runs the layout once
  // and takes the message away.
  grid->CancelLayout();
  DeliverPostedMessages();
  EXPECT_EQ(grid->LayoutCount(), before + 1);
  EXPECT_FALSE(HasPostedMessage(grid, CM_DEFERLAYOUT));
}

TEST_F(LayoutTest, ResizingAColumnByMouseWritesTheColumnWidth) {
  TColumnEx* a = AddColumn("NAME");
  AddColumn("PAY");
  Link();
  a->SetWidth(80);
  // Grid column 1 is NAME, the first after the indicator; pressing on its right edge in the title
  // row starts a resize.
  TRect r = grid->CellRect(1, 0);
  int widthChanges = 0;
  grid->OnColWidthsChanged = [&](TObject*) { ++widthChanges; };
  grid->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(r.Right, 3));
  grid->Perform(WM_MOUSEMOVE, MK_LBUTTON, MakeLParam(r.Right + 30, 3));
  grid->Perform(WM_LBUTTONUP, 0, MakeLParam(r.Right + 30, 3));
  // 80 + 30 pixels of drag = 110, written to both the column and the grid, with one change event.
  EXPECT_EQ(a->Width(), 110);
  EXPECT_EQ(grid->ColWidths(1), 110);
  EXPECT_EQ(widthChanges, 1);
}

TEST_F(LayoutTest, DraggingATitleMovesTheColumn) {
  AddColumn("NAME");
  AddColumn("PAY");
  AddColumn("N");
  Link();
  int from = -1, to = -1;
  grid->OnColumnMoved = [&](TObject*, int f, int t) {
    from = f;
    to = t;
  };
  TRect a = grid->CellRect(1, 0), c = grid->CellRect(3, 0);
  // Pressing inside the title, not on an edge, starts a move from grid column 1 to grid column 3.
  grid->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(a.Left + 10, 5));
  grid->Perform(WM_MOUSEMOVE, MK_LBUTTON, MakeLParam(c.Left + 10, 5));
  grid->Perform(WM_LBUTTONUP, 0, MakeLParam(c.Left + 10, 5));
  // The event reports zero-based column indexes, one below the grid's column numbers.
  EXPECT_EQ(from, 0);
  EXPECT_EQ(to, 2);
  EXPECT_EQ(grid->Columns()->Items(2)->FieldName(), AnsiString("NAME"));
}

}  // namespace

// The dataset behind the data source is freed while the grid shows it:
// no column may keep a field that no longer exists, and default columns,
// which stood for those fields only, are dropped.
TEST_F(LayoutTest, AFreedDatasetTakesItsFieldsOutOfTheColumns) {
  struct Case {
    const char* name;
    bool customized;
  };
  for (const Case& c : {Case{"default columns", false}, Case{"stored columns", true}}) {
    SCOPED_TRACE(c.name);
    // A fresh dataset for each case, since the case before freed its own.
    ds = std::make_unique<TMemDataSet>();
    ds->AddColumn("NAME", ftString, 20);
    ds->AddColumn("PAY", ftFloat);
    source->SetDataSet(ds.get());
    // Cleared so that, without stored columns, Link builds default columns from the dataset's
    // fields.
    grid->Columns()->Clear();
    if (c.customized) {
      AddColumn("NAME");
      AddColumn("PAY");
    }
    Link();
    ASSERT_EQ(grid->Columns()->Count(), 2);
    ASSERT_NE(grid->Columns()->Items(0)->Field(), nullptr);
    ds.reset();
    // Any notice posted about the lost dataset is handled before the checks.
    DeliverPostedMessages();
    for (int i = 0; i < grid->Columns()->Count(); ++i) {
      EXPECT_EQ(grid->Columns()->Items(i)->CachedField(), nullptr) << i;
      EXPECT_EQ(grid->Columns()->Items(i)->Field(), nullptr) << i;
    }
    if (c.customized) {
      EXPECT_EQ(grid->Columns()->Count(), 2);
      EXPECT_EQ(grid->Columns()->Items(1)->FieldName(), AnsiString("PAY"));
    } else {
      // One empty column stands in for the fields, as for a grid without data.
      EXPECT_EQ(grid->Columns()->Count(), 1);
      EXPECT_EQ(grid->Columns()->Items(0)->FieldName(), AnsiString(""));
    }
    // One more grid column for the indicator.
    EXPECT_EQ(grid->ColCount(), grid->Columns()->Count() + 1);
    grid->Repaint();
    Shot();  // painting after the loss must not touch the freed fields
  }
}

namespace {

// The operator widens the first of three auto-fitted columns (500 pixels of
// client, base widths 100: 162, 162 and 161) from 162 to 200 by its edge.
// By default the neighbour on its right gives up the room; with
// dghResizeWholeRightPart every auto-fitted column on its right shares it.
TEST_F(AutoFitTest, WideningAColumnTakesTheRoomFromItsRight) {
  struct Case {
    bool wholeRightPart;
    int widths[3];
  };
  for (const Case& k : {Case{false, {199, 124, 162}}, Case{true, {200, 143, 142}}}) {
    SCOPED_TRACE(k.wholeRightPart ? "whole right part" : "right neighbour");
    // Columns cleared and auto-fit off, so ThreeColumns starts again from base widths of 100 with
    // the option already set.
    grid->Columns()->Clear();
    grid->SetAutoFitColWidths(false);
    if (k.wholeRightPart)
      grid->SetOptionsEx(grid->OptionsEx() + TDBGridExOptions{dghResizeWholeRightPart});
    else
      grid->SetOptionsEx(grid->OptionsEx() - TDBGridExOptions{dghResizeWholeRightPart});
    ThreeColumns(100);
    grid->SetAutoFitColWidths(true);
    ASSERT_EQ(W(0), 162);
    TRect r = grid->CellRect(1, 0);
    grid->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(r.Right, 3));
    // A 38-pixel drag. With the whole right part sharing it, 485 − 200 = 285 splits into 143 and
    // 142; with the neighbour alone, 485 − 199 − 162 leaves 124.
    grid->Perform(WM_MOUSEMOVE, MK_LBUTTON, MakeLParam(r.Right + 38, 3));
    grid->Perform(WM_LBUTTONUP, 0, MakeLParam(r.Right + 38, 3));
    EXPECT_EQ(W(0), k.widths[0]);
    EXPECT_EQ(W(1), k.widths[1]);
    EXPECT_EQ(W(2), k.widths[2]);
    EXPECT_EQ(W(0) + W(1) + W(2), 485) << "the columns still fill the client width";
  }
}

}  // namespace
