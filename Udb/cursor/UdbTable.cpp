// TUdbTable (see UdbTable.h).
#include "Udb/UdbTable.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "Udb/RestructureDefs.h"
#include "Udb/UdbErrors.h"
#include "platform/core/AnsiText.h"
#include "platform/core/ScopeGuards.h"
#include "platform/data/DBConsts.h"
#include "platform/data/DBErrors.h"
#include "platform/data/Fields.h"

using namespace udbcur;

namespace {
// Engine name for reading records in their stored order; it is used when an active table has no
// index definitions, and IndexName() reports it as an empty name.
constexpr const char* kLogicalRecNo = "_LogicalRecNo";
}

// IndexName and IndexFieldNames are streamed only when their Stored predicates allow it; Memory
// and StoreDefs are not written while they hold their default of false.
PAYROLL_PUBLISH(TUdbTable) {
  p.Property("TableName", &TUdbDataSet::TableName, &TUdbDataSet::SetTableName);
  p.Property("Memory", &TUdbDataSet::Memory, &TUdbDataSet::SetMemory).Default(false);
  p.Property("IndexName", &TUdbTable::IndexName, &TUdbTable::SetIndexName).Stored(&TUdbTable::IndexNameStored);
  p.Property("IndexFieldNames", &TUdbTable::IndexFieldNames, &TUdbTable::SetIndexFieldNames)
      .Stored(&TUdbTable::IndexFieldNamesStored);
  p.Property("MasterSource", &TUdbTable::MasterSource, &TUdbTable::SetMasterSource);
  p.Property("MasterFields", &TUdbTable::MasterFields, &TUdbTable::SetMasterFields);
  p.Property("StoreDefs", &TUdbTable::StoreDefs, &TUdbTable::SetStoreDefs).Default(false);
}

// The table owns the master link, and the link's callbacks route master changes into MasterChanged
// and MasterDisabled.
TUdbTable::TUdbTable(TComponent* owner) : TUdbBaseTable(owner), masterLink_(std::make_unique<TMasterDataLink>(this)) {
  masterLink_->OnMasterChange = [this](TObject*) { MasterChanged(); };
  masterLink_->OnMasterDisable = [this](TObject*) { MasterDisabled(); };
}

// Only std::exception from Close is caught, so a failing close cannot escape the destructor; the
// master link is released after Close.
TUdbTable::~TUdbTable() {
  Destroying();
  try {
    Close();
  } catch (const std::exception&) {
  }
  masterLink_.reset();
}

// Definitions filled by the table itself or read while loading or reading a stream do not set
// storeDefs_; only a change made afterwards does.
void TUdbTable::DefChanged(TObject*) {
  if (!FillingDefs() && !ComponentState().Contains(csLoading) && !ComponentState().Contains(csReading))
    storeDefs_ = true;
}

// Once loading ends with the table active, the master range and the index field names are applied
// again through their usual paths.
void TUdbTable::Loaded() {
  TUdbBaseTable::Loaded();
  if (Active() && masterLink_->DataSet() != nullptr && !MasterFields().empty()) SetMasterRange();
  if (Active() && IndexName().empty() && !indexFieldNames_.empty()) SetIndexFieldNames(indexFieldNames_);
}

// The engine is given the requested name before the open. The name is checked only when the table
// has index definitions: with none, any name passes. Cached restructure copies are dropped so they
// are rebuilt from the definitions of this open.
void TUdbTable::InternalOpen() {
  TUdbDataSet::SetIndexName(requestedIndex_);
  TUdbBaseTable::InternalOpen();
  if (IndexDefs()->Count() > 0 && !requestedIndex_.empty() && IndexDefs()->IndexOf(requestedIndex_) < 0) {
    InternalClose();
    UdbDatabaseErrorFmt(udberr::kIndexMissing, "TUdbTable.InternalOpen", "Index %s", this, {requestedIndex_});
  }
  rsFieldDefs_.reset();
  rsIndexDefs_.reset();
}

// ============================================================================
// the current index
// ============================================================================

AnsiString TUdbTable::IndexName() const {
  // The comparison ignores case, so "_LOGICALRECNO" is also reported as empty.
  return AnsiSameText(requestedIndex_, kLogicalRecNo) ? AnsiString() : requestedIndex_;
}

// While inactive the name is only stored and checked at the next open. While active, an empty name
// makes the engine use the first index definition, or _LogicalRecNo when there is none. For
// example, with definitions [Primary, ByName], SetIndexName("") sets the engine to Primary while
// IndexName() still returns "".
void TUdbTable::SetIndexName(const AnsiString& name) {
  const char* loc = "TUdbTable.SetIndexName";
  // Assigning the current name returns here and leaves indexFieldNames_ as it is.
  if (name == requestedIndex_) return;
  if (!Active()) {
    requestedIndex_ = name;
    TUdbDataSet::SetIndexName(name);
    indexFieldNames_.clear();
    return;
  }
  AnsiString engineName = name;
  if (!name.empty()) {
    CheckIndexesPresent();
    if (IndexDefs()->IndexOf(name) < 0) UdbDatabaseErrorFmt(udberr::kIndexMissing, loc, "Index %s", this, {name});
  } else {
    engineName = IndexDefs()->Count() > 0 ? IndexDefs()->Items(0)->Name() : AnsiString(kLogicalRecNo);
  }
  // Browse mode is checked only after the name has been validated, so a missing index raises
  // before any state changes.
  CheckBrowseMode();
  requestedIndex_ = name;
  TUdbDataSet::SetIndexName(engineName);
  // A range set on the old index's key is dropped. The master range is then rebuilt on the new key
  // at the end.
  ApplyRange(false);
  indexFieldNames_.clear();
  First();
  if (masterLink_->Active() && !masterLink_->Fields().empty()) SetMasterRange();
}

// An active table derives the list from the definition of the visible index name. The list is
// therefore empty when no index is named, even if the engine is using its first index.
AnsiString TUdbTable::IndexFieldNames() const {
  if (!Active()) return indexFieldNames_;
  const AnsiString name = IndexName();
  if (name.empty()) return AnsiString();
  const int i = IndexDefs()->IndexOf(name);
  return i < 0 ? AnsiString() : IndexDefs()->Items(i)->Fields();
}

// An active table with a non-empty list picks an index whose definition covers these fields. An
// empty list or an inactive table clears the index name.
void TUdbTable::SetIndexFieldNames(const AnsiString& value) {
  if (Active() && !value.empty()) {
    AnsiString name;
    FindIndexForFields(value, name);
    SetIndexName(name);
  } else {
    SetIndexName(AnsiString());
  }
  // This must follow SetIndexName, which clears indexFieldNames_.
  indexFieldNames_ = value;
}

// The lookup uses the engine's index name, so an empty visible name still resolves to the first
// index. A position past the key's last part yields nullptr rather than an error.
TField* TUdbTable::GetIndexField(int index) {
  const char* loc = "TUdbTable.GetIndexField";
  if (IndexDefs()->Count() == 0) UdbDatabaseError(udberr::kIndexMissing, loc);
  const int i = IndexDefs()->IndexOf(TUdbDataSet::IndexName());
  if (i < 0) UdbDatabaseErrorFmt(udberr::kIndexMissing, loc, "Index %s", this, {TUdbDataSet::IndexName()});
  const std::vector<AnsiString> names = SplitFieldList(IndexDefs()->Items(i)->Fields());
  if (index < 0 || index >= static_cast<int>(names.size())) return nullptr;
  return FieldByName(names[static_cast<size_t>(index)]);
}

// The result is cached in keyFieldsSeen_. It is reused only when the definition at the cached
// position still has the same name and field list, and each cached field still sits at its
// recorded position under its recorded name. For "Dept;Name" with no Name field, the cache becomes
// fields [Dept, nullptr], positions [k, -1], and defPos -1, so the next call rebuilds it.
const std::vector<TField*>& TUdbTable::CurrentKeyFields(const char* location) {
  const AnsiString& indexName = TUdbDataSet::IndexName();
  TKeyFieldsSeen& seen = keyFieldsSeen_;
  TIndexDefs* defs = IndexDefs();
  bool valid = seen.defPos >= 0 && seen.defPos < defs->Count() && seen.indexName == indexName;
  if (valid) {
    const TIndexDef* def = defs->Items(seen.defPos);
    valid = def->Name() == indexName && def->Fields() == seen.fieldList;
  }
  if (valid) {
    TFields* fields = Fields();
    for (size_t k = 0; valid && k < seen.fields.size(); ++k) {
      const int at = seen.positions[k];
      valid = at < fields->Count() && fields->Fields(at) == seen.fields[k] &&
              seen.fields[k]->FieldName() == seen.names[k];
    }
  }
  if (valid) return seen.fields;
  seen = TKeyFieldsSeen();
  const int i = defs->IndexOf(indexName);
  if (i < 0) UdbDatabaseErrorFmt(udberr::kIndexMissing, location, "Index %s", this, {indexName});
  const AnsiString fieldList = defs->Items(i)->Fields();
  TKeyFieldsSeen found;
  bool complete = true;
  for (const AnsiString& name : SplitFieldList(fieldList)) {
    TField* field = FindField(name);
    complete = complete && field != nullptr;
    found.fields.push_back(field);
    found.positions.push_back(field ? Fields()->IndexOf(field) : -1);
    found.names.push_back(field ? field->FieldName() : name);
  }
  found.indexName = indexName;
  found.fieldList = fieldList;
  // A key part without a field is looked up again at every use (and
  // refused there when it is given a value).
  found.defPos = complete ? i : -1;
  seen = std::move(found);
  return seen.fields;
}

int TUdbTable::SetIndexFields(const std::vector<Variant>& values) {
  const std::vector<TField*>& fields = CurrentKeyFields("TUdbTable.SetIndexFields");
  // Extra values are ignored, and key parts beyond the values given keep their buffer contents.
  // For example, 1 value against 2 key fields gives n = 1.
  const size_t n = std::min(values.size(), fields.size());
  // A key search or range compares every field given a value: each must be
  // one the group may read.
  for (size_t k = 0; k < n; ++k)
    CheckFieldReadable(fields[k] ? fields[k] : FieldByName(keyFieldsSeen_.names[k]));
  // Values are assigned only after every field has passed the check, so a refused field leaves no
  // key part changed.
  for (size_t k = 0; k < n; ++k) fields[k]->AssignValue(values[k]);
  return static_cast<int>(n);
}

// ============================================================================
// key search and ranges
// ============================================================================

bool TUdbTable::Search(const std::vector<Variant>& values, bool nearest) {
  // The dsSetKey state and keyMode_ are restored by the scope guard even when the key assignment
  // or the search throws.
  CheckBrowseMode();
  TDataSetState saved = SetTempState(dsSetKey);
  keyMode_ = kKeyModeKey;
  bool found = false;
  {
    TScopeExit restoreState([&] {
      keyMode_ = kKeyModeNone;
      RestoreState(saved);
    });
    // Key parts without a value stay at their lowest, so a shorter list
    // matches on its leading parts.
    InitSearchRecord(KeyBuffer(), true);
    SetIndexFields(values);
    // The engine's index name is passed, not the visible one. A nearest search asks for the first
    // key greater than or equal to the values.
    found = FindFromBuffer(KeyBuffer(), nearest ? kGreaterOrEqual : kEqual, nearest, TUdbDataSet::IndexName());
  }
  // Scroll events fire and the buffers are resynchronised around the found record only on success.
  if (found) {
    CursorPosChanged();
    DoBeforeScroll();
    position_ = 1;
    TResyncMode mode;
    mode << rmCenter;
    Resync(mode);
    DoAfterScroll();
  }
  return found;
}

bool TUdbTable::FindKey(const std::vector<Variant>& values) { return Search(values, false); }

// When no key is greater than or equal to the values, the cursor moves to the last record.
void TUdbTable::FindNearest(const std::vector<Variant>& values) {
  if (!Search(values, true)) Last();
}

// Both range buffers are reset to their lowest and highest values before the bounds are written,
// so bound lists shorter than the key leave the remaining parts open.
void TUdbTable::SetRange(const std::vector<Variant>& startValues, const std::vector<Variant>& endValues) {
  CheckBrowseMode();
  CheckIndexesPresent();
  TDataSetState saved = SetTempState(dsSetKey);
  keyMode_ = kKeyModeRange;
  {
    TScopeExit restoreState([&] {
      keyMode_ = kKeyModeNone;
      RestoreState(saved);
    });
    // Any existing range is cleared first, so the new bounds replace it rather than intersect with
    // it.
    TUdbDataSet::CancelRange();
    InitLowRecord(GetRangeBuffer(false));
    InitHighRecord(GetRangeBuffer(true));
    // This flag selects which of the two range buffers receives the key values assigned next:
    // false for the start bound, true for the end bound.
    rangeSide_ = false;
    SetIndexFields(startValues);
    rangeSide_ = true;
    SetIndexFields(endValues);
    ApplyRange(true);
  }
  // The cursor moves to First only after the guard has restored the state.
  First();
}

void TUdbTable::CancelRange() {
  CheckBrowseMode();
  ApplyRange(false);
  First();
}

// ============================================================================
// master-detail
// ============================================================================

void TUdbTable::SetMasterSource(TDataSource* source) {
  // A source already linked back to this table is refused, which prevents a circular master-detail
  // chain.
  if (source != nullptr && IsLinkedTo(source)) DatabaseError(dbconsts::SCircularDataLink, this);
  masterLink_->SetDataSource(source);
}

void TUdbTable::SetMasterFields(const AnsiString& value) { masterLink_->SetFieldNames(value); }

void TUdbTable::ApplyMasterRange() {
  if (masterLink_->Active() && !masterLink_->Fields().empty()) SetMasterRange();
}

void TUdbTable::MasterChanged() {
  CheckBrowseMode();
  ApplyMasterRange();
}

// Losing the master removes the detail range, showing every record.
void TUdbTable::MasterDisabled() {
  if (Active()) CancelRange();
}

// When masterRefreshPending_ is set, both the browse-mode check and the move to First are skipped.
// The i-th master field goes to the i-th key part on both sides. For example, master Dept=10 on
// index Dept;Name gives the range Dept=10 with Name anywhere from lowest to highest.
void TUdbTable::SetMasterRange() {
  const bool pending = masterRefreshPending_;
  if (!pending) CheckBrowseMode();
  const std::vector<TField*>& masters = masterLink_->Fields();
  TDataSetState saved = SetTempState(dsSetKey);
  keyMode_ = kKeyModeRange;
  {
    TScopeExit restoreState([&] {
      keyMode_ = kKeyModeNone;
      RestoreState(saved);
    });
    InitLowRecord(GetRangeBuffer(false));
    InitHighRecord(GetRangeBuffer(true));
    for (int side = 0; side < 2; ++side) {
      rangeSide_ = side == 1;
      for (size_t i = 0; i < masters.size(); ++i) {
        TField* detail = GetIndexField(static_cast<int>(i));
        // Raises when there are more master fields than key parts.
        if (detail == nullptr)
          DatabaseError(AnsiString(dbconsts::SMasterDetailError) + " " + masters[i]->FieldName() + dbconsts::SNotIndexField,
                        this);
        CheckFieldReadable(detail);
        detail->AssignValue(masters[i]->AsVariant());
      }
    }
    ApplyRange(true);
  }
  if (!pending) First();
}

// A new detail record receives the master values in its index fields before the base handler runs.
// The fields are paired by position in IndexFieldNames(), and the code raises when there are more
// master fields than index fields.
void TUdbTable::DoOnNewRecord() {
  if (masterLink_->Active() && !masterLink_->Fields().empty()) {
    std::vector<TField*> indexFields;
    GetFieldList(indexFields, IndexFieldNames());
    const std::vector<TField*>& masters = masterLink_->Fields();
    for (size_t i = 0; i < masters.size(); ++i) {
      if (i >= indexFields.size())
        DatabaseError(AnsiString(dbconsts::SMasterDetailError) + " " + masters[i]->FieldName() + dbconsts::SNotIndexField,
                      this);
      indexFields[i]->AssignValue(masters[i]->AsVariant());
    }
  }
  TUdbBaseTable::DoOnNewRecord();
}

void TUdbTable::GetDetailLinkFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields) {
  masterFields.clear();
  detailFields.clear();
  // The master list is filled only when the link has a dataset and MasterFields is non-empty;
  // otherwise it stays cleared.
  if (masterLink_->DataSet() != nullptr && !MasterFields().empty())
    masterLink_->DataSet()->GetFieldList(masterFields, MasterFields());
  // Index definitions are refreshed first, so the detail list follows the current index.
  UpdateIndexDefs();
  GetFieldList(detailFields, IndexFieldNames());
}

// ============================================================================
// restructuring
// ============================================================================

TRestructureFieldDefs* TUdbTable::GetRestructureFieldDefs() {
  // The copy is made on first use and kept until InternalOpen or RestructureTable drops it. Empty
  // field definitions are initialised first.
  if (!rsFieldDefs_) {
    rsFieldDefs_ = std::make_unique<TRestructureFieldDefs>();
    if (FieldDefs()->Count() == 0) InternalInitFieldDefs();
    rsFieldDefs_->Assign(FieldDefs());
  }
  return rsFieldDefs_.get();
}

TRestructureIndexDefs* TUdbTable::GetRestructureIndexDefs() {
  if (!rsIndexDefs_) {
    rsIndexDefs_ = std::make_unique<TRestructureIndexDefs>();
    // With no definitions, a closed cursor and a database, the dataset is opened just long enough
    // to read its index definitions.
    if (IndexDefs()->Count() == 0 && !CursorOpen() && DataBase() != nullptr) {
      DataSetOpen();
      UpdateIndexDefs();
      CloseDataSet();
    }
    rsIndexDefs_->Assign(IndexDefs());
  }
  return rsIndexDefs_.get();
}

// The table must be inactive and must not be a memory table, and the call returns 0 whenever it
// does not raise. The blob size limits are inclusive: 64 and 65536 pass, 63 raises.
int TUdbTable::RestructureTable(const TRestructureOptions& options) {
  const char* loc = "TUdbTable.RestructureTable";
  CheckInactive();
  if (Memory()) UdbDatabaseError(udberr::kWrongTableType, loc);
  if (options.SetDefaultBlobSize && (options.NewDefaultBlobSize < 64 || options.NewDefaultBlobSize > 65536))
    UdbDatabaseErrorFmt(udberr::kInvalidBlobLength, "TUdbTable.LocateRecord", "%d (%d..%d) bytes", this,
                        {options.NewDefaultBlobSize, 64, 65536});
  // The current definitions, read afresh: the connection may have been
  // reopened since this table was last open.  Reading them replaces the
  // index definitions the restructure items were taken from, so each item
  // is pointed again at the definition of the same name.
  std::vector<std::pair<TRestructureIndexDef*, AnsiString>> sources;
  if (rsIndexDefs_)
    for (int i = 0; i < rsIndexDefs_->Count(); ++i)
      if (TIndexDef* src = rsIndexDefs_->Items(i)->SourceDef())
        sources.emplace_back(rsIndexDefs_->Items(i), src->Name());
  // The close is guarded, so the dataset is closed even if refreshing the definitions throws.
  DataSetOpen();
  {
    TScopeExit closeDataSet([&] { CloseDataSet(); });
    UpdateIndexDefs();
    for (auto& [item, name] : sources) {
      const int at = IndexDefs()->IndexOf(name);
      // A definition no longer present leaves its item with no source.
      item->SetSourceDef(at >= 0 ? IndexDefs()->Items(at) : nullptr);
    }
    TFillingDefs filling(*this);
    FieldDefs()->Clear();
    for (int i = 0; i < GetFieldCount(); ++i) InitFieldDef(i, FieldDefs()->AddFieldDef());
  }
  // The cached copies are used when present; otherwise they are built from the definitions just
  // read.
  TRestructureFieldDefs* fields = GetRestructureFieldDefs();
  TRestructureIndexDefs* indexes = GetRestructureIndexDefs();
  fields->MarkChanges(FieldDefs());
  indexes->MarkChanges(IndexDefs(), fields);
  TRestructureDetails details;
  details.NewFieldDefs = fields;
  details.NewIndexDefs = indexes;
  details.DestFieldDefs = FieldDefs();
  details.DestIndexDefs = IndexDefs();
  details.AdjustAutoIncCounter = options.AdjustAutoIncCounter;
  details.SetDefaultBlobSize = options.SetDefaultBlobSize;
  details.NewDefaultBlobSize = options.NewDefaultBlobSize;
  details.SetSortOrder = options.SetSortOrder;
  details.NewSortOrder = options.NewSortOrder;
  InternalRestructureTable(details);
  // Both caches are dropped so the next request copies the restructured definitions.
  rsFieldDefs_.reset();
  rsIndexDefs_.reset();
  return 0;
}
