#include <windows.h>

#include <algorithm>
#include <bit>
#include <thread>

#include "common/cores.h"

namespace sarkvane {

unsigned UsableCores() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  // The processors of the process's group, at most 64.
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
    return static_cast<unsigned>(std::popcount(process));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace sarkvane
