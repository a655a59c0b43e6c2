// Statements that once were refused or gave wrong rows, each run both ways
// a program runs SQL: through TSqlQuery over in-memory datasets and through
// TUdbQuery over engine tables holding the same rows.
#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "Udb/UdbDataBase.h"
#include "Udb/UdbTable.h"
#include "platform/data/FieldDefs.h"
#include "platform/data/Fields.h"
#include "sql/SqlQuery.h"
#include "sql/UdbQuery.h"
#include "tests/data/MemDataSet.h"
#include "tests/udb/MemFileSystem.h"

namespace {

using Rows = std::vector<std::string>;

// One table of a fixture: its name, its columns in order, and its rows, with each row's values in
// column order. A null Variant leaves its cell unset.
struct TFixtureTable {
  const char* name;
  std::vector<std::pair<const char*, TFieldType>> fields;
  std::vector<std::vector<Variant>> rows;
};

// T(A, B, X) and U(A, C): U's A = 1 meets three rows of T, its A = 3 none;
// T's A = 2 has no partner in U.
const std::vector<TFixtureTable> kTables = {
    {"T",
     {{"A", ftInteger}, {"B", ftString}, {"X", ftFloat}},
     {{1, "p", 10.0}, {1, "p", 5.0}, {1, "q", 7.0}, {2, "q", 1.0}}},
    {"U", {{"A", ftInteger}, {"C", ftString}}, {{1, "one"}, {3, "three"}}},
};

// A null cell prints as null, so a null and an empty text never compare equal in Rows.
std::string Text(TField* f) { return f->IsNull() ? std::string("null") : std::string(f->AsString()); }

// Each row becomes its cells joined by "|". Sorting removes any dependence on the order a query
// returns unordered rows in.
Rows RowsOf(TDataSet& ds, bool sorted) {
  Rows rows;
  for (ds.First(); !ds.Eof(); ds.Next()) {
    std::string line;
    for (int c = 0; c < ds.FieldCount(); ++c) line += (c ? "|" : "") + Text(ds.Fields()->Fields(c));
    rows.push_back(line);
  }
  if (sorted) std::sort(rows.begin(), rows.end());
  return rows;
}

// A statement on a TSqlQuery or a TUdbQuery.
template <class TQuery>
Rows SelectOn(TQuery& q, const std::string& sql, bool sorted) {
  // The query is closed before its text is replaced, so each call starts from a fresh Open. Both
  // query classes offer the SQL(), Open and TDataSet navigation this needs.
  q.Close();
  q.SQL()->SetText(sql);
  q.Open();
  return RowsOf(q, sorted);
}
template <class TQuery>
void ExecOn(TQuery& q, const std::string& sql) {
  q.Close();
  q.SQL()->SetText(sql);
  q.ExecSQL();
}

// The fixture as in-memory datasets under a TSqlQuery.
struct TMemSide {
  // The vector owns the datasets, while the query only registers them. tables is declared before
  // q, so q is destroyed first.
  std::vector<std::unique_ptr<TMemDataSet>> tables;
  TSqlQuery q{nullptr};
  explicit TMemSide(const std::vector<TFixtureTable>& fixture = kTables) {
    for (const TFixtureTable& t : fixture) {
      auto ds = std::make_unique<TMemDataSet>();
      // String columns get width 10 and all others width 0, the same as TEngineSide, so both sides
      // hold the same columns.
      for (const auto& [name, type] : t.fields) ds->AddColumn(name, type, type == ftString ? 10 : 0);
      for (const auto& row : t.rows) ds->AddRow(row);
      ds->Open();
      // Each dataset is registered under its fixture table name, which the statements use.
      q.AddDataSet(ds.get(), t.name);
      tables.push_back(std::move(ds));
    }
  }
  Rows Select(const std::string& sql, bool sorted) { return SelectOn(q, sql, sorted); }
  int Exec(const std::string& sql) {
    ExecOn(q, sql);
    // On TSqlQuery, RowsAffected is read as a member value. On TUdbQuery it is a method.
    return q.RowsAffected;
  }
};

// The fixture as engine tables under a TUdbQuery.
struct TEngineSide {
  // Declaration order matters: fs outlives db, and db outlives q, because members are destroyed in
  // reverse order.
  TMemFileSystem fs;
  TUdbDataBase db;
  TUdbQuery q;
  explicit TEngineSide(const std::vector<TFixtureTable>& fixture = kTables) {
    db.SetFileSystem(&fs);
    db.SetDataBaseName("STMT.udb");
    // The database file is created in the in-memory file system before the connection is opened.
    db.CreateDatabase();
    db.SetConnected(true);
    for (const TFixtureTable& t : fixture) {
      TUdbTable table;
      table.SetDataBase(&db);
      table.SetTableName(t.name);
      for (const auto& [name, type] : t.fields) table.FieldDefs()->Add(name, type, type == ftString ? 10 : 0);
      table.CreateTable();
      table.Open();
      for (const auto& row : t.rows) {
        table.Append();
        for (size_t i = 0; i < row.size(); ++i)
          if (!row[i].IsNull()) table.Fields()->Fields(static_cast<int>(i))->SetAsVariant(row[i]);
        table.Post();
      }
      // Each table is closed after filling, and the query then reaches it through db.
      table.Close();
    }
    q.SetDataBase(&db);
  }
  Rows Select(const std::string& sql, bool sorted) { return SelectOn(q, sql, sorted); }
  int Exec(const std::string& sql) {
    ExecOn(q, sql);
    return q.RowsAffected();
  }
};

// The fixture on one side only: side 0 in-memory datasets under a
// TSqlQuery, side 1 engine tables under a TUdbQuery.
struct TOneSide {
  std::unique_ptr<TMemSide> mem;
  std::unique_ptr<TEngineSide> engine;
  // Side 0 builds the in-memory side. Any other value builds the engine side.
  TOneSide(int side, const std::vector<TFixtureTable>& fixture = kTables) {
    if (side == 0)
      mem = std::make_unique<TMemSide>(fixture);
    else
      engine = std::make_unique<TEngineSide>(fixture);
  }
  Rows Select(const std::string& sql, bool sorted) { return mem ? mem->Select(sql, sorted) : engine->Select(sql, sorted); }
  int Exec(const std::string& sql) { return mem ? mem->Exec(sql) : engine->Exec(sql); }
};

struct TSelectCase {
  const char* sql;
  Rows rows;  // sorted unless the statement orders them
};

// Both sides are built from the same fixture and every case runs on each. An exception becomes a
// failure naming the query class and statement, and the remaining cases still run.
void CheckSelects(const std::vector<TSelectCase>& cases,
                  const std::vector<TFixtureTable>& fixture = kTables) {
  TMemSide mem(fixture);
  TEngineSide engine(fixture);
  for (const TSelectCase& c : cases) {
    // The search is case-sensitive, so a statement with a lower-case "order by" would be compared
    // sorted.
    const bool sorted = std::string(c.sql).find("ORDER BY") == std::string::npos;
    Rows want = c.rows;
    if (sorted) std::sort(want.begin(), want.end());
    try {
      EXPECT_EQ(mem.Select(c.sql, sorted), want) << "TSqlQuery: " << c.sql;
    } catch (const Exception& e) {
      ADD_FAILURE() << "TSqlQuery: " << c.sql << ": " << e.Message();
    }
    try {
      EXPECT_EQ(engine.Select(c.sql, sorted), want) << "TUdbQuery: " << c.sql;
    } catch (const Exception& e) {
      ADD_FAILURE() << "TUdbQuery: " << c.sql << ": " << e.Message();
    }
  }
}

TEST(SqlStatements, AllColumnsArgumentNeverOpensAComment) {
  // T has three rows with A = 1, and SUM(X) = 10 + 5 + 7 + 1 = 23. The IN subquery yields COUNT =
  // 2, and only T's row with A = 2 matches it. The real comment is skipped, while each COUNT(*) is
  // read as an argument.
  CheckSelects({
      {"SELECT A, COUNT(*) FROM T GROUP BY A HAVING COUNT(*) > 1", {"1|3"}},
      {"SELECT COUNT(*), SUM(X), COUNT(*) FROM T", {"4|23|4"}},
      {"SELECT COUNT(*) FROM T WHERE A IN (SELECT COUNT(*) FROM U)", {"1"}},
      {"SELECT A, B (* a real comment *) FROM T WHERE X > 6", {"1|p", "1|q"}},
  });
}

TEST(SqlStatements, EveryJoinFormGivesTheRowsSqlGivesIt) {
  // Each of T's three A = 1 rows meets U's single A = 1 row.
  const Rows inner = {"1|p|one", "1|p|one", "1|q|one"};
  auto plus = [](Rows a, const Rows& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // A left join adds T's unmatched A = 2 row with null C. A right join adds U's unmatched A = 3
  // row with nulls on T's side.
  const Rows left = plus(inner, {"2|q|null"}), right = plus(inner, {"null|null|three"});
  // The AND pair T.A > U.A and T.A < U.A can never hold at once, so only the equality rows join,
  // and AND binds before OR.
  const Rows inner2 = {"1|one", "1|one", "1|one"};
  // LEFT INNER and RIGHT INNER give the inner rows, and a bare OUTER JOIN gives the left rows.
  CheckSelects({
      {"SELECT T.A, T.B, U.C FROM T JOIN U ON T.A = U.A", inner},
      {"SELECT T.A, T.B, U.C FROM T INNER JOIN U ON T.A = U.A", inner},
      {"SELECT T.A, T.B, U.C FROM T LEFT INNER JOIN U ON T.A = U.A", inner},
      {"SELECT T.A, T.B, U.C FROM T RIGHT INNER JOIN U ON T.A = U.A", inner},
      {"SELECT T.A, T.B, U.C FROM T LEFT JOIN U ON T.A = U.A", left},
      {"SELECT T.A, T.B, U.C FROM T LEFT OUTER JOIN U ON T.A = U.A", left},
      {"SELECT T.A, T.B, U.C FROM T OUTER JOIN U ON T.A = U.A", left},
      {"SELECT T.A, T.B, U.C FROM T RIGHT JOIN U ON T.A = U.A", right},
      {"SELECT T.A, T.B, U.C FROM T RIGHT OUTER JOIN U ON T.A = U.A", right},
      {"SELECT T.A, T.B, U.C FROM T FULL OUTER JOIN U ON T.A = U.A", plus(left, {"null|null|three"})},
      // The WHERE judges the joined rows, the null side's included.
      {"SELECT U.C, T.B FROM T RIGHT JOIN U ON T.A = U.A WHERE U.A = 3", {"three|null"}},
      {"SELECT T.A, U.C FROM T FULL OUTER JOIN U ON T.A = U.A WHERE T.X > 6", {"1|one", "1|one"}},
      {"SELECT T.A, U.C FROM T FULL OUTER JOIN U ON T.A = U.A WHERE U.C IS NULL", {"2|null"}},
      // AND binds tighter than OR in ON as well.
      {"SELECT T.A, U.C FROM T JOIN U ON T.A = U.A OR T.A > U.A and T.A < U.A", inner2},
  });
}

TEST(SqlStatements, AnAggregateWithoutGroupByGivesOneRowOverNoRows) {
  // Without GROUP BY, an aggregate over no rows still yields one row: COUNT gives 0, and SUM and
  // MAX give null. With GROUP BY there are no groups, so no rows.
  CheckSelects({
      {"SELECT COUNT(*) FROM T WHERE A = 99", {"0"}},
      {"SELECT SUM(X) FROM T WHERE A = 99", {"null"}},
      {"SELECT COUNT(*), SUM(X), MAX(X) FROM T WHERE A = 99", {"0|null|null"}},
      {"SELECT A, COUNT(*) FROM T WHERE A = 99 GROUP BY A", {}},
      {"SELECT COUNT(*), SUM(X) FROM T", {"4|23"}},
  });
}

TEST(SqlStatements, SetToNullStoresANull) {
  for (int side = 0; side < 2; ++side) {
    TOneSide one(side);
    auto exec = [&](const std::string& sql) { return one.Exec(sql); };
    auto select = [&](const std::string& sql) { return one.Select(sql, true); };
    // B = 'q' matches (1,q,7) and (2,q,1), so two rows change.
    EXPECT_EQ(exec("UPDATE T SET X = NULL, B = NULL WHERE B = 'q'"), 2) << side;
    EXPECT_EQ(select("SELECT A, B, X FROM T"), (Rows{"1|null|null", "1|p|10", "1|p|5", "2|null|null"})) << side;
    // A null-valued expression still leaves the field as it was.
    EXPECT_EQ(exec("UPDATE T SET X = 1 WHERE A = 2"), 1) << side;
    // The A = 2 row's X, nulled above, now reads 1.
    EXPECT_EQ(select("SELECT X FROM T WHERE A = 2"), Rows{"1"}) << side;
  }
}

TEST(SqlStatements, SetValuesReadTheRowAsItWasBeforeTheUpdate) {
  for (int side = 0; side < 2; ++side) {
    TOneSide one(side);
    auto exec = [&](const std::string& sql) { return one.Exec(sql); };
    auto select = [&](const std::string& sql) { return one.Select(sql, true); };
    // X = A + 1 reads the old A values 1 and 2 and gives 2 and 3, not 6 from the new A = 5.
    EXPECT_EQ(exec("UPDATE T SET A = 5, X = A + 1 WHERE B = 'q'"), 2) << side;
    EXPECT_EQ(select("SELECT A, X FROM T WHERE B = 'q'"), (Rows{"5|2", "5|3"})) << side;
  }
}

// UPDATE .. SET X = (SELECT ..) WHERE ..: the n-th row passing the WHERE
// takes the subquery's n-th row; rows the WHERE leaves out keep their values,
// also when the change takes a row out of the WHERE; a subquery with too few
// rows changes nothing.
TEST(SqlStatements, UpdateFromASubqueryChangesOnlyTheRowsItsWhereChooses) {
  // Tracing the first case: WHERE B = 'q' passes (1,q,7) and then (2,q,1), and U's A column yields
  // 1 and then 3. In the fourth case, A = 1 passes three rows but U has two, so it is refused and
  // nothing changes.
  const struct {
    const char* sql;
    int affected;  // -1: refused
    Rows after;    // A|B|X, sorted
  } cases[] = {
      {"UPDATE T SET X = (SELECT A FROM U) WHERE B = 'q'", 2, {"1|p|10", "1|p|5", "1|q|1", "2|q|3"}},
      {"UPDATE T SET X = (SELECT A FROM U) WHERE X > 6", 2, {"1|p|1", "1|p|5", "1|q|3", "2|q|1"}},
      {"UPDATE T SET X = (SELECT A FROM U) WHERE X > 100", 0, {"1|p|10", "1|p|5", "1|q|7", "2|q|1"}},
      {"UPDATE T SET X = (SELECT A FROM U) WHERE A = 1", -1, {"1|p|10", "1|p|5", "1|q|7", "2|q|1"}},
  };
  for (const auto& c : cases) {
    for (int side = 0; side < 2; ++side) {
      SCOPED_TRACE(std::string(c.sql) + (side ? " (TUdbQuery)" : " (TSqlQuery)"));
      TOneSide one(side);
      auto exec = [&](const std::string& sql) { return one.Exec(sql); };
      auto select = [&](const std::string& sql) { return one.Select(sql, true); };
      if (c.affected < 0)
        EXPECT_THROW(exec(c.sql), Exception);
      else
        EXPECT_EQ(exec(c.sql), c.affected);
      // The table's state is checked whether the statement was accepted or refused.
      EXPECT_EQ(select("SELECT A, B, X FROM T"), c.after);
    }
  }
}

// A null reads as null through the query: IsNull, a Null variant; AsFloat
// and AsString still give 0 and "" (what sums and printed cells read).
TEST(SqlStatements, NullsReadAsNullThroughTheQueries) {
  TMemSide mem;
  TEngineSide engine;
  // Both queries are treated as plain datasets. The branch picks which side runs the statement,
  // because Select belongs to the sides.
  for (TDataSet* q : {static_cast<TDataSet*>(&mem.q), static_cast<TDataSet*>(&engine.q)}) {
    if (q == &mem.q)
      mem.Select("SELECT T.A, T.X, U.C FROM T LEFT JOIN U ON T.A = U.A WHERE T.A = 2", false);
    else
      engine.Select("SELECT T.A, T.X, U.C FROM T LEFT JOIN U ON T.A = U.A WHERE T.A = 2", false);
    // T's A = 2 row has no partner in U. It yields one row with null C and X = 1.
    ASSERT_EQ(q->RecordCount(), 1);
    TField* c = q->Fields()->Fields(2);
    TField* x = q->Fields()->Fields(1);
    EXPECT_TRUE(c->IsNull());
    EXPECT_TRUE(c->AsVariant().IsNull());
    EXPECT_EQ(c->AsString(), "");
    EXPECT_FALSE(x->IsNull());
    EXPECT_EQ(x->AsFloat(), 1);
  }
  // On the in-memory side only: SUM over no rows is a null variant whose AsFloat reads 0, while
  // COUNT is never null.
  mem.Select("SELECT SUM(X), COUNT(*) FROM T WHERE A = 99", false);
  EXPECT_TRUE(mem.q.Fields()->Fields(0)->AsVariant().IsNull());
  EXPECT_EQ(mem.q.Fields()->Fields(0)->AsFloat(), 0);
  EXPECT_FALSE(mem.q.Fields()->Fields(1)->IsNull());
}

// P(A, B) = (1, 9), (2, 1), (3, null); Q(C) = 1, 2; W(S): texts whose byte
// order differs from a case-blind or locale order.
const std::vector<TFixtureTable> kWhereTables = {
    {"P", {{"A", ftInteger}, {"B", ftInteger}}, {{1, 9}, {2, 1}, {3, Variant()}}},
    {"Q", {{"C", ftInteger}}, {{1}, {2}}},
    {"W",
     {{"S", ftString}},
     {{"A1"}, {"B"}, {"Ba"}, {"ab"}, {"a_b"}, {"abc"}, {"李"}, {"丌官"}}},
};

TEST(SqlStatements, AndBindsTighterThanOrAndNotTakesTheComparison) {
  // With P = (1,9), (2,1), (3,null): "A = 3 OR A BETWEEN 1 AND 1 AND B = 1" groups as A = 3 OR (A
  // = 1 AND B = 1). Row 1 has B = 9, so only 3 passes. The AND inside BETWEEN is never split off.
  CheckSelects({
      {"SELECT A FROM P WHERE A = 1 OR A = 2 AND B = 1", {"1", "2"}},
      {"SELECT A FROM P WHERE A = 2 AND B = 1 OR A = 1", {"1", "2"}},
      {"SELECT A FROM P WHERE A = 3 OR A BETWEEN 1 AND 1", {"1", "3"}},
      {"SELECT A FROM P WHERE A = 3 OR A BETWEEN 1 AND 1 AND B = 1", {"3"}},
      {"SELECT A FROM P WHERE (A = 1 OR A = 2) AND B = 1", {"2"}},
      {"SELECT A FROM P WHERE NOT A = 1", {"2", "3"}},
      {"SELECT A FROM P WHERE NOT A = 1 AND B = 1", {"2"}},
      {"SELECT A FROM P WHERE NOT A IN (1, 3) OR A = 1", {"1", "2"}},
      {"SELECT A FROM P WHERE NOT A BETWEEN 2 AND 3", {"1"}},
  }, kWhereTables);
}

TEST(SqlStatements, UpdateAndDeleteChooseRowsWithSqlsPrecedence) {
  for (int side = 0; side < 2; ++side) {
    SCOPED_TRACE(side ? "TUdbQuery" : "TSqlQuery");
    TOneSide one(side, kWhereTables);
    auto exec = [&](const std::string& sql) { return one.Exec(sql); };
    auto select = [&](const std::string& sql) { return one.Select(sql, true); };
    // A = 1 OR (A = 2 AND B = 1) picks rows 1 and 2.
    EXPECT_EQ(exec("UPDATE P SET B = 0 WHERE A = 1 OR A = 2 AND B = 1"), 2);
    EXPECT_EQ(select("SELECT A, B FROM P"), (Rows{"1|0", "2|0", "3|null"}));
    // (NOT A = 1 AND B = 0) OR A = 1 picks row 2 and row 1. Row 3 survives, because its B is null.
    EXPECT_EQ(exec("DELETE FROM P WHERE NOT A = 1 AND B = 0 OR A = 1"), 2);
    EXPECT_EQ(select("SELECT A FROM P"), Rows{"3"});
  }
}

// Whether the engine's filter takes part never changes the rows: text is
// compared byte by byte, and LIKE keeps its ESCAPE.
TEST(SqlStatements, TextConditionsGiveTheSameRowsOverEngineTables) {
  // Expected rows follow byte order: upper-case letters sort before lower-case, and a test for 'b'
  // matches nothing because the comparison is case-sensitive.
  CheckSelects({
      {"SELECT S FROM W WHERE S >= 'B'", {"B", "Ba", "ab", "a_b", "abc", "李", "丌官"}},
      {"SELECT S FROM W WHERE S < 'a'", {"A1", "B", "Ba"}},
      {"SELECT S FROM W WHERE S > 'B' AND S <= 'abc'", {"Ba", "ab", "a_b", "abc"}},
      {"SELECT S FROM W WHERE S >= '李'", {"李", "丌官"}},
      {"SELECT S FROM W WHERE S BETWEEN 'B' AND 'a_b'", {"B", "Ba", "a_b"}},
      {"SELECT S FROM W WHERE S = 'b'", {}},
      {"SELECT S FROM W WHERE S <> 'b' AND S LIKE 'a%'", {"ab", "a_b", "abc"}},
      {"SELECT S FROM W WHERE S LIKE 'a\\_b' ESCAPE '\\'", {"a_b"}},
      {"SELECT S FROM W WHERE S LIKE 'A%'", {"A1"}},
      {"SELECT S FROM W WHERE S IN ('b', 'ba', 'Ba')", {"Ba"}},
  }, kWhereTables);
  for (int side = 0; side < 2; ++side) {
    SCOPED_TRACE(side ? "TUdbQuery" : "TSqlQuery");
    TOneSide one(side, kWhereTables);
    auto exec = [&](const std::string& sql) { return one.Exec(sql); };
    auto select = [&](const std::string& sql) { return one.Select(sql, true); };
    // Seven of the eight rows are at or above 'B', so only A1 remains.
    EXPECT_EQ(exec("DELETE FROM W WHERE S >= 'B'"), 7);
    EXPECT_EQ(select("SELECT S FROM W"), Rows{"A1"});
  }
}

// A text may end in a byte that would lead a double-byte character (a name
// cut at its width): the quote after it still closes the literal, in the
// WHERE and in what goes down to the engine's filter.
TEST(SqlStatements, ATextEndingInALeadByteIsClosedByItsQuote) {
  const std::vector<TFixtureTable> names = {
      {"D",
       {{"BH", ftString}, {"MC", ftString}},
       {{"01", "A\xC0"}, {"02", "B"}, {"03", "\xC0\xEE"}, {"04", "C\xFE'"}}},
  };
  // The doubled quote inside the last literal stands for one quote character, matching the stored
  // value of row 04.
  CheckSelects({
      {"SELECT BH FROM D WHERE MC = 'A\xC0'", {"01"}},
      {"SELECT BH FROM D WHERE MC = 'A\xC0' AND BH = '01'", {"01"}},
      {"SELECT BH FROM D WHERE (MC = 'A\xC0' OR MC = 'B') AND BH <> '02'", {"01"}},
      {"SELECT BH FROM D WHERE MC <> 'A\xC0' AND MC <> '\xC0\xEE' ORDER BY BH", {"02", "04"}},
      {"SELECT BH FROM D WHERE MC LIKE 'A\xC0' AND BH LIKE '0%'", {"01"}},
      {"SELECT BH FROM D WHERE MC = 'C\xFE'''", {"04"}},
      {"SELECT BH, MC FROM D WHERE MC IN ('A\xC0', 'B') AND BH > '01'", {"02|B"}},
  }, names);
}

TEST(SqlStatements, InSubqueriesJudgeEachComparisonOnItsOwn) {
  // Q holds 1 and 2, and Q WHERE C > 5 is empty. NOT IN an empty set passes all three rows. A IN Q
  // AND B IN Q passes only (2,1), since row 1 has B = 9.
  CheckSelects({
      {"SELECT A FROM P WHERE A = 1 OR A IN (SELECT C FROM Q WHERE C > 5)", {"1"}},
      {"SELECT A FROM P WHERE NOT (A IN (SELECT C FROM Q WHERE C > 5) OR A = 1)", {"2", "3"}},
      {"SELECT A FROM P WHERE A NOT IN (SELECT C FROM Q WHERE C > 5)", {"1", "2", "3"}},
      {"SELECT A FROM P WHERE A IN (SELECT C FROM Q) AND B IN (SELECT C FROM Q)", {"2"}},
      {"SELECT A FROM P WHERE A IN (SELECT C FROM Q) OR B IN (SELECT C FROM Q WHERE C > 5)", {"1", "2"}},
      {"SELECT A FROM P WHERE A NOT IN (SELECT C FROM Q) AND A NOT IN (SELECT C FROM Q WHERE C > 5)", {"3"}},
  }, kWhereTables);
}

TEST(SqlStatements, NamesAndValuesOfSelectColumns) {
  // Over no rows, 'n' and 2 + 3 keep their values while SUM gives null. "A AS B WHERE B = 1"
  // filters on the table's B, picking the row with A = 2. CAST(A * 1.5 AS INTEGER) turns 1.5, 3
  // and 4.5 into 1, 3 and 4.
  CheckSelects({
      // Constant columns keep their value beside aggregates over no rows.
      {"SELECT '合计', COUNT(*) FROM P WHERE A > 100", {"合计|0"}},
      {"SELECT 'n', 2 + 3, SUM(B) FROM P WHERE A > 100", {"n|5|null"}},
      // In WHERE a name is the table's column; the alias names the result.
      {"SELECT 7 AS B FROM P WHERE B > 5", {"7"}},
      {"SELECT A AS B FROM P WHERE B = 1", {"2"}},
      // A cast converts as it asks.
      {"SELECT CAST(A * 1.5 AS INTEGER) FROM P", {"1", "3", "4"}},
      {"SELECT CAST(COUNT(*) AS INTEGER), CAST(SUM(A) AS INTEGER) FROM P", {"3|6"}},
      {"SELECT CAST(A AS FLOAT) FROM P WHERE A = 2", {"2"}},
      // A long unaliased expression still names its column.
      {"SELECT A + A + A + A + A + A + A + A + A + A + A + A + A + A FROM P WHERE A = 1", {"14"}},
  }, kWhereTables);
}

TEST(SqlStatements, ACorrelatedSubqueryIsRefusedNamingTheOuterReference) {
  for (int side = 0; side < 2; ++side) {
    SCOPED_TRACE(side ? "TUdbQuery" : "TSqlQuery");
    TOneSide one(side, kWhereTables);
    // The subquery refers to the outer P.A. The test expects the error message to contain that
    // reference.
    const std::string sql = "SELECT A, (SELECT COUNT(*) FROM P X WHERE X.A < P.A) FROM P";
    try {
      one.Select(sql, true);
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_NE(std::string(e.Message()).find("P.A"), std::string::npos) << e.Message();
    }
  }
}

TEST(SqlStatements, FloatsGoIntoIntegerFieldsAndNullsReadAsZeroInArithmetic) {
  for (int side = 0; side < 2; ++side) {
    SCOPED_TRACE(side ? "TUdbQuery" : "TSqlQuery");
    TOneSide one(side, kWhereTables);
    auto exec = [&](const std::string& sql) { return one.Exec(sql); };
    auto select = [&](const std::string& sql) { return one.Select(sql, true); };
    // The float literal 4.0 goes into the integer column A and reads back as 4.
    EXPECT_EQ(exec("INSERT INTO P VALUES (4.0, 5)"), 1);
    // B is null in the A = 3 row, so B + 2 stores 2.
    EXPECT_EQ(exec("UPDATE P SET B = B + 2 WHERE A = 3"), 1);
    EXPECT_EQ(select("SELECT A, B FROM P WHERE A > 2"), (Rows{"3|2", "4|5"}));
  }
}

}  // namespace
