// The TGA file layout (an 18-byte header, then the pixel data) and its one reader.
#pragma once

#include <cstdint>

#include "common/bytes.h"

namespace sarkvane {
namespace tga {

inline constexpr std::size_t kHeaderSize = 18;

// Byte offsets from the start of the file.
inline constexpr std::size_t kIdLengthOffset = 0;
inline constexpr std::size_t kColorMapTypeOffset = 1;
inline constexpr std::size_t kImageTypeOffset = 2;
inline constexpr std::size_t kWidthOffset = 12;
inline constexpr std::size_t kHeightOffset = 14;
inline constexpr std::size_t kPixelDepthOffset = 16;
inline constexpr std::size_t kDescriptorOffset = 17;
inline constexpr std::size_t kPixelDataOffset = kHeaderSize;

inline constexpr std::uint8_t kImageTypeTrueColor = 2;
inline constexpr std::uint8_t kDescriptorTopOrigin = 0x20;  // bit 5: first stored row is the top one

}  // namespace tga

struct TgaFile {
  std::uint8_t idLength = 0;
  std::uint8_t colorMapType = 0;
  std::uint8_t imageType = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint8_t pixelDepth = 0;
  std::uint8_t descriptor = 0;
  ByteSpan pixelData;  // everything after the 18-byte header (a view into the file)

  bool topOrigin() const { return (descriptor & tga::kDescriptorTopOrigin) != 0; }
};

// Throws FormatError when the file is shorter than the 18-byte header.
TgaFile ReadTgaFile(ByteSpan file);

}  // namespace sarkvane
