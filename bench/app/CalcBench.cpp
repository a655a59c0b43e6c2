// Month initialisation over 10,000 employees with 30 formulas of the
// function "初始化": the payroll calculation row by row (one transaction
// per row, as it writes back), with calc.log off and on, against the same
// 30 formulas as SQL UPDATE statements in SQLite on the same rows, one
// transaction per row.  Both sides keep their default durability (every
// commit reaches the disk).  At the end the ratios engine / SQLite are
// printed, wall and CPU time (below 1: the calculation is faster).
// Equal memory: SQLite's cache_size is the engine's page cache at most
// plus the clean pages it keeps beside it.
//
// Department totals ("汇总计算", ComputeDeptTotals over 51 departments and
// 44 described pay items, its rows written in one transaction as the
// command writes them) against SQLite's GROUP BY by the code's first two
// and four characters and an UPDATE of each department's row, in one
// transaction; the totals of both must agree to the cent.
//
// PAYROLL_CALC_UNFLUSHED=1: nothing is flushed on either side (the engine's
// fpNone, SQLite's synchronous OFF) - the CPU-bound form of the same work.
//
// Over the same folder (its tables enciphered as the program makes them):
// a pay-sheet-like report formed from every employee (24 fields a row)
// and the wage export (the SELECT of every employee's pay items written
// as a worksheet), which read what the calculation wrote.
//
//   build/bench/bench_CalcBench [--benchmark_filter=...]
// The employee count can be lowered with PAYROLL_CALC_EMPLOYEES.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Udb/UdbDataBase.h"
#include "Udb/UdbTable.h"
#include "Udb/page/UdbFile.h"
#include "app/DemoData.h"
#include "app/GzCalc.h"
#include "app/GzSettings.h"
#include "app/Totals.h"
#include "export/WSExportToXLS.h"
#include "platform/core/Resources.h"
#include "platform/ui/Forms.h"
#include "report/ReportBand.h"
#include "report/ReportComponent.h"
#include "report/ReportDatasets.h"
#include "report/ReportViews.h"
#include "resources/PayrollResources.h"
#include "sql/UdbQuery.h"
#include "platform/core/CodePage.h"
#include "platform/core/TempFiles.h"
#include "platform/data/Fields.h"

namespace {

int Employees() {
  const char* v = std::getenv("PAYROLL_CALC_EMPLOYEES");
  return v ? std::max(1, std::atoi(v)) : 10000;
}

std::string Two(int k) { return (k < 10 ? "0" : "") + std::to_string(k); }

bool Unflushed() {
  const char* v = std::getenv("PAYROLL_CALC_UNFLUSHED");
  return v && *v && *v != '0';
}

// 51 departments: "01" and "02", with 25 and 24 units of four characters;
// employees are spread over the units in turn.
constexpr int kUnits = 49;
std::string UnitCode(int u) { return u < 25 ? "01" + Two(u + 1) : "02" + Two(u - 24); }
std::vector<std::string> DeptCodes() {
  std::vector<std::string> codes{"01", "02"};
  for (int u = 0; u < kUnits; ++u) codes.push_back(UnitCode(u));
  return codes;
}
std::string EmployeeCode(int row) {
  char code[16];
  std::snprintf(code, sizeof code, "%s%07d", UnitCode(row % kUnits).c_str(), row);
  return code;
}
constexpr int kTotalItems = 44;

// The 30 formulas: result F31..F60; every third one under a condition.
struct TFormula {
  std::string result, formula, condition;  // engine codes
  std::string sql;                         // the same as an UPDATE
};

std::vector<TFormula> Formulas() {
  std::vector<TFormula> out;
  for (int i = 0; i < 30; ++i) {
    const int r = 31 + i;
    const std::string a = "F" + Two(1 + i % 10), b = "F" + Two(11 + i % 10);
    TFormula f;
    f.result = "F" + Two(r);
    f.formula = "(" + a + "+" + b + ")*0." + Two(5 + i) + "-" + b + "/4";
    const std::string expr = "(" + a + "+" + b + ")*0." + Two(5 + i) + "-" + b + "/4.0";
    if (i % 3 == 2) {
      f.condition = a + ">100";
      f.sql = "UPDATE gzk SET " + f.result + "=CASE WHEN " + a + ">100 THEN round(" + expr + ",2) ELSE " + f.result +
              " END WHERE rowid=?";
    } else {
      f.condition = " ";
      f.sql = "UPDATE gzk SET " + f.result + "=round(" + expr + ",2) WHERE rowid=?";
    }
    out.push_back(f);
  }
  return out;
}

double Pay(int row, int k) { return 50 + (row * 37 + k * 11) % 4000 + 0.25 * (k % 4); }

// One data folder for the run: "GZ.udb" with the employees and formulas.
struct TFolder {
  std::string dir;
  TFolder() {
    dir = std::string(TempFolder()) + "payroll-calcbench-" + std::to_string(::getpid()) + "/";
    std::string d = "[regdw]\nDwName\n测试单位\n[gzk]\nZGBH|XM|ZGQK";
    for (int k = 1; k <= 20; ++k) d += "|F" + Two(k);
    d += "\n";
    const int n = Employees();
    for (int row = 0; row < n; ++row) {
      d += EmployeeCode(row) + "|职工|在职";
      for (int k = 1; k <= 20; ++k) d += "|" + std::to_string(Pay(row, k));
      d += "\n";
    }
    d += "[bm]\nXH|BMBH|BMMC\n";
    int xh = 0;
    for (const std::string& c : DeptCodes()) d += std::to_string(xh++) + "|" + c + "|部门" + c + "\n";
    d += "[JsGsk]\nID|GNNAME|GSRLTDESC|GSSTRDESC|GSRLT|GSSTR|TJDESC|TJSTR\n";
    int id = 0;
    for (const TFormula& f : Formulas())
      d += std::to_string(++id) + "|初始化|结果" + f.result + "|" + f.formula + "|" + f.result + "|" + f.formula +
           "|" + f.condition + "|" + f.condition + "\n";
    payroll::BuildPayrollFolder(AnsiToUtf8(d), "[SYSTEM]\nCALC_LOG=0\n", dir);
  }
  ~TFolder() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

TFolder& Folder() {
  static TFolder folder;
  return folder;
}

// Wall and CPU seconds of each engine run.
struct TTimes {
  double wall = 0, cpu = 0;
};
std::map<std::string, TTimes> g_seconds;

double CpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

constexpr int kEnginePageSize = 4096;
// The engine's memory for pages at most: its cache and the clean pages
// kept beside it; SQLite gets as much.
const int kCacheKiB =
    (UdbCacheCapacityFor(std::int64_t(1) << 40, kEnginePageSize) + UdbKeptPagesFor(kEnginePageSize)) *
    (kEnginePageSize / 1024);

// The office's database as the program connects to it.
void Connect(TUdbDataBase& db, const TFolder& folder) {
  db.SetDirectory(folder.dir);
  db.SetDataBaseName(payroll::kDatabaseName);
  db.SetMasterKey(payroll::kMasterKey);
  if (Unflushed()) db.SetFlushPolicy(fpNone);
  db.SetConnected(true);
}

void Open(TUdbTable& table, TUdbDataBase& db, const char* name, const char* index = nullptr) {
  table.SetDataBase(&db);
  table.SetTableName(name);
  if (index) table.SetIndexName(index);
  table.Open();
}

void BM_MonthInitCalc(benchmark::State& state) {
  const bool logOn = state.range(0) != 0;
  TFolder& folder = Folder();
  TUdbDataBase db;
  Connect(db, folder);
  TUdbTable gzk, js;
  Open(gzk, db, "gzk");
  Open(js, db, "JsGsk", "GI");
  // One run, as the initialisation runs it: the formula rows are kept.
  payroll::TGzCalcFormulas formulas;
  payroll::TGzCalcTables tables{&db, &gzk, &js, &formulas};
  const AnsiString log = logOn ? AnsiString(folder.dir + "calc.log") : AnsiString();
  double total = 0, cpu = 0;
  for (auto _ : state) {
    const double c0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    for (gzk.First(); !gzk.Eof(); gzk.Next()) payroll::GzCalcRow(tables, payroll::kFnMonthInit, log);
    gzk.First();
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    cpu += CpuSeconds() - c0;
  }
  const double n = static_cast<double>(state.iterations());
  g_seconds[logOn ? "calc, log on" : "calc, log off"] = {total / n, cpu / n};
  state.counters["rows"] = gzk.RecordCount();
  std::filesystem::remove(std::string(folder.dir + "calc.log"));
}
BENCHMARK(BM_MonthInitCalc)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The folder's database, connected, with gzk open.
struct TReader {
  TUdbDataBase db;
  TUdbTable gzk;
  TReader() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    EnsureQtApplicationForTest();
    RegisterResources(&PayrollEmbeddedResources());  // the query's parse tables
    db.SetDirectory(Folder().dir);
    db.SetDataBaseName(payroll::kDatabaseName);
    db.SetMasterKey(payroll::kMasterKey);
    db.SetConnected(true);
    gzk.SetDataBase(&db);
    gzk.SetTableName("gzk");
    gzk.SetIndexName("TblGzkIndex1");
    gzk.Open();
  }
};

void BM_PaySheetReport(benchmark::State& state) {
  TReader r;
  TComponent owner(nullptr);
  owner.SetName("BenchForm");
  auto* ds = new TrbDBDataSet(&owner);
  ds->SetName("Gzk");
  ds->SetDataSet(&r.gzk);
  auto* report = new TrbReport(&owner);
  report->SetShowProgress(false);
  TrbPage* page = report->Pages().Add();
  rbSetCurrentPages(&report->Pages());
  auto* band = static_cast<TrbBandView*>(rbCreateObject(gtBand, ""));
  band->SetBounds(0, 30, 0, 36);
  band->SetBandType(btMasterData);
  band->SetDataSource("Gzk");
  page->Add(band);
  const char* fields[] = {"ZGBH", "XM", "ZGQK", "prix"};
  for (int i = 0; i < 24; ++i) {
    auto* memo = static_cast<TrbMemoView*>(rbCreateObject(gtMemo, ""));
    memo->SetBounds((i % 12) * 60, 30 + (i / 12) * 18, 58, 18);
    const AnsiString field = i < 4 ? AnsiString(fields[i]) : "F" + AnsiString(Two(i - 3));
    memo->Memo.Add("[Gzk.\"" + field + "\"" + (i < 3 ? "]" : " #N0.00]"));
    memo->FrameTyp = 15;
    page->Add(memo);
  }
  double total = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    report->PrepareReport();
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  g_seconds["pay-sheet report"] = {total / static_cast<double>(state.iterations()), 0};
  state.counters["pages"] = report->EMFPages().Count();
}
BENCHMARK(BM_PaySheetReport)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WageExport(benchmark::State& state) {
  TReader r;
  TUdbQuery q;
  q.SetDataBase(&r.db);
  AnsiString sql = "select zgbh as [职工编号], xm as [姓名]";
  for (int k = 1; k <= 60; ++k) sql += ", F" + AnsiString(Two(k)) + " as [项目" + AnsiString(Two(k)) + "]";
  q.SQL()->SetText(sql + " from gzk order by zgbh");
  TWSExportToXLS x(nullptr);
  x.SetColumnSource(csDataSet);
  x.SetAnimatedStatus(false);
  x.SetOptions({});
  x.SetAddTitle(true);
  x.SetDataSet(&q);
  x.SetFileName(Folder().dir + "gz.xls");
  double total = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    q.Open();
    if (!x.Execute()) state.SkipWithError(x.LastError().c_str());
    q.Close();
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  g_seconds["wage export"] = {total / static_cast<double>(state.iterations()), 0};
}
BENCHMARK(BM_WageExport)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void Check(int rc, sqlite3* db, int expected = SQLITE_OK) {
  if (rc != expected) throw std::runtime_error(sqlite3_errmsg(db));
}

std::string RoundToCentsText(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

// The engine's department totals: wall and CPU seconds, and the sums of
// F01 and F20 of department "01", items both sides hold as entered (the
// formula results are rounded by two different formula engines), checked
// against SQLite's.  Two passes on each side, each in a connection of its
// own: the first reads the table from the file (the system's file cache),
// the second from the pages the first left in memory.
TTimes g_totals[2];
double g_totalsF01 = 0, g_totalsF20 = 0;

// The described items: F01..F44 (then the fixed descriptions).
void DescribeItems() {
  FldDescs.clear();
  for (int k = 1; k <= kTotalItems; ++k) FldDescs.push_back({AnsiString("F" + Two(k)), "项目"});
  for (const char* f : {"zgbh", "ylbxh", "xm", "gzzh", "db_flag", "zgqk"}) FldDescs.push_back({f, f});
}

void BM_DeptTotals(benchmark::State& state) {
  TFolder& folder = Folder();
  DescribeItems();
  TUdbDataBase db;
  Connect(db, folder);
  TUdbTable gzk, bm;
  Open(gzk, db, "gzk");
  Open(bm, db, "bm", "TblBmIndex1");
  for (auto _ : state) {
   for (TTimes& pass : g_totals) {
    const double c0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    // The departments' rows in one transaction, as the command writes them.
    payroll::ComputeDeptTotals(&gzk, &bm, {}, [&db](const std::function<void()>& writeRows) {
      db.StartTransaction();
      try {
        writeRows();
        db.Commit();
      } catch (...) {
        db.Rollback();
        throw;
      }
    });
    pass.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    pass.cpu = CpuSeconds() - c0;
   }
  }
  bm.First();
  if (bm.FindKey({Variant(AnsiString("01"))})) {
    g_totalsF01 = bm.FieldByName("F01")->AsFloat();
    g_totalsF20 = bm.FieldByName("F20")->AsFloat();
  }
}
BENCHMARK(BM_DeptTotals)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same totals in SQL: sums by unit and by department, then an UPDATE
// of each department's row, the UPDATEs in one transaction.  The table bm
// is made through the calculation's connection; the totals run in a new one.
void DeptTotalsSqlite(sqlite3* db, const std::string& path) {
  std::string create = "CREATE TABLE bm(XH REAL, BMBH TEXT, BMMC TEXT, RS REAL";
  for (int k = 1; k <= 99; ++k) create += ", F" + Two(k) + " REAL";
  Check(sqlite3_exec(db, (create + "); CREATE INDEX bm_bmbh ON bm(BMBH)").c_str(), nullptr, nullptr, nullptr), db);
  int xh = 0;
  for (const std::string& c : DeptCodes())
    Check(sqlite3_exec(db, ("INSERT INTO bm(XH, BMBH) VALUES(" + std::to_string(xh++) + ", '" + c + "')").c_str(),
                       nullptr, nullptr, nullptr),
          db);
  sqlite3_close(db);
  db = nullptr;
  Check(sqlite3_open(path.c_str(), &db), db);
  if (Unflushed()) Check(sqlite3_exec(db, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr), db);
  Check(sqlite3_exec(db, ("PRAGMA cache_size = -" + std::to_string(kCacheKiB)).c_str(), nullptr, nullptr, nullptr),
        db);
  std::string sums = "count(*)";
  std::string set = "RS=?1";
  for (int k = 1; k <= kTotalItems; ++k) {
    sums += ", sum(F" + Two(k) + ")";
    set += ", F" + Two(k) + "=?" + std::to_string(k + 1);
  }
  sqlite3_stmt *byTwo = nullptr, *byFour = nullptr, *update = nullptr;
  Check(sqlite3_prepare_v2(db, ("SELECT substr(ZGBH, 1, 2), " + sums + " FROM gzk GROUP BY 1").c_str(), -1, &byTwo,
                           nullptr),
        db);
  Check(sqlite3_prepare_v2(db, ("SELECT substr(ZGBH, 1, 4), " + sums + " FROM gzk GROUP BY 1").c_str(), -1, &byFour,
                           nullptr),
        db);
  Check(sqlite3_prepare_v2(db, ("UPDATE bm SET " + set + " WHERE BMBH=?" + std::to_string(kTotalItems + 2)).c_str(),
                           -1, &update, nullptr),
        db);
  double f01 = 0, f20 = 0;
  TTimes peer[2];
  for (TTimes& pass : peer) {
  const double c0 = CpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
  for (sqlite3_stmt* group : {byTwo, byFour}) {
    while (sqlite3_step(group) == SQLITE_ROW) {
      for (int k = 0; k <= kTotalItems; ++k) sqlite3_bind_double(update, k + 1, sqlite3_column_double(group, k + 1));
      const char* code = reinterpret_cast<const char*>(sqlite3_column_text(group, 0));
      if (std::string(code) == "01") {
        f01 = sqlite3_column_double(group, 2);
        f20 = sqlite3_column_double(group, 1 + 20);
      }
      sqlite3_bind_text(update, kTotalItems + 2, code, -1, SQLITE_TRANSIENT);
      Check(sqlite3_step(update), db, SQLITE_DONE);
      sqlite3_reset(update);
    }
    sqlite3_reset(group);
  }
  Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
  pass.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  pass.cpu = CpuSeconds() - c0;
  }
  for (sqlite3_stmt* s : {byTwo, byFour, update}) sqlite3_finalize(s);
  sqlite3_close(db);
  std::printf("\ndepartment totals, %zu departments x %d items, rows written in one transaction%s\n",
              DeptCodes().size(), kTotalItems, Unflushed() ? ", nothing flushed" : "");
  const char* const passNames[2] = {"new connection", "second pass"};
  for (int i = 0; i < 2; ++i)
    std::printf("  %-15s engine %7.3f s wall %7.3f s CPU, SQLite %7.3f s wall %7.3f s CPU, ratio: wall %.2f, CPU %.2f\n",
                passNames[i], g_totals[i].wall, g_totals[i].cpu, peer[i].wall, peer[i].cpu,
                g_totals[i].wall / peer[i].wall, g_totals[i].cpu / peer[i].cpu);
  const bool same = RoundToCentsText(f01) == RoundToCentsText(g_totalsF01) &&
                    RoundToCentsText(f20) == RoundToCentsText(g_totalsF20);
  std::printf("  department 01: F01 %.2f / %.2f, F20 %.2f / %.2f: %s\n", g_totalsF01, f01, g_totalsF20, f20,
              same ? "the same to the cent" : "DIFFERENT");
}

void BM_MonthInitSqlite(benchmark::State& state) {
  TFolder& folder = Folder();
  const std::string path = folder.dir + "peer.sqlite";
  std::filesystem::remove(path);
  sqlite3* db = nullptr;
  Check(sqlite3_open(path.c_str(), &db), db);
  if (Unflushed()) Check(sqlite3_exec(db, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr), db);
  Check(sqlite3_exec(db, ("PRAGMA cache_size = -" + std::to_string(kCacheKiB)).c_str(), nullptr, nullptr, nullptr),
        db);
  std::string create = "CREATE TABLE gzk(ZGBH TEXT, XM TEXT, ZGQK TEXT";
  for (int k = 1; k <= 99; ++k) create += ", F" + Two(k) + " REAL";
  Check(sqlite3_exec(db, (create + ")").c_str(), nullptr, nullptr, nullptr), db);
  const int n = Employees();
  {
    Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    std::string ins = "INSERT INTO gzk(ZGBH, XM, ZGQK";
    std::string vals = "VALUES(?, '职工', '在职'";
    for (int k = 1; k <= 20; ++k) {
      ins += ", F" + Two(k);
      vals += ", ?";
    }
    sqlite3_stmt* st = nullptr;
    Check(sqlite3_prepare_v2(db, (ins + ") " + vals + ")").c_str(), -1, &st, nullptr), db);
    for (int row = 0; row < n; ++row) {
      const std::string code = EmployeeCode(row);
      sqlite3_bind_text(st, 1, code.c_str(), -1, SQLITE_TRANSIENT);
      for (int k = 1; k <= 20; ++k) sqlite3_bind_double(st, 1 + k, Pay(row, k));
      Check(sqlite3_step(st), db, SQLITE_DONE);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
  }
  std::vector<sqlite3_stmt*> updates;
  for (const TFormula& f : Formulas()) {
    sqlite3_stmt* st = nullptr;
    Check(sqlite3_prepare_v2(db, f.sql.c_str(), -1, &st, nullptr), db);
    updates.push_back(st);
  }
  double total = 0, cpu = 0;
  for (auto _ : state) {
    const double c0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    for (int row = 1; row <= n; ++row) {
      Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
      for (sqlite3_stmt* st : updates) {
        sqlite3_bind_int(st, 1, row);
        Check(sqlite3_step(st), db, SQLITE_DONE);
        sqlite3_reset(st);
      }
      Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    }
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    cpu += CpuSeconds() - c0;
  }
  for (sqlite3_stmt* st : updates) sqlite3_finalize(st);
  const double peer = total / static_cast<double>(state.iterations());
  const double peerCpu = cpu / static_cast<double>(state.iterations());
  DeptTotalsSqlite(db, path);
  state.counters["rows"] = n;
  std::printf("\nequal memory: SQLite's cache_size is %d KiB, the engine's page cache at most plus its kept pages\n",
              kCacheKiB);
  std::printf("\nmonth initialisation, %d employees x 30 formulas, one transaction per row%s\n", n,
              Unflushed() ? ", nothing flushed" : "");
  std::printf("  SQLite UPDATEs           %8.2f s wall %8.2f s CPU\n", peer, peerCpu);
  for (const auto& [label, secs] : g_seconds) {
    if (label.rfind("calc", 0) == 0)
      std::printf("  %-24s %8.2f s wall %8.2f s CPU   ratio calc / SQLite: wall %.2f, CPU %.2f\n", label.c_str(),
                  secs.wall, secs.cpu, secs.wall / peer, secs.cpu / peerCpu);
    else
      std::printf("  %-24s %8.2f s wall\n", label.c_str(), secs.wall);
  }
}
BENCHMARK(BM_MonthInitSqlite)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
