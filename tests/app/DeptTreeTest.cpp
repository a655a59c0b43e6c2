// The code of the department selected in the main window's tree: the
// node's text up to "(" looked up among the names the tree was built from.
// (The tree builder itself is tested with the register, RegisterTest.cpp.)
#include <gtest/gtest.h>

#include <vector>

#include "UiTestSupport.h"
#include "app/DeptTree.h"
#include "app/GzSettings.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/Forms.h"

using namespace payroll;

namespace {

TEST(DeptTree, SelectedCodeIsTheCodeOfTheFirstMatchingName) {
  EnsureUiApp();
  BmNames = {"总部", "财务科", "人事科", "财务科"};
  BmCodes = {"01", "0101", "0102", "0201"};
  const struct {
    const char* text;
    const char* code;
  } cases[] = {
      {"财务科(2)", "0101"},      // the first of two equal names
      {"人事科(0)", "0102"},      // a head count of nought
      {"总部", "01"},             // no "(" at all: the whole text
      {"无此部门(5)", ""},        // selected but unknown: true, no code
      {"财务(科)(2)", ""},        // the name ends at the first "("
  };
  for (const auto& c : cases) {
    TForm form(nullptr);
    auto* tree = new TTreeView(&form);
    tree->SetParent(&form);
    tree->SetSelected(tree->Items()->Add(nullptr, c.text));
    AnsiString code = "stale";
    EXPECT_TRUE(SelectedDepartmentCode(tree, code)) << c.text;
    EXPECT_EQ(code, c.code) << c.text;
  }
  BmNames.clear();
  BmCodes.clear();
}

TEST(DeptTree, NothingSelectedIsFalseAndClearsTheCode) {
  EnsureUiApp();
  BmNames = {"总部"};
  BmCodes = {"01"};
  TForm form(nullptr);
  auto* tree = new TTreeView(&form);
  tree->SetParent(&form);
  tree->Items()->Add(nullptr, "总部(3)");
  tree->SetSelected(nullptr);
  AnsiString code = "01";
  EXPECT_FALSE(SelectedDepartmentCode(tree, code));
  EXPECT_EQ(code, "");
  code = "01";
  EXPECT_FALSE(SelectedDepartmentCode(nullptr, code));
  EXPECT_EQ(code, "");
  BmNames.clear();
  BmCodes.clear();
}

}  // namespace
