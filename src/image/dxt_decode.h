// Decoders of the block-compressed formats DXT1, DXT3 and DXT5. Each block
// function is total (any bytes are a valid block) and allocation-free: it
// writes 4 x 4 RGBA8 pixels, four bytes each, to out, rows pitch bytes apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/bytes.h"
#include "image/texture_image.h"

namespace sarkvane {

inline constexpr std::size_t kDxt1BlockSize = 8;  // two RGB565 colours, 2-bit indices
inline constexpr std::size_t kDxt35BlockSize =
    16;  // 8 bytes of alpha, then a DXT1-like colour block

// DXT1: four colours when c0 > c1, otherwise three colours and transparent black.
void DecodeDxt1Block(std::span<const std::byte, kDxt1BlockSize> block, std::uint8_t* out,
                     std::size_t pitch);
// DXT3: explicit 4-bit alpha per pixel; the colours always in four-colour mode.
void DecodeDxt3Block(std::span<const std::byte, kDxt35BlockSize> block, std::uint8_t* out,
                     std::size_t pitch);
// DXT5: interpolated alpha (8 values when a0 > a1, else 6 values with 0 and
// 255); the colours always in four-colour mode.
void DecodeDxt5Block(std::span<const std::byte, kDxt35BlockSize> block, std::uint8_t* out,
                     std::size_t pitch);

std::size_t BlockSize(BlockFormat format);

// The byte count of a width x height image: one block per started 4 x 4 tile.
std::uint64_t BlockImageSize(BlockFormat format, std::uint32_t width, std::uint32_t height);

// Decodes a width x height image into rgba (4 bytes per pixel, rows packed, top
// row first); the blocks at the right and bottom edges are clipped. Returns
// false, writing nothing, when blocks or rgba are too small for the image.
// A large image is decoded in bands on every core.
bool DecodeBlockImage(BlockFormat format, std::uint32_t width, std::uint32_t height,
                      ByteSpan blocks, std::span<std::uint8_t> rgba);
// The same on at most `threads` threads (0: one per core); an image gets no
// more threads than it has bands of 512 x 512 pixels' worth of blocks.
bool DecodeBlockImage(BlockFormat format, std::uint32_t width, std::uint32_t height,
                      ByteSpan blocks, std::span<std::uint8_t> rgba, unsigned threads);

}  // namespace sarkvane
