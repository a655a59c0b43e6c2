// TUdbDataSet: field data, blobs and record changes (see UdbDataSet.h).
//
// A record change runs inside a TRecordChange:
//   - it begins the write bracket unless the caller holds one; on a disk
//     table outside a transaction it also opens a page transaction, which
//     it commits when the change is done and rolls back on a failure (the
//     table header, index roots and storage heads are put back as they
//     were when the bracket began);
//   - on a disk table inside the connection's transaction it opens a
//     savepoint of the transaction's pages, which a failure goes back to:
//     every page the change wrote (records, index nodes, blob chains, the
//     allocation map, headers) is as before it, and so are the table
//     header, the global header and the caches in memory, while the
//     transaction's earlier changes stay.  A rewrite takes it only once
//     its checks (which write nothing) are done, and a rewrite in place
//     takes none (see BeforeWrites);
//   - otherwise (a memory table, or a disk table written under a bracket
//     the caller holds outside a transaction) every step that changed the
//     table registers its undo, and a failure runs the undos in reverse
//     order.
// In both cases the caller's RecBuf, the record state and the copy of the
// current record are restored after a failure, and the blob values of the
// buffer stay pending until the change has succeeded: a retry writes it all.
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>

#include "Udb/DBLogger.h"
#include "Udb/disk/DiskMgr.h"
#include "Udb/record/TableHeader.h"
#include "Udb/cursor/UdbDataSetInt.h"
#include "platform/core/ByteBuffer.h"
#include "platform/core/DateTime.h"
#include "platform/core/Streams.h"

using namespace udbcur;

class TRecordChange {
 public:
  // When a change inside the connection's transaction opens its savepoint:
  // at its start, or at BeforeWrites (a rewrite, which knows only after its
  // checks what it writes).
  enum TSavepointAt { kAtStart, kBeforeWrites };

  explicit TRecordChange(TUdbDataSet& ds, TSavepointAt savepointAt = kAtStart)
      : ds_(ds),
        savepointAt_(savepointAt),
        recBufKept_(std::exchange(ds.recBufKept_, nullptr)),
        outermost_(!ds.changeRunning_),
        savedRec_(std::move(ds.changeSpares_[0])),
        savedCopy_(std::move(ds.changeSpares_[1])),
        savedState_(ds.recordState_),
        savedHeader_(std::move(ds.changeSpares_[2])) {
    // RecBuf is kept by the caller (KeepRecBufIn) or copied here.  The
    // current record's copy is set aside by its first overwrite in the
    // outermost change (SetAsideCurrentCopy), copied here in a change
    // inside another.  A copy a walk's step left in its batch slot is
    // taken out first: the change may write that slot again.
    if (recBufKept_ == nullptr) savedRec_.assign(ds.Rec(), ds.Rec() + ds.recBufSize_);
    ds.SettleCurrentCopy();
    if (outermost_) {
      ds.changeRunning_ = true;
      ds.copyBeforeChange_ = &savedCopy_;
    } else {
      savedCopy_.assign(ds.currentCopy_.begin(), ds.currentCopy_.end());
    }
    try {
      Begin();
    } catch (...) {
      EndRunning();
      throw;
    }
  }

  ~TRecordChange() {
    if (!done_) {
      if (savepoint_ != nullptr || inPlaceAt_ != 0)
        PutPagesBack();
      else if (implicit_ != nullptr)
        RollBackPages();
      else
        RunUndos();
      ds_.recBufAt_ = nullptr;  // RecBuf is put back whole
      if (recBufKept_ != nullptr)
        std::memcpy(ds_.recBuf_.data(), recBufKept_, static_cast<size_t>(ds_.recBufSize_));
      else
        ds_.recBuf_ = savedRec_;
      ds_.currentCopyAt_ = nullptr;  // a step inside the change left it elsewhere
      if (!outermost_)
        ds_.currentCopy_ = savedCopy_;
      else if (ds_.copyBeforeChange_ == nullptr)
        ds_.currentCopy_.swap(savedCopy_);  // set aside: back in its place
      ds_.recordState_ = savedState_;
    }
    EndRunning();
    // The copies' storage goes back to the cursor for its next change.
    ds_.changeSpares_[0] = std::move(savedRec_);
    ds_.changeSpares_[1] = std::move(savedCopy_);
    ds_.changeSpares_[2] = std::move(savedHeader_);
  }

  bool Began() const { return began_; }
  // The change goes on under the bracket this cursor kept from its last
  // change inside the connection's transaction (which holds the intent to
  // write: no other connection has written since), and no other cursor of
  // the connection has ended a bracket on the table since then.
  bool ResumedUnchanged() const { return resumedUnchanged_; }
  // The table's count of the connection's record changes before this one.
  std::uint64_t ChangesBefore() const { return changesBefore_; }
  // A failure puts the pages back as they were (no undo steps are kept).
  bool RestoresPages() const {
    return implicit_ != nullptr || savepoint_ != nullptr || savepointDue_ != nullptr || inPlaceAt_ != 0;
  }
  // The step is made into a kept function only when it may run: a change
  // whose pages go back as they were needs none (nor their copies).
  template <typename TStep>
  void OnUndo(TStep&& step) {
    if (!RestoresPages()) undos_.emplace_back(std::forward<TStep>(step));
  }

  // The change's checks are done and its first write comes next.  A savepoint
  // put off to here is opened now, unless the change is a rewrite in place
  // (inPlaceAt: the record's address, stored: the record as the table holds
  // it, valid until the change ends): a rewrite that moves no key and
  // writes no blob under the bracket resumed unchanged writes one range, the
  // record's, and nothing after it writes a page (Done holds the header
  // back, the roots stand).  Writing the stored record back undoes it, on
  // the page it went to, which the write has made pending: that is the
  // whole of its undo, and a savepoint of the transaction's pages is not
  // needed.  The table header in memory changes only in its dirty mark
  // before Done, which cannot fail once it holds the header back.
  void BeforeWrites(TUdbAddr inPlaceAt = 0, const std::uint8_t* stored = nullptr) {
    TDiskMgr* disk = std::exchange(savepointDue_, nullptr);
    if (disk == nullptr) return;
    if (inPlaceAt != 0 && resumedUnchanged_ && KeepsBracket()) {
      inPlaceAt_ = inPlaceAt;
      inPlaceStored_ = stored;
      NoteHeaderState();
      return;
    }
    OpenSavepoint(disk);
  }

  // Ends the bracket this change began (the header is written once) and
  // commits its page transaction or keeps its savepoint's pages.
  void Done() {
    if (began_) {
      if (KeepsBracket()) {
        ds_.FlushHeader(true);
        ds_.keptBracket_ = true;
      } else {
        ds_.EndAccess();
      }
    }
    if (implicit_ != nullptr) implicit_->Commit();
    if (savepoint_ != nullptr) savepoint_->ReleaseSavepoint();
    done_ = true;
  }

 private:
  // The write bracket, and the page transaction or savepoint.
  void Begin() {
    TUdbDataSet& ds = ds_;
    savedHeader_.clear();  // saved below only where a rollback restores it
    if (TTableHeader* header = ds.tableDef_->Header(); header != nullptr) {
      changesBefore_ = header->RecordChanges();
      header->CountRecordChange();
    }
    TDiskMgr* disk = ds.memory_ ? nullptr : ds.dataBase_->DiskMgr();
    if (!ds.writeLocked_) {
      // The page transaction comes first: the table's write lock is then
      // taken inside it, which takes the intent to write before any page
      // is read to be changed.  A page shared with other tables (a header
      // page, a map page) read before another writer's commit and written
      // back at ours would undo that commit.
      if (disk != nullptr && !disk->InTransaction()) {
        disk->StartTransaction();
        implicit_ = disk;
      }
      try {
        ds.BeginWrite();
      } catch (...) {
        if (implicit_ != nullptr) RollBackQuietly();
        throw;
      }
      began_ = true;
      if (implicit_ != nullptr) {
        TTableHeader* header = ds.tableDef_->Header();
        savedHeader_.assign(header->Bytes(), header->Bytes() + header->Size());
        return;
      }
    } else if (ds.keptBracket_) {
      // The bracket kept from this cursor's last change becomes this
      // change's own: it ends (or is kept again) with it.
      resumedUnchanged_ = ds.ResumeKeptBracket();
      ds.keptBracket_ = false;
      began_ = true;
    }
    if (disk != nullptr && disk->InTransaction() && !disk->InSavepoint()) {
      if (savepointAt_ == kBeforeWrites) {
        savepointDue_ = disk;
        return;
      }
      try {
        OpenSavepoint(disk);
      } catch (...) {
        if (began_) ds.EndAccess();
        throw;
      }
    }
  }

  // Only a cursor the connection knows of keeps its bracket at Done: the
  // commit and the rollback end the brackets of the connection's clients.
  // The header is then held back for the commit, written by no page write.
  // Asked once a change (nothing the change does moves the answer).
  bool KeepsBracket() {
    if (keepsBracket_ < 0)
      keepsBracket_ =
          implicit_ == nullptr && !ds_.memory_ && ds_.registered_ && ds_.dataBase_->HoldsBackHeaderWrites() ? 1 : 0;
    return keepsBracket_ == 1;
  }

  void OpenSavepoint(TDiskMgr* disk) {
    disk->BeginSavepoint();
    savepoint_ = disk;
    TTableHeader* header = ds_.tableDef_->Header();
    savedHeader_.assign(header->Bytes(), header->Bytes() + header->Size());
    NoteHeaderState();
  }

  void NoteHeaderState() {
    savedHeaderDirty_ = ds_.tableDef_->Header()->Dirty();
    savedStamp_ = ds_.headerStamp_;
  }

  void EndRunning() {
    if (!outermost_) return;
    ds_.copyBeforeChange_ = nullptr;
    ds_.changeRunning_ = false;
  }

  // Puts the pages back as they were at the savepoint (or the record
  // rewritten in place as it was), then the table header in memory (with
  // its dirty mark: the caller's bracket may hold earlier changes not yet
  // written; a rewrite in place saved no bytes of it, having changed none)
  // and the caches read from it.
  void PutPagesBack() {
    try {
      if (savepoint_ != nullptr)
        savepoint_->RollbackToSavepoint();
      else
        ds_.recordMgr_.WriteRecord(inPlaceAt_, inPlaceStored_);
    } catch (const std::exception& e) {
      UdbLogger().Log(ds_.tableName_, AnsiString("Pages of a failed change not restored: ") + e.what());
    }
    RestoreHeader(savedHeaderDirty_);
    ds_.headerStamp_ = savedStamp_;
    ds_.indexMgr_.ResetAll();
    ds_.ForgetStorageWalk();
    ds_.readAhead_.Reset();
    ds_.aheadCurrent_ = false;
    try {
      ds_.indexMgr_.ReadRoots(true);
      ds_.tableDef_->LoadFirstEmpties();
      // A change that failed after it rebuilt the filter's list.
      if (ds_.FilterActive()) ds_.InternalPrepareFilter();
    } catch (const std::exception& e) {
      UdbLogger().Log(ds_.tableName_, AnsiString("Index roots not reloaded: ") + e.what());
    }
    EndBracket();
  }

  void RunUndos() {
    for (auto it = undos_.rbegin(); it != undos_.rend(); ++it) {
      try {
        (*it)();
      } catch (const std::exception& e) {
        UdbLogger().Log(ds_.tableName_, AnsiString("Undo of a failed change failed: ") + e.what());
      }
    }
    ds_.indexMgr_.ResetAll();
    EndBracket();
  }

  void RollBackQuietly() {
    try {
      implicit_->Rollback();  // also releases the connection's locks
    } catch (const std::exception& e) {
      UdbLogger().Log(ds_.tableName_, AnsiString("Rollback of a failed change failed: ") + e.what());
    }
  }

  // Drops every page the change wrote and puts the in-memory state of the
  // table back to the header as it was read at the bracket's start.
  void RollBackPages() {
    RollBackQuietly();
    RestoreHeader(false);
    // The stamp counted our header write that the file never got: another
    // connection's next commit would bring the file's counter to the same
    // number, and the next bracket would take the table as unchanged.
    ds_.headerStamp_ = 0;
    ds_.readLocked_ = ds_.writeLocked_ = ds_.lockHeld_ = false;
    try {
      ds_.indexMgr_.ReadRoots(true);
      ds_.tableDef_->LoadFirstEmpties();
    } catch (const std::exception& e) {
      UdbLogger().Log(ds_.tableName_, AnsiString("Index roots not reloaded: ") + e.what());
    }
    ds_.readAhead_.Reset();
  }

  // The table header in memory as it was saved at the change's start.
  void RestoreHeader(bool dirty) {
    TTableHeader* header = ds_.tableDef_->Header();
    for (int offset = 0; offset + 4 <= static_cast<int>(savedHeader_.size()); offset += 4)
      header->SetDWord(offset, Get32(savedHeader_.data() + offset));
    header->SetDirty(dirty);
  }


  // Ends the bracket the change began, if it began one.  Never throws.
  void EndBracket() {
    if (!began_) return;
    try {
      ds_.EndAccess();
    } catch (const std::exception& e) {
      UdbLogger().Log(ds_.tableName_, AnsiString("Bracket not ended after a failed change: ") + e.what());
    }
  }

  TUdbDataSet& ds_;
  TSavepointAt savepointAt_;
  const std::uint8_t* recBufKept_;  // RecBuf's bytes at the start, kept by the caller
  bool outermost_;
  std::vector<std::uint8_t> savedRec_;
  std::vector<std::uint8_t> savedCopy_;
  TUdbRecordState savedState_;
  std::vector<std::uint8_t> savedHeader_;
  std::vector<std::function<void()>> undos_;
  TDiskMgr* implicit_ = nullptr;
  TDiskMgr* savepoint_ = nullptr;
  TDiskMgr* savepointDue_ = nullptr;  // to be opened at BeforeWrites
  TUdbAddr inPlaceAt_ = 0;            // a rewrite in place: its record
  const std::uint8_t* inPlaceStored_ = nullptr;
  std::int8_t keepsBracket_ = -1;     // KeepsBracket's answer (-1: not asked yet)
  bool savedHeaderDirty_ = false;
  std::uint32_t savedStamp_ = 0;
  std::uint64_t changesBefore_ = 0;
  bool began_ = false;
  bool resumedUnchanged_ = false;
  bool done_ = false;
};

namespace {

std::uint32_t FieldBit(const TDataSet& ds) { return ds.State() == dsInsert ? kPrivInsert : kPrivUpdate; }

// Positions index on the key of record and answers whether it is there
// (all key parts compared).
bool FindKeyOf(TIndexItem& index, const std::uint8_t* record) {
  index.SetSearchKeyFromRecord(record);
  return index.Find(kEqual) == 0 && index.Tree().KeyValid();
}

// A blob value set since the record was read goes to a chain of its own at
// the post (WriteBlobs).
bool AnyBlobToWrite(TBlobMgr& blobs) {
  for (int i = 0; i < blobs.Count(); ++i)
    if (blobs.Items(i)->State() == bsModified) return true;
  return false;
}

// A key change that failed for want of the file (a full disk, an I/O
// error, a lock time-out at a spill) is reported as that failure: the
// caller can free space or retry.  Other failures are the index's own.
void PassOnFileFailure(const EUdbDatabaseError& e) {
  if (udberr::IsFileFailure(e.ErrorCode())) throw e;
}

// A chain that cannot be freed is logged and left (it only leaks), except
// that with passOnFileFailure a failure of the file is raised: the change
// is then undone page by page, the chain half freed with it.
void FreeChains(const std::vector<TUdbAddr>& chains, TBlobInterface& blobs, const AnsiString& table,
                bool passOnFileFailure = false) {
  for (TUdbAddr a : chains) {
    try {
      blobs.DeleteBlob(a);
    } catch (const EUdbDatabaseError& e) {
      if (passOnFileFailure) PassOnFileFailure(e);
      UdbLogger().Log(table, AnsiString("Blob not freed: ") + e.what());
    } catch (const std::exception& e) {
      UdbLogger().Log(table, AnsiString("Blob not freed: ") + e.what());
    }
  }
}

}  // namespace

// ============================================================================
// field data
// ============================================================================

int TUdbDataSet::InternalGetFieldLength(int fieldIndex, const std::uint8_t* buf) const {
  const TInternalFieldItem* f = recordMgr_.FieldList().GetField(fieldIndex);
  if (f->IsBlob()) return buf[f->NullFlagOffset()] == kFlagValue ? static_cast<int>(Get32(buf + f->DataOffset() + 4)) : 0;
  if (!f->IsVariable() && f->DataType() != ftString) return f->FieldSize();
  if (f->SizeMarkerOffset() == 0) UdbDatabaseError(udberr::kInvalidFieldType, "TUdbDataSet.InternalGetFieldLength");
  if (buf[f->NullFlagOffset()] == kFlagNull) return 0;
  return std::min<int>(udbfmt::GetU16(buf + f->SizeMarkerOffset()), f->UserFieldSize());
}

void TUdbDataSet::DataSetGetFieldDataFromRecBuf(int fieldIndex, bool& isBlank, void* dest,
                                                const std::uint8_t* buf) const {
  const TInternalFieldItem* f = recordMgr_.FieldList().GetField(fieldIndex);
  if (f->IsBlob())
    UdbDatabaseError(udberr::kInternal, "TUdbDataSet.DataSetGetFieldDataFromRecBuf",
                     "Unable to use this method to access blob fields. Field : " + IntToStr(fieldIndex));
  isBlank = buf[f->NullFlagOffset()] == kFlagNull;
  if (dest == nullptr || isBlank) return;
  const int length = InternalGetFieldLength(fieldIndex, buf);
  if (length < f->FieldSize()) std::memset(dest, 0, static_cast<size_t>(f->FieldSize()));
  std::memcpy(dest, buf + f->DataOffset(), static_cast<size_t>(length));
}

int TUdbDataSet::DataSetGetFloatFromRecBuf(const std::uint8_t* buf, int fieldIndex, double& value) const {
  const TInternalFieldItem* f = recordMgr_.FieldList().GetField(fieldIndex);
  if (f->DataType() != ftFloat || f->IsBlob() || f->IsVariable() || f->FieldSize() != static_cast<int>(sizeof value))
    return -1;
  double v = 0;
  bool blank = true;
  DataSetGetFieldDataFromRecBuf(fieldIndex, blank, &v, buf);
  if (blank) return 0;
  value = v;
  return 1;
}

void TUdbDataSet::DataSetGetFieldDataFromRecBufAsVariant(const std::uint8_t* buf, int fieldIndex,
                                                         Variant& value) const {
  value = Null();
  const TInternalFieldItem* f = recordMgr_.FieldList().GetField(fieldIndex);
  // A filter reads a field of every record: the usual widths on the stack.
  TByteBuffer data(static_cast<size_t>(std::max(f->FieldSize(), 8)));
  std::memset(data.data(), 0, data.size());
  bool blank = true;
  DataSetGetFieldDataFromRecBuf(fieldIndex, blank, data.data(), buf);
  if (blank) return;
  const auto* d = reinterpret_cast<const std::uint8_t*>(data.data());
  switch (f->DataType()) {
    case ftString:
      value = AnsiString(reinterpret_cast<const char*>(d), static_cast<size_t>(InternalGetFieldLength(fieldIndex, buf)));
      break;
    case ftSmallint: value = static_cast<int>(static_cast<std::int16_t>(udbfmt::GetU16(d))); break;
    case ftWord: value = static_cast<int>(udbfmt::GetU16(d)); break;
    case ftInteger:
    case ftAutoInc: value = static_cast<int>(Get32(d)); break;
    case ftBoolean: value = d[0] != 0; break;
    case ftFloat:
    case ftCurrency: {
      double v;
      std::memcpy(&v, d, 8);
      value = v;
      break;
    }
    case ftDate:
    case ftTime:
    case ftDateTime: {
      double v;
      std::memcpy(&v, d, 8);
      value = TDateTime(v);
      break;
    }
    default:
      UdbDatabaseError(udberr::kInvalidFieldType, "TUdbDataSet.DataSetGetFieldDataFromRecBufAsVariant", FieldTypeName(f->DataType()));
  }
}

void TUdbDataSet::GetFieldStream(int fieldIndex, bool& isBlank, TStream* stream) {
  CheckOpen();
  const char* loc = "TUdbDataSet.GetFieldStream";
  if (fieldIndex < 0 || fieldIndex >= GetFieldCount())
    UdbDatabaseError(udberr::kInternal, loc, "Blob field can not be found " + IntToStr(fieldIndex));
  if (!IsBlobField(fieldIndex))
    UdbDatabaseError(udberr::kInternal, loc, "Unable to use this method to access non-blob fields");
  if (recordMgr_.Blobs().FindByField(fieldIndex) == nullptr)
    UdbDatabaseError(udberr::kInternal, loc, "Blob field can not be found " + IntToStr(fieldIndex));
  TAccessBracket bracket(*this, false);
  isBlank = !ReadBlobOfBuffer(Rec(), fieldIndex, stream);
}

// The buffer may have been read in an earlier bracket (a window buffer, a
// read-ahead batch): its blob reference may name a chain that another
// connection has since replaced, freed and given to another record.  So
// the record is read again at its address under the caller's bracket and
// its blob read through the reference it holds now: the record's blob as
// committed, never another's.  A record no longer there raises 8708.
// Pending values (the blob being edited) and blobs the buffer holds none
// of are read as the buffer says.
bool TUdbDataSet::ReadBlobOfBuffer(const std::uint8_t* buf, int fieldIndex, TStream* out) {
  const TInternalFieldItem* f = recordMgr_.FieldList().GetField(fieldIndex);
  const TBlob* blob = recordMgr_.Blobs().FindByField(fieldIndex);
  const TUdbAddr address = TrailerAddress(buf, RecordSize());
  if (memory_ || address == 0 || blob == nullptr || blob->State() == bsModified || buf[f->NullFlagOffset()] != kFlagValue)
    return recordMgr_.ReadBlobField(buf, fieldIndex, out);
  std::vector<std::uint8_t> now(static_cast<size_t>(recBufSize_), 0);
  try {
    recordMgr_.ReadRecord(address, now.data(), false);
  } catch (const EUdbDatabaseError&) {
    now[udbrec::kInUse] = 0;  // not a record of this table any more
  }
  if (!udbrec::IsLiveRecordOf(now.data(), recordTag_) || !IsSameRecord(now.data(), buf))
    UdbDatabaseError(udberr::kRecordChanged, "TUdbDataSet.GetFieldStream");
  return recordMgr_.ReadBlobField(now.data(), fieldIndex, out);
}

void RefuseFieldData(const char* why) {
  UdbDatabaseError(udberr::kInternal, "TUdbDataSet.DataSetSetFieldDataToRecBuf", why);
}

void TUdbDataSet::DataSetSetFieldDataToRecBuf(int fieldIndex, int length, std::uint8_t* buf, const void* data,
                                              bool setNull) const {
  const TFieldStore& f = FieldStoreOf(fieldIndex);
  if (!setNull) {
    StoreFieldValue(f, length, buf, data);
    return;
  }
  if (f.blob) RefuseFieldData("Unable to use this method to access blob fields");
  buf[f.nullFlagOffset] = kFlagNull;
  std::memset(buf + f.dataOffset, 0, static_cast<size_t>(f.fieldSize));
  if (f.sizeMarkerOffset > 0) udbfmt::PutU16(buf + f.sizeMarkerOffset, 0);
}

void TUdbDataSet::DataSetSetFieldData(int fieldIndex, int length, const void* data, bool setNull) {
  CheckOpen();
  const TInternalFieldItem* f = recordMgr_.FieldList().GetField(fieldIndex);
  CheckPrivilegePresent(f->AccessMask(), FieldBit(*this));
  if (f->IsBlob())
    UdbDatabaseError(udberr::kInternal, "TUdbDataSet.DataSetSetFieldData", "Unable to use this method to access blob fields");
  DataSetSetFieldDataToRecBuf(fieldIndex, length, Rec(), data, setNull);
  recordState_ = rsChanged;
}

void TUdbDataSet::DataSetSetFieldDataToRecBufAsVariant(std::uint8_t* buf, int fieldIndex, const Variant& value) const {
  const TInternalFieldItem* f = recordMgr_.FieldList().GetField(fieldIndex);
  if (value.IsNull() || value.IsEmpty()) {
    DataSetSetFieldDataToRecBuf(fieldIndex, 0, buf, nullptr, true);
    return;
  }
  std::uint8_t scratch[256] = {};
  int length = 0;
  AnsiString text;
  const void* data = scratch;
  switch (f->DataType()) {
    case ftString:
      text = value.AsString();
      data = text.data();
      length = static_cast<int>(text.size());
      break;
    case ftSmallint:
    case ftWord:
      udbfmt::PutU16(scratch, static_cast<std::uint16_t>(value.AsInteger()));
      length = 2;
      break;
    case ftInteger:
    case ftAutoInc:
      Put32(scratch, static_cast<std::uint32_t>(value.AsInteger()));
      length = 4;
      break;
    case ftBoolean:
      scratch[0] = value.AsInteger() != 0 ? 1 : 0;
      length = 1;
      break;
    case ftFloat:
    case ftCurrency:
    case ftDate:
    case ftTime:
    case ftDateTime: {
      const double v = f->DataType() >= ftDate ? static_cast<double>(value.AsDateTime()) : value.AsDouble();
      std::memcpy(scratch, &v, 8);
      length = 8;
      break;
    }
    default:
      UdbDatabaseError(udberr::kInvalidFieldType, "TUdbDataSet.DataSetSetFieldDataToRecBufAsVariant", FieldTypeName(f->DataType()));
  }
  DataSetSetFieldDataToRecBuf(fieldIndex, length, buf, data, false);
}

void TUdbDataSet::DataSetSetFieldStreamFromRecBuf(std::uint8_t* buf, int fieldIndex, TStream* stream, bool setNull) {
  const char* loc = "TUdbDataSet.DataSetSetFieldStreamFromRecBuf";
  CheckOpen();
  const TInternalFieldItem* f = recordMgr_.FieldList().GetField(fieldIndex);
  CheckPrivilegePresent(f->AccessMask(), FieldBit(*this));
  if (!f->IsBlob() || recordMgr_.Blobs().FindByField(fieldIndex) == nullptr)
    UdbDatabaseError(udberr::kNotABlob, loc, f->FieldName());
  recordMgr_.SetBlobField(buf, fieldIndex, setNull ? nullptr : stream);
  if (buf == recBuf_.data()) recordState_ = rsChanged;
}

// Writes the changed blobs of the record buffer: new chains are listed in
// written (for an undo), the chains the record no longer references in
// replaced (freed by the caller once the change has succeeded).
void TUdbDataSet::WriteBlobs(bool clearAll, std::vector<TUdbAddr>& written, std::vector<TUdbAddr>& replaced) {
  TBlobMgr& blobs = recordMgr_.Blobs();
  for (int i = 0; i < blobs.Count(); ++i) {
    TBlob* blob = blobs.Items(i);
    if (clearAll) {
      blob->Stream().Clear();
      blob->SetState(bsModified);
    }
    if (blob->State() != bsModified) continue;
    TInternalFieldItem* f = recordMgr_.FieldList().GetField(blob->FieldIndex());
    if (f == nullptr) UdbDatabaseError(udberr::kInternal, "TUdbDataSet.WriteBlobsToInterface", "Blob field not found");
    std::uint8_t* ref = Rec() + f->DataOffset();
    const TUdbAddr old = Rec()[f->NullFlagOffset()] == kFlagValue ? Get32(ref) : 0;
    blob->Stream().SetPosition(0);
    const auto size = static_cast<std::uint32_t>(blob->Stream().Size());
    TUdbAddr fresh = 0;
    if (size > 0) {
      fresh = blobInterface_.WriteStream(&blob->Stream());
      written.push_back(fresh);
    }
    if (old != 0) replaced.push_back(old);
    Put32(ref, fresh);
    Put32(ref + 4, fresh != 0 ? size : 0);
    Rec()[f->NullFlagOffset()] = fresh != 0 ? kFlagValue : kFlagNull;
  }
}

void TUdbDataSet::WriteBlobsToInterface(bool clearAll) {
  std::vector<TUdbAddr> written, replaced;
  WriteBlobs(clearAll, written, replaced);
  FreeChains(replaced, blobInterface_, tableName_);
  recordMgr_.Blobs().MarkAllNotLoaded();
}

// ============================================================================
// record changes
// ============================================================================

void TUdbDataSet::Step(const AnsiString& step) {
  if (OnChangeStepForTest) OnChangeStepForTest(step);
}

const std::uint8_t* TUdbDataSet::AfterChange(TUdbAddr keptAt, TUdbAddr updatedAt) {
  SettleCurrentCopy();  // the batches below take the changed record
  atRangeStart_ = atRangeEnd_ = false;
  const std::uint8_t* slot = nullptr;
  if (updatedAt != 0 && storageListed_) {
    // An update leaves every record block where it was: a storage-order
    // walk goes on through its list and batch, the batch with the
    // record's new content.
    if (std::uint8_t* record = StorageRecordOf(updatedAt)) {
      std::memcpy(record, Rec(), static_cast<size_t>(RecordSize()));
      slot = record;
    }
  } else {
    ForgetStorageWalk();
  }
  CheckRange();
  // The filter list is rebuilt at once: the header counter of our own
  // write does not make the next bracket rebuild it.
  if (FilterActive()) InternalPrepareFilter();
  if (keptAt != 0 && !FilterActive()) {
    // A walk that edits row after row goes on from the batch.
    if (TReadAheadBufferItem* item = readAhead_.ItemOfAddress(keptAt)) {
      std::memcpy(item->RecordBuffer, Rec(), static_cast<size_t>(RecordSize()));
      slot = item->RecordBuffer;
    }
    aheadCurrent_ = true;
  } else {
    readAhead_.Reset();
    aheadCurrent_ = false;
  }
  tableDef_->Header()->SetDirty(true);
  // RecBuf still holds the changed record (the range's check moved nothing).
  return TrailerAddress(Rec(), RecordSize()) == updatedAt ? slot : nullptr;
}

// A failure other than the file's is the engine's own fault in the index.
void TUdbDataSet::InsertKey(TIndexItem& index, const std::uint8_t* rec, TUdbAddr address, bool searched) {
  try {
    // The check's search key is the insert's when the record still gives
    // the same key bytes (a blob written since changes only the record's
    // blob references): preparing it again (its parts decoded for the
    // comparisons) would give the same search key.  The insert then goes
    // on from where the check's descent landed.  Without blob fields
    // nothing touches the record between the check and the insert, so its
    // key is not built again to see that.
    bool same = searched && !recordMgr_.FieldList().UsesBlobs();
    if (searched && !same) {
      const size_t size = static_cast<size_t>(index.Tree().MaximumKeySize());
      if (keyScratch_.size() < size) keyScratch_.resize(size);
      index.BuildKey(rec, keyScratch_.data());
      same = std::memcmp(keyScratch_.data(), index.Tree().SearchKey(), size) == 0;
    }
    if (!same) index.SetSearchKeyFromRecord(rec);
    index.Insert(address);
  } catch (const EUdbDatabaseError& e) {
    PassOnFileFailure(e);
    UdbDatabaseErrorFmt(udberr::kInternal, "TUdbDataSet.AddRecord", "Failed to add key to Index %s", nullptr,
                        {index.IndexName() + " (" + e.Message() + ")"});
  }
}

void TUdbDataSet::StampNewRecord(std::uint8_t* rec, std::uint32_t recordID) {
  Put32(rec + udbrec::kRecordID, recordID);
  Put32(rec + udbrec::kRecordTag, recordTag_);
  rec[udbrec::kInUse] = udbrec::kLiveMark;
  rec[udbrec::kReserved] = 0;
  for (const TFieldStore& f : fieldStores_) {
    std::uint8_t& flag = rec[f.nullFlagOffset];
    if (flag > kFlagValue) flag = kFlagNull;  // bound marks are no values
  }
}

void TUdbDataSet::AddRecord(bool assignAutoInc) {
  const char* loc = "TUdbDataSet.AddRecord";
  CheckOpen();
  CheckPrivilegePresent(tableDef_->AccessMask(), kPrivInsert);
  PAYROLL_ASSERT(!recBuf_.empty(), "Add record. RecBuf not assigned");
  FinishAppendRun();  // its key checks and inserts need the whole indexes
  lastAddOnRecord_ = false;
  std::vector<TUdbAddr> written, replaced;  // outlive the change's undos
  TRecordChange change(*this);
  TTableHeader* header = tableDef_->Header();
  std::uint8_t* rec = Rec();

  // Auto-increment: an explicit value above the counter raises it.
  const int autoInc = recordMgr_.FieldList().AutoIncFieldIndex();
  std::uint32_t nextAutoInc = header->LastAutoInc() + 1;
  if (autoInc >= 0 && !autoIncSwitchedOff_) {
    TInternalFieldItem* f = recordMgr_.FieldList().GetField(autoInc);
    if (assignAutoInc) {
      Put32(rec + f->DataOffset(), nextAutoInc);
      rec[f->NullFlagOffset()] = kFlagValue;
    } else {
      const auto v = static_cast<std::int32_t>(Get32(rec + f->DataOffset()));
      const bool has = rec[f->NullFlagOffset()] == kFlagValue;
      if (has && v >= static_cast<std::int32_t>(nextAutoInc))
        nextAutoInc = static_cast<std::uint32_t>(v);
      else
        --nextAutoInc;
    }
  }
  const std::uint32_t recordID = header->LastRecordID() + 1;
  StampNewRecord(rec, recordID);

  // Nothing is written before every key is known to be free.
  for (int i = 0; i < indexMgr_.Count(); ++i)
    if (FindKeyOf(*indexMgr_.Items(i), rec))
      UdbDatabaseErrorFmt(udberr::kKeyViolation, loc, "Index %s", nullptr, {indexMgr_.Items(i)->IndexName()});

  change.OnUndo([this, &written] { FreeChains(written, blobInterface_, tableName_); });
  WriteBlobs(false, written, replaced);
  Step("blobs");
  const TUdbAddr address = recordMgr_.AppendRecord(rec);
  PAYROLL_ASSERT(address != 0, "Add record. RecAddr = 0");
  change.OnUndo([this, address] { recordMgr_.DeleteRecord(address); });
  Step("record");

  // The record's bytes for the undo steps, only where they may run.
  std::shared_ptr<const std::vector<std::uint8_t>> copy;
  if (!change.RestoresPages()) copy = std::make_shared<const std::vector<std::uint8_t>>(rec, rec + RecordSize());
  for (int i = 0; i < indexMgr_.Count(); ++i) {
    TIndexItem* index = indexMgr_.Items(i);
    InsertKey(*index, rec, address, true);
    change.OnUndo([index, copy, address] {
      index->ResetNodes();
      if (FindKeyOf(*index, copy->data()) && index->CurrentRecordAddress() == address) index->Delete();
    });
    if (OnChangeStepForTest) Step("key " + index->IndexName());  // the name is built only for a watcher
  }
  if (autoInc >= 0 && !autoIncSwitchedOff_) header->SetLastAutoInc(nextAutoInc);
  header->SetLastRecordID(recordID);

  recordState_ = rsRead;
  KeepCurrentCopy(rec);
  RefreshDataSetIndex(address, true);  // each insert left its cursor on the new key
  AfterChange();
  // The replaced chains go last inside the change (nothing after them can
  // fail): freed after it, their runs and the header's blob free-list head
  // would be written outside the bracket and its page transaction, and the
  // next bracket would read the old head back - the chains lost for good.
  FreeChains(replaced, blobInterface_, tableName_, change.RestoresPages());
  change.Done();
  // The new blob values go only now: should the change fail before, they
  // stay in the record buffer for the retry to write again.
  recordMgr_.Blobs().MarkAllNotLoaded();
  lastAddOnRecord_ = CursorShowsNewRecord(address);
}

bool TUdbDataSet::CursorShowsNewRecord(TUdbAddr address) {
  if (rangeSet_ || FilterActive() || StorageOrderActive()) return false;
  TIndexItem* current = indexMgr_.CurrentIndex();
  return current != nullptr && current->Tree().KeyValid() && current->CurrentRecordAddress() == address &&
         TrailerAddress(Rec(), RecordSize()) == address;
}

namespace {
// A key part's field is a few bytes: compared in place, a word at a time
// (the last word overlapping the one before), without a call to the library
// per part - every post asks for every index.
template <typename TWord>
TWord LoadWord(const std::uint8_t* at) {
  TWord word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

bool SameBytes(const std::uint8_t* a, const std::uint8_t* b, size_t length) {
  if (length >= 8) {
    for (; length > 8; length -= 8, a += 8, b += 8)
      if (LoadWord<std::uint64_t>(a) != LoadWord<std::uint64_t>(b)) return false;
    return LoadWord<std::uint64_t>(a + length - 8) == LoadWord<std::uint64_t>(b + length - 8);
  }
  if (length >= 4)
    return LoadWord<std::uint32_t>(a) == LoadWord<std::uint32_t>(b) &&
           LoadWord<std::uint32_t>(a + length - 4) == LoadWord<std::uint32_t>(b + length - 4);
  if (length >= 2)
    return LoadWord<std::uint16_t>(a) == LoadWord<std::uint16_t>(b) &&
           LoadWord<std::uint16_t>(a + length - 2) == LoadWord<std::uint16_t>(b + length - 2);
  return length == 0 || *a == *b;
}

// Whether the two records agree in every byte a key of the layout is built
// from (each part's null flag, size marker and data area): then their keys
// are the same.  Differing bytes may still give the same key (a text
// written in other letters under a case-insensitive part, bytes past a
// text's length): the keys are built and compared then.
bool KeyFieldsUnchanged(const TKeyLayout& layout, const std::uint8_t* a, const std::uint8_t* b) {
  for (int i = 0; i < layout.PartCount(); ++i) {
    const TKeyLayout::Part& p = layout.PartAt(i);
    if (a[p.nullFlagOffset] != b[p.nullFlagOffset]) return false;
    if (p.sizeMarkerOffset >= 1 && !SameBytes(a + p.sizeMarkerOffset, b + p.sizeMarkerOffset, 2)) return false;
    const size_t length = static_cast<size_t>(std::max(p.fieldSize, p.coreSize));
    if (!SameBytes(a + p.recBufOffset, b + p.recBufOffset, length)) return false;
  }
  return true;
}
}  // namespace

void TUdbDataSet::RewriteRecord() {
  const char* loc = "TUdbDataSet.UpdateRecord";
  CheckOpen();
  CheckPrivilegePresent(tableDef_->AccessMask(), kPrivUpdate);
  if (recordState_ == rsNoRecord) UdbDatabaseError(udberr::kRecordNotFound, loc);
  lastUpdateKeptPlace_ = false;
  std::vector<TUdbAddr> written, replaced;  // outlive the change's undos
  // The stored record as it is before the change (stored): the current
  // record's copy where the edit's read stands and a failure puts the pages
  // back (no undo step needs it after that copy is overwritten), else
  // read into old, kept by the cursor so that a post allocates nothing for
  // it (likewise outlives the undos).
  std::vector<std::uint8_t>& old = rewriteOld_;
  old.resize(static_cast<size_t>(recBufSize_));
  const std::uint8_t* stored = old.data();
  TRecordChange change(*this, TRecordChange::kBeforeWrites);
  std::uint8_t* rec = Rec();
  // The record as the table holds it now.  When the current index's cursor
  // stands on (or steps to) the entry of the record being posted - the
  // edit put it there, and nothing, ours or another's, has moved that
  // entry since, or the nodes would have been dropped - that is the record
  // at its address; otherwise it is found by its key as it was read.
  TUdbAddr address = 0;
  const TUdbAddr posted = TrailerAddress(rec, RecordSize());
  TIndexItem* current = indexMgr_.CurrentIndex();
  // The edit's read of the record stands for the stored one when it was
  // made under this cursor's kept bracket, the change goes on under that
  // bracket with nothing ended on the table since, and no record change of
  // the connection has begun on the table since the read: then no other
  // connection (it holds no intent to write) and no other cursor of ours
  // can have written the record.
  const bool editReadStands = posted != 0 && editRead_ == posted && change.ResumedUnchanged() &&
                              editReadChanges_ == change.ChangesBefore();
  editRead_ = 0;  // taken by this change, whatever it finds
  const size_t size = static_cast<size_t>(RecordSize());
  // The edit's read as the stored record: in place, or copied into old
  // where an undo step may want it after the current copy has changed.
  const auto takeEditRead = [&] {
    if (change.RestoresPages())
      stored = currentCopy_.data();
    else
      std::memcpy(old.data(), currentCopy_.data(), size);
  };
  if (editReadStands && !rangeSet_) {
    // The record at its address is the edit's read: the index cursor need
    // not stand on its entry for that (a range's check after the change
    // reads the cursor's key: there it is placed as below).
    takeEditRead();
    address = posted;
  } else if (!CurrentCopy().empty() && StepCursorTo(*current, posted, TrailerRecNo(rec, RecordSize()))) {
    if (editReadStands)
      takeEditRead();
    else
      recordMgr_.ReadRecord(posted, old.data(), false);
    address = posted;
  } else if (StorageOrderActive() && storageListed_ && !CurrentCopy().empty() &&
             (editReadStands || AcceptRecordAt(posted))) {
    // A storage-order walk stands on the record by its address, where the
    // edit read it again under its lock: the live record there, compared
    // with the one read below.
    if (editReadStands)
      takeEditRead();
    else
      std::memcpy(old.data(), filterBuf_.data(), size);
    address = posted;
  } else {
    address = ReadRecordByKey(kEqual, old.data());
  }
  if (address == 0 || !IsSameRecord(stored, rec)) UdbDatabaseError(udberr::kRecordChanged, loc);

  // Keys: unchanged ones stay; a changed one must be free.  A key whose
  // fields kept every byte is the same key and is not built at all.
  const int n = indexMgr_.Count();
  std::vector<std::uint8_t>& moved = rewriteMoved_;
  moved.assign(static_cast<size_t>(n), 0);
  std::vector<std::uint8_t>& oldKey = rewriteOldKey_;
  std::vector<std::uint8_t>& newKey = rewriteNewKey_;
  for (int i = 0; i < n; ++i) {
    TIndexItem* index = indexMgr_.Items(i);
    const TKeyLayout& layout = index->Tree().Layout();
    if (KeyFieldsUnchanged(layout, stored, rec)) continue;
    const size_t keySize = static_cast<size_t>(layout.MaximumKeySize());
    oldKey.resize(keySize);
    newKey.resize(keySize);
    layout.BuildKey(stored, oldKey.data());
    layout.BuildKey(rec, newKey.data());
    moved[static_cast<size_t>(i)] = oldKey != newKey ? 1 : 0;
    if (moved[static_cast<size_t>(i)] && FindKeyOf(*index, rec) && index->CurrentRecordAddress() != address)
      UdbDatabaseErrorFmt(udberr::kKeyViolation, loc, "Index %s", nullptr, {index->IndexName()});
  }
  for (int i = 0; i < n; ++i)
    if (moved[static_cast<size_t>(i)] && !FindKeyOf(*indexMgr_.Items(i), stored))
      UdbDatabaseError(udberr::kInternal, loc,
                       "Key not found in Index - " + IntToStr(i) + ". Index " + indexMgr_.Items(i)->IndexName());

  // No key moves: the record's own bytes are all the post writes, unless a
  // blob goes with it.  Rewritten in place, its stored bytes are its undo.
  const bool keptPlace = std::find(moved.begin(), moved.end(), std::uint8_t(1)) == moved.end();
  if (keptPlace && editReadStands && !AnyBlobToWrite(recordMgr_.Blobs())) {
    if (stored != old.data()) std::memcpy(old.data(), stored, size);
    change.BeforeWrites(address, old.data());
  } else {
    change.BeforeWrites();
  }

  Put32(rec + udbrec::kChangeCount, Get32(rec + udbrec::kChangeCount) + 1);
  change.OnUndo([this, &written] { FreeChains(written, blobInterface_, tableName_); });
  WriteBlobs(false, written, replaced);
  Step("blobs");
  recordMgr_.WriteRecord(address, rec);
  change.OnUndo([this, address, &old] { recordMgr_.WriteRecord(address, old.data()); });
  Step("record");

  for (int i = 0; i < n; ++i) {
    if (!moved[static_cast<size_t>(i)]) continue;
    TIndexItem* index = indexMgr_.Items(i);
    if (!FindKeyOf(*index, stored) || index->CurrentRecordAddress() != address)
      UdbDatabaseError(udberr::kInternal, loc, "Key not found in Index - " + IntToStr(i) + ". Index " + index->IndexName());
    try {
      index->Delete();
    } catch (const EUdbDatabaseError& e) {
      PassOnFileFailure(e);
      UdbDatabaseError(udberr::kInternal, loc,
                       "Failed to delete key from Index " + IntToStr(i) + ". Index " + index->IndexName());
    }
    change.OnUndo([index, stored, address] {  // stored is old's then
      index->ResetNodes();
      index->SetSearchKeyFromRecord(stored);
      index->Insert(address);
    });
    if (OnChangeStepForTest) Step("unkey " + index->IndexName());  // the name is built only for a watcher
  }
  for (int i = 0; i < n; ++i) {
    if (!moved[static_cast<size_t>(i)]) continue;
    TIndexItem* index = indexMgr_.Items(i);
    if (FindKeyOf(*index, rec))
      UdbDatabaseError(udberr::kInternal, loc,
                       "Unexpected key violation on update- Index " + IntToStr(i) + ". Index " + index->IndexName());
    try {
      index->SetSearchKeyFromRecord(rec);
      index->Insert(address);
    } catch (const EUdbDatabaseError& e) {
      PassOnFileFailure(e);
      UdbDatabaseError(udberr::kInternal, loc, "Failed to add key to index - Index " + IntToStr(i) + ". Index " + index->IndexName());
    }
    std::vector<std::uint8_t> copy(rec, rec + RecordSize());
    change.OnUndo([index, copy, address] {
      index->ResetNodes();
      if (FindKeyOf(*index, copy.data()) && index->CurrentRecordAddress() == address) index->Delete();
    });
    if (OnChangeStepForTest) Step("key " + index->IndexName());  // the name is built only for a watcher
  }
  recordState_ = rsRead;
  // The current index's cursor stands on the record where it was placed:
  // on the key found at the start, on the key inserted when it moved.  A
  // storage-order walk stands on the record by its address and keeps its
  // own record number (SetToRecord).
  if (!(StorageOrderActive() && storageListed_)) {
    // No key moved and nothing changed the table between the edit's read
    // (which numbered the record, from the cursor on its entry or from
    // the batch in hand) and this change: every record before it is where
    // it was, so the number in the trailer holds.  The cursor is left
    // where it stands.
    if (keptPlace && editReadStands && (!rangeSet_ || (current->Tree().KeyValid() && current->CurrentRecordAddress() == address)))
      SetTrailer(rec, TrailerRecNo(rec, RecordSize()), address);
    else
      RefreshDataSetIndex(address, true);
  }
  // The change copy stays in the batch slot that took the record, as a
  // walk's step leaves it there.
  if (const std::uint8_t* slot = AfterChange(keptPlace ? address : 0, address))
    KeepCurrentCopyAt(slot);
  else
    KeepCurrentCopy(rec);
  FreeChains(replaced, blobInterface_, tableName_, change.RestoresPages());  // last inside the change, as in AddRecord
  rootsStand_ = keptPlace && change.ResumedUnchanged();
  try {
    change.Done();
  } catch (...) {
    rootsStand_ = false;
    throw;
  }
  rootsStand_ = false;
  recordMgr_.Blobs().MarkAllNotLoaded();  // as in AddRecord
  UnlockRecord(address);
  lastUpdateKeptPlace_ = keptPlace;
}

namespace {
// The record lock of a delete, released on every path (a no-op inside a
// transaction, which keeps its record locks to its end).
class TDeleteRecordLock {
 public:
  TDeleteRecordLock(TUdbDataSet& set, TUdbAddr address) : set_(set), address_(address) {
    if (address_ != 0) set_.LockRecord(address_);
  }
  ~TDeleteRecordLock() {
    if (address_ == 0) return;
    try {
      set_.UnlockRecord(address_);
    } catch (...) {
      // Release paths never throw; the connection's end frees the byte.
    }
  }
  TDeleteRecordLock(const TDeleteRecordLock&) = delete;
  TDeleteRecordLock& operator=(const TDeleteRecordLock&) = delete;

 private:
  TUdbDataSet& set_;
  TUdbAddr address_;
};
}  // namespace

int TUdbDataSet::DeleteRecord(const std::uint8_t* buf) {
  const char* loc = "TUdbDataSet.DeleteRecord";
  CheckOpen();
  CheckPrivilegePresent(tableDef_->AccessMask(), kPrivDelete);
  PAYROLL_ASSERT(!recBuf_.empty(), "Delete record. RecBuf not assigned");
  const TUdbAddr address = TrailerAddress(recBuf_.data(), RecordSize());
  // A record another connection holds in edit is not deleted under it: its
  // lock is asked first (10249 after the retries), as an edit asks it, and
  // before the change's table lock, so neither waits holding what the
  // other needs.  Inside a transaction the lock stays to its end.
  TDeleteRecordLock recordLock(*this, address);
  TRecordChange change(*this);
  if (TableChanged() && address != 0 && AcceptRecordAt(address))
    std::memcpy(Rec(), filterBuf_.data(), static_cast<size_t>(RecordSize()));
  if (buf != nullptr && (address == 0 || !AcceptRecordAt(address) || !IsSameRecord(filterBuf_.data(), buf))) {
    change.Done();
    return -1;
  }
  // With a filter in force the cursor walks the filter's list, whose order
  // need not be the index's (inside a query it is the address order): the
  // record after the deleted one is its neighbour in that list.
  TUdbAddr filterNext = 0, filterPrior = 0;
  if (FilterActive()) {
    filterNext = filterMgr_->MoveBy(address, 1);
    filterPrior = filterMgr_->MoveBy(address, -1);
  }
  std::uint8_t* rec = Rec();
  // An index whose cursor already stands on the record's entry (the search
  // that found the record) is not searched again: the search would take
  // the same nodes and land on the same entry.  The others are searched
  // for the record's own entry; one that misses is searched again the
  // general way before the delete is refused.
  for (int i = 0; i < indexMgr_.Count(); ++i) {
    TIndexItem* index = indexMgr_.Items(i);
    if (index->Tree().StandsOnRecord(rec, address) || index->Tree().LocateRecordEntry(rec, address)) continue;
    if (!FindKeyOf(*index, rec) || index->CurrentRecordAddress() != address)
      UdbDatabaseErrorFmt(udberr::kRecordChanged, loc, "Index %s", nullptr, {index->IndexName()});
  }
  // Keys first, the record and its blobs last: a failure on the way never
  // leaves a key pointing at a freed record.  The check above left every
  // index's cursor on the record's own entry, and deleting from one index
  // leaves the others' nodes alone, so each key is deleted where its cursor
  // stands, without searching for it again.
  // Every other index is searched again before it is walked, so its
  // delete skips its own search for the key after it.  The current index
  // keeps the delete's own placing on the key after the deleted one: the
  // cursor is placed from there below (or, under a filter, from the
  // filter's list).
  // The record's copy serves only the undo steps, which a change whose
  // pages go back as they were does not keep.
  const auto copy = change.RestoresPages()
                        ? nullptr
                        : std::make_shared<const std::vector<std::uint8_t>>(rec, rec + RecordSize());
  const TIndexItem* placed = CurrentIndexOrNull();
  for (int i = 0; i < indexMgr_.Count(); ++i) {
    TIndexItem* index = indexMgr_.Items(i);
    if (!index->Tree().KeyValid() || index->CurrentRecordAddress() != address)
      UdbDatabaseErrorFmt(udberr::kRecordChanged, loc, "Index %s", nullptr, {index->IndexName()});
    try {
      index->DeleteAtCursor(index == placed);
    } catch (const EUdbDatabaseError& e) {
      PassOnFileFailure(e);
      UdbDatabaseErrorFmt(udberr::kInternal, loc, "Failed to delete key from Index %s", nullptr, {index->IndexName()});
    }
    change.OnUndo([index, copy, address] {
      index->ResetNodes();
      index->SetSearchKeyFromRecord(copy->data());
      index->Insert(address);
    });
    if (OnChangeStepForTest) Step("unkey " + index->IndexName());  // the name is built only for a watcher
  }
  recordMgr_.DeleteRecordAndBlobs(address, change.RestoresPages());
  tableDef_->Header()->SetDirty(true);
  change.Done();  // the record is gone: what follows only positions

  recordState_ = rsNoRecord;
  atRangeEnd_ = false;
  readAheadDirection_ = kAheadNone;
  readAhead_.Reset();
  KeepCurrentCopy(rec);
  Put32(rec + RecordSize() + kTrailerKeyMarks, 0);
  if (FilterActive()) {
    InternalPrepareFilter();
    const TUdbAddr at = filterNext != 0 && filterMgr_->Contains(filterNext)     ? filterNext
                        : filterPrior != 0 && filterMgr_->Contains(filterPrior) ? filterPrior
                                                                                : 0;
    if (at != 0) {
      ReadIntoRecBuf(at, true);
      SetTrailer(Rec(), filterMgr_->RecordNumberOf(at), at);
      recordState_ = rsRead;
    }
    return 0;
  }
  searchAfterDeleted_ = true;  // taken by the first search
  if (InternalFind(kGreaterOrEqual, indexName_) || InternalFind(kLessOrEqual, indexName_)) CheckRange();
  return 0;
}

void TUdbDataSet::BeginAppendRun() {
  CheckOpen();
  appendRun_ = false;
  appendRunEntries_.clear();
  appendRunCount_ = 0;
  if (!memory_ || !writeLocked_ || recordMgr_.FieldList().AutoIncFieldIndex() >= 0 || recordMgr_.Blobs().Count() > 0 ||
      rangeSet_ || FilterActive() || StorageOrderActive())
    return;
  for (int i = 0; i < indexMgr_.Count(); ++i) {
    TIndexItem* index = indexMgr_.Items(i);
    if (index->Unique() || index->Primary() || index->RecordCount() != 0) return;
  }
  appendRunEntries_.resize(static_cast<size_t>(indexMgr_.Count()));
  appendRun_ = true;
}

// Each index takes its gathered entries in one pass when they ascend, else
// one by one as AddRecordToPrivateTable would have put them.  The cursor
// ends on no entry: the next read searches.
void TUdbDataSet::FinishAppendRun() {
  if (!appendRun_) return;
  appendRun_ = false;
  std::vector<std::vector<std::uint8_t>> runs;
  runs.swap(appendRunEntries_);
  const size_t count = appendRunCount_;  // entries in each list
  appendRunCount_ = 0;
  for (int i = 0; i < indexMgr_.Count() && static_cast<size_t>(i) < runs.size(); ++i) {
    TIndexItem* index = indexMgr_.Items(i);
    TBTree& tree = index->Tree();
    const std::vector<std::uint8_t>& entries = runs[static_cast<size_t>(i)];
    const size_t size = static_cast<size_t>(tree.MaximumKeySize());
    try {
      if (tree.LoadSorted(entries.data(), count)) continue;
      for (size_t at = 0; at < count * size; at += size) {
        tree.SetSearchKeyFromKey(entries.data() + at);
        tree.Insert(udbkey::KeyAddress(entries.data() + at));
      }
    } catch (const EUdbDatabaseError& e) {
      PassOnFileFailure(e);
      UdbDatabaseErrorFmt(udberr::kInternal, "TUdbDataSet.AddRecord", "Failed to add key to Index %s", nullptr,
                          {index->IndexName() + " (" + e.Message() + ")"});
    }
  }
  rootsStand_ = false;
  tableDef_->Header()->SetDirty(true);
  readAhead_.Reset();
  aheadCurrent_ = false;
}

bool TUdbDataSet::AddLeavesNothingToSettle() const {
  return !rangeSet_ && !FilterActive() && recBufAt_ == nullptr && currentCopyAt_ == nullptr && !atRangeStart_ &&
         !atRangeEnd_ && !storageListed_ && storageBlocks_.empty() && storageBatch_.empty() &&
         storageBatchNo_.empty() && storageRecords_.empty() && !aheadCurrent_ && readAhead_.IsReset() &&
         tableDef_->Header()->Dirty();
}

namespace {

// A key of the record ID alone (the hidden index of a table without
// indexes): its one part is the record's 4 ID bytes, present whenever the
// record is live.
bool KeyIsRecordID(const TKeyLayout& layout) {
  if (layout.PartCount() != 1) return false;
  const TKeyLayout::Part& part = layout.PartAt(0);
  return part.recBufOffset == udbrec::kRecordID && part.nullFlagOffset == udbrec::kInUse &&
         part.type == ftInteger && part.coreSize == 4 && part.sizeMarkerOffset < 1 &&
         udbkey::kHeaderSize + layout.KeyDataOffset() + 4 <= layout.MaximumKeySize();
}

}  // namespace

void TUdbDataSet::AddRecordToPrivateTable() {
  const char* loc = "TUdbDataSet.AddRecord";
  CheckOpen();
  if (!memory_ || !writeLocked_ || recordMgr_.FieldList().AutoIncFieldIndex() >= 0 || recordMgr_.Blobs().Count() > 0 ||
      rangeSet_ || FilterActive() || StorageOrderActive()) {
    AddRecord(true);
    return;
  }
  CheckPrivilegePresent(tableDef_->AccessMask(), kPrivInsert);
  PAYROLL_ASSERT(!recBuf_.empty(), "Add record. RecBuf not assigned");
  lastAddOnRecord_ = false;
  TTableHeader* header = tableDef_->Header();
  std::uint8_t* rec = Rec();
  const std::uint32_t recordID = header->LastRecordID() + 1;
  StampNewRecord(rec, recordID);
  // Only the keys of a unique or primary index can be taken already: every
  // other index ends its keys in the record ID.
  for (int i = 0; i < indexMgr_.Count(); ++i) {
    TIndexItem* index = indexMgr_.Items(i);
    if ((index->Unique() || index->Primary()) && FindKeyOf(*index, rec))
      UdbDatabaseErrorFmt(udberr::kKeyViolation, loc, "Index %s", nullptr, {index->IndexName()});
  }
  if (OnChangeStepForTest) Step("blobs");
  const TUdbAddr address = recordMgr_.AppendRecord(rec);
  PAYROLL_ASSERT(address != 0, "Add record. RecAddr = 0");
  if (OnChangeStepForTest) Step("record");
  if (appendRun_) {
    // The entries wait for the run's end (FinishAppendRun); the record
    // number is the one the entry gets there when the keys ascend.  Each
    // list holds one entry per record so far (appendRunCount_ of them) and
    // grows by doubling: the bytes past them are room, written before use.
    for (int i = 0; i < indexMgr_.Count(); ++i) {
      TBTree& tree = indexMgr_.Items(i)->Tree();
      std::vector<std::uint8_t>& entries = appendRunEntries_[static_cast<size_t>(i)];
      const size_t size = static_cast<size_t>(tree.MaximumKeySize());
      const size_t at = static_cast<size_t>(appendRunCount_) * size;
      if (entries.size() < at + size) entries.resize(std::max(2 * entries.size(), at + 64 * size));
      std::uint8_t* entry = entries.data() + at;
      if (at != 0 && KeyIsRecordID(tree.Layout())) {
        // The entry before this one differs from it only in the record ID
        // and the record's address: both records are live (the part is
        // present in both) and the rest of the key is zero either way.
        std::memcpy(entry, entry - size, size);
        std::memcpy(entry + udbkey::kHeaderSize + tree.Layout().KeyDataOffset(), rec + udbrec::kRecordID, 4);
        udbkey::SetKeyAddress(entry, address);
      } else {
        tree.MakeLeafEntry(rec, address, entry);
      }
    }
    header->SetLastRecordID(recordID);
    recordState_ = rsRead;
    KeepCurrentCopy(rec);
    SetTrailer(Rec(), static_cast<int>(++appendRunCount_), address);
    // Adds one after another with nothing read between them: the first
    // one's AfterChange left nothing for the next one's to do.
    if (!AddLeavesNothingToSettle()) AfterChange();
    recordMgr_.Blobs().MarkAllNotLoaded();
    return;
  }
  for (int i = 0; i < indexMgr_.Count(); ++i) {
    TIndexItem* index = indexMgr_.Items(i);
    InsertKey(*index, rec, address, index->Unique() || index->Primary());
    if (OnChangeStepForTest) Step("key " + index->IndexName());
  }
  header->SetLastRecordID(recordID);
  recordState_ = rsRead;
  KeepCurrentCopy(rec);
  RefreshDataSetIndex(address, true);
  AfterChange();
  recordMgr_.Blobs().MarkAllNotLoaded();
  lastAddOnRecord_ = CursorShowsNewRecord(address);
}

// An append run's batch.  AddRecordToPrivateTable decides per record what
// holds for the whole batch here, each for a reason that no step of the
// batch can undo:
// - the way in (open cursor, memory table, write bracket, no
//   auto-increment, no blobs, no range, filter or storage-order walk, the
//   insert privilege, the run itself): only an open or close, a bracket's
//   end, a definition change or a cursor setting changes them, and neither
//   the records' steps below nor the fill (which only writes RecBuf's
//   bytes) does any of those;
// - no key check: the run has no unique or primary index (BeginAppendRun),
//   and the batch adds no index;
// - each index's entry form (its key of the record ID alone or not) is its
//   layout's, which stays;
// - the blobs' marks: there are no blobs;
// - the settle after the add (AfterChange): a record's steps (RecBuf's
//   bytes, the record's store, the gathered entries, the header's last ID,
//   the change copy, which they leave in RecBuf's place) only make
//   AddLeavesNothingToSettle true, never false, so once it has held after
//   a record it holds after every later one.  It is asked after each
//   record until then.
// What does change from record to record is checked per record: a list's
// room for the entry, and whether the entry is the run's first (the record-ID
// key is copied from the one before it otherwise).
int TUdbDataSet::AddRecordsToPrivateTable(TRecordFill& fill) {
  int added = 0;
  if (!appendRun_ || !cursorOpen_ || !memory_ || !writeLocked_ || recordMgr_.FieldList().AutoIncFieldIndex() >= 0 ||
      recordMgr_.Blobs().Count() > 0 || rangeSet_ || FilterActive() || StorageOrderActive()) {
    while (fill.Fill()) {
      AddRecordToPrivateTable();
      ++added;
    }
    return added;
  }
  CheckPrivilegePresent(tableDef_->AccessMask(), kPrivInsert);
  PAYROLL_ASSERT(!recBuf_.empty(), "Add record. RecBuf not assigned");
  lastAddOnRecord_ = false;
  TTableHeader* header = tableDef_->Header();
  struct TIndexRun {
    TBTree* tree;
    std::vector<std::uint8_t>* entries;
    size_t size;
    size_t idAt;  // the record ID's place in a key of the ID alone, else 0
  };
  std::vector<TIndexRun> runs(static_cast<size_t>(indexMgr_.Count()));
  for (size_t i = 0; i < runs.size(); ++i) {
    TBTree& tree = indexMgr_.Items(static_cast<int>(i))->Tree();
    const size_t idAt = KeyIsRecordID(tree.Layout()) ? udbkey::kHeaderSize + tree.Layout().KeyDataOffset() : 0;
    runs[i] = {&tree, &appendRunEntries_[i], static_cast<size_t>(tree.MaximumKeySize()), idAt};
  }
  const size_t recordSize = static_cast<size_t>(RecordSize());
  bool settled = false;
  bool copyKept = false;
  while (fill.Fill()) {
    std::uint8_t* rec = Rec();
    const std::uint32_t recordID = header->LastRecordID() + 1;
    StampNewRecord(rec, recordID);
    if (OnChangeStepForTest) Step("blobs");
    const TUdbAddr address = recordMgr_.AppendRecord(rec);
    PAYROLL_ASSERT(address != 0, "Add record. RecAddr = 0");
    if (OnChangeStepForTest) Step("record");
    const size_t count = static_cast<size_t>(appendRunCount_);
    for (const TIndexRun& run : runs) {
      std::vector<std::uint8_t>& entries = *run.entries;
      const size_t size = run.size;
      const size_t at = count * size;
      if (entries.size() < at + size) entries.resize(std::max(2 * entries.size(), at + 64 * size));
      std::uint8_t* entry = entries.data() + at;
      if (at != 0 && run.idAt != 0) {
        std::memcpy(entry, entry - size, size);
        std::memcpy(entry + run.idAt, rec + udbrec::kRecordID, 4);
        udbkey::SetKeyAddress(entry, address);
      } else {
        run.tree->MakeLeafEntry(rec, address, entry);
      }
    }
    header->SetLastRecordID(recordID);
    recordState_ = rsRead;
    if (copyKept) {
      // KeepCurrentCopy's first call left nothing set aside, no edit read,
      // no slot and the copy at its size: only the bytes change.
      std::memcpy(currentCopy_.data(), rec, recordSize);
    } else {
      KeepCurrentCopy(rec);
      copyKept = true;
    }
    SetTrailer(rec, static_cast<int>(++appendRunCount_), address);
    if (!settled) {
      if (!AddLeavesNothingToSettle()) AfterChange();
      settled = AddLeavesNothingToSettle();
    }
    ++added;
  }
  return added;
}
