// Writing a folder back against the same replacements made one by one, side by
// side in one run, and a dry run of a large folder against exporting it.
//
// - BM_ReplaceFolder/1000 against BM_SingleReplaces/1000: 1,000 small DXT1
//   textures written back from a folder, against 1,000 REPLACE calls on the
//   same index in the same process. Both keep every original (the store is
//   emptied between rounds) and flush everything: the folder should cost at
//   most twice the single calls, since it reopens no index and rewrites no
//   whole cache.
// - BM_ReplaceFolderDryRun/10000 against BM_ExportFolder/10000: checking a
//   folder of 10,000 textures should take less time than exporting them.
// Set TMPDIR to measure on another disk: on a memory file system (TMPDIR=/dev/shm)
// the flushes cost nothing and the ratio is that of the work alone; on a disk
// that other programs flush to at the same time the real times scatter widely.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "bench_folder.h"
#include "common/file_io.h"
#include "export/extract_commands.h"
#include "import/replace_all.h"
#include "import/replace_texture.h"
#include "index/archive_set.h"
#include "index/fixed_dialogs.h"
#include "index/index_cache.h"
#include "index/originals_store.h"
#include "index/resource_header.h"
#include "silent_services.h"

namespace {

using namespace sarkvane;

constexpr std::int32_t kPixelLength = 512;  // a 32 x 32 DXT1 top level

// A set's part, its pack, its export and its kept originals take a few blocks
// of the file system per texture.
constexpr std::uint64_t FolderSetBytes(std::int32_t count) {
  return std::uint64_t{16} * 1024 * static_cast<std::uint64_t>(count);
}
const bench::SpaceNeed kReplaceAllSpace("replace-all",
                                        FolderSetBytes(1000) + FolderSetBytes(10000));

// One part of count textures back to back, its cache, and a folder with one
// DDS file per texture (other pixels, the same size); removed at exit.
class FolderSet {
 public:
  explicit FolderSet(std::int32_t count)
      : root_("replace-all", FolderSetBytes(count)), count_(count) {
    std::filesystem::create_directories(root_ / "set");
    std::filesystem::create_directories(pack());
    std::filesystem::create_directories(root_ / "export");
    Bytes part;
    index.reset();
    for (std::int32_t k = 1; k <= count; ++k) {
      ResourceHeader header;
      for (std::size_t i = 0; i < 4; ++i) header.bytes[i] = static_cast<std::byte>("DXT1"[i]);
      PutI32(header.bytes, header_offset::kLength, kPixelLength);
      PutI16(header.bytes, header_offset::kWidth, 32);
      PutI16(header.bytes, header_offset::kHeight, 32);
      const std::size_t magicOffset = part.size();
      for (char c : kResourceMagic) part.push_back(static_cast<std::byte>(c));
      part.insert(part.end(), header.bytes.begin(), header.bytes.end());
      part.insert(part.end(), kPixelLength, static_cast<std::byte>(k));

      TextureRecord& record = index.record(index.append());
      ApplyHeaderToRecord(header, record);
      record.headerPos = static_cast<std::int32_t>(magicOffset + 5);
      record.capacity = record.length;
      record.name = MakeListName(k, header.formatBytes(), header.format());

      Bytes dds(128 + kPixelLength, static_cast<std::byte>(k * 7));
      PutU32(dds, 0, 0x20534444);  // "DDS "
      PutU32(dds, 4, 124);
      PutU32(dds, 12, 32);
      PutU32(dds, 16, 32);
      PutU32(dds, 28, 1);
      PutU32(dds, 76, 32);  // the pixel format's size
      PutU32(dds, 80, 4);   // its flags: a four-character code
      for (std::size_t i = 0; i < 4; ++i) dds[84 + i] = static_cast<std::byte>("DXT1"[i]);
      OutputFile out(source(k));
      out.Write(dds);
      out.Commit();
    }
    OutputFile out(archivePath());
    out.Write(part);
    out.Commit();
    WriteIndexCacheFile(archivePath(), index);
  }

  std::filesystem::path archivePath() const { return ArchivePathOf(root_ / "set"); }
  std::filesystem::path pack() const { return root_ / "pack"; }
  std::filesystem::path exportFolder() const { return root_ / "export"; }
  std::filesystem::path source(std::int32_t k) const {
    return pack() / (std::to_string(k) + ".dds");
  }
  std::int32_t count() const { return count_; }
  void ForgetOriginals() const {
    std::filesystem::remove_all(ArchiveSetPaths(archivePath()).originals());
  }

  TextureIndex index;

 private:
  bench::BenchFolder root_;
  std::int32_t count_;
};

FolderSet& SetOf(std::int32_t count) {
  static std::map<std::int32_t, std::unique_ptr<FolderSet>> sets;
  auto& set = sets[count];
  if (!set) set = std::make_unique<FolderSet>(count);
  return *set;
}

void BM_ReplaceFolder(benchmark::State& state) {
  FolderSet& set = SetOf(static_cast<std::int32_t>(state.range(0)));
  bench::SilentServices services;
  for (auto _ : state) {
    state.PauseTiming();
    set.ForgetOriginals();
    state.ResumeTiming();
    const FolderReport report =
        ReplaceFromFolder(set.index, set.archivePath(), set.pack(), false, services);
    if (!report.allWent()) state.SkipWithError("not every texture went in");
  }
  state.SetItemsProcessed(state.iterations() * set.count());
}
BENCHMARK(BM_ReplaceFolder)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SingleReplaces(benchmark::State& state) {
  FolderSet& set = SetOf(static_cast<std::int32_t>(state.range(0)));
  bench::SilentServices services;
  for (auto _ : state) {
    state.PauseTiming();
    set.ForgetOriginals();
    state.ResumeTiming();
    for (std::int32_t k = 1; k <= set.count(); ++k) {
      if (ReplaceTexture(set.index, set.archivePath(), k, set.source(k), services).outcome !=
          ReplaceOutcome::kDone) {
        state.SkipWithError("a replacement failed");
        break;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * set.count());
}
BENCHMARK(BM_SingleReplaces)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReplaceFolderDryRun(benchmark::State& state) {
  FolderSet& set = SetOf(static_cast<std::int32_t>(state.range(0)));
  bench::SilentServices services;
  for (auto _ : state) {
    const FolderReport report =
        ReplaceFromFolder(set.index, set.archivePath(), set.pack(), true, services);
    if (!report.allWent()) state.SkipWithError("not every texture would go in");
  }
  state.SetItemsProcessed(state.iterations() * set.count());
}
BENCHMARK(BM_ReplaceFolderDryRun)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExportFolder(benchmark::State& state) {
  FolderSet& set = SetOf(static_cast<std::int32_t>(state.range(0)));
  bench::SilentServices services;
  FixedFolderDialogs dialogs(set.exportFolder());
  BatchExportState exportState;
  for (auto _ : state) {
    const BatchSummary summary =
        ExtractAll(extract_mode::kAll, set.index, set.archivePath().parent_path(), exportState,
                   dialogs, services);
    if (summary.written != set.count()) state.SkipWithError("not every texture was written");
  }
  state.SetItemsProcessed(state.iterations() * set.count());
}
BENCHMARK(BM_ExportFolder)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
