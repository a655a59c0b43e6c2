// The filter manager over a table cursor held in memory: the application's
// filter texts, index use (full, partial, none), order, OnFilterRecord,
// navigation, kept lists, errors, and a randomised check that index-assisted
// results equal a plain scan's, in the same order.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "FakeFilterCursor.h"
#include "UdbTestSupport.h"
#include "platform/core/Exceptions.h"

namespace {

constexpr int kZgbh = 0, kXm = 1, kZgqk = 2, kYlBxh = 3, kGzzh = 4, kAge = 5;

// An employee table: code, name, category, pension number, account, age;
// an index on the code, another on the age.
void FillEmployees(TFakeFilterCursor& c) {
  c.Fields.Add("zgbh", ftString, 11);
  c.Fields.Add("xm", ftString, 20);
  c.Fields.Add("zgqk", ftString, 20);
  c.Fields.Add("YlBxh", ftString, 20);
  c.Fields.Add("Gzzh", ftString, 20);
  c.Fields.Add("Age", ftInteger);
  c.Indexes.push_back({kZgbh, false});
  c.Indexes.push_back({kAge, false});
  c.CurrentIndex = 0;
  const Variant n = Variant::Null();
  // Added out of code order, so that address order and index order differ.
  c.AddRow({"01020000003", "王五", "在职职工", "Y3", "G3", 41});
  c.AddRow({"01010000001", "张三", "在职职工", "Y1", "G1", 30});
  c.AddRow({"01990000001", "赵六", "退休职工", "Y4", "G4", 65});
  c.AddRow({"01010000002", "李四", "临时工", "Y2", "G2", n});
  c.AddRow({"02010000001", "孙七", "在职职工", "Y5", "G5", 25});
  c.AddRow({"01020000004", "周八", "退休职工", n, "G6", 70});
}

std::vector<TRecAddr> Walk(TFilterMgr& mgr) {
  std::vector<TRecAddr> out;
  for (TRecAddr a = mgr.First(true); a; a = mgr.MoveBy(a, 1)) out.push_back(a);
  return out;
}

std::vector<TRecAddr> Filtered(TFakeFilterCursor& cursor, const AnsiString& text,
                          TFilterOptions options = TFilterOptions(), bool inQuery = false,
                          TIndexLevel* level = nullptr) {
  TFilterMgr mgr;
  mgr.SetCursor(&cursor);
  mgr.SetRecBufSize(64);
  mgr.SetFilterText(text);
  mgr.SetFilterOptions(options);
  mgr.SetActive(true);
  mgr.Rebuild(inQuery, false);
  if (level) *level = mgr.RootLevelForTest();
  std::vector<TRecAddr> out = Walk(mgr);
  EXPECT_EQ(mgr.Count(), static_cast<int>(out.size())) << text;
  return out;
}

std::vector<std::string> Codes(TFakeFilterCursor& cursor, const std::vector<TRecAddr>& addresses) {
  std::vector<std::string> out;
  for (TRecAddr a : addresses) out.push_back(cursor.RowAt(a)[kZgbh].AsString());
  return out;
}

using Strs = std::vector<std::string>;

}  // namespace

TEST(TFilterMgr, ApplicationFiltersSelectExactlyTheirRowsInIndexOrder) {
  TFakeFilterCursor c;
  FillEmployees(c);
  struct Case {
    std::string filter;
    Strs codes;
  };
  const Case cases[] = {
      {"zgbh like '0101%'", {"01010000001", "01010000002"}},
      {"ZGBH like '01%'", {"01010000001", "01010000002", "01020000003", "01020000004", "01990000001"}},
      {"zgbh like '0199%'", {"01990000001"}},
      {"zgqk='退休职工'", {"01020000004", "01990000001"}},
      {"ZGQK = '临时工'", {"01010000002"}},
      {"YlBxh='Y3' or Gzzh='G5'", {"01020000003", "02010000001"}},
      {"ylbxh='Y9' or gzzh='G9'", {}},
      {"(zgqk='退休职工' or zgqk='临时工') and zgbh like '0102%'", {"01020000004"}},
      {"zgbh like '01%' and (Age > 40 or Age is null)",
       {"01010000002", "01020000003", "01020000004", "01990000001"}},
      {"", {"01010000001", "01010000002", "01020000003", "01020000004", "01990000001", "02010000001"}},
  };
  for (const Case& k : cases) EXPECT_EQ(Codes(c, Filtered(c, k.filter)), k.codes) << k.filter;
}

TEST(TFilterMgr, IndexesAnswerFullyPartlyOrNotAtAll) {
  TFakeFilterCursor c;
  FillEmployees(c);
  struct Case {
    const char* filter;
    TIndexLevel level;
    int reads;  // records read to build the list
  };
  const Case cases[] = {
      {"zgbh >= '0102'", olFull, 0},
      {"Age > 40 and zgbh < '02'", olFull, 0},
      {"zgbh = '01990000001' or Age in (25, 30)", olFull, 0},
      {"Age <> 41", olFull, 0},
      {"zgbh like '0102%'", olPartial, 2},               // the prefix's records only
      {"zgbh like '0101%' and xm = '李四'", olPartial, 2},  // AND: the indexed range only
      {"zgbh like '0101%' or xm = '李四'", olNone, 6},     // OR with an unindexed side: all
      {"xm = '李四'", olNone, 6},
  };
  for (const Case& k : cases) {
    TFilterMgr mgr;
    mgr.SetCursor(&c);
    mgr.SetFilterText(k.filter);
    mgr.SetActive(true);
    c.RecordsRead = 0;
    mgr.Rebuild(false, false);
    EXPECT_EQ(mgr.RootLevelForTest(), k.level) << k.filter;
    EXPECT_EQ(c.RecordsRead, k.reads) << k.filter;
    EXPECT_EQ(mgr.RecordsReadForTest(), k.reads) << k.filter;
  }
}

// Inside a query a condition its indexes answer costs what it selects: the
// whole current index is not walked for a master list.  The rows are those
// the same filter gives outside a query.
TEST(TFilterMgr, AQueryWalksTheWholeIndexOnlyWhenTheConditionNeedsIt) {
  TFakeFilterCursor c;
  FillEmployees(c);
  struct Case {
    const char* filter;
    bool walksAll;
  };
  const Case cases[] = {
      {"zgbh >= '0102'", false},
      {"Age > 40 and zgbh < '02'", false},
      {"zgbh = '01990000001' or Age in (25, 30)", false},
      {"zgbh like '0102%'", false},                   // the prefix's records read, no more
      {"zgbh like '0101%' and xm = '李四'", false},
      {"Age <> 41", true},                            // the complement of the index's list
      {"xm = '李四'", true},                          // no index: every record is a candidate
      {"zgbh like '0101%' or xm = '李四'", true},
      {"zgbh = '01990000001' or 1 = 1", true},         // always true: every record
      {"", true},
  };
  for (const Case& k : cases) {
    std::vector<TRecAddr> outside = Filtered(c, k.filter, TFilterOptions(), false);
    std::sort(outside.begin(), outside.end());
    c.MasterLists = 0;
    const std::vector<TRecAddr> inside = Filtered(c, k.filter, TFilterOptions(), true);
    EXPECT_EQ(c.MasterLists, k.walksAll ? 1 : 0) << k.filter;
    EXPECT_EQ(inside, outside) << k.filter;
  }
}

TEST(TFilterMgr, TwoNotEqualConditionsEachComplementTheirOwnList) {
  TFakeFilterCursor c;
  FillEmployees(c);
  TIndexLevel level;
  // The null age passes "<>"; each "<>" removes only its own records.
  EXPECT_EQ(Codes(c, Filtered(c, "Age <> 41 and zgbh <> '01010000001'", {}, false, &level)),
            (Strs{"01010000002", "01020000004", "01990000001", "02010000001"}));
  EXPECT_EQ(level, olFull);
  EXPECT_EQ(Codes(c, Filtered(c, "Age <> 41 or zgbh <> '01020000003'", {}, false, &level)),
            (Strs{"01010000001", "01010000002", "01020000004", "01990000001", "02010000001"}));
  EXPECT_EQ(level, olFull);
}

TEST(TFilterMgr, ACaseInsensitiveFilterUsesNoCaseSensitiveIndex) {
  TFakeFilterCursor c;
  FillEmployees(c);
  c.AddRow({"0a", "x", "", "", "", 1});
  c.AddRow({"0A", "y", "", "", "", 2});
  TIndexLevel level;
  EXPECT_EQ(Codes(c, Filtered(c, "zgbh = '0a'", {foCaseInsensitive}, false, &level)), (Strs{"0a", "0A"}));
  EXPECT_EQ(level, olNone);
  EXPECT_EQ(Codes(c, Filtered(c, "zgbh = '0a'", {}, false, &level)), (Strs{"0a"}));
  EXPECT_EQ(level, olFull);
  c.Indexes[0].caseInsensitive = true;
  EXPECT_EQ(Codes(c, Filtered(c, "zgbh = '0a'", {foCaseInsensitive}, false, &level)), (Strs{"0a", "0A"}));
  EXPECT_EQ(level, olPartial);  // a compare node: candidates, then evaluation
}

TEST(TFilterMgr, OrderFollowsTheCurrentIndexOutsideAQueryAndAddressesInside) {
  TFakeFilterCursor c;
  FillEmployees(c);
  c.CurrentIndex = 1;  // by age: the null first
  EXPECT_EQ(Codes(c, Filtered(c, "zgbh like '01%'")),
            (Strs{"01010000002", "01010000001", "01020000003", "01990000001", "01020000004"}));
  std::vector<TRecAddr> inQuery = Filtered(c, "zgbh like '01%'", {}, true);
  EXPECT_TRUE(std::is_sorted(inQuery.begin(), inQuery.end()));
  EXPECT_EQ(inQuery.size(), 5u);
}

TEST(TFilterMgr, TheDatasetsRangeBoundsTheResult) {
  TFakeFilterCursor c;
  FillEmployees(c);
  c.Range = [](const std::vector<Variant>& row) { return row[kZgbh].AsString() < "0102"; };
  EXPECT_EQ(Codes(c, Filtered(c, "Age > 0 or Age is null")), (Strs{"01010000001", "01010000002"}));
  EXPECT_EQ(Codes(c, Filtered(c, "zgqk <> '在职职工'")), (Strs{"01010000002"}));
}

TEST(TFilterMgr, OnFilterRecordIsAppliedOnTopOfTheList) {
  TFakeFilterCursor c;
  FillEmployees(c);
  c.OnFilterRecord = [](const std::vector<Variant>& row) { return row[kXm].AsString() != "李四"; };
  TFilterMgr mgr;
  mgr.SetCursor(&c);
  mgr.SetFilterText("zgbh like '01%'");
  mgr.SetActive(true);
  mgr.Rebuild(false, false);
  EXPECT_EQ(mgr.Count(), 4);
  EXPECT_EQ(Codes(c, Walk(mgr)), (Strs{"01010000001", "01020000003", "01020000004", "01990000001"}));
  TRecAddr lisi = c.ShownOrder()[1];
  EXPECT_FALSE(mgr.Contains(lisi));
  TRecAddr first = mgr.First(true);
  EXPECT_EQ(Codes(c, {mgr.MoveBy(first, 2)}), Strs{"01020000004"});
  EXPECT_EQ(mgr.MoveBy(first, -1), 0u);
  EXPECT_EQ(Codes(c, {mgr.First(false)}), Strs{"01990000001"});
  // With only the event and no text every record is a candidate.
  TFilterMgr all;
  all.SetCursor(&c);
  all.SetActive(true);
  all.Rebuild(false, false);
  EXPECT_EQ(all.Count(), 5);
}

TEST(TFilterMgr, FindNearestModes) {
  TFakeFilterCursor c;
  FillEmployees(c);
  TFilterMgr mgr;
  mgr.SetCursor(&c);
  mgr.SetFilterText("zgqk = '在职职工'");  // 01010000001, 01020000003, 02010000001
  mgr.SetActive(true);
  mgr.Rebuild(false, false);
  std::vector<TRecAddr> shown = c.ShownOrder();
  // shown: 0101..01, 0101..02, 0102..03, 0102..04, 0199..01, 0201..01
  const TRecAddr in = shown[2], out = shown[3];
  struct Case {
    TRecAddr address;
    int mode;
    TRecAddr expected;
  };
  const Case cases[] = {
      {in, 0, shown[0]}, {in, 1, in},       {out, 1, in},       {in, 2, in},
      {out, 2, 0},       {out, 3, shown[5]}, {out, 5, shown[5]}, {in, 4, shown[5]},
      {shown[0], 0, 0},  {shown[5], 4, 0},  {12345, 3, 0},
  };
  for (const Case& k : cases)
    EXPECT_EQ(mgr.FindNearest(k.address, k.mode), k.expected) << k.mode << " at " << k.address;
  EXPECT_EQ(mgr.PositionOf(in), 2);
  EXPECT_EQ(mgr.AddressAt(3), shown[5]);
  EXPECT_EQ(mgr.AddressAt(4), 0u);
  EXPECT_EQ(mgr.RecordNumberOf(shown[5]), 6u);
}

TEST(TFilterMgr, ListsAreKeptWhileAQueryRunsAndDroppedWhenTheFilterGoesOffOrTheQueryEnds) {
  TFakeFilterCursor c;
  FillEmployees(c);
  TFilterMgr mgr;
  mgr.SetCursor(&c);
  auto use = [&](const char* text) {
    mgr.SetActive(false);
    mgr.SetFilterText(text);
    mgr.SetActive(true);
    c.RecordsRead = 0;
    mgr.Rebuild(true, false);
    return c.RecordsRead;
  };
  EXPECT_EQ(use("xm = '张三'"), 6);
  c.RecordsRead = 0;
  mgr.Rebuild(true, false);
  EXPECT_EQ(c.RecordsRead, 0);  // kept while the filter stays on in the query
  EXPECT_EQ(mgr.Count(), 1);
  EXPECT_EQ(use("xm = '王五'"), 6);
  // The filter went off in between: the table may have changed meanwhile.
  EXPECT_EQ(use("xm = '张三'"), 6);
  // Other options are another filter.
  mgr.SetActive(false);
  mgr.SetFilterOptions({foCaseInsensitive});
  mgr.SetActive(true);
  c.RecordsRead = 0;
  mgr.Rebuild(true, false);
  EXPECT_EQ(c.RecordsRead, 6);
  mgr.SetFilterOptions({});
  // A changed table drops them.
  EXPECT_EQ(use("xm = '张三'"), 6);
  c.DeleteRow(c.ShownOrder()[0]);
  mgr.Rebuild(true, true);
  EXPECT_EQ(mgr.Count(), 0);
  EXPECT_EQ(use("xm = '王五'"), 5);
  c.RecordsRead = 0;
  mgr.Rebuild(true, false);
  EXPECT_EQ(c.RecordsRead, 0);
  // Outside a query nothing is kept.
  for (int i = 0; i < 2; ++i) {
    c.RecordsRead = 0;
    mgr.Rebuild(false, false);
    EXPECT_EQ(c.RecordsRead, 5);
  }
}

// Inside a query a filter switched from text to text (a join's, one text
// per left row) keeps the lists of its last texts, and only of its last:
// the store stays bounded however many texts a statement sets.
TEST(TFilterMgr, ASwitchedFilterKeepsTheListsOfItsLastTextsInsideAQuery) {
  TFakeFilterCursor c;
  FillEmployees(c);
  TFilterMgr mgr;
  mgr.SetCursor(&c);
  mgr.SetFilterText("xm = '张三'");
  mgr.SetActive(true);
  auto reads = [&](const std::string& text) {
    mgr.SetFilterText(text);
    c.RecordsRead = 0;
    mgr.Rebuild(true, false);
    return c.RecordsRead;
  };
  const int rows = reads("xm = '张三'");
  const int matches = mgr.Count();
  ASSERT_GT(rows, 0);
  ASSERT_GT(matches, 0);
  EXPECT_EQ(reads("xm = '王五'"), rows);
  EXPECT_EQ(reads("xm = '张三'"), 0);  // kept across the switch
  EXPECT_EQ(mgr.Count(), matches);
  for (int i = 0; i < 40; ++i) reads("xm = 'x" + std::to_string(i) + "'");
  EXPECT_EQ(reads("xm = 'x39'"), 0);
  EXPECT_EQ(reads("xm = 'x9'"), 0);
  EXPECT_EQ(reads("xm = '张三'"), rows);  // among the oldest: gone
  EXPECT_EQ(mgr.Count(), matches);
}

// Inside a query a switch back to a text takes the list and the parse kept
// with that text.  Whatever the order of the switches and of the table's
// changes (which drop what is kept), each text shows the rows and the index
// use a filter made afresh for it shows.
TEST(TFilterMgr, ASwitchBackTakesTheListAndTheParseOfItsOwnText) {
  TFakeFilterCursor c;
  FillEmployees(c);
  TFilterMgr mgr;
  mgr.SetCursor(&c);
  mgr.SetRecBufSize(64);
  mgr.SetFilterText("Age > 40");
  mgr.SetActive(true);
  const char* const texts[] = {"zgqk = '在职职工'", "Age > 40", "zgbh like '0102%'", "xm = '李四' or Age < 30"};
  std::mt19937 rng(61);
  for (int step = 0; step < 80; ++step) {
    const std::string text = texts[rng() % std::size(texts)];
    const bool changed = rng() % 6 == 0;
    if (changed)
      c.AddRow({"0102000" + std::to_string(1000 + step), "李四", step % 2 ? "在职职工" : "临时工", "Y", "G", 20 + step});
    SCOPED_TRACE(std::to_string(step) + ": " + text);
    mgr.SetFilterText(text);
    mgr.Rebuild(true, changed);
    TIndexLevel fresh = olNone;
    EXPECT_EQ(Walk(mgr), Filtered(c, text, TFilterOptions(), true, &fresh));
    EXPECT_EQ(mgr.RootLevelForTest(), fresh);
  }
}

// More texts than the store keeps, so that the oldest go and the places of
// the rest move while the filter switches among them: each text, taken
// again with its kept parse and then rebuilt with it after a change of the
// table, still shows the rows a filter made afresh for it shows.
TEST(TFilterMgr, APartKeptWhileTheStoreDropsItsOldestBelongsToItsOwnText) {
  TFakeFilterCursor c;
  FillEmployees(c);
  TFilterMgr mgr;
  mgr.SetCursor(&c);
  mgr.SetRecBufSize(64);
  mgr.SetFilterText("Age >= 20");
  mgr.SetActive(true);
  std::vector<std::string> texts;
  for (int age = 20; age < 20 + 2 * static_cast<int>(TPreparedFilters::kMaxLists); ++age)
    texts.push_back("Age >= " + std::to_string(age));
  std::mt19937 rng(18);
  for (int step = 0; step < 400; ++step) {
    // Mostly the last few texts, now and then one long gone or never set.
    const size_t at = step % 5 == 4 ? rng() % texts.size() : (step / 3) % texts.size();
    const std::string& text = texts[at];
    SCOPED_TRACE(std::to_string(step) + ": " + text);
    mgr.SetFilterText(text);
    mgr.Rebuild(true, false);
    if (step % 7 == 6) {
      c.AddRow({"0103" + std::to_string(100000 + step), "新", "在职职工", "Y", "G", 20 + step % 60});
      mgr.Rebuild(true, true);  // the list made again, from the parse in hand
    }
    ASSERT_EQ(Walk(mgr), Filtered(c, text, TFilterOptions(), true));
  }
}

// A refresh notes where it found the kept parse of its text, and the
// search for the list after it looks there first - only while the text
// and the options are still those it searched for.
TEST(TFilterMgr, AKeptListIsTheOneOfTheTextAndOptionsSetLast) {
  TFakeFilterCursor c;
  FillEmployees(c);
  TFilterMgr mgr;
  mgr.SetCursor(&c);
  mgr.SetRecBufSize(64);
  mgr.SetFilterText("Age > 40");
  mgr.SetActive(true);
  const std::string older = "Age > 40", newer = "zgqk = '在职职工'";
  for (const std::string& text : {older, newer}) {
    mgr.SetFilterText(text);
    mgr.Rebuild(true, false);
  }
  const std::vector<TRecAddr> newerRows = Filtered(c, newer, TFilterOptions(), true);
  ASSERT_NE(newerRows, Filtered(c, older, TFilterOptions(), true));

  mgr.SetFilterText(older);
  mgr.Refresh(false);
  mgr.SetFilterText(newer);
  ASSERT_TRUE(mgr.FindPrepared());
  EXPECT_EQ(Walk(mgr), newerRows);

  mgr.SetFilterText(older);
  mgr.Refresh(false);
  mgr.SetFilterOptions({foCaseInsensitive});
  EXPECT_FALSE(mgr.FindPrepared()) << "no list was made under these options";
}

// Inside a query a null compares differently: a list made under one mode
// is never shown under the other, in either order.
TEST(TFilterMgr, AListMadeOutsideAQueryIsNotReusedInsideOneAndTheOtherWayRound) {
  // The count after one rebuild per mode, on a fresh manager each time.
  auto countAfter = [](std::vector<bool> modes) {
    TFakeFilterCursor c;
    FillEmployees(c);
    TFilterMgr mgr;
    mgr.SetCursor(&c);
    mgr.SetFilterText("Age < 30");
    mgr.SetActive(true);
    for (bool inQuery : modes) mgr.Rebuild(inQuery, false);
    return mgr.Count();
  };
  const int outside = countAfter({false}), inside = countAfter({true});
  ASSERT_NE(outside, inside) << "the fixture must tell the two null rules apart";
  EXPECT_EQ(countAfter({true, false}), outside) << "in, then out";
  EXPECT_EQ(countAfter({false, true}), inside) << "out, then in";
}

TEST(TFilterMgr, InListSearchesTheIndexOncePerValue) {
  TFakeFilterCursor c;
  FillEmployees(c);
  EXPECT_EQ(Codes(c, Filtered(c, "Age in (30, 41, 99, 30)")), (Strs{"01010000001", "01020000003"}));
  int lookups = 0;
  for (const auto& call : c.RangeCalls) lookups += call.field == kAge;
  EXPECT_EQ(lookups, 4);
}

TEST(TFilterMgr, Errors) {
  TFakeFilterCursor c;
  FillEmployees(c);
  TFilterMgr mgr;
  mgr.SetCursor(&c);
  mgr.SetFilterText("Age > 1");
  mgr.SetActive(true);
  EXPECT_UDB_ERROR(mgr.SetRecBufSize(10), 8581);
  EXPECT_THROW(mgr.First(true), EAssertionFailed);
  mgr.Rebuild(true, false);
  EXPECT_UDB_ERROR(mgr.FindNearest(mgr.First(true), 0), 8581);
  mgr.SetActive(false);
  mgr.SetRecBufSize(10);
  EXPECT_EQ(mgr.RecBufSize(), 10);
  EXPECT_EQ(mgr.Count(), 0);
  mgr.SetFilterText("Age >");
  EXPECT_THROW(mgr.SetActive(true), EDatabaseError);
  EXPECT_FALSE(mgr.Active());
}

TEST(TFilterMgr, AnEmptyTableFiltersToNothingInsideAndOutsideAQuery) {
  TFakeFilterCursor c;
  c.Fields.Add("xm", ftString, 10);
  EXPECT_TRUE(Filtered(c, "xm = 'a'", {}, true).empty());
  EXPECT_TRUE(Filtered(c, "xm = 'a'", {}, false).empty());
}

// --- index-assisted results equal a plain scan's ---------------------------------

namespace {

// Random data: a mixed-case short text (with nulls), an integer (with
// nulls), a Boolean and a float; indexes on the first three.
void FillRandom(TFakeFilterCursor& c, std::mt19937& rng, int rows) {
  c.Fields.Add("S", ftString, 8);
  c.Fields.Add("I", ftInteger);
  c.Fields.Add("B", ftBoolean);
  c.Fields.Add("F", ftFloat);
  c.Fields.Add("T", ftString, 8);  // never indexed
  const char letters[] = "aAbBc";
  auto text = [&]() -> Variant {
    if (rng() % 8 == 0) return Variant::Null();
    std::string s;
    int n = static_cast<int>(rng() % 4);
    for (int i = 0; i < n; ++i) s += letters[rng() % 5];
    return Variant(s);
  };
  for (int r = 0; r < rows; ++r) {
    Variant i = rng() % 8 == 0 ? Variant::Null() : Variant(static_cast<int>(rng() % 10));
    Variant b = rng() % 6 == 0 ? Variant::Null() : Variant(rng() % 2 == 0);
    c.AddRow({text(), i, b, Variant((rng() % 20) / 4.0), text()});
  }
}

std::string RandomConstText(std::mt19937& rng) {
  const char letters[] = "aAbBc";
  std::string s;
  int n = static_cast<int>(rng() % 3);
  for (int i = 0; i < n; ++i) s += letters[rng() % 5];
  return s;
}

std::string RandomCondition(std::mt19937& rng, int depth) {
  static const char* const relations[] = {"=", "<>", "<", "<=", ">", ">="};
  int pick = static_cast<int>(rng() % (depth > 2 ? 8 : 11));
  std::string rel = relations[rng() % 6];
  switch (pick) {
    case 0: return "I " + rel + " " + std::to_string(rng() % 11);
    case 1: return "S " + rel + " '" + RandomConstText(rng) + "'";
    case 2: return "S like '" + RandomConstText(rng) + (rng() % 2 ? "%'" : "_%'");
    case 3: return "S = '" + RandomConstText(rng) + "a*'";
    case 4: return std::string(rng() % 2 ? "I" : "S") + (rng() % 2 ? " is null" : " is not null");
    case 5: return "I in (" + std::to_string(rng() % 10) + ", " + std::to_string(rng() % 10) + ")";
    case 6: return rng() % 2 ? "B" : "B = False";
    case 7: return "T " + rel + " '" + RandomConstText(rng) + "'";
    case 8: return RandomCondition(rng, depth + 1) + " and " + RandomCondition(rng, depth + 1);
    case 9: return "(" + RandomCondition(rng, depth + 1) + " or " + RandomCondition(rng, depth + 1) + ")";
    default: return "not (" + RandomCondition(rng, depth + 1) + ")";
  }
}

}  // namespace

TEST(TFilterMgr, IndexAssistedResultsEqualAPlainScanInTheSameOrder) {
  std::mt19937 rng(20261210);
  int indexed = 0;
  for (int round = 0; round < 6; ++round) {
    TFakeFilterCursor c;
    FillRandom(c, rng, 120);
    c.Indexes.push_back({0, round % 2 == 1});
    c.Indexes.push_back({1, false});
    c.Indexes.push_back({2, false});
    c.CurrentIndex = static_cast<int>(rng() % 4) - 1;
    for (int k = 0; k < 60; ++k) {
      const std::string filter = RandomCondition(rng, 0);
      for (int variant = 0; variant < 4; ++variant) {
        const bool inQuery = variant & 1;
        const TFilterOptions options =
            (variant & 2) ? TFilterOptions{foCaseInsensitive} : TFilterOptions();
        c.UseIndexes = true;
        TIndexLevel level;
        std::vector<TRecAddr> assisted = Filtered(c, filter, options, inQuery, &level);
        indexed += level != olNone;
        c.UseIndexes = false;
        std::vector<TRecAddr> scanned = Filtered(c, filter, options, inQuery);
        ASSERT_EQ(assisted, scanned) << filter << (inQuery ? " in a query" : "")
                                     << ((variant & 2) ? " case-insensitive" : "");
      }
    }
  }
  // The check means something only if indexes were used often.
  EXPECT_GT(indexed, 400);
}

// A walk's position answers are remembered for the address asked last:
// after the list was built anew they are those of the new list.
TEST(TFilterMgr, PositionsAskedAgainAfterARebuildAreThoseOfTheNewList) {
  TFakeFilterCursor c;
  FillEmployees(c);
  TFilterMgr mgr;
  mgr.SetCursor(&c);
  mgr.SetFilterText("zgbh like '01%'");
  mgr.SetActive(true);
  mgr.Rebuild(false, false);
  const std::vector<TRecAddr> shown = c.ShownOrder();  // 0101..01, 0101..02, 0102..03, 0102..04, 0199..01
  EXPECT_EQ(mgr.PositionOf(shown[4]), 5);
  EXPECT_EQ(mgr.MoveBy(shown[2], 1), shown[3]);
  EXPECT_TRUE(mgr.Contains(shown[2]));

  mgr.SetActive(false);
  mgr.SetFilterText("zgqk = '退休职工'");  // 0102..04, 0199..01
  mgr.SetActive(true);
  mgr.Rebuild(false, false);
  EXPECT_EQ(mgr.PositionOf(shown[4]), 2);
  EXPECT_EQ(mgr.PositionOf(shown[2]), 0);
  EXPECT_FALSE(mgr.Contains(shown[2]));
  EXPECT_EQ(mgr.MoveBy(shown[2], 1), 0u);
  EXPECT_EQ(mgr.MoveBy(shown[4], -1), shown[3]);
}

// A walk's step through the list answers as Contains and MoveBy would,
// for every member and count, inside and outside a query; it leaves an
// address outside the list, and every address while a record filter
// judges the list, to them.
TEST(TFilterMgr, AStepInTheListGoesWhereMoveByGoesOrIsLeftToIt) {
  TFakeFilterCursor c;
  FillEmployees(c);
  for (bool recordFilter : {false, true}) {
    for (bool inQuery : {false, true}) {
      SCOPED_TRACE(std::string(recordFilter ? "a record filter" : "no record filter") + (inQuery ? ", in a query" : ""));
      if (recordFilter)
        c.OnFilterRecord = [](const std::vector<Variant>& row) { return row[kXm].AsString() != "李四"; };
      else
        c.OnFilterRecord = nullptr;
      TFilterMgr mgr;
      mgr.SetCursor(&c);
      mgr.SetFilterText("zgbh like '010%'");  // 0199..01 outside
      mgr.SetActive(true);
      mgr.Rebuild(inQuery, false);
      int members = 0;
      for (TRecAddr a : c.ShownOrder()) {
        const bool member = mgr.Contains(a);
        members += member ? 1 : 0;
        for (int count : {-2, -1, 1, 2}) {
          TRecAddr to = 12345;
          const bool told = mgr.StepInList(a, count, to);
          EXPECT_EQ(told, member && !recordFilter) << a << " by " << count;
          if (told) {
            EXPECT_EQ(to, mgr.MoveBy(a, count)) << a << " by " << count;
          }
        }
      }
      EXPECT_EQ(members, recordFilter ? 3 : 4);
    }
  }
}

// Lists of every length around the short ones a join switches to per left
// row, inside and outside a query: each member is found at its place from
// either end and by a step over its neighbours, an address outside the
// list nowhere, also after a switch to another text and back.
TEST(TFilterMgr, EveryMemberOfListsShortAndLongIsFoundAtItsPlace) {
  TFakeFilterCursor c;
  c.Fields.Add("Age", ftInteger);
  c.Fields.Add("Odd", ftInteger);
  c.Indexes.push_back({0, false});
  c.CurrentIndex = 0;
  // Added in descending age, so that address and index order differ.
  std::vector<TRecAddr> byAge(40);
  for (int age = 39; age >= 0; --age) byAge[static_cast<size_t>(age)] = c.AddRow({age, age % 2});
  for (bool inQuery : {false, true}) {
    for (int n : {1, 2, 15, 16, 17, 18, 40}) {
      SCOPED_TRACE(std::to_string(n) + (inQuery ? " in a query" : ""));
      std::vector<TRecAddr> model(byAge.begin(), byAge.begin() + n);
      if (inQuery) std::sort(model.begin(), model.end());
      TFilterMgr mgr;
      mgr.SetCursor(&c);
      mgr.SetRecBufSize(64);
      const AnsiString text = "Age < " + IntToStr(n);
      mgr.SetFilterText(text);
      mgr.SetActive(true);
      mgr.Rebuild(inQuery, false);
      for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(Walk(mgr), model);
        std::vector<TRecAddr> back;
        for (TRecAddr a = mgr.First(false); a; a = mgr.MoveBy(a, -1)) back.push_back(a);
        EXPECT_EQ(back, std::vector<TRecAddr>(model.rbegin(), model.rend()));
        for (size_t k = 0; k < model.size(); ++k) {
          EXPECT_EQ(mgr.PositionOf(model[k]), static_cast<int>(k) + 1);
          EXPECT_TRUE(mgr.Contains(model[k]));
          EXPECT_EQ(mgr.AddressAt(static_cast<int>(k) + 1), model[k]);
          EXPECT_EQ(mgr.MoveBy(model[k], 2), k + 2 < model.size() ? model[k + 2] : 0u);
          EXPECT_EQ(mgr.MoveBy(model[k], -2), k >= 2 ? model[k - 2] : 0u);
        }
        if (n < 40) {
          const TRecAddr outside = byAge[static_cast<size_t>(n)];
          EXPECT_EQ(mgr.PositionOf(outside), 0);
          EXPECT_FALSE(mgr.Contains(outside));
          EXPECT_EQ(mgr.MoveBy(outside, 1), 0u);
        }
        if (!inQuery) break;
        // A switch to another text and back serves the kept list again.
        mgr.SetFilterText("Odd = 1");
        mgr.Rebuild(true, false);
        EXPECT_EQ(mgr.Count(), 20);
        mgr.SetFilterText(text);
        mgr.Rebuild(true, false);
      }
    }
  }
}

// A walk that moves by steps of every size and direction, asks for other
// rows' positions between its steps and looks at rows outside the list
// finds at every step the row the list holds there, inside a query and
// outside one, with OnFilterRecord and without.
TEST(TFilterMgr, EveryStepOfAWalkLandsWhereTheListHoldsItsRow) {
  for (const bool inQuery : {false, true}) {
    for (const bool recordFilter : {false, true}) {
      SCOPED_TRACE(testing::Message() << "in query " << inQuery << ", record filter " << recordFilter);
      TFakeFilterCursor c;
      c.Fields.Add("n", ftInteger);
      c.Indexes.push_back({0, false});
      c.CurrentIndex = 0;
      std::vector<int> values(300);
      for (int i = 0; i < 300; ++i) values[static_cast<size_t>(i)] = i;
      std::mt19937 rng(61);
      std::shuffle(values.begin(), values.end(), rng);
      for (int v : values) c.AddRow({v});
      if (recordFilter) c.OnFilterRecord = [](const std::vector<Variant>& row) { return row[0].AsInteger() % 7 != 3; };
      TFilterMgr mgr;
      mgr.SetCursor(&c);
      mgr.SetFilterText("n >= 20 and n < 250");
      mgr.SetActive(true);
      mgr.Rebuild(inQuery, false);
      // The model: the rows the walk shows, in its order.
      std::vector<TRecAddr> shown;
      for (TRecAddr a : c.ShownOrder()) {
        const int n = c.RowAt(a)[0].AsInteger();
        if (n >= 20 && n < 250 && !(recordFilter && n % 7 == 3)) shown.push_back(a);
      }
      if (inQuery) std::sort(shown.begin(), shown.end());
      ASSERT_EQ(Walk(mgr), shown);
      const long long count = static_cast<long long>(shown.size());
      long long at = 0;
      TRecAddr here = mgr.First(true);
      const int steps[] = {1, 1, 2, -1, 5, -3, 1, 0, 7, -2, 1, 1};
      for (int round = 0; round < 200; ++round) {
        const int step = steps[round % std::size(steps)] * (round % 23 == 0 ? -1 : 1);
        if (round % 5 == 0) {
          // Another row's position, and a row the list does not hold.
          const size_t other = rng() % shown.size();
          EXPECT_EQ(mgr.AddressAt(mgr.PositionOf(shown[other])), shown[other]);
          EXPECT_EQ(mgr.PositionOf(values.size() + 12345u), 0);
        }
        ASSERT_TRUE(mgr.Contains(here)) << round;
        const TRecAddr next = mgr.MoveBy(here, step);
        if (at + step < 0 || at + step >= count) {
          EXPECT_EQ(next, 0u) << round;
          here = mgr.First(step > 0 ? false : true);
          at = step > 0 ? count - 1 : 0;
          continue;
        }
        at += step;
        ASSERT_EQ(next, shown[static_cast<size_t>(at)]) << round;
        EXPECT_EQ(mgr.AddressAt(mgr.PositionOf(next)), next) << round;
        here = next;
      }
    }
  }
}
