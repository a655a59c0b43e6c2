// TBaseLockMgr / TWinLockMgr: table and record locks of one connection,
// taken as byte-range locks in the lock file of connected users.
// Owned by the connection's TUdbDiskLocks.  Calls platform/core only.
//
// Regions.  Object n owns [base + n * region, base + (n + 1) * region)
// (base + n when the region is a single byte):
//
//   manager   base        region  object 0         failure texts
//   tables    0x800000    8192    database header  65138 read / 65139 write
//   records   0x2000000   1       -                65140 both
//
// A reader locks one byte of its object's region, drawn at random on every
// try, so readers share the region; a writer locks the whole region and
// so excludes everybody.  Record regions are one byte: reading and writing
// a record lock the same byte.
//
// States of one object in one manager (LockTypeOf):
//
//   0 none --SetReadLock--> 1 read --SetWriteLock (upgrade)--> 4 write
//   0 none --SetWriteLock--------------------------------------> 4 write
//   any    --Unlock / ReleaseAll--> 0 none
//
// An upgrade locks the parts of the region before and after the reader's
// byte, so a write lock got that way is three recorded items; the first
// (the reader's byte) is re-marked as a write item so that LockTypeOf
// answers 4.  A request for a lock the manager already holds (a read while
// holding the write lock included) is answered from its own records and
// never touches the file: the kernel refuses a handle's overlapping request
// against itself, which would only time out.
//
// Bookkeeping.  Items() keeps every lock taken by a call to the system
// (and every upgrade's pieces), in the order taken; an index by object id
// answers LockTypeOf and finds an object's items without a walk, so a
// transaction that holds a hundred thousand record locks pays the same per
// lock as one that holds ten.  A lock that a held block covers is in the
// index alone, as an object with no items: it holds no range to release.
//
// Blocks (escalation, off unless SetEscalation is called).  A write request
// made with mayEscalate counts towards its block - blockObjects consecutive
// object ids, aligned.  When threshold such requests have fallen into one
// block, the manager tries once to lock the block's whole range.  The try
// takes in this manager's own locks inside it and fails at once when any
// other handle holds any byte of it; then the objects keep their own locks
// and the try is repeated after twice as many requests.  Once a block is
// held, a further write (or read) request inside it is recorded without a
// call to the system: the block's lock covers it.  A block is given up
// only by ReleaseAll; Unlock of an object inside it forgets the object but
// leaves the bytes locked.  The kernel keeps one entry per lock range and
// walks all of them on every request, so blocks keep that list short: held
// blocks that touch merge into one entry.  Blocks apart are joined when
// bridging is set (SetBlockBridging): a block about to be taken, with a held
// block at most maxBridge blocks below (or above) it, is taken together with
// the blocks between when the test allows each of them - in one range, so
// the held run grows instead of starting another entry.  Should that range
// fail, the block alone is tried.  A crowd limit bounds the entries of
// single objects as well: once that many counted requests hold ranges of
// their own, a counted request tries its block at its first request (a
// block whose try failed keeps waiting for its doubled count).  A block is
// tried before the object's own range is locked: taken, the object needs
// no call of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/core/AnsiString.h"
#include "platform/core/Component.h"

class TFileHandle;

enum : int { kLockRead = 1, kLockWrite = 4 };

inline constexpr std::int64_t kTableLockBase = 0x800000;
inline constexpr std::int64_t kTableLockRegion = 8192;
inline constexpr std::int64_t kRecordLockBase = 0x2000000;
inline constexpr std::int64_t kRecordLockRegion = 1;

// One lock held: the range [Address, Address + Size) of object ObjectId.
struct TLockItem {
  std::int64_t Size;
  int LockType;
  std::int64_t Address;
  std::int64_t ObjectId;
};

class TBaseLockMgr : public TObject {
 public:
  // handle: the lock file, not owned, open for as long as the manager.
  TBaseLockMgr(TFileHandle* handle, std::int64_t base, std::int64_t regionSize);
  ~TBaseLockMgr() override;  // releases every lock, never throws

  int RetryMaximum() const { return retryMaximum_; }
  void SetRetryMaximum(int n) { retryMaximum_ = n < 1 ? 1 : n; }
  int RetryInterval() const { return retryInterval_; }
  void SetRetryInterval(int ms) { retryInterval_ = ms < 0 ? 0 : ms; }
  // Beep (off by default): every failed try sounds the system beep before
  // its wait, so a user at the screen hears that the program is waiting.
  bool Beep() const { return beep_; }
  void SetBeep(bool on) { beep_ = on; }
  // The clock every wait reads and sleeps on: the system's, or one a test
  // gives (a time that moves only when slept on, so a wait of seconds
  // takes none).  Both members are set, or the clock is the system's.
  struct TWaitClock {
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<void(unsigned ms)> sleep;
  };
  void SetWaitClock(TWaitClock clock) { clock_ = std::move(clock); }
  std::chrono::steady_clock::time_point Now() const;
  void Pause(unsigned ms) const;
  void SetReadLockFailureText(const AnsiString& t) { readFailureText_ = t; }
  void SetWriteLockFailureText(const AnsiString& t) { writeFailureText_ = t; }
  const AnsiString& ReadLockFailureText() const { return readFailureText_; }
  const AnsiString& WriteLockFailureText() const { return writeFailureText_; }

  // True once a read (or stronger) lock of id is held; 10249 with the
  // read-lock failure text after RetryMaximum failed tries.
  bool SetReadLock(std::int64_t id, std::int64_t size);
  // Returns 4 once the write lock is held (upgrading a held read lock);
  // 10249 with the write-lock failure text after the retries.  size 0
  // means the whole region.  mayEscalate: the request counts towards its
  // block (see Blocks above).
  int SetWriteLock(std::int64_t id, std::int64_t size, bool mayEscalate = false);
  // One try at a write lock of a range not held yet (size 0: the whole
  // region); false when another handle holds part of it.
  bool TryWriteLock(std::int64_t id, std::int64_t size);
  // Releases every range recorded for id, last recorded first.
  void Unlock(std::int64_t id);
  void ReleaseAll() noexcept;
  // As ReleaseAll, with more ranges of the same handle taken by the caller
  // outside this manager (each locked with exactly that offset and
  // length): released in the same pass, so one that borders this
  // manager's ranges costs no call of its own.
  void ReleaseAllWith(const std::vector<std::pair<std::int64_t, std::int64_t>>& more) noexcept;
  // 0 none, 1 read, 4 write.
  int LockTypeOf(std::int64_t id) const;
  // Re-requests every held lock as a write lock, in the order taken
  // (commit raises the transaction's read locks this way).
  void UpgradeAll();

  // Blocks of blockObjects ids, tried once threshold requests fell into one,
  // or at the first once crowdLimit counted requests hold ranges of their
  // own (0: no limit); blockObjects 0 turns escalation off.
  void SetEscalation(std::int64_t blockObjects, int threshold, int crowdLimit = 0);
  // Bridging (see Blocks above).  test(block, ofBlock): block may be locked
  // along with ofBlock although no object of it was requested.
  using TBlockTest = std::function<bool(std::int64_t block, std::int64_t ofBlock)>;
  void SetBlockBridging(int maxBridge, TBlockTest test);
  // A held block covers id.
  bool BlockCovers(std::int64_t id) const;
  std::size_t BlocksHeld() const { return blocks_.Size(); }

  std::int64_t RegionStart(std::int64_t id) const;
  std::int64_t RegionSize() const { return regionSize_; }
  const std::vector<TLockItem>& Items() const { return items_; }

 protected:
  virtual bool UnlockRegion(std::int64_t address, std::int64_t size);
  virtual bool LockRegion(std::int64_t address, std::int64_t size, int lockType);
  virtual bool UpgradeReadLockToWriteLock(std::int64_t id);
  // One try at a write lock of [address, address + size) that takes in this
  // manager's own ranges inside it (a block).
  virtual bool LockBlockRegion(std::int64_t address, std::int64_t size);
  // Releases many ranges at once; the base calls UnlockRegion for each.
  virtual void UnlockRegions(const std::vector<std::pair<std::int64_t, std::int64_t>>& ranges);

  // Tries attempt up to RetryMaximum times; each failed try beeps (when
  // set) and waits RetryInterval ms - the last one too, so a request gives
  // up after RetryMaximum whole intervals (10 x 200 ms: two seconds).
  // During a wait attempt is repeated every 2 ms: a lock freed for a moment
  // (between two commits of others) is caught, so waiters are served in
  // turn instead of whoever polls at the right instant.
  bool Poll(const std::function<bool()>& attempt);
  // Tries LockRegion up to RetryMaximum times, RetryInterval ms apart.
  bool LockWithRetries(std::int64_t address, std::int64_t size, int lockType);
  TFileHandle* Handle() const { return handle_; }
  // Appends an item and indexes it.
  void Record(const TLockItem& item);
  // Indexes id as write-locked under a held block: with no item when it
  // held none, else its items kept and its type made write.
  void RecordCovered(std::int64_t id);
  // Marks id's lock as a write lock (an upgrade).
  void MarkWrite(std::int64_t id);
  std::vector<TLockItem> items_;

 private:
  struct TObjectLocks {
    int type;   // the type of the object's first item (LockTypeOf)
    int count;  // its items in items_ (0: covered by a held block)
  };
  // The index by object id: open addressing with linear probing in a
  // power-of-two table at most half full; an entry leaves by moving the
  // entries after it back, so a probe stops at the first free slot.  Ids
  // are scattered over the table.
  //
  // Where ids are file addresses (SetNear) and the table has grown past
  // what the processor's caches hold, ids of one region of the file go to
  // neighbouring slots in address order instead, a slot per 2^bits
  // addresses, from a place drawn for the region (a region spans a quarter
  // of the table's slots: 64 MB of addresses at a million locks): a
  // transaction that locks a million records walking the file (in file
  // order, or in key order one pass after another) then probes its table of
  // 64 MB along its length, each probe near the last, instead of at random
  // (a miss of the caches and of the address translations at every lock).
  // Ids closer than a slot apart crowd it: once an insert probes a long
  // run, every id is scattered again until Clear.
  class TObjectIndex {
   public:
    TObjectLocks* Find(std::int64_t id) {
      if (used_ == 0) return nullptr;
      TSlot& slot = slots_[SlotOf(id)];
      return slot.Used() ? &slot.locks : nullptr;
    }
    const TObjectLocks* Find(std::int64_t id) const {
      if (used_ == 0) return nullptr;
      const TSlot& slot = slots_[SlotOf(id)];
      return slot.Used() ? &slot.locks : nullptr;
    }
    // The entry of id, made with initial when missing.
    TObjectLocks& Get(std::int64_t id, TObjectLocks initial);
    void Erase(std::int64_t id);
    // Empties the index; a large table is given back.
    void Clear();
    // Neighbouring ids to neighbouring slots, one per 2^bits ids (0: each
    // id scattered).
    void SetNear(int bits);

   private:
    static constexpr std::uint64_t kMix = 0x9E3779B97F4A7C15ull;
    // Tables from this size (2 MB) place ids near each other.
    static constexpr std::size_t kNearFrom = std::size_t(1) << 17;
    // A probe run this long on insert: ids crowd their slots (well above
    // the longest run scattered ids make in a table of millions of slots).
    static constexpr std::size_t kLongRun = 1024;
    struct TSlot {
      std::int64_t id = 0;
      TObjectLocks locks{0, 0};  // type 0: a free slot
      bool Used() const { return locks.type != 0; }
    };
    std::size_t Home(std::int64_t id) const {
      const auto u = static_cast<std::uint64_t>(id);
      if (nearBits_ == 0) return static_cast<std::size_t>((u * kMix) >> shift_);
      const auto region = static_cast<std::size_t>(((u >> regionBits_) * kMix) >> shift_);
      return (region + static_cast<std::size_t>(u >> nearBits_)) & (slots_.size() - 1);
    }
    // Its slot, or the free slot where it would go.
    std::size_t SlotOf(std::int64_t id) const {
      const std::size_t mask = slots_.size() - 1;
      std::size_t i = Home(id);
      while (slots_[i].Used() && slots_[i].id != id) i = (i + 1) & mask;
      return i;
    }
    // The same, with the slots passed on the way.
    std::size_t SlotOf(std::int64_t id, std::size_t& probes) const;
    void Grow();
    // Every entry placed again in a table of size slots.
    void Rebuild(std::size_t size);

    std::vector<TSlot> slots_;
    std::size_t used_ = 0;
    int shift_ = 64;
    int nearBits_ = 0;     // as placed now (0: scattered)
    int wantNear_ = 0;     // as set
    bool crowded_ = false; // a long run was met: scattered until Clear
    // A region's ids fill a quarter of the table's length: regions lie
    // apart instead of wrapping round the table onto each other.
    int regionBits_ = 0;
  };
  // The index's slot per 2^kNearIdBits ids of escalating managers.
  static constexpr int kNearIdBits = 6;
  struct TBlockCount {
    int requests;
    int nextTry;
    bool refused;  // a try failed: the crowd limit no longer hurries it
  };
  std::int64_t BlockOf(std::int64_t id) const;
  // Counts a request towards id's block and tries the block when due; true
  // when a held block now covers id.
  bool CountTowardsBlock(std::int64_t id);
  // Tries to take blocks [first, last] as one range; records them on success.
  bool TakeBlocks(std::int64_t first, std::int64_t last);
  // The far end of the blocks to take with block towards a held block in
  // direction step (-1 or +1); block itself when there is none to join.
  std::int64_t BridgeEnd(std::int64_t block, int step);
  // The item's own range is to be unlocked (no held block covers it).
  bool OwnsRange(const TLockItem& item) const;

  TObjectIndex byId_;
  std::int64_t blockObjects_ = 0;
  int blockThreshold_ = 0;
  int crowdLimit_ = 0;
  // Counted requests that locked a range of their own since ReleaseAll.
  int looseRanges_ = 0;
  std::unordered_map<std::int64_t, TBlockCount> blockCounts_;
  // The held blocks: a bitmap for the block numbers of a database file (a
  // request inside a held block asks it without a hashed look-up), a set
  // for any beyond.
  class TBlockSet {
   public:
    bool Has(std::int64_t block) const {
      if (block >= 0 && block < kBitmapBlocks) {
        const auto word = static_cast<std::size_t>(block >> 6);
        return word < bits_.size() && (bits_[word] >> (block & 63) & 1) != 0;
      }
      return far_.count(block) != 0;
    }
    void Insert(std::int64_t block);
    void Clear();
    bool Empty() const { return count_ == 0; }
    std::size_t Size() const { return count_; }

   private:
    static constexpr std::int64_t kBitmapBlocks = std::int64_t(1) << 22;
    std::vector<std::uint64_t> bits_;
    std::unordered_set<std::int64_t> far_;
    std::size_t count_ = 0;
  };
  TBlockSet blocks_;
  // The ranges taken for blocks, as locked (a run of blocks is one range).
  std::vector<std::pair<std::int64_t, std::int64_t>> blockRanges_;
  int maxBridge_ = 0;
  TBlockTest bridgeTest_;

  TFileHandle* handle_;
  std::int64_t base_;
  std::int64_t regionSize_;
  int retryMaximum_ = 10;
  int retryInterval_ = 200;
  bool beep_ = false;
  TWaitClock clock_;
  AnsiString readFailureText_;
  AnsiString writeFailureText_;
};

// The manager on the operating system's byte-range locks.
class TWinLockMgr : public TBaseLockMgr {
 public:
  TWinLockMgr(TFileHandle* handle, std::int64_t base, std::int64_t regionSize);
  // Releases every lock here: the base's destructor no longer reaches the
  // overrides below.
  ~TWinLockMgr() override;

 protected:
  bool UnlockRegion(std::int64_t address, std::int64_t size) override;
  bool LockRegion(std::int64_t address, std::int64_t size, int lockType) override;
  bool UpgradeReadLockToWriteLock(std::int64_t id) override;
  bool LockBlockRegion(std::int64_t address, std::int64_t size) override;
  void UnlockRegions(const std::vector<std::pair<std::int64_t, std::int64_t>>& ranges) override;
};

// The engine's pseudo-random source for reader bytes, seeded once.
std::int64_t UdbRandom(std::int64_t range);
