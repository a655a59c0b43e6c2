// What of a WHERE goes to the engine's filter: only conditions the filter
// passes a superset of, so the rows never depend on the push-down.
#include "sql/UdbFilterPushDown.h"

#include <gtest/gtest.h>

#include "platform/data/Fields.h"
#include "tests/data/MemDataSet.h"

namespace {

struct TTable {
  TMemDataSet ds;
  TTable() {
    ds.AddColumn("S", ftString, 20);
    ds.AddColumn("N", ftInteger);
    ds.AddColumn("SM", ftSmallint);
    ds.AddColumn("X", ftFloat);
    ds.AddColumn("D", ftDate);
    ds.AddColumn("姓名", ftString, 20);
    ds.Open();
  }
};

TEST(FilterPushDownPart, TakesOnlyWhatTheFilterWidens) {
  TTable t;
  const struct {
    const char* where;
    const char* filter;
  } cases[] = {
      // Numbers, either side, every relation.
      {"N > 5", "N > 5"},
      {"5 < N", "N > 5"},
      {"N <> -3", "N <> -3"},
      {"X <= 1.5", "X <= 1.5"},
      {"N = 1.5", ""},  // an integer field holds no 1.5
      {"SM = 40000", ""},
      // Text: equality and LIKE without ESCAPE only.
      {"S = 'ab'", "S = 'ab'"},
      {"[姓名] = '李四'", "[姓名] = '李四'"},
      {"S >= 'B'", ""},
      {"S < '李'", ""},
      {"S <> 'b'", ""},
      {"S = 5", ""},
      {"N = 'x'", ""},
      {"SQLLIKE(S, 'a%', '')", "S LIKE 'a%'"},
      {"SQLLIKE(S, 'a\\_b', '\\')", ""},
      {"SQLNOTLIKE(S, 'a%', '')", ""},
      // Connectives: an AND keeps the sides that go down, an OR needs both.
      {"N > 5 AND S >= 'B'", "N > 5"},
      {"S >= 'B' AND N > 5 AND S = 'x'", "(N > 5) AND (S = 'x')"},
      {"N = 1 OR N = 2", "(N = 1) OR (N = 2)"},
      {"N = 1 OR S > 'a'", ""},
      {"( (S = 'a') OR (S = 'b') )", "(S = 'a') OR (S = 'b')"},
      {"N = 1 OR (N = 2 AND S > 'a')", "(N = 1) OR (N = 2)"},
      {"N = 1 XOR N = 2", ""},
      // NOT, functions, arithmetic, dates and unknown names stay behind.
      {" NOT (N = 1)", ""},
      {" NOT (N = 1) AND N > 0", "N > 0"},
      {"N + 1 > 5", ""},
      {"ISNULL(S,TRUE)", ""},
      {"COPY(S,1,2) = 'ab'", ""},
      {"D > 36526", ""},
      {"Q = 1", ""},
      {"S = 'it''s'", "S = 'it''s'"},
      {"S = \"it's\"", ""},
      {"N >", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FilterPushDownPart(c.where, &t.ds), AnsiString(c.filter)) << c.where;
}

}  // namespace
