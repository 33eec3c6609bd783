#include "image/dxt_decode.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>

#include "common/worker_pool.h"
// AVX2 is not baseline: the image loops are compiled for it as well and
// chosen at run time.
#define SARKVANE_DXT_AVX2 1
#endif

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
    return kLittleEndian ? first | (std::uint64_t{second} << 32)
                         : (std::uint64_t{first} << 32) | second;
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
  const std::uint32_t r5 = c >> 11;                // r5 = bits 15..11
  const std::uint32_t g6 = (c >> 5) & 0x3F;        // g6 = bits 10..5
  const std::uint32_t b5 = c & 0x1F;               // b5 = bits 4..0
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
  return Pack(static_cast<std::uint32_t>(colour & 0xFF),
              static_cast<std::uint32_t>((colour >> 21) & 0xFF),
              static_cast<std::uint32_t>((colour >> 42) & 0xFF), alpha);
}

// The four colours of a colour block. In three-colour mode (allowed for DXT1
// only, when c0 <= c1) c2 is the midpoint and c3 transparent black. alpha is
// the alpha of the opaque entries: 255 for DXT1, 0 where DXT3/DXT5 add their own.
SARKVANE_ALWAYS_INLINE Palette ColourPalette(std::uint32_t c0, std::uint32_t c1,
                                             bool threeColourAllowed, std::uint32_t alpha) {
  const Lanes a = Expand565(c0);
  const Lanes b = Expand565(c1);
  const Lanes three = threeColourAllowed && c0 <= c1 ? ~Lanes{0} : 0;
  const Lanes twoThirds = DivideBy3(2 * a + b);           // c2 = (2*c0 + c1) / 3
  const Lanes oneThird = DivideBy3(a + 2 * b);            // c3 = (c0 + 2*c1) / 3
  const Lanes midpoint = ((a + b) >> 1) & kLaneLowBytes;  // three-colour c2 = (c0 + c1) / 2
  const Lanes c2 = (midpoint & three) | (twoThirds & ~three);
  const std::uint32_t c3 = ToPixel(oneThird, alpha) &
                           ~static_cast<std::uint32_t>(three);  // three-colour c3 = (0, 0, 0, 0)
  return {ToPixel(a, alpha), ToPixel(b, alpha), ToPixel(c2, alpha), c3};
}

// Writes row y of a block: palette[index] | alphaOf(pixel), four 2-bit
// indices in rowIndices, pixel (0, y) in bits 1..0.
template <class AlphaOf>
inline void WriteRow(const Palette& palette, std::uint32_t rowIndices, std::uint8_t* row, int y,
                     AlphaOf alphaOf) {
  const int p = 4 * y;
  StoreRow(row, palette[rowIndices & 3] | alphaOf(p),         // pixel (0, y) = bits 1..0
           palette[(rowIndices >> 2) & 3] | alphaOf(p + 1),   // pixel (1, y) = bits 3..2
           palette[(rowIndices >> 4) & 3] | alphaOf(p + 2),   // pixel (2, y) = bits 5..4
           palette[(rowIndices >> 6) & 3] | alphaOf(p + 3));  // pixel (3, y) = bits 7..6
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
  return {Pack(0, 0, 0, a0),
          Pack(0, 0, 0, a1),
          pick((6 * a0 + 1 * a1) / 7,
               (4 * a0 + 1 * a1) / 5),  // a2 = (6*a0 + a1) / 7  or (4*a0 + a1) / 5
          pick((5 * a0 + 2 * a1) / 7,
               (3 * a0 + 2 * a1) / 5),  // a3 = (5*a0 + 2*a1) / 7 or (3*a0 + 2*a1) / 5
          pick((4 * a0 + 3 * a1) / 7,
               (2 * a0 + 3 * a1) / 5),  // a4 = (4*a0 + 3*a1) / 7 or (2*a0 + 3*a1) / 5
          pick((3 * a0 + 4 * a1) / 7,
               (1 * a0 + 4 * a1) / 5),        // a5 = (3*a0 + 4*a1) / 7 or (a0 + 4*a1) / 5
          pick((2 * a0 + 5 * a1) / 7, 0),     // a6 = (2*a0 + 5*a1) / 7 or 0
          pick((1 * a0 + 6 * a1) / 7, 255)};  // a7 = (a0 + 6*a1) / 7   or 255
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
    const std::array<std::uint32_t, 8> alphaWords = Dxt5AlphaWords(
        std::to_integer<std::uint32_t>(block[0]), std::to_integer<std::uint32_t>(block[1]));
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
void DecodeClippedBlock(const std::byte* block, std::uint8_t* out, std::size_t pitch,
                        std::uint32_t columns, std::uint32_t rows) {
  std::uint8_t tile[4 * 4 * 4];
  DecodeBlock<kFormat>(block, tile, 16);
  for (std::uint32_t row = 0; row < rows; ++row) {
    std::memcpy(out + row * pitch, tile + std::size_t{16} * row, std::size_t{4} * columns);
  }
}

// One band of block rows: the blocks of rows firstRow to endRow - 1 (of four
// pixel rows each) from their place in the image's blocks to theirs in rgba.
// WholeRow decodes the whole blocks of one row that is four pixels high.
struct ImageShape {
  std::uint32_t width;
  std::uint32_t height;
  std::size_t blockSize;
  std::size_t pitch() const { return std::size_t{4} * width; }
  std::uint32_t blocksAcross() const { return (width + 3) / 4; }
  std::uint32_t blockRows() const { return (height + 3) / 4; }
};

using WholeRowDecoder = void (*)(const std::byte* blocks, std::uint32_t count, std::uint8_t* out,
                                 std::size_t pitch);

template <BlockFormat kFormat>
constexpr std::ptrdiff_t kBlockBytes =
    kFormat == BlockFormat::kDxt1 ? kDxt1BlockSize : kDxt35BlockSize;

// The whole-row loops go left to right, or right to left when kBackwards.
template <bool kBackwards>
constexpr std::ptrdiff_t kStep = kBackwards ? -1 : 1;

template <BlockFormat kFormat, bool kBackwards>
void DecodeWholeRowScalar(const std::byte* block, std::uint32_t count, std::uint8_t* out,
                          std::size_t pitch) {
  if (count == 0) return;
  if constexpr (kBackwards) {
    block += (count - 1) * kBlockBytes<kFormat>;
    out += std::size_t{16} * (count - 1);
  }
  for (std::uint32_t b = 0; b < count;
       ++b, block += kStep<kBackwards> * kBlockBytes<kFormat>, out += kStep<kBackwards> * 16) {
    DecodeBlock<kFormat>(block, out, pitch);
  }
}

#ifdef SARKVANE_DXT_AVX2
#define SARKVANE_AVX2 __attribute__((target("avx2"), always_inline)) inline

// Pixels 0..7 and 8..15 of a block (rows 0-1 and 2-3) to their rows.
SARKVANE_AVX2 void StoreBlockAvx2(__m256i top, __m256i bottom, std::uint8_t* out,
                                  std::size_t pitch) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(top));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + pitch), _mm256_extracti128_si256(top, 1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * pitch), _mm256_castsi256_si128(bottom));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * pitch),
                   _mm256_extracti128_si256(bottom, 1));
}

// The colour of every pixel: lane p holds the indices from pixel p's on, so
// that its low three bits are the pixel's two and the next pixel's low bit;
// the palette is repeated in entries 4..7 so that the third bit changes nothing.
SARKVANE_AVX2 void ColourLanesAvx2(const Palette& palette, std::uint32_t indices, __m256i& top,
                                   __m256i& bottom) {
  const __m256i table = _mm256_setr_epi32(
      static_cast<int>(palette[0]), static_cast<int>(palette[1]), static_cast<int>(palette[2]),
      static_cast<int>(palette[3]), static_cast<int>(palette[0]), static_cast<int>(palette[1]),
      static_cast<int>(palette[2]), static_cast<int>(palette[3]));
  const __m256i all = _mm256_set1_epi32(static_cast<int>(indices));
  // index of pixel p = bits 2p+1..2p
  const __m256i firstShifts = _mm256_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14);
  const __m256i secondShifts = _mm256_setr_epi32(16, 18, 20, 22, 24, 26, 28, 30);
  top = _mm256_permutevar8x32_epi32(table, _mm256_srlv_epi32(all, firstShifts));
  bottom = _mm256_permutevar8x32_epi32(table, _mm256_srlv_epi32(all, secondShifts));
}

// The eight alphas of a DXT5 block in the alpha byte of eight lanes, both
// modes computed in parallel and one kept:
//   eight values: a(k) = ((8-k)*a0 + (k-1)*a1) / 7 for k = 2..7
//   six values:   a(k) = ((6-k)*a0 + (k-1)*a1) / 5 for k = 2..5, a6 = 0, a7 = 255
// w0*a0 + w1*a1 in every lane, for sums below 2^16.
SARKVANE_AVX2 __m256i WeightedAvx2(__m256i a0, __m256i a1, __m256i w0, __m256i w1) {
  return _mm256_add_epi32(_mm256_mullo_epi16(a0, w0), _mm256_mullo_epi16(a1, w1));
}

SARKVANE_AVX2 __m256i Dxt5AlphaTableAvx2(std::uint32_t a0, std::uint32_t a1) {
  const __m256i first = _mm256_set1_epi32(static_cast<int>(a0));
  const __m256i second = _mm256_set1_epi32(static_cast<int>(a1));
  const __m256i sevenths = WeightedAvx2(first, second, _mm256_setr_epi32(7, 0, 6, 5, 4, 3, 2, 1),
                                        _mm256_setr_epi32(0, 7, 1, 2, 3, 4, 5, 6));
  const __m256i fifths = WeightedAvx2(first, second, _mm256_setr_epi32(5, 0, 4, 3, 2, 1, 0, 0),
                                      _mm256_setr_epi32(0, 5, 1, 2, 3, 4, 0, 0));
  // x / 7 = (x * 9363) >> 16 and x / 5 = (x * 13108) >> 16 for x <= 7 * 255
  const __m256i eight = _mm256_mulhi_epu16(sevenths, _mm256_set1_epi32(9363));
  const __m256i six = _mm256_or_si256(_mm256_mulhi_epu16(fifths, _mm256_set1_epi32(13108)),
                                      _mm256_setr_epi32(0, 0, 0, 0, 0, 0, 0, 255));
  const __m256i useEight = _mm256_set1_epi32(a0 > a1 ? -1 : 0);
  return _mm256_slli_epi32(_mm256_blendv_epi8(six, eight, useEight), 24);
}

// The alpha of every pixel, from the 48 bits of 3-bit indices (pixel 0 lowest).
SARKVANE_AVX2 void AlphaLanesAvx2(__m256i table, std::uint64_t indices, __m256i& top,
                                  __m256i& bottom) {
  const __m256i shifts = _mm256_setr_epi32(0, 3, 6, 9, 12, 15, 18, 21);  // pixel p: bits 3p+2..3p
  const __m256i first = _mm256_set1_epi32(static_cast<int>(indices & 0xFFFFFF));
  const __m256i second = _mm256_set1_epi32(static_cast<int>(indices >> 24));
  top = _mm256_permutevar8x32_epi32(table, _mm256_srlv_epi32(first, shifts));
  bottom = _mm256_permutevar8x32_epi32(table, _mm256_srlv_epi32(second, shifts));
}

// The alpha of eight pixels of a DXT3 block from their 8 x 4 bits (pixel 0
// lowest): pixel p's four bits shifted up to bits 31..28 and repeated below,
// a8 = a4 * 17 = (a4 << 4) | a4, in the alpha byte.
SARKVANE_AVX2 __m256i ExplicitAlphaLanesAvx2(std::uint32_t bits) {
  const __m256i shifts = _mm256_setr_epi32(28, 24, 20, 16, 12, 8, 4, 0);  // pixel p: bits 4p+3..4p
  const __m256i upper =
      _mm256_and_si256(_mm256_sllv_epi32(_mm256_set1_epi32(static_cast<int>(bits)), shifts),
                       _mm256_set1_epi32(static_cast<int>(0xF0000000u)));
  return _mm256_or_si256(upper, _mm256_srli_epi32(upper, 4));
}

// One block: rows 0-1 in top, rows 2-3 in bottom.
template <BlockFormat kFormat>
SARKVANE_AVX2 void DecodeBlockAvx2(const std::byte* block, __m256i& top, __m256i& bottom) {
  constexpr bool kDxt1 = kFormat == BlockFormat::kDxt1;
  constexpr std::size_t kColour = kDxt1 ? 0 : 8;
  const Palette palette =
      ColourPalette(Load16(block + kColour), Load16(block + kColour + 2), kDxt1, kDxt1 ? 255 : 0);
  ColourLanesAvx2(palette, Load32(block + kColour + 4), top, bottom);
  if constexpr (kFormat == BlockFormat::kDxt3) {
    top = _mm256_or_si256(top, ExplicitAlphaLanesAvx2(Load32(block)));
    bottom = _mm256_or_si256(bottom, ExplicitAlphaLanesAvx2(Load32(block + 4)));
  } else if constexpr (!kDxt1) {
    const __m256i table = Dxt5AlphaTableAvx2(std::to_integer<std::uint32_t>(block[0]),
                                             std::to_integer<std::uint32_t>(block[1]));
    const std::uint64_t indices = static_cast<std::uint64_t>(Load16(block + 2)) |
                                  (static_cast<std::uint64_t>(Load32(block + 4)) << 16);
    __m256i alphaTop, alphaBottom;
    AlphaLanesAvx2(table, indices, alphaTop, alphaBottom);
    top = _mm256_or_si256(top, alphaTop);
    bottom = _mm256_or_si256(bottom, alphaBottom);
  }
}

template <BlockFormat kFormat, bool kBackwards>
__attribute__((target("avx2"))) void DecodeWholeRowAvx2(const std::byte* block, std::uint32_t count,
                                                        std::uint8_t* out, std::size_t pitch) {
  if (count == 0) return;
  if constexpr (kBackwards) {
    block += (count - 1) * kBlockBytes<kFormat>;
    out += std::size_t{16} * (count - 1);
  }
  for (std::uint32_t b = 0; b < count;
       ++b, block += kStep<kBackwards> * kBlockBytes<kFormat>, out += kStep<kBackwards> * 16) {
    __m256i top, bottom;
    DecodeBlockAvx2<kFormat>(block, top, bottom);
    StoreBlockAvx2(top, bottom, out, pitch);
  }
}
#endif

// The row decoders of a format, left to right and right to left.
struct RowDecoders {
  WholeRowDecoder forwards;
  WholeRowDecoder backwards;
};

template <BlockFormat kFormat>
RowDecoders FastestRowDecoders() {
#ifdef SARKVANE_DXT_AVX2
  if (__builtin_cpu_supports("avx2"))
    return {DecodeWholeRowAvx2<kFormat, false>, DecodeWholeRowAvx2<kFormat, true>};
#endif
  return {DecodeWholeRowScalar<kFormat, false>, DecodeWholeRowScalar<kFormat, true>};
}

// A load whose address matches a recent store's in its low 12 bits waits for
// that store as if it read the same bytes. With 16-byte blocks the loop reads
// and writes at the same pace, so when the row's pixels lie 1 to 7 blocks
// ahead of its blocks (modulo 4 KiB) every block read waits for the stores
// just made, which costs the loop three quarters of its speed. Going right to
// left turns "ahead" into "behind", out of reach of the loads to come.
bool StoresCatchUpWithLoads(const std::byte* block, const std::uint8_t* out, std::size_t pitch,
                            std::ptrdiff_t blockBytes) {
  if (blockBytes != 16) return false;  // 8-byte blocks: the distance keeps changing
  constexpr std::uintptr_t kAliasSpan = 4096, kReach = std::uintptr_t{8} * 16;
  for (std::size_t row = 0; row < 4; ++row) {
    const std::uintptr_t ahead = (reinterpret_cast<std::uintptr_t>(out + row * pitch) -
                                  reinterpret_cast<std::uintptr_t>(block)) %
                                 kAliasSpan;
    if (ahead != 0 && ahead < kReach) return true;
  }
  return false;
}

template <BlockFormat kFormat>
void DecodeBand(const ImageShape& shape, const std::byte* blocks, std::uint8_t* rgba,
                std::uint32_t firstRow, std::uint32_t endRow) {
  static const RowDecoders rowDecoders = FastestRowDecoders<kFormat>();
  const std::size_t pitch = shape.pitch();
  const std::uint32_t wholeBlocksAcross = shape.width / 4;
  const std::uint32_t edgeColumns = shape.width % 4;
  const std::byte* block = blocks + std::size_t{firstRow} * shape.blocksAcross() * shape.blockSize;
  for (std::uint32_t blockRow = firstRow; blockRow < endRow; ++blockRow) {
    const std::uint32_t y = 4 * blockRow;
    const std::uint32_t rows = std::min<std::uint32_t>(4, shape.height - y);
    std::uint8_t* out = rgba + y * pitch;
    if (rows == 4) {
      const bool backwards = StoresCatchUpWithLoads(block, out, pitch, kBlockBytes<kFormat>);
      (backwards ? rowDecoders.backwards : rowDecoders.forwards)(block, wholeBlocksAcross, out,
                                                                 pitch);
    } else {
      for (std::uint32_t b = 0; b < wholeBlocksAcross; ++b) {
        DecodeClippedBlock<kFormat>(block + std::size_t{b} * shape.blockSize,
                                    out + std::size_t{16} * b, pitch, 4, rows);
      }
    }
    block += std::size_t{wholeBlocksAcross} * shape.blockSize;
    out += std::size_t{16} * wholeBlocksAcross;
    if (edgeColumns != 0) {
      DecodeClippedBlock<kFormat>(block, out, pitch, edgeColumns, rows);
      block += shape.blockSize;
    }
  }
}

using BandDecoder = void (*)(const ImageShape&, const std::byte*, std::uint8_t*, std::uint32_t,
                             std::uint32_t);

BandDecoder BandDecoderFor(BlockFormat format) {
  switch (format) {
    case BlockFormat::kDxt1: return DecodeBand<BlockFormat::kDxt1>;
    case BlockFormat::kDxt3: return DecodeBand<BlockFormat::kDxt3>;
    case BlockFormat::kDxt5: return DecodeBand<BlockFormat::kDxt5>;
  }
  return DecodeBand<BlockFormat::kDxt1>;
}

// Below this many pixels a thread costs more than it saves.
constexpr std::uint64_t kPixelsPerThread = std::uint64_t{512} * 512;
// Threads take block rows in chunks of about this many pixels, so that a thread
// that starts late (on a busy machine) or runs slow only takes less.
constexpr std::uint64_t kPixelsPerChunk = std::uint64_t{32} * 1024;

// The block rows of one image, handed out a chunk at a time to whichever
// thread asks next.
struct ImageJob final : SharedWork {
  ImageJob(BandDecoder decodeBand, ImageShape shape, const std::byte* blocks, std::uint8_t* rgba,
           std::uint64_t rowsPerChunk)
      : decodeBand(decodeBand),
        shape(shape),
        blocks(blocks),
        rgba(rgba),
        rowsPerChunk(rowsPerChunk) {}

  void Work() noexcept override {
    const std::uint64_t rows = shape.blockRows();
    for (std::uint64_t first = nextRow.fetch_add(rowsPerChunk); first < rows;
         first = nextRow.fetch_add(rowsPerChunk)) {
      decodeBand(shape, blocks, rgba, static_cast<std::uint32_t>(first),
                 static_cast<std::uint32_t>(std::min(rows, first + rowsPerChunk)));
    }
  }

  BandDecoder decodeBand;
  ImageShape shape;
  const std::byte* blocks;
  std::uint8_t* rgba;
  std::uint64_t rowsPerChunk;
  std::atomic<std::uint64_t> nextRow{0};
};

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
  return DecodeBlockImage(format, width, height, blocks, rgba, 0);
}

bool DecodeBlockImage(BlockFormat format, std::uint32_t width, std::uint32_t height,
                      ByteSpan blocks, std::span<std::uint8_t> rgba, unsigned threads) {
  const std::uint64_t imageBytes = std::uint64_t{4} * width * height;
  if (blocks.size() < BlockImageSize(format, width, height) || rgba.size() < imageBytes) {
    return false;
  }
  const ImageShape shape{width, height, BlockSize(format)};
  const BandDecoder decodeBand = BandDecoderFor(format);
  const std::uint32_t blockRows = shape.blockRows();
  // Small images, most of them, ask the system nothing.
  const std::uint64_t useful =
      std::min<std::uint64_t>(std::uint64_t{width} * height / kPixelsPerThread, blockRows);
  const unsigned workers =
      useful <= 1
          ? 1
          : static_cast<unsigned>(std::min<std::uint64_t>(WorkerPool::ThreadsFor(threads), useful));
  if (workers <= 1) {
    decodeBand(shape, blocks.data(), rgba.data(), 0, blockRows);
    return true;
  }
  const std::uint64_t pixelsPerBlockRow = std::max<std::uint64_t>(1, std::uint64_t{4} * width);
  ImageJob job{decodeBand, shape, blocks.data(), rgba.data(),
               std::max<std::uint64_t>(1, kPixelsPerChunk / pixelsPerBlockRow)};
  WorkerPool& pool = WorkerPool::Shared();
  pool.Offer(job, workers - 1);
  job.Work();
  pool.Withdraw(job);
  return true;
}

}  // namespace sarkvane
