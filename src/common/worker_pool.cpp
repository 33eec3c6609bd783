#include "common/worker_pool.h"

#include <chrono>
#include <new>
#include <system_error>

#include "common/cores.h"

namespace sarkvane {
namespace {

// Helpers still at work when the offering thread is done are most often a
// moment from done too: waiting for them awake is quicker than being woken.
constexpr std::chrono::microseconds kSpinBeforeSleep{500};

thread_local unsigned inPoolWork = 0;

}  // namespace

InPoolWork::InPoolWork() { ++inPoolWork; }
InPoolWork::~InPoolWork() { --inPoolWork; }

WorkerPool& WorkerPool::Shared() {
  static WorkerPool pool;
  return pool;
}

WorkerPool::~WorkerPool() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  offered_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

unsigned WorkerPool::ThreadsFor(unsigned threads) {
  if (inPoolWork > 0) return 1;
  const unsigned cores = UsableCores();
  return threads == 0 ? cores : std::min(threads, cores);
}

unsigned WorkerPool::Offer(SharedWork& work, unsigned helpers) {
  {
    const std::lock_guard lock(mutex_);
    const std::size_t needed = std::size_t{work.wanted_} + work.working_.load() + helpers;
    try {
      while (threads_.size() < needed) threads_.emplace_back(&WorkerPool::Serve, this);
    } catch (const std::system_error&) {
      // No more threads to be had: those there are do the work.
    } catch (const std::bad_alloc&) {
    }
    const std::size_t room = threads_.size() - std::min(threads_.size(), needed - helpers);
    helpers = static_cast<unsigned>(std::min<std::size_t>(helpers, room));
    if (helpers == 0) return 0;
    if (work.wanted_ == 0) {
      try {
        open_.push_back(&work);
      } catch (const std::bad_alloc&) {
        return 0;
      }
    }
    work.wanted_ += helpers;
  }
  for (unsigned h = 0; h < helpers; ++h) offered_.notify_one();
  return helpers;
}

void WorkerPool::Withdraw(SharedWork& work) {
  {
    const std::lock_guard lock(mutex_);
    std::erase(open_, &work);  // helpers that come later find nothing of it
    work.wanted_ = 0;
  }
  const auto spinUntil = std::chrono::steady_clock::now() + kSpinBeforeSleep;
  while (work.working_.load(std::memory_order_acquire) != 0 &&
         std::chrono::steady_clock::now() < spinUntil) {
    std::this_thread::yield();
  }
  std::unique_lock lock(mutex_);
  left_.wait(lock, [&work] { return work.working_.load() == 0; });
}

void WorkerPool::Serve() {
  const InPoolWork inPool;
  std::unique_lock lock(mutex_);
  for (;;) {
    offered_.wait(lock, [this] { return stopping_ || !open_.empty(); });
    if (stopping_) return;
    SharedWork* work = open_.front();
    if (--work->wanted_ == 0) open_.erase(open_.begin());
    work->working_.fetch_add(1, std::memory_order_relaxed);
    lock.unlock();
    work->Work();
    lock.lock();
    if (work->working_.fetch_sub(1, std::memory_order_release) == 1) left_.notify_all();
  }
}

}  // namespace sarkvane
