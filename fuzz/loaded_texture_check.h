// What every texture the loader accepts must satisfy, whatever the input.
#pragma once

#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "formats/dds.h"
#include "preview/dxt_decode.h"
#include "preview/texture_loader.h"

namespace sarkvane::fuzz {

inline void CheckLoadedTexture(const std::optional<LoadedTexture>& texture) {
  if (!texture) return;
  const RgbaImage& image = texture->image;
  if (image.width == 0 || image.height == 0 || image.width > kMaxTextureSide ||
      image.height > kMaxTextureSide ||
      image.rgba.size() != std::size_t{4} * image.width * image.height) {
    std::abort();
  }
}

// The image's pixel bytes are not zeroed before decoding: every one of them
// must be the decoder's, so decoding the blocks again over zeros and over ones
// gives the same image.
inline void CheckLoadedDds(const std::optional<LoadedTexture>& texture, ByteSpan file) {
  CheckLoadedTexture(texture);
  if (!texture) return;
  const DdsFile dds = ReadDdsFile(file);
  if ((dds.pixelFormatFlags & dds::kPixelFormatFourCc) == 0) return;  // not block-compressed
  const std::string_view fourCc(dds.fourCc.data(), dds.fourCc.size());
  const BlockFormat format = fourCc == "DXT1"   ? BlockFormat::kDxt1
                             : fourCc == "DXT3" ? BlockFormat::kDxt3
                                                : BlockFormat::kDxt5;
  const RgbaImage& image = texture->image;
  for (const std::uint8_t fill : {0x00, 0xFF}) {
    std::vector<std::uint8_t> again(image.rgba.size(), fill);
    if (!DecodeBlockImage(format, image.width, image.height, dds.pixelData, again) ||
        !(image.rgba == again)) {
      std::abort();
    }
  }
}

}  // namespace sarkvane::fuzz
