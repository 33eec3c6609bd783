// Thumbnails for the gallery: a texture's smallest mip level that is still at
// least the thumbnail's side, read alone from its part, decoded and shrunk to
// fit a square of that side. No toolkit: the window keeps and shows them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "image/texture_image.h"
#include "index/texture_record.h"

namespace sarkvane {

class ResourceLocator;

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

// A picture of width x height shrunk to fit side x side as its rows come, a
// band at a time in any order, so that the whole picture is never held: each
// texel of the result is the average of the texels it covers, proportions are
// kept, and a picture that fits keeps its size and texels.
class BandShrinker {
 public:
  BandShrinker(std::uint32_t width, std::uint32_t height, std::uint32_t side);
  // rows rows of the picture from firstRow on, 4 bytes a texel, rows packed.
  void Add(std::uint32_t firstRow, std::uint32_t rows, const std::uint8_t* rgba);
  RgbaImage Result() const;

 private:
  std::uint32_t width_, outWidth_, outHeight_;
  std::vector<std::uint32_t> outColumn_, outRow_;  // the result's texel each source one adds to
  std::vector<std::uint64_t> sums_;                // per channel of each result texel
  std::vector<std::uint32_t> counts_;
};

// image through a BandShrinker in one band.
RgbaImage ShrinkToFit(const RgbaImage& image, std::uint32_t side);

struct Thumbnail {
  RgbaImage image;      // empty (0 x 0) when there is none
  std::string message;  // why there is none, for the placeholder
  bool busy = false;    // another program was changing the set: worth asking again later
};

// The thumbnail of record (a copy, so that a worker thread never reads the
// index), read under the set's shared lock through parts. The level is read
// and decoded a band of rows at a time: a thumbnail of a large texture with
// no small level costs a band's memory, not the level's.
Thumbnail MakeThumbnail(const TextureRecord& record, const std::filesystem::path& archivePath,
                        std::uint32_t side, ResourceLocator& parts);

}  // namespace sarkvane
