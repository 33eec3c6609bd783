#include "export/files_ahead.h"

#include <algorithm>
#include <utility>

namespace sarkvane {
namespace {

// The longest header an exported file starts with (a DDS file's).
constexpr std::uint64_t kLongestHeader = 128;

// A worker holds the set's reading lock across the records it makes one after
// the other, up to this many, so that a writer of another program waits for
// a few files at most.
constexpr int kRecordsPerReading = 64;

constexpr std::size_t kSmallFilesPerWorker = 8;
constexpr std::uint64_t kLargeFile = std::uint64_t{64} << 10;

}  // namespace

FilesAhead::FilesAhead(ExportLayout layout, std::filesystem::path archivePath, std::int32_t workers,
                       std::int32_t lookAhead, std::uint64_t maxBytesInFlight,
                       const OutputFolder* batch)
    : layout_(layout),
      archivePath_(std::move(archivePath)),
      lookAhead_(static_cast<std::size_t>(std::max(lookAhead, 1))),
      maxBytes_(maxBytesInFlight),
      mostWorkers_(WorkerPool::ThreadsFor(static_cast<unsigned>(std::max(workers, 1)))),
      batch_(batch) {}

FilesAhead::~FilesAhead() {
  {
    const std::lock_guard lock(mutex_);
    ending_ = true;
    queue_.clear();
  }
  WorkerPool::Shared().Withdraw(*this);
}

std::uint64_t FilesAhead::BudgetOf(const TextureRecord& record) const {
  const auto length = static_cast<std::uint64_t>(std::max<std::int64_t>(record.length, 0));
  if (layout_ != ExportLayout::kPng) return kLongestHeader + length;
  // The pixels, the decoded picture and the file made of it, at the size the index
  // holds; the worker checks the size in the archive against the same budget.
  const std::uint64_t picture = std::uint64_t{4} * static_cast<std::uint16_t>(record.width) *
                                static_cast<std::uint16_t>(record.height);
  // A 256 x 256 record of 65536 bytes has a picture of 262144, so its budget is 65536 + 2 * 262144
  // = 589824.
  return length + 2 * picture;
}

FilesAhead::Offer FilesAhead::Add(std::int32_t recordNumber, const TextureRecord& record,
                                  const std::filesystem::path& target) {
  const std::uint64_t budget = BudgetOf(record);
  if (budget > maxBytes_) return Offer::kTooLarge;
  {
    const std::lock_guard lock(mutex_);
    if (slots_.size() >= lookAhead_ || bytesHeld_ + budget > maxBytes_) return Offer::kFull;
    bytesHeld_ += budget;
    slots_[recordNumber].budget = budget;
    queue_.push_back({recordNumber, record, target, budget});
    if (workersAsked_ >= mostWorkers_) return Offer::kQueued;
    // Asking a worker costs about as much as making a small file: one more is
    // asked for every few small files queued (those no worker has begun by
    // their turn are made by the taking thread), for every large one at once.
    if (budget < kLargeFile && queue_.size() < kSmallFilesPerWorker * (workersAsked_ + 1))
      return Offer::kQueued;
    ++workersAsked_;
  }
  if (WorkerPool::Shared().Offer(*this, 1) == 0) {
    const std::lock_guard lock(mutex_);
    --workersAsked_;  // no thread to be had: Take leaves the file to the export
  }
  return Offer::kQueued;
}

std::unique_ptr<OutputFile> FilesAhead::Take(std::int32_t recordNumber, PartFiles& parts) {
  std::unique_lock lock(mutex_);
  // Earlier records that were not taken only hold budget now.
  while (!slots_.empty() && slots_.begin()->first < recordNumber && slots_.begin()->second.done) {
    bytesHeld_ -= slots_.begin()->second.budget;
    slots_.erase(slots_.begin());
  }
  const auto slot = slots_.find(recordNumber);
  if (slot == slots_.end()) return nullptr;
  // A file that no worker has begun by its turn is made now, by this thread:
  // the batch never waits for a thread of the pool to come (all busy, or
  // none to be had, or the machine taken by other programs).
  const auto waiting = std::find_if(queue_.begin(), queue_.end(), [&](const Job& job) {
    return job.recordNumber == recordNumber;
  });
  if (waiting != queue_.end()) {
    const Job job = std::move(*waiting);
    queue_.erase(waiting);
    bytesHeld_ -= slot->second.budget;
    slots_.erase(slot);
    lock.unlock();
    return Make(job, parts);
  }
  awaited_ = recordNumber;
  jobDone_.wait(lock, [&] { return slot->second.done; });
  awaited_ = 0;
  auto taken = slots_.extract(slot);
  bytesHeld_ -= taken.mapped().budget;
  return std::move(taken.mapped().file);
}

std::unique_ptr<OutputFile> FilesAhead::Make(const Job& job, PartFiles& parts) {
  try {
    return WriteExportAhead(layout_, job.record, archivePath_, job.target, parts, job.budget);
  } catch (...) {
    return nullptr;  // left to the export at its turn, which tells what failed
  }
}

void FilesAhead::Work() noexcept {
  // Interrupts go to the thread that owns the batch: a worker holds them off
  // once, not for every file it makes.
  const InterruptsHeldOff interrupts;
  PartFiles parts;  // this worker's own handles
  parts.MakeFilesIn(batch_);
  int readings = 0;  // records made under the reading lock held now
  std::unique_lock lock(mutex_);
  for (;;) {
    if (ending_ || queue_.empty()) {
      --workersAsked_;
      return;
    }
    Job job = queue_.front();
    queue_.pop_front();
    lock.unlock();
    if (readings++ == kRecordsPerReading) {
      parts.ReleaseReading();
      readings = 1;
    }
    parts.HoldReading(archivePath_);
    std::unique_ptr<OutputFile> file = Make(job, parts);
    lock.lock();
    const auto slot = slots_.find(job.recordNumber);
    if (slot != slots_.end()) {
      slot->second.file = std::move(file);
      slot->second.done = true;
      if (awaited_ == job.recordNumber) jobDone_.notify_one();
    }
  }
}

}  // namespace sarkvane
