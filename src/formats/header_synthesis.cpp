/*
 * Builds DDS and TGA headers and writes them in front of a texture's pixel data. A header comes
 * either from a hexadecimal template, decoded and then patched, or, for uncompressed DDS, field by
 * field. The file writers build the header first and pass it to WriteHeaderAndPixels, whose path
 * overload opens the output, calls the stream overload and commits only after that returns. Pixel
 * bytes are copied without conversion, so the header has to describe them as they are stored.
 */
#include "formats/header_synthesis.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>

#include "formats/dds.h"
#include "formats/tga.h"

namespace sarkvane {
namespace {

// Pixel data is copied in blocks of this size at most, whatever the length says.
constexpr std::uint64_t kCopyBlockSize = 1 << 20;

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  throw std::invalid_argument(std::string("not a hexadecimal digit: '") + c + "'");
}

}  // namespace

// The extern declarations in the header give these constants external linkage; a const at
// namespace scope is otherwise local to its file. Two digits make a byte, so the field at byte
// offset 16 starts at digit 32.
const std::string_view TgaTemplate = "000002000000000000000000400040002008";
const std::string_view Dxt1Template =
    "444453207C00000007100A004000000040000000000800000000000005000000000000000000000000000000"
    "000000000000000000000000000000000000000000000000000000000000000020000000040000004458543100"
    "000000000000000000000000000000000000000810400000000000000000000000000000000000";
const std::string_view Dxt3Template =
    "444453207C00000007100A004000000040000000001000000000000005000000000000000000000000000000"
    "000000000000000000000000000000000000000000000000000000000000000020000000040000004458543300"
    "000000000000000000000000000000000000000810400000000000000000000000000000000000";
const std::string_view Dxt5Template =
    "444453207C00000007100A000001000000010000000001000000000009000000000000000000000000000000"
    "000000000000000000000000000000000000000000000000000000000000000020000000040000004458543500"
    "020000000000000000000000000000000000000810400000000000000000000000000000000000";

// Each pair becomes high * 16 + low: "7C" gives 7 * 16 + 12 = 124. Halving the text's length is
// what drops an odd last digit.
Bytes HexToBytes(std::string_view text) {
  Bytes bytes(text.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const int value = HexDigitValue(text[2 * i]) * 16 + HexDigitValue(text[2 * i + 1]);
    bytes[i] = static_cast<std::byte>(value);
  }
  return bytes;
}

// The views point at string literals, so they stay valid for the whole run.
std::optional<std::string_view> DdsTemplateFor(std::string_view type) {
  if (type == "DXT1") return Dxt1Template;
  if (type == "DXT3") return Dxt3Template;
  if (type == "DXT5") return Dxt5Template;
  return std::nullopt;
}

// A partly covered block counts in full, and a side of 0 still takes one block: 5 x 5 DXT1 is 2 *
// 2 * 8 = 32 bytes. The sums are done in int, so 65535 + 3 does not wrap at 16 bits.
std::uint64_t DdsTopLevelSize(std::string_view type, std::uint16_t width, std::uint16_t height) {
  const std::uint64_t blocksAcross = std::max(1, (width + 3) / 4);
  const std::uint64_t blocksDown = std::max(1, (height + 3) / 4);
  // The type is not checked here: anything but "DXT1" counts as 16 bytes per block.
  const std::uint64_t bytesPerBlock = type == "DXT1" ? 8 : 16;
  return blocksAcross * blocksDown * bytesPerBlock;
}

// The limit is applied before the cast, since 16384 * 16384 blocks of 16 bytes make 2^32, which
// the cast alone would turn into 0.
std::uint32_t DdsLinearSize(std::string_view type, std::uint16_t width, std::uint16_t height) {
  // 65535 x 65535 DXT3 and DXT5 need 4 GiB: the field then holds the most it can.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(
      DdsTopLevelSize(type, width, height), std::numeric_limits<std::uint32_t>::max()));
}

Bytes MakeTgaHeader(std::uint16_t width, std::uint16_t height) {
  Bytes header = HexToBytes(TgaTemplate);
  PutU16(header, tga::kWidthOffset, width);
  PutU16(header, tga::kHeightOffset, height);
  return header;
}

Bytes MakeDdsHeader(std::string_view type, std::uint16_t width, std::uint16_t height,
                    std::uint8_t mipByte) {
  const auto headerTemplate = DdsTemplateFor(type);
  if (!headerTemplate) {
    throw std::invalid_argument("no DDS header for the texture type \"" + std::string(type) + "\"");
  }
  Bytes header = HexToBytes(*headerTemplate);
  // The 16-bit patches leave the upper halves of the 32-bit fields at the template's zeros.
  PutU16(header, dds::kHeightOffset, height);
  PutU16(header, dds::kWidthOffset, width);
  // The addition is done in int, so a mipByte of 255 gives 256 levels instead of wrapping to 0.
  PutU16(header, dds::kMipCountOffset, static_cast<std::uint16_t>(mipByte + 1));
  PutU32(header, dds::kLinearSizeOffset, DdsLinearSize(type, width, height));
  return header;
}

namespace {

// Both WriteHeaderAndPixels overloads call this before the length becomes unsigned, where -1 would
// turn into 2^64 - 1 bytes to write.
void RequireLength(const PixelSource& pixels) {
  if (pixels.length < 0) {
    throw std::invalid_argument("the pixel-data length " + std::to_string(pixels.length) +
                                " is negative");
  }
}

}  // namespace

Bytes MakeUncompressedDdsHeader(std::uint32_t width, std::uint32_t height, std::uint32_t levels) {
  // DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PITCH | DDSD_PIXELFORMAT, and
  // DDSD_MIPMAPCOUNT with levels; DDSCAPS_TEXTURE, and COMPLEX | MIPMAP with levels.
  constexpr std::uint32_t kFlags = 0x100F, kFlagMipCount = 0x20000;
  constexpr std::uint32_t kCapsTexture = 0x1000, kCapsMipmaps = 0x400008;
  Bytes header(dds::kHeaderSize);
  PutU32(header, dds::kMagicOffset, dds::kMagic);
  PutU32(header, dds::kHeaderSizeOffset, dds::kHeaderSizeField);
  // One level leaves the flags at 0x100F; four levels give 0x2100F. The caps below follow the same
  // test, so the two fields agree on whether there are mip maps.
  PutU32(header, dds::kFlagsOffset, kFlags | (levels > 1 ? kFlagMipCount : 0));
  PutU32(header, dds::kHeightOffset, height);
  PutU32(header, dds::kWidthOffset, width);
  PutU32(header, dds::kLinearSizeOffset, width * 4);  // the pitch of a row
  PutU32(header, dds::kMipCountOffset, levels);
  // This is the size in bytes of the pixel-format structure, not the bits per pixel, which happen
  // to be 32 too.
  PutU32(header, dds::kPixelFormatSizeOffset, 32);
  PutU32(header, dds::kPixelFormatFlagsOffset, dds::kPixelFormatRgb | dds::kPixelFormatAlphaPixels);
  PutU32(header, dds::kRgbBitCountOffset, 32);
  // The masks apply to a pixel taken as a little-endian 32-bit value: blue, in the lowest byte,
  // comes first in the file and alpha last.
  PutU32(header, dds::kRedMaskOffset, 0x00FF0000);
  PutU32(header, dds::kGreenMaskOffset, 0x0000FF00);
  PutU32(header, dds::kBlueMaskOffset, 0x000000FF);
  PutU32(header, dds::kAlphaMaskOffset, 0xFF000000);
  PutU32(header, dds::kCapsOffset, kCapsTexture | (levels > 1 ? kCapsMipmaps : 0));
  return header;
}

void WriteHeaderAndPixels(OutputFile& out, ByteSpan header, const PixelSource& pixels) {
  RequireLength(pixels);
  const auto length = static_cast<std::uint64_t>(pixels.length);

  // The header travels in the first block, so a small texture is a single write.
  Bytes block(header.size() + static_cast<std::size_t>(std::min(length, kCopyBlockSize)));
  std::copy(header.begin(), header.end(), block.begin());
  if (pixels.read.size() == length) {
    std::copy(pixels.read.begin(), pixels.read.end(), block.begin() + std::ssize(header));
    out.Write(block);
    return;
  }
  // Header bytes still waiting at the front of the block; 0 after the first write, so later blocks
  // hold pixel data only.
  std::size_t headerInBlock = header.size();

  // Blocks are read until the part ends: what lies beyond it is written as zeros.
  std::uint64_t copied = 0;
  // The test comes last so that the header is written even when the part yields no bytes.
  do {
    // A length of 2,500,000 is read in steps of 1,048,576, 1,048,576 and 402,848.
    const auto step = static_cast<std::size_t>(std::min(length - copied, kCopyBlockSize));
    const std::size_t got = pixels.part.ReadAt(pixels.offset + copied,
                                               MutableByteSpan(block).subspan(headerInBlock, step));
    out.Write(ByteSpan(block).first(headerInBlock + got));
    copied += got;
    headerInBlock = 0;
    // A short read counts as the end of the part. Without this exit, a read of 0 bytes would
    // repeat forever.
    if (got < step) break;
  } while (copied < length);
  // If 60 of 100 bytes were read, 40 zeros follow, so the pixel data has the full length the
  // caller asked for.
  out.WriteZeros(length - copied);
}

void WriteHeaderAndPixels(const std::filesystem::path& target, ByteSpan header,
                          const PixelSource& pixels) {
  RequireLength(pixels);  // before anything is created
  OutputFile out(target);
  WriteHeaderAndPixels(out, header, pixels);
  // An exception from the writing above skips this, and out is dropped uncommitted.
  out.Commit();
}

void WriteTgaFile(const std::filesystem::path& target, std::uint16_t width, std::uint16_t height,
                  const PixelSource& pixels) {
  WriteHeaderAndPixels(target, MakeTgaHeader(width, height), pixels);
}

void WriteDdsFile(const std::filesystem::path& target, std::string_view type, std::uint16_t width,
                  std::uint16_t height, std::uint8_t mipByte, const PixelSource& pixels) {
  // The header is an argument, so it is built before the call: an unknown type throws while no
  // output is open yet.
  WriteHeaderAndPixels(target, MakeDdsHeader(type, width, height, mipByte), pixels);
}

}  // namespace sarkvane
