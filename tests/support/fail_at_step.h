// Makes the file layer fail, as a full disk would, right before its n-th step
// that changes the disk (a write, a flush, a rename or a removal), and every
// later step too when asked: the step throws a FileError and does not happen.
// In this process, for as long as the object lives.
#pragma once

#include "common/file_io.h"

namespace sarkvane::testing {

class FailingSteps {
 public:
  explicit FailingSteps(int failAt, bool failLaterStepsToo = false) {
    steps_ = 0;
    failAt_ = failAt;
    failLater_ = failLaterStepsToo;
    SetFileStepHook(Step);
  }
  ~FailingSteps() { SetFileStepHook(nullptr); }
  FailingSteps(const FailingSteps&) = delete;
  FailingSteps& operator=(const FailingSteps&) = delete;

  // The steps taken so far, failed ones included.
  static int steps() { return steps_; }

 private:
  static void Step(FileStep) {
    ++steps_;
    if (steps_ == failAt_ || (failLater_ && steps_ > failAt_)) {
      throw FileError("Cannot write: No space left on device");
    }
  }
  static inline int steps_ = 0;
  static inline int failAt_ = 0;
  static inline bool failLater_ = false;
};

}  // namespace sarkvane::testing
