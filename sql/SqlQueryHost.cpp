// The query's side of the executor; see SqlQueryHost.h.
#include "sql/SqlQueryHost.h"

#include <string_view>

#include "platform/core/AnsiText.h"
#include "platform/core/ScopeGuards.h"
#include "platform/core/Streams.h"
#include "platform/core/SysInfo.h"
#include "platform/data/Dataset.h"
#include "platform/data/Fields.h"
#include "sql/BookmarkHandles.h"
#include "sql/SqlMessages.h"

// ---- TxDataSetItem ------------------------------------------------------------------

TxDataSetItem::TxDataSetItem(TCollection* collection) : TCollectionItem(collection) {}

// Sets both fields directly, so neither SetAlias's duplicate check nor SetDataSet's owner check
// and free notification runs for the copied entry.
void TxDataSetItem::Assign(TPersistent* source) {
  if (auto* other = dynamic_cast<TxDataSetItem*>(source)) {
    alias_ = other->alias_;
    dataSet_ = other->dataSet_;
    return;
  }
  TCollectionItem::Assign(source);
}

AnsiString TxDataSetItem::DisplayName() const {
  // A dataset named "Emp" under alias "e" shows as "Emp (e)".
  AnsiString text = dataSet_ ? dataSet_->Name() + " (" + alias_ + ")" : AnsiString("(not defined)");
  return text.empty() ? TCollectionItem::DisplayName() : text;
}

void TxDataSetItem::SetDataSet(TDataSet* value) {
  // The collection's owner is the query, so a query cannot be listed among its own sources; an
  // item without a collection skips this check and the notification.
  if (value && Collection() && static_cast<TPersistent*>(value) == Collection()->Owner())
    throw Exception(SqlMessage(kSqlCircularReference));
  dataSet_ = value;
  // The query hears of the dataset's end and drops the entry.
  if (value && Collection())
    if (auto* query = dynamic_cast<TComponent*>(Collection()->Owner())) value->FreeNotification(query);
  // The alias is filled only when still empty, so an alias set before the dataset, as AddDataSet
  // does, is kept.
  if (value && alias_.empty()) alias_ = value->Name();
}

void TxDataSetItem::SetAlias(const AnsiString& value) {
  if (auto* list = dynamic_cast<TxDataSets*>(Collection()); list && list->IndexOfAlias(value) >= 0)
    SqlQueryError(kSqlAliasExists);
  alias_ = value;
}

PAYROLL_PUBLISH(TxDataSetItem) {
  p.Property("Alias", &TxDataSetItem::Alias, &TxDataSetItem::SetAlias);
  p.Property("DataSet", &TxDataSetItem::DataSet, &TxDataSetItem::SetDataSet);
}

// ---- TxDataSets ---------------------------------------------------------------------

TxDataSets::TxDataSets(TPersistent* owner) : TOwnedCollection(owner, ItemClassOf<TxDataSetItem>()) {}

// The cast holds because the constructor gives the collection TxDataSetItem as its item class.
TxDataSetItem* TxDataSets::Items(int index) const {
  return static_cast<TxDataSetItem*>(TCollection::Items(index));
}

TxDataSetItem* TxDataSets::Add() { return static_cast<TxDataSetItem*>(TCollection::Add()); }

int TxDataSets::IndexOfAlias(const AnsiString& alias) const {
  for (int i = 0; i < Count(); ++i)
    if (AnsiSameText(Items(i)->Alias(), alias)) return i;
  return -1;
}

TxDataSetItem* TxDataSets::AddDataSet(TDataSet* dataSet, const AnsiString& alias) {
  // An empty alias with a dataset becomes its Name; with a null dataset the alias stays empty.
  AnsiString name = alias.empty() && dataSet ? dataSet->Name() : alias;
  // Checked before Add, so a duplicate alias leaves no half-made entry in the collection.
  if (IndexOfAlias(name) >= 0) SqlQueryError(kSqlAliasExists);
  TxDataSetItem* item = Add();
  // Alias before dataset: SetDataSet then finds the alias filled and keeps it.
  item->SetAlias(name);
  item->SetDataSet(dataSet);
  return item;
}

TDataSet* TxDataSets::FindDataSet(const AnsiString& tableName) const {
  AnsiString name = tableName;
  // "[emp]" looks up "emp"; "[]" looks up the empty alias; a name with only one bracket is looked
  // up as written.
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']')
    name = AnsiString(name.substr(1, name.size() - 2));
  int i = IndexOfAlias(name);
  return i < 0 ? nullptr : Items(i)->DataSet();
}

PAYROLL_PUBLISH(TxDataSets) {}

// ---- TExFunctionItem ----------------------------------------------------------------

void TExFunctionItem::Assign(TPersistent* source) {
  if (auto* other = dynamic_cast<TExFunctionItem*>(source)) {
    name_ = other->name_;
    resultType_ = other->resultType_;
    return;
  }
  TCollectionItem::Assign(source);
}

AnsiString TExFunctionItem::DisplayName() const {
  return name_.empty() ? TCollectionItem::DisplayName() : name_;
}

void TExFunctionItem::SetResultType(TExprType value) {
  TExprType previous = resultType_;
  resultType_ = value;
  // Traced: string to integer leaves 0 (the second test); integer to string gives 10; string to
  // string keeps the width already set.
  if (previous != ttString) maxWidth_ = 10;
  if (value != ttString) maxWidth_ = 0;
}

void TExFunctionItem::SetMaxWidth(int value) {
  // A string width of 0 becomes 1; an integer type with width 25 stores 0.
  maxWidth_ = resultType_ == ttString ? (value < 1 ? 1 : value) : 0;
}

PAYROLL_PUBLISH(TExFunctionItem) {
  p.Property("Name", &TExFunctionItem::Name, &TExFunctionItem::SetName);
  // Before MaxWidth: setting the type resets the width, so a stored width
  // is read after its type.
  p.Property("ResultType", &TExFunctionItem::ResultType, &TExFunctionItem::SetResultType);
  p.Property("MaxWidth", &TExFunctionItem::MaxWidth, &TExFunctionItem::SetMaxWidth);
}

TExFunctionItem* TExFunctions::Items(int index) const {
  return static_cast<TExFunctionItem*>(TCollection::Items(index));
}

TExFunctionItem* TExFunctions::Add() { return static_cast<TExFunctionItem*>(TCollection::Add()); }

PAYROLL_PUBLISH(TExFunctions) {}

// ---- TSqlQueryHost ------------------------------------------------------------------

TSqlQueryHost::TSqlQueryHost(TPersistent* self)
    : self_(self),
      dataSets_(std::make_unique<TxDataSets>(self)),
      exFunctions_(std::make_unique<TExFunctions>(self)) {}

TSqlQueryHost::~TSqlQueryHost() = default;

namespace {
// The class library's SQL-wait cursor (crSQLWait of the cursor table).
constexpr int kSqlWaitCursor = -17;
}  // namespace

// The cursor SetScreenCursor returns is pushed, so nested Begin calls restore their cursors in
// reverse order.
void TSqlQueryHost::BeginWaitCursor() { savedCursors_.push_back(SetScreenCursor(kSqlWaitCursor)); }

void TSqlQueryHost::EndWaitCursor() {
  // An End without a matching Begin changes nothing.
  if (savedCursors_.empty()) return;
  const int previous = savedCursors_.back();
  savedCursors_.pop_back();
  SetScreenCursor(previous);
}

void TSqlQueryHost::CleanFilterText(AnsiString& text) {
  static const std::string kDate = "DummyDate(";
  // The search resumes where the prefix was erased, so argument text is scanned again for a
  // further "DummyDate(". Example: "f = DummyDate(x) AND g = DummyBoolean(True)" becomes "f = x
  // AND g = True".
  for (size_t at = text.find(kDate); at != std::string::npos; at = text.find(kDate, at)) {
    text.erase(at, kDate.size());
    size_t close = text.find(')', at);
    if (close != std::string::npos) text.erase(close, 1);
  }
  const struct {
    std::string_view from, to;
  } booleans[] = {{"DummyBoolean(True)", "True"}, {"DummyBoolean(False)", "False"}};
  for (const auto& b : booleans) {
    for (size_t at = text.find(b.from); at != std::string::npos; at = text.find(b.from, at)) {
      text.replace(at, b.from.size(), b.to);
      // Stepping past the replacement keeps the next search from rescanning the text just written.
      at += b.to.size();
    }
  }
}

void ReadResultBlob(TResultSet& result, int recNo, int column, TStream& into,
                    const std::function<void(TDataSet*, bool& accept)>& blobNeeded) {
  // Runs on every return, the early ones included, so the caller always reads from the start.
  TScopeExit rewind([&into] { into.SetPosition(0); });
  // recNo is 1-based against GetRecordCount, column 0-based against the result's fields.
  if (recNo < 1 || recNo > result.GetRecordCount() || column < 0 || column >= result.Fields().Count())
    return;
  // Positions the result so the field and source bookmark read below belong to that row.
  result.SetRecNo(recNo);
  TsqField* f = result.Fields().Items(column);
  auto* source = dynamic_cast<TBlobField*>(f->SourceField());
  if (!source || !source->DataSet()) return;
  TDataSet* ds = source->DataSet();
  TBookmark mark = BookmarkOfHandle(result.GetSourceBookmark());
  // Only a main-table column's row is the row the bookmark names.
  if (f->ColumnFlag() == 0 && mark && ds == result.SourceDataSet() && ds->BookmarkValid(mark)) {
    ds->GotoBookmark(mark);
    source->SaveToStream(&into);
    return;
  }
  // accept starts false, so with no handler nothing is written; the handler may move ds to the
  // wanted record before accepting.
  bool accept = false;
  if (blobNeeded) blobNeeded(ds, accept);
  if (accept) source->SaveToStream(&into);
}
