#include "index/scanner.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "common/utf8_path.h"
#include "common/worker_pool.h"
#include "index/archive_set.h"
#include "index/magic_search.h"
#include "index/progress_labels.h"
#include "index/resource_header.h"

namespace sarkvane {
namespace {

// Parts are read in large blocks made of whole chunks, so that a magic
// straddling two blocks also straddles two chunks and is missed as it must be.
constexpr std::size_t kReadBlockSize = std::size_t{4} << 20;
static_assert(kReadBlockSize % kScanChunkSize == 0);
static_assert(kReadBlockSize <= std::numeric_limits<std::uint32_t>::max());
static_assert(kMagicWindowSize == kScanChunkSize);
// A block is read and searched a piece at a time, in a buffer that stays in
// the core's own cache: a buffer the size of a block goes out to memory and
// comes back for the search, and with every core scanning, memory is what
// they wait for. Pieces are whole windows, so the windows stay the block's.
constexpr std::size_t kReadPieceSize = std::size_t{256} << 10;
static_assert(kReadBlockSize % kReadPieceSize == 0 && kReadPieceSize % kMagicWindowSize == 0);
// Each piece is read with the bytes after it that the header of a magic at
// its very end takes up (a magic lies wholly inside its window).
constexpr std::size_t kReadPieceOverlap = kResourceHeaderSize;
// A reader goes straight through a run of whole blocks of one part: long
// enough for the system's read-ahead to follow each reader, short enough that
// every reader has a run of the part the owner replays. With a reader per
// part, the owner would wait for the slowest part while the others lay read,
// and then replay them all after the reading had ended.
constexpr std::uint64_t kReadRunSize = 8 * kReadBlockSize;
// The window is given a yield at least once per 4 MiB scanned.
constexpr std::int32_t kMostChunksPerYield = (std::int32_t{4} << 20) / kScanChunkSize;

// Positions are signed 32-bit and 1-based: past this many bytes of a part, a
// resource's headerPos could not be held.
constexpr std::uint64_t kMostScannedLength =
    std::uint64_t{std::numeric_limits<std::int32_t>::max()} + 1 - kScanChunkSize;

// The most records room is made for in advance (50 MiB or so).
constexpr double kMostReservedRecords = 1 << 20;

constexpr std::uint64_t kNoChunk = std::numeric_limits<std::uint64_t>::max();

// A read into a buffer that is not page-aligned costs several times more.
constexpr std::align_val_t kPageAlignment{4096};
struct PageAlignedDelete {
  void operator()(std::byte* bytes) const { ::operator delete[](bytes, kPageAlignment); }
};
using ReadBuffer = std::unique_ptr<std::byte[], PageAlignedDelete>;

ReadBuffer MakeReadBuffer() {
  return ReadBuffer(static_cast<std::byte*>(
      ::operator new[](kReadPieceSize + kReadPieceOverlap, kPageAlignment)));
}

std::int32_t CountParts(const std::filesystem::path& archivePath) {
  std::int32_t count = 0;
  while (count < std::numeric_limits<std::int32_t>::max() &&
         RegularFileExists(ArchiveSetPaths(archivePath).part(count))) {
    ++count;
  }
  return count;
}

// The bytes of all parts and the runs they are read in, as their sizes say
// before any is read (nothing where unknown).
struct SetExtent {
  std::uint64_t bytes = 0;
  std::uint64_t runs = 0;
};
SetExtent ExtentOf(const std::filesystem::path& archivePath, std::int32_t partCount) {
  SetExtent extent;
  for (std::int32_t p = 0; p < partCount; ++p) {
    std::error_code unknown;
    const std::uintmax_t size =
        std::filesystem::file_size(ArchiveSetPaths(archivePath).part(p), unknown);
    if (unknown) continue;
    extent.bytes += size;
    extent.runs += (size + kReadRunSize - 1) / kReadRunSize;
  }
  return extent;
}

// What one read block of a part holds: its place, and the magic of every
// window with the header after it. A block whose reading failed part-way
// ends in that failure, after the hits found before it.
struct FoundHit {
  std::uint32_t offset;  // of the magic, within the block
  ResourceHeader header;
};
struct FoundBlock {
  std::uint64_t start = 0;
  std::size_t size = 0;
  std::vector<FoundHit> hits;
  // Set when the header of the hit at failedHitOffset could not be read; the
  // block then ends there, with this failure.
  std::exception_ptr failure;
  std::size_t failedHitOffset = 0;
};

// Reads the block at blockStart and finds its hits: the part of a scan that
// touches no index and no services, so that any thread can do it.
class BlockFinder {
 public:
  BlockFinder() : buffer_(MakeReadBuffer()) {}

  // Throws FileError when the block cannot be read whole.
  void Find(RandomAccessFile& part, std::uint64_t blockStart, std::size_t blockSize,
            FoundBlock& found) {
    found.start = blockStart;
    found.size = blockSize;
    found.hits.clear();
    found.failure = nullptr;
    found.hits.reserve(lastHitCount_);  // blocks of a part tend to hold alike
    for (std::size_t pieceStart = 0; pieceStart < blockSize; pieceStart += kReadPieceSize) {
      const std::size_t pieceSize = std::min(kReadPieceSize, blockSize - pieceStart);
      const std::size_t readSize = std::min(pieceSize + kReadPieceOverlap, blockSize - pieceStart);
      const MutableByteSpan bytes(buffer_.get(), readSize);
      if (part.ReadAt(blockStart + pieceStart, bytes) != readSize) {
        throw FileError("it ended before byte " + std::to_string(blockStart + blockSize) +
                        " while it was read");
      }
      FindWindowMagics(bytes.first(pieceSize), offsets_);
      for (const std::size_t pieceOffset : offsets_) {
        const std::size_t offset = pieceStart + pieceOffset;
        // The header is the file's bytes after the magic; the piece holds them
        // unless they run past the end of the block.
        ResourceHeader header;
        const std::size_t headerOffset = pieceOffset + kResourceMagic.size();
        if (headerOffset + kResourceHeaderSize <= bytes.size()) {
          std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(headerOffset),
                      kResourceHeaderSize, header.bytes.begin());
        } else {
          try {
            header = ReadResourceHeader(part, HeaderPosOf(blockStart, offset));
          } catch (...) {
            found.failure = std::current_exception();
            found.failedHitOffset = offset;
            return;
          }
        }
        found.hits.push_back({static_cast<std::uint32_t>(offset), header});
      }
    }
    lastHitCount_ = found.hits.size();
  }

  // 1-based, the byte right after the magic.
  static std::int32_t HeaderPosOf(std::uint64_t blockStart, std::size_t magicOffset) {
    return static_cast<std::int32_t>(blockStart + magicOffset + 1 + kResourceMagic.size());
  }

 private:
  ReadBuffer buffer_;                 // one piece
  std::vector<std::size_t> offsets_;  // reused from piece to piece
  std::size_t lastHitCount_ = 0;
};

// What the scan of every part shares.
struct ScanContext {
  TextureIndex& index;
  WindowServices& services;
  std::uint64_t chunksPerYield;
  std::uint64_t setLength;
  std::uint64_t bytesScanned = 0;
  bool roomReserved = false;
  std::int32_t announced = 0;  // records announced to the services so far

  void AnnounceNewRecords() {
    if (index.count() == announced) return;
    services.RecordsAppended(index, announced + 1, index.count());
    announced = index.count();
  }

  // Once the first records are in, room for as many more as the rest of the set
  // promises at the same density (within reason): growing a large index step by
  // step would move it again and again.
  void ReserveRoomOnce() {
    if (roomReserved || index.count() == 0) return;
    roomReserved = true;
    const double rest =
        setLength > bytesScanned ? static_cast<double>(setLength - bytesScanned) : 0;
    const double expected = std::min(
        {static_cast<double>(index.count()) * rest / static_cast<double>(bytesScanned) * 1.125,
         rest / kScanChunkSize + 1, kMostReservedRecords});
    try {
      index.reserve(static_cast<std::size_t>(index.count()) + 1 +
                    static_cast<std::size_t>(expected));
    } catch (const std::bad_alloc&) {
      // Only an optimisation: the index grows as it always can.
    }
  }
};

// The blocks of one part, whoever found them, turned into records, List1 lines
// and progress texts in the order that a chunk-by-chunk reading gives them.
// Only the thread that owns the index uses it.
class PartReplay {
 public:
  PartReplay(ScanContext& context, std::int32_t partNumber, std::uint64_t length)
      : context_(context),
        partNumber_(partNumber),
        length_(length),
        partStart_(context.bytesScanned),
        lastChunk_(length == 0 ? 0 : (length - 1) / kScanChunkSize),
        nextProgressChunk_(ProgressChunkFrom(0)) {}

  // The blocks, in order, each from start = (block number) * kReadBlockSize.
  // False when a yield said the program is ending: the scan stops there.
  [[nodiscard]] bool Replay(const FoundBlock& block) {
    const std::uint64_t firstChunk = block.start / kScanChunkSize;
    for (const FoundHit& hit : block.hits) {
      if (!ShowProgressBefore(firstChunk + hit.offset / kScanChunkSize)) return false;
      IndexResource(block.start, hit);
    }
    if (block.failure) {
      if (!ShowProgressBefore(firstChunk + block.failedHitOffset / kScanChunkSize)) return false;
      std::rethrow_exception(block.failure);
    }
    if (!ShowProgressBefore(firstChunk + (block.size + kScanChunkSize - 1) / kScanChunkSize)) {
      return false;
    }
    context_.bytesScanned += block.size;
    context_.ReserveRoomOnce();
    return true;
  }

 private:
  // The first chunk from `chunk` on after which progress is shown: every
  // chunksPerYield-th chunk and the one before the last, never the last itself.
  std::uint64_t ProgressChunkFrom(std::uint64_t chunk) const {
    if (chunk >= lastChunk_) return kNoChunk;
    const std::uint64_t every = context_.chunksPerYield;
    const std::uint64_t everyNth = (chunk / every + 1) * every - 1;
    return std::min(everyNth, lastChunk_ - 1);
  }

  // Shows the progress of every chunk before `chunk` that is due for it; false
  // when a yield said to stop.
  [[nodiscard]] bool ShowProgressBefore(std::uint64_t chunk) {
    while (nextProgressChunk_ < chunk) {
      const std::uint64_t nextPosition = 1 + kScanChunkSize * (nextProgressChunk_ + 1);
      context_.services.SetLabel(Label::kLabel1, PercentLabel(ScanPercent(nextPosition, length_)));
      context_.services.SetLabel(Label::kLabel3, FoundLabel(context_.index.count()));
      context_.services.ShowProgress(
          std::min(partStart_ + kScanChunkSize * (nextProgressChunk_ + 1), context_.setLength),
          context_.setLength);
      context_.AnnounceNewRecords();
      if (!context_.services.Yield()) return false;
      nextProgressChunk_ = ProgressChunkFrom(nextProgressChunk_ + 1);
    }
    return true;
  }

  void IndexResource(std::uint64_t blockStart, const FoundHit& hit) {
    const std::int32_t recordNumber = context_.index.append();
    TextureRecord& record = context_.index.record(recordNumber);
    record.part = partNumber_;
    record.headerPos = BlockFinder::HeaderPosOf(blockStart, hit.offset);
    ApplyHeaderToRecord(hit.header, record);
    record.capacity = record.length;
    record.name = MakeListName(recordNumber, hit.header.formatBytes(), hit.header.format());
  }

  ScanContext& context_;
  const std::int32_t partNumber_;
  const std::uint64_t length_;
  const std::uint64_t partStart_;  // the bytes of the parts before this one
  const std::uint64_t lastChunk_;
  std::uint64_t nextProgressChunk_;
};

std::size_t BlockSizeAt(std::uint64_t blockStart, std::uint64_t length) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(kReadBlockSize, length - blockStart));
}

// A part as it was opened, on the thread that owns the index (so that the
// opener is only ever called from there, in part order).
struct OpenedPart {
  std::unique_ptr<RandomAccessFile> file;
  std::uint64_t length = 0;
  bool cut = false;            // longer than can be scanned: only kMostScannedLength bytes are
  std::exception_ptr failure;  // the opening failed
};

OpenedPart OpenPart(const ScanOptions& options, const std::filesystem::path& path) {
  OpenedPart opened;
  try {
    opened.file = options.openPart ? options.openPart(path) : OpenFile(path, OpenMode::kRead);
    opened.length = opened.file->Size();
    if (opened.length > kMostScannedLength) {
      opened.cut = true;
      opened.length = kMostScannedLength;
    }
  } catch (...) {
    opened.failure = std::current_exception();
  }
  return opened;
}

// The parts' blocks found by the pool's threads, each reader taking one run
// of a part at a time, in the order of the set. The owner opens the parts,
// enough of them ahead that readers are not left without runs (each open part
// costs a handle and the hits not yet replayed), and takes their blocks in
// order; the readers only read. A block of a run that no reader has taken
// when the owner comes to it is read by the owner itself, and a reader that
// takes the run later goes on after it: the scan ends even when the pool has
// no thread to spare, and no reader is kept waiting for the owner's reading.
class ParallelFinder final : public SharedWork {
 public:
  ParallelFinder(const ScanOptions& options, const std::filesystem::path& archivePath,
                 std::int32_t partCount, unsigned readers)
      : options_(options), archivePath_(archivePath), partCount_(partCount), jobs_(partCount) {
    if (readers > 0) {
      pool_ = &WorkerPool::Shared();
      readers_ = pool_->Offer(*this, readers);
    }
    window_ = std::max<std::size_t>(2 * std::size_t{readers_}, 1);
  }

  ~ParallelFinder() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    partsReady_.notify_all();
    if (pool_) pool_->Withdraw(*this);
  }

  ParallelFinder(const ParallelFinder&) = delete;
  ParallelFinder& operator=(const ParallelFinder&) = delete;

  // Part p as opened, after opening the parts after it that readers will want.
  OpenedPart& Open(std::int32_t p) {
    for (;;) {
      {
        const std::lock_guard lock(mutex_);
        const bool enoughAhead = opened_ > p && (queue_.size() >= window_ ||
                                                 static_cast<std::size_t>(opened_ - p) >= window_);
        if (opened_ == partCount_ || enoughAhead) break;
      }
      OpenedPart part = OpenPart(options_, ArchiveSetPaths(archivePath_).part(opened_));
      {
        const std::lock_guard lock(mutex_);
        Job& job = jobs_[opened_];
        job.part = std::move(part);
        if (job.part.file) {
          for (std::uint64_t start = 0; start < job.part.length; start += kReadRunSize) {
            Run& run = job.runs.emplace_back();
            run.nextStart = start;
            run.end = std::min(start + kReadRunSize, job.part.length);
            if (readers_ > 0) queue_.push_back({opened_, job.runs.size() - 1});
          }
        }
        ++opened_;
      }
      partsReady_.notify_all();
    }
    return jobs_[p].part;
  }

  // The next block of part p, in order, into block; false after the last one.
  // Rethrows the failure that ended the part's reading, after its last block.
  bool NextBlock(std::int32_t p, FoundBlock& block) {
    Job& job = jobs_[p];
    std::unique_lock lock(mutex_);
    for (;;) {
      if (job.nextRun == job.runs.size()) return false;
      Run& run = job.runs[job.nextRun];
      if (!run.blocks.empty()) {
        block = std::move(run.blocks.front());
        run.blocks.pop_front();
        return true;
      }
      if (run.done) {
        if (run.failure) std::rethrow_exception(run.failure);
        ++job.nextRun;
      } else if (run.taken) {
        ownerWaitsFor_ = &run;
        blockReady_.wait(lock, [&] { return !run.blocks.empty() || run.done; });
        ownerWaitsFor_ = nullptr;
      } else if (run.nextStart == run.end) {
        // Read here to its end: no reader is to take it any more.
        run.taken = run.done = true;
        std::erase(queue_, RunRef{p, job.nextRun});
      } else {
        const std::uint64_t start = run.nextStart;
        run.nextStart = std::min(start + kReadBlockSize, run.end);
        lock.unlock();
        if (!here_) here_.emplace();
        here_->Find(*job.part.file, start, BlockSizeAt(start, job.part.length), block);
        return true;
      }
    }
  }

  // Part p is done with: its file goes as soon as no reader reads it, and
  // what was read of it and not replayed (after a failure) with it.
  void Finished(std::int32_t p) {
    const std::lock_guard lock(mutex_);
    Job& job = jobs_[p];
    job.finished = true;
    std::erase_if(queue_, [p](const RunRef& run) { return run.part == p; });
    for (Run& run : job.runs) run.blocks.clear();
    if (job.reading == 0) job.part.file.reset();
  }

 private:
  struct Run {
    std::uint64_t nextStart = 0;  // of the next block that no one has begun to read
    std::uint64_t end = 0;
    bool taken = false;             // by a reader
    std::deque<FoundBlock> blocks;  // found by the reader, not yet taken
    bool done = false;              // no more blocks will come
    std::exception_ptr failure;     // what ended the part's reading in this run
  };
  struct Job {
    OpenedPart part;
    std::vector<Run> runs;    // made when the part is opened, never resized after
    std::size_t nextRun = 0;  // the run the owner takes blocks from
    unsigned reading = 0;     // readers inside one of its runs
    bool finished = false;    // by the owner: readers stop, blocks are dropped
  };
  struct RunRef {
    std::int32_t part;
    std::size_t run;
    bool operator==(const RunRef&) const = default;
  };

  // A reader of the pool: takes the runs waiting, one at a time, until every
  // part has been opened and every run taken.
  void Work() noexcept override {
    const InPoolWork inPool;
    std::optional<BlockFinder> finder;
    std::unique_lock lock(mutex_);
    for (;;) {
      partsReady_.wait(lock, [&] { return stopping_ || !queue_.empty() || opened_ == partCount_; });
      if (stopping_ || queue_.empty()) return;
      const RunRef taken = queue_.front();
      queue_.pop_front();
      Job& job = jobs_[taken.part];
      Run& run = job.runs[taken.run];
      run.taken = true;
      ++job.reading;
      RandomAccessFile& file = *job.part.file;
      const std::uint64_t length = job.part.length;
      const std::uint64_t from = run.nextStart;
      lock.unlock();
      std::exception_ptr failure;
      try {
        if (!finder) finder.emplace();
      } catch (...) {
        failure = std::current_exception();
      }
      for (std::uint64_t start = from; !failure && start < run.end; start += kReadBlockSize) {
        FoundBlock block;
        try {
          finder->Find(file, start, BlockSizeAt(start, length), block);
        } catch (...) {
          failure = std::current_exception();
          break;
        }
        const bool ends = block.failure != nullptr;
        lock.lock();
        const bool wanted = !stopping_ && !job.finished;
        if (wanted) run.blocks.push_back(std::move(block));
        const bool awaited = ownerWaitsFor_ == &run;
        lock.unlock();
        if (awaited) blockReady_.notify_one();
        if (ends || !wanted) break;
      }
      lock.lock();
      run.failure = failure;
      run.done = true;
      if (--job.reading == 0 && job.finished) job.part.file.reset();
      if (ownerWaitsFor_ == &run) blockReady_.notify_one();
    }
  }

  const ScanOptions& options_;
  const std::filesystem::path archivePath_;
  const std::int32_t partCount_;
  std::vector<Job> jobs_;
  WorkerPool* pool_ = nullptr;
  unsigned readers_ = 0;             // threads of the pool that may come
  std::int32_t opened_ = 0;          // parts 0 to opened_ - 1 are open
  std::size_t window_ = 1;           // runs waiting for readers, and parts open ahead, at most
  std::optional<BlockFinder> here_;  // the owner's, for blocks no reader took
  std::mutex mutex_;  // guards the queue, opened_ and every job's fields but its part's file
  std::condition_variable partsReady_;  // for the readers: a run waits, or none will
  std::condition_variable blockReady_;  // for the owner: a block of the run it waits for
  const Run* ownerWaitsFor_ = nullptr;  // the run the owner waits on, if any
  std::deque<RunRef> queue_;            // runs waiting for a reader, in the set's order
  bool stopping_ = false;
};

// As many readers as there are runs to read (a part at least, whatever its
// size said), within what the pool's policy allows.
unsigned WorkersFor(const ScanOptions& options, std::int32_t partCount, std::uint64_t runs) {
  const unsigned wanted =
      WorkerPool::ThreadsFor(static_cast<unsigned>(std::max(options.threads, 0)));
  const std::uint64_t work = std::max<std::uint64_t>(runs, static_cast<std::uint64_t>(partCount));
  return static_cast<unsigned>(std::min<std::uint64_t>(wanted, std::max<std::uint64_t>(work, 1)));
}

// Told as the scan reaches the part, between its progress, rather than in the
// result: a scan of a large set goes on for minutes, and the user learns now
// why the count will come out short.
void ReportPart(WindowServices& services, const std::filesystem::path& path,
                const std::string& problem) {
  services.ShowMessage("The archive part " + Utf8Of(path) + " " + problem, Buttons::kOk,
                       Icon::kCritical);
}

}  // namespace

ScanResult ScanArchiveSet(const std::filesystem::path& archivePath, TextureIndex& index,
                          WindowServices& services, const ScanOptions& options) {
  index.reset();
  services.IndexReplaced(index, archivePath);
  services.SetBusyCursor(true);
  ScanResult result;

  const std::int32_t partCount = CountParts(archivePath);
  const SetExtent extent = ExtentOf(archivePath, partCount);
  ScanContext context{
      index, services,
      static_cast<std::uint64_t>(std::clamp(options.chunksPerYield, 1, kMostChunksPerYield)),
      extent.bytes};
  // One worker reads one run at a time: a single worker would only add a
  // hand-over, so then this thread reads the parts itself, as a one-core
  // machine does.
  const unsigned workers = WorkersFor(options, partCount, extent.runs);
  ParallelFinder finder(options, archivePath, partCount, workers > 1 ? workers : 0);

  for (std::int32_t p = 0; p < partCount; ++p) {
    services.SetLabel(Label::kLabel2, LibraryLabel(p, partCount - 1));
    const std::filesystem::path path = ArchiveSetPaths(archivePath).part(p);
    try {
      OpenedPart& part = finder.Open(p);
      if (part.failure) std::rethrow_exception(part.failure);
      if (part.cut) {
        ReportPart(services, path,
                   "is larger than 2 GiB: only its first " + std::to_string(kMostScannedLength) +
                       " bytes are scanned, since positions past them cannot be recorded.");
      }
      PartReplay replay(context, p, part.length);
      FoundBlock block;
      bool going = true;
      while (going && finder.NextBlock(p, block)) going = replay.Replay(block);
      if (!going) {
        result.stopped = true;
        break;
      }
      finder.Finished(p);
    } catch (const FileError& error) {
      finder.Finished(p);
      result.unreadableParts.push_back(p);
      ReportPart(services, path,
                 "cannot be read (" + std::string(error.what()) +
                     ").\r\nThe scan goes on with the next part.");
    }
  }
  context.AnnounceNewRecords();
  services.SetLabel(Label::kLabel3, FoundLabel(index.count()));
  return result;
}

}  // namespace sarkvane
