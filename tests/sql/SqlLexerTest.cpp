#include "sql/SqlLexer.h"

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/Exceptions.h"
#include "platform/core/Streams.h"
#include "sql/ExprLexer.h"

namespace {

// "token value" of every token up to the end, blanks and comments left out.
std::vector<std::string> Tokens(const AnsiString& text, const AnsiString& dateFormat = "") {
  TStringStream input(text);
  TsqLexer lexer(&input);
  lexer.DateFormat = dateFormat;
  std::vector<std::string> out;
  for (int t = lexer.yylex(); t != 0; t = lexer.yylex()) {
    if (t == stBlank || t == stTab || t == stNewLine || t == stComment) continue;
    out.push_back(std::to_string(t) + " " + lexer.yylval);
  }
  return out;
}

using V = std::vector<std::string>;

}  // namespace

TEST(TsqLexer, ScansTokensAndRewritesLiterals) {
  const struct {
    const char* text;
    V tokens;
  } cases[] = {
      {"select SELECT Select", {"297 select", "297 SELECT", "297 Select"}},
      {"numeric float", {"349 numeric", "349 float"}},
      {"[Order Details]", {"257 [Order Details]"}},
      {"[]", {"257 []"}},
      {"'It''s'", {"261 'It''s'"}},
      {"\"say 'hi'\"", {"261 \"say 'hi'\""}},
      {"a||b", {"257 a", "279 +", "257 b"}},
      {"$FF", {"260 255"}},
      {"$", {"290 $"}},
      {"$1FFFFFFFF", {"290 $1FFFFFFFF"}},
      {"x-1", {"257 x", "259 -1"}},
      {"x - 1", {"257 x", "280 -", "258 1"}},
      {"1.5 .5 .5E+3 1. +2.5", {"260 1.5", "260 .5", "260 .5E+3", "260 1.", "260 +2.5"}},
      {"1.E5", {"260 1.", "257 E5"}},
      {"a /* note */ b", {"257 a", "257 b"}},
      {"a (* note *) b", {"257 a", "257 b"}},
      {"/* a * b */", {"281 /", "282 *", "257 a", "282 *", "257 b", "282 *", "281 /"}},
      {"count(*)", {"317 count", "263 (", "282 *", "264 )"}},
      // "(*)" never opens a comment, so a second COUNT(*) keeps the text
      // between the two; a real comment after it still is one.
      {"count(*) x count(*)", {"317 count", "263 (", "282 *", "264 )", "257 x", "317 count", "263 (", "282 *",
                               "264 )"}},
      {"count(*) (* c *) x", {"317 count", "263 (", "282 *", "264 )", "257 x"}},
      {"a (**) b", {"257 a", "257 b"}},
      {"<> >= <= < > = ; : ^ .", {"271 <>", "274 >=", "275 <=", "273 <", "272 >", "270 =",
                                 "266 ;", "267 :", "288 ^", "265 ."}},
      {"a | b", {"257 a", "290 |", "257 b"}},
      {"'open", {"290 '", "257 open"}},
      {"[open", {"290 [", "257 open"}},
      {"职工编号 as 人数", {"257 职工编号", "305 as", "257 人数"}},
      // A trail byte that looks like "|" or "\" stays inside the name.
      {"a\x81|b", {"257 a\x81|b"}},
      // A trail byte in the lead bytes' range ends its character: the "|"
      // after it is a token of its own, as is a line feed after a lone
      // lead byte.
      {"职|x", {"257 职", "290 |", "257 x"}},
      {"a\x81\nb", {"257 a\x81", "257 b"}},
      {"TRANSFORM pivot merge TO", {"363 TRANSFORM", "364 pivot", "365 merge", "384 TO"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;
}

TEST(TsqLexer, DateLiteralsBecomeDayNumbersMarkedInsideWhere) {
  // 2 January 2003 is day 37623.
  EXPECT_EQ(Tokens("#1/2/2003#"), V{"260 37623"});
  EXPECT_EQ(Tokens("#2003-01-02#", "yyyy-mm-dd"), V{"260 37623"});
  // A short literal is still a date, never silently dropped.
  EXPECT_EQ(Tokens("a #1/2/03#"), (V{"257 a", "260 37623"}));
  EXPECT_EQ(Tokens("SELECT #1/2/2003# FROM t WHERE d > #1/2/2003# ORDER BY d"),
            (V{"297 SELECT", "260 37623", "299 FROM", "257 t", "300 WHERE", "257 d", "272 >",
               "260 DummyDate(37623)", "301 ORDER", "302 BY", "257 d"}));
  EXPECT_THROW(Tokens("#13/45/2003#"), EConvertError);
  EXPECT_THROW(Tokens("##"), EConvertError);
  EXPECT_EQ(Tokens("#1/2"), (V{"290 #", "258 1", "281 /", "258 2"}));
}

TEST(TsqLexer, SubqueryRestoresTheOuterWhereFlag) {
  // The inner SELECT ends the marking only up to its closing parenthesis.
  V t = Tokens("SELECT a FROM t WHERE b IN (SELECT c FROM u WHERE (d = 1)) AND e > #1/2/2003#");
  EXPECT_EQ(t.back(), "260 DummyDate(37623)");
  V s = Tokens("SELECT a FROM t WHERE b IN (SELECT c FROM u) OR e < #1/2/2003# GROUP BY a");
  EXPECT_EQ(s[s.size() - 4], "260 DummyDate(37623)");
  // Outside WHERE a subquery with its own WHERE does not mark what follows.
  V n = Tokens("SELECT (SELECT c FROM u WHERE c = 1), #1/2/2003# FROM t");
  EXPECT_EQ(n[n.size() - 3], "260 37623");
}

TEST(TsqLexer, KeepsTheColumnOfEachToken) {
  TStringStream input("SELECT a,\n  bb FROM t");
  TsqLexer lexer(&input);
  std::vector<std::pair<int, int>> positions;  // line, column of the token start
  for (int t = lexer.yylex(); t != 0; t = lexer.yylex()) {
    if (t == stBlank || t == stNewLine) continue;
    positions.emplace_back(lexer.yylineno,
                           lexer.yycolno - static_cast<int>(lexer.yytext.size()) - 1);
  }
  EXPECT_EQ(positions, (std::vector<std::pair<int, int>>{{1, 0}, {1, 7}, {1, 8}, {2, 2}, {2, 5},
                                                         {2, 10}}));
}

// A table of its own: equal words give the first entry's token, words of
// one letter and length are told apart, the longest word a table may hold
// (32 bytes) is found and a longer one is no keyword.
TEST(KeywordTables, EqualWordsGiveTheFirstTokenAndTheLongestWordIsFound) {
  const std::string longest(32, 'Q');
  const TKeywordTable::TEntry entries[] = {{"AB", 1}, {"AC", 2}, {"AB", 3}, {"A", 4}, {longest.c_str(), 5}, {"ABC", 6}};
  const TKeywordTable table(entries, std::size(entries));
  EXPECT_EQ(table.Token("ab"), 1);
  EXPECT_EQ(table.Token("aC"), 2);
  EXPECT_EQ(table.Token("A"), 4);
  EXPECT_EQ(table.Token("Abc"), 6);
  EXPECT_EQ(table.Token("AD"), 0);
  EXPECT_EQ(table.Token(std::string(32, 'q')), 5);
  EXPECT_EQ(table.Token(std::string(33, 'Q')), 0);
  EXPECT_EQ(table.Token(std::string(31, 'Q')), 0);
  EXPECT_EQ(table.Token("B"), 0);
  EXPECT_EQ(table.Token("\xB9\xA4"), 0);
}

// Both languages' keyword tables, as their lexers give them: each word in
// any letter case is its token; a word one letter longer or shorter, with
// a letter changed, or with a double-byte character in it is a plain name.
TEST(KeywordTables, EachWordInAnyCaseIsItsTokenAndNothingElseIsAKeyword) {
  const struct {
    const char* language;
    int (*token)(const AnsiString&);
    const char* table;
  } kLanguages[] = {
      {"SQL", SqlKeywordToken,
       "SELECT 297 DISTINCT 298 TRUE 295 FALSE 296 AND 269 OR 268 NOT 289 FROM 299 WHERE 300 ORDER 301 BY 302 "
       "ASC 303 DESC 304 AS 305 INNER 306 OUTER 307 FULL 308 JOIN 309 ON 310 GROUP 311 ANY 313 ALL 314 SUM 315 "
       "AVG 316 COUNT 317 MIN 318 MAX 319 STDEV 320 BETWEEN 276 IN 277 LIKE 278 LEFT 321 RIGHT 322 HAVING 312 "
       "LEADING 323 TRAILING 324 BOTH 325 TRIM 326 EXTRACT 327 YEAR 328 MONTH 329 DAY 330 HOUR 331 MINUTE 332 "
       "SECOND 333 SUBSTRING 335 FOR 334 DELETE 336 UPDATE 337 INSERT 338 INTO 339 VALUES 340 SET 341 CAST 342 "
       "CHAR 343 INTEGER 344 BOOLEAN 345 DATE 346 DATETIME 348 TIME 347 FLOAT 349 NUMERIC 349 ESCAPE 350 "
       "CREATE 352 TABLE 353 SMALLINT 354 MONEY 355 AUTOINC 356 PRIMARY 357 KEY 358 BLOB 359 NOW 351 INDEX 360 "
       "UNIQUE 361 DROP 362 TRANSFORM 363 PIVOT 364 MERGE 365 WITH 366 IS 367 NULL 368 MOD 283 DIV 284 SHL 285 "
       "SHR 286 ALTER 369 COLUMN 370 ADD 371 APPEND 372 CASE 373 WHEN 374 THEN 375 ELSE 376 END 377 PACK 378 "
       "ZAP 379 REINDEX 380 FIELDS 383 USING 382 RANGE 381 TO 384"},
      {"expression", ExprKeywordToken,
       "AND 268 OR 266 XOR 267 NOT 288 MOD 283 TRUE 294 FALSE 295 LIKE 277 STRING 296 FLOAT 297 INTEGER 298 "
       "BOOLEAN 299 SHL 284 SHR 285 IN 276 BETWEEN 275 DIV 281 CASE 300 WHEN 301 THEN 302 ELSE 303 IF 305 "
       "CAST 306 ESCAPE 308 AS 307 END 304"},
  };
  for (const auto& language : kLanguages) {
    std::map<std::string, int> keywords;
    std::istringstream in(language.table);
    for (std::string word; in >> word;) in >> keywords[word];
    auto isKeyword = [&](const std::string& w) { return keywords.count(w) > 0; };
    for (const auto& [word, token] : keywords) {
      SCOPED_TRACE(std::string(language.language) + " " + word);
      std::string lower = word, mixed = word;
      for (size_t i = 0; i < word.size(); ++i) {
        lower[i] = static_cast<char>(word[i] + 32);
        if (i % 2 == 1) mixed[i] = lower[i];
      }
      for (const std::string& w : {word, lower, mixed}) EXPECT_EQ(language.token(w), token) << w;
      // Names that are not keywords.
      std::vector<std::string> names = {word + "S", lower + "_", "_" + word, word + "1", word + "\xB9\xA4",
                                        "\xB9\xA4" + word, word.substr(0, word.size() - 1)};
      std::string changed = word;
      changed.back() = changed.back() == 'Z' ? 'Y' : static_cast<char>(changed.back() + 1);
      names.push_back(changed);
      for (const std::string& name : names) {
        if (!isKeyword(name)) {
          EXPECT_EQ(language.token(name), 0) << name;
        }
      }
    }
    EXPECT_EQ(language.token(""), 0);
  }
  // Through the SQL lexer: a keyword in lower case, a name with a
  // double-byte character after a keyword's letters.
  EXPECT_EQ(Tokens("select Where \xB9\xA4OR or\xB9\xA4"),
            (V{"297 select", "300 Where", "257 \xB9\xA4OR", "257 or\xB9\xA4"}));
}
