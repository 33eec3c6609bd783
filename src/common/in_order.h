// One long job cut into pieces that the pool's threads make and the calling
// thread takes in their order, such as the text of a long list written to a
// stream. Only a few pieces are held at once and their storage is reused, so
// memory stays bounded and warm however long the job.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <limits>
#include <mutex>
#include <vector>

#include "common/worker_pool.h"

namespace sarkvane {

// Calls make(i, piece) for every i below count on up to `threads` threads of
// the pool (0: one per core) and take(piece) on the calling thread for i = 0,
// 1, ... in order. piece is one of `held` Piece objects (at least one), each
// reused: piece i is made only once piece i - held has been taken. The calling
// thread makes a piece itself when no other thread has begun it by its turn,
// so the job ends whether or not the pool's threads come; with one thread or
// one piece everything runs on the calling thread. The first exception thrown
// by make or take ends the job, with no further piece begun, and is rethrown
// once every thread has left it.
template <typename Piece, typename Make, typename Take>
void MakeInOrder(std::size_t count, unsigned threads, std::size_t held, const Make& make,
                 const Take& take) {
  held = std::max<std::size_t>(held, 1);
  const auto makers =
      static_cast<unsigned>(std::min<std::size_t>(WorkerPool::ThreadsFor(threads), count));
  if (makers <= 1 || held == 1) {
    Piece piece;
    for (std::size_t i = 0; i < count; ++i) {
      make(i, piece);
      take(piece);
    }
    return;
  }

  struct Job final : SharedWork {
    Job(std::size_t count, std::size_t held, const Make& make)
        : count(count),
          held(held),
          make(make),
          pieces(held),
          madeIn(held, std::numeric_limits<std::size_t>::max()) {}

    // Under the lock: records the first failure and wakes every waiting thread.
    void Fail() {
      if (!failure) failure = std::current_exception();
      made.notify_all();
      taken.notify_all();
    }
    // Makes piece i, whose slot is free, with the lock held on entry and exit.
    void MakePiece(std::unique_lock<std::mutex>& lock, std::size_t i) {
      lock.unlock();
      try {
        make(i, pieces[i % held]);
      } catch (...) {
        lock.lock();
        return Fail();
      }
      lock.lock();
      madeIn[i % held] = i;
      made.notify_one();
    }
    void Work() noexcept override {
      const InPoolWork inPool;
      std::unique_lock lock(mutex);
      while (!failure && next < count) {
        const std::size_t i = next++;
        taken.wait(lock, [&] { return failure || i < takenCount + held; });
        if (failure) return;
        MakePiece(lock, i);
      }
    }

    const std::size_t count;
    const std::size_t held;
    const Make& make;
    std::vector<Piece> pieces;
    std::vector<std::size_t> madeIn;  // the piece each slot holds, once made
    std::mutex mutex;
    std::condition_variable made;   // a slot was made, or the job failed: for the taker
    std::condition_variable taken;  // a slot is free again, or the job failed: for makers
    std::size_t next = 0;           // the next piece to begin
    std::size_t takenCount = 0;     // pieces 0 to takenCount - 1 are taken
    std::exception_ptr failure;
  };

  Job job(count, held, make);
  WorkerPool& pool = WorkerPool::Shared();
  pool.Offer(job, makers);
  {
    std::unique_lock lock(job.mutex);
    for (std::size_t i = 0; i < count; ++i) {
      job.made.wait(lock,
                    [&] { return job.failure || job.madeIn[i % held] == i || job.next == i; });
      if (job.failure) break;
      if (job.next == i) {
        // Nobody has begun it: its slot is free, as every piece before it is taken.
        ++job.next;
        job.MakePiece(lock, i);
        if (job.failure) break;
      }
      lock.unlock();
      try {
        take(job.pieces[i % held]);
      } catch (...) {
        lock.lock();
        job.Fail();
        break;
      }
      lock.lock();
      ++job.takenCount;
      job.taken.notify_all();
    }
  }
  pool.Withdraw(job);
  if (job.failure) std::rethrow_exception(job.failure);
}

}  // namespace sarkvane
