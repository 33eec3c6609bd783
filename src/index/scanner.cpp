#include "index/scanner.h"

#include <algorithm>
#include <limits>
#include <new>
#include <string>
#include <vector>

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
static_assert(kMagicWindowSize == kScanChunkSize);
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
  return ReadBuffer(static_cast<std::byte*>(::operator new[](kReadBlockSize, kPageAlignment)));
}

std::int32_t CountParts(const std::filesystem::path& archivePath) {
  std::int32_t count = 0;
  while (count < std::numeric_limits<std::int32_t>::max() &&
         RegularFileExists(partPath(archivePath, count))) {
    ++count;
  }
  return count;
}

// The bytes of all parts, as their sizes say before any is read (0 where unknown).
std::uint64_t SetLength(const std::filesystem::path& archivePath, std::int32_t partCount) {
  std::uint64_t total = 0;
  for (std::int32_t p = 0; p < partCount; ++p) {
    std::error_code unknown;
    const std::uintmax_t size = std::filesystem::file_size(partPath(archivePath, p), unknown);
    if (!unknown) total += size;
  }
  return total;
}

// Thrown out of a part's scan when a yield says the program is ending.
struct ScanStopped {};

// What the scan of every part shares.
struct ScanContext {
  TextureIndex& index;
  WindowServices& services;
  std::uint64_t chunksPerYield;
  std::uint64_t setLength;
  ReadBuffer buffer;
  std::vector<std::size_t> hits;  // reused from block to block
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
    const double rest = setLength > bytesScanned ? static_cast<double>(setLength - bytesScanned) : 0;
    const double expected = std::min({static_cast<double>(index.count()) * rest /
                                          static_cast<double>(bytesScanned) * 1.125,
                                      rest / kScanChunkSize + 1, kMostReservedRecords});
    try {
      index.reserve(static_cast<std::size_t>(index.count()) + 1 + static_cast<std::size_t>(expected));
    } catch (const std::bad_alloc&) {
      // Only an optimisation: the index grows as it always can.
    }
  }
};

// One part, read block by block. The records, List1 lines and progress texts come
// out in the order that a chunk-by-chunk reading gives them.
class PartScan {
 public:
  PartScan(ScanContext& context, RandomAccessFile& part, std::int32_t partNumber,
           std::uint64_t length)
      : context_(context),
        part_(part),
        partNumber_(partNumber),
        length_(length),
        lastChunk_(length == 0 ? 0 : (length - 1) / kScanChunkSize),
        nextProgressChunk_(ProgressChunkFrom(0)) {}

  void Run() {
    for (std::uint64_t blockStart = 0; blockStart < length_; blockStart += kReadBlockSize) {
      const auto blockSize =
          static_cast<std::size_t>(std::min<std::uint64_t>(kReadBlockSize, length_ - blockStart));
      const MutableByteSpan block(context_.buffer.get(), blockSize);
      if (part_.ReadAt(blockStart, block) != blockSize) {
        throw FileError("it ended before byte " + std::to_string(blockStart + blockSize) +
                        " while it was read");
      }
      FindWindowMagics(block, context_.hits);
      const std::uint64_t firstChunk = blockStart / kScanChunkSize;
      for (const std::size_t hit : context_.hits) {
        ShowProgressBefore(firstChunk + hit / kScanChunkSize);
        IndexResource(block, blockStart, hit);
      }
      ShowProgressBefore(firstChunk + (blockSize + kScanChunkSize - 1) / kScanChunkSize);
      context_.bytesScanned += blockSize;
      context_.ReserveRoomOnce();
    }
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

  // Shows the progress of every chunk before `chunk` that is due for it.
  void ShowProgressBefore(std::uint64_t chunk) {
    while (nextProgressChunk_ < chunk) {
      const std::uint64_t nextPosition = 1 + kScanChunkSize * (nextProgressChunk_ + 1);
      context_.services.SetLabel(Label::kLabel1, PercentLabel(ScanPercent(nextPosition, length_)));
      context_.services.SetLabel(Label::kLabel3, FoundLabel(context_.index.count()));
      context_.AnnounceNewRecords();
      if (!context_.services.Yield()) throw ScanStopped{};
      nextProgressChunk_ = ProgressChunkFrom(nextProgressChunk_ + 1);
    }
  }

  void IndexResource(ByteSpan block, std::uint64_t blockStart, std::size_t magicOffset) {
    // 1-based, the byte right after the magic.
    const auto headerPos =
        static_cast<std::int32_t>(blockStart + magicOffset + 1 + kResourceMagic.size());
    // The header is the file's bytes after the magic; the block holds them unless
    // they run past its end.
    ResourceHeader header;
    const std::size_t headerOffset = magicOffset + kResourceMagic.size();
    if (headerOffset + kResourceHeaderSize <= block.size()) {
      std::copy_n(block.begin() + static_cast<std::ptrdiff_t>(headerOffset), kResourceHeaderSize,
                  header.bytes.begin());
    } else {
      header = ReadResourceHeader(part_, headerPos);
    }
    const std::int32_t recordNumber = context_.index.append();
    TextureRecord& record = context_.index.record(recordNumber);
    record.part = partNumber_;
    record.headerPos = headerPos;
    ApplyHeaderToRecord(header, record);
    record.capacity = record.length;
    record.name = MakeListName(recordNumber, header.formatBytes(), header.format());
  }

  ScanContext& context_;
  RandomAccessFile& part_;
  const std::int32_t partNumber_;
  const std::uint64_t length_;
  const std::uint64_t lastChunk_;
  std::uint64_t nextProgressChunk_;
};

void ReportPart(WindowServices& services, const std::filesystem::path& path,
                const std::string& problem) {
  services.ShowMessage("The archive part " + path.string() + " " + problem, Buttons::kOk,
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
  ScanContext context{index, services,
                      static_cast<std::uint64_t>(
                          std::clamp(options.chunksPerYield, 1, kMostChunksPerYield)),
                      SetLength(archivePath, partCount),
                      partCount > 0 ? MakeReadBuffer() : nullptr, {}};

  for (std::int32_t p = 0; p < partCount; ++p) {
    services.SetLabel(Label::kLabel2, LibraryLabel(p, partCount - 1));
    const std::filesystem::path path = partPath(archivePath, p);
    try {
      const auto part = options.openPart ? options.openPart(path) : OpenFile(path, OpenMode::kRead);
      std::uint64_t length = part->Size();
      if (length > kMostScannedLength) {
        ReportPart(services, path,
                   "is larger than 2 GiB: only its first " + std::to_string(kMostScannedLength) +
                       " bytes are scanned, since positions past them cannot be recorded.");
        length = kMostScannedLength;
      }
      PartScan(context, *part, p, length).Run();
    } catch (const FileError& error) {
      result.unreadableParts.push_back(p);
      ReportPart(services, path,
                 "cannot be read (" + std::string(error.what()) +
                     ").\r\nThe scan goes on with the next part.");
    } catch (const ScanStopped&) {
      result.stopped = true;
      break;
    }
  }
  context.AnnounceNewRecords();
  services.SetLabel(Label::kLabel3, FoundLabel(index.count()));
  return result;
}

}  // namespace sarkvane
