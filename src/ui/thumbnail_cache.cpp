/*
 * Turns requests for thumbnails into jobs on a queue and keeps the results in a map with a recency
 * list beside it. Request queues a job and may ask the pool for a worker; Work makes the image
 * without holding the lock and posts it back to the object's thread, where Store keeps it and
 * Evict trims the oldest. The generation number ties a result to the set it was made for.
 */
#include "ui/thumbnail_cache.h"

#include <cstring>

#include "export/texture_export.h"
#include "preview/thumbnail.h"

namespace sarkvane {
namespace {

// What an entry costs besides its image: its node, its key, its message.
constexpr std::uint64_t kEntryOverhead = 256;

QImage ImageOf(const RgbaImage& picture) {
  if (picture.width == 0 || picture.height == 0) return {};
  QImage image(static_cast<int>(picture.width), static_cast<int>(picture.height),
               QImage::Format_RGBA8888);
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    std::memcpy(image.scanLine(static_cast<int>(y)), picture.pixel(0, y), picture.pitch());
  }
  return image;
}

}  // namespace

ThumbnailCache::ThumbnailCache(int side, std::uint64_t boundBytes, unsigned threads,
                               QObject* parent)
    : QObject(parent),
      side_(side),
      bound_(boundBytes),
      mostWorkers_(WorkerPool::ThreadsFor(threads)) {}

ThumbnailCache::~ThumbnailCache() {
  {
    // The lock is released before Withdraw, since a running Work needs the mutex to see stopping_
    // and leave.
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    waiting_.clear();
  }
  WorkerPool::Shared().Withdraw(*this);
}

std::size_t ThumbnailCache::pending() const {
  const std::lock_guard lock(mutex_);
  return pending_.size();
}

void ThumbnailCache::SetArchive(const std::filesystem::path& archivePath) {
  {
    const std::lock_guard lock(mutex_);
    // Jobs already taken by a worker cannot be called back; their older number makes Store drop
    // them.
    ++generation_;
    waiting_.clear();
    pending_.clear();
  }
  entries_.clear();
  recency_.clear();
  stale_.clear();
  bytes_ = 0;
  archivePath_ = archivePath;
}

const ThumbnailCache::Entry* ThumbnailCache::Find(std::int32_t recordNumber) {
  const auto found = entries_.find(recordNumber);
  if (found == entries_.end()) return nullptr;
  // Splicing moves the node without invalidating the iterator that the entry holds.
  recency_.splice(recency_.begin(), recency_, found->second.second);
  return &found->second.first;
}

void ThumbnailCache::Request(std::int32_t recordNumber, const TextureRecord& record) {
  if (archivePath_.empty() || entries_.count(recordNumber) != 0) return;
  {
    const std::lock_guard lock(mutex_);
    if (!pending_.insert(recordNumber).second) return;
    waiting_.push_back({generation_, recordNumber, record, archivePath_});
    if (waiting_.size() > kMostWaiting) {
      // Out of pending_ too, or the dropped record could not be asked for again.
      pending_.erase(waiting_.front().recordNumber);
      waiting_.pop_front();
    }
    // Enough workers are asked already. Work looks at the queue and counts itself out under this
    // same mutex, so the new job is either seen by one of them or finds the count lowered.
    if (workersAsked_ >= mostWorkers_) return;
    ++workersAsked_;
  }
  // With no thread to be had, the window's thread makes what is asked for.
  if (WorkerPool::Shared().Offer(*this, 1) == 0) Work();
}

void ThumbnailCache::Forget(std::int32_t recordNumber) {
  const auto found = entries_.find(recordNumber);
  if (found != entries_.end()) {
    bytes_ -= found->second.first.cost;
    recency_.erase(found->second.second);
    entries_.erase(found);
  }
  const std::lock_guard lock(mutex_);
  // The pending job carries a copy of the old record, so Store must discard its result.
  if (pending_.count(recordNumber) != 0) stale_.insert(recordNumber);
}

void ThumbnailCache::Work() noexcept {
  PartFiles parts;  // this helper's, kept open from one job to the next
  for (;;) {
    std::unique_lock lock(mutex_);
    if (stopping_ || waiting_.empty()) {
      --workersAsked_;
      return;
    }
    Job job = std::move(waiting_.back());
    waiting_.pop_back();
    lock.unlock();

    Thumbnail thumbnail =
        MakeThumbnail(job.record, job.archivePath, static_cast<std::uint32_t>(side_), parts);
    Entry entry{ImageOf(thumbnail.image), QString::fromStdString(thumbnail.message), 0,
                thumbnail.busy};
    entry.cost = static_cast<std::uint64_t>(entry.image.sizeInBytes()) + kEntryOverhead;
    // Queued even when Request ran Work itself, so made is not emitted from inside Request.
    QMetaObject::invokeMethod(
        this,
        [this, generation = job.generation, recordNumber = job.recordNumber,
         entry = std::move(entry)]() mutable { Store(generation, recordNumber, std::move(entry)); },
        Qt::QueuedConnection);
  }
}

void ThumbnailCache::Store(std::uint64_t generation, std::int32_t recordNumber, Entry entry) {
  bool allDone = false;
  {
    const std::lock_guard lock(mutex_);
    if (generation != generation_) return;  // made for a set that is no longer shown
    pending_.erase(recordNumber);
    allDone = pending_.empty();
  }
  // A texture read while the set was busy is asked for again when next painted.
  const bool stale = stale_.erase(recordNumber) != 0 || entry.retry;
  if (!stale && entries_.count(recordNumber) == 0) {
    bytes_ += entry.cost;
    recency_.push_front(recordNumber);
    entries_.emplace(recordNumber, std::make_pair(std::move(entry), recency_.begin()));
    Evict();
    emit made(recordNumber);
  }
  // Emitted with the mutex free, as a slot may call Request, which locks it.
  if (allDone) emit settled();
}

// With a bound of 1000 and two entries of 600, the total of 1200 drops the older one and leaves
// 600.
void ThumbnailCache::Evict() {
  // The newest entry stays even alone: one thumbnail is far below any bound.
  while (bytes_ > bound_ && recency_.size() > 1) {
    const auto oldest = entries_.find(recency_.back());
    bytes_ -= oldest->second.first.cost;
    entries_.erase(oldest);
    recency_.pop_back();
  }
}

}  // namespace sarkvane
