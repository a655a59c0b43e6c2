// The operators' password hash: salted (two hashes of one password differ),
// checked against the right password only, and a damaged stored value is a
// mismatch, never a crash or a match.
#include <gtest/gtest.h>

#include "app/OperatorPasswords.h"

using namespace payroll;

namespace {

TEST(OperatorPasswords, AHashIsSaltedFitsItsColumnAndMatchesOnlyItsPassword) {
  const AnsiString a = HashOperatorPassword("123");
  const AnsiString b = HashOperatorPassword("123");
  EXPECT_NE(a, b);
  EXPECT_LE(static_cast<int>(a.size()), kUserHashSize);
  EXPECT_EQ(a.find("123$"), std::string::npos);
  EXPECT_TRUE(OperatorPasswordMatches(a, "123"));
  EXPECT_TRUE(OperatorPasswordMatches(b, "123"));
  EXPECT_FALSE(OperatorPasswordMatches(a, "1234"));
  EXPECT_FALSE(OperatorPasswordMatches(a, ""));
  const AnsiString gbk = HashOperatorPassword("密码");
  EXPECT_TRUE(OperatorPasswordMatches(gbk, "密码"));
  EXPECT_FALSE(OperatorPasswordMatches(gbk, "密"));
}

TEST(OperatorPasswords, ADamagedStoredValueNeverMatches) {
  const std::string good = HashOperatorPassword("x");
  const size_t keyAt = good.rfind('$') + 1;
  std::string flipped = good;
  flipped[keyAt] = flipped[keyAt] == '0' ? '1' : '0';
  const std::string cases[] = {
      "",
      "x",                                    // a clear password is no hash
      "pbkdf2-sha256$",
      "pbkdf2-sha256$1$$",
      "md5$1$00$00",
      "pbkdf2-sha256$0" + good.substr(good.find('$', 14)),
      "pbkdf2-sha256$999999999999" + good.substr(good.find('$', 14)),
      "pbkdf2-sha256$-5" + good.substr(good.find('$', 14)),
      good.substr(0, good.size() - 1),       // odd hex
      good.substr(0, keyAt) + "zz",
      flipped,
  };
  for (const std::string& stored : cases) EXPECT_FALSE(OperatorPasswordMatches(stored, "x")) << stored;
}

}  // namespace
