// TfrmMain: the main window's start-up, login, close question and
// keyboard rules.  See FrmMain.h.
#include "app/FrmMain.h"

#include "Udb/UdbTable.h"
#include "app/DeptTree.h"
#include "app/FrmData.h"
#include "app/FrmLogin.h"
#include "app/GzSettings.h"
#include "decor/SbStatusBar.h"
#include "grid/DBGridEx.h"
#include "platform/core/Files.h"
#include "platform/core/IniFiles.h"
#include "platform/data/Fields.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/VirtualKeys.h"

// Set by the constructor and cleared by the destructor only while it still points at that
// instance.
TfrmMain* frmMain = nullptr;

namespace {

// Uses dynamic_cast, so a missing component or one of another class gives nullptr. Only the
// callers that test the result can cope with that.
template <class T>
T* Find(TComponent* owner, const char* name) {
  return dynamic_cast<T*>(owner->FindComponent(name));
}

// Passed to the long start-up loaders so that window messages keep being processed while they run.
void Pump() { Application->ProcessMessages(); }

}  // namespace

TfrmMain::TfrmMain(TComponent* owner) : TForm(owner) {
  frmMain = this;
  InitForm("TfrmMain");
}

TfrmMain::~TfrmMain() {
  if (frmMain == this) frmMain = nullptr;
}

// Binds the components by name, then loads settings, data and pages in the order set out in
// FrmMain.h.
void TfrmMain::FormCreate(TObject*) {
  Notebook1 = Find<TNotebook>(this, "Notebook1");
  PanelBmXz = Find<TPanel>(this, "PanelBmXz");
  PnlTitle = Find<TPanel>(this, "PnlTitle");
  PnlTools = Find<TPanel>(this, "PnlTools");
  PanelZgKq = Find<TPanel>(this, "PanelZgKq");
  PanelGzXg = Find<TPanel>(this, "PanelGzXg");
  PanelGwjx = Find<TPanel>(this, "PanelGwjx");
  LblTop = Find<TLabel>(this, "LblTop");
  LblGzHzbBm = Find<TLabel>(this, "LblGzHzbBm");
  TreeViewBm = Find<TTreeView>(this, "TreeViewBm");
  CmBBoxJgZd = Find<TComboBox>(this, "CmBBoxJgZd");
  CmbBoxZGQK1 = Find<TComboBox>(this, "CmbBoxZGQK1");
  CmbBoxNbDdMbBm = Find<TComboBox>(this, "CmbBoxNbDdMbBm");
  DbCmbBoxZgQk = Find<TDBComboBox>(this, "DbCmbBoxZgQk");
  sbStatusBar = Find<TsbStatusBar>(this, "sbStatusBar");

  SetCaption(payroll::kMainCaption);
  const AnsiString iniPath = ProgramFolder() + "gz.ini";
  // If gz.ini is missing, creation stops before FrmData exists. FirstShow then stays empty, so
  // FormActivate returns early and never shows the login.
  if (!FileExists(iniPath)) {
    Application->Terminate();
    return;
  }
  {
    TIniFile ini(iniPath);
    LoadGzSettings(ini, CmBBoxJgZd ? CmBBoxJgZd->Items() : nullptr, Pump);
  }
  // On a screen 800 pixels wide or less the window is maximised. Otherwise it gets a fixed 796×578
  // size and only the system menu icon.
  if (Screen->Width() <= 800) {
    SetWindowState(wsMaximized);
  } else {
    SetWindowState(wsNormal);
    SetWidth(796);
    SetHeight(578);
    SetBorderIcons(TBorderIcons{biSystemMenu});
  }
  // Top 0 wins over the designed centring, which would move the window
  // when it is first shown: centre it across and keep it at the top.
  SetPosition(poDesigned);
  // Centres the window across the screen and clamps it at 0. For example, a 1024-wide screen gives
  // (1024−796)/2 = 114, and a window wider than the screen gets 0.
  SetLeft((Screen->Width() - Width()) / 2 > 0 ? (Screen->Width() - Width()) / 2 : 0);
  SetTop(0);
  LblTop->SetCaption(payroll::kTitleCaption);

  // Has no owner; FormClose deletes it.
  FrmData = new TFrmData(nullptr);
  FrmData->AttendancePanel = PanelZgKq;
  // Evaluated later, whenever FrmData asks, so it reflects the notebook's page at that time.
  FrmData->AttendancePageShown = [this] { return Notebook1 && Notebook1->ActivePage() == "TbsZgKq"; };
  DwMc = FrmData->TblRegDw->FieldByName("DwName")->AsString();

  // These calls pass FrmData->DsGzk, so they must come after the data module is created.
  CreatUserPanel(payroll::kPageAttendance, PanelZgKq);
  CreatUserPanel(payroll::kPageWageEdit, PanelGzXg);
  CreatUserPanel(payroll::kPagePerformance, PanelGwjx);
  // Each edit is bound to ZGBH only if it exists.
  for (const char* name : {"DBEditZGBH", "DBEdit4"})
    if (auto* edit = Find<TDBEdit>(this, name)) {
      edit->SetDataSource(FrmData->DsGzk);
      edit->SetDataField("ZGBH");
    }

  // The bm table must be open before CreatBmTreeview reads it.
  FrmData->TblJsGsk->Open();
  FrmData->TblBm->Open();
  CreatBmTreeview(TreeViewBm);
  Pump();

  TUdbTable* zgqk = FrmData->TblZgqK;
  zgqk->Open();
  zgqk->First();
  // Both lists are cleared and refilled together, so they hold the same categories in zgqk's row
  // order.
  DbCmbBoxZgQk->Items()->Clear();
  CmbBoxZGQK1->Items()->Clear();
  for (; !zgqk->Eof(); zgqk->Next()) {
    const AnsiString category = zgqk->FieldByName("Zgqk")->AsString();
    DbCmbBoxZgQk->Items()->Add(category);
    CmbBoxZGQK1->Items()->Add(category);
  }
  Pump();

  FrmData->TblGzk->Open();
  // Arms the one-time login in FormActivate.
  FirstShow = "yes";
  LblGzHzbBm->SetCaption(DwMc);
  InstallPages();
  // Reached only when creation ran to the end.
  started_ = true;
}

void TfrmMain::FormActivate(TObject*) {
  // CalcMode is reset on every activation, including each return from a modal dialog.
  CalcMode = 0;
  if (FirstShow != "yes") return;
  // Set first: the login's own activation must not run it twice.
  FirstShow = "no";
  SetCaption(payroll::kMainCaption);
  sbStatusBar->Panels()->GetItem(2)->SetText(DwMc);
  Notebook1->SetActivePage("tbsStrat");
  PanelBmXz->SetVisible(false);
  PnlTitle->SetVisible(false);
  PnlTools->SetVisible(false);
  // Blocks until the login closes. A failed or cancelled login terminates the application from the
  // login's FormClose.
  FrmLogin->ShowModal();
  sbStatusBar->Panels()->GetItem(4)->SetText(FrmLogin->LoginUserName);
}

void TfrmMain::FormClose(TObject*, TCloseAction& action) {
  // Only No cancels the close; any other answer frees the data module.
  if (Application->MessageBox(payroll::kExitQuestion, "提示", MB_YESNO | MB_ICONINFORMATION) == IDNO) {
    action = caNone;
    return;
  }
  delete FrmData;
  // Nulled so that DBEditZGBHChange does nothing after the close.
  FrmData = nullptr;
  action = caFree;
}

void TfrmMain::MenuExitClick(TObject*) { Close(); }

void TfrmMain::FormKeyDown(TObject*, std::uint16_t& key, TShiftState) {
  TWinControl* focused = ActiveControl();
  // Grids keep the arrow keys for their own row movement. The lookup combo is matched by exact
  // type with typeid, so its subclasses still get arrow navigation.
  if (dynamic_cast<TDBGrid*>(focused) || dynamic_cast<TCustomDBGridEx*>(focused)) return;
  if (focused && typeid(*focused) == typeid(TDBLookupComboBox)) return;
  if (key == VK_UP) SelectNext(focused, false, true);
  if (key == VK_DOWN) SelectNext(focused, true, true);
}

void TfrmMain::FormKeyPress(TObject*, char& key) {
  TWinControl* focused = ActiveControl();
  // In a grid, Enter moves to the next column and wraps to 0. With 5 columns, column 2 goes to 3
  // and column 4 goes to 0; a grid with no columns gets 0.
  if (dynamic_cast<TDBLookupComboBox*>(focused) || key != '\r') return;
  if (auto* grid = dynamic_cast<TDBGrid*>(focused)) {
    const int count = grid->Columns()->Count();
    grid->SetSelectedIndex(count > 0 && grid->SelectedIndex() + 1 < count ? grid->SelectedIndex() + 1 : 0);
    return;
  }
  if (auto* grid = dynamic_cast<TCustomDBGridEx*>(focused)) {
    const int count = grid->Columns()->Count();
    grid->SetSelectedIndex(count > 0 && grid->SelectedIndex() + 1 < count ? grid->SelectedIndex() + 1 : 0);
    return;
  }
  // Any other Enter is swallowed and moves focus on like Tab.
  key = 0;
  SelectNext(focused, true, true);
}

void TfrmMain::DBEditZGBHChange(TObject*) {
  // Ignores edits made while no data module exists.
  if (!FrmData) return;
  payroll::GateAttendanceByCode(FrmData->TblGzk, FrmData->TblZgqK, PanelZgKq);
}

AnsiString TfrmMain::getFldNameByDesc(const AnsiString& desc) const { return ::getFldNameByDesc(desc); }

void TfrmMain::CreatUserPanel(const AnsiString& page, TPanel* panel) {
  // The layouts come from ".\gz.ini": the file of that name in the
  // current directory.
  ::CreatUserPanel(".\\gz.ini", page, panel, Application, FrmData->DsGzk, FrmData,
                   [this](TObject* sender) { GzCalc(sender); }, Pump);
}

void TfrmMain::CreatBmTreeview(TTreeView* tree) {
  // In code order; the transfer targets are the tree's leaves.
  FrmData->TblBm->SetIndexFieldNames("bmbh");
  // The list passed is null when CmbBoxNbDdMbBm was not found.
  payroll::BuildDeptTree(FrmData->TblBm, tree, BmNames, BmCodes, CmbBoxNbDdMbBm ? CmbBoxNbDdMbBm->Items() : nullptr);
}

// Registers the handlers by name for the form resource's event bindings.
PAYROLL_PUBLISH(TfrmMain) {
  p.Method("FormCreate", &TfrmMain::FormCreate);
  p.Method("FormActivate", &TfrmMain::FormActivate);
  p.Method("FormClose", &TfrmMain::FormClose);
  p.Method("FormKeyDown", &TfrmMain::FormKeyDown);
  p.Method("FormKeyPress", &TfrmMain::FormKeyPress);
  p.Method("MenuExitClick", &TfrmMain::MenuExitClick);
  p.Method("DBEditZGBHChange", &TfrmMain::DBEditZGBHChange);
}
