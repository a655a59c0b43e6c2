// The splitter and the cool bar, and every control of the shared form read
// from the component text form.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTest>

#include "MoreControlsForm.h"

namespace {

// Properties are first checked on the loaded controls. Then ComponentToObjectText writes the form
// back, and the test searches that text for the same property lines.
TEST_F(MoreControlsTest, EveryControlIsReadFromTheText) {
  EXPECT_EQ(Get<TMaskEdit>("EditDate")->EditMask(), AnsiString("!0000/90/90;1;_"));
  EXPECT_EQ(Get<TUpDown>("UpDown1")->Associate(), Get<TEdit>("EditMonths"));
  EXPECT_EQ(Get<TScrollBox>("Box")->VertScrollBar()->Increment(), 20);
  EXPECT_EQ(Get<TSplitter>("Splitter1")->MinSize(), 40);
  auto* cool = Get<TCoolBar>("CoolBar1");
  ASSERT_EQ(cool->Bands()->Count(), 2);
  EXPECT_EQ(cool->Bands()->Items(0)->Control(), Get<TToolBar>("ToolBar1"));
  EXPECT_EQ(cool->Bands()->Items(0)->Text(), AnsiString("工具"));
  EXPECT_FALSE(cool->Bands()->Items(1)->Break());
  // Written back, the text reads the same values again.
  AnsiString text = ComponentToObjectText(form);
  EXPECT_NE(text.find("EditMask = '!0000/90/90;1;_'"), std::string::npos) << text;
  EXPECT_NE(text.find("Associate = EditMonths"), std::string::npos) << text;
  EXPECT_NE(text.find("Control = ToolBar1"), std::string::npos) << text;
  SaveShot(form->Surface()->grab().toImage(), "more-controls");
}

// --- mask edit ---------------------------------------------------------------

TEST_F(MoreControlsTest, DraggingTheSplitterResizesTheControlBeforeIt) {
  auto* split = Get<TSplitter>("Splitter1");
  auto* left = Get<TPanel>("PanelLeft");
  auto* box = Get<TScrollBox>("Box");
  ASSERT_EQ(split->FindResizeControl(), left);
  int moves = 0;
  split->OnMoved = [&](TObject*) { ++moves; };
  QWidget* s = split->Surface();
  // Press at x=1, send one move built by hand with the left button held, and release at 1+dx. Each
  // call is one complete drag.
  auto drag = [&](int dx) {
    QTest::mousePress(s, Qt::LeftButton, Qt::NoModifier, QPoint(1, 50));
    QMouseEvent move(QEvent::MouseMove, QPointF(1 + dx, 50), s->mapToGlobal(QPointF(1 + dx, 50)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(s, &move);
    QTest::mouseRelease(s, Qt::LeftButton, Qt::NoModifier, QPoint(1 + dx, 50));
  };
  // A drag of +50 widens the panel from 100 to 150. The splitter follows to 150, and the box
  // starts after the splitter's 3-pixel width, at 153. OnMoved fires once for the drag.
  drag(50);
  EXPECT_EQ(left->Width(), 150);
  EXPECT_EQ(split->Left(), 150);
  EXPECT_EQ(box->Left(), 153);
  EXPECT_EQ(moves, 1);
  drag(-200);  // below MinSize: snaps shut
  EXPECT_EQ(left->Width(), 0);
  // Starting from the closed width of 0, a drag of +60 reopens the panel at 60.
  drag(60);
  EXPECT_EQ(left->Width(), 60);
  drag(1000);  // the client control keeps MinSize
  EXPECT_EQ(box->Width(), 40);
}

// --- scroll box and paint box ---------------------------------------------------------

TEST_F(MoreControlsTest, ACoolBarLaysItsBandsInRows) {
  // Band 0 is 200 wide at x=0. Band 1 has no break, so it shares the row and runs to the client
  // width. AutoSize makes the bar one MinHeight (22) tall. Setting Break on band 1 moves it to a
  // second row at y=22 and doubles the height to 44.
  auto* cool = Get<TCoolBar>("CoolBar1");
  auto* tools = Get<TToolBar>("ToolBar1");
  TRect first = cool->BandRect(0), second = cool->BandRect(1);
  EXPECT_EQ(first.Left, 0);
  EXPECT_EQ(first.Width(), 200);
  EXPECT_EQ(second.Left, 200) << "no break: the same row";
  EXPECT_EQ(second.Top, first.Top);
  EXPECT_EQ(second.Right, cool->ClientWidth()) << "the last band takes the rest";
  EXPECT_EQ(tools->Parent(), cool);
  EXPECT_GT(tools->Left(), TControlBar::kGrabberSize) << "after the grabber and the caption";
  EXPECT_LE(tools->Left() + tools->Width(), 200);
  EXPECT_EQ(cool->ClientHeight(), 22) << "AutoSize: one row";
  cool->Bands()->Items(1)->SetBreak(true);
  EXPECT_EQ(cool->BandRect(1).Top, 22);
  EXPECT_EQ(cool->ClientHeight(), 44);
}

}  // namespace
