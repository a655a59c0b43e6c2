// Field and index definitions: types the engine refuses keep their names
// but make no field; an index is found by its fields, in order, and by case.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "MemDataSet.h"
#include "platform/core/AnsiText.h"
#include "platform/data/FieldDefs.h"
#include "platform/data/Fields.h"

namespace {

TEST(FieldDefsTest, RefusedTypesHaveNamesButNoFields) {
  TMemDataSet ds;
  TFieldDefs defs(&ds);
  defs.Add("AMOUNT", ftBCD, 4);
  EXPECT_EQ(FieldTypeName(ftBCD), "BCD");
  EXPECT_EQ(FieldTypeName(ftLargeint), "Largeint");
  EXPECT_EQ(FieldTypeName(ftWideString), "WideString");
  try {
    defs.Items(0)->CreateField(nullptr);
    FAIL() << "created";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(std::string(e.Message()), "Field 'AMOUNT' is of an unknown type");
  }
}

// A definition is found by name as the first whose name equals it without
// case (the locale's folding: full-width and Greek letters too), whatever
// happened to the list before: definitions added, renamed, moved, copied
// over, handed to the other list, deleted, the list assigned or cleared;
// names may repeat.
TEST(FieldDefsTest, NameSearchFindsTheFirstEqualNameAfterAnyChange) {
  const std::vector<std::string> names = {"CODE", "code", "Code", "NAME", "F01", "f01", "F1",  "ＡＢ",
                                          "ａｂ", "工资", "工资a", "工资A", "Α",    "α",   "co-op", "coop", ""};
  std::mt19937 rng(61);
  auto any = [&rng](size_t n) { return static_cast<int>(rng() % n); };
  auto name = [&] { return AnsiString(names[static_cast<size_t>(any(names.size()))]); };
  TFieldDefs defs(nullptr);
  TFieldDefs copy(nullptr);
  auto firstEqual = [](const TFieldDefs& d, const AnsiString& n) {
    for (int i = 0; i < d.Count(); ++i)
      if (AnsiCompareText(d.Items(i)->Name(), n) == 0) return i;
    return -1;
  };
  for (int step = 0; step < 3000; ++step) {
    const int count = defs.Count();
    switch (any(count == 0 ? 2 : 10)) {
      case 0: defs.AddFieldDef()->SetName(name()); break;
      case 1: {
        const AnsiString n = name();
        const bool taken = firstEqual(defs, n) >= 0;
        if (n.empty() || taken) {
          EXPECT_THROW(defs.Add(n, ftString, 10), EDatabaseError) << n.c_str();
        } else {
          defs.Add(n, ftString, 10);
        }
        break;
      }
      case 2: defs.Items(any(static_cast<size_t>(count)))->SetName(name()); break;
      case 3: defs.Delete(any(static_cast<size_t>(count))); break;
      case 4: defs.Items(any(static_cast<size_t>(count)))->SetIndex(any(static_cast<size_t>(count))); break;
      case 5: defs.Items(any(static_cast<size_t>(count)))->Assign(defs.Items(any(static_cast<size_t>(count)))); break;
      case 6: static_cast<TFieldDef*>(defs.Insert(any(static_cast<size_t>(count) + 1)))->SetName(name()); break;
      case 7: copy.Assign(&defs); break;
      case 8:
        if (any(20) == 0) defs.Clear();
        break;
      case 9:
        // A named definition goes over to the other list and back.
        if (copy.Count() > 0) copy.Items(any(static_cast<size_t>(copy.Count())))->SetCollection(&defs);
        if (any(2) == 0) defs.Items(any(static_cast<size_t>(defs.Count())))->SetCollection(&copy);
        break;
    }
    for (const std::string& probe : names) {
      ASSERT_EQ(defs.IndexOf(probe), firstEqual(defs, probe)) << "step " << step << " probe " << probe;
      ASSERT_EQ(copy.IndexOf(probe), firstEqual(copy, probe)) << "step " << step << " probe " << probe;
    }
  }
}

// A list derived from TFieldDefs keeps its search by name up to date as its
// definitions are renamed, as the list itself does; a definition kept in a
// plain collection renames without one.
TEST(FieldDefsTest, ARenamedDefinitionIsFoundInADerivedList) {
  class TDerivedDefs : public TFieldDefs {
   public:
    using TFieldDefs::TFieldDefs;
  };
  TDerivedDefs defs(nullptr);
  defs.Add("CODE", ftString, 10);
  defs.Add("NAME", ftString, 20);
  ASSERT_EQ(defs.IndexOf("name"), 1);
  defs.Items(1)->SetName("TITLE");
  EXPECT_EQ(defs.IndexOf("title"), 1);
  EXPECT_EQ(defs.IndexOf("name"), -1);

  TCollection plain(ItemClassOf<TFieldDef>());
  auto* loose = static_cast<TFieldDef*>(plain.Add());
  loose->SetName("LOOSE");
  EXPECT_EQ(loose->Name(), "LOOSE");
}

TEST(FieldDefsTest, IndexForFieldsHonoursOrderAndCase) {
  TIndexDefs idx(nullptr);
  idx.Add("BYNAME", "Name;Dept;Salary", {});
  TIndexDef* ci = idx.Add("CI", "Name;Dept", {ixCaseInsensitive});
  ci->SetCaseInsFields("Name");
  ASSERT_NE(idx.GetIndexForFields("name;dept", false), nullptr);
  EXPECT_EQ(idx.GetIndexForFields("name;dept", false)->Name(), "BYNAME");
  ASSERT_NE(idx.GetIndexForFields("Name;Dept", true), nullptr);
  EXPECT_EQ(idx.GetIndexForFields("Name;Dept", true)->Name(), "CI");
  EXPECT_EQ(idx.GetIndexForFields("Dept", false), nullptr);
  EXPECT_THROW(idx.Find("NONE"), EDatabaseError);
  TIndexDefs copy(nullptr);
  copy.Assign(&idx);
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_EQ(copy[1]->CaseInsFields(), "Name");
  EXPECT_TRUE(copy[1]->Options().Contains(ixCaseInsensitive));
}

}  // namespace
