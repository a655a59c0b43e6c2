// The payroll program's entry.  See PayrollProgram.h.
#include "app/PayrollProgram.h"

#include "Udb/UdbDataBase.h"
#include "app/ClerkMessages.h"
#include "app/FrmLogin.h"
#include "app/FrmMain.h"
#include "app/FrmSplash.h"
#include "app/StartupForms.h"
#include "platform/core/TypInfo.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/UdbPasswordDialog.h"
#include "decor/SbStatusBar.h"
#include "grid/DBGridEx.h"
#include "grid/DBLookupControlEx.h"

namespace payroll {

// The static flag makes every call after the first return at once, so CreatePayrollForms may call
// this without registering the classes twice.
void RegisterPayrollClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  RegisterVisualClasses();
  RegisterDataControls();
  RegisterDecorClasses();
  RegisterClasses<TDBGridEx>();  // the departments dialog's grid
  RegisterClasses<TDBLookupListBoxEx>();  // forms may name the lookup list box
  // The engine asks for credentials through the visual layer's dialog.
  SetUdbLoginDialog([](const AnsiString& databaseName, int mode, AnsiString& masterKey, AnsiString& userName,
                       AnsiString& password) {
    // The callback's result is ShowLoginDialog's result, and the references are passed through for
    // the dialog to fill.
    return ShowLoginDialog(databaseName, mode, masterKey, password, userName);
  });
}

void CreatePayrollForms() {
  RegisterPayrollClasses();
  // The splash is shown, painted with Update and given a pass of ProcessMessages before the main
  // form is created, so it stays visible while the forms load.
  FrmSplash = new TFrmSplash(Application);
  FrmSplash->Show();
  FrmSplash->Update();
  Application->ProcessMessages();
  Application->SetTitle(kApplicationTitle);
  try {
    Application->CreateForm(frmMain);
    // When creating the main form has already ended the application, the other forms are not
    // created.
    if (!Application->Terminated()) {
      Application->CreateForm(FrmLogin);
      Application->CreateForm(FrmZgPx);
      Application->CreateForm(FrmZgXz);
      Application->CreateForm(FrmXzZd);
      Application->CreateForm(FrmZGQKWH);
      Application->CreateForm(FrmBackData);
      Application->CreateForm(FrmAbout);
      Application->CreateForm(frmRptPaper);
    }
  } catch (...) {
    // A failure while creating any form is reported and ends the application; the splash is
    // removed below in both cases.
    Application->HandleException(Application);
    Application->Terminate();
  }
  FrmSplash->Hide();
  delete FrmSplash;
  FrmSplash = nullptr;
}

// Initialize comes before the message texts and the forms; Run returns only when the application
// ends, and the result is always 0.
int RunPayroll() {
  Application->Initialize();
  InstallClerkMessages();
  CreatePayrollForms();
  Application->Run();
  return 0;
}

}  // namespace payroll
