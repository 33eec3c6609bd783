#include <sched.h>

#include <algorithm>
#include <thread>

#include "common/cores.h"

namespace sarkvane {

unsigned UsableCores() {
#if defined(__linux__)
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  // Fails only on machines of more cores than the set holds: all of them then.
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    return std::max(1, CPU_COUNT(&allowed));
  }
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace sarkvane
