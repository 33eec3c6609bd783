/*
 * Paints small pictures in code, encodes them as resources, lays them out in three archive parts
 * in memory and writes those parts to a folder. Each picture passes from a painter through an
 * encoder into a Resource, which PartBuilder places after filler bytes and records as a
 * SampleEntry. One serial counter runs through the parts in the order they are built, so
 * reordering the Add calls changes header bytes as well as offsets. Every part is checked against
 * its own entries before the folder is created or a file is opened. With fixed seeds and no clock
 * or random input, the layout is repeatable.
 */
#include "sample_archive.h"

#include <squish.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace sarkvane::sample {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The search treats each chunk on its own, so where a magic falls relative to multiples of this
// size decides whether it is found.
constexpr std::int64_t kChunkSize = 2048;
constexpr std::array<std::uint8_t, 4> kMagic = {'P', 'C', 'D', '9'};
// Counted without the magic: pixel data starts 4 + 20 = 24 bytes after the magic's offset.
constexpr int kHeaderSize = 20;
constexpr std::int32_t kFormatTrueColour = 21;  // B,G,R,A bytes, bottom row first
constexpr std::int32_t kFormatRgb565 = 22;      // a code the program only exports raw
constexpr std::int32_t kFormatShp = 24;         // palette + indices

// ---------------------------------------------------------------- pictures

struct Rgba {
  std::uint8_t r, g, b, a;
};

struct Image {
  int width = 0;
  int height = 0;
  // Holds exactly 4 * width * height bytes, which At() relies on; x and y must lie inside the
  // picture.
  Bytes rgba;  // top row first, 4 bytes per pixel

  Rgba At(int x, int y) const {
    const std::uint8_t* p = &rgba[4 * (static_cast<std::size_t>(y) * width + x)];
    return {p[0], p[1], p[2], p[3]};
  }
};

// Calls pixelAt(x, y) once per pixel, left to right and top to bottom, and is finished with it on
// return, so painters can pass lambdas that capture locals by reference.
template <class PixelFunction>
Image Paint(int width, int height, PixelFunction pixelAt) {
  Image image{width, height, Bytes(4 * static_cast<std::size_t>(width) * height)};
  std::size_t i = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgba c = pixelAt(x, y);
      image.rgba[i++] = c.r;
      image.rgba[i++] = c.g;
      image.rgba[i++] = c.b;
      image.rgba[i++] = c.a;
    }
  }
  return image;
}

// Rounds halves away from zero (127.5 gives 128) and clamps before narrowing, so values outside
// the range saturate and do not wrap.
std::uint8_t ToByte(double value) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

// 0 at `from`, 255 at `to`, clamped outside.
std::uint8_t Ramp(double value, double from, double to) {
  // The ends may be given in falling order to reverse the ramp: value 4 from 16 to 0 is 255 * -12
  // / -16 = 191. They must differ, or the division is by zero.
  return ToByte(255.0 * (value - from) / (to - from));
}

// The centre of an even size lies between two pixels: for width 64 it is 31.5, so columns 31 and
// 32 are equally far away.
double DistanceFromCentre(int x, int y, int width, int height) {
  const double dx = x - (width - 1) / 2.0;
  const double dy = y - (height - 1) / 2.0;
  return std::sqrt(dx * dx + dy * dy);  // sqrt is exactly rounded: same bytes everywhere
}

// Fixed-seed xorshift, so the glyphs come out the same on every run.
class Prng {
 public:
  // The seed must not be 0: xorshift maps a zero state to zero forever.
  explicit Prng(std::uint32_t seed) : state_(seed) {}
  std::uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  // Gives 0 to n - 1 for a positive n. Each call advances the state, so adding or moving a call
  // changes every later draw.
  int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint32_t>(n)); }

 private:
  std::uint32_t state_;
};

// A page of invented 5x7 blocky glyphs set in words, one text line per 9 rows.
class GlyphPage {
 public:
  // A cell is one column wider and two rows taller than the 5x7 glyph, which leaves the gaps
  // between letters and lines.
  static constexpr int kCellWidth = 6, kCellHeight = 9, kMargin = 2;

  // Only whole cells count: a 128x64 page has (128 - 2) / 6 = 21 columns and (64 - 2) / 9 = 6
  // rows. The glyph shapes are drawn first and the text second, from the same generator.
  GlyphPage(int width, int height, std::uint32_t seed)
      : columns_((width - kMargin) / kCellWidth), rows_((height - kMargin) / kCellHeight) {
    Prng prng(seed);
    for (auto& glyph : glyphs_) {
      for (auto& row : glyph) row = static_cast<std::uint8_t>(prng.Next() & 0x1F);
      // Bit 2 is the middle of the five columns, as InkAt() reads bit 4 as the leftmost.
      glyph[0] |= 0x04;  // a stem on top keeps every glyph visibly non-empty
    }
    cells_.resize(static_cast<std::size_t>(columns_) * rows_, kSpace);
    for (int r = 0; r < rows_; ++r) {
      // A line is indented by 0 or 1 cell, then filled with words of 2 to 6 glyphs; a word that
      // meets the right edge is cut short.
      int c = prng.Below(2);
      while (c < columns_) {
        const int wordLength = 2 + prng.Below(5);
        for (int k = 0; k < wordLength && c < columns_; ++k, ++c)
          cells_[static_cast<std::size_t>(r) * columns_ + c] = prng.Below(kGlyphCount);
        ++c;  // the space between words
      }
    }
  }

  bool InkAt(int x, int y) const {
    x -= kMargin;
    y -= kMargin;
    // Tested before dividing, because integer division rounds towards zero and would put -1 in
    // cell 0.
    if (x < 0 || y < 0) return false;
    const int column = x / kCellWidth, row = y / kCellHeight;
    const int gx = x % kCellWidth, gy = y % kCellHeight;
    if (column >= columns_ || row >= rows_ || gx >= 5 || gy >= 7) return false;
    const int glyph = cells_[static_cast<std::size_t>(row) * columns_ + column];
    // The space test comes first, as kSpace is -1 and no index into glyphs_. Pixel (4, 2) becomes
    // (2, 0) without the margin: column 2 of the top row, which is the stem of the first cell's
    // glyph if it has one.
    return glyph != kSpace && (glyphs_[glyph][gy] >> (4 - gx) & 1) != 0;
  }

 private:
  static constexpr int kGlyphCount = 24, kSpace = -1;
  int columns_, rows_;
  std::array<std::array<std::uint8_t, 7>, kGlyphCount> glyphs_{};
  std::vector<int> cells_;
};

// Smooth red/green/blue gradient, fully opaque.
Image GradientPicture(int width, int height) {
  return Paint(width, height, [&](int x, int y) {
    const std::uint8_t r = Ramp(x, 0, width - 1), g = Ramp(y, 0, height - 1);
    return Rgba{r, g, static_cast<std::uint8_t>(255 - (r + g) / 2), 255};
  });
}

// Coloured rings with a transparent hole and transparent corners: 1-bit alpha.
Image RingsPicture(int size) {
  static constexpr Rgba kRingColours[] = {
      {250, 210, 40, 255}, {220, 40, 30, 255}, {40, 170, 60, 255}, {30, 70, 200, 255}};
  // For size 64 the radius is 31, the hole ends at 3.875 and each ring is 7.75 wide, so distance
  // 20 falls in ring 2, the green one. At distance 31 exactly the quotient is 4, which std::min
  // brings back to the last colour.
  const double radius = size / 2.0 - 1;
  return Paint(size, size, [&](int x, int y) {
    const double d = DistanceFromCentre(x, y, size, size);
    if (d > radius || d < radius / 8) return Rgba{0, 0, 0, 0};
    return kRingColours[std::min(3, static_cast<int>(d / (radius / 4)))];
  });
}

// Light text on a teal panel whose alpha ramps from none (left) to 200.
Image TextPanelPicture(int width, int height) {
  const GlyphPage page(width, height, 0x5A4B3C2Du);
  return Paint(width, height, [&](int x, int y) {
    if (page.InkAt(x, y)) return Rgba{245, 245, 230, 255};
    // The alpha ramp ends beyond the right edge. At width 128 it runs from 16 to 163.2, so columns
    // 0 to 16 are clear and column 127 has alpha 192.
    return Rgba{20, Ramp(y, -height, height), 140, Ramp(x, width / 8, width * 1.275)};
  });
}

// Orange/white checkerboard with a red marker square at the top left (shows
// a flipped picture at once); opaque at the top, fading to clear at the bottom.
Image CheckerPicture(int width, int height) {
  return Paint(width, height, [&](int x, int y) {
    // Subtracting turns the rising ramp round: at height 64, rows 0 to 32 have alpha 255 and row
    // 63 has 0. The marker and both tile colours share this alpha.
    const std::uint8_t alpha = 255 - Ramp(y, height / 2.0, height - 1);
    if (x < width / 4 && y < height / 4) return Rgba{200, 0, 0, alpha};
    if ((x / 8 + y / 8) % 2 == 0) return Rgba{240, 140, 20, alpha};
    return Rgba{250, 250, 250, alpha};
  });
}

// A glowing disc: colour rings, alpha falling off smoothly, clear corners.
Image SoftDiscPicture(int size) {
  const double radius = size / 2.0;
  return Paint(size, size, [&](int x, int y) {
    const double d = DistanceFromCentre(x, y, size, size);
    const int band = static_cast<int>(d / (radius / 6)) % 2;
    // Both ramps fall with distance. For size 32 the radius is 16, so alpha is 255 up to 4.8
    // pixels from the centre and reaches 0 at 16.
    return Rgba{255, band ? std::uint8_t{200} : std::uint8_t{120}, Ramp(d, radius, 0),
                Ramp(d, radius, radius * 0.3)};
  });
}

// A white plus on green: a tiny opaque icon.
Image PlusIconPicture(int size) {
  return Paint(size, size, [&](int x, int y) {
    // For size 16 the bars cover 6 to 9, four pixels wide and centred. The border is tested before
    // them, so they stop at the edge.
    const bool bar =
        (x >= size * 3 / 8 && x < size * 5 / 8) || (y >= size * 3 / 8 && y < size * 5 / 8);
    const bool border = x == 0 || y == 0 || x == size - 1 || y == size - 1;
    if (border) return Rgba{10, 60, 10, 255};
    return bar ? Rgba{255, 255, 255, 255} : Rgba{30, 150, 40, 255};
  });
}

// Dark text on a yellow banner with rounded, transparent corners.
Image BannerPicture(int width, int height) {
  const GlyphPage page(width, height, 0x0BADF00Du);
  return Paint(width, height, [&](int x, int y) {
    const int cornerRadius = 6;
    // Clamping finds the nearest point of the rectangle inset by the corner radius, so the
    // distance exceeds 6 only in the corners. Pixel (0, 0) is sqrt(72), about 8.5, from (6, 6) and
    // is cleared. Both sides must be at least 13, or the clamp bounds would cross.
    const int cx = std::clamp(x, cornerRadius, width - 1 - cornerRadius);
    const int cy = std::clamp(y, cornerRadius, height - 1 - cornerRadius);
    const double outside = std::sqrt(double((x - cx) * (x - cx) + (y - cy) * (y - cy)));
    if (outside > cornerRadius) return Rgba{0, 0, 0, 0};
    if (page.InkAt(x, y)) return Rgba{30, 20, 10, 255};
    return Rgba{250, Ramp(x, -width, width), 60, 170};
  });
}

// An opaque landscape: sky gradient, sun, ground, red marker at the top left.
Image LandscapePicture(int width, int height) {
  return Paint(width, height, [&](int x, int y) {
    if (x < 6 && y < 6) return Rgba{220, 0, 0, 255};
    // The order of tests sets what covers what: marker, ground, sun, sky. At height 32 the ground
    // starts at row 25, and its falling ramp makes it darker towards the bottom.
    if (y > height * 3 / 4) return Rgba{60, Ramp(y, height * 2, height * 3 / 4), 40, 255};
    const double dx = x - width * 0.7, dy = y - height * 0.3;
    if (std::sqrt(dx * dx + dy * dy) < height / 6.0) return Rgba{255, 230, 90, 255};
    return Rgba{Ramp(y, -height, height), Ramp(y, -height / 2, height), 240, 255};
  });
}

// Box-filtered mip chain, top level first, each level max(1, w/2) x max(1, h/2).
std::vector<Image> MipChain(Image top, int levels) {
  std::vector<Image> chain{std::move(top)};
  while (static_cast<int>(chain.size()) < levels) {
    // This reference stays valid while it is used: Paint() has finished reading the level before
    // push_back() can move the vector's storage.
    const Image& src = chain.back();
    const int w = std::max(1, src.width / 2), h = std::max(1, src.height / 2);
    chain.push_back(Paint(w, h, [&](int x, int y) {
      // n counts the source pixels actually averaged: 4 as a rule, 2 or 1 once a side has shrunk
      // to 1. With an odd side the last column or row is left out: 15 wide gives 7, made from
      // columns 0 to 13.
      int sum[4] = {0, 0, 0, 0}, n = 0;
      for (int sy = 2 * y; sy < std::min(2 * y + 2, src.height); ++sy) {
        for (int sx = 2 * x; sx < std::min(2 * x + 2, src.width); ++sx) {
          const Rgba c = src.At(sx, sy);
          sum[0] += c.r, sum[1] += c.g, sum[2] += c.b, sum[3] += c.a;
          ++n;
        }
      }
      // Adding n / 2 rounds to nearest: a sum of 6 over 4 pixels gives 8 / 4 = 2.
      auto mean = [&](int s) { return static_cast<std::uint8_t>((s + n / 2) / n); };
      return Rgba{mean(sum[0]), mean(sum[1]), mean(sum[2]), mean(sum[3])};
    }));
  }
  return chain;
}

// Halves by the same rule as MipChain(), so the last level is 1x1. For 60x36 the sizes are 60x36,
// 30x18, 15x9, 7x4, 3x2 and 1x1: 6 levels.
int FullMipCount(int width, int height) {
  int levels = 1;
  while (width > 1 || height > 1) {
    width = std::max(1, width / 2), height = std::max(1, height / 2);
    ++levels;
  }
  return levels;
}

// --------------------------------------------------------------- resources

struct Resource {
  std::string description;
  std::array<char, 4> format;
  int width, height, mipLevels;
  Bytes pixelData;
};

// The parameter type accepts only an array of five chars, such as a four-letter literal with its
// terminator, which is dropped.
std::array<char, 4> FourCc(const char (&code)[5]) { return {code[0], code[1], code[2], code[3]}; }

// Lowest byte first whatever the machine's byte order: 21 becomes 21, 0, 0, 0.
std::array<char, 4> NumericFormat(std::int32_t code) {
  return {static_cast<char>(code & 0xFF), static_cast<char>(code >> 8 & 0xFF),
          static_cast<char>(code >> 16 & 0xFF), static_cast<char>(code >> 24 & 0xFF)};
}

// One level, block by block, as squish::CompressImage does it but on this thread:
// its OpenMP threads spin while they wait, which made every test that writes a
// demo set cost seconds of processor time.
void CompressLevel(const Image& level, Bytes& blocks, int squishFlags) {
  // A DXT1 block takes 8 bytes and the other kinds used here 16. The caller must size the buffer
  // for the level's blocks with partial ones counted whole: 15x9 is 4 x 3 blocks, or 192 bytes at
  // 16 each.
  const int blockBytes = (squishFlags & squish::kDxt1) != 0 ? 8 : 16;
  auto* out = blocks.data();
  for (int y = 0; y < level.height; y += 4) {
    for (int x = 0; x < level.width; x += 4) {
      std::array<squish::u8, 64> pixels{};
      int mask = 0;
      for (int py = 0; py < 4; ++py) {
        for (int px = 0; px < 4; ++px) {
          // Pixels past the edge stay zero and out of the mask, so they do not affect the block's
          // colours. In a 15-wide level the block at x = 12 leaves out its fourth column.
          if (x + px >= level.width || y + py >= level.height) continue;
          const Rgba c = level.At(x + px, y + py);
          const int at = 4 * (4 * py + px);
          pixels[at] = c.r;
          pixels[at + 1] = c.g;
          pixels[at + 2] = c.b;
          pixels[at + 3] = c.a;
          mask |= 1 << (4 * py + px);
        }
      }
      squish::CompressMasked(pixels.data(), mask, out, squishFlags);
      out += blockBytes;
    }
  }
}

// All levels block-compressed and concatenated, top level first.
Resource BlockCompressed(std::string description, const char (&fourCc)[5], int squishFlags,
                         Image top, int mipLevels) {
  // The size is copied from top here because the loop below moves the picture away.
  Resource res{std::move(description), FourCc(fourCc), top.width, top.height, mipLevels, {}};
  for (const Image& level : MipChain(std::move(top), mipLevels)) {
    Bytes blocks(static_cast<std::size_t>(
        squish::GetStorageRequirements(level.width, level.height, squishFlags)));
    CompressLevel(level, blocks, squishFlags);
    res.pixelData.insert(res.pixelData.end(), blocks.begin(), blocks.end());
  }
  return res;
}

// Format 21: B,G,R,A per pixel, bottom row first (the TGA it exports to says
// origin lower left and copies the bytes unchanged).
Resource TrueColour(std::string description, const Image& image) {
  Resource res{
      std::move(description), NumericFormat(kFormatTrueColour), image.width, image.height, 1, {}};
  for (int y = image.height - 1; y >= 0; --y) {
    for (int x = 0; x < image.width; ++x) {
      const Rgba c = image.At(x, y);
      res.pixelData.insert(res.pixelData.end(), {c.b, c.g, c.r, c.a});
    }
  }
  return res;
}

// Format 24: a 16-entry B,G,R,A palette followed by one index byte per pixel
// (a diamond pattern).
Resource PalettedShape(std::string description, int width, int height) {
  Resource res{std::move(description), NumericFormat(kFormatShp), width, height, 1, {}};
  // Entry 0 is 255, 40, 0 and entry 15 is 15, 220, 240, so the byte expressions stay in range. The
  // palette takes 64 bytes, and a 64x32 shape comes to 64 + 2048 = 2112.
  for (int i = 0; i < 16; ++i) {
    res.pixelData.insert(res.pixelData.end(), {static_cast<std::uint8_t>(255 - 16 * i),
                                               static_cast<std::uint8_t>(40 + 12 * i),
                                               static_cast<std::uint8_t>(16 * i), 255});
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Distances are doubled so that a centre between two pixels stays a whole number. In a 64x32
      // shape the corner gives 63 + 31 = 94 and index 11; the modulo keeps larger shapes inside
      // the palette.
      const int diamond = std::abs(2 * x - (width - 1)) + std::abs(2 * y - (height - 1));
      res.pixelData.push_back(static_cast<std::uint8_t>(diamond / 8 % 16));
    }
  }
  return res;
}

// Format 22: 16-bit RGB 5:6:5 pixels, little-endian, top row first.
Resource Rgb565(std::string description, const Image& image) {
  Resource res{
      std::move(description), NumericFormat(kFormatRgb565), image.width, image.height, 1, {}};
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const Rgba c = image.At(x, y);
      // Keeps the top 5, 6 and 5 bits: (255, 128, 64) becomes 31, 32 and 8, packed as 0xFC08 and
      // stored as 08 FC.
      const unsigned v = (c.r >> 3u) << 11u | (c.g >> 2u) << 5u | (c.b >> 3u);
      res.pixelData.insert(res.pixelData.end(), {static_cast<std::uint8_t>(v & 0xFF),
                                                 static_cast<std::uint8_t>(v >> 8)});
    }
  }
  return res;
}

// Works on its own copy. Colours are scaled by alpha and rounded, so 200 at alpha 128 becomes 100;
// alpha itself is left as it was, since each of the three channels needs it.
Image Premultiplied(Image image) {
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
    for (std::size_t k = 0; k < 3; ++k)
      image.rgba[i + k] =
          static_cast<std::uint8_t>((image.rgba[i + k] * image.rgba[i + 3] + 127) / 255);
  }
  return image;
}

// ------------------------------------------------------------------ layout

std::int64_t RoundUpToChunk(std::int64_t offset) {
  // An offset already on a boundary stays there: 2048 gives 2048, 2049 gives 4096.
  return (offset + kChunkSize - 1) / kChunkSize * kChunkSize;
}

// Where the next magic goes, relative to the end of what the part holds so far.
struct Placement {
  enum Kind { AfterGap, AtNextChunk, LastInChunk, Straddling } kind;
  std::int64_t amount = 0;  // gap, offset into the chunk, or bytes before the boundary

  // No kind gives an offset below end, so a placement cannot overlap what the part already holds.
  std::int64_t MagicOffset(std::int64_t end) const {
    switch (kind) {
      case AfterGap: return end + amount;
      case AtNextChunk: return RoundUpToChunk(end) + amount;
      // The magic fills the chunk's last four bytes. From 2044 it goes right there; from 2045 it
      // no longer fits and moves to 4092.
      case LastInChunk: return RoundUpToChunk(end + 4) - 4;
      // With amount 2 and end 2047 the magic goes to 4094, two bytes on each side of the boundary
      // at 4096.
      case Straddling: return RoundUpToChunk(end + amount) - amount;  // amount is 1 to 3
    }
    return end;
  }
};

class PartBuilder {
 public:
  PartBuilder(int part, int& serial, std::uint8_t (*filler)(std::int64_t))
      : part_(part), serial_(serial), filler_(filler) {}

  // Does nothing if the part is already that long. The filler receives the byte's offset in the
  // part, so its pattern depends on position and not on where the gap began.
  void PadTo(std::int64_t offset) {
    while (static_cast<std::int64_t>(bytes_.size()) < offset)
      bytes_.push_back(filler_(static_cast<std::int64_t>(bytes_.size())));
  }

  void Append(const std::string& text) { bytes_.insert(bytes_.end(), text.begin(), text.end()); }

  // Writes padding, magic, the 20 header bytes, then pixels. The entry records the magic's offset,
  // not the header's, and takes findable on trust until CheckLayout() tests it.
  void Add(Resource res, Placement placement, bool findable) {
    const std::int64_t magicOffset =
        placement.MagicOffset(static_cast<std::int64_t>(bytes_.size()));
    PadTo(magicOffset);
    const int serial = ++serial_;
    bytes_.insert(bytes_.end(), kMagic.begin(), kMagic.end());
    bytes_.insert(bytes_.end(), res.format.begin(), res.format.end());
    const auto length = static_cast<std::int32_t>(res.pixelData.size());
    PutLittleEndian(static_cast<std::uint32_t>(length), 4);
    PutLittleEndian(0x00010000u | static_cast<std::uint32_t>(serial), 4);  // not interpreted
    PutLittleEndian(static_cast<std::uint32_t>(res.width), 2);
    PutLittleEndian(static_cast<std::uint32_t>(res.height), 2);
    bytes_.push_back(static_cast<std::uint8_t>(1 + serial % 3));
    bytes_.push_back(static_cast<std::uint8_t>(serial % 2));
    bytes_.push_back(static_cast<std::uint8_t>(2 + serial % 5));
    // The header counts the levels below the top one: a 9-level chain stores 8 and a single
    // picture stores 0.
    bytes_.push_back(static_cast<std::uint8_t>(res.mipLevels - 1));
    bytes_.insert(bytes_.end(), res.pixelData.begin(), res.pixelData.end());
    entries_.push_back({std::move(res.description), part_, magicOffset, findable, res.format,
                        res.width, res.height, res.mipLevels, length});
  }

  const Bytes& bytes() const { return bytes_; }
  const std::vector<SampleEntry>& entries() const { return entries_; }
  int part() const { return part_; }

 private:
  void PutLittleEndian(std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i)
      bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i) & 0xFF));
  }

  int part_;
  // Refers to the caller's counter, which must outlive the builder; sharing it keeps serials
  // running on from one part to the next.
  int& serial_;
  std::uint8_t (*filler_)(std::int64_t);
  Bytes bytes_;
  std::vector<SampleEntry> entries_;
};

std::uint8_t ZeroFiller(std::int64_t) { return 0; }

// Printable, recognisable in a hex dump, and free of the magic.
std::uint8_t TextFiller(std::int64_t offset) {
  // The terminator is left out of the length, so the 20 characters repeat without a zero byte
  // between them.
  static constexpr char kText[] = "-- sample padding --";
  return static_cast<std::uint8_t>(kText[offset % (sizeof kText - 1)]);
}

bool MagicAt(const Bytes& bytes, std::size_t i) {
  // The length test comes first and keeps the comparison from reading past the last byte.
  return i + 4 <= bytes.size() && std::equal(kMagic.begin(), kMagic.end(), bytes.begin() + i);
}

// Throws if the bytes do not hold exactly the resources listed, or if the
// chunk search would find anything other than the entries marked findable.
void CheckLayout(const PartBuilder& built) {
  const Bytes& bytes = built.bytes();
  const std::string where = "sample part " + std::to_string(built.part()) + ": ";
  // Add() only appends, so the entries are in rising offset order, like the scans below, and the
  // lists can be compared directly.
  std::vector<std::int64_t> listed, listedFindable;
  for (const SampleEntry& e : built.entries()) {
    listed.push_back(e.magicOffset);
    if (e.findable) listedFindable.push_back(e.magicOffset);
    if (e.magicOffset + 4 + kHeaderSize + e.length > static_cast<std::int64_t>(bytes.size()))
      throw std::runtime_error(where + "resource runs past the end of the part");
  }

  std::vector<std::int64_t> everyMagic, chunkSearchFinds;
  // Looks at each offset, pixel data and filler included, so a magic that arises by chance there
  // is caught too.
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (MagicAt(bytes, i)) everyMagic.push_back(static_cast<std::int64_t>(i));
  for (std::size_t chunk = 0; chunk < bytes.size(); chunk += kChunkSize) {
    const std::size_t chunkEnd = std::min(bytes.size(), chunk + kChunkSize);
    // The four bytes must fit inside the chunk, so a straddling magic is passed over. The break
    // then stops at the first hit, which hides a second magic in the same chunk.
    for (std::size_t i = chunk; i + 4 <= chunkEnd; ++i) {
      if (MagicAt(bytes, i)) {
        chunkSearchFinds.push_back(static_cast<std::int64_t>(i));
        break;
      }
    }
  }
  if (everyMagic != listed)
    throw std::runtime_error(where + "\"PCD9\" occurs where no resource starts");
  if (chunkSearchFinds != listedFindable)
    throw std::runtime_error(where + "the chunk search disagrees with the findable flags");
}

void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out)
    throw std::runtime_error("cannot create " + path.string() + ": " + std::strerror(errno));
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Closing flushes what is still buffered, so the test that follows also catches a write that
  // fails only at that point.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(errno));
}

std::vector<PartBuilder> BuildParts(int& serial) {
  std::vector<PartBuilder> parts;
  parts.reserve(3);  // the references below must stay valid
  using P = Placement;

  PartBuilder& part0 = parts.emplace_back(0, serial, ZeroFiller);
  part0.Add(BlockCompressed("opaque colour gradient", "DXT1", squish::kDxt1,
                            GradientPicture(256, 256), FullMipCount(256, 256)),
            {P::AfterGap, 0}, true);  // at offset 0 of the part
  part0.Add(BlockCompressed("rings with 1-bit alpha (three-colour blocks)", "DXT1", squish::kDxt1,
                            RingsPicture(64), FullMipCount(64, 64)),
            {P::AtNextChunk, 0}, true);
  part0.Add(BlockCompressed("text on a panel with an alpha ramp", "DXT3", squish::kDxt3,
                            TextPanelPicture(128, 64), FullMipCount(128, 64)),
            {P::AfterGap, 300}, true);
  // The part ends at 59108 here, so the magic takes 59388 to 59391, the last four bytes before the
  // boundary at 59392.
  part0.Add(TrueColour("checkerboard fading out at the bottom", CheckerPicture(64, 64)),
            {P::LastInChunk}, true);
  // Two magic bytes lie before the boundary at 77824 and two after it, so neither chunk holds it
  // whole: hence false.
  part0.Add(BlockCompressed("soft disc, magic straddles a chunk boundary", "DXT5", squish::kDxt5,
                            SoftDiscPicture(32), FullMipCount(32, 32)),
            {P::Straddling, 2}, false);
  part0.Add(BlockCompressed("plus icon", "DXT1", squish::kDxt1, PlusIconPicture(16), 1),
            {P::AtNextChunk, 100}, true);
  // The icon's magic is at 79972 and this one at 80164, both in the chunk that starts at 79872, so
  // the search stops at the icon.
  part0.Add(Rgb565("RGB 5:6:5 gradient, second magic in its chunk", GradientPicture(32, 16)),
            {P::AfterGap, 40}, false);
  part0.Add(PalettedShape("paletted diamond", 64, 32), {P::AtNextChunk, 7}, true);
  part0.PadTo(static_cast<std::int64_t>(part0.bytes().size()) + 500);

  // Text filler, with near-misses of the magic right before the resource.
  PartBuilder& part1 = parts.emplace_back(1, serial, TextFiller);
  const std::string nearMisses = "PCD8pcd9P";
  // Leaves room for the 9 near-miss bytes, so the resource starts at 2148, 100 bytes into the
  // second chunk. Their final P stands directly before the real magic and tests how a search
  // restarts after a partial match.
  part1.PadTo(2148 - static_cast<std::int64_t>(nearMisses.size()));
  part1.Append(nearMisses);
  part1.Add(BlockCompressed("banner, mips end in partial blocks", "DXT5", squish::kDxt5,
                            BannerPicture(60, 36), FullMipCount(60, 36)),
            {P::AfterGap, 0}, true);
  // A kind the program only exports raw, found this time.
  part1.Add(Rgb565("RGB 5:6:5 gradient, exported raw", GradientPicture(48, 24)),
            {P::AtNextChunk, 40}, true);
  part1.PadTo(static_cast<std::int64_t>(part1.bytes().size()) + 100);

  PartBuilder& part2 = parts.emplace_back(2, serial, ZeroFiller);
  // The gap applies even in an empty part, so this magic is at offset 1000.
  part2.Add(BlockCompressed("glowing disc with smooth alpha", "DXT5", squish::kDxt5,
                            SoftDiscPicture(128), FullMipCount(128, 128)),
            {P::AfterGap, 1000}, true);
  part2.Add(TrueColour("landscape 64x32", LandscapePicture(64, 32)), {P::AtNextChunk, 0}, true);
  // Last in the set: ends exactly at the end of the part, in a partial chunk.
  part2.Add(BlockCompressed("premultiplied checkerboard (no converted form)", "DXT2", squish::kDxt3,
                            Premultiplied(CheckerPicture(32, 32)), 1),
            {P::AtNextChunk, 300}, true);

  // Checked once the parts are complete, as later padding or resources could also form a magic or
  // change which one comes first in a chunk.
  for (const PartBuilder& part : parts) CheckLayout(part);
  return parts;
}

}  // namespace

std::vector<SampleEntry> WriteSampleArchive(const std::filesystem::path& folder) {
  // Declared before the parts, whose builders keep a reference to it.
  int serial = 0;
  // Built and checked before the disk is touched, so a layout error leaves the folder as it was.
  const std::vector<PartBuilder> parts = BuildParts(serial);

  std::error_code error;
  // A folder that already exists is no error here; the separate test below makes sure that the
  // path really is a folder.
  std::filesystem::create_directories(folder, error);
  if (error)
    throw std::runtime_error("cannot create folder " + folder.string() + ": " + error.message());
  if (!std::filesystem::is_directory(folder))
    throw std::runtime_error(folder.string() + " is not a folder");

  std::vector<SampleEntry> entries;
  for (const PartBuilder& part : parts) {
    char name[16];
    std::snprintf(name, sizeof name, "bigfile.%03d", part.part());
    // Parts are written in turn and an exception ends the loop, so a failure on a later part
    // leaves the earlier files in place.
    WriteFile(folder / name, part.bytes());
    entries.insert(entries.end(), part.entries().begin(), part.entries().end());
  }
  return entries;
}

}  // namespace sarkvane::sample
