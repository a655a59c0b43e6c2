// A payroll office of 3,000 and of 20,000 employees in 30 departments: the
// program's own commands run on its forms as the operator starts them
// (the demo folder's formulas, settings and report columns, the employees
// generated): month initialisation, department totals, preparing the
// largest pay sheet ("职工工资单" of the whole unit), the wage card file,
// the wage worksheet export and a backup.  Each command runs once per
// iteration; the counter us_per_employee is its wall time per employee
// (CPU time is Google Benchmark's own column), so growth that is not
// linear shows as a rising counter from the small office to the large.
//
//   build/bench/bench_OfficeBench [--benchmark_filter=PaySheet]
// PAYROLL_OFFICE_SIZES=3000 (a comma list) chooses the office sizes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Udb/UdbTable.h"
#include "app/Backup.h"
#include "app/DemoData.h"
#include "app/FrmData.h"
#include "app/FrmLogin.h"
#include "app/FrmMain.h"
#include "app/GzSettings.h"
#include "app/PayrollProgram.h"
#include "app/StartupForms.h"
#include "platform/core/DateTime.h"
#include "platform/core/Files.h"
#include "platform/core/Resources.h"
#include "platform/core/TempFiles.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"
#include "report/ReportComponent.h"
#include "report/ReportPrepared.h"
#include "resources/PayrollResources.h"

namespace {

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The demo description with its departments and employees replaced: unit
// "01" with 30 departments 0101..0130 sharing the employees evenly.
std::string OfficeDescription(int employees) {
  const std::string demo = FileText(std::string(DEMO_DATA) + "/payroll.txt");
  std::string out;
  std::istringstream in(demo);
  std::string line;
  bool skipping = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '[') skipping = line == "[bm]" || line == "[gzk]";
    if (!skipping) out += line + "\n";
  }
  constexpr int kDepartments = 30;
  out += "\n[bm]\nXH|BMBH|BMMC|RS\n1|01|总公司|" + std::to_string(employees) + "\n";
  char buf[256];
  for (int d = 1; d <= kDepartments; ++d) {
    const int count = employees / kDepartments + (d <= employees % kDepartments ? 1 : 0);
    std::snprintf(buf, sizeof buf, "%d|01%02d|部门%02d|%d\n", d + 1, d, d, count);
    out += buf;
  }
  out += "\n[gzk]\nYLBXH|ZGBH|XM|GZZH|DB_FLAG|ZGQK|prix|F01|F02|F03|F04|F05|F17|F18\n";
  for (int i = 0; i < employees; ++i) {
    const int d = 1 + i % kDepartments, n = 1 + i / kDepartments;
    std::snprintf(buf, sizeof buf, "%d|01%02d%07d|职工%05d|62220200%08d|0|在职|%d|%d|%d|%d|150|0|100|1000\n",
                  200000 + i, d, n, i, i, 100 + i % 50, 2500 + i % 2000, 600 + i % 700, 100 + i % 300);
    out += buf;
  }
  return out;
}

// Answers every question yes, keeps the proposed text and file name.
class TYesService : public TDialogService {
 public:
  int ShowMessageBox(const TMessageRequest&) override { return IDYES; }
  bool InputQuery(const AnsiString&, const AnsiString&, AnsiString&) override { return true; }
  bool OpenFile(TFileRequest&) override { return false; }
  bool SaveFile(TFileRequest&) override { return true; }
  bool SelectDirectory(const AnsiString&, const AnsiString&, AnsiString&) override { return false; }
};

// One office: its folder and the program's forms started on it.
struct TOffice {
  explicit TOffice(int employees) : Employees(employees) {
    std::string pattern = std::string(TempFolder()) + "payroll-office-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    Folder = AnsiString(pattern) + "/";
    payroll::BuildPayrollFolder(OfficeDescription(employees), FileText(std::string(DEMO_DATA) + "/gz.ini"), Folder);
    SetProgramFolderForTesting(Folder);
    SetCurrentDir(Folder);
    payroll::CreatePayrollForms();
  }
  ~TOffice() {
    delete frmMain;
    frmMain = nullptr;
    delete FrmData;
    FrmData = nullptr;
    std::error_code ec;
    std::filesystem::remove_all(std::string(Folder), ec);
  }
  // Chooses the unit in the department tree as a click does.
  void ChooseUnit() {
    BmNames = {"总公司"};
    BmCodes = {"01"};
    frmMain->TreeViewBm->SetSelected(frmMain->TreeViewBm->Items()->Add(nullptr, "总公司(01)"));
    frmMain->TreeViewBmClick(frmMain->TreeViewBm);
  }
  int Employees;
  AnsiString Folder;
};

std::unique_ptr<TOffice>& Current() {
  static std::unique_ptr<TOffice> office;
  return office;
}

TOffice& OfficeOf(int employees) {
  auto& office = Current();
  if (!office || office->Employees != employees) {
    office.reset();
    office = std::make_unique<TOffice>(employees);
  }
  return *office;
}

template <typename Work>
void Timed(benchmark::State& state, const Work& work) {
  TOffice& office = OfficeOf(static_cast<int>(state.range(0)));
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    work(office);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["us_per_employee"] =
      seconds * 1e6 / static_cast<double>(state.iterations()) / static_cast<double>(office.Employees);
}

void BM_MonthInitialisation(benchmark::State& state) {
  Timed(state, [](TOffice&) { frmMain->N14Click(nullptr); });
}

void BM_Totals(benchmark::State& state) {
  Timed(state, [](TOffice&) { frmMain->N39Click(nullptr); });
}

void BM_PaySheet(benchmark::State& state) {
  int pages = 0;
  Timed(state, [&](TOffice& office) {
    office.ChooseUnit();
    frmMain->ComboBoxReport->SetText("职工工资单");
    frmMain->SptBtnGzbDyClick(nullptr);
    pages = frmMain->rbReport1->EMFPages().Count();
  });
  state.counters["pages"] = pages;
}

void BM_CardFile(benchmark::State& state) {
  Timed(state, [](TOffice& office) {
    office.ChooseUnit();
    frmMain->ComboBoxGZJJ->SetText("工资");
    frmMain->SptBtnGzdcClick(nullptr);
  });
}

void BM_Export(benchmark::State& state) {
  Timed(state, [](TOffice&) {
    frmMain->ComboBoxGZJJ->SetText("工资");
    frmMain->SptBtnexcelClick(nullptr);
  });
}

void BM_Backup(benchmark::State& state) {
  Timed(state, [](TOffice& office) {
    payroll::BackupDatabase(*FrmData->UdbDataBase1, office.Folder, Date());
  });
}

std::vector<int> Sizes() {
  std::vector<int> sizes;
  const char* v = std::getenv("PAYROLL_OFFICE_SIZES");
  std::string list = v ? v : "3000,20000";
  std::istringstream in(list);
  for (std::string item; std::getline(in, item, ',');)
    if (std::atoi(item.c_str()) > 0) sizes.push_back(std::atoi(item.c_str()));
  return sizes;
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  RegisterResources(&PayrollEmbeddedResources());
  EnsureQtApplicationForTest();
  TYesService yes;
  SetDialogService(&yes);
  TrbReport::PreviewHook() = [](TrbReport*) {};  // the pages are formed, not shown
  // Sizes outermost: every command runs on one office before the next is built.
  for (int size : Sizes()) {
    const std::pair<const char*, void (*)(benchmark::State&)> commands[] = {
        {"MonthInitialisation", BM_MonthInitialisation}, {"Totals", BM_Totals}, {"PaySheet", BM_PaySheet},
        {"CardFile", BM_CardFile},   {"Export", BM_Export},     {"Backup", BM_Backup}};
    for (const auto& [name, fn] : commands)
      benchmark::RegisterBenchmark(name, fn)->Arg(size)->Iterations(1)->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Current().reset();
  SetDialogService(nullptr);
  return 0;
}
