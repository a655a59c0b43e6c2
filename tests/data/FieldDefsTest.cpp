// Field and index definitions: types the engine refuses keep their names
// but make no field; an index is found by its fields, in order, and by case.
#include <gtest/gtest.h>

#include <string>

#include "MemDataSet.h"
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
