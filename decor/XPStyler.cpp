// The XP-style painter: install and removal, menus, tool bars, control
// bars and the drawing utilities the control painters share.
#include "decor/XPStyler.h"

#include <QImage>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "platform/ui/Forms.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/SysColors.h"

namespace {

// Same value the constructor gives controls_ and the published default of XPControls, so a new
// styler and its stored default agree.
const TXPControls kAllControls = TXPControls::FromBits(0xFFFF);

// The system's menu font, in the menu-text colour.
void AssignMenuFont(TCanvas* c) {
  // A default-built font, recoloured to the menu-text colour, replaces whatever font the canvas
  // held, so a font chosen by an earlier paint never carries over.
  TFont sys;
  sys.SetColor(clMenuText);
  c->Font()->Assign(&sys);
}

// True only for an item directly on a main menu's bar: its parent is the root item, which has no
// parent of its own. Items of popup menus and items in submenus are never top-level.
bool IsTopLevel(TMenuItem* item) {
  return item->Parent() && !item->Parent()->Parent() &&
         dynamic_cast<TMainMenu*>(item->GetParentMenu()) != nullptr;
}

}  // namespace

// font_ starts in the menu-text colour, and the container and control sets start equal to the
// published defaults of XPContainers and XPControls.
TXPStyler::TXPStyler(TComponent* owner)
    : TComponent(owner), font_(std::make_unique<TFont>()),
      containers_(TXPContainers::FromBits(1023)), controls_(TXPControls::FromBits(0xFFFF)) {
  font_->SetColor(clMenuText);
}

TXPStyler::~TXPStyler() {
  *alive_ = false;
  // With the form going too, its menus and controls may be gone already.
  if (active_ && Owner() && !Owner()->ComponentState().Contains(csDestroying)) {
    // Cleared before the uninstall so that MeasureItem and the auto-detect paths treat the styler
    // as off while its handlers come down.
    active_ = false;
    Install(Owner(), false);
  }
  // Controls that went first have taken their sub-class with them
  // (Notification); the others get their own procedure back.
  for (TControlSubClass* s : std::vector<TControlSubClass*>(subClasses_)) {
    // The loop runs over a copy, so it stays valid even if detaching or deleting a sub-class
    // changes subClasses_.
    s->Detach();
    delete s;
  }
}

// Does nothing for an unchanged value. While the form is loading it only records the flag and
// leaves the install to Loaded; otherwise it installs or removes the handlers across the owner's
// components, then redraws the menu bar.
void TXPStyler::SetActive(bool v) {
  if (v == active_) return;
  active_ = v;
  if (ComponentState().Contains(csLoading)) return;
  if (Owner()) Install(Owner(), v);
  RedrawMenuBar();
}

// Runs once streaming has finished and performs the install that SetActive put off during
// csLoading.
void TXPStyler::Loaded() {
  TComponent::Loaded();
  if (active_ && Owner()) {
    Install(Owner(), true);
    RedrawMenuBar();
  }
}

void TXPStyler::SetFont(TFont* f) {
  // The styler keeps its own font_ and copies f into it, so the caller keeps ownership of f.
  font_->Assign(f);
  RedrawMenuBar();
}

void TXPStyler::SetMenuBarColor(TColor c) {
  menuBarColor_ = c;
  RedrawMenuBar();
}

void TXPStyler::SetUseSystemColors(bool v) {
  useSystemColors_ = v;
  RedrawMenuBar();
}

void TXPStyler::SetXPContainers(const TXPContainers& v) {
  // Changing which containers are covered redoes the whole install, so controls in containers that
  // are no longer allowed lose their sub-class.
  containers_ = v;
  Reinstall();
}

void TXPStyler::SetXPControls(const TXPControls& v) {
  controls_ = v;
  Reinstall();
}

void TXPStyler::SetControlUseTrueXPStyle(bool v) {
  // Only the switch: the button colours are their own properties, and a
  // form's text may set them before this one.
  trueXP_ = v;
}

// Works only when active, owned and not loading. Every handler is removed and every sub-class is
// detached and deleted, then all are installed again under the current sets. Controls dropped from
// the selection end up plain, and newly selected ones are picked up.
void TXPStyler::Reinstall() {
  if (!active_ || !Owner() || ComponentState().Contains(csLoading)) return;
  Install(Owner(), false);
  // The controls no longer selected detach at their next message; make
  // that happen now so that the new set starts clean.
  for (TControlSubClass* s : std::vector<TControlSubClass*>(subClasses_)) {
    s->Detach();
    ForgetSubClass(s);
    delete s;
  }
  Install(Owner(), true);
  RedrawMenuBar();
}

void TXPStyler::RedrawMenuBar() {
  // Setting the main menu's OwnerDraw to its own current value re-applies it, so the bar picks up
  // new colours, font and sizes. Nothing happens when the owner is not a form or the form has no
  // main menu.
  if (auto* form = dynamic_cast<TCustomForm*>(Owner()))
    if (TMainMenu* menu = form->Menu()) menu->SetOwnerDraw(menu->OwnerDraw());
}

void TXPStyler::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == opRemove) {
    // Called from the component's base destructor: compare addresses only.
    ownDraw_.erase(component);
    ownMeasure_.erase(component);
    ownToolBars_.erase(component);
    ownControlBars_.erase(component);
    ownMenus_.erase(component);
    // Iterates a copy because ForgetSubClass removes entries from subClasses_ inside the loop.
    for (TControlSubClass* s : std::vector<TControlSubClass*>(subClasses_))
      if (s->Control() == component) {
        ForgetSubClass(s);
        delete s;  // the control is going: nothing to put back
      }
    return;
  }
  // Insertions are ignored while the styler is off, while auto-detect is off, while Install itself
  // is running (it may create components of its own), and in the designer.
  if (!active_ || !autoDetect_ || installing_ || ComponentState().Contains(csDesigning)) return;
  // Switching on again picks the new component up; what is installed
  // already is left as it is (registration is idempotent).  A component
  // created with its owner is announced from its base constructor, before
  // its kind can be told and before it joins its menu or bar, so the pass
  // also runs once the program is back in its event loop.
  if (dynamic_cast<TMenuItem*>(component) || dynamic_cast<TToolButton*>(component) ||
      dynamic_cast<TControlBar*>(component))
    if (Owner()) Install(Owner(), true);
  // detectQueued_ merges every insertion in one turn of the event loop into a single deferred
  // pass. The lambda holds its own copy of alive_, so the flag is still readable after this object
  // is destroyed, and the body checks it before touching any member.
  if (!detectQueued_) {
    detectQueued_ = true;
    QTimer::singleShot(0, [this, alive = alive_] {
      if (!*alive) return;
      detectQueued_ = false;
      if (active_ && autoDetect_ && Owner()) Install(Owner(), true);
    });
  }
}

// --- install ---------------------------------------------------------------------------

void TXPStyler::Install(TComponent* container, bool enable) {
  // The outer value is saved and restored, so a nested Install for an owned form or frame does not
  // clear the flag while the outer pass is still running.
  bool outer = installing_;
  installing_ = true;
  // Walks the components the container owns (ownership, not the parent chain), so a frame's
  // controls are reached only through the recursion below.
  for (int i = 0; i < container->ComponentCount(); ++i) {
    TComponent* comp = container->Components(i);
    // Main and popup menus are chosen by their own control bits. A chosen menu has every item
    // walked, gets the popup-frame handler on enable, and loses it on disable only if ownMenus_
    // shows this styler put it there. OwnerDraw follows enable either way.
    if (auto* menu = dynamic_cast<TMenu*>(comp)) {
      bool wanted = dynamic_cast<TMainMenu*>(menu) ? controls_.Contains(xcMainMenu)
                                                   : controls_.Contains(xcPopupMenu);
      // A menu whose Tag equals kXPOptOutTag is skipped entirely, including all of its items.
      if (!wanted || menu->Tag() == kXPOptOutTag) continue;
      for (int j = 0; j < menu->Items()->Count(); ++j) InstallItem(menu->Items()->Items(j), enable);
      if (enable) {
        menu->OnDrawPopupFrame = [this, alive = alive_](TObject*, TCanvas* c, const TRect& r) {
          return *alive && DrawPopupFrame(c, r);
        };
        // Reserves the border width that DrawPopupFrame paints.
        menu->PopupFrameWidth = kPopupFrameWidth;
        ownMenus_.insert(menu);
      } else if (ownMenus_.erase(menu)) {
        menu->OnDrawPopupFrame = nullptr;
        menu->PopupFrameWidth = 0;
      }
      menu->SetOwnerDraw(enable);
      continue;
    }
    // Tool bars are made flat on both enable and disable. A handler is attached only when the bar
    // has none or override_ is set. For example, a bar with its user's own handler and override_
    // false keeps that handler, stays out of ownToolBars_, and so also keeps it on disable.
    if (auto* bar = dynamic_cast<TToolBar*>(comp); bar && controls_.Contains(xcToolbar) && !ComponentState().Contains(csDesigning)) {
      if (bar->Tag() == kXPOptOutTag) continue;
      bar->SetFlat(true);
      if (enable && (!bar->OnCustomDrawButton || override_)) {
        bar->OnCustomDrawButton = [this, alive = alive_](TToolBar* b, TToolButton* btn, bool& dd) {
          if (*alive) DrawToolButton(b, btn, dd);
        };
        ownToolBars_.insert(bar);
      } else if (!enable && ownToolBars_.erase(bar)) {
        bar->OnCustomDrawButton = nullptr;
      }
      bar->Invalidate();
    }
    // Control bars follow the same rule as tool bars: the band-paint handler is claimed only when
    // it is empty or override_ is set, and it is released only if ownControlBars_ records it.
    if (auto* cb = dynamic_cast<TControlBar*>(comp); cb && controls_.Contains(xcControlbar) && !ComponentState().Contains(csDesigning)) {
      if (cb->Tag() == kXPOptOutTag) continue;
      if (enable && (!cb->OnBandPaint || override_)) {
        cb->OnBandPaint = [this, alive = alive_](TObject* s, TControl* c, TCanvas* cv, TRect& r,
                                                 TBandPaintOptions& o) {
          if (*alive) DrawBand(static_cast<TControlBar*>(s), c, cv, r, o);
        };
        ownControlBars_.insert(cb);
      } else if (!enable && ownControlBars_.erase(cb)) {
        cb->OnBandPaint = nullptr;
      }
      cb->Invalidate();
    }
    // At design time no control is sub-classed and no owned form or frame is entered.
    if (ComponentState().Contains(csDesigning)) continue;
    if (auto* control = dynamic_cast<TControl*>(comp)) InstallControl(control, enable);
    // Descends only into owned forms and into components named TFrame. Frames also need xccFrame;
    // forms need nothing more. The comp != container test keeps the walk from re-entering the
    // container itself.
    if (comp != container && comp->ComponentCount() > 0 &&
        (dynamic_cast<TCustomForm*>(comp) || comp->ClassNameIs("TFrame")))
      if (containers_.Contains(xccFrame) || dynamic_cast<TCustomForm*>(comp)) Install(comp, enable);
  }
  installing_ = outer;
}

void TXPStyler::InstallItem(TMenuItem* item, bool enable) {
  // An opted-out item gets no handlers, but its sub-items are still walked below and can be
  // styled.
  if (item->Tag() != kXPOptOutTag) {
    if (enable) {
      // Registering twice leaves one handler: the set and the handler's
      // identity make a second pass a no-op.
      if (!item->OnDrawItem || override_ || ownDraw_.count(item)) {
        // Each lambda captures its item, so one handler serves exactly one item. The check on
        // alive stops a call that arrives after the styler is gone.
        item->OnDrawItem = [this, item, alive = alive_](TObject*, TCanvas* c, const TRect& r, bool sel) {
          if (*alive) DrawItem(item, c, r, sel);
        };
        ownDraw_.insert(item);
      }
      if (!item->OnMeasureItem || override_ || ownMeasure_.count(item)) {
        item->OnMeasureItem = [this, item, alive = alive_](TObject*, TCanvas* c, int& w, int& h) {
          if (*alive) MeasureItem(item, c, w, h);
        };
        ownMeasure_.insert(item);
      }
    } else {
      // Only handlers recorded as this styler's own are cleared; a user's handler stays.
      if (ownDraw_.erase(item)) item->OnDrawItem = nullptr;
      if (ownMeasure_.erase(item)) item->OnMeasureItem = nullptr;
    }
  }
  for (int i = 0; i < item->Count(); ++i) InstallItem(item->Items(i), enable);
}

// The tests run in order and the first match decides. The name checks for TMaskEdit and TDBEdit
// come before the TEdit cast, and TCustomMemo comes before TEdit too, so such a control is
// governed by its own bit even if it also derives from TEdit. Unlisted types never qualify.
bool TXPStyler::Qualifies(TControl* c) const {
  if (dynamic_cast<TCustomComboBox*>(c)) return controls_.Contains(xcCombo);
  if (c->ClassNameIs("TMaskEdit") || c->ClassNameIs("TDBEdit")) return controls_.Contains(xcMaskEdit);
  if (dynamic_cast<TCustomMemo*>(c)) return controls_.Contains(xcMemo);
  if (dynamic_cast<TEdit*>(c)) return controls_.Contains(xcEdit);
  if (dynamic_cast<TCustomCheckBox*>(c)) return controls_.Contains(xcCheckBox);
  if (dynamic_cast<TRadioButton*>(c)) return controls_.Contains(xcRadioButton);
  if (c->ClassNameIs("TBitBtn")) return controls_.Contains(xcBitBtn);
  if (c->ClassNameIs("TButton") || c->ClassNameIs("TUpDown")) return controls_.Contains(xcButton);
  if (dynamic_cast<TSpeedButton*>(c)) return controls_.Contains(xcSpeedButton);
  if (dynamic_cast<TCustomPanel*>(c)) return controls_.Contains(xcPanel);
  if (dynamic_cast<TCustomGroupBox*>(c)) return controls_.Contains(xcGroupBox);
  return false;
}

// The parent's type decides which container bit applies. A null parent or an unlisted type is
// refused. The form test comes last, after the frame name checks.
bool TXPStyler::ContainerAllowed(TWinControl* p) const {
  if (!p) return false;
  if (dynamic_cast<TToolBar*>(p)) return containers_.Contains(xccToolbar);
  if (dynamic_cast<TCoolBar*>(p)) return containers_.Contains(xccCoolbar);
  if (dynamic_cast<TCustomPanel*>(p)) return containers_.Contains(xccPanel);
  if (dynamic_cast<TControlBar*>(p)) return containers_.Contains(xccControlbar);
  if (dynamic_cast<TScrollBox*>(p)) return containers_.Contains(xccScrollBox);
  if (dynamic_cast<TCustomGroupBox*>(p)) return containers_.Contains(xccGroupBox);
  if (dynamic_cast<TTabSheet*>(p)) return containers_.Contains(xccTabSheet);
  if (p->ClassNameIs("TFrame") || p->ClassNameIs("TDBCtrlPanel")) return containers_.Contains(xccFrame);
  if (dynamic_cast<TCustomForm*>(p)) return containers_.Contains(xccForm);
  return false;
}

void TXPStyler::InstallControl(TControl* control, bool enable) {
  // On disable the sub-class is not deleted here. Repainting gives it a message, and at that
  // message it detaches itself.
  if (!enable) {
    // Each sub-class detaches at its control's next message; repaint so
    // that there is one.
    if (SubClassOf(control)) control->Invalidate();
    return;
  }
  if (control->Tag() == kXPOptOutTag || !Qualifies(control)) return;
  TWinControl* parent = control->Parent();
  // ContainerAllowed refuses a null parent first, so parent is known to be non-null before its Tag
  // is read.
  if (!ContainerAllowed(parent) || parent->Tag() == kXPOptOutTag) return;
  if (SubClassOf(control)) return;  // already served: registration is idempotent
  subClasses_.push_back(new TControlSubClass(this, control));
  // FreeNotification makes Notification delete this sub-class when the control is destroyed.
  control->FreeNotification(this);
  control->Invalidate();
}

TControlSubClass* TXPStyler::SubClassOf(TControl* control) const {
  // Linear search of subClasses_; returns null when the control has no sub-class.
  for (TControlSubClass* s : subClasses_)
    if (s->Control() == control) return s;
  return nullptr;
}

void TXPStyler::ForgetSubClass(TControlSubClass* s) {
  // Removes every occurrence of s from the list but does not delete it; the caller owns the
  // deletion.
  subClasses_.erase(std::remove(subClasses_.begin(), subClasses_.end(), s), subClasses_.end());
}

// --- colours -----------------------------------------------------------------------------

TXPColors TXPStyler::ColorsFor(TCanvas* canvas) const {
  // Builds the palette for one paint. It starts from the published colours, then derives the
  // selection shades: in high colour by lightening the select colour by 68, 80 and 50, otherwise
  // from fixed plain values. UseSystemColors then replaces most entries with system colours.
  TXPColors k;
  k.highColor = XPHighColor(canvas);
  k.textArea = color_;
  k.iconStrip = iconBackColor_;
  k.selectBorder = selectBorderColor_;
  k.selectFont = selectFontColor_;
  k.menuBar = menuBarColor_;
  k.disabled = disabledColor_;
  k.checked = checkedColor_;
  k.separator = separatorColor_;
  if (k.highColor) {
    k.selectFill = XPLighten(selectColor_, 68);
    k.lightSelect = XPLighten(selectColor_, 80);
    k.mediumSelect = XPLighten(selectColor_, 50);
    k.flatBorder = XPDarken(clBtnFace, 90);
    k.flatShadow = XPDarken(clBtnFace, 76);
  } else {
    k.selectFill = selectColor_;
    k.lightSelect = clWhite;
    k.mediumSelect = 0xC0C0C0;
    k.flatBorder = k.flatShadow = clBtnShadow;
  }
  // With system colours on, even explicitly set colours such as SelectFontColor and CheckedColor
  // are replaced.
  if (useSystemColors_) {
    k.selectFont = clMenuText;
    k.selectBorder = clHighlight;
    k.menuBar = clBtnFace;
    k.checked = clHighlight;
    if (k.highColor) {
      k.textArea = XPLighten(clBtnFace, 86);
      k.iconStrip = XPLighten(clBtnFace, 16);
      k.selectFill = XPLighten(clHighlight, 68);
      k.disabled = XPLighten(clBtnShadow, 10);
      k.separator = XPLighten(clBtnShadow, 25);
      k.lightSelect = XPLighten(clHighlight, 80);
      k.mediumSelect = XPLighten(clHighlight, 50);
    } else {
      k.textArea = clWhite;
      k.iconStrip = clBtnFace;
      k.selectFill = clWhite;
      k.disabled = clBtnShadow;
      k.separator = clBtnShadow;
      k.lightSelect = k.mediumSelect = clWhite;
    }
  }
  return k;
}

// --- menus ---------------------------------------------------------------------------

TBitmap* TXPStyler::ItemImage(TMenuItem* item, TBitmap* scratch) const {
  // Prefers the menu's image-list entry when the index is in range, copying it into the caller's
  // scratch bitmap and returning that. The caller must therefore keep scratch alive while it uses
  // the pointer. Otherwise the item's own bitmap is used if it is not empty, and otherwise null is
  // returned.
  TMenu* menu = item->GetParentMenu();
  TCustomImageList* list = menu ? menu->Images() : nullptr;
  if (list && item->ImageIndex() >= 0 && item->ImageIndex() < list->Count()) {
    list->GetBitmap(item->ImageIndex(), scratch);
    return scratch;
  }
  TBitmap* b = item->Bitmap();
  return b && !b->Empty() ? b : nullptr;
}

void TXPStyler::MeasureItem(TMenuItem* item, TCanvas* canvas, int& width, int& height) {
  // When inactive, width and height stay as the caller passed them.
  if (!active_) return;
  // Uses the same font choice that DrawItemText makes, so the measured widths match what is drawn.
  if (useSystemColors_)
    AssignMenuFont(canvas);
  else
    canvas->Font()->Assign(font_.get());
  AnsiString text = item->IsLine() ? AnsiString() : item->Caption();
  // A shortcut adds its text plus the width of "WWW" as the gap between caption and shortcut.
  if (item->ShortCut()) text += ShortCutToText(item->ShortCut()) + "WWW";
  int w = canvas->TextWidth(text) + 5;
  // One ampersand is not drawn, so its width comes off. For example, "&File" measures as the width
  // of "&File" minus the width of "&". Only one ampersand is subtracted even when there are
  // several.
  if (text.Pos("&") > 0) w -= canvas->TextWidth("&");
  bool topLevel = IsTopLevel(item);
  TBitmap scratch;
  TBitmap* image = ItemImage(item, &scratch);
  int imageW = image ? image->Width() : 0, imageH = image ? image->Height() : 0;
  // Submenu items always reserve at least the icon strip. With no image and an iconWidth_ of 24,
  // the width grows by 24.
  if (!topLevel) imageW = std::max(imageW, iconWidth_);
  w += imageW;
  if (topLevel) w += 8;  // the menu bar's own gap between items
  // The width and height passed in only ever grow here, never shrink.
  width = std::max(width, w);
  if (item->IsLine()) {
    // A separator is a fixed 4 pixels high; its width was still recorded above.
    height = 4;
    return;
  }
  int th = canvas->TextHeight("W");
  // Text height plus 75 % of it, rounded. Text 16 high gives 16 + 12 = 28. A 16-high image needs
  // 22, so 28 stays.
  int h = th + static_cast<int>(std::lround(th * 0.75));
  if (image) h = std::max(h, imageH + 6);
  height = std::max(height, h);
}

void TXPStyler::DrawItem(TMenuItem* item, TCanvas* c, const TRect& rect, bool selected) {
  TXPColors k = ColorsFor(c);
  bool topLevel = IsTopLevel(item);
  TBitmap scratch;
  TBitmap* image = item->IsLine() ? nullptr : ItemImage(item, &scratch);
  // The icon strip has zero width for top-level items, so for them the text rectangle is the whole
  // item.
  TRect strip(rect.Left, rect.Top, rect.Left + (topLevel ? 0 : iconWidth_), rect.Bottom);
  TRect text(strip.Right, rect.Top, rect.Right, rect.Bottom);
  c->Brush()->SetStyle(bsSolid);
  c->Pen()->SetStyle(psSolid);
  c->Pen()->SetWidth(1);
  if (topLevel) {
    c->Brush()->SetColor(k.menuBar);
    c->FillRect(rect);
  } else {
    c->Brush()->SetColor(k.textArea);
    c->FillRect(text);
    // The gradient draws from iconBackColor_ rather than the palette's strip colour.
    if (gradient_) {
      // One line at a time across the strip, lighter by 3% per line near
      // the strip, by 1% beyond, never above 96%.
      int p = 0;
      for (int x = strip.Left; x < strip.Right; ++x) {
        c->Pen()->SetColor(XPLighten(iconBackColor_, p));
        c->MoveTo(x, strip.Top);
        c->LineTo(x, strip.Bottom);
        // With an iconWidth_ of 24, column i of the strip gets 3·i, so the columns run from 0 to
        // 69.
        p = std::min(96, p + (x - strip.Left < iconWidth_ + 5 ? 3 : 1));
      }
    } else {
      c->Brush()->SetColor(k.iconStrip);
      c->FillRect(strip);
    }
  }
  // Attach the handlers to sub-items added at run time.
  for (int i = 0; i < item->Count(); ++i) InstallItem(item->Items(i), active_);
  if (item->IsLine()) {
    c->Pen()->SetColor(k.separator);
    // The separator runs across the vertical middle and starts 7 pixels into the text area.
    int y = rect.Top + rect.Height() / 2;
    c->MoveTo(text.Left + 7, y);
    c->LineTo(text.Right, y);
    return;
  }
  bool enabled = item->Enabled();
  // The selection is drawn only when drawSelect_ is set. A top-level item gets the opened-item
  // frame in the bar's colour; a disabled submenu item gets no highlight.
  if (drawSelect_ && selected) {
    if (topLevel) {
      DrawOpenedItemFrame(true, c, k, rect, k.menuBar, false);
    } else if (enabled) {
      c->Brush()->SetColor(k.selectFill);
      c->Pen()->SetColor(k.selectBorder);
      // A flat menu draws the highlight one pixel narrower on the right.
      c->Rectangle(rect.Left, rect.Top + 1, rect.Right - (flatMenu_ ? 1 : 0), rect.Bottom);
    }
  }
  if (item->Checked()) {
    TRect box;
    if (image) {
      int w = image->Width(), h = image->Height();
      // The check box wraps the image with 2 pixels to spare. With an iconWidth_ of 24 and a
      // 16-wide image, x is Left + 3, so the box spans Left + 1 to Left + 21 and Top + 1 to Top +
      // 21.
      int x = rect.Left + (w < iconWidth_ ? (iconWidth_ - w) / 2 - 1 : 2);
      int y = rect.Top + 3;
      box = TRect(x - 2, y - 2, x + w + 2, y + h + 2);
    } else {
      int cx = strip.Left + iconWidth_ / 2, cy = rect.Top + rect.Height() / 2;
      // With no image, the check box is 10 × 10 and centred in the strip. With an iconWidth_ of 24
      // it spans Left + 7 to Left + 17.
      box = TRect(cx - 5, cy - 5, cx + 5, cy + 5);
    }
    DrawMenuCheck(item, selected, box, c, k, image != nullptr, enabled);
  }
  if (image) {
    TItemImage s;
    s.menuItem = true;
    s.highlighted = selected;
    s.enabled = enabled;
    s.checked = item->Checked();
    s.topLevel = topLevel;
    // A top-level item's image is placed in the whole item; a submenu item's image goes in the
    // strip.
    DrawItemImage(s, c, image, topLevel ? rect : strip, k);
  }
  TItemText t;
  t.text = item->Caption();
  t.font = useSystemColors_ ? nullptr : font_.get();
  t.topLevel = topLevel;
  t.isDefault = item->Default();
  t.enabled = enabled;
  t.selected = selected;
  // Only submenu items show a shortcut.
  t.hasShortcut = !topLevel;
  t.shortcut = item->ShortCut() ? ShortCutToText(item->ShortCut()) : AnsiString();
  TRect tr = text;
  tr.Left += 3;
  // Top-level captions are centred in the whole item, dropping the 3-pixel inset.
  if (topLevel) t.format = DT_CENTER, tr = rect;
  DrawItemText(t, tr, c, k);
}

bool TXPStyler::DrawPopupFrame(TCanvas* c, const TRect& rect) {
  // Returning false tells the caller nothing was painted. That happens when flat menus are off, at
  // design time, or when the rectangle is too small to hold the frame on both sides.
  if (!flatMenu_ || ComponentState().Contains(csDesigning)) return false;
  TXPColors k = ColorsFor(c);
  const int w = rect.Width(), h = rect.Height();
  if (w < 2 * kPopupFrameWidth || h < 2 * kPopupFrameWidth) return false;
  c->Brush()->SetStyle(bsSolid);
  // The one-pixel frame leaves two pixels on the right and at the bottom
  // for the shadow; the rest of the border joins the items' colours.
  c->Brush()->SetColor(k.textArea);
  c->FillRect(TRect(rect.Left + 1, rect.Top + 1, rect.Right - 3, rect.Top + 3));
  c->Brush()->SetColor(k.iconStrip);
  c->FillRect(TRect(rect.Left + 1, rect.Top + 3, rect.Left + 3, rect.Bottom - 3));
  c->Brush()->SetColor(k.flatBorder);
  // The frame stops 2 pixels short on the right and bottom. The shadow bands fill those 2 pixels,
  // offset 2 pixels from the top and left, which makes a drop shadow.
  c->FrameRect(TRect(rect.Left, rect.Top, rect.Right - 2, rect.Bottom - 2));
  c->Brush()->SetColor(k.flatShadow);
  c->FillRect(TRect(rect.Right - 2, rect.Top + 2, rect.Right, rect.Bottom));
  c->FillRect(TRect(rect.Left + 2, rect.Bottom - 2, rect.Right, rect.Bottom));
  return true;
}

// --- tool bars and control bars -------------------------------------------------------------

void TXPStyler::DrawToolButton(TToolBar* bar, TToolButton* button, bool& defaultDraw) {
  defaultDraw = false;  // the bar draws nothing of the button itself
  TCanvas* c = button->Canvas();
  TXPColors k = ColorsFor(c);
  TRect r(0, 0, button->Width(), button->Height());
  // In high colour the button background is the bar colour lightened by 16.
  TColor back = k.highColor ? XPLighten(bar->Color(), 16) : bar->Color();
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(back);
  // A transparent bar keeps whatever is already behind the button.
  if (!bar->Transparent()) c->FillRect(r);
  if (button->Style() == tbsSeparator || button->Style() == tbsDivider) {
    // A separator shows a line only when its Tag is positive.
    if (button->Tag() > 0) {
      c->Pen()->SetColor(XPDarken(bar->Color(), 30));
      // The separator line is centred and runs from 2 pixels below the top to one pixel above the
      // bottom.
      int x = r.Left + (r.Right - r.Left) / 2;
      c->MoveTo(x, r.Top + 2);
      c->LineTo(x, r.Bottom - 1);
    }
    return;
  }
  bool checked = button->Down(), enabled = button->Enabled();
  // A disabled button is never hot.
  bool hot = button->MouseInControl() && enabled, selected = button->Pressed();
  bool indeterminate = button->Indeterminate();
  bool dropDown = button->Style() == tbsDropDown;
  TRect fill(r.Left, r.Top + 1, r.Right, r.Bottom);
  // Highlight: hot, else checked, else indeterminate (filled, not framed);
  // the fill leaves the top line, the frame runs through (Left, Top + 1)
  // and (Right - 1, Bottom - 1).
  if (hot || checked || indeterminate) {
    // The fill depends on the state. Hot and checked or pressed gives mediumSelect. Hot alone
    // gives selectFill. Checked but not hot gives lightSelect. Indeterminate alone gives
    // selectFill with no frame.
    TColor brush = hot ? (checked || selected ? k.mediumSelect : k.selectFill)
                       : checked ? k.lightSelect : k.selectFill;
    c->Brush()->SetColor(brush);
    c->FillRect(fill);
    if (hot || checked) {
      c->Brush()->SetColor(k.selectBorder);
      if (dropDown) {
        // The two frames share column Right - 14, so the edge between the main part and the arrow
        // part is a single line.
        c->FrameRect(TRect(r.Left, r.Top + 1, r.Right - 13, r.Bottom));
        c->FrameRect(TRect(r.Right - 14, r.Top + 1, r.Right, r.Bottom));
      } else {
        c->FrameRect(fill);
      }
    }
    // Leaves the brush in the highlight colour. DrawItemText fills a disabled caption's bitmap
    // with the current brush colour.
    c->Brush()->SetColor(brush);
  }
  // A button whose menu is open looks like an opened menu item.
  if (button->DropdownMenu() && selected) DrawOpenedItemFrame(false, c, k, fill, bar->Color(), false);
  if (dropDown) {
    c->Pen()->SetColor(clBlack);
    // The arrow sits 10 pixels from the right and is centred vertically for its 3-pixel height,
    // moved down by one.
    XPDrawDropDownArrow(c, r.Right - 10, r.Top + (r.Height() - 3) / 2 + 1);
  }
  // The image of the state: hot, disabled, else the plain one; a list
  // that lacks the button's image gives way to the next.
  const int index = button->ImageIndex();
  // A list counts only if it exists and the index is in its range. A hot button without a hot
  // image falls back to the plain list.
  auto holds = [index](TCustomImageList* l) { return l && index >= 0 && index < l->Count(); };
  TCustomImageList* list = nullptr;
  if (hot && holds(bar->HotImages()))
    list = bar->HotImages();
  else if (!enabled && holds(bar->DisabledImages()))
    list = bar->DisabledImages();
  else if (holds(bar->Images()))
    list = bar->Images();
  TRect ir = r;
  // 12 pixels on the right stay free for the drop-down arrow.
  if (dropDown) ir.Right -= 12;
  int iw = 0;
  if (list) {
    TBitmap img;
    list->GetBitmap(index, &img);
    iw = list->Width();
    if (bar->List()) {
      ir.Left += 3;
      ir.Right = ir.Left + iw;
    } else {
      // The image is centred horizontally: a width of 40 and an iw of 16 give Left + 12.
      ir.Left = static_cast<int>(std::nearbyint(ir.Left + (ir.Width() - iw) / 2.0));
      ir.Right = ir.Left + iw;
    }
    ir.Top += 2;
    // The image rectangle is the list's image height plus 6.
    ir.Bottom = ir.Top + list->Height() + 6;
    TItemImage s;
    s.highlighted = hot;
    s.pressed = selected;
    s.enabled = enabled;
    s.checked = checked;
    DrawItemImage(s, c, &img, ir, k);
  }
  // In list layout the caption sits right of the image, centred vertically. Otherwise it fills a
  // band at the bottom as tall as the caption plus 6.
  if (bar->ShowCaptions()) {
    TRect tr = r;
    if (dropDown) tr.Right -= 12;
    c->Font()->Assign(font_.get());
    TItemText t;
    if (bar->List()) {
      t.format = DT_VCENTER;
      tr.Left += iw;
    } else {
      t.format = DT_CENTER;
      tr.Top = tr.Bottom - c->TextHeight(button->Caption()) - 6;
    }
    t.text = button->Caption();
    t.font = font_.get();
    t.enabled = enabled;
    t.selected = selected;
    // A disabled button's caption goes through the off-screen bitmap path in DrawItemText.
    t.disabledToolButton = !enabled;
    DrawItemText(t, tr, c, k);
  }
}

void TXPStyler::DrawBand(TControlBar* bar, TControl*, TCanvas* c, TRect& r, TBandPaintOptions& options) {
  // The options are reset to their defaults. The band is then filled, and a grip is drawn at its
  // left edge.
  options = TBandPaintOptions();
  TXPColors k = ColorsFor(c);
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(k.highColor ? XPLighten(bar->Color(), 6) : bar->Color());
  c->FillRect(r);
  int p = 30;
  // One 3-pixel dash on each even row from Top + 5 to Bottom - 5, each 7 darker than the last. For
  // a band from 0 to 20, rows 6, 8, 10, 12 and 14 get 30, 37, 44, 51 and 58.
  for (int y = r.Top + 5; y <= r.Bottom - 5; ++y) {
    if (y % 2) continue;
    c->Pen()->SetColor(XPDarken(bar->Color(), p));
    c->MoveTo(r.Left + 3, y);
    c->LineTo(r.Left + 6, y);
    p += 7;
  }
}

// --- drawing utilities ------------------------------------------------------------------

void TXPStyler::DrawOpenedItemFrame(bool menuSender, TCanvas* c, const TXPColors& k, TRect r,
                                    TColor background, bool rightToLeft) {
  // Fills the whole rectangle in the selection colour and outlines it with the bottom left open,
  // so the item joins the menu that drops from it.
  int L = r.Left, T = r.Top, R = r.Right, B = r.Bottom;
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(k.selectFill);
  c->FillRect(r);
  c->Pen()->SetColor(k.selectBorder);
  auto fill = [&](TColor col, int l, int t, int rr, int b) {
    c->Brush()->SetColor(col);
    c->FillRect(TRect(l, t, rr, b));
  };
  auto line = [&](TColor col, std::vector<TPoint> pts) {
    c->Pen()->SetColor(col);
    c->Polyline(pts);
  };
  // On the menu bar, in high colour and left to right, a 7-pixel band on the right is built from
  // successively darker fills. In every other case a 2-pixel shadow is drawn below the top 2
  // pixels.
  if (!rightToLeft && k.highColor && menuSender) {
    c->Polyline({{L, B - 1}, {L, T}, {R - 8, T}, {R - 8, B}});
    TColor m = k.menuBar;
    fill(XPDarken(m, 10), R - 7, T, R, B);
    fill(XPDarken(m, 30), R - 7, T + 3, R - 2, B);
    fill(XPDarken(m, 60), R - 7, T + 5, R - 3, B);
    fill(XPDarken(m, 100), R - 7, T + 6, R - 5, B);
    line(m, {{R - 5, T + 1}, {R - 1, T + 1}, {R - 1, T + 6}});
    line(m, {{R - 3, T + 2}, {R - 2, T + 2}, {R - 2, T + 3}, {R - 3, T + 3}});
    line(XPDarken(m, 10), {{R - 6, T + 3}, {R - 3, T + 3}, {R - 3, T + 6}, {R - 4, T + 6}, {R - 4, T + 3}});
    line(XPDarken(m, 30), {{R - 5, T + 5}, {R - 4, T + 5}, {R - 4, T + 9}});
    line(XPDarken(m, 40), {{R - 6, T + 5}, {R - 6, T + 7}});
  } else {
    c->Polyline({{L, B - 1}, {L, T}, {R - 3, T}, {R - 3, B}});
    fill(XPDarken(background, 70), R - 2, T + 2, R, B);
    fill(background, R - 2, T, R, T + 2);
  }
  // Leaves the brush in the selection colour for the caller.
  c->Brush()->SetColor(k.selectFill);
}

void TXPStyler::DrawMenuCheck(TMenuItem* item, bool selected, const TRect& r, TCanvas* c,
                              const TXPColors& k, bool hasImage, bool enabled) {
  if (!item->Checked()) return;
  c->Brush()->SetStyle(bsSolid);
  // When enabled, radio items and items with an image take the select-border pen; plain checks
  // take the checked colour. When disabled, the pen is the disabled colour and the brush is
  // selectFill only when the item is selected and drawSelect_ is set.
  if (enabled) {
    c->Pen()->SetColor(item->RadioItem() || hasImage ? k.selectBorder : k.checked);
    c->Brush()->SetColor(selected ? k.mediumSelect : k.lightSelect);
  } else {
    c->Pen()->SetColor(k.disabled);
    c->Brush()->SetColor(selected && drawSelect_ ? k.selectFill : k.iconStrip);
  }
  int L = r.Left, T = r.Top, R = r.Right, B = r.Bottom;
  // A radio item gets a rounded box around its image, or a circle when it has no image.
  if (item->RadioItem()) {
    if (hasImage)
      c->RoundRect(L, T, R, B, 6, 6);
    else
      c->Ellipse(r);
    return;
  }
  c->Rectangle(r);
  // An image shown inside the box stands in for the tick, so the tick lines are drawn only without
  // one.
  if (hasImage) return;
  c->Pen()->SetColor(enabled ? clBlack : k.disabled);
  auto seg = [&](int x1, int y1, int x2, int y2) {
    c->MoveTo(x1, y1);
    c->LineTo(x2, y2);
  };
  seg(L + 1, T + 5, L + 4, B - 2);
  seg(L + 2, T + 5, L + 4, B - 3);
  seg(L + 2, T + 4, L + 5, B - 3);
  seg(L + 4, B - 3, R + 2, T - 1);
  seg(L + 4, B - 2, R - 2, T + 3);
}

void TXPStyler::DrawItemText(const TItemText& t, TRect r, TCanvas* c, const TXPColors& k) {
  // The font is t.font when one is given, otherwise the system menu font. For the colour, disabled
  // beats selected, and selected beats the font's own colour.
  if (t.font)
    c->Font()->Assign(t.font);
  else
    AssignMenuFont(c);
  TColor col = c->Font()->Color();
  if (t.selected) col = k.selectFont;
  if (!t.enabled) col = k.disabled;
  unsigned fmt = DT_SINGLELINE | t.format;
  // A disabled tool-button caption is drawn into a bitmap filled with the current brush colour and
  // then copied out, skipping the emboss and the shortcut. The bitmap is at least 1 × 1 even for
  // an empty rectangle.
  if (t.disabledToolButton) {
    r.Top += (r.Height() - c->TextHeight("W")) / 2;
    TBitmap b;
    b.SetSize(std::max(1, r.Width()), std::max(1, r.Height()));
    b.Canvas()->Brush()->SetColor(c->Brush()->Color());
    b.Canvas()->FillRect(TRect(0, 0, r.Width(), r.Height()));
    b.Canvas()->Font()->Assign(c->Font());
    b.Canvas()->Font()->SetColor(col);
    b.Canvas()->Brush()->SetStyle(bsClear);
    TRect br(0, 0, r.Width(), r.Height());
    b.Canvas()->DrawText(t.text, br, fmt);
    c->Draw(r.Left, r.Top, &b);
    return;
  }
  // A selected top-level caption under system colours takes its colour from XPDarkBackgroundText,
  // chosen against the strip colour.
  if (t.selected && t.topLevel && useSystemColors_) col = XPDarkBackgroundText(k.iconStrip, font_->Color());
  // Vertical centring uses the height of "W". A rectangle 28 high with text 16 high moves down by
  // 6.
  r.Top += (r.Height() - c->TextHeight("W")) / 2;
  c->Brush()->SetStyle(bsClear);
  if (t.isDefault && t.enabled) {
    // The default item's emboss: four passes, each darker than the pixel
    // under its corner.
    struct Pass { int dl, dt, dr, d; };
    // Each pass reads the pixel already on the canvas at its own top-left corner. All passes run
    // before the main text, which is then drawn over them.
    for (Pass p : {Pass{1, 0, 0, 30}, Pass{1, 2, 1, 30}, Pass{0, 1, 0, 40}, Pass{1, 1, 1, 60}}) {
      TRect pr(r.Left + p.dl, r.Top + p.dt, r.Right + p.dr, r.Bottom);
      c->Font()->SetColor(XPDarken(c->Pixels(pr.Left, pr.Top), p.d));
      c->DrawText(t.text, pr, fmt);
    }
  }
  c->Font()->SetColor(col);
  TRect tr = r;
  c->DrawText(t.text, tr, fmt);
  if (t.hasShortcut) {
    // The shortcut is right-aligned 10 pixels in from the edge (from the left for right to left).
    // In high colour its colour comes from XPDarken with a negative amount.
    c->Font()->SetColor(k.highColor ? XPDarken(col, -40) : col);
    TRect sr = r;
    if (t.rightToLeft) {
      sr.Left += 10;
      c->DrawText(t.shortcut + " ", sr, DT_SINGLELINE);
    } else {
      sr.Right -= 10;
      c->DrawText(t.shortcut + " ", sr, DT_SINGLELINE | DT_RIGHT);
    }
  }
}

void TXPStyler::DrawItemImage(const TItemImage& s, TCanvas* c, TBitmap* bitmap, const TRect& r,
                              const TXPColors& k) {
  // Nothing is drawn for a null bitmap or one of zero width.
  if (!bitmap || bitmap->Width() == 0) return;
  int w = bitmap->Width();
  int x = r.Left, y = r.Top + 1;
  // A menu image moves 3 pixels down and is centred in the strip when it is narrower. With an
  // iconWidth_ of 24 and a width of 16, it sits at Left + 3. Top-level images sit at Left + 1.
  if (s.menuItem) {
    y += 2;
    if (w < iconWidth_)
      x = r.Left + (iconWidth_ - w) / 2 - 1;
    else
      x = s.rightToLeft ? r.Right - w - 2 : r.Left + 2;
    if (s.topLevel) x = s.rightToLeft ? r.Right - w - 5 : r.Left + 1;
  }
  bool plainHot = s.highlighted && s.enabled && !s.checked;
  // An image placed at (10, 10) is drawn at (9, 9) when lifted, and its shadow goes to (11, 11).
  if (plainHot && !s.topLevel && !s.pressed) --x, --y;  // the image lifts
  TBitmap copy;
  copy.Assign(bitmap);
  // All tinting is applied to copy, never to the bitmap passed in. Idle enabled unchecked images
  // are dimmed by dimLevel_ in high colour. Disabled images are greyed by grayLevel_ and then
  // dimmed by 40.
  if (!s.highlighted && s.enabled && !s.checked && k.highColor) XPDimImage(&copy, dimLevel_);
  if (!s.enabled) {
    XPGrayImage(&copy, grayLevel_);
    XPDimImage(&copy, 40);
  }
  if (plainHot) XPImageShadow(c, &copy, x + 2, y + 2, XPDarken(k.selectFill, 50));
  copy.SetTransparent(true);
  c->Draw(x, y, &copy);
}

// --- publishing ---------------------------------------------------------------------------

PAYROLL_PUBLISH(TXPStyler) {
  // Each property binds its getter and setter. Default records its default value; colour
  // properties also take the named colour identifiers.
  p.Property("Active", &TXPStyler::Active, &TXPStyler::SetActive).Default(false);
  p.Property("AutoDetect", &TXPStyler::AutoDetect, &TXPStyler::SetAutoDetect).Default(false);
  p.Property("Font", &TXPStyler::Font);
  p.Property("Color", &TXPStyler::Color, &TXPStyler::SetColor).Default(clBtnFace).Idents(ColorIdents());
  p.Property("IconBackColor", &TXPStyler::IconBackColor, &TXPStyler::SetIconBackColor).Default(clBtnFace).Idents(ColorIdents());
  p.Property("MenuBarColor", &TXPStyler::MenuBarColor, &TXPStyler::SetMenuBarColor).Default(clBtnFace).Idents(ColorIdents());
  p.Property("SelectColor", &TXPStyler::SelectColor, &TXPStyler::SetSelectColor).Default(clHighlight).Idents(ColorIdents());
  p.Property("SelectBorderColor", &TXPStyler::SelectBorderColor, &TXPStyler::SetSelectBorderColor)
      .Default(clHighlight).Idents(ColorIdents());
  p.Property("SelectFontColor", &TXPStyler::SelectFontColor, &TXPStyler::SetSelectFontColor).Idents(ColorIdents());
  p.Property("DisabledColor", &TXPStyler::DisabledColor, &TXPStyler::SetDisabledColor)
      .Default(clInactiveCaption).Idents(ColorIdents());
  p.Property("SeparatorColor", &TXPStyler::SeparatorColor, &TXPStyler::SetSeparatorColor).Default(clBtnFace).Idents(ColorIdents());
  p.Property("CheckedColor", &TXPStyler::CheckedColor, &TXPStyler::SetCheckedColor).Default(clHighlight).Idents(ColorIdents());
  p.Property("IconWidth", &TXPStyler::IconWidth, &TXPStyler::SetIconWidth).Default(24);
  p.Property("DrawSelect", &TXPStyler::DrawSelect, &TXPStyler::SetDrawSelect).Default(true);
  p.Property("UseSystemColors", &TXPStyler::UseSystemColors, &TXPStyler::SetUseSystemColors).Default(true);
  p.Property("OverrideOwnerDraw", &TXPStyler::OverrideOwnerDraw, &TXPStyler::SetOverrideOwnerDraw)
      .Default(false);
  p.Property("Gradient", &TXPStyler::Gradient, &TXPStyler::SetGradient).Default(false);
  p.Property("FlatMenu", &TXPStyler::FlatMenu, &TXPStyler::SetFlatMenu).Default(false);
  p.Property("GrayLevel", &TXPStyler::GrayLevel, &TXPStyler::SetGrayLevel).Default(10);
  p.Property("DimLevel", &TXPStyler::DimLevel, &TXPStyler::SetDimLevel).Default(30);
  // These defaults equal the values the constructor assigns to containers_ and controls_.
  p.Property("XPContainers", &TXPStyler::XPContainers, &TXPStyler::SetXPContainers)
      .Default(TXPContainers::FromBits(1023));
  p.Property("XPControls", &TXPStyler::XPControls, &TXPStyler::SetXPControls).Default(kAllControls);
  p.Property("ControlUseTrueXPStyle", &TXPStyler::ControlUseTrueXPStyle, &TXPStyler::SetControlUseTrueXPStyle)
      .Default(true);
  p.Property("BtnRoundArc", &TXPStyler::BtnRoundArc, &TXPStyler::SetBtnRoundArc).Default(5);
  p.Property("BtnOutLineBorderColor", &TXPStyler::BtnOutLineBorderColor, &TXPStyler::SetBtnOutLineBorderColor).Idents(ColorIdents());
  p.Property("BtnInnerBorderMoveColor", &TXPStyler::BtnInnerBorderMoveColor,
             &TXPStyler::SetBtnInnerBorderMoveColor).Idents(ColorIdents());
  p.Property("BtnInnerBorderFocusColor", &TXPStyler::BtnInnerBorderFocusColor,
             &TXPStyler::SetBtnInnerBorderFocusColor).Idents(ColorIdents());
  p.Property("BtnSurfaceNormalColor", &TXPStyler::BtnSurfaceNormalColor, &TXPStyler::SetBtnSurfaceNormalColor).Idents(ColorIdents());
  p.Property("BtnSurfaceDownColor", &TXPStyler::BtnSurfaceDownColor, &TXPStyler::SetBtnSurfaceDownColor).Idents(ColorIdents());
  p.Property("BtnSurfaceBottomLineColor", &TXPStyler::BtnSurfaceBottomLineColor,
             &TXPStyler::SetBtnSurfaceBottomLineColor).Idents(ColorIdents());
  p.Property("BtnSurfaceDownBottomLineColor", &TXPStyler::BtnSurfaceDownBottomLineColor,
             &TXPStyler::SetBtnSurfaceDownBottomLineColor).Idents(ColorIdents());
  p.Property("RdoChkControlChkColor", &TXPStyler::RdoChkControlChkColor, &TXPStyler::SetRdoChkControlChkColor).Idents(ColorIdents());
  p.Property("ComboBoxChkColor", &TXPStyler::ComboBoxChkColor, &TXPStyler::SetComboBoxChkColor).Idents(ColorIdents());
  p.Property("ComboboxSurfaceMoveColor", &TXPStyler::ComboboxSurfaceMoveColor,
             &TXPStyler::SetComboboxSurfaceMoveColor).Idents(ColorIdents());
  p.Property("ControlDisabledBorderColor", &TXPStyler::ControlDisabledBorderColor,
             &TXPStyler::SetControlDisabledBorderColor).Idents(ColorIdents());
}
