// FormatFloat: the picture sections, digit placeholders, literals,
// separators and the rounding of the written decimal half away from zero.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/core/NumFormat.h"

namespace {

struct PictureCase {
  const char* picture;
  double value;
  const char* text;
};

TEST(FormatFloat, DocumentedPictureTable) {
  // The class library's documented examples for 1234, -1234, 0.5 and 0.
  const PictureCase cases[] = {
      {"0", 1234, "1234"}, {"0", -1234, "-1234"}, {"0", 0.5, "1"}, {"0", 0, "0"},
      {"0.00", 1234, "1234.00"}, {"0.00", -1234, "-1234.00"}, {"0.00", 0.5, "0.50"},
      {"0.00", 0, "0.00"},
      {"#.##", 1234, "1234"}, {"#.##", -1234, "-1234"}, {"#.##", 0.5, ".5"}, {"#.##", 0, ""},
      {"#,##0.00", 1234, "1,234.00"}, {"#,##0.00", -1234, "-1,234.00"},
      {"#,##0.00", 0.5, "0.50"}, {"#,##0.00", 0, "0.00"},
      {"#,##0.00;(#,##0.00)", 1234, "1,234.00"}, {"#,##0.00;(#,##0.00)", -1234, "(1,234.00)"},
      {"#,##0.00;(#,##0.00)", 0.5, "0.50"}, {"#,##0.00;(#,##0.00)", 0, "0.00"},
      {"#,##0.00;;Zero", 1234, "1,234.00"}, {"#,##0.00;;Zero", -1234, "-1,234.00"},
      {"#,##0.00;;Zero", 0.5, "0.50"}, {"#,##0.00;;Zero", 0, "Zero"},
      {"0.000E+00", 1234, "1.234E+03"}, {"0.000E+00", -1234, "-1.234E+03"},
      {"0.000E+00", 0.5, "5.000E-01"}, {"0.000E+00", 0, "0.000E+00"},
      {"#.###E-0", 1234, "1.234E3"}, {"#.###E-0", -1234, "-1.234E3"},
      {"#.###E-0", 0.5, "5E-1"}, {"#.###E-0", 0, "0E0"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatFloat(c.picture, c.value), c.text) << c.picture << " " << c.value;
}

TEST(FormatFloat, RoundsTheFifteenDigitDecimalHalfAwayFromZero) {
  const PictureCase cases[] = {
      {"0.00", 1.005, "1.01"},   // binary 1.00499999999999989...
      {"0.00", 2.675, "2.68"},
      {"0.00", -1.005, "-1.01"},
      {"0.00", 0.125, "0.13"},
      {"0", 1.5, "2"},
      {"0", 2.5, "3"},
      {"0", -2.5, "-3"},
      {"0.00", 999.995, "1000.00"},
      {"0.00", 1e-20, "0.00"},
      {"0.00", -0.001, "0.00"},            // never "-0.00"
      {"0.00;(0.00)", -0.001, "0.00"},     // nor "(0.00)"
      {"0.00;(0.00);'零'", -0.001, "零"},  // a value shown as zero takes the zero section
      {"0.00;-0.00;'零'", -5, "-5.00"},
      {"0.00;", -5, "-5.00"},
      {"0", -0.0, "0"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatFloat(c.picture, c.value), c.text) << c.picture << " " << c.value;
}

// Every significant digit of a double counts, up to the 17 of its shortest
// text: nothing is cut to 15 digits before the picture rounds.
TEST(FormatFloat, KeepsEverySignificantDigit) {
  EXPECT_EQ(FormatFloat("#,##0.00", 12345678901234.56), "12,345,678,901,234.56");
  EXPECT_EQ(FloatToStrF(4503599627370496.0, ffFixed, 18, 1), "4503599627370496.0");
  EXPECT_EQ(FloatToStrF(0.1, ffFixed, 18, 18), "0.100000000000000000") << "no binary noise";
  EXPECT_EQ(FloatToStrF(1.0 / 3, ffGeneral, 18, 0), "0.3333333333333333");
}

// A half written at the last of k significant digits (k = 1..17) rounds
// away from zero when one digit fewer is shown, whichever side of the half
// the binary value lies (1.005 is 1.00499999999999989... in binary).
TEST(FormatFloat, RoundsAWrittenHalfAtEveryDigitPosition) {
  const struct { const char* value; const char* picture; const char* text; } cases[] = {
      {"0.5", "0", "1"},
      {"2.5", "0", "3"},
      {"0.125", "0.00", "0.13"},
      {"1.005", "0.00", "1.01"},
      {"2.6745", "0.000", "2.675"},
      {"1234.45", "0.0", "1234.5"},
      {"0.1000005", "0.000000", "0.100001"},
      {"123456.25", "0.0", "123456.3"},
      {"1.00000005", "0.0000000", "1.0000001"},
      {"12345678.25", "0.0", "12345678.3"},
      {"0.12345678905", "0.0000000000", "0.1234567891"},
      {"9999999999.95", "0.0", "10000000000.0"},
      {"1.000000000005", "0.00000000000", "1.00000000001"},
      {"123456789012.45", "0.0", "123456789012.5"},
      {"0.100000000000005", "0.00000000000000", "0.10000000000001"},
      {"1234567890123.455", "0.00", "1234567890123.46"},
      {"1234567890123456.5", "0", "1234567890123457"},
      {"0.12345678901234565", "0.0000000000000000", "0.1234567890123457"},
  };
  for (const auto& c : cases) {
    const double v = std::stod(c.value);
    const std::string picture = c.picture;
    const int decimals = picture.size() > 1 ? static_cast<int>(picture.size()) - 2 : 0;
    EXPECT_EQ(FormatFloat(c.picture, v), c.text) << c.value;
    EXPECT_EQ(FormatFloat(c.picture, -v), "-" + std::string(c.text)) << c.value;
    EXPECT_EQ(FloatToStrF(v, ffFixed, 18, decimals), c.text) << c.value;
    EXPECT_EQ(SimpleRoundTo(v, -decimals), std::stod(c.text)) << c.value;
    EXPECT_EQ(SimpleRoundTo(-v, -decimals), -std::stod(c.text)) << c.value;
  }
}

TEST(FormatFloat, AnEmptyPositiveSectionShowsTheGeneralFormat) {
  const PictureCase cases[] = {
      {";;", 0.5, "0.5"},
      {";0", 0.5, "0.5"},
      {";;", -0.5, "-0.5"},
      {";;", 0, "0"},
      {";0.0", -0.01, "-0.01"},  // shown as zero by its own section: the empty positive one
      {";(0.0)", -2, "(2.0)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatFloat(c.picture, c.value), c.text) << c.picture << " " << c.value;
}

TEST(FormatFloat, ASecondDecimalPointIsIgnored) {
  const PictureCase cases[] = {
      {"0.0.0", 0.125, "0.13"},
      {"0..00", 1.5, "1.50"},
      {"#,##0.0.", 1234.56, "1,234.6"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatFloat(c.picture, c.value), c.text) << c.picture << " " << c.value;
}

TEST(FormatFloat, PlacesDigitsLiteralsAndSeparators) {
  const PictureCase cases[] = {
      {"000", 5, "005"},
      {"00", 12345, "12345"},
      {"#", 0, ""},
      {"0.0#", 1.256, "1.26"},
      {"0.0#", 1.2, "1.2"},
      {"0.0#", 1, "1.0"},
      {"0.##", 1, "1"},
      {".00", 12.5, "12.50"},
      {"#,##0", 999, "999"},
      {"#,##0", 1000, "1,000"},
      {"#,##0", -1000000, "-1,000,000"},
      {"#,##0", 123456789012.0, "123,456,789,012"},
      {"000-0000", 1234567, "123-4567"},
      {"\"￥\"#,##0.00", 1234.5, "￥1,234.50"},
      {"0.00'元'", 12.5, "12.50元"},
      {"0.00元", 12.5, "12.50元"},
      {"0.00 'a;b'", 1, "1.00 a;b"},
      {"0", 123456789012345678.0, "123456789012345680"},
      {"0", 1e20, "1E20"},
      {"0.00E+0", 1e-300, "1.00E-300"},
      {"", 0.1, "0.1"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatFloat(c.picture, c.value), c.text) << c.picture << " " << c.value;
}

TEST(FormatFloat, CopiesDoubleByteCharactersWhole) {
  // A code-page-936 character whose trail byte is 'E' (0x45) must not start
  // an exponent, nor one whose trail byte is 'e'.
  AnsiString picture = "0.00\x81\x45+0\x81\x65-";
  EXPECT_EQ(FormatFloat(picture, 12.5), AnsiString("12.50\x81\x45+0\x81\x65-"));
}

TEST(FormatFloat, UsesTheGivenSeparators) {
  TFormatSettings fs;
  fs.DecimalSeparator = ',';
  fs.ThousandSeparator = '.';
  EXPECT_EQ(FormatFloat("#,##0.00", 1234.5, fs), "1.234,50");
  EXPECT_EQ(FormatFloat("#,##0.00", 1234.5), "1,234.50");
}

}  // namespace
