// One long job cut into pieces that worker threads make and the calling thread
// takes in their order, such as the text of a long list written to a stream.
// Only a few pieces are held at once and their storage is reused, so memory
// stays bounded and warm however long the job.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "common/cores.h"

namespace sarkvane {

// Calls make(i, piece) for every i below count on up to `threads` worker
// threads (0: one per core) and take(piece) on the calling thread for i = 0, 1,
// ... in order. piece is one of `held` Piece objects (at least one), each
// reused: piece i is made only once piece i - held has been taken. With one
// thread or one piece, or when no thread can be started, everything runs on
// the calling thread. The first exception thrown by make or take ends the job,
// with no further piece begun, and is rethrown once the workers have ended.
template <typename Piece, typename Make, typename Take>
void MakeInOrder(std::size_t count, unsigned threads, std::size_t held, const Make& make,
                 const Take& take) {
  if (threads == 0) threads = UsableCores();
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, count));
  held = std::max<std::size_t>(held, 1);
  const auto onThisThread = [&] {
    Piece piece;
    for (std::size_t i = 0; i < count; ++i) {
      make(i, piece);
      take(piece);
    }
  };
  if (threads <= 1) return onThisThread();

  constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  std::vector<Piece> pieces(held);
  std::vector<std::size_t> madeIn(held, kNone);  // the piece each slot holds, once made
  std::mutex mutex;
  std::condition_variable made;   // a slot was made, or the job failed: for the taker
  std::condition_variable taken;  // a slot is free again, or the job failed: for makers
  std::size_t next = 0;           // the next piece to begin
  std::size_t takenCount = 0;     // pieces 0 to takenCount - 1 are taken
  std::exception_ptr failure;

  const auto fail = [&](std::unique_lock<std::mutex>& lock) {
    if (!lock.owns_lock()) lock.lock();
    if (!failure) failure = std::current_exception();
    made.notify_all();
    taken.notify_all();
  };
  const auto work = [&] {
    std::unique_lock lock(mutex);
    while (!failure && next < count) {
      const std::size_t i = next++;
      taken.wait(lock, [&] { return failure || i < takenCount + held; });
      if (failure) return;
      lock.unlock();
      try {
        make(i, pieces[i % held]);
      } catch (...) {
        return fail(lock);
      }
      lock.lock();
      madeIn[i % held] = i;
      made.notify_one();
    }
  };

  std::vector<std::thread> workers;
  try {
    for (unsigned t = 0; t < threads; ++t) workers.emplace_back(work);
  } catch (const std::system_error&) {
    // Fewer workers than asked: those that started do the job.
  }
  if (workers.empty()) return onThisThread();

  {
    std::unique_lock lock(mutex);
    for (std::size_t i = 0; i < count; ++i) {
      made.wait(lock, [&] { return failure || madeIn[i % held] == i; });
      if (failure) break;
      lock.unlock();
      try {
        take(pieces[i % held]);
      } catch (...) {
        fail(lock);
        break;
      }
      lock.lock();
      ++takenCount;
      taken.notify_all();
    }
  }
  for (std::thread& worker : workers) worker.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace sarkvane
