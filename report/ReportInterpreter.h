// TrbInterpretator: compiles report scripts (BEGIN..END, IF, WHILE, REPEAT,
// FOR, GOTO with numeric labels, assignments, procedure calls) into an op
// list and runs it.  Names, assignments and calls go to three virtual
// operations that the report's subclass overrides.  Calls platform/core and
// the expression parser.
//
// Op list: one byte string per line; an address is two bytes, low first.
//
//   first byte  rest of the line                 when run
//   1           address, condition (postfix)     condition = 0: jump, else next line
//   2           address                          jump
//   3           call (postfix)                   "EXIT(0)" (any case) ends the run;
//                                                otherwise evaluate and drop the value
//   other       name, one blank, expression      SetValue(name, value)
//
// Errors go to MemoErr as "Line <line>/<column>: <message>" with the source
// position of the word where compiling stopped (comments counted back in).
// Besides the syntax errors, a GOTO to a label that is never defined, more
// op lines than two address bytes reach and nesting deeper than kMaxNesting
// are reported; a running script stops when StopRequested says so, checked
// at every backward jump, so an endless loop can be ended.
//
// A run has a budget: more than kMaxScriptSteps op lines, a text of more
// than kMaxScriptText bytes (a value, or a part of an expression being
// worked out: a text doubled in a loop, many copies joined in one
// expression), or more than kMaxScriptMemory bytes of text held at once by
// the names the run has assigned raise EScriptBudget naming the script, so
// that no report script runs for ever or fills the memory.  The limits are
// far beyond what a report's script does for one band or object.
//
//   TMyInterpreter in;            // overrides GetValue/SetValue/DoFunction
//   in.PrepareScript(&src, &ops, &errs);
//   if (errs.Count() == 0) in.DoScript(&ops);
#pragma once

#include <utility>
#include <vector>

#include "platform/core/Exceptions.h"
#include "report/ReportParser.h"

class TStrings;

// A script stopped by its step or memory budget.
class EScriptBudget : public Exception {
 public:
  using Exception::Exception;
};

// Raised by the expression parser when a text it joins would pass
// kMaxScriptText; a running script reports it under its own name.
class ETextBudget : public EScriptBudget {
 public:
  using EScriptBudget::EScriptBudget;
};

class TrbInterpretator {
 public:
  static constexpr int kMaxNesting = 200;
  static constexpr int kMaxOpLines = 65536;
  static constexpr long long kMaxScriptSteps = 5000000;
  static constexpr size_t kMaxScriptText = 16u << 20;
  static constexpr size_t kMaxScriptMemory = 64u << 20;

  TrbInterpretator();
  virtual ~TrbInterpretator() = default;
  TrbInterpretator(const TrbInterpretator&) = delete;
  TrbInterpretator& operator=(const TrbInterpretator&) = delete;

  virtual void GetValue(const AnsiString& name, Variant& value) {}
  virtual void SetValue(const AnsiString& name, const Variant& value) {}
  virtual void DoFunction(const AnsiString& name, const Variant& p1, const Variant& p2,
                          const Variant& p3, Variant& value) {}
  // memoFrom and memoTo may be one list.
  virtual void PrepareScript(TStrings* memoFrom, TStrings* memoTo, TStrings* memoErr);
  // scriptName: the owner of the script (an object, band or page), named
  // in the error when the run exceeds its budget.
  virtual void DoScript(TStrings* memo, const AnsiString& scriptName = AnsiString());
  // Asked at every backward jump of a running script; true ends the run.
  virtual bool StopRequested() { return false; }

  // Runs a function splitter over the expression part of every op line.
  void SplitExpressions(TStrings* memo, TStrings* matchFuncs, TStrings* splitTo,
                        TrbVariables* variables);

  TrbParser& Parser() { return parser_; }

 private:
  TrbParser parser_;
};

// Skips bytes up to 32 and returns the following run of bytes above 32;
// pos (1-based) is left after it.
AnsiString GetWord(const AnsiString& text, int& pos);
AnsiString CopyFrom(const AnsiString& text, int pos);
