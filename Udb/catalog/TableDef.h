// TTableDef: the complete description of one table (identity, attributes,
// fields, key fields, index definitions).  Its published properties are its
// stored form: the connection keeps every table's definition as this
// component's text form in the catalogue.
//
// While the table is open the definition also carries the table header and
// three block I/O interfaces: index nodes (usage 8), blobs (10) and records
// (9; its owner value TableID * 16 + 9 is the records' RecordTag).  The
// manager's copy (TableDefMgr.h) owns them; every dataset's definition of
// the same table shares them.
//
// The record and blob interfaces keep their free-run heads in the table
// header (record FirstEmpty at 12, blob FirstEmpty at 24): InternalOpen
// loads them and binds each interface so that every change goes straight
// into the header; after the header is re-read LoadFirstEmpties loads them
// again.  Layout check: a definition whose stored offsets or record size
// disagree with the layout its fields produce is refused (8451), so record
// bytes are never addressed through offsets read from a damaged text.
// Calls the table-level units, TDiskMgr and platform/core.
#pragma once

#include <cstdint>
#include <memory>

#include "Udb/UdbTypes.h"  // TEncryptionLevel, kDefaultBlobSize
#include "Udb/record/InternalFields.h"
#include "Udb/index/InternalIndexDefs.h"
#include "Udb/index/KeyFields.h"
#include "platform/core/DateTime.h"

class TBaseIOInterface;
class TDiskMgr;
class TTableHeader;

// Size of an index node when no index definition gives one.
constexpr std::uint32_t kIndexNodeSize = 4096;

class TTableDef : public TComponent {
  PAYROLL_CLASS(TTableDef, TComponent)
 public:
  explicit TTableDef(TComponent* owner = nullptr);
  ~TTableDef() override;

  int TableID() const { return tableID_; }
  void SetTableID(int v) { tableID_ = v; }
  std::uint32_t OwnerFlag() const { return ownerFlag_; }
  void SetOwnerFlag(std::uint32_t v) { ownerFlag_ = v; }
  const AnsiString& TableName() const { return tableName_; }
  void SetTableName(const AnsiString& v) { tableName_ = v; }
  const AnsiString& AltName() const { return altName_; }
  void SetAltName(const AnsiString& v) { altName_ = v; }
  // The AltName of an enciphered table: its name under the XOR page cipher
  // over the built-in key buffer from key position 0.  It follows every
  // rename; opening the table compares the two (8961).
  static AnsiString EncipheredName(const AnsiString& tableName);
  const AnsiString& Version() const { return version_; }
  void SetVersion(const AnsiString& v) { version_ = v; }
  const AnsiString& OS() const { return os_; }
  void SetOS(const AnsiString& v) { os_ = v; }
  TDateTime CreationDate() const { return creationDate_; }
  void SetCreationDate(TDateTime v) { creationDate_ = v; }
  TDateTime LastModDate() const { return lastModDate_; }
  void SetLastModDate(TDateTime v) { lastModDate_ = v; }
  const AnsiString& CreatedBy() const { return createdBy_; }
  void SetCreatedBy(const AnsiString& v) { createdBy_ = v; }
  const AnsiString& Password() const { return password_; }
  void SetPassword(const AnsiString& v) { password_ = v; }
  bool Encrypted() const { return encrypted_; }
  void SetEncrypted(bool v) { encrypted_ = v; }
  int SecurityLevel() const { return securityLevel_; }
  void SetSecurityLevel(int v) { securityLevel_ = v; }
  bool Memory() const { return memory_; }
  void SetMemory(bool v) { memory_ = v; }
  int RecordSize() const { return recordSize_; }
  void SetRecordSize(int v) { recordSize_ = v; }
  int DefaultBlobSize() const { return defaultBlobSize_; }
  void SetDefaultBlobSize(int v) { defaultBlobSize_ = v; }
  bool UsesBlobs() const { return usesBlobs_; }
  void SetUsesBlobs(bool v) { usesBlobs_ = v; }
  TSortOrder SortOrder() const { return sortOrder_; }
  void SetSortOrder(TSortOrder v) { sortOrder_ = v; }
  bool InternalTable() const { return internalTable_; }
  void SetInternalTable(bool v) { internalTable_ = v; }
  TEncryptionLevel EncryptionLevel() const { return encryptionLevel_; }
  void SetEncryptionLevel(TEncryptionLevel v) { encryptionLevel_ = v; }
  TKeyFields* KeyFields() const { return keyFields_.get(); }
  // The field list, to change: a list this definition shares with another
  // (ShareFields) is first replaced by a copy of its own, so a change made
  // through it reaches no other holder.  A shared list is never written.
  TInternalFields* InternalFields() const;
  // The field list, to read (never copies).
  const TInternalFields& FieldList() const { return *internalFields_; }
  // The list itself, for a holder that reads it while this definition may
  // go or change its own (the record manager of an open cursor).
  const std::shared_ptr<TInternalFields>& SharedFieldList() const { return internalFields_; }
  // Takes source's field list as it stands, shared, not copied: the open
  // copy's fields, laid out and checked when it opened, serve every cursor
  // of the table.
  void ShareFields(const TTableDef& source) { internalFields_ = source.internalFields_; }
  TInternalIndexDefs* InternalIndexDefs() const { return internalIndexDefs_.get(); }
  // The logged-on user's privilege bits on the table (runtime, set by the
  // security manager; every bit until then).
  std::uint32_t AccessMask() const { return accessMask_; }
  void SetAccessMask(std::uint32_t v) { accessMask_ = v; }

  // --- runtime (not stored) ---
  TTableHeader* Header() const { return header_; }
  void SetHeader(TTableHeader* header) { header_ = header; }
  TBaseIOInterface* IndexIO() const { return indexIO_; }
  TBaseIOInterface* BlobIO() const { return blobIO_; }
  TBaseIOInterface* RecordIO() const { return recordIO_; }
  bool ManagerCopy() const { return managerCopy_; }
  void SetManagerCopy(bool v) { managerCopy_ = v; }
  int ConnectionCount() const { return connectionCount_; }
  void SetConnectionCount(int n) { connectionCount_ = n; }
  bool IOOpen() const { return ioOpen_; }
  // Page I/O mode of the table's blocks: 5 strong, 3 weak, 1 none.
  std::uint8_t CipherMode() const;

  // Copies the stored identity and layout (not OwnerFlag, LastModDate,
  // SecurityLevel, InternalTable).
  void Assign(TPersistent* source) override;
  // Every stored property: Assign and the four it leaves out.  A copy made
  // so reads as the text it was read from.  Without withFields the field
  // list is left as it is, for a caller that takes the fields from another
  // copy of the same definition (the manager's open copy).
  void AssignStored(const TTableDef& source, bool withFields = true);
  // 8577 for a manager's copy; otherwise empties everything.
  void Clear();
  // Opens the three interfaces (disk: over disk; memory tables: in memory,
  // with an empty root per index).  requires: Header().  8576 without one.
  void InternalOpen(TDiskMgr* disk);
  // Closes and frees the interfaces this definition owns; forgets shared ones.
  void CloseIO();
  // Shares another definition's header and interfaces (not owned).
  void ShareIO(const TTableDef& source);
  // Record and blob FirstEmpty from the header into the interfaces.
  void LoadFirstEmpties();
  // Every index definition's IndexSequence is 0..count-1 and unique (each
  // names its own root entry in the header); 8451 otherwise.
  void CheckIndexSequences(const char* location) const;
  void CheckKeyFields(const char* location) const;
  // Key fields naming no index definition go to the first index
  // definition that has no key fields.
  void ReattachKeyFields();

 private:
  void AssignLayout(const TTableDef& source, bool withFields);
  void CheckLayout();
  void ResetRuntime();

  int tableID_ = 0;
  std::uint32_t ownerFlag_ = 0;
  AnsiString tableName_, altName_, version_, os_;
  TDateTime creationDate_, lastModDate_;
  AnsiString createdBy_, password_;
  bool encrypted_ = false;
  int securityLevel_ = 0;
  bool memory_ = false;
  int recordSize_ = 0;
  int defaultBlobSize_ = kDefaultBlobSize;
  bool usesBlobs_ = false;
  TSortOrder sortOrder_ = soANSI;
  bool internalTable_ = false;
  TEncryptionLevel encryptionLevel_ = encNone;
  std::unique_ptr<TKeyFields> keyFields_;
  // Shared between definitions only through ShareFields; mutable so that
  // InternalFields() can take a copy of its own before a change.
  mutable std::shared_ptr<TInternalFields> internalFields_;
  std::unique_ptr<TInternalIndexDefs> internalIndexDefs_;
  // The lists of key parts and index definitions Clear took out, items
  // and all, for the next AssignLayout to fill in place when its source
  // has as many items (a cursor's definition is cleared and assigned the
  // same table's at every open).  Never read: only their rooms are used.
  std::unique_ptr<TKeyFields> spareKeyFields_;
  std::unique_ptr<TInternalIndexDefs> spareIndexDefs_;
  std::uint32_t accessMask_ = 0x7FFFFFFF;

  TTableHeader* header_ = nullptr;
  TBaseIOInterface* indexIO_ = nullptr;
  TBaseIOInterface* blobIO_ = nullptr;
  TBaseIOInterface* recordIO_ = nullptr;
  std::unique_ptr<TBaseIOInterface> ownedIO_[3];  // index, blob, record
  bool managerCopy_ = false;
  int connectionCount_ = 0;
  bool ioOpen_ = false;
};
