// Encodes a picture into a texture's own layout with all its mip levels:
// DXT1, DXT3 or DXT5 blocks (the closest of libsquish's fits, the blocks
// shared out over every core), or 32-bit B, G, R, A texels.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/bytes.h"
#include "image/texture_image.h"

namespace sarkvane {

enum class EncodedFormat { kDxt1, kDxt3, kDxt5, kBgra32 };

// "DXT1", "DXT3", "DXT5" or "32-bit BGRA".
std::string_view NameOf(EncodedFormat format);
// The block format of "DXT1", "DXT3" or "DXT5"; none for any other code.
std::optional<EncodedFormat> EncodedFormatOfCode(std::string_view code);

// The bytes of one level of width x height, and of `levels` levels from the top.
std::uint64_t EncodedLevelSize(EncodedFormat format, std::uint32_t width, std::uint32_t height);
std::uint64_t EncodedTextureSize(EncodedFormat format, std::uint32_t width, std::uint32_t height,
                                 int levels);

// How many texels have an alpha that is neither 0 nor 255.
std::uint64_t CountPartialAlpha(const RgbaImage& image);

// The levels one after the other, the top first. Block levels are rows of
// 4 x 4 blocks, top row first (edge blocks padded, their extra texels ignored);
// DXT1 keeps alpha below 128 as its transparent texels. 32-bit levels store
// their rows bottom first, as the TGA files of such textures do. threads 0
// means one per core.
Bytes EncodeTexture(const RgbaImage& top, EncodedFormat format, int levels, unsigned threads = 0);

}  // namespace sarkvane
