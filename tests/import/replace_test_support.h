// Small archive sets and source files for the replacement tests, built from the
// file layouts themselves so that every expected byte is known.
#pragma once

#include <cstdint>
#include <filesystem>

#include "common/bytes.h"
#include "common/file_io.h"
#include "index/archive_set.h"
#include "index/resource_header.h"
#include "index/texture_record.h"

namespace sarkvane::testing {

// size bytes that differ from seed to seed and from position to position.
inline Bytes Pattern(std::size_t size, std::uint32_t seed) {
  Bytes bytes(size);
  std::uint32_t state = seed * 2654435761u + 1;
  for (auto& b : bytes) {
    state = state * 1103515245u + 12345u;
    b = static_cast<std::byte>(state >> 24);
  }
  return bytes;
}

inline void PutFormat(MutableByteSpan bytes, std::size_t offset, const FormatBytes& format) {
  for (std::size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::byte>(format[i]);
}

// DDS: height at 12, width at 16, mip count at 28, FourCC at 84, pixels from 128.
inline Bytes MakeDds(const FormatBytes& fourCc, std::uint32_t width, std::uint32_t height,
                     std::uint32_t mipCountField, ByteSpan pixels) {
  Bytes file(128);
  PutFormat(file, 0, {'D', 'D', 'S', ' '});
  PutU32(file, 4, 124);
  PutU32(file, 12, height);
  PutU32(file, 16, width);
  PutU32(file, 28, mipCountField);
  PutU32(file, 76, 32);
  PutU32(file, 80, 4);
  PutFormat(file, 84, fourCc);
  file.insert(file.end(), pixels.begin(), pixels.end());
  return file;
}

// TGA: width at 12, height at 14, pixels from 18.
inline Bytes MakeTga(std::uint16_t width, std::uint16_t height, ByteSpan pixels) {
  Bytes file(18);
  PutU8(file, 2, 2);
  PutU16(file, 12, width);
  PutU16(file, 14, height);
  PutU8(file, 16, 32);
  PutU8(file, 17, 8);
  file.insert(file.end(), pixels.begin(), pixels.end());
  return file;
}

// Raw layout: the 20 header bytes, then the pixels.
inline Bytes MakeRaw(const ResourceHeader& header, ByteSpan pixels) {
  Bytes file(header.bytes.begin(), header.bytes.end());
  file.insert(file.end(), pixels.begin(), pixels.end());
  return file;
}

inline ResourceHeader MakeHeader(const FormatBytes& format, std::int32_t length, std::int16_t width,
                                 std::int16_t height, std::uint8_t mipByte,
                                 std::uint32_t salt = 0x0A0B0C0D) {
  ResourceHeader header;
  PutFormat(header.bytes, 0, format);
  PutI32(header.bytes, 4, length);
  PutU32(header.bytes, 8, salt);  // uninterpreted bytes, kept by every replacement
  PutI16(header.bytes, 12, width);
  PutI16(header.bytes, 14, height);
  PutU8(header.bytes, 16, 0x11);
  PutU8(header.bytes, 17, 0x22);
  PutU8(header.bytes, 18, 0x33);
  PutU8(header.bytes, 19, mipByte);
  return header;
}

// The record that a scan makes of the resource at headerPos of part number partNumber.
inline TextureRecord ScannedRecord(const std::filesystem::path& partFile, std::int32_t partNumber,
                                   std::int32_t headerPos, std::int32_t recordNumber) {
  auto file = OpenFile(partFile, OpenMode::kRead);
  const ResourceHeader header = ReadResourceHeader(*file, headerPos);
  TextureRecord record;
  record.headerPos = headerPos;
  record.part = partNumber;
  ApplyHeaderToRecord(header, record);
  record.capacity = record.length;
  record.name = MakeListName(recordNumber, header.formatBytes(), header.format());
  return record;
}

// One part of an archive set, built resource by resource with filler between.
class PartBuilder {
 public:
  // Appends filler, "PCD9", the header and the pixels; returns the headerPos.
  std::int32_t Add(const ResourceHeader& header, ByteSpan pixels, std::size_t fillerBefore = 37) {
    Fill(fillerBefore);
    for (char c : kResourceMagic) bytes_.push_back(static_cast<std::byte>(c));
    const auto headerPos = static_cast<std::int32_t>(bytes_.size() + 1);
    bytes_.insert(bytes_.end(), header.bytes.begin(), header.bytes.end());
    bytes_.insert(bytes_.end(), pixels.begin(), pixels.end());
    return headerPos;
  }
  void Fill(std::size_t count) {
    const Bytes filler = Pattern(count, static_cast<std::uint32_t>(bytes_.size()));
    bytes_.insert(bytes_.end(), filler.begin(), filler.end());
  }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

}  // namespace sarkvane::testing
