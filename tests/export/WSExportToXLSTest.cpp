// The worksheet writer: golden bytes, cell typing, limits, failure and
// cancel, file names, and read-back by an independent reader.
#include "export/WSExportToXLS.h"

#include <stdio.h>

#include <filesystem>
#include <gtest/gtest.h>

#include "../core/ScratchDir.h"
#include "ExportTestSupport.h"
#include "FakeDialogService.h"
#include "UiTestSupport.h"
#include "export/WSEStat.h"
#include "export/XlsFormat.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/core/Strings.h"
#include "platform/data/Fields.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/StdCtrls.h"
#include "tests/common/FailingFileCalls.h"

namespace {

// Each test gets a new scratch folder and the pay table from MakePayTable, whose three records
// fill fields ID, PAY, NAME and DAY. It also gets a writer that takes its columns from that
// dataset and writes pay.XLS there, so the helpers below always read the file of the last Execute.
class XlsExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureUiApp();
    MakePayTable(ds);
    x.SetColumnSource(csDataSet);
    x.SetDataSet(&ds);
    // No progress window opens. The cancel test turns it back on to reach the window's Cancel
    // button.
    x.SetAnimatedStatus(false);
    // This clears the defaults soShowMessage and soBlankRowAfterCaptions, so no result box and no
    // blank row appear unless a test asks for them.
    x.SetOptions({});
    // The extension is already there, so SetFileName stores the name as given and appends nothing.
    x.SetFileName(file);
  }
  std::string Written() { return ReadWholeFile(file); }
  // The file is read and parsed again on each call, so a helper used after a second Execute sees
  // the new file.
  std::vector<XlsRecord> Records() { return ReadXlsRecords(Written()); }
  // The first record with that opcode (an empty one when there is none).
  XlsRecord First(std::uint16_t opcode) {
    for (auto& r : Records())
      if (r.opcode == opcode) return r;
    // A default record, rather than a failed assertion, lets an expectation on its body report a
    // plain mismatch.
    return XlsRecord{};
  }
  // The cell records (opcodes 1..4) of the file, in order.
  std::vector<XlsRecord> Cells() {
    std::vector<XlsRecord> out;
    for (auto& r : Records())
      if (r.opcode >= 1 && r.opcode <= 4) out.push_back(r);
    return out;
  }

  ScratchDir dir;
  AnsiString file = dir / "pay.XLS";
  // Message boxes the writer shows are collected in dialogs.Boxes, which the tests count and read.
  TFakeDialogService dialogs;
  TMemDataSet ds;
  TWSExportToXLS x{nullptr};
};

TEST_F(XlsExportTest, FileIsByteExact) {
  x.SetAddTitle(true);
  // A display width of 10 shows up as the fourth column-width record, written as 10 * 256.
  ds.FieldByName("DAY")->SetDisplayWidth(10);
  ASSERT_TRUE(x.Execute()) << x.LastError();
  // The date texts are read from the field after the export, because they depend on the platform's
  // date format. First and Next walk the same three records the file holds.
  ds.First();  // date texts as the field gives them
  const std::string d1 = ds.FieldByName("DAY")->AsString();
  ds.Next();
  const std::string d2 = ds.FieldByName("DAY")->AsString();
  ds.Next();
  const std::string d3 = ds.FieldByName("DAY")->AsString();
  // Number fields are right-aligned, and so are their titles.
  auto label = [](unsigned row, unsigned col, const std::string& text, unsigned align = 1) {
    // The length is a single byte, so this builds only texts shorter than 256 bytes, as all of
    // them are here.
    return XlsRec(xls::kLabel, CellHead(row, col, align) + static_cast<char>(text.size()) + text);
  };
  // The widths of ID and PAY are read from the fields rather than assumed, while NAME's 20 and
  // DAY's 10 are spelt out.
  const int idWidth = ds.FieldByName("ID")->DisplayWidth();
  const int payWidth = ds.FieldByName("PAY")->DisplayWidth();
  // Dimensions give 3 as the last row index (title plus three records) and 4 as the column count.
  // ID 7 goes out as an integer record while 300 and -1 go out as numbers, so the record kind
  // depends on the value and not only on the field type.
  const std::string expected =
      XlsRec(xls::kBof, U16(0) + U16(0x10) + U16(0)) + XlsRec(xls::kCodePage, U16(936)) +
      XlsRec(xls::kDimensions, U16(0) + U16(3) + U16(0) + U16(4) + U16(0)) +
      XlsRec(xls::kColWidth, std::string{0, 0} + U16(idWidth * 256)) +
      XlsRec(xls::kColWidth, std::string{1, 1} + U16(payWidth * 256)) +
      XlsRec(xls::kColWidth, std::string{2, 2} + U16(20 * 256)) +
      XlsRec(xls::kColWidth, std::string{3, 3} + U16(10 * 256)) +
      label(0, 0, "ID", 3) + label(0, 1, "PAY", 3) + label(0, 2, "NAME") + label(0, 3, "DAY") +
      XlsRec(xls::kInteger, CellHead(1, 0, 3) + U16(7)) +
      XlsRec(xls::kNumber, CellHead(1, 1, 3) + F64(2.5)) + label(1, 2, "张三") + label(1, 3, d1) +
      XlsRec(xls::kNumber, CellHead(2, 0, 3) + F64(300)) +
      XlsRec(xls::kNumber, CellHead(2, 1, 3) + F64(0)) + label(2, 2, "0") + label(2, 3, d2) +
      XlsRec(xls::kNumber, CellHead(3, 0, 3) + F64(-1)) +
      XlsRec(xls::kNumber, CellHead(3, 1, 3) + F64(-12.75)) + label(3, 2, "Li") + label(3, 3, d3) +
      XlsRec(xls::kEof, "");
  EXPECT_EQ(Written(), expected);
  // A non-empty date text keeps the date labels from matching trivially.
  EXPECT_FALSE(d1.empty());
}

TEST_F(XlsExportTest, HeaderTitleBlankRowAndFooterTakeTheirRows) {
  x.SetAddTitle(true);
  x.SetOptions({soBlankRowAfterCaptions});
  x.Header()->Add("工资表");
  x.Header()->Add("2003");
  x.Footer()->Add("end");
  ASSERT_TRUE(x.Execute());
  // The last row index is 7. Two header lines, the title and blank row, three records and one
  // footer line make eight rows.
  EXPECT_EQ(First(xls::kDimensions).body, U16(0) + U16(2 + 2 + 3 + 1 - 1) + U16(0) + U16(4) + U16(0));
  auto cells = Cells();
  // The length byte 6 counts the bytes of the three characters, two each in the file's code page.
  EXPECT_EQ(cells[0].body, CellHead(0, 1) + '\x06' + "工资表");  // header lines: column 1
  EXPECT_EQ(cells[2].body.substr(0, 7), CellHead(2, 0, 3));      // title row
  // Index 6 follows the two header cells and the four title cells.
  EXPECT_EQ(cells[6].opcode, xls::kBlank);                       // blank row, centred
  EXPECT_EQ(cells[6].body, CellHead(3, 0, 2));
  // Index 10 follows 2 header, 4 title and 4 blank cells, so the blank row has one record per
  // column. The first data record starts at row 4, column 0.
  EXPECT_EQ(cells[10].body.substr(0, 4), U16(4) + U16(0));       // first record
  // The footer line follows the three records on row 7 and, like the header, goes to column 1.
  EXPECT_EQ(cells.back().body, CellHead(7, 1) + '\x03' + "end");
}

TEST_F(XlsExportTest, CellTypesFollowOptionsAndBlankIfZero) {
  x.SetBlankIfZero(true);
  ASSERT_TRUE(x.Execute());
  auto cells = Cells();
  // With no title, the 12 cells are three records times four columns.
  ASSERT_EQ(cells.size(), 12u);
  // Index 5 is record 2's PAY, stored as 0.0.
  EXPECT_EQ(cells[5].opcode, xls::kBlank);  // PAY 0.0
  // BlankIfZero applies only to number fields, so the text "0" in NAME stays a label.
  EXPECT_EQ(cells[6].opcode, xls::kLabel);  // NAME "0" stays
  EXPECT_EQ(cells[6].body.substr(7), std::string("\x01") + "0");

  // BlankIfZero is turned off so that only soFieldMask decides the types below.
  x.SetBlankIfZero(false);
  // With soFieldMask every value goes out as its display text, so ID and PAY become labels too.
  x.SetOptions({soFieldMask});
  ASSERT_TRUE(x.Execute());
  for (auto& c : Cells()) EXPECT_EQ(c.opcode, xls::kLabel);
}

TEST_F(XlsExportTest, NumericTextThatDoesNotConvertBecomesALabel) {
  x.OnGetCellParams = [](TObject*, TField* f, AnsiString& text, TFont*, TAlignment&, TColor&) {
    if (f && f->FieldName() == "ID" && text == "7") text = "n/a";
    if (f && f->FieldName() == "PAY" && text == "2.5") text = "2,5x";
  };
  // A number field whose text no longer converts is written as a label of that text rather than
  // failing the export.
  ASSERT_TRUE(x.Execute());
  auto cells = Cells();
  EXPECT_EQ(cells[0].opcode, xls::kLabel);
  EXPECT_EQ(cells[0].body.substr(7), std::string("\x03") + "n/a");
  EXPECT_EQ(cells[1].opcode, xls::kLabel);
  EXPECT_EQ(cells[1].body.substr(7), std::string("\x04") + "2,5x");
}

TEST_F(XlsExportTest, LabelsAreCutAt255BytesOnACharacterBoundary) {
  std::string chinese;
  // Each character is two bytes in the source encoding, so 200 of them make 400 bytes.
  for (int i = 0; i < 200; ++i) chinese += "工";
  const struct {
    std::string text;
    size_t kept;
  } cases[] = {{std::string(300, 'x'), 255}, {chinese, 254}, {"a" + chinese, 255}};
  for (const auto& c : cases) {
    x.OnGetCellParams = [&](TObject*, TField* f, AnsiString& text, TFont*, TAlignment&, TColor&) {
      if (f && f->FieldName() == "NAME") text = c.text;
    };
    ASSERT_TRUE(x.Execute());
    // Index 2 is the first record's NAME, since there is no title row.
    const XlsRecord cell = Cells()[2];
    ASSERT_EQ(cell.opcode, xls::kLabel);
    // Byte 7 is the label's length, right after the cell head.
    EXPECT_EQ(static_cast<unsigned char>(cell.body[7]), c.kept);
    EXPECT_EQ(cell.body.substr(8), c.text.substr(0, c.kept));
  }
}

TEST_F(XlsExportTest, WidthsAreWrittenTimes256AndClampedAt255) {
  const struct {
    int width;
    unsigned written;
  } cases[] = {{20, 0x1400}, {255, 0xFF00}, {300, 0xFF00}};
  for (const auto& c : cases) {
    // Only the one explicit column is exported in each round. Caller-added columns are not removed
    // by Execute, so the list is cleared here.
    x.Columns()->Clear();
    TWSEColumn* col = x.Columns()->Add();
    col->SetFieldName("ID");
    col->SetWidth(c.width);
    ASSERT_TRUE(x.Execute());
    EXPECT_EQ(First(xls::kColWidth).body, std::string(2, 0) + U16(c.written)) << c.width;
  }
}

TEST_F(XlsExportTest, SheetsBeyondTheFormatAreRefusedBeforeTheFileIsTouched) {
  WriteFileAtomically(file, "old");
  // No title is set, so the rows are just the records and the footer lines.
  for (int i = 0; i < 65534; ++i) x.Footer()->Add("x");  // 3 records + 65534 = 65537 rows
  EXPECT_FALSE(x.Execute());
  EXPECT_NE(x.LastError().Pos("65536"), 0) << x.LastError();
  // The file still holding "old" shows the size check runs before the file is opened.
  EXPECT_EQ(Written(), "old");
  x.Footer()->Clear();
  for (int i = 0; i < 257; ++i) x.Columns()->Add()->SetFieldName("ID");
  EXPECT_FALSE(x.Execute());
  EXPECT_NE(x.LastError().Pos("256"), 0) << x.LastError();
  EXPECT_EQ(Written(), "old");
  x.Columns()->Clear();
  // The footer was cleared above, so 65533 new lines plus three records fill rows 0 to 65535.
  for (int i = 0; i < 65533; ++i) x.Footer()->Add("x");  // exactly 65536 rows fit
  EXPECT_TRUE(x.Execute()) << x.LastError();
  // 65535 is the largest last-row index two bytes can hold.
  EXPECT_EQ(First(xls::kDimensions).body.substr(2, 2), U16(65535));
}

TEST_F(XlsExportTest, FailureIsReportedShownAndLeavesTheOldFileAndTheDataset) {
  WriteFileAtomically(file, "old");
  ds.First();
  // Record 2's ID 300 is the position expected back after the failure.
  ds.Next();  // on record 2
  x.OnGetCellParams = [this](TObject*, TField* f, AnsiString& text, TFont*, TAlignment&, TColor&) {
    // "Li" is record 3's NAME, so the exception comes after two records are already written.
    if (f && f->FieldName() == "NAME" && text == "Li") {
      EXPECT_TRUE(ds.ControlsDisabled());
      // The exception's message becomes LastError word for word, as the next check shows.
      throw EConvertError("disk full");
    }
  };
  EXPECT_FALSE(x.Execute());
  EXPECT_EQ(x.LastError(), "disk full");
  ASSERT_EQ(dialogs.Boxes.size(), 1u);
  EXPECT_NE(dialogs.Boxes[0].Text.Pos("Error of data export."), 0);
  EXPECT_NE(dialogs.Boxes[0].Text.Pos("disk full"), 0);
  EXPECT_EQ(Written(), "old");
  // No temporary file with the ".part" suffix is left beside the target.
  EXPECT_FALSE(FileExists(file + ".part"));
  EXPECT_FALSE(ds.ControlsDisabled());
  // The dataset is back on record 2 after the failure.
  EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 300);
  EXPECT_EQ(x.Columns()->Count(), 0);  // automatic columns go, failure or not
}

// A failure at any step of writing the worksheet (its creation, any
// write, the flush, the rename over the old file) is reported as a failure
// with the system's reason, never as generated, and leaves the old file
// whole and nothing beside it.
TEST_F(XlsExportTest, AFailureAtAnyStepOfWritingTheFileLeavesTheOldFileAndIsReported) {
  TFailingFileCalls calls;
  calls.chunk = 256;
  // Count runs one clean export and returns how many file calls it made. Each k from 1 to n then
  // makes the k-th of those calls fail.
  const int n = calls.Count([&] { ASSERT_TRUE(x.Execute()) << x.LastError(); });
  const std::string exported = Written();
  ASSERT_GE(n, 7);
  for (int k = 1; k <= n; ++k) {
    SCOPED_TRACE(calls.Kind(k) + " (call " + std::to_string(k) + ")");
    WriteFileAtomically(file, "old");  // nothing fails here (failAt is 0)
    calls.failAt = k;
    calls.made.clear();
    dialogs.Boxes.clear();
    EXPECT_FALSE(x.Execute());
    calls.failAt = 0;
    // The injected failure carries the system's reason text, which must reach LastError.
    EXPECT_NE(x.LastError().Pos("No space left on device"), 0) << x.LastError();
    ASSERT_EQ(dialogs.Boxes.size(), 1u);
    EXPECT_NE(dialogs.Boxes[0].Text.Pos("Error of data export."), 0);
    EXPECT_EQ(Written(), "old");
    // The folder holds only the target file, so no partial or temporary file survives any failing
    // step.
    EXPECT_EQ(FolderNames(dir.Native()), std::vector<std::string>{"pay.XLS"});
  }
  // A final clean run gives the first run's bytes, so nothing from the failed runs carries over.
  ASSERT_TRUE(x.Execute());
  EXPECT_EQ(Written(), exported);
}

TEST_F(XlsExportTest, ASuccessfulExportReplacesTheOldFileAndKeepsThePosition) {
  WriteFileAtomically(file, "old");
  // The position on the last record, ID -1, must come back after the export.
  ds.Last();
  ASSERT_TRUE(x.Execute());
  EXPECT_EQ(Records().front().opcode, xls::kBof);
  EXPECT_EQ(Records().back().opcode, xls::kEof);
  EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), -1);
  EXPECT_FALSE(FileExists(file + ".part"));
  // The result text only with soShowMessage (no progress window here).
  EXPECT_TRUE(dialogs.Boxes.empty());
  x.SetOptions({soShowMessage});
  ASSERT_TRUE(x.Execute());
  ASSERT_EQ(dialogs.Boxes.size(), 1u);
  EXPECT_EQ(dialogs.Boxes[0].Text,
            "The " + file + " file was successfully generated with exported data.");
}

TEST_F(XlsExportTest, AutomaticColumnsCoverEveryFieldAndGoAfterwards) {
  x.SetAddTitle(true);
  // Right-to-left reverses the column order, so DAY comes first and ID last.
  x.SetRightToLeft(true);
  // A display label set on the field becomes the column's title.
  ds.FieldByName("NAME")->SetDisplayLabel("姓名");
  ASSERT_TRUE(x.Execute());
  EXPECT_EQ(x.Columns()->Count(), 0);
  auto cells = Cells();
  // Offset 8 skips the cell head and the length byte.
  EXPECT_EQ(cells[0].body.substr(8), "DAY");
  EXPECT_EQ(cells[1].body.substr(8), "姓名");
  EXPECT_EQ(cells[3].body.substr(8), "ID");
}

TEST_F(XlsExportTest, HiddenColumnsAreSkippedButCountInTheDimensions) {
  x.Columns()->Add()->SetFieldName("NAME");
  TWSEColumn* hidden = x.Columns()->Add();
  hidden->SetFieldName("ID");
  hidden->SetVisible(false);
  // NOSUCH names no field of the dataset, so its cells are blank.
  x.Columns()->Add()->SetFieldName("NOSUCH");
  ASSERT_TRUE(x.Execute());
  // 3 counts the hidden column too.
  EXPECT_EQ(First(xls::kDimensions).body.substr(6, 2), U16(3));
  auto cells = Cells();
  // The 6 cells are three records times the two columns shown, NAME and NOSUCH.
  ASSERT_EQ(cells.size(), 6u);
  EXPECT_EQ(cells[1].opcode, xls::kBlank);  // no such field: blank
  // NOSUCH lands in sheet column 1, so the hidden column takes no sheet column even though it
  // counts in the dimensions.
  EXPECT_EQ(cells[1].body, CellHead(0, 1));
  EXPECT_EQ(x.Columns()->Count(), 3);  // the caller's columns stay
}

TEST_F(XlsExportTest, CancelStopsAfterTheCurrentRecordAndStillEndsTheFile) {
  x.SetAnimatedStatus(true);
  bool sawBar = false;
  x.OnGetCellParams = [&](TObject*, TField* f, AnsiString& text, TFont*, TAlignment&, TColor&) {
    // ID 300 is record 2, so Cancel is pressed while that record is being written.
    if (f && f->FieldName() == "ID" && text == "300") {
      ASSERT_NE(ProcessForm(), nullptr);
      // The progress window's caption is the writer's KeyGenerator text.
      sawBar = ProcessForm()->Caption() == "WSExport 3.80";
      ProcessForm()->btnCancel->Click();
    }
  };
  // A cancelled export still returns true and closes the file with EOF.
  ASSERT_TRUE(x.Execute());
  EXPECT_TRUE(sawBar);
  EXPECT_TRUE(x.Canceled());
  EXPECT_EQ(ProcessForm(), nullptr);
  EXPECT_EQ(Cells().size(), 8u);  // records 1 and 2
  EXPECT_EQ(Records().back().opcode, xls::kEof);
}

TEST(TWSExportToXLS, DefaultsAndFileNames) {
  EnsureUiApp();
  TWSExportToXLS x(nullptr);
  EXPECT_EQ(x.KeyGenerator(), "WSExport 3.80");
  EXPECT_EQ(x.ColumnSource(), csDBGrid);
  EXPECT_TRUE(x.AnimatedStatus());
  EXPECT_TRUE(x.Options() == (TWSOptions{soShowMessage, soBlankRowAfterCaptions}));
  EXPECT_EQ(ExtractFileName(x.FileName()), "WSExport.XLS");
  // A dot in a folder name, as in backxls.2003 or v1.2, is not taken as an extension. An existing
  // lower-case .xls is kept as given, and an empty name stays empty.
  const struct {
    const char* given;
    const char* stored;
  } names[] = {{"backxls\\gz200301", "backxls\\gz200301.XLS"},
               {"backxls.2003\\gz200301", "backxls.2003\\gz200301.XLS"},
               {"out/v1.2/pay", "out/v1.2/pay.XLS"},
               {"backxls\\gz.xls", "backxls\\gz.xls"},
               {"", ""}};
  for (const auto& n : names) {
    x.SetFileName(n.given);
    EXPECT_EQ(x.FileName(), n.stored) << n.given;
  }
}

TEST(TWSExportToXLS, MissingSourceRaisesBeforeWriting) {
  EnsureUiApp();
  TWSExportToXLS x(nullptr);
  try {
    // The default source is the grid (csDBGrid), so with no grid set Execute raises.
    x.Execute();
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Property DBGrid wasn't specified.");
  }
  x.SetColumnSource(csDataSet);
  // A dataset source with no dataset set raises as well.
  EXPECT_THROW(x.Execute(), Exception);
  TPanel panel(nullptr);
  panel.SetName("Panel1");
  try {
    // A control that is not a supported grid is refused, with its name in the message, and the
    // property stays null.
    x.SetDBGrid(&panel);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Assigned DBGrid (Panel1) is not a supported type");
  }
  EXPECT_EQ(x.DBGrid(), nullptr);
}

// ---- an independent reader -------------------------------------------------------

// Runs python3 with xlrd over the file and returns what it printed: one
// line per cell "row,col,type,value".
std::string ReadWithXlrd(const ScratchDir& dir, const AnsiString& file) {
  // The override reads labels in the same code page as the file. Whole floats print without ".0",
  // so 7 prints as "7" the same as an integer cell.
  const std::string script =
      "import sys, xlrd\n"
      "b = xlrd.open_workbook(sys.argv[1], encoding_override='gbk')\n"
      "s = b.sheet_by_index(0)\n"
      "for r in range(s.nrows):\n"
      "  for c in range(s.ncols):\n"
      "    cell = s.cell(r, c)\n"
      "    v = cell.value\n"
      "    if isinstance(v, float) and v == int(v): v = int(v)\n"
      "    sys.stdout.buffer.write(('%d,%d,%d,%s\\n' % (r, c, cell.ctype, v)).encode('utf-8'))\n";
  WriteFileAtomically(dir / "read.py", script);
  // 2>&1 merges Python's errors into the output, so a failed read shows up in the compared text.
  const std::string cmd = "/usr/bin/python3 '" + dir.Native() + "/read.py' '" + MapPath(file) + "' 2>&1";
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  // The returned text can never equal the expected cells, so the comparison fails visibly.
  if (!p) return "popen failed";
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

TEST_F(XlsExportTest, AnIndependentReaderSeesTitlesValuesAndTypes) {
  x.SetAddTitle(true);
  x.Columns()->Add()->SetFieldName("ID");
  x.Columns()->Items(0)->Title()->SetCaption("编号");
  x.Columns()->Add()->SetFieldName("PAY");
  x.Columns()->Items(1)->Title()->SetCaption("工资");
  x.Columns()->Add()->SetFieldName("NAME");
  x.Columns()->Items(2)->Title()->SetCaption("姓名");
  // Record 2's PAY of 0 becomes a blank record, which xlrd reports as empty (type 0).
  x.SetBlankIfZero(true);
  ASSERT_TRUE(x.Execute());
  // xlrd cell types: 0 empty (a BLANK record too), 1 text, 2 number.
  const std::string expected =
      "0,0,1,编号\n0,1,1,工资\n0,2,1,姓名\n"
      "1,0,2,7\n1,1,2,2.5\n1,2,1,张三\n"
      "2,0,2,300\n2,1,0,\n2,2,1,0\n"
      "3,0,2,-1\n3,1,2,-12.75\n3,2,1,Li\n";
  // The expected text is UTF-8 in the source; the literal became GBK bytes.
  EXPECT_EQ(ReadWithXlrd(dir, file), AnsiToUtf8(expected));
}

TEST_F(XlsExportTest, LibreOfficeConvertsTheFileToTheSameCsv) {
  // The test is skipped rather than failed where soffice is absent.
  if (system("command -v soffice >/dev/null 2>&1") != 0) GTEST_SKIP() << "LibreOffice is not installed";
  x.SetAddTitle(true);
  ASSERT_TRUE(x.Execute());
  // soffice converts pay.XLS through its Excel 95 import filter into pay.csv in the same folder.
  const std::string cmd = "cd '" + dir.Native() +
                          "' && soffice --headless --convert-to csv:\"Text - txt - csv (StarCalc)\":44,34,76 pay.XLS "
                          "--infilter=\"MS Excel 95\" >/dev/null 2>&1";
  ASSERT_EQ(system(cmd.c_str()), 0);
  const std::string csv = ReadWholeFile(dir / "pay.csv");
  EXPECT_NE(csv.find("ID,PAY,NAME,DAY"), std::string::npos) << csv;
  // This matches record 2: ID 300, PAY 0 and NAME "0", followed by its date.
  EXPECT_NE(csv.find("300,0,0,"), std::string::npos) << csv;
  EXPECT_NE(csv.find(AnsiToUtf8("张三")), std::string::npos) << csv;
}

}  // namespace
