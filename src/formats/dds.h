// The DDS file layout ("DDS " and a 124-byte header, then the pixel data) and its
// one reader. The writer builds headers from templates (export/).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "image/texture_image.h"

namespace sarkvane {
namespace dds {

inline constexpr std::uint32_t kMagic = 0x20534444;  // "DDS "
inline constexpr std::size_t kHeaderSize = 128;      // magic + DDS_HEADER

// Byte offsets from the start of the file.
inline constexpr std::size_t kMagicOffset = 0;
inline constexpr std::size_t kHeaderSizeOffset = 4;  // dwSize, 124
inline constexpr std::size_t kFlagsOffset = 8;
inline constexpr std::size_t kHeightOffset = 12;
inline constexpr std::size_t kWidthOffset = 16;
inline constexpr std::size_t kLinearSizeOffset = 20;  // dwPitchOrLinearSize
inline constexpr std::size_t kDepthOffset = 24;
inline constexpr std::size_t kMipCountOffset = 28;
inline constexpr std::size_t kPixelFormatSizeOffset = 76;
inline constexpr std::size_t kPixelFormatFlagsOffset = 80;
inline constexpr std::size_t kFourCcOffset = 84;
inline constexpr std::size_t kRgbBitCountOffset = 88;
inline constexpr std::size_t kRedMaskOffset = 92;
inline constexpr std::size_t kGreenMaskOffset = 96;
inline constexpr std::size_t kBlueMaskOffset = 100;
inline constexpr std::size_t kAlphaMaskOffset = 104;
inline constexpr std::size_t kCapsOffset = 108;
inline constexpr std::size_t kCaps2Offset = 112;
inline constexpr std::size_t kPixelDataOffset = kHeaderSize;

// A file whose code is "DX10" carries a 20-byte header more after the first
// one; its first field names the pixel format (a DXGI_FORMAT number).
inline constexpr std::size_t kDx10HeaderSize = 20;
inline constexpr std::size_t kDx10FormatOffset = kHeaderSize;
inline constexpr std::size_t kDx10PixelDataOffset = kHeaderSize + kDx10HeaderSize;

inline constexpr std::uint32_t kHeaderSizeField = 124;         // dwSize: the header after the magic
inline constexpr std::uint32_t kPixelFormatAlphaPixels = 0x1;  // DDPF_ALPHAPIXELS: alpha mask valid
inline constexpr std::uint32_t kPixelFormatFourCc = 0x4;  // DDPF_FOURCC: compressed, see fourCc
inline constexpr std::uint32_t kPixelFormatRgb = 0x40;    // DDPF_RGB: uncompressed, see the masks

}  // namespace dds

// What the program reads of a DDS file. Nothing is validated beyond the header's
// presence: callers decide what they accept.
struct DdsFile {
  bool hasMagic = false;  // starts with "DDS "
  std::uint32_t headerSizeField = 0;
  std::uint32_t width = 0;  // the whole 32-bit fields
  std::uint32_t height = 0;
  std::uint32_t mipCountField = 0;
  std::uint32_t pixelFormatFlags = 0;
  FormatBytes fourCc{};
  std::uint32_t rgbBitCount = 0;
  std::uint32_t redMask = 0, greenMask = 0, blueMask = 0, alphaMask = 0;
  bool hasDx10Header = false;  // the code is "DX10" and the file holds its second header
  std::uint32_t dxgiFormat = 0;
  // Everything after the 128-byte header (a view into the file); the pixel
  // data proper begins after the second header in a file that has one.
  ByteSpan pixelData;

  std::uint16_t width16() const { return static_cast<std::uint16_t>(width); }
  std::uint16_t height16() const { return static_cast<std::uint16_t>(height); }
  // The low 16 bits of the mip-map count, as a signed number.
  std::int16_t mipCount16() const { return static_cast<std::int16_t>(mipCountField & 0xFFFF); }
  // The levels the file holds: its mip-map count, and 1 for a count of 0 or below.
  std::int32_t levels() const { return mipCount16() < 1 ? 1 : mipCount16(); }
  // Block data: the flag says so, or the code names a DXT format (some writers
  // leave the flag out).
  bool compressed() const {
    return (pixelFormatFlags & dds::kPixelFormatFourCc) != 0 ||
           std::string_view(fourCc.data(), 3) == "DXT";
  }
};

// What the file's pixel format is, for a message: "DXT1", "ATI2", "DX10 of
// DXGI format 98", "uncompressed 32-bit".
std::string DescribeDdsFormat(const DdsFile& dds);

// Throws FormatError when the file is shorter than the 128-byte header.
DdsFile ReadDdsFile(ByteSpan file);

// Throws FormatError, with the reason, for a header DecodeDdsImage does not
// read: no "DDS " magic, a header size other than 124, a pixel format it does
// not know, a side of 0 or above maxSide. Reads nothing past the headers.
void CheckDdsHeader(const DdsFile& dds, std::uint32_t maxSide);

// The top level of a DDS file as a picture: uncompressed 32-bit (any order of
// the channels the masks give, with or without alpha) or 24-bit RGB, or DXT1,
// DXT3 or DXT5 blocks, also when a DX10 header names them (BC1 to BC3, 8-bit
// RGBA or BGRA). Throws FormatError for any other pixel format, a side of 0 or
// above maxSide, and a file that does not hold the top level's pixels.
RgbaImage DecodeDdsImage(const DdsFile& dds, std::uint32_t maxSide);

}  // namespace sarkvane
