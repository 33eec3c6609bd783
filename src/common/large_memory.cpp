#include "common/large_memory.h"

#include <algorithm>

#include "common/worker_pool.h"

namespace sarkvane {
namespace {

constexpr std::size_t kSmallPageSize = 4096;
constexpr std::align_val_t kLargeAlignment{kHugePageSize};

std::size_t RoundedUp(std::size_t bytes) {
  return (bytes + kHugePageSize - 1) / kHugePageSize * kHugePageSize;
}

// Writes one byte of every page, so that the kernel hands them over (and
// clears them) now, on several cores, rather than one fault at a time later.
void FaultInPages(std::byte* block, std::size_t bytes) {
  constexpr unsigned kMostThreads = 8;
  const std::size_t hugePages = bytes / kHugePageSize;
  const std::size_t slices =
      std::min<std::size_t>(WorkerPool::ThreadsFor(kMostThreads), hugePages / 2);
  if (slices < 2) return;  // a single thread gains nothing over the faults to come
  ParallelFor(slices, slices, 1, kMostThreads, [&](std::size_t slice) {
    const std::size_t end = hugePages * (slice + 1) / slices * kHugePageSize;
    for (std::size_t at = hugePages * slice / slices * kHugePageSize; at < end;
         at += kSmallPageSize) {
      block[at] = std::byte{0};
    }
  });
}

}  // namespace

void* AllocateLargeBlock(std::size_t bytes) {
  const std::size_t size = RoundedUp(bytes);
  auto* block = static_cast<std::byte*>(::operator new(size, kLargeAlignment));
  AdviseHugePages(block, size);  // only advice: a refusal costs nothing
  FaultInPages(block, size);
  return block;
}

void FreeLargeBlock(void* block, std::size_t) noexcept {
  ::operator delete(block, kLargeAlignment);
}

}  // namespace sarkvane
