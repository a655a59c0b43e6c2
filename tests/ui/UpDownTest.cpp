// The up-down buttons step the number of the edit they are associated with.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTest>

#include "MoreControlsForm.h"
#include "platform/ui/ComCtrls.h"

namespace {

TEST_F(MoreControlsTest, UpDownStepsTheAssociatesNumber) {
  auto* ud = Get<TUpDown>("UpDown1");
  auto* edit = Get<TEdit>("EditMonths");
  EXPECT_EQ(edit->Text(), AnsiString("12"));
  // The buttons attach to the edit's right edge and match its height.
  EXPECT_EQ(ud->Left(), edit->Left() + edit->Width());
  EXPECT_EQ(ud->Height(), edit->Height());
  std::vector<TUDBtnType> clicks;
  ud->OnClick = [&](TObject*, TUDBtnType b) { clicks.push_back(b); };
  // A click in the upper half steps up, 12 to 13; two lower-half clicks bring it to 11.
  ClickControlAt(ud, 8, 3);  // upper half
  EXPECT_EQ(ud->Position(), 13);
  ClickControlAt(ud, 8, ud->Height() - 3);
  ClickControlAt(ud, 8, ud->Height() - 3);
  EXPECT_EQ(ud->Position(), 11);
  ASSERT_EQ(clicks.size(), 3u);
  EXPECT_EQ(clicks[0], btNext);
  EXPECT_EQ(clicks[2], btPrev);
  // From 1999, two up steps stop at 2000, and the edit shows the number with a thousands
  // separator.
  ud->SetPosition(1999);
  ud->Step(btNext);
  ud->Step(btNext);
  EXPECT_EQ(ud->Position(), 2000);
  EXPECT_EQ(edit->Text(), AnsiString("2,000"));
  // With wrap on, stepping up past 2000 starts again at 1.
  ud->SetWrap(true);
  ud->Step(btNext);
  EXPECT_EQ(ud->Position(), 1);
  // A handler that clears allow vetoes the step, so the position stays 1.
  ud->OnChanging = [](TObject*, bool& allow) { allow = false; };
  ud->Step(btNext);
  EXPECT_EQ(ud->Position(), 1);
  ud->OnChanging = nullptr;
  // The arrow keys in the associate step too.
  edit->Perform(WM_KEYDOWN, VK_UP);
  EXPECT_EQ(ud->Position(), 2);
}

// --- splitter ------------------------------------------------------------------------

}  // namespace
