// The department tree of the main window: built from bm, and the code of
// the department it has selected.  Beneath the main window and its pages
// (the register, the card files, the exports and the reports all read it),
// so that none of them needs another page's unit for it.
// App layer: the dataset interface and the tree view.
#pragma once

#include <vector>

#include "platform/core/AnsiString.h"

class TDataSet;
class TStrings;
class TTreeView;

namespace payroll {

// The department tree from bm in code order (bm's controls are off while
// it is read): one node per code of 2, 4, 6 or 8 characters, text name +
// "(" + head count + ")", a root for a unit and a child of the latest node
// one level up otherwise (a root when there is none).  Image 0 for a leaf,
// 2 for a collapsed parent; names (leading blanks removed) and codes of
// every row go to names and codes.  The transfer targets, when given, get
// the name of every leaf whose code does not end in "99".
void BuildDeptTree(TDataSet* bm, TTreeView* tree, std::vector<AnsiString>& names, std::vector<AnsiString>& codes,
                   TStrings* targets = nullptr);

// The code of the department selected in the tree: the node's text up to
// its first "(" looked up in BmNames, the code at the same index of
// BmCodes (empty when no name matches).  False when nothing is selected.
bool SelectedDepartmentCode(TTreeView* tree, AnsiString& code);

}  // namespace payroll
