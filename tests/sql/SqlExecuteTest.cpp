// The statement executor over in-memory tables: the SELECT pipeline,
// ordering, DISTINCT, MaxRecords, INTO, MERGE, the entry points and the
// run's events and brackets.
#include "sql/SqlModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "platform/core/AnsiText.h"
#include "platform/core/FormatSettings.h"
#include "platform/core/Streams.h"
#include "platform/core/SysInfo.h"
#include "sql/BookmarkHandles.h"
#include "sql/SqlMessages.h"
#include "tests/sql/SqlTestHost.h"

namespace {

// A source that cannot be opened.
class TBrokenDataSet : public TMemDataSet {
 public:
  void InternalOpen() override { throw EDatabaseError("cannot open"); }
};

class SqlExecuteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    emp.SetName("EmpTable");
    emp.AddColumn("ID", ftInteger);
    emp.AddColumn("NAME", ftString, 10);
    emp.AddColumn("DEPT", ftString, 4);
    emp.AddColumn("PAY", ftFloat);
    emp.AddRow({1, "Ann", "01", 3000.5});
    emp.AddRow({2, "Bob", "02", 1200.0});
    emp.AddRow({3, "Cid", "01", 2500.0});
    emp.AddRow({4, "Dan", "03", Variant::Null()});
    emp.AddRow({5, "王五", "02", 1800.0});
    emp.Open();
    empty.AddColumn("X", ftInteger);
    empty.AddColumn("S", ftString, 6);
    empty.Open();
    host.DataSets().AddDataSet(&emp, "emp");
    host.DataSets().AddDataSet(&empty, "nothing");
  }

  Rows Select(const AnsiString& text) { return RowsOf(RunSql(host, text)->ResultSet()); }

  TMemDataSet emp, empty;
  TTestHost host;
};

TEST_F(SqlExecuteTest, SelectsRowsWithWhereExpressionsAndAliases) {
  const struct {
    const char* sql;
    Rows rows;
  } cases[] = {
      {"SELECT name FROM emp WHERE dept = '01'", {"Ann", "Cid"}},
      {"SELECT id, pay * 2 AS twice FROM emp WHERE pay > 1500 AND pay < 3000", {"3|5000", "5|3600"}},
      {"SELECT e.name FROM emp e WHERE e.id >= 4", {"Dan", "王五"}},
      {"SELECT name, pay FROM emp WHERE pay IS NULL", {"Dan|null"}},
      {"SELECT name FROM emp WHERE name LIKE '%n'", {"Ann", "Dan"}},
      {"SELECT id FROM emp WHERE id IN (2, 4)", {"2", "4"}},
      {"SELECT id FROM emp WHERE id BETWEEN 2 AND 3", {"2", "3"}},
      {"SELECT name || '-' || dept FROM emp WHERE id = 1", {"Ann-01"}},
      // A column alias may stand in the WHERE and ORDER BY.
      {"SELECT id, pay / 10 AS tenth FROM emp WHERE tenth > 200 ORDER BY tenth DESC",
       {"1|300.05", "3|250"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Select(c.sql), c.rows) << c.sql;
}

TEST_F(SqlExecuteTest, MarkersOfConstantsAndDatesAreCleaned) {
  TMemDataSet days;
  days.AddColumn("D", ftDate);
  days.AddColumn("OK", ftBoolean);
  days.AddRow({Variant(37622.0), true});
  days.AddRow({Variant(37624.0), false});
  days.Open();
  host.DataSets().AddDataSet(&days, "days");
  auto s = RunSql(host, "SELECT d FROM days WHERE d > #1/2/2003# AND ok = FALSE");
  ASSERT_EQ(s->ResultSet()->GetRecordCount(), 1);
  s->ResultSet()->SetRecNo(1);
  EXPECT_EQ(s->ResultSet()->Fields().Items(0)->GetAsFloat(), 37624.0);
}

TEST_F(SqlExecuteTest, FileNamesAreResolvedByTheQuery) {
  std::vector<std::string> asked;
  host.OnResolveDataset = [&](TObject*, const AnsiString& file, AnsiString& table, TDataSet*& ds) {
    asked.push_back(file + " as " + table);
    if (file == "c:\\emp.dat") ds = &emp;
  };
  EXPECT_EQ(Select("SELECT name FROM 'c:\\emp.dat' x WHERE id = 2"), Rows{"Bob"});
  EXPECT_EQ(asked, std::vector<std::string>{"c:\\emp.dat as x"});
  TxDataSetItem* added = host.DataSets().Items(host.DataSets().IndexOfAlias("x"));
  EXPECT_TRUE(added->Owned);
  EXPECT_EQ(ErrorOfSql(host, "SELECT a FROM 'nowhere.dat'"), "DataSet nowhere.dat doesn't exists");
}

TEST_F(SqlExecuteTest, ColumnsTakeNamesTypesSizesAndSourceFields) {
  auto s = RunSql(host, "SELECT name, pay AS salary, id + 1, dept FROM emp");
  TResultSet* rs = s->ResultSet();
  ASSERT_EQ(rs->Fields().Count(), 4);
  EXPECT_EQ(NamesOf(rs), (std::vector<std::string>{"name", "salary", "id + 1", "dept"}));
  EXPECT_EQ(rs->Fields().Items(0)->DataType(), ttString);
  EXPECT_EQ(rs->Fields().Items(0)->SourceField(), emp.FieldByName("NAME"));
  EXPECT_EQ(rs->Fields().Items(0)->DataSize(), 11);  // the widest value + 1
  EXPECT_EQ(rs->Fields().Items(1)->DataType(), ttFloat);
  EXPECT_EQ(rs->Fields().Items(2)->DataType(), ttInteger);
  EXPECT_EQ(rs->Fields().Items(2)->SourceField(), nullptr);
  EXPECT_EQ(rs->SourceDataSet(), &emp);
}

// A string column is as wide as the widest value its expression can give:
// a field's width, and for a choice the widest of its branches whichever
// row the source stands on.
TEST_F(SqlExecuteTest, AStringColumnIsAsWideAsTheWidestValueOfItsExpression) {
  const std::pair<const char*, int> cases[] = {
      {"name", 11},
      {"dept", 5},
      {"decode(id, 1, dept, 2, name, dept)", 11},
      {"CASE WHEN id = 1 THEN 'ab' ELSE 'abcdef' END", 7},
  };
  for (const auto& [column, size] : cases) {
    auto s = RunSql(host, AnsiString("SELECT ") + column + ", id FROM emp");
    EXPECT_EQ(s->ResultSet()->Fields().Items(0)->DataSize(), size) << column;
    EXPECT_EQ(RowsOf(s->ResultSet()).size(), 5u) << column;
  }
}

TEST_F(SqlExecuteTest, SelectStarAndEmptyTable) {
  auto s = RunSql(host, "SELECT * FROM emp WHERE id = 2");
  EXPECT_EQ(NamesOf(s->ResultSet()), (std::vector<std::string>{"ID", "NAME", "DEPT", "PAY"}));
  EXPECT_EQ(RowsOf(s->ResultSet()), Rows{"2|Bob|02|1200"});
  auto e = RunSql(host, "SELECT x, s FROM nothing ORDER BY x");
  EXPECT_EQ(e->ResultSet()->GetRecordCount(), 0);
  EXPECT_EQ(e->ResultSet()->Fields().Count(), 2);
}

TEST_F(SqlExecuteTest, OrderDistinctAndMaxRecords) {
  EXPECT_EQ(Select("SELECT name, id FROM emp WHERE id <= 3 ORDER BY 2 DESC"),
            (Rows{"Cid|3", "Bob|2", "Ann|1"}));
  EXPECT_EQ(Select("SELECT dept, name FROM emp ORDER BY dept DESC, name"),
            (Rows{"03|Dan", "02|Bob", "02|王五", "01|Ann", "01|Cid"}));
  EXPECT_EQ(Select("SELECT DISTINCT dept FROM emp ORDER BY dept"), (Rows{"01", "02", "03"}));
  host.MaxRecords = 2;
  EXPECT_EQ(Select("SELECT id, pay FROM emp ORDER BY pay DESC"), (Rows{"1|3000.5", "3|2500"}));
  host.MaxRecords = 0;
  // A null sorts as the empty key of its type.
  EXPECT_EQ(Select("SELECT id, pay FROM emp ORDER BY pay"),
            (Rows{"4|null", "2|1200", "5|1800", "3|2500", "1|3000.5"}));
}

TEST_F(SqlExecuteTest, GroupByWithoutAggregatesGivesOneRowPerGroup) {
  EXPECT_EQ(Select("SELECT dept FROM emp GROUP BY dept"), (Rows{"01", "02", "03"}));
}

TEST_F(SqlExecuteTest, UserRangeIsSetAndCancelled) {
  std::vector<std::string> log;
  host.OnSetUserRange = [&](TObject*, TDataSet* ds, const AnsiString& index,
                            const std::vector<AnsiString>& fields, const std::vector<AnsiString>& from,
                            const std::vector<AnsiString>& to) {
    EXPECT_EQ(ds, &emp);
    log.push_back("set " + index + " " + fields[0] + " " + from[0] + ".." + to[0]);
  };
  host.OnCancelUserRange = [&](TObject*, TDataSet*) { log.push_back("cancel"); };
  Select("SELECT id FROM emp SET RANGE FOR FIELDS 'ID' FROM 2 TO 3 USING INDEX 'byId'");
  EXPECT_EQ(log, (std::vector<std::string>{"set byId ID 2..3", "cancel"}));
  // Each event on its own: a statement with a range has it cancelled after
  // the scan; one without a range calls neither.
  log.clear();
  host.OnSetUserRange = nullptr;
  Select("SELECT id FROM emp SET RANGE FOR FIELDS 'ID' FROM 2 TO 3 USING INDEX 'byId'");
  Select("SELECT id FROM emp");
  EXPECT_EQ(log, std::vector<std::string>{"cancel"});
}

TEST_F(SqlExecuteTest, BlobsAreReadFromTheSourceRow) {
  TMemDataSet notes;
  notes.AddColumn("K", ftInteger);
  notes.AddColumn("NOTE", ftMemo);
  notes.AddRow({1, "first note"});
  notes.AddRow({2, "second"});
  notes.Open();
  host.DataSets().AddDataSet(&notes, "notes");
  auto s = RunSql(host, "SELECT k, note FROM notes ORDER BY k DESC");
  TStringStream text{AnsiString()};
  ReadResultBlob(*s->ResultSet(), 2, 1, text, nullptr);
  EXPECT_EQ(text.DataString(), "first note");
  TStringStream none{AnsiString()};
  ReadResultBlob(*s->ResultSet(), 0, 1, none, nullptr);
  EXPECT_EQ(none.DataString(), "");

  // A joined table's column: only OnBlobNeeded can say where its row is.
  auto j = RunSql(host, "SELECT e.id, n.note FROM emp e, notes n WHERE e.id = n.k");
  TStringStream joined{AnsiString()};
  ReadResultBlob(*j->ResultSet(), 1, 1, joined, nullptr);
  EXPECT_EQ(joined.DataString(), "");
  auto blobNeeded = [&](TDataSet* ds, bool& accept) {
    EXPECT_EQ(ds, &notes);
    ds->First();
    accept = true;
  };
  ReadResultBlob(*j->ResultSet(), 1, 1, joined, blobNeeded);
  EXPECT_EQ(joined.DataString(), "first note");
}

TEST_F(SqlExecuteTest, FileResultSetsGiveTheSameRows) {
  Rows inMemory = Select("SELECT DISTINCT dept, name FROM emp ORDER BY name DESC");
  host.InMemResultSet = false;
  EXPECT_EQ(Select("SELECT DISTINCT dept, name FROM emp ORDER BY name DESC"), inMemory);
}

// A result row takes the data of bare text and float fields straight into
// its bytes and stores itself around the columns that go through their
// setters (an integer, an expression): whatever the mix and its order,
// in either kind of result set, every column keeps its value or its null
// and the row leads back to its own source record.
TEST_F(SqlExecuteTest, RowsMixingFieldDataAndSetColumnsKeepEveryValueAndTheirRecord) {
  const struct {
    const char* sql;
    Rows rows;
  } cases[] = {
      {"SELECT name, id, pay FROM emp WHERE id >= 3", {"Cid|3|2500", "Dan|4|null", "王五|5|1800"}},
      {"SELECT id, pay, dept, name FROM emp WHERE id <= 2", {"1|3000.5|01|Ann", "2|1200|02|Bob"}},
      {"SELECT pay, pay * 2 AS twice, name FROM emp WHERE dept = '02' ORDER BY name",
       {"1200|2400|Bob", "1800|3600|王五"}},
      {"SELECT dept, name FROM emp WHERE pay IS NULL", {"03|Dan"}},
  };
  for (const bool inMemory : {true, false}) {
    host.InMemResultSet = inMemory;
    for (const auto& c : cases) {
      const std::string where = std::string(c.sql) + (inMemory ? " (in memory)" : " (in a file)");
      auto statement = RunSql(host, c.sql);
      TResultSet* rs = statement->ResultSet();
      ASSERT_NE(rs, nullptr) << where;
      EXPECT_EQ(RowsOf(rs), c.rows) << where;
      TsqField* name = rs->FindField("NAME");
      ASSERT_NE(name, nullptr) << where;
      for (int r = 1; r <= rs->GetRecordCount(); ++r) {
        rs->SetRecNo(r);
        const TBookmark record = BookmarkOfHandle(rs->GetSourceBookmark());
        ASSERT_NE(record, nullptr) << where << " row " << r;
        emp.GotoBookmark(record);
        EXPECT_EQ(emp.FieldByName("NAME")->AsString(), name->GetAsString()) << where << " row " << r;
      }
    }
  }
}

TEST_F(SqlExecuteTest, PlanningAndEntryErrors) {
  const struct {
    const char* sql;
    std::string message;
  } cases[] = {
      {"SELECT id FROM emp WHERE id + 1", "Expresion is not of boolean type !"},
      {"SELECT nope FROM emp", "Field nope was not found"},
      {"SELECT id FROM emp ORDER BY 5", "Field index incorrect"},
      {"SELECT id FROM emp ORDER BY name", "Field name was not found"},
      {"SELECT id FROM missing", "DataSet missing doesn't exists"},
      {"SELECT id FROM emp, nothing", "More than one table but no JOINing defined"},
      {"SELECT id FROM emp WHERE id = ANY (SELECT x, s FROM nothing)",
       "Subquery with more than one column"},
      {"UPDATE emp SET nope = 1", "Field Name nope not found"},
      {"INSERT INTO emp (nope) VALUES (1)", "INSERT: Field: nope does not exist in the dataset"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOfSql(host, c.sql), c.message) << c.sql;

  TBrokenDataSet broken;
  broken.AddColumn("A", ftInteger);
  host.DataSets().AddDataSet(&broken, "broken");
  EXPECT_EQ(ErrorOfSql(host, "SELECT a FROM broken"), "DataSet broken is not opened !");

  TSqlAnalizer select;
  ParseSql("SELECT id FROM emp", select);
  select.SetSqlQuery(&host);
  EXPECT_EQ(ErrorOfSql(host, "SELECT id FROM emp").substr(0, 8), "no error");
  try {
    select.ExecuteCommand();
    ADD_FAILURE();
  } catch (const ESqlQueryError& e) {
    EXPECT_EQ(e.Message(), "You must use SELECT only with Open method or Active property!");
  }
  TSqlAnalizer update;
  ParseSql("UPDATE emp SET pay = 1", update);
  update.SetSqlQuery(&host);
  try {
    update.ExecuteOpen();
    ADD_FAILURE();
  } catch (const ESqlQueryError& e) {
    EXPECT_EQ(e.Message(),
              "You must use UPDATE, DELETE, INSERT or CREATE TABLE only with ExecSQL method !");
  }
  TSqlAnalizer orphan;
  ParseSql("SELECT id FROM emp", orphan);
  try {
    orphan.ExecuteOpen();
    ADD_FAILURE();
  } catch (const ESqlQueryError& e) {
    EXPECT_EQ(e.Message(), "XQuery component not defined !");
  }
}

TEST_F(SqlExecuteTest, SourcesGoBackAndControlsComeBackAlsoAfterAnError) {
  emp.First();
  emp.Next();  // on Bob
  RunSql(host, "SELECT name FROM emp WHERE id > 3");
  EXPECT_EQ(emp.FieldByName("NAME")->AsString(), "Bob");
  EXPECT_FALSE(emp.ControlsDisabled());

  const int handles = LiveBookmarkHandles();
  EXPECT_NE(ErrorOfSql(host, "SELECT id / 0 FROM emp"), "no error");
  EXPECT_FALSE(emp.ControlsDisabled());
  EXPECT_FALSE(empty.ControlsDisabled());
  EXPECT_EQ(LiveBookmarkHandles(), handles);
}

TEST_F(SqlExecuteTest, EventsInOrderProgressAndCancel) {
  std::vector<std::string> log;
  host.OnBeforeQuery = [&](TObject*) { log.push_back("before"); };
  host.OnAfterQuery = [&](TObject*) { log.push_back("after"); };
  host.OnProgress = [&](TObject*, TxProgressStatus status, int, int max, int position) {
    log.push_back("progress " + std::to_string(status) + " " + std::to_string(max) + " " +
                  std::to_string(position));
  };
  RunSql(host, "SELECT x FROM nothing");
  EXPECT_EQ(log, (std::vector<std::string>{"before", "progress 0 0 1", "progress 2 0 0", "after"}));

  // One row: no division by zero, one progress report at most.
  TMemDataSet one;
  one.AddColumn("A", ftInteger);
  one.AddRow({7});
  one.Open();
  host.DataSets().AddDataSet(&one, "one");
  log.clear();
  EXPECT_EQ(RowsOf(RunSql(host, "SELECT a FROM one")->ResultSet()), Rows{"7"});
  EXPECT_EQ(log, (std::vector<std::string>{"before", "progress 0 1 1", "progress 2 0 0", "after"}));

  // The end report closes the run proper (from the WHERE on), also after
  // an error; a column that fails before it reports no progress at all.
  host.ShowWaitCursor = true;
  log.clear();
  EXPECT_EQ(ErrorOfSql(host, "SELECT id FROM emp WHERE id + 1"), "Expresion is not of boolean type !");
  EXPECT_EQ(log, (std::vector<std::string>{"before", "progress 2 0 0", "after"}));
  log.clear();
  EXPECT_NE(ErrorOfSql(host, "SELECT id * name FROM emp"), "no error");
  EXPECT_EQ(log, (std::vector<std::string>{"before", "after"}));
  EXPECT_EQ(host.waitCursors, 0);
  host.ShowWaitCursor = false;

  // Cancelled after the first row: that row, unsorted.
  host.OnProgress = nullptr;
  host.OnCancelQuery = [](TObject*, bool& cancel) { cancel = true; };
  auto s = RunSql(host, "SELECT id FROM emp ORDER BY id DESC");
  EXPECT_TRUE(s->Cancelled);
  EXPECT_EQ(RowsOf(s->ResultSet()), Rows{"1"});
  EXPECT_EQ(host.waitCursors, 0);
}

int screenCursor = 0;
int ShowScreenCursorForTest(int cursor) {
  const int previous = screenCursor;
  screenCursor = cursor;
  return previous;
}

// A query's own host shows the SQL-wait cursor (-17) from the start of the
// run to its end, and then the cursor it replaced, also after an error.
TEST_F(SqlExecuteTest, TheWaitCursorShowsWhileTheStatementRuns) {
  class TScreenHost : public TTestHost {
   public:
    void BeginWaitCursor() override { TSqlQueryHost::BeginWaitCursor(); }
    void EndWaitCursor() override { TSqlQueryHost::EndWaitCursor(); }
  } screenHost;
  screenHost.DataSets().AddDataSet(&emp, "emp");
  const TScreenCursorHandler old = SetScreenCursorHandler(&ShowScreenCursorForTest);
  screenCursor = -11;
  std::vector<int> seen;
  screenHost.OnProgress = [&](TObject*, TxProgressStatus status, int, int, int) {
    if (status != psRunning) seen.push_back(screenCursor);
  };
  for (bool show : {true, false}) {
    screenHost.ShowWaitCursor = show;
    seen.clear();
    EXPECT_EQ(RowsOf(RunSql(screenHost, "SELECT id FROM emp WHERE id = 2")->ResultSet()), Rows{"2"});
    EXPECT_EQ(ErrorOfSql(screenHost, "SELECT id FROM emp WHERE id + 1"), "Expresion is not of boolean type !");
    EXPECT_EQ(seen, (show ? std::vector<int>{-17, -17, -17} : std::vector<int>{-11, -11, -11})) << show;
    EXPECT_EQ(screenCursor, -11) << show;
  }
  SetScreenCursorHandler(old);
}

TEST_F(SqlExecuteTest, ProgressComesAtMostOncePerFivePercent) {
  TMemDataSet many;
  many.AddColumn("N", ftInteger);
  for (int i = 0; i < 1000; ++i) many.AddRow({i});
  many.Open();
  host.DataSets().AddDataSet(&many, "many");
  std::vector<int> positions;
  host.OnProgress = [&](TObject*, TxProgressStatus status, int, int max, int position) {
    if (status == psStarting) {
      EXPECT_EQ(max, 1000);
    }
    if (status == psRunning) positions.push_back(position);
  };
  EXPECT_EQ(Select("SELECT n FROM many WHERE n < 3").size(), 3u);
  // Percentages of the 999 rows after the first, rounded: a report comes
  // at the first row more than 5 percent past the last report's (row 55
  // is 5.5 percent, rounded 6), so every 60 rows or so, 16 in all.
  ASSERT_EQ(positions.size(), 16u);
  EXPECT_EQ(std::vector<int>(positions.begin(), positions.begin() + 3), (std::vector<int>{55, 115, 175}));
  EXPECT_EQ(positions.back(), 955);
}

TEST_F(SqlExecuteTest, PushedDownFilterStillLeavesTheWhereToTheEngine) {
  const char* sql = "SELECT id FROM emp WHERE dept = '02' AND pay > 1500";
  host.WhereOptimizeMethod = omNone;
  Rows plain = Select(sql);
  EXPECT_EQ(plain, Rows{"5"});
  std::vector<std::string> filters;
  int cancels = 0;
  host.WhereOptimizeMethod = omSetFilter;
  host.OnSetFilter = [&](TObject*, TDataSet* ds, const AnsiString& filter, bool joining, bool& handled) {
    EXPECT_EQ(ds, &emp);
    EXPECT_FALSE(joining);
    filters.push_back(filter);
    handled = true;  // claims the filter but lets every row through
  };
  host.OnCancelFilter = [&](TObject*, TDataSet*, bool) { ++cancels; };
  EXPECT_EQ(Select(sql), plain);
  EXPECT_EQ(filters, std::vector<std::string>{"dept = '02' AND pay > 1500"});
  EXPECT_EQ(cancels, 1);
}

// The source's filter language ignores case where the statement does not:
// its filter narrows the rows, the WHERE still decides.
TEST_F(SqlExecuteTest, AFilterThatIgnoresCaseChangesNoResult) {
  host.OnSetFilter = [&](TObject*, TDataSet* ds, const AnsiString&, bool, bool& handled) {
    ds->SetOnFilterRecord([](TDataSet* d, bool& accept) {
      accept = AnsiSameText(d->FieldByName("NAME")->AsString(), "ann");
    });
    ds->SetFiltered(true);
    handled = true;
  };
  host.OnCancelFilter = [&](TObject*, TDataSet* ds, bool) {
    ds->SetFiltered(false);
    ds->SetOnFilterRecord(nullptr);
  };
  for (TOptimizeMethod method : {omNone, omSetFilter}) {
    host.WhereOptimizeMethod = method;
    EXPECT_EQ(Select("SELECT id FROM emp WHERE name = 'ann'"), Rows{}) << method;
    EXPECT_EQ(Select("SELECT id FROM emp WHERE name = 'Ann'"), Rows{"1"}) << method;
  }
  EXPECT_FALSE(emp.Filtered());
}

TEST_F(SqlExecuteTest, RangeOnASingleConditionAndIndexForOrder) {
  host.WhereOptimizeMethod = omSetRange;
  std::vector<std::string> log;
  host.OnIndexNeededFor = [&](TObject*, TDataSet*, const AnsiString& names, bool activate, bool,
                              bool& accept) {
    log.push_back("index " + names + (activate ? " on" : " ask"));
    accept = true;
  };
  host.OnSetRange = [&](TObject*, int rel, TDataSet*, const AnsiString& names, const AnsiString& from,
                        const AnsiString& to, bool) {
    log.push_back("range " + std::to_string(rel) + " " + names + " " + from + ".." + to);
  };
  host.OnCancelRange = [&](TObject*, TDataSet*, bool) { log.push_back("cancel"); };
  EXPECT_EQ(Select("SELECT id FROM emp WHERE dept = '01'"), (Rows{"1", "3"}));
  EXPECT_EQ(log, (std::vector<std::string>{"index DEPT ask", "index DEPT on", "range 0 DEPT 01..01",
                                           "cancel"}));
  log.clear();
  Select("SELECT id FROM emp WHERE dept = '01' AND id > 1");
  EXPECT_TRUE(log.empty());
  // A WHERE with range candidates decides alone: with two it is not
  // ranged, and its ORDER BY asks for no index either.
  EXPECT_EQ(Select("SELECT id, name FROM emp WHERE dept = '01' AND id > 0 ORDER BY name DESC"),
            (Rows{"3|Cid", "1|Ann"}));
  Select("SELECT id, name FROM emp WHERE dept = '01' AND id > 0 ORDER BY name");
  EXPECT_TRUE(log.empty());
  // An ORDER BY that an index delivers is not sorted again.
  log.clear();
  EXPECT_EQ(Select("SELECT id, name FROM emp ORDER BY name"),
            (Rows{"1|Ann", "2|Bob", "3|Cid", "4|Dan", "5|王五"}));
  EXPECT_EQ(log, std::vector<std::string>{"index name on"});
  log.clear();
  Select("SELECT id, name FROM emp ORDER BY name DESC");
  EXPECT_TRUE(log.empty());
}

TEST_F(SqlExecuteTest, SelectIntoCopiesSourceFieldsByName) {
  TMemDataSet target;
  target.AddColumn("NAME", ftString, 10);
  target.AddColumn("OTHER", ftInteger);
  target.Open();
  host.DataSets().AddDataSet(&target, "old");
  RunSql(host, "SELECT name AS b, id * 2 FROM emp WHERE dept = '02' INTO old FOR APPEND");
  ASSERT_EQ(target.RecordCount(), 2);
  std::set<std::string> names;
  for (target.First(); !target.Eof(); target.Next()) {
    names.insert(target.FieldByName("NAME")->AsString());
    EXPECT_TRUE(target.FieldByName("OTHER")->IsNull());
  }
  EXPECT_EQ(names, (std::set<std::string>{"Bob", "王五"}));
  EXPECT_EQ(ErrorOfSql(host, "SELECT name FROM emp INTO gone FOR APPEND"), "The INTO table defined does not exists");
  // A target sharing no field name still gets one (empty) record per row.
  TMemDataSet strange;
  strange.AddColumn("Q", ftInteger);
  strange.Open();
  host.DataSets().AddDataSet(&strange, "strange");
  RunSql(host, "SELECT name, id FROM emp WHERE dept = '02' INTO strange FOR APPEND");
  ASSERT_EQ(strange.RecordCount(), 2);
  for (strange.First(); !strange.Eof(); strange.Next()) EXPECT_TRUE(strange.FieldByName("Q")->IsNull());
}

TEST_F(SqlExecuteTest, MergeAppendsTheSecondResult) {
  auto s = RunSql(host, "MERGE SELECT name, id FROM emp WHERE id = 1 WITH SELECT dept FROM emp WHERE id > 3");
  EXPECT_EQ(RowsOf(s->ResultSet()), (Rows{"Ann|1", "03|null", "02|null"}));
}

TEST_F(SqlExecuteTest, ProcessWideSeparatorsAreNeitherUsedNorChanged) {
  TFormatSettings& settings = DefaultFormatSettings();
  const TFormatSettings saved = settings;
  settings.DecimalSeparator = ',';
  settings.ThousandSeparator = '.';
  std::unique_ptr<TSqlAnalizer> select;
  try {
    select = RunSql(host, "SELECT id, pay + 0.25 FROM emp WHERE pay > 1500.5 ORDER BY 2");
    EXPECT_EQ(settings.DecimalSeparator, ',');
    RunSql(host, "UPDATE emp SET pay = pay + 0.5 WHERE id = 2");
    EXPECT_EQ(settings.DecimalSeparator, ',');
  } catch (...) {
    settings = saved;
    throw;
  }
  settings = saved;
  EXPECT_EQ(RowsOf(select->ResultSet()), (Rows{"5|1800.25", "3|2500.25", "1|3000.75"}));
  EXPECT_EQ(Select("SELECT pay FROM emp WHERE id = 2"), Rows{"1200.5"});
}

TEST_F(SqlExecuteTest, QueryItemsAliasesAndFunctions) {
  TxDataSets& sets = host.DataSets();
  TMemDataSet named;
  named.SetName("Emp2");
  TxDataSetItem* item = sets.Add();
  item->SetDataSet(&named);
  EXPECT_EQ(item->Alias(), "Emp2");
  EXPECT_EQ(item->DisplayName(), "Emp2 (Emp2)");
  EXPECT_THROW(sets.Add()->SetAlias("EMP2"), ESqlQueryError);
  EXPECT_EQ(sets.FindDataSet("[emp2]"), &named);

  TMemDataSet query;
  TxDataSets own(&query);
  try {
    own.Add()->SetDataSet(&query);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Circular reference not allowed");
  }

  TExFunctions functions(nullptr);
  TExFunctionItem* f = functions.Add();
  f->SetResultType(ttInteger);
  EXPECT_EQ(f->MaxWidth(), 0);
  f->SetResultType(ttString);
  EXPECT_EQ(f->MaxWidth(), 10);
  f->SetMaxWidth(0);
  EXPECT_EQ(f->MaxWidth(), 1);
  f->SetResultType(ttFloat);
  f->SetMaxWidth(7);
  EXPECT_EQ(f->MaxWidth(), 0);
}

TEST_F(SqlExecuteTest, UserFunctionsAnswerThroughTheQuery) {
  TExFunctionItem* f = host.ExFunctions().Add();
  f->SetName("BONUS");
  f->SetResultType(ttFloat);
  host.OnFunctionSolve = [](TObject*, const AnsiString&, TParameterList* p, Variant& v) {
    v = p->AsFloat(0) / 10;
  };
  EXPECT_EQ(Select("SELECT BONUS(pay) FROM emp WHERE id = 2"), Rows{"120"});
}

}  // namespace

// A result row keeps its source record as a handle whose bookmark bytes the
// handle table holds: each handle must lead back to its own record, keep
// its address while other handles come and go, and a slot given out again
// must hold the new record, not what the slot held before.
TEST_F(SqlExecuteTest, AHandleOfADataSetsRecordLeadsBackToItWhileOthersComeAndGo) {
  const int before = LiveBookmarkHandles();
  std::vector<TBookmarkHandle> rows;
  std::vector<int> ids;
  for (emp.First(); !emp.Eof(); emp.Next()) {
    rows.push_back(AcquireBookmarkHandle(emp));
    ids.push_back(emp.FieldByName("ID")->AsInteger());
  }
  const TBookmark first = BookmarkOfHandle(rows[0]);
  ASSERT_NE(first, nullptr);
  std::vector<TBookmarkHandle> others;
  for (int k = 0; k < 3000; ++k) others.push_back(AcquireBookmarkHandle(emp));
  EXPECT_EQ(BookmarkOfHandle(rows[0]), first);
  for (TBookmarkHandle h : others) ReleaseBookmarkHandle(h);

  // Slots given out again: one owning a bookmark, then one from the dataset.
  ReleaseBookmarkHandle(rows[1]);
  const TBookmark given = new char[8];
  const TBookmarkHandle owned = AcquireBookmarkHandle(given);
  EXPECT_EQ(BookmarkOfHandle(owned), given);
  ReleaseBookmarkHandle(owned);
  emp.First();
  emp.Next();
  rows[1] = AcquireBookmarkHandle(emp);

  for (size_t r = rows.size(); r-- > 0;) {
    emp.GotoBookmark(BookmarkOfHandle(rows[r]));
    EXPECT_EQ(emp.FieldByName("ID")->AsInteger(), ids[r]) << r;
  }
  // A dataset without a current record gives a handle with no bookmark.
  const TBookmarkHandle none = AcquireBookmarkHandle(empty);
  EXPECT_EQ(BookmarkOfHandle(none), nullptr);
  ReleaseBookmarkHandle(none);
  for (TBookmarkHandle h : rows) ReleaseBookmarkHandle(h);
  EXPECT_EQ(LiveBookmarkHandles(), before);
  EXPECT_EQ(BookmarkOfHandle(rows[0]), nullptr);
}

// A source whose texts come with bytes left after their end, as a record
// buffer may hold them.
class TTailedTextDataSet : public TMemDataSet {
 public:
  bool GetFieldData(TField* field, void* buffer) override {
    const bool present = TMemDataSet::GetFieldData(field, buffer);
    if (present && buffer != nullptr && field->DataType() == ftString) {
      char* text = static_cast<char*>(buffer);
      const size_t size = static_cast<size_t>(field->DataSize());
      for (size_t i = strnlen(text, size) + 1; i < size; ++i) text[i] = static_cast<char>('a' + tail_++ % 26);
    }
    return present;
  }

 private:
  int tail_ = 0;
};

// A text column holds its field's text up to the first zero byte, zero-
// filled, and a null text stays null, in either kind of result set: equal
// texts are equal rows however the source's bytes after them differ.
TEST_F(SqlExecuteTest, TextColumnsHoldTheFieldsTextZeroFilledAndANullStaysNull) {
  TTailedTextDataSet names;
  names.AddColumn("NAME", ftString, 10);
  names.AddColumn("N", ftInteger);
  names.AddRow({"Ann", 1});
  names.AddRow({"Ann", 2});
  names.AddRow({Variant::Null(), 3});
  names.AddRow({"ABCDEFGHIJ", 4});
  names.AddRow({"王五", 5});
  names.Open();
  host.DataSets().AddDataSet(&names, "names");
  for (bool inMemory : {true, false}) {
    host.InMemResultSet = inMemory;
    EXPECT_EQ(Select("SELECT name, n FROM names"),
              (Rows{"Ann|1", "Ann|2", "null|3", "ABCDEFGHIJ|4", "王五|5"}))
        << inMemory;
    Rows distinct = Select("SELECT DISTINCT name FROM names");
    std::sort(distinct.begin(), distinct.end());
    EXPECT_EQ(distinct, (Rows{"ABCDEFGHIJ", "Ann", "null", "王五"})) << inMemory;
  }
}

// A text sort key is the column's whole text and a null sorts as the empty
// text; the keys after it, of any type, decide between equal texts.  Both
// kinds of result set and sort list (the file kind reads a row back for
// each key its setter writes), in byte order and in the ANSI order.
TEST_F(SqlExecuteTest, TextKeysTakeTheWholeTextAndLaterKeysDecideBetweenEqualTexts) {
  TMemDataSet codes;
  codes.AddColumn("CODE", ftString, 6);
  codes.AddColumn("N", ftInteger);
  codes.AddColumn("PAY", ftFloat);
  codes.AddRow({"ABCDEF", 1, 1.5});
  codes.AddRow({"ABCDEA", 2, 2.5});
  codes.AddRow({Variant::Null(), 3, 0.5});
  codes.AddRow({"ABCDEF", 4, Variant::Null()});
  codes.AddRow({"ABC", 5, 2.5});
  codes.AddRow({"ABCDEA", 6, 2.5});
  codes.Open();
  host.DataSets().AddDataSet(&codes, "codes");
  const struct {
    const char* sql;
    Rows rows;
  } cases[] = {
      {"SELECT code, n FROM codes ORDER BY code, n DESC",
       {"null|3", "ABC|5", "ABCDEA|6", "ABCDEA|2", "ABCDEF|4", "ABCDEF|1"}},
      {"SELECT code, n, pay FROM codes ORDER BY code DESC, pay, n",
       {"ABCDEF|4|null", "ABCDEF|1|1.5", "ABCDEA|2|2.5", "ABCDEA|6|2.5", "ABC|5|2.5", "null|3|0.5"}},
      {"SELECT n, code, pay FROM codes ORDER BY pay DESC, code, n DESC",
       {"5|ABC|2.5", "6|ABCDEA|2.5", "2|ABCDEA|2.5", "1|ABCDEF|1.5", "3|null|0.5", "4|ABCDEF|null"}},
      {"SELECT DISTINCT code, pay FROM codes ORDER BY code DESC, pay DESC",
       {"ABCDEF|1.5", "ABCDEF|null", "ABCDEA|2.5", "ABC|2.5", "null|0.5"}},
  };
  for (bool ansi : {false, true}) {
    host.UseAnsiSort = ansi;
    for (bool inMemory : {true, false}) {
      host.InMemResultSet = inMemory;
      for (const auto& c : cases) EXPECT_EQ(Select(c.sql), c.rows) << c.sql << " ansi " << ansi << " memory " << inMemory;
    }
  }
}

// In the ANSI order a memory result is sorted by its rows' own column
// bytes, a file result through a sort list filled from them: the same
// rows in the same places, equal keys included, which an unstable sort of
// a few hundred rows over a handful of keys scatters.
TEST_F(SqlExecuteTest, AnAnsiSortedMemoryResultHasTheSortListsOrderTiesIncluded) {
  TMemDataSet t;
  t.AddColumn("CODE", ftString, 6);
  t.AddColumn("X", ftInteger);
  t.AddColumn("K", ftFloat);
  t.AddColumn("ID", ftInteger);
  const Variant codes[] = {"ABCDEF", "abc", "ABC", Variant::Null(), "王五", "", "ABCDEA", "b"};
  for (int i = 0; i < 300; ++i)
    t.AddRow({codes[(i * 7) % 8], i % 3 == 0 ? Variant::Null() : Variant(i % 5), static_cast<double>(i % 4) - 1.5, i});
  t.Open();
  host.DataSets().AddDataSet(&t, "t");
  host.UseAnsiSort = true;
  const char* orders[] = {"code", "code DESC, k", "k, code DESC", "x, code", "code, x DESC, k"};
  for (const char* order : orders) {
    const AnsiString sql = AnsiString("SELECT code, x, k, id FROM t ORDER BY ") + order;
    host.InMemResultSet = false;
    const Rows listed = Select(sql);
    host.InMemResultSet = true;
    EXPECT_EQ(Select(sql), listed) << sql;
    EXPECT_EQ(listed.size(), 300u);
  }
}
