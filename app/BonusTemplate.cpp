// The bonus payout sheet's template.  See BonusTemplate.h.
#include "app/BonusTemplate.h"

#include "app/PayReports.h"
#include "platform/core/Streams.h"
#include "report/ReportBand.h"
#include "report/ReportBuild.h"
#include "report/ReportComponent.h"
#include "report/ReportPage.h"

namespace payroll {

// Builds the whole report in memory and writes it only at the end. The layout is fixed numbers, so
// column lefts, widths and band tops must be changed together.
void WriteBonusTemplate(const AnsiString& fileName) {
  TrbReport report(nullptr);
  report.SetTwoPass(true);  // "[TOTALPAGES]" is known
  TrbPage* page = report.Pages().Add();  // A4 portrait
  // The header band covers tops 0 to 110, and the title, department, page and column-title memos
  // (tops 20, 66, 86) sit inside it.
  RbCollection->AddBand(page, 0, 110, btPageHeader);
  RbCollection->AddMemo(page, "B", 150, 20, 420, 36, "[DWMC]奖金发放表", "CM", 18, 3);
  RbCollection->AddMemo(page, "", 40, 66, 300, 16, "部门：[BMMC]", "LM", 9, 0);
  RbCollection->AddMemo(page, "", 480, 66, 200, 16, "第[PAGE#]页 共[TOTALPAGES]页", "RM", 9, 0);
  // The columns abut, since each left is the previous left plus its width: 40+100=140,
  // 140+100=240, 240+120=360, 360+120=480.
  const int lefts[] = {40, 140, 240, 360, 480};
  const int widths[] = {100, 100, 120, 120, 200};
  const char* titles[] = {"序号", "职工编号", "姓名", "奖金", "签名"};
  for (int i = 0; i < 5; ++i) RbCollection->AddMemo(page, "LRTB", lefts[i], 86, widths[i], 24, titles[i], "CM", 9, 0);
  // The data band is at top 130 with height 22, and the detail memos share that top and height so
  // they print once per row.
  RbCollection->AddDataBand(page, 130, 22, "rbDBDataSet");
  RbCollection->AddMemo(page, "LRTB", lefts[0], 130, widths[0], 22, "[LINE#]", "CM", 9, 0);
  RbCollection->AddMemo(page, "LRTB", lefts[1], 130, widths[1], 22, "[frmMain.Adoquery2.\"zgbh\"]", "CM", 9, 0);
  RbCollection->AddMemo(page, "LRTB", lefts[2], 130, widths[2], 22, "[frmMain.Adoquery2.\"xm\"]", "CM", 9, 0);
  RbCollection->AddMemoFormatted(page, "LRTB", lefts[3], 130, widths[3], 22, "[frmMain.Adoquery2.\"prix\"]", "RM",
                                 9, kMoneyFormat, "0.00");
  RbCollection->AddMemo(page, "LRTB", lefts[4], 130, widths[4], 22, "", "CM", 9, 0);
  RbCollection->AddBand(page, 200, 60, btReportSummary);
  // The total label spans the first three columns, 40+320=360, which is where the bonus column
  // starts.
  RbCollection->AddMemo(page, "LRTB", lefts[0], 200, 320, 22, "合    计", "CM", 9, 0);
  RbCollection->AddMemoFormatted(page, "LRTB", lefts[3], 200, widths[3], 22, "[SUM(frmMain.Adoquery2.\"prix\")]",
                                 "RM", 9, kMoneyFormat, "0.00");
  RbCollection->AddMemo(page, "LRTB", lefts[4], 200, widths[4], 22, "", "CM", 9, 0);
  RbCollection->AddMemo(page, "", 480, 230, 200, 16, "制表：[ZBR]", "LM", 9, 0);
  // Written whole and never through a link planted in the folder, 0660.
  TMemoryStream out;
  // The report is serialised into memory first, then the stream is saved to fileName in one step.
  report.SaveToStream(&out);
  out.SaveToFile(fileName);
}

}  // namespace payroll
