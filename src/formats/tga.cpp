/*
 * Turns the bytes of a TGA file into an RGBA picture in two stages. ReadTgaFile copies the header
 * fields without judging them and keeps a view of the rest, so the file's bytes must outlive the
 * TgaFile. DecodeTga then has CheckTgaHeader refuse what it cannot read, and walks image ID,
 * colour map and pixels in file order with one Reader. The later arithmetic relies on that check:
 * it divides by the width and picks pixel layouts by depth. LooksLikeTga and HasTgaFooter only
 * answer questions about a file and throw no FormatError.
 */
#include "formats/tga.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/format_error.h"

namespace sarkvane {
namespace {

// Rounds up to whole bytes, so that a 15-bit pixel takes (15 + 7) / 8 = 2 bytes, as a 16-bit one
// does.
std::size_t BytesPer(std::uint8_t bits) { return (std::size_t{bits} + 7) / 8; }

// One stored pixel (or colour-map entry) of `bits` bits as R, G, B, A.
void ColourOf(const std::byte* in, std::uint8_t bits, bool withAlpha, bool grey,
              std::uint8_t* out) {
  auto at = [in](std::size_t i) { return std::to_integer<std::uint8_t>(in[i]); };
  if (grey) {
    out[0] = out[1] = out[2] = at(0);
    // The second byte is read for 16-bit pixels only: an 8-bit one has none, and the last pixel of
    // the file could be read past its end.
    out[3] = bits == 16 && withAlpha ? at(1) : 255;
    return;
  }
  switch (bits) {
    case 15:
    case 16: {
      // A RRRRR GGGGG BBBBB, little-endian; each 5-bit value v widened as (v << 3) | (v >> 2)
      const unsigned v = at(0) | (at(1) << 8);
      // Repeating the top bits below keeps both ends of the range exact: 0 stays 0 and 31 becomes
      // 248 | 7 = 255, where a plain shift would stop at 248.
      const auto widen = [](unsigned five) {
        return static_cast<std::uint8_t>((five << 3) | (five >> 2));
      };
      out[0] = widen((v >> 10) & 0x1F);
      out[1] = widen((v >> 5) & 0x1F);
      out[2] = widen(v & 0x1F);
      // Bit 15 counts as alpha only in 16-bit pixels of a file that announces alpha bits; in
      // 15-bit ones it is ignored.
      out[3] = bits == 16 && withAlpha ? ((v & 0x8000) ? 255 : 0) : 255;
      return;
    }
    default:  // 24 or 32: B, G, R (, A)
      out[0] = at(2);
      out[1] = at(1);
      out[2] = at(0);
      out[3] = bits == 32 && withAlpha ? at(3) : 255;
      return;
  }
}

// A forward cursor over the bytes after the header. offset_ never passes the end of data_, which
// keeps the subtraction in left() from wrapping.
class Reader {
 public:
  Reader(ByteSpan data, std::size_t offset) : data_(data), offset_(offset) {}
  std::size_t left() const { return data_.size() - offset_; }
  const std::byte* Take(std::size_t count, const char* what) {
    // Compared with what is left rather than by adding count to offset_, a sum that could
    // overflow. A refused read leaves the cursor where it was.
    if (count > left()) {
      throw FormatError(std::string("The TGA file ends inside its ") + what);
    }
    const std::byte* at = data_.data() + offset_;
    offset_ += count;
    return at;
  }

 private:
  ByteSpan data_;
  std::size_t offset_;
};

}  // namespace

TgaFile ReadTgaFile(ByteSpan file) {
  // Every fixed-offset read below lies within these 18 bytes. A file of exactly 18 passes and gets
  // an empty pixelData.
  if (file.size() < tga::kHeaderSize) {
    throw FormatError("The TGA file is " + std::to_string(file.size()) +
                      " bytes long, shorter than its 18-byte header");
  }
  TgaFile out;
  out.idLength = GetU8(file, tga::kIdLengthOffset);
  out.colorMapType = GetU8(file, tga::kColorMapTypeOffset);
  out.imageType = GetU8(file, tga::kImageTypeOffset);
  out.colorMapFirst = GetU16(file, tga::kColorMapFirstOffset);
  out.colorMapLength = GetU16(file, tga::kColorMapLengthOffset);
  out.colorMapEntrySize = GetU8(file, tga::kColorMapEntrySizeOffset);
  out.width = GetU16(file, tga::kWidthOffset);
  out.height = GetU16(file, tga::kHeightOffset);
  out.pixelDepth = GetU8(file, tga::kPixelDepthOffset);
  out.descriptor = GetU8(file, tga::kDescriptorOffset);
  out.pixelData = file.subspan(tga::kPixelDataOffset);
  return out;
}

bool LooksLikeTga(const TgaFile& tga) {
  // Clearing the run-length bit leaves the base kind: type 10 gives 2, true-colour.
  const std::uint8_t kind = tga.imageType & ~tga::kImageTypeRunLength;
  const bool knownKind = kind == tga::kImageTypeColorMapped || kind == tga::kImageTypeTrueColor ||
                         kind == tga::kImageTypeGreyscale;
  const std::uint8_t depth = tga.pixelDepth;
  // Looser than CheckTgaHeader, as depth is not matched to kind: an 8-bit true-colour header
  // passes here and is refused there.
  return knownKind && tga.colorMapType <= 1 &&
         (depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32);
}

bool HasTgaFooter(ByteSpan file) {
  // Also keeps the subtraction below from wrapping on a short file.
  if (file.size() < tga::kHeaderSize + tga::kFooterSize) return false;
  const ByteSpan signature =
      file.subspan(file.size() - tga::kFooterSize + tga::kFooterSignatureOffset);
  return std::equal(signature.begin(), signature.end(), tga::kFooterSignature.begin(),
                    [](std::byte b, char c) { return std::to_integer<char>(b) == c; });
}

void CheckTgaHeader(const TgaFile& tga, std::uint32_t maxSide) {
  const std::uint8_t kind = tga.imageType & ~tga::kImageTypeRunLength;
  const std::uint8_t depth = tga.pixelDepth;
  const std::string typeText = "image type " + std::to_string(tga.imageType);
  const bool colourMapped = kind == tga::kImageTypeColorMapped;
  const bool grey = kind == tga::kImageTypeGreyscale;
  if (!colourMapped && !grey && kind != tga::kImageTypeTrueColor) {
    throw FormatError("The TGA file is of " + typeText + ", which is none of the known ones");
  }
  if (tga.colorMapType > 1) {
    throw FormatError("The TGA file's colour map type " + std::to_string(tga.colorMapType) +
                      " is none of the known ones");
  }
  if (colourMapped && (tga.colorMapType != 1 || tga.colorMapLength == 0)) {
    throw FormatError("The colour-mapped TGA file has no colour map");
  }
  const std::uint8_t entryBits = tga.colorMapEntrySize;
  // Checked for every file with a map, not just colour-mapped ones, because DecodeTga decodes any
  // map it has to step over to reach the pixels.
  if (tga.colorMapType == 1 && entryBits != 15 && entryBits != 16 && entryBits != 24 &&
      entryBits != 32) {
    throw FormatError("The TGA file's colour map has " + std::to_string(entryBits) +
                      "-bit entries, which cannot be read");
  }
  const bool depthKnown = colourMapped ? (depth == 8 || depth == 16)
                          : grey       ? (depth == 8 || depth == 16)
                                       : (depth == 15 || depth == 16 || depth == 24 || depth == 32);
  if (!depthKnown) {
    throw FormatError("The TGA file of " + typeText + " has " + std::to_string(depth) +
                      "-bit pixels, which cannot be read");
  }
  if (tga.width == 0 || tga.height == 0 || tga.width > maxSide || tga.height > maxSide) {
    throw FormatError("The TGA picture of " + std::to_string(tga.width) + " x " +
                      std::to_string(tga.height) + " has a side of 0 or above " +
                      std::to_string(maxSide));
  }
}

RgbaImage DecodeTga(const TgaFile& tga, std::uint32_t maxSide) {
  CheckTgaHeader(tga, maxSide);
  const bool runLength = (tga.imageType & tga::kImageTypeRunLength) != 0;
  const std::uint8_t depth = tga.pixelDepth;
  const bool colourMapped =
      (tga.imageType & ~tga::kImageTypeRunLength) == tga::kImageTypeColorMapped;
  const bool grey = (tga.imageType & ~tga::kImageTypeRunLength) == tga::kImageTypeGreyscale;
  const bool withAlpha = tga.alphaBits() != 0;

  Reader reader(tga.pixelData, 0);
  reader.Take(tga.idLength, "image ID");
  // The colour map, as RGBA entries; its length is at most 65535 entries.
  std::vector<std::uint8_t> palette;
  if (tga.colorMapType == 1) {
    const std::uint8_t entryBits = tga.colorMapEntrySize;
    // Taken before the palette is sized, so a truncated map throws without that allocation.
    const std::byte* map = reader.Take(BytesPer(entryBits) * tga.colorMapLength, "colour map");
    palette.resize(std::size_t{4} * tga.colorMapLength);
    for (std::size_t i = 0; i < tga.colorMapLength; ++i) {
      ColourOf(map + i * BytesPer(entryBits), entryBits, withAlpha, false, &palette[4 * i]);
    }
  }

  const std::size_t pixelBytes = BytesPer(depth);
  // Widened before multiplying: two 16-bit sides would be multiplied as int, which 65535 x 65535
  // overflows.
  const std::size_t total = std::size_t{tga.width} * tga.height;
  // The least the file must hold for the picture, checked before any memory is
  // taken: every pixel stored, or one repeated pixel per 128.
  const std::size_t least = runLength ? (total + 127) / 128 * (1 + pixelBytes) : total * pixelBytes;
  // For run-length data this is only a lower bound: 300 pixels of 24 bits need at least 3 packets
  // of 4 bytes, 12 in all. Each packet's reads are therefore still checked by Take.
  if (reader.left() < least) {
    throw FormatError("The TGA file holds " + std::to_string(reader.left()) +
                      " bytes of pixel data, fewer than a picture of " + std::to_string(tga.width) +
                      " x " + std::to_string(tga.height) + " needs");
  }

  RgbaImage image;
  image.width = tga.width;
  image.height = tga.height;
  image.rgba.resize(total * 4);
  // Places the pixel with index stored in file order at its top-left-origin position. In a 4 x 3
  // picture stored from the bottom left, pixel 1 is row 0, column 1, so it goes to y = 2, x = 1,
  // byte 4 * (2 * 4 + 1) = 36.
  const auto put = [&](std::size_t stored, const std::byte* in) {
    const std::size_t row = stored / tga.width, column = stored % tga.width;
    const std::size_t y = tga.topOrigin() ? row : tga.height - 1 - row;
    const std::size_t x = tga.rightOrigin() ? tga.width - 1 - column : column;
    std::uint8_t* out = image.rgba.data() + 4 * (y * tga.width + x);
    if (!colourMapped) {
      ColourOf(in, depth, withAlpha, grey, out);
      return;
    }
    const unsigned index = depth == 8 ? std::to_integer<unsigned>(in[0]) : GetU16({in, 2}, 0);
    // Indices count from colorMapFirst, and the first test keeps the subtraction from wrapping.
    // With first 16 and length 16, indices 16 to 31 are valid, and 20 reads the palette at byte
    // 16.
    if (index < tga.colorMapFirst || index - tga.colorMapFirst >= tga.colorMapLength) {
      throw FormatError("The TGA file's pixel " + std::to_string(stored) + " uses the colour " +
                        std::to_string(index) + ", which its colour map does not hold");
    }
    std::copy_n(&palette[std::size_t{4} * (index - tga.colorMapFirst)], 4, out);
  };

  if (!runLength) {
    // Cannot throw, since the size was checked above. Bytes after the pixels, such as a footer,
    // are ignored.
    const std::byte* in = reader.Take(total * pixelBytes, "pixel data");
    for (std::size_t i = 0; i < total; ++i) put(i, in + i * pixelBytes);
    return image;
  }
  // Packets: a count byte (bit 7 set: one pixel repeated, else that many
  // stored), low seven bits count - 1. A packet may run across rows.
  for (std::size_t i = 0; i < total;) {
    const auto header = std::to_integer<std::uint8_t>(*reader.Take(1, "run-length packets"));
    // Cut to the pixels still missing, so that a last packet that runs too long cannot write
    // outside the picture: 0x85 means 6 repeats, but with 4 pixels left only 4 are written. The
    // count is at least 1, so the loop always advances.
    const std::size_t count = std::min<std::size_t>((header & 0x7F) + 1, total - i);
    if (header & 0x80) {
      const std::byte* in = reader.Take(pixelBytes, "run-length packets");
      for (std::size_t k = 0; k < count; ++k) put(i + k, in);
    } else {
      const std::byte* in = reader.Take(count * pixelBytes, "run-length packets");
      for (std::size_t k = 0; k < count; ++k) put(i + k, in + k * pixelBytes);
    }
    i += count;
  }
  return image;
}

}  // namespace sarkvane
