// Joins (implicit, INNER, LEFT OUTER, self-joins) and subqueries.
#include <gtest/gtest.h>

#include "tests/sql/SqlTestHost.h"

namespace {

// Each test gets its own three in-memory tables, registered with the host as emp, dept and grade.
// The rows are chosen for edge cases. Ann has a null BOSS. Dan's dept X has no dept row. O'Hara's
// dept O'B carries a quote. Grade holds two S rows, so each Sales employee joins twice.
class SqlJoinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    emp.AddColumn("ID", ftInteger);
    emp.AddColumn("NAME", ftString, 10);
    emp.AddColumn("DEPT", ftString, 4);
    emp.AddColumn("BOSS", ftInteger);
    // Ann's null BOSS matches no id in a self-join, so she appears only under LEFT OUTER JOIN,
    // with null.
    emp.AddRow({1, "Ann", "S", Variant::Null()});
    emp.AddRow({2, "Bob", "D", 1});
    emp.AddRow({3, "Cid", "S", 1});
    // Dan's dept X has no dept row: an inner join drops him and LEFT OUTER JOIN keeps him with a
    // null title.
    emp.AddRow({4, "Dan", "X", 2});
    // The quote in both name and dept checks that values pass through joins, filters and
    // subqueries as data, not SQL text.
    emp.AddRow({5, "O'Hara", "O'B", 2});
    emp.Open();
    dept.AddColumn("CODE", ftString, 4);
    dept.AddColumn("TITLE", ftString, 10);
    dept.AddRow({"S", "Sales"});
    dept.AddRow({"D", "Dev"});
    dept.AddRow({"O'B", "Odd"});
    dept.Open();
    grade.AddColumn("DEPT", ftString, 4);
    grade.AddColumn("LVL", ftInteger);
    grade.AddRow({"S", 1});
    grade.AddRow({"D", 2});
    // Two S grades pair Ann and Cid each with levels 1 and 3, giving the doubled rows and the sums
    // seen in later tests.
    grade.AddRow({"S", 3});
    grade.Open();
    host.DataSets().AddDataSet(&emp, "emp");
    host.DataSets().AddDataSet(&dept, "dept");
    host.DataSets().AddDataSet(&grade, "grade");
  }

  // Runs the text through the host and flattens the result set into Rows, one "a|b" string per row
  // with a null shown as "null".
  Rows Select(const AnsiString& text) { return RowsOf(RunSql(host, text)->ResultSet()); }

  TMemDataSet emp, dept, grade;
  TTestHost host;
};

TEST_F(SqlJoinTest, ImplicitJoinsFromTopLevelEqualities) {
  const struct {
    const char* sql;
    Rows rows;
  } cases[] = {
      {"SELECT e.name, d.title FROM emp e, dept d WHERE e.dept = d.code",
       {"Ann|Sales", "Bob|Dev", "Cid|Sales", "O'Hara|Odd"}},
      {"SELECT e.name FROM emp e, dept d WHERE d.code = e.dept AND e.id > 1 AND d.title <> 'Dev'",
       {"Cid", "O'Hara"}},
      // The WHERE left over reads the joined table: tested on the joined rows.
      {"SELECT e.name FROM emp e, dept d WHERE (e.dept = d.code) AND (d.title = 'Sales')",
       {"Ann", "Cid"}},
      {"SELECT name, lvl FROM emp, grade WHERE emp.dept = grade.dept ORDER BY 2",
       {"Ann|1", "Cid|1", "Bob|2", "Ann|3", "Cid|3"}},
      // A WHERE with a subquery that reads the joined table is judged on
      // the joined rows, not on the first table's row before the join.
      {"SELECT e.name FROM emp e, dept d WHERE e.dept = d.code AND "
       "d.title IN (SELECT title FROM dept WHERE code = 'S')",
       {"Ann", "Cid"}},
      // Three tables, three equalities: each level tests the ones it closes.
      {"SELECT e.name, d.title, g.lvl FROM emp e, dept d, grade g "
       "WHERE e.dept = d.code AND d.code = g.dept AND g.dept = e.dept AND g.lvl > 1",
       {"Bob|Dev|2", "Ann|Sales|3", "Cid|Sales|3"}},
  };
  // Join output order is only asserted when the query says ORDER BY; otherwise both sides are
  // sorted, so any row order passes.
  for (const auto& c : cases) {
    Rows got = Select(c.sql);
    Rows want = c.rows;
    if (std::string(c.sql).find("ORDER BY") == std::string::npos) {
      std::sort(got.begin(), got.end());
      std::sort(want.begin(), want.end());
    }
    EXPECT_EQ(got, want) << c.sql;
  }
}

// Only equalities that are top-level AND terms of WHERE link tables. An equality under OR or NOT,
// one inside a string literal, or no equality at all leaves the tables unjoined, and the query is
// refused.
TEST_F(SqlJoinTest, EqualitiesUnderOrOrNotOrInLiteralsJoinNothing) {
  const char* const unjoined[] = {
      "SELECT e.name FROM emp e, dept d WHERE e.dept = d.code OR e.id = 1",
      "SELECT e.name FROM emp e, dept d WHERE NOT (e.dept = d.code)",
      "SELECT e.name FROM emp e, dept d WHERE e.name = 'e.dept = d.code'",
      "SELECT e.name FROM emp e, dept d WHERE e.id > 1",
  };
  for (const char* sql : unjoined)
    EXPECT_EQ(ErrorOfSql(host, sql), "More than one table but no JOINing defined") << sql;
  // With three tables, one equality links emp and dept but leaves grade unlinked, which is refused
  // the same way.
  EXPECT_EQ(ErrorOfSql(host, "SELECT e.name FROM emp e, dept d, grade g WHERE e.dept = d.code"),
            "More than one table but no JOINing defined");
}

TEST_F(SqlJoinTest, ExplicitInnerAndLeftOuterJoins) {
  EXPECT_EQ(Select("SELECT e.name, d.title FROM emp e INNER JOIN dept d ON e.dept = d.code"),
            (Rows{"Ann|Sales", "Bob|Dev", "Cid|Sales", "O'Hara|Odd"}));
  // The ON equality names the right table first, and it still joins. Dan keeps his row with a null
  // title.
  EXPECT_EQ(Select("SELECT e.name, d.title FROM emp e LEFT OUTER JOIN dept d ON d.code = e.dept"),
            (Rows{"Ann|Sales", "Bob|Dev", "Cid|Sales", "Dan|null", "O'Hara|Odd"}));
  // IS NULL after a LEFT OUTER JOIN keeps exactly the left rows that found no partner.
  EXPECT_EQ(Select("SELECT e.name FROM emp e LEFT OUTER JOIN dept d ON e.dept = d.code "
                   "WHERE d.title IS NULL"),
            Rows{"Dan"});
  // Chained JOINs: the id < 3 filter keeps Ann and Bob. Ann then meets both S grades (1 and 3),
  // and Bob meets D's grade 2.
  EXPECT_EQ(Select("SELECT e.name, g.lvl FROM emp e JOIN dept d ON e.dept = d.code "
                   "JOIN grade g ON d.code = g.dept WHERE e.id < 3"),
            (Rows{"Ann|1", "Ann|3", "Bob|2"}));
  // An ON whose equality reads only the left table is refused.
  EXPECT_EQ(ErrorOfSql(host, "SELECT e.name FROM emp e JOIN dept d ON e.dept = e.name"),
            "The joining is not correctly defined !");
  // An ON naming an alias that is not in FROM is refused.
  EXPECT_EQ(ErrorOfSql(host, "SELECT e.name FROM emp e JOIN dept d ON zz.dept = d.code"),
            "Tables referenced in JOIN does not correspond");
}

TEST_F(SqlJoinTest, SelfJoinsReadThroughACursorPerFromItem) {
  EXPECT_EQ(Select("SELECT a.name, b.name FROM emp a, emp b WHERE a.boss = b.id ORDER BY 1"),
            (Rows{"Bob|Ann", "Cid|Ann", "Dan|Bob", "O'Hara|Bob"}));
  // Reading emp twice leaves exactly one entry in host.copies after the query.
  EXPECT_EQ(host.copies.size(), 1u);
  // Ann's null boss finds no b row, so the outer join yields Ann|null; the WHERE keeps ids 1 and
  // 2.
  EXPECT_EQ(Select("SELECT a.name, b.name FROM emp a LEFT OUTER JOIN emp b ON a.boss = b.id "
                   "WHERE a.id < 3"),
            (Rows{"Ann|null", "Bob|Ann"}));
}

// With omSetFilter, the host is asked to filter dept for each left row. Setting handled to false
// leaves the matching to the engine, so the result rows stay the same.
TEST_F(SqlJoinTest, JoinPushDownHandsValuesOnAsLiterals) {
  std::vector<std::string> filters;
  host.JoinOptimizeMethod = omSetFilter;
  host.OnSetFilter = [&](TObject*, TDataSet* ds, const AnsiString& filter, bool joining, bool& handled) {
    if (joining && ds == &dept) filters.push_back(filter);
    handled = false;
  };
  // The id = 5 term leaves only O'Hara as a left row, so exactly one dept filter is asked for. Its
  // O'B appears with the quote doubled.
  EXPECT_EQ(Select("SELECT e.name, d.title FROM emp e, dept d WHERE e.dept = d.code AND e.id = 5"),
            Rows{"O'Hara|Odd"});
  EXPECT_EQ(filters, std::vector<std::string>{"code = 'O''B'"});
}

// Each left row's value reaches the right table's filter as the literal
// the WHERE means: a text whole up to its end (also when it fills its
// field, also double-byte), quotes doubled, a null as NULL; a number as
// its digits.
TEST_F(SqlJoinTest, EachLeftValueReachesTheRightTablesFilterAsItsExactLiteral) {
  TMemDataSet left;
  left.AddColumn("ID", ftInteger);
  left.AddColumn("DEPT", ftString, 4);
  // The four-quote text becomes ten quote characters: its four quotes doubled to eight, inside the
  // two delimiters. ABCD fills DEPT's width of 4. The empty text yields '' and the null yields
  // code = NULL.
  const struct {
    Variant dept;
    const char* filter;
  } cases[] = {
      {"S", "code = 'S'"},
      {"O'B", "code = 'O''B'"},
      {"''''", "code = ''''''''''"},
      {"", "code = ''"},
      {"ABCD", "code = 'ABCD'"},
      {"部门", "code = '部门'"},
      {Variant::Null(), "code = NULL"},
      {"D", "code = 'D'"},
  };
  int id = 0;
  for (const auto& c : cases) left.AddRow({++id, c.dept});
  left.Open();
  host.DataSets().AddDataSet(&left, "lft");
  std::vector<std::string> filters;
  host.JoinOptimizeMethod = omSetFilter;
  host.OnSetFilter = [&](TObject*, TDataSet* ds, const AnsiString& filter, bool joining, bool& handled) {
    if (joining) filters.push_back(filter);
    handled = false;
  };
  // Of the eight left rows, only S (id 1), O'B (id 2) and D (id 8) match a dept code. A filter is
  // still asked for on every left row, in row order.
  EXPECT_EQ(Select("SELECT l.id, d.title FROM lft l, dept d WHERE l.dept = d.code"),
            (Rows{"1|Sales", "2|Odd", "8|Dev"}));
  std::vector<std::string> expected;
  for (const auto& c : cases) expected.push_back(c.filter);
  EXPECT_EQ(filters, expected);

  filters.clear();
  // Joining on an integer passes each id as bare digits, 1 to 8. Only levels 1, 2 and 3 exist in
  // grade.
  EXPECT_EQ(Select("SELECT l.id, g.dept FROM lft l, grade g WHERE l.id = g.lvl"), (Rows{"1|S", "2|D", "3|S"}));
  EXPECT_EQ(filters, (std::vector<std::string>{"lvl = 1", "lvl = 2", "lvl = 3", "lvl = 4", "lvl = 5",
                                               "lvl = 6", "lvl = 7", "lvl = 8"}));
}

// Each join level's filter names its own right fields, each equality of
// a level its own field and operator before its value, for every left row.
TEST_F(SqlJoinTest, EachJoinLevelsFilterNamesItsOwnFieldsBeforeEachValue) {
  std::vector<std::string> filters;
  host.JoinOptimizeMethod = omSetFilter;
  host.OnSetFilter = [&](TObject*, TDataSet* ds, const AnsiString& filter, bool joining, bool& handled) {
    if (joining) filters.push_back((ds == &dept ? "dept: " : ds == &grade ? "grade: " : "?: ") + filter);
    handled = false;
  };
  // The id < 4 filter keeps Ann, Bob and Cid. Ann's null boss makes grade's filter lvl = NULL,
  // which matches nothing. Bob finds D with level 2, not his boss's 1. Only Cid (S, boss 1) meets
  // grade's S row with level 1.
  EXPECT_EQ(Select("SELECT e.id, d.title, g.lvl FROM emp e, dept d, grade g "
                   "WHERE e.dept = d.code AND e.dept = g.dept AND e.boss = g.lvl AND e.id < 4"),
            (Rows{"3|Sales|1"}));
  // For each left row, dept's filter comes before grade's. Grade's two equalities are joined by
  // AND in the order WHERE gives them.
  EXPECT_EQ(filters, (std::vector<std::string>{"dept: code = 'S'", "grade: dept = 'S' AND lvl = NULL",
                                               "dept: code = 'D'", "grade: dept = 'D' AND lvl = 1",
                                               "dept: code = 'S'", "grade: dept = 'S' AND lvl = 1"}));
}

// A host that switches a filtered table to a new filter itself is handed
// each left row's filter with the last one still in force, and the filter
// is cancelled once, after the scan - also when a left row's filter is not
// handled.  The rows are those of the host that cancels per row.
TEST_F(SqlJoinTest, AHostKeepingJoinFiltersHasThemCancelledOnceAfterTheScan) {
  TMemDataSet pay;
  pay.AddColumn("ID", ftInteger);
  pay.AddColumn("DEPT", ftString, 4);
  // Pay row 4 has dept X, which no dept code matches. The handler below refuses that row's filter.
  const char* depts[] = {"S", "S", "D", "X", "O'B"};
  for (int i = 0; i < 5; ++i) pay.AddRow({i + 1, depts[i]});
  pay.Open();
  host.DataSets().AddDataSet(&pay, "pay");
  std::vector<std::string> calls;
  host.JoinOptimizeMethod = omSetFilter;
  host.OnSetFilter = [&](TObject*, TDataSet* ds, const AnsiString& filter, bool joining, bool& handled) {
    if (joining && ds == &dept) calls.push_back("set " + filter);
    // Returning false for X leaves that row's filter unhandled.
    handled = filter != "code = 'X'";  // the ON condition still judges every row
  };
  host.OnCancelFilter = [&](TObject*, TDataSet* ds, bool joining) {
    if (joining && ds == &dept) calls.push_back("cancel");
  };
  const char* sql = "SELECT p.id, d.title FROM pay p, dept d WHERE p.dept = d.code";
  const Rows expected{"1|Sales", "2|Sales", "3|Dev", "5|Odd"};
  EXPECT_EQ(Select(sql), expected);
  // When the host does not keep join filters, each handled filter is cancelled right after its
  // row. The unhandled X gets no cancel.
  EXPECT_EQ(calls, (std::vector<std::string>{"set code = 'S'", "cancel", "set code = 'S'", "cancel",
                                             "set code = 'D'", "cancel", "set code = 'X'",
                                             "set code = 'O''B'", "cancel"}));
  calls.clear();
  // When the host keeps join filters, every set follows the previous one directly, and a single
  // cancel ends the scan. The rows match the first run.
  host.KeepsJoinFilters = true;
  EXPECT_EQ(Select(sql), expected);
  EXPECT_EQ(calls, (std::vector<std::string>{"set code = 'S'", "set code = 'S'", "set code = 'D'",
                                             "set code = 'X'", "set code = 'O''B'", "cancel"}));
}

TEST_F(SqlJoinTest, SubqueriesCompareWithEachValue) {
  const struct {
    const char* sql;
    Rows rows;
  } cases[] = {
      {"SELECT name FROM emp WHERE dept IN (SELECT code FROM dept WHERE title <> 'Dev')",
       {"Ann", "Cid", "O'Hara"}},
      {"SELECT name FROM emp WHERE id = ANY (SELECT boss FROM emp WHERE id > 3)", {"Bob"}},
      {"SELECT name FROM emp WHERE dept NOT IN (SELECT code FROM dept)", {"Dan"}},
      {"SELECT name FROM emp WHERE id > ALL (SELECT lvl FROM grade)", {"Dan", "O'Hara"}},
      {"SELECT name FROM emp WHERE id = ANY (SELECT lvl FROM grade WHERE lvl > 5)", {}},
      // An empty subquery makes its own comparison false, not the whole WHERE.
      {"SELECT name FROM emp WHERE id = ANY (SELECT lvl FROM grade WHERE lvl > 5) OR id = 4", {"Dan"}},
      {"SELECT name FROM emp WHERE NOT (id = ANY (SELECT lvl FROM grade WHERE lvl > 5)) AND id < 3",
       {"Ann", "Bob"}},
      // Values reach the condition as values: a quote in them is no syntax.
      {"SELECT title FROM dept WHERE code IN (SELECT dept FROM emp WHERE id = 5)", {"Odd"}},
  };
  // The ALL case compares each id with every level (1, 2, 3), so only ids 4 and 5 exceed all
  // three. An ANY over an empty subquery matches no row.
  for (const auto& c : cases) EXPECT_EQ(Select(c.sql), c.rows) << c.sql;
  // A subquery whose FROM has a JOIN is refused.
  EXPECT_EQ(ErrorOfSql(host, "SELECT name FROM emp WHERE dept IN "
                             "(SELECT d.code FROM dept d JOIN grade g ON d.code = g.dept)"),
            "More than one table in FROM clause in subquery");
  // One WHERE mixing an ANY and an ALL subquery is refused.
  EXPECT_EQ(ErrorOfSql(host, "SELECT name FROM emp WHERE id = ANY (SELECT lvl FROM grade) "
                             "AND id > ALL (SELECT lvl FROM grade)"),
            "In this version all subqueries must be ANY or ALL, but not both");
}

TEST_F(SqlJoinTest, ColumnSubqueriesGiveAValuePerRow) {
  // An uncorrelated column subquery gives the same value, MAX(lvl) = 3, on every outer row.
  EXPECT_EQ(Select("SELECT name, (SELECT MAX(lvl) FROM grade) FROM emp WHERE id < 3"),
            (Rows{"Ann|3", "Bob|3"}));
  EXPECT_EQ(Select("SELECT id, (SELECT dept FROM emp WHERE id = 5) FROM emp WHERE id = 1"),
            (Rows{"1|O'B"}));
}

TEST_F(SqlJoinTest, ASubqueryInFromIsATable) {
  EXPECT_EQ(Select("SELECT name FROM (SELECT name, dept FROM emp WHERE id > 2) x WHERE dept <> 'X'"),
            (Rows{"Cid", "O'Hara"}));
  // After the query, the FROM subquery's alias x is found among the host's data sets.
  EXPECT_EQ(host.DataSets().IndexOfAlias("x") >= 0, true);
}

TEST_F(SqlJoinTest, UpdateWithASubqueryInItsWhereScansTheTable) {
  // The subquery gives S, so Ann (id 1) and Cid (id 3) get boss 9, and two rows are counted.
  RunSql(host, "UPDATE emp SET boss = 9 WHERE dept IN (SELECT code FROM dept WHERE title = 'Sales')");
  EXPECT_EQ(host.RowsAffected, 2);
  EXPECT_EQ(Select("SELECT id FROM emp WHERE boss = 9"), (Rows{"1", "3"}));
}

TEST_F(SqlJoinTest, GroupsOverJoinedRows) {
  // Dev: Bob with one D grade gives count 1 and sum 2. Sales: Ann and Cid each with levels 1 and 3
  // give count 4 and sum 1+3+1+3 = 8.
  EXPECT_EQ(Select("SELECT d.title, COUNT(*), SUM(g.lvl) FROM emp e, dept d, grade g "
                   "WHERE e.dept = d.code AND g.dept = d.code GROUP BY d.title"),
            (Rows{"Dev|1|2", "Sales|4|8"}));
}

TEST_F(SqlJoinTest, UpdateTakesTheSubqueryRowOfTheSamePosition) {
  TMemDataSet target;
  target.AddColumn("V", ftInteger);
  target.AddColumn("W", ftString, 4);
  target.AddRow({0, "a"});
  target.AddRow({0, "b"});
  target.Open();
  host.DataSets().AddDataSet(&target, "target");
  // Target row n takes the subquery's row n: grade's levels 1 and 2 go to rows a and b. Grade's
  // third row is not used.
  RunSql(host, "UPDATE target SET v = 1 = (SELECT lvl FROM grade)");
  EXPECT_EQ(host.RowsAffected, 2);
  EXPECT_EQ(Select("SELECT v, w FROM target"), (Rows{"1|a", "2|b"}));
  // A table longer than the subquery's result is refused before any row is
  // changed: no half-done update is left behind.
  target.AddRow({0, "c"});
  // The subquery now yields two rows (levels 2 and 3) for three target rows, so the update is
  // refused.
  EXPECT_EQ(ErrorOfSql(host, "UPDATE target SET v = 1 = (SELECT lvl FROM grade WHERE lvl > 1)"),
            "Recno out of range");
  // No row is counted and no value changes: a and b keep 1 and 2, and c keeps 0.
  EXPECT_EQ(host.RowsAffected, 0);
  EXPECT_EQ(Select("SELECT v, w FROM target"), (Rows{"1|a", "2|b", "0|c"}));
}

}  // namespace
