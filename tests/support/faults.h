// Faults injected for the tests: a part held in memory that fails or shrinks
// as a bad disk or another program would make it, a file layer that fails as a
// full disk would at its n-th step, and a child process that ends itself, as a
// kill -9 would, right before its n-th step.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>

#include "common/bytes.h"
#include "common/file_io.h"

namespace sarkvane::testing {

// A part held in memory: `bytes` from offset `base` on, zeros elsewhere up to
// `size` (0: the end of bytes). Read only.
class MemoryPart final : public RandomAccessFile {
 public:
  explicit MemoryPart(Bytes bytes, std::uint64_t failFrom = UINT64_MAX)
      : MemoryPart(std::move(bytes), 0, 0, failFrom) {}
  MemoryPart(Bytes bytes, std::uint64_t base, std::uint64_t size, std::uint64_t failFrom)
      : bytes_(std::move(bytes)),
        base_(base),
        size_(size ? size : base + bytes_.size()),
        failFrom_(failFrom) {}

  std::uint64_t Size() override { return claimedSize.value_or(size_); }
  std::size_t ReadAt(std::uint64_t offset, MutableByteSpan out) override {
    if (++reads == failOnRead) throw FileError("Cannot read the test part: injected failure");
    if (offset + out.size() > failFrom_) throw FileError("Cannot read the test part: I/O error");
    largestRead = std::max(largestRead, out.size());
    const std::uint64_t end = std::min<std::uint64_t>(size_, offset + out.size());
    if (offset >= end) return 0;
    const auto got = static_cast<std::size_t>(end - offset);
    std::fill_n(out.begin(), got, std::byte{0});
    const std::uint64_t from = std::max(offset, base_);
    const std::uint64_t to = std::min(end, base_ + bytes_.size());
    if (from < to) {
      std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(from - base_), to - from,
                  out.begin() + static_cast<std::ptrdiff_t>(from - offset));
    }
    return got;
  }
  void WriteAt(std::uint64_t, ByteSpan) override { throw FileError("the test part is read only"); }
  void Flush() override {}

  // Faults to inject: the read numbered failOnRead (from 1) throws; a
  // claimedSize larger than what reads deliver is a part cut short by another
  // program while it is read.
  int failOnRead = -1;
  std::optional<std::uint64_t> claimedSize;
  // What the reads were.
  int reads = 0;
  std::size_t largestRead = 0;

 private:
  Bytes bytes_;
  std::uint64_t base_;
  std::uint64_t size_;
  std::uint64_t failFrom_;
};

// Makes the file layer fail, as a full disk would, right before its n-th step
// that changes the disk (a write, a flush, a rename or a removal), and every
// later step too when asked: the step throws a FileError and does not happen.
// In this process, for as long as the object lives.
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

// Runs operation in a child process that ends itself right before the n-th
// step of the file layer that changes the disk. What the child leaves behind is
// what a crash at that moment leaves behind. operation must not depend on what
// the parent does meanwhile.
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
