// Planning a statement over in-memory tables: the query's look at the FROM
// tables before they are bound, a statement without tables, the dataset of
// a FROM subquery, and the WHERE handed to the main table as its filter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/AnsiText.h"
#include "sql/SqlMessages.h"
#include "tests/sql/SqlTestHost.h"

namespace {

void AddEmp(TMemDataSet& emp) {
  emp.AddColumn("ID", ftInteger);
  emp.AddColumn("NAME", ftString, 10);
  emp.AddColumn("DEPT", ftString, 4);
  emp.AddRow({1, "Ann", "01"});
  emp.AddRow({2, "Bob", "02"});
  emp.AddRow({3, "Cid", "01"});
  emp.Open();
}

// A query that renames a table of the statement before it is bound, as a
// query over a database may map the names its users write.
class TRenamingHost : public TTestHost {
 public:
  void BeforePlanTables(TTableList& tables) override {
    for (int i = 0; i < tables.Count(); ++i) {
      TTableItem* t = tables[i];
      seen.push_back(std::string(t->TableName) + (t->DataSet ? " bound" : " unbound"));
      if (AnsiSameText(t->TableName, "staff")) t->TableName = "emp";
    }
  }
  std::vector<std::string> seen;
};

TEST(SqlPlan, TheQuerySeesTheFromTablesBeforeTheyAreBound) {
  TMemDataSet emp;
  AddEmp(emp);
  TRenamingHost host;
  host.DataSets().AddDataSet(&emp, "emp");
  auto s = RunSql(host, "SELECT s.name FROM staff s WHERE s.id = 2");
  EXPECT_EQ(RowsOf(s->ResultSet()), Rows{"Bob"});
  EXPECT_EQ(host.seen, std::vector<std::string>{"staff unbound"});
}

TEST(SqlPlan, AStatementWithoutTablesIsRefused) {
  TMemDataSet emp;
  AddEmp(emp);
  TTestHost host;
  host.DataSets().AddDataSet(&emp, "emp");
  // The grammar always asks for a FROM clause; a statement built otherwise
  // meets the check.
  TSqlAnalizer s;
  ParseSql("SELECT id FROM emp", s);
  s.TableList.Clear();
  s.SetSqlQuery(&host);
  try {
    s.ExecuteOpen();
    ADD_FAILURE();
  } catch (const ESqlQueryError& e) {
    EXPECT_EQ(e.Message(), "No tables defined in FROM clause!");
  }
}

// The rows of FROM (SELECT ...) become a dataset named "SqlQuery<n>", n the
// first number that names no source of the query, by alias or by the
// dataset's own name; without an alias of its own the table goes by that
// name.
TEST(SqlPlan, AFromSubqueryIsADatasetOfTheFirstFreeName) {
  const struct {
    const char* sourceName;   // the source dataset's component name
    const char* sourceAlias;  // its alias in the query
    const char* alias;        // the statement's alias of the subquery, or ""
    const char* dataSetName;  // the name the subquery's dataset takes
  } cases[] = {
      {"", "emp", "x", "SqlQuery1"},
      {"", "emp", "", "SqlQuery1"},
      {"SqlQuery1", "emp", "x", "SqlQuery2"},
      {"SQLQUERY1", "emp", "", "SqlQuery2"},
      {"SqlQuery2", "SqlQuery1", "x", "SqlQuery3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.sourceName) + " " + c.sourceAlias + " " + c.alias);
    TMemDataSet emp;
    emp.SetName(c.sourceName);
    AddEmp(emp);
    TTestHost host;
    host.DataSets().AddDataSet(&emp, c.sourceAlias);
    const std::string from = "(SELECT id, name FROM " + std::string(c.sourceAlias) + " WHERE id > 1) " + c.alias;
    EXPECT_EQ(RowsOf(RunSql(host, AnsiString("SELECT name FROM " + from))->ResultSet()),
              (Rows{"Bob", "Cid"}));
    ASSERT_EQ(host.copies.size(), 1u);
    EXPECT_EQ(std::string(host.copies[0]->Name()), c.dataSetName);
    const AnsiString alias = *c.alias ? AnsiString(c.alias) : AnsiString(c.dataSetName);
    const int item = host.DataSets().IndexOfAlias(alias);
    ASSERT_GE(item, 0);
    EXPECT_EQ(host.DataSets().Items(item)->DataSet(), host.copies[0].get());
    EXPECT_TRUE(host.DataSets().Items(item)->Owned);
  }
}

// The WHERE goes to the main table's filter when it reads that table
// alone, written without the table's prefix; with a subquery anywhere in
// the statement it never does.
TEST(SqlPlan, TheWhereOfTheMainTableAloneIsOfferedAsItsFilter) {
  TMemDataSet emp, dept;
  AddEmp(emp);
  dept.AddColumn("CODE", ftString, 4);
  dept.AddColumn("TITLE", ftString, 10);
  dept.AddRow({"01", "Sales"});
  dept.AddRow({"02", "Dev"});
  dept.Open();
  TTestHost host;
  host.DataSets().AddDataSet(&emp, "emp");
  host.DataSets().AddDataSet(&dept, "dept");
  std::vector<std::string> filters;
  host.OnSetFilter = [&](TObject*, TDataSet* ds, const AnsiString& filter, bool joining, bool& handled) {
    if (!joining) filters.push_back((ds == &emp ? "emp: " : "other: ") + std::string(filter));
    handled = false;
  };
  const struct {
    const char* sql;
    Rows rows;
    std::vector<std::string> filters;
  } cases[] = {
      {"SELECT e.name FROM emp e WHERE e.dept = '01'", {"Ann", "Cid"}, {"emp: dept = '01'"}},
      {"SELECT e.name FROM emp e, dept d WHERE e.dept = d.code AND e.id > 1", {"Bob", "Cid"},
       {"emp: id > 1"}},
      // Reads the joined table: judged on the joined rows only.
      {"SELECT e.name FROM emp e, dept d WHERE e.dept = d.code AND d.title = 'Dev'", {"Bob"}, {}},
      {"SELECT name FROM emp WHERE id > 1 AND dept IN (SELECT code FROM dept WHERE title = 'Sales')",
       {"Cid"}, {"other: title = 'Sales'"}},
      // The subquery lists the pivot values only, yet the WHERE stays with
      // the engine.
      {"TRANSFORM COUNT(*) SELECT name FROM emp WHERE id > 1 GROUP BY name "
       "PIVOT dept IN (SELECT code FROM dept WHERE title = 'Sales')",
       {"Bob|null", "Cid|1"}, {"other: title = 'Sales'"}},
  };
  for (const auto& c : cases) {
    filters.clear();
    EXPECT_EQ(RowsOf(RunSql(host, c.sql)->ResultSet()), c.rows) << c.sql;
    EXPECT_EQ(filters, c.filters) << c.sql;
  }
}

}  // namespace
