// sarkvane-cli as it ships, plus two things for tests. For the kill -9 loops,
// a kill at a step chosen in advance, so that a loop knows its kills land where
// it means them to, run after run, on any machine; and for tests of a set kept
// busy by another writer, a patience of their choosing.
//
//   SARKVANE_KILL_AT_STEP=K   the process kills itself (SIGKILL, as kill -9
//                             would) just before its K-th step of the file
//                             layer (a write, flush, rename or removal)
//   SARKVANE_COUNT_STEPS=FILE when it ends, the number of steps it took is
//                             written to FILE, so that a loop can spread its
//                             kill points over a whole run
//   SARKVANE_LOCK_PATIENCE_MS=N a lock of the set waits N milliseconds for
//                             another writer instead of the shipped patience,
//                             so that a test of giving up waits for no timer
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "common/file_io.h"
#include "index/archive_lock.h"

int SarkvaneCliMain(int argc, char** argv);  // the shipped main, renamed in this build

namespace {

std::atomic<long long> stepsTaken{0};
long long killAtStep = 0;  // 0: never

void CountStep(sarkvane::FileStep /*step*/) {
  const long long step = stepsTaken.fetch_add(1) + 1;
  if (step == killAtStep) std::raise(SIGKILL);
}

}  // namespace

// The environment is read before the command starts any thread.
// NOLINTBEGIN(concurrency-mt-unsafe)
int main(int argc, char** argv) {
  if (const char* kill = std::getenv("SARKVANE_KILL_AT_STEP")) killAtStep = std::atoll(kill);
  sarkvane::SetFileStepHook(CountStep);
  std::optional<sarkvane::ScopedArchiveLockPatience> patience;
  if (const char* milliseconds = std::getenv("SARKVANE_LOCK_PATIENCE_MS")) {
    patience.emplace(std::chrono::milliseconds(std::atoll(milliseconds)));
  }
  const int exitCode = SarkvaneCliMain(argc, argv);
  if (const char* countFile = std::getenv("SARKVANE_COUNT_STEPS")) {
    std::ofstream(countFile) << stepsTaken.load() << "\n";
  }
  return exitCode;
}
// NOLINTEND(concurrency-mt-unsafe)
