// Several processes saving into one database file at once, as copies of the
// program in one payroll office do: each appends rows one Post at a time
// (no transaction around them) to a table of its own.  Afterwards the file
// passes the space check and every row a process was told was saved is
// there, once.
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "CatalogueCheck.h"
#include "Udb/catalog/TableDef.h"
#include "Udb/disk/DiskMgr.h"
#include "Udb/index/BTree.h"
#include "Udb/index/SearchKeys.h"
#include "Udb/page/UdbFile.h"
#include "Udb/page/UdbJournal.h"
#include "Udb/UdbDataBase.h"
#include "Udb/UdbErrors.h"
#include "Udb/UdbTable.h"
#include "platform/core/AnsiText.h"
#include "platform/data/DataSource.h"
#include "platform/data/Fields.h"
#include "tests/core/ScratchDir.h"

namespace {

void Connect(TUdbDataBase& db, const std::string& dir) {
  db.SetDirectory(AnsiString(dir));
  db.SetDataBaseName("shared.udb");
  db.SetLockRetryMaximum(100);
  db.SetLockRetryInterval(10);
  // A killed process loses nothing the system's file cache holds: only a
  // power cut needs the flushes, and they would make each save slow.
  db.SetFlushPolicy(fpNone);
}

void CreateTable(TUdbDataBase& db, const std::string& name) {
  TUdbTable t;
  t.SetDataBase(&db);
  t.SetTableName(AnsiString(name));
  t.FieldDefs()->Add("ID", ftInteger);
  t.FieldDefs()->Add("V", ftInteger);
  TIndexOptions primary;
  primary << ixPrimary;
  t.IndexDefs()->Add("PK", "ID", primary);
  t.CreateTable();
}

// What a child reports through its pipe.
struct TChildReport {
  int saved = 0;
  int retries = 0;
  int errorCode = 0;
  char text[200] = {};
};

// A child's failure in its report: the engine's code, or -1 for any other
// error, with its text.
template <typename TReport>
void NoteFailure(TReport& r, const std::exception& e) {
  const auto* udb = dynamic_cast<const EUdbDatabaseError*>(&e);
  r.errorCode = udb ? udb->ErrorCode() : -1;
  std::snprintf(r.text, sizeof r.text, "%s", e.what());
}

// Reads the report a child wrote to fd; false, with the report saying so,
// when the child ended without one.
template <typename TReport>
bool ReadChildReport(int fd, TReport& r) {
  if (::read(fd, &r, sizeof r) == sizeof r) return true;
  r.errorCode = -2;
  std::snprintf(r.text, sizeof r.text, "the process ended without a report");
  return false;
}

// A lock time-out (10249) is a clean refusal: the row is entered again and
// saved again, as an operator would.
template <typename TSave>
void SaveRetrying(TUdbTable& t, TChildReport& r, TSave save) {
  for (;;) {
    try {
      save();
      return;
    } catch (const EUdbDatabaseError& e) {
      if (t.State() == dsInsert || t.State() == dsEdit) t.Cancel();
      if (e.ErrorCode() != udberr::kLockTimeout || ++r.retries > 1000) throw;
    }
  }
}

// Runs step again after each lock time-out (10249): the other copy holds
// the header or the table a moment.  Any other error, or the thousandth
// time-out, goes to the caller.
template <typename TStep>
void RetryingLockTimeOuts(TChildReport& r, TStep step) {
  for (;;) {
    try {
      step();
      return;
    } catch (const EUdbDatabaseError& e) {
      if (e.ErrorCode() != udberr::kLockTimeout || ++r.retries > 1000) throw;
    }
  }
}

// Runs work inside a transaction and commits it; after a lock time-out the
// transaction is rolled back (the row being entered or edited cancelled)
// and run again, as in RetryingLockTimeOuts.
template <typename TWork>
void TransactionRetrying(TUdbDataBase& db, TUdbTable& t, TChildReport& r, TWork work) {
  RetryingLockTimeOuts(r, [&] {
    try {
      db.StartTransaction();
      work();
      db.Commit();
    } catch (...) {
      if (t.State() == dsInsert || t.State() == dsEdit) t.Cancel();
      if (db.InTransaction()) db.Rollback();
      throw;
    }
  });
}

// Waits until the other copy hands this one its turn ("g"); an "x" or a
// closed pipe means it stopped.
void AwaitTurn(int readFd) {
  char go = 0;
  if (::read(readFd, &go, 1) != 1 || go != 'g') throw std::runtime_error("the other copy is gone");
}

// Hands the other copy its turn.
void HandOverTurn(int writeFd) {
  if (::write(writeFd, "g", 1) != 1) throw std::runtime_error("the other copy is gone");
}

// Appends rows 1..rows to table, one Post each; stops at the first error.
TChildReport AppendRows(const std::string& dir, const std::string& table, int rows) {
  TChildReport r;
  try {
    TUdbDataBase db;
    Connect(db, dir);
    TUdbTable t;
    t.SetDataBase(&db);
    t.SetTableName(AnsiString(table));
    SaveRetrying(t, r, [&] {
      db.SetConnected(true);
      t.Open();
    });
    for (int id = 1; id <= rows; ++id) {
      SaveRetrying(t, r, [&] {
        t.Append();
        t.FieldByName("ID")->SetAsInteger(id);
        t.FieldByName("V")->SetAsInteger(id * 7);
        t.Post();
      });
      r.saved = id;
    }
  } catch (const std::exception& e) {
    NoteFailure(r, e);
  }
  return r;
}

// Runs work(i) in count forked children at once; the reports in order.
template <typename TWork>
std::vector<TChildReport> RunChildren(int count, TWork work) {
  struct TChild {
    pid_t pid;
    int fd;
  };
  std::vector<TChild> children;
  for (int i = 0; i < count; ++i) {
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      const TChildReport r = work(i);
      if (::write(fds[1], &r, sizeof r) != sizeof r) _exit(2);
      _exit(0);
    }
    ::close(fds[1]);
    children.push_back({pid, fds[0]});
  }
  std::vector<TChildReport> reports;
  for (TChild& c : children) {
    TChildReport r;
    ReadChildReport(c.fd, r);
    ::close(c.fd);
    int status = 0;
    ::waitpid(c.pid, &status, 0);
    reports.push_back(r);
  }
  return reports;
}

// Runs play(child, readFd, writeFd) here (child false) and in a forked copy
// (child true), the two joined by a pipe each way for handing turns over;
// the reports, this process's first.
template <typename TPlay>
std::pair<TChildReport, TChildReport> PlayBothCopies(TPlay play) {
  int toChild[2], toParent[2], reportFds[2];
  if (::pipe(toChild) != 0 || ::pipe(toParent) != 0 || ::pipe(reportFds) != 0) std::abort();
  // A copy that stopped early closes its end of the turn pipes: the other
  // copy's next go must fail with its own report ("the other copy is gone"),
  // not end the whole test program with SIGPIPE and hide why it stopped.
  struct sigaction ignorePipe = {}, before = {};
  ignorePipe.sa_handler = SIG_IGN;
  if (::sigaction(SIGPIPE, &ignorePipe, &before) != 0) std::abort();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(toChild[1]);
    ::close(toParent[0]);
    ::close(reportFds[0]);
    const TChildReport r = play(true, toChild[0], toParent[1]);
    _exit(::write(reportFds[1], &r, sizeof r) == sizeof r ? 0 : 2);
  }
  ::close(toChild[0]);
  ::close(toParent[1]);
  ::close(reportFds[1]);
  const TChildReport mine = play(false, toParent[0], toChild[1]);
  ::close(toChild[1]);
  TChildReport theirs;
  ReadChildReport(reportFds[0], theirs);
  ::close(reportFds[0]);
  ::close(toParent[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::sigaction(SIGPIPE, &before, nullptr);
  return {mine, theirs};
}

std::vector<int> Ids(TUdbDataBase& db, const std::string& table) {
  TUdbTable t;
  t.SetDataBase(&db);
  t.SetTableName(AnsiString(table));
  t.SetIndexName("PK");
  t.Open();
  std::vector<int> ids;
  for (t.First(); !t.Eof(); t.Next()) {
    ids.push_back(t.FieldByName("ID")->AsInteger());
    EXPECT_EQ(t.FieldByName("V")->AsInteger(), ids.back() * 7) << table;
  }
  return ids;
}

// Two copies of the program on a new database, each saving rows into its
// own table one at a time.
TEST(AutocommitPosts, TwoProcessesOnTheirOwnTablesKeepTheFileSound) {
  constexpr int kRows = 300;
  for (int round = 0; round < 3; ++round) {
    ScratchDir dir;
    {
      TUdbDataBase db;
      Connect(db, dir.Native());
      db.CreateDatabase();
      db.SetConnected(true);
      CreateTable(db, "T1");
      CreateTable(db, "T2");
    }
    const auto reports = RunChildren(2, [&](int i) { return AppendRows(dir.Native(), i == 0 ? "T1" : "T2", kRows); });
    TUdbDataBase db;
    Connect(db, dir.Native());
    db.SetConnected(true);
    for (const std::string& fault : CheckFileSpace(db)) ADD_FAILURE() << "round " << round << ": " << fault;
    for (int i = 0; i < 2; ++i) {
      const std::string table = i == 0 ? "T1" : "T2";
      EXPECT_EQ(reports[i].errorCode, 0) << table << " after " << reports[i].saved << " rows, " << reports[i].retries << " retries: " << reports[i].text;
      std::vector<int> expected;
      for (int id = 1; id <= reports[i].saved; ++id) expected.push_back(id);
      EXPECT_EQ(Ids(db, table), expected) << table;
    }
    if (HasFailure()) break;
  }
}

// Names that part where the ANSI order needs more than their first
// different bytes: hyphens and apostrophes (weighed last), case, a prefix,
// Chinese characters, and codes that part at every position.
std::vector<std::string> TextKeys() {
  std::vector<std::string> keys = {"ab",    "a-c",  "a'd",  "Ab",    "aB",   "ab-",  "abc",   "a",     "-a",
                                   "\x01" "b", "张三", "李四", "张a",   "z",    "Z",    "0-1",   "01",    "1"};
  for (int i = 0; i < 60; ++i) {
    std::string code = "0103000" + std::to_string(1000 + i * 37 % 1000);
    code[static_cast<size_t>(i) % code.size()] = "09a-"[i % 4];
    keys.push_back(code);
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

// Appends the keys of the given parity (with their place in keys as ID),
// one Post each; stops at the first error.
TChildReport AppendTextKeys(const std::string& dir, const std::vector<std::string>& keys, size_t parity) {
  TChildReport r;
  try {
    TUdbDataBase db;
    Connect(db, dir);
    TUdbTable t;
    t.SetDataBase(&db);
    t.SetTableName("NAMES");
    SaveRetrying(t, r, [&] {
      db.SetConnected(true);
      t.Open();
    });
    for (size_t k = parity; k < keys.size(); k += 2) {
      SaveRetrying(t, r, [&] {
        t.Append();
        t.FieldByName("NAME")->SetAsString(AnsiString(keys[k]));
        t.FieldByName("ID")->SetAsInteger(static_cast<int>(k));
        t.Post();
      });
      ++r.saved;
    }
  } catch (const std::exception& e) {
    NoteFailure(r, e);
  }
  return r;
}

// Two copies of the program save names into one table with a unique index
// on the name, at once: each places its keys among the other's, so both
// must order them alike, as the ANSI order does.  The index then walks the
// names in that order (their sort keys' order), and a key search finds
// each, in either copy's connection.
TEST(AutocommitPosts, TwoProcessesSavingNamesIntoOneIndexKeepTheAnsiOrder) {
  const std::vector<std::string> keys = TextKeys();
  ScratchDir dir;
  {
    TUdbDataBase db;
    Connect(db, dir.Native());
    db.CreateDatabase();
    db.SetConnected(true);
    TUdbTable t;
    t.SetDataBase(&db);
    t.SetTableName("NAMES");
    t.FieldDefs()->Add("NAME", ftString, 20);
    t.FieldDefs()->Add("ID", ftInteger);
    TIndexOptions unique;
    unique << ixUnique;
    t.IndexDefs()->Add("ByName", "NAME", unique);
    t.CreateTable();
  }
  const auto reports = RunChildren(2, [&](int i) { return AppendTextKeys(dir.Native(), keys, static_cast<size_t>(i)); });
  for (const TChildReport& r : reports) ASSERT_EQ(r.errorCode, 0) << r.text;
  std::vector<std::string> expected = keys;
  std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
    std::string ka, kb;
    AppendAnsiSortKey(a.data(), a.size(), ka);
    AppendAnsiSortKey(b.data(), b.size(), kb);
    return ka < kb;
  });
  TUdbDataBase db;
  Connect(db, dir.Native());
  db.SetConnected(true);
  TUdbTable t;
  t.SetDataBase(&db);
  t.SetTableName("NAMES");
  t.SetIndexName("ByName");
  t.Open();
  std::vector<std::string> walked;
  for (t.First(); !t.Eof(); t.Next()) walked.push_back(t.FieldByName("NAME")->AsString());
  EXPECT_EQ(walked, expected);
  for (size_t k = 0; k < keys.size(); ++k) {
    ASSERT_TRUE(t.FindKey({Variant(AnsiString(keys[k]))})) << keys[k];
    EXPECT_EQ(t.FieldByName("ID")->AsInteger(), static_cast<int>(k)) << keys[k];
  }
  EXPECT_FALSE(t.FindKey({Variant(AnsiString("ab--"))}));
  for (const std::string& fault : CheckFileSpace(db)) ADD_FAILURE() << fault;
}

// Enters the employees of one department, codes rising, as the office
// does: the first half one save each, the rest in transactions of 20 saves
// (a refused transaction is rolled back and entered again).
TChildReport EnterDepartment(const std::string& dir, int department, int employees) {
  TChildReport r;
  try {
    TUdbDataBase db;
    Connect(db, dir);
    TUdbTable t;
    t.SetDataBase(&db);
    t.SetTableName("EMP");
    SaveRetrying(t, r, [&] {
      db.SetConnected(true);
      t.Open();
    });
    const AnsiString dept = AnsiString("D" + std::to_string(department));
    auto enter = [&](int n) {
      t.Append();
      t.FieldByName("CODE")->SetAsString(AnsiString(dept + "-" + std::to_string(10000 + n)));
      t.FieldByName("DEPT")->SetAsString(dept);
      t.FieldByName("V")->SetAsInteger(department * 100000 + n);
      t.Post();
    };
    int n = 0;
    for (; n < employees / 2; ++n) SaveRetrying(t, r, [&] { enter(n); });
    while (n < employees) {
      const int batch = std::min(20, employees - n);
      TransactionRetrying(db, t, r, [&] {
        for (int k = 0; k < batch; ++k) enter(n + k);
      });
      n += batch;
    }
    r.saved = n;
  } catch (const std::exception& e) {
    NoteFailure(r, e);
  }
  return r;
}

// Three copies of the program enter a department each into one table at
// once, so every index grows at several places of its key order, each
// copy's nodes taking the others' inserts between its own.  Read back
// whole: each index walks every employee in its order (by code; by
// department, then in the order entered), and each code is found with its
// own row.
TEST(AutocommitPosts, ProcessesEnteringDepartmentsAtOnceKeepEveryIndexWhole) {
  constexpr int kDepartments = 3;
  constexpr int kEmployees = 400;
  ScratchDir dir;
  {
    TUdbDataBase db;
    Connect(db, dir.Native());
    db.CreateDatabase();
    db.SetConnected(true);
    TUdbTable t;
    t.SetDataBase(&db);
    t.SetTableName("EMP");
    t.FieldDefs()->Add("CODE", ftString, 11);
    t.FieldDefs()->Add("DEPT", ftString, 4);
    t.FieldDefs()->Add("V", ftInteger);
    TIndexOptions unique;
    unique << ixUnique;
    t.IndexDefs()->Add("ByCode", "CODE", unique);
    t.IndexDefs()->Add("ByDept", "DEPT", TIndexOptions());
    t.CreateTable();
  }
  const auto reports =
      RunChildren(kDepartments, [&](int i) { return EnterDepartment(dir.Native(), i + 1, kEmployees); });
  for (const TChildReport& r : reports) ASSERT_EQ(r.errorCode, 0) << r.text;

  TUdbDataBase db;
  Connect(db, dir.Native());
  db.SetConnected(true);
  TUdbTable t;
  t.SetDataBase(&db);
  t.SetTableName("EMP");
  t.Open();
  auto walk = [&](const char* index) {
    t.SetIndexName(index);
    std::vector<int> values;
    for (t.First(); !t.Eof(); t.Next()) values.push_back(t.FieldByName("V")->AsInteger());
    return values;
  };
  std::vector<int> expected;  // codes sort by department, then number: so do both walks
  for (int d = 1; d <= kDepartments; ++d)
    for (int n = 0; n < kEmployees; ++n) expected.push_back(d * 100000 + n);
  EXPECT_EQ(walk("ByCode"), expected);
  EXPECT_EQ(walk("ByDept"), expected);
  t.SetIndexName("ByCode");
  for (int d = 1; d <= kDepartments; ++d)
    for (int n = 0; n < kEmployees; ++n) {
      const std::string code = "D" + std::to_string(d) + "-" + std::to_string(10000 + n);
      ASSERT_TRUE(t.FindKey({Variant(AnsiString(code))})) << code;
      ASSERT_EQ(t.FieldByName("V")->AsInteger(), d * 100000 + n) << code;
    }
  for (const std::string& fault : CheckFileSpace(db)) ADD_FAILURE() << fault;
}

// Creates tables <prefix>0..<prefix>count-1 through one connection; a
// refused create (10249) is all or nothing and is made again.
TChildReport CreateTables(const std::string& dir, const std::string& prefix, int count) {
  TChildReport r;
  try {
    TUdbDataBase db;
    Connect(db, dir);
    for (int k = 0; k < count; ++k) {
      RetryingLockTimeOuts(r, [&] {
        if (!db.Connected()) db.SetConnected(true);
        CreateTable(db, prefix + std::to_string(k));
      });
      r.saved = k + 1;
    }
  } catch (const std::exception& e) {
    r.errorCode = -1;
    std::snprintf(r.text, sizeof r.text, "%s", e.what());
  }
  return r;
}

// Copies of the program creating tables at once: each new table draws its
// object id from the shared generator, which another copy has just moved on;
// an id drawn twice is refused by the unique index of the object ids
// (9729) or, worse, names two tables.
// Two copies of the program take turns saving rows into one table whose
// keys only grow (the next number of a shared sequence), each keeping its
// table open between its turns: the index's last leaf, where each copy's
// cursor stood after its own last row, has meanwhile been filled and split
// by the other copy.  Every row of both lands in its place, in the numbered
// index and in the table without an index (its rows in the order saved).
TEST(AutocommitPosts, TwoProcessesTakingTurnsAtTheEndOfOneIndexKeepEveryRow) {
  ScratchDir dir;
  {
    TUdbDataBase db;
    Connect(db, dir.Native());
    db.CreateDatabase();
    db.SetConnected(true);
    CreateTable(db, "NUMBERED");
    TUdbTable t;
    t.SetDataBase(&db);
    t.SetTableName("LOGGED");
    t.FieldDefs()->Add("ID", ftInteger);
    t.FieldDefs()->Add("V", ftInteger);
    t.CreateTable();
  }
  constexpr int kTurns = 24;
  auto runs = [](int turn) { return 1 + (turn * 37) % 90; };  // rows of a turn
  // One side's turns: even turns the parent's, odd the child's; a turn's
  // rows are numbered after every row of the turns before it.
  auto play = [&](bool child, int readFd, int writeFd) -> TChildReport {
    TChildReport r;
    try {
      TUdbDataBase db;
      Connect(db, dir.Native());
      TUdbTable numbered, logged;
      for (TUdbTable* t : {&numbered, &logged}) {
        t->SetDataBase(&db);
        t->SetTableName(t == &numbered ? "NUMBERED" : "LOGGED");
      }
      // The other copy's first turn may hold the header while this one
      // connects and opens: a refused lock is waited out as a save's is.
      RetryingLockTimeOuts(r, [&] {
        if (!db.Connected()) db.SetConnected(true);
        for (TUdbTable* t : {&numbered, &logged})
          if (!t->Active()) t->Open();
      });
      int first = 0;
      for (int turn = 0; turn < kTurns; ++turn) {
        if ((turn % 2 == 1) == child) {
          if (turn > 0) AwaitTurn(readFd);
          for (int id = first; id < first + runs(turn); ++id) {
            for (TUdbTable* t : {&numbered, &logged}) {
              SaveRetrying(*t, r, [&] {
                t->Append();
                t->FieldByName("ID")->SetAsInteger(id);
                t->FieldByName("V")->SetAsInteger(id * 7);
                t->Post();
              });
            }
            ++r.saved;
          }
          HandOverTurn(writeFd);
        }
        first += runs(turn);
      }
    } catch (const std::exception& e) {
      NoteFailure(r, e);
      if (::write(writeFd, "x", 1) != 1) {}
    }
    return r;
  };
  const auto [mine, theirs] = PlayBothCopies(play);
  EXPECT_EQ(mine.errorCode, 0) << mine.text << " saved " << mine.saved << " retries " << mine.retries;
  EXPECT_EQ(theirs.errorCode, 0) << theirs.text << " saved " << theirs.saved << " retries " << theirs.retries;

  int total = 0;
  for (int turn = 0; turn < kTurns; ++turn) total += runs(turn);
  EXPECT_EQ(mine.saved + theirs.saved, total);
  std::vector<int> expected(static_cast<size_t>(total));
  for (int i = 0; i < total; ++i) expected[static_cast<size_t>(i)] = i;
  TUdbDataBase db;
  Connect(db, dir.Native());
  db.SetConnected(true);
  EXPECT_EQ(Ids(db, "NUMBERED"), expected);
  TUdbTable logged;
  logged.SetDataBase(&db);
  logged.SetTableName("LOGGED");
  logged.Open();
  std::vector<int> order;
  for (logged.First(); !logged.Eof(); logged.Next()) {
    order.push_back(logged.FieldByName("ID")->AsInteger());
    EXPECT_EQ(logged.RecNo(), static_cast<int>(order.size()));
  }
  EXPECT_EQ(order, expected);
  EXPECT_EQ(logged.RecordCount(), total);
}

// Two copies open one table with three indexes while it is empty and take
// turns at saving rows into it, one save per row, until the indexes stand
// several levels deep.  Each copy searches an index only long after it
// opened it: at the start of each turn it walks the name index whole, which
// the other copy deepened since this copy last walked it, and it first
// walks the third index at its last turn.  Every walk shows exactly the
// rows saved so far, in the index's order.
TEST(AutocommitPosts, IndexesOpenedOnAnEmptyTableAreWalkedWholeAfterTheOtherCopyDeepenedThem) {
  ScratchDir dir;
  constexpr int kTurns = 8;
  constexpr int kRowsATurn = 200;
  // Long names make few keys a node: the name index grows three levels.
  auto name = [](int id) {
    std::string n = std::to_string((id * 7919) % 100003);
    return AnsiString(std::string(6 - n.size(), '0') + n + std::string(100, 'n'));
  };
  {
    TUdbDataBase db;
    Connect(db, dir.Native());
    db.CreateDatabase();
    db.SetConnected(true);
    TUdbTable t;
    t.SetDataBase(&db);
    t.SetTableName("ROSTER");
    t.FieldDefs()->Add("ID", ftInteger);
    t.FieldDefs()->Add("NAME", ftString, 120);
    t.FieldDefs()->Add("V", ftInteger);
    TIndexOptions primary;
    primary << ixPrimary;
    t.IndexDefs()->Add("PK", "ID", primary);
    t.IndexDefs()->Add("BYNAME", "NAME", TIndexOptions());
    t.IndexDefs()->Add("BYV", "V", TIndexOptions());
    t.CreateTable();
  }
  auto namesOfFirst = [&](int rows) {
    std::vector<std::string> names;
    for (int id = 0; id < rows; ++id) names.emplace_back(name(id).c_str());
    std::sort(names.begin(), names.end());
    return names;
  };
  auto play = [&](bool child, int readFd, int writeFd) -> TChildReport {
    TChildReport r;
    try {
      TUdbDataBase db;
      Connect(db, dir.Native());
      TUdbTable byId, byName, byV;
      byId.SetIndexName("PK");
      byName.SetIndexName("BYNAME");
      byV.SetIndexName("BYV");
      RetryingLockTimeOuts(r, [&] {
        if (!db.Connected()) db.SetConnected(true);
        for (TUdbTable* t : {&byId, &byName, &byV}) {
          t->SetDataBase(&db);
          t->SetTableName("ROSTER");
          if (!t->Active()) t->Open();
        }
      });
      for (int turn = 0; turn < kTurns; ++turn) {
        if ((turn % 2 == 1) != child) continue;
        if (turn > 0) AwaitTurn(readFd);
        const int before = turn * kRowsATurn;
        std::vector<std::string> names;
        for (byName.First(); !byName.Eof(); byName.Next()) names.emplace_back(byName.FieldByName("NAME")->AsString().c_str());
        if (names != namesOfFirst(before)) throw std::runtime_error("names walk wrong at turn " + std::to_string(turn));
        if (turn >= kTurns - 2) {
          int expect = 0;
          for (byV.First(); !byV.Eof(); byV.Next(), ++expect)
            if (byV.FieldByName("V")->AsInteger() != expect * 3 || byV.FieldByName("ID")->AsInteger() != expect)
              throw std::runtime_error("V walk wrong at turn " + std::to_string(turn));
          if (expect != before) throw std::runtime_error("V walk short at turn " + std::to_string(turn));
        }
        for (int id = before; id < before + kRowsATurn; ++id) {
          SaveRetrying(byId, r, [&] {
            byId.Append();
            byId.FieldByName("ID")->SetAsInteger(id);
            byId.FieldByName("NAME")->SetAsString(name(id));
            byId.FieldByName("V")->SetAsInteger(id * 3);
            byId.Post();
          });
          ++r.saved;
        }
        if (turn + 1 < kTurns) HandOverTurn(writeFd);
      }
    } catch (const std::exception& e) {
      NoteFailure(r, e);
      if (::write(writeFd, "x", 1) != 1) {}
    }
    return r;
  };
  const auto [mine, theirs] = PlayBothCopies(play);
  EXPECT_EQ(mine.errorCode, 0) << mine.text << " saved " << mine.saved << " retries " << mine.retries;
  EXPECT_EQ(theirs.errorCode, 0) << theirs.text << " saved " << theirs.saved << " retries " << theirs.retries;
  EXPECT_EQ(mine.saved + theirs.saved, kTurns * kRowsATurn);

  TUdbDataBase db;
  Connect(db, dir.Native());
  db.SetConnected(true);
  TUdbTable t;
  t.SetDataBase(&db);
  t.SetTableName("ROSTER");
  t.SetIndexName("BYNAME");
  t.Open();
  std::vector<std::string> names;
  for (t.First(); !t.Eof(); t.Next()) names.emplace_back(t.FieldByName("NAME")->AsString().c_str());
  EXPECT_EQ(names, namesOfFirst(kTurns * kRowsATurn));
  EXPECT_EQ(t.RecordCount(), kTurns * kRowsATurn);
  for (const std::string& fault : CheckFileSpace(db)) ADD_FAILURE() << fault;
}

// A new database's table STAFF of rows 0 .. rows-1 (ID, DEPT and, with
// withV, V = ID * 7), indexed by ID (PK) and by department (BYDEPT),
// entered in one transaction.
template <class TDept>
void CreateStaff(const std::string& dir, int rows, TDept dept, bool withV) {
  TUdbDataBase db;
  Connect(db, dir);
  db.CreateDatabase();
  db.SetConnected(true);
  TUdbTable t;
  t.SetDataBase(&db);
  t.SetTableName("STAFF");
  t.FieldDefs()->Add("ID", ftInteger);
  t.FieldDefs()->Add("DEPT", ftString, 8);
  if (withV) t.FieldDefs()->Add("V", ftInteger);
  TIndexOptions primary;
  primary << ixPrimary;
  t.IndexDefs()->Add("PK", "ID", primary);
  t.IndexDefs()->Add("BYDEPT", "DEPT", TIndexOptions());
  t.CreateTable();
  t.Open();
  db.StartTransaction();
  for (int id = 0; id < rows; ++id) {
    t.Append();
    t.FieldByName("ID")->SetAsInteger(id);
    t.FieldByName("DEPT")->SetAsString(dept(id));
    if (withV) t.FieldByName("V")->SetAsInteger(id * 7);
    t.Post();
  }
  db.Commit();
}

// Two copies taking turns at deleting rows of one table, one save per row,
// each found by its code: most rows go, scattered over every leaf of both
// indexes, so nearly every delete rebalances a leaf with a sibling the copy
// may have kept from its own earlier turn, which the other copy changed
// since.  At the start of its turn a copy walks the second index whole and
// must see exactly the rows neither copy deleted yet; after each delete the
// table stands on the next row by code (the last row after the last), at
// its number; afterwards both indexes of a fresh connection hold exactly
// the rows that stay.
TEST(AutocommitPosts, TwoProcessesTakingTurnsAtDeletingRowsOfOneTableKeepTheOthersWhole) {
  ScratchDir dir;
  constexpr int kRows = 3000;
  constexpr int kTurns = 14;
  auto dept = [](int id) { return AnsiString("D" + std::to_string(id % 9)); };
  // Row id goes in turn id % 16 (turns 14 and 15 never come: those rows stay).
  auto turnOf = [](int id) { return (id * 7) % 16; };
  CreateStaff(dir.Native(), kRows, dept, true);
  // The rows a walk by department must show before turn `turn`, in its order.
  auto stayingBefore = [&](int turn) {
    std::vector<std::pair<std::string, int>> rows;
    for (int id = 0; id < kRows; ++id)
      if (turnOf(id) >= turn) rows.emplace_back(dept(id).c_str(), id);
    std::sort(rows.begin(), rows.end());  // equal departments in the order rows were added
    return rows;
  };
  auto walkByDept = [](TUdbTable& t) {
    std::vector<std::pair<std::string, int>> rows;
    for (t.First(); !t.Eof(); t.Next()) {
      rows.emplace_back(t.FieldByName("DEPT")->AsString().c_str(), t.FieldByName("ID")->AsInteger());
      if (t.FieldByName("V")->AsInteger() != rows.back().second * 7) rows.back().second = -1;
    }
    return rows;
  };
  auto play = [&](bool child, int readFd, int writeFd) -> TChildReport {
    TChildReport r;
    try {
      TUdbDataBase db;
      Connect(db, dir.Native());
      TUdbTable byId, byDept;
      byId.SetIndexName("PK");
      byDept.SetIndexName("BYDEPT");
      for (TUdbTable* t : {&byId, &byDept}) {
        t->SetDataBase(&db);
        t->SetTableName("STAFF");
      }
      RetryingLockTimeOuts(r, [&] {
        if (!db.Connected()) db.SetConnected(true);
        for (TUdbTable* t : {&byId, &byDept})
          if (!t->Active()) t->Open();
      });
      for (int turn = 0; turn < kTurns; ++turn) {
        if ((turn % 2 == 1) != child) continue;
        if (turn > 0) AwaitTurn(readFd);
        byDept.Refresh();
        if (walkByDept(byDept) != stayingBefore(turn))
          throw std::runtime_error("turn " + std::to_string(turn) + ": the walk by department is not the rows that stay");
        // Every third row of the turn from the top down, the rest upwards:
        // deletes come at both ends of a leaf and in its middle.
        std::vector<int> ids;
        for (int id = kRows - 1; id >= 0; --id)
          if (turnOf(id) == turn && id % 3 == 0) ids.push_back(id);
        for (int id = 0; id < kRows; ++id)
          if (turnOf(id) == turn && id % 3 != 0) ids.push_back(id);
        std::set<int> live;  // the rows of the table now, by code
        for (int id = 0; id < kRows; ++id)
          if (turnOf(id) >= turn) live.insert(id);
        for (int id : ids) {
          SaveRetrying(byId, r, [&] {
            if (!byId.FindKey({Variant(id)})) throw std::runtime_error("row " + std::to_string(id) + " not found");
            byId.Delete();
          });
          ++r.saved;
          live.erase(id);
          if (live.empty()) continue;
          auto next = live.upper_bound(id);
          if (next == live.end()) --next;
          const int at = byId.FieldByName("ID")->AsInteger();
          const int recNo = static_cast<int>(std::distance(live.begin(), next)) + 1;
          if (at != *next || byId.RecNo() != recNo)
            throw std::runtime_error("turn " + std::to_string(turn) + ": after deleting row " + std::to_string(id) +
                                     " the table stands on row " + std::to_string(at) + " at " +
                                     std::to_string(byId.RecNo()) + ", not on row " + std::to_string(*next) + " at " +
                                     std::to_string(recNo));
        }
        HandOverTurn(writeFd);
      }
    } catch (const std::exception& e) {
      NoteFailure(r, e);
      if (::write(writeFd, "x", 1) != 1) {}
    }
    return r;
  };
  const auto [mine, theirs] = PlayBothCopies(play);
  EXPECT_EQ(mine.errorCode, 0) << mine.text << " deleted " << mine.saved << " retries " << mine.retries;
  EXPECT_EQ(theirs.errorCode, 0) << theirs.text << " deleted " << theirs.saved << " retries " << theirs.retries;

  std::vector<int> staying;
  for (int id = 0; id < kRows; ++id)
    if (turnOf(id) >= kTurns) staying.push_back(id);
  EXPECT_EQ(mine.saved + theirs.saved, kRows - static_cast<int>(staying.size()));
  TUdbDataBase db;
  Connect(db, dir.Native());
  db.SetConnected(true);
  EXPECT_EQ(Ids(db, "STAFF"), staying);
  TUdbTable byDept;
  byDept.SetDataBase(&db);
  byDept.SetTableName("STAFF");
  byDept.SetIndexName("BYDEPT");
  byDept.Open();
  EXPECT_EQ(walkByDept(byDept), stayingBefore(kTurns));
  EXPECT_EQ(byDept.RecordCount(), static_cast<int>(staying.size()));
  byDept.Last();
  EXPECT_EQ(byDept.RecNo(), static_cast<int>(staying.size()));
}

// Index leaves in a file's bytes whose key area holds `text`: pages with
// the leaf flag set and whole entries of one length.
std::vector<size_t> LeavesHolding(const std::vector<std::uint8_t>& bytes, const std::string& text, int pageSize) {
  std::vector<size_t> leaves;
  for (size_t page = 0; page + static_cast<size_t>(pageSize) <= bytes.size(); page += static_cast<size_t>(pageSize)) {
    const std::uint8_t* node = bytes.data() + page;
    const std::uint32_t used = udbfmt::GetU32(node + udbnode::kUsedBytes);
    if (udbfmt::GetU32(node + udbnode::kLeafFlag) != 1 || used == 0 ||
        used > static_cast<std::uint32_t>(pageSize - udbnode::kHeaderSize))
      continue;
    const std::uint8_t* area = node + udbnode::kHeaderSize;
    const int length = udbkey::KeyLength(area);
    if (length <= udbkey::kHeaderSize || used % static_cast<std::uint32_t>(length) != 0) continue;
    bool whole = true;
    for (std::uint32_t at = 0; at < used && whole; at += static_cast<std::uint32_t>(length))
      whole = udbkey::KeyLength(area + at) == length;
    if (whole && std::search(area, area + used, text.begin(), text.end()) != area + used) leaves.push_back(page);
  }
  return leaves;
}

// A copy deletes rows, so the department index's leaves it reads again are
// the ones it wrote itself.  The other copy then saves a change of the
// table and damages every leaf of that index in the file (a key's length
// no longer the index's), as a failing disk would.  The first copy, seeing
// the other's save, reads the leaves again from the file: bytes it wrote
// and checked before are not the bytes there now, so the walk refuses
// them (8451) instead of walking entries of the wrong length.
TEST(AutocommitPosts, LeavesACopyWroteAndTheFileNoLongerHoldsAreCheckedAgainWhenRead) {
  ScratchDir dir;
  constexpr int kRows = 900;
  auto dept = [](int id) { return AnsiString("DQ" + std::to_string(id % 7)); };
  CreateStaff(dir.Native(), kRows, dept, false);
  const std::string file = dir.Native() + "/shared.udb";
  int damaged = 0;
  auto play = [&](bool child, int readFd, int writeFd) -> TChildReport {
    TChildReport r;
    try {
      if (child) {
        TUdbDataBase db;
        Connect(db, dir.Native());
        db.SetConnected(true);
        TUdbTable byId, t;
        byId.SetIndexName("PK");
        t.SetIndexName("BYDEPT");
        for (TUdbTable* table : {&byId, &t}) {
          table->SetDataBase(&db);
          table->SetTableName("STAFF");
          table->Open();
        }
        // Every leaf of the department index is written (and read again by
        // the next delete's search) before the other copy's turn.
        for (int id = 0; id < kRows; id += 5) {
          SaveRetrying(byId, r, [&] {
            if (!byId.FindKey({Variant(id)})) throw std::runtime_error("row " + std::to_string(id) + " not found");
            byId.Delete();
          });
          ++r.saved;
        }
        t.Refresh();
        int walked = 0;
        for (t.First(); !t.Eof(); t.Next()) ++walked;
        if (walked != kRows - r.saved) throw std::runtime_error("the first walk is not the rows left");
        HandOverTurn(writeFd);
        AwaitTurn(readFd);
        for (t.First(); !t.Eof(); t.Next()) ++walked;
        throw std::runtime_error("the damaged leaves were walked: " + std::to_string(walked) + " rows");
      }
      AwaitTurn(readFd);
      {
        TUdbDataBase db;
        Connect(db, dir.Native());
        db.SetConnected(true);
        TUdbTable t;
        t.SetDataBase(&db);
        t.SetTableName("STAFF");
        t.Open();
        t.Last();
        t.Delete();
      }
      std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
      std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      for (size_t leaf : LeavesHolding(bytes, "DQ", udbnode::kDefaultNodeSize)) {
        std::uint8_t* area = bytes.data() + leaf + udbnode::kHeaderSize;
        const int length = udbkey::KeyLength(area);
        udbfmt::PutU16(area + udbkey::kLengthOffset, static_cast<std::uint16_t>(length + 1));
        f.seekp(static_cast<std::streamoff>(leaf + udbnode::kHeaderSize));
        f.write(reinterpret_cast<const char*>(area), 2);
        ++damaged;
      }
      f.close();
      HandOverTurn(writeFd);
    } catch (const std::exception& e) {
      NoteFailure(r, e);
      if (::write(writeFd, "x", 1) != 1) {}
    }
    return r;
  };
  const auto [mine, theirs] = PlayBothCopies(play);
  EXPECT_EQ(mine.errorCode, 0) << mine.text;
  EXPECT_GT(damaged, 1);
  EXPECT_EQ(theirs.saved, (kRows + 4) / 5);
  EXPECT_EQ(theirs.errorCode, udberr::kCorrupt) << theirs.text;
  EXPECT_NE(std::string(theirs.text).find("Invalid key size"), std::string::npos) << theirs.text;
}

// Two copies taking turns at editing every row of one enciphered table,
// one save per row: at the start of its turn a copy reads every row back
// and finds what the other copy saved in its turn.  A row's value comes
// back, two turns on, to what it was before the copy's own earlier save,
// so a copy that took a page's unchanged front from what it knew of the
// page before the other copy's turn would write the other's values there.
// More pages than a copy keeps images of: each page is sealed afresh.
TEST(AutocommitPosts, TwoProcessesTakingTurnsAtEditingAnEncipheredTableReadEachOthersSaves) {
  constexpr int kRows = 400;
  constexpr int kTurns = 6;
  const char* const kKey = "office-master-key";
  const std::string filler(200, 'x');
  auto value = [](int turn, int id) { return id * 10 + (turn + 1) % 3; };  // what turn saves in row id
  ScratchDir dir;
  auto connect = [&](TUdbDataBase& db, TUdbTable& t) {
    Connect(db, dir.Native());
    db.SetMasterKey(kKey);
    t.SetDataBase(&db);
    t.SetTableName("PAY");
  };
  {
    TUdbDataBase db;
    TUdbTable t;
    connect(db, t);
    db.SetEncrypted(true);
    db.CreateDatabase();
    db.SetConnected(true);
    t.SetEncryptionLevel(encStrong);
    t.FieldDefs()->Add("ID", ftInteger);
    t.FieldDefs()->Add("V", ftInteger);
    for (const char* name : {"A", "B", "C", "D"}) t.FieldDefs()->Add(name, ftString, 200);
    TIndexOptions primary;
    primary << ixPrimary;
    t.IndexDefs()->Add("PK", "ID", primary);
    t.CreateTable();
    t.Open();
    for (int id = 0; id < kRows; ++id) {
      t.Append();
      t.FieldByName("ID")->SetAsInteger(id);
      t.FieldByName("V")->SetAsInteger(id * 10);
      for (const char* name : {"A", "B", "C", "D"}) t.FieldByName(name)->SetAsString(AnsiString(filler));
      t.Post();
    }
  }
  auto play = [&](bool child, int readFd, int writeFd) -> TChildReport {
    TChildReport r;
    try {
      TUdbDataBase db;
      TUdbTable t;
      connect(db, t);
      t.SetIndexName("PK");
      RetryingLockTimeOuts(r, [&] {
        if (!db.Connected()) db.SetConnected(true);
        if (!t.Active()) t.Open();
      });
      for (int turn = 0; turn < kTurns; ++turn) {
        if ((turn % 2 == 1) != child) continue;
        if (turn > 0) AwaitTurn(readFd);
        int id = 0;
        for (t.First(); !t.Eof(); t.Next(), ++id) {
          const int before = turn == 0 ? id * 10 : value(turn - 1, id);
          if (t.FieldByName("ID")->AsInteger() != id || t.FieldByName("V")->AsInteger() != before) {
            std::snprintf(r.text, sizeof r.text, "turn %d: row %d reads ID %d V %d, not V %d", turn, id,
                          t.FieldByName("ID")->AsInteger(), t.FieldByName("V")->AsInteger(), before);
            r.errorCode = -3;
            break;
          }
          SaveRetrying(t, r, [&] {
            t.Edit();
            t.FieldByName("V")->SetAsInteger(value(turn, id));
            t.Post();
          });
          ++r.saved;
        }
        if (r.errorCode == 0 && id != kRows) {
          std::snprintf(r.text, sizeof r.text, "turn %d: %d rows", turn, id);
          r.errorCode = -3;
        }
        if (::write(writeFd, r.errorCode == 0 ? "g" : "x", 1) != 1 || r.errorCode != 0) break;
      }
    } catch (const std::exception& e) {
      NoteFailure(r, e);
      if (::write(writeFd, "x", 1) != 1) {}
    }
    return r;
  };
  const auto [mine, theirs] = PlayBothCopies(play);
  EXPECT_EQ(mine.errorCode, 0) << mine.text << " saved " << mine.saved;
  EXPECT_EQ(theirs.errorCode, 0) << theirs.text << " saved " << theirs.saved;
  EXPECT_EQ(mine.saved + theirs.saved, kRows * kTurns);

  TUdbDataBase db;
  TUdbTable t;
  connect(db, t);
  db.SetConnected(true);
  t.SetIndexName("PK");
  t.Open();
  int id = 0;
  for (t.First(); !t.Eof(); t.Next(), ++id) {
    EXPECT_EQ(t.FieldByName("ID")->AsInteger(), id);
    EXPECT_EQ(t.FieldByName("V")->AsInteger(), value(kTurns - 1, id)) << "row " << id;
    EXPECT_EQ(t.FieldByName("D")->AsString(), AnsiString(filler)) << "row " << id;
  }
  EXPECT_EQ(id, kRows);
}

// A department table enciphered with the master key: 240 rows (or as
// many as asked) of pay items F01 (at a record's front) to F40 (at its
// end), about a dozen rows a page.  Rows: each row's F01 and F40 as the
// test expects them.
using TPayRows = std::vector<std::pair<double, double>>;

class TEncipheredTotals {
 public:
  explicit TEncipheredTotals(const std::string& dir, int rows = 240) : dir_(dir), rows_(rows) {}

  void Connect(TUdbDataBase& db, TUdbTable& t) const {
    ::Connect(db, dir_);
    db.SetMasterKey("office-master-key");
    t.SetDataBase(&db);
    t.SetTableName("DEPT");
    t.SetIndexName("PK");
  }
  TPayRows Create(TUdbDataBase& db, TUdbTable& t) const {
    Connect(db, t);
    db.SetEncrypted(true);
    db.CreateDatabase();
    db.SetConnected(true);
    t.SetEncryptionLevel(encStrong);
    t.FieldDefs()->Add("ID", ftInteger);
    t.FieldDefs()->Add("NOTE", ftString, 40);
    for (int k = 1; k <= 40; ++k) t.FieldDefs()->Add(Item(k), ftFloat);
    TIndexOptions primary;
    primary << ixPrimary;
    t.IndexDefs()->Add("PK", "ID", primary);
    t.CreateTable();
    t.Open();
    TPayRows rows;
    for (int id = 0; id < rows_; ++id) {
      t.Append();
      t.FieldByName("ID")->SetAsInteger(id);
      t.FieldByName("NOTE")->SetAsString("dept");
      for (int k = 1; k <= 40; ++k) t.FieldByName(Item(k))->SetAsFloat(id + k * 0.25);
      t.Post();
      rows.emplace_back(id + 0.25, id + 10.0);
    }
    return rows;
  }
  // Rows id % stride == offset get value + id in F01 and its negation in
  // F40, all in one transaction; what the rows then hold.
  static TPayRows Change(TUdbDataBase& db, TUdbTable& t, TPayRows rows, int stride, int offset, double value) {
    db.StartTransaction();
    for (t.First(); !t.Eof(); t.Next()) {
      const int id = t.FieldByName("ID")->AsInteger();
      if (id % stride != offset) continue;
      t.Edit();
      t.FieldByName("F01")->SetAsFloat(value + id);
      t.FieldByName("F40")->SetAsFloat(-(value + id));
      t.Post();
    }
    db.Commit();
    return Changed(std::move(rows), stride, offset, value);
  }
  static TPayRows Changed(TPayRows rows, int stride, int offset, double value) {
    for (size_t id = static_cast<size_t>(offset); id < rows.size(); id += static_cast<size_t>(stride))
      rows[id] = {value + static_cast<double>(id), -(value + static_cast<double>(id))};
    return rows;
  }
  // The rows that differ from `expected` (F01, F40, and F20, never changed)
  // or are missing, read in a connection of its own; -1 when the table
  // cannot be read.  The first wrong row in *first.
  int Mismatches(const TPayRows& expected, std::string* first = nullptr) const {
    try {
      TUdbDataBase db;
      TUdbTable t;
      Connect(db, t);
      db.SetConnected(true);
      t.Open();
      int id = 0, wrong = 0;
      for (t.First(); !t.Eof(); t.Next(), ++id) {
        const double f01 = t.FieldByName("F01")->AsFloat(), f40 = t.FieldByName("F40")->AsFloat();
        const bool ok = id < rows_ && t.FieldByName("ID")->AsInteger() == id &&
                        std::make_pair(f01, f40) == expected[static_cast<size_t>(id)] &&
                        t.FieldByName("F20")->AsFloat() == id + 5.0;
        if (!ok && wrong++ == 0 && first)
          *first = "row " + std::to_string(id) + ": F01 " + std::to_string(f01) + " F40 " + std::to_string(f40);
      }
      return wrong + std::abs(rows_ - id);
    } catch (const std::exception& e) {
      if (first) *first = e.what();
      return -1;
    }
  }

 private:
  static AnsiString Item(int k) { return AnsiString((k < 10 ? "F0" : "F") + std::to_string(k)); }
  std::string dir_;
  int rows_;
};

void ChangeEncipheredPagesReadThemAndKillACommit(int rowCount) {
  ScratchDir dir;
  const TEncipheredTotals dept(dir.Native(), rowCount);
  TUdbDataBase db;
  TUdbTable t;
  TPayRows rows = dept.Create(db, t);
  struct Change {
    int stride, offset;
  };
  const Change changes[] = {{1, 0}, {3, 1}, {8, 5}, {40, 7}, {1, 0}, {13, 12}, {2, 1}};
  double value = 1000;
  for (const Change& c : changes) {
    SCOPED_TRACE("every " + std::to_string(c.stride) + "th row from " + std::to_string(c.offset));
    value += 1000;
    rows = TEncipheredTotals::Change(db, t, rows, c.stride, c.offset, value);
    const std::vector<TChildReport> read = RunChildren(1, [&](int) {
      TChildReport r;
      std::string first;
      r.errorCode = dept.Mismatches(rows, &first);
      std::snprintf(r.text, sizeof r.text, "%s", first.c_str());
      return r;
    });
    ASSERT_EQ(read[0].errorCode, 0) << read[0].text;
  }
  t.Close();
  db.SetConnected(false);

  // Killed at the k-th write of its second commit (the first leaves it the
  // images whose fronts the second keeps).
  for (const int write : {1, 2, 4, 8, 16, 64, 90}) {
    SCOPED_TRACE("killed at write " + std::to_string(write));
    const double first = value + 1000, second = value + 2000;
    value = second;
    const TPayRows before = TEncipheredTotals::Changed(rows, 1, 0, first);
    const TPayRows after = TEncipheredTotals::Changed(before, 3, 2, second);
    RunChildren(1, [&](int) {
      TChildReport r;
      try {
        TUdbDataBase cdb;
        TUdbTable ct;
        dept.Connect(cdb, ct);
        cdb.SetConnected(true);
        ct.Open();
        TEncipheredTotals::Change(cdb, ct, rows, 1, 0, first);
        cdb.DiskMgr()->File().AfterCommitWrite = [write](int n) {
          if (n == write) ::raise(SIGKILL);
        };
        TEncipheredTotals::Change(cdb, ct, before, 3, 2, second);
      } catch (const std::exception& e) {
        NoteFailure(r, e);
      }
      return r;
    });
    std::string firstWrong;
    const int asBefore = dept.Mismatches(before, &firstWrong);
    const int asAfter = dept.Mismatches(after);
    ASSERT_TRUE(asBefore == 0 || asAfter == 0)
        << asBefore << " rows differ from before the commit, " << asAfter << " from after: " << firstWrong;
    rows = asAfter == 0 ? after : before;
  }
}


// One copy changes two pay items of many rows of an enciphered table in a
// transaction again and again, from a row at every page's front, every
// third or eighth row, or a row now and then: each commit rewrites its
// pages from the first changed byte on (the pages sealed before keep their
// front).  The other copy reads every row after each commit.  Then the
// other copy makes such commits and is killed at one of its commit's
// writes: the table is wholly as before the commit or wholly as after.
// With 1,200 rows a commit changes about a hundred pages, more than the
// images a commit keeps for the next: most are enciphered straight from
// the cache.
TEST(TransactionsOfEncipheredPages, ManyPagesChangedFromAnyByteAreReadByTheOtherCopyAndSurviveAKill) {
  for (const int rowCount : {240, 1200}) {
    SCOPED_TRACE(std::to_string(rowCount) + " rows");
    ChangeEncipheredPagesReadThemAndKillACommit(rowCount);
    if (HasFatalFailure()) return;
  }
}

// A walk of an enciphered table from a new connection deciphers its missing
// pages in batches, on the cipher pool.  While another copy commits again
// and again (each commit gives every row its round's value and appends
// rows at the file's end), a walk outside a transaction may meet commits
// between its batches, but never half of one nor an older one after a
// newer: each row holds one round's value whole, the rounds never go back
// along the walk, and the rows are those of the commits it met.  Then,
// inside a transaction
// that changed every row on more pages than the cache takes (the rest held
// as the transaction's images), a walk reads the transaction's values, not
// the file's; after the rollback, the file's again.
TEST(EncipheredWalks, BatchesDecipheredTogetherNeverReadHalfACommitAndReadATransactionsOwnPages) {
  constexpr int kRows = 1000, kAdded = 40, kRounds = 8, kWalks = 12;
  const AnsiString filler(std::string(200, 'p'));
  ScratchDir dir;
  auto connect = [&](TUdbDataBase& db, TUdbTable& t) {
    Connect(db, dir.Native());
    db.SetMasterKey("office-master-key");
    t.SetDataBase(&db);
    t.SetTableName("PAY");
    t.SetIndexName("PK");
  };
  // Row id of round r holds V = id * 100 + r.
  auto append = [&](TUdbTable& t, int from, int to, int round) {
    for (int id = from; id < to; ++id) {
      t.Append();
      t.FieldByName("ID")->SetAsInteger(id);
      t.FieldByName("V")->SetAsInteger(id * 100 + round);
      for (const char* name : {"A", "B", "C", "D"}) t.FieldByName(name)->SetAsString(filler);
      t.Post();
    }
  };
  auto setEvery = [](TUdbTable& t, int round) {
    for (t.First(); !t.Eof(); t.Next()) {
      t.Edit();
      t.FieldByName("V")->SetAsInteger(t.FieldByName("ID")->AsInteger() * 100 + round);
      t.Post();
    }
  };
  // The rows a walk reads and the rounds of its first and last row; an
  // empty text when every row holds a round's value whole and the rounds
  // never go back.
  struct TWalk {
    int rows = 0, round = -1, lastRound = -1;
    std::string fault;
  };
  auto walk = [&](TUdbTable& t) {
    TWalk w;
    for (t.First(); !t.Eof() && w.fault.empty(); t.Next(), ++w.rows) {
      const int id = t.FieldByName("ID")->AsInteger(), v = t.FieldByName("V")->AsInteger();
      const int round = v - id * 100;
      if (w.round < 0) w.round = round;
      if (id != w.rows || round < std::max(w.lastRound, 0) || (round > kRounds && round != 99) ||
          t.FieldByName("D")->AsString() != filler)
        w.fault = "row " + std::to_string(w.rows) + " reads ID " + std::to_string(id) + " V " + std::to_string(v) +
                  " after a row of round " + std::to_string(w.lastRound);
      w.lastRound = round;
    }
    return w;
  };
  {
    TUdbDataBase db;
    TUdbTable t;
    connect(db, t);
    db.SetEncrypted(true);
    db.CreateDatabase();
    db.SetConnected(true);
    t.SetEncryptionLevel(encStrong);
    t.FieldDefs()->Add("ID", ftInteger);
    t.FieldDefs()->Add("V", ftInteger);
    for (const char* name : {"A", "B", "C", "D"}) t.FieldDefs()->Add(name, ftString, 200);
    TIndexOptions primary;
    primary << ixPrimary;
    t.IndexDefs()->Add("PK", "ID", primary);
    t.CreateTable();
    t.Open();
    db.StartTransaction();
    append(t, 0, kRows, 0);
    db.Commit();
  }
  auto play = [&](bool child, int, int) -> TChildReport {
    TChildReport r;
    try {
      TUdbDataBase db;
      TUdbTable t;
      connect(db, t);
      if (child) {
        RetryingLockTimeOuts(r, [&] {
          if (!db.Connected()) db.SetConnected(true);
          if (!t.Active()) t.Open();
        });
        for (int round = 1; round <= kRounds; ++round) {
          RetryingLockTimeOuts(r, [&] {
            db.StartTransaction();
            try {
              setEvery(t, round);
              append(t, kRows + (round - 1) * kAdded, kRows + round * kAdded, round);
              db.Commit();
            } catch (...) {
              db.Rollback();
              throw;
            }
          });
          ++r.saved;
        }
        return r;
      }
      for (int k = 0; k < kWalks; ++k) {
        TUdbDataBase reader;
        TUdbTable rt;
        connect(reader, rt);
        TWalk w;
        RetryingLockTimeOuts(r, [&] {
          if (!reader.Connected()) reader.SetConnected(true);
          if (!rt.Active()) rt.Open();
          w = walk(rt);
        });
        if (w.fault.empty() && (w.rows < kRows + w.round * kAdded || w.rows > kRows + w.lastRound * kAdded))
          w.fault = std::to_string(w.rows) + " rows in a walk from round " + std::to_string(w.round) + " to " +
                    std::to_string(w.lastRound);
        if (!w.fault.empty()) {
          std::snprintf(r.text, sizeof r.text, "walk %d: %s", k, w.fault.c_str());
          r.errorCode = -3;
          return r;
        }
        ++r.saved;
      }
    } catch (const std::exception& e) {
      NoteFailure(r, e);
    }
    return r;
  };
  const auto [walks, commits] = PlayBothCopies(play);
  ASSERT_EQ(walks.errorCode, 0) << walks.text;
  ASSERT_EQ(commits.errorCode, 0) << commits.text;
  ASSERT_EQ(commits.saved, kRounds);

  constexpr int kAll = kRows + kRounds * kAdded;
  TUdbDataBase db;
  TUdbTable t;
  connect(db, t);
  db.SetConnected(true);
  t.Open();
  db.StartTransaction();
  setEvery(t, 99);
  t.Close();
  t.Open();  // its batches come afresh: the pages the cache let go are read again
  TWalk w = walk(t);
  EXPECT_EQ(w.fault, "");
  EXPECT_EQ(w.rows, kAll);
  EXPECT_EQ(w.round, 99);
  EXPECT_EQ(w.lastRound, 99);
  db.Rollback();
  w = walk(t);
  EXPECT_EQ(w.fault, "");
  EXPECT_EQ(w.rows, kAll);
  EXPECT_EQ(w.round, kRounds);
  EXPECT_EQ(w.lastRound, kRounds);
}

TEST(CatalogueChanges, ProcessesCreatingTablesAtOnceGetDistinctObjectIds) {
  constexpr int kProcesses = 4;
  constexpr int kTables = 12;
  ScratchDir dir;
  {
    TUdbDataBase db;
    Connect(db, dir.Native());
    db.CreateDatabase();
    db.SetConnected(true);
    CreateTable(db, "FIRST");
  }
  const auto reports = RunChildren(kProcesses, [&](int i) {
    return CreateTables(dir.Native(), "P" + std::to_string(i) + "_", kTables);
  });
  TUdbDataBase db;
  Connect(db, dir.Native());
  db.SetConnected(true);
  for (const std::string& fault : CheckFileSpace(db)) ADD_FAILURE() << fault;
  std::map<int, std::string> owners;
  for (int i = 0; i < kProcesses; ++i) {
    EXPECT_EQ(reports[i].errorCode, 0) << "process " << i << " after " << reports[i].saved << " tables: " << reports[i].text;
    for (int k = 0; k < reports[i].saved; ++k) {
      const std::string name = "P" + std::to_string(i) + "_" + std::to_string(k);
      const int id = db.ObjectId(AnsiString(name));
      EXPECT_NE(id, 0) << name;
      const auto [it, fresh] = owners.emplace(id, name);
      EXPECT_TRUE(fresh) << name << " has the object id of " << it->second;
    }
  }
}

// The lock file removed while a copy works: that copy writes nothing more
// (its locks keep nobody out now) and says which file is gone, and a copy
// that connects meanwhile is refused rather than starting locks of its own.
TEST(LockFileRemoved, TheWorkingCopyStopsWritingAndANewCopyIsRefused) {
  ScratchDir dir;
  TUdbDataBase a;
  Connect(a, dir.Native());
  a.CreateDatabase();
  a.SetConnected(true);
  CreateTable(a, "T1");
  TUdbTable t;
  t.SetDataBase(&a);
  t.SetTableName("T1");
  t.Open();
  t.Append();
  t.FieldByName("ID")->SetAsInteger(1);
  t.FieldByName("V")->SetAsInteger(7);
  t.Post();
  const std::string lockFile = dir.Native() + "/shared.lck";
  ASSERT_TRUE(std::filesystem::exists(lockFile));
  std::filesystem::remove(lockFile);

  t.Append();
  t.FieldByName("ID")->SetAsInteger(2);
  try {
    t.Post();
    ADD_FAILURE() << "a save went through with the lock file gone";
  } catch (const EUdbDatabaseError& e) {
    EXPECT_EQ(e.ErrorCode(), udberr::kSystemFileIO);
    EXPECT_NE(std::string(e.what()).find("shared.lck"), std::string::npos) << e.what();
  }
  t.Cancel();

  TUdbDataBase b;
  Connect(b, dir.Native());
  try {
    b.SetConnected(true);
    ADD_FAILURE() << "a second copy connected under a new lock file";
  } catch (const EUdbDatabaseError& e) {
    EXPECT_EQ(e.ErrorCode(), udberr::kSystemFileIO);
    EXPECT_NE(std::string(e.what()).find("shared.lck"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(std::filesystem::exists(lockFile));

  t.Close();
  a.SetConnected(false);
  b.SetConnected(true);  // nobody works under the old one now
  EXPECT_EQ(Ids(b, "T1"), std::vector<int>{1});
}

// --- locks between processes -------------------------------------------

// What one copy holds while another tries its work.
enum class THeld { RecordInEdit, TransactionWithNewRow, TransactionWithEditedRow, TableLocked };

// A new database in dir holding T1 with the rows 1, 2, 3 (V = 7 * ID),
// open in t in key order.
void OpenThreeRows(TUdbDataBase& a, TUdbTable& t, const std::string& dir) {
  Connect(a, dir);
  a.CreateDatabase();
  a.SetConnected(true);
  CreateTable(a, "T1");
  t.SetDataBase(&a);
  t.SetTableName("T1");
  t.SetIndexName("PK");
  t.Open();
  for (int id = 1; id <= 3; ++id) {
    t.Append();
    t.FieldByName("ID")->SetAsInteger(id);
    t.FieldByName("V")->SetAsInteger(id * 7);
    t.Post();
  }
}

const char* HeldName(THeld held) {
  switch (held) {
    case THeld::RecordInEdit: return "a row in edit";
    case THeld::TransactionWithNewRow: return "a transaction with a posted new row";
    case THeld::TransactionWithEditedRow: return "a transaction with a posted edit";
    case THeld::TableLocked: return "the table locked";
  }
  return "";
}

// What the other copy tries.
enum class TTry { ReadAll, EditRow1, EditRow2, AppendRow };

const char* TryName(TTry attempt) {
  switch (attempt) {
    case TTry::ReadAll: return "reads the table";
    case TTry::EditRow1: return "edits row 1";
    case TTry::EditRow2: return "edits row 2";
    case TTry::AppendRow: return "appends row 20";
  }
  return "";
}

// Runs the attempt in a copy of its own (a forked process with its own
// connection); saved holds the ids it read, or 1 for a save that went
// through.
TChildReport TryInOtherCopy(const std::string& dir, TTry attempt) {
  return RunChildren(1, [&](int) {
    TChildReport r;
    try {
      TUdbDataBase db;
      Connect(db, dir);
      db.SetLockRetryMaximum(5);
      db.SetLockRetryInterval(10);
      db.SetConnected(true);
      TUdbTable t;
      t.SetDataBase(&db);
      t.SetTableName("T1");
      t.SetIndexName("PK");
      t.Open();
      switch (attempt) {
        case TTry::ReadAll:
          for (t.First(); !t.Eof(); t.Next()) r.saved = r.saved * 100 + t.FieldByName("ID")->AsInteger();
          break;
        case TTry::EditRow1:
        case TTry::EditRow2:
          if (!t.FindKey({Variant(attempt == TTry::EditRow1 ? 1 : 2)})) throw std::runtime_error("row not found");
          t.Edit();
          t.FieldByName("V")->SetAsInteger(-1);
          t.Post();
          r.saved = 1;
          break;
        case TTry::AppendRow:
          t.Append();
          t.FieldByName("ID")->SetAsInteger(20);
          t.FieldByName("V")->SetAsInteger(140);
          t.Post();
          r.saved = 1;
          break;
      }
    } catch (const std::exception& e) {
      NoteFailure(r, e);
    }
    return r;
  })[0];
}

// One copy holds a lock (or a transaction) on a table of rows 1-3 while
// another copy, in a process of its own, tries its work: the lock keeps the
// other out (10249 and the lock's own text) or lets it through, and the
// work let through sees only what is committed.
TEST(LocksBetweenProcesses, KeepTheOtherCopyOutOfWhatTheyHold) {
  struct TCase {
    THeld held;
    TTry attempt;
    const char* refusal;  // nullptr: goes through
    int reads;            // ids read in order, as digits of base 100 (ReadAll)
  };
  const char* const kRecord = "A lock could not be obtained on the record";
  const char* const kTableWrite = "A write lock could not be obtained on the table";
  const char* const kTableRead = "A read lock could not be obtained on the table";
  const TCase cases[] = {
      {THeld::RecordInEdit, TTry::EditRow1, kRecord, 0},
      {THeld::RecordInEdit, TTry::EditRow2, nullptr, 0},
      {THeld::RecordInEdit, TTry::ReadAll, nullptr, 10203},
      {THeld::TransactionWithNewRow, TTry::AppendRow, kTableWrite, 0},
      {THeld::TransactionWithNewRow, TTry::EditRow2, kTableWrite, 0},
      {THeld::TransactionWithNewRow, TTry::ReadAll, nullptr, 10203},
      {THeld::TransactionWithEditedRow, TTry::EditRow1, kRecord, 0},
      {THeld::TransactionWithEditedRow, TTry::AppendRow, kTableWrite, 0},
      {THeld::TableLocked, TTry::ReadAll, kTableRead, 0},
      // Refused at its first read, before it can save.
      {THeld::TableLocked, TTry::AppendRow, kTableRead, 0},
      {THeld::TableLocked, TTry::EditRow2, kTableRead, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string("holding ") + HeldName(c.held) + ", the other copy " + TryName(c.attempt));
    ScratchDir dir;
    TUdbDataBase a;
    TUdbTable t;
    OpenThreeRows(a, t, dir.Native());
    switch (c.held) {
      case THeld::RecordInEdit:
        ASSERT_TRUE(t.FindKey({Variant(1)}));
        t.Edit();
        t.FieldByName("V")->SetAsInteger(70);
        break;
      case THeld::TransactionWithNewRow:
        a.StartTransaction();
        t.Append();
        t.FieldByName("ID")->SetAsInteger(10);
        t.FieldByName("V")->SetAsInteger(70);
        t.Post();
        break;
      case THeld::TransactionWithEditedRow:
        a.StartTransaction();
        ASSERT_TRUE(t.FindKey({Variant(1)}));
        t.Edit();
        t.FieldByName("V")->SetAsInteger(70);
        t.Post();
        break;
      case THeld::TableLocked:
        t.LockTable(true);
        break;
    }
    const TChildReport r = TryInOtherCopy(dir.Native(), c.attempt);
    if (c.refusal != nullptr) {
      EXPECT_EQ(r.errorCode, udberr::kLockTimeout) << r.text;
      EXPECT_NE(std::string(r.text).find(c.refusal), std::string::npos) << r.text;
    } else {
      EXPECT_EQ(r.errorCode, 0) << r.text;
      if (c.attempt == TTry::ReadAll) {
        EXPECT_EQ(r.saved, c.reads);
      }
    }
    // Let go, the other copy's work goes through and sees what was saved.
    switch (c.held) {
      case THeld::RecordInEdit: t.Post(); break;
      case THeld::TransactionWithNewRow:
      case THeld::TransactionWithEditedRow: a.Commit(); break;
      case THeld::TableLocked: t.LockTable(false); break;
    }
    if (c.refusal != nullptr) {
      const TChildReport after = TryInOtherCopy(dir.Native(), c.attempt);
      EXPECT_EQ(after.errorCode, 0) << "once let go: " << after.text;
      if (c.attempt == TTry::ReadAll) {
        EXPECT_EQ(after.saved, c.held == THeld::TransactionWithNewRow ? 1020310 : 10203);
      }
    }
    t.Close();
    for (const std::string& fault : CheckFileSpace(a)) ADD_FAILURE() << fault;
  }
}

// What the other copy saw when it gave up its change and closed the table.
struct TCleanUpReport {
  int cancelError = 0;
  int closeError = 0;
  bool browsing = false;
  int id = 0;
  int v = 0;
  char before[64] = {};  // "id:v id:v ..." of the rows the window shows
  char window[64] = {};
  char text[200] = {};
};

// The other copy starts a change with the cursor on row 2 (an edit of it,
// or a new row), shown alone or in a window of three rows as a grid shows
// them, and says so; once this copy has locked the table it gives the
// change up and closes the table, and reports what that did.  The cancel
// cannot read the table again under the lock: it succeeds all the same,
// showing the rows as they were read before the change.
TEST(CleanUpUnderAnotherCopysLock, CancelAndCloseSucceedAndShowTheRowsAsSaved) {
  for (const int windowRows : {1, 3}) {
    for (const bool editing : {true, false}) {
      SCOPED_TRACE(std::string(editing ? "an edit given up" : "a new row given up") + ", window of " +
                   std::to_string(windowRows));
      ScratchDir dir;
      TUdbDataBase a;
      TUdbTable t;
      OpenThreeRows(a, t, dir.Native());
      int ready[2], go[2], report[2];
      ASSERT_EQ(::pipe(ready), 0);
      ASSERT_EQ(::pipe(go), 0);
      ASSERT_EQ(::pipe(report), 0);
      const pid_t pid = ::fork();
      if (pid == 0) {
        TCleanUpReport r;
        char byte = 0;
        try {
          TUdbDataBase db;
          Connect(db, dir.Native());
          db.SetLockRetryMaximum(5);
          db.SetLockRetryInterval(10);
          db.SetConnected(true);
          TUdbTable other;
          other.SetDataBase(&db);
          other.SetTableName("T1");
          other.SetIndexName("PK");
          other.Open();
          TDataSource source(nullptr);
          source.SetDataSet(&other);
          TDataLink link;
          link.SetDataSource(&source);
          link.SetBufferCount(windowRows);
          if (!other.FindKey({Variant(2)})) _exit(3);
          const auto shown = [&] {
            std::string rows;
            const int active = link.ActiveRecord();
            for (int i = 0; i < link.RecordCount(); ++i) {
              link.SetActiveRecord(i);
              rows += (i ? " " : "") + std::to_string(other.FieldByName("ID")->AsInteger()) + ":" +
                      std::to_string(other.FieldByName("V")->AsInteger());
            }
            link.SetActiveRecord(active);
            return rows;
          };
          std::snprintf(r.before, sizeof r.before, "%s", shown().c_str());
          if (editing) {
            other.Edit();
            other.FieldByName("V")->SetAsInteger(-1);
          } else {
            other.Insert();
            other.FieldByName("ID")->SetAsInteger(20);
            other.FieldByName("V")->SetAsInteger(-1);
          }
          if (::write(ready[1], &byte, 1) != 1 || ::read(go[0], &byte, 1) != 1) _exit(4);
          try {
            other.Cancel();
          } catch (const EUdbDatabaseError& e) {
            r.cancelError = e.ErrorCode();
            std::snprintf(r.text, sizeof r.text, "%s", e.what());
          }
          r.browsing = other.State() == dsBrowse;
          r.id = other.FieldByName("ID")->AsInteger();
          r.v = other.FieldByName("V")->AsInteger();
          std::snprintf(r.window, sizeof r.window, "%s", shown().c_str());
          link.SetDataSource(nullptr);
          try {
            other.Close();
          } catch (const EUdbDatabaseError& e) {
            r.closeError = e.ErrorCode();
            std::snprintf(r.text, sizeof r.text, "%s", e.what());
          }
        } catch (const std::exception& e) {
          r.cancelError = -1;
          std::snprintf(r.text, sizeof r.text, "%s", e.what());
        }
        if (::write(report[1], &r, sizeof r) != sizeof r) _exit(2);
        _exit(0);
      }
      char byte = 0;
      ASSERT_EQ(::read(ready[0], &byte, 1), 1);
      t.LockTable(true);
      ASSERT_EQ(::write(go[1], &byte, 1), 1);
      TCleanUpReport r;
      const bool reported = ::read(report[0], &r, sizeof r) == sizeof r;
      int status = 0;
      ::waitpid(pid, &status, 0);
      for (int fd : {ready[0], ready[1], go[0], go[1], report[0], report[1]}) ::close(fd);
      ASSERT_TRUE(reported);
      EXPECT_EQ(r.cancelError, 0) << r.text;
      EXPECT_EQ(r.closeError, 0) << r.text;
      EXPECT_TRUE(r.browsing);
      EXPECT_EQ(r.id, 2);
      EXPECT_EQ(r.v, 14);
      // A grid keeps the rows it showed, without the one given up (in a
      // full window the new row had pushed the last one out: it comes back
      // at the next move).
      EXPECT_STREQ(r.window, editing || windowRows == 1 ? r.before : "1:7 2:14") << "before the change: " << r.before;
      // The record lock went with the cancel: this copy edits the row.
      ASSERT_TRUE(t.FindKey({Variant(2)}));
      t.Edit();
      t.FieldByName("V")->SetAsInteger(14);
      t.Post();
      t.LockTable(false);
      t.Close();
      EXPECT_EQ(Ids(a, "T1"), (std::vector<int>{1, 2, 3}));
      for (const std::string& fault : CheckFileSpace(a)) ADD_FAILURE() << fault;
    }
  }
}

// --- a failed change, then the table closed ----------------------------

// Another copy of the program, in a process of its own, holding what
// hold takes (a table lock, an open transaction) until this one is
// destroyed.
class TOtherCopyHolds {
 public:
  TOtherCopyHolds(const std::string& dir, const std::function<void(TUdbDataBase&, TUdbTable&)>& hold) {
    if (::pipe(ready_) != 0 || ::pipe(go_) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      char byte = 0;
      TUdbDataBase db;
      Connect(db, dir);
      db.SetConnected(true);
      TUdbTable t;
      t.SetDataBase(&db);
      hold(db, t);
      if (::write(ready_[1], &byte, 1) != 1 || ::read(go_[0], &byte, 1) != 1) _exit(4);
      _exit(0);  // its locks go with the process
    }
    char byte = 0;
    held_ = ::read(ready_[0], &byte, 1) == 1;
  }
  ~TOtherCopyHolds() {
    char byte = 0;
    if (::write(go_[1], &byte, 1) != 1) ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    for (int fd : {ready_[0], ready_[1], go_[0], go_[1]}) ::close(fd);
  }
  bool Held() const { return held_; }

 private:
  pid_t pid_ = -1;
  int ready_[2] = {-1, -1}, go_[2] = {-1, -1};
  bool held_ = false;
};

// The other copy's holds.
void LockT2(TUdbDataBase&, TUdbTable& t) {
  t.SetTableName("T2");
  t.Open();
  t.LockTable(true);
}
void SaveIntoT2InATransaction(TUdbDataBase& db, TUdbTable& t) {
  t.SetTableName("T2");
  t.Open();
  db.StartTransaction();
  t.Append();
  t.FieldByName("ID")->SetAsInteger(99);
  t.FieldByName("V")->SetAsInteger(99 * 7);
  t.Post();
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A change refused half-way - by the lock file removed under the copy, or
// by another copy's table lock, outside a transaction or inside one - is
// given up as the program's forms give it up: the row cancelled, the
// tables closed, the transaction rolled back.  None of that fails, none of
// it writes the file, and the file then holds exactly the rows saved
// before and passes the space check.
TEST(AFailedChangeGivenUp, CancelCloseAndRollbackNeitherFailNorWrite) {
  enum TCause { kLockFileRemoved, kOtherCopyLocksT2, kOtherCopyWritesT2 };
  struct TCase {
    const char* name;
    TCause cause;
    bool transaction;
    // Steps before the cause (inside the transaction) and the step the
    // cause refuses; on T1 or T2, each holding the rows 1-3.
    std::function<void(TUdbTable& t1, TUdbTable& t2)> before, refused;
    int code;
  };
  auto append = [](TUdbTable& t, int id) {
    t.Append();
    t.FieldByName("ID")->SetAsInteger(id);
    t.FieldByName("V")->SetAsInteger(id * 7);
    t.Post();
  };
  auto edit = [](TUdbTable& t, int id) {
    if (!t.FindKey({Variant(id)})) throw std::runtime_error("row not found");
    t.Edit();
    t.FieldByName("V")->SetAsInteger(-1);
    t.Post();
  };
  auto remove = [](TUdbTable& t, int id) {
    if (!t.FindKey({Variant(id)})) throw std::runtime_error("row not found");
    t.Delete();
  };
  auto nothing = [](TUdbTable&, TUdbTable&) {};
  const TCase cases[] = {
      {"a save", kLockFileRemoved, false, nothing, [&](TUdbTable& t1, TUdbTable&) { append(t1, 10); }, 8450},
      {"an edit", kLockFileRemoved, false, nothing, [&](TUdbTable& t1, TUdbTable&) { edit(t1, 2); }, 8450},
      {"a delete", kLockFileRemoved, false, nothing, [&](TUdbTable& t1, TUdbTable&) { remove(t1, 2); }, 8450},
      {"a save after a read", kLockFileRemoved, true, [&](TUdbTable& t1, TUdbTable&) { t1.FindKey({Variant(2)}); },
       [&](TUdbTable& t1, TUdbTable&) { append(t1, 10); }, 8450},
      {"the commit after saves and an edit", kLockFileRemoved, true,
       [&](TUdbTable& t1, TUdbTable& t2) {
         append(t1, 10);
         edit(t2, 1);
       },
       [&](TUdbTable& t1, TUdbTable& t2) {
         append(t2, 11);
         remove(t1, 3);
         t1.DataBase()->Commit();
       },
       8450},
      {"a save", kOtherCopyLocksT2, false, nothing, [&](TUdbTable&, TUdbTable& t2) { append(t2, 10); }, 10249},
      {"an edit", kOtherCopyLocksT2, false, nothing, [&](TUdbTable&, TUdbTable& t2) { edit(t2, 2); }, 10249},
      {"a save after saves to another table", kOtherCopyLocksT2, true,
       [&](TUdbTable& t1, TUdbTable&) {
         append(t1, 10);
         edit(t1, 1);
         remove(t1, 2);
       },
       [&](TUdbTable&, TUdbTable& t2) { append(t2, 11); }, 10249},
      // The other copy's transaction holds the intent to write: this one's
      // turn to write is refused.
      {"a save", kOtherCopyWritesT2, false, nothing, [&](TUdbTable& t1, TUdbTable&) { append(t1, 10); }, 10249},
      {"a save after a read", kOtherCopyWritesT2, true, [&](TUdbTable& t1, TUdbTable&) { t1.FindKey({Variant(2)}); },
       [&](TUdbTable& t1, TUdbTable&) { append(t1, 10); }, 10249},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.transaction ? " in a transaction" : "") +
                 (c.cause == kLockFileRemoved    ? ", refused for the removed lock file"
                  : c.cause == kOtherCopyLocksT2 ? ", refused by another copy's table lock"
                                                 : ", refused by another copy's transaction"));
    ScratchDir dir;
    const std::string file = dir.Native() + "/shared.udb";
    TUdbDataBase a;
    TUdbTable t1;
    OpenThreeRows(a, t1, dir.Native());
    CreateTable(a, "T2");
    TUdbTable t2;
    t2.SetDataBase(&a);
    t2.SetTableName("T2");
    t2.SetIndexName("PK");
    t2.Open();
    for (int id = 1; id <= 3; ++id) append(t2, id);
    a.SetLockRetryMaximum(5);
    std::unique_ptr<TOtherCopyHolds> other;
    if (c.cause != kLockFileRemoved) {
      other = std::make_unique<TOtherCopyHolds>(dir.Native(), c.cause == kOtherCopyLocksT2 ? LockT2 : SaveIntoT2InATransaction);
      ASSERT_TRUE(other->Held());
    }
    if (c.transaction) a.StartTransaction();
    c.before(t1, t2);
    if (c.cause == kLockFileRemoved) {
      ASSERT_TRUE(std::filesystem::remove(dir.Native() + "/shared.lck"));
    }
    try {
      c.refused(t1, t2);
      ADD_FAILURE() << "the change was not refused";
    } catch (const EUdbDatabaseError& e) {
      EXPECT_EQ(e.ErrorCode(), c.code) << e.what();
    }
    const std::string failed = FileBytes(file);
    try {
      for (TUdbTable* t : {&t1, &t2}) {
        if (t->State() == dsInsert || t->State() == dsEdit) t->Cancel();
        t->Close();
      }
      if (a.InTransaction()) a.Rollback();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "giving the change up failed: " << e.what();
    }
    EXPECT_FALSE(a.InTransaction());
    EXPECT_TRUE(FileBytes(file) == failed) << "the file was written after the change failed";
    a.SetConnected(false);
    other.reset();
    TUdbDataBase b;
    Connect(b, dir.Native());
    b.SetConnected(true);
    for (const std::string& fault : CheckFileSpace(b)) ADD_FAILURE() << fault;
    EXPECT_EQ(Ids(b, "T1"), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Ids(b, "T2"), (std::vector<int>{1, 2, 3}));
  }
}

// A copy whose turn to write was refused inside a transaction (another
// copy's transaction held the intent) keeps its place in the queue for the
// next one.  Its lock file then removed, it writes no more - but it still
// reads, gives an entry up and closes, inside a transaction too: only the
// save is refused.
TEST(LockFileRemoved, AfterARefusedTurnToWriteTheCopyStillReadsCancelsAndCloses) {
  ScratchDir dir;
  const std::string file = dir.Native() + "/shared.udb";
  TUdbDataBase a;
  TUdbTable t;
  OpenThreeRows(a, t, dir.Native());
  CreateTable(a, "T2");
  a.SetLockRetryMaximum(5);
  {
    TOtherCopyHolds other(dir.Native(), SaveIntoT2InATransaction);
    ASSERT_TRUE(other.Held());
    a.StartTransaction();
    ASSERT_TRUE(t.FindKey({Variant(2)}));
    t.Append();
    t.FieldByName("ID")->SetAsInteger(10);
    try {
      t.Post();
      ADD_FAILURE() << "saved while the other copy's transaction held the intent to write";
    } catch (const EUdbDatabaseError& e) {
      EXPECT_EQ(e.ErrorCode(), udberr::kLockTimeout) << e.what();
    }
    t.Cancel();
    a.Rollback();
  }
  ASSERT_TRUE(std::filesystem::remove(dir.Native() + "/shared.lck"));
  const std::string before = FileBytes(file);
  std::vector<int> read;
  int saveError = 0;
  try {
    a.StartTransaction();
    t.Close();
    t.Open();
    for (t.First(); !t.Eof(); t.Next()) read.push_back(t.FieldByName("ID")->AsInteger());
    t.Append();
    t.FieldByName("ID")->SetAsInteger(11);
    try {
      t.Post();
    } catch (const EUdbDatabaseError& e) {
      saveError = e.ErrorCode();
      EXPECT_NE(std::string(e.what()).find("shared.lck"), std::string::npos) << e.what();
    }
    t.Cancel();
    t.Close();
    a.Rollback();
  } catch (const std::exception& e) {
    ADD_FAILURE() << "a read or the clean-up failed: " << e.what();
  }
  EXPECT_EQ(read, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(saveError, udberr::kSystemFileIO);
  EXPECT_TRUE(FileBytes(file) == before) << "the file was written with the lock file gone";
  a.SetConnected(false);
  TUdbDataBase b;
  Connect(b, dir.Native());
  b.SetConnected(true);
  for (const std::string& fault : CheckFileSpace(b)) ADD_FAILURE() << fault;
  EXPECT_EQ(Ids(b, "T1"), (std::vector<int>{1, 2, 3}));
}

// A file whose mode has no write bit, opened for writing (root may): it is
// locked like any other, or two such writers would change it unguarded.
TEST(ReadOnlyModeFile, OpenedForWritingTakesLocks) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root opens a file without write bits for writing";
  ScratchDir dir;
  {
    TUdbDataBase db;
    Connect(db, dir.Native());
    db.CreateDatabase();
  }
  ASSERT_EQ(::chmod((dir.Native() + "/shared.udb").c_str(), 0444), 0);
  TUdbDataBase db;
  Connect(db, dir.Native());
  db.SetConnected(true);
  EXPECT_TRUE(db.DiskMgr()->LockingActive());
}

// A read-only connection to a file without write bits, while a copy that
// opened it for writing before the mode was changed commits: each commit
// rewrites every row of the table, whose fields agree with one another
// (W = V * 1000 + ID, S = the text of V).  The reader walks the table again
// and again; it may be refused for a moment (10249) but never reads a row
// half-written, an error of any other kind, or a table of the wrong rows,
// and at the end it sees the last commit.
TEST(ReadOnlyConnection, ReadsAFileWithoutWriteBitsUnderTheWritersLocks) {
  constexpr int kRows = 120;
  constexpr int kCommits = 30;
  auto text = [](int v) { return std::string(150, char('a' + v % 26)) + std::to_string(v); };
  ScratchDir dir;
  {
    TUdbDataBase db;
    Connect(db, dir.Native());
    db.CreateDatabase();
    db.SetConnected(true);
    TUdbTable t;
    t.SetDataBase(&db);
    t.SetTableName("T");
    t.FieldDefs()->Add("ID", ftInteger);
    t.FieldDefs()->Add("V", ftInteger);
    t.FieldDefs()->Add("W", ftInteger);
    t.FieldDefs()->Add("S", ftString, 200);
    TIndexOptions primary;
    primary << ixPrimary;
    t.IndexDefs()->Add("PK", "ID", primary);
    t.CreateTable();
    t.Open();
    for (int id = 1; id <= kRows; ++id) {
      t.Append();
      t.FieldByName("ID")->SetAsInteger(id);
      t.FieldByName("V")->SetAsInteger(0);
      t.FieldByName("W")->SetAsInteger(id);
      t.FieldByName("S")->SetAsString(AnsiString(text(0)));
      t.Post();
    }
  }
  int ready[2], go[2], report[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(report), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    TChildReport r;
    try {
      TUdbDataBase db;
      Connect(db, dir.Native());
      db.SetConnected(true);
      TUdbTable t;
      t.SetDataBase(&db);
      t.SetTableName("T");
      t.SetIndexName("PK");
      t.Open();
      char byte = 1;
      if (::write(ready[1], &byte, 1) != 1 || ::read(go[0], &byte, 1) != 1) _exit(2);
      for (int v = 1; v <= kCommits; ++v) {
        TransactionRetrying(db, t, r, [&] {
          for (t.First(); !t.Eof(); t.Next()) {
            const int id = t.FieldByName("ID")->AsInteger();
            t.Edit();
            t.FieldByName("V")->SetAsInteger(v);
            t.FieldByName("W")->SetAsInteger(v * 1000 + id);
            t.FieldByName("S")->SetAsString(AnsiString(text(v)));
            t.Post();
          }
        });
        r.saved = v;
      }
    } catch (const std::exception& e) {
      r.errorCode = -1;
      std::snprintf(r.text, sizeof r.text, "%s", e.what());
    }
    if (::write(report[1], &r, sizeof r) != sizeof r) _exit(2);
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ASSERT_EQ(::chmod((dir.Native() + "/shared.udb").c_str(), 0444), 0);
  TUdbDataBase db;
  Connect(db, dir.Native());
  db.SetReadOnly(true);
  db.SetConnected(true);
  TUdbTable t;
  t.SetDataBase(&db);
  t.SetTableName("T");
  t.SetIndexName("PK");
  // One walk: the rows, each checked on its own; false when refused.
  auto walk = [&](int& lowest) {
    try {
      if (!t.Active()) t.Open();
      int expected = 1;
      lowest = kCommits;
      for (t.First(); !t.Eof(); t.Next(), ++expected) {
        const int id = t.FieldByName("ID")->AsInteger();
        const int v = t.FieldByName("V")->AsInteger();
        EXPECT_EQ(id, expected);
        EXPECT_EQ(t.FieldByName("W")->AsInteger(), v * 1000 + id) << "row " << id;
        EXPECT_EQ(std::string(t.FieldByName("S")->AsString()), text(v)) << "row " << id;
        lowest = std::min(lowest, v);
      }
      EXPECT_EQ(expected, kRows + 1);
      return true;
    } catch (const EUdbDatabaseError& e) {
      EXPECT_EQ(e.ErrorCode(), udberr::kLockTimeout) << e.what();
      if (t.Active()) t.Close();
      return false;
    }
  };
  int walks = 0, refused = 0, lowest = 0;
  ASSERT_TRUE(walk(lowest));
  ASSERT_EQ(::write(go[1], &byte, 1), 1);
  for (int status = 0; ::waitpid(pid, &status, WNOHANG) == 0 && !HasFailure();) {
    if (walk(lowest)) ++walks; else ++refused;
  }
  TChildReport r;
  ASSERT_EQ(::read(report[0], &r, sizeof r), static_cast<ssize_t>(sizeof r));
  for (int fd : {ready[0], ready[1], go[0], go[1], report[0], report[1]}) ::close(fd);
  EXPECT_EQ(r.errorCode, 0) << r.text;
  EXPECT_EQ(r.saved, kCommits);
  ASSERT_TRUE(walk(lowest));
  EXPECT_EQ(lowest, kCommits) << "the reader sees the last commit";
  EXPECT_TRUE(db.DiskMgr()->LockingActive());
  std::printf("%d walks during the commits, %d refused\n", walks, refused);
}

// What a connection in a child process made: connected or refused.
struct TUnwritableFolderReport {
  int errorCode = 0;
  bool lockingActive = true;
  int rows = -1;
  char text[600] = {};
};

// Connects to dir's database in a child that is bound by the file modes
// (the super-user's child becomes user nobody for it, since permissions do
// not bind the super-user) and reads table T1 whole.
// whileConnected runs here while the child stays connected.
TUnwritableFolderReport ConnectAsAnotherUser(const std::string& dir, bool readOnly,
                                                  const std::function<void()>& whileConnected = {}) {
  int fds[2], hold[2];
  if (::pipe(fds) != 0 || ::pipe(hold) != 0) std::abort();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    ::close(hold[1]);
    TUnwritableFolderReport r;
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(3);
    try {
      TUdbDataBase db;
      Connect(db, dir);
      db.SetReadOnly(readOnly);
      db.SetConnected(true);
      r.lockingActive = db.DiskMgr()->LockingActive();
      r.rows = static_cast<int>(Ids(db, "T1").size());
      if (::write(fds[1], &r, sizeof r) != sizeof r) _exit(2);
      char byte = 0;
      while (::read(hold[0], &byte, 1) > 0) {
      }
      _exit(0);
    } catch (const std::exception& e) {
      NoteFailure(r, e);
    }
    if (::write(fds[1], &r, sizeof r) != sizeof r) _exit(2);
    _exit(0);
  }
  ::close(fds[1]);
  ::close(hold[0]);
  TUnwritableFolderReport r;
  if (ReadChildReport(fds[0], r) && r.errorCode == 0 && whileConnected) whileConnected();
  ::close(hold[1]);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return r;
}

// A folder its user may not write (a share mounted read-only for him, a
// CD): no lock file can be made there.  A read-only connection reads all
// the same, unlocked: a writer needs the lock file, so none works there -
// and one that can make it (here the folder's owner) is kept out while the
// reader is connected.  A connection that would write is refused, and so is
// a reader when a writer is at work with a lock file it may not open; each
// refusal names the lock file and the reason.
TEST(ReadOnlyConnection, AFolderWithoutWriteAccessIsReadOrRefusedByName) {
  ScratchDir dir;
  {
    TUdbDataBase db;
    Connect(db, dir.Native());
    db.CreateDatabase();
    db.SetConnected(true);
    CreateTable(db, "T1");
    AppendRows(dir.Native(), "T1", 5);
  }
  const std::string file = dir.Native() + "/shared.udb";
  const std::string lockFile = dir.Native() + "/shared.lck";
  const std::string lockFileAsNamed = dir.Native() + "\\shared.lck";  // as the system spells it
  // The child may write the database file itself, not the folder.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(dir.Native().c_str(), 0555), 0);
  struct TRestoreMode {
    std::string dir;
    ~TRestoreMode() { ::chmod(dir.c_str(), 0755); }
  } restore{dir.Native()};

  TUnwritableFolderReport reader = ConnectAsAnotherUser(dir.Native(), true);
  EXPECT_EQ(reader.errorCode, 0) << reader.text;
  EXPECT_EQ(reader.rows, 5);
  EXPECT_FALSE(reader.lockingActive);
  EXPECT_NE(::access(lockFile.c_str(), F_OK), 0) << "no lock file was made";

  TUnwritableFolderReport writer = ConnectAsAnotherUser(dir.Native(), false);
  EXPECT_EQ(writer.errorCode, udberr::kCannotOpen);
  EXPECT_NE(std::string(writer.text).find("The lock file " + lockFileAsNamed + " could not be created: Permission denied"),
            std::string::npos)
      << writer.text;

  if (::geteuid() != 0) {
    std::printf("not the super-user: the folder owner's writer and the reader beside it are not tried\n");
    return;
  }
  // The folder's owner works in it with a lock file of his own (mode 0660):
  // a reader who may not open it cannot lock and is refused by name.
  {
    TUdbDataBase owner;
    Connect(owner, dir.Native());
    owner.SetConnected(true);
    reader = ConnectAsAnotherUser(dir.Native(), true);
    EXPECT_EQ(reader.errorCode, udberr::kCannotOpen);
    EXPECT_NE(std::string(reader.text).find("The lock file " + lockFileAsNamed + " could not be opened: Permission denied"),
              std::string::npos)
        << reader.text;
  }
  // A reader connected without a lock file keeps the owner's writer out
  // until it leaves.
  reader = ConnectAsAnotherUser(dir.Native(), true, [&] {
    TUdbDataBase owner;
    Connect(owner, dir.Native());
    try {
      owner.SetConnected(true);
      ADD_FAILURE() << "a writer started beside a reader that holds no locks";
    } catch (const EUdbDatabaseError& e) {
      EXPECT_EQ(e.ErrorCode(), udberr::kSystemFileIO) << e.what();
      EXPECT_NE(std::string(e.what()).find("while other connections have the database open"), std::string::npos)
          << e.what();
    }
  });
  EXPECT_EQ(reader.errorCode, 0) << reader.text;
  EXPECT_EQ(reader.rows, 5);
  TUdbDataBase owner;
  Connect(owner, dir.Native());
  owner.SetConnected(true);
  EXPECT_EQ(Ids(owner, "T1").size(), 5u);
}

// A reader who may not write the database file, in a folder where it can
// make the lock file: it holds its marks on the file as shared locks and
// locks in the lock file like any connection.
TEST(ReadOnlyConnection, AReaderWithoutWriteAccessToTheFileStillLocks) {
  ScratchDir dir;
  {
    TUdbDataBase db;
    Connect(db, dir.Native());
    db.CreateDatabase();
    db.SetConnected(true);
    CreateTable(db, "T1");
    AppendRows(dir.Native(), "T1", 5);
  }
  const std::string file = dir.Native() + "/shared.udb";
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  ASSERT_EQ(::chmod(dir.Native().c_str(), 0777), 0);
  bool lockFileWhileConnected = false;
  const TUnwritableFolderReport reader = ConnectAsAnotherUser(dir.Native(), true, [&] {
    lockFileWhileConnected = ::access((dir.Native() + "/shared.lck").c_str(), F_OK) == 0;
  });
  EXPECT_EQ(reader.errorCode, 0) << reader.text;
  EXPECT_TRUE(reader.lockingActive);
  EXPECT_EQ(reader.rows, 5);
  EXPECT_TRUE(lockFileWhileConnected);
  // The reader's mark went with it: a writer starts a lock file anew.
  if (::geteuid() == 0) {
    TUdbDataBase writer;
    Connect(writer, dir.Native());
    writer.SetConnected(true);
    EXPECT_EQ(Ids(writer, "T1").size(), 5u);
  }
}

// A reader who may read the lock file but not write it (another user made
// it): served, with shared locks.  Its presence keeps the file when the
// writer who made it leaves, and a writer of its own is refused by name.
TEST(ReadOnlyConnection, ALockFileItMayOnlyReadIsWorkedInWithSharedLocks) {
  ScratchDir dir;
  {
    TUdbDataBase db;
    Connect(db, dir.Native());
    db.CreateDatabase();
    db.SetConnected(true);
    CreateTable(db, "T1");
    AppendRows(dir.Native(), "T1", 5);
  }
  const std::string lockFile = dir.Native() + "/shared.lck";
  ASSERT_EQ(::chmod(dir.Native().c_str(), 0755), 0);
  ASSERT_EQ(::chmod((dir.Native() + "/shared.udb").c_str(), 0666), 0);
  auto owner = std::make_unique<TUdbDataBase>();
  Connect(*owner, dir.Native());
  owner->SetConnected(true);
  ASSERT_EQ(::chmod(lockFile.c_str(), 0444), 0);
  bool keptAfterTheOwnerLeft = false;
  int rowsOfASecondWriter = 0;
  const TUnwritableFolderReport reader = ConnectAsAnotherUser(dir.Native(), true, [&] {
    owner.reset();
    keptAfterTheOwnerLeft = ::access(lockFile.c_str(), F_OK) == 0;
    // A writer beside the reader works in the same lock file.
    TUdbDataBase again;
    Connect(again, dir.Native());
    again.SetConnected(true);
    rowsOfASecondWriter = static_cast<int>(Ids(again, "T1").size());
  });
  EXPECT_EQ(reader.errorCode, 0) << reader.text;
  EXPECT_TRUE(reader.lockingActive);
  EXPECT_EQ(reader.rows, 5);
  EXPECT_TRUE(keptAfterTheOwnerLeft) << "the last writer removed the lock file under a connected reader";
  EXPECT_EQ(rowsOfASecondWriter, 5);

  const TUnwritableFolderReport writer = ConnectAsAnotherUser(dir.Native(), false);
  EXPECT_EQ(writer.errorCode, udberr::kCannotOpen);
  EXPECT_NE(std::string(writer.text).find("The lock file " + dir.Native() + "\\shared.lck could not be opened: Permission denied"),
            std::string::npos)
      << writer.text;
}

// Runs work in a child that sees dir read-only: a read-only bind mount in
// a mount namespace of its own, gone with the child.  errorCode
// kNoMountHere when the system lets no mount be made.
constexpr int kNoMountHere = -3;
TUnwritableFolderReport OnReadOnlyMount(const std::string& dir,
                                        const std::function<void(TUnwritableFolderReport&)>& work) {
  int fds[2];
  if (::pipe(fds) != 0) std::abort();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    TUnwritableFolderReport r;
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
      r.errorCode = kNoMountHere;
      std::snprintf(r.text, sizeof r.text, "no mount: %s", std::strerror(errno));
    } else {
      try {
        work(r);
      } catch (const std::exception& e) {
        NoteFailure(r, e);
      }
    }
    if (::write(fds[1], &r, sizeof r) != sizeof r) _exit(2);
    _exit(0);
  }
  ::close(fds[1]);
  TUnwritableFolderReport r;
  ReadChildReport(fds[0], r);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return r;
}

// The data folder seen read-only (a share mounted read-only on one
// computer) while a copy with write access commits: each commit rewrites
// every row to the commit's number, so a walk that meets a row older than
// one before it read a commit half-done.  The reader works in the writer's lock file through a
// read-only handle; a writer on the read-only view is refused by name.
TEST(ReadOnlyConnection, OnAReadOnlyMountAReaderWorksUnderTheWritersLocks) {
  constexpr int kRows = 300;
  constexpr int kCommits = 25;
  ScratchDir dir;
  {
    TUdbDataBase db;
    Connect(db, dir.Native());
    db.CreateDatabase();
    db.SetConnected(true);
    CreateTable(db, "T1");
    TUdbTable t;
    t.SetDataBase(&db);
    t.SetTableName("T1");
    t.Open();
    db.StartTransaction();
    for (int id = 1; id <= kRows; ++id) {
      t.Append();
      t.FieldByName("ID")->SetAsInteger(id);
      t.FieldByName("V")->SetAsInteger(0);
      t.Post();
    }
    db.Commit();
  }
  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  const pid_t writer = ::fork();
  if (writer == 0) {
    ::close(go[1]);
    ::close(ready[0]);
    TChildReport r;
    try {
      // Connected first: the reader finds the lock file and works in it.
      TUdbDataBase db;
      Connect(db, dir.Native());
      db.SetConnected(true);
      TUdbTable t;
      t.SetDataBase(&db);
      t.SetTableName("T1");
      t.Open();
      char byte = 1;
      if (::write(ready[1], &byte, 1) != 1 || ::read(go[0], &byte, 1) != 1) _exit(2);
      for (int v = 1; v <= kCommits; ++v) {
        TransactionRetrying(db, t, r, [&] {
          for (t.First(); !t.Eof(); t.Next()) {
            t.Edit();
            t.FieldByName("V")->SetAsInteger(v);
            t.Post();
          }
        });
        r.saved = v;
      }
    } catch (const std::exception& e) {
      r.errorCode = -1;
      std::snprintf(r.text, sizeof r.text, "%s", e.what());
    }
    if (r.errorCode != 0) std::fprintf(stderr, "writer: %s\n", r.text);
    _exit(r.errorCode == 0 && r.saved == kCommits ? 0 : 1);
  }
  ::close(go[0]);
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  int walks = 0, refused = 0, torn = 0, lastSeen = -1;
  const TUnwritableFolderReport reader = OnReadOnlyMount(dir.Native(), [&](TUnwritableFolderReport& r) {
    TUdbDataBase db;
    Connect(db, dir.Native());
    try {
      db.SetConnected(true);
      r.errorCode = -4;
      std::snprintf(r.text, sizeof r.text, "a writer was let in on a read-only mount");
      return;
    } catch (const EUdbDatabaseError& e) {
      std::snprintf(r.text, sizeof r.text, "%s", e.what());
      const std::string text = e.what();
      if (e.ErrorCode() != udberr::kCannotOpen || text.find(dir.Native() + "\\shared") == std::string::npos ||
          text.find("Read-only file system") == std::string::npos)
        throw;
    }
    db.SetReadOnly(true);
    db.SetConnected(true);
    r.lockingActive = db.DiskMgr()->LockingActive();
    TUdbTable t;
    t.SetDataBase(&db);
    t.SetTableName("T1");
    t.SetIndexName("PK");
    char byte = 1;
    if (::write(go[1], &byte, 1) != 1) _exit(2);
    // Until a walk has seen the last commit (a minute at most, should the
    // writer fail).
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (lastSeen < kCommits && std::chrono::steady_clock::now() < until) {
      try {
        if (!t.Active()) t.Open();
        // A walk is not one read: later rows may come from later commits,
        // never from earlier ones.
        int rows = 0, v = lastSeen;
        bool ordered = true;
        for (t.First(); !t.Eof(); t.Next()) {
          const int value = t.FieldByName("V")->AsInteger();
          if (value < v || t.FieldByName("ID")->AsInteger() != ++rows) ordered = false;
          v = value;
        }
        if (!ordered || rows != kRows) ++torn;
        lastSeen = v;
        ++walks;
      } catch (const EUdbDatabaseError& e) {
        if (e.ErrorCode() != udberr::kLockTimeout) throw;
        if (t.Active()) t.Close();
        ++refused;
      }
    }
    r.rows = lastSeen;
    r.errorCode = torn == 0 ? 0 : -5;
    std::snprintf(r.text, sizeof r.text, "%d walks, %d refused, %d torn", walks, refused, torn);
  });
  ::close(go[1]);  // a writer still waiting for the word gives up
  int status = 0;
  ::waitpid(writer, &status, 0);
  if (reader.errorCode == kNoMountHere) GTEST_SKIP() << reader.text;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(reader.errorCode, 0) << reader.text;
  EXPECT_TRUE(reader.lockingActive);
  EXPECT_EQ(reader.rows, kCommits) << "the reader sees the last commit";
  std::printf("%s\n", reader.text);
}

// A reader on a read-only view of the folder holds its read locks in the
// writer's lock file, shared: a save is refused while the reader holds the
// table, and goes through once the reader lets go.
TEST(ReadOnlyConnection, OnAReadOnlyMountAReadersSharedLockKeepsTheWriterOut) {
  ScratchDir dir;
  {
    TUdbDataBase db;
    Connect(db, dir.Native());
    db.CreateDatabase();
    db.SetConnected(true);
    CreateTable(db, "T1");
    AppendRows(dir.Native(), "T1", 5);
  }
  TUdbDataBase owner;  // connected first: the lock file is there
  Connect(owner, dir.Native());
  owner.SetConnected(true);
  // One save of row 6 (V = 42), not tried again when refused.  One lock
  // try: a commit outlasts readers for many budgets, and the refusal is
  // what is looked for, not its patience.
  auto saveRowSix = [&] {
    TChildReport r;
    try {
      TUdbDataBase db;
      Connect(db, dir.Native());
      db.SetLockRetryMaximum(1);
      db.SetConnected(true);
      TUdbTable t;
      t.SetDataBase(&db);
      t.SetTableName("T1");
      t.Open();
      t.Append();
      t.FieldByName("ID")->SetAsInteger(6);
      t.FieldByName("V")->SetAsInteger(42);
      t.Post();
      r.saved = 1;
    } catch (const EUdbDatabaseError& e) {
      r.errorCode = e.ErrorCode();
      std::snprintf(r.text, sizeof r.text, "%s", e.what());
    }
    return r;
  };
  int locked[2], done[2], attempt[2];
  ASSERT_EQ(::pipe(locked), 0);
  ASSERT_EQ(::pipe(done), 0);
  ASSERT_EQ(::pipe(attempt), 0);
  // The writer's try runs beside the reader, in a process of its own.
  const pid_t writer = ::fork();
  if (writer == 0) {
    for (int fd : {locked[1], done[0], attempt[0]}) ::close(fd);
    char byte = 0;
    TChildReport r;
    if (::read(locked[0], &byte, 1) == 1) {
      r = saveRowSix();
      if (::write(done[1], &byte, 1) != 1) _exit(2);
    }
    if (::write(attempt[1], &r, sizeof r) != sizeof r) _exit(2);
    _exit(0);
  }
  const TUnwritableFolderReport reader = OnReadOnlyMount(dir.Native(), [&](TUnwritableFolderReport& r) {
    TUdbDataBase db;
    Connect(db, dir.Native());
    db.SetReadOnly(true);
    db.SetConnected(true);
    r.lockingActive = db.DiskMgr()->LockingActive();
    TUdbTable t;
    t.SetDataBase(&db);
    t.SetTableName("T1");
    t.Open();
    r.rows = 0;
    for (t.First(); !t.Eof(); t.Next()) ++r.rows;
    // A read of the table held, as a long read holds it.
    const int table = static_cast<int>(t.TableDef().TableID());
    db.DiskMgr()->LockTable(table, kUdbReadLock);
    char byte = 1;
    if (::write(locked[1], &byte, 1) != 1 || ::read(done[0], &byte, 1) != 1) _exit(2);
    db.DiskMgr()->UnlockTable(table);
  });
  ::close(locked[1]);  // a writer still waiting for the word gives up
  ::close(attempt[1]);
  TChildReport refused;
  const bool tried = ::read(attempt[0], &refused, sizeof refused) == static_cast<ssize_t>(sizeof refused);
  ::waitpid(writer, nullptr, 0);
  for (int fd : {locked[0], done[0], done[1], attempt[0]}) ::close(fd);
  if (reader.errorCode == kNoMountHere) GTEST_SKIP() << reader.text;
  ASSERT_TRUE(tried);
  EXPECT_EQ(reader.errorCode, 0) << reader.text;
  EXPECT_TRUE(reader.lockingActive);
  EXPECT_EQ(reader.rows, 5);
  EXPECT_EQ(refused.errorCode, udberr::kLockTimeout) << refused.text;
  EXPECT_NE(std::string(refused.text).find("A write lock could not be obtained on the table"), std::string::npos)
      << refused.text;
  EXPECT_EQ(refused.saved, 0);
  const TChildReport saved = saveRowSix();
  EXPECT_EQ(saved.errorCode, 0) << saved.text;
  EXPECT_EQ(Ids(owner, "T1"), (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

// A commit cut short leaves its journal and pages half-written.  A reader
// that cannot restore the file (read-only media, a folder and file it may
// not write) never reads it as it lies: it is refused, the refusal naming
// the file, the journal and why.  The first writer restores it whole.
TEST(ReadOnlyConnection, ALeftoverJournalIsRefusedWhereItCannotBeRestored) {
  enum TCase { kReadOnlyMountLockFileLeft, kReadOnlyMountNoLockFile, kFolderAndFileNotWritable };
  for (TCase c : {kReadOnlyMountLockFileLeft, kReadOnlyMountNoLockFile, kFolderAndFileNotWritable}) {
    SCOPED_TRACE(c);
    ScratchDir dir;
    {
      TUdbDataBase db;
      Connect(db, dir.Native());
      db.CreateDatabase();
      db.SetConnected(true);
      CreateTable(db, "T1");
      TUdbTable t;
      t.SetDataBase(&db);
      t.SetTableName("T1");
      t.Open();
      db.StartTransaction();
      for (int id = 1; id <= 400; ++id) {
        t.Append();
        t.FieldByName("ID")->SetAsInteger(id);
        t.FieldByName("V")->SetAsInteger(id * 7);
        t.Post();
      }
      db.Commit();
    }
    const std::string file = dir.Native() + "/shared.udb";
    const std::string journal = dir.Native() + "/shared.jnl";
    const pid_t pid = ::fork();
    if (pid == 0) {
      TUdbDataBase db;
      Connect(db, dir.Native());
      db.SetConnected(true);
      TUdbTable t;
      t.SetDataBase(&db);
      t.SetTableName("T1");
      t.Open();
      db.StartTransaction();
      for (t.First(); !t.Eof(); t.Next()) {
        t.Edit();
        t.FieldByName("V")->SetAsInteger(999);
        t.Post();
      }
      db.DiskMgr()->File().AfterCommitWrite = [](int n) {
        if (n == 2) _exit(0);  // the program dies with two pages written
      };
      db.Commit();
      _exit(1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_EQ(::access(journal.c_str(), F_OK), 0) << "no journal was left";
    if (c != kReadOnlyMountLockFileLeft) ::unlink((dir.Native() + "/shared.lck").c_str());

    auto readAll = [&](TUnwritableFolderReport& r) {
      TUdbDataBase db;
      Connect(db, dir.Native());
      db.SetReadOnly(true);
      db.SetConnected(true);
      r.rows = static_cast<int>(Ids(db, "T1").size());
    };
    TUnwritableFolderReport reader;
    std::string why;
    if (c == kFolderAndFileNotWritable) {
      ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
      ASSERT_EQ(::chmod(dir.Native().c_str(), 0555), 0);
      reader = ConnectAsAnotherUser(dir.Native(), true);
      ASSERT_EQ(::chmod(dir.Native().c_str(), 0755), 0);
      why = "Permission denied";
    } else {
      reader = OnReadOnlyMount(dir.Native(), readAll);
      if (reader.errorCode == kNoMountHere) {
        std::printf("%s: the read-only mount is not tried\n", reader.text);
        continue;
      }
      why = c == kReadOnlyMountLockFileLeft ? "the lock file " + dir.Native() + "\\shared.lck is read-only for it"
                                            : "Read-only file system";
    }
    EXPECT_EQ(reader.errorCode, udberr::kCannotOpen) << reader.text;
    EXPECT_EQ(reader.rows, -1) << "rows were read from a file half-written";
    EXPECT_NE(std::string(reader.text).find(
                  "The database file " + dir.Native() + "\\shared.udb must first be restored from the journal " +
                  dir.Native() + "/shared.jnl left by a save that was cut short, and this connection cannot "
                  "restore it (" + why + "): open the database once with a connection that may write it"),
              std::string::npos)
        << reader.text;
    EXPECT_EQ(::access(journal.c_str(), F_OK), 0) << "the journal went without a restore";

    TUdbDataBase db;
    Connect(db, dir.Native());
    db.SetConnected(true);
    EXPECT_EQ(Ids(db, "T1").size(), 400u);  // each V as before the cut commit
    EXPECT_NE(::access(journal.c_str(), F_OK), 0);
    for (const std::string& fault : CheckFileSpace(db)) ADD_FAILURE() << fault;
  }
}

}  // namespace
