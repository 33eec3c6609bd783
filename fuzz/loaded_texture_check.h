// What every texture the loader accepts must satisfy, whatever the input.
#pragma once

#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "formats/dds.h"
#include "image/dxt_decode.h"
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
  BlockFormat format = fourCc == "DXT1"   ? BlockFormat::kDxt1
                       : fourCc == "DXT3" ? BlockFormat::kDxt3
                                          : BlockFormat::kDxt5;
  ByteSpan blocks = dds.pixelData;
  if (fourCc == "DX10") {
    // Blocks only when the DX10 header names BC1, BC2 or BC3 (DXGI formats
    // 70 to 78: typeless, unorm and sRGB each); they begin after that header.
    if (!dds.hasDx10Header || dds.dxgiFormat < 70 || dds.dxgiFormat > 78) return;
    format = dds.dxgiFormat < 73   ? BlockFormat::kDxt1
             : dds.dxgiFormat < 76 ? BlockFormat::kDxt3
                                   : BlockFormat::kDxt5;
    blocks = dds.pixelData.subspan(dds::kDx10HeaderSize);
  }
  const RgbaImage& image = texture->image;
  for (const std::uint8_t fill : {0x00, 0xFF}) {
    std::vector<std::uint8_t> again(image.rgba.size(), fill);
    if (!DecodeBlockImage(format, image.width, image.height, blocks, again) ||
        !(image.rgba == again)) {
      std::abort();
    }
  }
}

}  // namespace sarkvane::fuzz
