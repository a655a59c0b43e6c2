// The filter evaluator: null rules inside and outside a query, LIKE,
// partial and case-insensitive compares, IN, NOT, constants of every
// type, and comparisons that cannot be made.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Udb/DBLogger.h"
#include "Udb/filter/FilterEval.h"
#include "UdbTestSupport.h"
#include "platform/core/DateTime.h"

namespace {

// Name, Age, Qty (smallint), Start (time), Note, Active, HireDate.
TFilterFieldList Fields() {
  // The field order must match the values array in Passes, where Name is 0, Age is 1 and HireDate
  // is 6.
  TFilterFieldList f;
  f.Add("Name", ftString, 20);
  f.Add("Age", ftInteger);
  f.Add("Qty", ftSmallint);
  f.Add("Start", ftTime);
  f.Add("Note", ftString, 20);
  f.Add("Active", ftBoolean);
  f.Add("HireDate", ftDate);
  return f;
}

// Every field starts null, and each helper sets only one of them.
struct Row {
  Variant name = Variant::Null(), age = Variant::Null(), qty = Variant::Null(),
          start = Variant::Null(), note = Variant::Null(), active = Variant::Null(),
          hired = Variant::Null();
};

Row Named(const char* name) {
  Row r;
  r.name = Variant(name);
  return r;
}
Row Aged(Variant age) {
  Row r;
  r.age = age;
  return r;
}

bool Passes(const AnsiString& filter, const Row& row, TFilterOptions options = TFilterOptions(),
            bool inQuery = false) {
  // The list is built once and shared. The parser keeps a pointer to it, so it must outlive every
  // parser.
  static const TFilterFieldList fields = Fields();
  TUdbExprParser eval(&fields, filter, options);
  // Without a key compare function, a string comparison raises error 10065, as a later test shows.
  eval.SetKeyCompare(AnsiKeySort);
  eval.SetInQuery(inQuery);
  const Variant values[] = {row.name, row.age, row.qty, row.start, row.note, row.active, row.hired};
  // The reader maps a field index to the values array, which it captures by reference and which
  // lives until EvaluateTree returns.
  eval.SetFieldValueReader([&](int i) { return values[i]; });
  // BuildStack has to run before EvaluateTree.
  eval.BuildStack();
  return eval.EvaluateTree();
}

}  // namespace

TEST(TUdbExprParser, NullFieldRulesDifferInsideAndOutsideAQuery) {
  struct Case {
    const char* filter;
    bool outside, inside;
  };
  // Outside a query, a null Age passes < and <=, as if null sorted below every number. Inside a
  // query, only <> and "is null" pass.
  const Case cases[] = {
      {"Age < 30", true, false},  {"Age <= 30", true, false}, {"Age > 30", false, false},
      {"Age >= 30", false, false}, {"Age = 30", false, false},  {"Age <> 30", true, true},
      {"Age is null", true, true}, {"Age is not null", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Passes(c.filter, Aged(Variant::Null())), c.outside) << c.filter;
    EXPECT_EQ(Passes(c.filter, Aged(Variant::Null()), {}, true), c.inside) << c.filter << " in a query";
  }
}

TEST(TUdbExprParser, NotRejectsExactlyWhatItsConditionAccepts) {
  // For every age and both modes, NOT must give the opposite of its operand. This includes a null
  // Age inside a query, where both "Age > 30" and "Age < 30" fail, so both negations pass.
  for (Variant age : {Variant::Null(), Variant(29), Variant(30), Variant(31)}) {
    for (bool inQuery : {false, true}) {
      bool plain = Passes("Age > 30", Aged(age), {}, inQuery);
      EXPECT_NE(Passes("NOT (Age > 30)", Aged(age), {}, inQuery), plain) << VarToStr(age);
      bool lower = Passes("Age < 30", Aged(age), {}, inQuery);
      EXPECT_NE(Passes("not Age < 30", Aged(age), {}, inQuery), lower) << VarToStr(age);
    }
  }
}

TEST(TUdbExprParser, LikeIsCaseSensitiveWithOrWithoutTheOption) {
  const TFilterOptions ci{foCaseInsensitive};
  for (TFilterOptions options : {TFilterOptions(), ci}) {
    EXPECT_TRUE(Passes("Name LIKE 'Sm%'", Named("Smith"), options));
    EXPECT_FALSE(Passes("Name LIKE 'Sm%'", Named("smith"), options));
    // Row() leaves Name null, and a null never matches a pattern.
    EXPECT_FALSE(Passes("Name LIKE 'Sm%'", Row(), options));  // null
  }
  EXPECT_TRUE(Passes("Name like 'S_ith'", Named("Smith")));
  EXPECT_FALSE(Passes("Name like 'S_ith'", Named("Sith")));
  EXPECT_TRUE(Passes("Name like '%th'", Named("Smith")));
  // A multi-byte character before % must match byte for byte.
  EXPECT_TRUE(Passes("Name like '张%'", Named("张三")));
  EXPECT_FALSE(Passes("Name like '张%'", Named("李四")));
}

TEST(TUdbExprParser, PartialAndCaseInsensitiveCompares) {
  const TFilterOptions ci{foCaseInsensitive};
  struct Case {
    const char* filter;
    const char* name;
    bool ci, pass;
  };
  // A trailing * makes the text before it a partial compare, so 'sm*' matches "Sm" but not "S".
  // Case folding comes only from the options and never from the text.
  const Case cases[] = {
      {"Name = 'sm*'", "Smith", true, true},
      {"Name = 'sm*'", "Smoot", true, true},
      {"Name = 'sm*'", "Sm", true, true},
      {"Name = 'sm*'", "S", true, false},
      {"Name = 'Sm*'", "Smith", false, true},
      {"Name = 'sm*'", "Smith", false, false},  // the case flag stays the filter's
      {"Name = 'smith'", "SMITH", true, true},
      {"Name = 'smith'", "Smithson", true, false},  // a whole-value compare
      {"Name = 'smith'", "Smi", true, false},
      {"Name <> 'sm*'", "Smith", true, false},
      {"Name <> 'sm*'", "Jones", true, true},
      {"Name > 'b'", "Adam", true, false},
      {"Name > 'b'", "Carl", true, true},
  };
  // The streamed text names the failing case, since one loop runs every row of the table.
  for (const Case& c : cases)
    EXPECT_EQ(Passes(c.filter, Named(c.name), c.ci ? ci : TFilterOptions()), c.pass)
        << c.filter << " on " << c.name << (c.ci ? " (case-insensitive)" : "");
}

TEST(TUdbExprParser, InListStopsAtTheFirstMatch) {
  // Both the last and the first list value match, and a value outside the list fails.
  EXPECT_TRUE(Passes("Age in (1, 2, 3)", Aged(3)));
  EXPECT_TRUE(Passes("Age in (1, 2, 3)", Aged(1)));
  EXPECT_FALSE(Passes("Age in (1, 2, 3)", Aged(4)));
  EXPECT_FALSE(Passes("Age in (1, 2, 3)", Aged(Variant::Null())));
  EXPECT_TRUE(Passes("Name in ('a', 'Bob')", Named("Bob")));
  // A null field matches no text of the list, not even the empty one.
  EXPECT_FALSE(Passes("Name in ('', 'x')", Row()));
  EXPECT_TRUE(Passes("Name in ('', 'x')", Named("")));
}

TEST(TUdbExprParser, ConstantsCompareWithTheirFields) {
  Row r;
  r.qty = Variant(-3);
  EXPECT_TRUE(Passes("Qty > -5", r));  // a negative smallint keeps its sign
  EXPECT_FALSE(Passes("Qty < -5", r));
  r.start = Variant(EncodeTime(10, 30, 0, 0));
  // A time constant given as text is converted to the field's time before the compare.
  EXPECT_TRUE(Passes("Start = '10:30:00'", r));
  EXPECT_FALSE(Passes("Start = '10:30:01'", r));
  r.hired = Variant(EncodeDate(2000, 1, 1));
  // The row holds EncodeDate(2000, 1, 1), so the plain number must be read as that date's day
  // count.
  EXPECT_TRUE(Passes("HireDate = 36526", r));
  EXPECT_TRUE(Passes("HireDate >= '1999-12-31'", r));
  r.active = Variant(true);
  // A boolean field on its own passes only when it is not false.
  EXPECT_TRUE(Passes("Active", r));
  EXPECT_FALSE(Passes("not Active", r));
  r.active = Variant(false);
  EXPECT_FALSE(Passes("Active", r));
  // Constant comparisons such as 1=1 and 1=0 combine with field conditions under AND.
  EXPECT_TRUE(Passes("Active = False and 1=1", r));
  EXPECT_FALSE(Passes("Active = False and 1=0", r));
}

TEST(TUdbExprParser, AComparisonThatCannotBeMadeIsNoMatch) {
  // The log is cleared so that lines.back() holds only the error written by these compares.
  UdbLogger().Clear();
  Row r;
  r.age = Variant(5);
  r.note = Variant("abc");
  // When a number cannot be compared with a text, every relation fails, including <>.
  EXPECT_FALSE(Passes("Age > Note", r));
  EXPECT_FALSE(Passes("Age < Note", r));
  EXPECT_FALSE(Passes("Age <> Note", r));
  auto lines = UdbLogger().Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("Unexpected variant error:  5:abc"), std::string::npos) << lines.back();
  // A text that is a number compares as one.
  r.note = Variant("4");
  EXPECT_TRUE(Passes("Age > Note", r));
}

TEST(TUdbExprParser, EvaluateExprValuesTable) {
  const Variant n = Variant::Null();
  // The last argument is the in-query flag. A null below 1 fails inside a query and passes
  // outside.
  EXPECT_FALSE(EvaluateExprValues(coLT, n, Variant(1), true));
  EXPECT_TRUE(EvaluateExprValues(coLT, n, Variant(1), false));
  // Outside a query, two nulls compare equal.
  EXPECT_TRUE(EvaluateExprValues(coEQ, n, n, false));  // both null
  EXPECT_TRUE(EvaluateExprValues(coGT, Variant(1), n, false));
  EXPECT_TRUE(EvaluateExprValues(coISBLANK, Variant(), n, false));
  EXPECT_TRUE(EvaluateExprValues(coISBLANK, Variant(), Variant(), false));
  EXPECT_TRUE(EvaluateExprValues(coNOTBLANK, Variant(), Variant(0), false));
  EXPECT_TRUE(EvaluateExprValues(coLIKE, Variant("a"), Variant("a"), false));
  // An arithmetic operator is not something the evaluator compares, so it raises error 10115.
  EXPECT_UDB_ERROR(EvaluateExprValues(coADD, Variant(1), Variant(2), false), 10115);
}

TEST(FilterConstValue, UnknownTypeCodeIsRefused) {
  const std::uint8_t data[8] = {};
  // An unknown type code raises 10115. Code 4 read from two zero bytes gives 0.
  EXPECT_UDB_ERROR(FilterConstValue(8, data, 8), 10115);
  EXPECT_EQ(FilterConstValue(4, data, 2).AsInteger(), 0);
}

TEST(TUdbExprParser, StringCompareWithoutComparisonFunctionIsRefused) {
  TFilterFieldList fields = Fields();
  TUdbExprParser eval(&fields, "Name > 'a'", TFilterOptions());
  eval.SetFieldValueReader([](int) { return Variant("b"); });
  eval.BuildStack();
  // SetKeyCompare was never called, so comparing texts raises 10065.
  EXPECT_UDB_ERROR(eval.EvaluateTree(), 10065);
}

TEST(TUdbExprParser, LoadedItemsMirrorTheBuffer) {
  TFilterFieldList fields = Fields();
  TUdbExprParser eval(&fields, "Name like 'Sm%th' and Age in (1, 2)", TFilterOptions());
  eval.BuildStack();
  // Item 0 is the root node, with its operands reachable through Left and Right.
  TFilterItem* root = eval.FilterItem(0);
  EXPECT_EQ(root->Operator, coAND);
  TFilterItem* like = root->Left;
  EXPECT_EQ(like->NodeClass, nodeCOMPARE);  // a LIKE on a string field
  // The LIKE pattern 'Sm%th' keeps the text before its first wildcard, "Sm", whose length 2 is the
  // PatternPrefix.
  EXPECT_EQ(like->Right->PreparedString, "Sm");
  EXPECT_EQ(like->PatternPrefix, 2);
  EXPECT_EQ(like->W2, 5);
  TFilterItem* in = root->Right;
  EXPECT_EQ(in->Operator, coIN);
  EXPECT_EQ(in->Right->NodeClass, nodeLISTELEM);
  // The list's second element holds 2, and a null Right ends the chain after it.
  EXPECT_EQ(in->Right->Right->Left->Value.AsInteger(), 2);
  EXPECT_EQ(in->Right->Right->Right, nullptr);
}

// A float field against a number constant may be read as its stored double
// (the engine's cursor does): every verdict is the one the field's value
// gives, nulls, NaN, -0 and the bounds included, inside a query and out;
// other fields and a reader that declines go the general way.
TEST(TUdbExprParser, AFloatFieldReadAsItsStoredDoubleGivesTheVerdictsOfItsValue) {
  TFilterFieldList fields;
  fields.Add("Pay", ftFloat);
  // Age stays at 30 in every row, so the And and Or conditions turn on Pay.
  fields.Add("Age", ftInteger);
  const Variant pays[] = {Variant::Null(), Variant(1000.0),        Variant(999.99),
                          Variant(1000.0000000001), Variant(-1.5), Variant(0.0),
                          Variant(-0.0),           Variant(std::nan("")), Variant(-1e308)};
  const char* conditions[] = {"Pay = 1000",   "Pay <> 1000",  "Pay < 1000",   "Pay <= 1000", "Pay > 1000",
                              "Pay >= 1000",  "Pay < 999.99", "Pay >= -1.5",  "Pay = 0",     "Pay <> 0",
                              "Pay <= -1.5",  "Pay > 0 and Age < 40", "not (Pay < 1000)", "Pay < 1000 or Age = 30"};
  for (bool inQuery : {false, true}) {
    for (const char* condition : conditions) {
      for (const Variant& pay : pays) {
        const Variant values[] = {pay, Variant(30)};
        // verdict(0) uses only the variant reader. verdict(1) adds a float reader that returns 0
        // for a null and 1 with the double otherwise. verdict(-1) adds a reader that declines with
        // -1. All three verdicts must agree.
        auto verdict = [&](int floatReads) {
          TUdbExprParser eval(&fields, condition, TFilterOptions());
          eval.SetKeyCompare(AnsiKeySort);
          eval.SetInQuery(inQuery);
          eval.SetFieldValueReader([&](int i) { return values[i]; });
          int reads = 0;
          if (floatReads != 0) {
            eval.SetFieldFloatReader([&](int i, double& v) {
              ++reads;
              if (floatReads < 0) return -1;
              if (values[i].IsNull()) return 0;
              v = values[i].AsDouble();
              return 1;
            });
          }
          eval.BuildStack();
          const bool passes = eval.EvaluateTree();
          if (floatReads != 0) {
            // Every condition names Pay first, so an installed float reader has to be asked at
            // least once.
            EXPECT_GE(reads, 1) << condition;
          }
          return passes;
        };
        const bool general = verdict(0);
        EXPECT_EQ(verdict(1), general) << condition << " with " << VarToStr(pay).c_str() << (inQuery ? " in a query" : "");
        EXPECT_EQ(verdict(-1), general) << condition << " declined";
      }
    }
  }
}
