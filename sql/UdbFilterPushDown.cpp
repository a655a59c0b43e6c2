// The part of a WHERE that the engine's filter may take (see the header for
// which conditions and why).  The text is read as the expression language
// reads it: AND, OR and XOR at one level from left to right, a prefix NOT
// binding tightest; anything this reader does not know stays behind.
#include "sql/UdbFilterPushDown.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/AnsiText.h"
#include "platform/data/Dataset.h"
#include "platform/data/Fields.h"

namespace {

// The longest text the filter keeps of a string constant.
constexpr size_t kMaxFilterText = 255;

bool IsWordStart(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || IsDBCSLeadByte(c);
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

enum TTokenKind { tkEnd, tkWord, tkName, tkString, tkNumber, tkRelation, tkOpen, tkClose, tkComma, tkOther };

struct TToken {
  TTokenKind kind = tkEnd;
  std::string text;         // as written
  bool singleQuote = true;  // tkString: '...' (the filter has no "...")
};

std::vector<TToken> Tokens(const std::string& t) {
  std::vector<TToken> out;
  size_t i = 0;
  const size_t n = t.size();
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(t[i]);
    if (c <= ' ') {
      ++i;
      continue;
    }
    size_t b = i;
    TToken tok;
    if (c == '\'' || c == '"') {
      tok.kind = tkString;
      tok.singleQuote = c == '\'';
      ++i;
      while (i < n) {
        if (t[i] == static_cast<char>(c)) {
          if (i + 1 < n && t[i + 1] == static_cast<char>(c)) {
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        ++i;  // a lead byte right before the closing quote is text of its own
      }
    } else if (c == '[') {
      tok.kind = tkName;
      size_t e = t.find(']', i);
      i = e == std::string::npos ? n : e + 1;
    } else if (IsWordStart(c)) {
      tok.kind = tkWord;
      while (i < n) {
        unsigned char d = static_cast<unsigned char>(t[i]);
        if (IsDBCSLeadByte(d) && i + 1 < n)
          i += 2;
        else if (IsWordStart(d) || IsDigit(t[i]) || d == '.')
          ++i;
        else
          break;
      }
    } else if (IsDigit(t[i]) || (c == '.' && i + 1 < n && IsDigit(t[i + 1]))) {
      tok.kind = tkNumber;
      while (i < n && (IsDigit(t[i]) || t[i] == '.')) ++i;
      if (i < n && (t[i] == 'E' || t[i] == 'e')) {
        size_t j = i + 1;
        if (j < n && (t[j] == '+' || t[j] == '-')) ++j;
        if (j < n && IsDigit(t[j])) {
          i = j;
          while (i < n && IsDigit(t[i])) ++i;
        }
      }
    } else if (c == '<' || c == '>' || c == '=') {
      tok.kind = tkRelation;
      ++i;
      if (i < n && ((c == '<' && (t[i] == '=' || t[i] == '>')) || (c == '>' && t[i] == '='))) ++i;
    } else {
      tok.kind = c == '(' ? tkOpen : c == ')' ? tkClose : c == ',' ? tkComma : tkOther;
      ++i;
    }
    tok.text = t.substr(b, i - b);
    out.push_back(std::move(tok));
  }
  out.push_back(TToken{});
  return out;
}

// A node of the condition as read.  Only what may go down is told apart;
// everything else is kOpaque.
struct TNode {
  enum TKind { kOpaque, kAnd, kOr, kCompare, kCall, kName, kNumber, kString } kind = kOpaque;
  std::string text;  // kCompare: the relation; kCall, kName: the name; literals: as written
  bool singleQuote = true;
  std::vector<std::unique_ptr<TNode>> parts;
};
using TNodePtr = std::unique_ptr<TNode>;

TNodePtr Node(TNode::TKind kind, std::string text = std::string()) {
  auto n = std::make_unique<TNode>();
  n->kind = kind;
  n->text = std::move(text);
  return n;
}

class TReader {
 public:
  explicit TReader(std::vector<TToken> tokens) : t_(std::move(tokens)) {}

  // The whole text; null when it does not read to its end.
  TNodePtr ReadAll() {
    TNodePtr n = Condition();
    return t_[p_].kind == tkEnd ? std::move(n) : nullptr;
  }

 private:
  const TToken& Peek() const { return t_[p_]; }
  bool IsWord(const char* word) const {
    return Peek().kind == tkWord && AnsiSameText(Peek().text, word);
  }

  // Connectives, one level, left to right.
  TNodePtr Condition() {
    TNodePtr left = Comparison();
    while (IsWord("AND") || IsWord("OR") || IsWord("XOR")) {
      const bool isAnd = IsWord("AND"), isOr = IsWord("OR");
      ++p_;
      TNodePtr right = Comparison();
      TNodePtr both = Node(isAnd ? TNode::kAnd : isOr ? TNode::kOr : TNode::kOpaque);
      both->parts.push_back(std::move(left));
      both->parts.push_back(std::move(right));
      left = std::move(both);
    }
    return left;
  }

  // An operand, optionally compared with another.  Arithmetic, LIKE, IN
  // and BETWEEN of the expression language make the whole comparison
  // opaque; their operands are read over.
  TNodePtr Comparison() {
    TNodePtr left = Operand();
    if (Peek().kind == tkRelation) {
      std::string relation = Peek().text;
      ++p_;
      TNodePtr right = Operand();
      TNodePtr c = Node(TNode::kCompare, relation);
      c->parts.push_back(std::move(left));
      c->parts.push_back(std::move(right));
      return c;
    }
    return left;
  }

  TNodePtr Operand() {
    TNodePtr first = Primary();
    bool opaque = false;
    for (;;) {
      const TToken& k = Peek();
      const bool arithmetic =
          k.kind == tkOther || IsWord("MOD") || IsWord("DIV") || IsWord("SHL") || IsWord("SHR");
      const bool predicate = IsWord("LIKE") || IsWord("IN") || IsWord("BETWEEN") || IsWord("NOT") ||
                             IsWord("ESCAPE");
      if (!arithmetic && !predicate) break;
      opaque = true;
      ++p_;
      if (Peek().kind != tkEnd && Peek().kind != tkClose && !IsWord("AND") && !IsWord("OR") &&
          !IsWord("XOR") && Peek().kind != tkRelation)
        Primary();
    }
    return opaque ? Node(TNode::kOpaque) : std::move(first);
  }

  TNodePtr Primary() {
    const TToken k = Peek();
    if (k.kind == tkEnd) return Node(TNode::kOpaque);
    ++p_;
    switch (k.kind) {
      case tkOpen: {
        TNodePtr inner = Condition();
        if (Peek().kind == tkClose) ++p_;
        return inner;
      }
      case tkNumber: return Node(TNode::kNumber, k.text);
      case tkString: {
        TNodePtr s = Node(TNode::kString, k.text);
        s->singleQuote = k.singleQuote;
        return s;
      }
      case tkName: return Node(TNode::kName, k.text);
      case tkOther:
        if (k.text == "-" && Peek().kind == tkNumber) {
          std::string number = "-" + Peek().text;
          ++p_;
          return Node(TNode::kNumber, number);
        }
        Primary();
        return Node(TNode::kOpaque);
      case tkWord: {
        if (AnsiSameText(k.text, "NOT")) {
          Primary();
          return Node(TNode::kOpaque);
        }
        if (Peek().kind != tkOpen) return Node(TNode::kName, k.text);
        ++p_;
        TNodePtr call = Node(TNode::kCall, k.text);
        while (Peek().kind != tkClose && Peek().kind != tkEnd) {
          call->parts.push_back(Condition());
          if (Peek().kind == tkComma) ++p_;
          else if (Peek().kind != tkClose) break;
        }
        if (Peek().kind == tkClose) ++p_;
        return call;
      }
      default: return Node(TNode::kOpaque);
    }
  }

  std::vector<TToken> t_;
  size_t p_ = 0;
};

// ---- what goes down ---------------------------------------------------------------

std::string Unquoted(const std::string& literal) {
  std::string out;
  for (size_t i = 1; i + 1 < literal.size(); ++i) {
    out += literal[i];
    if (literal[i] == '\'' && literal[i + 1] == '\'') ++i;
  }
  return out;
}

TField* FieldOf(TDataSet* table, const TNode& n) {
  if (n.kind != TNode::kName) return nullptr;
  std::string name = n.text;
  if (name.size() >= 2 && name.front() == '[') name = name.substr(1, name.size() - 2);
  return table->FindField(AnsiString(name));
}

bool IsTextField(TFieldType t) { return t == ftString || t == ftFixedChar || t == ftWideString; }

// A number literal the field's filter constant holds exactly.
bool FitsNumberField(TFieldType t, const std::string& number) {
  const bool whole = number.find_first_of(".eE") == std::string::npos;
  switch (t) {
    case ftFloat: case ftCurrency: return true;
    case ftSmallint: case ftWord: case ftInteger: case ftAutoInc: {
      if (!whole || number.size() > 11) return false;
      const long long v = std::atoll(number.c_str());
      if (t == ftSmallint) return v >= -32768 && v <= 32767;
      if (t == ftWord) return v >= 0 && v <= 65535;
      return v >= -2147483648LL && v <= 2147483647LL;
    }
    default: return false;
  }
}

std::string Mirrored(const std::string& relation) {
  if (relation == "<") return ">";
  if (relation == ">") return "<";
  if (relation == "<=") return ">=";
  if (relation == ">=") return "<=";
  return relation;
}

std::string PushablePart(const TNode& n, TDataSet* table);

std::string ComparisonPart(const TNode& n, TDataSet* table) {
  const TNode* field = n.parts[0].get();
  const TNode* value = n.parts[1].get();
  std::string relation = n.text;
  if (!FieldOf(table, *field)) {
    std::swap(field, value);
    relation = Mirrored(relation);
  }
  TField* f = FieldOf(table, *field);
  if (!f) return std::string();
  const TFieldType type = f->DataType();
  if (value->kind == TNode::kNumber && FitsNumberField(type, value->text))
    return field->text + " " + relation + " " + value->text;
  // Text: only equality, which the case-blind filter widens and never
  // narrows; an order of the locale is no order of bytes.
  if (value->kind == TNode::kString && value->singleQuote && IsTextField(type) && relation == "=" &&
      Unquoted(value->text).size() < kMaxFilterText)
    return field->text + " = " + value->text;
  return std::string();
}

// SQLLIKE(field, 'pattern', ''): the filter's LIKE has the same wildcards
// and compares bytes as the expression language does, but no ESCAPE.
std::string LikePart(const TNode& n, TDataSet* table) {
  if (!AnsiSameText(n.text, "SQLLIKE") || n.parts.size() != 3) return std::string();
  const TNode& field = *n.parts[0];
  const TNode& pattern = *n.parts[1];
  const TNode& escape = *n.parts[2];
  TField* f = FieldOf(table, field);
  if (!f || !IsTextField(f->DataType())) return std::string();
  if (pattern.kind != TNode::kString || !pattern.singleQuote ||
      Unquoted(pattern.text).size() >= kMaxFilterText)
    return std::string();
  if (escape.kind != TNode::kString || !Unquoted(escape.text).empty()) return std::string();
  return field.text + " LIKE " + pattern.text;
}

std::string PushablePart(const TNode& n, TDataSet* table) {
  switch (n.kind) {
    case TNode::kAnd: {
      std::string l = PushablePart(*n.parts[0], table), r = PushablePart(*n.parts[1], table);
      if (l.empty()) return r;
      if (r.empty()) return l;
      return "(" + l + ") AND (" + r + ")";
    }
    case TNode::kOr: {
      std::string l = PushablePart(*n.parts[0], table), r = PushablePart(*n.parts[1], table);
      if (l.empty() || r.empty()) return std::string();
      return "(" + l + ") OR (" + r + ")";
    }
    case TNode::kCompare: return ComparisonPart(n, table);
    case TNode::kCall: return LikePart(n, table);
    default: return std::string();
  }
}

}  // namespace

AnsiString FilterPushDownPart(const AnsiString& where, TDataSet* table) {
  if (table == nullptr) return AnsiString();
  TReader reader(Tokens(where));
  TNodePtr root = reader.ReadAll();
  if (!root) return AnsiString();
  return AnsiString(PushablePart(*root, table));
}
