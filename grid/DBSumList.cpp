/*
 * Keeps footer aggregates (sum, average, count) over a dataset's records as 64-bit integers scaled
 * by 10000, by listening to the dataset's open, close, edit, insert, post, cancel, delete and
 * scroll events. RecalcAll walks every record from First to Eof to rebuild the totals and then
 * returns the cursor to where it was. After that, edits adjust the totals in steps: AfterEdit and
 * AfterInsert remember the record's current contribution in OldValue/OldVariant, AfterPost swaps
 * it for the posted one, and BeforeDelete takes it away. For datasets without record numbers, with
 * virtual records on, one bookmark per record is also kept, and RecNo, SetRecNo, RecordCount and
 * IsSequenced answer from that list. While the owner is loading or destroying, or is designing
 * without designTimeActive_, activation waits, and OwnerLoaded performs it later.
 */
#include "grid/DBSumList.h"

#include <cmath>

#include "platform/core/AnsiText.h"
#include "platform/core/NumFormat.h"
#include "platform/data/Fields.h"

namespace {

// Every stored value is multiplied by this, so 1.5 is held as 15000 and a count of 3 as 30000.
constexpr std::int64_t kOne = 10000;  // one unit, scaled

// a + b; EOverflow instead of wrapping.
std::int64_t CheckedAdd(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_add_overflow(a, b, &r)) throw EOverflow("Footer sum out of range");
  return r;
}

// a - b; EOverflow instead of wrapping, as for CheckedAdd.
std::int64_t CheckedSub(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_sub_overflow(a, b, &r)) throw EOverflow("Footer sum out of range");
  return r;
}

// avgSum / count to the nearest integer (halves away from zero), 0 for no
// values.
std::int64_t Average(std::int64_t avgSum, int count) {
  if (count == 0) return 0;
  // The division is done in long double before rounding, so 25000 / 2 gives 12500, and 5 / 2 = 2.5
  // gives 3.
  return static_cast<std::int64_t>(std::llround(static_cast<long double>(avgSum) / count));
}

}  // namespace

std::int64_t ScaleSumValue(double value) {
  // 2^63 / 10000: larger magnitudes do not fit once scaled.
  constexpr double kLimit = 9.2233720368547758e18;
  double scaled = value * 10000.0;
  if (!std::isfinite(scaled) || std::fabs(scaled) >= kLimit)
    throw EOverflow("Footer sum value out of range: " + FloatToStr(value));
  return std::llround(scaled);
}

// ---------------------------------------------------------------------------
// TDBSum, TDBSumCollection

TDBSum::TDBSum(TCollection* collection) : TCollectionItem(collection) {
  // Only a TDBSumCollection is told that an item was made.
  if (auto* sums = dynamic_cast<TDBSumCollection*>(collection)) sums->ItemConstructed();
}

TDBSum::~TDBSum() {
  // The holder that kept a pointer to this item drops it before the item is gone.
  if (Footer) Footer->SumItemGone();
}

// Copies the operation, the field name and the stored OldValue and SumValue; AvgSum, Count and
// OldVariant are not copied.
void TDBSum::Assign(TPersistent* source) {
  if (auto* s = dynamic_cast<TDBSum*>(source)) {
    groupOperation_ = s->groupOperation_;
    fieldName_ = s->fieldName_;
    OldValue = s->OldValue;
    SumValue = s->SumValue;
    return;
  }
  TCollectionItem::Assign(source);
}

// Only a real change calls Changed, whose collection Update leads to a full RecalcAll.
void TDBSum::SetFieldName(const AnsiString& value) {
  if (value == fieldName_) return;
  fieldName_ = value;
  Changed(false);
}

void TDBSum::SetGroupOperation(TGroupOperation value) {
  if (value == groupOperation_) return;
  groupOperation_ = value;
  Changed(false);
}

TDBSumCollection::TDBSumCollection(TDBSumListProducer* producer)
    : TCollection(ItemClassOf<TDBSum>()), producer_(producer) {}

TPersistent* TDBSumCollection::GetOwner() const { return producer_; }

// Any item change recalculates everything, except while items are being constructed or while the
// owner is loading.
void TDBSumCollection::Update(TCollectionItem*) {
  if (constructing_) return;
  TComponent* owner = producer_->Owner();
  if (owner && owner->ComponentState().Contains(csLoading)) return;
  producer_->RecalcAll();
}

// ---------------------------------------------------------------------------
// TDBSumListProducer: activation

TDBSumListProducer::TDBSumListProducer(TComponent* owner)
    : owner_(owner), sumCollection_(std::make_unique<TDBSumCollection>(this)) {}

TDBSumListProducer::~TDBSumListProducer() {
  // Deactivate is virtual; this class's own version runs here.
  TDBSumListProducer::Deactivate();
  // Items must not call back into a half-destroyed producer.
  sumCollection_->BeginUpdate();
  sumCollection_.reset();
}

bool TDBSumListProducer::OwnerLoading() const {
  return owner_ && owner_->ComponentState().Contains(csLoading);
}

bool TDBSumListProducer::OwnerDesigning() const {
  return owner_ && owner_->ComponentState().Contains(csDesigning);
}

// Nothing is hooked or recalculated while the owner is being destroyed or loaded, or at design
// time unless designTimeActive_ is set.
bool TDBSumListProducer::Suspended() const {
  if (owner_ && owner_->ComponentState().Contains(csDestroying)) return true;
  return OwnerLoading() || (OwnerDesigning() && !designTimeActive_);
}

// active_ is stored even while suspended, so OwnerLoaded can activate later; deactivating also
// zeroes every item's values.
void TDBSumListProducer::SetActiveValue(bool value) {
  active_ = value;
  if (Suspended()) return;
  if (value) {
    Activate();
    RecalcAll();
  } else {
    Deactivate();
    ClearSumValues();
  }
}

// While suspended only the pointer is stored. Otherwise the hooks move: they are dropped from the
// old dataset and, if the list was active, added to the new one, followed by a recalculation.
void TDBSumListProducer::SetDataSet(TDataSet* value) {
  if (Suspended()) {
    dataSet_ = value;
    return;
  }
  if (value == dataSet_) return;
  bool wasActive = active_;
  SetActiveValue(false);
  dataSet_ = value;
  if (wasActive) SetActiveValue(true);
}

// With external recalculation on, RecalcAll zeroes the values, fires OnRecalcAll and stops,
// leaving the totals to that handler.
void TDBSumListProducer::SetExternalRecalc(bool value) {
  if (value == externalRecalc_) return;
  externalRecalc_ = value;
  RecalcAll();
}

// Turning this on rebuilds the bookmark list; turning it off makes RecNo and RecordCount use the
// dataset's own numbers again.
void TDBSumListProducer::SetVirtualRecords(bool value) {
  if (value == virtualRecords_) return;
  virtualRecords_ = value;
  if (value) RecalcAll();
}

void TDBSumListProducer::OwnerLoaded() {
  if (active_ && dataSet_) {
    Activate();
    RecalcAll();
  }
}

// Hooks once per activation. The dataset's master, if it has one, is hooked as well, so that a
// scroll of the master recalculates the detail sums.
void TDBSumListProducer::Activate() {
  if (dataSet_ == nullptr || hooked_) return;
  TDataSource* master = dataSet_->GetDataSource();
  masterDataSet_ = master ? master->DataSet() : nullptr;
  using P = TListenerPlace;
  hooks_.Add(dataSet_, kAfterOpen, P::BeforeHandler, [this](TDataSet*) { DoAfterOpen(); });
  hooks_.Add(dataSet_, kAfterClose, P::BeforeHandler, [this](TDataSet*) { DoAfterClose(); });
  hooks_.Add(dataSet_, kAfterEdit, P::AfterHandler, [this](TDataSet*) { DoAfterEdit(); });
  hooks_.Add(dataSet_, kAfterInsert, P::BeforeHandler, [this](TDataSet*) { DoAfterInsert(); });
  hooks_.Add(dataSet_, kAfterPost, P::BeforeHandler, [this](TDataSet*) { DoAfterPost(); });
  hooks_.Add(dataSet_, kAfterCancel, P::AfterHandler, [this](TDataSet*) { DoAfterCancel(); });
  hooks_.Add(dataSet_, kBeforeDelete, P::AfterHandler, [this](TDataSet*) { DoBeforeDelete(); });
  hooks_.Add(dataSet_, kAfterScroll, P::AfterHandler, [this](TDataSet*) { DoAfterScroll(); });
  if (masterDataSet_)
    hooks_.Add(masterDataSet_, kAfterScroll, P::AfterHandler,
               [this](TDataSet*) { DoMasterAfterScroll(); });
  hooked_ = true;
}

// Drops every listener and the bookmark list; calling it twice does nothing the second time.
void TDBSumListProducer::Deactivate() {
  if (!hooked_) return;
  hooks_.Clear();
  masterDataSet_ = nullptr;
  hooked_ = false;
  FreeVirtualBookmarks();
}

void TDBSumListProducer::ComponentRemoved(TComponent* component) {
  // component may be half destroyed: it is only compared, never cast.
  if (component == nullptr) return;
  if (masterDataSet_ && component == masterDataSet_) {
    hooks_.Forget(masterDataSet_);
    masterDataSet_ = nullptr;
  }
  // Losing the dataset itself unhooks everything and zeroes the values; losing only the master
  // drops that one hook.
  if (dataSet_ && component == dataSet_) {
    hooks_.Forget(dataSet_);
    hooks_.Clear();
    hooked_ = false;
    masterDataSet_ = nullptr;
    // Bookmark memory belongs to no dataset: it can be freed now.
    FreeVirtualBookmarks();
    dataSet_ = nullptr;
    ClearSumValues();
  }
}

void TDBSumListProducer::FreeVirtualBookmarks() {
  for (TBookmark b : virtualBookmarks_) TDataSet::FreeBookmark(b);
  virtualBookmarks_.clear();
}

// active_ is set before SetDataSet, which reattaches hooks only when active_ was true, so the copy
// ends hooked to the source's dataset if the source was active.
void TDBSumListProducer::Assign(TPersistent* source) {
  auto* s = dynamic_cast<TDBSumListProducer*>(source);
  if (s == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  SetActiveValue(s->active_);
  externalRecalc_ = s->externalRecalc_;
  sumCollection_->Assign(s->sumCollection_.get());
  SetDataSet(s->dataSet_);
  SumListChanged = s->SumListChanged;
  OnRecalcAll = s->OnRecalcAll;
}

// ---------------------------------------------------------------------------
// Aggregates

bool TDBSumListProducer::Participates(const TDBSum* item) const {
  // A count with no field counts every record; sum and average need a field.
  if (item->GroupOperation() != goCount && item->FieldName().empty()) return false;
  // An item naming a field the dataset lacks, or one it refuses its user,
  // stays 0 (its footer shows "0") instead of failing every edit of the
  // dataset.
  return item->FieldName().empty() || FieldOf(item) != nullptr;
}

// nullptr when the item names no field, or names one the dataset lacks or does not allow to be
// read.
TField* TDBSumListProducer::FieldOf(const TDBSum* item) const {
  if (item->FieldName().empty()) return nullptr;
  TField* f = dataSet_->FindField(item->FieldName());
  return f && dataSet_->FieldReadable(f) ? f : nullptr;
}

// Compares field names without regard to case and returns the first match.
TDBSum* TDBSumListProducer::FindSum(TGroupOperation operation, const AnsiString& fieldName) const {
  for (int i = 0; i < sumCollection_->Count(); ++i) {
    TDBSum* s = sumCollection_->Items(i);
    if (s->GroupOperation() == operation && AnsiCompareText(s->FieldName(), fieldName) == 0)
      return s;
  }
  return nullptr;
}

void TDBSumListProducer::Changed() {
  if (SumListChanged) SumListChanged(this);
}

void TDBSumListProducer::ClearSumValues() {
  for (int i = 0; i < sumCollection_->Count(); ++i) {
    TDBSum* s = sumCollection_->Items(i);
    s->SumValue = 0;
    s->OldValue = 0;
    s->AvgSum = 0;
    s->Count = 0;
  }
  Changed();
}

// Runs only when active, hooked, not suspended, and with an open dataset. It zeroes the values
// before the early returns below, so those returns leave every total at 0.
void TDBSumListProducer::RecalcAll() {
  if (Suspended() || !active_ || dataSet_ == nullptr || !dataSet_->Active() || !hooked_) return;
  ClearSumValues();
  virtualIndex_ = -1;
  if (OnRecalcAll) OnRecalcAll(this);

  // Finish runs on every exit after this point, exceptions included. It records the filter state
  // that DoAfterScroll compares against and tells listeners.
  struct Finish {  // step 4 runs whatever the walk did
    TDBSumListProducer* p;
    ~Finish() {
      p->savedFiltered_ = p->dataSet_->Filtered();
      p->savedFilter_ = p->dataSet_->Filter();
      p->recalculating_ = false;
      p->Changed();
    }
  } finish{this};
  if (externalRecalc_) return;

  // With virtual records the walk is needed for the bookmarks, even when no item participates.
  bool keepBookmarks = !dataSet_->IsSequenced() && virtualRecords_;
  bool needed = keepBookmarks;
  for (int i = 0; i < sumCollection_->Count() && !needed; ++i)
    needed = Participates(sumCollection_->Items(i));
  if (!needed) return;

  std::vector<TDBSum*> items;
  for (int i = 0; i < sumCollection_->Count(); ++i)
    if (Participates(sumCollection_->Items(i))) items.push_back(sumCollection_->Items(i));

  TControlsDisabler disabled(dataSet_);
  FreeVirtualBookmarks();
  recalculating_ = true;
  // The walk must not move the user's cursor: come back to the record the
  // dataset was on (the first one when it has gone meanwhile).
  struct Restore {
    TDataSet* ds;
    TBookmark mark;
    ~Restore() {
      try {
        if (mark && ds->Active() && ds->BookmarkValid(mark))
          ds->GotoBookmark(mark);
        else if (ds->Active())
          ds->First();
      } catch (...) {
        // The walk's own failure is the one to report.
      }
      TDataSet::FreeBookmark(mark);
    }
  } restore{dataSet_, dataSet_->IsEmpty() ? nullptr : dataSet_->GetBookmark()};

  dataSet_->First();
  while (!dataSet_->Eof()) {
    for (TDBSum* s : items) {
      TField* f = FieldOf(s);
      switch (s->GroupOperation()) {
        case goSum:
          if (!f->IsNull()) s->SumValue = CheckedAdd(s->SumValue, ScaleSumValue(f->AsFloat()));
          break;
        case goAvg:
          if (!f->IsNull()) {
            ++s->Count;
            s->AvgSum = CheckedAdd(s->AvgSum, ScaleSumValue(f->AsFloat()));
          }
          break;
        case goCount:
          // Without a field every record counts; with one, only non-null values count, so 3
          // records with one null give 20000.
          if (!(f && f->IsNull())) s->SumValue = CheckedAdd(s->SumValue, kOne);
          break;
      }
    }
    // One bookmark per record, in the walk's order.
    if (keepBookmarks) virtualBookmarks_.push_back(dataSet_->GetBookmark());
    dataSet_->Next();
  }
  // Average's rounding applies: 3 values totalling 10000 give 3333.
  for (TDBSum* s : items)
    if (s->GroupOperation() == goAvg) s->SumValue = Average(s->AvgSum, s->Count);
}

// ---------------------------------------------------------------------------
// Event work

void TDBSumListProducer::DoAfterOpen() {
  if (active_) RecalcAll();
}

// Closing zeroes the values but keeps the hooks, so the next open recalculates.
void TDBSumListProducer::DoAfterClose() {
  if (!active_) return;
  ClearSumValues();
  recalculating_ = false;
}

// Remembers the record's stored contribution before the user changes it: kOne or 0 for a count,
// the scaled value and the raw value for sum and average.
void TDBSumListProducer::DoAfterEdit() {
  if (!active_) return;
  for (int i = 0; i < sumCollection_->Count(); ++i) {
    TDBSum* s = sumCollection_->Items(i);
    if (!Participates(s)) continue;
    TField* f = FieldOf(s);
    if (s->GroupOperation() == goCount) {
      s->OldValue = f && f->IsNull() ? 0 : kOne;
    } else {
      s->OldValue = f->IsNull() ? 0 : ScaleSumValue(f->AsFloat());
      s->OldVariant = f->Value();
    }
  }
}

// If the new record has no bookmark yet, it is added to the list at post time instead.
void TDBSumListProducer::DoAfterInsert() {
  if (!active_) return;
  for (int i = 0; i < sumCollection_->Count(); ++i) {
    TDBSum* s = sumCollection_->Items(i);
    if (!Participates(s)) continue;
    // A new record contributes nothing until it is posted, whatever values
    // OnNewRecord gave it: AfterPost then adds all of its contribution.
    s->OldValue = 0;
    s->OldVariant = Variant::Null();
  }
  if (!dataSet_->IsSequenced() && virtualRecords_) {
    if (dataSet_->BookmarkAvailable())
      virtualBookmarks_.push_back(dataSet_->GetBookmark());
    else
      pendingInsert_ = true;
  }
}

// Replaces the old contribution with the posted one. For example, a sum of 50000 with OldValue
// 20000 and a posted 3.5 becomes 50000 - 20000 + 35000 = 65000. An average's count goes up when a
// null or empty old value becomes non-null, and down in the reverse case.
void TDBSumListProducer::DoAfterPost() {
  if (!active_) return;
  for (int i = 0; i < sumCollection_->Count(); ++i) {
    TDBSum* s = sumCollection_->Items(i);
    if (!Participates(s)) continue;
    TField* f = FieldOf(s);
    bool isNull = f && f->IsNull();
    switch (s->GroupOperation()) {
      case goSum: {
        std::int64_t v = CheckedSub(s->SumValue, s->OldValue);
        if (!isNull) v = CheckedAdd(v, ScaleSumValue(f->AsFloat()));
        s->SumValue = v;
        break;
      }
      case goAvg:
        if (!isNull) {
          if (s->OldVariant.IsNull() || s->OldVariant.IsEmpty()) ++s->Count;
          s->AvgSum = CheckedAdd(CheckedSub(s->AvgSum, s->OldValue), ScaleSumValue(f->AsFloat()));
        } else {
          if (!(s->OldVariant.IsNull() || s->OldVariant.IsEmpty())) --s->Count;
          s->AvgSum = CheckedSub(s->AvgSum, s->OldValue);
        }
        s->SumValue = Average(s->AvgSum, s->Count);
        break;
      case goCount:
        s->SumValue = CheckedSub(s->SumValue, s->OldValue);
        if (!isNull) s->SumValue = CheckedAdd(s->SumValue, kOne);
        break;
    }
    // The posted values are now the record's stored contribution.
    s->OldValue = 0;
    s->OldVariant = Variant::Null();
  }
  // Starting from the last found index, steps left past larger bookmarks and then right past
  // smaller ones, so the posted record lands between its neighbours.
  if (!dataSet_->IsSequenced() && virtualRecords_ && pendingInsert_) {
    TBookmark b = dataSet_->GetBookmark();
    int n = static_cast<int>(virtualBookmarks_.size());
    int i = virtualIndex_ >= 0 && virtualIndex_ < n ? virtualIndex_ : 0;
    while (i > 0 && dataSet_->CompareBookmarks(virtualBookmarks_[i - 1], b) > 0) --i;
    while (i < n && dataSet_->CompareBookmarks(virtualBookmarks_[i], b) < 0) ++i;
    virtualBookmarks_.insert(virtualBookmarks_.begin() + i, b);
    pendingInsert_ = false;
  }
  Changed();
}

void TDBSumListProducer::DoAfterCancel() { pendingInsert_ = false; }

// Subtracts the record's contribution before it leaves; a count with a field leaves it unchanged
// when the value is null.
void TDBSumListProducer::DoBeforeDelete() {
  if (!active_) return;
  // A record deleted while being edited leaves with its stored values,
  // which AfterEdit remembered; the edit buffer's values were never posted.
  bool editing = dataSet_->State() == dsEdit;
  for (int i = 0; i < sumCollection_->Count(); ++i) {
    TDBSum* s = sumCollection_->Items(i);
    if (!Participates(s)) continue;
    TField* f = FieldOf(s);
    bool isNull = editing ? (s->GroupOperation() == goCount
                                 ? s->OldValue == 0
                                 : s->OldVariant.IsNull() || s->OldVariant.IsEmpty())
                          : f && f->IsNull();
    std::int64_t value = 0;
    if (s->GroupOperation() != goCount)
      value = editing ? s->OldValue : (isNull ? 0 : ScaleSumValue(f->AsFloat()));
    switch (s->GroupOperation()) {
      case goSum:
        s->SumValue = CheckedSub(s->SumValue, value);
        break;
      case goAvg:
        s->AvgSum = CheckedSub(s->AvgSum, value);
        if (!isNull) --s->Count;
        s->SumValue = Average(s->AvgSum, s->Count);
        break;
      case goCount:
        if (f && isNull) break;
        s->SumValue = CheckedSub(s->SumValue, kOne);
        break;
    }
  }
  // Removes the deleted record's bookmark; the lookup bookmark is freed at once.
  if (!dataSet_->IsSequenced() && virtualRecords_) {
    TBookmark b = dataSet_->GetBookmark();
    int i = FindVirtualRecord(b);
    TDataSet::FreeBookmark(b);
    if (i >= 0) {
      TDataSet::FreeBookmark(virtualBookmarks_[i]);
      virtualBookmarks_.erase(virtualBookmarks_.begin() + i);
    }
  }
  Changed();
}

// A scroll recalculates only when Filtered or the filter text has changed since the last
// recalculation.
void TDBSumListProducer::DoAfterScroll() {
  if (!active_ || recalculating_) return;
  if (dataSet_->Filtered() != savedFiltered_ ||
      (dataSet_->Filtered() && dataSet_->Filter() != savedFilter_))
    RecalcAll();
}

// A scroll of the master changes the detail records, so every total is rebuilt.
void TDBSumListProducer::DoMasterAfterScroll() {
  if (active_ && !recalculating_) RecalcAll();
}

// ---------------------------------------------------------------------------
// Virtual records

int TDBSumListProducer::FindVirtualRecord(TBookmark bookmark) {
  int n = static_cast<int>(virtualBookmarks_.size());
  if (n == 0) return -1;
  // The search starts at the last found index and walks toward the bookmark. For example, with 5
  // entries, virtualIndex_ 2 and the entry there comparing greater, it tries 1, then 0. It gives
  // up at either end or as soon as the comparison changes sign.
  int i = virtualIndex_ < 0 || virtualIndex_ >= n ? 0 : virtualIndex_;
  int c = dataSet_->CompareBookmarks(virtualBookmarks_[i], bookmark);
  int step = c > 0 ? -1 : 1;
  while (c != 0) {
    i += step;
    if (i < 0 || i >= n) return -1;
    c = dataSet_->CompareBookmarks(virtualBookmarks_[i], bookmark);
    // Stepping past the place where the bookmark would be: not in the list.
    if ((step < 0 && c < 0) || (step > 0 && c > 0)) {
      virtualIndex_ = i;
      return -1;
    }
  }
  virtualIndex_ = i;
  return i;
}

// With virtual records, an empty dataset (Bof and Eof) also counts as numbered.
bool TDBSumListProducer::IsSequenced() {
  if (dataSet_ == nullptr) return false;
  if (dataSet_->IsSequenced()) return true;
  if (virtualRecords_ && active_)
    return !virtualBookmarks_.empty() || (dataSet_->Bof() && dataSet_->Eof());
  return false;
}

// The list position plus one; a record that is not found gives 0.
int TDBSumListProducer::RecNo() {
  if (dataSet_ == nullptr) return 0;
  if (!dataSet_->IsSequenced() && virtualRecords_ && active_) {
    TBookmark b = dataSet_->GetBookmark();
    int i = FindVirtualRecord(b);
    TDataSet::FreeBookmark(b);
    return i + 1;
  }
  return dataSet_->RecNo();
}

// Numbers are 1-based. Out of range values are ignored in virtual mode.
void TDBSumListProducer::SetRecNo(int value) {
  if (dataSet_ == nullptr) return;
  if (!dataSet_->IsSequenced() && virtualRecords_ && active_) {
    if (value >= 1 && value <= static_cast<int>(virtualBookmarks_.size()))
      dataSet_->GotoBookmark(virtualBookmarks_[value - 1]);
    return;
  }
  dataSet_->SetRecNo(value);
}

int TDBSumListProducer::RecordCount() {
  if (dataSet_ == nullptr) return 0;
  if (!dataSet_->IsSequenced() && virtualRecords_ && active_)
    return static_cast<int>(virtualBookmarks_.size());
  return dataSet_->RecordCount();
}

// ---------------------------------------------------------------------------
// TDBGridExSumList

TDBGridExSumList::TDBGridExSumList(TComponent* owner) : TDBSumListProducer(owner) {
  // Sums are kept at design time too, starting inactive.
  designTimeActive_ = true;
  SetActiveValue(false);
}

// At design time SetHooked is called instead of adding dataset listeners, so RecalcAll's hooked
// check passes without events being followed.
void TDBGridExSumList::Activate() {
  if (OwnerDesigning()) {
    SetHooked(true);
    return;
  }
  TDBSumListProducer::Activate();
}

void TDBGridExSumList::Deactivate() {
  if (OwnerDesigning()) {
    SetHooked(false);
    return;
  }
  TDBSumListProducer::Deactivate();
}
