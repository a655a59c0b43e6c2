// What the engine's checks for pages of one commit lost apart cost: the
// comparison of every index's record count when a table opens, and the
// check of every index node read on a walk against its parent's count.
// Each benchmark does the same work on one database file twice in one
// run, the check on and off, and reports wall and CPU milliseconds of both
// sides and ratio = on / off (wall).
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "BenchDatabase.h"
#include "Udb/UdbDataBase.h"
#include "Udb/UdbTable.h"
#include "Udb/index/BTree.h"
#include "platform/data/Fields.h"

namespace {

using Clock = std::chrono::steady_clock;

double CpuMs() {
  timespec ts{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// A payroll-shaped table "gzk" of rows employees with four indexes.
void MakeTable(TUdbDataBase& db, int rows) {
  TUdbTable t;
  t.SetDataBase(&db);
  t.SetTableName("gzk");
  t.FieldDefs()->Add("ZGBH", ftString, 15);
  t.FieldDefs()->Add("BMBH", ftString, 10);
  t.FieldDefs()->Add("XM", ftString, 20);
  t.FieldDefs()->Add("F01", ftFloat);
  t.IndexDefs()->Add("ByCode", "ZGBH", TIndexOptions() << ixPrimary);
  t.IndexDefs()->Add("ByDept", "BMBH;ZGBH", TIndexOptions());
  t.IndexDefs()->Add("ByName", "XM", TIndexOptions());
  t.IndexDefs()->Add("ByPay", "F01", TIndexOptions());
  t.CreateTable();
  t.Open();
  db.StartTransaction();
  for (int i = 0; i < rows; ++i) {
    char code[16];
    std::snprintf(code, sizeof code, "%07d", i);
    t.Append();
    t.FieldByName("ZGBH")->SetAsString(code);
    t.FieldByName("BMBH")->SetAsString(AnsiString(std::to_string(i % 40).c_str()));
    t.FieldByName("XM")->SetAsString(AnsiString(("name" + std::to_string(i * 7919 % rows)).c_str()));
    t.FieldByName("F01")->SetAsFloat(i % 997 * 1.5);
    t.Post();
  }
  db.Commit();
}

struct TSide {
  double wall = 0;
  double cpu = 0;
};

template <typename TWork>
TSide Time(TWork work) {
  const double c0 = CpuMs();
  const auto t0 = Clock::now();
  work();
  return {std::chrono::duration<double, std::milli>(Clock::now() - t0).count(), CpuMs() - c0};
}

void Report(benchmark::State& state, const TSide& on, const TSide& off) {
  state.SetIterationTime((on.wall + off.wall) / 1000.0);
  state.counters["on_ms"] = on.wall;
  state.counters["off_ms"] = off.wall;
  state.counters["on_cpu_ms"] = on.cpu;
  state.counters["off_cpu_ms"] = off.cpu;
  state.counters["ratio"] = off.wall > 0 ? on.wall / off.wall : 0;
}

// Opens and closes the table (and reads its first row, as a screen does)
// 500 times.
void BM_OpenTable(benchmark::State& state) {
  TUdbDataBase db;
  const std::string dir = OpenBenchDatabase(db, false, "damagechecks");
  MakeTable(db, static_cast<int>(state.range(0)));
  auto opens = [&] {
    for (int i = 0; i < 500; ++i) {
      TUdbTable t;
      t.SetDataBase(&db);
      t.SetTableName("gzk");
      t.SetIndexName("ByCode");
      t.Open();
      benchmark::DoNotOptimize(t.FieldByName("F01")->AsFloat());
      t.Close();
    }
  };
  for (auto _ : state) {
    opens();  // warm
    TUdbDataSet::SetIndexCountCheck(false);
    const TSide off = Time(opens);
    TUdbDataSet::SetIndexCountCheck(true);
    const TSide on = Time(opens);
    Report(state, on, off);
  }
  CloseBenchDatabase(db, dir);
}

// Walks the whole table through each of its indexes.
void BM_WalkEveryIndex(benchmark::State& state) {
  TUdbDataBase db;
  const std::string dir = OpenBenchDatabase(db, false, "damagechecks");
  MakeTable(db, static_cast<int>(state.range(0)));
  double sum = 0;
  auto walks = [&] {
    for (const char* index : {"ByCode", "ByDept", "ByName", "ByPay"}) {
      TUdbTable t;
      t.SetDataBase(&db);
      t.SetTableName("gzk");
      t.SetIndexName(index);
      t.Open();
      for (t.First(); !t.Eof(); t.Next()) sum += t.FieldByName("F01")->AsFloat();
    }
  };
  for (auto _ : state) {
    walks();  // warm
    TBTree::SetParentCountCheck(false);
    const TSide off = Time(walks);
    TBTree::SetParentCountCheck(true);
    const TSide on = Time(walks);
    Report(state, on, off);
  }
  benchmark::DoNotOptimize(sum);
  CloseBenchDatabase(db, dir);
}

}  // namespace

BENCHMARK(BM_OpenTable)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WalkEveryIndex)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
