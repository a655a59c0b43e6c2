// The control bar asks its band painter for every band.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTest>

#include "MoreControlsForm.h"
#include "platform/ui/ExtCtrls.h"

namespace {

// Two 22-high panels, one at the top and one whose top 30 falls in the second row; Realign moves
// the first past the grabber and centres the second in its row, which starts at 26.
TEST_F(MoreControlsTest, AControlBarAsksItsBandPainterForEveryBand) {
  auto* bar = new TControlBar(form);
  bar->SetParent(form);
  bar->SetBounds(0, 200, 300, 60);
  auto* a = new TPanel(form);
  a->SetParent(bar);
  a->SetBounds(0, 0, 80, 22);
  auto* b = new TPanel(form);
  b->SetParent(bar);
  b->SetBounds(50, 30, 80, 22);
  bar->Realign();
  EXPECT_EQ(a->Left(), TControlBar::kGrabberSize);
  EXPECT_EQ(b->Top(), 26 + 2) << "second row, centred in RowSize";
  std::vector<TControl*> painted;
  // The handler runs while the bar paints; each band's rectangle must match BandRect, and the
  // grabber is taken out of its options.
  bar->OnBandPaint = [&](TObject*, TControl* c, TCanvas*, TRect& r, TBandPaintOptions& o) {
    painted.push_back(c);
    EXPECT_EQ(r, bar->BandRect(c));
    o >> bpoGrabber;
  };
  // grab() paints the bar off-screen, so the handler runs once for each of the two panels.
  bar->Surface()->grab();
  EXPECT_EQ(painted.size(), 2u);
}

}  // namespace
