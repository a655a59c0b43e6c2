// The memory of fields and field definitions, kept per thread for the next
// ones.
//
// A dataset makes one field and one definition per column when it opens and
// frees them when it closes; a query opens its tables anew for each
// statement, so a statement over a forty-column table made and freed some
// hundred such objects, nearly all of one or two sizes.  The allocator's own
// per-thread cache keeps only a few blocks of a size and sent the rest
// through its slower paths.  Here a thread keeps what it frees, by size in
// steps of kFieldBlockStep bytes up to kFieldBlockLargest, at most
// kFieldBlocksKept bytes in all, and hands it out again; larger objects and
// blocks past the bound go to the allocator as before.
//
// Invariants:
//   K1  a kept block of class k was allocated with exactly
//       (k + 1) * kFieldBlockStep bytes, so it serves any request of that
//       class;
//   K2  a thread's kept blocks are its own: no other thread reads or
//       writes its lists (a block freed by another thread than the one that
//       took it joins the freeing thread's lists);
//   K3  when a thread ends, its kept blocks go back to the allocator and the
//       thread keeps nothing more (objects freed after that, by the main
//       thread's static destructors, go straight back too).
// Under AddressSanitizer nothing is kept, so that a use after free is still
// caught.
//
//   class TField ... {
//     static void* operator new(std::size_t bytes) { return TakeFieldBlock(bytes); }
//     static void operator delete(void* p, std::size_t bytes) noexcept { GiveFieldBlock(p, bytes); }
//   };
//
// Layer: platform/data; the standard library only.
#pragma once

#include <cstddef>

inline constexpr std::size_t kFieldBlockStep = 16;
inline constexpr std::size_t kFieldBlockLargest = 1024;
inline constexpr std::size_t kFieldBlocksKept = 256 * 1024;

// A block of at least bytes, aligned as ::operator new aligns; raises
// std::bad_alloc as it does.
void* TakeFieldBlock(std::size_t bytes);
// block came from TakeFieldBlock(bytes) with this same bytes.
void GiveFieldBlock(void* block, std::size_t bytes) noexcept;

// Bytes the calling thread keeps now (for tests).
std::size_t FieldBlocksKeptForTest();
