// Runs an operation that ends, as a kill -9 would, right before the n-th step
// of the file layer that changes the disk (a write, a flush, a rename or a
// removal). What it leaves behind is what a crash at that moment leaves behind.
//
// On POSIX the operation runs in a forked child that ends itself there. Windows
// cannot fork, so there the operation runs in this process: at step n the
// test folders of this process are copied as they are, the operation is
// unwound, and the copy is put back over whatever the unwinding did. The
// operation must therefore change nothing but files (work on copies of what it
// is given), as it would have in a child.
#pragma once

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <functional>
#include <stdexcept>

#include "common/file_io.h"

#ifdef _WIN32
#include <process.h>

#include <map>
#include <string>
#include <system_error>

#include "support/test_files.h"
#endif

namespace sarkvane::testing {

enum class CrashRun {
  kCrashed,   // the operation ended at step n
  kFinished,  // the operation ended before step n: no later n crashes it either
};

#ifdef _WIN32

namespace crash_detail {

// Thrown at the crash; no std::exception, so that no handler of the code under
// test takes it for a failure it can report and go on from.
struct Crashed {};

// Every file and folder under this process's test folders (see TempFolder).
struct Disk {
  std::map<std::filesystem::path, Bytes> files;
  std::vector<std::filesystem::path> folders;
};

inline std::vector<std::filesystem::path> TestFolders() {
  const std::string prefix = "sarkvane-test-" + std::to_string(_getpid()) + "-";
  std::vector<std::filesystem::path> folders;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path(), error)) {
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

#endif

}  // namespace sarkvane::testing
