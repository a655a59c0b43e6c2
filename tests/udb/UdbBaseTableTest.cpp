// The edit cycle between two connections on one file, as two running
// copies of the program meet on one employee: a record one connection
// holds in edit is neither edited nor deleted by the other (10249 after
// the lock retries), an edit shows the record as stored, and a record
// deleted meanwhile refuses the edit (8708).  Each row of the table says
// what A does, what B does, what B is told and what is stored.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "UdbTestSupport.h"
#include "Udb/RestructureDefs.h"
#include "Udb/UdbDataBase.h"
#include "Udb/UdbTable.h"
#include "platform/data/Fields.h"
#include "tests/core/ScratchDir.h"

namespace {

void Connect(TUdbDataBase& db, const ScratchDir& dir) {
  db.SetDirectory(AnsiString(dir.Native()));
  db.SetDataBaseName("office.udb");
  // Few and short retries: a refusal is what the test waits for.
  db.SetLockRetryMaximum(2);
  db.SetLockRetryInterval(5);
}

void CreateOffice(const ScratchDir& dir) {
  TUdbDataBase db;
  Connect(db, dir);
  db.CreateDatabase();
  db.SetConnected(true);
  TUdbTable t;
  t.SetDataBase(&db);
  t.SetTableName("gzk");
  t.FieldDefs()->Add("ZGBH", ftString, 15);
  t.FieldDefs()->Add("F01", ftFloat);
  TIndexOptions primary;
  primary << ixPrimary;
  t.IndexDefs()->Add("ByZgbh", "ZGBH", primary);
  t.CreateTable();
  t.Open();
  for (const char* code : {"01010001", "01010002"}) {
    t.Append();
    t.FieldByName("ZGBH")->SetAsString(code);
    t.FieldByName("F01")->SetAsFloat(3000);
    t.Post();
  }
}

// One running copy: its connection and its gzk, on employee 01010001.
struct TCopy {
  explicit TCopy(const ScratchDir& dir) {
    Connect(db, dir);
    db.SetConnected(true);
    gzk.SetDataBase(&db);
    gzk.SetTableName("gzk");
    gzk.SetIndexName("ByZgbh");
    gzk.Open();
    gzk.First();
  }
  double Shown() { return gzk.FieldByName("F01")->AsFloat(); }
  TUdbDataBase db;
  TUdbTable gzk;
};

double Stored(const ScratchDir& dir, bool* present = nullptr) {
  TCopy reader(dir);
  if (present) *present = reader.gzk.FieldByName("ZGBH")->AsString() == "01010001";
  return reader.Shown();
}

struct TTwoCopiesCase {
  const char* name;
  std::function<void(TCopy&)> a;     // A first (its edit may stay open)
  std::function<void(TCopy&)> b;     // then B
  int bError;                        // what B is told: -1 nothing, else the engine's code
  double bShows;                     // B's screen afterwards
  std::function<void(TCopy&)> aEnd;  // A finishes
  bool stillThere;                   // employee 01010001 stored afterwards
  double stored;                     // its F01 when there
};

void EditTo(TCopy& c, double v) {
  c.gzk.Edit();
  c.gzk.FieldByName("F01")->SetAsFloat(v);
}

TEST(TUdbBaseTable, TwoConnectionsOnOneRecordTable) {
  const TTwoCopiesCase cases[] = {
      {"A edits, B edits: B refused", [](TCopy& a) { EditTo(a, 3100); }, [](TCopy& b) { EditTo(b, 3200); }, 10249,
       3000, [](TCopy& a) { a.gzk.Post(); }, true, 3100},
      {"A edits, B deletes: B refused, the row stays", [](TCopy& a) { EditTo(a, 3100); },
       [](TCopy& b) { b.gzk.Delete(); }, 10249, 3000, [](TCopy& a) { a.gzk.Post(); }, true, 3100},
      {"A edits in a transaction, B deletes: B refused",
       [](TCopy& a) {
         a.db.StartTransaction();
         EditTo(a, 3100);
         a.gzk.Post();
       },
       [](TCopy& b) { b.gzk.Delete(); }, 10249, 3000, [](TCopy& a) { a.db.Commit(); }, true, 3100},
      {"A saves first, B edits then: B sees A's value", [](TCopy& a) { EditTo(a, 3100), a.gzk.Post(); },
       [](TCopy& b) { b.gzk.Edit(); }, -1, 3100, [](TCopy&) {}, true, 3100},
      {"A deletes, B edits the shown row: B refused", [](TCopy& a) { a.gzk.Delete(); },
       [](TCopy& b) { b.gzk.Edit(); }, 8708, 3000, [](TCopy&) {}, false, 0},
      {"A edits and cancels, B deletes: the row goes",
       [](TCopy& a) {
         EditTo(a, 3100);
         a.gzk.Cancel();
       },
       [](TCopy& b) { b.gzk.Delete(); }, -1, 0, [](TCopy&) {}, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    CreateOffice(dir);
    TCopy a(dir), b(dir);
    ASSERT_DOUBLE_EQ(b.Shown(), 3000);
    c.a(a);
    const TCaughtError told = CatchUdb([&] { c.b(b); });
    EXPECT_EQ(told.code, c.bError) << told.message;
    if (c.bError != -1) {
      EXPECT_NE(b.gzk.State(), dsEdit);
      if (c.stillThere) {
        EXPECT_DOUBLE_EQ(b.Shown(), c.bShows);
      }
    } else if (c.stillThere) {
      EXPECT_DOUBLE_EQ(b.Shown(), c.bShows);
    }
    c.aEnd(a);
    if (b.gzk.State() == dsEdit) b.gzk.Cancel();
    bool present = false;
    const double stored = Stored(dir, &present);
    EXPECT_EQ(present, c.stillThere);
    if (c.stillThere) {
      EXPECT_DOUBLE_EQ(stored, c.stored);
    }
  }
}

// B asks to edit while another copy holds the row in edit and saves it a
// moment later: B's edit waits for the lock and then shows the value just
// saved, so that B's own save cannot put the older value back unseen.
TEST(TUdbBaseTable, AnEditThatWaitedForTheLockShowsTheValueSavedMeanwhile) {
  ScratchDir dir;
  CreateOffice(dir);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(ready[0]);
    int code = 1;
    try {
      TCopy a(dir);
      EditTo(a, 3100);
      const char go = 'A';
      if (::write(ready[1], &go, 1) == 1) {
        ::usleep(500 * 1000);
        a.gzk.Post();
        code = 0;
      }
    } catch (...) {
    }
    ::_exit(code);
  }
  ::close(ready[1]);
  TCopy b(dir);
  b.db.SetLockRetryMaximum(50);  // up to 5 s for A's save
  b.db.SetLockRetryInterval(100);
  ASSERT_DOUBLE_EQ(b.Shown(), 3000);
  char go = 0;
  ASSERT_EQ(::read(ready[0], &go, 1), 1);
  ::close(ready[0]);
  const TCaughtError told = CatchUdb([&] { b.gzk.Edit(); });
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(told.code, -1) << told.message;
  EXPECT_DOUBLE_EQ(b.Shown(), 3100);
  b.gzk.FieldByName("F01")->SetAsFloat(b.Shown() + 50);
  b.gzk.Post();
  EXPECT_DOUBLE_EQ(Stored(dir), 3150);
}

// The delete's lock is its own: after a refused delete and after a
// delete that went through, the other connection edits and deletes freely.
TEST(TUdbBaseTable, DeleteLeavesNoRecordLockBehind) {
  ScratchDir dir;
  CreateOffice(dir);
  TCopy a(dir), b(dir);
  a.gzk.Next();
  a.gzk.Delete();  // 01010002 goes
  EditTo(b, 3300);
  b.gzk.Post();
  a.gzk.First();
  EXPECT_DOUBLE_EQ(a.Shown(), 3300);
  a.gzk.Delete();
  EXPECT_TRUE(b.gzk.IsEmpty() || (b.gzk.Refresh(), b.gzk.IsEmpty()));
}

// Every value set through a field lands in that field of the record as the
// table lays it out at the current open.  Another copy of the program
// widens a text and adds a field while this one is disconnected (a
// restructure needs the file alone); the same table component, opened
// again, enters the next employee by the new layout: each row reads back
// whole, every type, from a new connection.
struct TEmployeeRow {
  int id;
  const char* name;  // the last text set; the longer one before it must leave no byte behind
  double pay;
  int hired;  // days since 30 December 1899
  bool married;
  int grade;  // smallint
  double bonus;  // currency
};

void EnterEmployee(TUdbTable& t, const TEmployeeRow& row) {
  t.Append();
  t.FieldByName("ID")->SetAsInteger(row.id);
  t.FieldByName("NAME")->SetAsString("XXXXXXXXXX");
  t.FieldByName("NAME")->SetAsString(row.name);
  t.FieldByName("PAY")->SetAsFloat(row.pay);
  t.FieldByName("HIRED")->SetAsDateTime(TDateTime(row.hired));
  t.FieldByName("MARRIED")->SetAsBoolean(row.married);
  t.FieldByName("GRADE")->SetAsInteger(row.grade);
  t.FieldByName("BONUS")->SetAsCurrency(row.bonus);
  t.Post();
}

TEST(TUdbBaseTable, ValuesEnteredAfterAnotherCopyRestructuredTheTableLandInTheirFields) {
  ScratchDir dir;
  TUdbDataBase db;
  Connect(db, dir);
  db.CreateDatabase();
  db.SetConnected(true);
  TUdbTable t;
  t.SetDataBase(&db);
  t.SetTableName("zgqk");
  t.FieldDefs()->Add("ID", ftInteger);
  t.FieldDefs()->Add("NAME", ftString, 10);
  t.FieldDefs()->Add("PAY", ftFloat);
  t.FieldDefs()->Add("HIRED", ftDate);
  t.FieldDefs()->Add("MARRIED", ftBoolean);
  t.FieldDefs()->Add("GRADE", ftSmallint);
  t.FieldDefs()->Add("BONUS", ftCurrency);
  TIndexOptions primary;
  primary << ixPrimary;
  t.IndexDefs()->Add("ById", "ID", primary);
  t.CreateTable();
  const TEmployeeRow rows[] = {
      {1, "张三", 3456.78, 40000, true, 7, 120.5},
      {2, "欧阳一二三四五六七八九十", -0.25, 45123, false, -3, 0},  // 24 bytes: fits the widened text only
      {3, "", 1e9, 1, true, 32767, 99999.99},
  };
  t.Open();
  EnterEmployee(t, rows[0]);
  t.Close();
  db.SetConnected(false);

  const pid_t pid = ::fork();
  if (pid == 0) {
    int code = 1;
    try {
      TUdbDataBase other;
      Connect(other, dir);
      other.SetExclusive(true);
      other.SetConnected(true);
      TUdbTable r;
      r.SetDataBase(&other);
      r.SetTableName("zgqk");
      r.GetRestructureFieldDefs()->Find("NAME")->SetSize(30);
      r.GetRestructureFieldDefs()->AddFieldDef("REMARK", ftString, 20);
      r.RestructureTable();
      code = 0;
    } catch (...) {
    }
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the restructure failed";

  db.SetConnected(true);
  t.Open();
  EnterEmployee(t, rows[1]);
  EnterEmployee(t, rows[2]);
  t.Close();

  TUdbDataBase reader;
  Connect(reader, dir);
  reader.SetConnected(true);
  TUdbTable r;
  r.SetDataBase(&reader);
  r.SetTableName("zgqk");
  r.SetIndexName("ById");
  r.Open();
  ASSERT_EQ(r.RecordCount(), 3);
  r.First();
  for (const TEmployeeRow& row : rows) {
    SCOPED_TRACE(row.id);
    ASSERT_FALSE(r.Eof());
    EXPECT_EQ(r.FieldByName("ID")->AsInteger(), row.id);
    EXPECT_EQ(r.FieldByName("NAME")->AsString(), AnsiString(row.name));
    EXPECT_EQ(r.FieldByName("PAY")->AsFloat(), row.pay);
    EXPECT_EQ(static_cast<double>(r.FieldByName("HIRED")->AsDateTime()), row.hired);
    EXPECT_EQ(r.FieldByName("MARRIED")->AsBoolean(), row.married);
    EXPECT_EQ(r.FieldByName("GRADE")->AsInteger(), row.grade);
    EXPECT_EQ(r.FieldByName("BONUS")->AsFloat(), row.bonus);
    EXPECT_TRUE(r.FieldByName("REMARK")->IsNull());
    r.Next();
  }
}

}  // namespace
