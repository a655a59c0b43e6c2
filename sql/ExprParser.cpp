// The expression parser's rule actions; the rules are in sql/ExprGrammar.y.
#include "sql/ExprParser.h"

#include "platform/core/AnsiText.h"
#include "platform/core/NumFormat.h"
#include "sql/ExprFunctions.h"
#include "sql/ExprLexer.h"

// Passed to TCustomParser as the name prefix of this grammar's tables.
const char* const kExprTablePrefix = "QExprYacc_";

namespace {

// The grammar's rules, in the order of sql/ExprGrammar.y (rule 1 first).
enum ExprRule {
  // Each value is the rule's number in the grammar, so reordering rules in ExprGrammar.y means
  // reordering this enum and RuleLengths together.
  rInput = 1,
  rLiteral, rIdent, rQualifiedIdent, rCast, rFloatCast, rIntegerCast, rBooleanCast, rIf, rCase,
  rBetween, rNotBetween, rIn, rNotIn, rLike, rNotLike, rNegate, rPlusSign, rNot,
  rExp, rMult, rDivide, rDiv, rMod, rAnd, rShl, rShr, rPlus, rMinus, rOr, rXor,
  rEq, rNEQ, rLT, rGT, rLE, rGE, rParens,
  rUInt, rSInt, rNumber, rString, rTrue, rFalse,
  rTypeString, rTypeFloat, rTypeInteger, rTypeBoolean,
  rNoArgs, rEmptyArgs, rArgs, rLParen, rFirstArg, rNextArg,
  rFirstWhen, rNextWhen, rNoElse, rElse, rNoEscape, rEscape,
  rRuleCount = rEscape
};

// One built-in name: kind picks the class, and code is its TMathFunction, TStringFunction or
// TDateTimePart, or for kMinMax and kLike a flag where 1 means MINOF or the NOT form.
struct TBuiltIn {
  const char* name;
  enum { kString, kMath, kLeft, kRight, kDatePart, kFormatDateTime, kFormatFloat, kFormat,
         kDecode, kMinMax, kLike, kAscii } kind;
  int code;
};

// In the order the names are compared.
const TBuiltIn kBuiltIns[] = {
    {"LTRIM", TBuiltIn::kString, sfLTrim},      {"RTRIM", TBuiltIn::kString, sfRTrim},
    {"TRIM", TBuiltIn::kString, sfTrim},        {"TRUNC", TBuiltIn::kMath, mfTrunc},
    {"ROUND", TBuiltIn::kMath, mfRound},        {"ABS", TBuiltIn::kMath, mfAbs},
    {"ARCTAN", TBuiltIn::kMath, mfArcTan},      {"COS", TBuiltIn::kMath, mfCos},
    {"SIN", TBuiltIn::kMath, mfSin},            {"EXP", TBuiltIn::kMath, mfExp},
    {"FRAC", TBuiltIn::kMath, mfFrac},          {"INT", TBuiltIn::kMath, mfInt},
    {"LN", TBuiltIn::kMath, mfLn},              {"PI", TBuiltIn::kMath, mfPi},
    {"SQR", TBuiltIn::kMath, mfSqr},            {"SQRT", TBuiltIn::kMath, mfSqrt},
    {"POWER", TBuiltIn::kMath, mfPower},        {"UPPER", TBuiltIn::kString, sfUpper},
    {"LOWER", TBuiltIn::kString, sfLower},      {"COPY", TBuiltIn::kString, sfCopy},
    {"SUBSTRING", TBuiltIn::kString, sfCopy},   {"POS", TBuiltIn::kString, sfPos},
    {"CHARINDEX", TBuiltIn::kString, sfPos},    {"LENGTH", TBuiltIn::kString, sfLength},
    {"LEFT", TBuiltIn::kLeft, 0},               {"RIGHT", TBuiltIn::kRight, 0},
    {"YEAR", TBuiltIn::kDatePart, dpYear},      {"MONTH", TBuiltIn::kDatePart, dpMonth},
    {"DAY", TBuiltIn::kDatePart, dpDay},        {"HOUR", TBuiltIn::kDatePart, dpHour},
    {"MIN", TBuiltIn::kDatePart, dpMin},        {"SEC", TBuiltIn::kDatePart, dpSec},
    {"MSEC", TBuiltIn::kDatePart, dpMSec},      {"FORMATDATETIME", TBuiltIn::kFormatDateTime, 0},
    {"FORMATFLOAT", TBuiltIn::kFormatFloat, 0}, {"FORMAT", TBuiltIn::kFormat, 0},
    {"DECODE", TBuiltIn::kDecode, 0},           {"MINOF", TBuiltIn::kMinMax, 1},
    {"MAXOF", TBuiltIn::kMinMax, 0},            {"SQLLIKE", TBuiltIn::kLike, 0},
    {"SQLNOTLIKE", TBuiltIn::kLike, 1},         {"ASCII", TBuiltIn::kAscii, 0},
};

// '.' as decimal and ',' as thousands separator regardless of the process settings, so a literal
// such as 1.5 reads the same under any locale.
TFormatSettings DotSettings() {
  TFormatSettings fs = DefaultFormatSettings();
  fs.DecimalSeparator = '.';
  fs.ThousandSeparator = ',';
  return fs;
}

}  // namespace

// The listed token kinds and etIllegal go to TCustomParser; the hook and width mode are kept for
// Identifier.
TExprParser::TExprParser(TExprIdentifierHook hook, bool maxWidthMode)
    : TCustomParser(kExprTablePrefix, {etComment, etBlank, etTab, etNewLine}, etIllegal),
      hook_(std::move(hook)), maxWidthMode_(maxWidthMode) {}

TExprParser::~TExprParser() = default;

const std::vector<int>& TExprParser::RuleLengths() {
  // One entry per rule in ExprRule order, counting the symbols on its right side; empty rules such
  // as rNoArgs have 0. The static_assert pins the enum's last value at 60, matching the 60
  // entries.
  static const std::vector<int> kLengths = {
      1,                                                    // input
      1, 2, 4, 6, 2, 2, 2, 2, 4, 5, 6, 3, 4, 4, 5, 2, 2, 2,  // expr forms
      3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,                   // binary operators
      3, 3, 3, 3, 3, 3,                                     // comparisons
      3,                                                    // ( e )
      1, 1, 1, 1, 1, 1,                                     // literals
      1, 1, 1, 1,                                           // cast types
      0, 2, 3, 1, 1, 3,                                     // argument lists
      4, 5, 0, 2, 0, 2};                                    // CASE, ELSE, ESCAPE
  static_assert(rRuleCount == 60);
  return kLengths;
}

TExpressionPtr TExprParser::TakeResult() {
  // A result needs exactly one non-null expression on the stack; anything else, such as an empty
  // input, gives nullptr. The stack is cleared, so a second call gives nullptr too.
  if (stack_.size() != 1 || !stack_[0]) return nullptr;
  TExpressionPtr root = std::move(stack_[0]);
  stack_.clear();
  return root;
}

TExpressionPtr TExprParser::Pop() {
  // The stack must not be empty.
  TExpressionPtr e = std::move(stack_.back());
  stack_.pop_back();
  return e;
}

TParameterListPtr TExprParser::PopArguments() {
  // counts_ holds one count per open argument list, innermost last, pushed by rNoArgs or rLParen
  // and raised by each argument.
  int n = counts_.back();
  counts_.pop_back();
  // A list without arguments yields nullptr, not an empty list, so Identifier treats f() like a
  // bare name.
  if (n == 0) return nullptr;
  auto list = std::make_unique<TParameterList>();
  // The last n entries are the arguments in source order: for f(a, b) the stack ends a, b and the
  // list is a, b.
  for (size_t i = stack_.size() - static_cast<size_t>(n); i < stack_.size(); ++i)
    list->Add(std::move(stack_[i]));
  // The moved-from slots are dropped only after the loop, whose bound reads stack_.size().
  stack_.resize(stack_.size() - static_cast<size_t>(n));
  return list;
}

void TExprParser::Binary(TOperator op) {
  // The right operand was pushed last, so it is popped first: for a - b the stack ends a, b.
  TExpressionPtr right = Pop();
  TExpressionPtr left = Pop();
  Push(std::make_unique<TBinaryOp>(op, std::move(left), std::move(right)));
  // Operators, casts, built-ins, parentheses and unqualified hook names set composite_; literals
  // and names the hook resolves with a group leave it as it is.
  composite_ = true;
}

void TExprParser::Relational(TOperator op) {
  TExpressionPtr right = Pop();
  TExpressionPtr left = Pop();
  Push(std::make_unique<TRelationalOp>(op, std::move(left), std::move(right)));
  composite_ = true;
}

TExpressionPtr TExprParser::Literal(int rule) {
  const AnsiString& text = yyv(1);
  switch (rule) {
    case rUInt:
    case rSInt: {
      int v;
      // TryStrToInt takes only values that fit an int; a larger one such as 3000000000 falls back
      // to a float.
      if (TryStrToInt(text, v)) return MakeInt(v);
      return MakeFloat(StrToFloat(text, DotSettings()));
    }
    case rNumber: return MakeFloat(StrToFloat(text, DotSettings()));
    case rString: return MakeStr(text);
    case rTrue: return MakeBool(true);
    // rFalse is the only other rule Literal is called with.
    default: return MakeBool(false);
  }
}

TExpressionPtr TExprParser::BuiltIn(const AnsiString& name, TParameterListPtr& params) {
  for (const auto& b : kBuiltIns) {
    // SameText compares without regard to case, so "upper" finds UPPER; the first matching entry
    // wins.
    if (!SameText(name, b.name)) continue;
    switch (b.kind) {
      case TBuiltIn::kString:
        return std::make_unique<TStringExpression>(std::move(params), TStringFunction(b.code));
      case TBuiltIn::kMath:
        return std::make_unique<TMathExpression>(std::move(params), TMathFunction(b.code));
      case TBuiltIn::kLeft: return std::make_unique<TLeftExpr>(std::move(params));
      case TBuiltIn::kRight: return std::make_unique<TRightExpr>(std::move(params));
      case TBuiltIn::kDatePart:
        return std::make_unique<TDecodeDateTimeExpr>(std::move(params), TDateTimePart(b.code));
      case TBuiltIn::kFormatDateTime: return std::make_unique<TFormatDateTimeExpr>(std::move(params));
      case TBuiltIn::kFormatFloat: return std::make_unique<TFormatFloatExpr>(std::move(params));
      case TBuiltIn::kFormat: return std::make_unique<TFormatExpr>(std::move(params));
      // DECODE, MINOF/MAXOF and ASCII check their arguments in their constructors, so a bad call
      // throws EExpression here, while parsing.
      case TBuiltIn::kDecode: return std::make_unique<TDecodeExpr>(std::move(params));
      case TBuiltIn::kMinMax: return std::make_unique<TMinMaxOfExpr>(std::move(params), b.code == 1);
      case TBuiltIn::kLike: return std::make_unique<TSQLLikeExpr>(std::move(params), b.code == 1);
      case TBuiltIn::kAscii: return std::make_unique<TASCIIExpr>(std::move(params));
    }
  }
  // params is moved from only on a match; with nullptr the caller's list is left as it was.
  return nullptr;
}

namespace {

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// One part of a qualified name at text[i]: a word the scanner reads as one
// name token (a letter, then letters, digits and "_"; no keyword) or a
// bracketed name (its value without the brackets, as the scanner gives
// it).  Advances i past it; false for anything else.
bool NamePart(const AnsiString& text, size_t& i, AnsiString& value) {
  const size_t start = i, n = text.size();
  if (i < n && text[i] == '[') {
    for (++i; i < n && text[i] != ']'; ++i)
      if (text[i] < 0x20 || text[i] > 0x7E || text[i] == '[') return false;
    // An unclosed "[abc" or an empty "[]" is not a name.
    if (i >= n || i == start + 1) return false;
    value.assign(text, start + 1, i - start - 1);
    ++i;
    return true;
  }
  if (i >= n || !IsAsciiLetter(text[i])) return false;
  while (i < n && (IsAsciiLetter(text[i]) || IsAsciiDigit(text[i]) || text[i] == '_')) ++i;
  value.assign(text, start, i - start);
  // value is set even for a keyword, but a keyword such as AND makes the part fail.
  return ExprKeywordToken(value) == 0;
}

// A qualified name "group.name" at the start of text, each part as
// NamePart reads it; i is left past it.
bool QualifiedNameAt(const AnsiString& text, size_t& i, AnsiString& group, AnsiString& name) {
  // The name must begin the text and the dot must follow the group directly: "T.[Order Id]" gives
  // T and Order Id, while "T .ID" fails.
  i = 0;
  if (!NamePart(text, i, group) || i >= text.size() || text[i] != '.') return false;
  ++i;
  return NamePart(text, i, name);
}

}  // namespace

// What the driver's reductions do for IDENT DOT IDENT: the empty argument
// list, then the qualified name.  False, nothing done, without the tables.
bool TExprParser::ReduceQualifiedName(const AnsiString& group, const AnsiString& name) {
  if (!Tables()) return false;
  yyflag = 0;
  // The empty argument list goes straight to the name, not through the
  // counts' stack.
  Identifier(group, name, nullptr);
  return true;
}

bool TExprParser::ParseQualifiedName(const AnsiString& text) {
  AnsiString group, name;
  size_t i = 0;
  // The name must fill the whole text, so trailing spaces or a second dot fail before any
  // reduction.
  return QualifiedNameAt(text, i, group, name) && i == text.size() && ReduceQualifiedName(group, name);
}

namespace {

// Only the space byte is skipped; a tab stops it.
void SkipSpaces(const AnsiString& text, size_t& i) {
  while (i < text.size() && text[i] == ' ') ++i;
}

// A comparison operator at text[i] as the scanner reads it ("<>", "<=",
// ">=" before "<", ">"); advances i past it.  False for anything else.
bool ComparisonAt(const AnsiString& text, size_t& i, TOperator& op) {
  const size_t n = text.size();
  if (i >= n) return false;
  // i moves past c even when c starts no comparison, but the caller then gives up.
  const char c = text[i++];
  const char next = i < n ? text[i] : '\0';
  switch (c) {
    case '=': op = opEq; return true;
    case '<':
      // Two-byte operators are tried first, so "<=" is one operator and not "<" followed by "=".
      if (next == '>') return ++i, op = opNEQ, true;
      if (next == '=') return ++i, op = opLTE, true;
      op = opLT;
      return true;
    case '>':
      if (next == '=') return ++i, op = opGTE, true;
      op = opGT;
      return true;
    default: return false;
  }
}

// A quoted literal at text[i] that the scanner reads as one string token
// (a doubled quote stands for one): its value, i advanced past it.  A NUL
// byte or a missing closing quote: false.
bool QuotedAt(const AnsiString& text, size_t& i, AnsiString& value) {
  const size_t n = text.size();
  if (i >= n || text[i] != '\'') return false;
  value.clear();
  for (++i; i < n; ++i) {
    const char c = text[i];
    if (c == '\0') return false;
    if (c != '\'') {
      value.push_back(c);
      continue;
    }
    // Example: 'it''s' gives it's, with i left past the closing quote.
    if (i + 1 < n && text[i + 1] == '\'') {
      value.push_back('\'');
      ++i;
      continue;
    }
    ++i;
    return true;
  }
  // The text ended before a closing quote.
  return false;
}

}  // namespace

bool TExprParser::ParseNameComparison(const AnsiString& text) {
  AnsiString group, name, literal;
  size_t i = 0;
  TOperator op = opEq;
  // Example: "T.Name <> 'it''s'" gives group T, name Name, opNEQ and literal it's; spaces around
  // the operator are optional.
  if (!QualifiedNameAt(text, i, group, name)) return false;
  SkipSpaces(text, i);
  if (!ComparisonAt(text, i, op)) return false;
  SkipSpaces(text, i);
  // Nothing may follow the literal.
  if (!QuotedAt(text, i, literal) || i != text.size()) return false;
  // The driver's reductions for IDENT DOT IDENT op STRING: the qualified
  // name, the literal, the comparison.
  if (!ReduceQualifiedName(group, name)) return false;
  // A yyflag of 2 after the name's reduction stops here, still returning true, with no literal or
  // comparison pushed.
  if (yyflag == 2) return true;
  Push(MakeStr(std::move(literal)));
  // The literal pushed last becomes the right operand and the name's expression the left, as
  // Relational pops them.
  Relational(op);
  return true;
}

namespace {

// The name in upper case as AnsiUpperCase gives it.  A name of ASCII bytes
// without a small letter, the common one, is its own upper case (the case
// table maps no other ASCII byte) and is given back as it stands; any
// other is mapped into room.
const AnsiString& UpperName(const AnsiString& raw, AnsiString& room) {
  for (const char c : raw) {
    // A small ASCII letter or any byte of 0x80 and above sends the whole name through
    // AnsiUpperCase: "ORDERS" comes back as it stands, "Orders" as "ORDERS" in room.
    if ((c >= 'a' && c <= 'z') || static_cast<unsigned char>(c) >= 0x80) {
      room = AnsiUpperCase(raw);
      return room;
    }
  }
  // The returned reference points at raw or at room, so both must outlive its use, as the locals
  // in Identifier do.
  return raw;
}

}  // namespace

void TExprParser::Identifier(const AnsiString& rawGroup, const AnsiString& rawName,
                             TParameterListPtr params) {
  AnsiString groupRoom, nameRoom;
  const AnsiString& group = UpperName(rawGroup, groupRoom);
  const AnsiString& name = UpperName(rawName, nameRoom);
  // Taken before the hook runs, since the hook receives params by reference and may take the list.
  const bool hasArguments = params != nullptr;
  if (hook_) {
    TExpressionPtr e;
    // The hook gets the first chance at every name; leaving e null passes the name on to the
    // built-ins.
    hook_(*this, group, name, params, e);
    if (e) {
      Push(std::move(e));
      if (group.empty()) {
        composite_ = true;
      } else if (!hasArguments) {
        // A qualified field without arguments is recorded once in upper case, e.g. t.id as "T.ID";
        // a repeat is found by the linear scan and skipped.
        AnsiString field = group + "." + name;
        bool listed = false;
        for (const auto& f : referencedFields_) listed = listed || f == field;
        if (!listed) referencedFields_.push_back(std::move(field));
      }
      return;
    }
  }
  // Only names the hook did not resolve reach the built-ins, so a hook can take over a name such
  // as LEFT.
  if (TExpressionPtr e = BuiltIn(name, params)) {
    // Each built-in node takes the parser's width mode, which POS and DECODE's AsString consult.
    e->SetMaxWidthMode(maxWidthMode_);
    Push(std::move(e));
    composite_ = true;
    return;
  }
  // The error names the upper-case form, and the parse is aborted.
  yyerror(Format("Unknown Identifier %s", {name}));
  yyabort();
}

void TExprParser::yyaction(int rule) {
  static const TOperator kBinary[] = {opExp, opMult, opDivide, opDiv, opMod, opAnd,
                                      opShl, opShr,  opPlus,   opMinus, opOr, opXor};
  static const TOperator kRelational[] = {opEq, opNEQ, opLT, opGT, opLTE, opGTE};
  // Rules rExp to rXor run in kBinary's order, so rMinus - rExp = 9 picks opMinus; the relational
  // range maps the same way, rLT to opLT.
  if (rule >= rExp && rule <= rXor) return Binary(kBinary[rule - rExp]);
  if (rule >= rEq && rule <= rGE) return Relational(kRelational[rule - rEq]);
  if (rule >= rUInt && rule <= rFalse) return Push(Literal(rule));
  switch (rule) {
    case rIdent: return Identifier(AnsiString(), yyv(1));
    case rQualifiedIdent: return Identifier(yyv(1), yyv(3));
    case rTypeString: case rTypeFloat: case rTypeInteger: case rTypeBoolean:
      // The type rules leave their index 0 to 3 as text in yyval for the CAST rule to read back.
      yyval = IntToStr(rule - rTypeString);
      return;
    case rCast: {
      // yyv(5) is the type in CAST ( e AS type ), and its index is taken directly as a TExprType
      // value, so the type rules' order must follow that enum.
      auto type = static_cast<TExprType>(StrToInt(yyv(5)));
      Push(std::make_unique<TTypeCast>(MakeParams(Pop()), type));
      composite_ = true;
      return;
    }
    case rFloatCast: case rIntegerCast: case rBooleanCast: {
      TExprType type = rule == rFloatCast ? ttFloat : rule == rIntegerCast ? ttInteger : ttBoolean;
      Push(std::make_unique<TTypeCast>(PopArguments(), type));
      composite_ = true;
      return;
    }
    case rIf:
      Push(std::make_unique<TConditional>(PopArguments()));
      composite_ = true;
      return;
    case rCase: {
      // The stack now ends with the WHEN and THEN expressions in pairs and the ELSE slot on top;
      // for two branches, w1 t1 w2 t2 else.
      TExpressionPtr elseExpr = Pop();  // nullptr without ELSE
      int n = counts_.back();
      counts_.pop_back();
      auto whens = std::make_unique<TParameterList>();
      auto thens = std::make_unique<TParameterList>();
      // With ELSE popped, the first WHEN lies 2n entries below the top.
      size_t first = stack_.size() - 2 * static_cast<size_t>(n);
      for (int i = 0; i < n; ++i) {
        whens->Add(std::move(stack_[first + 2 * i]));
        thens->Add(std::move(stack_[first + 2 * i + 1]));
      }
      stack_.resize(first);
      Push(std::make_unique<TCaseWhenElseExpr>(std::move(whens), std::move(thens),
                                               std::move(elseExpr)));
      composite_ = true;
      return;
    }
    case rBetween: case rNotBetween: {
      // Pushed in source order, so they come off in reverse: high first, value last.
      TExpressionPtr high = Pop(), low = Pop(), value = Pop();
      Push(std::make_unique<TBetweenExpr>(MakeParams(std::move(value), std::move(low), std::move(high)),
                                          rule == rNotBetween));
      composite_ = true;
      return;
    }
    case rIn: case rNotIn: {
      // The candidates lie on top of the tested value, so they are popped first and then appended
      // behind it, giving value, c1, c2, ...
      TParameterListPtr candidates = PopArguments();
      auto params = MakeParams(Pop());
      for (int i = 0; candidates && i < candidates->Count(); ++i) params->Add(candidates->Release(i));
      Push(std::make_unique<TSQLInPredicateExpr>(std::move(params), rule == rNotIn));
      composite_ = true;
      return;
    }
    case rLike: case rNotLike: {
      // The escape is always there, rNoEscape having pushed "" for a LIKE without ESCAPE.
      TExpressionPtr escape = Pop(), pattern = Pop(), value = Pop();
      Push(std::make_unique<TSQLLikeExpr>(
          MakeParams(std::move(value), std::move(pattern), std::move(escape)), rule == rNotLike));
      composite_ = true;
      return;
    }
    case rNegate: case rPlusSign: case rNot: {
      TOperator op = rule == rNegate ? opMinus : rule == rPlusSign ? opPlus : opNot;
      Push(std::make_unique<TUnaryOp>(op, Pop()));
      composite_ = true;
      return;
    }
    // The inner expression stays on the stack as it is; parentheses only set composite_, so (T.ID)
    // is no longer a lone field.
    case rParens: composite_ = true; return;
    // Each argument list opens with a count of 0, which each argument then raises.
    case rNoArgs: case rLParen: counts_.push_back(0); return;
    case rFirstArg: case rNextArg: ++counts_.back(); return;
    // CASE keeps its branch count on counts_ too, starting at 1 with the first WHEN.
    case rFirstWhen: counts_.push_back(1); return;
    case rNextWhen: ++counts_.back(); return;
    // The null goes straight onto stack_ so the CASE action always finds an ELSE slot to pop.
    case rNoElse: stack_.push_back(nullptr); return;
    case rNoEscape: Push(MakeStr("")); return;
    // yyv(2) is the string after ESCAPE.
    case rEscape: Push(MakeStr(yyv(2))); return;
    default: return;  // input, a literal as an expression, arguments closed, ELSE
  }
}
