// REPLACE of a 4 MiB texture (journal, part, cache record, each flushed), side
// by side in the same run with a plain flushed write of 4 MiB into the same part
// at the same place, in a 1.5 GiB part (sparse but for the resource) and in an
// 8 MiB one: the journaled replacement should stay within twice the plain
// write, whatever the size of the part. The journal's file steps alone are
// measured beside them. Set TMPDIR to measure on another disk.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>

#include "bench_folder.h"
#include "common/file_io.h"
#include "import/replace_texture.h"
#include "index/archive_set.h"
#include "index/index_cache.h"
#include "index/resource_header.h"
#include "index/texture_record.h"
#include "index/window_services.h"
#include "silent_services.h"

namespace {

using namespace sarkvane;

constexpr std::size_t kPixelLength = std::size_t{4} << 20;
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// The resource, its source, its kept original and the journal, with room to spare.
constexpr std::uint64_t kReplaceBytes = 8 * kPixelLength;
const bench::SpaceNeed kReplaceSpace("replace", kReplaceBytes);

// A folder with one part of partSize bytes, sparse but for one DXT1 resource of
// 4 MiB in its middle, the index a scan makes of it, and a DDS file that fits
// the resource exactly. Removed when the benchmark ends.
class BenchSet {
 public:
  explicit BenchSet(std::uint64_t partSize) {
    archivePath = ArchivePathOf(folder_.path());
    source = folder_ / "source.dds";

    ResourceHeader header;
    for (std::size_t i = 0; i < 4; ++i) header.bytes[i] = static_cast<std::byte>("DXT1"[i]);
    PutI32(header.bytes, header_offset::kLength, static_cast<std::int32_t>(kPixelLength));
    PutI16(header.bytes, header_offset::kWidth, 2048);
    PutI16(header.bytes, header_offset::kHeight, 4096);
    Bytes resource(kResourceMagic.size() + kResourceHeaderSize + kPixelLength, std::byte{0x5A});
    std::copy(kResourceMagic.begin(), kResourceMagic.end(),
              reinterpret_cast<char*>(resource.data()));
    std::copy(header.bytes.begin(), header.bytes.end(), resource.begin() + 4);

    const std::uint64_t magicOffset = partSize / 2;
    OpenFile(archivePath, OpenMode::kReadWriteCreate).reset();
    std::filesystem::resize_file(archivePath, partSize);
    auto part = OpenFile(archivePath, OpenMode::kReadWrite);
    part->WriteAt(magicOffset, resource);
    part->Flush();
    pixelOffset = magicOffset + 4 + kResourceHeaderSize;

    index.reset();
    TextureRecord& record = index.record(index.append());
    ApplyHeaderToRecord(header, record);
    record.headerPos = static_cast<std::int32_t>(magicOffset + 5);
    record.capacity = record.length;
    record.name = MakeListName(1, header.formatBytes(), header.format());

    Bytes dds(128 + kPixelLength, std::byte{0xA5});
    PutU32(dds, 0, 0x20534444);  // "DDS "
    PutU32(dds, 4, 124);         // the header's size
    PutU32(dds, 12, 4096);
    PutU32(dds, 16, 2048);
    PutU32(dds, 28, 1);
    for (std::size_t i = 0; i < 4; ++i) dds[84 + i] = static_cast<std::byte>("DXT1"[i]);
    OutputFile out(source);
    out.Write(dds);
    out.Commit();
    pixels = Bytes(kPixelLength, std::byte{0xC3});
    // Every replacement then rewrites one record of an existing cache.
    WriteIndexCacheFile(archivePath, index);
  }

  std::filesystem::path archivePath, source;
  std::uint64_t pixelOffset = 0;
  TextureIndex index;
  Bytes pixels;

 private:
  bench::BenchFolder folder_{"replace", kReplaceBytes};
};

// Argument: the part's size in MiB.
void BM_ReplaceTexture(benchmark::State& state) {
  BenchSet set(static_cast<std::uint64_t>(state.range(0)) * kMiB);
  bench::SilentServices services;
  for (auto _ : state) {
    const ReplaceOutcome outcome =
        ReplaceTexture(set.index, set.archivePath, 1, set.source, services).outcome;
    if (outcome != ReplaceOutcome::kDone) state.SkipWithError("the replacement did not finish");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPixelLength));
}

// The same 4 MiB written at the same place by hand: open, one write, flush.
void BM_PlainWrite(benchmark::State& state) {
  BenchSet set(static_cast<std::uint64_t>(state.range(0)) * kMiB);
  for (auto _ : state) {
    auto part = OpenFile(set.archivePath, OpenMode::kReadWrite);
    part->WriteAt(set.pixelOffset, set.pixels);
    part->Flush();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPixelLength));
}

// The file steps of a journaled replacement and nothing else (no reading, no
// checksum, no checks): the floor that the journal's durability costs on this
// disk, to tell the implementation's own cost from the protocol's.
void BM_JournalStepsAlone(benchmark::State& state) {
  BenchSet set(static_cast<std::uint64_t>(state.range(0)) * kMiB);
  const std::filesystem::path journal = set.archivePath.parent_path() / "steps.journal";
  const Bytes record(50, std::byte{0x11});
  for (auto _ : state) {
    CreateNewFileExclusive(journal);
    {
      auto file = OpenFile(journal, OpenMode::kReadWrite);
      file->WriteAt(0, set.pixels);
      file->Flush();
    }
    FlushFolder(journal.parent_path());
    {
      auto part = OpenFile(set.archivePath, OpenMode::kReadWrite);
      part->WriteAt(set.pixelOffset, set.pixels);
      part->Flush();
      auto cache = OpenFile(ArchiveSetPaths(set.archivePath).cache(), OpenMode::kReadWrite);
      cache->WriteAt(CacheRecordOffset(1), record);
      cache->Flush();
    }
    RemoveFile(journal);
    FlushFolder(journal.parent_path());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPixelLength));
}

// Each replacement case is followed at once by the bare steps and the plain
// write, so that the three run side by side under the same conditions.
const bool kRegistered = [] {
  for (std::int64_t partMiB : {1536, 8}) {
    for (auto [name, function] : {std::pair{"BM_ReplaceTexture", &BM_ReplaceTexture},
                                  std::pair{"BM_JournalStepsAlone", &BM_JournalStepsAlone},
                                  std::pair{"BM_PlainWrite", &BM_PlainWrite}}) {
      benchmark::RegisterBenchmark(name, function)
          ->ArgNames({"part_MiB"})
          ->Arg(partMiB)
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  return true;
}();

}  // namespace
