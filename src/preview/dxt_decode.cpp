#include "preview/dxt_decode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace sarkvane {
namespace {

using Palette = std::array<std::uint32_t, 4>;

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// One pixel as a 32-bit word whose bytes in memory are r, g, b, a.
constexpr std::uint32_t Pack(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
  if constexpr (kLittleEndian) {
    return r | (g << 8) | (b << 16) | (a << 24);
  } else {
    return (r << 24) | (g << 16) | (b << 8) | a;
  }
}

inline std::uint32_t Load16(const std::byte* p) {
  return std::to_integer<std::uint32_t>(p[0]) | (std::to_integer<std::uint32_t>(p[1]) << 8);
}

inline std::uint32_t Load32(const std::byte* p) { return Load16(p) | (Load16(p + 2) << 16); }

inline void StoreRow(std::uint8_t* row, std::uint32_t p0, std::uint32_t p1, std::uint32_t p2,
                     std::uint32_t p3) {
  const std::uint32_t pixels[4] = {p0, p1, p2, p3};
  std::memcpy(row, pixels, sizeof pixels);
}

struct Rgb {
  std::uint32_t r, g, b;
};

inline Rgb Expand565(std::uint32_t c) {
  const std::uint32_t r5 = c >> 11;          // r5 = bits 15..11
  const std::uint32_t g6 = (c >> 5) & 0x3F;  // g6 = bits 10..5
  const std::uint32_t b5 = c & 0x1F;         // b5 = bits 4..0
  return {(r5 << 3) | (r5 >> 2),   // r8 = r5 * 8 + r5 / 4 (bit replication)
          (g6 << 2) | (g6 >> 4),   // g8 = g6 * 4 + g6 / 16
          (b5 << 3) | (b5 >> 2)};  // b8 = b5 * 8 + b5 / 4
}

// The four colours of a colour block. In three-colour mode (allowed for DXT1
// only, when c0 <= c1) c2 is the midpoint and c3 transparent black. alpha is
// the alpha of the opaque entries: 255 for DXT1, 0 where DXT3/DXT5 add their own.
inline Palette ColourPalette(std::uint32_t c0, std::uint32_t c1, bool threeColourAllowed,
                             std::uint32_t alpha) {
  const Rgb a = Expand565(c0);
  const Rgb b = Expand565(c1);
  const bool threeColour = threeColourAllowed && c0 <= c1;
  const std::uint32_t r2 = threeColour ? (a.r + b.r) / 2 : (2 * a.r + b.r) / 3;  // c2 = (c0 + c1) / 2 or (2*c0 + c1) / 3
  const std::uint32_t g2 = threeColour ? (a.g + b.g) / 2 : (2 * a.g + b.g) / 3;
  const std::uint32_t b2 = threeColour ? (a.b + b.b) / 2 : (2 * a.b + b.b) / 3;
  const std::uint32_t r3 = (a.r + 2 * b.r) / 3;  // c3 = (c0 + 2*c1) / 3
  const std::uint32_t g3 = (a.g + 2 * b.g) / 3;
  const std::uint32_t b3 = (a.b + 2 * b.b) / 3;
  const std::uint32_t fourthMask = threeColour ? 0u : ~0u;  // three-colour c3 = (0, 0, 0, 0)
  return {Pack(a.r, a.g, a.b, alpha), Pack(b.r, b.g, b.b, alpha), Pack(r2, g2, b2, alpha),
          Pack(r3, g3, b3, alpha) & fourthMask};
}

// Writes the 16 pixels palette[index] | alphaOf(pixel), indices 2 bits each,
// pixel 0 in bits 1..0, row by row.
template <class AlphaOf>
inline void WriteColourPixels(const Palette& palette, std::uint32_t indices, std::uint8_t* out,
                              std::size_t pitch, AlphaOf alphaOf) {
  for (int y = 0; y < 4; ++y, indices >>= 8) {
    const int p = 4 * y;
    StoreRow(out + y * pitch,
             palette[indices & 3] | alphaOf(p),            // index of pixel (0, y) = bits 1..0 of row y
             palette[(indices >> 2) & 3] | alphaOf(p + 1),  // pixel (1, y) = bits 3..2
             palette[(indices >> 4) & 3] | alphaOf(p + 2),  // pixel (2, y) = bits 5..4
             palette[(indices >> 6) & 3] | alphaOf(p + 3)); // pixel (3, y) = bits 7..6
  }
}

inline void DecodeColourBlock(const std::byte* block, bool dxt1, std::uint8_t* out,
                              std::size_t pitch, const std::uint32_t* alphaWords) {
  const Palette palette = ColourPalette(Load16(block), Load16(block + 2), dxt1, dxt1 ? 255 : 0);
  const std::uint32_t indices = Load32(block + 4);  // 16 x 2 bits, pixel 0 lowest
  if (alphaWords == nullptr) {
    WriteColourPixels(palette, indices, out, pitch, [](int) { return 0u; });
  } else {
    WriteColourPixels(palette, indices, out, pitch, [alphaWords](int p) { return alphaWords[p]; });
  }
}

}  // namespace

void DecodeDxt1Block(std::span<const std::byte, kDxt1BlockSize> block, std::uint8_t* out,
                     std::size_t pitch) {
  DecodeColourBlock(block.data(), true, out, pitch, nullptr);
}

void DecodeDxt3Block(std::span<const std::byte, kDxt35BlockSize> block, std::uint8_t* out,
                     std::size_t pitch) {
  std::uint32_t alphaWords[16];
  for (int y = 0; y < 4; ++y) {
    const std::uint32_t row = Load16(block.data() + 2 * y);  // four 4-bit alphas, pixel 0 lowest
    for (int x = 0; x < 4; ++x) {
      const std::uint32_t a4 = (row >> (4 * x)) & 0xF;
      alphaWords[4 * y + x] = Pack(0, 0, 0, a4 * 17);  // a8 = a4 * 255 / 15 = a4 * 17
    }
  }
  DecodeColourBlock(block.data() + 8, false, out, pitch, alphaWords);
}

void DecodeDxt5Block(std::span<const std::byte, kDxt35BlockSize> block, std::uint8_t* out,
                     std::size_t pitch) {
  const std::uint32_t a0 = std::to_integer<std::uint32_t>(block[0]);
  const std::uint32_t a1 = std::to_integer<std::uint32_t>(block[1]);
  std::uint32_t alphas[8];
  alphas[0] = a0;
  alphas[1] = a1;
  if (a0 > a1) {
    for (std::uint32_t i = 1; i < 7; ++i) {
      alphas[i + 1] = ((7 - i) * a0 + i * a1) / 7;  // a(i+1) = ((7-i)*a0 + i*a1) / 7, i = 1..6
    }
  } else {
    for (std::uint32_t i = 1; i < 5; ++i) {
      alphas[i + 1] = ((5 - i) * a0 + i * a1) / 5;  // a(i+1) = ((5-i)*a0 + i*a1) / 5, i = 1..4
    }
    alphas[6] = 0;    // a6 = 0
    alphas[7] = 255;  // a7 = 255
  }
  // 16 x 3 bits of alpha indices in bytes 2..7, pixel 0 lowest.
  const std::uint64_t indices = static_cast<std::uint64_t>(Load16(block.data() + 2)) |
                                (static_cast<std::uint64_t>(Load32(block.data() + 4)) << 16);
  std::uint32_t alphaWords[16];
  for (int p = 0; p < 16; ++p) {
    alphaWords[p] = Pack(0, 0, 0, alphas[(indices >> (3 * p)) & 7]);  // index of pixel p = bits 3p+2..3p
  }
  DecodeColourBlock(block.data() + 8, false, out, pitch, alphaWords);
}

std::size_t BlockSize(BlockFormat format) {
  return format == BlockFormat::kDxt1 ? kDxt1BlockSize : kDxt35BlockSize;
}

std::uint64_t BlockImageSize(BlockFormat format, std::uint32_t width, std::uint32_t height) {
  const std::uint64_t blocksAcross = (std::uint64_t{width} + 3) / 4;
  const std::uint64_t blocksDown = (std::uint64_t{height} + 3) / 4;
  return blocksAcross * blocksDown * BlockSize(format);
}

bool DecodeBlockImage(BlockFormat format, std::uint32_t width, std::uint32_t height,
                      ByteSpan blocks, std::span<std::uint8_t> rgba) {
  if (blocks.size() < BlockImageSize(format, width, height) ||
      rgba.size() < std::uint64_t{4} * width * height) {
    return false;
  }
  const std::size_t blockSize = BlockSize(format);
  const auto decodeBlock = [format](const std::byte* block, std::uint8_t* out, std::size_t pitch) {
    switch (format) {
      case BlockFormat::kDxt1:
        DecodeDxt1Block(std::span<const std::byte, kDxt1BlockSize>(block, kDxt1BlockSize), out, pitch);
        break;
      case BlockFormat::kDxt3:
        DecodeDxt3Block(std::span<const std::byte, kDxt35BlockSize>(block, kDxt35BlockSize), out, pitch);
        break;
      case BlockFormat::kDxt5:
        DecodeDxt5Block(std::span<const std::byte, kDxt35BlockSize>(block, kDxt35BlockSize), out, pitch);
        break;
    }
  };
  const std::size_t pitch = std::size_t{4} * width;
  const std::byte* block = blocks.data();
  for (std::uint32_t y = 0; y < height; y += 4) {
    const std::uint32_t rows = std::min<std::uint32_t>(4, height - y);
    std::uint8_t* outRow = rgba.data() + y * pitch;
    for (std::uint32_t x = 0; x < width; x += 4, block += blockSize) {
      const std::uint32_t columns = std::min<std::uint32_t>(4, width - x);
      std::uint8_t* out = outRow + std::size_t{4} * x;
      if (rows == 4 && columns == 4) {
        decodeBlock(block, out, pitch);
        continue;
      }
      // An edge block: decode whole, keep the part inside the image.
      std::uint8_t tile[4 * 4 * 4];
      decodeBlock(block, tile, 16);
      for (std::uint32_t row = 0; row < rows; ++row) {
        std::memcpy(out + row * pitch, tile + 16 * row, std::size_t{4} * columns);
      }
    }
  }
  return true;
}

}  // namespace sarkvane
