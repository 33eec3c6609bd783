// Memory for large arrays that are filled right after they are made, such as
// the index of a whole archive set. Fresh pages cost the kernel more to clear
// than the program spends filling them, so a large block asks for huge pages
// and has its pages faulted in by several threads at once.
#pragma once

#include <cstddef>
#include <new>

namespace sarkvane {

// The huge pages that large blocks are aligned to and made of.
inline constexpr std::size_t kHugePageSize = std::size_t{2} << 20;

// Blocks of at least this many bytes are large; smaller ones come from new.
inline constexpr std::size_t kLargeBlockSize = std::size_t{4} << 20;

// Asks for huge pages for the whole 2 MiB pages within a block of memory of
// any origin; only advice, so nothing happens where the system has none.
// Implemented by the platform layer.
void AdviseHugePages(void* block, std::size_t bytes) noexcept;

// Throws std::bad_alloc. Free with FreeLargeBlock and the same size.
void* AllocateLargeBlock(std::size_t bytes);
void FreeLargeBlock(void* block, std::size_t bytes) noexcept;

// A standard allocator that takes large blocks from AllocateLargeBlock.
template <class T>
struct LargeArrayAllocator {
  using value_type = T;
  LargeArrayAllocator() = default;
  template <class U>
  LargeArrayAllocator(const LargeArrayAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kLargeBlockSize) return static_cast<T*>(::operator new(bytes));
    return static_cast<T*>(AllocateLargeBlock(bytes));
  }
  void deallocate(T* p, std::size_t n) noexcept {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kLargeBlockSize)
      ::operator delete(p);
    else
      FreeLargeBlock(p, bytes);
  }
  template <class U>
  bool operator==(const LargeArrayAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace sarkvane
