// Several processes saving into one database file at once, as copies of the
// program in one payroll office do: each appends rows one Post at a time
// (no transaction around them) to a table of its own.  Afterwards the file
// passes the space check and every row a process was told was saved is
// there, once.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "CatalogueCheck.h"
#include "Udb/disk/DiskMgr.h"
#include "Udb/UdbDataBase.h"
#include "Udb/UdbErrors.h"
#include "Udb/UdbTable.h"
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
  } catch (const EUdbDatabaseError& e) {
    r.errorCode = e.ErrorCode();
    std::snprintf(r.text, sizeof r.text, "%s", e.what());
  } catch (const std::exception& e) {
    r.errorCode = -1;
    std::snprintf(r.text, sizeof r.text, "%s", e.what());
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
    if (::read(c.fd, &r, sizeof r) != sizeof r) {
      r.errorCode = -2;
      std::snprintf(r.text, sizeof r.text, "the process ended without a report");
    }
    ::close(c.fd);
    int status = 0;
    ::waitpid(c.pid, &status, 0);
    reports.push_back(r);
  }
  return reports;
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

// Creates tables <prefix>0..<prefix>count-1 through one connection; a
// refused create (10249) is all or nothing and is made again.
TChildReport CreateTables(const std::string& dir, const std::string& prefix, int count) {
  TChildReport r;
  try {
    TUdbDataBase db;
    Connect(db, dir);
    for (int k = 0; k < count; ++k) {
      for (;;) {
        try {
          if (!db.Connected()) db.SetConnected(true);
          CreateTable(db, prefix + std::to_string(k));
          break;
        } catch (const EUdbDatabaseError& e) {
          if (e.ErrorCode() != udberr::kLockTimeout || ++r.retries > 1000) throw;
        }
      }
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

}  // namespace
