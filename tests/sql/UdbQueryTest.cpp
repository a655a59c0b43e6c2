// SQL over the database engine: table checks, result tables, automatic
// transactions, definition statements, filters pushed down to the engine,
// and the statements of the payroll application over a "gzk"-shaped table.
#include "sql/UdbQuery.h"

#include <poll.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "Udb/UdbDataBase.h"
#include "Udb/UdbErrors.h"
#include "tests/core/ScratchDir.h"
#include "tests/udb/MemFileSystem.h"
#include "Udb/RestructureDefs.h"
#include "Udb/UdbTable.h"
#include "Udb/catalog/TableDef.h"
#include "Udb/index/InternalIndexDefs.h"
#include "Udb/index/KeyFields.h"
#include "Udb/record/InternalFields.h"
#include "platform/core/AnsiText.h"
#include "platform/core/DateTime.h"
#include "platform/core/NumFormat.h"
#include "platform/core/TextForm.h"
#include "platform/data/DBErrors.h"
#include "platform/data/FieldDefs.h"
#include "platform/data/Fields.h"
#include "sql/SqlErrors.h"
#include "sql/SqlMessages.h"

namespace {

#define EXPECT_UDB_ERROR(statement, code)                        \
  do {                                                           \
    try {                                                        \
      statement;                                                 \
      ADD_FAILURE() << "no error " << (code);                    \
    } catch (const EUdbDatabaseError& e) {                       \
      EXPECT_EQ(e.ErrorCode(), (code)) << e.Message();           \
    }                                                            \
  } while (0)

struct TDb {
  TMemFileSystem fs;
  TUdbDataBase db;
  TDb() {
    db.SetFileSystem(&fs);
    db.SetDataBaseName("GZ.udb");
    db.CreateDatabase();
    db.SetConnected(true);
  }
};

struct TEmployee {
  const char* code;
  const char* name;
  const char* dept;
  const char* pension;
  double f01;
};

const std::vector<TEmployee> kEmployees = {
    {"0101001", "张三", "0101", "P001", 1000}, {"0101002", "李四", "0101", "P002", 1200},
    {"0102001", "王五", "0102", "P003", 900},  {"0102002", "赵六", "0102", "P004", 1500},
    {"0201001", "O'Brien", "0201", "P005", 800},
};

// A table shaped like the payroll table: codes, names, department, pay
// items F01..F05 and the bonus "prix".
void CreateGzk(TUdbDataBase& db) {
  TUdbTable t;
  t.SetDataBase(&db);
  t.SetTableName("gzk");
  t.FieldDefs()->Add("ZGBH", ftString, 15);
  t.FieldDefs()->Add("XM", ftString, 8);
  t.FieldDefs()->Add("BM", ftString, 10);
  t.FieldDefs()->Add("YLBXH", ftString, 20);
  t.FieldDefs()->Add("GZZH", ftString, 20);
  for (int i = 1; i <= 5; ++i) {
    char name[4];
    std::snprintf(name, sizeof name, "F%02d", i);
    t.FieldDefs()->Add(name, ftFloat);
  }
  t.FieldDefs()->Add("PRIX", ftFloat);
  t.FieldDefs()->Add("HIRED", ftDate);
  t.IndexDefs()->Add("GI", "ZGBH", TIndexOptions());
  t.CreateTable();
  t.Open();
  for (const TEmployee& e : kEmployees) {
    t.Append();
    t.FieldByName("ZGBH")->SetAsString(e.code);
    t.FieldByName("XM")->SetAsString(e.name);
    t.FieldByName("BM")->SetAsString(e.dept);
    t.FieldByName("YLBXH")->SetAsString(e.pension);
    t.FieldByName("F01")->SetAsFloat(e.f01);
    t.Post();
  }
  t.Close();
}

// An "emp" table of payroll-shaped rows: a department code, an indexed
// employee code, pay items; the values repeat in a fixed pattern so each
// condition below matches rows spread over the whole table.
void CreateEmp(TUdbDataBase& db, int rows) {
  TUdbTable t;
  t.SetDataBase(&db);
  t.SetTableName("emp");
  t.FieldDefs()->Add("ZGBH", ftString, 15);
  t.FieldDefs()->Add("BMBH", ftString, 10);
  t.FieldDefs()->Add("F05", ftFloat);
  t.FieldDefs()->Add("N", ftInteger);
  t.IndexDefs()->Add("GI", "ZGBH", TIndexOptions());
  t.IndexDefs()->Add("BI", "BMBH", TIndexOptions());
  t.CreateTable();
  t.Open();
  for (int r = 0; r < rows; ++r) {
    char code[16], dept[8];
    std::snprintf(code, sizeof code, "%07d", (r * 7919) % 1000003);
    std::snprintf(dept, sizeof dept, "%04d", 100 * (r % 10) + 5);
    t.Append();
    t.FieldByName("ZGBH")->SetAsString(code);
    t.FieldByName("BMBH")->SetAsString(dept);
    t.FieldByName("F05")->SetAsFloat((r * 37) % 10000);
    t.FieldByName("N")->SetAsInteger(r);
    t.Post();
  }
  t.Close();
}

int CountWhere(TUdbQuery& q, const AnsiString& where) {
  q.SQL()->SetText("select count(*) from emp where " + where);
  q.Open();
  const int n = q.Fields()->Fields(0)->AsInteger();
  q.Close();
  return n;
}

// A change whose WHERE is pushed down to the table's filter walks the
// filtered table: the walk must visit every matching row once, also when
// the change takes the row out of the filter or moves it in an index.
// Without a filter likewise, whether the change moves rows or not.
TEST(UdbQueryChanges, DeleteAndUpdateReachEveryMatchingRow) {
  struct {
    const char* statement;
    const char* matching;  // the rows the statement must reach, counted before
    const char* after;     // a condition no row may meet afterwards
  } cases[] = {
      {"delete from emp where f05 < 1000", "f05 < 1000", "f05 < 1000"},
      {"delete from emp where bmbh='0305'", "bmbh='0305'", "bmbh='0305'"},
      {"delete from emp where f05 > 9000", "f05 > 9000", "f05 > 9000"},
      {"delete from emp where f05 + 0 < 1000", "f05 < 1000", "f05 < 1000"},
      {"delete from emp where zgbh >= '0500000'", "zgbh >= '0500000'", "zgbh >= '0500000'"},
      {"update emp set f05 = 5000 where f05 < 1000", "f05 < 1000", "f05 < 1000"},
      {"update emp set f05 = f05 + 20000 where f05 < 1000", "f05 < 1000", "f05 < 1000 or f05 >= 21000"},
      {"update emp set bmbh = '0905' where bmbh = '0305'", "bmbh = '0305'", "bmbh = '0305'"},
      {"update emp set zgbh = 'X' + zgbh where zgbh < '0300000'", "zgbh < '0300000'", "zgbh < '0300000'"},
      {"update emp set bmbh = '0305' where bmbh = '0205'", "bmbh = '0205'", "bmbh = '0205'"},
      // No filter: the query judges the WHERE (or there is none) on a walk
      // by marks when a key of the walk's index changes, else on one walk
      // that changes rows as it passes them.
      {"update emp set n = n + 100000", "n >= 0", "not (n >= 100000 and n < 200000)"},
      {"update emp set n = n + 100000, f05 = f05 + 0.5 where f05 + 0 < 1000", "f05 < 1000",
       "not ((n >= 100000 and n < 200000 and f05 < 1000) or (n < 100000 and f05 >= 1000))"},
      {"update emp set zgbh = '!' + zgbh", "n >= 0", "not (zgbh like '!%' and zgbh not like '!!%')"},
      {"update emp set bmbh = 'Y' + bmbh, n = n + 100000", "n >= 0",
       "not (bmbh like 'Y%' and bmbh not like 'YY%' and n >= 100000 and n < 200000)"},
  };
  for (const auto& c : cases) {
    TDb env;
    CreateEmp(env.db, 2000);
    TUdbQuery q;
    q.SetDataBase(&env.db);
    const int total = CountWhere(q, "n >= 0");
    const int matching = CountWhere(q, c.matching);
    ASSERT_GT(matching, 2) << c.statement;
    q.SQL()->SetText(c.statement);
    q.ExecSQL();
    EXPECT_EQ(q.RowsAffected(), matching) << c.statement;
    EXPECT_EQ(CountWhere(q, c.after), 0) << c.statement;
    const bool deletes = AnsiString(c.statement).rfind("delete", 0) == 0;
    EXPECT_EQ(CountWhere(q, "n >= 0"), deletes ? total - matching : total) << c.statement;
  }
}

// Every row of emp in code order, one text per row.
std::vector<std::string> EmpRows(TUdbDataBase& db) {
  TUdbTable t;
  t.SetDataBase(&db);
  t.SetTableName("emp");
  t.SetIndexName("GI");
  t.Open();
  std::vector<std::string> rows;
  for (t.First(); !t.Eof(); t.Next())
    rows.push_back(std::string(t.FieldByName("ZGBH")->AsString()) + "|" + std::string(t.FieldByName("BMBH")->AsString()) +
                   "|" + std::to_string(t.FieldByName("F05")->AsFloat()) + "|" +
                   std::to_string(t.FieldByName("N")->AsInteger()));
  t.Close();
  return rows;
}

// An UPDATE in its own transaction may reach its rows in the order they
// are stored; inside the caller's transaction it keeps the index order.
// Both end with the same table, row for row, over records stored out of
// key order, with free blocks between them (deleted rows), across more
// rows than one read batch, when a change moves a key of another index,
// and statement after statement.
TEST(UdbQueryChanges, AnUpdateEndsTheSameInItsOwnTransactionAsInTheCallers) {
  const char* statements[] = {
      "update emp set n = n + 100000",
      "update emp set f05 = f05 * 2 + n where f05 + 0 < 5000",
      "update emp set bmbh = 'Y' + bmbh, n = n - 7",
      "update emp set f05 = 1, n = n + 1 where n - 2 * (n / 2) = 0",
  };
  TDb own, callers;
  for (TDb* env : {&own, &callers}) {
    CreateEmp(env->db, 3000);
    TUdbQuery q;
    q.SetDataBase(&env->db);
    q.SQL()->SetText("delete from emp where f05 > 8500");
    q.ExecSQL();
    ASSERT_GT(q.RowsAffected(), 100);
  }
  for (const char* statement : statements) {
    for (TDb* env : {&own, &callers}) {
      TUdbQuery q;
      q.SetDataBase(&env->db);
      q.SQL()->SetText(statement);
      if (env == &callers) env->db.StartTransaction();
      q.ExecSQL();
      if (env == &callers) env->db.Commit();
    }
    const std::vector<std::string> ownRows = EmpRows(own.db), callersRows = EmpRows(callers.db);
    ASSERT_EQ(ownRows.size(), callersRows.size()) << statement;
    for (size_t i = 0; i < ownRows.size(); ++i) ASSERT_EQ(ownRows[i], callersRows[i]) << statement << " row " << i;
  }
}

// Equal rows (duplicate keys in every index) deleted through the filter.
TEST(UdbQueryChanges, DeleteThroughTheFilterRemovesEqualRows) {
  for (bool indexed : {false, true}) {
    TDb env;
    TUdbTable t;
    t.SetDataBase(&env.db);
    t.SetTableName("T2");
    t.FieldDefs()->Add("A", ftInteger);
    t.FieldDefs()->Add("C", ftString, 10);
    if (indexed) t.IndexDefs()->Add("IA", "A", TIndexOptions());
    t.CreateTable();
    t.Open();
    for (int a : {4, 0, 4, 1, 0, -1, 4}) {
      t.Append();
      t.FieldByName("A")->SetAsInteger(a);
      t.Post();
    }
    t.Close();
    TUdbQuery q;
    q.SetDataBase(&env.db);
    q.SQL()->SetText("DELETE FROM T2 WHERE A NOT IN (1)");
    q.ExecSQL();
    EXPECT_EQ(q.RowsAffected(), 6) << indexed;
    q.SQL()->SetText("SELECT COUNT(*) FROM T2");
    q.Open();
    EXPECT_EQ(q.Fields()->Fields(0)->AsInteger(), 1) << indexed;
  }
}

class UdbQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateGzk(env.db);
    q.SetDataBase(&env.db);
  }
  void Sql(const AnsiString& text) { q.SQL()->SetText(text); }
  std::vector<AnsiString> Column(const AnsiString& field) {
    std::vector<AnsiString> out;
    for (q.First(); !q.Eof(); q.Next()) out.push_back(q.FieldByName(field)->AsString());
    return out;
  }
  TDb env;
  TUdbQuery q;
};

TEST(UdbQueryText, ConvertSQLLike) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"SQLLIKE(Name, 'A%', '')", "(Name LIKE  'A%')"},
      {"(BM = '01') AND SQLLIKE(XM, '张%', '')", "(BM = '01') AND (XM LIKE  '张%')"},
      {"> 5", ""},
      {"=BM", ""},
      {"  BM = '0101'", "BM = '0101'"},
      // Under NOT a null field would be lost by the engine's filter.
      {"NOT (BM = '01')", ""},
      {"(F01 > 1) AND  NOT (BM IN ('01'))", ""},
      {"XM = 'NOT' OR NOTE = 'x'", "XM = 'NOT' OR NOTE = 'x'"},
  };
  for (const auto& c : cases) EXPECT_EQ(TUdbQuery::ConvertSQLLike(c.in), c.out) << c.in;
}

TEST(UdbQueryText, FixFilterQuotesDoublesASurnameApostrophe) {
  EXPECT_EQ(TUdbQuery::FixFilterQuotes("XM = 'O'Brien'"), "XM = 'O''Brien'");
  EXPECT_EQ(TUdbQuery::FixFilterQuotes("'O'Brien' = XM"), "'O''Brien' = XM");
  EXPECT_EQ(TUdbQuery::FixFilterQuotes("XM = 'Smith'"), "XM = 'Smith'");
}

TEST_F(UdbQueryTest, SelectWithChineseAliasesBecomesAMemoryTable) {
  q.SetName("Query");
  Sql("select zgbh as 职工编号, xm as 姓名,ylbxh as 养老保险号,gzzh as 工资帐号 \nfrom gzk order by zgbh");
  q.Open();
  EXPECT_EQ(q.TableName(), "Query$0");
  EXPECT_TRUE(q.Memory());
  ASSERT_EQ(q.FieldCount(), 4);
  EXPECT_EQ(q.Fields()->Fields(0)->FieldName(), "职工编号");
  EXPECT_EQ(q.Fields()->Fields(1)->FieldName(), "姓名");
  EXPECT_EQ(q.RecordCount(), 5);
  EXPECT_EQ(Column("姓名"), (std::vector<AnsiString>{"张三", "李四", "王五", "赵六", "O'Brien"}));
  EXPECT_FALSE(q.CanModify());
  EXPECT_THROW(q.Edit(), EDatabaseError);
  q.Close();
  q.Open();  // the result table is made again under the same name
  EXPECT_EQ(q.TableName(), "Query$0");
  EXPECT_EQ(q.RecordCount(), 5);
}

TEST_F(UdbQueryTest, UnnamedQueriesTakeTheNextFreeName) {
  Sql("select * from gzk");
  q.Open();
  EXPECT_EQ(q.TableName(), "QUERY$0");
  TUdbQuery other;
  other.SetDataBase(&env.db);
  other.SQL()->SetText("select xm from gzk");
  other.Open();
  EXPECT_EQ(other.TableName(), "QUERY$1");
}

// A day of work opens many queries on one connection: each closed query
// drops its result table, so the 1,001st opens like the first and a name
// comes free again.  By hand:
// PAYROLL_SQL_QUERY_OPENS=100000.
TEST_F(UdbQueryTest, QueriesNeverRunOutOfResultNames) {
  const char* opensText = std::getenv("PAYROLL_SQL_QUERY_OPENS");
  const int opens = opensText ? std::atoi(opensText) : 1001;
  auto memoryTables = [this] {
    TStringList names;
    env.db.GetTableNames(&names, true);
    return names.Count();
  };
  for (int i = 0; i < opens; ++i) {
    TUdbQuery once;
    once.SetDataBase(&env.db);
    once.SQL()->SetText("select xm from gzk where zgbh like '0101%'");
    once.Open();
    ASSERT_EQ(once.RecordCount(), 2) << "query " << i + 1;
    ASSERT_EQ(once.TableName(), "QUERY$0") << "query " << i + 1;
  }
  EXPECT_EQ(memoryTables(), 0);
  std::vector<std::unique_ptr<TUdbQuery>> open;
  for (int i = 0; i < 20; ++i) {
    auto held = std::make_unique<TUdbQuery>();
    held->SetDataBase(&env.db);
    held->SQL()->SetText("select xm from gzk");
    held->Open();
    open.push_back(std::move(held));
  }
  EXPECT_EQ(open.back()->TableName(), "QUERY$19");
  EXPECT_EQ(open.back()->RecordCount(), 5);
  open[3]->Close();
  TUdbQuery next;
  next.SetDataBase(&env.db);
  next.SQL()->SetText("select xm from gzk");
  next.Open();
  EXPECT_EQ(next.TableName(), "QUERY$3");
  next.Close();
  open.clear();
  EXPECT_EQ(memoryTables(), 0);
}

TEST_F(UdbQueryTest, LikeCopyLengthAndSum) {
  Sql("select xm from gzk where zgbh like '0101%' or zgbh like '_2_1001'");
  q.Open();
  EXPECT_EQ(q.RecordCount(), 3);
  q.Close();
  Sql("select copy(zgbh, 1, 4) as dw, length(xm) as n from gzk where bm <> '0101' order by dw");
  q.Open();
  EXPECT_EQ(Column("dw"), (std::vector<AnsiString>{"0102", "0102", "0201"}));
  q.Close();
  Sql("select sum(f01) from gzk ");
  q.Open();
  EXPECT_EQ(q.RecordCount(), 1);
  EXPECT_DOUBLE_EQ(q.Fields()->Fields(0)->AsFloat(), 5400);
}

TEST_F(UdbQueryTest, ASelfJoinReadsEachSideThroughItsOwnCursor) {
  Sql("select a.zgbh, a.xm, b.xm as boss from gzk a, gzk b where a.bm = b.bm and b.zgbh like '%001' "
      "and a.zgbh like '%002' order by a.zgbh");
  q.Open();
  EXPECT_EQ(Column("boss"), (std::vector<AnsiString>{"张三", "王五"}));
}

// A join sets its right table's filter per left row, and a left row with
// the department of the row before it walks the same filter again: what
// another connection changes in the departments between two left rows is
// read all the same - the row added and the name changed.
TEST_F(UdbQueryTest, AJoinReadsTheDepartmentsAsTheyAreWhenEachLeftRowComes) {
  {
    TUdbTable t;
    t.SetDataBase(&env.db);
    t.SetTableName("bm");
    t.FieldDefs()->Add("BM", ftString, 10);
    t.FieldDefs()->Add("BMMC", ftString, 20);
    t.IndexDefs()->Add("BI", "BM", TIndexOptions());
    t.CreateTable();
    t.Open();
    const char* const departments[][2] = {{"0101", "一科"}, {"0102", "二科"}, {"0201", "三科"}};
    for (const auto& dep : departments) {
      t.Append();
      t.FieldByName("BM")->SetAsString(dep[0]);
      t.FieldByName("BMMC")->SetAsString(dep[1]);
      t.Post();
    }
  }
  auto rows = [&] {
    std::vector<std::string> out;
    for (q.First(); !q.Eof(); q.Next())
      out.push_back(q.FieldByName("ZGBH")->AsString() + "|" + q.FieldByName("BMMC")->AsString());
    std::sort(out.begin(), out.end());
    return out;
  };
  Sql("select g.zgbh, d.bmmc from gzk g, bm d where g.bm = d.bm");
  q.Open();
  EXPECT_EQ(rows(), (std::vector<std::string>{"0101001|一科", "0101002|一科", "0102001|二科", "0102002|二科",
                                              "0201001|三科"}));
  q.Close();

  TUdbDataBase other;
  other.SetFileSystem(&env.fs);
  other.SetDataBaseName("GZ.udb");
  other.SetConnected(true);
  TUdbTable d;
  d.SetDataBase(&other);
  d.SetTableName("bm");
  d.Open();
  int left = 0;
  q.InnerQuery()->OnCancelQuery = [&](TObject*, bool&) {
    if (++left != 1) return;  // after the first left row, 0101001
    d.Append();
    d.FieldByName("BM")->SetAsString("0101");
    d.FieldByName("BMMC")->SetAsString("新科");
    d.Post();
    ASSERT_TRUE(d.Locate("BM", Variant(AnsiString("0102")), TLocateOptions()));
    d.Edit();
    d.FieldByName("BMMC")->SetAsString("二科改");
    d.Post();
  };
  q.Open();
  EXPECT_EQ(left, 5);
  EXPECT_EQ(rows(), (std::vector<std::string>{"0101001|一科", "0101002|新科", "0101002|一科", "0102001|二科改",
                                              "0102002|二科改", "0201001|三科"}));  // in byte order
  q.Close();
  q.InnerQuery()->OnCancelQuery = nullptr;
}

TEST_F(UdbQueryTest, DuplicateCheckByPensionOrAccount) {
  Sql("select * from gzk where YlBxh='P003' or Gzzh='nothing'");
  q.Open();
  EXPECT_EQ(q.RecordCount(), 1);
  EXPECT_EQ(q.FieldByName("XM")->AsString(), "王五");
}

TEST_F(UdbQueryTest, UpdateRunsInItsOwnTransaction) {
  Sql("update gzk set prix=125.5");
  q.ExecSQL();
  EXPECT_EQ(q.RowsAffected(), 5);
  EXPECT_FALSE(env.db.InTransaction());
  Sql("select sum(prix) from gzk ");
  q.Open();
  EXPECT_DOUBLE_EQ(q.Fields()->Fields(0)->AsFloat(), 5 * 125.5);
}

TEST_F(UdbQueryTest, ABadNumberIsAClearQueryErrorAndChangesNothing) {
  Sql("update gzk set prix=abc");
  EXPECT_THROW(q.ExecSQL(), Exception);
  EXPECT_FALSE(env.db.InTransaction());
  Sql("select sum(prix) from gzk ");
  q.Open();
  EXPECT_DOUBLE_EQ(q.Fields()->Fields(0)->AsFloat(), 0);
}

TEST_F(UdbQueryTest, TheCallersTransactionIsLeftToTheCaller) {
  env.db.StartTransaction();
  Sql("update gzk set prix=7");
  q.ExecSQL();
  EXPECT_TRUE(env.db.InTransaction());
  env.db.Rollback();
  Sql("select sum(prix) from gzk ");
  q.Open();
  EXPECT_DOUBLE_EQ(q.Fields()->Fields(0)->AsFloat(), 0);
}

TEST_F(UdbQueryTest, TableNamesAreCheckedBeforeAnythingOpens) {
  Sql("select * from [gzk]");
  q.Open();
  EXPECT_EQ(q.RecordCount(), 5);
  q.Close();
  Sql("select * from NoSuch");
  EXPECT_UDB_ERROR(q.Open(), 10024);
  Sql("select * from gzk where zgbh in (select zgbh from (select zgbh from Missing))");
  EXPECT_UDB_ERROR(q.Open(), 10024);
  Sql("insert into Nowhere (a) values (1)");
  EXPECT_UDB_ERROR(q.ExecSQL(), 10024);
}

TEST_F(UdbQueryTest, SelectAndCommandsGoThroughTheirOwnCalls) {
  Sql("update gzk set prix=1");
  EXPECT_THROW(q.Open(), ESqlQueryError);
  Sql("select * from gzk");
  EXPECT_THROW(q.ExecSQL(), ESqlQueryError);
  Sql("   ");
  EXPECT_THROW(q.Open(), ESqlQueryError);
  TUdbQuery none;
  none.SQL()->SetText("select * from gzk");
  EXPECT_UDB_ERROR(none.Open(), 10112);
}

TEST_F(UdbQueryTest, DefinitionStatementsReopenTheConnectionsOtherDatasets) {
  TUdbTable other;
  other.SetDataBase(&env.db);
  other.SetTableName("gzk");
  other.Open();
  Sql("CREATE TABLE 'T' (A CHAR(10), B AUTOINC)");
  q.ExecSQL();
  EXPECT_TRUE(other.Active());
  EXPECT_FALSE(env.db.Exclusive());
  TUdbTable t;
  t.SetDataBase(&env.db);
  t.SetTableName("T");
  t.Open();
  EXPECT_EQ(t.FieldByName("A")->DataType(), ftString);
  EXPECT_EQ(t.FieldByName("A")->Size(), 10);
  EXPECT_EQ(t.FieldByName("B")->DataType(), ftInteger);
  t.Close();
  Sql("CREATE TABLE 'K' (ID INTEGER, NAME CHAR(20) PRIMARY KEY (ID))");
  q.ExecSQL();
  TUdbTable k;
  k.SetDataBase(&env.db);
  k.SetTableName("K");
  k.Open();
  k.UpdateIndexDefs();
  ASSERT_EQ(k.IndexDefs()->Count(), 1);
  EXPECT_EQ(k.IndexDefs()->Items(0)->Fields(), "ID");
  EXPECT_TRUE(k.IndexDefs()->Items(0)->Options().Contains(ixPrimary));
  k.Close();
  other.Close();
  Sql("CREATE UNIQUE INDEX ByName ON 'gzk' (XM)");
  q.ExecSQL();
  other.Open();
  other.UpdateIndexDefs();
  ASSERT_GE(other.IndexDefs()->IndexOf("ByName"), 0);
  EXPECT_TRUE(other.IndexDefs()->Items(other.IndexDefs()->IndexOf("ByName"))->Options().Contains(ixUnique));
  other.Close();
  Sql("DROP INDEX 'gzk' Nope");
  EXPECT_UDB_ERROR(q.ExecSQL(), 9997);
  Sql("DROP TABLE 'T'");
  q.ExecSQL();
  TStringList names;
  env.db.GetTableNames(&names, false);
  EXPECT_LT(names.IndexOf("T"), 0);
}

// A new database takes table after table through SQL (the fourth create
// once failed with 8451 "Free block run ... is damaged").
TEST_F(UdbQueryTest, UpdateSetsAMemoToNullAsAnyOtherField) {
  TUdbTable t;
  t.SetDataBase(&env.db);
  t.SetTableName("notes");
  t.FieldDefs()->Add("ID", ftInteger);
  t.FieldDefs()->Add("NOTE", ftMemo);
  t.CreateTable();
  t.Open();
  for (int id : {1, 2}) {
    t.Append();
    t.FieldByName("ID")->SetAsInteger(id);
    t.FieldByName("NOTE")->SetAsString(AnsiString(2000, static_cast<char>('a' + id)));
    t.Post();
  }
  t.Close();
  Sql("update notes set NOTE = NULL where ID = 1");
  q.ExecSQL();
  EXPECT_EQ(q.RowsAffected(), 1);
  t.Open();
  ASSERT_TRUE(t.Locate("ID", Variant(1), TLocateOptions()));
  EXPECT_TRUE(t.FieldByName("NOTE")->IsNull());
  ASSERT_TRUE(t.Locate("ID", Variant(2), TLocateOptions()));
  EXPECT_EQ(t.FieldByName("NOTE")->AsString(), AnsiString(2000, 'c'));
}

// The result table holds every row of the statement in its order with
// every value as the statement gave it: texts, numbers, dates, booleans,
// memos and nulls, also for many rows, and nothing for none.
// Two text fields compared in a WHERE, for each operator: byte order of
// the stored texts (a full-width text, a prefix, double-byte text above
// the ASCII letters), and a null on either side never matches.
TEST_F(UdbQueryTest, TextFieldsCompareByTheirBytesAndANullNeverMatches) {
  struct TPair {
    int id;
    const char* a;  // nullptr: null
    const char* b;
  };
  const TPair pairs[] = {
      {1, "", ""},           {2, "ABC", "ABD"},   {3, "AB", "ABC"},    {4, "ABCDEF", "ABCDEF"},
      {5, "ABCDEF", "ABCDE"}, {6, "职工", "职"},  {7, "z", "职"},      {8, nullptr, "A"},
      {9, "A", nullptr},     {10, nullptr, nullptr}, {11, "a", "A"},  {12, "", "0"},
  };
  {
    TUdbTable t;
    t.SetDataBase(&env.db);
    t.SetTableName("pairs");
    t.FieldDefs()->Add("ID", ftInteger);
    t.FieldDefs()->Add("A", ftString, 6);
    t.FieldDefs()->Add("B", ftString, 6);
    t.CreateTable();
    t.Open();
    for (const TPair& p : pairs) {
      t.Append();
      t.FieldByName("ID")->SetAsInteger(p.id);
      if (p.a) t.FieldByName("A")->SetAsString(p.a);
      if (p.b) t.FieldByName("B")->SetAsString(p.b);
      t.Post();
    }
  }
  const struct {
    const char* op;
    bool (*holds)(int);
  } ops[] = {{"=", [](int c) { return c == 0; }}, {"<>", [](int c) { return c != 0; }},
             {"<", [](int c) { return c < 0; }},  {">", [](int c) { return c > 0; }},
             {"<=", [](int c) { return c <= 0; }}, {">=", [](int c) { return c >= 0; }}};
  for (const auto& op : ops) {
    std::vector<AnsiString> want;
    for (const TPair& p : pairs)
      if (p.a && p.b && op.holds(std::string(p.a).compare(p.b))) want.push_back(IntToStr(p.id));
    Sql(AnsiString("select ID from pairs where A ") + op.op + " B order by ID");
    q.Open();
    EXPECT_EQ(Column("ID"), want) << op.op;
    q.Close();
  }
}

// A left join whose left rows come with the same department in a row, a
// department the right table lacks and no department at all: each left
// row reads the departments of its own code, and a row without a partner
// reads the right table's text and number as null.
TEST_F(UdbQueryTest, AnOuterJoinReadsEachLeftRowsPartnersOrNulls) {
  {
    TUdbTable t;
    t.SetDataBase(&env.db);
    t.SetTableName("bm");
    t.FieldDefs()->Add("BM", ftString, 10);
    t.FieldDefs()->Add("BMMC", ftString, 20);
    t.FieldDefs()->Add("RATE", ftFloat);
    t.IndexDefs()->Add("BI", "BM", TIndexOptions());
    t.CreateTable();
    t.Open();
    const struct {
      const char* bm;
      const char* name;
      double rate;
    } departments[] = {{"0101", "一科", 0.25}, {"0102", "二科", -1.5}, {"0103", "三科", 0}, {"0101", "一科乙", 2}};
    for (const auto& d : departments) {
      t.Append();
      t.FieldByName("BM")->SetAsString(d.bm);
      t.FieldByName("BMMC")->SetAsString(d.name);
      t.FieldByName("RATE")->SetAsFloat(d.rate);
      t.Post();
    }
  }
  {
    TUdbTable g;
    g.SetDataBase(&env.db);
    g.SetTableName("gzk");
    g.Open();
    g.Append();
    g.FieldByName("ZGBH")->SetAsString("0301001");  // no department at all
    g.Post();
  }
  Sql("select g.zgbh, d.bmmc, d.rate from gzk g left join bm d on g.bm = d.bm order by g.zgbh, d.bmmc");
  q.Open();
  std::vector<std::string> rows;
  for (q.First(); !q.Eof(); q.Next()) {
    TField* name = q.FieldByName("BMMC");
    TField* rate = q.FieldByName("RATE");
    rows.push_back(std::string(q.FieldByName("ZGBH")->AsString()) + "|" +
                   (name->IsNull() ? "null" : std::string(name->AsString())) + "|" +
                   (rate->IsNull() ? "null" : std::string(rate->AsString())));
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"0101001|一科|0.25", "0101001|一科乙|2", "0101002|一科|0.25",
                                            "0101002|一科乙|2", "0102001|二科|-1.5", "0102002|二科|-1.5",
                                            "0201001|null|null", "0301001|null|null"}));
}

// A join level walks its right table's filter to the end for each left
// row: every partner comes, the last one in the file included, whether the
// filter lets through one row or several, and rows the case-blind filter
// lets through but the byte-wise ON refuses ("AB" for "ab") stand between
// and after them.
TEST_F(UdbQueryTest, AJoinTakesEveryPartnerOfEachLeftRowUpToTheLast) {
  auto create = [&](const char* name, const std::vector<std::pair<const char*, const char*>>& rows) {
    TUdbTable t;
    t.SetDataBase(&env.db);
    t.SetTableName(name);
    t.FieldDefs()->Add("K", ftString, 10);
    t.FieldDefs()->Add("V", ftString, 10);
    t.IndexDefs()->Add("KI", "K", TIndexOptions());
    t.CreateTable();
    t.Open();
    for (const auto& [k, v] : rows) {
      t.Append();
      if (k != nullptr) t.FieldByName("K")->SetAsString(k);
      t.FieldByName("V")->SetAsString(v);
      t.Post();
    }
  };
  create("lft", {{"ab", "L1"}, {"x1", "L2"}, {"AB", "L3"}, {"y", "L4"}, {nullptr, "L5"}, {"one", "L6"}, {"ab", "L7"}});
  create("rgt", {{"ab", "r1"}, {"x1", "r2"}, {"AB", "r3"}, {"ab", "r4"}, {"one", "r5"}, {"x1", "r6"}, {"Ab", "r7"},
                 {"ab", "r8"}, {"aB", "r9"}});
  const struct {
    const char* sql;
    std::vector<std::string> rows;
  } cases[] = {
      {"select l.v, r.v as rv from lft l, rgt r where l.k = r.k order by l.v, r.v",
       {"L1|r1", "L1|r4", "L1|r8", "L2|r2", "L2|r6", "L3|r3", "L6|r5", "L7|r1", "L7|r4", "L7|r8"}},
      {"select l.v, r.v as rv from lft l left join rgt r on l.k = r.k order by l.v, r.v",
       {"L1|r1", "L1|r4", "L1|r8", "L2|r2", "L2|r6", "L3|r3", "L4|null", "L5|null", "L6|r5", "L7|r1", "L7|r4",
        "L7|r8"}},
  };
  for (const auto& c : cases) {
    Sql(c.sql);
    q.Open();
    std::vector<std::string> rows;
    for (q.First(); !q.Eof(); q.Next()) {
      TField* rv = q.FieldByName("RV");
      rows.push_back(std::string(q.FieldByName("V")->AsString()) + "|" +
                     (rv->IsNull() ? "null" : std::string(rv->AsString())));
    }
    EXPECT_EQ(rows, c.rows) << c.sql;
    q.Close();
  }
}

// A join level on one text key walks its right table by the left row's
// key instead of filtering it per left row: over random keys in several
// cases (case variants, nulls, empty texts, duplicates, left keys with no
// partner, right rows deleted and their room taken again so the file's
// order is not the order of appending), inner, LEFT, two levels and a
// self-join, with the right index ignoring case or not, both ways give the
// same rows in the same order (no ORDER BY: the order is the walk's).
TEST_F(UdbQueryTest, AJoinWalkedByKeyGivesTheFilteredJoinsRowsInItsOrder) {
  const char* const keys[] = {"ab", "AB", "aB", "x", "X", "", "y1", "ab ", "zz", "ok"};
  unsigned seed = 20261214;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  auto create = [&](const char* name, int size, bool caseBlind, int rows) {
    TUdbTable t;
    t.SetDataBase(&env.db);
    t.SetTableName(name);
    t.FieldDefs()->Add("K", ftString, size);
    t.FieldDefs()->Add("V", ftString, 10);
    TIndexOptions options;
    if (caseBlind) options << ixCaseInsensitive;
    t.IndexDefs()->Add("KI", "K", options);
    t.CreateTable();
    t.Open();
    auto append = [&](int i) {
      t.Append();
      const unsigned pick = next() % 12;
      if (pick < 10) t.FieldByName("K")->SetAsString(keys[pick]);  // 10, 11: null
      t.FieldByName("V")->SetAsString(std::string(name) + std::to_string(i));
      t.Post();
    };
    for (int i = 0; i < rows; ++i) append(i);
    // Every third row goes and new ones take their room.
    int n = 0;
    for (t.First(); !t.Eof();) {
      if (n++ % 3 == 0)
        t.Delete();
      else
        t.Next();
    }
    for (int i = rows; i < rows + rows / 3; ++i) append(i);
  };
  create("lft", 12, false, 40);
  create("rgt", 8, true, 60);
  create("rgs", 10, false, 60);
  create("mid", 8, true, 30);
  const char* const statements[] = {
      "select l.v, r.v as rv from lft l, rgt r where l.k = r.k",
      "select l.v, r.v as rv from lft l inner join rgt r on l.k = r.k",
      "select l.v, r.v as rv from lft l left join rgt r on l.k = r.k",
      "select l.v, r.v as rv from lft l left join rgs r on r.k = l.k",
      "select l.v, r.v as rv from lft l, rgs r where l.k = r.k and r.v <> 'rgs3'",
      "select l.v, m.v as mv, r.v as rv from lft l left join mid m on l.k = m.k left join rgs r on m.k = r.k",
      "select l.v, r.v as rv from rgt l, rgt r where l.k = r.k",
  };
  auto rowsOf = [&](const char* sql, bool byKey) {
    q.SetJoinKeyWalksForTest(byKey);
    Sql(sql);
    q.Open();
    std::vector<std::string> rows;
    for (q.First(); !q.Eof(); q.Next()) {
      std::string row;
      for (int f = 0; f < q.FieldCount(); ++f) {
        TField* field = q.Fields()->Fields(f);
        row += (field->IsNull() ? std::string("null") : std::string(field->AsString())) + "|";
      }
      rows.push_back(row);
    }
    q.Close();
    return rows;
  };
  for (const char* sql : statements) {
    const std::vector<std::string> filtered = rowsOf(sql, false);
    const std::vector<std::string> walked = rowsOf(sql, true);
    EXPECT_FALSE(filtered.empty()) << sql;
    EXPECT_EQ(walked, filtered) << sql;
  }
}

// A table's filter set to a text that differs from its last one in the
// case of its quoted text alone lists that text's rows, not the last one's:
// the filter compares texts byte for byte.
TEST_F(UdbQueryTest, AFilterChangedInTheCaseOfItsTextAloneListsItsOwnRows) {
  TUdbTable t;
  t.SetDataBase(&env.db);
  t.SetTableName("rgt");
  t.FieldDefs()->Add("K", ftString, 10);
  t.FieldDefs()->Add("V", ftString, 10);
  t.IndexDefs()->Add("KI", "K", TIndexOptions());
  t.CreateTable();
  t.Open();
  for (const auto& [k, v] : std::vector<std::pair<const char*, const char*>>{{"ab", "r1"}, {"AB", "r2"}, {"ab", "r3"}}) {
    t.Append();
    t.FieldByName("K")->SetAsString(k);
    t.FieldByName("V")->SetAsString(v);
    t.Post();
  }
  const struct {
    const char* filter;
    const char* rows;
  } steps[] = {{"K = 'ab'", "r1 r3 "}, {"K = 'AB'", "r2 "}, {"K = 'ab'", "r1 r3 "}, {"k = 'ab'", "r1 r3 "}};
  for (const auto& step : steps) {
    t.SetFilter(step.filter);
    t.SetFiltered(true);
    std::string rows;
    for (t.First(); !t.Eof(); t.Next()) rows += std::string(t.FieldByName("V")->AsString()) + " ";
    EXPECT_EQ(rows, step.rows) << step.filter;
  }
}

TEST_F(UdbQueryTest, AResultTableHoldsEveryRowAndValueOfTheStatement) {
  TUdbTable t;
  t.SetDataBase(&env.db);
  t.SetTableName("kinds");
  t.FieldDefs()->Add("ID", ftInteger);
  t.FieldDefs()->Add("NAME", ftString, 12);
  t.FieldDefs()->Add("PAY", ftFloat);
  t.FieldDefs()->Add("HIRED", ftDate);
  t.FieldDefs()->Add("OK", ftBoolean);
  t.FieldDefs()->Add("NOTE", ftMemo);
  t.CreateTable();
  t.Open();
  const int rows = 1500;
  for (int id = 0; id < rows; ++id) {
    t.Append();
    t.FieldByName("ID")->SetAsInteger(id);
    // Every seventh row leaves its text, date and memo null.
    if (id % 7 != 0) {
      t.FieldByName("NAME")->SetAsString(AnsiString("职工" + std::to_string(id % 97)));
      t.FieldByName("HIRED")->SetAsDateTime(TDateTime(45000 + id % 365));
      t.FieldByName("NOTE")->SetAsString(AnsiString(static_cast<size_t>(id % 300), static_cast<char>('a' + id % 26)));
    }
    t.FieldByName("PAY")->SetAsFloat(id * 0.25);
    t.FieldByName("OK")->SetAsBoolean(id % 2 == 0);
    t.Post();
  }
  const char* const fields[] = {"ID", "NAME", "PAY", "HIRED", "OK", "NOTE"};
  Sql("select ID, NAME, PAY, HIRED, OK, NOTE from kinds where ID >= 100 order by NAME, ID desc");
  q.Open();
  t.SetIndexName("");
  // The expected order: by name in the ANSI order (a null as the empty
  // text), then by ID from the highest.
  std::vector<int> order;
  for (int id = 100; id < rows; ++id) order.push_back(id);
  auto name = [](int id) { return id % 7 == 0 ? std::string() : "职工" + std::to_string(id % 97); };
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    const int c = AnsiCompareStr(name(a), name(b));
    return c != 0 ? c < 0 : a > b;
  });
  ASSERT_EQ(q.RecordCount(), static_cast<int>(order.size()));
  size_t at = 0;
  for (q.First(); !q.Eof(); q.Next(), ++at) {
    const int id = order[at];
    ASSERT_EQ(q.FieldByName("ID")->AsInteger(), id) << at;
    ASSERT_TRUE(t.Locate("ID", Variant(id), TLocateOptions()));
    for (const char* f : fields) {
      EXPECT_EQ(q.FieldByName(f)->IsNull(), t.FieldByName(f)->IsNull()) << f << " of " << id;
      EXPECT_EQ(q.FieldByName(f)->AsString(), t.FieldByName(f)->AsString()) << f << " of " << id;
    }
  }
  q.Close();
  Sql("select ID, NOTE from kinds where ID < 0");
  q.Open();
  EXPECT_EQ(q.RecordCount(), 0);
  EXPECT_TRUE(q.Eof());
}

// A result table is made as a table object just connected would make it,
// whatever the query showing it was set to: the connection's sort order
// and the default blob size, which its open then reads from the table.  A
// column named by a text longer than the engine's names is cut to fit, and
// the next one whose cut meets it numbered; the rows stay whole.
TEST_F(UdbQueryTest, AResultTableIsMadeWithTheConnectionsSettingsAndColumnNamesThatFit) {
  const TSortOrder other = env.db.DefaultSortOrder() == soANSI ? soASCII : soANSI;
  for (int round = 0; round < 2; ++round) {
    q.SetSortOrder(other);
    q.SetDefaultBlobSize(4 * kDefaultBlobSize);
    Sql("select ZGBH, XM, F01 * 1 + F01 * 2 + F01 * 3 + F01 * 4 + F01 * 5, "
        "F01 * 1 + F01 * 2 + F01 * 3 + F01 * 4 + F01 * 6 from gzk where BM = '0101' order by ZGBH");
    q.Open();
    EXPECT_EQ(q.SortOrder(), env.db.DefaultSortOrder()) << round;
    EXPECT_EQ(q.DefaultBlobSize(), kDefaultBlobSize) << round;
    ASSERT_EQ(q.FieldCount(), 4);
    const AnsiString first = q.Fields()->Fields(2)->FieldName();
    const AnsiString second = q.Fields()->Fields(3)->FieldName();
    EXPECT_LE(first.size(), 40u);
    EXPECT_LE(second.size(), 40u);
    EXPECT_FALSE(SameText(first, second)) << first;
    EXPECT_EQ(q.Fields()->Fields(2)->DataType(), ftFloat);
    std::vector<std::array<double, 2>> sums;
    for (q.First(); !q.Eof(); q.Next())
      sums.push_back({q.Fields()->Fields(2)->AsFloat(), q.Fields()->Fields(3)->AsFloat()});
    EXPECT_EQ(Column("XM"), (std::vector<AnsiString>{"张三", "李四"}));
    EXPECT_EQ(sums, (std::vector<std::array<double, 2>>{{15000, 16000}, {18000, 19200}}));
    q.Close();
  }
}

// Every property of two table definitions, their fields, indexes and key
// parts, and the storage they reach; empty when they agree.
std::string DefinitionDifference(TTableDef& a, TTableDef& b) {
  std::string out;
  auto check = [&](bool same, const char* what) {
    if (!same) out += std::string(what) + " ";
  };
  check(a.TableID() == b.TableID(), "id");
  check(a.OwnerFlag() == b.OwnerFlag(), "owner");
  check(a.TableName() == b.TableName() && a.AltName() == b.AltName(), "name");
  check(a.Version() == b.Version() && a.OS() == b.OS() && a.CreatedBy() == b.CreatedBy(), "maker");
  check(a.CreationDate().Val == b.CreationDate().Val, "created");
  check(a.LastModDate().Val == b.LastModDate().Val, "changed");
  check(a.Password() == b.Password() && a.Encrypted() == b.Encrypted() &&
            a.EncryptionLevel() == b.EncryptionLevel(), "cipher");
  check(a.SecurityLevel() == b.SecurityLevel() && a.InternalTable() == b.InternalTable(), "flags");
  check(a.Memory() == b.Memory() && a.RecordSize() == b.RecordSize() && a.UsesBlobs() == b.UsesBlobs() &&
            a.DefaultBlobSize() == b.DefaultBlobSize() && a.SortOrder() == b.SortOrder(), "layout");
  check(a.Header() == b.Header() && a.IndexIO() == b.IndexIO() && a.BlobIO() == b.BlobIO() &&
            a.RecordIO() == b.RecordIO() && a.IOOpen() == b.IOOpen(), "storage");
  const TInternalFields& fa = a.FieldList();
  const TInternalFields& fb = b.FieldList();
  check(fa.Count() == fb.Count() && fa.RecordSize() == fb.RecordSize() && fa.UsesBlobs() == fb.UsesBlobs() &&
            fa.AutoIncFieldIndex() == fb.AutoIncFieldIndex(), "field list");
  for (int i = 0; i < fa.Count() && i < fb.Count(); ++i) {
    const TInternalFieldItem& x = *fa.Items(i);
    const TInternalFieldItem& y = *fb.Items(i);
    check(x.FieldName() == y.FieldName() && x.FieldNo() == y.FieldNo() && x.FieldIndex() == y.FieldIndex() &&
              x.DataType() == y.DataType() && x.FieldSize() == y.FieldSize() &&
              x.NumDecimalPlaces() == y.NumDecimalPlaces() && x.Required() == y.Required() &&
              x.SizeMarkerOffset() == y.SizeMarkerOffset() && x.DataOffset() == y.DataOffset() &&
              x.NullFlagOffset() == y.NullFlagOffset() && x.IsVariable() == y.IsVariable() &&
              x.FieldGeneratorID() == y.FieldGeneratorID() && x.Extra() == y.Extra() &&
              x.ExtraValue() == y.ExtraValue() && x.AccessMask() == y.AccessMask(),
          "field");
    check(fa.GetField(i)->FieldName() == fb.GetField(i)->FieldName(), "field map");
  }
  TInternalIndexDefs& ia = *a.InternalIndexDefs();
  TInternalIndexDefs& ib = *b.InternalIndexDefs();
  check(ia.Count() == ib.Count(), "indexes");
  for (int i = 0; i < ia.Count() && i < ib.Count(); ++i) check(ia.Items(i)->Def() == ib.Items(i)->Def(), "index");
  TKeyFields& ka = *a.KeyFields();
  TKeyFields& kb = *b.KeyFields();
  check(ka.Count() == kb.Count(), "key parts");
  for (int i = 0; i < ka.Count() && i < kb.Count(); ++i) {
    const TKeyFieldItem& x = *ka.Items(i);
    const TKeyFieldItem& y = *kb.Items(i);
    check(x.FieldName() == y.FieldName() && x.DataType() == y.DataType() && x.FieldSize() == y.FieldSize() &&
              x.CaseInsensitive() == y.CaseInsensitive() && x.Descending() == y.Descending() &&
              x.RecBufOffset() == y.RecBufOffset() && x.NullFlagOffset() == y.NullFlagOffset(),
          "key part");
  }
  return out;
}

// The query that made its result table opens it on the definition it made:
// what it holds is what any other cursor's open reads from the table, for
// results filled through the query's own cursor (texts, integers, floats;
// a renamed long column) and through a table of their own (a date), and
// again when the query opens anew.
TEST_F(UdbQueryTest, AResultTableOpensOnTheDefinitionEveryOtherCursorReads) {
  const std::vector<AnsiString> statements = {
      "select ZGBH, XM, F01 from gzk where BM = '0101' order by XM",
      "select ZGBH, F01 * 1 + F01 * 2 + F01 * 3 + F01 * 4 + F01 * 5 + F01 * 6 + F01 * 7 from gzk",
      "select count(*) as N, sum(F01) as S from gzk",
      "select ZGBH, HIRED from gzk order by ZGBH",
  };
  for (const AnsiString& text : statements) {
    for (int round = 0; round < 2; ++round) {
      Sql(text);
      q.Open();
      TUdbTable other;
      other.SetDataBase(&env.db);
      other.SetTableName(q.TableName());
      other.SetMemory(true);
      other.Open();
      EXPECT_EQ(DefinitionDifference(q.TableDef(), other.TableDef()), "") << text << " round " << round;
      EXPECT_EQ(q.RecordCount(), other.RecordCount()) << text;
      other.Close();
      q.Close();
    }
  }
}

// Table "bytes", open, of `rows` rows: ID (integer), NAME (12 bytes: texts
// of every length, a full-width one, double-byte ones, an empty one, a
// null every fifth row), PAY (floats to the bit: -0, a denormal, the
// extremes, a null every third row), DAYS (small integer) and, when asked,
// HIRED (a date, a null every fourth row).
void MakeBytesTable(TUdbTable& t, TUdbDataBase& db, int rows, bool hired) {
  t.SetDataBase(&db);
  t.SetTableName("bytes");
  t.FieldDefs()->Add("ID", ftInteger);
  t.FieldDefs()->Add("NAME", ftString, 12);
  t.FieldDefs()->Add("PAY", ftFloat);
  t.FieldDefs()->Add("DAYS", ftSmallint);
  if (hired) t.FieldDefs()->Add("HIRED", ftDate);
  t.CreateTable();
  t.Open();
  const std::vector<std::string> names = {"", "a", "职", "职工", "abcdefghijkl", "职工职工职工", "x职工",
                                          "abcdefghijk", "职工职工职工"};
  const std::vector<double> pays = {0.0, -0.0, 4.9e-324, -1.7976931348623157e308, 1e308, 0.25, -3.5, 1234567.89};
  for (int id = 0; id < rows; ++id) {
    t.Append();
    t.FieldByName("ID")->SetAsInteger(id * 7919 % 1000 - 500);
    if (id % 5 != 2) t.FieldByName("NAME")->SetAsString(AnsiString(names[static_cast<size_t>(id) % names.size()]));
    if (id % 3 != 1) t.FieldByName("PAY")->SetAsFloat(pays[static_cast<size_t>(id) % pays.size()]);
    t.FieldByName("DAYS")->SetAsInteger(id % 2 ? -id : id);
    if (hired && id % 4) t.FieldByName("HIRED")->SetAsDateTime(TDateTime(45000 + id));
    t.Post();
  }
}

// A result of texts, integers and floats fills its table from the result
// rows as they are: each text to its last byte (a full-width one, double-
// byte ones, an empty one) with zeros after it, each float to the bit (-0,
// a denormal, the extremes), each null as a null, also after a row that
// had a value there; with a date or a small integer beside them the rows
// take the field-by-field way and come out the same.
TEST_F(UdbQueryTest, EveryResultRowReachesTheResultTableByteForByte) {
  TUdbTable t;
  const int rows = 400;
  MakeBytesTable(t, env.db, rows, true);
  // The bytes a field holds, with a null as "null".
  auto bytes = [](TField* f) {
    std::string b(static_cast<size_t>(f->DataSize()), '\0');
    return f->GetData(b.data()) ? b : std::string("null");
  };
  t.SetIndexName("");
  const char* const statements[] = {
      "select ID, NAME, PAY from bytes order by ID",
      "select ID, NAME, PAY from bytes where ID > 0 order by NAME, ID",
      "select NAME, ID, PAY, DAYS, HIRED from bytes order by ID",
  };
  for (const char* statement : statements) {
    SCOPED_TRACE(statement);
    Sql(statement);
    q.Open();
    int seen = 0;
    for (q.First(); !q.Eof(); q.Next(), ++seen) {
      const int id = q.FieldByName("ID")->AsInteger();
      ASSERT_TRUE(t.Locate("ID", Variant(id), TLocateOptions())) << id;
      for (int i = 0; i < q.FieldCount(); ++i) {
        TField* f = q.Fields()->Fields(i);
        EXPECT_EQ(bytes(f), bytes(t.FieldByName(f->FieldName()))) << f->FieldName() << " of " << id;
      }
    }
    int expected = 0;
    for (int id = 0; id < rows; ++id) expected += std::string(statement).find("ID > 0") == std::string::npos || id * 7919 % 1000 - 500 > 0;
    EXPECT_EQ(seen, expected);
    q.Close();
  }
}

// A result whose every column is a text or float field of one table is
// filled from each source record in one step; the same columns beside an
// integer column go one by one.  Each row's values are the same bytes both
// ways: texts of every length, nulls in either column, the null side of an
// outer join (whose right record is not the row's).
TEST_F(UdbQueryTest, ColumnsOfOneTableHoldTheSameBytesAsBesideAnotherColumn) {
  TUdbTable t;
  MakeBytesTable(t, env.db, 300, false);
  t.Close();
  // Each row's first `columns` values as bytes, a null as "null".
  auto rows = [this](const std::string& statement, int columns) {
    Sql(AnsiString(statement));
    q.Open();
    std::vector<std::string> out;
    for (q.First(); !q.Eof(); q.Next()) {
      std::string row;
      for (int i = 0; i < columns; ++i) {
        TField* f = q.Fields()->Fields(i);
        std::string b(static_cast<size_t>(f->DataSize()), '\0');
        row += (f->GetData(b.data()) ? b : std::string("null")) + "|";
      }
      out.push_back(row);
    }
    q.Close();
    return out;
  };
  const struct {
    const char* columns;
    int count;
    const char* beside;  // an integer column of the other table
    const char* rest;
  } cases[] = {
      {"NAME, PAY", 2, "ID", "from bytes"},
      {"PAY, NAME, NAME as N2", 3, "ID", "from bytes where ID > 0 order by NAME, PAY"},
      {"b.NAME, b.PAY", 2, "a.ID", "from bytes a left join bytes b on a.DAYS = b.ID"},
      // The left table's rows that no right row matched come after the
      // scan, while the left table stands on a record of its own.
      {"a.NAME, a.PAY", 2, "b.ID", "from bytes a right join bytes b on a.DAYS = b.ID"},
  };
  for (const auto& c : cases) {
    const std::string alone = std::string("select ") + c.columns + " " + c.rest;
    SCOPED_TRACE(alone);
    const std::vector<std::string> got = rows(alone, c.count);
    const std::vector<std::string> expected =
        rows(std::string("select ") + c.columns + ", " + c.beside + " " + c.rest, c.count);
    EXPECT_EQ(got, expected);
    EXPECT_GT(got.size(), 100u);
  }
}

// A column cast to a text narrower than its values: the rows before the
// first value too long for the result table's field go in as they are,
// that row and every later one are cut to the field.  Each row holds its
// own values whichever way it went, a null stays null after a value and a
// value follows a null.
TEST_F(UdbQueryTest, ResultRowsBeforeAndAfterATextLongerThanItsFieldHoldTheirOwnValues) {
  TUdbTable t;
  t.SetDataBase(&env.db);
  t.SetTableName("narrow");
  t.FieldDefs()->Add("ID", ftInteger);
  t.FieldDefs()->Add("NAME", ftString, 12);
  t.FieldDefs()->Add("PAY", ftFloat);
  t.CreateTable();
  t.Open();
  // ID, NAME (nullptr: null), PAY (NaN: null); the first long name is ID 6.
  const double none = std::numeric_limits<double>::quiet_NaN();
  struct TRow {
    int id;
    const char* name;
    double pay;
  };
  const std::vector<TRow> rows = {{1, "ab", 1.5},     {2, nullptr, none},   {3, "", -2},
                                  {4, "职", none},    {5, "xyz", 0.25},     {6, "abcdefgh", 7},
                                  {7, "q", none},     {8, nullptr, 3},      {9, "abcd", 9},
                                  {10, "mnopqrst", none}, {11, "z", -0.0}};
  for (const TRow& r : rows) {
    t.Append();
    t.FieldByName("ID")->SetAsInteger(r.id);
    if (r.name != nullptr) t.FieldByName("NAME")->SetAsString(r.name);
    if (!std::isnan(r.pay)) t.FieldByName("PAY")->SetAsFloat(r.pay);
    t.Post();
  }
  Sql("select ID, cast(NAME as char(3)) as N, PAY from narrow order by ID");
  q.Open();
  ASSERT_EQ(q.FieldByName("N")->Size(), 3);
  size_t at = 0;
  for (q.First(); !q.Eof(); q.Next(), ++at) {
    ASSERT_LT(at, rows.size());
    const TRow& r = rows[at];
    SCOPED_TRACE(r.id);
    EXPECT_EQ(q.FieldByName("ID")->AsInteger(), r.id);
    TField* n = q.FieldByName("N");
    ASSERT_EQ(n->IsNull(), r.name == nullptr);
    if (r.name != nullptr) {
      EXPECT_EQ(std::string(n->AsString()), std::string(r.name).substr(0, 3));
    }
    TField* pay = q.FieldByName("PAY");
    ASSERT_EQ(pay->IsNull(), std::isnan(r.pay));
    if (!std::isnan(r.pay)) {
      EXPECT_EQ(pay->AsFloat(), r.pay);
      EXPECT_EQ(std::signbit(pay->AsFloat()), std::signbit(r.pay));
    }
  }
  EXPECT_EQ(at, rows.size());
}

// The readers of a sorted result agree with its walk: the record number
// of each row, a move to a record number, Locate, a bookmark taken and
// gone back to, the walk backwards, and a second cursor on the result
// table by its name.  The statements sort by texts with ties (whatever
// order the sort gives them, every reader sees the same), descending, by
// double-byte names and nulls, and by a unique key whose order is known.
TEST_F(UdbQueryTest, EveryReaderOfASortedResultFindsEachRowWhereTheWalkShowsIt) {
  TUdbTable t;
  t.SetDataBase(&env.db);
  t.SetTableName("ranked");
  t.FieldDefs()->Add("ID", ftInteger);
  t.FieldDefs()->Add("NAME", ftString, 12);
  t.FieldDefs()->Add("PAY", ftFloat);
  t.CreateTable();
  t.Open();
  const int rows = 3000;
  // Names repeat (ties), every eleventh is null, some are ASCII.
  auto name = [](int id) -> std::string {
    if (id % 11 == 0) return std::string();
    return id % 5 == 0 ? "Zhang" + std::to_string(id % 7) : "职工" + std::to_string(id % 89);
  };
  env.db.StartTransaction();
  for (int id = 0; id < rows; ++id) {
    t.Append();
    t.FieldByName("ID")->SetAsInteger(id);
    if (!name(id).empty()) t.FieldByName("NAME")->SetAsString(AnsiString(name(id)));
    t.FieldByName("PAY")->SetAsFloat((id * 37) % 500 * 0.5);
    t.Post();
  }
  env.db.Commit();
  t.Close();

  struct TCase {
    const char* sql;
    bool knownOrder;  // the order is unique: checked against a sort made here
  } cases[] = {
      {"select ID, NAME, PAY from ranked where ID >= 40 order by NAME", false},
      {"select ID, NAME, PAY from ranked where ID >= 40 order by NAME desc", false},
      {"select ID, NAME, PAY from ranked where PAY < 200 order by PAY desc, NAME", false},
      {"select ID, NAME, PAY from ranked order by NAME, ID desc", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.sql);
    Sql(c.sql);
    q.Open();
    std::vector<int> walk;
    for (q.First(); !q.Eof(); q.Next()) {
      walk.push_back(q.FieldByName("ID")->AsInteger());
      ASSERT_EQ(q.RecNo(), static_cast<int>(walk.size()));
    }
    ASSERT_EQ(q.RecordCount(), static_cast<int>(walk.size()));
    ASSERT_GT(walk.size(), 1000u);
    if (c.knownOrder) {
      std::vector<int> order(rows);
      for (int id = 0; id < rows; ++id) order[static_cast<size_t>(id)] = id;
      std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const int cmp = AnsiCompareStr(name(a), name(b));
        return cmp != 0 ? cmp < 0 : a > b;
      });
      EXPECT_EQ(walk, order);
    }
    std::vector<int> back;
    for (q.Last(); !q.Bof(); q.Prior()) back.push_back(q.FieldByName("ID")->AsInteger());
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, walk);
    for (int k : {1, 2, static_cast<int>(walk.size()) / 3, static_cast<int>(walk.size()) - 1,
                  static_cast<int>(walk.size())}) {
      q.SetRecNo(k);
      EXPECT_EQ(q.RecNo(), k);
      EXPECT_EQ(q.FieldByName("ID")->AsInteger(), walk[static_cast<size_t>(k - 1)]) << "record " << k;
    }
    for (size_t at : {size_t{0}, walk.size() / 2, walk.size() - 1}) {
      ASSERT_TRUE(q.Locate("ID", Variant(walk[at]), TLocateOptions()));
      EXPECT_EQ(q.RecNo(), static_cast<int>(at + 1));
      TBookmark mark = q.GetBookmark();
      q.First();
      q.MoveBy(static_cast<int>(walk.size() / 4));
      q.GotoBookmark(mark);
      TDataSet::FreeBookmark(mark);
      EXPECT_EQ(q.FieldByName("ID")->AsInteger(), walk[at]);
      EXPECT_EQ(q.RecNo(), static_cast<int>(at + 1));
    }
    TUdbTable again;
    again.SetDataBase(&env.db);
    again.SetTableName(q.TableName());
    again.SetMemory(true);
    again.Open();
    std::vector<int> other;
    for (again.First(); !again.Eof(); again.Next()) other.push_back(again.FieldByName("ID")->AsInteger());
    again.Close();
    EXPECT_EQ(other, walk);
    q.Close();
  }
}

// A query the application has made read-only or filtered, or one whose
// columns go into the result table field by field (a date, a text cast
// narrower than its values), shows every row of its statement in order, and
// so does a second cursor opened on its result table by name: the table's
// own header holds the rows and the index, not only the query's cursor.
TEST_F(UdbQueryTest, EveryKindOfQueryFillsAResultTableThatAnyCursorReadsWhole) {
  TUdbTable t;
  t.SetDataBase(&env.db);
  t.SetTableName("filled");
  t.FieldDefs()->Add("ID", ftInteger);
  t.FieldDefs()->Add("NAME", ftString, 12);
  t.FieldDefs()->Add("PAY", ftFloat);
  t.FieldDefs()->Add("HIRED", ftDate);
  t.CreateTable();
  t.Open();
  const int rows = 300;
  for (int id = 0; id < rows; ++id) {
    t.Append();
    t.FieldByName("ID")->SetAsInteger(id);
    if (id % 9 != 4) t.FieldByName("NAME")->SetAsString(AnsiString("staff" + std::to_string(id * 37 % 101)));
    t.FieldByName("PAY")->SetAsFloat(id * 1.5);
    t.FieldByName("HIRED")->SetAsDateTime(TDateTime(45000 + id));
    t.Post();
  }
  t.Close();
  struct TCase {
    const char* name;
    const char* sql;
    bool readOnly;
    const char* filter;  // the query's own filter; "" for none
    int first;           // the first ID the rows hold (ascending to the last)
  };
  const TCase cases[] = {
      {"plain", "select ID, NAME, PAY from filled where ID >= 10 order by ID", false, "", 10},
      {"read-only", "select ID, NAME, PAY from filled where ID >= 10 order by ID", true, "", 10},
      {"filtered", "select ID, NAME, PAY from filled order by ID", false, "ID >= 20", 20},
      {"with a date", "select ID, NAME, HIRED from filled where ID >= 10 order by ID", false, "", 10},
      {"narrow cast", "select ID, cast(NAME as char(3)) as N from filled where ID >= 10 order by ID", false, "", 10},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TUdbQuery query;
    query.SetDataBase(&env.db);
    query.SQL()->SetText(c.sql);
    query.SetReadOnly(c.readOnly);
    if (*c.filter) {
      query.SetFilter(c.filter);
      query.SetFiltered(true);
    }
    query.Open();
    std::vector<int> expected;
    for (int id = c.first; id < rows; ++id) expected.push_back(id);
    std::vector<int> walk;
    for (query.First(); !query.Eof(); query.Next()) {
      const int id = query.FieldByName("ID")->AsInteger();
      walk.push_back(id);
      const bool nullName = id % 9 == 4;
      TField* name = query.Fields()->Fields(1);
      ASSERT_EQ(name->IsNull(), nullName) << id;
      if (!nullName) {
        const std::string full = "staff" + std::to_string(id * 37 % 101);
        EXPECT_EQ(std::string(name->AsString()), name->Size() == 3 ? full.substr(0, 3) : full) << id;
      }
    }
    EXPECT_EQ(walk, expected);
    if (!*c.filter) {
      EXPECT_EQ(query.RecordCount(), static_cast<int>(expected.size()));
    }
    TUdbTable again;
    again.SetDataBase(&env.db);
    again.SetTableName(query.TableName());
    again.SetMemory(true);
    again.Open();
    std::vector<int> other;
    for (again.First(); !again.Eof(); again.Next()) other.push_back(again.FieldByName("ID")->AsInteger());
    EXPECT_EQ(again.RecordCount(), rows - (*c.filter ? 0 : c.first));
    again.Close();
    std::vector<int> stored;
    for (int id = *c.filter ? 0 : c.first; id < rows; ++id) stored.push_back(id);
    EXPECT_EQ(other, stored);
    query.Close();
  }
}

// A result whose rows fail to go into its table partway raises the
// query's error, is not open, and leaves no result table behind; the same
// statement then opens whole.
TEST_F(UdbQueryTest, AResultThatFailsWhileFillingLeavesNothingAndOpensAgain) {
  CreateEmp(env.db, 200);
  Sql("select ZGBH, BMBH, F05, N from emp where N < 150 order by N");
  int stored = 0;
  q.OnChangeStepForTest = [&stored](const AnsiString& step) {
    if (step == "record" && ++stored == 40) UdbDatabaseError(udberr::kWriteFailure, "test", "injected failure");
  };
  bool failed = false;
  try {
    q.Open();
  } catch (const EUdbDatabaseError&) {
    ADD_FAILURE() << "the engine's error reached the caller";
  } catch (const EDatabaseError& e) {
    failed = true;
    EXPECT_NE(std::string(e.what()).find("could not be formatted"), std::string::npos) << e.what();
  }
  q.OnChangeStepForTest = nullptr;
  EXPECT_TRUE(failed);
  EXPECT_EQ(stored, 40);
  EXPECT_FALSE(q.Active());
  TStringList memoryTables;
  env.db.GetTableNames(&memoryTables, true);
  EXPECT_EQ(memoryTables.Count(), 0) << memoryTables.Text();
  q.Open();
  ASSERT_EQ(q.RecordCount(), 150);
  int n = 0;
  for (q.First(); !q.Eof(); q.Next(), ++n) ASSERT_EQ(q.FieldByName("N")->AsInteger(), n);
  EXPECT_EQ(n, 150);
  q.Close();
  memoryTables.Clear();
  env.db.GetTableNames(&memoryTables, true);
  EXPECT_EQ(memoryTables.Count(), 0) << memoryTables.Text();
}

// Statements whose results have one layout (the same columns, types,
// sizes and names) follow each other on one connection, one at a time and
// several open together: each result holds its own rows alone, however
// many the statement before it had, none included, and a result that
// failed while filling leaves no row to the next.  Its hidden index (a
// walk backwards, a record number) and its count are its own too.
TEST_F(UdbQueryTest, ResultsOfOneLayoutInTurnHoldOnlyTheirOwnRows) {
  auto memoryTables = [this] {
    TStringList names;
    env.db.GetTableNames(&names, true);
    return names.Count();
  };
  auto text = [](const char* where) {
    return AnsiString("select ZGBH, XM from gzk where ") + where + " order by ZGBH";
  };
  auto rows = [](TUdbQuery& query) {
    std::vector<AnsiString> out;
    for (query.First(); !query.Eof(); query.Next()) out.push_back(query.FieldByName("ZGBH")->AsString());
    return out;
  };
  auto backwards = [](TUdbQuery& query) {
    std::vector<AnsiString> out;
    for (query.Last(); !query.Bof(); query.Prior()) out.push_back(query.FieldByName("ZGBH")->AsString());
    return out;
  };
  const struct {
    const char* where;
    std::vector<AnsiString> codes;
  } cases[] = {
      {"BM like '01%'", {"0101001", "0101002", "0102001", "0102002"}},
      {"BM = '0102'", {"0102001", "0102002"}},
      {"BM = '9999'", {}},
      {"BM = '0201'", {"0201001"}},
      {"BM like '0%'", {"0101001", "0101002", "0102001", "0102002", "0201001"}},
      {"ZGBH = '0101002'", {"0101002"}},
  };
  // One query component, and a new one per statement.
  for (const bool fresh : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.where) + (fresh ? " (new component)" : ""));
      TUdbQuery other;
      other.SetDataBase(&env.db);
      TUdbQuery& query = fresh ? other : q;
      query.SQL()->SetText(text(c.where));
      query.Open();
      EXPECT_EQ(query.RecordCount(), static_cast<int>(c.codes.size()));
      EXPECT_EQ(rows(query), c.codes);
      EXPECT_EQ(backwards(query), std::vector<AnsiString>(c.codes.rbegin(), c.codes.rend()));
      if (!c.codes.empty()) {
        query.Last();
        EXPECT_EQ(query.RecNo(), static_cast<int>(c.codes.size()));
        EXPECT_EQ(query.FieldByName("XM")->AsString().empty(), false);
      }
      EXPECT_EQ(memoryTables(), 1);
      query.Close();
      EXPECT_EQ(memoryTables(), 0);
    }
  }

  // Open together: neither result shows the other's rows, and one made
  // while the others are open or after one of them closed has its own.
  TUdbQuery first, second, third;
  for (TUdbQuery* query : {&first, &second, &third}) query->SetDataBase(&env.db);
  first.SQL()->SetText(text("BM like '01%'"));
  second.SQL()->SetText(text("BM = '0201'"));
  third.SQL()->SetText(text("BM = '9999'"));
  first.Open();
  second.Open();
  EXPECT_EQ(rows(first), cases[0].codes);
  EXPECT_EQ(rows(second), cases[3].codes);
  first.Close();
  third.Open();
  EXPECT_EQ(third.RecordCount(), 0);
  EXPECT_TRUE(rows(third).empty());
  EXPECT_EQ(rows(second), cases[3].codes);
  first.Open();
  EXPECT_EQ(rows(first), cases[0].codes);
  EXPECT_EQ(rows(second), cases[3].codes);
  EXPECT_NE(first.TableName(), second.TableName());
  EXPECT_NE(first.TableName(), third.TableName());
  EXPECT_EQ(memoryTables(), 3);
  first.Close();
  second.Close();
  third.Close();
  EXPECT_EQ(memoryTables(), 0);

  // A result that fails half way leaves none of its rows to the next.
  CreateEmp(env.db, 200);
  Sql("select ZGBH, N from emp where N < 150 order by N");
  int stored = 0;
  q.OnChangeStepForTest = [&stored](const AnsiString& step) {
    if (step == "record" && ++stored == 40) UdbDatabaseError(udberr::kWriteFailure, "test", "injected failure");
  };
  EXPECT_THROW(q.Open(), EDatabaseError);
  q.OnChangeStepForTest = nullptr;
  EXPECT_EQ(stored, 40);
  EXPECT_EQ(memoryTables(), 0);
  for (const int below : {10, 0}) {
    SCOPED_TRACE(below);
    Sql("select ZGBH, N from emp where N < " + IntToStr(below) + " order by N");
    q.Open();
    EXPECT_EQ(q.RecordCount(), below);
    int n = 0;
    for (q.First(); !q.Eof(); q.Next(), ++n) ASSERT_EQ(q.FieldByName("N")->AsInteger(), n);
    EXPECT_EQ(n, below);
    q.Close();
  }
}

// A closed query's result name is free for anyone: when the query opens
// again, a table that took the name meanwhile (another query's open
// result, a memory table of the application) keeps its rows, and the
// query's result takes a number of its own.
TEST_F(UdbQueryTest, AQueryOpenedAgainLeavesTheTableThatTookItsFormerNameAlone) {
  Sql("select ZGBH from gzk where BM = '0102'");
  q.Open();
  ASSERT_EQ(q.TableName(), "QUERY$0");
  q.Close();
  TUdbTable kept;
  kept.SetDataBase(&env.db);
  kept.SetTableName("QUERY$0");
  kept.SetMemory(true);
  kept.FieldDefs()->Add("NOTE", ftString, 10);
  kept.CreateTable();
  kept.Open();
  kept.Append();
  kept.FieldByName("NOTE")->SetAsString("mine");
  kept.Post();
  kept.Close();

  q.Open();
  EXPECT_EQ(q.TableName(), "QUERY$1");
  EXPECT_EQ(Column("ZGBH"), (std::vector<AnsiString>{"0102001", "0102002"}));
  q.Close();
  kept.Open();
  ASSERT_EQ(kept.RecordCount(), 1);
  EXPECT_EQ(kept.FieldByName("NOTE")->AsString(), "mine");
  kept.Close();
  // Once the name is free again the query takes it as before.
  env.db.DeleteTable("QUERY$0", true);
  q.Open();
  EXPECT_EQ(q.TableName(), "QUERY$0");
  // A result another cursor still reads when the query closes stays; the
  // query's next open drops it and takes its name again.
  TUdbTable reader;
  reader.SetDataBase(&env.db);
  reader.SetTableName("QUERY$0");
  reader.SetMemory(true);
  reader.Open();
  q.Close();
  EXPECT_EQ(reader.RecordCount(), 2);
  reader.Close();
  q.Open();
  EXPECT_EQ(q.TableName(), "QUERY$0");
  EXPECT_EQ(Column("ZGBH"), (std::vector<AnsiString>{"0102001", "0102002"}));
  TStringList names;
  env.db.GetTableNames(&names, true);
  EXPECT_EQ(names.Count(), 1) << names.Text();  // the result alone, made once
  q.Close();
}

TEST_F(UdbQueryTest, CreateTableStatementsMakeTableAfterTable) {
  for (int i = 1; i <= 6; ++i) {
    SCOPED_TRACE(i);
    Sql(AnsiString("CREATE TABLE 'T" + std::to_string(i) + "' (A INTEGER, P BLOB(5))"));
    q.ExecSQL();
  }
  TStringList names;
  env.db.GetTableNames(&names, false);
  EXPECT_EQ(names.Count(), 7);  // gzk and the six
}

TEST_F(UdbQueryTest, RefreshRunsTheStatementAgainAndKeepsTheRecordNumber) {
  Sql("select zgbh, f01 from gzk order by zgbh");
  q.Open();
  q.SetRecNo(3);
  TUdbTable t;
  t.SetDataBase(&env.db);
  t.SetTableName("gzk");
  t.Open();
  t.Edit();  // first record in its order: any one will do
  t.FieldByName("F01")->SetAsFloat(99);
  t.Post();
  t.Close();
  q.Refresh();
  EXPECT_EQ(q.RecNo(), 3);
  double total = 0;
  for (q.First(); !q.Eof(); q.Next()) total += q.FieldByName("F01")->AsFloat();
  EXPECT_NE(total, 5400);
}

// A parameter's value becomes part of the statement when it is parsed, and
// the parse made to check the statement's tables serves its run: a value
// set after the statement was prepared, or between two runs, is the one
// the run uses.
TEST_F(UdbQueryTest, AParameterSetAfterPreparingIsTheOneTheRunUses) {
  Sql("select zgbh, xm from gzk where bm = :DEPT order by zgbh");
  TParam* dept = q.Params()->ParamByName("DEPT");
  dept->SetAsString("0101");
  q.Prepare();
  dept->SetAsString("0102");
  q.Open();
  EXPECT_EQ(Column("XM"), (std::vector<AnsiString>{"王五", "赵六"}));
  dept->SetAsString("0101");
  q.Refresh();
  EXPECT_EQ(Column("XM"), (std::vector<AnsiString>{"张三", "李四"}));
  q.Close();
  dept->SetAsString("0201");
  q.Open();
  EXPECT_EQ(Column("XM"), (std::vector<AnsiString>{"O'Brien"}));
  q.Close();
}

TEST_F(UdbQueryTest, AScanOverManyIndexLeavesReadsEveryRowOnceInIndexOrderAndSeesChanges) {
  // Codes put a department before the row number, so the index order is
  // not the order of insertion and a scan crosses many index leaves.
  constexpr int kRows = 3000;
  auto code = [](int r) {
    char b[16];
    std::snprintf(b, sizeof b, "%02d%05d", r % 7, r);
    return AnsiString(b);
  };
  TUdbTable t;
  t.SetDataBase(&env.db);
  t.SetTableName("big");
  t.FieldDefs()->Add("ZGBH", ftString, 15);
  t.FieldDefs()->Add("F01", ftFloat);
  t.IndexDefs()->Add("GI", "ZGBH", TIndexOptions());
  t.CreateTable();
  t.Open();
  for (int r = 0; r < kRows; ++r) {
    t.Append();
    t.FieldByName("ZGBH")->SetAsString(code(r));
    t.FieldByName("F01")->SetAsFloat(r);
    t.Post();
  }
  Sql("select zgbh, f01 from big");
  q.Open();
  std::vector<AnsiString> codes = Column("ZGBH");
  ASSERT_EQ(codes.size(), static_cast<size_t>(kRows));
  for (size_t i = 1; i < codes.size(); ++i) ASSERT_LT(codes[i - 1], codes[i]) << i;
  q.Close();

  Sql("select sum(f01), count(*) from big");
  q.Open();
  EXPECT_EQ(q.Fields()->Fields(0)->AsFloat(), kRows * (kRows - 1) / 2.0);
  EXPECT_EQ(q.Fields()->Fields(1)->AsInteger(), kRows);
  // A row changed between two runs is read as it is now.
  ASSERT_TRUE(t.Locate("ZGBH", code(1500), TLocateOptions()));
  t.Edit();
  t.FieldByName("F01")->SetAsFloat(1500 + 1000000);
  t.Post();
  q.Refresh();
  EXPECT_EQ(q.Fields()->Fields(0)->AsFloat(), kRows * (kRows - 1) / 2.0 + 1000000);
  t.Close();
}

TEST_F(UdbQueryTest, PushedDownFiltersGiveTheSameRowsAsScanning) {
  const char* statements[] = {
      "select zgbh from gzk where bm = '0102'",
      "select zgbh from gzk where xm like '张%' or bm = '0201'",
      "select zgbh from gzk where xm = 'O''Brien'",
      "select zgbh from gzk where f01 > 950 and bm <> '0101'",
  };
  for (const char* s : statements) {
    Sql(s);
    q.InnerQuery()->WhereOptimizeMethod = omSetFilter;
    q.Open();
    std::vector<AnsiString> pushed = Column("ZGBH");
    q.Close();
    q.InnerQuery()->WhereOptimizeMethod = omNone;
    q.Open();
    EXPECT_EQ(Column("ZGBH"), pushed) << s;
    q.Close();
    q.InnerQuery()->WhereOptimizeMethod = omSetFilter;
  }
}

}  // namespace

namespace {

// A condition no index answers: its rows come in the order of the records
// in the file, as the engine's filter lists them, for a table whose codes
// were appended out of order and whose freed records were used again; in a
// join as in a plain select.  A subquery of that kind leaves its table to
// the statement around it, whose walk keeps the code index's order.
TEST_F(UdbQueryTest, UnindexedConditionsGiveTheirRowsInTheOrderOfTheFile) {
  CreateEmp(env.db, 400);
  {
    TUdbTable t;
    t.SetDataBase(&env.db);
    t.SetTableName("emp");
    t.Open();
    for (int n = 0; n < 400; n += 3) {
      ASSERT_TRUE(t.Locate("N", Variant(n), TLocateOptions()));
      t.Delete();
    }
    for (int r = 400; r < 460; ++r) {
      char code[16];
      std::snprintf(code, sizeof code, "%07d", 1000003 - r);
      t.Append();
      t.FieldByName("ZGBH")->SetAsString(code);
      t.FieldByName("BMBH")->SetAsString("0005");
      t.FieldByName("F05")->SetAsFloat(r % 2 ? 100 : 9000);
      t.FieldByName("N")->SetAsInteger(r);
      t.Post();
    }
    TUdbTable d;
    d.SetDataBase(&env.db);
    d.SetTableName("dep");
    d.FieldDefs()->Add("BMBH", ftString, 10);
    d.FieldDefs()->Add("MC", ftString, 20);
    d.CreateTable();
    d.Open();
    for (int k = 0; k < 10; ++k) {
      d.Append();
      d.FieldByName("BMBH")->SetAsString(AnsiString(std::string(k ? "0" : "000") + std::to_string(100 * k + 5)));
      d.FieldByName("MC")->SetAsString(AnsiString("科" + std::to_string(k)));
      d.Post();
    }
  }
  // The rows with F05 below 3000 as code and department name, walked in
  // the order of the file and in the order a table opened by name walks
  // (its first index).
  auto expected = [&](bool inFileOrder) {
    TUdbTable t;
    t.SetDataBase(&env.db);
    t.SetTableName("emp");
    t.Open();
    t.SetStorageOrder(inFileOrder);
    std::vector<std::string> out;
    for (t.First(); !t.Eof(); t.Next()) {
      if (t.FieldByName("F05")->AsFloat() >= 3000) continue;
      const int k = (std::stoi(t.FieldByName("BMBH")->AsString().c_str()) - 5) / 100;
      out.push_back(std::string(t.FieldByName("ZGBH")->AsString().c_str()) + "|科" + std::to_string(k));
    }
    return out;
  };
  auto selected = [&](const char* statement, bool withName) {
    Sql(statement);
    q.Open();
    std::vector<std::string> out;
    for (q.First(); !q.Eof(); q.Next())
      out.push_back(std::string(q.FieldByName("ZGBH")->AsString().c_str()) +
                    (withName ? "|" + std::string(q.FieldByName("MC")->AsString().c_str()) : ""));
    q.Close();
    return out;
  };
  auto codesOf = [](std::vector<std::string> rows) {
    for (std::string& r : rows) r.resize(r.find('|'));
    return rows;
  };
  const std::vector<std::string> fileOrder = expected(true), indexOrder = expected(false);
  ASSERT_GT(fileOrder.size(), 50u);
  ASSERT_NE(fileOrder, indexOrder);

  EXPECT_EQ(selected("select zgbh from emp where f05 < 3000", false), codesOf(fileOrder));
  EXPECT_EQ(selected("select e.zgbh, d.mc from emp e, dep d where e.bmbh = d.bmbh and e.f05 < 3000", true),
            fileOrder);
  EXPECT_EQ(selected("select zgbh from emp where zgbh = any (select zgbh from emp where f05 < 3000)", false),
            codesOf(indexOrder));
}

// An indexed condition's rows come in the order of the file too, even where
// the index holds equal keys out of it: rows of one department appended
// after others were deleted take the freed records, lower in the file than
// the department's older rows, and follow them in the index (equal keys go
// by the order they were added).  One key, a prefix, two keys.
TEST_F(UdbQueryTest, IndexedConditionsGiveTheirRowsInTheOrderOfTheFileWhereEqualKeysAreNot) {
  CreateEmp(env.db, 300);
  {
    TUdbTable t;
    t.SetDataBase(&env.db);
    t.SetTableName("emp");
    t.Open();
    for (int n = 0; n < 300; n += 3) {
      ASSERT_TRUE(t.Locate("N", Variant(n), TLocateOptions()));
      t.Delete();
    }
    for (int r = 300; r < 340; ++r) {
      char code[16];
      std::snprintf(code, sizeof code, "%07d", 1000003 - r);
      t.Append();
      t.FieldByName("ZGBH")->SetAsString(code);
      t.FieldByName("BMBH")->SetAsString(r % 4 ? "0005" : "0105");
      t.FieldByName("F05")->SetAsFloat(r);
      t.FieldByName("N")->SetAsInteger(r);
      t.Post();
    }
  }
  // The codes of the rows of these departments, in the order of the file
  // or of the department index.
  auto walked = [&](bool inFileOrder, const std::vector<std::string>& depts) {
    TUdbTable t;
    t.SetDataBase(&env.db);
    t.SetTableName("emp");
    if (!inFileOrder) t.SetIndexName("BI");
    t.Open();
    t.SetStorageOrder(inFileOrder);
    std::vector<std::string> out;
    for (t.First(); !t.Eof(); t.Next())
      if (std::count(depts.begin(), depts.end(), std::string(t.FieldByName("BMBH")->AsString().c_str())))
        out.push_back(t.FieldByName("ZGBH")->AsString().c_str());
    return out;
  };
  const std::vector<std::string> one = {"0005"}, two = {"0005", "0105"};
  ASSERT_NE(walked(true, one), walked(false, one));
  const struct {
    const char* statement;
    const std::vector<std::string>& depts;
  } cases[] = {
      {"select zgbh from emp where bmbh = '0005'", one},
      {"select zgbh from emp where bmbh like '0005%'", one},
      {"select zgbh from emp where bmbh = '0005' or bmbh = '0105'", two},
  };
  for (const auto& c : cases) {
    Sql(c.statement);
    q.Open();
    std::vector<std::string> rows;
    for (const AnsiString& code : Column("ZGBH")) rows.push_back(code.c_str());
    EXPECT_EQ(rows, walked(true, c.depts)) << c.statement;
    q.Close();
  }
}

// A parameter that was never given a value, as a column of its own and as
// the column of a derived table: both statements run, and the column holds
// empty texts.
TEST_F(UdbQueryTest, AnUnsetParameterAsADerivedTablesColumnIsAnEmptyText) {
  for (const char* text : {"SELECT :P AS X FROM gzk", "SELECT X FROM (SELECT :P AS X FROM gzk) t"}) {
    q.Close();
    Sql(text);
    q.Open();
    EXPECT_EQ(q.RecordCount(), 5) << text;
    for (q.First(); !q.Eof(); q.Next()) EXPECT_EQ(q.Fields()->Fields(0)->AsString(), "") << text;
  }
}

}  // namespace

// A form stores the query's statement and switches; the table's own name
// and memory flag are the result's and stay out of it.
TEST(UdbQueryForm, StatementAndSwitchesAreDeclaredInAForm) {
  TComponent root(nullptr);
  ObjectTextToComponent(
      "object FrmData: TComponent\n"
      "  object Db: TUdbDataBase\n"
      "    DataBaseName = 'MEMORY'\n"
      "  end\n"
      "  object Q1: TUdbQuery\n"
      "    DataBase = Db\n"
      "    SQL.Strings = (\n"
      "      'SELECT * FROM GZ')\n"
      "    ParamCheck = False\n"
      "    MaxRecords = 5\n"
      "    ParamData = <\n"
      "      item\n"
      "        DataType = ftString\n"
      "        Name = 'CODE'\n"
      "      end>\n"
      "  end\n"
      "end\n",
      &root);
  auto* q = dynamic_cast<TUdbQuery*>(root.FindComponent("Q1"));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->DataBase(), dynamic_cast<TUdbDataBase*>(root.FindComponent("Db")));
  EXPECT_EQ(q->SQL()->Text(), "SELECT * FROM GZ\r\n");
  EXPECT_EQ(q->InnerQuery()->SQL()->Text(), "SELECT * FROM GZ\r\n");
  EXPECT_FALSE(q->ParamCheck());
  EXPECT_EQ(q->MaxRecords(), 5);
  ASSERT_EQ(q->Params()->Count(), 1);
  EXPECT_EQ(q->Params()->Items(0)->Name(), "CODE");
  const AnsiString text = ComponentToObjectText(&root);
  EXPECT_NE(text.find("MaxRecords = 5"), std::string::npos) << text;
  EXPECT_EQ(text.find("TableName"), std::string::npos) << text;
  EXPECT_EQ(text.find("Memory"), std::string::npos) << text;
  // The inner query is the component's own part, not an object of the form.
  EXPECT_EQ(text.find("object", text.find("object Q1") + 1), std::string::npos) << text;
  TComponent again(nullptr);
  ObjectTextToComponent(text, &again);
  EXPECT_EQ(ComponentToObjectText(&again), text);
}

// A named query reuses its result table.
TEST_F(UdbQueryTest, ResultTablesAreNamedAfterTheComponent) {
  q.SetName("Pay");
  Sql("select zgbh from gzk");
  q.Open();
  EXPECT_EQ(q.TableName(), "Pay$0");
  q.Close();
  q.Open();  // the previous result table is dropped and made again
  EXPECT_EQ(q.TableName(), "Pay$0");
  q.Close();
}

// Result names never run out: with the thousand names after the first
// taken, what refuses a result table is the engine's own table limit, and
// the query is told so by the engine, not by a name search.
TEST_F(UdbQueryTest, WithItsFirstThousandNamesTakenAQueryMeetsTheEngineTableLimit) {
  TUdbQuery other;
  other.SetName("Full");
  other.SetDataBase(&env.db);
  auto take = [&](int i) {
    TUdbTable t;
    t.SetDataBase(&env.db);
    t.SetTableName("Full$" + std::to_string(i));
    t.SetMemory(true);
    t.FieldDefs()->Add("X", ftInteger);
    t.CreateTable();
  };
  for (int i = 0; i < 1000; ++i) take(i);
  other.SQL()->SetText("select zgbh from gzk");
  try {
    other.Open();
    ADD_FAILURE() << "a result table was placed beyond the engine's table limit";
  } catch (const EUdbDatabaseError& e) {
    EXPECT_EQ(e.ErrorCode(), udberr::kTableLimit) << e.Message();
  }
  EXPECT_FALSE(other.Active());
}

// The statement's tables are checked against the disk tables, which the
// in-memory database cannot list.
TEST(UdbQueryMemory, AQueryOnTheMemoryDatabaseFailsInPreparation) {
  TUdbDataBase db;
  db.SetDataBaseName("MEMORY");
  db.SetConnected(true);
  TUdbQuery q;
  q.SetDataBase(&db);
  q.SQL()->SetText("select * from emp");
  EXPECT_UDB_ERROR(q.Open(), 10880);
}

// A condition that no index answers, pushed down to an empty table while
// the query runs, gives no rows: an empty table is no internal error
// (checking "the master list is empty" would report one).
TEST(UdbQueryEmpty, AFilterOverAnEmptyTableGivesNoRows) {
  TDb env;
  CreateEmp(env.db, 0);
  TUdbQuery q;
  q.SetDataBase(&env.db);
  for (const char* where : {"F05 > 1", "BMBH = '0105'", "N = 3 OR F05 > 1"}) {
    q.SQL()->SetText(AnsiString("select zgbh, f05 from emp where ") + where);
    q.Open();
    EXPECT_EQ(q.RecordCount(), 0) << where;
    EXPECT_EQ(q.FieldCount(), 2) << where;
    q.Close();
  }
}

namespace {

// Connects to the named file in the folder without flushing at commits:
// these copies meet through the file's locks and pages, not the disk.
void ConnectUnflushed(TUdbDataBase& db, const ScratchDir& dir, const char* name) {
  db.SetDirectory(AnsiString(dir.Native()));
  db.SetDataBaseName(name);
  db.SetFlushPolicy(fpNone);
}

// A new database file of that name, made and connected as above.
void CreateUnflushed(TUdbDataBase& db, const ScratchDir& dir, const char* name) {
  ConnectUnflushed(db, dir, name);
  db.CreateDatabase();
  db.SetConnected(true);
}

// The statements the payroll screens send, written as they write them: a
// select list with Chinese aliases ending in a blank before "from", the
// statement added line by line, and a bad number after "prix=".
TEST_F(UdbQueryTest, ThePayrollStatementsAsTheScreensWriteThem) {
  q.SQL()->Clear();
  q.SQL()->Add("select zgbh as 职工编号, xm as 姓名,ylbxh as 养老保险号,gzzh as 工资帐号 ");
  q.SQL()->Add("from gzk");
  q.SQL()->Add("where (zgbh like '01_1%' and bm <> '0102') or ylbxh = 'P005'");
  q.SQL()->Add("order by 职工编号");
  q.Open();
  ASSERT_EQ(q.FieldCount(), 4);
  const char* names[] = {"职工编号", "姓名", "养老保险号", "工资帐号"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(q.Fields()->Fields(i)->FieldName(), AnsiString(names[i])) << i;
  EXPECT_EQ(q.RecordCount(), 3);
  EXPECT_EQ(Column("职工编号"), (std::vector<AnsiString>{"0101001", "0101002", "0201001"}));
  q.First();
  EXPECT_EQ(q.Fields()->Fields(0)->AsString(), "0101001") << "the first field of the result";
  q.Close();

  // One row, one float column, also over no rows at all.
  Sql("select sum(prix) from gzk where zgbh = 'nobody'");
  q.Open();
  EXPECT_EQ(q.RecordCount(), 1);
  EXPECT_DOUBLE_EQ(q.Fields()->Fields(0)->AsFloat(), 0) << "no rows: the total reads 0";
  q.Close();

  Sql("update gzk set prix=abc");
  try {
    q.ExecSQL();
    ADD_FAILURE() << "a bad number was taken";
  } catch (const ESqlQueryError&) {
  } catch (const std::exception& e) {
    ADD_FAILURE() << "not the query engine's error: " << e.what();
  }
}


// --- a join and another process writing its right table ----------------------

// Department "01" listed `sections` times (its sections: the first named
// "v000000", the others "-"), and `employees` employees of it.
void MakeJoinTables(TUdbDataBase& db, int sections, int employees) {
  TUdbTable d;
  d.SetDataBase(&db);
  d.SetTableName("BM");
  d.FieldDefs()->Add("BM", ftString, 10);
  d.FieldDefs()->Add("BMMC", ftString, 20);
  d.IndexDefs()->Add("BI", "BM", TIndexOptions());
  d.CreateTable();
  d.Open();
  TUdbTable g;
  g.SetDataBase(&db);
  g.SetTableName("GZK");
  g.FieldDefs()->Add("ZGBH", ftString, 10);
  g.FieldDefs()->Add("BM", ftString, 10);
  TIndexOptions primary;
  primary << ixPrimary;
  g.IndexDefs()->Add("ByCode", "ZGBH", primary);
  g.CreateTable();
  g.Open();
  db.StartTransaction();
  for (int i = 0; i < sections; ++i) {
    d.Append();
    d.FieldByName("BM")->SetAsString("01");
    d.FieldByName("BMMC")->SetAsString(i == 0 ? "v000000" : "-");
    d.Post();
  }
  char code[16];
  for (int i = 0; i < employees; ++i) {
    std::snprintf(code, sizeof code, "%07d", i);
    g.Append();
    g.FieldByName("ZGBH")->SetAsString(code);
    g.FieldByName("BM")->SetAsString("01");
    g.Post();
  }
  db.Commit();
}

// Another copy of the program working beside the test's own: work runs in
// a forked child.  The child says it is under way (Ready) once it has done
// what the test waits for, and asks whether the test said stop, polling
// (StopAsked) or waiting (AwaitStop).  What it throws comes back from
// Finish as text.  The report comes through a pipe: a byte 1 for Ready (0
// when the work ended first), then 200 bytes of text, all zero when none.
class TOtherProcess {
 public:
  class TChild {
   public:
    TChild(int ready, int stop) : ready_(ready), stop_(stop) {}
    void Ready() {
      if (said_) return;
      said_ = true;
      if (::write(ready_, "\1", 1) != 1) _exit(2);
    }
    bool StopAsked(int waitMs) const {
      pollfd p{stop_, POLLIN, 0};
      return ::poll(&p, 1, waitMs) > 0;
    }
    void AwaitStop() const {
      char c;
      if (::read(stop_, &c, 1) != 1) _exit(2);
    }
    bool Said() const { return said_; }

   private:
    int ready_, stop_;
    bool said_ = false;
  };

  explicit TOtherProcess(const std::function<void(TChild&)>& work) {
    if (::pipe(ready_) != 0 || ::pipe(stop_) != 0) throw std::runtime_error("no pipes for the other process");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("the other process could not be started");
    if (pid_ == 0) {
      ::close(ready_[0]);
      ::close(stop_[1]);
      char text[kReportSize] = {};
      TChild child(ready_[1], stop_[0]);
      try {
        work(child);
      } catch (const std::exception& e) {
        std::snprintf(text, sizeof text, "%s", e.what());
        if (!text[0]) text[0] = '?';
      }
      if (!child.Said() && ::write(ready_[1], "", 1) != 1) _exit(2);
      _exit(::write(ready_[1], text, sizeof text) == sizeof text ? 0 : 2);
    }
    // The stop pipe's reading end stays open here too: a child that ended
    // early is told to stop without the write raising SIGPIPE.
    ::close(ready_[1]);
  }
  ~TOtherProcess() { Finish(); }
  TOtherProcess(const TOtherProcess&) = delete;
  TOtherProcess& operator=(const TOtherProcess&) = delete;

  // Waits until the child is under way: false when its work ended first
  // (Finish then says why).
  bool Started() {
    char first = 0;
    return ::read(ready_[0], &first, 1) == 1 && first == 1;
  }
  // Says stop and waits for the child's end: its error's text, empty when
  // its work ended well.
  std::string Finish() {
    if (pid_ <= 0) return report_;
    if (::write(stop_[1], "s", 1) != 1) report_ = "the other process could not be told to stop";
    char text[kReportSize] = {};
    const bool reported = ::read(ready_[0], text, sizeof text) == sizeof text;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ::close(ready_[0]);
    ::close(stop_[0]);
    ::close(stop_[1]);
    pid_ = 0;
    if (report_.empty()) report_ = reported ? std::string(text, ::strnlen(text, sizeof text)) : "the other process ended without a report";
    return report_;
  }

 private:
  static constexpr size_t kReportSize = 200;
  int ready_[2] = {-1, -1}, stop_[2] = {-1, -1};
  pid_t pid_ = 0;
  std::string report_;
};

// Another copy of the program renames a section of the department over and
// over while this one joins each employee to the department's many
// sections.  The employees walked after a commit show the new name and
// never an older one after it, and the writer is kept out for a moment at
// a time, not for the whole statement: one join sees several of its
// commits.  (The employees are few and read at the start, so nothing but
// the join's own reads of the sections decides when the writer gets in.)
TEST(UdbQueryJoinProcesses, AnotherProcesssCommitsDuringAJoinAreSeenByTheLeftRowsAfterThem) {
  constexpr int kSections = 400, kEmployees = 300;
  ScratchDir dir;
  auto connect = [&dir](TUdbDataBase& db) { ConnectUnflushed(db, dir, "join.udb"); };
  TUdbDataBase db;
  connect(db);
  db.CreateDatabase();
  db.SetConnected(true);
  MakeJoinTables(db, kSections, kEmployees);

  TOtherProcess writer([&connect](TOtherProcess::TChild& child) {
    TUdbDataBase other;
    connect(other);
    other.SetConnected(true);
    TUdbTable d;
    d.SetDataBase(&other);
    d.SetTableName("BM");
    d.Open();
    char name[16];
    for (int n = 1;; ++n) {
      if (!d.Locate("BMMC", Variant(AnsiString(n == 1 ? "v000000" : name)), TLocateOptions()))
        throw std::runtime_error("the named section is gone");
      d.Edit();
      std::snprintf(name, sizeof name, "v%06d", n);
      d.FieldByName("BMMC")->SetAsString(name);
      d.Post();
      child.Ready();
      if (child.StopAsked(0)) break;
    }
  });
  ASSERT_TRUE(writer.Started()) << "the writer did not start: " << writer.Finish();

  TUdbQuery q;
  q.SetDataBase(&db);
  q.SQL()->SetText("select g.ZGBH, d.BMMC from GZK g, BM d where g.BM = d.BM order by g.ZGBH");
  int mostNames = 0;
  for (int run = 0; run < 3 && mostNames < 3; ++run) {
    q.Open();
    int rows = 0, named = 0, last = -1, names = 0;
    for (q.First(); !q.Eof(); q.Next(), ++rows) {
      const AnsiString name = q.FieldByName("BMMC")->AsString();
      if (name.c_str()[0] != 'v') continue;
      ++named;
      const int n = std::atoi(name.c_str() + 1);
      ASSERT_GE(n, last) << "employee " << q.FieldByName("ZGBH")->AsString().c_str()
                         << " shows a name older than the one before";
      if (n != last) ++names;
      last = n;
    }
    q.Close();
    EXPECT_EQ(rows, kEmployees * kSections);
    EXPECT_EQ(named, kEmployees);
    mostNames = std::max(mostNames, names);
  }
  EXPECT_EQ(writer.Finish(), "");
  EXPECT_GE(mostNames, 3) << "the writer was kept out while the join ran";
}

// Another copy of the program keeps changing the department a query reads:
// pay items and names rewritten together (the name spells the pay item),
// employees added and removed, each change committed at once.  A result,
// once open, is what the statement read: walked again, backwards, by
// record number, by Locate and by bookmark while the commits go on, it
// shows the same rows in the same order, and every row is one whole
// commit's (its name spells its pay item).  The next run sees the commits.
TEST(UdbQueryResultProcesses, CommitsOfAnotherProcessLeaveAnOpenResultAsItWasRead) {
  constexpr int kRows = 2000;
  ScratchDir dir;
  auto connect = [&dir](TUdbDataBase& db) { ConnectUnflushed(db, dir, "result.udb"); };
  auto nameFor = [](int pay, int code) { return "n" + std::to_string(pay) + "-" + std::to_string(code % 7); };
  TUdbDataBase db;
  connect(db);
  db.CreateDatabase();
  db.SetConnected(true);
  {
    TUdbTable t;
    t.SetDataBase(&db);
    t.SetTableName("PAY");
    t.FieldDefs()->Add("CODE", ftInteger);
    t.FieldDefs()->Add("DEPT", ftString, 4);
    t.FieldDefs()->Add("NAME", ftString, 16);
    t.FieldDefs()->Add("P1", ftInteger);
    t.IndexDefs()->Add("ByCode", "CODE", TIndexOptions() << ixPrimary);
    t.IndexDefs()->Add("ByDept", "DEPT", TIndexOptions());
    t.CreateTable();
    t.Open();
    db.StartTransaction();
    for (int code = 0; code < kRows; ++code) {
      t.Append();
      t.FieldByName("CODE")->SetAsInteger(code);
      t.FieldByName("DEPT")->SetAsString(code % 3 == 0 ? "01" : "02");
      t.FieldByName("NAME")->SetAsString(AnsiString(nameFor(code % 50, code)));
      t.FieldByName("P1")->SetAsInteger(code % 50);
      t.Post();
    }
    db.Commit();
  }

  TOtherProcess writer([&connect, &nameFor](TOtherProcess::TChild& child) {
    TUdbDataBase other;
    connect(other);
    other.SetConnected(true);
    TUdbTable t;
    t.SetDataBase(&other);
    t.SetTableName("PAY");
    t.SetIndexName("ByCode");
    t.Open();
    int next = kRows;
    for (int n = 1;; ++n) {
      const int code = (n * 7919) % kRows;
      if (n % 5 == 0) {  // a new employee of the department
        t.Append();
        t.FieldByName("CODE")->SetAsInteger(next);
        t.FieldByName("DEPT")->SetAsString("01");
        t.FieldByName("NAME")->SetAsString(AnsiString(nameFor(n % 50, next)));
        t.FieldByName("P1")->SetAsInteger(n % 50);
        t.Post();
        ++next;
      } else if (n % 7 == 0 && t.FindKey({Variant(code)})) {
        t.Delete();
      } else if (t.FindKey({Variant(code)})) {
        t.Edit();
        const int pay = t.FieldByName("P1")->AsInteger() + 1;
        t.FieldByName("P1")->SetAsInteger(pay);
        t.FieldByName("NAME")->SetAsString(AnsiString(nameFor(pay, code)));
        t.Post();
      }
      child.Ready();
      if (child.StopAsked(1)) break;  // a millisecond between commits, as a clerk's are far apart
    }
  });
  ASSERT_TRUE(writer.Started()) << "the writer did not start: " << writer.Finish();

  TUdbQuery q;
  q.SetDataBase(&db);
  q.SQL()->SetText("select CODE, NAME, P1 from PAY where DEPT = '01' order by NAME, CODE");
  struct TRowSeen {
    int code;
    std::string name;
    int pay;
    bool operator==(const TRowSeen&) const = default;
  };
  auto row = [&q] {
    return TRowSeen{q.FieldByName("CODE")->AsInteger(), std::string(q.FieldByName("NAME")->AsString()),
                    q.FieldByName("P1")->AsInteger()};
  };
  std::vector<TRowSeen> previous;
  int runsThatDiffer = 0;
  for (int run = 0; run < 6; ++run) {
    SCOPED_TRACE(run);
    q.Open();
    std::vector<TRowSeen> read;
    for (q.First(); !q.Eof(); q.Next()) {
      read.push_back(row());
      ASSERT_EQ(read.back().name, nameFor(read.back().pay, read.back().code)) << "half a commit in a row";
    }
    ASSERT_GT(read.size(), 400u);
    for (int again = 0; again < 3; ++again) {
      ::usleep(20000);  // the writer commits meanwhile
      std::vector<TRowSeen> walk;
      for (q.First(); !q.Eof(); q.Next()) walk.push_back(row());
      ASSERT_EQ(walk, read);
      std::vector<TRowSeen> back;
      for (q.Last(); !q.Bof(); q.Prior()) back.push_back(row());
      std::reverse(back.begin(), back.end());
      ASSERT_EQ(back, read);
      const size_t at = read.size() * static_cast<size_t>(again + 1) / 4;
      q.SetRecNo(static_cast<int>(at + 1));
      EXPECT_EQ(row(), read[at]);
      TBookmark mark = q.GetBookmark();
      ASSERT_TRUE(q.Locate("CODE", Variant(read.front().code), TLocateOptions()));
      EXPECT_EQ(q.RecNo(), 1);
      q.GotoBookmark(mark);
      TDataSet::FreeBookmark(mark);
      EXPECT_EQ(row(), read[at]);
      EXPECT_EQ(q.RecordCount(), static_cast<int>(read.size()));
    }
    q.Close();
    if (!previous.empty() && previous != read) ++runsThatDiffer;
    previous = read;
  }
  EXPECT_EQ(writer.Finish(), "");
  EXPECT_GE(runsThatDiffer, 3) << "the runs did not see the other process's commits";
}

// A unit's employees are found through the unit index, leaf by leaf.
// Another copy of the program saves employees into that unit and into the
// units whose keys lie just below and just above it, one save at a time,
// splitting the leaves the unit's keys lie in.  Every run of the statement
// gives exactly the unit's employees of one moment: every one saved before
// it and, of the new ones (codes in the order saved), a first few without a
// gap, none of another unit.  After the last save a run gives them all.
TEST(UdbQueryResultProcesses, AUnitsEmployeesAreReadWholeWhileAnotherCopySavesIntoItAndItsNeighbours) {
  constexpr int kRows = 3000;
  const char* const kUnits[] = {"010306", "010307", "010308"};
  ScratchDir dir;
  auto connect = [&dir](TUdbDataBase& db) { ConnectUnflushed(db, dir, "unit.udb"); };
  auto append = [&kUnits](TUdbTable& t, int code) {
    t.Append();
    t.FieldByName("CODE")->SetAsInteger(code);
    t.FieldByName("UNIT")->SetAsString(kUnits[code % 3]);
    t.FieldByName("NAME")->SetAsString(AnsiString("n" + std::to_string(code)));
    t.Post();
  };
  TUdbDataBase db;
  connect(db);
  db.CreateDatabase();
  db.SetConnected(true);
  {
    TUdbTable t;
    t.SetDataBase(&db);
    t.SetTableName("PAY");
    t.FieldDefs()->Add("CODE", ftInteger);
    t.FieldDefs()->Add("UNIT", ftString, 6);
    t.FieldDefs()->Add("NAME", ftString, 12);
    t.IndexDefs()->Add("ByCode", "CODE", TIndexOptions() << ixPrimary);
    t.IndexDefs()->Add("ByUnit", "UNIT", TIndexOptions());
    t.CreateTable();
    t.Open();
    db.StartTransaction();
    for (int code = 0; code < kRows; ++code) append(t, code);
    db.Commit();
  }

  TOtherProcess writer([&connect, &append](TOtherProcess::TChild& child) {
    TUdbDataBase other;
    connect(other);
    other.SetConnected(true);
    TUdbTable t;
    t.SetDataBase(&other);
    t.SetTableName("PAY");
    t.Open();
    for (int code = kRows;; ++code) {
      append(t, code);  // saved at once
      child.Ready();
      if (code >= kRows + 3000 || child.StopAsked(0)) break;
    }
  });
  ASSERT_TRUE(writer.Started()) << "the writer did not start: " << writer.Finish();

  TUdbQuery q;
  q.SetDataBase(&db);
  q.SQL()->SetText("select CODE, UNIT from PAY where UNIT = '010307' order by CODE");
  auto run = [&q] {
    std::vector<int> codes;
    q.Open();
    for (q.First(); !q.Eof(); q.Next()) {
      EXPECT_EQ(q.FieldByName("UNIT")->AsString(), "010307") << "code " << q.FieldByName("CODE")->AsInteger();
      codes.push_back(q.FieldByName("CODE")->AsInteger());
    }
    q.Close();
    return codes;
  };
  // The unit's codes are 1, 4, 7, ...: every one below `end`, none above.
  auto wholeUpTo = [](const std::vector<int>& codes) {
    int expected = 1;
    for (int code : codes) {
      if (code != expected) return -1;
      expected += 3;
    }
    return expected;
  };
  int runs = 0, grew = 0, last = 0;
  for (; runs < 200 && !::testing::Test::HasFailure(); ++runs) {
    const std::vector<int> codes = run();
    const int end = wholeUpTo(codes);
    ASSERT_GE(end, kRows) << "run " << runs << ": " << codes.size() << " codes, not the unit's of one moment";
    if (end > last) ++grew;
    last = end;
    if (end >= kRows + 3000) break;
  }
  EXPECT_EQ(writer.Finish(), "");
  int saved = 0;
  {
    TUdbTable t;
    t.SetDataBase(&db);
    t.SetTableName("PAY");
    t.Open();
    for (t.First(); !t.Eof(); t.Next()) saved += t.FieldByName("UNIT")->AsString() == "010307";
  }
  const std::vector<int> all = run();
  EXPECT_GT(wholeUpTo(all), 0);
  EXPECT_EQ(static_cast<int>(all.size()), saved);
  EXPECT_GE(grew, 3) << "the runs did not see the other copy's saves";
}

// A statement's result lives in a memory table of its own connection: making
// it takes nothing of the file.  While another process holds the file's
// header for a transaction that grew another table, a SELECT here still
// runs, again and again, and reads its rows.
TEST(UdbQueryResultProcesses, AStatementRunsWhileAnotherProcessHoldsTheFileHeaderForItsTransaction) {
  ScratchDir dir;
  auto connect = [&dir](TUdbDataBase& db) {
    db.SetDirectory(AnsiString(dir.Native()));
    db.SetDataBaseName("held.udb");
  };
  TUdbDataBase db;
  connect(db);
  db.CreateDatabase();
  db.SetConnected(true);
  for (const char* name : {"PAY", "LOG"}) {
    TUdbTable t;
    t.SetDataBase(&db);
    t.SetTableName(name);
    t.FieldDefs()->Add("CODE", ftInteger);
    t.FieldDefs()->Add("NAME", ftString, 16);
    t.IndexDefs()->Add("ByCode", "CODE", TIndexOptions() << ixPrimary);
    t.CreateTable();
    if (std::string(name) == "LOG") continue;
    t.Open();
    for (int code = 1; code <= 30; ++code) {
      t.Append();
      t.FieldByName("CODE")->SetAsInteger(code);
      t.FieldByName("NAME")->SetAsString(AnsiString("n" + std::to_string(code)));
      t.Post();
    }
  }

  TOtherProcess writer([&connect](TOtherProcess::TChild& child) {
    TUdbDataBase other;
    connect(other);
    other.SetConnected(true);
    TUdbTable t;
    t.SetDataBase(&other);
    t.SetTableName("LOG");
    t.Open();
    other.StartTransaction();
    for (int code = 1; code <= 200; ++code) {  // pages taken: the header is held to the end
      t.Append();
      t.FieldByName("CODE")->SetAsInteger(code);
      t.FieldByName("NAME")->SetAsString("held");
      t.Post();
    }
    child.Ready();
    child.AwaitStop();
    other.Commit();
  });
  ASSERT_TRUE(writer.Started()) << "the writer did not start: " << writer.Finish();

  TUdbQuery q;
  q.SetDataBase(&db);
  q.SQL()->SetText("select CODE, NAME from PAY where CODE > 10 order by NAME");
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    EXPECT_NO_THROW(q.Open());
    if (!q.Active()) break;
    int rows = 0;
    for (q.First(); !q.Eof(); q.Next()) ++rows;
    EXPECT_EQ(rows, 20);
    q.Close();
  }
  EXPECT_EQ(writer.Finish(), "");
}

// A table of an integer code (its primary key) and an integer value.
void CreateCodeValueTable(TUdbDataBase& db, const char* name) {
  TUdbTable t;
  t.SetDataBase(&db);
  t.SetTableName(name);
  t.FieldDefs()->Add("CODE", ftInteger);
  t.FieldDefs()->Add("V", ftInteger);
  t.IndexDefs()->Add("ByCode", "CODE", TIndexOptions() << ixPrimary);
  t.CreateTable();
}

// A row whose value is its code.
void AppendCodeValue(TUdbTable& t, int code) {
  t.Append();
  t.FieldByName("CODE")->SetAsInteger(code);
  t.FieldByName("V")->SetAsInteger(code);
  t.Post();
}

// The sum of V and the number of rows of PAY, as db reads them now.
std::pair<long long, int> SumAndCountOfPay(TUdbDataBase& db) {
  TUdbQuery q;
  q.SetDataBase(&db);
  q.SQL()->SetText("select sum(V), count(*) from PAY");
  q.Open();
  return {std::llround(q.Fields()->Fields(0)->AsFloat()), q.Fields()->Fields(1)->AsInteger()};
}

// Another copy of the program changes every row of a table inside its
// transaction, walking it in the order of the file as an UPDATE in its own
// transaction does, and holds the transaction open.  Copies that connect
// meanwhile run a SELECT of the table, again and again, and read it as
// last committed; once the transaction is committed, the new values.
TEST(UdbQueryResultProcesses, CopiesConnectingDuringAnUpdateInATransactionReadTheCommittedTable) {
  constexpr int kRows = 120;
  ScratchDir dir;
  auto connect = [&dir](TUdbDataBase& db) {
    db.SetDirectory(AnsiString(dir.Native()));
    db.SetDataBaseName("update.udb");
  };
  {
    TUdbDataBase db;
    connect(db);
    db.CreateDatabase();
    db.SetConnected(true);
    CreateCodeValueTable(db, "PAY");
    TUdbTable t;
    t.SetDataBase(&db);
    t.SetTableName("PAY");
    t.Open();
    for (int code = 1; code <= kRows; ++code) AppendCodeValue(t, code);
  }
  // The sum of V and the rows, as a copy that connects now reads them.
  auto readInNewCopy = [&connect]() -> std::pair<long long, int> {
    TUdbDataBase db;
    connect(db);
    db.SetConnected(true);
    return SumAndCountOfPay(db);
  };
  const std::pair<long long, int> before{kRows * (kRows + 1) / 2, kRows};
  const std::pair<long long, int> after{before.first + 1000LL * kRows, kRows};

  TOtherProcess writer([&connect](TOtherProcess::TChild& child) {
    TUdbDataBase other;
    connect(other);
    other.SetConnected(true);
    TUdbTable t;
    t.SetDataBase(&other);
    t.SetTableName("PAY");
    t.Open();
    t.SetStorageOrder(true);
    other.StartTransaction();
    int rows = 0;
    for (t.First(); !t.Eof(); t.Next(), ++rows) {
      t.Edit();
      t.FieldByName("V")->SetAsInteger(t.FieldByName("V")->AsInteger() + 1000);
      t.Post();
    }
    if (rows != kRows) throw std::runtime_error("the walk met " + std::to_string(rows) + " rows");
    child.Ready();
    child.AwaitStop();
    other.Commit();
  });
  ASSERT_TRUE(writer.Started()) << "the writer did not start: " << writer.Finish();
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    std::pair<long long, int> seen;
    ASSERT_NO_THROW(seen = readInNewCopy());
    EXPECT_EQ(seen, before);
  }
  ASSERT_EQ(writer.Finish(), "");
  EXPECT_EQ(readInNewCopy(), after);
}

// A total run inside a transaction walks its table in the order of the
// file, listing the table's blocks under the database header's read lock;
// the transaction keeps the table's lock to its end, not that one.  So
// another copy of the program saving new rows into another table - each a
// save of its own, then many in one transaction, their records and keys
// taking new pages - commits while the total's transaction is open, and the
// total run again inside it reads what it read.
TEST(UdbQueryResultProcesses, AnotherCopysSavesTakingNewPagesCommitWhileATotalRunsInATransaction) {
  constexpr int kRows = 120, kSaved = 200;
  ScratchDir dir;
  auto connect = [&dir](TUdbDataBase& db, int retries) {
    db.SetDirectory(AnsiString(dir.Native()));
    db.SetDataBaseName("totals.udb");
    db.SetLockRetryMaximum(retries);
    db.SetLockRetryInterval(10);
  };
  auto openTable = [](TUdbTable& t, TUdbDataBase& db, const char* name) {
    t.SetDataBase(&db);
    t.SetTableName(name);
    t.Open();
  };
  TUdbDataBase db;
  connect(db, 200);
  db.CreateDatabase();
  db.SetConnected(true);
  for (const char* name : {"PAY", "NEWROWS"}) CreateCodeValueTable(db, name);
  {
    TUdbTable t;
    openTable(t, db, "PAY");
    for (int code = 1; code <= kRows; ++code) AppendCodeValue(t, code);
  }
  const auto total = [&db] { return SumAndCountOfPay(db); };
  const std::pair<long long, int> expected{kRows * (kRows + 1) / 2, kRows};
  db.StartTransaction();
  ASSERT_EQ(total(), expected);
  // Refused, each save would wait out a commit's patience (6 s here).
  TOtherProcess saver([&](TOtherProcess::TChild& child) {
    child.Ready();
    TUdbDataBase other;
    connect(other, 20);
    other.SetConnected(true);
    TUdbTable t;
    openTable(t, other, "NEWROWS");
    for (int code = 1; code <= kSaved; ++code) AppendCodeValue(t, code);
    other.StartTransaction();
    for (int code = kSaved + 1; code <= 2 * kSaved; ++code) AppendCodeValue(t, code);
    other.Commit();
  });
  ASSERT_TRUE(saver.Started()) << saver.Finish();
  EXPECT_EQ(saver.Finish(), "");
  EXPECT_EQ(total(), expected);
  db.Commit();
  TUdbTable t;
  openTable(t, db, "NEWROWS");
  int code = 0;
  for (t.First(); !t.Eof(); t.Next()) {
    ++code;
    EXPECT_EQ(t.FieldByName("CODE")->AsInteger(), code);
    EXPECT_EQ(t.FieldByName("V")->AsInteger(), code);
  }
  EXPECT_EQ(code, 2 * kSaved);
}

}  // namespace

namespace {

// A pay table on disk: an indexed code, a department, an amount in cents
// (null where the cents are kNoAmount) and an unindexed count.  Rows are
// appended in the order given; the codes listed in gone are then deleted,
// so that a walk in storage order meets free blocks between live records.
constexpr long long kNoAmount = -1'000'000'000'000'000LL;

struct TPayRow {
  std::string code, dept;
  long long cents;
  int n;
};

// A statement checks its table names against the catalogue and opens its
// tables by their definitions, both kept by the connection while the
// catalogue is unchanged.  Tables another connection makes meanwhile are
// what the next statement finds, with their own fields.
TEST_F(UdbQueryTest, AnotherConnectionsNewTablesReachTheNextStatement) {
  Sql("select count(*) from gzk");
  q.Open();  // the names and gzk's definition kept
  q.Close();
  TUdbDataBase other;
  other.SetFileSystem(&env.fs);
  other.SetDataBaseName("GZ.udb");
  other.SetConnected(true);
  auto made = [&other](const char* table, const char* second, TFieldType type, const Variant& value) {
    TUdbTable t;
    t.SetDataBase(&other);
    t.SetTableName(table);
    t.FieldDefs()->Add("CODE", ftInteger);
    t.FieldDefs()->Add(second, type, type == ftString ? 10 : 0);
    t.IndexDefs()->Add("ByCode", "CODE", TIndexOptions() << ixPrimary);
    t.CreateTable();
    t.Open();
    t.Append();
    t.FieldByName("CODE")->SetAsInteger(1);
    t.FieldByName(second)->SetAsVariant(value);
    t.Post();
  };
  made("NEWT", "V", ftInteger, Variant(7));
  Sql("select V from NEWT");
  q.Open();
  EXPECT_EQ(q.FieldByName("V")->AsInteger(), 7);
  q.Close();
  Sql("select count(*) from gzk");
  q.Open();  // the list with NEWT kept
  q.Close();
  made("NEWU", "W", ftString, Variant(AnsiString("neu")));
  Sql("select W from NEWU");
  q.Open();
  EXPECT_EQ(q.FieldByName("W")->AsString(), "neu");
  q.Close();
}

// Another copy of the program makes table after table, each with one row
// holding its number; after each it says which is the newest and waits
// until this copy has looked.  Meanwhile this copy runs statements over a
// table of its own, then, told of a new table, finds it with its row.  The
// maker is never kept out for long: none of its catalogue changes times
// out.
TEST(UdbQueryCatalogueProcesses, TablesAnotherCopyMakesReachTheNextStatement) {
  constexpr int kTables = 25;
  ScratchDir dir;
  auto connect = [&dir](TUdbDataBase& db) { ConnectUnflushed(db, dir, "catalogue.udb"); };
  {
    TUdbDataBase db;
    connect(db);
    db.CreateDatabase();
    db.SetConnected(true);
    CreateCodeValueTable(db, "BASE");
    TUdbTable t;
    t.SetDataBase(&db);
    t.SetTableName("BASE");
    t.Open();
    for (int code = 1; code <= 50; ++code) AppendCodeValue(t, code);
  }
  // [0]: the newest table the maker has committed, [1]: the newest this
  // copy has looked at.
  void* shared = ::mmap(nullptr, 2 * sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  auto* made = new (shared) std::atomic<int>[2]{0, 0};
  TOtherProcess maker([&connect, made](TOtherProcess::TChild& child) {
    TUdbDataBase other;
    connect(other);
    other.SetConnected(true);
    child.Ready();
    for (int k = 1; k <= kTables; ++k) {
      const std::string name = "T" + std::to_string(k);
      CreateCodeValueTable(other, name.c_str());
      {
        TUdbTable t;
        t.SetDataBase(&other);
        t.SetTableName(name.c_str());
        t.Open();
        AppendCodeValue(t, k);
      }
      made[0].store(k);
      while (made[1].load() < k)
        if (child.StopAsked(1)) return;
    }
    child.AwaitStop();
  });
  ASSERT_TRUE(maker.Started()) << "the maker did not start: " << maker.Finish();
  TUdbDataBase db;
  connect(db);
  db.SetConnected(true);
  TUdbQuery q;
  q.SetDataBase(&db);
  int seen = 0, between = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (seen < kTables && std::chrono::steady_clock::now() < until) {
    const int newest = made[0].load();
    if (newest == seen) {
      q.SQL()->SetText("select count(*) from BASE");
      q.Open();
      ASSERT_EQ(q.Fields()->Fields(0)->AsInteger(), 50);
      q.Close();
      ++between;
      continue;
    }
    SCOPED_TRACE(newest);
    q.SQL()->SetText(("select V from T" + std::to_string(newest)).c_str());
    ASSERT_NO_THROW(q.Open());
    ASSERT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.FieldByName("V")->AsInteger(), newest);
    q.Close();
    seen = newest;
    made[1].store(seen);
  }
  EXPECT_EQ(maker.Finish(), "");
  EXPECT_EQ(seen, kTables);
  EXPECT_GT(between, 0);
  ::munmap(shared, 2 * sizeof(std::atomic<int>));
}

void MakePayTable(TUdbDataBase& db, const std::vector<TPayRow>& rows, const std::vector<std::string>& gone) {
  TUdbTable t;
  t.SetDataBase(&db);
  t.SetTableName("PAY");
  t.FieldDefs()->Add("CODE", ftString, 12);
  t.FieldDefs()->Add("DEPT", ftString, 4);
  t.FieldDefs()->Add("AMT", ftFloat);
  t.FieldDefs()->Add("N", ftInteger);
  t.IndexDefs()->Add("ByCode", "CODE", TIndexOptions());
  t.CreateTable();
  t.Open();
  db.StartTransaction();
  for (const TPayRow& r : rows) {
    t.Append();
    t.FieldByName("CODE")->SetAsString(AnsiString(r.code));
    t.FieldByName("DEPT")->SetAsString(AnsiString(r.dept));
    if (r.cents != kNoAmount) t.FieldByName("AMT")->SetAsFloat(static_cast<double>(r.cents) / 100);
    t.FieldByName("N")->SetAsInteger(r.n);
    t.Post();
  }
  for (const std::string& c : gone)
    if (t.FindKey({Variant(AnsiString(c))})) t.Delete();
  db.Commit();
}

void ConnectTo(TUdbDataBase& db, const ScratchDir& dir) {
  db.SetDirectory(AnsiString(dir.Native()));
  db.SetDataBaseName("pay.udb");
  db.SetFlushPolicy(fpNone);
}

// The cents of a SUM column as read back (a sum of amounts in cents is
// exact to the cent).
long long CentsOf(TField* f) { return std::llround(f->AsFloat() * 100); }

}  // namespace

// SUM over the whole table and GROUP BY over the stored rows, walked in
// storage order past deleted records, give the totals of the live rows to
// the cent: nulls add nothing, an empty table sums to null, one group and
// interleaved groups alike, and amounts from a cent to a trillion.
TEST(UdbQueryAggregates, SumsAndGroupsOfTheStoredRowsAreTheLiveRowsTotalsToTheCent) {
  struct TCase {
    const char* what;
    std::vector<TPayRow> rows;
    std::vector<std::string> gone;
  };
  std::vector<TCase> cases;
  cases.push_back({"empty table", {}, {}});
  cases.push_back({"every row deleted", {{"A1", "0101", 500, 1}, {"A2", "0101", 700, 2}}, {"A1", "A2"}});
  {
    TCase c{"one group, nulls and edge amounts", {}, {}};
    const long long edges[] = {1, -1, 99, 999999999999, 1234567890123456, -1234567890123456, 10, kNoAmount};
    for (int i = 0; i < 2400; ++i) {
      char code[16];
      std::snprintf(code, sizeof code, "0101%06d", i);
      c.rows.push_back({code, "0101", edges[i % 8], i});
      if (i % 7 == 3) c.gone.push_back(code);
    }
    cases.push_back(c);
  }
  {
    TCase c{"interleaved groups past deleted runs", {}, {}};
    for (int i = 0; i < 5000; ++i) {
      char code[16];
      std::snprintf(code, sizeof code, "%04d%06d", 101 + (i * 37) % 5, i);
      c.rows.push_back({code, std::string(code, 4), i % 13 == 0 ? kNoAmount : (i * 7919LL) % 1000000 - 300000, i});
      // Whole runs of records deleted (a batch may begin or end on free
      // blocks) and single ones between.
      if ((i / 300) % 4 == 1 || i % 11 == 5) c.gone.push_back(code);
    }
    cases.push_back(c);
  }
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    {
      TUdbDataBase db;
      ConnectTo(db, dir);
      db.CreateDatabase();
      db.SetConnected(true);
      MakePayTable(db, c.rows, c.gone);
    }
    std::map<std::string, long long> groups;
    std::map<std::string, int> counts;
    long long total = 0;
    int live = 0;
    for (const TPayRow& r : c.rows) {
      if (std::find(c.gone.begin(), c.gone.end(), r.code) != c.gone.end()) continue;
      ++live;
      ++counts[r.code.substr(0, 4)];
      groups[r.code.substr(0, 4)] += r.cents == kNoAmount ? 0 : r.cents;
      total += r.cents == kNoAmount ? 0 : r.cents;
    }
    TUdbDataBase db;
    ConnectTo(db, dir);
    db.SetConnected(true);
    TUdbQuery q;
    q.SetDataBase(&db);
    q.SQL()->SetText("select sum(AMT), count(*) from PAY");
    q.Open();
    ASSERT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.Fields()->Fields(1)->AsInteger(), live);
    if (live == 0)
      EXPECT_TRUE(q.Fields()->Fields(0)->IsNull());
    else
      EXPECT_EQ(CentsOf(q.Fields()->Fields(0)), total);
    q.Close();
    q.SQL()->SetText("select copy(CODE, 1, 4) as U, sum(AMT) as S, count(*) as C from PAY group by U");
    q.Open();
    std::map<std::string, long long> gotSums;
    std::map<std::string, int> gotCounts;
    for (q.First(); !q.Eof(); q.Next()) {
      const std::string key = q.FieldByName("U")->AsString().c_str();
      gotSums[key] = CentsOf(q.FieldByName("S"));
      gotCounts[key] = q.FieldByName("C")->AsInteger();
    }
    q.Close();
    EXPECT_EQ(gotSums, groups);
    EXPECT_EQ(gotCounts, counts);
  }
}

// Aggregates of float fields over a whole table are folded from the
// stored records batch by batch once the first row has made the result
// row.  Every value is bit for bit what stepping through the rows gives
// (a cancel handler makes the scan step): nulls among the values and as
// the first row, deleted runs across batch ends, every aggregate kind, and
// statements that must step (a WHERE, an integer field).
TEST(UdbQueryAggregates, TotalsFoldedFromTheStoredRecordsAreThoseOfTheRowByRowScan) {
  std::vector<TPayRow> rows;
  std::vector<std::string> gone;
  const long long edges[] = {1234567890123456, -1234567890123455, 3, 99999, -7};
  for (int i = 0; i < 3300; ++i) {
    char code[16];
    std::snprintf(code, sizeof code, "0101%06d", i);
    const long long cents =
        i % 9 == 0 ? kNoAmount : i % 97 == 5 ? edges[i / 97 % 5] : (i * 7919LL) % 100003 * 37 - 1'500'000;
    rows.push_back({code, "0101", cents, i % 50});
    if ((i / 400) % 3 == 1 || i % 13 == 2) gone.push_back(code);
  }
  ScratchDir dir;
  {
    TUdbDataBase db;
    ConnectTo(db, dir);
    db.CreateDatabase();
    db.SetConnected(true);
    MakePayTable(db, rows, gone);
    // Amounts saved, then cleared: a null whose stored bytes were a value.
    TUdbTable t;
    t.SetDataBase(&db);
    t.SetTableName("PAY");
    t.Open();
    for (TPayRow& r : rows) {
      if (r.n % 11 != 4 || r.cents == kNoAmount || !t.FindKey({Variant(AnsiString(r.code))})) continue;
      t.Edit();
      t.FieldByName("AMT")->Clear();
      t.Post();
      r.cents = kNoAmount;
    }
  }
  TUdbDataBase db;
  ConnectTo(db, dir);
  db.SetConnected(true);
  struct TRun {
    std::vector<bool> nulls;
    std::vector<double> values;
  };
  auto run = [&db](const char* sql, bool stepping) {
    TUdbQuery q;
    q.SetDataBase(&db);
    q.SQL()->SetText(sql);
    if (stepping) q.InnerQuery()->OnCancelQuery = [](TObject*, bool& cancel) { cancel = false; };
    q.Open();
    TRun r;
    EXPECT_EQ(q.RecordCount(), 1);
    for (int i = 0; i < q.FieldCount(); ++i) {
      TField* f = q.Fields()->Fields(i);
      r.nulls.push_back(f->IsNull());
      r.values.push_back(f->IsNull() ? 0.0 : f->AsFloat());
    }
    return r;
  };
  const char* statements[] = {
      "select sum(AMT) from PAY",
      "select count(*), sum(AMT), avg(AMT), min(AMT), max(AMT), stdev(AMT) from PAY",
      "select max(AMT) - min(AMT) as SPREAD, sum(AMT) * 2 + count(*) as T from PAY",
      "select sum(AMT), sum(AMT) from PAY",
      "select sum(AMT) from PAY where N < 40",
      "select sum(AMT), count(*) from PAY where N > 10",
      "select sum(N), sum(AMT) from PAY",
  };
  for (const char* sql : statements) {
    SCOPED_TRACE(sql);
    const TRun folded = run(sql, false);
    const TRun stepped = run(sql, true);
    EXPECT_EQ(folded.nulls, stepped.nulls);
    ASSERT_EQ(folded.values.size(), stepped.values.size());
    for (size_t i = 0; i < folded.values.size(); ++i)
      EXPECT_EQ(std::memcmp(&folded.values[i], &stepped.values[i], sizeof(double)), 0)
          << i << ": " << folded.values[i] << " vs " << stepped.values[i];
  }
  // The sum to the cent, told apart from the engine.
  long long total = 0;
  for (const TPayRow& r : rows)
    if (r.cents != kNoAmount && std::find(gone.begin(), gone.end(), r.code) == gone.end()) total += r.cents;
  TUdbQuery q;
  q.SetDataBase(&db);
  q.SQL()->SetText("select sum(AMT) from PAY");
  q.Open();
  EXPECT_EQ(CentsOf(q.Fields()->Fields(0)), total);
}

// While a total folds the table batch by batch, another process keeps
// adding rows of no amount and deleting them again, each change a commit
// of its own, so the table's blocks are listed anew between batches.
// Every row that stays through a total is counted exactly once: the total
// is always the kept rows' total to the cent.
TEST(UdbQueryAggregateProcesses, ATotalCountsEveryKeptRowOnceWhileAnotherProcessAddsAndDeletesRows) {
  std::vector<TPayRow> rows;
  std::vector<std::string> gone;
  long long total = 0;
  for (int i = 0; i < 6000; ++i) {
    char code[16];
    std::snprintf(code, sizeof code, "0101%06d", i);
    rows.push_back({code, "0101", 100 + i % 1000, i});
    // Free blocks among the kept rows, for the other process's new rows.
    if (i % 5 == 1) gone.push_back(code);
    else total += 100 + i % 1000;
  }
  ScratchDir dir;
  {
    TUdbDataBase db;
    ConnectTo(db, dir);
    db.CreateDatabase();
    db.SetConnected(true);
    MakePayTable(db, rows, gone);
  }
  TOtherProcess churner([&dir](TOtherProcess::TChild& child) {
    TUdbDataBase other;
    ConnectTo(other, dir);
    other.SetLockRetryMaximum(500);
    other.SetLockRetryInterval(2);
    other.SetConnected(true);
    TUdbTable t;
    t.SetDataBase(&other);
    t.SetTableName("PAY");
    t.Open();
    for (int round = 0;; ++round) {
      for (int k = 0; k < 40; ++k) {
        char code[16];
        std::snprintf(code, sizeof code, "Z%05d%04d", round, k);
        t.Append();
        t.FieldByName("CODE")->SetAsString(code);
        t.FieldByName("DEPT")->SetAsString("0999");
        if (k % 2 == 0) t.FieldByName("AMT")->SetAsFloat(0);
        t.FieldByName("N")->SetAsInteger(k);
        t.Post();
      }
      for (int k = 0; k < 40; k += 1 + round % 2) {
        char code[16];
        std::snprintf(code, sizeof code, "Z%05d%04d", round, k);
        if (t.FindKey({Variant(AnsiString(code))})) t.Delete();
      }
      child.Ready();
      if (child.StopAsked(0)) return;
    }
  });
  ASSERT_TRUE(churner.Started()) << churner.Finish();
  TUdbDataBase db;
  ConnectTo(db, dir);
  db.SetLockRetryMaximum(500);
  db.SetLockRetryInterval(2);
  db.SetConnected(true);
  std::uint32_t stamp = 0;
  int moved = 0;
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE(i);
    TUdbQuery q;
    q.SetDataBase(&db);
    q.SQL()->SetText("select sum(AMT), count(*) from PAY");
    ASSERT_NO_THROW(q.Open());
    EXPECT_EQ(CentsOf(q.Fields()->Fields(0)), total);
    EXPECT_GE(q.Fields()->Fields(1)->AsInteger(), 4800);
    q.Close();
    TUdbTable t;
    t.SetDataBase(&db);
    t.SetTableName("PAY");
    t.Open();
    const std::uint32_t now = t.ChangeStamp();
    if (now != stamp) ++moved;
    stamp = now;
  }
  EXPECT_EQ(churner.Finish(), "");
  // The other process's commits came between the totals.
  EXPECT_GT(moved, 1);
}

// A condition no index answers reads every record of the table.  Between
// two statements of this connection another process edits, deletes and
// appends rows; the second statement selects exactly the rows as they are
// now, and inside this connection's transaction its own edits not yet
// committed.
TEST(UdbQueryFilterProcesses, AnUnindexedConditionSelectsTheRowsAsAnotherProcessLeftThem) {
  constexpr int kRows = 3000;
  ScratchDir dir;
  std::map<std::string, int> model;  // code -> N of the live rows
  std::vector<TPayRow> rows;
  for (int i = 0; i < kRows; ++i) {
    char code[16];
    std::snprintf(code, sizeof code, "%04d%06d", 101 + i % 10, i);
    rows.push_back({code, std::string(code, 4), i, (i * 7919) % 10000});
    model[code] = rows.back().n;
  }
  TUdbDataBase db;
  ConnectTo(db, dir);
  db.CreateDatabase();
  db.SetConnected(true);
  MakePayTable(db, rows, {});

  TUdbQuery q;
  q.SetDataBase(&db);
  q.SQL()->SetText("select CODE, N from PAY where N < 2500 order by CODE");
  auto selected = [&q]() {
    std::vector<std::string> out;
    q.Open();
    for (q.First(); !q.Eof(); q.Next()) out.push_back(q.FieldByName("CODE")->AsString().c_str());
    q.Close();
    return out;
  };
  auto expected = [&model]() {
    std::vector<std::string> out;
    for (const auto& [code, n] : model)
      if (n < 2500) out.push_back(code);
    return out;
  };
  ASSERT_EQ(selected(), expected());
  // A float field's condition likewise (the appended rows' amounts are null
  // and fail it).
  std::map<std::string, long long> amounts;
  for (const TPayRow& r : rows) amounts[r.code] = r.cents;
  auto selectedByAmount = [&q]() {
    std::vector<std::string> out;
    q.SQL()->SetText("select CODE from PAY where AMT >= 29.5 order by CODE");
    q.Open();
    for (q.First(); !q.Eof(); q.Next()) out.push_back(q.FieldByName("CODE")->AsString().c_str());
    q.Close();
    q.SQL()->SetText("select CODE, N from PAY where N < 2500 order by CODE");
    return out;
  };
  auto expectedByAmount = [&model, &amounts]() {
    std::vector<std::string> out;
    for (const auto& [code, n] : model)
      if (amounts.count(code) != 0 && amounts[code] >= 2950) out.push_back(code);
    return out;
  };
  ASSERT_EQ(selectedByAmount(), expectedByAmount());

  // The other process: every fifth row's N moved across the bound, a run
  // of 400 rows and every thirteenth row deleted, 500 rows appended.
  const pid_t pid = ::fork();
  if (pid == 0) {
    int status = 1;
    try {
      TUdbDataBase other;
      ConnectTo(other, dir);
      other.SetConnected(true);
      TUdbTable t;
      t.SetDataBase(&other);
      t.SetTableName("PAY");
      t.SetIndexName("ByCode");
      t.Open();
      other.StartTransaction();
      for (int i = 0; i < kRows; ++i) {
        const TPayRow& r = rows[static_cast<size_t>(i)];
        if (!t.FindKey({Variant(AnsiString(r.code))})) throw std::runtime_error("row missing");
        if ((i >= 1000 && i < 1400) || i % 13 == 0) {
          t.Delete();
        } else if (i % 5 == 0) {
          t.Edit();
          t.FieldByName("N")->SetAsInteger(r.n < 2500 ? 2500 + r.n : r.n - 2500);
          t.Post();
        }
      }
      for (int i = 0; i < 500; ++i) {
        char code[16];
        std::snprintf(code, sizeof code, "9999%06d", i);
        t.Append();
        t.FieldByName("CODE")->SetAsString(code);
        t.FieldByName("DEPT")->SetAsString("9999");
        t.FieldByName("N")->SetAsInteger(i * 10);
        t.Post();
      }
      other.Commit();
      status = 0;
    } catch (...) {
    }
    _exit(status);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process failed";
  for (int i = 0; i < kRows; ++i) {
    const TPayRow& r = rows[static_cast<size_t>(i)];
    if ((i >= 1000 && i < 1400) || i % 13 == 0)
      model.erase(r.code);
    else if (i % 5 == 0)
      model[r.code] = r.n < 2500 ? 2500 + r.n : r.n - 2500;
  }
  for (int i = 0; i < 500; ++i) {
    char code[16];
    std::snprintf(code, sizeof code, "9999%06d", i);
    model[code] = i * 10;
  }
  EXPECT_EQ(selected(), expected());
  EXPECT_EQ(selectedByAmount(), expectedByAmount());

  // This connection's own edits inside its transaction, not committed.
  TUdbTable t;
  t.SetDataBase(&db);
  t.SetTableName("PAY");
  t.SetIndexName("ByCode");
  t.Open();
  db.StartTransaction();
  int k = 0;
  for (auto& [code, n] : model) {
    if (++k % 3 != 0) continue;
    ASSERT_TRUE(t.FindKey({Variant(AnsiString(code))}));
    t.Edit();
    n = n < 2500 ? 9000 : 1;
    t.FieldByName("N")->SetAsInteger(n);
    t.Post();
  }
  EXPECT_EQ(selected(), expected());
  db.Rollback();
  t.Close();
}

// --- source tables kept by the connection between statements ---------------

namespace {

// Every column of a statement's result as "name:type:size", then every
// value row by row, read through a query of its own on db.
std::vector<std::string> ResultOf(TUdbDataBase& db, const char* statement) {
  TUdbQuery q;
  q.SetDataBase(&db);
  q.SQL()->SetText(statement);
  q.Open();
  std::vector<std::string> seen;
  for (int i = 0; i < q.FieldCount(); ++i) {
    const TField* f = q.Fields()->Fields(i);
    seen.push_back(std::string(f->FieldName()) + ":" + std::to_string(static_cast<int>(f->DataType())) + ":" +
                   std::to_string(f->Size()));
  }
  for (q.First(); !q.Eof(); q.Next())
    for (int i = 0; i < q.FieldCount(); ++i) seen.push_back(std::string(q.Fields()->Fields(i)->AsString()));
  q.Close();
  return seen;
}

void MakeTableT(TUdbDataBase& db, int nameSize, TFieldType payType, const char* name, const char* pay) {
  TUdbTable t;
  t.SetDataBase(&db);
  t.SetTableName("T");
  t.FieldDefs()->Add("ID", ftInteger);
  t.FieldDefs()->Add("NAME", ftString, nameSize);
  t.FieldDefs()->Add("PAY", payType);
  t.IndexDefs()->Add("PK", "ID", TIndexOptions() << ixPrimary);
  t.CreateTable();
  t.Open();
  t.Append();
  t.FieldByName("ID")->SetAsInteger(1);
  t.FieldByName("NAME")->SetAsString(name);
  t.FieldByName("PAY")->SetAsString(pay);
  t.Post();
}

}  // namespace

// A statement's source table closes into its connection and the next
// statement on the table takes it over with its fields.  Another copy of
// the program changes the table between two statements: renamed and made
// anew (with other fields, or with the same names of another size and
// type), renamed away, or restructured or dropped while this copy let the
// file go.  The next statement shows the table as it is now, or 10024.
TEST(UdbQueryKeptTableProcesses, AStatementAfterAnotherProcessChangedTheTableSeesItAsItIsNow) {
  const std::string integer = std::to_string(static_cast<int>(ftInteger));
  const std::string text = std::to_string(static_cast<int>(ftString));
  const std::string real = std::to_string(static_cast<int>(ftFloat));
  struct TCase {
    const char* what;
    bool alone;  // the change needs the file to itself: this copy disconnects meanwhile
    std::function<void(TUdbDataBase&)> change;
    std::vector<std::string> after;  // `select` afterwards; empty: 10024
    const char* select = "select * from T";
  };
  const TCase cases[] = {
      {"renamed, and made anew with other fields", false,
       [](TUdbDataBase& db) {
         db.RenameTable("T", "U");
         TUdbTable t;
         t.SetDataBase(&db);
         t.SetTableName("T");
         t.FieldDefs()->Add("ID", ftInteger);
         t.FieldDefs()->Add("CODE", ftString, 6);
         t.IndexDefs()->Add("PK", "ID", TIndexOptions() << ixPrimary);
         t.CreateTable();
       },
       {"ID:" + integer + ":0", "CODE:" + text + ":6"}},
      {"renamed, and made anew with the same names, a shorter text and an integer", false,
       [](TUdbDataBase& db) {
         db.RenameTable("T", "U");
         MakeTableT(db, 4, ftInteger, "abcd", "7");
       },
       {"ID:" + integer + ":0", "NAME:" + text + ":4", "PAY:" + integer + ":0", "1", "abcd", "7"}},
      // The one index, of the same name and key size, over another field:
      // a search on ID must not walk it.
      {"renamed, and made anew with its index over another field", false,
       [](TUdbDataBase& db) {
         db.RenameTable("T", "U");
         TUdbTable t;
         t.SetDataBase(&db);
         t.SetTableName("T");
         t.FieldDefs()->Add("ID", ftInteger);
         t.FieldDefs()->Add("NAME", ftString, 20);
         t.FieldDefs()->Add("PAY", ftInteger);
         t.IndexDefs()->Add("PK", "PAY", TIndexOptions() << ixPrimary);
         t.CreateTable();
         t.Open();
         for (const auto& [id, name, pay] : {std::tuple{1, "first", 7}, std::tuple{2, "second", 1}}) {
           t.Append();
           t.FieldByName("ID")->SetAsInteger(id);
           t.FieldByName("NAME")->SetAsString(name);
           t.FieldByName("PAY")->SetAsInteger(pay);
           t.Post();
         }
       },
       {"NAME:" + text + ":20", "first"}, "select NAME from T where ID = 1"},
      {"renamed", false, [](TUdbDataBase& db) { db.RenameTable("T", "U"); }, {}},
      {"a field added", true,
       [](TUdbDataBase& db) {
         TUdbTable t;
         t.SetDataBase(&db);
         t.SetTableName("T");
         t.GetRestructureFieldDefs()->AddFieldDef("X", ftInteger, 0);
         t.RestructureTable();
       },
       {"ID:" + integer + ":0", "NAME:" + text + ":20", "PAY:" + real + ":0", "X:" + integer + ":0", "1",
        "first", "2.5", ""}},
      {"dropped", true, [](TUdbDataBase& db) { db.DeleteTable("T", false); }, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    TUdbDataBase db;
    CreateUnflushed(db, dir, "kept.udb");
    MakeTableT(db, 20, ftFloat, "first", "2.5");
    const std::vector<std::string> before = {"ID:" + integer + ":0", "NAME:" + text + ":20",
                                             "PAY:" + real + ":0", "1", "first", "2.5"};
    // The second statement runs on the table the first one gave back.
    ASSERT_EQ(ResultOf(db, "select * from T"), before);
    ASSERT_EQ(ResultOf(db, "select * from T"), before);
    if (c.alone) db.SetConnected(false);
    TOtherProcess other([&](TOtherProcess::TChild&) {
      TUdbDataBase changer;
      ConnectUnflushed(changer, dir, "kept.udb");
      changer.SetExclusive(c.alone);
      changer.SetConnected(true);
      c.change(changer);
    });
    other.Started();  // the change runs to its end without saying it is under way
    ASSERT_EQ(other.Finish(), "");
    if (c.alone) db.SetConnected(true);
    if (c.after.empty())
      EXPECT_UDB_ERROR(ResultOf(db, c.select), udberr::kNoSuchTable);
    else
      EXPECT_EQ(ResultOf(db, c.select), c.after);
  }
}

// The names a statement may use are the catalogue's as this connection
// last changed it, though the connection keeps them between statements:
// a table renamed, dropped or made anew (with a record of another length,
// which the kept table's rooms take) on the same connection is seen by the
// very next statement, inside a transaction as outside.
TEST(UdbQueryKeptTable, TheNextStatementSeesTheTablesThisConnectionRenamedDroppedOrMade) {
  const std::string integer = std::to_string(static_cast<int>(ftInteger));
  const std::string text = std::to_string(static_cast<int>(ftString));
  const std::string real = std::to_string(static_cast<int>(ftFloat));
  const std::string wide(180, 'w');
  struct TStep {
    const char* what;
    std::function<void(TUdbDataBase&)> change;
    const char* select;
    std::vector<std::string> after;  // empty: 10024
  };
  const TStep steps[] = {
      {"renamed away", [](TUdbDataBase& db) { db.RenameTable("T", "U"); }, "select * from T", {}},
      {"found under its new name in another letter case", [](TUdbDataBase&) {}, "select NAME from u",
       {"NAME:" + text + ":20", "first"}},
      {"made anew with a longer record", [&](TUdbDataBase& db) { MakeTableT(db, 200, ftInteger, wide.c_str(), "7"); },
       "select * from T",
       {"ID:" + integer + ":0", "NAME:" + text + ":200", "PAY:" + integer + ":0", "1", wide, "7"}},
      {"dropped", [](TUdbDataBase& db) { db.DeleteTable("T", false); }, "select * from T", {}},
      {"made anew with a shorter record", [](TUdbDataBase& db) { MakeTableT(db, 3, ftFloat, "abc", "1.5"); },
       "select * from T", {"ID:" + integer + ":0", "NAME:" + text + ":3", "PAY:" + real + ":0", "1", "abc", "1.5"}},
      {"dropped inside a transaction", [](TUdbDataBase& db) {
         db.StartTransaction();
         db.DeleteTable("U", false);
       },
       "select * from U", {}},
      {"back after the rollback", [](TUdbDataBase& db) { db.Rollback(); }, "select NAME from U",
       {"NAME:" + text + ":20", "first"}},
  };
  ScratchDir dir;
  TUdbDataBase db;
  CreateUnflushed(db, dir, "names.udb");
  db.SetConnected(false);
  db.SetExclusive(true);  // renames and drops need the file to this connection alone
  db.SetConnected(true);
  MakeTableT(db, 20, ftFloat, "first", "2.5");
  // Twice: the second statement runs on the names and the table the first kept.
  ASSERT_EQ(ResultOf(db, "select NAME from T").size(), 2u);
  ASSERT_EQ(ResultOf(db, "select NAME from T").size(), 2u);
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.what);
    step.change(db);
    for (int run = 0; run < 2; ++run) {
      if (step.after.empty())
        EXPECT_UDB_ERROR(ResultOf(db, step.select), udberr::kNoSuchTable);
      else
        EXPECT_EQ(ResultOf(db, step.select), step.after);
    }
  }
}

// A statement's WHERE goes to its kept table as a filter (or is judged by
// one, for a walk of every record), and the next statement of the same
// text on that table finds it parsed.  Another copy makes the table anew
// between two such statements with the same field names: its index over
// another field, or its fields in another order.  The statement reads
// the table as it is now, as a connection of its own reads it.
TEST(UdbQueryKeptTableProcesses, AConditionRunAgainAfterAnotherProcessMadeTheTableAnewReadsTheNewTable) {
  struct TRow {
    int id;
    const char* name;
    int pay;
  };
  struct TCase {
    const char* what;
    const char* statement;
    std::vector<const char*> fields;  // in the new table's order
    const char* keyField;             // of its one index, "PK"
  };
  const TCase cases[] = {
      // The first table's index over ID answers the condition; the new
      // one's, of the same name and key size, is over PAY.
      {"its index over another field", "select NAME from T where ID = 2", {"ID", "NAME", "PAY"}, "PAY"},
      {"its index over another field, a range", "select NAME from T where ID >= 2", {"ID", "NAME", "PAY"}, "PAY"},
      // The index over ID gives the candidates; each is judged by the
      // field NAME, now in another place.
      {"its fields in another order", "select ID from T where ID >= 1 and NAME = 'second'", {"ID", "PAY", "NAME"},
       "ID"},
      {"its fields in another order, a prefix", "select ID from T where ID > 0 and NAME like 'sec%'",
       {"PAY", "ID", "NAME"}, "ID"},
  };
  auto make = [](TUdbDataBase& db, const std::vector<const char*>& fields, const char* keyField,
                 const std::vector<TRow>& rows) {
    TUdbTable t;
    t.SetDataBase(&db);
    t.SetTableName("T");
    for (const char* f : fields) {
      if (std::strcmp(f, "NAME") == 0)
        t.FieldDefs()->Add(f, ftString, 20);
      else
        t.FieldDefs()->Add(f, ftInteger);
    }
    t.IndexDefs()->Add("PK", keyField, TIndexOptions() << ixPrimary);
    t.CreateTable();
    t.Open();
    for (const TRow& r : rows) {
      t.Append();
      t.FieldByName("ID")->SetAsInteger(r.id);
      t.FieldByName("NAME")->SetAsString(r.name);
      t.FieldByName("PAY")->SetAsInteger(r.pay);
      t.Post();
    }
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    TUdbDataBase db;
    CreateUnflushed(db, dir, "kept.udb");
    make(db, {"ID", "NAME", "PAY"}, "ID", {{1, "first", 20}, {2, "second", 10}, {3, "third", 30}});
    // The second statement runs on the table and the parse the first gave back.
    const std::vector<std::string> before = ResultOf(db, c.statement);
    ASSERT_EQ(ResultOf(db, c.statement), before);
    TOtherProcess other([&](TOtherProcess::TChild&) {
      TUdbDataBase changer;
      ConnectUnflushed(changer, dir, "kept.udb");
      changer.SetConnected(true);
      changer.RenameTable("T", "U");
      // Each row's values and places differ from the first table's.
      make(changer, c.fields, c.keyField, {{1, "zero", 2}, {2, "two", 3}, {3, "second", 1}, {4, "secondly", 4}});
    });
    other.Started();
    ASSERT_EQ(other.Finish(), "");
    TUdbDataBase fresh;
    ConnectUnflushed(fresh, dir, "kept.udb");
    fresh.SetConnected(true);
    const std::vector<std::string> expected = ResultOf(fresh, c.statement);
    fresh.SetConnected(false);
    ASSERT_NE(expected, before);
    EXPECT_EQ(ResultOf(db, c.statement), expected);
  }
}

// While a cursor of the connection holds the table open, its definition's
// open copy, and the field list that copy laid out, outlive each
// statement: the next statement's kept table finds that same list and
// takes what it worked out from it (where each field is read and written,
// the record checks, whether the kept fields still fit).  Another copy of
// the program makes the table anew between two statements, with the same
// field names in other places, of other sizes and types.  The statement
// reads and writes the new table as a connection of its own does.
TEST(UdbQueryKeptTableProcesses, ATableHeldOpenAndMadeAnewByAnotherProcessIsReadAndWrittenAsItIsNow) {
  struct TNewField {
    const char* name;
    TFieldType type;
    int size;
  };
  struct TCase {
    const char* what;
    std::vector<TNewField> fields;  // of the new table, in its order
    const char* third = "xx";       // the third row's name
  };
  const TCase cases[] = {
      {"the same fields in another order", {{"PAY", ftFloat, 0}, {"NAME", ftString, 20}, {"ID", ftInteger, 0}}},
      {"a shorter text and an integer pay", {{"ID", ftInteger, 0}, {"NAME", ftString, 6}, {"PAY", ftInteger, 0}}},
      {"a text field first", {{"NAME", ftString, 9}, {"ID", ftInteger, 0}, {"PAY", ftFloat, 0}}},
      // In the place of the old text, longer than it could be: a record
      // judged by the old table's layout would look damaged.
      {"a longer text", {{"ID", ftInteger, 0}, {"NAME", ftString, 40}, {"PAY", ftFloat, 0}},
       "a name of more than twenty bytes"},
  };
  const char* const reads[] = {"select * from T", "select NAME, PAY from T where ID = 2",
                               "select ID from T where NAME = 'two'"};
  const char* const change = "update T set PAY = PAY + 1, NAME = 'new' where ID = 2";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    TUdbDataBase db;
    CreateUnflushed(db, dir, "held.udb");
    MakeTableT(db, 20, ftFloat, "two", "2.5");
    TUdbTable holder;
    holder.SetDataBase(&db);
    holder.SetTableName("T");
    holder.Open();
    // Twice each: the second statement runs on what the first gave back.
    for (int round = 0; round < 2; ++round)
      for (const char* statement : reads) ASSERT_NO_THROW(ResultOf(db, statement)) << statement;
    TOtherProcess other([&](TOtherProcess::TChild&) {
      TUdbDataBase changer;
      ConnectUnflushed(changer, dir, "held.udb");
      changer.SetConnected(true);
      changer.RenameTable("T", "U");
      TUdbTable t;
      t.SetDataBase(&changer);
      t.SetTableName("T");
      for (const TNewField& f : c.fields) t.FieldDefs()->Add(f.name, f.type, f.size);
      t.IndexDefs()->Add("PK", "ID", TIndexOptions() << ixPrimary);
      t.CreateTable();
      t.Open();
      for (const auto& [id, name, pay] : {std::tuple{1, "one", 10}, std::tuple{2, "two", 20}, std::tuple{3, c.third, 30}}) {
        t.Append();
        t.FieldByName("ID")->SetAsInteger(id);
        t.FieldByName("NAME")->SetAsString(name);
        t.FieldByName("PAY")->SetAsInteger(pay);
        t.Post();
      }
    });
    other.Started();
    ASSERT_EQ(other.Finish(), "");
    auto freshResult = [&](const char* statement) {
      TUdbDataBase fresh;
      ConnectUnflushed(fresh, dir, "held.udb");
      fresh.SetConnected(true);
      std::vector<std::string> rows = ResultOf(fresh, statement);
      fresh.SetConnected(false);
      return rows;
    };
    for (const char* statement : reads) EXPECT_EQ(ResultOf(db, statement), freshResult(statement)) << statement;
    TUdbQuery update;
    update.SetDataBase(&db);
    update.SQL()->SetText(change);
    ASSERT_NO_THROW(update.ExecSQL());
    EXPECT_EQ(update.RowsAffected(), 1);
    const std::vector<std::string> after = freshResult("select ID, NAME, PAY from T order by ID");
    ASSERT_EQ(after.size(), 12u);
    EXPECT_EQ(std::vector<std::string>(after.begin() + 3, after.end()),
              (std::vector<std::string>{"1", "one", "10", "2", "new", "21", "3", c.third, "30"}));
    EXPECT_EQ(ResultOf(db, "select ID, NAME, PAY from T order by ID"), after);
    holder.Close();
  }
}

// Statements one after another on one connection, each source table taken
// over from the statement before with whatever that statement did to it
// (a pushed-down filter, a storage-order walk, a self-join's second
// cursor, a change through a writable table, a subquery), give the rows
// the same statement gives on a connection of its own.
TEST_F(UdbQueryTest, StatementsOnTablesTakenOverFromTheStatementBeforeGiveTheRowsOfAFreshConnection) {
  // A row whose code sorts first, stored last: the index order is not the
  // file's.
  Sql("insert into gzk (ZGBH, XM, BM, F01) values ('0001001', 'first', '0001', 700)");
  q.ExecSQL();
  const char* const statements[] = {
      "select zgbh, xm from gzk where bm = '0101'",
      "select count(*), sum(f01) from gzk",
      "select zgbh, f01 from gzk",
      "select a.zgbh, b.xm from gzk a, gzk b where a.bm = b.bm and a.zgbh < b.zgbh",
      "update gzk set f02 = f01 * 2 where bm like '01%'",
      "select zgbh, f02 from gzk",
      "select zgbh, f01 from gzk where f01 > 900 order by f01",
      "select zgbh from gzk where bm in (select bm from gzk where f01 > 1100)",
      "delete from gzk where zgbh = '0201001'",
      "select * from gzk",
  };
  TUdbDataBase fresh;
  fresh.SetFileSystem(&env.fs);
  fresh.SetDataBaseName("GZ.udb");
  for (const char* statement : statements) {
    SCOPED_TRACE(statement);
    if (std::strncmp(statement, "select", 6) != 0) {
      Sql(statement);
      ASSERT_NO_THROW(q.ExecSQL());
      EXPECT_GT(q.RowsAffected(), 0);
      continue;
    }
    fresh.SetConnected(true);
    std::vector<std::string> expected, seen;
    ASSERT_NO_THROW(expected = ResultOf(fresh, statement));
    fresh.SetConnected(false);
    ASSERT_GT(expected.size(), 1u);
    ASSERT_NO_THROW(seen = ResultOf(env.db, statement));
    EXPECT_EQ(seen, expected);
  }
}

// A kept table is handed to one statement at a time: queries open together
// on one connection, and a table named twice in one statement, each read
// through a cursor of its own, whichever were given back before.
TEST_F(UdbQueryTest, QueriesOpenTogetherNeverShareAKeptTable) {
  const std::vector<std::string> codes = {"0101001", "0101002", "0102001", "0102002", "0201001"};
  auto codesOf = [](TUdbQuery& query) {
    std::vector<std::string> seen;
    for (query.First(); !query.Eof(); query.Next()) seen.push_back(std::string(query.FieldByName("ZGBH")->AsString()));
    return seen;
  };
  auto open = [this](TUdbQuery& query) {
    query.SetDataBase(&env.db);
    query.SQL()->SetText("select zgbh from gzk");
    query.Open();
  };
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    TUdbQuery a, b, c;
    open(a);
    open(b);
    EXPECT_EQ(codesOf(a), codes);
    a.Close();  // its table kept
    open(c);    // takes it while b holds its own
    EXPECT_EQ(codesOf(b), codes);
    EXPECT_EQ(codesOf(c), codes);
    Sql("select a.zgbh from gzk a, gzk b where a.zgbh = b.zgbh");
    q.Open();
    EXPECT_EQ(Column("ZGBH").size(), codes.size());
    q.Close();
  }
}
