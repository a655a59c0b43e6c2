// Index manager: items from stored definitions, key fields distributed by
// index name, lookups by name and by field list, roots and depths kept in
// the table header across a reopen of the database file.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "IndexTestSupport.h"
#include "Udb/index/IndexManager.h"
#include "Udb/record/TableHeader.h"

using namespace idxtest;

namespace {

// Two stored definitions: "PK" (A, primary) at sequence 0 and "ByB" (B and
// the hidden RecordID) at sequence 1.
struct Definitions {
  // defs holds one definition per index; keys is one flat list of key parts for every index, which
  // AssignKeyFields splits out by each part's index name.
  TInternalIndexDefs defs;
  TKeyFields keys;
  Definitions() {
    TInternalIndexDef* pk = defs.Add();
    pk->SetIndexName("PK");
    pk->SetPrimary(true);
    pk->SetIndexSequence(0);
    TInternalIndexDef* byB = defs.Add();
    byB->SetIndexName("ByB");
    byB->SetIndexSequence(1);
    // The parts go in this order: PK's integer, then ByB's string, then ByB's record ID. So cases
    // that change keys.Items(0), Items(1) or Items(2) touch exactly those parts.
    AddIntPart(keys, "PK", 0);
    AddStringPart(keys, "ByB");
    AddRecordIdPart(keys, "ByB");
    // PK's maximum key size is measured on a list that holds only PK's part, because keys also
    // holds ByB's parts.
    TKeyFields one;
    AddIntPart(one, "PK", 0);
    pk->SetMaximumKeySize(one.MaximumKeySize());
  }
};

// Puts rows from..to into every index: A = i, B = prefix and i mod 37,
// record ID i, at address 0x10000 + 16 i.
void InsertNumbered(TIndexManager& mgr, int from, int to, const std::string& prefix) {
  // Both bounds are inclusive. B repeats every 37 rows, for example i = 3 and i = 40 both give
  // "n3", so ByB holds many equal strings that differ only in record ID.
  for (int i = from; i <= to; ++i) {
    TRow r;
    r.a = i;
    r.b = prefix + std::to_string(i % 37);
    r.id = i;
    // For example, i = 3 gives 0x10000 + 48 = 0x10030. The probes later check found addresses
    // against this formula.
    r.addr = 0x10000u + static_cast<TUdbAddr>(i) * 16u;
    auto rec = RecordOf(r);
    // Each item needs its search key taken from the record before Insert, since Insert is given
    // only the address.
    for (int k = 0; k < mgr.Count(); ++k) {
      mgr.Items(k)->SetSearchKeyFromRecord(rec.data());
      mgr.Items(k)->Insert(r.addr);
    }
  }
}

TEST(TIndexManager, ItemsComeFromTheDefinitionsAndTakeTheirOwnKeyFields) {
  Definitions d;
  TIndexManager mgr;
  mgr.Assign(&d.defs);
  ASSERT_EQ(mgr.Count(), 2);
  mgr.AssignKeyFields(d.keys);
  EXPECT_EQ(mgr.Items(0)->KeyFields()->Count(), 1);
  EXPECT_EQ(mgr.Items(1)->KeyFields()->Count(), 2);
  EXPECT_EQ(mgr.Items(1)->KeyFields()->KeyDataOffset(), 1);
  EXPECT_TRUE(mgr.Items(0)->Primary());
  // Names are matched without regard to case: "byb" finds ByB, and "pk" makes PK current.
  EXPECT_EQ(mgr.FindIndex("byb"), mgr.Items(1));
  EXPECT_EQ(mgr.FindIndex("none"), nullptr);
  mgr.SetCurrentIndexName("pk");
  EXPECT_EQ(mgr.CurrentIndex(), mgr.Items(0));
  // An unknown name is accepted when set; the 9997 error, carrying the name, comes only when
  // CurrentIndex is asked for.
  mgr.SetCurrentIndexName("gone");
  TCaughtError e = CatchUdb([&] { mgr.CurrentIndex(); });
  EXPECT_EQ(e.code, 9997);
  EXPECT_NE(e.message.find("gone"), std::string::npos);

  // A copy of the manager copies definitions, key fields, roots and depths.
  mgr.Items(1)->SetRoot(77);
  mgr.Items(1)->SetDepth(3);
  TIndexManager copy;
  copy.Assign(&mgr);
  EXPECT_EQ(copy.Items(1)->Root(), 77u);
  EXPECT_EQ(copy.Items(1)->Depth(), 3u);
  EXPECT_EQ(copy.Items(1)->KeyFields()->Count(), 2);
}

// The current index is asked for at every step and change: the one found
// is kept, but never past a change of the list or of its name.
TEST(TIndexManager, TheCurrentIndexIsFoundAgainAfterTheListOrItsNameChanged) {
  Definitions d;
  TIndexManager mgr;
  mgr.Assign(&d.defs);
  mgr.SetCurrentIndexName("ByB");
  EXPECT_EQ(mgr.CurrentIndex(), mgr.Items(1));
  EXPECT_EQ(mgr.CurrentIndex(), mgr.Items(1));
  // Once the item is renamed, the current name ByB matches nothing, so CurrentIndex raises 9997
  // rather than return the item it found before.
  mgr.Items(1)->SetIndexName("Renamed");
  // A name is looked up as the list holds it now, the kept index aside.
  EXPECT_EQ(mgr.FindIndex("ByB"), nullptr);
  EXPECT_EQ(mgr.FindIndex("renamed"), mgr.Items(1));
  EXPECT_EQ(CatchUdb([&] { mgr.CurrentIndex(); }).code, 9997);
  // Giving the name back makes the same item current again, without another call to
  // SetCurrentIndexName.
  mgr.Items(1)->SetIndexName("ByB");
  EXPECT_EQ(mgr.CurrentIndex(), mgr.Items(1));
  EXPECT_EQ(mgr.FindIndex("ByB"), mgr.Items(1));
  EXPECT_EQ(mgr.FindIndex(mgr.Items(0)->IndexName()), mgr.Items(0));
  // After the item is deleted, the kept name finds nothing. Assigning the definitions again
  // rebuilds both items, and ByB is current once more.
  mgr.Delete(1);
  EXPECT_EQ(mgr.FindIndex("ByB"), nullptr);
  EXPECT_EQ(CatchUdb([&] { mgr.CurrentIndex(); }).code, 9997);
  mgr.Assign(&d.defs);
  EXPECT_EQ(mgr.CurrentIndex(), mgr.Items(1));
  // Another spelling of the name finds the index as before, every time.
  mgr.SetCurrentIndexName("pk");
  EXPECT_EQ(mgr.CurrentIndex(), mgr.Items(0));
  EXPECT_EQ(mgr.CurrentIndex(), mgr.Items(0));
}

TEST(TIndexManager, KeyFieldsThatDoNotFitTheIndexesAreRefused) {
  {
    Definitions d;
    // A key part whose index name no definition carries raises 9997, and the message names that
    // index.
    AddIntPart(d.keys, "Missing", 0);
    TIndexManager mgr;
    mgr.Assign(&d.defs);
    TCaughtError e = CatchUdb([&] { mgr.AssignKeyFields(d.keys); });
    EXPECT_EQ(e.code, 9997);
    EXPECT_NE(e.message.find("Missing"), std::string::npos);
  }
  {
    Definitions d;
    // An index definition with no key parts at all raises 8581.
    d.defs.Add()->SetIndexName("Empty");
    TIndexManager mgr;
    mgr.Assign(&d.defs);
    EXPECT_UDB_ERROR(mgr.AssignKeyFields(d.keys), 8581);
  }
  {
    Definitions d;
    // ByB's string part loses its size marker offset, and AssignKeyFields refuses that with 8581.
    d.keys.Items(1)->SetSizeMarkerOffset(0);  // a string part without its size
    TIndexManager mgr;
    mgr.Assign(&d.defs);
    EXPECT_UDB_ERROR(mgr.AssignKeyFields(d.keys), 8581);
  }
}

// Items a close kept are taken again only for the definitions and key
// parts they were made from: any field of an index's definition or of a
// key part, a part's order, an index or a part more or fewer, makes them
// anew.
TEST(TIndexManager, KeptItemsFitOnlyTheDefinitionsTheyWereMadeFrom) {
  // Each case changes a fresh copy of the definitions the manager was made from; fits is the
  // answer Fits must give for that copy.
  struct TCase {
    const char* what;
    std::function<void(Definitions&)> change;
    bool fits;
  };
  // Names are compared exactly here: "BYB" makes the items anew, although FindIndex ignores case.
  const TCase cases[] = {
      {"unchanged", [](Definitions&) {}, true},
      {"an index unique", [](Definitions& d) { d.defs.Items(1)->SetUnique(true); }, false},
      {"an index's name in other case", [](Definitions& d) { d.defs.Items(1)->SetIndexName("BYB"); }, false},
      {"an index's header entry", [](Definitions& d) { d.defs.Items(1)->SetIndexSequence(2); }, false},
      {"an index's node size", [](Definitions& d) { d.defs.Items(0)->SetIndexPageSize(8192); }, false},
      {"the indexes in the other order",
       [](Definitions& d) {
         // The two definitions swap all their fields while the key parts stay as they were.
         const TIndexDefFields first = d.defs.Items(0)->Def();
         d.defs.Items(0)->Def() = d.defs.Items(1)->Def();
         d.defs.Items(1)->Def() = first;
       },
       false},
      {"an index more", [](Definitions& d) {
         // The extra index comes with its own key part, so the change is one index and one part
         // more.
         d.defs.Add()->SetIndexName("ByA");
         AddIntPart(d.keys, "ByA", 0);
       }, false},
      {"a part's offset in the record", [](Definitions& d) { d.keys.Items(0)->SetRecBufOffset(9); }, false},
      {"a part's size", [](Definitions& d) { d.keys.Items(1)->SetFieldSize(30); }, false},
      {"a part descending", [](Definitions& d) { d.keys.Items(2)->SetDescending(true); }, false},
      {"a part without case", [](Definitions& d) { d.keys.Items(1)->SetCaseInsensitive(true); }, false},
      {"a part's field name", [](Definitions& d) { d.keys.Items(0)->SetFieldName("Z"); }, false},
      {"the parts of an index in the other order",
       [](Definitions& d) {
         // The same three parts, but ByB's record-ID part now comes before its string part.
         TKeyFields swapped;
         AddIntPart(swapped, "PK", 0);
         AddRecordIdPart(swapped, "ByB");
         AddStringPart(swapped, "ByB");
         d.keys.Assign(&swapped);
       },
       false},
      {"a part more", [](Definitions& d) { AddIntPart(d.keys, "ByB", 0); }, false},
      {"a part fewer",
       [](Definitions& d) {
         // ByB keeps its string part and loses its record-ID part.
         TKeyFields fewer;
         AddIntPart(fewer, "PK", 0);
         AddStringPart(fewer, "ByB");
         d.keys.Assign(&fewer);
       },
       false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    Definitions made;
    TIndexManager mgr;
    // A new manager has kept nothing, so Fits is false even for the very definitions it is about
    // to be made from.
    EXPECT_FALSE(mgr.Fits(made.defs, made.keys));  // nothing kept
    mgr.Assign(&made.defs);
    mgr.AssignKeyFields(made.keys);
    // The items stay after this close, and Fits compares them with whatever definitions and key
    // parts it is given.
    mgr.CloseKeepingItems();
    Definitions now;
    c.change(now);
    EXPECT_EQ(mgr.Fits(now.defs, now.keys), c.fits);
  }
}

TEST(TIndexManager, IndexForFieldsMatchesLeadingPartsInOrder) {
  TInternalIndexDefs defs;
  TKeyFields keys;
  // Each call adds one definition with 4-byte integer parts. With ci set, only a part named
  // exactly "A" is case-insensitive.
  auto add = [&](const char* index, std::initializer_list<const char*> names, bool ci) {
    defs.Add()->SetIndexName(index);
    for (const char* n : names) {
      TKeyFieldItem* f = keys.Add();
      f->SetIndexName(index);
      f->SetFieldName(n);
      f->SetDataType(ftInteger);
      f->SetFieldSize(4);
      f->SetCaseInsensitive(ci && std::string(n) == "A");
    }
  };
  // BA leads with B. ABCci has a case-insensitive A and comes before ABC, whose part names are
  // spelled in lower case.
  add("BA", {"B", "A"}, false);
  add("ABCci", {"A", "B", "C"}, true);
  add("ABC", {"a", "b", "c"}, false);
  TIndexManager mgr;
  mgr.Assign(&defs);
  mgr.AssignKeyFields(keys);
  // Field names match regardless of case and only as leading parts, in order. With the flag set,
  // ABCci, whose A part is case-insensitive, is passed over and ABC is found; with it unset, ABCci
  // is taken.
  EXPECT_EQ(mgr.FindIndexForFields({"A", "B"}, false), mgr.FindIndex("ABCci"));
  EXPECT_EQ(mgr.FindIndexForFields({"A", "B"}, true), mgr.FindIndex("ABC"));
  EXPECT_EQ(mgr.FindIndexForFields({"B"}, false), mgr.FindIndex("BA"));
  // No index leads with C. Four fields are more than any of these indexes has.
  EXPECT_EQ(mgr.FindIndexForFields({"C", "A"}, false), nullptr);
  EXPECT_EQ(mgr.FindIndexForFields({"A", "B", "C", "D"}, false), nullptr);
}

// A table header on a memory interface with room for two indexes.
struct MemoryTable : ::testing::Test {
  // headerIO holds the header map and the table headers in 256-byte blocks; indexIO holds the tree
  // nodes in 4096-byte blocks.
  TMemoryIOInterface headerIO;
  TMemoryIOInterface indexIO;
  TTableHeaderMgr headers;
  TTableHeader* header = nullptr;
  Definitions d;
  void SetUp() override {
    headerIO.SetBlockSize(256);
    headerIO.SetUsage(1);
    headerIO.Open();
    // The map block is allocated first so that its address is known to headers before Open.
    headers.SetMapAddress(headerIO.AllocateNewAddress(udbhdr::kMapSize, nullptr));
    headers.Open(&headerIO);
    // AddTable(2) gives the table header room for two roots and depths, one for each definition.
    header = headers.OpenTable(headers.AddTable(2));
    indexIO.SetBlockSize(4096);
    indexIO.SetUsage(kUsageIndex);
    indexIO.Open();
  }
  void Prepare(TIndexManager& mgr, bool sort = true) {
    // The sort function can be left out so that one test can try Open without it.
    if (sort) mgr.SetSortFunction(AsciiKeySort);
    mgr.Assign(&d.defs);
    mgr.AssignKeyFields(d.keys);
    mgr.SetIOInterface(&indexIO);
    mgr.SetTableHeader(header);
  }
};

TEST_F(MemoryTable, OpeningNeedsASortFunctionAndInitialisedRoots) {
  TIndexManager mgr;
  Prepare(mgr, false);
  // Open raises 8581 twice here: first for the missing sort function, then because
  // CreateEmptyIndexes has not yet written any roots.
  EXPECT_UDB_ERROR(mgr.Open(), 8581);
  mgr.SetSortFunction(AsciiKeySort);
  TCaughtError e = CatchUdb([&] { mgr.Open(); });  // the header still holds root 0
  EXPECT_EQ(e.code, 8581);
  EXPECT_NE(e.message.find("Not initialized"), std::string::npos);
  // CreateEmptyIndexes writes a nonzero root and depth 1 for each index into the header. After
  // that, Open finds both indexes visible and empty.
  mgr.CreateEmptyIndexes();
  EXPECT_NE(header->IndexRoot(0), 0u);
  EXPECT_EQ(header->IndexDepth(1), 1);
  mgr.Open();
  EXPECT_EQ(mgr.VisibleIndexCount(), 2);
  EXPECT_EQ(mgr.Items(0)->RecordCount(), 0u);
}

TEST_F(MemoryTable, EveryIndexOrdersTheSameRecordsItsOwnWay) {
  TIndexManager mgr;
  Prepare(mgr);
  mgr.CreateEmptyIndexes();
  mgr.Open();
  const char* names[] = {"d", "b", "e", "a", "c"};
  // Row i = 0 has A = 10, B = "d" and address 0x100. Row i = 3 has A = 7, B = "a" and address
  // 0x400. Row i = 4 has A = 6, B = "c" and address 0x500.
  for (int i = 0; i < 5; ++i) {
    TRow r;
    r.a = 10 - i;
    r.b = names[i];
    r.id = i + 1;
    r.addr = 0x100u * static_cast<TUdbAddr>(i + 1);
    auto rec = RecordOf(r);
    for (int k = 0; k < mgr.Count(); ++k) {
      mgr.Items(k)->SetSearchKeyFromRecord(rec.data());
      mgr.Items(k)->Insert(r.addr);
    }
  }
  TIndexItem* byB = mgr.FindIndex("ByB");
  TIndexItem* pk = mgr.FindIndex("PK");
  TRow first;
  first.b = "a";
  byB->SetSearchKeyFromRecord(RecordOf(first).data());
  // Find returns 0 when it finds the key, and the cursor then sits on "a".
  ASSERT_EQ(byB->Find(3), 0);
  EXPECT_EQ(byB->CurrentRecordAddress(), 0x400u);  // "a"
  // Two steps from "a" pass "b" and land on "c", which is record 3 counting from 1. A further 3
  // steps would pass "e" and fail.
  EXPECT_TRUE(byB->MoveBy(2));
  EXPECT_EQ(byB->CurrentRecordAddress(), 0x500u);  // "c"
  EXPECT_EQ(byB->CurrentRecNo(), 3);
  EXPECT_FALSE(byB->MoveBy(3));
  EXPECT_TRUE(byB->MoveBy(-4));
  EXPECT_EQ(byB->CurrentRecNo(), 1);
  // AddressOfRecNo counts from 1 in PK's order, so record 1 is the row with the smallest A.
  EXPECT_EQ(pk->AddressOfRecNo(1), 0x500u);  // A = 6
  EXPECT_EQ(pk->AddressOfRecNo(5), 0x100u);  // A = 10
}

// Items kept by a close open again over what the trees hold now: another
// cursor's inserts meanwhile (the root leaf rewritten in place, then split
// under the same root) are all found, though the kept trees' nodes last
// held the root's older bytes.
TEST_F(MemoryTable, KeptItemsOpenedAgainReadTheTreesAsTheyAreNow) {
  TIndexManager kept;
  Prepare(kept);
  kept.CreateEmptyIndexes();
  kept.Open();
  // Roots are written after each batch of inserts, so the header shows the trees as that manager
  // left them.
  auto insert = [](TIndexManager& mgr, int from, int to) {
    InsertNumbered(mgr, from, to, "n");
    mgr.WriteRoots();
  };
  // A miss gives 0, which no inserted row can give, since every address starts at 0x10000.
  auto probe = [](TIndexManager& mgr, int a) -> TUdbAddr {
    TRow r;
    r.a = a;
    mgr.Items(0)->SetSearchKeyFromRecord(RecordOf(r).data());
    return mgr.Items(0)->Find(2) == 0 ? mgr.Items(0)->CurrentRecordAddress() : 0;
  };
  insert(kept, 1, 5);
  ASSERT_EQ(probe(kept, 3), 0x10000u + 3u * 16u);  // the path holds the root leaf
  // The root is saved so that each round can check the inserts left it at the same address, even
  // the split that deepens the tree.
  const TUdbAddr root = kept.Items(0)->Root();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    kept.CloseKeepingItems();
    {
      TIndexManager other;  // another cursor on the same trees
      Prepare(other);
      other.Open();
      // Round 0 adds rows 6 to 9 into the root leaf. Round 1 adds rows 10 to 1500, and the tree
      // grows to depth 2.
      insert(other, round == 0 ? 6 : 10, round == 0 ? 9 : 1500);
      other.Close();
    }
    // Nothing about the definitions changed, so the kept items fit and are opened again instead of
    // being made anew.
    ASSERT_TRUE(kept.Fits(d.defs, d.keys));
    kept.SetIOInterface(&indexIO);
    kept.SetTableHeader(header);
    kept.Open();
    EXPECT_EQ(kept.Items(0)->Root(), root);
    EXPECT_EQ(kept.Items(0)->Depth(), round == 0 ? 1u : 2u);
    const int last = round == 0 ? 9 : 1500;
    EXPECT_EQ(probe(kept, last), 0x10000u + static_cast<TUdbAddr>(last) * 16u);
    EXPECT_EQ(probe(kept, 7), 0x10000u + 7u * 16u);
    for (int k = 0; k < kept.Count(); ++k) {
      // Every index counts all the rows from both managers: 9 after round 0 and 1500 after round
      // 1.
      EXPECT_EQ(kept.Items(k)->RecordCount(), static_cast<std::uint32_t>(last));
      kept.Items(k)->Tree().CheckStructureForTest();
    }
  }
}

TEST(DiskIndexes, RootsAndDepthsLiveInTheTableHeaderAcrossReopen) {
  TMemDatabase db;
  auto headerIO = std::make_unique<TDiskIOInterface>();
  auto indexIO = std::make_unique<TDiskIOInterface>();
  // Both interfaces work on the same disk. The header store gets table ID 0 (usage 1), and the
  // index store gets table ID 1.
  auto makeIO = [&](TDiskIOInterface& io, int block, std::uint16_t usage, int item) {
    io.SetDiskMgr(db.disk.get());
    io.SetBlockSize(block);
    io.SetUsage(usage);
    io.SetTableId(usage == 1 ? 0 : 1);
    io.SetGlobalHeaderItem(item);
    io.Open();
  };
  makeIO(*headerIO, 256, 1, udbfmt::kItemUserTableHdrFirstEmpty);
  makeIO(*indexIO, 4096, kUsageIndex, udbfmt::kItemIndexNodeFirstEmpty);
  auto headers = std::make_unique<TTableHeaderMgr>();
  // The map sits at the fixed address 3 * 4096 = 12288, so the same address can be given again
  // after Reopen.
  headers->SetMapAddress(3 * 4096);
  headers->Open(headerIO.get());
  const int tableId = headers->AddTable(2);
  TTableHeader* header = headers->OpenTable(tableId);
  Definitions d;
  std::uint32_t rootPK = 0;
  {
    TIndexManager mgr;
    mgr.SetSortFunction(AnsiKeySort);
    mgr.Assign(&d.defs);
    mgr.AssignKeyFields(d.keys);
    mgr.SetIOInterface(indexIO.get());
    mgr.SetTableHeader(header);
    mgr.CreateEmptyIndexes();
    mgr.Open();
    rootPK = mgr.Items(0)->Root();
    // The prefix holds non-ASCII characters, so ByB sorts them through AnsiKeySort. 1500 rows
    // bring PK to depth 2 while its root stays at the same address.
    InsertNumbered(mgr, 1, 1500, "工资");
    EXPECT_EQ(mgr.Items(0)->Root(), rootPK);
    EXPECT_EQ(mgr.Items(0)->Depth(), 2u);
    // WriteRoots puts the roots and depths into the table header before Close. Close then empties
    // the manager, so Count is 0.
    mgr.WriteRoots();
    mgr.Close();
    EXPECT_EQ(mgr.Count(), 0);
  }
  // The table header is closed before its manager and the interfaces it uses are dropped. After
  // Reopen, all of them are built anew from what is on disk.
  headers->CloseTable(header);
  headers.reset();
  headerIO.reset();
  indexIO.reset();

  db.Reopen();
  headerIO = std::make_unique<TDiskIOInterface>();
  indexIO = std::make_unique<TDiskIOInterface>();
  makeIO(*headerIO, 256, 1, udbfmt::kItemUserTableHdrFirstEmpty);
  makeIO(*indexIO, 4096, kUsageIndex, udbfmt::kItemIndexNodeFirstEmpty);
  headers = std::make_unique<TTableHeaderMgr>();
  headers->SetMapAddress(3 * 4096);
  headers->Open(headerIO.get());
  header = headers->OpenTable(tableId);
  // The header read back from disk holds the root and depth written before the reopen.
  EXPECT_EQ(header->IndexRoot(0), rootPK);
  EXPECT_EQ(header->IndexDepth(0), 2);
  TIndexManager mgr;
  mgr.SetSortFunction(AnsiKeySort);
  mgr.Assign(&d.defs);
  mgr.AssignKeyFields(d.keys);
  mgr.SetIOInterface(indexIO.get());
  mgr.SetTableHeader(header);
  // CreateEmptyIndexes is not called here; Open takes the roots that the header read back.
  mgr.Open();
  for (int k = 0; k < mgr.Count(); ++k) {
    EXPECT_EQ(mgr.Items(k)->RecordCount(), 1500u);
    mgr.Items(k)->Tree().CheckStructureForTest();
  }
  TRow probe;
  probe.a = 777;
  mgr.Items(0)->SetSearchKeyFromRecord(RecordOf(probe).data());
  // A = 777 is the 777th smallest key in PK, so it is record 777 at address 0x10000 + 777 * 16 =
  // 0x13090.
  ASSERT_EQ(mgr.Items(0)->Find(2), 0);
  EXPECT_EQ(mgr.Items(0)->CurrentRecordAddress(), 0x10000u + 777u * 16u);
  EXPECT_EQ(mgr.Items(0)->CurrentRecNo(), 777);
  headers->CloseTable(header);
}

}  // namespace
