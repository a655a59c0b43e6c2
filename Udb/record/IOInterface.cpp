// TBaseIOInterface defaults and TMemoryIOInterface (see IOInterface.h).
#include "Udb/record/IOInterface.h"

#include <cstdio>
#include <cstring>

#include "Udb/UdbErrors.h"
#include "platform/core/NumFormat.h"
#include "platform/core/Strings.h"

namespace {

[[noreturn]] void NotImplemented(const char* operation) {
  UdbDatabaseError(udberr::kInvalidProcedure, AnsiString("TBaseIOInterface.") + operation);
}

AnsiString Hex8(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(v));
  return text;
}

}  // namespace

// --- TBaseIOInterface -------------------------------------------------------------

void TBaseIOInterface::Open() { ownerValue_ = static_cast<std::uint16_t>(tableId_ * 16 + usage_); }
void TBaseIOInterface::Empty(bool) { NotImplemented("Empty"); }
TUdbAddr TBaseIOInterface::AllocateNewAddress(int, const void*) { NotImplemented("AllocateNewAddress"); }
void TBaseIOInterface::ReleaseBlock(TUdbAddr, int) { NotImplemented("ReleaseBlock"); }
void TBaseIOInterface::WriteBlock(TUdbAddr, int, const void*) { NotImplemented("WriteBlock"); }
bool TBaseIOInterface::WriteBlockPart(TUdbAddr, int, int, const void*) { return false; }
void TBaseIOInterface::ReadBlock(TUdbAddr, int, void*) {}
void TBaseIOInterface::WriteBlockHeader(TUdbAddr, int, const void*) { NotImplemented("WriteBlockHeader"); }
void TBaseIOInterface::ReadBlockHeader(TUdbAddr, int, void*) {}
void TBaseIOInterface::ReadBlocks(const TUdbAddr* addresses, int count, int size, std::uint8_t* const* buffers) {
  for (int i = 0; i < count; ++i) ReadBlock(addresses[i], size, buffers[i]);
}
void TBaseIOInterface::ListBlocks(std::vector<TUdbAddr>&) {}
bool TBaseIOInterface::AddressInUse(TUdbAddr) { return false; }
TUdbAddr TBaseIOInterface::NextBlock(TUdbAddr) { return 0; }
bool TBaseIOInterface::ContainsAddress(TUdbAddr) { return false; }

void TBaseIOInterface::NoteFirstEmpty(TUdbAddr address) {
  firstEmpty_ = address;
  if (globalHeaderItem_ == 0 && OnFirstEmptyChange) OnFirstEmptyChange(address);
}

// --- TMemoryIOInterface -----------------------------------------------------------

TMemoryIOInterface::TMemoryIOInterface() { kind_ = kIOKindMemory; }

TMemoryIOInterface::~TMemoryIOInterface() = default;

void TMemoryIOInterface::Empty(bool) {
  ++changes_;
  slots_.clear();
  head_ = 0;
  live_ = 0;
  firstSlot_ = nextAddress_;
}

std::ptrdiff_t TMemoryIOInterface::SlotOf(TUdbAddr address) const {
  if (address < firstSlot_ || (address - firstSlot_) % kAddressStep != 0) return -1;
  const size_t slot = head_ + (address - firstSlot_) / kAddressStep;
  return slot < slots_.size() ? static_cast<std::ptrdiff_t>(slot) : -1;
}

TUdbAddr TMemoryIOInterface::AllocateNewAddress(int size, const void* data) {
  if (size <= 0) UdbDatabaseError(udberr::kInternal, "TMemoryIOInterface.AllocateNewAddress", "Block request size is 0");
  if (nextAddress_ > 0xFFFFFFFFu - kAddressStep)
    UdbDatabaseError(udberr::kInternal, "TMemoryIOInterface.AllocateNewAddress", "Memory block addresses exhausted");
  TUdbAddr address = nextAddress_;
  std::vector<std::uint8_t> block(static_cast<size_t>(size), 0);
  if (data) std::memcpy(block.data(), data, static_cast<size_t>(size));
  slots_.push_back(std::move(block));
  ++live_;
  ++changes_;
  nextAddress_ += kAddressStep;
  return address;
}

void TMemoryIOInterface::ReleaseBlock(TUdbAddr address, int) {
  std::vector<std::uint8_t>* block = Find(address);
  if (block == nullptr) return;
  std::vector<std::uint8_t>().swap(*block);
  --live_;
  ++changes_;
  while (head_ < slots_.size() && slots_[head_].empty()) {
    ++head_;
    firstSlot_ += kAddressStep;
  }
  if (head_ >= 64 && head_ * 2 >= slots_.size()) {
    slots_.erase(slots_.begin(), slots_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
}

std::vector<std::uint8_t>* TMemoryIOInterface::Find(TUdbAddr address) {
  const std::ptrdiff_t slot = SlotOf(address);
  if (slot < 0) return nullptr;
  std::vector<std::uint8_t>& block = slots_[static_cast<size_t>(slot)];
  return block.empty() ? nullptr : &block;
}

void TMemoryIOInterface::NoteUnknownAddress(TUdbAddr address) {
  if (debugList_ == nullptr) return;
  debugList_->Add(IntToStr(address) + ":::" + Hex8(address));
  for (size_t i = head_; i < slots_.size(); ++i)
    if (!slots_[i].empty()) debugList_->Add(Hex8(firstSlot_ + static_cast<TUdbAddr>(i - head_) * kAddressStep));
}

// The block at address, checked for the access: a known address, a buffer,
// a size within the block.  what: "Read page", "Write header", ...
std::vector<std::uint8_t>& TMemoryIOInterface::BlockFor(TUdbAddr address, int size, const void* buffer,
                                                        const char* what, const char* location) {
  if (buffer == nullptr) UdbDatabaseError(udberr::kInternal, location, AnsiString(what) + " error - nil pointer");
  std::vector<std::uint8_t>* block = Find(address);
  if (block == nullptr) {
    NoteUnknownAddress(address);
    UdbDatabaseError(udberr::kInternal, location, AnsiString(what) + " error - block address not found" + IntToStr(address));
  }
  if (size < 0 || static_cast<size_t>(size) > block->size())
    UdbDatabaseError(udberr::kInternal, location,
                     AnsiString(what) + " error - size " + IntToStr(size) + " past the block at " + IntToStr(address));
  if (buffer == block->data()) UdbDatabaseError(udberr::kInternal, location, AnsiString(what) + " error - buffers equal");
  return *block;
}

void TMemoryIOInterface::ReadBlock(TUdbAddr address, int size, void* buffer) {
  if (buffer == nullptr) UdbDatabaseError(udberr::kInternal, "TMemoryIOInterface.ReadBlock", "Unassigned memory pointer");
  auto& block = BlockFor(address, size, buffer, "Read page", "TMemoryIOInterface.ReadBlock");
  std::memcpy(buffer, block.data(), static_cast<size_t>(size));
}

void TMemoryIOInterface::WriteBlock(TUdbAddr address, int size, const void* buffer) {
  auto& block = BlockFor(address, size, buffer, "Write page", "TMemoryIOInterface.WriteBlock");
  ++changes_;
  std::memcpy(block.data(), buffer, static_cast<size_t>(size));
}

bool TMemoryIOInterface::WriteBlockPart(TUdbAddr address, int offset, int size, const void* buffer) {
  if (offset < 0 || size < 0)
    UdbDatabaseError(udberr::kInternal, "TMemoryIOInterface.WriteBlockPart", "Negative offset or size");
  auto& block = BlockFor(address, offset + size, buffer, "Write page", "TMemoryIOInterface.WriteBlockPart");
  ++changes_;
  std::memcpy(block.data() + offset, buffer, static_cast<size_t>(size));
  return true;
}

void TMemoryIOInterface::ReadBlockHeader(TUdbAddr address, int size, void* buffer) {
  auto& block = BlockFor(address, size, buffer, "Read header", "TMemoryIOInterface.ReadBlockHeader");
  std::memcpy(buffer, block.data(), static_cast<size_t>(size));
}

void TMemoryIOInterface::WriteBlockHeader(TUdbAddr address, int size, const void* buffer) {
  auto& block = BlockFor(address, size, buffer, "Write header", "TMemoryIOInterface.WriteBlockHeader");
  ++changes_;
  std::memcpy(block.data(), buffer, static_cast<size_t>(size));
}

void TMemoryIOInterface::ListBlocks(std::vector<TUdbAddr>& list) {
  for (size_t i = head_; i < slots_.size(); ++i)
    if (!slots_[i].empty()) list.push_back(firstSlot_ + static_cast<TUdbAddr>(i - head_) * kAddressStep);
}

bool TMemoryIOInterface::AddressInUse(TUdbAddr address) { return Find(address) != nullptr; }

bool TMemoryIOInterface::ContainsAddress(TUdbAddr address) { return AddressInUse(address); }

TUdbAddr TMemoryIOInterface::NextBlock(TUdbAddr address) {
  // The first block whose address lies above address.
  size_t slot = head_;
  if (address >= firstSlot_) slot = head_ + (address - firstSlot_) / kAddressStep + 1;
  for (; slot < slots_.size(); ++slot)
    if (!slots_[slot].empty()) return firstSlot_ + static_cast<TUdbAddr>(slot - head_) * kAddressStep;
  return 0;
}
