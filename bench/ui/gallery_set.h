// A large set of small, different pictures for the gallery's benchmarks and
// for trying the gallery by hand: `count` 64 x 64 DXT1 textures with all their
// mip levels, each a gradient of its own colours, in parts of 20,000 textures,
// with the cache beside them, so that OPEN loads it without a scan.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "common/file_io.h"
#include "image/dxt_decode.h"
#include "index/archive_set.h"
#include "index/index_cache.h"
#include "support/archive_builder.h"

namespace sarkvane::bench {

inline std::uint16_t Rgb565(unsigned r, unsigned g, unsigned b) {
  return static_cast<std::uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

// The blocks of one level: colour 0 runs over the picture from the texture's
// hue, colour 1 is its complement, and the texels blend them in stripes.
inline void AppendLevel(Bytes& out, std::int32_t texture, std::uint32_t side) {
  const std::uint32_t blocks = std::max<std::uint32_t>(1, side / 4);
  const unsigned hue = static_cast<unsigned>(texture * 37) % 256;
  for (std::uint32_t by = 0; by < blocks; ++by) {
    for (std::uint32_t bx = 0; bx < blocks; ++bx) {
      const unsigned x = bx * 255 / blocks, y = by * 255 / blocks;
      const std::uint16_t c0 = Rgb565(hue, x, y);
      const std::uint16_t c1 = Rgb565(255 - hue, 255 - y, x);
      const std::uint8_t bytes[8] = {static_cast<std::uint8_t>(c0),
                                     static_cast<std::uint8_t>(c0 >> 8),
                                     static_cast<std::uint8_t>(c1),
                                     static_cast<std::uint8_t>(c1 >> 8),
                                     0x00,
                                     0x55,
                                     0xAA,
                                     0xFF};
      for (const std::uint8_t b : bytes) out.push_back(static_cast<std::byte>(b));
    }
  }
}

inline TextureIndex WriteGallerySet(const std::filesystem::path& folder, std::int32_t count) {
  constexpr std::int32_t kPerPart = 20000;
  constexpr std::uint8_t kMipByte = 6;  // 64 down to 1
  std::filesystem::create_directories(folder);
  TextureIndex index;
  index.reset();
  for (std::int32_t first = 1, part = 0; first <= count; first += kPerPart, ++part) {
    testing::PartBuilder builder(testing::PartBuilder::Filler::kZeros);
    for (std::int32_t t = first; t < std::min(count + 1, first + kPerPart); ++t) {
      Bytes pixels;
      for (std::uint32_t side = 64; side >= 1; side /= 2) AppendLevel(pixels, t, side);
      const ResourceHeader header = testing::MakeHeader(
          {'D', 'X', 'T', '1'}, static_cast<std::int32_t>(pixels.size()), 64, 64, kMipByte);
      const std::int32_t headerPos = builder.Add(header, pixels, 12);
      const std::int32_t recordNumber = index.append();
      index.record(recordNumber) = testing::RecordOf(header, part, headerPos, recordNumber);
    }
    builder.Write(ArchiveSetPaths(ArchivePathOf(folder)).part(part));
  }
  if (!SaveIndexCache(ArchivePathOf(folder), index)) std::abort();
  return index;
}

}  // namespace sarkvane::bench
