// TUdbFilterMgr: the filter manager of an engine table dataset - the
// dataset's filter hooks (UdbFilterHooks.h) served by TFilterMgr
// (FilterMgr.h) over the dataset's own cursor: its fields, its indexes
// (key ranges through FilterIndexRange.h), its record reads and its record
// filter.  Every TUdbDataSet owns one.
//
//   dataset.SetFilterMgr(std::make_unique<TUdbFilterMgr>());
//
// Record numbers while a filter is in force are positions in the filter's
// list.  Calls FilterMgr, FilterIndexRange, UdbDataSet.
#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "Udb/filter/FilterMgr.h"
#include "Udb/cursor/UdbFilterHooks.h"

class TIndexManager;
class TIndexItem;

// The index a filter searches for a condition on the field `fieldName`:
// the open one it leads, if a key range over it can stand for the
// condition; null otherwise.  A join's key walk lists with the same one.
TIndexItem* FilterIndexForField(TIndexManager& indexes, const AnsiString& fieldName);

class TUdbFilterMgr : public TUdbFilterHooks, private TFilterCursor {
 public:
  TUdbFilterMgr();
  ~TUdbFilterMgr() override;

  bool Active() const override { return mgr_.Active(); }
  void SetActive(bool active) override;
  const AnsiString& FilterText() const override { return mgr_.FilterText(); }
  TFilterOptions FilterOptions() const override { return mgr_.FilterOptions(); }

  void SetDataSet(TUdbDataSet* dataSet) override { dataSet_ = dataSet; }
  void SetRecBufSize(int size) override { mgr_.SetRecBufSize(size); }
  void SetRecordBuffer(std::uint8_t* buffer) override { buffer_ = buffer; }
  void SetFilterText(const AnsiString& text) override { mgr_.SetFilterText(text); }
  void SetFilterOptions(TFilterOptions options) override { mgr_.SetFilterOptions(options); }
  void SetIndexManager(TIndexManager* indexes) override { indexes_ = indexes; }
  void SetInQuery(bool inQuery) override { mgr_.SetInQuery(inQuery); }
  void Refresh(bool tableChanged) override { mgr_.Refresh(tableChanged); }

  bool FindPrepared() override { return mgr_.FindPrepared(); }
  bool WantsMasterList() override { return mgr_.WantsMasterList(); }
  bool ReadsEveryRecord() override { return mgr_.ReadsEveryRecord(); }
  void SetMasterList(std::vector<TScanMatch>&& records, int firstRecNo) override;
  void MergeRecordLists() override { mgr_.MergeRecordLists(); }

  TUdbAddr First(bool forward) override { return mgr_.First(forward); }
  TUdbAddr MoveBy(TUdbAddr address, int count) override { return mgr_.MoveBy(address, count); }
  TUdbAddr FindNearest(TUdbAddr address, int mode) override { return mgr_.FindNearest(address, mode); }
  bool Contains(TUdbAddr address) override { return mgr_.Contains(address); }
  bool StepInList(TUdbAddr address, int count, TUdbAddr& to) override { return mgr_.StepInList(address, count, to); }
  int Count() override { return mgr_.Count(); }
  int RecordNumberOf(TUdbAddr address) override { return mgr_.PositionOf(address); }
  void ListFrom(TUdbAddr address, size_t count, std::vector<TUdbAddr>& out) override {
    mgr_.ListFrom(address, count, out);
  }

  // Tests: how the root condition is answered and how many records the
  // last list read.
  TIndexLevel RootLevelForTest() const { return mgr_.RootLevelForTest(); }
  int RecordsReadForTest() const { return mgr_.RecordsReadForTest(); }

 private:
  // TFilterCursor over the dataset.
  const TFilterFieldInfo* FindFilterField(const AnsiString& name) const override;
  void CollectMasterList(std::vector<TFilterEntry>& master) override;
  bool FindIndexForField(int fieldIndex, TFilterIndex& index) override;
  void CollectIndexRange(const TFilterIndex& index, const TFilterKeyBound& low, const TFilterKeyBound& high,
                         std::vector<TRecAddr>& out) override;
  void ReadRecordAt(TRecAddr address) override;
  void ReadRecordsAt(const TRecAddr* addresses, size_t count, const std::function<void(size_t)>& each) override;
  Variant EvalFieldValue(int fieldIndex) override;
  int EvalFieldFloat(int fieldIndex, double& value) override;
  bool HasRecordFilter() override;
  bool AcceptRecord(TRecAddr address) override;
  TKeySortFunction KeyCompare() override;
  // The field of that name as the filter knows it, found in the dataset
  // when first asked for (see fields_); null when there is none.
  const TFilterFieldInfo* LookUpField(const AnsiString& name) const;
  // Whether the spare parse the filter holds for its text can serve this
  // activation: each field it named is the stored field of that name at
  // the same place with the same type and size, readable as the parse
  // found it (10624 as the parse would raise it, where it no longer is),
  // and the indexes it chose among are the items it analysed.
  bool SpareParseStands() const;

  TFilterMgr mgr_;
  TUdbDataSet* dataSet_ = nullptr;
  std::uint8_t* buffer_ = nullptr;
  TIndexManager* indexes_ = nullptr;
  // The fields a filter text named since the filter was last switched on:
  // a filter names a few of the table's fields, so only those are looked
  // up (a deque: the parse keeps pointers to them).
  mutable std::deque<TFilterFieldInfo> fields_;
  // The index items the parse made at the last activation analysed
  // (their manager and its items stamp).
  const TIndexManager* analysedIndexes_ = nullptr;
  std::uint64_t analysedStamp_ = 0;
  // Records read ahead for ReadRecordsAt, and their places.
  std::vector<std::uint8_t> ahead_;
  std::vector<std::uint8_t*> aheadPlaces_;
};
