#include "export/texture_export.h"

#include <stdexcept>
#include <string_view>

#include "export/export_target.h"
#include "export/header_synthesis.h"
#include "index/archive_set.h"
#include "index/resource_header.h"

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
