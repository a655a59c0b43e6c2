#include "platform/core/AnsiText.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "platform/core/AnsiCollation.h"
#include "platform/core/AnsiKeyProbe.h"

namespace {

inline unsigned char Byte(char c) { return static_cast<unsigned char>(c); }

// Bytes of the character starting at s[i] (1 or 2), by the split of
// ByteTypeAt: a lead byte takes the next byte whatever it is.
inline size_t CharLen(const char* s, size_t i, size_t n) {
  return (IsDBCSLeadByte(Byte(s[i])) && i + 1 < n) ? 2 : 1;
}

inline unsigned char AsciiUpper(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c;
}

// Maps each unit through the table; the mapped unit has the same length
// (AnsiCollation.h), so bytes are replaced in place.
AnsiString MapCase(std::string_view s, const uint16_t* table) {
  AnsiString out(s);
  for (size_t i = 0; i < out.size();) {
    size_t len = CharLen(out.data(), i, out.size());
    size_t unit = len == 2 ? AnsiPairUnit(Byte(out[i]), Byte(out[i + 1])) : AnsiSingleUnit(Byte(out[i]));
    size_t mapped = table[unit];
    if (mapped != unit) {
      if (len == 2) {
        out[i] = static_cast<char>(0x81 + (mapped - 256) / 256);
        out[i + 1] = static_cast<char>((mapped - 256) % 256);
      } else {
        out[i] = static_cast<char>(mapped);
      }
    }
    i += len;
  }
  return out;
}

}  // namespace

AnsiString AnsiUpperCase(std::string_view s) { return MapCase(s, kAnsiUpperUnit); }
AnsiString AnsiLowerCase(std::string_view s) { return MapCase(s, kAnsiLowerUnit); }

int CompareAsciiKey(const char* a, size_t alen, const char* b, size_t blen,
                    bool caseInsensitive, bool partial) {
  size_t n = std::min(alen, blen);
  if (!caseInsensitive) {
    int r = n ? std::memcmp(a, b, n) : 0;
    if (r != 0) return r < 0 ? -1 : 1;
  } else {
    // Walk both strings by characters; a trail byte is compared as it is.
    // Where the two split differently the bytes already differ (the lead
    // bytes are equal only if the split so far is equal), so one walk over
    // a's split is enough.
    for (size_t i = 0; i < n;) {
      size_t len = CharLen(a, i, alen);
      unsigned char x = Byte(a[i]), y = Byte(b[i]);
      if (len == 1) {
        x = AsciiUpper(x);
        y = AsciiUpper(y);
      }
      if (x != y) return x < y ? -1 : 1;
      if (len == 2 && i + 1 < n) {
        x = Byte(a[i + 1]);
        y = Byte(b[i + 1]);
        if (x != y) return x < y ? -1 : 1;
      }
      i += len;
    }
  }
  if (partial) return 0;
  return alen < blen ? -1 : alen > blen ? 1 : 0;
}

int CompareStr(std::string_view a, std::string_view b) {
  return CompareAsciiKey(a.data(), a.size(), b.data(), b.size(), false);
}
int CompareText(std::string_view a, std::string_view b) {
  return CompareAsciiKey(a.data(), a.size(), b.data(), b.size(), true);
}
bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CompareText(a, b) == 0;
}

int AnsiPos(std::string_view sub, std::string_view s) {
  if (sub.empty() || sub.size() > s.size()) return 0;
  for (size_t i = 0; i + sub.size() <= s.size();) {
    if (std::memcmp(s.data() + i, sub.data(), sub.size()) == 0) return static_cast<int>(i) + 1;
    i += CharLen(s.data(), i, s.size());
  }
  return 0;
}

namespace {

// Reads a text unit by unit (AnsiCollation.h), folding case when asked.
struct UnitReader {
  const unsigned char* p;
  size_t n;
  size_t i;
  bool fold;

  bool Next(size_t& unit) {
    if (i >= n) return false;
    unsigned char c = p[i];
    if (IsDBCSLeadByte(c) && i + 1 < n) {
      unit = AnsiPairUnit(c, p[i + 1]);
      i += 2;
    } else {
      unit = AnsiSingleUnit(c);
      i += 1;
    }
    if (fold) unit = kAnsiLowerUnit[unit];
    return true;
  }
  // Next unit that counts at the first three levels; its weight in w.
  bool NextWeighed(uint32_t& w) {
    size_t unit;
    while (Next(unit)) {
      w = kAnsiCollationWeights[unit];
      if (AnsiPrimary(w) != 0) return true;
    }
    return false;
  }
};

inline int Sign(uint32_t x, uint32_t y) { return x < y ? -1 : 1; }

// Levels 1 to 3 in one pass: the first primary difference decides at once;
// the first secondary and tertiary differences are kept for when the
// primary sequences turn out equal.
int CompareWeights(UnitReader a, UnitReader b) {
  int second = 0, third = 0;
  for (;;) {
    uint32_t wa = 0, wb = 0;
    bool ha = a.NextWeighed(wa);
    bool hb = b.NextWeighed(wb);
    if (!ha || !hb) {
      if (ha) return 1;
      if (hb) return -1;
      break;
    }
    if (wa == wb) continue;
    if (AnsiPrimary(wa) != AnsiPrimary(wb)) return Sign(AnsiPrimary(wa), AnsiPrimary(wb));
    if (second == 0 && AnsiSecondary(wa) != AnsiSecondary(wb))
      second = Sign(AnsiSecondary(wa), AnsiSecondary(wb));
    if (third == 0 && AnsiTertiary(wa) != AnsiTertiary(wb))
      third = Sign(AnsiTertiary(wa), AnsiTertiary(wb));
  }
  return second != 0 ? second : third;
}

// Level 4: the unit sequences themselves, so that only equal texts tie.
int CompareUnits(UnitReader a, UnitReader b) {
  for (;;) {
    size_t ua = 0, ub = 0;
    bool ha = a.Next(ua);
    bool hb = b.Next(ub);
    if (!ha || !hb) return ha ? 1 : hb ? -1 : 0;
    if (ua != ub) return ua < ub ? -1 : 1;
  }
}

// The levels from the first unit where the texts part (at byte i of both).
[[gnu::noinline]] int CompareAnsiFrom(const char* a, size_t alen, const char* b, size_t blen, size_t i,
                                      bool caseInsensitive) {
  UnitReader ra{reinterpret_cast<const unsigned char*>(a), alen, i, caseInsensitive};
  UnitReader rb{reinterpret_cast<const unsigned char*>(b), blen, i, caseInsensitive};
  int r = CompareWeights(ra, rb);
  return r != 0 ? r : CompareUnits(ra, rb);
}

}  // namespace

// The ANSI order of AnsiCollation.h.
int CompareAnsiKey(const char* a, size_t alen, const char* b, size_t blen,
                   bool caseInsensitive, bool partial) {
  if (partial) alen = blen = std::min(alen, blen);
  // Units equal in bytes weigh equally at every level: skip the common
  // leading units (the usual case for keys of one index); equal strings
  // (duplicates in an index) end there.  An ASCII byte is a whole unit.
  const size_t n = std::min(alen, blen);
  size_t i = ansikey::PartingPoint<false>(a, b, n);
  while (i < n) {
    const unsigned char ca = Byte(a[i]);
    if (ca < 0x80) {
      if (ca != Byte(b[i])) break;
      ++i;
      continue;
    }
    size_t la = CharLen(a, i, alen);
    if (la != CharLen(b, i, blen) || std::memcmp(a + i, b + i, la) != 0) break;
    i += la;
  }
  int result = 0;
  if (ansikey::QuickVerdict(a, alen, b, blen, i, caseInsensitive, result)) return result;
  return CompareAnsiFrom(a, alen, b, blen, i, caseInsensitive);
}

namespace {

// The low 16 bits of v at p, high byte first, as one store.
inline void PutBig16(unsigned char* p, uint32_t v) {
  uint16_t big = static_cast<uint16_t>(v);
  if constexpr (std::endian::native == std::endian::little) big = __builtin_bswap16(big);
  std::memcpy(p, &big, 2);
}

// Moves n bytes down to dst (dst <= src; the ranges may overlap).  The
// short moves of a name's key parts load everything before they store.
inline void MoveDown(unsigned char* dst, const unsigned char* src, size_t n) {
  if (n >= 8 && n <= 16) {
    uint64_t head, tail;
    std::memcpy(&head, src, 8);
    std::memcpy(&tail, src + n - 8, 8);
    std::memcpy(dst, &head, 8);
    std::memcpy(dst + n - 8, &tail, 8);
  } else if (n >= 4 && n < 8) {
    uint32_t head, tail;
    std::memcpy(&head, src, 4);
    std::memcpy(&tail, src + n - 4, 4);
    std::memcpy(dst, &head, 4);
    std::memcpy(dst + n - 4, &tail, 4);
  } else {
    std::memmove(dst, src, n);
  }
}

}  // namespace

// CompareWeights decides by the first primary difference, a text whose
// weighed units run out first coming first; then, for equal primary
// sequences (of one length), by the first secondary difference, then the
// first tertiary one; CompareUnits last.  The key's parts follow in that
// order; primary weights are never 0 (such units are not weighed), so the
// two zero bytes end the first part below any weight.
size_t WriteAnsiSortKey(const char* s, size_t len, char* out) {
  // One pass over the bytes.  The primary weights go straight to their
  // place at out; the secondary and tertiary bytes and the units cannot,
  // since where they start depends on how many units are weighed, so they
  // go first to the far end of the room the caller gives (6 * len + 2
  // bytes), each part where even its longest form fits:
  //     [0, 2len+2)   primary weights, then the two zero bytes
  //     [2len+2, ...) secondary, [3len+2, ...) tertiary, [4len+2, ...) units
  // and are then moved down behind the primary part.  Every part moves to
  // a place no later than where it lies and no part overlaps a later one's
  // source, so the three moves in order never clobber a byte still unread.
  const unsigned char* b = reinterpret_cast<const unsigned char*>(s);
  unsigned char* const o = reinterpret_cast<unsigned char*>(out);
  unsigned char* primary = o;
  unsigned char* const secondaryAt = o + 2 * len + 2;
  unsigned char* const tertiaryAt = o + 3 * len + 2;
  unsigned char* const unitsAt = o + 4 * len + 2;
  unsigned char* units = unitsAt;
  unsigned char* secondary = secondaryAt;
  unsigned char* tertiary = tertiaryAt;
  auto put = [&](uint32_t unit) {
    PutBig16(units, unit);
    units += 2;
    const uint32_t w = kAnsiCollationWeights[unit];
    if (AnsiPrimary(w) != 0) {
      PutBig16(primary, AnsiPrimary(w));
      primary += 2;
      *secondary++ = static_cast<unsigned char>(AnsiSecondary(w));
      *tertiary++ = static_cast<unsigned char>(AnsiTertiary(w));
    }
  };
  // A lead byte takes the next byte as its trail; the last byte of the
  // text is a unit alone, a lead byte too (UnitReader::Next).
  const unsigned char* at = b;
  const unsigned char* const last = b + len - (len > 0 ? 1 : 0);
  while (at < last) {
    const unsigned c = *at;
    if (c - 0x81u < 0x7Eu) {
      put(static_cast<uint32_t>(AnsiPairUnit(static_cast<unsigned char>(c), at[1])));
      at += 2;
    } else {
      put(c);
      at += 1;
    }
  }
  if (at == last && len > 0) put(*at);
  const size_t weighed = static_cast<size_t>(secondary - secondaryAt);
  primary[0] = 0;
  primary[1] = 0;
  primary += 2;
  MoveDown(primary, secondaryAt, weighed);
  primary += weighed;
  MoveDown(primary, tertiaryAt, weighed);
  primary += weighed;
  const size_t unitBytes = static_cast<size_t>(units - unitsAt);
  MoveDown(primary, unitsAt, unitBytes);
  return static_cast<size_t>(primary + unitBytes - o);
}

void AppendAnsiSortKey(const char* s, size_t len, std::string& out) {
  const size_t at = out.size();
  out.resize(at + 6 * len + 2);
  out.resize(at + WriteAnsiSortKey(s, len, out.data() + at));
}

int AnsiCompareStr(std::string_view a, std::string_view b) {
  return CompareAnsiKey(a.data(), a.size(), b.data(), b.size(), false);
}
int AnsiCompareText(std::string_view a, std::string_view b) {
  return CompareAnsiKey(a.data(), a.size(), b.data(), b.size(), true);
}
bool AnsiSameStr(std::string_view a, std::string_view b) { return a == b; }
bool AnsiSameText(std::string_view a, std::string_view b) {
  // Two texts compare equal only when their folded units are the same
  // (CompareUnits, the last level).  While both are ASCII a unit is one
  // byte and folding is the ASCII case, so the bytes decide; the first
  // byte past ASCII hands the whole over to the collation.
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = Byte(a[i]);
    const unsigned char y = Byte(b[i]);
    if ((x | y) >= 0x80) return AnsiCompareText(a, b) == 0;
    if (x != y && AsciiUpper(x) != AsciiUpper(y)) return false;
  }
  // Where one is the other's prefix, its further units never tie.
  return a.size() == b.size();
}

size_t AnsiTextHash(std::string_view s) {
  // FNV-1a over the folded units, the units CompareUnits ties on.
  UnitReader r{reinterpret_cast<const unsigned char*>(s.data()), s.size(), 0, true};
  uint64_t h = 0xcbf29ce484222325ull;
  for (size_t unit = 0; r.Next(unit);) {
    h ^= unit;
    h *= 0x100000001b3ull;
  }
  return static_cast<size_t>(h);
}
