/*
 * Tells PNG, DDS and TGA data apart and hands it to the matching reader, for the size alone, a
 * header check or a full decode. Each of these three starts from KindOfImageFile, so the same
 * bytes are treated as the same kind. Only the header check and the decode apply a limit to the
 * sides.
 */
#include "formats/image_file.h"

#include <string>

#include "common/format_error.h"
#include "formats/dds.h"
#include "formats/png.h"
#include "formats/tga.h"

namespace sarkvane {

ImageFileKind KindOfImageFile(ByteSpan file) {
  if (HasPngSignature(file)) return ImageFileKind::kPng;
  // Four bytes settle the kind, so a DDS file cut off inside its header still counts as DDS and
  // fails in ReadDdsFile with a FormatError, not as an unknown file.
  if (file.size() >= 4 && GetU32(file, dds::kMagicOffset) == dds::kMagic)
    return ImageFileKind::kDds;
  // Tried last, because a header's shape is weaker evidence than the signatures tested above.
  if (file.size() >= tga::kHeaderSize && LooksLikeTga(ReadTgaFile(file)))
    return ImageFileKind::kTga;
  return ImageFileKind::kUnknown;
}

std::string_view NameOf(ImageFileKind kind) {
  switch (kind) {
    case ImageFileKind::kPng: return "PNG";
    case ImageFileKind::kDds: return "DDS";
    case ImageFileKind::kTga: return "TGA";
    case ImageFileKind::kUnknown: return "unknown";
  }
  // Reached only by a value outside the enumerators, which gets an empty name.
  return {};
}

ImageSize SizeOfImageFile(ByteSpan file) {
  switch (KindOfImageFile(file)) {
    case ImageFileKind::kPng: return PngSize(file);
    case ImageFileKind::kDds: {
      const DdsFile dds = ReadDdsFile(file);
      return {dds.width, dds.height};
    }
    case ImageFileKind::kTga: break;
    case ImageFileKind::kUnknown: throw FormatError("The file is no PNG, DDS or TGA file");
  }
  const TgaFile tga = ReadTgaFile(file);
  return {tga.width, tga.height};
}

ImageSize CheckImageHeader(ByteSpan head, std::uint32_t maxSide) {
  switch (KindOfImageFile(head)) {
    case ImageFileKind::kPng: {
      const ImageSize size = PngSize(head);
      // PngSize does not judge the sides, so the limits DecodePng applies are tested here; the DDS
      // and TGA cases leave that to their own header checks.
      if (size.width == 0 || size.height == 0 || size.width > maxSide || size.height > maxSide) {
        throw FormatError("The PNG picture of " + std::to_string(size.width) + " x " +
                          std::to_string(size.height) + " has a side of 0 or above " +
                          std::to_string(maxSide));
      }
      return size;
    }
    case ImageFileKind::kDds: {
      const DdsFile dds = ReadDdsFile(head);
      CheckDdsHeader(dds, maxSide);
      return {dds.width, dds.height};
    }
    case ImageFileKind::kTga: {
      const TgaFile tga = ReadTgaFile(head);
      CheckTgaHeader(tga, maxSide);
      return {tga.width, tga.height};
    }
    case ImageFileKind::kUnknown: break;
  }
  throw FormatError("The file is no PNG, DDS or TGA file");
}

RgbaImage DecodeImageFile(ByteSpan file, std::uint32_t maxSide) {
  switch (KindOfImageFile(file)) {
    case ImageFileKind::kPng: return DecodePng(file, maxSide);
    case ImageFileKind::kDds: return DecodeDdsImage(ReadDdsFile(file), maxSide);
    case ImageFileKind::kTga: break;
    case ImageFileKind::kUnknown: throw FormatError("The file is no PNG, DDS or TGA file");
  }
  return DecodeTga(ReadTgaFile(file), maxSide);
}

}  // namespace sarkvane
