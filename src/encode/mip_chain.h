// The mip levels of a picture: each level half the size of the one above
// (rounded down, never below 1), made from it by a tent filter in linear light,
// with the colour of each texel weighted by its alpha so that transparent
// texels do not bleed into their neighbours.
#pragma once

#include <cstdint>
#include <vector>

#include "image/texture_image.h"

namespace sarkvane {

struct LevelSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const LevelSize&) const = default;
};

// The size of level `level` (0 is the top) of a width x height texture.
LevelSize MipLevelSize(std::uint32_t width, std::uint32_t height, int level);

// The levels - 1 levels below the top picture, the largest first. The top is
// read bandRows rows at a time (0: some 2 MiB of floats), and each level is
// held in linear light only as far as the level below still needs it; the
// bytes do not depend on the band.
std::vector<RgbaImage> MakeMipLevels(const RgbaImage& top, int levels, std::uint32_t bandRows = 0);

}  // namespace sarkvane
