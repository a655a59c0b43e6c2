/*
 * Support for the report tests: it makes sure one Qt GUI application exists, swaps in fixed font
 * metrics and a dialog service that records message boxes for as long as a guard object lives, and
 * reads pixels and formed memo texts back out of rendered results. TReportBench creates, under one
 * form, a memory dataset with Name, Amount and Grp columns, a dataset adapter over it and a report
 * with one page, then makes those pages current. Band and Text place objects on that page or on
 * another one, and AddRows fills the data.
 */
#include "ReportTestSupport.h"

#include <cstdlib>
#include <algorithm>

#include <QApplication>
#include <QImage>

#include "platform/ui/Bitmaps.h"
#include "MemDataSet.h"
#include "platform/core/NumFormat.h"
#include "platform/data/Fields.h"
#include "report/ReportComponent.h"
#include "report/ReportDatasets.h"
#include "report/ReportViews.h"

// Returns at once when any Qt application object already exists; otherwise it creates one that is
// never deleted. argc and argv are static because QApplication keeps references to them for its
// whole life, and a non-empty PAYROLL_TEST_QPA must be copied into QT_QPA_PLATFORM before
// construction, when Qt picks the platform plugin.
void RequireGuiApp() {
  if (QCoreApplication::instance()) return;
  // The test script runs the visual tests once more in a real X server.
  const char* qpa = std::getenv("PAYROLL_TEST_QPA");
  if (qpa && *qpa) setenv("QT_QPA_PLATFORM", qpa, 1);
  static int argc = 1;
  static char arg0[] = "payroll_tests";
  static char* argv[] = {arg0, nullptr};
  new QApplication(argc, argv);
}

namespace {
TTextMetric Fixed() {
  TTextMetric m;
  m.Height = 12;
  m.Ascent = 10;
  m.Descent = 2;
  m.AveCharWidth = 6;
  m.MaxCharWidth = 12;
  return m;
}
}  // namespace

// The guard points the metrics source at its own member, so measurements see the fixed values only
// while it lives; the destructor resets the source to null rather than to any earlier one.
TFixedMetricsGuard::TFixedMetricsGuard() : metrics_(Fixed()) { SetFontMetricsSourceForTest(&metrics_); }
TFixedMetricsGuard::~TFixedMetricsGuard() { SetFontMetricsSourceForTest(nullptr); }

// Packs red into the low byte, green into the next and blue into bits 16 to 23, dropping alpha: a
// pure blue pixel gives 0xFF0000.
TColor PixelAt(TBitmap& bmp, int x, int y) {
  QRgb p = bmp.Image().pixel(x, y);
  return static_cast<TColor>(qRed(p) | (qGreen(p) << 8) | (qBlue(p) << 16));
}

// ---- report formation fixtures ----

TRecordingDialogs::TRecordingDialogs() : previous_(SetDialogService(this)) {}
TRecordingDialogs::~TRecordingDialogs() { SetDialogService(previous_); }
// Every box is recorded and answered with IDOK, so the code under test goes on as if the user had
// confirmed.
int TRecordingDialogs::ShowMessageBox(const TMessageRequest& request) {
  Boxes.push_back(request);
  return IDOK;
}

// Flattens each memo on every page into one record, joining lines with '|' after paragraph-end
// marks are removed and dropping an empty last line. Leading empty lines leave no separator but
// inner ones do: lines '', 'a', '', 'b', '' give 'a||b'.
std::vector<TFormedText> FormedTexts(TrbEMFPages& pages) {
  std::vector<TFormedText> out;
  for (int i = 0; i < pages.Count(); ++i) {
    TrbPage* page = pages.ObjectsToPage(i);
    for (const auto& o : page->Objects) {
      if (o->Typ != gtMemo) continue;
      AnsiString text;
      for (int k = 0; k < o->Memo.Count(); ++k) {
        AnsiString line = o->Memo[k];
        line.erase(std::remove(line.begin(), line.end(), kParagraphEndMark), line.end());
        if (line.empty() && k == o->Memo.Count() - 1) continue;
        if (!text.empty()) text += "|";
        text += line;
      }
      out.push_back({i, o->x, o->y, o->dx, o->dy, text});
    }
  }
  return out;
}

// Forms all records again on each call and keeps, in page order, those of the given zero-based
// page.
std::vector<AnsiString> TextsOfPage(TrbEMFPages& pages, int page) {
  std::vector<AnsiString> out;
  for (const TFormedText& t : FormedTexts(pages))
    if (t.page == page) out.push_back(t.text);
  return out;
}

// RequireGuiApp runs first so that a Qt application exists before any object is built. The pages
// are made current at the end so name lookups and unique names see this report.
TReportBench::TReportBench() {
  RequireGuiApp();
  Form.SetName("Form1");
  Mem = new TMemDataSet(&Form);
  Mem->SetName("Mem");
  Mem->AddColumn("Name", ftString, 20);
  Mem->AddColumn("Amount", ftFloat);
  Mem->AddColumn("Grp", ftString, 10);
  DS = new TrbDBDataSet(&Form);
  DS->SetName("DS");
  DS->SetDataSet(Mem);
  Report = new TrbReport(&Form);
  Report->SetName("Report1");
  Page = Report->Pages().Add();
  // The whole sheet is the page's area (no printable offsets): positions
  // in the tests are measured from the paper's corner.
  Page->UseMargins = false;
  rbSetCurrentPages(&Report->Pages());
}

TReportBench::~TReportBench() = default;

// Row i is named 'R'+i with amount i; its group is 'G' plus (i-1)/groupSize+1, or plain 'G' when
// groupSize is 0. For count 5 and groupSize 2 the groups are G1, G1, G2, G2, G3.
void TReportBench::AddRows(int count, int groupSize) {
  for (int i = 1; i <= count; ++i) {
    AnsiString grp = groupSize ? "G" + IntToStr((i - 1) / groupSize + 1) : AnsiString("G");
    Mem->AddRow({Variant("R" + IntToStr(i)), Variant(static_cast<double>(i)), Variant(grp)});
  }
}

// Left and width are 0. The band goes on the given page or, when that is null, on the bench page,
// and it is named only after it is on that page.
TrbBandView* TReportBench::Band(int type, int top, int height, const AnsiString& source, TrbPage* page) {
  auto* band = static_cast<TrbBandView*>(rbCreateObject(gtBand, ""));
  band->SetBounds(0, top, 0, height);
  band->SetBandType(type);
  band->SetDataSource(source);
  (page ? page : Page)->Add(band);
  band->CreateUniqueName();
  return band;
}

TrbMemoView* TReportBench::Text(int left, int top, int width, int height, const AnsiString& text,
                                TrbPage* page) {
  auto* memo = static_cast<TrbMemoView*>(rbCreateObject(gtMemo, ""));
  memo->SetBounds(left, top, width, height);
  memo->Memo.SetText(text);
  // Clearing Flags turns off every flag bit, including those that the Stretched and WordWrap
  // properties set.
  memo->Flags = 0;
  (page ? page : Page)->Add(memo);
  memo->CreateUniqueName();
  return memo;
}
