// PNG files, through libpng's simplified interface: the one reader and the one
// writer of the program's RGBA pictures.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "common/bytes.h"
#include "image/texture_image.h"

namespace sarkvane {
namespace png {
inline constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P',  'N',  'G',
                                                           '\r', '\n', 0x1A, '\n'};
}  // namespace png

// True when file begins with the PNG signature.
bool HasPngSignature(ByteSpan file);

// The width and height in the PNG file's IHDR chunk, read from its first 33
// bytes. Throws FormatError.
struct ImageSize;
ImageSize PngSize(ByteSpan file);

// The picture of a PNG file of any colour type and depth, as 8-bit RGBA: a
// gAMA or sRGB chunk is honoured (converted to sRGB), and samples of a file
// without either are taken as sRGB-encoded at 8 and 16 bits alike, 16-bit ones
// scaled and rounded to 8. Throws FormatError when libpng
// refuses the file, a side is 0 or above maxSide, or the data is damaged; the
// picture's memory is only taken once its header has been read and checked.
RgbaImage DecodePng(ByteSpan file, std::uint32_t maxSide);

// The picture as a 32-bit RGBA PNG, handed to write a few pieces at a time as
// it is made, so that no second copy of the file is held. Each row is filtered
// the way that leaves it smallest by the usual estimate, in the picture's own
// memory, and the filtered rows are compressed at once: the picture's memory
// and that of the compressed file. The filtered rows take PngRowRoom(height)
// bytes more than the picture: where the picture's bytes have room for them,
// they are not copied. Throws FormatError for a picture with a side of 0 or too
// large for the format, std::bad_alloc when its memory cannot be had, and
// whatever write throws.
void WritePng(RgbaImage&& image, const std::function<void(ByteSpan)>& write);
std::size_t PngRowRoom(std::uint32_t height);

// The same PNG file in memory.
Bytes EncodePng(const RgbaImage& image);

}  // namespace sarkvane
