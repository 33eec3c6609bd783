// The TGA file layout (an 18-byte header, an image ID, a colour map, then the
// pixel data) and its one reader.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/bytes.h"
#include "image/texture_image.h"

namespace sarkvane {
namespace tga {

inline constexpr std::size_t kHeaderSize = 18;

// Byte offsets from the start of the file.
inline constexpr std::size_t kIdLengthOffset = 0;
inline constexpr std::size_t kColorMapTypeOffset = 1;
inline constexpr std::size_t kImageTypeOffset = 2;
inline constexpr std::size_t kColorMapFirstOffset = 3;      // 16 bits: index of the first entry
inline constexpr std::size_t kColorMapLengthOffset = 5;     // 16 bits: number of entries
inline constexpr std::size_t kColorMapEntrySizeOffset = 7;  // bits per entry
inline constexpr std::size_t kWidthOffset = 12;
inline constexpr std::size_t kHeightOffset = 14;
inline constexpr std::size_t kPixelDepthOffset = 16;
inline constexpr std::size_t kDescriptorOffset = 17;
inline constexpr std::size_t kPixelDataOffset = kHeaderSize;

inline constexpr std::uint8_t kImageTypeColorMapped = 1;
inline constexpr std::uint8_t kImageTypeTrueColor = 2;
inline constexpr std::uint8_t kImageTypeGreyscale = 3;
inline constexpr std::uint8_t kImageTypeRunLength = 8;  // added to the three above

inline constexpr std::uint8_t kDescriptorAlphaBits = 0x0F;  // bits 3..0: alpha bits per pixel
inline constexpr std::uint8_t kDescriptorRightOrigin =
    0x10;  // bit 4: first stored column is the right one
inline constexpr std::uint8_t kDescriptorTopOrigin =
    0x20;  // bit 5: first stored row is the top one
inline constexpr std::uint8_t kDescriptorOriginBits = kDescriptorRightOrigin | kDescriptorTopOrigin;

// A TGA 2.0 file ends in a 26-byte footer: the extension area's and the
// developer area's offsets (32 bits each), then "TRUEVISION-XFILE." and a zero.
inline constexpr std::size_t kFooterSize = 26;
inline constexpr std::size_t kFooterSignatureOffset = 8;  // from the footer's start
inline constexpr std::string_view kFooterSignature{"TRUEVISION-XFILE.\0", 18};

}  // namespace tga

struct TgaFile {
  std::uint8_t idLength = 0;
  std::uint8_t colorMapType = 0;
  std::uint8_t imageType = 0;
  std::uint16_t colorMapFirst = 0;
  std::uint16_t colorMapLength = 0;
  std::uint8_t colorMapEntrySize = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint8_t pixelDepth = 0;
  std::uint8_t descriptor = 0;
  ByteSpan pixelData;  // everything after the 18-byte header (a view into the file)

  bool topOrigin() const { return (descriptor & tga::kDescriptorTopOrigin) != 0; }
  bool rightOrigin() const { return (descriptor & tga::kDescriptorRightOrigin) != 0; }
  std::uint8_t alphaBits() const { return descriptor & tga::kDescriptorAlphaBits; }
};

// Throws FormatError when the file is shorter than the 18-byte header.
TgaFile ReadTgaFile(ByteSpan file);

// True when the header has the shape of a TGA one (a known image type and
// colour map type, a usual pixel depth), readable or not: a file that claims
// to be a TGA, so that what is wrong with it can be said in TGA terms.
bool LooksLikeTga(const TgaFile& tga);

// True when file ends in the TGA 2.0 footer (whatever the offsets in it say).
bool HasTgaFooter(ByteSpan file);

// Throws FormatError, with the reason, for a header DecodeTga does not read:
// an unknown image type or depth, a colour map of unknown entries, a
// colour-mapped file without its map, a side of 0 or above maxSide. Reads
// nothing past the header.
void CheckTgaHeader(const TgaFile& tga, std::uint32_t maxSide);

// The picture of a TGA file of any common kind: true-colour of 15, 16, 24 or
// 32 bits, greyscale of 8 or 16 (grey and alpha), colour-mapped with 8- or
// 16-bit indices into entries of 15 to 32 bits, each uncompressed or run-length
// encoded, from either origin. Alpha is read where the descriptor announces
// alpha bits, otherwise every pixel is opaque. Throws FormatError for any other
// kind, a side of 0 or above maxSide, and a file that does not hold the pixels
// its header announces; memory is only taken once the file is known to be
// large enough for the picture.
RgbaImage DecodeTga(const TgaFile& tga, std::uint32_t maxSide);

}  // namespace sarkvane
