// TTableHeader: the open header of one table, shared by every open of the
// table (open count), written when the last user closes it and it is dirty
// (or its write was held back inside a transaction).
// TTableHeaderMgr: one table map (system or user tables) with its header
// I/O interface; creates, opens, closes and deletes table headers.
// Formats: TableHeaderFormat.h.
//
// Open headers: at most one TTableHeader per table id is in the open list
// (I-H1).  Deleting a table takes its header out of the open list even
// while someone still holds it: that holder's later CloseTable frees it
// without writing (the block may already belong to another table), and a
// new table that reuses the id opens a fresh header.
//
// Stale state: ReadHeader compares the write counter with the one it
// remembered; a change means another connection wrote the table, and the
// table's cached pages are dropped.
//
// Errors: EUdbDatabaseError (8576, 8579, 8581, 9601; a damaged map or
// header 8451, leaving the previous image in place).  Internal checks raise
// EAssertionFailed.  Calls the block I/O interfaces and UdbErrors.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "Udb/record/IOInterface.h"
#include "Udb/record/TableHeaderFormat.h"

class TTableHeaderMgr;

class TTableHeader : public TObject {
 public:
  TTableHeader(TTableHeaderMgr* mgr, TUdbAddr address, int size);

  TTableHeaderMgr* Manager() const { return mgr_; }
  TUdbAddr Address() const { return address_; }
  void SetAddress(TUdbAddr address) { address_ = address; }
  int OpenCount() const { return openCount_; }
  void SetOpenCount(int n) { openCount_ = n; }
  bool Dirty() const { return dirty_; }
  void SetDirty(bool v) { dirty_ = v; }
  int Size() const { return static_cast<int>(buffer_.size()); }
  const std::uint8_t* Bytes() const { return buffer_.data(); }
  // Deleted from the map while still held (see I-H1).
  bool Detached() const { return detached_; }

  std::uint32_t TableId() const { return GetDWord(udbhdr::kTableId); }
  void SetTableId(std::uint32_t v) { SetDWord(udbhdr::kTableId, v); }
  std::uint32_t WriteCounter() const { return GetDWord(udbhdr::kWriteCounter); }
  // After a rollback the counter in memory may count a write the file never
  // got; forgetting it makes the next ReadHeader drop the table's cached
  // pages whatever the file's counter then is.
  void ForgetWriteCounter() {
    if (buffer_.size() >= udbhdr::kWriteCounter + 4u) udbfmt::PutU32(buffer_.data() + udbhdr::kWriteCounter, 0);
    heldBack_ = false;
  }
  std::uint32_t HeaderSize() const { return GetDWord(udbhdr::kHeaderSizeItem); }
  std::uint32_t RecordFirstEmpty() const { return GetDWord(udbhdr::kRecordFirstEmpty); }
  void SetRecordFirstEmpty(std::uint32_t v) { SetDWord(udbhdr::kRecordFirstEmpty, v); }
  std::uint32_t LastAutoInc() const { return GetDWord(udbhdr::kLastAutoInc); }
  void SetLastAutoInc(std::uint32_t v) { SetDWord(udbhdr::kLastAutoInc, v); }
  std::uint32_t LastRecordID() const { return GetDWord(udbhdr::kLastRecordID); }
  void SetLastRecordID(std::uint32_t v) { SetDWord(udbhdr::kLastRecordID, v); }
  std::uint32_t BlobFirstEmpty() const { return GetDWord(udbhdr::kBlobFirstEmpty); }
  void SetBlobFirstEmpty(std::uint32_t v) { SetDWord(udbhdr::kBlobFirstEmpty, v); }
  std::uint32_t RestructureValue1() const { return GetDWord(udbhdr::kRestructureValue1); }
  void SetRestructureValue1(std::uint32_t v) { SetDWord(udbhdr::kRestructureValue1, v); }
  std::uint32_t RestructureValue2() const { return GetDWord(udbhdr::kRestructureValue2); }
  void SetRestructureValue2(std::uint32_t v) { SetDWord(udbhdr::kRestructureValue2, v); }
  std::uint32_t IndexCount() const { return GetDWord(udbhdr::kIndexCount); }
  void SetIndexCount(std::uint32_t v) { SetDWord(udbhdr::kIndexCount, v); }
  // index: 0..IndexCount-1, else 8581.
  std::uint32_t IndexRoot(int index) const;
  void SetIndexRoot(int index, std::uint32_t root);
  std::uint16_t IndexDepth(int index) const;
  void SetIndexDepth(int index, std::uint16_t depth);
  // Both at once, as every change's end writes them (dirty only when one
  // changes).
  void SetIndexRootAndDepth(int index, std::uint32_t root, std::uint16_t depth);

  // Raw items; offsets at or past the header size raise 8581.  The read is
  // inline: a cursor reads the counter and the free-block heads at every
  // change of a long transaction.
  std::uint32_t GetDWord(int offset) const {
    if (offset < 0 || offset + 4 > Size()) FailDWordRead();
    return udbfmt::GetU32(buffer_.data() + offset);
  }
  void SetDWord(int offset, std::uint32_t value);  // dirty only when it changes
  std::uint16_t GetWord(int offset) const;
  void SetWord(int offset, std::uint16_t value);

  // Re-reads the header; a changed write counter drops the table's cached
  // pages.  8451 when the bytes are not this table's header.  Nothing is
  // read while a write is held back (below): the header in memory is then
  // newer than its block.
  void ReadHeader();
  // The write counter the file holds now, read alone: nothing in memory
  // changes and no cached page is dropped.  0 when the bytes read are not
  // this table's header (a write under way, damage) or a write is held
  // back: the caller then takes the header up as ReadHeader does.
  std::uint32_t PeekWriteCounter();
  // Counter + 1, then writes the header (a write held back goes with it).
  void WriteHeader();
  // Counter + 1 as WriteHeader, but the block is written later, by
  // WriteHeldBack (before the transaction's commit) or dropped by
  // ForgetHeldBack (its rollback).  Only for a connection's transaction that
  // holds the intent to write: no other connection writes the table until
  // it ends, so the header in memory stays the table's own.
  void HoldBackWrite();
  bool HeldBack() const { return heldBack_; }
  // Writes the block of a held-back write (the counter as it stands).
  void WriteHeld();
  void ForgetHeldBack() { heldBack_ = false; }
  // New zero-filled buffer of size bytes; keeps the old bytes unless clear.
  void Resize(int size, bool clear);

  // Record changes begun on the table by this connection's cursors (in
  // memory only, never stored).  A cursor may rewrite a record in place
  // without changing anything in the header: this count is what tells the
  // connection's other cursors that a record they read may differ now.
  std::uint64_t RecordChanges() const { return recordChanges_; }
  void CountRecordChange() { ++recordChanges_; }

  // For a header held in a memory interface: that interface and its change
  // count (TMemoryIOInterface::Changes); false for a header on disk.
  bool MemoryStore(const void*& store, std::uint64_t& changes) const;

 private:
  friend class TTableHeaderMgr;
  TBaseIOInterface* IO() const;
  int IndexOffset(int index) const;
  // An empty buffer (an assertion) or an offset out of range (8581).
  [[noreturn, gnu::cold]] void FailDWordRead() const;

  TTableHeaderMgr* mgr_;
  std::vector<std::uint8_t> buffer_;
  std::vector<std::uint8_t> fresh_;  // ReadHeader's read; the two are exchanged
  TUdbAddr address_;
  int openCount_ = 0;
  bool dirty_ = false;
  bool detached_ = false;
  bool heldBack_ = false;
  std::uint64_t recordChanges_ = 0;
};

class TTableHeaderMgr : public TObject {
 public:
  TTableHeaderMgr() = default;
  ~TTableHeaderMgr() override;  // CloseAll, never throws

  TUdbAddr MapAddress() const { return mapAddress_; }
  void SetMapAddress(TUdbAddr address) { mapAddress_ = address; }
  int IdBase() const { return idBase_; }
  void SetIdBase(int base) { idBase_ = base; }
  TBaseIOInterface* IOInterface() const { return io_; }
  // The map is this manager's alone (a connection's in-memory tables):
  // nobody else writes it, so once read it is what this manager last
  // wrote, and ReadMap reads it only at Open.
  void SetMapPrivate(bool v) { mapPrivate_ = v; }

  // 8581 without a map address; reads the map.
  void Open(TBaseIOInterface* io);
  void ReadMap();
  void WriteMap();
  // requires: map_ differs from the stored map only in bytes [from, to).
  void WriteMapPart(int from, int to);

  // A new table with room for indexCount index entries (at most 34); its
  // id.  9601 when the map is full.  On a failure nothing stays allocated.
  int AddTable(int indexCount);
  TTableHeader* OpenTable(int tableId);
  void CloseTable(TTableHeader* header);
  // Removes the table from the map and frees its header block.
  void DeleteTable(int tableId);
  // Writes every dirty open header and forgets them all.
  void CloseAll();
  // The held-back writes of the open headers (TTableHeader::HoldBackWrite):
  // written at a commit, forgotten at a rollback.
  void WriteHeldBack();
  void ForgetHeldBack();

  // --- inspection ---
  int TableCount() const;
  int SlotTableId(int slot) const;
  TUdbAddr SlotAddress(int slot) const;
  int FindSlot(int tableId) const;  // -1 when absent
  int OpenHeaderCount() const { return static_cast<int>(open_.size()); }
  TTableHeader* FindOpen(int tableId) const;

 private:
  void CheckIO() const;
  void ValidateMap(const std::vector<std::uint8_t>& map) const;
  int ReadHeaderSize(TUdbAddr address, const char* location);
  // A slot's 8 bytes, kept to undo a slot change when the map's write
  // fails.  RemoveSlot gives the removed slot's: moving the later slots
  // back up restores the rest.
  using TSlotBytes = std::array<std::uint8_t, udbhdr::kMapSlotSize>;
  TSlotBytes SlotBytes(int slot) const;
  void PutSlotBytes(int slot, const TSlotBytes& bytes);
  TSlotBytes RemoveSlot(int slot);
  void RestoreSlot(int slot, const TSlotBytes& removed);

  std::vector<std::uint8_t> map_ = std::vector<std::uint8_t>(udbhdr::kMapSize, 0);
  TBaseIOInterface* io_ = nullptr;
  TUdbAddr mapAddress_ = 0;
  int idBase_ = udbhdr::kUserTableIdBase;
  bool mapPrivate_ = false;
  bool mapRead_ = false;  // map_ holds the map as read at Open or written since
  std::vector<std::unique_ptr<TTableHeader>> open_;
  std::vector<std::unique_ptr<TTableHeader>> detached_;
};
