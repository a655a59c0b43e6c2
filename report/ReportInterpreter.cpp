// TrbInterpretator: the script compiler (recursive descent over the script
// text) and the op-list runner.  Format of the op list in the header.
#include "report/ReportInterpreter.h"

#include <cstring>
#include <string>
#include <unordered_map>

#include "platform/core/AnsiText.h"
#include "platform/core/Exceptions.h"
#include "platform/core/NumFormat.h"
#include "platform/core/Strings.h"

namespace {

using uchar = unsigned char;
// Op codes stored as the first byte of an op line; any other first byte marks an assignment "name
// expression". Jump lines carry a two-byte target right after the code, and a conditional jump's
// condition follows those two bytes.
constexpr char kCondJump = 1, kJump = 2, kCall = 3;

// ASCII letters only, so a DBCS or other non-ASCII byte never starts an identifier.
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// The dot counts as an identifier character, so object.property reads as one designator.
bool IsIdentChar(char c) { return IsLetter(c) || IsDigit(c) || c == '_' || c == '.'; }

// Encodes an op line index as two bytes, low byte first: index 300 gives 0x2C then 0x01. Only the
// low 16 bits survive.
AnsiString Address(size_t index) {
  AnsiString a(2, '\0');
  a[0] = static_cast<char>(index & 0xFF);
  a[1] = static_cast<char>((index >> 8) & 0xFF);
  return a;
}

// Reads back the target that Address wrote at bytes 1 and 2 of a jump line, just after the op
// code; callers make sure the line has at least three bytes.
size_t AddressOf(const AnsiString& line) {
  return static_cast<uchar>(line[1]) | (static_cast<size_t>(static_cast<uchar>(line[2])) << 8);
}

// A condition is false when it is 0; Null and Unassigned count as 0.
bool IsZero(const Variant& v) {
  if (v.IsNull() || v.IsEmpty()) return true;
  return v.AsDouble() == 0;
}

// One PrepareScript: the text, the position, the emitted lines and labels.
class TScriptCompiler {
 public:
  // Joins the lines into one buffer, each ended by '\r' and with tabs turned to blanks. A buffer
  // offset therefore maps back to line and column through the source line lengths plus one (see
  // ErrorAt).
  TScriptCompiler(std::vector<AnsiString> source, const TrbParser& parser)
      : source_(std::move(source)), parser_(parser) {
    for (const AnsiString& line : source_) {
      for (char c : line) buf_ += c == '\t' ? ' ' : c;
      buf_ += '\r';
    }
  }

  // Parses the whole text as a single statement, usually a begin...end block, then resolves gotos
  // and converts every expression to postfix.
  void Compile() {
    Statement();
    FinalPass();
  }
  const std::vector<AnsiString>& Lines() const { return lines_; }
  const std::vector<AnsiString>& Errors() const { return errors_; }

 private:
  // ---- reading ----
  char Ch(size_t p) const { return p < buf_.size() ? buf_[p] : '\0'; }
  // A lead byte and its trail byte are stepped over together, so a trail byte that equals a quote,
  // brace or bracket is not read as one. A lead byte at the very end counts as a single byte.
  bool IsPair(size_t p) const { return IsDBCSLeadByte(static_cast<uchar>(Ch(p))) && p + 1 < buf_.size(); }

  // Cuts a comment that starts at p ("{...}" or "//..." through the line
  // end) out of the buffer; false when none starts there.
  bool CutComment(size_t p) {
    size_t end;
    if (Ch(p) == '{') {
      end = p + 1;
      while (end < buf_.size() && buf_[end] != '}') end += IsPair(end) ? 2 : 1;
      // An unclosed "{" comment runs to the end of the buffer.
      end = end < buf_.size() ? end + 1 : buf_.size();
    } else if (Ch(p) == '/' && Ch(p + 1) == '/') {
      end = buf_.find('\r', p);
      // A "//" comment also takes its line's '\r' with it.
      end = end == std::string::npos ? buf_.size() : end + 1;
    } else {
      return false;
    }
    // Records where the cut was and how long it was, so ErrorAt can add the removed bytes back
    // when it counts columns.
    comments_.emplace_back(p, end - p);
    buf_.erase(p, end - p);
    return true;
  }

  void SkipSpace() {
    while (pos_ < buf_.size()) {
      // Every byte up to blank, including '\r' and control bytes, counts as white space.
      if (static_cast<uchar>(buf_[pos_]) <= ' ') ++pos_;
      else if (!CutComment(pos_)) break;
    }
  }

  // The next run of non-blank bytes, upper-cased; " " at the end.
  AnsiString NextWord() {
    SkipSpace();
    wordStart_ = pos_;
    bool quoted = Ch(pos_) == '\'';
    // The loop stops only at a blank byte, so "x:=1;" is one word. Callers move pos_ back to
    // wordStart_ plus the length of the part they actually consume.
    while (pos_ < buf_.size() && static_cast<uchar>(buf_[pos_]) > ' ') {
      if (IsPair(pos_)) {
        pos_ += 2;
        continue;
      }
      // A comment glued to a word ends it, except in a word that starts with a quote.
      if (!quoted && CutComment(pos_)) continue;
      ++pos_;
    }
    AnsiString w = AnsiUpperCase(buf_.substr(wordStart_, pos_ - wordStart_));
    // " " stands for the end of the text, so w[0] is always readable.
    return w.empty() ? AnsiString(" ") : w;
  }

  // True when word begins with keyword kw standing alone ("END", "END;").
  static bool IsKeyword(const AnsiString& word, const char* kw) {
    size_t n = std::strlen(kw);
    char after = word.size() > n ? word[n] : '\0';
    // "END" and "END;" match END, while "ENDING", "END2" and "END_X" do not.
    return word.compare(0, n, kw) == 0 && !IsLetter(after) && !IsDigit(after) && after != '_';
  }

  // Consumes keyword kw when it is the next word; otherwise the position
  // is restored (the word stays the one an error names).
  bool Take(const char* kw) {
    size_t save = pos_;
    AnsiString w = NextWord();
    if (IsKeyword(w, kw)) {
      // Only the keyword's own bytes are consumed: "THEN;" leaves ";" to be read next.
      pos_ = wordStart_ + std::strlen(kw);
      return true;
    }
    pos_ = save;
    return false;
  }

  AnsiString Text(size_t from, size_t to) const { return AnsiString(buf_.substr(from, to - from)).Trim(); }

  // ---- errors ----
  void Error(const AnsiString& message) { ErrorAt(wordStart_, message); }

  void ErrorAt(size_t bufPos, const AnsiString& message) {
    // Only the first error is kept, and later calls just return. An empty message marks the
    // failure without adding any text.
    if (error_) return;
    error_ = true;
    if (message.empty()) return;
    size_t p = bufPos;
    // Comment bytes cut before this offset are added back, so the position refers to the original
    // text.
    for (const auto& [start, length] : comments_)
      if (start <= bufPos) p += length;
    size_t total = 0;
    for (const AnsiString& s : source_) total += s.size() + 1;
    if (total > 0 && p >= total) p = total - 1;  // at the end: the last line's end
    int line = 1;
    size_t col = p + 1;
    for (const AnsiString& s : source_) {
      if (col <= s.size() + 1) break;
      col -= s.size() + 1;
      ++line;
    }
    errors_.push_back("Line " + IntToStr(line) + "/" + IntToStr(static_cast<long long>(col)) + ": " + message);
  }

  // ---- emitting ----
  size_t Emit(const AnsiString& line) {
    // On overflow the returned index equals lines_.size(), one past the end; Patch and Goto check
    // for that before using it.
    if (lines_.size() >= static_cast<size_t>(TrbInterpretator::kMaxOpLines)) {
      Error("Script too long: more than " + IntToStr(TrbInterpretator::kMaxOpLines) + " op lines");
      return lines_.size();
    }
    lines_.push_back(line);
    return lines_.size() - 1;
  }
  void Patch(size_t line, size_t address) {
    // Overwrites the two placeholder bytes after the op code with the target. A line index past
    // the end, from a refused Emit, is ignored.
    if (line < lines_.size()) lines_[line].replace(1, 2, Address(address));
  }

  struct TDepth {
    // Counts nesting while a Statement or Factor call is active. Going past kMaxNesting records an
    // error, and the callers stop descending because they check error_ right after.
    explicit TDepth(TScriptCompiler& c) : c_(c) {
      if (++c_.depth_ > TrbInterpretator::kMaxNesting) c_.Error("Nesting too deep here");
    }
    ~TDepth() { --c_.depth_; }
    TScriptCompiler& c_;
  };

  // ---- statements ----
  void Statement() {
    TDepth depth(*this);
    if (error_) return;
    size_t start = pos_;
    // A label such as "10:" records itself and then parses the statement it labels.
    if (Label()) return;
    AnsiString w = NextWord();
    if (IsKeyword(w, "BEGIN")) {
      pos_ = wordStart_ + 5;
      Block();
    } else if (IsKeyword(w, "IF")) {
      pos_ = wordStart_ + 2;
      If();
    } else if (IsKeyword(w, "WHILE")) {
      pos_ = wordStart_ + 5;
      While();
    } else if (IsKeyword(w, "REPEAT")) {
      pos_ = wordStart_ + 6;
      Repeat();
    } else if (IsKeyword(w, "FOR")) {
      pos_ = wordStart_ + 3;
      For();
    } else if (IsKeyword(w, "GOTO")) {
      pos_ = wordStart_ + 4;
      Goto();
    } else if (w == " " || w[0] == ';' || IsKeyword(w, "END") || IsKeyword(w, "UNTIL") ||
               IsKeyword(w, "ELSE")) {
      // A terminator or the end of the text means an empty statement. pos_ goes back so the caller
      // sees the ";", END, UNTIL or ELSE.
      pos_ = start;  // empty statement
    } else {
      pos_ = start;
      AssignmentOrCall();
    }
  }

  // "digits :" before a statement (not ":=").
  bool Label() {
    SkipSpace();
    size_t p = pos_;
    while (IsDigit(Ch(p))) ++p;
    if (p == pos_) return false;
    AnsiString digits = buf_.substr(pos_, p - pos_);
    while (Ch(p) == ' ' || Ch(p) == '\r') ++p;
    // Digits followed by ":=" are not a label.
    if (Ch(p) != ':' || Ch(p + 1) == '=') return false;
    AnsiString name = digits + ":";
    bool known = false;
    for (const auto& l : labels_) known = known || l.first == name;
    // A label defined twice keeps its first op line. A label points at the next line to be
    // emitted, which is the first op of the statement it labels.
    if (!known) labels_.emplace_back(name, lines_.size());
    pos_ = p + 1;
    Statement();
    return true;
  }

  void Block() {
    while (!error_) {
      Statement();
      if (error_) return;
      AnsiString w = NextWord();
      if (w[0] == ';') {
        // Only the ";" is consumed when it is glued to the next word.
        pos_ = wordStart_ + 1;
      } else if (IsKeyword(w, "END")) {
        pos_ = wordStart_ + 3;
        return;
      } else {
        Error("Need \";\" or \"end\" here");
      }
    }
  }

  void If() {
    // The condition is checked for syntax only and kept as written; FinalPass turns it into
    // postfix.
    size_t from = pos_;
    Expression();
    if (error_) return;
    AnsiString cond = Text(from, pos_);
    if (!Take("THEN")) return Error("Need \"then\" here");
    // Two blanks hold the jump target until the branch length is known. The jump is taken when the
    // condition is zero, which skips the then-branch.
    size_t cj = Emit(AnsiString(1, kCondJump) + "  " + cond);
    Statement();
    if (error_) return;
    if (Take("ELSE")) {
      // "if a then b:=1 else b:=2" becomes: 0 jump-if-zero to 3 on "a", 1 "b 1", 2 jump to 4, 3 "b
      // 2".
      size_t j = Emit(AnsiString(1, kJump) + "  ");
      Patch(cj, lines_.size());
      Statement();
      Patch(j, lines_.size());
    } else {
      Patch(cj, lines_.size());
    }
  }

  void While() {
    size_t from = pos_;
    Expression();
    if (error_) return;
    AnsiString cond = Text(from, pos_);
    if (!Take("DO")) return Error("Need \"do\" here");
    // "while i<3 do i:=i+1" becomes: 0 jump-if-zero to 3 on "i<3", 1 "i i+1", 2 jump to 0.
    size_t cj = Emit(AnsiString(1, kCondJump) + "  " + cond);
    Statement();
    if (error_) return;
    Emit(AnsiString(1, kJump) + Address(cj));
    Patch(cj, lines_.size());
  }

  void Repeat() {
    // The until condition jumps back here while it is zero. The body therefore runs at least once
    // and repeats until the condition is non-zero.
    size_t start = lines_.size();
    while (!error_) {
      Statement();
      if (error_) return;
      AnsiString w = NextWord();
      if (w[0] == ';') {
        pos_ = wordStart_ + 1;
      } else if (IsKeyword(w, "UNTIL")) {
        pos_ = wordStart_ + 5;
        size_t from = pos_;
        Expression();
        if (error_) return;
        Emit(AnsiString(1, kCondJump) + Address(start) + Text(from, pos_));
        return;
      } else {
        Error("Need \";\" or \"until\" here");
      }
    }
  }

  void For() {
    SkipSpace();
    size_t from = pos_;
    if (!Designator()) return Error("Need \":=\" here");
    AnsiString var = Text(from, pos_);
    AnsiString w = NextWord();
    if (w.compare(0, 2, ":=") != 0) return Error("Need \":=\" here");
    pos_ = wordStart_ + 2;
    from = pos_;
    Expression();
    if (error_) return;
    // "for i:=1 to n do s:=s+i" becomes: 0 "i 1", 1 jump-if-zero to 5 on "i<=n", 2 "s s+i", 3 "i
    // i+1", 4 jump to 1. The bound is evaluated again on every pass.
    Emit(var + " " + Text(from, pos_));
    if (!Take("TO")) return Error("Need \"to\" here");
    from = pos_;
    Expression();
    if (error_) return;
    AnsiString bound = Text(from, pos_);
    if (!Take("DO")) return Error("Need \"do\" here");
    size_t cj = Emit(AnsiString(1, kCondJump) + "  " + var + "<=" + bound);
    Statement();
    if (error_) return;
    Emit(var + " " + var + "+1");
    Emit(AnsiString(1, kJump) + Address(cj));
    Patch(cj, lines_.size());
  }

  void Goto() {
    SkipSpace();
    wordStart_ = pos_;
    size_t p = pos_;
    while (IsDigit(Ch(p))) ++p;
    if (p == pos_) return Error("\"goto\" label must be a number");
    // The label's digits stay in the line until FinalPass replaces them with the label's address,
    // so a label may be defined after the goto.
    size_t line = Emit(AnsiString(1, kJump) + buf_.substr(pos_, p - pos_));
    // The buffer position is kept so an undefined label's error can point at the goto.
    if (line < lines_.size()) gotos_.emplace_back(line, pos_);
    pos_ = p;
  }

  void AssignmentOrCall() {
    SkipSpace();
    size_t from = pos_;
    AnsiString index;
    size_t nameEnd = 0;
    if (Designator(&nameEnd, &index)) {
      AnsiString target = Text(from, pos_);
      AnsiString w = NextWord();
      if (w.compare(0, 2, ":=") == 0) {
        pos_ = wordStart_ + 2;
        size_t exprFrom = pos_;
        Expression();
        if (error_) return;
        AnsiString e = Text(exprFrom, pos_);
        if (nameEnd) {
          AnsiString name = Text(from, nameEnd);
          // An element assignment a[i] := e becomes the call SETARRAY(a, i, e).
          Emit(AnsiString(1, kCall) + "SETARRAY(" + name + ", " + index + ", " + e + ")");
        } else {
          Emit(target + " " + e);
        }
        return;
      }
      if (w == " " || w[0] == ';' || IsKeyword(w, "END") || IsKeyword(w, "ELSE") ||
          IsKeyword(w, "UNTIL")) {
        pos_ = wordStart_;
        // A bare name used as a statement becomes a call with the single argument 0, so "exit"
        // becomes exit(0).
        Emit(AnsiString(1, kCall) + target + "(0)");
        return;
      }
      return Error("Need \":=\" here");
    }
    pos_ = from;
    Expression();
    if (error_) return;
    // Anything else, such as f(x), is compiled as a call whose value is discarded.
    Emit(AnsiString(1, kCall) + Text(from, pos_));
  }

  // letter {letter | digit | . | _} ["[" expression "]"]; not followed by
  // "(".  nameEnd/index report an element designator a[i].
  bool Designator(size_t* nameEnd = nullptr, AnsiString* index = nullptr) {
    size_t p = pos_;
    if (!IsLetter(Ch(p))) return false;
    while (IsIdentChar(Ch(p))) ++p;
    // A name directly followed by "(" is a function call, not a designator; no blank is skipped
    // before the check.
    if (Ch(p) == '(') return false;
    pos_ = p;
    if (Ch(p) == '[') {
      size_t end = pos_;
      ++pos_;
      size_t from = pos_;
      Expression();
      // Returns true even on error, so callers take the designator path and then stop on error_.
      if (error_) return true;
      SkipSpace();
      if (Ch(pos_) != ']') {
        wordStart_ = pos_;
        Error("Need \"]\" here");
        return true;
      }
      if (nameEnd) *nameEnd = end;
      if (index) *index = Text(from, pos_);
      ++pos_;
    }
    return true;
  }

  // ---- expressions (syntax only; the text is kept as written) ----
  void Expression() {
    Simple();
    if (error_) return;
    SkipSpace();
    char c = Ch(pos_);
    // At most one relational operator is read: for "a<b<c" this parses "a<b" and leaves "<c" to
    // the caller.
    if (c == '=' || c == '<' || c == '>') {
      ++pos_;
      if ((c == '<' && (Ch(pos_) == '=' || Ch(pos_) == '>')) || (c == '>' && Ch(pos_) == '='))
        ++pos_;
      Simple();
    }
  }

  bool WordOperator(const char* kw) {
    SkipSpace();
    size_t n = std::strlen(kw);
    for (size_t k = 0; k < n; ++k)
      if ((Ch(pos_ + k) & ~0x20) != kw[k]) return false;
    // "ORDER" or "AND_X" is a name, not an operator.
    if (IsIdentChar(Ch(pos_ + n))) return false;
    pos_ += n;
    return true;
  }

  void Simple() {
    Term();
    if (error_) return;
    SkipSpace();
    // The operators are parsed right-recursively. Only syntax is checked here, so the grouping
    // this produces does not matter.
    if (Ch(pos_) == '+' || Ch(pos_) == '-') {
      ++pos_;
      Simple();
    } else if (WordOperator("OR")) {
      Simple();
    }
  }

  void Term() {
    Factor();
    if (error_) return;
    SkipSpace();
    if (Ch(pos_) == '*' || Ch(pos_) == '/') {
      ++pos_;
      Term();
    } else if (WordOperator("AND") || WordOperator("MOD")) {
      Term();
    }
  }

  void Factor() {
    TDepth depth(*this);
    if (error_) return;
    SkipSpace();
    wordStart_ = pos_;
    char c = Ch(pos_);
    if (c == '(') {
      ++pos_;
      Expression();
      if (error_) return;
      SkipSpace();
      wordStart_ = pos_;
      if (Ch(pos_) != ')') return Error("Need \")\" here");
      ++pos_;
    } else if (c == '[') {
      Bracketed();
    } else if (c == '+' || c == '-') {
      ++pos_;
      Factor();
    } else if (WordOperator("NOT")) {
      Factor();
    } else if (c == '\'') {
      ++pos_;
      while (true) {
        if (pos_ >= buf_.size()) return Error("Need \"'\" here");
        if (IsPair(pos_)) {
          pos_ += 2;
          continue;
        }
        // A doubled quote '' inside the string stands for one quote and does not end it.
        if (buf_[pos_++] != '\'') continue;
        if (Ch(pos_) != '\'') break;
        ++pos_;
      }
    } else if (IsDigit(c)) {
      while (IsDigit(Ch(pos_))) ++pos_;
      // "1." leaves the dot unread, because a fraction needs a digit after it.
      if (Ch(pos_) == '.' && IsDigit(Ch(pos_ + 1))) {
        ++pos_;
        while (IsDigit(Ch(pos_))) ++pos_;
      }
    } else if (IsLetter(c)) {
      // Designator fails here only when "(" follows the name, so the loop below leaves pos_ on "("
      // for Arguments.
      if (Designator()) return;
      while (IsIdentChar(Ch(pos_))) ++pos_;
      Arguments();
    } else {
      Error("Need an expression here");
    }
  }

  void Arguments() {  // pos on "(" after a function name
    ++pos_;
    SkipSpace();
    if (Ch(pos_) == ')') {
      ++pos_;
      return;
    }
    while (!error_) {
      Expression();
      if (error_) return;
      SkipSpace();
      wordStart_ = pos_;
      if (Ch(pos_) == ')') {
        ++pos_;
        return;
      }
      if (Ch(pos_) != ',') return Error("Need \",\" or \")\" here");
      ++pos_;
    }
  }

  // "[...]" with brackets balanced outside quotes.
  void Bracketed() {
    // Quotes of one kind inside quotes of the other kind are plain text. Nested brackets must
    // balance before the closing one ends the factor; if none does, the error names the "[" that
    // Factor marked.
    int depth = 0;
    bool single = false, dbl = false;
    for (size_t p = pos_; p < buf_.size(); ++p) {
      if (IsPair(p)) {
        ++p;
        continue;
      }
      char c = buf_[p];
      if (c == '\'' && !dbl) single = !single;
      else if (c == '"' && !single) dbl = !dbl;
      else if (!single && !dbl && c == '[') ++depth;
      else if (!single && !dbl && c == ']' && --depth == 0) {
        pos_ = p + 1;
        return;
      }
    }
    Error("Need \"]\" here");
  }

  // ---- after the statements ----
  void FinalPass() {
    // The buffer is no longer needed: goto positions still map to lines through comments_ and
    // source_.
    buf_.clear();
    for (const auto& [line, at] : gotos_) {
      AnsiString name = lines_[line].substr(1) + ":";
      bool found = false;
      for (const auto& [label, index] : labels_) {
        if (label == name) {
          lines_[line] = AnsiString(1, kJump) + Address(index);
          found = true;
          break;
        }
      }
      if (!found) {
        bool wasError = error_;
        // error_ is cleared for a moment so ErrorAt records this message even after an earlier
        // error, which means every undefined label is reported.
        error_ = false;
        ErrorAt(at, "Label \"" + name.substr(0, name.size() - 1) + "\" is not defined");
        error_ = error_ || wasError;
      }
    }
    for (AnsiString& line : lines_) {
      try {
        switch (line[0]) {
          case kJump: break;
          // Only the expression goes through the parser; the three header bytes, op code and
          // target, stay as they are.
          case kCondJump: line = line.substr(0, 3) + parser_.ToPostfix(line.substr(3)); break;
          case kCall: line = line.substr(0, 1) + parser_.ToPostfix(line.substr(1)); break;
          default: {
            size_t blank = line.find(' ');
            // An assignment keeps "name " and converts what follows it.
            line = line.substr(0, blank + 1) + parser_.ToPostfix(line.substr(blank + 1));
          }
        }
      } catch (const EParserError& e) {
        // Parser messages carry no line prefix, and the failing op line keeps its infix text.
        errors_.push_back(e.Message());
        error_ = true;
      }
    }
  }

  std::vector<AnsiString> source_;
  const TrbParser& parser_;
  std::string buf_;
  size_t pos_ = 0;
  size_t wordStart_ = 0;
  bool error_ = false;
  int depth_ = 0;
  std::vector<std::pair<size_t, size_t>> comments_;  // buffer start, byte count
  std::vector<std::pair<AnsiString, size_t>> labels_;  // "10:", op line
  std::vector<std::pair<size_t, size_t>> gotos_;       // op line, buffer position
  std::vector<AnsiString> lines_;
  std::vector<AnsiString> errors_;
};

}  // namespace

// The parser's name and function hooks call the virtual GetValue and DoFunction, so a derived
// interpreter answers them at evaluation time.
TrbInterpretator::TrbInterpretator() {
  parser_.OnGetValue = [this](const AnsiString& name, Variant& value) { GetValue(name, value); };
  parser_.OnFunction = [this](const AnsiString& name, const Variant& p1, const Variant& p2,
                              const Variant& p3, Variant& value) { DoFunction(name, p1, p2, p3, value); };
}

// The op lines are written even when errors were found, so memoErr, not memoTo, tells whether the
// script compiled.
void TrbInterpretator::PrepareScript(TStrings* memoFrom, TStrings* memoTo, TStrings* memoErr) {
  std::vector<AnsiString> source;
  for (int i = 0; i < memoFrom->Count(); ++i) source.push_back(memoFrom->Get(i));
  memoTo->Clear();
  memoErr->Clear();
  TScriptCompiler compiler(std::move(source), parser_);
  compiler.Compile();
  for (const AnsiString& line : compiler.Lines()) memoTo->Add(line);
  for (const AnsiString& e : compiler.Errors()) memoErr->Add(e);
}

namespace {

// The name that budget messages give the script, with a generic title when the name is empty.
AnsiString ScriptTitle(const AnsiString& scriptName) {
  return scriptName.empty() ? AnsiString("脚本") : AnsiString("“" + scriptName + "”的脚本");
}

[[noreturn]] void TextBeyondBudget(const AnsiString& scriptName) {
  // The limit is shown in MiB, the byte count shifted right by 20.
  throw EScriptBudget(ScriptTitle(scriptName) + "生成的文本超过 " +
                      IntToStr(static_cast<long long>(TrbInterpretator::kMaxScriptText >> 20)) + " MB，已停止运行。");
}

// A value the script made, refused when it is text beyond the budget.
const Variant& WithinBudget(const Variant& value, const AnsiString& scriptName) {
  if (value.IsString() && value.AsString().size() > TrbInterpretator::kMaxScriptText) TextBeyondBudget(scriptName);
  return value;
}

// The text a run's assignments hold at once: per name, as the script
// spells it, the size of the text last assigned to it.  (A name spelled
// two ways counts twice: the budget errs towards stopping early, not late.)
class TScriptMemory {
 public:
  void Assigned(const AnsiString& name, const Variant& value, const AnsiString& scriptName) {
    const size_t size = value.IsString() ? value.AsString().size() : 0;
    // Skipping non-text values while nothing is held keeps the map empty for scripts that only
    // handle numbers.
    if (size == 0 && total_ == 0) return;  // numbers only so far: nothing held
    size_t& held = held_[name];
    // Replaces the name's previous share. Assigning 'abc' to s gives a total of 3; then 'de' to s
    // gives 3-3+2 = 2; then 5 to t leaves 2.
    total_ = total_ - held + size;
    held = size;
    if (total_ > TrbInterpretator::kMaxScriptMemory)
      throw EScriptBudget(ScriptTitle(scriptName) + "占用的内存超过 " +
                          IntToStr(static_cast<long long>(TrbInterpretator::kMaxScriptMemory >> 20)) +
                          " MB，已停止运行。");
  }

 private:
  std::unordered_map<std::string, size_t> held_;
  size_t total_ = 0;
};

}  // namespace

// Runs a compiled op list from its first line. The run ends past the last line, on an EXIT(0)
// call, or on a stop request seen at a backward jump; budget overruns throw EScriptBudget.
void TrbInterpretator::DoScript(TStrings* memo, const AnsiString& scriptName) {
  size_t i = 0;
  // Counts every executed op line, jumps included, so an endless loop fails after kMaxScriptSteps.
  long long steps = 0;
  TScriptMemory memory;
  // A text the parser refused while joining it is this script's.
  const auto calc = [&](const AnsiString& postfix) {
    try {
      return parser_.CalcPostfix(postfix);
    } catch (const ETextBudget&) {
      TextBeyondBudget(scriptName);
    }
  };
  while (i < static_cast<size_t>(memo->Count())) {
    if (++steps > kMaxScriptSteps)
      throw EScriptBudget(ScriptTitle(scriptName) + "执行超过 " + IntToStr(kMaxScriptSteps) +
                          " 步，已停止运行（可能是死循环）。");
    AnsiString line = memo->Get(static_cast<int>(i));
    size_t next = i + 1;
    if (line.empty()) {
      i = next;
      continue;
    }
    switch (line[0]) {
      case kCondJump:
      case kJump:
        if (line.size() < 3) throw EParserError("Broken jump in script line " + IntToStr(static_cast<long long>(i)));
        // A conditional jump goes to its target only when the condition is zero, Null or
        // Unassigned; otherwise execution falls through. A target at or past the end ends the run.
        if (line[0] == kJump || IsZero(calc(line.substr(3)))) next = AddressOf(line);
        break;
      case kCall: {
        AnsiString call = line.substr(1);
        // Compared on the line text in any case; the call itself is not evaluated.
        if (AnsiUpperCase(call) == "EXIT(0)") return;
        // The call's value is discarded after the text budget check.
        WithinBudget(calc(call), scriptName);
        break;
      }
      default: {
        // The name is everything before the first blank. A line with no blank takes the whole line
        // as the name and an empty expression.
        size_t blank = line.find(' ');
        AnsiString name = line.substr(0, blank);
        AnsiString expr = blank == std::string::npos ? AnsiString() : AnsiString(line.substr(blank + 1));
        const Variant value = calc(expr);
        WithinBudget(value, scriptName);
        // Memory is counted before the value is stored, so a script over budget stops before
        // SetValue runs.
        memory.Assigned(name, value, scriptName);
        SetValue(name, value);
      }
    }
    // Stop requests are polled only on jumps back or onto the same line, once per loop pass.
    // Straight-line code runs to its end without a poll.
    if (next <= i && StopRequested()) return;
    i = next;
  }
}

// Hands each op line's expression part to a TrbFunctionSplitter built over matchFuncs, splitTo and
// variables; jump lines have no expression.
void TrbInterpretator::SplitExpressions(TStrings* memo, TStrings* matchFuncs, TStrings* splitTo,
                                        TrbVariables* variables) {
  TrbFunctionSplitter splitter(matchFuncs, splitTo, variables);
  for (int i = 0; i < memo->Count(); ++i) {
    AnsiString line = memo->Get(i);
    if (line.empty()) continue;
    switch (line[0]) {
      // The min keeps a conditional line shorter than three bytes from making substr throw.
      case kCondJump: splitter.Split(line.substr(std::min<size_t>(3, line.size()))); break;
      case kJump: break;
      case kCall: splitter.Split(line.substr(1)); break;
      default: {
        size_t blank = line.find(' ');
        // An assignment line without a blank has no expression to split.
        if (blank != std::string::npos) splitter.Split(line.substr(blank + 1));
      }
    }
  }
}

// pos is 1-based, as with SubString. The function skips bytes up to blank, returns the following
// run of bytes above blank and leaves pos on the byte after it: "  ab cd" with pos 1 returns "ab"
// with pos 5. At the end of the text it returns an empty word.
AnsiString GetWord(const AnsiString& text, int& pos) {
  int n = text.Length();
  while (pos <= n && static_cast<uchar>(text[static_cast<size_t>(pos - 1)]) <= ' ') ++pos;
  int start = pos;
  while (pos <= n && static_cast<uchar>(text[static_cast<size_t>(pos - 1)]) > ' ') ++pos;
  return text.SubString(start, pos - start);
}

// The rest of the text from 1-based pos: "abcdef" with pos 3 gives "cdef".
AnsiString CopyFrom(const AnsiString& text, int pos) { return text.SubString(pos, text.Length() - pos + 1); }
