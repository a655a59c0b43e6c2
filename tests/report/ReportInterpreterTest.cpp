/*
 * Tests the script interpreter by compiling source lines into an op list with PrepareScript and
 * then running that list with DoScript against TTestInterpreter. TTestInterpreter keeps variables
 * in a map keyed by upper-cased names, logs each assignment under the name as written, logs each
 * function call, and can ask the run to stop. ScriptTest owns the source, op and error lists; each
 * test compiles first and runs the same ops after. The tests pin op encoding, control flow, error
 * texts with line and column, and step and text budgets that stop a run naming its owner. They
 * also cover nesting and op-count limits, double-byte text, SplitExpressions, and the GetWord and
 * CopyFrom helpers.
 */
#include "report/ReportInterpreter.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/core/AnsiText.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Strings.h"

namespace {

// Variables in a map (read upper-cased, as the parser asks), calls logged.
class TTestInterpreter : public TrbInterpretator {
 public:
  // An unknown name leaves value as the caller passed it. Because the lookup upper-cases the name,
  // Var("Y") reads what the script wrote as "y".
  void GetValue(const AnsiString& name, Variant& value) override {
    auto it = vars.find(AnsiUpperCase(name));
    if (it != vars.end()) value = it->second;
  }
  void SetValue(const AnsiString& name, const Variant& value) override {
    // Records the name before upper-casing, so a test can check that the spelling in the source is
    // kept.
    assigned.push_back(name);
    vars[AnsiUpperCase(name)] = value;
  }
  void DoFunction(const AnsiString& name, const Variant& p1, const Variant& p2, const Variant& p3,
                  Variant& value) override {
    // Joins the name and all three parameters with "|" and never sets value. For example,
    // ShowBand('Band1') logs "SHOWBAND('Band1'||)".
    calls.push_back(name + "(" + p1.AsString() + "|" + p2.AsString() + "|" + p3.AsString() + ")");
  }
  // Counts every call. With stopAfter 50, the fiftieth call returns true, which the endless-loop
  // test sees as backJumps 50 and N 50.
  bool StopRequested() override { return ++backJumps >= stopAfter; }

  std::map<AnsiString, Variant> vars;
  std::vector<AnsiString> assigned;
  std::vector<AnsiString> calls;
  int backJumps = 0;
  // Set high so no run stops unless a test lowers it.
  int stopAfter = 1000000;
};

struct ScriptTest : ::testing::Test {
  // Compiles the lines; returns the errors as one text.
  AnsiString Compile(std::initializer_list<const char*> lines) {
    // Cleared so a second Compile in the same test does not append to the earlier source.
    src.Clear();
    for (const char* l : lines) src.Add(l);
    // The source and op lists may be one list, as the shared-list test shows.
    in.PrepareScript(&src, &ops, &errs);
    return errs.Text();
  }
  void Run(std::initializer_list<const char*> lines) {
    // An ASSERT in a void helper returns only from Run. The calling test goes on, but DoScript is
    // skipped.
    ASSERT_EQ(Compile(lines), "");
    in.DoScript(&ops);
  }
  // The map's operator[] inserts an empty Variant for an unknown key, and the key must be
  // upper-case.
  double Var(const char* name) { return in.vars[name].AsDouble(); }

  TTestInterpreter in;
  TStringList src, ops, errs;
};

TEST_F(ScriptTest, AssignmentsKeepTheNameAsWritten) {
  Run({"BEGIN x := 1; y := x + 2 END"});
  ASSERT_EQ(ops.Count(), 2);
  // The op line keeps the target name as written.
  EXPECT_EQ(ops[0], "x 1 ");
  EXPECT_EQ(in.assigned, (std::vector<AnsiString>{"x", "y"}));
  EXPECT_DOUBLE_EQ(Var("Y"), 3);
}

TEST_F(ScriptTest, IfElseCompilesToFourLinesWithAddresses) {
  in.vars["A"] = 5;
  Run({"IF a > 1 THEN b := 1 ELSE b := 2"});
  ASSERT_EQ(ops.Count(), 4);
  // Compares only the leading three bytes of the first op line; the rest of that line is not
  // pinned.
  EXPECT_EQ(ops[0].substr(0, 3), std::string("\x01\x03\x00", 3));
  EXPECT_EQ(ops[2], std::string("\x02\x04\x00", 3));
  EXPECT_DOUBLE_EQ(Var("B"), 1);
  in.vars["A"] = 0;
  in.DoScript(&ops);
  EXPECT_DOUBLE_EQ(Var("B"), 2);
}

TEST_F(ScriptTest, LoopsRunTheirBodies) {
  in.vars["S"] = 0;
  Run({"FOR i := 1 TO 3 DO s := s + i"});
  EXPECT_DOUBLE_EQ(Var("S"), 6);
  // After the loop, the counter is one past the upper bound: 3 + 1 = 4.
  EXPECT_DOUBLE_EQ(Var("I"), 4);

  in.vars["I"] = 0;
  Run({"REPEAT i := i + 1 UNTIL i = 5"});
  EXPECT_DOUBLE_EQ(Var("I"), 5);

  in.vars["N"] = 0;
  Run({"begin", "  while n < 10 do", "  begin", "    n := n + 3;", "  end;", "end"});
  // The body adds 3 from 0, giving 3, 6, 9 and 12. Only then does n < 10 fail.
  EXPECT_DOUBLE_EQ(Var("N"), 12);
}

TEST_F(ScriptTest, GotoJumpsToItsLabel) {
  Run({"BEGIN x := 1; GOTO 10; x := 2; 10: y := x END"});
  EXPECT_DOUBLE_EQ(Var("X"), 1);
  EXPECT_DOUBLE_EQ(Var("Y"), 1);
  EXPECT_EQ(Compile({"GOTO x"}), "Line 1/6: \"goto\" label must be a number\r\n");
}

TEST_F(ScriptTest, AGotoToAMissingLabelIsReported) {
  EXPECT_EQ(Compile({"BEGIN", "  GOTO 20", "END"}), "Line 2/8: Label \"20\" is not defined\r\n");
}

TEST_F(ScriptTest, ProceduresArraysAndExit) {
  Run({"BEGIN NewPage; ShowBand('Band1'); a[2] := 7; exit; x := 1 END"});
  // A procedure with no arguments logs 0 as its first parameter. An indexed assignment becomes a
  // SETARRAY call with the array name, index and value.
  EXPECT_EQ(in.calls, (std::vector<AnsiString>{"NEWPAGE(0||)", "SHOWBAND('Band1'||)",
                                                "SETARRAY(a| 2| 7)"}));
  // count rather than operator[], so the check does not insert X; exit stops the run before x :=
  // 1.
  EXPECT_EQ(in.vars.count("X"), 0u);
}

TEST_F(ScriptTest, CommentsAreIgnoredAndErrorsKeepTheirSourceColumn) {
  in.vars["A"] = 2;
  Run({"BEGIN { set b", "  over two lines } b := a * 2; // done", "END"});
  EXPECT_DOUBLE_EQ(Var("B"), 4);
  // Column 18 counts the {why} comment, so columns refer to the source text, not to the text with
  // comments removed.
  EXPECT_EQ(Compile({"BEGIN {c} // x", "  IF a > 1 {why} b := 1", "END"}),
            "Line 2/18: Need \"then\" here\r\n");
}

TEST_F(ScriptTest, SyntaxErrorMessages) {
  struct Case {
    std::initializer_list<const char*> script;
    const char* error;
  } cases[] = {
      {{"IF a > 1 b := 1"}, "Line 1/10: Need \"then\" here\r\n"},
      {{"BEGIN x := 1 y := 2 END"}, "Line 1/14: Need \";\" or \"end\" here\r\n"},
      {{"WHILE 1 x := 1"}, "Line 1/9: Need \"do\" here\r\n"},
      {{"FOR i := 1 DOWNTO 3 DO x := 1"}, "Line 1/12: Need \"to\" here\r\n"},
      {{"REPEAT x := 1 x := 2 UNTIL 1"}, "Line 1/15: Need \";\" or \"until\" here\r\n"},
      {{"x 1"}, "Line 1/3: Need \":=\" here\r\n"},
      {{"x := (1 + 2"}, "Line 1/12: Need \")\" here\r\n"},
      {{"x := [a + 1"}, "Line 1/6: Need \"]\" here\r\n"},
      {{"x := f(1; 2)"}, "Line 1/9: Need \",\" or \")\" here\r\n"},
      {{"x := "}, "Line 1/6: Need an expression here\r\n"},
  };
  // Streams the first script line so a failing case can be told apart.
  for (const auto& c : cases) EXPECT_EQ(Compile(c.script), c.error) << *c.script.begin();
}

TEST_F(ScriptTest, EmptyAndTrailingSemicolons) {
  EXPECT_EQ(Compile({""}), "");
  EXPECT_EQ(ops.Count(), 0);
  EXPECT_EQ(Compile({"BEGIN x := 1; END"}), "");
  EXPECT_EQ(ops.Count(), 1);
  // Nested BEGIN blocks give one op per assignment, and a trailing "." after the last END is
  // accepted.
  EXPECT_EQ(Compile({"BEGIN BEGIN x := 1 END; y := 2 END."}), "");
  EXPECT_EQ(ops.Count(), 2);
}

TEST_F(ScriptTest, SourceAndOpListMayBeOneList) {
  src.Add("BEGIN x := 1;");
  src.Add("  IF x THEN y := 1 z := 2 END");
  in.PrepareScript(&src, &src, &errs);
  EXPECT_EQ(errs.Text(), "Line 2/20: Need \";\" or \"end\" here\r\n");
}

TEST_F(ScriptTest, AnEndlessLoopCanBeStopped) {
  in.stopAfter = 50;
  in.vars["N"] = 0;
  Run({"WHILE 1 DO n := n + 1"});
  EXPECT_EQ(in.backJumps, 50);
  EXPECT_DOUBLE_EQ(Var("N"), 50);
}

// An endless loop and a text doubled without end stop with an error that
// names the script's owner; a long but bounded script runs to its end.
TEST_F(ScriptTest, AScriptBeyondItsStepOrTextBudgetStopsNamingItsOwner) {
  // Large enough that only the budgets end these runs.
  in.stopAfter = 1 << 30;  // nobody presses Stop
  const struct {
    const char* script;
    const char* name;
    const char* message;
  } cases[] = {
      {"WHILE 1 DO n := n + 1", "Memo7", "“Memo7”的脚本执行超过 5000000 步，已停止运行（可能是死循环）。"},
      {"BEGIN 1: n := n + 1; GOTO 1 END", "", "脚本执行超过 5000000 步，已停止运行（可能是死循环）。"},
      {"BEGIN s := 'ab'; WHILE 1 DO s := s + s END", "Memo8", "“Memo8”的脚本生成的文本超过 16 MB，已停止运行。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    in.vars["N"] = 0;
    ASSERT_EQ(Compile({c.script}), "");
    try {
      // The second argument names the owner. An empty name gives the message without an owner.
      in.DoScript(&ops, c.name);
      ADD_FAILURE() << "ran to its end";
    } catch (const EScriptBudget& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  // Bounded work well inside the budget runs whole.
  in.vars["N"] = 0;
  in.vars["S"] = "";
  // 200,000 iterations stay inside the step budget, and 20 doublings of 'x' give 1 MB, under the
  // 16 MB text limit.
  ASSERT_EQ(Compile({"BEGIN FOR i := 1 TO 200000 DO n := n + i; s := 'x'; k := 0;",
                     "REPEAT s := s + s; k := k + 1 UNTIL k = 20 END"}), "");
  in.DoScript(&ops, "Memo9");
  // 1 + … + 200000 = 200000 × 200001 / 2 = 20,000,100,000.
  EXPECT_DOUBLE_EQ(Var("N"), 200000.0 * 200001 / 2);
  EXPECT_EQ(in.vars["S"].AsString().size(), 1u << 20);
}

// A run's texts are bounded as a whole: many names each holding a text
// under the value limit, and one expression joining copies whose result
// is no text at all, stop the run naming its owner; a text just at the
// value limit is still made.
TEST_F(ScriptTest, TheTextsARunHoldsOrJoinsAreBoundedAsAWhole) {
  in.stopAfter = 1 << 30;
  // s: 8 MB after 22 doublings of "ab".
  const std::string eightMb = "BEGIN s := 'ab'; k := 0; REPEAT s := s + s; k := k + 1 UNTIL k = 22; ";
  const struct {
    std::string script;
    const char* message;
    const char* lastAssigned;
  } cases[] = {
      {eightMb + "a := s; b := s; c := s; d := s; e := s; f := s; g := s; h := s END",
       "“Memo11”的脚本占用的内存超过 64 MB，已停止运行。", "g"},
      {eightMb + "x := (s + s + s) = '' END", "“Memo11”的脚本生成的文本超过 16 MB，已停止运行。", "k"},
      {eightMb + "IF (s + s + s) = '' THEN x := 1 END", "“Memo11”的脚本生成的文本超过 16 MB，已停止运行。", "k"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    // Cleared so one case's texts and logged names do not carry into the next.
    in.vars.clear();
    in.assigned.clear();
    ASSERT_EQ(Compile({c.script.c_str()}), "");
    try {
      in.DoScript(&ops, "Memo11");
      ADD_FAILURE() << "ran to its end";
    } catch (const EScriptBudget& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    // Case one: s plus a to g make eight 8 MB texts, which is 64 MB, so h is refused and g is
    // last. In the expression cases, s + s + s is 24 MB and is refused, so the REPEAT's k is last.
    ASSERT_FALSE(in.assigned.empty());
    EXPECT_EQ(in.assigned.back(), c.lastAssigned);
  }
  // Reassigning one name does not add up, and a 16 MB text is made.
  in.vars.clear();
  // t := s + s is exactly 16 MB. Reassigning it twenty times must not add up against the 64 MB
  // budget.
  ASSERT_EQ(Compile({(eightMb + "t := s + s; n := 0; REPEAT t := s + s; n := n + 1 UNTIL n = 20 END").c_str()}),
            "");
  in.DoScript(&ops, "Memo12");
  EXPECT_EQ(in.vars["T"].AsString().size(), 16u << 20);
  // Outside a script the parser names the expression.
  TrbParser parser;
  // Answers every name with the 16 MB text T.
  parser.OnGetValue = [&](const AnsiString&, Variant& v) { v = in.vars["T"]; };
  try {
    // 16 MB plus one byte passes the text limit, and the message names no owner.
    parser.Calc("[T] + 'x'");
    ADD_FAILURE() << "joined";
  } catch (const EScriptBudget& e) {
    EXPECT_EQ(e.Message(), "表达式生成的文本超过 16 MB，已停止运行。");
  }
}

TEST_F(ScriptTest, DeepNestingIsReportedNotOverflowed) {
  // 5,000 nested parentheses must give one error line, not exhaust the stack.
  std::string deep(5000, '(');
  deep = "x := " + deep + "1" + std::string(5000, ')');
  src.Clear();
  src.Add(deep);
  in.PrepareScript(&src, &ops, &errs);
  ASSERT_EQ(errs.Count(), 1);
  EXPECT_NE(errs[0].find("Nesting too deep"), std::string::npos);
}

TEST_F(ScriptTest, MoreOpLinesThanAddressesReachIsReported) {
  std::string text = "BEGIN";
  // Adds kMaxOpLines + 1 assignments, one more than the op list may hold. The ops stop at
  // kMaxOpLines.
  for (int i = 0; i <= TrbInterpretator::kMaxOpLines; ++i) text += " x:=1;";
  text += " END";
  src.Clear();
  src.Add(text);
  in.PrepareScript(&src, &ops, &errs);
  ASSERT_EQ(errs.Count(), 1);
  EXPECT_NE(errs[0].find("more than 65536 op lines"), std::string::npos) << errs[0];
  EXPECT_EQ(ops.Count(), TrbInterpretator::kMaxOpLines);
}

TEST_F(ScriptTest, DoubleByteTextInStringsAndComments) {
  // 0x7D ('}') as a trail byte must not end the comment early.
  Run({"BEGIN { \x81\x7D still a comment } x := '\x81\x7D' END"});
  EXPECT_EQ(in.vars["X"].AsString(), "\x81\x7D");
}

TEST_F(ScriptTest, SplitExpressionsFindsAggregateCallsInOpLines) {
  ASSERT_EQ(Compile({"BEGIN IF SUM([a]) > 1 THEN t := COUNT(Band1) + 1; SHOWBAND(MAX([b])) END"}), "");
  TStringList match, found;
  for (const char* f : {"SUM", "COUNT", "MAX"}) match.Add(f);
  // Three calls are found, one per matched name, and the first follows op order.
  in.SplitExpressions(&ops, &match, &found, nullptr);
  EXPECT_EQ(found.Count(), 3);
  EXPECT_EQ(found[0], "SUM([a])");
}

TEST(ScriptWords, GetWordAndCopyFrom) {
  AnsiString t = "  ab;c  d";
  int pos = 1;
  // GetWord skips leading spaces, splits only on spaces (so ";" stays in the word), and moves pos
  // past the word. CopyFrom returns the rest from pos, leading spaces included.
  EXPECT_EQ(GetWord(t, pos), "ab;c");
  EXPECT_EQ(CopyFrom(t, pos), "  d");
}

}  // namespace
