// TExprParser: the parser of the expression language.  It runs the LR
// driver over the tables built from sql/ExprGrammar.y and builds the
// expression tree bottom-up while it reduces: every node built is pushed
// onto the expression stack and operands are taken off its top.
//
// Names.  An identifier (IDENT, IDENT.IDENT, either with an argument list)
// is handed, qualifier and name in upper case, to the identifier hook
// first; a node it returns is used as it stands.  Otherwise the name is
// looked up among the built-in functions (no regard to case); a name
// neither knows ends the parse with "Unknown Identifier <NAME>".
//
// After a successful parse TakeResult() gives the root when exactly one
// node was left (else nothing); ReferencedFields() lists "QUALIFIER.NAME"
// of every qualified name the hook resolved without arguments (each once);
// Composite() tells whether the text is more than one qualified column or
// literal (any operator, function or parenthesis makes it so).
//
//   TStringStream text("1 + 2 * 3");
//   TExprLexer lexer(&text);
//   TExprParser parser;
//   parser.yylexer = &lexer;
//   if (parser.yyparse() == 0) root = parser.TakeResult();
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "sql/Expression.h"
#include "sql/YaccLib.h"

class TExprParser;

// The identifier hook: group is the qualifier ("" for a plain name),
// params the argument list (nullptr without arguments; the hook may take
// it into the node it returns).  Leaving expression empty means unknown.
using TExprIdentifierHook =
    std::function<void(TExprParser& sender, const AnsiString& group, const AnsiString& identifier,
                       TParameterListPtr& params, TExpressionPtr& expression)>;

// Resource-name prefix of the expression parser's tables.
extern const char* const kExprTablePrefix;  // "QExprYacc_"

class TExprParser : public TCustomParser {
 public:
  explicit TExprParser(TExprIdentifierHook hook = {}, bool maxWidthMode = false);
  ~TExprParser() override;

  TExpressionPtr TakeResult();
  // The common text that is one qualified name and nothing else
  // ("PAY.CODE", "[G].[A B]"): each part a word of ASCII letters, digits
  // and "_" that starts with a letter and is no keyword, or a bracketed
  // name of printable ASCII without brackets inside.  Builds the node that
  // yyparse() would build for it (the hook asked with the same qualifier
  // and name, the name listed in ReferencedFields()) without running the
  // scanner and the driver; TakeResult() then gives it.  False, having
  // done nothing, for any other text (or when the tables are missing, as
  // yyparse() would fail): the caller parses it.  Exceptions of the hook
  // pass on as they would from yyparse().
  bool ParseQualifiedName(const AnsiString& text);
  // Likewise the common condition of one qualified name compared with a
  // quoted literal ("PAY.UNIT = '010307'"): the name as above, then
  // blanks, one of = <> < > <= >=, blanks, and a literal in single quotes
  // (a doubled quote inside stands for one) that ends the text.  Builds
  // what yyparse() would build, in the same order (the hook asked for the
  // name, then the comparison made), Composite() set.  When the hook
  // leaves the name unknown the parse is ended as yyparse() would end it
  // (yyflag 2, no result).  False, having done nothing, for any other text.
  bool ParseNameComparison(const AnsiString& text);
  const std::vector<AnsiString>& ReferencedFields() const { return referencedFields_; }
  std::vector<AnsiString> TakeReferencedFields() { return std::move(referencedFields_); }
  bool Composite() const { return composite_; }
  // Right-side lengths of the grammar's rules, in rule order, as the
  // actions expect them (a test holds them against the tables).
  static const std::vector<int>& RuleLengths();

 protected:
  void yyaction(int rule) override;

 private:
  TExpressionPtr Pop();
  void Push(TExpressionPtr e) { stack_.push_back(std::move(e)); }
  TParameterListPtr PopArguments();  // pops the top count and that many nodes
  void Binary(TOperator op);
  void Relational(TOperator op);
  void Identifier(const AnsiString& group, const AnsiString& name) {
    Identifier(group, name, PopArguments());
  }
  // The same with the argument list already taken (nullptr: none).
  void Identifier(const AnsiString& group, const AnsiString& name, TParameterListPtr params);
  // The short parses' common start: the reductions of "group.name".
  bool ReduceQualifiedName(const AnsiString& group, const AnsiString& name);
  TExpressionPtr BuiltIn(const AnsiString& name, TParameterListPtr& params);
  TExpressionPtr Literal(int rule);

  TExprIdentifierHook hook_;
  bool maxWidthMode_;
  std::vector<TExpressionPtr> stack_;  // may hold nullptr: CASE without ELSE
  std::vector<int> counts_;            // argument counts of open lists
  std::vector<AnsiString> referencedFields_;
  bool composite_ = false;
};
