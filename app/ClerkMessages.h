// ClerkMessages: what the operator is told when the engine or the class
// library raises an error of its own (English texts with engine codes).
// The operator reads what happened and what to do, in Chinese; the
// original code and text go to the engine's log (UdbLogger()), where the
// engine's raiser has logged its own line already.
//
// Texts the operator is given:
//   10249 lock time-out      another operator is changing the data: try again later
//   8708  record changed     another operator deleted or changed the record
//   8449  cannot open        the database file is in use or cannot be opened
//   "'x' is not a valid floating point value" / "... integer value"
//                            x is not a number: type a number
//   "'x' is not a valid boolean value"
//                            x is not 是/否
//   division by zero         a formula divides by zero: check the formulas
// Anything else keeps its own text.
//
// Employee rows: GuardEmployeeEdits hooks gzk's edit, delete and post
// errors.  A lock time-out or a record changed by another copy shows the
// row as stored (the dataset is refreshed) and raises EEmployeeBusy,
// whose text names the employee by code and name.
//
// App layer: platform/ui (Application, message boxes) and the engine's
// error class and logger.
#pragma once

#include <exception>

#include "platform/core/AnsiString.h"
#include "platform/core/Exceptions.h"

class TDataSet;

PAYROLL_DECLARE_EXCEPTION(EEmployeeBusy, EDatabaseError)

namespace payroll {

inline constexpr const char* kLockBusyText = "\r数据正由另一位操作员修改，请稍后再试。";
inline constexpr const char* kRecordGoneText = "\r该记录已被另一位操作员删除或修改，请刷新后再试。";
inline constexpr const char* kFileInUseText = "\r数据库文件正被使用或无法打开，请关闭其他正在使用它的程序后再试。";
inline constexpr const char* kDivideByZeroText = "\r计算中出现除数为零，请检查计算公式。";

// The operator's text for e (the text above, or e's own), with the
// engine's code and text logged when e is translated.
AnsiString ClerkText(const std::exception& e);
// The operator's text for an engine error code; empty for codes not listed.
AnsiString ClerkTextForCode(int code);

// Application->OnException: the box shows ClerkText.
void InstallClerkMessages();

// The employee named as the operator knows them: code and name of the
// current row of gzk ("0101001 张三").
AnsiString EmployeeLabel(TDataSet* gzk);

// gzk's OnEditError, OnDeleteError and OnPostError (see above).
void GuardEmployeeEdits(TDataSet* gzk);

}  // namespace payroll
