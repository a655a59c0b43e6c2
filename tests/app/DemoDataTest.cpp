// The demo data folder: built through the engine from its description,
// it holds every payroll table and index, and its formulas and conditions
// are ones the evaluators accept.  A malformed description is refused with
// its line.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "AppTestSupport.h"
#include "Udb/UdbDataBase.h"
#include "Udb/UdbTable.h"
#include "app/DemoData.h"
#include "app/FormulaEditor.h"
#include "report/ReportBand.h"
#include "report/ReportComponent.h"
#include "report/ReportPage.h"
#include "report/ReportViews.h"
#include "app/PayrollSchema.h"
#include "app/StrCon.h"
#include "platform/core/CodePage.h"
#include "platform/core/Files.h"
#include "platform/core/IniFiles.h"
#include "platform/core/TempFiles.h"
#include "platform/data/FieldDefs.h"
#include "platform/data/Fields.h"
#include "sql/UdbQuery.h"

namespace {

// Creates a fresh, uniquely named temporary folder by letting mkdtemp replace the six X's of the
// pattern. The stored path ends in "/" so file names can be appended directly. The destructor
// removes the whole tree with the error_code overload, so a failed removal is ignored rather than
// thrown from a destructor.
struct TFolder {
  AnsiString path;
  TFolder() {
    std::string pattern = std::string(TempFolder()) + "payroll-demo-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    path = AnsiString(pattern) + "/";
  }
  ~TFolder() {
    std::error_code ec;
    std::filesystem::remove_all(std::string(path), ec);
  }
};

class DemoFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // Builds GZ.udb and gz.ini from the two description texts first, because the connection that
    // follows opens the database the build has just written.
    payroll::BuildPayrollFolder(DemoDataText("payroll.txt"), DemoDataText("gz.ini"), folder.path);
    db.SetDirectory(folder.path);
    db.SetDataBaseName("GZ.udb");
    // Every property is set before SetConnected(true), which is the call that opens GZ.udb in the
    // new folder.
    db.SetMasterKey(payroll::kMasterKey);
    db.SetConnected(true);
  }
  // Opens a table of the connected database; an empty index name leaves the table's default order,
  // and any other name is applied before Open. The tests wrap this in EXPECT_NO_THROW, so a
  // missing table or index is expected to surface as a throw.
  std::unique_ptr<TUdbTable> Open(const char* name, const char* index = "") {
    auto t = std::make_unique<TUdbTable>();
    t->SetDataBase(&db);
    t->SetTableName(name);
    if (*index) t->SetIndexName(index);
    t->Open();
    return t;
  }
  // Members are destroyed in reverse order of declaration, so db is torn down before folder
  // deletes the files it uses.
  TFolder folder;
  TUdbDataBase db;
};

TEST_F(DemoFolder, HoldsABonusTemplateTheReportEngineLoads) {
  TrbReport report(nullptr);
  ASSERT_TRUE(report.LoadFromFile(AnsiString(folder.path) + "/jjff.rbf"));
  ASSERT_EQ(report.Pages().Count(), 1);
  AnsiString texts;
  bool dataBand = false;
  // Gathers the memo lines of every object on the single page into one text. It also notes whether
  // any band is bound to the rbDBDataSet source.
  for (const auto& o : report.Pages().Pages(0)->Objects) {
    for (int k = 0; k < o->Memo.Count(); ++k) texts += o->Memo[k] + "\n";
    if (auto* band = dynamic_cast<TrbBandView*>(o.get())) dataBand |= band->DataSource() == "rbDBDataSet";
  }
  EXPECT_TRUE(dataBand);
  // Each bracketed variable must appear in at least one memo, or the template would print nothing
  // in its place.
  for (const char* variable : {"[DWMC]", "[BMMC]", "[ZBR]"}) EXPECT_NE(texts.find(variable), std::string::npos) << variable;
}

// The default output folders of the card files and the worksheets: the
// commands do not create them, so without them nothing could be written.
TEST_F(DemoFolder, KeepsNamesPayAndPasswordsOutOfSightAndTheFilesToOwnerAndGroup) {
  // Every payroll table must be stored with strong encryption.
  for (const AnsiString& name : payroll::PayrollTableNames()) EXPECT_EQ(Open(name.c_str())->EncryptionLevel(), encStrong) << name;
  std::ifstream in(MapPath(folder.path + "GZ.udb"), std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  const std::string file = bytes.str();
  // A file this large holds real pages, so the absent plain texts below are not explained by an
  // empty file.
  ASSERT_GT(file.size(), 4096u);
  // Texts of the description (code page 936) that a file viewer would show.
  for (const char* text : {"系统管理员", "王会计", "kj01", "张伟", "王芳", "6222020010000037", "Velmor示范公司",
                           "加班天数*基本工资", "F05*F01/21.75", "职工工资单"})
    EXPECT_EQ(file.find(text), std::string::npos) << AnsiToUtf8(text);
  // The database and, while connected, its lock file.
  for (const char* name : {"GZ.udb", "GZ.lck"}) {
    struct stat st {};
    ASSERT_EQ(::stat(MapPath(folder.path + name).c_str(), &st), 0) << name;
    // Only the permission bits are compared, and 0660 allows read and write to owner and group and
    // nothing to others.
    EXPECT_EQ(st.st_mode & 0777, 0660u) << name;
  }
}

TEST_F(DemoFolder, HoldsTheOutputFolders) {
  for (const char* sub : {"dept", "backxls", "BackDB"}) EXPECT_TRUE(DirectoryExists(folder.path + sub)) << sub;
}

TEST_F(DemoFolder, HoldsEveryTableWithItsFieldsAndIndexes) {
  // Opening each listed table proves that it exists; the index checks follow.
  for (const AnsiString& name : payroll::PayrollTableNames()) EXPECT_NO_THROW(Open(name.c_str())) << name;
  auto gzk = Open("gzk", "TblGzkIndex1");
  auto bm = Open("bm", "byxh");
  // Both the employee table and the department table carry all 99 pay field columns, from
  // PayFieldCode(1) to PayFieldCode(99).
  for (int n = 1; n <= 99; ++n) {
    EXPECT_NE(gzk->FindField(payroll::PayFieldCode(n)), nullptr);
    EXPECT_NE(bm->FindField(payroll::PayFieldCode(n)), nullptr);
  }
  EXPECT_NO_THROW(Open("JsGsk", "GI"));
  EXPECT_NO_THROW(Open("JsGsk", "byid"));
  EXPECT_NO_THROW(Open("RptStru", "RptNo"));
  EXPECT_NO_THROW(Open("zgqk", "TblZgqKIndex1"));
  EXPECT_NO_THROW(Open("bm", "TblBmIndex1"));
  EXPECT_GT(gzk->RecordCount(), 10);
  EXPECT_EQ(Open("Userid")->FieldByName("UserDm")->AsString(), "ADMIN");
  EXPECT_FALSE(Open("regdw")->FieldByName("DwName")->AsString().empty());
  EXPECT_GT(Open("rptPaper")->RecordCount(), 0);
}

TEST_F(DemoFolder, EmployeesBelongToDepartmentsAndCategories) {
  auto gzk = Open("gzk");
  auto bm = Open("bm", "TblBmIndex1");
  auto zgqk = Open("zgqk");
  for (gzk->First(); !gzk->Eof(); gzk->Next()) {
    const AnsiString code = gzk->FieldByName("ZGBH")->AsString();
    EXPECT_EQ(code.size(), 11u) << code;
    // The code begins with its department's code (2, 4, 6 or 8 characters).
    bool inDepartment = false;
    // Tries the prefixes of length 2, 4, 6 and 8. A code beginning "0101" therefore passes if
    // either department "01" or "0101" exists.
    for (size_t len = 2; len <= 8; len += 2)
      inDepartment |= bm->Locate("BMBH", code.substr(0, len), TLocateOptions());
    EXPECT_TRUE(inDepartment) << code;
    // The employee's ZGQK value must exist as a category in zgqk.
    EXPECT_TRUE(zgqk->Locate("Zgqk", gzk->FieldByName("ZGQK")->AsString(), TLocateOptions())) << code;
  }
}

// The statements the application runs through its query component, over
// the demo database.
TEST_F(DemoFolder, TheApplicationsSqlRunsOverTheDemoDatabase) {
  TUdbQuery q;
  q.SetDataBase(&db);
  q.SQL()->Clear();
  q.SQL()->Add("select zgbh as 职工编号, xm as 姓名,ylbxh as 养老保险号,gzzh as 工资帐号 ");
  // The ORDER BY names the Chinese alias, so the query must resolve aliases there too. The
  // result's first field name is the alias, not the column name.
  q.SQL()->Add("from gzk where zgbh like '01%' order by 职工编号");
  q.Open();
  ASSERT_GT(q.RecordCount(), 0);
  EXPECT_EQ(q.Fields()->Fields(0)->FieldName(), "职工编号");
  EXPECT_EQ(q.FieldByName("职工编号")->AsString().substr(0, 2), "01");
  // The employee count is read through a separate table before the update, so it can be compared
  // with RowsAffected.
  const int employees = Open("gzk")->RecordCount();

  q.Close();
  // The update has no WHERE clause and so touches every row; with 12 employees, for example, the
  // sum checked next would be 12 × 125.5 = 1506.
  q.SQL()->SetText("update gzk set prix=" + AnsiString("125.5"));
  q.ExecSQL();
  EXPECT_EQ(q.RowsAffected(), employees);
  q.SQL()->SetText("select sum(prix) from gzk ");
  q.Open();
  EXPECT_DOUBLE_EQ(q.Fields()->Fields(0)->AsFloat(), 125.5 * employees);
  q.Close();

  auto gzk = Open("gzk");
  const AnsiString pension = gzk->FieldByName("YLBXH")->AsString();
  gzk->Close();
  // QuotedStr doubles the embedded quote, so "no'such" stays a single literal. The OR can only
  // match through the real pension number.
  q.SQL()->SetText("select * from gzk where YlBxh=" + QuotedStr(pension) + " or Gzzh=" +
                   QuotedStr("no'such"));
  q.Open();
  EXPECT_GE(q.RecordCount(), 1);
  q.Close();

  // The failing update must leave every row as it was, which the unchanged sum then confirms.
  q.SQL()->SetText("update gzk set prix=abc");
  EXPECT_THROW(q.ExecSQL(), Exception);
  q.SQL()->SetText("select sum(prix) from gzk ");
  q.Open();
  EXPECT_DOUBLE_EQ(q.Fields()->Fields(0)->AsFloat(), 125.5 * employees);  // nothing changed
}

TEST_F(DemoFolder, EveryFunctionHasFormulasTheEvaluatorsAccept) {
  auto js = Open("JsGsk", "GI");
  auto gzk = Open("gzk", "");
  std::set<AnsiString> functions;
  for (js->First(); !js->Eof(); js->Next()) {
    functions.insert(js->FieldByName("GNNAME")->AsString());
    // The formula editor's checks on save take every stored condition.
    EXPECT_FALSE(payroll::ConditionTrialFails(js->FieldByName("TJSTR")->AsString(), gzk.get()))
        << js->FieldByName("TJSTR")->AsString();
    // The calculation replaces every code by the row's number; 1.5 stands
    // in for each here.
    AnsiString formula = js->FieldByName("GSSTR")->AsString();
    AnsiString cond = js->FieldByName("TJSTR")->AsString();
    // Codes are replaced from 99 down to 1 in both texts, so each higher-numbered code is
    // substituted before any lower one.
    for (int n = 99; n >= 1; --n) {
      AnsiString r;
      StrCon->ReplaceText(payroll::PayFieldCode(n), "1.5", r, formula);
      formula = r;
      StrCon->ReplaceText(payroll::PayFieldCode(n), "1.5", r, cond);
      cond = r;
    }
    double v = 0;
    bool err = true;
    // err starts as true, so only the evaluator clearing it counts as success.
    StrCon->EvaluateFormula(formula, nullptr, v, err);
    EXPECT_FALSE(err) << formula;
    const AnsiString trimmed = cond.Trim();
    // Empty conditions and conditions that mention zgqk are not evaluated here; for those rows
    // only the formula is checked.
    if (!trimmed.empty() && trimmed.Pos("zgqk") == 0) {
      bool b = false;
      err = true;
      StrCon->EvaluateCondition(trimmed, nullptr, b, err);
      EXPECT_FALSE(err) << cond;
    }
  }
  // The function names stored in JsGsk must include each of these five.
  for (const char* f : {"考勤管理", "工资修改", "岗位绩效", "初始化", "年度初始化"})
    EXPECT_TRUE(functions.count(f)) << f;
}

TEST_F(DemoFolder, SettingsDescribeThePayFieldsAndThreePages) {
  TIniFile ini(folder.path + "gz.ini");
  EXPECT_EQ(ini.ReadString("Fld_字段描述", "01", ""), "01,基本工资");
  for (const char* page : {"考勤管理", "工资修改", "岗位绩效"})
    EXPECT_NE(ini.ReadString(AnsiString("Scr_") + page, "01", "ERROR"), "ERROR") << page;
  // The written gz.ini must use CRLF line endings.
  EXPECT_NE(ReadWholeFile(folder.path + "gz.ini").find("\r\n"), std::string::npos);
}

TEST(DemoData, AMalformedDescriptionNamesItsLine) {
  TFolder folder;
  const struct {
    const char* text;
    const char* line;
  } cases[] = {
      {"[nosuch]\n", "line 1"},
      {"[gzk]\nZGBH|NOFIELD\n", "line 2"},
      {"[gzk]\nZGBH|XM\n01|a|b\n", "line 3"},
      {"ZGBH\n", "line 1"},
      {"# c\n[gzk\n", "line 2"},
  };
  for (const auto& c : cases) {
    try {
      payroll::BuildPayrollFolder(c.text, "", folder.path);
      ADD_FAILURE() << c.text;
    } catch (const EDemoDataError& e) {
      EXPECT_NE(std::string(e.Message()).find(c.line), std::string::npos) << e.Message();
    }
  }
}

// In code page 936 the second byte of 瑋 is the bar's: the description is
// split into values before it is converted.
TEST(DemoData, ABarByteInsideACharacterSeparatesNothing) {
  TFolder folder;
  // The description is given as UTF-8 so that the bar-splitting happens before conversion, as the
  // comment above requires.
  payroll::BuildPayrollFolder(AnsiToUtf8("[gzk]\nZGBH|XM|ZGQK\n01010001|王瑋|在职\n"), "", folder.path);
  TUdbDataBase db;
  db.SetDirectory(folder.path);
  db.SetDataBaseName("GZ.udb");
  db.SetMasterKey(payroll::kMasterKey);
  db.SetConnected(true);
  TUdbTable gzk;
  gzk.SetDataBase(&db);
  gzk.SetTableName("gzk");
  gzk.Open();
  // One record whose name and category survive whole shows that the bar byte inside 瑋 did not
  // split the value.
  ASSERT_EQ(gzk.RecordCount(), 1);
  EXPECT_EQ(gzk.FieldByName("XM")->AsString(), "王瑋");
  EXPECT_EQ(gzk.FieldByName("ZGQK")->AsString(), "在职");
}

}  // namespace
