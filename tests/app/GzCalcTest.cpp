// The payroll calculation of one row over a test database: which formula
// rows run, conditions and their prefix rule, substitution (negatives in
// brackets), rounding halves to even, later formulas seeing earlier
// results, the two error messages with nothing written, calc.log lines,
// and a write-back that fails (rolled back, the operator told which row).
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <typeinfo>
#include <fstream>
#include <sstream>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "AppTestSupport.h"
#include "FakeDialogService.h"
#include "UiTestSupport.h"
#include "Udb/UdbDataBase.h"
#include "Udb/UdbErrors.h"
#include "Udb/UdbTable.h"
#include "app/ClerkMessages.h"
#include "app/GzCalc.h"
#include "app/PayrollSchema.h"
#include "app/StrCon.h"
#include "platform/data/Fields.h"

using namespace payroll;

namespace {

TEST(GzCalcRules, FunctionByModeAndPage) {
  struct Case {
    int mode;
    const char* page;
    const char* fn;
  } cases[] = {{0, "TbsZgKq", "考勤管理"}, {0, "TbsGzXg", "工资修改"}, {0, "TbsGwjx", "岗位绩效"},
               {0, "TbsJJ", ""},          {1, "TbsZgKq", "初始化"},   {2, "TbsGzXg", "年度初始化"},
               {3, "tbsStrat", "岗位绩效"}, {5, "TbsGwjx", "岗位绩效"}, {5, "tbsStrat", ""}};
  for (const Case& c : cases) EXPECT_EQ(CalcFunctionName(c.mode, c.page), c.fn) << c.mode << " " << c.page;
}

TEST(GzCalcRules, TwoDecimalsWithHalvesToEven) {
  const double cases[][2] = {{0.125, 0.12}, {0.375, 0.38}, {-0.125, -0.12}, {2.5, 2.5},
                             {1234.5678, 1234.57}, {-3.0, -3.0},
                             // the product is formed from the double as stored: 0.005 is a
                             // little above, 0.015 a little below the half
                             {0.005, 0.01}, {0.015, 0.01}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(RoundToCents(c[0]), c[1]) << c[0];
}

TEST(GzCalcRules, FieldCodesBecomeValuesAndNegativesEnterFormulasBracketed) {
  TPayValues v;
  v.V[1] = 1000;
  v.V[2] = -5;
  v.V[10] = 0.5;
  EXPECT_EQ(SubstituteFields("F01*F02+F10", v, true), "1000*(0-5)+0.5");
  EXPECT_EQ(SubstituteFields("F02<0", v, false), "-5<0");
  EXPECT_EQ(SubstituteFields("F99+F01F01", v, true), "0+10001000");
}

// A value enters a formula as the shortest fixed text that reads back as
// it: amounts in cents, whole, tiny, huge, negative, and values that are
// no whole number of cents.
TEST(GzCalcRules, ValuesBecomeTheShortestFixedTextThatReadsBackAsThem) {
  const auto shortest = [](double v) {
    char buffer[400];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed);
    return std::string(buffer, r.ptr);
  };
  const double table[] = {0,         -0.0,           0.01,           0.1,      0.5,       -0.05,     1.1,
                          100,       -100,           1234567.89,     0.07,     10.2,      99.99,     -0.99,
                          1e13 - 0.01, 9999999999999.99, 1e13,       1e13 + 1, 1e15,      -1e15 + 1, 0.005,
                          0.015,     1.0 / 3,        123.456,        -1e-7,    0.00001,   5e-324,    1e300,
                          4503599627370496.5, 0.29, 1.15, 2.675, 1.005};
  for (double v : table) EXPECT_EQ(std::string(PlainNumberText(v)), shortest(v)) << shortest(v);
  std::uint64_t seed = 61;
  const auto next = [&seed] { return seed = seed * 6364136223846793005ULL + 1442695040888963407ULL; };
  for (int i = 0; i < 20000; ++i) {
    const int digits = 1 + static_cast<int>(next() >> 60);  // up to 16 digits of cents
    long long n = static_cast<long long>((next() >> 11) % 10000000000000000ULL);
    for (int d = digits; d < 16; ++d) n /= 10;
    if (next() & 1) n = -n;
    const double cents = static_cast<double>(n) / 100.0;
    ASSERT_EQ(std::string(PlainNumberText(cents)), shortest(cents)) << n;
    double any;
    const std::uint64_t bits = next();
    std::memcpy(&any, &bits, sizeof any);
    if (std::isfinite(any) && std::fabs(any) < 1e20 && std::fabs(any) > 1e-20) {
      ASSERT_EQ(std::string(PlainNumberText(any)), shortest(any)) << bits;
    }
  }
}

// "F01" is replaced everywhere, then "F02", ... "F99": texts where codes
// sit side by side, inside longer digit runs, after other "F"s, beside
// double-byte characters, with values negative, fractional, large.
TEST(GzCalcRules, FieldCodesBecomeValuesAsIfEachCodeWereReplacedInTurn) {
  const char* const pieces[] = {"F01", "F1", "F00", "F99", "F100", "F0", "FF", "F", "F5", "F50", "F07",
                                "1",   "0",  "+",   "*",   "(",    ")",  "=",  ">", " ", "应发", "F_xm", "f01"};
  const auto inTurn = [](std::string s, const TPayValues& v, bool wrap) {
    for (int k = 1; k <= 99; ++k) {
      char code[4];
      std::snprintf(code, sizeof code, "F%02d", k);
      std::string text = PlainNumberText(v.V[k]);
      if (wrap && v.V[k] < 0) text = "(0" + text + ")";
      for (size_t at = s.find(code); at != std::string::npos; at = s.find(code, at + text.size()))
        s.replace(at, 3, text);
    }
    return s;
  };
  std::uint32_t seed = 7;
  const auto next = [&seed](std::uint32_t n) { return (seed = seed * 1103515245u + 12345u) / 65536u % n; };
  for (int round = 0; round < 400; ++round) {
    TPayValues v;
    for (int k = 1; k <= 99; ++k) v.V[k] = (static_cast<double>(next(200001)) - 100000.0) / (1 + next(4) * 99);
    std::string text;
    for (std::uint32_t n = next(14); n-- > 0;) text += pieces[next(std::size(pieces))];
    for (bool wrap : {false, true}) EXPECT_EQ(SubstituteFields(text, v, wrap), inTurn(text, v, wrap)) << text;
  }
}

TEST(GzCalcRules, LogLinePadsTheResultTo20BytesAndAddsANonBlankCondition) {
  EXPECT_EQ(CalcLogLine("考勤管理", "实发工资", "应发工资-扣款", " "),
            "考勤管理: 实发工资" + std::string(12, ' ') + "公式:应发工资-扣款\r\n");
  EXPECT_EQ(CalcLogLine("初始化", "一二三四五六七八九十", "0", "类别=1"),
            "初始化: 一二三四五六七八九十公式:0    [条件:类别=1]\r\n");
}

// A test database whose formula table is emptied; each test adds its rows.
class GzCalcRowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureUiApp();
    gzk = db.OpenTable("gzk", "");
    js = db.OpenTable("JsGsk", "GI");
    while (!js->IsEmpty()) {
      js->First();
      js->Delete();
    }
    tables.DataBase = &db.DataBase();
    tables.Gzk = gzk;
    tables.JsGsk = js;
    gzk->First();  // 张三: F01 1000, F02 250.5
  }
  void Add(int id, const char* gn, const char* rlt, const char* gs, const char* tj, const char* desc = "结果") {
    js->Append();
    js->FieldByName("ID")->SetAsInteger(id);
    js->FieldByName("GNNAME")->SetAsString(gn);
    js->FieldByName("GSRLT")->SetAsString(rlt);
    js->FieldByName("GSSTR")->SetAsString(gs);
    js->FieldByName("TJSTR")->SetAsString(tj);
    js->FieldByName("GSRLTDESC")->SetAsString(desc);
    js->FieldByName("GSSTRDESC")->SetAsString(gs);
    js->FieldByName("TJDESC")->SetAsString(tj);
    js->Post();
  }
  void Set(const char* field, double v) {
    gzk->Edit();
    gzk->FieldByName(field)->SetAsFloat(v);
    gzk->Post();
  }
  double F(const char* field) { return gzk->FieldByName(field)->AsFloat(); }
  TGzCalcOutcome Run(const AnsiString& gn, const AnsiString& log = "") {
    TGzCalcOutcome o = payroll::GzCalcRow(tables, gn, log);
    if (gzk->State() == dsEdit) gzk->Post();
    return o;
  }

  TTestPayrollDb db;
  TFakeDialogService dialogs;
  TUdbTable *gzk = nullptr, *js = nullptr;
  TGzCalcTables tables;
};

TEST_F(GzCalcRowTest, RunsTheFunctionsRowsInIdOrderAndLaterOnesSeeEarlierResults) {
  Add(2, "考勤管理", "F04", "F03+1", " ");
  Add(1, "考勤管理", "F03", "F01+F02", " ");
  Add(3, "工资修改", "F05", "99", " ");
  EXPECT_EQ(Run("考勤管理"), TGzCalcOutcome::Written);
  EXPECT_DOUBLE_EQ(F("F03"), 1250.5);
  EXPECT_DOUBLE_EQ(F("F04"), 1251.5);
  EXPECT_DOUBLE_EQ(F("F05"), 0);  // another function's row
  EXPECT_FALSE(js->Filtered());
  EXPECT_TRUE(dialogs.Boxes.empty());
}

TEST_F(GzCalcRowTest, ARowIsCalculatedFromTheValuesItsCursorShows) {
  Add(1, "考勤管理", "F04", "F01+F03+1", " ");
  const auto calc = [&](TUdbTable* cursor) {
    tables.Gzk = cursor;
    EXPECT_EQ(payroll::GzCalcRow(tables, "考勤管理", ""), TGzCalcOutcome::Written);
    const double f04 = cursor->FieldByName("F04")->AsFloat();
    cursor->Post();
    return f04;
  };
  // A null item counts as 0.
  gzk->Edit();
  gzk->FieldByName("F03")->Clear();
  gzk->Post();
  EXPECT_DOUBLE_EQ(calc(gzk), 1001);
  // A row in edit: the values it shows, not those stored.
  gzk->Edit();
  gzk->FieldByName("F01")->SetAsFloat(7);
  EXPECT_DOUBLE_EQ(calc(gzk), 8);
  EXPECT_DOUBLE_EQ(F("F01"), 7);
  // A second cursor on another employee, then the first again: each its own row.
  TUdbTable* other = db.OpenTable("gzk", "");
  other->First();
  other->Next();
  other->Edit();
  other->FieldByName("F01")->SetAsFloat(20);
  other->FieldByName("F03")->SetAsFloat(30);
  other->Post();
  EXPECT_DOUBLE_EQ(calc(other), 51);
  gzk->Edit();
  gzk->FieldByName("F03")->SetAsFloat(2);
  gzk->Post();
  EXPECT_DOUBLE_EQ(calc(gzk), 10);
}

TEST_F(GzCalcRowTest, ConditionPrefixGatesEachFormulaItem) {
  Add(1, "考勤管理", "F05", "F05*2,F05*3", "F03=1,2");
  Set("F05", 10);
  Set("F03", 2);
  Run("考勤管理");
  EXPECT_DOUBLE_EQ(F("F05"), 30);
  Set("F03", 1);
  Run("考勤管理");
  EXPECT_DOUBLE_EQ(F("F05"), 60);
  Set("F03", 7);
  Run("考勤管理");
  EXPECT_DOUBLE_EQ(F("F05"), 60);
}

TEST_F(GzCalcRowTest, BareNumbersBlankConditionsAndCountsThatDoNotMatch) {
  Add(1, "初始化", "F01", "0", " ");           // bare number: stored as it is
  Add(2, "初始化", "F06", "5", "");            // one formula, no condition: not run
  Add(3, "初始化", "F07", "1,2", "F01=0");     // 1 condition, 2 formulas: skipped
  Add(4, "初始化", "F08", "0.125", " ");       // rounded, halves to even
  Add(5, "初始化", "F09", "F02*1.5", "F01=0"); // the condition sees F01 already 0
  Run("初始化");
  EXPECT_DOUBLE_EQ(F("F01"), 0);
  EXPECT_DOUBLE_EQ(F("F06"), 0);
  EXPECT_DOUBLE_EQ(F("F07"), 0);
  EXPECT_DOUBLE_EQ(F("F08"), 0.12);
  EXPECT_DOUBLE_EQ(F("F09"), 375.75);
}

TEST_F(GzCalcRowTest, NegativeValuesEnterFormulasAsZeroMinus) {
  Add(1, "考勤管理", "F04", "F01*F02", " ");
  Set("F02", -5);
  Run("考勤管理");
  EXPECT_DOUBLE_EQ(F("F04"), -5000);
}

TEST_F(GzCalcRowTest, ConditionsSeeValuesBeforeTheirRowsFormulas) {
  // Both conditions are read before F01 changes in this row.
  Add(1, "考勤管理", "F01", "1,F01+7", "F01=1000,F01=1000");
  Run("考勤管理");
  EXPECT_DOUBLE_EQ(F("F01"), 8);
}

TEST_F(GzCalcRowTest, SyntaxErrorsAreShownAndNothingIsWritten) {
  Add(1, "考勤管理", "F03", "1", " ");
  Add(2, "考勤管理", "F04", "F01*-3", " ");
  EXPECT_EQ(payroll::GzCalcRow(tables, "考勤管理", ""), TGzCalcOutcome::FormulaError);
  ASSERT_EQ(dialogs.Boxes.size(), 1u);
  EXPECT_EQ(dialogs.Boxes[0].Text, "计算公式有错！结果:F03计算:1000*-3\rF01*-3");
  EXPECT_NE(gzk->State(), dsEdit);
  gzk->Refresh();
  EXPECT_DOUBLE_EQ(F("F03"), 0);

  js->First();
  js->Delete();
  js->First();
  js->Delete();
  Add(1, "考勤管理", "F03", "1", "F01>");
  EXPECT_EQ(payroll::GzCalcRow(tables, "考勤管理", ""), TGzCalcOutcome::ConditionError);
  ASSERT_EQ(dialogs.Boxes.size(), 2u);
  EXPECT_EQ(dialogs.Boxes[1].Text, "条件公式有错！条件:1000>");
}

TEST_F(GzCalcRowTest, CalcLogGetsOneLinePerRunFormulaRow) {
  Add(1, "考勤管理", "F03", "F01+F02", " ", "实发工资");
  Add(2, "考勤管理", "F04", "1", "F01>0", "一二三四五六七八九十一");
  Add(3, "工资修改", "F05", "1", " ");
  const std::string path = std::string(db.Folder()) + "calc.log";
  Run("考勤管理", path);
  Run("考勤管理", path);
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  const std::string a = "考勤管理: 实发工资" + std::string(12, ' ') + "公式:F01+F02\r\n";
  const std::string b = "考勤管理: 一二三四五六七八九十一公式:1    [条件:F01>0]\r\n";
  EXPECT_EQ(s.str(), a + b + a + b);
}

// A calc.log that takes no more bytes (a full disk; here the file-size
// limit) is an input/output error that reaches the caller, and the row
// keeps its stored values: nothing is written back.  The lines of a
// calculation that stops on a syntax error still reach the log.
TEST_F(GzCalcRowTest, ALogThatCannotBeWrittenStopsTheCalculationWithTheRowAsItWas) {
  Add(1, "考勤管理", "F03", "F01+F02", " ", "实发工资");
  Add(2, "工资修改", "F04", "F01*-3", " ", "坏公式");
  const std::string path = std::string(db.Folder()) + "calc.log";
  Run("考勤管理", path);
  Set("F03", 7);
  std::error_code ec;
  const auto logged = std::filesystem::file_size(path, ec);
  ASSERT_FALSE(ec);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{static_cast<rlim_t>(logged), static_cast<rlim_t>(logged)};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(9);
    int said = 1;
    try {
      payroll::GzCalcRow(tables, "考勤管理", path);
    } catch (const EInOutError&) {
      said = gzk->State() == dsEdit ? 3 : F("F03") == 7 ? 0 : 4;
    } catch (...) {
      said = 2;
    }
    ::_exit(said);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no error; 3: the row was written; 4: another value";
  EXPECT_EQ(std::filesystem::file_size(path, ec), logged);
  EXPECT_DOUBLE_EQ(F("F03"), 7);

  EXPECT_EQ(payroll::GzCalcRow(tables, "工资修改", path), TGzCalcOutcome::FormulaError);
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_EQ(s.str(), "考勤管理: 实发工资" + std::string(12, ' ') + "公式:F01+F02\r\n" + "工资修改: 坏公式" +
                         std::string(14, ' ') + "公式:F01*-3\r\n");
}

TEST_F(GzCalcRowTest, AFailedWriteBackKeepsTheStoredValuesAndNamesTheEmployee) {
  Add(1, "考勤管理", "F03", "F01+F02", " ");
  // A second connection (another operator) holds the employee's record.
  TUdbDataBase other;
  other.SetDirectory(db.Folder());
  other.SetDataBaseName("GZ.udb");
  other.SetMasterKey("marblequay");
  other.SetConnected(true);
  TUdbTable held;
  held.SetDataBase(&other);
  held.SetTableName("gzk");
  held.Open();
  held.First();
  held.Edit();
  db.DataBase().SetLockRetryMaximum(1);
  db.DataBase().SetLockRetryInterval(1);

  try {
    payroll::GzCalcRow(tables, "考勤管理", "");
    FAIL() << "no error";
  } catch (const EGzCalcWriteError& e) {
    EXPECT_NE(std::string(e.what()).find("职工 01010001 张三 的计算结果未能保存"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(db.DataBase().InTransaction());
  EXPECT_NE(gzk->State(), dsEdit);
  held.Cancel();
  gzk->Refresh();
  EXPECT_DOUBLE_EQ(F("F03"), 0);
  // Once the record is free the calculation goes through.
  Run("考勤管理");
  EXPECT_DOUBLE_EQ(F("F03"), 1250.5);
  held.Close();
}

// The calculated row stays in edit until it is posted, and so does its
// lock: another operator who starts editing the employee meanwhile is
// refused, and this copy's post cannot overwrite a change made unseen.
TEST_F(GzCalcRowTest, TheCalculatedRowStaysLockedUntilItIsPosted) {
  Add(1, "考勤管理", "F03", "F01+F02", " ");
  TUdbDataBase other;
  other.SetDirectory(db.Folder());
  other.SetDataBaseName("GZ.udb");
  other.SetMasterKey("marblequay");
  other.SetLockRetryMaximum(1);
  other.SetLockRetryInterval(1);
  other.SetConnected(true);
  TUdbTable theirs;
  theirs.SetDataBase(&other);
  theirs.SetTableName("gzk");
  theirs.Open();
  theirs.First();

  ASSERT_EQ(payroll::GzCalcRow(tables, "考勤管理", ""), TGzCalcOutcome::Written);
  ASSERT_EQ(gzk->State(), dsEdit);
  const auto code = [](const std::function<void()>& f) {
    try {
      f();
    } catch (const EUdbDatabaseError& e) {
      return e.ErrorCode();
    }
    return 0;
  };
  EXPECT_EQ(code([&] { theirs.Edit(); }), 10249);
  EXPECT_EQ(code([&] { theirs.Delete(); }), 10249);
  gzk->Post();
  theirs.Edit();  // free once posted, and it shows the calculated value
  EXPECT_DOUBLE_EQ(theirs.FieldByName("F03")->AsFloat(), 1250.5);
  theirs.Cancel();
}

// An initialisation keeps the formula rows it read; a change of the
// formula table during it, by another copy of the program or this one, is
// seen by the next employee's calculation, as when each calculation walks
// the table.
TEST_F(GzCalcRowTest, AnInitialisationSeesEveryChangeOfTheFormulasMadeDuringIt) {
  TGzCalcFormulas formulas;
  tables.Formulas = &formulas;
  Add(1, "考勤管理", "F03", "F01+F02", " ");
  Add(2, "考勤管理", "F04", "F03+1", " ");
  ASSERT_EQ(Run("考勤管理"), TGzCalcOutcome::Written);
  EXPECT_DOUBLE_EQ(F("F03"), 1250.5);
  Set("F01", 10);
  Run("考勤管理");
  EXPECT_DOUBLE_EQ(F("F03"), 260.5);
  EXPECT_DOUBLE_EQ(F("F04"), 261.5);

  TUdbDataBase other;
  other.SetDirectory(db.Folder());
  other.SetDataBaseName("GZ.udb");
  other.SetMasterKey("marblequay");
  other.SetConnected(true);
  TUdbTable theirs;
  theirs.SetDataBase(&other);
  theirs.SetTableName("JsGsk");
  theirs.SetIndexName("GI");
  theirs.Open();
  theirs.First();
  theirs.Edit();
  theirs.FieldByName("GSSTR")->SetAsString("F01*2");
  theirs.Post();
  Run("考勤管理");
  EXPECT_DOUBLE_EQ(F("F03"), 20);
  EXPECT_DOUBLE_EQ(F("F04"), 21);

  theirs.Last();
  theirs.Delete();
  Set("F04", 5);
  Run("考勤管理");
  EXPECT_DOUBLE_EQ(F("F04"), 5);

  Add(3, "考勤管理", "F05", "F03+F04", " ");
  Run("考勤管理");
  EXPECT_DOUBLE_EQ(F("F05"), 25);

  // A row left in edit by the formula page is posted and runs as edited.
  js->First();
  js->Edit();
  js->FieldByName("GSSTR")->SetAsString("F01*3");
  Run("考勤管理");
  EXPECT_NE(js->State(), dsEdit);
  EXPECT_DOUBLE_EQ(F("F03"), 30);
  EXPECT_DOUBLE_EQ(F("F05"), 35);

  // A filtered table is unfiltered and every row runs.
  js->SetFilter("GNNAME='工资修改'");
  js->SetFiltered(true);
  Set("F01", 100);
  Run("考勤管理");
  EXPECT_FALSE(js->Filtered());
  EXPECT_DOUBLE_EQ(F("F03"), 300);
  EXPECT_DOUBLE_EQ(F("F05"), 305);
  theirs.Close();
}

// One copy's month initialisation over every row, as the program walks
// gzk: the row calculated, posted, the next one.  A row another copy holds
// is refused (the edit's lock) and left to it.  Returns the rows written;
// why, when given, gets a line per refused row: its code and the error.
int InitialiseEveryRow(TUdbTable& gzk, TUdbTable& js, TUdbDataBase& db, int& refused, std::string* why = nullptr) {
  TGzCalcFormulas formulas;
  TGzCalcTables tables;
  tables.DataBase = &db;
  tables.Gzk = &gzk;
  tables.JsGsk = &js;
  tables.Formulas = &formulas;
  int written = 0;
  refused = 0;
  for (gzk.First(); !gzk.Eof(); gzk.Next()) {
    try {
      if (payroll::GzCalcRow(tables, kFnMonthInit, "") == TGzCalcOutcome::Written && gzk.State() == dsEdit) {
        gzk.Post();
        ++written;
      }
    } catch (const std::exception& e) {
      if (why) *why += std::string(EmployeeLabel(&gzk)) + ": " + e.what() + "\n";
      if (gzk.State() == dsEdit) gzk.Cancel();
      ++refused;
    }
  }
  return written;
}

// The other copy of the program: its own connection to the folder, waits
// for the word to start, initialises every row, and reports through its
// exit status (0: every row written or refused, some written).
[[noreturn]] void OtherCopyInitialises(const AnsiString& folder, int start, int rows) {
  int rc = 1;
  try {
    char go = 0;
    if (::read(start, &go, 1) != 1) ::_exit(3);
    TUdbDataBase db;
    db.SetDirectory(folder);
    db.SetDataBaseName(payroll::kDatabaseName);
    db.SetMasterKey(payroll::kMasterKey);
    db.SetConnected(true);
    TUdbTable gzk, js;
    gzk.SetDataBase(&db);
    gzk.SetTableName("gzk");
    gzk.Open();
    js.SetDataBase(&db);
    js.SetTableName("JsGsk");
    js.SetIndexName("GI");
    js.Open();
    int refused = 0;
    const int written = InitialiseEveryRow(gzk, js, db, refused);
    rc = written > 0 && written + refused == rows ? 0 : 2;
    gzk.Close();
    js.Close();
    db.SetConnected(false);
  } catch (...) {
  }
  ::_exit(rc);
}

// Two copies initialise the month on one folder at once, each row in a
// transaction of its own: every row is whole afterwards - its results
// those of one run or of two in turn, never a mixture - and the other
// fields are as they were.  The formulas make each result depend on the
// one before, so a row written half by one copy and half by the other, or
// a page that took one copy's change over the other's, shows.
TEST_F(GzCalcRowTest, TwoCopiesInitialisingAtOnceLeaveEveryRowWhole) {
  Add(1, kFnMonthInit, "F02", "F02+1", " ");
  Add(2, kFnMonthInit, "F03", "F02*2", " ");
  Add(3, kFnMonthInit, "F04", "F02+F03+F01", " ");
  constexpr int kAdded = 60;
  for (int i = 0; i < kAdded; ++i) {
    char code[16];
    std::snprintf(code, sizeof code, "0201%04d", i);
    gzk->Append();
    gzk->FieldByName("ZGBH")->SetAsString(code);
    gzk->FieldByName("XM")->SetAsString("职工");
    gzk->FieldByName("F01")->SetAsFloat(i * 10.25);
    gzk->FieldByName("F02")->SetAsFloat(i);
    gzk->Post();
  }
  std::map<std::string, std::pair<double, double>> before;  // code: F01, F02
  for (gzk->First(); !gzk->Eof(); gzk->Next())
    before[gzk->FieldByName("ZGBH")->AsString()] = {F("F01"), F("F02")};
  const int rows = static_cast<int>(before.size());

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[1]);
    OtherCopyInitialises(db.Folder(), fds[0], rows);
  }
  ::close(fds[0]);
  const char go = 'g';
  ASSERT_EQ(::write(fds[1], &go, 1), 1);
  ::close(fds[1]);
  int refused = 0;
  const int written = InitialiseEveryRow(*gzk, *js, db.DataBase(), refused);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the other copy";
  EXPECT_EQ(written + refused, rows);
  EXPECT_GT(written, 0);

  int twice = 0;
  std::map<std::string, bool> seen;
  gzk->Refresh();
  for (gzk->First(); !gzk->Eof(); gzk->Next()) {
    const std::string code = gzk->FieldByName("ZGBH")->AsString();
    SCOPED_TRACE(code);
    ASSERT_EQ(before.count(code), 1u);
    EXPECT_FALSE(seen[code]);
    seen[code] = true;
    const auto [f01, f02] = before[code];
    EXPECT_DOUBLE_EQ(F("F01"), f01);
    const double runs = F("F02") - f02;
    EXPECT_TRUE(runs == 1 || runs == 2) << runs;
    twice += runs == 2;
    EXPECT_DOUBLE_EQ(F("F03"), F("F02") * 2);
    EXPECT_DOUBLE_EQ(F("F04"), F("F02") + F("F03") + f01);
  }
  EXPECT_EQ(static_cast<int>(seen.size()), rows);
  RecordProperty("rows calculated twice", twice);
}

// The formula clerk in another copy of the program: its own connection to
// the folder; at each word from the pipe `go` it sets the first formula row
// of the function to "F01*<word>" (saved at once) and answers on `done`.
[[noreturn]] void OtherCopyEditsTheFormula(const AnsiString& folder, int go, int done) {
  int rc = 1;
  try {
    TUdbDataBase db;
    db.SetDirectory(folder);
    db.SetDataBaseName(payroll::kDatabaseName);
    db.SetMasterKey(payroll::kMasterKey);
    db.SetConnected(true);
    TUdbTable js;
    js.SetDataBase(&db);
    js.SetTableName("JsGsk");
    js.SetIndexName("GI");
    js.Open();
    char factor = 0;
    while (::read(go, &factor, 1) == 1) {
      js.First();
      js.Edit();
      js.FieldByName("GSSTR")->SetAsString(AnsiString("F01*") + factor);
      js.FieldByName("GSSTRDESC")->SetAsString(AnsiString("F01*") + factor);
      js.Post();
      if (::write(done, &factor, 1) != 1) ::_exit(3);
    }
    js.Close();
    db.SetConnected(false);
    rc = 0;
  } catch (...) {
  }
  ::_exit(rc);
}

// What an evaluation came to: its value's bits, the error flag, or the
// exception it raised.
struct TEvaluation {
  bool told = true;
  std::string thrown;
  std::uint64_t bits = 0;
  bool error = false;
  bool operator==(const TEvaluation& o) const { return thrown == o.thrown && bits == o.bits && error == o.error; }
};

template <class F>
TEvaluation Evaluated(F&& run) {
  TEvaluation e;
  double r = 0;
  try {
    e.told = run(r, e.error);
  } catch (const std::exception& x) {
    e.thrown = std::string(typeid(x).name()) + ": " + x.what();
  }
  std::memcpy(&e.bits, &r, sizeof r);
  return e;
}

std::ostream& operator<<(std::ostream& out, const TEvaluation& e) {
  return out << (e.thrown.empty() ? "" : e.thrown + " ") << std::hex << e.bits << std::dec << (e.error ? " error" : "");
}

// A formula or condition item read once into pieces gives, for any values,
// what the evaluators give for its text with the values put in: the same
// value to the bit, the same error, the same exception.  Random items of
// codes, numbers, operators, brackets and comparisons (and pieces the
// evaluators read otherwise: blanks, "F00", names, two points); values
// negative, zero, -0, fractions, huge, not finite.
TEST(GzCalcRules, AnItemReadOnceGivesWhatItsTextGivesForAnyValues) {
  const char* const pieces[] = {"F01", "F02", "F03", "F99", "0", "5",   "0.5", "100", ".25", "1.2.3", "+",
                                "-",   "-",   "*",   "/",   "(", ")",   "(",   ")",   "F00", " ",     "F_XM"};
  const char* const comparisons[] = {"=", ">", "<", ">=", "<=", "<>"};
  const double amounts[] = {0,     -0.0,     5,      -5,   0.01, -0.01, 1e15, -1234.56, 1.0 / 3, 1e-7,
                            1e300, -1e300, 250.5, 100, std::numeric_limits<double>::infinity()};
  std::uint32_t seed = 61;
  const auto next = [&seed](std::uint32_t n) { return (seed = seed * 1103515245u + 12345u) / 65536u % n; };
  const auto some = [&](std::uint32_t most) {
    std::string text;
    for (std::uint32_t n = next(most + 1); n-- > 0;) text += pieces[next(std::size(pieces))];
    return text;
  };
  int toldFormulas = 0, toldConditions = 0;
  for (int round = 0; round < 20000; ++round) {
    TPayValues v;
    for (int k : {1, 2, 3, 99}) v.V[k] = amounts[next(std::size(amounts))];
    const AnsiString formula = some(9);
    const TGzCalcItem readFormula = TGzCalcItem::Formula(formula);
    const TEvaluation quick = Evaluated([&](double& r, bool& error) { return readFormula.EvaluateFormula(v, r, error); });
    if (quick.told) {
      ++toldFormulas;
      const TEvaluation text = Evaluated([&](double& r, bool& error) {
        if (!TryStrToFloat(formula, r)) StrCon->EvaluateFormula(SubstituteFields(formula, v, true), nullptr, r, error);
        return true;
      });
      ASSERT_EQ(quick, text) << formula << " F01=" << v.V[1] << " F02=" << v.V[2] << " F03=" << v.V[3];
    }
    std::string condition = some(4) + comparisons[next(std::size(comparisons))] + some(4);
    if (next(8) == 0) condition += comparisons[next(std::size(comparisons))] + some(2);
    const TGzCalcItem readCondition = TGzCalcItem::Condition(condition);
    bool quickValue = false;
    const TEvaluation quickCondition = Evaluated([&](double& r, bool&) {
      const bool told = readCondition.EvaluateCondition(v, quickValue);
      r = quickValue;
      return told;
    });
    if (quickCondition.told) {
      ++toldConditions;
      const TEvaluation text = Evaluated([&](double& r, bool& error) {
        bool value = false;
        StrCon->EvaluateCondition(SubstituteFields(condition, v, false), nullptr, value, error);
        r = value;
        return true;
      });
      ASSERT_EQ(quickCondition, text) << condition << " F01=" << v.V[1] << " F02=" << v.V[2] << " F03=" << v.V[3];
    }
  }
  // Most items of plain arithmetic are read into pieces.
  EXPECT_GT(toldFormulas, 2000);
  EXPECT_GT(toldConditions, 2000);

  // The office's forms are read into pieces; blanks, names and words stay text.
  TPayValues v;
  v.V[1] = 1000;
  v.V[2] = -250.5;
  struct {
    const char* text;
    bool condition, told;
  } forms[] = {{"(F01+F02)*0.05-F02/4", false, true}, {"F01*F02", false, true}, {"-F02+1", false, true},
               {"0", false, true},  {"F01>100", true, true},  {"F03=2", true, true}, {"(F01+F02)>=F02*-1", true, true},
               {" ", true, true},   {"F01 > 100", true, false}, {"F01>100 and F02<0", true, false},
               {"F_XM*2", false, false}, {"F01'", true, false}, {"F011*2", false, false}};
  for (const auto& f : forms) {
    double r = 0;
    bool error = false, value = false;
    const bool told = f.condition ? TGzCalcItem::Condition(f.text).EvaluateCondition(v, value)
                                  : TGzCalcItem::Formula(f.text).EvaluateFormula(v, r, error);
    EXPECT_EQ(told, f.told) << f.text;
  }
}

// A kept run whose rows meet a syntax error only for this employee's
// values (a result of -0 enters the next formula as "-0") shows the
// message a walk shows, the trace of the earlier items in it, writes
// nothing, and logs each run row once.
TEST_F(GzCalcRowTest, AKeptRunShowsTheSyntaxErrorAWalkShows) {
  TGzCalcFormulas formulas;
  tables.Formulas = &formulas;
  Add(1, "考勤管理", "F09", "F02*0-0.001", "F03=1");
  Add(2, "考勤管理", "F04", "F01*F09", " ");
  const std::string path = std::string(db.Folder()) + "calc.log";
  ASSERT_EQ(Run("考勤管理", path), TGzCalcOutcome::Written);  // F03 is 0: kept
  Set("F03", 1);
  std::filesystem::remove(path);
  EXPECT_EQ(payroll::GzCalcRow(tables, "考勤管理", path), TGzCalcOutcome::FormulaError);
  ASSERT_EQ(dialogs.Boxes.size(), 1u);
  EXPECT_EQ(dialogs.Boxes[0].Text, "计算公式有错！条件:1=1计算:250.5*0-0.001结果:F09计算:1000*-0\rF01*F09");
  EXPECT_NE(gzk->State(), dsEdit);
  std::ifstream in(path, std::ios::binary);
  std::stringstream log;
  log << in.rdbuf();
  const std::string line = "考勤管理: 结果" + std::string(16, ' ') + "公式:";
  EXPECT_EQ(log.str(), line + "F02*0-0.001    [条件:F03=1]\r\n" + line + "F01*F09\r\n");

  // The same message from a walk.
  tables.Formulas = nullptr;
  EXPECT_EQ(payroll::GzCalcRow(tables, "考勤管理", ""), TGzCalcOutcome::FormulaError);
  ASSERT_EQ(dialogs.Boxes.size(), 2u);
  EXPECT_EQ(dialogs.Boxes[1].Text, dialogs.Boxes[0].Text);
}

// A run keeps the formula rows between employees and asks the file before
// each one whether they changed: a change another copy has saved is used
// from the next employee on, and a run with no change in between goes on
// with the rows it kept.  calc.log shows the formula as it was run.
TEST_F(GzCalcRowTest, AFormulaAnotherCopySavedIsUsedFromTheNextEmployeeOfARun) {
  TGzCalcFormulas formulas;
  tables.Formulas = &formulas;
  Add(1, "考勤管理", "F03", "F01*1", " ");
  Add(2, "考勤管理", "F04", "F03+1", " ");
  ASSERT_EQ(Run("考勤管理"), TGzCalcOutcome::Written);
  ASSERT_DOUBLE_EQ(F("F03"), 1000);

  int toChild[2], toParent[2];
  ASSERT_EQ(::pipe(toChild), 0);
  ASSERT_EQ(::pipe(toParent), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(toChild[1]);
    ::close(toParent[0]);
    OtherCopyEditsTheFormula(db.Folder(), toChild[0], toParent[1]);
  }
  ::close(toChild[0]);
  ::close(toParent[1]);
  for (const char factor : {'2', '3', '7', '9', '5'}) {
    SCOPED_TRACE(factor);
    // Unchanged since the last employee: the kept rows run.
    ASSERT_EQ(Run("考勤管理"), TGzCalcOutcome::Written);
    char said = 0;
    ASSERT_EQ(::write(toChild[1], &factor, 1), 1);
    ASSERT_EQ(::read(toParent[0], &said, 1), 1);
    ASSERT_EQ(said, factor);
    const std::string log = std::string(db.Folder()) + "calc.log";
    std::filesystem::remove(log);
    ASSERT_EQ(Run("考勤管理", log), TGzCalcOutcome::Written);
    EXPECT_DOUBLE_EQ(F("F03"), 1000.0 * (factor - '0'));
    EXPECT_DOUBLE_EQ(F("F04"), 1000.0 * (factor - '0') + 1);
    std::ifstream in(log, std::ios::binary);
    std::stringstream lines;
    lines << in.rdbuf();
    EXPECT_EQ(lines.str(), CalcLogLine("考勤管理", "结果", AnsiString("F01*") + factor, " ") +
                               CalcLogLine("考勤管理", "结果", "F03+1", " "));
  }
  ::close(toChild[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(toParent[0]);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the other copy";
}

// A month's initialisation over a folder of 1,200 employees, the formula
// rows kept over the run: every row's results are its own amounts'
// arithmetic to the cent, amounts at the edges included (zero, a cent,
// negatives, millions, ten-digit sums), and the items not calculated keep
// their values.
TEST_F(GzCalcRowTest, AnInitialisationOverAFolderOfEmployeesIsRightToTheCentOnEveryRow) {
  Add(1, kFnMonthInit, "F03", "F01+F02", " ");
  Add(2, kFnMonthInit, "F04", "F03*2-F02", "F01>100");
  Add(3, kFnMonthInit, "F05", "F04-F01", " ");
  const std::int64_t edges[] = {0, 1, -1, 99, 100, 10001, -250050, 99999999, 123456789012, -99999999999};
  constexpr int kEmployees = 1200;
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> cents;  // code: F01, F02
  db.DataBase().StartTransaction();
  for (int i = 0; i < kEmployees; ++i) {
    char code[16];
    std::snprintf(code, sizeof code, "01%02d%05d", i % 49, i);
    const std::int64_t f01 = edges[i % 10] + (i / 10) * 137;
    const std::int64_t f02 = edges[(i * 7 + 3) % 10] - (i % 13) * 1001;
    gzk->Append();
    gzk->FieldByName("ZGBH")->SetAsString(code);
    gzk->FieldByName("F01")->SetAsFloat(static_cast<double>(f01) / 100);
    gzk->FieldByName("F02")->SetAsFloat(static_cast<double>(f02) / 100);
    gzk->FieldByName("F06")->SetAsFloat(-0.01);
    gzk->Post();
    cents[code] = {f01, f02};
  }
  db.DataBase().Commit();
  int refused = 0;
  std::string why;
  EXPECT_GE(InitialiseEveryRow(*gzk, *js, db.DataBase(), refused, &why), kEmployees);
  EXPECT_EQ(refused, 0) << why;
  const auto inCents = [&](const char* field) { return std::llround(F(field) * 100); };
  int checked = 0;
  for (gzk->First(); !gzk->Eof(); gzk->Next()) {
    auto it = cents.find(gzk->FieldByName("ZGBH")->AsString());
    if (it == cents.end()) continue;  // the fixture's own employees
    SCOPED_TRACE(it->first);
    const auto [f01, f02] = it->second;
    EXPECT_EQ(inCents("F01"), f01);
    EXPECT_EQ(inCents("F02"), f02);
    EXPECT_EQ(inCents("F03"), f01 + f02);
    const std::int64_t f04 = f01 > 10000 ? 2 * (f01 + f02) - f02 : 0;
    EXPECT_EQ(inCents("F04"), f04);
    EXPECT_EQ(inCents("F05"), f04 - f01);
    EXPECT_EQ(inCents("F06"), -1);
    ++checked;
  }
  EXPECT_EQ(checked, kEmployees);
}

TEST_F(GzCalcRowTest, LargeAndTinyAmountsEnterFormulasAsPlainNumbers) {
  Add(1, "考勤管理", "F03", "F01+F02", " ");
  struct {
    double f01, f02, f03;
  } cases[] = {{1e15, 1, 1000000000000001.0}, {12345678901234.5, 0.25, 12345678901234.75}, {0.00001, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.f01);
    Set("F01", c.f01);
    Set("F02", c.f02);
    ASSERT_EQ(Run("考勤管理"), TGzCalcOutcome::Written);
    EXPECT_DOUBLE_EQ(F("F03"), c.f03);
  }
}

}  // namespace
