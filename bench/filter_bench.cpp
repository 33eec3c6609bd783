// The list's filter over 100,000 records, side by side with the least any
// filter does (one search for the word in every trimmed name). Goal: a query
// takes well under one frame of 16 ms; the counter frame_share is the measured
// time over 16 ms, and filter_over_name_search is read from the two rows.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "index/texture_filter.h"

namespace {

using namespace sarkvane;

constexpr std::int32_t kRecords = 100000;
constexpr double kFrameSeconds = 0.016;

// Names, types and sizes as a large archive set has them.
const TextureIndex& LargeIndex() {
  static const TextureIndex index = [] {
    TextureIndex built;
    built.reset();
    built.reserve(kRecords + 1);
    static constexpr const char* kTypes[] = {"DXT1", "DXT3", "DXT5", "\x15", "\x18", "DXT2"};
    static constexpr const char* kExtensions[] = {".dds", ".dds", ".dds", ".tga", ".shp", ".raw"};
    for (std::int32_t k = 1; k <= kRecords; ++k) {
      TextureRecord& record = built.record(built.append());
      const int kind = k % 6;
      record.name.assign(std::to_string(k) + kExtensions[kind]);
      record.type.assign(kTypes[kind]);
      record.width = static_cast<std::int16_t>(16 << (k % 8));
      record.height = static_cast<std::int16_t>(16 << ((k / 8) % 8));
    }
    return built;
  }();
  return index;
}

void ReportFrameShare(benchmark::State& state) {
  state.counters["frame_share"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kFrameSeconds,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Filter(benchmark::State& state, const char* query) {
  const TextureIndex& index = LargeIndex();
  std::size_t found = 0;
  for (auto _ : state) {
    auto matches = MatchingRecords(index, query);
    found = matches.size();
    benchmark::DoNotOptimize(matches.data());
  }
  state.counters["matches"] = static_cast<double>(found);
  ReportFrameShare(state);
}
BENCHMARK_CAPTURE(BM_Filter, dxt5, "dxt5")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Filter, digits_12, "12")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Filter, size_512x512, "512x512")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Filter, two_words, "dxt5 256x")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Filter, no_match, "zzzzz")->Unit(benchmark::kMillisecond);

void BM_NameSearchAlone(benchmark::State& state) {
  const TextureIndex& index = LargeIndex();
  for (auto _ : state) {
    std::int32_t found = 0;
    for (std::int32_t k = 1; k <= index.count(); ++k) {
      found += index.record(k).name.trimmed().find("12") != std::string_view::npos;
    }
    benchmark::DoNotOptimize(found);
  }
  ReportFrameShare(state);
}
BENCHMARK(BM_NameSearchAlone)->Unit(benchmark::kMillisecond);

}  // namespace
