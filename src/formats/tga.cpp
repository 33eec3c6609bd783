#include "formats/tga.h"

#include <string>

#include "common/format_error.h"

namespace sarkvane {

TgaFile ReadTgaFile(ByteSpan file) {
  if (file.size() < tga::kHeaderSize) {
    throw FormatError("The TGA file is " + std::to_string(file.size()) +
                      " bytes long, shorter than its 18-byte header");
  }
  TgaFile out;
  out.idLength = GetU8(file, tga::kIdLengthOffset);
  out.colorMapType = GetU8(file, tga::kColorMapTypeOffset);
  out.imageType = GetU8(file, tga::kImageTypeOffset);
  out.width = GetU16(file, tga::kWidthOffset);
  out.height = GetU16(file, tga::kHeightOffset);
  out.pixelDepth = GetU8(file, tga::kPixelDepthOffset);
  out.descriptor = GetU8(file, tga::kDescriptorOffset);
  out.pixelData = file.subspan(tga::kPixelDataOffset);
  return out;
}

}  // namespace sarkvane
