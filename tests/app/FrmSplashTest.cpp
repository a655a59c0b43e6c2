// The splash window: its picture from the form's text, its size and its
// loading text.
#include <gtest/gtest.h>

#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <memory>

#include "AppTestSupport.h"
#include "FakeDialogService.h"
#include "UiTestSupport.h"
#include "Udb/UdbTable.h"
#include "app/FrmData.h"
#include "app/DemoData.h"
#include "app/FrmLogin.h"
#include "app/OperatorPasswords.h"
#include "Udb/RestructureDefs.h"
#include "app/FrmMain.h"
#include "app/FrmSplash.h"
#include "app/GzSettings.h"
#include "app/PayrollProgram.h"
#include "app/StartupForms.h"
#include "decor/SbStatusBar.h"
#include "decor/XPStyler.h"
#include "platform/core/Files.h"
#include "platform/core/TempFiles.h"
#include "platform/data/Fields.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/VirtualKeys.h"

namespace {

// Shots go to PAYROLL_SHOT_DIR, or /tmp when it is unset. The name is joined with a slash, so the
// directory is given without a trailing one.
void SaveShot(QWidget* w, const char* name) {
  const char* dir = std::getenv("PAYROLL_SHOT_DIR");
  w->grab().save(QString::fromLocal8Bit((std::string(dir ? dir : "/tmp") + "/" + name).c_str()));
}

// The splash is built after RegisterPayrollClasses. A positive picture width on Image1 shows that
// the picture was read from the form's text. The client size 299 by 210 and Label1's caption are
// checked before the shown window is pumped and captured.
TEST(Splash, ShowsItsPictureAndTheLoadingText) {
  EnsureUiApp();
  payroll::RegisterPayrollClasses();
  std::unique_ptr<TFrmSplash> splash(new TFrmSplash(nullptr));
  auto* image = dynamic_cast<TImage*>(splash->FindComponent("Image1"));
  ASSERT_NE(image, nullptr);
  EXPECT_GT(image->Picture()->Width(), 0) << "the picture comes from the form's text";
  EXPECT_EQ(splash->ClientWidth(), 299);
  EXPECT_EQ(splash->ClientHeight(), 210);
  EXPECT_EQ(dynamic_cast<TLabel*>(splash->FindComponent("Label1"))->Caption(), "正在装载系统，请稍候...");
  splash->Show();
  Pump();
  SaveShot(splash->Surface(), "payroll-splash.png");
  splash->Hide();
}

}  // namespace
