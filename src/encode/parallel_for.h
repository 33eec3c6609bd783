// Work shared out over threads: each thread takes the next job as it finishes
// one, so that uneven jobs still keep every thread busy.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "common/cores.h"

namespace sarkvane {

// Calls job(i) for every i below count, on up to `threads` threads (0: one per
// core), the calling thread among them. unitsPerThread is how much work (in
// the units of totalUnits) makes starting another thread worth its cost: small
// work stays on the calling thread. A thread that cannot be started leaves its
// share to the others (the calling thread alone can do all of it); a job that
// throws stops the handing out of jobs, and its exception reaches the caller
// once every thread has ended.
template <typename Job>
void ParallelFor(std::size_t count, std::size_t totalUnits, std::size_t unitsPerThread,
                 unsigned threads, const Job& job) {
  if (threads == 0) threads = UsableCores();
  const std::size_t useful = std::max<std::size_t>(1, totalUnits / unitsPerThread);
  threads = static_cast<unsigned>(std::min<std::size_t>({threads, useful, count}));
  std::atomic<std::size_t> next{0};
  std::mutex failed;
  std::exception_ptr failure;
  const auto work = [&] {
    for (std::size_t i = next++; i < count; i = next++) {
      try {
        job(i);
      } catch (...) {
        const std::lock_guard<std::mutex> lock(failed);
        if (!failure) failure = std::current_exception();
        next = count;
      }
    }
  };
  std::vector<std::thread> helpers;
  helpers.reserve(threads);
  for (unsigned t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  work();
  for (std::thread& helper : helpers) helper.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace sarkvane
