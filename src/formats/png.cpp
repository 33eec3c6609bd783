/*
 * Reads and writes PNG through libpng's png_image, held in a wrapper for the length of one call.
 * Reading has two steps: the first parses the header and the second decodes the pixels. PngSize
 * stops after the first, and DecodePng checks the sides and allocates between the two. A zero
 * result from libpng becomes a FormatError with the message libpng left in the struct.
 */
#include "formats/png.h"

#include <png.h>

#include <algorithm>
#include <string>

#include "common/format_error.h"
#include "formats/image_file.h"

namespace sarkvane {
namespace {

// Frees libpng's state however the reading or writing ends.
struct PngImage {
  png_image image{};
  // libpng requires the version to be set and the other fields to be zero before the first call.
  PngImage() { image.version = PNG_IMAGE_VERSION; }
  // This matters when reading stops after the header, as in PngSize or when a side is refused.
  ~PngImage() { png_image_free(&image); }
  // A copy would share the pointer to libpng's state, and it would be freed twice.
  PngImage(const PngImage&) = delete;
  PngImage& operator=(const PngImage&) = delete;
};

}  // namespace

bool HasPngSignature(ByteSpan file) {
  return file.size() >= png::kSignature.size() &&
         std::equal(
             png::kSignature.begin(), png::kSignature.end(), file.begin(),
             [](std::uint8_t a, std::byte b) { return a == std::to_integer<std::uint8_t>(b); });
}

ImageSize PngSize(ByteSpan file) {
  PngImage png;
  if (png_image_begin_read_from_memory(&png.image, file.data(), file.size()) == 0) {
    throw FormatError(std::string("The PNG file cannot be read: ") + png.image.message);
  }
  return {png.image.width, png.image.height};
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
  // Must be set between the two reading steps: libpng converts to this format, and PNG_IMAGE_SIZE
  // counts its 4 bytes per pixel.
  png.image.format = PNG_FORMAT_RGBA;
  RgbaImage image;
  image.width = width;
  image.height = height;
  image.rgba.resize(PNG_IMAGE_SIZE(png.image));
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
  // The second call leaves the number of bytes written in size.
  out.resize(size);
  return out;
}

}  // namespace sarkvane
