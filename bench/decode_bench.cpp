// Our DXT1, DXT3 and DXT5 image decoders against other block decoders on the same
// 1024x1024 data, single-threaded, in the same run, on two kinds of data:
//  - random blocks, where both colour modes (and both DXT5 alpha modes) come in
//    unpredictable order: the hard case for branches;
//  - what an encoder really writes: smooth, sharp and noisy pictures encoded
//    by libsquish, where the modes follow the picture.
//
// The peers:
//  - libsquish's decompressor, squish::Decompress block by block with each
//    4x4 tile copied into the image (the fastest single-threaded use of it;
//    its image call runs on OpenMP threads);
//  - bcdec, when the build is pointed at its header with
//    -DSARKVANE_BCDEC_HEADER=/path/to/bcdec.h (it is not part of the project).
//
// BM_DecodeVsPeers interleaves the decoders on every iteration, alternating
// who goes first, and reports PEER_over_ours (the peer's median time over
// ours: above 1 means ours is faster). BM_DecodeThreads reports one thread's
// median time over four threads' and over every core's on textures of 2048 and
// 4096 squared.
#include <benchmark/benchmark.h>
#include <squish.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "image/dxt_decode.h"
#include "image/texture_image.h"

#ifdef SARKVANE_BCDEC_HEADER
#define BCDEC_IMPLEMENTATION
#include SARKVANE_BCDEC_HEADER
#endif

namespace {

using namespace sarkvane;

constexpr std::uint32_t kSide = 1024;

enum class DataKind { kRandom, kSmooth, kSharp, kNoisy };

// A kSide x kSide RGBA picture of the kind asked for.
std::vector<std::uint8_t> Picture(DataKind kind) {
  std::vector<std::uint8_t> rgba(4 * kSide * kSide);
  std::mt19937 random(11);
  std::array<std::array<std::uint8_t, 4>, 256> cellColours;
  for (auto& colour : cellColours) {
    for (auto& channel : colour) channel = static_cast<std::uint8_t>(random());
  }
  for (std::uint32_t y = 0; y < kSide; ++y) {
    for (std::uint32_t x = 0; x < kSide; ++x) {
      std::uint8_t* p = &rgba[4 * (y * kSide + x)];
      switch (kind) {
        case DataKind::kSmooth:  // gradients and slow waves
          p[0] = static_cast<std::uint8_t>(127.5 + 127.5 * std::sin(x / 91.0));
          p[1] = static_cast<std::uint8_t>(y * 255 / (kSide - 1));
          p[2] = static_cast<std::uint8_t>(127.5 + 127.5 * std::cos((x + y) / 143.0));
          p[3] = static_cast<std::uint8_t>(127.5 + 127.5 * std::sin(y / 67.0));
          break;
        case DataKind::kSharp: {  // flat cells of random colours with hard edges and lines
          const auto& colour = cellColours[((y / 13) * 31 + x / 11) % cellColours.size()];
          std::copy(colour.begin(), colour.end(), p);
          if (x % 37 == 0 || y % 29 == 0) p[0] = p[1] = p[2] = 0, p[3] = 255;
          break;
        }
        case DataKind::kNoisy:
        case DataKind::kRandom:
          for (int c = 0; c < 4; ++c) p[c] = static_cast<std::uint8_t>(random());
          break;
      }
    }
  }
  return rgba;
}

int SquishFlags(BlockFormat format) {
  switch (format) {
    case BlockFormat::kDxt1: return squish::kDxt1;
    case BlockFormat::kDxt3: return squish::kDxt3;
    case BlockFormat::kDxt5: return squish::kDxt5;
  }
  return squish::kDxt1;
}

// The picture encoded by libsquish one block at a time (its image call would
// spin OpenMP threads), with its default colour fit.
Bytes Encoded(BlockFormat format, DataKind kind) {
  const std::vector<std::uint8_t> picture = Picture(kind);
  Bytes blocks(BlockImageSize(format, kSide, kSide));
  const std::size_t blockSize = BlockSize(format);
  std::byte* block = blocks.data();
  for (std::uint32_t y = 0; y < kSide; y += 4) {
    for (std::uint32_t x = 0; x < kSide; x += 4, block += blockSize) {
      std::uint8_t tile[64];
      for (int row = 0; row < 4; ++row) {
        std::memcpy(tile + 16 * row, &picture[4 * ((y + row) * kSide + x)], 16);
      }
      squish::Compress(tile, block, SquishFlags(format));
    }
  }
  return blocks;
}

Bytes RandomBlocks(BlockFormat format) {
  Bytes blocks(BlockImageSize(format, kSide, kSide));
  std::mt19937 random(7);
  for (auto& b : blocks) b = static_cast<std::byte>(random());
  return blocks;
}

const Bytes& Blocks(BlockFormat format, DataKind kind) {
  static std::array<std::array<Bytes, 4>, 3> made;
  Bytes& blocks = made[static_cast<int>(format)][static_cast<int>(kind)];
  if (blocks.empty())
    blocks = kind == DataKind::kRandom ? RandomBlocks(format) : Encoded(format, kind);
  return blocks;
}

using Decoder = std::function<void(BlockFormat, const Bytes&, std::vector<std::uint8_t>&)>;

void DecodeOurs(BlockFormat format, const Bytes& blocks, std::vector<std::uint8_t>& rgba) {
  DecodeBlockImage(format, kSide, kSide, blocks, rgba, 1);
}

// Any block decoder of the shape (block, 4x4 RGBA tile at a pitch) over the image.
template <class BlockDecoder>
void DecodeByBlocks(BlockFormat format, const Bytes& blocks, std::vector<std::uint8_t>& rgba,
                    BlockDecoder decodeBlock) {
  const std::size_t blockSize = BlockSize(format);
  const std::byte* block = blocks.data();
  const std::size_t pitch = 4 * kSide;
  for (std::uint32_t y = 0; y < kSide; y += 4) {
    for (std::uint32_t x = 0; x < kSide; x += 4, block += blockSize) {
      decodeBlock(block, rgba.data() + y * pitch + 4 * x, pitch);
    }
  }
}

void DecodeSquishBlocks(BlockFormat format, const Bytes& blocks, std::vector<std::uint8_t>& rgba) {
  const int flags = SquishFlags(format);
  DecodeByBlocks(format, blocks, rgba,
                 [flags](const std::byte* block, std::uint8_t* out, std::size_t pitch) {
                   std::uint8_t tile[64];
                   squish::Decompress(tile, block, flags);
                   for (int row = 0; row < 4; ++row)
                     std::memcpy(out + row * pitch, tile + 16 * row, 16);
                 });
}

#ifdef SARKVANE_BCDEC_HEADER
void DecodeBcdec(BlockFormat format, const Bytes& blocks, std::vector<std::uint8_t>& rgba) {
  if (format == BlockFormat::kDxt1) {
    DecodeByBlocks(format, blocks, rgba,
                   [](const std::byte* block, std::uint8_t* out, std::size_t pitch) {
                     bcdec_bc1(block, out, static_cast<int>(pitch));
                   });
  } else if (format == BlockFormat::kDxt3) {
    DecodeByBlocks(format, blocks, rgba,
                   [](const std::byte* block, std::uint8_t* out, std::size_t pitch) {
                     bcdec_bc2(block, out, static_cast<int>(pitch));
                   });
  } else {
    DecodeByBlocks(format, blocks, rgba,
                   [](const std::byte* block, std::uint8_t* out, std::size_t pitch) {
                     bcdec_bc3(block, out, static_cast<int>(pitch));
                   });
  }
}
#endif

struct Peer {
  const char* counter;
  Decoder decode;
};

// The floor: the output written once, which no decoder can beat.
void WriteOnce(BlockFormat, const Bytes&, std::vector<std::uint8_t>& rgba) {
  std::memset(rgba.data(), 0x5A, rgba.size());
}

std::vector<Peer> Peers() {
  std::vector<Peer> peers{{"squish_blocks_over_ours", DecodeSquishBlocks},
                          {"write_once_over_ours", WriteOnce}};
#ifdef SARKVANE_BCDEC_HEADER
  peers.push_back({"bcdec_over_ours", DecodeBcdec});
#endif
  return peers;
}

using Clock = std::chrono::steady_clock;

// The median of the times taken: a busy machine's stalls do not tip the ratio.
double MedianSeconds(std::vector<Clock::duration> times) {
  std::sort(times.begin(), times.end());
  return times.empty() ? 0 : std::chrono::duration<double>(times[times.size() / 2]).count();
}

void BM_DecodeVsPeers(benchmark::State& state) {
  const auto format = static_cast<BlockFormat>(state.range(0));
  const auto kind = static_cast<DataKind>(state.range(1));
  const Bytes& blocks = Blocks(format, kind);
  const std::vector<Peer> peers = Peers();
  std::vector<std::uint8_t> ours(4 * kSide * kSide), theirs(ours.size());
  std::vector<Clock::duration> oursTimes;
  std::vector<std::vector<Clock::duration>> peerTimes(peers.size());
  const auto timed = [&](const Decoder& decode, std::vector<std::uint8_t>& out,
                         std::vector<Clock::duration>& times) {
    const auto start = Clock::now();
    decode(format, blocks, out);
    times.push_back(Clock::now() - start);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  };
  bool oursFirst = true;
  for (auto _ : state) {
    if (oursFirst) timed(DecodeOurs, ours, oursTimes);
    for (std::size_t p = 0; p < peers.size(); ++p) timed(peers[p].decode, theirs, peerTimes[p]);
    if (!oursFirst) timed(DecodeOurs, ours, oursTimes);
    oursFirst = !oursFirst;
  }
  DecodeSquishBlocks(format, blocks, theirs);
  if (ours != theirs) state.SkipWithError("our decoder and libsquish's disagree");
  for (std::size_t p = 0; p < peers.size(); ++p) {
    state.counters[peers[p].counter] = MedianSeconds(peerTimes[p]) / MedianSeconds(oursTimes);
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide);  // pixels, ours and the peers'
}
BENCHMARK(BM_DecodeVsPeers)
    ->ArgNames({"dxt1_0_dxt3_1_dxt5_2", "random_smooth_sharp_noisy"})
    ->ArgsProduct({{static_cast<int>(BlockFormat::kDxt1), static_cast<int>(BlockFormat::kDxt3),
                    static_cast<int>(BlockFormat::kDxt5)},
                   {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond);

// One thread against four and against every core, interleaved, on a large texture.
void BM_DecodeThreads(benchmark::State& state) {
  const auto format = static_cast<BlockFormat>(state.range(0));
  const auto kLargeSide = static_cast<std::uint32_t>(state.range(1));
  Bytes blocks(BlockImageSize(format, kLargeSide, kLargeSide));
  std::mt19937 random(3);
  for (auto& b : blocks) b = static_cast<std::byte>(random());
  PixelBytes rgba(std::size_t{4} * kLargeSide * kLargeSide);
  const std::array<unsigned, 3> threadCounts{1, 4, 0};
  std::array<std::vector<Clock::duration>, 3> times;
  for (auto _ : state) {
    for (std::size_t t = 0; t < threadCounts.size(); ++t) {
      const auto start = Clock::now();
      DecodeBlockImage(format, kLargeSide, kLargeSide, blocks, rgba, threadCounts[t]);
      times[t].push_back(Clock::now() - start);
      benchmark::DoNotOptimize(rgba.data());
      benchmark::ClobberMemory();
    }
  }
  state.counters["one_over_four"] = MedianSeconds(times[0]) / MedianSeconds(times[1]);
  state.counters["one_over_all_cores"] = MedianSeconds(times[0]) / MedianSeconds(times[2]);
}
BENCHMARK(BM_DecodeThreads)
    ->ArgNames({"dxt1_0_dxt5_2", "side"})
    ->ArgsProduct({{static_cast<int>(BlockFormat::kDxt1), static_cast<int>(BlockFormat::kDxt5)},
                   {2048, 4096}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
