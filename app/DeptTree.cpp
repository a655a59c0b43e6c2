// The department tree of the main window.  See DeptTree.h.
#include "app/DeptTree.h"

#include "app/GzSettings.h"
#include "platform/core/NumFormat.h"
#include "platform/core/Strings.h"
#include "platform/data/Dataset.h"
#include "platform/data/Fields.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/Controls.h"

namespace payroll {

// latest[level] holds the node made last at that level, and each new node clears the deeper slots
// so that a later code cannot hang under a branch that has ended. For the codes 01, 0102 and
// 01020101 in that order, 0102 becomes a child of 01, while 01020101 finds latest[3] cleared and
// becomes a root.
void BuildDeptTree(TDataSet* bm, TTreeView* tree, std::vector<AnsiString>& names, std::vector<AnsiString>& codes,
                   TStrings* targets) {
  names.clear();
  codes.clear();
  TTreeNodes* nodes = tree->Items();
  nodes->BeginUpdate();
  nodes->Clear();
  struct TLeaf {
    TTreeNode* node;
    AnsiString name, code;
  };
  std::vector<TLeaf> made;
  {
    TControlsDisabler quiet(bm);
    TTreeNode* latest[5] = {};  // the latest node of each level (1..4)
    for (bm->First(); !bm->Eof(); bm->Next()) {
      AnsiString name = bm->FieldByName("bmmc")->AsString();
      name.erase(0, name.find_first_not_of(' ') == std::string::npos ? name.size() : name.find_first_not_of(' '));
      const AnsiString code = bm->FieldByName("bmbh")->AsString();
      names.push_back(name);
      codes.push_back(code);
      const size_t len = code.size();
      // A row with a code of another length still goes to names and codes, so both vectors stay
      // one entry per row of bm, but it gets no node.
      if (len != 2 && len != 4 && len != 6 && len != 8) continue;
      const int level = static_cast<int>(len / 2);
      const AnsiString text = name + "(" + IntToStr(bm->FieldByName("rs")->AsInteger()) + ")";
      TTreeNode* parent = level > 1 ? latest[level - 1] : nullptr;
      TTreeNode* node = parent ? nodes->AddChild(parent, text) : nodes->Add(nullptr, text);
      latest[level] = node;
      for (int deeper = level + 1; deeper <= 4; ++deeper) latest[deeper] = nullptr;
      made.push_back({node, name, code});
    }
  }
  // Images are set only once every node exists, because HasChildren is not final until the last
  // row is read.
  for (const TLeaf& m : made) {
    const int image = m.node->HasChildren() ? (m.node->Expanded() ? 1 : 2) : 0;
    m.node->SetImageIndex(image);
    m.node->SetSelectedIndex(image);
  }
  nodes->EndUpdate();
  if (!targets) return;
  targets->Clear();
  for (const TLeaf& m : made)
    if (!m.node->HasChildren() && !(m.code.size() >= 2 && m.code.compare(m.code.size() - 2, 2, "99") == 0))
      targets->Add(m.name);
}

bool SelectedDepartmentCode(TTreeView* tree, AnsiString& code) {
  code.clear();
  TTreeNode* node = tree ? tree->Selected() : nullptr;
  if (!node) return false;
  const AnsiString& text = node->Text();
  // When the text has no "(", find gives npos and the whole text is taken as the name.
  const AnsiString name = text.substr(0, text.find('('));
  // The first equal name wins, and the scan stops at the shorter vector.
  for (size_t i = 0; i < BmNames.size() && i < BmCodes.size(); ++i)
    if (BmNames[i] == name) {
      code = BmCodes[i];
      break;
    }
  return true;
}

}  // namespace payroll
