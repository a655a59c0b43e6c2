// The progress window: bar, texts, Cancel, and the windows it disables.
#include "export/WSEStat.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <QImage>
#include <QString>
#include <QWidget>

#include "UiTestSupport.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

namespace {

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { EnsureUiApp(); }
  void TearDown() override { HideProcess(); }
};

TEST_F(ProcessTest, ShowsTextsAndABarOnlyWithARange) {
  ShowProcess("WSExport 3.80", "Exporting...", "&Cancel", 3, 10, 0);
  TfrmWSEProcess* f = ProcessForm();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Caption(), "WSExport 3.80");
  EXPECT_EQ(f->lblStatus->Caption(), "Exporting...");
  EXPECT_EQ(f->btnCancel->Caption(), "&Cancel");
  EXPECT_TRUE(f->ProgressBar->Visible());
  EXPECT_EQ(f->ProgressBar->Position(), 3);
  EXPECT_EQ(f->ProgressBar->Max(), 10);
  EXPECT_EQ(f->ClientWidth(), 442);
  EXPECT_EQ(f->ClientHeight(), 87);
  UpdateProcess("Row 7", 7);
  EXPECT_EQ(f->lblStatus->Caption(), "Row 7");
  EXPECT_EQ(f->ProgressBar->Position(), 7);

  ShowProcess("x", "y", "z", 0, 0, 0);  // replaces the first
  EXPECT_NE(ProcessForm(), nullptr);
  EXPECT_FALSE(ProcessForm()->ProgressBar->Visible());
}

TEST_F(ProcessTest, CancelIsAFlagOfTheWindowShownNow) {
  EXPECT_FALSE(ProcessCanceled());  // no window
  UpdateProcess("nothing", 1);      // no window: nothing happens
  ShowProcess("c", "s", "&Cancel", 0, 5, 0);
  EXPECT_FALSE(ProcessCanceled());
  ProcessForm()->btnCancel->Click();
  EXPECT_TRUE(ProcessCanceled());
  ShowProcess("c", "s", "&Cancel", 0, 5, 0);
  EXPECT_FALSE(ProcessCanceled());  // a new window starts uncancelled
  HideProcess();
  EXPECT_EQ(ProcessForm(), nullptr);
  EXPECT_FALSE(ProcessCanceled());
}

TEST_F(ProcessTest, OtherWindowsAreDisabledWhileItShows) {
  TForm main(nullptr);
  main.Show();
  TForm disabledBefore(nullptr);
  disabledBefore.SetEnabled(false);
  ShowProcess("c", "s", "&Cancel", 0, 5, 0);
  EXPECT_FALSE(main.Enabled());
  EXPECT_TRUE(ProcessForm()->Enabled());
  HideProcess();
  EXPECT_TRUE(main.Enabled());
  EXPECT_FALSE(disabledBefore.Enabled());  // was not ours to enable
}

TEST_F(ProcessTest, AWindowFreedMeanwhileIsNotTouched) {
  auto* other = new TForm(nullptr);
  ShowProcess("c", "s", "&Cancel", 0, 5, 0);
  delete other;
  HideProcess();  // must not reach the freed window
  EXPECT_EQ(ProcessForm(), nullptr);
}

TEST_F(ProcessTest, ThePictureMovesOnlyWhileTheWindowShowsAndTheMouseIsReleased) {
  // Made but not shown: the picture rests.
  TfrmWSEProcess idle(nullptr);
  EXPECT_FALSE(idle.Animate->Active());
  EXPECT_FALSE(idle.Animate->Timer()->Enabled());
  idle.Animate->Step();
  EXPECT_EQ(idle.Animate->Frame(), 0);

  ShowProcess("WSExport 3.80", "Exporting...", "&Cancel", 2, 10, 0);
  TfrmWSEProcess* f = ProcessForm();
  ASSERT_NE(f, nullptr);
  TWSEAnimate* a = f->Animate;
  EXPECT_TRUE(a->Active());
  EXPECT_TRUE(a->Timer()->Enabled());
  EXPECT_EQ(a->Timer()->Interval(), TWSEAnimate::kInterval);
  // Each tick moves the sheet a frame on, round and round; the pictures of
  // two frames differ.
  Application->ProcessMessages();
  QImage first = a->Parent()->Handle()->grab().toImage();
  for (int i = 1; i <= TWSEAnimate::kFrames; ++i) {
    a->Timer()->TickForTest();
    EXPECT_EQ(a->Frame(), i % TWSEAnimate::kFrames);
  }
  a->Timer()->TickForTest();
  a->Timer()->TickForTest();
  Application->ProcessMessages();
  QImage later = a->Parent()->Handle()->grab().toImage();
  EXPECT_NE(first, later);
  if (const char* dir = std::getenv("PAYROLL_SHOT_DIR"))
    later.save(QString::fromUtf8(dir) + "/export-progress.png");
  // The picture and the bar stay inside the window, side by side.
  EXPECT_LE(a->Left() + a->Width(), f->lblStatus->Left());
  EXPECT_LE(f->ProgressBar->Left() + f->ProgressBar->Width(), f->ClientWidth());

  f->btnCancel->SetCapture();
  HideProcess();
  EXPECT_EQ(TWinControl::GetCapture(), nullptr);
}

}  // namespace
