// Table definitions and their managers: disk and memory tables created,
// opened, shared, written, reopened from their stored text form,
// restructured and deleted; failed creates and refused deletes leave
// nothing behind.
#include <gtest/gtest.h>

#include <functional>

#include "TableTestSupport.h"
#include "Udb/RestructureDefs.h"
#include "platform/core/TextForm.h"

namespace {

using udbfmt::GetU32;

// Fixture that mixes TDiskTables into a gtest test; the tests below use the `mgr`, `db` and
// `Reopen` it brings.
struct DiskTableDefs : ::testing::Test, TDiskTables {};

// Opens a connection for a fresh definition read back from `text`.
std::unique_ptr<TTableDef> FromText(const AnsiString& text) {
  // Only builds a definition and fills it from its stored text form. No connection is opened here:
  // callers pass the result to OpenTableDefConnection themselves, and each call gives a separate
  // object that shares nothing with the one the text came from.
  auto def = std::make_unique<TTableDef>();
  ObjectTextToComponent(text, def.get());
  return def;
}

TEST_F(DiskTableDefs, CreateOpenWriteReopenAndReadBack) {
  auto def = MakeSampleDef("工资表", false);
  ASSERT_EQ(mgr->CreateTableDef("工资表", def.get()), 0);
  // The first table created in an empty file gets ID 1, and its owner flag is the ID times 16.
  // Later tests use the same rule: ID 7 gives 112.
  EXPECT_EQ(def->TableID(), 1);
  EXPECT_EQ(def->OwnerFlag(), 16u);
  mgr->OpenTableDefConnection("工资表", def.get());
  EXPECT_EQ(def->RecordSize(), 52);
  // Each I/O of the table tags its blocks with the owner flag plus a fixed offset: 9 for records
  // (16 + 9 = 25), 8 for the index and 10 for blobs. The hand-built records further down put this
  // same record value into bytes 2 to 5.
  EXPECT_EQ(def->RecordIO()->OwnerValue(), 16 + 9);
  EXPECT_EQ(def->IndexIO()->OwnerValue(), 16 + 8);
  EXPECT_EQ(def->BlobIO()->OwnerValue(), 16 + 10);
  EXPECT_EQ(def->RecordIO()->Mode(), kIOModePlain);
  // Creating the table already allocated a root for index 0, and index 1 starts one level deep.
  EXPECT_NE(def->Header()->IndexRoot(0), 0u);
  EXPECT_EQ(def->Header()->IndexDepth(1), 1);
  const AnsiString text = ComponentToObjectText(def.get());
  // The stored text has to name the memo type, because the reopen below rebuilds the whole
  // definition from this text alone.
  EXPECT_NE(text.find("DataType = ftMemo"), std::string::npos) << text;

  std::map<int, TRow> expect;
  // Holds the address of the deleted third row, so that the insert after the reopen can be checked
  // against it.
  TUdbAddr freed = 0;
  {
    TSampleRows rows(def.get());
    TUdbAddr a = rows.Insert(1, "张三", "");
    rows.Insert(2, "李四", std::string(1500, 'x'));
    TUdbAddr c = rows.Insert(3, "王五", "短");
    rows.Update(a, "张三丰", "memo now");
    rows.Delete(c);
    freed = c;
    // The expected rows are keyed by ID. Row 3 is gone, and row 1 carries its updated name and
    // memo.
    expect = {{1, {"张三丰", "memo now"}}, {2, {"李四", std::string(1500, 'x')}}};
    EXPECT_EQ(rows.ReadAll(), expect);
  }
  mgr->CloseTableDefConnection(def->TableID());
  // Closing the only connection removes the manager's copy and closes the header, so the reopen
  // cannot find anything cached.
  EXPECT_EQ(mgr->Count(), 0);
  EXPECT_EQ(mgr->HeaderMgr().OpenHeaderCount(), 0);

  Reopen();
  // The definition is read back from the text saved before closing, so everything it knows has to
  // come from that text and from the file.
  auto again = FromText(text);
  EXPECT_EQ(again->TableName(), "工资表");
  EXPECT_EQ(again->InternalFields()->Count(), 3);
  mgr->OpenTableDefConnection(again->TableName(), again.get());
  TSampleRows rows(again.get());
  EXPECT_EQ(rows.ReadAll(), expect);
  // The record counter stays at 3 even though only two rows live. Deleting row 3 did not lower it.
  EXPECT_EQ(again->Header()->LastRecordID(), 3u);
  // The freed record block is reused first.
  EXPECT_EQ(rows.Insert(4, "赵六", ""), freed);
  mgr->CloseTableDefConnection(again->TableID());
}

TEST_F(DiskTableDefs, ConnectionsShareOneCopyAndOneHeader) {
  auto def = MakeSampleDef("T", false);
  mgr->CreateTableDef("T", def.get());
  auto a = FromText(ComponentToObjectText(def.get()));
  auto b = FromText(ComponentToObjectText(def.get()));
  mgr->OpenTableDefConnection("T", a.get());
  mgr->OpenTableDefConnection("t", b.get());  // names ignore case
  EXPECT_EQ(mgr->ConnectionCount("T"), 2);
  // Both connections point to the same header object and the same record I/O object, not to copies
  // of them.
  EXPECT_EQ(a->Header(), b->Header());
  EXPECT_EQ(a->RecordIO(), b->RecordIO());
  EXPECT_EQ(mgr->HeaderMgr().OpenHeaderCount(), 1);
  EXPECT_EQ(a->Header()->OpenCount(), 1);  // opened once for the copy
  mgr->CloseTableDefConnection(a->TableID());
  EXPECT_EQ(mgr->ConnectionCount("T"), 1);
  // Closing `a` leaves the shared I/O in place, because `b` still holds a connection.
  EXPECT_TRUE(b->RecordIO() != nullptr);
  mgr->CloseTableDefConnection(b->TableID());
  EXPECT_EQ(mgr->ConnectionCount("T"), 0);
  EXPECT_EQ(mgr->HeaderMgr().OpenHeaderCount(), 0);
  // A close after the last connection is refused with 8579, the same code an open of an unknown
  // name gets in the memory-table test.
  EXPECT_UDB_ERROR(mgr->CloseTableDefConnection(b->TableID()), 8579);
}

// The connections of a table read the open copy's field list itself, laid
// out; whatever one of them then does to its own fields leaves the copy,
// the connections beside it and those opened after it as they were.
TEST_F(DiskTableDefs, ConnectionsReadTheCopysFieldsAndChangeOnlyTheirOwn) {
  auto def = MakeSampleDef("T", false);
  mgr->CreateTableDef("T", def.get());
  const AnsiString text = ComponentToObjectText(def.get());
  auto fewer = MakeSampleDef("U", false);
  // `fewer` loses its third field, so that assigning it to a connection changes the field count
  // and not only values.
  fewer->InternalFields()->Delete(2);
  const std::vector<std::pair<const char*, std::function<void(TTableDef&)>>> changes = {
      {"a field renamed", [](TTableDef& d) { d.InternalFields()->Items(0)->SetFieldName("OTHER"); }},
      {"a privilege set", [](TTableDef& d) { d.InternalFields()->Items(1)->SetAccessMask(1); }},
      {"cleared", [](TTableDef& d) { d.Clear(); }},
      {"another definition assigned", [&](TTableDef& d) { d.Assign(fewer.get()); }},
  };
  // Checks the laid-out field list as created: 3 fields, a 52-byte record, NOTE at offset 44,
  // blobs in use, and NAME still carrying the 0x7FFFFFFF access mask the sample definition starts
  // with.
  auto whole = [](const TTableDef& d) {
    const TInternalFields& f = d.FieldList();
    ASSERT_EQ(f.Count(), 3);
    EXPECT_EQ(f.RecordSize(), 52);
    EXPECT_EQ(f.GetField(0)->FieldName(), "ID");
    EXPECT_EQ(f.GetField(1)->FieldName(), "NAME");
    EXPECT_EQ(f.GetField(1)->AccessMask(), 0x7FFFFFFFu);
    EXPECT_EQ(f.GetField(2)->DataOffset(), 44);
    EXPECT_TRUE(f.UsesBlobs());
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    auto a = FromText(text);
    auto b = FromText(text);
    mgr->OpenTableDefConnection("T", a.get());
    mgr->OpenTableDefConnection("T", b.get());
    const int id = a->TableID();
    EXPECT_EQ(&a->FieldList(), &b->FieldList());  // one list, not a copy each
    whole(*a);
    // Only `a` is changed; `b` opened beside it and `c` opened after it must still see the
    // untouched layout.
    change(*a);
    whole(*b);
    auto c = FromText(text);
    mgr->OpenTableDefConnection("T", c.get());
    whole(*c);
    // After its change, `a` no longer points to the copy's list, while `c` does. Their addresses
    // therefore differ, even though `a` and `b` shared one address before the change.
    EXPECT_NE(&a->FieldList(), &c->FieldList());
    // All three connections share one table ID, so the same ID is closed three times to bring the
    // count back to zero.
    for (int k = 0; k < 3; ++k) mgr->CloseTableDefConnection(id);
    EXPECT_EQ(mgr->ConnectionCount("T"), 0);
  }
}

TEST_F(DiskTableDefs, CreatesAndDeletesAreChecked) {
  auto def = MakeSampleDef("T", false);
  mgr->CreateTableDef("T", def.get());
  auto dup = MakeSampleDef("T", false);
  // A second create under a name that already exists is refused with 8580.
  EXPECT_UDB_ERROR(mgr->CreateTableDef("T", dup.get()), 8580);
  auto mem = MakeSampleDef("M", true);
  // A memory definition is refused by the disk manager with 8577. The memory manager refuses a
  // disk definition with the same code.
  EXPECT_UDB_ERROR(mgr->CreateTableDef("M", mem.get()), 8577);

  auto a = FromText(ComponentToObjectText(def.get()));
  auto b = FromText(ComponentToObjectText(def.get()));
  mgr->OpenTableDefConnection("T", a.get());
  mgr->OpenTableDefConnection("T", b.get());
  // A delete while another connection (`b`) is still open is refused with 8578. Once only the
  // caller's own connection is left, the delete goes through.
  EXPECT_UDB_ERROR(mgr->DeleteTableDef("T", a.get()), 8578);
  EXPECT_EQ(mgr->ConnectionCount("T"), 2);  // a refusal leaves the count alone
  mgr->CloseTableDefConnection(b->TableID());
  EXPECT_EQ(mgr->DeleteTableDef("T", a.get()), 0);
  // A successful delete leaves the caller's definition with no ID and no header, and the header
  // map with no table.
  EXPECT_EQ(a->TableID(), 0);
  EXPECT_EQ(a->Header(), nullptr);
  EXPECT_EQ(mgr->HeaderMgr().TableCount(), 0);
}

TEST_F(DiskTableDefs, ADroppedTablesIdComesBackWithAFreshHeader) {
  auto def = MakeSampleDef("Old", false);
  mgr->CreateTableDef("Old", def.get());
  mgr->OpenTableDefConnection("Old", def.get());
  {
    TSampleRows rows(def.get());
    rows.Insert(1, "a", "b");
  }
  // A counter is set to a non-zero value so that the next table, which reuses this ID, can be
  // shown not to inherit it.
  def->Header()->SetLastAutoInc(77);
  mgr->CloseTableDefConnection(def->TableID());
  // The delete is given an open connection, as in the test above.
  mgr->OpenTableDefConnection("Old", def.get());
  mgr->DeleteTableDef("Old", def.get());
  db.disk->FreeTablePages(1, 0, false);  // what the catalogue does after a delete

  auto fresh = MakeSampleDef("New", false);
  mgr->CreateTableDef("New", fresh.get());
  // The dropped ID 1 is handed out again. The checks below show that its header and its records
  // start empty.
  EXPECT_EQ(fresh->TableID(), 1);
  mgr->OpenTableDefConnection("New", fresh.get());
  EXPECT_EQ(fresh->Header()->LastAutoInc(), 0u);
  EXPECT_EQ(fresh->Header()->LastRecordID(), 0u);
  TSampleRows rows(fresh.get());
  EXPECT_TRUE(rows.ReadAll().empty());
  mgr->CloseTableDefConnection(fresh->TableID());
}

TEST_F(DiskTableDefs, TooManyFieldsOrIndexesAreRefusedWhenDefined) {
  auto wide = std::make_unique<TTableDef>();
  for (int i = 0; i < 256; ++i) {
    auto* f = wide->InternalFields()->Add();
    f->SetDataType(ftBoolean);
    f->SetFieldIndex(i);
  }
  // 256 fields are refused with 9492 before anything is stored.
  EXPECT_UDB_ERROR(mgr->CreateTableDef("W", wide.get()), 9492);
  auto many = MakeSampleDef("I", false);
  // Adds indexes with sequences 2 to 34 (33 of them) to the sample's 2, for 35 in all.
  for (int i = 2; i < 35; ++i) many->InternalIndexDefs()->Add()->SetIndexSequence(i);
  // A definition never stored is not damaged: the header's limit, not 8451.
  try {
    mgr->CreateTableDef("I", many.get());
    ADD_FAILURE() << "35 indexes were accepted";
  } catch (const EUdbDatabaseError& e) {
    ADD_FAILURE() << "refused as an engine error: " << e.what();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Debug check -  header size <> 256");
  }
  auto same = MakeSampleDef("S", false);
  same->InternalIndexDefs()->Items(1)->SetIndexSequence(0);  // two indexes on one root entry
  EXPECT_UDB_ERROR(mgr->CreateTableDef("S", same.get()), 8451);
  // None of the three refused creates left a table in the header map.
  EXPECT_EQ(mgr->HeaderMgr().TableCount(), 0);
}

TEST_F(DiskTableDefs, AFailedCreateLeavesNoSlotAndNoPages) {
  // Fail the n-th file write of a create, for every n until one succeeds.
  int n = 0;
  for (;; ++n) {
    auto def = MakeSampleDef("T", false);
    // The fake file system fails the n-th write from here on. It is disarmed again before the
    // checks, so that they can read and write normally.
    db.fs.FailWriteAfter(n);
    TCaughtError e = CatchUdb([&] { mgr->CreateTableDef("T", def.get()); });
    db.fs.FailWriteAfter(-1);
    // A code of -1 means nothing was caught: this create succeeded, so every earlier n was a
    // failed create.
    if (e.code == -1) break;
    SCOPED_TRACE(n);
    // The map is read again from the file, so the count reflects what is stored and not what the
    // manager held in memory.
    mgr->HeaderMgr().ReadMap();
    EXPECT_EQ(mgr->HeaderMgr().TableCount(), 0);
    EXPECT_EQ(mgr->Count(), 0);
    std::vector<TUdbAddr> pages;
    // No index-usage pages may stay allocated after a create that failed part-way.
    db.disk->ListAllocatedFixedBlocks(4096, 1, pages, kUsageIndex);
    EXPECT_TRUE(pages.empty());
    ASSERT_LT(n, 50);
  }
  // At least one run must have failed, which shows that a create makes at least one write.
  EXPECT_GT(n, 0);
  EXPECT_EQ(mgr->HeaderMgr().TableCount(), 1);
}

TEST_F(DiskTableDefs, CipherModesFollowTheEncryptionLevel) {
  const std::pair<TEncryptionLevel, std::uint8_t> cases[] = {
      {encNone, kIOModePlain}, {encWeak, kIOModeXor}, {encStrong, kIOModeBlowfish}};
  int k = 0;
  for (auto [level, mode] : cases) {
    // Names the tables T0, T1 and T2.
    AnsiString name = AnsiString("T") + char('0' + k++);
    auto def = MakeSampleDef(name, false, level);
    mgr->CreateTableDef(name, def.get());
    mgr->OpenTableDefConnection(name, def.get());
    EXPECT_EQ(def->RecordIO()->Mode(), mode);
    EXPECT_EQ(def->IndexIO()->Mode(), mode);
    TSampleRows rows(def.get());
    // Only the unencrypted table stores the name "PLAINNAME". The raw file image below must
    // contain it, and must never contain the name written under XOR or Blowfish.
    rows.Insert(1, level == encNone ? "PLAINNAME" : "SECRETNAME", "");
    mgr->CloseTableDefConnection(def->TableID());
  }
  const std::string bytes(db.Bytes().begin(), db.Bytes().end());
  EXPECT_NE(bytes.find("PLAINNAME"), std::string::npos);
  EXPECT_EQ(bytes.find("SECRETNAME"), std::string::npos);
}

TEST_F(DiskTableDefs, RestructuringIndexesKeepsCountersAndRecords) {
  auto def = MakeSampleDef("T", false);
  mgr->CreateTableDef("T", def.get());
  mgr->OpenTableDefConnection("T", def.get());
  TSampleRows rows(def.get());
  rows.Insert(1, "a", "note");
  def->Header()->SetLastAutoInc(5);
  // The old root of index 0 is kept, to show that the restructure builds a new one.
  const std::uint32_t oldRoot = def->Header()->IndexRoot(0);

  TRestructureIndexDefs indexes;
  indexes.AddIndexDef("PK", "ID", {});
  // The index list is marked as a new item, so the manager rebuilds the index. Value1 is asked
  // for, and set to 99.
  indexes.SetStatus(rsNewItem);
  TRestructureRequest request;
  request.IndexDefs = &indexes;
  request.SetValue1 = true;
  request.Value1 = 99;
  mgr->RestructureTableDef(def.get(), request);
  EXPECT_NE(def->Header()->IndexRoot(0), oldRoot);
  EXPECT_EQ(def->Header()->IndexDepth(0), 1);
  EXPECT_EQ(def->Header()->LastAutoInc(), 5u);
  EXPECT_EQ(def->Header()->LastRecordID(), 1u);
  EXPECT_EQ(def->Header()->RestructureValue1(), 99u);
  // The one record lived through an index-only restructure.
  EXPECT_EQ(rows.ReadAll().size(), 1u);

  // Changed fields: the records go (the dataset copies them back), the
  // counters that were asked for stay.
  TRestructureFieldDefs fields;
  fields.SetStatus(rsDataRequirementsChanged);
  // The request is reset, so neither the index list nor Value1 is asked for this time. The stored
  // 99 must stay all the same.
  request = TRestructureRequest();
  request.FieldDefs = &fields;
  mgr->RestructureTableDef(def.get(), request);
  EXPECT_EQ(def->Header()->LastAutoInc(), 5u);
  // The record counter goes back to 0 along with the records, while the auto-increment counter
  // stays at 5.
  EXPECT_EQ(def->Header()->LastRecordID(), 0u);
  EXPECT_EQ(def->Header()->RestructureValue1(), 99u);
  EXPECT_TRUE(rows.ReadAll().empty());
  rows.Insert(2, "b", "");  // the record space works again
  EXPECT_EQ(rows.ReadAll().size(), 1u);
  mgr->CloseTableDefConnection(def->TableID());
}

TEST_F(DiskTableDefs, DamagedStoredLayoutIsRefusedAtOpen) {
  auto def = MakeSampleDef("T", false);
  mgr->CreateTableDef("T", def.get());
  mgr->OpenTableDefConnection("T", def.get());
  AnsiString text = ComponentToObjectText(def.get());
  mgr->CloseTableDefConnection(def->TableID());
  // The text holds a field at offset 23. The 15 characters of "DataOffset = 23" are replaced, so
  // only that number changes, to 99.
  const size_t at = text.find("DataOffset = 23");
  ASSERT_NE(at, std::string::npos) << text;
  text.replace(at, 15, "DataOffset = 99");
  auto bad = FromText(text);
  // A layout that no longer matches the stored table is refused as damaged (8451), and no copy or
  // header is left open.
  EXPECT_UDB_ERROR(mgr->OpenTableDefConnection("T", bad.get()), 8451);
  EXPECT_EQ(mgr->Count(), 0);
  EXPECT_EQ(mgr->HeaderMgr().OpenHeaderCount(), 0);
}

// A stored key field that names offsets or sizes outside the record, or
// that disagrees with its field, would make the key builder read past the
// record: the definition is refused at open, and nothing stays open.
TEST_F(DiskTableDefs, DamagedKeyFieldsAreRefusedAtOpen) {
  struct Case {
    const char* what;
    std::function<void(TKeyFieldItem&)> damage;
  };
  const Case cases[] = {
      {"offset past the record", [](TKeyFieldItem& k) { k.SetRecBufOffset(5000); }},
      {"negative offset", [](TKeyFieldItem& k) { k.SetRecBufOffset(-8); }},
      {"null flag past the record", [](TKeyFieldItem& k) { k.SetNullFlagOffset(70000); }},
      {"string longer than the record", [](TKeyFieldItem& k) { k.SetFieldSize(60000); }},
      {"size marker past the record", [](TKeyFieldItem& k) { k.SetSizeMarkerOffset(51); }},
      {"another offset than its field", [](TKeyFieldItem& k) { k.SetRecBufOffset(k.RecBufOffset() - 1); }},
      {"a type that is no key part", [](TKeyFieldItem& k) { k.SetDataType(ftMemo); }},
      {"no such index", [](TKeyFieldItem& k) { k.SetIndexName("Nowhere"); }},
      {"no such field", [](TKeyFieldItem& k) { k.SetFieldName("GONE"); }},
  };
  auto def = MakeSampleDef("T", false);
  mgr->CreateTableDef("T", def.get());
  mgr->OpenTableDefConnection("T", def.get());
  // The table is opened and closed once, so that each damaged open below is the one that would
  // have to make the copy.
  mgr->CloseTableDefConnection(def->TableID());
  ASSERT_EQ(mgr->Count(), 0);
  for (const Case& c : cases) {
    auto bad = MakeSampleDef("T", false);
    // Each damaged definition carries the stored table's ID, as a read-back definition would.
    bad->SetTableID(def->TableID());
    c.damage(*bad->KeyFields()->Items(1));  // ByName: NAME String(21)
    SCOPED_TRACE(c.what);
    EXPECT_UDB_ERROR(mgr->OpenTableDefConnection("T", bad.get()), 8451);
    EXPECT_EQ(mgr->Count(), 0) << c.what;
    // After every refusal no copy and no header stay open, so the next case starts from the same
    // state.
    EXPECT_EQ(mgr->HeaderMgr().OpenHeaderCount(), 0) << c.what;
  }
  auto marker = MakeSampleDef("T", false);
  marker->SetTableID(def->TableID());
  marker->KeyFields()->Items(0)->SetSizeMarkerOffset(20);  // ID Integer: no marker
  EXPECT_UDB_ERROR(mgr->OpenTableDefConnection("T", marker.get()), 8451);
  auto keyless = MakeSampleDef("T", false);
  keyless->SetTableID(def->TableID());
  // Removes the only key part of ByName, leaving an index without any key field.
  keyless->KeyFields()->Delete(1);
  EXPECT_UDB_ERROR(mgr->OpenTableDefConnection("T", keyless.get()), 8451);
  auto good = MakeSampleDef("T", false);
  good->SetTableID(def->TableID());
  // The undamaged definition still opens, so the refusals above left nothing that blocks a later
  // open.
  EXPECT_NO_THROW(mgr->OpenTableDefConnection("T", good.get()));
}

TEST(TableDef, AssignCopiesTheStoredFormButNotTheRuntimeFlags) {
  auto def = MakeSampleDef("T", false, encWeak);
  def->SetOwnerFlag(32);
  def->SetSecurityLevel(3);
  def->SetAltName("别名");
  def->SetDefaultBlobSize(1024);
  TTableDef copy;
  copy.Assign(def.get());
  EXPECT_EQ(copy.TableName(), "T");
  EXPECT_EQ(copy.AltName(), "别名");
  EXPECT_EQ(copy.EncryptionLevel(), encWeak);
  EXPECT_EQ(copy.DefaultBlobSize(), 1024);
  EXPECT_EQ(copy.InternalFields()->Count(), 3);
  EXPECT_EQ(copy.KeyFields()->Count(), 2);
  // Assign leaves the runtime owner flag and security level at 0. AssignStored, further down,
  // carries them over.
  EXPECT_EQ(copy.OwnerFlag(), 0u);
  EXPECT_EQ(copy.SecurityLevel(), 0);
  copy.SetManagerCopy(true);
  // A definition marked as the manager's copy refuses Clear with 8577.
  EXPECT_UDB_ERROR(copy.Clear(), 8577);
  def->Clear();
  // Clear puts the blob size back to 512 and empties the field list.
  EXPECT_EQ(def->DefaultBlobSize(), 512);
  EXPECT_EQ(def->InternalFields()->Count(), 0);
}

// A definition cleared and assigned again, as a cursor's is at every open,
// holds what the definition it was assigned from holds and nothing of the
// one before: whether that one had as many indexes and key parts (its
// lists are then filled again in place) or another number of them.
TEST(TableDef, ADefinitionClearedAndAssignedAgainHoldsOnlyTheNewDefinition) {
  auto first = MakeSampleDef("T", false);
  // As many indexes and key parts as the first, each of them other.
  auto other = MakeSampleDef("U", false, encWeak);
  for (int i = 0; i < other->InternalIndexDefs()->Count(); ++i) {
    TInternalIndexDef* index = other->InternalIndexDefs()->Items(i);
    index->SetIndexName(index->IndexName() + "2");
    index->SetIndexSequence(index->IndexSequence() + 3);
  }
  for (int i = 0; i < other->KeyFields()->Count(); ++i) {
    TKeyFieldItem* key = other->KeyFields()->Items(i);
    key->SetIndexName(key->IndexName() + "2");
    key->SetFieldName(key->FieldName() + "X");
    key->SetFieldSize(key->FieldSize() + 2);
    key->SetRecBufOffset(key->RecBufOffset() + 5);
    key->SetNullFlagOffset(key->NullFlagOffset() + 1);
    key->SetPhysicalFieldNo(key->PhysicalFieldNo() + 1);
    key->SetDescending(!key->Descending());
    key->SetCaseInsensitive(!key->CaseInsensitive());
    key->SetHidden(!key->Hidden());
    key->SetKeyIndex(key->KeyIndex() + 1);
  }
  // A key data offset of 3 differs from `first`, so the comparison below also covers that value.
  other->KeyFields()->SetKeyDataOffset(3);
  auto fewer = MakeSampleDef("V", false);
  // `fewer` has one key part and one index less, so the lists have to shrink on assignment and not
  // only be refilled.
  fewer->KeyFields()->Delete(1);
  fewer->InternalIndexDefs()->Delete(1);
  ASSERT_EQ(other->KeyFields()->Count(), first->KeyFields()->Count());
  ASSERT_EQ(other->InternalIndexDefs()->Count(), first->InternalIndexDefs()->Count());
  ASSERT_LT(fewer->KeyFields()->Count(), first->KeyFields()->Count());
  TTableDef def;
  // The order switches between same-sized and smaller sources in both directions. This runs the
  // in-place refill as well as the resize, each after the other.
  for (const TTableDef* source : {first.get(), other.get(), first.get(), fewer.get(), other.get(), fewer.get()}) {
    SCOPED_TRACE(source->TableName());
    def.Clear();
    EXPECT_EQ(def.KeyFields()->Count(), 0);
    EXPECT_EQ(def.InternalIndexDefs()->Count(), 0);
    def.AssignStored(*source);
    // The text forms must match. Key parts and index definitions are also compared item by item,
    // for properties the text may not show.
    EXPECT_EQ(ComponentToObjectText(&def), ComponentToObjectText(const_cast<TTableDef*>(source)));
    ASSERT_EQ(def.KeyFields()->Count(), source->KeyFields()->Count());
    for (int i = 0; i < def.KeyFields()->Count(); ++i)
      EXPECT_TRUE(def.KeyFields()->Items(i)->SameAs(*source->KeyFields()->Items(i))) << i;
    EXPECT_EQ(def.KeyFields()->KeyDataOffset(), source->KeyFields()->KeyDataOffset());
    ASSERT_EQ(def.InternalIndexDefs()->Count(), source->InternalIndexDefs()->Count());
    for (int i = 0; i < def.InternalIndexDefs()->Count(); ++i)
      EXPECT_TRUE(def.InternalIndexDefs()->Items(i)->Def() == source->InternalIndexDefs()->Items(i)->Def()) << i;
  }
}

TEST(TableDef, KeyFieldsOfAVanishedIndexMoveToTheFirstIndexWithout) {
  auto def = MakeSampleDef("T", false);
  // Renaming the second index leaves the key part that names "ByName" without an index.
  def->InternalIndexDefs()->Items(1)->SetIndexName("ByName2");
  def->KeyFields()->Add()->SetIndexName("ByName");  // a second part of the old index
  // Both "ByName" parts go to ByName2, the first index that has no key part of its own. PK keeps
  // its part.
  def->ReattachKeyFields();
  EXPECT_EQ(def->KeyFields()->Items(0)->IndexName(), "PK");
  EXPECT_EQ(def->KeyFields()->Items(1)->IndexName(), "ByName2");
  EXPECT_EQ(def->KeyFields()->Items(2)->IndexName(), "ByName2");
}

// --- memory tables ---------------------------------------------------------------

TEST(MemoryTableDefs, RowsLiveWhileTheManagerKeepsTheTable) {
  TMemoryTableDefMgr mgr;
  mgr.Open();
  auto def = MakeSampleDef("临时", true);
  // A disk definition is refused by the memory manager with 8577.
  EXPECT_UDB_ERROR(mgr.CreateTableDef("临时", MakeSampleDef("x", false).get()), 8577);
  mgr.CreateTableDef("临时", def.get());
  EXPECT_EQ(def->TableID(), 1);
  TTableDef user;
  mgr.OpenTableDefConnection("临时", &user);
  EXPECT_EQ(user.TableName(), "临时");  // the copy is assigned back
  EXPECT_EQ(user.RecordSize(), 52);
  EXPECT_NE(user.Header()->IndexRoot(1), 0u);
  {
    TSampleRows rows(&user);
    rows.Insert(1, "a", std::string(700, 'm'));
    rows.Insert(2, "b", "");
  }
  // The last connection is closed, but the rows stay: the manager keeps the table until it is
  // deleted.
  mgr.CloseTableDefConnection(user.TableID());
  EXPECT_EQ(mgr.ConnectionCount("临时"), 0);
  TTableDef later;
  mgr.OpenTableDefConnection("临时", &later);
  TSampleRows rows(&later);
  auto all = rows.ReadAll();
  ASSERT_EQ(all.size(), 2u);
  // Keyed by ID, row 1 still has its 700-byte memo.
  EXPECT_EQ(all[1].note, std::string(700, 'm'));
  // Memory tables refuse restructuring with 10766.
  EXPECT_UDB_ERROR(mgr.RestructureTableDef(&later, TRestructureRequest()), 10766);
  EXPECT_UDB_ERROR(mgr.OpenTableDefConnection("none", &user), 8579);
  mgr.DeleteTableDef("临时", &later);
  EXPECT_EQ(mgr.Count(), 0);
  EXPECT_EQ(mgr.HeaderMgr().TableCount(), 0);

  TMemoryTableDefMgr system;
  // A manager marked as system numbers its tables from 1024, not from 1.
  system.SetSystem(1);
  system.Open();
  auto sys = MakeSampleDef("$SYS", true);
  system.CreateTableDef("$SYS", sys.get());
  EXPECT_EQ(sys->TableID(), 1024);
}

}  // namespace

namespace {

TEST_F(DiskTableDefs, RecordsShorterThanAFreeRunKeepTheirNeighboursWhenFreed) {
  auto def = std::make_unique<TTableDef>();  // no fields: 14-byte records
  mgr->CreateTableDef("Bare", def.get());
  mgr->OpenTableDefConnection("Bare", def.get());
  EXPECT_EQ(def->RecordSize(), 14);
  // 14-byte records sit in 16-byte blocks, so freeing one must not write into the bytes of the
  // next.
  EXPECT_EQ(def->RecordIO()->BlockSize(), 16);
  TRecordMgr records;
  records.SetRecordSize(def->RecordSize());
  records.Open(def->RecordIO());
  std::vector<std::vector<std::uint8_t>> values;
  std::vector<TUdbAddr> at;
  for (int i = 0; i < 3; ++i) {
    // A record built by hand: flag byte 0 set, the record I/O owner value (owner flag + 9) at
    // bytes 2 to 5, the ID at bytes 6 to 9, and a fixed pattern at bytes 10 to 13.
    std::vector<std::uint8_t> r(14, 0);
    r[0] = 1;
    udbfmt::PutU32(r.data() + 2, def->OwnerFlag() + 9);
    udbfmt::PutU32(r.data() + 6, static_cast<std::uint32_t>(i + 1));
    udbfmt::PutU32(r.data() + 10, 0xA5A5A5A5u);
    values.push_back(r);
    at.push_back(records.AppendRecord(r.data()));
  }
  records.DeleteRecord(at[1]);
  std::vector<std::uint8_t> back(14);
  // After the middle record is freed, both neighbours must read back exactly as written.
  for (int i : {0, 2}) {
    records.ReadRecord(at[static_cast<size_t>(i)], back.data(), false);
    EXPECT_EQ(back, values[static_cast<size_t>(i)]) << i;
  }
  mgr->CloseTableDefConnection(def->TableID());
}

}  // namespace

namespace {

TEST_F(DiskTableDefs, AFailedWriteLeavesEveryRowReadableAsBeforeOrAfter) {
  auto def = MakeSampleDef("T", false);
  mgr->CreateTableDef("T", def.get());
  mgr->OpenTableDefConnection("T", def.get());
  TSampleRows rows(def.get());
  const TUdbAddr a = rows.Insert(1, "old", std::string(1200, 'o'));
  rows.Insert(2, "other", std::string(900, 'p'));
  const TRow before{"old", std::string(1200, 'o')};
  const TRow after{"new", std::string(2000, 'n')};
  int n = 0;
  // Fails the n-th write of one update, for every n, until an update goes through. The bound of
  // 100 stops a loop that never succeeds.
  for (;; ++n) {
    ASSERT_LT(n, 100);
    db.fs.FailWriteAfter(n);
    TCaughtError e = CatchUdb([&] { rows.Update(a, after.name, after.note); });
    db.fs.FailWriteAfter(-1);
    auto all = rows.ReadAll();
    SCOPED_TRACE(n);
    ASSERT_EQ(all.size(), 2u);
    // The other row is never touched by a failed update.
    EXPECT_EQ(all[2], (TRow{"other", std::string(900, 'p')}));
    if (e.code == -1) {
      EXPECT_EQ(all[1], after);
      break;
    }
    // Every failed attempt must leave the old row whole, name and memo together, never a mix of
    // old and new.
    EXPECT_EQ(all[1], before);
  }
  EXPECT_GT(n, 0);
  mgr->CloseTableDefConnection(def->TableID());
  Reopen();
  auto again = MakeSampleDef("T", false);
  // The table was the first one created, so its ID is 1.
  again->SetTableID(1);
  mgr->OpenTableDefConnection("T", again.get());
  TSampleRows reread(again.get());
  // After the reopen, the update that went through is what the file holds.
  EXPECT_EQ(reread.ReadAll()[1], after);
  mgr->CloseTableDefConnection(1);
}

}  // namespace

namespace {

TEST_F(DiskTableDefs, AnotherConnectionsWritesAreSeenAfterTheHeaderIsReRead) {
  auto def = MakeSampleDef("T", false);
  mgr->CreateTableDef("T", def.get());
  mgr->OpenTableDefConnection("T", def.get());
  TSampleRows rowsA(def.get());
  rowsA.Insert(1, "from A", "");
  // The header is written, so the second connection starts from A's counters.
  def->Header()->WriteHeader();
  EXPECT_EQ(rowsA.ReadAll().size(), 1u);  // A's cache now holds the record pages

  // A second connection to the same file adds a row and closes.
  {
    TDiskMgr disk;
    disk.SetFileSystem(&db.fs);
    disk.SetFileName(db.name);
    disk.Open();
    disk.SetMasterKey("");
    TDiskIOInterface headerIO;
    headerIO.SetDiskMgr(&disk);
    // Header blocks are 256 bytes, the size the header check in the index test also holds to.
    headerIO.SetBlockSize(256);
    headerIO.SetUsage(kUsageTableHeader);
    headerIO.SetMode(kIOModeRaw);
    headerIO.SetGlobalHeaderItem(udbfmt::kItemUserTableHdrFirstEmpty);
    headerIO.Open();
    TDiskTableDefMgr other;
    other.SetHeaderIO(&headerIO);
    // The table map is at 3 × 4096 = 12288 bytes into the file.
    other.SetMapAddress(3 * 4096);
    other.Open();
    auto defB = MakeSampleDef("T", false);
    defB->SetTableID(def->TableID());
    other.OpenTableDefConnection("T", defB.get());
    TSampleRows rowsB(defB.get());
    rowsB.Insert(2, "from B", "note B");
    other.CloseTableDefConnection(defB->TableID());
  }

  // A re-reads the header: the counter moved, its cached pages go, and the
  // free-run heads come from the header again.
  def->Header()->ReadHeader();
  // The heads of the free runs are reloaded from the re-read header, not kept from A's memory.
  def->LoadFirstEmpties();
  auto all = rowsA.ReadAll();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[2].note, "note B");
  const TUdbAddr third = rowsA.Insert(3, "from A again", "");
  // A's new row must land in neither existing record's block, which shows it is not reusing a
  // block B has filled.
  EXPECT_NE(third, all[1].address);
  EXPECT_NE(third, all[2].address);
  EXPECT_EQ(rowsA.ReadAll().size(), 3u);
  mgr->CloseTableDefConnection(def->TableID());
}

// A copy a connection keeps of a definition it read stands for the text at
// every later open: it must read as that text, the four stored properties
// that Assign leaves out included.
TEST(TableDef, AssignStoredCopiesEveryStoredProperty) {
  auto def = MakeSampleDef("工资表", false, encStrong);
  def->SetTableID(7);
  def->SetOwnerFlag(7 * 16);
  // The alternate name is stored in its enciphered form, so the round trip is checked on that
  // form.
  def->SetAltName(TTableDef::EncipheredName("工资表"));
  def->SetVersion("3.11");
  def->SetOS("Linux");
  def->SetCreationDate(TDateTime(45000.25));
  def->SetLastModDate(TDateTime(46000.5));
  def->SetCreatedBy("张三");
  def->SetPassword("pw");
  def->SetEncrypted(true);
  def->SetSecurityLevel(3);
  def->SetRecordSize(52);
  def->SetDefaultBlobSize(1024);
  def->SetUsesBlobs(true);
  def->SetInternalTable(true);
  const AnsiString text = ComponentToObjectText(def.get());
  auto read = FromText(text);

  TTableDef copy;
  copy.AssignStored(*read);
  // The copy's text must equal the text it was read from, every stored property included.
  EXPECT_EQ(ComponentToObjectText(&copy), text);
  // Unlike Assign, AssignStored carries the owner flag over: 7 × 16 = 112.
  EXPECT_EQ(copy.OwnerFlag(), 112u);
  EXPECT_EQ(copy.LastModDate(), TDateTime(46000.5));
  EXPECT_EQ(copy.SecurityLevel(), 3);
  EXPECT_TRUE(copy.InternalTable());
}

}  // namespace
