#include "common/large_memory.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

#include "common/cores.h"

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
  const auto threads = static_cast<std::size_t>(std::clamp<unsigned>(UsableCores(), 1, 8));
  const std::size_t workers = std::min(threads, hugePages / 2);
  const auto touch = [block](std::size_t firstHuge, std::size_t endHuge) {
    for (std::size_t at = firstHuge * kHugePageSize; at < endHuge * kHugePageSize;
         at += kSmallPageSize) {
      block[at] = std::byte{0};
    }
  };
  if (workers < 2) return;  // a single thread gains nothing over the faults to come
  std::vector<std::thread> helpers;
  try {
    for (std::size_t w = 1; w < workers; ++w) {
      helpers.emplace_back(touch, hugePages * w / workers, hugePages * (w + 1) / workers);
    }
  } catch (const std::system_error&) {
    // Fewer helpers: the pages they would have touched fault in on first use.
  }
  touch(0, hugePages / workers);
  for (std::thread& helper : helpers) helper.join();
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
