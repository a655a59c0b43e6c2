// The shared scanner routine (see RuleLexer.h).
#include "sql/RuleLexer.h"

#include <algorithm>
#include <cstring>

#include "platform/core/Exceptions.h"
#include "platform/core/NumFormat.h"

namespace {

bool IsDigit(int c) { return c >= '0' && c <= '9'; }
bool IsHex(int c) { return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
bool IsLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 128; }
bool IsLead(int c) { return c >= 0x81 && c <= 0xFE; }
bool IsTrail(int c) { return c >= 0x40 && c <= 0xFE && c != 0x7F; }

// A token of the table, or the illegal token where the language has none.
int Or(int token, const TLexRules& rules) { return token ? token : rules.illegal; }

}  // namespace

int TRuleLexer::NextToken() {
  for (;;) {
    yytext.clear();
    yylval.clear();
    const int token = ScanToken();
    if (token == 0) {  // end of input: start over on whatever follows
      yytext.clear();
      ResetInput();
      return 0;
    }
    if (token > 0) return token;
  }
}

int TRuleLexer::ScanToken() {
  const TLexRules& r = rules_;
  int c = Take();
  if (c == 0) return 0;
  if (IsLetter(c)) return Identifier();
  if (IsDigit(c) || c == '.' || c == '+' || c == '-') return Number(c);
  yylval = yytext;
  switch (c) {
    case '[': return Bracketed();
    case '\'': return Quoted('\'');
    case '"': return Quoted('"');
    case '#': return DateLiteral();
    case '$': return Hexadecimal();
    case '/':
      if (Take() == '*') return Comment('/');
      Back(1);
      return r.slash;
    case '(':
      if (r.parenStarComments && Take() == '*') {
        // "(*)" is the all-columns argument of COUNT(*), never the start
        // of a comment that would run to the next "*)".
        if (Take() != ')') {
          Back(1);
          return Comment(')');
        }
        Back(1);
      }
      if (yytext.size() > 1) Back(yytext.size() - 1);
      yylval = yytext;
      return r.lparen;
    case '|':
      if (r.barBarIsPlus) {
        if (Take() == '|') return yylval = "+", r.plus;
        Back(1);
      }
      return r.illegal;
    case ',': return r.comma;
    case ')': return r.rparen;
    case ';': return Or(r.semicolon, r);
    case ':': return Or(r.colon, r);
    case '=': return r.eq;
    case '*': return r.star;
    case '^': return r.caret;
    case ' ': return r.blank;
    case '\t': return r.tab;
    case '\n': return r.newline;
    case '>':
      if (Take() == '=') return yylval = yytext, r.ge;
      Back(1);
      return r.gt;
    case '<': {
      const int n = Take();
      if (n == '>' || n == '=') {
        yylval = yytext;
        return n == '>' ? r.neq : r.le;
      }
      Back(1);
      return r.lt;
    }
    default: return r.illegal;
  }
}

int TRuleLexer::Identifier() {
  int c = static_cast<unsigned char>(yytext.back());
  // The name's bytes are looked over where they wait and taken in one
  // step, byte for byte as the loop below takes them; it goes on only
  // where the waiting bytes run out (a line ends in a line feed, which
  // ends every name, so they never do inside one).
  const std::string_view waiting = Buffered();
  size_t next = waiting.size();  // the next byte is waiting[next - 1]
  bool ended = false;
  bool leadDone = false;  // the last byte taken ended a lead byte's step
  while (next > 0) {
    if (IsLead(c)) {  // the trail byte belongs to the letter
      if (IsTrail(static_cast<unsigned char>(waiting[next - 1]))) --next;
      if (next == 0) {
        leadDone = true;
        break;
      }
    }
    c = static_cast<unsigned char>(waiting[next - 1]);
    if (!(IsLetter(c) || IsDigit(c) || c == '_')) {
      ended = true;
      break;
    }
    --next;
  }
  TakeBuffered(waiting.size() - next);
  c = static_cast<unsigned char>(yytext.back());
  for (; !ended; leadDone = false) {
    if (IsLead(c) && !leadDone) {  // the trail byte belongs to the letter
      if (!IsTrail(Take())) Back(1);
    }
    c = Take();
    if (!(IsLetter(c) || IsDigit(c) || c == '_')) {
      Back(1);
      break;
    }
  }
  yylval = yytext;
  const int keyword = rules_.keyword(yytext);
  return keyword ? keyword : rules_.ident;
}

int TRuleLexer::Bracketed() {
  for (;;) {
    const int c = Take();
    if (c == 0 || c == '[') {  // unclosed: the "[" alone is illegal
      Back(yytext.size() - 1);
      yylval = yytext;
      return rules_.illegal;
    }
    if (c == ']') break;
    if (IsLead(c) && !IsTrail(Take())) Back(1);
  }
  yylval = rules_.keepDelimiters ? yytext : yytext.substr(1, yytext.size() - 2);
  return rules_.ident;
}

int TRuleLexer::Number(int first) {
  auto digits = [this] {
    while (IsDigit(Take())) {
    }
    Back(1);
  };
  int token;
  if (IsDigit(first)) {
    digits();
    if (Take() == '.') {
      digits();
      token = rules_.number;
    } else {
      Back(1);
      token = rules_.uint;
    }
  } else if (first == '.') {
    if (!IsDigit(Take())) {
      Back(1);
      token = rules_.dot;
    } else {
      digits();
      token = rules_.number;
      // Optional exponent: E or e, a required sign, digits.
      const size_t before = yytext.size();
      const int e = Take();
      const int s = (e == 'E' || e == 'e') ? Take() : 0;
      if ((s == '+' || s == '-') && IsDigit(Take()))
        digits();
      else
        Back(yytext.size() - before);
    }
  } else {  // a sign
    if (!IsDigit(Take())) {
      Back(1);
      token = first == '+' ? rules_.plus : rules_.minus;
    } else {
      digits();
      const size_t before = yytext.size();
      if (Take() == '.' && IsDigit(Take())) {
        digits();
        token = rules_.number;
      } else {
        Back(yytext.size() - before);
        token = rules_.sint;
      }
    }
  }
  yylval = yytext;
  return token;
}

// "$" and hexadecimal digits: the value as a decimal text; a lone "$" or a
// value beyond 32 bits is illegal.
int TRuleLexer::Hexadecimal() {
  while (IsHex(Take())) {
  }
  Back(1);
  yylval = yytext;
  if (yytext.size() == 1) return rules_.illegal;
  int value;
  if (!TryStrToInt(yytext, value)) return rules_.illegal;
  yylval = IntToStr(value);
  return rules_.number;
}

int TRuleLexer::Quoted(char quote) {
  AnsiString value;
  for (;;) {
    const int c = Take();
    if (c == 0) {  // unclosed: the opening quote alone is illegal
      Back(yytext.size() - 1);
      yylval = yytext;
      return rules_.illegal;
    }
    if (c == quote) {
      if (quote == '\'') {
        if (Take() == '\'') {  // a doubled quote stands for one
          value.push_back('\'');
          continue;
        }
        Back(1);
      }
      break;
    }
    value.push_back(static_cast<char>(c));
  }
  yylval = rules_.keepDelimiters ? yytext : value;
  return rules_.string;
}

int TRuleLexer::DateLiteral() {
  for (;;) {
    const int c = Take();
    if (c == 0) {
      Back(yytext.size() - 1);
      yylval = yytext;
      return rules_.illegal;
    }
    if (c == '#') break;
  }
  return DateValue(yylval) ? rules_.number : -1;
}

// After "/*" or "(*": a comment when the first star is followed by the
// closing character; else the opening character alone is the token.
int TRuleLexer::Comment(char close) {
  for (;;) {
    const int c = Take();
    if (c == '*') {
      if (Take() == close) return yylval = yytext, rules_.comment;
      break;
    }
    if (c == 0) break;
  }
  Back(yytext.size() - 1);
  yylval = yytext;
  return close == '/' ? rules_.slash : rules_.lparen;
}

TKeywordTable::TKeywordTable(const TEntry* entries, size_t count) {
  PAYROLL_ASSERT(count < 65536, "a keyword table of fewer than 65536 entries");
  // Placed by counting (a stable order by first letter, then length): each
  // run's size first, then where each run begins, then the words.
  std::vector<size_t> lengths(count);
  for (size_t i = 0; i < count; ++i) {
    const size_t length = std::strlen(entries[i].word);
    PAYROLL_ASSERT(length > 0 && length <= kLongest, "a keyword of 1 to 32 bytes");
    for (size_t k = 0; k < length; ++k)
      PAYROLL_ASSERT(entries[i].word[k] >= 'A' && entries[i].word[k] <= 'Z', "a keyword of ASCII capitals");
    lengths[i] = length;
    ++runs_[entries[i].word[0] - 'A'][length].end;
  }
  std::uint16_t begin = 0;
  for (auto& letter : runs_)
    for (TRun& run : letter) {
      const std::uint16_t size = run.end;
      run.begin = run.end = begin;  // end counts up as the run's words are placed
      begin = static_cast<std::uint16_t>(begin + size);
    }
  sorted_.resize(count);
  for (size_t i = 0; i < count; ++i) {
    TRun& run = runs_[entries[i].word[0] - 'A'][lengths[i]];
    sorted_[run.end++] = {std::string(entries[i].word, lengths[i]), entries[i].token};
  }
}

int TKeywordTable::Token(std::string_view word) const {
  if (word.empty() || word.size() > kLongest) return 0;
  auto upper = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; };
  const unsigned first = upper(static_cast<unsigned char>(word[0]));
  if (first < 'A' || first > 'Z') return 0;
  const TRun run = runs_[first - 'A'][word.size()];
  if (run.begin == run.end) return 0;
  // The run's words share the first letter and the length: each is
  // compared from the second byte, folded as it is read, and most names
  // part from every candidate there.  A byte past ASCII stays as it is
  // and so equals no keyword's capital.
  const size_t n = word.size();
  for (size_t e = run.begin; e < run.end; ++e) {
    const char* keyword = sorted_[e].first.data();
    size_t i = 1;
    while (i < n && keyword[i] == static_cast<char>(upper(static_cast<unsigned char>(word[i])))) ++i;
    if (i == n) return sorted_[e].second;
  }
  return 0;
}
