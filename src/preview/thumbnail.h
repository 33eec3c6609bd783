// Thumbnails for the gallery: a texture's smallest mip level that is still at
// least the thumbnail's side, read alone from its part, decoded and shrunk to
// fit a square of that side. No toolkit: the window keeps and shows them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "index/texture_record.h"
#include "preview/texture_image.h"

namespace sarkvane {

class PartFiles;

// Where one mip level's pixel data lies, from the start of the texture's data.
struct MipLevelSpan {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// The levels a header announces (mipByte + 1 of them, halving down to 1 x 1),
// as far as `available` bytes of data hold them whole. blocks is the block
// format, none for 32-bit BGRA texels.
std::vector<MipLevelSpan> MipLevelSpans(std::optional<BlockFormat> blocks, std::uint32_t width,
                                        std::uint32_t height, int mipByte, std::uint64_t available);

// The smallest level whose longer side is at least side; the top one (0) when
// even that is smaller. levels must not be empty.
int ThumbnailLevel(const std::vector<MipLevelSpan>& levels, std::uint32_t side);

// image shrunk to fit side x side, keeping its proportions, each texel of the
// result the average of the texels it covers; an image that fits is kept as it is.
RgbaImage ShrinkToFit(const RgbaImage& image, std::uint32_t side);

struct Thumbnail {
  RgbaImage image;      // empty (0 x 0) when there is none
  std::string message;  // why there is none, for the placeholder
  bool busy = false;    // another program was changing the set: worth asking again later
};

// The thumbnail of record (a copy, so that a worker thread never reads the
// index), read under the set's shared lock through parts.
Thumbnail MakeThumbnail(const TextureRecord& record, const std::filesystem::path& archivePath,
                        std::uint32_t side, PartFiles& parts);

}  // namespace sarkvane
