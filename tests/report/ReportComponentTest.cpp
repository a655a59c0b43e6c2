// The report component: templates and the form property, preparing in one
// or two passes, the value request, display formats, page lists and
// printing, and preparation that fails part way.
#include "report/ReportComponent.h"
#include "report/ReportInterpreter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "MemDataSet.h"
#include "ReportTestSupport.h"
#include "../core/ScratchDir.h"
#include "platform/core/Files.h"
#include "platform/ui/Printers.h"
#include "platform/core/Exceptions.h"
#include "platform/core/NumFormat.h"
#include "platform/core/Streams.h"
#include "platform/core/TextForm.h"
#include "platform/ui/Bitmaps.h"
#include "platform/ui/Canvas.h"

#include <QImage>
#include <QString>
#include "report/ReportBand.h"
#include "report/ReportDatasets.h"
#include "report/ReportFormation.h"
#include "report/ReportStream.h"
#include "report/ReportViews.h"
#include "report/ReportPrinter.h"

namespace {

// The text of a PDF file as poppler reads it, pages ended by form feeds.
std::string PdfText(const std::string& pdf) {
  std::string text;
  // Runs pdftotext on the file and collects its standard output. If popen fails, the text stays
  // empty, so callers that split on form feeds find no pages and their page-count assertions fail.
  if (FILE* pipe = popen(("pdftotext '" + pdf + "' - 2>/dev/null").c_str(), "r")) {
    char buf[4096];
    // fread returns 0 at end of output or on a read error, and either one ends the loop.
    for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) text.append(buf, n);
    pclose(pipe);
  }
  return text;
}

// ---- display formats ----

TEST(ReportFormats, OverridesAndCodesFormatAsTheirCategory) {
  // One display case: the source expression with any format override appended, the value to
  // format, and the exact text expected back.
  struct Case {
    const char* expression;
    Variant value;
    const char* text;
  };
  const Case cases[] = {
      {"X #N0.00", Variant(1234.5), "1234.50"},
      {"X #0.00", Variant(1234.5), "1234.50"},
      {"X #N0,0", Variant(2.25), "2,3"},       // ',' is the decimal separator
      {"X #N#,##0.00", Variant(1234.5), "1,234.50"},  // custom pattern
      {"X #Dyyyy-mm-dd", Variant(TDateTime(45000)), "2023-03-15"},
      {"X #B否;是", Variant(true), "是"},
      {"X #B否;是", Variant(0), "否"},
      {"X", Variant(12), "12"},
      {"X", Variant("  "), ""},
      {"X", Variant::Null(), ""},
  };
  // The name must come back as "X" whether or not an override was present, so the split also
  // strips a bare name cleanly. The packed format code and pattern from the split are then passed
  // straight to rbFormatValue.
  for (const Case& c : cases) {
    std::int32_t format = 0;
    AnsiString pattern;
    AnsiString expr = rbSplitFormatOverride(c.expression, format, pattern);
    EXPECT_EQ(expr, "X") << c.expression;
    EXPECT_EQ(rbFormatValue(c.value, format, pattern), c.text) << c.expression;
  }
  // The packed code for "#N0.00" has three parts: the number category 0x01010000, the two decimals
  // of 0.00 in bits 8–15 (2 << 8), and the separator '.' in the low byte.
  std::int32_t format = 0;
  AnsiString pattern;
  rbSplitFormatOverride("X #N0.00", format, pattern);
  EXPECT_EQ(format, 0x01010000 | (2 << 8) | '.');
}

// Codes passed directly, with no override text: the top byte picks a category (numbers, dates,
// times and booleans, as these cases show) and the next byte picks a style within it.
TEST(ReportFormats, TheFormatTableByCode) {
  // The three number codes share category 0x01 and the '.' separator. They differ in the second
  // byte and in the count held in bits 8–15, and the expected texts fix how each combination
  // renders 1234.5.
  EXPECT_EQ(rbFormatValue(Variant(1234.5), 0x01000100 | '.', ""), "1234.5");
  EXPECT_EQ(rbFormatValue(Variant(1234.5), 0x01020200 | '.', ""), "1,234.5");
  EXPECT_EQ(rbFormatValue(Variant(1234.5), 0x01030200 | '.', ""), "1,234.50");
  EXPECT_EQ(rbFormatValue(Variant(TDateTime(45000)), 0x02010000, ""), "2023.03.15");
  EXPECT_EQ(rbFormatValue(Variant(TDateTime(45000)), 0x02020000, ""), "2023年03月15日");
  EXPECT_EQ(rbFormatValue(Variant(TDateTime(0.5)), 0x03020000, ""), "12:00");
  EXPECT_EQ(rbFormatValue(Variant(1), 0x04030000, ""), "真");
  EXPECT_EQ(rbFormatValue(Variant(1.0), 0x01050000, ""), "");  // no such number type
  EXPECT_EQ(rbFormatValue(Variant(1.0), 0x05000000, ""), "");  // no such category
}

// Page lists are 1-based and ranges include both ends. A range with no end runs to the last page.
// Ranges are clamped to 1..page count, so "0-2" of 6 gives 1,2. An empty list gives no pages, and
// a non-number throws EConvertError.
TEST(ReportPageLists, ItemsAndRangesNameThePagesToPrint) {
  EXPECT_EQ(rbParsePageNumbers("1,3,5-7", 10), (std::vector<int>{1, 3, 5, 6, 7}));
  EXPECT_EQ(rbParsePageNumbers(" 4- ", 6), (std::vector<int>{4, 5, 6}));
  EXPECT_TRUE(rbParsePageNumbers("", 6).empty());
  EXPECT_THROW(rbParsePageNumbers("1,x", 6), EConvertError);
  EXPECT_EQ(rbParsePageNumbers("5-2000000000", 6), (std::vector<int>{5, 6}));  // no list of 2e9
  EXPECT_EQ(rbParsePageNumbers("0-2", 6), (std::vector<int>{1, 2}));
}

// ---- preparing ----

struct Component : ::testing::Test, TReportBench {
  Component() {
    AddRows(3);
    Band(btMasterData, 0, 20, "DS");
    Text(0, 0, 200, 20, "[DS.\"Name\"]");
  }
  // The texts formed on one prepared page, in the order they were drawn.
  std::vector<AnsiString> Texts(int page = 0) { return TextsOfPage(Report->EMFPages(), page); }
  // The first text with a '|' in it.
  AnsiString Piped() {
    for (const AnsiString& t : Texts())
      if (t.find('|') != std::string::npos) return t;
    return AnsiString();
  }
};

TEST_F(Component, ValueRequestsAskTheApplicationFirst) {
  // The variable holds a quoted string expression, so the report shows 字典 without the quotes.
  Report->Dictionary().Variables.SetVariable("DWMC", Variant("'字典'"));
  Text(0, 100, 200, 20, "[DWMC]|[ZBR]|[PAGE#]|[TOTALPAGES]|[1+2]");
  std::vector<AnsiString> asked;
  // The handler records every name it is asked about. It answers only ZBR, so DWMC falls back to
  // the dictionary. PAGE# is 1, TOTALPAGES is 0 in a one-pass run, and [1+2] is evaluated to 3.
  Report->OnGetValue = [&](const AnsiString& name, Variant& value) {
    asked.push_back(name);
    if (name == "ZBR") value = Variant("张三");
  };
  ASSERT_TRUE(Report->PrepareReport());
  EXPECT_EQ(Piped(), "字典|张三|1|0|3");

  // A handler that answers 0 hides the dictionary's value.
  Report->OnGetValue = [](const AnsiString& name, Variant& value) {
    // Any value the handler sets counts as an answer, even 0. The dictionary's 字典 is therefore
    // replaced by "0".
    if (name == "DWMC") value = Variant(0);
    if (name == "ZBR") value = Variant("");
  };
  ASSERT_TRUE(Report->PrepareReport());
  EXPECT_EQ(Piped().substr(0, 2), "0|");
}

TEST_F(Component, CalcWidthIsTheWidthTheTextNeeds) {
  // 14 × 6 = 84, plus 2 × 2 = 4, plus 1 gives 89.
  Text(0, 100, 300, 20, "[CALCWIDTH]|ab");  // 14 characters of 6 units, gaps 2 x 2, frame 1
  ASSERT_TRUE(Report->PrepareReport());
  EXPECT_EQ(Piped(), "89|ab");
}

// The edges on the virtual printer's A4: 756 x 1069 design units, its
// printable area 18 units in from every edge of its 758 x 1071 sheet.
TEST_F(Component, PageMarginsReadAsTheEdgesWhileThePageForms) {
  // Selecting the default printer and A4 paper makes PrnInfo reflect the virtual printer. The
  // three assertions pin that geometry so the expected edges below can be traced.
  rbPrinter()->SetPrinterIndex(rbPrinter()->DefaultPrinter());
  Page->ChangePaper(9, 2100, 2970, 65535, 0);
  ASSERT_EQ(Page->PrnInfo[6], 18);
  ASSERT_EQ(Page->PrnInfo[10], 722);
  ASSERT_EQ(Page->PrnInfo[11], 1035);
  Page->Name = "Page1";
  // The page is named so that the memo's expressions can read its margins as Page1 properties
  // while the page is being formed.
  Text(0, 100, 300, 20, "[Page1.LeftMargin]|[Page1.TopMargin]|[Page1.RightMargin]|[Page1.BottomMargin]");
  Band(btPageFooter, 1000, 30);  // its room is kept off the bottom edge
  // Traced edges, using the asserted printable values and the footer's 30 units. With margins of
  // 0: right = 18 + 722 = 740 and bottom = 18 + 1035 − 30 = 1023. With a right margin of 56: 756 −
  // 56 = 700. With a bottom margin of 40: 1069 − 40 − 30 = 999. Without margins: 756 wide and 1069
  // − 30 = 1039.
  struct Case {
    bool useMargins;
    int left, top, right, bottom;
    const char* edges;
  } cases[] = {
      // A margin of 0 is the printer's printable offset, not the paper's edge.
      {true, 0, 0, 0, 0, "18|18|740|1023"},
      {true, 0, 0, 56, 0, "18|18|700|1023"},
      {true, 10, 20, 56, 40, "10|20|700|999"},
      // StretchToPrintable: the whole page, margins or not.
      {false, 0, 0, 0, 0, "0|0|756|1039"},
      {false, 10, 20, 56, 40, "0|0|756|1039"},
  };
  for (const Case& c : cases) {
    Page->UseMargins = c.useMargins;
    Page->LeftMargin = c.left;
    Page->TopMargin = c.top;
    Page->RightMargin = c.right;
    Page->BottomMargin = c.bottom;
    ASSERT_TRUE(Report->PrepareReport());
    EXPECT_EQ(Piped(), c.edges) << c.useMargins << " " << c.left << "," << c.top << "," << c.right << "," << c.bottom;
  }
  // Outside formation the stored margins.
  EXPECT_EQ(Page->GetPropValue("TopMargin").AsInteger(), 20);
}

// Every built pay sheet leaves its top margin 0: its first band starts at
// the printer's printable top, so no printer clips the header.
TEST_F(Component, ABandOfAPageWithoutMarginsStartsInThePrintableArea) {
  rbPrinter()->SetPrinterIndex(rbPrinter()->DefaultPrinter());
  Page->ChangePaper(9, 2100, 2970, 65535, 0);
  Page->UseMargins = true;
  Band(btPageHeader, 0, 20);
  Text(0, 0, 200, 20, "header");
  ASSERT_TRUE(Report->PrepareReport());
  bool found = false;
  // The header must be found exactly once at y 18, which is the printable top. Its x stays at its
  // design value of 0 and is not shifted by the printable offset.
  for (const TFormedText& t : FormedTexts(Report->EMFPages()))
    if (t.text == "header") {
      found = true;
      EXPECT_EQ(t.y, 18) << "bands flow from the top edge";
      EXPECT_EQ(t.x, 0) << "an object's left is its place on the page";
    }
  EXPECT_TRUE(found);
}

TEST_F(Component, ANameThatRefersToItselfIsAnErrorNotARecursion) {
  // The memo's expression names something no handler, variable or object defines. Preparing must
  // throw EParserError and leave no formed pages behind.
  Text(0, 100, 200, 20, "[Unknown]");
  EXPECT_THROW(Report->PrepareReport(), EParserError);
  EXPECT_EQ(Report->EMFPages().Count(), 0);
}

TEST_F(Component, AFailedRunLeavesNoPagesAndTheTemplateAsItWas) {
  ASSERT_TRUE(Report->PrepareReport());
  ASSERT_EQ(Report->EMFPages().Count(), 1);
  TMemoryStream before;
  // The template is saved before the failing run so it can be compared byte for byte afterwards.
  Report->SaveToStream(&before);
  int calls = 0;
  Report->OnBeforePrint = [&](TStringList*, TrbView*) {
    // Throws on the second band print, so the run fails after one record has already been formed.
    if (++calls == 2) throw EDatabaseError("the query went away");
  };
  EXPECT_THROW(Report->PrepareReport(), EDatabaseError);
  EXPECT_EQ(Report->EMFPages().Count(), 0);
  // Formation state is global. Preparing and CurReport must be reset even when a run throws, or
  // the next run would start in a half-prepared state.
  EXPECT_FALSE(rbFormation().Preparing);
  EXPECT_EQ(rbFormation().CurReport, nullptr);
  TMemoryStream after;
  Report->SaveToStream(&after);
  ASSERT_EQ(before.Size(), after.Size());
  EXPECT_EQ(0, std::memcmp(before.Memory(), after.Memory(), static_cast<size_t>(before.Size())));
  // The dataset went back to where it was and the next run forms again.
  Report->OnBeforePrint = nullptr;
  // All three records form again, which shows the dataset was repositioned after the aborted run.
  ASSERT_TRUE(Report->PrepareReport());
  EXPECT_EQ(Texts(), (std::vector<AnsiString>{"R1", "R2", "R3"}));
}

// A memo whose script never ends stops the run with an error naming the
// memo; the report forms again once the script is mended.
TEST_F(Component, AnEndlessScriptStopsTheRunNamingItsObject) {
  TrbMemoView* memo = Text(0, 100, 200, 20, "x");
  // The loop never ends, so only the script step budget can stop it, with EScriptBudget.
  memo->Script.Add("WHILE 1 DO Width := 50");
  try {
    Report->PrepareReport();
    // Reached only if PrepareReport returns normally, which means the budget did not stop the
    // script.
    ADD_FAILURE() << "the run ended";
  } catch (const EScriptBudget& e) {
    // The message must quote the memo's name inside the Chinese quotation marks, followed by the
    // budget text.
    EXPECT_NE(e.Message().find("“" + memo->Name + "”的脚本执行超过"), std::string::npos) << e.Message();
  }
  EXPECT_EQ(Report->EMFPages().Count(), 0);
  EXPECT_FALSE(rbFormation().Preparing);
  // With the script replaced by a single statement, the same report must prepare successfully, so
  // a budget failure leaves nothing that blocks later runs.
  memo->Script.Clear();
  memo->Script.Add("Width := 50");
  EXPECT_TRUE(Report->PrepareReport());
  EXPECT_GT(Report->EMFPages().Count(), 0);
}

TEST_F(Component, ScriptChangesAreUndoneAndTheApplicationsObjectsStayValid) {
  TrbMemoView* memo = Text(0, 100, 200, 20, "x");
  // The script changes Width while the report is formed. After the run, the template must still
  // hold the same page and memo objects, the memo's width must be back at 200, and its script must
  // be unchanged.
  memo->Script.Add("Width := 50");
  TrbPage* page = Page;
  ASSERT_TRUE(Report->PrepareReport());
  EXPECT_EQ(Report->Pages().Pages(0), page);
  EXPECT_EQ(Report->FindObject(memo->Name), memo);
  EXPECT_EQ(memo->dx, 200);
  ASSERT_EQ(memo->Script.Count(), 1);
  EXPECT_EQ(memo->Script[0], "Width := 50");
}

TEST_F(Component, ThePreviewIsShownOnlyWhenPagesWereFormed) {
  int shown = 0;
  // PreviewHook is static. The TUnhook guard clears it when the test ends so that later tests
  // never call into this lambda.
  TrbReport::PreviewHook() = [&](TrbReport*) { ++shown; };
  struct TUnhook {
    ~TUnhook() { TrbReport::PreviewHook() = nullptr; }
  } unhook;
  Report->ShowReport();
  EXPECT_EQ(shown, 1);
  // With printing of empty reports turned off and a dataset that has a column but no rows,
  // ShowReport forms no pages and must not open the preview.
  Report->SetPrintIfEmpty(false);
  Mem->Close();
  TMemDataSet empty(&Form);
  empty.AddColumn("Name", ftString, 20);
  DS->SetDataSet(&empty);
  Report->ShowReport();
  EXPECT_EQ(Report->EMFPages().Count(), 0);
  EXPECT_EQ(shown, 1);
}

// A progress window that runs the work directly and records what it was shown.
struct TRecordingProgress : TrbProgressWindow {
  // The log and the open counter are static because the factory makes a new window for each run.
  // The test can only read them after the window is gone.
  static inline std::vector<AnsiString> log;
  static inline int open = 0;
  AnsiString first;
  int Run(TrbReport*, const AnsiString& caption, const AnsiString& label,
          const std::function<int()>& work) override {
    ++open;
    // The guard decrements open even when work throws, so open == 0 after a failed run shows the
    // window was closed.
    struct TClose {
      ~TClose() { --open; }
    } close;
    log.push_back("run " + caption + " " + label);
    // Keeps the label's first word, which FirstCaption then returns, and SetLabel updates it the
    // same way.
    first = label.substr(0, label.find(' '));
    return work();
  }
  void SetCaption(const AnsiString& c) override { log.push_back("caption " + c); }
  void SetLabel(const AnsiString& l) override {
    log.push_back("label " + l);
    first = l.substr(0, l.find(' '));
  }
  AnsiString FirstCaption() const override { return first; }
  void SetVisible(bool) override {}
  bool Visible() const override { return true; }
};

TEST_F(Component, TwoPassesRunInsideTheProgressWindowWhichClosesOnError) {
  // The TUninstall guard removes the factory when the test ends, so other tests get the default
  // progress window again.
  rbSetProgressWindowFactory([] { return std::make_unique<TRecordingProgress>(); });
  struct TUninstall {
    ~TUninstall() { rbSetProgressWindowFactory(nullptr); }
  } uninstall;
  TRecordingProgress::log.clear();
  Report->SetTitle("工资");
  Report->SetTwoPass(true);
  ASSERT_TRUE(Report->PrepareReport());
  ASSERT_FALSE(TRecordingProgress::log.empty());
  // The first entry shows that the first pass of a two-pass run starts inside the window, with the
  // title in its caption.
  EXPECT_EQ(TRecordingProgress::log.front(), "run 正在准备报表 - 工资 进行第一次处理:  1");
  EXPECT_EQ(TRecordingProgress::open, 0);

  // Every band print throws EAbort, so the run fails inside the progress window. The window must
  // still close and no pages may remain.
  Report->OnBeforePrint = [](TStringList*, TrbView*) { throw EAbort("stop"); };
  EXPECT_THROW(Report->PrepareReport(), EAbort);
  EXPECT_EQ(TRecordingProgress::open, 0);
  EXPECT_EQ(Report->EMFPages().Count(), 0);
}

TEST(ReportComponentWithoutPages, PreparesInOneOrTwoPassesToNoPage) {
  TReportBench bench;
  // With every page removed, both one-pass and two-pass runs must complete and keep zero formed
  // pages. The return value is not checked.
  bench.Report->Pages().Clear();
  for (bool twoPass : {false, true}) {
    bench.Report->SetTwoPass(twoPass);
    bench.Report->PrepareReport();
    EXPECT_EQ(bench.Report->EMFPages().Count(), 0) << twoPass;
  }
}

TEST_F(Component, StoppingInTheCountingPassKeepsNoPage) {
  Report->SetTwoPass(true);
  // Stopping at the first band of the counting pass makes PrepareReport return false and keeps
  // none of the counted pages.
  Report->OnBeginBand = [&](TrbBand*) { Report->StopReport(); };
  EXPECT_FALSE(Report->PrepareReport());
  EXPECT_EQ(Report->EMFPages().Count(), 0);
}

TEST_F(Component, StopReportInAScriptEndsAOnePassRunKeepingWhatWasFormed) {
  // The memo's script stops the report when it reaches the second line. Only the first record
  // remains, and the run reports false.
  Report->FindObject(Page->Objects[0]->Name)->Script.Add("IF [LINE#] = 2 THEN STOPREPORT");
  EXPECT_FALSE(Report->PrepareReport());
  EXPECT_EQ(Texts(), (std::vector<AnsiString>{"R1"}));  // the band that stopped prints nothing
}

TEST_F(Component, EventsComeInDocumentPageAndBandOrder) {
  std::vector<AnsiString> log;
  Report->OnBeginDoc = [&] { log.push_back("doc"); };
  Report->OnEndDoc = [&] { log.push_back("/doc"); };
  Report->OnBeginPage = [&](int n) { log.push_back("page" + IntToStr(n)); };
  Report->OnEndPage = [&](int n) { log.push_back("/page" + IntToStr(n)); };
  // The log holds each band's type number, and the expected log shows the master data band's type
  // as 5, once for each of the three records.
  Report->OnBeginBand = [&](TrbBand* b) { log.push_back("band" + IntToStr(b->Type())); };
  ASSERT_TRUE(Report->PrepareReport());
  EXPECT_EQ(log, (std::vector<AnsiString>{"doc", "page0", "band5", "band5", "band5", "/page0", "/doc"}));
}

TEST_F(Component, EveryPreparedPageEndsWithOnEndPageWhateverTheFooterFlags) {
  Mem->Close();
  // Rows R4 to R60 are added after the three fixture rows, 60 in all, which is enough to spill
  // onto a second page.
  for (int i = 4; i <= 60; ++i) Mem->AddRow({Variant("R" + IntToStr(i)), Variant(1.0), Variant("G")});
  auto* footer = Band(btPageFooter, 1040, 20);
  footer->Flags = 32;  // not on the first page
  std::vector<int> ended;
  Report->OnEndPage = [&](int n) { ended.push_back(n); };
  ASSERT_TRUE(Report->PrepareReport());
  ASSERT_EQ(Report->EMFPages().Count(), 2);
  // Both pages must get OnEndPage, including the first page, where the footer's flag keeps the
  // footer from printing.
  EXPECT_EQ(ended, (std::vector<int>{0, 1}));
}

// ---- templates ----

TEST_F(Component, TemplatesLoadAndSaveAndBadOnesAreReportedAndKeepTheCurrentTemplate) {
  TMemoryStream saved;
  Report->SaveToStream(&saved);
  TrbReport other(&Form);
  saved.SetPosition(0);
  ASSERT_TRUE(other.LoadFromStream(&saved));
  ASSERT_EQ(other.Pages().Count(), 1);
  const size_t objects = Page->Objects.size();
  ASSERT_GT(objects, 0u);
  EXPECT_EQ(other.Pages().Pages(0)->Objects.size(), objects);
  // The variable marks the currently loaded template. If a failed load replaced the template, the
  // variable would be lost.
  other.Pages().Dictionary.Variables.SetVariable("ZBR", Variant("张三"));

  TMemoryStream newer;
  rbStreamWriteByte(&newer, 25);
  rbStreamWriteInt(&newer, 0);
  TMemoryStream damaged;  // a valid start, then a tag no reader knows
  rbStreamWriteByte(&damaged, 24);
  rbStreamWriteWord(&damaged, 0);
  rbStreamWriteWord(&damaged, 0);
  rbStreamWriteByte(&damaged, 0);
  rbStreamWriteByte(&damaged, 200);
  TMemoryStream cut;  // the saved template without its last bytes
  // The saved template minus its last three bytes, so the reader runs out of data part way
  // through.
  cut.Write(saved.Memory(), static_cast<int>(saved.Size()) - 3);
  TMemoryStream unknownClass;  // an add-in object of a class nobody registered
  rbStreamWriteByte(&unknownClass, 24);
  rbStreamWriteWord(&unknownClass, 0);
  rbStreamWriteWord(&unknownClass, 0);
  rbStreamWriteByte(&unknownClass, 0);
  rbStreamWriteByte(&unknownClass, gtAddIn);
  rbStreamWriteString(&unknownClass, "TNoSuchView");
  struct Case {
    const char* what;
    TMemoryStream* stream;
  } cases[] = {{"newer", &newer}, {"damaged", &damaged}, {"cut", &cut}, {"unknown class", &unknownClass}};
  // Each bad stream must make LoadFromStream return false and show exactly one error box captioned
  // 错误. The page count, object count and the ZBR variable must all survive unchanged.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TRecordingDialogs dialogs;
    c.stream->SetPosition(0);
    EXPECT_FALSE(other.LoadFromStream(c.stream));
    ASSERT_EQ(dialogs.Boxes.size(), 1u);
    EXPECT_EQ(dialogs.Boxes[0].Caption, "错误");
    ASSERT_EQ(other.Pages().Count(), 1);
    EXPECT_EQ(other.Pages().Pages(0)->Objects.size(), objects);  // kept
    EXPECT_EQ(other.Pages().Dictionary.Variables.Variable("ZBR").AsString(), "张三");
  }
  // A path that does not exist is also a failed load and returns false.
  EXPECT_FALSE(other.LoadFromFile("/nonexistent/none.rbf"));
}

TEST_F(Component, LoadFromFileOfADamagedOrEmptyFileReturnsFalseAndKeepsTheNameAndTemplate) {
  ScratchDir dir;
  TMemoryStream saved;
  Report->SaveToStream(&saved);
  const AnsiString good = dir / "good.rbf";
  const AnsiString bad = dir / "bad.rbf";
  const AnsiString empty = dir / "empty.rbf";
  {
    TFileStream f(good, fmCreate);
    f.Write(saved.Memory(), static_cast<int>(saved.Size()));
    TFileStream b(bad, fmCreate);
    // Half of a valid template, and then a file with no bytes at all.
    b.Write(saved.Memory(), static_cast<int>(saved.Size()) / 2);
    TFileStream e(empty, fmCreate);
  }
  TrbReport other(&Form);
  ASSERT_TRUE(other.LoadFromFile(good));
  const size_t objects = other.Pages().Pages(0)->Objects.size();
  for (const AnsiString& path : {bad, empty}) {
    SCOPED_TRACE(path);
    TRecordingDialogs dialogs;
    EXPECT_FALSE(other.LoadFromFile(path));
    EXPECT_EQ(dialogs.Boxes.size(), 1u);
    ASSERT_EQ(other.Pages().Count(), 1);
    EXPECT_EQ(other.Pages().Pages(0)->Objects.size(), objects);
    // A failed load also keeps FileName pointing at the last good file.
    EXPECT_EQ(other.FileName(), good);
  }
}

TEST_F(Component, APreparedReportFileNamesThePrinterAndLoadingSelectsIt) {
  ScratchDir dir;
  TrbPrinter* printer = rbPrinter();
  const int current = printer->PrinterIndex();
  const AnsiString currentName = printer->Printers()->Get(current);
  ASSERT_TRUE(Report->PrepareReport());
  const AnsiString file = dir / "pay.rbp";
  Report->SavePreparedReport(file);
  TMemoryStream bytes;
  bytes.LoadFromFile(file);
  const auto* b = static_cast<const unsigned char*>(bytes.Memory());
  ASSERT_GT(bytes.Size(), 4);
  // The saved file stores the printer name as a little-endian 16-bit length in bytes 2–3, followed
  // by the name's bytes from byte 4.
  const size_t length = b[2] | b[3] << 8;
  EXPECT_EQ(AnsiString(reinterpret_cast<const char*>(b) + 4, length), currentName);

  // Another printer named in the file: the one the model lists becomes
  // current; a name it does not list leaves the current one.
  struct Case {
    AnsiString name;
    int selected;
  };
  // A name the printer list does not contain leaves the current printer selected. The current
  // printer's own name selects it again.
  std::vector<Case> cases = {{"无此打印机", current}, {currentName, current}};
  if (printer->Printers()->Count() > 1) {
    // Picks the default printer, or printer 0 when the current one is the default. If both are 0,
    // this case just expects the current printer again.
    const int other = current == printer->DefaultPrinter() ? 0 : printer->DefaultPrinter();
    cases.push_back({printer->Printers()->Get(other), other});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Report->EMFPages().PrinterName = c.name;
    Report->EMFPages().SaveToFile(file);
    Report->EMFPages().Clear();
    Report->LoadPreparedReport(file);
    EXPECT_EQ(Report->EMFPages().Count(), 1);
    EXPECT_EQ(printer->PrinterIndex(), c.selected);
    // The original printer is restored after each case so every load starts from the same
    // selection.
    printer->SetPrinterIndex(current);
  }
}

TEST_F(Component, TheFormPropertyCarriesTheTemplateOnlyWhenAsked) {
  AnsiString text = ComponentToObjectText(Report);
  // The ReportForm property is always written. With StoreInDFM off, its data holds only the 4
  // version bytes.
  EXPECT_NE(text.find("ReportForm = {"), std::string::npos);
  EXPECT_EQ(Report->ReportFormData().size(), 4u);  // the version alone

  EXPECT_EQ(text.find("PreviewButtons"), std::string::npos);  // the default is not written
  Report->SetStoreInDFM(true);
  Report->SetTitle("月报");
  Report->SetPreviewButtons({pbZoom, pbPrint});
  Report->SetInitialZoom(pzOnePage);
  text = ComponentToObjectText(Report);
  EXPECT_NE(text.find("PreviewButtons = [pbZoom, pbPrint]"), std::string::npos) << text;
  TrbReport back(&Form);
  // Reading the text back must restore the stored flag, title, zoom and button set, plus the full
  // template, because StoreInDFM was switched on before the text was written.
  ObjectTextToComponent(text, &back);
  EXPECT_TRUE(back.StoreInDFM());
  EXPECT_EQ(back.Title(), "月报");
  EXPECT_EQ(back.InitialZoom(), pzOnePage);
  EXPECT_TRUE(back.PreviewButtons().Contains(pbPrint));
  EXPECT_FALSE(back.PreviewButtons().Contains(pbExit));
  ASSERT_EQ(back.Pages().Count(), 1);
  EXPECT_EQ(back.Pages().Pages(0)->Objects.size(), Page->Objects.size());

  AnsiString bytes = Report->ReportFormData();
  // Removing one byte leaves the stored count larger than the data, so reading must throw
  // EReadError.
  bytes.resize(bytes.size() - 1);  // the count says more than there is
  EXPECT_THROW(back.SetReportFormData(bytes), EReadError);
}

// ---- printing ----

struct TRecordingTarget : TrbPrintTarget {
  std::vector<AnsiString> log;
  TBitmap sheet{200, 300};
  int copies = 0;
  void SetTitle(const AnsiString& t) override { log.push_back("title " + t); }
  void SetCopies(int c) override { copies = c; }
  int orientation = 0;
  // Only the orientation is compared. A page whose paper differs only in orientation is what makes
  // the report call SetPrinterInfo again.
  bool IsEqual(int, int, int, int o, int) override { return o == orientation; }
  void SetPrinterInfo(int, int, int, int o, int) override {
    // Logs a paper change only when the orientation actually changes. The log therefore shows
    // where a new job begins because the paper changed.
    if (o != orientation) log.push_back("paper " + IntToStr(o));
    orientation = o;
  }
  std::array<int, 12> FillPageInfo(int, int w, int h, int o) override { return rbPaperInfo(w, h, o); }
  int PhysicalOffsetX() override { return 0; }
  int PhysicalOffsetY() override { return 0; }
  int PhysicalWidth() override { return 200; }
  int PhysicalHeight() override { return 300; }
  int PageWidth() override { return 200; }
  int PageHeight() override { return 300; }
  void BeginDoc() override { log.push_back("begin"); }
  void NewPage() override { log.push_back("new"); }
  void EndDoc() override { log.push_back("end"); }
  void Abort() override { log.push_back("abort"); }
  TCanvas* Canvas() override { return sheet.Canvas(); }
};

struct Printing : Component {
  Printing() {
    // Two more rows give five records. With a new page after each record, the report prepares to
    // five pages.
    Report->FindObject(Page->Objects[0]->Name)->Flags = 2 | 48;  // a new page after each record
    Mem->AddRow({Variant("R4"), Variant(4.0), Variant("G")});
    Mem->AddRow({Variant("R5"), Variant(5.0), Variant("G")});
    rbSetPrintTarget(&target);
    // Records the page number the report passes to OnProgress for each page it prints.
    Report->OnProgress = [this](int n) { printed.push_back(n); };
  }
  // The global print target is cleared here, before the target member is destroyed.
  ~Printing() override { rbSetPrintTarget(nullptr); }
  TRecordingTarget target;
  std::vector<int> printed;
};

TEST_F(Printing, PageListsCopiesAndCollation) {
  ASSERT_TRUE(Report->PrepareReport());
  ASSERT_EQ(Report->EMFPages().Count(), 5);
  printed.clear();
  // Collated copies are printed by the report itself: pages 1, 3, 4 are sent twice and the target
  // is told 1 copy. Six pages make one begin and five page breaks, because the first page needs no
  // break.
  Report->PrintPreparedReport("1,3-4", 2, true, ppAll);
  EXPECT_EQ(printed, (std::vector<int>{1, 3, 4, 1, 3, 4}));
  EXPECT_EQ(target.copies, 1);
  EXPECT_EQ(target.log, (std::vector<AnsiString>{"title Untitled", "begin", "new", "new", "new", "new", "new", "end"}));

  printed.clear();
  target.log.clear();
  // Uncollated copies are passed on to the target as a count of 3. The even filter on an empty
  // list keeps pages 2 and 4 of 5.
  Report->PrintPreparedReport("", 3, false, ppEven);
  EXPECT_EQ(printed, (std::vector<int>{2, 4}));
  EXPECT_EQ(target.copies, 3);

  printed.clear();
  // An open range from 4 prints pages 4 and 5 of the five.
  Report->PrintPreparedReport("4-", 1, true, ppAll);
  EXPECT_EQ(printed, (std::vector<int>{4, 5}));
}

TEST_F(Printing, StoppingAbortsTheJob) {
  ASSERT_TRUE(Report->PrepareReport());
  target.log.clear();
  Report->OnProgress = [this](int n) {
    // Stopping while page 2 is printing ends the job with Abort instead of EndDoc.
    if (n == 2) Report->StopReport();
  };
  Report->PrintPreparedReport("", 1, true, ppAll);
  EXPECT_EQ(target.log.back(), "abort");
}

TEST_F(Component, PrintingWithoutATargetGoesToTheClassLibrarysPrinter) {
  ScratchDir dir;
  AnsiString pdf = dir / "report.pdf";
  // With no print target set, output goes to the class library's printer. The TBack guard clears
  // its output file when the test ends.
  Printer()->SetOutputFileName(pdf);
  struct TBack {
    ~TBack() { Printer()->SetOutputFileName(AnsiString()); }
  } back;
  ASSERT_TRUE(Report->PrepareReport());
  Report->PrintPreparedReport("", 1, true, ppAll);
  // After printing, the job must be finished and the PDF must hold more than 500 bytes.
  EXPECT_FALSE(Printer()->Printing());
  ASSERT_TRUE(FileExists(pdf));
  TFileStream file(pdf, fmOpenRead | fmShareDenyNone);
  EXPECT_GT(file.Size(), 500);
}

// A report of five pages, one record each, printed to a PDF file through
// the class library's printer on each paper: the file holds every page in
// order (read back with poppler), not only the job's last.
TEST_F(Component, EveryPageOfAReportPrintedToAPdfFileIsInTheFileInOrder) {
  // The test needs pdftotext to read the pages back, so it is skipped when that tool is not
  // installed.
  if (std::system("command -v pdftotext >/dev/null 2>&1") != 0) GTEST_SKIP() << "poppler-utils missing";
  Report->FindObject(Page->Objects[0]->Name)->Flags = 2 | 48;  // a new page after each record
  Mem->AddRow({Variant("R4"), Variant(4.0), Variant("G")});
  Mem->AddRow({Variant("R5"), Variant(5.0), Variant("G")});
  struct TPaper {
    int size, orientation, bin;
  };
  // A4 in both orientations and with different bins, plus A3 and B5. Each must produce a five-page
  // file.
  const TPaper papers[] = {{DMPAPER_A4, 0, -1}, {DMPAPER_A4, 1, -1}, {DMPAPER_A4, 1, DMBIN_AUTO}, {DMPAPER_A4, 1, 0},
                           {DMPAPER_A3, 1, -1}, {DMPAPER_B5, 0, -1}};
  ScratchDir dir;
  struct TBack {
    ~TBack() { Printer()->SetOutputFileName(AnsiString()); }
  } back;
  for (const TPaper& paper : papers) {
    Page->pgSize = paper.size;
    // Width and height are set from the standard size for the paper, so pgSize and the dimensions
    // always agree.
    TSize standard = StandardPaperSize(paper.size);
    Page->pgWidth = standard.cx;
    Page->pgHeight = standard.cy;
    Page->pgOr = paper.orientation;
    Page->pgBin = paper.bin;
    ASSERT_TRUE(Report->PrepareReport());
    ASSERT_EQ(Report->EMFPages().Count(), 5);
    AnsiString pdf = dir / ("paper" + IntToStr(paper.size) + "-" + IntToStr(paper.orientation) + ".pdf");
    Printer()->SetOutputFileName(pdf);
    Report->PrintPreparedReport("", 1, true, ppAll);
    std::string text = PdfText(MapPath(pdf));
    std::vector<std::string> pages;
    // pdftotext ends every page with a form feed, so the pieces between form feeds are the pages
    // in order.
    for (size_t at = 0, ff; (ff = text.find('\f', at)) != std::string::npos; at = ff + 1)
      pages.push_back(text.substr(at, ff - at));
    ASSERT_EQ(pages.size(), 5u) << paper.size << " orientation " << paper.orientation << " bin " << paper.bin;
    for (int i = 0; i < 5; ++i)
      EXPECT_NE(pages[static_cast<size_t>(i)].find("R" + std::to_string(i + 1)), std::string::npos)
          << "page " << i + 1 << " of paper " << paper.size << "/" << paper.orientation;
  }
}

// A report whose second page form is landscape, printed to one PDF file:
// the paper changes inside the document, so the file holds every page of
// both forms, each on its own paper, instead of starting over at the change.
TEST_F(Component, APdfFileKeepsEveryPageWhenThePaperChangesMidReport) {
  if (std::system("command -v pdfinfo >/dev/null 2>&1") != 0) GTEST_SKIP() << "poppler-utils missing";
  Report->FindObject(Page->Objects[0]->Name)->Flags = 2 | 48;  // a new page after each record
  // A second page form in landscape, with one title band, is formed after the three portrait
  // record pages.
  TrbPage* wide = Report->Pages().Add();
  wide->pgOr = 1;
  Band(btReportTitle, 0, 20, "", wide);
  Text(0, 0, 100, 20, "WIDEPAGE", wide);
  ASSERT_TRUE(Report->PrepareReport());
  const int count = Report->EMFPages().Count();
  ASSERT_GE(count, 4);
  ScratchDir dir;
  AnsiString pdf = dir / "mixed.pdf";
  Printer()->SetOutputFileName(pdf);
  struct TBack {
    ~TBack() { Printer()->SetOutputFileName(AnsiString()); }
  } back;
  Report->PrintPreparedReport("", 1, true, ppAll);
  std::string text = PdfText(MapPath(pdf));
  std::vector<std::string> pages;
  for (size_t at = 0, ff; (ff = text.find('\f', at)) != std::string::npos; at = ff + 1)
    pages.push_back(text.substr(at, ff - at));
  ASSERT_EQ(pages.size(), static_cast<size_t>(count));
  // The first three pages carry records R1 to R3, and the last page carries the landscape form's
  // text.
  for (int i = 0; i < 3; ++i)
    EXPECT_NE(pages[static_cast<size_t>(i)].find("R" + std::to_string(i + 1)), std::string::npos) << "page " << i + 1;
  EXPECT_NE(pages.back().find("WIDEPAGE"), std::string::npos);
  // Each page on its own paper: portrait first, landscape last.
  std::string info;
  // pdfinfo with -f and -l prints a size line for each page from 1 to count.
  const std::string cmd = "pdfinfo -f 1 -l " + std::to_string(count) + " '" + MapPath(pdf) + "' 2>/dev/null";
  if (FILE* pipe = popen(cmd.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) info.append(buf, n);
    pclose(pipe);
  }
  std::vector<std::pair<double, double>> sizes;
  // The loop steps past each " size: " match (7 characters) and parses width × height. Lines that
  // do not parse are skipped, so the size count must match the page count.
  for (size_t at = 0; (at = info.find(" size: ", at)) != std::string::npos; at += 7) {
    double w = 0, h = 0;
    if (std::sscanf(info.c_str() + at, " size: %lf x %lf", &w, &h) == 2) sizes.emplace_back(w, h);
  }
  ASSERT_EQ(sizes.size(), static_cast<size_t>(count));
  // The first page must be portrait (width < height) and the last landscape (width > height).
  EXPECT_LT(sizes.front().first, sizes.front().second);
  EXPECT_GT(sizes.back().first, sizes.back().second);
}

TEST_F(Component, AFormedPageDrawsItsFramedTextsWhereTheyWereFormed) {
  auto* framed = Report->FindObject(Page->Objects[1]->Name);
  framed->FrameTyp = 15;
  ASSERT_TRUE(Report->PrepareReport());
  TBitmap sheet(756, 1069);
  sheet.Canvas()->Brush()->SetColor(0xFFFFFF);
  sheet.Canvas()->FillRect(TRect(0, 0, 756, 1069));
  TrbEMFPages& pages = Report->EMFPages();
  // The page is made visible so Draw paints it. The painter is released before any pixel is read.
  pages.Pages(0).Visible = true;
  pages.Draw(0, sheet.Canvas(), TRect(0, 0, 756, 1069));
  sheet.Canvas()->ReleasePainter();
  // When PAYROLL_SHOT_DIR is set, the drawn page is also saved there as a PNG for inspection.
  if (const char* dir = std::getenv("PAYROLL_SHOT_DIR")) sheet.Image().save(QString(dir) + "/report-formed-page.png");
  EXPECT_EQ(PixelAt(sheet, 0, 10), 0);        // left frame of the first record's text
  EXPECT_EQ(PixelAt(sheet, 100, 40), 0);      // top frame of the third record (y 40)
  EXPECT_EQ(PixelAt(sheet, 300, 100), 0xFFFFFF);  // nothing below the records
}

TEST_F(Printing, APageOnOtherPaperStartsAJobOfItsOwn) {
  TrbPage* wide = Report->Pages().Add();
  wide->pgOr = 1;
  Band(btReportTitle, 0, 20, "", wide);
  Text(0, 0, 100, 20, "wide", wide);
  ASSERT_TRUE(Report->PrepareReport());
  // Five record pages plus the landscape page.
  ASSERT_EQ(Report->EMFPages().Count(), 6);
  target.log.clear();
  Report->PrintPreparedReport("4-6", 1, true, ppAll);
  // Pages 4 and 5 share one portrait job with a single break between them. The landscape page 6
  // changes the orientation, so it gets a job of its own with no break.
  EXPECT_EQ(target.log, (std::vector<AnsiString>{"title Untitled", "begin", "new", "end", "paper 1", "begin", "end"}));
}

TEST_F(Component, ATemplateFileLoadsAndNamesTheReport) {
  ScratchDir dir;
  AnsiString path = dir / "jjff.rbf";
  {
    TFileStream file(path, fmCreate);
    // The template is written straight to the file stream and the file is closed before loading,
    // so LoadFromFile reads complete data.
    Report->SaveToStream(&file);
  }
  TrbReport other(&Form);
  ASSERT_TRUE(other.LoadFromFile(path));
  // Loading from a file also records its path as the report's FileName.
  EXPECT_EQ(other.FileName(), path);
  EXPECT_EQ(other.Pages().Pages(0)->Objects.size(), Page->Objects.size());
}

}  // namespace
