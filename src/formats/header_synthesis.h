// The DDS and TGA files the program writes: a complete sample header per kind,
// held as a text of hexadecimal digit pairs, decoded and patched with the
// texture's size and mip count, followed by the pixel data exactly as stored.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "common/bytes.h"
#include "common/file_io.h"

namespace sarkvane {

// Where a texture's pixel data comes from: `length` bytes at `offset` of an open
// part; bytes past the part's end read as zero.
struct PixelSource {
  RandomAccessFile& part;
  std::uint64_t offset;
  std::int64_t length;
  // All of the pixel data when the caller has read it already (what lies past
  // the part's end as zeros); empty when it is to be read from the part.
  ByteSpan read = {};
};

// The bytes that a text of hexadecimal digit pairs stands for, high digit first.
// A trailing odd digit is ignored; a character that is no hex digit throws
// std::invalid_argument.
Bytes HexToBytes(std::string_view text);

// The headers every exported file is built from, in hexadecimal: an export carries
// these bytes except for the fields patched over them.
extern const std::string_view TgaTemplate;   // 18 bytes: 64x64, 32 bits, 8 alpha bits
extern const std::string_view Dxt1Template;  // 128 bytes: 64x64 DXT1, 5 mip levels
extern const std::string_view Dxt3Template;  // 128 bytes: 64x64 DXT3, 5 mip levels
extern const std::string_view Dxt5Template;  // 128 bytes: 256x256 DXT5, 9 mip levels

// The template of "DXT1", "DXT3" or "DXT5" (exact, case-sensitive); none for any other type.
std::optional<std::string_view> DdsTemplateFor(std::string_view type);

// The byte count of the top mip level of a block-compressed texture: 8 bytes per
// 4x4 block for DXT1, 16 for DXT3 and DXT5.
std::uint64_t DdsTopLevelSize(std::string_view type, std::uint16_t width, std::uint16_t height);

// The header's 32-bit linear size: DdsTopLevelSize, or 0xFFFFFFFF when it does not fit.
std::uint32_t DdsLinearSize(std::string_view type, std::uint16_t width, std::uint16_t height);

// The 18-byte TGA header of a width x height texture.
Bytes MakeTgaHeader(std::uint16_t width, std::uint16_t height);

// The 128-byte DDS header: the type's template with height, width, mip count
// (mipByte + 1) and the top level's linear size patched in. Throws
// std::invalid_argument for a type without a template.
Bytes MakeDdsHeader(std::string_view type, std::uint16_t width, std::uint16_t height,
                    std::uint8_t mipByte);

// The 128-byte header of an uncompressed 32-bit DDS file (B, G, R, A bytes,
// the top row first) of width x height with `levels` mip levels.
Bytes MakeUncompressedDdsHeader(std::uint32_t width, std::uint32_t height, std::uint32_t levels);

// Creates target (an existing file is replaced whole), writes header, then the
// pixel data streamed in bounded blocks with zeros for what lies past the part's
// end. Memory use is bounded by the block size, never by pixels.length. Throws
// std::invalid_argument for a negative length before anything is created, and
// FileError when a read or write fails; the partial file is then removed.
void WriteHeaderAndPixels(const std::filesystem::path& target, ByteSpan header,
                          const PixelSource& pixels);

// The same into an output file that is still open, which the caller commits:
// header and pixel data appended, bounded in memory the same way. Throws as the
// function above does, leaving out to be dropped.
void WriteHeaderAndPixels(OutputFile& out, ByteSpan header, const PixelSource& pixels);

// The TGA file of a texture: MakeTgaHeader, then the pixel data.
void WriteTgaFile(const std::filesystem::path& target, std::uint16_t width, std::uint16_t height,
                  const PixelSource& pixels);

// The DDS file of a texture: MakeDdsHeader, then the pixel data. A type without a
// template throws std::invalid_argument before anything is created.
void WriteDdsFile(const std::filesystem::path& target, std::string_view type, std::uint16_t width,
                  std::uint16_t height, std::uint8_t mipByte, const PixelSource& pixels);

}  // namespace sarkvane
