// TCustomLexer: line reading and the push-back buffer; see LexLib.h.
#include "sql/LexLib.h"

#include <algorithm>

#include "platform/core/Streams.h"

TCustomLexer::TCustomLexer(TStream* input) : yyinput(input) {}

bool TCustomLexer::FillPending() {
  if (streamEnd_ || !yyinput) return false;
  if (pendingPos_ > 0) {
    pending_.erase(0, pendingPos_);
    pendingPos_ = 0;
  }
  char chunk[16384];
  int n = yyinput->Read(chunk, sizeof chunk);
  if (n <= 0) {
    streamEnd_ = true;
    return false;
  }
  pending_.append(chunk, static_cast<size_t>(n));
  return true;
}

bool TCustomLexer::ReadLine() {
  if (pendingPos_ >= pending_.size() && !FillPending()) return false;
  // The line is built in place of the last one (its room kept).
  std::string& line = yyline;
  line.clear();
  for (;;) {
    size_t lf = pending_.find('\n', pendingPos_);
    if (lf != std::string::npos) {
      line.append(pending_, pendingPos_, lf - pendingPos_);
      pendingPos_ = lf + 1;
      break;
    }
    line.append(pending_, pendingPos_, std::string::npos);
    pendingPos_ = pending_.size();
    if (!FillPending()) break;  // the last line ends at the end of the input
  }
  if (!line.empty() && line.back() == '\r' ) {
    // A carriage return ends the line only before a line feed; at the very
    // end of the input it stays.
    if (pendingPos_ > 0 && pending_[pendingPos_ - 1] == '\n') line.pop_back();
  }
  ++yylineno;
  yycolno = 1;
  buf_.clear();
  buf_.reserve(line.size() + 1);
  buf_.push_back('\n');
  buf_.append(line.rbegin(), line.rend());
  return true;
}

int TCustomLexer::NextLineChar() {
  if (!ReadLine()) return 0;
  return get_char();  // a read line holds at least its line feed
}

void TCustomLexer::Back(size_t n) {
  n = std::min(n, yytext.size());
  for (size_t i = 0; i < n; ++i) {
    // The 0 that get_char gives at the end of the input took nothing from
    // it: pushing it back would move the column one to the left.
    if (yytext.back() != '\0' || !buf_.empty()) unget_char(static_cast<unsigned char>(yytext.back()));
    yytext.pop_back();
  }
}
