// The scan of a warm archive set of more than 1 GiB against, side by side in the
// same run, a plain read of the same files in 4 MiB blocks (what `dd bs=4M`
// does) and a naive scan that reads and searches one 2048-byte chunk at a time.
// Compare the bytes_per_second columns: the scan should reach at least 0.6 of
// the plain read.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <new>
#include <random>
#include <string_view>
#include <vector>

#include "bench_folder.h"
#include "common/file_io.h"
#include "index/archive_set.h"
#include "index/magic_search.h"
#include "index/resource_header.h"
#include "index/scanner.h"
#include "index/texture_record.h"
#include "silent_services.h"

namespace {

using namespace sarkvane;

constexpr int kPartCount = 3;
constexpr std::uint64_t kPartSize = std::uint64_t{384} << 20;  // 1.125 GiB in all
constexpr std::size_t kBlockSize = std::size_t{4} << 20;
constexpr std::size_t kResourceSpacing = 5 * 1024 + 328;  // a resource every few KiB

using bench::SilentServices;

const bench::SpaceNeed kScanSpace("scan", kPartCount* kPartSize);

struct PageAlignedBuffer {
  explicit PageAlignedBuffer(std::size_t size)
      : bytes(static_cast<std::byte*>(::operator new[](size, std::align_val_t{4096}))),
        span(bytes, size) {}
  ~PageAlignedBuffer() { ::operator delete[](bytes, std::align_val_t{4096}); }
  std::byte* bytes;
  MutableByteSpan span;
};

// The archive set, written once with real (non-sparse) bytes and removed at exit.
class BenchArchive {
 public:
  BenchArchive() {
    std::mt19937_64 random(20240611);
    std::vector<std::uint64_t> words(kBlockSize / 8);
    const std::string_view header("PCD9DXT1\x00\x08\x00\x00....\x40\x00\x40\x00\x00\x00\x00\x06",
                                  24);
    for (int p = 0; p < kPartCount; ++p) {
      OutputFile out(ArchiveSetPaths(archivePath()).part(p));
      for (std::uint64_t start = 0; start < kPartSize; start += kBlockSize) {
        for (auto& word : words) word = random();
        auto* bytes = reinterpret_cast<char*>(words.data());
        // Resources at a steady spacing through the whole part, at every chunk offset.
        for (std::uint64_t at =
                 (start + kResourceSpacing - 1) / kResourceSpacing * kResourceSpacing;
             at + header.size() <= start + kBlockSize; at += kResourceSpacing) {
          std::copy(header.begin(), header.end(), bytes + (at - start));
        }
        out.Write(AsBytes(std::string_view(bytes, kBlockSize)));
      }
      out.Commit();
    }
  }

  std::filesystem::path archivePath() const { return ArchivePathOf(folder_.path()); }
  static std::int64_t totalBytes() { return static_cast<std::int64_t>(kPartCount * kPartSize); }

 private:
  bench::BenchFolder folder_{"scan", kPartCount* kPartSize};
};

const BenchArchive& Archive() {
  static const BenchArchive archive;
  return archive;
}

void BM_ScanArchiveSet(benchmark::State& state) {
  const auto archivePath = Archive().archivePath();
  SilentServices services;
  std::int32_t count = 0;
  for (auto _ : state) {
    TextureIndex index;  // a first opening: the index grows from nothing
    ScanArchiveSet(archivePath, index, services);
    count = index.count();
  }
  state.counters["records"] = count;
  state.SetBytesProcessed(state.iterations() * BenchArchive::totalBytes());
}

// What `dd bs=4M of=/dev/null` does: read every part once in 4 MiB blocks.
void BM_PlainRead4MiB(benchmark::State& state) {
  const auto archivePath = Archive().archivePath();
  PageAlignedBuffer buffer(kBlockSize);
  for (auto _ : state) {
    for (int p = 0; p < kPartCount; ++p) {
      const auto part = OpenFile(ArchiveSetPaths(archivePath).part(p), OpenMode::kRead);
      for (std::uint64_t at = 0; part->ReadAt(at, buffer.span) == kBlockSize; at += kBlockSize) {
      }
      benchmark::DoNotOptimize(buffer.bytes[0]);
    }
  }
  state.SetBytesProcessed(state.iterations() * BenchArchive::totalBytes());
}

// The straightforward reading: one 2048-byte read and one search per chunk.
void BM_NaiveChunkScan(benchmark::State& state) {
  const auto archivePath = Archive().archivePath();
  PageAlignedBuffer buffer(static_cast<std::size_t>(kScanChunkSize));
  const std::string_view magic(kResourceMagic.data(), kResourceMagic.size());
  std::int64_t found = 0;
  for (auto _ : state) {
    found = 0;
    for (int p = 0; p < kPartCount; ++p) {
      const auto part = OpenFile(ArchiveSetPaths(archivePath).part(p), OpenMode::kRead);
      std::size_t got;
      for (std::uint64_t at = 0; (got = part->ReadAt(at, buffer.span)) > 0; at += got) {
        found += AsChars(buffer.span.first(got)).find(magic) != std::string_view::npos;
      }
    }
    benchmark::DoNotOptimize(found);
  }
  state.counters["records"] = static_cast<double>(found);
  state.SetBytesProcessed(state.iterations() * BenchArchive::totalBytes());
}

// The magic search alone, at each level, over one piece of random bytes with a
// resource every few KiB that stays in the core's cache, as the scan's pieces
// do: what the search adds to the reading.
void BM_MagicSearchPiece(benchmark::State& state) {
  const auto levels = AvailableMagicSearchLevels();
  if (static_cast<std::size_t>(state.range(0)) >= levels.size()) {
    state.SkipWithError("this processor has no such level");
    return;
  }
  const MagicSearchLevel level = levels[static_cast<std::size_t>(state.range(0))];
  std::vector<std::byte> piece(std::size_t{256} << 10);
  std::mt19937 random(11);
  for (std::byte& b : piece) b = static_cast<std::byte>(random());
  for (std::size_t at = 100; at + kResourceMagic.size() <= piece.size(); at += kResourceSpacing) {
    std::copy_n(reinterpret_cast<const std::byte*>(kResourceMagic.data()), kResourceMagic.size(),
                piece.begin() + static_cast<std::ptrdiff_t>(at));
  }
  std::vector<std::size_t> hits;
  for (auto _ : state) {
    FindWindowMagics(piece, hits, level);
    benchmark::DoNotOptimize(hits.data());
  }
  state.SetLabel(std::to_string(hits.size()) + " hits, level " + std::to_string(state.range(0)));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(piece.size()));
}

// The plain read runs first so that the set is in the page cache for all three.
BENCHMARK(BM_PlainRead4MiB)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ScanArchiveSet)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_NaiveChunkScan)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_MagicSearchPiece)->DenseRange(0, 3);

}  // namespace
