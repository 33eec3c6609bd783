#include "export/texture_export.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <variant>

#include "common/utf8_path.h"
#include "export/export_target.h"
#include "formats/header_synthesis.h"
#include "formats/image_file.h"
#include "formats/png.h"
#include "formats/tga.h"
#include "image/dxt_decode.h"
#include "index/archive_lock.h"
#include "index/archive_set.h"
#include "index/resource_header.h"
#include "index/resource_locator.h"

namespace sarkvane {
namespace {

// Records shorter than this are read in one piece with their header: for
// them one read costs more than the copy. Their zeros past the part's end are
// written, never left as a hole, which only a longer run becomes.
constexpr std::int64_t kReadWithHeader = std::int64_t{64} << 10;

// A record that cannot be exported, with the reason.
class CannotExport : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The pixel data of a resource, as the file writers take it.
PixelSource PixelsOf(const Resource& resource) {
  return {resource.part, resource.pixelOffset(), resource.record.length, resource.pixelData};
}

// A found resource, or the export fails with the locator's reason.
Resource Found(Result<Resource> found) {
  if (!found) throw CannotExport(found.failure());
  return std::move(found).value();
}

Resource Open(const TextureRecord& record, const std::filesystem::path& archivePath,
              PartFiles& parts) {
  return Found(parts.Locate(record, archivePath, kReadWithHeader));
}

Resource Locate(const TextureIndex& index, const std::filesystem::path& archivePath,
                std::int32_t recordNumber, PartFiles& parts) {
  return Found(parts.Locate(index, archivePath, recordNumber, kReadWithHeader));
}

// A target of the archive set is refused before anything is read or written
// (what is at the target's name is looked at only when the export has made
// its file and found something there: Refused); every other failure (a record
// that cannot be read, a file error, a negative length) becomes a kFailed result.
template <typename Export>
ExportResult Attempt(const std::filesystem::path& archivePath, const std::filesystem::path& target,
                     Export exportIt) {
  try {
    if (auto refusal = RefusalOfExportName(archivePath, target)) {
      return ExportResult{ExportStatus::kRefused, std::move(*refusal)};
    }
    return exportIt();
  } catch (const std::exception& error) {
    return {ExportStatus::kFailed, error.what()};
  }
}

// The refusal of an output file whose target's name holds something already:
// a file of the set under another name, or a link to one.
std::optional<ExportResult> Refused(const std::filesystem::path& archivePath,
                                    const OutputFile& out) {
  if (!out.replaces()) return std::nullopt;
  auto refusal = RefusalOfExportTarget(archivePath, out.path());
  if (!refusal) return std::nullopt;
  return ExportResult{ExportStatus::kRefused, std::move(*refusal)};
}

const ExportResult kWritten{ExportStatus::kWritten, {}};

// Puts a whole file in place: at once where nothing is at the target's name,
// else only once what is there has been found no file of the set (it may
// have come while the file was written).
ExportResult Publish(const std::filesystem::path& archivePath, OutputFile& out) {
  if (out.CommitIfNew()) return kWritten;
  if (auto refused = Refused(archivePath, out)) return *refused;
  out.Commit();
  return kWritten;
}

// The file of an export, its header and pixel data; nothing is written (the
// file is dropped) when the record has no such form or the target is refused.
template <typename HeaderOf>
ExportResult WriteCopy(const TextureIndex& index, const std::filesystem::path& archivePath,
                       std::int32_t recordNumber, const std::filesystem::path& target,
                       PartFiles& parts, HeaderOf headerOf) {
  OutputFile out(target, OutputFile::Durability::kWhenReplacing, parts.batch());
  if (auto refused = Refused(archivePath, out)) return *refused;
  const Resource resource = Locate(index, archivePath, recordNumber, parts);
  const std::variant<Bytes, ExportResult> header = headerOf(resource);
  if (const auto* noForm = std::get_if<ExportResult>(&header)) return *noForm;
  WriteHeaderAndPixels(out, std::get<Bytes>(header), PixelsOf(resource));
  return Publish(archivePath, out);
}

std::variant<Bytes, ExportResult> RawHeader(const Resource& resource) {
  return Bytes(resource.header.bytes.begin(), resource.header.bytes.end());
}

// The header of the converted file (TGA for format 21, which is tested first;
// DDS for DXT1, DXT3 and DXT5; the resource header for the rest), or why there is none.
std::variant<Bytes, ExportResult> ConvertedHeader(const Resource& resource) {
  if (resource.record.format == kFormatBgra32) {
    return MakeTgaHeader(resource.width(), resource.height());
  }
  const FormatBytes formatBytes = resource.header.formatBytes();
  if (IsDxtFamily(formatBytes)) {
    const std::string_view type(formatBytes.data(), formatBytes.size());
    if (!DdsTemplateFor(type)) {
      return ExportResult{ExportStatus::kNoConvertedForm,
                          "the type \"" + PrintableText(type) + "\" has no converted form"};
    }
    return MakeDdsHeader(type, resource.width(), resource.height(), resource.header.mipByte());
  }
  return RawHeader(resource);
}

// How the top level becomes a picture: its block format, none for format 21, or
// why it has no picture form.
using PictureKind = std::optional<BlockFormat>;
std::variant<PictureKind, ExportResult> PictureKindOf(const Resource& resource) {
  if (resource.record.format == kFormatBgra32) return PictureKind{};
  const FormatBytes formatBytes = resource.header.formatBytes();
  const std::string_view type(formatBytes.data(), formatBytes.size());
  if (const std::optional<BlockFormat> blocks = BlockFormatOf(type)) return PictureKind(blocks);
  return ExportResult{ExportStatus::kNoConvertedForm,
                      "the type \"" + PrintableText(type) + "\" has no picture form"};
}

// The resource's top level as a picture, decoded on at most decodeThreads threads
// (0: one per core); throws CannotExport when the pixel data does not hold it.
RgbaImage DecodeTopLevel(const Resource& resource, std::optional<BlockFormat> blocks,
                         unsigned decodeThreads) {
  const std::uint32_t width = resource.width(), height = resource.height();
  if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide) {
    throw CannotExport("the size " + std::to_string(width) + " x " + std::to_string(height) +
                       " is no picture size the program writes");
  }
  const std::uint64_t needed =
      blocks ? BlockImageSize(*blocks, width, height) : std::uint64_t{4} * width * height;
  if (resource.record.length < 0 || static_cast<std::uint64_t>(resource.record.length) < needed) {
    throw CannotExport("the pixel data holds " + std::to_string(resource.record.length) +
                       " bytes, where the top level of " + std::to_string(width) + " x " +
                       std::to_string(height) + " needs " + std::to_string(needed));
  }
  // What lies past the end of the part reads as zero, as in every export.
  Bytes pixels(static_cast<std::size_t>(needed));
  const PixelSource source = PixelsOf(resource);
  if (source.read.size() >= needed) {
    std::copy_n(source.read.begin(), pixels.size(), pixels.begin());
  } else {
    ReadAtZeroFilled(source.part, source.offset, pixels);
  }
  if (blocks) {
    RgbaImage image{width, height, {}};
    // Room for the PNG file's filter bytes, so that its rows are filtered in place.
    image.rgba.reserve(std::size_t{4} * width * height + PngRowRoom(height));
    image.rgba.resize(std::size_t{4} * width * height);
    DecodeBlockImage(*blocks, width, height, pixels, image.rgba, decodeThreads);
    return image;
  }
  // Format 21 as the TGA file the export writes of it: 32 bits, eight alpha bits, bottom origin.
  const Bytes header = MakeTgaHeader(resource.width(), resource.height());
  Bytes file(header);
  file.insert(file.end(), pixels.begin(), pixels.end());
  return DecodeTga(ReadTgaFile(file), kMaxImageSide);
}

// The texels of a picture as B, G, R, A bytes, the rows bottom first when
// bottomFirst, as a 32-bit TGA file of the program stores them.
Bytes BgraOf(const RgbaImage& picture, bool bottomFirst) {
  Bytes out(picture.rgba.size());
  const std::size_t rowBytes = std::size_t{4} * picture.width;
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    const std::uint8_t* in = picture.rgba.data() + rowBytes * y;
    std::byte* row = out.data() + rowBytes * (bottomFirst ? picture.height - 1 - y : y);
    for (std::size_t x = 0; x < rowBytes; x += 4) {
      row[x] = std::byte{in[x + 2]};
      row[x + 1] = std::byte{in[x + 1]};
      row[x + 2] = std::byte{in[x]};
      row[x + 3] = std::byte{in[x + 3]};
    }
  }
  return out;
}

// The TGA file of the top level: the program's own 32-bit layout.
Bytes TgaPictureOf(const Resource& resource, PictureKind kind) {
  Bytes file = MakeTgaHeader(resource.width(), resource.height());
  const Bytes texels = BgraOf(DecodeTopLevel(resource, kind, 0), true);
  file.insert(file.end(), texels.begin(), texels.end());
  return file;
}

// The uncompressed 32-bit DDS file of a texture's levels, each decoded from
// the one stored (as many of the mip byte's levels as its data holds, the top
// one at least), the rows top first as DDS files store them.
Bytes DdsPictureOf(const Resource& resource, PictureKind kind) {
  const std::uint32_t width = resource.width(), height = resource.height();
  const RgbaImage top = DecodeTopLevel(resource, kind, 0);  // checks the size and the top level
  const auto length = static_cast<std::uint64_t>(resource.record.length);
  const auto levelBytes = [&](std::uint32_t w, std::uint32_t h) {
    return kind ? BlockImageSize(*kind, w, h) : std::uint64_t{4} * w * h;
  };
  // The levels that the data holds whole.
  std::uint32_t levels = 0;
  std::uint64_t stored = 0;
  for (std::uint32_t w = width, h = height; levels < resource.header.mipByte() + 1u;
       w = std::max(w / 2, 1u), h = std::max(h / 2, 1u)) {
    if (stored + levelBytes(w, h) > length) break;
    stored += levelBytes(w, h);
    ++levels;
    if (w == 1 && h == 1) break;
  }
  Bytes file = MakeUncompressedDdsHeader(width, height, levels);
  Bytes texels = BgraOf(top, false);
  file.insert(file.end(), texels.begin(), texels.end());
  if (levels == 1) return file;
  Bytes data(static_cast<std::size_t>(stored));
  const PixelSource source = PixelsOf(resource);
  ReadAtZeroFilled(source.part, source.offset, data);
  std::uint64_t at = levelBytes(width, height);
  for (std::uint32_t level = 1, w = width, h = height; level < levels; ++level) {
    w = std::max(w / 2, 1u);
    h = std::max(h / 2, 1u);
    const ByteSpan bytes = ByteSpan(data).subspan(static_cast<std::size_t>(at),
                                                  static_cast<std::size_t>(levelBytes(w, h)));
    RgbaImage picture{w, h, std::vector<std::uint8_t>(std::size_t{4} * w * h)};
    if (kind) {
      DecodeBlockImage(*kind, w, h, bytes, picture.rgba, 1);
      texels = BgraOf(picture, false);
    } else {
      // Stored bottom row first: only the rows change places.
      texels.assign(bytes.size(), std::byte{});
      const std::size_t rowBytes = std::size_t{4} * w;
      for (std::uint32_t y = 0; y < h; ++y) {
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(rowBytes * (h - 1 - y)), rowBytes,
                    texels.begin() + static_cast<std::ptrdiff_t>(rowBytes * y));
      }
    }
    file.insert(file.end(), texels.begin(), texels.end());
    at += levelBytes(w, h);
  }
  return file;
}

// A file that replaces another is flushed before it takes its place: the
// thread that wrote it flushes it too, rather than leave that to the commit.
// In a folder that held nothing when the batch began, it does not look: a
// file come since is flushed by the commit.
std::unique_ptr<OutputFile> FlushedIfReplacing(std::unique_ptr<OutputFile> out,
                                               const OutputFolder* batch) {
  const bool mayReplace =
      batch == nullptr || !batch->startedEmpty() || batch->folder() != FolderOf(out->path());
  if (mayReplace && RegularFileExists(out->path())) out->Flush();
  return out;
}

// The texture's file in a layout, from a resource already found (the current
// texture's, or its kept original's); nothing is written (the file is
// dropped) when the record has no such form or the target is refused.
ExportResult WriteLayout(ExportLayout layout, const std::filesystem::path& archivePath,
                         const Resource& resource, const std::filesystem::path& target) {
  OutputFile out(target);
  if (auto refused = Refused(archivePath, out)) return *refused;
  if (layout == ExportLayout::kConverted || layout == ExportLayout::kRaw) {
    const std::variant<Bytes, ExportResult> header =
        layout == ExportLayout::kRaw ? RawHeader(resource) : ConvertedHeader(resource);
    if (const auto* noForm = std::get_if<ExportResult>(&header)) return *noForm;
    WriteHeaderAndPixels(out, std::get<Bytes>(header), PixelsOf(resource));
  } else {
    const std::variant<PictureKind, ExportResult> kind = PictureKindOf(resource);
    if (const auto* noForm = std::get_if<ExportResult>(&kind)) return *noForm;
    if (layout == ExportLayout::kPng) {
      WritePng(DecodeTopLevel(resource, std::get<PictureKind>(kind), 0),
               [&out](ByteSpan piece) { out.Write(piece); });
    } else {
      // The top level as a 32-bit TGA, or every level as an uncompressed DDS.
      out.Write(layout == ExportLayout::kTga ? TgaPictureOf(resource, std::get<PictureKind>(kind))
                                             : DdsPictureOf(resource, std::get<PictureKind>(kind)));
    }
  }
  return Publish(archivePath, out);
}

}  // namespace

std::string PrintableText(std::string_view text) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up would be negative and count as control characters.
    // As unsigned values they pass through unchanged, while 0x0A becomes \x0A.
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
    return WriteCopy(index, archivePath, recordNumber, target, parts, ConvertedHeader);
  });
}

ExportResult ExportPng(const TextureIndex& index, const std::filesystem::path& archivePath,
                       std::int32_t recordNumber, const std::filesystem::path& target,
                       PartFiles& parts) {
  return Attempt(archivePath, target, [&] {
    OutputFile out(target);
    if (auto refused = Refused(archivePath, out)) return *refused;
    const Resource resource = Locate(index, archivePath, recordNumber, parts);
    const std::variant<PictureKind, ExportResult> kind = PictureKindOf(resource);
    if (const auto* noForm = std::get_if<ExportResult>(&kind)) return *noForm;
    WritePng(DecodeTopLevel(resource, std::get<PictureKind>(kind), 0),
             [&out](ByteSpan piece) { out.Write(piece); });
    return Publish(archivePath, out);
  });
}

ExportResult ExportPng(const TextureIndex& index, const std::filesystem::path& archivePath,
                       std::int32_t recordNumber, const std::filesystem::path& target) {
  // These handles last for this one call, so the part is closed on return; a batch should pass its
  // own PartFiles.
  PartFiles parts;
  return ExportPng(index, archivePath, recordNumber, target, parts);
}

std::unique_ptr<OutputFile> WriteExportAhead(ExportLayout layout, const TextureRecord& record,
                                             const std::filesystem::path& archivePath,
                                             const std::filesystem::path& target, PartFiles& parts,
                                             std::uint64_t maxBytes) {
  try {
    if (record.length < 0) return nullptr;
    const Resource resource = Open(record, archivePath, parts);
    if (layout == ExportLayout::kTga || layout == ExportLayout::kDds) return nullptr;
    if (layout == ExportLayout::kPng) {
      const std::variant<PictureKind, ExportResult> kind = PictureKindOf(resource);
      if (!std::holds_alternative<PictureKind>(kind)) return nullptr;
      // The pixels read, the decoded picture that its rows are filtered in,
      // and the compressed rows.
      const std::uint64_t pictureBytes = std::uint64_t{4} * resource.width() * resource.height();
      if (static_cast<std::uint64_t>(record.length) + 2 * pictureBytes > maxBytes) return nullptr;
      // The callers already spread pictures over the cores: one thread each.
      RgbaImage picture = DecodeTopLevel(resource, std::get<PictureKind>(kind), 1);
      auto out = std::make_unique<OutputFile>(target, OutputFile::Durability::kWhenReplacing,
                                              parts.batch());
      WritePng(std::move(picture), [&out](ByteSpan piece) { out->Write(piece); });
      return FlushedIfReplacing(std::move(out), parts.batch());
    }
    const Bytes header = std::get<Bytes>(layout == ExportLayout::kRaw ? RawHeader(resource)
                                                                      : ConvertedHeader(resource));
    auto out =
        std::make_unique<OutputFile>(target, OutputFile::Durability::kWhenReplacing, parts.batch());
    WriteHeaderAndPixels(*out, header, PixelsOf(resource));
    return FlushedIfReplacing(std::move(out), parts.batch());
  } catch (const std::exception&) {
    // bad_variant_access included: a kind without a converted form writes no file.
    return nullptr;
  }
}

ExportResult CommitExportFile(const std::filesystem::path& archivePath, OutputFile& written) {
  // Publish checks what it would replace: the file's work is done already.
  return Attempt(archivePath, written.path(), [&] { return Publish(archivePath, written); });
}

ExportResult ExportKeptOriginal(ExportLayout layout, const TextureIndex& index,
                                const std::filesystem::path& archivePath, std::int32_t recordNumber,
                                const std::filesystem::path& target) {
  return Attempt(archivePath, target, [&] {
    const Resource resource = Found(LocateKeptOriginal(index, archivePath, recordNumber));
    return WriteLayout(layout, archivePath, resource, target);
  });
}

namespace {

std::string LowerExtension(const std::filesystem::path& path) {
  std::string extension = Utf8Of(path.extension());
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

}  // namespace

ExportLayout ExportLayoutForName(const TextureRecord& record, const std::filesystem::path& target) {
  const std::string extension = LowerExtension(target);
  if (extension == ".png") return ExportLayout::kPng;
  const bool tgaTexture = record.format == kFormatBgra32;
  if (extension == ".tga" && !tgaTexture && IsDxtFamily(record.type.view()))
    return ExportLayout::kTga;
  if (extension == ".dds" && tgaTexture) return ExportLayout::kDds;
  return ExportLayout::kConverted;
}

ExportResult ExportAs(ExportLayout layout, const TextureIndex& index,
                      const std::filesystem::path& archivePath, std::int32_t recordNumber,
                      const std::filesystem::path& target, PartFiles& parts) {
  switch (layout) {
    case ExportLayout::kConverted:
      return ExportTexture(index, archivePath, recordNumber, target, parts);
    case ExportLayout::kRaw: return ExportRaw(index, archivePath, recordNumber, target, parts);
    case ExportLayout::kPng: return ExportPng(index, archivePath, recordNumber, target, parts);
    case ExportLayout::kTga:
    case ExportLayout::kDds: break;
  }
  return Attempt(archivePath, target, [&] {
    return WriteLayout(layout, archivePath, Locate(index, archivePath, recordNumber, parts),
                       target);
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
    return WriteCopy(index, archivePath, recordNumber, target, parts, RawHeader);
  });
}

ExportResult ExportRaw(const TextureIndex& index, const std::filesystem::path& archivePath,
                       std::int32_t recordNumber, const std::filesystem::path& target) {
  PartFiles parts;
  return ExportRaw(index, archivePath, recordNumber, target, parts);
}

}  // namespace sarkvane
