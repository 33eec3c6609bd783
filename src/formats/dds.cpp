#include "formats/dds.h"

#include <string>

#include "common/format_error.h"

namespace sarkvane {

DdsFile ReadDdsFile(ByteSpan file) {
  if (file.size() < dds::kHeaderSize) {
    throw FormatError("The DDS file is " + std::to_string(file.size()) +
                      " bytes long, shorter than its 128-byte header");
  }
  DdsFile out;
  out.hasMagic = GetU32(file, dds::kMagicOffset) == dds::kMagic;
  out.headerSizeField = GetU32(file, dds::kHeaderSizeOffset);
  out.height = GetU32(file, dds::kHeightOffset);
  out.width = GetU32(file, dds::kWidthOffset);
  out.mipCountField = GetU32(file, dds::kMipCountOffset);
  out.pixelFormatFlags = GetU32(file, dds::kPixelFormatFlagsOffset);
  for (std::size_t i = 0; i < out.fourCc.size(); ++i) {
    out.fourCc[i] = static_cast<char>(file[dds::kFourCcOffset + i]);
  }
  out.pixelData = file.subspan(dds::kPixelDataOffset);
  return out;
}

}  // namespace sarkvane
