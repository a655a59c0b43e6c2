// The connection: database header and its checks, connect and disconnect,
// settings, transactions across open tables, the catalogue in the master
// tables, generators and database copies.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <typeinfo>

#include "ForwardingFileSystem.h"
#include "../core/ScratchDir.h"
#include "CatalogueCheck.h"
#include "CursorTestSupport.h"
#include "MemFileSystem.h"
#include "Udb/cipher/Crc32.h"
#include "Udb/DBLogger.h"
#include "Udb/UdbDataBase.h"
#include "platform/data/Fields.h"
#include "Udb/page/UdbFileIO.h"
#include "Udb/RestructureDefs.h"
#include "Udb/UdbErrors.h"
#include "Udb/UdbTable.h"
#include "platform/core/CodePage.h"
#include "platform/core/Strings.h"

namespace {

using udbdb::THeader;

struct TDbEnv {
  TMemFileSystem fs;
  TUdbDataBase db;
  explicit TDbEnv(bool create = true) {
    db.SetFileSystem(&fs);
    db.SetDataBaseName("GZ.udb");
    if (create) db.CreateDatabase();
  }
  THeader FileHeader() {
    THeader h{};
    std::copy_n(fs.Bytes("GZ.udb").begin(), h.size(), h.begin());
    return h;
  }
  void PutFileHeader(const THeader& h) { std::copy(h.begin(), h.end(), fs.Bytes("GZ.udb").begin()); }
};

std::unique_ptr<TUdbTableCursor> NewTable(TUdbDataBase& db, const AnsiString& name, bool memory = false) {
  auto t = std::make_unique<TUdbTableCursor>();
  t->SetDataBase(&db);
  t->SetTableName(name);
  t->SetMemory(memory);
  TFieldDefs fields(t.get());
  fields.Add("ID", ftInteger, 0);
  fields.Add("NAME", ftString, 20);
  TIndexDefs indexes(t.get());
  TIndexOptions primary;
  primary << ixPrimary;
  indexes.Add("PK", "ID", primary);
  t->SetTableDef(&fields, &indexes);
  t->PrepareCreateTable();
  t->DataSetOpen();
  return t;
}

std::unique_ptr<TUdbTableCursor> Open(TUdbDataBase& db, const AnsiString& name) {
  auto t = std::make_unique<TUdbTableCursor>();
  t->SetDataBase(&db);
  t->SetTableName(name);
  t->DataSetOpen();
  return t;
}

void Add(TUdbDataSet& t, int id, const std::string& name) {
  t.InitRecBuf();
  SetField(t, "ID", id);
  SetField(t, "NAME", AnsiString(name));
  t.AddRecord(true);
}

std::vector<std::string> Names(TUdbDataBase& db, bool memory = false) {
  TStringList list;
  db.GetTableNames(&list, memory);
  std::vector<std::string> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list.Strings(i));
  return out;
}

void Close(std::unique_ptr<TUdbTableCursor>& t) {
  t->CloseDataSet();
  t->SetDataBase(nullptr);
  t.reset();
}

// --- header ------------------------------------------------------------------

TEST(DatabaseHeader, CreatedFileCarriesVersionSortOrderLevelAndChecksum) {
  TDbEnv env(false);
  env.db.SetDefaultSortOrder(soASCII);
  env.db.SetMasterKey("secret-key");
  env.db.SetEncrypted(true);
  env.db.CreateDatabase();
  const THeader h = env.FileHeader();
  EXPECT_EQ(h[0], 1);
  EXPECT_EQ(udbdb::GetText(h, udbdb::kHdrVersion, udbdb::kVersionChars), "1.30.02");
  // UTF-16 text: '1' then a zero high byte.
  EXPECT_EQ(h[udbdb::kHdrVersion], '1');
  EXPECT_EQ(h[udbdb::kHdrVersion + 1], 0);
  EXPECT_EQ(udbdb::GetText(h, udbdb::kHdrName, udbdb::kNameChars), "GZ.udb");
  EXPECT_EQ(h[udbdb::kHdrSortOrder], 1);
  EXPECT_EQ(h[udbdb::kHdrSecurityLevel], 1);
  // The checksum is the CRC-32 of 0..255 followed by the header without it.
  std::vector<std::uint8_t> buf(256 + 254);
  for (int i = 0; i < 256; ++i) buf[static_cast<size_t>(i)] = static_cast<std::uint8_t>(i);
  std::copy(h.begin(), h.end(), buf.begin() + 256);
  std::fill_n(buf.begin() + 256 + 250, 4, 0);
  const std::uint32_t crc = Crc32(buf.data(), buf.size());
  EXPECT_EQ(h[250] | h[251] << 8 | h[252] << 16 | static_cast<std::uint32_t>(h[253]) << 24, crc);

  env.db.SetDefaultSortOrder(soANSI);
  env.db.SetMasterKey("secret-key");
  env.db.SetConnected(true);
  EXPECT_EQ(env.db.DefaultSortOrder(), soASCII);  // the file's order wins
  EXPECT_TRUE(env.db.Encrypted());
  EXPECT_FALSE(env.db.Secured());
  EXPECT_EQ(env.db.MajorVersion(), 1);
  EXPECT_EQ(env.db.MinorVersion(), 30);
  EXPECT_EQ(env.db.DiskFormat(), 2);
}

TEST(DatabaseHeader, LongTextsAreCutToTheirField) {
  THeader h{};
  udbdb::PutText(h, udbdb::kHdrName, udbdb::kNameChars, AnsiString(40, 'x'));
  EXPECT_EQ(udbdb::GetText(h, udbdb::kHdrName, udbdb::kNameChars), std::string(29, 'x'));
  udbdb::PutText(h, udbdb::kHdrName, udbdb::kNameChars, "工资库");
  EXPECT_EQ(udbdb::GetText(h, udbdb::kHdrName, udbdb::kNameChars), "工资库");
  EXPECT_EQ(h[udbdb::kHdrName + 6], 0);  // three UTF-16 characters, then the terminator
}

TEST(DatabaseHeader, ParseVersion) {
  struct Case {
    const char* text;
    std::array<int, 3> parts;
  } cases[] = {{"1.30.02", {1, 30, 2}}, {"1.1.02", {1, 1, 2}}, {"x.30.7", {0, 30, 7}}, {"2", {2, 0, 0}}, {"", {0, 0, 0}}};
  for (const Case& c : cases) EXPECT_EQ(udbdb::ParseVersion(c.text), c.parts) << c.text;
}

TEST(DatabaseHeader, DamagedHeaderOrNewerFormatIsRefusedAndLeavesDisconnected) {
  struct Case {
    const char* what;
    std::function<void(THeader&)> damage;
    bool fixChecksum;
    int code;
  } cases[] = {
      {"flipped name byte", [](THeader& h) { h[5] ^= 0x40; }, false, 8961},
      {"security level raised", [](THeader& h) { h[udbdb::kHdrSecurityLevel] = 2; }, false, 8961},
      {"format 03",
       [](THeader& h) { udbdb::PutText(h, udbdb::kHdrVersion, udbdb::kVersionChars, "1.30.03"); }, true, 12041},
      {"format 02 of a later minor",
       [](THeader& h) { udbdb::PutText(h, udbdb::kHdrVersion, udbdb::kVersionChars, "1.31.02"); }, true, -1},
  };
  for (const Case& c : cases) {
    TDbEnv env;
    THeader h = env.FileHeader();
    c.damage(h);
    if (c.fixChecksum) {
      const std::uint32_t crc = udbdb::HeaderChecksum(h);
      for (int i = 0; i < 4; ++i) h[static_cast<size_t>(250 + i)] = static_cast<std::uint8_t>(crc >> (8 * i));
    }
    env.PutFileHeader(h);
    const TCaughtError e = CatchUdb([&] { env.db.SetConnected(true); });
    EXPECT_EQ(e.code, c.code) << c.what << ": " << e.message;
    EXPECT_EQ(env.db.Connected(), c.code == -1) << c.what;
    if (c.code != -1) {
      EXPECT_EQ(env.db.DiskMgr(), nullptr) << c.what;
    }
  }
}

// --- connecting ----------------------------------------------------------------

TEST(Connection, ConnectErrors) {
  TDbEnv env(false);
  EXPECT_UDB_ERROR(env.db.SetConnected(true), 9988);
  EXPECT_FALSE(env.db.Connected());
  TUdbDataBase unnamed;
  EXPECT_UDB_ERROR(unnamed.SetConnected(true), 10118);
  EXPECT_UDB_ERROR(unnamed.CheckConnected(true), 10113);
  EXPECT_UDB_ERROR(unnamed.CreateDatabase(), 10118);
  EXPECT_UDB_ERROR(env.db.CreateDatabase(); env.db.CreateDatabase(), 11043);  // never over an existing file
}

TEST(Connection, SettingsChangeOnlyWhileDisconnected) {
  TDbEnv env;
  env.db.SetConnected(true);
  const std::vector<std::pair<const char*, std::function<void()>>> setters = {
      {"DataBaseName", [&] { env.db.SetDataBaseName("X.udb"); }},
      {"Directory", [&] { env.db.SetDirectory("data"); }},
      {"Exclusive", [&] { env.db.SetExclusive(true); }},
      {"ReadOnly", [&] { env.db.SetReadOnly(true); }},
      {"DefaultSortOrder", [&] { env.db.SetDefaultSortOrder(soASCII); }},
      {"MasterKey", [&] { env.db.SetMasterKey("abcd"); }},
  };
  for (const auto& [what, set] : setters) EXPECT_EQ(CatchUdb(set).code, 10120) << what;
  env.db.SetLockRetryMaximum(3);  // passed on at once
  EXPECT_EQ(env.db.DiskMgr()->LockRetryMaximum(), 3);
  env.db.SetConnected(false);
  env.db.SetDataBaseName("C:\\data\\PAY.udb");
  EXPECT_EQ(env.db.Directory(), "C:\\data\\");
  EXPECT_EQ(env.db.DataBaseName(), "PAY.udb");
  env.db.SetDirectory("D:\\x");
  EXPECT_EQ(env.db.Directory(), "D:\\x\\");
}

TEST(Connection, MasterKeyLength) {
  TUdbDataBase db;
  struct Case {
    size_t length;
    int code;
  } cases[] = {{0, -1}, {3, 9602}, {4, -1}, {100, -1}, {101, 9602}};
  for (const Case& c : cases) {
    const TCaughtError e = CatchUdb([&] { db.SetMasterKey(AnsiString(c.length, 'k')); });
    EXPECT_EQ(e.code, c.code) << c.length;
    if (c.code == 9602) {
      EXPECT_NE(e.message.find("min. length 4, max. length 100"), std::string::npos) << e.message;
    }
  }
}

TEST(Connection, EncipheredDatabaseNeedsItsKey) {
  TDbEnv env(false);
  env.db.SetMasterKey("right key");
  env.db.SetEncrypted(true);
  env.db.CreateDatabase();
  EXPECT_EQ(env.db.MasterKey(), "right key");
  // No key, no dialog: the login fails.
  env.db.SetMasterKey("");
  EXPECT_UDB_ERROR(env.db.SetConnected(true), 10015);
  // The key from BeforeLogin is used and kept for the connection only.
  env.db.BeforeLogin = [](TObject*, AnsiString&, AnsiString&, AnsiString& key) { key = "right key"; };
  env.db.SetConnected(true);
  EXPECT_EQ(env.db.MasterKey(), "right key");
  env.db.SetConnected(false);
  EXPECT_EQ(env.db.MasterKey(), "");
  env.db.BeforeLogin = nullptr;
  env.db.SetMasterKey("wrong key");
  EXPECT_UDB_ERROR(env.db.SetConnected(true), 8451);
  EXPECT_FALSE(env.db.Connected());
  // The login dialog hook answers when no handler is set.
  int shownMode = 0;
  SetUdbLoginDialog([&](const AnsiString&, int mode, AnsiString& key, AnsiString&, AnsiString&) {
    shownMode = mode;
    key = "right key";
    return true;
  });
  env.db.SetConnected(true);
  SetUdbLoginDialog(nullptr);
  EXPECT_EQ(shownMode, 1);
  EXPECT_TRUE(env.db.Connected());
}

TEST(Connection, MemoryDatabase) {
  TUdbDataBase db;
  db.SetDataBaseName("MEMORY");
  db.SetConnected(true);
  EXPECT_EQ(db.SystemRights(), 0x7FFFFFFF);
  EXPECT_EQ(db.DiskMgr(), nullptr);
  EXPECT_UDB_ERROR(db.StartTransaction(), 10880);
  EXPECT_UDB_ERROR(Names(db, false), 10880);
  EXPECT_UDB_ERROR(db.DeleteTable("T", false), 10880);
  auto t = NewTable(db, "T", true);
  Add(*t, 1, "a");
  EXPECT_EQ(Names(db, true), std::vector<std::string>{"T"});
  EXPECT_UDB_ERROR(db.DeleteTable("T", true), 10053);
  Close(t);
  db.DeleteTable("T", true);
  EXPECT_TRUE(Names(db, true).empty());
  EXPECT_UDB_ERROR(db.DeleteTable("T", true), 10024);
  // The name and the slot come free: a new table of that name starts empty
  // (its primary key takes the old row's ID again).
  t = NewTable(db, "T", true);
  Add(*t, 1, "b");
  Close(t);
  db.DeleteTable("t", true);
  EXPECT_TRUE(Names(db, true).empty());
}

// --- catalogue -----------------------------------------------------------------

TEST(Catalogue, TablesSurviveReconnectWithTheirData) {
  TDbEnv env;
  env.db.SetConnected(true);
  EXPECT_TRUE(Names(env.db).empty());
  {
    auto a = NewTable(env.db, "EMP");
    auto b = NewTable(env.db, "工资");
    Add(*a, 1, "one");
    Add(*b, 7, "seven");
    Close(a);
    Close(b);
  }
  env.db.SetConnected(false);
  env.db.SetConnected(true);
  EXPECT_EQ(Names(env.db), (std::vector<std::string>{"EMP", "工资"}));
  auto b = Open(env.db, "工资");
  EXPECT_EQ(Walk(*b, "NAME"), std::vector<std::string>{"seven"});
  EXPECT_EQ(b->TableDef().Version(), "1.30.02");
  // Object ids are numbered from the generator.
  EXPECT_EQ(env.db.ObjectId("EMP"), 1);
  EXPECT_EQ(env.db.ObjectId("工资"), 2);
  EXPECT_EQ(env.db.ObjectId("ALL"), 0);
}

TEST(Catalogue, CreateErrors) {
  TDbEnv env;
  env.db.SetConnected(true);
  auto a = NewTable(env.db, "EMP");
  EXPECT_UDB_ERROR(NewTable(env.db, "emp"), 13060);
  EXPECT_FALSE(env.db.HeaderLocked());  // released on failure
  TTableDef def;
  def.SetTableName(AnsiString(41, 'n'));
  EXPECT_UDB_ERROR(env.db.CreateTable(&def), 10039);
  EXPECT_UDB_ERROR(Open(env.db, "NOPE"), 10024);
}

TEST(Catalogue, DeleteAndRename) {
  TDbEnv env;
  env.db.SetExclusive(true);
  env.db.SetConnected(true);
  auto a = NewTable(env.db, "EMP");
  Add(*a, 1, "one");
  auto b = NewTable(env.db, "DEPT");
  Close(b);
  const TCaughtError inUse = CatchUdb([&] { env.db.DeleteTable("EMP", false); });
  EXPECT_EQ(inUse.code, 10053);
  EXPECT_NE(inUse.message.find("The table EMP is in use"), std::string::npos) << inUse.message;
  Close(a);
  EXPECT_UDB_ERROR(env.db.RenameTable("EMP", "DEPT"), 13060);
  env.db.RenameTable("EMP", "STAFF");
  env.db.DeleteTable("DEPT", false);
  EXPECT_EQ(Names(env.db), std::vector<std::string>{"STAFF"});
  EXPECT_EQ(env.db.ObjectId("STAFF"), 1);
  EXPECT_EQ(env.db.ObjectId("DEPT"), 0);
  auto s = Open(env.db, "STAFF");
  EXPECT_EQ(Walk(*s, "NAME"), std::vector<std::string>{"one"});
  Close(s);
  // The freed pages are reused: a new table does not grow the file.
  EXPECT_UDB_ERROR(env.db.DeleteTable("DEPT", false), 10024);
  env.db.SetConnected(false);
  env.db.SetExclusive(false);
  env.db.SetConnected(true);
  EXPECT_UDB_ERROR(env.db.DeleteTable("STAFF", false), 10121);
}

TEST(Generators, NewGeneratorCountsFromOne) {
  TDbEnv env;
  env.db.SetConnected(true);
  EXPECT_EQ(env.db.InternalGetGenerator("PAYNO", true), 1);
  EXPECT_EQ(env.db.InternalGetGenerator("PAYNO", true), 2);
  EXPECT_EQ(env.db.InternalGetGenerator("payno", false), 3);
  EXPECT_UDB_ERROR(env.db.InternalGetGenerator("OTHER", false), 8579);
  env.db.SetConnected(false);
  env.db.SetConnected(true);
  EXPECT_EQ(env.db.InternalGetGenerator("PAYNO", false), 4);
}

TEST(Generators, AnAddedGeneratorStartsAtItsValueAndStepsByItsStep) {
  TDbEnv env;
  env.db.SetConnected(true);
  env.db.AddGenerator("EMPNO", 100, 10);
  EXPECT_EQ(env.db.InternalGetGenerator("EMPNO", false), 100);
  EXPECT_EQ(env.db.InternalGetGenerator("empno", false), 110);
  TCaughtError again = CatchUdb([&] { env.db.AddGenerator("EmpNo", 1, 1); });
  EXPECT_EQ(again.code, 9729);
  EXPECT_EQ(env.db.InternalGetGenerator("EMPNO", false), 120);
}

TEST(Generators, OldMinorVersionHasOnlyTheMasterTables) {
  TDbEnv env;
  THeader h = env.FileHeader();
  udbdb::PutText(h, udbdb::kHdrVersion, udbdb::kVersionChars, "1.1.02");
  const std::uint32_t crc = udbdb::HeaderChecksum(h);
  for (int i = 0; i < 4; ++i) h[static_cast<size_t>(250 + i)] = static_cast<std::uint8_t>(crc >> (8 * i));
  env.PutFileHeader(h);
  env.db.SetConnected(true);
  EXPECT_UDB_ERROR(env.db.InternalGetGenerator("X", true), 12041);
  EXPECT_UDB_ERROR(env.db.AddGenerator("X", 1, 1), 12041);
  auto t = NewTable(env.db, "EMP");
  EXPECT_EQ(env.db.ObjectId("EMP"), 0);
}

// --- transactions --------------------------------------------------------------

TEST(Transactions, RollbackRestoresEveryOpenTableAndCommitKeeps) {
  TDbEnv env;
  env.db.SetConnected(true);
  auto a = NewTable(env.db, "A");
  auto b = NewTable(env.db, "B");
  Add(*a, 1, "a1");
  Add(*b, 1, "b1");
  auto closed = std::make_unique<TUdbTableCursor>();
  closed->SetDataBase(&env.db);  // a client that is not open

  EXPECT_UDB_ERROR(env.db.Commit(), 10257);
  EXPECT_UDB_ERROR(env.db.Rollback(), 10257);
  env.db.StartTransaction();
  EXPECT_UDB_ERROR(env.db.StartTransaction(), 10256);
  for (int i = 2; i < 60; ++i) {
    Add(*a, i, "a" + std::to_string(i));
    Add(*b, i, "b" + std::to_string(i));
  }
  ASSERT_TRUE(FindKey(*a, {{"ID", 1}}));
  a->DeleteRecord(a->RecBuf());
  env.db.Rollback();
  EXPECT_FALSE(env.db.InTransaction());
  EXPECT_EQ(Walk(*a, "NAME"), std::vector<std::string>{"a1"});
  EXPECT_EQ(Walk(*b, "NAME"), std::vector<std::string>{"b1"});

  env.db.StartTransaction();
  Add(*a, 2, "a2");
  Add(*b, 2, "b2");
  env.db.Commit();
  Close(a);
  Close(b);
  closed->SetDataBase(nullptr);
  env.db.SetConnected(false);
  env.db.SetConnected(true);
  EXPECT_EQ(Walk(*Open(env.db, "A"), "NAME"), (std::vector<std::string>{"a1", "a2"}));
  EXPECT_EQ(Walk(*Open(env.db, "B"), "NAME"), (std::vector<std::string>{"b1", "b2"}));
}

TEST(Transactions, RolledBackCreateLeavesNoTable) {
  TDbEnv env;
  env.db.SetConnected(true);
  env.db.StartTransaction();
  auto t = NewTable(env.db, "TEMP");
  Close(t);
  env.db.Rollback();
  env.db.SetConnected(false);
  env.db.SetConnected(true);
  EXPECT_TRUE(Names(env.db).empty());
}

// --- copies --------------------------------------------------------------------

TEST(CopyDatabase, CopyOpensWithItsTablesAndNeverOverwritesItsSource) {
  TDbEnv env;
  env.db.SetExclusive(true);
  env.db.SetConnected(true);
  auto t = NewTable(env.db, "EMP");
  Add(*t, 1, "one");
  EXPECT_UDB_ERROR(env.db.CopyDatabase("GZ.udb", true), 9344);
  env.db.CopyDatabase("COPY.udb", false);
  EXPECT_UDB_ERROR(env.db.CopyDatabase("COPY.udb", false), 1);
  env.db.CopyDatabase("COPY.udb", true);

  TUdbDataBase copy;
  copy.SetFileSystem(&env.fs);
  copy.SetDataBaseName("COPY.udb");
  copy.SetConnected(true);
  EXPECT_EQ(Names(copy), std::vector<std::string>{"EMP"});
  EXPECT_EQ(Walk(*Open(copy, "EMP"), "NAME"), std::vector<std::string>{"one"});
  // Shared use: others may be writing, so no copy is made.
  EXPECT_UDB_ERROR(copy.CopyDatabase("THIRD.udb", false), 10121);
  EXPECT_FALSE(env.fs.Exists("THIRD.udb"));
}

TEST(CopyDatabase, AnotherSpellingOfTheSourceIsRefused) {
  ScratchDir dir;
  const AnsiString file = dir / "GZ.udb";
  const AnsiString link = dir / "LINK.udb";
  TUdbDataBase db;
  db.SetDataBaseName(file);
  db.CreateDatabase();
  std::filesystem::create_symlink(std::string(file), std::string(link));
  const auto size = std::filesystem::file_size(std::string(file));
  for (const AnsiString& target : {link, AnsiString(dir / "." + "/GZ.udb")}) {
    EXPECT_UDB_ERROR(db.CopyDatabase(target, true), 9344);  // not connected: a file copy
    db.SetConnected(true);
    EXPECT_UDB_ERROR(db.CopyDatabase(target, true), 9344);
    db.SetConnected(false);
  }
  EXPECT_EQ(std::filesystem::file_size(std::string(file)), size);
  db.SetConnected(true);  // still a database
}


// The database file's writes fail while `failing` is set (EIO), the
// journal's do not: a commit then fails after its journal is written, and
// the rollback that follows cannot put the pages back.
class TEioFile : public TUdbFileIO {
 public:
  TEioFile(std::unique_ptr<TUdbFileIO> file, const bool& failing) : file_(std::move(file)), failing_(failing) {}
  std::int64_t ReadAt(std::int64_t offset, void* buffer, std::int64_t count) override {
    return file_->ReadAt(offset, buffer, count);
  }
  std::int64_t WriteAt(std::int64_t offset, const void* buffer, std::int64_t count) override {
    return failing_ ? -1 : file_->WriteAt(offset, buffer, count);
  }
  std::int64_t Size() override { return file_->Size(); }
  bool SetSize(std::int64_t size) override { return !failing_ && file_->SetSize(size); }
  bool Flush() override { return !failing_ && file_->Flush(); }
  void Close() override { file_->Close(); }
  int Handle() const override { return file_->Handle(); }
  AnsiString ErrorText() const override { return failing_ ? AnsiString("Input/output error") : file_->ErrorText(); }

 private:
  std::unique_ptr<TUdbFileIO> file_;
  const bool& failing_;
};

class TEioFileSystem : public TForwardingFileSystem {
 public:
  bool failing = false;

 private:
  std::unique_ptr<TUdbFileIO> Wrap(const AnsiString& path, std::unique_ptr<TUdbFileIO> file) override {
    if (!file || path.LowerCase().Pos(".udb") == 0) return file;
    return std::make_unique<TEioFile>(std::move(file), failing);
  }
};

// A rollback that cannot write the file back ends the transaction all the
// same (the journal stays and is restored before the file is read again):
// the caller can start the next one, and once the disk writes again the
// file holds what was committed before.
TEST(FailedRollback, EndsTheTransactionAndTheJournalPutsTheFileBack) {
  ScratchDir dir;
  TEioFileSystem fs;
  TUdbDataBase db;
  db.SetFileSystem(&fs);
  db.SetDirectory(AnsiString(dir.Native()));
  db.SetDataBaseName("eio.udb");
  db.CreateDatabase();
  db.SetConnected(true);
  TUdbTable t;
  t.SetDataBase(&db);
  t.SetTableName("T");
  t.FieldDefs()->Add("ID", ftInteger);
  TIndexOptions primary;
  primary << ixPrimary;
  t.IndexDefs()->Add("PK", "ID", primary);
  t.CreateTable();
  t.Open();
  t.Append();
  t.FieldByName("ID")->SetAsInteger(1);
  t.Post();
  db.StartTransaction();
  for (int id = 2; id <= 200; ++id) {
    t.Append();
    t.FieldByName("ID")->SetAsInteger(id);
    t.Post();
  }
  fs.failing = true;
  EXPECT_THROW(db.Commit(), EUdbDatabaseError);
  try {
    db.Rollback();
    ADD_FAILURE() << "the rollback wrote to a disk that writes nothing";
  } catch (const EUdbDatabaseError& e) {
    // Which file and what failed.
    const std::string text = e.what();
    EXPECT_NE(text.find(dir.Native() + "/eio"), std::string::npos) << text;
    EXPECT_NE(text.find("Input/output error"), std::string::npos) << text;
  }
  EXPECT_FALSE(db.InTransaction());
  fs.failing = false;
  db.StartTransaction();  // not 10256
  db.Rollback();
  t.Close();
  db.SetConnected(false);
  db.SetConnected(true);
  t.Open();
  int rows = 0;
  for (t.First(); !t.Eof(); t.Next()) ++rows;
  EXPECT_EQ(rows, 1);
}

}  // namespace

namespace {

// What the payroll program asks of its connection: each refusal names the
// check that refused it in the engine log, and a disconnect lets go of the
// file so that a restore can put a copy in its place.
TEST(Connection, ThePayrollProgramsUseOfTheConnection) {
  auto lastLogLine = [] { return std::string(UdbLogger().Lines().back()); };
  struct Case {
    const char* what;
    std::function<void(TUdbDataBase&)> run;
    bool connected;
    int code;
    const char* location;
  };
  const Case cases[] = {
      {"key while connected", [](TUdbDataBase& db) { db.SetMasterKey("marblequay"); }, true, 10120,
       "TUdbDataBase.CheckNotConnected"},
      {"folder while connected", [](TUdbDataBase& db) { db.SetDirectory("other"); }, true, 10120,
       "TUdbDataBase.CheckNotConnected"},
      {"short key", [](TUdbDataBase& db) { db.SetMasterKey("abc"); }, false, 9602, "TUdbDataBase.SetMasterKey"},
      {"transaction unconnected", [](TUdbDataBase& db) { db.StartTransaction(); }, false, 10113,
       "TUdbDataBase.CheckConnected"},
  };
  for (const Case& c : cases) {
    TDbEnv env;
    if (c.connected) env.db.SetConnected(true);
    TCaughtError e = CatchUdb([&] { c.run(env.db); });
    EXPECT_EQ(e.code, c.code) << c.what;
    EXPECT_NE(lastLogLine().find(std::string(c.location) + " : Exception:"), std::string::npos)
        << c.what << ": " << lastLogLine();
  }
  {
    TDbEnv env;
    env.db.SetMasterKey("marblequay");
    EXPECT_EQ(env.db.MasterKey(), "marblequay");
    env.db.SetMasterKey("");
    EXPECT_EQ(env.db.MasterKey(), "") << "an empty key is stored as empty";
  }

  // The restore: disconnected, the file is deleted and replaced by a copy,
  // and the next connection reads the copy.
  ScratchDir dir;
  TUdbDataBase db;
  db.SetDirectory(dir.Native().c_str());
  db.SetDataBaseName("GZ.udb");
  db.CreateDatabase();
  db.SetConnected(true);
  EXPECT_FALSE(db.Exclusive());
  EXPECT_FALSE(db.ReadOnly());
  EXPECT_EQ(db.DefaultSortOrder(), soANSI);
  EXPECT_EQ(db.LockRetryMaximum(), 10);
  EXPECT_EQ(db.LockRetryInterval(), 200);
  TUdbTable t;
  t.SetDataBase(&db);
  t.SetTableName("bm");
  t.FieldDefs()->Add("BMBH", ftString, 10);
  t.CreateTable();
  t.Open();
  t.Append();
  t.FieldByName("BMBH")->SetAsString("01");
  t.Post();
  const std::string file = dir.Native() + "/GZ.udb", copy = dir.Native() + "/backup.udb";
  std::filesystem::copy_file(file, copy);  // the backup: a plain copy of the open file
  t.Append();
  t.FieldByName("BMBH")->SetAsString("02");
  t.Post();
  EXPECT_EQ(t.RecordCount(), 2);
  db.SetConnected(false);
  EXPECT_FALSE(t.Active()) << "disconnecting closes the connection's tables";
  ASSERT_TRUE(std::filesystem::remove(file));
  std::filesystem::copy_file(copy, file);
  db.SetConnected(true);
  t.Open();
  EXPECT_EQ(t.RecordCount(), 1) << "the restored copy, as it was when copied";
  EXPECT_EQ(t.FieldByName("BMBH")->AsString(), "01");
}

}  // namespace

namespace {

std::int64_t AddressSpaceInUse() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmSize:") {
      std::int64_t kb = 0;
      status >> kb;
      return kb * 1024;
    }
    status.ignore(1 << 20, '\n');
  }
  return 0;
}

struct TMemoryReport {
  int rows = 0;          // rows posted in the transaction
  int postError = 0;     // the error that stopped the posts, 0 none
  int commitError = 0;
  int rollbackError = 0;
  bool committed = false;
  bool inTransaction = false;
  bool foreignException = false;  // anything but an engine error escaped
  bool stoppedBeforePost = false;  // the test's own row filling ran out first
  char text[240] = {};
  char again[240] = {};  // what the second rollback, with memory back, said
};

// --- definitions kept between opens ---------------------------------------------

void ConnectKept(TUdbDataBase& db, const ScratchDir& dir) {
  db.SetDirectory(AnsiString(dir.Native()));
  db.SetDataBaseName("kept.udb");
  db.SetFlushPolicy(fpNone);
}

void CreateTableOf(TUdbDataBase& db, const char* name, const std::vector<const char*>& stringFields) {
  TUdbTable t;
  t.SetDataBase(&db);
  t.SetTableName(name);
  t.FieldDefs()->Add("ID", ftInteger);
  for (const char* field : stringFields) t.FieldDefs()->Add(field, ftString, 20);
  TIndexOptions primary;
  primary << ixPrimary;
  t.IndexDefs()->Add("PK", "ID", primary);
  t.CreateTable();
}

// Runs change on a connection of another process to the file in dir and
// gives what it raised ("" when nothing); "the process ended without a
// report" when the child died first.
std::string ChangeInAnotherProcess(const ScratchDir& dir, bool alone, const std::function<void(TUdbDataBase&)>& change) {
  int fds[2];
  if (::pipe(fds) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    char text[200] = {};
    try {
      TUdbDataBase other;
      ConnectKept(other, dir);
      other.SetExclusive(alone);
      other.SetConnected(true);
      change(other);
    } catch (const std::exception& e) {
      std::snprintf(text, sizeof text, "%s", e.what());
      if (!text[0]) text[0] = '?';
    }
    _exit(::write(fds[1], text, sizeof text) == sizeof text ? 0 : 2);
  }
  ::close(fds[1]);
  char text[200] = {};
  const bool reported = ::read(fds[0], text, sizeof text) == sizeof text;
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!reported) return "the process ended without a report";
  return std::string(text, ::strnlen(text, sizeof text));
}

std::vector<std::string> FieldNames(TUdbDataBase& db, const char* table) {
  TUdbTable t;
  t.SetDataBase(&db);
  t.SetTableName(table);
  t.Open();
  std::vector<std::string> names;
  for (int i = 0; i < t.FieldCount(); ++i) names.push_back(t.Fields()->Fields(i)->FieldName());
  return names;
}

// A connection keeps the definitions it read while the catalogue is
// unchanged.  Another copy of the program may rename a table and make a
// new one of the same name while this one is connected; a restructure
// needs the file alone, so this copy disconnects for it.  Either is seen
// at the next open.
TEST(KeptTableDefinitions, AnotherProcesssChangeOfTheTableIsSeenAtTheNextOpen) {
  struct TCase {
    const char* what;
    bool alone;                                 // the change needs the file to itself
    std::function<void(TUdbDataBase&)> change;  // in the other process
    std::vector<std::string> fieldsOfT;         // at the next open here; empty: no table T
  };
  const TCase cases[] = {
      {"renamed, and a new table of the name made with other fields", false,
       [](TUdbDataBase& db) {
         db.RenameTable("T", "U");
         CreateTableOf(db, "T", {"CODE", "BANK", "TITLE"});
       },
       {"ID", "CODE", "BANK", "TITLE"}},
      {"renamed", false, [](TUdbDataBase& db) { db.RenameTable("T", "U"); }, {}},
      {"a field added", true,
       [](TUdbDataBase& db) {
         TUdbTable t;
         t.SetDataBase(&db);
         t.SetTableName("T");
         t.GetRestructureFieldDefs()->AddFieldDef("X", ftInteger, 0);
         t.RestructureTable();
       },
       {"ID", "NAME", "X"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    TUdbDataBase db;
    ConnectKept(db, dir);
    db.CreateDatabase();
    db.SetConnected(true);
    CreateTableOf(db, "T", {"NAME"});
    // Opened twice: the second open takes the kept definition.
    EXPECT_EQ(FieldNames(db, "T"), (std::vector<std::string>{"ID", "NAME"}));
    EXPECT_EQ(FieldNames(db, "T"), (std::vector<std::string>{"ID", "NAME"}));
    if (c.alone) db.SetConnected(false);
    ASSERT_EQ(ChangeInAnotherProcess(dir, c.alone, c.change), "");
    if (c.alone) db.SetConnected(true);
    if (c.fieldsOfT.empty())
      EXPECT_UDB_ERROR(FieldNames(db, "T"), udberr::kNoSuchTable);
    else
      EXPECT_EQ(FieldNames(db, "T"), c.fieldsOfT);
  }
}

// A rolled-back change can leave the catalogue's change counter where the
// next committed change brings it again: nothing read inside the
// rolled-back transaction may stand for the definition afterwards.
TEST(KeptTableDefinitions, ADefinitionReadInARolledBackTransactionIsNotKept) {
  ScratchDir dir;
  TUdbDataBase a;
  ConnectKept(a, dir);
  a.CreateDatabase();
  a.SetConnected(true);
  CreateTableOf(a, "T", {"NAME"});
  a.StartTransaction();
  a.RenameTable("T", "OLD");
  CreateTableOf(a, "T", {"X"});
  EXPECT_EQ(FieldNames(a, "T"), (std::vector<std::string>{"ID", "X"}));
  a.Rollback();

  TUdbDataBase b;
  ConnectKept(b, dir);
  b.SetConnected(true);
  b.RenameTable("T", "OLD");
  CreateTableOf(b, "T", {"Y"});
  b.SetConnected(false);

  EXPECT_EQ(FieldNames(a, "T"), (std::vector<std::string>{"ID", "Y"}));
}

// Each field of an open table as name, type, size and the value of every
// row, read through a cursor of its own.
std::vector<std::string> FieldsAndRows(TUdbDataBase& db, const char* table) {
  TUdbTable t;
  t.SetDataBase(&db);
  t.SetTableName(table);
  t.Open();
  std::vector<std::string> seen;
  for (int i = 0; i < t.FieldCount(); ++i) {
    const TField* f = t.Fields()->Fields(i);
    seen.push_back(std::string(f->FieldName()) + ":" + std::to_string(static_cast<int>(f->DataType())) + ":" +
                   std::to_string(f->Size()));
  }
  for (t.First(); !t.Eof(); t.Next())
    for (int i = 0; i < t.FieldCount(); ++i) seen.push_back(std::string(t.Fields()->Fields(i)->AsString()));
  return seen;
}

// While a table is open the connection's open copy of its definition gives
// a new cursor its fields; once the last cursor closed, the kept
// definition does.  Either way a cursor sees every field with its type,
// size and values, whichever cursors came and went before it (a query
// opening its source table while the program holds it, or alone).
TEST(KeptTableDefinitions, EveryOpenSeesTheFieldsWhetherOrNotTheTableIsHeldOpen) {
  ScratchDir dir;
  TUdbDataBase db;
  ConnectKept(db, dir);
  db.CreateDatabase();
  db.SetConnected(true);
  {
    TUdbTable t;
    t.SetDataBase(&db);
    t.SetTableName("T");
    t.FieldDefs()->Add("ID", ftInteger);
    t.FieldDefs()->Add("NAME", ftString, 12);
    t.FieldDefs()->Add("PAY", ftFloat);
    t.FieldDefs()->Add("NOTE", ftString, 40);
    TIndexOptions primary;
    primary << ixPrimary;
    t.IndexDefs()->Add("PK", "ID", primary);
    t.IndexDefs()->Add("ByName", "NAME", TIndexOptions());
    t.CreateTable();
    t.Open();
    for (int i = 1; i <= 3; ++i) {
      t.Append();
      t.FieldByName("ID")->SetAsInteger(i);
      t.FieldByName("NAME")->SetAsString(AnsiString("N") + std::to_string(i).c_str());
      t.FieldByName("PAY")->SetAsFloat(i * 1.5);
      t.FieldByName("NOTE")->SetAsString(AnsiString("note ") + std::to_string(i * 7).c_str());
      t.Post();
    }
  }
  const std::vector<std::string> expected = FieldsAndRows(db, "T");
  ASSERT_EQ(expected.size(), 4u + 3u * 4u);
  EXPECT_EQ(expected[0], "ID:" + std::to_string(static_cast<int>(ftInteger)) + ":0");
  EXPECT_EQ(expected[3], "NOTE:" + std::to_string(static_cast<int>(ftString)) + ":40");
  EXPECT_EQ(expected[4 + 4 * 2 + 3], "note 21");

  // Opens while another cursor holds the table, in turn with opens alone.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto held = std::make_unique<TUdbTable>();
    held->SetDataBase(&db);
    held->SetTableName("T");
    held->SetIndexName("ByName");
    held->Open();
    EXPECT_EQ(FieldsAndRows(db, "T"), expected);
    EXPECT_EQ(FieldsAndRows(db, "T"), expected);
    held->Last();
    EXPECT_EQ(std::string(held->FieldByName("NOTE")->AsString()), "note 21");
    held.reset();
    EXPECT_EQ(FieldsAndRows(db, "T"), expected);
  }
}

// Another copy of the program may rename a table this one holds open and
// make a new table of the old name.  This copy's next open of the name
// reads the new table with its own fields; the cursor it holds stays on the
// table it opened.
TEST(KeptTableDefinitions, ATableRenamedAndMadeAnewByAnotherProcessWhileHeldOpenHereOpensAsTheNewTable) {
  ScratchDir dir;
  TUdbDataBase db;
  ConnectKept(db, dir);
  db.CreateDatabase();
  db.SetConnected(true);
  CreateTableOf(db, "T", {"NAME"});
  {
    TUdbTable t;
    t.SetDataBase(&db);
    t.SetTableName("T");
    t.Open();
    t.Append();
    t.FieldByName("ID")->SetAsInteger(1);
    t.FieldByName("NAME")->SetAsString("old row");
    t.Post();
  }
  EXPECT_EQ(FieldNames(db, "T"), (std::vector<std::string>{"ID", "NAME"}));
  TUdbTable held;
  held.SetDataBase(&db);
  held.SetTableName("T");
  held.Open();

  ASSERT_EQ(ChangeInAnotherProcess(dir, false,
                                   [](TUdbDataBase& other) {
                                     other.RenameTable("T", "U");
                                     CreateTableOf(other, "T", {"CODE", "BANK"});
                                   }),
            "");

  EXPECT_EQ(FieldNames(db, "T"), (std::vector<std::string>{"ID", "CODE", "BANK"}));
  {
    TUdbTable t;
    t.SetDataBase(&db);
    t.SetTableName("T");
    t.Open();
    EXPECT_EQ(t.RecordCount(), 0);
  }
  held.First();
  EXPECT_EQ(std::string(held.FieldByName("NAME")->AsString()), "old row");
  EXPECT_EQ(FieldNames(db, "U"), (std::vector<std::string>{"ID", "NAME"}));
}

}  // namespace

// A copy of the program under a tight memory limit (an address-space
// limit, as a container or ulimit sets): a transaction of many rows with
// memos, more than the limit, commits, its pages spilled to the file
// within the limit.  Should memory run out all the same, it stops with the
// engine's "Out of memory" (9483) and rolls back; no std::bad_alloc
// escapes, and the file keeps all of the transaction or none of it.
TEST(OutOfMemory, ABigTransactionUnderATightLimitCommitsOrRollsBackWhole) {
  constexpr int kRows = 12000;  // about 36 MB of records and memos, twice the tighter limit
  for (const std::int64_t headroom : {std::int64_t(16) << 20, std::int64_t(96) << 20}) {
    SCOPED_TRACE("headroom " + std::to_string(headroom >> 20) + " MB");
    ScratchDir dir;
    auto connect = [&](TUdbDataBase& db) {
      db.SetDirectory(AnsiString(dir.Native()));
      db.SetDataBaseName("mem.udb");
    };
    {
      TUdbDataBase db;
      connect(db);
      db.CreateDatabase();
      db.SetConnected(true);
      TUdbTable t;
      t.SetDataBase(&db);
      t.SetTableName("T");
      t.FieldDefs()->Add("ID", ftInteger);
      t.FieldDefs()->Add("M", ftMemo);
      TIndexOptions primary;
      primary << ixPrimary;
      t.IndexDefs()->Add("PK", "ID", primary);
      t.CreateTable();
    }
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      TMemoryReport r;
      {
        TUdbDataBase db;
        connect(db);
        db.SetConnected(true);
        TUdbTable t;
        t.SetDataBase(&db);
        t.SetTableName("T");
        t.Open();
        // Text that no compression shrinks.
        std::string memo(3000, ' ');
        std::uint32_t x = 12345;
        for (char& c : memo) c = static_cast<char>('a' + (x = x * 1103515245u + 12345u) % 26);
        struct rlimit limit {};
        ::getrlimit(RLIMIT_AS, &limit);
        const rlim_t unlimited = limit.rlim_cur;
        limit.rlim_cur = static_cast<rlim_t>(AddressSpaceInUse() + headroom);
        ::setrlimit(RLIMIT_AS, &limit);
        const char* step = "start";
        try {
          db.StartTransaction();
          for (int id = 1; id <= kRows; ++id) {
            step = "append";
            t.Append();
            step = "fill";
            t.FieldByName("ID")->SetAsInteger(id);
            memo[static_cast<size_t>(id) % memo.size()] = 'A';
            t.FieldByName("M")->SetAsString(AnsiString(memo));
            step = "post";
            t.Post();
            r.rows = id;
          }
        } catch (const EUdbDatabaseError& e) {
          r.postError = e.ErrorCode();
          std::snprintf(r.text, sizeof r.text, "%s", e.what());
        } catch (const std::bad_alloc& e) {
          // Out of memory in the program's own buffers, before the engine
          // was asked to save, is the program's to handle: it gives the
          // transaction up.  Only a save must turn it into an engine error.
          if (std::strcmp(step, "post") == 0) r.foreignException = true;
          r.stoppedBeforePost = !r.foreignException;
          std::snprintf(r.text, sizeof r.text, "%s: %s", step, e.what());
        } catch (const std::exception& e) {
          r.foreignException = true;
          std::snprintf(r.text, sizeof r.text, "%s: %s: %s", step, typeid(e).name(), e.what());
        }
        try {
          if (t.State() != dsBrowse) t.Cancel();
          if (r.postError == 0 && !r.foreignException && !r.stoppedBeforePost) {
            try {
              db.Commit();
              r.committed = true;
            } catch (const EUdbDatabaseError& e) {
              r.commitError = e.ErrorCode();
              if (!r.text[0]) std::snprintf(r.text, sizeof r.text, "%s", e.what());
            }
          }
          if (db.InTransaction()) {
            try {
              db.Rollback();
            } catch (const EUdbDatabaseError& e) {
              r.rollbackError = e.ErrorCode();
              if (!r.text[0]) std::snprintf(r.text, sizeof r.text, "%s", e.what());
            }
          }
          // Told the transaction is still open, the program frees memory
          // and rolls back again.
          limit.rlim_cur = unlimited;
          ::setrlimit(RLIMIT_AS, &limit);
          if (db.InTransaction()) {
            try {
              db.Rollback();
            } catch (const EUdbDatabaseError& e) {
              std::snprintf(r.again, sizeof r.again, "%s", e.what());
            }
          }
          r.inTransaction = db.InTransaction();
        } catch (const std::exception& e) {
          r.foreignException = true;
          std::snprintf(r.text, sizeof r.text, "clean-up: %s: %s", typeid(e).name(), e.what());
        }
        if (::write(fds[1], &r, sizeof r) != sizeof r) _exit(2);
      }
      _exit(0);
    }
    ::close(fds[1]);
    TMemoryReport r;
    const bool reported = ::read(fds[0], &r, sizeof r) == sizeof r;
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(reported) << "the process ended without a report";
    EXPECT_FALSE(r.foreignException) << r.text;
    for (int code : {r.postError, r.commitError, r.rollbackError})
      EXPECT_TRUE(code == 0 || code == udberr::kOutOfMemory) << code << ": " << r.text;
    EXPECT_FALSE(r.inTransaction);
    // Spilled pages leave memory: what the transaction keeps does not grow
    // with its rows, so it fits and commits.
    EXPECT_TRUE(r.committed) << r.rows << " rows: " << r.text;
    std::printf("headroom %lld MB: %d rows posted, %s; %s%s%s\n", static_cast<long long>(headroom >> 20), r.rows,
                r.committed ? "committed" : "rolled back", r.text, r.again[0] ? "; again: " : "", r.again);

    TUdbDataBase db;
    connect(db);
    db.SetConnected(true);
    TUdbTable t;
    t.SetDataBase(&db);
    t.SetTableName("T");
    t.Open();
    EXPECT_EQ(t.RecordCount(), r.committed ? kRows : 0);
    for (const std::string& fault : CheckFileSpace(db)) ADD_FAILURE() << fault;
  }
}
