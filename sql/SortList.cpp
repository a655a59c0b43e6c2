#include "sql/SortList.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/core/AnsiText.h"
#include "platform/core/ByteBuffer.h"
#include "platform/core/Exceptions.h"
#include "platform/core/NumFormat.h"
#include "platform/core/TempFiles.h"
#include "sql/BookmarkHandles.h"
#include "sql/MemMapFile.h"
#include "sql/ResultSet.h"
#include "sql/SqlMessages.h"

namespace {

constexpr int kSourceSize = 4;

template <typename T>
T Load(const char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

int Sign(int c) { return (c > 0) - (c < 0); }

// A total order on doubles (std::sort needs one): NaN after every number.
int CompareFloat(double a, double b) {
  if (a < b) return -1;
  if (a > b) return 1;
  if (a == b) return 0;
  return std::isnan(a) - std::isnan(b);
}

}  // namespace

// ---- TSrtField -------------------------------------------------------------------

TsqSortList* TSrtField::SortList() const { return owner_->SortList(); }

bool TSrtField::Read(void* buffer) { return SortList()->GetFieldData(this, buffer); }

void TSrtField::Write(const void* buffer) { SortList()->SetFieldData(this, buffer); }

AnsiString TSrtStringField::GetAsString() {
  TByteBuffer buf(static_cast<size_t>(DataSize()));
  if (buf.size() == 0 || !Read(buf.data())) return AnsiString();
  return AnsiString(buf.data(), strnlen(buf.data(), buf.size()));
}

void TSrtStringField::SetAsString(const AnsiString& value) { SetText(value.data(), value.size()); }

void TSrtStringField::SetText(const char* text, size_t length) {
  // Zero-padded to the key's end, so that equal texts have equal key bytes.
  TByteBuffer buf(static_cast<size_t>(DataSize()));
  if (buf.size() == 0) return;
  const size_t room = buf.size() - 1;
  const size_t used = std::min(length, room);
  std::memcpy(buf.data(), text, used);
  std::memset(buf.data() + used, 0, buf.size() - used);
  Write(buf.data());
}

AnsiString TSrtFloatField::GetAsString() { return FloatToStr(GetAsFloat()); }

void TSrtFloatField::SetAsString(const AnsiString& value) {
  double v = 0;
  if (!value.empty() && !TryStrToFloat(value, v)) SqlQueryError(kSqlInvalidFloat, {value});
  SetAsFloat(v);
}

double TSrtFloatField::GetAsFloat() {
  double v = 0;
  return Read(&v) ? v : 0;
}

void TSrtFloatField::SetAsFloat(double value) {
  // Keys are equal when their bytes are (IsEqual): a negative zero (0 times
  // a negative number) is stored as the zero it equals.
  if (value == 0) value = 0;
  Write(&value);
}

AnsiString TSrtIntegerField::GetAsString() { return IntToStr(GetAsInteger()); }

void TSrtIntegerField::SetAsString(const AnsiString& value) {
  int v;
  if (!TryStrToInt(value, v)) SqlQueryError(kSqlInvalidInteger, {value});
  SetAsInteger(v);
}

std::int32_t TSrtIntegerField::GetAsInteger() {
  std::int32_t v = 0;
  return Read(&v) ? v : 0;
}

void TSrtIntegerField::SetAsInteger(std::int32_t value) { Write(&value); }

AnsiString TSrtBooleanField::GetAsString() { return BooleanKeyText(GetAsBoolean()); }

void TSrtBooleanField::SetAsString(const AnsiString& value) {
  SetAsBoolean(BooleanFromKeyText(value));
}

bool TSrtBooleanField::GetAsBoolean() {
  std::uint16_t v = 0;
  return Read(&v) && v != 0;
}

void TSrtBooleanField::SetAsBoolean(bool value) {
  const std::uint16_t v = value ? 1 : 0;
  Write(&v);
}

// ---- TSrtFields ------------------------------------------------------------------

TSrtField* TSrtFields::Add(TExprType dataType) {
  std::unique_ptr<TSrtField> f;
  switch (dataType) {
    case ttString: f = std::make_unique<TSrtStringField>(this); break;
    case ttFloat: f = std::make_unique<TSrtFloatField>(this); break;
    case ttInteger: f = std::make_unique<TSrtIntegerField>(this); break;
    case ttBoolean: f = std::make_unique<TSrtBooleanField>(this); break;
  }
  if (!f) throw EInvalidOperation("Unknown sort key type " + IntToStr(dataType));
  f->dataType_ = dataType;
  items_.push_back(std::move(f));
  return items_.back().get();
}

TSrtField* TSrtFields::Items(int index) const {
  if (index < 0 || index >= Count()) ListIndexError(index);
  return items_[static_cast<size_t>(index)].get();
}

// ---- TsqSortList -----------------------------------------------------------------

TsqSortList::TsqSortList(bool usesBookmarks) : fields_(this), usesBookmarks_(usesBookmarks) {}

TsqSortList::~TsqSortList() = default;

TSrtField* TsqSortList::AddField(TExprType dataType, int size, bool desc) {
  // S1: the row layout cannot change under existing rows.
  if (GetRecordCount() > 0) throw EInvalidOperation("Cannot add a sort key to a list with rows");
  TSrtField* f = fields_.Add(dataType);
  switch (dataType) {
    case ttString: f->dataSize_ = (size < 0 ? 0 : size) + 1; break;
    case ttFloat: f->dataSize_ = 8; break;
    case ttInteger: f->dataSize_ = 4; break;
    case ttBoolean: f->dataSize_ = 2; break;
  }
  f->desc_ = desc;
  f->offset_ = recordSize_;
  recordSize_ += f->dataSize_;
  return f;
}

void TsqSortList::SetRecNo(int value) {
  if (value < 1 || value > GetRecordCount()) SqlQueryError(kSqlRecnoOutOfRange);
  recNo_ = value;
}

void TsqSortList::CheckRow(int i) const {
  if (i < 1 || i > GetRecordCount()) SqlQueryError(kSqlRecnoOutOfRange);
}

bool TsqSortList::GetFieldData(const TSrtField* field, void* buffer) {
  const char* row = GetActiveBuffer();
  if (!row) return false;
  std::memcpy(buffer, row + field->Offset(), static_cast<size_t>(field->DataSize()));
  return true;
}

char* TsqSortList::BeginKeyFill(const TSrtField* field) {
  char* row = GetActiveBuffer();
  return row ? row + field->Offset() : nullptr;
}

void TsqSortList::SetFieldData(const TSrtField* field, const void* buffer) {
  char* key = BeginKeyFill(field);
  if (!key) return;
  std::memcpy(key, buffer, static_cast<size_t>(field->DataSize()));
  EndKeyFill();
}

void TsqSortList::SetSourceRecNo(std::int32_t value) {
  char* row = GetActiveBuffer();
  if (!row) return;
  std::memcpy(row, &value, kSourceSize);
  StoreActiveBuffer();
}

std::int32_t TsqSortList::GetSourceRecNo() {
  const char* row = GetActiveBuffer();
  return row ? Load<std::int32_t>(row) : 0;
}

std::vector<std::int32_t> TsqSortList::SourceRecNos() {
  std::vector<std::int32_t> sources(static_cast<size_t>(GetRecordCount()));
  for (size_t i = 0; i < sources.size(); ++i) sources[i] = Load<std::int32_t>(RowAt(static_cast<int>(i)));
  return sources;
}

void TsqSortList::Clear() {
  ReleaseBookmarks();
  ClearRows();
  fields_.Clear();
  recordSize_ = kSourceSize;
  recNo_ = -1;
}

void TsqSortList::ReleaseBookmarks() {
  if (!usesBookmarks_ || !bookmarkDataSet_) return;
  for (int i = 0, n = GetRecordCount(); i < n; ++i) {
    ReleaseBookmarkHandle(Load<std::int32_t>(RowAt(i)));
  }
}

bool TsqSortList::IsEqual(int i, int j) {
  CheckRow(i);
  CheckRow(j);
  const size_t keyBytes = static_cast<size_t>(recordSize_ - kSourceSize);
  // RowAt of the file kind points into the view: both stay valid (no write).
  return std::memcmp(RowAt(i - 1) + kSourceSize, RowAt(j - 1) + kSourceSize, keyBytes) == 0;
}

template <typename StringOrder>
int TsqSortList::CompareKeys(const char* a, const char* b, StringOrder&& strings) const {
  int stringKey = 0;
  for (const TKeyLayout& k : keys_) {
    const char* pa = a + k.offset;
    const char* pb = b + k.offset;
    int c = 0;
    switch (k.type) {
      case ttString: {
        // The same bytes are the same text, in either order (the usual case
        // among the rows of one group).
        if (std::memcmp(pa, pb, static_cast<size_t>(k.size)) != 0) c = strings(stringKey, pa, pb, k.size);
        ++stringKey;
        break;
      }
      case ttFloat: c = CompareFloat(Load<double>(pa), Load<double>(pb)); break;
      case ttInteger: {
        const std::int32_t x = Load<std::int32_t>(pa), y = Load<std::int32_t>(pb);
        c = (x > y) - (x < y);
        break;
      }
      case ttBoolean: {
        const int x = Load<std::uint16_t>(pa) != 0, y = Load<std::uint16_t>(pb) != 0;
        c = x - y;
        break;
      }
    }
    if (c != 0) return k.desc ? -c : c;
  }
  return 0;
}

int TsqSortList::CompareRows(const char* a, const char* b) const {
  return CompareKeys(a, b, [this](int, const char* pa, const char* pb, int keySize) {
    const size_t size = static_cast<size_t>(keySize);
    const size_t la = strnlen(pa, size), lb = strnlen(pb, size);
    if (useAnsiSort_) return Sign(CompareAnsiKey(pa, la, pb, lb, false));
    const int c = Sign(std::memcmp(pa, pb, std::min(la, lb)));
    return c != 0 ? c : (la > lb) - (la < lb);
  });
}

bool TsqSortList::AnsiKeyed() const {
  return useAnsiSort_ && std::any_of(keys_.begin(), keys_.end(), [](const TKeyLayout& k) { return k.type == ttString; });
}

std::vector<std::uint32_t> TsqSortList::AnsiKeyedOrder(const std::vector<const char*>& rows) const {
  std::vector<const TKeyLayout*> stringKeys;
  for (const TKeyLayout& k : keys_)
    if (k.type == ttString) stringKeys.push_back(&k);
  const size_t per = stringKeys.size();
  // Row i's key for string key j is weights[start[i * per + j]] up to the
  // next start.
  // A text of n bytes weighs at most 6n + 2 bytes (WriteAnsiSortKey): the
  // room for all is taken once, from the lengths measured first.
  std::vector<std::uint32_t> lengths(rows.size() * per);
  size_t room = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    for (size_t j = 0; j < per; ++j) {
      const char* text = rows[i] + stringKeys[j]->offset;
      const size_t length = strnlen(text, static_cast<size_t>(stringKeys[j]->size));
      lengths[i * per + j] = static_cast<std::uint32_t>(length);
      room += 6 * length + 2;
    }
  }
  // Written in place, the room never filled first.
  const std::unique_ptr<char[]> keyBytes = std::make_unique_for_overwrite<char[]>(room > 0 ? room : 1);
  const char* const weights = keyBytes.get();
  std::vector<size_t> start(rows.size() * per + 1);
  size_t used = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    for (size_t j = 0; j < per; ++j) {
      start[i * per + j] = used;
      used += WriteAnsiSortKey(rows[i] + stringKeys[j]->offset, lengths[i * per + j], keyBytes.get() + used);
    }
  }
  start[rows.size() * per] = used;
  // When the first key is a string, its weights' first 32 bytes (zero
  // filled, read as four big-endian numbers) decide most comparisons alone:
  // numbers that differ order as the weights do, a shorter key first.  They
  // hold sixteen primary weights, so codes and names of up to fifteen
  // characters part there.  The first two numbers are sorted with the row
  // numbers, side by side, so that most comparisons read no other memory;
  // std::sort makes the same moves as over the row numbers alone, since
  // every comparison answers the same.
  const bool lead = !keys_.empty() && keys_.front().type == ttString;
  const bool leadDesc = lead && keys_.front().desc;
  struct TEntry {
    std::uint64_t high = 0, low = 0;
    std::uint32_t row = 0;
  };
  struct TTail {
    std::uint64_t high = 0, low = 0;
  };
  auto bigEndian = [](const unsigned char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_bswap64(v);
  };
  std::vector<TEntry> entries(rows.size());
  std::vector<TTail> tails(lead ? rows.size() : 0);
  for (size_t i = 0; i < entries.size(); ++i) {
    TEntry& e = entries[i];
    e.row = static_cast<std::uint32_t>(i);
    if (!lead) continue;
    unsigned char bytes[32] = {};
    const size_t from = start[i * per];
    // Most keys are longer than the prefix: a move of fixed size.
    const size_t length = start[i * per + 1] - from;
    if (length >= sizeof bytes)
      std::memcpy(bytes, weights + from, sizeof bytes);
    else
      std::memcpy(bytes, weights + from, length);
    e.high = bigEndian(bytes);
    e.low = bigEndian(bytes + 8);
    tails[i] = {bigEndian(bytes + 16), bigEndian(bytes + 24)};
  }
  // The keys after the lead prefix, and every key without one.
  auto rest = [&](const TEntry& a, const TEntry& b) {
    const std::uint32_t x = a.row, y = b.row;
    return CompareKeys(rows[x], rows[y], [&](int j, const char*, const char*, int) {
             const size_t kx = x * per + static_cast<size_t>(j), ky = y * per + static_cast<size_t>(j);
             const size_t lx = start[kx + 1] - start[kx], ly = start[ky + 1] - start[ky];
             const int c = Sign(std::memcmp(weights + start[kx], weights + start[ky], std::min(lx, ly)));
             return c != 0 ? c : (lx > ly) - (lx < ly);
           }) < 0;
  };
  // The lead prefix's order, then rest's: one comparison per direction, so
  // that the direction is no test of its own at every comparison.
  auto byPrefix = [&](auto before) {
    return [&, before](const TEntry& a, const TEntry& b) {
      if (a.high != b.high) return before(a.high, b.high);
      if (a.low != b.low) return before(a.low, b.low);
      const TTail& ta = tails[a.row];
      const TTail& tb = tails[b.row];
      if (ta.high != tb.high) return before(ta.high, tb.high);
      if (ta.low != tb.low) return before(ta.low, tb.low);
      return rest(a, b);
    };
  };
  if (!lead)
    std::sort(entries.begin(), entries.end(), rest);
  else if (leadDesc)
    std::sort(entries.begin(), entries.end(), byPrefix([](std::uint64_t x, std::uint64_t y) { return x > y; }));
  else
    std::sort(entries.begin(), entries.end(), byPrefix([](std::uint64_t x, std::uint64_t y) { return x < y; }));
  std::vector<std::uint32_t> order(entries.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = entries[i].row;
  return order;
}

void TsqSortList::Sort() {
  if (fields_.Count() == 0 || GetRecordCount() < 2) return;
  keys_.clear();
  for (int k = 0; k < fields_.Count(); ++k) {
    const TSrtField* f = fields_.Items(k);
    keys_.push_back({f->DataType(), f->Offset(), f->DataSize(), f->Desc()});
  }
  SortRows();
}

std::vector<std::uint32_t> TsqSortList::OrderOfRows(const std::vector<const char*>& rows,
                                                    const std::vector<int>& offsets) {
  if (rows.size() < 2 || offsets.size() != static_cast<size_t>(fields_.Count())) return {};
  // The keys as Sort lays them out, each at its place in the other rows; a
  // string key one byte narrower (the list's own holds the terminator).
  keys_.clear();
  for (int k = 0; k < fields_.Count(); ++k) {
    const TSrtField* f = fields_.Items(k);
    const int size = f->DataType() == ttString ? f->DataSize() - 1 : f->DataSize();
    keys_.push_back({f->DataType(), offsets[static_cast<size_t>(k)], size, f->Desc()});
  }
  std::vector<std::uint32_t> order;
  if (AnsiKeyed()) order = AnsiKeyedOrder(rows);
  keys_.clear();  // Sort takes the list's own layout again
  return order;
}

// ---- TMemSortList ----------------------------------------------------------------

TMemSortList::TMemSortList(bool usesBookmarks) : TsqSortList(usesBookmarks) {}

TMemSortList::~TMemSortList() { ReleaseBookmarks(); }

char* TMemSortList::GetActiveBuffer() { return HasCurrentRow() ? rows_[RecNo() - 1] : nullptr; }

void TMemSortList::Insert() {
  rows_.push_back(blocks_.Take(static_cast<size_t>(RecordSize())));
  SetRecNoUnchecked(GetRecordCount());
}

void TMemSortList::Exchange(int i, int j) {
  CheckRow(i);
  CheckRow(j);
  std::swap(rows_[static_cast<size_t>(i - 1)], rows_[static_cast<size_t>(j - 1)]);
}

void TMemSortList::SortRows() {
  if (AnsiKeyed()) {
    const std::vector<std::uint32_t> order = AnsiKeyedOrder(std::vector<const char*>(rows_.begin(), rows_.end()));
    std::vector<char*> sorted(rows_.size());
    for (size_t i = 0; i < order.size(); ++i) sorted[i] = rows_[order[i]];
    rows_.swap(sorted);
    return;
  }
  std::sort(rows_.begin(), rows_.end(),
            [this](const char* a, const char* b) { return CompareRows(a, b) < 0; });
}

void TMemSortList::ClearRows() {
  rows_.clear();
  blocks_.Clear();
}

// ---- TFileSortList ---------------------------------------------------------------

TFileSortList::TFileSortList(bool usesBookmarks, std::int64_t mapFileSize)
    : TsqSortList(usesBookmarks) {
  try {
    temp_ = std::make_unique<TTempFile>(kSqlTempPrefix);
  } catch (const EFileStreamError&) {
    SqlQueryError(kSqlFileOpenFailed);
  }
  map_ = std::make_unique<TMemMapFile>(temp_->Handle(), temp_->FileName(),
                                       mapFileSize > 0 ? mapFileSize : kDefaultMapFileSize);
}

TFileSortList::~TFileSortList() {
  ReleaseBookmarks();
  map_.reset();  // S3: the view goes before the file
  temp_.reset();
}

AnsiString TFileSortList::TempFileName() const { return temp_ ? temp_->FileName() : AnsiString(); }

const char* TFileSortList::RowAt(int index) {
  return map_->View(rows_[static_cast<size_t>(index)], RecordSize());
}

char* TFileSortList::GetActiveBuffer() {
  if (!HasCurrentRow()) return nullptr;
  rowBuffer_.resize(static_cast<size_t>(RecordSize()));
  map_->Seek(rows_[static_cast<size_t>(RecNo() - 1)]);
  map_->Read(rowBuffer_.data(), RecordSize());
  return rowBuffer_.data();
}

void TFileSortList::StoreActiveBuffer() {
  map_->Seek(rows_[static_cast<size_t>(RecNo() - 1)]);
  map_->Write(rowBuffer_.data(), RecordSize());
}

void TFileSortList::Insert() {
  rowBuffer_.assign(static_cast<size_t>(RecordSize()), 0);
  const std::int64_t pos = map_->HighWater();
  map_->Seek(pos);
  map_->Write(rowBuffer_.data(), RecordSize());  // S3: grows the view when full
  rows_.push_back(pos);
  SetRecNoUnchecked(GetRecordCount());
}

void TFileSortList::Exchange(int i, int j) {
  CheckRow(i);
  CheckRow(j);
  std::swap(rows_[static_cast<size_t>(i - 1)], rows_[static_cast<size_t>(j - 1)]);
}

void TFileSortList::SortRows() {
  // Nothing is written while sorting, so one look at the view serves.
  const char* base = map_->View(0, map_->HighWater());
  if (AnsiKeyed()) {
    std::vector<const char*> at(rows_.size());
    for (size_t i = 0; i < rows_.size(); ++i) at[i] = base + rows_[i];
    const std::vector<std::uint32_t> order = AnsiKeyedOrder(at);
    std::vector<std::int64_t> sorted(rows_.size());
    for (size_t i = 0; i < order.size(); ++i) sorted[i] = rows_[order[i]];
    rows_.swap(sorted);
    return;
  }
  std::sort(rows_.begin(), rows_.end(), [this, base](std::int64_t a, std::int64_t b) {
    return CompareRows(base + a, base + b) < 0;
  });
}

void TFileSortList::ClearRows() {
  rows_.clear();
  map_->Rewind();
}
