#include "import/replacement_source.h"

#include <algorithm>

#include "common/file_io.h"
#include "common/format_error.h"
#include "encode/texture_encoder.h"
#include "export/header_synthesis.h"
#include "formats/dds.h"
#include "formats/image_file.h"
#include "formats/png.h"
#include "formats/tga.h"

namespace sarkvane {
namespace {

std::string SizeText(std::uint32_t width, std::uint32_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// True when the entry takes the file as it is, head being its first bytes (up
// to the DDS header's size): any compressed "DDS " file (or one that names a
// "DXT" code whatever its flags) for a "DXT" entry, an
// uncompressed 32-bit true-colour TGA without colour map or image ID for a
// format 21 entry, and whatever is no picture the program reads, so that the
// checks of the entry's layout say what is wrong with it. Raw entries only ever
// take their own layout, and a file no longer than the layout's header (unless
// it is a PNG) holds no pixel data in it.
bool IsInEntryLayout(SourceLayout layout, ByteSpan head, std::uint64_t fileSize) {
  const ImageFileKind kind = KindOfImageFile(head);
  if (layout == SourceLayout::kRaw || kind == ImageFileKind::kUnknown) return true;
  if (kind == ImageFileKind::kPng) return false;
  if (fileSize <= HeaderSizeOf(layout)) return true;
  switch (layout) {
    case SourceLayout::kDds: {
      if (kind != ImageFileKind::kDds) return false;
      const DdsFile dds = ReadDdsFile(head);
      return (dds.pixelFormatFlags & dds::kPixelFormatFourCc) != 0 || IsDxtFamily(dds.fourCc);
    }
    case SourceLayout::kTga: {
      if (kind != ImageFileKind::kTga) return false;
      const TgaFile tga = ReadTgaFile(head);
      return tga.imageType == tga::kImageTypeTrueColor && tga.colorMapType == 0 &&
             tga.idLength == 0 && tga.pixelDepth == 32;
    }
    case SourceLayout::kRaw: break;
  }
  return true;
}

LoadedSource PrepareAsIs(SourceLayout layout, RandomAccessFile& file, const TextureRecord& record,
                         const std::filesystem::path& sourcePath) {
  LoadedSource out;
  out.layout = layout;
  out.sourceText = "a " + std::string(NameOf(layout)) + " file in the texture's layout";
  const auto headerSize = static_cast<std::int64_t>(HeaderSizeOf(layout));
  out.dataSize = static_cast<std::int64_t>(file.Size()) - headerSize;
  // The size decides first, so that a file too large is never read.
  if (out.dataSize > record.capacity) {
    out.tooLargeBy = out.dataSize - record.capacity;
    return out;
  }
  // What a file that grew since holds past that is not read.
  out.bytes.resize(static_cast<std::size_t>(std::max<std::int64_t>(out.dataSize, 0) + headerSize));
  out.bytes.resize(file.ReadAt(0, out.bytes));
  out.dataSize = static_cast<std::int64_t>(out.bytes.size()) - headerSize;
  if (out.dataSize <= 0) {
    throw Refusal("The " + std::string(NameOf(layout)) + " file " + sourcePath.string() + " is " +
                  std::to_string(out.bytes.size()) +
                  " bytes long: it holds no pixel data after its " + std::to_string(headerSize) +
                  "-byte header.");
  }
  CheckSource(layout, out.bytes, record, sourcePath);
  return out;
}

EncodedFormat EntryFormat(SourceLayout layout, const TextureRecord& record) {
  if (layout == SourceLayout::kTga) return EncodedFormat::kBgra32;
  if (const auto format = EncodedFormatOfCode(record.type.view())) return *format;
  throw Refusal("The texture is of type \"" + std::string(record.type.view()) +
                "\", which the program cannot encode a picture into; it takes a DDS file of its "
                "own data.");
}

LoadedSource PrepareEncoded(SourceLayout layout, RandomAccessFile& file,
                            const TextureRecord& record, const std::filesystem::path& sourcePath) {
  const std::string name = sourcePath.string();
  if (record.width < 1 || record.height < 1) {
    throw Refusal("The texture's size " + std::to_string(record.width) + " x " +
                  std::to_string(record.height) + " is no picture size.");
  }
  const auto width = static_cast<std::uint32_t>(record.width);
  const auto height = static_cast<std::uint32_t>(record.height);
  const EncodedFormat format = EntryFormat(layout, record);

  // A picture file of the right size is at most about 8 bytes per texel (16-bit
  // RGBA), with room for the rest of a file: nothing larger is read.
  const std::uint64_t limit = std::uint64_t{8} * width * height + (std::uint64_t{16} << 20);
  if (file.Size() > limit) {
    throw Refusal(name + " is " + std::to_string(file.Size()) +
                  " bytes long, more than any picture of " + SizeText(width, height) + " needs.");
  }
  Bytes bytes(static_cast<std::size_t>(file.Size()));
  bytes.resize(file.ReadAt(0, bytes));
  const ImageFileKind kind = KindOfImageFile(bytes);
  const std::string kindName(NameOf(kind));

  RgbaImage picture;
  try {
    const ImageSize size = SizeOfImageFile(bytes);
    if (size.width != width || size.height != height) {
      throw Refusal(name + " is a picture of " + SizeText(size.width, size.height) +
                    ", but the texture is " + SizeText(width, height) + ".");
    }
    picture = DecodeImageFile(bytes, std::max(width, height));
  } catch (const FormatError& error) {
    throw Refusal(name + " cannot be read as a " + kindName + " picture: " + error.what() +
                  ". This texture takes a PNG, a TGA or a DDS file.");
  }
  Bytes().swap(bytes);  // a huge picture's file is not held while it is encoded

  const int levels = record.unk4 + 1;
  LoadedSource out;
  out.layout = layout;
  out.encoded = true;
  out.sourceText = "a " + kindName + " picture of " + SizeText(width, height);
  out.encodedText = std::string(NameOf(format)) + ", " + SizeText(width, height) + ", " +
                    std::to_string(levels) + (levels == 1 ? " mip level" : " mip levels");
  if (format == EncodedFormat::kDxt1) {
    if (const std::uint64_t partial = CountPartialAlpha(picture)) {
      out.note = "The picture has " + std::to_string(partial) +
                 (partial == 1 ? " texel" : " texels") +
                 " of partial transparency, which DXT1 cannot hold: alpha below 128 became "
                 "transparent, the rest opaque.";
    }
  }
  const Bytes data = EncodeTexture(picture, format, levels);
  picture = {};  // nor its texels while the encoded bytes are copied
  const auto w16 = static_cast<std::uint16_t>(width), h16 = static_cast<std::uint16_t>(height);
  out.bytes = layout == SourceLayout::kTga
                  ? MakeTgaHeader(w16, h16)
                  : MakeDdsHeader(record.type.view(), w16, h16, record.unk4);
  out.bytes.insert(out.bytes.end(), data.begin(), data.end());
  out.dataSize = static_cast<std::int64_t>(data.size());
  out.tooLargeBy = std::max<std::int64_t>(out.dataSize - record.capacity, 0);
  return out;
}

}  // namespace

LoadedSource LoadSource(const TextureRecord& record, const std::filesystem::path& sourcePath) {
  const SourceLayout layout = LayoutFor(record);
  const auto file = OpenFile(sourcePath, OpenMode::kRead);
  Bytes head(std::min<std::uint64_t>(file->Size(), dds::kHeaderSize));
  head.resize(file->ReadAt(0, head));
  if (IsInEntryLayout(layout, head, file->Size()))
    return PrepareAsIs(layout, *file, record, sourcePath);
  return PrepareEncoded(layout, *file, record, sourcePath);
}

}  // namespace sarkvane
