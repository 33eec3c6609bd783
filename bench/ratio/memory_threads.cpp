// What filling memory costs on this machine on one thread and on several, to
// tell a decoder that cannot scale from one that writes its output the wrong
// way. Every case fills SIZE MiB; the cases run interleaved, REPS rounds, and
// the program prints each case's median time relative to filling touched
// memory with plain stores on one thread, and one thread's time over N's.
//
//   memory-threads [MIB] [THREADS] [REPS]      (64, 4 and 15 by default)
//
// The cases:
//   fresh       memory just mapped, so the fill pays the kernel's page faults
//               (and its clearing of every page) on the threads that fill it;
//   fresh huge  the same with huge pages asked for;
//   touched     memory already faulted in and written once;
//   stream      touched memory filled with non-temporal stores, which need no
//               read for ownership of the lines they write.
#include <immintrin.h>
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kHugePage = std::size_t{2} << 20;

__attribute__((target("avx2"))) void StreamFill(std::uint8_t* at, std::size_t bytes) {
  const __m256i value = _mm256_set1_epi8(1);
  for (std::size_t i = 0; i + 32 <= bytes; i += 32) {
    _mm256_stream_si256(reinterpret_cast<__m256i*>(at + i), value);
  }
  _mm_sfence();
}

// Plain stores, as a decoder makes them (memset itself may switch to
// non-temporal stores for large sizes).
__attribute__((target("avx2"))) void PlainFill(std::uint8_t* at, std::size_t bytes) {
  const __m256i value = _mm256_set1_epi8(1);
  for (std::size_t i = 0; i + 32 <= bytes; i += 32) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + i), value);
  }
}

// Fills [0, bytes) of block on `threads` threads, each its own slice.
template <class Fill>
void FillOnThreads(std::uint8_t* block, std::size_t bytes, unsigned threads, Fill fill) {
  const std::size_t slice = bytes / threads / 4096 * 4096;
  std::vector<std::thread> helpers;
  for (unsigned t = 1; t < threads; ++t) {
    const std::size_t begin = slice * t;
    const std::size_t end = t + 1 == threads ? bytes : begin + slice;
    helpers.emplace_back([=] { fill(block + begin, end - begin); });
  }
  fill(block, slice);
  for (std::thread& helper : helpers) helper.join();
}

struct Mapping {
  void* raw;
  std::size_t size;
  std::uint8_t* block;
};

Mapping Map(std::size_t bytes, bool huge) {
  // Aligned to a huge page so that the advice can take effect.
  const std::size_t size = bytes + kHugePage;
  void* raw = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) {
    std::perror("mmap");
    std::exit(1);
  }
  auto* aligned = reinterpret_cast<std::uint8_t*>(
      (reinterpret_cast<std::uintptr_t>(raw) + kHugePage - 1) / kHugePage * kHugePage);
  madvise(aligned, bytes, huge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
  return {raw, size, aligned};
}

struct Case {
  std::string name;
  bool fresh;
  bool huge;
  bool stream;
  unsigned threads;
  std::vector<double> times;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
  const unsigned threads = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 4;
  const int reps = argc > 3 ? std::atoi(argv[3]) : 15;
  const std::size_t bytes = mib << 20;

  std::vector<Case> cases;
  for (const unsigned n : {1u, threads}) {
    cases.push_back({"fresh", true, false, false, n, {}});
    cases.push_back({"fresh huge", true, true, false, n, {}});
    cases.push_back({"fresh stream", true, false, true, n, {}});
    cases.push_back({"touched", false, false, false, n, {}});
    cases.push_back({"touched stream", false, false, true, n, {}});
    cases.push_back({"touched huge", false, true, false, n, {}});
    cases.push_back({"touched huge stream", false, true, true, n, {}});
  }
  std::uint8_t* touchedSmall = Map(bytes, false).block;
  std::uint8_t* touchedHuge = Map(bytes, true).block;
  PlainFill(touchedSmall, bytes);
  PlainFill(touchedHuge, bytes);

  for (int rep = 0; rep < reps; ++rep) {
    for (Case& c : cases) {
      const Mapping fresh = c.fresh ? Map(bytes, c.huge) : Mapping{};
      std::uint8_t* block = c.fresh ? fresh.block : c.huge ? touchedHuge : touchedSmall;
      const auto start = Clock::now();
      if (c.stream)
        FillOnThreads(block, bytes, c.threads, StreamFill);
      else
        FillOnThreads(block, bytes, c.threads, PlainFill);
      c.times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
      if (c.fresh) munmap(fresh.raw, fresh.size);
    }
  }

  const double base = Median(cases[3].times);  // touched, one thread
  std::printf(
      "%zu MiB, %d rounds; time relative to 'touched' on 1 thread (%.1f GB/s),"
      " and 1 over %u threads\n",
      mib, reps, bytes / base / 1e9, threads);
  std::printf("%-22s %10s %10s %12s\n", "case", "1 thread", "N threads", "1 over N");
  const std::size_t perCount = cases.size() / 2;
  for (std::size_t i = 0; i < perCount; ++i) {
    const double one = Median(cases[i].times), many = Median(cases[i + perCount].times);
    std::printf("%-22s %10.2f %10.2f %12.2f\n", cases[i].name.c_str(), one / base, many / base,
                one / many);
  }
  return 0;
}
