/*
 * Keeps a query result's rows in one of two stores behind the same row format. The base class owns
 * the column layout, the current row number and the record references, and reaches a row only
 * through LoadRow and StoreRow. The memory kind answers LoadRow with a pointer into its row
 * blocks, so edits land in place and StoreRow does nothing. The file kind copies the row out of a
 * mapped temporary file and writes it back in StoreRow. Sorting, filtering and deleting rearrange
 * only the list of row pointers or file positions, after SortOrder or ReleaseDropped have checked
 * the input and released the references of rows that go.
 */
#include "sql/ResultSet.h"

#include <cstring>

#include "platform/core/Exceptions.h"
#include "platform/core/TempFiles.h"
#include "sql/MemMapFile.h"
#include "sql/SortList.h"
#include "sql/SqlMessages.h"

const char* const kSqlTempPrefix = "~sq";

namespace {

// Cast types (tokens of the SQL grammar) that decide a column's type.
enum : int {
  kCastChar = 343,
  kCastInteger = 344,
  kCastBoolean = 345,
  kCastDate = 346,
  kCastTime = 347,
  kCastDateTime = 348,
  kCastFloat = 349,
  kCastMoney = 355,
};

// Offsets are even, but memcpy keeps the read free of alignment and aliasing rules.
std::uint16_t FlagAt(const char* row, int offset) {
  std::uint16_t flag;
  std::memcpy(&flag, row + offset, sizeof flag);
  return flag;
}

}  // namespace

// ---- TResultSet ------------------------------------------------------------------

TResultSet::TResultSet() : fields_(this) {}

TResultSet::~TResultSet() = default;

void TResultSet::SetRecNo(int value) {
  // The current value returns before the range check, so SetRecNo(-1) on an empty set passes,
  // while SetRecNo(1) on it raises.
  if (value == recNo_) return;
  if (value < 1 || value > GetRecordCount()) SqlQueryError(kSqlRecnoOutOfRange);
  recNo_ = value;
}

bool TResultSet::GetFieldData(const TsqField* field, void* buffer) {
  const char* row = LoadRow();
  // Any nonzero flag counts as a value. A null buffer turns the call into a presence test.
  if (!row || FlagAt(row, field->Offset()) == 0) return false;
  if (buffer)
    std::memcpy(buffer, row + field->Offset() + kColumnFlagSize,
                static_cast<size_t>(field->DataSize()));
  return true;
}

void TResultSet::SetFieldData(const TsqField* field, const void* buffer) {
  // A null buffer leaves the row alone; it does not make the column null. Only EndFieldFill(value,
  // false) does that.
  if (!buffer) return;
  char* value = BeginFieldFill(field);
  if (!value) return;
  std::memcpy(value, buffer, static_cast<size_t>(field->DataSize()));
  EndFieldFill(value, true);
}

char* TResultSet::BeginFieldFill(const TsqField* field) {
  char* row = LoadRow();
  return row ? row + field->Offset() + kColumnFlagSize : nullptr;
}

void TResultSet::EndFieldFill(char* value, bool present) {
  const std::uint16_t flag = present ? kColumnHasValue : 0;
  // The flag sits kColumnFlagSize bytes before the pointer BeginFieldFill returned. StoreRow then
  // writes the file kind's copy back.
  std::memcpy(value - kColumnFlagSize, &flag, kColumnFlagSize);
  StoreRow();
}

bool TResultSet::IsNull(const TsqField* field) {
  const char* row = LoadRow();
  return row && FlagAt(row, field->Offset()) == 0;
}

void TResultSet::Clear() {
  fields_.Clear();
  ResetLayout();
}

TBookmarkHandle TResultSet::ReferenceOf(const char* row) {
  TBookmarkHandle ref;
  // The reference is the row's first kRowReferenceSize bytes.
  std::memcpy(&ref, row, sizeof ref);
  return ref;
}

void TResultSet::ReleaseReference(TBookmarkHandle ref) {
  // 0 (none) and negative marks are never released, and nothing is released without a source
  // dataset.
  if (ref >= 1 && sourceDataSet_) ReleaseBookmarkHandle(ref);
}

void TResultSet::SetSourceBookmark(TBookmarkHandle ref) {
  char* row = LoadRow();
  if (!row) return;
  // The old reference is released before it is overwritten; otherwise its handle would be lost.
  ReleaseReference(ReferenceOf(row));
  std::memcpy(row, &ref, sizeof ref);
  StoreRow();
}

TBookmarkHandle TResultSet::GetSourceBookmark() {
  const char* row = LoadRow();
  return row ? ReferenceOf(row) : 0;
}

// Stores 0, which ReleaseReference ignores.
void TResultSet::FreeSourceBookmark() { SetSourceBookmark(0); }

TsqField* TResultSet::FieldByName(const AnsiString& name) const {
  TsqField* f = FindField(name);
  if (!f) SqlQueryError(kSqlFieldNotFound, {name});
  return f;
}

TsqField* TResultSet::AddField(const AnsiString& fieldName, const AnsiString& alias,
                               bool useDisplayLabel, int castLength, int castType,
                               std::uint8_t columnFlag, TField* sourceField, int size,
                               TExprType dataType) {
  // R1: a row's layout cannot change under existing rows.
  if (GetRecordCount() > 0) throw EInvalidOperation("Cannot add a column to a result with rows");
  // The cast decides the stored type, and with it the column's class.
  switch (castType) {
    // The cast wins over dataType. For example, kCastMoney on a ttString column gives an 8-byte
    // float column.
    case kCastChar: dataType = ttString; break;
    case kCastInteger: dataType = ttInteger; break;
    case kCastBoolean: dataType = ttBoolean; break;
    case kCastDate: case kCastTime: case kCastDateTime: case kCastFloat: case kCastMoney:
      dataType = ttFloat;
      break;
    default: break;
  }
  TsqField* f = fields_.Add(dataType);
  f->SetFieldName(fieldName);
  f->SetAlias(alias);
  f->SetSourceField(sourceField);
  f->SetColumnFlag(columnFlag);
  f->SetCastType(castType);
  f->SetCastLength(castLength);
  f->SetUseDisplayLabel(useDisplayLabel);
  // Types not listed keep a size of 0 and take only their flag.
  int dataSize = 0;
  switch (dataType) {
    case ttString: dataSize = size < 0 ? 0 : size; break;
    case ttFloat: dataSize = 8; break;
    case ttInteger: dataSize = 4; break;
    case ttBoolean: dataSize = 2; break;
  }
  // The column's offset is the record size before it. Example: starting at 4, a string of size 5
  // gets offset 4 and adds 2 + 5 + 1 = 8, giving 12. A float then gets offset 12 and adds 10,
  // giving 22.
  f->SetLayout(dataType, dataSize, recordSize_);
  recordSize_ += kColumnFlagSize + dataSize + (dataSize & 1);
  return f;
}

std::vector<int> TResultSet::SortOrder(TsqSortList& sortList) {
  const int n = GetRecordCount();
  if (sortList.GetRecordCount() != n) SqlQueryError(kSqlRecnoOutOfRange);
  std::vector<int> order;
  order.reserve(static_cast<size_t>(n));
  std::vector<bool> seen(static_cast<size_t>(n), false);
  // The counts match and every number is in 1..n and not repeated, so the list is a permutation.
  // Example for n = 3: sources 3, 1, 2 give order 2, 0, 1.
  for (const std::int32_t src : sortList.SourceRecNos()) {
    if (src < 1 || src > n || seen[src - 1]) SqlQueryError(kSqlRecnoOutOfRange);
    seen[src - 1] = true;
    order.push_back(src - 1);
  }
  // The list stands on its last row, as a walk through it leaves it.
  if (n > 0) sortList.SetRecNo(n);
  return order;
}

void TResultSet::KeepRows(const std::vector<char>& keep) {
  const int rows = GetRecordCount();
  if (static_cast<int>(keep.size()) != rows) SqlQueryError(kSqlRecnoOutOfRange);
  std::vector<int> kept = ReleaseDropped(keep);
  // When nothing is dropped, RecNo() is left as it was.
  if (static_cast<int>(kept.size()) == rows) return;
  KeepOnly(kept);
  // Ends on the last remaining row, or 0 when none remain.
  SetRecNoUnchecked(GetRecordCount());
}

std::vector<int> TResultSet::ReleaseDropped(const std::vector<char>& keep) {
  const int rows = GetRecordCount();
  std::vector<int> kept;
  for (int r = 0; r < rows; ++r)
    if (keep[static_cast<size_t>(r)]) kept.push_back(r);
  if (static_cast<int>(kept.size()) == rows) return kept;
  // recNo_ is moved to each dropped row so LoadRow can read it; the file kind copies it into
  // rowBuffer_. The old row number is restored afterwards.
  const int current = recNo_;
  for (int r = rows; r >= 1; --r) {
    if (keep[static_cast<size_t>(r - 1)]) continue;
    recNo_ = r;
    ReleaseReference(ReferenceOf(LoadRow()));
  }
  recNo_ = current;
  return kept;
}

// ---- TMemResultSet ---------------------------------------------------------------

TMemResultSet::~TMemResultSet() { Clear(); }

// A pointer into the row blocks, so changes are made in place.
char* TMemResultSet::LoadRow() { return HasCurrentRow() ? rows_[RecNo() - 1] : nullptr; }

void TMemResultSet::Insert() {
  // Freshly taken room is zero, so the row has no reference and every column is null.
  rows_.push_back(blocks_.Take(static_cast<size_t>(RecordSize())));  // zeroed
  SetRecNoUnchecked(GetRecordCount());
}

void TMemResultSet::Delete() {
  if (!HasCurrentRow()) return;
  // The reference is released before the pointer is dropped. RecNo() stays, so the following row
  // becomes current.
  ReleaseReference(ReferenceOf(rows_[RecNo() - 1]));
  rows_.erase(rows_.begin() + (RecNo() - 1));
  if (RecNo() > GetRecordCount()) SetRecNoUnchecked(GetRecordCount());
}

void TMemResultSet::KeepOnly(const std::vector<int>& kept) {
  std::vector<char*> left;
  left.reserve(kept.size());
  // kept comes ascending from ReleaseDropped. Dropped rows' room stays in blocks_ until ClearRows.
  for (int i : kept) left.push_back(rows_[static_cast<size_t>(i)]);
  rows_.swap(left);
}

void TMemResultSet::ClearRows() {
  for (char* row : rows_) ReleaseReference(ReferenceOf(row));
  rows_.clear();
  // The blocks go only after every row's reference has been read.
  blocks_.Clear();
  SetRecNoUnchecked(-1);
}

void TMemResultSet::Clear() {
  ClearRows();
  TResultSet::Clear();
}

void TMemResultSet::SortWithList(TsqSortList& sortList) {
  std::vector<int> order = SortOrder(sortList);
  std::vector<char*> sorted;
  sorted.reserve(rows_.size());
  for (int i : order) sorted.push_back(rows_[static_cast<size_t>(i)]);
  rows_.swap(sorted);
}

void TMemResultSet::Reorder(const std::vector<std::uint32_t>& order) {
  if (order.size() != rows_.size()) SqlQueryError(kSqlRecnoOutOfRange);
  std::vector<char> seen(rows_.size(), 0);
  for (const std::uint32_t at : order) {
    // The whole order is checked before anything moves, so a bad order raises and leaves the rows
    // unchanged. Example: {2, 0, 1} makes the row now at position 2 the first row.
    if (at >= rows_.size() || seen[at]) SqlQueryError(kSqlRecnoOutOfRange);
    seen[at] = 1;
  }
  std::vector<char*> sorted(rows_.size());
  for (size_t i = 0; i < order.size(); ++i) sorted[i] = rows_[order[i]];
  rows_.swap(sorted);
}

// ---- TFileResultSet --------------------------------------------------------------

TFileResultSet::TFileResultSet(std::int64_t mapFileSize)
    : mapFileSize_(mapFileSize > 0 ? mapFileSize : kDefaultMapFileSize) {
  OpenFile();
}

TFileResultSet::~TFileResultSet() {
  ReleaseAllReferences();
  CloseFile();
}

void TFileResultSet::OpenFile() {
  try {
    temp_ = std::make_unique<TTempFile>(kSqlTempPrefix);
  } catch (const EFileStreamError&) {
    // A failure to create the temporary file surfaces as ESqlQueryError.
    SqlQueryError(kSqlFileOpenFailed);
  }
  map_ = std::make_unique<TMemMapFile>(temp_->Handle(), temp_->FileName(), mapFileSize_);
}

void TFileResultSet::CloseFile() noexcept {
  map_.reset();  // the view goes before the file
  temp_.reset();
}

AnsiString TFileResultSet::TempFileName() const { return temp_ ? temp_->FileName() : AnsiString(); }

char* TFileResultSet::LoadRow() {
  if (!HasCurrentRow()) return nullptr;
  // The pointer is into rowBuffer_ and stays valid until the next LoadRow. Edits reach the file
  // only through StoreRow.
  rowBuffer_.resize(static_cast<size_t>(RecordSize()));
  map_->Seek(rows_[static_cast<size_t>(RecNo() - 1)]);
  map_->Read(rowBuffer_.data(), RecordSize());
  return rowBuffer_.data();
}

void TFileResultSet::StoreRow() {
  // Writes rowBuffer_ to the current row's position. The buffer must have been filled by LoadRow
  // for that same row.
  map_->Seek(rows_[static_cast<size_t>(RecNo() - 1)]);
  map_->Write(rowBuffer_.data(), RecordSize());
}

void TFileResultSet::Insert() {
  // After Clear the file is gone, so the first new row creates a new one.
  if (!map_) OpenFile();
  rowBuffer_.assign(static_cast<size_t>(RecordSize()), 0);
  // Rows are appended at the high-water mark. Delete never reclaims space; only ClearRows rewinds.
  const std::int64_t pos = map_->HighWater();
  map_->Seek(pos);
  map_->Write(rowBuffer_.data(), RecordSize());  // R4: grows the view when full
  rows_.push_back(pos);
  SetRecNoUnchecked(GetRecordCount());
}

void TFileResultSet::Delete() {
  if (!HasCurrentRow()) return;
  // The row is read only to reach its reference.
  ReleaseReference(ReferenceOf(LoadRow()));
  rows_.erase(rows_.begin() + (RecNo() - 1));
  if (RecNo() > GetRecordCount()) SetRecNoUnchecked(GetRecordCount());
}

void TFileResultSet::KeepOnly(const std::vector<int>& kept) {
  std::vector<std::int64_t> left;
  left.reserve(kept.size());
  for (int i : kept) left.push_back(rows_[static_cast<size_t>(i)]);
  rows_.swap(left);
}

void TFileResultSet::ReleaseAllReferences() {
  if (!map_ || !SourceDataSet()) return;
  // View reads the reference bytes straight from the mapping, so rowBuffer_ is left alone. The
  // early return without a source dataset skips a loop in which ReleaseReference would do nothing.
  for (std::int64_t pos : rows_) ReleaseReference(ReferenceOf(map_->View(pos, kRowReferenceSize)));
}

void TFileResultSet::ClearRows() {
  ReleaseAllReferences();
  rows_.clear();
  // Rewinding lets the next Insert write from the start of the file again.
  if (map_) map_->Rewind();
  SetRecNoUnchecked(-1);
}

void TFileResultSet::Clear() {
  ReleaseAllReferences();
  rows_.clear();
  // After this TempFileName() is "" and MappedFile() is null.
  CloseFile();
  rowBuffer_.clear();
  TResultSet::Clear();
}

void TFileResultSet::SortWithList(TsqSortList& sortList) {
  std::vector<int> order = SortOrder(sortList);
  std::vector<std::int64_t> sorted;
  sorted.reserve(rows_.size());
  // Only file positions move; the rows' bytes stay where they are.
  for (int i : order) sorted.push_back(rows_[static_cast<size_t>(i)]);
  rows_.swap(sorted);
}
