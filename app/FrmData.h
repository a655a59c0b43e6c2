// TFrmData: the payroll data module, one global instance FrmData.  It owns
// the connection to "GZ.udb" in the program's folder and the tables and
// data sources every form works on.
//
// Creation (DataModuleCreate), in this order: master key "marblequay",
// Directory := the program's folder, connect, then open regdw, zgqk, bm,
// gzk, JsGsk on its index "GI", RptStru on its index "RptNo", Userid.
// Errors of the engine pass out of the constructor unchanged.
//
// Rules it keeps:
//   - a new bm row is written with XH = 0 and RS = 0 (TblBmBeforePost);
//   - attendance gating: while the attendance page is shown, the attendance
//     panel is enabled exactly when the current employee's category may
//     take attendance (DsGzkDataChange); any failure leaves it as it was.
// Queries (MaxRecords 0): Query, whose persistent fields are the employee
// picker's result ("职工编号" 15, "养老保险号" 6, "工资帐号" 20, "姓名" 8,
// strings): a statement through it must give those columns, because its
// dataset holds exactly them (any other column is not read, a missing one
// is refused at opening).  Statements with other columns (the duplicate
// check's "select *", the export lists) therefore run through queries
// without persistent fields: QueryTMP here, the main form's own.
//
// Component structure: the engine's components publish no properties, so
// the module is put together in code rather than from a text resource.
// App layer.
#pragma once

#include <functional>

#include "platform/core/Exceptions.h"
#include "platform/ui/Forms.h"

class TControl;
class TDataSet;
class TDataSource;
class TField;
class TUdbDataBase;
class TUdbQuery;
class TUdbTable;

class TFrmData : public TDataModule {
  PAYROLL_CLASS(TFrmData, TDataModule)
 public:
  // directory: the database's folder; the program passes its own folder.
  explicit TFrmData(TComponent* owner, const AnsiString& directory);
  explicit TFrmData(TComponent* owner);
  ~TFrmData() override;

  TUdbDataBase* UdbDataBase1 = nullptr;
  TUdbTable *TblGzk = nullptr, *TblBm = nullptr, *TblZgqK = nullptr, *TblJsGsk = nullptr,
            *TblRptStru = nullptr, *TblUser = nullptr, *TblRegDw = nullptr;
  TDataSource *DsGzk = nullptr, *DsBm = nullptr, *DsZgqK = nullptr, *DsJsGsk = nullptr,
              *DsRptStru = nullptr, *DsUser = nullptr, *DsRegDw = nullptr;
  TUdbQuery *Query = nullptr, *QueryTMP = nullptr;
  TDataSource *ds = nullptr, *DsTmp = nullptr;

  // Set by the main form: whether its notebook shows the attendance page,
  // and the attendance panel.
  std::function<bool()> AttendancePageShown;
  TControl* AttendancePanel = nullptr;

  void TblBmBeforePost(TDataSet* dataSet);
  void DsGzkDataChange(TObject* sender, TField* field);

 private:
  void DataModuleCreate(const AnsiString& directory);
  // The department row's code and name as its edit found them.
  AnsiString bmEditedCode_, bmEditedName_;
};

extern TFrmData* FrmData;

PAYROLL_DECLARE_EXCEPTION(EPayrollInputError, Exception)

namespace payroll {
inline constexpr const char* kBadDepartmentCode = "\r部门编号应为2、4、6或8位字母或数字，请修改!";
inline constexpr const char* kEmptyDepartmentName = "\r部门名称不能为空，请输入!";
inline constexpr const char* kQuoteInName = "\r名称中不能含有单引号(')，请修改!";
inline constexpr const char* kEmptyCategoryOrder = "\r序号不能为空，请输入!";
inline constexpr const char* kEmptyCategoryName = "\r职工情况不能为空，请输入!";
// A department the tree, totals and reports can use: code of 2, 4, 6 or 8
// letters or digits, not taken by another row (ownCode: the row's code
// before the edit), its parent (the code less its last two characters)
// present; a name that is not blank and holds no quote.  Raises
// EPayrollInputError with the operator's message.
void CheckDepartment(TUdbDataBase& db, const AnsiString& code, const AnsiString& name, const AnsiString& ownCode);
// A category row: an order number and a name that is not blank and holds
// no quote (employees are found by "zgqk='name'").
void CheckCategory(bool orderMissing, const AnsiString& name);
// Pay items "F01".."F99" and the bonus "prix" of ds: display "0.00", edit
// "0.##" (plain digits whatever the size).
void ShowAmountsWithTwoDecimals(TDataSet* ds);
// Enables panel when the zgqk row whose Zgqk equals gzk's current ZGQK has
// CanKq true, disables it when false; a missing category or null leaves it.
void GateAttendanceByCategory(TDataSet* gzk, TDataSet* zgqk, TControl* panel);
// Enables panel exactly when zgqk's current row has CanKq true and the
// current employee's code has no "9" as third character; any failure
// leaves it.
void GateAttendanceByCode(TDataSet* gzk, TDataSet* zgqk, TControl* panel);
}  // namespace payroll
