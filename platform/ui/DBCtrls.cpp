// Data-aware controls over the dataset interface.
#include "platform/ui/DBCtrls.h"

#include <QImage>
#include <QLineEdit>
#include <QPainter>

#include <vector>

#include "platform/core/ScopeGuards.h"
#include "platform/ui/Bitmaps.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"

// --- TFieldDataLink ------------------------------------------------------------

void TFieldDataLink::SetFieldName(const AnsiString& name) {
  // Returning early on an unchanged name stops a repeated assignment from re-resolving the field
  // and calling OnDataChange, which would replace what the user has typed and clear modified_.
  if (name == fieldName_) return;
  fieldName_ = name;
  UpdateField();
}

// Resolves fieldName_ against the linked dataset and stores the result in field_. OnActiveChange
// fires only when the bound field object differs. RecordChanged(nullptr) then always runs, so the
// control shows the current field's value and any pending edit is forgotten.
void TFieldDataLink::UpdateField() {
  TField* f = nullptr;
  // A data field that the dataset lacks is reported when the link is
  // active (the class library's "Field 'x' not found").
  if (Active() && !fieldName_.IsEmpty()) f = DataSet()->FieldByName(fieldName_);
  // A field whose values the dataset refuses its user binds as none: the
  // control stays empty and cannot be edited instead of failing each time
  // it is drawn.
  if (f && !DataSet()->FieldReadable(f)) f = nullptr;
  if (f != field_) {
    field_ = f;
    if (OnActiveChange) OnActiveChange(control_);
  }
  RecordChanged(nullptr);
}

// All three conditions must hold: the link is not read-only, a field is bound (a missing or
// unreadable field leaves field_ null, so the answer is false), and the field itself allows
// modification.
bool TFieldDataLink::CanModify() const {
  return !ReadOnly() && field_ && field_->CanModify();
}

// Discards typed changes by redisplaying the field's current value: RecordChanged(nullptr) calls
// OnDataChange and clears modified_.
void TFieldDataLink::Reset() { RecordChanged(nullptr); }

// The field is re-resolved before OnActiveChange, so handlers see the field that matches the
// dataset's new state.
void TFieldDataLink::ActiveChanged() {
  UpdateField();
  if (OnActiveChange) OnActiveChange(control_);
}

void TFieldDataLink::EditingChanged() {
  if (OnEditingChange) OnEditingChange(control_);
}

void TFieldDataLink::LayoutChanged() { UpdateField(); }

// A null field means the whole record changed; a specific field counts only if it is the bound
// one. In both cases the control redisplays and modified_ is cleared, so a following UpdateData
// writes nothing.
void TFieldDataLink::RecordChanged(TField* field) {
  if (field == nullptr || field == field_) {
    if (OnDataChange) OnDataChange(control_);
    modified_ = false;
  }
}

// Writes the control's value only when the user edited it (MarkModified) and a field is bound. The
// flag is cleared even without a field, so a stale edit cannot be written later.
void TFieldDataLink::UpdateData() {
  if (!modified_) return;
  if (field_ && OnUpdateData) OnUpdateData(control_);
  modified_ = false;
}

// Clearing *field marks the request as taken; a control that is not a focusable window leaves the
// pointer as it was.
void TFieldDataLink::FocusControl(TField** field) {
  if (field && *field && *field == field_)
    if (auto* w = dynamic_cast<TWinControl*>(control_); w && w->CanFocus()) {
      *field = nullptr;
      w->SetFocus();
    }
}

namespace {
// Shared by every SetDataSource here. Asking the source for a free notification lets each
// control's Notification(opRemove) detach the link when the source goes away.
void LinkSource(TComponent* self, TDataLink* link, TDataSource* source) {
  link->SetDataSource(source);
  if (source) source->FreeNotification(self);
}
}  // namespace

// --- TDBEdit --------------------------------------------------------------------

TDBEdit::TDBEdit(TComponent* owner) : TCustomEdit(owner), TFieldDataControl(this) {
  // Both a new value and the dataset opening or closing redraw the text through DataChange.
  link_->OnDataChange = [this](TObject*) { DataChange(); };
  link_->OnEditingChange = [this](TObject*) {
    // The line edit is writable only when the control's own ReadOnly is off and the link allows
    // modification.
    if (LineEdit()) LineEdit()->setReadOnly(TCustomEdit::ReadOnly() || !link_->CanModify());
  };
  link_->OnActiveChange = [this](TObject*) { DataChange(); };
  // Reached only from UpdateData, which checks that a field is bound, so Field() is not null here.
  link_->OnUpdateData = [this](TObject*) { Field()->SetText(Text()); };
}

TDBEdit::~TDBEdit() {
  // The callbacks capture this, so they are cleared before detaching; any notification the detach
  // raises then reaches no handler of this half-destroyed control.
  link_->OnDataChange = nullptr;
  link_->OnActiveChange = nullptr;
  link_->SetDataSource(nullptr);
}

void TDBEdit::SetDataSource(TDataSource* source) { LinkSource(this, link_.get(), source); }

// The link's flag feeds CanModify and so key acceptance, while the widget's flag governs the edit
// itself; both are kept in step.
void TDBEdit::SetReadOnly(bool v) {
  link_->SetReadOnly(v);
  TCustomEdit::SetReadOnly(v);
}

void TDBEdit::Notification(TComponent* component, TOperation operation) {
  TCustomEdit::Notification(component, operation);
  // Detaching when the data source is removed stops the link from pointing at a destroyed source.
  if (operation == opRemove && link_ && component == link_->DataSource()) link_->SetDataSource(nullptr);
}

// The field's edit text while focused, its display text otherwise; a
// string field also limits what can be typed to its size.
void TDBEdit::DataChange() {
  TField* f = Field();
  AnsiString text;
  // Edit text is shown only while focused and modifiable, so a field that cannot be modified keeps
  // its display text even with focus.
  if (f) text = focused_ && link_->CanModify() ? f->Text() : f->DisplayText();
  // Applies only while no maximum length is set (0): a string field of size 30 caps typing at 30
  // characters, while an explicit MaxLength is kept.
  if (f && MaxLength() == 0 && f->DataType() == ftString) SetMaxLength(f->Size());
  // Setting the text is not the user's change: only typing (UserEdited)
  // marks the link modified.
  if (text != Text()) TCustomEdit::SetTextValue(text);
}

void TDBEdit::KeyPress(char& key) {
  TCustomEdit::KeyPress(key);
  if (key == 0) return;
  unsigned char c = static_cast<unsigned char>(key);
  // Escape (27) discards typed changes, selects all the redisplayed text and is swallowed.
  if (c == 27) {
    link_->Reset();
    SelectAll();
    key = 0;
    return;
  }
  // Typing, backspace, paste and cut change the field: the dataset must
  // go into edit state first, or the key is refused.
  if (c >= 32 || c == 8 || c == 22 || c == 24) {
    // Edit() puts the dataset into edit state; if no field is bound, the link refuses modification
    // or Edit fails, the key is dropped so the widget never shows text the field cannot take.
    if (!Field() || !link_->CanModify() || !link_->Edit()) key = 0;
  }
}

void TDBEdit::KeyDown(std::uint16_t& key, TShiftState shift) {
  TCustomEdit::KeyDown(key, shift);
  // Delete arrives as a key-down, not a character, so it gets the same edit-state check here; with
  // no bound field it passes through unchecked.
  if (key == VK_DELETE && Field()) {
    if (!link_->CanModify() || !link_->Edit()) key = 0;
  }
}

void TDBEdit::UserEdited() {
  TCustomEdit::UserEdited();
  // The link is marked only if the dataset is already editing or can be put into edit state, so
  // UpdateData later writes the text; an edit the dataset refuses is left unmarked.
  if (link_->Editing() || (link_->CanModify() && link_->Edit())) link_->MarkModified();
}

void TDBEdit::WndProc(TMessage& m) {
  // On entry the edit text is shown before the base handler runs; on exit the record is written
  // first and the display text is shown only after that succeeds.
  switch (m.Msg) {
    case CM_ENTER:
      focused_ = true;
      DataChange();
      TCustomEdit::WndProc(m);
      return;
    case CM_EXIT:
      // The typed text goes into the field before OnExit runs; a refused
      // value keeps the focus here and is reported.
      try {
        link_->UpdateRecord();
      } catch (...) {
        SelectAll();
        SetFocus();
        // The refusal propagates to the caller; focused_ stays true, so the text stays in edit
        // form.
        throw;
      }
      focused_ = false;
      DataChange();
      TCustomEdit::WndProc(m);
      return;
    default:
      TCustomEdit::WndProc(m);
  }
}

// --- TDBText ----------------------------------------------------------------------

TDBText::TDBText(TComponent* owner) : TCustomLabel(owner), TFieldDataControl(this) {
  // With auto-size off the label keeps its bounds whatever the caption's length.
  SetAutoSize(false);
  // Without a bound field the caption is empty.
  link_->OnDataChange = [this](TObject*) { SetCaption(Field() ? Field()->DisplayText() : AnsiString()); };
}

TDBText::~TDBText() {
  link_->OnDataChange = nullptr;
  link_->SetDataSource(nullptr);
}

void TDBText::SetDataSource(TDataSource* source) { LinkSource(this, link_.get(), source); }

void TDBText::Notification(TComponent* component, TOperation operation) {
  TCustomLabel::Notification(component, operation);
  if (operation == opRemove && link_ && component == link_->DataSource()) link_->SetDataSource(nullptr);
}

// --- TDBComboBox ----------------------------------------------------------------------

TDBComboBox::TDBComboBox(TComponent* owner)
    : TCustomComboBox(owner), TFieldDataControl(this) {
  link_->OnDataChange = [this](TObject*) {
    // showing_ brackets the programmatic SetText, so Change does not treat the displayed value as
    // a user edit.
    showing_ = true;
    SetText(Field() ? Field()->Text() : AnsiString());
    showing_ = false;
  };
  link_->OnUpdateData = [this](TObject*) { Field()->SetText(Text()); };
}

TDBComboBox::~TDBComboBox() {
  link_->OnDataChange = nullptr;
  link_->SetDataSource(nullptr);
}

void TDBComboBox::SetDataSource(TDataSource* source) { LinkSource(this, link_.get(), source); }

void TDBComboBox::Notification(TComponent* component, TOperation operation) {
  TCustomComboBox::Notification(component, operation);
  if (operation == opRemove && link_ && component == link_->DataSource()) link_->SetDataSource(nullptr);
}

void TDBComboBox::Change() {
  // Only user changes count; if the dataset refuses edit state, Reset puts the field's value back.
  // Changes made while showing_ is set are displays, not edits.
  if (!showing_ && Field()) {
    if (link_->CanModify() && link_->Edit())
      link_->MarkModified();
    else
      link_->Reset();  // the dataset refused: show the field again
  }
  TCustomComboBox::Change();
}

void TDBComboBox::KeyPress(char& key) {
  TCustomComboBox::KeyPress(key);
  unsigned char c = static_cast<unsigned char>(key);
  if (c == 27) {
    link_->Reset();
    key = 0;
  } else if (key != 0 && (c >= 32 || c == 8) && Field() && !(link_->CanModify() && link_->Edit())) {
    key = 0;
  }
}

void TDBComboBox::WndProc(TMessage& m) {
  // Leaving the control writes any pending edit through the link before the base handler runs.
  if (m.Msg == CM_EXIT) link_->UpdateRecord();
  TCustomComboBox::WndProc(m);
}

// --- TDBLookupComboBox ------------------------------------------------------------------

class TDBLookupComboBox::TListLink : public TDataLink {
 public:
  explicit TListLink(TDBLookupComboBox* owner) : owner_(owner) {}

 protected:
  // Opening, closing or relayout of the list dataset rebuilds the items and reselects the current
  // key.
  void ActiveChanged() override { owner_->RefreshList(); }
  void LayoutChanged() override { owner_->RefreshList(); }

 private:
  TDBLookupComboBox* owner_;
};

TDBLookupComboBox::TDBLookupComboBox(TComponent* owner)
    : TCustomComboBox(owner),
      TFieldDataControl(this),
      listLink_(std::make_unique<TListLink>(this)) {
  // Drop-down list style: the user picks an item rather than typing free text.
  SetStyle(csDropDownList);
  link_->OnDataChange = [this](TObject*) { DataChange(); };
  link_->OnUpdateData = [this](TObject*) {
    // An empty key clears the field to null rather than storing an empty string.
    if (keyValue_.IsEmpty())
      Field()->Clear();
    else
      Field()->SetAsString(keyValue_);
  };
}

TDBLookupComboBox::~TDBLookupComboBox() {
  link_->OnDataChange = nullptr;
  link_->SetDataSource(nullptr);
  listLink_->SetDataSource(nullptr);
}

void TDBLookupComboBox::SetDataSource(TDataSource* source) { LinkSource(this, link_.get(), source); }

TDataSource* TDBLookupComboBox::ListSource() const { return listLink_->DataSource(); }

// Setting the list source, key field or list field each rebuilds the list at once, so they can be
// set in any order; the list stays empty until a key field is set and the list dataset is active.
void TDBLookupComboBox::SetListSource(TDataSource* source) {
  LinkSource(this, listLink_.get(), source);
  RefreshList();
}

void TDBLookupComboBox::SetKeyField(const AnsiString& name) {
  keyField_ = name;
  RefreshList();
}

void TDBLookupComboBox::SetListField(const AnsiString& name) {
  listField_ = name;
  RefreshList();
}

void TDBLookupComboBox::Notification(TComponent* component, TOperation operation) {
  TCustomComboBox::Notification(component, operation);
  if (operation != opRemove) return;
  if (link_ && component == link_->DataSource()) link_->SetDataSource(nullptr);
  // Unlike the other controls, losing the list source also empties the item list.
  if (listLink_ && component == listLink_->DataSource()) {
    listLink_->SetDataSource(nullptr);
    RefreshList();
  }
}

// Reads key and list text of every list record, keeping the list
// dataset's position.
void TDBLookupComboBox::RefreshList() {
  // keys_ and Items() stay parallel: item i shows the list text of the record whose key is
  // keys_[i].
  keys_.clear();
  {
    // Both guards below live only to the end of this block, so they are released before DataChange
    // runs, also when a field read throws.
    TUpdateScope update(Items());
    Items()->Clear();
    TDataSet* ds = listLink_ ? listLink_->DataSet() : nullptr;
    if (ds && ds->Active() && !keyField_.IsEmpty()) {
      TField* key = ds->FieldByName(keyField_);
      // Without a list field, the key field's own text is shown.
      TField* text = ds->FieldByName(listField_.IsEmpty() ? keyField_ : listField_);
      TControlsDisabler disabled(ds);
      TBookmarkKeeper position(ds);
      for (ds->First(); !ds->Eof(); ds->Next()) {
        keys_.push_back(key->AsString());
        Items()->Add(text->DisplayText());
      }
    }
  }
  DataChange();
}

void TDBLookupComboBox::DataChange() {
  // Without a bound field keyValue_ keeps its last value, for instance one given to SetKeyValue.
  // With keys_ {"1","2","2"} and value "2", index 2 is chosen because the loop keeps the last
  // match; no match gives -1, no selection.
  if (link_ && Field()) keyValue_ = Field()->IsNull() ? AnsiString() : Field()->AsString();
  int index = -1;
  for (size_t i = 0; i < keys_.size(); ++i)
    if (keys_[i] == keyValue_) index = static_cast<int>(i);
  SetItemIndex(index);
}

// Same matching as DataChange, but no field is read or written; the key is remembered even when no
// item matches.
void TDBLookupComboBox::SetKeyValue(const AnsiString& key) {
  keyValue_ = key;
  int index = -1;
  for (size_t i = 0; i < keys_.size(); ++i)
    if (keys_[i] == key) index = static_cast<int>(i);
  SetItemIndex(index);
}

// If a bound field cannot enter edit state, the selection reverts to the field's value and the
// base Select is skipped; otherwise the key is written at once through MarkModified and
// UpdateRecord, not when focus leaves.
void TDBLookupComboBox::Select() {
  int i = ItemIndex();
  if (i >= 0 && i < static_cast<int>(keys_.size())) {
    if (Field() && !(link_->CanModify() && link_->Edit())) {
      DataChange();  // refused: the field's value stays shown
      return;
    }
    keyValue_ = keys_[i];
    if (Field()) {
      link_->MarkModified();
      link_->UpdateRecord();
    }
  }
  TCustomComboBox::Select();
}

// --- TDBNavigator --------------------------------------------------------------------------

class TDBNavigator::TNavLink : public TDataLink {
 public:
  explicit TNavLink(TDBNavigator* nav) : nav_(nav) {}

 protected:
  // Changes in active state, dataset content or position, and edit state all re-evaluate which
  // buttons are enabled.
  void ActiveChanged() override { nav_->UpdateButtons(); }
  void DataSetChanged() override { nav_->UpdateButtons(); }
  void EditingChanged() override { nav_->UpdateButtons(); }

 private:
  TDBNavigator* nav_;
};

namespace {
// One hint per button, in enum order; the constructor indexes this array by the button's value.
const char* const kNavHints[] = {"第一条", "上一条", "下一条", "最后一条", "插入", "删除",
                                 "编辑", "保存", "取消", "刷新"};

// The buttons' glyphs, drawn once per button: two 12 x 12 cells side by
// side, enabled (black) and disabled (grey with a white shadow one pixel
// down and right, as the system's disabled glyphs look).  The background is
// fuchsia, which the bottom-left pixel makes the transparent colour.
constexpr int kGlyphSize = 12;

// Draws one button shape in a single colour into a 12 x 12 cell offset by (dx, dy); save and
// restore keep the translation and pen from leaking into the next call.
void DrawNavShape(QPainter& p, TNavigateBtn button, const QColor& colour, int dx, int dy) {
  p.save();
  p.translate(dx, dy);
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  const auto triangle = [&](int tipX, int dir) {  // pointing left (dir -1) or right (+1)
    // Column i (0 to 4) is 2i+1 pixels tall, centred on row 6, stepping away from the tip: tip 5
    // with dir -1 fills columns 5 to 9, the last nine pixels tall (rows 2 to 10).
    for (int i = 0; i <= 4; ++i) p.fillRect(tipX - dir * i, 6 - i, 1, 2 * i + 1, colour);
  };
  const auto thick = [&](const std::vector<QPoint>& points) {  // two-pixel-wide strokes
    QPen pen(colour, 1);
    pen.setCosmetic(true);
    p.setPen(pen);
    for (size_t i = 0; i + 1 < points.size(); ++i) {
      p.drawLine(points[i], points[i + 1]);
      // Repeating each segment one pixel lower with a one-pixel cosmetic pen makes the stroke two
      // pixels thick.
      p.drawLine(points[i] + QPoint(0, 1), points[i + 1] + QPoint(0, 1));
    }
    p.setPen(Qt::NoPen);
  };
  switch (button) {
    case nbFirst: p.fillRect(2, 2, 2, 9, colour); triangle(5, -1); break;
    case nbPrior: triangle(4, -1); break;
    case nbNext: triangle(7, 1); break;
    case nbLast: triangle(6, 1); p.fillRect(8, 2, 2, 9, colour); break;
    case nbInsert: p.fillRect(2, 5, 8, 2, colour); p.fillRect(5, 2, 2, 8, colour); break;
    case nbDelete: p.fillRect(2, 5, 8, 2, colour); break;
    case nbEdit:
      // Rows 3 to 7 widen by two pixels each, from 2 pixels at x 5 to 10 pixels at x 1, forming an
      // upward-pointing triangle.
      for (int i = 0; i <= 4; ++i) p.fillRect(5 - i, 3 + i, 2 * i + 2, 1, colour);
      break;
    case nbPost: thick({{1, 5}, {4, 8}, {10, 2}}); break;
    case nbCancel:
      thick({{2, 2}, {9, 9}});
      thick({{9, 2}, {2, 9}});
      break;
    case nbRefresh: {
      QPen pen(colour, 2);
      pen.setCapStyle(Qt::FlatCap);
      p.setPen(pen);
      p.setBrush(Qt::NoBrush);
      // Qt angles are in sixteenths of a degree: the arc starts at twelve o'clock and runs 270
      // degrees counter-clockwise to three o'clock.
      p.drawArc(QRect(2, 2, 8, 8), 90 * 16, 270 * 16);  // open at the top right
      p.setPen(Qt::NoPen);
      // Columns 6 to 8 shrink from 5 to 1 pixels tall, making the arrow head at the arc's upper
      // end.
      for (int i = 0; i <= 2; ++i) p.fillRect(6 + i, 0 + i, 1, 5 - 2 * i, colour);  // head, pointing right
      break;
    }
  }
  p.restore();
}

void SetNavGlyph(TSpeedButton* button, TNavigateBtn which) {
  // The image holds two cells, enabled at x 0 to 11 and disabled at x 12 to 23, which is why
  // NumGlyphs is 2.
  QImage image(2 * kGlyphSize, kGlyphSize, QImage::Format_RGB32);
  image.fill(QColor(255, 0, 255));
  QPainter p(&image);
  // Without antialiasing every pixel is either fuchsia or a shape colour, so the transparent
  // background matches exactly.
  p.setRenderHint(QPainter::Antialiasing, false);
  DrawNavShape(p, which, Qt::black, 0, 0);
  // The white shadow is drawn before the grey shape, so grey covers it except one pixel down and
  // right.
  DrawNavShape(p, which, Qt::white, kGlyphSize + 1, 1);
  DrawNavShape(p, which, QColor(128, 128, 128), kGlyphSize, 0);
  p.end();
  TBitmap glyph;
  glyph.SetImage(image);
  button->SetGlyph(&glyph);
  button->SetNumGlyphs(2);
}
}  // namespace

TDBNavigator::TDBNavigator(TComponent* owner) : TCustomPanel(owner), link_(std::make_unique<TNavLink>(this)) {
  SetBevelOuter(bvNone);
  SetBounds(0, 0, 240, 25);
  for (int b = nbFirst; b <= nbRefresh; ++b) {
    // Created without an owner; the navigator deletes them in its destructor.
    auto* btn = new TSpeedButton(nullptr);
    btn->SetParent(this);
    auto which = static_cast<TNavigateBtn>(b);
    SetNavGlyph(btn, which);
    btn->SetHint(kNavHints[b]);
    btn->SetShowHint(true);
    // which is captured by value, so each button reports its own kind.
    btn->OnClick = [this, which](TObject*) { BtnClick(which); };
    buttons_[b] = btn;
  }
  Arrange();
  UpdateButtons();
}

TDBNavigator::~TDBNavigator() {
  link_->SetDataSource(nullptr);
  // Each pointer is nulled after delete, and Arrange and UpdateButtons skip null entries.
  for (TSpeedButton*& b : buttons_) {
    delete b;
    b = nullptr;
  }
}

TDataSource* TDBNavigator::DataSource() const { return link_->DataSource(); }

void TDBNavigator::SetDataSource(TDataSource* source) {
  LinkSource(this, link_.get(), source);
  UpdateButtons();
}

void TDBNavigator::Notification(TComponent* component, TOperation operation) {
  TCustomPanel::Notification(component, operation);
  if (operation == opRemove && link_ && component == link_->DataSource()) {
    link_->SetDataSource(nullptr);
    UpdateButtons();
  }
}

void TDBNavigator::SetVisibleButtons(const TNavButtonSet& v) {
  visible_ = v;
  Arrange();
}

void TDBNavigator::Resize() {
  Arrange();
  TCustomPanel::Resize();
}

// Visible buttons share the width equally, the rest going to the last.
void TDBNavigator::Arrange() {
  // With width 240 and 7 visible buttons each gets 34 and the last gets 36 (240 - 204). With none
  // visible, no button is touched.
  int n = 0;
  for (int b = nbFirst; b <= nbRefresh; ++b)
    if (buttons_[b]) n += visible_.Contains(static_cast<TNavigateBtn>(b)) ? 1 : 0;
  if (n == 0) return;
  int w = Width() / n, x = 0, shown = 0;
  for (int b = nbFirst; b <= nbRefresh; ++b) {
    if (!buttons_[b]) continue;
    bool vis = visible_.Contains(static_cast<TNavigateBtn>(b));
    buttons_[b]->SetVisible(vis);
    if (!vis) continue;
    int bw = ++shown == n ? Width() - x : w;
    buttons_[b]->SetBounds(x, 0, bw, Height());
    x += bw;
  }
}

bool TDBNavigator::ButtonEnabled(TNavigateBtn button) const {
  TDataSet* ds = link_->DataSet();
  // Every button is disabled when the navigator is disabled, the link is inactive or there is no
  // dataset.
  if (!Enabled() || !link_->Active() || !ds) return false;
  bool editing = ds->State() == dsEdit || ds->State() == dsInsert;
  bool canModify = ds->CanModify();
  switch (button) {
    case nbFirst: case nbPrior: return !ds->Bof();
    case nbNext: case nbLast: return !ds->Eof();
    case nbInsert: return canModify;
    // Bof and Eof together mean there is no record, so there is nothing to delete.
    case nbDelete: return canModify && !(ds->Bof() && ds->Eof());
    case nbEdit: return canModify && !editing;
    case nbPost: case nbCancel: return editing;
    case nbRefresh: return !editing;
  }
  return false;
}

void TDBNavigator::UpdateButtons() {
  for (int b = nbFirst; b <= nbRefresh; ++b)
    if (buttons_[b]) buttons_[b]->SetEnabled(ButtonEnabled(static_cast<TNavigateBtn>(b)));
}

void TDBNavigator::BtnClick(TNavigateBtn button) {
  TDataSet* ds = link_->DataSet();
  // Rechecking the enabled state makes a click on a stale button do nothing. BeforeAction runs
  // first, OnClick after the buttons are updated; if the dataset call throws, both UpdateButtons
  // and OnClick are skipped.
  if (!ds || !ButtonEnabled(button)) return;
  if (BeforeAction) BeforeAction(this, button);
  switch (button) {
    case nbFirst: ds->First(); break;
    case nbPrior: ds->Prior(); break;
    case nbNext: ds->Next(); break;
    case nbLast: ds->Last(); break;
    case nbInsert: ds->Insert(); break;
    case nbEdit: ds->Edit(); break;
    case nbCancel: ds->Cancel(); break;
    case nbPost: ds->Post(); break;
    case nbRefresh: ds->Refresh(); break;
    case nbDelete:
      // With confirmDelete_ set, only OK in the confirmation dialog deletes the record.
      if (!confirmDelete_ || MessageDlg("删除当前记录吗?", mtConfirmation, mbOKCancel, 0) == mrOk) ds->Delete();
      break;
  }
  UpdateButtons();
  if (OnClick) OnClick(this, button);
}

// --- published ---------------------------------------------------------------------------

PAYROLL_PUBLISH(TDBEdit) {
  p.Property("DataField", &TDBEdit::DataField, &TDBEdit::SetDataField);
  p.Property("DataSource", &TDBEdit::DataSource, &TDBEdit::SetDataSource);
  // Goes through SetReadOnly, so the link and the widget flags change together.
  p.Property("ReadOnly", &TDBEdit::ReadOnly, &TDBEdit::SetReadOnly).Default(false);
}

PAYROLL_PUBLISH(TDBText) {
  p.Property("DataField", &TDBText::DataField, &TDBText::SetDataField);
  p.Property("DataSource", &TDBText::DataSource, &TDBText::SetDataSource);
}

PAYROLL_PUBLISH(TDBComboBox) {
  p.Property("DataField", &TDBComboBox::DataField, &TDBComboBox::SetDataField);
  p.Property("DataSource", &TDBComboBox::DataSource, &TDBComboBox::SetDataSource);
  p.Property("ReadOnly", &TDBComboBox::ReadOnly, &TDBComboBox::SetReadOnly).Default(false);
}

PAYROLL_PUBLISH(TDBLookupComboBox) {
  p.Property("DataField", &TDBLookupComboBox::DataField, &TDBLookupComboBox::SetDataField);
  p.Property("DataSource", &TDBLookupComboBox::DataSource, &TDBLookupComboBox::SetDataSource);
  // Each of these setters rebuilds the list, so loading them in any order ends with a complete
  // list.
  p.Property("KeyField", &TDBLookupComboBox::KeyField, &TDBLookupComboBox::SetKeyField);
  p.Property("ListField", &TDBLookupComboBox::ListField, &TDBLookupComboBox::SetListField);
  p.Property("ListSource", &TDBLookupComboBox::ListSource, &TDBLookupComboBox::SetListSource);
}

PAYROLL_PUBLISH(TDBNavigator) {
  p.Property("DataSource", &TDBNavigator::DataSource, &TDBNavigator::SetDataSource);
  p.Property("VisibleButtons", &TDBNavigator::VisibleButtons, &TDBNavigator::SetVisibleButtons);
  p.Property("ConfirmDelete", &TDBNavigator::ConfirmDelete, &TDBNavigator::SetConfirmDelete).Default(true);
  p.Event("BeforeAction", &TDBNavigator::BeforeAction);
  p.Event("OnClick", &TDBNavigator::OnClick);
}

void RegisterDataControls() {
  // TDBGrid from DBGrids.h is registered together with the controls defined here.
  RegisterClasses<TDBEdit, TDBText, TDBComboBox, TDBLookupComboBox, TDBNavigator, TDBGrid>();
}
