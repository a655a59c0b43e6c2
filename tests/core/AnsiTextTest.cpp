#include "platform/core/AnsiText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/AnsiCollation.h"
#include "platform/core/AnsiKeyProbe.h"
#include "platform/core/CodePage.h"

// Narrow literals are code-page-936 bytes.  "\x81\x61" and the like are
// double-byte characters whose trail byte looks like ASCII ('a', '[', '\\').

namespace {

int SignOf(int r) { return r < 0 ? -1 : r > 0 ? 1 : 0; }

std::string Show(const std::string& s) {
  std::string out;
  char buf[8];
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

// Every x against every y in the ANSI order, by the sort keys (key(x) for
// texts[i]) as the reference: both the comparison itself and a probe of x
// (the text a search compares with many others) give its sign.
template <class KeyOf>
void ExpectSortKeyOrder(const std::vector<std::string>& texts, bool caseInsensitive, KeyOf&& keyOf) {
  std::vector<std::string> keys;
  for (const std::string& t : texts) keys.push_back(keyOf(t));
  TAnsiKeyProbe probe;
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string& x = texts[i];
    probe.Assign(x.data(), x.size(), caseInsensitive);
    for (size_t j = 0; j < texts.size(); ++j) {
      const std::string& y = texts[j];
      const int expected = SignOf(keys[i].compare(keys[j]));
      ASSERT_EQ(expected, SignOf(CompareAnsiKey(x.data(), x.size(), y.data(), y.size(), caseInsensitive)))
          << "ci=" << caseInsensitive << " " << Show(x) << " vs " << Show(y);
      ASSERT_EQ(expected, probe.Compare(y.data(), y.size()))
          << "probe, ci=" << caseInsensitive << " " << Show(x) << " vs " << Show(y);
    }
  }
}

}  // namespace

// ---- case mapping ---------------------------------------------------------

TEST(AnsiText, CaseMappingByCharactersNeverTouchesTrailBytes) {
  struct Case {
    std::string in, upper, lower;
  };
  const Case cases[] = {
      {"abcXYZ", "ABCXYZ", "abcxyz"},
      {"a\x81\x61z", "A\x81\x61Z", "a\x81\x61z"},          // trail 'a'
      {"A\x81\x41Z", "A\x81\x41Z", "a\x81\x41z"},          // trail 'A'
      {"x\x81[\x81\\\x81]y", "X\x81[\x81\\\x81]Y", "x\x81[\x81\\\x81]y"},
      {"\x81\x61\x61", "\x81\x61\x41", "\x81\x61\x61"},    // pair, then a letter
      {"\xFE\x7A\x7A", "\xFE\x7A\x5A", "\xFE\x7A\x7A"},
      {"ab\x81", "AB\x81", "ab\x81"},                      // lone lead byte at the end
      {"工资Abc", "工资ABC", "工资abc"},
      // Double-byte letters map to their other case as whole characters.
      {"ＡＢｃαΩЯяⅰ", "ＡＢＣΑΩЯЯⅠ", "ａｂｃαωяяⅰ"},
      {"āé", "āé", "āé"},                              // no upper case in the code page
      {"\x81\xA3\xE1", "\x81\xA3\xE1", "\x81\xA3\xE1"},  // not "ａ": A3 is a trail byte
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AnsiUpperCase(c.in), c.upper) << Show(c.in);
    EXPECT_EQ(AnsiLowerCase(c.in), c.lower) << Show(c.in);
  }
}

// ---- Pos ------------------------------------------------------------------

TEST(AnsiText, PosMatchesOnlyOnCharacterBoundaries) {
  struct Case {
    std::string sub, s;
    int pos;
  };
  const Case cases[] = {
      {"a", "\x81\x61", 0},                 // the 'a' is a trail byte
      {"a", "\x81\x61" "a", 3},
      {"\\", "\x81\\\\", 3},
      {"[", "\x81[[", 3},
      {"\x61\x81", "\x81\x61\x81\x40", 0},  // straddles two characters
      {"\x81\x40", "\x81\x81\x40", 0},      // "\x81\x81" then a lone '@'
      {"资", "工资", 3},
      {"工", "工资工", 1},
      {"", "abc", 0},
      {"abcd", "abc", 0},
      {"c", "abc", 3},
  };
  for (const Case& c : cases) EXPECT_EQ(AnsiPos(c.sub, c.s), c.pos) << Show(c.sub) << " in " << Show(c.s);
}

// ---- the ANSI order -------------------------------------------------------

// Each list is in ascending ANSI order (case-sensitive); every pair is
// checked both ways.
TEST(AnsiText, AnsiOrderOfListedTexts) {
  const std::vector<std::vector<std::string>> lists = {
      // Chinese characters and names in pinyin order.
      {"阿", "白", "陈", "张", "赵"},
      {"陈晨", "李四", "欧阳修", "王五", "张三", "张伟", "赵六"},
      {"张", "张三", "张三丰"},
      // Latin words: case only breaks ties, lower case first.
      {"a", "A", "apple", "Apple", "APPLE", "applf", "Banana", "banana2", "cherry", "Zebra"},
      // Digits compare as text; punctuation before digits before letters
      // before Chinese characters.
      {"!", "0", "1", "10", "2", "9", "a", "阿"},
      // Full-width letters tie with their ASCII letter at the first level;
      // scripts: Latin, Greek, Cyrillic, then Chinese characters.
      {"a", "ａ", "A", "Ａ", "ab", "ｂ", "z", "α", "Ω", "а", "я", "阿"},
      // Word sort: hyphen and apostrophe count only when all else is equal.
      {"ab", "a-c", "coo", "co-op", "coopa", "ita", "it's", "itt"},
  };
  for (const auto& list : lists) {
    for (size_t i = 0; i < list.size(); ++i) {
      for (size_t j = 0; j < list.size(); ++j) {
        int expected = i < j ? -1 : i > j ? 1 : 0;
        EXPECT_EQ(SignOf(AnsiCompareStr(list[i], list[j])), expected)
            << Show(list[i]) << " vs " << Show(list[j]);
      }
    }
  }
}

TEST(AnsiText, AsciiOrderIsByteOrder) {
  EXPECT_LT(CompareStr("B", "a"), 0);
  EXPECT_GT(AnsiCompareStr("B", "a"), 0);
  EXPECT_LT(CompareStr("ab", "abc"), 0);
  EXPECT_LT(CompareStr("Z", "\x81\x40"), 0);
  EXPECT_GT(CompareStr("\xFE\x40", "\x81\xFE"), 0);
  // Case-insensitive: ASCII letters fold to upper case, so 'a' sorts before
  // '_' (0x41 < 0x5F) though 0x61 > 0x5F.
  EXPECT_LT(CompareText("a", "_"), 0);
  EXPECT_LT(CompareText("a", "B"), 0);
  EXPECT_EQ(CompareText("PayRoll", "payroll"), 0);
  EXPECT_TRUE(SameText("abc", "ABC"));
  EXPECT_FALSE(SameText("abc", "abcd"));
}

// The case-insensitive forms fold letters, never trail bytes.
TEST(AnsiText, CaseInsensitiveEquality) {
  struct Case {
    std::string a, b;
    bool ansiSame, asciiSame;
  };
  const Case cases[] = {
      {"apple", "APPLE", true, true},
      {"工资a", "工资A", true, true},
      {"\x81\x61", "\x81\x41", false, false},  // two characters, trail 'a' / 'A'
      {"x\x81[", "X\x81{", false, false},
      {"ＡＢ", "ａｂ", true, false},           // full-width letters: locale folds
      {"Α", "α", true, false},                 // Greek
      {"apple", "apples", false, false},
      {"co-op", "coop", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AnsiSameText(c.a, c.b), c.ansiSame) << Show(c.a) << " vs " << Show(c.b);
    EXPECT_EQ(SameText(c.a, c.b), c.asciiSame) << Show(c.a) << " vs " << Show(c.b);
  }
  EXPECT_LT(AnsiCompareText("apple", "BANANA"), 0);
  EXPECT_GT(AnsiCompareText("Banana", "apple"), 0);
  EXPECT_FALSE(AnsiSameStr("apple", "Apple"));
}

// Equality without the collation where both texts are ASCII must be the
// collation's own: every pair of ASCII bytes after a common start, alone or
// followed by characters past ASCII (equal, or tied only by the locale's
// folding), and with one text longer.
TEST(AnsiText, SameTextIsTheCollationsEqualityOverEveryAsciiPair) {
  const std::pair<std::string, std::string> tails[] = {
      {"", ""}, {"P1", "p1"}, {"\xD6\xB0", "\xD6\xB0"}, {"\x81\x40", "\x81\x40"}, {"\x80", "\x80"}, {"ＡＢ", "ａｂ"}};
  for (int x = 0; x < 128; ++x)
    for (int y = 0; y < 128; ++y)
      for (const auto& [tailA, tailB] : tails) {
        const std::string a = "Pay" + std::string(1, static_cast<char>(x)) + tailA;
        const std::string b = "pAY" + std::string(1, static_cast<char>(y)) + tailB;
        ASSERT_EQ(AnsiSameText(a, b), AnsiCompareText(a, b) == 0) << Show(a) << " vs " << Show(b);
        const std::string longer = b + static_cast<char>(x);
        ASSERT_EQ(AnsiSameText(a, longer), AnsiCompareText(a, longer) == 0) << Show(a) << " vs " << Show(longer);
      }
}

TEST(AnsiText, KeyComparisonWithPartialPrefix) {
  struct Case {
    std::string a, b;
    bool caseInsensitive, partial;
    int ansi, ascii;
  };
  const Case cases[] = {
      {"ab", "abc", false, false, -1, -1},
      {"ab", "abc", false, true, 0, 0},
      {"abd", "abc", false, true, 1, 1},
      {"AB", "abc", true, true, 0, 0},
      {"AB", "abc", false, true, 1, -1},
      {"张", "张三", false, false, -1, -1},
      {"张", "张三", false, true, 0, 0},
      {"", "", false, false, 0, 0},
      {"", "a", false, false, -1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SignOf(CompareAnsiKey(c.a.data(), c.a.size(), c.b.data(), c.b.size(),
                                    c.caseInsensitive, c.partial)),
              c.ansi)
        << Show(c.a) << " vs " << Show(c.b);
    EXPECT_EQ(SignOf(CompareAsciiKey(c.a.data(), c.a.size(), c.b.data(), c.b.size(),
                                     c.caseInsensitive, c.partial)),
              c.ascii)
        << Show(c.a) << " vs " << Show(c.b);
  }
}

namespace {

// Every text of up to `most` units of the alphabet, the empty one first.
std::vector<std::string> Concatenations(const std::vector<std::string>& alphabet, size_t most) {
  std::vector<std::string> texts = {""};
  for (size_t len = 1, from = 0; len <= most; ++len) {
    size_t to = texts.size();
    for (size_t i = from; i < to; ++i)
      for (const std::string& u : alphabet) texts.push_back(texts[i] + u);
    from = to;
  }
  return texts;
}

}  // namespace

// Invariant T: over texts built from letters, ignorable characters, broken
// units and case variants, the ANSI order is a total order that ties only
// equal texts (case-sensitive) or texts equal after lower-casing
// (case-insensitive).
TEST(AnsiText, AnsiOrderIsTotal) {
  const std::vector<std::string> alphabet = {"a", "A", "b", "-", "'", "\x01", "\t", "1", "ａ",
                                             "Ａ", "阿", "\x81\x20", "\xFF", "\x80", "\x81\x61"};
  std::vector<std::string> texts = Concatenations(alphabet, 3);
  // A lead byte at the very end stands alone.
  texts.push_back("a\x81");
  texts.push_back("\x81");
  for (bool ci : {false, true}) {
    auto cmp = [ci](const std::string& x, const std::string& y) {
      return CompareAnsiKey(x.data(), x.size(), y.data(), y.size(), ci);
    };
    std::vector<std::string> sorted = texts;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](const std::string& x, const std::string& y) { return cmp(x, y) < 0; });
    for (size_t i = 0; i < sorted.size(); ++i) {
      for (size_t j = i; j < sorted.size(); ++j) {
        const std::string& x = sorted[i];
        const std::string& y = sorted[j];
        int r = cmp(x, y);
        bool same = ci ? AnsiLowerCase(x) == AnsiLowerCase(y) : x == y;
        ASSERT_EQ(r == 0, same) << "ci=" << ci << " " << Show(x) << " vs " << Show(y);
        // Name lists find a name by its hash first: texts equal without
        // case must never hash apart.
        if (ci && r == 0) {
          ASSERT_EQ(AnsiTextHash(x), AnsiTextHash(y)) << Show(x) << " vs " << Show(y);
        }
        ASSERT_LE(r, 0) << "ci=" << ci << " not sorted: " << Show(x) << " vs " << Show(y);
        ASSERT_EQ(SignOf(cmp(y, x)), -SignOf(r)) << Show(x) << " vs " << Show(y);
      }
    }
  }
}

// The sort key orders as CompareAnsiKey does, and as a probe of the first
// text does (case-sensitive; without case, the sort keys of the lower-cased
// texts), for every pair of short texts
// over an alphabet of letters, digits, case and width variants, ignorable
// characters, Chinese characters and broken units, and for random longer
// texts of the same pieces.
TEST(AnsiText, SortKeyOrdersAsTheKeyComparison) {
  const std::vector<std::string> alphabet = {"a", "A", "b", "-", "'", "\x01", "\t", "1", "ａ", "Ａ",
                                             "阿", "职工", "\x81\x20", "\xFF", "\x80", "\x81\x61", "9", "0", "z", "Z", "_"};
  std::vector<std::string> texts = Concatenations(alphabet, 2);
  texts.push_back("a\x81");
  texts.push_back("\x81");
  std::mt19937 rng(936);
  for (int n = 0; n < 400; ++n) {
    std::string t;
    for (size_t len = rng() % 12; len > 0; --len) t += alphabet[rng() % alphabet.size()];
    if (rng() % 4 == 0) t += "\x81";  // a lead byte at the very end
    texts.push_back(t);
  }
  // Long common starts, ASCII and not, before the pieces.
  for (const std::string& start : {std::string("0103000012"), std::string("0103000012abcdefgh"),
                                   std::string("职工0103000012"), std::string("0103\x81")}) {
    for (size_t i = 0; i < 60; ++i) texts.push_back(start + texts[i * 7 % texts.size()]);
  }
  // Texts of more units than a key is built from on the stack (128), parting
  // before that, after it, and only in their last unit.
  std::string longStart;
  while (longStart.size() < 140) longStart += "职工a";
  for (size_t i = 0; i < 20; ++i) {
    texts.push_back(longStart + texts[i * 11 % texts.size()]);
    texts.push_back(longStart.substr(0, 100) + texts[i * 13 % texts.size()] + longStart);
  }
  auto key = [](const std::string& t) {
    std::string k = "prefix";  // appends, leaving what was there
    AppendAnsiSortKey(t.data(), t.size(), k);
    return k.substr(6);
  };
  for (bool ci : {false, true}) ExpectSortKeyOrder(texts, ci, [&](const std::string& t) { return key(ci ? AnsiLowerCase(t) : t); });
}

// The sort key as first written: every unit and the weight of each weighed
// one gathered in arrays, then the four parts out one after the other.
// Kept as the reference for the one-pass writer.
std::string ReferenceAnsiSortKey(const std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  std::vector<uint32_t> units, weights;
  for (size_t i = 0; i < n;) {
    size_t unit;
    if (p[i] >= 0x81 && p[i] <= 0xFE && i + 1 < n) {
      unit = AnsiPairUnit(p[i], p[i + 1]);
      i += 2;
    } else {
      unit = AnsiSingleUnit(p[i]);
      i += 1;
    }
    units.push_back(static_cast<uint32_t>(unit));
    const uint32_t w = kAnsiCollationWeights[unit];
    if (AnsiPrimary(w) != 0) weights.push_back(w);
  }
  std::string k;
  auto put16 = [&k](uint32_t v) {
    k += static_cast<char>((v >> 8) & 0xFF);
    k += static_cast<char>(v & 0xFF);
  };
  for (uint32_t w : weights) put16(AnsiPrimary(w));
  put16(0);
  for (uint32_t w : weights) k += static_cast<char>(AnsiSecondary(w));
  for (uint32_t w : weights) k += static_cast<char>(AnsiTertiary(w));
  for (uint32_t u : units) put16(u);
  return k;
}

// The writer gives the reference's bytes for every text, writes nothing
// past the 6 * len + 2 bytes of room it is given (the room is filled with
// a stale pattern first, and guard bytes follow it), and AppendAnsiSortKey
// leaves what the string held before.  The texts: edge cases (empty, all
// ignorable, a lead byte at the end or alone, bad trail bytes, 0x80 and
// 0xFF, long texts) and random byte strings with a fixed seed, some of them
// made of bytes a lead byte is most often followed by.
TEST(AnsiText, SortKeyWriterMatchesTheReferenceByteForByte) {
  std::vector<std::string> texts = {"",
                                    "a",
                                    "\x81",
                                    "a\x81",
                                    "\xFE",
                                    "\x80",
                                    "\xFF",
                                    "\xFF\xFF",
                                    "-",
                                    "'-'",
                                    std::string(1, '\0'),
                                    std::string("a\0b", 3),
                                    "\x01\x02\x7F",
                                    "Zhang San",
                                    "职工",
                                    "职工a",
                                    "a职工",
                                    "\x81\x40",
                                    "\x81\x7F",
                                    "\x81\x20",
                                    "\x81\x81",
                                    "\x81\x81\x81",
                                    "\xFE\xFF",
                                    "\xFE\xFE\xFE",
                                    "\x81\x61\\[]",
                                    "ＡａＢ",
                                    "阿-b'c\t1"};
  std::string longText;
  while (longText.size() < 600) longText += "职工a-\x81";
  texts.push_back(longText);
  texts.push_back(longText + "\x81");
  texts.push_back(std::string(300, '-'));
  std::mt19937 rng(936);
  for (int n = 0; n < 4000; ++n) {
    std::string t;
    const size_t len = rng() % (n % 10 == 0 ? 300 : 24);
    const bool lowBytes = n % 3 == 0;  // ASCII-heavy, lead bytes rarer
    for (size_t i = 0; i < len; ++i) {
      const uint32_t r = rng();
      t += static_cast<char>(lowBytes && r % 4 != 0 ? 0x20 + (r >> 8) % 0x60 : (r >> 8) & 0xFF);
    }
    texts.push_back(t);
  }
  constexpr size_t kGuard = 16;
  for (const std::string& t : texts) {
    const std::string want = ReferenceAnsiSortKey(t);
    const size_t room = 6 * t.size() + 2;
    std::vector<char> buf(room + kGuard, static_cast<char>(0xA5));
    const size_t got = WriteAnsiSortKey(t.data(), t.size(), buf.data());
    ASSERT_LE(got, room) << Show(t);
    ASSERT_EQ(std::string(buf.data(), got), want) << Show(t);
    for (size_t g = room; g < buf.size(); ++g) ASSERT_EQ(buf[g], static_cast<char>(0xA5)) << Show(t);
    std::string appended = "kept";
    AppendAnsiSortKey(t.data(), t.size(), appended);
    ASSERT_EQ(appended, "kept" + want) << Show(t);
  }
}

// Short codes (a department's four digits, a unit's six) part where their
// first bytes differ, whatever follows: each pair differs at one byte and
// the other way at a later one, or carries a Chinese character, a case or
// an ignorable variant there; the sort key is the reference.
TEST(AnsiText, ShortTextsPartAtTheirFirstDifferentByte) {
  const std::string base = "01030579";
  std::vector<std::string> texts;
  for (size_t len = 1; len <= base.size(); ++len) {
    const std::string t = base.substr(0, len);
    texts.push_back(t);
    for (size_t at = 0; at < len; ++at) {
      for (char c : {'0', '5', '9', 'a', 'A', '-'}) {
        std::string u = t;
        u[at] = c;
        texts.push_back(u);
        for (size_t later = at + 1; later < len; ++later) {
          std::string v = u;
          v[later] = static_cast<char>(c == '9' ? '0' : '9');
          texts.push_back(v);
        }
      }
      // Chinese characters sharing a lead byte, and one whose trail byte is ASCII
      for (const char* c : {"\xD6\xB0", "\xD6\xB2", "\x81\x40"}) texts.push_back(t.substr(0, at) + c + t.substr(at));
    }
  }
  auto key = [](const std::string& t) {
    std::string k;
    AppendAnsiSortKey(t.data(), t.size(), k);
    return k;
  };
  ExpectSortKeyOrder(texts, false, key);
}

// Invariant B: a text followed by the byte 0xFF is above every text that
// starts with that text, in both orders, with or without case.
TEST(AnsiText, ByteFFAppendedBoundsEveryTextWithThatStart) {
  const std::string start = "张a";
  const std::vector<std::string> tails = {"", "z", "Z", "-", "\x01", "~", "\x80", "\xFE\xFE",
                                          "\xFE\x4F", "齄", "\x81\x20", "\x81", "\xFE",
                                          "\xFF\x01", "\xFF\xFF"};
  std::string bound = start + "\xFF";
  for (bool ci : {false, true}) {
    for (const std::string& tail : tails) {
      std::string t = start + tail;
      if (t.compare(0, bound.size(), bound) == 0) continue;  // starts with the bound itself
      EXPECT_LT(CompareAnsiKey(t.data(), t.size(), bound.data(), bound.size(), ci), 0)
          << "ci=" << ci << " " << Show(t);
      EXPECT_LT(CompareAsciiKey(t.data(), t.size(), bound.data(), bound.size(), ci), 0)
          << "ci=" << ci << " " << Show(t);
    }
  }
}

// The table gives every character of the code page a proper weight, and
// marks exactly the units the converter cannot decode as broken.
TEST(AnsiText, TableCoversEveryCharacterOfTheCodePage) {
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) continue;
      std::string ch{static_cast<char>(lead), static_cast<char>(trail)};
      bool decodes = AnsiToUtf8(ch).find("\xEF\xBF\xBD") == std::string::npos;
      uint32_t w = kAnsiCollationWeights[AnsiPairUnit(lead, trail)];
      ASSERT_EQ(AnsiPrimary(w) != kAnsiBrokenPrimary, decodes) << Show(ch);
      if (decodes) {
        ASSERT_NE(AnsiPrimary(w), 0u) << Show(ch);
      }
    }
  }
  // Case mapping keeps a unit's length.
  for (size_t u = 0; u < kAnsiCollationUnits; ++u) {
    ASSERT_EQ(kAnsiLowerUnit[u] < 256, u < 256) << u;
    ASSERT_EQ(kAnsiUpperUnit[u] < 256, u < 256) << u;
  }
  for (unsigned b = 0x20; b < 0x7F; ++b) {
    uint32_t w = kAnsiCollationWeights[AnsiSingleUnit(static_cast<unsigned char>(b))];
    if (b == '-' || b == '\'')
      EXPECT_EQ(w, 0u) << static_cast<char>(b);
    else
      EXPECT_NE(AnsiPrimary(w), 0u) << static_cast<char>(b);
  }
}

// Stored indexes are ordered by this table.  Should this fail after an ICU
// upgrade, the ANSI order has changed and indexes built with the old table
// must be rebuilt; update the value only together with such a plan.
TEST(AnsiText, TableIsUnchanged) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](uint64_t v) {
    for (int k = 0; k < 4; ++k) {
      h ^= (v >> (8 * k)) & 0xFF;
      h *= 1099511628211ull;
    }
  };
  for (size_t u = 0; u < kAnsiCollationUnits; ++u) {
    mix(kAnsiCollationWeights[u]);
    mix(kAnsiLowerUnit[u]);  // the case-insensitive order
  }
  EXPECT_EQ(h, 12036546091160621308ull);  // ICU 72.1
}
