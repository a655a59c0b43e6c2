// Number conversions: the exact texts of FloatToStr and FloatToStrF,
// integer and float parsing, and rounding.
#include "platform/core/NumFormat.h"

#include <gtest/gtest.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "platform/core/Exceptions.h"

namespace {

// Pairs an input with the exact text FloatToStr must produce.
struct FloatCase {
  double value;
  const char* text;
};

// The cases probe where plain notation turns into exponent notation: 1e14 has 15 digits and stays
// plain, while 1e15 becomes "1E15". Likewise 0.0001 stays plain but 0.00001 becomes "1E-5".
// Rounding to 15 significant digits shows in 999999999999999.9, which carries up to "1E15", and in
// 2.0/3, which ends in 7. Negative zero prints as "0".
TEST(FloatToStr, GeneralFormatWithFifteenSignificantDigits) {
  const double inf = std::numeric_limits<double>::infinity();
  const FloatCase cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.3"},
      {100, "100"},
      {-2.5, "-2.5"},
      {1234.5, "1234.5"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {1e14, "100000000000000"},
      {123456789012345.0, "123456789012345"},
      {1e15, "1E15"},
      {123456789012345678.0, "1.23456789012346E17"},
      {999999999999999.9, "1E15"},
      {0.0001, "0.0001"},
      {0.00012345, "0.00012345"},
      {0.00001, "1E-5"},
      {1.5e-5, "1.5E-5"},
      {-1.5e-5, "-1.5E-5"},
      {1e300, "1E300"},
      {1.7976931348623157e308, "1.79769313486232E308"},
      {5e-324, "4.94065645841247E-324"},
      {std::nan(""), "NAN"},
      {inf, "INF"},
      {-inf, "-INF"},
  };
  // Streaming the expected text labels a failure with the case that failed.
  for (const auto& c : cases) EXPECT_EQ(FloatToStr(c.value), c.text) << c.text;
}

TEST(FloatToStr, UsesTheGivenDecimalSeparator) {
  TFormatSettings fs;
  fs.DecimalSeparator = ',';
  EXPECT_EQ(FloatToStr(1.5, fs), "1,5");
  EXPECT_EQ(FloatToStr(1.5e-5, fs), "1,5E-5");
  // A call without settings still uses '.', so changing the local fs affects only calls that are
  // given it.
  EXPECT_EQ(FloatToStr(1.5), "1.5");
}

// Carries the format, precision and digits arguments of FloatToStrF together with the expected
// text.
struct FloatFCase {
  double value;
  TFloatFormat format;
  int precision, digits;
  const char* text;
};

TEST(FloatToStrF, EachFormatRoundsHalvesAwayFromZero) {
  // 1.005 is stored slightly below 1.005, yet "1.01" is expected even at precision 18, so halves
  // are judged on the decimal and not on the binary value. A negative value that rounds to zero
  // loses its sign. 1e20 has more whole digits than precision 15 allows, so ffFixed falls back to
  // "1E20". For ffExponent and ffGeneral, digits is the minimum width of the exponent ("E+0100",
  // "E05").
  const FloatFCase cases[] = {
      {1234.5678, ffFixed, 15, 2, "1234.57"},
      {1.005, ffFixed, 15, 2, "1.01"},
      {1.005, ffFixed, 18, 2, "1.01"},
      {-1.005, ffFixed, 15, 2, "-1.01"},
      {2.5, ffFixed, 15, 0, "3"},
      {-2.5, ffFixed, 15, 0, "-3"},
      {-0.001, ffFixed, 15, 2, "0.00"},
      {-0.0, ffFixed, 15, 2, "0.00"},
      {999.995, ffFixed, 15, 2, "1000.00"},
      {0.5, ffFixed, 15, 3, "0.500"},
      {1e20, ffFixed, 15, 2, "1E20"},
      {1234.5, ffNumber, 15, 2, "1,234.50"},
      {999999.995, ffNumber, 15, 2, "1,000,000.00"},
      {-1234567, ffNumber, 15, 0, "-1,234,567"},
      {0.5, ffNumber, 15, 0, "1"},
      {1234.5, ffCurrency, 15, 2, "￥1,234.50"},
      {-1234.5, ffCurrency, 15, 2, "￥-1,234.50"},
      {-0.004, ffCurrency, 15, 2, "￥0.00"},
      {1234.5, ffExponent, 4, 2, "1.235E+03"},
      {0.0, ffExponent, 3, 2, "0.00E+00"},
      {0.00012345, ffExponent, 15, 0, "1.23450000000000E-4"},
      {-1e100, ffExponent, 2, 4, "-1.0E+0100"},
      {123.456, ffGeneral, 4, 0, "123.5"},
      {123456, ffGeneral, 4, 0, "1.235E5"},
      {123456, ffGeneral, 4, 2, "1.235E05"},
      {0.1, ffGeneral, 15, 0, "0.1"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FloatToStrF(c.value, c.format, c.precision, c.digits), c.text) << c.text;
}

TEST(FloatToStrF, CurrencyPicturesFollowTheSettings) {
  // Entry i is the picture for NegCurrFormat i, in index order. Parentheses replace the minus sign
  // in pictures 0, 4, 14 and 15.
  const char* negative[16] = {"($1.50)", "-$1.50", "$-1.50", "$1.50-", "(1.50$)", "-1.50$",
                              "1.50-$", "1.50$-", "-1.50 $", "-$ 1.50", "1.50 $-", "$ 1.50-",
                              "$ -1.50", "1.50- $", "($ 1.50)", "(1.50 $)"};
  const char* positive[4] = {"$1.50", "1.50$", "$ 1.50", "1.50 $"};
  TFormatSettings fs;
  fs.CurrencyString = "$";
  for (int i = 0; i < 16; ++i) {
    fs.NegCurrFormat = static_cast<unsigned char>(i);
    EXPECT_EQ(FloatToStrF(-1.5, ffCurrency, 15, 2, fs), negative[i]) << i;
  }
  for (int i = 0; i < 4; ++i) {
    fs.CurrencyFormat = static_cast<unsigned char>(i);
    EXPECT_EQ(FloatToStrF(1.5, ffCurrency, 15, 2, fs), positive[i]) << i;
  }
}

TEST(StrToInt, AcceptsDecimalAndHexadecimal) {
  // Hex takes a '$' or "0x" prefix in either case and is read as a 32-bit pattern, so "$FFFFFFFF"
  // gives -1 and "$80000000" gives INT_MIN. Decimal text must fit the signed range, and a leading
  // blank is accepted.
  const struct { const char* text; int value; } cases[] = {
      {"123", 123}, {" 123", 123}, {"-123", -123}, {"+5", 5}, {"0", 0},
      {"$FF", 255}, {"$ff", 255}, {"0x1f", 31}, {"0X1F", 31}, {"-$10", -16},
      {"$FFFFFFFF", -1}, {"$80000000", INT_MIN},
      {"2147483647", INT_MAX}, {"-2147483648", INT_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(StrToInt(c.text), c.value) << c.text;
}

TEST(StrToInt, RejectsWhatIsNoInteger) {
  // A trailing blank is refused although a leading one is accepted. "$1FFFFFFFF" needs more than
  // 32 bits, and full-width digits do not count as digits.
  const char* bad[] = {"", " ", "2147483648", "-2147483649", "12 ", "abc", "1.5", "$",
                       "0x", "--1", "$1FFFFFFFF", "1e3", "１２"};
  for (const char* text : bad) {
    int v = 99;
    EXPECT_FALSE(TryStrToInt(text, v)) << text;
    // On failure TryStrToInt leaves the output untouched, which the preset 99 shows.
    EXPECT_EQ(v, 99);
    EXPECT_EQ(StrToIntDef(text, 7), 7);
  }
  try {
    StrToInt("abc");
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'abc' is not a valid integer value");
  }
}

TEST(StrToInt64, CoversTheSixtyFourBitRange) {
  // The same rules widened to 64 bits: the hex pattern of all ones is -1, and one past the maximum
  // throws.
  EXPECT_EQ(StrToInt64("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(StrToInt64("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(StrToInt64("$FFFFFFFFFFFFFFFF"), -1);
  EXPECT_EQ(StrToInt64("4294967296"), 4294967296LL);
  EXPECT_THROW(StrToInt64("9223372036854775808"), EConvertError);
  EXPECT_EQ(StrToInt64Def("x", -2), -2);
}

TEST(StrToFloat, ParsesWithTheSettingsDecimalSeparator) {
  const struct { const char* text; double value; } cases[] = {
      {"1.5", 1.5}, {" 1.5 ", 1.5}, {"-0.5", -0.5}, {".5", 0.5}, {"5.", 5}, {"+2", 2},
      {"1e3", 1000}, {"1.5E-3", 0.0015}, {"1E+2", 100}, {"0.1", 0.1}, {"1e-400", 0},
      {"123456789012345678", 123456789012345678.0},
  };
  for (const auto& c : cases) EXPECT_EQ(StrToFloat(c.text), c.value) << c.text;
  TFormatSettings fs;
  fs.DecimalSeparator = ',';
  EXPECT_EQ(StrToFloat("1,5", fs), 1.5);
  // With ',' as the separator, '.' is no longer accepted.
  EXPECT_THROW(StrToFloat("1.5", fs), EConvertError);
}

// Generated decimals, long and short, with and without the separator: the
// reader gives exactly the double from_chars gives for the same digits
// (nearest, ties to even), with either separator.
TEST(StrToFloat, DecimalsReadAsTheNearestDouble) {
  // A fixed seed makes every run generate the same texts.
  std::mt19937 rng(20261211);
  auto digits = [&](int count) {
    std::string d;
    for (int k = 0; k < count; ++k) d += static_cast<char>('0' + rng() % 10);
    return d;
  };
  TFormatSettings comma;
  comma.DecimalSeparator = ',';
  for (int round = 0; round < 20000; ++round) {
    const std::string sign = round % 3 == 0 ? "-" : round % 7 == 0 ? "+" : "";
    const std::string whole = digits(static_cast<int>(rng() % 18));
    const std::string fraction = digits(static_cast<int>(rng() % 25));
    // A point is forced when there is a fraction, and otherwise added half the time, which gives
    // forms like "12.".
    const bool point = !fraction.empty() || rng() % 2;
    // Skipped because the text would be only a sign, or nothing at all.
    if (whole.empty() && fraction.empty()) continue;
    const std::string text = sign + whole + (point ? "." : "") + fraction;
    // Rewrites the text in a form from_chars accepts: no '+', a 0 for a missing whole part, and
    // always a point followed by at least one digit. For example, "+.5" becomes "0.50" and "-12"
    // becomes "-12.0".
    const std::string bare = (sign == "-" ? "-" : "") + (whole.empty() ? "0" : whole) + "." + fraction + "0";
    double expect = 0;
    ASSERT_EQ(std::from_chars(bare.data(), bare.data() + bare.size(), expect).ec, std::errc()) << bare;
    // from_chars gives -0.0 for "-0.0", but the reader is expected to give plain zero, and the
    // byte comparison below would tell the two apart.
    if (expect == 0) expect = 0.0;
    // Starting at 1 exposes a call that reports success without writing its result.
    double got = 1, gotComma = 1;
    ASSERT_TRUE(TryStrToFloat(text, got)) << text;
    std::string withComma = text;
    if (point) withComma[withComma.find('.')] = ',';
    ASSERT_TRUE(TryStrToFloat(withComma, gotComma, comma)) << withComma;
    // Comparing bytes catches a difference in the last bit as well as in the sign of zero.
    EXPECT_EQ(std::memcmp(&got, &expect, sizeof got), 0) << text << " " << got << " " << expect;
    EXPECT_EQ(std::memcmp(&gotComma, &expect, sizeof got), 0) << withComma;
  }
  // At the edges of the exact integers and of the exact powers of ten.
  const char* edges[] = {"9007199254740992", "9007199254740993", "9007199254740995", "-0", "-0.000", "0.1",
                         "2.675", "0.0000000000000000000001", "0.00000000000000000000001", "4503599627370495.5",
                         "1234567.0000000000000000000001"};
  for (const char* text : edges) {
    double expect = 0, got = 1;
    ASSERT_EQ(std::from_chars(text, text + std::strlen(text), expect).ec, std::errc()) << text;
    if (expect == 0) expect = 0.0;
    ASSERT_TRUE(TryStrToFloat(text, got)) << text;
    EXPECT_EQ(std::memcmp(&got, &expect, sizeof got), 0) << text;
  }
}

// The oracle is the round trip itself: wherever FloatToStrReadsBack says
// yes, FloatToStr then StrToFloat gives the same bits (with either
// separator); and it says yes for every amount of up to 15 digits.
TEST(FloatToStrReadsBack, AgreesWithTheRoundTripOfTheText) {
  std::mt19937_64 rng(20261212);
  TFormatSettings comma;
  comma.DecimalSeparator = ',';
  // Formats with fs and reads back with the same fs; only identical bits count as yes.
  auto readsBack = [&](double v, const TFormatSettings& fs) {
    double back = 1;
    if (!TryStrToFloat(FloatToStr(v, fs), back, fs)) return false;
    return std::memcmp(&back, &v, sizeof v) == 0;
  };
  int yes = 0;
  for (int round = 0; round < 60000; ++round) {
    double v;
    switch (round % 4) {
      case 0: {  // bit patterns: subnormals, not-a-number, infinities too
        const std::uint64_t bits = rng();
        std::memcpy(&v, &bits, sizeof v);
        break;
      }
      case 1:  // decimals of 1..17 digits at any scale
        // A number below 10^17, shifted right by 0 to 56 bits to vary its length, then scaled by
        // 10^-30 up to 10^19.
        v = static_cast<double>(rng() % 100000000000000000ULL >> (rng() % 57)) * std::pow(10.0, static_cast<int>(rng() % 50) - 30);
        break;
      case 2:  // sums and quotients with binary noise
        v = static_cast<double>(rng() % 100000) / static_cast<double>(1 + rng() % 997) + 0.1 * static_cast<double>(rng() % 3);
        break;
      default:  // amounts of 0..4 decimals, up to 15 digits: always yes
        // Integers within about ±5·10^14, divided by 10^0 to 10^4, so each has at most 15
        // significant digits.
        v = static_cast<double>(static_cast<std::int64_t>(rng() % 999999999999999ULL) - 499999999999999) /
            std::pow(10.0, static_cast<int>(rng() % 5));
        ASSERT_TRUE(FloatToStrReadsBack(v)) << v;
        break;
    }
    // For random values only a yes is checked against the round trip; a no is allowed.
    if (!FloatToStrReadsBack(v)) continue;
    ++yes;
    ASSERT_TRUE(readsBack(v, DefaultFormatSettings())) << FloatToStr(v);
    ASSERT_TRUE(readsBack(v, comma)) << FloatToStr(v);
  }
  // Over 20000 yes answers out of 60000 show the check is not vacuous; case 3 alone supplies
  // 15000.
  EXPECT_GT(yes, 20000);
  EXPECT_TRUE(FloatToStrReadsBack(0.0));
  EXPECT_FALSE(FloatToStrReadsBack(-0.0));  // reads back as plain zero
  EXPECT_FALSE(FloatToStrReadsBack(0.1 + 0.2));  // "0.3"
  EXPECT_FALSE(FloatToStrReadsBack(1.0 / 3));
  EXPECT_FALSE(FloatToStrReadsBack(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_FALSE(FloatToStrReadsBack(-std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(FloatToStrReadsBack(999999999999999.9));  // 16 digits: "1E15"
  // 15 significant digits, so the value prints in plain notation and reads back exactly.
  EXPECT_TRUE(FloatToStrReadsBack(99999999999999.9));
  EXPECT_TRUE(FloatToStrReadsBack(-0.00012));  // "-1.2E-4"
}

TEST(StrToFloat, RejectsWhatIsNoNumber) {
  // Overflow such as "1e999" fails, unlike underflow. "INF" and "NAN" are refused although
  // FloatToStr writes them, which matches FloatToStrReadsBack saying no for those values.
  const char* bad[] = {"", "  ", "1,5", "abc", "1e", "1.2.3", "$1", "1e999", "- 1", "1 000",
                       "INF", "NAN", "0x10", "."};
  for (const char* text : bad) {
    double v = 9;
    EXPECT_FALSE(TryStrToFloat(text, v)) << text;
    EXPECT_EQ(v, 9);
  }
  try {
    StrToFloat("1.2.3");
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'1.2.3' is not a valid floating point value");
  }
  EXPECT_EQ(StrToFloatDef("x", 2.5), 2.5);
}

TEST(IntToStr, AndIntToHex) {
  // The width is a minimum. A negative int gives its 32-bit pattern and a negative int64 its
  // 64-bit pattern, and wider values keep all of their digits.
  EXPECT_EQ(IntToStr(0), "0");
  EXPECT_EQ(IntToStr(-42), "-42");
  EXPECT_EQ(IntToStr(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(IntToHex(255, 4), "00FF");
  EXPECT_EQ(IntToHex(0, 0), "0");
  EXPECT_EQ(IntToHex(-1, 2), "FFFFFFFF");
  EXPECT_EQ(IntToHex(0x1234567890LL, 4), "1234567890");
  EXPECT_EQ(IntToHex(-0x100000000LL, 1), "FFFFFFFF00000000");
  EXPECT_EQ(IntToHex(std::int64_t{-1}, 2), "FFFFFFFFFFFFFFFF");
  EXPECT_EQ(IntToHex(0xFFFFFFFFu, 2), "FFFFFFFF");
}

TEST(CurrToStr, ShowsTheScaledAmountExactly) {
  // The argument counts ten-thousandths: 12345 is 1.2345. Trailing zeros are dropped, and
  // 123456789 is 12345.6789, rounded to "12,345.68".
  EXPECT_EQ(CurrToStr(12345), "1.2345");
  EXPECT_EQ(CurrToStr(10000), "1");
  EXPECT_EQ(CurrToStr(-5000), "-0.5");
  EXPECT_EQ(CurrToStr(0), "0");
  EXPECT_EQ(CurrToStr(std::numeric_limits<std::int64_t>::max()), "922337203685477.5807");
  EXPECT_EQ(CurrToStrF(123456789, ffCurrency, 2), "￥12,345.68");
  EXPECT_EQ(CurrToStrF(-5, ffFixed, 3), "-0.001");  // -0.0005 away from zero
  // 4 stands for 0.0004, which is under half a unit at three decimals.
  EXPECT_EQ(CurrToStrF(4, ffFixed, 3), "0.000");
}

TEST(Round, HalvesGoToEven) {
  // Round sends halves to the even neighbour, unlike FloatToStrF. NaN and values outside the int64
  // range throw EInvalidOp, and so does Trunc. 4503599627370497 is an odd integer above 2^52 and
  // passes through unchanged.
  const struct { double value; std::int64_t rounded; } cases[] = {
      {0.5, 0}, {1.5, 2}, {2.5, 2}, {3.5, 4}, {-0.5, 0}, {-1.5, -2}, {-2.5, -2},
      {2.4999999, 2}, {2.5000001, 3}, {-2.7, -3}, {4503599627370497.0, 4503599627370497LL},
  };
  for (const auto& c : cases) EXPECT_EQ(Round(c.value), c.rounded) << c.value;
  EXPECT_THROW(Round(std::nan("")), EInvalidOp);
  EXPECT_THROW(Round(1e19), EInvalidOp);
  EXPECT_THROW(Trunc(-1e19), EInvalidOp);
}

TEST(Trunc, IntAndFracKeepTheSign) {
  EXPECT_EQ(Trunc(2.7), 2);
  EXPECT_EQ(Trunc(-2.7), -2);
  // Int and Frac return doubles that keep the sign, so Frac(-2.5) is -0.5. Int has no integer
  // range limit, which is why Int(1e300) is 1e300.
  EXPECT_EQ(Int(-2.7), -2.0);
  EXPECT_EQ(Frac(-2.5), -0.5);
  EXPECT_EQ(Frac(2.75), 0.75);
  EXPECT_EQ(Int(1e300), 1e300);
}

TEST(MulDiv, RoundsAndAnswersMinusOneForAZeroDivisor) {
  // Halves go away from zero: 30/4 = 7.5 gives 8, and 5/2 gives 3. The product is formed wider
  // than int, so INT_MAX*2/2 and 10^10/10^5 come back right. A zero divisor or a result outside
  // int gives -1.
  const struct { int a, b, c, r; } cases[] = {
      {10, 3, 4, 8}, {-10, 3, 4, -8}, {10, -3, 4, -8}, {-10, -3, -4, -8}, {5, 1, 2, 3},
      {-5, 1, 2, -3}, {10, 3, 0, -1}, {INT_MAX, 2, 2, INT_MAX}, {INT_MAX, 2, 1, -1},
      {INT_MIN, 1, 1, INT_MIN}, {100000, 100000, 100000, 100000},
  };
  for (const auto& c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.r) << c.a << "*" << c.b << "/" << c.c;
}

TEST(SimpleRoundTo, RoundsTheWrittenDecimalHalfAwayFromZero) {
  // SimpleRoundTo rounds the written decimal half away from zero, so 1.005 gives 1.01. Positive
  // digits round to tens, so 1250 at 2 gives 1300. RoundTo sends exact halves to even, 1.125 to
  // 1.12 and 1.135 to 1.14, while 1.1251 is no tie and gives 1.13.
  EXPECT_EQ(SimpleRoundTo(1.005, -2), 1.01);
  EXPECT_EQ(SimpleRoundTo(2.675), 2.68);
  EXPECT_EQ(SimpleRoundTo(-1.005, -2), -1.01);
  EXPECT_EQ(SimpleRoundTo(1234.5, 0), 1235);
  EXPECT_EQ(SimpleRoundTo(1250, 2), 1300);
  EXPECT_EQ(SimpleRoundTo(0.004, -2), 0);
  EXPECT_EQ(RoundTo(1.125, -2), 1.12);
  EXPECT_EQ(RoundTo(1.135, -2), 1.14);
  EXPECT_EQ(RoundTo(2.5, 0), 2);
  EXPECT_EQ(RoundTo(3.5, 0), 4);
  EXPECT_EQ(RoundTo(1.1251, -2), 1.13);
}

TEST(SimpleRoundTo, KeepsDigitsPastTheFifteenthAndRefusesWhatItCannotScale) {
  // 1e15 + 0.5 has 16 significant digits and can be stored exactly. SimpleRoundTo keeps it at -3
  // and rounds the half up at 0, while RoundTo rounds it to even, 1e15. Rounding max up to 10^308
  // would exceed the double range and throws. Max is under half of 10^309, so that rounding gives
  // 0.
  EXPECT_EQ(SimpleRoundTo(1e15 + 0.5, -3), 1e15 + 0.5);
  EXPECT_EQ(SimpleRoundTo(1e15 + 0.5, 0), 1e15 + 1);
  EXPECT_EQ(RoundTo(1e15 + 0.5, 0), 1e15);
  const double max = std::numeric_limits<double>::max();
  EXPECT_EQ(RoundTo(max, -2), max);
  EXPECT_EQ(SimpleRoundTo(-max, -2), -max);
  EXPECT_THROW(SimpleRoundTo(max, 308), EInvalidOp);  // 2E308
  EXPECT_THROW(RoundTo(-max, 305), EInvalidOp);       // -1.798E308
  EXPECT_EQ(RoundTo(max, 309), 0);
}

}  // namespace
