// TRecordMgr: reads, writes, adds and frees the records of one open table
// through its record I/O interface (one record per block, RecordFormat.h),
// and keeps the last record read or written with its blob cache.
//
// Owns the field list, the blob cache and the last-record buffer; the I/O
// interfaces are the table definition's.  A record read from the file that
// is live for this table (in-use mark 1, RecordTag = the record interface's
// owner value) is checked against the layout first (8451); a failed read or
// write leaves the last-record buffer as it was.
//
// Posting a record with blobs (PostRecord) writes the changed blobs first,
// then the record, and only then releases the chains the record no longer
// references; when the record write fails the new chains are released and
// the cache keeps the unsaved values.  Once the record is written the post
// has succeeded: a failure to free the old chains only leaks (and is logged).  A reader therefore never sees a
// record whose blob reference points at freed blocks.
// Calls the block interfaces, InternalFields, BlobMgr and UdbErrors.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Udb/base/DatabaseFileFormat.h"
#include "platform/core/Component.h"

class TBaseIOInterface;
class TBlobInterface;
class TBlobMgr;
class TInternalFieldItem;
class TInternalFields;
class TStream;

class TRecordMgr : public TObject {
 public:
  TRecordMgr();
  ~TRecordMgr() override;

  // The field list and the blob cache (InternalFields.h, BlobMgr.h).
  // Fields() is the list to change: a shared list (ShareFields) is first
  // replaced by a copy of the manager's own.  FieldList() reads whichever
  // list is in use, without copying.
  TInternalFields& Fields();
  const TInternalFields& FieldList() const { return *list_; }
  // Reads through fields, shared, until Close (or a change through
  // Fields()): the open table's definition's list, laid out and indexed,
  // which no holder writes.
  void ShareFields(std::shared_ptr<TInternalFields> fields);
  // The shared list in use (null while the manager reads its own).  A
  // shared list is never written, so a holder that keeps this pointer
  // knows, when it meets the same list again, that the list says what it
  // said then.
  const std::shared_ptr<TInternalFields>& SharedList() const { return shared_; }
  TBlobMgr& Blobs() { return *blobs_; }
  int RecordSize() const { return recordSize_; }
  // requires: not open ("Setting record size when buffers set").
  void SetRecordSize(int size);
  TBaseIOInterface* IOInterface() const { return io_; }
  // The table's blob interface, for the blob operations below.
  void SetBlobInterface(TBlobInterface* blobs) { blobIO_ = blobs; }

  // 8576 when RecordSize is 0.  Builds the field index (unless the list in
  // use stands indexed for RecordSize) and one blob per blob field.
  void Open(TBaseIOInterface* io);
  void Close();
  bool IsOpen() const { return !last_.empty(); }

  TUdbAddr AppendRecord(const std::uint8_t* buffer);
  // keep: the record becomes the last record and its blobs not loaded.
  void ReadRecord(TUdbAddr address, std::uint8_t* buffer, bool keep);
  // A record read by ReadRecord without keep, its bytes unchanged and
  // nothing written since, becomes the last record as a read with keep
  // would make it.
  void KeepAsLast(const std::uint8_t* buffer);

  // Reads count records at addresses[i] into buffers[i] (keep false), each
  // checked as ReadRecord checks it, through the block interface's many-
  // block read.  On a failure any of the buffers' content is undefined.
  void ReadRecords(const TUdbAddr* addresses, int count, std::uint8_t* const* buffers);
  void WriteRecord(TUdbAddr address, const std::uint8_t* buffer);
  // Releases the block; the blobs become not loaded.
  void DeleteRecord(TUdbAddr address);
  void GetLastRecord(std::uint8_t* buffer) const;
  const std::uint8_t* LastRecord() const { return last_.data(); }

  // --- blob fields of the record in `record` ---
  // Appends the field's value to out; false when it is null.  8581 for a
  // field that is not a blob or has no cache entry; 8451 for a reference
  // that does not match its chain.
  bool ReadBlobField(const std::uint8_t* record, int fieldIndex, TStream* out);
  // A non-empty stream becomes the new value; an empty one clears a value
  // the record holds (and forgets an unsaved one).
  void SetBlobField(const std::uint8_t* record, int fieldIndex, TStream* in);
  // Writes the changed blobs and the record (address 0: appends it) and
  // returns the record's address; then frees the replaced chains.
  TUdbAddr PostRecord(TUdbAddr address, std::uint8_t* record);
  // Deletes the record at address and every blob it references.  A blob
  // that cannot be freed is logged and left (it only leaks), except that
  // with passOnFileFailure a failure of the file (udberr::IsFileFailure) is
  // raised, for a caller that then undoes the delete page by page.
  void DeleteRecordAndBlobs(TUdbAddr address, bool passOnFileFailure = false);

 private:
  void CheckOpen(const char* location) const;
  void ReadChecked(TUdbAddr address, std::uint8_t* buffer, const char* location);
  TInternalFieldItem* BlobField(int fieldIndex, const char* location) const;
  // The layout check of a record read (TInternalFields::CheckRecord) as
  // flat offsets, taken from the fields at Open: every record read runs it.
  struct TSizeCheck {
    int sizeMarker;
    int maxLength;
  };
  void BuildLayoutChecks();
  // The checks as plain values (flagRunStart -1: the flags one by one).
  struct TLayoutPlan {
    int flagRunStart;
    int flagRunLength;
    const int* flags;
    size_t flagCount;
    const TSizeCheck* checks;
    size_t checkCount;
  };
  TLayoutPlan LayoutPlan() const;
  static bool Passes(const TLayoutPlan& plan, const std::uint8_t* record);
  bool PassesLayoutChecks(const std::uint8_t* record) const;
  // The check of a record read: a live record whose layout is not sound
  // raises 8451.
  void CheckRecordRead(const std::uint8_t* record);

  std::unique_ptr<TInternalFields> fields_;  // the manager's own list
  std::shared_ptr<TInternalFields> shared_;  // a shared list in use, else null
  TInternalFields* list_;                    // the list in use: shared_ or fields_
  std::unique_ptr<TBlobMgr> blobs_;
  int recordSize_ = 0;
  TBaseIOInterface* io_ = nullptr;
  TBlobInterface* blobIO_ = nullptr;
  std::vector<std::uint8_t> last_;
  std::vector<int> nullFlags_;          // offsets of every field's null flag
  // The flags as one run [flagRunStart_, + flagRunLength_) when they lie
  // side by side (as every table's layout puts them); -1 when they do not.
  int flagRunStart_ = -1;
  int flagRunLength_ = 0;
  std::vector<TSizeCheck> sizeChecks_;  // string fields' size markers
  int checkedFieldCount_ = -1;
  // The shared list nullFlags_ and sizeChecks_ were built from by Open, for
  // recordSize_ checksSize_, with its field index standing; held, so that
  // no other list can take its address.  An Open handed that list again
  // for that size finds the index standing and builds the same checks: it
  // takes them as they are.  Any other build forgets it.
  std::shared_ptr<const TInternalFields> checksFrom_;
  int checksSize_ = 0;
  std::vector<std::uint8_t> scratch_;  // a record read lands here until checked
};
