// Table maps and table headers in memory and in a database file: ids,
// slots, the write counter, sharing of open headers, deletes while held,
// failed adds, damaged maps.
#include <gtest/gtest.h>

#include <algorithm>

#include "Udb/record/DiskIOInterface.h"
#include "Udb/record/ReadAheadBuffer.h"
#include "Udb/record/TableHeader.h"
#include "UdbTestSupport.h"

namespace {

using udbfmt::GetU32;

// A memory interface that counts cache drops and can fail writes, whole
// or in part.
class TProbeIO : public TMemoryIOInterface {
 public:
  // Counts InvalidateCache calls, so a test can see when reading a header dropped the table's
  // cached pages.
  int invalidations = 0;
  int writes = 0;
  // `writes` counts WriteBlock and WriteBlockPart calls together. `failWrite` is compared with
  // that running count; at -1 it never matches, because the count starts at 0 and only rises.
  int failWrite = -1;  // the number of the one write that fails
  void InvalidateCache(std::uint16_t) override { ++invalidations; }
  void WriteBlock(TUdbAddr address, int size, const void* buffer) override {
    // The error is raised before delegating, so the failing write leaves memory untouched. With
    // writes at 5 and failWrite 7, the second write from now fails.
    if (++writes == failWrite) UdbDatabaseError(8581, "TProbeIO.WriteBlock", "injected");
    TMemoryIOInterface::WriteBlock(address, size, buffer);
  }
  bool WriteBlockPart(TUdbAddr address, int offset, int size, const void* buffer) override {
    if (++writes == failWrite) UdbDatabaseError(8581, "TProbeIO.WriteBlockPart", "injected");
    return TMemoryIOInterface::WriteBlockPart(address, offset, size, buffer);
  }
};

struct MemoryMap : ::testing::Test {
  TProbeIO io;
  TTableHeaderMgr mgr;
  void SetUp() override { Make(mgr, udbhdr::kUserTableIdBase); }
  // Also called for extra managers inside a test. Each call asks the shared probe for a new map
  // address, so that manager gets its own map.
  void Make(TTableHeaderMgr& m, int base) {
    io.SetBlockSize(256);
    io.SetUsage(1);
    io.Open();
    m.SetMapAddress(io.AllocateNewAddress(udbhdr::kMapSize, nullptr));
    m.SetIdBase(base);
    // Open comes after the map address and id base are set. The disk test shows Open raising 8581
    // when no map address was set.
    m.Open(&io);
  }
};

TEST_F(MemoryMap, IdsStartAtTheBaseAndDeletedIdsAreReused) {
  // User ids start at 1. The index count passed to AddTable does not affect the id.
  EXPECT_EQ(mgr.AddTable(2), 1);
  EXPECT_EQ(mgr.AddTable(0), 2);
  EXPECT_EQ(mgr.AddTable(0), 3);
  // Deleting id 1 frees slot 0. Slots 1 and 2 shift down to 0 and 1, and slot 2 reads 0, meaning
  // empty.
  mgr.DeleteTable(1);
  EXPECT_EQ(mgr.TableCount(), 2);
  EXPECT_EQ(mgr.SlotTableId(0), 2);  // later slots moved down
  EXPECT_EQ(mgr.SlotTableId(1), 3);
  EXPECT_EQ(mgr.SlotTableId(2), 0);
  // The smallest free id, 1, is given out again and goes into the first empty slot, 2, not back
  // into its old slot.
  EXPECT_EQ(mgr.AddTable(0), 1);
  EXPECT_EQ(mgr.SlotTableId(2), 1);

  TTableHeaderMgr system;
  Make(system, udbhdr::kSystemTableIdBase);
  // With the system base the first id is 1024, not 1.
  EXPECT_EQ(system.AddTable(1), 1024);
}

// A new header carries id, write counter 1, size 256 and the index count, has zero index roots and
// is clean. The manager counts it as open until CloseTable.
TEST_F(MemoryMap, NewHeaderHoldsIdSizeIndexCountAndCounterOne) {
  int id = mgr.AddTable(3);
  TTableHeader* h = mgr.OpenTable(id);
  EXPECT_EQ(h->TableId(), static_cast<std::uint32_t>(id));
  EXPECT_EQ(h->WriteCounter(), 1u);
  EXPECT_EQ(h->HeaderSize(), 256u);
  EXPECT_EQ(h->IndexCount(), 3u);
  EXPECT_EQ(h->IndexRoot(2), 0u);
  EXPECT_FALSE(h->Dirty());
  EXPECT_EQ(mgr.OpenHeaderCount(), 1);
  mgr.CloseTable(h);
  EXPECT_EQ(mgr.OpenHeaderCount(), 0);
}

TEST_F(MemoryMap, TheThousandthTableFitsAndTheNextIsRefused) {
  // These 999 adds take ids 1 to 999. The thousandth add gets id 1000 and slot 999, the last slot.
  for (int i = 0; i < 999; ++i) mgr.AddTable(0);
  EXPECT_EQ(mgr.AddTable(0), 1000);
  EXPECT_EQ(mgr.SlotTableId(999), 1000);
  const int blocks = io.BlockCount();
  // The add past the full map raises 9601 before any block is allocated, so the block count is
  // unchanged.
  EXPECT_UDB_ERROR(mgr.AddTable(0), 9601);
  EXPECT_EQ(io.BlockCount(), blocks);
}

// The header is a fixed 256 bytes. Thirty-four index entries fit; thirty-five trip the size check,
// which raises a plain Exception rather than EUdbDatabaseError, so the first catch must not match.
TEST_F(MemoryMap, MoreThan34IndexesAreRefused) {
  EXPECT_NO_THROW(mgr.AddTable(34));
  try {
    mgr.AddTable(35);
    FAIL();
  } catch (const EUdbDatabaseError&) {
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Debug check -  header size <> 256");
  }
}

TEST_F(MemoryMap, UnknownIdsAndNullHeadersAreReported) {
  mgr.AddTable(0);
  // OpenTable on an unknown id raises 8581 with the id in the message. DeleteTable on it raises
  // 8579, and CloseTable(nullptr) raises 8581.
  TCaughtError e = CatchUdb([&] { mgr.OpenTable(7); });
  EXPECT_EQ(e.code, 8581);
  EXPECT_NE(e.message.find("The TableID could not be found: 7"), std::string::npos) << e.message;
  EXPECT_UDB_ERROR(mgr.DeleteTable(7), 8579);
  EXPECT_UDB_ERROR(mgr.CloseTable(nullptr), 8581);
}

TEST_F(MemoryMap, OpenHeadersAreSharedAndWrittenOnceAtTheLastClose) {
  int id = mgr.AddTable(1);
  TTableHeader* a = mgr.OpenTable(id);
  // A second open returns the same object with its open count at 2, so changes made through one
  // are seen through the other.
  TTableHeader* b = mgr.OpenTable(id);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->OpenCount(), 2);
  a->SetLastRecordID(41);
  a->SetIndexRoot(0, 4096);
  a->SetIndexDepth(0, 1);
  const int writes = io.writes;
  // The first close only lowers the count. The single write comes at the last close, raising the
  // stored write counter from 1 to 2.
  mgr.CloseTable(a);
  EXPECT_EQ(io.writes, writes);  // still held
  mgr.CloseTable(b);
  EXPECT_EQ(io.writes, writes + 1);
  TTableHeader* c = mgr.OpenTable(id);
  EXPECT_EQ(c->LastRecordID(), 41u);
  EXPECT_EQ(c->IndexRoot(0), 4096u);
  EXPECT_EQ(c->IndexDepth(0), 1);
  EXPECT_EQ(c->WriteCounter(), 2u);
  // Writing the value it already holds leaves the header clean: no write.
  c->SetLastRecordID(41);
  c->SetLastAutoInc(0);
  EXPECT_FALSE(c->Dirty());
  mgr.CloseTable(c);
  EXPECT_EQ(io.writes, writes + 1);
}

// With a 256-byte header, a DWord at 253 or a word at 255 would end at byte 257. With 2 indexes,
// only index numbers 0 and 1 are valid. Refused accesses leave the header clean.
TEST_F(MemoryMap, ItemsOutsideTheHeaderAreRefused) {
  TTableHeader* h = mgr.OpenTable(mgr.AddTable(2));
  EXPECT_UDB_ERROR(h->GetDWord(253), 8581);
  EXPECT_UDB_ERROR(h->SetDWord(256, 1), 8581);
  EXPECT_UDB_ERROR(h->GetWord(255), 8581);
  EXPECT_UDB_ERROR(h->IndexRoot(2), 8581);
  EXPECT_UDB_ERROR(h->SetIndexDepth(-1, 1), 8581);
  EXPECT_FALSE(h->Dirty());
  mgr.CloseTable(h);
}

TEST_F(MemoryMap, ChangedWriteCounterDropsTheTablesCachedPages) {
  int id = mgr.AddTable(0);
  TTableHeader* h = mgr.OpenTable(id);
  const int base = io.invalidations;
  // ReadHeader compares the write counter on disk with the one it holds. When they are equal, no
  // pages are dropped.
  h->ReadHeader();  // nobody wrote it
  EXPECT_EQ(io.invalidations, base);
  // Another connection writes the header: the counter on disk moves on.
  std::vector<std::uint8_t> bytes(256);
  io.ReadBlock(h->Address(), 256, bytes.data());
  // Offset 4 holds the write counter and offset 20 the last record id, the same offsets the disk
  // test checks. Writing through the probe changes the bytes without the manager's knowledge.
  udbfmt::PutU32(bytes.data() + 4, GetU32(bytes.data() + 4) + 1);
  udbfmt::PutU32(bytes.data() + 20, 77);
  io.WriteBlock(h->Address(), 256, bytes.data());
  h->ReadHeader();
  // The changed counter causes exactly one invalidation, and the header takes the new last record
  // id, 77.
  EXPECT_EQ(io.invalidations, base + 1);
  EXPECT_EQ(h->LastRecordID(), 77u);
  mgr.CloseTable(h);
}

TEST_F(MemoryMap, ADeletedTablesHeaderNeverServesANewTableWithItsId) {
  int id = mgr.AddTable(0);
  TTableHeader* stale = mgr.OpenTable(id);
  stale->SetLastRecordID(500);
  stale->SetLastAutoInc(9);
  // Deleting a held table detaches its header. The manager's open count falls to 0 even though
  // `stale` is still held.
  mgr.DeleteTable(id);
  EXPECT_EQ(mgr.OpenHeaderCount(), 0);
  EXPECT_TRUE(stale->Detached());
  // The same id is issued again, but its header is a new object that starts at zero instead of
  // carrying the stale values.
  EXPECT_EQ(mgr.AddTable(0), id);
  TTableHeader* fresh = mgr.OpenTable(id);
  EXPECT_NE(fresh, stale);
  EXPECT_EQ(fresh->LastRecordID(), 0u);
  const int writes = io.writes;
  // Closing a detached header writes nothing, so its 500 and 9 never reach the file, and `fresh`
  // still reads 0.
  mgr.CloseTable(stale);  // its holder lets go: nothing is written
  EXPECT_EQ(io.writes, writes);
  EXPECT_EQ(fresh->LastAutoInc(), 0u);
  mgr.CloseTable(fresh);
}

TEST_F(MemoryMap, FailedAddLeavesNeitherSlotNorBlock) {
  mgr.AddTable(0);
  const int blocks = io.BlockCount();
  // The map write succeeds, the header write fails.
  io.failWrite = io.writes + 2;
  EXPECT_UDB_ERROR(mgr.AddTable(0), 8581);
  // Rereading the map from the probe finds one table and the block count unchanged. The next add
  // still gets id 2.
  mgr.ReadMap();
  EXPECT_EQ(mgr.TableCount(), 1);
  EXPECT_EQ(io.BlockCount(), blocks);
  EXPECT_EQ(mgr.AddTable(0), 2);
}

// Every slot of the map as this manager holds it, without reading it again.
std::vector<std::pair<int, TUdbAddr>> HeldSlots(const TTableHeaderMgr& m) {
  std::vector<std::pair<int, TUdbAddr>> slots;
  // All kMapSlots slots are copied, empty ones included, so a comparison also catches stray
  // entries past the used slots.
  for (int k = 0; k < udbhdr::kMapSlots; ++k) slots.emplace_back(m.SlotTableId(k), m.SlotAddress(k));
  return slots;
}

TEST_F(MemoryMap, AddsAndDeletesInAnyOrderKeepTheSlotsPackedAndTakeTheSmallestFreeId) {
  // The model follows the expected slot order: an add appends, and a delete removes its entry and
  // closes the gap.
  std::vector<int> model;  // ids in slot order
  std::uint32_t seed = 12345;
  // A linear congruential step from a fixed seed makes the run repeatable. The shift drops the low
  // 8 bits.
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  for (int step = 0; step < 1500; ++step) {
    // About 45 steps in 100 delete a random held id when any exist; the remaining steps add.
    if (!model.empty() && next() % 100 < 45) {
      const size_t k = next() % model.size();
      mgr.DeleteTable(model[k]);
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(k));
    } else {
      // The expected id is the smallest positive id not held. With 1, 2 and 4 held, the add must
      // return 3.
      int smallest = 1;
      while (std::find(model.begin(), model.end(), smallest) != model.end()) ++smallest;
      ASSERT_EQ(mgr.AddTable(0), smallest) << "step " << step;
      model.push_back(smallest);
    }
    ASSERT_EQ(mgr.TableCount(), static_cast<int>(model.size()));
  }
  for (size_t k = 0; k < model.size(); ++k) EXPECT_EQ(mgr.SlotTableId(static_cast<int>(k)), model[k]);
}

TEST_F(MemoryMap, AMapWriteThatFailsLeavesTheMapAsItWas) {
  struct Case {
    const char* what;
    int tables;
    int deleteSlot;  // -1: an add whose map write fails
  };
  // Each case builds a new manager holding ids 1 to n. "Delete from a full map" fills every slot.
  const Case cases[] = {{"delete of the first of three", 3, 0},
                        {"delete of the middle one", 3, 1},
                        {"delete of the last one", 3, 2},
                        {"delete from a full map", udbhdr::kMapSlots, 0},
                        {"add", 3, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TTableHeaderMgr m;
    Make(m, udbhdr::kUserTableIdBase);
    for (int i = 0; i < c.tables; ++i) m.AddTable(0);
    const auto slots = HeldSlots(m);
    const int blocks = io.BlockCount();
    // The very first write of the change fails.
    io.failWrite = io.writes + 1;
    if (c.deleteSlot >= 0)
      EXPECT_UDB_ERROR(m.DeleteTable(m.SlotTableId(c.deleteSlot)), 8581);
    else
      EXPECT_UDB_ERROR(m.AddTable(0), 8581);
    io.failWrite = -1;
    // After the failure, the slots held in memory, the block count and the map reread from the
    // probe must all match the earlier state. The later delete must then succeed.
    EXPECT_EQ(HeldSlots(m), slots);
    EXPECT_EQ(io.BlockCount(), blocks);
    m.ReadMap();
    EXPECT_EQ(HeldSlots(m), slots);
    if (c.deleteSlot >= 0) {
      m.DeleteTable(m.SlotTableId(c.deleteSlot));
      EXPECT_EQ(m.TableCount(), c.tables - 1);
    }
  }
}

TEST_F(MemoryMap, DamagedMapsAndHeadersRaise8451WithoutWriting) {
  int id = mgr.AddTable(0);
  // Slots are 8 bytes each: table id, then header address. Offset 0 is slot 0's id, 4 its address,
  // and 16 the third slot's id.
  std::vector<std::uint8_t> map(udbhdr::kMapSize);
  io.ReadBlock(mgr.MapAddress(), udbhdr::kMapSize, map.data());
  const auto good = map;
  struct Damage { const char* what; int offset; std::uint32_t value; };
  // The damages are an id of 1001, past the last user id of 1000; a header address of 0; and the
  // third slot filled while the second is empty.
  const Damage cases[] = {{"id past the range", 0, 1001},
                          {"no header address", 4, 0},
                          {"gap before a used slot", 16, 5}};
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.what);
    map = good;
    udbfmt::PutU32(map.data() + d.offset, d.value);
    // The gap case also gives the third slot an address of 999, so it is not an empty slot.
    if (d.offset == 16) udbfmt::PutU32(map.data() + 20, 999);
    io.WriteBlock(mgr.MapAddress(), udbhdr::kMapSize, map.data());
    const int writes = io.writes;
    // Add and delete both raise 8451 on the damaged map, and the write count stays unchanged.
    EXPECT_UDB_ERROR(mgr.AddTable(0), 8451);
    EXPECT_UDB_ERROR(mgr.DeleteTable(id), 8451);
    EXPECT_EQ(io.writes, writes);
  }
  io.WriteBlock(mgr.MapAddress(), udbhdr::kMapSize, good.data());
  // A header whose size item is not 256.
  std::vector<std::uint8_t> hdr(256);
  const TUdbAddr at = mgr.SlotAddress(0);
  io.ReadBlock(at, 256, hdr.data());
  // Offset 8 is the header size item. At 4000 instead of 256, open and delete both raise 8451 and
  // the table stays in the map.
  udbfmt::PutU32(hdr.data() + 8, 4000);
  io.WriteBlock(at, 256, hdr.data());
  EXPECT_UDB_ERROR(mgr.OpenTable(id), 8451);
  EXPECT_UDB_ERROR(mgr.DeleteTable(id), 8451);
  EXPECT_EQ(mgr.TableCount(), 1);
}

TEST(DiskTableMap, MapAndHeadersLiveInTheFileAcrossReopen) {
  TMemDatabase db;
  auto makeIO = [&](TDiskIOInterface& io) {
    io.SetDiskMgr(db.disk.get());
    io.SetBlockSize(256);
    io.SetUsage(1);
    io.SetMode(kIOModeRaw);
    io.SetGlobalHeaderItem(udbfmt::kItemUserTableHdrFirstEmpty);
    io.Open();
  };
  const TUdbAddr userMap = 3 * 4096;
  TUdbAddr headerAt;
  {
    TDiskIOInterface io;
    makeIO(io);
    TTableHeaderMgr mgr;
    mgr.SetMapAddress(userMap);
    mgr.Open(&io);
    EXPECT_EQ(mgr.AddTable(2), 1);
    EXPECT_EQ(mgr.AddTable(0), 2);
    TTableHeader* h = mgr.OpenTable(1);
    h->SetLastRecordID(12);
    h->SetRecordFirstEmpty(0x12345);
    headerAt = h->Address();
    mgr.CloseTable(h);
  }
  // The bytes of the map and the first header.
  EXPECT_EQ(db.U32(userMap), 1u);
  EXPECT_EQ(db.U32(userMap + 4), headerAt);
  EXPECT_EQ(db.U32(userMap + 8), 2u);
  EXPECT_EQ(db.U32(userMap + 16), 0u);
  EXPECT_EQ(db.U32(headerAt + 0), 1u);
  EXPECT_EQ(db.U32(headerAt + 4), 2u);  // written at add and at close
  EXPECT_EQ(db.U32(headerAt + 8), 256u);
  // The header layout is: 0 id, 4 write counter, 8 size, 12 record first empty, 20 last record id,
  // and 36 index count (2, from AddTable(2)).
  EXPECT_EQ(db.U32(headerAt + 12), 0x12345u);
  EXPECT_EQ(db.U32(headerAt + 20), 12u);
  EXPECT_EQ(db.U32(headerAt + 36), 2u);
  // The second header came from the spare blocks of the first request.
  EXPECT_EQ(db.U32(userMap + 12), headerAt + 256);

  db.Reopen();
  TDiskIOInterface io;
  makeIO(io);
  TTableHeaderMgr mgr;
  mgr.SetMapAddress(userMap);
  mgr.Open(&io);
  TTableHeader* h = mgr.OpenTable(1);
  EXPECT_EQ(h->LastRecordID(), 12u);
  mgr.CloseTable(h);
  // Deleting id 1 moves id 2 into slot 0. The re-added id 1 lands in slot 1 and gets the freed
  // header block back.
  mgr.DeleteTable(1);
  EXPECT_EQ(mgr.AddTable(0), 1);
  EXPECT_EQ(mgr.SlotAddress(1), headerAt);  // the freed block is reused
  TTableHeaderMgr unset;
  // A manager with no map address set refuses to open, raising 8581.
  EXPECT_UDB_ERROR(unset.Open(&io), 8581);
}

}  // namespace
