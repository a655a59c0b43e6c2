// FilterMgr: see FilterMgr.h.
#include "Udb/filter/FilterMgr.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_set>

#include "Udb/UdbErrors.h"
#include "platform/core/Exceptions.h"

namespace {

using udberr::kInternal;
constexpr const char* kNoCurrentFilter = "Filter allocation error. Current Filter has not been assigned";

bool IsCondition(const TFilterItem* node) {
  return node && (node->NodeClass == nodeUNARY || node->NodeClass == nodeBINARY ||
                  node->NodeClass == nodeCOMPARE);
}

TFilterKeyBound Bound(const Variant& value, bool inclusive, bool prefix = false) {
  TFilterKeyBound b;
  b.Open = false;
  b.Value = value;
  b.Inclusive = inclusive;
  b.Prefix = prefix;
  return b;
}

}  // namespace

// --- TPreparedFilters ------------------------------------------------------------

std::size_t TPreparedFilters::HashOf(const AnsiString& text) {
  return std::hash<AnsiString>()(text);
}

bool TPreparedFilters::Holds(int index, const AnsiString& text, std::size_t hash, const TFilterOptions& options) const {
  if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return false;
  const TPreparedFilter& e = *entries_[static_cast<size_t>(index)];
  return e.Hash == hash && e.Options == options && e.Text == text;
}

int TPreparedFilters::IndexOf(const AnsiString& text, std::size_t hash, const TFilterOptions& options) const {
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i]->Hash == hash && entries_[i]->Options == options && entries_[i]->Text == text)
      return static_cast<int>(i);
  return -1;
}

int TPreparedFilters::Add(const AnsiString& text, std::size_t hash, const TFilterOptions& options) {
  auto entry = std::make_unique<TPreparedFilter>();
  entry->Text = text;
  entry->Hash = hash;
  entry->Options = options;
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (Holds(static_cast<int>(i), text, hash, options)) {
      entries_[i] = std::move(entry);
      return static_cast<int>(i);
    }
  }
  // A join sets one text per left row: the oldest lists go, so that the
  // store stays small (the search is linear) whatever the row count.
  size_t kept = 0;
  for (const auto& e : entries_) kept += e->List.size();
  while (!entries_.empty() && (entries_.size() >= kMaxLists || kept > kMaxAddresses)) {
    kept -= entries_.front()->List.size();
    entries_.erase(entries_.begin());
  }
  entries_.push_back(std::move(entry));
  return static_cast<int>(entries_.size()) - 1;
}

// --- TFilterMgr: state ------------------------------------------------------------------

TFilterMgr::TFilterMgr() = default;
TFilterMgr::~TFilterMgr() = default;

void TFilterMgr::SetRecBufSize(int size) {
  if (prepared_)
    UdbDatabaseError(kInternal, "TFilterMgr.SetRecBufSize",
                     "Cannot perform this operation on an active filter");
  recBufSize_ = size;
}

// The null rules differ inside a query: lists made under the other mode
// answer another question.
void TFilterMgr::SetInQuery(bool inQuery) {
  const bool changed = inQuery != inQuery_;
  inQuery_ = inQuery;
  if (evaluator_) evaluator_->SetInQuery(inQuery);
  if (changed || !inQuery) {
    SetCurrent(nullptr);
    ClearKept();
  }
}

void TFilterMgr::SetActive(bool value) {
  if (value) {
    preparesSinceActive_ = 0;
    if (!TakeSpare()) Prepare();
  } else {
    Unprepare();
  }
}

bool TFilterMgr::HoldsSpareParse() const {
  return spare_ && spare_->Hash == textHash_ && spare_->Options == options_ && spare_->Text == text_;
}

bool TFilterMgr::TakeSpare() {
  if (!HoldsSpareParse()) {
    spare_.reset();
    return false;
  }
  Release();
  PAYROLL_ASSERT(cursor_ != nullptr, "Filter has no dataset");
  PAYROLL_ASSERT(recBufSize_ >= 1, "Filter record buffer size must be at least 1");
  const std::unique_ptr<TSpareParse> spare = std::move(spare_);
  evaluator_ = std::move(spare->Evaluator);
  tree_ = std::move(spare->Tree);
  // What Prepare sets after the parse: the table's comparison and the mode
  // may differ from the ones the parse ran under.
  evaluator_->SetKeyCompare(cursor_->KeyCompare());
  evaluator_->SetInQuery(inQuery_);
  parsedText_ = text_;
  parsedHash_ = textHash_;
  parsedOptions_ = options_;
  ++preparesSinceActive_;
  prepared_ = true;
  return true;
}

void TFilterMgr::Prepare() {
  Release();
  PAYROLL_ASSERT(cursor_ != nullptr, "Filter has no dataset");
  PAYROLL_ASSERT(recBufSize_ >= 1, "Filter record buffer size must be at least 1");
  ++preparesSinceActive_;
  const AnsiString text = text_.empty() ? AnsiString("1=1") : text_;
  auto evaluator = std::make_unique<TUdbExprParser>(cursor_, text, options_);
  evaluator->SetKeyCompare(cursor_->KeyCompare());
  evaluator->SetInQuery(inQuery_);
  TFilterCursor* cursor = cursor_;
  evaluator->SetFieldValueReader([cursor](int fieldIndex) { return cursor->EvalFieldValue(fieldIndex); });
  evaluator->SetFieldFloatReader([cursor](int fieldIndex, double& value) { return cursor->EvalFieldFloat(fieldIndex, value); });
  evaluator->BuildStack();
  evaluator_ = std::move(evaluator);
  parsedText_ = text_;
  parsedHash_ = textHash_;
  parsedOptions_ = options_;
  Analyse(evaluator_->FilterItem(0));
  tree_.Prepare();
  prepared_ = true;
}

void TFilterMgr::Release() {
  int kept = -1;
  if (evaluator_) {
    kept = preparedFilters_.Holds(parsedAt_, parsedText_, parsedHash_, parsedOptions_)
               ? parsedAt_
               : preparedFilters_.IndexOf(parsedText_, parsedHash_, parsedOptions_);
  }
  parsedAt_ = -1;
  keptAt_ = -1;
  if (kept >= 0 && !preparedFilters_.Entry(kept).Evaluator) {
    TPreparedFilter& entry = preparedFilters_.Entry(kept);
    entry.Evaluator = std::move(evaluator_);
    entry.Tree = std::move(tree_);
  }
  evaluator_.reset();
  tree_.Clear();
  ForgetLists();
  prepared_ = false;
}

void TFilterMgr::ForgetLists() {
  master_.clear();
  masterPos_.clear();
  masterPosValid_ = false;
  SetCurrent(nullptr);
}

// The prepared lists go too: records may change while no filter watches
// them, so a list kept past this point could show rows that are gone.
void TFilterMgr::Unprepare() {
  std::unique_ptr<TSpareParse> spare;
  if (keepsSpare_ && prepared_ && evaluator_ && preparesSinceActive_ == 1) {
    spare = std::make_unique<TSpareParse>();
    spare->Text = parsedText_;
    spare->Hash = parsedHash_;
    spare->Options = parsedOptions_;
    spare->Evaluator = std::move(evaluator_);
    spare->Tree = std::move(tree_);
    tree_.Clear();
    for (int i = 0; i < spare->Tree.Count(); ++i) {
      std::vector<TRecAddr>().swap(spare->Tree.Items(i)->RecordList);
    }
  }
  Release();
  ClearKept();
  if (spare) spare_ = std::move(spare);
}

// A refresh keeps the prepared lists unless told (the table changed).  The
// parse and its index analysis follow only the text, the options and the
// dataset's fields and indexes, none of which a change of the table's rows
// touches: a filter parsed from the current text stays and only its lists
// go; a text whose list is kept takes the parse kept with it.
void TFilterMgr::Refresh(bool clearPrepared) {
  if (prepared_ && evaluator_ && parsedHash_ == textHash_ && parsedText_ == text_ && parsedOptions_ == options_) {
    ForgetLists();
    if (clearPrepared) ClearKept();
    return;
  }
  Release();
  if (clearPrepared) ClearKept();
  if (!TakeParsed()) Prepare();
}

bool TFilterMgr::TakeParsed() {
  const int kept = preparedFilters_.IndexOf(text_, textHash_, options_);
  if (kept < 0 || !preparedFilters_.Entry(kept).Evaluator) return false;
  keptAt_ = kept;
  parsedAt_ = kept;
  TPreparedFilter& entry = preparedFilters_.Entry(kept);
  evaluator_ = std::move(entry.Evaluator);
  tree_ = std::move(entry.Tree);
  entry.Tree.Clear();
  evaluator_->SetInQuery(inQuery_);
  parsedText_ = text_;
  parsedHash_ = textHash_;
  parsedOptions_ = options_;
  prepared_ = true;
  return true;
}

void TFilterMgr::SetCurrent(std::vector<TRecAddr>* list) {
  current_ = list;
  currentPos_.clear();
  currentPosValid_ = false;
  lastPos_ = -1;
}

int TFilterMgr::CurrentIndexOf(TRecAddr address) const {
  // The place last handed out or asked for answers while the list still
  // holds that address there: an address is in a list once at most, so
  // that is its place.  A walk's steps all answer so and never build the
  // position map.
  if (current_ && lastPos_ >= 0 && lastPosAddress_ == address &&
      static_cast<size_t>(lastPos_) < current_->size() && (*current_)[static_cast<size_t>(lastPos_)] == address)
    return lastPos_;
  // A short list (a join's right table switches to one per left row) is
  // searched where it lies: building its map would cost more than the
  // walk over it asks.
  if (!currentPosValid_ && current_ && current_->size() <= kShortList) {
    const auto found = std::find(current_->begin(), current_->end(), address);
    if (found == current_->end()) return -1;
    Remember(address, static_cast<int>(found - current_->begin()));
    return lastPos_;
  }
  const auto& map = CurrentPos();
  const auto found = map.find(address);
  if (found == map.end()) return -1;
  Remember(address, found->second);
  return lastPos_;
}

// The position maps are built when navigation first needs them: building
// a list over a large table should not pay for them.
const std::unordered_map<TRecAddr, int>& TFilterMgr::CurrentPos() const {
  if (!currentPosValid_ && current_) {
    currentPos_.reserve(current_->size());
    for (size_t i = 0; i < current_->size(); ++i) currentPos_.emplace((*current_)[i], static_cast<int>(i));
    currentPosValid_ = true;
  }
  return currentPos_;
}

const std::unordered_map<TRecAddr, int>& TFilterMgr::MasterPos() const {
  if (!masterPosValid_) {
    masterPos_.reserve(master_.size());
    for (size_t i = 0; i < master_.size(); ++i) masterPos_.emplace(master_[i].Address, static_cast<int>(i));
    masterPosValid_ = true;
  }
  return masterPos_;
}

bool TFilterMgr::FindPrepared() {
  const int i = preparedFilters_.Holds(keptAt_, text_, textHash_, options_)
                    ? keptAt_
                    : preparedFilters_.IndexOf(text_, textHash_, options_);
  keptAt_ = -1;
  if (i < 0) return false;
  SetCurrent(&preparedFilters_.List(i));
  return true;
}

void TFilterMgr::SetMasterList(std::vector<TFilterEntry>&& master) {
  master_ = std::move(master);
  masterPos_.clear();
  masterPosValid_ = false;
}

bool TFilterMgr::WantsMasterList() const {
  if (!inQuery_ || tree_.RootLevel() == olNone || tree_.ComplementPresent()) return true;
  for (int i = 0; i < tree_.Count(); ++i)
    if (tree_.Items(i)->ResultKind == rkAll) return true;
  return false;
}

void TFilterMgr::Rebuild(bool inQuery, bool tableChanged) {
  SetInQuery(inQuery);
  Refresh(tableChanged);
  // A list is kept only while a query runs, where navigation goes by the
  // list itself and record numbers are addresses.
  if (FindPrepared()) return;
  std::vector<TFilterEntry> master;
  if (WantsMasterList()) cursor_->CollectMasterList(master);
  SetMasterList(std::move(master));
  MergeRecordLists();
}

// --- index analysis ------------------------------------------------------------------

// One tree item per condition node; children first, then the node's level.
TExprTreeItem* TFilterMgr::Analyse(TFilterItem* node) {
  TExprTreeItem* item = tree_.Add();
  item->Node = node;
  if (IsCondition(node->Left)) item->LeftChild = Analyse(node->Left);
  if (IsCondition(node->Right)) item->RightChild = Analyse(node->Right);

  const bool unary = node->NodeClass == nodeUNARY;
  TFilterItem* left = node->Left;
  TFilterItem* right = node->Right;
  const bool constLeft = left && left->Kind == 1;
  if ((unary && constLeft) || (!unary && constLeft && right && right->Kind == 1)) {
    // Decided now: every record passes or none does.
    item->ResultKind = evaluator_->EvaluateConstantItem(node) ? rkAll : rkNone;
    item->Level = olFull;
    return item;
  }
  if (left && left->Kind == 0) {
    AnalyseIndex(item);
    return item;
  }
  if (!unary && item->LeftChild && item->RightChild) {
    TIndexLevel a = item->LeftChild->Level, b = item->RightChild->Level;
    if (node->Operator == coAND) {
      item->Level = (a == olFull && b == olFull) ? olFull : (a != olNone || b != olNone) ? olPartial : olNone;
    } else if (node->Operator == coOR) {
      item->Level = (a == olNone || b == olNone) ? olNone : (a == olFull && b == olFull) ? olFull : olPartial;
    }
  }
  return item;
}

// A condition on a field against constants: the index whose first key
// field it is, if its case rule agrees with the filter's.
void TFilterMgr::AnalyseIndex(TExprTreeItem* item) {
  TFilterItem* node = item->Node;
  const TCANOperator op = node->Operator;
  const bool unary = node->NodeClass == nodeUNARY;
  std::vector<const Variant*> constants;
  if (unary) {
    if (op != coISBLANK && op != coNOTBLANK) return;
  } else {
    const bool relation = op >= coEQ && op <= coLE;
    const bool usableLike = op == coLIKE && node->PatternPrefix > 0;
    if (!relation && op != coIN && !usableLike) return;
    // A "<>" against a prefix or case-folded text cannot be complemented
    // safely from a range that may hold more than the equal keys.
    if (node->NodeClass == nodeCOMPARE && op == coNE) return;
    if (op == coIN) {
      for (TFilterItem* e = node->Right; e; e = e->Right) {
        if (e->NodeClass != nodeLISTELEM || !e->Left || e->Left->Kind != 1) return;
        constants.push_back(&e->Left->Value);
      }
      if (constants.empty()) return;
    } else {
      if (!node->Right || node->Right->Kind != 1) return;
      constants.push_back(&node->Right->Value);
    }
  }
  const TFilterFieldInfo* field = node->Left->Field;
  const bool stringField = field->DataType == ftString;
  for (const Variant* v : constants)
    if (v->IsString() != stringField) return;  // compared by conversion, not by the index's order
  TFilterIndex index;
  if (!cursor_->FindIndexForField(field->FieldNo - 1, index)) return;
  if (stringField && index.CaseInsensitive != options_.Contains(foCaseInsensitive)) return;
  item->Index = index.Handle;
  item->IndexCaseInsensitive = index.CaseInsensitive;
  item->Level = node->NodeClass == nodeCOMPARE ? olPartial : olFull;
}

// The addresses of the records an indexed item's condition selects (or,
// for "<>", those it rejects: the tree complements them).
void TFilterMgr::CollectItemList(TExprTreeItem* item) {
  item->RecordList.clear();
  TFilterItem* node = item->Node;
  TFilterIndex index;
  index.Handle = item->Index;
  index.CaseInsensitive = item->IndexCaseInsensitive;
  const TFilterKeyBound open{};
  const TFilterKeyBound afterNulls = Bound(Variant::Null(), false);
  std::vector<TRecAddr>& out = item->RecordList;
  const Variant v = item->GetConstCount() > 0 ? item->GetConstValue(0) : Variant::Null();
  switch (node->Operator) {
    case coISBLANK:
      cursor_->CollectIndexRange(index, Bound(Variant::Null(), true), Bound(Variant::Null(), true), out);
      break;
    case coNOTBLANK:
      cursor_->CollectIndexRange(index, afterNulls, open, out);
      break;
    case coEQ:
    case coNE:
    case coLIKE:
      if (node->NodeClass == nodeCOMPARE && (node->Operator == coLIKE || node->W2 != 0)) {
        Variant prefix(item->GetPrefixString());
        cursor_->CollectIndexRange(index, Bound(prefix, true, true), Bound(prefix, true, true), out);
      } else {
        cursor_->CollectIndexRange(index, Bound(v, true), Bound(v, true), out);
      }
      break;
    case coGT:
      cursor_->CollectIndexRange(index, Bound(v, false), open, out);
      break;
    case coGE:
      cursor_->CollectIndexRange(index, Bound(v, true), open, out);
      break;
    case coLT:
    case coLE:
      // Outside a query a null field passes "<" and "<="; inside one it fails.
      cursor_->CollectIndexRange(index, inQuery_ ? afterNulls : open,
                                 Bound(v, node->Operator == coLE), out);
      break;
    case coIN: {
      std::unordered_set<TRecAddr> seen;
      std::vector<TRecAddr> one;
      for (int i = 0; i < item->GetConstCount(); ++i) {
        one.clear();
        Variant c = item->GetConstValue(i);
        cursor_->CollectIndexRange(index, Bound(c, true), Bound(c, true), one);
        for (TRecAddr a : one)
          if (seen.insert(a).second) out.push_back(a);
      }
      break;
    }
    default:
      break;
  }
}

// --- building the list ----------------------------------------------------------

namespace {

// The entries of one key of an index follow their record ids, which mostly
// follow the addresses (records appended in turn): a list that already
// ascends is only looked over, not sorted again.
void SortAddresses(std::vector<TRecAddr>& list) {
  if (!std::is_sorted(list.begin(), list.end())) std::sort(list.begin(), list.end());
}

}  // namespace

void TFilterMgr::MergeRecordLists() {
  PAYROLL_ASSERT(prepared_, "Filter is not prepared");
  recordsRead_ = 0;
  SetCurrent(nullptr);
  keptAt_ = -1;
  parsedAt_ = preparedFilters_.Add(text_, textHash_, options_);
  std::vector<TRecAddr>& list = preparedFilters_.List(parsedAt_);
  const TIndexLevel rootLevel = tree_.RootLevel();
  std::vector<TRecAddr> candidates, results;
  if (rootLevel != olNone) {
    for (int i = 0; i < tree_.Count(); ++i)
      if (tree_.Items(i)->Index) CollectItemList(tree_.Items(i));
    tree_.CombineRecordLists(master_);
  }
  // The root item's list is built again at every merge: it is taken, not
  // copied.
  if (rootLevel == olFull) {
    results = std::move(tree_.Items(0)->RecordList);
  } else {
    if (rootLevel == olNone) {
      candidates.reserve(master_.size());
      for (const TFilterEntry& e : master_) candidates.push_back(e.Address);
    } else {
      candidates = std::move(tree_.Items(0)->RecordList);
    }
    // Candidates are read in address order: the file is read forward.
    SortAddresses(candidates);
    cursor_->ReadRecordsAt(candidates.data(), candidates.size(), [&](size_t k) {
      ++recordsRead_;
      if (evaluator_->EvaluateTree()) results.push_back(candidates[k]);
    });
  }
  SortAddresses(results);
  results.erase(std::unique(results.begin(), results.end()), results.end());
  if (inQuery_) {
    list = std::move(results);
  } else {
    // The dataset keeps the order of its current index (and its range).
    list.reserve(results.size());
    for (const TFilterEntry& e : master_)
      if (std::binary_search(results.begin(), results.end(), e.Address)) list.push_back(e.Address);
  }
  SetCurrent(&list);
}

// --- navigation ---------------------------------------------------------------------

void TFilterMgr::CheckCurrent() const {
  if (!current_) AssertionFailed(kNoCurrentFilter, __FILE__, __LINE__);
}

bool TFilterMgr::Accepted(TRecAddr address) {
  return !cursor_->HasRecordFilter() || cursor_->AcceptRecord(address);
}

TRecAddr TFilterMgr::First(bool forward) {
  CheckCurrent();
  const std::vector<TRecAddr>& list = *current_;
  const long long n = static_cast<long long>(list.size());
  const long long step = forward ? 1 : -1;
  for (long long i = forward ? 0 : n - 1; i >= 0 && i < n; i += step) {
    const TRecAddr a = list[static_cast<size_t>(i)];
    if (!cursor_->HasRecordFilter() || Accepted(a)) {
      Remember(a, static_cast<int>(i));
      return a;
    }
  }
  return 0;
}

TRecAddr TFilterMgr::MoveBy(TRecAddr address, int count) {
  CheckCurrent();
  const int at = CurrentIndexOf(address);
  if (at < 0) return 0;
  const std::vector<TRecAddr>& list = *current_;
  const long long n = static_cast<long long>(list.size());
  long long pos = at;
  if (!cursor_->HasRecordFilter()) {
    pos += count;
  } else {
    const int step = count < 0 ? -1 : 1;
    int remaining = count < 0 ? -count : count;
    while (remaining > 0) {
      pos += step;
      if (pos < 0 || pos >= n) return 0;
      if (Accepted(list[static_cast<size_t>(pos)])) --remaining;
    }
  }
  if (pos < 0 || pos >= n) return 0;
  Remember(list[static_cast<size_t>(pos)], static_cast<int>(pos));
  return list[static_cast<size_t>(pos)];
}

int TFilterMgr::MasterPosition(TRecAddr address) const {
  auto it = MasterPos().find(address);
  return it == MasterPos().end() ? -1 : it->second;
}

TRecAddr TFilterMgr::FindNearest(TRecAddr address, int mode) {
  CheckCurrent();
  if (inQuery_ && mode == 0)
    UdbDatabaseError(kInternal, "TFilterMgr.InternalFindNearestRecAddr",
                     "Error in filter find nearest in active query");
  // The walk goes along the master list outside a query, along the
  // current list inside one (its order is the address order there).
  auto addressAt = [&](long long i) -> TRecAddr {
    return inQuery_ ? (*current_)[static_cast<size_t>(i)] : master_[static_cast<size_t>(i)].Address;
  };
  long long pos, n;
  if (inQuery_) {
    auto it = CurrentPos().find(address);
    if (it == CurrentPos().end()) return 0;
    pos = it->second;
    n = static_cast<long long>(current_->size());
  } else {
    pos = MasterPosition(address);
    if (pos < 0) return 0;
    n = static_cast<long long>(master_.size());
  }
  auto passes = [&](TRecAddr a) { return CurrentPos().count(a) && Accepted(a); };
  auto before = [&]() -> TRecAddr {
    for (long long i = pos - 1; i >= 0; --i)
      if (passes(addressAt(i))) return addressAt(i);
    return 0;
  };
  auto after = [&]() -> TRecAddr {
    for (long long i = pos + 1; i < n; ++i)
      if (passes(addressAt(i))) return addressAt(i);
    return 0;
  };
  switch (mode) {
    case 0: return before();
    case 1: return passes(address) ? address : before();
    case 2: return passes(address) ? address : 0;
    case 3:
    case 5: return passes(address) ? address : after();
    case 4: return after();
    default: return 0;
  }
}

bool TFilterMgr::Contains(TRecAddr address) {
  if (!prepared_ || !current_) return false;
  return CurrentIndexOf(address) >= 0 && Accepted(address);
}

bool TFilterMgr::StepInList(TRecAddr address, int count, TRecAddr& to) {
  if (!prepared_ || !current_ || cursor_->HasRecordFilter()) return false;
  const std::vector<TRecAddr>& list = *current_;
  // A walk's step starts where the last one ended: CurrentIndexOf's first
  // answer, taken here without the call.
  const size_t last = static_cast<size_t>(lastPos_);
  const int at = lastPos_ >= 0 && lastPosAddress_ == address && last < list.size() && list[last] == address
                     ? lastPos_
                     : CurrentIndexOf(address);
  if (at < 0) return false;
  const long long pos = static_cast<long long>(at) + count;
  if (pos < 0 || pos >= static_cast<long long>(list.size())) {
    to = 0;
    return true;
  }
  Remember(list[static_cast<size_t>(pos)], static_cast<int>(pos));
  to = list[static_cast<size_t>(pos)];
  return true;
}

int TFilterMgr::Count() {
  if (!prepared_ || !current_) return 0;
  if (!cursor_->HasRecordFilter()) return static_cast<int>(current_->size());
  int n = 0;
  for (TRecAddr a : *current_)
    if (Accepted(a)) ++n;
  return n;
}

int TFilterMgr::PositionOf(TRecAddr address) {
  CheckCurrent();
  return CurrentIndexOf(address) + 1;
}

TRecAddr TFilterMgr::AddressAt(int position) {
  CheckCurrent();
  if (position < 1 || position > static_cast<int>(current_->size())) return 0;
  return (*current_)[static_cast<size_t>(position - 1)];
}

std::uint32_t TFilterMgr::RecordNumberOf(TRecAddr address) const {
  if (inQuery_) return address;
  int i = MasterPosition(address);
  return i < 0 ? 0 : master_[static_cast<size_t>(i)].RecNo;
}

void TFilterMgr::ListFrom(TRecAddr address, size_t count, std::vector<TRecAddr>& out) const {
  out.clear();
  if (!prepared_ || !current_) return;
  const int at = CurrentIndexOf(address);
  if (at < 0) return;
  const auto from = current_->begin() + at;
  out.assign(from, from + static_cast<std::ptrdiff_t>(std::min(count, current_->size() - static_cast<size_t>(at))));
}
