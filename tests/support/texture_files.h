// Texture files as a user hands them to a replacement or the preview, built
// from the file layouts themselves: the fields a reader looks at, then the pixels.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>

#include "common/bytes.h"
#include "index/resource_header.h"
#include "support/archive_builder.h"
#include "support/test_files.h"

namespace sarkvane::testing {

// DDS: height at 12, width at 16, mip count at 28, FourCC at 84, pixels from 128.
inline Bytes MakeDds(const FormatBytes& fourCc, std::uint32_t width, std::uint32_t height,
                     std::uint32_t mipCountField, ByteSpan pixels) {
  // Sized once: growing a 128-byte vector by an insert trips a false
  // -Warray-bounds of GCC 12 wherever this is inlined.
  Bytes file(128 + pixels.size());
  PutFormat(file, 0, {'D', 'D', 'S', ' '});
  PutU32(file, 4, 124);
  PutU32(file, 12, height);
  PutU32(file, 16, width);
  PutU32(file, 28, mipCountField);
  PutU32(file, 76, 32);
  PutU32(file, 80, 4);
  PutFormat(file, 84, fourCc);
  std::copy(pixels.begin(), pixels.end(), file.begin() + 128);
  return file;
}

// What an image editor makes of an exported DDS file in the tests: every byte
// after its 128-byte header inverted, so that each texel differs. Returns the
// file as it is now.
inline Bytes InvertDdsPixels(const std::filesystem::path& file) {
  Bytes bytes = ReadFileBytes(file);
  for (std::size_t i = 128; i < bytes.size(); ++i) bytes[i] = ~bytes[i];
  WriteFileBytes(file, bytes);
  return bytes;
}

// TGA: width at 12, height at 14, pixels from 18.
inline Bytes MakeTga(std::uint16_t width, std::uint16_t height, ByteSpan pixels) {
  Bytes file(18 + pixels.size());
  PutU8(file, 2, 2);
  PutU16(file, 12, width);
  PutU16(file, 14, height);
  PutU8(file, 16, 32);
  PutU8(file, 17, 8);
  std::copy(pixels.begin(), pixels.end(), file.begin() + 18);
  return file;
}

// Raw layout: the 20 header bytes, then the pixels.
inline Bytes MakeRaw(const ResourceHeader& header, ByteSpan pixels) {
  Bytes file(header.bytes.begin(), header.bytes.end());
  file.insert(file.end(), pixels.begin(), pixels.end());
  return file;
}

}  // namespace sarkvane::testing
