// The printer object: the printer list, page settings and geometry, the
// document state machine, and a three-page PDF checked through pdftoppm.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <cstdlib>

#include "GraphicsTestSupport.h"
#include "platform/ui/Jpeg.h"
#include "platform/ui/Printers.h"

namespace {

// Each test gets its own scratch directory, created in SetUp and removed with everything in it by
// TearDown, so written PDFs never leak between tests.
class PrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RequireGuiApp();
    // The process id in the name keeps test processes running side by side from sharing or
    // deleting each other's directory.
    dir = QDir::tempPath() + "/graphics-printer-" + QString::number(::getpid());
    QDir().mkpath(dir);
  }
  void TearDown() override { QDir(dir).removeRecursively(); }
  // Builds a full path inside the scratch directory as the AnsiString type that SetOutputFileName
  // takes.
  AnsiString Pdf(const char* name) { return (dir + "/" + name).toStdString(); }
  QString dir;
};

// The first two checks hold on any machine; the rest run only when the virtual printer is the sole
// entry, since a real printer's paper and resolution vary.
TEST_F(PrinterTest, ListIsNeverEmptyAndVirtualPrinterOffersA4) {
  TPrinter p;
  ASSERT_GE(p.Printers()->Count(), 1);
  EXPECT_GE(p.PrinterIndex(), 0);
  if (!p.IsVirtualPrinter()) GTEST_SKIP() << "a system printer is installed";
  EXPECT_EQ(p.Printers()->Count(), 1);
  EXPECT_EQ(p.Printers()->Get(0), AnsiString(kVirtualPrinterName));
  TPrinterDeviceMode m = p.DeviceMode();
  // Paper sizes are in tenths of a millimetre, so 2100 by 2970 is A4's 210 by 297 mm.
  EXPECT_EQ(m.PaperSize, DMPAPER_A4);
  EXPECT_EQ(m.PaperWidth, 2100);
  EXPECT_EQ(m.PaperLength, 2970);
  EXPECT_EQ(p.PixelsPerInchX(), 600);
  EXPECT_NEAR(p.PhysicalWidth(), 4961, 1);   // 210 mm at 600 DPI
  // 297 mm / 25.4 * 600 = 7015.7, rounded to 7016.
  EXPECT_NEAR(p.PhysicalHeight(), 7016, 1);
  // The virtual printer has no unprintable margin, so the printable page equals the whole sheet.
  EXPECT_EQ(p.PhysicalOffsetX(), 0);
  EXPECT_EQ(p.PageWidth(), p.PhysicalWidth());
  const std::vector<int> codes = p.PaperCodes();
  EXPECT_NE(std::find(codes.begin(), codes.end(), DMPAPER_A3), codes.end());
  EXPECT_EQ(p.PaperNames().size(), codes.size());
  EXPECT_EQ(p.Bins(), std::vector<int>{DMBIN_AUTO});
}

TEST_F(PrinterTest, PageSettingsFollowCodesOrientationAndUserSizes) {
  TPrinter p;
  int portraitW = p.PhysicalWidth(), portraitH = p.PhysicalHeight();
  // Landscape swaps the physical pixel extents but leaves the stored paper sizes in portrait
  // order.
  p.SetOrientation(poLandscape);
  EXPECT_EQ(p.PhysicalWidth(), portraitH);
  EXPECT_EQ(p.PhysicalHeight(), portraitW);
  EXPECT_EQ(p.DeviceMode().PaperWidth, 2100);  // sizes stay portrait
  TPrinterDeviceMode m;
  m.PaperSize = DMPAPER_USER;
  m.PaperWidth = 2410;
  m.PaperLength = 2794;
  m.Orientation = poPortrait;
  // 2410 by 2794 tenths of a millimetre is a user size of 241 by 279.4 mm.
  p.SetDeviceMode(m);
  EXPECT_EQ(p.DeviceMode().PaperSize, DMPAPER_USER);
  // 241 / 25.4 * 600 = 5692.9, so about 5693 pixels; the tolerance allows for rounding.
  EXPECT_NEAR(p.PhysicalWidth(), std::lround(241.0 / 25.4 * p.PixelsPerInchX()), 1);
  m.PaperSize = 4711;  // unknown: falls back to A4
  p.SetDeviceMode(m);
  EXPECT_EQ(p.DeviceMode().PaperSize, DMPAPER_A4);
  EXPECT_EQ(p.DeviceMode().PaperLength, 2970);
  // Starts from the mode as the printer normalised it, so only the bin differs in the next call.
  m = p.DeviceMode();
  m.DefaultSource = 9999;  // a bin the printer lacks
  p.SetDeviceMode(m);
  EXPECT_EQ(p.DeviceMode().DefaultSource, DMBIN_AUTO);
  EXPECT_EQ(StandardPaperSize(DMPAPER_LETTER), TSize(2159, 2794));
  EXPECT_EQ(StandardPaperSize(DMPAPER_USER), TSize(0, 0));
}

TEST_F(PrinterTest, DocumentStateMachineRefusesOutOfOrderCalls) {
  TPrinter p;
  // Before BeginDoc there is no document, so page and end calls throw.
  EXPECT_THROW(p.NewPage(), EPrinter);
  EXPECT_THROW(p.EndDoc(), EPrinter);
  if (p.IsVirtualPrinter()) {
    // With no output file name, the virtual printer has no destination for BeginDoc.
    EXPECT_THROW(p.BeginDoc(), EPrinter);  // nowhere to print to
  }
  p.SetOutputFileName(Pdf("order.pdf"));
  p.BeginDoc();
  EXPECT_TRUE(p.Printing());
  EXPECT_THROW(p.BeginDoc(), EPrinter);
  // While a document is open, page setup and printer choice are locked.
  EXPECT_THROW(p.SetOrientation(poLandscape), EPrinter);
  EXPECT_THROW(p.SetPrinterIndex(0), EPrinter);
  p.NewPage();
  // BeginDoc opens page 1, so one NewPage makes it page 2.
  EXPECT_EQ(p.PageNumber(), 2);
  p.EndDoc();
  EXPECT_FALSE(p.Printing());
  EXPECT_TRUE(QFile::exists(dir + "/order.pdf"));
}

TEST_F(PrinterTest, AbortLeavesNoFileBehind) {
  TPrinter p;
  p.SetOutputFileName(Pdf("aborted.pdf"));
  p.BeginDoc();
  p.Canvas()->TextOut(100, 100, "工资");
  // Abort must discard the partial output as well as end the document.
  p.Abort();
  EXPECT_TRUE(p.Aborted());
  EXPECT_FALSE(p.Printing());
  EXPECT_FALSE(QFile::exists(dir + "/aborted.pdf"));
}

TEST_F(PrinterTest, UnwritableOutputIsReportedNotIgnored) {
  TPrinter p;
  p.SetOutputFileName("/nonexistent-dir/x/report.pdf");
  // The failure may show at BeginDoc or only at EndDoc; either throw satisfies the check.
  EXPECT_THROW({
    p.BeginDoc();
    p.EndDoc();
  }, EPrinter);
  // After the failure the printer must not be left stuck in the printing state.
  EXPECT_FALSE(p.Printing());
}

// Counts pixels near colour c (within tolerance, for anti-aliased and
// JPEG-compressed output).
int CountNear(const QImage& img, const QRect& r, QColor c, int tol) {
  int n = 0;
  // The rectangle is clamped to the image, and bottom() and right() are inclusive, so QRect(50,
  // 50, 250, 25) scans x 50 to 299 and y 50 to 74.
  for (int y = std::max(0, r.top()); y <= std::min(img.height() - 1, r.bottom()); ++y)
    for (int x = std::max(0, r.left()); x <= std::min(img.width() - 1, r.right()); ++x) {
      QColor p = img.pixelColor(x, y);
      if (std::abs(p.red() - c.red()) <= tol && std::abs(p.green() - c.green()) <= tol &&
          std::abs(p.blue() - c.blue()) <= tol)
        ++n;
    }
  return n;
}

TEST_F(PrinterTest, ThreePageDocumentPrintsToPdfWithTextLinesAndPicture) {
  TPrinter p;
  p.SetOutputFileName(Pdf("report.pdf"));
  p.SetTitle("工资表");
  // Canvas coordinates are device pixels, so one inch is dpi pixels, 600 on the virtual printer.
  const int dpi = p.PixelsPerInchX();
  const int inch = dpi;

  // A picture: red left half, blue right half, through JPEG bytes.
  TBitmap source(64, 32);
  source.Canvas()->Brush()->SetColor(clRed);
  source.Canvas()->FillRect(Rect(0, 0, 32, 32));
  source.Canvas()->Brush()->SetColor(clBlue);
  source.Canvas()->FillRect(Rect(32, 0, 64, 32));
  TJPEGImage jpeg;
  jpeg.Assign(&source);
  TJPEGImage loaded;
  // The round trip through bytes means the page draws a decoded JPEG, not the source bitmap.
  loaded.LoadFromBytes(jpeg.SaveToBytes());

  p.BeginDoc();
  TCanvas* c = p.Canvas();
  // Page 1: a title and a thick rule under it.
  c->Font()->SetName("宋体");
  c->Font()->SetSize(24);
  c->Brush()->SetStyle(bsClear);
  c->TextOut(inch, inch, "职工工资表");
  // 600 / 20 = 30 device pixels, or 0.05 inch.
  c->Pen()->SetWidth(dpi / 20);
  c->MoveTo(inch, 2 * inch);
  c->LineTo(7 * inch, 2 * inch);
  // Page 2: the picture, 4 x 2 inches at (1, 1) inch.
  p.NewPage();
  c->StretchDraw(Rect(inch, inch, 5 * inch, 3 * inch), &loaded);
  // Page 3: a filled box and text in it.
  p.NewPage();
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(clLime);
  c->Pen()->SetWidth(1);
  c->Rectangle(inch, inch, 3 * inch, 2 * inch);
  c->Font()->SetColor(clBlack);
  c->TextOut(inch, 3 * inch, "合计");
  EXPECT_EQ(p.PageNumber(), 3);
  p.EndDoc();

  // Render at 50 DPI and look.
  QString prefix = dir + "/page";
  QString cmd = "pdftoppm -r 50 -png '" + dir + "/report.pdf' '" + prefix + "'";
  // Needs pdftoppm on the path; a non-zero exit fails the test here.
  ASSERT_EQ(std::system(cmd.toLocal8Bit().constData()), 0);
  QImage pages[3];
  for (int i = 0; i < 3; ++i) {
    pages[i].load(prefix + "-" + QString::number(i + 1) + ".png");
    ASSERT_FALSE(pages[i].isNull()) << "page " << i + 1;
    pages[i].save(QString("/tmp/graphics-shots/printed-page-%1.png").arg(i + 1));
  }
  // Exactly three pages: no fourth image may be produced.
  EXPECT_FALSE(QFile::exists(prefix + "-4.png"));
  const QImage& p1 = pages[0];
  // 210 / 25.4 * 50 = 413.4 pixels.
  EXPECT_NEAR(p1.width(), 413, 2);  // 8.27 inches at 50 DPI
  // Title ink between 1 and 1.5 inches down, right of 1 inch.
  EXPECT_GT(CountNear(p1, QRect(50, 50, 250, 25), Qt::black, 100), 40);
  EXPECT_EQ(CountNear(p1, QRect(0, 0, 413, 45), Qt::black, 100), 0);
  // The rule at 2 inches: a dark band about 2.5 pixels high, 300 wide.
  EXPECT_GT(CountNear(p1, QRect(60, 98, 280, 4), Qt::black, 100), 280);
  const QImage& p2 = pages[1];
  // The picture covers x 50 to 250 and y 50 to 150, red up to x 150; each 90 by 90 sample sits 5
  // pixels inside its half to skip JPEG blur at the colour edge, and 90% of 8100 is 7290.
  EXPECT_GT(CountNear(p2, QRect(55, 55, 90, 90), Qt::red, 60), 90 * 90 * 9 / 10);
  EXPECT_GT(CountNear(p2, QRect(155, 55, 90, 90), Qt::blue, 60), 90 * 90 * 9 / 10);
  EXPECT_EQ(CountNear(p2, QRect(0, 0, 413, 45), Qt::red, 60), 0);
  const QImage& p3 = pages[2];
  // The box spans x 50 to 150 and y 50 to 100; the sample is inset 3 pixels from its outline.
  EXPECT_GT(CountNear(p3, QRect(53, 53, 95, 45), Qt::green, 40), 95 * 45 * 9 / 10);
  // The text drawn at 3 inches down starts near y 150.
  EXPECT_GT(CountNear(p3, QRect(50, 150, 60, 20), Qt::black, 100), 10);
}

}  // namespace
