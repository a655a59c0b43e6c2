// The report page's reports built in code over the test database: the
// column passes (group titles, formats), the report variables, the paper
// of a report's rptPaper row, and each report formed (rows and columns
// chosen right), printed to a PDF file and shown in the preview.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <QImage>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <tuple>
#include <vector>

#include "AppTestSupport.h"
#include "FakeDialogService.h"
#include "UiTestSupport.h"
#include "Udb/UdbTable.h"
#include "app/BonusSheet.h"
#include "app/ExportCommands.h"
#include "app/FrmData.h"
#include "app/FrmLogin.h"
#include "app/FrmMain.h"
#include "app/GzSettings.h"
#include "app/PayReports.h"
#include "app/PayrollProgram.h"
#include "app/StartupForms.h"
#include "platform/core/CodePage.h"
#include "platform/core/DateTime.h"
#include "platform/core/Files.h"
#include "platform/core/NumFormat.h"
#include "platform/core/Streams.h"
#include "platform/core/Variant.h"
#include "platform/data/Fields.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/Printers.h"
#include "platform/ui/StdCtrls.h"
#include "report/ReportBand.h"
#include "report/ReportComponent.h"
#include "report/ReportDatasets.h"
#include "report/ReportPage.h"
#include "report/ReportPrepared.h"
#include "report/ReportPrinter.h"
#include "report/ReportProgress.h"
#include "report/ReportViews.h"
#include "sql/UdbQuery.h"

namespace {

struct TText {
  int x, y, dx, dy;
  AnsiString text;
  int format;
  AnsiString formatStr;
};

std::vector<TText> Memos(TrbPage* page) {
  std::vector<TText> out;
  for (const auto& o : page->Objects) {
    if (o->Typ != gtMemo) continue;
    auto* m = static_cast<TrbMemoView*>(o.get());
    out.push_back({o->x, o->y, o->dx, o->dy, JoinedLines(o.get()), m->Format, m->FormatStr});
  }
  return out;
}

class Reports : public TMainFormTest {
 protected:
  void BeforeForms() override { TrbReport::PreviewHook() = [this](TrbReport*) { ++previews; }; }
  void SetUp() override {
    TMainFormTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(frmMain->SptBtnGzbDy, nullptr);
  }
  void TearDown() override {
    TMainFormTest::TearDown();
    TrbReport::PreviewHook() = nullptr;
  }
  void AddStructure(const char* title, const char* field, const char* fldTitle, int len, int dec, int no) {
    TUdbTable* t = FrmData->TblRptStru;
    if (!t->Active()) t->Open();
    t->Append();
    t->FieldByName("RptTitle")->SetAsString(title);
    t->FieldByName("RptField")->SetAsString(field);
    t->FieldByName("FldTitle")->SetAsString(fldTitle);
    t->FieldByName("RptLen")->SetAsInteger(len);
    t->FieldByName("RptDec")->SetAsInteger(dec);
    t->FieldByName("RptNo")->SetAsInteger(no);
    t->Post();
  }
  void Print(const char* report) {
    frmMain->ComboBoxReport->SetText(report);
    frmMain->SptBtnGzbDy->OnClick(frmMain->SptBtnGzbDy);
  }
  std::vector<AnsiString> Texts() {
    std::vector<AnsiString> t;
    for (const auto& b : dialogs.Boxes) t.push_back(b.Text);
    return t;
  }
  // The texts of a formed page.
  std::vector<AnsiString> Formed(int page) {
    std::vector<AnsiString> out;
    for (const TText& t : Memos(frmMain->rbReport1->EMFPages().ObjectsToPage(page))) out.push_back(t.text);
    return out;
  }

  void AddEmployee(const char* code, const char* name, const char* status, double f01, double f02) {
    TUdbTable* t = FrmData->TblGzk;
    t->Append();
    t->FieldByName("ZGBH")->SetAsString(code);
    t->FieldByName("XM")->SetAsString(name);
    t->FieldByName("ZGQK")->SetAsString(status);
    t->FieldByName("F01")->SetAsFloat(f01);
    t->FieldByName("F02")->SetAsFloat(f02);
    t->Post();
  }
  void SetDepartmentTotal(const char* code, const char* field, double value) {
    TUdbTable* bm = FrmData->TblBm;
    ASSERT_TRUE(bm->Locate("BMBH", code, {})) << code;
    bm->Edit();
    bm->FieldByName(field)->SetAsFloat(value);
    bm->Post();
  }
  // Chooses a department in the tree as a click does (the register's
  // lists are the test database's departments).
  void ChooseDepartment(const char* text) {
    BmNames = {"总部", "财务科", "离退休"};
    BmCodes = {"01", "0101", "0199"};
    frmMain->TreeViewBm->SetSelected(frmMain->TreeViewBm->Items()->Add(nullptr, text));
    frmMain->TreeViewBmClick(frmMain->TreeViewBm);
  }
  // The texts of every formed page, page after page.
  std::vector<AnsiString> AllFormed() {
    std::vector<AnsiString> all;
    for (int p = 0; p < frmMain->rbReport1->EMFPages().Count(); ++p)
      for (const AnsiString& t : Formed(p)) all.push_back(t);
    return all;
  }
  // Prints the formed report to a PDF file, renders its first page and
  // keeps the image as PAYROLL_SHOT_DIR/<name>-printed.png; checks that
  // the page carries frames and text.  Skipped where a system printer
  // takes the job or no renderer is installed.
  void CheckPrintedPage(const char* name, QImage* printed = nullptr) {
    if (rbPrinter()->HasSystemPrinters() || std::system("command -v pdftoppm >/dev/null 2>&1") != 0) return;
    const AnsiString pdf = db->Folder() + name + ".pdf";
    rbPrinter()->Printer()->SetOutputFileName(pdf);
    frmMain->rbReport1->PrintPreparedReport("", 1, true, ppAll);
    rbPrinter()->Printer()->SetOutputFileName("");
    const std::string out = MapPath(db->Folder() + name);
    ASSERT_EQ(std::system(("pdftoppm -r 60 -f 1 -l 1 -png '" + MapPath(pdf) + "' '" + out + "'").c_str()), 0);
    QImage page(QString::fromStdString(out + "-1.png"));
    ASSERT_FALSE(page.isNull());
    int dark = 0;
    for (int y = 0; y < page.height(); ++y)
      for (int x = 0; x < page.width(); ++x) dark += qGray(page.pixel(x, y)) < 128;
    EXPECT_GT(dark, 200) << name;
    if (const char* shots = std::getenv("PAYROLL_SHOT_DIR"))
      page.save(QString::fromUtf8(shots) + "/" + name + "-printed.png");
    if (printed) *printed = page;
  }
  // The formed report in the preview window, kept as
  // PAYROLL_SHOT_DIR/<name>-preview.png.
  void CheckPreview(const char* name) {
    payroll::ShowReportPreview(payroll::ReportPreviewCalls(frmMain->rbReport1), [name](TForm* window) {
      QImage shot = window->Handle()->grab().toImage();
      EXPECT_FALSE(shot.isNull());
      if (const char* shots = std::getenv("PAYROLL_SHOT_DIR"))
        shot.save(QString::fromUtf8(shots) + "/" + name + "-preview.png");
    });
  }
  AnsiString LastBox() { return dialogs.Boxes.empty() ? AnsiString() : dialogs.Boxes.back().Text; }

  int previews = 0;
};

TEST(ReportTexts, MoneyFormatStrings) {
  EXPECT_EQ(payroll::MoneyFormatString(2), "0.00");
  EXPECT_EQ(payroll::MoneyFormatString(0), "0");
  EXPECT_EQ(payroll::MoneyFormatString(-1), "0");
  EXPECT_EQ(payroll::SummaryStructureTitle("部门绩效工资汇总表"), "岗位绩效");
  EXPECT_EQ(payroll::SummaryStructureTitle("临时工工资汇总表"), "临时工");
  EXPECT_EQ(payroll::SummaryStructureTitle("单位工资汇总表"), "普通职工");
}

TEST(ReportTexts, PaySheetFiltersAndTheRetiredOrTemporaryGroups) {
  EXPECT_EQ(payroll::PaySheetFilter(*payroll::PaySheetOf("职工工资单"), "0102", "01"), "zgbh = '0102*'");
  EXPECT_EQ(payroll::PaySheetFilter(*payroll::PaySheetOf("年薪人员工资单"), "0102", "01"),
            "zgqk='年薪人员' and (zgbh = '0102*')");
  EXPECT_EQ(payroll::PaySheetFilter(*payroll::PaySheetOf("临时工工资单"), "", "02"), "zgbh = '0298*'");
  EXPECT_FALSE(payroll::PaySheetOf("临时工工资单")->needsDepartment);
  EXPECT_EQ(payroll::PaySheetOf("单位工资汇总表"), nullptr);
  const std::pair<const char*, bool> groups[] = {{"0199", true}, {"019801", true}, {"0190", false}, {"01", false}, {"", false}};
  for (const auto& [code, refused] : groups) EXPECT_EQ(payroll::IsRetiredOrTemporaryGroup(code), refused) << code;
}

TEST(ReportTexts, ADepartmentCodeStaysOneLiteralInTheBonusSelectionAndThePaySheetFilters) {
  TTestPayrollDb data;
  auto selected = [&](const AnsiString& sql) {
    TUdbQuery q;
    q.SetDataBase(&data.DataBase());
    q.SQL()->SetText(sql);
    q.Open();
    int n = 0;
    for (q.First(); !q.Eof(); q.Next()) ++n;
    return n;
  };
  TUdbTable* gzk = data.OpenTable("gzk");
  auto filtered = [&](const AnsiString& filter) {
    gzk->SetFiltered(false);
    gzk->SetFilter(filter);
    gzk->SetFiltered(true);
    int n = 0;
    for (gzk->First(); !gzk->Eof(); gzk->Next()) ++n;
    return n;
  };
  ASSERT_GT(selected(payroll::BonusSelectionSql("01")), 0);
  ASSERT_GT(filtered(payroll::PaySheetFilter(*payroll::PaySheetOf("职工工资单"), "01", "01")), 0);
  // Codes with quotes in them: none is an employee's code prefix, so
  // nothing is listed, and nothing else happens.
  for (const char* code : {"01' or zgqk like '", "01'", "'"}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(selected(payroll::BonusSelectionSql(code)), 0);
    for (const char* sheet : {"职工工资单", "年薪人员工资单", "临时工工资单"})
      EXPECT_EQ(filtered(payroll::PaySheetFilter(*payroll::PaySheetOf(sheet), code, code)), 0) << sheet;
  }
}

// Department "1_" and department "12": every list of one department's
// people or children takes the code as it is, '_' and '%' included, and a
// code ending in a lead byte still makes a statement.
TEST(ReportTexts, ADepartmentCodesWildcardCharactersAreItsOwn) {
  TTestPayrollDb data;
  TUdbTable* bm = data.OpenTable("bm");
  TUdbTable* gzk = data.OpenTable("gzk");
  const char* const codes[] = {"1_", "12", "1%", "1\xC0"};
  double xh = 100;
  for (const char* code : codes) {
    bm->Append();
    bm->FieldByName("XH")->SetAsFloat(++xh);
    bm->FieldByName("BMBH")->SetAsString(code);
    bm->FieldByName("BMMC")->SetAsString(AnsiString("部门") + code);
    bm->Post();
    bm->Append();
    bm->FieldByName("XH")->SetAsFloat(++xh);
    bm->FieldByName("BMBH")->SetAsString(AnsiString(code) + "01");
    bm->FieldByName("BMMC")->SetAsString(AnsiString("科") + code);
    bm->Post();
    gzk->Append();
    gzk->FieldByName("ZGBH")->SetAsString(AnsiString(code) + "0001");
    gzk->FieldByName("XM")->SetAsString(code);
    gzk->FieldByName("ZGQK")->SetAsString("年薪人员");
    gzk->Post();
  }
  auto rows = [&](const AnsiString& sql, const char* field) {
    TUdbQuery q;
    q.SetDataBase(&data.DataBase());
    q.SQL()->SetText(sql);
    q.Open();
    std::vector<std::string> out;
    for (q.First(); !q.Eof(); q.Next()) out.push_back(q.FieldByName(field)->AsString());
    std::sort(out.begin(), out.end());
    return out;
  };
  auto filtered = [&](const AnsiString& filter) {
    gzk->SetFiltered(false);
    gzk->SetFilter(filter);
    gzk->SetFiltered(true);
    std::vector<std::string> out;
    for (gzk->First(); !gzk->Eof(); gzk->Next()) out.push_back(gzk->FieldByName("ZGBH")->AsString());
    return out;
  };
  for (const char* code : codes) {
    SCOPED_TRACE(code);
    const std::vector<std::string> own = {std::string(code) + "0001"};
    EXPECT_EQ(rows(payroll::BonusSelectionSql(code), "ZGBH"), own);
    for (const char* sheet : {"职工工资单", "年薪人员工资单"})
      EXPECT_EQ(filtered(payroll::PaySheetFilter(*payroll::PaySheetOf(sheet), code, code)), own) << sheet;
    const std::vector<std::string> department = {std::string("部门") + code, std::string("科") + code};
    EXPECT_EQ(rows(payroll::SummarySql("部门工资汇总表", {}, code), "单位名称"), department);
  }
  // Codes without wildcard characters keep their prefix meaning.
  EXPECT_EQ(filtered(payroll::PaySheetFilter(*payroll::PaySheetOf("职工工资单"), "0101", "01")),
            (std::vector<std::string>{"01010001", "01010002"}));
  EXPECT_EQ(rows(payroll::BonusSelectionSql("0101"), "ZGBH"), (std::vector<std::string>{"01010001", "01010002"}));
}

// The signature line drawn for a turned sheet: where it fits, it stays;
// where it does not, its texts close up from the printable right edge,
// each ending where the next begins, and none goes past the left edge.
TEST(ReportTexts, SignaturesStayWhereTheyFitAndCloseUpFromTheRightEdgeWhereNot) {
  const struct {
    int paperWidth, leftMargin, rightMargin;
    int lefts[3];
  } cases[] = {
      // A right margin of 0 is the printer's printable right edge: on the
      // virtual printer 18 units (5 mm) in from the sheet's edge.
      {3000, 0, 0, {200, 500, 884}},    // 1082-unit sheet, edge 1064: the last moves
      {4000, 0, 0, {200, 500, 900}},    // edge 1425: the layout fits
      {2100, 0, 0, {200, 500, 560}},    // edge 740: only the last moves
      {2100, 10, 20, {200, 496, 556}},  // right edge 756 - 20: the last two move
      {1000, 0, 0, {43, 103, 163}},     // edge 343: all three close up
      {500, 5, 0, {5, 5, 5}},           // edge 162: no further left than the left edge
  };
  if (QCoreApplication::instance()) rbPrinter()->SetPrinterIndex(rbPrinter()->DefaultPrinter());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.paperWidth);
    TrbPage page(256, c.paperWidth, 2970);
    page.LeftMargin = c.leftMargin;
    page.RightMargin = c.rightMargin;
    std::vector<TrbView*> line;
    const int lefts[] = {200, 500, 900}, widths[] = {60, 60, 180};
    for (int i = 0; i < 3; ++i) {
      auto* memo = new TrbMemoView;
      memo->SetBounds(lefts[i], 405, widths[i], 16);
      line.push_back(page.Add(memo));
    }
    payroll::KeepSignaturesOnPage(&page, line);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(line[i]->x, c.lefts[i]) << i;
  }
}

TEST(ReportTexts, RetirementCellsSplitTheCodeFromItsSuffix) {
  EXPECT_EQ(payroll::RetirementFieldText("F05*2", false), "[FrmData.TblGzk.\"F05\"*2]");
  EXPECT_EQ(payroll::RetirementFieldText("F05", true), "[SUM(FrmData.TblGzk.\"F05\")]");
}

TEST_F(Reports, RetirementTableListsTheUnitsRetiredWithTotals) {
  AddStructure("退休职工", "F01*2", "补贴", 10, 2, 1);
  ASSERT_TRUE(FrmData->TblBm->Locate("BMBH", "0101", {}));
  FrmLogin->LoginUserName = "张会计";
  Print("职工退休补贴表");
  ASSERT_EQ(previews, 1) << (dialogs.Boxes.empty() ? AnsiString() : dialogs.Boxes.back().Text);
  const auto texts = Formed(0);
  auto has = [&](const AnsiString& t) { return std::find(texts.begin(), texts.end(), t) != texts.end(); };
  EXPECT_TRUE(has("退休人员公司补贴发放情况表"));
  EXPECT_TRUE(has("王五"));       // 01990001, the unit's retired group
  EXPECT_FALSE(has("张三"));
  EXPECT_GE(std::count(texts.begin(), texts.end(), AnsiString("1800.00")), 2);  // row and total
  EXPECT_TRUE(has("制    表:  张会计"));
  EXPECT_FALSE(FrmData->TblGzk->Filtered());
  EXPECT_EQ(frmMain->rbReport1->Pages().Pages(0)->LeftMargin, 5);

  payroll::ShowReportPreview(payroll::ReportPreviewCalls(frmMain->rbReport1), [](TForm* window) {
    QImage shot = window->Handle()->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    if (const char* shots = std::getenv("PAYROLL_SHOT_DIR"))
      shot.save(QString::fromUtf8(shots) + "/app-retirement-preview.png");
  });
}

TEST_F(Reports, ColumnPassesGroupConsecutiveTitlesAndCloseATrailingGroup) {
  AddStructure("T", "F01", "应发,工资|基本", 10, 2, 1);
  AddStructure("T", "F02", "应发,工资|津贴", 5, 0, 2);
  AddStructure("T", "F03", "个,税", 8, 1, 3);
  AddStructure("T", "F04", "代扣|房租", 6, 2, 4);
  TUdbTable* t = FrmData->TblRptStru;
  t->SetFilterText("RptTitle='T'");
  t->SetFiltered(true);
  TrbPage page;
  const int end = payroll::AddColumnTitles(&page, t, 100, payroll::kSummaryColumns);
  EXPECT_EQ(end, 100 + (10 + 5 + 8 + 6) * 6);
  payroll::AddColumnValues(&page, t, 100, payroll::kSummaryColumns,
                           [](const AnsiString& f) { return "[v." + f + "]"; });
  t->SetFiltered(false);
  const auto m = Memos(&page);
  ASSERT_EQ(m.size(), 10u);
  auto at = [&](int i, int x, int y, int dx, int dy, const char* text) {
    EXPECT_EQ(m[i].x, x) << i;
    EXPECT_EQ(m[i].y, y) << i;
    EXPECT_EQ(m[i].dx, dx) << i;
    EXPECT_EQ(m[i].dy, dy) << i;
    EXPECT_EQ(m[i].text, text) << i;
  };
  at(0, 100, 104, 60, 16, "基本");
  at(1, 160, 104, 30, 16, "津贴");
  at(2, 100, 88, 90, 16, "应发|工资");  // one group title over both, two lines
  at(3, 190, 88, 48, 32, "个|税");
  at(4, 238, 104, 36, 16, "房租");
  at(5, 238, 88, 36, 16, "代扣");  // the trailing group still gets its title
  at(6, 100, 150, 60, 16, "[v.F01]");
  EXPECT_EQ(m[6].format, 0x0104022E);
  EXPECT_EQ(m[6].formatStr, "0.00");
  EXPECT_EQ(m[7].formatStr, "0");
  EXPECT_EQ(m[8].formatStr, "0.0");
  at(9, 238, 150, 36, 16, "[v.F04]");
}

TEST_F(Reports, VariablesAreAnsweredByExactNameOnly) {
  FrmLogin->LoginUserName = "张会计";
  frmMain->LblJJBm->SetCaption("财务科");
  const std::pair<const char*, const char*> cases[] = {
      {"ZBR", "张会计"}, {"DWMC", "测试单位"}, {"BMMC", "财务科"}, {"zbr", "untouched"}, {"PAGE#", "untouched"}};
  for (const auto& [name, expected] : cases) {
    Variant v("untouched");
    frmMain->rbReport1GetValue(name, v);
    EXPECT_EQ(v.AsString(), expected) << name;
  }
}

TEST_F(Reports, RefusalsLeaveTheReportUnshown) {
  Print("");
  frmMain->TreeViewBm->SetSelected(nullptr);
  Print("部门工资汇总表");
  EXPECT_EQ(Texts(), (std::vector<AnsiString>{payroll::kSummaryNoReport, payroll::kSummaryNoDepartment}));
  EXPECT_EQ(previews, 0);
}

TEST_F(Reports, UnitSummaryFormsPrintsAndPreviews) {
  AddStructure("普通职工", "F02", "应发,工资|岗位", 10, 2, 2);
  AddStructure("普通职工", "F01", "应发,工资|基本", 10, 2, 1);
  TUdbTable* bm = FrmData->TblBm;
  ASSERT_TRUE(bm->Locate("BMBH", "01", {}));
  bm->Edit();
  bm->FieldByName("F01")->SetAsFloat(3100);
  bm->FieldByName("F02")->SetAsFloat(250.5);
  bm->Post();
  FrmLogin->LoginUserName = "张会计";

  Print("单位工资汇总表");
  ASSERT_EQ(previews, 1) << (dialogs.Boxes.empty() ? AnsiString() : dialogs.Boxes.back().Text);
  TrbReport* r = frmMain->rbReport1;
  ASSERT_EQ(r->EMFPages().Count(), 1);
  const auto texts = Formed(0);
  auto has = [&](const AnsiString& t) { return std::find(texts.begin(), texts.end(), t) != texts.end(); };
  EXPECT_TRUE(has("测试单位单位工资汇总表"));
  EXPECT_TRUE(has("单位（盖章）：测试单位"));
  EXPECT_TRUE(has("第1页 共1页"));  // no trailing blanks: centred, they pushed the number off its box
  EXPECT_TRUE(has("单位名称"));
  EXPECT_TRUE(has("应发|工资"));
  EXPECT_TRUE(has("总部"));
  EXPECT_TRUE(has("3100.00"));
  EXPECT_TRUE(has("250.50"));
  EXPECT_TRUE(has("制    表:  张会计"));
  EXPECT_FALSE(FrmData->TblRptStru->Active());
  // The paper without a rptPaper row: code 1, portrait.
  EXPECT_EQ(r->Pages().Pages(0)->pgOr, 0);

  // Printed to a PDF file, its page rendered.
  if (!rbPrinter()->HasSystemPrinters()) {
    const AnsiString pdf = db->Folder() + "summary.pdf";
    rbPrinter()->Printer()->SetOutputFileName(pdf);
    r->PrintPreparedReport("", 1, true, ppAll);
    rbPrinter()->Printer()->SetOutputFileName("");
    ASSERT_TRUE(std::filesystem::exists(MapPath(pdf)));
    if (std::system("command -v pdftoppm >/dev/null 2>&1") == 0) {
      const std::string out = MapPath(db->Folder() + "summary");
      const std::string cmd = "pdftoppm -r 60 -f 1 -l 1 -png '" + MapPath(pdf) + "' '" + out + "'";
      ASSERT_EQ(std::system(cmd.c_str()), 0);
      QImage page(QString::fromStdString(out + "-1.png"));
      ASSERT_FALSE(page.isNull());
      int dark = 0;
      for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) dark += qGray(page.pixel(x, y)) < 128;
      EXPECT_GT(dark, 200) << "frames and texts on the printed page";
      if (const char* shots = std::getenv("PAYROLL_SHOT_DIR"))
        page.save(QString::fromUtf8(shots) + "/app-summary-printed.png");
    }
  }

  // The preview window over the formed report.
  payroll::ShowReportPreview(payroll::ReportPreviewCalls(r), [](TForm* window) {
    QImage shot = window->Handle()->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    if (const char* shots = std::getenv("PAYROLL_SHOT_DIR"))
      shot.save(QString::fromUtf8(shots) + "/app-summary-preview.png");
  });
}

// Names operators stored are printed as typed: never evaluated as report
// expressions, in every report built in code.
TEST_F(Reports, StoredNamesWithBracketsArePrintedAsTyped) {
  const AnsiString unit = "[1+2]单位A[B";
  const AnsiString oper = "[FrmData.TblUser.\"UserPass\"]";
  const AnsiString oldUnit = DwMc;
  DwMc = unit;
  FrmLogin->LoginUserName = oper;
  AddStructure("普通职工", "F01", "A[B,[2*3]", 10, 2, 1);
  BmNames = {"总部"};
  BmCodes = {"01"};
  TTreeNode* top = frmMain->TreeViewBm->Items()->Add(nullptr, "总部(01)");
  frmMain->TreeViewBm->SetSelected(top);
  struct TCase {
    const char* report;
    std::vector<AnsiString> texts;
  };
  const TCase cases[] = {
      {"单位工资汇总表",
       {unit + "单位工资汇总表", "单位（盖章）：" + unit, "制    表:  " + oper, "A[B|[2*3]"}},
      {"职工工资单", {unit + "职工工资单", "制    表:  " + oper, "A[B|[2*3]"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.report);
    previews = 0;
    Print(c.report);
    ASSERT_EQ(previews, 1) << (dialogs.Boxes.empty() ? AnsiString() : dialogs.Boxes.back().Text);
    const auto texts = Formed(0);
    for (const AnsiString& t : c.texts)
      EXPECT_NE(std::find(texts.begin(), texts.end(), t), texts.end()) << t;
    for (const AnsiString& t : texts) {
      EXPECT_EQ(t.find("Secret"), std::string::npos) << t;
      EXPECT_EQ(t.find("abc"), std::string::npos) << t;
    }
  }
  DwMc = oldUnit;
}

TEST_F(Reports, WagePaySheetPrintsABlockPerEmployeeOfTheDepartment) {
  AddStructure("普通职工", "F02", "岗位,工资", 10, 2, 2);
  AddStructure("普通职工", "F01", "基本,工资", 10, 0, 1);
  BmNames = {"总部", "财务科", "离退休"};
  BmCodes = {"01", "0101", "0199"};
  TTreeNode* top = frmMain->TreeViewBm->Items()->Add(nullptr, "总部(01)");
  TTreeNode* retired = frmMain->TreeViewBm->Items()->Add(nullptr, "离退休(0199)");

  frmMain->TreeViewBm->SetSelected(retired);
  Print("职工工资单");
  EXPECT_EQ(Texts(), std::vector<AnsiString>{payroll::kRetiredOrTemporary});
  EXPECT_EQ(previews, 0);

  frmMain->TreeViewBm->SetSelected(top);
  Print("职工工资单");
  ASSERT_EQ(previews, 1);
  TrbReport* r = frmMain->rbReport1;
  ASSERT_GE(r->EMFPages().Count(), 1);
  std::vector<AnsiString> all;
  for (int p = 0; p < r->EMFPages().Count(); ++p)
    for (const AnsiString& t : Formed(p)) all.push_back(t);
  auto count = [&](const AnsiString& t) { return std::count(all.begin(), all.end(), t); };
  EXPECT_EQ(count("测试单位职工工资单"), r->EMFPages().Count());
  EXPECT_EQ(count("基本|工资"), 3);  // each block carries its titles
  EXPECT_EQ(count("张三"), 1);
  EXPECT_EQ(count("01990001"), 1);
  EXPECT_EQ(count("1000"), 1);     // RptDec 0
  EXPECT_EQ(count("250.50"), 1);   // RptDec 2
  EXPECT_TRUE(FrmData->TblGzk->Filtered());  // the sheet's filter stays

  if (!rbPrinter()->HasSystemPrinters() && std::system("command -v pdftoppm >/dev/null 2>&1") == 0) {
    const AnsiString pdf = db->Folder() + "sheet.pdf";
    rbPrinter()->Printer()->SetOutputFileName(pdf);
    r->PrintPreparedReport("", 1, true, ppAll);
    rbPrinter()->Printer()->SetOutputFileName("");
    const std::string out = MapPath(db->Folder() + "sheet");
    ASSERT_EQ(std::system(("pdftoppm -r 60 -f 1 -l 1 -png '" + MapPath(pdf) + "' '" + out + "'").c_str()), 0);
    QImage page(QString::fromStdString(out + "-1.png"));
    ASSERT_FALSE(page.isNull());
    if (const char* shots = std::getenv("PAYROLL_SHOT_DIR"))
      page.save(QString::fromUtf8(shots) + "/app-paysheet-printed.png");
  }
}

TEST_F(Reports, BonusSheetComesFromTheTemplateWithTheVariables) {
  const AnsiString tmpl = db->Folder() + "jjff.rbf";
  payroll::WriteBonusTemplate(tmpl);
  ASSERT_TRUE(FileExists(tmpl));
  FrmLogin->LoginUserName = "张会计";
  TUdbTable* gzk = FrmData->TblGzk;
  ASSERT_TRUE(gzk->Locate("ZGBH", "01010002", {}));
  gzk->Edit();
  gzk->FieldByName("ZGQK")->SetAsString("退休职工");  // left out of the sheet
  gzk->Post();
  ASSERT_TRUE(gzk->Locate("ZGBH", "01010001", {}));
  gzk->Edit();
  gzk->FieldByName("prix")->SetAsFloat(300.5);
  gzk->Post();

  frmMain->SpdBtnJJprint->OnClick(frmMain->SpdBtnJJprint);  // no department chosen
  EXPECT_EQ(Texts(), std::vector<AnsiString>{payroll::kNoBonusDepartment});
  EXPECT_EQ(previews, 0);

  CurBmBh = "01";
  frmMain->LblJJBm->SetCaption("总部");
  frmMain->SpdBtnJJprint->OnClick(frmMain->SpdBtnJJprint);
  ASSERT_EQ(previews, 1);
  auto texts = Formed(0);
  auto has = [&](const AnsiString& t) { return std::find(texts.begin(), texts.end(), t) != texts.end(); };
  EXPECT_TRUE(has("测试单位奖金发放表"));
  EXPECT_TRUE(has("部门：总部"));
  EXPECT_TRUE(has("01010001"));
  EXPECT_TRUE(has("01990001"));
  EXPECT_FALSE(has("01010002"));
  EXPECT_TRUE(has("300.50"));
  EXPECT_TRUE(has("制表：张会计"));
  EXPECT_TRUE(has("第1页 共1页"));
  EXPECT_EQ(frmMain->rbDBDataSet->DataSet(), gzk);  // handed back

  if (!rbPrinter()->HasSystemPrinters() && std::system("command -v pdftoppm >/dev/null 2>&1") == 0) {
    const AnsiString pdf = db->Folder() + "bonus.pdf";
    rbPrinter()->Printer()->SetOutputFileName(pdf);
    frmMain->rbReport1->PrintPreparedReport("", 1, true, ppAll);
    rbPrinter()->Printer()->SetOutputFileName("");
    const std::string out = MapPath(db->Folder() + "bonus");
    ASSERT_EQ(std::system(("pdftoppm -r 60 -f 1 -l 1 -png '" + MapPath(pdf) + "' '" + out + "'").c_str()), 0);
    QImage page(QString::fromStdString(out + "-1.png"));
    ASSERT_FALSE(page.isNull());
    if (const char* shots = std::getenv("PAYROLL_SHOT_DIR"))
      page.save(QString::fromUtf8(shots) + "/app-bonus-printed.png");
  }

  // The report page's entry: no rows for a department without employees,
  // and a missing template is named without a preview.
  dialogs.Boxes.clear();
  CurBmBh = "0177";
  Print("奖金发放表");
  EXPECT_EQ(Texts(), std::vector<AnsiString>{payroll::kNoPrintEmployees});
  dialogs.Boxes.clear();
  DeleteFile(tmpl);
  CurBmBh = "01";
  Print("奖金发放表");
  EXPECT_EQ(Texts(), std::vector<AnsiString>{payroll::kMissingBonusTemplate});
  EXPECT_EQ(previews, 1);
}

TEST_F(Reports, ADamagedOrMissingBonusTemplateIsReportedAndTheLastTemplateIsNotPrinted) {
  const AnsiString tmpl = db->Folder() + "jjff.rbf";
  payroll::WriteBonusTemplate(tmpl);
  CurBmBh = "01";
  frmMain->LblJJBm->SetCaption("总部");
  frmMain->SpdBtnJJprint->OnClick(frmMain->SpdBtnJJprint);
  ASSERT_EQ(previews, 1);  // the report now holds the bonus template
  {
    TFileStream f(tmpl, fmOpenReadWrite);
    f.SetSize(f.Size() / 2);  // cut in the middle of its objects
  }
  struct Entry {
    const char* what;
    std::function<void()> run;
  } entries[] = {
      {"bonus page button", [&] { frmMain->SpdBtnJJprint->OnClick(frmMain->SpdBtnJJprint); }},
      {"report page", [&] { Print("奖金发放表"); }},
  };
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.what);
    dialogs.Boxes.clear();
    e.run();
    EXPECT_EQ(Texts(), std::vector<AnsiString>{"不支持的RBF格式"});
    EXPECT_EQ(previews, 1);
    EXPECT_EQ(frmMain->rbDBDataSet->DataSet(), FrmData->TblGzk);
  }
  DeleteFile(tmpl);
  dialogs.Boxes.clear();
  frmMain->SpdBtnJJprint->OnClick(frmMain->SpdBtnJJprint);
  EXPECT_EQ(Texts(), std::vector<AnsiString>{payroll::kMissingBonusTemplate});
  EXPECT_EQ(previews, 1);
}

using TTexts = std::vector<AnsiString>;
bool Holds(const TTexts& texts, const AnsiString& t) { return std::find(texts.begin(), texts.end(), t) != texts.end(); }
int Position(const TTexts& texts, const AnsiString& t) {
  return int(std::find(texts.begin(), texts.end(), t) - texts.begin());
}

TEST_F(Reports, TemporarySummaryListsTheChosenDepartmentWithTheTemporaryColumns) {
  AddStructure("临时工", "F02", "岗位,工资", 10, 2, 1);
  AddStructure("普通职工", "F01", "基本,工资", 10, 2, 1);
  SetDepartmentTotal("01", "F02", 500);
  SetDepartmentTotal("0101", "F02", 300.25);
  SetDepartmentTotal("0199", "F02", 77);
  ChooseDepartment("总部(3)");

  Print("临时工工资汇总表");
  ASSERT_EQ(previews, 1) << LastBox();
  const TTexts texts = AllFormed();
  EXPECT_TRUE(Holds(texts, "测试单位临时工工资汇总表"));
  EXPECT_TRUE(Holds(texts, "单位：总部"));
  EXPECT_TRUE(Holds(texts, "部门名称"));
  EXPECT_TRUE(Holds(texts, "岗位|工资"));
  EXPECT_FALSE(Holds(texts, "基本|工资"));  // the ordinary staff's columns
  // The department and its children in sequence order, the retired
  // group left out.
  EXPECT_LT(Position(texts, "总部"), Position(texts, "财务科"));
  EXPECT_TRUE(Holds(texts, "财务科"));
  EXPECT_FALSE(Holds(texts, "离退休"));
  EXPECT_TRUE(Holds(texts, "500.00"));
  EXPECT_TRUE(Holds(texts, "300.25"));
  EXPECT_FALSE(Holds(texts, "77.00"));
  EXPECT_FALSE(frmMain->Adoquery1->Active());
  CheckPrintedPage("app-temporary-summary");
  CheckPreview("app-temporary-summary");
}

TEST_F(Reports, TemporaryPaySheetListsTheUnitsTemporaryGroupThroughTheRegisterFilter) {
  AddStructure("临时工", "F02", "岗位,工资", 9, 2, 1);
  AddStructure("临时工", "F01+F02", "合计", 10, 2, 2);  // an expression over codes
  AddStructure("普通职工", "F01", "基本,工资", 10, 2, 1);
  AddEmployee("01980001", "赵临时", "临时工", 800, 120.5);
  AddEmployee("02980001", "钱临时", "临时工", 700, 100);  // another unit
  TUdbTable* bm = FrmData->TblBm;
  bm->Append();
  bm->FieldByName("BMBH")->SetAsString("03");
  bm->FieldByName("BMMC")->SetAsString("三分厂");
  bm->Post();
  frmMain->TreeViewBm->SetSelected(nullptr);  // no department needed

  ASSERT_TRUE(bm->Locate("BMBH", "0101", {}));
  Print("临时工工资单");
  ASSERT_EQ(previews, 1) << LastBox();
  const TTexts texts = AllFormed();
  EXPECT_TRUE(Holds(texts, "测试单位临时工工资单"));
  EXPECT_TRUE(Holds(texts, "赵临时"));
  EXPECT_TRUE(Holds(texts, "01980001"));
  EXPECT_FALSE(Holds(texts, "钱临时"));
  EXPECT_FALSE(Holds(texts, "张三"));
  EXPECT_TRUE(Holds(texts, "岗位|工资"));
  EXPECT_TRUE(Holds(texts, "120.50"));
  EXPECT_TRUE(Holds(texts, "920.50"));
  EXPECT_FALSE(Holds(texts, "基本|工资"));
  TUdbTable* gzk = FrmData->TblGzk;
  EXPECT_TRUE(gzk->Filtered());  // the sheet's filter stays
  EXPECT_EQ(gzk->Filter(), "zgbh = '0198*'");
  EXPECT_EQ(gzk->RecordCount(), 1);
  CheckPrintedPage("app-temporary-sheet");
  CheckPreview("app-temporary-sheet");

  // A unit without a temporary group has nothing to print.
  ASSERT_TRUE(bm->Locate("BMBH", "03", {}));
  Print("临时工工资单");
  EXPECT_EQ(LastBox(), payroll::kNoPrintEmployees);
  EXPECT_EQ(previews, 1);
}

TEST_F(Reports, UnitWideSheetsPrintTheUnitChosenInTheTree) {
  AddStructure("临时工", "F02", "岗位,工资", 9, 2, 1);
  AddStructure("退休职工", "F01", "补贴", 10, 2, 1);
  AddEmployee("01980001", "赵临时", "临时工", 800, 120.5);
  AddEmployee("02980001", "钱临时", "临时工", 700, 100);
  AddEmployee("02990001", "孙退休", "退休职工", 900, 0);
  TUdbTable* bm = FrmData->TblBm;
  bm->Append();
  bm->FieldByName("BMBH")->SetAsString("02");
  bm->FieldByName("BMMC")->SetAsString("分厂");
  bm->Post();
  ASSERT_EQ(bm->FieldByName("BMBH")->AsString(), "02");  // the table stands on the other unit
  ChooseDepartment("财务科(2)");

  Print("临时工工资单");
  ASSERT_EQ(previews, 1) << LastBox();
  TTexts texts = AllFormed();
  EXPECT_TRUE(Holds(texts, "赵临时"));
  EXPECT_FALSE(Holds(texts, "钱临时"));

  Print("职工退休补贴表");
  ASSERT_EQ(previews, 2) << LastBox();
  texts = AllFormed();
  EXPECT_TRUE(Holds(texts, "王五"));
  EXPECT_FALSE(Holds(texts, "孙退休"));
}

TEST_F(Reports, AnnualSalarySheetListsOnlyTheDepartmentsAnnualStaff) {
  AddStructure("年薪人员", "F01", "月薪", 9, 0, 1);
  AddStructure("年薪人员", "F01*12", "年薪", 10, 2, 2);
  AddStructure("普通职工", "F02", "岗位,工资", 10, 2, 1);
  TUdbTable* gzk = FrmData->TblGzk;
  ASSERT_TRUE(gzk->Locate("ZGBH", "01010002", {}));
  gzk->Edit();
  gzk->FieldByName("ZGQK")->SetAsString("年薪人员");
  gzk->Post();
  AddEmployee("01990002", "孙年薪", "年薪人员", 3000, 0);  // another department
  ChooseDepartment("财务科(2)");

  Print("年薪人员工资单");
  ASSERT_EQ(previews, 1) << LastBox();
  const TTexts texts = AllFormed();
  EXPECT_TRUE(Holds(texts, "测试单位年薪人员工资单"));
  EXPECT_TRUE(Holds(texts, "部门：财务科"));
  EXPECT_TRUE(Holds(texts, "李四"));
  EXPECT_TRUE(Holds(texts, "1200"));      // RptDec 0
  EXPECT_TRUE(Holds(texts, "14400.00"));  // F01*12
  EXPECT_TRUE(Holds(texts, "年薪"));
  EXPECT_FALSE(Holds(texts, "张三"));     // in the department, not annual staff
  EXPECT_FALSE(Holds(texts, "孙年薪"));   // annual staff of another department
  EXPECT_FALSE(Holds(texts, "岗位|工资"));
  CheckPrintedPage("app-annual-sheet");
  CheckPreview("app-annual-sheet");
}

TEST_F(Reports, PerformanceSheetPrintsThePerformanceColumnsPerEmployee) {
  AddStructure("岗位绩效", "F02*2", "绩效,工资", 10, 2, 1);
  AddStructure("普通职工", "F01", "基本,工资", 10, 2, 1);
  TUdbTable* gzk = FrmData->TblGzk;
  ASSERT_TRUE(gzk->Locate("ZGBH", "01010002", {}));
  gzk->Edit();
  gzk->FieldByName("F02")->SetAsFloat(100);
  gzk->Post();
  ChooseDepartment("财务科(2)");

  Print("绩效工资单");
  ASSERT_EQ(previews, 1) << LastBox();
  const TTexts texts = AllFormed();
  auto count = [&](const AnsiString& t) { return std::count(texts.begin(), texts.end(), t); };
  EXPECT_TRUE(Holds(texts, "测试单位绩效工资单"));
  EXPECT_EQ(count("绩效|工资"), 2);  // each employee's block carries the titles
  EXPECT_EQ(count("张三"), 1);
  EXPECT_EQ(count("李四"), 1);
  EXPECT_FALSE(Holds(texts, "王五"));
  EXPECT_TRUE(Holds(texts, "501.00"));  // 250.5 * 2
  EXPECT_TRUE(Holds(texts, "200.00"));  // 100 * 2
  EXPECT_FALSE(Holds(texts, "基本|工资"));
  CheckPrintedPage("app-performance-sheet");
  CheckPreview("app-performance-sheet");
}

TEST_F(Reports, TheReportsPaperRowSetsTheSheetAndItsOrientation) {
  {
    TUdbTable paper;
    paper.SetDataBase(FrmData->UdbDataBase1);
    paper.SetTableName("rptPaper");
    paper.Open();
    const std::tuple<const char*, int, int> rows[] = {{"单位工资汇总表", 1, 40}, {"单位绩效工资汇总表", 0, 0}};
    for (const auto& [name, type, margin] : rows) {
      paper.Append();
      paper.FieldByName("rptName")->SetAsString(name);
      paper.FieldByName("paperIdx")->SetAsInteger(9);  // A4, 210 x 297 mm
      paper.FieldByName("paperWidth")->SetAsInteger(2100);
      paper.FieldByName("paperHeight")->SetAsInteger(2970);
      paper.FieldByName("paperType")->SetAsInteger(type);
      paper.FieldByName("leftMarg")->SetAsInteger(margin);
      paper.Post();
    }
    paper.Close();
  }
  // Design units are 18 to 5 mm: an A4 sheet is 756 wide upright and
  // 1069 wide turned.
  const struct {
    const char* report;
    int orientation, width, height, nameTitleLeft;
  } cases[] = {{"单位工资汇总表", 1, 1069, 756, 40}, {"单位绩效工资汇总表", 0, 756, 1069, 0}};
  for (const auto& c : cases) {
    Print(c.report);
    TrbPage* page = frmMain->rbReport1->Pages().Pages(0);
    EXPECT_EQ(page->pgOr, c.orientation) << c.report;
    EXPECT_EQ(page->PageWidth(), c.width) << c.report;
    EXPECT_EQ(page->PageHeight(), c.height) << c.report;
    const auto memos = Memos(page);
    const auto title = std::find_if(memos.begin(), memos.end(), [](const TText& t) { return t.text == "单位名称"; });
    ASSERT_NE(title, memos.end());
    EXPECT_EQ(title->x, c.nameTitleLeft) << c.report;
    // The printed sheet lies as the page does.
    QImage printed;
    CheckPrintedPage(c.orientation ? "app-landscape-summary" : "app-portrait-summary", &printed);
    if (!printed.isNull()) {
      EXPECT_EQ(printed.width() > printed.height(), c.orientation == 1) << c.report;
    }
  }
  EXPECT_EQ(previews, 2);
}

// The report's "正在准备报表" window stands on the screen while the pages
// are formed, its page counter moves on page by page, and it is gone when
// the preview opens.  The window is kept as PAYROLL_SHOT_DIR/
// app-report-progress.png.
TEST_F(Reports, PreparingAPaySheetShowsTheProgressWindowWithItsPageCounter) {
  AddStructure("普通职工", "F01", "基本,工资", 10, 0, 1);
  for (int i = 1; i <= 40; ++i) {
    char code[16];
    std::snprintf(code, sizeof code, "0102%04d", i);
    AddEmployee(code, "职工", "在职", 1000 + i, 0);
  }
  auto progressWindow = []() -> TrbProgressForm* {
    for (int i = 0; i < Screen->FormCount(); ++i)
      if (auto* f = dynamic_cast<TrbProgressForm*>(Screen->Forms(i)); f && f->Visible() && f->Handle()->isVisible())
        return f;
    return nullptr;
  };
  std::vector<std::string> labels;
  QImage shot;
  frmMain->rbReport1->OnEndPage = [&](int) {
    TrbProgressForm* f = progressWindow();
    if (!f) {
      labels.push_back("(no window)");
      return;
    }
    EXPECT_TRUE(f->Handle()->windowTitle().startsWith(QString::fromUtf8(reinterpret_cast<const char*>(u8"正在准备报表"))));
    labels.push_back(AnsiToUtf8(f->Label1->Caption()));
    if (shot.isNull() && labels.size() >= 3) shot = f->Handle()->grab().toImage();
  };
  int windowsAtPreview = -1;
  TrbReport::PreviewHook() = [&](TrbReport*) {
    ++previews;
    windowsAtPreview = progressWindow() ? 1 : 0;
  };
  ChooseDepartment("测试科(0102)");
  Print("职工工资单");
  frmMain->rbReport1->OnEndPage = nullptr;
  ASSERT_EQ(previews, 1);
  EXPECT_EQ(windowsAtPreview, 0);
  const int count = frmMain->rbReport1->EMFPages().Count();
  ASSERT_GE(count, 3);
  ASSERT_GE(labels.size(), static_cast<size_t>(count));
  // The final pass of the two: "正在处理页:  n 从 total".
  const std::string last = labels.back();
  EXPECT_NE(last.find(AnsiToUtf8("正在处理页:  " + IntToStr(count - 1) + " 从 " + IntToStr(count))), std::string::npos)
      << last;
  EXPECT_EQ(std::count(labels.begin(), labels.end(), std::string("(no window)")), 0);
  ASSERT_FALSE(shot.isNull());
  if (const char* shots = std::getenv("PAYROLL_SHOT_DIR"))
    shot.save(QString::fromUtf8(shots) + "/app-report-progress.png");
}

// The text of a PDF file as poppler reads it, one string per page.
std::vector<std::string> PdfPages(const std::string& pdf) {
  std::string text;
  if (FILE* pipe = popen(("pdftotext -layout '" + pdf + "' - 2>/dev/null").c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) text.append(buf, n);
    pclose(pipe);
  }
  std::vector<std::string> pages;
  for (size_t at = 0, ff; (ff = text.find('\f', at)) != std::string::npos; at = ff + 1)
    pages.push_back(text.substr(at, ff - at));
  return pages;
}

// A department of n employees on a landscape A4 pay sheet, its paper row
// as the office keeps it.  Every formed page carries employee blocks (the
// signature line never stands alone on a last page), and the sheet
// printed to a PDF file holds every page, in order, each employee once.
TEST_F(Reports, PaySheetPagesAllCarryEmployeesAndAllReachThePdfFileInOrder) {
  AddStructure("普通职工", "F01", "基本,工资", 10, 0, 1);
  AddStructure("普通职工", "F02", "岗位,工资", 10, 2, 2);
  {
    TUdbTable paper;
    paper.SetDataBase(FrmData->UdbDataBase1);
    paper.SetTableName("rptPaper");
    paper.Open();
    paper.Append();
    paper.FieldByName("rptName")->SetAsString("职工工资单");
    paper.FieldByName("paperIdx")->SetAsInteger(9);
    paper.FieldByName("paperWidth")->SetAsInteger(2100);
    paper.FieldByName("paperHeight")->SetAsInteger(2970);
    paper.FieldByName("paperType")->SetAsInteger(1);
    paper.FieldByName("leftMarg")->SetAsInteger(0);
    paper.Post();
  }
  const bool pdfReadable = !rbPrinter()->HasSystemPrinters() && std::system("command -v pdftotext >/dev/null 2>&1") == 0;
  int added = 0;
  // Counts that fill pages exactly, leave one row over, or leave the
  // signature line no room.
  for (int n : {1, 12, 13, 14, 27}) {
    for (; added < n; ++added) {
      char code[16];
      std::snprintf(code, sizeof code, "0102%04d", added + 1);
      AddEmployee(code, "职工", "在职", 1000 + added, 0);
    }
    ChooseDepartment("测试科(0102)");
    Print("职工工资单");
    TrbReport* r = frmMain->rbReport1;
    const int count = r->EMFPages().Count();
    ASSERT_GE(count, 1) << n << " " << LastBox();
    // Each employee's block opens with the month and then the code.
    const AnsiString month = FormatDateTime("yyyy", Date()) + "年" + FormatDateTime("mm", Date()) + "月";
    std::vector<AnsiString> codes;
    for (int p = 0; p < count; ++p) {
      const std::vector<AnsiString> texts = Formed(p);
      int onPage = 0;
      for (size_t i = 0; i + 1 < texts.size(); ++i)
        if (texts[i] == month) {
          codes.push_back(texts[i + 1]);
          ++onPage;
        }
      EXPECT_GT(onPage, 0) << n << " employees: page " << p + 1 << " of " << count << " has no employee";
    }
    for (int i = 1; i <= n; ++i) {
      char code[16];
      std::snprintf(code, sizeof code, "0102%04d", i);
      EXPECT_EQ(std::count(codes.begin(), codes.end(), AnsiString(code)), 1) << code << " of " << n;
    }
    if (!pdfReadable || n != 27) continue;
    const AnsiString pdf = db->Folder() + "paysheet" + IntToStr(n) + ".pdf";
    rbPrinter()->Printer()->SetOutputFileName(pdf);
    r->PrintPreparedReport("", 1, true, ppAll);
    rbPrinter()->Printer()->SetOutputFileName("");
    const std::vector<std::string> pages = PdfPages(MapPath(pdf));
    ASSERT_EQ(static_cast<int>(pages.size()), count) << n;
    size_t next = 0;
    for (int p = 0; p < count; ++p) {
      const std::string& page = pages[static_cast<size_t>(p)];
      const std::string number = AnsiToUtf8("第" + IntToStr(p + 1) + "页 共" + IntToStr(count) + "页");
      EXPECT_NE(page.find(number), std::string::npos) << "page " << p + 1;
      for (size_t at = 0; next < codes.size() && (at = page.find(codes[next], at)) != std::string::npos; ++next) {
      }
    }
    EXPECT_EQ(next, codes.size()) << "employees missing or out of order in the PDF file";
  }
}


// ---- The built reports object by object ----
//
// Each report is printed over the test database on a sheet its layout
// fits (the summaries on a turned A3, wide enough that nothing moves in
// from the right edge) with a left margin of 30, and the objects of its
// page are read back in order and
// compared with the report's layout table: band type, place and size,
// frame sides, text, alignment, font, size, band alignment, format.

// One object of a built page.  A band has a band type and its text is the
// data set name; a text object has band -1.
struct TPlaced {
  int band = -1;
  AnsiString frame;  // sides as the letters L, R, T, B in that order
  int left = 0, top = 0, width = 0, height = 0;
  AnsiString text;   // lines joined by "|"
  AnsiString align;  // horizontal letter (L, C, R), then vertical (T, M, B)
  AnsiString font;
  int size = 0, bandAlign = 0;
  int gapX = 0, gapY = 0;
  int format = 0;
  AnsiString formatStr;
  bool operator==(const TPlaced& o) const {
    return std::tie(band, frame, left, top, width, height, text, align, font, size, bandAlign, gapX, gapY, format,
                    formatStr) == std::tie(o.band, o.frame, o.left, o.top, o.width, o.height, o.text, o.align, o.font,
                                           o.size, o.bandAlign, o.gapX, o.gapY, o.format, o.formatStr);
  }
};

void PrintTo(const TPlaced& p, std::ostream* os) {
  if (p.band >= 0) {
    *os << "band " << p.band << " top " << p.top << " height " << p.height << " '" << AnsiToUtf8(p.text) << "'";
    return;
  }
  *os << "'" << AnsiToUtf8(p.text) << "' frame '" << p.frame << "' (" << p.left << ", " << p.top << ", " << p.width
      << ", " << p.height << ") " << p.align << " " << AnsiToUtf8(p.font) << " " << p.size << " band align "
      << p.bandAlign << " gaps " << p.gapX << "," << p.gapY << " format " << std::hex << p.format << std::dec << " '"
      << p.formatStr << "'";
}

AnsiString FrameLetters(int sides) {
  AnsiString s;
  if (sides & frLeft) s += "L";
  if (sides & frRight) s += "R";
  if (sides & frTop) s += "T";
  if (sides & frBottom) s += "B";
  return s;
}

AnsiString AlignLetters(int a) {
  const int h = a & 3;
  AnsiString s = h == rbtaRight ? "R" : h == rbtaCenter ? "C" : h == rbtaJustify ? "J" : "L";
  s += (a & rbtaBottom) ? "B" : (a & rbtaMiddle) ? "M" : "T";
  return s;
}

std::vector<TPlaced> Placed(TrbPage* page) {
  std::vector<TPlaced> out;
  for (const auto& o : page->Objects) {
    TPlaced p;
    p.top = o->y;
    p.height = o->dy;
    if (o->Typ == gtBand) {
      auto* b = static_cast<TrbBandView*>(o.get());
      p.band = b->BandType();
      p.text = b->DataSource();
    } else {
      auto* m = static_cast<TrbMemoView*>(o.get());
      p.frame = FrameLetters(m->FrameTyp);
      p.left = m->x;
      p.width = m->dx;
      p.text = JoinedLines(m);
      p.align = AlignLetters(m->Alignment);
      p.font = m->FontName;
      p.size = m->FontSize;
      p.bandAlign = m->BandAlign;
      p.gapX = m->GapX;
      p.gapY = m->GapY;
      p.format = m->Format;
      p.formatStr = m->FormatStr;
    }
    out.push_back(p);
  }
  return out;
}

// The rows of a layout table.
TPlaced Band(int type, int top, int height, const char* dataSet = "") {
  TPlaced p;
  p.band = type;
  p.top = top;
  p.height = height;
  p.text = dataSet;
  return p;
}
// A text placed through the report-building operations: "宋体", the
// object's own gaps and display format.
TPlaced Text(const char* frame, int left, int top, int width, int height, const AnsiString& text, const char* align,
             int size = 7, int bandAlign = 0) {
  TPlaced p;
  p.frame = frame;
  p.left = left;
  p.top = top;
  p.width = width;
  p.height = height;
  p.text = text;
  p.align = align;
  p.font = "宋体";
  p.size = size;
  p.bandAlign = bandAlign;
  const TrbMemoView fresh;
  p.gapX = fresh.GapX;
  p.gapY = fresh.GapY;
  p.format = fresh.Format;
  return p;
}
// The size of a title whose lines do not fit its box at size 7.
constexpr int kFitted = -1;
// A column title made directly: "宋体" size 7, no gaps, centred.
TPlaced ColumnTitle(const char* frame, int left, int top, int width, int height, const char* text) {
  TPlaced p = Text(frame, left, top, width, height, text, "CM");
  p.gapX = p.gapY = 0;
  return p;
}
TPlaced Fitted(TPlaced p) {
  p.size = kFitted;
  return p;
}
// A money cell: the formatted text's own font, right-aligned.
TPlaced Value(const char* frame, int left, int top, int width, int height, const AnsiString& text,
              const char* formatStr) {
  TPlaced p = Text(frame, left, top, width, height, text, "RM");
  p.font = "Times New Roman";
  p.format = 0x0104022E;
  p.formatStr = formatStr;
  return p;
}

// Compares a built page with its table.  An object centred on its band
// (band alignment 3) is placed at the middle between the page's edges
// whenever the report is formed, whatever Left it was built with: there
// the table's Left gives way to that middle.
void ExpectPlaced(TrbPage* page, std::vector<TPlaced> expected) {
  const std::vector<TPlaced> actual = Placed(page);
  for (TPlaced& p : expected)
    if (p.bandAlign == 3) p.left = page->LeftEdge() + (page->RightEdge() - page->LeftEdge() - p.width) / 2;
  // A title set smaller to fit its lines into its box (kFitted) is at
  // most the titles' size.
  for (size_t i = 0; i < std::min(actual.size(), expected.size()); ++i)
    if (expected[i].size == kFitted) {
      EXPECT_GE(actual[i].size, 1) << "object " << i;
      EXPECT_LE(actual[i].size, 7) << "object " << i;
      expected[i].size = actual[i].size;
    }
  // Every text of several lines shows them all inside its box: none is cut
  // off at the frame or runs into the text below.
  for (const auto& o : page->Objects) {
    if (o->Typ != gtMemo || !(o->Flags & mfTextOnly)) continue;
    auto* m = static_cast<TrbMemoView*>(o.get());
    const int height = m->CalcHeight();
    m->DrawMode = 0;
    if (m->Memo1.Count() > 1) {
      EXPECT_LE(height, m->dy) << JoinedLines(m) << " at size " << m->FontSize;
    }
  }
  for (size_t i = 0; i < std::max(actual.size(), expected.size()); ++i) {
    if (i >= actual.size()) {
      ADD_FAILURE() << "missing object " << i << ": " << testing::PrintToString(expected[i]);
    } else if (i >= expected.size()) {
      ADD_FAILURE() << "extra object " << i << ": " << testing::PrintToString(actual[i]);
    } else {
      EXPECT_EQ(actual[i], expected[i]) << "object " << i;
    }
  }
}

// The three columns every report here is given: a group "应发,工资" over
// two columns (60 and 48 wide) and a single column "个,税" (36 wide).  The
// group title's two lines do not fit its row at size 7.
// The column titles of a kind of report, from x0.
struct TColumnRows {
  const char* titleFrame;
  int groupTop, groupHeight, lowerTop, lowerHeight, singleTop, singleHeight;
};
std::vector<TPlaced> TitleRows(int x0, const TColumnRows& k) {
  return {ColumnTitle(k.titleFrame, x0, k.lowerTop, 60, k.lowerHeight, "基本"),
          ColumnTitle(k.titleFrame, x0 + 60, k.lowerTop, 48, k.lowerHeight, "岗位"),
          Fitted(ColumnTitle("LRTB", x0, k.groupTop, 108, k.groupHeight, "应发|工资")),
          ColumnTitle(k.titleFrame, x0 + 108, k.singleTop, 36, k.singleHeight, "个|税")};
}
std::vector<TPlaced> ValueRows(const char* frame, int x0, int top, int height, const AnsiString (&texts)[3]) {
  return {Value(frame, x0, top, 60, height, texts[0], "0.00"), Value(frame, x0 + 60, top, 48, height, texts[1], "0"),
          Value(frame, x0 + 108, top, 36, height, texts[2], "0.0")};
}
const TColumnRows kFourSidedTitles = {"LRTB", 88, 16, 104, 16, 88, 32};
const TColumnRows kPaySheetTitles = {"LRT", 154, 14, 168, 14, 154, 28};

std::vector<TPlaced>& operator+=(std::vector<TPlaced>& a, const std::vector<TPlaced>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class BuiltReports : public Reports {
 protected:
  static constexpr int L = 30;  // the left margin of every report's paper row
  void SetUp() override {
    Reports::SetUp();
    if (HasFatalFailure()) return;
    FrmLogin->LoginUserName = "张会计";
    // Each structure title carries its own field codes, so that a report
    // reading another title's columns shows.
    const std::tuple<const char*, const char*, const char*, const char*> titles[] = {
        {"普通职工", "F01", "F02", "F03"},
        {"岗位绩效", "F04", "F05", "F06"},
        {"临时工", "F07", "F08", "F09"},
        {"年薪人员", "F01*12", "F02", "F01+F03"},
        {"退休职工", "F01*2", "F02", "F03"},
    };
    int no = 1;
    for (const auto& [title, f1, f2, f3] : titles) {
      AddStructure(title, f1, "应发,工资|基本", 10, 2, no++);
      AddStructure(title, f2, "应发,工资|岗位", 8, 0, no++);
      AddStructure(title, f3, "个,税", 6, 1, no++);
    }
    TUdbTable paper;
    paper.SetDataBase(FrmData->UdbDataBase1);
    paper.SetTableName("rptPaper");
    paper.Open();
    TStrings* entries = frmMain->ComboBoxReport->Items();
    for (int i = 0; i < entries->Count(); ++i) {
      paper.Append();
      paper.FieldByName("rptName")->SetAsString(entries->Strings(i));
      paper.FieldByName("paperIdx")->SetAsInteger(8);  // A3, 297 x 420 mm
      paper.FieldByName("paperWidth")->SetAsInteger(2970);
      paper.FieldByName("paperHeight")->SetAsInteger(4200);
      paper.FieldByName("paperType")->SetAsInteger(1);
      paper.FieldByName("leftMarg")->SetAsInteger(L);
      paper.Post();
    }
    paper.Close();
    date = FormatDateTime("yyyy.mm.dd", Date());
  }
  // Prints the report and returns its page as built.
  TrbPage* Built(const char* report) {
    const int before = previews;
    Print(report);
    EXPECT_EQ(previews, before + 1) << LastBox();
    return frmMain->rbReport1->Pages().Pages(0);
  }
  // The paper row of a report: each layout is drawn for a sheet on which
  // nothing needs moving (in from the right edge, or clear of the date).
  void SetPaper(const AnsiString& report, int code, int width, int height, bool turned) {
    TUdbTable paper;
    paper.SetDataBase(FrmData->UdbDataBase1);
    paper.SetTableName("rptPaper");
    paper.Open();
    ASSERT_TRUE(paper.Locate("rptName", report, {})) << AnsiToUtf8(report);
    paper.Edit();
    paper.FieldByName("paperIdx")->SetAsInteger(code);
    paper.FieldByName("paperWidth")->SetAsInteger(width);
    paper.FieldByName("paperHeight")->SetAsInteger(height);
    paper.FieldByName("paperType")->SetAsInteger(turned ? 1 : 0);
    paper.Post();
  }
  // The title's width: 12 per byte of the report name and the organisation
  // name, and 10 more.
  static int TitleWidth(const AnsiString& report) { return 12 * (int(report.size() + DwMc.size()) + 10); }

  AnsiString date;
};

TEST_F(BuiltReports, TheSummariesPlaceEveryObjectAsTheirLayoutGivesIt) {
  ChooseDepartment("总部(3)");
  const AnsiString dept = frmMain->LblGzHzbBm->Caption();
  ASSERT_EQ(dept, "总部");
  const struct {
    const char* report;
    const char* shot;
    const char* unitLine;  // after the title, before the date
    const char* nameTitle;
    const char* fields[3];
  } cases[] = {
      {"单位工资汇总表", "app-built-unit-summary", "单位（盖章）：", "单位名称", {"F01", "F02", "F03"}},
      {"部门工资汇总表", "app-built-department-summary", "单位：", "部门名称", {"F01", "F02", "F03"}},
      {"单位绩效工资汇总表", "app-built-unit-performance", nullptr, "单位名称", {"F04", "F05", "F06"}},
      {"部门绩效工资汇总表", "app-built-department-performance", "单位：", "部门名称", {"F04", "F05", "F06"}},
      {"临时工工资汇总表", "app-built-temporary-summary", "单位：", "部门名称", {"F07", "F08", "F09"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report);
    const AnsiString report = c.report;
    const int t = TitleWidth(report);
    std::vector<TPlaced> rows = {Band(btPageHeader, 0, 120),
                                 Text("B", 200, 20, t, 40, DwMc + report, "CM", 20, 3)};
    if (c.unitLine)
      rows.push_back(Text("", L + 25, 70, 300, 16,
                          c.unitLine + (AnsiString(c.unitLine) == "单位：" ? dept : DwMc), "LM"));
    rows += {Text("", 200, 70, t, 16, "打印日期：" + date, "CM", 7, 3),
             Text("", 1050, 70, 100, 16, "第[PAGE#]页 共[TOTALPAGES]页", "CM"),
             Text("LRTB", L, 88, 60, 32, c.nameTitle, "CM"),
             Text("LRTB", L + 60, 88, 24, 32, "人数", "CM"),
             Band(btPageFooter, 300, 40)};
    rows += TitleRows(L + 84, kFourSidedTitles);
    rows += {Band(btMasterData, 150, 16, "rbdbdataset"),
             Text("LRTB", L, 150, 60, 16, "[adoquery1.\"bmmc\"]", "CM"),
             Text("LRTB", L + 60, 150, 24, 16, "[adoquery1.\"rs\"]", "RM"),
             Band(btPageFooter, 300, 40)};
    AnsiString values[3];
    for (int i = 0; i < 3; ++i) values[i] = "[adoquery1.\"" + AnsiString(c.fields[i]) + "\"]";
    rows += ValueRows("LRTB", L + 84, 150, 16, values);
    rows += {Band(btReportSummary, 400, 100),
             Text("", 200, 405, 60, 16, "审    批:", "CT"),
             Text("", 500, 405, 60, 16, "部门主管:", "CT"),
             Text("", 900, 405, 180, 16, "制    表:  张会计", "CT")};
    ExpectPlaced(Built(c.report), rows);
    CheckPrintedPage(c.shot);
  }
}

TEST_F(BuiltReports, ThePaySheetsPlaceEveryObjectAsTheirLayoutGivesIt) {
  AddEmployee("01010009", "孙年薪", "年薪人员", 3000, 0);
  AddEmployee("01980001", "赵临时", "临时工", 800, 120.5);
  ChooseDepartment("总部(3)");
  const AnsiString month = FormatDateTime("yyyy", Date()) + "年" + FormatDateTime("mm", Date()) + "月";
  const struct {
    const char* report;
    const char* shot;
    int o, headerHeight, pageNumberLeft, signatures[3];
    const char* values[3];
    int paper, paperWidth, paperHeight;
    bool turned;
  } cases[] = {
      {"职工工资单", "app-built-wage-sheet", 0, 80, 1050, {200, 500, 900},
       {"[FrmData.TblGzk.\"F01\"]", "[FrmData.TblGzk.\"F02\"]", "[FrmData.TblGzk.\"F03\"]"},
       8, 2970, 4200, true},  // A3 turned
      {"年薪人员工资单", "app-built-annual-sheet", 50, 90, 750, {100, 300, 600},
       {"[FrmData.TblGzk.F01*12]", "[FrmData.TblGzk.F02]", "[FrmData.TblGzk.F01+FrmData.TblGzk.F03]"},
       12, 2500, 3530, true},  // B4 turned
      {"绩效工资单", "app-built-performance-sheet", 100, 90, 530, {100, 300, 530},
       {"[FrmData.TblGzk.F04]", "[FrmData.TblGzk.F05]", "[FrmData.TblGzk.F06]"},
       9, 2100, 2970, false},  // A4 upright
      {"临时工工资单", "app-built-temporary-sheet", 50, 90, 530, {100, 280, 480},
       {"[FrmData.TblGzk.F07]", "[FrmData.TblGzk.F08]", "[FrmData.TblGzk.F09]"},
       9, 2100, 2970, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report);
    const AnsiString report = c.report;
    SetPaper(report, c.paper, c.paperWidth, c.paperHeight, c.turned);
    const int t = TitleWidth(report), o = c.o;
    std::vector<TPlaced> rows = {Band(btPageHeader, 0, c.headerHeight),
                                 Text("B", 200, 20, t, 40, DwMc + report, "CM", 20, 3),
                                 Text("", L + 25 + o, 70, 300, 16, "部门：总部", "LM"),
                                 Text("", 200 + o, 70, t, 16, "打印日期：" + date, "CM", 7, 3),
                                 Text("", c.pageNumberLeft, 70, 100, 16, "第[PAGE#]页 共[TOTALPAGES]页", "CM"),
                                 Band(btMasterData, 150, 42, "rbDbDataSet"),
                                 Text("LRT", L + o, 154, 66, 14, month, "CB"),
                                 Text("LR", L + o, 168, 66, 14, "[FrmData.TblGzk.\"zgbh\"]", "CB"),
                                 Text("LRB", L + o, 182, 66, 14, "[FrmData.TblGzk.\"xm\"]", "CM"),
                                 Band(btPageFooter, 300, 40)};
    rows += TitleRows(L + o + 66, kPaySheetTitles);
    AnsiString values[3];
    for (int i = 0; i < 3; ++i) values[i] = c.values[i];
    rows += ValueRows("LRB", L + o + 66, 182, 14, values);
    rows += {Band(btReportSummary, 400, 80),
             Text("", c.signatures[0], 405, 60, 16, "审    批:", "CT"),
             Text("", c.signatures[1], 405, 60, 16, "部门主管:", "CT"),
             Text("", c.signatures[2], 405, 180, 16, "制    表:  张会计", "CT")};
    ExpectPlaced(Built(c.report), rows);
    CheckPrintedPage(c.shot);
  }
}

TEST_F(BuiltReports, TheRetirementTablePlacesEveryObjectAsItsLayoutGivesIt) {
  ChooseDepartment("总部(3)");
  std::vector<TPlaced> rows = {Band(btPageHeader, 0, 120),
                               Text("B", 100, 20, 400, 40, "退休人员公司补贴发放情况表", "CM", 20, 3),
                               Text("", L + 25, 70, 300, 16, "单位:" + DwMc, "LM"),
                               Text("", 300, 70, 200, 16, "打印日期：" + date, "CM", 7, 3),
                               Text("", 550, 70, 80, 16, "第[PAGE#]页 共[TOTALPAGES]页", "CM"),
                               Text("LRTB", L + 20, 88, 24, 32, "序号", "CM"),
                               Text("LRTB", L + 44, 88, 48, 32, "姓名", "CM")};
  rows += TitleRows(L + 92, kFourSidedTitles);
  rows += {Band(btMasterData, 150, 16, "rbDbDataSet"),
           Text("LRTB", L + 20, 150, 24, 16, "[LINE#]", "LM"),
           Text("LRTB", L + 44, 150, 48, 16, "[FrmData.TblGzk.\"xm\"]", "CM"),
           Band(btPageFooter, 300, 40)};
  // The field code and its suffix: F01*2 is the field F01, times 2.
  const AnsiString values[3] = {"[FrmData.TblGzk.\"F01\"*2]", "[FrmData.TblGzk.\"F02\"]", "[FrmData.TblGzk.\"F03\"]"};
  const AnsiString sums[3] = {"[SUM(FrmData.TblGzk.\"F01\"*2)]", "[SUM(FrmData.TblGzk.\"F02\")]",
                              "[SUM(FrmData.TblGzk.\"F03\")]"};
  rows += ValueRows("LRTB", L + 92, 150, 16, values);
  rows += {Band(btReportSummary, 400, 100), Text("LRTB", L + 20, 400, 72, 16, "合   计", "CM")};
  rows += ValueRows("LRTB", L + 92, 400, 16, sums);
  rows += {Text("", 50, 418, 60, 16, "单位负责人:", "LT"), Text("", 480, 418, 180, 16, "制    表:  张会计", "CT")};
  SetPaper("职工退休补贴表", 9, 2100, 2970, false);  // A4 upright
  ExpectPlaced(Built("职工退休补贴表"), rows);
  CheckPrintedPage("app-built-retirement");
  EXPECT_EQ(frmMain->rbReport1->Pages().Pages(0)->LeftMargin, 5);
}


// A word of a printed page as poppler reads it back, in points.
struct TWord {
  double x0, y0, x1, y1;
  std::string text;  // UTF-8
};
std::vector<TWord> PdfWords(const std::string& pdf, int page) {
  std::string xml;
  const std::string cmd =
      "pdftotext -bbox -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" + pdf + "' - 2>/dev/null";
  if (FILE* pipe = popen(cmd.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) xml.append(buf, n);
    pclose(pipe);
  }
  std::vector<TWord> words;
  for (size_t at = 0; (at = xml.find("<word ", at)) != std::string::npos;) {
    TWord w{};
    auto attr = [&](const char* name) {
      const size_t a = xml.find(std::string(name) + "=\"", at);
      return std::atof(xml.c_str() + a + std::strlen(name) + 2);
    };
    w.x0 = attr("xMin");
    w.y0 = attr("yMin");
    w.x1 = attr("xMax");
    w.y1 = attr("yMax");
    const size_t open = xml.find('>', at) + 1, close = xml.find("</word>", open);
    w.text = xml.substr(open, close - open);
    words.push_back(w);
    at = close;
  }
  return words;
}

// Every report of the report page printed on upright and turned A4, the
// sheets the office prints on: no two words of its first page overlap
// (the centred date slid over the page number on a turned sheet) and
// every word lies on the page.
TEST_F(BuiltReports, NoTwoWordsOfAPrintedPageOverlapOnUprightOrTurnedA4) {
  if (rbPrinter()->HasSystemPrinters() || std::system("command -v pdftotext >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no PDF output or no pdftotext";
  AddEmployee("01010009", "孙年薪", "年薪人员", 3000, 0);
  AddEmployee("01980001", "赵临时", "临时工", 800, 120.5);
  ChooseDepartment("总部(3)");
  const AnsiString pdf = db->Folder() + "words.pdf";
  TStrings* entries = frmMain->ComboBoxReport->Items();
  for (const int turned : {0, 1}) {
    {
      TUdbTable paper;
      paper.SetDataBase(FrmData->UdbDataBase1);
      paper.SetTableName("rptPaper");
      paper.Open();
      for (paper.First(); !paper.Eof(); paper.Next()) {
        paper.Edit();
        paper.FieldByName("paperIdx")->SetAsInteger(9);  // A4, 210 x 297 mm
        paper.FieldByName("paperWidth")->SetAsInteger(2100);
        paper.FieldByName("paperHeight")->SetAsInteger(2970);
        paper.FieldByName("paperType")->SetAsInteger(turned);
        paper.FieldByName("leftMarg")->SetAsInteger(0);
        paper.Post();
      }
    }
    for (int i = 0; i < entries->Count(); ++i) {
      const AnsiString report = entries->Strings(i);
      if (report == "奖金发放表") continue;  // its layout is the template's
      SCOPED_TRACE(testing::Message() << AnsiToUtf8(report) << (turned ? " turned" : " upright"));
      const int before = previews;
      Print(report.c_str());
      ASSERT_EQ(previews, before + 1) << LastBox();
      rbPrinter()->Printer()->SetOutputFileName(pdf);
      frmMain->rbReport1->PrintPreparedReport("1", 1, true, ppAll);
      rbPrinter()->Printer()->SetOutputFileName("");
      const std::vector<TWord> words = PdfWords(MapPath(pdf), 1);
      ASSERT_GT(words.size(), 10u);
      const double width = turned ? 841.9 : 595.3;
      for (size_t a = 0; a < words.size(); ++a) {
        EXPECT_GE(words[a].x0, 0) << words[a].text;
        EXPECT_LE(words[a].x1, width) << words[a].text;
        for (size_t b = a + 1; b < words.size(); ++b) {
          const TWord &p = words[a], &q = words[b];
          const double across = std::min(p.x1, q.x1) - std::max(p.x0, q.x0);
          const double down = std::min(p.y1, q.y1) - std::max(p.y0, q.y0);
          EXPECT_FALSE(across > 0.5 && down > 0.5) << "'" << p.text << "' overlaps '" << q.text << "'";
        }
      }
    }
  }
}

}  // namespace
