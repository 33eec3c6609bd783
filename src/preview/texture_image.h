// The pictures the preview works with: an 8-bit RGBA image, and for a DDS file
// also its top level's compressed blocks, which a hardware device can upload as
// they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/bytes.h"

namespace sarkvane {

// Width x height pixels of 4 bytes R, G, B, A; the top row first, rows packed.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;

  std::size_t pitch() const { return std::size_t{4} * width; }
  const std::uint8_t* pixel(std::uint32_t x, std::uint32_t y) const {
    return rgba.data() + y * pitch() + std::size_t{4} * x;
  }
};

enum class BlockFormat { kDxt1, kDxt3, kDxt5 };

// The top level of a block-compressed texture: ceil(w/4) x ceil(h/4) blocks,
// row by row, held inside the bytes of the file it came from (no copy).
struct CompressedLevel {
  BlockFormat format = BlockFormat::kDxt1;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Bytes file;                     // the whole file
  std::size_t blocksOffset = 0;   // where the top level's blocks start in it
  std::size_t blocksSize = 0;     // their byte count

  ByteSpan blocks() const { return ByteSpan(file).subspan(blocksOffset, blocksSize); }
};

// What the texture loader makes of a DDS or TGA file.
struct LoadedTexture {
  RgbaImage image;                            // the top level, decoded
  std::optional<CompressedLevel> compressed;  // DDS files only
};

}  // namespace sarkvane
