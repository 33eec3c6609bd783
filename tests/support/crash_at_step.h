// Runs an operation in a child process that ends itself, as a kill -9 would,
// right before the n-th step of the file layer that changes the disk (a write,
// a flush, a rename or a removal). What the child leaves behind is what a crash
// at that moment leaves behind.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>

#include "common/file_io.h"

namespace sarkvane::testing {

enum class CrashRun {
  kCrashed,   // the child ended itself at step n
  kFinished,  // the operation ended before step n: no later n crashes it either
};

namespace crash_detail {
inline int stepsLeft = 0;
inline constexpr int kCrashedStatus = 86;
inline void CountStep(FileStep) {
  if (--stepsLeft == 0) ::_exit(kCrashedStatus);  // no destructor, no flush: as a kill would
}
}  // namespace crash_detail

// operation runs in the child; it must not depend on what the parent does meanwhile.
inline CrashRun RunCrashingAtStep(int n, const std::function<void()>& operation) {
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    crash_detail::stepsLeft = n;
    SetFileStepHook(crash_detail::CountStep);
    try {
      operation();
    } catch (...) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
  }
  if (!WIFEXITED(status)) throw std::runtime_error("the child did not exit normally");
  if (WEXITSTATUS(status) == crash_detail::kCrashedStatus) return CrashRun::kCrashed;
  if (WEXITSTATUS(status) != 0) throw std::runtime_error("the operation failed in the child");
  return CrashRun::kFinished;
}

}  // namespace sarkvane::testing
