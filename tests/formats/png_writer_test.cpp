// The PNG writer: every filter it may choose, read back by libpng.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "common/format_error.h"
#include "formats/png.h"

namespace sarkvane {
namespace {

constexpr std::uint32_t kMaxSide = 16384;

// The filter bytes of a PNG file of the writer's: its one IDAT chunk inflated,
// the byte that opens each row.
std::vector<int> FilterBytesOf(const Bytes& png, std::uint32_t width, std::uint32_t height) {
  const auto u32 = [&](std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
      value = value << 8 | std::to_integer<std::uint32_t>(png[at + i]);
    return value;
  };
  std::size_t at = 8;  // past the signature
  while (at + 8 <= png.size()) {
    const std::uint32_t length = u32(at);
    const std::string type(reinterpret_cast<const char*>(png.data() + at + 4), 4);
    if (type == "IDAT") {
      const std::size_t rowBytes = 4 * std::size_t{width} + 1;
      std::vector<Bytef> rows(rowBytes * height);
      uLongf size = rows.size();
      EXPECT_EQ(uncompress(rows.data(), &size, reinterpret_cast<const Bytef*>(png.data() + at + 8),
                           length),
                Z_OK);
      EXPECT_EQ(size, rows.size());
      std::vector<int> filters;
      for (std::uint32_t y = 0; y < height; ++y) filters.push_back(rows[rowBytes * y]);
      return filters;
    }
    at += 12 + length;
  }
  ADD_FAILURE() << "no IDAT chunk";
  return {};
}

// The predictor of the PNG format: of left, above and above-left, the one
// nearest to left + above - above-left, in that order.
int Paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Rows of random bytes, each followed by a row that one filter turns into
// zeros, or nearly: that filter is chosen for it, and the picture comes back.
TEST(PngWriter, EachFilterIsChosenWhereItFitsAndReadsBack) {
  constexpr std::uint32_t kWidth = 64;
  constexpr std::size_t kRow = 4 * kWidth;
  enum { kNone, kSub, kUp, kAverage, kPaeth };
  const int made[] = {kNone, kSub, kUp, kAverage, kPaeth};
  std::mt19937 random(5);
  RgbaImage image{kWidth, 0, {}};
  std::vector<int> expected;
  for (const int filter : made) {
    const std::size_t above = image.rgba.size();
    for (std::size_t i = 0; i < kRow; ++i)
      image.rgba.push_back(static_cast<std::uint8_t>(random()));
    image.rgba.resize(above + 2 * kRow);
    std::uint8_t* x = image.rgba.data() + above + kRow;
    const std::uint8_t* b = x - kRow;
    for (std::size_t i = 0; i < kRow; ++i) {
      const int a = i >= 4 ? x[i - 4] : 0, c = i >= 4 ? b[i - 4] : 0;
      // Paeth's own prediction alone would copy the row above; a little off
      // it, the row above is no longer its best guess.
      const int nudge = static_cast<int>(i % 3) - 1;
      const int value = filter == kNone      ? 0
                        : filter == kSub     ? 1  // left = x but in the first pixel
                        : filter == kUp      ? b[i]
                        : filter == kAverage ? (a + b[i]) / 2
                                             : Paeth(a, b[i], c) + nudge;
      x[i] = static_cast<std::uint8_t>(value);
    }
    expected.push_back(-1);  // the random row: any filter
    expected.push_back(filter);
    image.height += 2;
  }
  const Bytes png = EncodePng(image);
  const std::vector<int> filters = FilterBytesOf(png, image.width, image.height);
  ASSERT_EQ(filters.size(), expected.size());
  for (std::size_t y = 0; y < filters.size(); ++y) {
    if (expected[y] >= 0) {
      EXPECT_EQ(filters[y], expected[y]) << "row " << y;
    }
  }
  const RgbaImage back = DecodePng(png, kMaxSide);
  EXPECT_EQ(back.width, image.width);
  EXPECT_EQ(back.height, image.height);
  EXPECT_TRUE(back.rgba == image.rgba);
}

// Pictures of every narrow and odd shape come back as they went in, whether
// their bytes have room for the filter bytes or not.
TEST(PngWriter, PicturesOfAnyShapeReadBack) {
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {
      {1, 1}, {1, 9}, {9, 1}, {5, 3}, {257, 4}};
  std::mt19937 random(9);
  for (const auto& [width, height] : sizes) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    RgbaImage image{width, height, {}};
    for (std::size_t i = 0; i < std::size_t{4} * width * height; ++i) {
      // Smooth with noise, so that more than one filter is worth choosing.
      image.rgba.push_back(static_cast<std::uint8_t>(i / 3 + random() % 4));
    }
    const Bytes png = EncodePng(image);
    EXPECT_TRUE(DecodePng(png, kMaxSide).rgba == image.rgba);

    RgbaImage roomy = image;
    roomy.rgba.reserve(roomy.rgba.size() + PngRowRoom(height));
    Bytes written;
    WritePng(std::move(roomy),
             [&](ByteSpan piece) { written.insert(written.end(), piece.begin(), piece.end()); });
    EXPECT_EQ(written, png);
  }
}

TEST(PngWriter, APictureWithoutPixelsIsRefused) {
  EXPECT_THROW(EncodePng(RgbaImage{0, 4, {}}), FormatError);
  EXPECT_THROW(EncodePng(RgbaImage{4, 0, {}}), FormatError);
  // Fewer bytes than the sides say.
  EXPECT_THROW(EncodePng(RgbaImage{4, 4, std::vector<std::uint8_t>(60, 1)}), FormatError);
}

}  // namespace
}  // namespace sarkvane
