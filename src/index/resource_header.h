// The layout of one texture resource inside a part: the magic "PCD9", the
// 20-byte ResourceHeader, then `length` bytes of pixel data.
#pragma once

#include <array>
#include <cstdint>

#include "common/bytes.h"
#include "common/file_io.h"
#include "index/archive_set.h"
#include "index/texture_record.h"

namespace sarkvane {

inline constexpr std::array<char, 4> kResourceMagic = {'P', 'C', 'D', '9'};
inline constexpr std::size_t kResourceHeaderSize = 20;

// Offsets within the ResourceHeader.
namespace header_offset {
inline constexpr std::size_t kFormat = 0;         // 4 bytes: a code like "DXT1" or a number like 21
inline constexpr std::size_t kLength = 4;         // signed 32-bit pixel-data length
inline constexpr std::size_t kUninterpreted = 8;  // 4 bytes nobody reads
inline constexpr std::size_t kWidth = 12;         // signed 16-bit
inline constexpr std::size_t kHeight = 14;        // signed 16-bit
inline constexpr std::size_t kUnk1 = 16;          // bytes 16..19 seen as unk1..unk7
inline constexpr std::size_t kMipByte = 19;       // mip levels minus one
inline constexpr std::size_t kPixelData = 20;
}  // namespace header_offset

// Format codes the program tells apart besides the "DXT" family.
inline constexpr std::int32_t kFormatBgra32 = 21;  // exported as TGA
inline constexpr std::int32_t kFormatShp = 24;

struct ResourceHeader {
  std::array<std::byte, kResourceHeaderSize> bytes{};

  FormatBytes formatBytes() const;
  std::int32_t format() const { return GetI32(bytes, header_offset::kFormat); }
  std::int32_t length() const { return GetI32(bytes, header_offset::kLength); }
  std::int16_t width() const { return GetI16(bytes, header_offset::kWidth); }
  std::int16_t height() const { return GetI16(bytes, header_offset::kHeight); }
  std::uint8_t mipByte() const { return GetU8(bytes, header_offset::kMipByte); }
};

// 0-based file offset of the header of a record (headerPos is 1-based).
inline std::uint64_t HeaderOffset(std::int32_t headerPos) {
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(headerPos) - 1);
}

// The header at 1-based position headerPos; bytes past the end of the part read as zero.
ResourceHeader ReadResourceHeader(RandomAccessFile& part, std::int32_t headerPos);

// Sets every field that a scan reads from the header: length, type, format,
// width, height and unk1..unk7. capacity, name, part and headerPos are left alone.
void ApplyHeaderToRecord(const ResourceHeader& header, TextureRecord& record);

}  // namespace sarkvane
