// Loading a cache of 100,000 records against, side by side in the same run, a
// plain read of the same file: the load should cost little more than the read.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>

#include "bench_folder.h"
#include "common/file_io.h"
#include "index/archive_set.h"
#include "index/index_cache.h"
#include "index/texture_record.h"
#include "silent_services.h"

namespace {

using namespace sarkvane;

constexpr std::int32_t kRecords = 100000;
// The cache and its part 000, with room to spare.
constexpr std::uint64_t kCacheBytes = std::uint64_t{kRecords} * 256;
const bench::SpaceNeed kCacheSpace("cache", kCacheBytes);

using bench::SilentServices;

// A cache of kRecords records in a folder of its own, removed at exit.
class BenchCache {
 public:
  BenchCache() {
    OutputFile(archivePath()).Commit();  // the set's part 000, which the save locks
    TextureIndex index;
    index.reset();
    for (std::int32_t r = 1; r <= kRecords; ++r) {
      TextureRecord& record = index.record(index.append());
      record.headerPos = 5 + 4096 * r;
      record.length = record.capacity = 4000;
      record.name = MakeListName(r, {'D', 'X', 'T', '1'}, 827611204);
      record.type = FixedText<4>("DXT1");
      record.part = r / 20000;
    }
    if (!SaveIndexCache(archivePath(), index)) throw FileError("cannot write the cache");
  }
  std::filesystem::path archivePath() const { return ArchivePathOf(folder_.path()); }

 private:
  bench::BenchFolder folder_{"cache", kCacheBytes};
};

const BenchCache& Cache() {
  static const BenchCache cache;
  return cache;
}

void BM_LoadIndexCache(benchmark::State& state) {
  const auto archivePath = Cache().archivePath();
  SilentServices services;
  TextureIndex index;
  for (auto _ : state) {
    if (!LoadIndexCache(archivePath, index, services)) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(index.count());
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_ReadCacheFile(benchmark::State& state) {
  const auto path = ArchiveSetPaths(Cache().archivePath()).cache();
  for (auto _ : state) {
    const Bytes bytes = ReadWholeFile(path, CacheFileSize(kMostCacheRecords));
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

BENCHMARK(BM_ReadCacheFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadIndexCache)->Unit(benchmark::kMillisecond);

}  // namespace
