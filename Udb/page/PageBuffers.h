// TPageBuffers: the memory of page buffers: the page cache's pages and
// kept pages (owned by TCacheMgr), a commit's sealed images (TUdbFile).
//
// Page buffers are carved from blocks of up to kBlockPages pages, each
// block one allocation (aligned to the system's page, given back whole),
// and a buffer let go waits on the free list for the next page made: a
// cache that churns, a store of clean pages that grows and a transaction
// that grows the cache past its capacity allocate once per block, never
// once per page, and no buffer is zero-filled (every user fills a page
// whole before reading it: a load from the file, or a write of the whole
// page).
//
// The owner decides how many buffers may exist (Take's `room`) and asks
// for blocks back when it needs fewer (Shrink): the buffers still in use
// in a block that goes are moved, content and all, into free places of the
// blocks that stay, so what is held follows what is in use and not where
// the buffers happen to lie.
//
// Past a set count of buffers (SetLargeFrom: the cache's own capacity), a
// pool that keeps growing is carved from large blocks instead, 2 MB each,
// aligned to 2 MB and asked to be backed by huge pages: a transaction that
// appends tens of thousands of pages, a store of kept pages filling up or
// a commit's sealed images then pay one page fault (and one address
// translation) per 2 MB instead of one per 4 KB, which on a virtual machine
// costs several microseconds a page even after the memory was made present
// page by page.  A large block is its own mapping.  When it goes it waits,
// its memory released lazily (the system takes the pages back when it
// needs them), for the next pool of the process that makes one, up to
// 1 GB of them: a large transaction after another finds its memory
// present instead of having it made present and zeroed again.  Under an
// address-space limit none waits.  Large blocks are made only where the
// room left allows the whole block, so what is carved stays within the
// owner's budget.
// Calls only the standard library and the system's memory mapping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

// One page's bytes as a cache page or a kept page holds them: a buffer of
// TPageBuffers, or none.  Copying copies the reference, not the bytes.
class TPageData {
 public:
  TPageData() = default;
  TPageData(std::uint8_t* bytes, int size) : bytes_(bytes), size_(size) {}
  std::uint8_t* data() { return bytes_; }
  const std::uint8_t* data() const { return bytes_; }
  std::size_t size() const { return static_cast<std::size_t>(size_); }
  bool empty() const { return bytes_ == nullptr; }
  std::uint8_t* begin() { return bytes_; }
  std::uint8_t* end() { return bytes_ + size_; }
  const std::uint8_t* begin() const { return bytes_; }
  const std::uint8_t* end() const { return bytes_ + size_; }
  void swap(TPageData& other) {
    std::swap(bytes_, other.bytes_);
    std::swap(size_, other.size_);
  }

 private:
  std::uint8_t* bytes_ = nullptr;
  int size_ = 0;
};

// Byte for byte (a kept plain image against a page).
inline bool operator==(const TPageData& a, const TPageData& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

class TPageBuffers {
 public:
  // 64 KB of 4 KB pages: below the size the allocator gives a mapping of
  // its own (and unmaps when freed, flushing every thread's address
  // translations), so a block freed at a connection's close is reused by
  // the next connection's cache without a system call or a page fault.
  static constexpr int kBlockPages = 16;
  // The size of a large block (a huge page on the common processors).
  static constexpr std::size_t kLargeBlockBytes = std::size_t(2) << 20;

  TPageBuffers() = default;
  ~TPageBuffers() { Close(); }
  TPageBuffers(const TPageBuffers&) = delete;
  TPageBuffers& operator=(const TPageBuffers&) = delete;

  // Pages of pageSize bytes from now on; every block goes.
  void Open(int pageSize);
  // Blocks made once `carved` buffers exist are large where the room
  // allows (never, until set; Open leaves it as it is).
  void SetLargeFrom(int carved) { largeFrom_ = carved; }
  // Gives every block back (buffers still referenced must not be used).
  void Close();

  // A free buffer, else one of a new block of at most `room` buffers (at
  // least one, at most kBlockPages).  Its bytes are a former page's, or
  // whatever the allocator left.  A block that cannot be made throws
  // std::bad_alloc.
  TPageData Take(int room);
  // The buffer waits for the next Take; data becomes empty.
  void Give(TPageData& data);

  // Gives back whole blocks until no more than `most` buffers are carved
  // (where those in use fit; else no more blocks than they need).  inUse:
  // every buffer still
  // referenced (each exactly once); those in a block that goes are moved
  // into free places of the blocks that stay and their references
  // changed.  Free buffers are all those carved and not in inUse.
  void Shrink(int most, const std::vector<TPageData*>& inUse);

  // Buffers carved from blocks (in use or free), blocks made since Open.
  int Carved() const { return carved_; }
  int FreeCount() const { return static_cast<int>(free_.size()); }
  int BlockCount() const { return static_cast<int>(blocks_.size()); }
  std::int64_t BlocksMade() const { return blocksMade_; }
  // Large blocks among BlockCount().
  int LargeBlockCount() const;
  int PageSize() const { return pageSize_; }

 private:
  struct TBlock {
    std::uint8_t* base = nullptr;
    int pages = 0;
    bool mapped = false;  // a large block: its own mapping
  };
  static constexpr std::align_val_t kBlockAlignment{4096};
  TBlock MakeBlock(int pages);
  // A large block, or one with base == nullptr where none can be mapped.
  TBlock MakeLargeBlock();
  int LargePages() const;
  void FreeBlock(const TBlock& block) const;

  std::vector<TBlock> blocks_;
  std::vector<std::uint8_t*> free_;
  int pageSize_ = 0;
  int carved_ = 0;
  int largeFrom_ = 1 << 30;
  std::int64_t blocksMade_ = 0;
};
