// Expression nodes: operators, typing, casts, IF, CASE, IN, BETWEEN, LIKE.
#include "sql/Expression.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>

namespace {

TExpressionPtr Bin(TOperator op, TExpressionPtr l, TExpressionPtr r) {
  return std::make_unique<TBinaryOp>(op, std::move(l), std::move(r));
}
TExpressionPtr Rel(TOperator op, TExpressionPtr l, TExpressionPtr r) {
  return std::make_unique<TRelationalOp>(op, std::move(l), std::move(r));
}
TExpressionPtr Un(TOperator op, TExpressionPtr e) {
  return std::make_unique<TUnaryOp>(op, std::move(e));
}

// A leaf that counts its reads and may be NULL: shows short-circuiting and
// NULL handling.
class TProbe : public TExpression {
 public:
  TProbe(int value, bool isNull, int* reads) : value_(value), null_(isNull), reads_(reads) {}
  int AsInteger() override { ++*reads_; return value_; }
  bool AsBoolean() override { ++*reads_; return value_ != 0; }
  TExprType ExprType() override { return type_; }
  bool IsNull() override { return null_; }
  TExprType type_ = ttInteger;

 private:
  int value_;
  bool null_;
  int* reads_;
};

std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EExpression& e) {
    return e.Message();
  }
  return "(no error)";
}

// --- integer and float arithmetic ---------------------------------------------

struct IntCase {
  TOperator op;
  int l, r, expected;
};

TEST(TBinaryOp, IntegerOperatorsWrapAndTruncate) {
  // The cases show 32-bit two's-complement behaviour. opDiv truncates toward zero (-7 div 2 = -3)
  // and opMod takes the dividend's sign (-7 mod 2 = -1, 7 mod -2 = 1). Overflow wraps: INT_MAX + 1
  // = INT_MIN, 65536 * 65536 = 0, and INT_MIN div -1 = INT_MIN. Shift counts act modulo 32 (1 shl
  // 33 = 2), and opShr is logical: -1 shr 28 = 0xFFFFFFFF >> 28 = 15.
  const IntCase cases[] = {
      {opDiv, 7, 2, 3},          {opDiv, -7, 2, -3},         {opMod, -7, 2, -1},
      {opMod, 7, -2, 1},         {opPlus, INT_MAX, 1, INT_MIN}, {opMinus, INT_MIN, 1, INT_MAX},
      {opMult, 65536, 65536, 0}, {opDiv, INT_MIN, -1, INT_MIN}, {opMod, INT_MIN, -1, 0},
      {opAnd, 12, 10, 8},        {opOr, 12, 10, 14},          {opXor, 12, 10, 6},
      {opShl, 1, 33, 2},         {opShr, -1, 28, 15},         {opShl, 1, 31, INT_MIN},
  };
  for (const auto& c : cases) {
    auto e = Bin(c.op, MakeInt(c.l), MakeInt(c.r));
    // Two integer operands keep these operators integer, unlike opDivide and opExp in the next
    // test.
    EXPECT_EQ(e->ExprType(), ttInteger);
    EXPECT_EQ(e->AsInteger(), c.expected) << OperatorName(c.op) << " " << c.l << " " << c.r;
  }
}

TEST(TBinaryOp, DivisionAndPowerAreFloats) {
  // opDivide gives a float even for two integers: 7 / 2 = 3.5, which is formatted as "3.5".
  auto half = Bin(opDivide, MakeInt(7), MakeInt(2));
  EXPECT_EQ(half->ExprType(), ttFloat);
  EXPECT_DOUBLE_EQ(half->AsFloat(), 3.5);
  EXPECT_EQ(half->AsString(), "3.5");
  // Exact: 8, not 7.999999999999998.
  auto cube = Bin(opExp, MakeInt(2), MakeInt(3));
  EXPECT_EQ(cube->ExprType(), ttFloat);
  EXPECT_EQ(cube->AsFloat(), 8.0);
  EXPECT_EQ(cube->AsString(), "8");
  // A negative base is accepted when the exponent is whole, (-2)^3 = -8, unlike the -8^(1/3) case
  // below, which raises.
  EXPECT_EQ(Bin(opExp, MakeFloat(-2), MakeInt(3))->AsFloat(), -8.0);
  // A float minus an integer widens to float: 1.5 - 2 = -0.5.
  EXPECT_DOUBLE_EQ(Bin(opMinus, MakeFloat(1.5), MakeInt(2))->AsFloat(), -0.5);
}

TEST(TBinaryOp, ArithmeticFaultsRaiseExpressionErrors) {
  // integers picks MakeInt operands, truncating l and r to int, or MakeFloat operands. message is
  // the exact text the EExpression must carry. Integer div or mod by zero says "Division by zero",
  // while opDivide reports the floating fault even with integer operands. 0/0 and 0^-1 also report
  // division by zero, and 1e300 * 1e300 overflows, so these faults raise instead of yielding
  // infinities or NaN.
  struct Case {
    TOperator op;
    double l, r;
    bool integers;
    const char* message;
  } cases[] = {
      {opDiv, 1, 0, true, "Division by zero"},
      {opMod, 1, 0, true, "Division by zero"},
      {opDivide, 1, 0, true, "Floating point division by zero"},
      {opDivide, 0, 0, false, "Floating point division by zero"},
      {opExp, -8, 1.0 / 3, false, "Invalid floating point operation"},
      {opExp, 0, -1, false, "Floating point division by zero"},
      {opMult, 1e300, 1e300, false, "Floating point overflow"},
  };
  for (const auto& c : cases) {
    auto e = c.integers ? Bin(c.op, MakeInt(int(c.l)), MakeInt(int(c.r)))
                        : Bin(c.op, MakeFloat(c.l), MakeFloat(c.r));
    EXPECT_EQ(ErrorOf([&] {
                // The fault comes at evaluation, not at build. It is read through the reader
                // matching the node's type, since the base readers refuse narrowing reads such as
                // Float as Integer.
                e->ExprType() == ttInteger ? (void)e->AsInteger() : (void)e->AsFloat();
              }),
              c.message)
        << OperatorName(c.op);
  }
}

TEST(TBinaryOp, StringsConcatenateAndDominate) {
  EXPECT_EQ(Bin(opPlus, MakeStr("a"), MakeStr("b"))->AsString(), "ab");
  // Once either operand of opPlus is a string the node is ttString and the other side is rendered
  // as text: "a" + 1 = "a1", 0.5 + "x" = "0.5x".
  auto mixed = Bin(opPlus, MakeStr("a"), MakeInt(1));
  EXPECT_EQ(mixed->ExprType(), ttString);
  EXPECT_EQ(mixed->AsString(), "a1");
  EXPECT_EQ(Bin(opPlus, MakeFloat(0.5), MakeStr("x"))->AsString(), "0.5x");
}

TEST(TBinaryOp, TypingErrorsSurfaceWhenBuilt) {
  struct Case {
    // build only constructs the node and no reader is called on it, so each message must come from
    // the constructor itself. The messages are compared byte for byte, their differing wordings
    // included.
    std::function<TExpressionPtr()> build;
    const char* message;
  } cases[] = {
      {[] { return Bin(opMinus, MakeStr("a"), MakeInt(1)); },
       "Operator opMinus incompatible with String"},
      {[] { return Bin(opDiv, MakeFloat(1), MakeInt(1)); },
       "Operator opDiv incompatible with Float"},
      {[] { return Bin(opPlus, MakeBool(true), MakeBool(true)); },
       "Operator opPlus incompatible with Boolean"},
      {[] { return Un(opMinus, MakeBool(true)); }, "Operator opMinus incompatible with Boolean"},
      {[] { return Un(opNot, MakeFloat(1)); }, "Operator opNot incompatible with Float"},
      {[] { return Bin(opEq, MakeInt(1), MakeInt(1)); }, "opEq is not a simple binary operator"},
      {[] { return Un(opMult, MakeInt(1)); }, "opMult is not simple unary operator"},
      {[] { return Rel(opPlus, MakeInt(1), MakeInt(1)); }, "opPlus is not relational operator"},
      {[] { return Rel(opLT, MakeBool(true), MakeBool(false)); },
       "cannot apply opLT to boolean operands"},
  };
  // ErrorOf catches only EExpression. A build that succeeds yields "(no error)" and fails the
  // expectation.
  for (const auto& c : cases) EXPECT_EQ(ErrorOf([&] { c.build(); }), c.message);
}

TEST(TBinaryOp, AndOrSkipTheRightOperand) {
  // The left side divides by zero and only throws if read, so this comparison detects whether the
  // right operand is evaluated.
  auto crash = [] { return Rel(opEq, Bin(opDivide, MakeInt(1), MakeInt(0)), MakeInt(1)); };
  // opAnd with a false left and opOr with a true left return without reading the right side. opXor
  // needs both sides, so it reaches the division and throws.
  EXPECT_FALSE(Bin(opAnd, MakeBool(false), crash())->AsBoolean());
  EXPECT_TRUE(Bin(opOr, MakeBool(true), crash())->AsBoolean());
  EXPECT_EQ(ErrorOf([&] { Bin(opXor, MakeBool(true), crash())->AsBoolean(); }),
            "Floating point division by zero");
  EXPECT_TRUE(Bin(opXor, MakeBool(true), MakeBool(false))->AsBoolean());
}

TEST(TUnaryOp, NotAndNegation) {
  // opNot on an integer is the bitwise complement: not 5 = -6. On booleans it is logical, and a
  // true boolean reads as integer 1.
  EXPECT_EQ(Un(opNot, MakeInt(5))->AsInteger(), -6);
  EXPECT_FALSE(Un(opNot, MakeBool(true))->AsBoolean());
  EXPECT_EQ(Un(opNot, MakeBool(false))->AsInteger(), 1);
  // Negating INT_MIN wraps back to INT_MIN.
  EXPECT_EQ(Un(opMinus, MakeInt(INT_MIN))->AsInteger(), INT_MIN);
  EXPECT_DOUBLE_EQ(Un(opMinus, MakeFloat(2.5))->AsFloat(), -2.5);
  // Unary plus is accepted on a string and keeps its type and value, while unary minus on a
  // boolean is refused at build.
  EXPECT_EQ(Un(opPlus, MakeStr("s"))->ExprType(), ttString);
  EXPECT_EQ(Un(opPlus, MakeStr("s"))->AsString(), "s");
}

// --- reading nodes through the base widenings ---------------------------------

TEST(TExpression, BaseReadersWidenOrRefuse) {
  // The base readers widen: a boolean reads as "TRUE" and as 1.0, and an integer reads as text and
  // as float (CanReadAs(ttFloat) is true). Narrowing or string-to-number reads throw "Cannot read
  // X as Y", with boolean spelled in lower case.
  EXPECT_EQ(MakeBool(true)->AsString(), "TRUE");
  EXPECT_DOUBLE_EQ(MakeBool(true)->AsFloat(), 1.0);
  EXPECT_EQ(MakeInt(-12)->AsString(), "-12");
  EXPECT_EQ(MakeFloat(0.1)->AsString(), "0.1");
  EXPECT_EQ(ErrorOf([] { MakeStr("1")->AsFloat(); }), "Cannot read String as Float");
  EXPECT_EQ(ErrorOf([] { MakeFloat(1)->AsInteger(); }), "Cannot read Float as Integer");
  EXPECT_EQ(ErrorOf([] { MakeInt(1)->AsBoolean(); }), "Cannot read Integer as boolean");
  EXPECT_TRUE(MakeInt(1)->CanReadAs(ttFloat));
  EXPECT_FALSE(MakeFloat(1)->CanReadAs(ttInteger));
}

// --- comparisons ---------------------------------------------------------------

TEST(TRelationalOp, ComparesInTheOperandType) {
  // Operands compare in their common type. Integer against float is numeric. Strings compare by
  // bytes, not numbers ("10" < "9"), a prefix sorts first, and bytes count as unsigned. A string
  // against an integer compares as text, so "10" < 9. A literal with a zero byte is longer than
  // "a", hence unequal and greater. The 600-character strings differ only in their last byte.
  struct Case {
    std::function<TExpressionPtr()> build;
    bool expected;
  } cases[] = {
      {[] { return Rel(opEq, MakeInt(1), MakeFloat(1.0)); }, true},
      {[] { return Rel(opLT, MakeStr("10"), MakeStr("9")); }, true},
      {[] { return Rel(opLT, MakeStr("ab"), MakeStr("abc")); }, true},
      {[] { return Rel(opGT, MakeStr("\xB0\xA1"), MakeStr("z")); }, true},  // bytes, unsigned
      {[] { return Rel(opLT, MakeStr("10"), MakeInt(9)); }, true},  // text against text
      {[] { return Rel(opGTE, MakeInt(-1), MakeInt(-1)); }, true},
      {[] { return Rel(opNEQ, MakeBool(true), MakeBool(false)); }, true},
      {[] { return Rel(opLTE, MakeFloat(2.5), MakeInt(2)); }, false},
      // A literal's every byte counts, a zero byte inside it too; one
      // longer than a comparison's room on the stack is compared whole.
      {[] { return Rel(opEq, MakeStr(AnsiString("a\0b", 3)), MakeStr("a")); }, false},
      {[] { return Rel(opGT, MakeStr(AnsiString("a\0b", 3)), MakeStr("a")); }, true},
      {[] { return Rel(opEq, MakeStr(""), MakeStr("")); }, true},
      {[] { return Rel(opEq, MakeStr(AnsiString(600, 'x') + "1"), MakeStr(AnsiString(600, 'x') + "2")); }, false},
      {[] { return Rel(opLT, MakeStr(AnsiString(600, 'x') + "1"), MakeStr(AnsiString(600, 'x') + "2")); }, true},
  };
  // Each node is built and read as boolean in one step.
  for (const auto& c : cases) EXPECT_EQ(c.build()->AsBoolean(), c.expected);
  auto e = Rel(opEq, MakeInt(1), MakeInt(1));
  // A comparison result reads as "TRUE" and as integer 1 through the base boolean widening.
  EXPECT_EQ(e->AsString(), "TRUE");
  EXPECT_EQ(e->AsInteger(), 1);
}

TEST(TRelationalOp, NullOperandMakesEveryComparisonFalse) {
  // reads accumulates probe evaluations across all twelve comparisons.
  int reads = 0;
  for (TOperator op : {opEq, opNEQ, opLT, opGT, opLTE, opGTE}) {
    // This probe's IsNull is true. A NULL on either side makes each of the six operators false,
    // opNEQ included.
    auto e = Rel(op, std::make_unique<TProbe>(1, true, &reads), MakeInt(1));
    EXPECT_FALSE(e->AsBoolean()) << OperatorName(op);
    auto f = Rel(op, MakeInt(2), std::make_unique<TProbe>(1, true, &reads));
    EXPECT_FALSE(f->AsBoolean()) << OperatorName(op);
  }
  // No reads means each comparison tests IsNull first and never reads a null operand's value.
  EXPECT_EQ(reads, 0);
}

// --- CAST, IF, CASE ------------------------------------------------------------

TEST(TTypeCast, ConvertsStringsAndTruncatesFloats) {
  // TTypeCast takes a MakeParams list and a target type, and strings are parsed into numbers.
  EXPECT_EQ(TTypeCast(MakeParams(MakeStr("42")), ttInteger).AsInteger(), 42);
  EXPECT_DOUBLE_EQ(TTypeCast(MakeParams(MakeStr("2.5")), ttFloat).AsFloat(), 2.5);
  // Float to integer truncates toward zero: -2.9 becomes -2.
  EXPECT_EQ(TTypeCast(MakeParams(MakeFloat(-2.9)), ttInteger).AsInteger(), -2);
  EXPECT_EQ(TTypeCast(MakeParams(MakeInt(7)), ttString).AsString(), "7");
  EXPECT_EQ(TTypeCast(MakeParams(MakeInt(7)), ttString).ExprType(), ttString);
  // An unparsable string raises EConvertError, not EExpression, so EXPECT_THROW stands in for
  // ErrorOf here.
  EXPECT_THROW(TTypeCast(MakeParams(MakeStr("x")), ttInteger).AsInteger(), EConvertError);
  // 3e9 exceeds INT_MAX (2147483647), so the cast raises "Integer overflow" instead of wrapping.
  EXPECT_EQ(ErrorOf([] { TTypeCast(MakeParams(MakeFloat(3e9)), ttInteger).AsInteger(); }),
            "Integer overflow");
}

TEST(TConditional, ForwardsEveryReaderToThePickedBranch) {
  // The parameters are condition, then-value and else-value. The branches may differ in type, and
  // ExprType follows the branch the condition picks.
  TConditional yes(MakeParams(MakeBool(true), MakeInt(1), MakeStr("no")));
  EXPECT_EQ(yes.ExprType(), ttInteger);
  EXPECT_EQ(yes.AsInteger(), 1);
  TConditional no(MakeParams(MakeBool(false), MakeInt(1), MakeStr("no")));
  EXPECT_EQ(no.ExprType(), ttString);
  EXPECT_EQ(no.AsString(), "no");
  TConditional widest(MakeParams(MakeBool(true), MakeStr("ab"), MakeStr("xy")));
  // In max-width mode the longer branch is returned whatever the condition. With equal lengths the
  // else branch wins, so "xy" comes back although the condition is true.
  widest.SetMaxWidthMode(true);
  EXPECT_EQ(widest.AsString(), "xy");  // equally long: the else branch
  // A non-boolean condition raises when read. A list of two parameters already raises from
  // ExprType.
  EXPECT_EQ(ErrorOf([] { TConditional(MakeParams(MakeInt(1), MakeInt(1), MakeInt(2))).AsInteger(); }),
            "IF: Invalid parameters");
  EXPECT_EQ(ErrorOf([] { TConditional(MakeParams(MakeBool(true), MakeInt(1))).ExprType(); }),
            "IF: Invalid parameters");
}

TEST(TCaseWhenElseExpr, PicksTheFirstTrueWhen) {
  // WHEN conditions and THEN values match by position, and the last argument is ELSE. The
  // conditions false, true, true pick index 1, giving 2; the later true is ignored.
  TCaseWhenElseExpr e(MakeParams(MakeBool(false), MakeBool(true), MakeBool(true)),
                      MakeParams(MakeInt(1), MakeInt(2), MakeInt(3)), MakeInt(9));
  EXPECT_EQ(e.ExprType(), ttInteger);
  EXPECT_EQ(e.AsInteger(), 2);
  // With no true WHEN and a null ELSE, the node reads as the empty value of its type: 0 as
  // integer, "" as text.
  TCaseWhenElseExpr none(MakeParams(MakeBool(false)), MakeParams(MakeInt(1)), nullptr);
  EXPECT_EQ(none.AsInteger(), 0);
  EXPECT_EQ(none.AsString(), "");
  // The integer ELSE 5 is returned rendered as text.
  TCaseWhenElseExpr els(MakeParams(MakeBool(false)), MakeParams(MakeStr("a")), MakeInt(5));
  EXPECT_EQ(els.AsString(), "5");  // a first THEN string takes any later type
  TCaseWhenElseExpr wide(MakeParams(MakeBool(false), MakeBool(false)),
                         MakeParams(MakeStr("ab"), MakeStr("cd")), MakeStr("efg"));
  // Max-width mode returns the longest of the THEN and ELSE values: "efg" (3 bytes) beats "ab" and
  // "cd".
  wide.SetMaxWidthMode(true);
  EXPECT_EQ(wide.AsString(), "efg");
}

TEST(TCaseWhenElseExpr, RejectsBadlyTypedBranches) {
  // An integer THEN followed by a string THEN is refused, and ExprType is enough to raise it.
  EXPECT_EQ(ErrorOf([] {
              TCaseWhenElseExpr(MakeParams(MakeBool(true), MakeBool(true)),
                                MakeParams(MakeInt(1), MakeStr("x")), nullptr)
                  .ExprType();
            }),
            "Expressions in THEN section must be all of same type");
  // A non-boolean WHEN raises when the node is read.
  EXPECT_EQ(ErrorOf([] {
              TCaseWhenElseExpr(MakeParams(MakeInt(1)), MakeParams(MakeInt(1)), nullptr).AsInteger();
            }),
            "Expression in Case must be boolean");
  // An ELSE of another type than an integer THEN is refused, unlike the string-first case above.
  EXPECT_EQ(ErrorOf([] {
              TCaseWhenElseExpr(MakeParams(MakeBool(true)), MakeParams(MakeInt(1)), MakeFloat(2))
                  .AsInteger();
            }),
            "Expressions in THEN section must be all of same type");
}

// --- IN, BETWEEN ---------------------------------------------------------------

TEST(TSQLInPredicateExpr, ComparesInTheTestedType) {
  // The first parameter is the tested value and the rest are the list; the flag negates (NOT IN).
  // Matching is case-sensitive, and a float 2 finds integer 2 because comparison is in the tested
  // type.
  EXPECT_TRUE(TSQLInPredicateExpr(MakeParams(MakeInt(2), MakeInt(1), MakeInt(2)), false).AsBoolean());
  EXPECT_FALSE(TSQLInPredicateExpr(MakeParams(MakeStr("a"), MakeStr("A")), false).AsBoolean());
  EXPECT_TRUE(TSQLInPredicateExpr(MakeParams(MakeFloat(2), MakeInt(2)), false).AsBoolean());
  // An empty list matches nothing, so IN is false and NOT IN is true.
  EXPECT_FALSE(TSQLInPredicateExpr(MakeParams(MakeInt(1)), false).AsBoolean());
  EXPECT_TRUE(TSQLInPredicateExpr(MakeParams(MakeInt(1)), true).AsBoolean());
  int reads = 0;
  // The match on the first list item ends the scan, so the probe at the end is never read.
  TSQLInPredicateExpr stops(MakeParams(MakeInt(1), MakeInt(1),
                                       std::make_unique<TProbe>(1, false, &reads)),
                            false);
  EXPECT_TRUE(stops.AsBoolean());
  EXPECT_EQ(reads, 0);
}

TEST(TBetweenExpr, IncludesBothBoundsAndSkipsTheHighOneBelowTheLow) {
  // The parameters are value, low and high, and the flag negates. Both bounds are inclusive, and 4
  // NOT BETWEEN 1 AND 3 is true.
  EXPECT_TRUE(TBetweenExpr(MakeParams(MakeInt(1), MakeInt(1), MakeInt(3)), false).AsBoolean());
  EXPECT_TRUE(TBetweenExpr(MakeParams(MakeInt(3), MakeInt(1), MakeInt(3)), false).AsBoolean());
  EXPECT_TRUE(TBetweenExpr(MakeParams(MakeInt(4), MakeInt(1), MakeInt(3)), true).AsBoolean());
  EXPECT_TRUE(TBetweenExpr(MakeParams(MakeStr("b"), MakeStr("a"), MakeStr("c")), false).AsBoolean());
  // Strings compare by bytes: "10" < "2", so "10" falls below the low bound.
  EXPECT_FALSE(TBetweenExpr(MakeParams(MakeStr("10"), MakeStr("2"), MakeStr("3")), false).AsBoolean());
  int reads = 0;
  // The value 0 is below the low bound 1, so the result is false without reading the high bound,
  // and the probe count stays zero.
  TBetweenExpr below(MakeParams(MakeInt(0), MakeInt(1), std::make_unique<TProbe>(5, false, &reads)),
                     false);
  EXPECT_FALSE(below.AsBoolean());
  EXPECT_EQ(reads, 0);
}

// --- LIKE ----------------------------------------------------------------------

struct LikeCase {
  // escape is "" for none. expected is the LIKE answer, and the NOT LIKE run must give its exact
  // negation.
  const char* value;
  const char* pattern;
  const char* escape;
  bool expected;
};

TEST(TSQLLikeExpr, StandardWildcardsAndEscape) {
  // % matches any run including none, and _ matches exactly one character. Matching is
  // case-sensitive and anchored at both ends, so "%b" fails on "abc". The escape "!" makes the
  // next %, _ or ! literal. Without an escape, "a%" still matches "a%" because % spans the "%".
  // "a%%c" behaves as "a%c". The multibyte cases check that _ takes a whole double-byte character
  // and that a match never starts on a trail byte.
  const LikeCase cases[] = {
      {"abc", "a%", "", true},      {"abc", "%b%", "", true},     {"abc", "abc", "", true},
      {"ABC", "a%", "", false},     {"abc", "b%", "", false},     {"abc", "%c", "", true},
      {"abc", "%b", "", false},     {"abc", "a_c", "", true},     {"abc", "_bc", "", true},
      {"abc", "ab_", "", true},     {"abc", "____", "", false},   {"abc", "___", "", true},
      {"", "%", "", true},          {"", "_", "", false},         {"", "", "", true},
      {"abcbc", "%bc", "", true},   {"abcbd", "a%bd", "", true},  {"aXbXc", "a%b%c", "", true},
      {"abc", "ab", "", false},     {"a%c", "a!%c", "!", true},   {"abc", "a!%c", "!", false},
      {"a_c", "a!_c", "!", true},   {"abc", "a!_c", "!", false},  {"a!c", "a!!c", "!", true},
      {"50%", "%0!%", "!", true},   {"a%", "a%", "", true},       {"abc", "a%%c", "", true},
      // "_" is one double-byte character, never half of one.
      {"\xB9\xA4\xD7\xCA", "_\xD7\xCA", "", true},
      {"\xB9\xA4\xD7\xCA", "__", "", true},
      {"\xB9\xA4\xD7\xCA", "___", "", false},
      {"\xB9\xA4\xD7\xCA", "%\xD7\xCA", "", true},
      // A trail byte 0x5F ("_") or a match starting on a trail byte.
      {"\x81\x5F", "\x81\x5F", "", true},
      {"\x81" "a", "\x81\x5F", "", false},
      {"\x81\x61", "%a", "", false},
  };
  for (const auto& c : cases) {
    // The parameters are value, pattern and escape; false builds LIKE and true builds NOT LIKE.
    TSQLLikeExpr e(MakeParams(MakeStr(c.value), MakeStr(c.pattern), MakeStr(c.escape)), false);
    EXPECT_EQ(e.AsBoolean(), c.expected) << "'" << c.value << "' LIKE '" << c.pattern << "'";
    TSQLLikeExpr n(MakeParams(MakeStr(c.value), MakeStr(c.pattern), MakeStr(c.escape)), true);
    EXPECT_EQ(n.AsBoolean(), !c.expected);
  }
}

TEST(TSQLLikeExpr, PatternIsCompiledOnceIntoPieces) {
  // With two parameters no escape is used. The pattern is compiled at construction into literal
  // runs and wildcards, and the double % folds into one wcAny, so "ab%%c_" yields four items.
  TSQLLikeExpr e(MakeParams(MakeStr("x"), MakeStr("ab%%c_")), false);
  // A literal item fills Literal and a wildcard item fills Wildcard.
  const auto& items = e.LikeList().Items();
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].Literal, "ab");
  EXPECT_EQ(items[1].Wildcard, TLikeItem::wcAny);
  EXPECT_EQ(items[2].Literal, "c");
  EXPECT_EQ(items[3].Wildcard, TLikeItem::wcOne);
}

}  // namespace
