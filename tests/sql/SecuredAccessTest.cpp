// Who may do what on a secured database, through the table dataset and
// through SQL alike: user tables follow the group's privilege rows, the
// system tables ("$..." names: catalogue, users, groups, privileges) are
// the administrators' and the engine's own, and a privilege given to a
// group counts from its members' next logon.
#include <functional>
#include <utility>

#include <gtest/gtest.h>

#include "Udb/connection/SecurityManager.h"
#include "Udb/UdbDataBase.h"
#include "Udb/RestructureDefs.h"
#include "Udb/UdbErrors.h"
#include "Udb/UdbTable.h"
#include "platform/core/AnsiText.h"
#include "platform/core/Streams.h"
#include "platform/data/FieldDefs.h"
#include "platform/data/Fields.h"
#include "sql/UdbQuery.h"
#include "tests/udb/MemFileSystem.h"

namespace {

constexpr const char* kMasterKey = "master-key";
constexpr const char* kAdmin = "administrator";
constexpr const char* kAdminPassword = "admin-pass";
constexpr const char* kClerk = "li";
constexpr const char* kClerkPassword = "clerk-pass";

// One connection to the shared in-memory file, logged on as a given user.
struct TSession {
  TUdbDataBase db;
  AnsiString user, password;
  TSession(TMemFileSystem& fs, const AnsiString& u, const AnsiString& p) : user(u), password(p) {
    db.SetFileSystem(&fs);
    db.SetDataBaseName("SEC.udb");
    db.BeforeLogin = [this](TObject*, AnsiString& name, AnsiString& pass, AnsiString&) {
      name = user;
      pass = password;
    };
    Logon();
  }
  void Logon() {
    db.SetMasterKey(kMasterKey);
    db.SetConnected(true);
  }
  void Relogon() {
    db.SetConnected(false);
    Logon();
  }
};

void CreatePay(TUdbDataBase& db, const char* name) {
  TUdbTable t;
  t.SetDataBase(&db);
  t.SetTableName(name);
  t.FieldDefs()->Add("ID", ftInteger, 0);
  t.FieldDefs()->Add("SALARY", ftFloat, 0);
  t.IndexDefs()->Add("PK", "ID", TIndexOptions{ixPrimary});
  t.CreateTable();
  t.Open();
  for (int id = 1; id <= 3; ++id) {
    t.Append();
    t.FieldByName("ID")->SetAsInteger(id);
    t.FieldByName("SALARY")->SetAsFloat(1000.0 * id);
    t.Post();
  }
  t.Close();
}

void GrantRow(TUdbDataBase& db, int group, int objectId, int bit) {
  TUdbTable t;
  t.SetDataBase(&db);
  t.SetTableName(udbsec::kObjectPrivileges);
  t.Open();
  t.Append();
  t.FieldByName("GroupID")->SetAsInteger(group);
  t.FieldByName("ObjectType")->SetAsInteger(1);
  t.FieldByName("ObjectID")->SetAsInteger(objectId);
  t.FieldByName("PrivilegeID")->SetAsInteger(bit);
  t.FieldByName("ALL")->SetAsBoolean(true);
  t.Post();
  t.Close();
}

// A secured file with the tables PAY (the clerks may open, read and
// update it) and OTHER (no rows for the clerks), the group "clerks" (who
// may also create tables) and its member "li".
struct TSecuredFile {
  TMemFileSystem fs;
  int clerks = 0;
  // allOnAll: the clerks hold every right on ALL besides (their rows on PAY
  // then narrow it to open and read).
  // readOnly: the clerks only open and read PAY (no right on ALL at all).
  explicit TSecuredFile(bool allOnAll = false, bool readOnly = false) {
    TUdbDataBase maker;
    maker.SetFileSystem(&fs);
    maker.SetDataBaseName("SEC.udb");
    maker.SetMasterKey(kMasterKey);
    maker.SetSecured(true);
    maker.CreateDatabase();
    TSession admin(fs, kAdmin, kAdminPassword);
    TSecurityManager& sm = admin.db.SecurityManager();
    clerks = sm.AddGroup("clerks");
    sm.AddUser(kClerk, kClerkPassword, "clerks");
    CreatePay(admin.db, "PAY");
    CreatePay(admin.db, "OTHER");
    const int pay = admin.db.ObjectId("PAY");
    for (int bit : {8, 2048, 4096})
      if (bit == 8 || (!allOnAll && !(readOnly && bit == 4096))) GrantRow(admin.db, clerks, pay, bit);
    if (!readOnly) GrantRow(admin.db, clerks, 0, 2);  // create tables
    if (allOnAll) {
      for (int bit : {4, 8, 16, 256, 1024, 2048, 4096}) GrantRow(admin.db, clerks, 0, bit);
      GrantRow(admin.db, clerks, pay, 2048);  // PAY: open (above) and read only
    }
  }
};

// --- the operations --------------------------------------------------------

using TOperation = std::function<void(TUdbDataBase&, const AnsiString& table)>;

void OpenTable(TUdbTable& t, TUdbDataBase& db, const AnsiString& name) {
  t.SetDataBase(&db);
  t.SetTableName(name);
  t.Open();
}

void RunSql(TUdbDataBase& db, const AnsiString& sql, bool select) {
  TUdbQuery q;
  q.SetDataBase(&db);
  q.SQL()->SetText(sql);
  if (select) {
    q.Open();
    q.First();
    q.Close();
  } else {
    q.ExecSQL();
  }
}

const TOperation kOpenAndRead = [](TUdbDataBase& db, const AnsiString& name) {
  TUdbTable t;
  OpenTable(t, db, name);
  t.First();
  (void)t.Fields()->Fields(0)->AsString();
};
const TOperation kEditFirst = [](TUdbDataBase& db, const AnsiString& name) {
  TUdbTable t;
  OpenTable(t, db, name);
  t.First();
  t.Edit();
  t.Fields()->Fields(t.FieldCount() - 1)->SetAsString(t.Fields()->Fields(t.FieldCount() - 1)->AsString());
  t.Post();
};
const TOperation kInsert = [](TUdbDataBase& db, const AnsiString& name) {
  TUdbTable t;
  OpenTable(t, db, name);
  t.Append();
  t.Fields()->Fields(0)->SetAsInteger(99);
  t.Post();
};
const TOperation kInsertGroup = [](TUdbDataBase& db, const AnsiString& name) {
  TUdbTable t;
  OpenTable(t, db, name);
  t.Append();
  t.FieldByName("GroupName")->SetAsString("auditors");
  t.Post();
};
const TOperation kEmpty = [](TUdbDataBase& db, const AnsiString& name) {
  TUdbTable t;
  OpenTable(t, db, name);
  t.EmptyTable();
};
const TOperation kCopyOut = [](TUdbDataBase& db, const AnsiString& name) {
  TUdbTable source;
  OpenTable(source, db, name);
  TUdbTable copy;
  copy.SetDataBase(&db);
  copy.SetTableName("COPY");
  copy.SetMemory(true);
  copy.FieldDefs()->Assign(source.FieldDefs());
  copy.CreateTable();
  copy.Open();
  source.CopyRawTableData(&copy);
  copy.Close();
  db.DeleteTable("COPY", true);
};
const TOperation kRename = [](TUdbDataBase& db, const AnsiString& name) {
  db.RenameTable(name, "RENAMED");
  db.RenameTable("RENAMED", name);
};
// A new index, through the table's restructure.
const TOperation kRestructure = [](TUdbDataBase& db, const AnsiString& name) {
  TUdbTable t;
  OpenTable(t, db, name);
  TRestructureFieldDefs fields;
  TRestructureIndexDefs indexes;
  fields.Assign(t.GetRestructureFieldDefs());
  indexes.Assign(t.GetRestructureIndexDefs());
  t.Close();
  indexes.AddIndexDef("ByExtra", t.FieldDefs()->Items(1)->Name(), TIndexOptions{ixCaseInsensitive});
  indexes.MarkChanges(t.IndexDefs(), &fields);
  t.GetRestructureFieldDefs()->Assign(&fields);
  t.GetRestructureIndexDefs()->Assign(&indexes);
  t.RestructureTable();
};
const TOperation kReIndex = [](TUdbDataBase& db, const AnsiString& name) {
  TUdbTable t;
  OpenTable(t, db, name);
  t.ReIndex(false);
};
const TOperation kSqlCreateIndex = [](TUdbDataBase& db, const AnsiString& name) {
  RunSql(db, "CREATE INDEX ByExtra ON '" + name + "' (" + (name[0] == '$' ? "GroupID" : "SALARY") + ")", false);
};
const TOperation kDropTable = [](TUdbDataBase& db, const AnsiString& name) { db.DeleteTable(name, false); };
const TOperation kCreateNamed = [](TUdbDataBase& db, const AnsiString& name) {
  TUdbTable t;
  t.SetDataBase(&db);
  t.SetTableName(name);
  t.FieldDefs()->Add("ID", ftInteger, 0);
  t.CreateTable();
};
const TOperation kSqlSelect = [](TUdbDataBase& db, const AnsiString& name) {
  RunSql(db, "SELECT * FROM [" + name + "]", true);
};
const TOperation kSqlUpdate = [](TUdbDataBase& db, const AnsiString& name) {
  RunSql(db, "UPDATE [" + name + "] SET " + (name[0] == '$' ? "GroupID = GroupID" : "SALARY = SALARY"), false);
};
const TOperation kSqlDelete = [](TUdbDataBase& db, const AnsiString& name) {
  RunSql(db, "DELETE FROM [" + name + "]", false);
};
const TOperation kSqlDrop = [](TUdbDataBase& db, const AnsiString& name) {
  RunSql(db, "DROP TABLE '" + name + "'", false);
};

struct TCase {
  const char* user;
  const char* table;
  const char* operation;
  TOperation run;
  int expected;  // 0 = allowed, else the engine error
};

constexpr int kAllowed = 0;
constexpr int kDenied = udberr::kNoPrivilege;
constexpr int kReadOnlyDataSet = -1;  // refused by the dataset before the engine

std::vector<TCase> Cases() {
  const char* sys[] = {udbsec::kUsers, udbsec::kObjectPrivileges, udbsec::kGroups, udbsec::kSystemPrivileges,
                       "$MSTRTBLUSER", "$MSTRTBLSYSTEM", "$SYSTBL_OBJECTIDREF", "$SYSTBL_INTGENERATOR"};
  std::vector<TCase> cases = {
      // user tables: the clerks' rows on PAY decide; OTHER has none
      {kClerk, "PAY", "open and read", kOpenAndRead, kAllowed},
      {kClerk, "PAY", "edit", kEditFirst, kAllowed},
      {kClerk, "PAY", "insert", kInsert, kDenied},
      {kClerk, "PAY", "empty", kEmpty, kDenied},
      {kClerk, "PAY", "copy out", kCopyOut, kAllowed},
      {kClerk, "PAY", "rename", kRename, kDenied},
      {kClerk, "PAY", "restructure", kRestructure, kDenied},
      {kClerk, "PAY", "delete table", kDropTable, kDenied},
      {kClerk, "PAY", "SQL select", kSqlSelect, kAllowed},
      {kClerk, "PAY", "SQL update", kSqlUpdate, kAllowed},
      {kClerk, "PAY", "SQL delete", kSqlDelete, kDenied},
      {kClerk, "PAY", "SQL create index", kSqlCreateIndex, kDenied},
      {kClerk, "PAY", "SQL drop", kSqlDrop, kDenied},
      {kClerk, "OTHER", "open and read", kOpenAndRead, kDenied},
      {kClerk, "OTHER", "SQL select", kSqlSelect, kDenied},
      {kClerk, "NEWT", "create", kCreateNamed, kAllowed},
      {kClerk, "$SYSTBL_NEW", "create", kCreateNamed, kDenied},
      {kAdmin, "$SYSTBL_NEW", "create", kCreateNamed, kAllowed},
      // the administrators hold every right
      {kAdmin, "OTHER", "insert", kInsert, kAllowed},
      {kAdmin, "OTHER", "rename", kRename, kAllowed},
      {kAdmin, "OTHER", "restructure", kRestructure, kAllowed},
      {kAdmin, "OTHER", "empty", kEmpty, kAllowed},
      {kAdmin, "OTHER", "SQL drop", kSqlDrop, kAllowed},
      {kAdmin, "PAY", "SQL create index", kSqlCreateIndex, kAllowed},
      {kAdmin, udbsec::kUsers, "open and read", kOpenAndRead, kAllowed},
      {kAdmin, udbsec::kObjectPrivileges, "edit", kEditFirst, kAllowed},
      {kAdmin, udbsec::kGroups, "insert", kInsertGroup, kAllowed},
      // Statements name user tables only: the engine's tables are not
      // among them, even for an administrator.
      {kAdmin, udbsec::kUsers, "SQL select", kSqlSelect, udberr::kNoSuchTable},
      {kAdmin, udbsec::kGroups, "SQL update", kSqlUpdate, udberr::kNoSuchTable},
  };
  // Every path into every system table is closed to the clerk; the
  // security tables are tried with the writing paths as well.
  using TNamed = std::pair<const char*, TOperation>;
  const TNamed anyTable[] = {{"open and read", kOpenAndRead}, {"SQL select", kSqlSelect}, {"copy out", kCopyOut},
                             {"empty", kEmpty},   {"rename", kRename},   {"delete table", kDropTable},
                             {"SQL drop", kSqlDrop}};
  const TNamed writing[] = {{"edit", kEditFirst},       {"insert", kInsert},         {"restructure", kRestructure},
                            {"SQL create index", kSqlCreateIndex}, {"SQL update", kSqlUpdate}, {"SQL delete", kSqlDelete}};
  for (const char* table : sys)
    for (const auto& [what, run] : anyTable) cases.push_back({kClerk, table, what, run, kDenied});
  for (const char* table : {udbsec::kUsers, udbsec::kObjectPrivileges, udbsec::kGroups})
    for (const auto& [what, run] : writing) cases.push_back({kClerk, table, what, run, kDenied});
  return cases;
}

TEST(SecuredAccess, EachUserReachesWhatItsGroupMayAndTheSystemTablesOnlyAsAdministrator) {
  for (const TCase& c : Cases()) {
    SCOPED_TRACE(std::string(c.user) + " / " + c.table + " / " + c.operation);
    TSecuredFile file;  // afresh: an allowed operation may change the file
    TSession session(file.fs, c.user, c.user == AnsiString(kAdmin) ? kAdminPassword : kClerkPassword);
    session.db.SetConnected(false);
    session.db.SetExclusive(true);  // restructure and delete need the file alone
    session.Logon();
    int got = kAllowed;
    try {
      c.run(session.db, c.table);
    } catch (const EUdbDatabaseError& e) {
      got = e.ErrorCode();
    }
    EXPECT_EQ(got, c.expected);
    // A refusal leaves the connection usable and the security manager
    // able to log on again.
    session.Relogon();
    EXPECT_TRUE(session.db.Connected());
  }
}

// A table's rights are its own under any spelling of its name: the
// catalogue finds "pay" as PAY, so the rights are PAY's, never the rights on
// ALL that a name without rows of its own would get.
TEST(SecuredAccess, ATableSpelledInAnotherCaseHasItsOwnRights) {
  struct TSpelledCase {
    const char* operation;
    TOperation run;
    int onPay;    // on PAY (open and read only)
    int onOther;  // on OTHER (the rights on ALL: everything)
  };
  const TSpelledCase cases[] = {
      {"open and read", kOpenAndRead, kAllowed, kAllowed},
      {"SQL select", kSqlSelect, kAllowed, kAllowed},
      // A table opened without a writing right is a read-only dataset.
      {"edit", kEditFirst, kReadOnlyDataSet, kAllowed},
      {"insert", kInsert, kReadOnlyDataSet, kAllowed},
      {"empty", kEmpty, kDenied, kAllowed},
      {"rename", kRename, kDenied, kAllowed},
      {"restructure", kRestructure, kDenied, kAllowed},
      {"delete table", kDropTable, kDenied, kAllowed},
      {"SQL update", kSqlUpdate, kReadOnlyDataSet, kAllowed},
      {"SQL delete", kSqlDelete, kDenied, kAllowed},
      {"SQL create index", kSqlCreateIndex, kDenied, kAllowed},
      {"SQL drop", kSqlDrop, kDenied, kAllowed},
      {"reindex", kReIndex, kDenied, kAllowed},
  };
  for (const TSpelledCase& c : cases)
    for (const char* table : {"PAY", "pay", "Pay", "OTHER", "other"}) {
      SCOPED_TRACE(std::string(table) + " / " + c.operation);
      TSecuredFile file(true);
      TSession session(file.fs, kClerk, kClerkPassword);
      session.db.SetConnected(false);
      session.db.SetExclusive(true);
      session.Logon();
      int got = kAllowed;
      try {
        c.run(session.db, table);
      } catch (const EUdbDatabaseError& e) {
        got = e.ErrorCode();
      } catch (const Exception&) {
        got = kReadOnlyDataSet;
      }
      EXPECT_EQ(got, AnsiSameText(table, "PAY") ? c.onPay : c.onOther);
    }
}

int CountPrivilegeRows(TUdbDataBase& db, int objectId) {
  TUdbTable t;
  OpenTable(t, db, udbsec::kObjectPrivileges);
  int n = 0;
  for (t.First(); !t.Eof(); t.Next()) n += t.FieldByName("ObjectID")->AsInteger() == objectId;
  return n;
}

TEST(SecuredAccess, ADeletedTablesPrivilegeRowsGoWithIt) {
  TSecuredFile file;
  int pay = 0;
  {
    TSession admin(file.fs, kAdmin, kAdminPassword);
    admin.db.SetConnected(false);
    admin.db.SetExclusive(true);
    admin.Logon();
    pay = admin.db.ObjectId("PAY");
    ASSERT_EQ(CountPrivilegeRows(admin.db, pay), 3);
    admin.db.DeleteTable("pay", false);
    EXPECT_EQ(CountPrivilegeRows(admin.db, pay), 0);
    EXPECT_EQ(CountPrivilegeRows(admin.db, 0), 1);  // the clerks' create right stays
  }
  TSession clerk(file.fs, kClerk, kClerkPassword);
  EXPECT_TRUE(clerk.db.Connected());
}

// A user who may edit users is not thereby an administrator, and cannot
// become one by putting itself or another into "administrators".
TEST(SecuredAccess, OnlyAnAdministratorPutsAUserIntoAdministrators) {
  TSecuredFile file;
  {
    TSession admin(file.fs, kAdmin, kAdminPassword);
    TUdbTable t;
    OpenTable(t, admin.db, udbsec::kSystemPrivileges);
    t.Append();
    t.FieldByName("GroupID")->SetAsInteger(file.clerks);
    t.FieldByName("PrivilegeID")->SetAsInteger(2);  // edit users
    t.Post();
  }
  TSession clerk(file.fs, kClerk, kClerkPassword);
  TSecurityManager& sm = clerk.db.SecurityManager();
  for (const char* group : {"administrators", "Administrators"}) {
    int got = kAllowed;
    try {
      sm.AddUser("wang", "wang-pass", group);
    } catch (const EUdbDatabaseError& e) {
      got = e.ErrorCode();
    }
    EXPECT_EQ(got, kDenied) << group;
  }
  sm.AddUser("wang", "wang-pass", "clerks");  // the right itself still works
  TSession admin(file.fs, kAdmin, kAdminPassword);
  admin.db.SecurityManager().AddUser("zhao", "zhao-pass", "administrators");
}

// A query's result table is the query's own, not an object the user
// creates: a clerk who may only read PAY runs SELECTs on it.
TEST(SecuredAccess, AReadOnlyClerkRunsASelect) {
  TSecuredFile file(false, true);
  TSession clerk(file.fs, kClerk, kClerkPassword);
  TUdbQuery q;
  q.SetDataBase(&clerk.db);
  q.SQL()->SetText("SELECT ID, SALARY FROM PAY WHERE ID > 1 ORDER BY ID");
  q.Open();
  ASSERT_EQ(q.RecordCount(), 2);
  EXPECT_EQ(q.FieldByName("SALARY")->AsFloat(), 2000.0);
  q.Close();
  EXPECT_THROW(kCreateNamed(clerk.db, "NEWT"), EUdbDatabaseError);
  EXPECT_THROW(kSqlUpdate(clerk.db, "PAY"), Exception);
}

TEST(SecuredAccess, AGrantCountsFromTheNextLogon) {
  TSecuredFile file;
  TSession clerk(file.fs, kClerk, kClerkPassword);
  EXPECT_THROW(kInsert(clerk.db, "PAY"), EUdbDatabaseError);
  EXPECT_THROW(kSqlSelect(clerk.db, "OTHER"), EUdbDatabaseError);
  {
    TSession admin(file.fs, kAdmin, kAdminPassword);
    GrantRow(admin.db, file.clerks, admin.db.ObjectId("PAY"), 256);    // insert into PAY
    GrantRow(admin.db, file.clerks, admin.db.ObjectId("OTHER"), 8);    // open OTHER
    GrantRow(admin.db, file.clerks, admin.db.ObjectId("OTHER"), 2048); // read OTHER
  }
  // The live connection keeps the rights it logged on with.
  EXPECT_THROW(kInsert(clerk.db, "PAY"), EUdbDatabaseError);
  EXPECT_THROW(kSqlSelect(clerk.db, "OTHER"), EUdbDatabaseError);
  clerk.Relogon();
  kInsert(clerk.db, "PAY");
  kSqlSelect(clerk.db, "OTHER");
  EXPECT_THROW(kOpenAndRead(clerk.db, udbsec::kUsers), EUdbDatabaseError);
}

}  // namespace

// --- field rights ------------------------------------------------------------

namespace fieldrights {

void GrantFields(TUdbDataBase& db, int group, int objectId, int bit, const AnsiString& fields) {
  TUdbTable t;
  OpenTable(t, db, udbsec::kObjectPrivileges);
  t.Append();
  t.FieldByName("GroupID")->SetAsInteger(group);
  t.FieldByName("ObjectType")->SetAsInteger(1);
  t.FieldByName("ObjectID")->SetAsInteger(objectId);
  t.FieldByName("PrivilegeID")->SetAsInteger(bit);
  t.FieldByName("ALL")->SetAsBoolean(fields == "ALL");
  if (fields != "ALL") t.FieldByName("FieldsShort")->SetAsString(fields);
  t.Post();
}

// STAFF (ID, NAME, SALARY, NOTE): the clerks open it and may read and
// update ID and NAME (fields 1 and 2) only; SALARY and NOTE are the
// payroll office's.
struct TStaffFile {
  TMemFileSystem fs;
  TStaffFile() {
    TUdbDataBase maker;
    maker.SetFileSystem(&fs);
    maker.SetDataBaseName("SEC.udb");
    maker.SetMasterKey(kMasterKey);
    maker.SetSecured(true);
    maker.CreateDatabase();
    TSession admin(fs, kAdmin, kAdminPassword);
    TSecurityManager& sm = admin.db.SecurityManager();
    const int clerks = sm.AddGroup("clerks");
    sm.AddUser(kClerk, kClerkPassword, "clerks");
    TUdbTable t;
    t.SetDataBase(&admin.db);
    t.SetTableName("STAFF");
    t.FieldDefs()->Add("ID", ftInteger, 0);
    t.FieldDefs()->Add("NAME", ftString, 20);
    t.FieldDefs()->Add("SALARY", ftFloat, 0);
    t.FieldDefs()->Add("NOTE", ftMemo, 0);
    t.IndexDefs()->Add("PK", "ID", TIndexOptions{ixPrimary});
    t.IndexDefs()->Add("ByName", "NAME", TIndexOptions{});
    t.IndexDefs()->Add("BySalary", "SALARY", TIndexOptions{});
    t.CreateTable();
    t.Open();
    const char* names[] = {"Li", "Wang", "Zhao"};
    for (int id = 1; id <= 3; ++id) {
      t.Append();
      t.FieldByName("ID")->SetAsInteger(id);
      t.FieldByName("NAME")->SetAsString(names[id - 1]);
      t.FieldByName("SALARY")->SetAsFloat(1000.0 * id);
      t.FieldByName("NOTE")->SetAsString("note " + IntToStr(id));
      t.Post();
    }
    t.Close();
    const int staff = admin.db.ObjectId("STAFF");
    GrantFields(admin.db, clerks, staff, 8, "ALL");
    GrantFields(admin.db, clerks, staff, 2048, "1,2");
    GrantFields(admin.db, clerks, staff, 4096, "2");
  }
};

// The value that picks row 2 (Wang, 2000) by the field.
AnsiString RowTwo(const AnsiString& field) { return field == "NAME" ? "Wang" : field == "ID" ? "2" : "2000"; }
AnsiString Literal(const AnsiString& field) { return field == "NAME" ? "'Wang'" : RowTwo(field); }
AnsiString IndexOf(const AnsiString& field) { return field == "NAME" ? "ByName" : field == "ID" ? "PK" : "BySalary"; }

AnsiString SqlFirst(TUdbDataBase& db, const AnsiString& sql) {
  TUdbQuery q;
  q.SetDataBase(&db);
  q.SQL()->SetText(sql);
  q.Open();
  q.First();
  return q.Eof() ? AnsiString("(none)") : q.Fields()->Fields(0)->AsString();
}

using TPath = std::function<AnsiString(TUdbDataBase&, const AnsiString& field)>;

struct TPathCase {
  const char* path;
  TPath run;
  AnsiString nameGives;    // the path on NAME (readable)
};

std::vector<TPathCase> Paths() {
  auto open = [](TUdbTable& t, TUdbDataBase& db) { OpenTable(t, db, "STAFF"); };
  return {
      {"FieldByName value",
       [=](TUdbDataBase& db, const AnsiString& f) {
         TUdbTable t;
         open(t, db);
         t.Next();
         return t.FieldByName(f)->AsString();
       },
       "Wang"},
      {"Fields[] IsNull",
       [=](TUdbDataBase& db, const AnsiString& f) {
         TUdbTable t;
         open(t, db);
         return AnsiString(t.Fields()->FieldByName(f)->IsNull() ? "null" : "value");
       },
       "value"},
      {"value on an empty range",
       [=](TUdbDataBase& db, const AnsiString& f) {
         TUdbTable t;
         open(t, db);
         t.SetRange({Variant(7)}, {Variant(9)});
         return t.FieldByName(f)->AsString() + "|" + IntToStr(t.RecordCount());
       },
       "|0"},
      {"Locate",
       [=](TUdbDataBase& db, const AnsiString& f) {
         TUdbTable t;
         open(t, db);
         return t.Locate(f, Variant(RowTwo(f)), TLocateOptions()) ? t.FieldByName("ID")->AsString()
                                                                  : AnsiString("(none)");
       },
       "2"},
      {"Lookup by it",
       [=](TUdbDataBase& db, const AnsiString& f) {
         TUdbTable t;
         open(t, db);
         return VarToStr(t.Lookup(f, Variant(RowTwo(f)), "ID"));
       },
       "2"},
      {"Lookup of it, key not found",
       [=](TUdbDataBase& db, const AnsiString& f) {
         TUdbTable t;
         open(t, db);
         return VarToStr(t.Lookup("ID", Variant(99), f)) + "|" + VarToStr(t.Lookup("ID", Variant(2), f));
       },
       "|Wang"},
      {"FindKey on its index",
       [=](TUdbDataBase& db, const AnsiString& f) {
         TUdbTable t;
         open(t, db);
         t.SetIndexName(IndexOf(f));
         return t.FindKey({Variant(RowTwo(f))}) ? t.FieldByName("ID")->AsString() : AnsiString("(none)");
       },
       "2"},
      {"SetRange on its index",
       [=](TUdbDataBase& db, const AnsiString& f) {
         TUdbTable t;
         open(t, db);
         t.SetIndexName(IndexOf(f));
         t.SetRange({Variant(RowTwo(f))}, {Variant(RowTwo(f))});
         return IntToStr(t.RecordCount()) + ":" + t.FieldByName("ID")->AsString();
       },
       "1:2"},
      {"filter",
       [=](TUdbDataBase& db, const AnsiString& f) {
         TUdbTable t;
         open(t, db);
         t.SetFilterText(f + " = " + Literal(f));
         t.SetFiltered(true);
         return IntToStr(t.RecordCount()) + ":" + t.FieldByName("ID")->AsString();
       },
       "1:2"},
      {"SQL select list", [](TUdbDataBase& db, const AnsiString& f) {
         return SqlFirst(db, "SELECT " + f + " FROM STAFF WHERE ID = 2");
       }, "Wang"},
      {"SQL select list, no row", [](TUdbDataBase& db, const AnsiString& f) {
         return SqlFirst(db, "SELECT " + f + " FROM STAFF WHERE ID = 99");
       }, "(none)"},
      {"SQL where", [](TUdbDataBase& db, const AnsiString& f) {
         return SqlFirst(db, "SELECT ID FROM STAFF WHERE " + f + " = " + Literal(f));
       }, "2"},
      {"SQL order by", [](TUdbDataBase& db, const AnsiString& f) {
         return SqlFirst(db, "SELECT ID, " + f + " FROM STAFF ORDER BY " + f + " DESC");
       }, "3"},
      {"SQL group by", [](TUdbDataBase& db, const AnsiString& f) {
         return SqlFirst(db, "SELECT COUNT(*), " + f + " FROM STAFF GROUP BY " + f);
       }, "1"},
      {"SQL join", [](TUdbDataBase& db, const AnsiString& f) {
         return SqlFirst(db, "SELECT A.ID FROM STAFF A JOIN STAFF B ON A." + f + " = B." + f + " WHERE B.ID = 2");
       }, "2"},
      {"SQL aggregate", [](TUdbDataBase& db, const AnsiString& f) {
         return SqlFirst(db, "SELECT COUNT(" + f + ") FROM STAFF");
       }, "3"},
  };
}

const AnsiString kRefusedSalary =
    "The ZodAZ database engine raised an error\r\n You do not have the privilege/s required to perform this "
    "function (error code #10624) - SALARY";

// DESK (ID, NAME): the clerks read every field but update NAME alone, so
// no field is hidden and ID alone is read-only.
TEST(SecuredAccess, AFieldReadableButNotUpdatableIsShownReadOnlyWhereNoFieldIsHidden) {
  TMemFileSystem fs;
  {
    TUdbDataBase maker;
    maker.SetFileSystem(&fs);
    maker.SetDataBaseName("SEC.udb");
    maker.SetMasterKey(kMasterKey);
    maker.SetSecured(true);
    maker.CreateDatabase();
  }
  {
    TSession admin(fs, kAdmin, kAdminPassword);
    TSecurityManager& sm = admin.db.SecurityManager();
    const int clerks = sm.AddGroup("clerks");
    sm.AddUser(kClerk, kClerkPassword, "clerks");
    TUdbTable t;
    t.SetDataBase(&admin.db);
    t.SetTableName("DESK");
    t.FieldDefs()->Add("ID", ftInteger, 0);
    t.FieldDefs()->Add("NAME", ftString, 20);
    t.IndexDefs()->Add("PK", "ID", TIndexOptions{ixPrimary});
    t.CreateTable();
    const int desk = admin.db.ObjectId("DESK");
    GrantFields(admin.db, clerks, desk, 8, "ALL");
    GrantFields(admin.db, clerks, desk, 2048, "ALL");
    GrantFields(admin.db, clerks, desk, 4096, "2");
  }
  TSession clerk(fs, kClerk, kClerkPassword);
  TUdbTable t;
  OpenTable(t, clerk.db, "DESK");
  EXPECT_TRUE(t.FieldByName("ID")->Visible());
  EXPECT_TRUE(t.FieldByName("NAME")->Visible());
  EXPECT_TRUE(t.FieldByName("ID")->ReadOnly());
  EXPECT_FALSE(t.FieldByName("NAME")->ReadOnly());
}

}  // namespace fieldrights

// Each read path on a readable field gives its value; on a field outside
// the group's field rights it raises 10624 naming the field, with or
// without rows to read.
TEST(SecuredAccess, AFieldOutsideTheGroupsFieldRightsIsRefusedOnEveryReadPath) {
  using namespace fieldrights;
  TStaffFile file;
  TSession clerk(file.fs, kClerk, kClerkPassword);
  for (const TPathCase& c : Paths()) {
    SCOPED_TRACE(c.path);
    AnsiString got;
    try {
      got = c.run(clerk.db, "NAME");
    } catch (const Exception& e) {
      got = "raised: " + e.Message();
    }
    EXPECT_EQ(std::string(got), std::string(c.nameGives));
    AnsiString refused;
    try {
      refused = "gave: " + c.run(clerk.db, "SALARY");
    } catch (const EUdbDatabaseError& e) {
      EXPECT_EQ(e.ErrorCode(), udberr::kNoPrivilege);
      refused = e.Message();
    } catch (const Exception& e) {
      refused = "other error: " + e.Message();
    }
    EXPECT_EQ(std::string(refused), std::string(kRefusedSalary));
  }
  // The administrator reads every path on SALARY.
  TSession admin(file.fs, kAdmin, kAdminPassword);
  for (const TPathCase& c : Paths()) {
    SCOPED_TRACE(std::string("administrator: ") + c.path);
    EXPECT_NO_THROW(c.run(admin.db, "SALARY"));
  }
}

// The refused fields are not among the visible ones: SELECT * and T.*
// give the readable columns, a table's visible fields are those, a memo
// is refused as a value and as a stream, and a raw copy of the whole
// records is refused.
TEST(SecuredAccess, SelectStarAndTheVisibleFieldsLeaveOutTheRefusedFields) {
  using namespace fieldrights;
  TStaffFile file;
  TSession clerk(file.fs, kClerk, kClerkPassword);
  for (const char* sql : {"SELECT * FROM STAFF ORDER BY ID", "SELECT S.* FROM STAFF S ORDER BY ID"}) {
    SCOPED_TRACE(sql);
    TUdbQuery q;
    q.SetDataBase(&clerk.db);
    q.SQL()->SetText(sql);
    q.Open();
    ASSERT_EQ(q.FieldCount(), 2);
    EXPECT_EQ(q.Fields()->Fields(0)->FieldName(), "ID");
    EXPECT_EQ(q.Fields()->Fields(1)->FieldName(), "NAME");
    EXPECT_EQ(q.RecordCount(), 3);
    q.Last();
    EXPECT_EQ(q.FieldByName("NAME")->AsString(), "Zhao");
  }
  EXPECT_EQ(SqlFirst(clerk.db, "SELECT COUNT(*) FROM STAFF"), "3");

  TUdbTable t;
  OpenTable(t, clerk.db, "STAFF");
  std::vector<AnsiString> visible;
  for (int i = 0; i < t.FieldCount(); ++i)
    if (t.Fields()->Fields(i)->Visible()) visible.push_back(t.Fields()->Fields(i)->FieldName());
  EXPECT_EQ(visible, (std::vector<AnsiString>{"ID", "NAME"}));
  EXPECT_TRUE(t.FieldReadable(t.FieldByName("NAME")));
  EXPECT_FALSE(t.FieldReadable(t.FieldByName("NOTE")));
  EXPECT_THROW((void)t.FieldByName("NOTE")->AsString(), EUdbDatabaseError);
  EXPECT_THROW(delete t.CreateBlobStream(t.FieldByName("NOTE"), bmRead), EUdbDatabaseError);
  // Writing NAME (update right) still works; the refused fields are read-only.
  t.Edit();
  t.FieldByName("NAME")->SetAsString("Liu");
  t.Post();
  EXPECT_TRUE(t.FieldByName("SALARY")->ReadOnly());

  TUdbTable copy;
  copy.SetDataBase(&clerk.db);
  copy.SetTableName("COPY");
  copy.SetMemory(true);
  copy.FieldDefs()->Assign(t.FieldDefs());
  copy.CreateTable();
  copy.Open();
  try {
    t.CopyRawTableData(&copy);
    ADD_FAILURE() << "a raw copy of the refused fields went through";
  } catch (const EUdbDatabaseError& e) {
    EXPECT_EQ(e.ErrorCode(), udberr::kNoPrivilege);
  }
  EXPECT_EQ(copy.RecordCount(), 0);
}
