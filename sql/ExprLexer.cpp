// The expression scanner: the shared scanner routine (RuleLexer.h) with
// the expression language's rule table, keyword table and date literals.
#include "sql/ExprLexer.h"

#include <iterator>

#include "platform/core/DateTime.h"
#include "platform/core/NumFormat.h"

namespace {

// Keyword spellings and their tokens; ExprKeywordToken looks words up here, and the parser's name
// reader accepts a word as a name only when this lookup gives 0.
const TKeywordTable::TEntry kKeywords[] = {
    {"AND", etAnd},         {"OR", etOr},         {"XOR", etXor},           {"NOT", etNot},
    {"MOD", etMod},         {"TRUE", etTrue},     {"FALSE", etFalse},       {"LIKE", etLike},
    {"STRING", etKwString}, {"FLOAT", etKwFloat}, {"INTEGER", etKwInteger}, {"BOOLEAN", etKwBoolean},
    {"SHL", etShl},         {"SHR", etShr},       {"IN", etIn},             {"BETWEEN", etBetween},
    {"DIV", etDiv},         {"CASE", etCase},     {"WHEN", etWhen},         {"THEN", etThen},
    {"ELSE", etElse},       {"IF", etIf},         {"CAST", etCast},         {"ESCAPE", etEscape},
    {"AS", etAs},           {"END", etEnd},
};

}  // namespace

int ExprKeywordToken(const AnsiString& word) {
  // Built on the first call and shared by every later one.
  static const TKeywordTable table(kKeywords, std::size(kKeywords));
  return table.Token(word);
}

namespace {

// Positional, so the values must stay in the order of TLexRules' fields; the inline labels mark
// the ones given as 0 or false.
const TLexRules kExprRules = {
    etIdent, etUInt, etSInt, etNumber, etString,
    etComma, etLParen, etRParen, etDot, /*semicolon=*/0, /*colon=*/0,
    etEq, etNEQ, etGT, etLT, etGE, etLE,
    etPlus, etMinus, etStar, etSlash, etCaret,
    etIllegal, etComment, etBlank, etTab, etNewLine,
    /*barBarIsPlus=*/false, /*parenStarComments=*/false, /*keepDelimiters=*/false, ExprKeywordToken,
};

}  // namespace

TExprLexer::TExprLexer(TStream* input) : TRuleLexer(input, kExprRules) {}

int TExprLexer::yylex() { return NextToken(); }

bool TExprLexer::DateValue(AnsiString& value) {
  if (yytext.size() < 10) return false;  // too short for a date: no token
  TFormatSettings fs = DefaultFormatSettings();
  // The literal is always read as month, day, year with '/' whatever the process date settings;
  // the 10-byte minimum is the shortest such date, 1/1/yyyy, plus its two delimiters.
  fs.ShortDateFormat = "m/d/yyyy";
  fs.DateSeparator = '/';
  // substr drops the first and last byte, the literal's delimiters.
  TDateTime date = StrToDate(yytext.substr(1, yytext.size() - 2), fs);
  TFormatSettings dot;
  dot.DecimalSeparator = '.';
  // The date becomes the text of its day number with '.' as decimal point, which the parser's
  // literal rules read back with DotSettings.
  value = FloatToStr(date, dot);
  return true;
}
