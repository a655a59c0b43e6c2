// Records and blobs per second through a table definition's block
// interfaces, on a database file on disk (plain, XOR and Blowfish pages)
// and in memory:
//   Append       new 52-byte records (free runs carved from page requests)
//   ReadWarm     reads of records already cached
//   UpdateDelete an update and a delete-and-append of one record
//   BlobRoundTrip  a blob of the given size written, read back, deleted
// Run: build/bench/bench_TableRecordsBench
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Udb/record/BlobInterface.h"
#include "Udb/record/DiskIOInterface.h"
#include "Udb/disk/DiskMgr.h"
#include "Udb/record/RecordMgr.h"
#include "Udb/catalog/TableDefMgr.h"
#include "platform/core/Streams.h"

namespace {

// Three fields named by position, A an integer, B a string of 21, C a memo; the memo is why the
// definition uses blobs.
std::unique_ptr<TTableDef> SampleDef(bool memory, TEncryptionLevel level) {
  auto def = std::make_unique<TTableDef>();
  def->SetTableName("bench");
  def->SetMemory(memory);
  def->SetEncryptionLevel(level);
  def->SetUsesBlobs(true);
  const TFieldType types[] = {ftInteger, ftString, ftMemo};
  for (int i = 0; i < 3; ++i) {
    auto* f = def->InternalFields()->Add();
    f->SetFieldName(std::string(1, static_cast<char>('A' + i)));
    f->SetDataType(types[i]);
    // Only the string field is given a size.
    if (types[i] == ftString) f->SetFieldSize(21);
    f->SetFieldIndex(i);
  }
  return def;
}

// One open table of either kind.
struct TBenchTable {
  // A memory table goes through the memory definition manager; a disk table gets a new file, a raw
  // table-header interface and a disk definition manager whose map sits at 3 * 4096 = 12288.
  explicit TBenchTable(bool memory, TEncryptionLevel level = encNone) {
    def = SampleDef(memory, level);
    if (memory) {
      memMgr = std::make_unique<TMemoryTableDefMgr>();
      memMgr->Open();
      memMgr->CreateTableDef("bench", def.get());
      memMgr->OpenTableDefConnection("bench", def.get());
    } else {
      char name[] = "/tmp/udb-tablebench-XXXXXX";
      // Only the unique name from mkstemp is kept; the descriptor is closed and the disk manager
      // creates the file anew.
      int fd = mkstemp(name);
      ::close(fd);
      path = name;
      disk = std::make_unique<TDiskMgr>();
      disk->SetFileName(path);
      disk->CreateNewFile(true);
      disk->Open();
      disk->SetMasterKey("");
      headerIO = std::make_unique<TDiskIOInterface>();
      headerIO->SetDiskMgr(disk.get());
      headerIO->SetBlockSize(256);
      headerIO->SetUsage(kUsageTableHeader);
      headerIO->SetMode(kIOModeRaw);
      headerIO->SetGlobalHeaderItem(udbfmt::kItemUserTableHdrFirstEmpty);
      headerIO->Open();
      diskMgr = std::make_unique<TDiskTableDefMgr>();
      diskMgr->SetHeaderIO(headerIO.get());
      diskMgr->SetMapAddress(3 * 4096);
      diskMgr->Open();
      diskMgr->CreateTableDef("bench", def.get());
      diskMgr->OpenTableDefConnection("bench", def.get());
    }
    // The record manager takes its fields, record size and I/O from the definition, with the blob
    // interface opened and attached before the records are opened.
    records.Fields().Assign(def->InternalFields());
    records.SetRecordSize(def->RecordSize());
    blobs.SetIOInterface(def->BlobIO());
    blobs.SetBlockSize(def->DefaultBlobSize());
    blobs.Open();
    records.SetBlobInterface(&blobs);
    records.Open(def->RecordIO());
    record.assign(static_cast<size_t>(def->RecordSize()), 0);
    // A fixed template record: byte 0 set to 1 and a 32-bit value at offset 2 derived from the
    // owner flag; offset 6 is left for the id BM_Append writes.
    record[0] = 1;
    udbfmt::PutU32(record.data() + 2, def->OwnerFlag() + 9);
  }
  // Records close first, then the managers and the disk; path is empty for a memory table, so only
  // a disk table's file is unlinked.
  ~TBenchTable() {
    records.Close();
    diskMgr.reset();
    memMgr.reset();
    headerIO.reset();
    if (disk) disk->Close();
    if (!path.empty()) ::unlink(path.c_str());
  }

  std::unique_ptr<TTableDef> def;
  std::unique_ptr<TMemoryTableDefMgr> memMgr;
  std::unique_ptr<TDiskMgr> disk;
  std::unique_ptr<TDiskIOInterface> headerIO;
  std::unique_ptr<TDiskTableDefMgr> diskMgr;
  std::string path;
  TRecordMgr records;
  TBlobInterface blobs;
  std::vector<std::uint8_t> record;
};

// Arg: 0 memory, 1 plain, 3 XOR, 5 Blowfish.
TBenchTable* MakeTable(const benchmark::State& state) {
  // Any value not listed, including 1, gives an unencrypted disk table.
  switch (state.range(0)) {
    case 0: return new TBenchTable(true);
    case 3: return new TBenchTable(false, encWeak);
    case 5: return new TBenchTable(false, encStrong);
    default: return new TBenchTable(false);
  }
}

void BM_Append(benchmark::State& state) {
  std::unique_ptr<TBenchTable> t(MakeTable(state));
  std::uint32_t id = 0;
  for (auto _ : state) {
    // A fresh id at offset 6 on each append, starting at 1, so no two appended records are
    // identical.
    udbfmt::PutU32(t->record.data() + 6, ++id);
    benchmark::DoNotOptimize(t->records.AppendRecord(t->record.data()));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Append)->Arg(0)->Arg(1)->Arg(3)->Arg(5);

void BM_ReadWarm(benchmark::State& state) {
  std::unique_ptr<TBenchTable> t(MakeTable(state));
  std::vector<TUdbAddr> at;
  // A thousand records are appended before timing, and reads cycle through them in order.
  for (int i = 0; i < 1000; ++i) at.push_back(t->records.AppendRecord(t->record.data()));
  std::vector<std::uint8_t> back(t->record.size());
  size_t i = 0;
  for (auto _ : state) {
    t->records.ReadRecord(at[i++ % at.size()], back.data(), true);
    benchmark::DoNotOptimize(back.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadWarm)->Arg(0)->Arg(1)->Arg(5);

void BM_UpdateDelete(benchmark::State& state) {
  std::unique_ptr<TBenchTable> t(MakeTable(state));
  TUdbAddr a = t->records.AppendRecord(t->record.data());
  for (auto _ : state) {
    t->records.WriteRecord(a, t->record.data());
    t->records.DeleteRecord(a);
    // The record is re-appended after each delete and its new address kept for the next iteration.
    a = t->records.AppendRecord(t->record.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UpdateDelete)->Arg(0)->Arg(1);

void BM_BlobRoundTrip(benchmark::State& state) {
  // The first argument chooses memory (0) or a plain disk table; blobs of 100 and 100,000 bytes
  // are each written, read back and deleted per iteration.
  TBenchTable t(state.range(0) == 0);
  const int size = static_cast<int>(state.range(1));
  TMemoryStream in;
  std::string data(static_cast<size_t>(size), 'x');
  in.WriteBuffer(data.data(), size);
  for (auto _ : state) {
    TUdbAddr a = t.blobs.WriteStream(&in);
    TMemoryStream out;
    t.blobs.ReadBlob(a, &out);
    t.blobs.DeleteBlob(a);
    benchmark::DoNotOptimize(out.Memory());
  }
  // Bytes per second count each blob once per iteration.
  state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_BlobRoundTrip)->Args({0, 100})->Args({0, 100000})->Args({1, 100})->Args({1, 100000});

}  // namespace
