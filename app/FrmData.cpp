// TFrmData: the payroll data module.  See FrmData.h.
#include "app/FrmData.h"

#include <algorithm>
#include <cctype>

#include "Udb/UdbDataBase.h"
#include "Udb/UdbTable.h"
#include "app/ClerkMessages.h"
#include "app/PayrollSchema.h"
#include "app/OperatorPasswords.h"
#include "platform/core/AnsiText.h"
#include "platform/core/Files.h"
#include "platform/core/Variant.h"
#include "platform/data/DataSource.h"
#include "platform/data/Fields.h"
#include "platform/ui/Controls.h"
#include "sql/UdbQuery.h"

// The one module the program uses; the destructor sets it back to null when it points at the
// instance being destroyed.
TFrmData* FrmData = nullptr;

namespace {

// The module owns the table, so it is freed with the module; it is bound to db and to the stored
// table tableName but not opened here.
TUdbTable* NewTable(TFrmData* owner, TUdbDataBase* db, const char* name, const char* tableName) {
  auto* t = new TUdbTable(owner);
  t->SetName(name);
  t->SetDataBase(db);
  t->SetTableName(tableName);
  return t;
}

// Every query made through this helper gets MaxRecords 0 and is owned by the module.
TUdbQuery* NewQuery(TFrmData* owner, TUdbDataBase* db, const char* name) {
  auto* q = new TUdbQuery(owner);
  q->SetName(name);
  q->SetDataBase(db);
  q->SetMaxRecords(0);
  return q;
}

TDataSource* NewSource(TFrmData* owner, const char* name, TDataSet* dataSet) {
  auto* s = new TDataSource(owner);
  s->SetName(name);
  s->SetDataSet(dataSet);
  return s;
}

}  // namespace

// Delegates to the directory constructor with the program's own folder.
TFrmData::TFrmData(TComponent* owner) : TFrmData(owner, ProgramFolder()) {}

// Steps run in a fixed order: connection settings, tables with their handlers, data sources,
// queries, then DataModuleCreate connects and opens. The handlers are attached before any Open, so
// the AfterOpen formats already apply at the first opening.
TFrmData::TFrmData(TComponent* owner, const AnsiString& directory) : TDataModule(owner) {
  SetName("FrmData");
  UdbDataBase1 = new TUdbDataBase(this);
  UdbDataBase1->SetName("UdbDataBase1");
  UdbDataBase1->SetDataBaseName(payroll::kDatabaseName);
  UdbDataBase1->SetExclusive(false);
  UdbDataBase1->SetReadOnly(false);
  UdbDataBase1->SetDefaultSortOrder(soANSI);
  UdbDataBase1->SetLockRetryMaximum(10);
  UdbDataBase1->SetLockRetryInterval(200);

  TblGzk = NewTable(this, UdbDataBase1, "TblGzk", "gzk");
  TblBm = NewTable(this, UdbDataBase1, "TblBm", "bm");
  TblZgqK = NewTable(this, UdbDataBase1, "TblZgqK", "zgqk");
  TblJsGsk = NewTable(this, UdbDataBase1, "TblJsGsk", "JsGsk");
  TblRptStru = NewTable(this, UdbDataBase1, "TblRptStru", "RptStru");
  TblUser = NewTable(this, UdbDataBase1, "TblUser", "Userid");
  TblRegDw = NewTable(this, UdbDataBase1, "TblRegDw", "regdw");
  TblBm->BeforePost = [this](TDataSet* ds) { TblBmBeforePost(ds); };
  // The code and name are recorded when an edit starts, so that TblBmBeforePost can tell an
  // operator's change from a row that is only posted again.
  TblBm->AfterEdit = [this](TDataSet*) {
    bmEditedCode_ = TblBm->FieldByName("BMBH")->AsString();
    bmEditedName_ = TblBm->FieldByName("BMMC")->AsString();
  };
  // The category check gets whether the order number is null and the name; the first failing rule
  // raises.
  TblZgqK->BeforePost = [](TDataSet* ds) {
    payroll::CheckCategory(ds->FieldByName("xh")->IsNull(), ds->FieldByName("Zgqk")->AsString());
  };
  // Another running copy editing the same employee: the operator is told
  // who, in Chinese, and sees the row as stored.
  payroll::GuardEmployeeEdits(TblGzk);
  // Amounts (pay items, totals, the bonus) show with two decimals and are
  // edited as plain numbers, never in exponent form.
  TblGzk->AfterOpen = [](TDataSet* ds) { payroll::ShowAmountsWithTwoDecimals(ds); };
  TblBm->AfterOpen = [](TDataSet* ds) { payroll::ShowAmountsWithTwoDecimals(ds); };
  // 是否考勤 reads and is typed as 是/否 wherever the category table shows.
  TblZgqK->AfterOpen = [](TDataSet* ds) {
    // dynamic_cast gives null when CanKq is absent or not a boolean field; the display values are
    // then left unchanged.
    if (auto* f = dynamic_cast<TBooleanField*>(ds->FindField("CanKq"))) f->SetDisplayValues("是;否");
  };

  DsGzk = NewSource(this, "DsGzk", TblGzk);
  // Only the employee source has a data-change handler; it gates the attendance panel on each row
  // change.
  DsGzk->OnDataChange = [this](TObject* sender, TField* field) { DsGzkDataChange(sender, field); };
  DsBm = NewSource(this, "DsBm", TblBm);
  DsZgqK = NewSource(this, "DsZgqK", TblZgqK);
  DsJsGsk = NewSource(this, "DsJsGsk", TblJsGsk);
  DsRptStru = NewSource(this, "DsRptStru", TblRptStru);
  DsUser = NewSource(this, "DsUser", TblUser);
  DsRegDw = NewSource(this, "DsRegDw", TblRegDw);

  Query = NewQuery(this, UdbDataBase1, "Query");
  struct TPersistentField {
    const char* component;
    const char* name;
    int size;
  };
  // Each entry adds a string field of the given size to Query. These fixed fields become its whole
  // column set.
  for (const TPersistentField& f : {TPersistentField{"QueryZGBH", "职工编号", 15},
                                    TPersistentField{"QueryYLBXH", "养老保险号", 6},
                                    TPersistentField{"QueryGZZH", "工资帐号", 20},
                                    TPersistentField{"QueryXM", "姓名", 8}}) {
    auto* field = new TStringField(this);
    field->SetName(f.component);
    field->SetFieldName(f.name);
    field->SetSize(f.size);
    field->SetDataSet(Query);
  }
  QueryTMP = NewQuery(this, UdbDataBase1, "QueryTMP");
  ds = NewSource(this, "ds", Query);
  DsTmp = NewSource(this, "DsTmp", QueryTMP);

  DataModuleCreate(directory);
}

TFrmData::~TFrmData() {
  // Closing the connection closes every table and releases the file and
  // its locks before the components go.
  if (UdbDataBase1) UdbDataBase1->SetConnected(false);
  // The global is cleared only if it points at this instance, so destroying some other instance
  // leaves it in place.
  if (FrmData == this) FrmData = nullptr;
}

void TFrmData::DataModuleCreate(const AnsiString& directory) {
  // The key is set before connecting. After an operator-table upgrade, the connection is closed,
  // and the key is set again before reconnecting.
  UdbDataBase1->SetMasterKey(payroll::kMasterKey);
  UdbDataBase1->SetDirectory(directory);
  UdbDataBase1->SetConnected(true);
  if (payroll::OperatorTableNeedsUpgrade(*UdbDataBase1)) {
    UdbDataBase1->SetConnected(false);
    payroll::UpgradeOperatorTable(*UdbDataBase1, payroll::kMasterKey);
    UdbDataBase1->SetMasterKey(payroll::kMasterKey);
    UdbDataBase1->SetConnected(true);
  }
  TblRegDw->Open();
  TblZgqK->Open();
  TblBm->Open();
  TblGzk->Open();
  // The index names are set before Open, so JsGsk and RptStru open already in those orders.
  TblJsGsk->SetIndexName("GI");
  TblJsGsk->Open();
  TblRptStru->SetIndexName("RptNo");
  TblRptStru->Open();
  TblUser->Open();
}

void TFrmData::TblBmBeforePost(TDataSet* dataSet) {
  const AnsiString code = TblBm->FieldByName("BMBH")->AsString();
  const AnsiString name = TblBm->FieldByName("BMMC")->AsString();
  // A new department, or a code or name changed by the operator, must be
  // one the tree, the totals and the reports can use; rows only re-posted
  // (the totals write every row) are not judged again.
  if (TblBm->State() == dsInsert || code != bmEditedCode_ || name != bmEditedName_)
    payroll::CheckDepartment(*UdbDataBase1, code, name, TblBm->State() == dsInsert ? AnsiString() : bmEditedCode_);
  // Only inserts get XH and rs zeroed; an edited row keeps its values. For an insert,
  // CheckDepartment gets an empty ownCode, so any row with the same code counts as a duplicate.
  if (TblBm->State() != dsInsert) return;
  TblBm->FieldByName("XH")->SetAsFloat(0);
  TblBm->FieldByName("rs")->SetAsFloat(0);
}

void TFrmData::DsGzkDataChange(TObject*, TField*) {
  // Nothing is done unless the main form has set AttendancePageShown and it reports the page as
  // shown.
  if (!AttendancePageShown || !AttendancePageShown()) return;
  payroll::GateAttendanceByCategory(TblGzk, TblZgqK, AttendancePanel);
}

namespace payroll {

// For example, code "0102" has n = 4 and is all letters or digits; the scan must find "01" for the
// parent, and no other row may hold "0102". With n = 2, parentFound starts true, so no parent is
// needed. The whole bm table is scanned on every call.
void CheckDepartment(TUdbDataBase& db, const AnsiString& code, const AnsiString& name, const AnsiString& ownCode) {
  const size_t n = code.size();
  const bool plain = std::all_of(code.begin(), code.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
  if ((n != 2 && n != 4 && n != 6 && n != 8) || !plain) throw EPayrollInputError(kBadDepartmentCode);
  if (name.Trim().empty()) throw EPayrollInputError(kEmptyDepartmentName);
  if (name.find('\'') != std::string::npos) throw EPayrollInputError(kQuoteInName);
  TUdbTable bm;
  bm.SetDataBase(&db);
  bm.SetTableName("bm");
  bm.Open();
  bool parentFound = n == 2;
  for (bm.First(); !bm.Eof(); bm.Next()) {
    const AnsiString other = bm.FieldByName("BMBH")->AsString();
    // The other != ownCode test lets an edited row keep its own code without counting as a
    // duplicate.
    if (other == code && other != ownCode) throw EPayrollInputError("\r部门编号 " + code + " 已经存在，请修改!");
    if (n > 2 && other == code.substr(0, n - 2)) parentFound = true;
  }
  if (!parentFound) throw EPayrollInputError("\r上级部门 " + code.substr(0, n - 2) + " 不存在，请先增加上级部门!");
}

void CheckCategory(bool orderMissing, const AnsiString& name) {
  if (orderMissing) throw EPayrollInputError(kEmptyCategoryOrder);
  if (name.Trim().empty()) throw EPayrollInputError(kEmptyCategoryName);
  if (name.find('\'') != std::string::npos) throw EPayrollInputError(kQuoteInName);
}

void ShowAmountsWithTwoDecimals(TDataSet* ds) {
  for (int i = 0; i < ds->Fields()->Count(); ++i) {
    TField* f = ds->Fields()->Fields(i);
    const AnsiString& n = f->FieldName();
    // A pay item is exactly three characters: F or f, then two digits. "F07" matches; "F7" and
    // "F100" do not. The name "prix" is matched without regard to case.
    const bool payItem = n.size() == 3 && (n[0] == 'F' || n[0] == 'f') && std::isdigit(static_cast<unsigned char>(n[1])) &&
                         std::isdigit(static_cast<unsigned char>(n[2]));
    auto* number = dynamic_cast<TFloatField*>(f);
    // A field is skipped when it is not a float field, even if its name matches.
    if (!number || !(payItem || AnsiSameText(n, "prix"))) continue;
    number->SetDisplayFormat("0.00");
    number->SetEditFormat("0.##");
  }
}

void GateAttendanceByCategory(TDataSet* gzk, TDataSet* zgqk, TControl* panel) {
  if (!panel) return;
  try {
    const AnsiString category = gzk->FieldByName("Zgqk")->AsString();
    // Lookup searches for the zgqk row whose Zgqk equals the employee's category and reads its
    // Cankq. Both a missing row and a null value give null or empty, and the panel is then left as
    // it was.
    const Variant canKq = zgqk->Lookup("Zgqk", Variant(category), "Cankq");
    if (canKq.IsNull() || canKq.IsEmpty()) return;
    panel->SetEnabled(canKq.AsBoolean());
  } catch (const Exception&) {
    // A category that cannot be looked up leaves the panel as it was.
  }
}

void GateAttendanceByCode(TDataSet* gzk, TDataSet* zgqk, TControl* panel) {
  if (!panel) return;
  try {
    // Unlike the category version, inactive tables disable the panel rather than leave it.
    if (!gzk->Active() || !zgqk->Active()) {
      panel->SetEnabled(false);
      return;
    }
    const bool canKq = zgqk->FieldByName("CanKq")->AsBoolean();
    const AnsiString code = gzk->FieldByName("zgbh")->AsString();
    // A code such as "019" has '9' as its third character, so the panel is disabled even when
    // CanKq is true. Codes shorter than three characters are never excluded this way.
    panel->SetEnabled(canKq && !(code.size() >= 3 && code[2] == '9'));
  } catch (const Exception&) {
    // A missing field leaves the panel as it was.
  }
}

}  // namespace payroll

PAYROLL_PUBLISH(TFrmData) {}
