#include "encode/parallel_for.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <stdexcept>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#endif

namespace sarkvane {
namespace {

// A job's exception reaches the caller, once every thread has ended, and no
// job runs twice.
TEST(ParallelForTest, AJobsExceptionReachesTheCaller) {
  std::vector<std::atomic<int>> runs(1000);
  EXPECT_THROW(ParallelFor(runs.size(), runs.size(), 1, 4,
                           [&](std::size_t i) {
                             ++runs[i];
                             if (i == 10) throw std::runtime_error("job 10 failed");
                           }),
               std::runtime_error);
  for (const auto& count : runs) EXPECT_LE(count.load(), 1);
}

// After a job has thrown, no further job is handed out: on one thread, the
// jobs after it never run.
TEST(ParallelForTest, NoJobStartsAfterOneHasThrown) {
  std::vector<int> runs(100, 0);
  EXPECT_THROW(ParallelFor(runs.size(), runs.size(), 1, 1,
                           [&](std::size_t i) {
                             ++runs[i];
                             if (i == 10) throw std::runtime_error("job 10 failed");
                           }),
               std::runtime_error);
  for (std::size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i], i <= 10 ? 1 : 0) << i;
}

#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The address space held to what the process has now: no thread can get its
// stack, and every job still runs once, on the calling thread.
TEST(ParallelForTest, ThreadsThatCannotStartLeaveTheWorkToTheCaller) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::size_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t now = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
    const rlimit limit{now + (rlim_t{1} << 20), now + (rlim_t{1} << 20)};
    if (pages == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
    std::vector<int> runs(64, 0);
    try {
      ParallelFor(runs.size(), runs.size(), 1, 8, [&](std::size_t i) { ++runs[i]; });
    } catch (...) {
      ::_exit(2);
    }
    for (const int count : runs) {
      if (count != 1) ::_exit(1);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended with status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a job did not run once; 2: ParallelFor threw; "
                                       "3: the limit could not be set";
}
#endif

}  // namespace
}  // namespace sarkvane
