// UdbFormat: see UdbFormat.h.
#include "Udb/base/UdbFormat.h"

#include <cstdio>
#include <string>

namespace {

// Pad only widens and never truncates. "ab" at width 5 becomes "   ab", or "ab   " when
// left-aligned; a longer text stays whole.
AnsiString Pad(AnsiString text, int width, bool left) {
  if (width > text.Length()) {
    AnsiString blanks(static_cast<size_t>(width - text.Length()), ' ');
    text = left ? text + blanks : blanks + text;
  }
  return text;
}

// Strings and characters pass through whatever the type letter. Doubles use std::to_string, which
// gives six decimals.
AnsiString ArgText(const TVarRec& arg, char type) {
  switch (arg.VType()) {
    case TVarRec::vtString:
    case TVarRec::vtChar:
      return arg.AsString();
    case TVarRec::vtExtended:
      return AnsiString(std::to_string(arg.AsDouble()));
    case TVarRec::vtPointer: {
      char text[32];
      std::snprintf(text, sizeof text, "%p", arg.AsPointer());
      return text;
    }
    default:
      break;
  }
  char text[32];
  long long v = arg.AsInt64();
  // x, X and u keep the low 32 bits, so -1 prints as "ffffffff" or "4294967295". Any other letter
  // prints signed decimal.
  if (type == 'x' || type == 'X')
    std::snprintf(text, sizeof text, type == 'x' ? "%llx" : "%llX",
                  static_cast<unsigned long long>(v & 0xFFFFFFFFull));
  else if (type == 'u')
    std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(v & 0xFFFFFFFFull));
  else
    std::snprintf(text, sizeof text, "%lld", v);
  return text;
}

}  // namespace

AnsiString UdbFormat(const AnsiString& format, std::initializer_list<TVarRec> args) {
  AnsiString out;
  auto next = args.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%') {
      out += c;
      continue;
    }
    // "%%" writes one '%' and consumes no argument.
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool left = j < format.size() && format[j] == '-';
    if (left) ++j;
    int width = 0;
    while (j < format.size() && format[j] >= '0' && format[j] <= '9') width = width * 10 + (format[j++] - '0');
    // A spec that runs off the end, such as a trailing "%-5", is copied literally.
    if (j >= format.size()) {
      out += format.substr(i);
      break;
    }
    char type = format[j];
    AnsiString text;
    // Every type letter consumes one argument, even an unknown letter. A missing argument formats
    // as empty text padded to the width.
    if (next != args.end()) text = ArgText(*next++, type);
    out += Pad(text, width, left);
    i = j;
  }
  return out;
}
