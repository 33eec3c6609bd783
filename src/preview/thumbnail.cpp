/*
 * Makes a small RGBA picture from a texture record, or a short message saying why there is none.
 * MakeThumbnail locates the record's part, settles the pixel layout, lists the mip levels the data
 * holds whole and picks one of them. It reads that level in bands of up to four rows, decodes each
 * and adds it to a BandShrinker. The shrinker keeps sums and counts for each result texel and
 * divides only in Result, so all bands must be added before that call.
 */
#include "preview/thumbnail.h"

#include <algorithm>
#include <exception>
#include <string_view>

#include "image/dxt_decode.h"
#include "index/resource_locator.h"
#include "preview/texture_loader.h"

namespace sarkvane {

// Levels lie one after another, so each starts where the last ended, and the first that does not
// fit ends the list. For 8 x 4 texels of 32 bits the sizes are 128, 32, 8 and 4 bytes: with 170
// available, the first three end at 168 and the fourth, ending at 172, is left out. A negative
// mipByte gives no level.
std::vector<MipLevelSpan> MipLevelSpans(std::optional<BlockFormat> blocks, std::uint32_t width,
                                        std::uint32_t height, int mipByte,
                                        std::uint64_t available) {
  std::vector<MipLevelSpan> levels;
  std::uint64_t end = 0;
  std::uint32_t w = width, h = height;
  for (int level = 0; level <= mipByte && w > 0 && h > 0; ++level) {
    const std::uint64_t size = blocks ? BlockImageSize(*blocks, w, h) : std::uint64_t{4} * w * h;
    if (end + size > available) break;
    levels.push_back({w, h, end, size});
    end += size;
    // Halving stops at 1, so without this a large mipByte would go on adding 1 x 1 levels.
    if (w == 1 && h == 1) break;
    w = std::max<std::uint32_t>(1, w / 2);
    h = std::max<std::uint32_t>(1, h / 2);
  }
  return levels;
}

int ThumbnailLevel(const std::vector<MipLevelSpan>& levels, std::uint32_t side) {
  int chosen = 0;
  for (int level = 1; level < static_cast<int>(levels.size()); ++level) {
    const MipLevelSpan& span = levels[static_cast<std::size_t>(level)];
    // Sizes only fall from level to level, so the first one too small ends the search. For longer
    // sides 512, 256, 128 and 64 and a side of 100, level 2 (128) is chosen.
    if (std::max(span.width, span.height) < side) break;
    chosen = level;
  }
  return chosen;
}

namespace {

// The result's side along a source side of length, the longer side being longer.
std::uint32_t Scaled(std::uint32_t length, std::uint32_t longer, std::uint32_t side) {
  // A side of 0 means no limit. Otherwise half the divisor is added to round to nearest: 300 x 200
  // into 128 gives a height of (200 * 128 + 150) / 300 = 85.
  if (longer <= side || side == 0) return length;
  // Proportions kept; a side never rounds down to nothing.
  return std::max<std::uint32_t>(
      1, static_cast<std::uint32_t>((std::uint64_t{length} * side + longer / 2) / longer));
}

// For each of length source texels, the result texel of outLength that covers
// it: result texel i covers [i * length / outLength, (i + 1) * length / outLength).
std::vector<std::uint32_t> CoveringTexels(std::uint32_t length, std::uint32_t outLength) {
  // Each range ends where the next begins, so every source texel belongs to exactly one result
  // texel. Five texels into two give 0, 0, 1, 1, 1.
  std::vector<std::uint32_t> covering(length);
  for (std::uint32_t i = 0; i < outLength; ++i) {
    const auto from = static_cast<std::uint32_t>(std::uint64_t{i} * length / outLength);
    const auto to = static_cast<std::uint32_t>(std::uint64_t{i + 1} * length / outLength);
    for (std::uint32_t t = from; t < to; ++t) covering[t] = i;
  }
  return covering;
}

}  // namespace

// Both sides are scaled by the longer one, which keeps the proportions. The tables and sums are
// sized from outWidth_ and outHeight_, so those members must stay declared before them.
BandShrinker::BandShrinker(std::uint32_t width, std::uint32_t height, std::uint32_t side)
    : width_(width),
      outWidth_(Scaled(width, std::max(width, height), side)),
      outHeight_(Scaled(height, std::max(width, height), side)),
      outColumn_(CoveringTexels(width, outWidth_)),
      outRow_(CoveringTexels(height, outHeight_)),
      sums_(std::size_t{4} * outWidth_ * outHeight_),
      counts_(std::size_t{outWidth_} * outHeight_) {}

// Rows below the picture are ignored. A row added twice would count twice in the average, so
// callers must hand in each row once.
void BandShrinker::Add(std::uint32_t firstRow, std::uint32_t rows, const std::uint8_t* rgba) {
  for (std::uint32_t y = 0; y < rows && firstRow + y < outRow_.size(); ++y) {
    const std::size_t outLine = std::size_t{outRow_[firstRow + y]} * outWidth_;
    const std::uint8_t* texel = rgba + std::size_t{4} * width_ * y;
    for (std::uint32_t x = 0; x < width_; ++x, texel += 4) {
      const std::size_t out = outLine + outColumn_[x];
      for (int c = 0; c < 4; ++c) sums_[4 * out + c] += texel[c];
      ++counts_[out];
    }
  }
}

RgbaImage BandShrinker::Result() const {
  RgbaImage out{outWidth_, outHeight_, {}};
  out.rgba.resize(sums_.size());
  for (std::size_t i = 0; i < counts_.size(); ++i) {
    // A result texel that received nothing has a count of 0; dividing by 1 instead leaves it all
    // zero.
    const std::uint64_t count = std::max<std::uint32_t>(counts_[i], 1);
    for (std::size_t c = 0; c < 4; ++c) {
      // Adding half the count rounds to nearest: 10 and 13 sum to 23, and (23 + 1) / 2 gives 12.
      out.rgba[4 * i + c] = static_cast<std::uint8_t>((sums_[4 * i + c] + count / 2) / count);
    }
  }
  return out;
}

RgbaImage ShrinkToFit(const RgbaImage& image, std::uint32_t side) {
  BandShrinker shrinker(image.width, image.height, side);
  shrinker.Add(0, image.height, image.rgba.data());
  return shrinker.Result();
}

namespace {

Thumbnail Without(std::string message) { return {{}, std::move(message)}; }

}  // namespace

Thumbnail MakeThumbnail(const TextureRecord& record, const std::filesystem::path& archivePath,
                        std::uint32_t side, ResourceLocator& parts) {
  try {
    if (record.headerPos < 1 || record.part < 0) return Without("No picture");
    const Result<Resource> found = parts.Locate(record, archivePath);
    // Tested before the general failure, so that the caller gets the busy flag and can ask again.
    if (found.busy()) return {{}, "Busy", true};
    if (!found) return Without("Unreadable");
    RandomAccessFile& part = found->part;
    const ResourceHeader& header = found->header;
    const FormatBytes formatBytes = header.formatBytes();
    const std::string_view type(formatBytes.data(), formatBytes.size());
    // As the pane: the format code first, the type from the archive.
    const bool bgra = record.format == kFormatBgra32;
    const std::optional<BlockFormat> blocks = bgra ? std::nullopt : BlockFormatOf(type);
    if (!bgra && !blocks) return Without(record.format == kFormatShp ? "SHP" : "No picture");
    const auto width = static_cast<std::uint16_t>(header.width());
    const auto height = static_cast<std::uint16_t>(header.height());
    if (!IsLoadableSize(width, height)) return Without("No picture");

    const std::uint64_t dataOffset = found->pixelOffset();
    const std::uint64_t partSize = part.Size();
    // A negative record length counts as 0, and the comparison keeps the subtraction from wrapping
    // when the data would start past the part's end.
    const std::uint64_t available =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(record.length, 0)),
                                partSize > dataOffset ? partSize - dataOffset : 0);
    const std::vector<MipLevelSpan> levels =
        MipLevelSpans(blocks, width, height, header.mipByte(), available);
    if (levels.empty()) return Without("Cut short");
    const MipLevelSpan& level = levels[static_cast<std::size_t>(ThumbnailLevel(levels, side))];

    // A band: one row of blocks (4 texel rows), or 4 rows of 32-bit texels.
    const std::uint64_t bandBytes =
        blocks ? BlockImageSize(*blocks, level.width, 4) : std::uint64_t{16} * level.width;
    BandShrinker shrinker(level.width, level.height, side);
    Bytes stored(static_cast<std::size_t>(bandBytes));
    std::vector<std::uint8_t> band(std::size_t{16} * level.width);
    // Steps of 4 keep each band on a block boundary; a level 10 rows high is read as 4, 4 and 2
    // rows.
    for (std::uint32_t row = 0; row < level.height; row += 4) {
      const std::uint32_t rows = std::min<std::uint32_t>(4, level.height - row);
      // Blocks are stored whole, so the last band is read at full size even when fewer than 4 of
      // its rows belong to the picture. 32-bit rows are read only as far as they exist.
      const std::uint64_t at = blocks ? row / 4 * bandBytes : std::uint64_t{4} * level.width * row;
      const std::size_t length =
          static_cast<std::size_t>(blocks ? bandBytes : std::uint64_t{4} * level.width * rows);
      const MutableByteSpan bytes = MutableByteSpan(stored).first(length);
      if (part.ReadAt(dataOffset + level.offset + at, bytes) != length) return Without("Cut short");
      if (blocks) {
        DecodeBlockImage(*blocks, level.width, rows, bytes, band);
        shrinker.Add(row, rows, band.data());
        continue;
      }
      // 32-bit texels are stored as their TGA file holds them: B, G, R, A, the bottom row first.
      for (std::uint32_t r = 0; r < rows; ++r) {
        const std::byte* in = bytes.data() + std::size_t{4} * level.width * r;
        std::uint8_t* out = band.data();
        for (std::uint32_t x = 0; x < level.width; ++x, in += 4, out += 4) {
          out[0] = static_cast<std::uint8_t>(in[2]);
          out[1] = static_cast<std::uint8_t>(in[1]);
          out[2] = static_cast<std::uint8_t>(in[0]);
          out[3] = static_cast<std::uint8_t>(in[3]);
        }
        // Turns the rows the right way up: in a level 10 rows high, stored row 0 goes to row 9,
        // and stored row 9 (row 8, r 1) to row 0.
        shrinker.Add(level.height - 1 - (row + r), 1, band.data());
      }
    }
    return {shrinker.Result(), {}};
  } catch (const std::exception&) {
    return Without("Unreadable");
  }
}

}  // namespace sarkvane
