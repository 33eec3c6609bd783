#include "formats/png.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "common/format_error.h"
#include "formats/image_file.h"

namespace sarkvane {
namespace {

// Frees libpng's state however the reading or writing ends.
struct PngImage {
  png_image image{};
  PngImage() { image.version = PNG_IMAGE_VERSION; }
  ~PngImage() { png_image_free(&image); }
  PngImage(const PngImage&) = delete;
  PngImage& operator=(const PngImage&) = delete;
};

// Bytes from the file's start: the IHDR chunk's length, type and fields.
constexpr std::size_t kIhdrTypeOffset = 12;
constexpr std::size_t kWidthOffset = 16;   // 32 bits, big-endian
constexpr std::size_t kHeightOffset = 20;  // 32 bits, big-endian
constexpr std::size_t kBitDepthOffset = 24;
constexpr std::size_t kIhdrEnd = 33;  // signature, length, type, 13 bytes of fields, CRC

std::uint32_t BigEndian32(ByteSpan file, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | std::to_integer<std::uint32_t>(file[at + i]);
  return v;
}

bool ChunkTypeIs(ByteSpan file, std::size_t at, std::string_view type) {
  return std::equal(type.begin(), type.end(), file.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char c, std::byte b) { return std::to_integer<char>(b) == c; });
}

// Whether the chunks before the picture data say how its samples are encoded
// (gAMA or sRGB). Walks the chunks by their lengths, within the file.
bool SaysItsEncoding(ByteSpan file) {
  for (std::size_t at = png::kSignature.size(); at + 8 <= file.size();) {
    const std::uint64_t length = BigEndian32(file, at);
    if (ChunkTypeIs(file, at + 4, "IDAT") || ChunkTypeIs(file, at + 4, "IEND")) return false;
    if (ChunkTypeIs(file, at + 4, "gAMA") || ChunkTypeIs(file, at + 4, "sRGB")) return true;
    if (length > file.size() - at - 8) return false;
    at += static_cast<std::size_t>(length) + 12;  // length, type, data, CRC
  }
  return false;
}

// libpng's state for a decode through its full interface, which longjmps to
// the caller on an error: only plain data lives between setjmp and the end.
struct ReadState {
  ByteSpan file;
  std::size_t at = 0;
  char error[256] = {};
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t count) {
  auto* state = static_cast<ReadState*>(png_get_io_ptr(png));
  if (count > state->file.size() - state->at) png_error(png, "the file ends inside its data");
  std::memcpy(out, state->file.data() + state->at, count);
  state->at += count;
}

[[noreturn]] void ErrorToState(png_structp png, png_const_charp message) {
  auto* state = static_cast<ReadState*>(png_get_error_ptr(png));
  std::strncpy(state->error, message, sizeof state->error - 1);
  png_longjmp(png, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

// Reads every row as 8-bit RGBA. False when libpng gave up (its message in the
// state); nothing but plain pointers lives in this frame across the setjmp.
bool ReadRowsAsTheyAre(png_structp png, png_infop info, png_bytepp rows, std::size_t rowBytes) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  png_set_expand(png);
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != rowBytes) {
    png_error(png, "its rows are not of 8-bit RGBA after conversion");
  }
  png_read_image(png, rows);
  return true;
}

// A 16-bit file that does not say how its samples are encoded holds values
// like an 8-bit one (sRGB-encoded, as every editor writes them): each sample
// is scaled to 8 bits, rounded, and nothing else changes. libpng's simplified
// interface would take such samples as linear light instead.
void DecodeSamplesAsTheyAre(ByteSpan file, RgbaImage& image) {
  ReadState state{file};
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, ErrorToState, IgnoreWarning);
  if (!png) throw FormatError("The PNG file cannot be read: out of memory");
  png_infop info = png_create_info_struct(png);
  std::vector<png_bytep> rows(image.height);
  const std::size_t rowBytes = std::size_t{4} * image.width;
  for (std::uint32_t y = 0; y < image.height; ++y) rows[y] = image.rgba.data() + rowBytes * y;
  bool read = false;
  if (info) {
    png_set_read_fn(png, &state, ReadFromMemory);
    read = ReadRowsAsTheyAre(png, info, rows.data(), rowBytes);
  }
  png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  if (!read) {
    throw FormatError(std::string("The PNG file cannot be read: ") +
                      (state.error[0] ? state.error : "out of memory"));
  }
}

}  // namespace

bool HasPngSignature(ByteSpan file) {
  return file.size() >= png::kSignature.size() &&
         std::equal(
             png::kSignature.begin(), png::kSignature.end(), file.begin(),
             [](std::uint8_t a, std::byte b) { return a == std::to_integer<std::uint8_t>(b); });
}

ImageSize PngSize(ByteSpan file) {
  if (!HasPngSignature(file) || file.size() < kIhdrEnd ||
      !ChunkTypeIs(file, kIhdrTypeOffset, "IHDR")) {
    throw FormatError("The PNG file cannot be read: it does not begin with its IHDR chunk");
  }
  return {BigEndian32(file, kWidthOffset), BigEndian32(file, kHeightOffset)};
}

RgbaImage DecodePng(ByteSpan file, std::uint32_t maxSide) {
  PngImage png;
  if (png_image_begin_read_from_memory(&png.image, file.data(), file.size()) == 0) {
    throw FormatError(std::string("The PNG file cannot be read: ") + png.image.message);
  }
  const std::uint32_t width = png.image.width, height = png.image.height;
  if (width == 0 || height == 0 || width > maxSide || height > maxSide) {
    throw FormatError("The PNG picture of " + std::to_string(width) + " x " +
                      std::to_string(height) + " has a side of 0 or above " +
                      std::to_string(maxSide));
  }
  png.image.format = PNG_FORMAT_RGBA;
  RgbaImage image;
  image.width = width;
  image.height = height;
  image.rgba.resize(PNG_IMAGE_SIZE(png.image));
  if (std::to_integer<int>(file[kBitDepthOffset]) == 16 && !SaysItsEncoding(file)) {
    DecodeSamplesAsTheyAre(file, image);
    return image;
  }
  if (png_image_finish_read(&png.image, nullptr, image.rgba.data(), 0, nullptr) == 0) {
    throw FormatError(std::string("The PNG file cannot be read: ") + png.image.message);
  }
  return image;
}

Bytes EncodePng(const RgbaImage& image) {
  PngImage png;
  png.image.width = image.width;
  png.image.height = image.height;
  png.image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // The first call measures, the second writes.
  if (png_image_write_to_memory(&png.image, nullptr, &size, 0, image.rgba.data(), 0, nullptr) ==
      0) {
    throw FormatError(std::string("The picture cannot be written as PNG: ") + png.image.message);
  }
  Bytes out(size);
  if (png_image_write_to_memory(&png.image, out.data(), &size, 0, image.rgba.data(), 0, nullptr) ==
      0) {
    throw FormatError(std::string("The picture cannot be written as PNG: ") + png.image.message);
  }
  out.resize(size);
  return out;
}

}  // namespace sarkvane
