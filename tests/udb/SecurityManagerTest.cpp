// Secured databases: the first administrator, users and groups with hashed
// passwords, privilege rows turned into table and field masks, and the
// create, open, alter and delete rights they guard.
#include <gtest/gtest.h>

#include "CursorTestSupport.h"
#include "MemFileSystem.h"
#include "Udb/connection/SecurityManager.h"
#include "Udb/cipher/Sha1Stream.h"
#include "Udb/UdbDataBase.h"
#include "Udb/connection/UdbRowAccess.h"

namespace {

// Every test builds its database here: a secured, exclusive file in an in-memory file system.
// BeforeLogin captures this and reads user and password at each logon, so the object must stay
// where it was built while connected.
struct TSecuredDb {
  TMemFileSystem fs;
  TUdbDataBase db;
  AnsiString user = "administrator", password = "first-pass";
  TSecuredDb() {
    db.SetFileSystem(&fs);
    db.SetDataBaseName("SEC.udb");
    db.SetMasterKey("master-key");
    db.SetSecured(true);
    db.SetExclusive(true);
    db.CreateDatabase();
    db.BeforeLogin = [this](TObject*, AnsiString& u, AnsiString& p, AnsiString&) {
      u = user;
      p = password;
    };
  }
  // The fields are set before SetConnected because the BeforeLogin callback reads them during that
  // call.
  void Connect(const AnsiString& u, const AnsiString& p) {
    user = u;
    password = p;
    db.SetMasterKey("master-key");
    db.SetConnected(true);
  }
  void Reconnect(const AnsiString& u, const AnsiString& p) {
    db.SetConnected(false);
    Connect(u, p);
  }
};

// Creates a two-integer table with no indexes. Passing open as false leaves it created but closed,
// so creating and opening can be checked as separate rights.
std::unique_ptr<TUdbTableCursor> NewTable(TUdbDataBase& db, const AnsiString& name, bool open = true) {
  auto t = std::make_unique<TUdbTableCursor>();
  t->SetDataBase(&db);
  t->SetTableName(name);
  TFieldDefs fields(t.get());
  fields.Add("ID", ftInteger, 0);
  fields.Add("SALARY", ftInteger, 0);
  TIndexDefs indexes(t.get());
  t->SetTableDef(&fields, &indexes);
  t->PrepareCreateTable();
  if (open) t->DataSetOpen();
  return t;
}

// Opening is where a secured database checks the open right: a refused table fails here with
// 10624.
std::unique_ptr<TUdbTableCursor> Open(TUdbDataBase& db, const AnsiString& name) {
  auto t = std::make_unique<TUdbTableCursor>();
  t->SetDataBase(&db);
  t->SetTableName(name);
  t->DataSetOpen();
  return t;
}

// Inserts a privilege row: object id 0 = every table; fields "ALL" or
// comma-separated field numbers.
void Grant(TUdbDataBase& db, int group, int objectId, int bit, const AnsiString& fields = "ALL") {
  // The ALL flag is true only for the literal list "ALL"; otherwise FieldsShort holds field
  // numbers counted from 1, so "2" is SALARY. Bits used by the tests: 2 create, 4 delete, 8 open.
  auto t = Open(db, udbsec::kObjectPrivileges);
  t->InitRecBuf();
  udbrow::Set(*t, "GroupID", group);
  udbrow::Set(*t, "ObjectType", 1);
  udbrow::Set(*t, "ObjectID", objectId);
  udbrow::Set(*t, "PrivilegeID", bit);
  udbrow::Set(*t, "ALL", fields == "ALL");
  udbrow::Set(*t, "FieldsShort", Variant(fields));
  t->AddRecord(true);
  t->CloseDataSet();
}

void GrantSystem(TUdbDataBase& db, int group, int bit) {
  // A system privilege row is tied to a group only, not to a table; bit 2 lets the group add users
  // (see SystemPrivilegesAndUnsecuredFiles).
  auto t = Open(db, udbsec::kSystemPrivileges);
  t->InitRecBuf();
  udbrow::Set(*t, "GroupID", group);
  udbrow::Set(*t, "PrivilegeID", bit);
  t->AddRecord(true);
  t->CloseDataSet();
}

TEST(Security, FirstAdministratorKeepsThePasswordGiven) {
  TSecuredDb env;
  // The failed first logon must leave the database closed, so the next Connect starts from
  // scratch.
  EXPECT_UDB_ERROR(env.Connect("administrator", ""), 10036);  // an empty first password is refused
  EXPECT_FALSE(env.db.Connected());
  env.Connect("administrator", "first-pass");
  EXPECT_TRUE(env.db.Secured());
  EXPECT_EQ(env.db.SecurityManager().GroupName(), "administrators");
  // The first administrator gets 1 | 2 | 8 | 16 = 27, every system bit these tests use.
  EXPECT_EQ(env.db.SystemRights(), 1 | 2 | 8 | 16);
  // The digest of the password, five words, is what the row holds.
  auto users = Open(env.db, udbsec::kUsers);
  ASSERT_TRUE(users->GotoFirst());
  TSha1Stream sha;
  sha.Write("first-pass", 10);
  TSha1Digest words;
  sha.GetDigest(words);
  // Integer fields are signed, so the stored word is compared after a cast: a word above
  // 0x7FFFFFFF comes back negative.
  EXPECT_EQ(udbrow::Get(*users, "Pwd0").AsInteger(), static_cast<std::int32_t>(words[0]));
  EXPECT_EQ(udbrow::Get(*users, "Pwd4").AsInteger(), static_cast<std::int32_t>(words[4]));
  users->CloseDataSet();

  // Passwords match case by case ("First-pass" is refused), and an unknown user gets the same code
  // as a wrong password.
  for (const char* wrong : {"", "other", "First-pass"}) EXPECT_UDB_ERROR(env.Reconnect("administrator", wrong), 10036);
  EXPECT_UDB_ERROR(env.Reconnect("nobody", "first-pass"), 10036);
  env.Reconnect("administrator", "first-pass");
  EXPECT_TRUE(env.db.Connected());
}

TEST(Security, UsersAndGroups) {
  TSecuredDb env;
  env.Connect("administrator", "first-pass");
  TSecurityManager& sm = env.db.SecurityManager();
  const int clerks = sm.AddGroup("clerks");
  // Group names are unique regardless of case: "CLERKS" clashes with "clerks" (8580).
  EXPECT_UDB_ERROR(sm.AddGroup("CLERKS"), 8580);
  sm.AddUser("li", "pw-li", "clerks");
  EXPECT_UDB_ERROR(sm.AddUser("li", "x", "clerks"), 8580);
  EXPECT_UDB_ERROR(sm.AddUser("wang", "x", "nogroup"), 8579);
  // Names of 1 and 31 characters are refused (9605) while two-letter "li" is accepted, so the
  // allowed length starts at 2 and ends below 31.
  for (const AnsiString& name : {AnsiString("a"), AnsiString(31, 'u')}) EXPECT_UDB_ERROR(sm.AddUser(name, "x", "clerks"), 9605);
  EXPECT_UDB_ERROR(sm.AddGroup("g"), 9605);
  EXPECT_EQ(sm.GetGroupIDFromName("clerks"), clerks);

  env.Reconnect("li", "pw-li");
  EXPECT_EQ(env.db.SecurityManager().GroupName(), "clerks");
  EXPECT_EQ(env.db.SystemRights(), 0);
  // Without system rights a clerk adds nobody.
  EXPECT_UDB_ERROR(env.db.SecurityManager().AddUser("zhao", "x", "clerks"), 10624);
  EXPECT_UDB_ERROR(env.db.SecurityManager().AddGroup("others"), 10624);
}

TEST(Security, PrivilegesGuardCreateOpenAlterAndDelete) {
  TSecuredDb env;
  env.Connect("administrator", "first-pass");
  TSecurityManager& sm = env.db.SecurityManager();
  const int clerks = sm.AddGroup("clerks");
  sm.AddUser("li", "pw-li", "clerks");
  auto pay = NewTable(env.db, "PAY");
  pay->CloseDataSet();
  auto other = NewTable(env.db, "OTHER");
  other->CloseDataSet();
  const int payId = env.db.ObjectId("PAY");
  ASSERT_GT(payId, 0);
  Grant(env.db, clerks, payId, 8, "2");  // open PAY, field 2 (SALARY) only
  Grant(env.db, clerks, 0, 2);           // create, on every table

  env.Reconnect("li", "pw-li");
  auto open = Open(env.db, "PAY");
  // Table mask 8 is the open bit alone; the create grant on object 0 adds nothing here because PAY
  // has rows of its own.
  EXPECT_EQ(open->TableDef().AccessMask(), 8u);
  const TInternalFields& fields = *open->TableDef().InternalFields();
  // Field masks follow the list "2": ID, not listed, gets 0.
  EXPECT_EQ(fields.Items(0)->AccessMask(), 0u);  // ID is not in the list
  EXPECT_EQ(fields.Items(1)->AccessMask(), 8u);
  open->CloseDataSet();
  // PAY has rows of its own, so "ALL" does not add create; OTHER has none
  // and gets create from "ALL" but no open.
  EXPECT_UDB_ERROR(Open(env.db, "OTHER"), 10624);
  // Creating succeeds through the object-0 grant, but MINE has no open row, so opening it is
  // refused.
  NewTable(env.db, "MINE", false);  // create on "ALL"; opening it needs its own right
  EXPECT_UDB_ERROR(Open(env.db, "MINE"), 10624);
  EXPECT_UDB_ERROR(env.db.DeleteTable("PAY", false), 10624);
  EXPECT_UDB_ERROR(env.db.DeleteTable("UNKNOWN", false), 8579);

  env.Reconnect("administrator", "first-pass");
  // Granting needs the administrator; li logs on again afterwards, and the delete then succeeds
  // and ObjectId drops to 0.
  Grant(env.db, clerks, payId, 4);  // delete PAY
  env.Reconnect("li", "pw-li");
  env.db.DeleteTable("PAY", false);
  EXPECT_EQ(env.db.ObjectId("PAY"), 0);
}

TEST(Security, SystemPrivilegesAndUnsecuredFiles) {
  TSecuredDb env;
  env.Connect("administrator", "first-pass");
  const int clerks = env.db.SecurityManager().AddGroup("clerks");
  env.db.SecurityManager().AddUser("li", "pw-li", "clerks");
  GrantSystem(env.db, clerks, 2);  // add users
  env.Reconnect("li", "pw-li");
  // Bit 2 alone lets li add users, but adding a group still fails with 10624.
  EXPECT_EQ(env.db.SystemRights(), 2);
  env.db.SecurityManager().AddUser("zhao", "pw", "clerks");
  EXPECT_UDB_ERROR(env.db.SecurityManager().AddGroup("others"), 10624);

  // An unsecured file has no privileges to check.
  TMemFileSystem fs;
  TUdbDataBase plain;
  plain.SetFileSystem(&fs);
  plain.SetDataBaseName("PLAIN.udb");
  plain.SetExclusive(true);
  plain.CreateDatabase();
  plain.SetConnected(true);
  auto t = NewTable(plain, "T");
  // Without security every access bit except the sign bit is set.
  EXPECT_EQ(t->TableDef().AccessMask(), 0x7FFFFFFFu);
  t->CloseDataSet();
  plain.DeleteTable("T", false);
}

// Moves a user's last password change `days` back from now.
void AgePassword(TUdbDataBase& db, const AnsiString& user, double days) {
  // TDateTime counts days, so Now().Val - days puts the last change that many days back, fractions
  // included.
  auto users = Open(db, udbsec::kUsers);
  ASSERT_TRUE(udbrow::Find(*users, "ixUserName", {{"UserName", Variant(user)}}));
  udbrow::Set(*users, "DateLastPWordChange", Variant(TDateTime(Now().Val - days)));
  users->RewriteRecord();
  users->CloseDataSet();
}

TEST(Security, PasswordOlderThanTheMaximumAgeIsRefused) {
  struct TCase {
    const char* user;
    const char* password;
    double daysSinceChange;
    int maxAge;
    int code;  // -1: logs on
    const char* text;
  };
  // A maxAge of 1 refuses 1.01 days, so age is compared in fractional days. Zero or a negative
  // maximum never expires, and a wrong password is reported before expiry is considered.
  const TCase cases[] = {
      {"li", "pw-li", 400, 0, -1, ""},  // 0: passwords never expire
      {"li", "pw-li", 400, -3, -1, ""},
      {"li", "pw-li", 29.9, 30, -1, ""},
      {"li", "pw-li", 30.1, 30, 10036, "The password has expired"},
      {"li", "pw-li", 1.01, 1, 10036, "The password has expired"},
      {"li", "wrong", 400, 30, 10036, "Bad user name or password"},  // the password is checked first
      {"administrator", "first-pass", 400, 30, -1, ""},             // the administrator never expires
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.user << " " << c.daysSinceChange << " days, max " << c.maxAge);
    TSecuredDb env;
    env.Connect("administrator", "first-pass");
    env.db.SecurityManager().AddGroup("clerks");
    env.db.SecurityManager().AddUser("li", "pw-li", "clerks");
    AgePassword(env.db, c.user, c.daysSinceChange);
    env.db.SetConnected(false);
    // The maximum is set while disconnected, just before the logon it governs.
    env.db.SecurityManager().SetMaxPasswordAge(c.maxAge);
    // CatchUdb yields code -1 when nothing is thrown, matching the cases that log on.
    const TCaughtError caught = CatchUdb([&] { env.Connect(c.user, c.password); });
    EXPECT_EQ(caught.code, c.code) << caught.message;
    if (c.code < 0) {
      EXPECT_TRUE(env.db.Connected());
      EXPECT_EQ(env.db.SecurityManager().UserName(), c.user);
    } else {
      EXPECT_NE(caught.message.find(c.text), std::string::npos) << caught.message;
      EXPECT_FALSE(env.db.Connected());
      // A refused logon must leave no user logged on, not just the connection closed.
      EXPECT_FALSE(env.db.SecurityManager().LoggedOn());
    }
  }
}

TEST(Security, PasswordsNeverExpireByDefault) {
  TSecuredDb env;
  EXPECT_EQ(env.db.SecurityManager().MaxPasswordAge(), 0);
  env.Connect("administrator", "first-pass");
  env.db.SecurityManager().AddGroup("clerks");
  env.db.SecurityManager().AddUser("li", "pw-li", "clerks");
  AgePassword(env.db, "li", 5000);
  env.Reconnect("li", "pw-li");
  EXPECT_TRUE(env.db.Connected());
}

TEST(Security, LoginDialogAsksAgainInModeTwoAfterAFailure) {
  TSecuredDb env;
  env.Connect("administrator", "first-pass");
  env.db.SetConnected(false);
  // With BeforeLogin cleared, the login dialog supplies the credentials.
  env.db.BeforeLogin = nullptr;
  std::vector<int> modes;
  SetUdbLoginDialog([&](const AnsiString&, int mode, AnsiString& key, AnsiString& user, AnsiString& password) {
    modes.push_back(mode);
    if (mode == 3) key = "master-key";
    user = "administrator";
    password = modes.size() < 2 ? "wrong" : "first-pass";
    return true;
  });
  env.db.SetConnected(true);
  // The first call is mode 3 and also asks for the master key. After the wrong password the dialog
  // is called again in mode 2 and the right one succeeds.
  EXPECT_EQ(modes, (std::vector<int>{3, 2}));
  env.db.SetConnected(false);
  modes.clear();
  SetUdbLoginDialog([&](const AnsiString&, int mode, AnsiString&, AnsiString&, AnsiString&) {
    modes.push_back(mode);
    return false;
  });
  env.db.SetMasterKey("master-key");
  // With the master key already set only mode 2 is asked, and a dialog returning false ends the
  // connect with 10015.
  EXPECT_UDB_ERROR(env.db.SetConnected(true), 10015);
  EXPECT_EQ(modes, std::vector<int>{2});
  // The dialog captures this test's locals by reference, so it is cleared before they go out of
  // scope.
  SetUdbLoginDialog(nullptr);
}

}  // namespace
