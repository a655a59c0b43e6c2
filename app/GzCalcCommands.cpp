// The payroll calculation's commands on the main form.  See
// GzCalcCommands.h and GzCalc.h.
#include "app/GzCalcCommands.h"

#include <chrono>
#include <cmath>
#include <memory>

#include "Udb/UdbDataBase.h"
#include "Udb/UdbErrors.h"
#include "Udb/UdbTable.h"
#include "app/ClerkMessages.h"
#include "app/FrmData.h"
#include "app/FrmMain.h"
#include "app/GzCalc.h"
#include "app/GzSettings.h"
#include "app/MessagePump.h"
#include "decor/SbStatusBar.h"
#include "platform/core/NumFormat.h"
#include "platform/core/ScopeGuards.h"
#include "platform/data/Dataset.h"
#include "platform/data/Fields.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/StdCtrls.h"
#include "sql/UdbQuery.h"

// --- progress form and bonus dialog -------------------------------------------

TfrmMessage::TfrmMessage(TComponent* owner) : TForm(owner) {
  SetBorderStyle(bsNone);
  SetPosition(poScreenCenter);
  SetClientWidth(382);
  SetClientHeight(37);
  Gauge1 = new TProgressBar(this);
  Gauge1->SetName("Gauge1");
  Gauge1->SetParent(this);
  Gauge1->SetBounds(4, 8, 374, 21);
}

TfrmJJCsh::TfrmJJCsh(TComponent* owner) : TFrmPopWin(owner) {
  InitForm("TfrmJJCsh");
  Label2 = static_cast<TLabel*>(FindComponent("Label2"));
  Edtgjj = static_cast<TEdit*>(FindComponent("Edtgjj"));
  SpdBtnOk = static_cast<TSpeedButton*>(FindComponent("SpdBtnOk"));
  SptBtnCanCle = static_cast<TSpeedButton*>(FindComponent("SptBtnCanCle"));
  Query1 = new TUdbQuery(this);
  Query1->SetDataBase(FrmData->UdbDataBase1);
}

void TfrmJJCsh::SpdBtnOkClick(TObject*) {
  // The amount is a value, never a piece of the statement: typed text
  // such as "100, F01=0" must not reach the query as SQL.
  double amount = 0;
  if (!TryStrToFloat(Edtgjj->Text(), amount) || !std::isfinite(amount)) {
    MessageBox(payroll::kBonusAmountNotNumber, Application->Title(), MB_OK | MB_ICONWARNING);
    return;
  }
  TUdbTable* gzk = FrmData->TblGzk;
  {
    TBookmarkKeeper back(gzk);
    Query1->Close();
    Query1->SQL()->Clear();
    Query1->SQL()->Add("update gzk set prix=:Amount");
    Query1->Params()->ParamByName("Amount")->SetAsFloat(amount);
    Query1->ExecSQL();
    gzk->Refresh();
  }
  MessageBox(payroll::kBonusInitDone, Application->Title(), MB_OK | MB_ICONINFORMATION);
}

void TfrmJJCsh::SptBtnCanCleClick(TObject*) { Close(); }

PAYROLL_PUBLISH(TfrmMessage) {}
PAYROLL_PUBLISH(TfrmJJCsh) {
  p.Method("SpdBtnOkClick", &TfrmJJCsh::SpdBtnOkClick);
  p.Method("SptBtnCanCleClick", &TfrmJJCsh::SptBtnCanCleClick);
}

// --- the main form's handlers ---------------------------------------------------

void payroll::RollbackQuietly(TUdbDataBase* db) {
  try {
    if (db->InTransaction()) db->Rollback();
  } catch (...) {
  }
}

namespace {

// Rows of one commit: a batch ends after this many rows or this much time,
// whichever comes first.  One disk-synced commit per row made the month of a
// large office wait on the disk (about 20 ms a row); the time bound keeps
// the batch's locks short, so another copy's save waits far less than its
// lock retries allow.
constexpr int kRowsPerCommit = 256;
constexpr std::chrono::milliseconds kBatchTime{250};
// A batch refused for a lock is run again this many times in all: the
// engine makes a connection refused the intent to write wait for its turn
// at its next transaction, so the second try normally goes through.
constexpr int kBatchTries = 3;

// The formula rows kept over the initialisation running now (none outside
// one): each row's calculation then reads JsGsk only when it changed.
payroll::TGzCalcFormulas* g_runFormulas = nullptr;

// A failure that another copy's lock or save caused: running the batch
// again may succeed.
bool IsLockConflict(const std::exception& e) {
  if (dynamic_cast<const EGzCalcWriteError*>(&e) || dynamic_cast<const EEmployeeBusy*>(&e)) return true;
  const auto* u = dynamic_cast<const EUdbDatabaseError*>(&e);
  return u && (u->ErrorCode() == udberr::kLockTimeout || u->ErrorCode() == udberr::kRecordChanged);
}

// The month, year and performance initialisations.  Rows are calculated in
// batches, each batch one transaction: a batch is written whole or not at
// all.  A batch refused for a lock is rolled back and run again (up to
// kBatchTries); any other failure, or a lock that is still refused, rolls
// the batch back and stops the walk: the operator is told at which
// employee the work stopped (the batch's first, from which on nothing of
// this run is saved), which employee failed and why, and that the
// command must be run again - never that the work is complete.  Rows of
// earlier batches are saved.  A formula or condition error ends only that
// row's calculation (its message is shown by the calculation).
void RunInitialisation(TfrmMain* form, const char* question, int mode, const char* command, const char* done) {
  if (MessageBox(question, Application->Title(), MB_YESNO | MB_ICONWARNING) != IDYES) return;
  auto progress = std::make_unique<TfrmMessage>(nullptr);
  progress->Show();
  TMessagePump pump;  // the form and the window repaint while rows are calculated
  TUdbTable* gzk = FrmData->TblGzk;
  TUdbDataBase* db = FrmData->UdbDataBase1;
  // Each row's calculation switches the formula table's filter off; the
  // formula page keeps showing its function's formulas afterwards.
  TUdbTable* js = FrmData->TblJsGsk;
  struct TFilterKeeper {
    TUdbTable* t;
    bool on;
    ~TFilterKeeper() {
      try {
        if (on && !t->Filtered()) t->SetFiltered(true);
      } catch (...) {
      }
    }
  } keepFilter{js, js->Filtered()};
  payroll::TGzCalcFormulas formulas;
  g_runFormulas = &formulas;
  TScopeExit endRun([] { g_runFormulas = nullptr; });
  AnsiString failure;
  try {
    TControlsDisabler quiet(gzk);
    gzk->SetFiltered(false);
    gzk->First();
    progress->Gauge1->SetPosition(0);
    progress->Gauge1->SetMax(gzk->RecordCount());
    int saved = 0;  // rows of committed batches
    while (failure.empty() && !gzk->Eof()) {
      const TBookmarkStr batchStart = gzk->Bookmark();
      const AnsiString firstOfBatch = payroll::EmployeeLabel(gzk);
      for (int attempt = 1;; ++attempt) {
        AnsiString who;
        int rows = 0;
        try {
          db->StartTransaction();
          const auto until = std::chrono::steady_clock::now() + kBatchTime;
          while (!gzk->Eof() && rows < kRowsPerCommit && std::chrono::steady_clock::now() < until) {
            who = payroll::EmployeeLabel(gzk);
            form->CalcMode = mode;
            form->GzCalc(nullptr);
            form->CalcMode = 0;
            progress->Gauge1->SetPosition(saved + ++rows);
            pump.Tick();
            gzk->Next();  // posts the row written back
          }
          if (gzk->State() == dsEdit) gzk->Post();
          db->Commit();
          saved += rows;
          break;
        } catch (const std::exception& e) {
          form->CalcMode = 0;
          payroll::RollbackQuietly(db);
          const bool again = attempt < kBatchTries && IsLockConflict(e);
          try {
            gzk->SetBookmark(batchStart);
          } catch (const std::exception&) {
            if (again) throw;
          }
          progress->Gauge1->SetPosition(saved);
          if (again) continue;
          AnsiString why = payroll::ClerkText(e);
          // The failing employee is named, by the write-back's own text or here.
          if (!who.empty() && why.find(who) == std::string::npos) why = "\r职工 " + who + "：" + why;
          failure = payroll::InitialisationInterruptedText(command, firstOfBatch, why);
          break;
        }
      }
    }
    if (failure.empty()) gzk->First();
  } catch (const std::exception& e) {
    // Moving back to a batch's first row or re-enabling the controls failed.
    form->CalcMode = 0;
    payroll::RollbackQuietly(db);
    if (failure.empty())
      failure = payroll::InitialisationInterruptedText(command, payroll::EmployeeLabel(gzk), payroll::ClerkText(e));
  }
  progress->Hide();
  progress.reset();
  if (!failure.empty()) {
    MessageBox(failure, Application->Title(), MB_OK | MB_ICONERROR);
    return;
  }
  MessageBox(done, Application->Title(), MB_OK | MB_ICONINFORMATION);
}

}  // namespace

void TfrmMain::GzCalc(TObject*) {
  payroll::TGzCalcTables tables;
  tables.DataBase = FrmData->UdbDataBase1;
  tables.Gzk = FrmData->TblGzk;
  tables.JsGsk = FrmData->TblJsGsk;
  tables.Formulas = g_runFormulas;
  const AnsiString gn = payroll::CalcFunctionName(CalcMode, Notebook1 ? Notebook1->ActivePage() : AnsiString());
  payroll::GzCalcRow(tables, gn, CalcLogOn ? AnsiString(payroll::kCalcLogName) : AnsiString());
}

void TfrmMain::N14Click(TObject*) {
  RunInitialisation(this, payroll::kMonthInitQuestion, 1, "工资考勤月初始化", payroll::kMonthInitDone);
}

void TfrmMain::N58Click(TObject*) {
  RunInitialisation(this, payroll::kYearInitQuestion, 2, "工资年度初始化", payroll::kYearInitDone);
}

void TfrmMain::N60Click(TObject*) {
  RunInitialisation(this, payroll::kPerfInitQuestion, 5, "绩效初始化", payroll::kPerfInitDone);
}

void TfrmMain::N21Click(TObject*) {
  auto dialog = std::make_unique<TfrmJJCsh>(nullptr);
  dialog->ShowModal();
}

void TfrmMain::SpdBtnCjjZeClick(TObject*) {
  UdbQuery1->Close();
  UdbQuery1->SQL()->Clear();
  UdbQuery1->SQL()->Add("select sum(prix) from gzk ");
  UdbQuery1->Open();
  const double sum = UdbQuery1->Fields()->Fields(0)->AsFloat();
  Lbljjze->SetCaption(sbStatusBar->Panels()->GetItem(2)->Text() + "奖金总额为：" + FloatToStr(sum) + "元");
  UdbQuery1->Close();
}
