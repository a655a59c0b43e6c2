// Keyboard and mouse of the data grid, offscreen: navigation and the
// record operations keys start, Ctrl+Del with its confirmation (answered
// by a fake dialog service), the incremental search and its time-out
// (timer 2), title buttons with sort marking, mouse selection with
// auto-scroll, the wheel, edit actions and typed Chinese text.
#include <gtest/gtest.h>

#include "GridTestSupport.h"
#include "TransferTestSupport.h"
#include "grid/DBGridEx.h"
#include "grid/GridDataLinkEx.h"
#include "grid/GridSelection.h"
#include "grid/InplaceEditEx.h"
#include "platform/ui/Actions.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Menus.h"

namespace {

// Puts NAME, PAY and N columns on a grid on a form. The helpers drive the grid through GridKeyDown
// and window messages, not real input.
class KeysTest : public GridOnFormFixture {
 protected:
  void SetUp() override {
    GridOnFormFixture::SetUp();
    AddColumn("NAME");
    AddColumn("PAY");
    AddColumn("N");
  }
  // Calls GridKeyDown directly, so the key skips the message path; shift defaults to none.
  void Key(std::uint16_t key, TShiftState shift = TShiftState()) { grid->GridKeyDown(key, shift); }
  // Each byte goes out as its own WM_CHAR, so a multibyte character arrives as several messages
  // that the grid must join. The cast to unsigned char keeps bytes of 0x80 and above from
  // sign-extending.
  void Type(const AnsiString& bytes) {
    for (char b : bytes) grid->Perform(WM_CHAR, static_cast<unsigned char>(b), 0);
  }
  AnsiString Name() { return ds->FieldByName("NAME")->AsString(); }
  // Takes the integer midpoint of CellRect in grid coordinates, where column 0 is the indicator
  // and row 0 the title. For example, cell (3, 4) is column index 2 of record 3.
  TPoint CellCentre(int col, int row) {
    TRect r = grid->CellRect(col, row);
    return TPoint{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
  }
  // Sends button down with MK_LBUTTON plus any extra key flags, then button up with only the extra
  // flags, at the same point.
  void Click(int col, int row, unsigned keys = 0) {
    TPoint p = CellCentre(col, row);
    grid->Perform(WM_LBUTTONDOWN, MK_LBUTTON | keys, MakeLParam(p.x, p.y));
    grid->Perform(WM_LBUTTONUP, keys, MakeLParam(p.x, p.y));
  }
};

TEST_F(KeysTest, ArrowsMoveRecordsAndColumns) {
  AddRows(5);
  Link();
  Key(VK_DOWN);
  Key(VK_DOWN);
  EXPECT_EQ(Name(), AnsiString("name2"));
  Key(VK_UP);
  EXPECT_EQ(Name(), AnsiString("name1"));
  EXPECT_EQ(grid->SelectedIndex(), 0);
  Key(VK_RIGHT);
  EXPECT_EQ(grid->SelectedIndex(), 1);
  // Ctrl+Right jumps to the last column, index 2, and Ctrl+Left back to index 0.
  Key(VK_RIGHT, {ssCtrl});
  EXPECT_EQ(grid->SelectedIndex(), 2);
  Key(VK_LEFT, {ssCtrl});
  EXPECT_EQ(grid->SelectedIndex(), 0);
  Key(VK_END, {ssCtrl});
  EXPECT_EQ(Name(), AnsiString("name4"));
  Key(VK_HOME, {ssCtrl});
  EXPECT_EQ(Name(), AnsiString("name0"));
  // With only five records, one page down from the first record lands on the last.
  Key(VK_NEXT);
  EXPECT_EQ(Name(), AnsiString("name4"));
}

TEST_F(KeysTest, DownAtTheEndAppendsAndUpCancelsTheUntouchedRecord) {
  AddRows(3);
  Link();
  ds->Last();
  // Down on the last record appends a new record, which puts the dataset in insert state.
  Key(VK_DOWN);
  EXPECT_EQ(ds->State(), dsInsert);
  // Down again on the untouched new record does nothing.
  Key(VK_DOWN);
  EXPECT_EQ(ds->State(), dsInsert);
  // Up leaves the untouched new record, which is cancelled, so the count stays 3 and the cursor is
  // back on name2.
  Key(VK_UP);
  EXPECT_EQ(ds->State(), dsBrowse);
  EXPECT_EQ(ds->RecordCount(), 3);
  EXPECT_EQ(Name(), AnsiString("name2"));
}

TEST_F(KeysTest, NoAppendWhenReadOnlyOrNotAllowed) {
  AddRows(2);
  Link();
  // A read-only grid does not append on Down at the end.
  grid->SetReadOnly(true);
  ds->Last();
  Key(VK_DOWN);
  EXPECT_EQ(ds->State(), dsBrowse);
  grid->SetReadOnly(false);
  // This set allows insert, update and delete but not append, so Down at the end still does not
  // append, even though the grid is writable.
  grid->SetAllowedOperations({alopInsertEx, alopUpdateEx, alopDeleteEx});
  Key(VK_DOWN);
  EXPECT_EQ(ds->State(), dsBrowse);
}

TEST_F(KeysTest, TabPastTheLastColumnGoesToTheNextRecord) {
  AddRows(3);
  Link();
  // Tab at the last column wraps to column 0 of the next record, and Shift+Tab at column 0 goes
  // back to the last column of the previous record.
  Key(VK_TAB);
  Key(VK_TAB);
  EXPECT_EQ(grid->SelectedIndex(), 2);
  Key(VK_TAB);
  EXPECT_EQ(grid->SelectedIndex(), 0);
  EXPECT_EQ(Name(), AnsiString("name1"));
  Key(VK_TAB, {ssShift});
  EXPECT_EQ(grid->SelectedIndex(), 2);
  EXPECT_EQ(Name(), AnsiString("name0"));
}

TEST_F(KeysTest, EscapeCancelsTheRecordsChanges) {
  AddRows(2);
  Link();
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("changed");
  // Escape cancels the pending edit, so the field is back to name0 and the dataset is in browse
  // state.
  Key(VK_ESCAPE);
  EXPECT_EQ(ds->State(), dsBrowse);
  EXPECT_EQ(Name(), AnsiString("name0"));
}

TEST_F(KeysTest, InsertKeyInsertsOrAppends) {
  AddRows(2);
  Link();
  Key(VK_INSERT);
  EXPECT_EQ(ds->State(), dsInsert);
  ds->Cancel();
  // With only update allowed, the Insert key starts nothing.
  grid->SetAllowedOperations({alopUpdateEx});
  Key(VK_INSERT);
  EXPECT_EQ(ds->State(), dsBrowse);
}

TEST_F(KeysTest, CtrlDelAsksAndCancelDeletesNothing) {
  AddRows(3);
  Link();
  // Ctrl+Del acts only while geaDeleteEx is among the edit actions.
  grid->SetEditActions({geaDeleteEx});
  // The fake dialog service records each message box shown in Boxes and answers it from Answers.
  TAnsweringDialogs dialogs;
  dialogs.Answers = {mrCancel};
  Key(VK_DELETE, {ssCtrl});
  ASSERT_EQ(dialogs.Boxes.size(), 1u);
  EXPECT_EQ(dialogs.Boxes[0].Text, AnsiString("请确认删除记录?"));
  EXPECT_EQ(ds->RecordCount(), 3);
  // With OK one record is deleted and the cursor lands on the following record, name1.
  dialogs.Answers = {mrOk};
  Key(VK_DELETE, {ssCtrl});
  EXPECT_EQ(ds->RecordCount(), 2);
  EXPECT_EQ(Name(), AnsiString("name1"));
}

TEST_F(KeysTest, CtrlDelWithMarkedRowsAsksForAllAndDeletesThem) {
  AddRows(4);
  Link();
  grid->SetOptions(grid->Options() + TDBGridOptions{dgMultiSelect});
  grid->SetEditActions({geaDeleteEx});
  GoTo(1);
  grid->SelectedRows()->SetCurrentRowSelected(true);
  GoTo(3);
  grid->SelectedRows()->SetCurrentRowSelected(true);
  // Marked rows are a selection: the selection's own delete asks.
  TAnsweringDialogs dialogs;
  dialogs.Answers = {mrOk};
  Key(VK_DELETE, {ssCtrl});
  ASSERT_EQ(dialogs.Boxes.size(), 1u);
  // The prompt asks about all marked records rather than the current one, and OK deletes both
  // marked rows: 4 minus 2 leaves 2.
  EXPECT_EQ(dialogs.Boxes[0].Text, AnsiString("确认删除所有记录?"));
  EXPECT_EQ(ds->RecordCount(), 2);
}

TEST_F(KeysTest, CtrlDelWithoutTheEditActionDoesNothing) {
  AddRows(2);
  Link();
  // With no edit actions, Ctrl+Del shows no dialog and deletes nothing.
  grid->SetEditActions({});
  TAnsweringDialogs dialogs;
  Key(VK_DELETE, {ssCtrl});
  EXPECT_TRUE(dialogs.Boxes.empty());
  EXPECT_EQ(ds->RecordCount(), 2);
}

TEST_F(KeysTest, CtrlAAndCtrlCCopyTheWholeGrid) {
  AddRows(2);
  Link();
  grid->SetEditActions({geaCopyEx, geaSelectAllEx});
  Key('C', {ssCtrl});  // nothing selected: nothing copied
  // After the clipboard is set, Ctrl+C with nothing selected must leave it unchanged.
  Clipboard()->SetAsText("before");
  Key('C', {ssCtrl});
  EXPECT_EQ(Clipboard()->AsText(), AnsiString("before"));
  // Ctrl+A gives a gstAll selection, so the next Ctrl+C writes every record's text.
  Key('A', {ssCtrl});
  EXPECT_EQ(grid->Selection()->SelectionType(), gstAll);
  Key('C', {ssCtrl});
  AnsiString text = Clipboard()->AsText();
  EXPECT_NE(text.find("name0"), std::string::npos);
  EXPECT_NE(text.find("name1"), std::string::npos);
}

// --- incremental search -------------------------------------------------------

class SearchTest : public KeysTest {
 protected:
  // Two names share their first character so that extending the search text moves to a later
  // match. The name column is read-only, so typing searches instead of editing.
  void SetUp() override {
    KeysTest::SetUp();
    ds->AddRow({"张三", 1.0, 1, "N", false});
    ds->AddRow({"李四", 2.0, 2, "N", false});
    ds->AddRow({"李明", 3.0, 3, "N", false});
    ds->AddRow({"abc", 4.0, 4, "N", false});
    ds->AddRow({"abd", 5.0, 5, "N", false});
    Link();
    grid->Columns()->Items(0)->SetReadOnly(true);
    grid->SetOptionsEx(grid->OptionsEx() + TDBGridExOptions{dghIncSearch});
  }
};

TEST_F(SearchTest, TypingInAReadOnlyColumnSearchesWithATimeOut) {
  // Typing in the read-only column starts the search with a 1500 ms time-out and jumps to the
  // first match, abc.
  Type("ab");
  EXPECT_TRUE(grid->IncSearching());
  EXPECT_EQ(grid->IncSearchText(), AnsiString("ab"));
  EXPECT_EQ(Name(), AnsiString("abc"));
  EXPECT_EQ(grid->IncSearchTimeOut(), 1500);
  Type("D");  // case ignored
  EXPECT_EQ(Name(), AnsiString("abd"));
  // Timer id 2 ending the search also clears its text.
  grid->Perform(WM_TIMER, 2, 0);  // the time-out
  EXPECT_FALSE(grid->IncSearching());
  EXPECT_EQ(grid->IncSearchText(), AnsiString());
}

TEST_F(SearchTest, ANewSearchStartsFromTheFirstRecordAndFindsChineseText) {
  // The search starts from the first record even though the cursor is on the last, so 李 finds 李四
  // before 李明.
  ds->Last();
  Type("李");
  EXPECT_EQ(Name(), AnsiString("李四"));
  // The next character extends the text, and 李明 is the first record that matches it.
  Type("明");
  EXPECT_EQ(Name(), AnsiString("李明"));
  EXPECT_EQ(grid->IncSearchText(), AnsiString("李明"));
}

TEST_F(SearchTest, ATextNoRecordHasKeepsTheRecordAndTheText) {
  GoTo(1);
  // A character no record matches leaves the record on 李四 and drops the x, keeping the earlier
  // text.
  Type("李");
  Type("x");
  EXPECT_EQ(Name(), AnsiString("李四"));
  EXPECT_EQ(grid->IncSearchText(), AnsiString("李"));
}

TEST_F(SearchTest, BackspaceRemovesAWholeChineseCharacter) {
  Type("李明");
  ASSERT_EQ(grid->IncSearchText(), AnsiString("李明"));
  // Backspace removes all bytes of the last character when it is multibyte, but a single byte for
  // plain ASCII, so "ab" becomes "a".
  Key(VK_BACK);
  EXPECT_EQ(grid->IncSearchText(), AnsiString("李"));
  Key(VK_BACK);
  EXPECT_EQ(grid->IncSearchText(), AnsiString());
  Type("ab");
  Key(VK_BACK);
  EXPECT_EQ(grid->IncSearchText(), AnsiString("a"));
}

TEST_F(SearchTest, CtrlFSearchesWithoutTimeOutAndCtrlEnterFindsTheNext) {
  // The column is writable now, so Ctrl+F is what starts a search that typing alone would not.
  grid->Columns()->Items(0)->SetReadOnly(false);
  Key('F', {ssCtrl});
  EXPECT_TRUE(grid->IncSearching());
  // A time-out of -1 means none, and it stays -1 while typing.
  EXPECT_EQ(grid->IncSearchTimeOut(), -1);
  Type("李");
  EXPECT_EQ(Name(), AnsiString("李四"));
  EXPECT_EQ(grid->IncSearchTimeOut(), -1);
  // Ctrl+Enter finds the next match, 李明, and Ctrl+Shift+Enter goes back to the previous one.
  Key(VK_RETURN, {ssCtrl});
  EXPECT_EQ(Name(), AnsiString("李明"));
  Key(VK_RETURN, {ssCtrl, ssShift});
  EXPECT_EQ(Name(), AnsiString("李四"));
  Key(VK_ESCAPE);
  EXPECT_FALSE(grid->IncSearching());
}

TEST_F(SearchTest, MovingTheRecordElsewhereStopsTheSearch) {
  Type("ab");
  ASSERT_TRUE(grid->IncSearching());
  // Moving the dataset from outside the search ends it and clears the text.
  ds->First();
  EXPECT_FALSE(grid->IncSearching());
  EXPECT_EQ(grid->IncSearchText(), AnsiString());
}

// --- title buttons and sort marking ----------------------------------------------

TEST_F(KeysTest, TitleClickMarksTheSortAndFiresTheEvents) {
  AddRows(3);
  Link();
  grid->SetOptionsEx(grid->OptionsEx() + TDBGridExOptions{dghAutoSortMarking,
                                                          dghMultiSortMarking});
  for (int i = 0; i < 3; ++i) grid->Columns()->Items(i)->Title()->SetTitleButton(true);
  int changed = 0, clicks = 0;
  grid->OnSortMarkingChanged = [&](TObject*) { ++changed; };
  grid->OnTitleBtnClick = [&](TObject*, int, TColumnEx*) { ++clicks; };
  // Grid cell (1, 0) is the title of column 0. The first click marks it smDownEx and fires both
  // the click and the change event once.
  Click(1, 0);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(grid->Columns()->Items(0)->Title()->SortMarker(), smDownEx);
  // A second click flips the marker to smUpEx, and once the button is up no title stays pressed.
  Click(1, 0);
  EXPECT_EQ(grid->Columns()->Items(0)->Title()->SortMarker(), smUpEx);
  EXPECT_EQ(grid->PressedTitleColumn(), -1);
  // With Ctrl a second column joins; the event waits for Ctrl's release.
  Click(2, 0, MK_CONTROL);
  // The first Ctrl+click adds column 1 and fires the change at once. The next Ctrl+click, on
  // column 2 with sort index 3, holds the event until WM_KEYUP for Control, which brings the count
  // to 3.
  EXPECT_EQ(changed, 2);
  EXPECT_EQ(grid->Columns()->Items(1)->Title()->SortMarker(), smDownEx);
  EXPECT_EQ(grid->Columns()->Items(0)->Title()->SortMarker(), smUpEx);
  Click(3, 0, MK_CONTROL);
  EXPECT_EQ(grid->Columns()->Items(2)->Title()->SortIndex(), 3);
  EXPECT_EQ(changed, 2);
  grid->Perform(WM_KEYUP, VK_CONTROL, 0);
  EXPECT_EQ(changed, 3);
}

TEST_F(KeysTest, ATitlePressReleasedElsewhereIsNoClick) {
  AddRows(3);
  Link();
  grid->Columns()->Items(0)->Title()->SetTitleButton(true);
  int clicks = 0;
  grid->OnTitleBtnClick = [&](TObject*, int, TColumnEx*) { ++clicks; };
  TPoint p = CellCentre(1, 0);
  // Pressing a title button and dragging down out of the title releases the press, so the button
  // up fires no click.
  grid->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(p.x, p.y));
  EXPECT_TRUE(grid->TitlePressed());
  TPoint away = CellCentre(1, 2);
  grid->Perform(WM_MOUSEMOVE, MK_LBUTTON, MakeLParam(p.x, away.y));
  EXPECT_FALSE(grid->TitlePressed());
  grid->Perform(WM_LBUTTONUP, 0, MakeLParam(p.x, away.y));
  EXPECT_EQ(clicks, 0);
}

TEST_F(KeysTest, ATitlePressMovedFourPixelsBecomesAColumnMove) {
  AddRows(3);
  Link();
  grid->Columns()->Items(0)->Title()->SetTitleButton(true);
  TPoint p = CellCentre(1, 0);
  // The press is made at y 3, near the top of the title, where the title acts as a button.
  grid->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(p.x, 3));
  // A 3-pixel move keeps the title press and the normal grid state.
  grid->Perform(WM_MOUSEMOVE, MK_LBUTTON, MakeLParam(p.x + 3, 3));
  EXPECT_EQ(grid->PressedTitleColumn(), 1);
  EXPECT_EQ(grid->GridState(), gsNormal);
  // At 4 pixels the press turns into a column move and no title stays pressed; the button up ends
  // the move.
  grid->Perform(WM_MOUSEMOVE, MK_LBUTTON, MakeLParam(p.x + 4, 3));
  EXPECT_EQ(grid->PressedTitleColumn(), -1);
  EXPECT_EQ(grid->GridState(), gsColMoving);
  grid->Perform(WM_LBUTTONUP, 0, MakeLParam(p.x + 4, 3));
}

TEST_F(KeysTest, TheBottomOfATitleSelectsColumns) {
  AddRows(3);
  Link();
  grid->SetOptions(grid->Options() + TDBGridOptions{dgMultiSelect});
  TRect t1 = grid->CellRect(1, 0), t3 = grid->CellRect(3, 0);
  // Three pixels above the title's bottom edge is the band that selects columns instead of
  // pressing the title.
  int y = t1.Bottom - 3;
  grid->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(t1.Left + 10, y));
  EXPECT_EQ(grid->MouseState(), TDBGridEx::msSelectingColumns);
  // Dragging from column 1's title to column 3's selects all three columns.
  grid->Perform(WM_MOUSEMOVE, MK_LBUTTON, MakeLParam(t3.Left + 10, y));
  grid->Perform(WM_LBUTTONUP, 0, MakeLParam(t3.Left + 10, y));
  EXPECT_EQ(grid->Selection()->SelectionType(), gstColumns);
  EXPECT_EQ(grid->Selection()->Columns()->Count(), 3);
  // Ctrl inverts one column.
  TRect t2 = grid->CellRect(2, 0);
  // A Ctrl+click toggles column 2 out of the selection, so the count drops from 3 to 2.
  grid->Perform(WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, MakeLParam(t2.Left + 10, y));
  grid->Perform(WM_LBUTTONUP, MK_CONTROL, MakeLParam(t2.Left + 10, y));
  EXPECT_EQ(grid->Selection()->Columns()->Count(), 2);
  // Higher up the title is a title press again.
  grid->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(t2.Left + 10, 3));
  EXPECT_EQ(grid->MouseState(), TDBGridEx::msIdle);
  grid->Perform(WM_LBUTTONUP, 0, MakeLParam(t2.Left + 10, 3));
}

// --- mouse ------------------------------------------------------------------------

TEST_F(KeysTest, ClickingACellMovesTheRecordAndColumn) {
  AddRows(6);
  Link();
  int cells = 0;
  grid->OnCellClick = [&](TColumnEx*) { ++cells; };
  // The click lands on record index 3 and column index 2, and OnCellClick fires once.
  Click(3, 4);
  EXPECT_EQ(Name(), AnsiString("name3"));
  EXPECT_EQ(grid->SelectedIndex(), 2);
  EXPECT_EQ(cells, 1);
}

TEST_F(KeysTest, TheWheelMovesOneRecordPerNotch) {
  AddRows(6);
  Link();
  TPoint p = CellCentre(1, 1);
  // The wheel delta sits in the high word of wParam. -120 is one notch toward the user and moves
  // one record forward, and +120 moves one record back.
  grid->Perform(WM_MOUSEWHEEL, static_cast<std::intptr_t>(static_cast<unsigned>(-120) << 16),
                MakeLParam(p.x, p.y));
  EXPECT_EQ(Name(), AnsiString("name1"));
  grid->Perform(WM_MOUSEWHEEL, static_cast<std::intptr_t>(120u << 16), MakeLParam(p.x, p.y));
  EXPECT_EQ(Name(), AnsiString("name0"));
}

TEST_F(KeysTest, DraggingBelowTheRowsSelectsAndScrollsOnTheTimer) {
  AddRows(60);
  Link();
  TPoint p = CellCentre(1, 2);
  // A press on a data cell, record 1, starts a rectangle selection and moves the cursor there.
  grid->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(p.x, p.y));
  EXPECT_EQ(grid->MouseState(), TDBGridEx::msSelectingRectangle);
  EXPECT_EQ(Name(), AnsiString("name1"));
  TPoint q = CellCentre(1, 4);
  // Dragging to row 4 extends the rectangle and moves the cursor to record 3 (RecNo 4).
  grid->Perform(WM_MOUSEMOVE, MK_LBUTTON, MakeLParam(q.x, q.y));
  EXPECT_EQ(Name(), AnsiString("name3"));
  EXPECT_EQ(grid->Selection()->SelectionType(), gstRectangle);
  // Below the last row the timer moves one record a tick.
  grid->Perform(WM_MOUSEMOVE, MK_LBUTTON, MakeLParam(q.x, grid->ClientHeight() + 5));
  // Below the client area the move itself does not scroll; each WM_TIMER with id 1 steps one
  // record, so two ticks take RecNo from 4 to 6.
  grid->Perform(WM_TIMER, 1, 0);
  grid->Perform(WM_TIMER, 1, 0);
  EXPECT_EQ(ds->RecNo(), 6);
  // The button up ends the selecting state, and the rectangle keeps its left column at 0.
  grid->Perform(WM_LBUTTONUP, 0, MakeLParam(q.x, grid->ClientHeight() + 5));
  EXPECT_EQ(grid->MouseState(), TDBGridEx::msIdle);
  TDBGridExSelectionRect* rect = grid->Selection()->Rect();
  EXPECT_EQ(rect->LeftCol(), 0);
  grid->Perform(WM_TIMER, 1, 0);  // a late tick after release moves nothing
  EXPECT_EQ(ds->RecNo(), 6);
}

TEST_F(KeysTest, IndicatorClicksMarkRowsWithCtrlAndShift) {
  AddRows(6);
  Link();
  grid->SetOptions(grid->Options() + TDBGridOptions{dgMultiSelect});
  // A click in the indicator column marks that row, and a Ctrl+click on another row toggles it in
  // and then out again.
  Click(0, 2);
  EXPECT_EQ(grid->SelectedRows()->Count(), 1);
  Click(0, 4, MK_CONTROL);
  EXPECT_EQ(grid->SelectedRows()->Count(), 2);
  Click(0, 4, MK_CONTROL);
  EXPECT_EQ(grid->SelectedRows()->Count(), 1);
}

TEST_F(KeysTest, ShiftDownExtendsTheRowSelectionAndBackShrinksIt) {
  AddRows(6);
  Link();
  // With row select and multi-select on, Shift+Down marks the start row and each row it passes, so
  // two presses mark 3 rows; Shift+Up unmarks one of them.
  grid->SetOptions(grid->Options() + TDBGridOptions{dgMultiSelect, dgRowSelect});
  Key(VK_DOWN, {ssShift});
  Key(VK_DOWN, {ssShift});
  EXPECT_EQ(grid->SelectedRows()->Count(), 3);
  Key(VK_UP, {ssShift});
  EXPECT_EQ(grid->SelectedRows()->Count(), 2);
  // A plain Down drops the whole selection.
  Key(VK_DOWN);
  EXPECT_EQ(grid->Selection()->SelectionType(), gstNon);
}

TEST_F(KeysTest, DraggingARowLineInTheIndicatorSizesEveryRow) {
  AddRows(6);
  Link();
  grid->SetRowSizingAllowed(true);
  TRect r = grid->CellRect(0, 2);
  // When RowHeight is not positive, the test takes DefaultRowHeight as the starting height.
  int before = grid->RowHeight() > 0 ? grid->RowHeight() : grid->DefaultRowHeight();
  int x = (r.Left + r.Right) / 2;
  // Pressing on the bottom line of an indicator cell and dragging down 10 pixels sets one new
  // height for every row, and the current record stays where it was.
  grid->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(x, r.Bottom));
  grid->Perform(WM_MOUSEMOVE, MK_LBUTTON, MakeLParam(x, r.Bottom + 10));
  grid->Perform(WM_LBUTTONUP, 0, MakeLParam(x, r.Bottom + 10));
  EXPECT_EQ(grid->RowHeight(), before + 10);
  EXPECT_EQ(Name(), AnsiString("name0"));  // sizing moved no record
}

TEST_F(KeysTest, AFrozenColumnSizesByItsEdgeInTheTitleOnly) {
  AddRows(3);
  Link();
  // With one frozen column, its right edge in the title at y 3 is a sizing handle, so a 15-pixel
  // drag widens the column by 15.
  grid->SetFrozenCols(1);
  int before = grid->Columns()->Items(0)->Width();
  TRect title = grid->CellRect(1, 0);
  grid->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(title.Right, 3));
  grid->Perform(WM_MOUSEMOVE, MK_LBUTTON, MakeLParam(title.Right + 15, 3));
  grid->Perform(WM_LBUTTONUP, 0, MakeLParam(title.Right + 15, 3));
  EXPECT_EQ(grid->Columns()->Items(0)->Width(), before + 15);
  // The same edge in a data row selects a cell instead.
  TRect cell = grid->CellRect(1, 2);
  // The same edge in a data row is a cell press: the width is kept and the cursor moves to record
  // 1, name1.
  grid->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(cell.Right - 1, cell.Top + 3));
  grid->Perform(WM_MOUSEMOVE, MK_LBUTTON, MakeLParam(cell.Right + 20, cell.Top + 3));
  grid->Perform(WM_LBUTTONUP, 0, MakeLParam(cell.Right + 20, cell.Top + 3));
  EXPECT_EQ(grid->Columns()->Items(0)->Width(), before + 15);
  EXPECT_EQ(Name(), AnsiString("name1"));
}

TEST_F(KeysTest, CtrlXCopiesAndDeletesTheMarkedRowsAfterAsking) {
  AddRows(4);
  Link();
  grid->SetOptions(grid->Options() + TDBGridOptions{dgMultiSelect});
  grid->SetEditActions({geaCutEx});
  GoTo(2);
  grid->SelectedRows()->SetCurrentRowSelected(true);
  // UpdateState turns the marked row into a gstRecordBookmarks selection before the key is sent.
  grid->Selection()->UpdateState();
  ASSERT_EQ(grid->Selection()->SelectionType(), gstRecordBookmarks);
  TAnsweringDialogs dialogs;
  dialogs.Answers = {mrOk};
  // Ctrl+X puts the row's text on the clipboard and, once OK is answered, deletes the row, taking
  // the count from 4 to 3.
  Key('X', {ssCtrl});
  EXPECT_EQ(ds->RecordCount(), 3);
  EXPECT_NE(Clipboard()->AsText().find("name2"), std::string::npos);
  // Without the edit action nothing happens.
  grid->SetEditActions({});
  GoTo(0);
  grid->SelectedRows()->SetCurrentRowSelected(true);
  grid->Selection()->UpdateState();
  Key('X', {ssCtrl});
  EXPECT_EQ(ds->RecordCount(), 3);
}

TEST_F(KeysTest, TheVerticalBarMovesTheDataset) {
  AddRows(60);
  Link();
  // This is the number of records the data link holds, which is the number of rows in view.
  const int shown = grid->DataLink()->RecordCount();
  // The scroll position goes in the high word of wParam and the scroll code in the low word.
  auto bar = [&](int code, int pos = 0) {
    grid->Perform(WM_VSCROLL, static_cast<std::intptr_t>((pos << 16) | code), 0);
  };
  // SB_LINEUP + 1 is SB_LINEDOWN, and from the first record it moves one record past the last one
  // in view.
  bar(SB_LINEUP + 1);  // line down: one record past the view
  EXPECT_EQ(ds->RecNo(), shown + 1);
  bar(SB_TOP);
  EXPECT_EQ(ds->RecNo(), 1);
  // SB_PAGEUP + 1 is SB_PAGEDOWN, and it moves one page of shown records ahead from RecNo 1.
  bar(SB_PAGEUP + 1);
  EXPECT_EQ(ds->RecNo(), 1 + shown);
  // A thumb position goes to that record, and a position beyond the end stops at the last record,
  // 60.
  bar(SB_THUMBPOSITION, 30);
  EXPECT_EQ(ds->RecNo(), 30);
  bar(SB_THUMBPOSITION, 1000);
  EXPECT_EQ(ds->RecNo(), 60);
  // Tracking moves at once; the final position does not move again.
  grid->VertScrollBar()->SetTracking(true);
  // With tracking on, SB_THUMBTRACK moves at once. The later SB_THUMBPOSITION at the same position
  // does not move again, so the MoveBy result of 15 stands.
  bar(SB_THUMBTRACK, 10);
  EXPECT_EQ(ds->RecNo(), 10);
  ds->MoveBy(5);
  bar(SB_THUMBPOSITION, 10);
  EXPECT_EQ(ds->RecNo(), 15);
}

TEST_F(KeysTest, SpaceStepsACheckBoxAndDelClearsIt) {
  AddRows(3);
  // OK becomes the fourth column, index 3, which is the column selected below.
  TColumnEx* ok = AddColumn("OK");
  ok->SetCheckboxes(true);
  Link();
  ASSERT_EQ(ok->ColumnKind(), ckCheckboxes);
  grid->SetSelectedIndex(3);
  // Each space steps the checkbox value, here to true and then back to false, and Del sets the
  // field to null.
  Type(" ");
  EXPECT_TRUE(ds->FieldByName("OK")->AsBoolean());
  Type(" ");
  EXPECT_FALSE(ds->FieldByName("OK")->AsBoolean());
  Key(VK_DELETE);
  EXPECT_TRUE(ds->FieldByName("OK")->IsNull());
}

TEST_F(KeysTest, HiddenColumnsAreSkippedAndEnterCanActAsTab) {
  AddRows(3);
  Link();
  // With column 1 hidden, Right from column 0 skips to 2 and Left comes back to 0.
  grid->Columns()->Items(1)->SetVisible(false);
  Key(VK_RIGHT);
  EXPECT_EQ(grid->SelectedIndex(), 2);
  Key(VK_LEFT);
  EXPECT_EQ(grid->SelectedIndex(), 0);
  // With dghEnterAsTab, Enter moves like Tab, skipping the hidden column and wrapping to column 0
  // of the next record.
  grid->SetOptionsEx(grid->OptionsEx() + TDBGridExOptions{dghEnterAsTab});
  Key(VK_RETURN);
  EXPECT_EQ(grid->SelectedIndex(), 2);
  Key(VK_RETURN);
  EXPECT_EQ(grid->SelectedIndex(), 0);
  EXPECT_EQ(Name(), AnsiString("name1"));
}

TEST_F(KeysTest, ADoubleClickStepsACheckBoxThatStepsOnDoubleClick) {
  AddRows(3);
  TColumnEx* ok = AddColumn("OK");
  ok->SetCheckboxes(true);
  // With DblClickNextVal on, only a double-click steps the box at cell (4, 1). After it is
  // switched off, a single click steps it back.
  ok->SetDblClickNextVal(true);
  Link();
  TPoint p = CellCentre(4, 1);
  grid->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(p.x, p.y));
  grid->Perform(WM_LBUTTONUP, 0, MakeLParam(p.x, p.y));
  EXPECT_FALSE(ds->FieldByName("OK")->AsBoolean());  // a single click does not step it
  grid->Perform(WM_LBUTTONDBLCLK, MK_LBUTTON, MakeLParam(p.x, p.y));
  grid->Perform(WM_LBUTTONUP, 0, MakeLParam(p.x, p.y));
  EXPECT_TRUE(ds->FieldByName("OK")->AsBoolean());
  ok->SetDblClickNextVal(false);
  grid->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(p.x, p.y));
  grid->Perform(WM_LBUTTONUP, 0, MakeLParam(p.x, p.y));
  EXPECT_FALSE(ds->FieldByName("OK")->AsBoolean());  // now a click steps it
}

TEST_F(KeysTest, ToolTipsShowTitleHintsAndTextThatDoesNotFit) {
  ds->AddRow({"a rather long name", 1.0, 1, "N", false});
  ds->AddRow({"short", 2.0, 2, "N", false});
  Link();
  TColumnEx* c = grid->Columns()->Items(0);
  // Width 60 is too narrow for the long name but wide enough for "short".
  c->SetWidth(60);
  c->SetToolTips(true);
  c->Title()->SetHint("员工姓名");
  // Asks the grid through CM_HINTSHOW with a THintInfo aimed at the cell centre and returns the
  // text the grid put into it.
  auto hint = [&](int col, int row) {
    THintInfo info;
    info.HintControl = grid;
    info.CursorPos = CellCentre(col, row);
    grid->Perform(CM_HINTSHOW, 0, reinterpret_cast<std::intptr_t>(&info));
    return info.HintStr;
  };
  // The title cell gives the title's Hint. A data cell gives its own text only when it does not
  // fit, and no data-cell tip is given once ToolTips is off.
  EXPECT_EQ(hint(1, 0), AnsiString("员工姓名"));
  EXPECT_EQ(hint(1, 1), AnsiString("a rather long name"));
  EXPECT_EQ(hint(1, 2), AnsiString());  // fits: no tip
  c->SetToolTips(false);
  EXPECT_EQ(hint(1, 1), AnsiString());
}

TEST_F(KeysTest, RightButtonPopsUpTheColumnsMenuForTheGrid) {
  AddRows(3);
  Link();
  TPopupMenu menu(nullptr);
  auto* item = new TMenuItem(&menu);
  menu.Items()->Add(item);
  int clicked = 0;
  item->OnClick = [&](TObject*) { ++clicked; };
  TComponent* popupFor = nullptr;
  // ChooseForTest returns the item to run, the first one, and records the component the menu was
  // popped up for.
  menu.ChooseForTest = [&](TPopupMenu* m) {
    popupFor = m->PopupComponent;
    return m->Items()->Items(0);
  };
  // The menu belongs to column index 1, which is grid column 2.
  grid->Columns()->Items(1)->SetPopupMenu(&menu);
  TPoint p = CellCentre(2, 1);
  grid->Perform(WM_RBUTTONDOWN, MK_RBUTTON, MakeLParam(p.x, p.y));
  grid->Perform(WM_RBUTTONUP, 0, MakeLParam(p.x, p.y));
  EXPECT_EQ(clicked, 1);
  EXPECT_EQ(popupFor, grid);
  TPoint q = CellCentre(1, 1);  // a column without a menu
  grid->Perform(WM_RBUTTONDOWN, MK_RBUTTON, MakeLParam(q.x, q.y));
  grid->Perform(WM_RBUTTONUP, 0, MakeLParam(q.x, q.y));
  EXPECT_EQ(clicked, 1);
  // The menu is detached from the column before the local menu is destroyed at the end of the
  // test.
  grid->Columns()->Items(1)->SetPopupMenu(nullptr);
}

// --- typing into cells ----------------------------------------------------------------

TEST_F(KeysTest, TheFocusMovingIntoTheEditorKeepsANewRecord) {
  AddRows(2);
  Link();
  // The grid is made the active control so the later focus changes are seen as leaving it.
  form->SetActiveControl(grid);
  ds->Last();
  Key(VK_DOWN);
  ASSERT_EQ(ds->State(), dsInsert);
  Key(VK_F2);  // the editor shows and takes the focus, nothing typed yet
  TInplaceEdit* ed = grid->InplaceEditor();
  ASSERT_TRUE(ed && ed->EditorVisible());
  // The focus moving into the grid's own editor must not cancel the untouched insert.
  form->SetActiveControl(ed);
  EXPECT_EQ(ds->State(), dsInsert);
  // Leaving the grid altogether still cancels the untouched insert.
  TEdit other(form);
  // The other edit is parented to the form so it can take the focus.
  other.SetParent(form);
  form->SetActiveControl(&other);
  EXPECT_EQ(ds->State(), dsBrowse);
  EXPECT_EQ(ds->RecordCount(), 2);
}

TEST_F(KeysTest, TypingChineseStartsTheEditorWithTheWholeCharacter) {
  AddRows(2);
  Link();
  // With dgAlwaysShowEditor, typing into a cell opens the editor.
  grid->SetOptions(grid->Options() + TDBGridOptions{dgAlwaysShowEditor});
  // The character arrives as separate byte messages, and the editor must receive all of them as
  // one character.
  Type("王");
  TInplaceEdit* ed = grid->InplaceEditor();
  ASSERT_NE(ed, nullptr);
  EXPECT_TRUE(ed->EditorVisible());
  EXPECT_EQ(ed->Text(), AnsiString("王"));
  // Down writes the text to the record, and going back to record 0 shows it stored.
  Key(VK_DOWN);
  GoTo(0);
  EXPECT_EQ(Name(), AnsiString("王"));
}

TEST_F(KeysTest, ARefusedNumberKeepsTheEditorTextAndTheRecord) {
  AddRows(3);
  Link();
  grid->SetOptions(grid->Options() + TDBGridOptions{dgAlwaysShowEditor});
  // Selected index 1 is the PAY column, a float field, so letters cannot be written to it.
  grid->SetSelectedIndex(1);
  grid->ShowEditor();
  TInplaceEdit* ed = grid->InplaceEditor();
  ASSERT_TRUE(ed && ed->EditorVisible());
  ed->SelectAll();
  for (char b : AnsiString("abc")) ed->Perform(WM_CHAR, static_cast<unsigned char>(b), 0);
  ASSERT_EQ(ed->Text(), AnsiString("abc"));
  try {
    // Leaving the record raises EDataCellError naming both the refused text and the field.
    Key(VK_DOWN);
    FAIL() << "the write should be refused";
  } catch (const EDataCellError& e) {
    EXPECT_NE(e.Message().find("abc"), std::string::npos);
    EXPECT_NE(e.Message().find("PAY"), std::string::npos);
  }
  // After the refusal the record stays, the editor keeps "abc", the data link stays modified and
  // the dataset stays in edit.
  EXPECT_EQ(Name(), AnsiString("name0"));
  EXPECT_EQ(ed->Text(), AnsiString("abc"));
  EXPECT_TRUE(grid->DataLink()->Modified());
  EXPECT_EQ(ds->State(), dsEdit);
  // Corrected, the same move writes it.
  ed->SelectAll();
  // Valid text typed into the same editor lets the same Down write 12.5 and move on to name1.
  for (char b : AnsiString("12.5")) ed->Perform(WM_CHAR, static_cast<unsigned char>(b), 0);
  Key(VK_DOWN);
  EXPECT_EQ(Name(), AnsiString("name1"));
  GoTo(0);
  EXPECT_DOUBLE_EQ(ds->FieldByName("PAY")->AsFloat(), 12.5);
}

}  // namespace

namespace {

TEST_F(KeysTest, LeavingAColumnFiresColExitThenColEnterOnTheNewColumn) {
  AddRows(3);
  Link();
  grid->SetSelectedIndex(0);
  // Each entry holds the event and the selected index at the moment it fires, so ColExit shows the
  // old column and ColEnter the new one.
  std::vector<std::pair<const char*, int>> log;
  grid->OnColExit = [&](TObject*) { log.push_back({"exit", grid->SelectedIndex()}); };
  grid->OnColEnter = [&](TObject*) { log.push_back({"enter", grid->SelectedIndex()}); };
  Key(VK_RIGHT);
  EXPECT_EQ(log, (std::vector<std::pair<const char*, int>>{{"exit", 0}, {"enter", 1}}));
  log.clear();
  Key(VK_DOWN);  // another record, the same column
  EXPECT_TRUE(log.empty());
  // Cell (1, 1) is record 0 and column 0, so one click changes both the record and the column yet
  // gives a single exit/enter pair.
  Click(1, 1);  // another record and another column at once: one pair
  EXPECT_EQ(log, (std::vector<std::pair<const char*, int>>{{"exit", 1}, {"enter", 0}}));
}

TEST_F(KeysTest, AColExitHandlerThatMovesElsewhereWins) {
  AddRows(3);
  Link();
  grid->SetSelectedIndex(0);
  std::vector<std::pair<const char*, int>> log;
  grid->OnColExit = [&](TObject*) {
    log.push_back({"exit", grid->SelectedIndex()});
    // The handler moves the column to 2 during ColExit; the grid keeps that choice, and ColEnter
    // reports 2 rather than 1.
    if (grid->SelectedIndex() == 0) grid->SetSelectedIndex(2);
  };
  grid->OnColEnter = [&](TObject*) { log.push_back({"enter", grid->SelectedIndex()}); };
  Key(VK_RIGHT);
  EXPECT_EQ(grid->SelectedIndex(), 2);
  EXPECT_EQ(log, (std::vector<std::pair<const char*, int>>{{"exit", 0}, {"enter", 2}}));
}

TEST_F(KeysTest, StandardEditActionsRunAndEnableThroughTheGridsOwnTests) {
  AddRows(3);
  Link();
  TEditCopy copy(nullptr);
  TEditCut cut(nullptr);
  TEditPaste paste(nullptr);
  TEditSelectAll selectAll(nullptr);
  TEditDelete del(nullptr);
  // A plain TBasicAction is no edit action, so the grid handles neither update nor execute for it.
  TBasicAction other(nullptr);
  grid->SetEditActions({geaCopyEx, geaCutEx, geaPasteEx, geaSelectAllEx, geaDeleteEx});
  // Confirm delete is switched off so the delete action runs without a dialog.
  grid->SetOptions(grid->Options() - TDBGridOptions{dgConfirmDelete});
  Clipboard()->Clear();
  struct Case {
    const char* what;
    TBasicAction* action;
    bool enabled;
  };
  // Nothing selected: only select all can run.
  for (const Case& c : {Case{"copy", &copy, false}, Case{"cut", &cut, false}, Case{"paste", &paste, false},
                        Case{"delete", &del, false}, Case{"select all", &selectAll, true}}) {
    SCOPED_TRACE(c.what);
    // Enabled is first set to the opposite of the expected value, so the check proves that
    // UpdateAction changed it.
    c.action->SetEnabled(!c.enabled);
    EXPECT_TRUE(grid->UpdateAction(c.action));
    EXPECT_EQ(c.action->Enabled(), c.enabled);
  }
  EXPECT_FALSE(grid->ExecuteAction(&copy));  // nothing to copy: not handled
  EXPECT_FALSE(grid->ExecuteAction(&other));
  EXPECT_FALSE(grid->UpdateAction(&other));
  EXPECT_TRUE(grid->ExecuteAction(&selectAll));
  EXPECT_EQ(grid->Selection()->SelectionType(), gstAll);
  EXPECT_TRUE(grid->ExecuteAction(&copy));
  EXPECT_FALSE(Clipboard()->AsText().empty());
  // Paste is enabled once the clipboard holds text.
  EXPECT_TRUE(grid->UpdateAction(&paste));
  EXPECT_TRUE(paste.Enabled());
  // An action the grid's EditActions leave out is neither run nor enabled.
  grid->SetEditActions({geaCopyEx});
  // Delete is outside EditActions, so UpdateAction still handles it but disables it, and executing
  // it is refused with nothing deleted.
  EXPECT_TRUE(grid->UpdateAction(&del));
  EXPECT_FALSE(del.Enabled());
  EXPECT_FALSE(grid->ExecuteAction(&del));
  EXPECT_EQ(ds->RecordCount(), 3);
  grid->SetEditActions({geaDeleteEx});
  // With delete allowed and everything selected, the delete action removes all 3 records.
  EXPECT_TRUE(grid->ExecuteAction(&del));
  EXPECT_EQ(ds->RecordCount(), 0);
}

}  // namespace
