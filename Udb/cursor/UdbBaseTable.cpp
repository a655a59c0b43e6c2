// TUdbBaseTable (see UdbBaseTable.h).
#include "Udb/UdbBaseTable.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

#include "Udb/RestructureDefs.h"
#include "Udb/DBLogger.h"
#include "Udb/cursor/UdbDataSetInt.h"
#include "Udb/cursor/UdbFilterHooks.h"
#include "Udb/UdbErrors.h"
#include "platform/core/AnsiText.h"
#include "platform/core/ScopeGuards.h"
#include "platform/core/Streams.h"
#include "platform/data/DBConsts.h"
#include "platform/data/DBErrors.h"
#include "platform/data/Fields.h"

using namespace udbcur;

namespace {

constexpr const char* kVersion = "1.30.02";
// Date-times of 1 January 1 up to the end of 31 December 9999.
constexpr double kFirstStoredDate = -693593.0;
constexpr double kEndStoredDate = 2958466.0;

std::uint32_t LoadU32(const void* p) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

// The key values of a Locate or Lookup, one per key field.
std::vector<Variant> KeyValueList(const Variant& values, size_t count) {
  std::vector<Variant> out;
  if (count == 1 && !values.IsArray()) {
    out.push_back(values);
    return out;
  }
  if (!values.IsArray()) UdbDatabaseError(udberr::kInternal, "TUdbBaseTable.LocateRecord", "Key values must be an array");
  for (int i = values.ArrayLowBound(); i <= values.ArrayHighBound(); ++i) out.push_back(values[i]);
  if (out.size() < count) out.resize(count, Null());
  return out;
}

// The names of a field list ("A;B;C") one at a time, as SplitFieldList
// gives them (an empty list names nothing; an empty name between two
// semicolons is a name), without building the list: a Locate chooses its
// index by them at every call.
class TFieldListWalk {
 public:
  explicit TFieldListWalk(std::string_view list) : rest_(list), done_(list.empty()) {}
  bool Next(std::string_view& name) {
    if (done_) return false;
    const size_t semi = rest_.find(';');
    name = rest_.substr(0, semi);
    if (semi == std::string_view::npos)
      done_ = true;
    else
      rest_.remove_prefix(semi + 1);
    return true;
  }

 private:
  std::string_view rest_;
  bool done_;
};

size_t NamesInList(std::string_view list) {
  return list.empty() ? 0 : static_cast<size_t>(std::count(list.begin(), list.end(), ';')) + 1;
}

bool ListHoldsName(std::string_view list, std::string_view name) {
  TFieldListWalk walk(list);
  for (std::string_view n; walk.Next(n);)
    if (AnsiSameText(n, name)) return true;
  return false;
}

}  // namespace

// A memory stream over one blob field of the active record buffer.  What a
// write or read-write stream holds when it is freed becomes the field's
// value (an empty stream stores an empty blob).
class TUdbBlobStream : public TMemoryStream {
 public:
  TUdbBlobStream(TField* field, TBlobStreamMode mode) : field_(field), mode_(mode) {
    table_ = dynamic_cast<TUdbBaseTable*>(field->DataSet());
    PAYROLL_ASSERT(table_ != nullptr, "Mismatch in calling dataset type");
    buffer_ = table_->GetActiveRecBuf();
    if (buffer_ == nullptr) return;
    const int index = field->FieldNo() - 1;
    const bool fieldModified = table_->pendingBlobFields_.count(index) != 0;
    if (!fieldModified && mode != bmRead) {
      if (field->ReadOnly()) DatabaseErrorFmt(dbconsts::SFieldReadOnly, {field->DisplayName()}, table_);
      if (table_->State() != dsEdit && table_->State() != dsInsert) DatabaseError(dbconsts::SNotEditing, table_);
    }
    if (mode == bmRead || mode == bmReadWrite || fieldModified) {
      TAccessBracket bracket(*table_, false);
      table_->ReadBlobOfBuffer(buffer_, index, this);
    }
    if (mode == bmWrite) {
      Clear();
      modified_ = true;
    }
    SetPosition(0);
  }

  ~TUdbBlobStream() override {
    if (mode_ == bmRead || buffer_ == nullptr || !modified_) return;
    try {
      SetPosition(0);
      const int index = field_->FieldNo() - 1;
      table_->DataSetSetFieldStreamFromRecBuf(buffer_, index, this, false);
      table_->pendingBlobFields_.insert(index);
      table_->DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(field_));
    } catch (const std::exception&) {
      // A destructor cannot report; the edit simply keeps the old value.
    }
  }

  int Write(const void* buffer, int count) override {
    modified_ = true;
    return TMemoryStream::Write(buffer, count);
  }

 private:
  TUdbBaseTable* table_ = nullptr;
  TField* field_;
  TBlobStreamMode mode_;
  std::uint8_t* buffer_ = nullptr;
  bool modified_ = false;
};

// The connection is reached through its table services; a form names it
// as a component.
PAYROLL_PUBLISH(TUdbBaseTable) {
  p.Property("DataBase", [](TUdbBaseTable& t) { return dynamic_cast<TComponent*>(t.DataBase()); },
             [](TUdbBaseTable& t, TComponent* c) { t.SetDataBase(dynamic_cast<TUdbTableServices*>(c)); });
  p.Property("ReadOnly", &TUdbDataSet::ReadOnly, &TUdbDataSet::SetReadOnly).Default(false);
  p.Property("FieldDefs", &TDataSet::FieldDefs).Stored(&TUdbBaseTable::FieldDefsStored);
  p.Property("IndexDefs", &TUdbBaseTable::IndexDefs).Stored(&TUdbBaseTable::IndexDefsStored);
  p.Property("Version", &TUdbDataSet::Version, &TUdbDataSet::SetVersion);
  p.Event("OnUpdateProgress", &TUdbDataSet::OnUpdateProgress);
}

bool TUdbBaseTable::FieldDefsStored() const { return DefsStored() && FieldDefs()->Count() > 0; }
bool TUdbBaseTable::IndexDefsStored() const { return DefsStored() && indexDefs_->Count() > 0; }

TUdbBaseTable::TUdbBaseTable(TComponent* owner)
    : TUdbDataSet(owner), indexDefs_(std::make_unique<TIndexDefs>(this)) {
  SetOnRecordFilter([this](const std::uint8_t* record) { return AcceptsRecord(record); });
}

TUdbBaseTable::~TUdbBaseTable() {
  Destroying();
  try {
    Close();
  } catch (const std::exception&) {
  }
}

void TUdbBaseTable::SetIndexDefs(TIndexDefs* value) {
  indexDefs_->Clear();
  if (value == nullptr) return;
  for (int i = 0; i < value->Count(); ++i) indexDefs_->AddIndexDef()->Assign(value->Items(i));
}

bool TUdbBaseTable::CreateTable() {
  const char* loc = "TUdbTable.CreateTable";
  CheckInactive();
  if (DataBase() == nullptr) UdbDatabaseError(udberr::kNoConnection, loc);
  CheckConnected();
  if (EncryptionLevel() != encNone && !DataBase()->Encrypted())
    UdbDatabaseError(udberr::kWrongTableType, loc, "This database does not use/support encryption");
  if (Memory() && EncryptionLevel() != encNone) UdbDatabaseError(udberr::kNotForMemory, loc);
  SetTableDef(FieldDefs(), indexDefs_.get());
  PrepareCreateTable();
  return true;
}

void TUdbBaseTable::LockTable(bool lock) {
  CheckActive();
  if (lock == tableLocked_) return;
  if (lock)
    BeginWrite();
  else
    EndAccess();
  tableLocked_ = lock;
}

// ============================================================================
// buffers and bookmarks
// ============================================================================

TRecordBuffer TUdbBaseTable::AllocRecordBuffer() {
  auto* b = new char[static_cast<size_t>(bufferSize_)];
  std::memset(b, 0, static_cast<size_t>(bufferSize_));
  return b;
}

void TUdbBaseTable::FreeRecordBuffer(TRecordBuffer& buffer) {
  delete[] buffer;
  buffer = nullptr;
}

void TUdbBaseTable::ClearCalcFields(TRecordBuffer buffer) {
  std::memset(buffer + calcOffset_, 0, static_cast<size_t>(CalcFieldsSize()));
}

void TUdbBaseTable::GetBookmarkData(TRecordBuffer buffer, void* data) {
  CheckActive();
  GetBookmark(reinterpret_cast<const std::uint8_t*>(buffer), static_cast<std::uint8_t*>(data));
}

void TUdbBaseTable::SetBookmarkData(TRecordBuffer buffer, const void* data) {
  SetBookmark(reinterpret_cast<std::uint8_t*>(buffer), static_cast<const std::uint8_t*>(data));
}

TBookmarkFlag TUdbBaseTable::GetBookmarkFlag(TRecordBuffer buffer) {
  return static_cast<TBookmarkFlag>(Info(buffer)[kBookmarkFlagByte]);
}

void TUdbBaseTable::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) {
  Info(buffer)[kBookmarkFlagByte] = static_cast<std::uint8_t>(value);
}

bool TUdbBaseTable::BookmarkValid(TBookmark bookmark) {
  CheckActive();
  if (bookmark == nullptr) return false;
  return BookmarkIsValid(reinterpret_cast<const std::uint8_t*>(bookmark));
}

// Ordered by record address, then record id: a consistent order, so lists
// of bookmarks can be kept sorted and searched.
int TUdbBaseTable::CompareBookmarks(TBookmark a, TBookmark b) {
  if (a == nullptr || b == nullptr) return a == b ? 0 : (a == nullptr ? -1 : 1);
  for (int part = 0; part < 2; ++part) {
    const std::uint32_t x = LoadU32(a + 4 * part), y = LoadU32(b + 4 * part);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

void TUdbBaseTable::InternalGotoBookmark(void* bookmark) {
  if (!SetToBookmark(static_cast<const std::uint8_t*>(bookmark)))
    UdbDatabaseError(udberr::kBookmarkInvalid, "TUdbBaseTable.InternalGotoBookmark");
  // The cursor stands on the bookmarked record now, whichever end a walk
  // had stepped off before: the resync reads this record.
  position_ = 1;
}

bool TUdbBaseTable::GetCurrentRecord(TRecordBuffer buffer) {
  if (IsEmpty()) return false;
  std::memcpy(buffer, ActiveBuffer(), static_cast<size_t>(bufferSize_));
  return true;
}

// ============================================================================
// counts and positions
// ============================================================================

int TUdbBaseTable::GetRecordSize() {
  CheckActive();
  return recSize_;
}

int TUdbBaseTable::GetRecordCount() {
  CheckActive();
  return TUdbDataSet::GetRecordCount();
}

int TUdbBaseTable::GetRecNo() {
  if (!Active() || IsEmpty()) return 0;
  TRecordBuffer b = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
  if (b == nullptr) return 0;
  return TUdbDataSet::GetRecNo(reinterpret_cast<const std::uint8_t*>(b));
}

void TUdbBaseTable::SetRecNo(int value) {
  CheckBrowseMode();
  if (DataSetSetRecNo(value) < 0) return;
  DoBeforeScroll();
  position_ = 1;
  TResyncMode mode;
  mode << rmExact << rmCenter;
  Resync(mode);
  DoAfterScroll();
}

// The cursor's Resync reads its window ahead and then switches reading
// ahead off; a disk table keeps it on for walking, so that a step costs a
// lock and a header read only once per read-ahead block.
void TUdbBaseTable::Resync(TResyncMode mode) {
  // The window read again after a cancel: another connection's lock (a
  // table locked, a commit) may keep the read out.  The change is given up
  // all the same.
  if (TRecordBuffer cancelled = std::exchange(cancelledBuffer_, nullptr); cancelled != nullptr) {
    const bool inserted = cancelledInsert_;
    std::vector<char> original = std::move(editOriginal_);
    editOriginal_.clear();
    // The re-read may fail half-way, the window half filled: it is put
    // back whole as it was.
    const TWindowShape shape = WindowShape();
    std::vector<char> contents;
    for (int i = 0; i < shape.recordCount; ++i) {
      const TRecordBuffer b = shape.buffers[static_cast<size_t>(i)];
      contents.insert(contents.end(), b, b + bufferSize_);
    }
    try {
      Resync(mode);
    } catch (const EUdbDatabaseError& e) {
      if (e.ErrorCode() != udberr::kLockTimeout) throw;
      UdbLogger().Log(TableName(), AnsiString("Window not read again after a cancel: ") + e.what());
      SetWindowShape(shape);
      for (int i = 0; i < shape.recordCount; ++i)
        std::memcpy(shape.buffers[static_cast<size_t>(i)], contents.data() + std::size_t(i) * std::size_t(bufferSize_),
                    std::size_t(bufferSize_));
      RestoreWindowAfterCancel(cancelled, inserted, original);
    }
    return;
  }
  const bool ahead = ReadAheadActive();
  const int size = ReadAheadSize();
  TScopeExit restore([this, ahead, size] {
    SetReadAheadActive(ahead);
    SetReadAheadSize(size);
  });
  // A window of one record that RecBuf holds (the re-read after a post
  // that kept its place): nothing is read from the table, so no bracket
  // is taken for it.  Should the re-read move after all, every move takes
  // its own.
  if (position_ == 1 && RecordState() != rsNoRecord && BufferCount() <= 1 && !masterRefreshPending_ &&
      !mode.Contains(rmExact)) {
    TDataSet::Resync(mode);
    return;
  }
  TUdbDataSet::Resync(mode);
}

void TUdbBaseTable::InternalFirst() { position_ = 2; }
void TUdbBaseTable::InternalLast() { position_ = 3; }
bool TUdbBaseTable::IsCursorOpen() { return cursorIsOpen_; }

void TUdbBaseTable::InternalRefresh() {
  // A move cut short (a lock time-out) can leave RecBuf without a record.
  if (RecordState() != rsNoRecord && TrailerAddress(RecBuf(), RecordSize()) != 0) SetToRecBuf(RecBuf(), true, false);
}

void TUdbBaseTable::InternalSetToRecord(TRecordBuffer buffer) {
  const auto* b = reinterpret_cast<const std::uint8_t*>(buffer);
  const TUdbAddr address = TrailerAddress(b, RecordSize());
  if (address == 0) return;
  // Walking the window asks for the record the cursor already stands on
  // for every step; moves search from the key in RecBuf, so it is enough
  // that RecBuf holds that record (an edit reads it afresh anyway).
  // Either way the cursor stands on that record afterwards, not at the end
  // a walk may have stepped off: the next step reads its neighbour.
  if (RecordState() != rsRead || TrailerAddress(RecBuf(), RecordSize()) != address)
    SetToRecBuf(b, State() == dsBrowse, false);
  position_ = 1;
}

bool TUdbBaseTable::GetCanModify() {
  return cursorIsOpen_ && !ReadOnly() && !IsReadOnlyByPrivilege();
}

std::uint8_t* TUdbBaseTable::OtherStateRecBuf() {
  auto cast = [](TRecordBuffer b) { return reinterpret_cast<std::uint8_t*>(b); };
  switch (State()) {
    case dsEdit:
    case dsInsert:
    case dsNewValue:
      return cast(ActiveBuffer());
    case dsSetKey:
      if (keyMode_ == kKeyModeKey) return keyBuf_.data();
      if (keyMode_ == kKeyModeRange) return GetRangeBuffer(rangeSide_);
      UdbDatabaseError(udberr::kInternal, "TUdbBaseTable.GetActiveRecBuf",
                       "State error - no KeyMode set for SetKey state");
    case dsCalcFields:
      return cast(CalcBuffer());
    case dsFilter:
      return filterBuf_.data();
    default:
      return nullptr;
  }
}

// ============================================================================
// open and close
// ============================================================================

void TUdbBaseTable::InternalOpen() {
  const char* loc = "TUdbBaseTable.InternalOpen";
  if (DataBase() == nullptr) UdbDatabaseError(udberr::kNoConnection, loc);
  opened_ = true;
  // Fields kept by the last close are this table's default fields: a
  // failed open frees them as it frees fields it made.
  const bool kept = fieldsKept_;
  fieldsKept_ = false;
  if (kept) SetDefaultFields(true);
  try {
    DataSetOpen();
    cursorIsOpen_ = true;
    position_ = 2;
    // The definition just read, under the open's lock, decides: fields made
    // from the same stored fields and rights are the fields a new making
    // would give.
    if (!kept || !KeptFieldsFit()) {
      if (kept) DestroyFields();
      InternalInitFieldDefs();
      if (DefaultFields()) CreateFields();
      if (keepFieldsClosed_ && DefaultFields()) {
        NoteFieldSources();
      } else {
        fieldSources_.clear();
        sourcesFrom_.reset();
      }
    }
    BindFields(true);
    ApplyFieldPrivileges();
    NoteFieldReads();
    SetBookmarkSize(kBookmarkSize);
    recSize_ = GetRecBufSize();
    calcOffset_ = recSize_ + 1;
    infoOffset_ = calcOffset_ + CalcFieldsSize();
    bufferSize_ = infoOffset_ + 16;
    filterBuf_.assign(static_cast<size_t>(bufferSize_), 0);
    keyBuf_.assign(static_cast<size_t>(bufferSize_), 0);
    spareBuf_.assign(static_cast<size_t>(bufferSize_), 0);
    masterRefreshPending_ = true;
    pendingBlobFields_.clear();
    UpdateIndexDefs();
    if (Filtered()) RebuildEngineFilter();
  } catch (...) {
    if (cursorIsOpen_) CloseDataSet();
    cursorIsOpen_ = opened_ = false;
    throw;
  }
}

void TUdbBaseTable::InternalClose() {
  BindFields(false);
  if (DefaultFields()) {
    if (keepFieldsClosed_ && !fieldSources_.empty()) {
      fieldsKept_ = true;
    } else {
      DestroyFields();
      fieldSources_.clear();
      sourcesFrom_.reset();
    }
  }
  if (cursorIsOpen_ && !IsEmpty() && ActiveBuffer() != nullptr) {
    try {
      const TUdbAddr a = TrailerAddress(reinterpret_cast<const std::uint8_t*>(ActiveBuffer()), RecordSize());
      if (a != 0) UnlockRecord(a);
    } catch (const std::exception&) {
    }
  }
  if (tableLocked_) {
    tableLocked_ = false;
    try {
      EndAccess();
    } catch (const std::exception&) {
    }
  }
  CloseDataSet();
  cancelledBuffer_ = nullptr;
  editOriginal_.clear();
  cursorIsOpen_ = opened_ = false;
  filterBuf_.clear();
  keyBuf_.clear();
  spareBuf_.clear();
  keyMode_ = kKeyModeNone;
  pendingBlobFields_.clear();
  keptFieldReads_.swap(fieldReads_);
  fieldReads_.clear();
  fieldReadsOpening_ = 0;
}

void TUdbBaseTable::NoteFieldSources() {
  const TInternalFields& stored = RecordMgr().FieldList();
  sourcesFrom_ = RecordMgr().SharedList();
  fieldSources_.resize(static_cast<size_t>(GetFieldCount()));
  for (int i = 0; i < GetFieldCount(); ++i) {
    const TInternalFieldItem* item = stored.GetField(i);
    TFieldSource& source = fieldSources_[static_cast<size_t>(i)];
    source.name = item->FieldName();
    source.type = item->DataType();
    source.required = item->Required();
    source.variable = item->IsVariable();
    source.userSize = item->UserFieldSize();
    source.rights = item->AccessMask();
  }
}

// Every input of the fields' making compared: the stored field of each
// position with its name (case included), type, size, required flag and
// this connection's rights, and the fields themselves still all there.
bool TUdbBaseTable::KeptFieldsFit() {
  const size_t count = fieldSources_.size();
  if (count == 0 || static_cast<size_t>(GetFieldCount()) != count ||
      static_cast<size_t>(FieldCount()) != count || static_cast<size_t>(FieldDefs()->Count()) != count)
    return false;
  const std::shared_ptr<TInternalFields>& shared = RecordMgr().SharedList();
  if (shared != nullptr && shared == sourcesFrom_) return true;
  const TInternalFields& stored = RecordMgr().FieldList();
  for (size_t i = 0; i < count; ++i) {
    const TInternalFieldItem* item = stored.GetField(static_cast<int>(i));
    const TFieldSource& source = fieldSources_[i];
    if (item == nullptr || item->DataType() != source.type || item->Required() != source.required ||
        item->IsVariable() != source.variable || item->UserFieldSize() != source.userSize ||
        item->AccessMask() != source.rights || item->FieldName() != source.name)
      return false;
  }
  sourcesFrom_ = shared;
  return true;
}

void TUdbBaseTable::InternalInitFieldDefs() {
  if (DataBase() == nullptr) return;
  const bool wasOpen = CursorOpen();
  const bool wasReadOnly = ReadOnly();
  if (!wasOpen) {
    SetReadOnly(true);
    try {
      DataSetOpen();
    } catch (...) {
      SetReadOnly(wasReadOnly);
      throw;
    }
  }
  {
    TFillingDefs filling(*this);
    FieldDefs()->Clear();
    for (int i = 0; i < GetFieldCount(); ++i) InitFieldDef(i, FieldDefs()->AddFieldDef());
  }
  if (!wasOpen) {
    CloseDataSet();
    SetReadOnly(wasReadOnly);
  }
}

void TUdbBaseTable::UpdateIndexDefs() {
  TFillingDefs filling(*this);
  indexDefs_->Clear();
  if (!CursorOpen()) return;
  const int count = IndexMgr().Count();
  for (int i = 0; i < count; ++i) {
    if (IndexMgr().Items(i)->Hidden()) continue;
    GetIndexDef(i, indexDefs_->AddIndexDef());
  }
  indexDefs_->SetUpdated(true);
}

void TUdbBaseTable::InternalHandleException() {
  // The application's handler shows errors; here they reach the caller.
}

// ============================================================================
// reading records
// ============================================================================

// The master's range and the engine filter, owed since the open, are put
// in place before the first read.
void TUdbBaseTable::SettleMasterRefresh(bool filterBuilt) {
  if (!masterRefreshPending_) return;
  masterRefreshPending_ = false;
  if (Filtered() && !filterBuilt) RebuildEngineFilter();
  ApplyMasterRange();
}

inline void TUdbBaseTable::ShowRecord(TRecordBuffer buffer) {
  GetRecBuf(reinterpret_cast<std::uint8_t*>(buffer));
  GetCalcFields(buffer);
  Info(buffer)[kBufferStateByte] = 0;
  SetBookmarkFlag(buffer, bfCurrent);
}

TGetResult TUdbBaseTable::GetRecord(TRecordBuffer buffer, TGetMode getMode, bool) {
  // The open's own fill, asked to read nothing: the cursor stays before
  // the first record and the master's range waits for the first move.
  if (openUnread_ && State() == dsOpening) return getMode == gmPrior ? grBOF : getMode == gmNext ? grEOF : grError;
  SettleMasterRefresh();
  TGetResult result = grOK;
  switch (getMode) {
    case gmCurrent:
      if (position_ == 1) {
        if (RecordState() == rsNoRecord) result = grError;
      } else if (position_ == 2) {
        if (!GotoFirst()) result = grError;
      } else if (position_ == 3) {
        if (!GotoLast()) result = grError;
      } else if (RecordState() == rsNoRecord || !InternalFindInRange(kEqual, IndexName())) {
        result = grError;
      }
      break;
    case gmNext:
      if (!(position_ == 2 ? GotoFirst() : GotoNext())) result = grEOF;
      break;
    case gmPrior:
      if (!(position_ == 3 ? GotoLast() : GotoPrior())) result = grBOF;
      break;
    default:
      result = grError;
  }
  position_ = 0;
  if (result == grOK) {
    ShowRecord(buffer);
  } else if (getMode != gmCurrent) {
    // Stepping off an end leaves the cursor at that end.
    position_ = getMode == gmNext ? 3 : 2;
  }
  return result;
}

// GetRecord(gmNext) where it would only step on from the batch: the same
// record, buffer and window as TDataSet::GetNextRecord leaves, without the
// frames between and without a batch bracket (no search runs).  Taken
// while browsing with the window full and the cursor on its last record
// (the window neither grows nor sets the cursor first: the record goes
// into the spare buffer behind the window, which turns by one, and the
// cursor's row stays the last), the cursor inside the table (position_ 0:
// not before the first or after the last record) and the master's range
// in place.  A filter's walk steps the same way onto a match its batch of
// matches holds (StepForwardFromBatch declines whenever a filter is
// active, and GotoNext goes to FilterMove then); a storage-order walk,
// which steps its own way every row, is not asked.
bool TUdbBaseTable::GetNextRecord() {
  const int rows = RecordsInWindow();
  if (State() == dsBrowse && rows > 0 && rows == BufferCount() && CurrentRecord() == rows - 1 && position_ == 0 &&
      !masterRefreshPending_ && (StepForwardFromBatch() || (!StorageOrder() && StepForwardInFilterBatch()))) {
    ShowRecord(Buffers(rows));
    MoveBuffer(0, rows);
    return true;
  }
  return TUdbDataSet::GetNextRecord();
}

// ============================================================================
// the edit cycle
// ============================================================================

void TUdbBaseTable::DropPendingBlobs() {
  pendingBlobFields_.clear();
  RecordMgr().Blobs().MarkAllNotLoaded();
}

void TUdbBaseTable::InternalEdit() {
  auto* b = reinterpret_cast<std::uint8_t*>(ActiveBuffer());
  if (Info(ActiveBuffer())[kBufferStateByte] != 0)
    UdbDatabaseError(udberr::kInternal, "TUdbBaseTable.GetActiveRecBuf",
                     "Internal State error - RecBuf not available for editing");
  // Lock first, then re-read: another user may have changed the record
  // since it was shown, and a change saved between a re-read and the lock
  // would be overwritten by this edit unseen.  A record deleted meanwhile
  // refuses the edit and gives its lock back.
  const TUdbAddr address = TrailerAddress(b, RecordSize());
  cancelledBuffer_ = nullptr;
  editOriginal_.clear();
  LockRecord(address);
  bool reread = false;
  try {
    reread = SetToRecBuf(b, true, false) && TrailerAddress(RecBuf(), RecordSize()) == address;
  } catch (...) {
    UnlockRecord(address);
    throw;
  }
  if (!reread) {
    UnlockRecord(address);
    UdbDatabaseError(udberr::kRecordChanged, "TUdbBaseTable.InternalEdit");
  }
  // The record read again is the one shown (taken from the batch in hand,
  // compared byte for byte) or replaces it.
  if (ReadMatchesBuffer())
    std::memcpy(b + RecordSize(), RecBuf() + RecordSize(), udbcur::kTrailerSize);
  else
    GetRecBuf(b);
  DropPendingBlobs();
  Info(ActiveBuffer())[kBufferStateByte] = 1;
  editOriginal_.assign(ActiveBuffer(), ActiveBuffer() + bufferSize_);
}

void TUdbBaseTable::InternalInsert() {
  cancelledBuffer_ = nullptr;
  DropPendingBlobs();
  Info(ActiveBuffer())[kBufferStateByte] = 2;
  CursorPosChanged();
}

void TUdbBaseTable::InternalCancel() {
  if (!IsEmpty() && State() == dsEdit) {
    const TUdbAddr a = TrailerAddress(reinterpret_cast<const std::uint8_t*>(ActiveBuffer()), RecordSize());
    if (a != 0) UnlockRecord(a);
  }
  DropPendingBlobs();
  Info(ActiveBuffer())[kBufferStateByte] = 0;
  cancelledBuffer_ = ActiveBuffer();
  cancelledInsert_ = State() == dsInsert;
  if (!cancelledInsert_ && editOriginal_.size() != static_cast<size_t>(bufferSize_)) cancelledBuffer_ = nullptr;
}

// A new record leaves the window, an edited one shows what the edit read,
// the other records stay as last read; the cursor is placed again at the
// next move.
void TUdbBaseTable::RestoreWindowAfterCancel(TRecordBuffer cancelled, bool inserted,
                                             const std::vector<char>& original) {
  if (inserted) {
    DropFromWindow(cancelled);
  } else if (original.size() == static_cast<size_t>(bufferSize_)) {
    for (int i = 0; i < RecordsInWindow(); ++i) {
      if (Buffers(i) != cancelled) continue;
      std::memcpy(cancelled, original.data(), original.size());
      Info(cancelled)[kBufferStateByte] = 0;
      break;
    }
  }
  CursorPosChanged();
  DataEvent(deDataSetChange, 0);
}

// Placing the cursor on the record before the change is given up reads it
// when the cursor has moved off it meanwhile (filling a window): refused
// by another connection's lock, the change is given up without it.
void TUdbBaseTable::Cancel() {
  const TDataSetState was = State();
  if (was != dsEdit && was != dsInsert) {
    TDataSet::Cancel();
    return;
  }
  try {
    TDataSet::Cancel();
  } catch (const EUdbDatabaseError& e) {
    if (e.ErrorCode() != udberr::kLockTimeout || State() != was) throw;
    UdbLogger().Log(TableName(), AnsiString("Cursor not placed again for a cancel: ") + e.what());
    std::vector<char> original = std::move(editOriginal_);
    editOriginal_.clear();
    TRecordBuffer buffer = ActiveBuffer();
    InternalCancel();
    cancelledBuffer_ = nullptr;
    SetState(dsBrowse);
    RestoreWindowAfterCancel(buffer, was == dsInsert, original);
    DoAfterCancel();
    if (was == dsInsert) DoAfterScroll();
  }
}

// A change that runs out of memory is undone whole (its page transaction
// or savepoint), as for any other failure: the record stays in the edit.
void TUdbBaseTable::InternalPost() {
  try {
    PostActiveBuffer(false);
  } catch (const std::bad_alloc&) {
    UdbDatabaseError(udberr::kOutOfMemory, "TUdbBaseTable.InternalPost",
                     "Not enough memory to save the record in " + TableName() + ": nothing of it was saved");
  }
}

void TUdbBaseTable::PostActiveBuffer(bool privateTable) {
  auto* b = reinterpret_cast<std::uint8_t*>(ActiveBuffer());
  const bool editing = State() == dsEdit;
  const TUdbAddr address = TrailerAddress(b, RecordSize());
  SetRecBuf(b);
  // b stays as it is to the change's end: a failed change puts RecBuf back
  // from it.
  KeepRecBufIn(b);
  TScopeExit forget([this] { KeepRecBufIn(nullptr); });
  // The engine's change takes the write bracket itself and, outside a
  // transaction, runs in a page transaction of its own (all or nothing):
  // an outer bracket here would turn that off.
  if (editing) {
    RewriteRecord();
    // No key moved and no filter may hide the record now: the cursor
    // stands on it and RecBuf holds it, so the window's re-read after the
    // post takes it from there instead of searching its key again.
    if (LastUpdateKeptPlace() && !FilterActive() && !Filtered()) position_ = 1;
  } else {
    if (privateTable)
      AddRecordToPrivateTable();
    else
      AddRecord(true);
    // Likewise for a new record that nothing may hide: the cursor stands on
    // its entry and RecBuf holds the record as written.
    if (LastAddLeftCursorOnRecord() && !Filtered() && !masterRefreshPending_) position_ = 1;
  }
  if (editing && address != 0) UnlockRecord(address);
  pendingBlobFields_.clear();
  GetRecBuf(b);
  Info(ActiveBuffer())[kBufferStateByte] = 0;
}

void TUdbBaseTable::PostAndAppendNext(bool privateTable) {
  if (State() != dsInsert) DatabaseError(dbconsts::SNotEditing, this);
  CheckOperation([this, privateTable] { PostActiveBuffer(privateTable); }, OnPostError);
  TRecordBuffer b = ActiveBuffer();
  InitRecord(b);
  SetBookmarkFlag(b, bfEOF);
  InternalInsert();
}

void TUdbBaseTable::InternalAddRecord(TRecordBuffer buffer, bool) {
  SetRecBuf(reinterpret_cast<const std::uint8_t*>(buffer));
  AddRecord(true);
}

void TUdbBaseTable::InternalDelete() {
  auto* b = reinterpret_cast<std::uint8_t*>(ActiveBuffer());
  int result = 0;
  try {
    result = DeleteRecord(b);
  } catch (const std::bad_alloc&) {
    UdbDatabaseError(udberr::kOutOfMemory, "TUdbBaseTable.InternalDelete",
                     "Not enough memory to delete the record in " + TableName() + ": it was not deleted");
  }
  if (result != 0) UdbDatabaseError(udberr::kRecordChanged, "TUdbBaseTable.InternalDelete");
  Info(ActiveBuffer())[kBufferStateByte] = 3;
}

void TUdbBaseTable::InternalInitRecord(TRecordBuffer buffer) {
  TTempStateGuard guard(this, dsFilter);
  InitRecBuf(filterBuf_.data());
  std::memset(filterBuf_.data() + recSize_, 0, static_cast<size_t>(bufferSize_ - recSize_));
  if (buffer != reinterpret_cast<TRecordBuffer>(filterBuf_.data())) {
    for (int i = 0; i < Fields()->Count(); ++i) {
      TField* f = Fields()->Fields(i);
      if (f->FieldNo() >= 1 && !f->ReadOnly() && !f->DefaultExpression().empty()) f->SetAsString(f->DefaultExpression());
    }
  }
  std::memcpy(buffer, filterBuf_.data(), static_cast<size_t>(bufferSize_));
}

// ============================================================================
// field data
// ============================================================================

// A stored field the group may not read is refused before anything is
// looked at, its null flag included: an empty table refuses it as a full
// one does.  Calculated and lookup fields read through their own sources.
bool TUdbBaseTable::FieldReadable(const TField* field) const {
  return field->FieldNo() < 1 || field->DataSet() != this || FieldIndexReadable(field->FieldNo() - 1);
}

void TUdbBaseTable::CheckFieldReadable(const TField* field) const {
  if (field->FieldNo() >= 1 && field->DataSet() == this) CheckFieldIndexReadable(field->FieldNo() - 1);
}

// A number's native form is its stored bytes: every byte of the caller's
// buffer, no staging copy.
static bool IsNumberType(TFieldType type) {
  switch (type) {
    case ftFloat:
    case ftCurrency:
    case ftInteger:
    case ftSmallint:
    case ftWord:
    case ftAutoInc:
      return true;
    default:
      return false;
  }
}

void TUdbBaseTable::NoteFieldReads() {
  static std::atomic<std::uint64_t> openings{0};
  fieldReadsOpening_ = ++openings;
  const TInternalFields& fields = RecordMgr().FieldList();
  const std::shared_ptr<TInternalFields>& shared = RecordMgr().SharedList();
  const bool internal = TableDef().InternalTable();
  if (shared != nullptr && shared == readsFrom_ && internal == readsInternal_ &&
      keptFieldReads_.size() == static_cast<size_t>(fields.Count())) {
    fieldReads_.swap(keptFieldReads_);
    return;
  }
  readsFrom_ = shared;
  readsInternal_ = internal;
  fieldReads_.assign(static_cast<size_t>(fields.Count()), TFieldRead{});
  for (int i = 0; i < fields.Count(); ++i) {
    const TInternalFieldItem* f = fields.Items(i);
    if (!FieldIndexReadable(i) || f->IsBlob()) continue;
    TFieldRead& read = fieldReads_[static_cast<size_t>(i)];
    if (f->DataType() == ftString) {
      if (f->SizeMarkerOffset() > 0)
        read = {f->DataOffset(), f->NullFlagOffset(), 0, f->SizeMarkerOffset(), f->UserFieldSize()};
    } else if (!f->IsVariable()) {
      read = {f->DataOffset(), f->NullFlagOffset(), f->FieldSize()};
    }
  }
}

inline int TUdbBaseTable::TFieldRead::TextLength(const std::uint8_t* rec, int size) const {
  return std::max(0, std::min({static_cast<int>(udbfmt::GetU16(rec + sizeMarkerOffset)), maxLength, size - 1}));
}

// A number or a text noted on open is read here, from the record in hand
// to the caller's buffer; anything else (a calculated field, a blob, a
// date, a field this connection may not read, a null buffer) takes the
// general way.  Kept small: it runs once per field read of every walk.
bool TUdbBaseTable::GetFieldData(TField* field, void* buffer) {
  const size_t index = static_cast<size_t>(field->FieldNo() - 1);
  if (buffer == nullptr || index >= fieldReads_.size()) return GetOtherFieldData(field, buffer);
  const TFieldRead& n = fieldReads_[index];
  const TFieldType type = field->DataType();
  const bool text = type == ftString && n.sizeMarkerOffset > 0;
  if (!text && !IsNumberType(type)) return GetOtherFieldData(field, buffer);
  const int size = field->DataSize();
  if (!text && size > n.storedSize) return GetOtherFieldData(field, buffer);
  const std::uint8_t* rec = GetActiveRecBuf();
  if (rec == nullptr) return false;
  if (rec[n.nullFlagOffset] == kFlagNull) {
    std::memset(buffer, 0, static_cast<size_t>(size));
    return false;
  }
  if (text) {
    // Its stored bytes up to its stored length, cut to the field's size,
    // then zeros.
    const int length = n.TextLength(rec, size);
    std::memcpy(buffer, rec + n.dataOffset, static_cast<size_t>(length));
    std::memset(static_cast<std::uint8_t*>(buffer) + length, 0, static_cast<size_t>(size - length));
  } else if (size == 8) {
    // A double, the most read, as one 8-byte move.
    std::memcpy(buffer, rec + n.dataOffset, 8);
  } else {
    std::memcpy(buffer, rec + n.dataOffset, static_cast<size_t>(size));
  }
  return true;
}

int TUdbBaseTable::ReadFieldText(TField* field, char* buffer, size_t& length) {
  const size_t index = static_cast<size_t>(field->FieldNo() - 1);
  if (index >= fieldReads_.size() || field->DataType() != ftString || fieldReads_[index].sizeMarkerOffset <= 0)
    return TDataSet::ReadFieldText(field, buffer, length);
  // GetFieldData's text read (its stored bytes up to its stored length,
  // cut to the field's size) and the zero after them, without the zeros
  // behind: the reader takes the bytes before the first zero only.
  const TFieldRead& n = fieldReads_[index];
  const int size = field->DataSize();
  const std::uint8_t* rec = GetActiveRecBuf();
  if (rec == nullptr || rec[n.nullFlagOffset] == kFlagNull) {
    std::memset(buffer, 0, static_cast<size_t>(size) + 1);
    return 0;
  }
  const int stored = n.TextLength(rec, size);
  const char* text = reinterpret_cast<const char*>(rec + n.dataOffset);
  length = strnlen(text, static_cast<size_t>(stored));
  std::memcpy(buffer, text, length);
  buffer[length] = '\0';
  return 1;
}

bool TUdbBaseTable::FoldFloatsAfterCurrent(const std::vector<TField*>& fields,
                                           const std::function<void(const double*, size_t)>& fold) {
  // A master's range (applied, or pending for the next read) keeps the
  // index order: VisitStoredRecordsAfter refuses a table with a range.
  if (!Active() || State() != dsBrowse || IsEmpty() || Filtered() || masterRefreshPending_ || !StorageOrder())
    return false;
  // Each value where GetFieldData's noted read finds it: an 8-byte double
  // behind its null flag.  A field it would read another way (not noted:
  // a field this connection may not read among them) is left to it.
  const size_t count = fields.size();
  std::vector<TFieldRead> reads(count);
  for (size_t k = 0; k < count; ++k)
    if (!NotedFloatRead(fields[k], reads[k])) return false;
  const std::uint8_t* shown = GetActiveRecBuf();
  if (shown == nullptr) return false;
  const TUdbAddr after = TrailerAddress(shown, RecordSize());
  if (after == 0) return false;
  const size_t size = static_cast<size_t>(RecordSize());
  std::vector<double> values;
  return VisitStoredRecordsAfter(after, [&](const std::uint8_t* records, size_t rows) {
    values.resize(rows * count);
    // A field at a time down the run: its two places stay in registers.
    for (size_t k = 0; k < count; ++k) {
      const std::uint8_t* flag = records + reads[k].nullFlagOffset;
      const std::uint8_t* data = records + reads[k].dataOffset;
      double* to = values.data() + k;
      for (size_t r = 0; r < rows; ++r, flag += size, data += size, to += count) {
        double x;
        std::memcpy(&x, data, 8);
        *to = *flag == kFlagNull ? 0.0 : x;
      }
    }
    fold(values.data(), rows);
  });
}

bool TUdbBaseTable::NotedFloatRead(const TField* f, TFieldRead& read) const {
  const size_t index = static_cast<size_t>(f->FieldNo() - 1);
  if (f->DataSet() != this || f->FieldKind() != fkData || f->DataType() != ftFloat || f->FieldNo() < 1 ||
      f->DataSize() != 8 || index >= fieldReads_.size() || fieldReads_[index].storedSize < 8 ||
      fieldReads_[index].sizeMarkerOffset != 0)
    return false;
  read = fieldReads_[index];
  return true;
}

bool TUdbBaseTable::PrepareShownFloats(const std::vector<TField*>& fields, TShownFloats& prepared) const {
  if (!Active()) return false;
  std::vector<std::pair<int, int>> places;
  places.reserve(fields.size());
  for (const TField* f : fields) {
    TFieldRead read;
    if (!NotedFloatRead(f, read)) return false;
    places.emplace_back(read.nullFlagOffset, read.dataOffset);
  }
  prepared.places_ = std::move(places);
  prepared.opening_ = fieldReadsOpening_;
  return true;
}

bool TUdbBaseTable::ReadShownFloats(const TShownFloats& prepared, double* values) {
  // Browsing only: in any other state GetFieldData reads another buffer
  // (the edit's, the filter's, ...).  The places are those of the stored
  // record as this opening noted them, which stay while it is open.
  if (prepared.opening_ == 0 || prepared.opening_ != fieldReadsOpening_ || !Active() || State() != dsBrowse)
    return false;
  const std::uint8_t* rec = GetActiveRecBuf();
  if (rec == nullptr) return false;
  for (const auto& [nullFlag, data] : prepared.places_) {
    if (rec[nullFlag] == kFlagNull)
      *values = 0;
    else
      std::memcpy(values, rec + data, 8);
    ++values;
  }
  return true;
}

bool TUdbBaseTable::PrepareShownFieldCopies(const std::vector<TFieldCopy>& fields,
                                            TShownFieldCopies& prepared) const {
  if (!Active() || fields.size() > 64) return false;
  std::vector<TShownFieldCopies::TPlace> places;
  places.reserve(fields.size());
  for (const TFieldCopy& copy : fields) {
    const TField* f = copy.field;
    const size_t index = static_cast<size_t>(f->FieldNo() - 1);
    if (f->DataSet() != this || f->FieldKind() != fkData || f->FieldNo() < 1 || index >= fieldReads_.size())
      return false;
    const TFieldRead& n = fieldReads_[index];
    const int size = f->DataSize();
    if (f->DataType() == ftString && n.sizeMarkerOffset > 0) {
      // GetFieldData reads at most DataSize() - 1 bytes of a text.
      if (size < 1 || copy.width < static_cast<size_t>(size)) return false;
      places.push_back({n.nullFlagOffset, n.dataOffset, n.sizeMarkerOffset, std::min(n.maxLength, size - 1),
                        copy.to, copy.width});
    } else {
      TFieldRead read;
      if (!NotedFloatRead(f, read) || copy.width < 8) return false;
      places.push_back({read.nullFlagOffset, read.dataOffset, 0, 0, copy.to, copy.width});
    }
  }
  prepared.places_ = std::move(places);
  prepared.opening_ = fieldReadsOpening_;
  return true;
}

bool TUdbBaseTable::CopyShownFields(const TShownFieldCopies& prepared, char* row, std::uint64_t& present) {
  // Browsing only, as ReadShownFloats: the places are those of the stored
  // record as this opening noted them.
  if (prepared.opening_ == 0 || prepared.opening_ != fieldReadsOpening_ || !Active() || State() != dsBrowse)
    return false;
  const std::uint8_t* rec = GetActiveRecBuf();
  if (rec == nullptr) return false;
  std::uint64_t has = 0;
  std::uint64_t bit = 1;
  for (const TShownFieldCopies::TPlace& p : prepared.places_) {
    char* to = row + p.to;
    if (rec[p.nullFlag] == kFlagNull) {
      std::memset(to, 0, p.width);
    } else if (p.sizeMarker == 0) {
      std::memcpy(to, rec + p.data, 8);
      has |= bit;
    } else {
      // GetFieldData's bytes (the stored length, cut to the longest read),
      // then as a text: up to the first zero byte.
      const int length = std::min(static_cast<int>(udbfmt::GetU16(rec + p.sizeMarker)), p.maxLength);
      const char* from = reinterpret_cast<const char*>(rec + p.data);
      const size_t used = strnlen(from, static_cast<size_t>(length));
      std::memcpy(to, from, used);
      std::memset(to + used, 0, p.width - used);
      has |= bit;
    }
    bit <<= 1;
  }
  present = has;
  return true;
}

bool TUdbBaseTable::GetOtherFieldData(TField* field, void* buffer) {
  const int index = field->FieldNo() - 1;
  // The stored field is looked up once for the privilege, the null flag and
  // the copy.
  const TInternalFieldItem* f = field->FieldNo() >= 1 ? CheckedFieldItem(index) : nullptr;
  std::uint8_t* rec = GetActiveRecBuf();
  if (rec == nullptr) return false;
  if (field->FieldNo() < 1) {
    const std::uint8_t* calc = rec + calcOffset_ + field->Offset();
    const bool has = calc[0] != 0;
    if (buffer != nullptr && has) std::memcpy(buffer, calc + 1, static_cast<size_t>(field->DataSize()));
    return has;
  }
  if (field->IsBlob()) {
    if (pendingBlobFields_.count(index) != 0 && (State() == dsEdit || State() == dsInsert)) {
      TMemoryStream probe;
      TAccessBracket bracket(*this, false);
      return RecordMgr().ReadBlobField(rec, index, &probe);
    }
    return !IsFieldNull(rec, index);
  }
  if (f == nullptr) f = RecordMgr().FieldList().GetField(index);
  const bool null = rec[f->NullFlagOffset()] == kFlagNull;
  const int size = field->DataSize();
  if (buffer != nullptr) std::memset(buffer, 0, static_cast<size_t>(size));
  if (null) return false;
  if (buffer == nullptr) return true;
  switch (field->DataType()) {
    case ftString: {
      // A text goes from the record to the caller's zeroed buffer as its
      // stored bytes, cut to the field's size: no staging copy.
      if (f->IsBlob() || f->DataType() != ftString) break;
      const int length = std::min(InternalGetFieldLength(index, rec), field->DataSize() - 1);
      std::memcpy(buffer, rec + f->DataOffset(), static_cast<size_t>(std::max(length, 0)));
      return true;
    }
    default:
      break;
  }
  std::uint8_t raw[300] = {};
  std::vector<std::uint8_t> big;
  std::uint8_t* dest = raw;
  if (field->DataSize() + 8 > static_cast<int>(sizeof raw)) {
    big.assign(static_cast<size_t>(field->DataSize() + 8), 0);
    dest = big.data();
  }
  bool blank = false;
  DataSetGetFieldDataFromRecBuf(index, blank, dest, rec);
  switch (field->DataType()) {
    case ftDate:
    case ftTime:
    case ftDateTime: {
      // A stored date is a date-time of the years 1 to 9999.  Anything else
      // is a damaged record: said so here, in the engine's words, instead
      // of failing later where the value is converted or formatted.
      double stored;
      std::memcpy(&stored, dest, sizeof stored);
      if (!(stored >= kFirstStoredDate && stored < kEndStoredDate))
        UdbDatabaseError(udberr::kCorrupt, "TUdbBaseTable.GetFieldData",
                         "Date out of range in field " + field->FieldName(), this);
      TDataSet::DataConvert(field, dest, buffer, true);
      break;
    }
    case ftBoolean: {
      const std::int16_t v = dest[0] != 0 ? -1 : 0;
      std::memcpy(buffer, &v, sizeof v);
      break;
    }
    case ftString: {
      const int length = std::min(InternalGetFieldLength(index, rec), field->DataSize() - 1);
      std::memcpy(buffer, dest, static_cast<size_t>(std::max(length, 0)));
      break;
    }
    default:
      std::memcpy(buffer, dest, static_cast<size_t>(field->DataSize()));
  }
  return true;
}

void TUdbBaseTable::SetFieldData(TField* field, const void* buffer) {
  const TDataSetState state = State();
  // A row being edited or inserted (nearly every value set) is the active
  // buffer; the other writable states each name their own.
  const bool editing = state == dsEdit || state == dsInsert;
  const bool writable = editing || state == dsSetKey || state == dsCalcFields || state == dsFilter ||
                        state == dsNewValue || state == dsInternalCalc;
  if (!writable) DatabaseError(dbconsts::SNotEditing, this);
  std::uint8_t* rec = editing ? reinterpret_cast<std::uint8_t*>(ActiveBuffer()) : GetActiveRecBuf();
  if (rec == nullptr) DatabaseError(dbconsts::SNotEditing, this);
  if (field->FieldNo() < 1) {
    std::uint8_t* calc = rec + calcOffset_ + field->Offset();
    calc[0] = buffer != nullptr ? 1 : 0;
    if (buffer != nullptr) std::memcpy(calc + 1, buffer, static_cast<size_t>(field->DataSize()));
  } else {
    if (state == dsCalcFields) DatabaseError(dbconsts::SNotEditing, this);
    field->Validate(buffer);
    StoreFieldData(field, rec, buffer);
  }
  if (state != dsCalcFields) DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(field));
}

void TUdbBaseTable::SetLoadFieldData(TField* field, const void* buffer) {
  std::uint8_t* rec = State() == dsInsert && field->FieldNo() >= 1 ? GetActiveRecBuf() : nullptr;
  if (rec == nullptr) DatabaseError(dbconsts::SNotEditing, this);
  StoreFieldData(field, rec, buffer);
}

// A stored field's native value (null: none) into the record `rec`, in the
// record's own form: a text by its length up to the first zero, a date or
// time as the stored date-time, a boolean as one byte.
void TUdbBaseTable::StoreFieldData(TField* field, std::uint8_t* rec, const void* buffer) {
  const int index = field->FieldNo() - 1;
  if (buffer == nullptr) {
    DataSetSetFieldDataToRecBuf(index, 0, rec, nullptr, true);
    return;
  }
  const TFieldStore& f = FieldStoreOf(index);
  switch (field->DataType()) {
    case ftString: {
      const char* s = static_cast<const char*>(buffer);
      StoreFieldValue(f, static_cast<int>(strnlen(s, static_cast<size_t>(field->DataSize()))), rec, buffer);
      return;
    }
    case ftDate:
    case ftTime:
    case ftDateTime: {
      std::uint8_t raw[16] = {};
      if (field->DataType() == ftDateTime) {
        double ms;
        std::memcpy(&ms, buffer, sizeof ms);
        ms = std::round(ms);
        std::memcpy(raw + 8, &ms, sizeof ms);
        TDataSet::DataConvert(field, raw + 8, raw, false);
      } else {
        TDataSet::DataConvert(field, buffer, raw, false);
      }
      StoreFieldValue(f, 8, rec, raw);
      return;
    }
    case ftBoolean: {
      std::int16_t v;
      std::memcpy(&v, buffer, sizeof v);
      std::uint8_t raw[16] = {};
      raw[0] = v != 0 ? 1 : 0;
      StoreFieldValue(f, -1, rec, raw);
      return;
    }
    default:
      StoreFieldValue(f, -1, rec, buffer);
  }
}

void TUdbBaseTable::PrepareLoadStores(const std::vector<TField*>& fields, TLoadStores& prepared) const {
  prepared.places_.clear();
  prepared.places_.reserve(fields.size());
  for (TField* field : fields) {
    TLoadStores::TPlace p{field, TLoadStores::TKind::Call, 0, 0, 0, 0};
    const int index = field->FieldNo() - 1;
    if (field->DataSet() == this && field->FieldKind() == fkData && index >= 0) {
      const TFieldStore& f = FieldStoreOf(index);
      const TFieldType type = field->DataType();
      p.nullFlag = f.nullFlagOffset;
      p.data = f.dataOffset;
      p.sizeMarker = f.sizeMarkerOffset;
      // StoreFieldText's own way: a variable text, its marker and bytes.
      if (type == ftString && !f.blob && f.variable) {
        p.kind = TLoadStores::TKind::Text;
        p.longest = f.longest;
      }
      // StoreFieldValue of the field's whole size: a number of fixed size,
      // never cleared first, stored by one move.
      if ((type == ftInteger || type == ftFloat) && !f.blob && !f.variable && f.fieldSize <= f.longest &&
          (f.fieldSize == 4 || f.fieldSize == 8)) {
        p.kind = TLoadStores::TKind::Bytes;
        p.longest = f.fieldSize;
      }
    }
    prepared.places_.push_back(p);
  }
}

void TUdbBaseTable::StoreLoadRow(const TLoadStores& prepared, std::uint8_t* rec, const char* const* values,
                                 const int* lengths) {
  const size_t count = prepared.places_.size();
  for (size_t k = 0; k < count; ++k) {
    const TLoadStores::TPlace& p = prepared.places_[k];
    const char* value = values[k];
    const int length = lengths[k];
    if (value != nullptr && length >= 0 && p.kind == TLoadStores::TKind::Text && length <= p.longest) {
      udbfmt::PutU16(rec + p.sizeMarker, static_cast<std::uint16_t>(length));
      rec[p.nullFlag] = udbcur::kFlagValue;
      std::memcpy(rec + p.data, value, static_cast<size_t>(length));
    } else if (value != nullptr && length < 0 && p.kind == TLoadStores::TKind::Bytes) {
      rec[p.nullFlag] = udbcur::kFlagValue;
      if (p.longest == 8)
        std::memcpy(rec + p.data, value, 8);
      else
        std::memcpy(rec + p.data, value, 4);
    } else if (value != nullptr && length >= 0) {
      StoreFieldText(p.field, rec, value, length);
    } else {
      StoreFieldData(p.field, rec, value);
    }
  }
}

void TUdbBaseTable::StoreFieldText(TField* field, std::uint8_t* rec, const char* text, int length) {
  PAYROLL_ASSERT(field->DataType() == ftString && length >= 0, "Invalid text in set field");
  const TFieldStore& f = FieldStoreOf(field->FieldNo() - 1);
  if (f.blob || !f.variable || length > f.longest) {
    StoreFieldValue(f, length, rec, text);  // refuses, or stores the general way
    return;
  }
  udbfmt::PutU16(rec + f.sizeMarkerOffset, static_cast<std::uint16_t>(length));
  rec[f.nullFlagOffset] = udbcur::kFlagValue;
  std::memcpy(rec + f.dataOffset, text, static_cast<size_t>(length));
}

void TUdbBaseTable::DataConvert(TField* field, const void* source, void* dest, bool toNative) {
  TDataSet::DataConvert(field, source, dest, toNative);
}

TStream* TUdbBaseTable::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  if (mode != bmWrite) CheckFieldReadable(field);
  return new TUdbBlobStream(field, mode);
}

// ============================================================================
// searching
// ============================================================================

bool TUdbBaseTable::LocateRecord(const AnsiString& keyFields, const Variant& keyValues, TLocateOptions options,
                                 bool syncCursor) {
  const char* loc = "TUdbBaseTable.LocateRecord";
  CheckBrowseMode();
  CursorPosChanged();
  std::vector<TField*> fields;
  GetFieldList(fields, keyFields);
  for (TField* f : fields) {
    if (f->FieldNo() < 1) UdbDatabaseError(udberr::kInvalidFieldType, loc, f->FieldName());
    CheckFieldReadable(f);
  }
  const std::vector<Variant> values = KeyValueList(keyValues, fields.size());

  // The index whose leading fields match most key fields, in order.
  AnsiString best;
  int bestCount = 0;
  for (int i = 0; i < indexDefs_->Count(); ++i) {
    const TIndexDef* def = indexDefs_->Items(i);
    TFieldListWalk indexFields(def->Fields());
    int count = 0;
    for (size_t k = 0; k < fields.size(); ++k) {
      std::string_view name;
      if (!indexFields.Next(name) || !AnsiSameText(name, fields[k]->FieldName())) break;
      const bool text = fields[k]->DataType() == ftString || fields[k]->DataType() == ftWideString;
      if (text && options.Contains(loCaseInsensitive) && !def->Options().Contains(ixCaseInsensitive) &&
          !ListHoldsName(def->CaseInsFields(), fields[k]->FieldName()))
        break;
      ++count;
    }
    const bool exact = count == static_cast<int>(fields.size()) && NamesInList(def->Fields()) == fields.size();
    if (count > bestCount || (count > 0 && count == bestCount && exact)) {
      best = def->Name();
      bestCount = count;
    }
  }
  const bool useNamed = bestCount > 0;

  // A text longer than its field matches no stored value, prefix or not:
  // written into the search record it would be cut to the field's size and
  // then find the values it was cut to ("adminx" finding "admin").
  for (size_t k = 0; k < fields.size(); ++k) {
    const TFieldType type = fields[k]->DataType();
    if ((type == ftString || type == ftFixedChar || type == ftWideString) && !values[k].IsNull() &&
        !values[k].IsEmpty() && static_cast<int>(values[k].AsString().size()) > fields[k]->Size())
      return false;
  }

  TDataSetState saved = SetTempState(dsFilter);
  bool found = false;
  {
    TScopeExit restoreState([&] { RestoreState(saved); });
    InitSearchRecord(filterBuf_.data(), false);
    for (size_t k = 0; k < fields.size(); ++k) {
      if (values[k].IsNull() || values[k].IsEmpty())
        fields[k]->Clear();
      else
        fields[k]->SetAsVariant(values[k]);
    }
    std::vector<AnsiString> names;
    for (TField* f : fields) names.push_back(f->FieldName());
    int engineOptions = 0;
    if (options.Contains(loCaseInsensitive)) engineOptions |= 1;
    if (options.Contains(loPartialKey)) engineOptions |= 2;
    std::vector<std::uint8_t> search(filterBuf_.begin(), filterBuf_.begin() + recSize_);
    found = DoLocate(useNamed ? best : IndexName(), search.data(), syncCursor, useNamed, engineOptions, names,
                     syncCursor ? nullptr : filterBuf_.data());
  }
  return found;
}

bool TUdbBaseTable::Locate(const AnsiString& keyFields, const Variant& keyValues, TLocateOptions options) {
  DoBeforeScroll();
  const bool found = LocateRecord(keyFields, keyValues, options, true);
  if (found) {
    position_ = 1;
    TResyncMode mode;
    mode << rmExact << rmCenter;
    Resync(mode);
    DoAfterScroll();
  }
  return found;
}

Variant TUdbBaseTable::Lookup(const AnsiString& keyFields, const Variant& keyValues, const AnsiString& resultFields) {
  Variant result = Null();
  // Refused whether or not the key is found.
  std::vector<TField*> wanted;
  GetFieldList(wanted, resultFields);
  for (TField* f : wanted) CheckFieldReadable(f);
  if (!LocateRecord(keyFields, keyValues, TLocateOptions(), false)) return result;
  TDataSetState saved = SetTempState(dsFilter);
  {
    TScopeExit restoreState([&] { RestoreState(saved); });
    // Calculated fields of the found record are worked out in the filter
    // buffer, which the calculation state also reads here.
    std::vector<TField*> fields;
    GetFieldList(fields, resultFields);
    if (fields.size() == 1) {
      result = fields[0]->AsVariant();
    } else {
      std::vector<Variant> items;
      for (TField* f : fields) items.push_back(f->AsVariant());
      result = VarArrayOf(items);
    }
  }
  return result;
}

bool TUdbBaseTable::FindRecord(bool restart, bool goForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  UpdateCursorPos();
  CursorPosChanged();
  const bool switchOn = !Filtered();
  if (switchOn) RebuildEngineFilter();
  bool found = false;
  {
    TScopeExit switchOff([&] {
      if (switchOn) ActivateFilter(AnsiString(), TFilterOptions(), false);
    });
    if (goForward)
      found = restart ? GotoFirst() : GotoNext();
    else
      found = restart ? GotoLast() : GotoPrior();
  }
  if (found) {
    position_ = 1;
    TResyncMode mode;
    mode << rmExact << rmCenter;
    Resync(mode);
    DoAfterScroll();
  }
  return found;
}

// ============================================================================
// filters
// ============================================================================

void TUdbBaseTable::RebuildEngineFilter() {
  ActivateFilter(Filter(), FilterOptions(), static_cast<bool>(OnFilterRecord()));
}

bool TUdbBaseTable::AcceptsRecord(const std::uint8_t* record) {
  if (!OnFilterRecord()) return true;
  TDataSetState saved = SetTempState(dsFilter);
  bool accept = true;
  {
    TScopeExit restoreState([&] { RestoreState(saved); });
    std::memset(filterBuf_.data(), 0, filterBuf_.size());
    std::memcpy(filterBuf_.data(), record, static_cast<size_t>(RecordSize()));
    OnFilterRecord()(this, accept);
  }
  return accept;
}

void TUdbBaseTable::SetFiltered(bool value) {
  if (!Active()) {
    TDataSet::SetFiltered(value);
    return;
  }
  CheckBrowseMode();
  if (value)
    ActivateFilter(Filter(), FilterOptions(), static_cast<bool>(OnFilterRecord()));
  else
    ActivateFilter(AnsiString(), TFilterOptions(), false);
  TDataSet::SetFiltered(value);
  First();
}

void TUdbBaseTable::SwitchFilterOn() {
  if (!Active() || Filtered() || State() != dsBrowse || RecordsInWindow() != 0) {
    SetFiltered(true);
    return;
  }
  RebuildEngineFilter();
  TDataSet::SetFiltered(true);
  // What the open left for the first move to settle is settled here, on
  // the filter just built: the first move would otherwise build the same
  // filter a second time.
  SettleMasterRefresh(true);
}

void TUdbBaseTable::SetFilterOptions(const TFilterOptions& value) {
  if (Active() && Filtered()) {
    CheckBrowseMode();
    if (!(value == FilterOptions())) {
      TDataSet::SetFilterOptions(value);
      RebuildEngineFilter();
      First();
      return;
    }
  }
  TDataSet::SetFilterOptions(value);
}

void TUdbBaseTable::SetFilterText(const AnsiString& value) {
  if (Active() && Filtered()) {
    CheckBrowseMode();
    if (value != Filter()) {
      TDataSet::SetFilterText(value);
      RebuildEngineFilter();
      First();
      return;
    }
  }
  TDataSet::SetFilterText(value);
}

void TUdbBaseTable::SwitchFilterText(const AnsiString& value) {
  if (!Active() || !Filtered()) {
    SetFilterText(value);
    return;
  }
  CheckBrowseMode();
  if (value == Filter()) return;
  TDataSet::SetFilterText(value);
  RebuildEngineFilter();
}

// Next's step from here: TDataSet::GetNextRecord sets the cursor to the
// window's last row (the only one), GetRecord(gmNext) goes on from the
// cursor's record (position_ 0 or 1, no master refresh pending) and
// GotoNext's FilterMove, inside a query, takes no bracket and asks the
// filter's list as built for the entry after it (MoveBy; without a record
// callback every entry counts): past the last entry there is none.
bool TUdbBaseTable::AtFilteredWalkEnd() {
  if (!Active() || State() != dsBrowse || Eof() || masterRefreshPending_ || position_ > 1) return false;
  if (RecordsInWindow() != 1 || ActiveRecord() != 0 || RecordState() != rsRead) return false;
  if (!FilterActive() || HasRecordFilter() || DataBase() == nullptr || !DataBase()->InQuery()) return false;
  const TUdbAddr address = TrailerAddress(reinterpret_cast<const std::uint8_t*>(ActiveBuffer()), RecordSize());
  if (address == 0 || TrailerAddress(RecBuf(), RecordSize()) != address) return false;
  TUdbFilterHooks* filter = FilterMgr();
  const int count = filter->Count();
  return count > 0 && filter->RecordNumberOf(address) == count;
}

int TUdbBaseTable::StartJoinKeys(TField* field, std::string_view key, bool null) {
  // A table opened reading nothing still owes the open's master range and
  // filter; settle them first, so the checks below see the table as a
  // first move would leave it.
  if (Active() && State() == dsBrowse) SettleMasterRefresh();
  if (!Active() || State() != dsBrowse || field == nullptr || field->DataSet() != this ||
      field->FieldKind() != fkData || Filtered() || OnFilterRecord() || masterRefreshPending_ ||
      !FieldReadable(field) || !CanWalkJoinKeys(field->FieldName()))
    return -1;
  return ShowJoinKey(StartJoinKeyWalk(field->FieldName(), key, null)) ? 1 : 0;
}

bool TUdbBaseTable::NextJoinKey() { return ShowJoinKey(StepJoinKeyWalk()); }

// The candidate in RecBuf becomes the window's only row, as the first row
// of a walk from First does; none found leaves the window empty, at its end.
bool TUdbBaseTable::ShowJoinKey(bool found) {
  ClearBuffers();
  if (!found) {
    position_ = 3;
    DataEvent(deDataSetChange, 0);
    return false;
  }
  position_ = 1;
  if (GetRecord(Buffers(0), gmCurrent, false) != grOK) {
    DataEvent(deDataSetChange, 0);
    return false;
  }
  ActivateBuffers();
  CursorPosChanged();
  DataEvent(deDataSetChange, 0);
  return true;
}

void TUdbBaseTable::DropFilter() {
  if (!Active() || !Filtered()) {
    SetFiltered(false);
    SetFilter(AnsiString());
    return;
  }
  CheckBrowseMode();
  ActivateFilter(AnsiString(), TFilterOptions(), false);
  TDataSet::SetFiltered(false);
  TDataSet::SetFilterText(AnsiString());
}

void TUdbBaseTable::SetOnFilterRecord(const TFilterRecordEvent& value) {
  if (!Active()) {
    TDataSet::SetOnFilterRecord(value);
    return;
  }
  CheckBrowseMode();
  TDataSet::SetOnFilterRecord(value);
  if (Filtered()) {
    RebuildEngineFilter();
    First();
  }
}
