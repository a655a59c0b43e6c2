// What the operator is told of the engine's and the class library's own
// errors.  See ClerkMessages.h.
#include "app/ClerkMessages.h"

#include "Udb/DBLogger.h"
#include "Udb/UdbErrors.h"
#include "platform/data/Dataset.h"
#include "platform/data/Fields.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"

namespace payroll {

namespace {

// The quoted value of "'x' is not a valid ... value", with the kind's
// tail; false when text is not of that form.
bool QuotedValue(const AnsiString& text, const char* tail, AnsiString& value) {
  const std::string t(tail);
  if (text.size() < t.size() + 2 || text.compare(text.size() - t.size(), t.size(), t) != 0 || text[0] != '\'')
    return false;
  const size_t close = text.size() - t.size() - 1;
  if (text[close] != '\'') return false;
  value = text.substr(1, close - 1);
  return true;
}

AnsiString Translate(const std::exception& e) {
  if (const auto* u = dynamic_cast<const EUdbDatabaseError*>(&e)) return ClerkTextForCode(u->ErrorCode());
  if (dynamic_cast<const EZeroDivide*>(&e) || dynamic_cast<const EDivByZero*>(&e)) return kDivideByZeroText;
  const AnsiString text = e.what();
  AnsiString value;
  if (QuotedValue(text, " is not a valid floating point value", value) ||
      QuotedValue(text, " is not a valid integer value", value))
    return "\r“" + value + "”不是有效的数字，请输入数字。";
  if (QuotedValue(text, " is not a valid boolean value", value)) return "\r“" + value + "”不是有效的是/否值，请选择“是”或“否”。";
  if (text == "Floating point division by zero") return kDivideByZeroText;
  return "";
}

}  // namespace

AnsiString ClerkTextForCode(int code) {
  switch (code) {
    case udberr::kLockTimeout:
      return kLockBusyText;
    case udberr::kRecordChanged:
      return kRecordGoneText;
    case udberr::kCannotOpen:
      return kFileInUseText;
    default:
      return "";
  }
}

AnsiString ClerkText(const std::exception& e) {
  const AnsiString said = Translate(e);
  if (said.empty()) return e.what();
  const auto* u = dynamic_cast<const EUdbDatabaseError*>(&e);
  UdbLogger().Log("Payroll", (u ? IntToStr(u->ErrorCode()) + " " : AnsiString()) + e.what());
  return said;
}

void InstallClerkMessages() {
  Application->OnException = [](TObject*, const Exception& e) {
    MessageBox(ClerkText(e), Application->Title(), MB_OK | MB_ICONERROR);
  };
}

AnsiString EmployeeLabel(TDataSet* gzk) {
  AnsiString label;
  try {
    label = gzk->FieldByName("ZGBH")->AsString().Trim();
    if (TField* xm = gzk->FindField("XM")) label += " " + xm->AsString().Trim();
  } catch (const std::exception&) {
    // A row that cannot be read is named by nobody.
  }
  return label;
}

namespace {

// The row as stored, on the screen: an edit left open is given up first.
void ShowStored(TDataSet* gzk) {
  try {
    if (gzk->State() == dsEdit || gzk->State() == dsInsert) gzk->Cancel();
    gzk->Refresh();
  } catch (const std::exception&) {
    // The message still tells the operator; the next move reads again.
  }
}

void OnBusy(TDataSet* gzk, EDatabaseError& error, TDataAction& action, const char* busyTail,
            bool keepEditOnLock) {
  const auto* u = dynamic_cast<const EUdbDatabaseError*>(&error);
  if (!u || (u->ErrorCode() != udberr::kLockTimeout && u->ErrorCode() != udberr::kRecordChanged)) return;
  action = daFail;
  UdbLogger().Log("Payroll", IntToStr(u->ErrorCode()) + " " + error.what());
  const AnsiString who = EmployeeLabel(gzk);
  if (u->ErrorCode() == udberr::kLockTimeout) {
    // A post refused for a lock keeps what was typed, to be saved again.
    if (!keepEditOnLock) ShowStored(gzk);
    throw EEmployeeBusy("\r职工 " + who + " 的数据正由另一位操作员修改，" + busyTail);
  }
  ShowStored(gzk);
  throw EEmployeeBusy("\r职工 " + who + " 的记录已被另一位操作员删除或修改，现显示的是已保存的数据。");
}

}  // namespace

void GuardEmployeeEdits(TDataSet* gzk) {
  gzk->OnEditError = [](TDataSet* ds, EDatabaseError& e, TDataAction& a) {
    OnBusy(ds, e, a, "现显示的是已保存的数据，请稍后再修改。", false);
  };
  gzk->OnDeleteError = [](TDataSet* ds, EDatabaseError& e, TDataAction& a) {
    OnBusy(ds, e, a, "不能删除，请稍后再试。", false);
  };
  gzk->OnPostError = [](TDataSet* ds, EDatabaseError& e, TDataAction& a) {
    OnBusy(ds, e, a, "未能保存，请稍后再保存。", true);
  };
}

}  // namespace payroll
