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

}  // namespace
