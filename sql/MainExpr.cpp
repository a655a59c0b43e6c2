// TMainExpr and the data-bound expression nodes; see MainExpr.h.
#include "sql/MainExpr.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/core/DateTime.h"
#include "platform/core/NumFormat.h"
#include "platform/core/Streams.h"
#include "platform/data/Dataset.h"
#include "platform/data/Fields.h"
#include "sql/ExprLexer.h"
#include "sql/ExprParser.h"
#include "sql/SqlErrors.h"

namespace {

// The one message used by every arity and argument-type check of the built-in functions.
[[noreturn]] void RaiseInvalidParameters(const AnsiString& name) {
  throw EExpression(Format("Parameter(s) invalid for function %s", {name}));
}

// Field types whose contents have no text form: TFieldExpr and TFilterFieldExpr read them as an
// empty text, and FieldExprType gives them the integer type.
bool IsBinaryFieldType(TFieldType t) {
  switch (t) {
    case ftBytes: case ftVarBytes: case ftBlob: case ftGraphic: case ftParadoxOle:
    case ftDBaseOle: case ftTypedBinary: case ftCursor: case ftADT: case ftArray:
    case ftReference: case ftDataSet:
      return true;
    default:
      return false;
  }
}

}  // namespace

// A memo is ttString only when memoAsString is set, and ttInteger otherwise, like the binary
// types. Numeric and date/time types map to ttFloat. Every remaining type, for example ftString,
// maps to ttString.
TExprType FieldExprType(int fieldType, bool memoAsString) {
  switch (static_cast<TFieldType>(fieldType)) {
    case ftMemo: case ftFmtMemo: return memoAsString ? ttString : ttInteger;
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftLargeint: return ttInteger;
    case ftBoolean: return ttBoolean;
    case ftFloat: case ftCurrency: case ftBCD: case ftDate: case ftTime: case ftDateTime:
      return ttFloat;
    default:
      return IsBinaryFieldType(static_cast<TFieldType>(fieldType)) ? ttInteger : ttString;
  }
}

// Worked example: the token "ABC" at the start of a line. Reading the line sets yycolno to 1, and
// taking three bytes brings it to 4. Reading the following blank and pushing it back leaves 4, so
// the column is 4 - 3 - 1 = 0.
AnsiString ParseErrorMessage(const AnsiString& why, const TCustomLexer& lexer) {
  int column = lexer.yycolno - static_cast<int>(lexer.yytext.size()) - 1;
  return Format(" %s at line : %d, Column: %d, token: %s",
                {why, lexer.yylineno, column, lexer.yytext});
}

// --- TMainExpr -------------------------------------------------------------------

TMainExpr::TMainExpr(TExprScope* scope, TDataSet* dataSet) : scope_(scope), dataSet_(dataSet) {}

TMainExpr::~TMainExpr() = default;

// An empty text keeps the previous tree and counters. Otherwise the tree is built with the
// holder's MaxWidthMode and the referenced names are copied.
void TMainExpr::ParseExpression(const AnsiString& text) {
  if (text.empty()) return;
  Parse(text, MaxWidthMode, true);
}

// Parses only to learn whether the text names a field of the main dataset (MainFieldCount > 0).
// Max width is off and the names are not copied, but Parse still resets the counters and replaces
// the current tree.
bool TMainExpr::CheckExpression(const AnsiString& text) {
  if (text.empty()) return false;
  Parse(text, false, false);
  return MainFieldCount > 0;
}

void TMainExpr::Parse(const AnsiString& text, bool maxWidth, bool copyNames) {
  // ResolveIdentifier accumulates these counters and FieldRefs while the parser runs, so they must
  // start from zero for each parse.
  auto reset = [this] {
    FirstMainField = nullptr;
    MainFieldCount = 0;
    FieldRefCount = 0;
    FieldRefs.fill(nullptr);
    ComplexExpression = false;
    expression_.reset();
  };
  reset();
  auto hook = [this](TExprParser& sender, const AnsiString& group, const AnsiString& identifier,
                     TParameterListPtr& params, TExpressionPtr& expression) {
    ResolveIdentifier(sender, group, identifier, params, expression);
  };
  // Only the root's max-width flag is set here. ComplexExpression is ORed with the parser's flag
  // because ResolveIdentifier may already have set it for a function node.
  auto finish = [&](TExprParser& parser, TExpressionPtr root) {
    root->SetMaxWidthMode(maxWidth);
    if (copyNames) ReferencedNames = parser.TakeReferencedFields();
    ComplexExpression = ComplexExpression || parser.Composite();
    expression_ = std::move(root);
  };
  auto parseText = [&](TExprParser& parser) {
    TStringStream input(text);
    TExprLexer lexer(&input);
    parser.yylexer = &lexer;
    if (parser.yyparse() != 0) throw ESqlQueryError(ParseErrorMessage(parser.yyerrormsg, lexer));
    TExpressionPtr root = parser.TakeResult();
    if (!root) throw ESqlQueryError(ParseErrorMessage("syntax error", lexer));
    finish(parser, std::move(root));
  };
  TExprParser parser(hook, maxWidth);
  // Most texts of a statement are one qualified field ("PAY.CODE"), and
  // many a WHERE one field compared with a quoted literal ("PAY.UNIT =
  // '010307'"): built without the scanner and the driver.
  // ResolveIdentifier resolves or refuses (an exception) every qualified
  // name without arguments, so the short way always yields its node;
  // should it not, the text is parsed afresh from the start.
  if (parser.ParseQualifiedName(text) || parser.ParseNameComparison(text)) {
    // A yyflag of 2 throws away whatever tree the short way built.
    TExpressionPtr root = parser.yyflag != 2 ? parser.TakeResult() : nullptr;
    if (root) return finish(parser, std::move(root));
    // The short attempt has already counted the fields it resolved, so the counters are cleared
    // again; without this a field would be counted twice.
    reset();
    // A new parser is used so that nothing the first one built or holds carries into the full
    // parse.
    TExprParser again(hook, maxWidth);
    return parseText(again);
  }
  parseText(parser);
}

// A qualified name without arguments is looked up first as a result-set column "group.identifier"
// in the scope, then as a field of the dataset named by group. Any other name is tried as a
// built-in function and then as a scope function.
void TMainExpr::ResolveIdentifier(TExprParser&, const AnsiString& group,
                                  const AnsiString& identifier, TParameterListPtr& params,
                                  TExpressionPtr& expression) {
  const int count = params ? params->Count() : 0;
  if (!group.empty() && !identifier.empty() && !params) {
    if (scope_) {
      expression = scope_->ResultSetColumn(group + "." + identifier);
      if (expression) return;
    }
    TDataSet* ds = scope_ ? scope_->FindDataSet(group) : nullptr;
    if (!ds) throw EExpression(Format("DataSet %s doesn't exists", {group}));
    // The count is raised before the field lookup and once per reference, so a field of the main
    // dataset named twice counts 2.
    if (ds == dataSet_) ++MainFieldCount;
    if (ReferencedDataSets) ++(*ReferencedDataSets)[ds];
    TField* field = ds->FindField(identifier);
    if (!field) throw EExpression(Format("Field Name %s not found", {identifier}));
    // A field its dataset refuses to this user is refused wherever the
    // statement names it, whether or not a row is ever read.
    ds->CheckFieldReadable(field);
    expression = std::make_unique<TFieldExpr>(field, this, group, identifier);
    // Only the first reference into the main dataset, when MainFieldCount has just become 1,
    // records its field.
    if (MainFieldCount == 1 && !FirstMainField && ds == dataSet_) FirstMainField = field;
    // FieldRefCount counts every resolved field, while FieldRefs holds only the first
    // kMaxFieldRefs of them. A count above kMaxFieldRefs therefore means the array does not list
    // them all.
    if (++FieldRefCount <= kMaxFieldRefs) FieldRefs[FieldRefCount - 1] = field;
    return;
  }
  if (identifier == "NOW") {
    if (count != 0) RaiseInvalidParameters(identifier);
    expression = std::make_unique<TNowExpr>();
  } else if (identifier == "SQLTRIM") {
    if (count != 3) RaiseInvalidParameters(identifier);
    // The trim character is read once, while the tree is built, and must be exactly one byte long.
    if (params->AsString(0).size() != 1)
      throw EExpression("Length of trimmed char in TRIM function must be 1");
    expression = std::make_unique<TSQLTrimExpr>(std::move(params));
  } else if (identifier == "ROUNDDEC" || identifier == "TRUNCDEC") {
    if (count != 2) RaiseInvalidParameters(identifier);
    TExprType value = params->ExprType(0);
    // The value must be integer or float, and the number of decimals must be an integer.
    if ((value != ttFloat && value != ttInteger) || params->ExprType(1) != ttInteger)
      RaiseInvalidParameters(identifier);
    expression = std::make_unique<TRoundDecExpr>(std::move(params), identifier == "ROUNDDEC");
  } else if (identifier == "ISNULL") {
    if (count != 2) RaiseInvalidParameters(identifier);
    expression = std::make_unique<TISNULLExpr>(std::move(params));
  } else {
    TExprType resultType;
    int maxWidth;
    // A name the scope does not know as a function returns without a node and without marking the
    // expression complex.
    if (!scope_ || !scope_->FindExFunction(identifier, resultType, maxWidth)) return;
    // The arguments must pass the scope's check, and the scope must also be able to solve
    // functions.
    if (!scope_->CheckFunction(identifier, params.get()) || !scope_->HasFunctionSolve())
      RaiseInvalidParameters(identifier);
    expression = std::make_unique<TExfunctionsExpr>(scope_, identifier, resultType,
                                                    std::move(params), maxWidth, MaxWidthMode);
  }
  // Every function node built above marks the expression as complex. Qualified fields returned
  // earlier and do not.
  ComplexExpression = true;
}

// --- TFieldExpr ------------------------------------------------------------------

TFieldExpr::TFieldExpr(TField* field, TMainExpr* holder, const AnsiString& table,
                       const AnsiString& name)
    : TFunction(MakeParams(MakeStr(table), MakeStr(name))), field_(field), holder_(holder),
      type_(FieldExprType(field->DataType(), true)),
      // A float field of another type than its own would only read slower
      // (ReadFloat declines, AsFloat answers): the type is asked first.
      floatField_((field->DataType() == ftFloat || field->DataType() == ftCurrency) &&
                  dynamic_cast<TFloatField*>(field) != nullptr),
      textField_((field->DataType() == ftString || field->DataType() == ftFixedChar) &&
                 dynamic_cast<TStringField*>(field) != nullptr) {}

// When the scope treats the field's dataset as the null side, every reader gives empty text, 0,
// 0.0 or False, and IsNull is true.
bool TFieldExpr::OnNullSide() {
  return holder_->Scope() && holder_->Scope()->IsNullDataSet(field_->DataSet());
}

// In max-width mode a text-like field gives Size() blanks and a memo gives 10 blanks, so a column
// is sized from the field's declared width, not from the current row.
AnsiString TFieldExpr::AsString() {
  if (OnNullSide()) return AnsiString();
  TFieldType t = field_->DataType();
  if (IsBinaryFieldType(t)) return AnsiString();
  if (holder_->MaxWidthMode) {
    if (t == ftString || t == ftFixedChar || t == ftWideString || t == ftGuid)
      return AnsiString(std::string(static_cast<size_t>(field_->Size()), ' '));
    if (t == ftMemo || t == ftFmtMemo) return AnsiString(std::string(10, ' '));
  }
  return field_->AsString();
}

double TFieldExpr::AsFloat() { return OnNullSide() ? 0.0 : field_->AsFloat(); }
int TFieldExpr::AsInteger() { return OnNullSide() ? 0 : field_->AsInteger(); }
bool TFieldExpr::AsBoolean() { return OnNullSide() ? false : field_->AsBoolean(); }
bool TFieldExpr::IsNull() { return OnNullSide() || field_->IsNull(); }

// Declines with -1 for a non-text field, when DataField gives no field, or when DataSize plus one
// byte exceeds room. The caller then falls back to IsNull and AsString.
int TFieldExpr::ReadText(char* buffer, size_t room, size_t& length) {
  if (!textField_) return -1;
  TField* f = DataField();
  if (f == nullptr) return -1;
  const size_t size = static_cast<size_t>(f->DataSize());
  if (size + 1 > room) return -1;
  return f->ReadText(buffer, length);
}

int TFieldExpr::ReadFloat(double& v) {
  if (!floatField_) return -1;
  // 1 only when the field is not on the null side and GetData delivers a value; otherwise the
  // value is treated as null (0).
  return !OnNullSide() && field_->GetData(&v) ? 1 : 0;
}

// Tries the one-step read first. Only when that declines does it ask IsNull and AsFloat. A false
// result means null.
bool TFieldExpr::FloatValue(double& v) {
  const int read = ReadFloat(v);
  if (read >= 0) return read > 0;
  if (OnNullSide() || field_->IsNull()) return false;
  v = field_->AsFloat();
  return true;
}

// --- NOW, SQLTRIM, ISNULL, ROUNDDEC ------------------------------------------------

double TNowExpr::AsFloat() { return Now(); }

// Mode 0 trims leading copies of the character, mode 1 trailing copies and mode 2 both; any other
// mode returns the text unchanged. Only c[0] is compared. Example: c "0", s "00120", mode 2 gives
// "12", and mode 0 gives "120".
AnsiString TSQLTrimExpr::AsString() {
  AnsiString c = Param(0)->AsString();
  AnsiString s = Param(1)->AsString();
  int mode = Param(2)->AsInteger();
  if (c.empty()) return s;
  size_t b = 0, e = s.size();
  if (mode == 0 || mode == 2)
    while (b < e && s[b] == c[0]) ++b;
  if (mode == 1 || mode == 2)
    while (e > b && s[e - 1] == c[0]) --e;
  return AnsiString(s.substr(b, e - b));
}

// The second argument chooses the test: ISNULL(x, True) is true when x is null, and ISNULL(x,
// False) is true when it is not.
bool TISNULLExpr::AsBoolean() {
  bool isNull = Param(0)->IsNull();
  return Param(1)->AsBoolean() ? isNull : !isNull;
}

// Example of ROUNDDEC(2.345, 2): p = 100 and x * p = 234.49999999999997. "%.15g" turns that into
// 234.5, adding 0.5 gives 235, trunc gives 235, and 235 / 100 = 2.35. TRUNCDEC skips the 0.5 and
// truncates toward zero.
double TRoundDecExpr::AsFloat() {
  double x = Param(0)->AsFloat();
  int n = Param(1)->AsInteger();
  // Scale by a power of ten that is exact as a double (10^|n|), dividing
  // for a negative n.
  double p = std::pow(10.0, n < 0 ? -n : n);
  // Scaling a large value can overflow, and CheckedFloat raises for that infinite result.
  double v = CheckedFloat(n < 0 ? x / p : x * p);
  char text[40];
  std::snprintf(text, sizeof text, "%.15g", v);  // drop binary noise
  v = std::strtod(text, nullptr);
  if (round_) v += 0.5;
  v = std::trunc(v);
  return CheckedFloat(n < 0 ? v * p : v / p);
}

// --- user functions ----------------------------------------------------------------

TExfunctionsExpr::TExfunctionsExpr(TExprScope* scope, const AnsiString& name,
                                   TExprType resultType, TParameterListPtr params, int maxWidth,
                                   bool maxWidthMode)
    : TFunction(std::move(params)), scope_(scope), name_(name), resultType_(resultType),
      maxWidth_(maxWidth) {
  // The node keeps the holder's max-width setting from the moment it was built.
  SetMaxWidthMode(maxWidthMode);
}

AnsiString TExfunctionsExpr::AsString() {
  // In max-width mode the value is maxWidth_ blanks (a negative width gives none), and Solve is
  // not called.
  if (MaxWidthMode()) return AnsiString(std::string(static_cast<size_t>(std::max(maxWidth_, 0)), ' '));
  // A null result of the scope's solver reads as an empty text, and in the other readers as 0.0, 0
  // or False.
  Variant v = Solve();
  return v.IsNull() ? AnsiString() : v.AsString();
}

double TExfunctionsExpr::AsFloat() {
  Variant v = Solve();
  return v.IsNull() ? 0.0 : v.AsDouble();
}

int TExfunctionsExpr::AsInteger() {
  Variant v = Solve();
  return v.IsNull() ? 0 : v.AsInteger();
}

bool TExfunctionsExpr::AsBoolean() {
  Variant v = Solve();
  return v.IsNull() ? false : v.AsBoolean();
}
