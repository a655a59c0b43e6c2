// The bonus payout sheet.  See BonusSheet.h.
#include "app/BonusSheet.h"

#include "Udb/UdbDataBase.h"
#include "Udb/UdbTable.h"
#include "app/FrmData.h"
#include "app/FrmMain.h"
#include "app/GzSettings.h"
#include "app/PayReports.h"
#include "app/StrCon.h"
#include "platform/core/Files.h"
#include "platform/data/Dataset.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/StdCtrls.h"
#include "report/ReportBand.h"
#include "report/ReportComponent.h"
#include "report/ReportDatasets.h"
#include "report/ReportPage.h"
#include "sql/UdbQuery.h"

namespace payroll {

AnsiString BonusSelectionSql(const AnsiString& departmentCode) {
  return "select * from gzk where zgqk<>'厂内退养' and zgqk<>'退休职工' and " +
         PrefixCondition("zgbh", departmentCode) + " order by zgbh";
}

}  // namespace payroll

namespace {

int Box(const AnsiString& text, unsigned flags) { return MessageBox(text, Application->Title(), flags); }

}  // namespace

void TfrmMain::OpenBonusSelection() {
  Adoquery2->DisableControls();
  Adoquery2->Close();
  Adoquery2->SQL()->Clear();
  Adoquery2->SQL()->Add(payroll::BonusSelectionSql(CurBmBh));
  Adoquery2->Open();
}

void TfrmMain::SpdBtnJJprintClick(TObject*) {
  if (LblJJBm->Caption().empty()) {
    ShowMessage(payroll::kNoBonusDepartment);
    return;
  }
  const AnsiString path = ProgramFolder() + payroll::kBonusTemplate;
  if (!FileExists(path)) {
    ShowMessage(payroll::kMissingBonusTemplate);
    return;
  }
  rbDBDataSet->SetDataSet(Adoquery2);
  OpenBonusSelection();
  Adoquery2->EnableControls();
  if (LoadBonusTemplate(path)) rbReport1->ShowReport();
  rbDBDataSet->SetDataSet(FrmData->TblGzk);
}

// The report keeps its previous template when this one cannot be read (it
// has said why): that template must not be printed with the bonus rows.
bool TfrmMain::LoadBonusTemplate(const AnsiString& path) {
  // A pay sheet printed before left its summary handlers on the shared
  // report, stepping its own dataset: the bonus sheet has none.
  payroll::ClearSummaryKeeping(rbReport1);
  if (rbReport1->LoadFromFile(path)) return true;
  if (!FileExists(path)) ShowMessage(payroll::kMissingBonusTemplate);
  return false;
}

void TfrmMain::PrintBonusSheet(int paperIdx, int paperWidth, int paperHeight, bool landscape) {
  const AnsiString path = ProgramFolder() + payroll::kBonusTemplate;
  if (!FileExists(path)) {
    ShowMessage(payroll::kMissingBonusTemplate);
    return;
  }
  rbDBDataSet->SetDataSet(Adoquery2);
  OpenBonusSelection();
  if (Adoquery2->IsEmpty()) {
    Box(payroll::kNoPrintEmployees, MB_OK | MB_ICONERROR);
    return;
  }
  Adoquery2->EnableControls();
  if (LoadBonusTemplate(path)) {
    if (rbReport1->Pages().Count() > 0) {
      ApplyPaper(rbReport1->Pages().Pages(0), paperIdx, paperWidth, paperHeight, landscape);
      payroll::KeepPageNumbersOnPage(rbReport1->Pages().Pages(0));
    }
    rbReport1->ShowReport();
  }
  rbDBDataSet->SetDataSet(FrmData->TblGzk);
}
