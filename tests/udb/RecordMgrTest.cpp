// The record manager and the blob cache of a record, over memory blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "Udb/record/BlobInterface.h"
#include "Udb/record/BlobMgr.h"
#include "Udb/record/InternalFields.h"
#include "Udb/record/RecordMgr.h"
#include "UdbTestSupport.h"
#include "platform/core/Streams.h"
#include "FieldLayoutDefine.h"

namespace {

using udbfmt::GetU16;
using udbfmt::GetU32;
using udbfmt::PutU16;
using udbfmt::PutU32;

// --- the record manager ------------------------------------------------------------

struct RecordFixture : ::testing::Test {
  TMemoryIOInterface recordIO, blobIO;
  TBlobInterface blobs;
  TRecordMgr mgr;
  static constexpr std::uint16_t kTableId = 5;
  const std::uint32_t tag = kTableId * 16 + 9;

  void SetUp() override {
    Define(mgr.Fields(), {{"ID", ftInteger, 0}, {"NAME", ftString, 10}, {"NOTE", ftMemo, 0}, {"PIC", ftGraphic, 0}});
    recordIO.SetTableId(kTableId);
    recordIO.SetUsage(9);
    recordIO.SetBlockSize(mgr.Fields().RecordSize());
    recordIO.Open();
    blobIO.SetBlockSize(64);
    blobIO.Open();
    blobs.SetIOInterface(&blobIO);
    blobs.SetBlockSize(64);
    blobs.Open();
    mgr.SetRecordSize(mgr.Fields().RecordSize());
    mgr.SetBlobInterface(&blobs);
    mgr.Open(&recordIO);
  }

  std::vector<std::uint8_t> Record(int id, const std::string& name) {
    std::vector<std::uint8_t> r(static_cast<size_t>(mgr.RecordSize()), 0);
    r[0] = 1;
    PutU32(r.data() + 2, tag);
    PutU32(r.data() + 6, static_cast<std::uint32_t>(id));
    r[14] = 1;
    PutU32(r.data() + 18, static_cast<std::uint32_t>(id));
    r[15] = 1;
    PutU16(r.data() + 22, static_cast<std::uint16_t>(name.size()));
    std::memcpy(r.data() + 24, name.data(), name.size());
    return r;
  }
  static std::string Text(TMemoryStream& s) {
    return std::string(static_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
  }
  static void Fill(TMemoryStream& s, const std::string& text) {
    s.Clear();
    s.WriteBuffer(text.data(), static_cast<int>(text.size()));
  }
};

TEST_F(RecordFixture, LayoutWithBlobsAndRecordRoundTrip) {
  EXPECT_EQ(mgr.Fields().Items(2)->DataOffset(), 35);
  EXPECT_EQ(mgr.Fields().Items(3)->DataOffset(), 43);
  EXPECT_EQ(mgr.RecordSize(), 51);
  EXPECT_EQ(mgr.Blobs().Count(), 2);
  EXPECT_EQ(mgr.Blobs().Items(1)->FieldIndex(), 3);

  auto r = Record(1, "张三");
  TUdbAddr a = mgr.AppendRecord(r.data());
  std::vector<std::uint8_t> back(r.size());
  mgr.ReadRecord(a, back.data(), true);
  EXPECT_EQ(back, r);
  r[14 + 0] = 0;  // ID becomes null
  mgr.WriteRecord(a, r.data());
  mgr.ReadRecord(a, back.data(), false);
  EXPECT_EQ(back, r);
  mgr.GetLastRecord(back.data());
  EXPECT_EQ(back, r);
  mgr.DeleteRecord(a);
  EXPECT_FALSE(recordIO.AddressInUse(a));
}

TEST_F(RecordFixture, OpenWithoutRecordSizeFails) {
  TRecordMgr empty;
  EXPECT_UDB_ERROR(empty.Open(&recordIO), 8576);
  EXPECT_THROW(mgr.SetRecordSize(10), EAssertionFailed);
}

TEST_F(RecordFixture, DamagedRecordsAreRefusedAndNothingIsKept) {
  auto good = Record(1, "ok");
  TUdbAddr a = mgr.AppendRecord(good.data());
  auto bad = Record(2, "x");
  PutU16(bad.data() + 22, 11);  // the size marker is longer than the 10-byte field
  recordIO.WriteBlock(a, static_cast<int>(bad.size()), bad.data());
  std::vector<std::uint8_t> back(good.size(), 0xEE);
  EXPECT_UDB_ERROR(mgr.ReadRecord(a, back.data(), true), 8451);
  EXPECT_EQ(back[0], 0xEE);
  EXPECT_EQ(std::memcmp(mgr.LastRecord(), good.data(), good.size()), 0);
  bad = Record(2, "x");
  bad[16] = 7;  // a null flag that is neither 0 nor 1
  recordIO.WriteBlock(a, static_cast<int>(bad.size()), bad.data());
  EXPECT_UDB_ERROR(mgr.ReadRecord(a, back.data(), true), 8451);
  // A free block of another owner is not checked: the dataset skips it.
  bad[0] = 0;
  recordIO.WriteBlock(a, static_cast<int>(bad.size()), bad.data());
  mgr.ReadRecord(a, back.data(), false);
  EXPECT_EQ(back, bad);
}

// A record manager over memory with `count` fields, field i given its
// kind by `kind(i, field)`, opened as table 3's records; returns a live
// record of its size, all else zero.
template <typename Kind>
std::vector<std::uint8_t> OpenLayout(TMemoryIOInterface& io, TRecordMgr& mgr, int count, Kind kind) {
  for (int i = 0; i < count; ++i) {
    TInternalFieldItem* f = mgr.Fields().Add();
    kind(i, f);
    f->SetFieldIndex(i);
    f->SetFieldNo(i + 1);
  }
  mgr.Fields().SetDefaultOffsets();
  io.SetTableId(3);
  io.SetUsage(9);
  io.SetBlockSize(mgr.Fields().RecordSize());
  io.Open();
  mgr.SetRecordSize(mgr.Fields().RecordSize());
  mgr.Open(&io);
  std::vector<std::uint8_t> r(static_cast<size_t>(mgr.RecordSize()), 0);
  r[0] = 1;
  PutU32(r.data() + 2, 3 * 16 + 9);
  return r;
}

// Null flags of a wide record are checked a word at a time: a bad flag
// is caught wherever it stands (in a whole word or in the tail), by a
// single read and by a many-record read, and any mix of 0 and 1 passes.
TEST(RecordMgrLayout, EveryNullFlagOfAWideRecordIsChecked) {
  for (int count : {1, 7, 8, 9, 19, 38}) {
    TMemoryIOInterface io;
    TRecordMgr mgr;
    std::vector<std::uint8_t> r = OpenLayout(io, mgr, count, [](int i, TInternalFieldItem* f) {
      f->SetFieldName(("F" + std::to_string(i)).c_str());
      f->SetDataType(ftFloat);
    });
    for (int i = 0; i < count; ++i) r[static_cast<size_t>(14 + i)] = static_cast<std::uint8_t>(i % 3 == 0);
    const TUdbAddr a = mgr.AppendRecord(r.data());
    const TUdbAddr b = mgr.AppendRecord(r.data());
    std::vector<std::uint8_t> back(r.size()), run(r.size());
    mgr.ReadRecord(a, back.data(), false);
    EXPECT_EQ(back, r);
    const auto readSpan = [&] {
      std::uint8_t* into = run.data();
      mgr.ReadRecords(&b, 1, &into);
    };
    readSpan();
    EXPECT_EQ(run, r);
    for (int i = 0; i < count; ++i) {
      for (std::uint8_t badValue : {2, 0x80, 0xFF}) {
        auto bad = r;
        bad[static_cast<size_t>(14 + i)] = badValue;
        io.WriteBlock(b, static_cast<int>(bad.size()), bad.data());
        SCOPED_TRACE(std::to_string(count) + " fields, flag " + std::to_string(i));
        EXPECT_UDB_ERROR(mgr.ReadRecord(b, back.data(), false), 8451);
        EXPECT_UDB_ERROR(readSpan(), 8451);
      }
    }
  }
}

// Every text's size marker of a record is weighed: a marker one past its
// field's length is caught whichever text it belongs to, by a single read
// and by a many-record read; markers at their fields' lengths pass.
TEST(RecordMgrLayout, EverySizeMarkerOfARecordIsChecked) {
  for (int count : {1, 2, 7, 9}) {
    TMemoryIOInterface io;
    TRecordMgr mgr;
    std::vector<std::uint8_t> r = OpenLayout(io, mgr, count, [](int i, TInternalFieldItem* f) {
      f->SetFieldName(("T" + std::to_string(i)).c_str());
      f->SetDataType(ftString);
      f->SetFieldSize(4 + 3 * i);  // lengths of 3, 6, 9, ...
    });
    for (int i = 0; i < count; ++i) {
      const TInternalFieldItem* f = mgr.Fields().Items(i);
      r[static_cast<size_t>(f->NullFlagOffset())] = 1;
      PutU16(r.data() + f->SizeMarkerOffset(), static_cast<std::uint16_t>(f->UserFieldSize()));
    }
    const TUdbAddr a = mgr.AppendRecord(r.data());
    std::vector<std::uint8_t> back(r.size());
    const auto readSpan = [&] {
      std::uint8_t* into = back.data();
      mgr.ReadRecords(&a, 1, &into);
    };
    mgr.ReadRecord(a, back.data(), false);
    EXPECT_EQ(back, r);
    readSpan();
    EXPECT_EQ(back, r);
    for (int i = 0; i < count; ++i) {
      const TInternalFieldItem* f = mgr.Fields().Items(i);
      for (int badLength : {f->UserFieldSize() + 1, 0xFFFF}) {
        auto bad = r;
        PutU16(bad.data() + f->SizeMarkerOffset(), static_cast<std::uint16_t>(badLength));
        io.WriteBlock(a, static_cast<int>(bad.size()), bad.data());
        SCOPED_TRACE(std::to_string(count) + " texts, text " + std::to_string(i) + ", length " +
                     std::to_string(badLength));
        EXPECT_UDB_ERROR(mgr.ReadRecord(a, back.data(), false), 8451);
        EXPECT_UDB_ERROR(readSpan(), 8451);
      }
    }
  }
}

// A many-record read weighs every live record of its run and no other: a
// free block or another table's block holding any bytes passes, a bad
// record is caught wherever it stands in the run.
TEST(RecordMgrLayout, AManyRecordReadChecksEveryLiveRecordOfTheRunOnly) {
  TMemoryIOInterface io;
  TRecordMgr mgr;
  std::vector<std::uint8_t> r = OpenLayout(io, mgr, 3, [](int i, TInternalFieldItem* f) {
    f->SetFieldName(("T" + std::to_string(i)).c_str());
    f->SetDataType(ftString);
    f->SetFieldSize(6);
  });
  const TInternalFieldItem* last = mgr.Fields().Items(2);
  auto bad = r;
  PutU16(bad.data() + last->SizeMarkerOffset(), 6);  // one past the 5-byte text
  bad[static_cast<size_t>(last->NullFlagOffset())] = 1;
  auto freeBlock = bad;
  freeBlock[0] = 0;
  auto otherTable = bad;
  PutU32(otherTable.data() + 2, 4 * 16 + 9);
  constexpr int kRun = 5;
  std::vector<TUdbAddr> at;
  for (int i = 0; i < kRun; ++i) at.push_back(mgr.AppendRecord(r.data()));
  std::vector<std::vector<std::uint8_t>> back(kRun, std::vector<std::uint8_t>(r.size()));
  std::vector<std::uint8_t*> into;
  for (auto& b : back) into.push_back(b.data());
  const auto readRun = [&] { mgr.ReadRecords(at.data(), kRun, into.data()); };
  for (int i = 0; i < kRun; ++i) {
    SCOPED_TRACE("block " + std::to_string(i));
    io.WriteBlock(at[static_cast<size_t>(i)], static_cast<int>(r.size()), freeBlock.data());
    readRun();
    EXPECT_EQ(back[static_cast<size_t>(i)], freeBlock);
    io.WriteBlock(at[static_cast<size_t>(i)], static_cast<int>(r.size()), otherTable.data());
    readRun();
    io.WriteBlock(at[static_cast<size_t>(i)], static_cast<int>(r.size()), bad.data());
    EXPECT_UDB_ERROR(readRun(), 8451);
    io.WriteBlock(at[static_cast<size_t>(i)], static_cast<int>(r.size()), r.data());
  }
  readRun();
}

// A manager opened again on the shared list it was opened with before
// checks records as it did; opened on another list of the same record
// size, it checks them by that list.  The second list's first text is
// shorter at the same place: a length the first list allows is damage
// there, caught by a single read and by a many-record read.
TEST(RecordMgrLayout, AManagerOpenedOnAnotherSharedListChecksRecordsByThatList) {
  auto list = [](int first, int second) {
    auto fields = std::make_shared<TInternalFields>();
    Define(*fields, {{"A", ftString, first}, {"B", ftString, second}});
    fields->BuildFieldIndex();
    return fields;
  };
  const auto wide = list(9, 3), narrow = list(3, 9);
  ASSERT_EQ(wide->RecordSize(), narrow->RecordSize());
  ASSERT_EQ(wide->Items(0)->SizeMarkerOffset(), narrow->Items(0)->SizeMarkerOffset());
  TMemoryIOInterface io;
  io.SetTableId(3);
  io.SetUsage(9);
  io.SetBlockSize(wide->RecordSize());
  io.Open();
  TRecordMgr mgr;
  auto open = [&](const std::shared_ptr<TInternalFields>& fields) {
    mgr.SetRecordSize(fields->RecordSize());
    mgr.ShareFields(fields);
    mgr.Open(&io);
  };
  std::vector<std::uint8_t> r(static_cast<size_t>(wide->RecordSize()), 0);
  r[0] = 1;
  PutU32(r.data() + 2, 3 * 16 + 9);
  for (int i = 0; i < 2; ++i) r[static_cast<size_t>(wide->Items(i)->NullFlagOffset())] = 1;
  PutU16(r.data() + wide->Items(0)->SizeMarkerOffset(), 6);
  open(wide);
  const TUdbAddr a = mgr.AppendRecord(r.data());
  std::vector<std::uint8_t> back(r.size());
  std::uint8_t* into = back.data();
  for (int round = 0; round < 2; ++round) {
    if (round > 0) open(wide);
    EXPECT_NO_THROW(mgr.ReadRecord(a, back.data(), false));
    EXPECT_NO_THROW(mgr.ReadRecords(&a, 1, &into));
    mgr.Close();
  }
  open(narrow);
  EXPECT_UDB_ERROR(mgr.ReadRecord(a, back.data(), false), 8451);
  EXPECT_UDB_ERROR(mgr.ReadRecords(&a, 1, &into), 8451);
  mgr.Close();
  open(wide);
  EXPECT_NO_THROW(mgr.ReadRecords(&a, 1, &into));
}

TEST_F(RecordFixture, BlobsAreReadFromDiskUntilSetAndWrittenAtPost) {
  auto r = Record(1, "a");
  TMemoryStream in, out;
  Fill(in, std::string(150, 'n'));
  mgr.SetBlobField(r.data(), 2, &in);
  EXPECT_EQ(mgr.Blobs().FindByField(2)->State(), bsModified);
  TUdbAddr a = mgr.PostRecord(0, r.data());
  EXPECT_EQ(mgr.Blobs().FindByField(2)->State(), bsNotLoaded);
  EXPECT_EQ(r[16], 1);
  EXPECT_EQ(GetU32(r.data() + 39), 150u);
  EXPECT_EQ(blobIO.BlockCount(), 3);  // 56 + 56 + 38

  std::vector<std::uint8_t> back(r.size());
  mgr.ReadRecord(a, back.data(), true);
  EXPECT_TRUE(mgr.ReadBlobField(back.data(), 2, &out));
  EXPECT_EQ(Text(out), std::string(150, 'n'));
  out.Clear();
  EXPECT_FALSE(mgr.ReadBlobField(back.data(), 3, &out));

  // Replacing the value frees the old chain only once the record is written.
  Fill(in, "short");
  mgr.SetBlobField(back.data(), 2, &in);
  out.Clear();
  EXPECT_TRUE(mgr.ReadBlobField(back.data(), 2, &out));
  EXPECT_EQ(Text(out), "short");
  mgr.PostRecord(a, back.data());
  EXPECT_EQ(blobIO.BlockCount(), 1);
  mgr.ReadRecord(a, back.data(), true);
  out.Clear();
  mgr.ReadBlobField(back.data(), 2, &out);
  EXPECT_EQ(Text(out), "short");

  // An empty stream clears a stored value.
  in.Clear();
  mgr.SetBlobField(back.data(), 2, &in);
  out.Clear();
  EXPECT_FALSE(mgr.ReadBlobField(back.data(), 2, &out));
  mgr.PostRecord(a, back.data());
  EXPECT_EQ(back[16], 0);
  EXPECT_EQ(blobIO.BlockCount(), 0);
}

TEST_F(RecordFixture, EmptyStreamOnARecordWithoutBlobStaysNotLoaded) {
  auto r = Record(1, "a");
  TMemoryStream in;
  Fill(in, "draft");
  mgr.SetBlobField(r.data(), 3, &in);
  in.Clear();
  mgr.SetBlobField(r.data(), 3, &in);  // the unsaved draft is forgotten too
  EXPECT_EQ(mgr.Blobs().FindByField(3)->State(), bsNotLoaded);
  mgr.PostRecord(0, r.data());
  EXPECT_EQ(blobIO.BlockCount(), 0);
}

TEST_F(RecordFixture, KeptReadsAndDeletesPutBlobsBackToNotLoaded) {
  auto r = Record(1, "a");
  TUdbAddr a = mgr.AppendRecord(r.data());
  TMemoryStream in;
  for (bool viaDelete : {false, true}) {
    Fill(in, "x");
    mgr.SetBlobField(r.data(), 2, &in);
    if (viaDelete)
      mgr.DeleteRecord(a);
    else
      mgr.ReadRecord(a, r.data(), true);
    EXPECT_EQ(mgr.Blobs().FindByField(2)->State(), bsNotLoaded);
    EXPECT_EQ(mgr.Blobs().FindByField(2)->Stream().Size(), 0);
  }
}

TEST_F(RecordFixture, BlobAccessToOtherFieldsIsRefused) {
  auto r = Record(1, "a");
  TMemoryStream s;
  EXPECT_UDB_ERROR(mgr.ReadBlobField(r.data(), 0, &s), 8581);
  EXPECT_UDB_ERROR(mgr.SetBlobField(r.data(), 1, &s), 8581);
  EXPECT_UDB_ERROR(mgr.ReadBlobField(r.data(), 9, &s), 8581);
  // A reference whose length disagrees with its chain is damage.
  Fill(s, "abc");
  mgr.SetBlobField(r.data(), 2, &s);
  TUdbAddr a = mgr.PostRecord(0, r.data());
  PutU32(r.data() + 39, 4);
  recordIO.WriteBlock(a, mgr.RecordSize(), r.data());
  mgr.ReadRecord(a, r.data(), true);
  EXPECT_UDB_ERROR(mgr.ReadBlobField(r.data(), 2, &s), 8451);
}

// A memory interface whose writes fail from a chosen one on.
class TFailingIO : public TMemoryIOInterface {
 public:
  int writesLeft = 1 << 30;
  void WriteBlock(TUdbAddr address, int size, const void* buffer) override {
    if (writesLeft-- <= 0) UdbDatabaseError(8581, "TFailingIO.WriteBlock", "injected");
    TMemoryIOInterface::WriteBlock(address, size, buffer);
  }
};

TEST(RecordMgrFaults, FailedRecordWriteKeepsOldBlobAndUnsavedValue) {
  TFailingIO recordIO;
  TMemoryIOInterface blobIO;
  TBlobInterface blobs;
  TRecordMgr mgr;
  Define(mgr.Fields(), {{"NOTE", ftMemo, 0}});
  recordIO.SetTableId(2);
  recordIO.SetUsage(9);
  recordIO.Open();
  blobIO.Open();
  blobs.SetIOInterface(&blobIO);
  blobs.SetBlockSize(32);
  blobs.Open();
  mgr.SetRecordSize(mgr.Fields().RecordSize());
  mgr.SetBlobInterface(&blobs);
  mgr.Open(&recordIO);

  std::vector<std::uint8_t> r(static_cast<size_t>(mgr.RecordSize()), 0);
  TMemoryStream in, out;
  in.WriteBuffer("old value", 9);
  mgr.SetBlobField(r.data(), 0, &in);
  TUdbAddr a = mgr.PostRecord(0, r.data());
  const auto stored = r;
  const int blocksBefore = blobIO.BlockCount();

  in.Clear();
  in.WriteBuffer("new value", 9);
  mgr.SetBlobField(r.data(), 0, &in);
  recordIO.writesLeft = 0;
  EXPECT_UDB_ERROR(mgr.PostRecord(a, r.data()), 8581);
  EXPECT_EQ(r, stored);                            // the caller's record is as it was
  EXPECT_EQ(blobIO.BlockCount(), blocksBefore);    // the new chain is gone, the old kept
  EXPECT_EQ(mgr.Blobs().Items(0)->State(), bsModified);
  recordIO.writesLeft = 1 << 30;
  mgr.PostRecord(a, r.data());
  mgr.ReadRecord(a, r.data(), true);
  mgr.ReadBlobField(r.data(), 0, &out);
  EXPECT_EQ(std::string(static_cast<const char*>(out.Memory()), 9), "new value");
  mgr.DeleteRecordAndBlobs(a);
  EXPECT_EQ(blobIO.BlockCount(), 0);
  EXPECT_EQ(recordIO.BlockCount(), 0);
}

}  // namespace
