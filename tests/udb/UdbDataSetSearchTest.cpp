// Key ranges, Locate, record comparison and the choice of an index for a
// field list, over memory and disk tables; key searches, ranges and deletes
// by key through the table component over tables of many index nodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "CatalogueCheck.h"
#include "CursorTestSupport.h"
#include "MemFileSystem.h"
#include "Udb/RestructureDefs.h"
#include "Udb/UdbDataBase.h"
#include "Udb/UdbTable.h"
#include "Udb/cursor/UdbDataSetInt.h"
#include "platform/data/Fields.h"

namespace {

class Search : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    t = CreateEmp(env.db, GetParam());
    struct Row { int id; const char* name; const char* dept; double salary; };
    for (const Row& r : {Row{1, "Amy", "A", 10}, Row{2, "Bob", "B", 20}, Row{3, "Cai", "B", 30},
                         Row{4, "Dan", "C", 20}, Row{5, "Eve", "C", 50}, Row{6, "Li", "D", 60},
                         Row{7, "Li", "B", 70}})
      AddEmp(*t, r.id, r.name, r.dept, r.salary);
  }
  void Bound(bool side, const char* field, const Variant& value) {
    t->DataSetSetFieldDataToRecBufAsVariant(t->GetRangeBuffer(side), t->FieldIndexOf(field), value);
  }
  std::vector<std::uint8_t> SearchBuf() {
    std::vector<std::uint8_t> buf(static_cast<size_t>(t->GetRecBufSize()));
    t->InitSearchRecord(buf.data(), false);
    return buf;
  }
  void Put(std::vector<std::uint8_t>& buf, const char* field, const Variant& value) {
    t->DataSetSetFieldDataToRecBufAsVariant(buf.data(), t->FieldIndexOf(field), value);
  }
  bool Locate(std::vector<std::uint8_t>& buf, std::vector<AnsiString> fields, int options = 0) {
    return t->DoLocate("", buf.data(), true, false, options, fields, nullptr);
  }

  TCursorDb env;
  std::unique_ptr<TUdbTableCursor> t;
};

std::vector<std::string> Names(std::initializer_list<const char*> v) { return {v.begin(), v.end()}; }

TEST_P(Search, ARangeShowsOnlyItsRecordsWithRecordNumbersFromItsStart) {
  t->SetIndexName("ByDept");
  Bound(false, "DEPT", "B");
  Bound(true, "DEPT", "C");
  t->ApplyRange(true);
  EXPECT_EQ(Walk(*t, "ID"), Names({"2", "3", "7", "4", "5"}));
  EXPECT_EQ(WalkBack(*t, "ID"), Names({"5", "4", "7", "3", "2"}));
  EXPECT_EQ(t->GetRecordCount(), 5);
  EXPECT_EQ(t->GetRangeEndRecNo(false), 2);
  EXPECT_EQ(t->GetRangeEndRecNo(true), 6);
  ASSERT_TRUE(t->GotoFirst());
  EXPECT_EQ(t->GetRecNo(t->RecBuf()), 1);
  ASSERT_NE(t->DataSetSetRecNo(3), -1);
  EXPECT_EQ(Int(*t, "ID"), 7);
  EXPECT_EQ(t->DataSetSetRecNo(6), -1);
  // A search outside the range lands on its nearest end, or fails.
  EXPECT_FALSE(FindKey(*t, {{"DEPT", "A"}}));
  EXPECT_TRUE(FindKey(*t, {{"DEPT", "A"}}, udbcur::kGreaterOrEqual));
  EXPECT_EQ(Int(*t, "ID"), 2);
  t->ApplyRange(false);
  EXPECT_EQ(t->GetRecordCount(), 7);
}

TEST_P(Search, ARangeOnAKeyPrefixLeavesTheOtherPartsOpen) {
  t->SetIndexName("ByName");
  Bound(false, "NAME", "Li");
  Bound(true, "NAME", "Li");
  t->ApplyRange(true);
  EXPECT_EQ(Walk(*t, "DEPT"), Names({"B", "D"}));
  EXPECT_EQ(t->GetRecordCount(), 2);
}

TEST_P(Search, ARangeWhoseStartLiesAboveItsEndIsEmpty) {
  t->SetIndexName("ByDept");
  Bound(false, "DEPT", "C");
  Bound(true, "DEPT", "B");
  t->ApplyRange(true);
  EXPECT_FALSE(t->RangeNotEmpty());
  EXPECT_EQ(t->GetRecordCount(), 0);
  EXPECT_EQ(t->GetRangeEndRecNo(false), 0);
  EXPECT_EQ(t->GetRangeEndRecNo(true), 0);
  EXPECT_FALSE(t->GotoFirst());
  EXPECT_FALSE(t->GotoLast());
  EXPECT_FALSE(FindKey(*t, {{"DEPT", "B"}}));
}

TEST_P(Search, ARangeFollowsChangesMadeInsideIt) {
  t->SetIndexName("ByDept");
  Bound(false, "DEPT", "B");
  Bound(true, "DEPT", "B");
  t->ApplyRange(true);
  EXPECT_EQ(t->GetRecordCount(), 3);
  AddEmp(*t, 8, "Zed", "B");
  AddEmp(*t, 9, "Out", "Z");
  EXPECT_EQ(t->GetRecordCount(), 4);
  EXPECT_EQ(Walk(*t, "ID"), Names({"2", "3", "7", "8"}));
}

TEST_P(Search, LocateOnFieldsOutsideTheIndexScansTheWholeIndex) {
  auto buf = SearchBuf();
  Put(buf, "SALARY", 20.0);
  ASSERT_TRUE(Locate(buf, {"SALARY"}));
  EXPECT_EQ(Int(*t, "ID"), 2);
  auto two = SearchBuf();
  Put(two, "SALARY", 20.0);
  Put(two, "DEPT", "C");
  ASSERT_TRUE(Locate(two, {"SALARY", "DEPT"}));
  EXPECT_EQ(Int(*t, "ID"), 4);
  auto none = SearchBuf();
  Put(none, "SALARY", 99.0);
  const std::string before = Str(*t, "ID");
  EXPECT_FALSE(Locate(none, {"SALARY"}));
  EXPECT_EQ(Str(*t, "ID"), before);
}

TEST_P(Search, LocateUsesTheIndexPrefixAndItsOptions) {
  t->SetIndexName("ByName");
  struct Case { const char* value; int options; int id; };
  for (const Case& c : {Case{"Li", 0, 7}, Case{"li", 0, 0}, Case{"li", 1, 7}, Case{"Ca", 2, 3}, Case{"ca", 3, 3},
                        Case{"Cx", 2, 0}}) {
    auto buf = SearchBuf();
    Put(buf, "NAME", c.value);
    const bool found = Locate(buf, {"NAME"}, c.options);
    EXPECT_EQ(found, c.id != 0) << c.value << " " << c.options;
    if (found) {
      EXPECT_EQ(Int(*t, "ID"), c.id) << c.value;
    }
  }
  // Fields in another order than the key's are put in key order.
  auto buf = SearchBuf();
  Put(buf, "DEPT", "D");
  Put(buf, "NAME", "Li");
  std::vector<AnsiString> fields{"DEPT", "NAME"};
  ASSERT_TRUE(t->DoLocate("", buf.data(), true, false, 0, fields, nullptr));
  EXPECT_EQ(Int(*t, "ID"), 6);
  EXPECT_EQ(fields[0], "NAME");
}

TEST_P(Search, ANullSearchValueMatchesOnlyANullField) {
  t->InitRecBuf();
  SetField(*t, "ID", 20);
  SetField(*t, "NAME", "Nul");
  t->AddRecord(false);  // DEPT and SALARY stay null
  auto null = SearchBuf();
  ASSERT_TRUE(Locate(null, {"SALARY"}));
  EXPECT_EQ(Int(*t, "ID"), 20);
  auto value = SearchBuf();
  Put(value, "NAME", "Nul");
  Put(value, "DEPT", "A");
  EXPECT_FALSE(Locate(value, {"NAME", "DEPT"}));
}

TEST_P(Search, LocateOnAMissingFieldOrIndexIsRefused) {
  auto buf = SearchBuf();
  std::vector<AnsiString> fields{"NOPE"};
  EXPECT_UDB_ERROR(t->DoLocate("", buf.data(), true, false, 0, fields, nullptr), 10116);
  EXPECT_UDB_ERROR(t->DoLocate("Nope", buf.data(), true, true, 0, fields, nullptr), 9997);
}

TEST_P(Search, RecordComparisonOrdersValuesLowestNullHighest) {
  TSearchFields fields;
  auto* f = static_cast<TSearchFieldItem*>(fields.Add());
  f->Assign(t->GetFields().FindField("SALARY"));
  auto a = SearchBuf(), b = SearchBuf();
  const int flag = t->GetFields().FindField("SALARY")->NullFlagOffset();
  int diff = 0;
  struct Case { std::uint8_t fa; double va; std::uint8_t fb; double vb; int sign; };
  for (const Case& c : {Case{1, 1, 1, 2, -1}, Case{1, 5, 1, 5, 0}, Case{1, 9, 2, 0, -1}, Case{2, 0, 0, 0, -1},
                        Case{0, 0, 4, 0, -1}, Case{0, 0, 0, 0, 0}}) {
    std::memcpy(a.data() + f->DataOffset(), &c.va, 8);
    std::memcpy(b.data() + f->DataOffset(), &c.vb, 8);
    a[static_cast<size_t>(flag)] = c.fa;
    b[static_cast<size_t>(flag)] = c.fb;
    const int r = t->InternalCompareRecords(a.data(), b.data(), diff, false, false, fields);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << int(c.fa) << "/" << int(c.fb);
    EXPECT_EQ(diff, c.sign == 0 ? -1 : 0);
  }
}

TEST(SearchIndexes, AnEarlierLongerIndexIsChosenForAFieldList) {
  TCursorDb env;
  auto t = CreateTable(env.db, "STAFF", true, {{"Name", ftString, 10}, {"Dept", ftString, 10}, {"Salary", ftFloat, 0}},
                       {{"Full", "Name;Dept;Salary", {}}, {"Pair", "Name;Dept", {}}});
  AnsiString name;
  t->FindIndexForFields("name;DEPT", name);
  EXPECT_EQ(name, "Full");
  EXPECT_UDB_ERROR(t->FindIndexForFields("Dept", name), 9997);
  TIndexDefs defs(t.get());
  TIndexDef* d = defs.AddIndexDef();
  t->GetIndexDef(1, d);
  EXPECT_EQ(d->Fields(), "Name;Dept");
  EXPECT_FALSE(d->Options().Contains(ixUnique));
}

INSTANTIATE_TEST_SUITE_P(Tables, Search, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Memory" : "Disk"; });

}  // namespace

namespace {

// Every comparison of a filter answered from an index, ascending and
// descending, against the values themselves.
TEST(IndexConditions, EachComparisonCollectsExactlyTheRecordsThatSatisfyIt) {
  TCursorDb env;
  TIndexOptions desc;
  desc << ixDescending;
  auto t = CreateTable(env.db, "V", true, {{"ID", ftInteger, 0}, {"V", ftInteger, 0}, {"S", ftString, 8}},
                       {{"ByV", "V", {}}, {"ByVDesc", "V", desc}, {"ByS", "S", {}}});
  std::map<int, std::pair<int, std::string>> rows;  // id -> (v or -1 for null, s)
  const char* strings[] = {"ab", "abc", "b", "a", "abd", "ba"};
  for (int id = 1; id <= 36; ++id) {
    const int v = id % 7 == 0 ? -1 : id % 6;
    rows[id] = {v, strings[id % 6]};
    t->InitRecBuf();
    SetField(*t, "ID", id);
    if (v >= 0) SetField(*t, "V", v);
    SetField(*t, "S", strings[id % 6]);
    t->AddRecord(false);
  }
  auto idsOf = [&](const std::vector<TUdbAddr>& addresses) {
    std::set<int> ids;
    std::vector<std::uint8_t> r(static_cast<size_t>(t->GetRecBufSize()));
    for (TUdbAddr a : addresses) {
      t->ReadRecordAt(a, r.data());
      Variant v;
      t->DataSetGetFieldDataFromRecBufAsVariant(r.data(), t->FieldIndexOf("ID"), v);
      ids.insert(v.AsInteger());
    }
    EXPECT_EQ(ids.size(), addresses.size());
    return ids;
  };
  struct Case {
    int op;
    std::vector<Variant> constants;
    std::function<bool(int)> holds;  // on V (-1 = null)
  };
  const std::vector<Case> cases = {
      {1, {}, [](int v) { return v < 0; }},
      {2, {}, [](int v) { return v >= 0; }},
      {3, {3}, [](int v) { return v == 3; }},
      {4, {3}, [](int v) { return v == 3; }},  // the list of =, to be complemented
      {5, {3}, [](int v) { return v > 3; }},
      {6, {3}, [](int v) { return v >= 0 && v < 3; }},
      {7, {3}, [](int v) { return v >= 3; }},
      {8, {3}, [](int v) { return v >= 0 && v <= 3; }},
      {31, {1, 4, 9}, [](int v) { return v == 1 || v == 4; }},
      {5, {9}, [](int) { return false; }},
      {6, {0}, [](int) { return false; }},
  };
  for (const char* index : {"ByV", "ByVDesc"}) {
    for (const Case& c : cases) {
      bool complement = false;
      const std::set<int> got = idsOf(t->CollectConditionAddresses(index, c.op, c.constants, complement));
      std::set<int> expected;
      for (const auto& [id, row] : rows)
        if (c.holds(row.first)) expected.insert(id);
      EXPECT_EQ(got, expected) << index << " op " << c.op;
      EXPECT_EQ(complement, c.op == 4);
    }
  }
  bool complement = false;
  const std::set<int> like = idsOf(t->CollectConditionAddresses("ByS", 30, {AnsiString("ab")}, complement));
  std::set<int> expected;
  for (const auto& [id, row] : rows)
    if (row.second.rfind("ab", 0) == 0) expected.insert(id);
  EXPECT_EQ(like, expected);
  EXPECT_UDB_ERROR(t->CollectConditionAddresses("ByV", 9, {1}, complement), 8581);
}

}  // namespace

// ============================================================================
// key searches, ranges and deletes over tables of many leaves
// ============================================================================

namespace {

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

// A staff table of `rows` rows: CODE a unique integer, DEPT one of 40
// department codes, NAME long enough that each index spans many nodes.
// Rows are appended in a scattered order of codes; dept(code) and
// name(code) give each row's other values.
struct TStaff {
  static std::string Dept(int code) { return "D" + std::to_string(100 + (code * 7) % 40); }
  // Digits only, so the index's order is the order of the bytes.
  static std::string Name(int code) {
    char text[16];
    std::snprintf(text, sizeof text, "N%02d%05d", code % 97, code);
    return text;
  }
  static void Create(TUdbDataBase& db, int rows) {
    TUdbTable t;
    t.SetDataBase(&db);
    t.SetTableName("staff");
    t.FieldDefs()->Add("CODE", ftInteger);
    t.FieldDefs()->Add("DEPT", ftString, 4);
    t.FieldDefs()->Add("NAME", ftString, 60);
    t.FieldDefs()->Add("PAY", ftFloat);
    t.IndexDefs()->Add("PK", "CODE", TIndexOptions() << ixPrimary);
    t.IndexDefs()->Add("ByDept", "DEPT", TIndexOptions());
    t.IndexDefs()->Add("ByName", "NAME", TIndexOptions());
    t.CreateTable();
    t.Open();
    db.StartTransaction();
    for (int i = 0; i < rows; ++i) {
      const int code = (i * 7919) % rows;
      t.Append();
      t.FieldByName("CODE")->SetAsInteger(code);
      t.FieldByName("DEPT")->SetAsString(Dept(code));
      t.FieldByName("NAME")->SetAsString(Name(code) + std::string(40, 'x'));
      t.FieldByName("PAY")->SetAsFloat(code * 0.5);
      t.Post();
    }
    db.Commit();
  }
};

std::vector<int> WalkCodes(TUdbTable& t, bool backwards = false) {
  std::vector<int> codes;
  if (backwards) {
    for (t.Last(); !t.Bof(); t.Prior()) codes.push_back(t.FieldByName("CODE")->AsInteger());
  } else {
    for (t.First(); !t.Eof(); t.Next()) codes.push_back(t.FieldByName("CODE")->AsInteger());
  }
  return codes;
}

// Every index of the staff table walks in its order over exactly the kept
// rows (by name also backwards), and key searches find kept rows only.
void ExpectStaffIndexes(TUdbTable& t, const std::vector<bool>& kept) {
  const int kRows = static_cast<int>(kept.size());
  std::vector<int> byCode, byDept, byName;
  for (int c = 0; c < kRows; ++c)
    if (kept[static_cast<size_t>(c)]) byCode.push_back(c), byDept.push_back(c), byName.push_back(c);
  std::stable_sort(byName.begin(), byName.end(), [](int x, int y) { return TStaff::Name(x) < TStaff::Name(y); });
  t.SetIndexName("PK");
  EXPECT_EQ(WalkCodes(t), byCode);
  t.SetIndexName("ByName");
  EXPECT_EQ(WalkCodes(t), byName);
  std::vector<int> back = WalkCodes(t, true);
  std::reverse(back.begin(), back.end());
  EXPECT_EQ(back, byName);
  t.SetIndexName("ByDept");
  std::vector<int> depts = WalkCodes(t);
  EXPECT_EQ(depts.size(), byDept.size());
  EXPECT_TRUE(std::is_sorted(depts.begin(), depts.end(),
                             [](int x, int y) { return TStaff::Dept(x) < TStaff::Dept(y); }));
  std::sort(depts.begin(), depts.end());
  EXPECT_EQ(depts, byCode);
  t.SetIndexName("PK");
  int wrong = 0;
  for (int c = 0; c < kRows; c += 7) wrong += t.FindKey({Variant(c)}) != kept[static_cast<size_t>(c)];
  t.SetIndexName("ByName");
  for (int c = 1; c < kRows; c += 11)
    wrong += t.FindKey({Variant(AnsiString(TStaff::Name(c) + std::string(40, 'x')))}) != kept[static_cast<size_t>(c)];
  EXPECT_EQ(wrong, 0);
}

}  // namespace

// A key search assigns the values to the fields of the index in use at
// the time: after a switch of index, a close and open (new field objects)
// and a restructure that puts the index on another field.
TEST(KeySearch, TheValuesGoToTheFieldsOfTheIndexAsItIsNow) {
  TDb env;
  {
    TUdbTable t;
    t.SetDataBase(&env.db);
    t.SetTableName("pairs");
    t.FieldDefs()->Add("A", ftString, 8);
    t.FieldDefs()->Add("B", ftString, 8);
    t.IndexDefs()->Add("ByA", "A", TIndexOptions());
    t.IndexDefs()->Add("ByB", "B", TIndexOptions());
    t.CreateTable();
    t.Open();
    for (const auto& [a, b] : std::vector<std::pair<const char*, const char*>>{{"a1", "b3"}, {"a2", "b2"}, {"a3", "b1"}}) {
      t.Append();
      t.FieldByName("A")->SetAsString(a);
      t.FieldByName("B")->SetAsString(b);
      t.Post();
    }
  }
  TUdbTable t;
  t.SetDataBase(&env.db);
  t.SetTableName("pairs");
  t.SetIndexName("ByA");
  t.Open();
  ASSERT_TRUE(t.FindKey({"a2"}));
  EXPECT_EQ(t.FieldByName("B")->AsString(), "b2");
  t.SetIndexName("ByB");
  ASSERT_TRUE(t.FindKey({"b1"}));
  EXPECT_EQ(t.FieldByName("A")->AsString(), "a3");
  EXPECT_FALSE(t.FindKey({"a2"}));
  t.Close();
  t.Open();
  ASSERT_TRUE(t.FindKey({"b3"}));
  EXPECT_EQ(t.FieldByName("A")->AsString(), "a1");
  t.SetRange({"b2"}, {"b3"});
  std::vector<std::string> inRange;
  for (t.First(); !t.Eof(); t.Next()) inRange.push_back(t.FieldByName("A")->AsString());
  EXPECT_EQ(inRange, (std::vector<std::string>{"a2", "a1"}));
  t.CancelRange();
  t.Close();

  // The index ByB now orders by A: the same name, another field.
  t.SetDataBase(nullptr);
  env.db.SetConnected(false);
  env.db.SetExclusive(true);
  env.db.SetConnected(true);
  t.SetDataBase(&env.db);
  TRestructureIndexDefs* indexes = t.GetRestructureIndexDefs();
  for (int i = 0; i < indexes->Count(); ++i)
    if (indexes->Items(i)->Name() == "ByB") indexes->Items(i)->SetFields("A");
  ASSERT_EQ(t.RestructureTable(), 0);
  t.SetIndexName("ByB");
  t.Open();
  ASSERT_TRUE(t.FindKey({"a3"}));
  EXPECT_EQ(t.FieldByName("B")->AsString(), "b1");
  EXPECT_FALSE(t.FindKey({"b1"}));
}

// Inside one transaction a second cursor of the same connection grows the
// table until its indexes gain levels, then shrinks it until they lose
// them again: the first cursor's key searches follow each change.
TEST(KeySearch, InsideATransactionASearchFollowsTheIndexesAnotherCursorReshaped) {
  TDb env;
  TStaff::Create(env.db, 20);
  TUdbTable reader, writer;
  for (TUdbTable* t : {&reader, &writer}) {
    t->SetDataBase(&env.db);
    t->SetTableName("staff");
    t->SetIndexName("PK");
    t->Open();
  }
  env.db.StartTransaction();
  ASSERT_TRUE(reader.FindKey({Variant(7)}));
  for (int code = 1000; code < 4000; ++code) {
    writer.Append();
    writer.FieldByName("CODE")->SetAsInteger(code);
    writer.FieldByName("DEPT")->SetAsString(TStaff::Dept(code));
    writer.FieldByName("NAME")->SetAsString(TStaff::Name(code) + std::string(40, 'y'));
    writer.Post();
  }
  for (int code : {1000, 2500, 3999}) {
    ASSERT_TRUE(reader.FindKey({Variant(code)})) << code;
    EXPECT_EQ(reader.FieldByName("DEPT")->AsString(), TStaff::Dept(code));
  }
  reader.SetIndexName("ByName");
  ASSERT_TRUE(reader.FindKey({Variant(AnsiString(TStaff::Name(3001) + std::string(40, 'y')))}));
  EXPECT_EQ(reader.FieldByName("CODE")->AsInteger(), 3001);
  for (int code = 1000; code < 4000; ++code) {
    ASSERT_TRUE(writer.FindKey({Variant(code)}));
    writer.Delete();
  }
  reader.SetIndexName("PK");
  EXPECT_FALSE(reader.FindKey({Variant(2500)}));
  ASSERT_TRUE(reader.FindKey({Variant(19)}));
  EXPECT_EQ(reader.RecordCount(), 20);
  env.db.Commit();
}

// SetRange over an index of duplicates (40 departments, 1,500 rows): the
// walk gives exactly the range's rows in index order, both ways, wherever
// the range's ends fall in the batches the walk reads; a range of no
// department, of one, of all and one whose start lies above its end.
TEST(Ranges, AWalkGivesExactlyTheRangesRowsWhereverItsEndsFall) {
  TDb env;
  constexpr int kRows = 1500;
  TStaff::Create(env.db, kRows);
  TUdbTable t;
  t.SetDataBase(&env.db);
  t.SetTableName("staff");
  t.SetIndexName("ByDept");
  t.Open();
  // Index order: department, then the order the rows were appended.
  std::vector<std::pair<std::string, int>> order;
  for (int i = 0; i < kRows; ++i) {
    const int code = (i * 7919) % kRows;
    order.emplace_back(TStaff::Dept(code), i);
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  const std::vector<std::pair<std::string, std::string>> ranges = {
      {"D100", "D100"}, {"D101", "D102"}, {"D117", "D131"}, {"D139", "D139"}, {"D100", "D139"},
      {"D000", "D999"}, {"D10", "D105"}, {"D125", "D120"}, {"D140", "D150"}, {"D000", "D099"},
      {"D110", "D110"}, {"D133", "D199"},
  };
  for (const auto& [lo, hi] : ranges) {
    SCOPED_TRACE(lo + ".." + hi);
    std::vector<int> expected;
    for (const auto& [dept, i] : order)
      if (dept >= lo && dept <= hi) expected.push_back((i * 7919) % kRows);
    t.SetRange({Variant(AnsiString(lo))}, {Variant(AnsiString(hi))});
    EXPECT_EQ(WalkCodes(t), expected);
    std::vector<int> back = WalkCodes(t, true);
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, expected);
    EXPECT_EQ(t.RecordCount(), static_cast<int>(expected.size()));
  }
  t.CancelRange();
  EXPECT_EQ(static_cast<int>(WalkCodes(t).size()), kRows);
}

// A third of 3,000 rows deleted by key in one transaction, in scattered
// order (leaves merge and give entries to their neighbours; the trees
// lose a level): after each delete the cursor stands on the next row in
// the order in use, or on the last row; afterwards every index walks its
// rows in order both ways, finds every row kept and none deleted, and the
// file opens again with its indexes agreeing.
TEST(Deletes, ByKeyEveryIndexStaysWholeAndTheCursorStandsOnTheNextRow) {
  constexpr int kRows = 3000;
  TMemFileSystem fs;
  TUdbDataBase db;
  db.SetFileSystem(&fs);
  db.SetDataBaseName("GZ.udb");
  db.CreateDatabase();
  db.SetConnected(true);
  TStaff::Create(db, kRows);
  std::vector<bool> kept(kRows, true);
  {
    TUdbTable t;
    t.SetDataBase(&db);
    t.SetTableName("staff");
    t.SetIndexName("PK");
    t.Open();
    std::mt19937 random(61);
    std::vector<int> doomed(kRows);
    for (int i = 0; i < kRows; ++i) doomed[static_cast<size_t>(i)] = i;
    std::shuffle(doomed.begin(), doomed.end(), random);
    doomed.resize(kRows / 3 + 500);
    db.StartTransaction();
    int wrongPlace = 0;
    for (size_t n = 0; n < doomed.size(); ++n) {
      const int code = doomed[n];
      if (n == kRows / 3) t.SetIndexName("ByName");  // the rest through another order
      if (!t.FindKey({n < kRows / 3 ? Variant(code) : Variant(AnsiString(TStaff::Name(code) + std::string(40, 'x')))})) {
        ADD_FAILURE() << "row " << code << " not found";
        continue;
      }
      t.Delete();
      kept[static_cast<size_t>(code)] = false;
      // The row after it in the order in use, or the last one.
      int expected = -1;
      if (n < kRows / 3) {
        for (int c = code + 1; c < kRows && expected < 0; ++c)
          if (kept[static_cast<size_t>(c)]) expected = c;
        for (int c = kRows - 1; c >= 0 && expected < 0; --c)
          if (kept[static_cast<size_t>(c)]) expected = c;
      } else {
        const std::string name = TStaff::Name(code);
        std::string best, last;
        for (int c = 0; c < kRows; ++c) {
          if (!kept[static_cast<size_t>(c)]) continue;
          const std::string other = TStaff::Name(c);
          if (other > name && (best.empty() || other < best)) best = other, expected = c;
        }
        if (expected < 0)
          for (int c = 0; c < kRows; ++c)
            if (kept[static_cast<size_t>(c)] && TStaff::Name(c) > last) last = TStaff::Name(c), expected = c;
      }
      if (t.FieldByName("CODE")->AsInteger() != expected) ++wrongPlace;
    }
    db.Commit();
    EXPECT_EQ(wrongPlace, 0);
  }
  {
    TUdbTable t;
    t.SetDataBase(&db);
    t.SetTableName("staff");
    t.Open();
    ExpectStaffIndexes(t, kept);
  }
  db.SetConnected(false);
  db.SetConnected(true);  // the open compares the indexes' counts
  TUdbTable t;
  t.SetDataBase(&db);
  t.SetTableName("staff");
  t.Open();
  ExpectStaffIndexes(t, kept);
}

// A delete removes the record's own entry from every other index, also
// where its neighbours carry the same values in other bytes (a name in
// another case on a case-blind index, equal under it), under a descending
// index, with null values, and on a unique index of two texts, whose last
// part is a text.  Rows are deleted by code in one transaction, half of
// them again after a rollback: every index then walks exactly the rows
// left in its order, and a name search finds each of them.
TEST(Deletes, ByKeyTakeTheRowsOwnEntryAmongValuesThatCollateEqual) {
  constexpr int kRows = 1800;
  static const char* const kNames[] = {"li ming", "LI MING", "Li Ming", "li ming ", "\xC0\xEE\xC3\xF7", "li mina"};
  auto nameOf = [](int code) { return std::string(kNames[(code * 5) % 6]); };
  auto unitOf = [](int code) { return code % 13 == 0 ? std::string() : "U" + std::to_string(code % 9); };
  TMemFileSystem fs;
  TUdbDataBase db;
  db.SetFileSystem(&fs);
  db.SetDataBaseName("GZ.udb");
  db.CreateDatabase();
  db.SetConnected(true);
  TUdbTable t;
  t.SetDataBase(&db);
  t.SetTableName("staff");
  t.FieldDefs()->Add("CODE", ftInteger);
  t.FieldDefs()->Add("NAME", ftString, 20);
  t.FieldDefs()->Add("UNIT", ftString, 4);
  t.FieldDefs()->Add("HIRED", ftDate);
  t.FieldDefs()->Add("TAG", ftString, 8);
  t.IndexDefs()->Add("PK", "CODE", TIndexOptions() << ixPrimary);
  t.IndexDefs()->Add("ByName", "NAME", TIndexOptions() << ixCaseInsensitive);
  t.IndexDefs()->Add("ByUnitHired", "UNIT;HIRED", TIndexOptions() << ixDescending);
  t.IndexDefs()->Add("ByNameTag", "NAME;TAG", TIndexOptions() << ixUnique << ixCaseInsensitive);
  t.CreateTable();
  t.Open();
  db.StartTransaction();
  for (int i = 0; i < kRows; ++i) {
    const int code = (i * 7919) % kRows;
    t.Append();
    t.FieldByName("CODE")->SetAsInteger(code);
    t.FieldByName("NAME")->SetAsString(AnsiString(nameOf(code)));
    if (!unitOf(code).empty()) t.FieldByName("UNIT")->SetAsString(AnsiString(unitOf(code)));
    if (code % 7 != 0) t.FieldByName("HIRED")->SetAsFloat(40000 + code % 5);
    t.FieldByName("TAG")->SetAsString(AnsiString((code % 2 ? "t" : "T") + std::to_string(code)));
    t.Post();
  }
  db.Commit();
  std::vector<int> doomed(kRows);
  for (int i = 0; i < kRows; ++i) doomed[static_cast<size_t>(i)] = i;
  std::shuffle(doomed.begin(), doomed.end(), std::mt19937(1104));
  doomed.resize(kRows / 2);
  std::set<int> kept;
  for (int c = 0; c < kRows; ++c) kept.insert(c);
  t.SetIndexName("PK");
  for (bool rollBack : {true, false}) {
    db.StartTransaction();
    const size_t count = rollBack ? doomed.size() : doomed.size() / 2;
    for (size_t i = 0; i < count; ++i) {
      ASSERT_TRUE(t.FindKey({Variant(doomed[i])})) << doomed[i];
      t.Delete();
    }
    if (rollBack) {
      db.Rollback();
    } else {
      db.Commit();
      for (size_t i = 0; i < count; ++i) kept.erase(doomed[i]);
    }
    for (const char* index : {"PK", "ByName", "ByUnitHired", "ByNameTag"}) {
      SCOPED_TRACE(std::string(index) + (rollBack ? " after the rollback" : " after the commit"));
      t.SetIndexName(index);
      std::vector<int> walked = WalkCodes(t);
      EXPECT_EQ(walked.size(), kept.size());
      std::sort(walked.begin(), walked.end());
      EXPECT_TRUE(std::equal(walked.begin(), walked.end(), kept.begin(), kept.end()));
      EXPECT_EQ(t.RecordCount(), static_cast<int>(kept.size()));
    }
    t.SetIndexName("ByNameTag");
    int wrong = 0;
    for (int c = 0; c < kRows; c += 3)
      wrong += t.FindKey({Variant(AnsiString(nameOf(c))), Variant(AnsiString((c % 2 ? "T" : "t") + std::to_string(c)))}) !=
               (kept.count(c) == 1);
    EXPECT_EQ(wrong, 0);
    t.SetIndexName("PK");
  }
}

// Thousands of scattered deletes rolled back leave every index as it was;
// a delete that fails half-way (after two of the three keys went) inside a
// transaction is undone whole while the deletes before it stay, and the
// transaction then commits the others.  The file's space accounts for
// every block after each end.
TEST(Deletes, ARolledBackRunAndADeleteFailingHalfWayLeaveEveryIndexWhole) {
  constexpr int kRows = 3000;
  TMemFileSystem fs;
  TUdbDataBase db;
  db.SetFileSystem(&fs);
  db.SetDataBaseName("GZ.udb");
  db.CreateDatabase();
  db.SetConnected(true);
  TStaff::Create(db, kRows);
  std::vector<bool> kept(kRows, true);
  std::vector<int> doomed(kRows);
  for (int i = 0; i < kRows; ++i) doomed[static_cast<size_t>(i)] = i;
  std::shuffle(doomed.begin(), doomed.end(), std::mt19937(1214));
  TUdbTable t;
  t.SetDataBase(&db);
  t.SetTableName("staff");
  t.SetIndexName("PK");
  t.Open();
  auto remove = [&](int code) {
    ASSERT_TRUE(t.FindKey({Variant(code)})) << code;
    t.Delete();
  };
  db.StartTransaction();
  for (int n = 0; n < 2000; ++n) remove(doomed[static_cast<size_t>(n)]);
  EXPECT_EQ(t.RecordCount(), kRows - 2000);
  db.Rollback();
  ExpectStaffIndexes(t, kept);
  t.Close();
  EXPECT_EQ(CheckFileSpace(db), std::vector<std::string>{});

  t.SetIndexName("PK");
  t.Open();
  db.StartTransaction();
  for (int n = 0; n < 1200; ++n) {
    remove(doomed[static_cast<size_t>(n)]);
    kept[static_cast<size_t>(doomed[static_cast<size_t>(n)])] = false;
  }
  const int failing = doomed[1200];
  ASSERT_TRUE(t.FindKey({Variant(failing)}));
  t.OnChangeStepForTest = [](const AnsiString& step) {
    if (step == "unkey ByName") throw std::runtime_error("the delete fails here");
  };
  EXPECT_THROW(t.Delete(), std::runtime_error);
  t.OnChangeStepForTest = nullptr;
  t.Cancel();
  ExpectStaffIndexes(t, kept);  // the failed delete undone whole, the others kept
  t.SetIndexName("PK");
  for (int n = 1201; n < 1500; ++n) {
    remove(doomed[static_cast<size_t>(n)]);
    kept[static_cast<size_t>(doomed[static_cast<size_t>(n)])] = false;
  }
  db.Commit();
  ExpectStaffIndexes(t, kept);
  t.Close();
  EXPECT_EQ(CheckFileSpace(db), std::vector<std::string>{});
  db.SetConnected(false);
  db.SetConnected(true);  // the open compares the indexes' counts
  TUdbTable again;
  again.SetDataBase(&db);
  again.SetTableName("staff");
  again.Open();
  ExpectStaffIndexes(again, kept);
}
