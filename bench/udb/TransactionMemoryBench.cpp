// What one big transaction holds in memory: rows of an integer key and a
// 3,000-byte memo (text no compression shrinks) posted inside one
// transaction on a database file, as an import or a year-end run does.
// The changed pages leave memory for the file once the spill limit (set
// to 2 MB of pages here) is reached, so what stays is the transaction's
// own bookkeeping.  Reports,
// for the rows posted before the commit:
//   heap_per_row   heap in use (malloc's count) added per row, bytes
//   heap_mb        heap in use added by the whole transaction, MB
//   rss_mb         resident memory added, MB
// and the CPU time beside the wall time of posting and committing.
// Run with several row counts: a cost per row that stays flat as the rows
// grow is bounded bookkeeping; one that falls means the pages were spilled.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "Udb/disk/DiskMgr.h"
#include "Udb/UdbDataBase.h"
#include "Udb/UdbTable.h"
#include "platform/data/Fields.h"

namespace {

std::int64_t HeapInUse() {
  const struct mallinfo2 info = ::mallinfo2();
  return static_cast<std::int64_t>(info.uordblks + info.hblkhd);
}

std::int64_t ResidentBytes() {
  long pages = 0, resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return std::int64_t(resident) * ::sysconf(_SC_PAGESIZE);
}

void BM_PostRowsInOneTransaction(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const auto dir = std::filesystem::temp_directory_path() / ("payroll-txmem-" + std::to_string(::getpid()));
  std::int64_t heapAdded = 0, residentAdded = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    {
      TUdbDataBase db;
      db.SetDirectory((dir.string() + "/").c_str());
      db.SetDataBaseName("mem.udb");
      db.CreateDatabase();
      db.SetConnected(true);
      db.SetFlushPolicy(fpNone);
      // A limit of 2 MB of pending pages, as under a tight memory limit:
      // what grows beyond it is not the pages.
      db.DiskMgr()->SetSpillLimit(int((2 << 20) / db.DiskMgr()->PageSize()));
      TUdbTable t;
      t.SetDataBase(&db);
      t.SetTableName("T");
      t.FieldDefs()->Add("ID", ftInteger);
      t.FieldDefs()->Add("M", ftMemo);
      TIndexOptions primary;
      primary << ixPrimary;
      t.IndexDefs()->Add("PK", "ID", primary);
      t.CreateTable();
      t.Open();
      std::string memo(3000, ' ');
      std::uint32_t x = 12345;
      for (char& c : memo) c = static_cast<char>('a' + (x = x * 1103515245u + 12345u) % 26);
      ::malloc_trim(0);
      const std::int64_t heapBefore = HeapInUse();
      const std::int64_t residentBefore = ResidentBytes();
      state.ResumeTiming();
      db.StartTransaction();
      for (int id = 1; id <= rows; ++id) {
        t.Append();
        t.FieldByName("ID")->SetAsInteger(id);
        memo[static_cast<size_t>(id) % memo.size()] = 'A';
        t.FieldByName("M")->SetAsString(AnsiString(memo));
        t.Post();
      }
      heapAdded = HeapInUse() - heapBefore;
      residentAdded = ResidentBytes() - residentBefore;
      db.Commit();
      state.PauseTiming();
      t.Close();
      db.SetConnected(false);
    }
    std::filesystem::remove_all(dir);
    state.ResumeTiming();
  }
  state.counters["heap_per_row"] = double(heapAdded) / rows;
  state.counters["heap_mb"] = double(heapAdded) / (1 << 20);
  state.counters["rss_mb"] = double(residentAdded) / (1 << 20);
}
BENCHMARK(BM_PostRowsInOneTransaction)->Arg(2000)->Arg(8000)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(1)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
