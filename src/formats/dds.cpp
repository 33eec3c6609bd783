/*
 * Turns the bytes of a DDS file into an 8-bit RGBA picture of its top level. ReadDdsFile copies
 * the header fields and refuses only a file too short to hold them; CheckDdsHeader judges the
 * values, and DecodeDdsImage runs that check itself before it decodes. Both the check and the
 * decoder get the pixel format from LayoutOf, so they accept the same formats. The parsed header
 * keeps a view of the pixel data, so the file's bytes must outlive it. Unreadable input ends in a
 * FormatError.
 */
#include "formats/dds.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <string>

#include "common/format_error.h"
#include "image/dxt_decode.h"

namespace sarkvane {
namespace {

// One channel of an uncompressed pixel: where its mask lies and how wide it is.
struct Channel {
  std::uint32_t mask = 0;
  // Stays 0 for an empty mask, since countr_zero would give 32, too far to shift a 32-bit value.
  int shift = 0;
  int bits = 0;

  explicit Channel(std::uint32_t m)
      : mask(m), shift(m ? std::countr_zero(m) : 0), bits(std::popcount(m)) {}
  // The channel of pixel as 8 bits: v * 255 / (2^bits - 1), rounded.
  std::uint8_t Of(std::uint32_t pixel, std::uint8_t absent) const {
    // An empty mask would make top 0 and the division below fail; the caller chooses what a
    // missing channel reads as.
    if (bits == 0) return absent;
    // Computed in 64 bits because a mask may be 32 bits wide. With mask 0xF800, top is 31 and a v
    // of 16 gives (4080 + 15) / 31 = 132; an 8-bit channel comes out unchanged.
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
  // Every fixed offset read below relies on this length check.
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
  out.pixelData = file.subspan(dds::kPixelDataOffset);
  const bool dx10 = (out.pixelFormatFlags & dds::kPixelFormatFourCc) &&
                    std::string_view(out.fourCc.data(), out.fourCc.size()) == "DX10";
  // A file too short for the extra header is not refused here: hasDx10Header stays unset and
  // LayoutOf throws. pixelData still starts at the extra header, which DecodeDdsImage skips.
  if (dx10 && file.size() >= dds::kDx10PixelDataOffset) {
    out.hasDx10Header = true;
    out.dxgiFormat = GetU32(file, dds::kDx10FormatOffset);
  }
  return out;
}

namespace {

// How the top level's texels are stored: blocks, or pixels of bits with masks.
struct PixelLayout {
  // When set, the file holds blocks and the bit count and masks below are not used.
  std::optional<BlockFormat> block;
  std::uint32_t bits = 0;
  std::uint32_t red = 0, green = 0, blue = 0, alpha = 0;
};

// DXGI_FORMAT numbers of the DX10 header that the program reads.
std::optional<PixelLayout> Dx10Layout(std::uint32_t dxgiFormat) {
  constexpr std::uint32_t kBc1First = 70, kBc2First = 73, kBc3First = 76;  // typeless, unorm, sRGB
  constexpr std::uint32_t kRgba8First = 27, kRgba8Last = 29;
  constexpr std::uint32_t kBgra8 = 87, kBgrx8 = 88, kBgra8Typeless = 90, kBgra8Srgb = 91,
                          kBgrx8Typeless = 92, kBgrx8Srgb = 93;
  // Covers 70, 71 and 72. The sRGB number shares the layout of the others, so colours are passed
  // on as stored, without conversion.
  if (dxgiFormat >= kBc1First && dxgiFormat < kBc1First + 3) return PixelLayout{BlockFormat::kDxt1};
  if (dxgiFormat >= kBc2First && dxgiFormat < kBc2First + 3) return PixelLayout{BlockFormat::kDxt3};
  if (dxgiFormat >= kBc3First && dxgiFormat < kBc3First + 3) return PixelLayout{BlockFormat::kDxt5};
  if (dxgiFormat >= kRgba8First && dxgiFormat <= kRgba8Last)
    return PixelLayout{std::nullopt, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000};
  // Blue comes first in memory, so in a pixel read with its first byte lowest, blue is 0xFF and
  // red 0xFF0000.
  if (dxgiFormat == kBgra8 || dxgiFormat == kBgra8Typeless || dxgiFormat == kBgra8Srgb)
    return PixelLayout{std::nullopt, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000};
  // The fourth byte is padding: an alpha mask of 0 makes these pixels opaque.
  if (dxgiFormat == kBgrx8 || dxgiFormat == kBgrx8Typeless || dxgiFormat == kBgrx8Srgb)
    return PixelLayout{std::nullopt, 32, 0xFF0000, 0xFF00, 0xFF, 0};
  return std::nullopt;
}

// Settles the format or throws. A FourCC is tried as a block format first, then as DX10, whose own
// format number decides; without a FourCC the header's masks describe the pixels.
PixelLayout LayoutOf(const DdsFile& dds) {
  if (dds.compressed()) {
    const std::string_view code(dds.fourCc.data(), dds.fourCc.size());
    if (const std::optional<BlockFormat> blocks = BlockFormatOf(code)) return {blocks};
    if (code == "DX10") {
      if (!dds.hasDx10Header) throw FormatError("The DDS file ends inside its DX10 header");
      if (const auto layout = Dx10Layout(dds.dxgiFormat)) return *layout;
    }
    throw FormatError("The DDS file holds " + DescribeDdsFormat(dds) +
                      " data, which cannot be read");
  }
  if (!(dds.pixelFormatFlags & dds::kPixelFormatRgb) ||
      (dds.rgbBitCount != 32 && dds.rgbBitCount != 24)) {
    throw FormatError("The DDS file's pixel format (flags " + std::to_string(dds.pixelFormatFlags) +
                      ", " + std::to_string(dds.rgbBitCount) +
                      " bits) is none of 32-bit RGBA, 32-bit RGB and 24-bit RGB");
  }
  // The alpha mask counts only when the flags announce alpha; otherwise it is replaced by 0 and
  // the picture decodes as opaque.
  const bool withAlpha = (dds.pixelFormatFlags & dds::kPixelFormatAlphaPixels) != 0;
  return {std::nullopt,  dds.rgbBitCount, dds.redMask,
          dds.greenMask, dds.blueMask,    withAlpha ? dds.alphaMask : 0};
}

}  // namespace

std::string DescribeDdsFormat(const DdsFile& dds) {
  if (!dds.compressed()) return "uncompressed " + std::to_string(dds.rgbBitCount) + "-bit";
  const std::string_view code(dds.fourCc.data(), dds.fourCc.size());
  if (code == "DX10" && dds.hasDx10Header)
    return "DX10 of DXGI format " + std::to_string(dds.dxgiFormat);
  // A code with control or non-ASCII bytes would garble the message, so it is shown as a number
  // instead.
  const bool printable =
      std::all_of(code.begin(), code.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
  return printable ? "\"" + std::string(code) + "\""
                   : "FourCC " + std::to_string(GetU32(AsBytes(code), 0));
}

void CheckDdsHeader(const DdsFile& dds, std::uint32_t maxSide) {
  if (!dds.hasMagic) throw FormatError("The file does not begin with \"DDS \"");
  if (dds.headerSizeField != dds::kHeaderSizeField) {
    throw FormatError("The DDS file's header says it is " + std::to_string(dds.headerSizeField) +
                      " bytes long, where a DDS header is " +
                      std::to_string(dds::kHeaderSizeField));
  }
  // Called only for its exception; the layout itself is dropped.
  LayoutOf(dds);
  // The upper limit also bounds the picture DecodeDdsImage allocates, at 4 bytes for each pixel.
  if (dds.width == 0 || dds.height == 0 || dds.width > maxSide || dds.height > maxSide) {
    throw FormatError("The DDS picture of " + SizeText(dds.width, dds.height) +
                      " has a side of 0 or above " + std::to_string(maxSide));
  }
}

RgbaImage DecodeDdsImage(const DdsFile& dds, std::uint32_t maxSide) {
  CheckDdsHeader(dds, maxSide);
  const PixelLayout layout = LayoutOf(dds);
  // hasDx10Header is set only when the file reaches past that header, so this subspan stays in
  // range.
  const ByteSpan data =
      dds.hasDx10Header ? dds.pixelData.subspan(dds::kDx10HeaderSize) : dds.pixelData;
  RgbaImage image;
  image.width = dds.width;
  image.height = dds.height;
  const std::size_t total = std::size_t{dds.width} * dds.height;
  // Runs before the picture is allocated, so a short file claiming large sides fails early.
  // Surplus data, such as smaller mip levels, is accepted and ignored.
  const auto checkData = [&](std::uint64_t needed) {
    if (data.size() < needed) {
      throw FormatError("The DDS file holds " + std::to_string(data.size()) +
                        " bytes of pixel data, where its top level of " +
                        SizeText(dds.width, dds.height) + " needs " + std::to_string(needed));
    }
  };

  if (layout.block) {
    checkData(BlockImageSize(*layout.block, dds.width, dds.height));
    image.rgba.resize(total * 4);
    DecodeBlockImage(*layout.block, dds.width, dds.height, data, image.rgba);
    return image;
  }
  const std::size_t pixelBytes = layout.bits / 8;
  // Rows are taken as packed without padding: 5 pixels of 24 bits fill 15 bytes.
  checkData(std::uint64_t{total} * pixelBytes);
  const Channel red(layout.red), green(layout.green), blue(layout.blue), alpha(layout.alpha);
  image.rgba.resize(total * 4);
  const std::byte* in = data.data();
  for (std::size_t i = 0; i < total; ++i, in += pixelBytes) {
    // Built byte by byte, lowest first, so 24-bit pixels need no read past their end: bytes 10 20
    // 30 (hex) give 0x302010, and a red mask of 0xFF0000 picks 0x30.
    std::uint32_t pixel = 0;
    for (std::size_t b = 0; b < pixelBytes; ++b)
      pixel |= std::to_integer<std::uint32_t>(in[b]) << (8 * b);
    std::uint8_t* out = &image.rgba[4 * i];
    out[0] = red.Of(pixel, 0);
    out[1] = green.Of(pixel, 0);
    out[2] = blue.Of(pixel, 0);
    // Without an alpha mask the pixel is opaque, whereas a missing colour reads as 0.
    out[3] = alpha.Of(pixel, 255);
  }
  return image;
}

}  // namespace sarkvane
