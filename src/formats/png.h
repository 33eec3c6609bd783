// PNG files, through libpng's simplified interface: the one reader and the one
// writer of the program's RGBA pictures.
#pragma once

#include <array>
#include <cstdint>

#include "common/bytes.h"
#include "preview/texture_image.h"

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

// The picture as a 32-bit RGBA PNG. Throws FormatError when libpng cannot write it.
Bytes EncodePng(const RgbaImage& image);

}  // namespace sarkvane
