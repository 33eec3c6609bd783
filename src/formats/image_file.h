// A user's picture file of any kind the program reads, told apart by its first
// bytes whatever its name: PNG by its signature, DDS by "DDS ", and TGA (which
// has no signature) by a header of the shape of a TGA one.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/bytes.h"
#include "image/texture_image.h"

namespace sarkvane {

enum class ImageFileKind { kPng, kDds, kTga, kUnknown };

// The largest side read: caps the memory a header can ask for.
inline constexpr std::uint32_t kMaxImageSide = 16384;

ImageFileKind KindOfImageFile(ByteSpan file);
std::string_view NameOf(ImageFileKind kind);

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const ImageSize&) const = default;
};

// The size the file's header announces, read without decoding the picture (so
// that a picture of the wrong size is refused before its memory is taken).
// Throws FormatError when there is no header to read.
ImageSize SizeOfImageFile(ByteSpan file);

// The first bytes of a file from which its kind, whether its header can be
// read, its pixel format and its size are known.
inline constexpr std::size_t kImageHeadSize = 148;

// Checks what the header of a PNG, DDS or TGA file says, from its first bytes
// (head, at most kImageHeadSize of them) alone, without decoding anything:
// throws FormatError with the first reason the file cannot be decoded (a
// header the reader does not take, a pixel format it does not know, a side of
// 0 or above maxSide), else returns the size. A file that passes can still
// fail to decode for what lies past its header (damaged or missing data).
ImageSize CheckImageHeader(ByteSpan head, std::uint32_t maxSide = kMaxImageSide);

// The picture, as 8-bit RGBA with the top row first. Throws FormatError.
RgbaImage DecodeImageFile(ByteSpan file, std::uint32_t maxSide = kMaxImageSide);

}  // namespace sarkvane
