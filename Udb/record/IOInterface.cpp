// TBaseIOInterface defaults and TMemoryIOInterface (see IOInterface.h).
#include "Udb/record/IOInterface.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "Udb/UdbErrors.h"
#include "platform/core/NumFormat.h"
#include "platform/core/Strings.h"

namespace {

// Never returns, so base defaults with a result, such as AllocateNewAddress, need no return
// statement; the error location is TBaseIOInterface followed by the operation name.
[[noreturn]] void NotImplemented(const char* operation) {
  UdbDatabaseError(udberr::kInvalidProcedure, AnsiString("TBaseIOInterface.") + operation);
}

// The address as eight zero-padded uppercase hex digits, for the debug list.
AnsiString Hex8(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(v));
  return text;
}

}  // namespace

// --- TBaseIOInterface -------------------------------------------------------------

void TBaseIOInterface::Open() { ownerValue_ = static_cast<std::uint16_t>(tableId_ * 16 + usage_); }
// Operations that change blocks raise kInvalidProcedure unless a subclass overrides them; reads,
// listings and lookups instead do nothing or answer false or 0.
void TBaseIOInterface::Empty(bool) { NotImplemented("Empty"); }
TUdbAddr TBaseIOInterface::AllocateNewAddress(int, const void*) { NotImplemented("AllocateNewAddress"); }
void TBaseIOInterface::ReleaseBlock(TUdbAddr, int) { NotImplemented("ReleaseBlock"); }
void TBaseIOInterface::WriteBlock(TUdbAddr, int, const void*) { NotImplemented("WriteBlock"); }
bool TBaseIOInterface::WriteBlockPart(TUdbAddr, int, int, const void*) { return false; }
void TBaseIOInterface::ReadBlock(TUdbAddr, int, void*) {}
void TBaseIOInterface::WriteBlockHeader(TUdbAddr, int, const void*) { NotImplemented("WriteBlockHeader"); }
void TBaseIOInterface::ReadBlockHeader(TUdbAddr, int, void*) {}
// One ReadBlock per address, so a subclass that overrides only ReadBlock still gets batch reads.
void TBaseIOInterface::ReadBlocks(const TUdbAddr* addresses, int count, int size, std::uint8_t* const* buffers) {
  for (int i = 0; i < count; ++i) ReadBlock(addresses[i], size, buffers[i]);
}
void TBaseIOInterface::ListBlocks(std::vector<TUdbAddr>&) {}
bool TBaseIOInterface::AddressInUse(TUdbAddr) { return false; }
TUdbAddr TBaseIOInterface::NextBlock(TUdbAddr) { return 0; }
bool TBaseIOInterface::ContainsAddress(TUdbAddr) { return false; }

// A list kept in a global header item is stored through the header by its owner, so the change
// callback fires only for a non-global list.
void TBaseIOInterface::NoteFirstEmpty(TUdbAddr address) {
  firstEmpty_ = address;
  if (globalHeaderItem_ == 0 && OnFirstEmptyChange) OnFirstEmptyChange(address);
}

// --- TMemoryIOInterface -----------------------------------------------------------

TMemoryIOInterface::TMemoryIOInterface() { kind_ = kIOKindMemory; }

TMemoryIOInterface::~TMemoryIOInterface() { DropSlots(); }

// Blocks above kPooledSize get their own heap array; smaller ones reuse a spare of exactly the
// same size or are carved from the current chunk.
std::uint8_t* TMemoryIOInterface::TBlockStore::Take(std::uint32_t size) {
  if (size > kPooledSize) return new std::uint8_t[size];
  for (auto& [spareSize, list] : spare_) {
    if (spareSize != size || list.empty()) continue;
    std::uint8_t* bytes = list.back();
    list.pop_back();
    return bytes;
  }
  // Carved blocks keep 8-byte alignment: a 13-byte request uses (13 + 7) & ~7 = 16 bytes of the
  // chunk.
  const size_t rounded = (static_cast<size_t>(size) + 7) & ~size_t{7};
  if (chunkSize_ - chunkUsed_ < rounded) {
    // Each new chunk doubles the last, up to kLargestChunk; the unused tail of the previous chunk
    // stays unused until Clear.
    chunkSize_ = chunks_.empty() ? kFirstChunk : std::min(chunkSize_ * 2, kLargestChunk);
    chunks_.emplace_back(new std::uint8_t[chunkSize_]);  // each block is set when taken
    chunkUsed_ = 0;
  }
  std::uint8_t* bytes = chunks_.back().get() + chunkUsed_;
  chunkUsed_ += rounded;
  return bytes;
}

// Pooled bytes go back to the spare list of their exact size, one list per distinct size; they are
// never freed singly, only with their chunk.
void TMemoryIOInterface::TBlockStore::Give(std::uint8_t* bytes, std::uint32_t size) {
  if (size > kPooledSize) {
    delete[] bytes;
    return;
  }
  // A release never fails: bytes no list can take stay unused in their
  // chunk until Clear.
  try {
    for (auto& [spareSize, list] : spare_) {
      if (spareSize != size) continue;
      list.push_back(bytes);
      return;
    }
    spare_.emplace_back(size, std::vector<std::uint8_t*>{bytes});
  } catch (const std::bad_alloc&) {
  }
}

// Frees every chunk, which drops every pooled block and spare at once; big blocks are not tracked
// here and are deleted by DropSlots.
void TMemoryIOInterface::TBlockStore::Clear() {
  chunks_.clear();
  chunkSize_ = 0;
  chunkUsed_ = 0;
  spare_.clear();
}

// Slots before head_ are all empty, so only live big blocks from head_ on need a delete; pooled
// ones go with store_.Clear.
void TMemoryIOInterface::DropSlots() {
  for (size_t i = head_; i < slots_.size(); ++i)
    if (slots_[i].size > kPooledSize) delete[] slots_[i].bytes;
  slots_.clear();
  store_.Clear();
}

// firstSlot_ moves to nextAddress_, so addresses handed out before Empty are never reused and
// SlotOf rejects them.
void TMemoryIOInterface::Empty(bool) {
  ++changes_;
  DropSlots();
  head_ = 0;
  live_ = 0;
  firstSlot_ = nextAddress_;
}

// Maps an address to its slot index, or -1. With head_ = 2, address firstSlot_ + 3 * kAddressStep
// maps to slot 5; an address off the step grid or below firstSlot_ maps to none.
std::ptrdiff_t TMemoryIOInterface::SlotOf(TUdbAddr address) const {
  if (address < firstSlot_ || (address - firstSlot_) % kAddressStep != 0) return -1;
  const size_t slot = head_ + (address - firstSlot_) / kAddressStep;
  return slot < slots_.size() ? static_cast<std::ptrdiff_t>(slot) : -1;
}

TUdbAddr TMemoryIOInterface::AllocateNewAddress(int size, const void* data) {
  if (size <= 0) UdbDatabaseError(udberr::kInternal, "TMemoryIOInterface.AllocateNewAddress", "Block request size is 0");
  // Addresses only grow and are never reused, so the 32-bit space can run out; this check keeps
  // nextAddress_ from wrapping.
  if (nextAddress_ > 0xFFFFFFFFu - kAddressStep)
    UdbDatabaseError(udberr::kInternal, "TMemoryIOInterface.AllocateNewAddress", "Memory block addresses exhausted");
  TUdbAddr address = nextAddress_;
  // Capacity is grown before Take, so the push_back after it cannot throw and lose the bytes just
  // taken.
  if (slots_.size() == slots_.capacity()) slots_.reserve(slots_.size() * 2 + 16);  // no throw once taken
  TBlock block{store_.Take(static_cast<std::uint32_t>(size)), static_cast<std::uint32_t>(size)};
  if (data)
    std::memcpy(block.bytes, data, static_cast<size_t>(block.size));
  else
    std::memset(block.bytes, 0, static_cast<size_t>(block.size));
  slots_.push_back(block);
  ++live_;
  ++changes_;
  nextAddress_ += kAddressStep;
  return address;
}

// An unknown or already released address is ignored; the slot records its own size, which Give
// receives.
void TMemoryIOInterface::ReleaseBlock(TUdbAddr address, int) {
  TBlock* block = Find(address);
  if (block == nullptr) return;
  store_.Give(block->bytes, block->size);
  *block = TBlock();
  --live_;
  ++changes_;
  // Leading empty slots are skipped, moving firstSlot_ along with head_ so firstSlot_ stays the
  // address of slot head_.
  while (head_ < slots_.size() && slots_[head_].empty()) {
    ++head_;
    firstSlot_ += kAddressStep;
  }
  // Dead leading slots are erased only once there are at least 64 of them and they make up half
  // the vector, keeping the linear erase amortised; firstSlot_ already names slot head_, so it
  // stays right when head_ becomes 0.
  if (head_ >= 64 && head_ * 2 >= slots_.size()) {
    slots_.erase(slots_.begin(), slots_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
}

// Null for an address outside the slots or for a released slot.
TMemoryIOInterface::TBlock* TMemoryIOInterface::Find(TUdbAddr address) {
  const std::ptrdiff_t slot = SlotOf(address);
  if (slot < 0) return nullptr;
  TBlock& block = slots_[static_cast<size_t>(slot)];
  return block.empty() ? nullptr : &block;
}

// Only with a debug list: logs the missing address in decimal and hex, then every live address,
// before BlockFor raises.
void TMemoryIOInterface::NoteUnknownAddress(TUdbAddr address) {
  if (debugList_ == nullptr) return;
  debugList_->Add(IntToStr(address) + ":::" + Hex8(address));
  for (size_t i = head_; i < slots_.size(); ++i)
    if (!slots_[i].empty()) debugList_->Add(Hex8(firstSlot_ + static_cast<TUdbAddr>(i - head_) * kAddressStep));
}

// The block at address, checked for the access: a known address, a buffer,
// a size within the block.  what: "Read page", "Write header", ...
TMemoryIOInterface::TBlock& TMemoryIOInterface::BlockFor(TUdbAddr address, int size, const void* buffer,
                                                         const char* what, const char* location) {
  // Checks run in order: buffer, known address, size not past the block (a shorter prefix is
  // allowed), then a buffer that is not the block's own bytes, which memcpy cannot copy over
  // themselves.
  if (buffer == nullptr) UdbDatabaseError(udberr::kInternal, location, AnsiString(what) + " error - nil pointer");
  TBlock* block = Find(address);
  if (block == nullptr) {
    NoteUnknownAddress(address);
    UdbDatabaseError(udberr::kInternal, location, AnsiString(what) + " error - block address not found" + IntToStr(address));
  }
  if (size < 0 || static_cast<size_t>(size) > block->size)
    UdbDatabaseError(udberr::kInternal, location,
                     AnsiString(what) + " error - size " + IntToStr(size) + " past the block at " + IntToStr(address));
  if (buffer == block->bytes) UdbDatabaseError(udberr::kInternal, location, AnsiString(what) + " error - buffers equal");
  return *block;
}

void TMemoryIOInterface::ReadBlock(TUdbAddr address, int size, void* buffer) {
  if (buffer == nullptr) UdbDatabaseError(udberr::kInternal, "TMemoryIOInterface.ReadBlock", "Unassigned memory pointer");
  auto& block = BlockFor(address, size, buffer, "Read page", "TMemoryIOInterface.ReadBlock");
  std::memcpy(buffer, block.bytes, static_cast<size_t>(size));
}

// Repeats BlockFor's checks inline per block so the common case copies directly; a block that
// fails them goes through ReadBlock, which raises the matching error.
void TMemoryIOInterface::ReadBlocks(const TUdbAddr* addresses, int count, int size, std::uint8_t* const* buffers) {
  for (int i = 0; i < count; ++i) {
    std::uint8_t* buffer = buffers[i];
    const TUdbAddr address = addresses[i];
    // The usual block: a known address, the size within it, a buffer of
    // the caller's own.  Anything else takes ReadBlock's way, which raises
    // what it raises.
    const std::ptrdiff_t slot = SlotOf(address);
    const TBlock* block = slot >= 0 ? &slots_[static_cast<size_t>(slot)] : nullptr;
    if (buffer == nullptr || block == nullptr || block->empty() || size < 0 ||
        static_cast<std::uint32_t>(size) > block->size || buffer == block->bytes) {
      ReadBlock(address, size, buffer);
      continue;
    }
    std::memcpy(buffer, block->bytes, static_cast<size_t>(size));
  }
}

void TMemoryIOInterface::WriteBlock(TUdbAddr address, int size, const void* buffer) {
  auto& block = BlockFor(address, size, buffer, "Write page", "TMemoryIOInterface.WriteBlock");
  ++changes_;
  std::memcpy(block.bytes, buffer, static_cast<size_t>(size));
}

bool TMemoryIOInterface::WriteBlockPart(TUdbAddr address, int offset, int size, const void* buffer) {
  if (offset < 0 || size < 0)
    UdbDatabaseError(udberr::kInternal, "TMemoryIOInterface.WriteBlockPart", "Negative offset or size");
  // offset + size must fit inside the block, so a part write never runs past it.
  auto& block = BlockFor(address, offset + size, buffer, "Write page", "TMemoryIOInterface.WriteBlockPart");
  ++changes_;
  std::memcpy(block.bytes + offset, buffer, static_cast<size_t>(size));
  return true;
}

void TMemoryIOInterface::ReadBlockHeader(TUdbAddr address, int size, void* buffer) {
  auto& block = BlockFor(address, size, buffer, "Read header", "TMemoryIOInterface.ReadBlockHeader");
  std::memcpy(buffer, block.bytes, static_cast<size_t>(size));
}

void TMemoryIOInterface::WriteBlockHeader(TUdbAddr address, int size, const void* buffer) {
  auto& block = BlockFor(address, size, buffer, "Write header", "TMemoryIOInterface.WriteBlockHeader");
  ++changes_;
  std::memcpy(block.bytes, buffer, static_cast<size_t>(size));
}

void TMemoryIOInterface::ListBlocks(std::vector<TUdbAddr>& list) {
  for (size_t i = head_; i < slots_.size(); ++i)
    if (!slots_[i].empty()) list.push_back(firstSlot_ + static_cast<TUdbAddr>(i - head_) * kAddressStep);
}

bool TMemoryIOInterface::AddressInUse(TUdbAddr address) { return Find(address) != nullptr; }

bool TMemoryIOInterface::ContainsAddress(TUdbAddr address) { return AddressInUse(address); }

// With head_ = 0 and slot 3 empty, address firstSlot_ + 2 * kAddressStep starts the search at slot
// 3 and returns firstSlot_ + 4 * kAddressStep if slot 4 is live; an address below firstSlot_
// starts at head_, and 0 means none.
TUdbAddr TMemoryIOInterface::NextBlock(TUdbAddr address) {
  // The first block whose address lies above address.
  size_t slot = head_;
  if (address >= firstSlot_) slot = head_ + (address - firstSlot_) / kAddressStep + 1;
  for (; slot < slots_.size(); ++slot)
    if (!slots_[slot].empty()) return firstSlot_ + static_cast<TUdbAddr>(slot - head_) * kAddressStep;
  return 0;
}
