// Long commands keep the window alive: while the month initialisation,
// the department totals and the card file run over a few hundred
// employees, a timer of the event loop keeps firing (the loop is let
// through), the command's progress form or bar is on the screen and its
// position moves on.  Screens are kept in PAYROLL_SHOT_DIR.
#include "app/MessagePump.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "app/FrmData.h"
#include "app/FrmMain.h"
#include "app/GzCalcCommands.h"
#include "app/GzSettings.h"
#include "platform/data/Fields.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

namespace {

TEST(MessagePump, LetsMessagesThroughAtMostOncePerInterval) {
  EnsureQtApplicationForTest();
  int fired = 0;
  QTimer timer;
  timer.setInterval(0);
  QObject::connect(&timer, &QTimer::timeout, [&] { ++fired; });
  timer.start();
  TMessagePump pump(std::chrono::milliseconds(10'000));
  pump.Tick();  // the first tick lets them through
  const int afterFirst = fired;
  EXPECT_GT(afterFirst, 0);
  for (int i = 0; i < 1000; ++i) pump.Tick();  // within the interval: nothing
  EXPECT_EQ(fired, afterFirst);
}

struct TSample {
  bool visible;
  int position;
  int max = 0;  // a command of several phases starts its gauge again with each
};

class LongCommands : public TMainFormTest {
 protected:
  void SetUp() override {
    TMainFormTest::SetUp();
    if (HasFatalFailure()) return;
    // Every step lets the window through, so that the gauge is seen moving
    // however fast the machine runs the command.
    TMessagePump::DefaultInterval() = std::chrono::milliseconds(0);
    TUdbTable* gzk = FrmData->TblGzk;
    FrmData->UdbDataBase1->StartTransaction();
    for (int i = 0; i < kEmployees; ++i) {
      gzk->Append();
      gzk->FieldByName("ZGBH")->SetAsString("0101" + std::to_string(1000000 + i));
      gzk->FieldByName("XM")->SetAsString("职工");
      gzk->FieldByName("GZZH")->SetAsString("62220000" + std::to_string(i));
      gzk->FieldByName("F01")->SetAsFloat(1000 + i);
      gzk->Post();
    }
    FrmData->UdbDataBase1->Commit();
    TUdbTable* js = FrmData->TblJsGsk;
    js->SetFiltered(false);
    for (int id = 1; id <= 3; ++id) {
      js->Append();
      js->FieldByName("ID")->SetAsInteger(id);
      js->FieldByName("GNNAME")->SetAsString("初始化");
      js->FieldByName("GSRLT")->SetAsString(id == 1 ? "F02" : id == 2 ? "F03" : "F04");
      js->FieldByName("GSSTR")->SetAsString("F01*0.1");
      js->FieldByName("TJSTR")->SetAsString(" ");
      js->Post();
    }
    dialogs.Answers.assign(8, IDYES);
  }
  void TearDown() override {
    TMessagePump::DefaultInterval() = std::chrono::milliseconds(40);
    TMainFormTest::TearDown();
  }
  // Runs the command while a timer samples the probe each time the event
  // loop is let through; the first sample's screen is kept as <shot>.png.
  std::vector<TSample> Sampled(const std::function<void()>& command, const std::function<TSample()>& probe,
                               const char* shot) {
    std::vector<TSample> samples;
    QTimer timer;
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [&] {
      samples.push_back(probe());
      if (samples.size() == 2)
        if (const char* dir = std::getenv("PAYROLL_SHOT_DIR")) {
          frmMain->Handle()->grab().toImage().save(QString::fromUtf8(dir) + "/" + shot + ".png");
          for (int i = 0; i < Screen->FormCount(); ++i)
            if (auto* f = dynamic_cast<TfrmMessage*>(Screen->Forms(i)))
              f->Handle()->grab().toImage().save(QString::fromUtf8(dir) + "/" + shot + "-form.png");
        }
    });
    timer.start();
    command();
    timer.stop();
    return samples;
  }
  static TSample ProgressForm() {
    for (int i = 0; i < Screen->FormCount(); ++i)
      if (auto* f = dynamic_cast<TfrmMessage*>(Screen->Forms(i)))
        return {f->Visible() && f->Handle()->isVisible(), f->Gauge1->Position(), f->Gauge1->Max()};
    return {false, -1};
  }
  static constexpr int kEmployees = 80;
};

TEST_F(LongCommands, TheProgressShowsAndMovesWhileTheWindowIsLetThrough) {
  // final: the position once the command is done (the progress form is
  // gone by then: its last sample stands for it).
  const struct {
    const char* name;
    std::function<void()> command;
    std::function<TSample()> probe;
    std::function<int()> final;
  } commands[] = {
      {"app-month-init-progress", [] { frmMain->N14Click(nullptr); }, ProgressForm, nullptr},
      {"app-totals-progress", [] { frmMain->N39Click(nullptr); }, ProgressForm, nullptr},
      {"app-card-file-progress",
       [] {
         frmMain->ComboBoxGZJJ->SetText("奖金");
         frmMain->SptBtnGzdcClick(nullptr);
       },
       [] {
         return TSample{frmMain->PrgBarGzdc->Visible(), frmMain->PrgBarGzdc->Position()};
       },
       [] { return frmMain->PrgBarGzdc->Position(); }},
  };
  for (const auto& c : commands) {
    SCOPED_TRACE(c.name);
    const std::vector<TSample> samples = Sampled(c.command, c.probe, c.name);
    ASSERT_GE(samples.size(), 1u) << "the event loop was never let through; last box: "
                                  << (dialogs.Boxes.empty() ? AnsiString() : dialogs.Boxes.back().Text);
    for (const TSample& s : samples) EXPECT_TRUE(s.visible);
    // Within a phase the gauge only moves forward; the totals start it
    // again for the departments after the employees.
    for (size_t i = 1; i < samples.size(); ++i) {
      if (samples[i].max == samples[i - 1].max) {
        EXPECT_GE(samples[i].position, samples[i - 1].position);
      }
    }
    // The gauge moved while the window was let through: forward within a
    // phase, or on to the next phase (or, where the gauge stays after the
    // command, by its end).
    bool moved = c.final && c.final() > samples.front().position;
    for (size_t i = 1; i < samples.size(); ++i)
      moved = moved || samples[i].max != samples[i - 1].max || samples[i].position > samples[i - 1].position;
    EXPECT_TRUE(moved);
  }
  // The work was done.
  EXPECT_TRUE(FrmData->TblGzk->Locate("ZGBH", "01011000010", {}));
  EXPECT_DOUBLE_EQ(FrmData->TblGzk->FieldByName("F02")->AsFloat(), 101);
}

}  // namespace
