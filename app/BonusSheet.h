// The bonus payout sheet: the one printed report drawn from a template
// file, "jjff.rbf" in the program's folder (BonusSheet.cpp, members of
// TfrmMain).  The template the demo folder ships is built by
// BonusTemplate.h.
//
// The sheet lists the employees of the department last chosen in the tree
// and its sub-departments, except the "厂内退养" and "退休职工" ones, in
// employee-code order, through the report dataset rbDBDataSet; the
// template may use the variables ZBR, DWMC and BMMC.
// App layer.
#pragma once

#include "app/BonusTemplate.h"
#include "platform/core/AnsiString.h"

namespace payroll {

inline constexpr const char* kNoBonusDepartment = "没有选择要打印的部门或单位!";
inline constexpr const char* kMissingBonusTemplate = "系统错误！缺少文件：jjff.rbf!";

// The employee selection of a department code.
AnsiString BonusSelectionSql(const AnsiString& departmentCode);

}  // namespace payroll
