/*
 * Each index item wraps one B-tree, and the manager collection loads, opens, creates and closes
 * those trees against a table header and an IO interface. The manager is filled from index
 * definitions by Assign, then AssignKeyFields hands each index its key parts. Open then needs a
 * sort function, reads every root and depth from the header and opens each item, whose InitTree
 * binds its tree to the item's own root and depth. itemsStamp_ is renewed whenever the items or
 * their parts change, and current_ caches the item named by currentIndexName_. Close discards the
 * items; CloseKeepingItems keeps them, so a later Open can reuse their node rooms.
 */
#include "Udb/index/IndexManager.h"

#include "Udb/disk/DiskMgr.h"
#include "Udb/record/IOInterface.h"
#include "Udb/record/TableHeader.h"
#include "Udb/UdbErrors.h"
#include "platform/core/AnsiText.h"
#include "platform/core/Exceptions.h"

#include <atomic>

// ============================================================================
// TIndexItem
// ============================================================================

PAYROLL_PUBLISH(TIndexItem) {
  p.Property("IndexSequence", &TIndexItem::IndexSequence, &TIndexItem::SetIndexSequence);
  p.Property("IndexName", &TIndexItem::IndexName, &TIndexItem::SetIndexName);
  p.Property("Unique", &TIndexItem::Unique, &TIndexItem::SetUnique).Default(false);
  p.Property("Primary", &TIndexItem::Primary, &TIndexItem::SetPrimary).Default(false);
  p.Property("Hidden", &TIndexItem::Hidden, &TIndexItem::SetHidden).Default(false);
  p.Property("Maintained", &TIndexItem::Maintained, &TIndexItem::SetMaintained);
  p.Property("Memory", &TIndexItem::Memory, &TIndexItem::SetMemory).Default(false);
  p.Property("KeyFields", &TIndexItem::KeyFields);
  p.Property("MaximumKeySize", &TIndexItem::MaximumKeySize, &TIndexItem::SetMaximumKeySize);
  p.Property("KeyDataOffset", &TIndexItem::KeyDataOffset, &TIndexItem::SetKeyDataOffset);
  p.Property("IndexPageSize", &TIndexItem::IndexPageSize, &TIndexItem::SetIndexPageSize);
  p.Property("Root", &TIndexItem::Root, &TIndexItem::SetRoot);
  p.Property("Depth", &TIndexItem::Depth, &TIndexItem::SetDepth);
}

// Each item owns its key-part list and its tree from construction; Open may replace the tree but
// never leaves it null.
TIndexItem::TIndexItem(TCollection* collection)
    : TCollectionItem(collection), keyFields_(std::make_unique<TKeyFields>()), tree_(std::make_unique<TBTree>()) {}

TIndexItem::~TIndexItem() = default;

// Yields null when the item's collection is not a TIndexManager; InitTree then passes a null sort
// function and IO interface, and Open raises instead.
TIndexManager* TIndexItem::Manager() const { return dynamic_cast<TIndexManager*>(Collection()); }

// A definition brings only the definition and clears the parts, since AssignKeyFields supplies
// them later; root and depth stay as they were. Another item brings its definition, parts, root
// and depth, but its tree is not shared.
void TIndexItem::Assign(TPersistent* source) {
  if (auto* def = dynamic_cast<TInternalIndexDef*>(source)) {
    def_ = def->Def();
    keyFields_->Clear();
    return;
  }
  if (auto* item = dynamic_cast<TIndexItem*>(source)) {
    def_ = item->def_;
    keyFields_->Assign(item->keyFields_.get());
    root_ = item->root_;
    depth_ = item->depth_;
    return;
  }
  TCollectionItem::Assign(source);
}

// The tree gets root_ and depth_ by address, so any root or depth it changes shows at once in
// Root() and Depth(), which WriteRoots and CreateEmptyIndexes read back.
void TIndexItem::InitTree() {
  TIndexManager* mgr = Manager();
  tree_->SetKeyFields(*keyFields_, def_.MaximumKeySize);
  tree_->SetSortFunction(mgr ? mgr->SortFunction() : nullptr);
  tree_->Init(mgr ? mgr->IOInterface() : nullptr, static_cast<int>(def_.IndexPageSize), &root_, &depth_);
}

void TIndexItem::Open() {
  TIndexManager* mgr = Manager();
  if (mgr == nullptr || mgr->IOInterface() == nullptr)
    UdbDatabaseError(udberr::kInternal, "TIndexItem.Open", "IO Interface is unassigned");
  // Zero root or depth means the header held none for this sequence or CreateEmpty has not run;
  // opening is refused rather than attempted.
  if (root_ == 0 || depth_ == 0) UdbDatabaseError(udberr::kInternal, "TIndexItem.Open", "Not initialized");
  if (tree_->HoldsNodeRooms()) {
    // An item kept from an earlier open (or a new index's, after its empty
    // root): a new tree, as a new item would have, with the old one's node
    // rooms.
    std::vector<std::unique_ptr<TNode>> rooms = tree_->TakeNodeRooms();
    tree_ = std::make_unique<TBTree>();
    tree_->AdoptNodeRooms(std::move(rooms));
  }
  InitTree();
  tree_->Open();
}

// Root and depth are zeroed so CreateRoot fills them in for a fresh tree; after Close they are
// nonzero, as Open requires.
void TIndexItem::CreateEmpty() {
  root_ = 0;
  depth_ = 0;
  InitTree();
  tree_->CreateRoot();
  tree_->Close();
}

// Unlike CloseKeeping, this also drops the tree's and the item's key parts, so AssignKeyFields
// must run again before the next Open.
void TIndexItem::Close() {
  tree_->Close();
  tree_->ClearKeyFields();
  keyFields_->Clear();
}

void TIndexItem::CloseKeeping() { tree_->Close(); }

int TIndexItem::Compare(const std::uint8_t* keyA, const std::uint8_t* keyB, const TKeyModifiers* modifiers) {
  return tree_->Compare(keyA, keyB, modifiers);
}
void TIndexItem::SetSearchKeyFromKey(const std::uint8_t* key, const TKeyModifiers* modifiers) {
  tree_->SetSearchKeyFromKey(key, modifiers);
}
void TIndexItem::SetSearchKeyFromRecord(const std::uint8_t* record, const TKeyModifiers* modifiers) {
  tree_->SetSearchKeyFromRecord(record, modifiers);
}
void TIndexItem::BuildKey(const std::uint8_t* record, std::uint8_t* key) const { tree_->BuildKey(record, key); }
void TIndexItem::Insert(TUdbAddr recordAddress) { tree_->Insert(recordAddress); }
void TIndexItem::Delete() { tree_->Delete(); }
void TIndexItem::DeleteAtCursor(bool reposition) { tree_->DeleteAtCursor(reposition); }
const std::uint8_t* TIndexItem::CurrentKey() const { return tree_->CurrentKey(); }
TUdbAddr TIndexItem::CurrentRecordAddress() const { return tree_->CurrentRecordAddress(); }
std::uint32_t TIndexItem::RecordCount() { return tree_->RecordCount(); }
int TIndexItem::CurrentRecNo() const { return tree_->CurrentRecNo(); }
TUdbAddr TIndexItem::AddressOfRecNo(int n) { return tree_->AddressOfRecNo(n); }
int TIndexItem::Find(int mode, const TSearchModifier& modifier) { return tree_->Find(mode, modifier); }
bool TIndexItem::Next() { return tree_->Next(); }
bool TIndexItem::Prior() { return tree_->Prior(); }

// Steps one entry at a time and returns false at the first failed step, the cursor left where that
// step left it; n of 0 returns true without moving. With n = 3 and two entries ahead, two Next
// calls succeed and the third returns false.
bool TIndexItem::MoveBy(int n) {
  for (; n > 0; --n)
    if (!tree_->Next()) return false;
  for (; n < 0; ++n)
    if (!tree_->Prior()) return false;
  return true;
}

int TIndexItem::CompareCurrent(int partCount, const std::uint8_t* key) const {
  return tree_->CompareCurrent(partCount, key);
}
void TIndexItem::ScanMatches(int partCount, const std::uint8_t* key, int mode, bool reverse, TUdbAddr stopAddress,
                             std::vector<TScanMatch>& list) {
  tree_->ScanMatches(partCount, key, mode, reverse, stopAddress, list);
}
void TIndexItem::ReadAhead(int direction, int count, TReadAheadBuffer& buffer) {
  tree_->ReadAhead(direction, count, buffer);
}
void TIndexItem::ResetNodes() { tree_->ResetNodes(); }

// ============================================================================
// TIndexManager
// ============================================================================

PAYROLL_PUBLISH(TIndexManager) {}

namespace {
// Stamps are drawn from one counter for the whole process, so no two
// states of any two managers share one: a manager made where a freed one
// lived cannot pass for it.
std::uint64_t NextItemsStamp() {
  static std::atomic<std::uint64_t> last{0};
  // Only uniqueness matters here, so relaxed order is enough; adding 1 makes the first stamp 1, so
  // 0 is never handed out.
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}
}  // namespace

TIndexManager::TIndexManager() : TCollection(ItemClassOf<TIndexItem>()), itemsStamp_(NextItemsStamp()) {}

TIndexManager::~TIndexManager() = default;

// The list is rebuilt inside BeginUpdate/EndUpdate; each new item gets only its definition and no
// parts. Clear and Add go through Notify, which renews the stamp and drops current_.
void TIndexManager::Assign(TPersistent* source) {
  if (auto* defs = dynamic_cast<TInternalIndexDefs*>(source)) {
    BeginUpdate();
    Clear();
    for (int i = 0; i < defs->Count(); ++i) Add()->Assign(defs->Items(i));
    EndUpdate();
    return;
  }
  TCollection::Assign(source);  // a TIndexManager: item by item
}

void TIndexManager::AssignKeyFields(const TKeyFields& keyFields) {
  static const char* const kWhere = "TIndexManager.AssignKeyFields";
  // Parts change without Notify running, so the stamp is renewed here by hand.
  itemsStamp_ = NextItemsStamp();
  // All parts are cleared first, so calling this again does not add any part twice.
  for (int i = 0; i < Count(); ++i) Items(i)->KeyFields()->Clear();
  // Each part is appended to the index its IndexName names, so the order within keyFields sets the
  // part order. Parts A (index X), B (index Y), C (index X) give X the parts A, C and Y the part
  // B.
  for (int k = 0; k < keyFields.Count(); ++k) {
    TKeyFieldItem* field = keyFields.Items(k);
    TIndexItem* item = FindIndex(field->IndexName());
    if (item == nullptr) UdbDatabaseError(udberr::kIndexMissing, kWhere, field->IndexName());
    if (field->DataType() == ftString && field->SizeMarkerOffset() == 0)
      UdbDatabaseError(udberr::kInternal, kWhere, "KeyBuffers invalid");
    item->KeyFields()->Add()->Assign(field);
  }
  // Every index must end with at least one part; its key data offset then follows from its part
  // count.
  for (int i = 0; i < Count(); ++i) {
    TKeyFields* fields = Items(i)->KeyFields();
    if (fields->Count() == 0) UdbDatabaseError(udberr::kInternal, kWhere, "KeyBuffers invalid");
    fields->SetKeyDataOffset(udbkey::KeyDataOffsetFor(fields->Count()));
  }
}

// Roots are read before the items open, because each item's Open refuses a zero root or depth.
void TIndexManager::Open() {
  if (sort_ == nullptr) UdbDatabaseError(udberr::kInternal, "TIndexManager.Open", "Sort function not assinged");
  ReadRoots(false);
  visibleCount_ = 0;
  for (int i = 0; i < Count(); ++i)
    if (!Items(i)->Hidden()) ++visibleCount_;
  for (int i = 0; i < Count(); ++i) Items(i)->Open();
}

void TIndexManager::ReadRoots(bool reset) {
  PAYROLL_ASSERT(header_ != nullptr, "IndexManager table header = nil");
  // With reset, every item's tree nodes are reset before the new roots and depths are taken from
  // the header.
  if (reset) ResetAll();
  for (int i = 0; i < Count(); ++i) {
    TIndexItem* item = Items(i);
    item->SetRoot(header_->IndexRoot(item->IndexSequence()));
    item->SetDepth(header_->IndexDepth(item->IndexSequence()));
  }
}

void TIndexManager::WriteRoots() {
  PAYROLL_ASSERT(header_ != nullptr, "IndexManager table header = nil");
  for (int i = 0; i < Count(); ++i) {
    TIndexItem* item = Items(i);
    // The header keeps depth in 16 bits, so the depth is narrowed here.
    header_->SetIndexRootAndDepth(item->IndexSequence(), item->Root(), static_cast<std::uint16_t>(item->Depth()));
  }
}

void TIndexManager::CreateEmptyIndexes() {
  PAYROLL_ASSERT(header_ != nullptr, "IndexManager table header = nil");
  if (io_ == nullptr) UdbDatabaseError(udberr::kInternal, "TIndexManager.CreateEmptyIndexes", "IO Interface is unassigned");
  // Without a disk manager the IO interface keeps whatever first-empty position it had.
  if (TDiskMgr* disk = io_->DiskMgr(); disk != nullptr) {
    // The index nodes' free runs are database-wide: their head lives in the
    // global header.  A header lock the caller holds stays held.
    THeaderReadScope scope(*disk);  // reads the header
    io_->SetFirstEmpty(disk->GlobalHeader().GetItem(udbfmt::kItemIndexNodeFirstEmpty));
    scope.Finish();
  }
  // Each item builds its root, and the new root and depth go straight into the header under the
  // item's sequence.
  for (int i = 0; i < Count(); ++i) {
    TIndexItem* item = Items(i);
    item->CreateEmpty();
    header_->SetIndexRoot(item->IndexSequence(), item->Root());
    header_->SetIndexDepth(item->IndexSequence(), static_cast<std::uint16_t>(item->Depth()));
  }
}

// Any collection change drops the cached current index and renews the stamp, so a holder of an
// older stamp can see the items moved.
void TIndexManager::Notify(TCollectionItem* item, TCollectionNotification action) {
  current_ = nullptr;
  itemsStamp_ = NextItemsStamp();
  TCollection::Notify(item, action);
}

TIndexItem* TIndexManager::FindCurrentIndex() const {
  TIndexItem* item = FindIndex(currentIndexName_);
  if (item == nullptr) UdbDatabaseError(udberr::kIndexMissing, "TIndexManager.CurrentIndex", currentIndexName_);
  return item;
}

TIndexItem* TIndexManager::FindIndex(const AnsiString& name) const {
  // Names are unique without regard to case, so a name given as stored
  // (the usual case: the cursor's own current index, kept as CurrentIndex
  // keeps it) is that index.
  if (current_ != nullptr && current_->IndexName() == name) return current_;
  for (int i = 0; i < Count(); ++i) {
    if (Items(i)->IndexName() != name) continue;
    if (name == currentIndexName_) current_ = Items(i);
    return Items(i);
  }
  for (int i = 0; i < Count(); ++i)
    if (AnsiSameText(Items(i)->IndexName(), name)) return Items(i);
  return nullptr;
}

// Returns the first index whose leading parts name the given fields in order, field names compared
// without case; further parts are allowed. Names {A, B} match parts A, B, C but not B, A. An empty
// list matches the first index, and with caseSensitive set, a case-insensitive part rules the
// index out.
TIndexItem* TIndexManager::FindIndexForFields(const std::vector<AnsiString>& fieldNames, bool caseSensitive) const {
  for (int i = 0; i < Count(); ++i) {
    const TKeyFields* fields = Items(i)->KeyFields();
    if (fields->Count() < static_cast<int>(fieldNames.size())) continue;
    bool fits = true;
    for (size_t k = 0; k < fieldNames.size() && fits; ++k) {
      const TKeyFieldItem* part = fields->Items(static_cast<int>(k));
      fits = AnsiSameText(part->FieldName(), fieldNames[k]) && !(caseSensitive && part->CaseInsensitive());
    }
    if (fits) return Items(i);
  }
  return nullptr;
}

void TIndexManager::ResetAll() {
  for (int i = 0; i < Count(); ++i) Items(i)->ResetNodes();
}

// Items keep their definitions, parts and tree node rooms for a later Open; header_ is nulled, so
// ReadRoots and WriteRoots assert until a header is given again.
void TIndexManager::CloseKeepingItems() {
  for (int i = 0; i < Count(); ++i) Items(i)->CloseKeeping();
  io_ = nullptr;
  header_ = nullptr;
  current_ = nullptr;
  visibleCount_ = 0;
}

// As AssignKeyFields hands the parts out: in the definition's order, each
// to the index its IndexName finds, after the parts that index has.
bool TIndexManager::Fits(const TInternalIndexDefs& defs, const TKeyFields& keyFields) const {
  const int count = Count();
  // An empty manager never fits, and neither does one whose index count differs from the
  // definitions'.
  if (count == 0 || count != defs.Count()) return false;
  for (int i = 0; i < count; ++i)
    if (!(Items(i)->Def() == defs.Items(i)->Def())) return false;
  // given counts, per index position, the parts matched so far; each field must equal the next
  // part its index expects.
  std::vector<int> given(static_cast<size_t>(count), 0);
  for (int k = 0; k < keyFields.Count(); ++k) {
    const TKeyFieldItem* field = keyFields.Items(k);
    const TIndexItem* item = FindIndex(field->IndexName());
    if (item == nullptr) return false;
    int at = 0;
    while (at < count && Items(at) != item) ++at;
    if (at == count) return false;
    int& n = given[static_cast<size_t>(at)];
    const TKeyFields* parts = item->KeyFields();
    if (n >= parts->Count() || !parts->Items(n)->SameAs(*field)) return false;
    ++n;
  }
  // Every index's parts must all be used, so a list with fewer fields than the indexes hold does
  // not fit.
  for (int i = 0; i < count; ++i)
    if (given[static_cast<size_t>(i)] != Items(i)->KeyFields()->Count()) return false;
  return true;
}

// Items are closed before Clear discards them; unlike CloseKeepingItems, header_ is left as it
// was.
void TIndexManager::Close() {
  for (int i = 0; i < Count(); ++i) Items(i)->Close();
  Clear();
  io_ = nullptr;
  visibleCount_ = 0;
}
