#include "encode/texture_encoder.h"

#include <squish.h>

#include <algorithm>
#include <vector>

#include "encode/mip_chain.h"
#include "encode/parallel_for.h"

namespace sarkvane {
namespace {

constexpr std::size_t kBlockSide = 4;

std::size_t BlockBytes(EncodedFormat format) { return format == EncodedFormat::kDxt1 ? 8 : 16; }

int SquishKind(EncodedFormat format) {
  return format == EncodedFormat::kDxt1   ? squish::kDxt1
         : format == EncodedFormat::kDxt3 ? squish::kDxt3
                                          : squish::kDxt5;
}

// The colour error of one encoded block against its texels, as a viewer sees
// it: squared RGB difference over the texels inside the level, and for DXT1
// only over those it keeps opaque.
std::uint32_t ColourError(const std::uint8_t* texels, int mask, const void* block, int kind) {
  std::uint8_t decoded[4 * kBlockSide * kBlockSide];
  squish::Decompress(decoded, block, kind);
  std::uint32_t error = 0;
  for (std::size_t i = 0; i < kBlockSide * kBlockSide; ++i) {
    const std::uint8_t* source = &texels[4 * i];
    const std::uint8_t* result = &decoded[4 * i];
    if ((mask & (1 << i)) == 0 || (kind == squish::kDxt1 && source[3] < 128)) continue;
    for (std::size_t c = 0; c < 3; ++c) {
      const int d = int{source[c]} - int{result[c]};
      error += static_cast<std::uint32_t>(d * d);
    }
  }
  return error;
}

// Each block is fitted by libsquish's iterative cluster fit and by its cheap
// range fit; whichever comes closest to the texels is kept. The cluster fit
// minimises an error of its own that now and then misses the block that is
// best in plain RGB. The alpha half of a block is the same for both.
void CompressBlock(const std::uint8_t* texels, int mask, std::byte* out, EncodedFormat format) {
  const int kind = SquishKind(format);
  squish::CompressMasked(texels, mask, out, kind | squish::kColourIterativeClusterFit);
  const std::uint32_t best = ColourError(texels, mask, out, kind);
  if (best == 0) return;
  std::byte candidate[16];
  squish::CompressMasked(texels, mask, candidate, kind | squish::kColourRangeFit);
  if (ColourError(texels, mask, candidate, kind) < best) {
    std::copy_n(candidate, BlockBytes(format), out);
  }
}

// One row of blocks of one level: the unit of work the threads share.
struct BlockRow {
  const RgbaImage* level;
  std::uint32_t row;
  std::byte* out;
};

void EncodeBlockRow(const BlockRow& job, EncodedFormat format) {
  const RgbaImage& level = *job.level;
  const std::uint32_t blocksAcross = (level.width + 3) / 4;
  std::uint8_t texels[4 * kBlockSide * kBlockSide];
  for (std::uint32_t bx = 0; bx < blocksAcross; ++bx) {
    int mask = 0;  // bit 4y + x set for each texel inside the level
    for (std::uint32_t y = 0; y < kBlockSide; ++y) {
      for (std::uint32_t x = 0; x < kBlockSide; ++x) {
        const std::uint32_t px = bx * 4 + x, py = job.row * 4 + y;
        std::uint8_t* texel = &texels[std::size_t{4} * (4 * y + x)];
        if (px < level.width && py < level.height) {
          std::copy_n(level.pixel(px, py), 4, texel);
          mask |= 1 << (4 * y + x);
        } else {
          std::fill_n(texel, 4, 0);
        }
      }
    }
    CompressBlock(texels, mask, job.out + bx * BlockBytes(format), format);
  }
}

void WriteBgra(const RgbaImage& level, std::byte* out) {
  for (std::uint32_t row = 0; row < level.height; ++row) {
    const std::uint8_t* in = level.pixel(0, level.height - 1 - row);  // bottom row first
    for (std::uint32_t x = 0; x < level.width; ++x, in += 4, out += 4) {
      out[0] = std::byte{in[2]};
      out[1] = std::byte{in[1]};
      out[2] = std::byte{in[0]};
      out[3] = std::byte{in[3]};
    }
  }
}

}  // namespace

std::string_view NameOf(EncodedFormat format) {
  switch (format) {
    case EncodedFormat::kDxt1: return "DXT1";
    case EncodedFormat::kDxt3: return "DXT3";
    case EncodedFormat::kDxt5: return "DXT5";
    case EncodedFormat::kBgra32: return "32-bit BGRA";
  }
  return {};
}

std::optional<EncodedFormat> EncodedFormatOfCode(std::string_view code) {
  if (code == "DXT1") return EncodedFormat::kDxt1;
  if (code == "DXT3") return EncodedFormat::kDxt3;
  if (code == "DXT5") return EncodedFormat::kDxt5;
  return std::nullopt;
}

std::uint64_t EncodedLevelSize(EncodedFormat format, std::uint32_t width, std::uint32_t height) {
  if (format == EncodedFormat::kBgra32) return std::uint64_t{4} * width * height;
  return std::uint64_t{(width + 3) / 4} * ((height + 3) / 4) * BlockBytes(format);
}

std::uint64_t EncodedTextureSize(EncodedFormat format, std::uint32_t width, std::uint32_t height,
                                 int levels) {
  std::uint64_t total = 0;
  for (int level = 0; level < levels; ++level) {
    const LevelSize size = MipLevelSize(width, height, level);
    total += EncodedLevelSize(format, size.width, size.height);
  }
  return total;
}

std::uint64_t CountPartialAlpha(const RgbaImage& image) {
  std::uint64_t count = 0;
  for (std::size_t i = 3; i < image.rgba.size(); i += 4) {
    count += image.rgba[i] != 0 && image.rgba[i] != 255;
  }
  return count;
}

Bytes EncodeTexture(const RgbaImage& top, EncodedFormat format, int levels, unsigned threads) {
  const std::vector<RgbaImage> chain = MakeMipChain(top, levels);
  Bytes out(EncodedTextureSize(format, top.width, top.height, levels));
  std::byte* at = out.data();
  std::vector<BlockRow> jobs;
  std::size_t blocks = 0;
  for (const RgbaImage& level : chain) {
    const std::uint64_t size = EncodedLevelSize(format, level.width, level.height);
    if (format == EncodedFormat::kBgra32) {
      WriteBgra(level, at);
    } else {
      const std::uint32_t blocksAcross = (level.width + 3) / 4, blocksDown = (level.height + 3) / 4;
      for (std::uint32_t row = 0; row < blocksDown; ++row) {
        jobs.push_back({&level, row, at + std::size_t{row} * blocksAcross * BlockBytes(format)});
      }
      blocks += std::size_t{blocksAcross} * blocksDown;
    }
    at += size;
  }
  // A thread is worth starting for a few dozen blocks.
  constexpr std::size_t kBlocksPerThread = 16;
  ParallelFor(jobs.size(), blocks, kBlocksPerThread, threads,
              [&](std::size_t i) { EncodeBlockRow(jobs[i], format); });
  return out;
}

}  // namespace sarkvane
