// TTableDef (see TableDef.h).
#include "Udb/catalog/TableDef.h"

#include <algorithm>
#include <vector>

#include "Udb/record/DiskIOInterface.h"
#include "Udb/cipher/EngineKeys.h"
#include "Udb/record/TableHeader.h"
#include "Udb/UdbErrors.h"
#include "Udb/cipher/XorCipher.h"
#include "platform/core/AnsiText.h"

// Registers each property name with its getter and, where one is given, its setter. The last three
// are registered with a getter only.
PAYROLL_PUBLISH(TTableDef) {
  p.Property("TableID", &TTableDef::TableID, &TTableDef::SetTableID);
  p.Property("OwnerFlag", &TTableDef::OwnerFlag, &TTableDef::SetOwnerFlag);
  p.Property("TableName", &TTableDef::TableName, &TTableDef::SetTableName);
  p.Property("AltName", &TTableDef::AltName, &TTableDef::SetAltName);
  p.Property("Version", &TTableDef::Version, &TTableDef::SetVersion);
  p.Property("OS", &TTableDef::OS, &TTableDef::SetOS);
  p.Property("CreationDate", &TTableDef::CreationDate, &TTableDef::SetCreationDate);
  p.Property("LastModDate", &TTableDef::LastModDate, &TTableDef::SetLastModDate);
  p.Property("CreatedBy", &TTableDef::CreatedBy, &TTableDef::SetCreatedBy);
  p.Property("Password", &TTableDef::Password, &TTableDef::SetPassword);
  p.Property("Encrypted", &TTableDef::Encrypted, &TTableDef::SetEncrypted);
  p.Property("SecurityLevel", &TTableDef::SecurityLevel, &TTableDef::SetSecurityLevel);
  p.Property("Memory", &TTableDef::Memory, &TTableDef::SetMemory);
  p.Property("RecordSize", &TTableDef::RecordSize, &TTableDef::SetRecordSize);
  p.Property("DefaultBlobSize", &TTableDef::DefaultBlobSize, &TTableDef::SetDefaultBlobSize);
  p.Property("UsesBlobs", &TTableDef::UsesBlobs, &TTableDef::SetUsesBlobs);
  p.Property("SortOrder", &TTableDef::SortOrder, &TTableDef::SetSortOrder);
  p.Property("InternalTable", &TTableDef::InternalTable, &TTableDef::SetInternalTable);
  p.Property("EncryptionLevel", &TTableDef::EncryptionLevel, &TTableDef::SetEncryptionLevel);
  p.Property("KeyFields", &TTableDef::KeyFields);
  p.Property("InternalFields", &TTableDef::InternalFields);
  p.Property("InternalIndexDefs", &TTableDef::InternalIndexDefs);
}

namespace {

// Written as the first 32-bit word of the node by EmptyLeaf; every other byte of the node stays
// zero.
constexpr std::uint32_t kEmptyLeafMark = 1;  // first DWORD of an empty leaf node

// Positions in ownedIO_, in the order InternalOpen creates them.
enum { kIndexSlot, kBlobSlot, kRecordSlot };

// The bytes of an empty leaf, made once: every index of a memory table (a
// statement's result among them) starts as one.
const std::uint8_t* EmptyLeaf() {
  // A function-local static, so the node is built on first use and the returned pointer stays
  // valid for the rest of the program.
  static const std::vector<std::uint8_t> leaf = [] {
    std::vector<std::uint8_t> bytes(kIndexNodeSize, 0);
    udbfmt::PutU32(bytes.data(), kEmptyLeafMark);
    return bytes;
  }();
  return leaf.data();
}

}  // namespace

// The field list is held by shared_ptr so that it can be shared with other holders; InternalFields
// copies it before it is changed.
TTableDef::TTableDef(TComponent* owner)
    : TComponent(owner),
      keyFields_(std::make_unique<TKeyFields>()),
      internalFields_(std::make_shared<TInternalFields>()),
      internalIndexDefs_(std::make_unique<TInternalIndexDefs>()) {}

TTableDef::~TTableDef() { CloseIO(); }

TInternalFields* TTableDef::InternalFields() const {
  // Copy on write: while another holder shares the list, this def takes its own full copy, so
  // changes made through the returned pointer never reach the other holders.
  if (internalFields_.use_count() > 1) {
    auto own = std::make_shared<TInternalFields>();
    own->AssignWhole(*internalFields_);
    internalFields_ = std::move(own);
  }
  return internalFields_.get();
}

// The result has the same length as the name, run through XorCipher with the whole key buffer from
// offset 0.
AnsiString TTableDef::EncipheredName(const AnsiString& tableName) {
  std::vector<char> alt(tableName.size(), 0);
  XorCipher(tableName.data(), alt.data(), kXorKeyBuffer.data(), 0, static_cast<int>(kXorKeyBuffer.size()),
            static_cast<int>(tableName.size()));
  return AnsiString(alt.data(), alt.size());
}

// Strong maps to Blowfish, weak to XOR, and any other level to plain I/O.
std::uint8_t TTableDef::CipherMode() const {
  switch (encryptionLevel_) {
    case encStrong: return kIOModeBlowfish;
    case encWeak: return kIOModeXor;
    default: return kIOModePlain;
  }
}

void TTableDef::Assign(TPersistent* source) {
  auto* s = dynamic_cast<TTableDef*>(source);
  if (s == nullptr) {
    TComponent::Assign(source);
    return;
  }
  // Only another TTableDef is copied here, and fields included. The stored catalogue columns
  // (owner flag, last-modified date, security level, internal-table flag) and the open I/O are not
  // copied.
  AssignLayout(*s, true);
}

namespace {

// target = source's items, as TCollection::Assign gives them.  An empty
// target whose spare holds as many items as source takes the spare, each
// of its items assigned over: the same items in the same order, without
// freeing and making each one again.
template <class TList>
void AssignList(std::unique_ptr<TList>& target, std::unique_ptr<TList>& spare, TList& source) {
  // The fast path needs an empty target and a spare with as many items as a non-empty source. In
  // any other case this is a plain Assign.
  if (target->Count() != 0 || spare == nullptr || spare->Count() != source.Count() || source.Count() == 0) {
    target->Assign(&source);
    return;
  }
  // The spare's items are assigned over one by one. If any of them throws, the target gets a plain
  // Assign and the first exception is rethrown, leaving the spare partly assigned.
  try {
    for (int i = 0; i < source.Count(); ++i) spare->Items(i)->Assign(source.Items(i));
  } catch (...) {
    target->Assign(&source);  // fails as it does, leaving what it leaves
    throw;
  }
  // After the swap, the spare holds the target's old, empty list object.
  target.swap(spare);
}

// Empties list, keeping its items as the spare (the spare's own, if any,
// going with the list).
template <class TList>
void ClearKeepingItems(std::unique_ptr<TList>& list, std::unique_ptr<TList>& spare) {
  // An empty list keeps its spare as it is, so the items saved by an earlier Clear survive another
  // Clear.
  if (list->Count() == 0) return;
  if (spare == nullptr) spare = std::make_unique<TList>();
  // The list's items become the spare, and the old spare, now the list, is cleared, freeing any
  // items it held. After Clear, an AssignLayout from a def with the same shape can reuse these
  // items through AssignList.
  list.swap(spare);
  list->Clear();
}

}  // namespace

void TTableDef::AssignLayout(const TTableDef& source, bool withFields) {
  const TTableDef* s = &source;
  // Copies the table's shape and its file-level settings. With withFields false the current field
  // list is kept, and the stored columns that AssignStored adds are not touched.
  tableID_ = s->tableID_;
  tableName_ = s->tableName_;
  version_ = s->version_;
  os_ = s->os_;
  creationDate_ = s->creationDate_;
  createdBy_ = s->createdBy_;
  encrypted_ = s->encrypted_;
  encryptionLevel_ = s->encryptionLevel_;
  password_ = s->password_;
  memory_ = s->memory_;
  AssignList(keyFields_, spareKeyFields_, *s->keyFields_);
  // After a swap in AssignList, keyFields_ is a different list object, so the key data offset is
  // set explicitly and not left to the list copy.
  keyFields_->SetKeyDataOffset(s->keyFields_->KeyDataOffset());
  if (withFields) {
    // A shared list is left to its other holders; this one gets its own.
    if (internalFields_.use_count() > 1) internalFields_ = std::make_shared<TInternalFields>();
    internalFields_->Assign(s->internalFields_.get());
  }
  AssignList(internalIndexDefs_, spareIndexDefs_, *s->internalIndexDefs_);
  recordSize_ = s->recordSize_;
  usesBlobs_ = s->usesBlobs_;
  defaultBlobSize_ = s->defaultBlobSize_;
  sortOrder_ = s->sortOrder_;
  altName_ = s->altName_;
}

void TTableDef::AssignStored(const TTableDef& source, bool withFields) {
  AssignLayout(source, withFields);
  // AssignStored is AssignLayout plus the four stored catalogue columns. No runtime I/O state is
  // copied.
  ownerFlag_ = source.ownerFlag_;
  lastModDate_ = source.lastModDate_;
  securityLevel_ = source.securityLevel_;
  internalTable_ = source.internalTable_;
}

void TTableDef::ResetRuntime() {
  // Only forgets the pointers. Closing the owned streams is CloseIO's job, which calls this
  // afterwards.
  header_ = nullptr;
  indexIO_ = blobIO_ = recordIO_ = nullptr;
  ioOpen_ = false;
}

void TTableDef::Clear() {
  // Clearing a def whose managerCopy_ is set is reported as an invalid operation before any state
  // is touched.
  if (managerCopy_) UdbDatabaseError(udberr::kInvalidOperation, "TTableDef.Clear");
  // The streams are closed before the fields they were opened for are reset.
  CloseIO();
  tableID_ = 0;
  ownerFlag_ = 0;
  tableName_.clear();
  altName_.clear();
  version_.clear();
  os_.clear();
  creationDate_ = TDateTime();
  lastModDate_ = TDateTime();
  createdBy_.clear();
  password_.clear();
  encrypted_ = false;
  securityLevel_ = 0;
  memory_ = false;
  recordSize_ = 0;
  defaultBlobSize_ = kDefaultBlobSize;
  usesBlobs_ = false;
  sortOrder_ = soANSI;
  internalTable_ = false;
  encryptionLevel_ = encNone;
  // ClearKeepingItems swaps in the spare list object, so the offset is read first and put back
  // onto the list that replaces it.
  const int keyDataOffset = keyFields_->KeyDataOffset();  // a list's Clear leaves it
  ClearKeepingItems(keyFields_, spareKeyFields_);
  keyFields_->SetKeyDataOffset(keyDataOffset);
  if (internalFields_.use_count() > 1)
    internalFields_ = std::make_shared<TInternalFields>();  // the shared list stays with its other holders
  else
    internalFields_->Clear();
  ClearKeepingItems(internalIndexDefs_, spareIndexDefs_);
  // The connection count is reset to zero here together with the definition.
  connectionCount_ = 0;
}

void TTableDef::CloseIO() {
  // Only streams this def created are closed. Pointers taken by ShareIO are just dropped by
  // ResetRuntime.
  for (auto& io : ownedIO_) {
    if (io) io->Close();
    io.reset();
  }
  ResetRuntime();
}

void TTableDef::ShareIO(const TTableDef& source) {
  // Borrows the source's header and streams without owning them. This def's CloseIO will not close
  // them, so the source must keep them open while this def uses them.
  header_ = source.header_;
  indexIO_ = source.indexIO_;
  blobIO_ = source.blobIO_;
  recordIO_ = source.recordIO_;
  ioOpen_ = source.ioOpen_;
}

// The layout the fields produce is the only one used; stored offsets and a
// stored record size must agree with it.
void TTableDef::CheckLayout() {
  const char* loc = "TTableDef.InternalOpen";
  TInternalFields& f = *InternalFields();
  // Checks run in this order: field count, field indexes, field names, offsets and record size,
  // index sequences, blob and page sizes, and key fields.
  const int n = f.Count();
  if (n > udbrec::kMaxFields) UdbDatabaseError(udberr::kFieldCountInvalid, loc, "A table holds at most 255 fields");
  std::vector<bool> seen(static_cast<size_t>(n), false);
  // The FieldIndex values must be a permutation of 0..n-1. With n = 3, {2,0,1} passes, while
  // {0,0,2} and {0,1,3} are damage.
  for (int i = 0; i < n; ++i) {
    const int fi = f.Items(i)->FieldIndex();
    if (fi < 0 || fi >= n || seen[static_cast<size_t>(fi)])
      UdbDatabaseError(udberr::kCorrupt, loc, "Field indexes of the table definition are damaged: " + tableName_);
    seen[static_cast<size_t>(fi)] = true;
  }
  // Fields are found by name, letter case aside (the dataset refuses to
  // make two fields of one name): a name stored twice is damage.
  for (int i = 1; i < n; ++i) {
    const AnsiString& name = f.Items(i)->FieldName();
    // The size comparison is a cheap filter before the case-insensitive name comparison.
    for (int j = 0; j < i; ++j)
      if (f.Items(j)->FieldName().size() == name.size() && AnsiSameText(f.Items(j)->FieldName(), name))
        UdbDatabaseError(udberr::kCorrupt, loc, "Field names of the table definition are damaged: " + name);
  }
  // A record size of zero means the offsets have not been computed yet. The stored offsets are
  // saved, the default layout is computed, and each field's stored offsets must equal the computed
  // ones.
  if (f.RecordSize() == 0) {
    struct Stored { int data, marker, flag; };
    std::vector<Stored> stored;
    for (int i = 0; i < n; ++i)
      stored.push_back({f.Items(i)->DataOffset(), f.Items(i)->SizeMarkerOffset(), f.Items(i)->NullFlagOffset()});
    f.SetDefaultOffsets();
    for (int i = 0; i < n; ++i) {
      const Stored& s = stored[static_cast<size_t>(i)];
      const TInternalFieldItem* item = f.Items(i);
      // A stored data offset of 0 counts as nothing stored, so that field is not compared.
      if (s.data != 0 && (s.data != item->DataOffset() || s.marker != item->SizeMarkerOffset() ||
                          s.flag != item->NullFlagOffset()))
        UdbDatabaseError(udberr::kCorrupt, loc, "Field layout of the table definition is damaged: " + item->FieldName());
    }
    // A stored record size of zero is accepted, and any other value must equal the computed size.
    if (recordSize_ != 0 && recordSize_ != f.RecordSize())
      UdbDatabaseError(udberr::kCorrupt, loc, "Record size of the table definition is damaged: " + tableName_);
  }
  // From here on, recordSize_ is always the size the field layout gives.
  recordSize_ = f.RecordSize();
  f.BuildFieldIndex();
  CheckIndexSequences(loc);
  // The blob block size is checked only when the table uses blobs. Index page sizes are checked
  // for every index, with the same range from kRunHeaderSize to 65536.
  const bool blobs = usesBlobs_ || f.UsesBlobs();
  if (blobs && (defaultBlobSize_ < udbfmt::kRunHeaderSize || defaultBlobSize_ > 65536))
    UdbDatabaseError(udberr::kCorrupt, loc, "Blob block size of the table definition is damaged: " + tableName_);
  for (int i = 0; i < internalIndexDefs_->Count(); ++i) {
    const std::uint32_t page = internalIndexDefs_->Items(i)->IndexPageSize();
    if (page < static_cast<std::uint32_t>(udbfmt::kRunHeaderSize) || page > 65536)
      UdbDatabaseError(udberr::kCorrupt, loc, "Index page size of the table definition is damaged: " + tableName_);
  }
  // Key fields are checked last because their offsets are compared against the recordSize_ set
  // above.
  CheckKeyFields(loc);
}

// Keys are built by copying from the record at the offsets the key fields
// name: every one must lie inside the record and agree with its field, or
// a damaged definition would read (and write keys) past the record.
void TTableDef::CheckKeyFields(const char* location) const {
  const int size = recordSize_;
  auto damaged = [&](const TKeyFieldItem* k, const char* what) {
    UdbDatabaseErrorFmt(udberr::kCorrupt, location, "Key field %s of index %s in the table definition %s is damaged (%s)",
                        nullptr, {k->FieldName(), k->IndexName(), tableName_, AnsiString(what)});
  };
  // Counts key parts per index so that an index with none can be reported afterwards.
  std::vector<int> parts(static_cast<size_t>(internalIndexDefs_->Count()), 0);
  for (int i = 0; i < keyFields_->Count(); ++i) {
    const TKeyFieldItem* k = keyFields_->Items(i);
    int index = -1;
    for (int x = 0; x < internalIndexDefs_->Count() && index < 0; ++x)
      if (AnsiSameText(internalIndexDefs_->Items(x)->IndexName(), k->IndexName())) index = x;
    // Index names are matched ignoring letter case, just as fields are found by name.
    if (index < 0) damaged(k, "no such index");
    ++parts[static_cast<size_t>(index)];
    const TFieldType type = k->DataType();
    if (!IsKeyPartType(type)) damaged(k, "type");
    const bool isString = type == ftString;
    // A string key part covers its field size in bytes. Any other type covers its core data size.
    const int dataLength = isString ? k->FieldSize() : CoreDataSize(type);
    if (k->NullFlagOffset() < 0 || k->NullFlagOffset() >= size) damaged(k, "null flag offset");
    // The sum is taken in 64 bits so that a huge stored offset cannot wrap around and pass. With a
    // record size of 40, a string part at offset 30 with size 12 ends at 42 and is damage.
    if (dataLength < 0 || k->RecBufOffset() < 0 || std::int64_t(k->RecBufOffset()) + dataLength > size)
      damaged(k, "data offset or size");
    // A string part needs a size marker at offset 1 or higher that fits inside the record. Any
    // other type must have a marker offset of 0.
    if (isString ? (k->SizeMarkerOffset() < 1 || std::int64_t(k->SizeMarkerOffset()) + udbrec::kSizeMarkerSize > size)
                 : k->SizeMarkerOffset() != 0)
      damaged(k, "size marker");
    // An empty field name marks the hidden RecordID part, which has no field to match.
    if (k->FieldName().empty()) continue;  // the hidden RecordID part
    const TInternalFieldItem* f = internalFields_->FindField(k->FieldName());
    if (f == nullptr) damaged(k, "no such field");
    if (f->DataType() != type || f->DataOffset() != k->RecBufOffset() || f->NullFlagOffset() != k->NullFlagOffset() ||
        f->SizeMarkerOffset() != k->SizeMarkerOffset() || (isString && f->FieldSize() != k->FieldSize()))
      damaged(k, "does not match its field");
  }
  // Every index must own at least one key part, or it is treated as damage.
  for (size_t x = 0; x < parts.size(); ++x)
    if (parts[x] == 0)
      UdbDatabaseError(udberr::kCorrupt, location,
                       "Index " + internalIndexDefs_->Items(static_cast<int>(x))->IndexName() +
                           " of the table definition has no key fields: " + tableName_);
}

void TTableDef::InternalOpen(TDiskMgr* disk) {
  const char* loc = "TTableDef.InternalOpen";
  // A header must be attached first, and a disk table also needs a disk manager. A memory table
  // may pass null.
  if (header_ == nullptr) UdbDatabaseError(udberr::kNotInitialized, loc, tableName_);
  if (!memory_ && disk == nullptr) UdbDatabaseError(udberr::kNotInitialized, loc, tableName_);
  // The layout is checked before any stream is created, so a damaged definition never opens I/O.
  CheckLayout();
  const bool blobs = usesBlobs_ || internalFields_->UsesBlobs();
  // A disk index stream uses the first index's page size, or the node size when there are no
  // indexes. Memory tables always use the node size.
  const int indexBlock = internalIndexDefs_->Count() > 0
                             ? static_cast<int>(internalIndexDefs_->Items(0)->IndexPageSize())
                             : static_cast<int>(kIndexNodeSize);
  try {
    // The three streams are created and configured in ownedIO_ before any is opened, so a failure
    // leaves nothing half-registered.
    for (int slot : {kIndexSlot, kBlobSlot, kRecordSlot}) {
      std::unique_ptr<TBaseIOInterface> io;
      if (memory_)
        io = std::make_unique<TMemoryIOInterface>();
      else
        io = std::make_unique<TDiskIOInterface>();
      io->SetDiskMgr(disk);
      io->SetTableId(static_cast<std::uint16_t>(tableID_));
      io->SetMode(CipherMode());
      switch (slot) {
        case kIndexSlot:
          io->SetUsage(kUsageIndex);
          io->SetBlockSize(memory_ ? static_cast<int>(kIndexNodeSize) : indexBlock);
          // Only disk index streams keep their first empty node in the global header.
          io->SetGlobalHeaderItem(memory_ ? 0 : udbfmt::kItemIndexNodeFirstEmpty);
          break;
        case kBlobSlot:
          io->SetUsage(kUsageBlob);
          io->SetBlockSize(defaultBlobSize_);
          break;
        default:
          io->SetUsage(kUsageRecord);
          // A free run header takes bytes 8..15 of its block: a shorter
          // record must still own 16 bytes or a freed record's run would
          // overwrite its neighbour.
          io->SetBlockSize(memory_ ? recordSize_ : std::max(recordSize_, udbfmt::kRunHeaderSize));
          break;
      }
      ownedIO_[slot] = std::move(io);
    }
    indexIO_ = ownedIO_[kIndexSlot].get();
    blobIO_ = ownedIO_[kBlobSlot].get();
    recordIO_ = ownedIO_[kRecordSlot].get();
    indexIO_->Open();
    // A disk table that uses no blobs leaves its blob stream unopened, although the stream object
    // is still created.
    if (blobs || memory_) blobIO_->Open();
    recordIO_->Open();
    TTableHeader* header = header_;
    // On disk, changes to the record and blob free-list heads are written into the header through
    // these callbacks. LoadFirstEmpties then seeds both streams from the header.
    if (!memory_) {
      recordIO_->OnFirstEmptyChange = [header](TUdbAddr a) { header->SetRecordFirstEmpty(a); };
      blobIO_->OnFirstEmptyChange = [header](TUdbAddr a) { header->SetBlobFirstEmpty(a); };
      LoadFirstEmpties();
    } else {
      // Each index of a memory table gets a fresh empty leaf as its root at depth 1, stored in the
      // header slot of its index sequence. CheckIndexSequences has made those slots unique.
      const std::uint8_t* leaf = EmptyLeaf();
      for (int i = 0; i < internalIndexDefs_->Count(); ++i) {
        const int seq = internalIndexDefs_->Items(i)->IndexSequence();
        header_->SetIndexRoot(seq, indexIO_->AllocateNewAddress(static_cast<int>(kIndexNodeSize), leaf));
        header_->SetIndexDepth(seq, 1);
      }
      header_->WriteHeader();
    }
  } catch (...) {
    // CloseIO also clears header_, so the header is saved and put back. A failed open leaves the
    // def attached to its header but with no streams.
    TTableHeader* header = header_;
    CloseIO();
    header_ = header;
    throw;
  }
  // Set only after every step above has succeeded.
  ioOpen_ = true;
}

void TTableDef::CheckIndexSequences(const char* location) const {
  // As with the field indexes, the sequences must be a permutation of 0..n-1, and n must not
  // exceed kMaxIndexes.
  const int n = internalIndexDefs_->Count();
  if (n > udbhdr::kMaxIndexes)
    UdbDatabaseError(udberr::kCorrupt, location, "Index count of the table definition is damaged: " + tableName_);
  std::vector<bool> seen(static_cast<size_t>(n), false);
  for (int i = 0; i < n; ++i) {
    const int seq = internalIndexDefs_->Items(i)->IndexSequence();
    if (seq < 0 || seq >= n || seen[static_cast<size_t>(seq)])
      UdbDatabaseError(udberr::kCorrupt, location, "Index sequences of the table definition are damaged: " + tableName_);
    seen[static_cast<size_t>(seq)] = true;
  }
}

void TTableDef::LoadFirstEmpties() {
  // Does nothing for memory tables, without a header, or before InternalOpen has created the
  // streams.
  if (memory_ || header_ == nullptr || recordIO_ == nullptr) return;
  recordIO_->SetFirstEmpty(header_->RecordFirstEmpty());
  blobIO_->SetFirstEmpty(header_->BlobFirstEmpty());
}

void TTableDef::ReattachKeyFields() {
  // Key fields that named the same vanished index stay together.
  std::vector<std::pair<AnsiString, AnsiString>> moved;  // old name -> new name
  // A key field whose index name no longer exists moves to the first index that has no key fields
  // yet. If there is none, the key keeps its old name.
  for (int k = 0; k < keyFields_->Count(); ++k) {
    TKeyFieldItem* key = keyFields_->Items(k);
    const AnsiString old = key->IndexName();
    if (internalIndexDefs_->FindIndexDef(old) != nullptr) continue;
    // If "Old" vanished and its first key moved to "B", every later key of "Old" follows to "B",
    // even though "B" now has keys.
    auto hit = std::find_if(moved.begin(), moved.end(), [&](const auto& m) { return AnsiSameText(m.first, old); });
    if (hit != moved.end()) {
      key->SetIndexName(hit->second);
      continue;
    }
    // Because each move gives the target index a key, a second vanished index goes to a different
    // index without keys.
    for (int i = 0; i < internalIndexDefs_->Count(); ++i) {
      const AnsiString& name = internalIndexDefs_->Items(i)->IndexName();
      bool hasKeys = false;
      for (int j = 0; j < keyFields_->Count() && !hasKeys; ++j)
        hasKeys = AnsiSameText(keyFields_->Items(j)->IndexName(), name);
      if (!hasKeys) {
        key->SetIndexName(name);
        moved.emplace_back(old, name);
        break;
      }
    }
  }
}
