// The statement model's list operations; see SqlModel.h.
#include "sql/SqlModel.h"

#include <utility>

#include "platform/core/AnsiText.h"
#include "sql/SortList.h"

// Clear comes first, so the copy replaces this list instead of adding to it. Each new item is
// bound to this list by Add and gets its own empty Values from its member initializer.
void TAggregateList::Assign(const TAggregateList& other) {
  Clear();
  for (int i = 0; i < other.Count(); ++i) {
    const TAggregateItem* from = other.Items(i);
    TAggregateItem* to = Add();
    to->AggregateStr = from->AggregateStr;
    to->ValueColumnIndex = from->ValueColumnIndex;
    to->Kind = from->Kind;
    to->IsDistinct = from->IsDistinct;
  }
}

TColumnItem::TColumnItem(TItemList<TColumnItem>* owner) : Owner(owner) {}

TColumnItem::~TColumnItem() {
  // release() gives up the pointer before the member's own destructor runs, so a resolver that is
  // not AutoFree outlives the item.
  if (!AutoFree) (void)Resolver.release();  // someone else owns it
}

// Every aggregate of every column drops the same row, which keeps all aggregate lists in step with
// the result rows.
void TColumnList::DeleteAggregateRow(int row) {
  for (auto& column : items_) {
    for (int i = 0; i < column->AggregateList.Count(); ++i)
      column->AggregateList.Items(i)->Values->Delete(row);
  }
}

void TColumnList::SortAggregateValues(TsqSortList& sortList) {
  const int rows = sortList.GetRecordCount();
  for (auto& column : items_) {
    for (int a = 0; a < column->AggregateList.Count(); ++a) {
      TAggregateItem* item = column->AggregateList.Items(a);
      // A fresh list, made with the same argument as a new item's Values. Sort rows count from 1.
      auto sorted = std::make_unique<TAggSparseList>(1000);
      // Example: with three rows sorted so that sort rows 1, 2, 3 come from source rows 3, 1, 2,
      // new row 1 takes old row 3's value, second value and count.
      for (int i = 1; i <= rows; ++i) {
        sortList.SetRecNo(i);
        const int source = sortList.GetSourceRecNo();
        // Only group leaders hold records; a row without one reads as 0
        // wherever it goes, so it needs none in the new order either.
        if (!item->Values->Has(source)) continue;
        sorted->SetValue(i, item->Values->GetValue(source));
        sorted->SetSecondValue(i, item->Values->GetSecondValue(source));
        sorted->SetCount(i, item->Values->GetCount(source));
      }
      // The old list is freed here, when the unique_ptr takes the new one.
      item->Values = std::move(sorted);
    }
  }
}

void TColumnList::KeepAggregateRows(const std::vector<char>& keep) {
  for (auto& column : items_) {
    for (int a = 0; a < column->AggregateList.Count(); ++a) {
      TAggregateItem* item = column->AggregateList.Items(a);
      auto left = std::make_unique<TAggSparseList>(1000);
      int to = 0;
      // keep is 0-based while rows are 1-based. to counts every kept row, with a record or
      // without, so the numbering follows the result set. With keep {1, 0, 1}, row 1 stays 1 and
      // row 3 becomes 2.
      for (int row = 1; row <= static_cast<int>(keep.size()); ++row) {
        if (!keep[static_cast<size_t>(row - 1)]) continue;
        ++to;
        if (!item->Values->Has(row)) continue;
        left->SetValue(to, item->Values->GetValue(row));
        left->SetSecondValue(to, item->Values->GetSecondValue(row));
        left->SetCount(to, item->Values->GetCount(row));
      }
      item->Values = std::move(left);
    }
  }
}

// Resolver, the data sets and Owner are not copied. rJoin assigns into a freshly added item, so
// the appended code lists come out as exact copies there.
void TJoinOnItem::Assign(const TJoinOnItem& other) {
  JoinKind = other.JoinKind;
  JoinText = other.JoinText;
  LeftRefTables = other.LeftRefTables;
  LeftRefFields = other.LeftRefFields;
  RightRefTables = other.RightRefTables;
  RightRefFields = other.RightRefFields;
  RelOperators.insert(RelOperators.end(), other.RelOperators.begin(), other.RelOperators.end());
  AndOr.insert(AndOr.end(), other.AndOr.begin(), other.AndOr.end());
}

void TJoinOnItem::Reset() {
  JoinKind = jkInner;
  JoinText.clear();
  LeftRefTables.clear();
  LeftRefFields.clear();
  RightRefTables.clear();
  RightRefFields.clear();
  RelOperators.clear();
  AndOr.clear();
}

namespace {

// Matches the table name or the alias, ignoring case. The first match in FROM order wins; the
// result is -1 when nothing matches.
int FindTable(const TTableList& tables, const AnsiString& name) {
  for (int i = 0; i < tables.Count(); ++i) {
    const TTableItem* t = tables.Items(i);
    if (AnsiSameText(t->TableName, name) || AnsiSameText(t->Alias, name)) return i;
  }
  return -1;
}

// The same relation with its operands exchanged: a > b is b < a. Equal and not-equal read the same
// either way.
int Mirror(int code) {
  switch (code) {
    case roGT: return roLT;
    case roLT: return roGT;
    case roGE: return roLE;
    case roLE: return roGE;
    default: return code;
  }
}

}  // namespace

void TJoinOnItem::NormalizeSides(const TTableList& tables) {
  // Only comparisons that have an entry in both table-name lists are looked at.
  for (size_t i = 0; i < LeftRefTables.size() && i < RightRefTables.size(); ++i) {
    int left = FindTable(tables, LeftRefTables[i]);
    int right = FindTable(tables, RightRefTables[i]);
    // Skipped when either table is not in FROM, when the left one already comes first, or when
    // both sides name the same table.
    if (left < 0 || right < 0 || left <= right) continue;
    // Example: FROM A, B with B.x > A.y. B is index 1 and A is index 0, so the comparison becomes
    // A.y < B.x, and the item's two data sets trade places as well.
    std::swap(LeftRefTables[i], RightRefTables[i]);
    if (i < LeftRefFields.size() && i < RightRefFields.size())
      std::swap(LeftRefFields[i], RightRefFields[i]);
    std::swap(LeftDataSet, RightDataSet);
    if (i < RelOperators.size()) RelOperators[i] = Mirror(RelOperators[i]);
  }
}

void TJoinOnList::NormalizeSides(const TTableList& tables) {
  for (auto& item : items_) item->NormalizeSides(tables);
}

TCreateField* TCreateFields::Add(const AnsiString& name, int fieldType, int scale, int precision,
                                 int size, int blobType, std::uint8_t action) {
  TCreateField* f = TItemList<TCreateField>::Add();
  f->FieldName = name;
  f->FieldType = fieldType;
  f->Scale = scale;
  f->Precision = precision;
  f->Size = size;
  f->BlobType = blobType;
  f->Action = action;
  return f;
}

TCreateField* TCreateFields::Items(int index) const {
  // The base Items throws std::out_of_range through vector::at; this one returns nullptr for a bad
  // index instead.
  if (index < 0 || index >= Count()) return nullptr;
  return TItemList<TCreateField>::Items(index);
}


PAYROLL_PUBLISH(TParamsAsFields) {}

TParamsAsFields::TParamsAsFields(TPersistent* owner)
    : TOwnedCollection(owner, ItemClassOf<TParamsAsFieldsItem>()) {}

TParamsAsFieldsItem* TParamsAsFields::Items(int index) const {
  return static_cast<TParamsAsFieldsItem*>(TCollection::Items(index));
}

TParamsAsFieldsItem* TParamsAsFields::Add() { return static_cast<TParamsAsFieldsItem*>(TCollection::Add()); }

TParamsAsFieldsItem* TParamsAsFields::FindItem(const AnsiString& name) const {
  for (int i = 0; i < Count(); ++i)
    if (Items(i)->Name() == name) return Items(i);
  return nullptr;
}

PAYROLL_PUBLISH(TParamsAsFieldsItem) {
  // Name is published through SetName, so every write through the property runs the duplicate
  // check. Value is read and written directly.
  p.Property("Name", &TParamsAsFieldsItem::Name, &TParamsAsFieldsItem::SetName);
  p.Property("Value", [](TParamsAsFieldsItem& i) { return i.Value; },
             [](TParamsAsFieldsItem& i, const AnsiString& v) { i.Value = v; });
}

void TParamsAsFieldsItem::SetName(const AnsiString& name) {
  auto* list = static_cast<TParamsAsFields*>(Collection());
  // The check runs before the assignment, so a rejected name leaves the old one in place. An item
  // with no collection has nothing to check against.
  if (list && list->FindItem(name)) throw ESqlQueryError("ParamsAsFields: duplicate name");
  name_ = name;
}

void TParamsAsFieldsItem::Assign(TPersistent* source) {
  if (auto* other = dynamic_cast<TParamsAsFieldsItem*>(source)) {
    // name_ is copied directly, so this path skips SetName's duplicate check.
    name_ = other->name_;
    Value = other->Value;
    return;
  }
  TCollectionItem::Assign(source);
}

AnsiString TParamsAsFieldsItem::DisplayName() const {
  if (Value.empty() && name_.empty()) return TCollectionItem::DisplayName();
  // Example: Value "CUST.ID" and name "id" give "CUST.ID - id". When only one of them is empty,
  // the " - " still appears.
  return Value + " - " + name_;
}
