// The table component over a database file: the operations the payroll
// program relies on (open on an index, walk, edit/insert/append/delete,
// bookmarks, filters, Locate/Lookup, field access), key search and ranges,
// master-detail, blobs, dates, restructuring and transactions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "CatalogueCheck.h"
#include "MemFileSystem.h"
#include "UdbTestSupport.h"
#include "Udb/DBLogger.h"
#include "Udb/RestructureDefs.h"
#include "Udb/UdbDataBase.h"
#include "Udb/UdbTable.h"
#include "Udb/catalog/TableDef.h"
#include "Udb/index/BTree.h"
#include "Udb/index/IndexManager.h"
#include "Udb/index/SearchKeys.h"
#include "Udb/record/TableHeader.h"
#include "Udb/record/RecordFormat.h"
#include "platform/core/Streams.h"
#include "platform/core/TextForm.h"
#include "platform/data/BlobStream.h"
#include "platform/data/DataSource.h"
#include "platform/data/Fields.h"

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

// A table shaped like the payroll table "gzk": codes, names, a boolean,
// pay items; index on the employee code.
void CreateGzk(TUdbDataBase& db, int payItems = 5) {
  TUdbTable t;
  t.SetDataBase(&db);
  t.SetTableName("gzk");
  t.FieldDefs()->Add("YLBXH", ftString, 6);
  t.FieldDefs()->Add("ZGBH", ftString, 15);
  t.FieldDefs()->Add("XM", ftString, 8);
  t.FieldDefs()->Add("DB_FLAG", ftBoolean);
  t.FieldDefs()->Add("ZGQK", ftString, 30);
  for (int i = 1; i <= payItems; ++i) {
    char name[4];
    std::snprintf(name, sizeof name, "F%02d", i);
    t.FieldDefs()->Add(name, ftFloat);
  }
  t.IndexDefs()->Add("GzkIndex1", "ZGBH", TIndexOptions());
  t.CreateTable();
}

// Opens t on the table CreateGzk made, in code order.
void OpenGzk(TUdbDataBase& db, TUdbTable& t) {
  t.SetDataBase(&db);
  t.SetTableName("gzk");
  t.SetIndexName("GzkIndex1");
  t.Open();
}

// The code of the walk tests' row i: "01" and five digits.
std::string WalkCode(int i) {
  char c[16];
  std::snprintf(c, sizeof c, "01%05d", i);
  return c;
}

struct TRow {
  const char* code;
  const char* name;
  const char* kind;
  double f01;
};

const std::vector<TRow> kRows = {
    {"0101001", "张三", "在职", 1000}, {"0101002", "李四", "在职", 1200}, {"0102001", "王五", "退休", 900},
    {"0102002", "赵六", "在职", 1500}, {"0201001", "Smith", "退休", 800},
};

class GzkTable : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateGzk(env.db);
    t.SetDataBase(&env.db);
    t.SetTableName("gzk");
    t.SetIndexName("GzkIndex1");
    t.Open();
    for (const TRow& r : kRows) {
      t.Append();
      t.FieldByName("ZGBH")->SetAsString(r.code);
      t.FieldByName("XM")->SetAsString(r.name);
      t.FieldByName("ZGQK")->SetAsString(r.kind);
      t.FieldByName("F01")->SetAsFloat(r.f01);
      t.Post();
    }
    t.First();
  }
  std::vector<std::string> Codes() {
    std::vector<std::string> out;
    t.First();
    while (!t.Eof()) {
      out.push_back(t.FieldByName("ZGBH")->AsString());
      t.Next();
    }
    return out;
  }
  // Opens the table again with its stored fields and a calculated text
  // field "CALC" beside them.
  void OpenWithCalculatedField() {
    t.Close();
    for (int i = 0; i < t.FieldDefs()->Count(); ++i) t.FieldDefs()->Items(i)->CreateField(&t);
    TField* calc = CreateFieldOfType(ftString, &t);
    calc->SetFieldName("CALC");
    calc->SetFieldKind(fkCalculated);
    calc->SetDataSet(&t);
    t.Open();
  }
  TDb env;
  TUdbTable t;
};

TEST_F(GzkTable, WalksInIndexOrderBothWaysWithCountsAndPositions) {
  EXPECT_EQ(Codes(), (std::vector<std::string>{"0101001", "0101002", "0102001", "0102002", "0201001"}));
  EXPECT_EQ(t.RecordCount(), 5);
  t.Last();
  EXPECT_EQ(t.FieldByName("XM")->AsString(), "Smith");
  EXPECT_EQ(t.RecNo(), 5);
  std::vector<std::string> back;
  while (!t.Bof()) {
    back.push_back(t.FieldByName("ZGBH")->AsString());
    t.Prior();
  }
  EXPECT_EQ(back.size(), 5u);
  EXPECT_EQ(back.front(), "0201001");
  EXPECT_EQ(back.back(), "0101001");
  t.SetRecNo(3);
  EXPECT_EQ(t.FieldByName("ZGBH")->AsString(), "0102001");
}

TEST_F(GzkTable, FieldAccessReadsNullNumbersAsZeroAndBooleans) {
  EXPECT_EQ(t.FieldByName("F02")->AsFloat(), 0.0);
  EXPECT_TRUE(t.FieldByName("F02")->IsNull());
  EXPECT_EQ(t.FieldByName("F01")->AsInteger(), 1000);
  t.Edit();
  t.FieldByName("DB_FLAG")->SetAsBoolean(true);
  t.FieldByName("F02")->SetAsInteger(42);
  t.Post();
  t.Close();
  t.Open();
  EXPECT_TRUE(t.FieldByName("DB_FLAG")->AsBoolean());
  EXPECT_EQ(t.FieldByName("F02")->AsFloat(), 42.0);
  EXPECT_EQ(t.FieldByName("XM")->AsString(), "张三");
}

// Numbers of every stored kind and texts read back as stored, a null as
// null, in browse and in edit; the same table object opened on another
// table, whose fields lie elsewhere in the record and whose text is wider,
// reads that table's values.
TEST(UdbTableNumbers, EachNumberKindReadsItsStoredValueAndANullAsNullOnEveryTableTheObjectOpens) {
  struct TKind {
    const char* name;
    TFieldType type;
  };
  const std::vector<TKind> kinds = {{"I", ftInteger}, {"S", ftSmallint}, {"W", ftWord},
                                    {"F", ftFloat},   {"C", ftCurrency}, {"A", ftAutoInc}};
  // Each table puts a text of its own width before the numbers, and the
  // second takes them in the reverse order.
  const auto create = [&](TUdbDataBase& db, const char* name, int textSize, bool reversed) {
    TUdbTable t;
    t.SetDataBase(&db);
    t.SetTableName(name);
    t.FieldDefs()->Add("K", ftString, 8);
    t.FieldDefs()->Add("TXT", ftString, textSize);
    for (size_t i = 0; i < kinds.size(); ++i) {
      const TKind& k = kinds[reversed ? kinds.size() - 1 - i : i];
      t.FieldDefs()->Add(k.name, k.type);
    }
    t.IndexDefs()->Add("ByK", "K", TIndexOptions());
    t.CreateTable();
  };
  // Row r of table n: every number set but one (the kind r mod 5 is left
  // null; the auto-increment numbers itself).
  const auto value = [](int n, int r, int k) { return n * 1000 + r * 10 + k; };
  // The text of row r: null, empty, a full-width text filling the field,
  // a shorter one; table 1's field holds 3 bytes, table 2's 40.
  const auto text = [](int n, int r) -> std::string {
    const std::string wide = "工资表工资表工资表工资表工资表工资表工资表";  // 42 bytes
    switch (r % 4) {
      case 0: return "";
      case 1: return n == 1 ? "abc" : wide.substr(0, 40);
      case 2: return n == 1 ? "张" : "张三" + std::to_string(r);
      default: return std::to_string(r % 10);
    }
  };
  const auto fill = [&](TUdbTable& t, int n) {
    for (int r = 0; r < 12; ++r) {
      t.Append();
      t.FieldByName("K")->SetAsString(WalkCode(r).c_str());
      if (r % 4 != 0) t.FieldByName("TXT")->SetAsString(text(n, r).c_str());
      for (int k = 0; k < 5; ++k)
        if (k != r % 5) t.FieldByName(kinds[k].name)->SetAsFloat(value(n, r, k));
      t.Post();
    }
  };
  const auto check = [&](TUdbTable& t, int n) {
    int r = 0;
    for (t.First(); !t.Eof(); t.Next(), ++r) {
      SCOPED_TRACE("table " + std::to_string(n) + " row " + std::to_string(r));
      for (int k = 0; k < 5; ++k) {
        TField* f = t.FieldByName(kinds[k].name);
        if (k == r % 5) {
          EXPECT_TRUE(f->AsVariant().IsNull()) << kinds[k].name;
          EXPECT_EQ(f->AsFloat(), 0.0) << kinds[k].name;
        } else {
          EXPECT_EQ(f->AsFloat(), value(n, r, k)) << kinds[k].name;
        }
      }
      EXPECT_EQ(t.FieldByName("A")->AsInteger(), r + 1);
      EXPECT_EQ(std::string(t.FieldByName("TXT")->AsString()), text(n, r));
      EXPECT_EQ(t.FieldByName("TXT")->IsNull(), r % 4 == 0);
      EXPECT_EQ(std::string(t.FieldByName("K")->AsString()), WalkCode(r));
    }
    EXPECT_EQ(r, 12);
    // In edit the read gives the value being written, before the post.
    t.First();
    t.Edit();
    t.FieldByName("F")->SetAsFloat(-2.5);
    t.FieldByName("I")->Clear();
    t.FieldByName("TXT")->SetAsString("1");
    EXPECT_EQ(t.FieldByName("F")->AsFloat(), -2.5);
    EXPECT_TRUE(t.FieldByName("I")->AsVariant().IsNull());
    EXPECT_EQ(std::string(t.FieldByName("TXT")->AsString()), "1");
    t.FieldByName("TXT")->Clear();
    EXPECT_EQ(std::string(t.FieldByName("TXT")->AsString()), "");
    EXPECT_TRUE(t.FieldByName("TXT")->AsVariant().IsNull());
    t.Cancel();
    EXPECT_EQ(t.FieldByName("F")->AsFloat(), value(n, 0, 3));
    EXPECT_TRUE(t.FieldByName("TXT")->IsNull());
  };
  TDb env;
  create(env.db, "N1", 3, false);
  create(env.db, "N2", 40, true);
  TUdbTable t;
  t.SetDataBase(&env.db);
  for (int n = 1; n <= 2; ++n) {
    t.SetTableName(n == 1 ? "N1" : "N2");
    t.SetIndexName("ByK");
    t.Open();
    fill(t, n);
    check(t, n);
    t.Close();
  }
  t.SetTableName("N1");
  t.Open();
  check(t, 1);
}

// Fields of every stored kind side by side, each row first filled with
// values of every bit set, some fields then made null, then given their
// own values: each value lands in its own bytes only, a field set after a
// null is present again, a shorter text leaves nothing of the longer one.
// Read back from a new table component, found by key, after an edit too.
TEST(UdbTableFields, EachValueSetLandsInItsOwnBytesAndReadsBackWhole) {
  TDb env;
  {
    TUdbTable t;
    t.SetDataBase(&env.db);
    t.SetTableName("kinds");
    t.FieldDefs()->Add("ID", ftInteger);
    t.FieldDefs()->Add("S", ftSmallint);
    t.FieldDefs()->Add("W", ftWord);
    t.FieldDefs()->Add("B", ftBoolean);
    t.FieldDefs()->Add("F", ftFloat);
    t.FieldDefs()->Add("C", ftCurrency);
    t.FieldDefs()->Add("D", ftDate);
    t.FieldDefs()->Add("T", ftTime);
    t.FieldDefs()->Add("DT", ftDateTime);
    t.FieldDefs()->Add("NAME", ftString, 8);
    t.FieldDefs()->Add("TAIL", ftSmallint);
    t.IndexDefs()->Add("ById", "ID", TIndexOptions() << ixUnique);
    t.CreateTable();
  }
  struct TKinds {
    int id, s, w;
    bool b;
    double f, c, d, t, dt;
    const char* name;
    int tail;
  };
  const std::vector<TKinds> rows = {
      {1, -2, 3, false, -0.5, 12.34, 45000, 0.25, 45000.5, "", -1},
      {2, 32767, 65535, true, 1e300, -99.99, 2, 0.999, 1.75, "a", 0},
      {-3, -32768, 0, false, 0, 0, 2958465, 0, 45001.125, "职工编号", 12345},
  };
  const std::vector<const char*> nulledFirst = {"S", "F", "D", "NAME", "TAIL"};
  auto noise = [](TUdbTable& t) {
    t.FieldByName("S")->SetAsInteger(-1);
    t.FieldByName("W")->SetAsInteger(65535);
    t.FieldByName("B")->SetAsBoolean(true);
    for (const char* n : {"F", "C"}) t.FieldByName(n)->SetAsFloat(-1.0 / 3);
    for (const char* n : {"D", "T", "DT"}) t.FieldByName(n)->SetAsDateTime(TDateTime(9999.0));
    t.FieldByName("NAME")->SetAsString("xxxxxxxx");
    t.FieldByName("TAIL")->SetAsInteger(-1);
  };
  // Each field set after the one behind it (a value spilling over its end
  // would change a field already set), or in the other order.
  using TSetter = std::function<void(TUdbTable&, const TKinds&)>;
  const std::vector<TSetter> setters = {
      [](TUdbTable& t, const TKinds& r) { t.FieldByName("S")->SetAsInteger(r.s); },
      [](TUdbTable& t, const TKinds& r) { t.FieldByName("W")->SetAsInteger(r.w); },
      [](TUdbTable& t, const TKinds& r) { t.FieldByName("B")->SetAsBoolean(r.b); },
      [](TUdbTable& t, const TKinds& r) { t.FieldByName("F")->SetAsFloat(r.f); },
      [](TUdbTable& t, const TKinds& r) { t.FieldByName("C")->SetAsCurrency(r.c); },
      [](TUdbTable& t, const TKinds& r) { t.FieldByName("D")->SetAsDateTime(TDateTime(r.d)); },
      [](TUdbTable& t, const TKinds& r) { t.FieldByName("T")->SetAsDateTime(TDateTime(r.t)); },
      [](TUdbTable& t, const TKinds& r) { t.FieldByName("DT")->SetAsDateTime(TDateTime(r.dt)); },
      [](TUdbTable& t, const TKinds& r) { t.FieldByName("NAME")->SetAsString(r.name); },
      [](TUdbTable& t, const TKinds& r) { t.FieldByName("TAIL")->SetAsInteger(r.tail); },
  };
  auto give = [&](TUdbTable& t, const TKinds& r, bool lastFirst) {
    if (lastFirst)
      for (auto s = setters.rbegin(); s != setters.rend(); ++s) (*s)(t, r);
    else
      for (const TSetter& s : setters) s(t, r);
  };
  auto check = [](TUdbTable& t, const TKinds& r) {
    SCOPED_TRACE(r.id);
    for (const char* n : {"S", "W", "B", "F", "C", "D", "T", "DT", "TAIL"})
      EXPECT_FALSE(t.FieldByName(n)->IsNull()) << n;
    EXPECT_EQ(t.FieldByName("S")->AsInteger(), r.s);
    EXPECT_EQ(t.FieldByName("W")->AsInteger(), r.w);
    EXPECT_EQ(t.FieldByName("B")->AsBoolean(), r.b);
    EXPECT_EQ(t.FieldByName("F")->AsFloat(), r.f);
    EXPECT_EQ(t.FieldByName("C")->AsCurrency(), r.c);
    EXPECT_EQ(static_cast<double>(t.FieldByName("D")->AsDateTime()), r.d);
    EXPECT_NEAR(static_cast<double>(t.FieldByName("T")->AsDateTime()), r.t, 1e-8);
    EXPECT_NEAR(static_cast<double>(t.FieldByName("DT")->AsDateTime()), r.dt, 1e-8);
    EXPECT_EQ(t.FieldByName("NAME")->AsString(), r.name);
    EXPECT_EQ(t.FieldByName("TAIL")->AsInteger(), r.tail);
  };
  {
    TUdbTable t;
    t.SetDataBase(&env.db);
    t.SetTableName("kinds");
    t.Open();
    for (const TKinds& r : rows) {
      t.Append();
      t.FieldByName("ID")->SetAsInteger(r.id);
      noise(t);
      for (const char* n : nulledFirst) t.FieldByName(n)->Clear();
      give(t, r, true);
      t.Post();
    }
  }
  TUdbTable t;
  t.SetDataBase(&env.db);
  t.SetTableName("kinds");
  t.SetIndexName("ById");
  t.Open();
  for (const TKinds& r : rows) {
    ASSERT_TRUE(t.FindKey({Variant(r.id)})) << r.id;
    check(t, r);
  }
  // The same through an edit: the row of the first case takes the last's
  // values over noise and nulls.
  TKinds edited = rows.back();
  edited.id = rows.front().id;
  ASSERT_TRUE(t.FindKey({Variant(edited.id)}));
  t.Edit();
  noise(t);
  for (const char* n : nulledFirst) t.FieldByName(n)->Clear();
  give(t, edited, false);
  t.Post();
  t.Close();
  t.Open();
  ASSERT_TRUE(t.FindKey({Variant(edited.id)}));
  check(t, edited);
  // A null set last stays null, its neighbours untouched.
  t.Edit();
  t.FieldByName("C")->Clear();
  t.Post();
  ASSERT_TRUE(t.FindKey({Variant(edited.id)}));
  EXPECT_TRUE(t.FieldByName("C")->IsNull());
  EXPECT_EQ(t.FieldByName("F")->AsFloat(), edited.f);
  EXPECT_EQ(static_cast<double>(t.FieldByName("D")->AsDateTime()), edited.d);
}

TEST_F(GzkTable, EditMovesTheRecordInItsIndexAndCancelRestores) {
  ASSERT_TRUE(t.Locate("ZGBH", "0101002", TLocateOptions()));
  t.Edit();
  t.FieldByName("ZGBH")->SetAsString("0300001");
  t.Post();
  EXPECT_EQ(t.FieldByName("XM")->AsString(), "李四");
  EXPECT_EQ(Codes(), (std::vector<std::string>{"0101001", "0102001", "0102002", "0201001", "0300001"}));
  t.First();
  t.Edit();
  t.FieldByName("XM")->SetAsString("改名");
  t.Cancel();
  EXPECT_EQ(t.FieldByName("XM")->AsString(), "张三");
  // Next posts a pending edit before it moves.
  t.Edit();
  t.FieldByName("F01")->SetAsFloat(1);
  t.Next();
  t.First();
  EXPECT_EQ(t.FieldByName("F01")->AsFloat(), 1.0);
}

// After a post that moved no key the cursor stays on its row, at its
// place; a post that takes the row out of the filter does not show it.
TEST_F(GzkTable, APostThatMovesNoKeyStaysOnItsRowUnlessTheFilterDropsIt) {
  ASSERT_TRUE(t.Locate("ZGBH", "0102001", TLocateOptions()));
  t.Edit();
  t.FieldByName("F01")->SetAsFloat(905);
  t.Post();
  EXPECT_EQ(t.FieldByName("ZGBH")->AsString(), "0102001");
  EXPECT_EQ(t.FieldByName("F01")->AsFloat(), 905.0);
  EXPECT_EQ(t.RecNo(), 3);
  t.Next();
  EXPECT_EQ(t.FieldByName("ZGBH")->AsString(), "0102002");
  t.Prior();
  t.Prior();
  EXPECT_EQ(t.FieldByName("ZGBH")->AsString(), "0101002");

  for (bool engineFilter : {true, false}) {
    SCOPED_TRACE(engineFilter ? "Filter" : "OnFilterRecord");
    if (engineFilter) {
      t.SetFilter("f01 >= 1000");
    } else {
      t.SetFilter("");
      t.SetOnFilterRecord([](TDataSet* ds, bool& accept) { accept = ds->FieldByName("F01")->AsFloat() >= 1000; });
    }
    t.SetFiltered(true);
    t.First();
    ASSERT_EQ(t.FieldByName("ZGBH")->AsString(), "0101001");
    t.Edit();
    t.FieldByName("F01")->SetAsFloat(5);
    t.Post();
    EXPECT_GE(t.FieldByName("F01")->AsFloat(), 1000.0) << t.FieldByName("ZGBH")->AsString();
    t.SetFiltered(false);
    t.SetOnFilterRecord(nullptr);
    ASSERT_TRUE(t.Locate("ZGBH", "0101001", TLocateOptions()));
    t.Edit();
    t.FieldByName("F01")->SetAsFloat(1000);
    t.Post();
  }
}

// A filter dropped without reading a row (a statement's scan is over)
// leaves the cursor where the walk stopped; from the next move on every
// row shows, counted and numbered without the filter.
TEST_F(GzkTable, AFilterDroppedInPlaceShowsEveryRowFromTheNextMove) {
  const std::vector<std::string> all = {"0101001", "0101002", "0102001", "0102002", "0201001"};
  for (bool walkedToTheEnd : {true, false}) {
    SCOPED_TRACE(walkedToTheEnd ? "after a walk to the end" : "on the first row");
    t.SetFilter("f01 >= 1000");
    t.SetFiltered(true);
    ASSERT_EQ(Codes(), (std::vector<std::string>{"0101001", "0101002", "0102002"}));
    if (!walkedToTheEnd) t.First();
    t.DropFilter();
    EXPECT_FALSE(t.Filtered());
    EXPECT_EQ(t.Filter(), "");
    EXPECT_EQ(t.RecordCount(), 5);
    t.Last();
    EXPECT_EQ(t.FieldByName("ZGBH")->AsString(), "0201001");
    t.Prior();
    t.Prior();
    EXPECT_EQ(t.FieldByName("ZGBH")->AsString(), "0102001");
    EXPECT_EQ(t.RecNo(), 3);
    EXPECT_EQ(Codes(), all);
  }
}

// A filter switched on for a caller that moves first reads no row while
// the table shows none (opened reading nothing); the walk then gives the
// filter's rows alone.  A table that shows a row goes to the first match
// at once, as SetFiltered takes it there.
TEST_F(GzkTable, AFilterSwitchedOnBeforeTheFirstMoveShowsOnlyItsRows) {
  const std::vector<std::string> matches = {"0102001", "0201001"};
  t.SetFilter("f01 < 1000");
  ASSERT_EQ(t.FieldByName("ZGBH")->AsString(), "0101001");  // refused by the filter
  t.SwitchFilterOn();
  EXPECT_TRUE(t.Filtered());
  EXPECT_EQ(t.FieldByName("ZGBH")->AsString(), "0102001");
  EXPECT_EQ(Codes(), matches);

  t.SetFiltered(false);
  t.Close();
  t.SetOpenUnread(true);
  t.Open();
  t.SetOpenUnread(false);
  ASSERT_EQ(t.RecordsInWindow(), 0);
  t.SwitchFilterOn();
  EXPECT_TRUE(t.Filtered());
  EXPECT_EQ(t.RecordsInWindow(), 0);
  EXPECT_EQ(Codes(), matches);
}

TEST_F(GzkTable, InsertAndDeleteKeepTheWindowOnNeighbours) {
  ASSERT_TRUE(t.Locate("ZGBH", "0102001", TLocateOptions()));
  t.Delete();
  EXPECT_EQ(t.FieldByName("ZGBH")->AsString(), "0102002");
  EXPECT_EQ(t.RecordCount(), 4);
  t.Insert();
  t.FieldByName("ZGBH")->SetAsString("0000001");
  t.Post();
  EXPECT_EQ(t.FieldByName("ZGBH")->AsString(), "0000001");
  EXPECT_EQ(Codes().front(), "0000001");
  t.Last();
  t.Delete();
  EXPECT_TRUE(t.Eof() || t.FieldByName("ZGBH")->AsString() == "0102002");
  EXPECT_EQ(t.RecordCount(), 4);
}

// After an append the row shown (and the window around it) is what a
// re-read from the file shows (Refresh): the new row where the cursor
// stands on it, or the neighbour that a range or filter leaves.  Codes are
// drawn with repeats, so rows share keys of the index.
TEST_F(GzkTable, AnAppendedRowShowsAsAReReadWouldShowIt) {
  enum TView { kPlain, kWindow, kRange, kFilter };
  for (TView view : {kPlain, kWindow, kRange, kFilter}) {
    for (bool inTransaction : {false, true}) {
      SCOPED_TRACE(std::to_string(view) + (inTransaction ? " in a transaction" : ""));
      TDataSource source(nullptr);
      TDataLink link;
      if (view == kWindow) {
        source.SetDataSet(&t);
        link.SetBufferCount(3);
        link.SetDataSource(&source);
      }
      if (view == kRange) t.SetRange({"0101002"}, {"0102002"});
      if (view == kFilter) {
        t.SetFilter("f01 >= 1000");
        t.SetFiltered(true);
      }
      // The row shown, its number and the window's codes.
      auto shown = [&] {
        std::string s = t.FieldByName("ZGBH")->AsString() + " " + t.FieldByName("XM")->AsString() + " #" +
                        std::to_string(t.RecNo());
        if (view != kWindow) return s;
        const int active = link.ActiveRecord();
        for (int i = 0; i < link.RecordCount(); ++i) {
          link.SetActiveRecord(i);
          s += " " + t.FieldByName("ZGBH")->AsString();
        }
        link.SetActiveRecord(active);
        return s;
      };
      std::mt19937 rng(17 + static_cast<unsigned>(view));
      if (inTransaction) env.db.StartTransaction();
      for (int i = 0; i < 40; ++i) {
        const std::string code = "010" + std::to_string(rng() % 3) + "00" + std::to_string(rng() % 4);
        const std::string name = "n" + std::to_string(i);
        t.Append();
        t.FieldByName("ZGBH")->SetAsString(code.c_str());
        t.FieldByName("XM")->SetAsString(name.c_str());
        t.FieldByName("F01")->SetAsFloat(rng() % 2 == 0 ? 500 : 1500);
        t.Post();
        const std::string posted = shown();
        if (view == kPlain || view == kWindow) {
          EXPECT_EQ(t.FieldByName("XM")->AsString(), name);
        }
        t.Refresh();
        ASSERT_EQ(posted, shown()) << "row " << i << " code " << code;
      }
      if (inTransaction) env.db.Rollback();
      if (view == kRange) t.CancelRange();
      t.SetFiltered(false);
      t.SetFilter("");
      link.SetDataSource(nullptr);
    }
  }
}

TEST_F(GzkTable, BookmarksReturnAndOrderConsistently) {
  t.Next();
  t.Next();
  TBookmark mark = t.GetBookmark();
  t.First();
  t.GotoBookmark(mark);
  EXPECT_EQ(t.FieldByName("ZGBH")->AsString(), "0102001");
  t.Next();
  TBookmark other = t.GetBookmark();
  const int ab = t.CompareBookmarks(mark, other), ba = t.CompareBookmarks(other, mark);
  EXPECT_NE(ab, 0);
  // An order, not just "different" (1 both ways): a grid keeps its marked
  // rows as a sorted list of bookmarks and finds them by binary search,
  // which an answer of 1 in both directions would break.
  EXPECT_EQ(ab, -ba);
  EXPECT_EQ(t.CompareBookmarks(mark, mark), 0);
  EXPECT_EQ(t.CompareBookmarks(nullptr, nullptr), 0);
  t.GotoBookmark(other);
  t.Delete();
  EXPECT_FALSE(t.BookmarkValid(other));
  EXPECT_TRUE(t.BookmarkValid(mark));
  TDataSet::FreeBookmark(mark);
  TDataSet::FreeBookmark(other);
}

TEST_F(GzkTable, ABookmarkFollowedFromEitherEndShowsItsOwnRecord) {
  // Walks that step off an end and then return by bookmark: the way a
  // grid re-reads its rows and the way numbering loops revisit them.
  std::vector<TBookmark> marks;
  for (t.First(); !t.Eof(); t.Next()) marks.push_back(t.GetBookmark());
  t.GotoBookmark(marks[1]);
  EXPECT_EQ(t.FieldByName("ZGBH")->AsString(), "0101002");
  t.Next();
  EXPECT_EQ(t.FieldByName("ZGBH")->AsString(), "0102001");
  for (t.Last(); !t.Bof(); t.Prior()) {
  }
  t.GotoBookmark(marks[3]);
  EXPECT_EQ(t.FieldByName("ZGBH")->AsString(), "0102002");
  for (TBookmark m : marks) TDataSet::FreeBookmark(m);
}

// A bookmark whose record another cursor deleted leads to the record
// nearest the key of the record in hand.  The record in hand was reached
// by a walk, forward or back, standing anywhere in its read-ahead batches
// (the first short ones, the longer ones after, just after a refill).
TEST(UdbTableWalk, ABookmarkOfADeletedRecordLeadsToTheRecordTheWalkStandsOn) {
  TDb env;
  CreateGzk(env.db);
  constexpr int kRowCount = 400;
  TUdbTable t;
  OpenGzk(env.db, t);
  for (int i = 0; i < kRowCount; ++i) {
    t.Append();
    t.FieldByName("ZGBH")->SetAsString(WalkCode(i));
    t.FieldByName("F01")->SetAsFloat(i);
    t.Post();
  }
  t.Close();
  struct TCase {
    int steps;  // Next from the first row, then Prior
    int back;
  };
  for (const TCase c : {TCase{3, 0}, TCase{11, 0}, TCase{31, 0}, TCase{75, 0}, TCase{160, 0}, TCase{398, 0},
                        TCase{398, 150}, TCase{200, 7}}) {
    SCOPED_TRACE(std::to_string(c.steps) + " on, " + std::to_string(c.back) + " back");
    TUdbTable walk, deleter;
    for (TUdbTable* u : {&walk, &deleter}) OpenGzk(env.db, *u);
    walk.Last();  // the row to delete: never one the walk stands on
    TBookmark mark = walk.GetBookmark();
    const std::string gone = walk.FieldByName("ZGBH")->AsString();
    walk.First();
    for (int i = 0; i < c.steps; ++i) walk.Next();
    for (int i = 0; i < c.back; ++i) walk.Prior();
    const std::string inHand = walk.FieldByName("ZGBH")->AsString();
    ASSERT_EQ(inHand, WalkCode(c.steps - c.back));
    ASSERT_TRUE(deleter.FindKey({Variant(AnsiString(gone))}));
    deleter.Delete();
    walk.GotoBookmark(mark);
    EXPECT_EQ(walk.FieldByName("ZGBH")->AsString(), inHand);
    EXPECT_DOUBLE_EQ(walk.FieldByName("F01")->AsFloat(), c.steps - c.back);
    TDataSet::FreeBookmark(mark);
    // The deleted row back for the next case.
    deleter.Append();
    deleter.FieldByName("ZGBH")->SetAsString(gone);
    deleter.FieldByName("F01")->SetAsFloat(kRowCount - 1);
    deleter.Post();
  }
}

// At every step of a walk, in key order or in the order of the file, on or
// back, the engine's record buffer holds the row the walk shows, read from
// the batches the walk goes through; a row edited mid-walk is saved whole
// and the walk goes on from it.  Codes are appended out of key order, so
// the two orders differ.
TEST(UdbTableWalk, TheEngineRecordIsTheRowTheWalkShowsAtEveryStep) {
  TDb env;
  CreateGzk(env.db);
  constexpr int kRowCount = 2500;
  TUdbTable t;
  OpenGzk(env.db, t);
  for (int i = 0; i < kRowCount; ++i) {
    const int n = i * 7 % kRowCount;
    t.Append();
    t.FieldByName("ZGBH")->SetAsString(WalkCode(n));
    t.FieldByName("F01")->SetAsFloat(n);
    t.Post();
  }
  const int zgbh = t.FieldIndexOf("ZGBH");
  const int f01 = t.FieldIndexOf("F01");
  int edits = 0;
  for (const bool fileOrder : {false, true}) {
    for (const bool back : {false, true}) {
      SCOPED_TRACE(std::string(fileOrder ? "file order" : "key order") + (back ? ", back" : ", on"));
      t.SetStorageOrder(fileOrder);
      std::vector<int> seen(kRowCount, 0);
      int steps = 0, differing = 0;
      for (back ? t.Last() : t.First(); !(back ? t.Bof() : t.Eof()); back ? t.Prior() : t.Next()) {
        Variant c, f;
        t.DataSetGetFieldDataFromRecBufAsVariant(t.RecBuf(), zgbh, c);
        t.DataSetGetFieldDataFromRecBufAsVariant(t.RecBuf(), f01, f);
        const std::string shown = t.FieldByName("ZGBH")->AsString();
        if (std::string(c.AsString()) != shown || f.AsDouble() != t.FieldByName("F01")->AsFloat()) ++differing;
        const int n = static_cast<int>(t.FieldByName("F01")->AsFloat());
        ASSERT_TRUE(n >= 0 && n < kRowCount) << shown;
        ASSERT_EQ(shown, WalkCode(n));
        ++seen[static_cast<size_t>(n)];
        if (++steps % 397 == 0) {
          t.Edit();
          t.FieldByName("F02")->SetAsFloat(t.FieldByName("F02")->AsFloat() + 1);
          t.Post();
          ++edits;
        }
      }
      EXPECT_EQ(differing, 0);
      EXPECT_EQ(steps, kRowCount);
      EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), kRowCount);
    }
  }
  t.SetStorageOrder(false);
  double editsSaved = 0;
  for (t.First(); !t.Eof(); t.Next()) editsSaved += t.FieldByName("F02")->AsFloat();
  EXPECT_EQ(editsSaved, edits);
  EXPECT_EQ(edits, 4 * (kRowCount / 397));
}

// A walk shown in a window of several rows (a grid's) with a calculated
// field: every step shows the next record in key order with its own
// calculated value, number and bookmark, the window holds the last rows
// stepped over in order, and a row edited inside the window (the cursor
// moved off the window's last row) does not make the next steps repeat or
// skip a record.  Batches of many records serve most of the steps.
TEST(UdbTableWalk, EveryStepOfAWindowedWalkShowsTheNextRecordWhole) {
  TDb env;
  CreateGzk(env.db);
  constexpr int kRowCount = 700;
  constexpr int kWindow = 3;
  {
    TUdbTable fill;
    OpenGzk(env.db, fill);
    for (int i = 0; i < kRowCount; ++i) {
      const int n = i * 11 % kRowCount;
      fill.Append();
      fill.FieldByName("ZGBH")->SetAsString(WalkCode(n));
      fill.FieldByName("F01")->SetAsFloat(n);
      fill.Post();
    }
  }
  TUdbTable t;
  t.SetDataBase(&env.db);
  t.SetTableName("gzk");
  t.SetIndexName("GzkIndex1");
  t.FieldDefs()->Update();
  for (int i = 0; i < t.FieldDefs()->Count(); ++i) t.FieldDefs()->Items(i)->CreateField(&t);
  TField* calc = CreateFieldOfType(ftFloat, &t);
  calc->SetFieldName("TWICE");
  calc->SetFieldKind(fkCalculated);
  calc->SetDataSet(&t);
  t.OnCalcFields = [](TDataSet* d) {
    d->FieldByName("TWICE")->SetAsFloat(2 * d->FieldByName("F01")->AsFloat());
  };
  t.Open();
  TDataSource source(nullptr);
  source.SetDataSet(&t);
  TDataLink link;
  link.SetDataSource(&source);
  link.SetBufferCount(kWindow);
  const auto windowRows = [&] {
    std::vector<std::string> rows;
    const int active = link.ActiveRecord();
    for (int i = 0; i < link.RecordCount(); ++i) {
      link.SetActiveRecord(i);
      rows.push_back(t.FieldByName("ZGBH")->AsString());
    }
    link.SetActiveRecord(active);
    return rows;
  };
  std::vector<TBookmark> marks;
  int n = 0;
  for (t.First(); !t.Eof(); t.Next(), ++n) {
    SCOPED_TRACE("step " + std::to_string(n));
    ASSERT_LT(n, kRowCount);
    ASSERT_EQ(t.FieldByName("ZGBH")->AsString(), WalkCode(n));
    ASSERT_EQ(t.FieldByName("F01")->AsFloat(), n);
    ASSERT_EQ(t.FieldByName("TWICE")->AsFloat(), 2.0 * n);
    ASSERT_EQ(t.RecNo(), n + 1);
    marks.push_back(t.GetBookmark());
    if (n % 13 == 5) {
      // The window's rows end with this one; its first rows are the ones
      // stepped over before it.
      std::vector<std::string> expected;
      for (int k = std::max(0, n - kWindow + 1); k <= n; ++k) expected.push_back(WalkCode(k));
      ASSERT_EQ(windowRows(), expected);
    }
    if (n % 17 == 9 || n % 19 == 4) {
      // An edit of the row before, inside the window, posted or cancelled
      // (the cursor stays on that row until the next move places it); then
      // back to this one.
      t.Prior();
      t.Edit();
      t.FieldByName("F02")->SetAsFloat(n);
      if (n % 17 == 9)
        t.Post();
      else
        t.Cancel();
      t.Next();
      ASSERT_EQ(t.FieldByName("ZGBH")->AsString(), WalkCode(n));
    }
  }
  EXPECT_EQ(n, kRowCount);
  link.SetDataSource(nullptr);
  for (const int k : {0, 1, 350, kRowCount - 1}) {
    t.GotoBookmark(marks[static_cast<size_t>(k)]);
    EXPECT_EQ(t.FieldByName("ZGBH")->AsString(), WalkCode(k));
    EXPECT_EQ(t.FieldByName("TWICE")->AsFloat(), 2.0 * k);
  }
}

TEST_F(GzkTable, AWindowGrownAfterAWalkOffEitherEndHoldsEachRecordOnce) {
  // A grid attached to a table whose cursor stepped off an end widens the
  // dataset's window: the records before (after) the one it holds are read
  // from that record, not from the end again.
  for (const bool offTheEnd : {true, false}) {
    if (offTheEnd) {
      t.Last();
      t.Next();
      ASSERT_TRUE(t.Eof());
    } else {
      t.First();
      t.Prior();
      ASSERT_TRUE(t.Bof());
    }
    TDataSource source(nullptr);
    source.SetDataSet(&t);
    TDataLink link;
    link.SetDataSource(&source);
    link.SetBufferCount(8);
    std::string rows;
    for (int i = 0; i < link.RecordCount(); ++i) {
      link.SetActiveRecord(i);
      rows += (i ? " " : "") + t.FieldByName("ZGBH")->AsString();
    }
    link.SetDataSource(nullptr);
    EXPECT_EQ(rows, "0101001 0101002 0102001 0102002 0201001") << (offTheEnd ? "after the last" : "before the first");
  }
}

TEST_F(GzkTable, FilterLikeAndEqualityCountAndWalk) {
  struct Case {
    const char* filter;
    int count;
  } cases[] = {
      {"zgbh like '0101%'", 2},
      {"ZGQK = '退休'", 2},
      {"(zgbh like '01%') and (ZGQK = '在职')", 3},
      {"zgbh like '02%' or xm = '张三'", 2},
  };
  for (const Case& c : cases) {
    t.SetFilter(c.filter);
    t.SetFiltered(true);
    EXPECT_EQ(t.RecordCount(), c.count) << c.filter;
    EXPECT_EQ(static_cast<int>(Codes().size()), c.count) << c.filter;
    t.SetFiltered(false);
  }
  EXPECT_EQ(t.RecordCount(), 5);
}

TEST_F(GzkTable, AFilteredTableChangedAfterGoingToABookmarkFiltersInItsOwnBuffer) {
  // Going to a bookmark checks the record in the filter's buffer; the
  // filter, rebuilt by the post and the delete, must still read into that
  // buffer and not into one freed on the way (the sanitizer build stops
  // at such a write).
  t.SetFilter("zgbh like '0101%'");
  t.SetFiltered(true);
  t.First();
  t.Next();
  const TBookmarkStr second = t.Bookmark();
  t.First();
  t.SetBookmark(second);
  EXPECT_EQ(t.FieldByName("XM")->AsString(), "李四");
  t.Edit();
  t.FieldByName("XM")->SetAsString("李四四");
  t.Post();
  EXPECT_EQ(t.RecordCount(), 2);
  t.First();
  t.SetBookmark(second);
  t.Delete();
  EXPECT_EQ(t.RecordCount(), 1);
  EXPECT_EQ(Codes(), std::vector<std::string>{"0101001"});
}

TEST_F(GzkTable, ARecordEditedOutOfTheFilterHasNoValidBookmarkUntilTheFilterGoes) {
  // Callers go back to a bookmark only when it is valid; a record the
  // filter now hides must not pass that test and then fail the move.
  t.SetFilter("zgbh like '0101%'");
  t.SetFiltered(true);
  t.First();
  TBookmark mark = t.GetBookmark();
  EXPECT_TRUE(t.BookmarkValid(mark));
  t.Edit();
  t.FieldByName("ZGBH")->SetAsString("0199001");
  t.Post();
  EXPECT_FALSE(t.BookmarkValid(mark));
  EXPECT_THROW(t.GotoBookmark(mark), EUdbDatabaseError);
  t.SetFiltered(false);
  EXPECT_TRUE(t.BookmarkValid(mark));
  t.GotoBookmark(mark);
  EXPECT_EQ(t.FieldByName("ZGBH")->AsString(), "0199001");
  TDataSet::FreeBookmark(mark);
}

TEST_F(GzkTable, OnFilterRecordAndFindNextFilterOnlyTheSearch) {
  t.SetOnFilterRecord([](TDataSet* ds, bool& accept) { accept = ds->FieldByName("F01")->AsFloat() >= 1000; });
  EXPECT_TRUE(t.FindFirst());
  EXPECT_EQ(t.FieldByName("ZGBH")->AsString(), "0101001");
  EXPECT_TRUE(t.FindNext());
  EXPECT_EQ(t.FieldByName("ZGBH")->AsString(), "0101002");
  EXPECT_TRUE(t.FindNext());
  EXPECT_EQ(t.FieldByName("ZGBH")->AsString(), "0102002");
  EXPECT_FALSE(t.FindNext());
  EXPECT_TRUE(t.FindLast());
  EXPECT_EQ(t.FieldByName("ZGBH")->AsString(), "0102002");
  EXPECT_EQ(t.RecordCount(), 5);  // not filtered outside the search
  t.SetFiltered(true);
  EXPECT_EQ(t.RecordCount(), 3);
}

// A filter's list and the record filter together: each step, count and
// position takes the rows both pass; the event set or taken away while the
// filter stays on counts from then on.
TEST_F(GzkTable, TheRecordFilterJudgesTheFiltersRowsFromWhenItIsSetToWhenItGoes) {
  const std::vector<std::string> both = {"0101001", "0101002", "0102002"};
  const std::vector<std::string> listed = {"0101001", "0101002", "0102001", "0102002"};
  auto backwards = [this] {
    std::vector<std::string> out;
    for (t.Last(); !t.Bof(); t.Prior()) out.insert(out.begin(), t.FieldByName("ZGBH")->AsString());
    return out;
  };
  t.SetFilter("zgbh like '010%'");
  t.SetFiltered(true);
  EXPECT_EQ(Codes(), listed);
  t.SetOnFilterRecord([](TDataSet* ds, bool& accept) { accept = ds->FieldByName("F01")->AsFloat() >= 1000; });
  EXPECT_EQ(Codes(), both);
  EXPECT_EQ(backwards(), both);
  EXPECT_EQ(t.RecordCount(), 3);
  EXPECT_FALSE(t.Locate("ZGBH", Variant("0102001"), TLocateOptions()));
  ASSERT_TRUE(t.Locate("ZGBH", Variant("0102002"), TLocateOptions()));
  t.Prior();
  EXPECT_EQ(t.FieldByName("ZGBH")->AsString(), "0101002");
  t.SetOnFilterRecord(nullptr);
  EXPECT_EQ(Codes(), listed);
  EXPECT_EQ(backwards(), listed);
  EXPECT_EQ(t.RecordCount(), 4);
}

TEST_F(GzkTable, LocateOptionsAndLookup) {
  TLocateOptions ci;
  ci << loCaseInsensitive;
  TLocateOptions partial;
  partial << loPartialKey;
  EXPECT_FALSE(t.Locate("XM", "smith", TLocateOptions()));
  EXPECT_TRUE(t.Locate("xm", "smith", ci));
  EXPECT_EQ(t.FieldByName("ZGBH")->AsString(), "0201001");
  EXPECT_TRUE(t.Locate("ZGBH", "0102", partial));
  EXPECT_EQ(t.FieldByName("ZGBH")->AsString(), "0102001");
  EXPECT_TRUE(t.Locate("ZGQK;F01", VarArrayOf({"在职", 1500.0}), TLocateOptions()));
  EXPECT_EQ(t.FieldByName("XM")->AsString(), "赵六");

  // A search text longer than the field finds nothing, not the value it
  // would be cut to.
  ASSERT_TRUE(t.Locate("XM", "Smith", TLocateOptions()));
  t.Edit();
  t.FieldByName("XM")->SetAsString("Smithson");  // fills the 8-byte field
  t.Post();
  EXPECT_FALSE(t.Locate("XM", "Smithsonx", partial));
  EXPECT_FALSE(t.Locate("XM", "Smithsonx", TLocateOptions()));
  EXPECT_TRUE(t.Locate("XM", "Smithso", partial));
  // Nor a stored value that the search text merely begins with.
  TLocateOptions partialCi = partial;
  partialCi << loCaseInsensitive;
  EXPECT_FALSE(t.Locate("ZGBH", "01010011", partialCi));
  EXPECT_FALSE(t.Locate("ZGBH", "01010011", partial));

  t.First();
  Variant v = t.Lookup("ZGBH", "0102001", "XM");
  EXPECT_EQ(v.AsString(), "王五");
  EXPECT_TRUE(t.Lookup("ZGBH", "9999", "XM").IsNull());
  EXPECT_EQ(t.FieldByName("ZGBH")->AsString(), "0101001");  // Lookup does not move
}

TEST_F(GzkTable, LocateOnACalculatedFieldIsRefused) {
  OpenWithCalculatedField();
  EXPECT_UDB_ERROR(t.Locate("CALC", "x", TLocateOptions()), 10000);
}

// A filter knows the fields its text names: a stored one by any case of
// its name, a calculated one as a field it cannot use, an absent one not
// at all.  Each text is looked at anew after the last.
TEST_F(GzkTable, AFilterFindsStoredFieldsInAnyCaseAndRefusesCalculatedOnes) {
  OpenWithCalculatedField();
  struct TCase {
    const char* filter;
    std::string error;  // empty: the codes
    std::vector<std::string> codes;
  };
  const TCase cases[] = {
      {"zgbh = '0101002'", "", {"0101002"}},
      {"Zgqk = '退休' and f01 < 900", "", {"0201001"}},
      {"CALC = 'x'", "Field 'CALC' cannot be used in a filter expression", {}},
      {"ZGBH = '0101001' or calc = 'x'", "Field 'CALC' cannot be used in a filter expression", {}},
      {"NOSUCH = 1", "Field 'NOSUCH' not found", {}},
      {"F01 >= 1200 and zGbH <> '0102002'", "", {"0101002"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.filter);
    t.SetFiltered(false);
    t.SetFilter(c.filter);
    std::string error;
    try {
      t.SetFiltered(true);
    } catch (const std::exception& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error);
    if (c.error.empty()) {
      EXPECT_EQ(Codes(), c.codes);
    }
  }
}

TEST_F(GzkTable, FindKeyNearestAndRanges) {
  EXPECT_TRUE(t.FindKey({"0102002"}));
  EXPECT_EQ(t.FieldByName("XM")->AsString(), "赵六");
  EXPECT_FALSE(t.FindKey({"0102003"}));
  t.FindNearest({"0102003"});
  EXPECT_EQ(t.FieldByName("ZGBH")->AsString(), "0201001");
  t.SetRange({"0101002"}, {"0102002"});
  EXPECT_EQ(Codes(), (std::vector<std::string>{"0101002", "0102001", "0102002"}));
  EXPECT_EQ(t.RecordCount(), 3);
  t.CancelRange();
  EXPECT_EQ(t.RecordCount(), 5);
}

// A table asked to open reading nothing shows no row (Bof and Eof) until
// it is moved; each way of moving then shows the rows a table opened as
// usual shows after the same move, and the next open without the request
// shows the first row at once.
TEST_F(GzkTable, AnOpenThatReadsNothingShowsNoRowUntilItsFirstMove) {
  struct TMove {
    const char* name;
    std::function<void(TUdbTable&)> move;
  };
  const TMove moves[] = {
      {"First", [](TUdbTable& u) { u.First(); }},
      {"Last", [](TUdbTable& u) { u.Last(); }},
      {"FindKey", [](TUdbTable& u) { u.FindKey({"0102001"}); }},
      {"FindNearest", [](TUdbTable& u) { u.FindNearest({"0102003"}); }},
      {"Locate", [](TUdbTable& u) { u.Locate("XM", Variant(AnsiString("李四")), TLocateOptions()); }},
      {"SetRange", [](TUdbTable& u) { u.SetRange({"0101002"}, {"0102001"}); }},
      {"Filter",
       [](TUdbTable& u) {
         u.SetFilter("f01 >= 1000");
         u.SetFiltered(true);
       }},
  };
  // The row shown, then the codes of the walk from there to the end.
  auto shownThenRest = [](TUdbTable& u) {
    std::vector<std::string> out;
    if (u.IsEmpty()) return out;
    out.push_back(u.FieldByName("ZGBH")->AsString());
    for (u.Next(); !u.Eof(); u.Next()) out.push_back(u.FieldByName("ZGBH")->AsString());
    return out;
  };
  for (const TMove& m : moves) {
    SCOPED_TRACE(m.name);
    TUdbTable usual, unread;
    OpenGzk(env.db, usual);
    unread.SetOpenUnread(true);
    OpenGzk(env.db, unread);
    EXPECT_TRUE(unread.Bof());
    EXPECT_TRUE(unread.Eof());
    EXPECT_TRUE(unread.IsEmpty());
    m.move(usual);
    m.move(unread);
    const std::vector<std::string> expected = shownThenRest(usual);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(shownThenRest(unread), expected);
    unread.Close();
    unread.SetOpenUnread(false);
    unread.Open();
    EXPECT_FALSE(unread.Eof());
    EXPECT_EQ(unread.FieldByName("ZGBH")->AsString(), "0101001");
  }
}

// A key search or locate that lands on a record reads it under one table
// lock: showing the one record it has read takes none; a window of
// several rows is read under one more.
TEST_F(GzkTable, AKeySearchOrLocateTakesTheTableLockOnceAndStillFillsTheWindow) {
  auto locks = [] { return UdbLogger().Counter("READLOCK") + UdbLogger().Counter("WRITELOCK"); };
  for (bool byLocate : {false, true}) {
    SCOPED_TRACE(byLocate ? "Locate" : "FindKey");
    auto find = [&](const char* code) {
      return byLocate ? t.Locate("ZGBH", Variant(AnsiString(code)), TLocateOptions()) : t.FindKey({code});
    };
    const int before = locks();
    ASSERT_TRUE(find("0102001"));
    EXPECT_EQ(locks(), before + 1);
    EXPECT_EQ(t.FieldByName("XM")->AsString(), "王五");
    EXPECT_FALSE(find("0102003"));
    EXPECT_EQ(t.FieldByName("XM")->AsString(), "王五");

    TDataSource source(nullptr);
    source.SetDataSet(&t);
    TDataLink link;
    link.SetBufferCount(3);
    link.SetDataSource(&source);
    ASSERT_TRUE(find("0102002"));
    EXPECT_EQ(t.FieldByName("XM")->AsString(), "赵六");
    std::vector<std::string> window;
    for (int i = 0; i < link.RecordCount(); ++i) {
      link.SetActiveRecord(i);
      window.push_back(t.FieldByName("ZGBH")->AsString());
    }
    EXPECT_EQ(window, (std::vector<std::string>{"0102001", "0102002", "0201001"}));
    link.SetDataSource(nullptr);
  }
}

TEST_F(GzkTable, IndexNameAndIndexFieldNames) {
  EXPECT_EQ(t.IndexFieldNames(), "ZGBH");
  EXPECT_UDB_ERROR(t.SetIndexName("Nope"), 9997);
  EXPECT_EQ(t.IndexName(), "GzkIndex1");
  t.SetIndexFieldNames("");
  EXPECT_EQ(t.IndexName(), "");
  t.SetIndexFieldNames("ZGBH");
  EXPECT_EQ(t.IndexName(), "GzkIndex1");
}

TEST_F(GzkTable, DataSourceAndLinkFollowTheCursorAndDisableControlsBatches) {
  TDataSource ds(nullptr);
  ds.SetDataSet(&t);
  int changes = 0;
  ds.OnDataChange = [&](TObject*, TField*) { ++changes; };
  t.Next();
  EXPECT_GT(changes, 0);
  changes = 0;
  t.DisableControls();
  t.Next();
  t.Next();
  EXPECT_EQ(changes, 0);
  t.EnableControls();
  EXPECT_EQ(changes, 1);
}

// A bound edit box: it holds the text the user typed until the dataset asks
// the links for their pending values.
class TTypedText final : public TDataLink {
 public:
  std::string typed;

 protected:
  void UpdateData() override { DataSet()->FieldByName("XM")->SetAsString(typed.c_str()); }
};

// UpdateRecord called through any of the table's own types is the
// dataset's: the typed text goes into the row (and is saved by the post),
// and nothing is written before the post.
TEST_F(GzkTable, UpdateRecordThroughTheTableCopiesTheTypedTextIntoTheRow) {
  struct TCase {
    const char* through;
    std::function<void()> update;
  };
  const TCase cases[] = {
      {"TUdbTable", [this] { static_cast<TUdbTable*>(&t)->UpdateRecord(); }},
      {"TUdbBaseTable", [this] { static_cast<TUdbBaseTable*>(&t)->UpdateRecord(); }},
      {"TUdbDataSet", [this] { static_cast<TUdbDataSet*>(&t)->UpdateRecord(); }},
  };
  TDataSource source(nullptr);
  source.SetDataSet(&t);
  TTypedText box;
  box.SetDataSource(&source);
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.through);
    const std::string typed = "typed" + std::to_string(++n);
    ASSERT_TRUE(t.Locate("ZGBH", "0102001", TLocateOptions()));
    const std::string before = t.FieldByName("XM")->AsString();
    t.Edit();
    box.typed = typed;
    c.update();
    EXPECT_EQ(t.State(), dsEdit);
    EXPECT_EQ(t.FieldByName("XM")->AsString(), typed);
    {
      // Not yet saved: another cursor still reads the stored row.
      TUdbTable other;
      other.SetDataBase(&env.db);
      other.SetTableName("gzk");
      other.Open();
      ASSERT_TRUE(other.Locate("ZGBH", "0102001", TLocateOptions()));
      EXPECT_EQ(other.FieldByName("XM")->AsString(), before);
    }
    t.Post();
    t.Refresh();
    ASSERT_TRUE(t.Locate("ZGBH", "0102001", TLocateOptions()));
    EXPECT_EQ(t.FieldByName("XM")->AsString(), typed);
  }
  box.SetDataSource(nullptr);
}

// A walk that edits row after row goes on from its read-ahead batch: what
// it then reads, both ways, must be the edited rows; a rolled-back walk
// must read the rows as they were; an edit that moves a key must walk in
// the new order.
TEST_F(GzkTable, AWalkThatEditsEachRowReadsTheEditsBack) {
  struct TCase {
    const char* name;
    bool rollback;
  };
  for (const TCase c : {TCase{"committed", false}, TCase{"rolled back", true}}) {
    env.db.StartTransaction();
    for (t.First(); !t.Eof(); t.Next()) {
      t.Edit();
      t.FieldByName("F01")->SetAsFloat(t.FieldByName("F01")->AsFloat() + 1);
      t.Post();
    }
    if (c.rollback)
      env.db.Rollback();
    else
      env.db.Commit();
    const double added = c.rollback ? 0 : 1;
    std::vector<double> forth, back;
    for (t.First(); !t.Eof(); t.Next()) forth.push_back(t.FieldByName("F01")->AsFloat());
    for (t.Last(); !t.Bof(); t.Prior()) back.insert(back.begin(), t.FieldByName("F01")->AsFloat());
    std::vector<double> want;
    for (const TRow& r : kRows) want.push_back(r.f01 + added);
    EXPECT_EQ(forth, want) << c.name;
    EXPECT_EQ(back, want) << c.name;
    if (!c.rollback) {
      // Back to the values of the fixture for the next case.
      for (t.First(); !t.Eof(); t.Next()) {
        t.Edit();
        t.FieldByName("F01")->SetAsFloat(t.FieldByName("F01")->AsFloat() - 1);
        t.Post();
      }
    }
  }
  t.First();
  t.Next();
  t.Edit();
  t.FieldByName("ZGBH")->SetAsString("0900001");  // from second to last
  t.Post();
  t.Next();
  EXPECT_TRUE(t.Eof());
  EXPECT_EQ(Codes(), (std::vector<std::string>{"0101001", "0102001", "0102002", "0201001", "0900001"}));
}

// What an edit's events and a cancel show, walking row after row as the
// month's work does, inside a transaction (the rows then come from the
// walk's batch) and outside one: BeforePost sees the typed values while
// still editing, AfterPost the stored row at its place, and a cancel puts
// every field back as the edit found it.
TEST_F(GzkTable, AnEditsEventsSeeTheRowBeforeAndAfterItsPostAndACancelRestoresEveryField) {
  const auto snapshot = [&] {
    std::vector<std::string> values;
    for (int i = 0; i < t.Fields()->Count(); ++i) values.push_back(std::string(t.Fields()->Fields(i)->AsString()));
    values.push_back(std::to_string(t.RecNo()));
    return values;
  };
  struct TSeenAt {
    TDataSetState state;
    std::string code, name;
    double f01;
    int recNo;
  };
  std::vector<TSeenAt> before, after;
  const auto note = [&](std::vector<TSeenAt>& into) {
    return [&into, this](TDataSet*) {
      into.push_back({t.State(), std::string(t.FieldByName("ZGBH")->AsString()),
                      std::string(t.FieldByName("XM")->AsString()), t.FieldByName("F01")->AsFloat(), t.RecNo()});
    };
  };
  t.BeforePost = note(before);
  t.AfterPost = note(after);
  for (const bool inTransaction : {true, false}) {
    SCOPED_TRACE(inTransaction ? "in a transaction" : "outside a transaction");
    before.clear();
    after.clear();
    if (inTransaction) env.db.StartTransaction();
    int row = 0;
    for (t.First(); !t.Eof(); t.Next()) {
      ++row;
      const std::vector<std::string> found = snapshot();
      const double f01 = t.FieldByName("F01")->AsFloat();
      // Every field typed over, then given up: the row as it was.
      t.Edit();
      t.FieldByName("XM")->SetAsString("改过");
      t.FieldByName("ZGQK")->SetAsString("调出");
      t.FieldByName("DB_FLAG")->SetAsBoolean(true);
      t.FieldByName("F01")->SetAsFloat(-1);
      t.FieldByName("F02")->SetAsFloat(7);
      t.Cancel();
      EXPECT_EQ(snapshot(), found) << row;
      // Then a pay item changed and posted.
      t.Edit();
      t.FieldByName("F01")->SetAsFloat(f01 + 10);
      t.Post();
      EXPECT_EQ(t.FieldByName("F01")->AsFloat(), f01 + 10) << row;
      EXPECT_EQ(t.RecNo(), row);
    }
    if (inTransaction) env.db.Commit();
    ASSERT_EQ(before.size(), kRows.size());
    ASSERT_EQ(after.size(), kRows.size());
    for (size_t i = 0; i < kRows.size(); ++i) {
      const double f01 = kRows[i].f01 + (inTransaction ? 10 : 20);
      EXPECT_EQ(before[i].state, dsEdit) << i;
      EXPECT_EQ(before[i].code, kRows[i].code) << i;
      EXPECT_EQ(before[i].name, kRows[i].name) << i;
      EXPECT_EQ(before[i].f01, f01) << i;
      EXPECT_EQ(before[i].recNo, static_cast<int>(i) + 1) << i;
      EXPECT_EQ(after[i].state, dsBrowse) << i;
      EXPECT_EQ(after[i].code, kRows[i].code) << i;
      EXPECT_EQ(after[i].f01, f01) << i;
      EXPECT_EQ(after[i].recNo, static_cast<int>(i) + 1) << i;
    }
  }
  t.BeforePost = nullptr;
  t.AfterPost = nullptr;
}

// Rows that share their code in the (non-unique) index: each is edited
// and posted as itself, keeps its place in the walk, and the walk goes on
// from it, inside a transaction or not.
TEST_F(GzkTable, AWalkEditsEachOfTheRowsThatShareAKey) {
  for (const char* code : {"0101001", "0101001", "0102002"}) {
    t.Append();
    t.FieldByName("ZGBH")->SetAsString(code);
    t.FieldByName("XM")->SetAsString("重号");
    t.FieldByName("F01")->SetAsFloat(1);
    t.Post();
  }
  for (bool transaction : {false, true}) {
    SCOPED_TRACE(transaction ? "in a transaction" : "alone");
    if (transaction) env.db.StartTransaction();
    std::vector<double> before;
    int position = 0;
    for (t.First(); !t.Eof(); t.Next()) {
      ++position;
      before.push_back(t.FieldByName("F01")->AsFloat());
      t.Edit();
      EXPECT_EQ(t.RecNo(), position);
      t.FieldByName("F01")->SetAsFloat(t.FieldByName("F01")->AsFloat() + 10);
      t.Post();
      EXPECT_EQ(t.RecNo(), position);
    }
    EXPECT_EQ(position, 8);
    if (transaction) env.db.Commit();
    std::vector<double> after;
    for (t.First(); !t.Eof(); t.Next()) after.push_back(t.FieldByName("F01")->AsFloat() - 10);
    EXPECT_EQ(after, before);
  }
}

// A record whose bytes carry another code than its index entry (damage
// the index cannot see): a walk goes on from the record's code, so it
// would come back to the same entry for ever.  Every walk ends with 8451.
TEST_F(GzkTable, AWalkOverARecordThatDoesNotCarryItsEntrysKeyEndsWith8451) {
  ASSERT_TRUE(t.Locate("ZGBH", Variant("0102001"), TLocateOptions()));
  TBookmark mark = t.GetBookmark();
  const TUdbAddr address = udbfmt::GetU32(reinterpret_cast<const std::uint8_t*>(mark));
  TDataSet::FreeBookmark(mark);
  t.Close();
  env.db.SetConnected(false);
  struct TCase {
    const char* what;
    const char* carried;  // the code the record is made to carry
  };
  for (const TCase& c : {TCase{"a code before every other", "0100000"}, TCase{"the first record's code", "0101001"},
                         TCase{"a code after every other", "0900000"}}) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t>& bytes = env.fs.Bytes("GZ.udb");
    const std::string code = "0102001";
    auto recordEnd = bytes.begin() + static_cast<std::ptrdiff_t>(address) + 120;
    auto at = std::search(bytes.begin() + static_cast<std::ptrdiff_t>(address), recordEnd, code.begin(), code.end());
    ASSERT_NE(at, recordEnd) << "the code is not in the record";
    const std::ptrdiff_t offset = at - bytes.begin();
    const std::vector<std::uint8_t> saved(at, at + 7);
    std::copy(c.carried, c.carried + 7, at);
    env.db.SetConnected(true);
    t.Open();
    int steps = 0;
    auto walk = [&](bool forward) {
      forward ? t.First() : t.Last();
      while (!(forward ? t.Eof() : t.Bof()) && ++steps < 1000) forward ? t.Next() : t.Prior();
    };
    EXPECT_UDB_ERROR(walk(true), 8451);
    EXPECT_UDB_ERROR(walk(false), 8451);
    EXPECT_LT(steps, 1000);
    t.Close();
    env.db.SetConnected(false);
    std::copy(saved.begin(), saved.end(), env.fs.Bytes("GZ.udb").begin() + offset);
  }
  env.db.SetConnected(true);
  t.Open();
  EXPECT_EQ(Codes(), (std::vector<std::string>{"0101001", "0101002", "0102001", "0102002", "0201001"}));
}

TEST_F(GzkTable, RollbackCancelsAPendingEditAndRestoresData) {
  env.db.StartTransaction();
  t.Edit();
  t.FieldByName("XM")->SetAsString("临时");
  env.db.Rollback();
  EXPECT_EQ(t.State(), dsBrowse);
  EXPECT_EQ(t.FieldByName("XM")->AsString(), "张三");

  env.db.StartTransaction();
  t.Append();
  t.FieldByName("ZGBH")->SetAsString("0900001");
  t.Post();
  EXPECT_EQ(t.RecordCount(), 6);
  env.db.Rollback();
  EXPECT_EQ(t.RecordCount(), 5);
  EXPECT_FALSE(t.Locate("ZGBH", "0900001", TLocateOptions()));
}

TEST_F(GzkTable, APostThatFailsHalfWayLeavesNothingBehind) {
  // The record is written, then its index key: fail between the two.
  t.OnChangeStepForTest = [](const AnsiString& step) {
    if (step.rfind("key", 0) == 0) throw std::runtime_error("disk full");
  };
  t.Append();
  t.FieldByName("ZGBH")->SetAsString("0500001");
  EXPECT_ANY_THROW(t.Post());
  t.Cancel();
  t.OnChangeStepForTest = nullptr;
  t.Close();
  t.Open();
  EXPECT_EQ(t.RecordCount(), 5);
  EXPECT_EQ(Codes().size(), 5u);
  EXPECT_FALSE(t.Locate("ZGBH", "0500001", TLocateOptions()));
}

TEST_F(GzkTable, ReadOnlyTableRefusesEdits) {
  t.Close();
  t.SetReadOnly(true);
  t.Open();
  EXPECT_FALSE(t.CanModify());
  EXPECT_ANY_THROW(t.Edit());
}

// --- filling a private memory table ------------------------------------------------

// A memory table as a query's result is, with a unique and a non-unique
// index to keep (the result table has none, but the append must not
// depend on that).
void CreateResultTable(TUdbDataBase& db, const char* name, TUdbTable& t) {
  t.SetDataBase(&db);
  t.SetTableName(name);
  t.FieldDefs()->Add("CODE", ftString, 8);
  t.FieldDefs()->Add("NAME", ftString, 12);
  t.FieldDefs()->Add("N", ftInteger);
  t.FieldDefs()->Add("PAY", ftFloat);
  t.IndexDefs()->Add("ByCode", "CODE", TIndexOptions() << ixUnique);
  t.IndexDefs()->Add("ByName", "NAME", TIndexOptions());
  t.SetMemory(true);
  t.CreateTable();
  t.Open();
}

// Every index walked: each record's values, record number and bookmark
// (its address and record ID), in the index's order.
std::vector<std::string> Contents(TUdbTable& t) {
  std::vector<std::string> out;
  for (const char* index : {"", "ByCode", "ByName"}) {
    t.SetIndexName(index);
    out.push_back(std::string("index ") + index + " count " + std::to_string(t.RecordCount()));
    for (t.First(); !t.Eof(); t.Next()) {
      std::string row = std::to_string(t.RecNo());
      for (int i = 0; i < t.FieldCount(); ++i)
        row += t.Fields()->Fields(i)->IsNull() ? "|null" : "|" + std::string(t.Fields()->Fields(i)->AsString());
      const TBookmarkStr mark = t.Bookmark();
      for (unsigned char c : mark) row += " " + std::to_string(c);
      out.push_back(row);
    }
  }
  return out;
}

TEST(PrivateTableAppend, StoresEveryRecordAsAPostDoesInEveryIndex) {
  TDb env;
  TUdbTable posted, appended;
  CreateResultTable(env.db, "POSTED", posted);
  CreateResultTable(env.db, "APPENDED", appended);
  std::mt19937 random(7);
  auto fill = [&](TUdbTable& t, int i) {
    t.FieldByName("CODE")->SetAsString(std::to_string(i * 7919 % 10007));  // distinct, out of order
    if (random() % 5 != 0) t.FieldByName("NAME")->SetAsString("N" + std::to_string(random() % 40));  // repeats
    if (random() % 4 != 0) t.FieldByName("N")->SetAsInteger(static_cast<int>(random() % 1000) - 500);
    t.FieldByName("PAY")->SetAsFloat(static_cast<double>(random() % 100000) / 100);
  };
  const int rows = 3000;  // enough to split the index nodes many times
  std::mt19937 start = random;
  for (int i = 0; i < rows; ++i) {
    posted.Append();
    fill(posted, i);
    posted.Post();
  }
  random = start;
  appended.BeginWrite();
  appended.Append();
  for (int i = 0; i < rows; ++i) {
    fill(appended, i);
    appended.PostAndAppendNext(true);
  }
  EXPECT_TRUE(appended.WriteLocked());  // the bracket held throughout: no record took AddRecord
  appended.EndAccess();
  appended.Cancel();
  EXPECT_EQ(Contents(appended), Contents(posted));
  // The header went out with the bracket: a reopened table reads the same.
  appended.Close();
  appended.Open();
  posted.Close();
  posted.Open();
  EXPECT_EQ(Contents(appended), Contents(posted));
  // And takes further records as a posted one does.
  for (TUdbTable* t : {&posted, &appended}) {
    t->Append();
    t->FieldByName("CODE")->SetAsString("X");
    t->Post();
  }
  EXPECT_EQ(Contents(appended), Contents(posted));
}

// Two cursors of one connection on one memory table, and a second memory
// table beside it: whatever one cursor changes (new records, deletes, a
// key moved, a value in place, the other table written), the other sees
// at its next step, in every index, with the same record numbers and
// bookmarks; and a cursor whose table nothing changed reads on as before.
TEST(PrivateTableAppend, TwoCursorsOfAMemoryTableSeeEachOthersChangesAtTheirNextStep) {
  TDb env;
  TUdbTable a, other;
  CreateResultTable(env.db, "SHARED", a);
  CreateResultTable(env.db, "BESIDE", other);
  TUdbTable b;
  b.SetDataBase(&env.db);
  b.SetTableName("SHARED");
  b.SetMemory(true);
  b.Open();
  std::mt19937 random(61);
  int next = 0;
  auto add = [&](TUdbTable& t) {
    t.Append();
    t.FieldByName("CODE")->SetAsString("C" + std::to_string(next++));
    t.FieldByName("NAME")->SetAsString("N" + std::to_string(random() % 30));
    t.FieldByName("PAY")->SetAsFloat(static_cast<double>(random() % 1000));
    t.Post();
  };
  for (int i = 0; i < 600; ++i) add(i % 2 ? a : b);
  ASSERT_EQ(Contents(a), Contents(b));
  for (int step = 0; step < 60; ++step) {
    SCOPED_TRACE(step);
    TUdbTable& writer = step % 3 == 0 ? a : b;
    TUdbTable& reader = &writer == &a ? b : a;
    writer.SetIndexName(step % 2 ? "ByName" : "");
    reader.SetIndexName("ByCode");
    reader.First();
    reader.MoveBy(static_cast<int>(random() % 200));
    const AnsiString standing = reader.FieldByName("CODE")->AsString();
    switch (step % 6) {
      case 0:
        for (int k = 0; k < 150; ++k) add(writer);  // splits nodes, may grow the index
        break;
      case 1:
        writer.First();
        writer.MoveBy(static_cast<int>(random() % 100));
        for (int k = 0; k < 20 && !writer.Eof(); ++k) writer.Delete();
        break;
      case 2:  // a key moves in the name index
        writer.First();
        writer.MoveBy(static_cast<int>(random() % 300));
        writer.Edit();
        writer.FieldByName("NAME")->SetAsString("M" + std::to_string(step));
        writer.Post();
        break;
      case 3:  // a value in place, no key changes
        writer.First();
        writer.MoveBy(static_cast<int>(random() % 300));
        writer.Edit();
        writer.FieldByName("PAY")->SetAsFloat(-step);
        writer.Post();
        break;
      case 4:  // the other table only
        add(other);
        break;
      default:  // the record the reader stands on goes
        ASSERT_TRUE(writer.Locate("CODE", Variant(standing), TLocateOptions()));
        writer.Delete();
        break;
    }
    // The reader's next step already reads the table as it is now.
    const bool gone = !writer.Locate("CODE", Variant(standing), TLocateOptions());
    EXPECT_TRUE(gone || step % 6 != 5);
    reader.Next();
    if (!gone) {
      reader.Prior();
      EXPECT_EQ(reader.FieldByName("CODE")->AsString(), standing);
    }
    EXPECT_EQ(reader.RecordCount(), writer.RecordCount());
    ASSERT_EQ(Contents(reader), Contents(writer));
  }
}

// A walk of a memory table reads its next records ahead; another cursor
// of the connection changing the records just ahead (a value in place, a
// delete, a record put in between) is seen at the walk's very next step,
// forwards and backwards, while a change to another table leaves the walk
// reading on.
TEST(PrivateTableAppend, AWalkSeesAnotherCursorsChangeJustAheadAtItsNextStep) {
  enum TChange { cValue, cDelete, cInsert, cOtherTable };
  struct TCase {
    TChange change;
    bool forward;
    const char* code;  // what the step shows
    double pay;
  } cases[] = {
      {cValue, true, "C101", -1},     {cValue, false, "C099", -1},   {cDelete, true, "C102", 102},
      {cDelete, false, "C098", 98},   {cInsert, true, "C100a", -2},  {cInsert, false, "C099a", -2},
      {cOtherTable, true, "C101", 101}, {cOtherTable, false, "C099", 99},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.change) + (c.forward ? " forwards" : " backwards"));
    TDb env;
    TUdbTable reader, other;
    CreateResultTable(env.db, "SHARED", reader);
    CreateResultTable(env.db, "BESIDE", other);
    for (int i = 0; i < 300; ++i) {
      char code[8];
      std::snprintf(code, sizeof code, "C%03d", i);
      reader.Append();
      reader.FieldByName("CODE")->SetAsString(code);
      reader.FieldByName("NAME")->SetAsString("N" + std::to_string(i % 7));
      reader.FieldByName("PAY")->SetAsFloat(i);
      reader.Post();
    }
    TUdbTable writer;
    writer.SetDataBase(&env.db);
    writer.SetTableName("SHARED");
    writer.SetMemory(true);
    writer.Open();
    writer.SetIndexName("ByCode");
    reader.SetIndexName("ByCode");
    // Walked onto C100 step by step, so the records around it are read ahead.
    if (c.forward) {
      reader.First();
      for (int k = 0; k < 100; ++k) reader.Next();
    } else {
      reader.Last();
      for (int k = 0; k < 199; ++k) reader.Prior();
    }
    ASSERT_EQ(reader.FieldByName("CODE")->AsString(), "C100");
    const char* neighbour = c.forward ? "C101" : "C099";
    switch (c.change) {
      case cValue:
        ASSERT_TRUE(writer.Locate("CODE", Variant(AnsiString(neighbour)), TLocateOptions()));
        writer.Edit();
        writer.FieldByName("PAY")->SetAsFloat(-1);
        writer.Post();
        break;
      case cDelete:
        ASSERT_TRUE(writer.Locate("CODE", Variant(AnsiString(neighbour)), TLocateOptions()));
        writer.Delete();
        break;
      case cInsert:
        writer.Append();
        writer.FieldByName("CODE")->SetAsString(c.code);
        writer.FieldByName("PAY")->SetAsFloat(-2);
        writer.Post();
        break;
      case cOtherTable:
        other.Append();
        other.FieldByName("CODE")->SetAsString("X");
        other.Post();
        break;
    }
    if (c.forward)
      reader.Next();
    else
      reader.Prior();
    EXPECT_EQ(reader.FieldByName("CODE")->AsString(), c.code);
    EXPECT_EQ(reader.FieldByName("PAY")->AsFloat(), c.pay);
    ASSERT_TRUE(writer.Locate("CODE", Variant(AnsiString(c.code)), TLocateOptions()));
    EXPECT_EQ(reader.RecNo(), writer.RecNo());
  }
}

// A fill whose index entries wait for the bracket's end: a table with only
// its hidden index (entries ascend: built in one pass) and one with a name
// index as well (names arrive in any order: those entries go in one by
// one) read in every index exactly as twins filled by Post, before and
// after a reopen and a further record.
TEST(PrivateTableAppend, AnAppendRunReadsInEveryIndexAsRecordsPostedOneByOne) {
  for (const bool nameIndex : {false, true}) {
    SCOPED_TRACE(nameIndex ? "name index" : "hidden index only");
    TDb env;
    auto create = [&](const char* name, TUdbTable& t) {
      t.SetDataBase(&env.db);
      t.SetTableName(name);
      t.FieldDefs()->Add("CODE", ftString, 8);
      t.FieldDefs()->Add("NAME", ftString, 12);
      t.FieldDefs()->Add("PAY", ftFloat);
      if (nameIndex) t.IndexDefs()->Add("ByName", "NAME", TIndexOptions());
      t.SetMemory(true);
      t.CreateTable();
      t.Open();
    };
    auto contents = [&](TUdbTable& t) {
      std::vector<std::string> out;
      for (const char* index : {"", "ByName"}) {
        if (!nameIndex && *index != 0) continue;
        t.SetIndexName(index);
        out.push_back(std::string("index ") + index + " count " + std::to_string(t.RecordCount()));
        for (t.First(); !t.Eof(); t.Next()) {
          std::string row = std::to_string(t.RecNo());
          for (int i = 0; i < t.FieldCount(); ++i)
            row += t.Fields()->Fields(i)->IsNull() ? "|null" : "|" + std::string(t.Fields()->Fields(i)->AsString());
          for (unsigned char c : t.Bookmark()) row += " " + std::to_string(c);
          out.push_back(row);
        }
        std::vector<std::string> back;
        for (t.Last(); !t.Bof(); t.Prior()) back.push_back(std::to_string(t.RecNo()));
        std::reverse(back.begin(), back.end());
        for (size_t k = 0; k < back.size(); ++k) EXPECT_EQ(back[k], std::to_string(k + 1)) << index;
      }
      return out;
    };
    TUdbTable posted, appended;
    create("POSTED", posted);
    create("APPENDED", appended);
    std::mt19937 random(nameIndex ? 11 : 12);
    auto fill = [&](TUdbTable& t, int i) {
      t.FieldByName("CODE")->SetAsString("C" + std::to_string(i));
      if (random() % 5 != 0) t.FieldByName("NAME")->SetAsString("N" + std::to_string(random() % 40));
      t.FieldByName("PAY")->SetAsFloat(static_cast<double>(random() % 100000) / 100);
    };
    const int rows = 2500;  // several leaves and two levels of the index
    std::mt19937 start = random;
    for (int i = 0; i < rows; ++i) {
      posted.Append();
      fill(posted, i);
      posted.Post();
    }
    random = start;
    appended.BeginWrite();
    appended.BeginAppendRun();
    appended.Append();
    for (int i = 0; i < rows; ++i) {
      fill(appended, i);
      appended.PostAndAppendNext(true);
    }
    appended.EndAccess();
    appended.Cancel();
    EXPECT_EQ(contents(appended), contents(posted));
    appended.Close();
    appended.Open();
    for (TUdbTable* t : {&posted, &appended}) {
      t->Append();
      t->FieldByName("CODE")->SetAsString("X");
      t->FieldByName("NAME")->SetAsString("N7");
      t->Post();
    }
    EXPECT_EQ(contents(appended), contents(posted));
  }
}

TEST(PrivateTableAppend, ATakenUniqueKeyIsRefusedAsAPostRefusesIt) {
  TDb env;
  TUdbTable t;
  CreateResultTable(env.db, "R", t);
  t.BeginWrite();
  t.Append();
  t.FieldByName("CODE")->SetAsString("A");
  t.FieldByName("NAME")->SetAsString("same");
  t.PostAndAppendNext(true);
  t.FieldByName("CODE")->SetAsString("B");
  t.FieldByName("NAME")->SetAsString("same");  // a non-unique key may repeat
  t.PostAndAppendNext(true);
  t.FieldByName("CODE")->SetAsString("A");
  try {
    t.PostAndAppendNext(true);
    ADD_FAILURE() << "a taken key was stored";
  } catch (const EUdbDatabaseError& e) {
    EXPECT_EQ(e.ErrorCode(), udberr::kKeyViolation);
  }
  t.EndAccess();
  t.Cancel();
  EXPECT_EQ(t.RecordCount(), 2);
}

// The bulk load's field setting stores each value as SetData does: a text
// up to its first zero (bytes after it ignored, a full-width one whole,
// an empty one not null), numbers, a date, a boolean, and a null where the
// row before had a value; outside an insert it is refused.
TEST(PrivateTableAppend, ALoadsFieldSettingStoresWhatSetDataStores) {
  TDb env;
  auto create = [&](const char* name, TUdbTable& t) {
    t.SetDataBase(&env.db);
    t.SetTableName(name);
    t.FieldDefs()->Add("CODE", ftString, 8);
    t.FieldDefs()->Add("N", ftInteger);
    t.FieldDefs()->Add("PAY", ftFloat);
    t.FieldDefs()->Add("HIRED", ftDate);
    t.FieldDefs()->Add("OK", ftBoolean);
    t.FieldDefs()->Add("DAYS", ftSmallint);
    t.SetMemory(true);
    t.CreateTable();
    t.Open();
  };
  struct TRow {
    const char* code;  // null: a null field; the bytes go with "\0zz" after them
    bool values;       // the other fields set (else null)
    int n;
    double pay;
  };
  const TRow rows[] = {{"A", true, 1, 0.25},         {nullptr, false, 0, 0},    {"职工职工", true, -7, -0.0},
                       {"", true, 2147483647, 1e308}, {"abcdefgh", false, 0, 0}, {"x职", true, -2147483647 - 1, 4.9e-324}};
  auto dump = [](TUdbTable& t) {
    std::vector<std::string> out;
    for (t.First(); !t.Eof(); t.Next())
      for (int i = 0; i < t.FieldCount(); ++i) {
        TField* f = t.Fields()->Fields(i);
        std::string b(static_cast<size_t>(f->DataSize()), '\0');
        out.push_back(f->GetData(b.data()) ? b : std::string("null"));
      }
    return out;
  };
  TUdbTable bySetData, byLoad;
  create("SET", bySetData);
  create("LOAD", byLoad);
  for (TUdbTable* t : {&bySetData, &byLoad}) {
    const bool load = t == &byLoad;
    auto set = [&](const char* name, const void* value) {
      TField* f = t->FieldByName(name);
      if (load)
        t->SetLoadFieldData(f, value);
      else
        f->SetData(value);
    };
    t->BeginWrite();
    t->Append();
    for (const TRow& r : rows) {
      char code[13] = {};
      if (r.code != nullptr) {
        std::strcpy(code, r.code);
        std::memcpy(code + std::strlen(r.code) + 1, "zz", 2);
      }
      const std::int32_t hired = 693594 + 45000 + r.n % 365;  // a date's native form: its day number
      const std::int16_t ok = r.n % 2 ? -1 : 0, days = static_cast<std::int16_t>(r.n);
      set("CODE", r.code ? code : nullptr);
      set("N", r.values ? &r.n : nullptr);
      set("PAY", r.values ? &r.pay : nullptr);
      set("HIRED", r.values ? &hired : nullptr);
      set("OK", r.values ? &ok : nullptr);
      set("DAYS", r.values ? &days : nullptr);
      t->PostAndAppendNext(true);
    }
    t->EndAccess();
    t->Cancel();
  }
  const std::vector<std::string> expected = dump(bySetData);
  ASSERT_EQ(expected.size(), std::size(rows) * 6);
  EXPECT_EQ(expected[6], "null");                    // the second row's code
  EXPECT_EQ(expected[18].substr(0, 2), std::string(2, '\0'));  // the empty code, not null
  EXPECT_EQ(dump(byLoad), expected);
  EXPECT_THROW(byLoad.SetLoadFieldData(byLoad.FieldByName("N"), nullptr), EDatabaseError);
}

// --- blobs, dates, master-detail, create and restructure --------------------------

struct TNotes : ::testing::Test {
  void SetUp() override {
    TUdbTable c;
    c.SetDataBase(&env.db);
    c.SetTableName("notes");
    c.FieldDefs()->Add("ID", ftInteger);
    c.FieldDefs()->Add("DEPT", ftString, 8);
    c.FieldDefs()->Add("DAY", ftDate);
    c.FieldDefs()->Add("AT", ftDateTime);
    c.FieldDefs()->Add("NOTE", ftMemo);
    TIndexOptions primary;
    primary << ixPrimary;
    c.IndexDefs()->Add("PK", "ID", primary);
    c.IndexDefs()->Add("ByDept", "DEPT;ID", TIndexOptions());
    c.CreateTable();
    t.SetDataBase(&env.db);
    t.SetTableName("notes");
    t.Open();
  }
  // Opens m on a master table of departments A and B, and adds notes 1 to 5
  // in departments A, B, A, B, B.
  void MakeDepartments(TUdbTable& m) {
    m.SetDataBase(&env.db);
    m.SetTableName("depts");
    m.FieldDefs()->Add("CODE", ftString, 8);
    m.IndexDefs()->Add("ByCode", "CODE", TIndexOptions());
    m.CreateTable();
    m.Open();
    for (const char* code : {"A", "B"}) {
      m.Append();
      m.FieldByName("CODE")->SetAsString(code);
      m.Post();
    }
    int id = 0;
    for (const char* dept : {"A", "B", "A", "B", "B"}) {
      t.Append();
      t.FieldByName("ID")->SetAsInteger(++id);
      t.FieldByName("DEPT")->SetAsString(dept);
      t.Post();
    }
  }
  TDb env;
  TUdbTable t;
};

TEST_F(TNotes, BlobStreamsWriteOnFreeAndCancelDropsThem) {
  t.Append();
  t.FieldByName("ID")->SetAsInteger(1);
  t.FieldByName("NOTE")->SetAsString("第一条备注");
  t.Post();
  EXPECT_EQ(t.FieldByName("NOTE")->AsString(), "第一条备注");
  t.Edit();
  {
    auto s = OpenBlobStream(t.FieldByName("NOTE"), bmWrite, &t);
    s->WriteBuffer("replaced", 8);
  }
  t.Cancel();
  EXPECT_EQ(t.FieldByName("NOTE")->AsString(), "第一条备注");
  t.Edit();
  {
    auto s = OpenBlobStream(t.FieldByName("NOTE"), bmReadWrite, &t);
    s->Seek(0, soFromEnd);
    s->WriteBuffer("+", 1);
  }
  t.Post();
  t.Close();
  t.Open();
  EXPECT_EQ(t.FieldByName("NOTE")->AsString(), "第一条备注+");
  // Writing outside an edit is refused.
  EXPECT_ANY_THROW(OpenBlobStream(t.FieldByName("NOTE"), bmWrite, &t));
}

// Clearing a memo in edit or insert state stores it empty (null), as
// clearing any other field does, and gives its blocks back; outside an
// edit it is refused like any change.
TEST_F(TNotes, ClearingAMemoStoresItAsNullInEditAndInsert) {
  t.Append();
  t.FieldByName("ID")->SetAsInteger(1);
  t.FieldByName("NOTE")->SetAsString(AnsiString(3000, 'n'));
  t.Post();
  EXPECT_ANY_THROW(t.FieldByName("NOTE")->Clear());
  EXPECT_EQ(t.FieldByName("NOTE")->AsString().size(), 3000u);

  t.Edit();
  t.FieldByName("NOTE")->Clear();
  EXPECT_TRUE(t.FieldByName("NOTE")->IsNull());
  t.Post();
  t.Append();
  t.FieldByName("ID")->SetAsInteger(2);
  t.FieldByName("NOTE")->SetAsString("draft");
  t.FieldByName("NOTE")->Clear();
  t.FieldByName("DEPT")->Clear();
  t.Post();
  t.Close();
  t.Open();
  for (int id : {1, 2}) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(t.Locate("ID", Variant(id), TLocateOptions()));
    EXPECT_TRUE(t.FieldByName("NOTE")->IsNull());
    EXPECT_EQ(t.FieldByName("NOTE")->AsString(), "");
    EXPECT_TRUE(t.FieldByName("DEPT")->IsNull());
  }
  t.Close();
  EXPECT_EQ(CheckFileSpace(env.db), std::vector<std::string>{});
}

// A Post whose writing fails (the disk is full at any one write of it)
// leaves the row, its memo and its pending changes as they were: the retry
// stores all of it, for an insert and for an edit alike.
TEST_F(TNotes, APostRetriedAfterAFailedWriteStoresTheWholeRow) {
  const AnsiString memo(5000, 'm');
  const AnsiString edited(4000, 'e');
  // Posts with the disk full at write failAt; true when that Post failed
  // (and the retry then succeeded).
  auto postFailingAt = [&](int failAt, TDataSetState state, const AnsiString& note) {
    env.fs.FailWriteAfter(failAt);
    bool failed = false;
    try {
      t.Post();
    } catch (const EUdbDatabaseError& e) {
      failed = true;
      EXPECT_TRUE(e.ErrorCode() == 9218 || e.ErrorCode() == 8450) << e.what();
    }
    env.fs.FailWriteAfter(-1);
    if (failed) {
      EXPECT_EQ(t.State(), state);
      EXPECT_EQ(t.FieldByName("NOTE")->AsString(), note);
      t.Post();
    }
    return failed;
  };
  auto stored = [&](int id, const AnsiString& dept, const AnsiString& note) {
    TUdbTable check;
    check.SetDataBase(&env.db);
    check.SetTableName("notes");
    check.Open();
    ASSERT_TRUE(check.Locate("ID", Variant(id), TLocateOptions()));
    EXPECT_EQ(check.FieldByName("NOTE")->AsString().Length(), note.Length());
    EXPECT_EQ(check.FieldByName("NOTE")->AsString(), note);
    EXPECT_EQ(check.FieldByName("DEPT")->AsString(), dept);
    EXPECT_EQ(check.RecordCount(), id);
  };
  int failures = 0;
  for (int failAt = 0;; ++failAt) {
    SCOPED_TRACE(failAt);
    const int id = failAt + 1;
    t.Append();
    t.FieldByName("ID")->SetAsInteger(id);
    t.FieldByName("DEPT")->SetAsString("D");
    t.FieldByName("NOTE")->SetAsString(memo);
    const bool insertFailed = postFailingAt(failAt, dsInsert, memo);
    stored(id, "D", memo);
    t.Edit();
    t.FieldByName("NOTE")->SetAsString(edited);
    t.FieldByName("DEPT")->SetAsString("E");
    const bool editFailed = postFailingAt(failAt, dsEdit, edited);
    stored(id, "E", edited);
    failures += insertFailed + editFailed;
    if (!insertFailed && !editFailed) break;  // past every write of both Posts
    ASSERT_LT(failAt, 400);
  }
  EXPECT_GT(failures, 0);
}

// A memo replaced by another value, by an empty one or by a longer one
// gives its old chain back to the table's free blob runs: the space check
// finds every blob block either in a chain or free.
TEST_F(TNotes, ReplacingAMemoGivesItsOldBlocksBack) {
  const std::vector<std::pair<size_t, size_t>> cases = {{100, 0}, {100, 7000}, {6000, 2}, {6000, 7000}};
  int id = 0;
  for (const auto& [before, after] : cases) {
    SCOPED_TRACE(std::to_string(before) + " -> " + std::to_string(after));
    t.Append();
    t.FieldByName("ID")->SetAsInteger(++id);
    t.FieldByName("NOTE")->SetAsString(AnsiString(std::string(before, 'x')));
    t.Post();
    t.Edit();
    t.FieldByName("NOTE")->SetAsString(AnsiString(std::string(after, 'y')));
    t.Post();
    EXPECT_EQ(CheckFileSpace(env.db), std::vector<std::string>{});
  }
}

// A Locate shows the record it matched, memo and all, and an edit posted
// from there changes that record and its index entries, not the record
// shown before; so in and out of a transaction and under a filter.
TEST_F(TNotes, ALocatedRecordIsTheOneShownEditedAndIndexed) {
  struct Row { int id; const char* dept; const char* note; };
  std::vector<Row> rows = {{1, "B", "一号"}, {2, "A", "二号"}, {3, "C", "三号"}, {4, "A", "四号"}};
  for (const Row& r : rows) {
    t.Append();
    t.FieldByName("ID")->SetAsInteger(r.id);
    t.FieldByName("DEPT")->SetAsString(r.dept);
    t.FieldByName("NOTE")->SetAsString(r.note);
    t.Post();
  }
  auto shown = [&] {
    return std::to_string(t.FieldByName("ID")->AsInteger()) + t.FieldByName("DEPT")->AsString() +
           t.FieldByName("NOTE")->AsString();
  };
  auto byDept = [&] {
    t.SetIndexName("ByDept");
    std::string out;
    for (t.First(); !t.Eof(); t.Next()) out += shown() + " ";
    t.SetIndexName("PK");
    return out;
  };
  struct Step { const char* fields; Variant value; const char* expect; };
  const std::vector<Step> steps = {{"ID", 3, "3C三号"}, {"DEPT", "A", "2A二号"}, {"ID", 1, "1B一号"},
                                   {"DEPT;ID", VarArrayOf({"A", 4}), "4A四号"}, {"ID", 2, "2A二号"}};
  // A walk goes on from the record found, in the table's index (PK).
  for (const Step& s : steps) {
    ASSERT_TRUE(t.Locate(s.fields, s.value, TLocateOptions())) << s.fields;
    EXPECT_EQ(shown(), s.expect) << s.fields;
    const int id = t.FieldByName("ID")->AsInteger();
    t.Prior();
    EXPECT_EQ(t.FieldByName("ID")->AsInteger(), std::max(1, id - 1)) << s.fields;
    ASSERT_TRUE(t.Locate(s.fields, s.value, TLocateOptions())) << s.fields;
    t.Next();
    EXPECT_EQ(t.FieldByName("ID")->AsInteger(), std::min(4, id + 1)) << s.fields;
  }
  // Edits posted right after a Locate, the key of the index moved.
  for (bool inTransaction : {false, true}) {
    if (inTransaction) env.db.StartTransaction();
    ASSERT_TRUE(t.Locate("ID", 3, TLocateOptions()));
    ASSERT_TRUE(t.Locate("ID", inTransaction ? 4 : 1, TLocateOptions()));
    t.Edit();
    t.FieldByName("DEPT")->SetAsString(inTransaction ? "D" : "E");
    t.FieldByName("NOTE")->SetAsString(inTransaction ? "改四" : "改一");
    t.Post();
    if (inTransaction) env.db.Commit();
  }
  EXPECT_EQ(byDept(), "2A二号 3C三号 4D改四 1E改一 ");
  t.SetFilterText("DEPT = 'A' or DEPT = 'E'");
  t.SetFiltered(true);
  ASSERT_TRUE(t.Locate("DEPT", "E", TLocateOptions()));
  EXPECT_EQ(shown(), "1E改一");
  EXPECT_FALSE(t.Locate("DEPT", "C", TLocateOptions()));
  t.SetFiltered(false);
  t.Close();
  t.Open();
  EXPECT_EQ(byDept(), "2A二号 3C三号 4D改四 1E改一 ");
  EXPECT_EQ(CheckFileSpace(env.db), std::vector<std::string>{});
}

// Locate searches through the index whose leading fields match most of its
// fields (one with just those fields among equals, a case-insensitive one
// for a case-insensitive search); among several matching rows the first in
// that index's order is the one found.
TEST(UdbTableLocate, TheIndexChosenForTheFieldsDecidesWhichOfSeveralMatchesIsFound) {
  TDb env;
  {
    TUdbTable c;
    c.SetDataBase(&env.db);
    c.SetTableName("pick");
    c.FieldDefs()->Add("ID", ftInteger);
    c.FieldDefs()->Add("A", ftString, 8);
    c.FieldDefs()->Add("B", ftString, 8);
    TIndexOptions primary;
    primary << ixPrimary;
    c.IndexDefs()->Add("PK", "ID", primary);
    c.IndexDefs()->Add("ByAB", "A;B", TIndexOptions())->SetCaseInsFields("A");
    c.IndexDefs()->Add("ByA", "A", TIndexOptions());
    c.CreateTable();
  }
  TUdbTable t;
  t.SetDataBase(&env.db);
  t.SetTableName("pick");
  t.SetIndexName("PK");
  t.Open();
  struct Row { int id; const char* a; const char* b; };
  for (const Row& r : {Row{5, "x", "2"}, Row{4, "x", "1"}, Row{9, "X", "0"}}) {
    t.Append();
    t.FieldByName("ID")->SetAsInteger(r.id);
    t.FieldByName("A")->SetAsString(r.a);
    t.FieldByName("B")->SetAsString(r.b);
    t.Post();
  }
  TLocateOptions ci;
  ci << loCaseInsensitive;
  struct Case { const char* fields; Variant value; TLocateOptions options; int id; };
  // "x": ByA (its one field) over ByAB, rows of equal keys in the order
  // they were added; "X" case-insensitive: ByAB, B ordering the three.
  // "A;ID": ByAB, the first index to match one field; its A is
  // case-insensitive, so a case-sensitive search for "x" goes past the
  // "X" that comes first among the A values equal but for case.
  for (const Case& c : {Case{"A", "x", TLocateOptions(), 5}, Case{"a", "X", ci, 9},
                        Case{"A;B", VarArrayOf({"x", "1"}), TLocateOptions(), 4},
                        Case{"A;ID", VarArrayOf({"x", 5}), TLocateOptions(), 5},
                        Case{"A;ID", VarArrayOf({"X", 9}), TLocateOptions(), 9},
                        Case{"A;ID", VarArrayOf({"x", 9}), TLocateOptions(), 0},
                        Case{"A;ID", VarArrayOf({"w", 4}), TLocateOptions(), 0},
                        Case{"A;ID", VarArrayOf({"y", 4}), TLocateOptions(), 0}}) {
    t.First();
    EXPECT_EQ(t.Locate(c.fields, c.value, c.options), c.id != 0) << c.fields << " " << c.id;
    EXPECT_EQ(t.FieldByName("ID")->AsInteger(), c.id == 0 ? 4 : c.id) << c.fields;
  }
}

TEST_F(TNotes, DateFieldKeepsOnlyTheDayAndDateTimeRoundTrips) {
  const TDateTime when = EncodeDate(2026, 12, 10) + EncodeTime(13, 45, 30, 250);
  t.Append();
  t.FieldByName("ID")->SetAsInteger(1);
  t.FieldByName("DAY")->SetAsDateTime(when);
  t.FieldByName("AT")->SetAsDateTime(when);
  t.Post();
  t.Close();
  t.Open();
  EXPECT_DOUBLE_EQ(static_cast<double>(t.FieldByName("DAY")->AsDateTime()), static_cast<double>(EncodeDate(2026, 12, 10)));
  EXPECT_NEAR(static_cast<double>(t.FieldByName("AT")->AsDateTime()), static_cast<double>(when), 1e-8);
}

TEST_F(TNotes, MasterDetailFollowsTheMasterAndFillsNewDetails) {
  // Master: a second table listing departments.
  TUdbTable m;
  MakeDepartments(m);
  TDataSource ms(nullptr);
  ms.SetDataSet(&m);
  t.SetIndexName("ByDept");
  t.SetMasterFields("CODE");
  t.SetMasterSource(&ms);
  m.First();
  EXPECT_EQ(t.RecordCount(), 2);
  m.Next();
  EXPECT_EQ(t.RecordCount(), 3);
  t.Append();
  t.FieldByName("ID")->SetAsInteger(10);
  t.Post();
  EXPECT_EQ(t.FieldByName("DEPT")->AsString(), "B");
  EXPECT_EQ(t.RecordCount(), 4);

  TDataSource own(nullptr);
  own.SetDataSet(&t);
  EXPECT_ANY_THROW(m.SetMasterSource(&own));
}

// A detail opened reading nothing owes its master's range to its first
// move; a filter switched on before that move leaves the range in force.
TEST_F(TNotes, AFilterSwitchedOnBeforeTheFirstMoveKeepsTheMasterRange) {
  TUdbTable m;
  MakeDepartments(m);
  m.Last();  // department B: records 2, 4 and 5
  TDataSource ms(nullptr);
  ms.SetDataSet(&m);
  t.Close();
  t.SetIndexName("ByDept");
  t.SetMasterFields("CODE");
  t.SetMasterSource(&ms);
  t.SetFilter("ID > 2");
  t.SetOpenUnread(true);
  t.Open();
  t.SetOpenUnread(false);
  ASSERT_EQ(t.RecordsInWindow(), 0);
  t.SwitchFilterOn();
  std::vector<int> ids;
  for (t.First(); !t.Eof(); t.Next()) ids.push_back(t.FieldByName("ID")->AsInteger());
  EXPECT_EQ(ids, (std::vector<int>{4, 5}));
}

TEST_F(TNotes, RestructureAddsAFieldAndKeepsRecords) {
  for (int id = 1; id <= 20; ++id) {
    t.Append();
    t.FieldByName("ID")->SetAsInteger(id);
    t.Post();
  }
  t.Close();
  t.SetDataBase(nullptr);
  env.db.SetConnected(false);
  env.db.SetExclusive(true);
  env.db.SetConnected(true);
  t.SetDataBase(&env.db);
  t.GetRestructureFieldDefs()->AddFieldDef("BONUS", ftFloat, 0);
  EXPECT_EQ(t.RestructureTable(), 0);
  t.Open();
  EXPECT_EQ(t.RecordCount(), 20);
  ASSERT_NE(t.FindField("BONUS"), nullptr);
  TRestructureOptions bad;
  bad.SetDefaultBlobSize = true;
  bad.NewDefaultBlobSize = 10;
  t.Close();
  EXPECT_UDB_ERROR(t.RestructureTable(bad), 10029);
}

TEST(UdbTableOpen, ErrorsWithoutConnectionOrMissingIndex) {
  TUdbTable t;
  t.SetTableName("gzk");
  EXPECT_UDB_ERROR(t.Open(), 10112);
  TDb env;
  CreateGzk(env.db);
  t.SetDataBase(&env.db);
  t.SetIndexName("Nope");
  EXPECT_UDB_ERROR(t.Open(), 9997);
  EXPECT_FALSE(t.Active());
  t.SetIndexName("");
  t.Open();
  EXPECT_EQ(t.RecNo(), 0);  // empty table
  EXPECT_TRUE(t.IsEmpty());
}

}  // namespace

// A form that declares the connection and a table with its definitions.
// Connected is read before the name: the connection waits for the whole
// form.
TEST(UdbTableForm, ConnectionAndTableAreDeclaredInAFormAndWrittenBack) {
  const char* const form =
      "object FrmData: TComponent\n"
      "  object Db: TUdbDataBase\n"
      "    Connected = True\n"
      "    DataBaseName = 'MEMORY'\n"
      "    DefaultSortOrder = soASCII\n"
      "    LockRetryInterval = 50\n"
      "    LockRetryMaximum = 3\n"
      "    Version = '9.99'\n"
      "  end\n"
      "  object TblEmp: TUdbTable\n"
      "    DataBase = Db\n"
      "    FieldDefs = <\n"
      "      item\n"
      "        Name = 'ID'\n"
      "        DataType = ftInteger\n"
      "      end\n"
      "      item\n"
      "        Name = 'NAME'\n"
      "        DataType = ftString\n"
      "        Size = 20\n"
      "      end>\n"
      "    IndexDefs = <\n"
      "      item\n"
      "        Name = 'ByName'\n"
      "        Fields = 'NAME'\n"
      "      end>\n"
      "    TableName = 'EMP'\n"
      "    Memory = True\n"
      "    IndexName = 'ByName'\n"
      "    StoreDefs = True\n"
      "  end\n"
      "end\n";
  TComponent root(nullptr);
  ObjectTextToComponent(form, &root);
  auto* db = dynamic_cast<TUdbDataBase*>(root.FindComponent("Db"));
  auto* t = dynamic_cast<TUdbTable*>(root.FindComponent("TblEmp"));
  ASSERT_TRUE(db && t);
  EXPECT_TRUE(db->Connected());
  EXPECT_EQ(db->DataBaseName(), "MEMORY");
  EXPECT_EQ(db->LockRetryMaximum(), 3);
  EXPECT_EQ(db->LockRetryInterval(), 50);
  EXPECT_EQ(db->Version(), "1.30.02");  // written values are ignored
  EXPECT_EQ(t->DataBase(), db);
  EXPECT_EQ(t->TableName(), "EMP");
  EXPECT_TRUE(t->Memory());
  EXPECT_EQ(t->IndexName(), "ByName");
  EXPECT_EQ(t->FieldDefs()->Count(), 2);
  EXPECT_EQ(t->IndexDefs()->Count(), 1);

  // The declared definitions make the table.
  t->CreateTable();
  t->Open();
  for (const char* name : {"Wu", "Li"}) {
    t->Append();
    t->FieldByName("ID")->SetAsInteger(name[0]);
    t->FieldByName("NAME")->SetAsString(name);
    t->Post();
  }
  t->First();
  EXPECT_EQ(t->FieldByName("NAME")->AsString(), "Li");
  t->Close();

  const AnsiString text = ComponentToObjectText(&root);
  EXPECT_NE(text.find("IndexName = 'ByName'"), std::string::npos) << text;
  EXPECT_EQ(text.find("IndexFieldNames"), std::string::npos) << text;
  EXPECT_NE(text.find("DataBase = Db"), std::string::npos) << text;
  EXPECT_NE(text.find("Size = 20"), std::string::npos) << text;
  EXPECT_NE(text.find("Version = '1.30.02'"), std::string::npos) << text;

  // Without StoreDefs the definitions stay out of the form.
  t->SetStoreDefs(false);
  const AnsiString bare = ComponentToObjectText(&root);
  EXPECT_EQ(bare.find("FieldDefs"), std::string::npos) << bare;
  EXPECT_EQ(bare.find("IndexDefs"), std::string::npos) << bare;
}

// Definitions the program gives a table are kept with its form; those the
// table reads from the database when it opens are not.
TEST(UdbTableDefs, DefinitionsGivenByTheProgramAreKeptWithTheForm) {
  TDb env;
  CreateGzk(env.db);
  TUdbTable opened;
  opened.SetDataBase(&env.db);
  opened.SetTableName("gzk");
  opened.Open();
  EXPECT_GT(opened.FieldDefs()->Count(), 0);
  EXPECT_GT(opened.IndexDefs()->Count(), 0);
  EXPECT_FALSE(opened.StoreDefs());
  opened.Close();
  opened.FieldDefs()->SetUpdated(false);
  opened.FieldDefs()->Update();  // filled from the table again
  EXPECT_FALSE(opened.StoreDefs());

  TUdbTable fields;
  fields.FieldDefs()->Add("A", ftInteger);
  EXPECT_TRUE(fields.StoreDefs());
  TUdbTable indexes;
  indexes.IndexDefs()->Add("I", "A", TIndexOptions());
  EXPECT_TRUE(indexes.StoreDefs());
}

namespace {

// An append run's rows for the tests below: CODE texts of every length
// ("-": null) and N numbers, in a repeating pattern.
struct TRunValue {
  std::string code;
  int n;
};

std::vector<TRunValue> RunValues(int count) {
  std::vector<TRunValue> values;
  const char* const codes[] = {"abcdefgh", "", "职", "-", "x职工", "a", "职工职工"};
  for (int i = 0; i < count; ++i) values.push_back({codes[static_cast<size_t>(i) % 7], i * 37 % 1000 - 500});
  return values;
}

// A value straight into the record buffer, as a loader stores it.
void StoreRunValue(TUdbTable& t, const TRunValue& v) {
  std::uint8_t* rec = t.BlankRecBuf();
  TField* code = t.FieldByName("CODE");
  if (v.code == "-")
    t.StoreFieldData(code, rec, nullptr);
  else
    t.StoreFieldText(code, rec, v.code.data(), static_cast<int>(v.code.size()));
  const std::int32_t number = v.n;
  t.StoreFieldData(t.FieldByName("N"), rec, &number);
}

// Every row with its number, forwards, then the numbers backwards.
std::vector<std::string> RowsBothWays(TUdbTable& t) {
  std::vector<std::string> out;
  for (t.First(); !t.Eof(); t.Next()) {
    std::string row = std::to_string(t.RecNo());
    for (int i = 0; i < t.FieldCount(); ++i)
      row += t.Fields()->Fields(i)->IsNull() ? "|null" : "|" + std::string(t.Fields()->Fields(i)->AsString());
    out.push_back(row);
  }
  for (t.Last(); !t.Bof(); t.Prior()) out.push_back("back " + std::to_string(t.RecNo()));
  return out;
}

}  // namespace

// Records written straight into the record buffer and added in an append
// run - texts of every length stored at their measured length, numbers,
// nulls - read back as twins posted one by one, even on a table whose
// cursor walked earlier rows (its batch full, at either end) before they
// were emptied away.
TEST(PrivateTableAppend, AStraightRunAfterAWalkOfEmptiedRowsReadsAsPostedRecords) {
  const std::vector<TRunValue> values = RunValues(700);
  for (const bool walkedFirst : {false, true}) {
    SCOPED_TRACE(walkedFirst ? "walked before" : "fresh");
    TDb env;
    auto create = [&](const char* name, TUdbTable& t) {
      t.SetDataBase(&env.db);
      t.SetTableName(name);
      t.FieldDefs()->Add("CODE", ftString, 8);
      t.FieldDefs()->Add("N", ftInteger);
      t.SetMemory(true);
      t.CreateTable();
      t.Open();
    };
    TUdbTable posted, straight;
    create("POSTED", posted);
    create("STRAIGHT", straight);
    for (const TRunValue& v : values) {
      posted.Append();
      if (v.code != "-") posted.FieldByName("CODE")->SetAsString(AnsiString(v.code));
      posted.FieldByName("N")->SetAsInteger(v.n);
      posted.Post();
    }
    if (walkedFirst) {
      for (int i = 0; i < 300; ++i) {
        straight.Append();
        straight.FieldByName("CODE")->SetAsString("old" + std::to_string(i));
        straight.Post();
      }
      for (straight.First(); !straight.Eof(); straight.Next()) {
      }
      straight.First();
      straight.Next();
      straight.EmptyTable();
    }
    straight.BeginWrite();
    straight.BeginAppendRun();
    ASSERT_TRUE(straight.InAppendRun());
    for (const TRunValue& v : values) {
      StoreRunValue(straight, v);
      straight.AddRecordToPrivateTable();
    }
    straight.EndAccess();
    EXPECT_EQ(RowsBothWays(straight), RowsBothWays(posted));
    ASSERT_TRUE(straight.Locate("N", Variant(values[501].n), TLocateOptions()));
    EXPECT_EQ(straight.RecNo(), 502);
    EXPECT_EQ(std::string(straight.FieldByName("CODE")->AsString()), values[501].code);
  }
}

// An append run's batch (AddRecordsToPrivateTable) leaves the table as
// the same records added one by one do: RecBuf (its trailer included) and
// the header right after the batch, then every row, its number and a
// search once the run ends.  The batch takes its checks once and settles
// the cursor after its first record only: cases where the cursor needs
// settling when the batch begins (a walk of rows emptied away since),
// where the batch does not begin the run (records added before it, so its
// first entry of the ID key follows another's), where the fill stops
// early and the run goes on one by one and in a second batch, and tables
// that take the one-by-one way (no run: a unique index).
TEST(PrivateTableAppend, ABatchLeavesTheTableAsItsRecordsAddedOneByOne) {
  const std::vector<TRunValue> values = RunValues(900);
  struct TFill final : TUdbDataSet::TRecordFill {
    TUdbTable* t;
    const std::vector<TRunValue>* values;
    size_t next, end;
    bool Fill() override {
      if (next == end) return false;
      StoreRunValue(*t, (*values)[next++]);
      return true;
    }
  };
  const struct {
    const char* what;
    bool walkedFirst;
    bool unique;
    std::vector<size_t> steps;  // alternately rows one by one and a batch's rows
  } cases[] = {
      {"a batch of all", false, false, {0, 900}},
      {"after a walk of emptied rows", true, false, {0, 900}},
      {"after rows one by one", false, false, {1, 899}},
      {"after many rows one by one", true, false, {300, 600}},
      {"stopped early, one by one, a second batch", false, false, {0, 1, 5, 894}},
      {"batches of one", true, false, {0, 1, 0, 1, 2, 1, 0, 895}},
      {"an empty batch", false, false, {0, 0, 900}},
      {"a unique index: no run", false, true, {0, 400, 100, 400}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TDb env;
    auto create = [&](const char* name, TUdbTable& t) {
      t.SetDataBase(&env.db);
      t.SetTableName(name);
      t.FieldDefs()->Add("CODE", ftString, 8);
      t.FieldDefs()->Add("N", ftInteger);
      if (c.unique) t.IndexDefs()->Add("BYN", "N;CODE", TIndexOptions() << ixUnique);
      t.SetMemory(true);
      t.CreateTable();
      t.Open();
      if (c.walkedFirst) {
        for (int i = 0; i < 300; ++i) {
          t.Append();
          t.FieldByName("CODE")->SetAsString("old" + std::to_string(i));
          t.FieldByName("N")->SetAsInteger(5000 + i);
          t.Post();
        }
        for (t.First(); !t.Eof(); t.Next()) {
        }
        t.First();
        t.Next();
        t.EmptyTable();
      }
    };
    TUdbTable single, batched;
    create("SINGLE", single);
    create("BATCHED", batched);
    single.BeginWrite();
    single.BeginAppendRun();
    batched.BeginWrite();
    batched.BeginAppendRun();
    EXPECT_EQ(batched.InAppendRun(), !c.unique);
    size_t at = 0;
    for (size_t step = 0; step < c.steps.size(); ++step) {
      const size_t end = at + c.steps[step];
      for (size_t i = at; i < end; ++i) {
        StoreRunValue(single, values[i]);
        single.AddRecordToPrivateTable();
      }
      if (step % 2 == 0) {
        for (size_t i = at; i < end; ++i) {
          StoreRunValue(batched, values[i]);
          batched.AddRecordToPrivateTable();
        }
      } else {
        TFill fill;
        fill.t = &batched;
        fill.values = &values;
        fill.next = at;
        fill.end = end;
        EXPECT_EQ(batched.AddRecordsToPrivateTable(fill), static_cast<int>(end - at));
        EXPECT_EQ(fill.next, end);
      }
      at = end;
      std::vector<std::uint8_t> a(static_cast<size_t>(single.RecordSize()) + udbcur::kTrailerSize),
          b(a.size());
      single.GetRecBuf(a.data());
      batched.GetRecBuf(b.data());
      // Each table stamps its own tag.
      std::memset(a.data() + udbrec::kRecordTag, 0, 4);
      std::memset(b.data() + udbrec::kRecordTag, 0, 4);
      EXPECT_EQ(a, b) << "RecBuf after step " << step;
      EXPECT_EQ(single.TableDef().Header()->LastRecordID(), batched.TableDef().Header()->LastRecordID());
      EXPECT_EQ(single.TableDef().Header()->Dirty(), batched.TableDef().Header()->Dirty());
    }
    ASSERT_EQ(at, values.size());
    single.EndAccess();
    batched.EndAccess();
    const std::vector<std::string> rows = RowsBothWays(single);
    EXPECT_EQ(rows.size(), 2 * values.size());
    EXPECT_EQ(RowsBothWays(batched), rows);
    ASSERT_TRUE(batched.Locate("N", Variant(values[701].n), TLocateOptions()));
    EXPECT_EQ(batched.RecNo(), single.Locate("N", Variant(values[701].n), TLocateOptions()) ? single.RecNo() : -1);
    EXPECT_EQ(std::string(batched.FieldByName("CODE")->AsString()), std::string(single.FieldByName("CODE")->AsString()));
  }
}

// A table without indexes numbers its records in its hidden index.  An
// append run of such a table (a query's result) writes each entry of that
// index as a key built from its record would be - the record's own ID,
// present - pointing at its record, the IDs and the addresses rising with
// the rows, over several leaves; the table then reads its rows in order.
TEST(PrivateTableAppend, AnAppendRunsHiddenIndexEntriesAreTheKeysOfTheirRecords) {
  TDb env;
  TUdbTable t;
  t.SetDataBase(&env.db);
  t.SetTableName("R");
  t.FieldDefs()->Add("CODE", ftString, 8);
  t.FieldDefs()->Add("N", ftInteger);
  t.SetMemory(true);
  t.CreateTable();
  t.Open();
  TField* code = t.FieldByName("CODE");
  TField* n = t.FieldByName("N");
  const int rows = 1500;
  t.BeginWrite();
  t.BeginAppendRun();
  ASSERT_TRUE(t.InAppendRun());
  for (int i = 0; i < rows; ++i) {
    std::uint8_t* rec = t.BlankRecBuf();
    const std::string text = "c" + std::to_string(i);
    t.StoreFieldText(code, rec, text.data(), static_cast<int>(text.size()));
    const std::int32_t number = i * 7;
    t.StoreFieldData(n, rec, &number);
    t.AddRecordToPrivateTable();
  }
  t.EndAccess();
  ASSERT_EQ(t.IndexMgr().Count(), 1);
  TBTree& tree = t.IndexMgr().Items(0)->Tree();
  tree.CheckStructureForTest();
  ASSERT_TRUE(tree.First());
  const size_t size = static_cast<size_t>(tree.MaximumKeySize());
  std::vector<std::uint8_t> record(static_cast<size_t>(t.RecordSize()) + 16, 0), expected(size);
  std::uint32_t id = 0;
  TUdbAddr lastAddress = 0;
  tree.WalkEntries(true, [&](const std::uint8_t* entry) {
    ++id;
    const TUdbAddr address = udbkey::KeyAddress(entry);
    EXPECT_GT(address, lastAddress) << "entry " << id;
    lastAddress = address;
    record[udbrec::kInUse] = udbrec::kLiveMark;
    std::memcpy(record.data() + udbrec::kRecordID, &id, sizeof id);
    tree.MakeLeafEntry(record.data(), address, expected.data());
    EXPECT_EQ(std::vector<std::uint8_t>(entry, entry + size), expected) << "entry " << id;
    return true;
  });
  EXPECT_EQ(id, static_cast<std::uint32_t>(rows));
  int row = 0;
  for (t.First(); !t.Eof(); t.Next(), ++row) {
    EXPECT_EQ(t.RecNo(), row + 1);
    EXPECT_EQ(std::string(code->AsString()), "c" + std::to_string(row));
    EXPECT_EQ(n->AsInteger(), row * 7);
  }
  EXPECT_EQ(row, rows);
}
