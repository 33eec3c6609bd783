#include "preview/thumbnail.h"

#include <algorithm>
#include <exception>

#include "export/header_synthesis.h"
#include "export/texture_export.h"
#include "index/archive_lock.h"
#include "index/archive_set.h"
#include "index/resource_header.h"
#include "preview/dxt_decode.h"
#include "preview/texture_loader.h"

namespace sarkvane {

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
    if (std::max(span.width, span.height) < side) break;
    chosen = level;
  }
  return chosen;
}

RgbaImage ShrinkToFit(const RgbaImage& image, std::uint32_t side) {
  const std::uint32_t longer = std::max(image.width, image.height);
  if (longer <= side || side == 0) return image;
  // Proportions kept; a side never rounds down to nothing.
  const auto scaled = [&](std::uint32_t length) {
    return std::max<std::uint32_t>(
        1, static_cast<std::uint32_t>((std::uint64_t{length} * side + longer / 2) / longer));
  };
  RgbaImage out{scaled(image.width), scaled(image.height), {}};
  out.rgba.resize(out.pitch() * out.height);
  for (std::uint32_t y = 0; y < out.height; ++y) {
    // The source rows [y0, y1) that this row covers, at least one.
    const std::uint32_t y0 =
        static_cast<std::uint32_t>(std::uint64_t{y} * image.height / out.height);
    const std::uint32_t y1 = std::max(
        y0 + 1, static_cast<std::uint32_t>(std::uint64_t{y + 1} * image.height / out.height));
    for (std::uint32_t x = 0; x < out.width; ++x) {
      const std::uint32_t x0 =
          static_cast<std::uint32_t>(std::uint64_t{x} * image.width / out.width);
      const std::uint32_t x1 = std::max(
          x0 + 1, static_cast<std::uint32_t>(std::uint64_t{x + 1} * image.width / out.width));
      std::uint64_t sum[4] = {0, 0, 0, 0};
      for (std::uint32_t sy = y0; sy < y1; ++sy) {
        const std::uint8_t* texel = image.pixel(x0, sy);
        for (std::uint32_t sx = x0; sx < x1; ++sx, texel += 4) {
          for (int c = 0; c < 4; ++c) sum[c] += texel[c];
        }
      }
      const std::uint64_t count = std::uint64_t{y1 - y0} * (x1 - x0);
      std::uint8_t* target = out.rgba.data() + y * out.pitch() + std::size_t{4} * x;
      for (int c = 0; c < 4; ++c) {
        target[c] = static_cast<std::uint8_t>((sum[c] + count / 2) / count);  // rounded mean
      }
    }
  }
  return out;
}

namespace {

std::optional<BlockFormat> BlockFormatOf(std::string_view type) {
  if (type == "DXT1") return BlockFormat::kDxt1;
  if (type == "DXT3") return BlockFormat::kDxt3;
  if (type == "DXT5") return BlockFormat::kDxt5;
  return std::nullopt;
}

Thumbnail Without(std::string message) { return {{}, std::move(message)}; }

}  // namespace

Thumbnail MakeThumbnail(const TextureRecord& record, const std::filesystem::path& archivePath,
                        std::uint32_t side, PartFiles& parts) {
  try {
    if (record.headerPos < 1 || record.part < 0) return Without("No picture");
    const ReadingLock reading(archivePath);
    if (reading.busy()) return {{}, "Busy", true};
    RandomAccessFile& part = parts.Open(partPath(archivePath, record.part));
    const ResourceHeader header = ReadResourceHeader(part, record.headerPos);
    const FormatBytes formatBytes = header.formatBytes();
    const std::string_view type(formatBytes.data(), formatBytes.size());
    // As the pane: the format code first, the type from the archive.
    const bool bgra = record.format == kFormatBgra32;
    const std::optional<BlockFormat> blocks = bgra ? std::nullopt : BlockFormatOf(type);
    if (!bgra && !blocks) return Without(record.format == kFormatShp ? "SHP" : "No picture");
    const auto width = static_cast<std::uint16_t>(header.width());
    const auto height = static_cast<std::uint16_t>(header.height());
    if (!IsLoadableSize(width, height)) return Without("No picture");

    const std::uint64_t dataOffset = HeaderOffset(record.headerPos) + kResourceHeaderSize;
    const std::uint64_t partSize = part.Size();
    const std::uint64_t available =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(record.length, 0)),
                                partSize > dataOffset ? partSize - dataOffset : 0);
    const std::vector<MipLevelSpan> levels =
        MipLevelSpans(blocks, width, height, header.mipByte(), available);
    if (levels.empty()) return Without("Cut short");
    const MipLevelSpan& level = levels[static_cast<std::size_t>(ThumbnailLevel(levels, side))];

    Bytes stored(static_cast<std::size_t>(level.size));
    if (part.ReadAt(dataOffset + level.offset, stored) != stored.size())
      return Without("Cut short");
    RgbaImage image;
    if (blocks) {
      image = {level.width, level.height, {}};
      image.rgba.resize(image.pitch() * image.height);
      DecodeBlockImage(*blocks, level.width, level.height, stored, image.rgba);
    } else {
      // Read as the TGA file an export writes, so that rows and alpha are taken as there.
      Bytes file = MakeTgaHeader(static_cast<std::uint16_t>(level.width),
                                 static_cast<std::uint16_t>(level.height));
      file.insert(file.end(), stored.begin(), stored.end());
      std::optional<LoadedTexture> loaded = LoadTexture(std::move(file));
      if (!loaded) return Without("No picture");
      image = std::move(loaded->image);
    }
    return {ShrinkToFit(image, side), {}};
  } catch (const std::exception&) {
    return Without("Unreadable");
  }
}

}  // namespace sarkvane
