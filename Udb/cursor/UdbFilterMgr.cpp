// TUdbFilterMgr: see UdbFilterMgr.h.
#include "Udb/cursor/UdbFilterMgr.h"

#include <algorithm>
#include <cstring>

#include "Udb/filter/FilterIndexRange.h"
#include "Udb/index/IndexManager.h"
#include "Udb/cursor/UdbDataSetParts.h"
#include "platform/core/AnsiText.h"
#include "platform/data/Fields.h"

TUdbFilterMgr::TUdbFilterMgr() {
  mgr_.SetCursor(this);
  mgr_.SetKeepsSpareParse(true);
}
TUdbFilterMgr::~TUdbFilterMgr() = default;

// A kept table's filter is switched off at the end of each statement and
// on again, often with the same text, at the next: the parse it had stays
// while the fields it named and the index items it analysed are the
// table's own.  fields_ then holds exactly that parse's fields (the
// filter keeps a spare only of an activation one parse served, and
// fields_ is emptied whenever a new parse begins an activation).
void TUdbFilterMgr::SetActive(bool active) {
  if (active) {
    if (!(mgr_.HoldsSpareParse() && SpareParseStands())) {
      mgr_.DropSpareParse();
      fields_.clear();
    }
    mgr_.SetActive(true);
    analysedIndexes_ = indexes_;
    analysedStamp_ = indexes_ ? indexes_->ItemsStamp() : 0;
    return;
  }
  mgr_.SetActive(false);
}

bool TUdbFilterMgr::SpareParseStands() const {
  if (!dataSet_ || indexes_ != analysedIndexes_ || (indexes_ && indexes_->ItemsStamp() != analysedStamp_))
    return false;
  const TInternalFields& stored = dataSet_->RecordMgr().FieldList();
  for (const TFilterFieldInfo& known : fields_) {
    if (!known.Usable || known.FieldNo < 1) return false;
    const TInternalFieldItem* item = stored.FindField(known.FieldName);
    if (item == nullptr || item->FieldIndex() + 1 != known.FieldNo || item->FieldName() != known.FieldName ||
        item->DataType() != known.DataType || item->UserFieldSize() != known.DataSize)
      return false;
  }
  for (const TFilterFieldInfo& known : fields_) dataSet_->CheckFieldIndexReadable(known.FieldNo - 1);
  return true;
}

// A stored field by its index in the record, before a field of the dataset
// of that name that is not stored (calculated, lookup): that one is known
// but cannot be used.  Names compare without case; the first field of the
// name answers.
const TFilterFieldInfo* TUdbFilterMgr::LookUpField(const AnsiString& name) const {
  for (const TFilterFieldInfo& known : fields_)
    if (AnsiSameText(known.FieldName, name)) return &known;
  if (!dataSet_) return nullptr;
  TFilterFieldInfo info;
  if (const TInternalFieldItem* item = dataSet_->RecordMgr().FieldList().FindField(name)) {
    info.FieldName = item->FieldName();
    info.FieldNo = item->FieldIndex() + 1;
    info.DataType = item->DataType();
    info.DataSize = item->UserFieldSize();
  } else {
    const TField* found = nullptr;
    for (int i = 0; i < dataSet_->FieldCount() && !found; ++i) {
      const TField* field = (*dataSet_->Fields())[i];
      if (AnsiSameText(field->FieldName(), name)) found = field;
    }
    if (!found) return nullptr;
    info.FieldName = found->FieldName();
    info.DataType = found->DataType();
    info.Usable = false;
  }
  fields_.push_back(std::move(info));
  return &fields_.back();
}

// Every field a filter names is looked up here, as it is parsed: one the
// group may not read refuses the filter.
const TFilterFieldInfo* TUdbFilterMgr::FindFilterField(const AnsiString& name) const {
  const TFilterFieldInfo* field = LookUpField(name);
  if (field && field->FieldNo > 0 && dataSet_) dataSet_->CheckFieldIndexReadable(field->FieldNo - 1);
  return field;
}

void TUdbFilterMgr::SetMasterList(std::vector<TScanMatch>&& records, int firstRecNo) {
  std::vector<TFilterEntry> master;
  master.reserve(records.size());
  std::uint32_t recNo = static_cast<std::uint32_t>(firstRecNo);
  for (const TScanMatch& m : records) master.push_back({m.Address, recNo++});
  records.clear();
  mgr_.SetMasterList(std::move(master));
}

// The dataset hands the master list over itself (SetMasterList).
void TUdbFilterMgr::CollectMasterList(std::vector<TFilterEntry>&) {}

TIndexItem* FilterIndexForField(TIndexManager& indexes, const AnsiString& fieldName) {
  TIndexItem* item = indexes.FindIndexForFields({fieldName}, false);
  return item != nullptr && item->Tree().IsOpen() && FilterCanUseIndex(item->Tree()) ? item : nullptr;
}

bool TUdbFilterMgr::FindIndexForField(int fieldIndex, TFilterIndex& index) {
  if (!indexes_ || !dataSet_) return false;
  const TInternalFieldItem* field = dataSet_->RecordMgr().FieldList().GetField(fieldIndex);
  if (!field) return false;
  TIndexItem* item = FilterIndexForField(*indexes_, field->FieldName());
  if (!item) return false;
  index.Handle = item;
  index.CaseInsensitive = item->Tree().Layout().PartAt(0).caseInsensitive;
  return true;
}

void TUdbFilterMgr::CollectIndexRange(const TFilterIndex& index, const TFilterKeyBound& low,
                                      const TFilterKeyBound& high, std::vector<TRecAddr>& out) {
  auto* item = static_cast<TIndexItem*>(const_cast<void*>(index.Handle));
  CollectFilterKeyRange(item->Tree(), low, high, out);
}

void TUdbFilterMgr::ReadRecordAt(TRecAddr address) { dataSet_->ReadRecordAt(address, buffer_); }

// A filter the indexes cannot answer reads every candidate: they come in
// runs of kAhead by the many-record read (a span of neighbours by one
// read of the file), each copied into the evaluation buffer in its turn.
void TUdbFilterMgr::ReadRecordsAt(const TRecAddr* addresses, size_t count, const std::function<void(size_t)>& each) {
  constexpr size_t kAhead = 256;
  const size_t size = static_cast<size_t>(dataSet_->RecordSize());
  for (size_t from = 0; from < count; from += kAhead) {
    const size_t run = std::min(kAhead, count - from);
    if (ahead_.size() < run * size) ahead_.resize(std::min(kAhead, count) * size);
    aheadPlaces_.resize(run);
    for (size_t k = 0; k < run; ++k) aheadPlaces_[k] = ahead_.data() + k * size;
    dataSet_->ReadRecordsAt(addresses + from, static_cast<int>(run), aheadPlaces_.data());
    for (size_t k = 0; k < run; ++k) {
      std::memcpy(buffer_, aheadPlaces_[k], size);
      each(from + k);
    }
  }
}

Variant TUdbFilterMgr::EvalFieldValue(int fieldIndex) {
  Variant value;
  dataSet_->DataSetGetFieldDataFromRecBufAsVariant(buffer_, fieldIndex, value);
  return value;
}

int TUdbFilterMgr::EvalFieldFloat(int fieldIndex, double& value) {
  return dataSet_->DataSetGetFloatFromRecBuf(buffer_, fieldIndex, value);
}

// Asked at every step over the list: without a record filter the list's
// own entries are the answer and no record is read to judge them.
bool TUdbFilterMgr::HasRecordFilter() { return dataSet_ && dataSet_->HasRecordFilter(); }

bool TUdbFilterMgr::AcceptRecord(TRecAddr address) { return dataSet_->RecordFilterAccepts(address); }

TKeySortFunction TUdbFilterMgr::KeyCompare() {
  return indexes_ && indexes_->SortFunction() ? indexes_->SortFunction() : AnsiKeySort;
}
