// The expression language end to end: scanner, LR driver over the built
// tables, and the trees the rule actions build.
#include "sql/ExprParser.h"

#include <gtest/gtest.h>

#include <typeinfo>

#include "platform/core/AnsiText.h"
#include "platform/core/NumFormat.h"
#include "platform/core/ResourceTable.h"
#include "platform/core/Resources.h"
#include "platform/core/Streams.h"
#include "sql/ExprFunctions.h"
#include "sql/ExprLexer.h"

namespace {

// Everything one parse leaves behind. result is yyparse's return value (0 on success, 1 on error)
// or -1 before parsing. root is taken only on success, while the referenced fields and the
// composite flag are read in either case.
struct Parsed {
  int result = -1;
  AnsiString message;
  TExpressionPtr root;
  std::vector<AnsiString> referenced;
  bool composite = false;
};

// The lexer reads the text from a string stream and must be set on the parser before yyparse.
// Exceptions thrown while nodes are built pass out of this function, since nothing here catches
// them.
Parsed Parse(const AnsiString& text, TExprIdentifierHook hook = {}) {
  TStringStream input(text);
  TExprLexer lexer(&input);
  TExprParser parser(std::move(hook));
  parser.yylexer = &lexer;
  Parsed p;
  p.result = parser.yyparse();
  p.message = parser.yyerrormsg;
  if (p.result == 0) p.root = parser.TakeResult();
  p.referenced = parser.ReferencedFields();
  p.composite = parser.Composite();
  return p;
}

// The value of a text as its node's own type renders it.
AnsiString Value(const AnsiString& text) {
  Parsed p = Parse(text);
  // A failed parse comes back as its message in parentheses, and a success without a tree as '(no
  // result)', so a mismatch shows its cause in the expectation's output.
  if (p.result != 0) return "(" + p.message + ")";
  if (!p.root) return "(no result)";
  return p.root->AsString();
}

// The first field of each yyr entry must equal the rule length that the parser's own rule actions
// expect, so the built tables and the code agree. Rules are reported numbered from 1.
TEST(TExprParser, TablesMatchTheRuleActions) {
  const TParseTables* t = LoadParseTables(kExprTablePrefix);
  ASSERT_NE(t, nullptr);
  const auto& lengths = TExprParser::RuleLengths();
  ASSERT_EQ(t->yyr.size(), lengths.size());
  for (size_t r = 0; r < lengths.size(); ++r) EXPECT_EQ(t->yyr[r].symbol, lengths[r]) << "rule " << r + 1;
  EXPECT_EQ(t->yyr[0].value, -2);  // rule 1 reduces to the start symbol
}

// Precedence traced by the cases: '2 ^ 3 ^ 2' gives 512, so ^ groups to the right (2^9, not 8^2 =
// 64); '- 2 ^ 2' gives 4, so unary minus binds tighter than ^; '1 + 1 SHL 2' gives 5, so SHL binds
// tighter than +; 'NOT 1 = 1' is false because NOT binds tighter than =.
TEST(TExprParser, EvaluatesTheLanguage) {
  const struct {
    const char* text;
    const char* value;
  } cases[] = {
      {"1 + 2 * 3", "7"},
      {"(1 + 2) * 3", "9"},
      {"2 ^ 3 ^ 2", "512"},
      {"- 2 ^ 2", "4"},
      {"7 DIV 2", "3"},
      {"-7 MOD 2", "-1"},
      {"7 / 2", "3.5"},
      {"10 - 2 - 3", "5"},
      {"2 * 3 SHL 1", "12"},
      {"1 + 1 SHL 2", "5"},
      {"'a' + 1", "a1"},
      {"'a' + 'b'", "ab"},
      {"1 = 1.0", "TRUE"},
      {"'10' < '9'", "TRUE"},
      {"NOT 5", "-6"},
      {"NOT TRUE", "FALSE"},
      {"TRUE OR FALSE AND FALSE", "FALSE"},  // one level, left to right
      {"NOT 1 = 1", "FALSE"},                 // (NOT 1) = 1
      {"FALSE AND (1 / 0 = 1)", "FALSE"},
      {"3 BETWEEN 1 AND 5", "TRUE"},
      {"3 NOT BETWEEN 1 AND 5", "FALSE"},
      {"3 BETWEEN 1 AND 5 AND FALSE", "FALSE"},
      {"2 IN (1, 2)", "TRUE"},
      {"2 NOT IN (1, 2)", "FALSE"},
      {"2 IN", "FALSE"},
      {"'abc' LIKE '%c'", "TRUE"},
      {"'abc' NOT LIKE 'a_c'", "FALSE"},
      {"'50%' LIKE '%!%' ESCAPE '!'", "TRUE"},
      {"1 + 1 LIKE '2'", "TRUE"},
      {"CASE WHEN 1 > 2 THEN 'a' WHEN 2 > 1 THEN 'b' ELSE 'c' END", "b"},
      {"CASE WHEN FALSE THEN 1 END + 0", "0"},
      {"CASE WHEN TRUE THEN CASE WHEN FALSE THEN 1 ELSE 2 END ELSE 3 END", "2"},
      {"IF(1 > 2, 'x', 'y')", "y"},
      {"CAST('12' AS INTEGER) + 1", "13"},
      {"CAST(2.7 AS INTEGER) + 0", "2"},
      {"CAST(1 AS STRING) + 'x'", "1x"},
      {"INTEGER('7') * 2", "14"},
      {"FLOAT('1.5')", "1.5"},
      {"round(2.5)", "2"},
      {"Round(3.5)", "4"},
      {"COPY('abc', 0, 2)", "ab"},
      {"SUBSTRING('abcdef', 2, 3)", "bcd"},
      {"CHARINDEX('c', 'abcabc')", "3"},
      {"YEAR(0.0)", "1899"},
      {"HOUR(0.75)", "18"},
      {"POWER(2, 10)", "1024"},
      {"PI", "3.14159265358979"},
      {"MINOF(3, 1, 2)", "1"},
      {"DECODE(2, 1, 'one', 2, 'two', 'other')", "two"},
      {"ASCII('A')", "65"},
      {"SQLLIKE('abc', 'a%')", "TRUE"},
      {"SQLNOTLIKE('abc', 'a%')", "FALSE"},
      {"LEFT('abc', 2) + RIGHT('abc', 1)", "abc"},
      {"FORMATFLOAT('0.00', 2.5)", "2.50"},
      {"$FF", "255"},
      {"#1/2/2003#", "37623"},
      {"'O''Brien'", "O'Brien"},
      {"''''", "'"},
      {"\"say 'hi'\"", "say 'hi'"},
      {"2147483647", "2147483647"},
      {"2147483648", "2147483648"},  // too big for an integer: a float
      {"-5 + 1", "-4"},
      {"1 + /* note */ 2", "3"},
      {".5E+1 * 2", "10"},
      {"1.", "1"},
      {"1 +\r\n 2", "3"},
      {"#1/2/03# 7", "7"},  // shorter than 10 bytes: no token
  };
  // Other fixed behaviours: '-7 MOD 2' keeps the dividend's sign; strings compare as text, so '10'
  // sorts before '9'; NOT on an integer flips its bits (5 gives -6); round takes halves to the
  // even neighbour (2.5 to 2, 3.5 to 4); an integer literal above 2147483647 becomes a float; and
  // the division by zero right of 'FALSE AND' raises no error.
  for (const auto& c : cases) EXPECT_EQ(Value(c.text), c.value) << c.text;
}

// The root of '1 + 2 * 3' is the addition, so the product sits below it. In 'round(x, 2)' the hook
// supplies the upper-cased name X, and round becomes a math node with code mfRound and two
// parameters.
TEST(TExprParser, BuildsTheExpectedShapes) {
  Parsed p = Parse("1 + 2 * 3");
  auto* plus = dynamic_cast<TBinaryOp*>(p.root.get());
  ASSERT_NE(plus, nullptr);
  EXPECT_EQ(plus->Operator(), opPlus);
  Parsed round = Parse("round(x, 2)", [](TExprParser&, const AnsiString&, const AnsiString& n,
                                        TParameterListPtr&, TExpressionPtr& e) {
    if (n == "X") e = MakeFloat(2.345);
  });
  auto* math = dynamic_cast<TMathExpression*>(round.root.get());
  ASSERT_NE(math, nullptr);
  EXPECT_EQ(math->Code(), mfRound);
  EXPECT_EQ(math->ParameterCount(), 2);
  EXPECT_EQ(dynamic_cast<TConditional*>(Parse("IF(1 > 1, 'x', 'y')").root.get())->ParameterCount(), 3);
}

// Scanner and grammar errors return 1 with a message. An unknown function is reported with its
// name upper-cased, and empty text is a syntax error too.
TEST(TExprParser, SyntaxAndNameErrors) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"FOO(1)", "Unknown Identifier FOO"},
      {"1 +", "syntax error"},
      {"x-1", "syntax error"},  // x and the signed integer -1
      {"1 @ 2", "syntax error"},
      {"(1", "syntax error"},
      {"'open", "syntax error"},
      {"1 2", "syntax error"},
      {"", "syntax error"},
      {"3 BETWEEN a AND 5", "syntax error"},
  };
  for (const auto& c : cases) {
    Parsed p = Parse(c.text);
    EXPECT_EQ(p.result, 1) << c.text;
    EXPECT_EQ(p.message, c.message) << c.text;
  }
  // Typing and argument errors of the nodes leave the parse unchanged.
  EXPECT_THROW(Parse("'a' - 1"), EExpression);
  EXPECT_THROW(Parse("ASCII(65)"), EExpression);
  EXPECT_THROW(Parse("DECODE(1, 1, 'one')"), EExpression);
  EXPECT_THROW(Parse("TRUE < FALSE"), EExpression);
}

// 2000 nested parentheses overflow the parser's stack, which is reported through result 1 and a
// message; 300 stay under the limit.
TEST(TExprParser, DeepNestingStopsAtTheStackLimit) {
  AnsiString deep = AnsiString(std::string(2000, '(')) + "1" + AnsiString(std::string(2000, ')'));
  Parsed p = Parse(deep);
  EXPECT_EQ(p.result, 1);
  EXPECT_EQ(p.message, "yyparse stack overflow");
  AnsiString fits = AnsiString(std::string(300, '(')) + "1" + AnsiString(std::string(300, ')'));
  EXPECT_EQ(Value(fits), "1");
}

// The text grows as '0' followed by n copies of ' + 1', so its length is 1 + 4n. The loop stops at
// n = 10000 (length 40001), and (length - 1) / 4 recovers that sum.
TEST(TExprParser, ALineLongerThanSixteenKilobytesParses) {
  AnsiString text = "0";
  while (text.size() < 40000) text += " + 1";
  EXPECT_EQ(Value(text), IntToStr((text.size() - 1) / 4));
}

// The hook gets the group and name upper-cased, and a parameter count only for calls: f(1, 2)
// reports 2, a plain name 0. A bracketed name keeps its inner space and has an empty group. The
// referenced fields list E.PAY once although it appears twice, and leave out the ungrouped name
// and the calls. A sum is composite, while a lone column is not.
TEST(TExprParser, HookSeesUpperCaseNamesAndRecordsColumns) {
  std::vector<std::string> calls;
  auto hook = [&](TExprParser&, const AnsiString& group, const AnsiString& name,
                  TParameterListPtr& params, TExpressionPtr& e) {
    calls.push_back(group + "|" + name + "|" + std::to_string(params ? params->Count() : 0));
    if (name == "ORDER DATE" || name == "PAY" || name == "F") e = MakeInt(1);
  };
  Parsed p = Parse("e.Pay + E.PAY + [Order Date] + f(1, 2) + e.f(3)", hook);
  ASSERT_EQ(p.result, 0) << p.message;
  EXPECT_EQ(calls, (std::vector<std::string>{"E|PAY|0", "E|PAY|0", "|ORDER DATE|0", "|F|2", "E|F|1"}));
  EXPECT_EQ(p.referenced, (std::vector<AnsiString>{"E.PAY"}));
  EXPECT_TRUE(p.composite);
  Parsed column = Parse("e.pay", hook);
  EXPECT_FALSE(column.composite);
  EXPECT_EQ(column.referenced, (std::vector<AnsiString>{"E.PAY"}));
  // The hook comes first: a name it knows shadows a built-in function.
  Parsed shadow = Parse("PI", [](TExprParser&, const AnsiString&, const AnsiString&,
                                 TParameterListPtr&, TExpressionPtr& e) { e = MakeInt(3); });
  EXPECT_EQ(shadow.root->AsString(), "3");
}

// Every byte a bracketed name may hold reaches the hook as AnsiUpperCase
// maps it, through the parse and through the short way alike: each byte
// alone in a name among capitals, where it alone decides the mapping.
TEST(TExprParser, NamesOfEveryPrintableByteReachTheHookUpperCased) {
  std::vector<std::string> seen;
  auto hook = [&](TExprParser&, const AnsiString& group, const AnsiString& name, TParameterListPtr&,
                  TExpressionPtr& e) {
    seen.push_back(group + "|" + name);
    e = MakeInt(1);
  };
  for (int c = 0x20; c <= 0x7E; ++c) {
    if (c == '[' || c == ']') continue;
    const std::string name = std::string("AB") + static_cast<char>(c);
    const std::string expected = "G|" + std::string(AnsiUpperCase(name));
    const AnsiString text = "G.[" + name + "]";
    seen.clear();
    Parsed p = Parse(text, hook);
    ASSERT_EQ(p.result, 0) << p.message;
    TExprParser shortWay(hook);
    ASSERT_TRUE(shortWay.ParseQualifiedName(text)) << text;
    EXPECT_EQ(seen, (std::vector<std::string>{expected, expected})) << text;
    if (c >= 'a' && c <= 'z') {
      EXPECT_EQ(expected.back(), c - 'a' + 'A') << text;
    }
  }
}

// The group and the plain letter after a pair are upper-cased, while each lead and trail byte
// stays as written. A trail byte equal to ']' does not close a bracketed name. A name with no
// group reaches the hook with an empty group, hence the leading dot.
TEST(TExprParser, DoubleByteNamesKeepTheirTrailBytes) {
  std::vector<AnsiString> names;
  auto hook = [&](TExprParser&, const AnsiString& group, const AnsiString& name,
                  TParameterListPtr&, TExpressionPtr& e) {
    names.push_back(group + "." + name);
    e = MakeInt(1);
  };
  // 0x81 0x5D ("]"), 0x81 0x5C ("\") and 0x81 0x7C ("|") as trail bytes.
  Parsed p = Parse("t.\x81\x5D" "a + [\x81\x5D\x81\x7C] + \x81\x5C", hook);
  ASSERT_EQ(p.result, 0) << p.message;
  EXPECT_EQ(names, (std::vector<AnsiString>{"T.\x81\x5D" "A", ".\x81\x5D\x81\x7C", ".\x81\x5C"}));
}

// The short way for a lone qualified name takes exactly the texts the
// scanner reads as IDENT DOT IDENT, and asks the hook what the parse
// would ask; every other text is left to the parse.
TEST(TExprParser, AloneQualifiedNameIsTakenOnlyWhereTheScannerSeesOne) {
  const struct {
    const char* text;
    bool taken;
  } cases[] = {
      {"e.Pay", true}, {"[e].[Order Date]", true}, {"E.[x]", true}, {"a1_.b_2", true},
      {"Emp.IFX", true}, {"e.AND", false}, {"Case.x", false}, {"e.if", false}, {"e.1a", false},
      {"e._a", false}, {"_e.a", false}, {"e.[]", false}, {"e.[a[b]", false}, {"e.[a", false},
      {"e.a.b", false}, {"e.", false}, {".e", false}, {"e..a", false}, {"e .a", false},
      {"e. a", false}, {" e.a", false}, {"e.a ", false}, {"e.a()", false}, {"e.a(1)", false},
      {"e.a+1", false}, {"e", false}, {"[e]", false}, {"e.a\n", false}, {"e.$1", false},
      {"e.a/*c*/", false}, {"", false},
      // Double-byte names scan as names too, but are left to the parse.
      {"t.\x81\x5D" "a", false}, {"\x81\x5C.a", false}, {"e.[\x81\x5D]", false},
  };
  for (const auto& c : cases) {
    const char* text = c.text;
    // What the scanner reads; the line feed that ends the last line is no
    // part of the text.
    TStringStream input(text);
    TExprLexer lexer(&input);
    std::vector<std::pair<int, AnsiString>> tokens;
    // Zero ends the token stream. Each token's text is kept for the expected hook call.
    for (int t = lexer.yylex(); t != 0; t = lexer.yylex()) tokens.push_back({t, lexer.yylval});
    if (!tokens.empty() && tokens.back().first == etNewLine) tokens.pop_back();
    // Only the implication is checked: a text may scan as IDENT DOT IDENT and still be refused, as
    // the double-byte cases are.
    const bool qualified = tokens.size() == 3 && tokens[0].first == etIdent &&
                           tokens[1].first == etDot && tokens[2].first == etIdent;
    std::vector<std::string> calls;
    auto hook = [&](TExprParser&, const AnsiString& group, const AnsiString& name,
                    TParameterListPtr& params, TExpressionPtr& e) {
      calls.push_back(group + "|" + name + "|" + (params ? "args" : "none"));
      e = MakeInt(7);
    };
    TExprParser parser(hook);
    const bool taken = parser.ParseQualifiedName(text);
    EXPECT_EQ(taken, c.taken) << text;
    EXPECT_TRUE(qualified || !taken) << text;
    if (!taken) {
      EXPECT_TRUE(calls.empty()) << text;
      continue;
    }
    // A taken text must ask the hook exactly once, with both parts upper-cased and no parameter
    // list. It must also record that single field without being composite.
    const std::string expected = std::string(AnsiUpperCase(tokens[0].second)) + "|" +
                                 std::string(AnsiUpperCase(tokens[2].second)) + "|none";
    EXPECT_EQ(calls, std::vector<std::string>{expected}) << text;
    EXPECT_EQ(parser.ReferencedFields(),
              (std::vector<AnsiString>{AnsiUpperCase(tokens[0].second) + "." + AnsiUpperCase(tokens[2].second)}))
        << text;
    EXPECT_FALSE(parser.Composite()) << text;
    TExpressionPtr root = parser.TakeResult();
    ASSERT_NE(root, nullptr) << text;
    EXPECT_EQ(root->AsString(), "7");
    // The parse of the same text asks the same.
    std::vector<std::string> shortWay = calls;
    calls.clear();
    // The full parse of the same text must make the same hook calls and record the same fields.
    Parsed full = Parse(text, hook);
    ASSERT_EQ(full.result, 0) << text;
    EXPECT_EQ(calls, shortWay) << text;
    EXPECT_EQ(full.referenced, parser.ReferencedFields()) << text;
  }
}

// The short way for a qualified name compared with a quoted literal takes
// exactly the texts the scanner reads as IDENT DOT IDENT, one comparison
// operator and STRING, and builds what the parse builds: the same hook
// calls, names, operator and literal value.  The hook's field holds "b",
// so each comparison's truth tells its operator and literal apart.
TEST(TExprParser, NameComparedWithLiteralIsTakenOnlyWhereTheScannerSeesOne) {
  const struct {
    const char* text;
    bool taken;
  } cases[] = {
      {"e.a = 'b'", true}, {"e.a='b'", true}, {"e.a <> 'b'", true}, {"e.a < 'c'", true},
      {"e.a > 'a'", true}, {"e.a <= 'b'", true}, {"e.a >= 'c'", true}, {"e.a<'b'", true},
      {"e.a>'b'", true}, {"[e].[a b]  =   'b'", true}, {"e.a = ''", true}, {"e.a = 'it''s'", true},
      {"e.a = ''''", true}, {"e.a > 'a''b'", true}, {"e.a = '\xB9\xA4\xD7\xCA'", true},
      {"e.a = 'b' ", false}, {" e.a = 'b'", false}, {"e.a = 'b", false}, {"e.a = 'b''", false},
      {"e.a = 'b' and e.c = 'd'", false}, {"e.a = 'b' + 'c'", false}, {"e.a == 'b'", false},
      {"e.a = = 'b'", false}, {"e.a < > 'b'", false}, {"e.a =< 'b'", false}, {"e.a => 'b'", false},
      {"e.a != 'b'", false}, {"e.a = \"b\"", false}, {"e.a = 1", false}, {"e.a = b.c", false},
      {"e.a\t= 'b'", false}, {"e.a = 'b'\n", false}, {"e.a() = 'b'", false}, {"e.and = 'b'", false},
      {"e = 'b'", false}, {"e.a.c = 'b'", false}, {"e.a = #1/2/2000#", false}, {"e.a", false},
      {"e.a =", false}, {"", false}, {"t.\x81\x5D" "a = 'b'", false},
  };
  for (const auto& c : cases) {
    const char* text = c.text;
    // What the scanner reads, blanks left out.
    TStringStream input(text);
    TExprLexer lexer(&input);
    std::vector<int> tokens;
    for (int t = lexer.yylex(); t != 0; t = lexer.yylex())
      if (t != etBlank) tokens.push_back(t);
    if (!tokens.empty() && tokens.back() == etNewLine) tokens.pop_back();
    const bool comparison = tokens.size() == 5 && tokens[0] == etIdent && tokens[1] == etDot &&
                            tokens[2] == etIdent && tokens[3] >= etEq && tokens[3] <= etLE &&
                            tokens[4] == etString;
    std::vector<std::string> calls;
    auto hook = [&](TExprParser&, const AnsiString& group, const AnsiString& name,
                    TParameterListPtr& params, TExpressionPtr& e) {
      calls.push_back(group + "|" + name + "|" + (params ? "args" : "none"));
      e = MakeStr("b");
    };
    TExprParser parser(hook);
    const bool taken = parser.ParseNameComparison(text);
    EXPECT_EQ(taken, c.taken) << text;
    EXPECT_TRUE(comparison || !taken) << text;
    if (!taken) {
      EXPECT_TRUE(calls.empty()) << text;
      continue;
    }
    const std::vector<std::string> shortWay = calls;
    const std::vector<AnsiString> shortNames = parser.ReferencedFields();
    // A comparison counts as composite in both routes, unlike a lone qualified name.
    EXPECT_TRUE(parser.Composite()) << text;
    TExpressionPtr root = parser.TakeResult();
    ASSERT_NE(root, nullptr) << text;
    calls.clear();
    Parsed full = Parse(text, hook);
    ASSERT_EQ(full.result, 0) << text << ": " << full.message;
    ASSERT_NE(full.root, nullptr) << text;
    EXPECT_EQ(calls, shortWay) << text;
    EXPECT_EQ(full.referenced, shortNames) << text;
    EXPECT_TRUE(full.composite) << text;
    // The short route must build the same node class, result type and truth value as the full
    // parse.
    EXPECT_EQ(typeid(*root), typeid(*full.root)) << text;
    EXPECT_EQ(root->ExprType(), full.root->ExprType()) << text;
    EXPECT_EQ(root->AsBoolean(), full.root->AsBoolean()) << text;
    // Reads the relational node's right operand as text. Any other node gives '?', so two
    // non-relational roots would compare equal here.
    auto literal = [](TExpression& tree) {
      auto* op = dynamic_cast<TRelationalOp*>(&tree);
      return op != nullptr ? op->Right()->AsString() : AnsiString("?");
    };
    EXPECT_EQ(literal(*root), literal(*full.root)) << text;
  }
}

// A name the hook does not know ends the short way as the parse ends: no
// result, so the caller parses the text again for the parse's message.
TEST(TExprParser, NameComparisonWithAnUnknownNameLeavesNoResult) {
  // The hook leaves the expression null for every name. The short route still takes the text and
  // returns true, but with yyflag 2 and no result, and its message must match that of the full
  // parse, which fails with result 1.
  auto hook = [](TExprParser&, const AnsiString&, const AnsiString&, TParameterListPtr&, TExpressionPtr&) {};
  TExprParser parser(hook);
  ASSERT_TRUE(parser.ParseNameComparison("e.nosuch = 'b'"));
  EXPECT_EQ(parser.yyflag, 2);
  EXPECT_EQ(parser.TakeResult(), nullptr);
  Parsed full = Parse("e.nosuch = 'b'", hook);
  EXPECT_EQ(full.result, 1);
  EXPECT_EQ(full.message, parser.yyerrormsg);
}

TEST(TExprParser, MissingTablesFailTheParse) {
  class TNoTables : public TCustomParser {
   public:
    // The prefix names no tables, so yyparse must fail before any rule action runs and before the
    // lexer reads anything.
    TNoTables() : TCustomParser("NoSuchGrammar_", {}, 289) {}
    void yyaction(int) override { FAIL() << "no step may run"; }
  } parser;
  TStringStream input("1");
  TExprLexer lexer(&input);
  parser.yylexer = &lexer;
  EXPECT_EQ(parser.yyparse(), 1);
  EXPECT_EQ(parser.yyerrormsg, "Parser resources not found");
  EXPECT_EQ(lexer.yylineno, 0);  // nothing was read
}

TEST(TExprParser, TablesThatPointOutsideAreRefused) {
  // Each copy breaks one bound and must be refused: a shift to StateCount, one past the last
  // state; a yyah range end past the end of yya; and a yyd entry naming a rule one past the last.
  TParseTables t = *LoadParseTables(kExprTablePrefix);
  EXPECT_TRUE(CheckParseTables(t));
  TParseTables badShift = t;
  badShift.yya[0].value = static_cast<std::int16_t>(t.StateCount());
  EXPECT_FALSE(CheckParseTables(badShift));
  TParseTables badRange = t;
  badRange.yyah[0] = static_cast<std::int16_t>(t.yya.size() + 1);
  EXPECT_FALSE(CheckParseTables(badRange));
  TParseTables badRule = t;
  badRule.yyd[1] = static_cast<std::int16_t>(-(int(t.yyr.size()) + 1));
  EXPECT_FALSE(CheckParseTables(badRule));
}

// Tables read from resource bytes: little-endian words, YYA, YYG and YYR
// in pairs (symbol first).  A grammar of two states: 257 shifts to state 1,
// which accepts at the end of the input.  A YYA whose bytes hold a word
// past its last whole pair is refused even where no state reaches it.
TEST(TExprParser, TablesAreReadAsLittleEndianWordsAndWholePairs) {
  static const unsigned char kYya[] = {0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00};
  static const unsigned char kNone[] = {0};
  static const unsigned char kYyd[] = {0x00, 0x00, 0x00, 0x00};
  static const unsigned char kYyal[] = {0x01, 0x00, 0x02, 0x00};
  static const unsigned char kYygl[] = {0x01, 0x00, 0x01, 0x00};
  static const unsigned char kYygh[] = {0x00, 0x00, 0x00, 0x00};
  static const unsigned char kYyr[] = {0x01, 0x00, 0xFE, 0xFF};
  std::vector<std::string> names;  // the entries point at them: never moved
  names.reserve(24);
  // Builds the eight named entries for one prefix, with YYG empty and YYAH reusing the YYAL bytes.
  // Only the YYA size varies: 8 bytes give two whole pairs, 10 add a stray word and 9 an odd byte.
  auto tables = [&](const char* prefix, size_t yyaSize) {
    std::vector<TEmbeddedResource> items;
    auto add = [&](const char* table, const unsigned char* data, size_t size) {
      names.push_back(std::string(prefix) + table);
      items.push_back({"rcdata", names.back().c_str(), data, size});
    };
    add("YYA", kYya, yyaSize);
    add("YYG", kNone, 0);
    add("YYD", kYyd, sizeof kYyd);
    add("YYAL", kYyal, sizeof kYyal);
    add("YYAH", kYyal, sizeof kYyal);
    add("YYGL", kYygl, sizeof kYygl);
    add("YYGH", kYygh, sizeof kYygh);
    add("YYR", kYyr, sizeof kYyr);
    return items;
  };
  const auto whole = tables("WholePairs_", 8);
  const auto extraWord = tables("ExtraWord_", 10);
  const auto oddByte = tables("OddByte_", 9);
  const TEmbeddedResourceTable wholeTable = {whole.data(), whole.size()};
  const TEmbeddedResourceTable extraTable = {extraWord.data(), extraWord.size()};
  const TEmbeddedResourceTable oddTable = {oddByte.data(), oddByte.size()};
  // Each load runs while its own table is installed. The override is removed afterwards so that
  // later loads are not served from these local entries.
  SetResourceTableForTesting(&wholeTable);
  const TParseTables* t = LoadParseTables("WholePairs_");
  SetResourceTableForTesting(&extraTable);
  const TParseTables* extra = LoadParseTables("ExtraWord_");
  SetResourceTableForTesting(&oddTable);
  const TParseTables* odd = LoadParseTables("OddByte_");
  SetResourceTableForTesting(nullptr);

  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->yya.size(), 2u);
  EXPECT_EQ(t->yya[0].symbol, 257);
  EXPECT_EQ(t->yya[0].value, 1);
  EXPECT_EQ(t->yya[1].symbol, 0);
  EXPECT_EQ(t->yya[1].value, 0);
  EXPECT_TRUE(t->yyg.empty());
  EXPECT_EQ(t->yyal, (std::vector<std::int16_t>{1, 2}));
  EXPECT_EQ(t->yygh, (std::vector<std::int16_t>{0, 0}));
  ASSERT_EQ(t->yyr.size(), 1u);
  EXPECT_EQ(t->yyr[0].symbol, 1);
  EXPECT_EQ(t->yyr[0].value, -2);
  // Both the extra word and the odd byte make the whole load fail, giving null.
  EXPECT_EQ(extra, nullptr);
  EXPECT_EQ(odd, nullptr);
}

}  // namespace
