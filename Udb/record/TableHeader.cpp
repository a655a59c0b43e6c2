// Table headers and the table map (see TableHeader.h, TableHeaderFormat.h).
#include "Udb/record/TableHeader.h"

#include <algorithm>
#include <cstring>

#include "Udb/DBLogger.h"
#include "Udb/UdbErrors.h"
#include "Udb/base/UdbFormat.h"
#include "platform/core/NumFormat.h"

using udbfmt::GetU16;
using udbfmt::GetU32;
using udbfmt::PutU16;
using udbfmt::PutU32;

// Worked limits: 34 entries need 34 * 6 + 48 = 252 bytes and pass. 35 entries need 258 and throw.
// A negative count throws as well.
void udbhdr::CheckHeaderSize(int indexCount) {
  if (indexCount < 0 || indexCount * kIndexEntrySize + kIndexEntries > kTableHeaderSize)
    throw Exception("Debug check -  header size <> 256");
}

namespace {

// This is the shared detail text for the range failures of the setters, IndexOffset and
// SetIndexRootAndDepth.
const char* const kOutOfRange = "Table header: The offset value is out of range";

}  // namespace

// --- TTableHeader ---------------------------------------------------------------

TTableHeader::TTableHeader(TTableHeaderMgr* mgr, TUdbAddr address, int size)
    : mgr_(mgr), buffer_(static_cast<size_t>(size), 0), address_(address) {}

// The header has no I/O of its own. Every block read and write goes through its manager's
// interface, so a header whose manager has no interface fails here first.
TBaseIOInterface* TTableHeader::IO() const {
  PAYROLL_ASSERT(mgr_ != nullptr && mgr_->IOInterface() != nullptr, "InternalReadMap: IOInterface = nil");
  return mgr_->IOInterface();
}

// Returns true only when the manager's interface is of the memory kind. It then sets store to that
// interface and changes to its change count. For any other interface kind it returns false and
// leaves both outputs untouched.
bool TTableHeader::MemoryStore(const void*& store, std::uint64_t& changes) const {
  TBaseIOInterface* io = IO();
  if (io->Kind() != kIOKindMemory) return false;
  store = io;
  changes = static_cast<const TMemoryIOInterface*>(io)->Changes();
  return true;
}

// This is the out-of-line failure path of the inline GetDWord. The assertion catches an
// unallocated buffer; anything else is an offset outside the buffer and raises the kInternal
// error.
void TTableHeader::FailDWordRead() const {
  PAYROLL_ASSERT(!buffer_.empty(), "Table header buf is not allocated");
  UdbDatabaseError(udberr::kInternal, "TTableHeader.InternalGetHdrItemDWord");
}

// A four-byte item must end inside the buffer, so in a 256-byte header the last accepted offset is
// 252. Storing the value already there leaves dirty_ as it was. Because of this, a header whose
// setters only repeat old values is not written at close.
void TTableHeader::SetDWord(int offset, std::uint32_t value) {
  PAYROLL_ASSERT(!buffer_.empty(), "Table header buf is not allocated");
  if (offset < 0 || offset + 4 > Size()) UdbDatabaseError(udberr::kInternal, "TTableHeader.InternalSetHdrItemDWord", kOutOfRange);
  if (GetU32(buffer_.data() + offset) == value) return;
  PutU32(buffer_.data() + offset, value);
  dirty_ = true;
}

// A two-byte item must end inside the buffer, so in a 256-byte header the last accepted offset is
// 254.
std::uint16_t TTableHeader::GetWord(int offset) const {
  PAYROLL_ASSERT(!buffer_.empty(), "Table header buf is not allocated");
  if (offset < 0 || offset + 2 > Size()) UdbDatabaseError(udberr::kInternal, "TTableHeader.InternalGetHdrItemWord");
  return GetU16(buffer_.data() + offset);
}

void TTableHeader::SetWord(int offset, std::uint16_t value) {
  PAYROLL_ASSERT(!buffer_.empty(), "Table header buf is not allocated");
  if (offset < 0 || offset + 2 > Size()) UdbDatabaseError(udberr::kInternal, "TTableHeader.InternalSetHdrItemWord", kOutOfRange);
  if (GetU16(buffer_.data() + offset) == value) return;
  PutU16(buffer_.data() + offset, value);
  dirty_ = true;
}

// The index must be below both the stored index count and kMaxIndexes. Worked example: index 2
// gives 48 + 12 = 60, so the root sits at bytes 60..63 and the depth at 64..65.
int TTableHeader::IndexOffset(int index) const {
  if (index < 0 || static_cast<std::uint32_t>(index) >= IndexCount() || index >= udbhdr::kMaxIndexes)
    UdbDatabaseError(udberr::kInternal, "TTableHeader.InternalGetIndexOffset", kOutOfRange);
  return udbhdr::IndexRootOffset(index);
}

// The root and depth accessors go through IndexOffset, so an index at or past IndexCount fails the
// same way in each of them.
std::uint32_t TTableHeader::IndexRoot(int index) const { return GetDWord(IndexOffset(index)); }
void TTableHeader::SetIndexRoot(int index, std::uint32_t root) { SetDWord(IndexOffset(index), root); }
std::uint16_t TTableHeader::IndexDepth(int index) const {
  return GetWord(IndexOffset(index) + udbhdr::kIndexDepth);
}
void TTableHeader::SetIndexDepth(int index, std::uint16_t depth) {
  SetWord(IndexOffset(index) + udbhdr::kIndexDepth, depth);
}

// The whole six-byte entry is range-checked once. Then each half is compared and stored
// separately, so rewriting an unchanged root and depth leaves the header clean.
void TTableHeader::SetIndexRootAndDepth(int index, std::uint32_t root, std::uint16_t depth) {
  const int offset = IndexOffset(index);
  if (offset + udbhdr::kIndexDepth + 2 > Size())
    UdbDatabaseError(udberr::kInternal, "TTableHeader.InternalSetHdrItemDWord", kOutOfRange);
  std::uint8_t* entry = buffer_.data() + offset;
  if (GetU32(entry) != root) {
    PutU32(entry, root);
    dirty_ = true;
  }
  if (GetU16(entry + udbhdr::kIndexDepth) != depth) {
    PutU16(entry + udbhdr::kIndexDepth, depth);
    dirty_ = true;
  }
}

// The counter and id are taken from the current buffer before it is replaced. The block is read
// into fresh_ and checked first, so a damaged block raises the error while buffer_ still holds the
// previous image.
void TTableHeader::ReadHeader() {
  const char* loc = "TTableHeader.ReadHeader";
  if (buffer_.empty()) UdbDatabaseError(udberr::kNotInitialized, loc);
  if (heldBack_) return;
  const std::uint32_t remembered = WriteCounter();
  const std::uint32_t id = TableId();
  std::vector<std::uint8_t>& fresh = fresh_;
  fresh.resize(buffer_.size());
  IO()->ReadBlock(address_, Size(), fresh.data());
  // The block is rejected when its size item differs from this buffer's size, when it claims more
  // than 34 indexes, or when it names another table. The id check is skipped while the buffer's id
  // is still 0.
  if (GetU32(fresh.data() + udbhdr::kHeaderSizeItem) != static_cast<std::uint32_t>(Size()) ||
      GetU32(fresh.data() + udbhdr::kIndexCount) > udbhdr::kMaxIndexes ||
      (id != 0 && GetU32(fresh.data() + udbhdr::kTableId) != id))
    UdbDatabaseError(udberr::kCorrupt, loc, UdbFormat("Table header at %u is damaged", {static_cast<long long>(address_)}));
  // The old buffer ends up in fresh_ and is reused as scratch by the next read. Clearing dirty_
  // drops any change made in memory since the last write, because the buffer now equals the block.
  buffer_.swap(fresh);
  dirty_ = false;
  // If the remembered counter is 7 and the file also holds 7, the cache stays. If the file holds
  // 8, the cache is dropped. A remembered 0, as on a header's first read or after
  // ForgetWriteCounter, always drops it.
  if (remembered != 0 && remembered == WriteCounter()) return;
  // Another connection wrote the table: what we cached of it is stale.
  IO()->InvalidateCache(static_cast<std::uint16_t>(TableId()));
}

// fresh_ serves as scratch here. This is harmless because ReadHeader resizes and overwrites it
// before use, and buffer_ is never touched. Unlike ReadHeader, a zero id in memory makes the id
// check fail unless the block's id is also 0.
std::uint32_t TTableHeader::PeekWriteCounter() {
  if (buffer_.empty() || heldBack_) return 0;
  std::vector<std::uint8_t>& peek = fresh_;  // scratch until ReadHeader's next read
  peek.resize(buffer_.size());
  IO()->ReadBlock(address_, Size(), peek.data());
  if (GetU32(peek.data() + udbhdr::kHeaderSizeItem) != static_cast<std::uint32_t>(Size()) ||
      GetU32(peek.data() + udbhdr::kTableId) != TableId())
    return 0;
  return GetU32(peek.data() + udbhdr::kWriteCounter);
}

// The block carries the raised counter. If the write throws, the old counter is put back so memory
// matches the file again, and dirty_ stays set so a later close tries once more. The held-back
// flag clears because this write carries those changes too.
void TTableHeader::WriteHeader() {
  if (buffer_.empty()) UdbDatabaseError(udberr::kNotInitialized, "TTableHeader.WriteHeader");
  const std::uint32_t counter = WriteCounter();
  PutU32(buffer_.data() + udbhdr::kWriteCounter, counter + 1);
  try {
    IO()->WriteBlock(address_, Size(), buffer_.data());
  } catch (...) {
    PutU32(buffer_.data() + udbhdr::kWriteCounter, counter);
    throw;
  }
  dirty_ = false;
  heldBack_ = false;
}

// Example: a counter of 5 becomes 6 in memory while the file keeps 5 until WriteHeld. Clearing
// dirty_ makes the last CloseTable call WriteHeld instead of WriteHeader, so the counter is not
// raised a second time.
void TTableHeader::HoldBackWrite() {
  if (buffer_.empty()) UdbDatabaseError(udberr::kNotInitialized, "TTableHeader.WriteHeader");
  PutU32(buffer_.data() + udbhdr::kWriteCounter, WriteCounter() + 1);
  dirty_ = false;
  heldBack_ = true;
}

// This does nothing unless a write is held back, and it does not touch the counter, which
// HoldBackWrite already raised. If the write throws, the flag stays set.
void TTableHeader::WriteHeld() {
  if (!heldBack_) return;
  IO()->WriteBlock(address_, Size(), buffer_.data());
  heldBack_ = false;
}

// Growing from 256 to 512 bytes keeps the first 256 bytes and zeroes the rest; shrinking cuts the
// tail. The size item is then written through SetDWord, so the new size must reach past offset 12.
// dirty_ is forced even when the size item already held that size.
void TTableHeader::Resize(int size, bool clear) {
  std::vector<std::uint8_t> fresh(static_cast<size_t>(size), 0);
  if (!clear) std::memcpy(fresh.data(), buffer_.data(), std::min(fresh.size(), buffer_.size()));
  buffer_.swap(fresh);
  SetDWord(udbhdr::kHeaderSizeItem, static_cast<std::uint32_t>(size));
  dirty_ = true;
}

// --- TTableHeaderMgr -------------------------------------------------------------

TTableHeaderMgr::~TTableHeaderMgr() {
  // Only std::exception is caught and logged; anything else thrown by CloseAll leaves the
  // destructor.
  try {
    CloseAll();
  } catch (const std::exception& e) {
    UdbLogger().Log("TTableHeaderMgr", AnsiString("Header write at close failed: ") + e.what());
  }
}

void TTableHeaderMgr::CheckIO() const { PAYROLL_ASSERT(io_ != nullptr, "InternalReadMap: IOInterface = nil"); }

// The map address must be set before Open. Clearing mapRead_ makes even a private map be read
// again from the new interface.
void TTableHeaderMgr::Open(TBaseIOInterface* io) {
  if (mapAddress_ == 0)
    UdbDatabaseError(udberr::kInternal, "TTableHeaderMgr.Open", "Base address of table header mapper has not been set");
  io_ = io;
  mapRead_ = false;
  ReadMap();
}

// Checks T1 (TableHeaderFormat.h) on a map read from the file.
void TTableHeaderMgr::ValidateMap(const std::vector<std::uint8_t>& map) const {
  // All 1000 slots are walked. After the first free slot, every later slot must be free too, and a
  // free slot must have a zero address. With user base 1, ids 1..1000 pass and id 1001 (j = 1000)
  // fails. j is computed in 64 bits so a large id cannot wrap into range.
  std::vector<bool> used(udbhdr::kMapSlots, false);
  bool ended = false;
  for (int k = 0; k < udbhdr::kMapSlots; ++k) {
    const std::uint32_t id = GetU32(map.data() + udbhdr::kMapSlotSize * k);
    const std::uint32_t address = GetU32(map.data() + udbhdr::kMapSlotSize * k + 4);
    bool ok;
    if (id == 0) {
      ok = address == 0;
      ended = true;
    } else {
      const std::int64_t j = std::int64_t(id) - idBase_;
      ok = !ended && address != 0 && j >= 0 && j < udbhdr::kMapSlots && !used[static_cast<size_t>(j)];
      if (ok) used[static_cast<size_t>(j)] = true;
    }
    if (!ok) UdbDatabaseError(udberr::kCorrupt, "TTableHeaderMgr.ReadMap", "Table map slot " + IntToStr(k) + " is damaged");
  }
}

// The map is read into a temporary, validated, then swapped in, so a damaged map raises the error
// and leaves map_ as it was. A private map already read is never read again.
void TTableHeaderMgr::ReadMap() {
  CheckIO();
  if (mapPrivate_ && mapRead_) return;
  std::vector<std::uint8_t> fresh(udbhdr::kMapSize);
  io_->ReadBlock(mapAddress_, udbhdr::kMapSize, fresh.data());
  ValidateMap(fresh);
  map_.swap(fresh);
  mapRead_ = true;
}

// The whole 8192 bytes are written, including the reserved tail.
void TTableHeaderMgr::WriteMap() {
  CheckIO();
  io_->WriteBlock(mapAddress_, udbhdr::kMapSize, map_.data());
}

// Only map_'s bytes [from, to) differ from the block: the map was read from
// it (or written to it) just before the change, as every add and delete
// does through ReadMap.  A memory block takes those bytes alone (a
// statement's result table is added and deleted with each statement, and
// the whole map is 8 KB); the others take the whole map.
void TTableHeaderMgr::WriteMapPart(int from, int to) {
  CheckIO();
  // When the memory interface refuses the partial write (returns false), the whole map is written
  // instead.
  if (io_->Kind() == kIOKindMemory && io_->WriteBlockPart(mapAddress_, from, to - from, map_.data() + from)) return;
  WriteMap();
}

// There is no bounds check here; callers pass slots 0..999.
int TTableHeaderMgr::SlotTableId(int slot) const {
  return static_cast<int>(GetU32(map_.data() + udbhdr::kMapSlotSize * slot));
}

TUdbAddr TTableHeaderMgr::SlotAddress(int slot) const {
  return GetU32(map_.data() + udbhdr::kMapSlotSize * slot + 4);
}

// This relies on the packed slots: the count stops at the first free slot.
int TTableHeaderMgr::TableCount() const {
  int n = 0;
  while (n < udbhdr::kMapSlots && SlotTableId(n) != 0) ++n;
  return n;
}

// Id 0 is refused because it marks a free slot and would otherwise match the first empty one.
int TTableHeaderMgr::FindSlot(int tableId) const {
  if (tableId == 0) return -1;
  for (int k = 0; k < udbhdr::kMapSlots; ++k)
    if (SlotTableId(k) == tableId) return k;
  return -1;
}

// Only the open list is searched, so a detached header is never shared with a table that reuses
// its id.
TTableHeader* TTableHeaderMgr::FindOpen(int tableId) const {
  for (const auto& h : open_)
    if (static_cast<int>(h->TableId()) == tableId) return h.get();
  return nullptr;
}

TTableHeaderMgr::TSlotBytes TTableHeaderMgr::SlotBytes(int slot) const {
  TSlotBytes bytes;
  std::memcpy(bytes.data(), map_.data() + udbhdr::kMapSlotSize * slot, bytes.size());
  return bytes;
}

void TTableHeaderMgr::PutSlotBytes(int slot, const TSlotBytes& bytes) {
  std::memcpy(map_.data() + udbhdr::kMapSlotSize * slot, bytes.data(), bytes.size());
}

// Example: removing slot 3 moves bytes 32..7999 down to 24..7991 and zeroes 7992..7999. The 192
// reserved bytes after 8000 are not touched.
TTableHeaderMgr::TSlotBytes TTableHeaderMgr::RemoveSlot(int slot) {
  const TSlotBytes removed = SlotBytes(slot);
  std::uint8_t* base = map_.data();
  const size_t from = static_cast<size_t>(slot + 1) * udbhdr::kMapSlotSize;
  std::memmove(base + from - udbhdr::kMapSlotSize, base + from, udbhdr::kMapReserved - from);
  std::memset(base + udbhdr::kMapReserved - udbhdr::kMapSlotSize, 0, udbhdr::kMapSlotSize);
  return removed;
}

// The last slot, cleared by the removal, gets back what moved down from it.
void TTableHeaderMgr::RestoreSlot(int slot, const TSlotBytes& removed) {
  // This is the reverse of RemoveSlot. Bytes from slot*8 up to 7992 move up by 8, then the removed
  // bytes return to their slot.
  std::uint8_t* base = map_.data();
  const size_t from = static_cast<size_t>(slot + 1) * udbhdr::kMapSlotSize;
  std::memmove(base + from, base + from - udbhdr::kMapSlotSize, udbhdr::kMapReserved - from);
  PutSlotBytes(slot, removed);
}

// Only the first 64 bytes are read. Any size other than exactly 256 counts as damage.
int TTableHeaderMgr::ReadHeaderSize(TUdbAddr address, const char* location) {
  std::uint8_t probe[udbhdr::kHeaderSizeProbe];
  io_->ReadBlock(address, udbhdr::kHeaderSizeProbe, probe);
  const std::uint32_t size = GetU32(probe + udbhdr::kHeaderSizeItem);
  if (size != udbhdr::kTableHeaderSize)
    UdbDatabaseError(udberr::kCorrupt, location, UdbFormat("Table header at %u has a bad size", {static_cast<long long>(address)}));
  return static_cast<int>(size);
}

int TTableHeaderMgr::AddTable(int indexCount) {
  const char* loc = "TTableHeaderMgr.AddTable";
  udbhdr::CheckHeaderSize(indexCount);
  ReadMap();
  // A used last slot means all 1000 slots are taken.
  if (SlotAddress(udbhdr::kMapSlots - 1) != 0) UdbDatabaseError(udberr::kTableLimit, loc);
  const int size = udbhdr::kTableHeaderSize;
  std::vector<std::uint8_t> zeros(static_cast<size_t>(size), 0);
  const TUdbAddr address = io_->AllocateNewAddress(size, zeros.data());
  PAYROLL_ASSERT(address != 0, "HeaderMgr. AddTable allocate = 0");

  // Reserve the first free slot and the smallest free id.  Used slots are
  // packed from slot 0 (T1), so the tables are the slots before the first
  // free one.  Their ids are distinct: when the first count of ids are all
  // taken, the next one is free.
  const int slot = TableCount();
  // Example with base 1: ids 1, 2 and 4 in three slots mark used[0] and used[1], so j = 2 and the
  // new id is 3. Ids 1, 2 and 3 mark all three, find returns the end, j = 3 and the id is 4.
  std::vector<bool> used(static_cast<size_t>(slot), false);
  for (int k = 0; k < slot; ++k) {
    const int j = SlotTableId(k) - idBase_;
    if (j < 0) continue;
    PAYROLL_ASSERT(j < udbhdr::kMapSlots, "TableID out of range");
    if (j < slot) used[static_cast<size_t>(j)] = true;
  }
  const int j = static_cast<int>(std::find(used.begin(), used.end(), false) - used.begin());
  const int id = idBase_ + j;
  // The slot's old bytes are kept so the map in memory can be put back if a later step throws.
  const TSlotBytes before = SlotBytes(slot);
  bool mapWritten = false;
  try {
    PutU32(map_.data() + udbhdr::kMapSlotSize * slot, static_cast<std::uint32_t>(id));
    PutU32(map_.data() + udbhdr::kMapSlotSize * slot + 4, address);
    // Only the new slot's eight bytes differ from the stored map, since ReadMap ran above.
    WriteMapPart(udbhdr::kMapSlotSize * slot, udbhdr::kMapSlotSize * (slot + 1));
    mapWritten = true;
    // This is a local header, never put in the open list. WriteHeader takes its counter from 0 to
    // 1.
    TTableHeader header(this, address, size);
    header.SetTableId(static_cast<std::uint32_t>(id));
    header.SetDWord(udbhdr::kHeaderSizeItem, static_cast<std::uint32_t>(size));
    header.SetIndexCount(static_cast<std::uint32_t>(indexCount));
    header.WriteHeader();  // write counter 1
  } catch (...) {
    // Leave nothing behind: the slot and the header block go again.  What
    // the map holds is then read again before it is trusted.
    mapRead_ = false;
    // The whole map is rewritten only when the new slot may have reached the file. A failure
    // during the undo is logged, and the original exception is rethrown.
    try {
      PutSlotBytes(slot, before);
      if (mapWritten) WriteMap();
      io_->ReleaseBlock(address, size);
    } catch (const std::exception& e) {
      UdbLogger().Log("TTableHeaderMgr", AnsiString("Undo of a failed add failed: ") + e.what());
    }
    throw;
  }
  return id;
}

TTableHeader* TTableHeaderMgr::OpenTable(int tableId) {
  const char* loc = "TTableHeaderMgr.OpenTable";
  // An already open header is shared by raising its count, without reading the map or the block.
  if (TTableHeader* h = FindOpen(tableId)) {
    ++h->openCount_;
    return h;
  }
  ReadMap();
  const int slot = FindSlot(tableId);
  if (slot < 0) UdbDatabaseError(udberr::kInternal, loc, "The TableID could not be found: " + IntToStr(tableId));
  const TUdbAddr address = SlotAddress(slot);
  auto header = std::make_unique<TTableHeader>(this, address, ReadHeaderSize(address, loc));
  // Setting the id first makes ReadHeader check the block's id against it. Because the remembered
  // counter is 0, this first read always drops the table's cached pages.
  PutU32(header->buffer_.data() + udbhdr::kTableId, static_cast<std::uint32_t>(tableId));
  header->ReadHeader();  // checks the id
  header->openCount_ = 1;
  header->dirty_ = false;
  open_.push_back(std::move(header));
  return open_.back().get();
}

void TTableHeaderMgr::CloseTable(TTableHeader* header) {
  const char* loc = "TTableHeaderMgr.CloseTable";
  if (header == nullptr) UdbDatabaseError(udberr::kInternal, loc, "The requested object has not been assigned");
  auto owned = [header](const std::unique_ptr<TTableHeader>& h) { return h.get() == header; };
  // Detached headers are checked first. Each close lowers the count, and the last one frees the
  // header.
  auto d = std::find_if(detached_.begin(), detached_.end(), owned);
  if (d != detached_.end()) {
    if (--header->openCount_ <= 0) detached_.erase(d);  // its table is gone: never written
    return;
  }
  auto it = std::find_if(open_.begin(), open_.end(), owned);
  if (it == open_.end()) UdbDatabaseError(udberr::kInternal, loc, "The requested object has not been assigned");
  // Closes other than the last only lower the count, so the header is written only by its last
  // holder.
  if (header->openCount_ > 1) {
    --header->openCount_;
    return;
  }
  if (header->dirty_)
    header->WriteHeader();  // on failure it stays open, changes kept
  else
    header->WriteHeld();
  open_.erase(it);
}

void TTableHeaderMgr::DeleteTable(int tableId) {
  const char* loc = "TTableHeaderMgr.DeleteTable";
  ReadMap();
  const int slot = FindSlot(tableId);
  if (slot < 0) UdbDatabaseError(udberr::kObjectNotFound, loc, "Delete table");
  const TUdbAddr address = SlotAddress(slot);
  // The header's size is read before the map changes, so a damaged header block fails while the
  // table is still mapped.
  const int size = ReadHeaderSize(address, loc);
  // The map stops naming the table before its block is freed: a failure
  // in between leaks the block, never hands it out while still mapped.
  const TSlotBytes removed = RemoveSlot(slot);
  try {
    // The slots are packed (ValidateMap): those after the removed one moved
    // down by one, and the last used one was cleared.
    WriteMapPart(udbhdr::kMapSlotSize * slot, udbhdr::kMapSlotSize * (TableCount() + 1));
  } catch (...) {
    // The shifted slots are undone in memory, and clearing mapRead_ forces a fresh read of the map
    // next time.
    RestoreSlot(slot, removed);
    mapRead_ = false;
    throw;
  }
  auto it = std::find_if(open_.begin(), open_.end(),
                         [tableId](const auto& h) { return static_cast<int>(h->TableId()) == tableId; });
  // A holder's header goes to detached_ with its held-back write dropped, since its block is freed
  // just below.
  if (it != open_.end()) {
    (*it)->detached_ = true;
    (*it)->heldBack_ = false;
    detached_.push_back(std::move(*it));
    open_.erase(it);
  }
  io_->ReleaseBlock(address, size);
}

void TTableHeaderMgr::CloseAll() {
  // open_ is emptied first, so every header is freed even when some writes fail; their unwritten
  // changes are lost. Writing continues after a failure, and only the first message is reported.
  // Detached headers are left alone.
  std::vector<std::unique_ptr<TTableHeader>> headers;
  headers.swap(open_);
  bool failed = false;
  AnsiString first;
  for (auto& h : headers) {
    if (!h->dirty_ && !h->heldBack_) continue;
    try {
      if (h->dirty_)
        h->WriteHeader();
      else
        h->WriteHeld();
    } catch (const std::exception& e) {
      if (!failed) first = e.what();
      failed = true;
    }
  }
  if (failed) UdbDatabaseError(udberr::kInternal, "TTableHeaderMgr.CloseAll", "A table header could not be written: " + first);
}

void TTableHeaderMgr::WriteHeldBack() {
  // WriteHeld does nothing for headers without a held write. An exception stops the loop, leaving
  // later headers still held back.
  for (auto& h : open_) h->WriteHeld();
}

void TTableHeaderMgr::ForgetHeldBack() {
  // Only the flags clear. The buffers keep their changes and their raised counters.
  for (auto& h : open_) h->ForgetHeldBack();
}
