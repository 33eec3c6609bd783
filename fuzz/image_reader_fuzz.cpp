// The picture readers (PNG, TGA of every kind, DDS) on arbitrary files: a
// picture comes back whole, of the size the header announces (and that the
// check of the first bytes alone finds), or a FormatError; never a crash, a read out of bounds or
// an unbounded allocation.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "common/format_error.h"
#include "formats/image_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sarkvane;
  const ByteSpan file(reinterpret_cast<const std::byte*>(data), size);
  // A small side keeps every allocation small; the checks are the same.
  constexpr std::uint32_t kMaxSide = 512;
  try {
    const RgbaImage image = DecodeImageFile(file, kMaxSide);
    if (image.width == 0 || image.height == 0 || image.width > kMaxSide ||
        image.height > kMaxSide ||
        image.rgba.size() != std::size_t{4} * image.width * image.height) {
      std::abort();
    }
    const ImageSize announced = SizeOfImageFile(file);
    if (announced.width != image.width || announced.height != image.height) std::abort();
    // What decodes passes the check of its first bytes, which says the same size
    // (a replacement refuses by that check before it decodes).
    const ImageSize checked =
        CheckImageHeader(file.first(std::min(file.size(), kImageHeadSize)), kMaxSide);
    if (checked != announced) std::abort();
  } catch (const FormatError&) {
  }
  return 0;
}
