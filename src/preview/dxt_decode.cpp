#include "preview/dxt_decode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace sarkvane {
namespace {

using Palette = std::array<std::uint32_t, 4>;

// The per-block helpers are small but called from three instantiations, so the
// compiler may keep them out of line; inside the block loop that costs a third.
#if defined(__GNUC__)
#define SARKVANE_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define SARKVANE_ALWAYS_INLINE inline
#endif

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

// Four pixels, as two 64-bit stores (fewer stores than four 32-bit ones).
inline void StoreRow(std::uint8_t* row, std::uint32_t p0, std::uint32_t p1, std::uint32_t p2,
                     std::uint32_t p3) {
  const auto pair = [](std::uint32_t first, std::uint32_t second) {
    return kLittleEndian ? first | (std::uint64_t{second} << 32) : (std::uint64_t{first} << 32) | second;
  };
  const std::uint64_t left = pair(p0, p1), right = pair(p2, p3);
  std::memcpy(row, &left, 8);
  std::memcpy(row + 8, &right, 8);
}

// A colour with one 21-bit lane per channel (r from bit 0, g from bit 21, b
// from bit 42), so that one add, multiply or shift works on all three
// channels at once. No step below lets a lane exceed 20 bits.
using Lanes = std::uint64_t;
constexpr Lanes kLaneLowBytes = 0xFFu | (Lanes{0xFF} << 21) | (Lanes{0xFF} << 42);

inline Lanes Expand565(std::uint32_t c) {
  const std::uint32_t r5 = c >> 11;          // r5 = bits 15..11
  const std::uint32_t g6 = (c >> 5) & 0x3F;  // g6 = bits 10..5
  const std::uint32_t b5 = c & 0x1F;         // b5 = bits 4..0
  const std::uint32_t r8 = (r5 << 3) | (r5 >> 2);  // r8 = r5 * 8 + r5 / 4 (bit replication)
  const std::uint32_t g8 = (g6 << 2) | (g6 >> 4);  // g8 = g6 * 4 + g6 / 16
  const std::uint32_t b8 = (b5 << 3) | (b5 >> 2);  // b8 = b5 * 8 + b5 / 4
  return Lanes{r8} | (Lanes{g8} << 21) | (Lanes{b8} << 42);
}

// x / 3 in every lane, for lane values below 768.
inline Lanes DivideBy3(Lanes x) {
  return ((x * 683) >> 11) & kLaneLowBytes;  // x / 3 = (x * 683) / 2048 for x < 768
}

inline std::uint32_t ToPixel(Lanes colour, std::uint32_t alpha) {
  return Pack(static_cast<std::uint32_t>(colour & 0xFF), static_cast<std::uint32_t>((colour >> 21) & 0xFF),
              static_cast<std::uint32_t>((colour >> 42) & 0xFF), alpha);
}

// The four colours of a colour block. In three-colour mode (allowed for DXT1
// only, when c0 <= c1) c2 is the midpoint and c3 transparent black. alpha is
// the alpha of the opaque entries: 255 for DXT1, 0 where DXT3/DXT5 add their own.
SARKVANE_ALWAYS_INLINE Palette ColourPalette(std::uint32_t c0, std::uint32_t c1, bool threeColourAllowed,
                                             std::uint32_t alpha) {
  const Lanes a = Expand565(c0);
  const Lanes b = Expand565(c1);
  const Lanes three = threeColourAllowed && c0 <= c1 ? ~Lanes{0} : 0;
  const Lanes twoThirds = DivideBy3(2 * a + b);             // c2 = (2*c0 + c1) / 3
  const Lanes oneThird = DivideBy3(a + 2 * b);              // c3 = (c0 + 2*c1) / 3
  const Lanes midpoint = ((a + b) >> 1) & kLaneLowBytes;    // three-colour c2 = (c0 + c1) / 2
  const Lanes c2 = (midpoint & three) | (twoThirds & ~three);
  const std::uint32_t c3 = ToPixel(oneThird, alpha) & ~static_cast<std::uint32_t>(three);  // three-colour c3 = (0, 0, 0, 0)
  return {ToPixel(a, alpha), ToPixel(b, alpha), ToPixel(c2, alpha), c3};
}

// Writes row y of a block: palette[index] | alphaOf(pixel), four 2-bit
// indices in rowIndices, pixel (0, y) in bits 1..0.
template <class AlphaOf>
inline void WriteRow(const Palette& palette, std::uint32_t rowIndices, std::uint8_t* row, int y,
                     AlphaOf alphaOf) {
  const int p = 4 * y;
  StoreRow(row, palette[rowIndices & 3] | alphaOf(p),             // pixel (0, y) = bits 1..0
           palette[(rowIndices >> 2) & 3] | alphaOf(p + 1),       // pixel (1, y) = bits 3..2
           palette[(rowIndices >> 4) & 3] | alphaOf(p + 2),       // pixel (2, y) = bits 5..4
           palette[(rowIndices >> 6) & 3] | alphaOf(p + 3));      // pixel (3, y) = bits 7..6
}

// The 16 pixels of a colour block, row y's indices in byte y of indices.
template <class AlphaOf>
inline void WriteColourPixels(const Palette& palette, std::uint32_t indices, std::uint8_t* out,
                              std::size_t pitch, AlphaOf alphaOf) {
  WriteRow(palette, indices, out, 0, alphaOf);
  WriteRow(palette, indices >> 8, out + pitch, 1, alphaOf);
  WriteRow(palette, indices >> 16, out + 2 * pitch, 2, alphaOf);
  WriteRow(palette, indices >> 24, out + 3 * pitch, 3, alphaOf);
}

// The colour block at block (8 bytes) with alphaOf(p) or-ed into pixel p.
template <class AlphaOf>
inline void DecodeColourBlock(const std::byte* block, bool dxt1, std::uint8_t* out,
                              std::size_t pitch, AlphaOf alphaOf) {
  const Palette palette = ColourPalette(Load16(block), Load16(block + 2), dxt1, dxt1 ? 255 : 0);
  const std::uint32_t indices = Load32(block + 4);  // 16 x 2 bits, pixel 0 lowest
  WriteColourPixels(palette, indices, out, pitch, alphaOf);
}

// The eight alphas of a DXT5 block, as pixel words with only the alpha byte
// set. Both modes are computed and one is kept, so that random blocks cost no
// mispredicted branch.
inline std::array<std::uint32_t, 8> Dxt5AlphaWords(std::uint32_t a0, std::uint32_t a1) {
  const std::uint32_t e = a0 > a1 ? ~0u : 0u;  // eight values, else six with 0 and 255
  const auto pick = [e](std::uint32_t eight, std::uint32_t six) {
    return Pack(0, 0, 0, (eight & e) | (six & ~e));
  };
  return {Pack(0, 0, 0, a0), Pack(0, 0, 0, a1),
          pick((6 * a0 + 1 * a1) / 7, (4 * a0 + 1 * a1) / 5),  // a2 = (6*a0 + a1) / 7  or (4*a0 + a1) / 5
          pick((5 * a0 + 2 * a1) / 7, (3 * a0 + 2 * a1) / 5),  // a3 = (5*a0 + 2*a1) / 7 or (3*a0 + 2*a1) / 5
          pick((4 * a0 + 3 * a1) / 7, (2 * a0 + 3 * a1) / 5),  // a4 = (4*a0 + 3*a1) / 7 or (2*a0 + 3*a1) / 5
          pick((3 * a0 + 4 * a1) / 7, (1 * a0 + 4 * a1) / 5),  // a5 = (3*a0 + 4*a1) / 7 or (a0 + 4*a1) / 5
          pick((2 * a0 + 5 * a1) / 7, 0),                      // a6 = (2*a0 + 5*a1) / 7 or 0
          pick((1 * a0 + 6 * a1) / 7, 255)};                   // a7 = (a0 + 6*a1) / 7   or 255
}

template <BlockFormat kFormat>
inline void DecodeBlock(const std::byte* block, std::uint8_t* out, std::size_t pitch) {
  if constexpr (kFormat == BlockFormat::kDxt1) {
    DecodeColourBlock(block, true, out, pitch, [](int) { return 0u; });
  } else if constexpr (kFormat == BlockFormat::kDxt3) {
    // 16 x 4 bits of alpha, pixel 0 lowest.
    const std::uint64_t alphas = static_cast<std::uint64_t>(Load32(block)) |
                                 (static_cast<std::uint64_t>(Load32(block + 4)) << 32);
    DecodeColourBlock(block + 8, false, out, pitch, [alphas](int p) {
      const auto a4 = static_cast<std::uint32_t>(alphas >> (4 * p)) & 0xF;  // bits 4p+3..4p
      return Pack(0, 0, 0, a4 * 17);  // a8 = a4 * 255 / 15 = a4 * 17
    });
  } else {
    const std::array<std::uint32_t, 8> alphaWords =
        Dxt5AlphaWords(std::to_integer<std::uint32_t>(block[0]), std::to_integer<std::uint32_t>(block[1]));
    // 16 x 3 bits of alpha indices in bytes 2..7, pixel 0 lowest.
    const std::uint64_t indices = static_cast<std::uint64_t>(Load16(block + 2)) |
                                  (static_cast<std::uint64_t>(Load32(block + 4)) << 16);
    DecodeColourBlock(block + 8, false, out, pitch, [&alphaWords, indices](int p) {
      return alphaWords[(indices >> (3 * p)) & 7];  // index of pixel p = bits 3p+2..3p
    });
  }
}

// An edge block: decoded whole, the part inside the image kept.
template <BlockFormat kFormat>
void DecodeClippedBlock(const std::byte* block, std::uint8_t* out, std::size_t pitch, std::uint32_t columns,
                        std::uint32_t rows) {
  std::uint8_t tile[4 * 4 * 4];
  DecodeBlock<kFormat>(block, tile, 16);
  for (std::uint32_t row = 0; row < rows; ++row) {
    std::memcpy(out + row * pitch, tile + 16 * row, std::size_t{4} * columns);
  }
}

template <BlockFormat kFormat>
void DecodeImage(std::uint32_t width, std::uint32_t height, const std::byte* block, std::uint8_t* rgba) {
  constexpr std::size_t kBlockSize = kFormat == BlockFormat::kDxt1 ? kDxt1BlockSize : kDxt35BlockSize;
  const std::size_t pitch = std::size_t{4} * width;
  const std::uint32_t wholeBlocksAcross = width / 4;
  const std::uint32_t edgeColumns = width % 4;
  for (std::uint32_t y = 0; y < height; y += 4) {
    const std::uint32_t rows = std::min<std::uint32_t>(4, height - y);
    std::uint8_t* out = rgba + y * pitch;
    if (rows == 4) {
      for (std::uint32_t b = 0; b < wholeBlocksAcross; ++b, block += kBlockSize, out += 16) {
        DecodeBlock<kFormat>(block, out, pitch);
      }
    } else {
      for (std::uint32_t b = 0; b < wholeBlocksAcross; ++b, block += kBlockSize, out += 16) {
        DecodeClippedBlock<kFormat>(block, out, pitch, 4, rows);
      }
    }
    if (edgeColumns != 0) {
      DecodeClippedBlock<kFormat>(block, out, pitch, edgeColumns, rows);
      block += kBlockSize;
    }
  }
}

}  // namespace

void DecodeDxt1Block(std::span<const std::byte, kDxt1BlockSize> block, std::uint8_t* out,
                     std::size_t pitch) {
  DecodeBlock<BlockFormat::kDxt1>(block.data(), out, pitch);
}

void DecodeDxt3Block(std::span<const std::byte, kDxt35BlockSize> block, std::uint8_t* out,
                     std::size_t pitch) {
  DecodeBlock<BlockFormat::kDxt3>(block.data(), out, pitch);
}

void DecodeDxt5Block(std::span<const std::byte, kDxt35BlockSize> block, std::uint8_t* out,
                     std::size_t pitch) {
  DecodeBlock<BlockFormat::kDxt5>(block.data(), out, pitch);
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
  switch (format) {
    case BlockFormat::kDxt1: DecodeImage<BlockFormat::kDxt1>(width, height, blocks.data(), rgba.data()); break;
    case BlockFormat::kDxt3: DecodeImage<BlockFormat::kDxt3>(width, height, blocks.data(), rgba.data()); break;
    case BlockFormat::kDxt5: DecodeImage<BlockFormat::kDxt5>(width, height, blocks.data(), rgba.data()); break;
  }
  return true;
}

}  // namespace sarkvane
