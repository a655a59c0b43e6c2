// FilterEval: see FilterEval.h.
#include "Udb/filter/FilterEval.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "Udb/DBLogger.h"
#include "Udb/UdbErrors.h"
#include "Udb/filter/UdbUtils.h"
#include "platform/core/DateTime.h"
#include "platform/data/DBConsts.h"
#include "platform/data/DBErrors.h"

namespace {

using udberr::kFilterNotCreated;
using udberr::kInvalidFilter;
using udberr::kInvalidProcedure;

// Every structural check of the expression buffer ends here with kInvalidFilter; being noreturn,
// callers such as need() and LoadNode's default case need no value after calling it.
[[noreturn]] void InvalidBuffer() {
  UdbDatabaseError(kInvalidFilter, "TUdbExprParser.BuildStack", "Assertion failure");
}

// Relation of left to right by the variant order (Null below every value).
bool Relate(TCANOperator op, const Variant& left, const Variant& right) {
  // Handles only the six relations, which are the only operators EvaluateExprValues passes in; any
  // other operator gives false.
  switch (op) {
    case coEQ: return left == right;
    case coNE: return left != right;
    case coGT: return left > right;
    case coLT: return left < right;
    case coGE: return left >= right;
    case coLE: return left <= right;
    default: return false;
  }
}

// Bytes of a LIKE pattern before its first wildcard, with trailing blanks
// removed; a trail byte that looks like '_' is part of its character.
AnsiString LikePrefix(const AnsiString& pattern) {
  // Walks the pattern byte by byte and steps over a DBCS lead byte together with its trail byte,
  // so a trail byte equal to '%' or '_' does not end the prefix. For "Sm%th" the scan stops at
  // index 2 and returns "Sm"; for "AB _x" it stops at the '_' and the trailing blank is then
  // dropped, giving "AB". A lead byte in the last position has no trail byte and is treated as a
  // single byte.
  size_t i = 0;
  while (i < pattern.size()) {
    auto c = static_cast<unsigned char>(pattern[i]);
    if (IsDBCSLeadByte(c) && i + 1 < pattern.size()) {
      i += 2;
      continue;
    }
    if (c == '%' || c == '_') break;
    ++i;
  }
  AnsiString prefix = pattern.substr(0, i);
  while (!prefix.empty() && prefix.back() == ' ') prefix.pop_back();
  return prefix;
}

}  // namespace

// Decodes one constant from the literal area by the type code the writer put in operand 0. need(n)
// raises the buffer error when the literal holds fewer bytes than the type needs. Strings stop at
// the first zero byte or after size bytes, whichever comes first.
Variant FilterConstValue(int typeCode, const std::uint8_t* data, int size) {
  auto need = [&](int n) {
    if (size < n) InvalidBuffer();
  };
  switch (typeCode) {
    case fltconst::kString:
    case fltconst::kFixedChar: {
      const auto* chars = reinterpret_cast<const char*>(data);
      size_t len = 0;
      while (len < static_cast<size_t>(size) && chars[len] != 0) ++len;
      return Variant(AnsiString(chars, len));
    }
    // Sign extension through int16: stored bytes 0xFFFB give -5, while the kWord case below gives
    // 65531 for the same bytes.
    case fltconst::kSmallint:
      need(2);
      // A smallint keeps its sign: "Qty > -5" means -5.
      return Variant(static_cast<int>(static_cast<std::int16_t>(fltfmt::GetU16(data))));
    case fltconst::kWord:
      need(2);
      return Variant(static_cast<int>(fltfmt::GetU16(data)));
    // The 32 bits are reinterpreted as int, so a negative int written by PutConstant comes back
    // negative.
    case fltconst::kInteger:
    case fltconst::kAutoInc:
      need(4);
      return Variant(static_cast<int>(fltfmt::GetU32(data)));
    // Any nonzero word is True; PutConstant writes 1 or 0.
    case fltconst::kBoolean:
      need(2);
      return Variant(fltfmt::GetU16(data) != 0);
    // Eight bytes in host byte order, copied the same way PutConstant stores them.
    case fltconst::kFloat: {
      need(8);
      double v;
      std::memcpy(&v, data, 8);
      return Variant(v);
    }
    // The currency value is stored as a double and converted here.
    case fltconst::kCurrency: {
      need(8);
      double v;
      std::memcpy(&v, data, 8);
      return Variant(Currency::FromDouble(v));
    }
    // Only the day number is filled in; TimeStampToDateTime turns it into a date value.
    case fltconst::kDate: {
      need(4);
      TTimeStamp stamp;
      stamp.Date = static_cast<int>(fltfmt::GetU32(data));
      return Variant(TimeStampToDateTime(stamp));
    }
    // The stored value is milliseconds since midnight. For example, 43200000 / 86400000 gives 0.5,
    // which is noon.
    case fltconst::kTime: {
      need(4);
      // A time of day below 1, as a time field stores it.
      return Variant(TDateTime(static_cast<double>(fltfmt::GetU32(data)) / kMSecsPerDay));
    }
    // The writer stores days × milliseconds-per-day + milliseconds of day as a double;
    // MSecsToTimeStamp splits it back into a stamp.
    case fltconst::kDateTime: {
      need(8);
      double v;
      std::memcpy(&v, data, 8);
      return Variant(TimeStampToDateTime(MSecsToTimeStamp(v)));
    }
    // Every type code without a case here, including any other code found in the buffer, raises
    // kFilterNotCreated with the field type name.
    default:
      UdbDatabaseError(kFilterNotCreated, "TUdbExprParser.GetConstValue",
                       FieldTypeName(static_cast<TFieldType>(typeCode)));
  }
}

// Decides one operator on two values. The null shortcuts come first, then the operator switch.
// Conversion and comparison failures count as no match, but database errors still propagate.
bool EvaluateExprValues(TCANOperator op, const Variant& left, const Variant& right, bool inQuery) {
  // Inside a query, a null field fails < and <= before the general null rule below would let it
  // pass.
  if (inQuery && (op == coLT || op == coLE) && left.IsNull()) return false;
  // These shortcuts apply only when the left value alone is null. With both values null, or with
  // other operators, evaluation goes on to the switch.
  if (left.IsNull() && !right.IsNull()) {
    switch (op) {
      case coEQ: case coGT: case coGE: case coAND: return false;
      case coNE: case coLT: case coLE: return true;
      default: break;
    }
  }
  try {
    switch (op) {
      // Unary nodes carry their value as the right operand (EvaluateStackNode leaves left empty),
      // so the blank tests look only at right.
      case coISBLANK: return right.IsEmpty() || right.IsNull();
      case coNOTBLANK: return !(right.IsEmpty() || right.IsNull());
      case coEQ: case coNE: case coGT: case coLT: case coGE: case coLE: return Relate(op, left, right);
      // Plain equality only; LIKE patterns with wildcards are matched by LikeMatch in
      // EvaluateStackNode's compare branch.
      case coLIKE: return left == right;
      case coNOT: return !right.AsBoolean();
      case coAND: return left.AsBoolean() && right.AsBoolean();
      case coOR: return left.AsBoolean() || right.AsBoolean();
      default: break;
    }
  } catch (const EUdbDatabaseError&) {
    // Rethrown so that structural errors are not swallowed as a quiet "no match" by the handler
    // below.
    throw;
  } catch (const Exception&) {
    // A value that cannot be compared or converted is no match: counting it
    // as one would make "Qty > Name" select every row.
    UdbLogger().Log("UdbParsers.EvaluateExprValues",
                    "Unexpected variant error:  " + VarToStr(left) + ":" + VarToStr(right));
    return false;
  }
  // Reached for any operator the switch does not handle.
  UdbDatabaseError(kFilterNotCreated, "EvaluateExprValues", OperatorName(op));
}

// --- TUdbExprParser ------------------------------------------------------------------

TUdbExprParser::TUdbExprParser(const TFilterFields* fields, const AnsiString& text,
                               const TFilterOptions& options)
    : fields_(fields), options_(options) {
  // Parsing happens here; any parse error propagates out of the constructor before a buffer
  // exists.
  TFilterExprParser parser(fields, text, options);
  buffer_ = parser.BufferBytes();
  // Empty filter text leaves the buffer empty, so both offsets stay 0 and BuildStack later rejects
  // the buffer.
  if (buffer_.size() >= static_cast<size_t>(fltfmt::kHeaderSize)) {
    nodeStart_ = fltfmt::GetU16(buffer_.data() + fltfmt::kNodeStartOffset);
    literalStart_ = fltfmt::GetU16(buffer_.data() + fltfmt::kLiteralStartOffset);
  }
}

TUdbExprParser::~TUdbExprParser() = default;

// The header must be present, the literal area must start inside the buffer, and nodes must begin
// right after the header, as BuildBuffer writes them.
void TUdbExprParser::BuildStack() {
  items_.clear();
  if (buffer_.size() < static_cast<size_t>(fltfmt::kHeaderSize) ||
      literalStart_ > static_cast<int>(buffer_.size()) || nodeStart_ != fltfmt::kHeaderSize)
    InvalidBuffer();
  // LoadNode recurses into children after storing each node, so items_ is in pre-order and item 0
  // is the root.
  LoadNode(0);
  // Runs only after the whole tree is loaded, because it reads each child's Kind and Field.
  PrepareConstants();
}

// Each node is two 32-bit words (class, operator) followed by 16-bit operands. Both the fixed part
// and the full node size are checked against literalStart_, so a node can never reach into the
// literal area. Operand counts per class match those PutNode is called with.
TFilterItem* TUdbExprParser::LoadNode(int nodeOffset) {
  const int pos = nodeStart_ + nodeOffset;
  if (pos + fltfmt::kNodeFixedSize > literalStart_) InvalidBuffer();
  const std::uint8_t* p = buffer_.data() + pos;
  auto item = std::make_unique<TFilterItem>();
  std::uint32_t nodeClass = fltfmt::GetU32(p), op = fltfmt::GetU32(p + 4);
  // coASSIGN is the last operator in the name table, so larger values are not operators.
  if (op > coASSIGN) InvalidBuffer();
  int operands = 0;
  switch (nodeClass) {
    case nodeUNARY: operands = 1; break;
    case nodeBINARY: case nodeFIELD: case nodeLISTELEM: operands = 2; break;
    case nodeCONST: operands = 3; break;
    case nodeCOMPARE: operands = 4; break;
    default: InvalidBuffer();
  }
  if (pos + fltfmt::NodeSize(operands) > literalStart_) InvalidBuffer();
  // Operand i sits after the 8 bytes of class and operator, two bytes per operand.
  auto operand = [&](int i) { return static_cast<int>(fltfmt::GetU16(p + 8 + 2 * i)); };
  // Bounds-checks offset+size against the buffer end and returns a pointer into the literal area.
  auto literal = [&](int offset, int size) {
    if (literalStart_ + offset + size > static_cast<int>(buffer_.size())) InvalidBuffer();
    return buffer_.data() + literalStart_ + offset;
  };
  item->NodeClass = static_cast<TNodeClass>(nodeClass);
  item->Operator = static_cast<TCANOperator>(op);
  item->Kind = nodeClass == nodeFIELD ? 0 : nodeClass == nodeCONST ? 1 : 2;
  if (nodeClass == nodeFIELD) {
    // Operand 1 is the name's literal offset; operand 0 (the field number) is not used, because
    // the field is looked up again by name.
    int offset = operand(1);
    const char* name = reinterpret_cast<const char*>(literal(offset, 1));
    size_t len = std::strlen(name);  // the buffer ends in the name's zero byte at the latest
    // The name, including its zero byte, must end before the buffer ends; otherwise strlen would
    // have run past it.
    if (literalStart_ + offset + static_cast<int>(len) >= static_cast<int>(buffer_.size()))
      InvalidBuffer();
    AnsiString fieldName(name, len);
    item->Field = fields_ ? fields_->FindFilterField(fieldName) : nullptr;
    if (!item->Field) DatabaseErrorFmt(dbconsts::SFieldNotFound, {fieldName});
  } else if (nodeClass == nodeCONST) {
    // Constant operands are type code (0), byte size (1) and literal offset (2), matching
    // PutConstant.
    int size = operand(1);
    item->Value = FilterConstValue(operand(0), literal(operand(2), size), size);
  } else if (nodeClass == nodeCOMPARE) {
    // PutBinary writes the case-insensitive flag in operand 0 and the partial length in operand 1.
    item->W1 = static_cast<std::uint16_t>(operand(0));
    item->W2 = static_cast<std::uint16_t>(operand(1));
  }
  // The node is stored before its children load, which keeps parents ahead of children in items_.
  TFilterItem* stored = item.get();
  items_.push_back(std::move(item));
  // Operand 0 means "none": only the root sits at node offset 0 (F2).
  auto load = [&](int offset) { return offset ? LoadNode(offset) : nullptr; };
  // Field and constant nodes have no children. Compare nodes keep theirs in operands 2 and 3,
  // because 0 and 1 hold the flags.
  switch (nodeClass) {
    case nodeUNARY:
      stored->Left = load(operand(0));
      break;
    case nodeBINARY:
    case nodeLISTELEM:
      stored->Left = load(operand(0));
      stored->Right = load(operand(1));
      break;
    case nodeCOMPARE:
      stored->Left = load(operand(2));
      stored->Right = load(operand(3));
      break;
    default:
      break;
  }
  return stored;
}

// A LIKE on a string field against a constant becomes a compare item whose
// prefix (the pattern before its first wildcard) an index can search; a
// compare item's constant is its own prefix.
void TUdbExprParser::PrepareConstants() {
  // Only binary or compare nodes with a field on the left and a constant on the right over an
  // ftString field are touched. For "Name LIKE 'Sm%'" the constant's PreparedString becomes "Sm",
  // PatternPrefix becomes 2, and the binary node turns into a compare node with W1 = 2 and W2 = 3.
  // In EvaluateStackNode a LIKE compare node goes to LikeMatch with the full pattern, so W1 and W2
  // are not read there.
  for (auto& owned : items_) {
    TFilterItem* item = owned.get();
    if (item->NodeClass != nodeBINARY && item->NodeClass != nodeCOMPARE) continue;
    TFilterItem* left = item->Left;
    TFilterItem* right = item->Right;
    if (!left || !right || left->Kind != 0 || right->Kind != 1) continue;
    if (left->Field->DataType != ftString) continue;
    AnsiString text = VarToStr(right->Value);
    if (item->Operator == coLIKE) {
      right->PreparedString = LikePrefix(text);
      item->PatternPrefix = static_cast<int>(right->PreparedString.size());
      if (item->NodeClass == nodeBINARY) {
        item->W1 = static_cast<std::uint16_t>(right->PreparedString.size());
        item->W2 = static_cast<std::uint16_t>(text.size());
        item->NodeClass = nodeCOMPARE;
      }
    } else if (item->NodeClass == nodeCOMPARE) {
      // W1 stays the case flag written by the parser.
      right->PreparedString = text;
    }
  }
}

// Field items are read through the caller's reader by zero-based index; every other item returns
// its stored Value, which is either a constant or an operator's latest result.
Variant TUdbExprParser::ValueOf(TFilterItem* item) const {
  if (item->Kind == 0) {
    if (!reader_) UdbDatabaseError(kInvalidProcedure, "TUdbExprParser.EvaluateTree");
    return reader_(item->Field->FieldNo - 1);
  }
  return item->Value;
}

// An empty stack means the tree does not match its operators' arity; this raises kInvalidFilter.
TFilterItem* TUdbExprParser::PopOperand() {
  if (operands_.empty())
    UdbDatabaseError(kInvalidFilter, "TUdbExprParser.EvaluateTree");
  TFilterItem* item = operands_.back();
  operands_.pop_back();
  return item;
}

// Both stacks are cleared so a previous record's leftovers cannot leak in. After the post-order
// visit, exactly one operator item must remain, and its Value holds the verdict.
bool TUdbExprParser::EvaluateTree() {
  operands_.clear();
  listValues_.clear();
  if (items_.empty()) UdbDatabaseError(kInvalidFilter, "TUdbExprParser.EvaluateTree");
  Visit(items_[0].get());
  if (operands_.size() != 1 || operands_[0]->Kind != 2)
    UdbDatabaseError(kInvalidFilter, "TUdbExprParser.EvaluateTree");
  return operands_[0]->Value.AsBoolean();
}

// Uses the same traversal on one subtree and reads the last stack entry, false when the stack is
// empty. The stack is cleared afterwards so it cannot affect a later evaluation.
bool TUdbExprParser::EvaluateConstantItem(TFilterItem* item) {
  operands_.clear();
  listValues_.clear();
  Visit(item);
  bool result = !operands_.empty() && operands_.back()->Value.AsBoolean();
  operands_.clear();
  return result;
}

// Post-order: left subtree, right subtree, then the node itself. An IN node's Right is a chain of
// list elements, each with its value in Left and the next element in Right. Each element is
// therefore pushed to listValues_ after the elements behind it. For IN (1, 2, 3), listValues_
// becomes [3, 2, 1], and popping from the back yields 1, 2, 3 in order.
void TUdbExprParser::Visit(TFilterItem* item) {
  if (item->Left) Visit(item->Left);
  if (item->Right) Visit(item->Right);
  switch (item->NodeClass) {
    case nodeFIELD:
    case nodeCONST:
      operands_.push_back(item);
      break;
    case nodeLISTELEM:
      listValues_.push_back(ValueOf(PopOperand()));
      break;
    case nodeUNARY:
    case nodeBINARY:
    case nodeCOMPARE:
      EvaluateStackNode(item);
      // An evaluated operator is pushed as an operand, with its result in Value, for its parent to
      // pop.
      operands_.push_back(item);
      break;
    default:
      break;
  }
}

// Passes both byte strings with their lengths to the key comparison function. Without one set,
// this raises kInvalidProcedure.
int TUdbExprParser::CompareText(const AnsiString& search, const AnsiString& other,
                                bool caseInsensitive, bool partial) const {
  if (!keyCompare_) UdbDatabaseError(kInvalidProcedure, "TUdbExprParser.EvaluateStackNode");
  return keyCompare_(search.data(), other.data(), static_cast<int>(search.size()),
                     static_cast<int>(other.size()), caseInsensitive, partial);
}

// A float field against a number constant ("P3 < 1000"), the usual
// condition no index answers, decided from the field's stored double: the
// verdict EvaluateExprValues gives for the two values (a double beside a
// number compares as two doubles, x < c or c < x or else equal; a null
// field under the null rules), without making either as a variant.  False
// (nothing taken from the stack) where the node is anything else.
bool TUdbExprParser::CompareFloatField(TFilterItem* item) {
  // Only the six relations qualify, and only when a float reader was supplied. In every other case
  // the generic path runs.
  const TCANOperator op = item->Operator;
  if (!floatReader_ || (op != coEQ && op != coNE && op != coLT && op != coLE && op != coGT && op != coGE))
    return false;
  const size_t n = operands_.size();
  TFilterItem* left = item->Left;
  TFilterItem* right = item->Right;
  // The two top stack entries must be this node's own field and constant children. Otherwise the
  // stack does not hold them as expected, and nothing is taken.
  if (n < 2 || operands_[n - 2] != left || operands_[n - 1] != right || left->Kind != 0 || right->Kind != 1 ||
      left->Field == nullptr || left->Field->DataType != ftFloat)
    return false;
  const TVarType type = right->Value.VarType();
  if (type != varDouble && type != varInteger && type != varSmallint && type != varInt64) return false;
  double x = 0;
  const int read = floatReader_(left->Field->FieldNo - 1, x);
  // A negative read means the field is not a plain float. Returning here, before anything is
  // popped, leaves the stack intact for the generic path.
  if (read < 0) return false;
  operands_.resize(n - 2);
  bool result = false;
  // Null field: these results match EvaluateExprValues' null rules. <> passes, < and <= pass only
  // outside a query, and everything else fails.
  if (read == 0) {
    result = op == coNE || ((op == coLT || op == coLE) && !inQuery_);
  } else {
    const double c = right->Value.AsDouble();
    switch (op) {
      // Every relation uses only <. For example, with x = 999.5 and c = 1000, coLT gives true and
      // coGE gives !(x < c), which is false.
      case coEQ: result = !(x < c) && !(c < x); break;
      case coNE: result = x < c || c < x; break;
      case coLT: result = x < c; break;
      case coGT: result = c < x; break;
      case coLE: result = !(c < x); break;
      default: result = !(x < c); break;  // coGE
    }
  }
  item->Value = Variant(result);
  return true;
}

void TUdbExprParser::EvaluateStackNode(TFilterItem* item) {
  // Binary relations try the float fast path first; if it answers, the node's Value is already
  // set.
  if (item->NodeClass == nodeBINARY && CompareFloatField(item)) return;
  // IN is evaluated as = against each list value in turn, stopping at the first match.
  const bool isIn = item->Operator == coIN;
  const TCANOperator op = isIn ? coEQ : item->Operator;
  // The right operand is popped first because it was pushed last. For IN this is the field, since
  // the list values were moved to listValues_.
  const Variant right = ValueOf(PopOperand());
  bool result = false;
  for (;;) {
    Variant left;
    if (item->NodeClass == nodeUNARY) {
      // no left operand
    } else if (isIn) {
      if (listValues_.empty()) break;
      left = listValues_.back();
      listValues_.pop_back();
    } else {
      left = ValueOf(PopOperand());
    }
    // Compare nodes work on text. The comparison is applied as op between 0 and
    // CompareText(constant, record text), so its sign decides the relation.
    if (item->NodeClass == nodeCOMPARE) {
      const AnsiString r = VarToStr(right), l = VarToStr(left);
      if (op == coLIKE) {
        // The full pattern from the constant's Value is used here, not the prefix.
        result = LikeMatch(l, r);
      } else if (item->W2 == 0) {
        // A whole-value compare: "Name = 'Smith'" does not match Smithson.
        result = EvaluateExprValues(op, Variant(0), Variant(CompareText(r, l, item->W1 != 0, false)),
                                    inQuery_);
      } else {
        // The record's text taken to exactly the partial length, padded with
        // zero bytes, so that "Sm*" does not match "S".
        AnsiString cut = l.substr(0, item->W2);
        cut.resize(item->W2, '\0');
        result = EvaluateExprValues(op, Variant(0), Variant(CompareText(r, cut, item->W1 != 0, true)),
                                    inQuery_);
      }
    } else if (left.IsString() && !right.IsNull() && !right.IsEmpty() && op != coAND && op != coOR) {
      // A null field never equals a text in an IN list.
      int c = CompareText(VarToStr(right), left.AsString(), options_.Contains(foCaseInsensitive), false);
      result = EvaluateExprValues(op, Variant(0), Variant(c), inQuery_);
    } else {
      result = EvaluateExprValues(op, left, right, inQuery_);
    }
    // Non-IN operators run once. IN repeats until a match or until the list runs out, in which
    // case result stays false.
    if (!isIn || result) break;
  }
  // Any list values left after an early match are dropped so they cannot feed a later IN node.
  if (isIn) listValues_.clear();
  item->Value = Variant(result);
}

// --- TExprTree ----------------------------------------------------------------

Variant TExprTreeItem::GetConstValue(int i) const {
  // Without an index there are no constants to hand out, so this returns Null instead of raising
  // the range error.
  if (!Index) return Variant::Null();
  if (i < 0 || i >= GetConstCount())
    UdbDatabaseError(kFilterNotCreated, "TExprTreeItem.GetConstValue");
  return Constants[static_cast<size_t>(i)];
}

AnsiString TExprTreeItem::GetPrefixString() const {
  if (!Index || !Node || Node->NodeClass != nodeCOMPARE || !Node->Right) return AnsiString();
  return Node->Right->PreparedString;
}

int TExprTreeItem::GetFieldIndex() const {
  if (!Index || !Node || !Node->Left || Node->Left->Kind != 0) return -1;
  return Node->Left->Field->FieldNo - 1;
}

// Items are owned through unique_ptr, so the returned pointer stays valid as more items are added.
TExprTreeItem* TExprTree::Add() {
  items_.push_back(std::make_unique<TExprTreeItem>());
  return items_.back().get();
}

// Every item gets the root's level, including items not linked below the root. Only items reached
// through child links from item 0 are prepared.
void TExprTree::Prepare() {
  complementPresent_ = false;
  if (items_.empty()) return;
  const TIndexLevel rootLevel = items_[0]->Level;
  for (auto& item : items_) item->RootLevel = rootLevel;
  PrepareItem(items_[0].get(), rootLevel);
}

void TExprTree::PrepareItem(TExprTreeItem* item, TIndexLevel rootLevel) {
  // A root with level olNone removes the index from every item reached, which turns GetConstValue,
  // GetPrefixString and GetFieldIndex into their no-index answers.
  if (rootLevel == olNone) item->Index = nullptr;
  TFilterItem* node = item->Node;
  if (node->Operator == coNE && item->Index) {
    item->Complement = true;
    complementPresent_ = true;
  }
  item->Constants.clear();
  item->PrefixConstant = false;
  // Blank tests search for Null as their single constant.
  if (node->Operator == coISBLANK || node->Operator == coNOTBLANK) {
    item->Constants.push_back(Variant::Null());
  } else if (node->Operator == coIN) {
    bool allConstants = true;
    std::vector<Variant> values;
    // Walks the list-element chain (value in Left, next element in Right). A single non-constant
    // value leaves Constants empty.
    for (TFilterItem* e = node->Right; e; e = e->Right) {
      if (!e->Left || e->Left->Kind != 1) {
        allConstants = false;
        break;
      }
      values.push_back(e->Left->Value);
    }
    if (allConstants) item->Constants = values;
  } else if ((node->NodeClass == nodeBINARY || node->NodeClass == nodeCOMPARE) && node->Right &&
             node->Right->Kind == 1) {
    item->Constants.push_back(node->Right->Value);
    item->PrefixConstant = node->NodeClass == nodeCOMPARE;
  }
  if (item->LeftChild) PrepareItem(item->LeftChild, rootLevel);
  if (item->RightChild) PrepareItem(item->RightChild, rootLevel);
}

// Each complement item's found list is replaced by the master addresses not in it, keeping master
// order. With master A, B, C, D and found B, the list becomes A, C, D.
void TExprTree::CombineRecordLists(const std::vector<TFilterEntry>& master) {
  if (items_.empty()) return;
  if (complementPresent_) {
    for (auto& item : items_) {
      if (!item->Complement) continue;
      std::unordered_set<TRecAddr> found(item->RecordList.begin(), item->RecordList.end());
      std::vector<TRecAddr> rest;
      // The reserve size is bounded at zero when more records were found than the master holds.
      rest.reserve(master.size() - std::min(master.size(), found.size()));
      for (const TFilterEntry& e : master)
        if (!found.count(e.Address)) rest.push_back(e.Address);
      item->RecordList.swap(rest);
    }
  }
  CombineItem(items_[0].get(), master);
}

// Children are combined before their parent. Leaves with rkAll take every master address, leaves
// with rkNone get an empty list, and rkList leaves keep what was found.
void TExprTree::CombineItem(TExprTreeItem* item, const std::vector<TFilterEntry>& master) {
  if (item->LeftChild) CombineItem(item->LeftChild, master);
  if (item->RightChild) CombineItem(item->RightChild, master);
  if (item->LeftChild && item->RightChild) {
    TExprTreeItem* a = item->LeftChild;
    TExprTreeItem* b = item->RightChild;
    // S: the shorter list (the right child's on a tie), L: the other.
    const bool leftShorter = a->RecordList.size() < b->RecordList.size();
    const std::vector<TRecAddr>& s = leftShorter ? a->RecordList : b->RecordList;
    const std::vector<TRecAddr>& l = leftShorter ? b->RecordList : a->RecordList;
    std::unordered_set<TRecAddr> inL(l.begin(), l.end());
    std::vector<TRecAddr> out;
    const TCANOperator op = item->Node->Operator;
    // Worked example with a = [1, 2, 3] and b = [2, 5]: s is b and l is a. An AND with both
    // children indexed gives [2]; an OR, or an AND with an unindexed side, gives l followed by s's
    // extras, [1, 2, 3, 5].
    if (op == coAND && a->Level != olNone && b->Level != olNone) {
      for (TRecAddr addr : s)
        if (inL.count(addr)) out.push_back(addr);
    } else if (op == coAND || op == coOR) {
      out = l;
      for (TRecAddr addr : s)
        if (!inL.count(addr)) out.push_back(addr);
    }
    // Any other operator over two conditions ("(A > 1) = (B > 1)") is
    // answered by no index: its list stays empty and its level olNone.
    item->RecordList.swap(out);
  } else if (item->LeftChild || item->RightChild) {
    // A single child's list passes up unchanged.
    item->RecordList = (item->LeftChild ? item->LeftChild : item->RightChild)->RecordList;
  } else if (item->ResultKind == rkAll) {
    item->RecordList.clear();
    for (const TFilterEntry& e : master) item->RecordList.push_back(e.Address);
  } else if (item->ResultKind == rkNone) {
    item->RecordList.clear();
  }
}
