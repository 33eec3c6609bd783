// Our DXT1 and DXT5 image decoders against libsquish's decompressor on the same
// 1024x1024 data, single-threaded, in the same run. The blocks are random, so
// both colour modes (and both DXT5 alpha modes) come in unpredictable order:
// the hard case for branches.
//
// libsquish is measured two ways:
//  - squish::DecompressImage, the library's image decompressor. Debian builds
//    it with OpenMP, so OpenMP is held to one thread here;
//  - squish::Decompress block by block, each 4x4 tile copied into the image
//    with memcpy: the fastest single-threaded use of the library.
// BM_DecodeSpeedup interleaves the three on every iteration and reports the
// ratios as counters: image_over_ours and blocks_over_ours (goal: >= 3).
#include <benchmark/benchmark.h>
#include <squish.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "preview/dxt_decode.h"

// libgomp comes with libsquish; a weak reference finds it without linking it.
extern "C" void omp_set_num_threads(int) __attribute__((weak));

namespace {

using namespace sarkvane;

constexpr std::uint32_t kSide = 1024;

const Bytes& RandomBlocks(BlockFormat format) {
  static const auto make = [](BlockFormat f) {
    Bytes blocks(BlockImageSize(f, kSide, kSide));
    std::mt19937 random(7);
    for (auto& b : blocks) b = static_cast<std::byte>(random());
    return blocks;
  };
  static const Bytes dxt1 = make(BlockFormat::kDxt1);
  static const Bytes dxt5 = make(BlockFormat::kDxt5);
  return format == BlockFormat::kDxt1 ? dxt1 : dxt5;
}

int SquishFlags(BlockFormat format) { return format == BlockFormat::kDxt1 ? squish::kDxt1 : squish::kDxt5; }

void DecodeOurs(BlockFormat format, std::vector<std::uint8_t>& rgba) {
  DecodeBlockImage(format, kSide, kSide, RandomBlocks(format), rgba);
}

void DecodeSquishImage(BlockFormat format, std::vector<std::uint8_t>& rgba) {
  if (omp_set_num_threads != nullptr) omp_set_num_threads(1);
  squish::DecompressImage(rgba.data(), kSide, kSide, RandomBlocks(format).data(), SquishFlags(format));
}

void DecodeSquishBlocks(BlockFormat format, std::vector<std::uint8_t>& rgba) {
  const int flags = SquishFlags(format);
  const std::size_t blockSize = BlockSize(format);
  const std::byte* block = RandomBlocks(format).data();
  const std::size_t pitch = 4 * kSide;
  for (std::uint32_t y = 0; y < kSide; y += 4) {
    for (std::uint32_t x = 0; x < kSide; x += 4, block += blockSize) {
      std::uint8_t tile[64];
      squish::Decompress(tile, block, flags);
      std::uint8_t* out = rgba.data() + y * pitch + 4 * x;
      for (int row = 0; row < 4; ++row) std::memcpy(out + row * pitch, tile + 16 * row, 16);
    }
  }
}

template <void (*Decode)(BlockFormat, std::vector<std::uint8_t>&)>
void BM_Decode(benchmark::State& state) {
  const auto format = static_cast<BlockFormat>(state.range(0));
  std::vector<std::uint8_t> rgba(4 * kSide * kSide);
  for (auto _ : state) {
    Decode(format, rgba);
    benchmark::DoNotOptimize(rgba.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide);  // pixels
}

#define SARKVANE_DECODE_BENCHMARK(function, name)     \
  BENCHMARK(BM_Decode<function>)                      \
      ->Name(name)                                    \
      ->ArgName("dxt1_0_dxt5_2")                      \
      ->Arg(static_cast<int>(BlockFormat::kDxt1))     \
      ->Arg(static_cast<int>(BlockFormat::kDxt5))     \
      ->Unit(benchmark::kMillisecond)
SARKVANE_DECODE_BENCHMARK(DecodeOurs, "BM_DecodeOurs");
SARKVANE_DECODE_BENCHMARK(DecodeSquishImage, "BM_DecodeSquishImage");
SARKVANE_DECODE_BENCHMARK(DecodeSquishBlocks, "BM_DecodeSquishBlocks");

void BM_DecodeSpeedup(benchmark::State& state) {
  const auto format = static_cast<BlockFormat>(state.range(0));
  std::vector<std::uint8_t> ours(4 * kSide * kSide), image(ours.size()), blocks(ours.size());
  using Clock = std::chrono::steady_clock;
  Clock::duration oursTime{}, imageTime{}, blocksTime{};
  const auto timed = [](auto decode, BlockFormat f, std::vector<std::uint8_t>& out, Clock::duration& total) {
    const auto start = Clock::now();
    decode(f, out);
    total += Clock::now() - start;
    benchmark::DoNotOptimize(out.data());
  };
  for (auto _ : state) {
    timed(DecodeOurs, format, ours, oursTime);
    timed(DecodeSquishImage, format, image, imageTime);
    timed(DecodeSquishBlocks, format, blocks, blocksTime);
  }
  if (ours != image || ours != blocks) state.SkipWithError("the decoders disagree");
  const auto ratio = [&](Clock::duration theirs) {
    return std::chrono::duration<double>(theirs).count() / std::chrono::duration<double>(oursTime).count();
  };
  state.counters["image_over_ours"] = ratio(imageTime);
  state.counters["blocks_over_ours"] = ratio(blocksTime);
}
BENCHMARK(BM_DecodeSpeedup)
    ->ArgName("dxt1_0_dxt5_2")
    ->Arg(static_cast<int>(BlockFormat::kDxt1))
    ->Arg(static_cast<int>(BlockFormat::kDxt5))
    ->Unit(benchmark::kMillisecond);

}  // namespace
