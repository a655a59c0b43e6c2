// TBaseIOInterface: the one way in which table-level structures (records,
// blob pieces, index nodes, table headers and maps) allocate, read, write
// and release their fixed-size blocks.  One interface serves one owner: a
// table id and a usage kind, whose owner value TableId * 16 + Usage marks
// the owner's pages in the allocation map.
//
// Implementations: TDiskIOInterface (DiskIOInterface.h) stores blocks in
// the database file through TDiskMgr; TMemoryIOInterface (below) keeps each
// block as a separate allocation for in-memory tables.  TBlobInterface
// (BlobInterface.h) chains blocks of any interface into a blob.
//
// FirstEmpty is the head of the owner's free block runs (disk).  A
// database-wide interface (GlobalHeaderItem != 0) keeps it in the global
// header and reloads it on every allocation and release; any other owner
// keeps it itself (a table keeps its record and blob heads in its table
// header): it sets it after reading its header, and OnFirstEmptyChange
// tells it every new value, so that the header never holds a stale head.
//
// Operations the base does not implement raise 10065 at
// "TBaseIOInterface.<operation>"; the others do nothing and answer 0 or
// false.  Errors are EUdbDatabaseError.  Calls TDiskMgr and platform/core.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "Udb/base/DatabaseFileFormat.h"
#include "platform/core/Component.h"

class TDiskMgr;
class TStrings;

// Usage kinds of an owner's blocks (4 bits).
enum : std::uint16_t {
  kUsageTableHeader = 1,  // table maps and table headers (table id 0)
  kUsageIndex = 8,
  kUsageRecord = 9,
  kUsageBlob = 10,
};

// Interface kinds: they choose how an allocation sizes its page request.
enum : std::uint8_t { kIOKindMemory = 1, kIOKindDisk = 2 };

// Page I/O modes of a table's blocks (the page file's mode byte).
enum : std::uint8_t { kIOModeRaw = 0, kIOModePlain = 1, kIOModeXor = 3, kIOModeBlowfish = 5 };

class TBaseIOInterface : public TObject {
 public:
  TBaseIOInterface() = default;
  ~TBaseIOInterface() override = default;

  int BlockSize() const { return blockSize_; }
  void SetBlockSize(int size) { blockSize_ = size; }
  std::uint8_t Kind() const { return kind_; }
  TStrings* DebugList() const { return debugList_; }
  void SetDebugList(TStrings* list) { debugList_ = list; }
  std::uint16_t Usage() const { return usage_; }
  void SetUsage(std::uint16_t usage) { usage_ = usage; }
  std::uint16_t TableId() const { return tableId_; }
  void SetTableId(std::uint16_t id) { tableId_ = id; }
  // TableId * 16 + Usage, computed at Open.
  std::uint16_t OwnerValue() const { return ownerValue_; }
  TUdbAddr FirstEmpty() const { return firstEmpty_; }
  // Sets the head and marks it valid.
  void SetFirstEmpty(TUdbAddr address) {
    firstEmpty_ = address;
    firstEmptyValid_ = true;
  }
  bool FirstEmptyValid() const { return firstEmptyValid_; }
  void SetFirstEmptyValid(bool valid) { firstEmptyValid_ = valid; }
  TDiskMgr* DiskMgr() const { return diskMgr_; }
  void SetDiskMgr(TDiskMgr* disk) { diskMgr_ = disk; }
  int GlobalHeaderItem() const { return globalHeaderItem_; }
  void SetGlobalHeaderItem(int offset) { globalHeaderItem_ = offset; }
  std::uint8_t Mode() const { return mode_; }
  void SetMode(std::uint8_t mode) { mode_ = mode; }

  // Told every new FirstEmpty of an owner-kept head (GlobalHeaderItem 0).
  std::function<void(TUdbAddr firstEmpty)> OnFirstEmptyChange;

  // --- the operations, in the order of the engine's interface table ---
  virtual void Open();
  virtual void Close() {}
  // Frees every block of the owner (byUsage: of this usage only).
  virtual void Empty(bool byUsage);
  // A new block holding the first size bytes of data (zeros after; data
  // may be null for zeros).  requires: size <= BlockSize (disk).
  virtual TUdbAddr AllocateNewAddress(int size, const void* data);
  virtual void ReleaseBlock(TUdbAddr address, int size);
  virtual void WriteBlock(TUdbAddr address, int size, const void* buffer);
  // Bytes [offset, offset + size) of the block at address; false (nothing
  // written) where the kind cannot write part of a block this way, and the
  // caller writes the whole block instead.
  virtual bool WriteBlockPart(TUdbAddr address, int offset, int size, const void* buffer);
  virtual void ReadBlock(TUdbAddr address, int size, void* buffer);
  // count blocks of size bytes, addresses[i] into buffers[i]: as many
  // ReadBlock calls (the disk form reads them through the page cache in
  // runs).  A failure may leave any of the buffers filled.
  virtual void ReadBlocks(const TUdbAddr* addresses, int count, int size, std::uint8_t* const* buffers);
  virtual void WriteBlockHeader(TUdbAddr address, int size, const void* buffer);
  virtual void ReadBlockHeader(TUdbAddr address, int size, void* buffer);
  virtual void ListBlocks(std::vector<TUdbAddr>& list);
  virtual bool AddressInUse(TUdbAddr address);
  // Memory: address 0 gives the first block, else the block after address
  // in allocation order; 0 after the last.  Disk: 0.
  virtual TUdbAddr NextBlock(TUdbAddr address);
  virtual bool ContainsAddress(TUdbAddr address);
  virtual void InvalidateCache(std::uint16_t tableId) { (void)tableId; }
  // ReadBlock, telling the mark MarkBlockChecked left on the block's bytes
  // as they are now: 0 when they were loaded or written since, or never
  // marked (the memory form keeps no marks).  A reader whose check of a
  // block depends only on its bytes and its mark checks a block once,
  // not at every read.
  virtual std::uint16_t ReadBlockChecked(TUdbAddr address, int size, void* buffer) {
    ReadBlock(address, size, buffer);
    return 0;
  }
  // The bytes the last ReadBlockChecked of the block gave passed the
  // caller's check; mark (not 0) names the check.
  virtual void MarkBlockChecked(TUdbAddr address, int size, std::uint16_t mark) {
    (void)address;
    (void)size;
    (void)mark;
  }

 protected:
  void NoteFirstEmpty(TUdbAddr address);

  int blockSize_ = 0;
  std::uint8_t kind_ = 0;
  TStrings* debugList_ = nullptr;
  std::uint16_t usage_ = 0;
  std::uint16_t tableId_ = 0;
  std::uint16_t ownerValue_ = 0;
  TUdbAddr firstEmpty_ = 0;
  TDiskMgr* diskMgr_ = nullptr;
  int globalHeaderItem_ = 0;
  bool firstEmptyValid_ = false;
  std::uint8_t mode_ = kIOModePlain;
};

// Blocks in memory.  Addresses are handles given out in allocation order
// (never reused while the interface lives); every block remembers its size
// and every access is checked against it.  Since addresses only grow, in
// steps of kAddressStep, a block is found by its slot number
// ((address - firstSlot_) / kAddressStep) instead of a search: the slots
// run from firstSlot_ to nextAddress_, a released block leaves its slot
// empty (no block is ever of size 0), and empty slots at the front go.
class TMemoryIOInterface : public TBaseIOInterface {
 public:
  TMemoryIOInterface();
  ~TMemoryIOInterface() override;  // frees every block

  void Empty(bool byUsage) override;
  TUdbAddr AllocateNewAddress(int size, const void* data) override;
  void ReleaseBlock(TUdbAddr address, int size) override;
  // Unknown addresses and sizes past the block raise 8581.
  void WriteBlock(TUdbAddr address, int size, const void* buffer) override;
  bool WriteBlockPart(TUdbAddr address, int offset, int size, const void* buffer) override;
  void ReadBlock(TUdbAddr address, int size, void* buffer) override;
  // Each block checked as ReadBlock checks it, in one call: a walk of a
  // memory table (a query's result read back) reads its batch here.
  void ReadBlocks(const TUdbAddr* addresses, int count, int size, std::uint8_t* const* buffers) override;
  void WriteBlockHeader(TUdbAddr address, int size, const void* buffer) override;
  void ReadBlockHeader(TUdbAddr address, int size, void* buffer) override;
  void ListBlocks(std::vector<TUdbAddr>& list) override;
  bool AddressInUse(TUdbAddr address) override;
  TUdbAddr NextBlock(TUdbAddr address) override;
  bool ContainsAddress(TUdbAddr address) override;

  int BlockCount() const { return static_cast<int>(live_); }
  // Counts every change of the blocks (a write, an allocation, a release,
  // Empty): while it stands, every block holds the bytes it held.
  std::uint64_t Changes() const { return changes_; }

 private:
  // A block's bytes; size 0: the slot's block was released.
  struct TBlock {
    std::uint8_t* bytes = nullptr;
    std::uint32_t size = 0;
    bool empty() const { return size == 0; }
  };
  // The blocks' storage.  Blocks up to kPooledSize bytes are carved from
  // shared chunks, and a released one's bytes wait in the list of its size
  // for the next block of that size: a table's records and index nodes
  // come in a few sizes, so a table filled and dropped again (a query's
  // result) takes no allocation per block.  Larger blocks have their own
  // allocation.  Everything goes with the interface or at Empty.
  class TBlockStore {
   public:
    std::uint8_t* Take(std::uint32_t size);
    void Give(std::uint8_t* bytes, std::uint32_t size);
    void Clear();

   private:
    // Chunks double from 4 KB to 64 KB: a small table keeps a small store.
    static constexpr size_t kFirstChunk = 4 * 1024;
    static constexpr size_t kLargestChunk = 64 * 1024;
    std::vector<std::unique_ptr<std::uint8_t[]>> chunks_;
    size_t chunkSize_ = 0;  // of chunks_.back()
    size_t chunkUsed_ = 0;  // bytes carved from chunks_.back()
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t*>>> spare_;  // by size
  };
  static constexpr std::uint32_t kPooledSize = 1024;

  TBlock* Find(TUdbAddr address);
  TBlock& BlockFor(TUdbAddr address, int size, const void* buffer, const char* what, const char* location);
  void NoteUnknownAddress(TUdbAddr address);
  // Gives every block's bytes back and forgets the slots.
  void DropSlots();

  // The slot number of address, or -1 for an address no slot stands for.
  std::ptrdiff_t SlotOf(TUdbAddr address) const;

  static constexpr TUdbAddr kFirstAddress = 16;
  static constexpr TUdbAddr kAddressStep = 16;
  // slots_[head_] is the first slot still standing; the released ones
  // before it go from the vector once they are half of it.
  std::vector<TBlock> slots_;
  size_t head_ = 0;
  TUdbAddr firstSlot_ = kFirstAddress;  // the address of slots_[head_]
  TUdbAddr nextAddress_ = kFirstAddress;
  size_t live_ = 0;
  std::uint64_t changes_ = 0;
  TBlockStore store_;
};
