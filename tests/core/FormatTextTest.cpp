// Format: the printf-like directives with their index, width and precision,
// the texts of each type letter, and the error a mismatched directive raises.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/Exceptions.h"
#include "platform/core/NumFormat.h"

namespace {

// One format, its arguments as TVarRec values built from braces, and either the expected text or
// the expected error message.
struct FormatCase {
  const char* format;
  std::vector<TVarRec> args;
  const char* text;
};

TEST(Format, Directives) {
  // The pointer is only printed, never dereferenced. %p pads it to the pointer's width in hex
  // digits.
  const void* p = reinterpret_cast<const void*>(0x1234);
  // In "%1:s %0:s %s" a plain %s continues after the last index used, so with {"a","b"} it prints
  // b, a and then b again. The two "%u" rows show that -1 is printed at 32 or 64 bits depending on
  // the argument's type.
  const FormatCase cases[] = {
      {"%d-%s", {5, "ab"}, "5-ab"},
      {"%5d|%-5d|%.3d", {42, 42, 7}, "   42|42   |007"},
      {"%.3d", {-7}, "-007"},
      {"%d", {std::int64_t{-9223372036854775807LL - 1}}, "-9223372036854775808"},
      {"%D", {3}, "3"},
      {"%u", {-1}, "4294967295"},
      {"%x|%.4x|%x", {255, 255, -1}, "FF|00FF|FFFFFFFF"},
      {"%x|%u", {std::int64_t{-1}, std::int64_t{-1}}, "FFFFFFFFFFFFFFFF|18446744073709551615"},
      {"%f", {3.14159}, "3.14"},
      {"%.3f", {2.0005}, "2.001"},
      {"%8.2f", {-1.5}, "   -1.50"},
      {"%.0f", {0.5}, "1"},
      {"%e", {1234.5}, "1.23450000000000E+003"},
      {"%.3e", {1234.5}, "1.23E+003"},
      {"%g", {0.00001}, "1E-5"},
      {"%g", {1234.5}, "1234.5"},
      {"%.3g", {1234.5}, "1.23E3"},
      {"%n", {1234567.891}, "1,234,567.89"},
      {"%m", {1234.5}, "￥1,234.50"},
      {"%m", {-1234.5}, "￥-1,234.50"},
      {"%.0m", {2.5}, "￥3"},
      {"%s", {'c'}, "c"},
      {"%.2s", {"abcdef"}, "ab"},
      {"%-6s|", {"ab"}, "ab    |"},
      {"%6s", {"工资"}, "  工资"},
      {"%1:s %0:s %s", {"a", "b"}, "b a b"},
      {"%*d|%-*d|", {5, 42, 4, 7}, "   42|7   |"},
      {"%.*f", {1, 2.25}, "2.3"},
      {"100%%", {}, "100%"},
      {"%p", {p}, sizeof(void*) == 8 ? "0000000000001234" : "00001234"},
      {"工资%d元", {5}, "工资5元"},
  };
  for (const auto& c : cases) EXPECT_EQ(Format(c.format, c.args), c.text) << c.format;
}

TEST(Format, MismatchedDirectivesRaiseConvertError) {
  const FormatCase cases[] = {
      {"%d", {1.5}, "Format '%d' invalid or incompatible with argument"},
      {"%f", {1}, "Format '%f' invalid or incompatible with argument"},
      {"%s", {5}, "Format '%s' invalid or incompatible with argument"},
      {"%d", {true}, "Format '%d' invalid or incompatible with argument"},
      {"%q", {1}, "Format '%q' invalid or incompatible with argument"},
      {"abc%", {1}, "Format 'abc%' invalid or incompatible with argument"},
      {"%*d", {"x", 1}, "Format '%*d' invalid or incompatible with argument"},
      {"%d %d", {1}, "No argument for format '%d %d'"},
      {"%3:d", {1}, "No argument for format '%3:d'"},
      {"%999999999d", {1}, "Format '%999999999d' invalid or incompatible with argument"},
      {"%*d", {100000, 1}, "Format '%*d' invalid or incompatible with argument"},
  };
  // Each case must raise EConvertError with that exact message, and ADD_FAILURE flags a call that
  // did not throw. Both an oversized literal width and an oversized width taken from * count as
  // invalid.
  for (const auto& c : cases) {
    try {
      Format(c.format, c.args);
      ADD_FAILURE() << c.format;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), c.text);
    }
  }
}

TEST(Format, BuildsFromAnInitializerList) {
  AnsiString name = "张三";
  // The braces mix an AnsiString with an int, and the double-byte name passes through unchanged.
  EXPECT_EQ(Format("%s: %d", {name, 3}), "张三: 3");
}

}  // namespace
