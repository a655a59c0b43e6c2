// TUdbDataSet: table definitions from field and index definitions, and the
// table operations ReIndex, CopyRawTableData, EmptyTable and restructure
// (see UdbDataSet.h).
//
// Limits of a table definition: names of 1 to 40 characters (not "" or
// "ALL"), 1 to 255 fields, strings of 1 to 255 bytes, at most 32 indexes,
// keys of at most 500 bytes.  A table without an index gets the hidden
// index "_LogicalRecNo" over the RecordID (insertion order); an index that
// is neither unique nor primary ends with the same hidden RecordID part,
// which makes each of its keys unique.
//
// Storage released by the operations: index nodes are freed by walking the
// old trees (their free runs may be database-wide), the record and blob
// blocks of an emptied table with their owner's pages.  Before anything is
// written, the record free runs are checked against the table's blocks in
// the allocation map (8451 when a run reaches outside them).
#include <algorithm>
#include <cstring>
#include <set>

#include "Udb/DBLogger.h"
#include "Udb/base/UdbFormat.h"
#include "Udb/record/DiskIOInterface.h"
#include "Udb/disk/DiskMgr.h"
#include "Udb/RestructureDefs.h"
#include "Udb/record/TableHeader.h"
#include "Udb/cursor/UdbDataSetInt.h"
#include "platform/core/AnsiText.h"
#include "platform/core/ScopeGuards.h"
#include "platform/core/Streams.h"
#include "platform/data/FieldDefs.h"

using namespace udbcur;

namespace {

// Turns field and index definitions into the internal table definition, and carries out the
// whole-table operations on it. SetTableDef checks each field and lays out the record, then hands
// each index to AddIndexDef, which appends the index's key parts to the definition's KeyFields
// list; PrepareCreateTable passes the finished definition to the database. ReIndex, EmptyTable and
// the restructure path each list the record blocks, check the free-run chain with CheckFreeRuns
// and collect old nodes with TreeNodes before anything is freed, so a damaged structure raises an
// error with the store untouched. SetUpIndexManager rebinds the index manager after any change to
// trees or definition; kRangeText is the shared message for length limits.
const char* const kRangeText = "%s is not a valid value (min. length %d, max. length %d)";

// A key can be made only from a field the record stores itself; the range ftBlob to ftFmtMemo in
// TFieldType's order is refused even though those types are stored.
bool IndexableType(TFieldType t) {
  return IsStoredFieldType(t) && !(t >= ftBlob && t <= ftFmtMemo);
}

// Substring test with both sides upper-cased, not a match against separate list items: "Name" is
// found in "FIRSTNAME;AGE", so any listed name that contains the field's name counts.
bool NameListed(const AnsiString& list, const AnsiString& name) {
  return AnsiUpperCase(list).find(AnsiUpperCase(name)) != AnsiString::npos;
}

}  // namespace

// Collects every node address of one index tree, level by level from the root, reading each node
// fresh from the index IO. A root of 0 is an empty tree and gives an empty list. The walk stops
// after index.Depth() levels, and the seen set raises kCorrupt when a node is reached a second
// time, so a loop or a shared child can never yield one address twice. A leaf adds itself but no
// children; for an inner node, each entry's key gives a child address.
std::vector<TUdbAddr> TreeNodes(TIndexItem& index, TBaseIOInterface* io) {
  std::vector<TUdbAddr> nodes;
  if (index.Root() == 0) return nodes;
  std::set<TUdbAddr> seen;
  std::vector<TUdbAddr> level{index.Root()};
  TNode node;
  // One node buffer, sized by the index page and the tree's maximum key, is reused for every read.
  node.Init(io, static_cast<int>(index.IndexPageSize()), index.Tree().MaximumKeySize());
  for (std::uint32_t depth = 0; !level.empty() && depth < index.Depth(); ++depth) {
    std::vector<TUdbAddr> next;
    for (TUdbAddr a : level) {
      if (!seen.insert(a).second) UdbDatabaseError(udberr::kCorrupt, "TUdbDataSet.ReleaseIndexNodes", "Index node visited twice");
      nodes.push_back(a);
      node.ReadFresh(a);
      if (node.IsLeaf()) continue;
      for (int e = 0; e < node.EntryCount(); ++e) next.push_back(udbkey::KeyAddress(node.KeyAt(e)));
    }
    level.swap(next);
  }
  return nodes;
}

namespace {

// Checks the record free runs against the table's blocks (disk tables).
void CheckFreeRuns(TBaseIOInterface* io, const std::vector<TUdbAddr>& blocks) {
  // Only disk record stores are checked; a memory store, a null interface or one whose first-empty
  // pointer is not valid returns without reading anything.
  if (io == nullptr || io->Kind() != kIOKindDisk || !io->FirstEmptyValid()) return;
  const std::set<TUdbAddr> owned(blocks.begin(), blocks.end());
  const int bs = io->BlockSize();
  std::uint8_t head[udbfmt::kRunHeaderSize];
  TUdbAddr run = io->FirstEmpty();
  // Each run must start on one of the table's blocks, and the chain may not have more links than
  // there are blocks: with 10 owned blocks an 11th step raises kCorrupt, which also ends a chain
  // that loops back on itself.
  size_t steps = 0;
  while (run != 0) {
    if (++steps > owned.size() || owned.count(run) == 0)
      UdbDatabaseError(udberr::kCorrupt, "TUdbDataSet.CheckFreeRuns", "Free run outside the table's blocks");
    io->ReadBlockHeader(run, udbfmt::kRunHeaderSize, head);
    const std::uint32_t count = Get32(head + udbfmt::kRunCount);
    // A zero count, or one larger than the table's block total, means the header cannot describe a
    // run of this table.
    if (count == 0 || count > owned.size())
      UdbDatabaseError(udberr::kCorrupt, "TUdbDataSet.CheckFreeRuns", "Free run count is damaged");
    // A run covers count blocks spaced bs bytes apart from its own address: with bs 4096, a run at
    // 8192 with count 3 also needs 12288 and 16384 to be table blocks.
    for (std::uint32_t k = 1; k < count; ++k)
      if (owned.count(run + k * static_cast<TUdbAddr>(bs)) == 0)
        UdbDatabaseError(udberr::kCorrupt, "TUdbDataSet.CheckFreeRuns", "Free run reaches past the table's blocks");
    // The next run's address comes from this run's header; 0 ends the chain.
    run = Get32(head + udbfmt::kRunNext);
  }
}

}  // namespace

// ============================================================================
// table definitions
// ============================================================================

static void AddIndexDef(TTableDef& def, int sequence, const AnsiString& name, const AnsiString& fieldList,
                        const TIndexOptions& options, const AnsiString& descFields, const AnsiString& caseInsFields,
                        bool hidden) {
  const char* loc = "TUdbDataSet.SetTableDef";
  // Each call appends one internal index def and its key parts; sequence is the index's position
  // among the table's indexes.
  TInternalIndexDef* x = def.InternalIndexDefs()->Add();
  x->SetIndexName(name);
  x->SetUnique(options.Contains(ixUnique));
  x->SetPrimary(options.Contains(ixPrimary));
  x->SetMaintained(true);
  x->SetMemory(def.Memory());
  x->SetHidden(hidden);
  x->SetIndexSequence(sequence);
  x->SetIndexPageSize(kIndexNodeSize);
  // Descending or case-insensitive in the options applies to every part only when no field list is
  // given for it; otherwise only the fields NameListed finds in that list get it.
  const bool allDesc = options.Contains(ixDescending) && descFields.empty();
  const bool allCI = options.Contains(ixCaseInsensitive) && caseInsFields.empty();
  TKeyFields parts;
  int k = 0;
  // Fields are looked up by name in the definition built so far, so all fields must be added and
  // laid out before any index; an unknown or non-indexable field raises.
  for (const AnsiString& fieldName : SplitFieldList(fieldList)) {
    TInternalFieldItem* f = def.InternalFields()->FindField(fieldName);
    if (f == nullptr) UdbDatabaseError(udberr::kNoSuchField, loc, fieldName);
    if (!IndexableType(f->DataType())) UdbDatabaseError(udberr::kNotIndexable, loc, FieldTypeName(f->DataType()));
    TKeyFieldItem* p = parts.Add();
    p->SetIndexName(name);
    p->SetFieldName(f->FieldName());
    p->SetFieldSize(f->FieldSize());
    p->SetDataType(f->DataType());
    p->SetIsVariable(f->IsVariable());
    p->SetPhysicalFieldNo(f->FieldIndex());
    p->SetRecBufOffset(f->DataOffset());
    p->SetNullFlagOffset(f->NullFlagOffset());
    p->SetSizeMarkerOffset(f->SizeMarkerOffset());
    p->SetKeyIndex(k++);
    p->SetHidden(false);
    p->SetCaseInsensitive(allCI || NameListed(caseInsFields, f->FieldName()));
    p->SetDescending(allDesc || NameListed(descFields, f->FieldName()));
  }
  // An index that is neither unique nor primary gets a trailing 4-byte integer part read from the
  // record's RecordID slot, with the in-use flag as its null flag and no physical field (-1). It
  // takes the descending option of the index as a whole.
  if (!x->Unique() && !x->Primary()) {
    TKeyFieldItem* p = parts.Add();  // the RecordID: every key of the index is unique
    p->SetIndexName(name);
    p->SetFieldSize(4);
    p->SetDataType(ftInteger);
    p->SetPhysicalFieldNo(-1);
    p->SetRecBufOffset(udbrec::kRecordID);
    p->SetNullFlagOffset(udbrec::kInUse);
    p->SetKeyIndex(k);
    p->SetHidden(true);
    p->SetDescending(options.Contains(ixDescending));
  }
  // The key data starts after a prefix whose size depends on the number of parts, so the offset
  // can be fixed only once every part, the hidden one included, has been added.
  parts.SetKeyDataOffset(udbkey::KeyDataOffsetFor(parts.Count()));
  x->SetKeyDataOffset(parts.KeyDataOffset());
  x->SetMaximumKeySize(parts.MaximumKeySize());
  if (parts.MaximumKeySize() > udbkey::kMaximumKeySizeLimit)
    UdbDatabaseErrorFmt(udberr::kKeyTooLarge, loc, "%s has not been set or is out of range", nullptr, {name});
  // The parts are copied into the table's single KeyFields list, where the parts of all indexes
  // follow one another, each tagged with its index name.
  for (int i = 0; i < parts.Count(); ++i) def.KeyFields()->Add()->Assign(parts.Items(i));
}

// Rebuilds tableDef_ from scratch out of the dataset's own settings (memory, name, sort order,
// blob size, encryption) and the given definitions, raising on the first invalid item. A null
// fieldDefs counts as zero fields and so always raises; a null indexDefs counts as no indexes.
// madeDefStands_ is cleared first, so a definition kept by PrepareCreateTable no longer counts
// once it is replaced. Offsets and the record size are derived after all fields are in, and the
// indexes only after that, because AddIndexDef reads the field offsets.
void TUdbDataSet::SetTableDef(TFieldDefs* fieldDefs, TIndexDefs* indexDefs) {
  const char* loc = "TUdbDataSet.SetTableDef";
  TTableDef& def = *tableDef_;
  madeDefStands_ = false;
  def.Clear();
  def.SetMemory(memory_);
  def.SetTableName(tableName_);
  def.SetSortOrder(sortOrder_);
  def.SetDefaultBlobSize(defaultBlobSize_);
  def.SetEncryptionLevel(encryptionLevel_);
  def.SetEncrypted(encryptionLevel_ != encNone);
  if (def.Encrypted()) def.SetAltName(TTableDef::EncipheredName(tableName_));
  // The length is checked before ValidateObjectName; an empty name, or one longer than
  // kMaxNameLength, raises kInvalidTableName with both bounds in the message.
  if (tableName_.empty() || static_cast<int>(tableName_.size()) > kMaxNameLength)
    UdbDatabaseErrorFmt(udberr::kInvalidTableName, loc, kRangeText, nullptr, {tableName_, 1, kMaxNameLength});
  ValidateObjectName(tableName_, "Table");
  const int count = fieldDefs ? fieldDefs->Count() : 0;
  if (count < 1 || count > udbrec::kMaxFields)
    UdbDatabaseErrorFmt(udberr::kFieldCountInvalid, loc, "%d is not a valid value (min. %d, max. %d)", nullptr,
                        {count, 1, udbrec::kMaxFields});
  for (int i = 0; i < count; ++i) {
    TFieldDef* fd = fieldDefs->Items(i);
    ValidateObjectName(fd->Name(), "Field");
    if (static_cast<int>(fd->Name().size()) > kMaxNameLength)
      UdbDatabaseErrorFmt(udberr::kInvalidFieldName, loc, kRangeText, nullptr, {fd->Name(), 1, kMaxNameLength});
    TInternalFieldItem* f = def.InternalFields()->Add();
    f->SetFieldName(fd->Name());
    // FieldNo counts from 1 and FieldIndex from 0: the third field def gets 3 and 2.
    f->SetFieldNo(i + 1);
    f->SetFieldIndex(i);
    f->SetDataType(fd->DataType());  // refuses what a record cannot hold; the record's own width
    f->SetRequired(fd->Required());
    if (fd->DataType() == ftString) {
      // A string size of 0 means 20 characters, and one byte is added on top, so Size 20 and Size
      // 0 both store 21. The stored size must lie between 2 and kMaxStringSize + 1, which means a
      // Size above kMaxStringSize raises.
      const int size = (fd->Size() == 0 ? 20 : fd->Size()) + 1;
      f->SetIsVariable(true);
      if (size < 2 || size > kMaxStringSize + 1)
        UdbDatabaseErrorFmt(udberr::kFieldLengthInvalid, loc, kRangeText, nullptr, {fd->Name(), 1, kMaxStringSize});
      f->SetFieldSize(size);
    }
  }
  // Offsets can be assigned only once every field's type and size is set; BuildFieldIndex then
  // builds the name lookup that AddIndexDef uses.
  def.InternalFields()->SetDefaultOffsets();
  def.InternalFields()->BuildFieldIndex();
  def.SetRecordSize(def.InternalFields()->RecordSize());
  def.SetUsesBlobs(def.InternalFields()->UsesBlobs());
  PAYROLL_ASSERT(def.RecordSize() >= 1, "Record size = 0");
  const int indexes = indexDefs ? indexDefs->Count() : 0;
  if (indexes > kMaxIndexCount)
    UdbDatabaseErrorFmt(udberr::kIndexCountLimit, loc, "Maximum allowed is %d", nullptr, {kMaxIndexCount});
  for (int i = 0; i < indexes; ++i) {
    TIndexDef* x = indexDefs->Items(i);
    AddIndexDef(def, i, x->Name(), x->Fields(), x->Options(), x->DescFields(), x->CaseInsFields(), false);
  }
  // With no index defs, the hidden logical index is added with no user fields, so its only part is
  // the RecordID part from AddIndexDef.
  if (indexes == 0) AddIndexDef(def, 0, kLogicalRecNo, AnsiString(), TIndexOptions(), "", "", true);
}

// Converts restructure definitions into ordinary field and index definitions owned by this call,
// then passes them to SetTableDef. A null argument leaves the matching list empty; for fields,
// that makes SetTableDef raise.
void TUdbDataSet::SetTableDefFromRSDefs(TRestructureFieldDefs* fieldDefs, TRestructureIndexDefs* indexDefs) {
  TFieldDefs fields(this);
  TIndexDefs indexes(this);
  if (fieldDefs) fields.Assign(fieldDefs);
  if (indexDefs) indexes.Assign(indexDefs);
  SetTableDef(&fields, &indexes);
}

// Creates the table from tableDef_, which SetTableDef must have filled, on a dataset that is
// connected but closed. madeDefStands_ is set only after CreateTable returns, and only for a
// memory table created with keepForOpen, so a failed create leaves it false.
void TUdbDataSet::PrepareCreateTable(bool keepForOpen) {
  CheckConnected();
  CheckClosed();
  madeDefStands_ = false;
  // A memory table lives only in this connection (a query's result table
  // among them): it is no object of the database, and a user who may only
  // read still gets the rows of a SELECT.
  if (!memory_) dataBase_->QueryPrivilege("ALL", 2);
  dataBase_->CreateTable(tableDef_.get());
  madeDefStands_ = keepForOpen && memory_;
}

// ============================================================================
// helpers of the operations
// ============================================================================

void TUdbDataSet::ReportProgress(int position, int count, int& lastPercent, bool& cancel) {
  // The percent is computed in 64 bits so that position*100 cannot overflow, and the handler runs
  // only when the whole percent changes: with 250 slots, positions 1 and 2 give 0, and the handler
  // first fires at 3 (1%). Callers start lastPercent at 0, so 0% is never reported.
  if (!OnUpdateProgress || count <= 0) return;
  const int percent = static_cast<int>(static_cast<std::int64_t>(position) * 100 / count);
  if (percent == lastPercent) return;
  lastPercent = percent;
  OnUpdateProgress(percent, cancel);
}

// Frees every node of the open index manager's trees.
static void ReleaseIndexNodes(TIndexManager& indexes, TBaseIOInterface* io) {
  // Each address is paired with its own index's page size, because ReleaseBlock frees by size and
  // different indexes may use different page sizes.
  std::vector<std::pair<TUdbAddr, int>> all;
  for (int i = 0; i < indexes.Count(); ++i) {
    TIndexItem* index = indexes.Items(i);
    for (TUdbAddr a : TreeNodes(*index, io)) all.emplace_back(a, static_cast<int>(index->IndexPageSize()));
  }
  // Every tree was read and checked before the first node is released.
  for (const auto& [a, size] : all) io->ReleaseBlock(a, size);
}

// The index manager over the table definition's indexes and key fields, in
// the table's sort order; the caller opens it.
void TUdbDataSet::SetUpIndexManager() {
  TTableDef& def = *tableDef_;
  // The sort function is set on every call, whether or not the items are reassigned below.
  indexMgr_.SetSortFunction(SortFunctionFor(sortOrder_));
  // Items a close kept (SetKeepIndexesClosed) serve while the definition
  // just read gives them as they are.
  if (!indexMgr_.Fits(*def.InternalIndexDefs(), *def.KeyFields())) {
    indexMgr_.Assign(def.InternalIndexDefs());
    indexMgr_.AssignKeyFields(*def.KeyFields());
  }
  // IO and header are always rebound, because the definition's objects can be new even when the
  // items fit.
  indexMgr_.SetIOInterface(def.IndexIO());
  indexMgr_.SetTableHeader(def.Header());
}

// Closes the manager, rebinds it to tableDef_, reopens it, and then restores the current index by
// the name kept in indexName_.
void TUdbDataSet::RebuildIndexManager() {
  indexMgr_.Close();
  SetUpIndexManager();
  indexMgr_.Open();
  indexMgr_.SetCurrentIndexName(indexName_);
}

// ============================================================================
// ReIndex: new trees are built beside the old ones and take their place
// only when complete; a failure or a cancel frees them and keeps the old.
// ============================================================================

TReIndexResult TUdbDataSet::ReIndex(bool skipDuplicates) {
  const char* loc = "TUdbDataSet.ReIndex";
  CheckOpen();
  // Rebuilding the indexes changes the table's structure on disk.
  if (!memory_) dataBase_->QueryPrivilege(tableName_, 16);
  // The bracket holds write access to the table until the function returns, on the error path as
  // well.
  TAccessBracket bracket(*this, true);
  TTableDef& def = *tableDef_;
  std::vector<TUdbAddr> slots;
  // Every record block is listed, free and deleted ones included; IsLiveRecordOf picks out the
  // live records of this table by recordTag_.
  def.RecordIO()->ListBlocks(slots);
  CheckFreeRuns(def.RecordIO(), slots);

  // The fresh manager shares the definition, IO and header with indexMgr_, but CreateEmptyIndexes
  // gives it new roots, so the old trees stay readable until the swap.
  TIndexManager fresh;
  fresh.SetSortFunction(SortFunctionFor(sortOrder_));
  fresh.Assign(def.InternalIndexDefs());
  fresh.AssignKeyFields(*def.KeyFields());
  fresh.SetIOInterface(def.IndexIO());
  fresh.SetTableHeader(def.Header());
  TReIndexResult result;
  try {
    fresh.CreateEmptyIndexes();  // new roots in the header
    fresh.Open();
    std::vector<std::uint8_t> rec(static_cast<size_t>(recBufSize_), 0);
    int lastPercent = 0;
    bool cancel = false;
    for (size_t i = 0; i < slots.size(); ++i) {
      recordMgr_.ReadRecord(slots[i], rec.data(), false);
      if (udbrec::IsLiveRecordOf(rec.data(), recordTag_)) {
        // Each record is first searched for in every new index, and the first index that already
        // holds an equal valid key marks it as a duplicate. Only a record without a duplicate is
        // inserted, and then into all indexes, so a skipped record is in none of them.
        TIndexItem* duplicate = nullptr;
        for (int x = 0; x < fresh.Count() && duplicate == nullptr; ++x) {
          TIndexItem* index = fresh.Items(x);
          index->SetSearchKeyFromRecord(rec.data());
          if (index->Find(kEqual) == 0 && index->Tree().KeyValid()) duplicate = index;
        }
        if (duplicate != nullptr) {
          // Without skipDuplicates, the first duplicate aborts the whole rebuild through the catch
          // below; with it, the slot is added to result.Skipped and logged.
          if (!skipDuplicates) UdbDatabaseErrorFmt(udberr::kKeyViolation, loc, "Index %s", nullptr, {duplicate->IndexName()});
          result.Skipped.push_back(slots[i]);
          UdbLogger().Log(tableName_, UdbFormat("ReIndex: record at %u left out as a duplicate in Index %s",
                                                {slots[i], duplicate->IndexName()}));
        } else {
          for (int x = 0; x < fresh.Count(); ++x) {
            try {
              fresh.Items(x)->SetSearchKeyFromRecord(rec.data());
              fresh.Items(x)->Insert(slots[i]);
            } catch (const EUdbDatabaseError&) {
              UdbDatabaseErrorFmt(udberr::kInternal, loc, "Failed to add key to Index %s", nullptr,
                                  {fresh.Items(x)->IndexName()});
            }
          }
          ++result.Indexed;
        }
      }
      // Progress counts all slots, live or not: slot i reports i+1 of slots.size().
      ReportProgress(static_cast<int>(i + 1), static_cast<int>(slots.size()), lastPercent, cancel);
      if (cancel) UdbDatabaseError(udberr::kCancelled, loc, "The indexes were not rebuilt");
    }
  } catch (...) {
    // The old trees stay in use; the new ones go.
    try {
      // ResetAll runs before the new trees are walked. A failure while freeing them is logged and
      // swallowed, so the exception that is rethrown is the original one.
      fresh.ResetAll();
      ReleaseIndexNodes(fresh, def.IndexIO());
    } catch (const std::exception& e) {
      UdbLogger().Log(tableName_, AnsiString("New index nodes not freed: ") + e.what());
    }
    fresh.Close();
    // The old roots are written back and the old manager reset, because CreateEmptyIndexes put the
    // new roots into the shared header.
    indexMgr_.WriteRoots();
    indexMgr_.ResetAll();
    throw;
  }
  // On success the new roots are written and the new manager closed first; only then are the old
  // trees freed and indexMgr_ rebuilt over the header that now holds the new roots.
  fresh.WriteRoots();
  fresh.Close();
  ReleaseIndexNodes(indexMgr_, def.IndexIO());
  RebuildIndexManager();
  def.Header()->SetDirty(true);
  // Cached read-ahead is dropped, and after return the cursor has no current record.
  readAhead_.Reset();
  recordState_ = rsNoRecord;
  return result;
}

// ============================================================================
// CopyRawTableData
// ============================================================================

int TUdbDataSet::CopyRawTableData(TUdbDataSet* dest) {
  // Copies each live record of this table into dest field by field. Destination fields are matched
  // through dest->copySourceNames_ (upper-cased destination name to source name), or else by the
  // same name; an empty source name leaves the field as InitRecBuf set it. Returns the number of
  // records dest refused. A record with a failed field conversion is still added, and counted in
  // dest->copyLosses_.
  PAYROLL_ASSERT(dest != nullptr, "Dest table not assigned in CopyRawTableData");
  CheckOpen();
  dest->CheckOpen();
  // Whole records are copied: a field the group may not read never leaves
  // its table this way.
  for (int i = 0; i < GetFieldCount(); ++i) CheckFieldIndexReadable(i);
  TDBLogger& log = UdbLogger();
  log.Log(tableName_, "Copying record data - Starting");
  TUdbTableServices* destDb = dest->DataBase();
  bool ownTxn = false;
  // This call opens its own transaction only when dest is a disk table with a disk manager and no
  // transaction is running. It then commits every 100 slots and rolls back on failure; otherwise
  // the caller's transaction decides.
  if (!dest->Memory() && destDb->DiskMgr() != nullptr && !destDb->InTransaction()) {
    destDb->StartTransaction();
    ownTxn = true;
  }
  int copied = 0, failed = 0;
  try {
    {
      // dest's bracket is taken before this table's, and both end with the inner block, before the
      // final commit.
      TAccessBracket destBracket(*dest, true);
      TAccessBracket bracket(*this, true);
      std::vector<TUdbAddr> slots;
      tableDef_->RecordIO()->ListBlocks(slots);
      CheckFreeRuns(tableDef_->RecordIO(), slots);
      log.Log(tableName_, UdbFormat("Found %d records (including unallocated and deleted records)",
                                    {static_cast<int>(slots.size())}));
      int lastPercent = 0;
      bool cancel = false;
      const TInternalFields& destFields = dest->recordMgr_.FieldList();
      // A cancel from the progress handler ends the loop after the current slot; the records
      // copied so far stay and are committed, and no error is raised.
      for (size_t i = 0; i < slots.size() && !cancel; ++i) {
        ReadIntoRecBuf(slots[i], true);
        if (udbrec::IsLiveRecordOf(Rec(), recordTag_)) {
          dest->InitRecBuf(nullptr);
          bool lossy = false;
          for (int d = 0; d < destFields.Count(); ++d) {
            TInternalFieldItem* df = destFields.Items(d);
            const auto src = dest->copySourceNames_.find(AnsiUpperCase(df->FieldName()));
            const AnsiString sourceName = src == dest->copySourceNames_.end() ? df->FieldName() : src->second;
            if (sourceName.empty()) continue;
            TInternalFieldItem* sf = recordMgr_.FieldList().FindField(sourceName);
            // A source field that is missing, or that differs from the destination in being a
            // blob, is skipped without a log entry. Blobs go over as streams and everything else
            // through a Variant, so conversion happens in the destination's setter.
            if (sf == nullptr || sf->IsBlob() != df->IsBlob()) continue;
            try {
              if (!sf->IsBlob()) {
                Variant v;
                DataSetGetFieldDataFromRecBufAsVariant(Rec(), sf->FieldIndex(), v);
                dest->DataSetSetFieldDataToRecBufAsVariant(dest->Rec(), df->FieldIndex(), v);
              } else {
                TMemoryStream ms;
                bool blank = true;
                GetFieldStream(sf->FieldIndex(), blank, &ms);
                dest->DataSetSetFieldStreamFromRecBuf(dest->Rec(), df->FieldIndex(), &ms, blank);
              }
            } catch (const std::exception& e) {
              // A conversion error loses only that field, and the record is still posted; the log
              // numbers records by slot index i, not by live-record count.
              lossy = true;
              log.Log(tableName_, UdbFormat("Record %d: Error converting %s (%s) to %s (%s)). Message: %s",
                                            {static_cast<int>(i), sf->FieldName(), FieldTypeName(sf->DataType()),
                                             df->FieldName(), FieldTypeName(df->DataType()), AnsiString(e.what())}));
            }
          }
          // A failed post is counted and logged, and the copy goes on with the next slot.
          try {
            dest->AddRecord(false);
            ++copied;
            if (lossy) ++dest->copyLosses_;
          } catch (const std::exception& e) {
            ++failed;
            log.Log(tableName_, UdbFormat("Record %d: Data post exception - %s", {static_cast<int>(i), AnsiString(e.what())}));
          }
        }
        ReportProgress(static_cast<int>(i + 1), static_cast<int>(slots.size()), lastPercent, cancel);
        // With 250 slots, commits happen after slots 100 and 200 (i > 0 skips slot 0), and the
        // final commit below takes the rest.
        if (ownTxn && i % 100 == 0 && i > 0 && destDb->InTransaction()) {
          // Commit ends the connection's locks: the brackets take them again.
          dest->FlushHeader();
          destDb->Commit();
          destDb->StartTransaction();
          destDb->LockTable(*dest->tableDef_, kTableWriteLock);
        }
      }
      log.Log(tableName_, "Records Copied " + IntToStr(copied));
    }
    if (ownTxn && destDb->InTransaction()) destDb->Commit();
  } catch (...) {
    if (ownTxn && destDb->InTransaction()) destDb->Rollback();
    throw;
  }
  log.Log(tableName_, "Copying record data - Done");
  // The log is saved as dblog.txt in the database directory only when that directory is known.
  if (dataBase_ && !dataBase_->Directory().empty()) log.SaveToFile(dataBase_->Directory() + "dblog.txt");
  return failed;
}

// ============================================================================
// EmptyTable
// ============================================================================

void TUdbDataSet::EmptyTable() {
  // Emptying needs an open table and the delete privilege in the table's access mask; unlike
  // ReIndex, it does not query the database for a privilege.
  CheckOpen();
  // Emptying deletes every record: it needs the right to delete data.
  CheckPrivilegePresent(tableDef_->AccessMask(), kPrivDelete);
  // All or nothing, journalled; the bracket ends (and writes the header)
  // before Done.
  TCatalogueChange change(*dataBase_, memory_);
  InternalEmptyTable();
  change.Done();
}

// Frees the storage of all records, blobs and index nodes and starts over with empty trees, under
// write access and, for a disk table, the database header lock. The free runs are checked and the
// old index nodes listed before anything changes, so damage raises with nothing freed. At the end
// the cursor has no current record, its buffer is blank and both range flags are cleared.
void TUdbDataSet::InternalEmptyTable() {
  TAccessBracket bracket(*this, true);
  // A memory table's emptying touches nothing of the file.
  const bool takeHeader = !memory_ && !dataBase_->HeaderLocked();
  if (takeHeader) dataBase_->LockHeader(true);
  TScopeExit unlock([this, takeHeader] {
    if (!takeHeader) return;
    try {
      dataBase_->LockHeader(false);
    } catch (const std::exception& e) {
      UdbLogger().Log("TUdbDataSet", AnsiString("Header lock not released: ") + e.what());
    }
  });

  TTableDef& def = *tableDef_;
  TTableHeader* header = def.Header();
  std::vector<TUdbAddr> slots;
  def.RecordIO()->ListBlocks(slots);
  CheckFreeRuns(def.RecordIO(), slots);
  // Every old tree is read and checked before anything is freed.
  std::vector<std::pair<TUdbAddr, int>> nodes;
  // A memory table's index store is emptied whole below, so only disk trees are walked.
  if (!memory_)
    for (int i = 0; i < indexMgr_.Count(); ++i)
      for (TUdbAddr a : TreeNodes(*indexMgr_.Items(i), def.IndexIO()))
        nodes.emplace_back(a, static_cast<int>(indexMgr_.Items(i)->IndexPageSize()));

  header->CountRecordChange();  // every record goes: another cursor's read of one no longer stands
  def.RecordIO()->Empty(true);
  if (!memory_) {
    // A disk store keeps the start of its free chain both in the IO and in the header; both are
    // set to 0 so no old run is reused.
    def.RecordIO()->SetFirstEmpty(0);
    header->SetRecordFirstEmpty(0);
  }
  // RecordIDs count again from the start, since no record is left that holds an old one.
  header->SetLastRecordID(0);
  if (def.UsesBlobs()) {
    def.BlobIO()->Empty(true);
    if (!memory_) {
      def.BlobIO()->SetFirstEmpty(0);
      header->SetBlobFirstEmpty(0);
    }
  }
  if (memory_)
    def.IndexIO()->Empty(true);
  else
    for (const auto& [a, size] : nodes) def.IndexIO()->ReleaseBlock(a, size);

  // The same steps as RebuildIndexManager, except that CreateEmptyIndexes comes between setup and
  // Open, so the manager opens on new empty roots.
  indexMgr_.Close();
  SetUpIndexManager();
  indexMgr_.CreateEmptyIndexes();
  indexMgr_.Open();
  indexMgr_.SetCurrentIndexName(indexName_);
  header->SetDirty(true);

  InitRecBuf(nullptr);
  recordState_ = rsNoRecord;
  ForgetCurrentCopy();
  readAhead_.Reset();
  atRangeStart_ = atRangeEnd_ = false;
}

// ============================================================================
// restructure
// ============================================================================

// Frees the index nodes (and, for a rebuild, the blob chains) of the table
// as it is before its definition is replaced.
static void ReleaseOldStorage(TUdbDataSet& ds, bool rebuild) {
  // The dataset is opened only to reach the old definition's index manager, and the guard closes
  // it on every path. The bracket is declared after the guard, so it ends before CloseDataSet
  // runs.
  ds.DataSetOpen();
  TScopeExit close([&ds] { ds.CloseDataSet(); });
  TAccessBracket bracket(ds, true);
  TTableDef& def = ds.TableDef();
  ReleaseIndexNodes(ds.IndexMgr(), def.IndexIO());
  // Only a full rebuild empties the blob store; an index-only change leaves the blob chains as
  // they are.
  if (rebuild && def.UsesBlobs()) {
    def.BlobIO()->Empty(true);
    def.BlobIO()->SetFirstEmpty(0);
    def.Header()->SetBlobFirstEmpty(0);
  }
  def.Header()->SetDirty(true);
}

// Applies a restructure to a closed disk table on an exclusive connection, choosing one of three
// ways from the status of the new field and index defs. A field status of rsNewItem or above
// rebuilds the table by copying its records from a backup of the database. An index status at that
// level keeps the records and reindexes. A rename-only change rewrites just the stored definition.
// Generator ids of fields whose names are kept are carried into each rebuilt definition. With no
// change at all, the definition is only opened and closed.
void TUdbDataSet::InternalRestructureTable(const TRestructureDetails& details) {
  const char* loc = "TUdbDataSet.InternalRestructureTable";
  CheckConnected();
  if (!dataBase_->Exclusive()) UdbDatabaseError(udberr::kNotExclusive, loc);
  CheckClosed();
  if (memory_) UdbDatabaseError(udberr::kWrongTableType, loc, tableName_);
  dataBase_->QueryPrivilege(tableName_, 16);
  if (details.NewFieldDefs == nullptr || details.NewIndexDefs == nullptr)
    UdbDatabaseErrorFmt(udberr::kInternal, loc, "%s has not been set or is out of range", nullptr,
                        {"RestructureDetails.NewFieldDefs"});
  if (details.DestFieldDefs == nullptr || details.DestIndexDefs == nullptr)
    UdbDatabaseErrorFmt(udberr::kInternal, loc, "%s has not been set or is out of range", nullptr,
                        {"RestructureDetails.DestFieldDefs"});
  // SetTableDef works from these destination copies, not from the new defs themselves.
  details.DestFieldDefs->Assign(details.NewFieldDefs);
  details.DestIndexDefs->Assign(details.NewIndexDefs);

  // The backup is the whole database, copied under its own name with the last extension replaced
  // by .udx: Pay.db gives Pay.udx in the same directory, and a name with no dot is kept whole. The
  // copy is made before the change begins.
  AnsiString base = dataBase_->DataBaseName();
  if (const auto dot = base.find_last_of('.'); dot != AnsiString::npos) base = base.substr(0, dot);
  const AnsiString backup = dataBase_->Directory() + base + ".udx";
  dataBase_->CopyDatabase(backup, true);

  // From here on the change is all or nothing (and journalled): the table
  // is closed before Done, so its header is written inside the change.
  TCatalogueChange change(*dataBase_, false);
  TTableDef current;
  current.SetMemory(false);
  dataBase_->OpenTableDef(tableName_, &current);
  // Generator ids are keyed by upper-cased field name, so a field keeps its id across a change of
  // letter case but not across a rename.
  std::map<AnsiString, int> generatorIds;
  for (int i = 0; i < current.InternalFields()->Count(); ++i)
    generatorIds[AnsiUpperCase(current.InternalFields()->Items(i)->FieldName())] =
        current.InternalFields()->Items(i)->FieldGeneratorID();
  const int currentBlobSize = current.DefaultBlobSize();
  const TSortOrder currentOrder = current.SortOrder();
  auto keepGeneratorIds = [&] {
    for (int i = 0; i < tableDef_->InternalFields()->Count(); ++i) {
      TInternalFieldItem* f = tableDef_->InternalFields()->Items(i);
      const auto it = generatorIds.find(AnsiUpperCase(f->FieldName()));
      if (it != generatorIds.end()) f->SetFieldGeneratorID(it->second);
    }
  };
  const TRestructureStatus fieldLevel = details.NewFieldDefs->Status();
  const TRestructureStatus indexLevel = details.NewIndexDefs->Status();

  if (fieldLevel >= rsNewItem) {
    dataBase_->CloseTableDef(&current);
    // The blob size and sort order take the new values only when the details ask for them;
    // otherwise they stay as in the current table.
    defaultBlobSize_ = details.SetDefaultBlobSize ? details.NewDefaultBlobSize : currentBlobSize;
    sortOrder_ = details.SetSortOrder ? details.NewSortOrder : currentOrder;
    // Old index nodes and blobs are freed under the old definition, before SetTableDef replaces
    // it.
    ReleaseOldStorage(*this, true);
    SetTableDef(details.DestFieldDefs, details.DestIndexDefs);
    keepGeneratorIds();
    dataBase_->StoreTableDef(tableDef_.get(), kStoreRebuild);
    // This is the map that CopyRawTableData reads from its destination; a new field with an empty
    // source name stays blank.
    copySourceNames_.clear();
    for (int i = 0; i < details.NewFieldDefs->Count(); ++i) {
      TRestructureFieldDef* rf = details.NewFieldDefs->Items(i);
      copySourceNames_[AnsiUpperCase(rf->Name())] = rf->SourceName();
    }
    // The auto-increment field is switched off only when it is copied from a source field and the
    // counter is not to be adjusted; the guard below resets the flag.
    const int autoInc = tableDef_->InternalFields()->AutoIncFieldIndex();
    autoIncSwitchedOff_ = false;
    if (autoInc >= 0 && !details.AdjustAutoIncCounter) {
      const AnsiString name = tableDef_->InternalFields()->GetField(autoInc)->FieldName();
      autoIncSwitchedOff_ = !copySourceNames_[AnsiUpperCase(name)].empty();
    }
    copyLosses_ = 0;
    int failed = 0;
    {
      DisableControls();
      TScopeExit enable([this] {
        EnableControls();
        autoIncSwitchedOff_ = false;
        copySourceNames_.clear();
        try {
          CloseDataSet();
        } catch (...) {
        }
      });
      DataSetOpen();
      failed = dataBase_->RebuildTable(tableName_, backup, this);
    }
    // Records that did not fit the new definition are reported, the change
    // itself stays: the backup holds the table as it was.
    change.Done();
    // The error names both counts and the backup path.
    if (failed > 0 || copyLosses_ > 0)
      UdbDatabaseError(udberr::kDataLost, loc,
                       UdbFormat("%d records not copied and %d with values lost; the database before the change is kept in %s",
                                 {failed, copyLosses_, backup}));
    return;
  }
  // Only the indexes changed: the sort order and blob size stay, only the index nodes are freed,
  // and ReIndex(true) builds the new trees over the kept records, leaving duplicates out instead
  // of failing.
  if (indexLevel >= rsNewItem) {
    dataBase_->CloseTableDef(&current);
    defaultBlobSize_ = currentBlobSize;
    sortOrder_ = currentOrder;
    ReleaseOldStorage(*this, false);
    SetTableDef(details.DestFieldDefs, details.DestIndexDefs);
    keepGeneratorIds();
    dataBase_->StoreTableDef(tableDef_.get(), kStoreNewIndexes);
    {
      DisableControls();
      TScopeExit enable([this] {
        EnableControls();
        try {
          CloseDataSet();
        } catch (...) {
        }
      });
      DataSetOpen();
      ReIndex(true);
    }
    change.Done();
    return;
  }
  // Renames only: the stored definition is copied, the open one closed, and names are changed in
  // the copy, with no record or tree touched.
  if (fieldLevel == rsDefinitionOnly || indexLevel == rsDefinitionOnly) {
    TTableDef changed;
    changed.Assign(&current);
    dataBase_->CloseTableDef(&current);
    PAYROLL_ASSERT(details.NewFieldDefs->Count() == changed.InternalFields()->Count(),
                   "Unexpected mismatch in restructure field defs count and table defs count");
    for (int i = 0; i < details.NewFieldDefs->Count(); ++i) {
      TRestructureFieldDef* rf = details.NewFieldDefs->Items(i);
      if (rf->Status() != rsDefinitionOnly) continue;
      // A renamed field is found by its old name (SourceName). Its key parts are matched by that
      // old name and renamed before the field itself, so if Name becomes FullName, every key part
      // on Name follows.
      TInternalFieldItem* f = changed.InternalFields()->FindField(rf->SourceName());
      PAYROLL_ASSERT(f != nullptr, "Field def not found for updating");
      for (int k = 0; k < changed.KeyFields()->Count(); ++k)
        if (AnsiSameText(changed.KeyFields()->Items(k)->FieldName(), f->FieldName()))
          changed.KeyFields()->Items(k)->SetFieldName(rf->Name());
      f->SetFieldName(rf->Name());
      // FieldIndex is set to the position in the new list only for fields whose status is
      // rsDefinitionOnly.
      f->SetFieldIndex(i);
      f->SetRequired(rf->Required());
    }
    if (indexLevel == rsDefinitionOnly) {
      for (int i = 0; i < details.NewIndexDefs->Count(); ++i) {
        TRestructureIndexDef* ri = details.NewIndexDefs->Items(i);
        if (ri->Status() != rsDefinitionOnly || ri->SourceDef() == nullptr) continue;
        TInternalIndexDef* x = changed.InternalIndexDefs()->FindIndexDef(ri->SourceDef()->Name());
        // An index that is no longer in the definition, or whose name is unchanged apart from
        // letter case, is skipped.
        if (x == nullptr || AnsiSameText(x->IndexName(), ri->Name())) continue;
        for (int k = 0; k < changed.KeyFields()->Count(); ++k)
          if (AnsiSameText(changed.KeyFields()->Items(k)->IndexName(), x->IndexName()))
            changed.KeyFields()->Items(k)->SetIndexName(ri->Name());
        x->SetIndexName(ri->Name());
      }
    }
    dataBase_->StoreTableDef(&changed, kStoreDefinition);
    change.Done();
    return;
  }
  // Nothing changed: the definition is closed and the empty change completed.
  dataBase_->CloseTableDef(&current);
  change.Done();
}
