// Menu items, main menus and pop-up menus over QMenuBar/QMenu/QAction.
#include "platform/ui/Menus.h"

#include <QAction>
#include <QCursor>
#include <QEvent>
#include <QMouseEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>
#include <algorithm>

#include "platform/ui/ControlsInt.h"
#include "platform/ui/Forms.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/QtText.h"

// --- short-cuts ---------------------------------------------------------------

TShortCut ShortCut(std::uint16_t key, TShiftState shift) {
  // The key keeps only its low byte, and each modifier adds its own flag, so 'S' (0x53) with Ctrl
  // held gives 0x53 combined with scCtrl; ShortCutToKey takes the same value apart again.
  TShortCut s = static_cast<TShortCut>(key & 0xFF);
  if (shift.Contains(ssShift)) s |= scShift;
  if (shift.Contains(ssCtrl)) s |= scCtrl;
  if (shift.Contains(ssAlt)) s |= scAlt;
  return s;
}

// The shift set is cleared first, so flags already in the caller's set never survive into the
// result.
void ShortCutToKey(TShortCut s, std::uint16_t& key, TShiftState& shift) {
  key = s & 0xFF;
  shift.Clear();
  if (s & scShift) shift << ssShift;
  if (s & scCtrl) shift << ssCtrl;
  if (s & scAlt) shift << ssAlt;
}

namespace {

struct KeyName {
  std::uint16_t vk;
  const char* name;
};
// Names for the keys that are neither letters, digits nor function keys; KeyText looks here last,
// and TextToShortCut parses text through KeyText, so a name written by ShortCutToText reads back
// to the same key.
constexpr KeyName kKeyNames[] = {
    {VK_BACK, "BkSp"}, {VK_TAB, "Tab"},   {VK_RETURN, "Enter"}, {VK_ESCAPE, "Esc"},
    {VK_SPACE, "Space"}, {VK_PRIOR, "PgUp"}, {VK_NEXT, "PgDn"}, {VK_END, "End"},
    {VK_HOME, "Home"}, {VK_LEFT, "Left"}, {VK_UP, "Up"},     {VK_RIGHT, "Right"},
    {VK_DOWN, "Down"}, {VK_INSERT, "Ins"}, {VK_DELETE, "Del"},
};

// Letters and digits are their own character because their virtual-key codes equal their
// upper-case ASCII codes; function keys are counted from VK_F1, so VK_F1 + 4 gives "F5". Any other
// key gives an empty string.
AnsiString KeyText(std::uint16_t vk) {
  if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) return AnsiString(static_cast<char>(vk));
  if (vk >= VK_F1 && vk <= VK_F12) return "F" + std::to_string(vk - VK_F1 + 1);
  for (const KeyName& k : kKeyNames)
    if (k.vk == vk) return k.name;
  return AnsiString();
}

// A key VirtualKeyToQtKey cannot map (0) gives an empty sequence, so the action gets no Qt
// shortcut at all; the modifiers are OR-ed into the key code, the integer form QKeySequence
// accepts.
QKeySequence ToKeySequence(TShortCut s) {
  int qt = VirtualKeyToQtKey(s & 0xFF);
  if (!qt) return QKeySequence();
  int mods = 0;
  if (s & scShift) mods |= Qt::SHIFT;
  if (s & scCtrl) mods |= Qt::CTRL;
  if (s & scAlt) mods |= Qt::ALT;
  return QKeySequence(qt | mods);
}

}  // namespace

// The modifiers are written in the fixed order Shift, Ctrl, Alt, so Ctrl+Shift with 'S' reads
// "Shift+Ctrl+S"; a key without a name gives an empty string even when modifiers are set.
AnsiString ShortCutToText(TShortCut s) {
  AnsiString key = KeyText(s & 0xFF);
  if (key.IsEmpty()) return AnsiString();
  AnsiString out;
  if (s & scShift) out += "Shift+";
  if (s & scCtrl) out += "Ctrl+";
  if (s & scAlt) out += "Alt+";
  return out + key;
}

// Prefixes are matched case-insensitively, any number and in any order; SubString is 1-based, so
// after the six characters of "SHIFT+" the rest starts at 7. For example "ctrl+Shift+f5" loses
// "ctrl+", then "Shift+", and "F5" matches VK_F5. Text whose key has no name gives 0, dropping any
// modifiers already read.
TShortCut TextToShortCut(const AnsiString& text) {
  AnsiString rest = text;
  TShortCut mods = 0;
  for (;;) {
    AnsiString up = rest.UpperCase();
    if (up.rfind("SHIFT+", 0) == 0) { mods |= scShift; rest = rest.SubString(7, rest.Length()); }
    else if (up.rfind("CTRL+", 0) == 0) { mods |= scCtrl; rest = rest.SubString(6, rest.Length()); }
    else if (up.rfind("ALT+", 0) == 0) { mods |= scAlt; rest = rest.SubString(5, rest.Length()); }
    else break;
  }
  AnsiString up = rest.UpperCase();
  // Every code from 1 to 255 is tried through KeyText and the first whose name matches wins, so
  // parsing always agrees with the names ShortCutToText writes.
  for (int vk = 1; vk < 256; ++vk) {
    AnsiString name = KeyText(static_cast<std::uint16_t>(vk));
    if (!name.IsEmpty() && name.UpperCase() == up) return static_cast<TShortCut>(vk | mods);
  }
  return 0;
}

// A single '&' is dropped and "&&" becomes one '&', so "Save &As && Exit" gives "Save As & Exit";
// a lone '&' at the end is dropped as well.
AnsiString StripHotkey(const AnsiString& caption) {
  AnsiString out;
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&') {
      if (i + 1 < caption.size() && caption[i + 1] == '&') {
        out += '&';
        ++i;
      }
      continue;
    }
    out += caption[i];
    // A double-byte character is copied whole: its trail byte may be '&'.
    if (IsDBCSLeadByte(static_cast<unsigned char>(caption[i])) && i + 1 < caption.size())
      out += caption[++i];
  }
  return out;
}

// --- owner-drawn items --------------------------------------------------------------

namespace {

// The Qt dynamic property that carries the item's pointer on each QAction built for it; ItemOf
// reads it back.
const char* const kItemProperty = "payrollMenuItem";

// The action whose item the style is asked about: menus and menu bars name
// it (initStyleOption) right before they measure or paint it.
const QAction* gStyledAction = nullptr;

// Actions without the property, such as those Qt adds itself, give null, so the style falls back
// to its normal handling for them.
TMenuItem* ItemOf(const QAction* action) {
  if (!action) return nullptr;
  QVariant v = action->property(kItemProperty);
  return v.isValid() ? reinterpret_cast<TMenuItem*>(v.value<quintptr>()) : nullptr;
}

void TagAction(QAction* action, TMenuItem* item) {
  action->setProperty(kItemProperty, QVariant::fromValue(reinterpret_cast<quintptr>(item)));
}

// Owner drawing: in a menu whose OwnerDraw is on, every item -- menu-bar
// items, items with sub-menus and separators included -- is measured by
// its OnMeasureItem (starting from the size the style gives it, which the
// handler may change) and painted by its OnDrawItem, selected when the
// mouse or the arrow keys reached it.  An item without a handler keeps
// the style's size or look, so turning OwnerDraw on never blanks one.
class TOwnerDrawStyle : public QProxyStyle {
 public:
  // The menu's PopupFrameWidth replaces the style's frame width only when it is positive.
  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    if (metric == PM_MenuPanelWidth)
      if (TMenu* menu = FramedMenu(widget); menu && menu->PopupFrameWidth > 0) return menu->PopupFrameWidth;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }

  // The default frame is still drawn when the handler returns false or throws, because drawn stays
  // false in both cases.
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    TMenu* menu = element == PE_FrameMenu ? FramedMenu(widget) : nullptr;
    if (menu && menu->OnDrawPopupFrame) {
      // The frame of the whole window, not only the border strips the
      // menu clipped to.
      painter->save();
      painter->setClipping(false);
      TCanvas canvas;
      canvas.Attach(painter);
      bool drawn = false;
      // The exception is reported here so that it never unwinds through Qt's painting code.
      try {
        drawn = menu->OnDrawPopupFrame(menu, &canvas, Bounds(0, 0, widget->width(), widget->height()));
      } catch (...) {
        HandleEventException();
      }
      // The canvas is detached before the painter is restored, and the restore also undoes the
      // clipping change made above.
      canvas.Detach();
      painter->restore();
      if (drawn) return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
  }

  // The handler receives width and height by reference, seeded with the style's size; negative
  // results are clamped, so a 120x20 item whose handler sets the height to -5 measures 120x0.
  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override {
    QSize base = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (type != CT_MenuItem && type != CT_MenuBarItem) return base;
    // This depends on gStyledAction having been set by TItemMenu or TItemMenuBar::initStyleOption
    // just before Qt asks for the size.
    TMenuItem* item = OwnerDrawn(gStyledAction);
    if (!item || !item->OnMeasureItem) return base;
    int w = base.width(), h = base.height();
    TCanvas canvas;
    try {
      item->OnMeasureItem(item, &canvas, w, h);
    } catch (...) {
      HandleEventException();
    }
    return QSize(std::max(w, 0), std::max(h, 0));
  }

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    TMenuItem* item = nullptr;
    if (element == CE_MenuItem || element == CE_MenuBarItem) item = OwnerDrawn(gStyledAction);
    if (!item || !item->OnDrawItem) {
      QProxyStyle::drawControl(element, option, painter, widget);
      return;
    }
    // Sunken counts as selected because a pressed menu-bar item reports that state; a disabled
    // item is always drawn unselected.
    bool selected = (option->state & State_Selected) || (option->state & State_Sunken);
    painter->save();
    TCanvas canvas;
    canvas.Attach(painter);
    TRect r = Bounds(option->rect.x(), option->rect.y(), option->rect.width(), option->rect.height());
    try {
      item->OnDrawItem(item, &canvas, r, selected && item->Enabled());
    } catch (...) {
      HandleEventException();
    }
    canvas.Detach();
    painter->restore();
  }

 private:
  // The owner-drawn menu whose items a pop-up window shows.
  static TMenu* FramedMenu(const QWidget* widget) {
    // The first action tagged with an item decides for the whole pop-up, so a pop-up with no
    // tagged actions keeps the style's frame.
    auto* popup = qobject_cast<const QMenu*>(widget);
    if (!popup) return nullptr;
    for (QAction* action : popup->actions())
      if (TMenuItem* item = ItemOf(action)) {
        TMenu* menu = item->GetParentMenu();
        return menu && menu->OwnerDraw() ? menu : nullptr;
      }
    return nullptr;
  }

  // An item counts as owner-drawn only while the menu at the root of its tree has OwnerDraw on.
  static TMenuItem* OwnerDrawn(const QAction* action) {
    TMenuItem* item = ItemOf(action);
    TMenu* menu = item ? item->GetParentMenu() : nullptr;
    return menu && menu->OwnerDraw() ? item : nullptr;
  }
};

// One style object is shared by every menu and menu bar built here; it is created on first use and
// kept until the program ends, since setStyle does not take ownership of it.
QStyle* OwnerDrawStyle() {
  static TOwnerDrawStyle* style = new TOwnerDrawStyle;
  return style;
}

// A menu and a menu bar that tell the style which action it is about.
class TItemMenu : public QMenu {
 public:
  // Both constructors install the shared style, so every menu built from items is measured and
  // painted through it.
  TItemMenu(const QString& title, QWidget* parent) : QMenu(title, parent) { setStyle(OwnerDrawStyle()); }
  explicit TItemMenu(QWidget* parent = nullptr) : QMenu(parent) { setStyle(OwnerDrawStyle()); }

 protected:
  // The base fills the option first; the global is then set so that the style calls which follow
  // know the item.
  void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override {
    QMenu::initStyleOption(option, action);
    gStyledAction = action;
  }
};

class TItemMenuBar : public QMenuBar {
 public:
  explicit TItemMenuBar(QWidget* parent) : QMenuBar(parent) { setStyle(OwnerDrawStyle()); }

 protected:
  void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override {
    QMenuBar::initStyleOption(option, action);
    gStyledAction = action;
  }
};

}  // namespace

// --- TMenuItem -------------------------------------------------------------------

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner) {}

// Children first lose their parent pointer, so when one is deleted its destructor does not call
// Remove on this half-destroyed item.
TMenuItem::~TMenuItem() {
  Destroying();
  // Children owned by others lose their parent; the tree never dangles.
  for (TMenuItem* c : items_) c->parent_ = nullptr;
  // The list is copied and cleared before deleting, so nothing walks items_ while children are
  // being freed.
  auto children = items_;
  items_.clear();
  // Only ownerless children are freed here; children with an owner stay alive, detached, and are
  // freed by that owner.
  for (TMenuItem* c : children)
    if (!c->Owner()) delete c;
  // Leaving the parent last also makes the parent's menu rebuild through Remove and Changed.
  if (parent_) parent_->Remove(this);
}

// An item whose tree is not rooted in a menu has no menu to notify, so the change goes nowhere.
void TMenuItem::Changed() {
  if (TMenu* m = GetParentMenu()) m->MenuChanged();
}

void TMenuItem::SetCaption(const AnsiString& c) {
  if (c == caption_) return;
  caption_ = c;
  Changed();
}

void TMenuItem::SetShortCut(TShortCut s) {
  shortCut_ = s;
  Changed();
}

// Checking a radio item unchecks its group's siblings by setting their field directly; the single
// Changed call then rebuilds the menu for all of them. Unchecking leaves the siblings untouched.
void TMenuItem::SetChecked(bool v) {
  if (v == checked_) return;
  checked_ = v;
  if (v && radioItem_) UncheckSiblings();
  Changed();
}

// Only siblings under the same parent with RadioItem on and the same GroupIndex are affected.
void TMenuItem::UncheckSiblings() {
  if (!parent_) return;
  for (TMenuItem* s : parent_->items_)
    if (s != this && s->radioItem_ && s->groupIndex_ == groupIndex_) s->checked_ = false;
}

// Turning RadioItem on for an item that is already checked enforces the group rule at once.
void TMenuItem::SetRadioItem(bool v) {
  radioItem_ = v;
  if (v && checked_) UncheckSiblings();
  Changed();
}

void TMenuItem::SetEnabled(bool v) {
  if (v == enabled_) return;
  enabled_ = v;
  Changed();
}

void TMenuItem::SetVisible(bool v) {
  if (v == visible_) return;
  visible_ = v;
  Changed();
}

void TMenuItem::SetDefault(bool v) {
  default_ = v;
  Changed();
}

void TMenuItem::SetImageIndex(int v) {
  imageIndex_ = v;
  Changed();
}

// The bitmap is created on first request, even through this const getter, so callers never receive
// null.
TBitmap* TMenuItem::Bitmap() const {
  if (!bitmap_) const_cast<TMenuItem*>(this)->bitmap_ = std::make_unique<TBitmap>();
  return bitmap_.get();
}

// The picture is copied with Assign; the caller keeps its own bitmap.
void TMenuItem::SetBitmap(TBitmap* b) {
  Bitmap()->Assign(b);
  Changed();
}

// A bad index is reported through ListIndexError before the vector is read.
TMenuItem* TMenuItem::Items(int index) const {
  if (index < 0 || index >= Count()) ListIndexError(index);
  return items_[static_cast<size_t>(index)];
}

int TMenuItem::MenuIndex() const { return parent_ ? parent_->IndexOf(this) : -1; }

// The item is removed before clamping, so the clamp runs against the count without it: with 3
// items, SetMenuIndex(10) gives 2, making it last. An item with no parent is left unchanged.
void TMenuItem::SetMenuIndex(int index) {
  if (!parent_) return;
  TMenuItem* p = parent_;
  p->items_.erase(std::find(p->items_.begin(), p->items_.end(), this));
  index = std::clamp(index, 0, p->Count());
  p->items_.insert(p->items_.begin() + index, this);
  Changed();
}

void TMenuItem::Add(TMenuItem* item) { Insert(Count(), item); }

// An item has at most one parent: inserting it a second time raises EMenuError. Null is ignored,
// index may equal Count to append, and a checked radio item unchecks its new group.
void TMenuItem::Insert(int index, TMenuItem* item) {
  if (!item) return;
  if (item->parent_) throw EMenuError("Menu inserted twice");
  if (index < 0 || index > Count()) ListIndexError(index);
  items_.insert(items_.begin() + index, item);
  item->parent_ = this;
  if (item->checked_ && item->radioItem_) item->UncheckSiblings();
  Changed();
}

// An item that is not a child is ignored; a removed item is detached but not freed.
void TMenuItem::Remove(TMenuItem* item) {
  auto it = std::find(items_.begin(), items_.end(), item);
  if (it == items_.end()) return;
  items_.erase(it);
  item->parent_ = nullptr;
  Changed();
}

// Delete frees the item whatever its owner is.
void TMenuItem::Delete(int index) {
  TMenuItem* item = Items(index);
  Remove(item);
  delete item;
}

// Deleting from the end keeps the indices of the remaining items stable.
void TMenuItem::Clear() {
  while (Count() > 0) Delete(Count() - 1);
}

int TMenuItem::IndexOf(const TMenuItem* item) const {
  auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

// Hotkey markers are ignored on both sides, so "&File" finds "F&ile"; the comparison is
// case-sensitive.
TMenuItem* TMenuItem::Find(const AnsiString& caption) const {
  AnsiString want = StripHotkey(caption);
  for (TMenuItem* i : items_)
    if (StripHotkey(i->caption_) == want) return i;
  return nullptr;
}

// Only the root item created by TMenu carries menu_, so an item in a tree not rooted in a menu
// gives null.
TMenu* TMenuItem::GetParentMenu() const {
  const TMenuItem* root = this;
  while (root->parent_) root = root->parent_;
  return root->menu_;
}

// AutoCheck toggles the check before OnClick runs, so the handler already sees the new state; a
// disabled item does nothing.
void TMenuItem::Click() {
  if (!enabled_) return;
  if (autoCheck_) SetChecked(!checked_);
  if (OnClick) OnClick(this);
}

// The action is checkable when the item is checked, auto-checks or is a radio item; the
// window-wide context lets the shortcut fire while any widget of the window has focus, and a
// Default item is shown in bold.
QAction* TMenuItem::MakeAction(QWidget* parentWidget) {
  TMenu* menu = GetParentMenu();
  auto* action = new QAction(ToQString(caption_), parentWidget);
  TagAction(action, this);
  action->setEnabled(enabled_);
  action->setVisible(visible_);
  if (checked_ || autoCheck_ || radioItem_) {
    action->setCheckable(true);
    action->setChecked(checked_);
  }
  if (shortCut_) {
    action->setShortcut(ToKeySequence(shortCut_));
    action->setShortcutContext(Qt::WindowShortcut);
  }
  if (default_) {
    QFont f = action->font();
    f.setBold(true);
    action->setFont(f);
  }
  // The menu's image list entry, else the item's own bitmap.
  TCustomImageList* images = menu ? menu->Images() : nullptr;
  // The image list entry is used only when ImageIndex lies inside the list; otherwise a non-empty
  // bitmap of the item's own is shown.
  if (images && imageIndex_ >= 0 && imageIndex_ < images->Count()) {
    TBitmap icon;
    images->GetBitmap(imageIndex_, &icon);
    action->setIcon(QIcon(QPixmap::fromImage(icon.ToImage())));
  } else if (bitmap_ && !bitmap_->Empty()) {
    action->setIcon(QIcon(QPixmap::fromImage(bitmap_->ToImage())));
  }
  if (!hint_.IsEmpty()) action->setStatusTip(ToQString(hint_));
  TMenuItem* self = this;
  // The connection's context is the action, so the connection ends when the action is deleted with
  // its menu.
  QObject::connect(action, &QAction::triggered, action, Guarded([self](bool) {
    // The menu rebuilds itself when a handler changes it: run the command
    // after Qt has finished with the action.
    self->Click();
  }));
  return action;
}

// Separators are tagged too, so owner drawing can measure and paint them; an item with children
// becomes a sub-menu whose menu action carries the item, and the recursion builds each deeper
// level.
void TMenuItem::BuildInto(QMenu* menu) {
  for (TMenuItem* child : items_) {
    if (child->IsLine()) {
      QAction* sep = menu->addSeparator();
      sep->setVisible(child->visible_);
      TagAction(sep, child);
      continue;
    }
    if (!child->items_.empty()) {
      QMenu* sub = new TItemMenu(ToQString(child->caption_), menu);
      menu->addMenu(sub);
      sub->setEnabled(child->enabled_);
      sub->menuAction()->setVisible(child->visible_);
      TagAction(sub->menuAction(), child);
      child->BuildInto(sub);
    } else {
      menu->addAction(child->MakeAction(menu));
    }
  }
}

// Separators are skipped in a menu bar; the other items follow the same rules as in a pop-up menu.
void TMenuItem::BuildInto(QMenuBar* bar) {
  for (TMenuItem* child : items_) {
    if (child->IsLine()) continue;
    if (!child->items_.empty()) {
      QMenu* sub = new TItemMenu(ToQString(child->caption_), bar);
      bar->addMenu(sub);
      sub->setEnabled(child->enabled_);
      sub->menuAction()->setVisible(child->visible_);
      TagAction(sub->menuAction(), child);
      child->BuildInto(sub);
    } else {
      bar->addAction(child->MakeAction(bar));
    }
  }
}

// --- TMenu ------------------------------------------------------------------------

TMenu::TMenu(TComponent* owner) : TComponent(owner), items_(new TMenuItem(nullptr)) {
  // The root item is ownerless and holds the pointer back to this menu, which is how GetParentMenu
  // reaches it from any item.
  items_->menu_ = this;
}

// The back pointer is cleared first, so no change made while the items are freed reaches this menu
// through GetParentMenu.
TMenu::~TMenu() {
  Destroying();
  items_->menu_ = nullptr;
  delete items_;
}

// FreeNotification lets Notification clear the pointer when the image list is freed first.
void TMenu::SetImages(TCustomImageList* images) {
  images_ = images;
  if (images) images->FreeNotification(this);
  MenuChanged();
}

void TMenu::SetOwnerDraw(bool v) {
  if (v == ownerDraw_) return;
  ownerDraw_ = v;
  MenuChanged();
}

void TMenu::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == opRemove && component == images_) images_ = nullptr;
}

// The base does nothing; TMainMenu overrides it to rebuild its bar, and a pop-up menu is built
// afresh each time it opens.
void TMenu::MenuChanged() {}

namespace {
// The search is depth-first in item order: a hidden or disabled item is skipped with its whole
// sub-tree, only items without children match, and among duplicates the first one found wins.
TMenuItem* FindShortCut(TMenuItem* item, TShortCut s) {
  for (int i = 0; i < item->Count(); ++i) {
    TMenuItem* c = item->Items(i);
    if (!c->Visible() || !c->Enabled()) continue;
    if (c->ShortCut() == s && c->Count() == 0) return c;
    if (TMenuItem* f = FindShortCut(c, s)) return f;
  }
  return nullptr;
}
}  // namespace

// Shortcut 0 means none and never matches an item.
TMenuItem* TMenu::FindItemByShortCut(TShortCut shortCut) const {
  return shortCut ? FindShortCut(items_, shortCut) : nullptr;
}

// The key and shift state are packed as ShortCut does, so they match an item's stored value; true
// means an item was found and clicked.
bool TMenu::IsShortCut(std::uint16_t key, TShiftState shift) {
  TMenuItem* item = FindItemByShortCut(::ShortCut(key, shift));
  if (!item) return false;
  item->Click();
  return true;
}

// --- TMainMenu ------------------------------------------------------------------------

TMainMenu::TMainMenu(TComponent* owner) : TMenu(owner) {}

// The form is told it has no menu any more before the bar is freed.
TMainMenu::~TMainMenu() {
  Destroying();
  if (form_) form_->SetMenu(nullptr);
  delete bar_;
}

// Only the top-level items are looked at.
bool TMainMenu::HasVisibleItems() const {
  for (int i = 0; i < items_->Count(); ++i)
    if (items_->Items(i)->Visible()) return true;
  return false;
}

// Only the attached form, once it has a surface, gets the bar; it is built on first request and
// parented to the surface, and the non-native flag keeps it inside the window. Later changes
// rebuild it through MenuChanged.
QMenuBar* TMainMenu::MenuBarFor(TCustomForm* form) {
  if (form != form_ || !form->Surface()) return nullptr;
  if (!bar_) {
    bar_ = new TItemMenuBar(form->Surface());
    bar_->setNativeMenuBar(false);
    items_->BuildInto(bar_);
  }
  return bar_;
}

void TMainMenu::AttachToForm(TCustomForm* form) {
  form_ = form;
  MenuChanged();
}

// A request from any form other than the attached one is ignored.
void TMainMenu::DetachFromForm(TCustomForm* form) {
  if (form_ != form) return;
  form_ = nullptr;
  delete bar_;
  bar_ = nullptr;
}

// Nothing happens while the menu is loading; Loaded calls this again afterwards. The form is sent
// CM_MENUCHANGED even before the bar exists, so it can lay its client area out again.
void TMainMenu::MenuChanged() {
  if (!form_ || ComponentState().Contains(csLoading)) return;
  if (bar_) {
    bar_->clear();
    // The sub-menus of the old tree go once the running handler is done.
    for (QMenu* old : bar_->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) old->deleteLater();
    items_->BuildInto(bar_);
  }
  form_->Perform(CM_MENUCHANGED);
}

// --- TPopupMenu -------------------------------------------------------------------------

TPopupMenu::TPopupMenu(TComponent* owner) : TMenu(owner) {}
TPopupMenu::~TPopupMenu() { Destroying(); }

// OnPopup runs before the items are built, so it can change them; ChooseForTest replaces the
// interactive menu. The menu is built afresh and exec blocks until it closes; with a width of 160
// at x 400, paRight opens it at 240 and paCenter at 320.
void TPopupMenu::Popup(int x, int y) {
  if (OnPopup) OnPopup(this);
  if (ChooseForTest) {
    if (TMenuItem* item = ChooseForTest(this)) item->Click();
    return;
  }
  TItemMenu menu;
  items_->BuildInto(&menu);
  QPoint at(x, y);
  QSize size = menu.sizeHint();
  if (alignment_ == paRight) at.rx() -= size.width();
  if (alignment_ == paCenter) at.rx() -= size.width() / 2;
  menu.exec(at);
}

// --- streaming hooks ---------------------------------------------------------------

TComponent* TMenuItem::GetParentComponent() const {
  // Top-level items report the menu as their parent and deeper items their parent item; the text
  // form records this parent.
  if (parent_ && parent_->menu_) return parent_->menu_;
  return parent_;
}

// The item leaves its old parent first, so adding it cannot raise "Menu inserted twice"; a parent
// that is neither a menu nor an item leaves it detached.
void TMenuItem::SetParentComponent(TComponent* parent) {
  if (parent_) parent_->Remove(this);
  if (auto* m = dynamic_cast<TMenu*>(parent)) m->Items()->Add(this);
  else if (auto* i = dynamic_cast<TMenuItem*>(parent)) i->Add(this);
}

// Only children owned by root are listed, so items owned by other components are not written with
// this form.
void TMenuItem::GetChildren(const std::function<void(TComponent*)>& proc, TComponent* root) {
  for (TMenuItem* c : items_)
    if (c->Owner() == root) proc(c);
}

void TMenu::GetChildren(const std::function<void(TComponent*)>& proc, TComponent* root) {
  items_->GetChildren(proc, root);
}

// MenuChanged was skipped while loading, so the menu is built once here from the whole loaded
// tree.
void TMenu::Loaded() {
  TComponent::Loaded();
  MenuChanged();
}
