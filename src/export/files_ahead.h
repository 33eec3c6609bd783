// The files of a batch made ahead of their turn on a few threads of the pool. The
// thread that owns the index offers records in batch order and takes each file
// at its record's turn. A worker writes the file whole, unnamed or under a
// temporary name; only the owning thread puts it in place (or drops it), so no
// target changes before its turn. Workers get copies of the records and open
// the parts on their own, so they never touch the index, the window or a file
// but the parts, which they only read, and their own files.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include "common/file_io.h"
#include "common/worker_pool.h"
#include "export/texture_export.h"
#include "index/texture_record.h"

namespace sarkvane {

class FilesAhead : private SharedWork {
 public:
  enum class Offer {
    kQueued,    // a worker makes the file
    kTooLarge,  // more than the whole budget: the record is exported at its turn
    kFull,      // the look-ahead or the budget is taken: offer it again later
  };

  // Up to `workers` threads (at least one, at most a core each) make the files of layout, in
  // batch when it serves their folder (none: beside their targets), holding at most lookAhead
  // records and about maxBytesInFlight bytes between offer and take. Each record held may be a
  // temporary file: unless batch writes its files unnamed, lookAhead stays within what
  // PendingPath registers at once.
  FilesAhead(ExportLayout layout, std::filesystem::path archivePath, std::int32_t workers,
             std::int32_t lookAhead, std::uint64_t maxBytesInFlight,
             const OutputFolder* batch = nullptr);
  // Drops every file not taken yet (their temporary files removed) and waits for
  // the workers at work to end.
  ~FilesAhead();
  FilesAhead(const FilesAhead&) = delete;
  FilesAhead& operator=(const FilesAhead&) = delete;

  // Queues the file of record for target.
  Offer Add(std::int32_t recordNumber, const TextureRecord& record,
            const std::filesystem::path& target);

  // The file of recordNumber, written but not in place, once a worker has made
  // it, or made now through parts when no worker has begun it; nothing when
  // the record was not queued or its maker left it to the export
  // (WriteExportAhead). Files of earlier records still held are dropped.
  std::unique_ptr<OutputFile> Take(std::int32_t recordNumber, PartFiles& parts);

 private:
  struct Job {
    std::int32_t recordNumber;
    TextureRecord record;
    std::filesystem::path target;
    std::uint64_t budget;
  };
  struct Slot {
    std::uint64_t budget = 0;
    bool done = false;
    std::unique_ptr<OutputFile> file;
  };

  std::uint64_t BudgetOf(const TextureRecord& record) const;
  std::unique_ptr<OutputFile> Make(const Job& job, PartFiles& parts);
  // Makes the files queued until none is left.
  void Work() noexcept override;

  const ExportLayout layout_;
  const std::filesystem::path archivePath_;
  const std::size_t lookAhead_;
  const std::uint64_t maxBytes_;
  const unsigned mostWorkers_;
  const OutputFolder* const batch_;

  std::mutex mutex_;
  std::condition_variable jobDone_;  // a slot is done, for Take
  std::deque<Job> queue_;
  std::map<std::int32_t, Slot> slots_;  // queued, in the making or made, not taken yet
  std::uint64_t bytesHeld_ = 0;
  unsigned workersAsked_ = 0;  // at work, or asked of the pool and not yet come
  std::int32_t awaited_ = 0;   // the record that Take waits for, 0 for none
  bool ending_ = false;
};

}  // namespace sarkvane
