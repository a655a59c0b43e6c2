// Work memory: room for the large short-lived buffers of reads (a storage
// walk's batch of records, the span a positioned read brings in), lent
// from memory the process already has wherever it can be.
//
// Such a buffer is a few hundred kilobytes, made when a statement opens its
// table or a connection reads its first span, and given back when they
// close.  From the allocator, a buffer of that size is a mapping of its
// own (or heap the allocator has to grow), so each statement after a
// connection opened, or after a large transaction gave its page buffers
// back to the system, paid a page fault for every 4 KB of it; on a virtual
// machine that is about ten microseconds a page, more than the walk over a
// table of ten thousand rows costs for its records.
//
// Requests of kLeastBytes to kBlockBytes are carved instead from 2 MB
// blocks, each one mapping on a 2 MB boundary asked to be backed by a huge
// page (one fault for the whole block), in places of kSlotBytes: a block
// serves several buffers at once (the batches of a join's tables and the
// connection's span buffer), and a buffer given back leaves its places for
// the next.  One block with nothing lent is kept for the next statement;
// further empty blocks are unmapped.  Other sizes, and every request under
// an address-space limit (where each page of room counts and a whole block
// would be room taken ahead of need), come from the allocator as before.
//
// Bytes lent are not cleared: every user writes a place before reading it.
// Safe to use from several threads at once.
// Calls only the standard library and the system's memory mapping.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Udb/UnclearedAllocator.h"

namespace udbwork {

constexpr std::size_t kBlockBytes = std::size_t(2) << 20;
constexpr std::size_t kSlotBytes = 256 * 1024;
constexpr std::size_t kLeastBytes = 64 * 1024;

// Room for `bytes` bytes (any size; throws std::bad_alloc where none can
// be had).  Given back with Give and the same size.
void* Take(std::size_t bytes);
void Give(void* room, std::size_t bytes) noexcept;

// What the store holds now: blocks mapped (lent from or empty), places
// lent, blocks mapped since the process began.
struct TStats {
  int blocks = 0;
  int slotsLent = 0;
  std::int64_t blocksMade = 0;
};
TStats Stats();

// A standard allocator over Take and Give whose default construction
// leaves the bytes as they are (a vector resized over room it will fill).
template <class T>
using TAllocator = TUnclearedAllocator<T, Take, Give>;

}  // namespace udbwork
