// The XP menu painter: which items it takes over, their measures, and
// switching it off.
#include <gtest/gtest.h>

#include <QMenu>
#include <QMenuBar>
#include <cmath>

#include "decor/SbStatusBar.h"
#include "decor/XPStyler.h"
#include "platform/core/TextForm.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/SysColors.h"

namespace {

class XPMenus : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApplicationForTest();
    form = new TForm(nullptr);
    menu = new TMainMenu(form);
    file = Item(menu->Items(), "文件(&F)");
    open = Item(file, "打开(&O)");
    line = Item(file, "-");
    plain = Item(file, "退出(&X)");
    own = Item(file, "自绘");
    styler = new TXPStyler(form);
  }
  void TearDown() override { delete form; }
  // Each item is owned by the form, not by its parent, so TearDown's delete frees it. The caption
  // goes in unchanged, so "&" accelerators and the "-" separator reach the styler as written.
  TMenuItem* Item(TMenuItem* parent, const char* caption) {
    auto* i = new TMenuItem(form);
    i->SetCaption(caption);
    parent->Add(i);
    return i;
  }
  TForm* form = nullptr;
  TMainMenu* menu = nullptr;
  TMenuItem *file, *open, *line, *plain, *own;
  TXPStyler* styler = nullptr;
};

// Tag 999 and the item's own handler are set before SetActive(true), since activation is when the
// styler goes through the items.
TEST_F(XPMenus, TakesOverItemsButLeavesOptOutsAndOwnHandlers) {
  plain->SetTag(999);
  bool ownDrawn = false;
  own->OnDrawItem = [&](TObject*, TCanvas*, const TRect&, bool) { ownDrawn = true; };
  styler->SetActive(true);
  EXPECT_TRUE(menu->OwnerDraw());
  EXPECT_TRUE(open->OnDrawItem && open->OnMeasureItem);
  EXPECT_FALSE(plain->OnDrawItem) << "Tag 999 keeps the plain look";
  TBitmap bmp;
  bmp.SetSize(10, 10);
  // Calling the handler directly on a throwaway 10 x 10 bitmap shows that own still holds the
  // test's lambda rather than one put there by the styler.
  own->OnDrawItem(own, bmp.Canvas(), TRect(0, 0, 10, 10), false);
  EXPECT_TRUE(ownDrawn) << "an item's own handler is kept";

  // Deactivation must take the handler off open but leave own's lambda, so the styler has to tell
  // its own handlers apart from an item's.
  styler->SetActive(false);
  EXPECT_FALSE(menu->OwnerDraw());
  EXPECT_FALSE(open->OnDrawItem);
  EXPECT_TRUE(own->OnDrawItem) << "switching off clears only the styler's handlers";
}

TEST_F(XPMenus, SeparatorsAreFourPixelsHighWhateverTheFont) {
  styler->SetActive(true);
  TBitmap bmp;
  bmp.SetSize(10, 10);
  for (int size : {9, 20}) {
    styler->Font()->SetSize(size);
    // h starts at 30, so the check shows the separator height is set to 4, not merely left as it
    // was or raised.
    int w = 0, h = 30;
    line->OnMeasureItem(line, bmp.Canvas(), w, h);
    EXPECT_EQ(h, 4) << size;
    int iw = 0, ih = 0;
    open->OnMeasureItem(open, bmp.Canvas(), iw, ih);
    // The expected height is the text height plus three quarters of it, rounded: a 16-pixel "W"
    // gives 16 + 12 = 28. The same canvas is measured after OnMeasureItem, so it uses the font the
    // handler left on it.
    int th = bmp.Canvas()->TextHeight("W");
    EXPECT_EQ(ih, th + static_cast<int>(std::lround(th * 0.75)));
    EXPECT_GT(iw, styler->IconWidth()) << "the icon strip counts";
  }
}

TEST_F(XPMenus, SelectedItemIsFilledAndOutlined) {
  styler->SetActive(true);
  TBitmap bmp;
  bmp.SetSize(120, 24);
  open->OnDrawItem(open, bmp.Canvas(), TRect(0, 0, 120, 24), true);
  // Column 0 lies on the selection's outline and column 5 inside it; row 10 keeps both clear of
  // the top and bottom edges.
  EXPECT_EQ(ColorToRGB(bmp.Canvas()->Pixels(0, 10)), ColorToRGB(clHighlight)) << "the outline";
  EXPECT_EQ(ColorToRGB(bmp.Canvas()->Pixels(5, 10)), ColorToRGB(XPLighten(clHighlight, 68))) << "the fill";
  open->OnDrawItem(open, bmp.Canvas(), TRect(0, 0, 120, 24), false);
  // Unselected, column 5 falls in the icon strip and x 100 in the text area, each a differently
  // lightened button face.
  EXPECT_EQ(ColorToRGB(bmp.Canvas()->Pixels(5, 10)), ColorToRGB(XPLighten(clBtnFace, 16))) << "the icon strip";
  EXPECT_EQ(ColorToRGB(bmp.Canvas()->Pixels(100, 2)), ColorToRGB(XPLighten(clBtnFace, 86))) << "the text area";
}


// Reads a pixel as a plain RGB value, so system colours and literal colours compare equal.
TColorRef Px(TBitmap& b, int x, int y) { return ColorToRGB(b.Canvas()->Pixels(x, y)); }

TEST_F(XPMenus, TopLevelItemsGetEightMoreAndTheAmpersandIsNotCounted) {
  // SetMenu puts file in the form's bar as a top-level item, which is what selects the wider
  // top-level measure.
  form->SetMenu(menu);
  styler->SetActive(true);
  TBitmap bmp;
  bmp.SetSize(10, 10);
  int w = 0, h = 0;
  file->OnMeasureItem(file, bmp.Canvas(), w, h);
  TCanvas* c = bmp.Canvas();  // holds the font measured with
  // Expected width: caption width plus 5, less the width of the "&", which is not drawn, plus the
  // 8 extra for a top-level item.
  EXPECT_EQ(w, c->TextWidth("文件(&F)") + 5 - c->TextWidth("&") + 8);
  // Starting at 500, more than the computed width, shows the handler only raises w.
  int wider = 500;
  file->OnMeasureItem(file, bmp.Canvas(), wider, h);
  EXPECT_EQ(wider, 500) << "widths are raised, never lowered";
}

TEST_F(XPMenus, PublishedColoursPaintWithoutSystemColours) {
  // With system colours off, the published colours are used as given. The strip at x 5 is yellow
  // and the text area at x 110 is white. When selected, the fill is red lightened by 68 and the
  // outline is blue.
  styler->SetUseSystemColors(false);
  styler->SetColor(clWhite);
  styler->SetIconBackColor(clYellow);
  styler->SetSelectColor(clRed);
  styler->SetSelectBorderColor(clBlue);
  styler->SetActive(true);
  TBitmap bmp;
  bmp.SetSize(120, 24);
  open->OnDrawItem(open, bmp.Canvas(), TRect(0, 0, 120, 24), false);
  EXPECT_EQ(Px(bmp, 5, 2), ColorToRGB(clYellow));
  EXPECT_EQ(Px(bmp, 110, 2), ColorToRGB(clWhite));
  open->OnDrawItem(open, bmp.Canvas(), TRect(0, 0, 120, 24), true);
  EXPECT_EQ(Px(bmp, 5, 10), ColorToRGB(XPLighten(clRed, 68)));
  EXPECT_EQ(Px(bmp, 0, 10), ColorToRGB(clBlue));

  // Gradient is switched on after activation and the next draw already uses it. x 2 is two lines
  // from the strip's start, hence the lighten level of 6.
  styler->SetGradient(true);
  open->OnDrawItem(open, bmp.Canvas(), TRect(0, 0, 120, 24), false);
  EXPECT_EQ(Px(bmp, 0, 5), ColorToRGB(clYellow)) << "the gradient starts at the strip colour";
  EXPECT_EQ(Px(bmp, 2, 5), ColorToRGB(XPLighten(clYellow, 6))) << "3% lighter per line";
}

TEST_F(XPMenus, CheckedItemGetsItsTickAndImagesSitInTheStrip) {
  styler->SetActive(true);
  // Pixel (7, 12) sits on the check area's left edge and (8, 12) just inside it, where the tick
  // begins.
  open->SetChecked(true);
  TBitmap bmp;
  bmp.SetSize(120, 24);
  open->OnDrawItem(open, bmp.Canvas(), TRect(0, 0, 120, 24), false);
  // The 10 x 10 check area centred in the strip cell: (7, 7)-(17, 17).
  EXPECT_EQ(Px(bmp, 7, 12), ColorToRGB(clHighlight)) << "outlined in the checked colour";
  EXPECT_EQ(Px(bmp, 8, 12), ColorToRGB(clBlack)) << "the tick's first stroke";

  TBitmap glyph;
  glyph.SetSize(16, 16);
  glyph.Canvas()->Brush()->SetColor(clWhite);
  glyph.Canvas()->FillRect(TRect(0, 0, 16, 16));
  glyph.Canvas()->Brush()->SetColor(clRed);
  glyph.Canvas()->FillRect(TRect(4, 4, 12, 12));
  // plain gets a 16 x 16 glyph: white, with a red 8 x 8 square from 4 to 11. Measuring first gives
  // a height that fits the glyph, and the bitmap is resized to it before drawing.
  plain->SetBitmap(&glyph);
  int w = 0, h = 0;
  plain->OnMeasureItem(plain, bmp.Canvas(), w, h);
  EXPECT_GE(h, 16 + 6);
  bmp.SetSize(120, h);
  plain->OnDrawItem(plain, bmp.Canvas(), TRect(0, 0, 120, h), false);
  // The image origin in the 24-pixel strip is (24 - 16) / 2 - 1 = 3 across and 3 down. So x + 8, y
  // + 8 lands inside the red square, and x + 1, y + 1 lands on the white rim, where the strip
  // colour must show through.
  int x = (24 - 16) / 2 - 1, y = 3;
  EXPECT_EQ(Px(bmp, x + 8, y + 8), ColorToRGB(XPLighten(clRed, styler->DimLevel()))) << "dimmed when not selected";
  EXPECT_EQ(Px(bmp, x + 1, y + 1), ColorToRGB(XPLighten(clBtnFace, 16))) << "its rim is transparent";
  plain->OnDrawItem(plain, bmp.Canvas(), TRect(0, 0, 120, h), true);
  EXPECT_EQ(Px(bmp, x + 7, y + 7), ColorToRGB(clRed)) << "a selected item's image lifts by one pixel";
  // Its shadow falls two pixels right of and below the lifted image: the
  // red square's far corner (x - 1 + 11, y - 1 + 11) casts at (x + 12, y + 12).
  EXPECT_EQ(Px(bmp, x + 12, y + 12), ColorToRGB(XPDarken(styler->ColorsFor(bmp.Canvas()).selectFill, 50)));
  // One pixel further out, at x + 13, y + 13, lies past the two-pixel shadow.
  EXPECT_NE(Px(bmp, x + 13, y + 13), ColorToRGB(XPDarken(styler->ColorsFor(bmp.Canvas()).selectFill, 50)));
}

TEST_F(XPMenus, SelectedTopLevelItemGetsTheOpenedFrame) {
  form->SetMenu(menu);
  styler->SetActive(true);
  TBitmap bmp;
  bmp.SetSize(60, 20);
  file->OnDrawItem(file, bmp.Canvas(), TRect(0, 0, 60, 20), true);
  // ColorsFor gives the colour set the styler uses on this canvas, so the expectations follow
  // whatever system colours are in effect.
  TXPColors k = styler->ColorsFor(bmp.Canvas());
  EXPECT_EQ(Px(bmp, 0, 10), ColorToRGB(k.selectBorder));
  EXPECT_EQ(Px(bmp, 52, 10), ColorToRGB(k.selectBorder)) << "the frame's right side at R - 8";
  // The shadow lies right of the frame, at its darkest at column 54 and fading to level 10 at the
  // outer column 59 of the 60-pixel rect.
  EXPECT_EQ(Px(bmp, 54, 15), ColorToRGB(XPDarken(k.menuBar, 100))) << "the darkest shadow";
  EXPECT_EQ(Px(bmp, 59, 15), ColorToRGB(XPDarken(k.menuBar, 10))) << "the shadow's outer edge";
}

TEST_F(XPMenus, AutoDetectPaintsItemsAddedLater) {
  styler->SetAutoDetect(true);
  styler->SetActive(true);
  // The item is added after SetActive, and the event loop runs once before the check. Its handler
  // therefore comes from auto-detection rather than from activation.
  TMenuItem* late = Item(file, "后加");
  Application->ProcessMessages();
  EXPECT_TRUE(late->OnDrawItem) << "inserted after activation";
  styler->SetActive(false);
  EXPECT_FALSE(late->OnDrawItem);
}

// The text lists the styler before the menu. Its Active = True must still reach N1, so activation
// has to take effect once loading ends.
TEST(XPStylerText, FormTextSettingsAreReadAndActivateOnceLoaded) {
  EnsureQtApplicationForTest();
  // Both the decor classes and the platform classes are registered, so the reader can create every
  // object the text names.
  RegisterDecorClasses();
  RegisterClasses<TForm, TMainMenu, TMenuItem, TButton>();
  const char* text =
      "object Form1: TForm\n"
      "  object XPStyler1: TXPStyler\n"
      "    Active = True\n"
      "    Font.Charset = 134\n"
      "    Font.Height = -11\n"
      "    Font.Name = 'Tahoma'\n"
      "    SelectFontColor = clMenuText\n"
      "    XPControls = [xcMainMenu, xcPopupMenu]\n"
      "    BtnOutLineBorderColor = 7552000\n"
      "  end\n"
      "  object MainMenu1: TMainMenu\n"
      "    object N1: TMenuItem\n"
      "      Caption = 'File'\n"
      "    end\n"
      "  end\n"
      "  object Button1: TButton\n"
      "    Caption = 'OK'\n"
      "  end\n"
      "end\n";
  TForm form(nullptr);
  ObjectTextToComponent(text, &form);
  auto* styler = dynamic_cast<TXPStyler*>(form.FindComponent("XPStyler1"));
  auto* n1 = dynamic_cast<TMenuItem*>(form.FindComponent("N1"));
  auto* button = dynamic_cast<TButton*>(form.FindComponent("Button1"));
  ASSERT_TRUE(styler && n1 && button);
  EXPECT_TRUE(styler->Active());
  EXPECT_EQ(styler->Font()->Name(), "Tahoma");
  EXPECT_EQ(styler->Font()->Height(), -11);
  // With these font settings the strip comes out 24 pixels wide.
  EXPECT_TRUE(styler->XPControls() == (TXPControls{xcMainMenu, xcPopupMenu}));
  EXPECT_EQ(styler->IconWidth(), 24);
  EXPECT_TRUE(n1->OnDrawItem) << "the menu read after the styler is painted too";
  // SubClassOf is false for the button because XPControls lists only the two menu kinds.
  EXPECT_FALSE(styler->SubClassOf(button)) << "buttons are not in this form's set";
}

TEST(XPStylerButtons, SwitchingTrueXPStyleKeepsTheButtonColoursSetBefore) {
  EnsureQtApplicationForTest();
  TForm form(nullptr);
  auto* styler = new TXPStyler(&form);
  // A form's text may give the colours before the switch.
  styler->SetBtnSurfaceNormalColor(static_cast<TColor>(0x123456));
  styler->SetBtnOutLineBorderColor(static_cast<TColor>(0x010203));
  // Going false then true makes a real switch, which must not reset the button colours set
  // beforehand.
  styler->SetControlUseTrueXPStyle(false);
  styler->SetControlUseTrueXPStyle(true);
  EXPECT_EQ(styler->BtnSurfaceNormalColor(), static_cast<TColor>(0x123456));
  EXPECT_EQ(styler->BtnOutLineBorderColor(), static_cast<TColor>(0x010203));
  EXPECT_TRUE(styler->ControlUseTrueXPStyle());
}

// TColorRef keeps red in the low byte, then green, then blue, so the bytes are unpacked in that
// order for comparison with grabbed pixels.
QColor Rgb(TColor c) {
  TColorRef rgb = ColorToRGB(c);
  return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

TEST_F(XPMenus, FlatMenuFramesThePopupWindowWithATwoPixelShadow) {
  styler->SetFlatMenu(true);
  styler->SetActive(true);
  form->SetMenu(menu);
  form->Show();
  // Three passes of the event loop let the form, and later the popup, finish showing before the
  // bar or the picture is read.
  for (int i = 0; i < 3; ++i) Application->ProcessMessages();
  QMenu* popup = menu->MenuBarFor(form)->actions()[0]->menu();
  ASSERT_NE(popup, nullptr);
  popup->popup(QPoint(0, 30));
  for (int i = 0; i < 3; ++i) Application->ProcessMessages();
  QImage img = popup->grab().toImage();
  // A screenshot is saved only when the environment variable names a directory.
  if (const char* dir = std::getenv("PAYROLL_SHOT_DIR")) img.save(QString::fromUtf8(dir) + "/decor_flat_menu.png");
  const int w = img.width(), h = img.height();
  // The border is button face darkened by 90 and the shadow by 76. The border sits at the outer
  // left and top edges and three pixels in from the right and bottom. The shadow fills the last
  // two columns and rows.
  const QColor border = Rgb(XPDarken(clBtnFace, 90)), shadow = Rgb(XPDarken(clBtnFace, 76));
  struct Case {
    int x, y;
    QColor want;
    const char* where;
  } cases[] = {{0, 0, border, "top-left corner"},       {w / 2, 0, border, "top edge"},
               {0, h / 2, border, "left edge"},          {w - 3, h / 2, border, "right edge"},
               {w / 2, h - 3, border, "bottom edge"},    {w - 1, h / 2, shadow, "right shadow"},
               {w - 2, h / 2, shadow, "right shadow"},   {w / 2, h - 1, shadow, "bottom shadow"},
               {w - 1, h - 1, shadow, "shadow corner"}};
  for (const Case& c : cases) EXPECT_EQ(QColor(img.pixel(c.x, c.y)), c.want) << c.where;
  EXPECT_NE(QColor(img.pixel(w - 1, 0)), shadow) << "the shadow starts two pixels down";
  popup->close();

  // Without FlatMenu the style keeps its own frame.
  styler->SetFlatMenu(false);
  // The popup is reopened without re-activating, so the FlatMenu change applies to the next popup
  // shown.
  popup->popup(QPoint(0, 30));
  for (int i = 0; i < 3; ++i) Application->ProcessMessages();
  img = popup->grab().toImage();
  EXPECT_NE(QColor(img.pixel(img.width() - 1, img.height() / 2)), shadow);
  popup->close();
  // Switched off: the menu's frame is the style's again.
  styler->SetActive(false);
  // Deactivation must remove the menu's frame handler and set the frame width back to 0.
  EXPECT_FALSE(menu->OnDrawPopupFrame);
  EXPECT_EQ(menu->PopupFrameWidth, 0);
}

}  // namespace
