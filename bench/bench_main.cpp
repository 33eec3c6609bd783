// The benchmarks' main. A whole run first says whether the temporary folder
// has room for every set it writes. The benchmarks then run in a child
// process whose files all lie in one folder of the run, which this process
// removes once the child has ended, however it ended: its end, a failed
// write, Ctrl-C, kill, a std::terminate or a crash. Only a kill -9 of this
// process itself leaves the folder (and ends the child).
#include <benchmark/benchmark.h>
#include <signal.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <string_view>

#include "bench_folder.h"

namespace {

volatile sig_atomic_t child = 0;

// An interrupt reaches the child too (it shares the terminal) or is passed on
// to it; this process waits for it to end and then cleans up.
extern "C" void PassOn(int signalNumber) {
  if (child > 0) ::kill(child, signalNumber);
}

bool RunsEveryBenchmark(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]).rfind("--benchmark_filter", 0) == 0) return false;
  }
  return true;
}

int RunBenchmarks() {
  try {
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "sarkvane_bench: " << error.what() << "\n";
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool everyBenchmark = RunsEveryBenchmark(argc, argv);  // before Initialize takes the flags
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::filesystem::path runFolder;
  try {
    // A run of a few benchmarks checks each set's room as it makes it.
    if (everyBenchmark) {
      sarkvane::bench::RequireFreeSpace("sarkvane_bench", sarkvane::bench::TotalSpaceNeeded());
    }
    do {
      runFolder = std::filesystem::temp_directory_path() /
                  ("sarkvane-bench-" + std::to_string(std::random_device{}()));
    } while (!std::filesystem::create_directory(runFolder));
  } catch (const std::exception& error) {
    std::cerr << "sarkvane_bench: " << error.what() << "\n";
    return 1;
  }
  sarkvane::bench::SetRunFolder(runFolder);

  struct sigaction passOn = {};
  passOn.sa_handler = PassOn;
  sigemptyset(&passOn.sa_mask);
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP})
    sigaction(signalNumber, &passOn, nullptr);
  const pid_t started = ::fork();
  if (started == 0) {
#ifdef __linux__
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // no orphan left writing when this one is killed
#endif
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
      sigaction(signalNumber, &byDefault, nullptr);
    }
    std::exit(RunBenchmarks());
  }
  int exitCode = 1;
  if (started < 0) {
    std::cerr << "sarkvane_bench: cannot start the benchmarks' process\n";
  } else {
    child = started;
    int status = 0;
    while (::waitpid(started, &status, 0) < 0 && errno == EINTR) {
    }
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  std::error_code ignored;
  std::filesystem::remove_all(runFolder, ignored);
  return exitCode;
}
