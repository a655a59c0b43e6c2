// The grid's in-place editor, offscreen: edit styles, the pick list's size
// and choices, completion while typing, key pick lists writing their keys,
// the calendar (falling back to today on text that is no date), the edit
// buttons' auto-repeat and the bounded face cache.
#include <gtest/gtest.h>

#include "GridTestSupport.h"
#include "TransferTestSupport.h"
#include "grid/DBGridEx.h"
#include "grid/EditButtonsEx.h"
#include "grid/GridDataLinkEx.h"
#include "grid/InplaceEditEx.h"
#include "grid/DBLookupEx.h"
#include "platform/core/DateTime.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/SysColors.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QWidget>

namespace {

// Reaches the editor's protected key handlers through member pointers
// taken here (calling them on the editor itself, never through a cast to
// this type, which the editor is not).
struct EditorAccess : TDBGridInplaceEdit {
  using TDBGridInplaceEdit::KeyDown;
  using TDBGridInplaceEdit::KeyPress;
};

// Adds a date field D and grid columns NAME, FLAG and D at indexes 0, 1 and 2, then three records.
// The first record holds NAME "first", FLAG "Y" and D 15 March 2024, the date the calendar tests
// start from.
class EditorTest : public GridOnFormFixture {
 protected:
  void SetUp() override {
    GridOnFormFixture::SetUp();
    ds->AddColumn("D", ftDate);
    name = AddColumn("NAME");
    flag = AddColumn("FLAG");
    day = AddColumn("D");
    ds->AddRow({"first", 1.0, 1, "Y", true, Variant(EncodeDate(2024, 3, 15))});
    ds->AddRow({"second", 2.0, 2, "N", false, Variant(EncodeDate(2024, 4, 1))});
    ds->AddRow({"third", 3.0, 3, "Y", true, Variant::Null()});
  }
  // Opens the editor on the given column of the current record. The ASSERTs return only from this
  // helper, so after a failure the calling test goes on with ed possibly null.
  void Open(int column) {
    Link();
    grid->SetOptions(grid->Options() + TDBGridOptions{dgAlwaysShowEditor});
    grid->SetSelectedIndex(column);
    grid->ShowEditor();
    ed = static_cast<TDBGridInplaceEdit*>(grid->InplaceEditor());
    ASSERT_NE(ed, nullptr);
    ASSERT_TRUE(ed->EditorVisible());
  }
  // KeyDown is protected, so the member pointer named through EditorAccess is applied to the
  // editor itself. key is a copy, so any rewrite of it by the handler is lost here; the Backspace
  // test calls KeyDown directly to see the rewrite.
  void Key(std::uint16_t key, TShiftState shift = TShiftState()) {
    (ed->*&EditorAccess::KeyDown)(key, shift);
  }
  // Each byte goes in as its own WM_CHAR, cast through unsigned char so bytes above 127 do not
  // turn negative. A multi-byte character therefore arrives one byte at a time.
  void Type(const AnsiString& bytes) {
    for (char b : bytes) ed->Perform(WM_CHAR, static_cast<unsigned char>(b), 0);
  }
  void Picks(TColumnEx* c, std::initializer_list<const char*> items) {
    for (const char* s : items) c->PickList()->Add(s);
  }
  TColumnEx* name = nullptr;
  TColumnEx* flag = nullptr;
  TColumnEx* day = nullptr;
  TDBGridInplaceEdit* ed = nullptr;
};

TEST_F(EditorTest, EditStylesFollowTheColumn) {
  // The style depends on the column alone. A date field gives the calendar and a non-empty pick
  // list gives the pick-list style. Read-only falls back to simple whatever the list holds, and
  // button styles map as in the table.
  Link();
  EXPECT_EQ(GetColumnEditStyle(name, true), esSimple);
  EXPECT_EQ(GetColumnEditStyle(day, true), esDateCalendar);
  Picks(name, {"a"});
  EXPECT_EQ(GetColumnEditStyle(name, true), esPickList);
  name->SetReadOnly(true);
  EXPECT_EQ(GetColumnEditStyle(name, true), esSimple);
  const std::pair<TColumnButtonStyleEx, TEditStyle> table[] = {
      {cbsEllipsis, esEllipsis}, {cbsUpDown, esUpDown}, {cbsDropDown, esDropDown},
      {cbsNone, esSimple}};
  for (auto [button, style] : table) {
    flag->SetButtonStyle(button);
    EXPECT_EQ(GetColumnEditStyle(flag, true), style) << static_cast<int>(button);
  }
}

TEST_F(EditorTest, APickListIsElevenPixelsAnItemPlusFour) {
  Picks(name, {"first", "second", "third"});
  Open(0);
  // A non-empty pick list makes the editor a pick-list editor with its main button shown.
  EXPECT_EQ(ed->EditStyle(), esPickList);
  EXPECT_TRUE(ed->MainButton()->Visible());
  Key(VK_DOWN, {ssAlt});
  ASSERT_TRUE(ed->ListVisible());
  // Each item takes 11 pixels plus 4 overall, so 3 items give 3 × 11 + 4 = 37. Ten items are
  // capped by DropDownRows 7, giving 7 × 11 + 4 = 81.
  EXPECT_EQ(ed->PickList()->Height(), 37);  // 3 x 11 + 4 with DropDownRows 7
  EXPECT_EQ(ed->PickList()->ItemIndex(), 0);
  ed->CloseUp(false);
  for (int i = 0; i < 7; ++i) name->PickList()->Add("more" + std::to_string(i));
  ed->DropDown();
  EXPECT_EQ(ed->PickList()->Height(), 81);  // 7 x 11 + 4
}

TEST_F(EditorTest, AListWithNoRoomBelowOpensAbove) {
  Picks(name, {"first", "second", "third"});
  Open(0);
  // The form ends just below the cell: the list cannot fit under it.
  TRect cell = grid->CellRect(grid->Col(), grid->Row());
  // Ten pixels below the cell cannot hold the 37-pixel list, so it opens above with its bottom on
  // the editor's top. With the form back at 300 it opens directly below the editor.
  form->SetClientHeight(cell.Bottom + 10);
  ed->DropDown();
  ASSERT_TRUE(ed->ListVisible());
  EXPECT_EQ(ed->PickList()->Top() + ed->PickList()->Height(), ed->Top());
  ed->CloseUp(false);
  form->SetClientHeight(300);
  ed->DropDown();
  EXPECT_EQ(ed->PickList()->Top(), ed->Top() + ed->Height());
}

TEST_F(EditorTest, AListResizedByItsGripKeepsItsSizeInTheColumn) {
  Picks(name, {"first", "second", "third"});
  name->SetDropDownSizing(true);
  Open(0);
  ed->DropDown();
  TSizeGripEx* grip = ed->ListGrip();
  ASSERT_NE(grip, nullptr);
  EXPECT_TRUE(grip->Visible());
  EXPECT_EQ(grip->Position(), 2);
  // The width is saved before the drag so that the growth can be checked against it.
  int width = ed->PickList()->Width();
  grip->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(2, 2));
  // Dragging the grip 30 right and 22 down grows the list by exactly that and marks it Sized.
  grip->Perform(WM_MOUSEMOVE, MK_LBUTTON, MakeLParam(2 + 30, 2 + 22));
  grip->Perform(WM_LBUTTONUP, 0, MakeLParam(2 + 30, 2 + 22));
  EXPECT_EQ(ed->PickList()->Height(), 37 + 22);
  EXPECT_EQ(ed->PickList()->Width(), width + 30);
  EXPECT_TRUE(ed->PickList()->Sized());
  ed->CloseUp(false);
  // CloseUp stores the size in the column: the rows as whole 11-pixel items of the client height,
  // and the width as dragged.
  EXPECT_EQ(name->DropDownRows(), static_cast<unsigned>(ed->PickList()->ClientHeight() / 11));
  EXPECT_EQ(name->DropDownWidth(), width + 30);
  // Without DropDownSizing the grip is hidden.
  name->SetDropDownSizing(false);
  ed->DropDown();
  EXPECT_FALSE(ed->ListGrip()->Visible());
}

TEST_F(EditorTest, TheMainButtonIsPaintedAtTheCellsRightEdge) {
  Picks(name, {"first", "second", "third"});
  Open(0);
  QImage img = Shot();
  SaveGridShot(img, "editor_pick_button");
  TEditButtonControlEx* b = ed->MainButton();
  // r is the main button's rectangle in form coordinates, the editor's position plus the button's.
  // More than a third of it must be button face, and a few pixels black for the arrow.
  TRect r(ed->Left() + b->Left(), ed->Top() + b->Top(), ed->Left() + b->Left() + b->Width(),
          ed->Top() + b->Top() + b->Height());
  // The arrow face: button-face pixels and the dark arrow, not the window colour.
  EXPECT_GT(CountColor(img, r, static_cast<TColor>(ColorToRGB(clBtnFace))), r.Width() * r.Height() / 3);
  EXPECT_GT(CountColor(img, r, clBlack), 3);
}

TEST_F(EditorTest, AListWiderThanTheWorkAreaIsTrimmedToIt) {
  Picks(name, {"first", "an item far wider than the form that holds the grid and its list"});
  Open(0);
  ed->DropDown();
  // The form's client width is the limit: the list becomes exactly as wide as the form and moves
  // to its left edge.
  TWinControl* form = ed->GetParentForm();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(ed->PickList()->Width(), form->ClientWidth());
  EXPECT_EQ(ed->PickList()->Left(), 0);
}

TEST_F(EditorTest, ShiftDoubleClickStepsAKeyPickListBack) {
  Picks(flag, {"否", "是", "未知"});
  flag->KeyList()->Add("N");
  flag->KeyList()->Add("Y");
  flag->KeyList()->Add("U");
  flag->SetDblClickNextVal(true);
  Open(1);
  // The keys run N, Y, U and the first record holds Y. A double-click with Shift steps back to N,
  // and a plain double-click steps forward again to Y.
  ed->Perform(WM_LBUTTONDBLCLK, MK_LBUTTON | MK_SHIFT, MakeLParam(3, 3));
  EXPECT_EQ(ds->FieldByName("FLAG")->AsString(), AnsiString("N"));
  ed->Perform(WM_LBUTTONDBLCLK, MK_LBUTTON, MakeLParam(3, 3));
  EXPECT_EQ(ds->FieldByName("FLAG")->AsString(), AnsiString("Y"));
}

TEST_F(EditorTest, TheOpenPickListIsShownUnderTheCell) {
  Picks(name, {"first", "second", "third"});
  Open(0);
  ed->DropDown();
  Shot();
  // The form's surface is grabbed after the drop-down, so the image holds the open list where it
  // lies over the grid.
  QImage img = form->Surface()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  SaveGridShot(img, "editor_pick_list_open");
  TPopupListbox* list = ed->PickList();
  TRect r(list->Left(), list->Top(), list->Left() + list->Width(), list->Top() + list->Height());
  // Its items' text is drawn: the area is not one plain colour.
  EXPECT_GT(CountNotColor(img, r, static_cast<TColor>(ColorToRGB(clWindow))), 20);
}

TEST_F(EditorTest, EnterTakesTheItemAndEscapeRestoresTheText) {
  Picks(name, {"first", "second", "third"});
  Open(0);
  // Alt+Down opens the list on the current item, "first", and two Downs show "third" in the
  // editor. Escape closes the list and restores the text from before it opened.
  Key(VK_DOWN, {ssAlt});
  Key(VK_DOWN);
  Key(VK_DOWN);
  EXPECT_EQ(ed->Text(), AnsiString("third"));
  Key(VK_ESCAPE);
  EXPECT_FALSE(ed->ListVisible());
  EXPECT_EQ(ed->Text(), AnsiString("first"));
  Key(VK_RETURN, {ssCtrl});  // Ctrl+Enter opens a closed list
  ASSERT_TRUE(ed->ListVisible());
  Key(VK_DOWN);
  // Enter takes the highlighted item into both the editor and the grid's edit text, and Post then
  // writes it to NAME.
  Key(VK_RETURN);
  EXPECT_FALSE(ed->ListVisible());
  EXPECT_EQ(ed->Text(), AnsiString("second"));
  EXPECT_EQ(grid->EditText(), AnsiString("second"));
  ds->Post();
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), AnsiString("second"));
}

TEST_F(EditorTest, TypingCompletesAgainstThePickList) {
  Picks(name, {"apple", "second", "seven"});
  Open(0);
  ed->SelectAll();
  // "se" completes to the first item starting with it, "second", with the added part selected so
  // typing goes on over it. "v" makes "sev", which moves the completion to "seven".
  Type("se");
  EXPECT_EQ(ed->Text(), AnsiString("second"));
  EXPECT_EQ(ed->SelText(), AnsiString("cond"));
  Type("v");
  EXPECT_EQ(ed->Text(), AnsiString("seven"));
  EXPECT_EQ(ed->SelText(), AnsiString("en"));
  EXPECT_EQ(grid->EditText(), AnsiString("seven"));
}

TEST_F(EditorTest, AKeyPickListShowsOnlyKeyedLinesAndWritesTheKey) {
  Picks(flag, {"否", "是", "未知"});
  flag->KeyList()->Add("N");
  flag->KeyList()->Add("Y");
  EXPECT_EQ(flag->ColumnKind(), ckKeyPickList);
  Open(1);
  // Only items with a key are listed, so three texts and two keys give two rows. Y is the second
  // key, so the list opens on index 1. Up then Enter chooses the first item, and its key N is
  // posted.
  EXPECT_EQ(ed->Text(), AnsiString("是"));  // the first record's Y
  ed->DropDown();
  EXPECT_EQ(ed->PickList()->Items()->Count(), 2);
  EXPECT_EQ(ed->PickList()->ItemIndex(), 1);
  Key(VK_UP);
  Key(VK_RETURN);
  EXPECT_EQ(ed->Text(), AnsiString("否"));
  ds->Post();
  EXPECT_EQ(ds->FieldByName("FLAG")->AsString(), AnsiString("N"));
}

TEST_F(EditorTest, AKeyPickListRefusesTextNoItemStartsWith) {
  Picks(flag, {"否", "是"});
  flag->KeyList()->Add("N");
  flag->KeyList()->Add("Y");
  Open(1);
  ed->SelectAll();
  // "x" starts no item, so the text stays "是". A whole character's bytes complete to the item that
  // starts with it.
  Type("x");
  EXPECT_EQ(ed->Text(), AnsiString("是"));
  Type("否");  // a whole Chinese character completes
  EXPECT_EQ(ed->Text(), AnsiString("否"));
}

TEST_F(EditorTest, PastingIntoAKeyPickListCompletesOrDoesNothing) {
  Picks(flag, {"否", "是"});
  flag->KeyList()->Add("N");
  flag->KeyList()->Add("Y");
  Open(1);
  ed->SelectAll();
  Clipboard()->SetAsText("否");
  // Ctrl+V completes to the item just as typing does. A WM_PASTE of text that no item starts with
  // leaves the text alone, so N is what gets posted.
  Key('V', {ssCtrl});
  EXPECT_EQ(ed->Text(), AnsiString("否"));
  EXPECT_EQ(grid->EditText(), AnsiString("否"));
  ed->SelectAll();
  Clipboard()->SetAsText("xyz");
  ed->Perform(WM_PASTE, 0, 0);
  EXPECT_EQ(ed->Text(), AnsiString("否"));
  ds->Post();
  EXPECT_EQ(ds->FieldByName("FLAG")->AsString(), AnsiString("N"));
}

// NAME holds 20 bytes: ten Chinese characters.
TEST_F(EditorTest, APasteLongerThanTheFieldIsCutAndTheOperatorIsTold) {
  // The text the operator is shown when a paste is cut; it names NAME's 20-byte length.
  const AnsiString told = "粘贴的文字超过字段长度（20 个字节），超出部分已截去。";
  // One hundred characters, 200 bytes, ten times what NAME holds.
  AnsiString hundred;
  for (int i = 0; i < 100; ++i) hundred += "张";
  enum THow { ctrlV, shiftInsert, message, contextMenu };
  // The operator's right click and the menu's paste item.
  const auto pasteByMenu = [](TWinControl* edit) {
    QLineEdit* line = qobject_cast<QLineEdit*>(edit->Handle());
    // The editor's handle may be the line edit itself or a widget that holds one.
    if (!line) line = edit->Handle()->findChild<QLineEdit*>();
    ASSERT_NE(line, nullptr);
    bool pasted = false;
    QTimer::singleShot(0, [&pasted] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      for (QAction* action : menu->actions())
        if (action->text().startsWith(QCoreApplication::translate("QLineEdit", "&Paste")) && action->isEnabled()) {
          action->trigger();
          pasted = true;
        }
      menu->close();
    });
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(4, 4), line->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(line, &click);
    QApplication::processEvents();  // the focus back from the closed menu
    EXPECT_TRUE(pasted);
  };
  struct TCase {
    bool selectAll;  // else the caret stands after "first"
    AnsiString clip;
    THow how;
    AnsiString kept;
    bool cut;
  };
  // Every way of pasting 100 characters keeps the first ten, 20 bytes, and shows one box; text up
  // to exactly 20 bytes goes in with none. In the last case, seven characters after "first" make 5
  // + 14 = 19 bytes, so the eighth is dropped.
  const TCase cases[] = {
      {true, hundred, ctrlV, hundred.substr(0, 20), true},
      {true, hundred, shiftInsert, hundred.substr(0, 20), true},
      {true, hundred, message, hundred.substr(0, 20), true},
      {true, hundred, contextMenu, hundred.substr(0, 20), true},
      {true, "王小明", contextMenu, "王小明", false},
      {true, hundred.substr(0, 20), ctrlV, hundred.substr(0, 20), false},  // exactly full
      {true, "王小明", ctrlV, "王小明", false},
      // 5 + 16 bytes: the eighth character would be split, so it goes whole.
      {false, "一二三四五六七八", ctrlV, "first一二三四五六七", true},
  };
  for (const TCase& c : cases) {
    // Every failure inside the loop is labelled with the clip's byte count and the way it was
    // pasted.
    SCOPED_TRACE(testing::Message() << c.clip.size() << " bytes, way " << c.how);
    // Collects each message box shown during the case in Boxes, so a case with no cut expects
    // none.
    TAnsweringDialogs dialogs;
    Open(0);
    if (c.selectAll) {
      ed->SelectAll();
    } else {
      ed->SetSelStart(5);
    }
    Clipboard()->SetAsText(c.clip);
    // Ctrl+V and Shift+Insert go through KeyDown, WM_PASTE goes straight to the editor, and the
    // menu way goes through the line edit.
    if (c.how == ctrlV) Key('V', {ssCtrl});
    if (c.how == shiftInsert) Key(VK_INSERT, {ssShift});
    if (c.how == message) ed->Perform(WM_PASTE, 0, 0);
    if (c.how == contextMenu) pasteByMenu(ed);
    EXPECT_EQ(ed->Text(), c.kept);
    ASSERT_EQ(dialogs.Boxes.size(), c.cut ? 1u : 0u);
    if (c.cut) {
      EXPECT_EQ(dialogs.Boxes[0].Text, told);
    }
    ds->Post();
    EXPECT_EQ(ds->FieldByName("NAME")->AsString(), c.kept);
    // NAME is reset to "first" and the editor hidden, so each case opens on the same text.
    ds->Edit();
    ds->FieldByName("NAME")->SetAsString("first");
    ds->Post();
    grid->HideEditor();
  }
  // A read-only grid takes no paste, and so has nothing to report.
  TAnsweringDialogs dialogs;
  // With the grid read-only the paste leaves "first", and no box appears.
  grid->SetReadOnly(true);
  Open(0);
  ed->SelectAll();
  Clipboard()->SetAsText(hundred);
  Key('V', {ssCtrl});
  EXPECT_EQ(ed->Text(), AnsiString("first"));
  EXPECT_TRUE(dialogs.Boxes.empty());
}

TEST_F(EditorTest, NotInListTakesFreeTextAndTheKeyBecomesNull) {
  Picks(flag, {"否", "是"});
  flag->KeyList()->Add("N");
  flag->KeyList()->Add("Y");
  AnsiString told;
  // This uses the same key list as the case where "x" was refused, with an OnNotInList handler
  // added. Free text "x" is kept and the edit value is Null. On Post the handler receives the text
  // and FLAG is written Null.
  flag->OnNotInList = [&](TObject*, const AnsiString& text, bool&) { told = text; };
  Open(1);
  ed->SelectAll();
  Type("x");
  EXPECT_EQ(ed->Text(), AnsiString("x"));
  EXPECT_TRUE(grid->EditValue().IsNull());
  ds->Post();
  EXPECT_EQ(told, AnsiString("x"));
  EXPECT_TRUE(ds->FieldByName("FLAG")->IsNull());
}

TEST_F(EditorTest, BackspaceInAKeyPickListMovesTheCaretWithoutDeleting) {
  Picks(flag, {"否", "是"});
  flag->KeyList()->Add("N");
  flag->KeyList()->Add("Y");
  Open(1);
  ed->SetSelStart(2);
  ed->SetSelLength(0);
  // KeyDown is called directly rather than through Key, so the rewrite of key is visible.
  // Backspace becomes VK_LEFT and the text is untouched.
  std::uint16_t key = VK_BACK;
  (ed->*&EditorAccess::KeyDown)(key, TShiftState());
  EXPECT_EQ(key, VK_LEFT);
  EXPECT_EQ(ed->Text(), AnsiString("是"));
}

TEST_F(EditorTest, TheCalendarOpensOnTheCellsDateAndWritesTheChosenDay) {
  Open(2);
  EXPECT_EQ(ed->EditStyle(), esDateCalendar);
  ed->DropDown();
  ASSERT_TRUE(ed->ListVisible());
  // The calendar opens on the cell's 15 March 2024. Right adds a day and Down a week, 15 + 1 + 7 =
  // 23, and Enter writes that day.
  EXPECT_EQ(static_cast<double>(ed->Calendar()->Date()),
            static_cast<double>(EncodeDate(2024, 3, 15)));
  Key(VK_RIGHT);
  Key(VK_DOWN);  // a week on
  Key(VK_RETURN);
  EXPECT_FALSE(ed->ListVisible());
  EXPECT_EQ(static_cast<double>(ds->FieldByName("D")->AsDateTime()),
            static_cast<double>(EncodeDate(2024, 3, 23)));
}

TEST_F(EditorTest, TheCalendarFallsBackToTodayOnTextThatIsNoDate) {
  Open(2);
  ed->SelectAll();
  // "2024-13-" is no date, so DropDown must not throw, and the calendar shows Date(), today.
  Type("2024-13-");
  EXPECT_NO_THROW(ed->DropDown());
  ASSERT_TRUE(ed->ListVisible());
  EXPECT_EQ(static_cast<double>(ed->Calendar()->Date()), static_cast<double>(Date()));
  EXPECT_NO_THROW(Key(VK_ESCAPE));  // cancelled: the field keeps its date
  EXPECT_EQ(static_cast<double>(ds->FieldByName("D")->AsDateTime()),
            static_cast<double>(EncodeDate(2024, 3, 15)));
}

TEST_F(EditorTest, AClickOnADayAcceptsItAndOneOutsideTheDaysDoesNot) {
  Open(2);
  ed->DropDown();
  TPopupMonthCalendarEx* cal = ed->Calendar();
  cal->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(5, 5));
  // (5, 5) lies in the calendar's title, not on a day, so the list stays open.
  cal->Perform(WM_LBUTTONUP, 0, MakeLParam(5, 5));  // the title: stays open
  EXPECT_TRUE(ed->ListVisible());
  TDateTime shown;
  // The first cell of the day grid belongs to the month before (Sunday 25 Feb).
  int x = 4, y = TPopupMonthCalendarEx::MinimumSize().y - 7 * 16 + 16;
  ASSERT_TRUE(cal->DayAt(x, y, shown));
  EXPECT_EQ(static_cast<double>(shown), static_cast<double>(EncodeDate(2024, 2, 25)));
  cal->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(x, y));
  cal->Perform(WM_LBUTTONUP, 0, MakeLParam(x, y));
  EXPECT_FALSE(ed->ListVisible());
  EXPECT_EQ(static_cast<double>(ds->FieldByName("D")->AsDateTime()),
            static_cast<double>(EncodeDate(2024, 2, 25)));
}

TEST_F(EditorTest, TheUpDownButtonStepsTheValue) {
  // N becomes grid column 3 and the first record holds 1. StepValue(false) adds the increment, 1 +
  // 5 = 6; two StepValue(true) calls subtract it twice, 6 − 10 = −4.
  TColumnEx* n = AddColumn("N");
  n->SetButtonStyle(cbsUpDown);
  n->SetIncrement(5);
  Open(3);
  EXPECT_EQ(ed->EditStyle(), esUpDown);
  ed->StepValue(false);
  EXPECT_EQ(ds->FieldByName("N")->AsInteger(), 6);
  ed->StepValue(true);
  ed->StepValue(true);
  EXPECT_EQ(ds->FieldByName("N")->AsInteger(), -4);
}

TEST_F(EditorTest, CtrlEnterInAnEllipsisCellRunsTheButtonClick) {
  name->SetButtonStyle(cbsEllipsis);
  int clicks = 0;
  grid->OnEditButtonClick = [&](TObject*) { ++clicks; };
  Open(0);
  // Ctrl+Enter in an ellipsis cell raises the grid's OnEditButtonClick once.
  Key(VK_RETURN, {ssCtrl});
  EXPECT_EQ(clicks, 1);
}

TEST_F(EditorTest, TheColumnsButtonsSitOutsideTheMainButtonLastOneOutermost) {
  Picks(name, {"first", "second"});
  TEditButtonEx* narrow = name->EditButtons()->Add();
  narrow->SetWidth(12);
  narrow->SetStyle(ebsPlusEx);
  TEditButtonEx* plain = name->EditButtons()->Add();
  plain->SetStyle(ebsEllipsisEx);
  TEditButtonEx* hidden = name->EditButtons()->Add();
  hidden->SetVisible(false);
  int clicks = 0;
  plain->OnClick = [&](TObject*, bool& handled) { ++clicks; handled = true; };
  Open(0);
  // w is the width of a vertical scroll bar, which each button without a set width also gets. The
  // hidden button takes no room, so the strip is w + 12 + w. The last visible button sits at the
  // right edge, the 12-pixel one inside it, and the main button innermost.
  const int w = GetSystemMetrics(SM_CXVSCROLL);
  EXPECT_EQ(ed->ButtonWidth(), w + 12 + w);
  EXPECT_EQ(EditButtonsWidth(name), w + 12 + w);
  EXPECT_EQ(ed->EditButtonControl(1)->Left(), ed->Width() - w);
  EXPECT_EQ(ed->EditButtonControl(0)->Left(), ed->Width() - w - 12);
  EXPECT_EQ(ed->MainButton()->Left(), ed->Width() - 2 * w - 12);
  EXPECT_FALSE(ed->EditButtonControl(2)->Visible());
  EXPECT_EQ(ed->TextMargins().Right, ed->ButtonWidth());  // text stays clear of the strip
  TEditButtonControlEx* b = ed->EditButtonControl(1);
  // A click on plain runs its OnClick, which sets handled, and the list stays closed.
  b->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(3, 3));
  b->Perform(WM_LBUTTONUP, 0, MakeLParam(3, 3));
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(ed->ListVisible());
  // The main button drops the list down.
  ed->MainButton()->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(3, 3));
  EXPECT_TRUE(ed->ListVisible());
  ed->MainButton()->Perform(WM_LBUTTONUP, 0, MakeLParam(3, 3));
  EXPECT_TRUE(ed->ListVisible());  // the press that opened it does not close it
}

TEST(EditButtonItemTest, NumGlyphsStaysWithinOneToFourAndAssignSkipsTheHint) {
  TEditButtonsEx buttons(nullptr);
  TEditButtonEx* a = buttons.Add();
  EXPECT_TRUE(a->Visible());  // a column's item
  EXPECT_EQ(a->ShortCut(), 32808);
  // NumGlyphs is clamped to 1 through 4: 0 becomes 1 and 9 becomes 4.
  a->SetNumGlyphs(0);
  EXPECT_EQ(a->NumGlyphs(), 1);
  a->SetNumGlyphs(9);
  EXPECT_EQ(a->NumGlyphs(), 4);
  a->SetHint("提示");
  a->SetWidth(20);
  a->SetStyle(ebsMinusEx);
  int changes = 0;
  buttons.OnChanged = [&](TObject*) { ++changes; };
  TEditButtonEx* b = buttons.Add();
  // Assign copies width, style and glyph count but not the hint. It raises the collection's
  // OnChanged at least once.
  b->Assign(a);
  EXPECT_EQ(b->Width(), 20);
  EXPECT_EQ(b->Style(), ebsMinusEx);
  EXPECT_EQ(b->NumGlyphs(), 4);
  EXPECT_EQ(b->Hint(), AnsiString());
  EXPECT_GT(changes, 0);
}

// --- the pick list's type-ahead -----------------------------------------------------

TEST(PopupListboxTest, TypeAheadRestartsAfterTwoSeconds) {
  EnsureGridTestApp();
  // The tick source returns now, so the two-second timeout is driven by hand. It is reset to
  // nullptr at the end.
  std::uint32_t now = 1000;
  SetPopupTickSourceForTest([&] { return now; });
  TPopupListbox list(nullptr, nullptr);
  for (const char* s : {"alpha", "beta", "bezel", "tango"}) list.Items()->Add(s);
  char k = 'b';
  // "b", "e" and "z", typed 300 ms apart or less, build "bez", which matches "bezel" at index 2.
  // After 2001 ms, "t" starts a new search and finds "tango" at index 3.
  list.KeyPress(k);
  now += 300;
  k = 'e';
  list.KeyPress(k);
  k = 'z';
  list.KeyPress(k);
  EXPECT_EQ(list.ItemIndex(), 2);
  EXPECT_EQ(list.SearchText(), AnsiString("bez"));
  now += 2001;
  k = 't';
  list.KeyPress(k);
  EXPECT_EQ(list.SearchText(), AnsiString("t"));
  EXPECT_EQ(list.ItemIndex(), 3);
  SetPopupTickSourceForTest(nullptr);
}

// --- edit buttons -----------------------------------------------------------------------

class ButtonTest : public ::testing::Test {
 protected:
  // An up-down button 17 wide and 20 high at (10, 10) on a shown form. A y of 17 lies in its lower
  // half and a y of 3 in its upper half.
  void SetUp() override {
    EnsureGridTestApp();
    form = new TForm(nullptr);
    form->SetBounds(0, 0, 100, 100);
    button = new TEditButtonControlEx(form);
    button->SetParent(form);
    button->SetBounds(10, 10, 17, 20);
    button->SetStyle(ebsUpDownEx);
    form->Show();
  }
  void TearDown() override { delete form; }
  TForm* form = nullptr;
  TEditButtonControlEx* button = nullptr;
};

TEST_F(ButtonTest, HoldingTheLowerHalfRepeatsAfter400ThenEvery100Ms) {
  // downs records the top flag of each notification, and keepRepeating is what the handler hands
  // back as autoRepeat.
  std::vector<bool> downs;
  bool keepRepeating = true;
  button->OnDownNotify = [&](TObject*, bool top, bool& autoRepeat) {
    downs.push_back(top);
    autoRepeat = keepRepeating;
  };
  // A press in the lower half reports top as false and marks button 2 down, and repeating starts
  // after 400 ms. The first timer tick reports again and shortens the interval to 100 ms.
  button->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(5, 17));
  ASSERT_EQ(downs.size(), 1u);
  EXPECT_FALSE(downs[0]);
  EXPECT_EQ(button->DownButtonNum(), 2);
  EXPECT_EQ(button->RepeatInterval(), 400u);
  button->Perform(WM_TIMER, 1, 0);
  EXPECT_EQ(downs.size(), 2u);
  EXPECT_EQ(button->RepeatInterval(), 100u);
  button->Perform(WM_TIMER, 1, 0);
  EXPECT_EQ(downs.size(), 3u);
  keepRepeating = false;  // a handler that clears AutoRepeat stops it
  button->Perform(WM_TIMER, 1, 0);
  EXPECT_EQ(downs.size(), 4u);
  // The tick whose handler clears autoRepeat is still reported, and then the interval drops to 0.
  EXPECT_EQ(button->RepeatInterval(), 0u);
  button->Perform(WM_LBUTTONUP, 0, MakeLParam(5, 17));
}

TEST_F(ButtonTest, SlidingOffThePressedHalfGivesNoClick) {
  int clicks = 0;
  button->OnButtonClick = [&](TObject*) { ++clicks; };
  button->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(5, 17));
  // The press is in the lower half and the release in the upper, so there is no click and the
  // repeat ends. A press and release in the same half clicks once.
  button->Perform(WM_MOUSEMOVE, MK_LBUTTON, MakeLParam(5, 3));
  button->Perform(WM_LBUTTONUP, 0, MakeLParam(5, 3));
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(button->RepeatInterval(), 0u);
  button->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(5, 3));
  button->Perform(WM_LBUTTONUP, 0, MakeLParam(5, 3));
  EXPECT_EQ(clicks, 1);
}

TEST(ButtonFaceCacheTest, FacesAreReusedAndTheCacheStaysBounded) {
  EnsureGridTestApp();
  TButtonsBitmapCache& cache = ButtonsBitmapCache();
  // The shared cache is cleared first so the counts are exact, and again at the end so other tests
  // start empty.
  cache.Clear();
  TBitmap target;
  // The bitmap is wide enough for faces at x 0 and x 20, and for widths up to 399.
  target.SetSize(400, 40);
  DrawButtonFace(target.Canvas(), TRect(0, 0, 17, 20), clBtnFace, true, false, false, 0,
                 bpsDropDown);
  size_t one = cache.Count();
  EXPECT_EQ(one, 1u);
  // The same size, colour and state at another position reuses the one entry.
  DrawButtonFace(target.Canvas(), TRect(20, 0, 37, 20), clBtnFace, true, false, false, 0,
                 bpsDropDown);
  EXPECT_EQ(cache.Count(), one);
  // A grid dragged through many column widths: the cache does not grow past its bound.
  for (int w = 1; w < 400; ++w)
    DrawButtonFace(target.Canvas(), TRect(0, 0, w, 20), clBtnFace, true, false, false, 0,
                   bpsEllipsis);
  EXPECT_LE(cache.Count(), TButtonsBitmapCache::kCapacity);
  // Keys are compared byte for byte: a pressed face is another entry.
  EXPECT_NE(MakeFaceKey(17, 20, 0, false, 1, false, true, 0),
            MakeFaceKey(17, 20, 0, false, 0, false, true, 0));
  cache.Clear();
}

TEST(ButtonFaceCacheTest, TheDrawnFaceIsThePaintedOne) {
  EnsureGridTestApp();
  TBitmap a, b;
  a.SetSize(17, 20);
  b.SetSize(17, 20);
  ButtonsBitmapCache().Clear();
  DrawButtonFace(a.Canvas(), TRect(0, 0, 17, 20), clBtnFace, true, false, false, 0, bpsEllipsis);
  // The second face comes from the cache, so its pixels must match the freshly painted first one
  // exactly.
  DrawButtonFace(b.Canvas(), TRect(0, 0, 17, 20), clBtnFace, true, false, false, 0, bpsEllipsis);
  int differing = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 17; ++x)
      if (a.Canvas()->Pixels(x, y) != b.Canvas()->Pixels(x, y)) ++differing;
  EXPECT_EQ(differing, 0);
  // The three dots are drawn in the button-text colour.
  int dots = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 17; ++x)
      if (static_cast<TColorRef>(a.Canvas()->Pixels(x, y)) == ColorToRGB(clBtnText)) ++dots;
  // Exactly 12 pixels are in the button-text colour.
  EXPECT_EQ(dots, 12);
}

}  // namespace

namespace {

// In a key pick list only list items may stand: Delete empties the cell
// only when the whole text is selected, and otherwise does nothing.
TEST_F(EditorTest, DeleteInAKeyPickListEmptiesOnlyAWholeSelection) {
  Picks(flag, {"否", "是"});
  flag->KeyList()->Add("N");
  flag->KeyList()->Add("Y");
  Open(1);
  // With only the second character selected, Delete leaves the text as it was. With all of it
  // selected, both the editor and the grid's edit text become empty.
  ed->SetSelStart(1);
  ed->SetSelLength(1);
  Key(VK_DELETE);
  EXPECT_EQ(ed->Text(), AnsiString("是")) << "part of an item cannot be deleted";
  ed->SelectAll();
  Key(VK_DELETE);
  EXPECT_EQ(ed->Text(), AnsiString(""));
  EXPECT_EQ(grid->EditText(), AnsiString(""));
}

// The up/down buttons walk a key list the way it reads: up to the item
// above, down to the item below, whatever the column's increment.
TEST_F(EditorTest, UpAndDownButtonsWalkAKeyListAsItReads) {
  flag->SetButtonStyle(cbsUpDown);
  Picks(flag, {"否", "是", "未知"});
  flag->KeyList()->Add("N");
  flag->KeyList()->Add("Y");
  flag->KeyList()->Add("?");
  Open(1);  // the first record holds Y
  // The first record holds Y, the second key. StepValue(true) moves down to "?", shown as 未知. Two
  // StepValue(false) calls go up to N, and one more wraps to the last key.
  ed->StepValue(true);
  EXPECT_EQ(ds->FieldByName("FLAG")->AsString(), AnsiString("?")) << "down: the next key";
  EXPECT_EQ(ed->Text(), AnsiString("未知")) << "the editor shows the stepped value";
  ed->StepValue(false);
  ed->StepValue(false);
  EXPECT_EQ(ds->FieldByName("FLAG")->AsString(), AnsiString("N")) << "up twice: the first key";
  ed->StepValue(false);
  EXPECT_EQ(ds->FieldByName("FLAG")->AsString(), AnsiString("?")) << "up from the first wraps to the last";
}

}  // namespace

namespace {

// A flat edit button merges with its background until the mouse is over
// it: then a thin raised edge shows, pressed a thin sunken one.
TEST(FlatButtonFace, ShowsItsFrameOnlyUnderTheMouse) {
  EnsureGridTestApp();
  struct Case {
    const char* what;
    bool active;
    int down;
    TColor topLeft, bottomRight;
  };
  // The face is filled with clRed. Off the mouse, the sampled edge points stay red. Under the
  // mouse, top and left are highlight and bottom and right are shadow. Pressed swaps the two, for
  // both the ellipsis and drop-down styles.
  const Case cases[] = {{"not under the mouse", false, 0, clRed, clRed},
                        {"under the mouse", true, 0, clBtnHighlight, clBtnShadow},
                        {"pressed", true, 1, clBtnShadow, clBtnHighlight}};
  for (int style : {bpsEllipsis, bpsDropDown}) {
    for (const Case& k : cases) {
      TBitmap bmp;
      bmp.SetSize(17, 20);
      DrawButtonFace(bmp.Canvas(), TRect(0, 0, 17, 20), clRed, true, k.active, true, k.down, style);
      SCOPED_TRACE(std::string(k.what) + (style == bpsEllipsis ? " ellipsis" : " drop-down"));
      for (TPoint p : {TPoint{0, 0}, TPoint{8, 0}, TPoint{0, 10}})
        EXPECT_EQ(ColorToRGB(bmp.Canvas()->Pixels(p.x, p.y)), ColorToRGB(k.topLeft)) << p.x << "," << p.y;
      for (TPoint p : {TPoint{16, 19}, TPoint{8, 19}, TPoint{16, 10}})
        EXPECT_EQ(ColorToRGB(bmp.Canvas()->Pixels(p.x, p.y)), ColorToRGB(k.bottomRight)) << p.x << "," << p.y;
      // Whatever the frame does, the point (4, 4) inside the face must not be the fill colour.
      EXPECT_NE(ColorToRGB(bmp.Canvas()->Pixels(4, 4)), ColorToRGB(clRed)) << "the face inside";
    }
  }
}

}  // namespace
