#include "platform/core/CodePage.h"

#include <iconv.h>
#include <pthread.h>

#include <cerrno>
#include <mutex>

namespace {

// Code page 936 is GBK plus the euro sign at 0x80; GBK in glibc's iconv.
constexpr const char* kAnsi = "CP936";

enum TDirection { kAnsiToUtf8, kUtf8ToAnsi, kAnsiToUtf16, kDirections };

// The process's converters, opened once (requires: the gate held).
iconv_t gOpened[kDirections] = {reinterpret_cast<iconv_t>(-1), reinterpret_cast<iconv_t>(-1),
                                reinterpret_cast<iconv_t>(-1)};

iconv_t Opened(TDirection direction) {
  static const char* const kTo[kDirections] = {"UTF-8", kAnsi, "UTF-16LE"};
  static const char* const kFrom[kDirections] = {kAnsi, "UTF-8", kAnsi};
  iconv_t& cd = gOpened[direction];
  if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open(kTo[direction], kFrom[direction]);
  return cd;
}

// The converters are used under one gate: a descriptor carries shift
// state and is not thread-safe, and opening one takes locks inside the C
// library (and may load a module) that a fork() made while another thread
// held them would leave taken for good in the child.  The gate is held
// across fork() (pthread_atfork), and every converter is opened before
// the fork, so a child never starts with a conversion half-way and never
// opens a converter itself.  The gate is a plain object (constant-initialised) and the fork handlers
// are registered when the program loads, not at the first conversion: a
// registration still in progress in one thread (a function-local static's
// guard) while another forks would leave the child waiting on that guard
// for good.
std::mutex gGate;

std::mutex& Gate() { return gGate; }

const bool gForkHandlersRegistered = [] {
  pthread_atfork(
      [] {
        gGate.lock();
        for (int d = 0; d < kDirections; ++d) Opened(static_cast<TDirection>(d));
      },
      [] { gGate.unlock(); }, [] { gGate.unlock(); });
  return true;
}();

// One conversion, the gate held from start to end.
class Converter {
 public:
  explicit Converter(TDirection direction) : lock_(Gate()), cd_(Opened(direction)) {
    if (ok()) iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // the initial shift state
  }
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  // Converts in; on an invalid or unconvertible input unit, appends
  // replacement and skips skipLen(pos, left) bytes of input.
  template <typename SkipFn>
  std::string Run(std::string_view in, std::string_view replacement, SkipFn skipLen) {
    std::string out;
    out.reserve(in.size() * 2 + 8);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char buf[1024];
    while (srcLeft > 0) {
      char* dst = buf;
      size_t dstLeft = sizeof buf;
      size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
      out.append(buf, static_cast<size_t>(dst - buf));
      if (r == static_cast<size_t>(-1)) {
        if (errno == E2BIG) continue;
        // EILSEQ or EINVAL (truncated input): replace one unit and go on.
        out.append(replacement);
        size_t skip = skipLen(src, srcLeft);
        if (skip == 0 || skip > srcLeft) skip = srcLeft < 1 ? srcLeft : 1;
        src += skip;
        srcLeft -= skip;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
      }
    }
    char* dst = buf;
    size_t dstLeft = sizeof buf;
    iconv(cd_, nullptr, nullptr, &dst, &dstLeft);
    out.append(buf, static_cast<size_t>(dst - buf));
    return out;
  }

 private:
  std::lock_guard<std::mutex> lock_;
  iconv_t cd_;
};

// A bad code-page-936 unit is skipped as a pair when it starts with a lead
// byte followed by a byte, else as one byte.
size_t AnsiSeqLen(const char* p, size_t left) {
  if (!IsDBCSLeadByte(static_cast<unsigned char>(*p)) || left < 2) return 1;
  unsigned char t = static_cast<unsigned char>(p[1]);
  return (t >= 0x40 && t <= 0xFE && t != 0x7F) ? 2 : 1;
}

}  // namespace

std::string AnsiToUtf8(std::string_view ansi) {
  Converter c(kAnsiToUtf8);
  if (!c.ok()) return std::string(ansi);
  return c.Run(ansi, "\xEF\xBF\xBD", AnsiSeqLen);
}

// Length of the UTF-8 sequence starting at p (1 for a stray byte), so that
// one bad or unmappable character gives one '?'.
static size_t Utf8SeqLen(const char* p, size_t left) {
  unsigned char lead = static_cast<unsigned char>(*p);
  size_t len = lead < 0xC0 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  size_t i = 1;
  while (i < len && i < left && (static_cast<unsigned char>(p[i]) & 0xC0) == 0x80) ++i;
  return i;
}

AnsiString Utf8ToAnsi(std::string_view utf8) {
  Converter c(kUtf8ToAnsi);
  if (!c.ok()) return AnsiString(utf8);
  return AnsiString(c.Run(utf8, "?", Utf8SeqLen));
}

std::u16string AnsiToUtf16(std::string_view ansi) {
  Converter c(kAnsiToUtf16);
  std::string bytes = c.ok() ? c.Run(ansi, std::string_view("\xFD\xFF", 2), AnsiSeqLen) : std::string();
  std::u16string out(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                   (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  return out;
}

AnsiString Utf16ToAnsi(std::u16string_view utf16) {
  // Through UTF-8: unpaired surrogates become U+FFFD, then '?'.
  std::string utf8;
  for (size_t i = 0; i < utf16.size(); ++i) {
    char32_t cp = utf16[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      utf8 += static_cast<char>(cp);
    } else if (cp < 0x800) {
      utf8 += static_cast<char>(0xC0 | (cp >> 6));
      utf8 += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      utf8 += static_cast<char>(0xE0 | (cp >> 12));
      utf8 += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      utf8 += static_cast<char>(0xF0 | (cp >> 18));
      utf8 += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      utf8 += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return Utf8ToAnsi(utf8);
}
