// Built-in scalar functions; see ExprFunctions.h.
#include "sql/ExprFunctions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <vector>

#include "platform/core/AnsiText.h"
#include "platform/core/DateTime.h"
#include "platform/core/NumFormat.h"

namespace {

// Every failed argument check of the numeric and string functions ends here, naming the function
// as MathFunctionName or StringFunctionName gives it.
[[noreturn]] void RaiseInvalidParameter(const char* name) {
  throw EExpression(Format("Invalid parameter to %s", {name}));
}

// 1 January 0001 and the day after 31 December 9999 as day numbers.
constexpr double kFirstDay = -693593.0;
// The bound is half-open: TDecodeDateTimeExpr accepts d only when kFirstDay <= d < kPastLastDay,
// so any time of day on the last day still decodes.
constexpr double kPastLastDay = 2958466.0;

}  // namespace

// --- numeric functions ---------------------------------------------------------

const char* MathFunctionName(TMathFunction code) {
  // The names are in TMathFunction order so the code indexes them directly; a new code needs its
  // name at the same position.
  static const char* const kNames[] = {"TRUNC", "ROUND", "ABS", "ARCTAN", "COS",
                                       "EXP",   "FRAC",  "INT", "LN",     "PI",
                                       "SIN",   "SQR",   "SQRT", "POWER"};
  return kNames[code];
}

TExprType TMathExpression::ExprType() {
  // Only TRUNC and ROUND report an integer; every other code, PI and POWER included, reports a
  // float.
  return code_ == mfTrunc || code_ == mfRound ? ttInteger : ttFloat;
}

void TMathExpression::Check() {
  // The check runs once per node: checked_ is set only after a success, and a failure throws
  // before that, so a bad call throws on every evaluation.
  if (checked_) return;
  bool ok = true;
  if (code_ == mfPower) {
    ok = ParameterCount() == 2 && Param(0)->ExprType() != ttString &&
         Param(1)->ExprType() != ttString;
  } else if (code_ != mfPi) {
    // Every code but POWER and PI needs exactly one non-string argument; PI skips the check, so ok
    // stays true for it.
    ok = ParameterCount() == 1 && Param(0)->ExprType() != ttString;
  }
  if (!ok) RaiseInvalidParameter(MathFunctionName(code_));
  checked_ = true;
}

double TMathExpression::AsFloat() {
  Check();
  switch (code_) {
    case mfTrunc:
    // TRUNC and ROUND as floats go through the 32-bit integer result, so the float value is that
    // integer converted back.
    case mfRound: return AsInteger();
    case mfAbs: return std::fabs(Arg(0));
    case mfArcTan: return std::atan(Arg(0));
    case mfCos: return CheckedFloat(std::cos(Arg(0)));
    case mfExp: return CheckedFloat(std::exp(Arg(0)));
    case mfFrac: return Frac(Arg(0));
    case mfInt: return std::trunc(Arg(0));
    case mfLn: {
      double x = Arg(0);
      // LN of zero or a negative raises the invalid-operation error instead of returning the
      // library's infinity or NaN.
      if (x <= 0) throw EExpression(kMsgInvalidFloatOp);
      return std::log(x);
    }
    case mfPi: return 3.141592653589793;
    case mfSin: return CheckedFloat(std::sin(Arg(0)));
    case mfSqr: {
      double x = Arg(0);
      return CheckedFloat(x * x);
    }
    case mfSqrt: {
      double x = Arg(0);
      // The same holds for SQRT of a negative, where std::sqrt would give NaN.
      if (x < 0) throw EExpression(kMsgInvalidFloatOp);
      return std::sqrt(x);
    }
    case mfPower: {
      double x = Arg(0), y = Arg(1);
      // POWER(0, -1) would divide by zero, so the division error is raised before std::pow is
      // called.
      if (x == 0 && y < 0) throw EExpression(kMsgFloatDivByZero);
      return CheckedFloat(std::pow(x, y));  // exact where representable
    }
  }
  // Reached only for a value outside the enum, as each listed code returns from the switch.
  return 0;
}

int TMathExpression::AsInteger() {
  Check();
  switch (code_) {
    case mfTrunc: return TruncToInt32(Arg(0));
    case mfRound: return RoundToInt32(Arg(0));
    case mfAbs: {
      // ABS works on the integer value, not through the float: for -5, v is 4294967291, which
      // reads as negative in 32 bits, so 0u - v gives 5.
      auto v = static_cast<std::uint32_t>(Param(0)->AsInteger());
      return static_cast<int>(static_cast<std::int32_t>(v) < 0 ? 0u - v : v);  // |INT_MIN| wraps
    }
    // Other codes use the base class's conversion.
    default: return TExpression::AsInteger();
  }
}

// --- string functions ----------------------------------------------------------

const char* StringFunctionName(TStringFunction code) {
  static const char* const kNames[] = {"UPPER", "LOWER", "COPY", "POS",
                                       "LENGTH", "LTRIM", "RTRIM", "TRIM"};
  // Indexed by code like MathFunctionName, so the array must follow TStringFunction's order.
  return kNames[code];
}

AnsiString SqlCopy(const AnsiString& s, int start, int count) {
  // Example: SqlCopy("abcdef", 0, 3) starts at 1 and gives "abc"; SqlCopy("abc", 2, 10) gives "bc"
  // because substr stops at the end; SqlCopy("abc", 4, 1) gives "".
  if (start < 1) start = 1;
  if (count < 1 || start > static_cast<int>(s.size())) return AnsiString();
  // start is at least 1 here, so start - 1 cannot wrap when cast to size_t.
  return AnsiString(s.substr(static_cast<size_t>(start - 1), static_cast<size_t>(count)));
}

TExprType TStringExpression::ExprType() {
  return code_ == sfPos || code_ == sfLength ? ttInteger : ttString;
}

void TStringExpression::Check() {
  if (checked_) return;
  bool ok;
  switch (code_) {
    case sfCopy: {
      auto countable = [](TExprType t) { return t == ttInteger || t == ttBoolean; };
      // Only COPY's start and count are type-checked; POS and the one-argument functions check the
      // count alone.
      ok = ParameterCount() == 3 && countable(Param(1)->ExprType()) &&
           countable(Param(2)->ExprType());
      break;
    }
    case sfPos: ok = ParameterCount() == 2; break;
    default: ok = ParameterCount() == 1; break;
  }
  if (!ok) RaiseInvalidParameter(StringFunctionName(code_));
  checked_ = true;
}

namespace {

// Any byte up to and including space counts as blank, so tabs, newlines and other control bytes
// are trimmed too.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

AnsiString TrimEnds(const AnsiString& s, bool left, bool right) {
  size_t b = 0, e = s.size();
  if (left)
    while (b < e && IsBlank(s[b])) ++b;
  // A trail byte is 0x40 or above, so a byte <= 32 at the end is always a
  // character of its own.
  if (right)
    while (e > b && IsBlank(s[e - 1])) --e;
  // e never drops below b, so an all-blank string trims to an empty result.
  return AnsiString(s.substr(b, e - b));
}

}  // namespace

AnsiString TStringExpression::AsString() {
  Check();
  switch (code_) {
    case sfUpper: return AnsiUpperCase(Param(0)->AsString());
    case sfLower: return AnsiLowerCase(Param(0)->AsString());
    case sfCopy:
      return SqlCopy(Param(0)->AsString(), Param(1)->AsInteger(), Param(2)->AsInteger());
    case sfLTrim: return TrimEnds(Param(0)->AsString(), true, false);
    case sfRTrim: return TrimEnds(Param(0)->AsString(), false, true);
    case sfTrim: return TrimEnds(Param(0)->AsString(), true, true);
    default: return TExpression::AsString();
  }
}

int TStringExpression::ReadText(char* buffer, size_t room, size_t& length) {
  // -1 for any function other than COPY, before any check or read.
  if (code_ != sfCopy) return -1;
  Check();
  size_t whole = 0;
  // The argument fills buffer with its bytes and reports their count in whole; COPY then cuts
  // inside the same buffer.
  const int read = Param(0)->ReadText(buffer, room, whole);
  if (read < 0) return -1;
  // A result of 0 counts as a null text: its bytes are ignored and the copy is empty, yet 1 is
  // still returned.
  if (read == 0) whole = 0;
  // SqlCopy's clipping, over the bytes in the buffer.
  int start = Param(1)->AsInteger();
  const int count = Param(2)->AsInteger();
  if (start < 1) start = 1;
  length = 0;
  // length stays 0 when nothing is copied, which is how an empty copy is reported.
  if (count < 1 || start > static_cast<int>(whole)) return 1;
  const size_t from = static_cast<size_t>(start - 1);
  // Example: with "abcdef" in the buffer, start 3 and count 2 give from = 2 and length = min(2, 4)
  // = 2, so "cd" moves to the front.
  length = std::min(static_cast<size_t>(count), whole - from);
  // memmove, not memcpy, because source and destination overlap inside buffer.
  if (from > 0) std::memmove(buffer, buffer + from, length);
  return 1;
}

int TStringExpression::AsInteger() {
  Check();
  switch (code_) {
    case sfPos:
      // In MaxWidthMode POS does no search and gives the byte length of its second argument.
      if (MaxWidthMode()) return static_cast<int>(Param(1)->AsString().size());
      return AnsiPos(Param(0)->AsString(), Param(1)->AsString());
    // Bytes, not characters: a two-byte character counts 2.
    case sfLength: return static_cast<int>(Param(0)->AsString().size());
    default: return TExpression::AsInteger();
  }
}

AnsiString TLeftExpr::AsString() {
  AnsiString s = Param(0)->AsString();
  // Example: LEFT('hello', 3) copies from 1 for 3 and gives "hel"; a count below 1 gives "".
  return SqlCopy(s, 1, Param(1)->AsInteger());
}

AnsiString TRightExpr::AsString() {
  AnsiString s = Param(0)->AsString();
  int n = Param(1)->AsInteger();
  // In 64 bits: length - n + 1 must not wrap for a very negative n.
  std::int64_t start = static_cast<std::int64_t>(s.size()) - n + 1;
  // Example: RIGHT('hello', 2) gives start 5 - 2 + 1 = 4 and "lo"; RIGHT('hello', 9) gives start
  // -3, raised to 1, and the whole "hello".
  return SqlCopy(s, static_cast<int>(start < 1 ? 1 : start), n);
}

TASCIIExpr::TASCIIExpr(TParameterListPtr params) : TFunction(std::move(params)) {
  // Runs while parsing, so the type tested is the one the argument reports at creation.
  if (ParameterCount() != 1 || Param(0)->ExprType() != ttString)
    throw EExpression("ASCII: Incorrect argument");
}

int TASCIIExpr::AsInteger() {
  AnsiString s = Param(0)->AsString();
  // The cast to unsigned char keeps bytes of 0x80 and above in 128..255 rather than negative.
  return s.empty() ? 0 : static_cast<unsigned char>(s[0]);
}

// --- dates ---------------------------------------------------------------------

int TDecodeDateTimeExpr::AsInteger() {
  double d = Param(0)->AsFloat();
  // Written as a negated range test so a NaN fails it too; a day number out of range gives 0 for
  // every part, time parts included.
  if (!(d >= kFirstDay && d < kPastLastDay)) return 0;
  unsigned short y, mo, dd, h, mi, s, ms;
  DecodeDateTime(TDateTime(d), y, mo, dd, h, mi, s, ms);
  const unsigned short parts[] = {y, mo, dd, h, mi, s, ms};
  // parts follows TDateTimePart's order, so part_ indexes it directly.
  return parts[part_];
}

AnsiString TFormatDateTimeExpr::AsString() {
  AnsiString picture = Param(0)->AsString();
  // The picture comes first and the value second, read as a day number.
  return FormatDateTime(picture, TDateTime(Param(1)->AsFloat()));
}

AnsiString TFormatFloatExpr::AsString() {
  AnsiString picture = Param(0)->AsString();
  return FormatFloat(picture, Param(1)->AsFloat());
}

AnsiString TFormatExpr::AsString() {
  AnsiString format = Param(0)->AsString();
  std::vector<TVarRec> args;
  int n = ParameterCount();
  // ParameterCount includes the format itself, so values are arguments 1 to 20: a call with 25
  // values passes only the first 20.
  for (int i = 1; i < n && i <= 20; ++i) {
    TExpression* p = Param(i);
    switch (p->ExprType()) {
      // Each value's kind follows the argument's expression type, so FORMAT('%d', 1.5) passes a
      // float to %d.
      case ttString: args.emplace_back(AnsiString(p->AsString().substr(0, 255))); break;
      case ttFloat: args.emplace_back(p->AsFloat()); break;
      case ttInteger: args.emplace_back(p->AsInteger()); break;
      case ttBoolean: args.emplace_back(p->AsBoolean()); break;
    }
  }
  return Format(format, args);
}

// --- DECODE, MINOF, MAXOF ------------------------------------------------------

TDecodeExpr::TDecodeExpr(TParameterListPtr params) : TFunction(std::move(params)) {
  int n = ParameterCount();
  // The count is the tested value, the pairs and the default: DECODE(x, 1, 'a', 2, 'b', 'z') has
  // 6, while 1, 3 or 5 arguments are rejected.
  if (n < 2 || n % 2 != 0) throw EExpression("DECODE: Incorrect number of arguments");
}

TExpression* TDecodeExpr::Result() {
  TExpression* x = Param(0);
  int n = ParameterCount();
  TExprType t = x->ExprType();
  // Read the value once, in its own type.
  AnsiString sv;
  double fv = 0;
  int iv = 0;
  bool bv = false;
  switch (t) {
    case ttString: sv = x->AsString(); break;
    case ttFloat: fv = x->AsFloat(); break;
    case ttInteger: iv = x->AsInteger(); break;
    case ttBoolean: bv = x->AsBoolean(); break;
  }
  // Searches sit at odd positions with their results after them, stopping before the default: for
  // 6 parameters the searches are 1 and 3 and the default is 5.
  for (int pos = 1; pos < n - 1; pos += 2) {
    TExpression* search = Param(pos);
    bool equal = false;
    switch (t) {
      case ttString: equal = search->AsString() == sv; break;
      // Float searches must equal the value exactly, so a computed 0.1 + 0.2 does not match 0.3.
      case ttFloat: equal = search->AsFloat() == fv; break;
      case ttInteger: equal = search->AsInteger() == iv; break;
      case ttBoolean: equal = search->AsBoolean() == bv; break;
    }
    // The first match wins; later equal searches are never read.
    if (equal) return Param(pos + 1);
  }
  return Param(n - 1);
}

TExprType TDecodeExpr::ExprType() {
  int n = ParameterCount();
  // With only e and the default (n = 2) the default's type is taken; otherwise the first result's,
  // even when other results differ in type.
  return Param(n >= 4 ? 2 : n - 1)->ExprType();
}

AnsiString TDecodeExpr::AsString() {
  if (!MaxWidthMode()) return Result()->AsString();
  int n = ParameterCount();
  if (n < 4) return Param(n - 1)->AsString();
  AnsiString longest;
  // Results sit at 2, 4, ... before the default, which takes no part; with results 'ab' and 'xyz'
  // this gives 'xyz', and on equal lengths the first is kept.
  for (int pos = 2; pos < n - 1; pos += 2) {
    AnsiString s = Param(pos)->AsString();
    if (pos == 2 || s.size() > longest.size()) longest = std::move(s);
  }
  return longest;
}

TMinMaxOfExpr::TMinMaxOfExpr(TParameterListPtr params, bool isMin)
    : TFunction(std::move(params)), isMin_(isMin) {
  // Checked at creation, so MINOF() fails while parsing.
  if (ParameterCount() < 1) throw EExpression("MINOF, MAXOF: Incorrect number of arguments");
}

double TMinMaxOfExpr::AsFloat() {
  double r = Param(0)->AsFloat();
  for (int i = 1; i < ParameterCount(); ++i) {
    double v = Param(i)->AsFloat();
    // Strict comparisons keep the earlier argument on ties; every argument is read as a float, so
    // MAXOF(1, 2) is 2.0.
    if (isMin_ ? v < r : v > r) r = v;
  }
  return r;
}
