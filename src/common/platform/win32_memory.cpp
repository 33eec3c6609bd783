// Memory advice on Windows: none. Large pages there need a privilege that
// users do not hold, so blocks stay in ordinary pages.
#include "common/large_memory.h"

namespace sarkvane {

void AdviseHugePages(void*, std::size_t) noexcept {}

}  // namespace sarkvane
