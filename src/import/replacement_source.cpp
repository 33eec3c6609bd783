#include "import/replacement_source.h"

#include <algorithm>
#include <string>

#include "common/file_io.h"
#include "common/format_error.h"
#include "common/utf8_path.h"
#include "encode/texture_encoder.h"
#include "formats/dds.h"
#include "formats/header_synthesis.h"
#include "formats/image_file.h"
#include "formats/png.h"
#include "formats/tga.h"

namespace sarkvane {
namespace {

std::string SizeText(std::uint32_t width, std::uint32_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

std::string LevelsText(std::int32_t levels) {
  return std::to_string(levels) + (levels == 1 ? " mip level" : " mip levels");
}

// The first bytes of a file, and its last ones where a TGA footer would be.
struct SourceHead {
  std::uint64_t size = 0;
  Bytes head;
  bool tgaFooter = false;
};

SourceHead ReadHead(RandomAccessFile& file) {
  SourceHead out;
  out.size = file.Size();
  out.head.resize(static_cast<std::size_t>(std::min<std::uint64_t>(out.size, kImageHeadSize)));
  out.head.resize(file.ReadAt(0, out.head));
  if (out.size >= tga::kHeaderSize + tga::kFooterSize) {
    Bytes tail(tga::kHeaderSize + tga::kFooterSize);
    tail.resize(file.ReadAt(out.size - tail.size(), tail));
    out.tgaFooter = HasTgaFooter(tail);
  }
  return out;
}

// A TGA file in the layout of a format 21 texture: uncompressed true colour of
// 32 bits, no colour map, no image ID, the rows bottom first and left to right
// as the texture stores them, and nothing after the pixels that says it is no
// pixel data (a TGA 2.0 footer, and the extension area it points to).
bool IsTgaInTextureLayout(const SourceHead& source) {
  const TgaFile tga = ReadTgaFile(source.head);
  return tga.imageType == tga::kImageTypeTrueColor && tga.colorMapType == 0 && tga.idLength == 0 &&
         tga.pixelDepth == 32 && (tga.descriptor & tga::kDescriptorOriginBits) == 0 &&
         !source.tgaFooter;
}

// What a DDS file of block data says against a "DXT" texture's type and
// levels: nothing when it holds the same, else the difference in words.
std::string DdsDifference(const DdsFile& dds, const TextureRecord& record,
                          const std::string& name) {
  const std::string_view type = record.type.view();
  const std::int32_t levels = record.unk4 + 1;
  const bool sameFormat = dds.compressed() && std::equal(type.begin(), type.end(),
                                                         dds.fourCc.begin(), dds.fourCc.end());
  const bool sameLevels = dds.levels() == levels;
  if (sameFormat && sameLevels) return {};
  const std::string fileFormat = DescribeDdsFormat(dds);
  const std::string texture = "\"" + std::string(type) + "\"";
  if (sameFormat) {
    return name + " holds " + LevelsText(dds.levels()) + "; the texture has " +
           std::to_string(levels) + ".";
  }
  if (sameLevels) return name + " holds " + fileFormat + " data; the texture is " + texture + ".";
  return name + " holds " + fileFormat + " data in " + LevelsText(dds.levels()) +
         "; the texture is " + texture + " in " + std::to_string(levels) + ".";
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
    throw Refusal("The " + std::string(NameOf(layout)) + " file " + Utf8Of(sourcePath) + " is " +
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

// Reads, decodes and encodes a picture already routed to be encoded: its
// header, pixel format and size have been checked. The room and the file's
// length are checked before anything past the header is read.
LoadedSource PrepareEncoded(SourceLayout layout, RandomAccessFile& file,
                            const TextureRecord& record, const std::filesystem::path& sourcePath,
                            ImageFileKind kind) {
  const std::string name = Utf8Of(sourcePath);
  const auto width = static_cast<std::uint32_t>(record.width);
  const auto height = static_cast<std::uint32_t>(record.height);
  const EncodedFormat format = EntryFormat(layout, record);
  const std::string kindName(NameOf(kind));
  const int levels = record.unk4 + 1;

  // What the encoding will take is known from the texture alone: a picture that
  // cannot fit the room is refused before it is read or decoded.
  const std::uint64_t encodedSize = EncodedTextureSize(format, width, height, levels);
  if (encodedSize > static_cast<std::uint64_t>(std::max<std::int64_t>(record.capacity, 0))) {
    LoadedSource out;
    out.layout = layout;
    out.encoded = true;
    out.sourceText = "a " + kindName + " picture of " + SizeText(width, height);
    out.dataSize = static_cast<std::int64_t>(encodedSize);
    out.tooLargeBy = out.dataSize - record.capacity;
    return out;
  }

  // A picture file of the right size is at most about 8 bytes per texel (16-bit
  // RGBA), with room for the rest of a file: nothing larger is read.
  const std::uint64_t limit = std::uint64_t{8} * width * height + (std::uint64_t{16} << 20);
  if (file.Size() > limit) {
    throw Refusal(name + " is " + std::to_string(file.Size()) +
                  " bytes long, more than any picture of " + SizeText(width, height) + " needs.");
  }
  Bytes bytes(static_cast<std::size_t>(file.Size()));
  bytes.resize(file.ReadAt(0, bytes));

  RgbaImage picture;
  try {
    picture = DecodeImageFile(bytes, std::max(width, height));
  } catch (const FormatError& error) {
    throw Refusal(name + " cannot be read as a " + kindName + " picture: " + error.what() +
                  ". This texture takes a PNG, a TGA or a DDS file.");
  }
  if (picture.width != width || picture.height != height) {  // the file changed since
    throw Refusal(name + " is a picture of " + SizeText(picture.width, picture.height) +
                  ", but the texture is " + SizeText(width, height) + ".");
  }
  Bytes().swap(bytes);  // a huge picture's file is not held while it is encoded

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

// Where a source goes, decided from its first bytes, in the order a user is
// told: what the file is, whether it can be read, its pixel format, its size
// in texels, and then (for a DDS file into a "DXT" texture) its levels and
// format against the texture's. Throws Refusal with the first that fails.
struct Routed {
  SourceRoute route;
  ImageFileKind kind = ImageFileKind::kUnknown;
};

Routed Route(SourceLayout layout, const SourceHead& source, const TextureRecord& record,
             const std::filesystem::path& sourcePath, bool encode) {
  if (layout == SourceLayout::kRaw) return {};  // raw entries take their own layout only
  const std::string name = Utf8Of(sourcePath);
  const ImageFileKind kind = KindOfImageFile(source.head);
  if (kind == ImageFileKind::kUnknown) {
    throw Refusal(name +
                  " is no PNG, TGA or DDS file; this texture takes a PNG, a TGA or a DDS "
                  "file.");
  }
  const std::string kindName(NameOf(kind));
  const auto unreadable = [&](const FormatError& error) {
    return Refusal(name + " cannot be read as a " + kindName + " picture: " + error.what() +
                   ". This texture takes a PNG, a TGA or a DDS file.");
  };
  // A file of the texture's own layout goes in as it is; one that holds no
  // pixel data after its header is said to.
  if (!encode) {
    if (layout == SourceLayout::kTga && kind == ImageFileKind::kTga &&
        IsTgaInTextureLayout(source)) {
      return {{}, kind};
    }
    if (layout == SourceLayout::kDds && kind == ImageFileKind::kDds) {
      try {
        const DdsFile dds = ReadDdsFile(source.head);
        if (dds.hasMagic && dds.headerSizeField == dds::kHeaderSizeField &&
            (DdsDifference(dds, record, name).empty() || source.size <= dds::kHeaderSize)) {
          return {{}, kind};
        }
      } catch (const FormatError& error) {
        throw unreadable(error);
      }
    }
  }

  if (record.width < 1 || record.height < 1) {
    throw Refusal("The texture's size " + std::to_string(record.width) + " x " +
                  std::to_string(record.height) + " is no picture size.");
  }
  const auto width = static_cast<std::uint32_t>(record.width);
  const auto height = static_cast<std::uint32_t>(record.height);
  ImageSize size;
  try {
    size = CheckImageHeader(source.head, kMaxImageSide);
  } catch (const FormatError& error) {
    throw unreadable(error);
  }
  if (size.width != width || size.height != height) {
    throw Refusal(name + " is a picture of " + SizeText(size.width, size.height) +
                  ", but the texture is " + SizeText(width, height) + ".");
  }
  Routed out{{true, {}, {}}, kind};
  if (layout == SourceLayout::kDds && kind == ImageFileKind::kDds && !encode) {
    const DdsFile dds = ReadDdsFile(source.head);
    if (dds.compressed()) {
      const std::string difference = DdsDifference(dds, record, name);
      const std::int32_t levels = record.unk4 + 1;
      out.route.question = difference + " Build the texture's " + LevelsText(levels) + " of \"" +
                           std::string(record.type.view()) + "\" from the file's top level?";
      out.route.difference = difference;
    }
  }
  return out;
}

}  // namespace

SourceRoute RouteSource(const TextureRecord& record, const std::filesystem::path& sourcePath,
                        bool encode) {
  const auto file = OpenFile(sourcePath, OpenMode::kRead);
  return Route(LayoutFor(record), ReadHead(*file), record, sourcePath, encode).route;
}

LoadedSource LoadSource(const TextureRecord& record, const std::filesystem::path& sourcePath,
                        bool encode) {
  const SourceLayout layout = LayoutFor(record);
  const auto file = OpenFile(sourcePath, OpenMode::kRead);
  const Routed routed = Route(layout, ReadHead(*file), record, sourcePath, encode);
  if (!routed.route.encode) return PrepareAsIs(layout, *file, record, sourcePath);
  if (!routed.route.question.empty()) {
    throw Refusal(routed.route.difference +
                  " Only an encoding into the texture's own layout would write it.");
  }
  return PrepareEncoded(layout, *file, record, sourcePath, routed.kind);
}

}  // namespace sarkvane
