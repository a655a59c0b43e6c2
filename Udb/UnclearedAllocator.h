// TUnclearedAllocator: a standard allocator over a pair of functions that
// lend room and take it back, whose default construction leaves the bytes
// as they are.  A vector resized over room its user fills before reading
// (a walk's batch of records, a span read's buffer) is then not cleared
// first: clearing a few hundred kilobytes each time a statement opens its
// table cost more than the walk over a small table.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

template <class T, void* (*TakeRoom)(std::size_t), void (*GiveRoom)(void*, std::size_t) noexcept>
struct TUnclearedAllocator {
  using value_type = T;
  template <class U>
  struct rebind {
    using other = TUnclearedAllocator<U, TakeRoom, GiveRoom>;
  };
  TUnclearedAllocator() = default;
  template <class U>
  TUnclearedAllocator(const TUnclearedAllocator<U, TakeRoom, GiveRoom>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(TakeRoom(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { GiveRoom(p, n * sizeof(T)); }
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
  template <class U>
  bool operator==(const TUnclearedAllocator<U, TakeRoom, GiveRoom>&) const noexcept {
    return true;
  }
  template <class U>
  bool operator!=(const TUnclearedAllocator<U, TakeRoom, GiveRoom>&) const noexcept {
    return false;
  }
};
