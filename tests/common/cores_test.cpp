#include "common/cores.h"

#include <gtest/gtest.h>

#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace sarkvane {
namespace {

TEST(UsableCores, AreAtLeastOneAndNoMoreThanTheMachineHas) {
  EXPECT_GE(UsableCores(), 1u);
  if (std::thread::hardware_concurrency() > 0) {
    EXPECT_LE(UsableCores(), std::thread::hardware_concurrency());
  }
}

#if defined(__linux__)
// A thread held to one core (as `taskset -c N` holds a process) is told one,
// and so is a thread it starts, so that none of the work is shared out over
// threads that would take turns on it.
TEST(UsableCores, FollowTheCoresAThreadIsHeldTo) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
  int first = 0;
  while (!CPU_ISSET(first, &allowed)) ++first;
  unsigned held = 0;
  unsigned started = 0;
  std::thread([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    held = UsableCores();
    std::thread([&] { started = UsableCores(); }).join();
  }).join();
  EXPECT_EQ(held, 1u);
  EXPECT_EQ(started, 1u);
  EXPECT_EQ(UsableCores(), static_cast<unsigned>(CPU_COUNT(&allowed)));  // this thread unchanged
}
#endif

}  // namespace
}  // namespace sarkvane
