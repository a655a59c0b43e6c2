// TFrmLogin: the login dialog.  See FrmLogin.h.
#include "app/FrmLogin.h"

#include "Udb/UdbTable.h"
#include "app/FrmData.h"
#include "app/OperatorPasswords.h"
#include "platform/core/AnsiText.h"
#include "platform/data/Fields.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/VirtualKeys.h"

// Set to "OK" only after a successful login; FrmLogin's FormClose reads it and terminates the
// application for any other value.
AnsiString LoginResult = "ERROR";
TFrmLogin* FrmLogin = nullptr;

TFrmLogin::TFrmLogin(TComponent* owner) : TForm(owner) {
  InitForm("TFrmLogin");
  // The controls are bound by name from the resource that InitForm loaded, so InitForm must run
  // before these lookups.
  EditUserDm = static_cast<TEdit*>(FindComponent("EditUserDm"));
  EditUserPass = static_cast<TEdit*>(FindComponent("EditUserPass"));
  BitBtnLogin = static_cast<TBitBtn*>(FindComponent("BitBtnLogin"));
  BitBtnCancel = static_cast<TBitBtn*>(FindComponent("BitBtnCancel"));
}

// The user table is opened on every activation. The password box is cleared, but the typed user
// code is kept for the next try.
void TFrmLogin::FormActivate(TObject*) {
  FrmData->TblUser->Open();
  EditUserPass->SetText("");
  EditUserDm->SetFocus();
}

void TFrmLogin::BitBtnLoginClick(TObject*) {
  // The result is reset first, so a failed attempt never leaves "OK" for FormClose to see.
  LoginResult = "ERROR";
  TUdbTable* users = FrmData->TblUser;
  // LocateUserCode moves the users cursor to the matching row. The password check and the UserDm
  // and UserName reads below all act on that row, so this call must come first.
  if (!payroll::LocateUserCode(users, EditUserDm->Text())) {
    EditUserDm->SetFocus();
    Application->MessageBox(payroll::kUnknownUser, Caption(), MB_OK | MB_ICONERROR);
    return;
  }
  if (!payroll::CurrentOperatorPasswordIs(users, EditUserPass->Text())) {
    EditUserPass->SetFocus();
    Application->MessageBox(payroll::kWrongPassword, Caption(), MB_OK | MB_ICONERROR);
    return;
  }
  LoginUserDm = users->FieldByName("UserDm")->AsString();
  LoginUserName = users->FieldByName("UserName")->AsString();
  // A password still held in clear is replaced by its hash now.
  if (users->FindField(payroll::kUserHashField) && users->FieldByName(payroll::kUserHashField)->AsString().empty())
    payroll::StoreOperatorPassword(users, EditUserPass->Text());
  // This must be set before Close, because Close runs FormClose, which would otherwise terminate
  // the application.
  LoginResult = "OK";
  Close();
}

void TFrmLogin::BitBtnCancelClick(TObject*) {
  // FormClose calls Terminate again here, because LoginResult is not "OK".
  Application->Terminate();
  Close();
}

void TFrmLogin::FormClose(TObject*, TCloseAction&) {
  if (LoginResult != "OK") Application->Terminate();
}

// Up and Down move focus backward and forward through the tab order.
void TFrmLogin::FormKeyDown(TObject*, std::uint16_t& key, TShiftState) {
  if (key == VK_UP) SelectNext(ActiveControl(), false, true);
  if (key == VK_DOWN) SelectNext(ActiveControl(), true, true);
}

// Setting key to 0 swallows the Enter key, so it only moves focus the way Tab does.
void TFrmLogin::FormKeyPress(TObject*, char& key) {
  if (key != '\r') return;
  key = 0;
  SelectNext(ActiveControl(), true, true);
}

// Registers the handlers by name, so the event bindings in the form resource resolve to them.
PAYROLL_PUBLISH(TFrmLogin) {
  p.Method("FormActivate", &TFrmLogin::FormActivate);
  p.Method("BitBtnLoginClick", &TFrmLogin::BitBtnLoginClick);
  p.Method("BitBtnCancelClick", &TFrmLogin::BitBtnCancelClick);
  p.Method("FormClose", &TFrmLogin::FormClose);
  p.Method("FormKeyDown", &TFrmLogin::FormKeyDown);
  p.Method("FormKeyPress", &TFrmLogin::FormKeyPress);
}
