// Table definitions and their limits, ReIndex, CopyRawTableData,
// EmptyTable and restructuring with the ".udx" copy.
#include <gtest/gtest.h>

#include <cstring>

#include "CursorTestSupport.h"
#include "Udb/disk/DiskMgr.h"
#include "Udb/record/DiskIOInterface.h"
#include "Udb/record/RecordFormat.h"
#include "Udb/RestructureDefs.h"
#include "Udb/record/TableHeader.h"
#include "Udb/cursor/UdbDataSetInt.h"
#include "platform/core/DateTime.h"

namespace {

// SetTableDef on a fresh cursor; the error caught (code -1 when accepted).
TCaughtError DefineError(const AnsiString& table, const std::vector<TColumn>& columns, int indexCount = 1) {
  TCursorDb env;
  TUdbTableCursor t;
  t.SetDataBase(&env.db);
  t.SetTableName(table);
  TFieldDefs fields(&t);
  for (const TColumn& c : columns) fields.Add(c.name, c.type, c.size);
  TIndexDefs indexes(&t);
  for (int i = 0; i < indexCount; ++i) indexes.Add("I" + std::to_string(i), columns.empty() ? "X" : columns[0].name, {});
  return CatchUdb([&] { t.SetTableDef(&fields, &indexes); });
}

TEST(TableDefinition, LimitsOfNamesFieldsAndIndexes) {
  const std::string n40(40, 'n'), n41(41, 'n');
  struct Case {
    const char* what;
    AnsiString table;
    std::vector<TColumn> columns;
    int indexes;
    int code;
    const char* text;    // the error table's text
    std::string custom;  // the caller's message after " - "
  };
  std::vector<TColumn> many;
  // The vector is static so the c_str() pointers kept in each TColumn stay valid for the whole
  // test, and the pointers are taken only in the next loop, after every push_back is done, so no
  // later reallocation can leave them dangling.
  static std::vector<std::string> names;
  names.clear();
  for (int i = 0; i < 256; ++i) names.push_back("F" + std::to_string(i));
  for (int i = 0; i < 256; ++i) many.push_back({names[static_cast<size_t>(i)].c_str(), ftInteger, 0});
  // The first 255 integer columns form the largest field list that is accepted; the full
  // 256-column list must fail with 9492.
  std::vector<TColumn> most(many.begin(), many.begin() + 255);
  const std::vector<Case> cases = {
      {"string 255", "T", {{"S", ftString, 255}}, 1, -1, "", ""},
      {"string 256", "T", {{"S", ftString, 256}}, 1, 9606, "The field length is invalid",
       "S is not a valid value (min. length 1, max. length 255)"},
      {"wide string", "T", {{"S", ftWideString, 10}}, 0, 10000, "Invalid field type", ""},
      {"field name 40", "T", {{n40.c_str(), ftInteger, 0}}, 1, -1, "", ""},
      {"field name 41", "T", {{n41.c_str(), ftInteger, 0}}, 1, 10038, "Invalid field name",
       n41 + " is not a valid value (min. length 1, max. length 40)"},
      {"field ALL", "T", {{"all", ftInteger, 0}}, 0, 10041, "Name is reserved", ""},
      {"table name 40", n40, {{"X", ftInteger, 0}}, 1, -1, "", ""},
      {"table name 41", n41, {{"X", ftInteger, 0}}, 1, 10039, "Invalid table name",
       n41 + " is not a valid value (min. length 1, max. length 40)"},
      {"table ALL", "All", {{"X", ftInteger, 0}}, 1, 10041, "Name is reserved", ""},
      {"no field", "T", {}, 0, 9492, "None or too many Fields in Table Create ",
       "0 is not a valid value (min. 1, max. 255)"},
      {"255 fields", "T", most, 1, -1, "", ""},
      {"256 fields", "T", many, 1, 9492, "None or too many Fields in Table Create ",
       "256 is not a valid value (min. 1, max. 255)"},
      {"32 indexes", "T", {{"X", ftInteger, 0}}, 32, -1, "", ""},
      {"33 indexes", "T", {{"X", ftInteger, 0}}, 33, 9604, "Too many indexes", "Maximum allowed is 32"},
      {"blob key", "T", {{"M", ftMemo, 0}}, 1, 10117, "Field type cannot be indexed", ""},
  };
  // Each case builds its table on a fresh database through DefineError; an accepted case (code -1)
  // has no error text to compare, so only its code is checked.
  for (const Case& c : cases) {
    const TCaughtError e = DefineError(c.table, c.columns, c.indexes);
    EXPECT_EQ(e.code, c.code) << c.what;
    if (c.code < 0) continue;
    EXPECT_EQ(e.errorText, c.text) << c.what;
    // Only cases with a caller's message check the whole text, e.g. for 9606 it reads "...raised
    // an error\r\n The field length is invalid (error code #9606) - S is not a valid value (min.
    // length 1, max. length 255)".
    if (!c.custom.empty()) {
      EXPECT_EQ(e.message, "The ZodAZ database engine raised an error\r\n " + std::string(c.text) + " (error code #" +
                               std::to_string(c.code) + ") - " + c.custom)
          << c.what;
    }
  }
  // Reserved: a name whose upper case framed by commas is in ",,ALL,".
  const struct {
    const char* name;
    int code;
  } reserved[] = {{"", 10041},    {"AlL", 10041}, {"all", 10041}, {",ALL", 10041}, {",aLl", 10041},
               {"ALLX", -1},   {"AL", -1},     {"LL", -1},     {",", -1},       {",,", -1},
               {"ALL,", -1},   {",ALL,", -1},  {" ALL", -1},   {"XALL", -1},    {"\xA3\xC1LL", -1}};
  // Traced through the rule: "" becomes ",," and ",ALL" becomes ",,ALL,", both found, so 10041;
  // "ALL," becomes ",ALL,,", " ALL" becomes ", ALL," and "," becomes ",,,", none found, so they
  // are accepted.
  for (const auto& c : reserved) {
    TCaughtError caught = CatchUdb([&] { TUdbDataSet::ValidateObjectName(c.name, "Field"); });
    EXPECT_EQ(caught.code, c.code) << "[" << c.name << "] " << caught.message;
  }
}

TEST(TableDefinition, DatesAndBooleansTakeTheRecordsWidths) {
  TCursorDb env;
  // The three columns are a date, a boolean and a small integer, and the table is created on disk.
  auto t = CreateTable(env.db, "D", false, {{"WHEN", ftDate, 0}, {"OK", ftBoolean, 0}, {"N", ftSmallint, 0}}, {});
  // A date takes 8 bytes and a boolean 1 byte in the record, whatever size the definition gave (0
  // here).
  EXPECT_EQ(t->GetFields().FindField("WHEN")->FieldSize(), 8);
  EXPECT_EQ(t->GetFields().FindField("OK")->FieldSize(), 1);
  t->InitRecBuf();
  // The fractional part stores a time of day, so the round trip checks that the time survives as
  // well as the day.
  SetField(*t, "WHEN", TDateTime(45000.75));
  SetField(*t, "OK", true);
  SetField(*t, "N", -3);
  t->AddRecord(false);
  ASSERT_TRUE(t->GotoFirst());
  EXPECT_DOUBLE_EQ(static_cast<double>(GetField(*t, "WHEN").AsDateTime()), 45000.75);
  EXPECT_TRUE(GetField(*t, "OK").AsBoolean());
  // A negative value checks that the small integer keeps its sign when read back.
  EXPECT_EQ(Int(*t, "N"), -3);
}

TEST(TableDefinition, EqualValuesInAPlainIndexGetDistinctKeys) {
  TCursorDb env;
  // Three rows share the same NAME and DEPT values, yet re-indexing must leave none of them out,
  // since equal values in an index that is not unique still get their own keys.
  auto t = CreateEmp(env.db, true);
  for (int id = 1; id <= 3; ++id) AddEmp(*t, id, "Same", "Same");
  EXPECT_EQ(t->GetRecordCount(), 3);
  EXPECT_TRUE(t->ReIndex(false).Skipped.empty());
}

// --- ReIndex -------------------------------------------------------------------

class Tables : public ::testing::TestWithParam<bool> {
 protected:
  // true builds each table in memory, false on disk; the suite runs every test both ways.
  bool Memory() const { return GetParam(); }
  // A record written past the indexes, duplicating ID 2.
  void StoreDuplicateOfTwo(TUdbDataSet& t) {
    // The buffer of ID 2 is copied and only its record ID is changed to 999, so the key column
    // still reads 2.
    ASSERT_TRUE(FindKey(t, {{"ID", 2}}));
    std::vector<std::uint8_t> rec(t.RecBuf(), t.RecBuf() + t.RecordSize());
    udbfmt::PutU32(rec.data() + udbrec::kRecordID, 999);
    t.BeginWrite();
    // Appending through RecordMgr inside BeginWrite/EndAccess stores the row without adding keys,
    // so the indexes list ID 2 once while the records hold it twice.
    t.RecordMgr().AppendRecord(rec.data());
    t.EndAccess();
  }
  TCursorDb env;
};

TEST_P(Tables, ReIndexRebuildsEveryIndexFromTheRecords) {
  auto t = CreateEmp(env.db, Memory());
  // NAME cycles through N0..N8, so the name index holds many equal keys.
  for (int id = 1; id <= 40; ++id) AddEmp(*t, id, "N" + std::to_string(id % 9), "D");
  // The key order is taken before the rebuild so the rebuilt PK can be compared with it.
  const auto pk = Walk(*t, "ID");
  TReIndexResult r = t->ReIndex(false);
  EXPECT_EQ(r.Indexed, 40);
  EXPECT_EQ(Walk(*t, "ID"), pk);
  // A secondary index, rebuilt in the same pass, must also reach all 40 rows.
  t->SetIndexName("ByName");
  EXPECT_EQ(t->GetRecordCount(), 40);
}

TEST_P(Tables, ReIndexWithDuplicatesRaisesOrReportsTheRowsLeftOut) {
  auto t = CreateEmp(env.db, Memory());
  for (int id = 1; id <= 5; ++id) AddEmp(*t, id, "N", "D");
  StoreDuplicateOfTwo(*t);
  const auto pk = Walk(*t, "ID");
  // Without leave to skip rows, the duplicate key makes ReIndex raise 9729 and name index PK.
  TCaughtError e = CatchUdb([&] { t->ReIndex(false); });
  EXPECT_EQ(e.code, 9729);
  EXPECT_NE(e.message.find("Index PK"), std::string::npos) << e.message;
  EXPECT_EQ(Walk(*t, "ID"), pk);  // the old indexes are still in use
  // With skipping allowed, six stored rows give five indexed and one reported as left out, and the
  // count still reads 5.
  TReIndexResult r = t->ReIndex(true);
  EXPECT_EQ(r.Indexed, 5);
  ASSERT_EQ(r.Skipped.size(), 1u);
  EXPECT_EQ(t->GetRecordCount(), 5);
}

TEST_P(Tables, ACancelledReIndexRaisesAndKeepsTheOldIndexes) {
  auto t = CreateEmp(env.db, Memory());
  for (int id = 1; id <= 50; ++id) AddEmp(*t, id, "N", "D");
  const auto pk = Walk(*t, "ID");
  std::vector<int> reported;
  // The callback cancels once the reported percentage reaches 50, which must abort the rebuild
  // with 13061.
  t->OnUpdateProgress = [&](int percent, bool& cancel) {
    reported.push_back(percent);
    cancel = percent >= 50;
  };
  EXPECT_UDB_ERROR(t->ReIndex(false), 13061);
  EXPECT_EQ(Walk(*t, "ID"), pk);
  ASSERT_FALSE(reported.empty());
  EXPECT_GT(reported.front(), 0);
  // Percentages must rise strictly from a first value above zero.
  for (size_t i = 1; i < reported.size(); ++i) EXPECT_GT(reported[i], reported[i - 1]);
  // Each of the three indexes is checked so that the cancelled rebuild leaves no damaged tree.
  for (int i = 0; i < 3; ++i) t->IndexMgr().Items(i)->Tree().CheckStructureForTest();
}

// --- copy and empty ---------------------------------------------------------------

TEST_P(Tables, CopyRawTableDataCopiesTheFieldsBothTablesHave) {
  auto from = CreateTable(env.db, "SRC", Memory(), {{"A", ftInteger, 0}, {"B", ftString, 10}, {"M", ftMemo, 0}}, {});
  // Fields are matched by name: B and M exist in both tables, A has no target and C has no source.
  auto to = CreateTable(env.db, "DST", Memory(), {{"B", ftString, 10}, {"C", ftInteger, 0}, {"M", ftMemo, 0}}, {});
  for (int i = 1; i <= 3; ++i) {
    from->InitRecBuf();
    SetField(*from, "A", i);
    SetField(*from, "B", AnsiString("b" + std::to_string(i)));
    SetMemo(*from, "M", "memo" + std::to_string(i));
    from->AddRecord(false);
  }
  ASSERT_TRUE(from->GotoFirst());
  // The first row (A = 1) is deleted so the copy must pass over deleted records, leaving b2 and
  // b3.
  ASSERT_EQ(from->DeleteRecord(nullptr), 0);
  EXPECT_EQ(from->CopyRawTableData(to.get()), 0);
  EXPECT_EQ(Walk(*to, "B"), (std::vector<std::string>{"b2", "b3"}));
  // C gets no value from the source and reads as null.
  EXPECT_EQ(Walk(*to, "C"), (std::vector<std::string>{"<null>", "<null>"}));
  ASSERT_TRUE(to->GotoLast());
  // Memo contents must be copied too, not only the fixed fields.
  EXPECT_EQ(Memo(*to, "M"), "memo3");
}

TEST_P(Tables, EmptyTableRestartsRecordIdsButKeepsTheAutoIncCounter) {
  auto t = CreateEmp(env.db, Memory());
  // Each row carries a 900-character memo, so the table also owns blob data that the emptying has
  // to drop.
  for (int id = 1; id <= 30; ++id) AddEmp(*t, id, "N", "D", 0, std::string(900, 'm'));
  // The auto-increment counter is read before emptying, to show that EmptyTable leaves it as it
  // was.
  const std::uint32_t counter = t->TableDef().Header()->LastAutoInc();
  t->EmptyTable();
  EXPECT_EQ(t->GetRecordCount(), 0);
  EXPECT_EQ(StoredRecords(*t), 0);
  EXPECT_EQ(t->TableDef().Header()->LastRecordID(), 0u);
  AddEmp(*t, 1, "Again", "D");
  // The record ID restarts at 1 while SEQ continues from the old counter, i.e. counter + 1.
  EXPECT_EQ(udbfmt::GetU32(t->RecBuf() + udbrec::kRecordID), 1u);
  EXPECT_EQ(static_cast<std::uint32_t>(Int(*t, "SEQ")), counter + 1);
  EXPECT_EQ(Walk(*t, "NAME"), (std::vector<std::string>{"Again"}));
}

TEST(TablesDisk, EmptyTableFreesBlobChainsAndOldIndexNodes) {
  TCursorDb env;
  auto t = CreateEmp(env.db, false);
  // 400 rows with 700-character memos fill many blob pages and make each index tree grow past a
  // single page.
  for (int id = 1; id <= 400; ++id) AddEmp(*t, id, "Name" + std::to_string(id), "D", 0, std::string(700, 'm'));
  TDiskMgr& disk = env.Disk();
  // Counts the page-sized fixed blocks this table owns with the given usage kind.
  auto pages = [&](int usage) {
    std::vector<TUdbAddr> list;
    disk.ListAllocatedFixedBlocks(disk.PageSize(), static_cast<std::uint16_t>(t->TableDef().TableID()), list, usage);
    return list.size();
  };
  ASSERT_GT(pages(kUsageBlob), 10u);
  ASSERT_GT(pages(kUsageIndex), 3u);
  t->EmptyTable();
  EXPECT_EQ(pages(kUsageBlob), 0u);
  EXPECT_EQ(pages(kUsageIndex), 3u);  // one empty root per index
  EXPECT_EQ(pages(kUsageRecord), 0u);
  // New rows and memos must work in the pages left after the emptying.
  AddEmp(*t, 1, "Again", "D", 0, "memo");
  EXPECT_EQ(Memo(*t, "NOTE"), "memo");
}

TEST(TablesDisk, ADamagedFreeRunIsRefusedBeforeAnythingIsWritten) {
  TCursorDb env;
  auto t = CreateEmp(env.db, false);
  for (int id = 1; id <= 20; ++id) AddEmp(*t, id, "N", "D");
  ASSERT_TRUE(FindKey(*t, {{"ID", 5}}));
  // Deleting ID 5 gives the table a free run, whose address is read from the header under a read
  // lock.
  ASSERT_EQ(t->DeleteRecord(nullptr), 0);
  t->BeginRead();
  const TUdbAddr run = t->TableDef().Header()->RecordFirstEmpty();
  t->EndAccess();
  ASSERT_NE(run, 0u);
  std::uint8_t head[16];
  t->TableDef().RecordIO()->ReadBlockHeader(run, 16, head);
  // The run's block count is set far past the table's blocks, so any pass that trusts the free
  // list would go out of range.
  udbfmt::PutU32(head + udbfmt::kRunCount, 5000);  // far past the table's blocks
  t->TableDef().RecordIO()->WriteBlockHeader(run, 16, head);
  // A snapshot of the whole store: both calls must fail with 8451 and leave every byte unchanged.
  const std::vector<std::uint8_t> bytes = env.Bytes();
  EXPECT_UDB_ERROR(t->ReIndex(false), 8451);
  EXPECT_UDB_ERROR(t->EmptyTable(), 8451);
  EXPECT_EQ(env.Bytes(), bytes);
}

// --- restructure ------------------------------------------------------------------

struct TRestructure {
  // The current field definitions and the visible (not hidden) index definitions are copied as the
  // originals, and newFields/newIndexes start as copies of them that a test then edits.
  explicit TRestructure(TUdbDataSet& t) : fields(&t), indexes(&t), destFields(&t), destIndexes(&t) {
    for (int i = 0; i < t.GetFieldCount(); ++i) t.InitFieldDef(i, fields.AddFieldDef());
    for (int i = 0; i < t.IndexMgr().Count(); ++i)
      if (!t.IndexMgr().Items(i)->Hidden()) t.GetIndexDef(i, indexes.AddIndexDef());
    newFields.Assign(&fields);
    newIndexes.Assign(&indexes);
  }
  TRestructureDetails Details() {
    // Fields are marked first because index marking compares against newFields; the returned
    // details point into this object, which must outlive the restructure call.
    newFields.MarkChanges(&fields);
    newIndexes.MarkChanges(&indexes, &newFields);
    TRestructureDetails d;
    d.NewFieldDefs = &newFields;
    d.NewIndexDefs = &newIndexes;
    d.DestFieldDefs = &destFields;
    d.DestIndexDefs = &destIndexes;
    return d;
  }
  TFieldDefs fields;
  TIndexDefs indexes;
  TRestructureFieldDefs newFields;
  TRestructureIndexDefs newIndexes;
  TFieldDefs destFields;
  TIndexDefs destIndexes;
};

TEST(Restructure, ANewFieldRebuildsTheTableAndKeepsABackup) {
  TCursorDb env;
  auto t = CreateEmp(env.db, false);
  for (int id = 1; id <= 150; ++id) AddEmp(*t, id, "N" + std::to_string(id), "D" + std::to_string(id % 4), id, "note");
  TRestructure rs(*t);
  // The dataset is closed before InternalRestructureTable, as in every restructure test here.
  t->CloseDataSet();
  rs.newFields.AddFieldDef("BONUS", ftFloat, 0);
  t->InternalRestructureTable(rs.Details());
  // The restructure leaves the old data behind as the backup test.udx.
  EXPECT_TRUE(env.fs.Exists("test.udx"));
  auto after = OpenTable(env.db, "EMP", false);
  EXPECT_EQ(after->GetRecordCount(), 150);
  ASSERT_TRUE(FindKey(*after, {{"ID", 77}}));
  EXPECT_EQ(Str(*after, "NAME"), "N77");
  EXPECT_EQ(Memo(*after, "NOTE"), "note");
  // The added field has no value in the old rows, so it reads as null.
  EXPECT_EQ(Str(*after, "BONUS"), "<null>");
  after->SetIndexName("ByDept");
  // The ByDept index is rebuilt and still reaches every row.
  EXPECT_EQ(after->GetRecordCount(), 150);
}

TEST(Restructure, ANewIndexIsBuiltFromTheRecords) {
  TCursorDb env;
  auto t = CreateEmp(env.db, false);
  // Names run from N99 down to N70, so the new SALARY;NAME index sorts differently from the insert
  // order.
  for (int id = 1; id <= 30; ++id) AddEmp(*t, id, "N" + std::to_string(100 - id), "D");
  TRestructure rs(*t);
  t->CloseDataSet();
  rs.newIndexes.AddIndexDef("BySalaryName", "SALARY;NAME", {});
  const auto tableId = static_cast<std::uint16_t>(t->TableDef().TableID());
  TDiskMgr& disk = env.Disk();
  auto indexPages = [&] {
    std::vector<TUdbAddr> list;
    disk.ListAllocatedFixedBlocks(disk.PageSize(), tableId, list, kUsageIndex);
    return list.size();
  };
  ASSERT_EQ(indexPages(), 3u);  // one leaf per index holds 30 keys
  t->InternalRestructureTable(rs.Details());
  EXPECT_EQ(indexPages(), 4u);  // the old trees are freed, not kept beside the new
  auto after = OpenTable(env.db, "EMP", false);
  after->SetIndexName("BySalaryName");
  EXPECT_EQ(after->GetRecordCount(), 30);
  after->SetIndexName("PK");
  // The rebuilt primary key must also reach every row.
  EXPECT_EQ(after->GetRecordCount(), 30);
}

TEST(Restructure, LostValuesAreReportedNamingTheBackup) {
  TCursorDb env;
  auto t = CreateEmp(env.db, false);
  AddEmp(*t, 1, "Amy", "A");
  AddEmp(*t, 2, "12", "B");
  TRestructure rs(*t);
  t->CloseDataSet();
  rs.newFields.Items(1)->SetDataType(ftInteger);  // NAME: "Amy" is no number
  rs.newFields.Items(1)->SetSize(0);
  TCaughtError e = CatchUdb([&] { t->InternalRestructureTable(rs.Details()); });
  // The failed conversion raises 9221 and names the backup in the message, and the backup stays on
  // disk.
  EXPECT_EQ(e.code, 9221);
  EXPECT_NE(e.message.find("test.udx"), std::string::npos) << e.message;
  EXPECT_TRUE(env.fs.Exists("test.udx"));
}

// Names the instances Memory and Disk after the parameter.
INSTANTIATE_TEST_SUITE_P(Kinds, Tables, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Memory" : "Disk"; });

}  // namespace
