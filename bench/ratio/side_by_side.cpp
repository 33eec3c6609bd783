// Runs two commands in turn, interleaved, several times, and prints the median
// wall time of each and their ratio, then on a second line the median
// processor time (user + system, of the command and its threads). Interleaving
// keeps a busy machine fair to both: whatever else runs slows both sides alike.
//
//   side-by-side [--reps N] [--before "SHELL COMMAND"] OURS... -- PEER...
//
// Each command's output goes to /dev/null; --before runs (untimed, through
// /bin/sh) before every timed run, e.g. to drop the page cache.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Times {
  double wallMs = 0;
  double processorMs = 0;
};

double Ms(const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; }

Times RunOnce(const std::vector<char*>& command) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, STDOUT_FILENO);
    execvp(command[0], command.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "side-by-side: %s failed (status %d)\n", command[0], status);
    std::exit(1);
  }
  return {std::chrono::duration<double, std::milli>(end - start).count(),
          Ms(usage.ru_utime) + Ms(usage.ru_stime)};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int reps = 9;
  std::string before;
  int at = 1;
  for (; at < argc && std::strncmp(argv[at], "--", 2) == 0 && argv[at][2] != '\0'; at += 2) {
    if (at + 1 >= argc) break;
    if (std::strcmp(argv[at], "--reps") == 0)
      reps = std::max(1, std::atoi(argv[at + 1]));
    else if (std::strcmp(argv[at], "--before") == 0)
      before = argv[at + 1];
  }
  std::vector<char*> ours, peer;
  for (; at < argc && std::strcmp(argv[at], "--") != 0; ++at) ours.push_back(argv[at]);
  for (++at; at < argc; ++at) peer.push_back(argv[at]);
  if (ours.empty() || peer.empty()) {
    std::fprintf(stderr, "usage: side-by-side [--reps N] [--before CMD] OURS... -- PEER...\n");
    return 2;
  }
  ours.push_back(nullptr);
  peer.push_back(nullptr);
  std::vector<double> oursTimes, peerTimes, oursProcessor, peerProcessor;
  for (int r = 0; r < reps; ++r) {
    // Alternating which side goes first evens out any warming one run does for the next.
    for (int side = 0; side < 2; ++side) {
      const bool oursNow = (side == 0) == (r % 2 == 0);
      if (!before.empty() && std::system(before.c_str()) != 0) {
        std::fprintf(stderr, "side-by-side: the --before command failed\n");
        return 1;
      }
      const Times times = RunOnce(oursNow ? ours : peer);
      (oursNow ? oursTimes : peerTimes).push_back(times.wallMs);
      (oursNow ? oursProcessor : peerProcessor).push_back(times.processorMs);
    }
  }
  const double o = Median(oursTimes), p = Median(peerTimes);
  std::printf("ours %.1f ms  peer %.1f ms  ratio %.2f  (medians of %d, interleaved)\n", o, p, o / p,
              reps);
  const double oc = Median(oursProcessor), pc = Median(peerProcessor);
  std::printf("processor: ours %.1f ms  peer %.1f ms  processor ratio %.2f\n", oc, pc,
              pc > 0 ? oc / pc : 0);
  return 0;
}
