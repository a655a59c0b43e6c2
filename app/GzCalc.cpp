// The payroll calculation of one row.  See GzCalc.h.
#include "app/GzCalc.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <vector>

#include "Udb/UdbDataBase.h"
#include "Udb/UdbTable.h"
#include "app/ClerkMessages.h"
#include "app/StrCon.h"
#include "platform/core/Files.h"
#include "platform/core/AnsiText.h"
#include "platform/core/NumFormat.h"
#include "platform/core/Strings.h"
#include "platform/data/Dataset.h"
#include "platform/data/Fields.h"
#include "platform/ui/Dialogs.h"

namespace payroll {

namespace {

const char* const kFieldCodes[kPayFieldCount + 1] = {
    "",    "F01", "F02", "F03", "F04", "F05", "F06", "F07", "F08", "F09", "F10", "F11", "F12", "F13", "F14",
    "F15", "F16", "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24", "F25", "F26", "F27", "F28", "F29",
    "F30", "F31", "F32", "F33", "F34", "F35", "F36", "F37", "F38", "F39", "F40", "F41", "F42", "F43", "F44",
    "F45", "F46", "F47", "F48", "F49", "F50", "F51", "F52", "F53", "F54", "F55", "F56", "F57", "F58", "F59",
    "F60", "F61", "F62", "F63", "F64", "F65", "F66", "F67", "F68", "F69", "F70", "F71", "F72", "F73", "F74",
    "F75", "F76", "F77", "F78", "F79", "F80", "F81", "F82", "F83", "F84", "F85", "F86", "F87", "F88", "F89",
    "F90", "F91", "F92", "F93", "F94", "F95", "F96", "F97", "F98", "F99"};

// gzk's pay-item fields F01..F99 by number, looked up by name once and
// then by position: the position found last is checked by one name
// comparison (a dataset's field list may change between rows: a table
// closed and opened again), and searched by name again only when it
// fails.  Row after row this is one comparison per item instead of a
// search of the field list.
class TPayFields {
 public:
  TField* Get(TDataSet* ds, int k) {
    TFields* fields = ds->Fields();
    int& at = at_[k];
    if (at >= 0 && at < fields->Count()) {
      TField* f = fields->Fields(at);
      // The name as the table spells it is nearly always the code itself:
      // three bytes compared before the letter-case-blind comparison.
      const AnsiString& name = f->FieldName();
      if (name.size() == 3 &&
          (std::memcmp(name.data(), kFieldCodes[k], 3) == 0 || AnsiSameText(name, kFieldCodes[k])))
        return f;
    }
    TField* f = ds->FieldByName(kFieldCodes[k]);
    at = fields->IndexOf(f);
    return f;
  }

 private:
  int at_[kPayFieldCount + 1] = {};
};

TPayFields& PayFields() {
  static thread_local TPayFields fields;
  return fields;
}

// The working values of the row gzk shows, F01..F99 into to[0..98], read
// in one pass over its stored record from places found once (the engine
// refuses places of another table or opening, and any state but browsing,
// where the fields read another buffer): the values AsFloat gives, a null
// as 0.  False, having read nothing, when it will not read so: the caller
// reads through the fields.  A table whose fields this way does not read
// (one not a plain float) is asked again only when another table comes.
class TPayPlaces {
 public:
  bool Read(TUdbTable* gzk, double* to) {
    if (gzk == refused_) return false;
    if (gzk->ReadShownFloats(places_, to)) return true;
    if (gzk->State() != dsBrowse) return false;
    std::vector<TField*> fields(kPayFieldCount);
    TPayFields& pay = PayFields();
    for (int k = 1; k <= kPayFieldCount; ++k) fields[static_cast<size_t>(k - 1)] = pay.Get(gzk, k);
    if (!gzk->PrepareShownFloats(fields, places_)) {
      refused_ = gzk;
      return false;
    }
    refused_ = nullptr;
    return gzk->ReadShownFloats(places_, to);
  }

 private:
  TUdbBaseTable::TShownFloats places_;
  const TUdbTable* refused_ = nullptr;
};

TPayPlaces& PayPlaces() {
  static thread_local TPayPlaces places;
  return places;
}

// The comma-separated items of s up to the first empty one.
std::vector<AnsiString> Items(const AnsiString& s) {
  std::vector<AnsiString> items;
  for (int n = 1;; ++n) {
    AnsiString item;
    StrCon->GetDelimitedField(s, n, item, ',');
    if (item.empty()) break;
    items.push_back(item);
  }
  return items;
}

// calc.log opened for appending for one calculation; closed in every case.
// A calculation's lines are gathered and appended in one write when it
// ends (Flush): one system call per employee instead of a stream's
// set-up, and the lines of one employee stay together in a log that
// several copies append to.  A write that fails is reported by Flush; a
// calculation left by an exception still appends what it logged.
class TCalcLog {
 public:
  explicit TCalcLog(const AnsiString& path) {
    if (path.empty()) return;
    // Never through a link planted in the shared folder (FileOpenAppend).
    fd_ = FileOpenAppend(path);
    if (fd_ < 0) throw EInOutError("无法打开文件 " + path);
    path_ = path;
  }
  ~TCalcLog() {
    if (fd_ < 0) return;
    FileWriteAll(fd_, lines_.data(), lines_.size());
    ::close(fd_);
  }
  TCalcLog(const TCalcLog&) = delete;
  TCalcLog& operator=(const TCalcLog&) = delete;
  bool On() const { return fd_ >= 0; }
  // One line: gn, ": " and the rest of the line (CalcLogText).
  void Write(const AnsiString& gn, const AnsiString& text) {
    if (lines_.capacity() < kLinesRoom) lines_.reserve(kLinesRoom);
    lines_.append(gn).append(": ", 2).append(text);
  }
  // Appends the lines gathered so far; raises EInOutError when they cannot
  // all be written.
  void Flush() {
    if (fd_ < 0 || lines_.empty()) return;
    const bool whole = FileWriteAll(fd_, lines_.data(), lines_.size());
    lines_.clear();
    if (!whole) throw EInOutError("无法写入文件 " + path_);
  }

 private:
  static constexpr size_t kLinesRoom = 4096;  // a function's lines, mostly
  int fd_ = -1;
  AnsiString path_;
  AnsiString lines_;
};

// The result field's number: characters 2 and 3 of GSRLT, 1..99.
int ResultIndexChecked(const AnsiString& gsrlt) {
  if (gsrlt.size() >= 3 && std::isdigit(static_cast<unsigned char>(gsrlt[1])) &&
      std::isdigit(static_cast<unsigned char>(gsrlt[2]))) {
    const int k = (gsrlt[1] - '0') * 10 + (gsrlt[2] - '0');
    if (k >= 1) return k;
  }
  throw EConvertError("'" + gsrlt + "' 不是有效的结果字段");
}

void WriteBack(const TGzCalcTables& t, const TPayValues& values) {
  // The edit takes the row's lock, which the engine retries as the
  // connection is set (LockRetryMaximum tries, LockRetryInterval apart),
  // and keeps it until the row is posted or cancelled.  No transaction
  // around it: its commit writes nothing (the row is posted later) and
  // would give the lock back while the row stays in edit, so that another
  // copy could change it and this post overwrite that change unseen.
  try {
    t.Gzk->Edit();
    TPayFields& fields = PayFields();
    for (int k = 1; k <= kPayFieldCount; ++k) fields.Get(t.Gzk, k)->SetAsFloat(values.V[k]);
  } catch (const std::exception& e) {
    try {
      if (t.Gzk->State() == dsEdit) t.Gzk->Cancel();
    } catch (...) {
      // The original failure is what the operator must hear about.
    }
    const AnsiString who = EmployeeLabel(t.Gzk);
    AnsiString why = e.what();
    if (dynamic_cast<const EEmployeeBusy*>(&e) == nullptr) why = ClerkText(e);
    throw EGzCalcWriteError("\r职工 " + who + " 的计算结果未能保存，该职工的工资数据保持原值。" + why);
  }
}

}  // namespace

AnsiString CalcFunctionName(int calcMode, const AnsiString& page) {
  switch (calcMode) {
    case 1:
      return kFnMonthInit;
    case 2:
      return kFnYearInit;
    case 3:
      return "岗位绩效";
    default:
      break;
  }
  if (page == "TbsZgKq") return "考勤管理";
  if (page == "TbsGzXg") return "工资修改";
  if (page == "TbsGwjx") return "岗位绩效";
  return "";
}

double RoundToCents(double r) {
  const long double scaled = static_cast<long double>(r) * 100.0L;
  // nearbyint rounds in the current mode: to nearest, halves to even.
  return static_cast<double>(std::nearbyintl(scaled) / 100.0L);
}

namespace {

// The text of a value that is a whole number of cents (as every result of
// a formula is, RoundToCents): n / 100 with at most two decimals, trailing
// zeros dropped.  For |n| below 10^15 that is the shortest text reading
// back as v: two different decimals of at most 15 significant digits are
// never the same double.  False for anything else (and for -0, whose text
// keeps its sign).
bool CentsText(double v, char* buffer, size_t& length) {
  if (!(std::fabs(v) < 1e13)) return false;
  const double scaled = std::nearbyint(v * 100.0);
  const long long n = static_cast<long long>(scaled);
  if (static_cast<double>(n) / 100.0 != v || (n == 0 && std::signbit(v))) return false;
  unsigned long long m = n < 0 ? 0ULL - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
  char digits[24];
  size_t count = 0;
  const unsigned cents = static_cast<unsigned>(m % 100);
  m /= 100;
  do {
    digits[count++] = static_cast<char>('0' + m % 10);
    m /= 10;
  } while (m != 0);
  length = 0;
  if (n < 0) buffer[length++] = '-';
  while (count > 0) buffer[length++] = digits[--count];
  if (cents != 0) {
    buffer[length++] = '.';
    buffer[length++] = static_cast<char>('0' + cents / 10);
    if (cents % 10 != 0) buffer[length++] = static_cast<char>('0' + cents % 10);
  }
  return true;
}

}  // namespace

AnsiString PlainNumberText(double v) {
  // The evaluators read digits and one point; the shortest fixed text that
  // reads back as v ("0.00001", "1000000000000000").
  char buffer[400];
  size_t length = 0;
  if (CentsText(v, buffer, length)) return AnsiString(buffer, length);
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed);
  if (!std::isfinite(v) || r.ec != std::errc()) return FloatToStr(v);
  return AnsiString(buffer, r.ptr);
}

namespace {

// A value's text as it enters a formula or condition.
AnsiString ValueText(const TPayValues& values, int k, bool wrapNegatives) {
  const AnsiString v = PlainNumberText(values.V[k]);
  return wrapNegatives && values.V[k] < 0 ? AnsiString("(0" + v + ")") : v;
}

// The rule itself: "F01", then "F02", ... "F99", each replaced everywhere
// before the next.
AnsiString SubstituteFieldsInTurn(const AnsiString& text, const TPayValues& values, bool wrapNegatives) {
  AnsiString s = text;
  for (int k = 1; k <= kPayFieldCount; ++k) {
    if (s.find(kFieldCodes[k]) == std::string::npos) continue;
    AnsiString out;
    StrCon->ReplaceText(kFieldCodes[k], ValueText(values, k, wrapNegatives), out, s);
    s = out;
  }
  return s;
}

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

}  // namespace

AnsiString SubstituteFields(const AnsiString& text, const TPayValues& values, bool wrapNegatives) {
  // Replacing the codes in turn is one pass from the left: two codes never
  // overlap (a code's second and third bytes are digits, never an "F"), and
  // a number's text holds no "F", so no replacement makes or breaks another
  // code.  "F00" is no code.  A value whose text has an "F" (not a finite
  // number) goes the long way.
  AnsiString out;
  const size_t n = text.size();
  size_t done = 0;
  for (size_t i = text.find('F'); i != std::string::npos && i + 2 < n; i = text.find('F', i)) {
    const unsigned char d1 = static_cast<unsigned char>(text[i + 1]), d2 = static_cast<unsigned char>(text[i + 2]);
    const int k = (d1 - '0') * 10 + (d2 - '0');
    if (!IsDigit(d1) || !IsDigit(d2) || k == 0) {
      ++i;
      continue;
    }
    if (out.empty()) out.reserve(n + 32);
    out.append(text, done, i - done);
    const AnsiString v = ValueText(values, k, wrapNegatives);
    if (v.find('F') != std::string::npos) return SubstituteFieldsInTurn(text, values, wrapNegatives);
    out += v;
    i += 3;
    done = i;
  }
  if (done == 0) return text;
  out.append(text, done, std::string::npos);
  return out;
}

AnsiString CalcLogText(const AnsiString& resultDesc, const AnsiString& formulaDesc, const AnsiString& conditionDesc) {
  AnsiString line = StrCon->PadText(resultDesc, 20, ' ') + "公式:" + formulaDesc;
  if (!conditionDesc.Trim().empty()) line += "    [条件:" + conditionDesc + "]";
  return line + "\r\n";
}

AnsiString CalcLogLine(const AnsiString& gn, const AnsiString& resultDesc, const AnsiString& formulaDesc,
                       const AnsiString& conditionDesc) {
  return gn + ": " + CalcLogText(resultDesc, formulaDesc, conditionDesc);
}

bool TGzCalcItem::ReadPieces(const AnsiString& text, std::vector<TPiece>& pieces) {
  // The item's bytes as the evaluator meets them once the codes are
  // replaced: '(' ')' and operators stand alone, a run of digits and
  // points is one operand (read now, as the evaluator reads it), "F01" to
  // "F99" a field's value.  Anything else is left to the text.
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const char c = text[i];
    if (c == '(' || c == ')' || c == '+' || c == '-' || c == '*' || c == '/') {
      pieces.push_back(TPiece{c, 0, 0});
      ++i;
    } else if (IsDigit(static_cast<unsigned char>(c)) || c == '.') {
      size_t end = i;
      while (end < n && (IsDigit(static_cast<unsigned char>(text[end])) || text[end] == '.')) ++end;
      TPiece number;
      if (!StrCon->FormulaOperandNumber(text.substr(i, end - i), number.Number)) return false;
      pieces.push_back(number);
      i = end;
    } else if (c == 'F' && i + 2 < n && IsDigit(static_cast<unsigned char>(text[i + 1])) &&
               IsDigit(static_cast<unsigned char>(text[i + 2])) && (text[i + 1] != '0' || text[i + 2] != '0')) {
      pieces.push_back(TPiece{'f', static_cast<std::uint8_t>((text[i + 1] - '0') * 10 + (text[i + 2] - '0')), 0});
      i += 3;
    } else {
      return false;
    }
  }
  // Two operands with only brackets between them are one operand to the
  // evaluator ("F01(2)" reads "52"): left to the text.
  bool operand = false;
  for (const TPiece& p : pieces) {
    if (p.Kind == 'n' || p.Kind == 'f') {
      if (operand) return false;
      operand = true;
    } else if (p.Kind != '(' && p.Kind != ')') {
      operand = false;
    }
  }
  return true;
}

TGzCalcItem TGzCalcItem::Formula(const AnsiString& text) {
  TGzCalcItem item;
  if (TryStrToFloat(text, item.number_)) {
    item.form_ = TForm::Number;
  } else if (ReadPieces(text, item.left_)) {
    item.form_ = TForm::Pieces;
  } else {
    item.left_.clear();
  }
  return item;
}

TGzCalcItem TGzCalcItem::Condition(const AnsiString& text) {
  TGzCalcItem item;
  if (text.empty() || text == " ") {
    item.form_ = TForm::Always;
    return item;
  }
  // One comparison of two formulas without blanks, words or quotes: the
  // condition evaluator rewrites ">=" "<=" "<>" to one byte, drops the
  // brackets (they only order "and"/"or") and reads each side as a
  // formula, its errors giving 0.  Values put in for codes hold no byte
  // of a comparison, so the comparison found here is the one found there.
  AnsiString token;
  char compare = 0;
  size_t at = 0, found = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '(' || c == ')') continue;
    if (c == '>' || c == '<') {
      const char next = i + 1 < text.size() ? text[i + 1] : 0;
      if (next == '=') c = c == '>' ? '@' : '$', ++i;
      else if (c == '<' && next == '>') c = '#', ++i;
    }
    if (c == '>' || c == '<' || c == '=' || c == '@' || c == '$' || c == '#') {
      compare = c;
      at = token.size();
      ++found;
    }
    token += c;
  }
  if (found != 1 || at + 1 >= token.size()) return item;
  if (!ReadPieces(token.substr(0, at), item.left_) || !ReadPieces(token.substr(at + 1), item.right_)) {
    item.left_.clear();
    item.right_.clear();
    return item;
  }
  item.form_ = TForm::Comparison;
  item.compare_ = compare;
  return item;
}

bool TGzCalcItem::Evaluate(const std::vector<TPiece>& pieces, const TPayValues& values, bool wrapNegatives,
                           double& r, bool& error) {
  // Each code becomes the pieces of its value's text: the text reads back
  // as the value itself (PlainNumberText), a negative one is "-" and the
  // magnitude, bracketed as "(0-x)" inside formulas.
  static thread_local std::vector<TFormulaPiece> spelt;
  spelt.clear();
  for (const TPiece& p : pieces) {
    if (p.Kind != 'f') {
      spelt.push_back(TFormulaPiece{p.Kind, p.Number});
      continue;
    }
    const double v = values.V[p.Field];
    if (!std::isfinite(v) || (v == 0 && std::signbit(v))) return false;
    if (v >= 0) {
      spelt.push_back(TFormulaPiece{'n', v});
    } else if (wrapNegatives) {
      spelt.insert(spelt.end(), {TFormulaPiece{'(', 0}, TFormulaPiece{'n', 0}, TFormulaPiece{'-', 0},
                                 TFormulaPiece{'n', -v}, TFormulaPiece{')', 0}});
    } else {
      spelt.insert(spelt.end(), {TFormulaPiece{'-', 0}, TFormulaPiece{'n', -v}});
    }
  }
  return StrCon->EvaluateFormulaPieces(spelt.data(), spelt.size(), r, error);
}

bool TGzCalcItem::EvaluateFormula(const TPayValues& values, double& r, bool& error) const {
  switch (form_) {
    case TForm::Number:
      r = number_;
      return true;
    case TForm::Pieces:
      return Evaluate(left_, values, true, r, error);
    default:
      return false;
  }
}

bool TGzCalcItem::EvaluateCondition(const TPayValues& values, bool& value) const {
  if (form_ == TForm::Always) {
    value = true;
    return true;
  }
  if (form_ != TForm::Comparison) return false;
  double a = 0, b = 0;
  bool ignored = false;
  if (!Evaluate(left_, values, false, a, ignored) || !Evaluate(right_, values, false, b, ignored)) return false;
  value = StrCon->CompareNumbers(compare_, a, b);
  return true;
}

namespace {

TGzFormulaRow ReadFormulaRow(TField* const* f) {
  TGzFormulaRow row;
  row.GnName = f[0]->AsString();
  row.Formulas = Items(f[1]->AsString());
  const AnsiString tjStr = f[2]->AsString();
  row.Conditions = Items(tjStr);
  row.GsRlt = f[3]->AsString();
  row.RltDesc = f[4]->AsString();
  row.StrDesc = f[5]->AsString();
  row.TjDesc = f[6]->AsString();
  row.LogText = CalcLogText(row.RltDesc, row.StrDesc, row.TjDesc);
  AnsiString first, second, third;
  StrCon->GetDelimitedField(tjStr, 1, first, '=');
  StrCon->GetDelimitedField(tjStr, 2, second, '=');
  StrCon->GetDelimitedField(tjStr, 3, third, '=');
  if (!first.empty() && !second.empty() && third.empty()) row.Prefix = first;
  for (size_t i = 0; i < row.Conditions.size(); ++i)
    row.ConditionItems.push_back(
        TGzCalcItem::Condition(!row.Prefix.empty() && i > 0 ? row.Prefix + "=" + row.Conditions[i] : row.Conditions[i]));
  for (const AnsiString& form : row.Formulas) row.FormulaItems.push_back(TGzCalcItem::Formula(form));
  return row;
}

// What running one formula row came to.
enum class TRowRun {
  Done,     // run (or not one of gn's rows)
  Stopped,  // a syntax error was shown: nothing is to be written
  Again,    // quick run only: a syntax error, to be shown by the long run
};

// One formula row of function gn over the working values.  With a trace
// (the long run) every item is evaluated as its text with the values put
// in, and the texts are kept for the error messages.  Without one (the
// quick run) items read into pieces are evaluated from them, the others as
// text, and a syntax error stops the run unshown: the long run from the
// same values comes to the same error with its message.
TRowRun RunFormulaRow(const TGzFormulaRow& row, const AnsiString& gn, TUdbTable* gzk, TCalcLog& log,
                      TPayValues& values, AnsiString* trace, TGzCalcOutcome& outcome) {
  const std::vector<AnsiString>& conds = row.Conditions;
  const std::vector<AnsiString>& forms = row.Formulas;
  const size_t nT = conds.size(), nG = forms.size();
  if (row.GnName != gn || !(nT == nG || nT + nG == 1)) return TRowRun::Done;
  if (log.On()) log.Write(gn, row.LogText);

  // Item i's condition; a formula without one (nT 0) never runs.  A row's
  // conditions fit on the stack but for lists longer than any written.
  constexpr size_t kFewGates = 64;
  bool few[kFewGates];
  std::unique_ptr<bool[]> many(nT > kFewGates ? new bool[nT] : nullptr);
  bool* const c = many ? many.get() : few;
  for (size_t i = 0; i < nT; ++i) {
    bool value = false;
    if (!trace && row.ConditionItems[i].EvaluateCondition(values, value)) {
      c[i] = value;
      continue;
    }
    AnsiString item = conds[i];
    if (!row.Prefix.empty() && i > 0) item = row.Prefix + "=" + item;
    if (item.empty() || item == " ") {
      c[i] = true;
      continue;
    }
    const AnsiString substituted = SubstituteFields(item, values, false);
    if (trace) *trace = "条件:" + substituted;
    bool error = false;
    StrCon->EvaluateCondition(substituted, gzk, value, error);
    if (error) {
      if (!trace) return TRowRun::Again;
      ShowMessage("条件公式有错！条件:" + substituted);
      outcome = TGzCalcOutcome::ConditionError;
      return TRowRun::Stopped;
    }
    c[i] = value;
  }

  for (size_t i = 0; i < nG; ++i) {
    if (i >= nT || !c[i]) continue;
    double r = 0;
    bool error = false;
    if (trace || !row.FormulaItems[i].EvaluateFormula(values, r, error)) {
      r = 0;
      error = false;
      if (!TryStrToFloat(forms[i], r)) {
        const AnsiString substituted = SubstituteFields(forms[i], values, true);
        if (trace) *trace += "计算:" + substituted;
        StrCon->EvaluateFormula(substituted, gzk, r, error);
      }
    }
    if (error) {
      if (!trace) return TRowRun::Again;
      ShowMessage("计算公式有错！" + *trace + "\r" + forms[i]);
      outcome = TGzCalcOutcome::FormulaError;
      return TRowRun::Stopped;
    }
    values.V[ResultIndexChecked(row.GsRlt)] = RoundToCents(r);
    if (trace) *trace += "结果:" + row.GsRlt;
  }
  return TRowRun::Done;
}

}  // namespace

const std::vector<TGzFormulaRow>* TGzCalcFormulas::Current(TUdbTable* js) {
  asked_ = 0;
  if (!js->Active() || js->State() != dsBrowse) return nullptr;
  asked_ = js->ChangeStampSinceLastLook();
  if (asked_ == 0 || js != table_ || asked_ != stamp_ || js->IndexName() != index_) return nullptr;
  return &rows_;
}

void TGzCalcFormulas::Keep(TUdbTable* js, std::vector<TGzFormulaRow> rows) {
  table_ = nullptr;
  if (asked_ == 0) return;
  rows_ = std::move(rows);
  table_ = js;
  stamp_ = asked_;
  index_ = js->IndexName();
}

namespace {

// The rows of function gn over the working values: Written when every row
// ran, else the syntax error that was shown.
TGzCalcOutcome RunFunction(const TGzCalcTables& t, const AnsiString& gn, TCalcLog& log, TPayValues& values) {
  AnsiString trace;
  TGzCalcOutcome outcome = TGzCalcOutcome::Written;
  TUdbTable* js = t.JsGsk;
  {
    // The formula editor's row loader need not follow the walk.
    TControlsDisabler quiet(js);
    // Switching the filter off moves to the first row (and posts a row in
    // edit); over a run an unfiltered table whose rows are kept need not.
    if (!t.Formulas || js->Filtered()) js->SetFiltered(false);
    const std::vector<TGzFormulaRow>* kept = t.Formulas ? t.Formulas->Current(js) : nullptr;
    if (kept) {
      // The quick run; on a syntax error the long run from the same
      // values makes the message (calc.log has the rows' lines already).
      const TPayValues start = values;
      for (const TGzFormulaRow& row : *kept) {
        if (RunFormulaRow(row, gn, t.Gzk, log, values, nullptr, outcome) == TRowRun::Done) continue;
        values = start;
        TCalcLog noLog{AnsiString()};
        for (const TGzFormulaRow& again : *kept)
          if (RunFormulaRow(again, gn, t.Gzk, noLog, values, &trace, outcome) != TRowRun::Done) return outcome;
        break;
      }
    } else {
      TField* const f[] = {js->FieldByName("GNNAME"),    js->FieldByName("GSSTR"),     js->FieldByName("TJSTR"),
                           js->FieldByName("GSRLT"),     js->FieldByName("GSRLTDESC"), js->FieldByName("GSSTRDESC"),
                           js->FieldByName("TJDESC")};
      // Kept when the walk got to the end: every row, those of other
      // functions too.
      std::vector<TGzFormulaRow> rows;
      bool whole = true;
      for (js->First(); !js->Eof(); js->Next()) {
        rows.push_back(ReadFormulaRow(f));
        if (RunFormulaRow(rows.back(), gn, t.Gzk, log, values, &trace, outcome) != TRowRun::Done) {
          whole = false;
          break;
        }
      }
      if (t.Formulas && whole) t.Formulas->Keep(js, std::move(rows));
      if (!whole) return outcome;
    }
  }
  return TGzCalcOutcome::Written;
}

}  // namespace

TGzCalcOutcome GzCalcRow(const TGzCalcTables& t, const AnsiString& gn, const AnsiString& logPath) {
  TCalcLog log(logPath);
  TPayValues values;
  if (!PayPlaces().Read(t.Gzk, values.V + 1)) {
    TPayFields& fields = PayFields();
    for (int k = 1; k <= kPayFieldCount; ++k) values.V[k] = fields.Get(t.Gzk, k)->AsFloat();
  }
  const TGzCalcOutcome outcome = RunFunction(t, gn, log, values);
  // The log's lines are in the file before anything is written back: a
  // log that cannot be written leaves the row as it was.
  log.Flush();
  if (outcome == TGzCalcOutcome::Written) WriteBack(t, values);
  return outcome;
}

}  // namespace payroll
