/*
 * Copies the fields of a DDS header into a plain struct, then turns the top level of the pixels
 * behind it into 8-bit RGBA. Reading checks nothing but the length, so decoding judges the magic,
 * the sides and the pixel format before it allocates the picture. Block-compressed data goes to
 * the block decoder, while uncompressed data is unpacked pixel by pixel through channels built
 * from the header's masks. The struct holds a view of the file, so the file's bytes must stay
 * alive until decoding is done.
 */
#include "formats/dds.h"

#include <bit>
#include <string>

#include "common/format_error.h"
#include "preview/dxt_decode.h"

namespace sarkvane {
namespace {

// One channel of an uncompressed pixel: where its mask lies and how wide it is.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  int bits = 0;

  // The shift is the place of the mask's lowest set bit and the width is the number of set bits,
  // so 0x00FF0000 gives shift 16 and 8 bits. A mask of 0 gets 0 bits, which Of takes as an absent
  // channel.
  explicit Channel(std::uint32_t m)
      : mask(m), shift(m ? std::countr_zero(m) : 0), bits(std::popcount(m)) {}
  // The channel of pixel as 8 bits: v * 255 / (2^bits - 1), rounded.
  std::uint8_t Of(std::uint32_t pixel, std::uint8_t absent) const {
    if (bits == 0) return absent;
    // With 5 bits top is 31, and v = 16 gives (16 * 255 + 15) / 31 = 132. The arithmetic is 64-bit
    // because a 32-bit wide mask would overflow both the shift and the product.
    const std::uint64_t top = (std::uint64_t{1} << bits) - 1;
    const std::uint64_t v = (pixel & mask) >> shift;
    return static_cast<std::uint8_t>((v * 255 + top / 2) / top);
  }
};

std::string SizeText(std::uint32_t width, std::uint32_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

}  // namespace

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
  out.rgbBitCount = GetU32(file, dds::kRgbBitCountOffset);
  out.redMask = GetU32(file, dds::kRedMaskOffset);
  out.greenMask = GetU32(file, dds::kGreenMaskOffset);
  out.blueMask = GetU32(file, dds::kBlueMaskOffset);
  out.alphaMask = GetU32(file, dds::kAlphaMaskOffset);
  // The length check above keeps this offset inside the file; a file of exactly 128 bytes gives an
  // empty view.
  out.pixelData = file.subspan(dds::kPixelDataOffset);
  return out;
}

RgbaImage DecodeDdsImage(const DdsFile& dds, std::uint32_t maxSide) {
  if (!dds.hasMagic) throw FormatError("The file does not begin with \"DDS \"");
  if (dds.width == 0 || dds.height == 0 || dds.width > maxSide || dds.height > maxSide) {
    throw FormatError("The DDS picture of " + SizeText(dds.width, dds.height) +
                      " has a side of 0 or above " + std::to_string(maxSide));
  }
  RgbaImage image;
  image.width = dds.width;
  image.height = dds.height;
  const std::size_t total = std::size_t{dds.width} * dds.height;
  // Both branches call this before they size the output, so a short file that announces a large
  // picture costs no memory. Bytes beyond the top level, such as smaller mip levels, are accepted
  // and ignored.
  const auto checkData = [&](std::uint64_t needed) {
    if (dds.pixelData.size() < needed) {
      throw FormatError("The DDS file holds " + std::to_string(dds.pixelData.size()) +
                        " bytes of pixel data, where its top level of " +
                        SizeText(dds.width, dds.height) + " needs " + std::to_string(needed));
    }
  };

  // The four-character code takes precedence: when this flag is set, the bit count and the masks
  // are not looked at.
  if (dds.pixelFormatFlags & dds::kPixelFormatFourCc) {
    const std::string_view code(dds.fourCc.data(), dds.fourCc.size());
    const BlockFormat format = code == "DXT1"   ? BlockFormat::kDxt1
                               : code == "DXT3" ? BlockFormat::kDxt3
                               : code == "DXT5"
                                   ? BlockFormat::kDxt5
                                   : throw FormatError("The DDS file holds \"" + std::string(code) +
                                                       "\" data, which cannot be read");
    checkData(BlockImageSize(format, dds.width, dds.height));
    image.rgba.resize(total * 4);
    DecodeBlockImage(format, dds.width, dds.height, dds.pixelData, image.rgba);
    return image;
  }
  if (!(dds.pixelFormatFlags & dds::kPixelFormatRgb) ||
      (dds.rgbBitCount != 32 && dds.rgbBitCount != 24)) {
    throw FormatError("The DDS file's pixel format (flags " + std::to_string(dds.pixelFormatFlags) +
                      ", " + std::to_string(dds.rgbBitCount) +
                      " bits) is none of 32-bit RGBA, 32-bit RGB and 24-bit RGB");
  }
  const std::size_t pixelBytes = dds.rgbBitCount / 8;
  // Rows are taken as tightly packed: 5 x 3 pixels of 24 bits need 45 bytes.
  checkData(std::uint64_t{total} * pixelBytes);
  const Channel red(dds.redMask), green(dds.greenMask), blue(dds.blueMask);
  // Without the alpha flag the mask field is not to be relied on; 0 in its place makes Of return
  // 255, opaque.
  const Channel alpha((dds.pixelFormatFlags & dds::kPixelFormatAlphaPixels) ? dds.alphaMask : 0);
  image.rgba.resize(total * 4);
  const std::byte* in = dds.pixelData.data();
  for (std::size_t i = 0; i < total; ++i, in += pixelBytes) {
    std::uint32_t pixel = 0;
    // The first byte is the lowest: 10 20 30 in hex becomes 0x302010, and a 24-bit pixel leaves
    // the top eight bits 0.
    for (std::size_t b = 0; b < pixelBytes; ++b)
      pixel |= std::to_integer<std::uint32_t>(in[b]) << (8 * b);
    std::uint8_t* out = &image.rgba[4 * i];
    out[0] = red.Of(pixel, 0);
    out[1] = green.Of(pixel, 0);
    out[2] = blue.Of(pixel, 0);
    out[3] = alpha.Of(pixel, 255);
  }
  return image;
}

}  // namespace sarkvane
