// AnsiKeyProbe: one text compared in the ANSI order (AnsiText.h) with many
// others, as a search key is with the entries of the index it descends.
// What CompareAnsiKey works out about its first text on every call (is it
// ASCII, so that the texts part at their first different byte) is worked
// out once, and the usual verdicts (equal texts, or two single-byte units
// of different primary weight where the texts part) are reached inline;
// every other comparison is CompareAnsiKey's own.  The first steps of
// CompareAnsiKey are the two routines below, so both give one order.
// platform/core only.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/core/AnsiCollation.h"
#include "platform/core/AnsiText.h"

namespace ansikey {

// Where a and b part within their first n bytes: the first index where
// they differ, or n when they do not.  The bytes are read eight (or four)
// at a time; an ASCII byte is a whole unit, so where a's bytes are ASCII
// the first different byte is where the texts part.  With kAsciiA false a's
// bytes are not known to be ASCII: the result may then also be the start of
// a word (or the byte) where a has a byte of 0x80 or above, equal before
// it, from which the caller goes on unit by unit.
template <bool kAsciiA>
inline size_t PartingPoint(const char* a, const char* b, size_t n) {
  size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
    for (std::uint64_t wa, wb; i + 8 <= n; i += 8) {
      std::memcpy(&wa, a + i, 8);
      std::memcpy(&wb, b + i, 8);
      if (!kAsciiA && (wa & kHighBits) != 0) return i;
      if (wa != wb) return i + static_cast<size_t>(std::countr_zero(wa ^ wb)) / 8;
    }
    if (n >= 8) {
      if (i == n) return n;
      // The last bytes (fewer than eight) as one more word ending at n: it
      // overlaps only bytes already found equal, so its first difference
      // is the texts' first (a key of 9 to 15 bytes, a code, needs no byte
      // loop).
      std::uint64_t wa, wb;
      std::memcpy(&wa, a + n - 8, 8);
      std::memcpy(&wb, b + n - 8, 8);
      if (!kAsciiA && (wa & kHighBits) != 0) return i;
      return wa == wb ? n : n - 8 + static_cast<size_t>(std::countr_zero(wa ^ wb)) / 8;
    }
    if (n >= 4) {
      // Four to seven bytes (a department or unit code) as two 4-byte
      // words, the second ending at n and overlapping the first: the first
      // word's difference comes first, else the second's.
      constexpr std::uint32_t kHighBits32 = 0x80808080u;
      std::uint32_t wa0, wb0, wa1, wb1;
      std::memcpy(&wa0, a, 4);
      std::memcpy(&wb0, b, 4);
      std::memcpy(&wa1, a + n - 4, 4);
      std::memcpy(&wb1, b + n - 4, 4);
      if (!kAsciiA && ((wa0 | wa1) & kHighBits32) != 0) return 0;
      return wa0 != wb0   ? static_cast<size_t>(std::countr_zero(wa0 ^ wb0)) / 8
             : wa1 != wb1 ? n - 4 + static_cast<size_t>(std::countr_zero(wa1 ^ wb1)) / 8
                          : n;
    }
  }
  for (; i < n; ++i)
    if ((!kAsciiA && static_cast<unsigned char>(a[i]) >= 0x80) || a[i] != b[i]) return i;
  return n;
}

// The verdict at i, where a and b part (i < min(alen, blen), the bytes
// before equal) or where the shorter ends (i = min(alen, blen)), when the
// units there settle it: equal texts (0), or two single-byte units whose
// primary weights differ and are not 0 (-1, +1).  The common units before
// i weigh alike at every level, so those two units decide at once.  False
// when the whole comparison must decide.
inline bool QuickVerdict(const char* a, size_t alen, const char* b, size_t blen, size_t i, bool caseInsensitive,
                         int& result) {
  if (i == alen && i == blen) {
    result = 0;
    return true;
  }
  if (i >= std::min(alen, blen)) return false;
  size_t ua = AnsiSingleUnit(static_cast<unsigned char>(a[i]));
  size_t ub = AnsiSingleUnit(static_cast<unsigned char>(b[i]));
  if (ua >= 0x80 || ub >= 0x80) return false;
  if (caseInsensitive) {
    ua = kAnsiLowerUnit[ua];
    ub = kAnsiLowerUnit[ub];
  }
  const std::uint32_t pa = AnsiPrimary(kAnsiCollationWeights[ua]);
  const std::uint32_t pb = AnsiPrimary(kAnsiCollationWeights[ub]);
  if (pa == 0 || pb == 0 || pa == pb) return false;
  result = pa < pb ? -1 : 1;
  return true;
}

}  // namespace ansikey

class TAnsiKeyProbe {
 public:
  // The text and the case rule of the comparisons to come.  The text is
  // not copied: it stays where it is, unchanged, while the probe is used.
  void Assign(const char* text, size_t length, bool caseInsensitive) {
    text_ = text;
    length_ = length;
    caseInsensitive_ = caseInsensitive;
    ascii_ = IsAscii(text, length);
  }
  // The sign of CompareAnsiKey(text, other, caseInsensitive), not partial.
  int Compare(const char* other, size_t otherLength) const {
    int result = 0;
    if (ascii_ && ansikey::QuickVerdict(text_, length_, other, otherLength,
                                        ansikey::PartingPoint<true>(text_, other, std::min(length_, otherLength)),
                                        caseInsensitive_, result))
      return result;
    result = CompareAnsiKey(text_, length_, other, otherLength, caseInsensitive_, false);
    return result < 0 ? -1 : result > 0 ? 1 : 0;
  }

 private:
  static bool IsAscii(const char* text, size_t length) {
    std::uint64_t high = 0;
    size_t i = 0;
    for (std::uint64_t w; i + 8 <= length; i += 8) {
      std::memcpy(&w, text + i, 8);
      high |= w;
    }
    for (; i < length; ++i) high |= static_cast<unsigned char>(text[i]);
    return (high & 0x8080808080808080ull) == 0;
  }

  const char* text_ = nullptr;
  size_t length_ = 0;
  bool caseInsensitive_ = false;
  bool ascii_ = false;
};
