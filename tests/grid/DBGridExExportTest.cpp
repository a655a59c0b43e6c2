// Grid exporters: text, CSV and GRDDBIF bytes over every selection kind,
// footers over the exported records, and files replaced only whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TransferTestSupport.h"
#include "grid/DBGridExExport.h"
#include "grid/GrdDbifFormat.h"
#include "platform/core/Files.h"
#include "platform/core/Streams.h"

namespace {

// Runs one exporter of the given type over the grid into a fresh memory stream and returns the
// bytes written as text. With all true the whole grid is written; with false only the current
// selection is, and an empty selection gives an empty string.
template <class Exporter>
AnsiString Export(TCustomDBGridEx* grid, bool all) {
  TMemoryStream out;
  Exporter e;
  e.DBGridEx = grid;
  e.ExportToStream(&out, all);
  return StreamText(out);
}

// Builds a byte string from small integers so binary expectations can be written inline; each
// value is cast to char, so 0xFE comes out as that single byte.
AnsiString Bytes(std::initializer_list<int> bytes) {
  AnsiString s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

class ExportTest : public TransferFixture {};

// Lines are joined by CR LF and the last record gets no trailing break, so two records under a
// title line give exactly two separators.
TEST_F(ExportTest, TextOfTwoColumnsAndTwoRecordsIsThreeLinesWithoutFinalBreak) {
  Make({{"A", ftString, 10}, {"B", ftString, 10}}, {{"1", "2"}, {"3", "4"}});
  EXPECT_EQ(Export<TDBGridExExportAsText>(grid, true), AnsiString("A\tB\r\n1\t2\r\n3\t4"));
  // Without titles only the records.
  grid->SetOptions(TDBGridOptions{dgEditing});
  // The option set now holds only dgEditing, so titles are off and the output starts with the
  // first record.
  EXPECT_EQ(Export<TDBGridExExportAsText>(grid, true), AnsiString("1\t2\r\n3\t4"));
}

TEST_F(ExportTest, NothingSelectedWritesNothingInAnyFormat) {
  Make({{"A", ftString, 10}}, {{"1"}});
  // With all false and no selection, every format, GRDDBIF included, writes no bytes at all, not
  // even a header or signature.
  EXPECT_EQ(Export<TDBGridExExportAsText>(grid, false), AnsiString());
  EXPECT_EQ(Export<TDBGridExExportAsCSV>(grid, false), AnsiString());
  EXPECT_EQ(Export<TDBGridExExportAsRTF>(grid, false), AnsiString());
  EXPECT_EQ(Export<TDBGridExExportAsGRDDBIF>(grid, false), AnsiString());
}

TEST_F(ExportTest, TabsAndLineBreaksInsideTextCellsBecomeSpaces) {
  Make({{"A", ftString, 20}, {"B", ftString, 20}}, {{"x\ty", "p\r\nq\nr\rs"}});
  Col(0)->Title()->SetCaption("T\t1");
  // A tab in a caption or a cell becomes one space, and each line-break character becomes one
  // space, so "p\r\nq\nr\rs" is written as "p  q r s" with two spaces for the CR LF pair.
  EXPECT_EQ(Export<TDBGridExExportAsText>(grid, true), AnsiString("T 1\tB\r\nx y\tp  q r s"));
}

TEST_F(ExportTest, CsvQuotesEveryTextAndDoublesInnerQuotes) {
  Make({{"A", ftString, 20}, {"B", ftString, 20}}, {{"say \"hi\"", Variant::Null()}, {"工资;1", "x"}});
  // Fields are separated by semicolons and every value, titles included, is quoted. A null cell
  // becomes "", an inner quote is doubled, and a semicolon inside a quoted value is kept as it is.
  EXPECT_EQ(Export<TDBGridExExportAsCSV>(grid, true),
            AnsiString("\"A\";\"B\"\r\n\"say \"\"hi\"\"\";\"\"\r\n\"工资;1\";\"x\""));
}

TEST_F(ExportTest, SelectionKindsChooseRecordsAndColumns) {
  Make({{"A", ftString, 10}, {"B", ftString, 10}, {"C", ftString, 10}},
       {{"a0", "b0", "c0"}, {"a1", "b1", "c1"}, {"a2", "b2", "c2"}, {"a3", "b3", "c3"}});
  // Hiding B makes every selection kind below leave that column out.
  Col(1)->SetVisible(false);
  TDBGridExSelection* sel = grid->Selection();
  // Bookmarked rows, in dataset order, over the visible columns.
  GoTo(2);
  // Rows are marked in the order 2 then 0, yet the export writes them in dataset order, a0 before
  // a2.
  grid->SelectedRows()->SetCurrentRowSelected(true);
  GoTo(0);
  grid->SelectedRows()->SetCurrentRowSelected(true);
  EXPECT_EQ(Export<TDBGridExExportAsText>(grid, false), AnsiString("A\tC\r\na0\tc0\r\na2\tc2"));
  // A rectangle: the visible columns between its corners, top to bottom.
  sel->Clear();
  // The anchor is column 2 at record 3 and the extension with true reaches column 0 at record 1.
  // The corners come bottom-right first, but the export still runs left to right and top to bottom
  // over records 1 to 3.
  sel->Rect()->Select(2, Mark(3), false);
  sel->Rect()->Select(0, Mark(1), true);
  ASSERT_EQ(sel->SelectionType(), gstRectangle);
  EXPECT_EQ(Export<TDBGridExExportAsText>(grid, false),
            AnsiString("A\tC\r\na1\tc1\r\na2\tc2\r\na3\tc3"));
  // Selected columns, every record; the whole grid whatever is selected.
  sel->Clear();
  // With only column C selected the export writes that one column for every record.
  sel->Columns()->Select(Col(2), false);
  EXPECT_EQ(Export<TDBGridExExportAsText>(grid, false), AnsiString("C\r\nc0\r\nc1\r\nc2\r\nc3"));
  // With all true the column selection is ignored and every visible column is written.
  EXPECT_EQ(Export<TDBGridExExportAsText>(grid, true),
            AnsiString("A\tC\r\na0\tc0\r\na1\tc1\r\na2\tc2\r\na3\tc3"));
  // The grid's position is kept.
  GoTo(1);
  // The export walks the dataset, but afterwards the current record must again be a1.
  Export<TDBGridExExportAsText>(grid, true);
  EXPECT_EQ(ds->FieldByName("A")->AsString(), AnsiString("a1"));
}

TEST_F(ExportTest, FooterSumsAndCountsCoverOnlyExportedRecords) {
  Make({{"NAME", ftString, 10}, {"PAY", ftFloat}, {"N", ftInteger}},
       {{"a", 10.25, 1}, {"b", 20.5, 2}, {"c", Variant::Null(), 3}, {"d", 100.0, 4}});
  grid->SetFooterRowCount(2);
  Col(0)->Footers()->Add()->SetValueType(fvtCount);
  Col(0)->Footers()->Add()->SetValueType(fvtStaticText);
  Col(0)->Footers()->Items(1)->SetValue("合计");
  Col(1)->Footers()->Add()->SetValueType(fvtSum);
  Col(1)->Footers()->Add()->SetValueType(fvtAvg);  // the grid's own value (all records)
  Col(2)->Footers()->Add()->SetValueType(fvtSum);
  Col(2)->Footers()->Add()->SetValueType(fvtNon);
  // Records 0 and 2 are marked, so the footers cover only them. The count is 2, the PAY sum is
  // 10.25 plus the null, which gives 10.25, and the N sum is 1 + 3 = 4. The null PAY cell itself
  // is written as an empty field.
  for (int r : {0, 2}) {
    GoTo(r);
    grid->SelectedRows()->SetCurrentRowSelected(true);
  }
  // The average footer is read from the grid before the export so the expected line can hold it
  // verbatim. The second footer row ends with a tab and an empty field for the fvtNon footer.
  AnsiString avg = grid->GetFooterValue(1, Col(1));
  EXPECT_EQ(Export<TDBGridExExportAsText>(grid, false),
            "NAME\tPAY\tN\r\na\t10.25\t1\r\nc\t\t3\r\n2\t10.25\t4\r\n合计\t" + avg + "\t");
}

TEST_F(ExportTest, CellAndFooterEventsChangeWhatIsWritten) {
  Make({{"A", ftString, 10}}, {{"x"}});
  grid->SetFooterRowCount(1);
  Col(0)->Footers()->Add()->SetValueType(fvtStaticText);
  // The footer handler replaces the static footer text with F. The column's cell handler wraps
  // each data cell, while the title line stays untouched.
  grid->OnGetFooterParams = [](TObject*, int, int, TColumnEx*, TFont*, TColor&, TAlignment&,
                               const TGridDrawState&, AnsiString& text) { text = "F"; };
  Col(0)->SetOnGetCellParams(
      [](TObject*, bool, TColCellParamsEx* p) { p->Text = "<" + p->Text + ">"; });
  EXPECT_EQ(Export<TDBGridExExportAsText>(grid, true), AnsiString("A\r\n<x>\r\nF"));
}

TEST_F(ExportTest, GrdDbifCarriesTypedValues) {
  Make({{"S", ftString, 10}, {"I", ftInteger}, {"F", ftFloat}, {"B", ftBoolean}},
       {{"工", -2, 0.5, true}, {Variant::Null(), Variant::Null(), Variant::Null(), false}});
  // The new column has no field and becomes the fifth column, after the four field columns.
  grid->Columns()->Add();  // a column without field
  Col(1)->SetVisible(false);
  grid->Selection()->Columns()->Select(Col(0), false);
  grid->Selection()->Columns()->Select(Col(1), true);
  grid->Selection()->Columns()->Select(Col(2), true);
  grid->Selection()->Columns()->Select(Col(3), true);
  grid->Selection()->Columns()->Select(Col(4), true);
  AnsiString expected = AnsiString("GRDDBIF") + Bytes({1, 5, 0, 0, 0}) +
                        Bytes({1, 0, 0, 0, 1, 0, 1, 0, 1, 0}) +
                        // record 1
                        Bytes({5, 2, 0, 0, 0}) + "工" + Bytes({3, 0xFE, 0xFF, 0xFF, 0xFF}) +
                        Bytes({4, 0, 0, 0, 0, 0, 0, 0xE0, 0x3F}) + Bytes({5, 4, 0, 0, 0}) +
                        "True" + Bytes({1}) +
                        // record 2
                        Bytes({2, 2, 2}) + Bytes({5, 5, 0, 0, 0}) + "False" + Bytes({1}) +
                        Bytes({0});
  EXPECT_EQ(Export<TDBGridExExportAsGRDDBIF>(grid, false), expected);
}

TEST_F(ExportTest, GrdDbifOfNoColumnsIsHeaderAndEndTag) {
  Make({{"A", ftString, 10}}, {{"x"}, {"y"}});
  Col(0)->SetVisible(false);
  // With the only column hidden, the stream holds just the signature and the fixed bytes, with no
  // record data, although the dataset has two records.
  EXPECT_EQ(Export<TDBGridExExportAsGRDDBIF>(grid, true),
            AnsiString("GRDDBIF") + Bytes({1, 0, 0, 0, 0, 0}));
}

// Gives each test its own directory under the temp directory, named from the process id and the
// test name so concurrent runs do not share it, and seeds out.txt with known old contents.
class ExportFileTest : public ExportTest {
 protected:
  void SetUp() override {
    ExportTest::SetUp();
    dir = std::filesystem::temp_directory_path() /
          ("grid-export-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears leftovers from an earlier run that ended before TearDown.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    file = (dir / "out.txt").string();
    std::ofstream(file) << "old contents";
  }
  void TearDown() override {
    std::filesystem::remove_all(dir);
    ExportTest::TearDown();
  }
  // Reads in binary so the CR LF pairs are compared exactly as they were written.
  std::string Read() {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::path dir;
  std::string file;
};

TEST_F(ExportFileTest, FileIsReplacedWhole) {
  Make({{"A", ftString, 10}}, {{"1"}});
  TDBGridExExportAsText e;
  e.DBGridEx = grid;
  // ExportToFile takes an AnsiString path, converted here from the native one.
  e.ExportToFile(NativeToAnsiPath(file), true);
  EXPECT_EQ(Read(), "A\r\n1");
  // A single directory entry means no temporary or extra file is left beside the target.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

TEST_F(ExportFileTest, FailedExportLeavesOldFileAndNoTemporaryFile) {
  Make({{"A", ftString, 10}}, {{"1"}, {"2"}});
  // The grid-level cell handler throws on the first cell, so the export fails partway through.
  grid->OnGetCellParams = [](TObject*, TColumnEx*, TFont*, TColor&, const TGridDrawState&) {
    throw Exception("disk full");
  };
  TDBGridExExportAsText e;
  e.DBGridEx = grid;
  EXPECT_THROW(e.ExportToFile(NativeToAnsiPath(file), true), Exception);
  // The old contents survive, so the target is replaced only by a complete export.
  EXPECT_EQ(Read(), "old contents");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
  // Dataset controls must not be left disabled after the exception.
  EXPECT_FALSE(ds->ControlsDisabled());
}

}  // namespace

namespace {

// The rectangle's bottom record is gone (another user deleted it): the
// export runs from its top record to the end of the dataset and stops.
TEST_F(ExportTest, ARectangleWhoseBottomIsNeverReachedStopsAtTheEnd) {
  Make({{"A", ftString, 10}}, {{"a0"}, {"a1"}, {"a2"}, {"a3"}});
  TDBGridExSelection* sel = grid->Selection();
  sel->Rect()->Select(0, Mark(1), false);
  // The rectangle covers column 0 from record a1 to record a3.
  sel->Rect()->Select(0, Mark(3), true);
  ASSERT_EQ(sel->SelectionType(), gstRectangle);
  const TBookmarkStr bottom = sel->Rect()->BottomRow();
  // Filtering out a3 hides the rectangle's bottom record while its bookmark stays stored in the
  // rectangle.
  ds->SetFiltered(false);
  ds->SetOnFilterRecord([](TDataSet* d, bool& accept) { accept = d->FieldByName("A")->AsString() != "a3"; });
  ds->SetFiltered(true);
  ASSERT_EQ(sel->Rect()->BottomRow(), bottom);
  // The export starts at a1, reaches the end of the dataset after a2 without ever meeting a3, and
  // stops there.
  EXPECT_EQ(Export<TDBGridExExportAsText>(grid, false), AnsiString("A\r\na1\r\na2"));
}

}  // namespace
