// The paint box paints in its OnPaint and keeps what is drawn on it later.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTest>

#include "MoreControlsForm.h"
#include "platform/ui/ExtCtrls.h"

namespace {

TEST_F(MoreControlsTest, APaintBoxPaintsInOnPaintAndKeepsWhatIsDrawnLater) {
  auto* pages = Get<TPaintBox>("Pages");
  pages->SetTop(80);
  int paints = 0;
  pages->OnPaint = [&](TObject*) {
    ++paints;
    pages->Canvas()->Brush()->SetColor(clGray);
    pages->Canvas()->FillRect(pages->ClientRect());
  };
  pages->Invalidate();
  auto shot = [&] { return pages->Surface()->grab().toImage(); };
  QImage img = shot();
  EXPECT_EQ(paints, 1);
  EXPECT_EQ(img.pixelColor(40, 30), QColor(128, 128, 128));
  // A search hit: white lines drawn in exclusive-or over the page.
  TCanvas* c = pages->Canvas();
  c->Pen()->SetMode(pmXor);
  c->Pen()->SetColor(clWhite);
  c->MoveTo(0, 10);
  c->LineTo(80, 10);
  img = shot();
  EXPECT_EQ(img.pixelColor(40, 10), QColor(127, 127, 127));
  EXPECT_EQ(img.pixelColor(40, 11), QColor(128, 128, 128));
  EXPECT_EQ(paints, 1);
}

// --- bars -------------------------------------------------------------------------------

}  // namespace
