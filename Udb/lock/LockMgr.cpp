/*
 * Turns read and write lock requests on object ids into byte ranges of the lock file through
 * RegionStart. Each request is answered first from the object index (byId_) and the held blocks,
 * and goes to the file through the virtual LockRegion only when neither answers it. Poll retries
 * those file calls on the wait clock. Every range taken is appended to items_ and counted in
 * byId_, so Unlock and ReleaseAll know what to give back. Escalation adds blocks_, blockRanges_
 * and blockCounts_, which only ReleaseAll empties. The base's region calls all fail; TWinLockMgr
 * supplies them from the platform's file locks.
 */
#include "Udb/lock/LockMgr.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <random>

#include "Udb/UdbErrors.h"
#include "platform/core/FileLocks.h"
#include "platform/core/SysInfo.h"

// Yields a value in [0, range), or 0 when range is 1 or less. The generator is seeded once and
// shared, so each draw holds the mutex. SetReadLock passes regionSize - size + 1: a region of 8192
// and size 1 give offsets 0 to 8191.
std::int64_t UdbRandom(std::int64_t range) {
  static std::mutex m;
  static std::mt19937_64 gen{std::random_device{}()};
  if (range <= 1) return 0;
  std::lock_guard<std::mutex> g(m);
  return static_cast<std::int64_t>(gen() % static_cast<std::uint64_t>(range));
}

TBaseLockMgr::TBaseLockMgr(TFileHandle* handle, std::int64_t base, std::int64_t regionSize)
    : handle_(handle), base_(base), regionSize_(regionSize) {
  PAYROLL_ASSERT(handle != nullptr && handle->IsOpen(), "File handle is not set");
  PAYROLL_ASSERT(regionSize > 0, "Lock region size is 0");
}

// Virtual calls made from here reach the base's own versions, which release nothing.
TBaseLockMgr::~TBaseLockMgr() { ReleaseAll(); }

std::int64_t TBaseLockMgr::RegionStart(std::int64_t id) const {
  // Example: tables (base 0x800000, region 8192) put object 3 at 0x800000 + 24576. With a one-byte
  // region both branches give base + id.
  return regionSize_ < 2 ? base_ + id : base_ + id * regionSize_;
}

// The base versions refuse every request; only an override takes real locks.
bool TBaseLockMgr::UnlockRegion(std::int64_t, std::int64_t) { return false; }
bool TBaseLockMgr::LockRegion(std::int64_t, std::int64_t, int) { return false; }
bool TBaseLockMgr::UpgradeReadLockToWriteLock(std::int64_t) { return false; }

bool TBaseLockMgr::LockWithRetries(std::int64_t address, std::int64_t size, int lockType) {
  return Poll([&]() { return LockRegion(address, size, lockType); });
}

std::chrono::steady_clock::time_point TBaseLockMgr::Now() const {
  // A test clock's now is used only when set, and Pause checks sleep on its own, so both members
  // must be set together.
  return clock_.now ? clock_.now() : std::chrono::steady_clock::now();
}

void TBaseLockMgr::Pause(unsigned ms) const {
  if (clock_.sleep)
    clock_.sleep(ms);
  else
    Sleep(ms);
}

// Example with 10 tries 200 ms apart: each round tries once, then polls about every 2 ms until 200
// ms have passed. A failed last round still waits out its interval before false is returned.
bool TBaseLockMgr::Poll(const std::function<bool()>& attempt) {
  constexpr unsigned kPollMs = 2;
  for (int tried = 0; tried < retryMaximum_; ++tried) {
    if (attempt()) return true;
    if (beep_) MessageBeep(0);
    const auto until = Now() + std::chrono::milliseconds(retryInterval_);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Now());
      // Example: with 2 ms or less left, the remainder (1 ms, or nothing when 0 or below) is slept
      // and the round ends, so no round overruns its interval.
      if (left.count() <= static_cast<long>(kPollMs)) {
        if (left.count() > 0) Pause(static_cast<unsigned>(left.count()));
        break;
      }
      Pause(kPollMs);
      if (attempt()) return true;
    }
  }
  return false;
}

// The table must be non-empty, a power of two in size and hold a free slot, or the walk never
// ends. Get and Rebuild compare the count with kLongRun.
std::size_t TBaseLockMgr::TObjectIndex::SlotOf(std::int64_t id, std::size_t& probes) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = Home(id);
  probes = 0;
  while (slots_[i].Used() && slots_[i].id != id) {
    i = (i + 1) & mask;
    ++probes;
  }
  return i;
}

// Sizes run 16, 32, 64 and so on: the masks in SlotOf and Erase need powers of two.
void TBaseLockMgr::TObjectIndex::Grow() { Rebuild(slots_.empty() ? 16 : slots_.size() * 2); }

void TBaseLockMgr::TObjectIndex::Rebuild(std::size_t size) {
  std::vector<TSlot> old;
  old.swap(slots_);
  for (;;) {
    slots_.assign(size, TSlot{});
    shift_ = 64;
    // shift_ becomes 64 - log2(size): for 16 slots it is 60, so Home takes the top 4 bits of the
    // mixed id.
    for (std::size_t n = size; n > 1; n >>= 1) --shift_;
    nearBits_ = size >= kNearFrom && !crowded_ ? wantNear_ : 0;
    // A region spans a quarter of the slots. Example: 2^20 slots with nearBits_ 6 give regionBits_
    // 6 + 20 - 2 = 24, so 2^24 ids share 2^18 neighbouring slots.
    regionBits_ = nearBits_ + (64 - shift_) - 2;
    bool crowding = false;
    for (const TSlot& slot : old) {
      if (!slot.Used()) continue;
      if (nearBits_ == 0) {
        slots_[SlotOf(slot.id)] = slot;
        continue;
      }
      std::size_t probes = 0;
      const std::size_t at = SlotOf(slot.id, probes);
      // The old vector is still intact, so a crowded pass can stop here and start over.
      if (probes > kLongRun) {
        crowding = true;
        break;
      }
      slots_[at] = slot;
    }
    // A second pass has crowded_ set, so nearBits_ is 0 and it cannot break; the loop runs at most
    // twice.
    if (!crowding) return;
    crowded_ = true;  // placed again, scattered
  }
}

void TBaseLockMgr::TObjectIndex::SetNear(int bits) {
  wantNear_ = bits < 0 ? 0 : bits;
  if (!slots_.empty()) Rebuild(slots_.size());
}

TBaseLockMgr::TObjectLocks& TBaseLockMgr::TObjectIndex::Get(std::int64_t id, TObjectLocks initial) {
  // Grows before the look-up, so a Get for an id already present may grow too. Example: 16 slots
  // take an 8th entry (2 * 8 = 16), while a 9th grows the table to 32. An empty table grows to 16.
  if (2 * (used_ + 1) > slots_.size()) Grow();
  std::size_t at = 0;
  if (nearBits_ == 0) {
    at = SlotOf(id);
  } else {
    std::size_t probes = 0;
    at = SlotOf(id, probes);
    // Only a new id's long run scatters the table; the slot is then looked up again, since every
    // placement has changed.
    if (!slots_[at].Used() && probes > kLongRun) {
      crowded_ = true;
      Rebuild(slots_.size());  // scattered
      at = SlotOf(id);
    }
  }
  TSlot& slot = slots_[at];
  if (!slot.Used()) {
    slot = TSlot{id, initial};
    ++used_;
  }
  return slot.locks;
}

void TBaseLockMgr::TObjectIndex::Erase(std::int64_t id) {
  if (used_ == 0) return;
  const std::size_t mask = slots_.size() - 1;
  std::size_t hole = SlotOf(id);
  if (!slots_[hole].Used()) return;
  // Entries after the hole whose home is not between it and them move back.
  for (std::size_t j = (hole + 1) & mask; slots_[j].Used(); j = (j + 1) & mask) {
    const std::size_t home = Home(slots_[j].id);
    // An entry stays when its home lies cyclically in (hole, j]; moved to hole, it would sit
    // before its home, out of a probe's reach. Example in 16 slots: hole 14 and j 1 keep an entry
    // with home 15 but move one with home 14.
    const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
    if (stays) continue;
    slots_[hole] = slots_[j];
    hole = j;
  }
  // Type 0 alone frees the slot; the stale id is harmless, since Used looks only at the type.
  slots_[hole].locks.type = 0;
  --used_;
}

void TBaseLockMgr::TObjectIndex::Clear() {
  // Past 1024 slots the memory is given back and the next Get regrows from 16. Smaller tables are
  // only marked free, and only when something was used. crowded_ is reset, so near placement may
  // resume.
  if (slots_.size() > 1024) {
    slots_.clear();
    slots_.shrink_to_fit();
    shift_ = 64;
    nearBits_ = 0;
  } else if (used_ > 0) {
    for (TSlot& slot : slots_) slot.locks.type = 0;
  }
  used_ = 0;
  crowded_ = false;
}

void TBaseLockMgr::Record(const TLockItem& item) {
  items_.push_back(item);
  // A new entry takes the item's type with count 0, then increments it. An existing entry keeps
  // its first item's type; only its count grows.
  ++byId_.Get(item.ObjectId, TObjectLocks{item.LockType, 0}).count;
}

// The type is forced to write either way: a new entry has count 0 (no items), while an existing
// one keeps its count and items.
void TBaseLockMgr::RecordCovered(std::int64_t id) { byId_.Get(id, TObjectLocks{kLockWrite, 0}).type = kLockWrite; }

void TBaseLockMgr::MarkWrite(std::int64_t id) {
  if (TObjectLocks* locks = byId_.Find(id)) locks->type = kLockWrite;
}

int TBaseLockMgr::LockTypeOf(std::int64_t id) const {
  const TObjectLocks* locks = byId_.Find(id);
  return locks ? locks->type : 0;
}

void TBaseLockMgr::SetEscalation(std::int64_t blockObjects, int threshold, int crowdLimit) {
  blockObjects_ = blockObjects < 0 ? 0 : blockObjects;
  blockThreshold_ = threshold < 1 ? 1 : threshold;
  crowdLimit_ = crowdLimit < 0 ? 0 : crowdLimit;
  // Objects in blocks of consecutive ids are records by their addresses,
  // which a walk asks for near each other: a slot per 64 addresses (records
  // of 64 bytes or more never share one; smaller ones crowd until the index
  // scatters its ids).
  byId_.SetNear(blockObjects_ > 0 ? kNearIdBits : 0);
}

// Example: with 64 objects per block, id 130 lies in block 2.
std::int64_t TBaseLockMgr::BlockOf(std::int64_t id) const { return id / blockObjects_; }

void TBaseLockMgr::TBlockSet::Insert(std::int64_t block) {
  if (Has(block)) return;
  // Example: block 200 sets bit 8 of word 3. Numbers below 2^22 use the bitmap, and any other
  // number the set.
  if (block >= 0 && block < kBitmapBlocks) {
    const auto word = static_cast<std::size_t>(block >> 6);
    // The bitmap at least doubles, so a walk up the file grows it a logarithmic number of times.
    if (word >= bits_.size()) bits_.resize(std::max(word + 1, 2 * bits_.size()), 0);
    bits_[word] |= std::uint64_t(1) << (block & 63);
  } else {
    far_.insert(block);
  }
  ++count_;
}

void TBaseLockMgr::TBlockSet::Clear() {
  if (count_ == 0) return;
  if (bits_.size() > 1024) {
    std::vector<std::uint64_t>().swap(bits_);  // a large map is given back
  } else {
    std::fill(bits_.begin(), bits_.end(), 0);
  }
  far_.clear();
  count_ = 0;
}

bool TBaseLockMgr::BlockCovers(std::int64_t id) const {
  return !blocks_.Empty() && id >= 0 && blocks_.Has(BlockOf(id));
}

bool TBaseLockMgr::OwnsRange(const TLockItem& item) const {
  // An item under a held block is freed with the block's range, not its own.
  return item.Size > 0 && !BlockCovers(item.ObjectId);
}

void TBaseLockMgr::SetBlockBridging(int maxBridge, TBlockTest test) {
  maxBridge_ = maxBridge < 0 ? 0 : maxBridge;
  bridgeTest_ = std::move(test);
}

bool TBaseLockMgr::TakeBlocks(std::int64_t first, std::int64_t last) {
  // Example: records (base 0x2000000, region 1) with 64 objects per block lock 128 bytes from
  // 0x2000080 for blocks 2 and 3.
  const std::int64_t start = RegionStart(first * blockObjects_);
  const std::int64_t size = RegionStart((last + 1) * blockObjects_) - start;
  if (!LockBlockRegion(start, size)) return false;
  blockRanges_.emplace_back(start, size);
  for (std::int64_t b = first; b <= last; ++b) {
    blocks_.Insert(b);
    // A taken block needs no count: BlockCovers answers for it before any counting.
    blockCounts_.erase(b);
  }
  return true;
}

std::int64_t TBaseLockMgr::BridgeEnd(std::int64_t block, int step) {
  if (maxBridge_ <= 0 || !bridgeTest_ || blocks_.Empty()) return block;
  // The nearest held block first (cheap look-ups), then the test for each
  // block between, which may read the file.
  std::int64_t held = -1;
  // Looks maxBridge_ + 1 blocks away, because up to maxBridge_ blocks may lie between.
  for (int k = 1; k <= maxBridge_ + 1; ++k) {
    const std::int64_t b = block + step * k;
    if (b < 0) break;
    if (blocks_.Has(b)) {
      held = b;
      break;
    }
  }
  if (held < 0) return block;
  for (std::int64_t b = block + step; b != held; b += step)
    if (blocks_.Has(b) || !bridgeTest_(b, block)) return block;
  // Stops one short of the held block, so the new range borders it. Example: block 10, step +1,
  // maxBridge 2, held 13: blocks 11 and 12 are tested, and 12 is returned when both pass.
  return held - step;
}

bool TBaseLockMgr::CountTowardsBlock(std::int64_t id) {
  if (blockObjects_ <= 0 || id < 0) return false;
  const std::int64_t block = BlockOf(id);
  // A new count's first try comes when its requests reach the threshold.
  auto [it, added] = blockCounts_.try_emplace(block, TBlockCount{0, blockThreshold_, false});
  (void)added;
  TBlockCount& c = it->second;
  ++c.requests;
  const bool crowded = crowdLimit_ > 0 && looseRanges_ >= crowdLimit_ && !c.refused;
  if (c.requests < c.nextTry && !crowded) return false;
  const std::int64_t low = BridgeEnd(block, -1);
  const std::int64_t high = BridgeEnd(block, +1);
  // TakeBlocks forgets the count (c) on success.
  if ((low != block || high != block) && TakeBlocks(low, high)) return true;
  if (TakeBlocks(block, block)) return true;
  // Another handle holds a byte of it: the objects keep their own locks.
  c.nextTry = c.requests * 2;
  c.refused = true;
  return false;
}

bool TBaseLockMgr::SetReadLock(std::int64_t id, std::int64_t size) {
  // Held already, as read or as write: a write lock covers reading.
  if (LockTypeOf(id) != 0) return true;
  if (handle_ == nullptr || !handle_->IsOpen())
    UdbDatabaseError(udberr::kCannotOpen, "TUdbFile.ReadLockUdbFile");
  // For readers size 0 means one byte; writers take the whole region for 0.
  if (size == 0) size = 1;
  PAYROLL_ASSERT(size <= regionSize_, "Lock Request size is out of range");
  const std::int64_t start = RegionStart(id);
  if (BlockCovers(id)) {
    // The block is written-locked: reading is covered as well.
    RecordCovered(id);
    return true;
  }
  // A fresh byte at every try: a writer's partial upgrade may hold some.
  const bool got = Poll([&]() {
    std::int64_t address = start;
    // The offset stays within 0 to regionSize_ - size, so the range never leaves the region.
    if (regionSize_ > 1) address = start + UdbRandom(regionSize_ - size + 1);
    if (!LockRegion(address, size, kLockRead)) return false;
    Record({size, kLockRead, address, id});
    return true;
  });
  if (got) return true;
  UdbDatabaseError(udberr::kLockTimeout, "TBaseLockMgr.SetReadLock", readFailureText_);
}

int TBaseLockMgr::SetWriteLock(std::int64_t id, std::int64_t size, bool mayEscalate) {
  if (handle_ == nullptr || !handle_->IsOpen())
    UdbDatabaseError(udberr::kSystemFileIO, "TUdbFile.SetWriteLock", "File handle is invalid");
  PAYROLL_ASSERT(size <= regionSize_, "Lock size is greater than lock region");
  // A held block covers the object (a transaction's record on a page it
  // holds already): held before or not, read or write, it is write-locked
  // now, noted in one look-up.
  if (BlockCovers(id)) {
    RecordCovered(id);
    return kLockWrite;
  }
  int held = LockTypeOf(id);
  if (held == kLockWrite) return kLockWrite;
  // The upgrade's own LockWithRetries calls do the waiting, and a held read lock returns here
  // without reaching size below.
  if (held == kLockRead) {
    if (UpgradeReadLockToWriteLock(id)) {
      MarkWrite(id);
      return kLockWrite;
    }
    UdbDatabaseError(udberr::kLockTimeout, "TBaseLockMgr.UpgradeReadLockToWriteLock",
                     writeFailureText_);
  }
  if (size == 0) size = regionSize_;
  const std::int64_t start = RegionStart(id);
  // No range of its own: the block's lock covers it.
  if (mayEscalate && CountTowardsBlock(id)) {
    RecordCovered(id);
    return kLockWrite;
  }
  if (!LockWithRetries(start, size, kLockWrite))
    UdbDatabaseError(udberr::kLockTimeout, "TBaseLockMgr.SetWriteLock", writeFailureText_);
  Record({size, kLockWrite, start, id});
  // Only counted requests add to looseRanges_, which the crowd limit compares against.
  if (mayEscalate) ++looseRanges_;
  return kLockWrite;
}

bool TBaseLockMgr::TryWriteLock(std::int64_t id, std::int64_t size) {
  if (handle_ == nullptr || !handle_->IsOpen())
    UdbDatabaseError(udberr::kSystemFileIO, "TUdbFile.SetWriteLock", "File handle is invalid");
  if (LockTypeOf(id) == kLockWrite) return true;
  PAYROLL_ASSERT(LockTypeOf(id) == 0, "A held read lock is upgraded, not tried");
  if (size == 0) size = regionSize_;
  const std::int64_t start = RegionStart(id);
  if (!LockRegion(start, size, kLockWrite)) return false;
  Record({size, kLockWrite, start, id});
  return true;
}

void TBaseLockMgr::Unlock(std::int64_t id) {
  const TObjectLocks* found = byId_.Find(id);
  if (!found) return;
  // A covered object has count 0: its index entry goes, but no range is released.
  int left = found->count;
  byId_.Erase(id);
  // An object's items are usually the last ones taken: walk from the end
  // and stop at its last item.
  for (size_t i = items_.size(); i-- > 0 && left > 0;) {
    if (items_[i].ObjectId != id) continue;
    if (OwnsRange(items_[i])) UnlockRegion(items_[i].Address, items_[i].Size);
    // The walk runs backwards, so erasing leaves the unvisited indices valid.
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
    --left;
  }
}

void TBaseLockMgr::ReleaseAll() noexcept { ReleaseAllWith({}); }

void TBaseLockMgr::ReleaseAllWith(const std::vector<std::pair<std::int64_t, std::int64_t>>& more) noexcept {
  std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
  ranges.reserve(items_.size() + blockRanges_.size() + more.size());
  ranges.insert(ranges.end(), more.begin(), more.end());
  // Release order: the caller's ranges, then items newest first, then block ranges.
  for (size_t i = items_.size(); i-- > 0;)
    if (OwnsRange(items_[i])) ranges.emplace_back(items_[i].Address, items_[i].Size);
  ranges.insert(ranges.end(), blockRanges_.begin(), blockRanges_.end());
  try {
    UnlockRegions(ranges);
  } catch (...) {
    // Release paths never throw; the handle's close frees the rest.
  }
  // Bookkeeping is emptied even when unlocking failed.
  items_.clear();
  byId_.Clear();
  blocks_.Clear();
  blockRanges_.clear();
  blockCounts_.clear();
  looseRanges_ = 0;
}

void TBaseLockMgr::UnlockRegions(const std::vector<std::pair<std::int64_t, std::int64_t>>& ranges) {
  for (const auto& [address, size] : ranges) {
    try {
      UnlockRegion(address, size);
    } catch (...) {
      // As ReleaseAll: go on with the others.
    }
  }
}

bool TBaseLockMgr::LockBlockRegion(std::int64_t, std::int64_t) { return false; }

void TBaseLockMgr::UpgradeAll() {
  // Works on a copy: an upgrade appends items, which would invalidate iteration over items_. Items
  // already written return at once.
  std::vector<TLockItem> copy = items_;
  for (const TLockItem& item : copy) SetWriteLock(item.ObjectId, item.Size);
}

TWinLockMgr::TWinLockMgr(TFileHandle* handle, std::int64_t base, std::int64_t regionSize)
    : TBaseLockMgr(handle, base, regionSize) {}

TWinLockMgr::~TWinLockMgr() { ReleaseAll(); }

bool TWinLockMgr::UnlockRegion(std::int64_t address, std::int64_t size) {
  if (Handle() == nullptr || !Handle()->IsOpen())
    UdbDatabaseError(udberr::kSystemFileIO, "TUdbFile.UnlockUdbFile", "File handle is invalid");
  return UnlockFile(*Handle(), address, size);
}

bool TWinLockMgr::LockRegion(std::int64_t address, std::int64_t size, int) {
  // lockType is ignored, so every range is exclusive; readers share a region only by locking
  // different bytes.
  return LockFile(*Handle(), address, size);
}

bool TWinLockMgr::UpgradeReadLockToWriteLock(std::int64_t id) {
  size_t readIndex = items_.size();
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].ObjectId == id && items_[i].LockType == kLockRead) {
      readIndex = i;
      break;
    }
  PAYROLL_ASSERT(readIndex < items_.size(), "No existing read lock can not be found");
  const std::int64_t start = RegionStart(id);
  const std::int64_t end = start + RegionSize();
  const std::int64_t r = items_[readIndex].Address;
  const std::int64_t s = items_[readIndex].Size;
  bool beforeTaken = false;
  // Example: reader byte at start + 100, size 1, region 8192 locks [start, start + 100) and [start
  // + 101, start + 8192).
  if (r > start) {
    if (!LockWithRetries(start, r - start, kLockWrite)) return false;
    beforeTaken = true;
  }
  if (r + s < end) {
    if (!LockWithRetries(r + s, end - (r + s), kLockWrite)) {
      // Give the first part back; the reader's byte stays held as a read lock.
      if (beforeTaken) UnlockRegion(start, r - start);
      return false;
    }
  }
  // Recorded only once both parts are held, so a failed upgrade leaves items_ as it was.
  if (beforeTaken) Record({r - start, kLockWrite, start, id});
  if (r + s < end) Record({end - (r + s), kLockWrite, r + s, id});
  // Record the upgrade on the reader's own item, so LockTypeOf answers 4.
  items_[readIndex].LockType = kLockWrite;
  MarkWrite(id);
  return true;
}

bool TWinLockMgr::LockBlockRegion(std::int64_t address, std::int64_t size) {
  return Handle()->TryLockOver(address, size);
}

void TWinLockMgr::UnlockRegions(const std::vector<std::pair<std::int64_t, std::int64_t>>& ranges) {
  // With a closed handle this returns silently, unlike UnlockRegion.
  if (Handle() == nullptr || !Handle()->IsOpen()) return;
  Handle()->UnlockRanges(ranges);
}
