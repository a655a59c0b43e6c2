// TReadAheadBuffer: a batch of records that the B-tree prefetches for the
// table dataset: per record its buffer, its key, its record number and its
// block address.  Buffers are owned here and reused across refills
// (Reset keeps them, Clear frees them): slots of a record and its key side
// by side, made kSlotsPerBlock at a time, so a batch that grows to hundreds
// of records takes a few allocations once and a refill none.  A slot's
// buffers stay where they are until Clear; an item (Items, Add) is valid
// until the next Add or Delete.
// Standard library and platform/core only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Udb/base/DatabaseFileFormat.h"
#include "platform/core/Component.h"

struct TReadAheadBufferItem {
  std::uint8_t* RecordBuffer = nullptr;
  std::uint8_t* KeyBuffer = nullptr;
  int RecordNumber = 0;
  TUdbAddr RecordAddress = 0;
};

class TReadAheadBuffer : public TObject {
 public:
  // Frees every buffer; sets the sizes and the capacity; position 0.
  void Init(int recordSize, int keySize, int capacity);
  // The next buffer pair (allocated only when no spare one exists).  A
  // fill adds an item per record: the slot is found inline, a block of
  // slots is made out of line.
  TReadAheadBufferItem* Add() {
    if (inUse_ == slotsMade_) AddBlock();
    const size_t at = static_cast<size_t>(inUse_++);
    std::uint8_t* slot = blocks_[at / kSlotsPerBlock].get() + at % kSlotsPerBlock * slotBytes_;
    TReadAheadBufferItem& item = items_.emplace_back();
    item.RecordBuffer = slot;
    item.KeyBuffer = slot + keyAt_;
    return &item;
  }
  // Empties the batch; the buffers stay for reuse.
  void Reset();
  // Whether the batch is as Reset leaves it.
  bool IsReset() const { return items_.empty() && position_ == 0 && inUse_ == 0 && lastFound_ == 0; }
  // Frees every buffer.
  void Clear();

  int Count() const { return static_cast<int>(items_.size()); }
  TReadAheadBufferItem* Items(int index) { return &items_[static_cast<size_t>(index)]; }
  // The item holding the address (the item found last and its neighbours
  // first, then from the last item backwards); -1 when none holds it.
  int IndexOfAddress(TUdbAddr address) const;
  // The item IndexOfAddress names.  A walk asks for the item after the one
  // found last: that is answered inline, as the search would answer it
  // (neither the item found last nor the one before it holds the address).
  TReadAheadBufferItem* ItemOfAddress(TUdbAddr address) {
    const size_t i = static_cast<size_t>(lastFound_);
    if (i + 1 < items_.size() && items_[i + 1].RecordAddress == address && items_[i].RecordAddress != address &&
        (i == 0 || items_[i - 1].RecordAddress != address)) {
      lastFound_ = static_cast<int>(i + 1);
      return &items_[i + 1];
    }
    return SearchedItemOfAddress(address);
  }
  // The neighbour of the item holding address; nullptr at either end.  A
  // walk forward asks for the item after the one it was handed last: that
  // is answered inline.
  TReadAheadBufferItem* NextOf(TUdbAddr address) {
    const size_t i = static_cast<size_t>(lastFound_);
    if (i + 1 < items_.size() && items_[i].RecordAddress == address) {
      lastFound_ = static_cast<int>(i + 1);  // the walk's next step stands there
      return &items_[i + 1];
    }
    return SearchedNextOf(address);
  }
  TReadAheadBufferItem* PriorOf(TUdbAddr address);
  TReadAheadBufferItem* Last();
  void Delete(int index);
  // False when recordNumber > Position + Capacity; otherwise whether the
  // batch holds any item.
  bool Covers(int recordNumber) const;

  int Position() const { return position_; }
  void SetPosition(int n) { position_ = n; }
  int Capacity() const { return capacity_; }
  int RecordSize() const { return recordSize_; }
  int KeySize() const { return keySize_; }
  int BuffersInUse() const { return inUse_; }

 private:
  int recordSize_ = 0;
  int keySize_ = 0;
  int inUse_ = 0;
  int position_ = 0;
  int capacity_ = 0;
  int slotsMade_ = 0;  // kSlotsPerBlock for each block
  mutable int lastFound_ = 0;  // where IndexOfAddress looks first
  static constexpr size_t kSlotsPerBlock = 32;
  void AddBlock();
  TReadAheadBufferItem* SearchedNextOf(TUdbAddr address);
  TReadAheadBufferItem* SearchedItemOfAddress(TUdbAddr address);
  // Bytes of one slot: the record, then the key, each begun on 16 bytes.
  size_t slotBytes_ = 32;
  size_t keyAt_ = 16;
  std::vector<TReadAheadBufferItem> items_;
  std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;
};
