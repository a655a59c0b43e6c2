// The LR driver's value stack: what an action assigns to yyval is what the
// left side gets; an action that assigns nothing passes its first
// right-side value up ("" for an empty right side), and every value an
// action reads is the one its symbol was given.
#include "sql/YaccLib.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/Streams.h"
#include "sql/ExprLexer.h"
#include "sql/ExprParser.h"

namespace {

// The expression grammar's tables with actions that only render values:
// a right side of three symbols is rendered "[a b c]", of two "<a b>"
// every second time it is reduced (the other times nothing is assigned),
// and any other right side passes up.  The last reduction's first value
// is the whole text's.
class TRenderParser : public TCustomParser {
 public:
  TRenderParser() : TCustomParser(kExprTablePrefix, {etComment, etBlank, etTab, etNewLine}, etIllegal) {}
  std::vector<std::string> seen;  // each reduction's right side, "|"-joined

 protected:
  void yyaction(int rule) override {
    const int length = Tables()->yyr[rule - 1].symbol;
    std::string joined;
    for (int k = 1; k <= length; ++k) joined += (k > 1 ? "|" : "") + yyv(k);
    seen.push_back(joined);
    if (length == 3) yyval = "[" + yyv(1) + " " + yyv(2) + " " + yyv(3) + "]";
    if (length == 2 && (pairs_++ % 2) == 0) yyval = AnsiString("<" + yyv(1) + " " + yyv(2) + ">");
  }

 private:
  int pairs_ = 0;
};

std::vector<std::string> Render(const AnsiString& text) {
  TStringStream input(text);
  TExprLexer lexer(&input);
  TRenderParser parser;
  parser.yylexer = &lexer;
  EXPECT_EQ(parser.yyparse(), 0) << text << ": " << parser.yyerrormsg;
  return parser.seen;
}

}  // namespace

TEST(TCustomParser, LeftSideGetsTheAssignedValueOrTheFirstOneUnchanged) {
  const struct {
    const char* text;
    const char* value;  // the start symbol's value
  } kCases[] = {
      {"1 + 2 * 3", "[1 + [2 * 3]]"},
      // A name is IDENT with its empty argument list (two symbols): every
      // second one is rendered, the others pass the long name up as read.
      {"AVeryLongColumnNameIndeed + AnotherLongName_2", "[<AVeryLongColumnNameIndeed > + AnotherLongName_2]"},
      // Each sign passes its first value ("-") up, not the long operand
      // rendered beside it.
      {"-LongOperandNumberOne * -LongOperandNumberTwo", "[- * -]"},
      {"(1 + 2) - (3)", "[[( [1 + 2] )] - [( 3 )]]"},
      // A token's value is the scanner's (no brackets, one quote for two),
      // not its text.
      {"[A Bracketed Column Name] + 'it''s a long literal'", "[<A Bracketed Column Name > + it's a long literal]"},
  };
  for (const auto& c : kCases) {
    const std::vector<std::string> seen = Render(c.text);
    ASSERT_FALSE(seen.empty()) << c.text;
    EXPECT_EQ(seen.back(), c.value) << c.text;
  }
}

// Every value an action reads is the one its symbol was given (long texts
// included), and the values below the reduced ones stay whole.
TEST(TCustomParser, ActionsReadEveryValueAsItWasGiven) {
  const std::vector<std::string> seen = Render("AFirstLongNameOfTheRow + ASecondLongNameOfTheRow * AThirdLongName");
  const std::vector<std::string> expected = {
      "",  // the empty argument list
      "AFirstLongNameOfTheRow|",
      "",
      "ASecondLongNameOfTheRow|",
      "",
      "AThirdLongName|",
      "ASecondLongNameOfTheRow|*|<AThirdLongName >",
      "<AFirstLongNameOfTheRow >|+|[ASecondLongNameOfTheRow * <AThirdLongName >]",
      "[<AFirstLongNameOfTheRow > + [ASecondLongNameOfTheRow * <AThirdLongName >]]",
  };
  EXPECT_EQ(seen, expected);
}
