// EXTRACT ALL of 10,000 small textures (64x64 DXT1, 2 KiB of pixels each) from a
// warm archive against, side by side in the same run, a plain loop that writes
// the same files' bytes with open/write/close. Compare the times: the batch
// should take at most twice as long as the plain loop.
//
// Then the batch on one thread against the batch with files made ahead on every
// core (threads 0), for the small textures and for 50 of 4 MiB (2048x2048 DXT5),
// as DDS files, in the raw layout and as PNG pictures, each into an emptied
// folder; the large DDS files also on 2, 4 and 8 threads. The textures of 16,
// 64 and 256 KiB show where writing copies on workers starts to pay (the batch
// writes shorter copies at their turn). Compare the medians of each pair:
//   sarkvane_bench --benchmark_filter=Threads --benchmark_repetitions=5
//     --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_folder.h"
#include "common/file_io.h"
#include "export/extract_commands.h"
#include "formats/header_synthesis.h"
#include "index/archive_set.h"
#include "index/fixed_dialogs.h"
#include "index/resource_header.h"
#include "index/texture_record.h"
#include "index/window_services.h"
#include "silent_services.h"

namespace {

using namespace sarkvane;

constexpr std::int32_t kTextureCount = 10'000;
constexpr std::int32_t kPixelLength = 2048;  // a 64x64 DXT1 top level
constexpr std::uint8_t kMipByte = 0;

constexpr std::int32_t kLargeCount = 50;
constexpr std::int16_t kLargeSide = 2048;  // DXT5: 4 MiB of blocks

// What a set takes at the most: its part, the plain loop's files and a batch
// of PNG files (four bytes a texel), or of DDS files only, and a few file
// system blocks a file.
enum class Batches { kPng, kDdsOnly };
constexpr std::uint64_t ArchiveBytes(std::int32_t count, std::int16_t side, Batches batches) {
  const std::uint64_t texels =
      std::uint64_t{static_cast<std::uint16_t>(side)} * static_cast<std::uint16_t>(side);
  const std::uint64_t perTexel = batches == Batches::kPng ? 5 : 2;
  return static_cast<std::uint64_t>(count) * (texels * perTexel + 12 * 1024);
}
constexpr std::int32_t MidCount(std::int16_t side) { return (64 << 20) / (side * side); }
const bench::SpaceNeed kExportSpace("export",
                                    ArchiveBytes(kTextureCount, 64, Batches::kPng) +
                                        ArchiveBytes(kLargeCount, kLargeSide, Batches::kPng) +
                                        ArchiveBytes(MidCount(128), 128, Batches::kDdsOnly) +
                                        ArchiveBytes(MidCount(256), 256, Batches::kDdsOnly) +
                                        ArchiveBytes(MidCount(512), 512, Batches::kDdsOnly));

// One part with the textures back to back and the index a scan would make of it;
// removed at exit.
class BenchArchive {
 public:
  BenchArchive(const char* type = "DXT1", std::int32_t count = kTextureCount,
               std::int16_t side = 64, Batches batches = Batches::kPng)
      : root_("export", ArchiveBytes(count, side, batches)) {
    const std::int32_t pixelLength = static_cast<std::int32_t>(DdsTopLevelSize(type, side, side));
    std::filesystem::create_directories(root_ / "set");
    std::filesystem::create_directories(root_ / "batch");
    std::filesystem::create_directories(root_ / "plain");

    Bytes part;
    index.reset();
    std::mt19937 random(7);
    for (std::int32_t k = 1; k <= count; ++k) {
      ResourceHeader header;
      for (std::size_t i = 0; i < 4; ++i) header.bytes[i] = static_cast<std::byte>(type[i]);
      PutI32(header.bytes, header_offset::kLength, pixelLength);
      PutI16(header.bytes, header_offset::kWidth, side);
      PutI16(header.bytes, header_offset::kHeight, side);
      PutU8(header.bytes, header_offset::kMipByte, kMipByte);
      const std::size_t magicOffset = part.size();
      const ByteSpan magic =
          AsBytes(std::string_view(kResourceMagic.data(), kResourceMagic.size()));
      part.insert(part.end(), magic.begin(), magic.end());
      part.insert(part.end(), header.bytes.begin(), header.bytes.end());
      // Small textures get a pattern, large ones blocks of noise, as a picture's would compress.
      for (std::int32_t i = 0; i < pixelLength; ++i) {
        part.push_back(static_cast<std::byte>(count == kTextureCount ? k + i : random()));
      }

      TextureRecord& record = index.record(index.append());
      ApplyHeaderToRecord(header, record);
      record.headerPos = static_cast<std::int32_t>(magicOffset + 5);
      record.capacity = record.length;
      record.name = MakeListName(k, header.formatBytes(), header.format());

      // What the plain loop writes: the same bytes the batch produces.
      if (count == kTextureCount) {
        Bytes file = MakeDdsHeader(type, side, side, kMipByte);
        file.insert(file.end(), part.end() - pixelLength, part.end());
        plainFiles.push_back(
            {root_ / "plain" / std::string(record.name.trimmed()), std::move(file)});
      }
    }
    OutputFile out(ArchivePathOf(root_ / "set"));
    out.Write(part);
    out.Commit();
  }

  std::filesystem::path archiveFolder() const { return root_ / "set"; }
  std::filesystem::path batchFolder() const { return root_ / "batch"; }

  struct PlainFile {
    std::filesystem::path path;
    Bytes bytes;
  };
  TextureIndex index;
  std::vector<PlainFile> plainFiles;

 private:
  bench::BenchFolder root_;
};

BenchArchive& Archive() {
  static BenchArchive archive;
  return archive;
}

BenchArchive& LargeArchive() {
  static BenchArchive archive("DXT5", kLargeCount, kLargeSide);
  return archive;
}

// A batch with state.range(0) threads (0: one per core) into a folder emptied
// before each run, so that every run creates its files afresh.
template <BatchSummary (*batch)(BenchArchive&, BatchExportState&, Dialogs&, WindowServices&)>
void RunWithThreads(benchmark::State& state, BenchArchive& archive, std::int32_t count) {
  bench::SilentServices services;
  FixedFolderDialogs dialogs(archive.batchFolder());
  BatchExportState exportState;
  exportState.threads = static_cast<std::int32_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(archive.batchFolder());
    std::filesystem::create_directories(archive.batchFolder());
    state.ResumeTiming();
    const BatchSummary summary = batch(archive, exportState, dialogs, services);
    if (summary.written != count) state.SkipWithError("not every texture was written");
  }
  state.SetItemsProcessed(state.iterations() * count);
}

BatchSummary AllConverted(BenchArchive& archive, BatchExportState& state, Dialogs& dialogs,
                          WindowServices& services) {
  return ExtractAll(extract_mode::kAll, archive.index, archive.archiveFolder(), state, dialogs,
                    services);
}

BatchSummary AllRaw(BenchArchive& archive, BatchExportState& state, Dialogs& dialogs,
                    WindowServices& services) {
  return ExtractAllAsRaw(archive.index, archive.archiveFolder(), state, dialogs, services);
}

BatchSummary AllAsPng(BenchArchive& archive, BatchExportState& state, Dialogs& dialogs,
                      WindowServices& services) {
  return ExtractAllAsPng(extract_mode::kAll, archive.index, archive.archiveFolder(), state, dialogs,
                         services);
}

void BM_SmallDdsThreads(benchmark::State& state) {
  RunWithThreads<AllConverted>(state, Archive(), kTextureCount);
}
BENCHMARK(BM_SmallDdsThreads)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SmallPngThreads(benchmark::State& state) {
  RunWithThreads<AllAsPng>(state, Archive(), kTextureCount);
}
BENCHMARK(BM_SmallPngThreads)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LargeDdsThreads(benchmark::State& state) {
  RunWithThreads<AllConverted>(state, LargeArchive(), kLargeCount);
}
BENCHMARK(BM_LargeDdsThreads)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_LargeRawThreads(benchmark::State& state) {
  RunWithThreads<AllRaw>(state, LargeArchive(), kLargeCount);
}
BENCHMARK(BM_LargeRawThreads)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// Textures of 16, 64 and 256 KiB (DXT5, 128, 256 and 512 texels wide), 64 MiB in all.
template <std::int16_t side>
void BM_MidDdsThreads(benchmark::State& state) {
  constexpr std::int32_t count = MidCount(side);
  static BenchArchive archive("DXT5", count, side, Batches::kDdsOnly);
  RunWithThreads<AllConverted>(state, archive, count);
}
BENCHMARK(BM_MidDdsThreads<128>)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MidDdsThreads<256>)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MidDdsThreads<512>)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LargePngThreads(benchmark::State& state) {
  RunWithThreads<AllAsPng>(state, LargeArchive(), kLargeCount);
}
BENCHMARK(BM_LargePngThreads)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExtractAll(benchmark::State& state) {
  BenchArchive& archive = Archive();
  bench::SilentServices services;
  FixedFolderDialogs dialogs(archive.batchFolder());
  BatchExportState exportState;
  for (auto _ : state) {
    const BatchSummary summary = ExtractAll(
        extract_mode::kAll, archive.index, archive.archiveFolder(), exportState, dialogs, services);
    if (summary.written != kTextureCount) state.SkipWithError("not every texture was written");
  }
  state.SetItemsProcessed(state.iterations() * kTextureCount);
}
BENCHMARK(BM_ExtractAll)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainOpenWriteClose(benchmark::State& state) {
  BenchArchive& archive = Archive();
  for (auto _ : state) {
    for (const auto& file : archive.plainFiles) {
      std::FILE* out = std::fopen(file.path.c_str(), "wb");
      if (out == nullptr ||
          std::fwrite(file.bytes.data(), 1, file.bytes.size(), out) != file.bytes.size()) {
        state.SkipWithError("plain write failed");
      }
      if (out != nullptr) std::fclose(out);
    }
  }
  state.SetItemsProcessed(state.iterations() * kTextureCount);
}
BENCHMARK(BM_PlainOpenWriteClose)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
