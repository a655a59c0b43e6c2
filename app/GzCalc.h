// GzCalc: the payroll calculation.  It recomputes the pay items F01..F99
// of the current employee row of gzk by running the formulas of one
// function, stored in JsGsk, and writes them back in a transaction.
//
// A JsGsk row of the function GN (GNNAME = GN exactly) holds
//   GSSTR  formula items, comma-separated, in code form ("F01*0.25,0")
//   TJSTR  condition items, comma-separated; item i gates formula item i
//   GSRLT  the result field "F" + 2 digits
// and is run only when it has as many condition items as formula items,
// or one item in all.  A condition list "F03=1,2,3" has the prefix "F03":
// items after the first become "F03=2", "F03=3".  Field codes are replaced
// by the row's working values (plain digits, PlainNumberText; inside formulas a negative value
// enters as "(0-5)"); a formula item that is a number as a whole is taken
// as it stands.  Each result is rounded to two decimals, halves to the even
// hundredth (0.125 -> 0.12, 0.375 -> 0.38), and later formulas see it.
//
// calc.log (current directory, CR LF lines, appended): per run formula row
//   GN ": " GSRLTDESC(blank-filled to 20 bytes) "公式:" GSSTRDESC
//   ["    [条件:" TJDESC "]" when TJDESC is not blank]
//
// Write-back: gzk.Edit (the row's lock, retried as the connection is set,
// held until the row is posted), F01..F99; the row is posted later (by the
// data-aware controls or the next cursor move).  No transaction: its
// commit would give the lock back while the row stays in edit.  A failure
// cancels the edit and raises EGzCalcWriteError naming the employee, so
// the operator learns that the row kept its old values.
//
// App layer: the engine's tables and connection, the string toolbox, and
// the dialog service for the two syntax-error messages.
#pragma once

#include <cstdint>
#include <vector>

#include "app/PayrollSchema.h"  // kPayFieldCount
#include "platform/core/AnsiString.h"
#include "platform/core/Exceptions.h"

class TUdbDataBase;
class TUdbTable;

PAYROLL_DECLARE_EXCEPTION(EGzCalcWriteError, Exception)

namespace payroll {

inline constexpr const char* kFnMonthInit = "初始化";
inline constexpr const char* kFnYearInit = "年度初始化";
inline constexpr const char* kCalcLogName = "calc.log";

// The function run for a calculation mode on the shown notebook page:
// 1 "初始化", 2 "年度初始化", 3 "岗位绩效"; any other mode the page's own
// ("TbsZgKq" 考勤管理, "TbsGzXg" 工资修改, "TbsGwjx" 岗位绩效, else "").
AnsiString CalcFunctionName(int calcMode, const AnsiString& page);

// r to two decimals: r*100 to the nearest integer, halves to even, /100,
// in extended precision.
double RoundToCents(double r);

// Working values of one row: V[k] is field "F" + k as two digits (V[0]
// unused).
struct TPayValues {
  double V[kPayFieldCount + 1] = {};
};

// v as plain digits with at most one point, never in exponent form: the
// shortest such text that reads back as v.
AnsiString PlainNumberText(double v);

// text with every "F01".."F99" (in that order) replaced by the value's
// plain text (PlainNumberText; the evaluators read no exponent form);
// with wrapNegatives a negative value becomes "(0-5)".
AnsiString SubstituteFields(const AnsiString& text, const TPayValues& values, bool wrapNegatives);

// One line of calc.log, with its CR LF: gn, ": " and CalcLogText.
AnsiString CalcLogText(const AnsiString& resultDesc, const AnsiString& formulaDesc, const AnsiString& conditionDesc);
AnsiString CalcLogLine(const AnsiString& gn, const AnsiString& resultDesc, const AnsiString& formulaDesc,
                       const AnsiString& conditionDesc);

class TGzCalcFormulas;

// What the calculation works on.
struct TGzCalcTables {
  TUdbDataBase* DataBase = nullptr;
  TUdbTable* Gzk = nullptr;    // current row is calculated
  TUdbTable* JsGsk = nullptr;  // walked in its index order; its filter is switched off
  // The formula rows kept over a run of calculations (an initialisation);
  // none: JsGsk is walked by every calculation.
  TGzCalcFormulas* Formulas = nullptr;
};

// A formula or condition item read once into pieces, its field codes
// left open: evaluated over working values it gives what the evaluators
// give for the item's text with the values put in (SubstituteFields), the
// exceptions included, without making that text.  Items of other forms
// (names, quotes, blanks, "and"/"or", a code next to a number) stay text.
class TGzCalcItem {
 public:
  static TGzCalcItem Formula(const AnsiString& text);
  static TGzCalcItem Condition(const AnsiString& text);

  // False: not told for these values (an item left as text; a value that
  // is not finite or is -0) - evaluate the text.  Formula: r and error as
  // EvaluateFormula sets them for the text with negatives bracketed.
  bool EvaluateFormula(const TPayValues& values, double& r, bool& error) const;
  // Condition: value as EvaluateCondition gives it; an item read into
  // pieces never has a syntax error.
  bool EvaluateCondition(const TPayValues& values, bool& value) const;

 private:
  // 'n' number, 'f' field (Field), or a formula piece's '(' ')' + - * /.
  struct TPiece {
    char Kind = 'n';
    std::uint8_t Field = 0;
    double Number = 0;
  };
  enum class TForm : std::uint8_t { Text, Always, Number, Pieces, Comparison };
  static bool ReadPieces(const AnsiString& text, std::vector<TPiece>& pieces);
  static bool Evaluate(const std::vector<TPiece>& pieces, const TPayValues& values, bool wrapNegatives,
                       double& r, bool& error);
  TForm form_ = TForm::Text;
  char compare_ = 0;
  double number_ = 0;
  std::vector<TPiece> left_, right_;  // a formula's pieces are left_
};

// One JsGsk row as the calculation uses it.
struct TGzFormulaRow {
  AnsiString GnName, GsRlt, RltDesc, StrDesc, TjDesc;
  AnsiString LogText;  // its calc.log line after "GN: " (CalcLogText)
  std::vector<AnsiString> Conditions, Formulas;  // the items up to the first empty one
  AnsiString Prefix;                             // the condition prefix, or empty
  // Conditions (the prefix put in) and Formulas, read once.
  std::vector<TGzCalcItem> ConditionItems, FormulaItems;
};

// The rows of JsGsk in the order of its index, read once and kept while the
// table is unchanged: each calculation asks the table for its change stamp
// (one look at its header, which any connection's change moves) and reads
// the rows again when it moved, when the table's index changed, or when
// the table is not simply browsed (a row in edit is posted by the walk).
// Rows then run exactly as the walk would run them.
class TGzCalcFormulas {
 public:
  // The kept rows, or null when the table must be walked.
  const std::vector<TGzFormulaRow>* Current(TUdbTable* js);
  void Keep(TUdbTable* js, std::vector<TGzFormulaRow> rows);

 private:
  TUdbTable* table_ = nullptr;
  std::uint32_t stamp_ = 0;
  std::uint32_t asked_ = 0;  // the stamp found before the walk whose rows Keep gets
  AnsiString index_;
  std::vector<TGzFormulaRow> rows_;
};

enum class TGzCalcOutcome {
  Written,         // the values were written back (the row is in edit state)
  ConditionError,  // "条件公式有错！" shown, nothing written
  FormulaError,    // "计算公式有错！" shown, nothing written
};

// Runs function gn on the current gzk row.  logPath: the log file when
// logging (empty: no log).  Field and arithmetic errors of the evaluators
// pass out unchanged (nothing written); a failed write-back raises
// EGzCalcWriteError after the rollback; a log that cannot be opened or
// written raises EInOutError.
TGzCalcOutcome GzCalcRow(const TGzCalcTables& tables, const AnsiString& gn, const AnsiString& logPath);

}  // namespace payroll
