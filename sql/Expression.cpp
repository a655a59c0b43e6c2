// Expression tree: base readers, literals, operators, casts, IF, CASE, IN,
// BETWEEN and LIKE.  See Expression.h for the contract.
#include "sql/Expression.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <typeinfo>

#include "platform/core/NumFormat.h"

// Messages of the arithmetic errors below, all raised as EExpression; the float and integer checks
// share them so each fault reads the same wherever it is found.
const char* const kMsgDivByZero = "Division by zero";
const char* const kMsgFloatDivByZero = "Floating point division by zero";
const char* const kMsgInvalidFloatOp = "Invalid floating point operation";
const char* const kMsgFloatOverflow = "Floating point overflow";
const char* const kMsgIntOverflow = "Integer overflow";

const char* ExprTypeName(TExprType type) {
  // Indexed by the ordinal, so the order must stay that of TExprType's declaration (ttString,
  // ttFloat, ttInteger, ttBoolean).
  static const char* const kNames[] = {"String", "Float", "Integer", "Boolean"};
  return kNames[type];
}

const char* OperatorName(TOperator op) {
  // Indexed by the TOperator ordinal, so the names follow the enum's order; IsRelational and the
  // TBinaryOp range test depend on that same order.
  static const char* const kNames[] = {
      "opNot", "opExp", "opMult", "opDivide", "opDiv", "opMod", "opAnd",
      "opShl", "opShr", "opPlus", "opMinus", "opOr", "opXor", "opEq",
      "opNEQ", "opLT", "opGT", "opLTE", "opGTE"};
  return kNames[op];
}

namespace {

// The six comparisons opEq..opGTE sit together at the end of the ordinal order, so one range test
// finds them.
bool IsRelational(TOperator op) { return op >= opEq && op <= opGTE; }

// Marked noreturn so the readers below may end on it without a return statement.
[[noreturn]] void RaiseCannotRead(TExprType type, const char* reader) {
  throw EExpression(Format("Cannot read %s as %s", {ExprTypeName(type), reader}));
}

// 32-bit two's-complement arithmetic done in unsigned, where wrapping is
// defined.
int Wrap(std::uint32_t v) { return static_cast<int>(v); }
// U(INT_MAX) + U(1) is 0x80000000, which Wrap turns back into INT_MIN instead of overflowing a
// signed int.
std::uint32_t U(int v) { return static_cast<std::uint32_t>(v); }

// The lower ordinal is the wider type: Lower(ttInteger, ttString) is ttString, so "1" + 2 is read
// as text.
TExprType Lower(TExprType a, TExprType b) { return a < b ? a : b; }

template <class T>
int Compare(const T& a, const T& b) {
  // Uses only operator<, giving -1, 0 or 1 for TestOrder.
  return a < b ? -1 : (b < a ? 1 : 0);
}

bool TestOrder(TOperator op, int c) {
  switch (op) {
    case opEq: return c == 0;
    case opNEQ: return c != 0;
    case opLT: return c < 0;
    case opGT: return c > 0;
    case opLTE: return c <= 0;
    case opGTE: return c >= 0;
    // RaiseInternalError throws, so no value is returned for a non-relational op.
    default: RaiseInternalError(13);
  }
}

}  // namespace

void RaiseInternalError(int code) {
  throw EExpression(Format("Internal parser error. Code %d", {code}));
}

// Relational ops give ttBoolean, except <, >, <=, >= on booleans, which fall through to the error;
// other ops keep or widen the operand type, e.g. an integer opDivide gives ttFloat, so 7 / 2 reads
// as 3.5; any pair not listed throws "Operator ... incompatible with ...".
TExprType ResultTypeOf(TOperator op, TExprType operand) {
  if (IsRelational(op)) {
    if (operand != ttBoolean || op == opEq || op == opNEQ) return ttBoolean;
  } else {
    switch (operand) {
      case ttString:
        if (op == opPlus) return ttString;
        break;
      case ttFloat:
        if (op == opExp || op == opMult || op == opDivide || op == opPlus || op == opMinus)
          return ttFloat;
        break;
      case ttInteger:
        if (op == opExp || op == opDivide) return ttFloat;
        if (op == opNot || op == opMult || op == opDiv || op == opMod || op == opAnd ||
            op == opShl || op == opShr || op == opPlus || op == opMinus || op == opOr ||
            op == opXor)
          return ttInteger;
        break;
      case ttBoolean:
        if (op == opNot || op == opAnd || op == opOr || op == opXor) return ttBoolean;
        break;
    }
  }
  throw EExpression(Format("Operator %s incompatible with %s",
                           {OperatorName(op), ExprTypeName(operand)}));
}

// Checks each float result: NaN (such as (-8) ^ 0.5) raises the invalid-operation message, and an
// infinity raises overflow.
double CheckedFloat(double value) {
  if (std::isnan(value)) throw EExpression(kMsgInvalidFloatOp);
  if (std::isinf(value)) throw EExpression(kMsgFloatOverflow);
  return value;
}

int TruncToInt32(double value) {
  double t = std::trunc(value);
  // The negated test also catches NaN, where both comparisons are false; -2.7 truncates to -2, and
  // 3e9 raises integer overflow.
  if (!(t >= INT_MIN && t <= INT_MAX)) throw EExpression(kMsgIntOverflow);
  return static_cast<int>(t);
}

int RoundToInt32(double value) {
  // 2.5 gives 2 and 3.5 gives 4; the range test then catches results beyond 32 bits and NaN.
  double r = std::nearbyint(value);  // the default rounding mode: halves to even
  if (!(r >= INT_MIN && r <= INT_MAX)) throw EExpression(kMsgIntOverflow);
  return static_cast<int>(r);
}

// --- TExpression: the base widenings ---------------------------------------

AnsiString TExpression::AsString() {
  // A ttString node must override this, since the base cannot read text from itself; other types
  // are formatted, booleans as TRUE or FALSE.
  switch (ExprType()) {
    case ttFloat: return FloatToStr(AsFloat());
    case ttInteger: return IntToStr(AsInteger());
    case ttBoolean: return AsBoolean() ? "TRUE" : "FALSE";
    case ttString: break;
  }
  RaiseCannotRead(ttString, "String");
}

double TExpression::AsFloat() {
  TExprType t = ExprType();
  // Booleans go through AsInteger, so TRUE reads as 1.0; a string or float node must override.
  if (t == ttInteger || t == ttBoolean) return AsInteger();
  RaiseCannotRead(t, "Float");
}

int TExpression::AsInteger() {
  TExprType t = ExprType();
  if (t == ttBoolean) return AsBoolean() ? 1 : 0;
  RaiseCannotRead(t, "Integer");
}

// No type widens to boolean, so a node of another type always raises here.
bool TExpression::AsBoolean() { RaiseCannotRead(ExprType(), "boolean"); }

// --- TParameterList ----------------------------------------------------------

TExpression* TParameterList::Param(int i) const {
  // A slot emptied by Release counts as missing, so reading it again raises a list index error.
  if (i < 0 || i >= Count() || !items_[i]) ListIndexError(i);
  return items_[i].get();
}

TExpressionPtr TParameterList::Release(int i) {
  // Called only for its range and null check; afterwards the slot is left empty and the caller
  // owns the node.
  Param(i);
  return std::move(items_[i]);
}

TExpression* TFunction::Param(int i) const {
  // A function built without an argument list reports any index as out of range.
  if (!params_) ListIndexError(i);
  return params_->Param(i);
}

// --- TUnaryOp ------------------------------------------------------------------

TUnaryOp::TUnaryOp(TOperator op, TExpressionPtr operand)
    : op_(op), operand_(std::move(operand)) {
  // The result type is fixed here from the operand's type, so an incompatible pair (such as NOT on
  // a float) fails at build time, not at evaluation time.
  if (op != opNot && op != opPlus && op != opMinus)
    throw EExpression(Format("%s is not simple unary operator", {OperatorName(op)}));
  operandType_ = operand_->ExprType();
  type_ = ResultTypeOf(op, operandType_);
}

AnsiString TUnaryOp::AsString() {
  // Only unary plus on a string has a string type; it returns the operand's text unchanged.
  if (type_ == ttString) return operand_->AsString();
  return TExpression::AsString();
}

double TUnaryOp::AsFloat() {
  switch (op_) {
    case opPlus: return operand_->AsFloat();
    case opMinus: return -operand_->AsFloat();
    default: return TExpression::AsFloat();
  }
}

int TUnaryOp::AsInteger() {
  switch (op_) {
    case opPlus: return operand_->AsInteger();
    // Negation done in unsigned, so -INT_MIN stays INT_MIN.
    case opMinus: return Wrap(0u - U(operand_->AsInteger()));
    default:
      // NOT on an integer is the bitwise complement: NOT 5 is -6.
      if (operandType_ == ttInteger) return ~operand_->AsInteger();
      // NOT on a boolean that is read as an integer gives 1 or 0.
      if (operandType_ == ttBoolean) return AsBoolean() ? 1 : 0;
      RaiseInternalError(6);
  }
}

bool TUnaryOp::AsBoolean() {
  if (op_ == opNot) return !operand_->AsBoolean();
  return TExpression::AsBoolean();
}

// --- TBinaryOp -----------------------------------------------------------------

TBinaryOp::TBinaryOp(TOperator op, TExpressionPtr left, TExpressionPtr right)
    : op_(op), left_(std::move(left)), right_(std::move(right)) {
  // Range opExp..opXor takes every operator except opNot and the relational ones.
  if (op < opExp || op > opXor)
    throw EExpression(Format("%s is not a simple binary operator", {OperatorName(op)}));
  // Both operands are read in the wider of their types, so an integer plus a float adds as floats.
  operandType_ = Lower(left_->ExprType(), right_->ExprType());
  type_ = ResultTypeOf(op, operandType_);
}

AnsiString TBinaryOp::AsString() {
  if (type_ != ttString) return TExpression::AsString();
  // ResultTypeOf allows a string result only for opPlus, so any other op here means an
  // inconsistent node.
  if (op_ != opPlus) RaiseInternalError(10);
  AnsiString s = left_->AsString();
  s += right_->AsString();
  return s;
}

double TBinaryOp::AsFloat() {
  if (type_ != ttFloat) return TExpression::AsFloat();
  double l = left_->AsFloat();
  double r = right_->AsFloat();
  switch (op_) {
    case opPlus: return CheckedFloat(l + r);
    case opMinus: return CheckedFloat(l - r);
    case opMult: return CheckedFloat(l * r);
    case opDivide:
      // Zero compares equal to -0.0 too, so both raise instead of producing an infinity.
      if (r == 0) throw EExpression(kMsgFloatDivByZero);
      return CheckedFloat(l / r);
    case opExp:
      // pow is exact where the result is representable (2 ^ 3 is 8, not
      // exp(3 ln 2)); a negative base needs an integral exponent.
      if (l == 0 && r < 0) throw EExpression(kMsgFloatDivByZero);
      return CheckedFloat(std::pow(l, r));
    default: RaiseInternalError(11);
  }
}

int TBinaryOp::AsInteger() {
  if (type_ != ttInteger) return TExpression::AsInteger();
  int l = left_->AsInteger();
  int r = right_->AsInteger();
  switch (op_) {
    // Wrapping arithmetic: 2147483647 + 1 gives -2147483648 rather than raising.
    case opPlus: return Wrap(U(l) + U(r));
    case opMinus: return Wrap(U(l) - U(r));
    case opMult: return Wrap(U(l) * U(r));
    case opDiv:
      if (r == 0) throw EExpression(kMsgDivByZero);
      if (r == -1) return Wrap(0u - U(l));  // INT_MIN DIV -1 wraps to INT_MIN
      return l / r;                        // truncates toward zero
    case opMod:
      if (r == 0) throw EExpression(kMsgDivByZero);
      // Any value MOD -1 is 0; handling it here also avoids the INT_MIN % -1 fault.
      if (r == -1) return 0;
      return l % r;  // sign of the dividend
    case opAnd: return l & r;
    case opOr: return l | r;
    case opXor: return l ^ r;
    // The shift count is masked to 0..31: 1 SHL 33 is 2. SHR is logical, so -1 SHR 28 is 15.
    case opShl: return Wrap(U(l) << (U(r) & 31u));
    case opShr: return Wrap(U(l) >> (U(r) & 31u));
    default: RaiseInternalError(12);
  }
}

bool TBinaryOp::AsBoolean() {
  if (type_ != ttBoolean) return TExpression::AsBoolean();
  switch (op_) {
    // AND and OR short-circuit, so the right side is not evaluated once the left decides; XOR
    // always reads both.
    case opAnd: return left_->AsBoolean() && right_->AsBoolean();
    case opOr: return left_->AsBoolean() || right_->AsBoolean();
    case opXor: {
      bool l = left_->AsBoolean();
      return l != right_->AsBoolean();
    }
    default: RaiseInternalError(13);
  }
}

// --- TRelationalOp -------------------------------------------------------------

TRelationalOp::TRelationalOp(TOperator op, TExpressionPtr left, TExpressionPtr right)
    : op_(op), left_(std::move(left)), right_(std::move(right)) {
  if (!IsRelational(op))
    throw EExpression(Format("%s is not relational operator", {OperatorName(op)}));
  operandType_ = Lower(left_->ExprType(), right_->ExprType());
  // Booleans can only be tested for equality; ordered comparison of them is rejected when the node
  // is built.
  if (operandType_ == ttBoolean && op != opEq && op != opNEQ)
    throw EExpression(Format("cannot apply %s to boolean operands", {OperatorName(op)}));
  // Right side first, so when both sides carry a quantifier only the right one drives AsBoolean.
  for (TExpression* side : {right_.get(), left_.get()}) {
    auto* q = dynamic_cast<TQuantifiedOperand*>(side);
    if (q && q->Quantifier() != qtNone && !quantified_) quantified_ = q;
  }
  // The literal itself, not a kind of it: its text is its value, never null.
  const auto literalText = [](TExpression* side) -> const AnsiString* {
    // typeid must match exactly: a subclass of TStringLiteral is read through its readers like any
    // other node.
    return typeid(*side) == typeid(TStringLiteral) ? &static_cast<TStringLiteral*>(side)->Value() : nullptr;
  };
  leftText_ = literalText(left_.get());
  rightText_ = literalText(right_.get());
}

bool TRelationalOp::AsBoolean() {
  if (!quantified_) return CompareCurrent();
  // ALL stops at the first false comparison and ANY at the first true one; with no values ALL
  // gives true and ANY gives false.
  const bool all = quantified_->Quantifier() == qtAll;
  const int count = quantified_->ValueCount();
  for (int i = 0; i < count; ++i) {
    // Each value is selected into the operand, and then the ordinary comparison runs against it.
    quantified_->SelectValue(i);
    if (CompareCurrent() != all) return !all;
  }
  return all;
}

bool TRelationalOp::CompareCurrent() {
  if (operandType_ == ttString) return CompareText();
  if (operandType_ == ttFloat) {
    // A float field on the left is read once for its null test and value
    // (a WHERE over every row of a table compares one per row).
    double a;
    // A zero result is taken as null and compares false; a positive one means the value was read
    // into a; a negative one leaves the decision to the general path below.
    const int ra = left_->ReadFloat(a);
    if (ra == 0) return false;
    if (ra > 0) {
      double b;
      const int rb = right_->ReadFloat(b);
      // A right side that could not be read directly is still tested for null before its AsFloat
      // value is compared.
      if (rb == 0 || (rb < 0 && right_->IsNull())) return false;
      return TestOrder(op_, Compare(a, rb > 0 ? b : right_->AsFloat()));
    }
  }
  // The general path: a null on either side never matches, including for NEQ.
  if (left_->IsNull() || right_->IsNull()) return false;
  int c;
  switch (operandType_) {
    case ttFloat: c = Compare(left_->AsFloat(), right_->AsFloat()); break;
    case ttInteger: c = Compare(left_->AsInteger(), right_->AsInteger()); break;
    default: c = Compare(left_->AsBoolean(), right_->AsBoolean()); break;
  }
  return TestOrder(op_, c);
}

// Texts compare byte by byte, a null on either side never matches; a text
// field's bytes are compared where they lie (a join compares its key
// fields once per pair of rows).
bool TRelationalOp::CompareText() {
  // ReadText follows the same convention as ReadFloat: zero for null, positive when the bytes were
  // placed in the buffer, negative when they must be taken from AsString.
  char a[kTextRoom], b[kTextRoom];
  size_t la = 0, lb = 0;
  // A literal side is neither read into a buffer nor copied.
  const int ra = leftText_ ? -1 : left_->ReadText(a, sizeof a, la);
  if (ra == 0) return false;
  // A WHERE's usual shape, a text read against a literal, as below.
  if (ra > 0 && rightText_) return TestOrder(op_, std::string_view(a, la).compare(std::string_view(*rightText_)));
  const int rb = rightText_ ? -1 : right_->ReadText(b, sizeof b, lb);
  if (rb == 0) return false;
  // The null test is made only for sides that were neither read into a buffer nor a literal; a
  // read side already reported null through a zero result.
  if ((ra < 0 && !leftText_ && left_->IsNull()) || (rb < 0 && !rightText_ && right_->IsNull())) return false;
  AnsiString sa, sb;
  if (ra < 0 && !leftText_) sa = left_->AsString();
  if (rb < 0 && !rightText_) sb = right_->AsString();
  const AnsiString& ta = leftText_ ? *leftText_ : sa;
  const AnsiString& tb = rightText_ ? *rightText_ : sb;
  const std::string_view va = ra > 0 ? std::string_view(a, la) : std::string_view(ta.data(), ta.size());
  const std::string_view vb = rb > 0 ? std::string_view(b, lb) : std::string_view(tb.data(), tb.size());
  return TestOrder(op_, va.compare(vb));
}

// --- TTypeCast -----------------------------------------------------------------

double TTypeCast::AsFloat() {
  TExpression* p = Param(0);
  // Text is parsed with StrToFloat; its failure on text that is not a number passes on to the
  // caller.
  if (p->ExprType() == ttString) return StrToFloat(p->AsString());
  return p->AsFloat();
}

int TTypeCast::AsInteger() {
  TExpression* p = Param(0);
  switch (p->ExprType()) {
    case ttString: return StrToInt(p->AsString());
    // Floats truncate toward zero: 3.9 gives 3 and -3.9 gives -3; a value outside 32 bits raises
    // integer overflow.
    case ttFloat: return TruncToInt32(p->AsFloat());
    default: return p->AsInteger();
  }
}

// --- TConditional --------------------------------------------------------------

void TConditional::Check() {
  // The shape is validated once, on first use, and then cached in checked_.
  if (checked_) return;
  if (ParameterCount() != 3 || Param(0)->ExprType() != ttBoolean)
    throw EExpression("IF: Invalid parameters");
  checked_ = true;
}

TExpression* TConditional::Branch() {
  Check();
  return Param(0)->AsBoolean() ? Param(1) : Param(2);
}

AnsiString TConditional::AsString() {
  // In max-width mode the condition is not evaluated; the longer branch text is returned and, on a
  // tie, the ELSE branch.
  if (!MaxWidthMode()) return Branch()->AsString();
  Check();
  AnsiString a = Param(1)->AsString();
  AnsiString b = Param(2)->AsString();
  return a.size() > b.size() ? a : b;
}

// --- TCaseWhenElseExpr ---------------------------------------------------------

TCaseWhenElseExpr::TCaseWhenElseExpr(TParameterListPtr whenList, TParameterListPtr thenList,
                                     TExpressionPtr elseExpr)
    : TFunction(std::move(whenList)), thenList_(std::move(thenList)), else_(std::move(elseExpr)) {}

void TCaseWhenElseExpr::Check() {
  if (checked_) return;
  // Both failures share one message: a non-boolean WHEN, and a THEN list whose count differs from
  // the WHENs or is empty.
  int n = ParameterCount();
  for (int i = 0; i < n; ++i)
    if (Param(i)->ExprType() != ttBoolean) throw EExpression("Expression in Case must be boolean");
  if (!thenList_ || thenList_->Count() != n || n == 0)
    throw EExpression("Expression in Case must be boolean");
  TExprType first = thenList_->ExprType(0);
  const char* kMixed = "Expressions in THEN section must be all of same type";
  for (int i = 1; i < n; ++i)
    if (!thenList_->Param(i)->CanReadAs(first)) throw EExpression(kMixed);
  if (else_ && !else_->CanReadAs(first)) throw EExpression(kMixed);
  checked_ = true;
}

TExpression* TCaseWhenElseExpr::Pick() {
  Check();
  int n = ParameterCount();
  // The first WHEN that is true wins; with none true and no ELSE the result is null, which the
  // readers below turn into empty text, 0 or false.
  for (int i = 0; i < n; ++i)
    if (Param(i)->AsBoolean()) return thenList_->Param(i);
  return else_.get();
}

AnsiString TCaseWhenElseExpr::AsString() {
  if (MaxWidthMode()) {
    Check();
    AnsiString longest;
    for (int i = 0; i < thenList_->Count(); ++i) {
      AnsiString s = thenList_->AsString(i);
      // The first THEN always seeds the result; later ones replace it only when strictly longer,
      // so ties keep the earliest.
      if (i == 0 || s.size() > longest.size()) longest = std::move(s);
    }
    if (else_) {
      AnsiString s = else_->AsString();
      if (s.size() > longest.size()) longest = std::move(s);
    }
    return longest;
  }
  TExpression* e = Pick();
  return e ? e->AsString() : AnsiString();
}

double TCaseWhenElseExpr::AsFloat() {
  TExpression* e = Pick();
  return e ? e->AsFloat() : 0.0;
}

int TCaseWhenElseExpr::AsInteger() {
  TExpression* e = Pick();
  return e ? e->AsInteger() : 0;
}

bool TCaseWhenElseExpr::AsBoolean() {
  TExpression* e = Pick();
  return e ? e->AsBoolean() : false;
}

TExprType TCaseWhenElseExpr::ExprType() {
  Check();
  return thenList_->ExprType(0);
}

// --- IN, BETWEEN ---------------------------------------------------------------

bool TSQLInPredicateExpr::AsBoolean() {
  TExpression* x = Param(0);
  int n = ParameterCount();
  bool found = false;
  // Each candidate is read in the tested value's type and the loop stops at the first match; float
  // matches need exact equality.
  switch (x->ExprType()) {
    case ttString: {
      AnsiString v = x->AsString();
      for (int i = 1; i < n && !found; ++i) found = Param(i)->AsString() == v;
      break;
    }
    case ttFloat: {
      double v = x->AsFloat();
      for (int i = 1; i < n && !found; ++i) found = Param(i)->AsFloat() == v;
      break;
    }
    case ttInteger: {
      int v = x->AsInteger();
      for (int i = 1; i < n && !found; ++i) found = Param(i)->AsInteger() == v;
      break;
    }
    case ttBoolean: {
      bool v = x->AsBoolean();
      for (int i = 1; i < n && !found; ++i) found = Param(i)->AsBoolean() == v;
      break;
    }
  }
  // not_ flips the result: with no candidates IN gives false and NOT IN gives true.
  return found != not_;
}

bool TBetweenExpr::AsBoolean() {
  TExpression* x = Param(0);
  bool inside;
  switch (x->ExprType()) {
    case ttString: {
      AnsiString v = x->AsString();
      // Both ends are inclusive; when the low end is above the high end nothing lies inside.
      inside = v.compare(Param(1)->AsString()) >= 0 && v.compare(Param(2)->AsString()) <= 0;
      break;
    }
    case ttFloat: {
      double v = x->AsFloat();
      inside = v >= Param(1)->AsFloat() && v <= Param(2)->AsFloat();
      break;
    }
    case ttInteger: {
      int v = x->AsInteger();
      inside = v >= Param(1)->AsInteger() && v <= Param(2)->AsInteger();
      break;
    }
    default: {
      // Booleans compare as 0 and 1, so FALSE BETWEEN FALSE AND TRUE holds.
      int v = x->AsBoolean();
      inside = v >= int(Param(1)->AsBoolean()) && v <= int(Param(2)->AsBoolean());
      break;
    }
  }
  return inside != not_;
}

// --- LIKE ----------------------------------------------------------------------

TLikeList::TLikeList(const AnsiString& pattern, const AnsiString& escape) {
  // Splits the pattern into literal runs and wildcard items: "A%_B" becomes "A", any, one, "B".
  std::string_view p = pattern;
  AnsiString literal;
  auto flush = [&] {
    if (!literal.empty()) items_.push_back({std::move(literal), TLikeItem::wcNone});
    literal.clear();
  };
  for (size_t i = 0; i < p.size();) {
    size_t len = AnsiCharLength(p, i);
    std::string_view ch = p.substr(i, len);
    i += len;
    // The escape is a whole character; with "\" as escape, "50\%" gives the single literal "50%",
    // and an escape at the very end stands for itself.
    if (!escape.empty() && ch == std::string_view(escape)) {
      if (i < p.size()) {  // the escaped character stands for itself
        size_t next = AnsiCharLength(p, i);
        literal.append(p.substr(i, next));
        i += next;
      } else {
        literal.append(ch);
      }
      continue;
    }
    if (ch == "%" || ch == "_") {
      // The pending literal is flushed first, so the merge test below sees only a wildcard pushed
      // directly before this one.
      flush();
      auto wc = ch == "%" ? TLikeItem::wcAny : TLikeItem::wcOne;
      if (wc == TLikeItem::wcAny && !items_.empty() && items_.back().Wildcard == TLikeItem::wcAny)
        continue;  // "%%" is "%"
      items_.push_back({AnsiString(), wc});
      continue;
    }
    literal.append(ch);
  }
  flush();
}

// Greedy match with one back-track point: the last "%" seen.  Literal runs
// hold whole characters and the value is walked character by character, so
// every comparison starts on a character boundary of the value.
bool TLikeList::Matches(std::string_view v) const {
  const size_t m = items_.size();
  size_t p = 0, s = 0;
  size_t starItem = SIZE_MAX, starPos = 0;
  // With items [any, "AB"] on "XAAB": the % is noted at 0, "AB" fails at 0 and 1, the back-track
  // moves the start to 2, "AB" matches, and every item is used.
  while (s < v.size()) {
    if (p < m) {
      const TLikeItem& it = items_[p];
      if (it.Wildcard == TLikeItem::wcAny) {
        starItem = p++;
        starPos = s;
        continue;
      }
      if (it.Wildcard == TLikeItem::wcOne) {
        s += AnsiCharLength(v, s);
        ++p;
        continue;
      }
      if (v.substr(s, it.Literal.size()) == std::string_view(it.Literal)) {
        s += it.Literal.size();
        ++p;
        continue;
      }
    }
    // A failed literal, or value left over after the last item, restarts just past the last %,
    // which takes one more character of the value.
    if (starItem == SIZE_MAX) return false;
    p = starItem + 1;
    starPos += AnsiCharLength(v, starPos);
    s = starPos;
  }
  while (p < m && items_[p].Wildcard == TLikeItem::wcAny) ++p;
  // Only trailing % items may remain unused; an empty value therefore matches "" or "%", but not
  // "_".
  return p == m;
}

TSQLLikeExpr::TSQLLikeExpr(TParameterListPtr params, bool isNot)
    : TFunction(std::move(params)), not_(isNot) {
  // The escape is the first character of the third argument; an empty one means no escape.
  AnsiString escape;
  if (ParameterCount() > 2) {
    AnsiString e = Param(2)->AsString();
    if (!e.empty()) escape = e.substr(0, AnsiCharLength(e, 0));
  }
  // The pattern is read and compiled once, here; each AsBoolean matches against this list only.
  likeList_ = std::make_unique<TLikeList>(Param(1)->AsString(), escape);
}

bool TSQLLikeExpr::AsBoolean() { return likeList_->Matches(Param(0)->AsString()) != not_; }
