/*
 * Subtracts two equally sized pictures byte by byte in one pass, which also finds the largest
 * difference, then stretches the stored bytes in a second pass.
 */
#include "preview/picture_difference.h"

#include <algorithm>
#include <cstdlib>

namespace sarkvane {

std::optional<PictureDifference> DifferenceOf(const RgbaImage& a, const RgbaImage& b) {
  // The byte counts must match too, because the loop indexes b up to a's size.
  if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size()) {
    return std::nullopt;
  }
  PictureDifference difference;
  difference.image = {a.width, a.height, {}};
  difference.image.rgba.resize(a.rgba.size());
  std::uint8_t* out = difference.image.rgba.data();
  int largest = 0;
  for (std::size_t i = 0; i < a.rgba.size(); ++i) {
    const int d = std::abs(int{a.rgba[i]} - int{b.rgba[i]});
    out[i] = static_cast<std::uint8_t>(d);
    largest = std::max(largest, d);
  }
  difference.largest = static_cast<std::uint32_t>(largest);
  // Largest 100 gives scale 2, so 100 becomes 200; from 128 up the scale is 1 and the second pass
  // is skipped.
  difference.scale = largest == 0 ? 1 : 255 / static_cast<std::uint32_t>(largest);
  if (difference.scale > 1) {
    for (std::size_t i = 0; i < a.rgba.size(); ++i) {
      out[i] = static_cast<std::uint8_t>(out[i] * difference.scale);  // at most 255 by the scale
    }
  }
  return difference;
}

}  // namespace sarkvane
