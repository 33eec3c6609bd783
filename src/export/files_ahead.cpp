#include "export/files_ahead.h"

#include <algorithm>
#include <utility>

namespace sarkvane {
namespace {

// The longest header an exported file starts with (a DDS file's).
constexpr std::uint64_t kLongestHeader = 128;

}  // namespace

FilesAhead::FilesAhead(ExportLayout layout, std::filesystem::path archivePath, std::int32_t workers,
                       std::int32_t lookAhead, std::uint64_t maxBytesInFlight)
    : layout_(layout),
      archivePath_(std::move(archivePath)),
      lookAhead_(static_cast<std::size_t>(std::max(lookAhead, 1))),
      maxBytes_(maxBytesInFlight) {
  for (std::int32_t k = 0; k < std::max(workers, 1); ++k) workers_.emplace_back([this] { Work(); });
}

FilesAhead::~FilesAhead() {
  {
    const std::lock_guard lock(mutex_);
    ending_ = true;
    queue_.clear();
  }
  jobQueued_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

std::uint64_t FilesAhead::BudgetOf(const TextureRecord& record) const {
  const auto length = static_cast<std::uint64_t>(std::max<std::int64_t>(record.length, 0));
  if (layout_ != ExportLayout::kPng) return kLongestHeader + length;
  // The pixels, the decoded picture and the file made of it, at the size the index
  // holds; the worker checks the size in the archive against the same budget.
  const std::uint64_t picture = std::uint64_t{4} * static_cast<std::uint16_t>(record.width) *
                                static_cast<std::uint16_t>(record.height);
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
  }
  jobQueued_.notify_one();
  return Offer::kQueued;
}

std::unique_ptr<OutputFile> FilesAhead::Take(std::int32_t recordNumber) {
  std::unique_lock lock(mutex_);
  // Earlier records that were not taken only hold budget now.
  while (!slots_.empty() && slots_.begin()->first < recordNumber && slots_.begin()->second.done) {
    bytesHeld_ -= slots_.begin()->second.budget;
    slots_.erase(slots_.begin());
  }
  const auto slot = slots_.find(recordNumber);
  if (slot == slots_.end()) return nullptr;
  jobDone_.wait(lock, [&] { return slot->second.done; });
  auto taken = slots_.extract(slot);
  bytesHeld_ -= taken.mapped().budget;
  return std::move(taken.mapped().file);
}

void FilesAhead::Work() {
  // Interrupts go to the thread that owns the batch: a worker holds them off
  // once, not for every file it makes.
  const InterruptsHeldOff interrupts;
  PartFiles parts;  // this worker's own handles
  std::unique_lock lock(mutex_);
  for (;;) {
    jobQueued_.wait(lock, [&] { return ending_ || !queue_.empty(); });
    if (ending_) return;
    Job job = queue_.front();
    queue_.pop_front();
    lock.unlock();
    std::unique_ptr<OutputFile> file =
        WriteExportAhead(layout_, job.record, archivePath_, job.target, parts, job.budget);
    lock.lock();
    const auto slot = slots_.find(job.recordNumber);
    if (slot != slots_.end()) {
      slot->second.file = std::move(file);
      slot->second.done = true;
      jobDone_.notify_all();
    }
  }
}

}  // namespace sarkvane
