// TrbParser, TrbVariables, TrbFunctionSplitter (format and rules in
// ReportParser.h).
#include "report/ReportParser.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/core/AnsiText.h"
#include "platform/core/DateTime.h"
#include "platform/core/Exceptions.h"
#include "platform/core/NumFormat.h"
#include "platform/core/ScopeGuards.h"
#include "platform/core/Strings.h"
#include "report/ReportInterpreter.h"

namespace {

using uchar = unsigned char;

// Byte at 1-based position i, 0 past the end.
char At(const AnsiString& s, int i) {
  // Returning '\0' outside 1..Length lets the scanners below peek at i + 1 or past the end without
  // bounds checks of their own.
  return i >= 1 && i <= s.Length() ? s[static_cast<size_t>(i - 1)] : '\0';
}

// A lead byte with its trail byte inside the text: both are one character.
bool IsPair(const AnsiString& s, int i) {
  // A lead byte that is the last byte of the text has no trail byte, so it counts as a single
  // byte. Callers step over a pair whole, so a trail byte that equals a quote, bracket or
  // delimiter is never read as one.
  return IsDBCSLeadByte(static_cast<uchar>(At(s, i))) && i < s.Length();
}

bool IsIdentifierDelimiter(char c) {
  // strchr also finds the terminating zero of its set, so '\0' has to be excluded by hand. Comma,
  // semicolon, both quote marks and ']' are not delimiters and stay inside a name.
  return std::strchr("\r ()*+-/<=>[", c) != nullptr && c != '\0';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsBinary(char c) {
  switch (c) {
    case '+': case '-': case '*': case '/': case '<': case '=': case '>':
    case rbop::kGreaterEq: case rbop::kLessEq: case rbop::kNotEqual:
    case rbop::kOr: case rbop::kAnd: case rbop::kMod:
      return true;
    default:
      return false;
  }
}

bool IsUnary(char c) {
  switch (c) {
    case rbop::kInt: case rbop::kFrac: case rbop::kStr: case rbop::kRound:
    case rbop::kNot: case rbop::kNeg: case rbop::kPlus:
      return true;
    default:
      return false;
  }
}

// Matches the upper-cased token against the word operators. A result of 0 means the token is no
// operator, which ToPostfix tests as false.
char KeywordOperator(const AnsiString& upper) {
  static const std::pair<const char*, char> kWords[] = {
      {"INT", rbop::kInt}, {"FRAC", rbop::kFrac}, {"ROUND", rbop::kRound},
      {"OR", rbop::kOr},   {"AND", rbop::kAnd},   {"NOT", rbop::kNot},
      {"STR", rbop::kStr}, {"MOD", rbop::kMod}};
  for (const auto& [word, code] : kWords)
    if (upper == word) return code;
  return 0;
}

// Expects the opening quote at position 1 and drops it, drops a closing quote when there is one,
// and turns each doubled quote into one: 'it''s' (7 bytes) gives it's.
AnsiString Unquote(const AnsiString& quoted) {
  AnsiString r;
  int n = quoted.Length();
  int end = n >= 2 && quoted[static_cast<size_t>(n - 1)] == '\'' ? n - 1 : n;
  for (int i = 2; i <= end; ++i) {
    char c = At(quoted, i);
    r += c;
    if (c == '\'' && At(quoted, i + 1) == '\'') ++i;
  }
  return r;
}

// Both ',' and '.' become the locale's decimal separator, so 1,5 and 1.5 each read as one and a
// half under any locale.
Variant NumberOperand(AnsiString token) {
  const TFormatSettings& fs = DefaultFormatSettings();
  for (char& c : token)
    if (c == ',' || c == '.') c = fs.DecimalSeparator;
  return Variant(StrToFloat(token, fs));
}

// The condition of IF as a number, without a detour through its text:
// True is -1, Null and Unassigned are 0.
double ConditionValue(const Variant& v) {
  if (v.IsNull() || v.IsEmpty()) return 0;
  return v.AsDouble();
}

// INT and FRAC first snap a value lying within 1E-10 of a whole number.
double Snapped(double x) {
  // Example: 2.99999999999 lies within 1E-10 of 3, so INT gives 3 and FRAC gives 0, not 2 and
  // almost 1.
  double r = std::round(x);
  return std::fabs(x - r) < 1e-10 ? r : x;
}

// The result is the number 1 or 0, not a Boolean, so comparison results can be added and
// multiplied the way OR and AND below need. An unknown code gives 0.
Variant Compare(char op, const Variant& a, const Variant& b) {
  bool r = false;
  switch (op) {
    case '>': r = a > b; break;
    case '<': r = a < b; break;
    case '=': r = a == b; break;
    case rbop::kNotEqual: r = a != b; break;
    case rbop::kGreaterEq: r = a >= b; break;
    case rbop::kLessEq: r = a <= b; break;
  }
  return Variant(r ? 1 : 0);
}

// OR is computed as addition and AND as multiplication, so with truth values 1 and 0, 1 OR 1 is 2
// and 1 AND 0 is 0. IF and NOT test such results only against zero. kMaxScriptText >> 20 turns the
// byte budget into the megabytes shown in the message.
Variant ApplyBinary(char op, const Variant& a, const Variant& b) {
  switch (op) {
    case '+': case rbop::kOr:
      // A joined text is refused before it is made when it would pass the
      // scripts' text budget (a number's text is short: counted as none).
      if ((a.IsString() || b.IsString()) &&
          (a.IsString() ? a.AsString().size() : 0) + (b.IsString() ? b.AsString().size() : 0) >
              TrbInterpretator::kMaxScriptText)
        throw ETextBudget("表达式生成的文本超过 " +
                          IntToStr(static_cast<long long>(TrbInterpretator::kMaxScriptText >> 20)) + " MB，已停止运行。");
      return a + b;
    case '-': return a - b;
    case '*': case rbop::kAnd: return a * b;
    case '/':
      // A zero divisor gives 0 here rather than an error; MOD below raises instead.
      if (b == Variant(0)) return Variant(0);
      return a / b;
    case rbop::kMod:
      // A Null divisor is passed on to the Variant operator rather than being treated as zero.
      if (!b.IsNull() && b == Variant(0)) throw EDivByZero("MOD by zero");
      return a % b;
    default:
      return Compare(op, a, b);
  }
}

Variant ApplyUnary(char op, const Variant& x) {
  switch (op) {
    case rbop::kInt: {
      double v = Snapped(x.AsDouble());
      return Variant(std::trunc(v));
    }
    case rbop::kFrac: {
      double v = Snapped(x.AsDouble());
      return Variant(v - std::trunc(v));
    }
    case rbop::kRound: {
      double v = std::nearbyint(x.AsDouble());  // halves to even
      // Written as a negated range test so that a NaN, which fails every comparison, is refused as
      // well.
      if (!(v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max()))
        throw EParserError("ROUND: " + FloatToStr(x.AsDouble()) + " is outside the integer range");
      return Variant(static_cast<int>(v));
    }
    case rbop::kNeg: return -x;
    // Only a value equal to 0 counts as false: NOT 0 is 1, while NOT 2 and NOT -1 are both 0.
    case rbop::kNot: return Variant(x == Variant(0) ? 1 : 0);
    case rbop::kStr: return Variant(VarToStr(x));
    default: return x;  // sign +
  }
}

}  // namespace

// ---- token readers ----

AnsiString TrbParser::GetIdentifier(const AnsiString& text, int& pos) {
  // Skips leading blanks and control bytes, then reads up to the first delimiter and leaves pos on
  // it. The result is empty when pos already stands on a delimiter. Double quotes let a name hold
  // delimiters: in "Sales Tax"+1 the space comes after one quote and is kept, and the name ends at
  // '+', giving "Sales Tax". A delimiter that is the last byte still ends the name.
  int n = text.Length();
  while (pos <= n && static_cast<uchar>(At(text, pos)) <= ' ') ++pos;
  int start = pos;
  int quotes = 0;
  while (pos <= n) {
    if (IsPair(text, pos)) {
      pos += 2;
      continue;
    }
    char c = At(text, pos);
    if (c == '"') ++quotes;
    if (IsIdentifierDelimiter(c)) {
      // Inside an odd number of double quotes a delimiter is part of the name.
      if (quotes % 2 == 1 && pos < n) {
        ++pos;
        continue;
      }
      break;
    }
    ++pos;
  }
  return text.SubString(start, pos - start);
}

// pos must stand on the opening quote. Returns the literal with both quotes and with doubled
// quotes left doubled, which Unquote undoes, and moves pos past the closing quote. For 'a''b'+1
// read from 1 it returns 'a''b' and pos becomes 7.
AnsiString TrbParser::GetQuotedString(const AnsiString& text, int& pos) {
  int n = text.Length();
  int start = pos;
  int i = pos + 1;
  while (i <= n) {
    if (IsPair(text, i)) {
      i += 2;
      continue;
    }
    if (At(text, i) == '\'') {
      if (At(text, i + 1) == '\'') {
        i += 2;
        continue;
      }
      pos = i + 1;
      return text.SubString(start, pos - start);
    }
    ++i;
  }
  throw EParserError("Unterminated string in: " + text);
}

// pos must stand on the opening parenthesis. Splits only on commas at depth 1, ignores commas and
// parentheses inside single quotes, and returns the parameters as raw text with their spaces. F(1,
// G(2,3), 'x,y') gives 1, then G(2,3) and 'x,y' each with a leading space, and leaves pos just
// past the closing parenthesis. Parameters that are not given come back empty.
void TrbParser::GetFunctionParams(const AnsiString& text, int& pos, AnsiString& p1,
                                  AnsiString& p2, AnsiString& p3) {
  p1.clear();
  p2.clear();
  p3.clear();
  int n = text.Length();
  int depth = 1;
  int argNo = 0;
  int argStart = pos + 1;
  bool quoted = false;
  for (int i = pos + 1; i <= n; ++i) {
    if (IsPair(text, i)) {
      ++i;
      continue;
    }
    char c = At(text, i);
    if (c == '\'') {
      quoted = !quoted;
      continue;
    }
    if (quoted) continue;
    if (c == '(') {
      ++depth;
    } else if (c == ',' && depth == 1) {
      (argNo == 0 ? p1 : p2) = text.SubString(argStart, i - argStart);
      ++argNo;
      argStart = i + 1;
    } else if (c == ')' && --depth == 0) {
      AnsiString last = text.SubString(argStart, i - argStart);
      if (argNo == 0) p1 = last;
      else if (argNo == 1) p2 = last;
      else if (argNo == 2) p3 = last;
      else throw EParserError("More than three arguments in: " + text.SubString(1, i));
      pos = i + 1;
      return;
    }
  }
  throw EParserError("Need \")\" here: " + text);
}

// start must stand on '['; otherwise the result is empty and stop keeps its value. Counts nested
// brackets outside either kind of quote, sets stop to the matching ']' and returns what lies
// between the outer pair. For [a[1]]+2 read from 1, stop becomes 6 and the result is a[1].
AnsiString GetBracketedVariable(const AnsiString& text, int& start, int& stop) {
  if (At(text, start) != '[') return AnsiString();
  int n = text.Length();
  int depth = 0;
  bool single = false, dbl = false;
  for (int i = start; i <= n; ++i) {
    if (IsPair(text, i)) {
      ++i;
      continue;
    }
    char c = At(text, i);
    if (c == '\'' && !dbl) {
      single = !single;
    } else if (c == '"' && !single) {
      dbl = !dbl;
    } else if (!single && !dbl) {
      if (c == '[') {
        ++depth;
      } else if (c == ']' && --depth == 0) {
        stop = i;
        return text.SubString(start + 1, stop - start - 1);
      }
    }
  }
  throw EParserError("Need \"]\" here: " + text.SubString(start, n - start + 1));
}

// A smaller number binds tighter. ToPostfix pops while the incoming priority is at least that of
// the top, so equal priorities pop and associate to the left: 8-3-2 becomes 8 3 - 2 - and yields
// 3. '(' ranks above every operator, so nothing pops past it. INT, FRAC, STR and ROUND rank 0 and
// are popped by any binary operator that follows them.
int OperatorPriority(char code) {
  switch (code) {
    case '(': return 5;
    case ')': return 4;
    case '>': case '<': case '=':
    case rbop::kGreaterEq: case rbop::kLessEq: case rbop::kNotEqual: return 3;
    case '+': case '-': case rbop::kNeg: case rbop::kPlus: return 2;
    case '*': case '/': case rbop::kOr: case rbop::kAnd: case rbop::kNot: case rbop::kMod:
      return 1;
    default: return 0;
  }
}

// ---- infix to postfix ----

AnsiString TrbParser::ToPostfix(const AnsiString& s) const {
  // Converts infix to postfix with an operator stack. Operands are written with a following space,
  // operators as their one-byte codes, and function calls as their whole call text. A ';' ends the
  // expression and the rest is ignored. Example: 2+3*4 gives 2 3 4 *+, because '*' binds tighter
  // and does not pop '+'.
  AnsiString out;
  std::string stack;  // top at the back
  // Decides whether '+' or '-' is a sign: at the start, after '(' or after another operator they
  // become the prefix codes kPlus and kNeg.
  bool lastWasOperand = false;
  auto operatorStep = [&](char op) {
    if (!lastWasOperand) {
      if (op == '-') op = rbop::kNeg;
      else if (op == '+') op = rbop::kPlus;
    }
    // A prefix operator applies to what follows it, so it never pops the
    // operator before it ("2*-3" is 2 times minus 3, not "(2*)-3").
    if (!IsUnary(op)) {
      while (!stack.empty() && OperatorPriority(op) >= OperatorPriority(stack.back())) {
        out += stack.back();
        stack.pop_back();
      }
    }
    stack += op;
    lastWasOperand = false;
  };

  int n = s.Length();
  int i = 1;
  while (i <= n) {
    char c = At(s, i);
    if (static_cast<uchar>(c) <= ' ') {
      ++i;
      continue;
    }
    if (c == ';') break;
    if (c == '(') {
      stack += '(';
      lastWasOperand = false;
      ++i;
      continue;
    }
    if (c == ')') {
      // A ')' with no '(' on the stack is skipped. Otherwise the operators above the '(' are
      // written top first and the '(' itself is dropped.
      size_t open = stack.rfind('(');
      if (open != std::string::npos) {
        for (size_t k = stack.size(); k > open + 1; --k) out += stack[k - 1];
        stack.resize(open);
      }
      ++i;
      continue;
    }
    if (std::strchr("*+-/<=>", c)) {
      char op = c;
      char next = At(s, i + 1);
      if (c == '<' && next == '>') op = rbop::kNotEqual, ++i;
      else if (c == '>' && next == '=') op = rbop::kGreaterEq, ++i;
      else if (c == '<' && next == '=') op = rbop::kLessEq, ++i;
      operatorStep(op);
      ++i;
      continue;
    }

    int begin = i;
    AnsiString token;
    // A '%' and the byte after it are kept as a prefix of the operand that follows them.
    if (c == '%') {
      token = s.SubString(i, 2);
      i += 2;
    }
    if (At(s, i) == '\'') {
      token += GetQuotedString(s, i);
    } else if (At(s, i) == '[') {
      int stop = i;
      token += "[" + GetBracketedVariable(s, i, stop) + "]";
      i = stop + 1;
    } else {
      token += GetIdentifier(s, i);
      if (At(s, i) == '[') {
        int start = i, stop = i;
        token += "[" + GetBracketedVariable(s, start, stop) + "]";
        i = stop + 1;
      }
    }
    if (i == begin) ++i;  // nothing readable here; never loop on one byte
    if (token.empty()) continue;
    char first = token[0];
    // Numbers are copied as written; NumberOperand later accepts either decimal separator.
    if (IsDigit(first) || first == ',' || first == '.') {
      out += token + ' ';
      lastWasOperand = true;
      continue;
    }
    // Word operators such as AND, MOD or NOT take the same operator step as symbols and are
    // matched in any case.
    if (char op = KeywordOperator(AnsiUpperCase(token))) {
      operatorStep(op);
      continue;
    }
    lastWasOperand = true;
    // A name followed by '(' is a function call. Here GetFunctionParams only finds where the call
    // ends, raising on an unclosed call or on four arguments. The whole call text is written with
    // no trailing space and is evaluated later by Operand.
    if (At(s, i) == '(') {
      int start = i;
      AnsiString p1, p2, p3;
      GetFunctionParams(s, i, p1, p2, p3);
      out += token + s.SubString(start, i - start);
      continue;
    }
    out += token + ' ';
  }
  // Operators still on the stack are written top first.
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) out += *it;
  return out;
}

// ---- evaluation ----

Variant TrbParser::CalcPostfix(const AnsiString& s) const {
  // Evaluates ToPostfix output on a value stack. The end of each operand is found with the same
  // readers ToPostfix used, and Operand then evaluates its text. A binary operator replaces the
  // lower of the top two values with its result. For 2 3 4 *+ the stack goes 2, 3, 4, then 2, 12,
  // then 14.
  std::vector<Variant> stack;
  auto need = [&](size_t count, char op) {
    if (stack.size() < count)
      throw EParserError("Missing operand in expression: " + s);
  };
  int n = s.Length();
  int i = 1;
  while (i <= n) {
    char c = At(s, i);
    // Unary plus leaves its operand unchanged, so it is skipped rather than applied.
    if (c == ' ' || c == rbop::kPlus) {
      ++i;
      continue;
    }
    if (IsBinary(c)) {
      need(2, c);
      Variant b = std::move(stack.back());
      stack.pop_back();
      stack.back() = ApplyBinary(c, stack.back(), b);
      ++i;
      continue;
    }
    if (IsUnary(c)) {
      need(1, c);
      stack.back() = ApplyUnary(c, stack.back());
      ++i;
      continue;
    }
    int start = i;
    if (c == '%') i += 2;
    if (At(s, i) == '\'') {
      GetQuotedString(s, i);
    } else if (At(s, i) == '[') {
      int stop = i, from = i;
      GetBracketedVariable(s, from, stop);
      i = stop + 1;
    } else {
      GetIdentifier(s, i);
      if (At(s, i) == '[') {
        int from = i, stop = i;
        GetBracketedVariable(s, from, stop);
        i = stop + 1;
      } else if (At(s, i) == '(') {
        AnsiString p1, p2, p3;
        GetFunctionParams(s, i, p1, p2, p3);
      }
    }
    if (i == start) {  // a stray control byte: not an operand
      ++i;
      continue;
    }
    stack.push_back(Operand(s.SubString(start, i - start)));
  }
  // An empty expression gives 0; otherwise the value at the bottom of the stack is returned.
  return stack.empty() ? Variant(0) : stack.front();
}

// Chooses by the token's shape, in this order: a quoted literal, a number, TRUE or FALSE in any
// case, [name] passed to OnGetValue with its brackets stripped and its case kept, name[index]
// rewritten as a GETARRAY call, name(...) sent to CallFunction, and any other name passed
// upper-cased to OnGetValue. Without the matching handler the value stays a default-constructed
// Variant.
Variant TrbParser::Operand(const AnsiString& token) const {
  char first = token[0];
  if (first == '\'') return Variant(Unquote(token));
  if (IsDigit(first) || first == ',' || first == '.') return NumberOperand(token);
  AnsiString upper = AnsiUpperCase(token);
  if (upper == "TRUE") return Variant(true);
  if (upper == "FALSE") return Variant(false);
  Variant value;
  if (first == '[') {
    if (OnGetValue) OnGetValue(token.SubString(2, token.Length() - 2), value);
    return value;
  }
  if (token.back() == ']') {  // indexed name: name[index]
    // For A[2], GetIdentifier stops on '[' with open at 2, so the name is A, the index is 2, and
    // the call evaluated is GETARRAY(A, 2).
    int open = 1;
    GetIdentifier(token, open);
    AnsiString name = token.SubString(1, open - 1);
    AnsiString index = token.SubString(open + 1, token.Length() - open - 1);
    return Calc("GETARRAY(" + name + ", " + index + ")");
  }
  if (token.back() == ')') return CallFunction(token);
  if (OnGetValue) OnGetValue(upper, value);
  return value;
}

// COPY, IF, STRTODATE and STRTOTIME are built in and evaluate their own parameter texts through
// Calc. COPY takes 1-based positions: COPY('abcdef', 2, 3) is bcd. IF evaluates only the branch it
// picks, after truncating the condition: 0.5 selects the third parameter and True (-1) the second.
// Any other name goes to OnFunction with the three parameters as unevaluated text.
Variant TrbParser::CallFunction(const AnsiString& call) const {
  int pos = 1;
  AnsiString name = AnsiUpperCase(GetIdentifier(call, pos));
  AnsiString p1, p2, p3;
  GetFunctionParams(call, pos, p1, p2, p3);
  if (name == "COPY") {
    AnsiString text = VarToStr(Calc(p1));
    int from = StrToInt(VarToStr(Calc(p2)));
    int count = StrToInt(VarToStr(Calc(p3)));
    return Variant(text.SubString(from, count));
  }
  if (name == "IF") {
    double cond = ConditionValue(Calc(p1));
    return std::trunc(cond) == 0 ? Calc(p3) : Calc(p2);
  }
  if (name == "STRTODATE") return Variant(StrToDate(VarToStr(Calc(p1))));
  if (name == "STRTOTIME") return Variant(StrToTime(VarToStr(Calc(p1))));
  Variant value;
  if (OnFunction) OnFunction(name, Variant(p1), Variant(p2), Variant(p3), value);
  return value;
}

// ---- TrbVariables ----

int TrbVariables::IndexOf(const AnsiString& name) const {
  // Names match in any case. A sorted list is searched by binary search, which relies on
  // SetVariable, SetName and SetSorted re-sorting after they change names; otherwise the search is
  // linear. -1 means the name is absent.
  if (sorted_) {
    auto it = std::lower_bound(items_.begin(), items_.end(), name, [](const auto& item, const AnsiString& key) {
      return AnsiCompareText(item.first, key) < 0;
    });
    if (it != items_.end() && AnsiCompareText(it->first, name) == 0)
      return static_cast<int>(it - items_.begin());
    return -1;
  }
  for (size_t k = 0; k < items_.size(); ++k)
    if (AnsiCompareText(items_[k].first, name) == 0) return static_cast<int>(k);
  return -1;
}

// An unknown name gives Null, whereas Value with a bad index gives 0.
Variant TrbVariables::Variable(const AnsiString& name) const {
  int k = IndexOf(name);
  return k < 0 ? Variant::Null() : items_[static_cast<size_t>(k)].second;
}

void TrbVariables::SetVariable(const AnsiString& name, const Variant& value) {
  int k = IndexOf(name);
  // A name already present, in any case, keeps its stored spelling and only takes the new value.
  if (k >= 0) {
    items_[static_cast<size_t>(k)].second = value;
    return;
  }
  items_.emplace_back(name, value);
  // Re-sorting after the append keeps the binary search in IndexOf valid.
  if (sorted_) Sort();
}

Variant TrbVariables::Value(int index) const {
  if (index < 0 || index >= Count()) return Variant(0);
  return items_[static_cast<size_t>(index)].second;
}

void TrbVariables::SetValue(int index, const Variant& value) {
  if (index >= 0 && index < Count()) items_[static_cast<size_t>(index)].second = value;
}

AnsiString TrbVariables::Name(int index) const {
  if (index < 0 || index >= Count()) return AnsiString();
  return items_[static_cast<size_t>(index)].first;
}

void TrbVariables::SetName(int index, const AnsiString& name) {
  if (index < 0 || index >= Count()) return;
  items_[static_cast<size_t>(index)].first = name;
  // Renaming to a name that is already present merges the two on re-sort: the entry that came
  // earlier in the list stays and the other is lost.
  if (sorted_) Sort();
}

void TrbVariables::Delete(int index) {
  if (index >= 0 && index < Count()) items_.erase(items_.begin() + index);
}

// Turning sorting off keeps the current order; turning it on sorts the list and drops duplicate
// names.
void TrbVariables::SetSorted(bool sorted) {
  sorted_ = sorted;
  if (sorted_) Sort();
}

void TrbVariables::Sort() {
  // stable_sort keeps entries with equal names in their previous order, so unique keeps the first
  // of each run.
  std::stable_sort(items_.begin(), items_.end(), [](const auto& a, const auto& b) {
    return AnsiCompareText(a.first, b.first) < 0;
  });
  // A sorted list holds each name once: later duplicates are dropped.
  items_.erase(std::unique(items_.begin(), items_.end(),
                           [](const auto& a, const auto& b) { return AnsiCompareText(a.first, b.first) == 0; }),
               items_.end());
}

// ---- TrbFunctionSplitter ----

void TrbFunctionSplitter::SplitVariable(const AnsiString& name) {
  // expanding_ holds the chain of variables being expanded. Meeting a name already on it means A
  // leads to B and back to A, and that branch stops there. The same variable reached along two
  // separate paths is expanded each time.
  for (const AnsiString& e : expanding_)
    if (AnsiCompareText(e, name) == 0) return;  // a variable that leads back to itself
  expanding_.push_back(name);
  {
    // The name is popped even when Split raises, so a failed expansion does not block that name
    // later.
    TScopeExit popExpanding([&] { expanding_.pop_back(); });
    Split(VarToStr(variables_->Variable(name)));
  }
}

// Walks the text from left to right, expands variables into their stored expressions, and adds to
// splitTo_ each call whose name is in matchFuncs_. Arguments are split before the call itself is
// added, so inner calls come first: with SUM and MAX listed, SUM(A) + MAX(SUM(B)) adds SUM(A),
// SUM(B), then MAX(SUM(B)). matchFuncs_ and splitTo_ must be set; variables_ may be null.
void TrbFunctionSplitter::Split(const AnsiString& expression) {
  AnsiString s = expression.Trim();
  int n = s.Length();
  int i = 1;
  while (i <= n) {
    int begin = i;
    if (At(s, i) == '[') {
      int start = i, stop = i;
      AnsiString inner = GetBracketedVariable(s, start, stop);
      // A bracketed name that holds a stored variable is expanded; any other bracket content is
      // split as an expression of its own.
      if (variables_ && variables_->IndexOf(inner) >= 0) SplitVariable(inner);
      else Split(inner);
      i = stop + 1;
      continue;
    }
    AnsiString name = TrbParser::GetIdentifier(s, i);
    // A bare group in parentheses arrives here with an empty name, and its content is split like
    // the arguments of a call.
    if (At(s, i) == '(') {
      AnsiString p1, p2, p3;
      TrbParser::GetFunctionParams(s, i, p1, p2, p3);
      Split(p1);
      Split(p2);
      Split(p3);
      if (matchFuncs_->IndexOf(AnsiUpperCase(name.Trim())) >= 0)
        splitTo_->Add(s.SubString(begin, i - begin));
      continue;
    }
    if (!name.empty() && variables_ && variables_->IndexOf(name) >= 0) {
      SplitVariable(name);
      continue;
    }
    char c = At(s, i);
    // Operator bytes are stepped over. Any other byte that no reader consumed, such as a stray
    // ')', ends the walk, and the rest of the text is not split.
    if (c != '\0' && std::strchr("\r */+-<=>", c)) {
      ++i;
    } else if (name.empty() || i == begin) {
      break;
    }
  }
}
