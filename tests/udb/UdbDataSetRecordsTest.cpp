// Changes made row by row inside the connection's transaction, as an
// UPDATE or a program's edit loop makes them: between the changes of one
// transaction a table's write bracket stays open and its header is written
// once, at the commit.  What other copies of the program read must be what
// they read when every change wrote its header: the whole transaction after
// its commit, none of it after a rollback or a crash, and their own commits
// after the transaction ended; another cursor of the same connection
// changing the table between two changes must be seen by the first.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "CatalogueCheck.h"
#include "Udb/UdbDataBase.h"
#include "Udb/UdbErrors.h"
#include "Udb/UdbTable.h"
#include "Udb/disk/DiskMgr.h"
#include "platform/data/Fields.h"
#include "tests/core/ScratchDir.h"

namespace {

constexpr int kRows = 200;

void Connect(TUdbDataBase& db, const std::string& dir, int retries = 200, bool create = false) {
  db.SetDirectory(AnsiString(dir));
  db.SetDataBaseName("edits.udb");
  db.SetLockRetryMaximum(retries);
  db.SetLockRetryInterval(10);
  db.SetFlushPolicy(fpNone);
  if (create) db.CreateDatabase();
  db.SetConnected(true);
}

std::string Code(int id) {
  char b[16];
  std::snprintf(b, sizeof b, "E%06d", id);
  return b;
}

void CreatePay(TUdbDataBase& db, const char* table = "PAY") {
  TUdbTable t;
  t.SetDataBase(&db);
  t.SetTableName(table);
  t.FieldDefs()->Add("ID", ftInteger);
  t.FieldDefs()->Add("CODE", ftString, 10);
  t.FieldDefs()->Add("V", ftInteger);
  TIndexOptions primary, unique;
  primary << ixPrimary;
  unique << ixUnique;
  t.IndexDefs()->Add("PK", "ID", primary);
  t.IndexDefs()->Add("ByCode", "CODE", unique);
  t.CreateTable();
  t.Open();
  for (int id = 1; id <= kRows; ++id) {
    t.Append();
    t.FieldByName("ID")->SetAsInteger(id);
    t.FieldByName("CODE")->SetAsString(AnsiString(Code(id)));
    t.FieldByName("V")->SetAsInteger(0);
    t.Post();
  }
}

void OpenPay(TUdbTable& t, TUdbDataBase& db, const char* index = "PK", const char* table = "PAY") {
  t.SetDataBase(&db);
  t.SetTableName(table);
  t.SetIndexName(index);
  t.Open();
}

void AppendRow(TUdbTable& t, int id, int v) {
  t.Append();
  t.FieldByName("ID")->SetAsInteger(id);
  t.FieldByName("CODE")->SetAsString(AnsiString(Code(id)));
  t.FieldByName("V")->SetAsInteger(v);
  t.Post();
}

// What a reader sees of the table: the rows in ID order with their values,
// the same rows in code order, and each found again by its code.
struct TSeen {
  int rows = 0;
  long long sum = 0;
  int minV = 1 << 30, maxV = -(1 << 30);
  int codeRows = 0;
  int found = 0;
  bool operator==(const TSeen&) const = default;
};

TSeen Walk(TUdbTable& t) {
  TSeen s;
  std::set<int> ids;
  t.SetIndexName("PK");
  for (t.First(); !t.Eof(); t.Next()) {
    const int v = t.FieldByName("V")->AsInteger();
    ++s.rows;
    s.sum += v;
    s.minV = std::min(s.minV, v);
    s.maxV = std::max(s.maxV, v);
    ids.insert(t.FieldByName("ID")->AsInteger());
  }
  t.SetIndexName("ByCode");
  for (t.First(); !t.Eof(); t.Next()) ++s.codeRows;
  for (int id : ids)
    if (t.FindKey({Variant(AnsiString(Code(id)))}) && t.FieldByName("ID")->AsInteger() == id) ++s.found;
  return s;
}

TSeen Read(TUdbDataBase& db) {
  TUdbTable t;
  OpenPay(t, db);
  return Walk(t);
}

// One child's account, through a pipe.
struct TReport {
  TSeen seen;
  int errorCode = 0;
  int steps = 0;
  char text[200] = {};
};

void Note(TReport& r, const std::exception& e) {
  const auto* udb = dynamic_cast<const EUdbDatabaseError*>(&e);
  r.errorCode = udb ? udb->ErrorCode() : -1;
  std::snprintf(r.text, sizeof r.text, "%s", e.what());
}

// Runs work in a forked process and waits for its report; meanwhile, when
// given, runs here once the process has begun its work.
TReport InChild(const std::function<void(TReport&)>& work, const std::function<void()>& meanwhile = {}) {
  int fds[2];
  if (::pipe(fds) != 0) std::abort();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    TReport r;
    const char begun = 'b';
    if (meanwhile && ::write(fds[1], &begun, 1) != 1) _exit(2);
    try {
      work(r);
    } catch (const std::exception& e) {
      Note(r, e);
    }
    if (::write(fds[1], &r, sizeof r) != sizeof r) _exit(2);
    _exit(0);
  }
  ::close(fds[1]);
  TReport r;
  if (char begun; meanwhile && ::read(fds[0], &begun, 1) == 1) meanwhile();
  if (::read(fds[0], &r, sizeof r) != sizeof r) {
    r.errorCode = -2;
    std::snprintf(r.text, sizeof r.text, "the process ended without a report");
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return r;
}

// Another copy of the program with the table open all along: it walks the
// table whenever asked and reports what it saw.
class TReader {
 public:
  explicit TReader(const std::string& dir) {
    if (::pipe(ask_) != 0 || ::pipe(tell_) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ != 0) {
      ::close(ask_[0]);
      ::close(tell_[1]);
      return;
    }
    ::close(ask_[1]);
    ::close(tell_[0]);
    TReport r;
    try {
      TUdbDataBase db;
      Connect(db, dir);
      TUdbTable t;
      OpenPay(t, db);
      for (char c; ::read(ask_[0], &c, 1) == 1;) {
        r = TReport();
        try {
          r.seen = Walk(t);
        } catch (const std::exception& e) {
          Note(r, e);
        }
        if (::write(tell_[1], &r, sizeof r) != sizeof r) _exit(2);
      }
    } catch (const std::exception& e) {
      Note(r, e);
      if (::write(tell_[1], &r, sizeof r) != sizeof r) _exit(2);
    }
    _exit(0);
  }
  ~TReader() {
    ::close(ask_[1]);
    ::close(tell_[0]);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  TReport Look() {
    TReport r;
    const char c = 'r';
    if (::write(ask_[1], &c, 1) != 1 || ::read(tell_[0], &r, sizeof r) != sizeof r) {
      r.errorCode = -2;
      std::snprintf(r.text, sizeof r.text, "the reader gave no report");
    }
    return r;
  }

 private:
  int ask_[2], tell_[2];
  pid_t pid_;
};

TReport ReadInChild(const std::string& dir) {
  return InChild([&](TReport& r) {
    TUdbDataBase db;
    Connect(db, dir);
    r.seen = Read(db);
  });
}

TReport AppendInChild(const std::string& dir, int id, int retries = 200) {
  return InChild([&](TReport& r) {
    TUdbDataBase db;
    Connect(db, dir, retries);
    TUdbTable t;
    OpenPay(t, db);
    AppendRow(t, id, id);
  });
}

// The transaction of the tests: every row's V + 1 by Edit and Post in code
// order, 300 new rows (the trees split, their roots move), ten codes
// changed and ten rows deleted - each change ending its bracket as before.
void ChangeMuch(TUdbTable& t) {
  t.SetIndexName("ByCode");
  for (t.First(); !t.Eof(); t.Next()) {
    t.Edit();
    t.FieldByName("V")->SetAsInteger(t.FieldByName("V")->AsInteger() + 1);
    t.Post();
  }
  for (int id = 1001; id <= 1300; ++id) AppendRow(t, id, 1);
  for (int id = 1; id <= 10; ++id) {
    ASSERT_TRUE(t.FindKey({Variant(AnsiString(Code(id)))}));
    t.Edit();
    t.FieldByName("ID")->SetAsInteger(2000 + id);
    t.FieldByName("CODE")->SetAsString(AnsiString(Code(2000 + id)));
    t.Post();
  }
  for (int id = 11; id <= 20; ++id) {
    ASSERT_TRUE(t.FindKey({Variant(AnsiString(Code(id)))}));
    t.Delete();
  }
}

const TSeen kBefore{kRows, 0, 0, 0, kRows, kRows};
const TSeen kAfter{kRows + 300 - 10, kRows + 300 - 10, 1, 1, kRows + 300 - 10, kRows + 300 - 10};

TEST(TransactionEdits, AnotherProcessReadsTheWholeTransactionOnceCommittedAndNothingBefore) {
  ScratchDir dir;
  TUdbDataBase db;
  Connect(db, dir.Native(), 200, true);
  CreatePay(db);
  TUdbTable t;
  OpenPay(t, db);
  TReader reader(dir.Native());
  TReport before = reader.Look();
  EXPECT_EQ(before.errorCode, 0) << before.text;
  EXPECT_EQ(before.seen, kBefore);
  db.StartTransaction();
  ChangeMuch(t);
  TReport during = reader.Look();
  EXPECT_EQ(during.errorCode, 0) << during.text;
  EXPECT_EQ(during.seen, kBefore);
  db.Commit();

  TReport after = reader.Look();
  EXPECT_EQ(after.errorCode, 0) << after.text;
  EXPECT_EQ(after.seen, kAfter);
  after = ReadInChild(dir.Native());
  EXPECT_EQ(after.errorCode, 0) << after.text;
  EXPECT_EQ(after.seen, kAfter);
  // Another process's commit after ours, seen by the same cursor.
  TReport appended = AppendInChild(dir.Native(), 5000);
  ASSERT_EQ(appended.errorCode, 0) << appended.text;
  t.SetIndexName("PK");
  EXPECT_TRUE(t.FindKey({5000}));
  int rows = 0;
  for (t.First(); !t.Eof(); t.Next()) ++rows;
  EXPECT_EQ(rows, kAfter.rows + 1);
  EXPECT_EQ(CheckFileSpace(db), std::vector<std::string>());
}

TEST(TransactionEdits, ARolledBackTransactionLeavesNothingAndTheNextCommitOfAnotherProcessIsSeen) {
  ScratchDir dir;
  TUdbDataBase db;
  Connect(db, dir.Native(), 200, true);
  CreatePay(db);
  TUdbTable t;
  OpenPay(t, db);
  db.StartTransaction();
  ChangeMuch(t);
  db.Rollback();
  EXPECT_EQ(Read(db), kBefore);

  TReport appended = AppendInChild(dir.Native(), 5000);
  ASSERT_EQ(appended.errorCode, 0) << appended.text;
  // The same cursor, not reopened: the other process's row is there, in
  // both indexes; then a change of ours goes in beside it.
  t.SetIndexName("ByCode");
  EXPECT_TRUE(t.FindKey({Variant(AnsiString(Code(5000)))}));
  t.SetIndexName("PK");
  EXPECT_TRUE(t.FindKey({5000}));
  db.StartTransaction();
  t.Edit();
  t.FieldByName("V")->SetAsInteger(7);
  t.Post();
  AppendRow(t, 5001, 1);
  db.Commit();

  TReport after = ReadInChild(dir.Native());
  EXPECT_EQ(after.errorCode, 0) << after.text;
  EXPECT_EQ(after.seen, (TSeen{kRows + 2, 8, 0, 7, kRows + 2, kRows + 2}));
  EXPECT_EQ(CheckFileSpace(db), std::vector<std::string>());
}

// A second cursor of the connection changes the table between two changes
// of the first: the first must go on from the table as it now is, or its
// next change would write back index roots older than the second's rows.
TEST(TransactionEdits, TwoCursorsOfOneConnectionChangeTheTableInTurn) {
  ScratchDir dir;
  TUdbDataBase db;
  Connect(db, dir.Native(), 200, true);
  CreatePay(db);
  TUdbTable a, b, c;
  OpenPay(a, db);
  OpenPay(b, db, "ByCode");
  OpenPay(c, db);
  db.StartTransaction();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(a.FindKey({round + 1}));
    a.Edit();
    a.FieldByName("V")->SetAsInteger(10 + round);
    a.Post();
    for (int id = 0; id < 150; ++id) AppendRow(b, 1000 + round * 1000 + id, 1);
    AppendRow(a, 900 + round, 2);
    ASSERT_TRUE(b.FindKey({Variant(AnsiString(Code(900 + round)))}));
    b.Delete();
    ASSERT_TRUE(a.FindKey({1000 + round * 1000 + 149}));
    a.Edit();
    a.FieldByName("V")->SetAsInteger(3);
    a.Post();
    // A third cursor only reads between two changes of the first, the
    // second of them taking a new block.
    c.First();
    AppendRow(a, 800 + round, 4);
    ASSERT_TRUE(b.FindKey({Variant(AnsiString(Code(800 + round)))}));
    b.Delete();
  }
  db.Commit();
  TReport after = ReadInChild(dir.Native());
  EXPECT_EQ(after.errorCode, 0) << after.text;
  const int rows = kRows + 3 * 150;
  EXPECT_EQ(after.seen, (TSeen{rows, 10 + 11 + 12 + 3 * 149 + 3 * 3, 0, 12, rows, rows}));
  EXPECT_EQ(CheckFileSpace(db), std::vector<std::string>());
}

// A writer killed at any moment of its transactions: another process finds
// every transaction it committed whole and the one it was in none at all.
TEST(TransactionEdits, AWriterKilledInItsTransactionsLeavesEachWholeOrNone) {
  ScratchDir dir;
  {
    TUdbDataBase db;
    Connect(db, dir.Native(), 200, true);
    CreatePay(db);
  }
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    try {
      TUdbDataBase db;
      Connect(db, dir.Native());
      TUdbTable t;
      OpenPay(t, db, "ByCode");
      for (int k = 1;; ++k) {
        db.StartTransaction();
        for (t.First(); !t.Eof(); t.Next()) {
          t.Edit();
          t.FieldByName("V")->SetAsInteger(k);
          t.Post();
        }
        AppendRow(t, 10000 + k, k);
        db.Commit();
        if (::write(fds[1], &k, sizeof k) != sizeof k) _exit(2);
      }
    } catch (...) {
    }
    _exit(3);
  }
  ::close(fds[1]);
  int committed = 0;
  for (int k; committed < 4 && ::read(fds[0], &k, sizeof k) == sizeof k;) committed = k;
  ::usleep(1500);  // inside the next transaction, its Posts under way
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  for (int k; ::read(fds[0], &k, sizeof k) == sizeof k;) committed = k;
  ::close(fds[0]);
  ASSERT_GE(committed, 4);

  TUdbDataBase db;
  Connect(db, dir.Native());
  const TSeen seen = Read(db);
  const int whole = seen.rows - kRows;  // transactions found in the file
  EXPECT_TRUE(whole == committed || whole == committed + 1) << whole << " against " << committed;
  EXPECT_EQ(seen.minV, whole);
  EXPECT_EQ(seen.maxV, whole);
  EXPECT_EQ(seen.codeRows, seen.rows);
  EXPECT_EQ(seen.found, seen.rows);
  EXPECT_EQ(CheckFileSpace(db), std::vector<std::string>());
}


// --- a record's edit inside the transaction: what the post moves --------------

// A table of three indexes, one of them on a name compared without regard
// to letter case.
void CreateStaff(TUdbDataBase& db) {
  TUdbTable t;
  t.SetDataBase(&db);
  t.SetTableName("STAFF");
  t.FieldDefs()->Add("ID", ftInteger);
  t.FieldDefs()->Add("CODE", ftString, 10);
  t.FieldDefs()->Add("NAME", ftString, 20);
  t.FieldDefs()->Add("V", ftInteger);
  TIndexOptions primary, unique, noCase;
  primary << ixPrimary;
  unique << ixUnique;
  noCase << ixCaseInsensitive;
  t.IndexDefs()->Add("PK", "ID", primary);
  t.IndexDefs()->Add("ByCode", "CODE", unique);
  t.IndexDefs()->Add("ByName", "NAME", noCase);
  t.CreateTable();
  t.Open();
  for (int id = 1; id <= 50; ++id) {
    t.Append();
    t.FieldByName("ID")->SetAsInteger(id);
    t.FieldByName("CODE")->SetAsString(AnsiString(Code(id)));
    t.FieldByName("NAME")->SetAsString(AnsiString("name" + std::to_string(id)));
    t.FieldByName("V")->SetAsInteger(0);
    t.Post();
  }
}

struct TStaffRow {
  int id;
  std::string code, name;
  int v;
};

// Whether each index finds the row by its own value and shows it whole.
void ExpectFoundByEveryIndex(TUdbTable& t, const TStaffRow& row) {
  const auto same = [&] {
    return t.FieldByName("ID")->AsInteger() == row.id && t.FieldByName("CODE")->AsString() == AnsiString(row.code) &&
           t.FieldByName("NAME")->AsString() == AnsiString(row.name) && t.FieldByName("V")->AsInteger() == row.v;
  };
  t.SetIndexName("PK");
  EXPECT_TRUE(t.FindKey({row.id}) && same()) << "by id " << row.id;
  t.SetIndexName("ByCode");
  EXPECT_TRUE(t.FindKey({Variant(AnsiString(row.code))}) && same()) << "by code " << row.code;
  t.SetIndexName("ByName");
  EXPECT_TRUE(t.FindKey({Variant(AnsiString(row.name))}) && same()) << "by name " << row.name;
}

// Each index holds one entry per row, and no entry for a value the row no
// longer has.
void ExpectNoEntry(TUdbTable& t, const char* index, const Variant& value) {
  t.SetIndexName(index);
  EXPECT_FALSE(t.FindKey({value})) << index;
}

TEST(TransactionEdits, APostMovesTheKeysOfExactlyTheIndexesWhoseFieldsChangedAndARollbackPutsThemBack) {
  struct TCase {
    const char* what;
    TStaffRow after;
  };
  const TStaffRow before{7, Code(7), "name7", 0};
  const TCase cases[] = {
      {"a field of no index", {7, Code(7), "name7", 5}},
      {"the code", {7, Code(707), "name7", 5}},
      {"the id", {77, Code(7), "name7", 5}},
      {"the name's letter case only", {7, Code(7), "NAME7", 5}},
      {"the name", {7, Code(7), "other7", 5}},
      {"every key at once", {78, Code(708), "Other8", 5}},
  };
  ScratchDir dir;
  TUdbDataBase db;
  Connect(db, dir.Native(), 200, true);
  CreateStaff(db);
  TUdbTable t;
  t.SetDataBase(&db);
  t.SetTableName("STAFF");
  t.SetIndexName("PK");
  t.Open();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    db.StartTransaction();
    // A change first, so that the edit below goes on under the bracket
    // the cursor keeps between its changes.
    t.SetIndexName("PK");
    ASSERT_TRUE(t.FindKey({1}));
    t.Edit();
    t.FieldByName("V")->SetAsInteger(t.FieldByName("V")->AsInteger() + 1);
    t.Post();
    ASSERT_TRUE(t.FindKey({before.id}));
    t.Edit();
    t.FieldByName("ID")->SetAsInteger(c.after.id);
    t.FieldByName("CODE")->SetAsString(AnsiString(c.after.code));
    t.FieldByName("NAME")->SetAsString(AnsiString(c.after.name));
    t.FieldByName("V")->SetAsInteger(c.after.v);
    t.Post();
    ExpectFoundByEveryIndex(t, c.after);
    if (c.after.id != before.id) ExpectNoEntry(t, "PK", Variant(before.id));
    if (c.after.code != before.code) ExpectNoEntry(t, "ByCode", Variant(AnsiString(before.code)));
    if (c.after.name == "other7" || c.after.name == "Other8") ExpectNoEntry(t, "ByName", Variant(AnsiString(before.name)));
    db.Rollback();
    ExpectFoundByEveryIndex(t, before);
    if (c.after.id != before.id) ExpectNoEntry(t, "PK", Variant(c.after.id));
    if (c.after.code != before.code) ExpectNoEntry(t, "ByCode", Variant(AnsiString(c.after.code)));
  }
  // Committed, the change stays, and a new connection finds it by each index.
  db.StartTransaction();
  t.SetIndexName("PK");
  ASSERT_TRUE(t.FindKey({2}));
  t.Edit();
  t.FieldByName("V")->SetAsInteger(1);
  t.Post();
  ASSERT_TRUE(t.FindKey({before.id}));
  t.Edit();
  t.FieldByName("CODE")->SetAsString(AnsiString(Code(900)));
  t.FieldByName("NAME")->SetAsString(AnsiString("NAME7"));
  t.Post();
  db.Commit();
  t.Close();
  TUdbDataBase other;
  Connect(other, dir.Native());
  TUdbTable u;
  u.SetDataBase(&other);
  u.SetTableName("STAFF");
  u.Open();
  ExpectFoundByEveryIndex(u, {7, Code(900), "NAME7", 0});
  ExpectNoEntry(u, "ByCode", Variant(AnsiString(Code(7))));
  EXPECT_EQ(u.RecordCount(), 50);
  EXPECT_EQ(CheckFileSpace(other), std::vector<std::string>());
}

// Between one cursor's edit and its post another cursor of the same
// connection rewrites the record in place, changing its code: the post
// must take the record's keys from what is stored now, not from what the
// edit read, or the code index keeps an entry for a code no record has.
TEST(TransactionEdits, APostAfterAnotherCursorOfTheConnectionRewroteTheRecordMovesTheKeysItHasNow) {
  ScratchDir dir;
  TUdbDataBase db;
  Connect(db, dir.Native(), 200, true);
  CreatePay(db);
  TUdbTable a, b;
  OpenPay(a, db);
  OpenPay(b, db);
  db.StartTransaction();
  ASSERT_TRUE(a.FindKey({1}));
  a.Edit();
  a.FieldByName("V")->SetAsInteger(1);
  a.Post();  // the cursor now keeps its bracket between changes
  ASSERT_TRUE(b.FindKey({2}));
  b.Edit();
  b.FieldByName("V")->SetAsInteger(1);
  b.Post();  // and so does this one: its next change moves no header counter
  ASSERT_TRUE(a.FindKey({5}));
  a.Edit();
  ASSERT_TRUE(b.FindKey({5}));
  b.Edit();
  b.FieldByName("CODE")->SetAsString(AnsiString(Code(5005)));
  b.FieldByName("V")->SetAsInteger(7);
  b.Post();
  a.FieldByName("V")->SetAsInteger(9);
  a.Post();
  db.Commit();
  // The last post wins whole: the record is a's, found by its code only.
  a.SetIndexName("ByCode");
  ASSERT_TRUE(a.FindKey({Variant(AnsiString(Code(5)))}));
  EXPECT_EQ(a.FieldByName("ID")->AsInteger(), 5);
  EXPECT_EQ(a.FieldByName("V")->AsInteger(), 9);
  EXPECT_FALSE(a.FindKey({Variant(AnsiString(Code(5005)))}));
  TReport after = ReadInChild(dir.Native());
  EXPECT_EQ(after.errorCode, 0) << after.text;
  EXPECT_EQ(after.seen, (TSeen{kRows, 11, 0, 9, kRows, kRows}));
  EXPECT_EQ(CheckFileSpace(db), std::vector<std::string>());
}

// The record number a post shows is the row's place in the index after it:
// the post of a row whose key stayed keeps the number its edit read only
// while nothing else changed the table in between.
TEST(TransactionEdits, APostShowsTheRowsPlaceAfterItWhateverChangedSinceTheEdit) {
  struct TCase {
    const char* what;
    std::function<void(TUdbTable& a, TUdbTable& b)> between;  // between the edit and the post
    int newId;                                                // the id the post gives the row
    int recNo;                                                // its place by id afterwards
  };
  const int id = 60;
  const TCase cases[] = {
      {"nothing", [](TUdbTable&, TUdbTable&) {}, id, id},
      {"a row added before it by another cursor", [](TUdbTable&, TUdbTable& b) { AppendRow(b, 0, 0); }, id, id + 1},
      {"a row before it deleted by another cursor",
       [](TUdbTable&, TUdbTable& b) {
         ASSERT_TRUE(b.FindKey({2}));
         b.Delete();
       },
       id, id - 1},
      {"a row added after it by another cursor", [](TUdbTable&, TUdbTable& b) { AppendRow(b, 900, 0); }, id, id},
      {"its own id moved to the end", [](TUdbTable&, TUdbTable&) {}, 950, kRows},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    TUdbDataBase db;
    Connect(db, dir.Native(), 200, true);
    CreatePay(db);
    TUdbTable a, b;
    OpenPay(a, db);
    OpenPay(b, db);
    db.StartTransaction();
    // A first change: the cursor's bracket is kept from here on.
    ASSERT_TRUE(a.FindKey({1}));
    a.Edit();
    a.FieldByName("V")->SetAsInteger(1);
    a.Post();
    ASSERT_TRUE(a.FindKey({id}));
    EXPECT_EQ(a.RecNo(), id);
    a.Edit();
    c.between(a, b);
    a.FieldByName("V")->SetAsInteger(7);
    a.FieldByName("ID")->SetAsInteger(c.newId);
    a.Post();
    EXPECT_EQ(a.RecNo(), c.recNo);
    EXPECT_EQ(a.FieldByName("ID")->AsInteger(), c.newId);
    // The walk goes on from there: the next row is the one after it by id.
    a.Next();
    EXPECT_EQ(a.Eof(), c.newId != id);
    if (c.newId == id) {
      EXPECT_EQ(a.FieldByName("ID")->AsInteger(), id + 1);
    }
    db.Commit();
  }
}

// A transaction's edits in key order, half of them moving their row to the
// end of the code index (its leaves split there and empty at the front)
// and half changing no key: another cursor of the connection, which takes
// the index's root and depth from the shared header whenever it looks
// between two edits, finds every row by its code as it is then, and so
// does another process after the commit.
TEST(TransactionEdits, EditsMovingKeysAndEditsMovingNoneLeaveTheCodeIndexWholeForEveryReader) {
  ScratchDir dir;
  TUdbDataBase db;
  Connect(db, dir.Native(), 200, true);
  CreatePay(db);
  TUdbTable a;
  OpenPay(a, db);
  db.StartTransaction();
  for (int id = 201; id <= 1200; ++id) AppendRow(a, id, 0);
  db.Commit();
  TReader reader(dir.Native());
  const TReport first = reader.Look();  // the reader has read the table before the transaction
  ASSERT_EQ(first.errorCode, 0) << first.text;
  ASSERT_EQ(first.seen.rows, 1200);
  TUdbTable b;
  OpenPay(b, db, "ByCode");
  const auto codeAfter = [](int id) { return AnsiString(id % 2 == 0 ? "Z" + Code(id).substr(1) : Code(id)); };
  db.StartTransaction();
  int moved = 0;
  for (a.First(); !a.Eof(); a.Next()) {
    const int id = a.FieldByName("ID")->AsInteger();
    a.Edit();
    if (id % 2 == 0) {
      a.FieldByName("CODE")->SetAsString(codeAfter(id));
      ++moved;
    }
    a.FieldByName("V")->SetAsInteger(1);
    a.Post();
    if (id % 25 == 0) {
      EXPECT_TRUE(b.FindKey({Variant(codeAfter(id - 1))})) << id - 1;
      EXPECT_TRUE(b.FindKey({Variant(codeAfter(id))})) << id;
    }
  }
  int codes = 0;
  for (b.First(); !b.Eof(); b.Next()) ++codes;
  EXPECT_EQ(codes, 1200);
  db.Commit();
  ASSERT_EQ(moved, 600);
  const TReport seen = reader.Look();
  EXPECT_EQ(seen.errorCode, 0) << seen.text;
  EXPECT_EQ(seen.seen.rows, 1200);
  EXPECT_EQ(seen.seen.codeRows, 1200);
  EXPECT_EQ(seen.seen.sum, 1200);
  TReport fresh = ReadInChild(dir.Native());
  EXPECT_EQ(fresh.errorCode, 0) << fresh.text;
  EXPECT_EQ(fresh.seen.rows, 1200);
  EXPECT_EQ(fresh.seen.codeRows, 1200);
  EXPECT_EQ(fresh.seen.sum, 1200);
  EXPECT_EQ(CheckFileSpace(db), std::vector<std::string>());
}

// A cursor walking row after row holds the rows ahead of it as read: when
// another cursor of the connection changes one of them, the walk's edit of
// that row starts from the change, whether the walk goes in key order or
// in the order of the file.
TEST(TransactionEdits, AWalksEditOfARowAnotherCursorChangedStartsFromTheChange) {
  for (const bool storageOrder : {false, true}) {
    SCOPED_TRACE(storageOrder ? "file order" : "key order");
    ScratchDir dir;
    TUdbDataBase db;
    Connect(db, dir.Native(), 200, true);
    CreatePay(db);
    TUdbTable a, b;
    OpenPay(a, db);
    a.SetStorageOrder(storageOrder);
    OpenPay(b, db);
    db.StartTransaction();
    int edited = 0;
    for (a.First(); !a.Eof(); a.Next()) {
      const int id = a.FieldByName("ID")->AsInteger();
      if (edited == 3) {
        // The walk stands on this row, read with the rows around it; the
        // other cursor changes it and the one after it.
        for (const int other : {id, id + 1}) {
          ASSERT_TRUE(b.FindKey({other}));
          b.Edit();
          b.FieldByName("V")->SetAsInteger(100);
          b.Post();
        }
      }
      a.Edit();
      a.FieldByName("V")->SetAsInteger(a.FieldByName("V")->AsInteger() + 1);
      a.Post();
      if (++edited == 5) break;
    }
    db.Commit();
    TReport after = ReadInChild(dir.Native());
    EXPECT_EQ(after.errorCode, 0) << after.text;
    EXPECT_EQ(after.seen, (TSeen{kRows, 3 + 101 + 101, 0, 101, kRows, kRows}));
  }
}

// An edit loop over a table or over a range of it, in one transaction, as
// the calculation runs it: each row is numbered by its place while it is
// edited and after its post (also after another cursor of the connection
// added a row before all others half-way), some rows are edited twice in a
// row, the loop meets every row of the range once and no other, and
// another process reads exactly those changes once committed.
TEST(TransactionEdits, AnEditLoopOverATableOrARangeNumbersEachRowAndChangesEachOnce) {
  struct TCase {
    const char* name;
    const char* index;
    int low, high;  // the range of IDs (0: no range)
    bool fileOrder;  // the walk in storage order, as an UPDATE makes it
  };
  const TCase cases[] = {
      {"the whole table", "PK", 0, 0, false},
      {"a range by ID", "PK", 50, 120, false},
      {"a range by code", "ByCode", 90, 171, false},
      {"the whole table in file order", "PK", 0, 0, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    TUdbDataBase db;
    Connect(db, dir.Native(), 200, true);
    CreatePay(db);
    TUdbTable t;
    OpenPay(t, db, c.index);
    t.SetStorageOrder(c.fileOrder);
    const bool ranged = c.low != 0;
    const int low = ranged ? c.low : 1, high = ranged ? c.high : kRows;
    if (ranged) {
      if (std::string(c.index) == "PK")
        t.SetRange({Variant(low)}, {Variant(high)});
      else
        t.SetRange({Variant(AnsiString(Code(low)))}, {Variant(AnsiString(Code(high)))});
    }
    TUdbTable other;
    OpenPay(other, db);
    // The row added half-way lies before all others in key order; in file
    // order it is met last, and edited too.
    TSeen expected{kRows + 1, 0, 0, 0, kRows + 1, kRows + 1};
    expected.maxV = 0;
    db.StartTransaction();
    int place = 0, before = 0;
    for (t.First(); !t.Eof(); t.Next()) {
      ++place;
      const int id = t.FieldByName("ID")->AsInteger();
      ASSERT_EQ(id, place <= high - low + 1 ? low + place - 1 : -1);
      if (place == 30) {
        AppendRow(other, -1, 0);  // first in both indexes
        if (!ranged && !c.fileOrder) before = 1;
      }
      const int times = place % 7 == 0 ? 2 : 1;
      for (int k = 0; k < times; ++k) {
        t.Edit();
        ASSERT_EQ(t.RecNo(), place + before) << "row " << id << " in its edit";
        t.FieldByName("V")->SetAsInteger(t.FieldByName("V")->AsInteger() + id);
        t.Post();
        ASSERT_EQ(t.RecNo(), place + before) << "row " << id << " after its post";
        ASSERT_EQ(t.FieldByName("V")->AsInteger(), (k + 1) * id);
      }
      expected.sum += times * id;
      expected.maxV = std::max(expected.maxV, times * id);
      expected.minV = std::min(expected.minV, times * id);
    }
    EXPECT_EQ(place, high - low + 1 + (c.fileOrder ? 1 : 0));
    db.Commit();
    const TReport after = ReadInChild(dir.Native());
    EXPECT_EQ(after.errorCode, 0) << after.text;
    EXPECT_EQ(after.seen, expected);
  }
}

// A post that fails after its record was written (the write went through,
// the step after it did not) leaves the row as it was: in the table, to the
// next post of the row, and to another process once the transaction is
// committed.  Every row of an edit walk in a transaction changes one value
// (no key moves, no blob): in key order and in file order (the walk an
// UPDATE makes).  Every tenth row's post fails and the edit is cancelled;
// every tenth row from the seventh fails once and is posted again.  The
// transaction is then committed or rolled back; a reader with the table
// open all along sees nothing of it before (it looks during a walk in key
// order: a walk in file order keeps the file's header locked to the end).
TEST(TransactionEdits, APostFailingAfterItsRecordWasWrittenLeavesTheRowAsItWas) {
  struct TCase {
    const char* name;
    bool fileOrder;
    bool commit;
  };
  const TCase cases[] = {
      {"key order, committed", false, true},
      {"file order, committed", true, true},
      {"key order, rolled back", false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    TUdbDataBase db;
    Connect(db, dir.Native(), 200, true);
    CreatePay(db);
    TUdbTable t;
    OpenPay(t, db, "ByCode");
    t.SetStorageOrder(c.fileOrder);
    TReader reader(dir.Native());
    const TReport before = reader.Look();  // the reader has the table open
    ASSERT_EQ(before.errorCode, 0) << before.text;
    ASSERT_EQ(before.seen, kBefore);
    const auto failAfterTheRecord = [&](const AnsiString& step) {
      if (step == "record") UdbDatabaseError(udberr::kWriteFailure, "test", "injected failure after the write");
    };
    const auto failingPost = [&] {
      t.OnChangeStepForTest = failAfterTheRecord;
      bool failed = false;
      try {
        t.Post();
      } catch (const EUdbDatabaseError& e) {
        EXPECT_EQ(e.ErrorCode(), udberr::kWriteFailure) << e.what();
        failed = true;
      }
      t.OnChangeStepForTest = nullptr;
      EXPECT_TRUE(failed);
      EXPECT_EQ(t.State(), dsEdit);
    };
    db.StartTransaction();
    int place = 0;
    std::set<int> cancelled;
    for (t.First(); !t.Eof(); t.Next()) {
      ++place;
      const int id = t.FieldByName("ID")->AsInteger();
      t.Edit();
      t.FieldByName("V")->SetAsInteger(t.FieldByName("V")->AsInteger() + 1);
      if (place % 10 == 3) {
        failingPost();
        t.Cancel();
        cancelled.insert(id);
        EXPECT_EQ(t.FieldByName("V")->AsInteger(), 0) << "row " << id;
        continue;
      }
      if (place % 10 == 7) failingPost();
      t.Post();
      ASSERT_EQ(t.FieldByName("ID")->AsInteger(), id);
      ASSERT_EQ(t.FieldByName("V")->AsInteger(), 1) << "row " << id;
    }
    ASSERT_EQ(place, kRows);
    if (!c.fileOrder) {
      const TReport during = reader.Look();
      EXPECT_EQ(during.errorCode, 0) << during.text;
      EXPECT_EQ(during.seen, kBefore);
    }
    if (c.commit)
      db.Commit();
    else
      db.Rollback();
    const int kept = static_cast<int>(cancelled.size());
    const TSeen expected = c.commit ? TSeen{kRows, kRows - kept, 0, 1, kRows, kRows} : kBefore;
    const TReport after = reader.Look();
    EXPECT_EQ(after.errorCode, 0) << after.text;
    EXPECT_EQ(after.seen, expected);
    // Each row by its code: the cancelled ones hold their old value.
    t.SetStorageOrder(false);
    t.SetIndexName("ByCode");
    for (int id = 1; id <= kRows; ++id) {
      ASSERT_TRUE(t.FindKey({Variant(AnsiString(Code(id)))})) << id;
      EXPECT_EQ(t.FieldByName("V")->AsInteger(), c.commit && cancelled.count(id) == 0 ? 1 : 0) << id;
    }
    EXPECT_EQ(CheckFileSpace(db), std::vector<std::string>());
  }
}

// A walk's batch of records serves without a lock for a second after its
// fill; a walk that stood still for longer, while rows of its batch were
// changed by another process or by another cursor of its connection, reads
// those rows as changed, and every row after them, from where it stood.
TEST(ReadAheadPastItsSecond, AWalkPausedPastItsBatchReadsTheRowsChangedMeanwhile) {
  for (const bool otherProcess : {true, false}) {
    SCOPED_TRACE(otherProcess ? "another process" : "another cursor of the connection");
    ScratchDir dir;
    {
      TUdbDataBase db;
      Connect(db, dir.Native(), 200, true);
      CreatePay(db);
    }
    TUdbDataBase db;
    Connect(db, dir.Native());
    TUdbTable t;
    OpenPay(t, db);
    t.First();
    t.Next();  // the step reads the rows after the first in one batch
    ASSERT_EQ(t.FieldByName("ID")->AsInteger(), 2);
    const auto change = [&](TUdbDataBase& writer) {
      TUdbTable w;
      OpenPay(w, writer);
      for (int id = 3; id <= 12; ++id) {
        ASSERT_TRUE(w.FindKey({id}));
        w.Edit();
        w.FieldByName("V")->SetAsInteger(id * 10);
        w.Post();
      }
    };
    if (otherProcess) {
      const TReport r = InChild([&](TReport&) {
        TUdbDataBase writer;
        Connect(writer, dir.Native());
        change(writer);
      });
      ASSERT_EQ(r.errorCode, 0) << r.text;
    } else {
      change(db);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    int id = 2;
    for (t.Next(); !t.Eof(); t.Next()) {
      ASSERT_EQ(t.FieldByName("ID")->AsInteger(), ++id);
      EXPECT_EQ(t.FieldByName("V")->AsInteger(), id <= 12 ? id * 10 : 0) << "row " << id;
    }
    EXPECT_EQ(id, kRows);
  }
}

// Nothing an edit read in one transaction stands for the record in the
// next: another process may commit between them.  Its change is what the
// next edit starts from, and its delete refuses the edit after that.
TEST(TransactionEdits, AnEditInTheNextTransactionStartsFromWhatAnotherProcessCommittedBetween) {
  ScratchDir dir;
  TUdbDataBase db;
  Connect(db, dir.Native(), 200, true);
  CreatePay(db);
  TUdbTable a;
  OpenPay(a, db);
  db.StartTransaction();
  ASSERT_TRUE(a.FindKey({1}));
  a.Edit();
  a.FieldByName("V")->SetAsInteger(1);
  a.Post();
  ASSERT_TRUE(a.FindKey({5}));
  a.Edit();  // read again under the kept bracket
  a.Cancel();
  db.Commit();

  TReport changed = InChild([&](TReport&) {
    TUdbDataBase other;
    Connect(other, dir.Native());
    TUdbTable t;
    OpenPay(t, other);
    if (!t.FindKey({5})) throw std::runtime_error("row 5 not found");
    t.Edit();
    t.FieldByName("CODE")->SetAsString(AnsiString(Code(5005)));
    t.FieldByName("V")->SetAsInteger(70);
    t.Post();
  });
  ASSERT_EQ(changed.errorCode, 0) << changed.text;

  // The cursor still shows row 5 as it was; the edit reads it again.
  db.StartTransaction();
  a.Edit();
  EXPECT_EQ(a.FieldByName("CODE")->AsString(), AnsiString(Code(5005)));
  a.FieldByName("V")->SetAsInteger(a.FieldByName("V")->AsInteger() + 1);
  a.Post();
  db.Commit();
  a.SetIndexName("ByCode");
  ASSERT_TRUE(a.FindKey({Variant(AnsiString(Code(5005)))}));
  EXPECT_EQ(a.FieldByName("ID")->AsInteger(), 5);
  EXPECT_EQ(a.FieldByName("V")->AsInteger(), 71);
  EXPECT_FALSE(a.FindKey({Variant(AnsiString(Code(5)))}));

  ASSERT_TRUE(a.FindKey({Variant(AnsiString(Code(5005)))}));
  TReport deleted = InChild([&](TReport&) {
    TUdbDataBase other;
    Connect(other, dir.Native());
    TUdbTable t;
    OpenPay(t, other);
    if (!t.FindKey({5})) throw std::runtime_error("row 5 not found");
    t.Delete();
  });
  ASSERT_EQ(deleted.errorCode, 0) << deleted.text;
  db.StartTransaction();
  try {
    a.Edit();
    ADD_FAILURE() << "the edit of a record another process deleted was not refused";
  } catch (const EUdbDatabaseError& e) {
    EXPECT_EQ(e.ErrorCode(), 8708);
  }
  if (a.State() == dsEdit) a.Cancel();
  db.Rollback();
  EXPECT_EQ(CheckFileSpace(db), std::vector<std::string>());
}

// A walk editing row after row in one transaction, as a program's edit
// loop does: a post refused because the new code is another row's leaves
// the row in the edit, and posting it again with a free code moves its
// code key from what the table holds, whatever the refused post took up.
// Another process then reads every row, each once under each index.
TEST(TransactionEdits, APostRefusedForACodeInUseIsPostedAgainWithAFreeCode) {
  ScratchDir dir;
  TUdbDataBase db;
  Connect(db, dir.Native(), 200, true);
  CreatePay(db);
  TUdbTable a;
  OpenPay(a, db);
  const AnsiString freeCode("N000050");
  db.StartTransaction();
  int refused = 0;
  for (a.First(); !a.Eof(); a.Next()) {
    const int id = a.FieldByName("ID")->AsInteger();
    a.Edit();
    a.FieldByName("V")->SetAsInteger(a.FieldByName("V")->AsInteger() + 1);
    if (id == 50) {
      a.FieldByName("CODE")->SetAsString(AnsiString(Code(51)));
      try {
        a.Post();
      } catch (const EUdbDatabaseError& e) {
        EXPECT_EQ(e.ErrorCode(), 9729);
        ++refused;
      }
      ASSERT_EQ(a.State(), dsEdit);
      a.FieldByName("CODE")->SetAsString(freeCode);
    }
    a.Post();
  }
  db.Commit();
  EXPECT_EQ(refused, 1);
  TReport after = ReadInChild(dir.Native());
  EXPECT_EQ(after.errorCode, 0) << after.text;
  // Row 50 is found under its new code only (found counts the old codes).
  EXPECT_EQ(after.seen, (TSeen{kRows, kRows, 1, 1, kRows, kRows - 1}));
  a.SetIndexName("ByCode");
  ASSERT_TRUE(a.FindKey({Variant(freeCode)}));
  EXPECT_EQ(a.FieldByName("ID")->AsInteger(), 50);
  EXPECT_FALSE(a.FindKey({Variant(AnsiString(Code(50)))}));
  ASSERT_TRUE(a.FindKey({Variant(AnsiString(Code(51)))}));
  EXPECT_EQ(a.FieldByName("ID")->AsInteger(), 51);
  EXPECT_EQ(CheckFileSpace(db), std::vector<std::string>());
}

// A Post that fails at any one of its writes - of the record, its keys,
// or, outside a transaction, the table header its page transaction writes
// last - stays in the edit with the values typed; posted again it moves the
// row's code once.  The row is then found by another process under its new
// code alone, in a transaction as in autocommit.  The retry finds the
// stored row by the copy of it as read at the edit, which the failed Post
// must give back as it was.
TEST(TransactionEdits, APostFailingAtAnyWriteIsPostedAgainAndFoundUnderItsNewCodeAlone) {
  auto newCode = [](int id) { return AnsiString("N" + Code(id).substr(1)); };
  for (const bool inTransaction : {false, true}) {
    SCOPED_TRACE(inTransaction ? "in a transaction" : "autocommit");
    ScratchDir dir;
    TUdbDataBase db;
    Connect(db, dir.Native(), 200, true);
    CreatePay(db);
    TUdbTable t;
    OpenPay(t, db, "ByCode");
    int writes = 0, failAt = 0, failures = 0, changed = 0;
    db.DiskMgr()->File().BeforeWrite = [&] {
      if (failAt > 0 && ++writes == failAt) UdbDatabaseError(udberr::kWriteFailure, "test", "injected write failure");
    };
    if (inTransaction) db.StartTransaction();
    for (int at = 1;; ++at) {
      SCOPED_TRACE(at);
      ASSERT_LT(at, 100);
      const int id = at;
      ASSERT_TRUE(t.FindKey({Variant(AnsiString(Code(id)))}));
      t.Edit();
      t.FieldByName("CODE")->SetAsString(newCode(id));
      t.FieldByName("V")->SetAsInteger(id);
      writes = 0;
      failAt = at;
      bool failed = false;
      try {
        t.Post();
      } catch (const EUdbDatabaseError& e) {
        EXPECT_EQ(e.ErrorCode(), udberr::kWriteFailure) << e.what();
        failed = true;
      }
      failAt = 0;
      ++changed;
      if (!failed) break;  // past every write of the Post
      ++failures;
      ASSERT_EQ(t.State(), dsEdit);
      EXPECT_EQ(t.FieldByName("CODE")->AsString(), newCode(id));
      t.Post();
      EXPECT_EQ(t.FieldByName("ID")->AsInteger(), id);
      EXPECT_EQ(t.FieldByName("CODE")->AsString(), newCode(id));
    }
    if (inTransaction) db.Commit();
    EXPECT_GT(failures, 0);
    TReport seen = InChild([&](TReport& r) {
      TUdbDataBase other;
      Connect(other, dir.Native());
      TUdbTable u;
      OpenPay(u, other, "ByCode");
      for (int id = 1; id <= changed; ++id) {
        if (!u.FindKey({Variant(newCode(id))}) || u.FieldByName("ID")->AsInteger() != id ||
            u.FieldByName("V")->AsInteger() != id)
          throw std::runtime_error("row " + std::to_string(id) + " is not under its new code");
        if (u.FindKey({Variant(AnsiString(Code(id)))}))
          throw std::runtime_error("row " + std::to_string(id) + " is still under its old code");
      }
      r.seen = Walk(u);
    });
    EXPECT_EQ(seen.errorCode, 0) << seen.text;
    EXPECT_EQ(seen.seen, (TSeen{kRows, (long long)changed * (changed + 1) / 2, 0, changed, kRows, kRows - changed}));
    EXPECT_EQ(CheckFileSpace(db), std::vector<std::string>());
  }
}

// A post moves a key whose field changed in any one byte: each byte of a
// 9-character code (the rest of the code as it was, the length too) and
// each byte of the integer ID, row by row, in a transaction and outside.
// Every row is then found under its new code and ID alone, and another
// process walks both indexes whole.
TEST(TransactionEdits, AKeyChangedInAnyOneOfItsBytesMovesTheRowInItsIndex) {
  auto longCode = [](int id) {
    char b[16];
    std::snprintf(b, sizeof b, "Q%07da", id);
    return std::string(b);
  };
  for (const bool inTransaction : {false, true}) {
    SCOPED_TRACE(inTransaction ? "in a transaction" : "autocommit");
    ScratchDir dir;
    TUdbDataBase db;
    Connect(db, dir.Native(), 200, true);
    CreatePay(db);
    TUdbTable t;
    OpenPay(t, db, "ByCode");
    if (inTransaction) db.StartTransaction();
    constexpr int kChanged = 18;
    std::vector<std::string> codes(kChanged + 1);
    std::vector<int> ids(kChanged + 1);
    for (int id = 1; id <= kChanged; ++id) {
      // First a code of nine characters and an ID of four bytes of their
      // own (0x10 0x10 0x10, id), then one byte of each changed.
      const int id4 = 0x10101000 + id;
      ASSERT_TRUE(t.FindKey({Variant(AnsiString(Code(id)))}));
      t.Edit();
      t.FieldByName("CODE")->SetAsString(AnsiString(longCode(id)));
      t.FieldByName("ID")->SetAsInteger(id4);
      t.Post();
      std::string code = longCode(id);
      code[static_cast<size_t>(id % 9)] = 'z';
      codes[static_cast<size_t>(id)] = code;
      ids[static_cast<size_t>(id)] = id4 ^ (0x20 << (8 * (id % 4)));
      t.Edit();
      t.FieldByName("CODE")->SetAsString(AnsiString(code));
      t.FieldByName("ID")->SetAsInteger(ids[static_cast<size_t>(id)]);
      t.Post();
    }
    if (inTransaction) db.Commit();
    TReport seen = InChild([&](TReport& r) {
      TUdbDataBase other;
      Connect(other, dir.Native());
      TUdbTable u;
      OpenPay(u, other, "ByCode");
      for (int id = 1; id <= kChanged; ++id) {
        const std::string row = "row " + std::to_string(id);
        if (!u.FindKey({Variant(AnsiString(codes[static_cast<size_t>(id)]))}) ||
            u.FieldByName("ID")->AsInteger() != ids[static_cast<size_t>(id)])
          throw std::runtime_error(row + " is not under its new code");
        if (u.FindKey({Variant(AnsiString(longCode(id)))})) throw std::runtime_error(row + " is under its last code");
      }
      u.SetIndexName("PK");
      for (int id = 1; id <= kChanged; ++id) {
        const std::string row = "row " + std::to_string(id);
        if (!u.FindKey({ids[static_cast<size_t>(id)]}) ||
            u.FieldByName("CODE")->AsString() != AnsiString(codes[static_cast<size_t>(id)]))
          throw std::runtime_error(row + " is not under its new ID");
        if (u.FindKey({0x10101000 + id})) throw std::runtime_error(row + " is under its last ID");
      }
      r.seen = Walk(u);
    });
    EXPECT_EQ(seen.errorCode, 0) << seen.text;
    // The walk by ID finds every row; by code, the changed rows are found
    // under their new codes only.
    EXPECT_EQ(seen.seen, (TSeen{kRows, 0, 0, 0, kRows, kRows - kChanged}));
    EXPECT_EQ(CheckFileSpace(db), std::vector<std::string>());
  }
}

}  // namespace

// Two copies of the program appending to one table, each with its cursor
// open all along (no transaction, and in transactions of their own): a key
// the other copy saved between two of this copy's Posts is refused on the
// index that holds it, with nothing of the refused row left in any index,
// and the other copy's row is found where its keys put it.  The check
// searches each index as the file stands at the Post, not as this copy's
// last descent, its pooled nodes or its kept bracket left it.
TEST(AppendsBetweenProcesses, AKeyAnotherCopySavedSinceThisCopysLastPostIsRefused) {
  ScratchDir dir;
  TUdbDataBase db;
  Connect(db, dir.Native(), 200, true);
  CreatePay(db);
  TUdbTable t;
  OpenPay(t, db);
  // Each round the other copy saves row "theirs"; then this copy tries rows
  // against it.  ids above 5000 are this copy's own, with codes of their own
  // unless the case takes the other copy's code.
  struct TTry {
    const char* what;
    bool theirId;
    bool theirCode;
    const char* index;  // the index that refuses, nullptr: saved
  };
  const TTry tries[] = {
      {"the same row again", true, true, "PK"},
      {"a new id with their code", false, true, "ByCode"},
      {"their id with a new code", true, false, "PK"},
      {"a new id and a new code", false, false, nullptr},
  };
  int saved = kRows;
  for (int round = 0; round < 12; ++round) {
    const bool inTransaction = round % 3 == 2;
    // Keys land at the end of the indexes, in the middle and at the front.
    const int theirs = round % 2 == 0 ? 3000 + round : (round % 4 == 1 ? 1000 + round : -round);
    // This copy's cursor first stands where the other copy's row will go.
    AppendRow(t, 4000 + round, 0);
    ++saved;
    const TReport other = AppendInChild(dir.Native(), theirs);
    ASSERT_EQ(other.errorCode, 0) << other.text;
    ++saved;
    if (inTransaction) db.StartTransaction();
    for (const TTry& c : tries) {
      SCOPED_TRACE(std::string(c.what) + ", round " + std::to_string(round));
      const int id = c.theirId ? theirs : 5000 + round * 10 + static_cast<int>(&c - tries);
      const std::string code = c.theirCode ? Code(theirs) : Code(id) + "X";
      t.Append();
      t.FieldByName("ID")->SetAsInteger(id);
      t.FieldByName("CODE")->SetAsString(AnsiString(code));
      t.FieldByName("V")->SetAsInteger(7);
      if (c.index == nullptr) {
        EXPECT_NO_THROW(t.Post());
        ++saved;
        continue;
      }
      try {
        t.Post();
        ADD_FAILURE() << "saved over the other copy's key";
      } catch (const EUdbDatabaseError& e) {
        EXPECT_EQ(e.ErrorCode(), udberr::kKeyViolation) << e.what();
        EXPECT_NE(std::string(e.what()).find(std::string("Index ") + c.index), std::string::npos) << e.what();
      }
      t.Cancel();
    }
    if (inTransaction) db.Commit();
    // The other copy's row is there once, under its id and its code.
    t.SetIndexName("ByCode");
    ASSERT_TRUE(t.FindKey({Variant(AnsiString(Code(theirs)))}));
    EXPECT_EQ(t.FieldByName("ID")->AsInteger(), theirs);
    EXPECT_EQ(t.FieldByName("V")->AsInteger(), theirs);
    t.SetIndexName("PK");
    ASSERT_TRUE(t.FindKey({Variant(theirs)}));
    EXPECT_EQ(AnsiString(t.FieldByName("CODE")->AsString()), AnsiString(Code(theirs)));
  }
  // Every row once in both indexes, nothing of a refused row anywhere.
  t.SetIndexName("PK");
  EXPECT_EQ(t.RecordCount(), saved);
  int rows = 0;
  for (t.First(); !t.Eof(); t.Next()) {
    ++rows;
    // Only this copy's own saved rows carry 7, all with ids above 5000.
    if (t.FieldByName("V")->AsInteger() == 7) {
      EXPECT_GT(t.FieldByName("ID")->AsInteger(), 5000);
    }
  }
  EXPECT_EQ(rows, saved);
  t.SetIndexName("ByCode");
  rows = 0;
  for (t.First(); !t.Eof(); t.Next()) ++rows;
  EXPECT_EQ(rows, saved);
  t.Close();
  const TReport seen = ReadInChild(dir.Native());
  ASSERT_EQ(seen.errorCode, 0) << seen.text;
  EXPECT_EQ(seen.seen.rows, saved);
  EXPECT_EQ(seen.seen.codeRows, saved);
  // The reader finds a row again by Code(id): not this copy's rows saved
  // under codes of their own (one a round).
  EXPECT_EQ(seen.seen.found, saved - 12);
}

// The walk an UPDATE makes goes in the order of the file, listing the
// table's blocks from the allocation map as it starts and again after every
// change of the table.  While it edits every row inside its transaction,
// another process - one with the table open all along, and one that
// connects and opens it now - reads the table as last committed, at the
// walk's start, half-way and at its end; once committed, the new values.
TEST(TransactionEdits, AFileOrderEditWalkLeavesOtherProcessesReadingTheCommittedTable) {
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "committed" : "rolled back");
    ScratchDir dir;
    TUdbDataBase db;
    Connect(db, dir.Native(), 200, true);
    CreatePay(db);
    TUdbTable t;
    OpenPay(t, db);
    t.SetStorageOrder(true);
    TReader reader(dir.Native());
    ASSERT_EQ(reader.Look().seen, kBefore);
    const auto expectCommitted = [&](const char* when) {
      SCOPED_TRACE(when);
      for (const TReport& r : {reader.Look(), ReadInChild(dir.Native())}) {
        EXPECT_EQ(r.errorCode, 0) << r.text;
        EXPECT_EQ(r.seen, kBefore);
      }
    };
    db.StartTransaction();
    int place = 0;
    for (t.First(); !t.Eof(); t.Next()) {
      if (place == 0) expectCommitted("at the walk's first row");
      t.Edit();
      t.FieldByName("V")->SetAsInteger(t.FieldByName("V")->AsInteger() + 1);
      t.Post();
      if (++place == kRows / 2) expectCommitted("half-way");
    }
    ASSERT_EQ(place, kRows);
    expectCommitted("at the walk's end");
    if (commit)
      db.Commit();
    else
      db.Rollback();
    const TSeen expected = commit ? TSeen{kRows, kRows, 1, 1, kRows, kRows} : kBefore;
    for (const TReport& r : {reader.Look(), ReadInChild(dir.Native())}) {
      EXPECT_EQ(r.errorCode, 0) << r.text;
      EXPECT_EQ(r.seen, expected);
    }
  }
}

namespace {

constexpr int kSavedV = 7;

// Another copy of the program saving count new rows into a table, from id
// first on, each a save of its own, then count more in one transaction of
// its own.  Each row's record and keys need new blocks, and the table new
// pages for them.
TReport SaveRowsInChild(const std::string& dir, const char* table, int first, int count, int retries,
                        const std::function<void()>& meanwhile = {}) {
  return InChild(
      [&](TReport& r) {
        TUdbDataBase db;
        Connect(db, dir, retries);
        TUdbTable t;
        OpenPay(t, db, "PK", table);
        for (int id = first; id < first + count; ++id, ++r.steps) AppendRow(t, id, kSavedV);
        db.StartTransaction();
        for (int id = first + count; id < first + 2 * count; ++id) AppendRow(t, id, kSavedV);
        db.Commit();
        r.steps += count;
      },
      meanwhile);
}

// A third copy reads the table back whole: by ID and by code, every row
// expected (id -> V) in its order, with its code and its value, and no other.
TReport ReadBackInChild(const std::string& dir, const char* table, const std::map<int, int>& expected) {
  return InChild([&](TReport& r) {
    TUdbDataBase db;
    Connect(db, dir);
    TUdbTable t;
    for (const char* index : {"PK", "ByCode"}) {  // codes run in the order of the ids
      OpenPay(t, db, index, table);
      auto want = expected.begin();
      for (t.First(); !t.Eof(); t.Next(), ++want) {
        const int id = t.FieldByName("ID")->AsInteger();
        if (want == expected.end() || id != want->first ||
            t.FieldByName("CODE")->AsString() != AnsiString(Code(id)) ||
            t.FieldByName("V")->AsInteger() != want->second)
          throw std::runtime_error(std::string(table) + " by " + index + ": row " + std::to_string(id) +
                                   " is not as saved");
        ++r.steps;
      }
      if (want != expected.end())
        throw std::runtime_error(std::string(table) + " by " + index + ": row " + std::to_string(want->first) +
                                 " is missing");
      t.Close();
    }
  });
}

}  // namespace

// The walk an UPDATE makes goes in the order of the file: it lists its
// table's blocks from the allocation map under the database header's read
// lock.  Inside the walk's transaction that lock is let go once the list is
// taken, so other copies' saves that take new pages (records, index nodes)
// are not held off by it: saves into another table commit while the walk's
// transaction is open, before its first change; saves into the walked table
// wait for the walk's intent to write and commit as soon as its transaction
// ends.  A third copy then reads every row of both tables back whole, and
// the file's space is sound.
TEST(TransactionEdits, OtherProcessesSaveRowsTakingNewPagesWhileAFileOrderEditWalkIsInItsTransaction) {
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "committed" : "rolled back");
    ScratchDir dir;
    TUdbDataBase db;
    Connect(db, dir.Native(), 200, true);
    CreatePay(db);
    CreatePay(db, "OTHER");
    std::map<int, int> pay, other;
    for (int id = 1; id <= kRows; ++id) pay[id] = other[id] = 0;
    const auto saved = [](std::map<int, int>& rows, int first, int count) {
      for (int id = first; id < first + 2 * count; ++id) rows[id] = kSavedV;
    };
    TUdbTable t;
    OpenPay(t, db);
    t.SetStorageOrder(true);
    db.StartTransaction();
    t.First();  // the list is taken
    // Refused, these saves would wait out a commit's patience (15 s here).
    TReport r = SaveRowsInChild(dir.Native(), "OTHER", 1001, 150, 50);
    ASSERT_EQ(r.errorCode, 0) << r.text;
    ASSERT_EQ(r.steps, 300);
    saved(other, 1001, 150);
    int place = 0;
    for (; !t.Eof(); t.Next(), ++place) {
      t.Edit();
      t.FieldByName("V")->SetAsInteger(t.FieldByName("V")->AsInteger() + 1);
      t.Post();
    }
    ASSERT_EQ(place, kRows);
    // The walk's transaction holds the intent to write now: the saves wait
    // for it, and the transaction ends while they wait.
    const auto end = [&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (commit)
        EXPECT_NO_THROW(db.Commit());
      else
        EXPECT_NO_THROW(db.Rollback());
    };
    r = SaveRowsInChild(dir.Native(), "PAY", 2001, 150, 500, end);
    ASSERT_EQ(r.errorCode, 0) << r.text;
    ASSERT_EQ(r.steps, 300);
    saved(pay, 2001, 150);
    if (commit)
      for (int id = 1; id <= kRows; ++id) pay[id] = 1;
    r = ReadBackInChild(dir.Native(), "PAY", pay);
    EXPECT_EQ(r.errorCode, 0) << r.text;
    EXPECT_EQ(r.steps, 2 * static_cast<int>(pay.size()));
    r = ReadBackInChild(dir.Native(), "OTHER", other);
    EXPECT_EQ(r.errorCode, 0) << r.text;
    EXPECT_EQ(r.steps, 2 * static_cast<int>(other.size()));
    t.Close();
    EXPECT_EQ(CheckFileSpace(db), std::vector<std::string>());
  }
}
