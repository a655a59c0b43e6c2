// TReadAheadBuffer (see ReadAheadBuffer.h).
#include "Udb/record/ReadAheadBuffer.h"

#include <algorithm>

namespace {
size_t RoundUp16(int bytes) { return (static_cast<size_t>(bytes > 0 ? bytes : 1) + 15) & ~size_t(15); }
}  // namespace

void TReadAheadBuffer::Init(int recordSize, int keySize, int capacity) {
  Clear();
  recordSize_ = recordSize;
  keySize_ = keySize;
  capacity_ = capacity;
  position_ = 0;
  keyAt_ = RoundUp16(recordSize);
  slotBytes_ = keyAt_ + RoundUp16(keySize);
}

void TReadAheadBuffer::AddBlock() {
  PAYROLL_ASSERT(inUse_ == slotsMade_, " RecBuf cursor is incorrect");
  blocks_.emplace_back(new std::uint8_t[slotBytes_ * kSlotsPerBlock]);  // every byte is written before it is read
  slotsMade_ += static_cast<int>(kSlotsPerBlock);
}

void TReadAheadBuffer::Reset() {
  items_.clear();
  position_ = 0;
  inUse_ = 0;
  // A new batch begins where its walk stands: the old batch's last place
  // would send the first look-up through every item.
  lastFound_ = 0;
}

void TReadAheadBuffer::Clear() {
  Reset();
  items_.shrink_to_fit();
  blocks_.clear();
  slotsMade_ = 0;
}

// A walk asks for the item it stands on, step after step: the item found
// or handed out last is looked at first, then the two beside it.  A batch
// holds each record once (its entries come from one index).
int TReadAheadBuffer::IndexOfAddress(TUdbAddr address) const {
  const int n = Count();
  if (lastFound_ < n && items_[static_cast<size_t>(lastFound_)].RecordAddress == address) return lastFound_;
  for (int i = std::max(lastFound_ - 1, 0); i <= std::min(lastFound_ + 1, n - 1); ++i)
    if (items_[static_cast<size_t>(i)].RecordAddress == address) return lastFound_ = i;
  for (int i = n - 1; i >= 0; --i)
    if (items_[static_cast<size_t>(i)].RecordAddress == address) return lastFound_ = i;
  return -1;
}

TReadAheadBufferItem* TReadAheadBuffer::SearchedItemOfAddress(TUdbAddr address) {
  const int i = IndexOfAddress(address);
  return i < 0 ? nullptr : Items(i);
}

TReadAheadBufferItem* TReadAheadBuffer::SearchedNextOf(TUdbAddr address) {
  const int i = IndexOfAddress(address);
  if (i < 0 || i + 1 >= Count()) return nullptr;
  lastFound_ = i + 1;  // the walk's next step stands there
  return Items(i + 1);
}

TReadAheadBufferItem* TReadAheadBuffer::PriorOf(TUdbAddr address) {
  const int i = IndexOfAddress(address);
  if (i <= 0) return nullptr;
  lastFound_ = i - 1;
  return Items(i - 1);
}

TReadAheadBufferItem* TReadAheadBuffer::Last() { return items_.empty() ? nullptr : &items_.back(); }

void TReadAheadBuffer::Delete(int index) {
  if (index < 0 || index >= Count()) ListIndexError(index);
  // The item's slot stays in use until the next Reset; only the batch
  // forgets the record.
  items_.erase(items_.begin() + index);
}

bool TReadAheadBuffer::Covers(int recordNumber) const {
  if (recordNumber > position_ + capacity_) return false;
  return !items_.empty();
}
