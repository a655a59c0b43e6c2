// The standard controls over Qt widgets.
#include "platform/ui/StdCtrls.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>
#include <memory>

#include "platform/core/AnsiText.h"
#include "platform/ui/ControlsInt.h"
#include "platform/ui/Forms.h"
#include "platform/ui/QtText.h"

namespace {

// The longest prefix of text that fits in maxBytes without splitting a
// double-byte character.
AnsiString ClipToBytes(const AnsiString& text, int maxBytes) {
  // A zero or negative maxBytes means no limit, so the text comes back unchanged, as it does when
  // it already fits.
  if (maxBytes <= 0 || text.Length() <= maxBytes) return text;
  int n = maxBytes;
  // When the last byte kept would be a lead byte, its trail byte would be cut off, so the lead
  // byte goes too. For example, with "ab" followed by a double-byte character and maxBytes 3, byte
  // index 2 is a lead byte, n drops to 2 and "ab" is returned.
  if (ByteTypeAt(text, static_cast<size_t>(n - 1)) == mbLeadByte) --n;
  return text.substr(0, static_cast<size_t>(n));
}

}  // namespace

// --- TCustomLabel -------------------------------------------------------------------

TCustomLabel::TCustomLabel(TComponent* owner) : TGraphicControl(owner) {
  SetBounds(0, 0, 65, 17);
}

void TCustomLabel::SetAlignment(TAlignment a) { alignment_ = a; Invalidate(); }
// AutoSize re-measures at once; turning it off keeps the current bounds.
void TCustomLabel::SetAutoSize(bool v) { autoSize_ = v; AdjustBounds(); }
void TCustomLabel::SetTransparent(bool v) { transparent_ = v; Invalidate(); }
// Wrapping changes the measured height, so the bounds are adjusted before the repaint.
void TCustomLabel::SetWordWrap(bool v) { wordWrap_ = v; AdjustBounds(); Invalidate(); }
void TCustomLabel::SetLayout(TTextLayout l) { layout_ = l; Invalidate(); }
void TCustomLabel::SetShowAccelChar(bool v) { showAccelChar_ = v; AdjustBounds(); Invalidate(); }

void TCustomLabel::Notification(TComponent* component, TOperation operation) {
  TGraphicControl::Notification(component, operation);
  // Drops the focus control when that component is being removed, so the label never holds a
  // pointer to a destroyed control.
  if (operation == opRemove && component == focusControl_) focusControl_ = nullptr;
}

void TCustomLabel::Loaded() {
  TGraphicControl::Loaded();
  // AdjustBounds does nothing while loading, so the size is computed here once all streamed
  // properties are in place.
  AdjustBounds();
}

// The DrawText flags for the current properties. AdjustBounds (with DT_CALCRECT) and Paint both
// use them, so the measured size and the drawn text agree. taLeftJustify adds no alignment flag.
unsigned TCustomLabel::DrawFlags() const {
  unsigned f = DT_EXPANDTABS;
  if (wordWrap_) f |= DT_WORDBREAK;
  if (!showAccelChar_) f |= DT_NOPREFIX;
  if (alignment_ == taRightJustify) f |= DT_RIGHT;
  if (alignment_ == taCenter) f |= DT_CENTER;
  return f;
}

void TCustomLabel::TextChanged() {
  AdjustBounds();
  Invalidate();
}

void TCustomLabel::FontChanged() {
  TGraphicControl::FontChanged();
  AdjustBounds();
}

// AutoSize: the label takes the size of its text (keeping its width when
// it wraps); a right-aligned label keeps its right edge.
void TCustomLabel::AdjustBounds() {
  // Nothing is measured while AutoSize is off or the component is still loading (Loaded calls this
  // again).
  if (!autoSize_ || IsLoading()) return;
  TCanvas* c = Canvas();
  // The canvas may hold another font from an earlier paint, so the label's own font is set before
  // measuring.
  c->Font()->Assign(Font());
  // When wrapping, the width stays fixed at the current Width so DT_CALCRECT finds the height for
  // that width. Without wrapping, the width starts at 0 and the calculation widens it to the text.
  TRect r(0, 0, wordWrap_ ? Width() : 0, 0);
  AnsiString text = Caption();
  // An empty caption is measured as one space, so the label keeps one line's height instead of
  // collapsing to zero.
  if (text.IsEmpty()) text = " ";
  try {
    c->DrawText(text, r, DrawFlags() | DT_CALCRECT);
  } catch (const Exception&) {
    // If measuring fails, the bounds stay as they were.
    return;  // no metrics yet
  }
  int left = Left();
  // A right-justified label keeps its right edge. For example, with Left 100, Width 50 and a new
  // text width of 30, left becomes 120 and the right edge stays at 150.
  if (alignment_ == taRightJustify) left = Left() + Width() - r.Width();
  SetBounds(left, Top(), r.Width(), r.Height());
}

void TCustomLabel::Paint() {
  TCanvas* c = Canvas();
  TRect r = ClientRect();
  // An opaque label fills its client area with Color first; a transparent one leaves whatever lies
  // beneath.
  if (!transparent_) {
    c->Brush()->SetColor(Color());
    c->Brush()->SetStyle(bsSolid);
    c->FillRect(r);
  }
  // bsClear makes DrawText draw the glyphs only, without a background box behind the text.
  c->Brush()->SetStyle(bsClear);
  c->Font()->Assign(Font());
  AnsiString text = Caption();
  unsigned flags = DrawFlags();
  // For tlCenter or tlBottom, the text block is measured and r.Top is moved down. For example,
  // with a client height 40 and text height 16, dy is 12 for tlCenter and 24 for tlBottom. Text
  // taller than the label gives a negative dy and moves up.
  if (layout_ != tlTop) {
    TRect calc = r;
    c->DrawText(text, calc, flags | DT_CALCRECT);
    int dy = layout_ == tlCenter ? (r.Height() - calc.Height()) / 2 : r.Height() - calc.Height();
    r.Top += dy;
  }
  // A disabled label is drawn embossed: a highlight copy offset by one pixel right and down, then
  // the text itself in the shadow colour at r.
  if (!Enabled()) {
    c->Font()->SetColor(clBtnHighlight);
    TRect shadow = r;
    OffsetRect(shadow, 1, 1);
    c->DrawText(text, shadow, flags);
    c->Font()->SetColor(clBtnShadow);
  }
  c->DrawText(text, r, flags);
}

// --- TCustomEdit -------------------------------------------------------------------------

TCustomEdit::TCustomEdit(TComponent* owner) : TWinControl(owner) {
  SetColor(clWindow);
  SetTabStop(true);
  SetBounds(0, 0, 121, 21);
  if (dynamic_cast<TCustomMemo*>(this)) return;  // memos install their own widget
  edit_ = new QLineEdit;
  edit_->setFocusPolicy(Qt::StrongFocus);
  SetWidget(edit_);
  // textEdited fires only for user edits and runs UserEdited. textChanged fires on every change,
  // but settingText_ keeps the class's own setText calls from raising Change a second time.
  QObject::connect(edit_, &QLineEdit::textEdited, SignalContext(),
                   Guarded([this](const QString&) { UserEdited(); }));
  QObject::connect(edit_, &QLineEdit::textChanged, SignalContext(), Guarded([this](const QString&) {
                     if (!settingText_) Change();
                   }));
  // The line edit's own menu, whose paste goes through WM_PASTE instead of
  // straight into the widget.
  edit_->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(edit_, &QWidget::customContextMenuRequested, SignalContext(), Guarded([this](const QPoint& at) {
                     // The unique_ptr deletes the menu once exec returns.
                     std::unique_ptr<QMenu> menu(edit_->createStandardContextMenu());
                     // The paste item: named "edit-paste" by newer Qt, known by
                     // its (translated) text by every version.
                     const QString pasteText = QCoreApplication::translate("QLineEdit", "&Paste");
                     for (QAction* action : menu->actions()) {
                       // An action counts as the paste item when it is named "edit-paste", or when
                       // it is unnamed and its text starts with the translated "&Paste".
                       // startsWith also accepts text that follows it, such as a shortcut.
                       if (action->objectName() != QLatin1String("edit-paste") &&
                           !(action->objectName().isEmpty() && action->text().startsWith(pasteText)))
                         continue;
                       // Removes every existing receiver of the item's triggered signal, so the
                       // widget's own paste no longer runs and only the WM_PASTE route below does.
                       QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
                       QObject::connect(action, &QAction::triggered, SignalContext(),
                                        Guarded([this](bool) { Perform(WM_PASTE, 0, 0); }));
                     }
                     // exec blocks until the menu closes.
                     menu->exec(edit_->mapToGlobal(at));
                   }));
}

void TCustomEdit::DefaultHandler(TMessage& m) {
  // WM_PASTE, whether it comes from the context menu or from Perform, pastes only when the edit is
  // not read-only. The message is consumed either way and does not reach the base handler.
  if (m.Msg == WM_PASTE) {
    if (!readOnly_) PasteFromClipboard();
    return;
  }
  TWinControl::DefaultHandler(m);
}

TCustomEdit::~TCustomEdit() { DetachSurface(); }

// Applies CharCase and then MaxLength to typed or pasted text. Clipping comes last, so it works on
// the converted bytes.
AnsiString TCustomEdit::Conform(const AnsiString& text) const {
  AnsiString s = text;
  if (charCase_ == ecUpperCase) s = AnsiUpperCase(s);
  if (charCase_ == ecLowerCase) s = AnsiLowerCase(s);
  return ClipToBytes(s, maxLength_);
}

// Brings the user's text into line with CharCase and MaxLength. When the text has to change, it is
// rewritten under settingText_, the cursor is clamped to the new length (a cursor at 10 in text
// clipped to 8 ends at 8), and Change is raised explicitly. modified_ is set on every user edit,
// even when nothing had to change.
void TCustomEdit::UserEdited() {
  AnsiString typed = FromQString(edit_->text());
  AnsiString conformed = Conform(typed);
  if (conformed != typed) {
    int cursor = edit_->cursorPosition();
    settingText_ = true;
    edit_->setText(ToQString(conformed));
    settingText_ = false;
    edit_->setCursorPosition(std::min(cursor, static_cast<int>(edit_->text().size())));
    Change();
  }
  modified_ = true;
}

void TCustomEdit::Change() {
  // CM_TEXTCHANGED is sent before OnChange, so internal listeners have seen the new text by the
  // time the handler runs.
  Perform(CM_TEXTCHANGED);
  if (OnChange) OnChange(this);
}

// With no line edit (its creation skipped in the constructor), the text is empty.
AnsiString TCustomEdit::GetText() const { return edit_ ? FromQString(edit_->text()) : AnsiString(); }

void TCustomEdit::SetTextValue(const AnsiString& text) {
  if (!edit_) return;
  // Text set by the program is not limited by MaxLength, as in the class
  // library; only typing and pasting are.
  AnsiString s = text;
  // Program-set text still follows CharCase.
  if (charCase_ == ecUpperCase) s = AnsiUpperCase(s);
  if (charCase_ == ecLowerCase) s = AnsiLowerCase(s);
  // Setting the same text returns early: no Change is raised and Modified keeps its value.
  if (s == GetText()) return;
  settingText_ = true;
  edit_->setText(ToQString(s));
  settingText_ = false;
  // Text set by the program clears Modified; only UserEdited sets it.
  modified_ = false;
  Change();
}

void TCustomEdit::SetMaxLength(int n) {
  // Negative limits become 0, which ClipToBytes treats as no limit. Text already present is not
  // clipped here; the limit applies from the next edit.
  maxLength_ = std::max(n, 0);
}

void TCustomEdit::SetPasswordChar(char c) {
  passwordChar_ = c;
  if (!edit_) return;
  // A non-zero PasswordChar switches to password echo and sets the mask character through the
  // style sheet. This replaces any other style sheet on the line edit, and 0 clears it.
  edit_->setEchoMode(c ? QLineEdit::Password : QLineEdit::Normal);
  if (c)
    edit_->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: %1; }")
                             .arg(static_cast<int>(static_cast<unsigned char>(c))));
  else
    edit_->setStyleSheet(QString());
}

void TCustomEdit::SetCharCase(TEditCharCase c) {
  charCase_ = c;
  // Switching to upper or lower case rewrites the current text through SetTextValue, which also
  // clears Modified and raises Change if the text differs. Going back to ecNormal leaves the text
  // as it is.
  if (c != ecNormal) SetTextValue(GetText());
}

void TCustomEdit::SetReadOnly(bool v) {
  readOnly_ = v;
  if (edit_) edit_->setReadOnly(v);
}

void TCustomEdit::SetBorderStyle(TBorderStyle s) {
  borderStyle_ = s;
  if (edit_) edit_->setFrame(s != bsNone);
}

int TCustomEdit::SelStart() const {
  if (!edit_) return 0;
  QString t = edit_->text();
  // SelStart is the start of the selection or, with none, the cursor. Both are character indexes
  // and are converted to a byte offset in the ANSI text.
  int start = edit_->hasSelectedText() ? edit_->selectionStart() : edit_->cursorPosition();
  return CharIndexToByteOffset(t, start);
}

void TCustomEdit::SetSelStart(int bytes) {
  if (!edit_) return;
  // The deselect makes setting SelStart drop any selection and only place the cursor.
  edit_->deselect();
  edit_->setCursorPosition(ByteOffsetToCharIndex(edit_->text(), bytes));
}

int TCustomEdit::SelLength() const {
  if (!edit_ || !edit_->hasSelectedText()) return 0;
  QString t = edit_->text();
  int s = edit_->selectionStart();
  // The length in bytes is the difference of the two byte offsets, so a selected character that
  // encodes as two bytes counts 2.
  return CharIndexToByteOffset(t, s + edit_->selectionLength()) - CharIndexToByteOffset(t, s);
}

void TCustomEdit::SetSelLength(int bytes) {
  if (!edit_) return;
  QString t = edit_->text();
  // The selection is anchored at the current selection start or the cursor. The byte length is
  // added to the start's byte offset and converted back to a character index. A negative length
  // counts as 0 and leaves an empty selection at start.
  int start = edit_->hasSelectedText() ? edit_->selectionStart() : edit_->cursorPosition();
  int startBytes = CharIndexToByteOffset(t, start);
  int end = ByteOffsetToCharIndex(t, startBytes + std::max(bytes, 0));
  edit_->setSelection(start, end - start);
}

AnsiString TCustomEdit::SelText() const { return edit_ ? FromQString(edit_->selectedText()) : AnsiString(); }

void TCustomEdit::SetSelText(const AnsiString& text) {
  if (!edit_) return;
  // insert replaces the selected text, if any, with the given text at the cursor.
  edit_->insert(ToQString(text));
}

void TCustomEdit::SelectAll() {
  if (edit_) edit_->selectAll();
}

void TCustomEdit::SetTextMargins(int left, int top, int right, int bottom) {
  textMargins_ = TRect(left, top, right, bottom);
  if (edit_) edit_->setTextMargins(left, top, right, bottom);
}

void TCustomEdit::ClearSelection() {
  // QLineEdit::del deletes the character right of the cursor when nothing is selected, so it is
  // only called when there is a selection.
  if (edit_ && edit_->hasSelectedText()) edit_->del();
}

void TCustomEdit::CopyToClipboard() { if (edit_) edit_->copy(); }
void TCustomEdit::CutToClipboard() { if (edit_) edit_->cut(); }
void TCustomEdit::PasteFromClipboard() {
  if (!edit_) return;
  edit_->paste();
  // Pasted text goes through UserEdited, so CharCase and MaxLength apply and Modified is set.
  UserEdited();
}
bool TCustomEdit::CanUndo() const { return edit_ && edit_->isUndoAvailable(); }
void TCustomEdit::Undo() { if (edit_) edit_->undo(); }

void TCustomEdit::DoEnter() {
  // AutoSelect selects the whole text before the base DoEnter runs, so OnEnter handlers already
  // see the selection.
  if (autoSelect_ && edit_) edit_->selectAll();
  TWinControl::DoEnter();
}

// A single-line edit claims no keys, so Enter, Tab and Esc stay with the form's own handling.
bool TCustomEdit::WantsKey(std::uint16_t, TShiftState) const { return false; }

// --- TCustomMemo --------------------------------------------------------------------------

TCustomMemo::TCustomMemo(TComponent* owner) : TCustomEdit(owner), lines_(std::make_unique<TStringList>()) {
  SetBounds(0, 0, 185, 89);
  // Memos do not select all their text on entry.
  SetAutoSelect(false);
  memo_ = new QPlainTextEdit;
  memo_->setFocusPolicy(Qt::StrongFocus);
  // Tab moves focus out of the widget. Whether a Tab is kept is decided by WantsKey through
  // WantTabs.
  memo_->setTabChangesFocus(true);
  SetWidget(memo_);
  SetWordWrap(true);
  // Program changes to Lines reach the widget through LinesChanged.
  lines_->OnChange = [this](TObject*) { LinesChanged(); };
  QObject::connect(memo_, &QPlainTextEdit::textChanged, SignalContext(), Guarded([this] {
                     // syncing_ breaks the loop between the widget and Lines. The text copied into
                     // lines_ here triggers LinesChanged, which returns at once, and the
                     // setPlainText done in LinesChanged triggers this handler, which returns too.
                     if (syncing_) return;
                     syncing_ = true;
                     lines_->SetText(FromQString(memo_->toPlainText()));
                     syncing_ = false;
                     SetModified(true);
                     Change();
                   }));
}

TCustomMemo::~TCustomMemo() {
  // The handler captures this, so it is cleared before the string list, destroyed with the
  // members, can call back into a memo being torn down.
  lines_->OnChange = nullptr;
  DetachSurface();
}

void TCustomMemo::LinesChanged() {
  if (syncing_) return;
  syncing_ = true;
  AnsiString text = lines_->Text();
  // Text ends every line with CR LF; the memo shows no empty last line.
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) text.resize(text.size() - 2);
  QString q = ToQString(text);
  // The plain-text widget separates lines with a single \n.
  q.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  memo_->setPlainText(q);
  syncing_ = false;
  // A program change to Lines raises Change but, unlike a user edit, leaves Modified alone.
  Change();
}

AnsiString TCustomMemo::GetText() const {
  QString q = memo_ ? memo_->toPlainText() : QString();
  // The inverse of LinesChanged: the widget's \n becomes CR LF, and no CR LF is added after the
  // last line.
  q.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  return FromQString(q);
}

// Unlike TCustomEdit::SetTextValue, this applies no CharCase, keeps Modified, and raises Change
// through LinesChanged.
void TCustomMemo::SetTextValue(const AnsiString& text) { lines_->SetText(text); }

void TCustomMemo::SetScrollBars(TScrollStyle s) {
  scrollBars_ = s;
  // Each scroll bar is either always on or always off. With ssNone, no bar appears even when the
  // text overflows.
  memo_->setHorizontalScrollBarPolicy(s == ssHorizontal || s == ssBoth ? Qt::ScrollBarAlwaysOn
                                                                        : Qt::ScrollBarAlwaysOff);
  memo_->setVerticalScrollBarPolicy(s == ssVertical || s == ssBoth ? Qt::ScrollBarAlwaysOn
                                                                    : Qt::ScrollBarAlwaysOff);
}

void TCustomMemo::SetWordWrap(bool v) {
  wordWrap_ = v;
  // Wrapping follows the widget's width; off means lines run on past the right edge.
  memo_->setLineWrapMode(v ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

bool TCustomMemo::WantsKey(std::uint16_t vk, TShiftState) const {
  // Enter and Tab are claimed only when WantReturns or WantTabs is set; every other key is left to
  // the form.
  if (vk == VK_RETURN) return wantReturns_;
  if (vk == VK_TAB) return wantTabs_;
  return false;
}

void TCustomMemo::SetSelText(const AnsiString& text) { memo_->insertPlainText(ToQString(text)); }

void TCustomMemo::ClearSelection() { memo_->textCursor().removeSelectedText(); }

void TCustomMemo::CopyToClipboard() { memo_->copy(); }

void TCustomMemo::CutToClipboard() {
  memo_->cut();
  UserEdited();
}

void TCustomMemo::PasteFromClipboard() {
  memo_->paste();
  UserEdited();
}

int TCustomMemo::SelStart() const {
  QTextCursor c = memo_->textCursor();
  QString t = memo_->toPlainText();
  // Bytes as the text with CR LF line ends counts them.
  int pos = c.selectionStart();
  // Each \n becomes CR LF in Text, so one byte per line break before the position is added. For
  // example, in "ab\ncd" with the cursor at index 4 (before d), the offset is 4 + 1 = 5, which is
  // the length of "ab\r\nc".
  return CharIndexToByteOffset(t, pos) + static_cast<int>(t.left(pos).count(QLatin1Char('\n')));
}

void TCustomMemo::SetSelStart(int bytes) {
  QString t = memo_->toPlainText();
  int b = 0, i = 0;
  // Walks the characters, counting \n as 2 bytes, ASCII as 1 and anything else as 2, and stops at
  // the first index where the count reaches bytes. For example, bytes 5 in "ab\ncd" stops at index
  // 4. An offset inside a two-byte character lands after it, and one past the end stops at the
  // text's end.
  for (; i < t.size() && b < bytes; ++i) b += t[i] == QLatin1Char('\n') ? 2 : (t[i].unicode() < 0x80 ? 1 : 2);
  QTextCursor c = memo_->textCursor();
  c.setPosition(i);
  memo_->setTextCursor(c);
}

int TCustomMemo::SelLength() const {
  QTextCursor c = memo_->textCursor();
  QString sel = c.selectedText();
  // selectedText marks line breaks with U+2029, which is replaced with CR LF so the byte count
  // matches Text.
  sel.replace(QChar(0x2029), QStringLiteral("\r\n"));
  return FromQString(sel).Length();
}

void TCustomMemo::SetSelLength(int bytes) {
  QString t = memo_->toPlainText();
  QTextCursor c = memo_->textCursor();
  int start = c.selectionStart();
  int b = 0, i = start;
  // Counts bytes from the selection start the same way SetSelStart does. The cursor is then placed
  // at start and moved to i with KeepAnchor, so the start is kept and the length changes.
  for (; i < t.size() && b < bytes; ++i) b += t[i] == QLatin1Char('\n') ? 2 : (t[i].unicode() < 0x80 ? 1 : 2);
  c.setPosition(start);
  c.setPosition(i, QTextCursor::KeepAnchor);
  memo_->setTextCursor(c);
}

// --- buttons -------------------------------------------------------------------------------

TButtonControl::TButtonControl(TComponent* owner) : TWinControl(owner) { SetTabStop(true); }

// Buttons, check boxes and radio buttons claim no keys.
bool TButtonControl::WantsKey(std::uint16_t vk, TShiftState) const { return false; }

TButton::TButton(TComponent* owner) : TButtonControl(owner) {
  SetBounds(0, 0, 75, 25);
  button_ = new QPushButton;
  button_->setFocusPolicy(Qt::StrongFocus);
  // autoDefault is off, so focus alone never makes a button the default; only the Default property
  // does.
  button_->setAutoDefault(false);
  SetWidget(button_);
  QObject::connect(button_, &QPushButton::clicked, SignalContext(), Guarded([this](bool) { Click(); }));
}

TButton::~TButton() { DetachSurface(); }

AnsiString TButton::GetText() const { return FromQString(button_->text()); }

void TButton::SetTextValue(const AnsiString& text) {
  // Setting the same caption returns early, without CM_TEXTCHANGED.
  if (text == GetText()) return;
  button_->setText(ToQString(text));
  Perform(CM_TEXTCHANGED);
}

void TButton::SetDefault(bool v) {
  default_ = v;
  button_->setDefault(v);
}

void TButton::Click() {
  // A non-zero ModalResult is handed to the parent form before OnClick runs, so the handler can
  // still change it.
  if (modalResult_ != mrNone)
    if (TCustomForm* form = GetParentForm()) form->SetModalResult(modalResult_);
  TButtonControl::Click();
}

// --- check boxes and radio buttons ---------------------------------------------------------

TCustomCheckBox::TCustomCheckBox(TComponent* owner) : TButtonControl(owner) {
  SetBounds(0, 0, 97, 17);
  box_ = new QCheckBox;
  box_->setFocusPolicy(Qt::StrongFocus);
  SetWidget(box_);
  // The user's click cycles the state (through grayed when allowed) and
  // then runs OnClick, as a click on the class library's check box does.
  QObject::connect(box_, &QCheckBox::clicked, SignalContext(), Guarded([this](bool) {
                     // Unchecked goes to checked, and checked goes to grayed when AllowGrayed is
                     // on, otherwise to unchecked. Grayed goes to unchecked. Whatever state Qt
                     // toggled to on its own is overwritten by SetState.
                     TCheckBoxState next = state_ == cbUnchecked ? cbChecked
                                           : state_ == cbChecked && allowGrayed_ ? cbGrayed
                                                                                 : cbUnchecked;
                     SetState(next);
                   }));
}

TCustomCheckBox::~TCustomCheckBox() { DetachSurface(); }

AnsiString TCustomCheckBox::GetText() const { return FromQString(box_->text()); }

void TCustomCheckBox::SetTextValue(const AnsiString& text) {
  if (text == GetText()) return;
  box_->setText(ToQString(text));
  Perform(CM_TEXTCHANGED);
}

void TCustomCheckBox::SetState(TCheckBoxState s) {
  // Setting cbGrayed from another state turns AllowGrayed on, so the grayed state can be shown and
  // reached by clicking.
  if (s == cbGrayed && !allowGrayed_ && state_ != cbGrayed) allowGrayed_ = true;
  bool changed = s != state_;
  state_ = s;
  // Tristate is set before the check state, since the partially checked state needs it.
  box_->setTristate(allowGrayed_);
  box_->setCheckState(s == cbChecked ? Qt::Checked : s == cbGrayed ? Qt::PartiallyChecked : Qt::Unchecked);
  // Changing the state runs OnClick, also when the program does it.
  if (changed) Click();
}

void TCustomCheckBox::SetAllowGrayed(bool v) {
  allowGrayed_ = v;
  // Turning AllowGrayed off while grayed unchecks the box, which runs OnClick through SetState.
  if (!v && state_ == cbGrayed) SetState(cbUnchecked);
  box_->setTristate(v);
}

void TCustomCheckBox::SetAlignment(TAlignment a) {
  alignment_ = a;
  // With taLeftJustify, the reversed direction puts the caption to the left of the box.
  box_->setLayoutDirection(a == taLeftJustify ? Qt::RightToLeft : Qt::LeftToRight);
}

TRadioButton::TRadioButton(TComponent* owner) : TButtonControl(owner) {
  SetBounds(0, 0, 113, 17);
  radio_ = new QRadioButton;
  // Turned off because Qt's automatic exclusivity would uncheck siblings without running
  // SetChecked; SetChecked keeps the grouping instead.
  radio_->setAutoExclusive(false);  // grouping is the parent's, done below
  radio_->setFocusPolicy(Qt::StrongFocus);
  SetWidget(radio_);
  QObject::connect(radio_, &QRadioButton::clicked, SignalContext(), Guarded([this](bool) {
                     if (checked_) {
                       // The non-exclusive widget unchecks itself on a second click, so it is
                       // checked again and no Click is raised.
                       radio_->setChecked(true);  // a second click does not uncheck
                       return;
                     }
                     SetChecked(true);
                   }));
}

TRadioButton::~TRadioButton() { DetachSurface(); }

AnsiString TRadioButton::GetText() const { return FromQString(radio_->text()); }

void TRadioButton::SetTextValue(const AnsiString& text) {
  if (text == GetText()) return;
  radio_->setText(ToQString(text));
  Perform(CM_TEXTCHANGED);
}

void TRadioButton::SetChecked(bool v) {
  // An unchanged value returns early, with no Click.
  if (v == checked_) return;
  checked_ = v;
  radio_->setChecked(v);
  if (v) {
    if (TWinControl* p = Parent())
      for (int i = 0; i < p->ControlCount(); ++i)
        if (auto* r = dynamic_cast<TRadioButton*>(p->Controls(i)); r && r != this) r->SetChecked(false);
    // The click happens only on checking, after the siblings are cleared.
    Click();
  }
}

// --- TCustomComboBox --------------------------------------------------------------------------

TCustomComboBox::TCustomComboBox(TComponent* owner)
    : TWinControl(owner), items_(std::make_unique<TStringList>()) {
  SetColor(clWindow);
  SetTabStop(true);
  SetBounds(0, 0, 145, 21);
  combo_ = new QComboBox;
  combo_->setFocusPolicy(Qt::StrongFocus);
  // NoInsert keeps Enter in an editable combo from adding the typed text to the list; Items stays
  // the only source of entries.
  combo_->setInsertPolicy(QComboBox::NoInsert);
  SetWidget(combo_);
  RebuildWidget();
  items_->OnChange = [this](TObject*) { ItemsChanged(); };
  QObject::connect(combo_, qOverload<int>(&QComboBox::activated), SignalContext(),
                   Guarded([this](int) {
                     // activated is a user choice, raising OnChange and then the selection event.
                     // Changes made by the program run under syncing_ and are skipped.
                     if (syncing_) return;
                     Change();
                     Select();
                   }));
}

TCustomComboBox::~TCustomComboBox() {
  items_->OnChange = nullptr;
  DetachSurface();
}

void TCustomComboBox::RebuildWidget() {
  syncing_ = true;
  // csDropDown and csSimple have an editable text; csDropDownList shows only items.
  bool editable = style_ == csDropDown || style_ == csSimple;
  combo_->setEditable(editable);
  // A line edit is wired once (setEditable keeps it while editable).
  if (editable && combo_->lineEdit() && combo_->lineEdit() != wiredEdit_) {
    wiredEdit_ = combo_->lineEdit();
    BridgeInnerWidget(combo_->lineEdit());
    QObject::connect(combo_->lineEdit(), &QLineEdit::textEdited, SignalContext(),
                     Guarded([this](const QString& q) {
                       AnsiString s = FromQString(q);
                       AnsiString c = s;
                       if (charCase_ == ecUpperCase) c = AnsiUpperCase(c);
                       if (charCase_ == ecLowerCase) c = AnsiLowerCase(c);
                       c = ClipToBytes(c, maxLength_);
                       // setText does not emit textEdited, so rewriting the text here does not
                       // re-enter this handler.
                       if (c != s) combo_->lineEdit()->setText(ToQString(c));
                       Change();
                     }));
  }
  syncing_ = false;
}

void TCustomComboBox::ItemsChanged() {
  AnsiString text = GetText();
  int index = combo_->currentIndex();
  syncing_ = true;
  combo_->clear();
  for (int i = 0; i < items_->Count(); ++i) combo_->addItem(ToQString(items_->Get(i)));
  // A list-style combo keeps its index while it is still in range, otherwise it shows nothing.
  // Editable styles restore the typed text with no item selected.
  if (style_ == csDropDownList) {
    combo_->setCurrentIndex(index < items_->Count() ? index : -1);
  } else {
    combo_->setCurrentIndex(-1);
    combo_->setEditText(ToQString(text));
  }
  syncing_ = false;
}

int TCustomComboBox::ItemIndex() const {
  if (style_ != csDropDownList) {
    // An edited text that is no item leaves no item selected.
    int i = combo_->currentIndex();
    // For example, with items "Red" and "Blue", current index 0 and the user having typed "Re",
    // ItemIndex is -1.
    if (i >= 0 && combo_->itemText(i) != combo_->currentText()) return -1;
    return i;
  }
  return combo_->currentIndex();
}

void TCustomComboBox::SetItemIndex(int index) {
  // Out-of-range indexes become -1 instead of raising. Neither OnChange nor OnSelect is raised.
  if (index < -1 || index >= items_->Count()) index = -1;
  syncing_ = true;
  combo_->setCurrentIndex(index);
  // In an editable combo, index -1 also clears the edit text.
  if (index < 0 && combo_->isEditable()) combo_->setEditText(QString());
  syncing_ = false;
}

void TCustomComboBox::SetStyle(TComboBoxStyle s) {
  // The text is read before the style changes and put back afterwards for the editable styles. For
  // csDropDownList, the index kept by ItemsChanged decides what shows.
  AnsiString text = GetText();
  style_ = s;
  RebuildWidget();
  ItemsChanged();
  if (s != csDropDownList) SetTextValue(text);
}

void TCustomComboBox::SetDropDownCount(int n) {
  dropDownCount_ = n;
  // The widget shows at least one row even for a count below 1.
  combo_->setMaxVisibleItems(std::max(n, 1));
}

bool TCustomComboBox::DroppedDown() const { return combo_->view() && combo_->view()->isVisible(); }

void TCustomComboBox::SetDroppedDown(bool v) {
  if (v) {
    // OnDropDown runs before the list opens and OnCloseUp after it closes, even when the list was
    // already in that state.
    if (OnDropDown) OnDropDown(this);
    combo_->showPopup();
  } else {
    combo_->hidePopup();
    if (OnCloseUp) OnCloseUp(this);
  }
}

void TCustomComboBox::Clear() {
  items_->Clear();
  SetTextValue(AnsiString());
}

AnsiString TCustomComboBox::GetText() const { return FromQString(combo_->currentText()); }

void TCustomComboBox::SetTextValue(const AnsiString& text) {
  syncing_ = true;
  if (combo_->isEditable()) {
    // An editable combo selects the matching item, if any, and shows the text even when no item
    // matches. A list-style combo can show only an item.
    int i = items_->IndexOf(text);
    combo_->setCurrentIndex(i);
    combo_->setEditText(ToQString(text));
  } else {
    combo_->setCurrentIndex(items_->IndexOf(text));
  }
  syncing_ = false;
  // Program-set text sends CM_TEXTCHANGED but does not raise OnChange.
  Perform(CM_TEXTCHANGED);
}

void TCustomComboBox::Change() {
  if (OnChange) OnChange(this);
}

void TCustomComboBox::Select() {
  if (OnSelect) OnSelect(this);
  else if (OnClick) OnClick(this);
}

bool TCustomComboBox::WantsKey(std::uint16_t vk, TShiftState) const {
  // An open list takes Enter and Esc itself.
  return (vk == VK_RETURN || vk == VK_ESCAPE) && DroppedDown();
}

// --- TCustomListBox -------------------------------------------------------------------------------

TCustomListBox::TCustomListBox(TComponent* owner)
    : TWinControl(owner), items_(std::make_unique<TStringList>()) {
  SetColor(clWindow);
  SetTabStop(true);
  SetBounds(0, 0, 121, 97);
  list_ = new QListWidget;
  list_->setFocusPolicy(Qt::StrongFocus);
  SetWidget(list_);
  BridgeInnerWidget(list_->viewport());
  items_->OnChange = [this](TObject*) { ItemsChanged(); };
  // A mouse click on an item raises Click here.
  QObject::connect(list_, &QListWidget::itemClicked, SignalContext(),
                   Guarded([this](QListWidgetItem*) { Click(); }));
  QObject::connect(list_, &QListWidget::currentRowChanged, SignalContext(), Guarded([this](int) {
                     // Keyboard moves click too, as in the class library.
                     if (!syncing_ && !(QApplication::mouseButtons() & Qt::LeftButton)) Click();
                   }));
}

TCustomListBox::~TCustomListBox() {
  items_->OnChange = nullptr;
  DetachSurface();
}

void TCustomListBox::ItemsChanged() {
  int index = list_->currentRow();
  syncing_ = true;
  list_->clear();
  for (int i = 0; i < items_->Count(); ++i) list_->addItem(ToQString(items_->Get(i)));
  // The current row is kept while it is still in range; otherwise no row is current.
  list_->setCurrentRow(index < items_->Count() ? index : -1);
  syncing_ = false;
}

int TCustomListBox::ItemIndex() const { return list_->currentRow(); }

void TCustomListBox::SetItemIndex(int index) {
  // Out-of-range indexes become -1. For -1 the selection is cleared too, since in multi-select
  // mode items can stay selected without a current row.
  if (index < -1 || index >= items_->Count()) index = -1;
  syncing_ = true;
  list_->setCurrentRow(index);
  if (index < 0) list_->clearSelection();
  syncing_ = false;
}

void TCustomListBox::SetMultiSelect(bool v) {
  multiSelect_ = v;
  list_->setSelectionMode(v ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

bool TCustomListBox::Selected(int index) const {
  // Indexes outside 0..Count-1 go to ListIndexError before the widget's item is touched.
  if (index < 0 || index >= items_->Count()) ListIndexError(index);
  return list_->item(index)->isSelected();
}

void TCustomListBox::SetSelected(int index, bool v) {
  if (index < 0 || index >= items_->Count()) ListIndexError(index);
  syncing_ = true;
  list_->item(index)->setSelected(v);
  syncing_ = false;
}

int TCustomListBox::SelCount() const {
  // Without MultiSelect the count is -1, not the number of selected rows.
  return multiSelect_ ? static_cast<int>(list_->selectedItems().size()) : -1;
}

void TCustomListBox::SetItemHeight(int h) {
  // Only stored; the widget's row height does not change.
  itemHeight_ = h;
}

int TCustomListBox::TopIndex() const {
  // The item under viewport point (2, 2) is the first visible row. An empty list gives 0.
  QListWidgetItem* it = list_->itemAt(2, 2);
  return it ? list_->row(it) : 0;
}

void TCustomListBox::SetTopIndex(int index) {
  // Indexes out of range are ignored.
  if (index >= 0 && index < items_->Count())
    list_->scrollToItem(list_->item(index), QAbstractItemView::PositionAtTop);
}

int TCustomListBox::ItemAtPos(const TPoint& p, bool existing) const {
  // p is in the list widget's coordinates and is mapped into the viewport, where items are laid
  // out.
  QPoint vp = list_->viewport()->mapFrom(list_, QPoint(p.x, p.y));
  QListWidgetItem* it = list_->itemAt(vp);
  if (it) return list_->row(it);
  // When no item is at the point, existing gives -1; otherwise it gives Count, one past the last
  // item.
  return existing ? -1 : items_->Count();
}

TRect TCustomListBox::ItemRect(int index) const {
  if (index < 0 || index >= items_->Count()) return TRect();
  QRect r = list_->visualItemRect(list_->item(index));
  // The item's rectangle is in viewport coordinates and is mapped back to the control's.
  QPoint tl = list_->viewport()->mapTo(list_, r.topLeft());
  return Bounds(tl.x(), tl.y(), r.width(), r.height());
}

bool TCustomListBox::WantsKey(std::uint16_t, TShiftState) const { return false; }

// --- TCustomGroupBox ---------------------------------------------------------------------------------

TCustomGroupBox::TCustomGroupBox(TComponent* owner) : TWinControl(owner) {
  SetBounds(0, 0, 185, 105);
  box_ = new QGroupBox;
  box_->setFocusPolicy(Qt::NoFocus);
  // An etched frame whose top edge runs through the middle of the caption
  // line, as the forms' layouts expect (the first controls sit 16 to 20
  // pixels down); the style's own group box puts the frame below the
  // caption, across those controls.
  box_->setStyleSheet(QStringLiteral("QGroupBox { border: 2px groove palette(mid); margin-top: 0.5em; }"
                                     "QGroupBox::title { subcontrol-origin: margin; left: 7px; padding: 0px 2px; }"));
  SetWidget(box_);
}

void TCustomGroupBox::AdjustClientRect(TRect& rect) const {
  // The caption takes a line at the top; the frame two pixels around.
  int captionHeight = box_ ? box_->fontMetrics().height() : 13;
  rect.Top += captionHeight;
  InflateRect(rect, -2, -2);
}

AnsiString TCustomGroupBox::GetText() const { return FromQString(box_->title()); }

void TCustomGroupBox::SetTextValue(const AnsiString& text) {
  if (text == GetText()) return;
  box_->setTitle(ToQString(text));
  Perform(CM_TEXTCHANGED);
}

// --- TScrollBar ------------------------------------------------------------------------------------------

TScrollBar::TScrollBar(TComponent* owner) : TWinControl(owner) {
  SetTabStop(true);
  // A horizontal bar starts at the system's horizontal scroll bar height.
  SetBounds(0, 0, 121, GetSystemMetrics(SM_CYHSCROLL));
  bar_ = new QScrollBar(Qt::Horizontal);
  SetWidget(bar_);
  bar_->setRange(min_, max_);
  QObject::connect(bar_, &QScrollBar::actionTriggered, SignalContext(), Guarded([this](int action) {
                     // Changes made by the program under syncing_ raise no OnScroll.
                     if (syncing_) return;
                     // Actions not listed below report scEndScroll.
                     TScrollCode code = scEndScroll;
                     switch (action) {
                       case QAbstractSlider::SliderSingleStepAdd: code = scLineDown; break;
                       case QAbstractSlider::SliderSingleStepSub: code = scLineUp; break;
                       case QAbstractSlider::SliderPageStepAdd: code = scPageDown; break;
                       case QAbstractSlider::SliderPageStepSub: code = scPageUp; break;
                       case QAbstractSlider::SliderToMinimum: code = scTop; break;
                       case QAbstractSlider::SliderToMaximum: code = scBottom; break;
                       case QAbstractSlider::SliderMove: code = scTrack; break;
                       default: break;
                     }
                     // sliderPosition follows the thumb while it is dragged, so scTrack reports
                     // the live position.
                     int pos = bar_->sliderPosition();
                     if (OnScroll) OnScroll(this, code, pos);
                     // OnScroll runs before the position is applied.
                     SetPosition(pos);
                   }));
}

TScrollBar::~TScrollBar() { DetachSurface(); }

void TScrollBar::SetKind(TScrollBarKind k) {
  if (k == kind_) return;
  kind_ = k;
  bar_->setOrientation(k == sbHorizontal ? Qt::Horizontal : Qt::Vertical);
  // Swapping width and height turns a 121 x 17 horizontal bar into a 17 x 121 vertical one at the
  // same corner.
  SetBounds(Left(), Top(), Height(), Width());
}

void TScrollBar::SetSmallChange(int v) { smallChange_ = v; bar_->setSingleStep(v); }
void TScrollBar::SetLargeChange(int v) { largeChange_ = v; bar_->setPageStep(v); }
// Only stored; it is not passed to the widget.
void TScrollBar::SetPageSize(int v) { pageSize_ = v; }

void TScrollBar::SetParams(int position, int min, int max) {
  // max equal to min is allowed; max below min raises before anything changes.
  if (max < min) throw EInvalidOperation("Scroll bar property out of range");
  // The position is clamped into the range; for example, 150 with range 0..100 becomes 100.
  position = std::clamp(position, min, max);
  bool changed = position != position_;
  min_ = min;
  max_ = max;
  position_ = position;
  syncing_ = true;
  bar_->setRange(min, max);
  bar_->setValue(position);
  syncing_ = false;
  // OnChange runs only when the position moved; a change of range alone raises nothing.
  if (changed && OnChange) OnChange(this);
}
