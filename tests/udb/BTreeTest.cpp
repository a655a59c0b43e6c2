// B-tree: growth and shrinking at a fixed root, runs of equal partial keys
// across many leaves, every search mode against an independent model over
// memory and disk blocks (with reopen), record numbers, scans, read-ahead,
// and damaged node bytes refused before anything is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>

#include "IndexTestSupport.h"
#include "Udb/record/ReadAheadBuffer.h"

using namespace idxtest;

namespace {

std::unique_ptr<TKeyFields> IntPrimary() {
  auto p = std::make_unique<TKeyFields>();
  TKeyFields& f = *p;
  AddIntPart(f, "PK", 0);
  return p;
}

// A (int) then the hidden RecordID: a non-unique index on A.
std::unique_ptr<TKeyFields> NonUniqueA(bool descending = false) {
  auto p = std::make_unique<TKeyFields>();
  TKeyFields& f = *p;
  AddIntPart(f, "A", 0, descending);
  AddRecordIdPart(f, "A", descending);
  return p;
}

std::unique_ptr<TKeyFields> NonUniqueAB(bool aDescending) {
  auto p = std::make_unique<TKeyFields>();
  TKeyFields& f = *p;
  AddIntPart(f, "AB", 0, aDescending);
  AddStringPart(f, "AB");
  AddRecordIdPart(f, "AB");
  return p;
}

void InsertRow(TBTree& tree, const TRow& row) {
  auto rec = RecordOf(row);
  tree.SetSearchKeyFromRecord(rec.data());
  tree.Insert(row.addr);
}

TRow IntRow(int a, int id = 0) {
  TRow r;
  r.a = a;
  r.id = id == 0 ? a : id;
  r.addr = 0x1000u + static_cast<TUdbAddr>(r.id) * 16u;
  return r;
}

// The addresses of the whole index in key order, through First / Next.
std::vector<TUdbAddr> Walk(TBTree& tree) {
  std::vector<TUdbAddr> out;
  if (!tree.First()) return out;
  do out.push_back(tree.CurrentRecordAddress());
  while (tree.Next());
  return out;
}

// The largest number of keys a leaf holds without being full.
int KeysPerFullNode(int nodeSize, int keySize) {
  int n = 0;
  while ((n + 1) * keySize + udbnode::kHeaderSize + keySize < nodeSize) ++n;
  return n;
}

TEST(TBTree, IntegerPrimaryIndexGrowsAtTheNodeLimitAndShrinksBackAtTheSameRoot) {
  for (bool disk : {false, true}) {
    SCOPED_TRACE(disk ? "disk" : "memory");
    TTreeHarness h(disk, 4096);
    h.Define(*IntPrimary());
    h.CreateAndOpen();
    const std::uint32_t root = h.root;
    ASSERT_EQ(h.Tree().MaximumKeySize(), 15);
    const int limit = KeysPerFullNode(4096, 15);
    ASSERT_EQ(limit, 270);
    for (int i = 1; i <= limit; ++i) InsertRow(h.Tree(), IntRow(i));
    EXPECT_EQ(h.depth, 1u);
    InsertRow(h.Tree(), IntRow(limit + 1));
    EXPECT_EQ(h.depth, 2u);
    EXPECT_EQ(h.root, root);
    h.Tree().CheckStructureForTest();  // two leaves linked both ways
    {
      // The root split allocates the split-off (right) leaf first and then
      // the block the root's keys move to (left).
      std::vector<std::uint8_t> rootBlock(4096);
      h.IO().ReadBlock(h.root, 4096, rootBlock.data());
      const std::uint8_t* left = rootBlock.data() + udbnode::kHeaderSize;
      const std::uint8_t* right = left + 15;
      EXPECT_LT(udbkey::KeyAddress(right), udbkey::KeyAddress(left));
    }

    for (int n = 1; n <= limit + 1; ++n) {
      h.Tree().SetSearchKeyFromRecord(RecordOf(IntRow(n)).data());
      ASSERT_EQ(h.Tree().Find(2), 0);
      ASSERT_EQ(h.Tree().CurrentRecNo(), n);
      ASSERT_EQ(h.Tree().AddressOfRecNo(n), IntRow(n).addr);
    }

    for (int i = 1; i <= limit + 1; ++i) {
      h.Tree().SetSearchKeyFromRecord(RecordOf(IntRow(i)).data());
      ASSERT_EQ(h.Tree().Find(2), 0);
      h.Tree().Delete();
    }
    EXPECT_EQ(h.depth, 1u);
    EXPECT_EQ(h.root, root);
    EXPECT_EQ(h.Tree().RecordCount(), 0u);
    if (!disk) {  // every other node released
      EXPECT_EQ(h.memIO->BlockCount(), 1);
    }
  }
}

TEST(TBTree, AKeyBetweenTwoLeavesIsAppendedToTheLeftLeaf) {
  for (bool disk : {false, true}) {
    SCOPED_TRACE(disk ? "disk" : "memory");
    TTreeHarness h(disk, 4096);
    h.Define(*IntPrimary());
    h.CreateAndOpen();
    const int limit = KeysPerFullNode(4096, 15);
    for (int i = 1; i <= limit + 1; ++i) InsertRow(h.Tree(), IntRow(2 * i));
    ASSERT_EQ(h.depth, 2u);
    // Root entries are 15 bytes: count at 2, child at 6, the A part at 11.
    auto rootEntry = [&](int entry, int offset) {
      std::vector<std::uint8_t> block(4096);
      h.IO().ReadBlock(h.root, 4096, block.data());
      std::int32_t v;
      std::memcpy(&v, block.data() + udbnode::kHeaderSize + entry * 15 + offset, 4);
      return v;
    };
    const std::int32_t rightFirst = rootEntry(1, 11);
    const std::int32_t leftCount = rootEntry(0, 2), rightCount = rootEntry(1, 2);
    ASSERT_EQ(rightFirst % 2, 0);

    InsertRow(h.Tree(), IntRow(rightFirst - 1));
    EXPECT_EQ(rootEntry(1, 11), rightFirst);  // the right leaf's first key stays
    EXPECT_EQ(rootEntry(0, 2), leftCount + 1);
    EXPECT_EQ(rootEntry(1, 2), rightCount);
    EXPECT_EQ(h.Tree().CurrentRecordAddress(), IntRow(rightFirst - 1).addr);
    EXPECT_EQ(h.Tree().CurrentRecNo(), leftCount + 1);
    h.Tree().CheckStructureForTest();
  }
}

TEST(TBTree, EmptyIndexFindsNothing) {
  TTreeHarness h(false, 4096);
  h.Define(*IntPrimary());
  h.CreateAndOpen();
  EXPECT_EQ(h.Tree().RecordCount(), 0u);
  h.Tree().SetSearchKeyFromRecord(RecordOf(IntRow(5)).data());
  for (int mode = 0; mode <= 5; ++mode) EXPECT_NE(h.Tree().Find(mode), 0) << mode;
  EXPECT_FALSE(h.Tree().Next());
  EXPECT_FALSE(h.Tree().First());
  EXPECT_UDB_ERROR(h.Tree().CurrentKey(), 8581);
  EXPECT_EQ(h.Tree().CurrentRecNo(), 0);
}

TEST(TBTree, GreaterThanTheLastAndAtLeastAboveAllFail) {
  TTreeHarness h(false, 4096);
  h.Define(*IntPrimary());
  h.CreateAndOpen();
  for (int i = 1; i <= 10; ++i) InsertRow(h.Tree(), IntRow(i * 10));
  h.Tree().SetSearchKeyFromRecord(RecordOf(IntRow(100)).data());
  EXPECT_EQ(h.Tree().Find(4), -1);
  h.Tree().SetSearchKeyFromRecord(RecordOf(IntRow(101)).data());
  EXPECT_NE(h.Tree().Find(3), 0);
  EXPECT_EQ(h.Tree().Find(5), 0);  // nearest: the last key
  EXPECT_EQ(h.Tree().CurrentRecordAddress(), IntRow(100).addr);
  h.Tree().SetSearchKeyFromRecord(RecordOf(IntRow(10)).data());
  EXPECT_EQ(h.Tree().Find(0), -1);
}

TEST(TBTree, EqualUserPartsFollowInRecordIdOrder) {
  TTreeHarness h(false, 4096);
  h.Define(*NonUniqueA());
  h.CreateAndOpen();
  InsertRow(h.Tree(), IntRow(7, 30));
  InsertRow(h.Tree(), IntRow(7, 10));
  InsertRow(h.Tree(), IntRow(7, 20));
  EXPECT_EQ(Walk(h.Tree()), (std::vector<TUdbAddr>{IntRow(7, 10).addr, IntRow(7, 20).addr, IntRow(7, 30).addr}));
}

// A walk checks that each record it reads carries the key of the entry it
// was found by.  Same bytes match; so do bytes that collate equal (a text in
// another case on a case-blind index, stray bytes past the key's data); any
// other value, a part null on one side only, or another record id does not.
TEST(TBTree, ARecordMatchesItsEntryExactlyWhenTheirKeysCollateEqual) {
  TTreeHarness h(false, 4096);
  auto fields = std::make_unique<TKeyFields>();
  AddIntPart(*fields, "AB", 0);
  AddStringPart(*fields, "AB", /*caseInsensitive=*/true);
  AddRecordIdPart(*fields, "AB");
  h.Define(*fields);
  h.CreateAndOpen();
  TRow stored;
  stored.a = 7;
  stored.b = "Abc";
  stored.id = 12;
  stored.addr = 0x5000;
  InsertRow(h.Tree(), stored);
  ASSERT_TRUE(h.Tree().First());
  const int size = h.Tree().MaximumKeySize();
  const std::vector<std::uint8_t> entry(h.Tree().CurrentKey(), h.Tree().CurrentKey() + size);
  std::vector<std::uint8_t> strayTail = entry;
  strayTail[static_cast<size_t>(size - 1)] = 0xA5;  // past "Abc": no part reaches the last byte
  struct Case {
    const char* what;
    TRow row;
    const std::vector<std::uint8_t>* key;
    bool matches;
  };
  auto with = [&](auto change) {
    TRow r = stored;
    change(r);
    return r;
  };
  const Case cases[] = {
      {"the record the entry was made from", stored, &entry, true},
      {"the text in another case", with([](TRow& r) { r.b = "aBC"; }), &entry, true},
      {"stray bytes past the entry's data", stored, &strayTail, true},
      {"another text", with([](TRow& r) { r.b = "Abd"; }), &entry, false},
      {"a longer text", with([](TRow& r) { r.b = "Abcd"; }), &entry, false},
      {"another number", with([](TRow& r) { r.a = 8; }), &entry, false},
      {"the number null", with([](TRow& r) { r.aNull = true; }), &entry, false},
      {"the text null", with([](TRow& r) { r.bNull = true; }), &entry, false},
      {"another record id", with([](TRow& r) { r.id = 13; }), &entry, false},
      {"another text and stray bytes", with([](TRow& r) { r.b = "Abd"; }), &strayTail, false},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> record = RecordOf(c.row);
    EXPECT_EQ(h.Tree().RecordMatchesEntry(record.data(), c.key->data()), c.matches) << c.what;
  }
}

// The run of 1000 equal user parts spans many leaves (and, with small nodes,
// several internal levels): every mode must start or end exactly at the run's
// edges.
TEST(TBTree, PartialKeySearchesLandOnTheEdgesOfALongRunOfEqualKeys) {
  for (int nodeSize : {4096, 512}) {
    SCOPED_TRACE(nodeSize);
    TTreeHarness h(false, nodeSize);
    h.Define(*NonUniqueA());
    h.CreateAndOpen();
    std::vector<TRow> rows;
    int id = 1;
    for (int i = 0; i < 100; ++i) rows.push_back(IntRow(1, id++));
    for (int i = 0; i < 1000; ++i) rows.push_back(IntRow(5, id++));
    for (int i = 0; i < 100; ++i) rows.push_back(IntRow(9, id++));
    std::mt19937 rng(7);
    std::shuffle(rows.begin(), rows.end(), rng);
    for (const TRow& r : rows) InsertRow(h.Tree(), r);
    ASSERT_GE(h.depth, 2u);
    h.Tree().CheckStructureForTest();

    TSearchModifier userParts{0, true};  // all parts before the hidden one
    TSearchModifier firstPart{1, true};
    struct Case {
      int mode;
      int recNo;  // 0: fails
    } cases[] = {{0, 100}, {1, 1100}, {2, 101}, {3, 101}, {4, 1101}, {5, 101}};
    for (const TSearchModifier& mod : {userParts, firstPart}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        h.Tree().SetSearchKeyFromRecord(RecordOf(IntRow(5, 999999)).data());
        ASSERT_EQ(h.Tree().Find(c.mode, mod), 0);
        EXPECT_EQ(h.Tree().CurrentRecNo(), c.recNo);
      }
    }
    // From the first of the run, the scan collects exactly the run.
    h.Tree().SetSearchKeyFromRecord(RecordOf(IntRow(5, 0)).data());
    ASSERT_EQ(h.Tree().Find(2, userParts), 0);
    std::vector<TScanMatch> list;
    h.Tree().ScanMatches(1, h.Tree().SearchKey(), 2, false, 0, list);
    ASSERT_EQ(list.size(), 1000u);
    EXPECT_EQ(list.front().RecNo, 101);
    EXPECT_EQ(list.back().RecNo, 1100);
    EXPECT_EQ(h.Tree().CurrentRecNo(), 101);  // the scan leaves the cursor
  }
}

TEST(TBTree, PartModifiersMakeTheSearchKeyLowOrHighForTheRestOfTheKey) {
  TTreeHarness h(false, 512);
  h.Define(*NonUniqueAB(false));
  h.CreateAndOpen();
  int id = 1;
  for (int a = 1; a <= 3; ++a)
    for (const char* b : {"a", "b", "c", "d"})
      for (int k = 0; k < 5; ++k) {
        TRow r = IntRow(a, id++);
        r.b = b;
        InsertRow(h.Tree(), r);
      }
  TRow s = IntRow(2, 1);
  s.b = "zzz";
  TKeyModifiers low{1, 0, 0};
  TKeyModifiers high{1, 2, 2};
  h.Tree().SetSearchKeyFromRecord(RecordOf(s).data(), &low);
  ASSERT_EQ(h.Tree().Find(3), 0);
  EXPECT_EQ(h.Tree().CurrentRecNo(), 21);
  h.Tree().SetSearchKeyFromRecord(RecordOf(s).data(), &high);
  ASSERT_EQ(h.Tree().Find(1), 0);
  EXPECT_EQ(h.Tree().CurrentRecNo(), 40);
}

// --- randomised model test ----------------------------------------------------

struct RandomCase {
  bool disk;
  int nodeSize;
  bool aDescending;
  int operations;
  std::uint32_t minDepth;  // reached at the peak
};

class TBTreeRandom : public ::testing::TestWithParam<RandomCase> {};

TRow RandomRow(std::mt19937& rng, int id) {
  TRow r;
  r.aNull = rng() % 10 == 0;
  r.a = static_cast<std::int32_t>(rng() % 25) - 12;
  if (rng() % 20 == 0) r.a = rng() % 2 ? INT32_MAX : INT32_MIN;
  r.bNull = rng() % 10 == 0;
  static const char* const kWords[] = {"", "a", "B", "ab", "aB", "b", "ba", "abc", "工资"};
  r.b = kWords[rng() % 9];
  r.id = id;
  r.addr = 0x10000u + static_cast<TUdbAddr>(id) * 16u;
  return r;
}

void CheckAgainstModel(TTreeHarness& h, const std::vector<TRow>& model, std::mt19937& rng, bool aDesc) {
  TBTree& tree = h.Tree();
  ASSERT_EQ(tree.RecordCount(), model.size());
  tree.CheckStructureForTest();
  std::vector<TUdbAddr> expected;
  for (const TRow& r : model) expected.push_back(r.addr);
  ASSERT_EQ(Walk(tree), expected);
  if (!model.empty()) {
    for (int k = 0; k < 5; ++k) {
      const int n = static_cast<int>(rng() % model.size()) + 1;
      ASSERT_EQ(tree.AddressOfRecNo(n), model[static_cast<size_t>(n - 1)].addr);
    }
  }
  const TSearchModifier mods[] = {{0, false}, {0, true}, {1, true}, {2, true}};
  const int parts[] = {3, 2, 1, 2};
  for (int k = 0; k < 12; ++k) {
    TRow s = RandomRow(rng, static_cast<int>(rng() % 4000));
    if (!model.empty() && rng() % 2) {  // often a key that is there
      s = model[rng() % model.size()];
      if (rng() % 3 == 0) s.id += (rng() % 2) ? 1 : -1;
    }
    for (int m = 0; m < 4; ++m) {
      for (int mode = 0; mode <= 5; ++mode) {
        tree.SetSearchKeyFromRecord(RecordOf(s).data());
        const int want = ModelFind(model, s, parts[m], mode, aDesc);
        const int got = tree.Find(mode, mods[m]);
        ASSERT_EQ(got == 0, want >= 0) << "mode " << mode << " modifier " << m;
        if (want >= 0) {
          ASSERT_EQ(tree.CurrentRecordAddress(), model[static_cast<size_t>(want)].addr) << "mode " << mode;
          ASSERT_EQ(tree.CurrentRecNo(), want + 1);
        }
      }
    }
  }
}

// The model: an ordered multimap in the index's order.
struct TModelLess {
  bool aDescending;
  bool operator()(const TRow& x, const TRow& y) const { return ModelCompare(x, y, 3, aDescending) < 0; }
};
using TModel = std::multimap<TRow, TUdbAddr, TModelLess>;

std::vector<TRow> InOrder(const TModel& model) {
  std::vector<TRow> rows;
  for (const auto& [row, addr] : model) rows.push_back(row);
  return rows;
}

TEST_P(TBTreeRandom, EveryOperationAndSearchModeAgreesWithAnOrderedModel) {
  const RandomCase c = GetParam();
  TTreeHarness h(c.disk, c.nodeSize);
  h.Define(*NonUniqueAB(c.aDescending));
  h.CreateAndOpen();
  const std::uint32_t root = h.root;
  std::mt19937 rng(c.nodeSize + c.disk * 3 + c.aDescending * 5);
  TModel model(TModelLess{c.aDescending});
  std::uint32_t maxDepth = 1;
  int nextId = 1;
  for (int op = 1; op <= c.operations; ++op) {
    // Grow during the first half, shrink to empty during the second.
    const bool grow = op <= c.operations / 2 ? rng() % 4 != 0 : rng() % 4 == 0;
    if (grow || model.empty()) {
      TRow r = RandomRow(rng, nextId++);
      InsertRow(h.Tree(), r);
      const auto at = model.emplace(r, r.addr);
      ASSERT_EQ(h.Tree().CurrentRecordAddress(), r.addr);
      ASSERT_EQ(h.Tree().CurrentRecNo(), std::distance(model.begin(), at) + 1);
    } else {
      auto at = std::next(model.begin(), static_cast<long>(rng() % model.size()));
      h.Tree().SetSearchKeyFromRecord(RecordOf(at->first).data());
      ASSERT_EQ(h.Tree().Find(2), 0);
      ASSERT_EQ(h.Tree().CurrentRecordAddress(), at->second);
      // Half the deletes go where the search left the cursor, without a
      // second descent; the model and the structure checks see no difference.
      if (rng() % 2)
        h.Tree().DeleteAtCursor();
      else
        h.Tree().Delete();
      at = model.erase(at);
      if (at != model.end()) {
        ASSERT_EQ(h.Tree().CurrentRecordAddress(), at->second);  // the next key
      } else if (!model.empty()) {
        ASSERT_EQ(h.Tree().CurrentRecordAddress(), std::prev(model.end())->second);
      }
    }
    maxDepth = std::max(maxDepth, h.depth);
    ASSERT_EQ(h.root, root);
    if (op % (c.operations / 32) == 0) {
      CheckAgainstModel(h, InOrder(model), rng, c.aDescending);
      if (c.disk) {
        h.Reopen();
        CheckAgainstModel(h, InOrder(model), rng, c.aDescending);
      }
    }
  }
  while (!model.empty()) {
    const auto last = std::prev(model.end());
    h.Tree().SetSearchKeyFromRecord(RecordOf(last->first).data());
    ASSERT_EQ(h.Tree().Find(2), 0);
    h.Tree().Delete();
    model.erase(last);
  }
  EXPECT_GE(maxDepth, c.minDepth);
  EXPECT_EQ(h.depth, 1u);
  EXPECT_EQ(h.root, root);
  CheckAgainstModel(h, InOrder(model), rng, c.aDescending);
  std::vector<TUdbAddr> blocks;  // every node but the root was released
  h.IO().ListBlocks(blocks);
  EXPECT_EQ(blocks, std::vector<TUdbAddr>{root});
}

INSTANTIATE_TEST_SUITE_P(Interfaces, TBTreeRandom,
                         ::testing::Values(RandomCase{false, 512, false, 4000, 4}, RandomCase{false, 512, true, 4000, 4},
                                           RandomCase{false, 4096, false, 12000, 3},
                                           RandomCase{true, 4096, false, 12000, 3},
                                           RandomCase{true, 4096, true, 6000, 2}));

// A delete at the cursor leaves the cursor on the key after the deleted one
// (the last key when it was the last), with that key's record number, on a
// path that steps on and back, also where the leaf then took entries from a
// sibling, gave some to it or merged with it, on either side.  Small nodes
// rebalance at nearly every delete.  Deletes run up the index at the cursor
// (each where the one before left it), down from the last key, outwards
// from the middle and at random.
TEST(TBTree, ADeleteAtTheCursorLeavesItOnTheNextKeyWhereverTheLeafTradedEntries) {
  enum TOrder { kUpAtCursor, kDown, kMiddle, kRandom };
  for (bool disk : {false, true})
  for (TOrder order : {kUpAtCursor, kDown, kMiddle, kRandom}) {
    SCOPED_TRACE(std::string(disk ? "disk " : "memory ") + "order " + std::to_string(order));
    TTreeHarness h(disk, 512);
    h.Define(*NonUniqueAB(false));
    h.CreateAndOpen();
    TBTree& tree = h.Tree();
    std::mt19937 rng(static_cast<std::uint32_t>(order) * 2 + disk + 11);
    TModel model(TModelLess{false});
    for (int id = 1; id <= 1500; ++id) {
      const TRow r = RandomRow(rng, id);
      InsertRow(tree, r);
      model.emplace(r, r.addr);
    }
    bool placed = false;  // the cursor stands where the last delete left it
    int deletes = 0;
    while (!model.empty()) {
      auto at = model.begin();
      if (order == kDown) at = std::prev(model.end());
      if (order == kMiddle) at = std::next(model.begin(), static_cast<long>(model.size() / 2));
      if (order == kRandom) at = std::next(model.begin(), static_cast<long>(rng() % model.size()));
      if (!(order == kUpAtCursor && placed)) {
        tree.SetSearchKeyFromRecord(RecordOf(at->first).data());
        ASSERT_EQ(tree.Find(2), 0);
      }
      ASSERT_EQ(tree.CurrentRecordAddress(), at->second) << "delete " << deletes;
      tree.DeleteAtCursor(true);
      ++deletes;
      at = model.erase(at);
      if (model.empty()) break;
      const auto expect = at != model.end() ? at : std::prev(model.end());
      const int recNo = static_cast<int>(std::distance(model.begin(), expect)) + 1;
      ASSERT_EQ(tree.CurrentRecordAddress(), expect->second) << "delete " << deletes;
      ASSERT_EQ(tree.CurrentRecNo(), recNo) << "delete " << deletes;
      placed = order == kUpAtCursor;
      if (!placed) {
        if (std::next(expect) != model.end()) {
          ASSERT_TRUE(tree.Next());
          ASSERT_EQ(tree.CurrentRecordAddress(), std::next(expect)->second) << "delete " << deletes;
          ASSERT_TRUE(tree.Prior());
        }
        if (expect != model.begin()) {
          ASSERT_TRUE(tree.Prior());
          ASSERT_EQ(tree.CurrentRecordAddress(), std::prev(expect)->second) << "delete " << deletes;
          ASSERT_EQ(tree.CurrentRecNo(), recNo - 1) << "delete " << deletes;
        }
      }
      if (deletes % 100 == 0) {
        ASSERT_NO_THROW(tree.CheckStructureForTest()) << "delete " << deletes;
        placed = false;  // the check moved the cursor
      }
    }
    EXPECT_EQ(h.depth, 1u);
    EXPECT_TRUE(Walk(tree).empty());
  }
}

// Keys mostly added above every key (a descent that ends at the right
// edge makes the next one try the last entries first), mixed with keys
// anywhere, deletes of the last key and searches in every mode: the tree
// must agree with the model throughout, on small and large nodes.
TEST(TBTree, KeysAddedInAscendingRunsAgreeWithAnOrderedModel) {
  for (int nodeSize : {512, 4096}) {
    for (bool aDesc : {false, true}) {
      SCOPED_TRACE(std::to_string(nodeSize) + (aDesc ? " descending A" : " ascending A"));
      TTreeHarness h(false, nodeSize);
      h.Define(*NonUniqueAB(aDesc));
      h.CreateAndOpen();
      std::mt19937 rng(static_cast<unsigned>(nodeSize) + aDesc);
      TModel model(TModelLess{aDesc});
      std::uint32_t maxDepth = 1;
      for (int op = 1; op <= 3000; ++op) {
        const unsigned pick = rng() % 10;
        if (pick < 9 || model.empty()) {
          TRow r = RandomRow(rng, op);
          if (pick < 7) {
            r.aNull = false;
            r.a = 100 + op;  // above every key but the extremes
            if (aDesc) r.a = -r.a;
          }
          InsertRow(h.Tree(), r);
          const auto at = model.emplace(r, r.addr);
          ASSERT_EQ(h.Tree().CurrentRecordAddress(), r.addr) << op;
          ASSERT_EQ(h.Tree().CurrentRecNo(), std::distance(model.begin(), at) + 1) << op;
        } else {
          const auto last = std::prev(model.end());
          h.Tree().SetSearchKeyFromRecord(RecordOf(last->first).data());
          ASSERT_EQ(h.Tree().Find(2), 0);
          h.Tree().Delete();
          model.erase(last);
        }
        maxDepth = std::max(maxDepth, h.depth);
        if (op % 250 == 0) CheckAgainstModel(h, InOrder(model), rng, aDesc);
      }
      EXPECT_GE(maxDepth, nodeSize == 512 ? 3u : 2u);
    }
  }
}

// Rows arrive as a payroll office enters them: department after department
// in turn, each department's keys rising, so the index grows at several
// places at once, and the nodes there are searched again and again.  Keys
// that land just before a run's end (shifting it), deletes, and look-ups
// come in between; every insert, with or without the check of its key
// before it, must land where its key belongs and every search on the lower
// or upper bound.
TEST(TBTree, RisingRunsAtSeveralPlacesLandWhereTheirKeysBelongWhateverComesBetween) {
  struct Case {
    int nodeSize;
    bool aDesc;
  };
  for (const Case c : {Case{512, false}, Case{512, true}, Case{4096, false}}) {
    SCOPED_TRACE(std::to_string(c.nodeSize) + (c.aDesc ? " descending A" : " ascending A"));
    TTreeHarness h(false, c.nodeSize);
    h.Define(*NonUniqueAB(c.aDesc));
    h.CreateAndOpen();
    std::mt19937 rng(static_cast<unsigned>(c.nodeSize) + c.aDesc);
    TModel model(TModelLess{c.aDesc});
    constexpr int kDepartments = 7;
    auto row = [](int a, const char* b, int id) {
      TRow r;
      r.a = a;
      r.b = b;
      r.id = id;
      r.addr = 0x10000u + static_cast<TUdbAddr>(id) * 16u;
      return r;
    };
    for (int op = 1; op <= 2500; ++op) {
      const int department = op % kDepartments;
      const unsigned pick = rng() % 20;
      TRow r = row(department * 10, "m", op);  // the department's next key: its run's end
      if (pick == 0) r.b = "a";                // before the whole run of the department
      if (pick == 1) r.a += 1;                 // just after it
      if (pick == 2 && !model.empty()) {
        auto at = model.begin();
        std::advance(at, static_cast<long>(rng() % model.size()));
        h.Tree().SetSearchKeyFromRecord(RecordOf(at->first).data());
        ASSERT_EQ(h.Tree().Find(2), 0) << op;
        h.Tree().Delete();
        model.erase(at);
        continue;
      }
      if (pick == 3 && !model.empty()) {  // a look-up somewhere else in between
        const TRow& any = std::next(model.begin(), static_cast<long>(rng() % model.size()))->first;
        h.Tree().SetSearchKeyFromRecord(RecordOf(any).data());
        ASSERT_EQ(h.Tree().Find(2), 0) << op;
        ASSERT_EQ(h.Tree().CurrentRecordAddress(), any.addr) << op;
      }
      if (rng() % 2) {  // checked first, as a post does: the insert goes on from there
        h.Tree().SetSearchKeyFromRecord(RecordOf(r).data());
        ASSERT_NE(h.Tree().Find(2), 0) << op;
        h.Tree().Insert(r.addr);
      } else {
        InsertRow(h.Tree(), r);
      }
      const auto at = model.emplace(r, r.addr);
      ASSERT_EQ(h.Tree().CurrentRecordAddress(), r.addr) << op;
      ASSERT_EQ(h.Tree().CurrentRecNo(), std::distance(model.begin(), at) + 1) << op;
      if (op % 250 == 0) CheckAgainstModel(h, InOrder(model), rng, c.aDesc);
    }
    EXPECT_GE(h.depth, c.nodeSize == 512 ? 3u : 2u);
    CheckAgainstModel(h, InOrder(model), rng, c.aDesc);
  }
}

// --- an insert that follows the check of its key --------------------------------

// Every block of a tree's interface, in allocation order, with its bytes.
std::vector<std::pair<TUdbAddr, std::vector<std::uint8_t>>> Blocks(TTreeHarness& h) {
  std::vector<TUdbAddr> list;
  h.IO().ListBlocks(list);
  std::vector<std::pair<TUdbAddr, std::vector<std::uint8_t>>> out;
  for (TUdbAddr a : list) {
    std::vector<std::uint8_t> bytes(static_cast<size_t>(h.nodeSize));
    h.IO().ReadBlock(a, h.nodeSize, bytes.data());
    out.emplace_back(a, std::move(bytes));
  }
  return out;
}

// The engine checks a key (a search for it) just before inserting it, and
// the insert goes on from where that search landed.  Against a twin tree
// whose every insert descends afresh, the same changes must leave the same
// blocks byte for byte, and the cursor on the new key: with rows arriving
// department by department in turn (the check's landing often steps on to
// the next leaf, whose first key is the next department's), with random
// rows, deletes, and other moves or changes between the check and the
// insert that the insert must not take over.
TEST(TBTree, AnInsertAfterTheCheckOfItsKeyBuildsTheSameNodesAsOneThatDescendsAgain) {
  for (int nodeSize : {512, 4096}) {
    SCOPED_TRACE(nodeSize);
    TTreeHarness checked(false, nodeSize), fresh(false, nodeSize);
    for (TTreeHarness* h : {&checked, &fresh}) {
      h->Define(*NonUniqueAB(false));
      h->CreateAndOpen();
    }
    std::mt19937 rng(static_cast<std::uint32_t>(nodeSize));
    TModel model(TModelLess{false});
    int nextId = 1;
    const int operations = nodeSize == 512 ? 6000 : 20000;
    for (int op = 0; op < operations; ++op) {
      TRow r;
      const int kind = static_cast<int>(rng() % 20);
      if (kind < 14) {  // in turn over ten departments, ascending within each
        r.a = nextId % 10;
        r.b = "c";
        r.id = nextId++;
        r.addr = 0x10000u + static_cast<TUdbAddr>(r.id) * 16u;
      } else if (kind < 17) {
        r = RandomRow(rng, nextId++);
      } else if (!model.empty()) {  // a delete at the cursor of its search
        const auto at = std::next(model.begin(), static_cast<long>(rng() % model.size()));
        for (TTreeHarness* h : {&checked, &fresh}) {
          h->Tree().SetSearchKeyFromRecord(RecordOf(at->first).data());
          ASSERT_EQ(h->Tree().Find(2), 0);
          h->Tree().DeleteAtCursor();
        }
        model.erase(at);
        continue;
      } else {
        continue;
      }
      const auto rec = RecordOf(r);
      TBTree& tree = checked.Tree();
      tree.SetSearchKeyFromRecord(rec.data());
      ASSERT_NE(tree.Find(2), 0);  // the check: the key is free
      switch (rng() % 9) {
        case 0: {  // a change between the check and the insert
          if (model.empty()) break;
          const auto at = std::next(model.begin(), static_cast<long>(rng() % model.size()));
          for (TTreeHarness* h : {&checked, &fresh}) {
            h->Tree().SetSearchKeyFromRecord(RecordOf(at->first).data());
            ASSERT_EQ(h->Tree().Find(2), 0);
            h->Tree().Delete();
          }
          model.erase(at);
          break;
        }
        case 1:  // a walk that may cross leaves
          for (int k = static_cast<int>(rng() % 300); k > 0 && tree.Next();) --k;
          break;
        case 2:
          for (int k = static_cast<int>(rng() % 300); k > 0 && tree.Prior();) --k;
          break;
        case 3:  // a search for a neighbouring key in another mode
          tree.Find(static_cast<int>(rng() % 6));
          break;
        case 4:
          tree.ResetNodes();
          break;
        case 5: {  // a change where the check left the cursor
          if (!tree.KeyValid()) break;
          const TUdbAddr gone = tree.CurrentRecordAddress();
          tree.DeleteAtCursor();
          const auto at = std::find_if(model.begin(), model.end(), [&](const auto& e) { return e.second == gone; });
          ASSERT_NE(at, model.end());
          fresh.Tree().SetSearchKeyFromRecord(RecordOf(at->first).data());
          ASSERT_EQ(fresh.Tree().Find(2), 0);
          fresh.Tree().Delete();
          model.erase(at);
          break;
        }
        default:
          break;
      }
      tree.SetSearchKeyFromRecord(rec.data());
      tree.Insert(r.addr);
      fresh.Tree().First();  // the twin's insert descends from the root
      InsertRow(fresh.Tree(), r);
      const auto at = model.emplace(r, r.addr);
      ASSERT_EQ(tree.CurrentRecordAddress(), r.addr);
      ASSERT_EQ(tree.CurrentRecNo(), std::distance(model.begin(), at) + 1);
      ASSERT_EQ(checked.depth, fresh.depth);
      if (op % 500 == 0) {
        ASSERT_EQ(Blocks(checked), Blocks(fresh)) << "after operation " << op;
      }
    }
    EXPECT_GE(checked.depth, nodeSize == 512 ? 4u : 3u);
    EXPECT_EQ(Blocks(checked), Blocks(fresh));
    CheckAgainstModel(checked, InOrder(model), rng, false);
  }
}

// --- keys given in rising order ---------------------------------------------------

// A key above the last entry, with the path still standing on that entry
// (a table filled in record-ID order, a query's result copied row by row),
// goes after it without a descent.  Against a twin that forgets its path
// before every insert (so each descends from the root), the same inserts
// must leave the same blocks byte for byte and the cursor on the new key:
// rising rows mixed with rows below the last one, deletes of the last
// entry, walks and searches that move the path between two inserts; an
// index in descending order, where rising IDs go first, never appends.
TEST(TBTree, KeysArrivingInRisingOrderBuildTheNodesOfATwinThatDescendsForEach) {
  for (bool disk : {false, true})
  for (int nodeSize : {512, 4096})
  for (bool aDesc : {false, true}) {
    SCOPED_TRACE(std::string(disk ? "disk " : "memory ") + std::to_string(nodeSize) + (aDesc ? " descending" : ""));
    TTreeHarness rising(disk, nodeSize), twin(disk, nodeSize);
    for (TTreeHarness* h : {&rising, &twin}) {
      h->Define(*NonUniqueAB(aDesc));
      h->CreateAndOpen();
      if (disk) h->diskIO->SetMode(kIOModePlain);
    }
    std::mt19937 rng(static_cast<std::uint32_t>(nodeSize) + disk * 7 + aDesc * 11);
    TModel model(TModelLess{aDesc});
    int nextId = 1;
    const int operations = nodeSize == 512 ? 3000 : 8000;
    for (int op = 0; op < operations; ++op) {
      const int kind = static_cast<int>(rng() % 25);
      TRow r;
      if (kind < 20) {
        r.a = 3;
        r.b = "c";
        r.id = nextId++;
        r.addr = 0x10000u + static_cast<TUdbAddr>(r.id) * 16u;
      } else if (kind < 22) {
        r = RandomRow(rng, nextId++);
      } else if (kind == 22 && !model.empty()) {  // the last entry goes
        for (TTreeHarness* h : {&rising, &twin}) {
          ASSERT_TRUE(h->Tree().Last());
          h->Tree().DeleteAtCursor(rng() % 2 == 0);
        }
        model.erase(std::prev(model.end()));
        continue;
      } else if (kind == 23) {
        for (int k = static_cast<int>(rng() % 40); k > 0 && rising.Tree().Prior();) --k;
        continue;
      } else {
        if (model.empty()) continue;
        const TRow s = std::next(model.begin(), static_cast<long>(rng() % model.size()))->first;
        rising.Tree().SetSearchKeyFromRecord(RecordOf(s).data());
        rising.Tree().Find(static_cast<int>(rng() % 6));
        continue;
      }
      InsertRow(rising.Tree(), r);
      twin.Tree().ResetNodes();
      InsertRow(twin.Tree(), r);
      const auto at = model.emplace(r, r.addr);
      ASSERT_EQ(rising.Tree().CurrentRecordAddress(), r.addr);
      ASSERT_EQ(rising.Tree().CurrentRecNo(), std::distance(model.begin(), at) + 1);
      ASSERT_EQ(rising.depth, twin.depth);
      if (op % 250 == 0) {
        ASSERT_EQ(Blocks(rising), Blocks(twin)) << "after operation " << op;
      }
    }
    EXPECT_GE(rising.depth, nodeSize == 512 ? 3u : 2u);
    EXPECT_EQ(Blocks(rising), Blocks(twin));
    if (disk) {
      EXPECT_TRUE(rising.db->Bytes() == twin.db->Bytes());
    }
    CheckAgainstModel(rising, InOrder(model), rng, aDesc);
  }
}

// --- nodes that write only what they changed ----------------------------------

// A node of a plain disk table, of an enciphered one whose pages the cache
// holds, or of a memory table writes only the bytes it changed since it
// was read or written.  Against a twin whose nodes write whole, the same
// changes (rows in ascending runs and at random, deletes of either kind,
// so leaves split, merge and share entries; on disk some inside a
// transaction committed or rolled back) must leave the same blocks (and
// file, cipher text included) byte for byte.
TEST(TBTree, NodesThatWriteOnlyTheirChangesLeaveTheFileOfWholeWrites) {
  struct TWholeWritesAfter {
    ~TWholeWritesAfter() { TNode::SetPartialWrites(true); }
  } restore;
  const struct {
    bool disk;
    std::uint8_t mode;
  } kinds[] = {{true, kIOModePlain}, {true, kIOModeBlowfish}, {false, kIOModePlain}};
  for (const auto& [disk, mode] : kinds)
  for (int nodeSize : {512, 4096}) {
    SCOPED_TRACE(std::string(disk ? (mode == kIOModePlain ? "disk " : "Blowfish disk ") : "memory ") +
                 std::to_string(nodeSize));
    TTreeHarness partial(disk, nodeSize), whole(disk, nodeSize);
    for (TTreeHarness* h : {&partial, &whole}) {
      if (disk && mode != kIOModePlain) h->db->disk->SetMasterKey("node-key");
      if (disk) h->diskIO->SetMode(mode);
      h->Define(*NonUniqueAB(false));
      h->CreateAndOpen();
    }
    auto both = [&](auto&& change) {
      TNode::SetPartialWrites(true);
      change(partial);
      TNode::SetPartialWrites(false);
      change(whole);
    };
    std::mt19937 rng(static_cast<std::uint32_t>(nodeSize) + 7);
    TModel model(TModelLess{false}), atStart(TModelLess{false});
    int nextId = 1;
    const int operations = nodeSize == 512 ? 5000 : 16000;
    bool inTransaction = false;
    std::pair<std::uint32_t, std::uint32_t> depthAtStart;  // a rollback puts it back, as a table header would
    for (int op = 0; op < operations; ++op) {
      if (disk && op % 1000 == 0) {
        const bool rollBack = rng() % 3 == 0;
        both([&](TTreeHarness& h) {
          if (inTransaction) {
            rollBack ? h.db->disk->Rollback() : h.db->disk->Commit();
            if (rollBack) h.depth = (&h == &partial ? depthAtStart.first : depthAtStart.second);
            h.Tree().ResetNodes();
          }
          if (op % 2000 == 0) h.db->disk->StartTransaction();
        });
        if (op % 2000 == 0) depthAtStart = {partial.depth, whole.depth};
        if (inTransaction && rollBack) model = atStart;
        if (op % 2000 == 0) atStart = model;
        inTransaction = op % 2000 == 0;
      }
      const int kind = static_cast<int>(rng() % 10);
      if (kind < 7 || model.empty()) {
        TRow r = kind < 4 ? TRow{} : RandomRow(rng, nextId);
        if (kind < 4) {  // in turn over ten departments, ascending within each
          r.a = nextId % 10;
          r.b = "c";
          r.id = nextId;
        }
        r.addr = 0x10000u + static_cast<TUdbAddr>(nextId) * 16u;
        ++nextId;
        both([&](TTreeHarness& h) { InsertRow(h.Tree(), r); });
        model.emplace(r, r.addr);
      } else {
        const auto at = std::next(model.begin(), static_cast<long>(rng() % model.size()));
        const bool atCursor = rng() % 2 == 0;
        both([&](TTreeHarness& h) {
          h.Tree().SetSearchKeyFromRecord(RecordOf(at->first).data());
          ASSERT_EQ(h.Tree().Find(2), 0);
          atCursor ? h.Tree().DeleteAtCursor() : h.Tree().Delete();
        });
        model.erase(at);
      }
    }
    both([&](TTreeHarness& h) {
      if (inTransaction) h.db->disk->Commit();
    });
    if (!disk) {
      EXPECT_EQ(Blocks(partial), Blocks(whole));
      continue;
    }
    EXPECT_GE(partial.depth, nodeSize == 512 ? 3u : 2u);
    EXPECT_EQ(partial.depth, whole.depth);
    EXPECT_EQ(Blocks(partial), Blocks(whole));
    EXPECT_TRUE(partial.db->Bytes() == whole.db->Bytes());
  }
}

// --- runs of deletes ----------------------------------------------------------------

// Under a long run of deletes most leaves fall under half full and every
// further delete in one rebalances it with a sibling.  A tree that sizes a
// leaf's sibling by its parent entry's count (and leaves a pair alone when
// no entry would move) must build the very nodes of a twin that reads every
// sibling and writes whole nodes: the same blocks and the same file, byte
// for byte, after scattered deletes of most rows in phases (on disk each a
// transaction, committed or rolled back), with every index walk as the
// model says.
TEST(TBTree, ARunOfDeletesBuildsTheNodesOfATwinThatReadsEverySibling) {
  struct TRestore {
    ~TRestore() {
      TNode::SetPartialWrites(true);
      TBTree::SetSiblingSizeFromParent(true);
    }
  } restore;
  for (bool disk : {true, false})
  for (int nodeSize : {512, 4096}) {
    SCOPED_TRACE(std::string(disk ? "disk " : "memory ") + std::to_string(nodeSize));
    TTreeHarness sized(disk, nodeSize), reading(disk, nodeSize);
    for (TTreeHarness* h : {&sized, &reading}) {
      h->Define(*NonUniqueAB(false));
      h->CreateAndOpen();
      if (disk) h->diskIO->SetMode(kIOModePlain);
    }
    auto both = [&](auto&& change) {
      TNode::SetPartialWrites(true);
      TBTree::SetSiblingSizeFromParent(true);
      change(sized);
      TNode::SetPartialWrites(false);
      TBTree::SetSiblingSizeFromParent(false);
      change(reading);
    };
    std::mt19937 rng(static_cast<std::uint32_t>(nodeSize) + 61);
    std::vector<TRow> rows;
    const int count = nodeSize == 512 ? 1500 : 6000;
    for (int id = 1; id <= count; ++id) {
      TRow r = id % 3 == 0 ? RandomRow(rng, id) : TRow{};
      if (id % 3 != 0) {  // in turn over ten departments, ascending within each
        r.a = id % 10;
        r.b = "c";
        r.id = id;
      }
      r.addr = 0x10000u + static_cast<TUdbAddr>(id) * 16u;
      rows.push_back(r);
    }
    both([&](TTreeHarness& h) {
      for (const TRow& r : rows) InsertRow(h.Tree(), r);
    });
    TModel model(TModelLess{false});
    for (const TRow& r : rows) model.emplace(r, r.addr);
    std::shuffle(rows.begin(), rows.end(), rng);
    size_t next = 0;
    for (int phase = 0; phase < 5; ++phase) {
      const bool rollBack = disk && phase == 1;
      const std::pair<std::uint32_t, std::uint32_t> depthAtStart = {sized.depth, reading.depth};
      if (disk) both([](TTreeHarness& h) { h.db->disk->StartTransaction(); });
      const size_t end = std::min(rows.size() - 5, next + rows.size() * 22 / 100);
      for (size_t i = next; i < end; ++i) {
        const bool atCursor = rng() % 4 != 0, reposition = rng() % 2 == 0;
        both([&](TTreeHarness& h) {
          h.Tree().SetSearchKeyFromRecord(RecordOf(rows[i]).data());
          ASSERT_EQ(h.Tree().Find(2), 0);
          atCursor ? h.Tree().DeleteAtCursor(reposition) : h.Tree().Delete();
        });
      }
      if (disk) {
        both([&](TTreeHarness& h) {
          rollBack ? h.db->disk->Rollback() : h.db->disk->Commit();
          if (rollBack) h.depth = &h == &sized ? depthAtStart.first : depthAtStart.second;
          h.Tree().ResetNodes();
        });
      }
      if (!rollBack) {
        for (size_t i = next; i < end; ++i) model.erase(rows[i]);
        next = end;
      }
      std::vector<TUdbAddr> expected;
      for (const auto& [row, address] : model) expected.push_back(address);
      for (TTreeHarness* h : {&sized, &reading}) {
        EXPECT_EQ(Walk(h->Tree()), expected) << "phase " << phase;
        EXPECT_NO_THROW(h->Tree().CheckStructureForTest()) << "phase " << phase;
      }
      EXPECT_EQ(sized.depth, reading.depth);
      EXPECT_EQ(Blocks(sized), Blocks(reading)) << "phase " << phase;
    }
    EXPECT_LT(model.size(), rows.size() / 3);
    if (disk) {
      EXPECT_TRUE(sized.db->Bytes() == reading.db->Bytes());
    }
  }
}

// --- a record's own entry, searched for a delete ---------------------------------

// A delete searches every other index for the record's own entry, telling
// entries that share every part but the last apart by the last part alone.
// Against a twin that searches with Find, it must land on the same entry
// (the same record number) for every row, miss a wrong address, a row the
// index does not hold and a deleted row, and the deletes that follow must
// leave the same blocks.  Texts that collate equal in other bytes (another
// case on a case-blind index) lie among each other's runs, nulls and
// descending parts change the order, runs of equal parts span leaves (an
// entry first in its leaf is reached past the end of the leaf before it),
// and an index whose last part is a text has no part to tell them apart by.
TEST(TBTree, ARecordsOwnEntryIsFoundWhereASearchForItsKeyLands) {
  struct Layout {
    const char* what;
    bool aDescending, caseBlind, idDescending, textLast;
    TKeySortFunction sort;
  };
  const Layout layouts[] = {
      {"number, case-blind text, record id", false, true, false, false, AnsiKeySort},
      {"descending number, text, descending record id", true, false, true, false, AsciiKeySort},
      {"number, case-blind text last", false, true, false, true, AnsiKeySort},
  };
  for (const Layout& l : layouts)
  for (bool disk : {false, true}) {
    SCOPED_TRACE(std::string(l.what) + (disk ? ", disk" : ", memory"));
    TTreeHarness located(disk, 512, l.sort), found(disk, 512, l.sort);
    TKeyFields fields;
    AddIntPart(fields, "L", 0, l.aDescending);
    AddStringPart(fields, "L", l.caseBlind);
    if (!l.textLast) AddRecordIdPart(fields, "L", l.idDescending);
    for (TTreeHarness* h : {&located, &found}) {
      h->Define(fields);
      h->CreateAndOpen();
    }
    std::mt19937 rng(disk ? 1104u : 1105u);
    static const char* const kTexts[] = {"abc", "ABC", "Abc", "abd", "", "\xB9\xA4\xD7\xCA", "abc "};
    std::vector<TRow> rows;
    for (int id = 1; id <= 1200; ++id) {
      TRow r;
      r.id = id;
      r.addr = 0x10000u + static_cast<TUdbAddr>(id) * 16u;
      r.a = id % 4;
      r.aNull = id % 23 == 0;
      // Without the record id every key must be one of its own: the text
      // carries the id, in one case or another.
      r.b = l.textLast ? std::string(id % 2 ? "k" : "K") + std::to_string(id) : kTexts[rng() % 7];
      r.bNull = !l.textLast && id % 31 == 0;
      rows.push_back(r);
    }
    for (const TRow& r : rows) {
      InsertRow(located.Tree(), r);
      InsertRow(found.Tree(), r);
    }
    ASSERT_GE(located.depth, 3u);
    std::shuffle(rows.begin(), rows.end(), rng);
    auto findEntry = [&](const TRow& r) {
      found.Tree().SetSearchKeyFromRecord(RecordOf(r).data());
      return found.Tree().Find(2) == 0 && found.Tree().CurrentRecordAddress() == r.addr;
    };
    for (const TRow& r : rows) {
      const std::vector<std::uint8_t> record = RecordOf(r);
      ASSERT_TRUE(located.Tree().LocateRecordEntry(record.data(), r.addr)) << "id " << r.id;
      ASSERT_TRUE(findEntry(r)) << "id " << r.id;
      EXPECT_EQ(located.Tree().CurrentRecordAddress(), r.addr) << "id " << r.id;
      EXPECT_EQ(located.Tree().CurrentRecNo(), found.Tree().CurrentRecNo()) << "id " << r.id;
      EXPECT_FALSE(located.Tree().LocateRecordEntry(record.data(), r.addr + 16)) << "id " << r.id;
      TRow absent = r;
      absent.id += 5000;
      absent.b = l.textLast ? r.b + "x" : r.b;
      EXPECT_FALSE(located.Tree().LocateRecordEntry(RecordOf(absent).data(), r.addr)) << "id " << r.id;
    }
    // Scattered deletes, each from where its search landed.
    const size_t deleted = rows.size() / 3;
    for (size_t i = 0; i < deleted; ++i) {
      ASSERT_TRUE(located.Tree().LocateRecordEntry(RecordOf(rows[i]).data(), rows[i].addr)) << "id " << rows[i].id;
      located.Tree().DeleteAtCursor(false);
      ASSERT_TRUE(findEntry(rows[i])) << "id " << rows[i].id;
      found.Tree().DeleteAtCursor(false);
    }
    EXPECT_EQ(Walk(located.Tree()), Walk(found.Tree()));
    EXPECT_EQ(Blocks(located), Blocks(found));
    EXPECT_NO_THROW(located.Tree().CheckStructureForTest());
    for (size_t i = 0; i < rows.size(); ++i)
      EXPECT_EQ(located.Tree().LocateRecordEntry(RecordOf(rows[i]).data(), rows[i].addr), i >= deleted)
          << "id " << rows[i].id;
  }
}

// --- nodes kept between descents ------------------------------------------------

// A tree keeps the nodes its descents leave and takes them back instead of
// reading them again.  A twin that forgets its nodes before every operation
// reads each one from the blocks.  Rows arrive in turn at many places of
// the key order (more leaves than the tree keeps, so kept nodes are also
// pushed out), with random rows, deletes of either kind, walks across
// leaves, jumps to either end and searches in every mode between them: both
// must land on the same entries and leave the same blocks byte for byte.
// A memory interface that counts the node reads.
class TCountingMemoryIO : public TMemoryIOInterface {
 public:
  void ReadBlock(TUdbAddr address, int size, void* buffer) override {
    ++reads;
    TMemoryIOInterface::ReadBlock(address, size, buffer);
  }
  int reads = 0;
};

// The tree keeps the nodes it stood on between descents and gives up the
// one unused for longest when it must read another: a leaf used again is
// kept however many others came since, while the oldest goes.
TEST(TBTree, TheNodesKeptBetweenDescentsGiveUpTheOneUnusedForLongest) {
  TCountingMemoryIO io;
  io.SetBlockSize(4096);
  io.SetUsage(kUsageIndex);
  io.Open();
  std::uint32_t root = 0, depth = 0;
  TBTree tree;
  tree.Init(&io, 4096, &root, &depth);
  tree.CreateRoot();
  tree.SetKeyFields(*IntPrimary());
  tree.SetSortFunction(AsciiKeySort);
  tree.Open();
  for (int i = 1; i <= 25000; ++i) InsertRow(tree, IntRow(i));
  ASSERT_EQ(depth, 2u);
  // A key in the middle of each leaf, in key order.
  std::vector<int> leafKeys;
  std::vector<std::uint8_t> rootBytes(4096);
  io.ReadBlock(root, 4096, rootBytes.data());
  const int keySize = udbkey::KeyLength(rootBytes.data() + udbnode::kHeaderSize);
  const int leaves = static_cast<int>(udbfmt::GetU32(rootBytes.data() + udbnode::kUsedBytes)) / keySize;
  ASSERT_GT(leaves, 80);
  int first = 1;
  for (int leaf = 0; leaf < leaves; ++leaf) {
    const int count = static_cast<int>(udbkey::KeyCount(rootBytes.data() + udbnode::kHeaderSize + leaf * keySize));
    leafKeys.push_back(first + count / 2);
    first += count;
  }
  auto readsToFind = [&](int leaf) {
    const int before = io.reads;
    tree.SetSearchKeyFromRecord(RecordOf(IntRow(leafKeys[static_cast<size_t>(leaf)])).data());
    EXPECT_EQ(tree.Find(2), 0) << "leaf " << leaf;
    return io.reads - before;
  };
  tree.ResetNodes();
  // The root, then leaves 0 to 64: leaf 64 on the path, the 64 before it kept.
  for (int leaf = 0; leaf <= 64; ++leaf) readsToFind(leaf);
  EXPECT_EQ(readsToFind(0), 0);
  // Leaf 65 is read and leaf 1, now the longest unused, goes; 0 stays.
  EXPECT_EQ(readsToFind(65), 1);
  EXPECT_EQ(readsToFind(0), 0);
  for (int leaf = 2; leaf <= 65; ++leaf) EXPECT_EQ(readsToFind(leaf), 0) << "leaf " << leaf;
  EXPECT_EQ(readsToFind(1), 1);
  // A reset forgets them all.
  tree.ResetNodes();
  EXPECT_EQ(readsToFind(3), 2);  // the root and the leaf
}

TEST(TBTree, ATreeThatKeepsNodesBetweenDescentsAgreesWithOneThatReadsEveryNode) {
  for (bool disk : {false, true}) {
    for (int nodeSize : {512, 4096}) {
      SCOPED_TRACE(std::string(disk ? "disk " : "memory ") + std::to_string(nodeSize));
      TTreeHarness kept(disk, nodeSize), fresh(disk, nodeSize);
      for (TTreeHarness* h : {&kept, &fresh}) {
        h->Define(*NonUniqueAB(false));
        h->CreateAndOpen();
      }
      std::mt19937 rng(static_cast<std::uint32_t>(nodeSize + disk));
      TModel model(TModelLess{false});
      int nextId = 1;
      const int streams = nodeSize == 512 ? 40 : 12;
      const int operations = nodeSize == 512 ? 6000 : 16000;
      // The twin forgets its nodes first; a walk goes on from where the
      // kept tree stands, so the twin is put there by a search of its own.
      auto both = [&](auto&& op, bool fromCursor = false) {
        fresh.Tree().ResetNodes();
        if (fromCursor) {
          fresh.Tree().SetSearchKeyFromKey(kept.Tree().CurrentKey());
          ASSERT_EQ(fresh.Tree().Find(2), 0);
        }
        const int a = op(kept.Tree());
        const int b = op(fresh.Tree());
        ASSERT_EQ(a, b);
        ASSERT_EQ(kept.Tree().KeyValid(), fresh.Tree().KeyValid());
        if (kept.Tree().KeyValid()) {
          ASSERT_EQ(kept.Tree().CurrentRecordAddress(), fresh.Tree().CurrentRecordAddress());
        }
      };
      for (int op = 1; op <= operations; ++op) {
        const int kind = static_cast<int>(rng() % 20);
        if (kind < 11 || model.empty()) {  // rows in turn over the streams, ascending within each
          TRow r = kind < 9 ? TRow{} : RandomRow(rng, nextId);
          if (kind < 9) {
            r.a = nextId % streams;
            r.b = "c";
          }
          r.id = nextId++;
          r.addr = 0x10000u + static_cast<TUdbAddr>(r.id) * 16u;
          const auto rec = RecordOf(r);
          both([&](TBTree& t) {  // the check of the key, then the insert
            t.SetSearchKeyFromRecord(rec.data());
            const int found = t.Find(2);
            t.SetSearchKeyFromRecord(rec.data());
            t.Insert(r.addr);
            return found;
          });
          model.emplace(r, r.addr);
        } else if (kind < 13) {
          const auto at = std::next(model.begin(), static_cast<long>(rng() % model.size()));
          const auto rec = RecordOf(at->first);
          const bool atCursor = rng() % 2 != 0;
          both([&](TBTree& t) {
            t.SetSearchKeyFromRecord(rec.data());
            const int found = t.Find(2);
            if (atCursor)
              t.DeleteAtCursor();
            else
              t.Delete();
            return found;
          });
          model.erase(at);
        } else if (kind < 15) {
          if (!kept.Tree().KeyValid()) continue;
          const int steps = static_cast<int>(rng() % 200);
          const bool forward = rng() % 2 != 0;
          both(
              [&](TBTree& t) {
                int moved = 0;
                for (; moved < steps && (forward ? t.Next() : t.Prior()); ++moved) {
                }
                return moved;
              },
              true);
        } else if (kind < 17) {
          const bool last = rng() % 4 != 0;
          both([&](TBTree& t) { return last ? t.Last() : t.First(); });
        } else {
          TRow s = RandomRow(rng, static_cast<int>(rng() % 4000));
          if (rng() % 2) s = std::next(model.begin(), static_cast<long>(rng() % model.size()))->first;
          const auto rec = RecordOf(s);
          const int mode = static_cast<int>(rng() % 6);
          const TSearchModifier modifier{static_cast<int>(rng() % 3), rng() % 2 != 0};
          both([&](TBTree& t) {
            t.SetSearchKeyFromRecord(rec.data());
            return t.Find(mode, modifier);
          });
        }
        ASSERT_FALSE(::testing::Test::HasFatalFailure()) << "operation " << op;
        ASSERT_EQ(kept.depth, fresh.depth);
        if (op % 400 == 0) {
          ASSERT_EQ(Blocks(kept), Blocks(fresh)) << "after operation " << op;
        }
      }
      EXPECT_GE(kept.depth, nodeSize == 512 ? 4u : 3u);
      EXPECT_EQ(Blocks(kept), Blocks(fresh));
      CheckAgainstModel(kept, InOrder(model), rng, false);
    }
  }
}

// --- scans and read-ahead ------------------------------------------------------

struct IntTreeFixture : ::testing::Test {
  TTreeHarness h{false, 512};
  void SetUp() override {
    h.Define(*IntPrimary());
    h.CreateAndOpen();
    for (int i = 1; i <= 100; ++i) InsertRow(h.Tree(), IntRow(i));
  }
  void Go(int a) {
    h.Tree().SetSearchKeyFromRecord(RecordOf(IntRow(a)).data());
    ASSERT_EQ(h.Tree().Find(2), 0);
  }
};

TEST_F(IntTreeFixture, ScanMatchesStopsAtTheStopAddressInEitherDirection) {
  Go(40);
  std::vector<TScanMatch> list;
  h.Tree().ScanMatches(0, h.Tree().SearchKey(), 3, false, IntRow(60).addr, list);
  ASSERT_EQ(list.size(), 21u);
  EXPECT_EQ(list.front().Address, IntRow(40).addr);
  EXPECT_EQ(list.back().RecNo, 60);
  h.Tree().ScanMatches(0, h.Tree().SearchKey(), 1, false, IntRow(5).addr, list);
  ASSERT_EQ(list.size(), 36u);
  EXPECT_EQ(list.back().Address, IntRow(5).addr);
  EXPECT_EQ(list.back().RecNo, 5);
  h.Tree().ScanMatches(0, h.Tree().SearchKey(), 1, true, 0, list);
  ASSERT_EQ(list.size(), 40u);  // to the first record, reversed into key order
  EXPECT_EQ(list.front().RecNo, 1);
  EXPECT_EQ(list.back().RecNo, 40);
}

TEST_F(IntTreeFixture, ReadAheadTakesEntriesOfTheCurrentLeafWithTheirNumbers) {
  TReadAheadBuffer buffer;
  buffer.Init(32, h.Tree().MaximumKeySize(), 10);
  for (int direction : {1, 2, 3}) {
    SCOPED_TRACE(direction);
    Go(50);
    h.Tree().ReadAhead(direction, 4, buffer);
    ASSERT_GE(buffer.Count(), 1);
    bool sawCursor = false;
    for (int i = 0; i < buffer.Count(); ++i) {
      TReadAheadBufferItem* item = buffer.Items(i);
      EXPECT_EQ(item->RecordAddress, IntRow(item->RecordNumber).addr);
      EXPECT_EQ(udbkey::KeyAddress(item->KeyBuffer), item->RecordAddress);
      if (i > 0) {
        EXPECT_EQ(item->RecordNumber, buffer.Items(i - 1)->RecordNumber + 1);
      }
      sawCursor |= item->RecordNumber == 50;
    }
    EXPECT_TRUE(sawCursor);
    if (direction == 1) {
      EXPECT_EQ(buffer.Last()->RecordNumber, 50);
    }
    if (direction == 2) {
      EXPECT_EQ(buffer.Items(0)->RecordNumber, 50);
    }
  }
}

TEST_F(IntTreeFixture, MovingPastEitherEndFailsAndKeepsTheKey) {
  Go(100);
  EXPECT_FALSE(h.Tree().Next());
  EXPECT_EQ(h.Tree().CurrentRecNo(), 100);
  Go(1);
  EXPECT_FALSE(h.Tree().Prior());
  EXPECT_EQ(h.Tree().CurrentRecordAddress(), IntRow(1).addr);
  std::vector<TUdbAddr> back;
  ASSERT_TRUE(h.Tree().Last());
  do back.push_back(h.Tree().CurrentRecordAddress());
  while (h.Tree().Prior());
  ASSERT_EQ(back.size(), 100u);
  EXPECT_EQ(back.front(), IntRow(100).addr);
}

TEST_F(IntTreeFixture, AScanRefusesALeafChainThatDoesNotLinkBack) {
  ASSERT_EQ(h.depth, 2u);
  std::vector<std::uint8_t> root(512);
  h.memIO->ReadBlock(h.root, 512, root.data());
  const TUdbAddr second = udbkey::KeyAddress(root.data() + udbnode::kHeaderSize + h.Tree().MaximumKeySize());
  std::vector<std::uint8_t> block(512);
  h.memIO->ReadBlock(second, 512, block.data());
  block[udbnode::kPriorLeaf] ^= 0x10;
  h.memIO->WriteBlock(second, 512, block.data());
  Go(1);
  std::vector<TScanMatch> list;
  EXPECT_UDB_ERROR(h.Tree().ScanMatches(0, h.Tree().SearchKey(), 3, false, 0, list), 8451);
}

// Each row damages the index of 100 keys (depth 2) so that a walk would
// come back to leaves it has passed; every walk ends with 8451 instead.
TEST_F(IntTreeFixture, AWalkOverNodesThatLeadBackEndsWith8451) {
  ASSERT_EQ(h.depth, 2u);
  const int keySize = h.Tree().MaximumKeySize();
  std::vector<std::uint8_t> root(512);
  h.memIO->ReadBlock(h.root, 512, root.data());
  const int children = static_cast<int>(udbfmt::GetU32(root.data() + udbnode::kUsedBytes)) / keySize;
  ASSERT_GE(children, 3);
  auto child = [&](int i) { return udbkey::KeyAddress(root.data() + udbnode::kHeaderSize + i * keySize); };
  struct TCase {
    const char* what;
    int entry;  // the root entry made to point at the first child
  };
  for (const TCase& c : {TCase{"the last child is the first again", children - 1},
                         TCase{"a middle child is the first again", children / 2}}) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> damaged = root;
    udbkey::SetKeyAddress(damaged.data() + udbnode::kHeaderSize + c.entry * keySize, child(0));
    h.memIO->WriteBlock(h.root, 512, damaged.data());
    h.Tree().ResetNodes();
    int steps = 0;
    auto walk = [&](bool forward) {
      bool more = forward ? h.Tree().First() : h.Tree().Last();
      while (more && ++steps < 1000) more = forward ? h.Tree().Next() : h.Tree().Prior();
    };
    EXPECT_UDB_ERROR(walk(true), 8451);
    EXPECT_UDB_ERROR(walk(false), 8451);
    // A walk by searches, each for the key after the one reached.
    auto searches = [&] {
      ASSERT_TRUE(h.Tree().First());
      for (steps = 0; steps < 1000; ++steps) {
        std::vector<std::uint8_t> key(h.Tree().CurrentKey(), h.Tree().CurrentKey() + keySize);
        h.Tree().SetSearchKeyFromKey(key.data());
        if (h.Tree().Find(4) != 0) return;  // greater than: none left
      }
    };
    EXPECT_UDB_ERROR(searches(), 8451);
    EXPECT_LT(steps, 1000);
  }
  h.memIO->WriteBlock(h.root, 512, root.data());
}

TEST_F(IntTreeFixture, RecordNumbersOutsideTheIndexAreRefused) {
  EXPECT_UDB_ERROR(h.Tree().AddressOfRecNo(0), 8581);
  EXPECT_UDB_ERROR(h.Tree().AddressOfRecNo(101), 8581);
  EXPECT_EQ(h.Tree().AddressOfRecNo(100), IntRow(100).addr);
}

// --- damaged nodes ---------------------------------------------------------------

// Every block's bytes, to prove that a refused operation wrote nothing.
std::map<TUdbAddr, std::vector<std::uint8_t>> Snapshot(TMemoryIOInterface& io, int nodeSize) {
  std::map<TUdbAddr, std::vector<std::uint8_t>> out;
  for (TUdbAddr a = io.NextBlock(0); a != 0; a = io.NextBlock(a)) {
    std::vector<std::uint8_t> bytes(static_cast<size_t>(nodeSize));
    io.ReadBlock(a, nodeSize, bytes.data());
    out[a] = bytes;
  }
  return out;
}

struct Damage {
  const char* what;
  int offset;  // in the first leaf block; below 0: from the end of its keys
  std::uint32_t value;
  int width;
  bool inRoot = false;  // in the root's block instead
};

TEST(TBTree, DamagedNodeBytesAreRefusedBeforeAnyWrite) {
  const Damage cases[] = {
      {"byte count past the key area", udbnode::kUsedBytes, 5000, 4},
      {"byte count not a whole number of keys", udbnode::kUsedBytes, 31, 4},
      {"key length too large", udbnode::kHeaderSize, 400, 2},
      {"key length zero", udbnode::kHeaderSize + 15, 0, 2},
      {"leaf flag of neither kind", udbnode::kLeafFlag, 9, 4},
      {"the last key's length", -15, 14, 2},
      {"an internal entry's child at address 0", -15 + udbkey::kAddressOffset, 0, 4, true},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.what);
    TTreeHarness h(false, 512);
    h.Define(*IntPrimary());
    h.CreateAndOpen();
    for (int i = 1; i <= 200; ++i) InsertRow(h.Tree(), IntRow(i));
    ASSERT_EQ(h.depth, 2u);
    // The first leaf: the child of the root's first entry.
    std::vector<std::uint8_t> root(512);
    h.memIO->ReadBlock(h.root, 512, root.data());
    const TUdbAddr first = d.inRoot ? h.root : udbkey::KeyAddress(root.data() + udbnode::kHeaderSize);
    std::vector<std::uint8_t> block(512);
    h.memIO->ReadBlock(first, 512, block.data());
    const int offset =
        d.offset >= 0 ? d.offset : udbnode::kHeaderSize + static_cast<int>(udbfmt::GetU32(block.data() + udbnode::kUsedBytes)) + d.offset;
    ASSERT_EQ(udbkey::KeyLength(block.data() + udbnode::kHeaderSize), 15) << "keys of 15 bytes";
    for (int i = 0; i < d.width; ++i) block[static_cast<size_t>(offset + i)] = static_cast<std::uint8_t>(d.value >> (8 * i));
    h.memIO->WriteBlock(first, 512, block.data());
    h.Tree().ResetNodes();
    const auto before = Snapshot(*h.memIO, 512);

    h.Tree().SetSearchKeyFromRecord(RecordOf(IntRow(3)).data());
    EXPECT_UDB_ERROR(h.Tree().Find(2), 8451);
    h.Tree().SetSearchKeyFromRecord(RecordOf(IntRow(0)).data());
    EXPECT_UDB_ERROR(h.Tree().Insert(IntRow(0).addr), 8451);
    EXPECT_UDB_ERROR(h.Tree().AddressOfRecNo(1), 8451);
    EXPECT_EQ(Snapshot(*h.memIO, 512), before);
  }
}

TEST(TBTree, DamagedNodeBytesInTheDatabaseFileAreRefusedAfterReopen) {
  TTreeHarness h(true, 4096);
  h.Define(*IntPrimary());
  h.CreateAndOpen();
  for (int i = 1; i <= 600; ++i) InsertRow(h.Tree(), IntRow(i));
  ASSERT_EQ(h.depth, 2u);
  const TUdbAddr leaf = udbkey::KeyAddress(h.db->Bytes().data() + h.root + udbnode::kHeaderSize);
  h.Reopen();
  auto& bytes = h.db->Bytes();
  bytes[leaf + udbnode::kUsedBytes + 1] = 0x7F;  // byte count far past the node
  const auto before = bytes;
  h.Tree().SetSearchKeyFromRecord(RecordOf(IntRow(2)).data());
  EXPECT_UDB_ERROR(h.Tree().Find(2), 8451);
  h.Tree().SetSearchKeyFromRecord(RecordOf(IntRow(0)).data());
  EXPECT_UDB_ERROR(h.Tree().Insert(IntRow(0).addr), 8451);
  EXPECT_TRUE(h.db->Bytes() == before);
  // The undamaged half still answers.
  h.Tree().SetSearchKeyFromRecord(RecordOf(IntRow(590)).data());
  EXPECT_EQ(h.Tree().Find(2), 0);
}

// 32 user parts and the hidden RecordID: 33 parts in every key and search.
TEST(TBTree, AnIndexOfThirtyTwoPartsAndTheHiddenPartSearchesByUserParts) {
  TTreeHarness h(false, 4096);
  auto f = std::make_unique<TKeyFields>();
  for (int i = 0; i < 32; ++i) AddIntPart(*f, "Wide", i);
  AddRecordIdPart(*f, "Wide");
  h.Define(*f);
  h.CreateAndOpen();
  for (int id = 1; id <= 300; ++id) InsertRow(h.Tree(), IntRow(id % 3, id));
  h.Tree().CheckStructureForTest();
  h.Tree().SetSearchKeyFromRecord(RecordOf(IntRow(1, 1000)).data());
  ASSERT_EQ(h.Tree().Find(2, TSearchModifier{0, true}), 0);
  EXPECT_EQ(h.Tree().CurrentRecNo(), 101);
  ASSERT_EQ(h.Tree().Find(1, TSearchModifier{0, true}), 0);
  EXPECT_EQ(h.Tree().CurrentRecNo(), 200);
}

// A disk interface whose Nth node write (block or link header) fails.
class TFailingDiskIO : public TDiskIOInterface {
 public:
  int writes = 0;
  int failAt = -1;
  void WriteBlock(TUdbAddr address, int size, const void* buffer) override {
    Count();
    TDiskIOInterface::WriteBlock(address, size, buffer);
  }
  void WriteBlockHeader(TUdbAddr address, int size, const void* buffer) override {
    Count();
    TDiskIOInterface::WriteBlockHeader(address, size, buffer);
  }

 private:
  void Count() {
    if (++writes == failAt) UdbDatabaseError(8581, "TFailingDiskIO.WriteBlock", "injected write failure");
  }
};

// Every write of a batch of inserts and deletes fails in turn inside a
// transaction: the tree refuses further work, and after the rollback and a
// reset it is exactly the committed tree.
TEST(TBTree, AChangeThatFailsPartWayIsRefusedUntilRollbackAndLeavesTheCommittedTree) {
  TMemDatabase db;
  TFailingDiskIO io;
  io.SetDiskMgr(db.disk.get());
  io.SetBlockSize(512);
  io.SetUsage(kUsageIndex);
  io.SetTableId(1);
  io.SetGlobalHeaderItem(udbfmt::kItemIndexNodeFirstEmpty);
  io.Open();
  std::uint32_t root = 0, depth = 0;
  TBTree tree;
  tree.Init(&io, 512, &root, &depth);
  tree.CreateRoot();
  tree.SetKeyFields(*IntPrimary());
  tree.SetSortFunction(AsciiKeySort);
  tree.Open();
  std::vector<int> committed;
  for (int i = 2; i <= 400; i += 2) {
    InsertRow(tree, IntRow(i));
    committed.push_back(i);
  }
  auto batch = [&] {
    for (int i = 1; i <= 81; i += 2) InsertRow(tree, IntRow(i));
    for (int i = 2; i <= 200; i += 2) {
      tree.SetSearchKeyFromRecord(RecordOf(IntRow(i)).data());
      ASSERT_EQ(tree.Find(2), 0);
      tree.Delete();
    }
  };
  int failures = 0;
  for (int failAt = 1;; failAt += 7) {
    const std::uint32_t savedRoot = root, savedDepth = depth;
    db.disk->StartTransaction();
    io.writes = 0;
    io.failAt = failAt;
    TCaughtError e = CatchUdb(batch);
    io.failAt = -1;
    if (e.code == -1) {  // the batch got through: no write left to fail
      db.disk->Rollback();
      break;
    }
    ++failures;
    ASSERT_EQ(e.code, 8581) << e.message;
    EXPECT_TRUE(tree.Failed());
    EXPECT_UDB_ERROR(tree.Find(2), 8581);
    db.disk->Rollback();
    root = savedRoot;
    depth = savedDepth;
    tree.ResetNodes();
    tree.CheckStructureForTest();
    std::vector<TUdbAddr> want;
    for (int k : committed) want.push_back(IntRow(k).addr);
    ASSERT_EQ(Walk(tree), want) << "write " << failAt;
  }
  EXPECT_GT(failures, 10);
}

TEST(TBTree, ADepthThatDisagreesWithTheNodesIsRefused) {
  TTreeHarness h(false, 4096);
  h.Define(*IntPrimary());
  h.CreateAndOpen();
  InsertRow(h.Tree(), IntRow(1));
  h.depth = 2;  // the header claims a level the root leaf does not have
  h.Tree().ResetNodes();
  h.Tree().SetSearchKeyFromRecord(RecordOf(IntRow(1)).data());
  EXPECT_UDB_ERROR(h.Tree().Find(2), 8451);
  h.depth = 0;
  EXPECT_UDB_ERROR(h.Tree().Find(2), 8451);
  h.depth = 1;
  EXPECT_EQ(h.Tree().Find(2), 0);
}

// 400 even integer keys in nodes of 256 bytes: three levels or more;
// want: their record addresses in key order.
void FillThreeLevels(TTreeHarness& h, std::vector<TUdbAddr>& want) {
  h.Define(*IntPrimary());
  h.CreateAndOpen();
  for (int k = 1; k <= 400; ++k) {
    InsertRow(h.Tree(), IntRow(k * 2));
    want.push_back(IntRow(k * 2).addr);
  }
  ASSERT_GE(h.depth, 3u);
}

// A tree is opened with every index of its table and most are never
// searched: until its first descent it holds no path, and every call that
// does not descend answers as on a tree without a position.
TEST(TBTree, ATreeOpenedOverSeveralLevelsAnswersAsUnpositionedUntilItsFirstDescent) {
  TTreeHarness h(false, 256);
  std::vector<TUdbAddr> want;
  ASSERT_NO_FATAL_FAILURE(FillThreeLevels(h, want));

  h.Reopen();
  TBTree& tree = h.Tree();
  EXPECT_FALSE(tree.Next());
  EXPECT_FALSE(tree.Prior());
  EXPECT_EQ(tree.CurrentRecNo(), 0);
  EXPECT_EQ(tree.RecordCount(), 400u);
  EXPECT_UDB_ERROR(tree.CurrentKey(), 8581);
  EXPECT_UDB_ERROR(tree.Delete(), 8581);
  std::vector<TScanMatch> matches{{1, 1}};
  tree.ScanMatches(0, nullptr, 3, false, 0, matches);
  EXPECT_TRUE(matches.empty());
  EXPECT_EQ(Walk(tree), want);

  // An insert before any search descends for its key.
  h.Reopen();
  InsertRow(h.Tree(), IntRow(401));
  want.insert(want.begin() + 200, IntRow(401).addr);
  h.Tree().CheckStructureForTest();
  EXPECT_EQ(Walk(h.Tree()), want);
}

// A tree takes its work node at the first call that needs one: each call
// that works through it runs as the first call after an open.
TEST(TBTree, EveryCallThatNeedsTheWorkNodeRunsAsTheFirstAfterAnOpen) {
  using TCall = std::function<void(TTreeHarness&, std::vector<TUdbAddr>&)>;
  auto at = [](TTreeHarness& h, int a) {
    h.Tree().SetSearchKeyFromRecord(RecordOf(IntRow(a)).data());
    ASSERT_EQ(h.Tree().Find(2), 0);
  };
  const std::vector<std::pair<const char*, TCall>> calls = {
      {"inserts that split leaves",
       [](TTreeHarness& h, std::vector<TUdbAddr>& want) {
         for (int k = 0; k < 60; ++k) {
           InsertRow(h.Tree(), IntRow(k * 2 + 1));
           want.push_back(IntRow(k * 2 + 1).addr);
         }
         std::sort(want.begin(), want.end());
       }},
      {"deletes that merge leaves",
       [&](TTreeHarness& h, std::vector<TUdbAddr>& want) {
         for (int k = 1; k <= 300; ++k) {
           at(h, k * 2);
           h.Tree().Delete();
           want.erase(std::find(want.begin(), want.end(), IntRow(k * 2).addr));
         }
       }},
      {"record numbers",
       [](TTreeHarness& h, std::vector<TUdbAddr>& want) {
         for (int n : {1, 77, 400}) EXPECT_EQ(h.Tree().AddressOfRecNo(n), want[static_cast<size_t>(n) - 1]);
       }},
      {"a walk of the entries",
       [&](TTreeHarness& h, std::vector<TUdbAddr>& want) {
         at(h, 2);
         std::vector<TUdbAddr> seen;
         h.Tree().WalkEntries(true, [&](const std::uint8_t* key) {
           seen.push_back(udbkey::KeyAddress(key));
           return true;
         });
         EXPECT_EQ(seen, want);
       }},
      {"a read-ahead past the leaf",
       [&](TTreeHarness& h, std::vector<TUdbAddr>& want) {
         at(h, 2);
         TReadAheadBuffer buffer;
         buffer.Init(64, h.Tree().MaximumKeySize(), 10);
         h.Tree().ReadAhead(2, 60, buffer);
         ASSERT_EQ(buffer.Count(), 60);
         for (int i = 0; i < buffer.Count(); ++i) EXPECT_EQ(buffer.Items(i)->RecordAddress, want[static_cast<size_t>(i)]);
       }},
  };
  for (const auto& [what, call] : calls) {
    SCOPED_TRACE(what);
    TTreeHarness h(false, 256);
    std::vector<TUdbAddr> want;
    ASSERT_NO_FATAL_FAILURE(FillThreeLevels(h, want));
    h.Reopen();
    call(h, want);
    h.Tree().CheckStructureForTest();
    EXPECT_EQ(Walk(h.Tree()), want);
  }
}

// A root no descent has read is counted in a node the thread keeps for
// counting: trees of other key and node sizes, counted in turn, each give
// their own count.
TEST(TBTree, UnwalkedRootsOfTreesOfOtherSizesEachCountTheirOwnEntries) {
  TTreeHarness deep(false, 256), wide(false, 1024), leaf(false, 1024);
  deep.Define(*IntPrimary());
  wide.Define(*NonUniqueAB(false));
  leaf.Define(*IntPrimary());
  for (TTreeHarness* h : {&deep, &wide, &leaf}) h->CreateAndOpen();
  for (int k = 1; k <= 400; ++k) InsertRow(deep.Tree(), IntRow(k));
  for (int k = 1; k <= 7; ++k) {
    TRow r = IntRow(k);
    r.b = std::string(static_cast<size_t>(k) * 5, 'b');
    InsertRow(wide.Tree(), r);
  }
  for (int k = 1; k <= 5; ++k) InsertRow(leaf.Tree(), IntRow(k));
  ASSERT_GE(deep.depth, 3u);
  ASSERT_EQ(wide.depth, 1u);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    for (TTreeHarness* h : {&deep, &wide, &leaf}) h->Reopen();
    // In turn: another node size, then the same node size with another
    // key size, then another node size again.
    EXPECT_EQ(deep.Tree().RecordCount(), 400u);
    EXPECT_EQ(wide.Tree().RecordCount(), 7u);
    EXPECT_EQ(leaf.Tree().RecordCount(), 5u);
    EXPECT_EQ(deep.Tree().RecordCount(), 400u);
  }
}

// A depth the nodes cannot have is refused when the tree opens, not at the
// first search of an index that the open did not walk.
TEST(TBTree, AnOpenRefusesADepthOutOfRange) {
  for (std::uint32_t bad : {0u, static_cast<std::uint32_t>(udbnode::kMaxDepth) + 1}) {
    SCOPED_TRACE(bad);
    TTreeHarness h(false, 4096);
    h.Define(*IntPrimary());
    h.CreateAndOpen();
    InsertRow(h.Tree(), IntRow(1));
    h.depth = bad;
    EXPECT_UDB_ERROR(h.Reopen(), 8451);
    h.depth = 1;
    h.Reopen();
    EXPECT_EQ(Walk(h.Tree()), std::vector<TUdbAddr>{IntRow(1).addr});
  }
}

TEST(TBTree, OpenNeedsASortFunctionAndMatchingKeySize) {
  TMemoryIOInterface io;
  std::uint32_t root = 0, depth = 0;
  TBTree tree;
  tree.Init(&io, 4096, &root, &depth);
  tree.SetKeyFields(*IntPrimary());
  EXPECT_UDB_ERROR(tree.Open(), 8581);
  tree.SetSortFunction(AnsiKeySort);
  tree.SetKeyFields(*IntPrimary(), 16);  // the definition says another size
  EXPECT_UDB_ERROR(tree.Open(), 8581);
  tree.SetKeyFields(*IntPrimary(), 15);
  tree.Open();
  EXPECT_TRUE(tree.IsOpen());
}

TEST(TNode, KeysOfTheWrongSizeOrPositionAreRefused) {
  TMemoryIOInterface io;
  TNode node;
  EXPECT_UDB_ERROR(node.KeyAt(0), 8581);  // no buffer yet
  node.Init(&io, 256, 20);
  node.SetLeaf(true);
  std::vector<std::uint8_t> key(20, 0);
  key[0] = 20;
  node.InsertKey(0, key.data());
  EXPECT_UDB_ERROR(node.KeyAt(1), 8581);
  std::vector<std::uint8_t> wrong(20, 0);
  wrong[0] = 19;
  EXPECT_UDB_ERROR(node.ReplaceKey(0, wrong.data()), 8581);
  EXPECT_EQ(node.CountUpTo(-1), 1u);
  node.DeleteKey(0);
  EXPECT_TRUE(node.IsEmpty());
}

// An internal node keeps its counts summed entry by entry between
// questions.  Asked up to its end, then changed at one entry (a count
// rewritten, an entry deleted or inserted, at the front, the middle and
// the end; a header-only change), every record number it gives after must
// be the sum of the counts it now holds.
TEST(TNode, RecordNumbersOfAnInternalNodeFollowEveryChangeOfItsEntries) {
  constexpr int kKey = 20;
  auto entry = [](std::uint32_t count) {
    std::vector<std::uint8_t> key(kKey, 0);
    key[0] = kKey;
    udbkey::SetKeyCount(key.data(), count);
    return key;
  };
  auto expectSums = [](const TNode& node, const std::string& what) {
    std::uint32_t sum = 0;
    for (int i = 0; i < node.EntryCount(); ++i) {
      sum += udbkey::KeyCount(node.KeyAt(i));
      ASSERT_EQ(node.CountUpTo(i), sum) << what << ", entry " << i;
    }
    EXPECT_EQ(node.CountUpTo(-1), sum) << what;
  };
  enum TChange { kReplace, kSetCount, kDelete, kInsert, kUsedOnly };
  for (const TChange change : {kReplace, kSetCount, kDelete, kInsert, kUsedOnly})
  for (const int at : {0, 3, 7}) {
    const std::string what = "change " + std::to_string(change) + " at " + std::to_string(at);
    TMemoryIOInterface io;
    TNode node;
    node.Init(&io, 256, kKey);
    node.SetLeaf(false);
    for (int i = 0; i < 8; ++i) node.InsertKey(i, entry(10u + 7u * static_cast<std::uint32_t>(i)).data());
    expectSums(node, what + " (before)");  // every sum kept
    switch (change) {
      case kReplace: node.ReplaceKey(at, entry(1000).data()); break;
      case kSetCount: node.SetEntryCount(at, 3); break;
      case kDelete: node.DeleteKey(at); break;
      case kInsert: node.InsertKey(at, entry(500).data()); break;
      case kUsedOnly: node.SetNextLeaf(0x1000); break;
    }
    // Entry by entry from the front (the sums kept before the change
    // serve), then again from what the first pass kept.
    expectSums(node, what);
    expectSums(node, what + " (again)");
  }
}


// --- an empty index filled in one pass ----------------------------------------------

// The leaf entries of rows given in index order, as a caller gathers them.
std::vector<std::uint8_t> LeafEntries(TBTree& tree, const std::vector<TRow>& rows) {
  const size_t size = static_cast<size_t>(tree.MaximumKeySize());
  std::vector<std::uint8_t> entries(rows.size() * size);
  for (size_t i = 0; i < rows.size(); ++i) tree.MakeLeafEntry(RecordOf(rows[i]).data(), rows[i].addr, entries.data() + i * size);
  return entries;
}

// Counts around what one leaf holds and what two levels hold, on small and
// large nodes, memory and disk, either order of A: the loaded tree keeps its
// root, no node is full, and walks, record numbers and every search mode
// answer as the model does (after a reopen too); then inserts and deletes
// anywhere go on from the loaded nodes.
TEST(TBTree, AnEmptyIndexLoadedInOnePassAnswersAsTheModelAndTakesLaterChanges) {
  struct TCase {
    bool disk;
    int nodeSize;
    bool aDesc;
  };
  for (const TCase c : {TCase{false, 512, false}, TCase{false, 512, true}, TCase{false, 4096, false},
                        TCase{true, 4096, true}}) {
    TTreeHarness probe(c.disk, c.nodeSize);
    probe.Define(*NonUniqueAB(c.aDesc));
    probe.CreateAndOpen();
    const int perNode = KeysPerFullNode(c.nodeSize, probe.Tree().MaximumKeySize()) + 1;
    for (int count : {0, 1, 2, perNode - 1, perNode, perNode + 1, perNode * perNode + 3, 2500}) {
      SCOPED_TRACE((c.disk ? "disk " : "memory ") + std::to_string(c.nodeSize) + (c.aDesc ? " desc " : " asc ") +
                   std::to_string(count) + " entries");
      TTreeHarness h(c.disk, c.nodeSize);
      h.Define(*NonUniqueAB(c.aDesc));
      h.CreateAndOpen();
      const std::uint32_t root = h.root;
      std::mt19937 rng(static_cast<unsigned>(count * 7 + c.nodeSize) + c.aDesc);
      TModel model(TModelLess{c.aDesc});
      for (int id = 1; id <= count; ++id) {
        const TRow r = RandomRow(rng, id);
        model.emplace(r, r.addr);
      }
      const std::vector<std::uint8_t> entries = LeafEntries(h.Tree(), InOrder(model));
      ASSERT_TRUE(h.Tree().LoadSorted(entries.data(), model.size()));
      EXPECT_EQ(h.root, root);
      const int keySize = h.Tree().MaximumKeySize();
      for (const auto& [address, bytes] : Blocks(h)) {
        const int used = static_cast<int>(udbfmt::GetU32(bytes.data() + udbnode::kUsedBytes));
        EXPECT_LT(used + udbnode::kHeaderSize + keySize, c.nodeSize) << "a full node at " << address;
        if (address != root) {
          EXPECT_GE(used / keySize, 2) << address;
        }
      }
      CheckAgainstModel(h, InOrder(model), rng, c.aDesc);
      std::vector<TUdbAddr> back;
      if (h.Tree().Last()) {
        do back.push_back(h.Tree().CurrentRecordAddress());
        while (h.Tree().Prior());
      }
      std::vector<TUdbAddr> forward = Walk(h.Tree());
      std::reverse(forward.begin(), forward.end());
      EXPECT_EQ(back, forward);
      if (c.disk) {
        h.Reopen();
        CheckAgainstModel(h, InOrder(model), rng, c.aDesc);
      }
      int nextId = count + 1;
      for (int op = 0; op < 400; ++op) {
        if (model.empty() || rng() % 3 != 0) {
          const TRow r = RandomRow(rng, nextId++);
          InsertRow(h.Tree(), r);
          model.emplace(r, r.addr);
        } else {
          const auto at = std::next(model.begin(), static_cast<long>(rng() % model.size()));
          h.Tree().SetSearchKeyFromRecord(RecordOf(at->first).data());
          ASSERT_EQ(h.Tree().Find(2), 0);
          h.Tree().Delete();
          model.erase(at);
        }
      }
      EXPECT_EQ(h.root, root);
      CheckAgainstModel(h, InOrder(model), rng, c.aDesc);
    }
  }
}

// Entries that do not ascend, or two equal ones, are refused with nothing
// written; a tree that holds entries already refuses a load (8581).
TEST(TBTree, ALoadOfEntriesOutOfOrderWritesNothingAndATreeWithEntriesRefusesIt) {
  TTreeHarness h(false, 512);
  h.Define(*NonUniqueA());
  h.CreateAndOpen();
  std::vector<TRow> rows;
  for (int i = 1; i <= 100; ++i) rows.push_back(IntRow(i));
  const auto before = Blocks(h);
  for (const auto& [a, b] : std::vector<std::pair<int, int>>{{40, 41}, {0, 99}, {98, 99}}) {
    std::vector<TRow> wrong = rows;
    std::swap(wrong[static_cast<size_t>(a)], wrong[static_cast<size_t>(b)]);
    const std::vector<std::uint8_t> entries = LeafEntries(h.Tree(), wrong);
    EXPECT_FALSE(h.Tree().LoadSorted(entries.data(), wrong.size()));
  }
  std::vector<TRow> twice = rows;
  twice[51] = twice[50];
  const std::vector<std::uint8_t> equal = LeafEntries(h.Tree(), twice);
  EXPECT_FALSE(h.Tree().LoadSorted(equal.data(), twice.size()));
  EXPECT_EQ(Blocks(h), before);
  EXPECT_EQ(h.depth, 1u);
  EXPECT_EQ(h.Tree().RecordCount(), 0u);

  InsertRow(h.Tree(), IntRow(500));
  const std::vector<std::uint8_t> entries = LeafEntries(h.Tree(), rows);
  try {
    h.Tree().LoadSorted(entries.data(), rows.size());
    FAIL() << "a tree with an entry took a load";
  } catch (const EUdbDatabaseError& e) {
    EXPECT_EQ(e.ErrorCode(), udberr::kInternal);
  }
  EXPECT_EQ(Walk(h.Tree()), std::vector<TUdbAddr>{IntRow(500).addr});
}

// A tree takes the node rooms that a tree gone before it on this thread
// left (a statement's result index is made anew each time), and those
// rooms still hold the other tree's bytes.  A tree whose blocks sit at the
// same addresses (each new memory table numbers its blocks alike) reads its
// own nodes, never the room's, and a node it builds holds zeros past its
// entries, as a new room would give.
TEST(TBTree, ATreeOnRoomsAFormerTreeLeftReadsAndWritesOnlyItsOwnBytes) {
  struct TCase {
    const char* what;
    int rows;
    bool load;
  };
  for (const TCase& c : {TCase{"one leaf inserted", 5, false}, TCase{"one leaf loaded", 5, true},
                         TCase{"two levels loaded", 120, true}}) {
    SCOPED_TRACE(c.what);
    std::uint32_t formerRoot = 0;
    {
      TTreeHarness former(false, 512);
      former.Define(*NonUniqueA());
      former.CreateAndOpen();
      for (int i = 1; i <= 300; ++i) InsertRow(former.Tree(), IntRow(-i, 1000 + i));
      ASSERT_EQ(Walk(former.Tree()).size(), 300u);  // every level's room holds its bytes
      formerRoot = former.root;
    }
    TTreeHarness h(false, 512);
    h.Define(*NonUniqueA());
    h.CreateAndOpen();
    ASSERT_EQ(h.root, formerRoot);
    std::vector<TRow> rows;
    std::vector<TUdbAddr> expected;
    for (int i = 1; i <= c.rows; ++i) {
      rows.push_back(IntRow(i));
      expected.push_back(rows.back().addr);
    }
    if (c.load) {
      const std::vector<std::uint8_t> entries = LeafEntries(h.Tree(), rows);
      ASSERT_TRUE(h.Tree().LoadSorted(entries.data(), rows.size()));
    } else {
      for (const TRow& r : rows) InsertRow(h.Tree(), r);
    }
    EXPECT_EQ(Walk(h.Tree()), expected);
    EXPECT_EQ(h.Tree().RecordCount(), static_cast<std::uint32_t>(c.rows));
    for (const auto& [address, bytes] : Blocks(h)) {
      const size_t end = udbnode::kHeaderSize + udbfmt::GetU32(bytes.data() + udbnode::kUsedBytes);
      ASSERT_LE(end, bytes.size());
      EXPECT_TRUE(std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(end), bytes.end(),
                              [](std::uint8_t b) { return b == 0; }))
          << "bytes past the entries of the node at " << address;
    }
  }
}

}  // namespace

// A key of one integer part (a table without an index keys its hidden one
// on the record ID alone): the load takes entries only in the key's own
// order - signed values, nulls first, a descending part reversed - and
// refuses the rest with nothing written.
TEST(TBTree, ALoadOnOneIntegerPartTakesOnlyTheKeysOwnOrder) {
  auto nullRow = [](int id) {
    TRow r = IntRow(0, id);
    r.aNull = true;
    return r;
  };
  struct TCase {
    const char* what;
    bool descending;
    std::vector<TRow> rows;
    bool taken;
  };
  const std::vector<TCase> cases = {
      {"negatives below positives", false, {IntRow(-7, 1), IntRow(-1, 2), IntRow(0, 3), IntRow(5, 4)}, true},
      {"past the largest value to the smallest", false, {IntRow(1, 1), IntRow(0x7FFFFFFF, 2), IntRow(INT32_MIN, 3)}, false},
      {"two equal values", false, {IntRow(1, 1), IntRow(2, 2), IntRow(2, 3)}, false},
      {"a null first", false, {nullRow(1), IntRow(-3, 2), IntRow(4, 3)}, true},
      {"a null after values", false, {IntRow(-3, 1), nullRow(2), IntRow(4, 3)}, false},
      {"rising values on a descending part", true, {IntRow(1, 1), IntRow(2, 2), IntRow(3, 3)}, false},
      {"falling values on a descending part", true, {IntRow(3, 1), IntRow(2, 2), IntRow(-3, 3)}, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TTreeHarness h(false, 512);
    auto fields = std::make_unique<TKeyFields>();
    AddIntPart(*fields, "PK", 0, c.descending);
    h.Define(*fields);
    h.CreateAndOpen();
    const auto before = Blocks(h);
    const std::vector<std::uint8_t> entries = LeafEntries(h.Tree(), c.rows);
    ASSERT_EQ(h.Tree().LoadSorted(entries.data(), c.rows.size()), c.taken);
    if (!c.taken) {
      EXPECT_EQ(Blocks(h), before);
      EXPECT_EQ(h.Tree().RecordCount(), 0u);
      continue;
    }
    std::vector<TUdbAddr> expected;
    for (const TRow& r : c.rows) expected.push_back(r.addr);
    EXPECT_EQ(Walk(h.Tree()), expected);
  }
}

// The tree reads its key parts when they are given and keeps none of them:
// parts it cannot compare (a key wider than the engine allows) are refused
// when it opens, as before any node is touched, and parts given after them
// open it.
TEST(TBTree, KeyPartsAreJudgedAtOpenAndTheLastGivenDecide) {
  auto tooWide = [] {
    auto p = std::make_unique<TKeyFields>();
    TKeyFieldItem* f = p->Add();
    f->SetIndexName("W");
    f->SetFieldName("B");
    f->SetDataType(ftString);
    f->SetFieldSize(600);
    f->SetKeyIndex(0);
    f->SetRecBufOffset(18);
    f->SetNullFlagOffset(15);
    f->SetSizeMarkerOffset(16);
    return p;
  };
  TMemoryIOInterface io;
  io.SetBlockSize(4096);
  io.SetUsage(kUsageIndex);
  io.Open();
  std::uint32_t root = 0, depth = 0;
  TBTree tree;
  tree.Init(&io, 4096, &root, &depth);
  tree.CreateRoot();
  tree.SetSortFunction(AsciiKeySort);

  // Too wide: refused at Open, every time it is tried.
  tree.SetKeyFields(*tooWide());
  EXPECT_UDB_ERROR(tree.Open(), 9602);
  EXPECT_UDB_ERROR(tree.Open(), 9602);
  // Good parts given after it: the tree opens on them.
  tree.SetKeyFields(*NonUniqueA(true));
  tree.Open();
  for (int a : {3, 1, 2}) InsertRow(tree, IntRow(a));
  EXPECT_EQ(Walk(tree), (std::vector<TUdbAddr>{IntRow(3).addr, IntRow(2).addr, IntRow(1).addr}));
  tree.Close();
  // Reopened on the same parts: the entries read as before.
  tree.SetKeyFields(*NonUniqueA(true));
  tree.Open();
  EXPECT_EQ(Walk(tree), (std::vector<TUdbAddr>{IntRow(3).addr, IntRow(2).addr, IntRow(1).addr}));
  tree.Close();
  // Good parts, then too wide ones: the wide ones are refused.
  tree.SetKeyFields(*tooWide());
  EXPECT_UDB_ERROR(tree.Open(), 9602);
}
