// Sets of enumerators: membership, the set operators, and the bit form the
// stored component streams use (bit i for the enumerator of ordinal i).
#include "platform/core/Sets.h"

#include <gtest/gtest.h>

namespace {

enum TColour { cRed, cGreen, cBlue, cGold = 40, cLast = 63 };
using TColours = TSet<TColour>;

TEST(Sets, AddRemoveAndContain) {
  TColours s{cRed, cBlue};
  EXPECT_TRUE(s.Contains(cRed));
  EXPECT_FALSE(s.Contains(cGreen));
  s << cGreen << cLast;
  s >> cRed;
  EXPECT_FALSE(s.Contains(cRed));
  EXPECT_TRUE(s.Contains(cGreen));
  EXPECT_TRUE(s.Contains(cLast));
  s >> cRed;  // removing what is not there changes nothing
  EXPECT_EQ(s, (TColours{cGreen, cBlue, cLast}));
  s.Clear();
  EXPECT_TRUE(s.Empty());
  EXPECT_EQ(TColours::Capacity(), 64u);
}

TEST(Sets, UnionDifferenceAndIntersection) {
  const TColours a{cRed, cGreen, cGold}, b{cGreen, cBlue};
  const struct {
    TColours got, want;
  } cases[] = {
      {a + b, {cRed, cGreen, cBlue, cGold}},
      {a - b, {cRed, cGold}},
      {b - a, {cBlue}},
      {a * b, {cGreen}},
      {a * TColours{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.got.ToBits();
  TColours acc = a;
  acc += b;
  EXPECT_EQ(acc, a + b);
  acc -= a;
  EXPECT_EQ(acc, TColours{cBlue});
  EXPECT_NE(a, b);
}

TEST(Sets, BitIStandsForTheEnumeratorOfOrdinalI) {
  EXPECT_EQ((TColours{cRed, cBlue}).ToBits(), 0x5u);
  EXPECT_EQ((TColours{cGold}).ToBits(), 1ull << 40);
  EXPECT_EQ((TColours{cLast}).ToBits(), 1ull << 63);
  const TColours back = TColours::FromBits(0x6ull | (1ull << 40));
  EXPECT_EQ(back, (TColours{cGreen, cBlue, cGold}));
  EXPECT_EQ(TColours::FromBits(0).ToBits(), 0u);
  EXPECT_TRUE(TColours::FromBits(0).Empty());
}

}  // namespace
