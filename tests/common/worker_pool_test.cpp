#include "common/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/cores.h"
#include "common/in_order.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#endif

namespace sarkvane {
namespace {

// Every job runs once, and with more than one core some of them on the pool's
// threads: the caller takes its share, the others theirs.
TEST(ParallelForTest, RunsEveryJobOnceOverThePoolAndTheCaller) {
  std::vector<std::atomic<int>> runs(4000);
  std::mutex seen;
  std::set<std::thread::id> threads;
  ParallelFor(runs.size(), runs.size(), 1, 0, [&](std::size_t i) {
    ++runs[i];
    const std::lock_guard lock(seen);
    threads.insert(std::this_thread::get_id());
  });
  for (const auto& count : runs) EXPECT_EQ(count.load(), 1);
  EXPECT_LE(threads.size(), UsableCores());
  // Work too small to share stays on the calling thread.
  std::set<std::thread::id> small;
  ParallelFor(8, 8, 100, 0, [&](std::size_t) { small.insert(std::this_thread::get_id()); });
  EXPECT_EQ(small, std::set<std::thread::id>{std::this_thread::get_id()});
}

// A job that calls the pool has its own jobs run inline, on its thread, so
// that nested use never waits for threads the outer jobs hold.
TEST(ParallelForTest, AJobThatCallsThePoolRunsItsJobsInline) {
  std::atomic<int> innerRuns{0};
  std::atomic<int> elsewhere{0};
  ParallelFor(64, 64, 1, 0, [&](std::size_t) {
    const auto outer = std::this_thread::get_id();
    ParallelFor(16, 16, 1, 0, [&](std::size_t) {
      ++innerRuns;
      if (std::this_thread::get_id() != outer) ++elsewhere;
    });
  });
  EXPECT_EQ(innerRuns.load(), 64 * 16);
  EXPECT_EQ(elsewhere.load(), 0);
}

// Holds every thread of the pool, while it lives, with work that waits for
// it to end.
class EveryPoolThreadTaken {
 public:
  EveryPoolThreadTaken() : holder_([this] { Hold(); }) {
    // The holder's own thread takes a job first: by then its work is offered to
    // the pool, before any the test offers.
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return holding_ > 0; });
  }
  ~EveryPoolThreadTaken() {
    {
      const std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
    holder_.join();
  }

 private:
  void Hold() {
    ParallelFor(cores_, cores_, 1, 0, [&](std::size_t) {
      std::unique_lock lock(mutex_);
      ++holding_;
      changed_.notify_all();
      changed_.wait(lock, [&] { return released_; });
    });
  }

  const unsigned cores_ = UsableCores();
  std::mutex mutex_;
  std::condition_variable changed_;
  unsigned holding_ = 0;
  bool released_ = false;
  std::thread holder_;
};

// A caller is not kept waiting for helpers that cannot come: it does the work.
TEST(ParallelForTest, ACallerDoesTheWorkWhenEveryThreadOfThePoolIsTaken) {
  const EveryPoolThreadTaken taken;
  std::vector<int> runs(100, 0);
  ParallelFor(runs.size(), runs.size(), 1, 0, [&](std::size_t i) { ++runs[i]; });
  for (const int count : runs) EXPECT_EQ(count, 1);
}

// Nor is the taker of pieces made in order: it makes those nobody has begun.
TEST(MakeInOrder, TheTakerMakesThePiecesWhenEveryThreadOfThePoolIsTaken) {
  const EveryPoolThreadTaken taken;
  std::vector<std::size_t> order;
  MakeInOrder<std::size_t>(
      50, 4, 3, [](std::size_t i, std::size_t& piece) { piece = i; },
      [&](std::size_t piece) { order.push_back(piece); });
  std::vector<std::size_t> expected(50);
  for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = i;
  EXPECT_EQ(order, expected);
}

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
// The run of the test below in a process of its own, started afresh so that
// the pool has no thread yet.
constexpr const char* kLimitedRun = "SARKVANE_TEST_LIMITED_RUN";

TEST(ParallelForTest, ThreadsThatCannotStartLeaveTheWorkToTheCaller) {
  // Read before any thread of this run exists.
  if (std::getenv(kLimitedRun) != nullptr) {  // NOLINT(concurrency-mt-unsafe)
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
  // A forked copy of this process would inherit the pool without its threads.
  // The child's environment is made before the fork: between fork and exec
  // only async-signal-safe calls are allowed.
  std::vector<std::string> variables{std::string(kLimitedRun) + "=1"};
  for (char** entry = environ; *entry != nullptr; ++entry) variables.emplace_back(*entry);
  std::vector<char*> envp;
  envp.reserve(variables.size() + 1);
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  const char* const argv[] = {
      "sarkvane_tests",
      "--gtest_filter=ParallelForTest.ThreadsThatCannotStartLeaveTheWorkToTheCaller", nullptr};
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::execve("/proc/self/exe", const_cast<char* const*>(argv), envp.data());
    ::_exit(4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended with status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a job did not run once; 2: ParallelFor threw; "
                                       "3: the limit could not be set; 4: it could not start";
}
#endif

}  // namespace
}  // namespace sarkvane
