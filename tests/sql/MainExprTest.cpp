// Expression texts bound to datasets: field references, the functions the
// identifier hook resolves, user functions and the filter expressions.
#include "sql/MainExpr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

#include "platform/core/AnsiText.h"
#include "platform/core/DateTime.h"
#include "platform/core/NumFormat.h"
#include "platform/data/Fields.h"
#include "sql/FilterExpr.h"
#include "sql/SqlErrors.h"
#include "tests/data/MemDataSet.h"

namespace {

// Implements the hooks TMainExpr calls to resolve names, functions and outer-join state. Each
// public member steers one hook, so a test changes only what it examines.
class TTestScope : public TExprScope {
 public:
  std::map<AnsiString, TDataSet*> tables;  // by upper-case name
  // Datasets that IsNullDataSet reports as the null side of an outer join; their fields then read
  // empty and compare false.
  std::set<TDataSet*> nullSide;
  // Maps a user function's name to its result type and width. The lookup is exact, so the
  // lower-case call in the user-function test finding "BONUS" shows the name arrives upper-cased.
  std::map<AnsiString, std::pair<TExprType, int>> functions;
  // accept is CheckFunction's answer and hasSolve is HasFunctionSolve's answer; either one false
  // makes parsing reject a user function call.
  bool accept = true;
  bool hasSolve = true;
  // When unset, SolveFunction answers Null, which arithmetic reads as 0 and text as "".
  std::function<Variant(const AnsiString&, TParameterList*)> solve;
  // Returns a node for a qualified name served by a joined result set, or nullptr to fall back to
  // the table's field.
  std::function<TExpressionPtr(const AnsiString&)> column;

  // The name is upper-cased before lookup, so emp, Emp and EMP all find the same dataset.
  TDataSet* FindDataSet(const AnsiString& name) override {
    auto it = tables.find(AnsiUpperCase(name));
    return it == tables.end() ? nullptr : it->second;
  }
  TExpressionPtr ResultSetColumn(const AnsiString& name) override {
    return column ? column(name) : nullptr;
  }
  bool IsNullDataSet(TDataSet* ds) override { return nullSide.count(ds) > 0; }
  bool FindExFunction(const AnsiString& name, TExprType& type, int& width) override {
    auto it = functions.find(name);
    if (it == functions.end()) return false;
    type = it->second.first;
    width = it->second.second;
    return true;
  }
  bool HasFunctionSolve() override { return hasSolve; }
  bool CheckFunction(const AnsiString&, TParameterList*) override { return accept; }
  Variant SolveFunction(const AnsiString& name, TParameterList* params) override {
    return solve ? solve(name, params) : Variant::Null();
  }
};

class MainExprTest : public ::testing::Test {
 protected:
  // Row 1 has a NULL BONUS and row 2 has BONUS 5; dept has no rows. The tests rely on row 1 being
  // current after Open.
  void SetUp() override {
    emp.AddColumn("NAME", ftString, 20);
    emp.AddColumn("DEPT", ftString, 4);
    emp.AddColumn("PAY", ftFloat);
    emp.AddColumn("BONUS", ftInteger);
    emp.AddColumn("NOTE", ftMemo);
    emp.AddRow({"王小明", "01", 3000.0, Variant::Null(), "n1"});
    emp.AddRow({"李四", "02", 1200.0, 5, "n2"});
    emp.Open();
    dept.AddColumn("CODE", ftString, 4);
    dept.Open();
    // The keys are upper case to match FindDataSet's lookup.
    scope.tables = {{"EMP", &emp}, {"DEPT", &dept}};
  }

  // The value of text over the current row, read in its own type.
  AnsiString Eval(const AnsiString& text) {
    // A fresh TMainExpr is bound to emp on each call, so the result reflects whichever emp row is
    // current and is read through AsString whatever its type.
    TMainExpr e(&scope, &emp);
    e.ParseExpression(text);
    return e.Expression()->AsString();
  }

  // Unlike the helper in the expression tests, this one also catches parser errors
  // (ESqlQueryError) and prefixes the exception type to the message.
  std::string ErrorOf(const std::function<void()>& f) {
    try {
      f();
    } catch (const EExpression& e) {
      return "EExpression: " + e.Message();
    } catch (const ESqlQueryError& e) {
      return "ESqlQueryError:" + e.Message();
    }
    return "(no error)";
  }
  // Parses only, without evaluating, so only errors raised while binding and building show up.
  std::string ParseError(const AnsiString& text) {
    return ErrorOf([&] {
      TMainExpr e(&scope, &emp);
      e.ParseExpression(text);
    });
  }

  TMemDataSet emp, dept;
  TTestScope scope;
};

TEST_F(MainExprTest, FieldsReadTheCurrentRow) {
  // The bound expression follows the dataset cursor. Row 1 has 3000 * 1.1 > 3000, DEPT '01' and a
  // matching name; after Next, row 2 fails.
  TMainExpr e(&scope, &emp);
  e.ParseExpression("emp.PAY * 1.1 > 3000 AND Emp.Dept = '01' AND EMP.NAME LIKE '%小%'");
  EXPECT_TRUE(e.Expression()->AsBoolean());
  emp.Next();
  EXPECT_FALSE(e.Expression()->AsBoolean());
  // On row 2, BONUS 5 + 1 gives 6, and the memo is read as text and upper-cased.
  EXPECT_EQ(Eval("EMP.BONUS + 1"), "6");
  EXPECT_EQ(Eval("UPPER(EMP.NOTE)"), "N2");
  emp.First();
  EXPECT_EQ(Eval("EMP.NAME + '/' + EMP.DEPT"), "王小明/01");
}

TEST_F(MainExprTest, RecordsTheFieldsItRefersTo) {
  // Counts, per dataset, the field references the parse finds.
  std::map<TDataSet*, int> used;
  TMainExpr e(&scope, &emp);
  e.ReferencedDataSets = &used;
  // There are four references: DEPT.CODE, EMP.DEPT, EMP.PAY and EMP.DEPT again. The three in emp,
  // the bound dataset, make MainFieldCount, and FirstMainField is the first of them. FieldRefs
  // keeps references in order of appearance. ReferencedNames lists each name once, while used
  // counts duplicates (3 for emp).
  e.ParseExpression("DEPT.CODE = EMP.DEPT AND EMP.PAY > 1 AND EMP.DEPT <> ''");
  EXPECT_EQ(e.MainFieldCount, 3);
  EXPECT_EQ(e.FieldRefCount, 4);
  EXPECT_EQ(e.FirstMainField, emp.FieldByName("DEPT"));
  EXPECT_EQ(e.FieldRefs[0], dept.FieldByName("CODE"));
  EXPECT_EQ(e.FieldRefs[2], emp.FieldByName("PAY"));
  EXPECT_EQ(e.ReferencedNames, (std::vector<AnsiString>{"DEPT.CODE", "EMP.DEPT", "EMP.PAY"}));
  EXPECT_EQ(used[&emp], 3);
  EXPECT_EQ(used[&dept], 1);
  EXPECT_TRUE(e.ComplexExpression);
  // A fresh parse resets the counters and ComplexExpression, which is false for a lone field. The
  // empty text that follows keeps this expression and its counts.
  e.ParseExpression("EMP.PAY");
  EXPECT_FALSE(e.ComplexExpression);
  EXPECT_EQ(e.FieldRefCount, 1);
  e.ParseExpression("");  // nothing happens
  EXPECT_NE(e.Expression(), nullptr);
  EXPECT_EQ(e.FieldRefCount, 1);
}

// A lone qualified field is built without the parser; a blank after it
// sends the same text through the parser.  Both must leave the same
// expression and the same bookkeeping, or the same error.
TEST_F(MainExprTest, ALoneFieldReadsAsTheParserReadsIt) {
  // Renders everything observable after a parse or check, or else the error text alone. Two runs
  // compare equal only when counters, first field, first reference, complexity, names, per-dataset
  // counts, type and value all agree.
  auto state = [&](const AnsiString& text, bool check, bool maxWidth) {
    std::map<TDataSet*, int> used;
    TMainExpr e(&scope, &emp);
    e.ReferencedDataSets = &used;
    e.MaxWidthMode = maxWidth;
    std::string out = ErrorOf([&] {
      if (check)
        e.CheckExpression(text);
      else
        e.ParseExpression(text);
    });
    if (out != "(no error)") return out;
    out += " main=" + std::to_string(e.MainFieldCount) + " refs=" + std::to_string(e.FieldRefCount);
    out += " first=" + std::string(e.FirstMainField ? e.FirstMainField->FieldName() : AnsiString("-"));
    out += " ref0=" + std::string(e.FieldRefs[0] ? e.FieldRefs[0]->FieldName() : AnsiString("-"));
    out += " complex=" + std::to_string(e.ComplexExpression) + " names=";
    for (const AnsiString& n : e.ReferencedNames) out += n + ",";
    // used[&dept] inserts a zero for an unseen dataset, which reads as 0.
    out += " used=" + std::to_string(used[&emp]) + "/" + std::to_string(used[&dept]);
    out += " type=" + std::to_string(static_cast<int>(e.Expression()->ExprType()));
    out += " value=" + e.Expression()->AsString();
    return out;
  };
  // DEPT.JOINED exists only in the result set, so the lone-field path must consult ResultSetColumn
  // just as the parser does.
  scope.column = [](const AnsiString& name) -> TExpressionPtr {
    return name == "DEPT.JOINED" ? MakeStr("from the join") : nullptr;
  };
  // The texts cover case and bracket spellings, a memo, the other dataset, a result-set column, an
  // unknown dataset and field, a bracketed name with a blank, keywords and a number used as field
  // names.
  const char* const texts[] = {
      "emp.pay", "Emp.Name", "[EMP].[NAME]", "[emp].Dept", "EMP.BONUS", "EMP.NOTE",
      "dept.code", "DEPT.JOINED", "X.PAY", "EMP.NOPE", "EMP.[NO PE]", "EMP.AND", "EMP.IF",
      "EMP.1",
  };
  for (const char* text : texts) {
    // Bit 0 picks CheckExpression over ParseExpression and bit 1 sets MaxWidthMode, giving four
    // combinations per text.
    for (int mode = 0; mode < 4; ++mode) {
      const bool check = mode & 1, maxWidth = mode & 2;
      const std::string shortWay = state(text, check, maxWidth);
      // The trailing blank sends the same text through the parser.
      EXPECT_EQ(shortWay, state(AnsiString(text) + " ", check, maxWidth)) << text << " " << mode;
    }
  }
  // The short way is taken at all: the fields it binds read the row.
  EXPECT_EQ(state("emp.pay", false, false),
            "(no error) main=1 refs=1 first=PAY ref0=PAY complex=0 names=EMP.PAY, used=1/0 type=" +
                std::to_string(static_cast<int>(ttFloat)) + " value=3000");
}

TEST_F(MainExprTest, KeepsTheFirstTenFieldReferences) {
  // Eleven references in all: ten BONUS, then PAY last.
  AnsiString text = "EMP.BONUS";
  for (int i = 0; i < 10; ++i) text += i == 9 ? " + EMP.PAY" : " + EMP.BONUS";
  TMainExpr e(&scope, &emp);
  e.ParseExpression(text);
  // FieldRefCount counts all eleven, but FieldRefs holds only the first ten, so the loop below
  // sees only BONUS and the eleventh, PAY, is not kept.
  EXPECT_EQ(e.FieldRefCount, 11);
  for (TField* f : e.FieldRefs) EXPECT_EQ(f, emp.FieldByName("BONUS"));
}

TEST_F(MainExprTest, CheckExpressionTellsWhetherTheOwnDatasetIsUsed) {
  // Returns whether the text refers to the bound dataset (emp), without filling ReferencedNames.
  // Empty text answers false.
  TMainExpr e(&scope, &emp);
  EXPECT_TRUE(e.CheckExpression("EMP.PAY > 1"));
  EXPECT_TRUE(e.ReferencedNames.empty());
  EXPECT_FALSE(e.CheckExpression("DEPT.CODE = '01'"));
  EXPECT_FALSE(e.CheckExpression(""));
}

TEST_F(MainExprTest, ResolutionAndSyntaxErrors) {
  // Binding and function checks raise EExpression, and parser errors raise ESqlQueryError with
  // line, column and token. NOW takes no parameters. SQLTRIM takes a one-character trim text, the
  // text and a mode. ROUNDDEC and TRUNCDEC need a number and an integer digit count. ISNULL needs
  // a second, boolean parameter. A string minus an integer is refused at build.
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"X.PAY", "EExpression: DataSet X doesn't exists"},
      {"EMP.NOPE", "EExpression: Field Name NOPE not found"},
      // The name is resolved once the end of input has been read.
      {"FOO", "ESqlQueryError: Unknown Identifier FOO at line : 1, Column: 4, token: "},
      {"EMP.PAY + * 2", "ESqlQueryError: syntax error at line : 1, Column: 10, token: *"},
      {"1 +\n 2 +", "ESqlQueryError: syntax error at line : 2, Column: 5, token: "},
      {"NOW(1)", "EExpression: Parameter(s) invalid for function NOW"},
      {"SQLTRIM('xy', 'a', 0)", "EExpression: Length of trimmed char in TRIM function must be 1"},
      {"SQLTRIM('x', 'a')", "EExpression: Parameter(s) invalid for function SQLTRIM"},
      {"ROUNDDEC('a', 2)", "EExpression: Parameter(s) invalid for function ROUNDDEC"},
      {"TRUNCDEC(1.5, 2.0)", "EExpression: Parameter(s) invalid for function TRUNCDEC"},
      {"ISNULL(EMP.PAY)", "EExpression: Parameter(s) invalid for function ISNULL"},
      {"EMP.NAME - 1", "EExpression: Operator opMinus incompatible with String"},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseError(c.text), c.error) << c.text;
}

TEST_F(MainExprTest, RoundDecAndTruncDec) {
  // The decimal value as written is what gets rounded or cut, not its nearest double:
  // ROUNDDEC(1.005, 2) gives 1.01 and TRUNCDEC(1.15, 2) keeps 1.15. Negative digits act left of
  // the point (1250 becomes 1300, 1299 cut becomes 1200). On row 1, 3000 / 7 = 428.571... rounds
  // to 428.6.
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"ROUNDDEC(2.346, 2)", 2.35},   {"TRUNCDEC(2.349, 2)", 2.34}, {"ROUNDDEC(-2.346, 2)", -2.34},
      {"TRUNCDEC(-1.239, 2)", -1.23}, {"TRUNCDEC(1.15, 2)", 1.15},  {"ROUNDDEC(1.005, 2)", 1.01},
      {"ROUNDDEC(2.5, 0)", 3},        {"TRUNCDEC(2.9, 0)", 2},      {"ROUNDDEC(1250, -2)", 1300},
      {"TRUNCDEC(1299, -2)", 1200},   {"rounddec(EMP.PAY / 7, 1)", 428.6},
  };
  for (const auto& c : cases) {
    TMainExpr e(&scope, &emp);
    e.ParseExpression(c.text);
    EXPECT_DOUBLE_EQ(e.Expression()->AsFloat(), c.value) << c.text;
  }
}

TEST_F(MainExprTest, NowTrimAndIsNull) {
  TMainExpr now(&scope, &emp);
  // NOW is written without parentheses and reads as a float. It is compared with Now() within an
  // hour, so the test tolerates the clock moving.
  now.ParseExpression("NOW");
  EXPECT_EQ(now.Expression()->ExprType(), ttFloat);
  EXPECT_LT(std::fabs(now.Expression()->AsFloat() - Now()), 1.0 / 24);
  // Mode 0 trims leading characters, 1 trailing and 2 both.
  EXPECT_EQ(Eval("SQLTRIM('x', 'xxabxx', 0)"), "abxx");
  EXPECT_EQ(Eval("SQLTRIM('x', 'xxabxx', 1)"), "xxab");
  EXPECT_EQ(Eval("SQLTRIM('x', 'xxabxx', 2)"), "ab");
  // Row 1 has no bonus: NULL compares false with everything.
  EXPECT_EQ(Eval("ISNULL(EMP.BONUS, TRUE)"), "TRUE");
  EXPECT_EQ(Eval("ISNULL(EMP.BONUS, FALSE)"), "FALSE");
  // Both = 0 and <> 0 are false, because the comparison sees the NULL.
  EXPECT_EQ(Eval("EMP.BONUS = 0"), "FALSE");
  EXPECT_EQ(Eval("EMP.BONUS <> 0"), "FALSE");
  EXPECT_EQ(Eval("ISNULL(EMP.PAY, TRUE)"), "FALSE");
}

TEST_F(MainExprTest, NullFieldsReadAsEmptyOrZeroOutsideComparisons) {
  // On row 1 BONUS is NULL. Arithmetic, functions, IN and BETWEEN read it as 0 or "" (so it is IN
  // (0)), but any relational comparison on it is false, so CASE takes ELSE and the OR of
  // complementary tests is false.
  const struct {
    const char* text;
    const char* value;
  } cases[] = {
      {"EMP.BONUS + 1", "1"},         {"UPPER(EMP.BONUS)", ""},
      {"LENGTH(EMP.BONUS)", "0"},     {"EMP.BONUS IN (0)", "TRUE"},
      {"EMP.BONUS BETWEEN 0 AND 1", "TRUE"}, {"ABS(EMP.BONUS)", "0"},
      {"CASE WHEN EMP.BONUS > 0 THEN 'y' ELSE 'n' END", "n"},
      {"EMP.BONUS >= 0 OR EMP.BONUS < 0", "FALSE"},
  };
  for (const auto& c : cases) EXPECT_EQ(Eval(c.text), c.value) << c.text;
}

// A float field compared with a constant, another float field or an
// integer field: a null on either side never matches, -0 equals 0, and
// the row on the null side of an outer join matches nothing.
TEST_F(MainExprTest, FloatFieldComparisonsFollowTheValuesAndNeverMatchANull) {
  // The rows cover equal values, a NULL in B, NULLs in A and I, negative against positive zero,
  // and extreme magnitudes.
  TMemDataSet amt;
  amt.AddColumn("A", ftFloat);
  amt.AddColumn("B", ftFloat);
  amt.AddColumn("I", ftInteger);
  const Variant null = Variant::Null();
  const std::vector<std::vector<Variant>> rows = {
      {1000.0, 1000.0, 1000}, {999.5, null, 2}, {null, 3.0, null}, {-0.0, 0.0, 0}, {-1e308, 1e308, -5},
  };
  for (const auto& r : rows) amt.AddRow(r);
  amt.Open();
  scope.tables["AMT"] = &amt;
  // kA, kB and kI index a row's columns; kConst stands for the literal 1000 in the texts.
  enum { kA, kB, kI, kConst };
  const struct {
    const char* text;
    int left, right;
    std::function<bool(double, double)> holds;
  } cases[] = {
      {"AMT.A < 1000", kA, kConst, [](double x, double y) { return x < y; }},
      {"AMT.A = AMT.B", kA, kB, [](double x, double y) { return x == y; }},
      {"AMT.A >= AMT.B", kA, kB, [](double x, double y) { return x >= y; }},
      {"AMT.A <> AMT.B", kA, kB, [](double x, double y) { return x != y; }},
      {"AMT.A > AMT.I", kA, kI, [](double x, double y) { return x > y; }},
      {"1000 > AMT.A", kConst, kA, [](double x, double y) { return x > y; }},
      {"AMT.B <= AMT.A + 0.5", kB, kA, [](double x, double y) { return x <= y + 0.5; }},
  };
  for (const auto& c : cases) {
    TMainExpr e(&scope, &amt);
    e.ParseExpression(c.text);
    int row = 0;
    for (amt.First(); !amt.Eof(); amt.Next(), ++row) {
      auto side = [&](int which) { return which == kConst ? Variant(1000.0) : rows[row][which]; };
      const Variant x = side(c.left), y = side(c.right);
      // The expected answer comes from the row data: false if either side is null, otherwise the
      // C++ comparison, in which -0.0 == 0.0.
      const bool expected = !x.IsNull() && !y.IsNull() && c.holds(x.AsDouble(), y.AsDouble());
      EXPECT_EQ(e.Expression()->AsBoolean(), expected) << c.text << " row " << row;
      // With amt on the null side each comparison is false, even where the stored values would
      // match.
      scope.nullSide.insert(&amt);
      EXPECT_FALSE(e.Expression()->AsBoolean()) << c.text << " row " << row << " on the null side";
      scope.nullSide.clear();
    }
  }
}

TEST_F(MainExprTest, TextComparisonsWithAConstantFollowTheBytesOnEitherSideAndNeverMatchANull) {
  TMemDataSet names;
  names.AddColumn("S", ftString, 10);
  names.AddColumn("T", ftString, 10);
  const Variant null = Variant::Null();
  // Prefixes of one another, the empty text, a double-byte text (its lead
  // bytes above every letter), a null.
  const std::vector<std::vector<Variant>> rows = {
      {"ab", "ab"}, {"abc", "ab"}, {"a", ""}, {"", "b"}, {"b", null}, {"王小明", "ab"}, {null, "abc"}, {"AB", "ab"},
  };
  for (const auto& r : rows) names.AddRow(r);
  names.Open();
  scope.tables["N"] = &names;
  enum { kS, kT, kConst };
  // Mirrors the 'ab' literal written in the texts.
  const std::string constant = "ab";
  const struct {
    const char* text;
    int left, right;
    std::function<bool(int)> holds;  // of the left side's comparison with the right's
  } cases[] = {
      {"N.S = 'ab'", kS, kConst, [](int c) { return c == 0; }},
      {"N.S <> 'ab'", kS, kConst, [](int c) { return c != 0; }},
      {"N.S < 'ab'", kS, kConst, [](int c) { return c < 0; }},
      {"N.S <= 'ab'", kS, kConst, [](int c) { return c <= 0; }},
      {"N.S > 'ab'", kS, kConst, [](int c) { return c > 0; }},
      {"N.S >= 'ab'", kS, kConst, [](int c) { return c >= 0; }},
      {"'ab' < N.S", kConst, kS, [](int c) { return c < 0; }},
      {"'ab' >= N.S", kConst, kS, [](int c) { return c >= 0; }},
      {"'ab' = N.T", kConst, kT, [](int c) { return c == 0; }},
      {"N.S > N.T", kS, kT, [](int c) { return c > 0; }},
      {"'ab' <= 'ab'", kConst, kConst, [](int c) { return c <= 0; }},
  };
  for (const auto& c : cases) {
    TMainExpr e(&scope, &names);
    e.ParseExpression(c.text);
    int row = 0;
    for (names.First(); !names.Eof(); names.Next(), ++row) {
      auto side = [&](int which) { return which == kConst ? Variant(AnsiString(constant)) : rows[row][which]; };
      const Variant x = side(c.left), y = side(c.right);
      const bool expected =
          !x.IsNull() && !y.IsNull() && c.holds(std::string(x.AsString()).compare(std::string(y.AsString())));
      EXPECT_EQ(e.Expression()->AsBoolean(), expected) << c.text << " row " << row;
      // A comparison of two constants reads no field, so the null-side check is skipped for it.
      if (c.left == kConst && c.right == kConst) continue;
      scope.nullSide.insert(&names);
      EXPECT_FALSE(e.Expression()->AsBoolean()) << c.text << " row " << row << " on the null side";
      scope.nullSide.clear();
    }
  }
}

TEST_F(MainExprTest, OuterJoinMissingRowReadsEmpty) {
  // With emp on the null side each field reads as null. Its value reads as 0 or "", and comparing
  // it with 0 is false.
  scope.nullSide.insert(&emp);
  TMainExpr e(&scope, &emp);
  e.ParseExpression("EMP.PAY");
  EXPECT_TRUE(e.Expression()->IsNull());
  EXPECT_EQ(e.Expression()->AsFloat(), 0.0);
  EXPECT_EQ(Eval("EMP.NAME"), "");
  EXPECT_EQ(Eval("EMP.BONUS + 0"), "0");
  EXPECT_EQ(Eval("EMP.PAY = 0"), "FALSE");
}

TEST_F(MainExprTest, MaxWidthModeGivesTheWidestValue) {
  TMainExpr e(&scope, &emp);
  // Set before parsing; the built node reports the mode.
  e.MaxWidthMode = true;
  e.ParseExpression("EMP.NAME");
  EXPECT_TRUE(e.Expression()->MaxWidthMode());
  // A string field of width 20 reads as twenty blanks, and the memo reads as ten characters. IF
  // gives the longer branch, "abcd".
  EXPECT_EQ(e.Expression()->AsString(), AnsiString(std::string(20, ' ')));
  e.ParseExpression("EMP.NOTE");
  EXPECT_EQ(e.Expression()->AsString().size(), 10u);
  e.ParseExpression("IF(EMP.PAY > 0, 'ab', 'abcd')");
  EXPECT_EQ(e.Expression()->AsString(), "abcd");
}

TEST_F(MainExprTest, UserFunctionsGoThroughTheQueryEvents) {
  // BONUS is a float of width 8. solve divides its first parameter by 1000, so row 1 gives 3000 /
  // 1000 * 2 = 6.
  scope.functions["BONUS"] = {ttFloat, 8};
  scope.solve = [](const AnsiString& name, TParameterList* params) {
    return Variant(params->AsFloat(0) / 1000);
  };
  EXPECT_EQ(Eval("bonus(EMP.PAY) * 2"), "6");
  TMainExpr wide(&scope, &emp);
  wide.MaxWidthMode = true;
  wide.ParseExpression("BONUS(1)");
  // In max-width mode the function reads as blanks of its declared width, 8.
  EXPECT_EQ(wide.Expression()->AsString(), "        ");

  // A null result reads as 0 in arithmetic (0 + 1 = 1), and a string function's null result reads
  // as "" ("" + "!" = "!").
  scope.solve = [](const AnsiString&, TParameterList*) { return Variant::Null(); };
  EXPECT_EQ(Eval("BONUS(1) + 1"), "1");
  scope.functions["TAG"] = {ttString, 4};
  EXPECT_EQ(Eval("TAG() + '!'"), "!");

  // CheckFunction answering false or HasFunctionSolve answering false both reject the call at
  // parse time with the same message.
  scope.accept = false;
  EXPECT_EQ(ParseError("BONUS(1)"), "EExpression: Parameter(s) invalid for function BONUS");
  scope.accept = true;
  scope.hasSolve = false;
  EXPECT_EQ(ParseError("BONUS(1)"), "EExpression: Parameter(s) invalid for function BONUS");
}

TEST_F(MainExprTest, JoinedRowsReadTheResultSetColumn) {
  // A result-set column takes precedence over the table field: EMP.PAY reads 99, so 99 + 1 = 100.
  scope.column = [](const AnsiString& name) -> TExpressionPtr {
    return name == "EMP.PAY" ? MakeFloat(99) : nullptr;
  };
  EXPECT_EQ(Eval("EMP.PAY + 1"), "100");
  EXPECT_EQ(Eval("EMP.BONUS + 1"), "1");  // not a column: the table's field (NULL reads 0)
}

// --- filter expressions -----------------------------------------------------------

TEST_F(MainExprTest, FilterExpressionsNamePlainFields) {
  // A filter is bound to one dataset and names its fields unqualified and case-insensitively
  // (dept).
  TFilterExpr f(&emp);
  // Row 1 has 3000 > 1000, a NULL BONUS and DEPT '01'. Row 2 has BONUS 5, so ISNULL(BONUS, TRUE)
  // fails.
  f.ParseExpression("PAY > 1000 AND ISNULL(BONUS, TRUE) AND dept = '01'");
  EXPECT_TRUE(f.Expression()->AsBoolean());
  emp.Next();
  EXPECT_FALSE(f.Expression()->AsBoolean());
  // Named alone in a filter, the memo field types as integer.
  f.ParseExpression("NOTE");
  EXPECT_EQ(f.Expression()->ExprType(), ttInteger);
  // A field name used as a function, ISNULL with an integer flag and STRTODATE of a number are
  // each refused at parse time.
  EXPECT_EQ(ErrorOf([&] { f.ParseExpression("PAY(1)"); }),
            "EExpression: Parameter(s) invalid for function PAY");
  EXPECT_EQ(ErrorOf([&] { f.ParseExpression("ISNULL(PAY, 1)"); }),
            "EExpression: Parameter(s) invalid for function ISNULL");
  EXPECT_EQ(ErrorOf([&] { f.ParseExpression("STRTODATE(1)"); }),
            "EExpression: Parameter(s) invalid for function STRTODATE");
  // An unknown field surfaces as a parser error naming the token that follows it.
  EXPECT_EQ(ErrorOf([&] { f.ParseExpression("SALARY > 1"); }),
            "ESqlQueryError: Unknown Identifier SALARY at line : 1, Column: 7, token: >");
}

TEST_F(MainExprTest, StrToDateReportsAFailureOnceAndReadsZero) {
  TFilterExpr f(&emp);
  f.ParseExpression("STRTODATE('2003-01-02')");
  EXPECT_EQ(f.Expression()->AsFloat(), 37623.0);
  // NAME holds no date, so the read yields 0 and records the conversion error instead of throwing.
  f.ParseExpression("STRTODATE(NAME)");
  EXPECT_EQ(f.Expression()->AsFloat(), 0.0);
  AnsiString first = f.ConversionError();
  EXPECT_NE(first.find("is not a valid date"), std::string::npos) << first;
  emp.Next();
  EXPECT_EQ(f.Expression()->AsFloat(), 0.0);
  EXPECT_EQ(f.ConversionError(), first);  // the first failure is kept
  // After clearing, the next failure is recorded anew.
  f.ClearConversionError();
  EXPECT_TRUE(f.ConversionError().empty());
}

}  // namespace

namespace {

// A COPY of a text field hands over the bytes AsString gives, for every
// clipping of its start and count and every kind of text: never null (a
// null field copies to ""), and only while the field's own data is the
// value (not on an outer join's null side, not while widths are measured).
// A float or money field hands its value over in one read; fields of other
// types decline and are read through AsFloat.
TEST_F(MainExprTest, FloatAndMoneyFieldsAreReadInOneStep) {
  // AMT is currency, RATE is a float holding NULL, N is an integer and S a string holding a
  // number.
  TMemDataSet money;
  money.AddColumn("AMT", ftCurrency);
  money.AddColumn("RATE", ftFloat);
  money.AddColumn("N", ftInteger);
  money.AddColumn("S", ftString, 8);
  money.AddRow({12.5, Variant::Null(), 7, "3.5"});
  money.Open();
  scope.tables["MONEY"] = &money;
  const struct {
    const char* text;
    int read;  // ReadFloat's answer
    double value;
  } kCases[] = {{"MONEY.AMT", 1, 12.5}, {"MONEY.RATE", 0, 0.0}, {"MONEY.N", -1, 0.0}, {"MONEY.S", -1, 0.0}};
  for (const auto& c : kCases) {
    TMainExpr e(&scope, &money);
    e.ParseExpression(c.text);
    double v = -1;
    EXPECT_EQ(e.Expression()->ReadFloat(v), c.read) << c.text;
    // v is checked only when the read succeeded.
    if (c.read == 1) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST_F(MainExprTest, ACopyOfATextFieldReadsTheBytesItsStringHas) {
  TMemDataSet names;
  names.AddColumn("NAME", ftString, 20);
  // The rows are a multibyte text, an empty text, a NULL, a full-width 20-byte text and one
  // containing a quote.
  for (const Variant& v : {Variant("王小明"), Variant(""), Variant::Null(), Variant("ABCDEFGHIJKLMNOPQRST"),
                           Variant("a'b")})
    names.AddRow({v});
  names.Open();
  scope.tables["NAMES"] = &names;
  // Each pair is (start, count), including a negative start, a start at or past the end, zero and
  // negative counts, and a count past the end.
  const std::pair<int, int> cuts[] = {{-3, 2}, {0, 1}, {1, 4}, {2, 3}, {3, 100}, {20, 1}, {21, 1}, {5, 0}, {1, -1}};
  for (const auto& [start, count] : cuts) {
    TMainExpr e(&scope, &names);
    e.ParseExpression("COPY(NAMES.NAME, " + IntToStr(start) + ", " + IntToStr(count) + ")");
    TExpression* x = e.Expression();
    int row = 0;
    for (names.First(); !names.Eof(); names.Next(), ++row) {
      SCOPED_TRACE(std::to_string(start) + "," + std::to_string(count) + " row " + std::to_string(row));
      char text[64];
      size_t length = 99;
      // 1 means the field's bytes were copied into text and length set. They must equal AsString,
      // and a NULL field copies as "", never null.
      ASSERT_EQ(x->ReadText(text, sizeof text, length), 1);
      EXPECT_EQ(std::string(text, length), std::string(x->AsString()));
      EXPECT_FALSE(x->IsNull());
    }
    names.First();
    size_t length = 0;
    char text[64];
    // On the null side ReadText declines with -1. It also declines once MaxWidthMode is set,
    // though the mode is set after parsing.
    scope.nullSide.insert(&names);
    EXPECT_EQ(x->ReadText(text, sizeof text, length), -1);
    scope.nullSide.clear();
    e.MaxWidthMode = true;
    EXPECT_EQ(x->ReadText(text, sizeof text, length), -1);
  }
  TMainExpr literal(&scope, &names);
  // COPY of a literal is not a field copy, so ReadText declines.
  literal.ParseExpression("COPY('abc', 1, 2)");
  size_t length = 0;
  char text[64];
  EXPECT_EQ(literal.Expression()->ReadText(text, sizeof text, length), -1);
}

}  // namespace
