// The LR driver and the loading of its tables; see YaccLib.h.
#include "sql/YaccLib.h"

#include <bit>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include "platform/core/Exceptions.h"
#include "platform/core/Resources.h"
#include "sql/LexLib.h"

namespace {

// A table resource is little-endian 16-bit words; Decode fills a table
// with them (words, or pairs of words for YYA, YYG and YYR).  On a
// little-endian machine the words are already in memory order and are
// copied as they stand (a pair is two words, no padding).
std::int16_t Word(const unsigned char* p) {
  return static_cast<std::int16_t>(p[0] | (p[1] << 8));
}

static_assert(sizeof(TParseTables::Pair) == 4);

void Decode(const TResourceBlock& block, std::vector<std::int16_t>& out) {
  out.resize(block.size / 2);
  if constexpr (std::endian::native == std::endian::little) {
    if (!out.empty()) std::memcpy(out.data(), block.data, out.size() * 2);
  } else {
    for (size_t i = 0; i < out.size(); ++i) out[i] = Word(block.data + 2 * i);
  }
}

void Decode(const TResourceBlock& block, std::vector<TParseTables::Pair>& out) {
  out.resize(block.size / 4);
  if constexpr (std::endian::native == std::endian::little) {
    if (!out.empty()) std::memcpy(out.data(), block.data, out.size() * 4);
  } else {
    for (size_t i = 0; i < out.size(); ++i)
      out[i] = {Word(block.data + 4 * i), Word(block.data + 4 * i + 2)};
  }
}

std::unique_ptr<TParseTables> ReadTables(const AnsiString& prefix) {
  const char* const kNames[] = {"YYA", "YYG", "YYD", "YYAL", "YYAH", "YYGL", "YYGH", "YYR"};
  TResourceBlock blocks[8];
  for (int i = 0; i < 8; ++i) {
    blocks[i] = FindResource(prefix + kNames[i], RT_RCDATA);
    if (!blocks[i].data || blocks[i].size % 2 != 0) return nullptr;
  }
  // YYA, YYG and YYR hold pairs: a whole number of them.
  if (blocks[0].size % 4 || blocks[1].size % 4 || blocks[7].size % 4) return nullptr;
  auto t = std::make_unique<TParseTables>();
  Decode(blocks[0], t->yya);
  Decode(blocks[1], t->yyg);
  Decode(blocks[2], t->yyd);
  Decode(blocks[3], t->yyal);
  Decode(blocks[4], t->yyah);
  Decode(blocks[5], t->yygl);
  Decode(blocks[6], t->yygh);
  Decode(blocks[7], t->yyr);
  return t;
}

}  // namespace

bool CheckParseTables(const TParseTables& t) {
  const int states = t.StateCount();
  const int rules = static_cast<int>(t.yyr.size());
  if (states == 0 || t.yyal.size() != t.yyd.size() || t.yyah.size() != t.yyd.size() ||
      t.yygl.size() != t.yyd.size() || t.yygh.size() != t.yyd.size())
    return false;
  auto validRange = [](int lo, int hi, size_t n) {
    return lo > hi || (lo >= 1 && hi <= static_cast<int>(n));
  };
  for (int s = 0; s < states; ++s) {
    if (!validRange(t.yyal[s], t.yyah[s], t.yya.size()) ||
        !validRange(t.yygl[s], t.yygh[s], t.yyg.size()))
      return false;
    if (t.yyd[s] > 0 || -t.yyd[s] > rules) return false;
  }
  for (const auto& a : t.yya)
    if (a.value >= states || -a.value > rules) return false;
  for (const auto& g : t.yyg)
    if (g.symbol >= 0 || g.value < 0 || g.value >= states) return false;
  for (const auto& r : t.yyr)
    if (r.symbol < 0 || r.symbol >= TCustomParser::kStackLimit || r.value >= 0) return false;
  return true;
}

const TParseTables* LoadParseTables(const AnsiString& prefix) {
  static std::map<AnsiString, std::unique_ptr<TParseTables>> cache;
  // Every parse asks (a statement's and each of its expressions'): the
  // entries of the last two prefixes asked for answer without the search.
  // Entries never leave the map, so the pointers stay good.
  struct TRecent {
    const AnsiString* prefix = nullptr;
    const TParseTables* tables = nullptr;
  };
  static TRecent recent[2];
  for (const TRecent& r : recent)
    if (r.prefix != nullptr && *r.prefix == prefix) return r.tables;
  auto it = cache.find(prefix);
  if (it == cache.end()) {
    auto t = ReadTables(prefix);
    if (t && !CheckParseTables(*t)) t.reset();
    it = cache.emplace(prefix, std::move(t)).first;
  }
  recent[1] = recent[0];
  recent[0] = {&it->first, it->second.get()};
  return it->second.get();
}

TCustomParser::TCustomParser(const char* tablePrefix, std::initializer_list<int> skipTokens,
                             int illegalToken)
    : prefix_(tablePrefix), illegalToken_(illegalToken) {
  PAYROLL_ASSERT(skipTokens.size() <= kMaxSkipTokens, "at most kMaxSkipTokens skip tokens");
  for (int t : skipTokens) skipTokens_[skipCount_++] = t;
}

bool TCustomParser::IsSkipToken(int token) const {
  for (int i = 0; i < skipCount_; ++i)
    if (skipTokens_[i] == token) return true;
  return false;
}

bool TCustomParser::Push(int state, AnsiString&& value) {
  if (static_cast<int>(states_.size()) >= kStackLimit) {
    yyerror("yyparse stack overflow");
    return false;
  }
  states_.push_back(state);
  values_.push_back(std::move(value));
  return true;
}

int TCustomParser::yyparse() {
  const TParseTables* t = Tables();  // loaded tables stay for the life of the program
  if (!t) {
    yyerror("Parser resources not found");
    return 1;
  }
  yychar = -1;
  yynerrs = 0;
  yyerrflag = 0;
  states_.clear();
  values_.clear();
  states_.reserve(32);
  values_.reserve(32);
  yyval.text_.clear();
  // Stack entry k holds a state and the value of the symbol that led to it
  // (entry 0: the start state and "").  Values move: a shifted token's
  // from the scanner onto the stack, a reduction's left side into the
  // slot of its first right-side symbol, which is where yyv(1) already
  // lies when the action assigns nothing.
  int state = 0;
  states_.push_back(state);
  values_.emplace_back();
  // Blanks are the most common tokens read past: dropped where they wait.
  const int blank = yylexer->BlankToken();
  const bool dropBlanks = blank != 0 && IsSkipToken(blank);

  for (;;) {
    int action = 0;    // > 0 shift, < 0 reduce, 0 accept
    bool found = true;
    if (t->yyd[state] == 0 && yychar < 0) {
      do {
        if (dropBlanks) yylexer->DropBlanks();
        yychar = yylexer->yylex();
        if (yychar < 0) yychar = 0;
      } while (IsSkipToken(yychar));
      // The token's value stays in the scanner until it is shifted: the
      // scanner is not asked again before then.
      if (yychar == illegalToken_) found = false;
    }
    if (found && t->yyd[state] != 0) {
      action = t->yyd[state];
    } else if (found) {
      found = false;
      for (int k = t->yyal[state]; k <= t->yyah[state]; ++k) {
        if (t->yya[k - 1].symbol == yychar) {
          action = t->yya[k - 1].value;
          found = true;
          break;
        }
      }
    }

    if (!found) {
      // Syntax error.  The grammars hold no shifts on the error token, so
      // the first one ends the parse; the recovery steps stay for grammars
      // that do.
      if (yyerrflag == 0) {
        yyerror("syntax error");
        ++yynerrs;
      }
      if (yyerrflag < 3) {
        yyerrflag = 3;
        while (!states_.empty()) {
          int top = states_.back();
          for (int k = t->yyal[top]; k <= t->yyah[top]; ++k) {
            const auto& a = t->yya[k - 1];
            if (a.symbol == kErrorToken && a.value > 0) {
              state = a.value;
              if (!Push(state, AnsiString())) return 1;
              goto shifted;
            }
          }
          states_.pop_back();
          values_.pop_back();
        }
        return 1;
      }
      if (yychar == 0) return 1;
      yychar = -1;
      continue;
    }

    if (action > 0) {  // shift
      state = action;
      yychar = -1;
      if (yyerrflag > 0) --yyerrflag;
      // The look-ahead is spent: the scanner gives a new value with the
      // next token.
      if (!Push(state, std::move(yylexer->yylval))) return 1;
      continue;
    }
    if (action == 0) return 0;  // accept

    {  // reduce
      const int rule = -action;
      const auto& r = t->yyr[rule - 1];
      const size_t length = static_cast<size_t>(r.symbol);
      if (length > values_.size() - 1) return 1;  // cannot happen with checked tables
      yyflag = 0;
      valueBase_ = values_.size() - length;
      yyval.assigned_ = false;
      yyaction(rule);
      const size_t below = valueBase_;  // entries kept under the right side
      const int top = states_[below - 1];
      found = false;
      for (int k = t->yygl[top]; k <= t->yygh[top]; ++k) {
        if (t->yyg[k - 1].symbol == r.value) {
          state = t->yyg[k - 1].value;
          found = true;
          break;
        }
      }
      if (yyflag == 2) return 1;
      if (!found) {
        yyerror("syntax error");
        return 1;
      }
      states_.resize(below);
      if (length > 0) {
        // The left side takes the first right-side entry: its value is
        // yyv(1) unless the action assigned one.  The stack does not grow.
        if (yyval.assigned_) values_[below] = std::move(yyval.text_);
        values_.resize(below + 1);
        states_.push_back(state);
      } else if (!Push(state, yyval.assigned_ ? std::move(yyval.text_) : AnsiString())) {
        return 1;
      }
      continue;
    }
  shifted:;
  }
}
