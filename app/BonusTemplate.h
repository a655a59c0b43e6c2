// The bonus payout sheet's template "jjff.rbf", as a new data folder ships
// it: built and saved by the report engine alone, so that the folder
// builder (DemoData.h) needs nothing of the main window.  The sheet that
// prints from it is BonusSheet.h.
// App layer: calls the report engine.
#pragma once

#include "platform/core/AnsiString.h"

namespace payroll {

inline constexpr const char* kBonusTemplate = "jjff.rbf";

// Builds the bonus template (a page header with [DWMC] and [BMMC], one
// line per employee from rbDBDataSet: code, name, bonus, signature box;
// the total and [ZBR] at the end) and saves it to fileName.
void WriteBonusTemplate(const AnsiString& fileName);

}  // namespace payroll
