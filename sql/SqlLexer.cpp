// The SQL scanner: the shared scanner routine (RuleLexer.h) with the SQL
// rule table, the keyword table, date literals and the WHERE flag.
#include "sql/SqlLexer.h"

#include <iterator>

#include "platform/core/DateTime.h"
#include "platform/core/NumFormat.h"
#include "sql/SqlMessages.h"

namespace {

// The keyword table; no two words are equal.
const TKeywordTable::TEntry kKeywords[] = {
    {"SELECT", stSelect},     {"DISTINCT", stDistinct}, {"TRUE", stTrue},
    {"FALSE", stFalse},       {"AND", stAnd},           {"OR", stOr},
    {"NOT", stNot},           {"FROM", stFrom},         {"WHERE", stWhere},
    {"ORDER", stOrder},       {"BY", stBy},             {"ASC", stAsc},
    {"DESC", stDesc},         {"AS", stAs},             {"INNER", stInner},
    {"OUTER", stOuter},       {"FULL", stFull},         {"JOIN", stJoin},
    {"ON", stOn},             {"GROUP", stGroup},       {"ANY", stAny},
    {"ALL", stAll},           {"SUM", stSum},           {"AVG", stAvg},
    {"COUNT", stCount},       {"MIN", stMin},           {"MAX", stMax},
    {"STDEV", stStdev},       {"BETWEEN", stBetween},   {"IN", stIn},
    {"LIKE", stLike},         {"LEFT", stLeft},         {"RIGHT", stRight},
    {"HAVING", stHaving},     {"LEADING", stLeading},   {"TRAILING", stTrailing},
    {"BOTH", stBoth},         {"TRIM", stTrim},         {"EXTRACT", stExtract},
    {"YEAR", stYear},         {"MONTH", stMonth},       {"DAY", stDay},
    {"HOUR", stHour},         {"MINUTE", stMinute},     {"SECOND", stSecond},
    {"SUBSTRING", stSubstring}, {"FOR", stFor},         {"DELETE", stDelete},
    {"UPDATE", stUpdate},     {"INSERT", stInsert},     {"INTO", stInto},
    {"VALUES", stValues},     {"SET", stSet},           {"CAST", stCast},
    {"CHAR", stChar},         {"INTEGER", stInteger},   {"BOOLEAN", stBoolean},
    {"DATE", stDate},         {"DATETIME", stDateTime}, {"TIME", stTime},
    {"FLOAT", stFloat},       {"NUMERIC", stFloat},     {"ESCAPE", stEscape},
    {"CREATE", stCreate},     {"TABLE", stTable},       {"SMALLINT", stSmallInt},
    {"MONEY", stMoney},       {"AUTOINC", stAutoInc},   {"PRIMARY", stPrimary},
    {"KEY", stKey},           {"BLOB", stBlob},         {"NOW", stNow},
    {"INDEX", stIndex},       {"UNIQUE", stUnique},     {"DROP", stDrop},
    {"TRANSFORM", stTransform}, {"PIVOT", stPivot},     {"MERGE", stMerge},
    {"WITH", stWith},         {"IS", stIs},             {"NULL", stNull},
    {"MOD", stMod},           {"DIV", stDiv},           {"SHL", stShl},
    {"SHR", stShr},           {"ALTER", stAlter},       {"COLUMN", stColumn},
    {"ADD", stAdd},           {"APPEND", stAppend},     {"CASE", stCase},
    {"WHEN", stWhen},         {"THEN", stThen},         {"ELSE", stElse},
    {"END", stEnd},           {"PACK", stPack},         {"ZAP", stZap},
    {"REINDEX", stReindex},   {"FIELDS", stFields},     {"USING", stUsing},
    {"RANGE", stRange},       {"TO", stTo},
};
// Stops the build when a keyword is added or removed and this count is not changed with it, so the
// table and the count stay in step.
static_assert(sizeof kKeywords / sizeof kKeywords[0] == 101);

const TLexRules kSqlRules = {
    stIdent, stUInt, stSInt, stNumber, stString,
    stComma, stLParen, stRParen, stDot, stSemicolon, stColon,
    stEq, stNEQ, stGT, stLT, stGE, stLE,
    stPlus, stMinus, stStar, stSlash, stCaret,
    stIllegal, stComment, stBlank, stTab, stNewLine,
    /*barBarIsPlus=*/true, /*parenStarComments=*/true, /*keepDelimiters=*/true, SqlKeywordToken,
};

// These four tokens carry no meaning. yylex still returns them, but keeps them out of Track. The
// parser's constructor lists the same four as tokens to skip.
bool IsSkip(int token) {
  return token == stComment || token == stBlank || token == stTab || token == stNewLine;
}

}  // namespace

int SqlKeywordToken(const AnsiString& word) {
  // Built once, on the first call, and shared by every scanner after that.
  static const TKeywordTable table(kKeywords, std::size(kKeywords));
  return table.Token(word);
}

TsqLexer::TsqLexer(TStream* input) : TRuleLexer(input, kSqlRules) {}

int TsqLexer::yylex() {
  const int token = NextToken();
  // At the end of input (token 0) the before-flag catches up with the flag. A construct reduced
  // with the end as its look-ahead then sees the WHERE state the text ended in.
  if (token == 0) {
    whereBefore_ = where_;
    return 0;
  }
  // Blanks and comments leave lastToken_ and the before-flag alone. So "( SELECT" with a space
  // still opens a subquery, and a blank look-ahead never changes what InWhere reads.
  if (!IsSkip(token)) Track(token);
  return token;
}

// Keeps the WHERE flag and the subqueries' parentheses.
void TsqLexer::Track(int token) {
  // This is the flag as it was before this token. InWhere uses it while this token is the parser's
  // look-ahead. In "a = 1 GROUP BY", the comparison is reduced after GROUP has been read and has
  // already cleared the flag.
  whereBefore_ = where_;
  switch (token) {
    case stWhere: where_ = true; break;
    case stSelect:
      // A SELECT right after "(" opens a subquery. Its depth (already raised by that parenthesis)
      // and the outer flag are saved. In "WHERE x IN (SELECT y FROM t)" the saved entry is {1,
      // true}, and the closing parenthesis at depth 1 restores true.
      if (lastToken_ == stLParen) subqueries_.push_back({depth_, where_});
      where_ = false;
      break;
    case stGroup: case stOrder: case stPivot: where_ = false; break;
    case stLParen: ++depth_; break;
    case stRParen:
      if (!subqueries_.empty() && subqueries_.back().depth == depth_) {
        where_ = subqueries_.back().where;
        subqueries_.pop_back();
      }
      // The depth never drops below zero, even when closing parentheses outnumber opening ones.
      if (depth_ > 0) --depth_;
      break;
    default: break;
  }
  lastToken_ = token;
}

bool TsqLexer::DateValue(AnsiString& value) {
  // Every literal is read as a date, short ones (#1/2/03#) included: one
  // that gave no token would silently vanish from the statement.
  if (DateFormat.empty()) DateFormat = SqlMessage(kSqlDefaultDateFormat);
  TFormatSettings fs = DefaultFormatSettings();
  fs.ShortDateFormat = DateFormat;
  for (char f : DateFormat) {
    // Clearing bit 5 folds an ASCII lowercase letter to upper case, so "dd", "MM" and "yy" all
    // count as date parts. The first other character is the separator, e.g. '.' for "dd.mm.yyyy".
    char u = static_cast<char>(f & ~0x20);
    if (u != 'D' && u != 'M' && u != 'Y') {
      fs.DateSeparator = f;
      break;
    }
  }
  // yytext holds the literal with its '#' marks. Dropping the first and last character turns
  // "#1/2/03#" into "1/2/03".
  TDateTime date = StrToDate(yytext.substr(1, yytext.size() - 2), fs);
  TFormatSettings dot;
  dot.DecimalSeparator = '.';
  // The date becomes its number as text, always with '.' as the decimal separator whatever the
  // locale. This is the same form Parameter gives date parameters.
  value = FloatToStr(date, dot);
  // The flag used here is the one Track set for the tokens before this literal.
  if (where_) value = "DummyDate(" + value + ")";
  return true;
}
