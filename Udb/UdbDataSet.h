// TUdbDataSet: the engine's cursor over one table of a connection
// (TUdbTableServices).  It owns the table's open definition, record
// manager, index manager and blob interface, one engine record buffer, the
// range bounds, the read-ahead buffer and the filter hooks, and it
// navigates, searches, reads and writes fields and adds, updates and
// deletes records with their index keys.  The base table dataset builds
// the class library's record operations on these calls; this class fills
// only GetNextRecord(s), GetPriorRecord(s), IsSequenced and Resync.
//
// Engine record buffer (RecBuf, FilterBuf, range bounds, every copy the
// base table keeps): RecordSize bytes exactly as stored (RecordFormat.h),
// then a 12-byte trailer of little-endian DWORDs:
//   +0  RecAddr   address of the stored record (0: not stored)
//   +4  RecNo     1-based position in the current index (or filter list)
//   +8  KeyMarks  0; in a search buffer >= 1: the null flags of key fields
//                 carry bound marks, 2 = lowest value, 4 = highest value
// Bookmark: 8 bytes, RecAddr then the record's RecordID (bytes 6-9).
//
// Access brackets.  Every operation that touches the table runs inside a
// read or write bracket: the table lock is taken, the table header is
// re-read and, when its write counter moved, cached state (index nodes,
// read-ahead, range bound positions, filter list) is dropped.  A write
// bracket writes the header once when it ends.  Brackets nest by flag: an
// operation ends only the bracket it began (TAccessBracket), also when an
// exception passes.
//
// Record changes are all or nothing.  AddRecord, RewriteRecord and
// DeleteRecord check keys and lengths before they write; once writing has
// begun, a failure undoes them: on a disk table outside a transaction the
// whole change runs in a page transaction of its own, so a failed write
// leaves no page of it in the file; inside the connection's transaction it
// runs under a savepoint of the transaction's pages, which a failure goes
// back to (the earlier changes stay); elsewhere (memory tables, a bracket
// the caller holds outside a transaction) the steps done are undone in
// reverse order.
//
// RecordState: 0 no current record, 1 RecBuf holds a record read from the
// table, 2 RecBuf was filled or changed by the caller.
//
// Errors: EUdbDatabaseError through the engine's raiser; the closed/open
// checks raise the class library's DatabaseError; internal checks raise
// EAssertionFailed.  Calls the table-level units, the connection's
// services and platform/data.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "Udb/UdbTableServices.h"
#include "Udb/UdbTypes.h"
#include "Udb/UnclearedAllocator.h"
#include "platform/data/Dataset.h"

class TFieldDef;
class TFieldDefs;
class TIndexDef;
class TIndexDefs;
class TRestructureFieldDefs;
class TRestructureIndexDefs;
class TStream;
class TStrings;
// The cursor's parts, declared only: their headers are the engine's own
// (Udb/<layer>/), included by the cursor's sources and the engine's tests.
class TBlobInterface;
class TIndexItem;
struct TReadAheadBufferItem;
class TIndexManager;
class TInternalFieldItem;
class TInternalFields;
class TReadAheadBuffer;
class TRecordMgr;
class TSearchFields;
class TTableDef;
class TUdbFilterHooks;

namespace udbcur {
constexpr int kTrailerSize = 12;
constexpr int kTrailerRecAddr = 0;
constexpr int kTrailerRecNo = 4;
constexpr int kTrailerKeyMarks = 8;
constexpr int kBookmarkSize = 8;
constexpr int kRangeKeySize = 500;
// Null-flag values of search and range buffers.
constexpr std::uint8_t kFlagNull = 0;
constexpr std::uint8_t kFlagValue = 1;
constexpr std::uint8_t kFlagLowest = 2;
constexpr std::uint8_t kFlagHighest = 4;
// Search modes.
enum : int { kLessThan = 0, kLessOrEqual = 1, kEqual = 2, kGreaterOrEqual = 3, kGreaterThan = 4, kNearest = 5 };
// Privilege bits of tables and fields.
constexpr std::uint32_t kPrivOpen = 8;
constexpr std::uint32_t kPrivAlter = 16;
constexpr std::uint32_t kPrivInsert = 256;
constexpr std::uint32_t kPrivDelete = 1024;
constexpr std::uint32_t kPrivRead = 2048;
constexpr std::uint32_t kPrivUpdate = 4096;
// Read-ahead directions.
enum : std::uint8_t { kAheadNone = 0, kAheadBackward = 1, kAheadForward = 2, kAheadCentred = 3 };
constexpr unsigned kReadAheadValidMs = 1000;
}  // namespace udbcur

// What RecBuf holds (RecordState).  RewriteRecord needs a record.
enum TUdbRecordState : std::uint8_t {
  rsNoRecord = 0,  // after open, close, a delete, or when nothing is current
  rsRead = 1,      // a record as read from the table (positioned, or inserted)
  rsChanged = 2,   // filled or changed by the caller (InitRecBuf, SetRecBuf, a field write)
};

// Progress of long table operations: percentage 0..100; set cancel to stop.
using TUpdateProgressProc = std::function<void(int percentDone, bool& cancel)>;
// Record filter: receives FilterBuf holding the candidate; true accepts.
using TRecordFilterProc = std::function<bool(const std::uint8_t* record)>;

// The restructure request (see InternalRestructureTable).
struct TRestructureDetails {
  TRestructureFieldDefs* NewFieldDefs = nullptr;
  TRestructureIndexDefs* NewIndexDefs = nullptr;
  TFieldDefs* DestFieldDefs = nullptr;
  TIndexDefs* DestIndexDefs = nullptr;
  bool AdjustAutoIncCounter = false;
  bool SetDefaultBlobSize = false;
  int NewDefaultBlobSize = 0;
  bool SetSortOrder = false;
  TSortOrder NewSortOrder = soANSI;
};

// What ReIndex did.
struct TReIndexResult {
  int Indexed = 0;              // records in the indexes
  std::vector<TUdbAddr> Skipped;  // records left out as duplicates
};

class TUdbDataSet : public TDataSet {
  PAYROLL_CLASS(TUdbDataSet, TDataSet)
 public:
  explicit TUdbDataSet(TComponent* owner);
  ~TUdbDataSet() override;

  // --- properties (setters require a closed cursor) ---
  const AnsiString& TableName() const { return tableName_; }
  void SetTableName(const AnsiString& v);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool v);
  bool Memory() const { return memory_; }
  void SetMemory(bool v);
  TUdbTableServices* DataBase() const { return dataBase_; }
  void SetDataBase(TUdbTableServices* db);
  TEncryptionLevel EncryptionLevel() const { return encryptionLevel_; }
  void SetEncryptionLevel(TEncryptionLevel v);
  const AnsiString& Version() const { return version_; }
  void SetVersion(const AnsiString&) {}
  TSortOrder SortOrder() const { return sortOrder_; }
  void SetSortOrder(TSortOrder v) { sortOrder_ = v; }
  int DefaultBlobSize() const { return defaultBlobSize_; }
  void SetDefaultBlobSize(int v) { defaultBlobSize_ = v; }
  // Records a fill of the read-ahead takes, as a new cursor has it.
  static constexpr int kDefaultReadAheadSize = 10;
  int ReadAheadSize() const { return readAheadSize_; }
  void SetReadAheadSize(int count) { readAheadSize_ = count; }
  bool ReadAheadActive() const { return readAheadActive_; }
  void SetReadAheadActive(bool on) { readAheadActive_ = on; }
  const AnsiString& IndexName() const { return indexName_; }
  void SetIndexName(const AnsiString& name);
  void SetOnRecordFilter(TRecordFilterProc proc) { onRecordFilter_ = std::move(proc); }
  // Storage order: while on, and while the cursor is on a disk table with
  // no filter and no range, First/Next/Prior/Last walk the live records in
  // the order of their addresses in the file instead of the current
  // index's order (for callers to whom the order is not observable, such
  // as a query's aggregate scan): neighbouring records share pages, so a
  // walk reads each page once.  Records are read in batches of
  // kStorageBatch under one read bracket, valid kReadAheadValidMs like the
  // read-ahead.  The table's record blocks are listed again whenever its
  // header counter moved (another connection's commit): a walk goes on
  // from the address it stands on, so a record that lives through the walk
  // is met exactly once, whatever is added or removed around it.  The
  // record number of a record met so is its block's position in the list.
  bool StorageOrder() const { return storageOrder_; }
  void SetStorageOrder(bool on);
  // The rest of a storage-order walk in one call, for a caller that reads
  // only each record's stored bytes (a statement folding a whole table into
  // its aggregates): every live record after the one at `after`, in the
  // order the walk's steps would give them, as the bytes RecBuf would hold
  // them.  It reads the walk's own batches (one read
  // bracket each, listed again when the header counter moved), so a record
  // that lives through it is met once; `visit` is given each batch's run of
  // records, `count` of them RecordSize() bytes apart.  The cursor keeps
  // the record it stands on and its next step goes on from there.  False,
  // having visited nothing, when the table does not walk in storage order
  // now.
  bool VisitStoredRecordsAfter(TUdbAddr after,
                               const std::function<void(const std::uint8_t* records, size_t count)>& visit);
  TUpdateProgressProc OnUpdateProgress;
  // Test hook: called after each step of a record change that wrote
  // something ("blobs", "record", "key <index>", "unkey <index>"); a test
  // throws from it to fail the change there.  Never set by the program.
  std::function<void(const AnsiString& step)> OnChangeStepForTest;

  TTableDef& TableDef() { return *tableDef_; }
  TRecordMgr& RecordMgr() { return recordMgr_; }
  TIndexManager& IndexMgr() { return indexMgr_; }
  TBlobInterface& BlobInterface() { return blobInterface_; }
  // The filter manager (a TUdbFilterMgr from the start); null keeps filters
  // off.
  TUdbFilterHooks* FilterMgr() const { return filterMgr_.get(); }
  void SetFilterMgr(std::unique_ptr<TUdbFilterHooks> mgr);
  bool FilterActive() const;
  // Whether the filter text, put in force now, would read every record of
  // the table to build its list: no index narrows its conditions, and the
  // table is a disk table with no range and no filter in force.  Inside a
  // query such a list holds its records in address order, the order of a
  // storage-order walk (SetStorageOrder), so a caller that judges every
  // record itself anyway may walk the table so instead and read each
  // record once.  Parse errors of the text pass on.
  bool FilterReadsEveryRecord(const AnsiString& text, TFilterOptions options);
  // Inside a query the walk goes by the filter's list as it was built: a
  // filter kept in force over several walks is checked against the table
  // before each, and built again when another connection changed it.
  void RecheckFilter();
  // A join level's walk of the records whose stored text field `fieldName`
  // holds the bytes `key` (null: the field's value is null), in place of a
  // filter text per left row.  The candidates are the records an index
  // whose first key part is that field lists under the key (an index that
  // ignores case lists every case variant too; an empty key lists every
  // record), in ascending address order - the order a filter's list has
  // inside a query - and the caller judges each candidate itself.  A null
  // key has none.  The lists of the keys met are kept for the statement and
  // taken again while the table header's write counter, looked at under a
  // read bracket at every start and step, is unchanged; a change builds the
  // list again and the walk goes on after the address it stood on.  False
  // from CanWalkJoinKeys: no such index, a memory table, a range, a filter
  // in force or outside a query - the caller filters as before.
  bool CanWalkJoinKeys(const AnsiString& fieldName);
  // The walk's first (Start) or next (Step) candidate read into RecBuf,
  // numbered by its position among the candidates; false when none is left.
  bool StartJoinKeyWalk(const AnsiString& fieldName, std::string_view key, bool null);
  bool StepJoinKeyWalk();
  // Forgets the kept lists (the statement is over).
  void EndJoinKeyWalks();
  // The table header's write counter as one read bracket finds it.  Every
  // change committed to the table by any connection moves it, and so does
  // this connection's own change inside a transaction (a rollback brings
  // back the counter with the rows).  0: the table keeps no counter (no
  // header), so nothing may be concluded from it.
  std::uint32_t ChangeStamp();
  // ChangeStamp for a caller that asks before each of many steps whether
  // the table changed: outside any bracket and transaction, the file's
  // counter is read alone (one read, no table lock), and when it is the
  // one this cursor's last bracket took up, nothing changed since and that
  // is the answer.  Otherwise a bracket takes the header up as ChangeStamp
  // does.  A commit of another connection that has ended is seen either
  // way; one under way is seen as before it or after it, as a bracket
  // begun a moment earlier or later would see it.
  std::uint32_t ChangeStampSinceLastLook();

  // --- checks ---
  bool CursorOpen() const { return cursorOpen_; }
  void CheckOpen() const;
  void CheckClosed() const;
  void CheckConnected() const;
  void CheckIndexesPresent() const;
  void CheckPrivilegePresent(std::uint32_t mask, std::uint32_t bit) const;
  static void ValidateObjectName(const AnsiString& name, const AnsiString& kind);
  bool IsReadOnlyByPrivilege() const;
  // Whether the group may read the stored field fieldIndex (its read bit);
  // the engine's internal tables are always readable.  The check raises
  // 10624 naming the field: a refused field is never read, searched,
  // filtered on or copied out, not only hidden.
  bool FieldIndexReadable(int fieldIndex) const;
  void CheckFieldIndexReadable(int fieldIndex) const;
  // CheckFieldIndexReadable for a caller that reads the field next: the
  // field's item the check looked up, or nullptr where none was (the
  // engine's internal tables).
  const TInternalFieldItem* CheckedFieldItem(int fieldIndex) const;
  // Field visibility and write access from the field privileges.
  void ApplyFieldPrivileges();
  void InitFieldDef(int fieldIndex, TFieldDef* fieldDef) const;

  // --- open and close ---
  void DataSetOpen();
  void CloseDataSet();
  // After a rollback: index caches dropped, and the table counts as changed
  // at its next bracket (the header's counter in memory is forgotten).
  void ResetIndexCaches();

  // --- access brackets ---
  void BeginRead();
  void BeginWrite();
  void BeginAccess(bool write);
  void EndAccess();
  bool ReadLocked() const { return readLocked_; }
  bool WriteLocked() const { return writeLocked_; }
  // Inside the connection's transaction a change's write bracket stays open
  // after the change (the transaction keeps the table's locks anyway), its
  // header written into memory only; the next access of this cursor goes on
  // under it, reading the header again only when another cursor of the
  // connection changed the table meanwhile.  The commit ends it, a rollback
  // drops it.
  bool KeptBracket() const { return keptBracket_; }
  // True when nothing needed taking up (the table unchanged since this
  // cursor's last bracket).
  bool ResumeKeptBracket();
  void DropKeptBracket();
  // A read bracket kept open between calls (a query's join reads its
  // right table once per left row): begun by the first call, it is let go
  // by YieldReadHold, by this cursor's own write, by its close, and by the
  // connection before it locks another table or starts a transaction, so
  // the cursor never holds it while it waits for another lock.  A call
  // after kReadHoldBound begins a new one: a writer waiting for the table
  // gets in, and its change is seen from there on.  Nothing is kept inside
  // a transaction (its locks stay anyway) or under a bracket already open.
  static constexpr std::chrono::microseconds kReadHoldBound{1000};
  void HoldReadBracket();
  // Ends the kept read bracket (expiredOnly: only one held past its bound).
  void YieldReadHold(bool expiredOnly = false);
  bool ReadHeld() const { return readHeld_; }
  // The table changed between the last two brackets.
  bool TableChanged() const { return headerStamp_ != prevHeaderStamp_; }
  void LockRecord(TUdbAddr address);
  void UnlockRecord(TUdbAddr address);
  void BeginBatch(std::uint8_t mode);
  void EndBatch();
  void ResetBatch();

  // --- record buffers ---
  const std::uint8_t* RecBuf() const {
    SettleRecBuf();
    return recBuf_.data();
  }
  TUdbRecordState RecordState() const { return recordState_; }
  void InitRecBuf(std::uint8_t* buf = nullptr);
  void SetRecBuf(const std::uint8_t* buf);
  // RecBuf's bytes are kept in buf (the caller leaves it as it is) until
  // the next record change has ended: should that change fail, RecBuf is
  // put back from buf instead of from a copy of its own.  Taken by that
  // change; nullptr: it copies.
  void KeepRecBufIn(const std::uint8_t* buf) { recBufKept_ = buf; }
  // A walk's step hands on the record from the batch's slot (the base
  // table's every row): inline; RecBuf's own bytes out of line.
  void GetRecBuf(std::uint8_t* buf) const {
    if (recBufAt_ == nullptr || !cursorOpen_) return GetOwnRecBuf(buf);
    // The record from the slot the step left it in, the trailer from RecBuf.
    const size_t size = static_cast<size_t>(RecordSize());
    std::memcpy(buf, recBufAt_, size);
    std::memcpy(buf + size, recBuf_.data() + size, udbcur::kTrailerSize);
  }
  int GetRecBufSize() const;
  void ReadRecordAt(TUdbAddr address, std::uint8_t* buf);
  // The records at these addresses, ascending, each into its buffer and
  // checked as ReadRecordAt checks one; neighbours may come in one read.
  void ReadRecordsAt(const TUdbAddr* addresses, int count, std::uint8_t* const* buffers);
  void InitSearchRecord(std::uint8_t* buf, bool markKeyFields);
  void InitLowRecord(std::uint8_t* buf);
  void InitHighRecord(std::uint8_t* buf);
  int GetFieldCount() const;
  TInternalFields& GetFields();
  int FieldIndexOf(const AnsiString& name) const;
  bool IsFieldNull(const std::uint8_t* buf, int fieldIndex) const;
  bool IsBlobField(int fieldIndex) const;
  static TUdbAddr TrailerAddress(const std::uint8_t* buf, int recordSize);
  static int TrailerRecNo(const std::uint8_t* buf, int recordSize);
  int RecordSize() const { return recBufSize_ - udbcur::kTrailerSize; }

  // --- bookmarks ---
  void GetBookmark(const std::uint8_t* buf, std::uint8_t* bookmark) const;
  void SetBookmark(std::uint8_t* buf, const std::uint8_t* bookmark) const;
  bool BookmarkIsValid(const std::uint8_t* bookmark);

  // --- moving (true on success; the record in RecBuf, RecordState 1) ---
  bool GotoFirst();
  bool GotoLast();
  bool GotoNext();
  // GotoNext when the batch in hand serves it: no storage-order walk asked
  // for (active or not: the flag is the cheap test, and the walks that set
  // it step their own way), no filter and no enclosing batch sends the step
  // another way, and the batch holds the next record.  False otherwise,
  // having changed only what GotoNext's own first look at the batch changes
  // (it looks again).
  bool StepForwardFromBatch() {
    if (storageOrder_ || batchDepth_ != 0 || !cursorOpen_ || FilterActive()) return false;
    return ReadFromReadAhead(2);
  }
  // GotoNext when the filter's walk inside a query steps onto a match the
  // batch of matches in hand holds (TakeFilterMatch's own hit): the next
  // entry of the filter's list as built, the batch standing.  False
  // otherwise, having changed only the filter list's remembered place
  // (StepInList's, which answers the same from any place), and GotoNext
  // takes its own way.
  bool StepForwardInFilterBatch();
  bool GotoPrior();
  bool MoveNext();
  bool MovePrior();
  bool SetToRecord(TUdbAddr address, const std::uint8_t* buf, bool reposition, bool checkSame);
  bool SetToBookmark(const std::uint8_t* bookmark);
  bool SetToRecBuf(const std::uint8_t* buf, bool reposition, bool checkSame);
  // The last SetToRecord with a buffer and reposition took the record from
  // the batch in hand, equal to that buffer's record byte for byte: RecBuf
  // differs from the buffer in its trailer alone.
  bool ReadMatchesBuffer() const { return readMatchesBuffer_; }
  // The record's address, or -1.
  std::int64_t DataSetSetRecNo(int recNo);  // TDataSet::SetRecNo is the class library's
  int GetRecNo(const std::uint8_t* buf);
  using TDataSet::GetRecNo;
  int GetRecordCount() override;
  TUdbAddr ReadRecordByKey(int mode, std::uint8_t* buf);
  // Positions the current index on the record at address and takes its
  // record number into the trailer.  cursorOnEntry: the caller's own
  // change has just left the current index's cursor on that entry (its
  // insert, or the search of an update that did not move the key), so the
  // search is skipped when the cursor does stand on it.
  void RefreshDataSetIndex(TUdbAddr address, bool cursorOnEntry = false);
  bool InternalFind(int mode, const AnsiString& indexName);
  // Puts the index's cursor on the entry that names the record at address
  // (numbered recNo when it was read) by stepping from where the cursor
  // stands, when that is near; false (the cursor anywhere) when it cannot,
  // and the caller searches the key instead.  Sound inside a bracket: the
  // nodes the cursor stands on are the file's (a change by anyone else
  // dropped them when the bracket began), and a record has one entry per
  // index: standing on the entry that names it is standing on its own.
  // Further away than maxSteps (by default where a search costs less than
  // the steps) it does not step.  Where it stepped, the cursor's record
  // number is recNo and steppedTo (if given) is set to it; where it stood
  // on the entry already, steppedTo is left as it was (the number unknown).
  bool StepCursorTo(TIndexItem& index, TUdbAddr address, int recNo, int maxSteps = 32, int* steppedTo = nullptr);
  bool InternalFindInRange(int mode, const AnsiString& indexName);
  bool CheckRange();
  // Which: 0 first, 1 from the current record, 2 last.
  bool FilterMove(int which, int step);
  // A query's forward step onto the filter match at address, from a batch
  // of the matches (see the definition); false: read it alone.
  bool TakeFilterMatch(TUdbAddr address);
  // The slot of the match at address in the batch of matches in hand,
  // while that batch stands; nullptr otherwise.
  TReadAheadBufferItem* FilterMatchInHand(TUdbAddr address);
  void CountAheadStreak(bool forward);
  // The fill's direction and time (and a memory table's store counts).
  void StampReadAhead(std::uint8_t direction);
  // justRead: the address of the record the caller has just read into
  // RecBuf in the same access bracket (0: none); it is copied, not read again.
  void FillReadAhead(int count, std::uint8_t direction, TUdbAddr justRead = 0);
  void CheckRecordOfEntry(TIndexItem& index, const std::uint8_t* record, const std::uint8_t* entryKey,
                          TUdbAddr address);
  // Which: 1 the record before, 2 after, 3 the current one.
  bool ReadFromReadAhead(int which);
  void TakeUpRecord(const std::uint8_t* record, int recNo, TUdbAddr address);
  void KeepCurrentCopy(const std::uint8_t* record);
  // The same, the copy left in the batch slot record (see currentCopyAt_).
  void KeepCurrentCopyAt(const std::uint8_t* record);
  // The change copy, copied out of the batch slot a walk's step left it in.
  std::vector<std::uint8_t>& CurrentCopy();
  // Called before a batch slot is written again or its room given back.
  void SettleCurrentCopy();
  void ForgetCurrentCopy();
  // The batch's room for records of this cursor and keys of its index.
  void InitReadAhead(int keySize);
  void InternalPrepareFilter();
  // Switches the filter to text/options (or off when both are empty and
  // no record filter is set), then rebuilds its list.
  void ActivateFilter(const AnsiString& text, TFilterOptions options, bool recordFilter);
  // Hands the text to the inactive filter manager and prepares it (parse,
  // index analysis).
  void PrepareFilterText(const AnsiString& text, TFilterOptions options);
  // Whether a record filter judges the records the filter's list holds:
  // without one every listed record passes unread.
  bool HasRecordFilter() const { return onRecordFilter_ && RecordFilterWanted(); }
  // The record filter's verdict on the record at address (read into
  // FilterBuf); true without a record filter.  Called by the filter manager.
  bool RecordFilterAccepts(TUdbAddr address);

  // --- field data and blobs ---
  int InternalGetFieldLength(int fieldIndex, const std::uint8_t* buf) const;
  void DataSetGetFieldDataFromRecBuf(int fieldIndex, bool& isBlank, void* dest, const std::uint8_t* buf) const;
  // A float field of the buffer as its stored double: 1 with the value, 0
  // when null, -1 when the field is not a float of eight bytes.
  int DataSetGetFloatFromRecBuf(const std::uint8_t* buf, int fieldIndex, double& value) const;
  void DataSetGetFieldDataFromRecBufAsVariant(const std::uint8_t* buf, int fieldIndex, Variant& value) const;
  void GetFieldStream(int fieldIndex, bool& isBlank, TStream* stream);
  // A blob field of buf, a record buffer of this table, as the record at
  // the buffer's address holds it now (see UdbDataSetRecords.cpp); the
  // caller holds a read bracket.  False when it is null.
  bool ReadBlobOfBuffer(const std::uint8_t* buf, int fieldIndex, TStream* out);
  void DataSetSetFieldData(int fieldIndex, int length, const void* data, bool setNull);
  void DataSetSetFieldDataToRecBuf(int fieldIndex, int length, std::uint8_t* buf, const void* data,
                                   bool setNull) const;
  void DataSetSetFieldDataToRecBufAsVariant(std::uint8_t* buf, int fieldIndex, const Variant& value) const;
  // Where a field's value lies in a record buffer: its item's offsets and
  // sizes, one entry per field index, gathered when the dataset opens (its
  // field list is assigned only there).  Every value set of a post reads
  // its field here instead of the item through the field map.
  struct TFieldStore {
    std::int32_t dataOffset = 0;
    std::int32_t nullFlagOffset = 0;
    std::int32_t sizeMarkerOffset = 0;  // 0: none
    std::int32_t fieldSize = 0;
    std::int32_t longest = 0;  // the longest value: a string keeps a byte of FieldSize spare
    bool variable = false;     // the size marker holds the value's length
    bool blob = false;
  };
  const TFieldStore& FieldStoreOf(int fieldIndex) const {
    PAYROLL_ASSERT(fieldIndex >= 0 && static_cast<size_t>(fieldIndex) < fieldStores_.size(),
                   "Invalid field index in GetField");
    return fieldStores_[static_cast<size_t>(fieldIndex)];
  }
  void DataSetSetFieldStreamFromRecBuf(std::uint8_t* buf, int fieldIndex, TStream* stream, bool setNull);
  // Writes the changed blobs of RecBuf into the blob storage (clearAll:
  // every blob becomes empty) and frees the chains they replace.
  void WriteBlobsToInterface(bool clearAll);

  // --- record changes ---
  void AddRecord(bool assignAutoInc);
  // Writes RecBuf over the stored record it was read from (errors name
  // "TUdbDataSet.UpdateRecord").  Named apart from the dataset's
  // UpdateRecord, which asks the bound controls to put their typed text
  // into the row: a caller holding a table must reach that one.
  void RewriteRecord();
  // Benchmark hook: false leaves out the comparison of the index counts
  // at open (on by default).
  static void SetIndexCountCheck(bool on) { indexCountCheck_ = on; }
  // On, a close keeps the index manager's items (definitions, key parts,
  // the trees' node rooms), and the next open takes them again when the
  // definition it reads under the table's lock gives the same indexes and
  // key parts; else they are made anew, as always.  Roots and depths are
  // read from the header at every open, and no node's bytes are kept.
  void SetKeepIndexesClosed(bool value) { keepIndexesClosed_ = value; }
  // The last RewriteRecord moved no key of any index: the current index's
  // cursor still stands where the record was, on it.
  bool LastUpdateKeptPlace() const { return lastUpdateKeptPlace_; }
  // The last AddRecord left the current index's cursor on the new record's
  // entry, with no range, filter or storage-order walk that could leave
  // the record out of what the cursor shows: RecBuf holds what a search
  // for it would read.
  bool LastAddLeftCursorOnRecord() const { return lastAddOnRecord_; }
  // AddRecord for a fresh memory table nobody else sees (a query's result
  // being filled), under a write bracket the caller holds for the whole
  // fill.  The record, its index entries, the header and the cursor end up
  // as AddRecord leaves them, without what cannot apply there: no change
  // bracket and no undo steps (a failure leaves the table half-changed:
  // the caller drops it), no key check of an index whose keys end in the
  // record ID (the ID is new, so the key is).  A table that is not such a
  // memory table, or has blobs, an auto-increment, a range, a filter or a
  // storage-order walk, or no bracket held, takes AddRecord.
  void AddRecordToPrivateTable();
  // Where AddRecordsToPrivateTable takes its records from.  Fill puts the
  // next record into RecBuf as a loader does (BlankRecBuf, then its fields
  // stored into that record) and is true, or is false having touched
  // nothing of this table when there is no further record to add.  It may
  // do nothing else to this table.
  class TRecordFill {
   public:
    virtual bool Fill() = 0;

   protected:
    ~TRecordFill() = default;
  };
  // AddRecordToPrivateTable for each record `fill` gives, until it gives
  // none; returns how many went in.  The records, index entries, header
  // and cursor end as those calls one by one would leave them; an append
  // run's records take the table's checks once for the whole batch.
  int AddRecordsToPrivateTable(TRecordFill& fill);
  // For such a fill of an empty table whose index keys arrive ascending
  // (a query's result: its only index numbers the rows in the order they
  // come): the records that AddRecordToPrivateTable stores from now on
  // gather their index entries instead of inserting each, and the indexes
  // are built from them in one pass when the write bracket ends
  // (EndAccess).  Until then nothing may search or walk the table, and the
  // cursor does not stand on the new records' entries.  Entries that turn
  // out not to ascend go in one by one at the end.  A table that
  // AddRecordToPrivateTable would not take, one with a unique or primary
  // index, or one not empty, fills as before.
  void BeginAppendRun();
  // True while such a run gathers its entries (to the bracket's end).
  bool InAppendRun() const { return appendRun_; }
  // RecBuf blanked (InitRecBuf) and handed to a loader that fills a new
  // record's fields in place and stores it by AddRecordToPrivateTable,
  // without a dataset buffer copied in and out per record.
  std::uint8_t* BlankRecBuf() {
    InitRecBuf();
    return Rec();
  }
  // 0, or -1 when buf is given and the stored record is no longer it.
  int DeleteRecord(const std::uint8_t* buf);

  // --- search, locate and ranges ---
  std::uint8_t* GetRangeBuffer(bool side);
  void ApplyRange(bool active);
  void CancelRange();
  bool RangeSet() const { return rangeSet_; }
  bool RangeNotEmpty() const { return rangeNotEmpty_; }
  bool MoveToRangeEnd(bool side);
  int GetRangeEndRecNo(bool side);
  int InternalSearchOnly(const std::uint8_t* buf, int mode, const AnsiString& indexName);
  bool FindFromBuffer(const std::uint8_t* buf, int mode, bool nearest, const AnsiString& indexName);
  bool FindRecordByKey(std::uint8_t* buf, bool exact);
  // options: bit 0 case-insensitive, bit 1 partial key.
  bool DoLocate(const AnsiString& indexName, std::uint8_t* searchBuf, bool gotoRecord, bool useNamedIndex,
                int options, std::vector<AnsiString>& fieldNames, std::uint8_t* resultBuf);
  int InternalCompareRecords(const std::uint8_t* buf1, const std::uint8_t* buf2, int& diffIndex,
                             bool caseInsensitive, bool partial, const TSearchFields& searchFields) const;
  void FindIndexForFields(const AnsiString& fieldNames, AnsiString& indexName) const;
  int GetVisibleIndexCount() const;
  void GetIndexDef(int index, TIndexDef* indexDef) const;
  void SetLocateMarks(std::uint8_t* buf, const AnsiString& indexName, const std::vector<AnsiString>& fieldNames,
                      bool highSide);
  // The records whose value of the index's first key field satisfies a
  // filter comparison, in index order: op is the filter node's operator
  // (1 is blank, 2 not blank, 3 =, 4 <>, 5 >, 6 <, 7 >=, 8 <=, 30 LIKE with
  // the pattern's literal prefix as constant, 31 IN); any other raises 8581.
  // For <> the list is that of = and complement is set.  Nulls satisfy
  // only "is blank".
  std::vector<TUdbAddr> CollectConditionAddresses(const AnsiString& indexName, int op,
                                                  const std::vector<Variant>& constants, bool& complement);

  // --- table operations ---
  void SetTableDef(TFieldDefs* fieldDefs, TIndexDefs* indexDefs);
  void SetTableDefFromRSDefs(TRestructureFieldDefs* fieldDefs, TRestructureIndexDefs* indexDefs);
  // keepForOpen: the next open of this (memory) table takes the definition
  // just made as it stands rather than clearing it and copying it back.
  void PrepareCreateTable(bool keepForOpen = false);
  TReIndexResult ReIndex(bool skipDuplicates);
  int CopyRawTableData(TUdbDataSet* dest);
  void EmptyTable();
  void InternalRestructureTable(const TRestructureDetails& details);

  // --- the class library's slots filled here ---
  bool IsSequenced() override;
  void Resync(TResyncMode mode) override;

 protected:
  // Whether the record filter can refuse a record at all; false spares
  // reading each record a filtered walk steps to once more for it.  The table component answers
  // whether its filter event is assigned.
  virtual bool RecordFilterWanted() const { return true; }
  bool GetNextRecord() override;
  bool GetPriorRecord() override;
  int GetNextRecords() override;
  int GetPriorRecords() override;
  // Raise 8577: the base table dataset fills them.
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode getMode, bool doCheck) override;
  void InternalClose() override;
  void InternalHandleException() override;
  void InternalInitFieldDefs() override;
  void InternalOpen() override;
  bool IsCursorOpen() override;

 private:
  // A new record's block header (ID, tag, live mark) and no bound mark left
  // standing as a value (AddRecord and the private-table append).
  void StampNewRecord(std::uint8_t* rec, std::uint32_t recordID);
  // Adds the record's key at address to the index (AddRecord's step).
  // searched: the check before the insert set the record's key as the
  // index's search key (FindKeyOf) and nothing searched that index since.
  void InsertKey(TIndexItem& index, const std::uint8_t* rec, TUdbAddr address, bool searched = false);
  // After an append: the current index's cursor stands on the new record's
  // entry and nothing (range, filter, storage-order walk) can hide it.
  bool CursorShowsNewRecord(TUdbAddr address);
  // EmptyTable inside its catalogue change.
  void InternalEmptyTable();
  bool MoveStep(bool forward);
  [[gnu::noinline]] bool MoveStepSearched(bool forward);
  bool StorageOrderActive() const;
  // Which: 0 first, 1 next, -1 prior, 2 last (storage order).
  bool StorageMove(int which);
  // Reads the batch of live records next to `from` in the direction (from
  // 0: from the table's first or last block).
  void FillStorageBatch(TUdbAddr from, bool forward);
  void FillStorageBatchBackward(std::ptrdiff_t last);
  void ForgetStorageWalk();
  friend class TAccessBracket;
  friend class TRecordChange;
  void InternalOpenDataSet();
  // fieldStores_ from the field list the record manager was opened with.
  void GatherFieldStores();
  // 8451 when the indexes count different numbers of records.
  void CheckIndexCounts();
  static inline bool indexCountCheck_ = true;
  bool keepIndexesClosed_ = false;
  void RefreshFromHeader(bool lockWasHeld = false);
  // heldBack: the caller knows the connection's transaction holds header
  // writes back (else it is asked when the header is dirty).
  void FlushHeader(bool heldBack = false);
  void AllocateBuffers();
  void FreeBuffers();
  std::uint8_t* Rec() {
    SettleRecBuf();
    return recBuf_.data();
  }
  // RecBuf's record bytes brought from the batch slot a step left them in.
  void SettleRecBuf() const {
    if (recBufAt_ != nullptr) TakeRecBufFromSlot();
  }
  void TakeRecBufFromSlot() const;
  void GetOwnRecBuf(std::uint8_t* buf) const;
  void ReadIntoRecBuf(TUdbAddr address, bool keepCopy);
  void SetTrailer(std::uint8_t* buf, int recNo, TUdbAddr address) const;
  TIndexItem* CurrentIndexOrNull() const;
  TIndexItem* IndexOrRaise(const AnsiString& name, const char* location) const;
  // The bound marks of buf per key part of index (a TKeyModifiers list),
  // in a list kept for them: valid until the next call.
  const std::vector<std::uint8_t>& BoundMarks(const TIndexItem& index, const std::uint8_t* buf) const;
  bool WithinRange(TIndexItem& index);
  int CompareWithRangeKey(TIndexItem& index, bool side);
  bool IsSameRecord(const std::uint8_t* a, const std::uint8_t* b) const;
  bool AcceptRecordAt(TUdbAddr address);
  // Notes the current record's copy as the record read again at address
  // (editRead_).
  void NoteEditRead(TUdbAddr address);
  const std::uint8_t* StoredRecordInHand(TUdbAddr address, const std::uint8_t* buf) const;
  std::uint8_t* StorageRecordOf(TUdbAddr address) const;
  // After a record's change: range flags, filter, read-ahead, header.
  // keptAt names a record changed in place (no key moved): the read-ahead
  // keeps its batch with that record's new content (every other record
  // and every record number is as it was).  updatedAt names an updated
  // record (its block stays where it was, keys moved or not): the
  // storage-order walk keeps its list and batch likewise.  Returns the
  // batch slot (read-ahead or storage) that now holds RecBuf's record, or
  // nullptr.
  const std::uint8_t* AfterChange(TUdbAddr keptAt = 0, TUdbAddr updatedAt = 0);
  int AheadCount(int count, std::uint8_t direction) const;
  void Step(const AnsiString& step);
  void CollectMasterList();
  // Table operations' helpers.
  void SetUpIndexManager();
  void RebuildIndexManager();
  void ReportProgress(int position, int count, int& lastPercent, bool& cancel);
  void WriteBlobs(bool clearAll, std::vector<TUdbAddr>& written, std::vector<TUdbAddr>& replaced);

  // Range helpers (UdbDataSetSearch.cpp).
  // The bound parts list of a range buffer (0 low, 1 exact, 2 high).
  std::vector<std::uint8_t> BoundParts(TIndexItem& index, const std::uint8_t* buf, bool side) const;

  std::unique_ptr<TTableDef> tableDef_;
  // The record manager, index manager, blob interface and read-ahead
  // buffer live together on the heap (UdbDataSet.cpp) for the cursor's
  // lifetime; the references are bound to them once, at construction.
  struct TParts;
  std::unique_ptr<TParts> parts_;
  TRecordMgr& recordMgr_;
  TIndexManager& indexMgr_;
  TBlobInterface& blobInterface_;
  TReadAheadBuffer& readAhead_;
  // RecBuf.  Its trailer is always here; its record bytes too, except
  // after a walk's step onto a record a batch holds: they stay in the
  // batch's slot (recBufAt_) until RecBuf is asked for (Rec, RecBuf), and
  // GetRecBuf hands them on from there.  A slot is never written again
  // before they are taken out (SettleCurrentCopy).
  mutable std::vector<std::uint8_t> recBuf_;
  mutable const std::uint8_t* recBufAt_ = nullptr;
  int recBufSize_ = 0;
  std::vector<std::uint8_t> filterBuf_;
  std::vector<std::uint8_t> acceptScratch_;  // AcceptRecordAt's read, kept for its storage
  std::vector<std::uint8_t> rangeStartRec_, rangeEndRec_;
  std::vector<std::uint8_t> rangeStartKey_, rangeEndKey_;
  std::vector<std::uint8_t> rangeStartParts_, rangeEndParts_;  // per key part: 0 low, 1 exact, 2 high
  std::vector<std::uint8_t> currentCopy_;  // the current record as last read (see currentCopyAt_)
  // A walk's step leaves the change copy where the record lies in its
  // batch (read-ahead or storage slot); it reaches currentCopy_ only when
  // asked for, or before that slot is written again.  Null: currentCopy_
  // is the copy.
  const std::uint8_t* currentCopyAt_ = nullptr;
  std::vector<std::uint8_t> keyScratch_;   // InsertKey's key of the record, kept for its storage
  std::vector<TFieldStore> fieldStores_;  // by field index (FieldStoreOf)
  // The shared field list fieldStores_ were gathered from, held so that no
  // other list takes its address: shared lists are never written, so an
  // open handed the same list again finds the stores as they are.
  std::shared_ptr<const TInternalFields> storesFrom_;
  mutable std::vector<std::uint8_t> boundMarks_;  // BoundMarks' list, kept for its storage
  bool atRangeStart_ = false;
  bool atRangeEnd_ = false;
  bool rangeSet_ = false;
  bool rangeNotEmpty_ = false;
  std::uint8_t batchMode_ = 0;
  int batchDepth_ = 0;
  std::uint32_t recordTag_ = 0;
  std::unique_ptr<TUdbFilterHooks> filterMgr_;
  TRecordFilterProc onRecordFilter_;
  bool readOnly_ = false;
  bool memory_ = false;
  bool cursorOpen_ = false;
  // Set by PrepareCreateTable(true), spent by the next DataSetOpen.
  bool madeDefStands_ = false;
  TUdbTableServices* dataBase_ = nullptr;
  bool registered_ = false;
  AnsiString tableName_;
  bool readLocked_ = false;
  bool writeLocked_ = false;
  bool lockHeld_ = false;
  bool keptBracket_ = false;
  // While Resync fills the window, a read bracket begun inside is kept to
  // its end (readEndHeld_: one was begun and its end put off).
  bool holdReads_ = false;
  bool readEndHeld_ = false;
  // HoldReadBracket's bracket, since when, and how many accesses run
  // inside it now (the connection does not end it under them).
  bool readHeld_ = false;
  int readHeldUses_ = 0;
  std::chrono::steady_clock::time_point readHeldSince_{};
  TUdbRecordState recordState_ = rsNoRecord;
  bool lastUpdateKeptPlace_ = false;
  // The change ending now wrote no index and went on under the bracket
  // this cursor kept, with nothing ended on the table since: the header's
  // roots are the trees' still (the last bracket's end wrote them), and
  // FlushHeader leaves them.
  bool rootsStand_ = false;
  bool lastAddOnRecord_ = false;
  // BeginAppendRun: the gathered leaf entries, one list per index.
  bool appendRun_ = false;
  std::uint32_t appendRunCount_ = 0;
  std::vector<std::vector<std::uint8_t>> appendRunEntries_;
  void FinishAppendRun();
  // Whether AfterChange() after an add (no record kept or updated) would
  // change nothing: no range or filter to judge, nothing to settle, no
  // batch or storage walk to forget, the header already marked.
  bool AddLeavesNothingToSettle() const;
  // RewriteRecord's work buffers, kept between posts: the stored record
  // before the change, which indexes' keys moved, the two keys compared.
  std::vector<std::uint8_t> rewriteOld_;
  std::vector<std::uint8_t> rewriteMoved_;  // one byte per index: 1 when its key moved
  std::vector<std::uint8_t> rewriteOldKey_, rewriteNewKey_;
  // The storage of a record change's saved copies (RecBuf, the current
  // record, the table header), lent to each change and given back.
  std::vector<std::uint8_t> changeSpares_[3];
  // KeepRecBufIn's buffer, until a change takes it.
  const std::uint8_t* recBufKept_ = nullptr;
  // While the outermost record change runs and the current record's copy
  // is as it was at the change's start: where that copy is set aside
  // (swapped, not copied) before it is first overwritten.  nullptr once
  // set aside and outside a change.
  std::vector<std::uint8_t>* copyBeforeChange_ = nullptr;
  bool changeRunning_ = false;
  // The current record's copy is about to change: a running change keeps
  // it as it was first.
  void SetAsideCurrentCopy();
  // The record last read again by SetToRecord (an edit's read under its
  // lock) while this cursor kept its bracket inside the connection's
  // transaction: its address (0: none) and the table's count of the
  // connection's record changes at the read (see RewriteRecord).  Its
  // bytes are the current record's copy: every other overwrite of that
  // copy forgets the read (KeepCurrentCopy).
  TUdbAddr editRead_ = 0;
  std::uint64_t editReadChanges_ = 0;
  bool readMatchesBuffer_ = false;  // ReadMatchesBuffer
  // The next InternalFind (equal) finds the record whose trailer RecBuf
  // holds where the searched index's cursor stands: it steps to it instead
  // of searching (as in a batch of mode 2).  Taken by that call.
  bool searchOnEntry_ = false;
  // Set by a step of a memory table's walk for the search it makes: the
  // index cursor standing on the record in hand steps on from there.
  bool stepFromHand_ = false;
  // Set by a delete for the search that places the cursor after it: when
  // the current index's cursor still stands on a key after the deleted
  // record's (the delete's own placing), that key is the one the search
  // would find.  Taken by that call.
  bool searchAfterDeleted_ = false;
  AnsiString indexName_;
  // A join level's key walk (StartJoinKeyWalk); null until the first.
  struct TJoinKeyWalk;
  std::unique_ptr<TJoinKeyWalk> joinKeyWalk_;
  bool ShowJoinKeyCandidate();
  std::uint32_t headerStamp_ = 0;
  std::uint32_t prevHeaderStamp_ = 0;
  // A memory table's header interface and its change count at this
  // cursor's last read of the header (RefreshFromHeader).
  const void* headerIOSeen_ = nullptr;
  std::uint64_t headerIOChanges_ = 0;
  TSortOrder sortOrder_ = soANSI;
  int defaultBlobSize_ = kDefaultBlobSize;
  AnsiString version_;
  TEncryptionLevel encryptionLevel_ = encNone;
  std::vector<TUdbAddr> aheadAddresses_;  // a fill's records to read, and where they go
  std::vector<std::uint8_t*> aheadBuffers_;
  std::uint8_t readAheadDirection_ = udbcur::kAheadNone;
  bool readAheadActive_ = false;
  int readAheadSize_ = kDefaultReadAheadSize;
  // The batch was brought up to date with this connection's own changes
  // since it was filled: the header write at the bracket's end leaves it.
  bool aheadCurrent_ = false;
  // Batches a walk used up in a row in one direction (see AheadCount).
  int aheadStreak_ = 0;
  // The batch holds filter matches in the filter's order (TakeFilterMatch):
  // no index walk steps through it.
  bool filterAhead_ = false;
  std::uint8_t lastFillDirection_ = udbcur::kAheadNone;
  static constexpr int kAheadDoublings = 6;
  static constexpr int kAheadBytes = 256 * 1024;
  std::uint64_t readAheadStamp_ = 0;
  // A memory table's batch holds while neither its record store nor its
  // index store has changed since the fill (MemoryAheadStands): another
  // cursor of this connection writing the table is seen at the next step.
  struct TMemoryAheadStamp {
    const void* records = nullptr;
    const void* nodes = nullptr;
    std::uint64_t recordChanges = 0;
    std::uint64_t nodeChanges = 0;
  };
  TMemoryAheadStamp memoryAhead_;
  TMemoryAheadStamp MemoryStoresNow() const;
  bool MemoryAheadStands() const;
  // A disk table's batch holds within kReadAheadValidMs of its fill, and
  // past that while a read bracket finds the table as the fill left it.
  bool DiskAheadStands();
  // Empties the read-ahead; false, for the step that found it stale.
  [[gnu::noinline]] bool DropReadAhead();
  [[gnu::noinline]] bool DiskAheadRenewed();
  bool autoIncSwitchedOff_ = false;
  // The storage-order walk (see SetStorageOrder).
  static constexpr int kStorageBatch = 1024;
  bool storageOrder_ = false;
  bool storageListed_ = false;
  std::uint32_t storageStamp_ = 0;        // header counter when listed
  std::vector<TUdbAddr> storageBlocks_;   // every record block, ascending
  std::vector<TUdbAddr> storageBatch_;    // live records read, ascending
  std::vector<int> storageBatchNo_;       // their positions in storageBlocks_, 1-based
  // Bytes that a resize leaves as they are: a batch's room is written by
  // the reads before anything looks at it, so it is not cleared first (a
  // walk's first batch would otherwise clear over 400 KB each time a
  // statement opens its table).  The room is lent from the engine's work
  // memory, which keeps such rooms' pages for the next statement instead
  // of taking new ones from the system for every statement.
  static void* TakeWorkRoom(std::size_t bytes);
  static void GiveWorkRoom(void* room, std::size_t bytes) noexcept;
  std::vector<std::uint8_t, TUnclearedAllocator<std::uint8_t, TakeWorkRoom, GiveWorkRoom>> storageRecords_;  // their bytes, RecordSize each; room for a batch
  std::uint64_t storageBatchTime_ = 0;
  size_t storageAt_ = 0;                  // the batch entry last given
  std::vector<std::uint8_t*> storageBuffers_;  // a batch's places, for its read
  // While this dataset receives a copy: destination field -> source field
  // ("" for a new field), and the records whose values did not convert.
  std::map<AnsiString, AnsiString> copySourceNames_;
  int copyLosses_ = 0;
};
