// How an edit differs from its original: the absolute difference of each
// channel, scaled up so that small changes show.
#pragma once

#include <cstdint>
#include <optional>

#include "image/texture_image.h"

namespace sarkvane {

struct PictureDifference {
  // Each channel (alpha too) is |a - b| * scale, at most 255.
  RgbaImage image;
  // 255 divided by the largest difference of any channel, rounded down: the
  // largest difference shows at full strength. 1 when nothing differs.
  std::uint32_t scale = 1;
  std::uint32_t largest = 0;  // the largest difference of any channel, before scaling
};

// The difference of two pictures of one size; none when their sizes differ.
std::optional<PictureDifference> DifferenceOf(const RgbaImage& a, const RgbaImage& b);

}  // namespace sarkvane
