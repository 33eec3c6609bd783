// What every texture the loader accepts must satisfy, whatever the input.
#pragma once

#include <cstdlib>
#include <optional>
#include <vector>

#include "preview/dxt_decode.h"
#include "preview/texture_loader.h"

namespace sarkvane::fuzz {

inline void CheckLoadedTexture(const std::optional<LoadedTexture>& texture, bool fromDds) {
  if (!texture) return;
  const RgbaImage& image = texture->image;
  if (image.width == 0 || image.height == 0 || image.width > kMaxTextureSide || image.height > kMaxTextureSide ||
      image.rgba.size() != std::size_t{4} * image.width * image.height) {
    std::abort();
  }
  if (texture->compressed.has_value() != fromDds) std::abort();
  if (!fromDds) return;
  const CompressedLevel& level = *texture->compressed;
  if (level.width != image.width || level.height != image.height ||
      level.blocks().size() != BlockImageSize(level.format, level.width, level.height)) {
    std::abort();
  }
  std::vector<std::uint8_t> again(image.rgba.size());
  if (!DecodeBlockImage(level.format, level.width, level.height, level.blocks(), again) || again != image.rgba) {
    std::abort();
  }
}

}  // namespace sarkvane::fuzz
