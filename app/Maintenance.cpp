// The maintenance dialogs' checks and the password change.  See
// Maintenance.h.
#include "app/Maintenance.h"

#include <algorithm>

#include "Udb/UdbTable.h"
#include "app/FrmData.h"
#include "app/FrmLogin.h"
#include "app/FrmMain.h"
#include "app/GzSettings.h"
#include "app/OperatorPasswords.h"
#include "app/StrCon.h"
#include "platform/data/Dataset.h"
#include "platform/data/Fields.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/UrlOpener.h"

namespace payroll {

namespace {

// Both use the application title as the caption; Ask is true only for Yes.
bool Ask(const char* text) { return MessageBox(text, Application->Title(), MB_YESNO | MB_ICONQUESTION) == IDYES; }
void Tell(const char* text, unsigned icon) { MessageBox(text, Application->Title(), MB_OK | icon); }

// The filter is switched off before it is replaced, so the new filter applies alone. It is left on
// afterwards, with the cursor on the first match.
bool AnyWith(TDataSet* gzk, const AnsiString& filter) {
  gzk->SetFiltered(false);
  gzk->SetFilter(filter);
  gzk->SetFiltered(true);
  gzk->First();
  return !gzk->IsEmpty();
}

}  // namespace

// An empty table, or the answer No, changes nothing and returns false. Deleting the last user
// still succeeds and returns true, but warns.
bool DeleteUser(TDataSet* userid) {
  if (userid->IsEmpty()) return false;
  if (!Ask(kAskDeleteUser)) return false;
  userid->Delete();
  if (userid->IsEmpty()) Tell(kNoUsersLeft, MB_ICONWARNING);
  return true;
}

// Any employee code that starts with the department code blocks the deletion. For example, the
// code 01 is blocked by employee 0103.
bool DeleteDepartment(TDataSet* gzk, TDataSet* bm) {
  if (bm->IsEmpty()) return false;
  const AnsiString code = bm->FieldByName("bmbh")->AsString();
  if (AnyWith(gzk, PrefixFilter("zgbh", code))) {
    Tell(kDeptHasEmployees, MB_ICONWARNING);
    return false;
  }
  if (!Ask(kAskDeleteDept)) return false;
  bm->Delete();
  return true;
}

bool DeleteCategory(TDataSet* gzk, TDataSet* zgqk) {
  if (zgqk->IsEmpty()) return false;
  // QuotedStr keeps a quote inside the category name from breaking the filter.
  if (AnyWith(gzk, "zgqk=" + QuotedStr(zgqk->FieldByName("Zgqk")->AsString()))) {
    Tell(kCategoryInUse, MB_ICONWARNING);
    return false;
  }
  if (!Ask(kAskDeleteCategory)) return false;
  zgqk->Delete();
  return true;
}

TPasswordOutcome ChangePassword(TDataSet* userid, const AnsiString& loginCode, const AnsiString& oldPass,
                                const AnsiString& newPass, const AnsiString& confirm) {
  // TCloser closes the table on every return path, but only when this call opened it.
  const bool wasOpen = userid->Active();
  if (!wasOpen) userid->Open();
  struct TCloser {
    TDataSet* t;
    bool close;
    ~TCloser() {
      if (close && t->Active()) t->Close();
    }
  } closer{userid, !wasOpen};
  // An unknown operator and a wrong password get the same message and outcome.
  if (!LocateUserCode(userid, loginCode) || !CurrentOperatorPasswordIs(userid, oldPass)) {
    Tell(kWrongOldPassword, MB_ICONERROR);
    return TPasswordOutcome::WrongOld;
  }
  // Compared only after the old password has been verified.
  if (newPass != confirm) {
    Tell(kPasswordMismatch, MB_ICONERROR);
    return TPasswordOutcome::Mismatch;
  }
  StoreOperatorPassword(userid, newPass);
  Tell(kPasswordChanged, MB_ICONINFORMATION);
  return TPasswordOutcome::Changed;
}

void InstallAboutBox(TForm* about) {
  // A null form, or a form that already has Button1, is left as it is, so repeated calls install
  // nothing twice.
  if (!about || about->FindComponent("Button1")) return;
  auto* close = new TButton(about);
  const int width = about->ClientWidth();
  // The width captured here is the minimum. For example, with 300 and a label at left 12 with
  // width 320, the box becomes 12 + 320 + 12 = 344.
  about->OnActivate = [about, close, width](TObject*) {
    if (auto* v = dynamic_cast<TLabel*>(about->FindComponent("LblVersion"))) v->SetCaption(kAboutVersion);
    if (auto* n = dynamic_cast<TLabel*>(about->FindComponent("LblDwMc"))) {
      n->SetCaption(DwMc);
      // A long organisation name widens the box, with the same margin on
      // its right as on its left, rather than being cut off at its edge.
      about->SetClientWidth(std::max(width, n->Left() + n->Width() + n->Left()));
      // Keeps the close button 96 pixels from the possibly widened right edge.
      close->SetLeft(about->ClientWidth() - 96);
    }
  };
  close->SetName("Button1");
  close->SetParent(about);
  close->SetBounds(about->ClientWidth() - 96, about->ClientHeight() - 36, 80, 26);
  close->SetCaption("关闭");
  close->OnClick = [about](TObject*) { about->Close(); };
  if (auto* web = dynamic_cast<TLabel*>(about->FindComponent("Label3")))
    web->OnClick = [](TObject*) { OpenURL(kMakerWebPage); };
}

}  // namespace payroll

// Without a login form there is no operator code, so nothing happens.
void TfrmMain::BitBtn1Click(TObject*) {
  if (!FrmLogin) return;
  const payroll::TPasswordOutcome outcome =
      payroll::ChangePassword(FrmData->TblUser, FrmLogin->LoginUserDm, EditOldPwd->Text(), EditNewPwd->Text(),
                              EditNowPwd->Text());
  // The focus goes to the field that must be retyped; on success all three boxes are cleared.
  switch (outcome) {
    case payroll::TPasswordOutcome::WrongOld:
      if (EditOldPwd->CanFocus()) EditOldPwd->SetFocus();
      break;
    case payroll::TPasswordOutcome::Mismatch:
      if (EditNewPwd->CanFocus()) EditNewPwd->SetFocus();
      break;
    case payroll::TPasswordOutcome::Changed:
      for (TEdit* e : {EditOldPwd, EditNewPwd, EditNowPwd}) e->SetText("");
      break;
  }
}
