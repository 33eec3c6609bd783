// Makes a texture of the file the preview wrote (a DDS file of DXT1, DXT3 or
// DXT5 blocks, or a 32-bit TGA file): its top level as RGBA, read by the
// program's one reader of each format, which takes the other picture files it
// knows as well. A file that does not hold the pixels its header announces is
// refused.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "common/bytes.h"
#include "image/texture_image.h"

namespace sarkvane {

// The largest width and height accepted: caps the memory a header can ask for.
inline constexpr std::uint32_t kMaxTextureSide = 16384;
// Whether the loader accepts a texture of that size at all.
constexpr bool IsLoadableSize(std::uint32_t width, std::uint32_t height) {
  return width > 0 && height > 0 && width <= kMaxTextureSide && height <= kMaxTextureSide;
}
// The largest file read: a 16384 x 16384 TGA, its header and an image ID.
inline constexpr std::uint64_t kMaxTextureFileSize =
    std::uint64_t{4} * kMaxTextureSide * kMaxTextureSide + 18 + 255;

std::optional<LoadedTexture> LoadTexture(ByteSpan file);
// Loads the file (refused when larger than kMaxTextureFileSize), mapped where
// the system can.
std::optional<LoadedTexture> LoadTextureFile(const std::filesystem::path& path);

}  // namespace sarkvane
