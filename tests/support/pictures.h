// Pictures built pixel by pixel for tests, and their pixels read back as values
// that a test can compare and print.
#pragma once

#include <array>
#include <cstdint>

#include "image/texture_image.h"

namespace sarkvane::testing {

using Pixel = std::array<std::uint8_t, 4>;  // R, G, B, A

inline Pixel PixelOf(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = image.pixel(x, y);
  return {p[0], p[1], p[2], p[3]};
}

// A width x height picture whose pixel (x, y) is pixelAt(x, y).
template <class PixelFunction>
RgbaImage PictureOf(std::uint32_t width, std::uint32_t height, PixelFunction pixelAt) {
  RgbaImage image;
  image.width = width;
  image.height = height;
  image.rgba.resize(image.pitch() * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const Pixel p = pixelAt(x, y);
      std::copy(p.begin(), p.end(), image.rgba.begin() + 4 * (std::size_t{y} * width + x));
    }
  }
  return image;
}

}  // namespace sarkvane::testing
