// Grouping, aggregates, HAVING and TRANSFORM..PIVOT over in-memory tables.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "tests/sql/SqlTestHost.h"

namespace {

class SqlGroupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t.AddColumn("A", ftInteger);
    t.AddColumn("B", ftString, 4);
    t.AddColumn("X", ftFloat);
    const struct {
      int a;
      const char* b;
      Variant x;
    } rows[] = {{2, "q", 1.0}, {1, "p", 10.0}, {1, "p", 5.0}, {1, "q", 7.0}, {3, "p", 5.0},
                {3, "q", 3.0}, {3, "r", 4.0}};
    for (const auto& r : rows) t.AddRow({r.a, r.b, r.x});
    t.Open();
    empty.AddColumn("A", ftInteger);
    empty.AddColumn("X", ftFloat);
    empty.Open();
    host.DataSets().AddDataSet(&t, "t");
    host.DataSets().AddDataSet(&empty, "e");
  }

  Rows Select(const AnsiString& text) { return RowsOf(RunSql(host, text)->ResultSet()); }

  // A one-column table of floats, for aggregates over chosen values.
  void Values(const std::vector<Variant>& xs) {
    v.AddColumn("G", ftInteger);
    v.AddColumn("X", ftFloat);
    for (const Variant& x : xs) v.AddRow({1, x});
    v.Open();
    host.DataSets().AddDataSet(&v, "v");
  }

  TMemDataSet t, empty, v, w;
  TTestHost host;
};

TEST_F(SqlGroupTest, GroupsComeInAscendingOrderWithTheirAggregates) {
  EXPECT_EQ(Select("SELECT a, SUM(x), COUNT(*), MIN(x), MAX(x) FROM t GROUP BY a"),
            (Rows{"1|22|3|5|10", "2|1|1|1|1", "3|12|3|3|5"}));
  EXPECT_EQ(Select("SELECT b, AVG(x) FROM t GROUP BY b ORDER BY 2 DESC"),
            (Rows{"p|6.66666666666667", "r|4", "q|3.66666666666667"}));
  EXPECT_EQ(Select("SELECT SUM(x) FROM t"), Rows{"35"});
  EXPECT_EQ(Select("SELECT a, SUM(x) * 2 + 1 AS s FROM t WHERE a <> 2 GROUP BY a"),
            (Rows{"1|45", "3|25"}));
  EXPECT_EQ(Select("SELECT a, b, COUNT(*) FROM t GROUP BY a, b"),
            (Rows{"1|p|2", "1|q|1", "2|q|1", "3|p|1", "3|q|1", "3|r|1"}));
}

// An aggregate column takes the type its text has with a float in place of
// each aggregate, whatever the argument's own type.
// A column after an aggregate column is sized and traced to its source by
// its own text, not by the aggregate's argument (whose value columns are
// added behind the columns as written).
TEST_F(SqlGroupTest, AColumnAfterAnAggregateIsSizedAndSourcedByItsOwnText) {
  w.AddColumn("A", ftInteger);
  w.AddColumn("N", ftString, 24);
  w.AddRow({1, "ABCDEFGHIJKLMNOPQRSTUVW"});
  w.AddRow({2, "ABCDEFGHIJKLMNOPQRSTUVW"});
  w.Open();
  host.DataSets().AddDataSet(&w, "w");
  auto s = RunSql(host, "SELECT SUM(a), n, COUNT(*) FROM w GROUP BY n");
  EXPECT_EQ(RowsOf(s->ResultSet()), Rows{"3|ABCDEFGHIJKLMNOPQRSTUVW|2"});
  TsqField* n = s->ResultSet()->Fields().Items(1);
  ASSERT_NE(n->SourceField(), nullptr);
  EXPECT_EQ(n->SourceField()->FieldName(), "N");
}

TEST_F(SqlGroupTest, AnAggregateColumnIsTypedAsOverAFloat) {
  auto s = RunSql(host, "SELECT a, SUM(a) + 1 FROM t GROUP BY a");
  EXPECT_EQ(s->ResultSet()->Fields().Items(0)->DataType(), ttInteger);
  EXPECT_EQ(s->ResultSet()->Fields().Items(1)->DataType(), ttFloat);
  EXPECT_EQ(RowsOf(s->ResultSet()), (Rows{"1|4", "2|3", "3|10"}));
}

TEST_F(SqlGroupTest, OrderedByAnAggregateAlias) {
  EXPECT_EQ(Select("SELECT a, SUM(x) AS total FROM t GROUP BY a ORDER BY total DESC"),
            (Rows{"1|22", "3|12", "2|1"}));
  EXPECT_EQ(Select("SELECT DISTINCT b, COUNT(*) FROM t WHERE a = 1 GROUP BY b"), (Rows{"p|2", "q|1"}));
}

TEST_F(SqlGroupTest, AggregatesOverNoRowsGiveOneRowButNoGroup) {
  const struct {
    const char* sql;
    Rows rows;
  } cases[] = {
      {"SELECT COUNT(*) FROM e", Rows{"0"}},
      {"SELECT COUNT(*), SUM(x), MIN(x), AVG(x) FROM t WHERE a > 10", Rows{"0|null|null|null"}},
      {"SELECT COUNT(*) * 2 + 1, COUNT(x) FROM e", Rows{"1|0"}},
      {"SELECT a, COUNT(*) FROM t WHERE a > 10 GROUP BY a", Rows{}},
  };
  for (const auto& c : cases) EXPECT_EQ(Select(c.sql), c.rows) << c.sql;
}

TEST_F(SqlGroupTest, HavingKeepsTheGroupsThatPass) {
  EXPECT_EQ(Select("SELECT a, COUNT(*) FROM t GROUP BY a HAVING COUNT(a) > 1"), (Rows{"1|3", "3|3"}));
  EXPECT_EQ(Select("SELECT b FROM t GROUP BY b HAVING SUM(x) - MIN(x) >= 11"), (Rows{"p"}));
  // A field beside the aggregates reads the group's own row.
  EXPECT_EQ(Select("SELECT a, SUM(x) FROM t GROUP BY a HAVING a <> 2"), (Rows{"1|22", "3|12"}));
  EXPECT_EQ(Select("SELECT a, SUM(x) + a FROM t GROUP BY a"), (Rows{"1|23", "2|3", "3|15"}));
  EXPECT_EQ(ErrorOfSql(host, "SELECT a FROM t GROUP BY a HAVING SUM(x)"),
            "Expresion is not of boolean type !");
}

TEST_F(SqlGroupTest, NullsCountAsTheColumnReadsThem) {
  Values({2.0, Variant::Null(), 4.0});
  EXPECT_EQ(Select("SELECT COUNT(x), AVG(x), SUM(x), MIN(x) FROM v"), Rows{"3|2|6|0"});
}

TEST_F(SqlGroupTest, StdevAndMinimumOfAGroup) {
  Values({1.0, 2.0, 3.0});
  EXPECT_EQ(Select("SELECT STDEV(x), MIN(x), MAX(x) FROM v"), Rows{"1|1|3"});
  EXPECT_EQ(Select("SELECT a, STDEV(x) FROM t WHERE a = 2 GROUP BY a"), Rows{"2|0"});
}

TEST_F(SqlGroupTest, MinimumAndMaximumStartFromEachGroupsOwnFirstValue) {
  // Interleaved groups of negative values: a maximum or minimum that began
  // at 0, or at another group's value, shows here.
  w.AddColumn("G", ftInteger);
  w.AddColumn("X", ftFloat);
  const double rows[][2] = {{1, -3}, {2, -8}, {1, -1}, {2, -2}, {1, -7}, {3, 4}};
  for (const auto& r : rows) w.AddRow({static_cast<int>(r[0]), r[1]});
  w.Open();
  host.DataSets().AddDataSet(&w, "w");
  EXPECT_EQ(Select("SELECT g, MIN(x), MAX(x), COUNT(*) FROM w GROUP BY g"),
            (Rows{"1|-7|-1|3", "2|-8|-2|2", "3|4|4|1"}));
  // HAVING reads each group's values after the other rows have gone.
  EXPECT_EQ(Select("SELECT g, MAX(x) FROM w GROUP BY g HAVING MAX(x) < 0 AND MIN(x) > -8"),
            (Rows{"1|-1"}));
}

TEST_F(SqlGroupTest, DistinctAggregatesKeepOneSetPerGroupAndAggregate) {
  // x = 5 occurs in groups 1 and 3: each group still counts it, and the
  // plain aggregates still see every row.
  EXPECT_EQ(Select("SELECT a, COUNT(DISTINCT x), SUM(x), COUNT(*) FROM t GROUP BY a"),
            (Rows{"1|3|22|3", "2|1|1|1", "3|3|12|3"}));
  EXPECT_EQ(Select("SELECT b, SUM(DISTINCT x), COUNT(*) FROM t GROUP BY b"),
            (Rows{"p|15|3", "q|11|3", "r|4|1"}));
}

TEST_F(SqlGroupTest, SumsKeepEveryDigit) {
  Values({12345678901234.56, 0.01, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1});
  auto s = RunSql(host, "SELECT SUM(x) FROM v WHERE x < 1");
  s->ResultSet()->SetRecNo(1);
  EXPECT_EQ(s->ResultSet()->Fields().Items(0)->GetAsFloat(), 1.01);
  auto big = RunSql(host, "SELECT SUM(x) FROM v WHERE x > 1 OR x = 0.01");
  big->ResultSet()->SetRecNo(1);
  EXPECT_EQ(big->ResultSet()->Fields().Items(0)->GetAsFloat(), 12345678901234.56 + 0.01);
}

TEST_F(SqlGroupTest, NegativeZeroIsTheSameKeyAsZero) {
  // 0 * x of a negative x is -0: one key with 0 for DISTINCT and GROUP BY.
  EXPECT_EQ(Select("SELECT DISTINCT 0 * (x - 6) AS z FROM t WHERE a <> 2"), Rows{"0"});
  EXPECT_EQ(Select("SELECT 0 * (x - 6) AS z, COUNT(*) FROM t WHERE a <> 2 GROUP BY z"), Rows{"0|6"});
}

TEST_F(SqlGroupTest, GroupItemsMustBeColumns) {
  EXPECT_EQ(ErrorOfSql(host, "SELECT a, SUM(x) FROM t GROUP BY b"),
            "Fields in GROUP BY must also exists in SELECT columns");
  EXPECT_EQ(ErrorOfSql(host, "SELECT a FROM t GROUP BY 3"), "No. of fields in GROUP unmatched with SELECT");
}

TEST_F(SqlGroupTest, FileSortListsGroupAlike) {
  Rows inMemory = Select("SELECT b, COUNT(DISTINCT a), SUM(x) FROM t GROUP BY b HAVING COUNT(a) > 1");
  host.InMemResultSet = false;
  EXPECT_EQ(Select("SELECT b, COUNT(DISTINCT a), SUM(x) FROM t GROUP BY b HAVING COUNT(a) > 1"), inMemory);
}

}  // namespace

namespace {

class SqlPivotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t.AddColumn("A", ftInteger);
    t.AddColumn("B", ftString, 4);
    t.AddColumn("X", ftFloat);
    t.AddRow({1, "p", 10.0});
    t.AddRow({1, "p", 5.0});
    t.AddRow({1, "q", 7.0});
    t.AddRow({2, "q", 1.0});
    t.Open();
    host.DataSets().AddDataSet(&t, "t");
  }
  TMemDataSet t;
  TTestHost host;
};

TEST_F(SqlPivotTest, CellsPerRowGroupAndPivotValue) {
  auto s = RunSql(host, "TRANSFORM SUM(x) SELECT a FROM t GROUP BY a PIVOT b");
  EXPECT_EQ(NamesOf(s->ResultSet()), (std::vector<std::string>{"a", "p", "q"}));
  EXPECT_EQ(RowsOf(s->ResultSet()), (Rows{"1|15|7", "2|null|1"}));

  auto c = RunSql(host, "TRANSFORM COUNT(*) SELECT a FROM t GROUP BY a PIVOT b");
  EXPECT_EQ(c->ResultSet()->Fields().Items(1)->DataType(), ttInteger);
  EXPECT_EQ(RowsOf(c->ResultSet()), (Rows{"1|2|1", "2|null|1"}));

  auto two = RunSql(host, "TRANSFORM SUM(x), COUNT(*) SELECT a FROM t GROUP BY a PIVOT b");
  EXPECT_EQ(NamesOf(two->ResultSet()), (std::vector<std::string>{"a", "p", "p", "q", "q"}));
  EXPECT_EQ(RowsOf(two->ResultSet()), (Rows{"1|15|2|7|1", "2|null|null|1|1"}));
}

TEST_F(SqlPivotTest, ListedValuesOrderAndDescendingRows) {
  auto s = RunSql(host, "TRANSFORM SUM(x) SELECT a FROM t GROUP BY a PIVOT b IN ('q', 'r')");
  EXPECT_EQ(NamesOf(s->ResultSet()), (std::vector<std::string>{"a", "q", "r"}));
  EXPECT_EQ(RowsOf(s->ResultSet()), (Rows{"1|7|null", "2|1|null"}));
  auto d = RunSql(host, "TRANSFORM MAX(x) SELECT a FROM t GROUP BY a ORDER BY a DESC PIVOT b");
  EXPECT_EQ(RowsOf(d->ResultSet()), (Rows{"2|null|1", "1|10|7"}));
}

TEST_F(SqlPivotTest, ValuesFromASubqueryAndCellKinds) {
  TMemDataSet u;
  u.AddColumn("V", ftString, 4);
  u.AddRow({"q"});
  u.AddRow({"p"});
  u.Open();
  host.DataSets().AddDataSet(&u, "u");
  auto s = RunSql(host, "TRANSFORM AVG(x) SELECT a FROM t GROUP BY a PIVOT b IN (SELECT v FROM u)");
  EXPECT_EQ(NamesOf(s->ResultSet()), (std::vector<std::string>{"a", "q", "p"}));
  EXPECT_EQ(RowsOf(s->ResultSet()), (Rows{"1|7|7.5", "2|1|null"}));
  auto m = RunSql(host, "TRANSFORM MIN(x), STDEV(x) SELECT a FROM t GROUP BY a PIVOT b");
  EXPECT_EQ(RowsOf(m->ResultSet()), (Rows{"1|5|3.53553390593274|7|0", "2|null|null|1|0"}));
}

// Derived pivot values: one column per distinct value, sorted as texts
// without regard to case (the first form met names the column), a null
// value forming the column of the empty text, first of all.  A cell over
// a null argument is null, although a plain GROUP BY adds the null as 0.
TEST_F(SqlPivotTest, DerivedValuesSortAsTextsAndNullsHaveTheirOwnColumn) {
  TMemDataSet u;
  u.AddColumn("A", ftInteger);
  u.AddColumn("B", ftString, 4);
  u.AddColumn("X", ftFloat);
  const struct {
    int a;
    Variant b, x;
  } rows[] = {{1, "9", 1.0},   {1, "10", 2.0}, {2, "abc", 3.0}, {5, "ABC", 4.0},
              {3, Variant(), 5.0}, {4, "s", 2.0}, {4, "s", Variant()}, {4, "s", 3.0}};
  for (const auto& r : rows) u.AddRow({r.a, r.b, r.x});
  u.Open();
  host.DataSets().AddDataSet(&u, "u");
  auto s = RunSql(host, "TRANSFORM SUM(x) SELECT a FROM u GROUP BY a PIVOT b");
  EXPECT_EQ(NamesOf(s->ResultSet()), (std::vector<std::string>{"a", "", "10", "9", "abc", "s"}));
  EXPECT_EQ(RowsOf(s->ResultSet()),
            (Rows{"1|null|2|1|null|null", "2|null|null|null|3|null", "3|5|null|null|null|null",
                  "4|null|null|null|null|null", "5|null|null|null|4|null"}));
  EXPECT_EQ(RowsOf(RunSql(host, "SELECT a, SUM(x) FROM u WHERE a = 4 GROUP BY a")->ResultSet()),
            Rows{"4|5"});
}

// With DISTINCT a scanned row repeating the row headers, the pivot value
// and every aggregate argument of another counts once in its cell.
TEST_F(SqlPivotTest, DistinctRowsCountOnceAndACastCellStaysFloat) {
  t.AddRow({1, "p", 5.0});
  EXPECT_EQ(RowsOf(RunSql(host, "TRANSFORM COUNT(*), SUM(x) SELECT a FROM t GROUP BY a PIVOT b")->ResultSet()),
            (Rows{"1|3|20|1|7", "2|null|null|1|1"}));
  EXPECT_EQ(RowsOf(RunSql(host, "TRANSFORM COUNT(*), SUM(x) SELECT DISTINCT a FROM t GROUP BY a PIVOT b")
                       ->ResultSet()),
            (Rows{"1|2|15|1|7", "2|null|null|1|1"}));
  auto c = RunSql(host, "TRANSFORM CAST(MAX(x) AS DATE) SELECT a FROM t GROUP BY a PIVOT b");
  TsqField* cell = c->ResultSet()->Fields().Items(1);
  EXPECT_EQ(cell->DataType(), ttFloat);
  EXPECT_EQ(cell->CastType(), 346);
}

// No scanned row: no row, but the columns of the scan are there.
TEST_F(SqlPivotTest, NoMatchingRowGivesNoRow) {
  auto s = RunSql(host, "TRANSFORM SUM(x) SELECT a FROM t WHERE a > 9 GROUP BY a PIVOT b");
  EXPECT_EQ(RowsOf(s->ResultSet()), Rows{});
  EXPECT_FALSE(NamesOf(s->ResultSet()).empty());
  EXPECT_EQ(NamesOf(s->ResultSet())[0], "a");
}

TEST_F(SqlPivotTest, PlanningErrorsAndTheColumnLimit) {
  const struct {
    const char* sql;
    const char* message;
  } cases[] = {
      {"TRANSFORM SUM(x) SELECT a, b FROM t GROUP BY b, a PIVOT b",
       "Column order in GROUP BY must match in SELECT"},
      {"TRANSFORM SUM(x) SELECT a FROM t GROUP BY 1, 1 PIVOT b",
       "Number of columns in SELECT mismatch in GROUP BY"},
      {"TRANSFORM SUM(x) SELECT a FROM t GROUP BY a ORDER BY 1, 1 PIVOT b",
       "Number of columns in SELECT mismatch in ORDER BY"},
      {"TRANSFORM SUM(x) SELECT a, b FROM t GROUP BY a, b ORDER BY b PIVOT b",
       "Column order in order BY must match in SELECT"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOfSql(host, c.sql), c.message) << c.sql;
  AnsiString many = "TRANSFORM SUM(x)";
  for (int i = 0; i < 30; ++i) many += ", SUM(x)";
  many += " SELECT a FROM t GROUP BY a PIVOT b";
  EXPECT_EQ(ErrorOfSql(host, many), "TRANSFORM allows at most 30 columns, the statement has 31");
}

// Aggregates without GROUP BY are added up as the scan goes: the first row
// that passes still shows its own fields, integers add as integers, and a
// WHERE that passes nothing still gives the one row of empty aggregates.
TEST_F(SqlGroupTest, AggregatesOfTheWholeTableShowTheFirstPassingRowsFields) {
  EXPECT_EQ(Select("SELECT b, SUM(a), AVG(a), MIN(x), MAX(x), COUNT(*) FROM t WHERE a <> 2"),
            Rows{"p|12|2|3|10|6"});
  EXPECT_EQ(Select("SELECT a * 10 + SUM(x) FROM t WHERE x < 6"), Rows{"38"});
  EXPECT_EQ(Select("SELECT COUNT(*), SUM(x) FROM t WHERE a > 5"), Rows{"0|null"});
}

// The host may walk the main table in any order exactly when the result
// cannot show that order: everything collapses into groups whose columns
// are keys or aggregates.  It is told before the scan and told again after.
TEST_F(SqlGroupTest, TheScanMayGoInAnyOrderOnlyWhereTheResultCannotShowIt) {
  std::vector<bool> told;
  host.OnScanInAnyOrder = [&](TObject*, TDataSet* ds, bool anyOrder) {
    EXPECT_EQ(ds, &t);
    told.push_back(anyOrder);
  };
  const struct {
    const char* sql;
    bool anyOrder;
  } cases[] = {
      {"SELECT SUM(x) FROM t", true},
      {"SELECT COUNT(*), AVG(x), MIN(x), MAX(x), COUNT(DISTINCT a) FROM t", true},
      {"SELECT a, SUM(x) FROM t GROUP BY a", true},
      {"SELECT a, SUM(x) * 2 + 1 AS s FROM t WHERE b <> 'r' GROUP BY a HAVING COUNT(*) > 1 ORDER BY s", true},
      {"SELECT a, b, COUNT(*) FROM t GROUP BY a, b", true},
      {"SELECT a FROM t GROUP BY a", true},
      {"SELECT 'n', COUNT(*) FROM t", true},
      // A field outside the aggregates shows the group's first row.
      {"SELECT a, b, SUM(x) FROM t GROUP BY a", false},
      {"SELECT SUM(x) + a FROM t", false},
      {"SELECT a, SUM(x) FROM t GROUP BY a HAVING SUM(x) > a", false},
      // Rows of their own, joins and subqueries.
      {"SELECT a, x FROM t", false},
      {"SELECT DISTINCT a FROM t", false},
      {"SELECT SUM(t.x) FROM t, e WHERE t.a = e.a", false},
      {"SELECT SUM(x) FROM t WHERE a IN (SELECT a FROM t WHERE x > 4)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    told.clear();
    Select(c.sql);
    if (c.anyOrder)
      EXPECT_EQ(told, (std::vector<bool>{true, false}));
    else
      EXPECT_TRUE(told.empty());
  }
}

}  // namespace

namespace {

// Groups are found as the scan goes, by the bytes their keys hold: many
// groups met in turn keep each its own sums, counts, minimum and maximum,
// the row a group shows is its first, and HAVING and ORDER BY work on the
// groups afterwards.
TEST_F(SqlGroupTest, InterleavedGroupsKeepTheirOwnAggregates) {
  w.AddColumn("G", ftInteger);
  w.AddColumn("N", ftString, 8);
  w.AddColumn("X", ftFloat);
  constexpr int kGroups = 37, kRows = 2000;
  struct TExpected {
    long long cents = 0;
    int count = 0;
    double lo = 0, hi = 0;
    std::string first;
  };
  std::map<int, TExpected> expected;
  for (int i = 0; i < kRows; ++i) {
    const int g = (i * 7) % kGroups;
    const long long cents = (i * 7919) % 100000 - 30000;  // money, some negative
    const double x = static_cast<double>(cents) / 100;
    const std::string n = "n" + std::to_string(i);
    w.AddRow({g, n.c_str(), x});
    TExpected& e = expected[g];
    if (e.count == 0) {
      e.lo = e.hi = x;
      e.first = n;
    }
    e.cents += cents;
    ++e.count;
    e.lo = std::min(e.lo, x);
    e.hi = std::max(e.hi, x);
  }
  w.Open();
  host.DataSets().AddDataSet(&w, "w");

  auto s = RunSql(host, "SELECT g, n, SUM(x), COUNT(*), MIN(x), MAX(x) FROM w GROUP BY g");
  TResultSet* rs = s->ResultSet();
  ASSERT_EQ(rs->GetRecordCount(), kGroups);
  for (int r = 1; r <= kGroups; ++r) {
    rs->SetRecNo(r);
    const int g = rs->Fields().Items(0)->GetAsInteger();
    SCOPED_TRACE(g);
    EXPECT_EQ(g, r - 1);  // ascending keys
    const TExpected& e = expected[g];
    EXPECT_EQ(std::string(rs->Fields().Items(1)->GetAsString()), e.first);
    EXPECT_EQ(std::llround(rs->Fields().Items(2)->GetAsFloat() * 100), e.cents);
    EXPECT_EQ(rs->Fields().Items(3)->GetAsInteger(), e.count);
    EXPECT_EQ(rs->Fields().Items(4)->GetAsFloat(), e.lo);
    EXPECT_EQ(rs->Fields().Items(5)->GetAsFloat(), e.hi);
  }

  Rows big;
  for (const auto& [g, e] : expected)
    if (e.cents > 0) big.push_back(std::to_string(g) + "|" + std::to_string(e.count));
  EXPECT_EQ(Select("SELECT g, COUNT(*) FROM w GROUP BY g HAVING SUM(x) > 0"), big);
}

// A null key is the key its type reads as empty: one group with '' or 0,
// shown by the group's first row, as sorting the keys would make it.
TEST_F(SqlGroupTest, ANullKeyGroupsWithTheEmptyValueOfItsType) {
  w.AddColumn("S", ftString, 4);
  w.AddColumn("K", ftFloat);
  w.AddColumn("X", ftFloat);
  w.AddRow({Variant::Null(), Variant::Null(), 1.0});
  w.AddRow({"", 0.0, 2.0});
  w.AddRow({"a", 2.0, 4.0});
  w.AddRow({Variant::Null(), 0.0, 8.0});
  w.AddRow({"A", Variant::Null(), 16.0});
  w.Open();
  host.DataSets().AddDataSet(&w, "w");
  EXPECT_EQ(Select("SELECT k, SUM(x) FROM w GROUP BY k"), (Rows{"null|27", "2|4"}));
  EXPECT_EQ(Select("SELECT s, COUNT(*), SUM(x) FROM w GROUP BY s"), (Rows{"null|3|11", "A|1|16", "a|1|4"}));
  EXPECT_EQ(Select("SELECT s, k, SUM(x) FROM w GROUP BY s, k"),
            (Rows{"null|null|11", "A|null|16", "a|2|4"}));
}

// A key cut from a text by COPY groups the rows whose cuts are equal,
// whatever the text around them: double-byte texts, a text that fills its
// field, an empty one, a null one (whose cut is "").
TEST_F(SqlGroupTest, CutsOfATextKeyTheirRowsTogether) {
  w.AddColumn("N", ftString, 8);
  w.AddColumn("X", ftFloat);
  const Variant names[] = {"王小明", "王五", "", Variant::Null(), "ABCDEFGH", "AB", "a'b", "XXab", "YYab"};
  double x = 1;
  for (const Variant& n : names) {
    w.AddRow({n, x});
    x *= 2;
  }
  w.Open();
  host.DataSets().AddDataSet(&w, "w");
  auto sorted = [](Rows rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  EXPECT_EQ(sorted(Select("SELECT COPY(n, 1, 2) AS k, COUNT(*), SUM(x) FROM w GROUP BY k")),
            sorted(Rows{"|2|12", "AB|2|48", "a'|1|64", "王|2|3", "XX|1|128", "YY|1|256"}));
  EXPECT_EQ(sorted(Select("SELECT COPY(n, 3, 6) AS k, COUNT(*), SUM(x) FROM w GROUP BY k")),
            sorted(Rows{"|3|44", "小明|1|1", "五|1|2", "CDEFGH|1|16", "b|1|64", "ab|2|384"}));
  EXPECT_EQ(sorted(Select("SELECT COPY(n, 0, 100) AS k, COUNT(*) FROM w GROUP BY k")),
            sorted(Rows{"|2", "王小明|1", "王五|1", "ABCDEFGH|1", "AB|1", "a'b|1", "XXab|1", "YYab|1"}));
}

}  // namespace
