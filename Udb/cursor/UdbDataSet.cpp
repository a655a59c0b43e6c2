// TUdbDataSet: lifecycle, access brackets, record buffers and the cursor
// (see UdbDataSet.h).  Field data and record changes are in
// UdbDataSetRecords.cpp, searches and ranges in UdbDataSetSearch.cpp, the
// table operations in UdbDataSetTable.cpp.
//
// What keeps the cursor's reading cheap, under the numbers the format fixes
// (ten records read ahead):
// - a key search, locate or First reads no neighbours; a walk fills the
//   read-ahead in its direction at its first step, and each batch it uses up
//   makes the next one twice as long (up to sixteen times), so a long walk
//   takes a lock and reads the header once per many records;
// - a record changed in place (no key moved) keeps the batch, with its new
//   content, and the post's refill of the window starts from RecBuf without
//   searching the key again (not under a filter, which may now hide it);
// - a query's filter whose candidates come from indexes builds its list from
//   them alone, without walking the whole current index for a master list
//   (outside a query the master list gives the list its order);
// - a cursor may walk its table in storage order (`SetStorageOrder`: the live
//   records by address, 1024 per read bracket in one many-record read,
//   listed again from the allocation map whenever the header counter moved,
//   so a record that lives through the walk is met once; a filter or a range
//   keeps the index order); the query engine asks for it where the result
//   cannot show the order;
// - a filtered walk reads no record a second time for the record filter
//   unless the table's filter event is assigned;
// - a step leaves the record's change copy in the batch slot it came from
//   (`currentCopyAt_`): it is copied out only when asked for, or before
//   that slot is filled again, and a record change takes it out first;
//   RecBuf's record bytes stay there alike (`recBufAt_`), and the base
//   table's row is filled from the slot: one copy a step;
// - a disk table's batch older than a second is not thrown away: a read
//   bracket's begin drops it when anything wrote the table since the fill,
//   else it serves another second (`DiskAheadStands`).
#include "Udb/UdbDataSet.h"

#include <time.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

#include "Udb/DBLogger.h"
#include "Udb/disk/DiskMgr.h"
#include "Udb/record/IOInterface.h"
#include "Udb/record/TableHeader.h"
#include "Udb/cursor/UdbDataSetInt.h"
#include "Udb/cursor/UdbFilterMgr.h"
#include "Udb/page/WorkMemory.h"
#include "platform/core/AnsiText.h"
#include "platform/core/ScopeGuards.h"
#include "platform/core/SysInfo.h"
#include "platform/data/DBConsts.h"
#include "platform/data/DBErrors.h"
#include "platform/data/FieldDefs.h"
#include "platform/data/Fields.h"

using namespace udbcur;

PAYROLL_PUBLISH(TUdbDataSet) {}

namespace {

// Runs a batch (BeginBatch .. EndBatch) around a scope.
class TBatchScope {
 public:
  TBatchScope(TUdbDataSet& ds, std::uint8_t mode) : ds_(ds) { ds.BeginBatch(mode); }
  ~TBatchScope() { ds_.EndBatch(); }

 private:
  TUdbDataSet& ds_;
};

}  // namespace

// ============================================================================
// lifecycle and properties
// ============================================================================

// Every table dataset filters through its own filter manager.
TUdbDataSet::TUdbDataSet(TComponent* owner)
    : TDataSet(owner),
      tableDef_(std::make_unique<TTableDef>()),
      parts_(std::make_unique<TParts>()),
      recordMgr_(parts_->recordMgr),
      indexMgr_(parts_->indexMgr),
      blobInterface_(parts_->blobInterface),
      readAhead_(parts_->readAhead),
      filterMgr_(std::make_unique<TUdbFilterMgr>()) {}

TUdbDataSet::~TUdbDataSet() {
  try {
    CloseDataSet();
  } catch (const std::exception& e) {
    UdbLogger().Log(tableName_, AnsiString("Close failed: ") + e.what());
  }
  if (registered_ && dataBase_) dataBase_->UnRegisterClient(this);
}

void TUdbDataSet::SetTableName(const AnsiString& v) {
  CheckClosed();
  tableName_ = v;
}

void TUdbDataSet::SetReadOnly(bool v) {
  CheckClosed();
  readOnly_ = v;
}

void TUdbDataSet::SetMemory(bool v) {
  CheckClosed();
  memory_ = v;
}

void TUdbDataSet::SetEncryptionLevel(TEncryptionLevel v) {
  CheckClosed();
  encryptionLevel_ = v;
}

void TUdbDataSet::SetDataBase(TUdbTableServices* db) {
  CheckClosed();
  if (registered_ && dataBase_) dataBase_->UnRegisterClient(this);
  registered_ = false;
  dataBase_ = db;
  if (db == nullptr) return;
  if (!tableDef_->InternalTable()) {
    db->RegisterClient(this);
    registered_ = true;
  }
  sortOrder_ = db->DefaultSortOrder();
}

void TUdbDataSet::SetFilterMgr(std::unique_ptr<TUdbFilterHooks> mgr) { filterMgr_ = std::move(mgr); }

bool TUdbDataSet::FilterActive() const { return filterMgr_ && filterMgr_->Active(); }

TInternalFields& TUdbDataSet::GetFields() { return recordMgr_.Fields(); }

void TUdbDataSet::SetIndexName(const AnsiString& name) {
  indexName_ = name;
  if (!cursorOpen_) return;
  indexMgr_.SetCurrentIndexName(name);
  TIndexItem* index = indexMgr_.FindIndex(name);
  InitReadAhead(index ? index->Tree().MaximumKeySize() : kRangeKeySize);
}

// ============================================================================
// checks
// ============================================================================

void TUdbDataSet::CheckOpen() const {
  if (!cursorOpen_) DatabaseError(dbconsts::SDataSetClosed, this);
}

void TUdbDataSet::CheckClosed() const {
  if (cursorOpen_) DatabaseError(dbconsts::SDataSetOpen, this);
}

void TUdbDataSet::CheckConnected() const {
  if (dataBase_ == nullptr) UdbDatabaseError(udberr::kNoConnection, "TUdbDataSet.CheckConnected");
}

void TUdbDataSet::CheckIndexesPresent() const {
  if (indexMgr_.VisibleIndexCount() == 0) UdbDatabaseError(udberr::kIndexMissing, "TUdbDataSet.CheckIndexesPresent");
}

void TUdbDataSet::CheckPrivilegePresent(std::uint32_t mask, std::uint32_t bit) const {
  if (tableDef_->InternalTable()) return;
  if ((mask & bit) == 0) UdbDatabaseError(udberr::kNoPrivilege, "TUdbDataSet.CheckPrivilegePresent");
}

// The reserved names are those whose upper case, framed by commas, is
// found in ",,ALL,": the empty name, ALL and ",ALL" in any case.  Judged
// without a string made, since every field of every table made (a
// statement's result among them) is judged.
void TUdbDataSet::ValidateObjectName(const AnsiString& name, const AnsiString& kind) {
  const std::string_view text(name);
  if (text.empty() || AnsiSameText(text, "ALL") || AnsiSameText(text, ",ALL"))
    UdbDatabaseError(udberr::kNameReserved, "TUdbDataSet.ValidateObjectName", name + ": " + kind);
}

bool TUdbDataSet::IsReadOnlyByPrivilege() const {
  if (tableDef_->InternalTable()) return false;
  return (tableDef_->AccessMask() & (kPrivInsert | kPrivDelete | kPrivUpdate)) == 0;
}

bool TUdbDataSet::FieldIndexReadable(int fieldIndex) const {
  if (tableDef_ == nullptr || tableDef_->InternalTable()) return true;
  const TInternalFieldItem* item = recordMgr_.FieldList().GetField(fieldIndex);
  return item == nullptr || (item->AccessMask() & kPrivRead) != 0;
}

void TUdbDataSet::CheckFieldIndexReadable(int fieldIndex) const { CheckedFieldItem(fieldIndex); }

const TInternalFieldItem* TUdbDataSet::CheckedFieldItem(int fieldIndex) const {
  if (tableDef_ == nullptr || tableDef_->InternalTable()) return nullptr;
  const TInternalFieldItem* item = recordMgr_.FieldList().GetField(fieldIndex);
  if (item != nullptr && (item->AccessMask() & kPrivRead) == 0)
    UdbDatabaseError(udberr::kNoPrivilege, "TUdbDataSet.CheckPrivilegePresent", item->FieldName());
  return item;
}

void TUdbDataSet::ApplyFieldPrivileges() {
  if (tableDef_->InternalTable()) return;
  // A field is changed only for a stored field missing a right; where every
  // stored field may be read and changed (every table of an unsecured
  // file) there is nothing to look up.
  {
    const TInternalFields& stored = recordMgr_.FieldList();
    constexpr std::uint32_t kBoth = kPrivRead | kPrivUpdate;
    bool restricted = false;
    for (int i = 0; i < stored.Count() && !restricted; ++i)
      restricted = (stored.Items(i)->AccessMask() & kBoth) != kBoth;
    if (!restricted) return;
  }
  for (int i = 0; i < FieldCount(); ++i) {
    TField* field = Fields()->Fields(i);
    if (field->FieldNo() < 1) continue;
    // A data field reads the stored field of its number (names are unique
    // without case): that one is taken when the name says so, without a
    // search by name through every field for each.
    const TInternalFields& stored = recordMgr_.FieldList();
    TInternalFieldItem* item = nullptr;
    if (field->FieldNo() <= stored.Count()) {
      TInternalFieldItem* numbered = stored.GetField(field->FieldNo() - 1);
      if (numbered != nullptr && AnsiSameText(numbered->FieldName(), field->FieldName())) item = numbered;
    }
    if (item == nullptr) item = stored.FindField(field->FieldName());
    if (item == nullptr) continue;
    if ((item->AccessMask() & kPrivRead) == 0) field->SetVisible(false);
    if (!field->ReadOnly() && (item->AccessMask() & kPrivUpdate) == 0) field->SetReadOnly(true);
  }
}

void TUdbDataSet::InitFieldDef(int fieldIndex, TFieldDef* fieldDef) const {
  const TInternalFieldItem* item = recordMgr_.FieldList().GetField(fieldIndex);
  fieldDef->SetDataType(item->DataType());
  fieldDef->SetName(item->FieldName());
  fieldDef->SetRequired(item->Required());
  if (item->IsVariable()) fieldDef->SetSize(item->UserFieldSize());
}

// ============================================================================
// open and close
// ============================================================================

void TUdbDataSet::DataSetOpen() {
  const char* loc = "TUdbDataSet.DataSetOpen";
  CheckConnected();
  if (cursorOpen_) UdbDatabaseError(udberr::kTableOpen, "TUdbDataSet.InternalOpenDataSet");
  if (tableName_.empty()) UdbDatabaseError(udberr::kNoSuchTable, loc);
  const bool made = madeDefStands_ && memory_ && tableDef_->TableName() == tableName_;
  madeDefStands_ = false;
  if (!made || !dataBase_->OpenMadeMemoryTableDef(tableDef_.get())) {
    tableDef_->Clear();
    tableDef_->SetMemory(memory_);
    dataBase_->OpenTableDef(tableName_, tableDef_.get());
  }
  try {
    if (tableDef_->Encrypted() && tableDef_->AltName() != TTableDef::EncipheredName(tableDef_->TableName()))
      UdbDatabaseError(udberr::kCorruptHeader, loc, "The encrpytion key is not valid or corrupted");
    readOnly_ = readOnly_ || (dataBase_->ReadOnly() && !memory_);
    InternalOpenDataSet();
  } catch (...) {
    CloseDataSet();
    if (tableDef_->Header() != nullptr) dataBase_->CloseTableDef(tableDef_.get());
    throw;
  }
  TIndexItem* index = CurrentIndexOrNull();
  InitReadAhead(index ? index->Tree().MaximumKeySize() : kRangeKeySize);
  // A memory table's batch is checked against its stores' change counts
  // at every use (MemoryAheadStands), a plain table's against its age.
  readAheadActive_ = true;
  readAheadDirection_ = kAheadCentred;
}

// Every record has one entry in every index, so every index counts the
// same records (each root sums the counts below it: one node read per
// index).  Indexes that disagree are pages of one commit of which only some
// reached the disk (a power cut without flushes): the walk of one index
// would show rows another does not.
void TUdbDataSet::CheckIndexCounts() {
  if (indexMgr_.Count() < 2) return;
  TIndexItem* first = indexMgr_.Items(0);
  const std::uint32_t count = first->RecordCount();
  for (int i = 1; i < indexMgr_.Count(); ++i) {
    TIndexItem* other = indexMgr_.Items(i);
    const std::uint32_t n = other->RecordCount();
    if (n != count)
      UdbDatabaseErrorFmt(udberr::kCorrupt, "TUdbDataSet.InternalOpenDataSet",
                          "The indexes of table %s do not agree (%s holds %d records, %s %d): the table is damaged",
                          nullptr, {tableName_, first->IndexName(), static_cast<int>(count), other->IndexName(), static_cast<int>(n)});
  }
}

void TUdbDataSet::AllocateBuffers() {
  recBufSize_ = tableDef_->RecordSize() + kTrailerSize;
  const auto size = static_cast<size_t>(recBufSize_);
  recBufAt_ = nullptr;
  recBuf_.assign(size, 0);
  filterBuf_.assign(size, 0);
  rangeStartRec_.assign(size, 0);
  rangeEndRec_.assign(size, 0);
  rangeStartKey_.assign(kRangeKeySize, 0);
  rangeEndKey_.assign(kRangeKeySize, 0);
  rangeStartParts_.clear();
  rangeEndParts_.clear();
}

void TUdbDataSet::FreeBuffers() {
  recBufAt_ = nullptr;
  for (auto* v : {&recBuf_, &filterBuf_, &rangeStartRec_, &rangeEndRec_, &rangeStartKey_, &rangeEndKey_}) {
    v->clear();
    v->shrink_to_fit();
  }
  rangeStartParts_.clear();
  rangeEndParts_.clear();
  recBufSize_ = 0;
}

void TUdbDataSet::GatherFieldStores() {
  const std::shared_ptr<TInternalFields>& shared = recordMgr_.SharedList();
  if (shared != nullptr && shared == storesFrom_) return;
  storesFrom_ = shared;
  const TInternalFields& fields = recordMgr_.FieldList();
  fieldStores_.assign(static_cast<size_t>(fields.Count()), TFieldStore());
  for (int i = 0; i < fields.Count(); ++i) {
    const TInternalFieldItem& item = *fields.GetField(i);
    TFieldStore& f = fieldStores_[static_cast<size_t>(i)];
    f.dataOffset = item.DataOffset();
    f.nullFlagOffset = item.NullFlagOffset();
    f.sizeMarkerOffset = item.SizeMarkerOffset();
    f.fieldSize = item.FieldSize();
    f.longest = item.UserFieldSize();
    f.variable = item.IsVariable() || item.DataType() == ftString;
    f.blob = item.IsBlob();
  }
}

void TUdbDataSet::InternalOpenDataSet() {
  const char* loc = "TUdbDataSet.InternalOpenDataSet";
  if (cursorOpen_) UdbDatabaseError(udberr::kTableOpen, loc);
  TAccessBracket bracket(*this, false);
  TTableDef& def = *tableDef_;
  encryptionLevel_ = def.EncryptionLevel();
  headerStamp_ = 0;
  prevHeaderStamp_ = 1;  // the first bracket after opening counts as a change

  // The definition's list as it stands (shared with the open copy, or the
  // definition's own where privileges changed it): read, never copied.
  recordMgr_.ShareFields(def.SharedFieldList());
  if (def.RecordSize() == 0)
    UdbDatabaseErrorFmt(udberr::kInternal, loc, "%s has not been set or is out of range", nullptr, {"RecordSize"});
  recordMgr_.SetRecordSize(def.RecordSize());
  recordMgr_.SetBlobInterface(&blobInterface_);
  recordMgr_.Open(def.RecordIO());  // builds the field map
  GatherFieldStores();

  AllocateBuffers();
  recordTag_ = def.OwnerFlag() + udbrec::kRecordTagUsage;
  rangeSet_ = rangeNotEmpty_ = atRangeStart_ = atRangeEnd_ = false;
  InitLowRecord(rangeStartRec_.data());
  InitHighRecord(rangeEndRec_.data());

  sortOrder_ = def.SortOrder();
  SetUpIndexManager();
  indexMgr_.Open();
  if (!memory_ && indexCountCheck_) CheckIndexCounts();

  if (recordMgr_.FieldList().UsesBlobs() && !(def.UsesBlobs() && def.DefaultBlobSize() != 0))
    UdbDatabaseErrorFmt(udberr::kInternal, loc, "%s has not been set or is out of range", nullptr, {"DefaultBlobSize"});
  blobInterface_.SetIOInterface(def.BlobIO());
  if (def.UsesBlobs()) {
    blobInterface_.SetBlockSize(def.DefaultBlobSize());
    blobInterface_.Open();
  }
  defaultBlobSize_ = def.DefaultBlobSize();

  PAYROLL_ASSERT(indexMgr_.Count() > 0, "No indexes exist");
  if (indexMgr_.Count() == 1 && AnsiSameText(indexMgr_.Items(0)->IndexName(), kLogicalRecNo)) {
    indexName_ = kLogicalRecNo;
  } else if (indexMgr_.FindIndex(indexName_) == nullptr) {
    for (int i = 0; i < indexMgr_.Count(); ++i)
      if (!indexMgr_.Items(i)->Hidden()) {
        indexName_ = indexMgr_.Items(i)->IndexName();
        break;
      }
  }
  indexMgr_.SetCurrentIndexName(indexName_);
  version_ = def.Version();
  cursorOpen_ = true;
  RefreshFromHeader();  // index roots and storage heads of the open cursor
}

void TUdbDataSet::CloseDataSet() {
  const bool wasOpen = cursorOpen_;
  joinKeyWalk_.reset();
  if (!readLocked_ && !writeLocked_) {
    appendRun_ = false;  // no bracket end will build what it gathered
    appendRunEntries_.clear();
  }
  if (readHeld_) {
    readHeld_ = false;
    readHeldUses_ = 0;
    if (dataBase_ && dataBase_->ReadHolder() == this) dataBase_->SetReadHolder(nullptr);
  }
  if (readLocked_ || writeLocked_) {
    try {
      EndAccess();
    } catch (const std::exception& e) {
      UdbLogger().Log(tableName_, AnsiString("Bracket not ended at close: ") + e.what());
    }
  }
  if (keepIndexesClosed_ && wasOpen)
    indexMgr_.CloseKeepingItems();
  else
    indexMgr_.Close();
  indexMgr_.SetTableHeader(nullptr);
  blobInterface_.SetIOInterface(nullptr);
  recordMgr_.Close();
  recordMgr_.SetRecordSize(0);
  ForgetCurrentCopy();
  FreeBuffers();
  editRead_ = 0;
  rangeSet_ = cursorOpen_ = false;
  batchDepth_ = 0;
  batchMode_ = 0;
  if (filterMgr_) {
    filterMgr_->SetInQuery(dataBase_ && dataBase_->InQuery());
    filterMgr_->SetActive(false);
  }
  readAhead_.Clear();
  readAheadActive_ = false;
  ForgetStorageWalk();
  if (wasOpen && dataBase_ && tableDef_->Header() != nullptr) {
    // Every change writes the header when its bracket ends, under the
    // table's write lock.  One still changed now, the bracket ended, is
    // what a failed change or a failed end of a bracket left: the last
    // close would write it with no lock held, over what others committed
    // since (inside a transaction that holds the intent to write, the
    // table's locks are still held and the write joins the transaction).
    // It is dropped; the next bracket reads the file's.
    TTableHeader* header = tableDef_->Header();
    const TDiskMgr* disk = dataBase_->DiskMgr();
    if (!memory_ && header->Dirty() && disk != nullptr && !disk->WriteCovered()) {
      UdbLogger().Log(tableName_, "Table header of a failed change dropped at close");
      header->SetDirty(false);
      header->ForgetWriteCounter();
    }
    dataBase_->CloseTableDef(tableDef_.get());
  }
  recordState_ = rsNoRecord;
}

void TUdbDataSet::ResetIndexCaches() {
  indexMgr_.ResetAll();
  ForgetStorageWalk();
  if (tableDef_ && tableDef_->Header() != nullptr && !memory_) {
    tableDef_->Header()->ForgetWriteCounter();
    headerStamp_ = 0;
  }
}

// ============================================================================
// access brackets
// ============================================================================

void TUdbDataSet::BeginRead() { BeginAccess(false); }

void TUdbDataSet::BeginWrite() { BeginAccess(true); }

// The table lock of a read or write bracket, then the cached state brought
// up to the header; a refresh that fails ends the bracket again.
void TUdbDataSet::BeginAccess(bool write) {
  CheckConnected();
  if (readHeld_) YieldReadHold();
  keptBracket_ = false;
  const bool held = dataBase_->TableLockHeld(*tableDef_);
  dataBase_->LockTable(*tableDef_, write ? kTableWriteLock : kTableReadLock);
  readLocked_ = true;
  if (write) writeLocked_ = true;
  lockHeld_ = true;
  TScopeExit endOnFailure([this] { EndAccess(); });
  RefreshFromHeader(held);
  endOnFailure.Dismiss();
}

void TUdbDataSet::EndAccess() {
  keptBracket_ = false;
  if (!readLocked_ && !writeLocked_) return;
  if (holdReads_ && !writeLocked_) {
    readEndHeld_ = true;  // the holder (Resync) ends it
    return;
  }
  const bool flush = writeLocked_;
  readLocked_ = writeLocked_ = false;
  TScopeExit release([this] {
    if (!lockHeld_) return;
    lockHeld_ = false;
    try {
      dataBase_->UnlockTable(*tableDef_);
    } catch (const std::exception& e) {
      UdbLogger().Log(tableName_, AnsiString("Table lock not released: ") + e.what());
    }
    if (TBaseIOInterface* io = tableDef_->RecordIO(); io && !memory_) io->SetFirstEmptyValid(false);
    if (TBaseIOInterface* io = tableDef_->BlobIO(); io && !memory_) io->SetFirstEmptyValid(false);
  });
  // An append run's index entries go in before the header and roots are
  // written; should that fail, the lock goes all the same.
  if (flush && appendRun_) FinishAppendRun();
  if (flush) FlushHeader();
}

void TUdbDataSet::HoldReadBracket() {
  if (memory_ || !cursorOpen_ || dataBase_ == nullptr) return;
  if (readHeld_) {
    if (std::chrono::steady_clock::now() - readHeldSince_ < kReadHoldBound) return;
    YieldReadHold();
    if (readHeld_) return;  // an access runs inside it: it goes on
  }
  if (readLocked_ || writeLocked_ || dataBase_->InTransaction()) return;
  BeginRead();
  // The begin has taken up any change since the last bracket (roots, the
  // read-ahead, the filter's list): the accesses inside see none.
  prevHeaderStamp_ = headerStamp_;
  readHeld_ = true;
  readHeldSince_ = std::chrono::steady_clock::now();
  dataBase_->SetReadHolder(this);
}

void TUdbDataSet::YieldReadHold(bool expiredOnly) {
  if (!readHeld_ || readHeldUses_ > 0) return;
  if (expiredOnly && std::chrono::steady_clock::now() - readHeldSince_ < kReadHoldBound) return;
  readHeld_ = false;
  if (dataBase_ != nullptr && dataBase_->ReadHolder() == this) dataBase_->SetReadHolder(nullptr);
  EndAccess();
}

// Another cursor of the connection that changed the table since this one's
// last change moved the header's counter (its own bracket's end counts it
// in memory): then the header and roots are taken up as a new bracket
// would.  Unchanged, the caches are this cursor's own and stay.
bool TUdbDataSet::ResumeKeptBracket() {
  const TTableHeader* header = tableDef_->Header();
  if (header == nullptr) return false;
  if (!header->Dirty() && header->WriteCounter() != 0 && header->WriteCounter() == headerStamp_) {
    prevHeaderStamp_ = headerStamp_;
    // The free-block heads are shared by the connection's cursors of the
    // table, and the end of another one's bracket forgets them.
    tableDef_->LoadFirstEmpties();
    return true;
  }
  RefreshFromHeader(true);
  return false;
}

// The transaction's end has let the locks go (a rollback): the bracket is
// over without its header being written (the pages it would go to are
// dropped).
void TUdbDataSet::DropKeptBracket() {
  if (!keptBracket_) return;
  keptBracket_ = false;
  readLocked_ = writeLocked_ = lockHeld_ = false;
  if (TBaseIOInterface* io = tableDef_->RecordIO(); io && !memory_) io->SetFirstEmptyValid(false);
  if (TBaseIOInterface* io = tableDef_->BlobIO(); io && !memory_) io->SetFirstEmptyValid(false);
}

// lockWasHeld: the table's lock was held before this bracket took it (a
// transaction keeps its locks), so no other connection has written the
// table since; this connection's own changes are in the shared header.
// The file's copy is then read only when the header in memory may differ
// from it: changed and not written, or its counter forgotten after a
// rollback, or moved since this cursor's last bracket.
void TUdbDataSet::RefreshFromHeader(bool lockWasHeld) {
  TTableHeader* header = tableDef_->Header();
  if (header == nullptr) return;
  const bool current =
      lockWasHeld && !header->Dirty() && header->WriteCounter() != 0 && header->WriteCounter() == headerStamp_;
  // A memory table's header lies in its connection's memory interface: when
  // nothing changed any block of it since this cursor read the header, the
  // header's bytes are the ones read, and reading them again would change
  // nothing (the walk of a query's result reads no header per row).
  const void* store = nullptr;
  std::uint64_t changes = 0;
  const bool inMemory = memory_ && header->MemoryStore(store, changes);
  const bool sameBytes = inMemory && store == headerIOSeen_ && changes == headerIOChanges_ && !header->Dirty() &&
                         header->WriteCounter() != 0 && header->WriteCounter() == headerStamp_;
  if (!current && !sameBytes) header->ReadHeader();
  headerIOSeen_ = inMemory ? store : nullptr;
  headerIOChanges_ = changes;
  const std::uint32_t counter = header->WriteCounter();
  if (counter != headerStamp_) atRangeStart_ = atRangeEnd_ = false;
  prevHeaderStamp_ = headerStamp_;
  headerStamp_ = counter;
  const bool changed = TableChanged();
  // A header not read again (held under the lock, or a memory header no
  // block change reached since) is the one the roots were taken from (or
  // written with) at this cursor's last bracket: they stand.
  if (indexMgr_.TableHeader() != nullptr && (!(current || sameBytes) || changed)) indexMgr_.ReadRoots(changed);
  tableDef_->LoadFirstEmpties();
  if (changed) {
    readAhead_.Reset();
    if (cursorOpen_ && FilterActive()) InternalPrepareFilter();
  }
}

void TUdbDataSet::FlushHeader(bool heldBack) {
  TTableHeader* header = tableDef_->Header();
  if (!cursorOpen_ || readOnly_ || header == nullptr) return;
  if (!memory_) {
    if (TBaseIOInterface* io = tableDef_->RecordIO(); io && io->FirstEmptyValid())
      header->SetRecordFirstEmpty(io->FirstEmpty());
    if (TBaseIOInterface* io = tableDef_->BlobIO(); io && tableDef_->UsesBlobs() && io->FirstEmptyValid())
      header->SetBlobFirstEmpty(io->FirstEmpty());
  }
  if (!std::exchange(rootsStand_, false)) indexMgr_.WriteRoots();
  if (header->Dirty()) {
    // A storage-order list current before our own write stays current:
    // the changes that add or free record blocks forget it themselves.
    const bool storageCurrent = storageListed_ && storageStamp_ == headerStamp_;
    // Inside the connection's transaction the block is written once, at the
    // commit, however many changes end their brackets before it.
    if (heldBack || (!memory_ && dataBase_->HoldsBackHeaderWrites()))
      header->HoldBackWrite();
    else
      header->WriteHeader();
    if (!aheadCurrent_) readAhead_.Reset();
    aheadCurrent_ = false;
    // Our own write is no change to us: the next bracket keeps the caches
    // (every change of ours already dropped what it made stale).
    headerStamp_ = header->WriteCounter();
    if (storageCurrent) storageStamp_ = headerStamp_;
  }
}

void TUdbDataSet::LockRecord(TUdbAddr address) {
  if (dataBase_ && !memory_) dataBase_->LockRecord(*tableDef_, address);
}

void TUdbDataSet::UnlockRecord(TUdbAddr address) {
  if (dataBase_ && !memory_) dataBase_->UnlockRecord(*tableDef_, address);
}

void TUdbDataSet::BeginBatch(std::uint8_t mode) {
  if (batchDepth_ == 0) batchMode_ = mode;
  ++batchDepth_;
}

void TUdbDataSet::EndBatch() {
  if (batchDepth_ > 0) --batchDepth_;
  if (batchDepth_ == 0) batchMode_ = 0;
}

void TUdbDataSet::ResetBatch() {
  batchDepth_ = 0;
  batchMode_ = 0;
}

// ============================================================================
// record buffers
// ============================================================================

TUdbAddr TUdbDataSet::TrailerAddress(const std::uint8_t* buf, int recordSize) {
  return Get32(buf + recordSize + kTrailerRecAddr);
}

int TUdbDataSet::TrailerRecNo(const std::uint8_t* buf, int recordSize) {
  return static_cast<int>(Get32(buf + recordSize + kTrailerRecNo));
}

void TUdbDataSet::SetTrailer(std::uint8_t* buf, int recNo, TUdbAddr address) const {
  std::uint8_t* t = buf + RecordSize();
  Put32(t + kTrailerRecAddr, address);
  Put32(t + kTrailerRecNo, static_cast<std::uint32_t>(recNo));
  Put32(t + kTrailerKeyMarks, 0);
}

void TUdbDataSet::InitRecBuf(std::uint8_t* buf) {
  if (recBuf_.empty()) CheckOpen();  // buffers exist from the open's layout step on
  const bool own = buf == nullptr || buf == recBuf_.data();
  if (own) buf = Rec();
  std::memset(buf, 0, static_cast<size_t>(recBufSize_));
  if (own) {
    recordMgr_.Blobs().MarkAllNotLoaded();
    recordState_ = rsChanged;
  }
}

void TUdbDataSet::SetRecBuf(const std::uint8_t* buf) {
  CheckOpen();
  if (buf != recBuf_.data()) std::memcpy(Rec(), buf, static_cast<size_t>(recBufSize_));
  recordState_ = rsChanged;
}

void TUdbDataSet::GetOwnRecBuf(std::uint8_t* buf) const {
  CheckOpen();
  if (recBufAt_ != nullptr) return GetRecBuf(buf);
  std::memcpy(buf, recBuf_.data(), static_cast<size_t>(recBufSize_));
}

void TUdbDataSet::TakeRecBufFromSlot() const {
  std::memcpy(recBuf_.data(), recBufAt_, static_cast<size_t>(RecordSize()));
  recBufAt_ = nullptr;
}

int TUdbDataSet::GetRecBufSize() const {
  CheckOpen();
  return recBufSize_;
}

void TUdbDataSet::ReadRecordAt(TUdbAddr address, std::uint8_t* buf) {
  CheckOpen();
  recordMgr_.ReadRecord(address, buf, false);
}

void TUdbDataSet::ReadRecordsAt(const TUdbAddr* addresses, int count, std::uint8_t* const* buffers) {
  CheckOpen();
  recordMgr_.ReadRecords(addresses, count, buffers);
}

void TUdbDataSet::ReadIntoRecBuf(TUdbAddr address, bool keepCopy) {
  recordMgr_.ReadRecord(address, Rec(), keepCopy);
  // The trailer names the record the buffer holds (its blobs are read
  // through the record at that address).
  Put32(Rec() + RecordSize() + kTrailerRecAddr, address);
  if (keepCopy) KeepCurrentCopy(Rec());
}

void TUdbDataSet::InitSearchRecord(std::uint8_t* buf, bool markKeyFields) {
  CheckOpen();
  std::memset(buf, 0, static_cast<size_t>(recBufSize_));
  if (!markKeyFields) return;
  if (TIndexItem* index = CurrentIndexOrNull()) {
    const TKeyFields& keys = *index->KeyFields();
    for (int k = 0; k < keys.Count(); ++k)
      if (!keys.Items(k)->Hidden() && keys.Items(k)->PhysicalFieldNo() >= 0)
        buf[keys.Items(k)->NullFlagOffset()] = kFlagLowest;
  }
  Put32(buf + RecordSize() + kTrailerKeyMarks, kFlagLowest);
}

void TUdbDataSet::InitLowRecord(std::uint8_t* buf) {
  InitRecBuf(buf);
  std::memset(buf + udbrec::kNullFlags, kFlagLowest, static_cast<size_t>(GetFieldCount()));
  Put32(buf + RecordSize() + kTrailerKeyMarks, kFlagLowest);
}

void TUdbDataSet::InitHighRecord(std::uint8_t* buf) {
  InitRecBuf(buf);
  std::memset(buf + udbrec::kNullFlags, kFlagHighest, static_cast<size_t>(GetFieldCount()));
  Put32(buf + RecordSize() + kTrailerKeyMarks, kFlagHighest);
}

int TUdbDataSet::GetFieldCount() const { return recordMgr_.FieldList().Count(); }

int TUdbDataSet::FieldIndexOf(const AnsiString& name) const {
  TInternalFieldItem* item = recordMgr_.FieldList().FindField(name);
  return item ? item->FieldIndex() : -1;
}

bool TUdbDataSet::IsFieldNull(const std::uint8_t* buf, int fieldIndex) const {
  const TInternalFieldItem* item = recordMgr_.FieldList().GetField(fieldIndex);
  return buf[item->NullFlagOffset()] == kFlagNull;
}

bool TUdbDataSet::IsBlobField(int fieldIndex) const {
  return recordMgr_.FieldList().GetField(fieldIndex)->IsBlob();
}

bool TUdbDataSet::IsSameRecord(const std::uint8_t* a, const std::uint8_t* b) const {
  return a[udbrec::kInUse] == b[udbrec::kInUse] && Get32(a + udbrec::kRecordTag) == Get32(b + udbrec::kRecordTag) &&
         Get32(a + udbrec::kRecordID) == Get32(b + udbrec::kRecordID);
}

// ============================================================================
// bookmarks
// ============================================================================

void TUdbDataSet::GetBookmark(const std::uint8_t* buf, std::uint8_t* bookmark) const {
  Put32(bookmark, TrailerAddress(buf, RecordSize()));
  std::memcpy(bookmark + 4, buf + udbrec::kRecordID, 4);
}

void TUdbDataSet::SetBookmark(std::uint8_t* buf, const std::uint8_t* bookmark) const {
  Put32(buf + RecordSize() + kTrailerRecAddr, Get32(bookmark));
  std::memcpy(buf + udbrec::kRecordID, bookmark + 4, 4);
}

bool TUdbDataSet::AcceptRecordAt(TUdbAddr address) {
  if (address == 0) return false;
  TBaseIOInterface* io = tableDef_->RecordIO();
  if (memory_ && !io->AddressInUse(address)) return false;
  std::vector<std::uint8_t>& scratch = acceptScratch_;
  scratch.resize(static_cast<size_t>(recBufSize_));
  try {
    recordMgr_.ReadRecord(address, scratch.data(), false);
  } catch (const EUdbDatabaseError&) {
    return false;  // not a block of this table any more
  }
  // Copied, not swapped: the filter reads records through this buffer's
  // storage (SetRecordBuffer), which must outlive the call.
  filterBuf_.assign(scratch.begin(), scratch.end());
  return udbrec::IsLiveRecordOf(filterBuf_.data(), recordTag_);
}

bool TUdbDataSet::BookmarkIsValid(const std::uint8_t* bookmark) {
  CheckOpen();
  TAccessBracket bracket(*this, false);
  const TUdbAddr address = Get32(bookmark);
  if (!AcceptRecordAt(address)) return false;
  if (std::memcmp(filterBuf_.data() + udbrec::kRecordID, bookmark + 4, 4) != 0) return false;
  // A record the filter hides cannot be gone to either: callers ask this
  // before GotoBookmark (a grid going back to a record that an edit has
  // just moved out of the filter).
  return !FilterActive() || filterMgr_->Contains(address);
}

// ============================================================================
// index helpers
// ============================================================================

TIndexItem* TUdbDataSet::CurrentIndexOrNull() const { return indexMgr_.FindIndex(indexName_); }

TIndexItem* TUdbDataSet::IndexOrRaise(const AnsiString& name, const char* location) const {
  TIndexItem* index = indexMgr_.FindIndex(name);
  if (index == nullptr) UdbDatabaseErrorFmt(udberr::kIndexMissing, location, "Index %s", nullptr, {name});
  return index;
}

// Bound marks of a search buffer: per key part 0 lowest, 1 value, 2
// highest; parts that are no field of the record follow KeyMarks.
const TKeyModifiers& TUdbDataSet::BoundMarks(const TIndexItem& index, const std::uint8_t* buf) const {
  const std::uint32_t keyMarks = Get32(buf + RecordSize() + kTrailerKeyMarks);
  const TKeyFields& keys = *index.KeyFields();
  TKeyModifiers& marks = boundMarks_;
  marks.assign(static_cast<size_t>(keys.Count()), 1);
  const std::uint8_t hiddenMark = keyMarks == kFlagLowest ? 0 : keyMarks == kFlagHighest ? 2 : 1;
  for (int k = 0; k < keys.Count(); ++k) {
    const TKeyFieldItem* part = keys.Items(k);
    if (part->Hidden() || part->PhysicalFieldNo() < 0) {
      marks[static_cast<size_t>(k)] = hiddenMark;
      continue;
    }
    const std::uint8_t flag = buf[part->NullFlagOffset()];
    marks[static_cast<size_t>(k)] = flag == kFlagLowest ? 0 : flag == kFlagHighest ? 2 : 1;
  }
  return marks;
}

// An equal search over a search buffer compares the leading parts that
// carry values; the parts marked lowest or highest are left out.
TSearchModifier EqualModifier(const TKeyModifiers* marks) {
  TSearchModifier m;
  if (marks == nullptr) return m;
  int n = 0;
  while (n < static_cast<int>(marks->size()) && (*marks)[static_cast<size_t>(n)] == 1) ++n;
  if (n < static_cast<int>(marks->size())) {
    m.Active = true;
    m.FieldCount = n;
  }
  return m;
}

// ============================================================================
// the cursor
// ============================================================================

bool TUdbDataSet::InternalFind(int mode, const AnsiString& name) {
  const char* loc = "TUdbDataSet.InternalFind";
  const bool afterDeleted = searchAfterDeleted_ && mode == kGreaterOrEqual;
  searchAfterDeleted_ = false;
  CheckOpen();
  TAccessBracket bracket(*this, false);
  TIndexItem* index = IndexOrRaise(name, loc);
  int r = -1;
  bool stepped = false;
  const bool onEntry = searchOnEntry_ && mode == kEqual;
  searchOnEntry_ = false;
  // Only a Locate's match stands on its entry (DoLocate): the record in
  // RecBuf is the one read from the entry the cursor still stands on,
  // under the bracket held around this call, and needs no second read.
  const bool inHand = onEntry && !bracket.Began() &&
                      TrailerAddress(recBuf_.data(), RecordSize()) != 0 && index->Tree().KeyValid() &&
                      index->CurrentRecordAddress() == TrailerAddress(recBuf_.data(), RecordSize());
  // A memory table's walk steps from the record in hand when the cursor
  // stands on its very entry: every change of the table, ours or another
  // cursor's, drops the nodes at the next bracket, so a cursor still
  // standing there stands on the entry as the index holds it now.
  const bool fromHand = stepFromHand_ && memory_ && (mode == kGreaterThan || mode == kLessThan);
  stepFromHand_ = false;
  // The index cursor stands near the record in RecBuf: step instead of
  // searching, and only when the step lands on that very record.
  if ((batchMode_ == 2 || onEntry || fromHand) &&
      StepCursorTo(*index, TrailerAddress(recBuf_.data(), RecordSize()), TrailerRecNo(recBuf_.data(), RecordSize()),
                   fromHand && !(batchMode_ == 2 || onEntry) ? 0 : std::numeric_limits<int>::max())) {
    stepped = true;
    bool moved = true;
    if (mode == kLessThan)
      moved = index->Prior();
    else if (mode == kGreaterThan)
      moved = index->Next();
    else if (mode != kEqual)
      UdbDatabaseError(udberr::kInternal, loc, "Unexpected seek type in Internal Find");
    r = moved ? 0 : 1;
  }
  // After a delete, RecBuf holds the deleted record (no key marks): the
  // first key at or above its key is the one after it, where the delete
  // left the cursor unless a change since reset the index.
  if (!stepped && afterDeleted && Get32(recBuf_.data() + RecordSize() + kTrailerKeyMarks) == 0 &&
      index->Tree().StandsAfterRecord(Rec())) {
    stepped = true;
    r = 0;
  }
  if (!stepped) {
    const bool marked = Get32(recBuf_.data() + RecordSize() + kTrailerKeyMarks) >= 1;
    const TKeyModifiers* marks = marked ? &BoundMarks(*index, Rec()) : nullptr;
    index->SetSearchKeyFromRecord(Rec(), marks);
    r = index->Find(mode, mode == kEqual ? EqualModifier(marks) : TSearchModifier());
  }
  const bool found = r == 0 && index->Tree().KeyValid() && index->CurrentRecordAddress() != 0;
  if (found) {
    const TUdbAddr address = index->CurrentRecordAddress();
    if (inHand && stepped) {
      recordMgr_.KeepAsLast(Rec());
      KeepCurrentCopy(Rec());
    } else {
      ReadIntoRecBuf(address, true);
    }
    CheckRecordOfEntry(*index, Rec(), index->Tree().CurrentKey(), address);
    TIndexItem* current = CurrentIndexOrNull();
    if (current != nullptr && current != index) {
      current->SetSearchKeyFromRecord(Rec());
      const bool there = current->Find(kEqual) == 0 && current->CurrentRecordAddress() == address;
      PAYROLL_ASSERT(there, "Key found but not in current index");
    }
    // The position is the current index's, taken after it stands on the record.
    SetTrailer(Rec(), current ? current->CurrentRecNo() : index->CurrentRecNo(), address);
    recordState_ = rsRead;
    // A search that lands on a record outside a batch (a key search, a
    // locate, the first or last record) reads no neighbours: most such
    // callers want this one record, and a walk from it fills the buffer in
    // its own direction at its first step.  Inside a batch (a window being
    // read around the record) the centred fill serves both directions.
    const bool positioned = readAheadDirection_ == kAheadCentred && batchMode_ == 0;
    if (readAheadActive_ && !positioned && readAhead_.IndexOfAddress(address) < 0)
      FillReadAhead(readAheadSize_, readAheadDirection_, address);
    readAheadDirection_ = kAheadCentred;
  }
  return found;
}

bool TUdbDataSet::StepCursorTo(TIndexItem& index, TUdbAddr address, int recNo, int maxSteps, int* steppedTo) {
  if (address == 0 || !index.Tree().KeyValid()) return false;
  const TUdbAddr here = index.CurrentRecordAddress();
  if (here == address) return true;
  if (here == 0 || recNo < 1) return false;
  const int delta = recNo - index.CurrentRecNo();
  if (delta == 0 || delta > maxSteps || delta < -maxSteps) return false;
  if (!(index.MoveBy(delta) && index.Tree().KeyValid() && index.CurrentRecordAddress() == address)) return false;
  // Every step moved one entry: the cursor stands at recNo exactly.
  if (steppedTo != nullptr) *steppedTo = recNo;
  return true;
}

bool TUdbDataSet::InternalFindInRange(int mode, const AnsiString& name) {
  if (rangeSet_ && !rangeNotEmpty_) return false;  // an empty range holds nothing to find
  bool found = InternalFind(mode, name);
  if (found && rangeSet_ && rangeNotEmpty_) {
    TAccessBracket bracket(*this, false);
    TIndexItem* current = CurrentIndexOrNull();
    if (current != nullptr) {
      if (CompareWithRangeKey(*current, true) > 0) {
        found = (mode == kLessThan || mode == kLessOrEqual || mode == kNearest) && MoveToRangeEnd(true);
      } else if (CompareWithRangeKey(*current, false) < 0) {
        found = (mode == kGreaterOrEqual || mode == kGreaterThan || mode == kNearest) && MoveToRangeEnd(false);
      }
    }
  }
  if (found && FilterActive()) {
    const TUdbAddr here = TrailerAddress(recBuf_.data(), RecordSize());
    const TUdbAddr accepted = filterMgr_->FindNearest(here, mode);
    if (accepted == 0) return false;
    if (accepted != here) found = SetToRecord(accepted, nullptr, false, true);
    SetTrailer(Rec(), filterMgr_->RecordNumberOf(accepted), accepted);
  }
  return found;
}

bool TUdbDataSet::GotoFirst() {
  if (FilterActive()) return FilterMove(0, 0);
  if (StorageOrderActive()) return StorageMove(0);
  if (rangeSet_) {
    InitLowRecord(Rec());
    if (!rangeNotEmpty_) return false;
    TAccessBracket bracket(*this, false);
    return MoveToRangeEnd(false) && CompareWithRangeKey(*indexMgr_.CurrentIndex(), true) <= 0;
  }
  InitLowRecord(Rec());
  return InternalFindInRange(kGreaterOrEqual, indexName_);
}

bool TUdbDataSet::GotoLast() {
  if (FilterActive()) return FilterMove(2, 0);
  if (StorageOrderActive()) return StorageMove(2);
  if (rangeSet_) {
    InitHighRecord(Rec());
    if (!rangeNotEmpty_) return false;
    TAccessBracket bracket(*this, false);
    return MoveToRangeEnd(true) && CompareWithRangeKey(*indexMgr_.CurrentIndex(), false) >= 0;
  }
  InitHighRecord(Rec());
  return InternalFindInRange(kLessOrEqual, indexName_);
}

// Without a filter, StorageOrderActive asks for it no more.
bool TUdbDataSet::GotoNext() {
  if (FilterActive()) return FilterMove(1, 1);
  return storageOrder_ && StorageOrderActive() ? StorageMove(1) : MoveStep(true);
}

bool TUdbDataSet::GotoPrior() {
  if (FilterActive()) return FilterMove(1, -1);
  return storageOrder_ && StorageOrderActive() ? StorageMove(-1) : MoveStep(false);
}

bool TUdbDataSet::MoveNext() { return MoveStep(true); }

bool TUdbDataSet::MovePrior() { return MoveStep(false); }

// One record on in the current index, from the read-ahead buffer when it
// holds the neighbour (direction codes 2 and 1), else through the index
// under a read bracket; a move out of the range fails.
bool TUdbDataSet::MoveStep(bool forward) {
  CheckOpen();
  if (ReadFromReadAhead(forward ? 2 : 1)) {
    if (batchMode_ == 1) batchMode_ = 2;
    return true;
  }
  return MoveStepSearched(forward);
}

// The step the batch could not serve, out of line: the step from the batch
// above stays small enough to be taken into its callers.
bool TUdbDataSet::MoveStepSearched(bool forward) {
  CountAheadStreak(forward);
  TAccessBracket bracket(*this, false);
  readAheadDirection_ = forward ? kAheadForward : kAheadBackward;
  // Never left set for another search, whatever failed.
  TScopeExit taken([this] { stepFromHand_ = false; });
  stepFromHand_ = true;
  if (!InternalFind(forward ? kGreaterThan : kLessThan, indexName_)) return false;
  if (rangeSet_ && !WithinRange(*indexMgr_.CurrentIndex())) return false;
  if (batchMode_ == 1) batchMode_ = 2;
  return true;
}

// A walk that used up its batch in this direction reads the next one
// longer (see AheadCount).
void TUdbDataSet::CountAheadStreak(bool forward) {
  const int n = readAhead_.Count();
  const TUdbAddr here = TrailerAddress(recBuf_.data(), RecordSize());
  const bool usedUp = n > 0 && readAhead_.Items(forward ? n - 1 : 0)->RecordAddress == here &&
                      lastFillDirection_ == (forward ? kAheadForward : kAheadBackward);
  aheadStreak_ = usedUp ? std::min(aheadStreak_ + 1, kAheadDoublings) : 0;
}

bool TUdbDataSet::SetToRecord(TUdbAddr address, const std::uint8_t* buf, bool reposition, bool checkSame) {
  const char* loc = "TUdbDataSet.SetToRecord";
  CheckOpen();
  if (address == 0) UdbDatabaseError(udberr::kInternal, loc, "Invalid address of 0 for SetToRecord");
  editRead_ = 0;  // noted again below when this read stands
  readMatchesBuffer_ = false;
  TAccessBracket bracket(*this, false);
  int mode = kEqual;
  const std::uint8_t* inHand = bracket.ResumedUnchanged() ? StoredRecordInHand(address, buf) : nullptr;
  if (inHand != nullptr || AcceptRecordAt(address)) {
    std::memcpy(Rec(), inHand != nullptr ? inHand : filterBuf_.data(), static_cast<size_t>(RecordSize()));
    if (reposition) {
      KeepCurrentCopy(Rec());
      recordMgr_.Blobs().MarkAllNotLoaded();
      NoteEditRead(address);
    }
    if (checkSame && buf != nullptr && !IsSameRecord(buf, Rec())) UdbDatabaseError(udberr::kRecordChanged, loc);
    SetTrailer(Rec(), TrailerRecNo(recBuf_.data(), RecordSize()), address);
  } else {
    // Deleted, or its space reused: the nearest record by the old key.
    mode = kNearest;
    if (buf != nullptr)
      std::memcpy(Rec(), buf, static_cast<size_t>(recBufSize_));
    else if (const std::vector<std::uint8_t>& copy = CurrentCopy(); !copy.empty())
      std::memcpy(Rec(), copy.data(), copy.size());
    Put32(Rec() + RecordSize() + kTrailerKeyMarks, 0);
  }
  if (!reposition) return true;
  if (mode == kEqual && buf != nullptr && StorageOrderActive()) {
    // A storage-order walk stands on records by address, not on index
    // entries: the record, read again where it was, keeps the walk's
    // record number.
    recordState_ = rsRead;
    SetTrailer(Rec(), TrailerRecNo(buf, RecordSize()), address);
    readMatchesBuffer_ = inHand != nullptr;
    return true;
  }
  if (inHand != nullptr && !rangeSet_ && !FilterActive()) {
    // The batch in hand numbered the record, and no entry of the index has
    // moved since it was filled (StoredRecordInHand): the number holds
    // without the cursor on the entry.  The cursor stays where the batch
    // left it; a search, a key change or the batch's end places it.  (A
    // range keeps the cursor on the record: its check after a change reads
    // the cursor's key.)
    recordState_ = rsRead;
    SetTrailer(Rec(), TrailerRecNo(buf, RecordSize()), address);
    readMatchesBuffer_ = true;
    return true;
  }
  TIndexItem* index = indexMgr_.CurrentIndex();
  // The record is where it was read: its own entry is found by stepping
  // when the cursor stands near it (an edit of row after row of a walk).
  const int recNo = TrailerRecNo(buf != nullptr ? buf : recBuf_.data(), RecordSize());
  int steppedTo = 0;
  bool found = mode == kEqual && StepCursorTo(*index, address, recNo, 32, &steppedTo);
  if (!found) {
    index->SetSearchKeyFromRecord(Rec());
    found = index->Find(mode) == 0 && index->Tree().KeyValid();
  }
  if (!found) {
    if (GetRecordCount() > 0) UdbDatabaseError(udberr::kRecordChanged, loc);
    return false;
  }
  TUdbAddr read = address;
  if (mode == kNearest) {
    read = index->CurrentRecordAddress();
    PAYROLL_ASSERT(read != 0, "The record cannot be found - the address is invalid");
    ReadIntoRecBuf(read, true);
  }
  recordState_ = rsRead;
  // The trailer names the record actually read, also after a nearest search
  // (numbered by counting along the path unless the step gave the number).
  SetTrailer(Rec(), steppedTo != 0 ? steppedTo : index->CurrentRecNo(), read);
  if (FilterActive()) return filterMgr_->Contains(read);
  return true;
}

// Under the bracket this cursor keeps inside the connection's transaction,
// with nothing changed on the table since it was last taken up, no other
// connection can have written since the transaction's first change (it
// holds the intent to write), and the batches in hand are the stored
// records: whatever changed the table before was seen when that change
// took up the header (the read-ahead batch dropped, the storage list's
// stamp left behind), and this cursor's own changes since went into them
// or dropped them.  The record at address as a batch holds it, when buf
// shows the same bytes; nullptr sends the caller to the file.
const std::uint8_t* TUdbDataSet::StoredRecordInHand(TUdbAddr address, const std::uint8_t* buf) const {
  if (buf == nullptr || memory_ || !keptBracket_) return nullptr;
  const size_t size = static_cast<size_t>(RecordSize());
  const std::uint8_t* held = nullptr;
  if (TReadAheadBufferItem* item = const_cast<TReadAheadBuffer&>(readAhead_).ItemOfAddress(address)) {
    held = item->RecordBuffer;
  } else if (storageListed_ && storageStamp_ == headerStamp_) {
    held = StorageRecordOf(address);
  }
  if (held == nullptr || !udbrec::IsLiveRecordOf(held, recordTag_) || std::memcmp(held, buf, size) != 0) return nullptr;
  return held;
}

// The storage batch's copy of the record at address, or nullptr: the entry
// the walk stands on is looked at first.
std::uint8_t* TUdbDataSet::StorageRecordOf(TUdbAddr address) const {
  size_t i = storageAt_;
  if (i >= storageBatch_.size() || storageBatch_[i] != address) {
    const auto at = std::lower_bound(storageBatch_.begin(), storageBatch_.end(), address);
    if (at == storageBatch_.end() || *at != address) return nullptr;
    i = static_cast<size_t>(at - storageBatch_.begin());
  }
  return const_cast<std::uint8_t*>(storageRecords_.data()) + i * static_cast<size_t>(RecordSize());
}

// Only a read under the bracket kept inside the connection's transaction
// is noted: outside it another connection may write the record at any time.
void TUdbDataSet::NoteEditRead(TUdbAddr address) {
  const TTableHeader* header = tableDef_->Header();
  if (!keptBracket_ || memory_ || header == nullptr) {
    editRead_ = 0;
    return;
  }
  // The current record's copy holds it (KeepCurrentCopy just before): a
  // post takes it there as the stored record (RewriteRecord).
  editReadChanges_ = header->RecordChanges();
  editRead_ = address;
}

bool TUdbDataSet::SetToBookmark(const std::uint8_t* bookmark) {
  try {
    return SetToRecord(Get32(bookmark), nullptr, true, false);
  } catch (const std::exception&) {
    return false;
  }
}

bool TUdbDataSet::SetToRecBuf(const std::uint8_t* buf, bool reposition, bool checkSame) {
  if (buf == nullptr) return false;
  return SetToRecord(TrailerAddress(buf, RecordSize()), buf, reposition, checkSame);
}

std::int64_t TUdbDataSet::DataSetSetRecNo(int recNo) {
  CheckOpen();
  if (recNo < 1) return -1;
  TAccessBracket bracket(*this, false);
  TIndexItem* index = indexMgr_.CurrentIndex();
  int target = recNo;
  if (rangeSet_) {
    const int start = GetRangeEndRecNo(false);
    const int end = GetRangeEndRecNo(true);
    if (start < 1 || end < 1) return -1;
    target = start + recNo - 1;
    if (target > end) return -1;
  } else if (target > static_cast<int>(index->RecordCount())) {
    return -1;
  }
  const TUdbAddr address = index->AddressOfRecNo(target);
  if (address == 0 || !SetToRecord(address, nullptr, true, false)) return -1;
  return address;
}

int TUdbDataSet::GetRecNo(const std::uint8_t* buf) {
  CheckOpen();
  const int recNo = TrailerRecNo(buf, RecordSize());
  if (FilterActive() || !rangeSet_) return recNo;
  const int start = GetRangeEndRecNo(false);
  return start >= 1 ? recNo - start + 1 : 0;
}

int TUdbDataSet::GetRecordCount() {
  if (!cursorOpen_) return 0;
  if (FilterActive()) return filterMgr_->Count();
  TAccessBracket bracket(*this, false);
  if (!rangeSet_) return static_cast<int>(indexMgr_.CurrentIndex()->RecordCount());
  const int start = GetRangeEndRecNo(false);
  const int end = GetRangeEndRecNo(true);
  const int count = start >= 1 && end >= 1 ? std::max(0, end - start + 1) : 0;
  if (count > 0 && GetRecNo() == 0)
    UdbLogger().Log(tableName_, "Invalid recno/count. Resetting to range start");
  return count;
}

TUdbAddr TUdbDataSet::ReadRecordByKey(int mode, std::uint8_t* buf) {
  CheckOpen();
  TAccessBracket bracket(*this, false);
  TIndexItem* index = indexMgr_.CurrentIndex();
  const std::vector<std::uint8_t>& copy = CurrentCopy();
  if (copy.empty()) return 0;
  index->SetSearchKeyFromRecord(copy.data());
  if (index->Find(mode) != 0 || !index->Tree().KeyValid()) return 0;
  const TUdbAddr address = index->CurrentRecordAddress();
  PAYROLL_ASSERT(address != 0, "Address of 0 return from successful search");
  if (buf == recBuf_.data())
    ReadIntoRecBuf(address, true);
  else
    recordMgr_.ReadRecord(address, buf, false);
  SetTrailer(buf, index->CurrentRecNo(), address);
  if (mode == kNearest) {
    atRangeStart_ = atRangeEnd_ = false;
    CheckRange();
  }
  return address;
}

void TUdbDataSet::RefreshDataSetIndex(TUdbAddr address, bool cursorOnEntry) {
  TIndexItem* index = indexMgr_.CurrentIndex();
  if (cursorOnEntry && index->Tree().KeyValid() && index->CurrentRecordAddress() == address) {
    SetTrailer(Rec(), index->CurrentRecNo(), address);
    return;
  }
  index->SetSearchKeyFromRecord(Rec());
  if (index->Find(kEqual) != 0 || !index->Tree().KeyValid())
    UdbDatabaseError(udberr::kRecordChanged, "TUdbDataSet.RefreshDataSetIndex");
  if (index->CurrentRecordAddress() != address) UdbLogger().Log(tableName_, "RefreshDataSetIndex failed");
  SetTrailer(Rec(), index->CurrentRecNo(), address);
}

bool TUdbDataSet::CheckRange() {
  if (!rangeSet_ || !rangeNotEmpty_) return true;
  TIndexItem* index = indexMgr_.CurrentIndex();
  if (!index->Tree().KeyValid()) return true;
  if (CompareWithRangeKey(*index, false) < 0) {
    MoveToRangeEnd(false);
    return false;
  }
  if (CompareWithRangeKey(*index, true) > 0) {
    MoveToRangeEnd(true);
    return false;
  }
  return true;
}

bool TUdbDataSet::FilterMove(int which, int step) {
  CheckOpen();
  std::unique_ptr<TAccessBracket> bracket;
  if (!(dataBase_ && dataBase_->InQuery())) bracket = std::make_unique<TAccessBracket>(*this, false);
  TUdbAddr address = 0;
  if (which == 0) {
    address = filterMgr_->First(true);
  } else if (which == 2) {
    address = filterMgr_->First(false);
  } else {
    address = TrailerAddress(recBuf_.data(), RecordSize());
    TUdbAddr to = 0;
    if (step != 0 && filterMgr_->StepInList(address, step, to))
      address = to;
    else if (!filterMgr_->Contains(address))
      address = filterMgr_->FindNearest(address, step < 0 ? kLessOrEqual : kGreaterOrEqual);
    else if (step != 0)
      address = filterMgr_->MoveBy(address, step);
  }
  if (address == 0) return false;
  if (!bracket && which == 1 && step == 1 && TakeFilterMatch(address)) return true;
  ReadIntoRecBuf(address, true);
  SetTrailer(Rec(), filterMgr_->RecordNumberOf(address), address);
  recordState_ = rsRead;
  return true;
}

// ============================================================================
// read-ahead
// ============================================================================

// The age of a batch, asked at every step of a walk: the coarse clock (a
// few milliseconds a tick, against a validity of a second) costs a
// fraction of the precise one.
static std::uint64_t BatchClockMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

void TUdbDataSet::FillReadAhead(int count, std::uint8_t direction, TUdbAddr justRead) {
  if (!readAheadActive_ || direction == kAheadNone || readAheadSize_ < 2) return;
  TIndexItem* index = CurrentIndexOrNull();
  PAYROLL_ASSERT(index != nullptr, "Current Index item is not assigned");
  SettleCurrentCopy();
  readAhead_.Reset();
  filterAhead_ = false;
  if (readAhead_.RecordSize() < recBufSize_ || readAhead_.KeySize() < index->Tree().MaximumKeySize())
    InitReadAhead(index->Tree().MaximumKeySize());
  index->ReadAhead(direction, AheadCount(count, direction), readAhead_);
  StampReadAhead(direction);
  if (rangeSet_ && readAhead_.Count() > 0) {
    // The batch is a run of consecutive entries in key order, so the keys
    // below the range's start are a run at its front and those above its
    // end a run at its back: both ends are found by halving, a few
    // comparisons a batch instead of two for every key.
    if (!rangeNotEmpty_) {
      while (readAhead_.Count() > 0) readAhead_.Delete(readAhead_.Count() - 1);
    } else {
      const auto above = [&](int i) {
        return index->Compare(rangeEndKey_.data(), readAhead_.Items(i)->KeyBuffer, &rangeEndParts_) < 0;
      };
      const auto below = [&](int i) {
        return index->Compare(rangeStartKey_.data(), readAhead_.Items(i)->KeyBuffer, &rangeStartParts_) > 0;
      };
      // The first entry for which pred holds, pred false then true along the batch.
      const auto firstOf = [](int lo, int hi, const auto& pred) {
        while (lo < hi) {
          const int mid = lo + (hi - lo) / 2;
          if (pred(mid))
            hi = mid;
          else
            lo = mid + 1;
        }
        return lo;
      };
      const int end = firstOf(0, readAhead_.Count(), above);
      while (readAhead_.Count() > end) readAhead_.Delete(readAhead_.Count() - 1);
      const int front = firstOf(0, end, [&](int i) { return !below(i); });
      for (int i = front - 1; i >= 0; --i) readAhead_.Delete(i);
    }
    for (int i = 1; i < readAhead_.Count(); ++i)
      PAYROLL_ASSERT(readAhead_.Items(i)->RecordNumber == readAhead_.Items(i - 1)->RecordNumber + 1,
                     "Read ahead buffer recno's are out of sync");
  }
  // The batch's records in one many-record read (the one in hand is
  // copied).  A read that fails takes the batch with it: items not yet
  // filled would give another record's bytes.
  // The fill's records are the first `toRead` entries of the two lists,
  // set by position: the lists keep their length from fill to fill, so a
  // walk's batches append nothing.
  const int items = readAhead_.Count();
  if (aheadAddresses_.size() < static_cast<size_t>(items)) aheadAddresses_.resize(static_cast<size_t>(items));
  if (aheadBuffers_.size() < static_cast<size_t>(items)) aheadBuffers_.resize(static_cast<size_t>(items));
  int toRead = 0;
  TUdbAddr* const addresses = aheadAddresses_.data();
  std::uint8_t** const buffers = aheadBuffers_.data();
  for (int i = 0; i < items; ++i) {
    TReadAheadBufferItem* item = readAhead_.Items(i);
    if (justRead != 0 && item->RecordAddress == justRead) {
      std::memcpy(item->RecordBuffer, Rec(), static_cast<size_t>(RecordSize()));
    } else {
      addresses[toRead] = item->RecordAddress;
      buffers[toRead] = item->RecordBuffer;
      ++toRead;
    }
  }
  try {
    recordMgr_.ReadRecords(aheadAddresses_.data(), toRead, aheadBuffers_.data());
  } catch (...) {
    readAhead_.Reset();
    throw;
  }
  TBTree& tree = index->Tree();
  for (int i = 0; i < items; ++i) {
    const TReadAheadBufferItem* item = readAhead_.Items(i);
    if (!tree.RecordMatchesEntry(item->RecordBuffer, item->KeyBuffer)) {
      // Damage: the batch goes, and the walk meets it (8451) when it
      // steps onto that entry; the record in hand stays readable.
      UdbLogger().CountUp(TUdbCounter::AheadMismatch);
      readAhead_.Reset();
      return;
    }
  }
}

// A walk goes on from the record it reached (the next search starts at
// the record's key): a record that does not carry the key of the entry it
// was found by would send the walk back for ever.  Index and record are
// read under one lock, so on a sound file they always agree.
void TUdbDataSet::CheckRecordOfEntry(TIndexItem& index, const std::uint8_t* record, const std::uint8_t* entryKey,
                                     TUdbAddr address) {
  if (!index.Tree().RecordMatchesEntry(record, entryKey))
    UdbDatabaseErrorFmt(udberr::kCorrupt, "TUdbDataSet.InternalFind", "The record at %d does not carry its key in index %s",
                        nullptr, {static_cast<std::int64_t>(address), index.IndexName()});
}

// Records per fill: the read-ahead size, doubled for every batch a walk
// used up in its direction in a row (up to 2^kAheadDoublings times, and
// no more records than kAheadBytes hold unless the size asks it), so a
// long walk takes a lock and reads the header once per many records
// instead of once per ten.  What a caller sees is unchanged: the records,
// their order and how long the batch holds (DiskAheadStands).
int TUdbDataSet::AheadCount(int count, std::uint8_t direction) const {
  const int size = std::min(count, readAheadSize_);
  if (direction != kAheadForward && direction != kAheadBackward) return size;
  const int most = std::max(size, kAheadBytes / std::max(recBufSize_, 1));
  return std::min(size << aheadStreak_, most);
}

void TUdbDataSet::StampReadAhead(std::uint8_t direction) {
  lastFillDirection_ = direction;
  readAheadStamp_ = BatchClockMs();
  if (memory_) memoryAhead_ = MemoryStoresNow();
}

TUdbDataSet::TMemoryAheadStamp TUdbDataSet::MemoryStoresNow() const {
  TMemoryAheadStamp now;
  TBaseIOInterface* recordIO = tableDef_->RecordIO();
  TBaseIOInterface* indexIO = tableDef_->IndexIO();
  if (recordIO == nullptr || indexIO == nullptr || recordIO->Kind() != kIOKindMemory ||
      indexIO->Kind() != kIOKindMemory)
    return now;
  const auto* records = static_cast<const TMemoryIOInterface*>(recordIO);
  const auto* nodes = static_cast<const TMemoryIOInterface*>(indexIO);
  now.records = records;
  now.nodes = nodes;
  now.recordChanges = records->Changes();
  now.nodeChanges = nodes->Changes();
  return now;
}

// Every record of the batch and every entry it was taken from (its order
// and record number) lie in these two stores; while neither counted a
// change, they hold the bytes the fill read.
bool TUdbDataSet::MemoryAheadStands() const {
  const TMemoryAheadStamp now = MemoryStoresNow();
  return now.records != nullptr && now.records == memoryAhead_.records && now.nodes == memoryAhead_.nodes &&
         now.recordChanges == memoryAhead_.recordChanges && now.nodeChanges == memoryAhead_.nodeChanges;
}

// A batch past its second is asked of the table before it serves again:
// the begin of a read bracket drops it when anything wrote the table since
// the fill (another connection's commit, another cursor of this one; this
// cursor's own changes are in the batch already), as any bracket between
// the fill and now would have.  One that stands is renewed for another
// second: a walk slower than its batch (a transaction per record, each
// flushed) goes on without reading its records again, and never hands out
// a record that a write after the fill has changed, once the second is over.
// The age is weighed at every step, inline; the table is asked out of line.
inline bool TUdbDataSet::DiskAheadStands() {
  return BatchClockMs() - readAheadStamp_ <= kReadAheadValidMs || DiskAheadRenewed();
}

bool TUdbDataSet::DropReadAhead() {
  readAhead_.Reset();
  return false;
}

bool TUdbDataSet::DiskAheadRenewed() {
  { TAccessBracket bracket(*this, false); }
  if (readAhead_.Count() == 0) return false;
  readAheadStamp_ = BatchClockMs();
  return true;
}

bool TUdbDataSet::ReadFromReadAhead(int which) {
  if (readAhead_.Count() == 0) return false;
  // A batch of filter matches is in the filter's order, not the index's.
  if (filterAhead_ || (memory_ ? !MemoryAheadStands() : !DiskAheadStands())) return DropReadAhead();
  const TUdbAddr address = TrailerAddress(recBuf_.data(), RecordSize());
  TReadAheadBufferItem* item = which == 3   ? readAhead_.ItemOfAddress(address)
                               : which == 2 ? readAhead_.NextOf(address)
                                            : readAhead_.PriorOf(address);
  if (item == nullptr) return false;
  TakeUpRecord(item->RecordBuffer, item->RecordNumber, item->RecordAddress);
  return true;
}

// Inside a query the filter's list is in file order, and the statement's
// walk goes forward through it: from its first step on, the matches from
// address on are read in one many-record read (a span of the file at a
// time, past the page cache) and each step takes its record from the
// batch.  The first record is read alone, as is a last one: a join's
// right table shows a match or two per left row.  Only a cursor
// that never writes reads so, and a disk table's batch older than a second
// is read again: the walk takes no bracket, so each record is what the
// file held at most that long before the step (a memory table's batch
// holds while its stores are unchanged).  A batch that fails to read is
// dropped and the record read alone, so a damaged record fails the step
// that reaches it, not an earlier one.
TReadAheadBufferItem* TUdbDataSet::FilterMatchInHand(TUdbAddr address) {
  if (!filterAhead_ || readAhead_.Count() == 0) return nullptr;
  if (memory_ ? !MemoryAheadStands() : BatchClockMs() - readAheadStamp_ > kReadAheadValidMs) return nullptr;
  return readAhead_.ItemOfAddress(address);
}

bool TUdbDataSet::TakeFilterMatch(TUdbAddr address) {
  if (!readOnly_) return false;
  TReadAheadBufferItem* item = FilterMatchInHand(address);
  if (item == nullptr) {
    CountAheadStreak(true);
    SettleCurrentCopy();
    readAhead_.Reset();
    if (readAhead_.RecordSize() < recBufSize_) InitReadAhead(readAhead_.KeySize());
    filterMgr_->ListFrom(address, static_cast<size_t>(AheadCount(readAheadSize_, kAheadForward)), aheadAddresses_);
    if (aheadAddresses_.size() < 2) return false;
    // The batch is a run of the list: its positions follow the first's.
    const int firstNo = filterMgr_->RecordNumberOf(address);
    aheadBuffers_.clear();
    for (size_t k = 0; k < aheadAddresses_.size(); ++k) {
      TReadAheadBufferItem* added = readAhead_.Add();
      added->RecordAddress = aheadAddresses_[k];
      added->RecordNumber = firstNo + static_cast<int>(k);
      aheadBuffers_.push_back(added->RecordBuffer);
    }
    filterAhead_ = true;
    StampReadAhead(kAheadForward);
    try {
      recordMgr_.ReadRecords(aheadAddresses_.data(), static_cast<int>(aheadAddresses_.size()), aheadBuffers_.data());
    } catch (...) {
      readAhead_.Reset();
      return false;
    }
    item = readAhead_.ItemOfAddress(address);
    if (item == nullptr) return false;
  }
  TakeUpRecord(item->RecordBuffer, item->RecordNumber, address);
  return true;
}

// FilterMove(1, 1)'s way when TakeFilterMatch would take the match from
// the batch in hand: no bracket (inside a query), the list's next entry by
// StepInList (no record callback, the cursor's record listed), and the
// batch's slot of that entry.  Whatever else (the walk's end, a match not
// in hand, a batch aged or its stores changed) declines before anything
// but StepInList's remembered place has changed, and GotoNext asks again.
// A batch is a run of the list (TakeFilterMatch), so a step from its last
// slot leaves it: that one declines before StepInList, whose place, moved
// on, would send GotoNext's own ask to the list's position map.
bool TUdbDataSet::StepForwardInFilterBatch() {
  if (!filterAhead_ || batchDepth_ != 0 || !cursorOpen_ || !readOnly_ || !FilterActive() ||
      !(dataBase_ && dataBase_->InQuery()))
    return false;
  const int inHand = readAhead_.Count();
  const TUdbAddr address = TrailerAddress(recBuf_.data(), RecordSize());
  if (inHand == 0 || readAhead_.Items(inHand - 1)->RecordAddress == address) return false;
  TUdbAddr to = 0;
  if (!filterMgr_->StepInList(address, 1, to) || to == 0) return false;
  TReadAheadBufferItem* item = FilterMatchInHand(to);
  if (item == nullptr) return false;
  TakeUpRecord(item->RecordBuffer, item->RecordNumber, to);
  return true;
}

// A walk's step onto a record a batch holds: RecBuf and the change copy
// are the record as read, its blobs not yet read, the trailer naming it.
// The change copy stays in the batch's slot: most steps are followed by
// another step, not by a change.
void TUdbDataSet::TakeUpRecord(const std::uint8_t* record, int recNo, TUdbAddr address) {
  recBufAt_ = record;
  editRead_ = 0;  // the change copy is no longer the edit's read
  currentCopyAt_ = record;
  recordMgr_.Blobs().MarkAllNotLoaded();
  SetTrailer(recBuf_.data(), recNo, address);
  recordState_ = rsRead;
}

std::vector<std::uint8_t>& TUdbDataSet::CurrentCopy() {
  SettleCurrentCopy();
  return currentCopy_;
}

void TUdbDataSet::SettleCurrentCopy() {
  SettleRecBuf();
  if (currentCopyAt_ != nullptr) KeepCurrentCopy(currentCopyAt_);
}

void TUdbDataSet::ForgetCurrentCopy() {
  SetAsideCurrentCopy();
  currentCopyAt_ = nullptr;
  currentCopy_.clear();
}

void TUdbDataSet::InitReadAhead(int keySize) {
  SettleCurrentCopy();
  readAhead_.Init(recBufSize_, keySize, std::max(readAheadSize_, 1));
}

void TUdbDataSet::SetAsideCurrentCopy() {
  if (copyBeforeChange_ == nullptr) return;
  copyBeforeChange_->swap(currentCopy_);
  copyBeforeChange_ = nullptr;
}

void TUdbDataSet::KeepCurrentCopyAt(const std::uint8_t* record) {
  SetAsideCurrentCopy();
  editRead_ = 0;  // the copy no longer holds the edit's read
  currentCopyAt_ = record;
}

// The change copy is sized once; a walk's later steps only overwrite it.
void TUdbDataSet::KeepCurrentCopy(const std::uint8_t* record) {
  SetAsideCurrentCopy();
  editRead_ = 0;  // the copy no longer holds the edit's read
  currentCopyAt_ = nullptr;
  const size_t size = static_cast<size_t>(RecordSize());
  if (currentCopy_.size() == size)
    std::memcpy(currentCopy_.data(), record, size);
  else
    currentCopy_.assign(record, record + size);
}

// ============================================================================
// storage order
// ============================================================================

void* TUdbDataSet::TakeWorkRoom(std::size_t bytes) { return udbwork::Take(bytes); }

void TUdbDataSet::GiveWorkRoom(void* room, std::size_t bytes) noexcept { udbwork::Give(room, bytes); }

void TUdbDataSet::SetStorageOrder(bool on) {
  storageOrder_ = on;
  ForgetStorageWalk();
}

void TUdbDataSet::ForgetStorageWalk() {
  SettleCurrentCopy();
  storageListed_ = false;
  storageBlocks_.clear();
  storageBatch_.clear();
  storageBatchNo_.clear();
  storageRecords_.clear();
}

bool TUdbDataSet::StorageOrderActive() const {
  return storageOrder_ && cursorOpen_ && !memory_ && !rangeSet_ && !FilterActive();
}

bool TUdbDataSet::StorageMove(int which) {
  CheckOpen();
  const bool forward = which >= 0 && which != 2;
  const TUdbAddr here = which == 1 || which == -1 ? TrailerAddress(recBuf_.data(), RecordSize()) : 0;
  auto pick = [&]() -> int {
    if (storageBatch_.empty() || BatchClockMs() - storageBatchTime_ > kReadAheadValidMs) return -1;
    if (here == 0) return -1;
    // A walk stands on the entry it was given last; a search finds any other.
    std::ptrdiff_t on = static_cast<std::ptrdiff_t>(storageAt_);
    if (storageAt_ >= storageBatch_.size() || storageBatch_[storageAt_] != here) {
      const auto at = std::lower_bound(storageBatch_.begin(), storageBatch_.end(), here);
      if (at == storageBatch_.end() || *at != here) return -1;
      on = at - storageBatch_.begin();
    }
    const auto i = on + (forward ? 1 : -1);
    return i >= 0 && i < static_cast<std::ptrdiff_t>(storageBatch_.size()) ? static_cast<int>(i) : -1;
  };
  int i = pick();
  if (i < 0) {
    FillStorageBatch(here, forward);
    if (storageBatch_.empty()) return false;
    i = forward ? 0 : static_cast<int>(storageBatch_.size()) - 1;
  }
  storageAt_ = static_cast<size_t>(i);
  const size_t size = static_cast<size_t>(RecordSize());
  TakeUpRecord(storageRecords_.data() + static_cast<size_t>(i) * size, storageBatchNo_[static_cast<size_t>(i)],
               storageBatch_[static_cast<size_t>(i)]);
  return true;
}

bool TUdbDataSet::VisitStoredRecordsAfter(TUdbAddr after,
                                          const std::function<void(const std::uint8_t*, size_t)>& visit) {
  CheckOpen();
  if (!StorageOrderActive()) return false;
  const size_t size = static_cast<size_t>(RecordSize());
  TUdbAddr from = after;
  // The rest of the batch that holds `after` first, while a step would
  // still take its next record from there (StorageMove's pick).
  if (!storageBatch_.empty() && BatchClockMs() - storageBatchTime_ <= kReadAheadValidMs) {
    const auto at = std::lower_bound(storageBatch_.begin(), storageBatch_.end(), after);
    if (at != storageBatch_.end() && *at == after) {
      const size_t count = storageBatch_.size();
      const std::uint8_t* records = storageRecords_.data();
      const size_t next = static_cast<size_t>(at - storageBatch_.begin()) + 1;
      if (next < count) visit(records + next * size, count - next);
      from = storageBatch_[count - 1];
      storageAt_ = count - 1;
    }
  }
  // Then batch after batch from the last address visited, as the walk's
  // steps refill theirs at a batch's end.
  for (;;) {
    FillStorageBatch(from, true);
    const size_t count = storageBatch_.size();
    if (count == 0) break;
    visit(storageRecords_.data(), count);
    from = storageBatch_[count - 1];
    // The batch's last entry is where the walk would stand: a step that
    // finds the cursor's record elsewhere searches for it.
    storageAt_ = count - 1;
  }
  return true;
}

void TUdbDataSet::FillStorageBatch(TUdbAddr from, bool forward) {
  SettleCurrentCopy();
  storageBatch_.clear();
  storageBatchNo_.clear();
  TAccessBracket bracket(*this, false);
  // Listed again when anyone changed the table since (our own changes
  // forget the list in AfterChange): blocks may have come or gone.
  if (!storageListed_ || storageStamp_ != headerStamp_) {
    storageBlocks_.clear();
    tableDef_->RecordIO()->ListBlocks(storageBlocks_);
    // The allocation map lists a disk table's blocks in ascending order
    // already; sorting is then only a look.
    if (!std::is_sorted(storageBlocks_.begin(), storageBlocks_.end()))
      std::sort(storageBlocks_.begin(), storageBlocks_.end());
    storageStamp_ = headerStamp_;
    storageListed_ = true;
  }
  const auto count = static_cast<std::ptrdiff_t>(storageBlocks_.size());
  std::ptrdiff_t i;
  if (forward)
    i = from == 0 ? 0 : std::upper_bound(storageBlocks_.begin(), storageBlocks_.end(), from) - storageBlocks_.begin();
  else
    i = (from == 0 ? count : std::lower_bound(storageBlocks_.begin(), storageBlocks_.end(), from) - storageBlocks_.begin()) - 1;
  const size_t size = static_cast<size_t>(RecordSize());
  // Each record is read straight into its place in the batch (room for a
  // whole batch, made once); a free block's bytes are left there to be
  // overwritten by the next record.
  if (storageRecords_.size() < size * static_cast<size_t>(kStorageBatch))
    storageRecords_.resize(size * static_cast<size_t>(kStorageBatch));
  if (!forward) {
    FillStorageBatchBackward(i);
    storageBatchTime_ = BatchClockMs();
    return;
  }
  // The rest of the batch's blocks are read in one many-record read
  // (outside a transaction the file serves neighbouring records of a plain
  // table a span at a time).
  while (i >= 0 && i < count && static_cast<int>(storageBatch_.size()) < kStorageBatch) {
    const std::ptrdiff_t run = std::min<std::ptrdiff_t>(kStorageBatch - static_cast<std::ptrdiff_t>(storageBatch_.size()), count - i);
    storageBuffers_.resize(static_cast<size_t>(run));
    for (std::ptrdiff_t k = 0; k < run; ++k)
      storageBuffers_[static_cast<size_t>(k)] = storageRecords_.data() + (storageBatch_.size() + static_cast<size_t>(k)) * size;
    recordMgr_.ReadRecords(storageBlocks_.data() + i, static_cast<int>(run), storageBuffers_.data());
    // Live records close up over the free blocks; the entries are written
    // in place and the lists cut to the records kept.
    size_t kept = storageBatch_.size();
    storageBatch_.resize(kept + static_cast<size_t>(run));
    storageBatchNo_.resize(kept + static_cast<size_t>(run));
    for (std::ptrdiff_t k = 0; k < run; ++k) {
      const std::uint8_t* one = storageBuffers_[static_cast<size_t>(k)];
      if (!udbrec::IsLiveRecordOf(one, recordTag_)) continue;
      std::uint8_t* to = storageRecords_.data() + kept * size;
      if (to != one) std::memmove(to, one, size);
      storageBatch_[kept] = storageBlocks_[static_cast<size_t>(i + k)];
      storageBatchNo_[kept] = static_cast<int>(i + k) + 1;
      ++kept;
    }
    storageBatch_.resize(kept);
    storageBatchNo_.resize(kept);
    i += run;
  }
  storageBatchTime_ = BatchClockMs();
}

// The batch is kept ascending, so that a walk may turn round inside it.
// Backward from block `last` of the list, the blocks are read a run at a
// time in ascending order (one many-record read each, as forward), into
// the batch's places from its end down: each run's live records close up
// toward the end, and the records found, fewer than a batch when the list
// ran out, go to the batch's front in one move at the end.
void TUdbDataSet::FillStorageBatchBackward(std::ptrdiff_t last) {
  const size_t size = static_cast<size_t>(RecordSize());
  std::uint8_t* const records = storageRecords_.data();
  std::ptrdiff_t end = kStorageBatch;  // places [end, kStorageBatch) hold the live records found
  std::ptrdiff_t i = last;
  while (i >= 0 && end > 0) {
    const std::ptrdiff_t run = std::min(end, i + 1);
    const std::ptrdiff_t first = i - run + 1;
    storageBuffers_.resize(static_cast<size_t>(run));
    for (std::ptrdiff_t k = 0; k < run; ++k)
      storageBuffers_[static_cast<size_t>(k)] = records + static_cast<size_t>(end - run + k) * size;
    try {
      recordMgr_.ReadRecords(storageBlocks_.data() + first, static_cast<int>(run), storageBuffers_.data());
    } catch (...) {
      // No half batch (its entries still descending) is left to be walked.
      storageBatch_.clear();
      storageBatchNo_.clear();
      throw;
    }
    // From the run's top down: a record moves up over the free blocks
    // above it, never onto a place not yet looked at.
    for (std::ptrdiff_t k = run - 1; k >= 0; --k) {
      const std::uint8_t* one = storageBuffers_[static_cast<size_t>(k)];
      if (!udbrec::IsLiveRecordOf(one, recordTag_)) continue;
      std::uint8_t* to = records + static_cast<size_t>(--end) * size;
      if (to != one) std::memmove(to, one, size);
      storageBatch_.push_back(storageBlocks_[static_cast<size_t>(first + k)]);
      storageBatchNo_.push_back(static_cast<int>(first + k) + 1);
    }
    i = first - 1;
  }
  std::reverse(storageBatch_.begin(), storageBatch_.end());
  std::reverse(storageBatchNo_.begin(), storageBatchNo_.end());
  if (end > 0 && !storageBatch_.empty())
    std::memmove(records, records + static_cast<size_t>(end) * size, storageBatch_.size() * size);
}

// ============================================================================
// filters
// ============================================================================

void TUdbDataSet::CollectMasterList() {
  TIndexItem* index = indexMgr_.CurrentIndex();
  std::vector<std::uint8_t> scratch(static_cast<size_t>(recBufSize_));
  TUdbAddr endAddress = 0;
  int startPos = 1;
  bool found = false;
  if (rangeSet_ && rangeNotEmpty_) {
    index->SetSearchKeyFromKey(rangeEndKey_.data(), &rangeEndParts_);
    if (index->Find(kLessOrEqual) == 0 && index->Tree().KeyValid()) {
      endAddress = index->CurrentRecordAddress();
      index->SetSearchKeyFromKey(rangeStartKey_.data(), &rangeStartParts_);
      found = index->Find(kGreaterOrEqual) == 0 && index->Tree().KeyValid() &&
              index->Compare(rangeEndKey_.data(), index->CurrentKey(), &rangeEndParts_) >= 0;
      if (found) startPos = index->CurrentRecNo();
    }
  } else if (!rangeSet_) {
    InitLowRecord(scratch.data());
    found = InternalSearchOnly(scratch.data(), kGreaterOrEqual, indexName_) == 0;
  }
  std::vector<TScanMatch> list;
  if (found) {
    const std::vector<std::uint8_t> key(index->CurrentKey(), index->CurrentKey() + index->Tree().MaximumKeySize());
    index->ScanMatches(0, key.data(), kGreaterOrEqual, false, endAddress, list);
  }
  filterMgr_->SetMasterList(std::move(list), startPos);
}

void TUdbDataSet::InternalPrepareFilter() {
  CheckOpen();
  if (CurrentIndexOrNull() == nullptr)
    UdbDatabaseErrorFmt(udberr::kIndexMissing, "TUdbDataSet.InternalPrepareFilter", "Index %s", nullptr, {indexName_});
  TAccessBracket bracket(*this, false);
  const bool inQuery = dataBase_ && dataBase_->InQuery();
  filterMgr_->SetInQuery(inQuery);
  filterMgr_->Refresh(TableChanged());
  if (filterMgr_->FindPrepared()) return;
  // A query's condition answered by its indexes costs what it selects,
  // not a walk of the whole current index.
  if (filterMgr_->WantsMasterList())
    CollectMasterList();
  else
    filterMgr_->SetMasterList({}, 1);
  filterMgr_->MergeRecordLists();
}

void TUdbDataSet::ActivateFilter(const AnsiString& text, TFilterOptions options, bool recordFilter) {
  CheckOpen();
  if (!filterMgr_) return;
  // Inside a query a filter switched to another text stays prepared, so the
  // lists of the texts it had stay kept for a switch back (a join sets the
  // filter of its right table once per left row).  The filter is in force
  // all along: every bracket that finds the table changed drops the lists.
  // Texts compare byte for byte here and below: the case of a quoted text
  // is part of the condition (K = 'ab' and K = 'AB' list other records), so
  // a text that differs from the last in case alone is a new filter.
  if (filterMgr_->Active() && !text.empty() && dataBase_ && dataBase_->InQuery() &&
      (filterMgr_->FilterText() != text || filterMgr_->FilterOptions() != options)) {
    filterMgr_->SetFilterText(text);
    filterMgr_->SetFilterOptions(options);
    readAhead_.Reset();
    try {
      InternalPrepareFilter();
    } catch (...) {
      filterMgr_->SetActive(false);  // and the kept lists with it
      throw;
    }
    return;
  }
  // Off when anything changed, and when nothing is left to filter by (a
  // filter of only a record callback has no text to compare).
  if (filterMgr_->Active() && (filterMgr_->FilterText() != text ||
                               filterMgr_->FilterOptions() != options || (text.empty() && !recordFilter)))
    filterMgr_->SetActive(false);
  if ((!text.empty() || recordFilter) && !filterMgr_->Active()) PrepareFilterText(text, options);
  readAhead_.Reset();
  if (filterMgr_->Active()) InternalPrepareFilter();
}

void TUdbDataSet::PrepareFilterText(const AnsiString& text, TFilterOptions options) {
  filterMgr_->SetDataSet(this);
  filterMgr_->SetRecBufSize(recBufSize_);
  filterMgr_->SetRecordBuffer(filterBuf_.data());
  filterMgr_->SetFilterText(text);
  filterMgr_->SetFilterOptions(options);
  filterMgr_->SetIndexManager(&indexMgr_);
  filterMgr_->SetActive(true);
}

namespace {

// Whether the filter text holds, outside its quoted texts, a word that
// names the first key field of one of the indexes.  Words are runs of
// letters, digits, '_' and bytes of double-byte characters; a word taken
// too readily only sends the text the filter's own way.
bool NamesAnIndexedField(const AnsiString& text, const TIndexManager& indexes) {
  auto wordByte = [](unsigned char c) { return c >= 0x80 || c == '_' || std::isalnum(c); };
  const std::string_view t(text.data(), text.size());
  size_t i = 0;
  while (i < t.size()) {
    const unsigned char c = static_cast<unsigned char>(t[i]);
    if (c == '\'') {
      i = t.find('\'', i + 1);  // '' inside a text ends one quoted run and opens the next
      if (i == std::string_view::npos) return false;
      ++i;
    } else if (wordByte(c)) {
      const size_t start = i;
      while (i < t.size() && wordByte(static_cast<unsigned char>(t[i]))) ++i;
      if (std::isdigit(c)) continue;  // a number
      if (indexes.FindIndexForFields({AnsiString(std::string(t.substr(start, i - start)))}, false)) return true;
    } else {
      ++i;
    }
  }
  return false;
}

}  // namespace

// The text is parsed and analysed for index use, as ActivateFilter would,
// and dropped again: no list is built and no record is read.  A text that
// names an indexed field is answered false unparsed: such a condition is
// mostly narrowed by its index, and the filter it goes on to be set as
// parses it anyway.
bool TUdbDataSet::FilterReadsEveryRecord(const AnsiString& text, TFilterOptions options) {
  CheckOpen();
  if (!filterMgr_ || filterMgr_->Active() || text.empty() || memory_ || rangeSet_) return false;
  if (NamesAnIndexedField(text, indexMgr_)) return false;
  TScopeExit drop([this] { filterMgr_->SetActive(false); });
  PrepareFilterText(text, options);
  return filterMgr_->ReadsEveryRecord();
}

// One read bracket: its look at the header builds the list again when the
// table has changed since the last bracket (any bracket that saw a change
// did so already).
void TUdbDataSet::RecheckFilter() {
  CheckOpen();
  if (!FilterActive()) return;
  TAccessBracket bracket(*this, false);
}

std::uint32_t TUdbDataSet::ChangeStamp() {
  CheckOpen();
  if (tableDef_->Header() == nullptr) return 0;
  TAccessBracket bracket(*this, false);
  return headerStamp_;
}

std::uint32_t TUdbDataSet::ChangeStampSinceLastLook() {
  CheckOpen();
  TTableHeader* header = tableDef_->Header();
  if (header == nullptr) return 0;
  const bool outside = !memory_ && dataBase_ != nullptr && !readLocked_ && !writeLocked_ && !readHeld_ &&
                       !dataBase_->InTransaction() && !dataBase_->TableLockHeld(*tableDef_);
  if (outside && headerStamp_ != 0 && !header->Dirty() && !header->HeldBack() &&
      header->WriteCounter() == headerStamp_) {
    std::uint32_t counter = 0;
    try {
      counter = header->PeekWriteCounter();
    } catch (const EUdbDatabaseError&) {
      counter = 0;  // the bracket below reads it again and reports what it finds
    }
    if (counter == headerStamp_) return headerStamp_;
  }
  return ChangeStamp();
}

bool TUdbDataSet::RecordFilterAccepts(TUdbAddr address) {
  if (!HasRecordFilter()) return true;
  ReadRecordAt(address, filterBuf_.data());
  return onRecordFilter_(filterBuf_.data());
}

// ============================================================================
// the class library's slots
// ============================================================================

bool TUdbDataSet::IsSequenced() { return !FilterActive() && !StorageOrderActive(); }

// The window is read under one read bracket, begun by the first read that
// needs the table and held to the end: a window whose records are all at
// hand already (the record a search has just read, with no other buffers
// to fill) takes no lock and reads no header.
void TUdbDataSet::Resync(TResyncMode mode) {
  readAheadActive_ = true;
  readAheadSize_ = BufferCount();
  const bool holding = !readLocked_ && !writeLocked_;
  TScopeExit end([this, holding] {
    if (holding) {
      holdReads_ = false;
      if (readEndHeld_) {
        readEndHeld_ = false;
        try {
          EndAccess();
        } catch (const std::exception& e) {
          UdbLogger().Log(tableName_, AnsiString("Bracket not ended after a resync: ") + e.what());
        }
      }
    }
    ResetBatch();
    readAheadActive_ = false;
  });
  if (holding) holdReads_ = true;
  BeginBatch(1);
  TDataSet::Resync(mode);
}

bool TUdbDataSet::GetNextRecord() {
  TBatchScope batch(*this, 1);
  return TDataSet::GetNextRecord();
}

bool TUdbDataSet::GetPriorRecord() {
  TBatchScope batch(*this, 1);
  return TDataSet::GetPriorRecord();
}

int TUdbDataSet::GetNextRecords() {
  TBatchScope batch(*this, 1);
  return TDataSet::GetNextRecords();
}

int TUdbDataSet::GetPriorRecords() {
  TBatchScope batch(*this, 1);
  return TDataSet::GetPriorRecords();
}

TGetResult TUdbDataSet::GetRecord(TRecordBuffer, TGetMode, bool) {
  UdbDatabaseError(udberr::kInvalidOperation, "TUdbDataSet.GetRecord");
}
void TUdbDataSet::InternalClose() { UdbDatabaseError(udberr::kInvalidOperation, "TUdbDataSet.GetRecord"); }
void TUdbDataSet::InternalHandleException() { UdbDatabaseError(udberr::kInvalidOperation, "TUdbDataSet.GetRecord"); }
void TUdbDataSet::InternalInitFieldDefs() { UdbDatabaseError(udberr::kInvalidOperation, "TUdbDataSet.GetRecord"); }
void TUdbDataSet::InternalOpen() { UdbDatabaseError(udberr::kInvalidOperation, "TUdbDataSet.GetRecord"); }
bool TUdbDataSet::IsCursorOpen() { UdbDatabaseError(udberr::kInvalidOperation, "TUdbDataSet.GetRecord"); }
