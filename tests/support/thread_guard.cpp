// Every test that starts a thread carries the ctest label "threads", which the
// thread sanitizer's run runs. ctest starts each unlabelled test with
// SARKVANE_TEST_WITHOUT_THREADS set, and such a test that starts a thread in
// this process fails, naming the label: a new threaded test cannot be left out
// of the sanitizer's run unseen. (Threads of a command line a test starts are
// the command's: tests/CMakeLists.txt labels those tests by hand.)
//
// The count comes from pthread_create itself, which this binary provides in
// front of the C library's; the sanitizers provide their own, so their builds
// go without the guard.
#if defined(__linux__) && !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>

namespace {

std::atomic<long> threadsStarted{0};

class ThreadGuard : public ::testing::Environment {
 public:
  void SetUp() override { before_ = threadsStarted.load(); }
  void TearDown() override {
    // Read at the end, from the one thread that runs the tests.
    if (std::getenv("SARKVANE_TEST_WITHOUT_THREADS") == nullptr) return;  // NOLINT
    const long started = threadsStarted.load() - before_;
    EXPECT_EQ(started, 0) << "this test starts threads: give it the label \"threads\" in "
                             "tests/CMakeLists.txt (THREADED_TESTS)";
  }

 private:
  long before_ = 0;
};

[[maybe_unused]] ::testing::Environment* const guard =
    ::testing::AddGlobalTestEnvironment(new ThreadGuard);

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*start)(void*), void* argument) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto create = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
  threadsStarted.fetch_add(1);
  return create(thread, attributes, start, argument);
}

#endif
