// TFilterExpr and its nodes; see FilterExpr.h.
#include "sql/FilterExpr.h"

#include "platform/core/DateTime.h"
#include "platform/core/NumFormat.h"
#include "platform/core/Streams.h"
#include "platform/data/Dataset.h"
#include "platform/data/Fields.h"
#include "sql/ExprLexer.h"
#include "sql/ExprParser.h"
#include "sql/MainExpr.h"
#include "sql/SqlErrors.h"

void TFilterExpr::ParseExpression(const AnsiString& text) {
  // An empty text returns before the reset, so the tree parsed from an earlier text stays in
  // place; only a non-empty text discards it.
  if (text.empty()) return;
  expression_.reset();
  TStringStream input(text);
  TExprLexer lexer(&input);
  // The parser calls this hook for each identifier it meets; ResolveIdentifier fills `expression`
  // for a known function or a field and leaves it untouched for any other name.
  TExprParser parser([this](TExprParser&, const AnsiString&, const AnsiString& identifier,
                            TParameterListPtr& params, TExpressionPtr& expression) {
    ResolveIdentifier(identifier, params, expression);
  });
  parser.yylexer = &lexer;
  if (parser.yyparse() != 0) throw ESqlQueryError(ParseErrorMessage(parser.yyerrormsg, lexer));
  expression_ = parser.TakeResult();
  // A parse that reports success but hands back no tree is still refused, with the lexer's
  // position in the message.
  if (!expression_) throw ESqlQueryError(ParseErrorMessage("syntax error", lexer));
}

// ISNULL and STRTODATE are matched before any field lookup, so a field with one of those names is
// never reached through this hook. A name that is neither of them nor a field of dataSet_ (or any
// name when there is no dataset) leaves `expression` as it was.
void TFilterExpr::ResolveIdentifier(const AnsiString& identifier, TParameterListPtr& params,
                                    TExpressionPtr& expression) {
  const int count = params ? params->Count() : 0;
  auto invalid = [&] {
    throw EExpression(Format("Parameter(s) invalid for function %s", {identifier}));
  };
  if (identifier == "ISNULL") {
    if (count != 2 || params->ExprType(1) != ttBoolean) invalid();
    expression = std::make_unique<TISNULLExpr>(std::move(params));
  } else if (identifier == "STRTODATE") {
    if (count != 1 || params->ExprType(0) != ttString) invalid();
    expression = std::make_unique<TStrToDateExpr>(std::move(params), this);
  } else if (TField* field = dataSet_ ? dataSet_->FindField(identifier) : nullptr) {
    // Any argument list, even an empty one, makes a field name invalid: only a null `params`
    // passes.
    if (params) invalid();
    dataSet_->CheckFieldReadable(field);
    expression = std::make_unique<TFilterFieldExpr>(field);
  }
}

// memoAsString is false here, so a memo field gets the integer type, like the binary types.
TFilterFieldExpr::TFilterFieldExpr(TField* field)
    : field_(field), type_(FieldExprType(field->DataType(), false)) {}

// Binary-like field types read as an empty text instead of going through the field's own AsString.
AnsiString TFilterFieldExpr::AsString() {
  switch (field_->DataType()) {
    case ftBytes: case ftVarBytes: case ftBlob: case ftGraphic: case ftParadoxOle:
    case ftDBaseOle: case ftTypedBinary: case ftCursor: case ftADT: case ftArray:
    case ftReference: case ftDataSet:
      return AnsiString();
    default:
      return field_->AsString();
  }
}

double TFilterFieldExpr::AsFloat() { return field_->AsFloat(); }
int TFilterFieldExpr::AsInteger() { return field_->AsInteger(); }
bool TFilterFieldExpr::AsBoolean() { return field_->AsBoolean(); }
bool TFilterFieldExpr::IsNull() { return field_->IsNull(); }

// A text that does not convert does not raise. StrToDate runs only so that its conversion error's
// message can be recorded on the owner, and the value is 0.0.
double TStrToDateExpr::AsFloat() {
  TDateTime d;
  AnsiString text = Param(0)->AsString();
  if (TryStrToDate(text, d)) return d;
  try {
    StrToDate(text);  // for the conversion error's own message
  } catch (const EConvertError& e) {
    owner_->NoteConversionError(e.Message());
  }
  return 0.0;
}
