/*
 * Decides what a source file's bytes would change in a texture, without opening or writing any
 * file. LayoutFor picks one of three layouts from the record, CheckSource throws a Refusal for a
 * source that does not suit it, and PlanReplacement builds the new header, the list of header
 * fields to write and the pixel data. The same bytes must pass CheckSource before PlanReplacement,
 * which repeats none of the checks. Pixel data is never converted here, so the checks insist on
 * files whose data can go in as it is.
 */
#include "import/replacement_plan.h"

#include <algorithm>

#include "common/utf8_path.h"
#include "formats/dds.h"
#include "formats/tga.h"

namespace sarkvane {
namespace {

// The mip byte holds levels minus one, so 256 levels are the most it can say.
constexpr std::int32_t kMaxMipLevels = 256;

// The digit matters as well as the family: "DXT5" passes, while "DX10" fails on its final 0.
bool IsDxt1To5(const FormatBytes& fourCc) {
  return IsDxtFamily(fourCc) && fourCc[3] >= '1' && fourCc[3] <= '5';
}

// The order counts: the magic and the header size come first, because the later fields mean
// nothing in a file that is not laid out as a DDS.
void CheckDds(const DdsFile& dds, const std::string& name) {
  if (!dds.hasMagic) throw Refusal(name + " is not a DDS file: it does not begin with \"DDS \".");
  if (dds.headerSizeField != dds::kHeaderSizeField) {
    throw Refusal(name + " is not a DDS file that can be read: its header says it is " +
                  std::to_string(dds.headerSizeField) + " bytes long, where a DDS header is " +
                  std::to_string(dds::kHeaderSizeField) + ".");
  }
  if (!IsDxt1To5(dds.fourCc)) {
    // This only chooses the wording, as the file is refused either way. The format is named only
    // when the flag says there is one and its bytes are not all zero.
    const bool compressed =
        (dds.pixelFormatFlags & dds::kPixelFormatFourCc) != 0 && dds.fourCc != FormatBytes{};
    throw Refusal(name +
                  (compressed ? " holds " + DescribeFormat(dds.fourCc) + " data"
                              : std::string(" is an uncompressed DDS file")) +
                  "; this texture needs DXT1, DXT2, DXT3, DXT4 or DXT5 data.");
  }
  // PlanReplacement stores the count minus one in a byte, so 257 levels would wrap to 0 and read
  // back as a single level. A count of 0 passes and is stored as one level.
  if (const std::int32_t mipCount = dds.mipCount16(); mipCount > kMaxMipLevels) {
    throw Refusal("The DDS file " + name + " has " + std::to_string(mipCount) +
                  " mip levels; a texture in the archive holds at most " +
                  std::to_string(kMaxMipLevels) + ".");
  }
}

void CheckTga(const TgaFile& tga, const std::string& name) {
  constexpr std::uint8_t kColorMapped = 1, kGreyscale = 3, kRunLength = 8;
  // Run-length kinds are the plain ones plus 8, so type 10 becomes 2 and is reported as run-length
  // encoded, while 9 becomes 1 and is reported as colour-mapped.
  const std::uint8_t kind = tga.imageType & ~kRunLength;
  if (tga.imageType != tga::kImageTypeTrueColor) {
    const std::string what =
        (tga.imageType & kRunLength) && kind == tga::kImageTypeTrueColor ? " is run-length encoded"
        : kind == kColorMapped                                           ? " is a colour-mapped TGA"
        : kind == kGreyscale
            ? " is a greyscale TGA"
            : " is not a TGA file of a known image type (" + std::to_string(tga.imageType) + ")";
    throw Refusal(name + what + "; this texture needs an uncompressed true-colour 32-bit TGA.");
  }
  // A true-colour file can still carry a colour map, so the image type alone does not rule one
  // out.
  if (tga.colorMapType != 0) {
    throw Refusal(name +
                  " has a colour map, which would be written in as pixel data; this "
                  "texture needs a 32-bit TGA without one.");
  }
  if (tga.idLength != 0) {
    throw Refusal(name + " has an image ID of " + std::to_string(tga.idLength) +
                  " bytes, which would be written in as pixel data; this texture needs a TGA "
                  "without one.");
  }
  // The plan labels the data as 32-bit BGRA without converting it, so any other depth would be
  // misread.
  if (tga.pixelDepth != 32) {
    throw Refusal(name + " is a " + std::to_string(tga.pixelDepth) +
                  "-bit TGA; this texture needs 32-bit.");
  }
}

}  // namespace

// The format is tested before the type, so a BGRA32 record takes a TGA whatever its type says.
SourceLayout LayoutFor(const TextureRecord& record) {
  if (record.format == kFormatBgra32) return SourceLayout::kTga;
  if (IsDxtFamily(record.type.view())) return SourceLayout::kDds;
  return SourceLayout::kRaw;  // SHP and every other format: the raw layout
}

std::size_t HeaderSizeOf(SourceLayout layout) {
  switch (layout) {
    case SourceLayout::kTga: return tga::kHeaderSize;
    case SourceLayout::kDds: return dds::kHeaderSize;
    case SourceLayout::kRaw: return kResourceHeaderSize;
  }
  // None of the three layouts gets here; a new one needs its own case above, or its header size
  // would be 0.
  return 0;
}

std::string_view NameOf(SourceLayout layout) {
  switch (layout) {
    case SourceLayout::kTga: return "TGA";
    case SourceLayout::kDds: return "DDS";
    case SourceLayout::kRaw: return "raw";
  }
  return {};
}

// Takes the lowest byte first: 0x35545844 gives 44 58 54 35, which reads "DXT5".
FormatBytes FormatBytesOf(std::int32_t format) {
  FormatBytes out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(format >> (8 * i));
  return out;
}

// All four bytes must be printable for the quoted form; a single zero byte is enough to turn the
// whole format into a decimal number.
std::string DescribeFormat(const FormatBytes& formatBytes) {
  const bool printable = std::all_of(formatBytes.begin(), formatBytes.end(),
                                     [](char c) { return c >= 0x20 && c <= 0x7E; });
  if (printable) return "\"" + std::string(formatBytes.begin(), formatBytes.end()) + "\"";
  return std::to_string(GetI32(AsBytes({formatBytes.data(), formatBytes.size()}), 0));
}

// Returns quietly or throws a Refusal. Only a raw file is compared with the record; a DDS file of
// another DXT format passes here.
void CheckSource(SourceLayout layout, ByteSpan source, const TextureRecord& record,
                 const std::filesystem::path& sourcePath) {
  const std::string name = Utf8Of(sourcePath);
  switch (layout) {
    case SourceLayout::kDds: CheckDds(ReadDdsFile(source), name); return;
    case SourceLayout::kTga: CheckTga(ReadTgaFile(source), name); return;
    case SourceLayout::kRaw: {
      const FormatBytes fileFormat = FormatBytesOf(GetI32(source, 0));
      const FormatBytes entryFormat = FormatBytesOf(record.format);
      if (fileFormat != entryFormat) {
        throw Refusal("The raw file " + name + " is of format " + DescribeFormat(fileFormat) +
                      ", but the entry is of format " + DescribeFormat(entryFormat) +
                      "; a raw file can only replace an entry of its own format.");
      }
      return;
    }
  }
}

// Starts from a copy of the old header, so whatever a layout does not set keeps its old value. The
// source must hold at least its layout's header and outlive the plan, whose pixel data points into
// it.
Replacement PlanReplacement(SourceLayout layout, ByteSpan source, const ResourceHeader& oldHeader) {
  namespace offset = header_offset;
  Replacement plan{oldHeader, {}, {}};
  MutableByteSpan header = plan.header.bytes;
  switch (layout) {
    case SourceLayout::kTga: {
      const TgaFile tga = ReadTgaFile(source);
      PutI32(header, offset::kFormat, kFormatBgra32);
      PutU16(header, offset::kWidth, tga.width);
      PutU16(header, offset::kHeight, tga.height);
      // The length is listed here although it is set only after the switch. The mip byte is not,
      // so the texture keeps its old one.
      plan.fields = {
          {offset::kFormat, 4}, {offset::kLength, 4}, {offset::kWidth, 2}, {offset::kHeight, 2}};
      plan.pixelData = tga.pixelData;
      break;
    }
    case SourceLayout::kDds: {
      const DdsFile dds = ReadDdsFile(source);
      std::transform(dds.fourCc.begin(), dds.fourCc.end(), header.begin() + offset::kFormat,
                     [](char c) { return static_cast<std::byte>(c); });
      PutU16(header, offset::kWidth, dds.width16());
      PutU16(header, offset::kHeight, dds.height16());
      const std::int32_t mipCount = dds.mipCount16();
      // A count of 10 is stored as 9; a count of 0 would give -1 and is raised to 0, one level.
      PutU8(header, offset::kMipByte, static_cast<std::uint8_t>(std::max(mipCount - 1, 0)));
      plan.fields = {{offset::kFormat, 4},
                     {offset::kLength, 4},
                     {offset::kWidth, 2},
                     {offset::kHeight, 2},
                     {offset::kMipByte, 1}};
      plan.pixelData = dds.pixelData;
      break;
    }
    case SourceLayout::kRaw: {
      // Offset 0 already holds these bytes; 8 to 19 come from the file as they are.
      std::copy_n(source.begin() + offset::kUninterpreted,
                  kResourceHeaderSize - offset::kUninterpreted,
                  header.begin() + offset::kUninterpreted);
      // The format is left out because CheckSource found it equal to the entry's.
      plan.fields = {{offset::kLength, 4},
                     {offset::kUninterpreted, kResourceHeaderSize - offset::kUninterpreted}};
      plan.pixelData = source.subspan(kResourceHeaderSize);
      break;
    }
  }
  // Set from the data itself for every layout, so a raw file's own length field is never relied
  // on: 1044 bytes with a 20-byte header give 1024.
  PutI32(header, offset::kLength, static_cast<std::int32_t>(plan.pixelData.size()));
  return plan;
}

}  // namespace sarkvane
