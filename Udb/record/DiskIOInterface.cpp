// TDiskIOInterface (see DiskIOInterface.h).
#include "Udb/record/DiskIOInterface.h"

#include <algorithm>
#include <cstring>

#include "Udb/DBLogger.h"
#include "Udb/disk/DiskMgr.h"
#include "Udb/UdbErrors.h"
#include "Udb/base/UdbFormat.h"

using udbfmt::GetU32;
using udbfmt::PutU32;

// Around every allocation and release.  A database-wide interface loads
// FirstEmpty from its global header item under the header write lock and
// stores it back at the end (the disk manager writes the header when it
// releases the lock; a caller that already held the lock writes it when it
// releases it); any other owner must have set FirstEmpty.
class TDiskIOInterface::TFirstEmptyBracket {
 public:
  TFirstEmptyBracket(TDiskIOInterface& io, const char* location) : io_(io) {
    if (io_.globalHeaderItem_ == 0) {
      if (!io_.firstEmptyValid_)
        UdbDatabaseError(udberr::kInternal, location, "DiskIOInterface - non global first empty not set");
      return;
    }
    TDiskMgr& disk = *io_.diskMgr_;
    took_ = !disk.HeaderReadLocked() && !disk.HeaderWriteLocked();
    if (!disk.HeaderWriteLocked()) disk.LockHeaderWrite();
    locked_ = true;  // a caller that holds the lock already has the header current
    io_.firstEmpty_ = disk.GlobalHeader().GetItem(io_.globalHeaderItem_);
    io_.firstEmptyValid_ = true;
  }
  // Stores FirstEmpty (global) and releases the lock this bracket took.
  void Finish() {
    if (!locked_) return;
    Store();
    locked_ = false;
    if (took_) io_.diskMgr_->UnlockHeader();
  }
  ~TFirstEmptyBracket() {
    if (!locked_) return;
    // A failure inside: the in-memory head is what the file's free list now
    // looks like (it is moved before data is written), so keep it.
    try {
      Store();
      if (took_) io_.diskMgr_->UnlockHeader();
    } catch (const std::exception& e) {
      UdbLogger().Log("DiskInterface", AnsiString("First empty not stored: ") + e.what());
    }
  }

 private:
  void Store() {
    if (!io_.firstEmptyValid_)
      UdbDatabaseError(udberr::kInternal, "TDiskIOInterface.AllocateNewAddress",
                       "Attempt to write non validated first empty to global header");
    io_.diskMgr_->GlobalHeader().SetItem(io_.globalHeaderItem_, io_.firstEmpty_);
  }

  TDiskIOInterface& io_;
  bool took_ = false;
  bool locked_ = false;
};

namespace {

// A free run's first block is zero but for its next-run address and count:
// a head that points at anything else (a table header, a record, a node)
// is in use, and handing it out would overwrite it.
bool AllZero(const std::uint8_t* bytes, int count) {
  int i = 0;
  // Four words at a time, one test each: every record taken from a run is
  // checked, and a run's head is zero but for its first bytes.
  for (; i + 32 <= count; i += 32) {
    std::uint64_t w[4];
    std::memcpy(w, bytes + i, sizeof w);
    if ((w[0] | w[1] | w[2] | w[3]) != 0) return false;
  }
  for (; i + 8 <= count; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, sizeof word);
    if (word != 0) return false;
  }
  for (; i < count; ++i)
    if (bytes[i] != 0) return false;
  return true;
}

bool OnlyRunHeaderSet(const std::uint8_t* block, int size) {
  if (size <= udbfmt::kRunNext) return AllZero(block, size);
  return AllZero(block, udbfmt::kRunNext) &&
         (size <= udbfmt::kRunHeaderSize || AllZero(block + udbfmt::kRunHeaderSize, size - udbfmt::kRunHeaderSize));
}

}  // namespace

TDiskIOInterface::TDiskIOInterface() { kind_ = kIOKindDisk; }

TDiskIOInterface::~TDiskIOInterface() = default;

void TDiskIOInterface::Open() {
  const char* loc = "TDiskIOInterface.Open";
  if (diskMgr_ == nullptr) UdbDatabaseError(udberr::kInternal, loc, "Unable to open Disk IOInterface - DiskMgr is null");
  if (usage_ == 0) UdbDatabaseError(udberr::kInternal, loc, "Unable to open Disk IOInterface - Usage is not set");
  if (blockSize_ <= 0) UdbDatabaseError(udberr::kInternal, loc, "Unable to open Disk IOInterface - Block size is 0");
  if (blockSize_ < udbfmt::kRunHeaderSize)
    UdbDatabaseError(udberr::kInternal, loc, "Unable to open Disk IOInterface - Block size is below 16");
  if (!buffer_.empty())
    UdbLogger().Log("DiskInterface", UdbFormat("Open- BlockSize %d FirstEmpty %d",
                                               {blockSize_, static_cast<long long>(firstEmpty_)}));
  buffer_.assign(static_cast<size_t>(blockSize_) * 2, 0);
  TBaseIOInterface::Open();
}

void TDiskIOInterface::Close() {
  buffer_.clear();
  std::vector<std::uint8_t>().swap(request_);
}

void TDiskIOInterface::Empty(bool byUsage) {
  diskMgr_->FreeTablePages(tableId_, usage_, byUsage);
  firstEmpty_ = 0;
  firstEmptyValid_ = false;
}

TUdbAddr TDiskIOInterface::AllocateNewAddress(int size, const void* data) {
  const char* loc = "TDiskIOInterface.AllocateNewAddress";
  if (buffer_.empty()) UdbDatabaseError(udberr::kNotInitialized, loc);
  if (size <= 0 || blockSize_ < size) UdbDatabaseError(udberr::kInternal, loc, "Block request sizes < block size");
  const int pageSize = diskMgr_->PageSize();
  TFirstEmptyBracket bracket(*this, loc);
  TUdbAddr address;
  // The index nodes' free list is shared by every table, whose nodes
  // differ in size and cipher: only a run in a page of this table (and
  // usage) is ours to take.  Otherwise a new request is linked in front of
  // the list; a head in a page nobody owns any more (its table was
  // dropped) cannot be followed, and the list starts afresh.
  TUdbAddr linkTo = 0;
  bool useList = firstEmpty_ != 0;
  if (useList && globalHeaderItem_ != 0) {
    const TUdbAddr headPage = firstEmpty_ - firstEmpty_ % static_cast<TUdbAddr>(pageSize);
    const std::uint16_t owner = diskMgr_->MapPages().EntryOf(headPage);
    if (owner != static_cast<std::uint16_t>(tableId_ * 16 + usage_)) {
      useList = false;
      if ((owner & udbfmt::kMapEntryFree) == 0 && owner != 0 && (owner & 15) == usage_) linkTo = firstEmpty_;
    }
  }
  if (useList) {
    // Take the first block of the first run.  When the run goes on inside
    // the same page, the block taken and the next block (the run's new
    // head: the old head's bytes with one block less) lie side by side in
    // one page: buffer_ holds them in that order and one write, which
    // lands whole or not at all, puts both in place.
    address = firstEmpty_;
    std::uint8_t* block = buffer_.data();
    std::uint8_t* run = buffer_.data() + blockSize_;
    diskMgr_->ReadData(address, blockSize_, run, mode_, tableId_);
    const TUdbAddr next = GetU32(run + udbfmt::kRunNext);
    const std::uint32_t count = GetU32(run + udbfmt::kRunCount);
    if (count == 0 || next == address || (count > 1 && address > 0xFFFFFFFFu - blockSize_) ||
        !OnlyRunHeaderSet(run, blockSize_))
      UdbDatabaseError(udberr::kCorrupt, loc, UdbFormat("Free block run at %u is damaged", {static_cast<long long>(address)}));
    const bool together = count > 1 && address % static_cast<TUdbAddr>(pageSize) + 2 * static_cast<TUdbAddr>(blockSize_) <=
                                           static_cast<TUdbAddr>(pageSize);
    if (count > 1) PutU32(run + udbfmt::kRunCount, count - 1);
    if (count > 1 && !together) {
      diskMgr_->WriteData(address + blockSize_, blockSize_, run, mode_, tableId_);
      NoteFirstEmpty(address + blockSize_);
    } else if (count == 1) {
      NoteFirstEmpty(next);
    }
    std::memset(block, 0, static_cast<size_t>(blockSize_));
    if (data) std::memcpy(block, data, static_cast<size_t>(size));
    diskMgr_->WriteData(address, together ? 2 * blockSize_ : blockSize_, block, mode_, tableId_);
    if (together) NoteFirstEmpty(address + blockSize_);
  } else if (size == pageSize) {
    address = diskMgr_->AllocatePages(tableId_, mode_, data, 1, usage_);
  } else {
    // A new page request: the block first, the rest one free run.
    const int request = kind_ == kIOKindDisk
                            ? GetBestPageRequestSize(blockSize_, pageSize)
                            : (blockSize_ + pageSize - 1) / pageSize * pageSize;
    const int used = blockSize_;
    const int spare = (request - used) / blockSize_;
    std::vector<std::uint8_t>& pages = request_;
    pages.assign(static_cast<size_t>(request), 0);
    if (data) std::memcpy(pages.data(), data, static_cast<size_t>(size));
    if (spare > 0) {
      PutU32(pages.data() + used + udbfmt::kRunCount, static_cast<std::uint32_t>(spare));
      PutU32(pages.data() + used + udbfmt::kRunNext, linkTo);
    }
    address = diskMgr_->AllocatePages(tableId_, mode_, pages.data(), request / pageSize, usage_);
    if (spare > 0) NoteFirstEmpty(address + used);
  }
  bracket.Finish();
  return address;
}

void TDiskIOInterface::ReleaseBlock(TUdbAddr address, int size) {
  const char* loc = "TDiskIOInterface.ReleaseBlock";
  if (buffer_.empty()) UdbDatabaseError(udberr::kNotInitialized, loc);
  if (address == 0 || size <= 0) UdbDatabaseError(udberr::kInternal, loc, "Invalid block address or size");
  const int pageSize = diskMgr_->PageSize();
  TFirstEmptyBracket bracket(*this, loc);
  if (size >= pageSize && address % pageSize == 0 && size % pageSize == 0) {
    diskMgr_->FreePages(address, size / pageSize);
  } else {
    // Freeing the head again would link the run to itself.
    if (address == firstEmpty_) UdbDatabaseError(udberr::kInternal, loc, "Block is already free");
    const int n = (size + blockSize_ - 1) / blockSize_;
    std::uint8_t* zero = buffer_.data() + blockSize_;
    std::memset(zero, 0, static_cast<size_t>(blockSize_));
    for (int i = 1; i < n; ++i)
      diskMgr_->WriteData(address + static_cast<TUdbAddr>(i) * blockSize_, blockSize_, zero, mode_, tableId_);
    std::uint8_t* run = buffer_.data();
    std::memset(run, 0, static_cast<size_t>(blockSize_));
    PutU32(run + udbfmt::kRunNext, firstEmpty_);
    PutU32(run + udbfmt::kRunCount, static_cast<std::uint32_t>(n));
    diskMgr_->WriteData(address, blockSize_, run, mode_, tableId_);
    NoteFirstEmpty(address);
  }
  bracket.Finish();
}

// A head that is 0 (no free block) or a free run in a page of this owner.
bool TDiskIOInterface::HeadIsSound(TUdbAddr head) {
  if (head == 0) return true;
  const TUdbAddr pageSize = static_cast<TUdbAddr>(diskMgr_->PageSize());
  try {
    const std::uint16_t owner = diskMgr_->MapPages().EntryOf(head - head % pageSize);
    if (owner != static_cast<std::uint16_t>(tableId_ * 16 + usage_)) return false;
    std::uint8_t* run = buffer_.data();
    diskMgr_->ReadData(head, blockSize_, run, mode_, tableId_);
    const TUdbAddr next = GetU32(run + udbfmt::kRunNext);
    return GetU32(run + udbfmt::kRunCount) != 0 && next != head && OnlyRunHeaderSet(run, blockSize_);
  } catch (const EUdbDatabaseError&) {
    return false;  // an address the map or the file does not hold
  }
}

// Every connection asks this as it connects.  The head is looked at under
// the header's read lock, shared with every other connection - among them
// a transaction that holds it to its end, which a write lock would wait
// for in vain; the write lock is taken only to drop a damaged head, and the
// head is judged again under it (another connection may have mended it).
bool TDiskIOInterface::DropDamagedHead() {
  const char* loc = "TDiskIOInterface.DropDamagedHead";
  if (buffer_.empty()) UdbDatabaseError(udberr::kNotInitialized, loc);
  if (globalHeaderItem_ == 0) return false;
  {
    THeaderReadScope scope(*diskMgr_);
    const bool sound = HeadIsSound(diskMgr_->GlobalHeader().GetItem(globalHeaderItem_));
    scope.Finish();
    if (sound) return false;
  }
  TFirstEmptyBracket bracket(*this, loc);
  const bool dropped = !HeadIsSound(firstEmpty_);
  if (dropped) {
    UdbLogger().Log("DiskInterface", UdbFormat("Free block list at global item %d dropped: its head %u is not a free run",
                                               {globalHeaderItem_, static_cast<long long>(firstEmpty_)}));
    NoteFirstEmpty(0);
  }
  bracket.Finish();
  return dropped;
}

namespace {
[[noreturn, gnu::cold, gnu::noinline]] void AccessError(TUdbAddr address, const void* buffer, const char* location) {
  if (buffer == nullptr) UdbDatabaseError(udberr::kInternal, location, "Unassigned memory pointer");
  if (address == 0) UdbDatabaseError(udberr::kInternal, location, "Block address is 0");
  UdbDatabaseError(udberr::kInternal, location, "Negative block size");
}
// Asked of every block read or written (a batch's every record): the test
// inline, the messages out of line.
inline void CheckAccess(TUdbAddr address, int size, const void* buffer, const char* location) {
  if (buffer == nullptr || address == 0 || size < 0) AccessError(address, buffer, location);
}
}  // namespace

// A header is the first bytes of a block: the header operations are the
// block operations under their own names (the names go to the log).
void TDiskIOInterface::Write(TUdbAddr address, int size, const void* buffer, const char* location) {
  CheckAccess(address, size, buffer, location);
  diskMgr_->WriteData(address, size, buffer, mode_, tableId_);
}

void TDiskIOInterface::Read(TUdbAddr address, int size, void* buffer, const char* location) {
  CheckAccess(address, size, buffer, location);
  diskMgr_->ReadData(address, size, buffer, mode_, tableId_);
}

void TDiskIOInterface::WriteBlock(TUdbAddr address, int size, const void* buffer) {
  Write(address, size, buffer, "TDiskIOInterface.WriteBlock");
}

bool TDiskIOInterface::WriteBlockPart(TUdbAddr address, int offset, int size, const void* buffer) {
  if (!diskMgr_ || offset < 0 || size <= 0) return false;
  const TUdbAddr at = address + static_cast<TUdbAddr>(offset);
  if (!diskMgr_->File().CachesEnciphered(at, size, mode_, tableId_)) return false;
  Write(at, size, buffer, "TDiskIOInterface.WriteBlock");
  return true;
}

void TDiskIOInterface::ReadBlock(TUdbAddr address, int size, void* buffer) {
  Read(address, size, buffer, "TDiskIOInterface.ReadBlock");
}

std::uint16_t TDiskIOInterface::ReadBlockChecked(TUdbAddr address, int size, void* buffer) {
  CheckAccess(address, size, buffer, "TDiskIOInterface.ReadBlock");
  return diskMgr_->ReadDataChecked(address, size, buffer, mode_, tableId_);
}

void TDiskIOInterface::MarkBlockChecked(TUdbAddr address, int size, std::uint16_t mark) {
  diskMgr_->MarkDataChecked(address, size, mode_, tableId_, mark);
}

void TDiskIOInterface::ReadBlocks(const TUdbAddr* addresses, int count, int size, std::uint8_t* const* buffers) {
  // CheckAccess of every block as one test over the batch, without a
  // branch per block; only a batch that fails it is gone through again,
  // block by block, to raise the first block's error.
  bool refused = count > 0 && size < 0;
  for (int i = 0; i < count; ++i) refused |= (addresses[i] == 0) | (buffers[i] == nullptr);
  if (refused)
    for (int i = 0; i < count; ++i) CheckAccess(addresses[i], size, buffers[i], "TDiskIOInterface.ReadBlock");
  diskMgr_->ReadDataMany(addresses, count, size, buffers, mode_, tableId_);
}

void TDiskIOInterface::WriteBlockHeader(TUdbAddr address, int size, const void* buffer) {
  Write(address, size, buffer, "TDiskIOInterface.WriteBlockHeader");
}

void TDiskIOInterface::ReadBlockHeader(TUdbAddr address, int size, void* buffer) {
  Read(address, size, buffer, "TDiskIOInterface.ReadBlockHeader");
}

void TDiskIOInterface::ListBlocks(std::vector<TUdbAddr>& list) {
  diskMgr_->ListAllocatedFixedBlocks(blockSize_, tableId_, list, usage_);
}

void TDiskIOInterface::InvalidateCache(std::uint16_t tableId) { diskMgr_->File().InvalidateTable(tableId); }
