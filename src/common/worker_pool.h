// The process's one set of worker threads and its one thread-count policy: as
// many threads as the cores the process may use, started on first need and
// kept, so that no operation pays for starting threads. Work is offered to the
// pool and done by the thread that offers it as well, so it always ends, even
// when no thread of the pool could be started or every one is busy: a thread
// that never comes leaves its share to the others.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace sarkvane {

// Work that the pool's threads may join. Work() is called by the thread that
// offers it and by every helper that takes it, at once, and returns when
// nothing of it is left for the calling thread.
class SharedWork {
 public:
  // Must not throw: a helper has no caller to carry it to.
  virtual void Work() noexcept = 0;

 protected:
  SharedWork() = default;
  ~SharedWork() = default;
  SharedWork(const SharedWork&) = delete;
  SharedWork& operator=(const SharedWork&) = delete;

 private:
  friend class WorkerPool;
  unsigned wanted_ = 0;               // helpers that may still take it; under the pool's mutex
  std::atomic<unsigned> working_{0};  // helpers inside Work; changed under the pool's mutex
};

class WorkerPool {
 public:
  static WorkerPool& Shared();
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // How many threads a job asking for `threads` (0: as many as there are
  // cores the process may use) runs on, the caller among them: never more than
  // those cores, as more would only take turns, and one on a thread that is
  // already doing the pool's work, so that a job that calls the pool runs
  // inline and nested use never waits for threads that are all taken.
  static unsigned ThreadsFor(unsigned threads);

  // Lets up to `helpers` more threads of the pool join work, starting threads
  // if there are fewer; returns how many more may come (fewer when a thread
  // could not be started). Work may be offered again while it is open, as more
  // of it arrives; it must stay alive until Withdraw.
  unsigned Offer(SharedWork& work, unsigned helpers);
  // Lets no further helper take work and waits until those that took it have
  // left its Work.
  void Withdraw(SharedWork& work);

 private:
  WorkerPool() = default;
  void Serve();

  std::mutex mutex_;
  std::condition_variable offered_;  // work is open, or the pool stops
  std::condition_variable left_;     // a helper left some work
  std::vector<SharedWork*> open_;    // work that wants more helpers, oldest first
  std::vector<std::thread> threads_;
  bool stopping_ = false;
};

// Marks the calling thread as doing the pool's work while it lives, so that
// the pool calls it makes run inline.
class InPoolWork {
 public:
  InPoolWork();
  ~InPoolWork();
  InPoolWork(const InPoolWork&) = delete;
  InPoolWork& operator=(const InPoolWork&) = delete;
};

// Calls job(i) for every i below count, on up to `threads` threads (0: one per
// core the process may use), the calling thread among them; each thread takes
// the next i as it finishes one, so that uneven jobs keep every thread busy.
// unitsPerThread is how much work (in the units of totalUnits) makes another
// thread worth waking: small work stays on the calling thread. A job that
// throws stops the handing out of jobs, and its exception reaches the caller
// once every thread has left the work.
template <typename Job>
void ParallelFor(std::size_t count, std::size_t totalUnits, std::size_t unitsPerThread,
                 unsigned threads, const Job& job) {
  struct Range final : SharedWork {
    Range(std::size_t count, const Job& job) : count(count), job(job) {}
    void Work() noexcept override {
      const InPoolWork inPool;
      for (std::size_t i = next++; i < count; i = next++) {
        try {
          job(i);
        } catch (...) {
          const std::lock_guard<std::mutex> lock(failed);
          if (!failure) failure = std::current_exception();
          next = count;
        }
      }
    }
    const std::size_t count;
    const Job& job;
    std::atomic<std::size_t> next{0};
    std::mutex failed;
    std::exception_ptr failure;
  };
  const std::size_t useful =
      std::max<std::size_t>(1, totalUnits / std::max<std::size_t>(1, unitsPerThread));
  const auto workers = static_cast<unsigned>(
      std::min<std::size_t>({useful, count, std::size_t{WorkerPool::ThreadsFor(threads)}}));
  Range range(count, job);
  if (workers > 1) {
    WorkerPool& pool = WorkerPool::Shared();
    pool.Offer(range, workers - 1);
    range.Work();
    pool.Withdraw(range);
  } else {
    range.Work();
  }
  if (range.failure) std::rethrow_exception(range.failure);
}

}  // namespace sarkvane
