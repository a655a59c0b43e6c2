// FilterMgr: the filter of one engine dataset.  TFilterMgr parses the
// filter text, decides which conditions the table's indexes can answer,
// builds the list of the record addresses that pass, and serves the
// dataset's navigation over that list (first, last, next, prior, move by a
// count, nearest, membership, count).  TPreparedFilters keeps the lists of
// the filter texts used while the filter stays prepared, so that switching
// back to one reads nothing; Unprepare and a change of query mode drop them.  OnFilterRecord is applied on top of the list, record by
// record, as navigation reaches it.
//
// What the manager needs of the table cursor is TFilterCursor: the fields,
// the master list (the records the dataset shows, in its current index
// order), an index search by key range, a record read by address, and the
// record-filter callback.
//
//   mgr.SetCursor(&cursor);  mgr.SetRecBufSize(n);
//   mgr.SetFilterText("Age > 30 and Dept = 'A'");  mgr.SetActive(true);
//   mgr.Rebuild(inQuery, tableChanged);
//   for (TRecAddr a = mgr.First(true); a; a = mgr.MoveBy(a, 1)) ...
//
// Index analysis, per condition item: olFull - the index ranges give the
// exact answer (no record is read); olPartial - they narrow the candidates,
// which are read in address order and evaluated; olNone - every record of
// the master list is a candidate.  AND: both full -> full, either not none
// -> partial.  OR: either none -> none, both full -> full, else partial.
//
// Order: outside a query the result keeps the master list's (the current
// index's) order; inside one it is in address order.
//
// Errors: 8581 "Cannot perform this operation on an active filter"
// (changing the buffer size while active), EAssertionFailed "Filter
// allocation error. Current Filter has not been assigned" (navigation
// before a list was built), 8581 "Error in filter find nearest in active
// query" (mode 0 inside a query); parse errors come from FilterExpr.h.
// Calls FilterEval, FilterExpr, UdbErrors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "Udb/filter/FilterEval.h"

// One end of a key range over the first key part of an index.  Keys are
// ordered as the index orders them, nulls lowest.
struct TFilterKeyBound {
  bool Open = true;       // no bound: from the index's first key / to its last
  Variant Value;          // Null stands for the null key
  bool Inclusive = true;
  // Strings: the bound is every key whose first length(Value) bytes compare
  // equal to Value (a LIKE prefix, "Sm*"); both ends carry it together.
  bool Prefix = false;
};

// An index a filter condition may use.
struct TFilterIndex {
  const void* Handle = nullptr;  // the cursor's own reference
  bool CaseInsensitive = false;  // of its first key part, when that is a string
};

// What the filter manager needs of the table cursor.
class TFilterCursor : public TFilterFields {
 public:
  // The records the dataset shows (its range applied), in the current
  // index's order, each with its 1-based position in that index.
  virtual void CollectMasterList(std::vector<TFilterEntry>& master) = 0;
  // The index whose first key field is field fieldIndex (FieldNo - 1).
  virtual bool FindIndexForField(int fieldIndex, TFilterIndex& index) = 0;
  // Appends the addresses of the records whose first key part lies within
  // [low, high] of the index, in index order.
  virtual void CollectIndexRange(const TFilterIndex& index, const TFilterKeyBound& low,
                                 const TFilterKeyBound& high, std::vector<TRecAddr>& out) = 0;
  // Reads the record at the address into the evaluation buffer.
  virtual void ReadRecordAt(TRecAddr address) = 0;
  // Puts the records at these ascending addresses into the evaluation
  // buffer one after another, calling each(k) while the k-th is there.  A
  // cursor may read them ahead together; this one reads each in turn.
  virtual void ReadRecordsAt(const TRecAddr* addresses, size_t count, const std::function<void(size_t)>& each) {
    for (size_t k = 0; k < count; ++k) {
      ReadRecordAt(addresses[k]);
      each(k);
    }
  }
  // Field fieldIndex of the evaluation buffer; Null for a null field.
  virtual Variant EvalFieldValue(int fieldIndex) = 0;
  // A float field of the evaluation buffer as TFieldFloatReader reads it;
  // -1 (read it through EvalFieldValue) unless the cursor knows better.
  virtual int EvalFieldFloat(int /*fieldIndex*/, double& /*value*/) { return -1; }
  // OnFilterRecord: whether one is assigned, and its verdict on a record.
  virtual bool HasRecordFilter() = 0;
  virtual bool AcceptRecord(TRecAddr address) = 0;
  // The table's string comparison (its sort order's).
  virtual TKeySortFunction KeyCompare() = 0;
};

class TPreparedFilter {
 public:
  AnsiString Text;
  // TPreparedFilters::HashOf(Text): a search compares texts only where the
  // hashes agree (a join switches among a few texts of one length that
  // differ only in their literal).
  std::size_t Hash = 0;
  TFilterOptions Options;
  std::vector<TRecAddr> List;
  // The text parsed and analysed, kept while another text is current so
  // that a switch back parses nothing (null until the filter leaves it).
  std::unique_ptr<TUdbExprParser> Evaluator;
  TExprTree Tree;
};

class TPreparedFilters {
 public:
  static std::size_t HashOf(const AnsiString& text);
  // Position of the entry with this text (hash = HashOf(text)) and these
  // options; -1 when none.
  int IndexOf(const AnsiString& text, std::size_t hash, const TFilterOptions& options) const;
  // Whether the entry at index (any number) is the one for these.
  bool Holds(int index, const AnsiString& text, std::size_t hash, const TFilterOptions& options) const;
  TPreparedFilter& Entry(int index) { return *entries_[static_cast<size_t>(index)]; }
  // A new, empty list for (text, options), replacing an entry with both;
  // answers its position.
  int Add(const AnsiString& text, std::size_t hash, const TFilterOptions& options);
  std::vector<TRecAddr>& List(int index) { return entries_[static_cast<size_t>(index)]->List; }
  int Count() const { return static_cast<int>(entries_.size()); }
  void Clear() { entries_.clear(); }
  // Bounds of the store: lists, and addresses in the lists kept besides
  // the one being added (256 K addresses, 1 MB).
  static constexpr size_t kMaxLists = 32;
  static constexpr size_t kMaxAddresses = 256 * 1024;

 private:
  std::vector<std::unique_ptr<TPreparedFilter>> entries_;
};

class TFilterMgr {
 public:
  TFilterMgr();
  ~TFilterMgr();
  TFilterMgr(const TFilterMgr&) = delete;
  TFilterMgr& operator=(const TFilterMgr&) = delete;

  // --- set-up (while not active, except the in-query flags) ---------------
  void SetCursor(TFilterCursor* cursor) { cursor_ = cursor; }
  int RecBufSize() const { return recBufSize_; }
  // 8581 while active.
  void SetRecBufSize(int size);
  const AnsiString& FilterText() const { return text_; }
  void SetFilterText(const AnsiString& text) {
    text_ = text;
    textHash_ = TPreparedFilters::HashOf(text_);
    keptAt_ = -1;
  }
  const TFilterOptions& FilterOptions() const { return options_; }
  void SetFilterOptions(const TFilterOptions& options) {
    options_ = options;
    keptAt_ = -1;
  }
  bool InQuery() const { return inQuery_; }
  // A change of the mode (and turning it off) drops the prepared lists.
  void SetInQuery(bool inQuery);

  // --- state ----------------------------------------------------------------
  bool Active() const { return prepared_; }
  // True: Prepare; False: Unprepare.
  void SetActive(bool value);
  // Parses the text ("1=1" when empty) and analyses it for index use.
  void Prepare();
  // Frees the evaluator and the tree; forgets the lists built from them,
  // the prepared lists included.  A filter that keeps a spare parse keeps
  // the one it was switched off with (see SetKeepsSpareParse).
  void Unprepare();
  // A cursor that can tell whether the fields and indexes a parse found
  // are still its own (the engine's table, between two statements) asks
  // the filter to keep, when it is switched off, the parse it ran with -
  // with no list - so that switching it on again with the same text and
  // options parses nothing.  Switched on, the filter takes a spare parse
  // of its text and options as it stands: the cursor judges it first and
  // drops it (DropSpareParse) when anything it was made from has changed.
  // Kept only where one parse served the whole time the filter was on, so
  // that the cursor's record of the fields looked up is that parse's.
  void SetKeepsSpareParse(bool keep) {
    keepsSpare_ = keep;
    if (!keep) spare_.reset();
  }
  // Whether a spare parse of the current text and options is kept.
  bool HoldsSpareParse() const;
  void DropSpareParse() { spare_.reset(); }
  void Refresh(bool clearPrepared);
  // When a list for the current text and options is kept, makes it current.
  bool FindPrepared();
  // The records the dataset shows, in its current index order, with their
  // positions; the dataset hands it over before MergeRecordLists.
  void SetMasterList(std::vector<TFilterEntry>&& master);
  // Whether MergeRecordLists reads the master list: outside a query it
  // gives the list its order; inside one only a condition no index helps
  // with, a complement ("<>") or an always-true item needs it.
  bool WantsMasterList() const;
  // Whether the prepared conditions leave every record a candidate (no
  // index narrows them): MergeRecordLists then reads the whole master list.
  bool ReadsEveryRecord() const { return tree_.RootLevel() == olNone; }
  // Builds the current list from the master list: index lists, then
  // evaluation of the candidates.
  void MergeRecordLists();
  // What the dataset runs when its filter must be built again: in-query
  // flag, refresh (dropping kept lists when the table changed), then a kept
  // list, or the master list from the cursor and a new list.
  // requires: active.
  void Rebuild(bool inQuery, bool tableChanged);

  // --- navigation (over the current list; 0 means none) --------------------
  TRecAddr First(bool forward);
  TRecAddr MoveBy(TRecAddr address, int count);
  // Modes: 0 before, 1 at or before, 2 at, 3 and 5 at or after, 4 after.
  TRecAddr FindNearest(TRecAddr address, int mode);
  bool Contains(TRecAddr address);
  // Contains(address) and MoveBy(address, count) with the address's place
  // found once, where no record filter judges the list: true with
  // MoveBy's answer; false when a record filter is on or the list does
  // not hold the address.
  bool StepInList(TRecAddr address, int count, TRecAddr& to);
  int Count();
  // 1-based position in the current list; 0 when absent.
  int PositionOf(TRecAddr address);
  // The address at a 1-based position; 0 outside the list.
  TRecAddr AddressAt(int position);
  // In a query the address itself; else its position in the current index.
  std::uint32_t RecordNumberOf(TRecAddr address) const;
  // The current list from address on, at most count addresses, into out
  // (emptied first); nothing when address is not in the list.  The list's
  // own entries: a record filter still judges each as navigation reaches it.
  void ListFrom(TRecAddr address, size_t count, std::vector<TRecAddr>& out) const;

  // Tests and benchmarks: how the root condition is answered, and how many
  // records the last build read.
  TIndexLevel RootLevelForTest() const { return tree_.RootLevel(); }
  int RecordsReadForTest() const { return recordsRead_; }

 private:
  // Unprepare without dropping the prepared lists (Prepare, Refresh); the
  // parsed filter stays with its text's kept list.
  void Release();
  // Makes the parsed filter kept with the current text's list current;
  // false when there is none.
  bool TakeParsed();
  // Makes the spare parse current when it is the current text's and
  // options'; false (and the spare dropped) otherwise.
  bool TakeSpare();
  // Drops the master list and the current list (kept lists stay).
  void ForgetLists();
  // Drops the kept lists and parses, and the places noted in them.
  void ClearKept() {
    preparedFilters_.Clear();
    keptAt_ = -1;
    parsedAt_ = -1;
  }
  TExprTreeItem* Analyse(TFilterItem* node);
  void AnalyseIndex(TExprTreeItem* item);
  void CollectItemList(TExprTreeItem* item);
  void CheckCurrent() const;
  bool Accepted(TRecAddr address);
  void SetCurrent(std::vector<TRecAddr>* list);
  int MasterPosition(TRecAddr address) const;

  TFilterCursor* cursor_ = nullptr;
  std::unique_ptr<TUdbExprParser> evaluator_;
  TExprTree tree_;
  // What evaluator_ was parsed from (the text may be changed before the
  // filter is prepared again).
  AnsiString parsedText_;
  std::size_t parsedHash_ = 0;
  TFilterOptions parsedOptions_;
  bool prepared_ = false;
  AnsiString text_;
  std::size_t textHash_ = TPreparedFilters::HashOf(AnsiString());
  TFilterOptions options_;
  int recBufSize_ = 1;
  bool inQuery_ = false;
  std::vector<TFilterEntry> master_;
  const std::unordered_map<TRecAddr, int>& MasterPos() const;
  const std::unordered_map<TRecAddr, int>& CurrentPos() const;
  mutable std::unordered_map<TRecAddr, int> masterPos_;  // address -> index in master_
  mutable bool masterPosValid_ = false;
  TPreparedFilters preparedFilters_;
  // Where TakeParsed found the current text's entry, for the FindPrepared
  // that follows it (a refresh's second search of the store for the same
  // text); -1 once the text, the options or the store change.
  int keptAt_ = -1;
  // Where the parse in hand came from (TakeParsed) or was added
  // (MergeRecordLists): Release looks there first.  Checked before use,
  // since the store may have changed since.
  int parsedAt_ = -1;
  std::vector<TRecAddr>* current_ = nullptr;
  mutable std::unordered_map<TRecAddr, int> currentPos_;  // address -> index in *current_
  mutable bool currentPosValid_ = false;
  // The index in *current_ of an address (-1: not there).  A walk asks for
  // the address it was last given several times a step (Contains, MoveBy,
  // PositionOf): that address and its index are kept, and answer while the
  // list holds the address at that index.
  int CurrentIndexOf(TRecAddr address) const;
  static constexpr size_t kShortList = 16;
  void Remember(TRecAddr address, int index) const {
    lastPosAddress_ = address;
    lastPos_ = index;
  }
  mutable TRecAddr lastPosAddress_ = 0;
  mutable int lastPos_ = -1;
  int recordsRead_ = 0;
  // The parse the filter was last switched off with, its lists gone.
  struct TSpareParse {
    AnsiString Text;
    std::size_t Hash = 0;
    TFilterOptions Options;
    std::unique_ptr<TUdbExprParser> Evaluator;
    TExprTree Tree;
  };
  std::unique_ptr<TSpareParse> spare_;
  bool keepsSpare_ = false;
  // Parses made or taken (Prepare, TakeSpare) since the filter was last
  // switched on.
  int preparesSinceActive_ = 0;
};
