// Faults injected for the tests: a part held in memory that fails or shrinks
// as a bad disk or another program would make it, a file layer that fails as a
// full disk would at its n-th step, and an operation that ends, as a kill -9
// would, right before its n-th step.
#pragma once

#ifdef _WIN32
#include <process.h>

#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "support/test_files.h"
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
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
    for (std::size_t largest = largestRead;
         largest < out.size() && !largestRead.compare_exchange_weak(largest, out.size());) {
    }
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
  // What the reads were; several threads may read at once.
  std::atomic<int> reads = 0;
  std::atomic<std::size_t> largestRead = 0;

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
  kCrashed,   // the operation ended at step n
  kFinished,  // the operation ended before step n: no later n crashes it either
};

#ifdef _WIN32

// Windows cannot fork, so the operation runs in this process: at step n the
// test folders of this process (see TempFolder) are copied as they are, the
// operation is unwound, and the copy is put back over whatever the unwinding
// did. Like a child's, the operation must change nothing but files.
namespace crash_detail {

// Thrown at the crash; no std::exception, so that no handler of the code under
// test takes it for a failure it can report and go on from.
struct Crashed {};

struct Disk {
  std::map<std::filesystem::path, Bytes> files;
  std::vector<std::filesystem::path> folders;
};

inline std::vector<std::filesystem::path> TestFolders() {
  const std::string prefix = "sarkvane-test-" + std::to_string(_getpid()) + "-";
  std::vector<std::filesystem::path> folders;
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::temp_directory_path(), error)) {
    if (entry.path().filename().string().rfind(prefix, 0) == 0) folders.push_back(entry.path());
  }
  return folders;
}

inline Disk Snapshot() {
  Disk disk;
  for (const auto& root : TestFolders()) {
    disk.folders.push_back(root);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      if (entry.is_directory()) {
        disk.folders.push_back(entry.path());
      } else {
        disk.files[entry.path()] = ReadFileBytes(entry.path());
      }
    }
  }
  return disk;
}

inline void PutBack(const Disk& disk) {
  for (const auto& root : TestFolders()) {
    std::vector<std::filesystem::path> extra;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      if (!entry.is_directory() && !disk.files.count(entry.path())) extra.push_back(entry.path());
    }
    for (const auto& path : extra) std::filesystem::remove(path);
  }
  for (const auto& folder : disk.folders) std::filesystem::create_directories(folder);
  for (const auto& [path, bytes] : disk.files) {
    if (!std::filesystem::exists(path) || ReadFileBytes(path) != bytes) WriteFileBytes(path, bytes);
  }
}

inline int stepsLeft = 0;
inline bool crashed = false;
inline Disk atCrash;
inline void CountStep(FileStep) {
  if (crashed) throw Crashed{};  // nothing more happens after a crash
  if (--stepsLeft == 0) {
    atCrash = Snapshot();
    crashed = true;
    throw Crashed{};
  }
}

}  // namespace crash_detail

inline CrashRun RunCrashingAtStep(int n, const std::function<void()>& operation) {
  crash_detail::stepsLeft = n;
  crash_detail::crashed = false;
  SetFileStepHook(crash_detail::CountStep);
  bool failed = false;
  try {
    operation();
  } catch (const crash_detail::Crashed&) {
  } catch (...) {
    failed = true;  // unless the crash came first and was wrapped on its way out
  }
  SetFileStepHook(nullptr);
  if (crash_detail::crashed) {
    crash_detail::PutBack(crash_detail::atCrash);
    crash_detail::atCrash = {};
    return CrashRun::kCrashed;
  }
  if (failed) throw std::runtime_error("the operation failed");
  return CrashRun::kFinished;
}

#else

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

#endif

}  // namespace sarkvane::testing
