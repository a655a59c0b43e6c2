// The XP painter's controls: which controls it serves, the state its
// window procedure follows, and the pixels each painter leaves, read from
// bitmaps the size of the control.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QWidget>
#include <cstdlib>

#include "decor/XPStyler.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/SysColors.h"

namespace {

// Both helpers reduce colours to RGB, so a system colour such as clBtnFace compares equal to the
// pixel it was painted with.
TColorRef Px(TBitmap& b, int x, int y) { return ColorToRGB(b.Canvas()->Pixels(x, y)); }
TColorRef Rgb(TColor c) { return ColorToRGB(c); }

// Every control is made before the styler is switched on, so SetActive(true) finds and sub-classes
// them. Each test calls SetActive itself.
class XPControls : public ::testing::Test {
 protected:
  void SetUp() override {
    // The Qt application has to exist before any form or widget is made.
    EnsureQtApplicationForTest();
    form = new TForm(nullptr);
    form->SetBounds(0, 0, 400, 300);
    styler = new TXPStyler(form);
  }
  // The styler and every control from Make are created with the form as owner. Only the form is
  // deleted here.
  void TearDown() override { delete form; }
  template <class T>
  T* Make(int w, int h, TWinControl* parent = nullptr) {
    auto* c = new T(form);
    c->SetParent(parent ? parent : form);
    c->SetBounds(10, 10, w, h);
    return c;
  }
  // The control's XP parts painted on a bitmap of its size, over white.
  void PaintOf(TControl* c, TBitmap& bmp) {
    // The bitmap is filled white first, so any pixel the painter leaves alone reads white. The
    // ASSERT inside PaintOf returns only from PaintOf, so the test's later checks still run on the
    // white bitmap.
    bmp.SetSize(c->Width(), c->Height());
    bmp.Canvas()->Brush()->SetColor(clWhite);
    bmp.Canvas()->FillRect(TRect(0, 0, c->Width(), c->Height()));
    TControlSubClass* s = styler->SubClassOf(c);
    ASSERT_NE(s, nullptr);
    s->Paint(bmp.Canvas());
  }
  TForm* form = nullptr;
  TXPStyler* styler = nullptr;
};

TEST_F(XPControls, ServesQualifyingControlsOnAllowedContainersOnly) {
  auto* button = Make<TButton>(80, 24);
  auto* panel = Make<TPanel>(100, 60);
  auto* onPanel = Make<TEdit>(50, 20, panel);
  auto* optOutPanel = Make<TPanel>(100, 60);
  optOutPanel->SetTag(999);
  auto* onOptOut = Make<TEdit>(50, 20, optOutPanel);
  auto* group = Make<TGroupBox>(100, 60);
  auto* label = Make<TLabel>(40, 16);
  // Every control bit is set, then the group box is taken out, so the group box is refused for
  // that reason alone.
  TXPControls most = TXPControls::FromBits(0xFFFF);
  most >> xcGroupBox;
  styler->SetXPControls(most);
  styler->SetActive(true);
  EXPECT_TRUE(styler->SubClassOf(button));
  EXPECT_TRUE(styler->SubClassOf(onPanel));
  EXPECT_FALSE(styler->SubClassOf(onOptOut)) << "a control whose parent's Tag is 999";
  EXPECT_FALSE(styler->SubClassOf(group)) << "not in XPControls";
  EXPECT_FALSE(styler->SubClassOf(label));

  // Panels are removed from the allowed containers. The edit on a panel loses its sub-class, while
  // the button on the form keeps its own.
  TXPContainers noPanels = TXPContainers::FromBits(1023);
  noPanels >> xccPanel;
  styler->SetXPContainers(noPanels);
  EXPECT_TRUE(styler->SubClassOf(button));
  EXPECT_FALSE(styler->SubClassOf(onPanel)) << "changing the containers installs again";
}

// Installing again must not give a control a second sub-class, or a second entry among the form's
// components.
TEST_F(XPControls, RegisteringTwiceServesOnce) {
  auto* button = Make<TButton>(80, 24);
  styler->SetAutoDetect(true);
  styler->SetActive(true);
  TControlSubClass* first = styler->SubClassOf(button);
  auto* item = new TMenuItem(form);  // AutoDetect installs again
  (void)item;
  EXPECT_EQ(styler->SubClassOf(button), first);
  int count = 0;
  TMessage m;
  // Sending the message straight to WindowProc still reaches the styler's sub-class, which sets
  // Hot.
  m.Msg = CM_MOUSEENTER;
  button->WindowProc(m);
  EXPECT_TRUE(first->Hot());
  for (int i = 0; i < form->ComponentCount(); ++i) count += form->Components(i) == button;
  EXPECT_EQ(count, 1);
}

TEST_F(XPControls, SwitchingOffPutsTheOwnWindowProcedureBack) {
  auto* edit = Make<TEdit>(80, 20);
  edit->SetColor(clWindow);
  styler->SetActive(true);
  // Switching on gives a true-XP edit the surface colour. Switching off puts back clWindow, the
  // colour the edit had before.
  EXPECT_EQ(Rgb(edit->Color()), Rgb(styler->BtnSurfaceNormalColor())) << "true-XP edits take the surface colour";
  styler->SetActive(false);
  edit->Perform(CM_MOUSEENTER);  // the first message after switching off detaches
  EXPECT_FALSE(styler->SubClassOf(edit));
  EXPECT_EQ(Rgb(edit->Color()), Rgb(clWindow));
  bool entered = false;
  edit->OnMouseEnter = [&](TObject*) { entered = true; };
  edit->Perform(CM_MOUSEENTER);
  EXPECT_TRUE(entered) << "messages reach the control's own procedure";
}

TEST_F(XPControls, MessageTableFollowsHotPressAndSpace) {
  auto* button = Make<TButton>(80, 24);
  auto* off = Make<TButton>(80, 24);
  off->SetEnabled(false);
  styler->SetActive(true);
  TControlSubClass* s = styler->SubClassOf(button);
  button->Perform(CM_MOUSEENTER);
  EXPECT_TRUE(s->Hot());
  button->Perform(CM_MOUSELEAVE);
  EXPECT_FALSE(s->Hot());
  button->Perform(WM_SETFOCUS);
  EXPECT_TRUE(s->Hot()) << "focus gained lights the control too";
  button->Perform(WM_KILLFOCUS);
  EXPECT_FALSE(s->Hot());
  button->Perform(WM_KEYDOWN, VK_SPACE);
  EXPECT_TRUE(s->SpaceDown());
  button->Perform(WM_KEYUP, VK_SPACE);
  EXPECT_FALSE(s->SpaceDown());
  off->Perform(CM_MOUSEENTER);
  EXPECT_FALSE(styler->SubClassOf(off)->Hot()) << "a disabled control does not light";
  // A WM_DESTROY that follows EM_GETMODIFY is treated as a window being recreated. One that
  // follows WM_PAINT removes the sub-class.
  button->Perform(EM_GETMODIFY);
  button->Perform(WM_DESTROY);
  EXPECT_EQ(styler->SubClassOf(button), s) << "a window being recreated keeps its sub-class";
  button->Perform(WM_PAINT);
  button->Perform(WM_DESTROY);
  EXPECT_FALSE(styler->SubClassOf(button));
}

TEST_F(XPControls, TrueXPPushButtonStates) {
  auto* b = Make<TButton>(80, 24);
  auto* off = Make<TButton>(80, 24);
  off->SetEnabled(false);
  styler->SetActive(true);
  TBitmap bmp;
  PaintOf(b, bmp);
  // Pixels on an 80 × 24 button: (0, 0) is the rounded corner, (40, 0) the outline, (4, 12) the
  // surface, and (40, 21) the bottom line.
  EXPECT_EQ(Px(bmp, 0, 0), Rgb(form->Color())) << "rounded corners keep the parent's colour";
  EXPECT_EQ(Px(bmp, 40, 0), Rgb(styler->BtnOutLineBorderColor()));
  EXPECT_EQ(Px(bmp, 4, 12), Rgb(styler->BtnSurfaceNormalColor()));
  EXPECT_EQ(Px(bmp, 40, 21), Rgb(styler->BtnSurfaceBottomLineColor())) << "two pixels above the bottom edge";
  b->Perform(CM_MOUSEENTER);
  PaintOf(b, bmp);
  // Under the mouse the inner border is two rows deep. The second row is expected a fixed step
  // away from the first.
  EXPECT_EQ(Px(bmp, 40, 1), Rgb(styler->BtnInnerBorderMoveColor()));
  EXPECT_EQ(Px(bmp, 40, 2), Rgb(styler->BtnInnerBorderMoveColor()) + 0x020200);
  // A left-button press inside the button switches the surface and the bottom line to their
  // pressed colours.
  b->Perform(WM_LBUTTONDOWN, MK_LBUTTON, 0x00050005);
  PaintOf(b, bmp);
  EXPECT_EQ(Px(bmp, 4, 12), Rgb(styler->BtnSurfaceDownColor()));
  EXPECT_EQ(Px(bmp, 40, 21), Rgb(styler->BtnSurfaceDownBottomLineColor()));
  PaintOf(off, bmp);
  EXPECT_EQ(Px(bmp, 40, 0), Rgb(styler->ControlDisabledBorderColor()));
}

TEST_F(XPControls, ClassicPushButtonLightsOnHover) {
  auto* b = Make<TButton>(80, 24);
  b->SetTag(kXPClassicTag);
  styler->SetActive(true);
  TBitmap bmp;
  PaintOf(b, bmp);
  // A classic-tagged button takes its colours from the set computed for the canvas it is painted
  // on, not from the styler's true-XP colours.
  TXPColors k = styler->ColorsFor(bmp.Canvas());
  EXPECT_EQ(Px(bmp, 4, 12), Rgb(k.iconStrip));
  // x = 78 is the column just inside the right edge of an 80-wide button.
  EXPECT_EQ(Px(bmp, 78, 12), Rgb(XPDarken(clBtnShadow, 50))) << "shading on the right of a raised button";
  b->Perform(CM_MOUSEENTER);
  PaintOf(b, bmp);
  EXPECT_EQ(Px(bmp, 4, 12), Rgb(XPLighten(clBtnFace, 60)));
}

TEST_F(XPControls, CheckBoxAndRadioMarks) {
  auto* cb = Make<TCheckBox>(100, 20);
  cb->SetChecked(true);
  auto* classic = Make<TCheckBox>(100, 20);
  classic->SetTag(kXPClassicTag);
  auto* rb = Make<TRadioButton>(100, 20);
  rb->SetChecked(true);
  styler->SetActive(true);
  TBitmap bmp;
  PaintOf(cb, bmp);
  // The true-XP box is one pixel larger than the thumb metric and centred in a 14-row band
  // starting at y = 3. A metric of 13 gives size 14 and top 3. A metric of 15 gives size 16, and
  // (14 - 16) / 2 = -1 puts the top at 2.
  int size = GetSystemMetrics(SM_CXHTHUMB) + 1, top = 3 + (14 - size) / 2;
  EXPECT_EQ(Px(bmp, 2, top + 2), Rgb(styler->BtnOutLineBorderColor())) << "the box's outline";
  // The tick is searched for anywhere in the box, so the test does not depend on the tick's exact
  // shape.
  bool tick = false;
  for (int y = top; y < top + size; ++y)
    for (int x = 0; x < size; ++x) tick = tick || Px(bmp, x, y) == Rgb(styler->RdoChkControlChkColor());
  EXPECT_TRUE(tick);
  PaintOf(classic, bmp);
  // The classic box is exactly the thumb metric in size, one pixel smaller than the true-XP box.
  size = GetSystemMetrics(SM_CXHTHUMB);
  top = 3 + (14 - size) / 2;
  EXPECT_EQ(Px(bmp, 2, top + 2), Rgb(clBtnShadow));
  EXPECT_EQ(Px(bmp, 4, top + 4), Rgb(clWindow));
  classic->Perform(CM_MOUSEENTER);
  PaintOf(classic, bmp);
  EXPECT_EQ(Px(bmp, 4, top + 4), Rgb(styler->ColorsFor(bmp.Canvas()).selectFill));

  PaintOf(rb, bmp);
  // The radio sits in a 12-row band from y = 4. With a metric of 13, (12 - 13) / 2 is 0 in integer
  // division, so rtop = 4 and the dot's centre is at (7, 11).
  int thumb = GetSystemMetrics(SM_CXHTHUMB);
  int rtop = 4 + (12 - thumb) / 2;
  int cx = (thumb + 1) / 2, cy = rtop + (thumb + 1) / 2;
  EXPECT_EQ(Px(bmp, cx, cy), Rgb(styler->RdoChkControlChkColor())) << "the checked dot";
}

TEST_F(XPControls, EditFrameFollowsTheMouse) {
  auto* e = Make<TEdit>(80, 20);
  styler->SetActive(true);
  TBitmap bmp;
  PaintOf(e, bmp);
  // At rest the frame is the form colour darkened. Under the mouse it turns to a lightened
  // highlight colour.
  EXPECT_EQ(Px(bmp, 40, 0), Rgb(XPDarken(form->Color(), 60)));
  e->Perform(CM_MOUSEENTER);
  PaintOf(e, bmp);
  EXPECT_EQ(Px(bmp, 40, 0), Rgb(XPLighten(clHighlight, 60)));
}

TEST_F(XPControls, ComboButtonStatesAndDisabledOutline) {
  auto* cb = Make<TComboBox>(120, 22);
  auto* off = Make<TComboBox>(120, 22);
  off->SetEnabled(false);
  styler->SetActive(true);
  TBitmap bmp;
  PaintOf(cb, bmp);
  // The button's inner rectangle, clear of the chevron.
  EXPECT_EQ(Px(bmp, 117 - GetSystemMetrics(SM_CXHTHUMB) + 1, 4), Rgb(styler->BtnInnerBorderFocusColor()));
  cb->Perform(CM_MOUSEENTER);
  PaintOf(cb, bmp);
  EXPECT_EQ(Px(bmp, 117 - GetSystemMetrics(SM_CXHTHUMB) + 1, 4), Rgb(styler->ComboboxSurfaceMoveColor()));
  PaintOf(off, bmp);
  EXPECT_EQ(Px(bmp, 40, 2), Rgb(styler->ControlDisabledBorderColor()));
}

// A glyph strip of n pieces 8 x 8, piece i filled with colours[i] inside a
// white rim (the rim is the transparent colour).
void GlyphStrip(TBitmap& g, const std::vector<TColor>& colours) {
  // Each piece is 8 pixels wide, with a 4 × 4 coloured square at offsets 2 to 5. Offset 3 into a
  // piece is therefore always coloured, which is why tests probe there.
  int n = static_cast<int>(colours.size());
  g.SetSize(8 * n, 8);
  g.Canvas()->Brush()->SetColor(clWhite);
  g.Canvas()->FillRect(TRect(0, 0, 8 * n, 8));
  for (int i = 0; i < n; ++i) {
    g.Canvas()->Brush()->SetColor(colours[i]);
    g.Canvas()->FillRect(TRect(8 * i + 2, 2, 8 * i + 6, 6));
  }
}

TEST_F(XPControls, SpeedButtonShowsTheGlyphOfItsStateAndSuppressesItsOwnPainting) {
  auto* sb = Make<TSpeedButton>(30, 30);
  sb->SetTag(kXPClassicTag);
  TBitmap glyph;
  GlyphStrip(glyph, {clRed, clLime, clBlue, clFuchsia});
  sb->SetGlyph(&glyph);
  sb->SetNumGlyphs(4);
  sb->SetGroupIndex(1);
  sb->SetAllowAllUp(true);
  sb->SetDown(true);
  styler->SetActive(true);
  TMessage m;
  m.Msg = WM_PAINT;
  sb->WindowProc(m);
  // A Result of 1 shows that the styler took the paint message, so the button's own painting does
  // not run.
  EXPECT_EQ(m.Result, 1);
  TBitmap bmp;
  PaintOf(sb, bmp);
  // Glyph left = (30 - 8) div 2 = 11, top = (30 - 8) div 2 - 1 = 10, + 1.
  EXPECT_EQ(Px(bmp, 11 + 3, 11 + 3), Rgb(clFuchsia)) << "Down with 4 images shows image 4";
  // With a single image, every state, including this Down one, draws that image.
  sb->SetNumGlyphs(1);
  GlyphStrip(glyph, {clRed});
  sb->SetGlyph(&glyph);
  PaintOf(sb, bmp);
  EXPECT_EQ(Px(bmp, 11 + 3, 11 + 3), Rgb(clRed)) << "one image serves every state";
}

TEST_F(XPControls, BitButtonOfBlankCaptionHasNoSpacing) {
  auto* bb = Make<TBitBtn>(40, 30);
  bb->SetTag(kXPClassicTag);
  TBitmap glyph;
  GlyphStrip(glyph, {clRed});
  bb->SetGlyph(&glyph);
  bb->SetCaption("  ");
  bb->SetSpacing(10);
  styler->SetActive(true);
  TBitmap bmp;
  PaintOf(bb, bmp);
  // With spacing 0 the glyph is centred on the caption's width alone.
  TBitmap probe;
  probe.Canvas()->Font()->Assign(bb->Font());
  int tw = probe.Canvas()->TextWidth("  ");
  // The glyph and the blank caption are centred together with no gap. top = (30 - 8) / 2 + 1 = 12,
  // and the probe adds 3 to land inside the coloured square.
  int left = (40 - (8 + tw)) / 2, top = (30 - 8) / 2 + 1;
  // The glyph is drawn lightened by the styler's DimLevel, so the expected red is lightened the
  // same way.
  TColorRef red = Rgb(XPLighten(clRed, styler->DimLevel()));
  EXPECT_EQ(Px(bmp, left + 3, top + 3), red);
}

TEST_F(XPControls, PanelBevelsAndGroupBoxFrame) {
  auto* raised = Make<TPanel>(60, 40);
  auto* lowered = Make<TPanel>(60, 40);
  lowered->SetBevelOuter(bvLowered);
  auto* group = Make<TGroupBox>(100, 60);
  styler->SetActive(true);
  TBitmap bmp;
  for (auto* p : {raised, lowered}) p->Perform(WM_PAINT);
  PaintOf(raised, bmp);
  // A raised panel has a light top row and a dark bottom row (y = 39 of 40). A lowered one swaps
  // them: its top is dark and its right column (x = 59) is light.
  TColor light = XPLighten(raised->Color(), 60), dark = XPDarken(raised->Color(), 60);
  EXPECT_EQ(Px(bmp, 10, 0), Rgb(light));
  EXPECT_EQ(Px(bmp, 10, 39), Rgb(dark));
  PaintOf(lowered, bmp);
  EXPECT_EQ(Px(bmp, 10, 0), Rgb(dark));
  EXPECT_EQ(Px(bmp, 59, 10), Rgb(light));

  group->Perform(WM_PAINT);
  PaintOf(group, bmp);
  bmp.Canvas()->Font()->Assign(group->Font());
  // The frame line runs half the text height plus one below the top. The row above it keeps the
  // form's colour.
  int th = bmp.Canvas()->TextHeight(" ");
  EXPECT_EQ(Px(bmp, 50, th / 2 + 1), Rgb(XPLighten(group->Color(), 60))) << "an empty caption uses the height of \" \"";
  EXPECT_EQ(Px(bmp, 50, 0), Rgb(form->Color()));
}

TEST_F(XPControls, ToolBarSeparatorsAndDownButtons) {
  auto* bar = Make<TToolBar>(200, 26);
  auto* button = new TToolButton(form);
  button->SetParent(bar);
  auto* sep = new TToolButton(form);
  sep->SetStyle(tbsSeparator);
  sep->SetParent(bar);
  auto* drop = new TToolButton(form);
  drop->SetStyle(tbsDropDown);
  drop->SetParent(bar);
  button->SetDown(true);
  styler->SetActive(true);
  // Switching on installs OnCustomDrawButton and makes the bar flat. Switching off removes the
  // handler again.
  ASSERT_TRUE(bar->OnCustomDrawButton);
  EXPECT_TRUE(bar->Flat());
  TXPColors k = styler->ColorsFor(button->Canvas());
  // The handler draws through the button's canvas, here attached to a white image. It must clear
  // the default-draw flag, so the bar's own drawing is skipped.
  auto paint = [&](TToolButton* b) {
    bool dd = true;
    QImage img(b->Width(), b->Height(), QImage::Format_RGB32);
    img.fill(Qt::white);
    {
      QPainter painter(&img);
      b->Canvas()->Attach(&painter);
      bar->OnCustomDrawButton(bar, b, dd);
      b->Canvas()->Detach();
    }
    EXPECT_FALSE(dd);
    return img;
  };
  // Turns a Qt pixel into a TColorRef, so it can be compared with Rgb.
  auto rgb = [](const QImage& i, int x, int y) {
    QRgb p = i.pixel(x, y);
    return static_cast<TColorRef>(RGB(qRed(p), qGreen(p), qBlue(p)));
  };
  QImage img = paint(button);
  EXPECT_EQ(rgb(img, 5, 5), Rgb(k.lightSelect)) << "a checked button that is not hot";
  EXPECT_EQ(rgb(img, 0, 5), Rgb(k.selectBorder));
  button->Perform(CM_MOUSEENTER);
  img = paint(button);
  EXPECT_EQ(rgb(img, 5, 5), Rgb(k.mediumSelect)) << "a hot button that is Down";
  button->SetDown(false);
  img = paint(button);
  EXPECT_EQ(rgb(img, 5, 5), Rgb(k.selectFill)) << "a hot button that is not";
  button->Perform(CM_MOUSELEAVE);
  img = paint(button);
  EXPECT_EQ(rgb(img, 5, 5), Rgb(XPLighten(bar->Color(), 16))) << "neither hot nor checked: the bar's tint";
  int mid = sep->Width() / 2;
  img = paint(sep);
  // A separator's look follows its Tag: 0 leaves only the bar's tint, 1 draws a dark line in the
  // middle.
  EXPECT_EQ(rgb(img, mid, 10), Rgb(XPLighten(bar->Color(), 16))) << "Tag 0: blank";
  sep->SetTag(1);
  img = paint(sep);
  EXPECT_EQ(rgb(img, mid, 10), Rgb(XPDarken(bar->Color(), 30))) << "Tag 1: a line";
  img = paint(drop);
  // The arrow is centred vertically. With a height of 22, y = 10. Its top row reaches 10 pixels in
  // from the right, and its tip is two rows lower at 8 pixels in.
  int y = (drop->Height() - 3) / 2 + 1;
  EXPECT_EQ(rgb(img, drop->Width() - 10, y), Rgb(clBlack)) << "the arrow's top row";
  EXPECT_EQ(rgb(img, drop->Width() - 8, y + 2), Rgb(clBlack)) << "its tip";
  styler->SetActive(false);
  EXPECT_FALSE(bar->OnCustomDrawButton);
}

TEST_F(XPControls, ControlBarGrabberLinesDarkenDownwards) {
  auto* cbar = Make<TControlBar>(200, 30);
  styler->SetActive(true);
  ASSERT_TRUE(cbar->OnBandPaint);
  TBitmap bmp;
  bmp.SetSize(40, 20);
  TRect r(0, 0, 40, 20);
  // The handler empties the options, so the bar adds no grabber or frame of its own.
  TBandPaintOptions opts{bpoGrabber, bpoFrame};
  cbar->OnBandPaint(cbar, nullptr, bmp.Canvas(), r, opts);
  EXPECT_EQ(opts, TBandPaintOptions());
  // Five grabber lines, every second row from y = 6 to 14, are darkened by 30, 37, 44, 51 and 58.
  // A lightened line follows at y = 16.
  int p = 30;
  for (int y : {6, 8, 10, 12, 14}) {
    EXPECT_EQ(Px(bmp, 4, y), Rgb(XPDarken(cbar->Color(), p))) << y;
    p += 7;
  }
  EXPECT_EQ(Px(bmp, 4, 16), Rgb(XPLighten(cbar->Color(), 6)));
}

}  // namespace

namespace {

// A form with every kind of control the painter serves, shown as the
// program shows it; the picture is saved into PAYROLL_SHOT_DIR when set.
TEST(XPWindow, FormWithEveryControlKind) {
  EnsureQtApplicationForTest();
  TForm form(nullptr);
  form.SetBounds(0, 0, 520, 300);
  form.SetCaption("XP");
  auto* styler = new TXPStyler(&form);
  // The caption is set only when one is given.
  auto place = [&](TControl* c, TWinControl* parent, int l, int t, int w, int h, const char* caption) {
    c->SetParent(parent);
    c->SetBounds(l, t, w, h);
    if (caption) c->SetCaption(caption);
  };
  auto* bar = new TToolBar(&form);
  place(bar, &form, 0, 0, 520, 26, nullptr);
  bar->SetAlign(alTop);
  for (int i = 0; i < 4; ++i) {
    auto* b = new TToolButton(&form);
    b->SetParent(bar);
    // The comma makes the separator's style and its Tag 1 a single statement under the if.
    if (i == 1) b->SetStyle(tbsSeparator), b->SetTag(1);
    if (i == 2) b->SetDown(true);
    if (i == 3) b->SetStyle(tbsDropDown);
  }
  auto* button = new TButton(&form);
  place(button, &form, 10, 40, 90, 26, "确定");
  auto* hot = new TButton(&form);
  place(hot, &form, 110, 40, 90, 26, "取消");
  auto* off = new TButton(&form);
  place(off, &form, 210, 40, 90, 26, "帮助");
  off->SetEnabled(false);
  auto* check = new TCheckBox(&form);
  place(check, &form, 10, 76, 120, 20, "按月计算");
  check->SetChecked(true);
  auto* radio = new TRadioButton(&form);
  place(radio, &form, 140, 76, 120, 20, "按日计算");
  radio->SetChecked(true);
  auto* edit = new TEdit(&form);
  place(edit, &form, 10, 104, 150, 22, "张三");
  auto* combo = new TComboBox(&form);
  place(combo, &form, 170, 104, 150, 22, nullptr);
  TBitmap glyph;
  glyph.SetSize(16, 16);
  glyph.Canvas()->Brush()->SetColor(clWhite);
  glyph.Canvas()->FillRect(TRect(0, 0, 16, 16));
  glyph.Canvas()->Brush()->SetColor(clGreen);
  glyph.Canvas()->FillRect(TRect(3, 3, 13, 13));
  auto* speed = new TSpeedButton(&form);
  place(speed, &form, 330, 100, 28, 28, nullptr);
  speed->SetGlyph(&glyph);
  auto* bit = new TBitBtn(&form);
  place(bit, &form, 370, 100, 100, 28, "保存");
  bit->SetGlyph(&glyph);
  auto* group = new TGroupBox(&form);
  place(group, &form, 10, 140, 240, 100, "工资项目");
  auto* inGroup = new TCheckBox(&form);
  place(inGroup, group, 10, 30, 120, 20, "扣税");
  auto* panel = new TPanel(&form);
  place(panel, &form, 260, 140, 240, 100, "面板");
  panel->SetBevelInner(bvLowered);
  panel->SetBorderWidth(2);
  auto* onPanel = new TEdit(&form);
  place(onPanel, panel, 20, 60, 120, 22, nullptr);
  styler->SetActive(true);
  form.Show();
  // The event loop runs a few times so that showing, the mouse state and painting reach the
  // widgets before the grab.
  for (int i = 0; i < 3; ++i) Application->ProcessMessages();
  hot->Perform(CM_MOUSEENTER);
  for (int i = 0; i < 3; ++i) Application->ProcessMessages();
  QImage img = form.Surface()->grab().toImage();
  // The same button point is read from the form's grab before and after switching off.
  QPoint at = button->Surface()->mapTo(form.Surface(), QPoint(5, 13));
  QRgb p = img.pixel(at);
  EXPECT_EQ(static_cast<TColorRef>(RGB(qRed(p), qGreen(p), qBlue(p))), ColorToRGB(styler->BtnSurfaceNormalColor()))
      << "the window shows the XP surface over the button's own painting";
  if (const char* dir = std::getenv("PAYROLL_SHOT_DIR")) img.save(QString::fromUtf8(dir) + "/decor_xp_controls.png");
  styler->SetActive(false);
  for (int i = 0; i < 3; ++i) Application->ProcessMessages();
  QImage plain = form.Surface()->grab().toImage();
  p = plain.pixel(at);
  EXPECT_NE(static_cast<TColorRef>(RGB(qRed(p), qGreen(p), qBlue(p))), ColorToRGB(styler->BtnSurfaceNormalColor()))
      << "switching off restores the plain look";
  if (const char* dir = std::getenv("PAYROLL_SHOT_DIR")) plain.save(QString::fromUtf8(dir) + "/decor_plain_controls.png");
}

}  // namespace

namespace {

// A 16 x 16 image of colour c in a list of its own; its bottom-left pixel,
// white, is the colour drawn transparent.
// top: the first row coloured (the rows above are white, transparent too).
TCustomImageList* SolidImages(TComponent* owner, TColor c, int top = 0) {
  // The bottom-left pixel is forced white, so white becomes the transparent colour. With top above
  // 0, the white rows above the colour are transparent too.
  auto* list = new TCustomImageList(16, 16, owner);
  TBitmap b;
  b.SetSize(16, 16);
  b.Canvas()->Brush()->SetColor(clWhite);
  b.Canvas()->FillRect(TRect(0, 0, 16, 16));
  b.Canvas()->Brush()->SetColor(c);
  b.Canvas()->FillRect(TRect(0, top, 16, 16));
  b.Canvas()->SetPixels(0, 15, clWhite);
  list->Add(&b, nullptr);
  return list;
}

TEST_F(XPControls, ToolButtonsTakeTheImagesOfTheirStateAndTheBarsLook) {
  auto* bar = Make<TToolBar>(200, 40);
  bar->SetButtonWidth(40);
  bar->SetButtonHeight(30);
  auto* button = new TToolButton(form);
  button->SetParent(bar);
  button->SetImageIndex(0);
  bar->SetImages(SolidImages(form, clRed));
  styler->SetActive(true);
  ASSERT_TRUE(bar->OnCustomDrawButton);
  TXPColors k = styler->ColorsFor(button->Canvas());
  auto paint = [&] {
    bool dd = true;
    QImage img(button->Width(), button->Height(), QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter painter(&img);
    button->Canvas()->Attach(&painter);
    bar->OnCustomDrawButton(bar, button, dd);
    button->Canvas()->Detach();
    return img;
  };
  // Pixels of the image's hue (the painter may dim an image toward white).
  auto ofHue = [](QRgb p, TColor c) {
    int ch[3] = {qRed(p), qGreen(p), qBlue(p)};
    int i = c == clRed ? 0 : c == clLime ? 1 : 2;
    return ch[i] > 120 && ch[i] > ch[(i + 1) % 3] + 60 && ch[i] > ch[(i + 2) % 3] + 60;
  };
  auto count = [&](const QImage& img, TColor c) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        if (ofHue(img.pixel(x, y), c)) ++n;
    return n;
  };
  // Columns are scanned outermost, so the first hit is the smallest x holding the hue.
  auto leftmost = [&](const QImage& img, TColor c) {
    for (int x = 0; x < img.width(); ++x)
      for (int y = 0; y < img.height(); ++y)
        if (ofHue(img.pixel(x, y), c)) return x;
    return -1;
  };
  auto rgb = [](const QImage& i, int x, int y) {
    QRgb p = i.pixel(x, y);
    return static_cast<TColorRef>(RGB(qRed(p), qGreen(p), qBlue(p)));
  };

  // Images: the plain list, the hot one under the mouse, and back to the
  // plain list where the hot one lacks the image.
  EXPECT_GT(count(paint(), clRed), 100);
  // The hot list is used only while the button is under the mouse.
  bar->SetHotImages(SolidImages(form, clLime));
  button->Perform(CM_MOUSEENTER);
  QImage hot = paint();
  EXPECT_GT(count(hot, clLime), 100);
  EXPECT_EQ(count(hot, clRed), 0);
  button->SetImageIndex(1);  // beyond every list
  EXPECT_EQ(count(paint(), clLime) + count(paint(), clRed), 0) << "no list holds it: no image";
  button->SetImageIndex(0);
  // Once the hot list is empty, the plain list serves the hot state.
  bar->HotImages()->Clear();
  EXPECT_GT(count(paint(), clRed), 100) << "an empty hot list gives way to the plain one";
  button->Perform(CM_MOUSELEAVE);
  button->SetEnabled(false);
  QImage plainDisabled = paint();
  bar->SetDisabledImages(SolidImages(form, clBlue, 8));  // half as high: grayed, its shape tells
  EXPECT_NE(paint(), plainDisabled) << "a disabled button shows the disabled list's image";
  button->SetEnabled(true);

  // List: the image at the left, not centred.
  const int centred = leftmost(paint(), clRed);
  // In list mode the image is drawn at the left edge instead of centred.
  bar->SetList(true);
  QImage listedImage = paint();
  const int listed = leftmost(listedImage, clRed);
  if (const char* dir = std::getenv("PAYROLL_SHOT_DIR")) {
    hot.scaled(hot.size() * 4).save(QString::fromUtf8(dir) + "/decor_toolbutton_hot.png");
    listedImage.scaled(listedImage.size() * 4).save(QString::fromUtf8(dir) + "/decor_toolbutton_list.png");
  }
  EXPECT_LT(listed, centred);
  EXPECT_LE(listed, 4);
  bar->SetList(false);

  // Indeterminate: filled with the selection colour, no frame.
  button->SetIndeterminate(true);
  // An indeterminate button is filled with the selection colour out to its edge, with no border.
  QImage mixed = paint();
  EXPECT_EQ(rgb(mixed, 2, 5), Rgb(k.selectFill));
  EXPECT_EQ(rgb(mixed, 0, 5), Rgb(k.selectFill)) << "no frame";
  button->SetIndeterminate(false);

  // Transparent: the bar's tint is not painted behind a plain button.
  EXPECT_EQ(rgb(paint(), 2, 5), Rgb(XPLighten(bar->Color(), 16)));
  // A transparent bar leaves the white background under a plain button instead of painting its
  // tint.
  bar->SetTransparent(true);
  EXPECT_EQ(rgb(paint(), 2, 5), Rgb(clWhite));
}

}  // namespace
