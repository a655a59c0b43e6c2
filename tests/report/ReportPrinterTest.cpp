// The report engine's printer model: the paper table, the virtual printer,
// page geometry, IsEqual and SetPrinterInfo.
#include "report/ReportPrinter.h"

#include <gtest/gtest.h>

#include "ReportTestSupport.h"
#include "platform/core/Exceptions.h"
#include "tests/core/ScratchDir.h"

namespace {

// Declared as the fixture's first member so the GUI application exists before the TPrinter and
// TrbPrinter members are built, since members are constructed in declaration order.
struct GuiApp {
  GuiApp() { RequireGuiApp(); }
};

struct ReportPrinterTest : ::testing::Test {
  // The report printer is tied to this fixture's own device, so these tests read and change that
  // device rather than the global one, which is reached only through rbPrinter() further down.
  ReportPrinterTest() { printer.SetPrinter(&device); }
  GuiApp app;
  TPrinter device;
  TrbPrinter printer;
};

TEST(PaperTable, HoldsTheSixtySevenRowsInOrderWithNames) {
  const auto& t = rbPaperTable();
  // Codes 1 to 47 fill rows 0 to 46, then 50 to 68 fill rows 47 to 65, so 48 and 49 have no row;
  // the user size 256 comes last with a width of 0.
  ASSERT_EQ(t.size(), 67u);
  EXPECT_EQ(t[0].Typ, 1);
  EXPECT_EQ(t[46].Typ, 47);
  EXPECT_EQ(t[47].Typ, 50);
  EXPECT_EQ(t[65].Typ, 68);
  EXPECT_EQ(t[66].Typ, 256);
  EXPECT_EQ(t[66].X, 0);
  // rbPaperIndex maps a paper code to its row: code 9 (A4) is row 8, and a code with no row, such
  // as 48, gives -1. Sizes are in tenths of a millimetre, so A4 is 2100 by 2970.
  int a4 = rbPaperIndex(9);
  ASSERT_EQ(a4, 8);
  EXPECT_EQ(t[8].X, 2100);
  EXPECT_EQ(t[8].Y, 2970);
  EXPECT_EQ(t[25].X, 8636);  // E size
  EXPECT_EQ(t[25].Y, 11176);
  EXPECT_EQ(t[8].Name, "A4 210 × 297 毫米");
  EXPECT_EQ(rbPaperIndex(48), -1);
}

TEST_F(ReportPrinterTest, WithoutSystemPrintersTheVirtualPrinterIsTheOnlyOne) {
  // Skipped rather than failed, because with installed printers the list and the default are
  // different.
  if (printer.HasSystemPrinters()) GTEST_SKIP() << "a system printer is installed";
  ASSERT_EQ(printer.Printers()->Count(), 1);
  EXPECT_EQ(printer.Printers()->Get(0), "虚拟打印机");
  EXPECT_EQ(printer.DefaultPrinter(), 0);
  EXPECT_TRUE(printer.IsVirtual());
  // The virtual printer starts on A4 (code 9), offers every row of the paper table and has a
  // single bin, 0xFFFF.
  EXPECT_EQ(printer.PaperSize(), 9);
  EXPECT_EQ(printer.PaperWidth(), 2100);
  EXPECT_EQ(printer.PaperHeight(), 2970);
  EXPECT_EQ(printer.PaperSizesNum(), 67);
  EXPECT_EQ(printer.PaperNames()->Count(), 67);
  ASSERT_EQ(printer.BinsNum(), 1);
  EXPECT_EQ(printer.Bins()[0], 0xFFFF);
  EXPECT_EQ(printer.BinNames()->Count(), 1);

  // Landscape is not equal to the current portrait page, so the page changes even without force:
  // width and height swap to 2970 by 2100.
  printer.SetPrinterInfo(9, 0, 0, 0xFFFF, poLandscape, false);
  EXPECT_EQ(printer.PaperWidth(), 2970);
  EXPECT_EQ(printer.PaperHeight(), 2100);
  EXPECT_EQ(device.Orientation(), poLandscape);  // the PDF printer follows
}

TEST_F(ReportPrinterTest, VirtualA4IsAScreenPageOf758By1071WithOffsetsOf18) {
  // With force the geometry is rebuilt even if the printer is already on A4 portrait.
  printer.SetPrinterIndex(printer.DefaultPrinter());
  printer.SetPrinterInfo(9, 2100, 2970, 0xFFFF, poPortrait, true);
  TrbPageGeometry g{};
  // Indexes 2 and 3 hold the page in screen pixels and 6 and 7 the offsets; 10 and 11 hold what
  // remains after 18 on each side: 758 − 36 = 722 and 1071 − 36 = 1035.
  printer.FillPageInfo(g);
  EXPECT_EQ(g[2], 758);
  EXPECT_EQ(g[3], 1071);
  EXPECT_EQ(g[6], 18);
  EXPECT_EQ(g[7], 18);
  EXPECT_EQ(g[10], 758 - 36);
  EXPECT_EQ(g[11], 1071 - 36);
  // A3 landscape puts its 4200 side across, giving 1515 by 1071; the height matches A4 portrait
  // because both are 2970 tall.
  printer.SetPrinterInfo(8, 0, 0, 0xFFFF, poLandscape, false);  // A3 landscape
  printer.FillPageInfo(g);
  EXPECT_EQ(g[2], 1515);
  EXPECT_EQ(g[3], 1071);
}

TEST_F(ReportPrinterTest, VirtualPrinterHandsItsPaperToThePdfPrinter) {
  if (printer.HasSystemPrinters()) GTEST_SKIP() << "a system printer is installed";
  // A5 is accepted by the PDF device, so FillPageInfo also reports its device pixels.
  printer.SetPrinterInfo(11, 0, 0, 0xFFFF, poPortrait, true);  // A5
  EXPECT_EQ(printer.PaperWidth(), 1480);
  TrbPageGeometry g{};
  printer.FillPageInfo(g);
  // Indexes 0 and 1 hold device pixels at 600 DPI, with 254 tenths of a millimetre to the inch:
  // 1480 × 600 / 254 ≈ 3496. The tolerance of 2 covers rounding.
  EXPECT_NEAR(g[0], 1480 * 600 / 254, 2);  // 600 DPI PDF device pixels
  EXPECT_NEAR(g[1], 2100 * 600 / 254, 2);
  EXPECT_EQ(g[4], 0);
  EXPECT_EQ(g[8], g[0]);
  // A code the PDF printer does not know keeps the table's size.
  printer.SetPrinterInfo(24, 0, 0, 0xFFFF, poPortrait, true);  // C size sheet
  // The device mode receives the same 4318 by 5588 that the table row holds.
  EXPECT_EQ(printer.PaperWidth(), 4318);
  EXPECT_EQ(device.DeviceMode().PaperWidth, 4318);
  EXPECT_EQ(device.DeviceMode().PaperLength, 5588);
  // The user size keeps the page's own size.
  printer.SetPrinterInfo(256, 1000, 1500, 0xFFFF, poPortrait, true);
  EXPECT_EQ(printer.PaperWidth(), 1000);
  EXPECT_EQ(printer.PaperHeight(), 1500);
  EXPECT_EQ(device.DeviceMode().PaperWidth, 1000);
}

TEST_F(ReportPrinterTest, IsEqualRules) {
  printer.SetPrinterIndex(printer.DefaultPrinter());
  printer.SetPrinterInfo(256, 2100, 2970, 0xFFFF, poPortrait, true);
  struct Case {
    int size, w, h, bin;
    TPrinterOrientation o;
    bool equal;
  } cases[] = {
      {256, 2100, 2970, 0xFFFF, poPortrait, true},
      {256, 2101, 2969, 7, poPortrait, true},    // within 1, bin not looked at
      {256, 2102, 2970, 0xFFFF, poPortrait, false},
      {256, 2100, 2970, 0xFFFF, poLandscape, false},
      {9, 2100, 2970, 0xFFFF, poPortrait, false},
  };
  // Against a user-size page of 2100 by 2970, width and height may each be off by 1 and the bin is
  // ignored, while 2102, another orientation or another paper code is unequal.
  for (const Case& c : cases)
    EXPECT_EQ(printer.IsEqual(c.size, c.w, c.h, c.bin, c.o), c.equal) << c.size << " " << c.w << "x" << c.h;

  // With a table paper the bin is compared through its low 16 bits, unlike the user-size rows
  // above.
  printer.SetPrinterInfo(9, 0, 0, 0xFFFF, poPortrait, true);
  EXPECT_TRUE(printer.IsEqual(9, 0, 0, 0xFFFF, poPortrait));
  EXPECT_TRUE(printer.IsEqual(9, 0, 0, 0x1FFFF, poPortrait));  // low 16 bits 0xFFFF: any bin
  EXPECT_FALSE(printer.IsEqual(9, 0, 0, 3, poPortrait));      // a given bin must match
  EXPECT_FALSE(printer.IsEqual(9, 0, 0, 0xFFFF, poLandscape));
  EXPECT_FALSE(printer.IsEqual(8, 0, 0, 0xFFFF, poPortrait));
}

TEST_F(ReportPrinterTest, ForceRecomputesEvenWhenNothingChanged) {
  printer.SetPrinterIndex(printer.DefaultPrinter());
  // A4 is set with force, so the width comes from the table row.
  printer.SetPrinterInfo(9, 0, 0, 0xFFFF, poPortrait, true);
  // Without force an equal page changes nothing, not even a stale size.
  printer.SetPrinterInfo(9, 1, 1, 0xFFFF, poPortrait, false);
  EXPECT_EQ(printer.PaperWidth(), 2100);
  // Forced, a table paper is rebuilt from its row, and the 1 by 1 passed in is ignored.
  printer.SetPrinterInfo(9, 1, 1, 0xFFFF, poPortrait, true);
  EXPECT_EQ(printer.PaperWidth(), 2100);  // recomputed from the table
}

TEST_F(ReportPrinterTest, SettingsStayWhilePrintingAndIndexesAreChecked) {
  // Valid indexes run from 0 to Count() − 1. One past the end and −1 both throw EPrinter.
  EXPECT_THROW(printer.SetPrinterIndex(printer.Printers()->Count()), EPrinter);
  EXPECT_THROW(printer.SetPrinterIndex(-1), EPrinter);
  if (printer.HasSystemPrinters()) GTEST_SKIP() << "printing would reach a real printer";
  ScratchDir dir;
  device.SetOutputFileName(dir / "busy.pdf");
  // Between BeginDoc and Abort the device is printing, so the A3 landscape request is dropped even
  // with force, and the size stays 9.
  device.BeginDoc();
  printer.SetPrinterInfo(8, 0, 0, 0xFFFF, poLandscape, true);
  EXPECT_EQ(printer.PaperSize(), 9);
  // Abort closes the open document, so later tests start with an idle device.
  device.Abort();
}

TEST_F(ReportPrinterTest, PropertiesDialogChangesOnlyWhenConfirmed) {
  printer.SetPrinterIndex(printer.DefaultPrinter());
  printer.SetPrinterInfo(9, 0, 0, 0xFFFF, poPortrait, true);
  int calls = 0;
  // The replacement dialog writes landscape A3 into the setup. Counting its calls, it cancels on
  // the first, throws on the second and confirms on the third. rbSetPrinterDialog returns the
  // previous dialog for restoring.
  TrbPrinterDialog old = rbSetPrinterDialog([&](TPrinter*, TrbPageSetup& s, bool withMargins) {
    EXPECT_FALSE(withMargins);
    s.Mode.PaperSize = 8;
    s.Mode.Orientation = poLandscape;
    s.Mode.PaperWidth = 2970;
    s.Mode.PaperLength = 4200;
    return ++calls == 1 ? false : calls == 2 ? throw EPrinter("driver failed") : true;
  });
  // A cancelled dialog and a failing one both make PrinterProperties return false with the printer
  // still on A4, and the exception does not escape.
  EXPECT_FALSE(printer.PrinterProperties());
  EXPECT_FALSE(printer.PrinterProperties());
  EXPECT_EQ(printer.PaperSize(), 9);
  // Only the confirmed call takes the new mode: code 8 in landscape, so the width is A3's 4200
  // side.
  EXPECT_TRUE(printer.PrinterProperties());
  EXPECT_EQ(printer.PaperSize(), 8);
  EXPECT_EQ(printer.PaperWidth(), 4200);  // landscape A3
  // The dialog hook is global, so the earlier one is put back for later tests.
  rbSetPrinterDialog(old);
}

TEST_F(ReportPrinterTest, TheGlobalPrinterRemembersTheDefaultPaper) {
  // Resetting before and after gives this test a freshly built global printer and leaves none
  // behind.
  rbResetPrinterForTesting();
  // The global report printer drives the application-wide Printer() device, and the default paper
  // size it remembers is the paper it started on.
  EXPECT_EQ(rbPrinter()->Printer(), Printer());
  EXPECT_EQ(rbDefaultPaperSize(), rbPrinter()->PaperSize());
  rbResetPrinterForTesting();
}

}  // namespace

#include "report/ReportBuild.h"
#include "report/ReportPrepared.h"
#include "report/ReportViews.h"

namespace {

// A page stretched into the printable area: a click in screen units is
// mapped through the geometry's screen offsets and printable size.
TEST_F(ReportPrinterTest, ClicksOnAStretchedPageUseTheScreenOffsetsAndPrintableSize) {
  printer.SetPrinterIndex(printer.DefaultPrinter());
  // A4 portrait with force, so the screen page is 758 by 1071 with offsets of 18.
  printer.SetPrinterInfo(9, 0, 0, 0xFFFF, poPortrait, true);
  TrbEMFPages pages;
  TrbPage paper;
  paper.UseMargins = false;
  pages.Add(&paper);
  TrbPage* page = pages.ObjectsToPage(0);
  // A 100 by 100 memo at the top-left corner is the only object that can be clicked.
  RbCollection->AddMemo(page, "", 0, 0, 100, 100, "x", "L", 10, 0);
  pages.PageToObjects(0);
  TrbPageInfo& info = pages.Pages(0);
  EXPECT_EQ(info.PrnInfo[10], info.PrnInfo[2]);  // the stand-in: the whole page
  // Filling PrnInfo from the printer supplies the offsets of 18 and the printable 722 by 1035 that
  // DoClick maps through.
  printer.FillPageInfo(info.PrnInfo);
  int clicks = 0;
  pages.OnObjectClick = [&](TrbView*) { ++clicks; };
  int cursor = 0;
  // Point 10,10 lies before the 18-pixel offset, so it misses. Point 20,20 falls 2 pixels into the
  // memo.
  EXPECT_FALSE(pages.DoClick(0, TPoint(10, 10), true, cursor));  // inside the 18-pixel offset
  EXPECT_TRUE(pages.DoClick(0, TPoint(20, 20), true, cursor));
  // 100 design units of 758 scale to 100 * 722 / 758 = 95 of the printable width.
  EXPECT_TRUE(pages.DoClick(0, TPoint(18 + 94, 40), true, cursor));
  // 18 + 97 lies past the scaled right edge at 95, so it misses; the two hits above make the count
  // 2.
  EXPECT_FALSE(pages.DoClick(0, TPoint(18 + 97, 40), true, cursor));
  EXPECT_EQ(clicks, 2);
}

}  // namespace

namespace {

TEST_F(ReportPrinterTest, TheGlobalPrinterFollowsAReplacedPrinterObject) {
  TrbPrinter* model = rbPrinter();
  // Replacing the global device keeps the same report printer object, which then reports the new
  // device and a printer list with at least one entry.
  TPrinter* fresh = SetPrinter(new TPrinter);
  EXPECT_EQ(rbPrinter(), model);
  EXPECT_EQ(rbPrinter()->Printer(), fresh);
  EXPECT_GE(rbPrinter()->Printers()->Count(), 1);
  rbResetPrinterForTesting();
}

}  // namespace

#include "platform/core/Streams.h"
#include "report/ReportPage.h"

namespace {

// A page takes its paper through the report printer: what the printer
// took comes back into the page, with the printer's page data.
TEST(PagePaper, ChangePaperCopiesBackThePrintersPaperAndPageData) {
  // The page constructor applies the paper through the global printer, so each case checks what
  // that printer accepted.
  GuiApp app;
  rbPrinter()->SetPrinterIndex(rbPrinter()->DefaultPrinter());  // the virtual printer
  struct Case {
    int size, width, height, bin, orientation;
    int wantWidth, wantHeight, wantBin;
    int screenWidth, screenHeight;  // PrnInfo [2] [3]
  } cases[] = {
      {9, 1, 1, 65535, 0, 2100, 2970, 65535, 758, 1071},     // a table paper takes its size
      {9, 2100, 2970, 65535, 1, 2100, 2970, 65535, 1071, 758},  // landscape: stored upright
      {256, 1000, 1400, 65535, 0, 1000, 1400, 65535, 361, 505},  // the user size keeps its own
      {11, 0, 0, 7, 0, 1480, 2100, 7, 534, 758},              // a given bin stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // In every case the offsets are 18, and the printable area is 36 smaller than the screen page
    // in each direction.
    TrbPage page(c.size, c.width, c.height, c.bin, c.orientation);
    EXPECT_EQ(page.pgSize, c.size);
    EXPECT_EQ(page.pgWidth, c.wantWidth);
    EXPECT_EQ(page.pgHeight, c.wantHeight);
    EXPECT_EQ(page.pgOr, c.orientation);
    EXPECT_EQ(page.pgBin, c.wantBin);
    EXPECT_EQ(page.PrnInfo[2], c.screenWidth);
    EXPECT_EQ(page.PrnInfo[3], c.screenHeight);
    EXPECT_EQ(page.PrnInfo[6], 18);
    EXPECT_EQ(page.PrnInfo[7], 18);
    EXPECT_EQ(page.PrnInfo[10], c.screenWidth - 36);
    EXPECT_EQ(page.PrnInfo[11], c.screenHeight - 36);
  }
}

TEST(PagePaper, SizeListsThePrintersPapersAndSettingItChangesThePaper) {
  GuiApp app;
  rbPrinter()->SetPrinterIndex(rbPrinter()->DefaultPrinter());
  TrbPage page;
  // DefineProperties builds the property list, and Size is filled from the printer's paper list
  // with names and codes in step.
  page.DefineProperties();
  TrbProperty* size = page.FindProperty("Size");
  ASSERT_NE(size, nullptr);
  ASSERT_EQ(size->EnumNames.size(), static_cast<size_t>(rbPrinter()->PaperSizesNum()));
  ASSERT_EQ(size->EnumValues.size(), size->EnumNames.size());
  ASSERT_EQ(size->EnumNames.size(), 67u);  // the virtual printer's table
  EXPECT_EQ(size->EnumNames[8], rbPaperTable()[8].Name);
  // Row 8 carries code 9 and row 66 the user size 256, matching the paper table.
  EXPECT_EQ(size->EnumValues[8].AsInteger(), 9);
  EXPECT_EQ(size->EnumValues[66].AsInteger(), 256);
  // Setting Size applies the paper at once: A5 is 1480 wide and 534 screen pixels.
  page.SetPropValue("Size", Variant(11));  // A5
  EXPECT_EQ(page.GetPropValue("Size").AsInteger(), 11);
  EXPECT_EQ(page.pgWidth, 1480);
  EXPECT_EQ(page.PrnInfo[2], 534);
  // Turning A5 to landscape makes its 2100 side the width: the page reports 756 units and the
  // screen page 758, as with A4 portrait.
  page.SetPropValue("Orientation", Variant(1));
  EXPECT_EQ(page.pgOr, 1);
  EXPECT_EQ(page.PageWidth(), 756);  // A5 turned: 2100 wide
  EXPECT_EQ(page.PrnInfo[2], 758);
}

// Reading a page record ends with ChangePaper: the page's printer data are
// there without another call.
TEST(PagePaper, ALoadedPageHasItsPrinterData) {
  GuiApp app;
  rbPrinter()->SetPrinterIndex(rbPrinter()->DefaultPrinter());
  TrbPages pages;
  TrbPage* page = pages.Add();
  page->ChangePaper(11, 1480, 2100, 65535, 1);
  TMemoryStream s;
  pages.SaveTemplate(&s);
  TrbPages again;
  // Moving the printer to A4 portrait after saving shows that the loaded page's data come from its
  // own paper, not from where the printer was left.
  rbPrinter()->SetPrinterInfo(9, 2100, 2970, 65535, poPortrait, true);  // the printer elsewhere
  s.SetPosition(0);
  again.LoadTemplate(&s);
  ASSERT_EQ(again.Count(), 1);
  EXPECT_EQ(again.Pages(0)->pgSize, 11);
  EXPECT_EQ(again.Pages(0)->pgOr, 1);
  // 758 by 534 is A5 landscape, so loading ended by applying the stored paper.
  EXPECT_EQ(again.Pages(0)->PrnInfo[2], 758);
  EXPECT_EQ(again.Pages(0)->PrnInfo[3], 534);
}

}  // namespace
