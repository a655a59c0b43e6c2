// FilterExpr: see FilterExpr.h.
#include "Udb/filter/FilterExpr.h"

#include <cmath>
#include <cstring>

#include "platform/core/AnsiText.h"
#include "platform/core/DateTime.h"
#include "platform/core/NumFormat.h"
#include "platform/data/DBConsts.h"
#include "platform/data/DBErrors.h"

namespace {

// Indexed by operator value; OperatorName checks only against coASSIGN, so the order must follow
// the operator enumeration.
const char* const kOperatorNames[] = {
    "coNOTDEFINED", "coISBLANK", "coNOTBLANK", "coEQ",        "coNE",     "coGT",
    "coLT",         "coGE",      "coLE",       "coNOT",       "coAND",    "coOR",
    "coTUPLE2",     "coFIELD2",  "coCONST2",   "coMINUS",     "coADD",    "coSUB",
    "coMUL",        "coDIV",     "coMOD",      "coREM",       "coSUM",    "coCOUNT",
    "coMIN",        "coMAX",     "coAVG",      "coCONT",      "coUDF2",   "coCONTINUE2",
    "coLIKE",       "coIN",      "coLIST2",    "coUPPER",     "coLOWER",  "coFUNC2",
    "coLISTELEM2",  "coASSIGN"};
// Indexed by node class up to nodeLISTELEM, in the order of that enumeration.
const char* const kNodeClassNames[] = {"nodeNULL",  "nodeUNARY",    "nodeBINARY", "nodeCOMPARE",
                                       "nodeFIELD", "nodeCONST",    "nodeTUPLE",  "nodeCONTINUE",
                                       "nodeUDF",   "nodeLIST",     "nodeFUNC",   "nodeLISTELEM"};

// Relies on coEQ through coLE being contiguous: EQ, NE, GT, LT, GE, LE.
bool IsRelation(TCANOperator op) { return op >= coEQ && op <= coLE; }
bool IsStringType(TFieldType t) { return t == ftString || t == ftFixedChar || t == ftWideString; }
bool IsTemporal(TFieldType t) { return t == ftDate || t == ftTime || t == ftDateTime; }
bool IsAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Little-endian, low byte first. For example, 0x1234 is stored as 0x34 then 0x12; PutU32 does the
// same over four bytes.
void PutU16(std::vector<std::uint8_t>& b, size_t at, int v) {
  b[at] = static_cast<std::uint8_t>(v & 0xFF);
  b[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}
void PutU32(std::vector<std::uint8_t>& b, size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The text a constant's value is converted from.
AnsiString ConstText(const Variant& data) {
  // Booleans become "True" or "False" so that string fields and date parsing receive text.
  if (data.VarType() == varBoolean) return data.AsBoolean() ? "True" : "False";
  return VarToStr(data);
}

// Day number (693594 = 30 December 1899) and milliseconds of a date-time.
TTimeStamp StampOf(double value) { return DateTimeToTimeStamp(TDateTime(value)); }

// A date or date-time text without a date separator that reads as an
// integer above 10000 counts that many days after 30 December 1899.
TDateTime ConstDate(const AnsiString& text, TFieldType type) {
  // For example, "45000" contains no date separator and is above 10000, so it becomes 45000 days.
  // "100" falls through to StrToDate, StrToTime or StrToDateTime by field type.
  const TFormatSettings& fs = DefaultFormatSettings();
  int days = 0;
  if (text.find(fs.DateSeparator) == AnsiString::npos && TryStrToInt(text, days) && days > 10000)
    return TDateTime(days);
  if (type == ftDate) return StrToDate(text, fs);
  if (type == ftTime) return StrToTime(text, fs);
  return StrToDateTime(text, fs);
}

}  // namespace

// Out-of-range values give an empty name instead of indexing past the table.
AnsiString OperatorName(int op) {
  return (op >= 0 && op <= coASSIGN) ? AnsiString(kOperatorNames[op]) : AnsiString();
}
AnsiString NodeClassName(int nodeClass) {
  return (nodeClass >= 0 && nodeClass <= nodeLISTELEM) ? AnsiString(kNodeClassNames[nodeClass])
                                                       : AnsiString();
}

// --- TFilterFieldList ---------------------------------------------------------

void TFilterFieldList::Add(const AnsiString& name, TFieldType type, int size, bool usable) {
  TFilterFieldInfo f;
  f.FieldName = name;
  // FieldNo is the 1-based position in the order of addition; readers use FieldNo - 1.
  f.FieldNo = static_cast<int>(fields_.size()) + 1;
  f.DataType = type;
  f.DataSize = size;
  f.Usable = usable;
  fields_.push_back(f);
}

const TFilterFieldInfo* TFilterFieldList::FindFilterField(const AnsiString& name) const {
  // Case-insensitive; when two fields share a name, the first one added wins.
  for (const TFilterFieldInfo& f : fields_)
    if (AnsiSameText(f.FieldName, name)) return &f;
  return nullptr;
}

// --- TUdbFilterExpr ----------------------------------------------------------------

TUdbFilterExpr::TUdbFilterExpr(const TFilterFields* fields, const TFilterOptions& options)
    : fields_(fields), options_(options) {}

// Frees the nodes through the list NewNode builds rather than through tree links, so each
// allocated node is freed once whatever the tree shape.
TUdbFilterExpr::~TUdbFilterExpr() {
  while (nodes_) {
    TExprNode* next = nodes_->Next;
    delete nodes_;
    nodes_ = next;
  }
}

// The field is looked up before allocating, so a missing field raises SFieldNotFound with nothing
// allocated. Every node is prepended to nodes_ for the destructor, and a field node takes its type
// and size from the field.
TExprNode* TUdbFilterExpr::NewNode(TExprNodeKind kind, TCANOperator op, const Variant& data,
                                TExprNode* left, TExprNode* right) {
  const TFilterFieldInfo* field = nullptr;
  if (kind == enField) {
    AnsiString name = VarToStr(data);
    field = fields_ ? fields_->FindFilterField(name) : nullptr;
    if (!field) DatabaseErrorFmt(dbconsts::SFieldNotFound, {name});
  }
  auto* node = new TExprNode;
  node->Next = nodes_;
  nodes_ = node;
  node->Kind = kind;
  node->Operator = op;
  node->Data = data;
  node->Left = left;
  node->Right = right;
  if (field) {
    node->Field = field;
    node->DataType = field->DataType;
    node->DataSize = field->DataSize;
  }
  return node;
}

// Checks nodes written, literals pending and the new bytes together against kMaxBufferSize,
// raising SExprTooLong when they would not fit.
void TUdbFilterExpr::CheckSize(size_t more) const {
  // F1: every size and offset of the buffer is 16-bit.
  if (buffer_.size() + literals_.size() + more > static_cast<size_t>(fltfmt::kMaxBufferSize))
    DatabaseError(SExprTooLong, nullptr);
}

// Appends a zero-filled node and returns its offset from the end of the header. The first node,
// the root, gets 0, which LoadNode otherwise reads as "no operand".
int TUdbFilterExpr::PutNode(TNodeClass nodeClass, TCANOperator op, int operands) {
  size_t size = static_cast<size_t>(fltfmt::NodeSize(operands));
  CheckSize(size);
  size_t at = buffer_.size();
  buffer_.resize(at + size, 0);
  PutU32(buffer_, at, nodeClass);
  PutU32(buffer_, at + 4, op);
  return static_cast<int>(at) - fltfmt::kHeaderSize;
}

void TUdbFilterExpr::SetOperand(int node, int index, int value) {
  PutU16(buffer_, static_cast<size_t>(fltfmt::kHeaderSize + node + fltfmt::kNodeFixedSize + 2 * index),
         value);
}

// Returns an offset within the literal area. BuildBuffer appends that area after all nodes, and
// literalStart in the header makes the offsets resolvable without patching.
int TUdbFilterExpr::PutLiteral(const void* data, int size) {
  CheckSize(static_cast<size_t>(size));
  int at = static_cast<int>(literals_.size());
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  literals_.insert(literals_.end(), bytes, bytes + size);
  return at;
}

int TUdbFilterExpr::PutFieldName(const AnsiString& name) {
  // The size includes the terminating zero that LoadNode's strlen relies on.
  return PutLiteral(name.c_str(), static_cast<int>(name.size()) + 1);
}

// Encodes the constant by the DataType that TypeCheck copied from the field. Strings are cut to
// kMaxStringConstant and stored zero-terminated; most other types go into the 8-byte value buffer.
// Bad numeric or date text raises from the conversion functions.
int TUdbFilterExpr::PutConstant(TExprNode* node) {
  const AnsiString text = ConstText(node->Data);
  std::uint8_t value[8] = {};
  int typeCode = 0, size = 0;
  AnsiString str;
  switch (node->DataType) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
      str = text.substr(0, fltfmt::kMaxStringConstant);
      typeCode = fltconst::kString;
      break;
    case ftSmallint:
    case ftWord: {
      // A Boolean constant on a numeric field becomes -1 or 0. Smallint must fit -32768..32767 and
      // word 0..65535, otherwise SExprRangeError is raised.
      int v = node->Data.VarType() == varBoolean ? (node->Data.AsBoolean() ? -1 : 0) : StrToInt(text);
      bool small = node->DataType == ftSmallint;
      if (small ? (v < -32768 || v > 32767) : (v < 0 || v > 65535))
        DatabaseError(dbconsts::SExprRangeError, nullptr);
      typeCode = small ? fltconst::kSmallint : fltconst::kWord;
      size = 2;
      value[0] = static_cast<std::uint8_t>(v & 0xFF);
      value[1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
      break;
    }
    case ftInteger:
    case ftAutoInc: {
      int v = node->Data.VarType() == varBoolean ? (node->Data.AsBoolean() ? -1 : 0) : StrToInt(text);
      typeCode = node->DataType == ftInteger ? fltconst::kInteger : fltconst::kAutoInc;
      size = 4;
      std::memcpy(value, &v, 4);
      break;
    }
    case ftBoolean: {
      bool v = node->Data.VarType() == varBoolean ? node->Data.AsBoolean() : Variant(text).AsBoolean();
      typeCode = fltconst::kBoolean;
      size = 2;
      value[0] = v ? 1 : 0;
      break;
    }
    // Float and currency fields are both written with the kFloat type code as a double.
    case ftFloat:
    case ftCurrency: {
      double v = StrToFloat(text);
      typeCode = fltconst::kFloat;
      size = 8;
      std::memcpy(value, &v, 8);
      break;
    }
    case ftBCD: {
      // Scaled by 10000 and rounded, so 12.34567 is stored as 123457.
      std::int64_t v = std::llround(StrToFloat(text) * 10000.0);
      typeCode = fltconst::kBCD;
      size = 8;
      std::memcpy(value, &v, 8);
      break;
    }
    case ftDate:
    case ftTime: {
      TTimeStamp stamp = StampOf(ConstDate(text, node->DataType));
      std::int32_t v = node->DataType == ftDate ? stamp.Date : stamp.Time;
      typeCode = node->DataType == ftDate ? fltconst::kDate : fltconst::kTime;
      size = 4;
      std::memcpy(value, &v, 4);
      break;
    }
    case ftDateTime: {
      TTimeStamp stamp = StampOf(ConstDate(text, ftDateTime));
      double v = static_cast<double>(stamp.Date) * kMSecsPerDay + stamp.Time;
      typeCode = fltconst::kDateTime;
      size = 8;
      std::memcpy(value, &v, 8);
      break;
    }
    default:
      DatabaseErrorFmt(dbconsts::SExprBadConst, {text});
  }
  // The node comes first, then its literal. The operands record type code, size and literal offset
  // in the order LoadNode reads them back.
  int n = PutNode(nodeCONST, coCONST2, 3);
  int literal = typeCode == fltconst::kString ? PutFieldName(str) : PutLiteral(value, size);
  // For strings the size is the stored length including the zero byte.
  if (typeCode == fltconst::kString) size = static_cast<int>(str.size()) + 1;
  SetOperand(n, 0, typeCode);
  SetOperand(n, 1, size);
  SetOperand(n, 2, literal);
  return n;
}

// Operand 0 is the field number and operand 1 is the offset of the zero-terminated name.
int TUdbFilterExpr::PutFieldNode(TExprNode* node) {
  int n = PutNode(nodeFIELD, coFIELD2, 2);
  SetOperand(n, 0, node->Field->FieldNo);
  SetOperand(n, 1, PutFieldName(node->Field->FieldName));
  return n;
}

// parentOp says whether a field stands alone as a condition: at the root, or under NOT, AND or OR.
// A field the list marks unusable raises SExprBadField.
int TUdbFilterExpr::PutExpr(TExprNode* node, TCANOperator parentOp) {
  switch (node->Kind) {
    case enField: {
      if (!node->Field->Usable) DatabaseErrorFmt(dbconsts::SExprBadField, {node->Field->FieldName});
      bool logical = parentOp == coNOTDEFINED || parentOp == coNOT || parentOp == coAND ||
                     parentOp == coOR;
      if (logical && node->DataType == ftBoolean) {
        // A Boolean field standing alone means "is true": Field <> False.
        int n = PutNode(nodeBINARY, coNE, 2);
        SetOperand(n, 0, PutFieldNode(node));
        // A local node, not in nodes_, used only while its constant is encoded.
        TExprNode falseConst;
        falseConst.Kind = enConst;
        falseConst.Data = Variant(false);
        falseConst.DataType = ftBoolean;
        SetOperand(n, 1, PutConstant(&falseConst));
        return n;
      }
      return PutFieldNode(node);
    }
    case enConst:
      return PutConstant(node);
    case enOperator:
      break;
  }
  switch (node->Operator) {
    // The child gets the unary operator as parentOp, so "NOT Active" becomes NOT (Active <>
    // False).
    case coISBLANK:
    case coNOTBLANK:
    case coNOT: {
      int n = PutNode(nodeUNARY, node->Operator, 1);
      SetOperand(n, 0, PutExpr(node->Left, node->Operator));
      return n;
    }
    case coIN:
      return PutIn(node);
    default:
      return PutBinary(node);
  }
}

int TUdbFilterExpr::PutBinary(TExprNode* node) {
  TExprNode* left = node->Left;
  TExprNode* right = node->Right;
  TCANOperator op = node->Operator;
  // When the field is on the right, it is moved to the left and the relation is mirrored: "5 <
  // Qty" becomes "Qty > 5". = and <> stay as they are.
  if (IsRelation(op) && left->Kind != enField && right->Kind == enField) {
    std::swap(left, right);
    if (op == coGT) op = coLT;
    else if (op == coLT) op = coGT;
    else if (op == coGE) op = coLE;
    else if (op == coLE) op = coGE;
  }
  if (left->Kind == enField && right->Kind == enConst && (op == coEQ || op == coNE || op == coLIKE)) {
    // Comparing with NULL becomes a blank test: "Name = NULL" turns into ISBLANK(Name) and "<>
    // NULL" into NOTBLANK. LIKE NULL raises SExprBadNullTest.
    if (right->Data.IsNull()) {
      if (op == coLIKE) DatabaseError(dbconsts::SExprBadNullTest, nullptr);
      TCANOperator test = op == coEQ ? coISBLANK : coNOTBLANK;
      int n = PutNode(nodeUNARY, test, 1);
      SetOperand(n, 0, PutExpr(left, test));
      return n;
    }
    AnsiString text = IsStringType(right->DataType) ? ConstText(right->Data) : AnsiString();
    if (!text.empty()) {
      int caseFlag = options_.Contains(foCaseInsensitive) ? 1 : 0;
      int partial = 0;
      // A trailing '*' marks a partial compare unless foNoPartialCompare is set. "Sm*" becomes
      // text "Sm" with partial length 2, while a lone "*" stays a whole-value compare.
      if (!options_.Contains(foNoPartialCompare) && text.size() >= 2 && text.back() == '*') {
        text.pop_back();
        partial = static_cast<int>(text.size());
      }
      // A compare node is written only when it is case-insensitive or partial; otherwise the plain
      // binary node below is used.
      if (caseFlag || partial) {
        int n = PutNode(nodeCOMPARE, op, 4);
        SetOperand(n, 0, caseFlag);
        SetOperand(n, 1, partial);
        SetOperand(n, 2, PutExpr(left, op));
        // A copy carries the text without the '*', so the parsed tree itself is not changed.
        TExprNode stripped = *right;
        stripped.Data = Variant(text);
        SetOperand(n, 3, PutConstant(&stripped));
        return n;
      }
    }
  }
  int n = PutNode(nodeBINARY, op, 2);
  // Children get the relation as parentOp, so a Boolean field inside a relation is not rewritten
  // to "<> False".
  SetOperand(n, 0, PutExpr(left, op));
  SetOperand(n, 1, PutExpr(right, op));
  return n;
}

// Operand 1 of the IN node points to the first list element, and each element's operand 1 to the
// next. The last element keeps the zeroed operand, which readers treat as none.
int TUdbFilterExpr::PutIn(TExprNode* node) {
  int n = PutNode(nodeBINARY, coIN, 2);
  SetOperand(n, 0, PutExpr(node->Left, coIN));
  int previous = -1;
  for (TExprNode* value : node->Args) {
    int element = PutNode(nodeLISTELEM, coLISTELEM2, 2);
    SetOperand(element, 0, PutExpr(value, coIN));
    if (previous < 0) SetOperand(n, 1, element);
    else SetOperand(previous, 1, element);
    previous = element;
  }
  return n;
}

// Zeroes the header, writes nodes depth-first from the root, then appends the literals. The header
// is filled last, once the total size and the literal start are known.
void TUdbFilterExpr::BuildBuffer(TExprNode* root) {
  buffer_.assign(fltfmt::kHeaderSize, 0);
  literals_.clear();
  PutExpr(root, coNOTDEFINED);
  int literalStart = static_cast<int>(buffer_.size());
  buffer_.insert(buffer_.end(), literals_.begin(), literals_.end());
  literals_.clear();
  PutU16(buffer_, fltfmt::kVersionOffset, fltfmt::kVersion);
  PutU16(buffer_, fltfmt::kTotalSizeOffset, static_cast<int>(buffer_.size()));
  PutU16(buffer_, fltfmt::kNodeCountOffset, fltfmt::kUncountedNodes);
  PutU16(buffer_, fltfmt::kNodeStartOffset, fltfmt::kHeaderSize);
  PutU16(buffer_, fltfmt::kLiteralStartOffset, literalStart);
}

// --- TFilterExprParser ------------------------------------------------------------------

TFilterExprParser::TFilterExprParser(const TFilterFields* fields, const AnsiString& text,
                         const TFilterOptions& options)
    : filter_(std::make_unique<TUdbFilterExpr>(fields, options)), text_(text) {
  // Empty text produces no buffer at all.
  if (text_.empty()) return;
  NextToken();
  TExprNode* root = ParseExpr();
  // The whole text must be consumed, and the root must be Boolean.
  if (token_ != etEnd) Error(dbconsts::SExprTermination);
  if (root->DataType != ftBoolean) Error(dbconsts::SExprIncorrect);
  filter_->BuildBuffer(root);
  buffer_ = filter_->Buffer();
}

TFilterExprParser::~TFilterExprParser() = default;

// With withToken, the message is formatted with the current token's text.
void TFilterExprParser::Error(const char* text, bool withToken) const {
  if (withToken) DatabaseErrorFmt(text, {TokenName()});
  DatabaseError(text, nullptr);
}

AnsiString TFilterExprParser::TokenName() const {
  if (token_ == etEnd) return dbconsts::SExprNothing;
  return "'" + tokenText_ + "'";
}

bool TFilterExprParser::TokenSymbolIs(const char* word) const {
  return token_ == etSymbol && SameText(tokenText_, word);
}

// Skips bytes 1 to 32, meaning control characters and space. A zero byte stops the skip and later
// fails as an invalid character.
void TFilterExprParser::SkipBlanks() {
  while (pos_ < text_.size()) {
    auto c = static_cast<unsigned char>(text_[pos_]);
    if (c < 1 || c > 32) break;
    ++pos_;
  }
}

void TFilterExprParser::NextToken() {
  // The previous token decides whether a '-' starts a number.
  prevToken_ = token_;
  tokenText_.clear();
  numericLit_ = false;
  SkipBlanks();
  if (text_.compare(pos_, 2, "/*") == 0) {
    // One comment may stand before a token; it ends at its first '*'.
    size_t star = text_.find('*', pos_ + 2);
    if (star == AnsiString::npos || star + 1 >= text_.size() || text_[star + 1] != '/') {
      AnsiString reached = star == AnsiString::npos || star + 1 >= text_.size()
                               ? AnsiString()
                               : text_.substr(star + 1, 1);
      DatabaseErrorFmt(dbconsts::SExprInvalidChar, {reached});
    }
    pos_ = star + 2;
    SkipBlanks();
  }
  tokenStart_ = pos_;
  if (pos_ >= text_.size()) {
    token_ = etEnd;
    return;
  }
  const auto c = static_cast<unsigned char>(text_[pos_]);
  // Names may contain letters, digits, '_', '.', '[' and ']', so "T.Name" is one token. The
  // keywords are recognized after the whole word is read.
  if (IsAsciiLetter(c) || c == '_' || IsDBCSLeadByte(c)) {
    while (pos_ < text_.size()) {
      auto d = static_cast<unsigned char>(text_[pos_]);
      if (IsDBCSLeadByte(d) && pos_ + 1 < text_.size()) pos_ += 2;
      else if (IsAsciiLetter(d) || IsDigit(d) || d == '_' || d == '.' || d == '[' || d == ']') ++pos_;
      else break;
    }
    tokenText_ = text_.substr(tokenStart_, pos_ - tokenStart_);
    if (SameText(tokenText_, "LIKE")) {
      token_ = etLIKE;
    } else if (SameText(tokenText_, "IN")) {
      token_ = etIN;
    } else if (SameText(tokenText_, "IS")) {
      // IS must be followed by NULL or by NOT NULL; any other word raises SExprInvalidKeyword.
      auto readWord = [this]() {
        SkipBlanks();
        size_t start = pos_;
        while (pos_ < text_.size() && IsAsciiLetter(static_cast<unsigned char>(text_[pos_]))) ++pos_;
        return text_.substr(start, pos_ - start);
      };
      AnsiString word = readWord();
      if (SameText(word, "NULL")) {
        token_ = etISNULL;
      } else if (SameText(word, "NOT") && SameText(readWord(), "NULL")) {
        token_ = etISNOTNULL;
      } else {
        DatabaseError(dbconsts::SExprInvalidKeyword, nullptr);
      }
    } else {
      token_ = etSymbol;
    }
    return;
  }
  const char decimal = DefaultFormatSettings().DecimalSeparator;
  // '-' starts a number only when the previous token cannot end an operand, so "Qty > -5" reads
  // the literal -5.
  bool number = IsDigit(c) ||
                (c == '-' && prevToken_ != etLiteral && prevToken_ != etName &&
                 prevToken_ != etSymbol && prevToken_ != etRParen);
  if (number) {
    ++pos_;
    // The scan is loose: digits, E, signs and the decimal separator are accepted in any order.
    // Invalid text fails later in StrToInt or StrToFloat.
    while (pos_ < text_.size()) {
      char d = text_[pos_];
      if (IsDigit(static_cast<unsigned char>(d)) || d == 'E' || d == 'e' || d == '+' || d == '-' ||
          d == decimal)
        ++pos_;
      else
        break;
    }
    // "In (1, 2)" with a comma as the decimal separator: the comma before a
    // blank ends the number.
    if (decimal == ',' && pos_ > tokenStart_ + 1 && text_[pos_ - 1] == ',' && pos_ < text_.size() &&
        text_[pos_] == ' ')
      --pos_;
    tokenText_ = text_.substr(tokenStart_, pos_ - tokenStart_);
    token_ = etLiteral;
    numericLit_ = true;
    return;
  }
  switch (c) {
    case '[': {
      // A bracketed name runs to the first ']'; if there is none, SExprNameError is raised.
      size_t close = text_.find(']', pos_ + 1);
      if (close == AnsiString::npos) DatabaseError(dbconsts::SExprNameError, nullptr);
      tokenText_ = text_.substr(pos_ + 1, close - pos_ - 1);
      pos_ = close + 1;
      token_ = etName;
      return;
    }
    // A doubled quote yields one quote character. The text keeps at most 256 bytes, and further
    // characters are read but dropped. Reaching the end without a closing quote raises
    // SExprStringError.
    case '\'': {
      ++pos_;
      for (;;) {
        if (pos_ >= text_.size()) DatabaseError(dbconsts::SExprStringError, nullptr);
        if (text_[pos_] == '\'') {
          if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
            if (tokenText_.size() < 256) tokenText_ += '\'';
            pos_ += 2;
            continue;
          }
          ++pos_;
          break;
        }
        if (tokenText_.size() < 256) tokenText_ += text_[pos_];
        ++pos_;
      }
      token_ = etLiteral;
      return;
    }
    case '(': token_ = etLParen; break;
    case ')': token_ = etRParen; break;
    case ',': token_ = etComma; break;
    case '=': token_ = etEQ; break;
    case '+': token_ = etADD; break;
    case '-': token_ = etSUB; break;
    case '*': token_ = etMUL; break;
    case '/': token_ = etDIV; break;
    case '<':
      // Two-character operators advance one extra byte here; the common ++pos_ below covers the
      // second.
      if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '=') { token_ = etLE; ++pos_; }
      else if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '>') { token_ = etNE; ++pos_; }
      else token_ = etLT;
      break;
    case '>':
      if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '=') { token_ = etGE; ++pos_; }
      else token_ = etGT;
      break;
    default:
      DatabaseErrorFmt(dbconsts::SExprInvalidChar, {text_.substr(pos_, IsDBCSLeadByte(c) ? 2 : 1)});
  }
  // Single-character tokens step past their byte, and tokenText_ holds the operator text.
  ++pos_;
  tokenText_ = text_.substr(tokenStart_, pos_ - tokenStart_);
}

// Expression: term-and { OR term-and }.
TExprNode* TFilterExprParser::ParseExpr() {
  // Precedence from lowest to highest is OR, AND, NOT, condition, and chains build left-nested: "A
  // OR B OR C" becomes (A OR B) OR C.
  TExprNode* node = ParseExpr2();
  while (TokenSymbolIs("OR")) {
    NextToken();
    node = filter_->NewNode(enOperator, coOR, Variant(), node, ParseExpr2());
    node->DataType = ftBoolean;
  }
  return node;
}

// term-and: term-not { AND term-not }.
TExprNode* TFilterExprParser::ParseExpr2() {
  TExprNode* node = ParseExpr3();
  while (TokenSymbolIs("AND")) {
    NextToken();
    node = filter_->NewNode(enOperator, coAND, Variant(), node, ParseExpr3());
    node->DataType = ftBoolean;
  }
  return node;
}

// term-not: NOT condition | condition.
TExprNode* TFilterExprParser::ParseExpr3() {
  if (TokenSymbolIs("NOT")) {
    NextToken();
    // NOT binds to a single condition, so "NOT A AND B" is (NOT A) AND B.
    TExprNode* node = filter_->NewNode(enOperator, coNOT, Variant(), ParseExpr4(), nullptr);
    node->DataType = ftBoolean;
    return node;
  }
  return ParseExpr4();
}

// condition: operand [ relation operand | LIKE operand | IS [NOT] NULL |
// IN ( expression {, expression} ) ].
TExprNode* TFilterExprParser::ParseExpr4() {
  // Relations do not chain. In "A = B = C" the second '=' is left over, and the constructor raises
  // SExprTermination.
  TExprNode* left = ParseExpr5();
  TCANOperator op = coNOTDEFINED;
  switch (token_) {
    case etEQ: op = coEQ; break;
    case etNE: op = coNE; break;
    case etGE: op = coGE; break;
    case etLE: op = coLE; break;
    case etGT: op = coGT; break;
    case etLT: op = coLT; break;
    case etLIKE: op = coLIKE; break;
    case etISNULL:
    case etISNOTNULL: {
      TCANOperator test = token_ == etISNULL ? coISBLANK : coNOTBLANK;
      NextToken();
      TExprNode* node = filter_->NewNode(enOperator, test, Variant(), left, nullptr);
      node->DataType = ftBoolean;
      return node;
    }
    case etIN: {
      NextToken();
      if (token_ != etLParen) Error(dbconsts::SExprNoLParen, true);
      NextToken();
      if (token_ == etRParen) Error(dbconsts::SExprEmptyInList);
      TExprNode* node = filter_->NewNode(enOperator, coIN, Variant(), left, nullptr);
      node->DataType = ftBoolean;
      for (;;) {
        // Each list value is a full expression. Against a date or time field, values take the
        // field's type so they are encoded as dates or times; other values keep their literal
        // type.
        TExprNode* value = ParseExpr();
        if (IsTemporal(left->DataType)) value->DataType = left->DataType;
        node->Args.push_back(value);
        if (token_ == etComma) {
          NextToken();
          continue;
        }
        if (token_ != etRParen) Error(dbconsts::SExprNoRParenOrComma, true);
        break;
      }
      if (token_ != etRParen) Error(dbconsts::SExprNoRParen, true);
      NextToken();
      return node;
    }
    default:
      return left;
  }
  NextToken();
  // The right operand is parsed before TypeCheck, which needs both sides.
  TExprNode* node = filter_->NewNode(enOperator, op, Variant(), left, ParseExpr5());
  TypeCheck(node);
  return node;
}

// operand: a primary; arithmetic after it is refused.
TExprNode* TFilterExprParser::ParseExpr5() {
  // Arithmetic tokens after an operand raise SExprNoArith instead of being parsed.
  TExprNode* node = ParseExpr6();
  if (token_ == etADD || token_ == etSUB || token_ == etMUL || token_ == etDIV)
    Error(dbconsts::SExprNoArith);
  return node;
}

// primary: NULL | True | False | field | [field] | literal | ( expression ).
TExprNode* TFilterExprParser::ParseExpr6() {
  TExprNode* node = nullptr;
  switch (token_) {
    case etSymbol:
      // NULL and the True and False words are matched case-insensitively; any other word is taken
      // as a field name.
      if (SameText(tokenText_, "NULL")) {
        node = filter_->NewNode(enConst, coNOTDEFINED, Variant::Null(), nullptr, nullptr);
      } else if (SameText(tokenText_, dbconsts::STextTrue)) {
        node = filter_->NewNode(enConst, coNOTDEFINED, Variant(true), nullptr, nullptr);
      } else if (SameText(tokenText_, dbconsts::STextFalse)) {
        node = filter_->NewNode(enConst, coNOTDEFINED, Variant(false), nullptr, nullptr);
      } else {
        node = filter_->NewNode(enField, coNOTDEFINED, Variant(tokenText_), nullptr, nullptr);
      }
      break;
    case etName:
      node = filter_->NewNode(enField, coNOTDEFINED, Variant(tokenText_), nullptr, nullptr);
      break;
    case etLiteral:
      node = filter_->NewNode(enConst, coNOTDEFINED, Variant(tokenText_), nullptr, nullptr);
      // A literal is typed only provisionally, as ftFloat for numbers or ftString for quoted text,
      // until TypeCheck gives it a field's type.
      node->DataType = numericLit_ ? ftFloat : ftString;
      break;
    case etLParen:
      // Each level of parentheses costs several frames of recursion.
      if (++depth_ > kMaxNesting) DatabaseError(SExprTooDeep, nullptr);
      NextToken();
      node = ParseExpr();
      if (token_ != etRParen) Error(dbconsts::SExprNoRParen, true);
      --depth_;
      break;
    default:
      Error(dbconsts::SExprExpected, true);
  }
  // Consumes the primary's last token, which is the closing parenthesis for a parenthesised
  // expression.
  NextToken();
  return node;
}

// Types the two operands of a relation or LIKE.
void TFilterExprParser::TypeCheck(TExprNode* node) {
  // A constant against a field takes the field's type and size; two fields or two constants keep
  // their own types.
  TExprNode* left = node->Left;
  TExprNode* right = node->Right;
  if (left->Kind == enField && right->Kind == enConst) {
    right->DataType = left->DataType;
    right->DataSize = left->DataSize;
  } else if (right->Kind == enField && left->Kind == enConst) {
    left->DataType = right->DataType;
    left->DataSize = right->DataSize;
  }
  auto refused = [](TFieldType t) { return IsBlobType(t) || t == ftBytes; };
  // LIKE on a blob field is allowed and its constant is treated as a string. Otherwise a blob or
  // ftBytes operand raises SExprTypeMis.
  if (node->Operator == coLIKE && left->Kind == enField && IsBlobType(left->DataType)) {
    if (right->Kind == enConst) right->DataType = ftString;
  } else if (refused(left->DataType) || refused(right->DataType)) {
    Error(dbconsts::SExprTypeMis);
  }
  // A string or GUID operand against a date, time or date-time operand takes the temporal type, so
  // its text is later parsed as a date.
  if (IsTemporal(left->DataType) && (IsStringType(right->DataType) || right->DataType == ftGuid))
    right->DataType = left->DataType;
  else if (IsTemporal(right->DataType) && (IsStringType(left->DataType) || left->DataType == ftGuid))
    left->DataType = right->DataType;
  node->DataType = ftBoolean;
}
