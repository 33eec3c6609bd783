// Memory advice on POSIX systems: transparent huge pages where Linux has them.
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <cstdint>

#include "common/large_memory.h"

namespace sarkvane {

void AdviseHugePages([[maybe_unused]] void* block, [[maybe_unused]] std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const std::size_t skip =
      (kHugePageSize - reinterpret_cast<std::uintptr_t>(block) % kHugePageSize) % kHugePageSize;
  if (bytes <= skip) return;
  const std::size_t whole = (bytes - skip) / kHugePageSize * kHugePageSize;
  if (whole > 0) ::madvise(static_cast<std::byte*>(block) + skip, whole, MADV_HUGEPAGE);
#endif
}

}  // namespace sarkvane
