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
  const std::size_t hugePages = bytes / kHugePageSize;
  const std::size_t workers = std::min<std::size_t>(WorkerPool::ThreadsFor(8), hugePages / 2);
  const auto touch = [block](std::size_t firstHuge, std::size_t endHuge) {
    for (std::size_t at = firstHuge * kHugePageSize; at < endHuge * kHugePageSize;
         at += kSmallPageSize) {
      block[at] = std::byte{0};
    }
  };
  if (workers < 2) return;  // a single thread gains nothing over the faults to come
  ParallelFor(workers, workers, 1, static_cast<unsigned>(workers), [&](std::size_t w) {
    touch(hugePages * w / workers, hugePages * (w + 1) / workers);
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
