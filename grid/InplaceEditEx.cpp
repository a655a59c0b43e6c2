// The data grid's in-place editor and its drop-downs (see InplaceEditEx.h).
#include "grid/InplaceEditEx.h"

#include <algorithm>

#include "grid/DBGridEx.h"
#include "grid/DBGridExColumns.h"
#include "grid/DBLookupEx.h"
#include "grid/EditButtonsEx.h"
#include "grid/GridDataLinkEx.h"
#include "grid/GridExUtils.h"
#include "platform/core/AnsiText.h"
#include "platform/core/NumFormat.h"
#include "platform/core/SysInfo.h"
#include "platform/data/Dataset.h"
#include "platform/data/Fields.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/FontMetrics.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"
#include "platform/ui/Frames3D.h"
#include "platform/ui/Messages.h"
#include "platform/ui/SysColors.h"

namespace {

// Row height in pixels of the pick list; DropDown sizes the list from it and CloseUp turns a
// resized list's height back into DropDownRows with it.
constexpr int kPickItemHeight = 11;
// Milliseconds of pause after which type-ahead in the pick list starts a new search.
constexpr int kTypeAheadMs = 2000;
// Byte cap on the type-ahead text; keys past it are not added but the search still runs with the
// text kept.
constexpr size_t kMaxSearchText = 32;

// A function-local static so tests can replace the tick source through SetPopupTickSourceForTest;
// while it is empty, PopupTickCount falls back to GetTickCount.
std::function<std::uint32_t()>& TickSource() {
  static std::function<std::uint32_t()> source;
  return source;
}

// True only when every name in the semicolon list exists in the field's dataset and can be
// modified; empty names, as in "A;;B" or a trailing ';', are skipped. For "A;B" the loop checks A,
// then B, then start becomes size+1 and the loop ends. A field without a dataset is never
// modifiable.
bool KeyFieldsModifiable(TField* f) {
  TDataSet* ds = f->DataSet();
  if (ds == nullptr) return false;
  AnsiString names = f->KeyFields();
  size_t start = 0;
  while (start <= names.size()) {
    size_t end = names.find(';', start);
    if (end == std::string::npos) end = names.size();
    AnsiString name = names.substr(start, end - start);
    if (!name.empty()) {
      TField* k = ds->FindField(name);
      if (k == nullptr || !k->CanModify()) return false;
    }
    start = end + 1;
  }
  return true;
}

}  // namespace

std::uint32_t PopupTickCount() { return TickSource() ? TickSource()() : GetTickCount(); }

void SetPopupTickSourceForTest(std::function<std::uint32_t()> source) {
  TickSource() = std::move(source);
}

// An explicit button style decides alone; only cbsAuto derives the style from the field, checking
// a lookup first, then the pick list, then a date type.
TEditStyle GetColumnEditStyle(TColumnEx* column, bool forEditor) {
  switch (column->ButtonStyle()) {
    case cbsEllipsis: return esEllipsis;
    case cbsUpDown: return esUpDown;
    case cbsDropDown: return esDropDown;
    case cbsNone: return esSimple;
    case cbsAuto: break;
  }
  TField* f = column->Field();
  TCustomDBGridEx* grid = column->Grid();
  if (f && f->Lookup() && !f->KeyFields().empty()) {
    // A lookup column gets the data list only when its key fields can change (or the grid is
    // designing), the column is not explicitly read-only, and the grid and its link are active and
    // writable; otherwise it edits as plain text.
    bool ok = grid && (KeyFieldsModifiable(f) || grid->IsDesigning()) &&
              !(column->AssignedValues().Contains(cvReadOnly) && column->ReadOnly()) &&
              !grid->ReadOnly() && grid->DataLink()->Active() && !grid->DataLink()->ReadOnly();
    return ok ? esDataList : esSimple;
  }
  // For drawing (forEditor false) a column with an image list does not get the pick-list button,
  // while the editor still does.
  if (column->HasPickList() && column->PickList()->Count() > 0 && !column->ReadOnly() &&
      (forEditor || column->ImageList() == nullptr))
    return esPickList;
  if (f && (f->DataType() == ftDate || f->DataType() == ftDateTime) && !column->ReadOnly())
    return esDateCalendar;
  return esSimple;
}

TEditButtonsEx* TColumnEx::EditButtons() const {
  // Created on first use; the method is const, so editButtons_ is declared mutable for this.
  if (!editButtons_) editButtons_ = std::make_shared<TEditButtonsEx>(const_cast<TColumnEx*>(this));
  return editButtons_.get();
}

int EditButtonsWidth(TColumnEx* column) {
  TCustomDBGridEx* grid = column->Grid();
  bool flat = grid && grid->Flat();
  // The standard button width is the flat button width plus one separator pixel, or the system's
  // vertical scroll bar width.
  int standard = flat ? FlatButtonWidth() + 1 : GetSystemMetrics(SM_CXVSCROLL);
  int width = GetColumnEditStyle(column, false) == esSimple ? 0 : standard;
  TEditButtonsEx* buttons = column->EditButtons();
  for (int i = 0; i < buttons->Count(); ++i) {
    TEditButtonEx* b = buttons->Items(i);
    if (!b->Visible()) continue;
    // A width of zero or less means standard width. In flat mode a drop-down column with visible
    // extra buttons of widths 0 and 20 gives standard + standard + 21.
    width += b->Width() > 0 ? b->Width() + (flat ? 1 : 0) : standard;
  }
  return width;
}

int IndexOfText(TStrings* list, const AnsiString& text, bool partial) {
  if (list == nullptr) return -1;
  for (int i = 0; i < list->Count(); ++i) {
    AnsiString item = list->Strings(i);
    // A partial match compares only as many leading bytes of each item as the text has, so "ab"
    // finds "Abc" case-insensitively; the first match wins.
    if (partial) item = LeadingBytes(item, text.size());
    if (AnsiCompareText(item, text) == 0) return i;
  }
  return -1;
}

// ---------------------------------------------------------------------------
// TPopupListbox

TPopupListbox::TPopupListbox(TComponent* owner, TDBGridInplaceEdit* editor)
    : TCustomListBox(owner), editor_(editor) {
  // Integral height keeps whole rows visible, matching the height DropDown computes from
  // kPickItemHeight.
  SetIntegralHeight(true);
  SetItemHeight(kPickItemHeight);
  SetVisible(false);
  SetTabStop(false);
}

void TPopupListbox::KeyPress(char& key) {
  auto byte = static_cast<unsigned char>(key);
  // Backspace and Escape only reset the search and still reach the base handler; printable bytes
  // are consumed here after moving the selection.
  if (key == '\b' || key == '\x1b') {
    searchText_.clear();
  } else if (byte >= 32) {
    std::uint32_t now = PopupTickCount();
    // Unsigned subtraction keeps the pause test right when the tick counter wraps.
    if (now - searchTick_ > static_cast<std::uint32_t>(kTypeAheadMs)) searchText_.clear();
    searchTick_ = now;
    if (searchText_.size() < kMaxSearchText) searchText_ += key;
    int found = IndexOfText(Items(), searchText_, true);
    if (found >= 0) SetItemIndex(found);
    key = 0;
  }
  TCustomListBox::KeyPress(key);
}

void TPopupListbox::MouseMove(TShiftState shift, int x, int y) {
  // Hovering moves the selection only while no mouse button is held.
  if (!shift.Contains(ssLeft) && !shift.Contains(ssRight) && !shift.Contains(ssMiddle)) {
    int i = ItemAtPos(TPoint{x, y}, true);
    if (i >= 0 && i != ItemIndex()) SetItemIndex(i);
  }
  TCustomListBox::MouseMove(shift, x, y);
}

void TPopupListbox::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  TCustomListBox::MouseUp(button, shift, x, y);
  // Releasing the left button inside the list accepts the item under it; releasing outside closes
  // the list without accepting.
  if (button == mbLeft && editor_)
    editor_->CloseUp(x >= 0 && x < Width() && y >= 0 && y < Height());
}

// ---------------------------------------------------------------------------
// TPopupMonthCalendarEx: a title row (month), a row of weekday names and
// six rows of seven days, Sunday first.

namespace {
// Cell width and height of a day, and the title row's height, in pixels.
constexpr int kDayW = 24, kDayH = 16, kTitleH = 20;
}

TPopupMonthCalendarEx::TPopupMonthCalendarEx(TComponent* owner, TDBGridInplaceEdit* editor)
    : TCustomControl(owner), editor_(editor) {
  SetVisible(false);
  SetColor(clWindow);
  TPoint size = MinimumSize();
  SetBounds(0, 0, size.x, size.y);
}

// Seven day columns, and a title row plus a weekday row plus six weeks in height, with 2 pixels of
// border on every side.
TPoint TPopupMonthCalendarEx::MinimumSize() { return TPoint{7 * kDayW + 4, kTitleH + 7 * kDayH + 4}; }

void TPopupMonthCalendarEx::SetDate(TDateTime value) {
  // Only the whole day is kept; the time of day is dropped.
  date_ = static_cast<double>(static_cast<long long>(static_cast<double>(value)));
  Invalidate();
}

TDateTime TPopupMonthCalendarEx::FirstShown() const {
  unsigned short y, m, d;
  DecodeDate(date_, y, m, d);
  TDateTime first = EncodeDate(y, m, 1);
  // DayOfWeek gives 1 for Sunday, so the grid starts on the Sunday on or before the 1st: a month
  // starting on a Wednesday (4) shows three days of the previous month first.
  return static_cast<double>(first) - (DayOfWeek(first) - 1);
}

bool TPopupMonthCalendarEx::DayAt(int x, int y, TDateTime& day) const {
  int top = 2 + kTitleH + kDayH;
  // The title and weekday rows are outside the hit area; for x = 2 + 30 the column is 1, the
  // second day of its week.
  if (x < 2 || x >= 2 + 7 * kDayW || y < top || y >= top + 6 * kDayH) return false;
  int col = (x - 2) / kDayW, row = (y - top) / kDayH;
  day = static_cast<double>(FirstShown()) + row * 7 + col;
  return true;
}

void TPopupMonthCalendarEx::Paint() {
  TCanvas* c = Canvas();
  TRect r = ClientRect();
  c->Brush()->SetColor(Color());
  c->FillRect(r);
  TRect frame = r;
  DrawEdge(c, frame, BDR_RAISEDOUTER, BF_RECT);
  unsigned short y, m, d;
  DecodeDate(date_, y, m, d);
  c->Font()->Assign(Font());
  c->TextOut(4, 2, IntToStr(y) + "年" + IntToStr(m) + "月");
  static const char* kDays[7] = {"日", "一", "二", "三", "四", "五", "六"};
  for (int i = 0; i < 7; ++i) c->TextOut(2 + i * kDayW + 4, 2 + kTitleH, kDays[i]);
  TDateTime first = FirstShown();
  // 42 cells cover six full weeks; days of neighbouring months use gray text and the chosen day is
  // highlighted.
  for (int i = 0; i < 42; ++i) {
    TDateTime day = static_cast<double>(first) + i;
    unsigned short dy, dm, dd;
    DecodeDate(day, dy, dm, dd);
    int x = 2 + (i % 7) * kDayW, top = 2 + kTitleH + kDayH + (i / 7) * kDayH;
    // Whole day numbers are compared, so any time part of a cell date is ignored.
    bool current = static_cast<long long>(static_cast<double>(day)) ==
                   static_cast<long long>(static_cast<double>(date_));
    if (current) {
      c->Brush()->SetColor(clHighlight);
      c->FillRect(TRect(x, top, x + kDayW, top + kDayH));
    }
    c->Brush()->SetStyle(bsClear);
    c->Font()->SetColor(current ? clHighlightText : dm == m ? clWindowText : clGrayText);
    c->TextOut(x + 4, top, IntToStr(dd));
    c->Brush()->SetStyle(bsSolid);
  }
}

void TPopupMonthCalendarEx::KeyDown(std::uint16_t& key, TShiftState shift) {
  switch (key) {
    case VK_RETURN:
    case VK_ESCAPE:
      if (editor_) editor_->CloseUp(key == VK_RETURN);
      key = 0;
      return;
    case VK_LEFT: SetDate(static_cast<double>(date_) - 1); key = 0; return;
    case VK_RIGHT: SetDate(static_cast<double>(date_) + 1); key = 0; return;
    case VK_UP: SetDate(static_cast<double>(date_) - 7); key = 0; return;
    case VK_DOWN: SetDate(static_cast<double>(date_) + 7); key = 0; return;
    case VK_PRIOR:
    case VK_NEXT: {
      unsigned short y, m, d;
      DecodeDate(date_, y, m, d);
      // Page Up and Page Down move one month, wrapping the year at January and December.
      int month = m + (key == VK_NEXT ? 1 : -1), year = y;
      if (month < 1) { month = 12; --year; }
      if (month > 12) { month = 1; ++year; }
      TDateTime next;
      while (!TryEncodeDate(year, month, d, next)) --d;
      SetDate(next);
      key = 0;
      return;
    }
    default:
      TCustomControl::KeyDown(key, shift);
  }
}

void TPopupMonthCalendarEx::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TCustomControl::MouseDown(button, shift, x, y);
  // A press reported outside the control's bounds closes the calendar without accepting.
  if (x < 0 || y < 0 || x >= Width() || y >= Height()) {
    if (editor_) editor_->CloseUp(false);
  }
}

void TPopupMonthCalendarEx::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  TCustomControl::MouseUp(button, shift, x, y);
  if (button != mbLeft || editor_ == nullptr) return;
  if (x < 0 || y < 0 || x >= Width() || y >= Height()) {
    editor_->CloseUp(false);
    return;
  }
  TDateTime day;
  // Clicks on the title or weekday rows choose nothing and leave the calendar open.
  if (DayAt(x, y, day)) {
    SetDate(day);
    editor_->CloseUp(true);
  }
}

// ---------------------------------------------------------------------------
// TDBGridInplaceEdit

TDBGridInplaceEdit::TDBGridInplaceEdit(TComponent* owner) : TInplaceEdit(owner) {
  mainButton_ = new TEditButtonControlEx(this);
  mainButton_->SetParent(this);
  mainButton_->SetVisible(false);
  // The column's OnEditButtonDown may take the press; otherwise the top half steps up and any
  // other press goes to ButtonDown as a step down or a drop-down.
  mainButton_->OnDownNotify = [this](TObject* sender, bool topButton, bool& autoRepeat) {
    SetFocus();
    bool handled = false;
    TColumnEx* c = Column();
    if (c && c->OnEditButtonDown) c->OnEditButtonDown(sender, topButton, autoRepeat, handled);
    if (!handled) ButtonDown(!topButton);
  };
  mainButton_->OnButtonClick = [this](TObject* sender) { EditButtonClick(sender); };
  // Releasing outside the button clears justDropped_, so the click that follows may close the list
  // it opened.
  mainButton_->OnButtonMouseUp = [this](TObject*, TMouseButton, TShiftState, int x, int y) {
    if (x < 0 || y < 0 || x >= mainButton_->Width() || y >= mainButton_->Height())
      justDropped_ = false;
  };
}

TDBGridInplaceEdit::~TDBGridInplaceEdit() {
  // The buttons' windows live inside the edit widget, which goes before the
  // window base would let its children go: they leave first.
  for (TEditButtonControlEx* b : extraButtons_) delete b;
  delete mainButton_;
  delete pickGrip_;
  delete dataGrip_;
}

TSizeGripEx* TDBGridInplaceEdit::ListGrip() const {
  // Only the pick list and the data list have grips; the calendar has none.
  return activeList_ == pickList_ ? pickGrip_ : activeList_ == dataList_ ? dataGrip_ : nullptr;
}

TCustomDBGridEx* TDBGridInplaceEdit::DBGrid() const {
  return dynamic_cast<TCustomDBGridEx*>(Grid());
}

TColumnEx* TDBGridInplaceEdit::Column() const {
  TCustomDBGridEx* g = DBGrid();
  if (g == nullptr) return nullptr;
  int i = g->CurrentColumnIndex();
  return i >= 0 ? g->Columns()->Items(i) : nullptr;
}

bool TDBGridInplaceEdit::CanModifyCell(bool tryEdit) {
  TColumnEx* c = Column();
  TCustomDBGridEx* g = DBGrid();
  return c && g && !g->ReadOnly() && g->Options().Contains(dgEditing) && c->CanModify(tryEdit);
}

void TDBGridInplaceEdit::SetEditStyle(TEditStyle style) {
  // Each popup is created once on first need and kept; a change of style only switches
  // activeList_. Read-only state and buttons are refreshed on every call, because the column may
  // have changed even when the style did not.
  if (style != editStyle_) {
    editStyle_ = style;
    switch (style) {
      case esPickList:
        if (!pickList_) {
          pickList_ = new TPopupListbox(this, this);
          pickGrip_ = new TSizeGripEx(pickList_);
          // A grip resize marks the pick list as sized, which makes CloseUp store its rows and
          // width in the column.
          pickGrip_->OnResized = [this](TObject*) { pickList_->SetSized(true); };
        }
        activeList_ = pickList_;
        break;
      case esDateCalendar:
        if (!calendar_) calendar_ = new TPopupMonthCalendarEx(this, this);
        activeList_ = calendar_;
        break;
      case esDataList:
        if (!dataList_) {
          dataList_ = new TPopupDataListEx(this, this);
          dataGrip_ = new TSizeGripEx(dataList_);
          // After a grip resize the data list fits its height to its rows.
          dataGrip_->OnResized = [this](TObject*) { dataList_->FitToHeight(); };
        }
        activeList_ = dataList_;
        break;
      default:
        activeList_ = nullptr;
        break;
    }
  }
  if (TColumnEx* c = Column()) SetReadOnly(c->ReadOnly());
  UpdateEditButtons();
}

void TDBGridInplaceEdit::UpdateEditButtons() {
  TColumnEx* c = Column();
  TCustomDBGridEx* g = DBGrid();
  bool flat = g && g->Flat();
  int standard = flat ? FlatButtonWidth() + 1 : GetSystemMetrics(SM_CXVSCROLL);
  TEditButtonsEx* items = c ? c->EditButtons() : nullptr;
  int extra = items ? items->Count() : 0;
  // Button controls are only ever added; those beyond the current column's count are hidden below.
  // Each handler captures its index and checks it against the column's count again, since the
  // current column may have changed.
  while (static_cast<int>(extraButtons_.size()) < extra) {
    auto* b = new TEditButtonControlEx(this);
    b->SetParent(this);
    int index = static_cast<int>(extraButtons_.size());
    b->OnDownNotify = [this, index](TObject* sender, bool topButton, bool& autoRepeat) {
      TColumnEx* col = Column();
      if (!col || index >= col->EditButtons()->Count()) return;
      bool handled = false;
      TEditButtonEx* item = col->EditButtons()->Items(index);
      if (item->OnDown) item->OnDown(sender, topButton, autoRepeat, handled);
      if (!handled && item->DropdownMenu()) {
        // The button's menu drops down under its bottom-left corner.
        auto* control = static_cast<TEditButtonControlEx*>(sender);
        TPopupMenu* menu = item->DropdownMenu();
        menu->PopupComponent = this;
        TPoint at = control->ClientToScreen(TPoint{0, control->Height()});
        menu->Popup(at.x, at.y);
        // The button is sent a button-up after the menu's Popup call so it does not stay drawn as
        // pressed.
        control->Perform(WM_LBUTTONUP, 0, 0);
      }
    };
    b->OnButtonClick = [this, index](TObject* sender) {
      TColumnEx* col = Column();
      if (!col || index >= col->EditButtons()->Count()) return;
      bool handled = false;
      TEditButtonEx* item = col->EditButtons()->Items(index);
      if (item->OnClick) item->OnClick(sender, handled);
    };
    extraButtons_.push_back(b);
  }
  // Widths: the main button next to the text, the column's buttons outside
  // it, its last one at the outer edge.
  std::vector<std::pair<TEditButtonControlEx*, int>> strip;
  bool mainShown = editStyle_ != esSimple && c != nullptr;
  if (c) {
    mainButton_->SetStyle(editStyle_ == esEllipsis ? ebsEllipsisEx
                          : editStyle_ == esUpDown ? ebsUpDownEx
                                                   : ebsDropDownEx);
    mainButton_->SetFlat(flat);
  }
  mainButton_->SetVisible(mainShown);
  if (mainShown) strip.push_back({mainButton_, standard});
  for (size_t i = 0; i < extraButtons_.size(); ++i) {
    TEditButtonControlEx* b = extraButtons_[i];
    // Controls past the column's button count, or whose item is invisible, are hidden and take no
    // space.
    bool shown = static_cast<int>(i) < extra && items->Items(static_cast<int>(i))->Visible();
    b->SetVisible(shown);
    if (!shown) continue;
    TEditButtonEx* item = items->Items(static_cast<int>(i));
    b->SetStyle(item->Style());
    b->SetFlat(flat);
    int w = item->Width() >= 1 ? item->Width() : standard;
    strip.push_back({b, w});
  }
  int h = ClientHeight();
  int bh = h;
  // A button whose width is under two thirds of the client height is drawn square, otherwise at
  // full height; the smallest height wins. With h = 20, w = 17 gives 20 (20 > 26 fails) and w = 12
  // gives 12 (20 > 18).
  for (auto& [b, w] : strip) bh = std::min(bh, h > (w * 3 + 1) / 2 ? w : h);
  int x = Width();
  // Buttons are placed right to left from the edit's width, so the last strip entry ends at the
  // outer edge and the main button lies nearest the text.
  for (auto it = strip.rbegin(); it != strip.rend(); ++it) {
    x -= it->second;
    it->first->SetBounds(x, 0, it->second, std::max(bh, 1));
  }
  // buttonWidth_ is the strip's total width, zero when no button shows.
  buttonWidth_ = Width() - x;
  // The text keeps clear of the button strip.
  SetTextMargins(0, 0, buttonWidth_, 0);
}

void TDBGridInplaceEdit::Move(const TRect& r) {
  TInplaceEdit::Move(r);
  // Buttons are placed again after every move, since their heights and positions follow the edit's
  // size.
  UpdateEditButtons();
}

void TDBGridInplaceEdit::UpdateContents() {
  TCustomDBGridEx* g = DBGrid();
  TColumnEx* c = Column();
  // An open list is closed without accepting before the editor takes the new cell's contents.
  if (listVisible_) CloseUp(false);
  if (g == nullptr || c == nullptr) {
    TInplaceEdit::UpdateContents();
    return;
  }
  SetEditStyle(GetColumnEditStyle(c, true));
  Font()->Assign(c->Font());
  TColCellParamsEx p;
  p.Font = Font();
  c->FillColCellParams(&p);
  // p.Font points at the editor's own font again after the column filled the parameters, so the
  // handlers below change the editor's font.
  p.Font = Font();
  p.Background = c->Color();
  p.State = 2;  // focused
  p.Text = g->GetEditText(g->Col(), g->Row());
  p.ReadOnly = !c->CanModify(false);
  bool wasReadOnly = p.ReadOnly;
  if (g->OnGetCellParams) g->OnGetCellParams(g, c, p.Font, p.Background, TGridDrawState{gdFocused});
  c->GetColCellParams(true, &p);
  SetColor(p.Background);
  // Read-only is applied here only when the handlers changed it; readOnlyFromParams_ keeps that
  // fact.
  readOnlyFromParams_ = p.ReadOnly != wasReadOnly;
  if (readOnlyFromParams_) SetReadOnly(p.ReadOnly);
  TInplaceEdit::UpdateContents();
  g->SetEditTextEx(Text());
  TField* f = c->Field();
  // The edit value is the key field values for a lookup, the field's text for a non-null key pick
  // list, and null otherwise.
  if (f && f->Lookup() && !f->KeyFields().empty() && f->DataSet())
    g->SetEditValue(f->DataSet()->FieldValues(f->KeyFields()));
  else
    g->SetEditValue(f && c->ColumnKind() == ckKeyPickList && !f->IsNull() ? Variant(f->Text())
                                                                            : Variant::Null());
}

// --- drop-downs --------------------------------------------------------------

bool TDBGridInplaceEdit::PlaceList(TWinControl* list, int height) {
  // The list is parented to the form when there is one, so it is not clipped by the grid;
  // otherwise to the grid or the editor itself.
  TWinControl* host = GetParentForm();
  if (host == nullptr) host = Grid() ? static_cast<TWinControl*>(Grid()) : this;
  if (list->Parent() != host) list->SetParent(host);
  TPoint p = host->ScreenToClient(ClientToScreen(TPoint{0, 0}));
  TRect work = host->ClientRect();
  int y = p.y + Height();
  int width = std::min(list->Width(), work.Width());
  bool below;
  // Below if it fits, above if that fits, else whichever side has more room, clipped to it. With
  // work 0..600, an editor at 500 of height 20 and a list of 150: 670 > 600, 350 >= 0, so the list
  // opens above at y 350.
  if (y + height <= work.Bottom) {
    below = true;
  } else if (p.y - height >= work.Top) {
    below = false;
  } else {
    below = work.Bottom - y >= p.y - work.Top;
  }
  if (below) {
    height = std::min(height, work.Bottom - y);
  } else {
    height = std::min(height, p.y - work.Top);
    y = p.y - height;
  }
  int x = p.x;
  // The list is pushed left to stay inside; when it is wider than the work area its left edge
  // wins.
  if (x + width > work.Right) x = work.Right - width;
  x = std::max(x, work.Left);
  list->SetBounds(x, y, width, height);
  list->SetVisible(true);
  list->BringToFront();
  return below;
}

void TDBGridInplaceEdit::DropDown() {
  if (listVisible_ || activeList_ == nullptr) return;
  TColumnEx* c = Column();
  if (c == nullptr) return;
  int height = 0;
  if (activeList_ == pickList_) {
    pickList_->SetColor(Color());
    pickList_->Font()->Assign(Font());
    TStrings* picks = c->PickList();
    TStrings* keys = c->KeyList();
    TStrings* items = pickList_->Items();
    items->BeginUpdate();
    items->Clear();
    pickKeys_.clear();
    bool keyed = keys && keys->Count() > 0;
    // With a key list only as many picks are shown as both lists have, keeping pick and key
    // indexes aligned.
    int n = keyed ? std::min(keys->Count(), picks->Count()) : picks->Count();
    for (int i = 0; i < n; ++i) items->Add(picks->Strings(i));
    items->EndUpdate();
    int rows = static_cast<int>(c->DropDownRows());
    int count = items->Count();
    // Three items with eight drop-down rows give 3 x 11 + 4 = 37 pixels.
    height = (count < rows ? count : rows) * kPickItemHeight + 4;
    TField* f = c->Field();
    // A null field selects nothing; a keyed list looks the text up in the column's pick list,
    // whose indexes match the shown items.
    if (f && f->IsNull())
      pickList_->SetItemIndex(-1);
    else
      pickList_->SetItemIndex(keyed ? picks->IndexOf(Text()) : items->IndexOf(Text()));
    int width = Width();
    // The list is at least as wide as the editor and widened to the longest item plus 4 pixels.
    for (int i = 0; i < count; ++i)
      width = std::max(width, FontMetrics().TextWidth(*Font(), items->Strings(i)) + 4);
    pickList_->SetBounds(0, 0, width, height);
    pickList_->SetSized(false);
  } else if (activeList_ == dataList_) {
    TField* f = c->Field();
    TDataSet* lookup = f ? f->LookupDataSet() : nullptr;
    dataList_->SetColor(Color());
    dataList_->Font()->Assign(Font());
    dataList_->SpecRow()->Assign(c->DropDownSpecRow());
    int rows = static_cast<int>(c->DropDownRows());
    // The record count shrinks the row count only for an active, sequenced lookup dataset with
    // fewer records than DropDownRows.
    int n = lookup && lookup->Active() && lookup->IsSequenced() ? lookup->RecordCount() : 0;
    dataList_->SetRowCount(n > 0 && n < rows ? n : rows);
    dataList_->SetShowTitles(c->DropDownShowTitles());
    AnsiString listFields = c->LookupDisplayFields();
    if (listFields.empty() && f) listFields = f->LookupResultField();
    int display = 0, index = 0;
    size_t start = 0;
    // The index of the lookup result field among the display fields picks the display column:
    // "Code;Name" with result "Name" gives 1, and no match leaves 0.
    while (f && start <= listFields.size()) {
      size_t end = listFields.find(';', start);
      if (end == std::string::npos) end = listFields.size();
      if (AnsiCompareText(listFields.substr(start, end - start), f->LookupResultField()) == 0)
        display = index;
      ++index;
      start = end + 1;
    }
    dataList_->SetKeyValue(DBGrid()->EditValue());
    dataList_->SetList(lookup, f ? f->LookupKeyFields() : AnsiString(), listFields, display);
    int width = c->DropDownWidth() > 0 ? c->DropDownWidth() : Width();
    dataList_->SetBounds(0, 0, std::max(width, Width()), dataList_->Height());
    height = dataList_->Height();
  } else if (activeList_ == calendar_) {
    calendar_->SetColor(Color());
    calendar_->Font()->Assign(Font());
    // Text that is no date (typed by hand, half a date) opens today.
    TDateTime d;
    if (!TryStrToDateTime(Text(), d)) d = Date();
    calendar_->SetDate(d);
    TPoint size = TPopupMonthCalendarEx::MinimumSize();
    calendar_->SetBounds(0, 0, size.x, size.y);
    height = size.y;
  }
  bool below = PlaceList(activeList_, height);
  if (TSizeGripEx* grip = ListGrip()) {
    // The grip sits in the corner away from the cell.
    grip->SetPosition(below ? 2 : 1);
    grip->SetVisible(c->DropDownSizing());
  }
  // The data list's sized flag is reset on every drop-down, whichever popup opens.
  if (dataList_) dataList_->SetSized(false);
  listVisible_ = true;
  mainButton_->SetAlwaysDown(true);
  dropDownActive_ = true;
  // dropText_ keeps the text from before the drop-down, for CloseUp to restore when it does not
  // accept.
  dropText_ = Text();
  // The focus stays where the typing goes: in the editor, when the grid
  // had it.
  if (!Focused() && Grid() && Grid()->Focused() && CanFocus()) SetFocus();
}

void TDBGridInplaceEdit::CloseUp(bool accept) {
  if (!listVisible_) return;
  mainButton_->SetAlwaysDown(false);
  TColumnEx* c = Column();
  TCustomDBGridEx* g = DBGrid();
  Variant listValue = Variant::Null();
  int chosen = -1;
  if (activeList_ == pickList_ && pickList_) {
    // The chosen item is read while the list is still filled; with a key list the key at that
    // index becomes the value.
    chosen = pickList_->ItemIndex();
    if (chosen >= 0 && c) {
      TStrings* keys = c->KeyList();
      listValue = keys && keys->Count() > 0 ? Variant(keys->Strings(chosen))
                                            : Variant(pickList_->Items()->Strings(chosen));
    }
    // Only a list the user resized stores its size in the column, the rows being its client height
    // over kPickItemHeight.
    if (pickList_->Sized() && c) {
      c->SetDropDownRows(static_cast<unsigned>(pickList_->ClientHeight() / kPickItemHeight));
      c->SetDropDownWidth(pickList_->Width());
    }
  }
  if (activeList_ == dataList_ && dataList_->Sized() && c) {
    c->SetDropDownRows(static_cast<unsigned>(dataList_->RowCount()));
    c->SetDropDownWidth(dataList_->Width());
  }
  activeList_->SetVisible(false);
  dropDownActive_ = false;
  listVisible_ = false;
  // The popup is hidden even without a grid or column; nothing is written then.
  if (c == nullptr || g == nullptr) return;
  if (!accept) {
    // Walking the list showed its items in the editor; the text before
    // the drop-down comes back.
    if ((activeList_ == pickList_ || activeList_ == dataList_) && Text() != dropText_) {
      SetText(dropText_);
      g->SetEditTextEx(dropText_);
    }
    return;
  }
  if (activeList_ == dataList_) {
    TField* f = c->Field();
    // A data-list choice is written only when the key fields and the column can change; otherwise
    // acceptance changes nothing.
    if (f && KeyFieldsModifiable(f) && c->CanModify(true)) {
      AnsiString text = dataList_->SelectedText();
      SetText(text);
      g->SetEditValue(dataList_->KeyValue());
      g->SetEditTextEx(text);
      SelectAll();
    }
    return;
  }
  if (activeList_ == calendar_) {
    // The calendar's choice goes straight into the field as a date, not through the edit text.
    if (c->CanModify(true))
      if (TField* f = c->Field()) f->SetAsDateTime(calendar_->Date());
    return;
  }
  if (activeList_ == pickList_ && !listValue.IsNull() && CanModifyCell(true)) {
    TStrings* keys = c->KeyList();
    // With a key list the editor shows the pick text and the grid's edit value gets the key;
    // without one the item text is both.
    AnsiString text = keys && keys->Count() > 0 ? pickList_->Items()->Strings(chosen)
                                                : listValue.AsString();
    SetText(text);
    g->SetEditTextEx(text);
    if (keys && keys->Count() > 0) g->SetEditValue(listValue);
    SelectAll();
  }
}

// --- typing ------------------------------------------------------------------

void TDBGridInplaceEdit::SetTextSelectTail(const AnsiString& text, size_t typedLength) {
  SetText(text);
  SetSelStart(static_cast<int>(typedLength));
  // The completed part beyond what was typed stays selected: "Apple" with 2 typed bytes selects
  // from 2 for 3 bytes; typing longer than the text selects nothing.
  SetSelLength(static_cast<int>(text.size() - std::min(typedLength, text.size())));
}

void TDBGridInplaceEdit::UpdateEditValue() {
  TCustomDBGridEx* g = DBGrid();
  if (g && CanModifyCell(true)) g->SetEditTextEx(Text());
}

void TDBGridInplaceEdit::ValidateListText(AnsiString& typed) {
  // A single control byte other than backspace passes through untouched.
  if (typed.size() == 1 && static_cast<unsigned char>(typed[0]) < 32 && typed[0] != '\b') return;
  TColumnEx* c = Column();
  TCustomDBGridEx* g = DBGrid();
  if (c == nullptr || g == nullptr) return;
  TColumnKind kind = c->ColumnKind();
  if (editStyle_ == esDataList) {
    ValidateLookupText(typed);
    return;
  }
  // Only key pick-list columns and pick-list editors are matched against the pick list here.
  if (kind != ckKeyPickList && editStyle_ != esPickList) return;
  if (!CanModifyCell(false)) return;
  if (typed == "\b") {
    // Backspace is swallowed for a key pick list, whose text changes only to list values, and
    // passes on for a plain pick list.
    if (kind == ckKeyPickList) typed.clear();
    return;
  }
  // The candidate is the text before the caret plus the typed bytes; any selected tail is dropped.
  AnsiString s = Text().substr(0, static_cast<size_t>(std::max(SelStart(), 0))) + typed;
  int i = IndexOfText(c->PickList(), s, true);
  if (i >= 0) {
    typed.clear();
    if (CanModifyCell(true)) {
      SetTextSelectTail(c->PickList()->Strings(i), s.size());
      g->SetEditTextEx(Text());
      // The open list follows the match, or shows no selection when the match lies past the items
      // shown.
      if (listVisible_ && pickList_) pickList_->SetItemIndex(i < pickList_->Items()->Count() ? i : -1);
    }
  } else if (c->OnNotInList) {
    typed.clear();
    if (!CanModifyCell(true)) return;
    SetText(s);
    SetSelStart(static_cast<int>(s.size()));
    g->SetEditValue(Variant::Null());
    g->SetEditTextEx(s);
    if (listVisible_ && pickList_) pickList_->SetItemIndex(-1);
  }
  // A key pick list never passes a typed byte on; a plain pick list without a match lets it
  // through for normal editing.
  if (kind == ckKeyPickList) typed.clear();
}

void TDBGridInplaceEdit::ValidateLookupText(AnsiString& typed) {
  TColumnEx* c = Column();
  TCustomDBGridEx* g = DBGrid();
  TField* f = c->Field();
  TDataSet* lookup = f ? f->LookupDataSet() : nullptr;
  if (lookup == nullptr || !CanModifyCell(false)) return;
  // Backspace is swallowed; with a lookup the text changes only through a match or OnNotInList.
  if (typed == "\b") {
    typed.clear();
    return;
  }
  AnsiString s = Text().substr(0, static_cast<size_t>(std::max(SelStart(), 0))) + typed;
  typed.clear();
  bool found = false;
  // The lookup dataset's position is saved before Locate and restored after it; a database error
  // counts as no match.
  TBookmarkStr mark = lookup->Bookmark();
  AnsiString result;
  Variant key;
  try {
    found = lookup->Locate(f->LookupResultField(), Variant(s),
                           TLocateOptions{loCaseInsensitive, loPartialKey});
    if (found) {
      result = lookup->FieldByName(f->LookupResultField())->DisplayText();
      key = lookup->FieldValues(f->LookupKeyFields());
    }
  } catch (const EDatabaseError&) {
    found = false;
  }
  // With no saved bookmark the lookup cursor stays where Locate left it.
  if (!mark.empty()) lookup->SetBookmark(mark);
  if (found) {
    if (!CanModifyCell(true)) return;
    SetTextSelectTail(result, s.size());
    g->SetEditValue(key);
    g->SetEditTextEx(Text());
    if (listVisible_ && dataList_) dataList_->SetKeyValue(key);
  } else if (c->OnNotInList) {
    if (!CanModifyCell(true)) return;
    SetText(s);
    SetSelStart(static_cast<int>(s.size()));
    g->SetEditValue(Variant::Null());
    g->SetEditTextEx(s);
    if (listVisible_ && dataList_) dataList_->SetKeyValue(Variant::Null());
  }
}

// True means the paste was handled here, even when it changed nothing; false leaves it to
// PastePlainText and the base editor.
bool TDBGridInplaceEdit::PasteListText() {
  TColumnEx* c = Column();
  TCustomDBGridEx* g = DBGrid();
  if (c == nullptr || g == nullptr) return false;
  bool keyed = c->ColumnKind() == ckKeyPickList;
  if (editStyle_ != esDataList && !keyed) return false;  // an ordinary paste
  if (!CanModifyCell(false) || !Clipboard()->HasFormat(CF_TEXT)) return true;
  AnsiString clip = Clipboard()->AsText();
  if (editStyle_ == esDataList) {
    ValidateLookupText(clip);
    return true;
  }
  AnsiString t = Text();
  size_t start = static_cast<size_t>(std::max(SelStart(), 0));
  size_t end = std::min(t.size(), start + static_cast<size_t>(std::max(SelLength(), 0)));
  // The clipboard text replaces the selection: "abXd" with "X" selected and "cc" pasted gives
  // "abccd".
  AnsiString s = t.substr(0, start) + clip + t.substr(end);
  int i = IndexOfText(c->PickList(), s, true);
  if (i >= 0 && CanModifyCell(true)) {
    SetTextSelectTail(c->PickList()->Strings(i), s.size());
  } else if (c->OnNotInList && CanModifyCell(true)) {
    SetText(s);
    SetSelStart(static_cast<int>(s.size()));
    g->SetEditValue(Variant::Null());
    // i is -1 so an open list clears its selection below.
    i = -1;
  } else {
    return true;  // matches nothing: the paste does nothing
  }
  g->SetEditTextEx(Text());
  if (listVisible_ && pickList_) pickList_->SetItemIndex(i < pickList_->Items()->Count() ? i : -1);
  return true;
}

bool TDBGridInplaceEdit::PastePlainText() {
  const int limit = MaxLength();
  // Only an unmasked editor with a positive MaxLength is handled here; otherwise false leaves the
  // paste to the base editor.
  if (limit <= 0 || IsMasked() || !Clipboard()->HasFormat(CF_TEXT)) return false;
  if (!CanModifyCell(true)) return true;  // a cell that cannot change takes no paste
  const AnsiString before = Text();
  const size_t start = std::min(before.size(), static_cast<size_t>(std::max(SelStart(), 0)));
  const size_t end = std::min(before.size(), start + static_cast<size_t>(std::max(SelLength(), 0)));
  // whole is the length the text would reach without the limit: 8 bytes with 2 selected and 6
  // pasted give 12, so with a limit of 10 a 10-byte result is reported.
  const size_t whole = before.size() - (end - start) + Clipboard()->AsText().size();
  PasteFromClipboard();
  // The cut text stays in the cell; only a paste that changed the text
  // and lost bytes to the limit is reported.
  const AnsiString after = Text();
  if (after != before && whole > static_cast<size_t>(limit) && after.size() < whole)
    MessageDlg("粘贴的文字超过字段长度（" + IntToStr(limit) + " 个字节），超出部分已截去。", mtInformation,
               TMsgDlgButtons{mbOK}, 0);
  return true;
}

void TDBGridInplaceEdit::WndProc(TMessage& message) {
  // The list paste is tried first, then the length-checked paste; only when both decline does the
  // base editor paste.
  if (message.Msg == WM_PASTE && (PasteListText() || PastePlainText())) return;
  TInplaceEdit::WndProc(message);
}

void TDBGridInplaceEdit::KeyPress(char& key) {
  TColumnEx* c = Column();
  auto byte = static_cast<unsigned char>(key);
  // Ctrl+Enter's line feed only means something to a multi-line editor.
  if (key == '\n') {
    key = 0;
    return;
  }
  // The first printable key opens the list on AutoDropDown columns.
  if (byte >= 32 && !listVisible_ && c && c->AutoDropDown() && activeList_) DropDown();
  bool listColumn = c && (c->ColumnKind() == ckKeyPickList || editStyle_ == esPickList ||
                          editStyle_ == esDataList);
  if (listColumn) {
    // A double-byte lead byte is held in keyBuffer_ until its trail byte arrives, so the pair is
    // matched as one character.
    if (keyBuffer_.empty() && IsDBCSLeadByte(byte)) {
      keyBuffer_ = AnsiString(1, key);
      key = 0;
      return;
    }
    keyBuffer_ += key;
    AnsiString typed = keyBuffer_;
    keyBuffer_.clear();
    ValidateListText(typed);
    if (typed.empty()) {
      key = 0;
      return;
    }
    if (typed.size() == 2) {
      // A double-byte character that the list did not take: typed as is.
      if (!ReadOnly()) SetSelText(typed);
      key = 0;
      return;
    }
    key = typed[0];
  }
  TInplaceEdit::KeyPress(key);
}

void TDBGridInplaceEdit::KeyDown(std::uint16_t& key, TShiftState shift) {
  TCustomDBGridEx* g = DBGrid();
  TColumnEx* c = Column();
  bool ctrl = shift.Contains(ssCtrl), alt = shift.Contains(ssAlt), sh = shift.Contains(ssShift);
  bool onlyCtrl = ctrl && !alt && !sh;
  if (editStyle_ == esPickList || editStyle_ == esDataList || editStyle_ == esDateCalendar) {
    // Enter accepts and Escape cancels an open list; with Alt held they fall through.
    if ((key == VK_RETURN || key == VK_ESCAPE) && listVisible_ && !alt) {
      CloseUp(key == VK_RETURN);
      key = 0;
      return;
    }
    if (key == VK_RETURN && onlyCtrl && !listVisible_) {
      DropDown();
      key = 0;
      return;
    }
    // Alt+Up or Alt+Down toggles the list, closing it with acceptance.
    if ((key == VK_UP || key == VK_DOWN) && alt) {
      if (listVisible_)
        CloseUp(true);
      else
        DropDown();
      key = 0;
      return;
    }
    if (listVisible_) {
      bool listKey = key == VK_PRIOR || key == VK_NEXT || key == VK_UP || key == VK_DOWN ||
                     (ctrl && (key == VK_HOME || key == VK_END));
      // Left and Right move the calendar's day but stay with the editor for the other lists.
      if (activeList_ == calendar_ && (key == VK_LEFT || key == VK_RIGHT)) listKey = true;
      if (listKey) {
        if (activeList_ == calendar_) {
          calendar_->KeyDown(key, shift);
        } else if (activeList_ == dataList_) {
          dataList_->KeyDown(key, shift);
          // Walking the data list shows the selected row's text; the key is set only when CloseUp
          // accepts.
          AnsiString shown = dataList_->SelectedText();
          if (shown != Text()) {
            SetText(shown);
            SelectAll();
          }
        } else if (pickList_) {
          int count = pickList_->Items()->Count();
          int i = pickList_->ItemIndex();
          // One page is the visible rows. With 20 items, no selection and 8 rows, Page Down
          // selects index 8.
          int page = std::max(1, pickList_->ClientHeight() / kPickItemHeight);
          switch (key) {
            case VK_UP: i = std::max(0, i - 1); break;
            case VK_DOWN: i = std::min(count - 1, i + 1); break;
            case VK_PRIOR: i = std::max(0, i - page); break;
            case VK_NEXT: i = std::min(count - 1, std::max(i, 0) + page); break;
            case VK_HOME: i = 0; break;
            case VK_END: i = count - 1; break;
            default: break;
          }
          if (count > 0) pickList_->SetItemIndex(i);
          int sel = pickList_->ItemIndex();
          if (sel >= 0 && pickList_->Items()->Strings(sel) != Text()) {
            SetText(pickList_->Items()->Strings(sel));
            SelectAll();
          }
        }
        key = 0;
        return;
      }
    }
  }
  if (editStyle_ == esDataList && c && c->DropDownSpecRow()->Visible() && g) {
    // The special row's short cut (Alt+Del unless set) chooses it.
    unsigned short cut = static_cast<unsigned short>(key) | (sh ? 0x2000 : 0) |
                         (ctrl ? 0x4000 : 0) | (alt ? 0x8000 : 0);
    TSpecRowEx* specialRow = c->DropDownSpecRow();
    // A matching short cut is consumed even when the cell then refuses the edit.
    if (cut == specialRow->ShortCut() && CanModifyCell(false)) {
      if (CanModifyCell(true)) {
        AnsiString text = specialRow->CellText(0);
        SetText(text);
        g->SetEditTextEx(text);
        g->SetEditValue(specialRow->Value());
        if (listVisible_ && dataList_) dataList_->SetKeyValue(specialRow->Value());
        SelectAll();
      }
      key = 0;
      return;
    }
  }
  // Ctrl+V and Shift+Insert take the same paste path as WM_PASTE.
  if (((key == 'V' && onlyCtrl) || (key == VK_INSERT && sh && !ctrl && !alt)) &&
      (PasteListText() || PastePlainText())) {
    key = 0;
    return;
  }
  // Ctrl+Enter on an ellipsis or drop-down column acts as a click of the button.
  if (key == VK_RETURN && onlyCtrl && (editStyle_ == esEllipsis || editStyle_ == esDropDown)) {
    if (g) g->EditButtonClick();
    key = 0;
    return;
  }
  if (c && key == VK_DELETE && shift.Empty() && c->ColumnKind() == ckKeyPickList &&
      CanModifyCell(false)) {
    // Delete clears a key pick list only when all its text is selected; otherwise only OnNotInList
    // columns delete the selection, and the key is consumed in every case.
    if (SelStart() == 0 && SelLength() == static_cast<int>(Text().size())) {
      if (CanModifyCell(true)) {
        SetText(AnsiString());
        if (g) g->SetEditTextEx(AnsiString());
      }
    } else if (c->OnNotInList) {
      ClearSelection();
      UpdateEditValue();
    }
    key = 0;
    return;
  }
  if (c && key == VK_BACK && (c->ColumnKind() == ckLookup || c->ColumnKind() == ckKeyPickList)) {
    if (c->OnNotInList) {
      if (CanModifyCell(true)) {
        if (SelLength() > 0) ClearSelection();
        int at = SelStart();
        if (at > 0) {
          AnsiString t = Text();
          // When the byte before the caret is a trail byte, two bytes are removed so a double-byte
          // character goes whole.
          int n = at >= 2 && ByteTypeAt(t, static_cast<size_t>(at - 1)) == mbTrailByte ? 2 : 1;
          t.erase(static_cast<size_t>(at - n), static_cast<size_t>(n));
          SetText(t);
          SetSelStart(at - n);
          UpdateEditValue();
        }
      }
      key = 0;
      return;
    }
    // Without OnNotInList, backspace only moves the caret left, leaving the text unchanged.
    key = VK_LEFT;
  }
  if (g && key == VK_RETURN && g->OptionsEx().Contains(dghEnterAsTab)) {
    g->GridKeyDown(key, shift);
    key = 0;
    return;
  }
  if (g && key == 'F' && onlyCtrl && g->OptionsEx().Contains(dghIncSearch)) {
    g->GridKeyDown(key, shift);
    key = 0;
    return;
  }
  if (g && (key == VK_ESCAPE || (onlyCtrl && (key == VK_DELETE || key == VK_HOME ||
                                                key == VK_END || key == VK_PRIOR ||
                                                key == VK_NEXT)))) {
    g->GridKeyDown(key, shift);
    // When the grid leaves the key set, the editor handles it as well.
    if (key == 0) return;
  }
  TInplaceEdit::KeyDown(key, shift);
}

void TDBGridInplaceEdit::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TInplaceEdit::MouseDown(button, shift, x, y);
  TColumnEx* c = Column();
  // A double click steps the field to its next value, backwards with Shift.
  if (button == mbLeft && shift.Contains(ssDouble) && c && c->DblClickNextVal())
    c->SetNextFieldValue(shift.Contains(ssShift) ? -1.0 : 1.0);
}

void TDBGridInplaceEdit::DoExit() {
  // An open list is closed without accepting before the editor loses focus.
  if (listVisible_) CloseUp(false);
  TInplaceEdit::DoExit();
  // Leaving the editor for a control outside the grid leaves the grid.
  TCustomDBGridEx* g = DBGrid();
  if (g && !g->FocusStaysInside(true)) g->DoExit();
}

// --- buttons -------------------------------------------------------------------

void TDBGridInplaceEdit::StepValue(bool down) {
  TColumnEx* c = Column();
  TCustomDBGridEx* g = DBGrid();
  if (c == nullptr || g == nullptr || !c->CanModify(true)) return;
  // Text typed but not yet written is written first, so the step starts from the shown value.
  if (Text() != g->GetEditText(g->Col(), g->Row())) {
    g->SetEditText(g->Col(), g->Row(), Text());
    g->UpdateData();
  }
  double step = c->Increment();
  // Common columns step down with a negative increment; other kinds step the opposite way.
  if (c->ColumnKind() == ckCommon)
    step = down ? -step : step;
  else
    step = down ? step : -step;
  c->SetNextFieldValue(step);
}

void TDBGridInplaceEdit::ButtonDown(bool isDown) {
  if (editStyle_ == esUpDown) {
    StepValue(isDown);
  } else if (!dropDownActive_) {
    DropDown();
    justDropped_ = true;
  }
}

void TDBGridInplaceEdit::EditButtonClick(TObject* sender) {
  bool handled = false;
  TCustomDBGridEx* g = DBGrid();
  TColumnEx* c = Column();
  if (sender == mainButton_) {
    if ((editStyle_ == esEllipsis || editStyle_ == esDropDown) && g) g->EditButtonClick();
    if (c && c->OnEditButtonClick) c->OnEditButtonClick(sender, handled);
  }
  // The list closes only when it was open before this press and no handler took the click;
  // justDropped_ then clears for the next press.
  if (!handled && dropDownActive_ && !justDropped_ && sender == mainButton_) CloseUp(false);
  justDropped_ = false;
}

PAYROLL_PUBLISH(TPopupListbox) {}
PAYROLL_PUBLISH(TPopupMonthCalendarEx) {}
PAYROLL_PUBLISH(TDBGridInplaceEdit) {}
