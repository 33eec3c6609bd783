#include "export/texture_export.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "export/export_target.h"
#include "export/header_synthesis.h"
#include "index/archive_set.h"
#include "formats/image_file.h"
#include "formats/png.h"
#include "formats/tga.h"
#include "index/resource_header.h"
#include "preview/dxt_decode.h"

namespace sarkvane {
namespace {

// A record that cannot be exported, with the reason.
class CannotExport : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The record's resource in its open part, with the header as the archive holds it now.
struct Resource {
  const TextureRecord& record;
  RandomAccessFile& part;
  ResourceHeader header;

  PixelSource pixels() const {
    return {part, HeaderOffset(record.headerPos) + kResourceHeaderSize, record.length};
  }
  std::uint16_t width() const { return static_cast<std::uint16_t>(header.width()); }
  std::uint16_t height() const { return static_cast<std::uint16_t>(header.height()); }
};

Resource Locate(const TextureIndex& index, const std::filesystem::path& archivePath,
                std::int32_t recordNumber, PartFiles& parts) {
  if (!index.exists()) throw CannotExport("no archive set is open");
  if (!index.holds(recordNumber)) {
    throw CannotExport("there is no record " + std::to_string(recordNumber) +
                        " (the index holds records 1 to " + std::to_string(index.count()) + ")");
  }
  const TextureRecord& record = index.record(recordNumber);
  if (record.headerPos < 1) {
    throw CannotExport("the header position " + std::to_string(record.headerPos) +
                        " lies before the start of the part");
  }
  if (record.part < 0) {
    throw CannotExport("the part number " + std::to_string(record.part) + " is negative");
  }
  RandomAccessFile& part = parts.Open(partPath(archivePath, record.part));
  return {record, part, ReadResourceHeader(part, record.headerPos)};
}

void WriteRaw(const Resource& resource, const std::filesystem::path& target) {
  WriteHeaderAndPixels(target, resource.header.bytes, resource.pixels());
}

// A target of the archive set is refused before anything is read or written;
// every other failure (a record that cannot be read, a file error, a negative
// length) becomes a kFailed result.
template <typename Export>
ExportResult Attempt(const std::filesystem::path& archivePath, const std::filesystem::path& target,
                     Export exportIt) {
  try {
    if (auto refusal = RefusalOfExportTarget(archivePath, target)) {
      return ExportResult{ExportStatus::kRefused, std::move(*refusal)};
    }
    return exportIt();
  } catch (const std::exception& error) {
    return {ExportStatus::kFailed, error.what()};
  }
}

const ExportResult kWritten{ExportStatus::kWritten, {}};

// The resource's top level as a picture; throws CannotExport when the pixel
// data does not hold it.
RgbaImage DecodeTopLevel(const Resource& resource, std::optional<BlockFormat> blocks) {
  const std::uint32_t width = resource.width(), height = resource.height();
  if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide) {
    throw CannotExport("the size " + std::to_string(width) + " x " + std::to_string(height) +
                       " is no picture size the program writes");
  }
  const std::uint64_t needed = blocks ? BlockImageSize(*blocks, width, height)
                                      : std::uint64_t{4} * width * height;
  if (resource.record.length < 0 || static_cast<std::uint64_t>(resource.record.length) < needed) {
    throw CannotExport("the pixel data holds " + std::to_string(resource.record.length) +
                       " bytes, where the top level of " + std::to_string(width) + " x " +
                       std::to_string(height) + " needs " + std::to_string(needed));
  }
  // What lies past the end of the part reads as zero, as in every export.
  Bytes pixels(static_cast<std::size_t>(needed));
  const PixelSource source = resource.pixels();
  ReadAtZeroFilled(source.part, source.offset, pixels);
  if (blocks) {
    RgbaImage image{width, height, std::vector<std::uint8_t>(std::size_t{4} * width * height)};
    DecodeBlockImage(*blocks, width, height, pixels, image.rgba);
    return image;
  }
  // Format 21 as the TGA file the export writes of it: 32 bits, eight alpha bits, bottom origin.
  const Bytes header = MakeTgaHeader(resource.width(), resource.height());
  Bytes file(header);
  file.insert(file.end(), pixels.begin(), pixels.end());
  return DecodeTga(ReadTgaFile(file), kMaxImageSide);
}

}  // namespace

RandomAccessFile& PartFiles::Open(const std::filesystem::path& path) {
  if (file_ && openPath_ == path) return *file_;
  file_.reset();
  file_ = OpenFile(path, OpenMode::kRead);
  openPath_ = path;
  return *file_;
}

std::string PrintableText(std::string_view text) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      out += "\\x";
      out += kHexDigits[byte >> 4];
      out += kHexDigits[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

ExportResult ExportTexture(const TextureIndex& index, const std::filesystem::path& archivePath,
                           std::int32_t recordNumber, const std::filesystem::path& target,
                           PartFiles& parts) {
  return Attempt(archivePath, target, [&] {
    const Resource resource = Locate(index, archivePath, recordNumber, parts);
    if (resource.record.format == kFormatBgra32) {
      WriteTgaFile(target, resource.width(), resource.height(), resource.pixels());
      return kWritten;
    }
    const FormatBytes formatBytes = resource.header.formatBytes();
    if (IsDxtFamily(formatBytes)) {
      const std::string_view type(formatBytes.data(), formatBytes.size());
      if (!DdsTemplateFor(type)) {
        return ExportResult{ExportStatus::kNoConvertedForm,
                            "the type \"" + PrintableText(type) + "\" has no converted form"};
      }
      WriteDdsFile(target, type, resource.width(), resource.height(), resource.header.mipByte(),
                   resource.pixels());
      return kWritten;
    }
    WriteRaw(resource, target);
    return kWritten;
  });
}

ExportResult ExportPng(const TextureIndex& index, const std::filesystem::path& archivePath,
                       std::int32_t recordNumber, const std::filesystem::path& target,
                       PartFiles& parts) {
  return Attempt(archivePath, target, [&] {
    const Resource resource = Locate(index, archivePath, recordNumber, parts);
    std::optional<BlockFormat> blocks;
    if (resource.record.format != kFormatBgra32) {
      const FormatBytes formatBytes = resource.header.formatBytes();
      const std::string_view type(formatBytes.data(), formatBytes.size());
      blocks = type == "DXT1"   ? std::optional(BlockFormat::kDxt1)
               : type == "DXT3" ? std::optional(BlockFormat::kDxt3)
               : type == "DXT5" ? std::optional(BlockFormat::kDxt5)
                                : std::nullopt;
      if (!blocks) {
        return ExportResult{ExportStatus::kNoConvertedForm,
                            "the type \"" + PrintableText(type) + "\" has no picture form"};
      }
    }
    const Bytes png = EncodePng(DecodeTopLevel(resource, blocks));
    OutputFile out(target);
    out.Write(png);
    out.Commit();
    return kWritten;
  });
}

ExportResult ExportPng(const TextureIndex& index, const std::filesystem::path& archivePath,
                       std::int32_t recordNumber, const std::filesystem::path& target) {
  PartFiles parts;
  return ExportPng(index, archivePath, recordNumber, target, parts);
}

bool HasPngExtension(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".png";
}

ExportResult ExportTexture(const TextureIndex& index, const std::filesystem::path& archivePath,
                           std::int32_t recordNumber, const std::filesystem::path& target) {
  PartFiles parts;
  return ExportTexture(index, archivePath, recordNumber, target, parts);
}

ExportResult ExportRaw(const TextureIndex& index, const std::filesystem::path& archivePath,
                       std::int32_t recordNumber, const std::filesystem::path& target,
                       PartFiles& parts) {
  return Attempt(archivePath, target, [&] {
    WriteRaw(Locate(index, archivePath, recordNumber, parts), target);
    return kWritten;
  });
}

ExportResult ExportRaw(const TextureIndex& index, const std::filesystem::path& archivePath,
                       std::int32_t recordNumber, const std::filesystem::path& target) {
  PartFiles parts;
  return ExportRaw(index, archivePath, recordNumber, target, parts);
}

}  // namespace sarkvane
