// TUdbBaseTable: the engine cursor (TUdbDataSet) as a complete class-library
// dataset.  It fills every record operation of TDataSet - buffers,
// bookmarks, navigation, the edit cycle, field data in the native forms,
// blob streams, Locate/Lookup/FindRecord and filters - and is the common
// ancestor of the table component (TUdbTable) and of the query over the
// engine.
//
// Record buffer (one layout for every buffer of an open dataset):
//
//   offset                 size
//   0                      R = engine record + its 12-byte trailer
//                              (RecAddr, RecNo, KeyMarks; see UdbDataSet.h)
//   R                      1   spare
//   CalcOffset = R + 1     CalcFieldsSize(): per calculated field a flag
//                              byte (1 = has a value) then its data
//   InfoOffset             8   information: byte 4 buffer state (0
//                              unchanged, 1 edited, 2 new, 3 deleted),
//                              byte 5 bookmark flag
//   InfoOffset + 8         8   bookmark
//
// The bookmark is the engine's: the record address, then the record's id.
// Bookmarks order by address, then id: any two different bookmarks compare
// the same way in both directions, so sorted bookmark lists (the grid's
// selected rows) stay sorted.
//
// Date and time fields are stored as TDateTime doubles and handed out in
// the class library's native form (days, milliseconds, time-stamp ms).
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "Udb/UdbDataSet.h"
#include "platform/data/FieldDefs.h"

class TUdbBaseTable : public TUdbDataSet {
  PAYROLL_CLASS(TUdbBaseTable, TUdbDataSet)
 public:
  explicit TUdbBaseTable(TComponent* owner = nullptr);
  ~TUdbBaseTable() override;
  // Gives the pending change up; it succeeds when another connection's
  // lock keeps the table from being read (the window is put back from
  // what was read before the change).
  void Cancel() override;

  // The engine's bookmark calls beside the class library's.
  using TDataSet::GetBookmark;
  using TDataSet::SetBookmark;
  using TUdbDataSet::GetBookmark;
  using TUdbDataSet::SetBookmark;

  TIndexDefs* IndexDefs() const { return indexDefs_.get(); }
  void SetIndexDefs(TIndexDefs* value);
  // A form stores FieldDefs and IndexDefs only when the component keeps its
  // definitions (TUdbTable's StoreDefs) and the collection has items.
  virtual bool DefsStored() const { return false; }
  bool FieldDefsStored() const;
  bool IndexDefsStored() const;

  // Creates the table from FieldDefs and IndexDefs; the dataset must be
  // closed.
  bool CreateTable();
  // Opens without reading a record: the open shows no row (Eof and Bof,
  // the cursor before the first record) until the caller moves the table,
  // which reads as usual.  For a caller that always moves first (a query's
  // source table); the read at open would descend an index for nothing.
  void SetOpenUnread(bool value) { openUnread_ = value; }
  // On, a close keeps the table's default fields and field definitions,
  // and the next open takes them again when the stored fields give the
  // same definitions and rights as those they were made from (else the
  // fields are made anew, as always): for a caller that opens one table
  // again and again (a connection's kept statement tables, TUdbQuery).
  // The open still reads the definition from the file under its lock; only
  // the making of the field objects is saved.
  // The index manager's items are kept likewise (SetKeepIndexesClosed).
  void SetKeepFieldsClosed(bool value) {
    keepFieldsClosed_ = value;
    SetKeepIndexesClosed(value);
  }

  // Takes (true) or releases the table write lock.
  void LockTable(bool lock);
  bool TableWriteLocked() const { return tableLocked_; }

  // --- TDataSet ---
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& buffer) override;
  void GetBookmarkData(TRecordBuffer buffer, void* data) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override;
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode getMode, bool doCheck) override;
  // A walk's step onto a record the batch in hand holds goes straight to
  // the window; any other step takes GetRecord.
  bool GetNextRecord() override;
  int GetRecordSize() override;
  void InternalAddRecord(TRecordBuffer buffer, bool append) override;
  void InternalClose() override;
  void InternalDelete() override;
  void InternalFirst() override;
  void InternalGotoBookmark(void* bookmark) override;
  void InternalHandleException() override;
  void InternalInitFieldDefs() override;
  void InternalInitRecord(TRecordBuffer buffer) override;
  void InternalLast() override;
  void InternalOpen() override;
  void InternalPost() override;
  // InternalPost; privateTable: a new record goes in by AddRecordToPrivateTable.
  void PostActiveBuffer(bool privateTable);
  void StoreFieldData(TField* field, std::uint8_t* rec, const void* buffer);
  // A text field's value of `length` bytes (none of them zero) into the
  // record rec, whose field is still blank (all zero, as BlankRecBuf makes
  // it): the same bytes as StoreFieldData stores of the text ended by a
  // zero, without measuring the text again or clearing the field first.
  void StoreFieldText(TField* field, std::uint8_t* rec, const char* text, int length);
  void InternalSetToRecord(TRecordBuffer buffer) override;
  bool IsCursorOpen() override;
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) override;
  void SetBookmarkData(TRecordBuffer buffer, const void* data) override;
  void SetFieldData(TField* field, const void* buffer) override;
  bool GetFieldData(TField* field, void* buffer) override;
  // A text GetFieldData finds at a noted place, copied from the record up
  // to its first zero; others through GetFieldData.
  int ReadFieldText(TField* field, char* buffer, size_t& length) override;
  bool FieldReadable(const TField* field) const override;
  void CheckFieldReadable(const TField* field) const override;
  bool BookmarkValid(TBookmark bookmark) override;
  int CompareBookmarks(TBookmark a, TBookmark b) override;
  TStream* CreateBlobStream(TField* field, TBlobStreamMode mode) override;
  bool GetCurrentRecord(TRecordBuffer buffer) override;
  bool Locate(const AnsiString& keyFields, const Variant& keyValues, TLocateOptions options) override;
  Variant Lookup(const AnsiString& keyFields, const Variant& keyValues, const AnsiString& resultFields) override;
  void DataConvert(TField* field, const void* source, void* dest, bool toNative) override;
  void UpdateIndexDefs() override;
  void SetRecNo(int value) override;
  void Resync(TResyncMode mode) override;
  void SetFiltered(bool value) override;
  void SetFilterOptions(const TFilterOptions& value) override;
  void SetFilterText(const AnsiString& value) override;
  // As SetFilter on an open, filtered table, but the new text's first row
  // is not read: for a caller that moves to the first row itself at once
  // (a join level takes one text per left row, then walks from First).
  // Until that move the record buffers still hold the old text's rows.
  void SwitchFilterText(const AnsiString& value);
  // As SetFiltered(true), but no first row is read when the table shows
  // none (opened reading nothing): for a caller that moves to its first
  // row itself before it reads (a statement's scan goes to First).  The
  // window stays empty until that move; the filter is built once, here,
  // not again by the first move.  A table that shows a row moves as
  // SetFiltered does.
  void SwitchFilterOn();
  // Whether Next would find no row after the current one because the
  // filter's walk inside a query ends there: the table browses, its window
  // holds that one row, the cursor stands on it and it is the last entry
  // of the filter's list, which no record callback judges.  A join level
  // that walks its right table to the end is spared the step that finds
  // nothing.  False when anything else may decide the step.
  bool AtFilteredWalkEnd();
  // A join level's walk of the records whose text field holds the left
  // row's key (TUdbDataSet::StartJoinKeyWalk), in place of a filter text
  // per left row: each candidate stands alone in the window as the first
  // row of a walk from First would (true), or the dataset is at its end
  // (false).  StartJoinKeys answers -1, leaving the table as it was, when
  // the table cannot walk so: not browsing, a filter (text or record
  // callback), range or master in force, no usable index on the field, not
  // inside a query.  No scroll events fire (a query's own cursors have no
  // handlers).
  int StartJoinKeys(TField* field, std::string_view key, bool null);
  bool NextJoinKey();
  // As SetFiltered(false) and SetFilter(""), but the first row is not read:
  // for a caller done with the filtered rows (a statement whose scan has
  // ended) that moves before it reads again.  Until that move the record
  // buffers still hold the filtered walk's rows.
  void DropFilter();
  // For a statement that folds every row into number aggregates: the
  // values of `fields` (float fields of this table) in each record after
  // the one shown, in the order Next would give them, handed to `fold` a
  // run of `rows` records at a time (values[r * fields.size() + k] as
  // GetFieldData reads fields[k] of record r, a null as 0).  The table walks in storage order
  // (SetStorageOrder) with no filter, range or master; it shows a record
  // and does not move (its next step goes on after that record).  False,
  // having handed on nothing, when any of that does not hold or a field
  // is not one this way reads: the caller steps through the rows instead.
  bool FoldFloatsAfterCurrent(const std::vector<TField*>& fields,
                              const std::function<void(const double* values, size_t rows)>& fold);
  // For a walk that reads many numbers of every row: the places of
  // `fields` (float fields of this table) in the stored record, found once
  // by PrepareShownFloats, then ReadShownFloats reads the record shown:
  // values[k] as GetFieldData reads fields[k] (a null as 0).  Prepare is
  // false, having noted nothing, when a field is not one this way reads;
  // Read is false, having read nothing, when the table is not browsing a
  // record or has been closed since the places were found (the places
  // hold while the table stays open).  False: the caller reads through
  // the fields instead.
  class TShownFloats {
   public:
    size_t Count() const { return places_.size(); }

   private:
    friend class TUdbBaseTable;
    std::vector<std::pair<int, int>> places_;  // null flag's offset, value's offset
    std::uint64_t opening_ = 0;
  };
  bool PrepareShownFloats(const std::vector<TField*>& fields, TShownFloats& prepared) const;
  bool ReadShownFloats(const TShownFloats& prepared, double* values);
  // For a walk that copies fields of every row into rows of its own (a
  // query's result rows): each field's value as GetFieldData reads it, put
  // at `to` bytes into the caller's row in `width` bytes.  A text field (a
  // plain string, width at least its DataSize()) lands as its bytes up to
  // its first zero byte, then zeros to the width; a float field (8 bytes)
  // as its double.  A null leaves zeros and its bit in `present` clear.
  // The places are found once by PrepareShownFieldCopies, false having
  // noted nothing when a field is not of this table, not read that way,
  // or more than 64 are asked; CopyShownFields is false, having written
  // nothing, when the table is not browsing a record or has been closed
  // since.  False: the caller reads through the fields instead.
  struct TFieldCopy {
    const TField* field;
    size_t to;     // the value's offset in the caller's row
    size_t width;  // bytes the value fills there
  };
  class TShownFieldCopies {
   public:
    size_t Count() const { return places_.size(); }

   private:
    friend class TUdbBaseTable;
    struct TPlace {
      int nullFlag;    // the null flag's offset in the stored record
      int data;        // the value's offset in the stored record
      int sizeMarker;  // a text's length marker, 0 for a float
      int maxLength;   // a text's longest read: its stored size, cut to DataSize() - 1
      size_t to;
      size_t width;
    };
    std::vector<TPlace> places_;
    std::uint64_t opening_ = 0;
  };
  bool PrepareShownFieldCopies(const std::vector<TFieldCopy>& fields, TShownFieldCopies& prepared) const;
  bool CopyShownFields(const TShownFieldCopies& prepared, char* row, std::uint64_t& present);
  // A bulk load's rows (a query's result going into its table) stored
  // field by field into a blank record (BlankRecBuf): where each field
  // goes is found once for the load by PrepareLoadStores, and StoreLoadRow
  // then writes a row.  Field k takes values[k]: no value when it is null,
  // a text of lengths[k] bytes (none of them zero) when that is 0 or more,
  // as StoreFieldText takes it, else the field's native bytes, as
  // StoreFieldData takes them - the same bytes as those calls.  A field
  // that is no plain text or 4- or 8-byte number, a null, and a text
  // longer than its field holds go through those calls.  The places hold
  // while the table stays open.
  class TLoadStores {
   private:
    friend class TUdbBaseTable;
    enum class TKind : std::uint8_t { Call, Text, Bytes };
    struct TPlace {
      TField* field;
      TKind kind;
      int nullFlag;    // the null flag's offset in the record
      int data;        // the value's offset in the record
      int sizeMarker;  // a text's length marker
      int longest;     // the longest text, or a number's size
    };
    std::vector<TPlace> places_;
  };
  void PrepareLoadStores(const std::vector<TField*>& fields, TLoadStores& prepared) const;
  void StoreLoadRow(const TLoadStores& prepared, std::uint8_t* rec, const char* const* values, const int* lengths);
  void SetOnFilterRecord(const TFilterRecordEvent& value) override;

  // One step of a bulk load (the query's result table): in insert state,
  // stores the record being appended as Post does and begins the next one
  // in the same buffer as Append does, but leaves the window as it is: the
  // records before the new one are not read back after each record, and
  // no dataset event fires and no data link hears of it, since nobody
  // watches such a table while it fills.  The load ends with Cancel, which
  // drops the last, unfilled record and reads the window again.
  // privateTable: the table is a fresh memory table only the caller sees,
  // under a write bracket the caller holds (BeginWrite ... EndAccess) for
  // the whole load; the record goes in by AddRecordToPrivateTable.
  void PostAndAppendNext(bool privateTable = false);
  // The bulk load's field setting: a stored field of the record being
  // appended takes `buffer` (its native bytes; null clears it) and stores
  // it as SetData does, but with no read-only check, no validation and no
  // field-change event: the load's fresh table has no handlers, links or
  // calculated fields to hear of it.
  void SetLoadFieldData(TField* field, const void* buffer);

  // The buffer field reads and writes use in the current state (null when
  // there is none, e.g. browsing an empty dataset).  Browsing, the state of
  // nearly every read, is told inline.
  std::uint8_t* GetActiveRecBuf() {
    if (State() != dsBrowse) return OtherStateRecBuf();
    return IsEmpty() ? nullptr : reinterpret_cast<std::uint8_t*>(ActiveBuffer());
  }
  // Called when a master refresh is pending; descendants restrict the
  // cursor to the master's range.
  virtual void ApplyMasterRange() {}
  // The open's pending settle: the filter built again (unless the caller
  // has just built it), then the master's range.
  void SettleMasterRefresh(bool filterBuilt = false);
  // A record the cursor reached, into a window buffer: RecBuf's bytes, the
  // calculated fields, browsing state, the bookmark flag (GetRecord's end).
  void ShowRecord(TRecordBuffer buffer);

  // Buffer layout, valid while open.
  int InfoOffset() const { return infoOffset_; }
  static constexpr int kBufferStateByte = 4;
  static constexpr int kBookmarkFlagByte = 5;

 protected:
  // While the table fills FieldDefs or IndexDefs from the table itself;
  // a change then is no change of the definitions by the user.
  bool FillingDefs() const { return fillingDefs_ > 0; }
  class TFillingDefs {
   public:
    explicit TFillingDefs(TUdbBaseTable& t) : t_(t) { ++t_.fillingDefs_; }
    ~TFillingDefs() { --t_.fillingDefs_; }
    TFillingDefs(const TFillingDefs&) = delete;
    TFillingDefs& operator=(const TFillingDefs&) = delete;

   private:
    TUdbBaseTable& t_;
  };
  void ClearCalcFields(TRecordBuffer buffer) override;
  bool FindRecord(bool restart, bool goForward) override;
  bool GetCanModify() override;
  int GetRecordCount() override;
  int GetRecNo() override;
  void InternalCancel() override;
  void InternalEdit() override;
  void InternalInsert() override;
  void InternalRefresh() override;

  // Key mode of dsSetKey: 1 the key buffer, 2 a range buffer.
  enum : int { kKeyModeNone = 0, kKeyModeKey = 1, kKeyModeRange = 2 };
  int keyMode_ = kKeyModeNone;
  bool rangeSide_ = false;  // the range buffer written in key mode 2
  std::uint8_t* KeyBuffer() { return keyBuf_.data(); }
  bool masterRefreshPending_ = false;
  // Cursor position of GetRecord: 0 none, 1 stay on the current record,
  // 2 before the first record, 3 after the last.
  int position_ = 0;

  // Searches keyFields/keyValues with the best index; syncCursor moves to
  // the found record, else it stays in the filter buffer.
  bool LocateRecord(const AnsiString& keyFields, const Variant& keyValues, TLocateOptions options,
                    bool syncCursor);
  // Puts values (one or an array) into fields of buffer through the fields
  // themselves (in a temporary dsFilter state on the filter buffer).
  void RebuildEngineFilter();
  void DropPendingBlobs();

 private:
  bool ShowJoinKey(bool found);
  friend class TUdbBlobStream;
  int fillingDefs_ = 0;
  bool AcceptsRecord(const std::uint8_t* record);
  bool RecordFilterWanted() const override { return static_cast<bool>(OnFilterRecord()); }
  std::uint8_t* Info(TRecordBuffer buffer) const {
    return reinterpret_cast<std::uint8_t*>(buffer) + infoOffset_;
  }

  std::unique_ptr<TIndexDefs> indexDefs_;
  // SetKeepFieldsClosed: what the default fields were made from, per
  // stored field (the inputs of InitFieldDef and ApplyFieldPrivileges);
  // fieldsKept_: the fields present are this table's own default fields,
  // kept by its last close.
  struct TFieldSource {
    AnsiString name;
    TFieldType type = ftUnknown;
    bool required = false;
    bool variable = false;
    int userSize = 0;
    std::uint32_t rights = 0;
  };
  std::vector<TFieldSource> fieldSources_;
  // The shared field list fieldSources_ were noted from or last found to
  // fit, held so that no other list takes its address: a shared list is
  // never written, so the same list fits them again.
  std::shared_ptr<const TInternalFields> sourcesFrom_;
  bool keepFieldsClosed_ = false;
  bool fieldsKept_ = false;
  void NoteFieldSources();
  bool KeptFieldsFit();
  bool opened_ = false;
  bool openUnread_ = false;
  bool cursorIsOpen_ = false;
  bool tableLocked_ = false;
  int recSize_ = 0;  // R
  int calcOffset_ = 0;
  int infoOffset_ = 0;
  int bufferSize_ = 0;
  std::vector<std::uint8_t> filterBuf_, keyBuf_, spareBuf_;
  // Blob fields given a new value in the pending edit (the record manager
  // holds their content until the post).
  std::set<int> pendingBlobFields_;
  // Per stored field, noted on open: where a read finds the field when it
  // is a fixed-size number of at most storedSize bytes, or a text (its
  // length in the size marker, at most maxLength bytes), that this
  // connection may read (neither: the read takes the general way, which
  // also refuses a field the group may not read).  The field items, their
  // offsets and their privileges stay as they are while open.
  struct TFieldRead {
    int dataOffset = 0;
    int nullFlagOffset = 0;
    int storedSize = 0;
    int sizeMarkerOffset = 0;  // texts only
    int maxLength = 0;
    // A text's stored length in rec, cut to the field's size less its zero.
    int TextLength(const std::uint8_t* rec, int size) const;
  };
  std::vector<TFieldRead> fieldReads_;
  // The opening whose fieldReads_ are noted (0: none), numbered across
  // every table of the process, so that places found in one opening of
  // one table are never used in another opening or another table.
  std::uint64_t fieldReadsOpening_ = 0;
  // What a close left of fieldReads_, with the shared list and the table
  // kind they were noted from: the next opening on that same list takes
  // them instead of noting them again (rights and places are the list's).
  std::vector<TFieldRead> keptFieldReads_;
  std::shared_ptr<const TInternalFields> readsFrom_;
  bool readsInternal_ = false;
  void NoteFieldReads();
  // Whether GetFieldData reads `f` as an 8-byte double at its noted place
  // (a float data field of this table), with that place in `read`.
  bool NotedFloatRead(const TField* f, TFieldRead& read) const;
  // GetFieldData's general way: what fieldReads_ does not cover.
  bool GetOtherFieldData(TField* field, void* buffer);
  // GetActiveRecBuf in every state but browsing.
  std::uint8_t* OtherStateRecBuf();
  // A change given up: the buffer it was made in and, for an edit, that
  // buffer as the edit read it.  The window is read again after a cancel;
  // when another connection's lock keeps that read out, the window is put
  // back from these instead, so a cancel always succeeds.
  TRecordBuffer cancelledBuffer_ = nullptr;
  bool cancelledInsert_ = false;
  std::vector<char> editOriginal_;
  // Puts the window back without reading after a cancelled change (the
  // buffer it was made in, whether it was a new record, the edit's copy).
  void RestoreWindowAfterCancel(TRecordBuffer cancelled, bool inserted, const std::vector<char>& original);
};
