// The data grid's keyboard and mouse: navigation keys and the record
// operations they start, the edit actions, the incremental search, title
// buttons with sort marking, selection by mouse with automatic scrolling,
// the wheel and the grid's timers.
//
// Timers (window timers of the grid):
//   1  auto-scroll while selecting beyond an edge: each tick moves one
//      record toward the mouse; next interval 200 - 10 * distance (>= 0)
//   2  the incremental search's time-out (1500 ms for a search started by
//      typing, none for one started with Ctrl+F)
//
// A typed Chinese character arrives as two KeyPress bytes; the lead byte
// is held until its trail byte comes and the pair is handled as one key.
//
// Layer: grid.
#include <algorithm>

#include "grid/DBGridEx.h"
#include "grid/DBGridExClipboard.h"
#include "grid/GridDataLinkEx.h"
#include "grid/GridExUtils.h"
#include "grid/GridSelection.h"
#include "platform/ui/Actions.h"
#include "grid/InplaceEditEx.h"
#include "platform/ui/FontMetrics.h"
#include "platform/core/AnsiText.h"
#include "platform/core/ScopeGuards.h"
#include "platform/data/Dataset.h"
#include "platform/data/Fields.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Menus.h"
#include "platform/ui/Messages.h"

namespace {

// Both timer ids are window timer ids of the grid. InputMessage tells them apart by the WM_TIMER
// WParam, so the two values must stay distinct.
constexpr unsigned kAutoScrollTimer = 1;
constexpr unsigned kSearchTimer = 2;
// The interval in milliseconds for a search that typing starts. While a search is already running,
// KeyPress passes in.searchTimeOut instead, so a search keeps the time-out it began with.
constexpr int kSearchTimeOut = 1500;
// Only the horizontal distance is checked, and only when dgColumnResize is set. A move of 4 or
// more pixels turns the press into a column drag of the base grid.
constexpr int kTitleDragStart = 3;  // pixels a title press may move sideways
// Measured up from the bottom of the last title row's rectangle. For example, with a bottom of 40,
// presses at y 33 to 39 select columns instead of pressing the title button.
constexpr int kColumnSelectZone = 7;  // the bottom of a title that selects columns

// These are the columns whose value Space, a double click or a click release steps through
// SetNextFieldValue, and which Del clears. ShowEditor is never called on them when
// dgAlwaysShowEditor is set.
bool IsStepColumn(TColumnEx* c) {
  TColumnKind kind = c->ColumnKind();
  return kind == ckCheckboxes || kind == ckKeyImageList;
}

}  // namespace

// Keyboard and mouse state, created on first use by Input(). The const readers (EditValue,
// MouseState, IncSearchTimeOut) fall back to defaults without creating it.
struct TCustomDBGridEx::TInputState {
  // MouseDown sets it to columns, rectangle or rows. MouseUp and the cancel-mode messages reset it
  // to msIdle. MouseMove and the auto-scroll tick branch on it.
  TMouseSelectState mouseState = msIdle;
  // Row and rectangle drags follow the mouse past the rows (auto-scroll).
  bool DragsRecords() const {
    return mouseState == msSelectingRows || mouseState == msSelectingRectangle;
  }
  // -1 means the search has no time-out. Otherwise it is the interval in milliseconds that
  // Backspace re-arms and that Ctrl+Enter and Shift+Ins reuse.
  int searchTimeOut = -1;
  // DoIncSearch sets this for the length of its record walk. ActiveRecordMoved returns at once
  // while it is true, so the walk's own moves do not end the search.
  bool inSearchMove = false;     // the search itself moves the record
  // SB_THUMBTRACK sets it when the vertical bar tracks, so the one SB_THUMBPOSITION that follows
  // is ignored instead of moving the dataset a second time.
  bool skipThumbPosition = false;  // a tracked thumb already moved
  // ActiveRecordMoved compares the current bookmark with this one. A move notification for the
  // record the search itself landed on keeps the search running.
  TBookmarkStr searchMark;       // the record the search stands on
  // Set when a title button toggles a sort marker with Ctrl held. KeyUp of Ctrl then calls
  // SortMarkingChanged once for all the toggles made in between.
  bool sortMarkingPending = false;
  // Zero means no byte is waiting. A nonzero value spans two KeyPress calls.
  char pendingLead = 0;          // lead byte waiting for its trail byte
  // Stored only through SetEditValue. Before any input state exists, EditValue returns a static
  // empty Variant instead.
  Variant editValue;
  // Title press.
  TPoint titleDown{0, 0};
  // Row selection drag from the indicator.
  bool rowSelecting = false;
  // The selected state of the record the row drag started on, read after MouseDown has applied its
  // click.
  bool rowSelectValue = true;
  // Rectangle selection and auto-scroll.
  TPoint lastMouse{0, 0};
  // Key-driven row extension: anchor record and whether it was selected.
  TBookmarkStr rowAnchor;
  // Check-box cell pressed, for the toggle on release.
  int checkCol = -1;
  // Grid coordinates of the pressed step cell, with -1 meaning none. MouseUp steps the value only
  // when the release lands on this same cell.
  int checkRow = -1;
};

// Allocates the state lazily, so a grid that never takes input never holds one.
TCustomDBGridEx::TInputState& TCustomDBGridEx::Input() {
  if (!input_) input_ = std::make_shared<TInputState>();
  return *input_;
}

// Returns a reference to a function-local static, so the reference stays valid even while input_
// is null.
const Variant& TCustomDBGridEx::EditValue() const {
  static const Variant kNull{};
  return input_ ? input_->editValue : kNull;
}

void TCustomDBGridEx::SetEditValue(const Variant& value) { Input().editValue = value; }

TCustomDBGridEx::TMouseSelectState TCustomDBGridEx::MouseState() const {
  return input_ ? input_->mouseState : msIdle;
}

void TCustomDBGridEx::EditButtonClick() {
  if (OnEditButtonClick) OnEditButtonClick(this);
}

// ---------------------------------------------------------------------------
// Edit actions

bool TCustomDBGridEx::CanCopySelection() {
  // Copy needs only an active link and a selection of any type except gstNon.
  return dataLink_->Active() && selection_->SelectionType() != gstNon;
}

// Record selections (bookmarks or all) are checked against the delete permission. Rectangle and
// column selections are checked against the update permission instead. An empty or unmodifiable
// dataset disables both.
bool TCustomDBGridEx::CanDeleteSelection() {
  if (!dataLink_->Active() || readOnly_) return false;
  TDataSet* ds = dataLink_->DataSet();
  if (ds->IsEmpty() || !ds->CanModify()) return false;
  switch (selection_->SelectionType()) {
    case gstRecordBookmarks:
    case gstAll:
      return allowedOperations_.Contains(alopDeleteEx);
    case gstRectangle:
    case gstColumns:
      return allowedOperations_.Contains(alopUpdateEx);
    default:
      return false;
  }
}

// Cut is allowed only where both copy and delete are.
bool TCustomDBGridEx::CanCutSelection() { return CanCopySelection() && CanDeleteSelection(); }

// The clipboard must hold either the grid's own format or plain text. In insert state the update
// permission is not required.
bool TCustomDBGridEx::CanPasteSelection() {
  if (!dataLink_->Active() || readOnly_) return false;
  TDataSet* ds = dataLink_->DataSet();
  if (!ds->CanModify()) return false;
  bool hasData = Clipboard()->HasFormat(CF_GRDDBIF()) || Clipboard()->HasFormat(CF_TEXT);
  return hasData && (ds->State() == dsInsert || allowedOperations_.Contains(alopUpdateEx));
}

bool TCustomDBGridEx::CanSelectAll() {
  return dataLink_->Active() && !dataLink_->DataSet()->IsEmpty() &&
         allowedSelections_.Contains(gstAll);
}

// Each case re-checks the same predicate that UpdateAction uses for the enabled state. A disabled
// action therefore does nothing here and returns false.
bool TCustomDBGridEx::ExecuteEditAction(TDBGridExEditAction action) {
  switch (action) {
    case geaCopyEx:
      if (!CanCopySelection()) return false;
      CopySelectionToClipboard(this, false);
      return true;
    case geaPasteEx:
      if (!CanPasteSelection()) return false;
      PasteFromClipboard(this, false);
      return true;
    case geaCutEx:
      if (!CanCutSelection()) return false;
      CutSelectionToClipboard(this, false);
      return true;
    case geaSelectAllEx:
      if (!CanSelectAll()) return false;
      selection_->SelectAll();
      Invalidate();
      return true;
    case geaDeleteEx:
      if (!CanDeleteSelection()) return false;
      DeleteSelection(this, false);
      return true;
  }
  return false;
}

namespace {

// The grid operation of a standard edit action; false for other actions.
bool EditActionOf(TBasicAction* action, TDBGridExEditAction& op) {
  // Only TEditAction objects map to a grid operation. Any other action class returns false and
  // goes to the base grid.
  auto* edit = dynamic_cast<TEditAction*>(action);
  if (!edit) return false;
  switch (edit->Kind()) {
    case eakCopy: op = geaCopyEx; break;
    case eakPaste: op = geaPasteEx; break;
    case eakCut: op = geaCutEx; break;
    case eakSelectAll: op = geaSelectAllEx; break;
    case eakDelete: op = geaDeleteEx; break;
  }
  return true;
}

}  // namespace

bool TCustomDBGridEx::ExecuteAction(TBasicAction* action) {
  TDBGridExEditAction op;
  // The grid handles an edit action only when it is in editActions_ and ExecuteEditAction
  // succeeds. Anything else, such as a Copy with no selection, goes to TCustomGrid::ExecuteAction.
  if (EditActionOf(action, op) && editActions_.Contains(op) && ExecuteEditAction(op)) return true;
  return TCustomGrid::ExecuteAction(action);
}

// Every edit action is claimed here (returns true), even one not in editActions_, which is then
// disabled. Non-edit actions go to the base grid.
bool TCustomDBGridEx::UpdateAction(TBasicAction* action) {
  TDBGridExEditAction op;
  if (!EditActionOf(action, op)) return TCustomGrid::UpdateAction(action);
  bool enabled = false;
  switch (op) {
    case geaCopyEx: enabled = CanCopySelection(); break;
    case geaPasteEx: enabled = CanPasteSelection(); break;
    case geaCutEx: enabled = CanCutSelection(); break;
    case geaSelectAllEx: enabled = CanSelectAll(); break;
    case geaDeleteEx: enabled = CanDeleteSelection(); break;
  }
  action->SetEnabled(enabled && editActions_.Contains(op));
  return true;
}

// ---------------------------------------------------------------------------
// Incremental search

void TCustomDBGridEx::DoIncSearch(const AnsiString& text, int timeOut, int direction) {
  // direction 0 appends text to the search and looks from the first record, unless the current
  // record already matches. Direction 1 looks forward from the next record and 2 backward from the
  // previous one; the callers pass empty text for both.
  if (!dataLink_->Active()) return;
  int ci = SelectedIndex();
  if (ci < 0) return;
  TColumnEx* column = columns_->Items(ci);
  TDataSet* ds = dataLink_->DataSet();
  // The whole candidate must match the displayed text of the selected column. For example, a
  // search text of "ab" plus a typed "c" needs a record whose column shows text matching "abc".
  AnsiString candidate = incSearchText_ + text;
  auto matches = [&]() {
    AnsiString shown = column->GetDisplayText();
    return IncSearchMatchLength(shown, candidate) == candidate.size();
  };
  bool found = false;
  // When the current record already matches the longer text, the dataset is not moved at all.
  if (direction == 0 && matches()) {
    found = true;
  } else if (!ds->IsEmpty()) {
    TInputState& in = Input();
    // The moves of the walk happen inside this scope over inSearchMove, so the ActiveRecordMoved
    // notifications they cause leave the search alone.
    TFlagScope moving(in.inSearchMove);
    TBookmarkStr saved = ds->Bookmark();
    ds->DisableControls();
    {
      // EnableControls runs even if a move or GetDisplayText raises, so the dataset's controls are
      // never left disabled.
      TScopeExit enableControls([&] { ds->EnableControls(); });
      bool moved = true;
      // For direction 1 or 2, the first step leaves the current record. A MoveBy that returns 0 at
      // an end means nothing was found.
      if (direction == 0)
        ds->First();
      else
        moved = ds->MoveBy(direction == 1 ? 1 : -1) != 0;
      while (moved) {
        if (matches()) {
          found = true;
          break;
        }
        // Backward steps use MoveBy(-1) until it returns 0 at the first record. Forward steps use
        // Next until Eof.
        if (direction == 2) {
          moved = ds->MoveBy(-1) != 0;
        } else {
          ds->Next();
          moved = !ds->Eof();
        }
      }
      // With no match the dataset returns to the record it started on. An empty saved bookmark
      // leaves it where the walk ended.
      if (!found && !saved.empty()) ds->SetBookmark(saved);
    }
  }
  HideEditor();
  // Search mode stays on even when nothing matched, but the text grows only on a match. A
  // non-matching character is therefore dropped: "ab" stays "ab" when no record shows "abx".
  incSearching_ = true;
  if (found) incSearchText_ = candidate;
  InvalidateCurrentRow();
  TInputState& in = Input();
  in.searchTimeOut = timeOut;
  // The mark is taken after the move, so the notification for this record does not end the search.
  in.searchMark = ds->Bookmark();
  // A negative time-out, as from Ctrl+F, kills any running timer, so only a key or a foreign
  // record move ends that search.
  if (timeOut >= 0)
    SetTimer(kSearchTimer, static_cast<unsigned>(timeOut));
  else
    KillTimer(kSearchTimer);
}

void TCustomDBGridEx::StopIncSearch() {
  // Does nothing when neither search mode nor text is present, so calling it on every column move
  // is cheap.
  if (!incSearching_ && incSearchText_.empty()) return;
  KillTimer(kSearchTimer);
  incSearching_ = false;
  incSearchText_.clear();
  if (input_) input_->searchTimeOut = -1;
  InvalidateCurrentRow();
  // DoIncSearch hid the editor, so it is shown again when the options want it always visible.
  if (options_.Contains(dgAlwaysShowEditor)) ShowEditor();
}

int TCustomDBGridEx::IncSearchTimeOut() const { return input_ ? input_->searchTimeOut : -1; }

// Ends a search when the record moves for any reason other than the search itself. The search's
// own moves are filtered by inSearchMove and searchMark.
void TCustomDBGridEx::ActiveRecordMoved() {
  if (!incSearching_ && incSearchText_.empty()) return;
  if (input_ && input_->inSearchMove) return;
  if (incSearching_ && input_ && dataLink_->Active() &&
      dataLink_->DataSet()->Bookmark() == input_->searchMark)
    return;
  {
    // The same reset as StopIncSearch, but without repainting the row or reshowing the editor.
    KillTimer(kSearchTimer);
    incSearching_ = false;
    incSearchText_.clear();
    if (input_) input_->searchTimeOut = -1;
  }
}

// ---------------------------------------------------------------------------
// Moving

namespace {

// Writes what the editor holds into the record (raises when refused).
void WritePending(TGridDataLinkEx* link) {
  // Does nothing on an inactive link, so callers need not check first.
  if (link->Active()) link->UpdateRecord();
}

}  // namespace

void TCustomDBGridEx::MoveToColumn(int column, int direction, bool selecting) {
  int count = columns_->Count();
  if (count == 0) return;
  // The pending edit is written before anything else, even when the move later turns out not to
  // happen.
  WritePending(dataLink_.get());
  column = std::clamp(column, 0, count - 1);
  if (direction != 0) {
    // A column counts as hidden when it is invisible or has a width of 0 or less.
    auto hidden = [&](int i) {
      return !columns_->Items(i)->Visible() || columns_->Items(i)->Width() <= 0;
    };
    int c = column;
    while (c >= 0 && c < count && hidden(c)) c += direction;
    if (c < 0 || c >= count) {
      // Nothing visible that way: stay where we are.
      return;
    }
    column = c;
  }
  // The search stops once a target exists, even when that target is the current column.
  StopIncSearch();
  int current = SelectedIndex();
  if (column == current) return;
  if (!options_.Contains(dgAlwaysShowEditor)) HideEditor();
  SetSelectedIndex(column);
  // Step columns never get the editor; their values are changed by stepping.
  if (options_.Contains(dgAlwaysShowEditor) && !IsStepColumn(columns_->Items(column)))
    ShowEditor();
  // Starting a rectangle anchors it at the column being left, then extends it to the new column on
  // the same record.
  if (selecting && allowedSelections_.Contains(gstRectangle) && dataLink_->Active()) {
    TDataSet* ds = dataLink_->DataSet();
    if (selection_->SelectionType() != gstRectangle)
      selection_->Rect()->Select(current, ds->Bookmark(), false);
    selection_->Rect()->Select(column, ds->Bookmark(), true);
    Invalidate();
  }
}

// Moves the dataset by distance records (or to the first / last record
// with toFirst / toLast), extending the row or rectangle selection when
// selecting, clearing it otherwise.
void TCustomDBGridEx::MoveRecords(int distance, bool selecting, bool rowOnly, int toEnd) {
  // toEnd of -1 means first, 1 means last, and 0 means move by distance. Without selecting, any
  // selection is cleared before the move.
  TDataSet* ds = dataLink_->DataSet();
  if (!selecting) {
    if (selection_->SelectionType() != gstNon) {
      selection_->Clear();
      Invalidate();
    }
    if (toEnd < 0) ds->First();
    else if (toEnd > 0) ds->Last();
    else ds->MoveBy(distance);
    return;
  }
  // A rectangle is extended only when rows are not whole, rowOnly is false, rectangles are allowed
  // and a column is selected.
  bool rectangle = !options_.Contains(dgRowSelect) && !rowOnly &&
                   allowedSelections_.Contains(gstRectangle) && SelectedIndex() >= 0;
  if (rectangle) {
    {
      // The anchor is set on the old record before the move and the corner on the new one after
      // it, all within one update scope.
      TUpdateScope<TCustomDBGridEx> update(this);
      if (selection_->SelectionType() != gstRectangle)
        selection_->Rect()->Select(SelectedIndex(), ds->Bookmark(), false);
      if (toEnd < 0) ds->First();
      else if (toEnd > 0) ds->Last();
      else ds->MoveBy(distance);
      selection_->Rect()->Select(SelectedIndex(), ds->Bookmark(), true);
    }
    Invalidate();
    return;
  }
  // Without multiselect or bookmark permission, a selecting move just clears the selection and
  // moves.
  if (!options_.Contains(dgMultiSelect) || !allowedSelections_.Contains(gstRecordBookmarks)) {
    selection_->Clear();
    if (toEnd < 0) ds->First();
    else if (toEnd > 0) ds->Last();
    else ds->MoveBy(distance);
    return;
  }
  // Row mode, one record at a time.
  TInputState& in = Input();
  // A fresh anchor is taken when the selection is not a bookmark selection or no anchor exists
  // yet. The starting row is marked at that point.
  if (selection_->SelectionType() != gstRecordBookmarks || in.rowAnchor.empty()) {
    in.rowAnchor = ds->Bookmark();
    bookmarks_->SetCurrentRowSelected(true);
  }
  // For the ends, the distance becomes plus or minus RecordCount. The loop below stops early once
  // MoveBy returns 0 at an end.
  if (toEnd != 0) distance = toEnd < 0 ? -ds->RecordCount() : ds->RecordCount();
  int step = distance < 0 ? -1 : 1;
  for (int i = 0; i != distance; i += step) {
    // A step back toward the anchor deselects the row it leaves.
    TBookmarkStr leaving = ds->Bookmark();
    // CompareBookmarks(anchor, leaving) is negative when the anchor lies before the record being
    // left. For example, with the anchor on record 3 and the cursor on 5, Shift+Up gives step -1
    // and a negative result, so record 5 is unmarked and 4 is marked.
    int towardAnchor = ds->CompareBookmarks(const_cast<char*>(in.rowAnchor.data()),
                                            const_cast<char*>(leaving.data()));
    if (ds->MoveBy(step) == 0) break;
    if ((step < 0 && towardAnchor < 0) || (step > 0 && towardAnchor > 0)) {
      TBookmarkStr now = ds->Bookmark();
      // Jumps back to the left record only to unmark it, then returns to the new record.
      ds->SetBookmark(leaving);
      bookmarks_->SetCurrentRowSelected(false);
      ds->SetBookmark(now);
    }
    // Each record reached is marked, so the anchor row itself stays marked when the cursor passes
    // back over it.
    bookmarks_->SetCurrentRowSelected(true);
  }
  selection_->UpdateState();
  Invalidate();
}

// An insert row untouched both in the dataset and in the link. Up, Down and Tab treat it as a row
// that can be dropped or as the place to stop.
bool TCustomDBGridEx::InsertAtEndUntouched() const {
  TDataSet* ds = dataLink_->DataSet();
  return ds->State() == dsInsert && !ds->Modified() && !dataLink_->Modified();
}

void TCustomDBGridEx::TabMove(bool back) {
  int count = columns_->Count();
  if (count == 0) return;
  int start = SelectedIndex();
  int c = start;
  TDataSet* ds = dataLink_->DataSet();
  // Runs at most count + 1 steps, so a grid with every column hidden still ends.
  for (int guard = 0; guard <= count; ++guard) {
    c += back ? -1 : 1;
    // Going past the last column writes the edit, moves to the next record (appending at Eof when
    // allowed) and continues from column 0. Tab stops instead on an untouched insert row in the
    // last buffer row.
    if (c >= count) {
      WritePending(dataLink_.get());
      if (InsertAtEndUntouched() && dataLink_->ActiveRecord() == dataLink_->RecordCount() - 1)
        return;
      ds->MoveBy(1);
      if (ds->Eof() && CanAppendAtEnd()) ds->Append();
      c = 0;
    } else if (c < 0) {
      WritePending(dataLink_.get());
      ds->MoveBy(-1);
      c = count - 1;
    }
    // Coming back around to the start column means no other column is shown. The search is stopped
    // and nothing moves.
    if (c == start) {
      StopIncSearch();
      return;
    }
    if (columns_->Items(c)->Visible() && columns_->Items(c)->Width() > 0) break;
  }
  // direction 0 because the loop has already skipped the hidden columns.
  MoveToColumn(c, 0, false);
}

bool TCustomDBGridEx::CanAppendAtEnd() const {
  TDataSet* ds = dataLink_->DataSet();
  return !readOnly_ && options_.Contains(dgEditing) &&
         allowedOperations_.Contains(alopAppendEx) && ds->CanModify();
}

int TCustomDBGridEx::VisibleDataRows() const {
  // The page size for PgUp, PgDn and the scroll bar. It is the number of records in the link's
  // buffer and never less than 1.
  return std::max(1, dataLink_->BufferCount() > 0 ? dataLink_->RecordCount() : 1);
}

// ---------------------------------------------------------------------------
// Keys

// Each handler below returns true when it has dealt with the key, so that
// nothing further runs; one that returns false leaves the key to the Del rule.

void TCustomDBGridEx::KeyDown(std::uint16_t& key, TShiftState shift) {
  // OnKeyDown runs first; zeroing the key there stops all grid handling. After that come the
  // search keys, then the Ctrl or plain keys, and last the Del rule.
  TWinControl::KeyDown(key, shift);  // OnKeyDown
  if (key == 0 || !dataLink_->Active()) return;
  if (IncSearchKeyDown(key, shift)) return;
  if (shift.Contains(ssCtrl) ? CtrlKeyDown(key, shift) : PlainKeyDown(key, shift)) return;
  DeleteClearsStepField(key);
}

bool TCustomDBGridEx::IncSearchKeyDown(std::uint16_t& key, TShiftState shift) {
  bool ctrl = shift.Contains(ssCtrl), sh = shift.Contains(ssShift), alt = shift.Contains(ssAlt);
  bool plain = !ctrl && !sh && !alt;
  TInputState& in = Input();
  // Ctrl+F starts a new search with empty text and no time-out.
  if (key == 'F' && ctrl && !sh && !alt && optionsEx_.Contains(dghIncSearch)) {
    StopIncSearch();
    DoIncSearch(AnsiString(), -1, 0);
    key = 0;
    return true;
  }
  if (incSearching_) {
    if ((key == VK_RETURN || key == VK_ESCAPE || key == VK_F2) && plain) {
      StopIncSearch();
      key = 0;
      return true;
    }
    if (key == VK_BACK && plain) {
      // A double-byte character goes as a whole: both of its bytes.
      size_t n = incSearchText_.size();
      if (n > 0) {
        bool trail = n >= 2 && ByteTypeAt(incSearchText_, n - 1) == mbTrailByte;
        incSearchText_.erase(n - (trail ? 2 : 1));
      }
      InvalidateCurrentRow();
      if (in.searchTimeOut >= 0) SetTimer(kSearchTimer, static_cast<unsigned>(in.searchTimeOut));
      key = 0;
      return true;
    }
    // Ctrl+Enter looks for the next match and Ctrl+Shift+Enter for the previous one, keeping the
    // current text and time-out.
    if (key == VK_RETURN && ctrl && !alt) {
      DoIncSearch(AnsiString(), in.searchTimeOut, sh ? 2 : 1);
      key = 0;
      return true;
    }
  }
  return false;
}

// Keys without Ctrl: those that move (the cursor, the page, the ends) and
// those that edit or leave (Tab, Enter, Esc, Ins, Del, F2).
bool TCustomDBGridEx::PlainKeyDown(std::uint16_t& key, TShiftState shift) {
  // Edit keys are looked at only when the key is not a move key.
  return PlainMoveKeyDown(key, shift) || PlainEditKeyDown(key, shift);
}

bool TCustomDBGridEx::PlainMoveKeyDown(std::uint16_t& key, TShiftState shift) {
  TDataSet* ds = dataLink_->DataSet();
  bool multi = shift.Contains(ssShift) && options_.Contains(dgMultiSelect);
  switch (key) {
    case VK_LEFT:
    case VK_RIGHT: {
      int dir = key == VK_LEFT ? -1 : 1;
      // With whole-row selection, Left and Right scroll the view by one column, kept between
      // FixedCols and ColCount.
      if (options_.Contains(dgRowSelect)) {
        int lc = LeftCol() + dir;
        if (lc >= FixedCols() && lc < ColCount()) SetLeftCol(lc);
      } else {
        bool selecting = multi && allowedSelections_.Contains(gstRectangle);
        if (!selecting && selection_->SelectionType() != gstNon) {
          selection_->Clear();
          Invalidate();
        }
        MoveToColumn(SelectedIndex() + dir, dir, selecting);
      }
      key = 0;
      return true;
    }
    case VK_UP:
      WritePending(dataLink_.get());
      // Up on an untouched insert row in the last buffer row cancels that row instead of moving.
      if (InsertAtEndUntouched() &&
          dataLink_->ActiveRecord() == dataLink_->RecordCount() - 1) {
        ds->Cancel();
      } else {
        MoveRecords(-1, multi, true, 0);
      }
      key = 0;
      return true;
    case VK_DOWN:
      WritePending(dataLink_.get());
      // Down on an untouched insert row does nothing in the last buffer row and cancels elsewhere.
      // Otherwise, a Down that reaches Eof appends a new row when appending is allowed.
      if (InsertAtEndUntouched()) {
        if (dataLink_->ActiveRecord() != dataLink_->RecordCount() - 1) ds->Cancel();
      } else {
        MoveRecords(1, multi, true, 0);
        if (ds->Eof() && CanAppendAtEnd()) {
          selection_->Clear();
          ds->Append();
        }
      }
      key = 0;
      return true;
    case VK_PRIOR:
    case VK_NEXT:
      WritePending(dataLink_.get());
      MoveRecords(key == VK_PRIOR ? -VisibleDataRows() : VisibleDataRows(), multi, true, 0);
      key = 0;
      return true;
    case VK_HOME:
    case VK_END:
      // Home and End move to the first or last record when there is only one column or rows are
      // whole. Otherwise they move to the first or last shown column, searching inward.
      if (columns_->Count() == 1 || options_.Contains(dgRowSelect)) {
        WritePending(dataLink_.get());
        MoveRecords(0, multi, true, key == VK_HOME ? -1 : 1);
      } else {
        MoveToColumn(key == VK_HOME ? 0 : columns_->Count() - 1, key == VK_HOME ? 1 : -1,
                     multi && allowedSelections_.Contains(gstRectangle));
      }
      key = 0;
      return true;
    default:
      break;
  }
  return false;
}

bool TCustomDBGridEx::PlainEditKeyDown(std::uint16_t& key, TShiftState shift) {
  TDataSet* ds = dataLink_->DataSet();
  bool sh = shift.Contains(ssShift), alt = shift.Contains(ssAlt);
  TInputState& in = Input();
  switch (key) {
    case VK_TAB:
      // Alt+Tab is claimed without zeroing the key, so the Del rule does not run.
      if (alt) return true;
      if (selection_->SelectionType() != gstNon) {
        selection_->Clear();
        Invalidate();
      }
      {
        TUpdateScope<TCustomDBGridEx> update(this);
        TabMove(sh);
      }
      key = 0;
      return true;
    case VK_RETURN:
      // With Enter as Tab, the key goes through KeyDown again as VK_TAB with the same shift, so
      // Shift+Enter moves back. Without the option, Enter is claimed but the key is left as it is.
      if (optionsEx_.Contains(dghEnterAsTab)) {
        std::uint16_t tab = VK_TAB;
        KeyDown(tab, shift);
        key = 0;
      }
      return true;
    case VK_ESCAPE:
      // Esc discards the link's edits, clears any selection, hides the editor unless it is always
      // shown, and ends any mouse mode through WM_CANCELMODE.
      dataLink_->Reset();
      InvalidateEditor();
      if (selection_->SelectionType() != gstNon) {
        selection_->Clear();
        Invalidate();
      }
      if (!options_.Contains(dgAlwaysShowEditor)) HideEditor();
      if (GridState() != gsNormal) Perform(WM_CANCELMODE, 0, 0);
      key = 0;
      return true;
    case VK_INSERT:
      // Ins inserts a row, or appends one when only append is allowed. Shift+Ins feeds the
      // clipboard text into a running search, or otherwise pastes.
      if (!sh) {
        if (ds->CanModify() && !readOnly_ && options_.Contains(dgEditing)) {
          selection_->Clear();
          if (allowedOperations_.Contains(alopInsertEx))
            ds->Insert();
          else if (allowedOperations_.Contains(alopAppendEx))
            ds->Append();
        }
      } else if (incSearching_) {
        AnsiString text = Clipboard()->AsText();
        DoIncSearch(text, in.searchTimeOut, 0);
      } else if (editActions_.Contains(geaPasteEx)) {
        ExecuteEditAction(geaPasteEx);
      }
      key = 0;
      return true;
    case VK_DELETE:
      // Shift+Del cuts. A plain Del leaves the switch and returns false, so DeleteClearsStepField
      // gets it.
      if (sh) {
        if (editActions_.Contains(geaCutEx)) ExecuteEditAction(geaCutEx);
        key = 0;
        return true;
      }
      break;
    case VK_F2:
      // The editor opens with no text selected.
      ShowEditor();
      if (InplaceEditor()) InplaceEditor()->SetSelLength(0);
      key = 0;
      return true;
    default:
      break;
  }
  return false;
}

bool TCustomDBGridEx::CtrlKeyDown(std::uint16_t& key, TShiftState shift) {
  bool sh = shift.Contains(ssShift);
  bool multi = sh && options_.Contains(dgMultiSelect);
  // Ctrl navigation without Shift clears any selection before moving.
  if (!sh && (key == VK_PRIOR || key == VK_NEXT || key == VK_HOME || key == VK_END ||
              key == VK_UP || key == VK_DOWN) && selection_->SelectionType() != gstNon) {
    selection_->Clear();
    Invalidate();
  }
  switch (key) {
    case VK_PRIOR:
    case VK_UP:
      WritePending(dataLink_.get());
      // Goes to the top buffer row. For example, with active record 4 the move is -4.
      MoveRecords(-dataLink_->ActiveRecord(), multi, true, 0);
      key = 0;
      return true;
    case VK_NEXT:
    case VK_DOWN:
      WritePending(dataLink_.get());
      // Goes to the bottom buffer row. For example, with RecordCount 10 and active record 4 the
      // move is +5.
      MoveRecords(dataLink_->RecordCount() - 1 - dataLink_->ActiveRecord(), multi, true, 0);
      key = 0;
      return true;
    case VK_HOME:
    case VK_END:
      WritePending(dataLink_.get());
      MoveRecords(0, multi, true, key == VK_HOME ? -1 : 1);
      key = 0;
      return true;
    case VK_LEFT:
      MoveToColumn(0, 1, false);
      key = 0;
      return true;
    case VK_RIGHT:
      MoveToColumn(columns_->Count() - 1, -1, false);
      key = 0;
      return true;
    case VK_INSERT:
    case 'C':
      if (editActions_.Contains(geaCopyEx)) ExecuteEditAction(geaCopyEx);
      key = 0;
      return true;
    case 'V': {
      // Ctrl+V goes through KeyDown again as Shift+Ins, so it also feeds a running search.
      // OnKeyDown fires a second time for that key.
      std::uint16_t ins = VK_INSERT;
      KeyDown(ins, TShiftState{ssShift});
      key = 0;
      return true;
    }
    case 'X':
      if (editActions_.Contains(geaCutEx)) ExecuteEditAction(geaCutEx);
      key = 0;
      return true;
    case 'A':
      if (editActions_.Contains(geaSelectAllEx)) ExecuteEditAction(geaSelectAllEx);
      key = 0;
      return true;
    case VK_DELETE:
      DeleteByKey();
      key = 0;
      return true;
    default:
      break;
  }
  return false;
}

// Del on a check-box or key-list image column clears the field.
void TCustomDBGridEx::DeleteClearsStepField(std::uint16_t& key) {
  // Only when rows are not whole and a column is selected. Both CanModify checks must pass before
  // the field is cleared and the key consumed.
  if (key == VK_DELETE && !options_.Contains(dgRowSelect) && SelectedIndex() >= 0) {
    TColumnEx* c = columns_->Items(SelectedIndex());
    TField* f = c->Field();
    if (IsStepColumn(c) && f && !f->ReadOnly() && c->CanModify(false) && c->CanModify(true)) {
      f->Clear();
      key = 0;
    }
  }
}

void TCustomDBGridEx::DeleteByKey() {
  if (!editActions_.Contains(geaDeleteEx)) return;
  // With any selection, Ctrl+Del deletes that selection, when allowed, and nothing else.
  if (selection_->SelectionType() != gstNon) {
    if (CanDeleteSelection()) DeleteSelection(this, false);
    return;
  }
  TDataSet* ds = dataLink_->DataSet();
  if (readOnly_ || ds->IsEmpty() || !ds->CanModify() ||
      !allowedOperations_.Contains(alopDeleteEx))
    return;
  int marked = bookmarks_->Count();
  // With dgConfirmDelete, a question chosen by whether two or more records are marked must be
  // answered OK.
  if (options_.Contains(dgConfirmDelete)) {
    const char* question = marked < 2 ? "请确认删除记录?" : "确认删除所有记录?";
    if (MessageDlg(question, mtConfirmation, mbOKCancel, 0) != mrOk) return;
  }
  // Marked records are deleted as a group; otherwise only the current record is deleted.
  if (marked > 0) {
    bookmarks_->Delete();
  } else {
    ds->Delete();
  }
}

void TCustomDBGridEx::KeyUp(std::uint16_t& key, TShiftState shift) {
  // Releasing Ctrl applies the sort-marker toggles made by Ctrl+clicks.
  if (input_ && input_->sortMarkingPending && key == VK_CONTROL) {
    input_->sortMarkingPending = false;
    SortMarkingChanged();
  }
  TCustomGrid::KeyUp(key, shift);
}

void TCustomDBGridEx::KeyPress(char& key) {
  TInputState& in = Input();
  // The two bytes of a double-byte character make one key.
  AnsiString typed;
  // A lead byte is swallowed (key = 0) and kept; the next call joins it with its trail byte. Only
  // single bytes go through OnKeyPress and the Enter handling.
  if (in.pendingLead != 0) {
    typed = AnsiString(1, in.pendingLead) + AnsiString(1, key);
    in.pendingLead = 0;
  } else if (IsDBCSLeadByte(static_cast<unsigned char>(key))) {
    in.pendingLead = key;
    key = 0;
    return;
  } else {
    typed = AnsiString(1, key);
  }
  char first = typed[0];
  if (typed.size() == 1) {
    // Enter as Tab turns '\r' into '\t' before OnKeyPress. Without that option, Enter posts the
    // record when the editor is not always shown.
    if (first == '\r' && optionsEx_.Contains(dghEnterAsTab)) first = '\t';
    if (first == '\r' && !options_.Contains(dgAlwaysShowEditor) && dataLink_->Active())
      dataLink_->UpdateRecord();
    char k = first;
    TWinControl::KeyPress(k);  // OnKeyPress
    if (k == 0) {
      key = 0;
      return;
    }
    first = k;
    typed[0] = k;
  }
  bool toSearch = false;
  if (dataLink_->Active()) {
    int ci = SelectedIndex();
    bool editable = ci >= 0 && options_.Contains(dgEditing) && !readOnly_ &&
                    columns_->Items(ci)->CanModify(false);
    // Typing searches when a search is already running, when incremental search is on and the cell
    // cannot be edited, or when search is preferred and no editor is shown or forced.
    toSearch = incSearching_ || (optionsEx_.Contains(dghIncSearch) && !editable) ||
               (optionsEx_.Contains(dghPreferIncSearch) &&
                !options_.Contains(dgAlwaysShowEditor) &&
                !(InplaceEditor() && InplaceEditor()->EditorVisible()));
  }
  if (toSearch) {
    // Control characters below 32 are not added to the search and the key is left as it is. Both
    // bytes of a double-byte character are 128 or above, so they pass.
    if (static_cast<unsigned char>(typed[0]) >= 32) {
      DoIncSearch(typed, incSearching_ ? in.searchTimeOut : kSearchTimeOut, 0);
      key = 0;
    }
    return;
  }
  // Space steps a check-box or key-list image column.
  if (typed == " " && !options_.Contains(dgRowSelect) && SelectedIndex() >= 0 &&
      IsStepColumn(columns_->Items(SelectedIndex()))) {
    // The Shift state is read from the keyboard, since KeyPress has no shift argument. Shift steps
    // the value backward.
    bool back = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    TColumnEx* c = columns_->Items(SelectedIndex());
    if (c->CanModify(false) && c->CanModify(true)) c->SetNextFieldValue(back ? -1.0 : 1.0);
    key = 0;
    return;
  }
  // A printable key starts the editor, which gets the key.
  if (static_cast<unsigned char>(typed[0]) >= 32 && options_.Contains(dgEditing) &&
      CanEditModify()) {
    ShowEditor();
    TInplaceEdit* ed = InplaceEditor();
    if (ed && ed->EditorVisible()) {
      ed->SelectAll();
      for (char b : typed) ed->Perform(WM_CHAR, static_cast<unsigned char>(b), 0);
      key = 0;
    }
  }
}

// ---------------------------------------------------------------------------
// Mouse

void TCustomDBGridEx::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TInputState& in = Input();
  in.lastMouse = TPoint{x, y};
  // A left press focuses the grid unless it is being designed.
  if (button == mbLeft && !Focused() && CanFocus() && !IsDesigning()) SetFocus();
  TGridCoord cell = MouseCoord(x, y);
  int dataCol = cell.X >= 0 ? GridToColumnIndex(cell.X) : -1;
  // True only for an index inside columns_; titles and cells outside that range are handled apart.
  bool dataColumn = dataCol >= 0 && dataCol < columns_->Count();
  bool dbl = shift.Contains(ssDouble);

  // 1. Double click on a stepping cell.
  if (button == mbLeft && dbl && dataColumn && cell.Y >= TitleRows() && dataLink_->Active() &&
      cell.Y - TitleRows() < dataLink_->RecordCount()) {
    TColumnEx* c = columns_->Items(dataCol);
    if (IsStepColumn(c) && c->DblClickNextVal()) {
      if (c->CanModify(false) && c->CanModify(true))
        c->SetNextFieldValue(shift.Contains(ssShift) ? -1.0 : 1.0);
      TWinControl::MouseDown(button, shift, x, y);
      return;
    }
  }
  // Other buttons skip the base grid, so they never move the cursor or start sizing.
  if (button != mbLeft) {
    TWinControl::MouseDown(button, shift, x, y);
    return;
  }
  // Sizing positions are the base grid's (columns in the title, rows in
  // the indicator).
  {
    int index, pos, ofs;
    // On a sizing line, the pending edit is written, then the base grid does the sizing.
    if (CalcSizingState(x, y, index, pos, ofs) != gsNormal) {
      if (dataLink_->Active()) WritePending(dataLink_.get());
      TCustomGrid::MouseDown(button, shift, x, y);
      return;
    }
  }
  // The column-selection zone: the bottom 7 pixels of a data column's title.
  if (cell.Y >= 0 && cell.Y < TitleRows() && dataColumn && dataLink_->Active() &&
      options_.Contains(dgMultiSelect) && allowedSelections_.Contains(gstColumns)) {
    TRect title = CellRect(cell.X, TitleRows() - 1);
    if (y >= title.Bottom - kColumnSelectZone && y < title.Bottom) {
      TColumnEx* c = columns_->Items(dataCol);
      in.mouseState = msSelectingColumns;
      SetCapture();
      if (shift.Contains(ssShift)) {
        selection_->Columns()->SelectShift(c);
      } else if (shift.Contains(ssCtrl)) {
        selection_->Columns()->InvertSelect(c);
      } else {
        selection_->Columns()->Select(c, false);
      }
      Invalidate();
      TWinControl::MouseDown(button, shift, x, y);
      return;
    }
  }
  // Title button press.
  if (cell.Y >= 0 && cell.Y < TitleRows() && dataColumn) {
    TColumnEx* c = columns_->Items(dataCol);
    bool allow = true;
    if (c->Title()->TitleButton() && OnCheckButton) OnCheckButton(this, c, allow);
    // OnCheckButton may veto the press. A double click on a resizable grid goes on to the base
    // grid instead. An accepted press is captured and drawn pressed until MouseUp.
    if (c->Title()->TitleButton() && allow && !(dbl && options_.Contains(dgColumnResize))) {
      SetCapture();
      in.titleDown = TPoint{x, y};
      SetPressedTitle(cell.X, true);
      TWinControl::MouseDown(button, shift, x, y);
      return;
    }
  }
  if (cell.Y >= 0 && cell.Y < TitleRows()) {
    // The indicator's title cell toggles between no selection and select-all.
    if (cell.X == 0 && options_.Contains(dgIndicator) && options_.Contains(dgMultiSelect) &&
        allowedSelections_.Contains(gstAll)) {
      if (selection_->SelectionType() != gstNon)
        selection_->Clear();
      else
        selection_->SelectAll();
      Invalidate();
    }
    // Other title presses reach the base grid only when columns can be resized, so that column
    // moves can start.
    if (options_.Contains(dgColumnResize)) TCustomGrid::MouseDown(button, shift, x, y);
    else TWinControl::MouseDown(button, shift, x, y);
    return;
  }
  int dataRow = cell.Y - TitleRows();
  // Presses below the last record or outside the data cells do nothing beyond the base control's
  // handling.
  if (!dataLink_->Active() || cell.X < 0 || dataRow < 0 || dataRow >= dataLink_->RecordCount()) {
    TWinControl::MouseDown(button, shift, x, y);
    return;
  }
  // Data and indicator cells.
  bool inIndicator = cell.X < IndicatorCols();
  bool sameCell = cell.Y == Row() && cell.X == Col();
  TDataSet* ds = dataLink_->DataSet();
  {
    TUpdateScope<TCustomDBGridEx> update(this);
    WritePending(dataLink_.get());
    if (!sameCell) HideEditor();
    // Shift+click in the indicator or on whole rows extends from the anchor through MoveRecords,
    // so the dataset is not moved directly here.
    bool extendRows = shift.Contains(ssShift) && options_.Contains(dgMultiSelect) &&
                      (inIndicator || options_.Contains(dgRowSelect));
    // The record follows the clicked row. For example, with the current row at 3 and a click on
    // row 6, the move is +3.
    if (!extendRows) ds->MoveBy(cell.Y - Row());
    if (dataColumn) SetSelectedIndex(dataCol);
    bool ctrl = shift.Contains(ssCtrl), sh = shift.Contains(ssShift);
    if (!(options_.Contains(dgMultiSelect) && options_.Contains(dgRowSelect)) && !inIndicator) {
      SetCapture();
      // With dghClearSelection, a plain click clears the selection, except a double click on a
      // marked row, which keeps it.
      if (!ctrl && !sh && optionsEx_.Contains(dghClearSelection) &&
          !(dbl && bookmarks_->CurrentRowSelected()) && selection_->SelectionType() != gstNon) {
        selection_->Clear();
        Invalidate();
      }
      if (dataColumn && allowedSelections_.Contains(gstRectangle) && !ds->IsEmpty()) {
        // Shift extends an existing rectangle; otherwise a new rectangle is anchored at this cell.
        bool extend = sh && selection_->SelectionType() == gstRectangle;
        selection_->Rect()->Select(dataCol, ds->Bookmark(), extend);
        in.mouseState = msSelectingRectangle;
        Invalidate();
      }
    }
    // Row selection from the indicator or on whole rows. Ctrl toggles the row; a plain click marks
    // it, after clearing others under dghClearSelection. Both set the anchor.
    if (allowedSelections_.Contains(gstRecordBookmarks) &&
        (inIndicator || options_.Contains(dgRowSelect)) && options_.Contains(dgMultiSelect)) {
      if (!sh) {
        if (ctrl) {
          bookmarks_->SetCurrentRowSelected(!bookmarks_->CurrentRowSelected());
        } else {
          if (optionsEx_.Contains(dghClearSelection)) selection_->Clear();
          bookmarks_->SetCurrentRowSelected(true);
        }
        in.rowAnchor = ds->Bookmark();
      } else {
        MoveRecords(cell.Y - Row(), true, true, 0);
      }
      selection_->UpdateState();
      in.rowSelectValue = bookmarks_->CurrentRowSelected();
      in.rowSelecting = true;
      in.mouseState = msSelectingRows;
      SetCapture();
      Invalidate();
    }
    if (!dbl) {
      // A single click opens the editor on a second click of the same cell, or always when the
      // editor is always shown. A step cell is remembered so that its value steps on release.
      if (dataColumn && (sameCell || options_.Contains(dgAlwaysShowEditor))) ShowEditor();
      if (dataColumn && IsStepColumn(columns_->Items(dataCol))) {
        in.checkCol = cell.X;
        in.checkRow = cell.Y;
      } else {
        in.checkCol = in.checkRow = -1;
      }
    }
  }
  TWinControl::MouseDown(button, shift, x, y);
}

void TCustomDBGridEx::MouseMove(TShiftState shift, int x, int y) {
  TInputState& in = Input();
  in.lastMouse = TPoint{x, y};
  // A pressed title tracks the mouse. Moving sideways beyond kTitleDragStart replays the press at
  // its first point into the base grid as a column drag. Otherwise the title looks pressed only
  // while the mouse is over it.
  if (PressedTitleColumn() >= 0) {
    if (std::abs(x - in.titleDown.x) > kTitleDragStart && options_.Contains(dgColumnResize)) {
      // The press becomes a column move of the base grid.
      SetPressedTitle(-1, false);
      ReleaseCapture();
      TCustomGrid::MouseDown(mbLeft, TShiftState{ssLeft}, in.titleDown.x, in.titleDown.y);
      TCustomGrid::MouseMove(shift, x, y);
      return;
    }
    TGridCoord cell = MouseCoord(x, y);
    bool over = cell.X == PressedTitleColumn() && cell.Y >= 0 && cell.Y < TitleRows();
    if (over != TitlePressed()) SetPressedTitle(PressedTitleColumn(), over);
    return;
  }
  if (in.mouseState == msSelectingColumns) {
    TGridCoord cell = MouseCoord(x, y);
    int dataCol = cell.X >= 0 ? GridToColumnIndex(cell.X) : -1;
    // The column selection extends to the title under the mouse; outside the titles nothing
    // changes.
    if (cell.Y >= 0 && cell.Y < TitleRows() && dataCol >= 0 && dataCol < columns_->Count()) {
      KillTimer(kAutoScrollTimer);
      selection_->Columns()->SelectShift(columns_->Items(dataCol));
      Invalidate();
    }
    return;
  }
  if (in.DragsRecords() && dataLink_->Active()) {
    TGridDrawInfo info;
    CalcDrawInfo(info);
    int top = info.Vert.FixedBoundary, bottom = std::min(info.Vert.GridBoundary, ClientHeight());
    // Outside the data rows the auto-scroll timer runs, faster the farther out the mouse is. At 5
    // pixels it fires every 150 ms; at 20 pixels or more every 0 ms.
    if (y < top || y >= bottom) {
      int dist = y < top ? top - y : y - bottom + 1;
      SetTimer(kAutoScrollTimer, static_cast<unsigned>(std::max(0, 200 - 10 * dist)));
      return;
    }
    KillTimer(kAutoScrollTimer);
    // x is clamped to the client area, so a mouse left or right of the grid still finds a column.
    TGridCoord cell = MouseCoord(std::clamp(x, 0, ClientWidth() - 1), y);
    // Moving to another record row extends by the row distance. On the same row in rectangle mode,
    // only the column corner follows.
    if (cell.Y >= TitleRows() && cell.Y - TitleRows() < dataLink_->RecordCount() &&
        cell.Y != Row())
      ExtendMouseSelection(cell.Y - Row(), cell.X);
    else if (in.mouseState == msSelectingRectangle && cell.X >= IndicatorCols())
      ExtendMouseSelection(0, cell.X);
    return;
  }
  TCustomGrid::MouseMove(shift, x, y);
}

void TCustomDBGridEx::ExtendMouseSelection(int distance, int gridCol) {
  // Row drags go through MoveRecords' bookmark marking. Rectangle drags move the record and
  // column, then set the corner there. gridCol is a grid column; the timer passes Col().
  TInputState& in = Input();
  TDataSet* ds = dataLink_->DataSet();
  if (in.mouseState == msSelectingRows) {
    MoveRecords(distance, true, true, 0);
    return;
  }
  ds->MoveBy(distance);
  int dataCol = GridToColumnIndex(gridCol);
  if (dataCol >= 0 && dataCol < columns_->Count()) SetSelectedIndex(dataCol);
  if (selection_->SelectionType() == gstRectangle || allowedSelections_.Contains(gstRectangle))
    selection_->Rect()->Select(SelectedIndex(), ds->Bookmark(), true);
  Invalidate();
}

void TCustomDBGridEx::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  TInputState& in = Input();
  if (button == mbRight) {
    // A data column's own pop-up menu, at the mouse.
    TGridCoord cell = MouseCoord(x, y);
    int dataCol = cell.X >= 0 ? GridToColumnIndex(cell.X) : -1;
    if (dataCol >= 0 && dataCol < columns_->Count()) {
      TPopupMenu* menu = columns_->Items(dataCol)->PopupMenu();
      if (menu && menu->AutoPopup()) {
        Perform(WM_CANCELMODE, 0, 0);
        menu->PopupComponent = this;
        TPoint at = ClientToScreen(TPoint{x, y});
        menu->Popup(at.x, at.y);
        return;
      }
    }
  }
  // Read before TCustomGrid::MouseUp, which ends the sizing.
  bool sizing = GridState() == gsColSizing || GridState() == gsRowSizing;
  if (PressedTitleColumn() >= 0) {
    int col = PressedTitleColumn();
    // A title click counts only if the mouse is still over the pressed title. Ctrl defers
    // SortMarkingChanged to the release of Ctrl, and with multi-sort marking on it also lets
    // several columns be marked.
    bool over = TitlePressed();
    SetPressedTitle(-1, false);
    ReleaseCapture();
    int dataCol = GridToColumnIndex(col);
    if (over && dataCol >= 0 && dataCol < columns_->Count()) {
      TColumnEx* c = columns_->Items(dataCol);
      if (OnTitleBtnClick) OnTitleBtnClick(this, dataCol, c);
      if (optionsEx_.Contains(dghAutoSortMarking)) {
        bool multi = optionsEx_.Contains(dghMultiSortMarking) && shift.Contains(ssCtrl);
        c->Title()->ToggleSortMarker(multi);
        if (shift.Contains(ssCtrl))
          in.sortMarkingPending = true;
        else
          SortMarkingChanged();
      }
    }
  }
  // Every release ends auto-scroll, drag state and capture.
  KillTimer(kAutoScrollTimer);
  in.mouseState = msIdle;
  in.rowSelecting = false;
  if (GetCapture() == this) ReleaseCapture();
  TCustomGrid::MouseUp(button, shift, x, y);
  if (sizing || button != mbLeft) return;
  TGridCoord cell = MouseCoord(x, y);
  if (InplaceEditor() && InplaceEditor()->EditorVisible()) {
    TRect r = CellRect(cell.X, cell.Y);
    // A release on the editor's own cell, left of its edit buttons, belongs to the editor, so no
    // click events fire.
    if (cell.X == Col() && cell.Y == Row() && !r.IsEmpty() &&
        x < r.Right - EditButtonWidth())
      return;
  }
  int dataCol = cell.X >= 0 ? GridToColumnIndex(cell.X) : -1;
  if (dataCol < 0 || dataCol >= columns_->Count()) return;
  TColumnEx* c = columns_->Items(dataCol);
  if (cell.Y >= 0 && cell.Y < TitleRows()) {
    // Fires for any left release on a data column's title, including after a title button click.
    if (OnTitleClick) OnTitleClick(c);
    return;
  }
  if (!dataLink_->Active() || cell.Y - TitleRows() >= dataLink_->RecordCount()) return;
  // OnCellClick gets the selected column when one exists, and the clicked column otherwise.
  if (OnCellClick) OnCellClick(columns_->Items(SelectedIndex() >= 0 ? SelectedIndex() : dataCol));
  // The value steps only when press and release were on the same step cell, for a single click, on
  // a column that does not step on double click.
  if (!shift.Contains(ssDouble) && cell.X == in.checkCol && cell.Y == in.checkRow &&
      IsStepColumn(c) && !c->DblClickNextVal() && c->CanModify(false) && c->CanModify(true))
    c->SetNextFieldValue(shift.Contains(ssShift) ? -1.0 : 1.0);
  in.checkCol = in.checkRow = -1;
}

bool TCustomDBGridEx::DoMouseWheel(TShiftState shift, int wheelDelta, const TPoint& mousePos) {
  if (dataLink_->Active() && wheelDelta != 0) {
    // Each wheel event moves one record: a negative delta goes forward. The wheel is always
    // reported as handled.
    WritePending(dataLink_.get());
    dataLink_->DataSet()->MoveBy(wheelDelta < 0 ? 1 : -1);
  }
  return true;
}

bool TCustomDBGridEx::InputMessage(TMessage& m) {
  switch (m.Msg) {
    case WM_TIMER:
      if (static_cast<unsigned>(m.WParam) == kSearchTimer) {
        StopIncSearch();
        return true;
      }
      // Each auto-scroll tick moves one record toward the mouse and re-arms the timer from the
      // current distance. Once the mouse is back among the rows, the timer stops.
      if (static_cast<unsigned>(m.WParam) == kAutoScrollTimer && input_ &&
          input_->DragsRecords() && dataLink_->Active()) {
        TGridDrawInfo info;
        CalcDrawInfo(info);
        int y = input_->lastMouse.y;
        int top = info.Vert.FixedBoundary;
        int bottom = std::min(info.Vert.GridBoundary, ClientHeight());
        int dist = 0;
        if (y < top) {
          ExtendMouseSelection(-1, Col());
          dist = top - y;
        } else if (y >= bottom) {
          ExtendMouseSelection(1, Col());
          dist = y - bottom + 1;
        }
        if (dist > 0)
          SetTimer(kAutoScrollTimer, static_cast<unsigned>(std::max(0, 200 - 10 * dist)));
        else
          KillTimer(kAutoScrollTimer);
        return true;
      }
      return false;
    case CM_HINTSHOW:
      return CellHint(reinterpret_cast<THintInfo*>(m.LParam));
    case WM_CANCELMODE:
    case CM_CANCELMODE:
      // Cancel mode drops a title press, auto-scroll and drag state, then returns false so other
      // handling still runs.
      if (PressedTitleColumn() >= 0) {
        SetPressedTitle(-1, false);
        if (GetCapture() == this) ReleaseCapture();
      }
      KillTimer(kAutoScrollTimer);
      if (input_) input_->mouseState = msIdle;
      return false;
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------
// Scroll bars

void TCustomDBGridEx::ModifyScrollBar(int bar, int code, int pos) {
  if (bar != SB_VERT) {
    // On the horizontal bar, tracking turns live thumb moves into final positions, so the view
    // follows the thumb. The vertical bar moves the dataset instead of the view.
    if (code == SB_THUMBTRACK && HorzScrollBar()->Tracking()) code = SB_THUMBPOSITION;
    TCustomGrid::ModifyScrollBar(bar, code, pos);
    return;
  }
  if (!dataLink_->Active()) return;
  TDataSet* ds = dataLink_->DataSet();
  TInputState& in = Input();
  WritePending(dataLink_.get());
  switch (code) {
    case SB_LINEUP:
      // Moves one record above the top buffer row. For example, active record 2 gives MoveBy(-3).
      ds->MoveBy(-dataLink_->ActiveRecord() - 1);
      break;
    case SB_LINEUP + 1:  // line down
      // Moves one record past the bottom row. For example, RecordCount 10 and active record 2 give
      // +8.
      ds->MoveBy(dataLink_->RecordCount() - dataLink_->ActiveRecord());
      break;
    case SB_PAGEUP:
      ds->MoveBy(-VisibleDataRows());
      break;
    case SB_PAGEUP + 1:  // page down
      ds->MoveBy(VisibleDataRows());
      break;
    case SB_TOP:
      ds->First();
      break;
    case SB_BOTTOM:
      ds->Last();
      break;
    case SB_THUMBTRACK:
      if (!VertScrollBar()->Tracking()) break;
      in.skipThumbPosition = true;
      [[fallthrough]];
    case SB_THUMBPOSITION:
      if (code == SB_THUMBPOSITION && in.skipThumbPosition) {
        in.skipThumbPosition = false;
        break;
      }
      // A sequenced dataset takes pos as a record number. For example, RecNo 10 and pos 25 give
      // +15. Otherwise positions 0, 1, 3 and 4 mean first, page up, page down and last, and any
      // other pos does nothing.
      if (ds->IsSequenced()) {
        if (pos <= 1)
          ds->First();
        else if (pos < ds->RecordCount())
          ds->MoveBy(pos - ds->RecNo());
        else
          ds->Last();
      } else {
        switch (pos) {
          case 0: ds->First(); break;
          case 1: ds->MoveBy(-VisibleDataRows()); break;
          case 3: ds->MoveBy(VisibleDataRows()); break;
          case 4: ds->Last(); break;
          default: break;
        }
      }
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// Tool-tips

bool TCustomDBGridEx::CellHint(THintInfo* info) {
  // No hint while the mouse is captured by any window.
  if (info == nullptr || GetCapture() != nullptr) return false;
  TGridCoord cell = MouseCoord(info->CursorPos.x, info->CursorPos.y);
  int dataCol = cell.X >= 0 ? GridToColumnIndex(cell.X) : -1;
  if (dataCol < 0 || dataCol >= columns_->Count()) return false;
  TColumnEx* c = columns_->Items(dataCol);
  TRect r = CellRect(cell.X, cell.Y);
  AnsiString text;
  const TFont* font = nullptr;
  // The text must fit in the cell width less 4 pixels. Data cells also lose the width of their
  // edit buttons.
  int room = r.Width() - 4;
  if (cell.Y >= 0 && cell.Y < TitleRows()) {
    // A title's own hint is shown whether or not the caption fits.
    if (!c->Title()->Hint().empty()) {
      info->HintStr = c->Title()->Hint();
      info->CursorRect = r;
      return true;
    }
    if (!c->Title()->ToolTips()) return false;
    text = c->Title()->Caption();
    font = c->Title()->Font();
  } else {
    int dataRow = cell.Y - TitleRows();
    if (!c->ToolTips() || !dataLink_->Active() || dataRow < 0 ||
        dataRow >= dataLink_->RecordCount())
      return false;
    // The link points at the hovered row only while its display text is read. The guard restores
    // the active record even if that raises.
    int saved = dataLink_->ActiveRecord();
    dataLink_->SetActiveRecord(dataRow);
    {
      TScopeExit restoreRecord([&] { dataLink_->SetActiveRecord(saved); });
      text = c->GetDisplayText();
    }
    font = c->Font();
    room -= EditButtonsWidth(c);
  }
  // A hint appears only for text that does not fit. For example, in a 60-pixel cell the room is
  // 56, so a 70-pixel text gets a hint.
  if (text.empty() || FontMetrics().TextWidth(*font, text) <= room) return false;
  // The whole text over the cell it does not fit.
  info->HintStr = text;
  info->CursorRect = r;
  return true;
}
