// The scroll box scrolls a child beyond its view into sight.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTest>

#include "MoreControlsForm.h"
#include <QScrollArea>
#include <QScrollBar>

#include "platform/ui/ExtCtrls.h"

namespace {

TEST_F(MoreControlsTest, AScrollBoxScrollsToAChildBeyondItsView) {
  auto* box = Get<TScrollBox>("Box");
  auto* pages = Get<TPaintBox>("Pages");
  // At first the Pages child, whose bottom edge the test takes as 660, lies below the view, so
  // only the vertical bar shows.
  EXPECT_TRUE(box->VertScrollBar()->IsScrollBarVisible());
  EXPECT_FALSE(box->HorzScrollBar()->IsScrollBarVisible());
  EXPECT_EQ(box->VertScrollBar()->Position(), 0);
  box->ScrollInView(pages);
  // Scrolling far enough puts that bottom edge at 660 within the client height.
  EXPECT_GE(box->VertScrollBar()->Position(), 660 - box->ClientHeight());
  EXPECT_EQ(pages->Top(), 600) << "children keep their place on the scrolled area";
  box->VertScrollBar()->SetPosition(0);
  EXPECT_EQ(box->VertScrollBar()->Position(), 0);
  pages->SetTop(20);
  box->UpdateScrollRange();
  // Moved up to 20, the child fits, and recomputing the range hides the bar.
  EXPECT_FALSE(box->VertScrollBar()->IsScrollBarVisible());
}

}  // namespace
