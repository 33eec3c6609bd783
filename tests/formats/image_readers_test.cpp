// The picture readers against small files made by hand, byte by byte.
#include <gtest/gtest.h>

#include <png.h>

#include <functional>
#include <initializer_list>

#include "common/format_error.h"
#include "formats/dds.h"
#include "formats/image_file.h"
#include "formats/png.h"
#include "formats/tga.h"
#include "image/dxt_decode.h"

namespace sarkvane::testing {
namespace {

// Takes ints so that the cases can list bytes as plain numbers or characters such as 'I'. The
// explicit cast is needed because std::byte has no implicit conversion from int, and it keeps only
// the low 8 bits.
Bytes ToBytes(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<std::byte>(v));
  return out;
}

// The defaults describe an uncompressed true-colour picture of 2 by 2 pixels, so a case names only
// what differs. Designated initialisers must follow the order of declaration, so moving a field
// here breaks cases that name it. The order is not that of the file; MakeTgaFile places each value
// at its offset.
struct TgaHeader {
  std::uint8_t imageType = 2;
  std::uint8_t colorMapType = 0;
  std::uint16_t mapFirst = 0, mapLength = 0;
  std::uint8_t mapEntryBits = 0;
  std::uint16_t width = 2, height = 2;
  std::uint8_t depth = 32;
  // Bit 5 puts the first stored row at the top, and the low four bits count the alpha bits: 0x28
  // is top origin with 8 of them. The cases also use 0x08 for bottom origin and 0x38, where bit 4
  // makes rows run from right to left.
  std::uint8_t descriptor = 0x28;
  // Only the length goes into the header. A case that sets it must put the ID bytes at the start
  // of its own body.
  std::uint8_t idLength = 0;
};

// The body follows the 18-byte header as it stands: image ID, colour map, then pixels or packets.
// Nothing checks it against the header, which is what lets the refusal tests build files that
// contradict themselves.
Bytes MakeTgaFile(const TgaHeader& h, std::initializer_list<int> body) {
  // Bytes 8 to 11, the picture's position on screen, are not written below and stay zero.
  Bytes file(18);
  PutU8(file, 0, h.idLength);
  PutU8(file, 1, h.colorMapType);
  PutU8(file, 2, h.imageType);
  PutU16(file, 3, h.mapFirst);
  PutU16(file, 5, h.mapLength);
  PutU8(file, 7, h.mapEntryBits);
  PutU16(file, 12, h.width);
  PutU16(file, 14, h.height);
  PutU8(file, 16, h.depth);
  PutU8(file, 17, h.descriptor);
  const Bytes rest = ToBytes(body);
  file.insert(file.end(), rest.begin(), rest.end());
  return file;
}

// Expected pixels are written as R, G, B, A, top row first and left to right, whatever order the
// file stores them in.
std::vector<std::uint8_t> Rgba(std::initializer_list<int> values) {
  return std::vector<std::uint8_t>(values.begin(), values.end());
}

// Only the bytes are passed, with no name or extension, so each decoding test also depends on the
// format being recognised from the content.
RgbaImage Decode(ByteSpan file) { return DecodeImageFile(file); }

// Top row red, green at half alpha; bottom row blue transparent, white.
const std::vector<std::uint8_t> kPicture =
    Rgba({255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 255, 255, 255, 255});
// The same colours with every alpha at 255: what a file must give when it declares no alpha bits,
// even if its pixels carry a fourth byte.
const std::vector<std::uint8_t> kOpaquePicture =
    Rgba({255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255});

TEST(TgaReader, EveryKindGivesThePictureItHolds) {
  struct Case {
    const char* name;
    Bytes file;
    std::uint32_t width, height;
    std::vector<std::uint8_t> rgba;
  };
  // Pixels are stored as B, G, R, A, so {255, 0, 0, 0} is transparent blue. Map indices count from
  // mapFirst: with 5, index 5 is the first entry, and the bytes 0x2C, 0x01 are index 300, low byte
  // first. In a run-length packet the high bit marks a run and the low seven bits hold the count
  // less one: 0x83 repeats one pixel four times, here past the end of a row of three, and 0x01 is
  // followed by two separate pixels.
  const Case cases[] = {
      {"32 bits, bottom origin",
       MakeTgaFile({.descriptor = 0x08},
                   {255, 0, 0, 0, 255, 255, 255, 255, 0, 0, 255, 255, 0, 255, 0, 128}),
       2, 2, kPicture},
      {"32 bits, top origin",
       MakeTgaFile({}, {0, 0, 255, 255, 0, 255, 0, 128, 255, 0, 0, 0, 255, 255, 255, 255}), 2, 2,
       kPicture},
      {"32 bits, top right origin",
       MakeTgaFile({.descriptor = 0x38},
                   {0, 255, 0, 128, 0, 0, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0}),
       2, 2, kPicture},
      {"32 bits without alpha bits",
       MakeTgaFile({.descriptor = 0x20},
                   {0, 0, 255, 7, 0, 255, 0, 128, 255, 0, 0, 0, 255, 255, 255, 9}),
       2, 2, kOpaquePicture},
      {"24 bits",
       MakeTgaFile({.depth = 24, .descriptor = 0x20},
                   {0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255}),
       2, 2, kOpaquePicture},
      {"16 bits with an alpha bit",  // A RRRRR GGGGG BBBBB
       MakeTgaFile({.depth = 16, .descriptor = 0x21},
                   {0x00, 0xFC, 0xE0, 0x83, 0x1F, 0x00, 0xFF, 0xFF}),
       2, 2, Rgba({255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 0, 255, 255, 255, 255})},
      {"15 bits",
       MakeTgaFile({.depth = 15, .descriptor = 0x20},
                   {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0xFF, 0xFF}),
       2, 2, kOpaquePicture},
      {"5-bit values widen to 8 bits",
       MakeTgaFile({.width = 1, .height = 1, .depth = 15, .descriptor = 0x20}, {0x10, 0x42}), 1, 1,
       Rgba({132, 132, 132, 255})},  // 16 -> (16 << 3) | (16 >> 2)
      {"greyscale 8 bits",
       MakeTgaFile({.imageType = 3, .depth = 8, .descriptor = 0x20}, {0, 128, 255, 64}), 2, 2,
       Rgba({0, 0, 0, 255, 128, 128, 128, 255, 255, 255, 255, 255, 64, 64, 64, 255})},
      {"greyscale and alpha",
       MakeTgaFile({.imageType = 3, .width = 2, .height = 1, .depth = 16, .descriptor = 0x28},
                   {10, 0, 200, 255}),
       2, 1, Rgba({10, 10, 10, 0, 200, 200, 200, 255})},
      {"colour-mapped, 24-bit entries from index 5",
       MakeTgaFile({.imageType = 1,
                    .colorMapType = 1,
                    .mapFirst = 5,
                    .mapLength = 3,
                    .mapEntryBits = 24,
                    .depth = 8,
                    .descriptor = 0x20},
                   {0, 0, 255, 0, 255, 0, 255, 0, 0, 5, 6, 7, 5}),
       2, 2, Rgba({255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 0, 0, 255})},
      {"colour-mapped, 32-bit entries with alpha, an image ID before the map",
       MakeTgaFile({.imageType = 1,
                    .colorMapType = 1,
                    .mapLength = 2,
                    .mapEntryBits = 32,
                    .width = 2,
                    .height = 1,
                    .depth = 8,
                    .descriptor = 0x28,
                    .idLength = 3},
                   {'I', 'D', '!', 0, 0, 255, 255, 0, 255, 0, 128, 1, 0}),
       2, 1, Rgba({0, 255, 0, 128, 255, 0, 0, 255})},
      {"colour-mapped, 16-bit indices",
       MakeTgaFile({.imageType = 1,
                    .colorMapType = 1,
                    .mapFirst = 300,
                    .mapLength = 1,
                    .mapEntryBits = 24,
                    .width = 1,
                    .height = 1,
                    .depth = 16,
                    .descriptor = 0x20},
                   {1, 2, 3, 0x2C, 0x01}),
       1, 1, Rgba({3, 2, 1, 255})},
      {"run-length 24 bits, a run across rows",
       MakeTgaFile({.imageType = 10, .width = 3, .height = 2, .depth = 24, .descriptor = 0x20},
                   {0x83, 0, 0, 255, 0x01, 0, 255, 0, 255, 0, 0}),
       3, 2, Rgba({255, 0, 0, 255, 255, 0,   0, 255, 255, 0, 0,   255,
                   255, 0, 0, 255, 0,   255, 0, 255, 0,   0, 255, 255})},
      {"run-length 32 bits, bottom origin",
       MakeTgaFile({.imageType = 10, .descriptor = 0x08},
                   {0x01, 255, 0, 0, 0, 255, 255, 255, 255, 0x81, 0, 0, 255, 255}),
       2, 2, Rgba({255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 255, 0, 255, 255, 255, 255})},
      {"run-length colour-mapped",
       MakeTgaFile({.imageType = 9,
                    .colorMapType = 1,
                    .mapLength = 2,
                    .mapEntryBits = 24,
                    .depth = 8,
                    .descriptor = 0x20},
                   {0, 0, 0, 255, 255, 255, 0x82, 1, 0x00, 0}),
       2, 2, Rgba({255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 255})},
      {"run-length greyscale",
       MakeTgaFile({.imageType = 11, .width = 2, .height = 1, .depth = 8, .descriptor = 0x20},
                   {0x81, 77}),
       2, 1, Rgba({77, 77, 77, 255, 77, 77, 77, 255})},
  };
  for (const Case& c : cases) {
    // All cases share the expectations below, so the name is what tells a failing one apart.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KindOfImageFile(c.file), ImageFileKind::kTga);
    // The size is asked for separately from decoding, and both must agree with the case.
    EXPECT_EQ(SizeOfImageFile(c.file), (ImageSize{c.width, c.height}));
    const RgbaImage image = Decode(c.file);
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    // Comparing whole vectors also checks the length, so missing or surplus pixels fail too.
    EXPECT_EQ(image.rgba, c.rgba);
  }
}

// The test asks only for a FormatError, not at which step the file is refused.
TEST(TgaReader, FilesThatDoNotHoldTheirPictureAreRefused) {
  struct Case {
    const char* name;
    Bytes file;
  };
  // The first case needs 2 * 2 * 4 = 16 bytes and has 11. The map with one entry from index 5 has
  // no colour 6, and 200 entries of 4 bytes need 800. The packet 0x80 is a run of one pixel where
  // four are due. The huge picture would take 1 GiB as RGBA, though only two bytes follow its
  // header.
  const Case cases[] = {
      {"pixels cut short", MakeTgaFile({}, {0, 0, 255, 255, 0, 255, 0, 128, 255, 0, 0})},
      {"a colour outside the map", MakeTgaFile({.imageType = 1,
                                                .colorMapType = 1,
                                                .mapFirst = 5,
                                                .mapLength = 1,
                                                .mapEntryBits = 24,
                                                .width = 1,
                                                .height = 1,
                                                .depth = 8},
                                               {1, 2, 3, 6})},
      {"the map cut short", MakeTgaFile({.imageType = 1,
                                         .colorMapType = 1,
                                         .mapLength = 200,
                                         .mapEntryBits = 32,
                                         .width = 1,
                                         .height = 1,
                                         .depth = 8},
                                        {1, 2, 3, 4, 0})},
      {"run-length packets cut short",
       MakeTgaFile({.imageType = 10, .depth = 24}, {0x80, 1, 2, 3})},
      {"a side of 0", MakeTgaFile({.width = 0}, {})},
      {"a huge picture in a small file", MakeTgaFile({.width = 16384, .height = 16384}, {1, 2})},
      {"the image ID runs past the end", MakeTgaFile({.idLength = 200}, {})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(Decode(c.file), FormatError);
  }
}

TEST(ImageFile, HeadersOfNoKnownKindAreNoTga) {
  // TGA files have no signature: an unknown type, depth or colour map tells them apart.
  for (const Bytes& file : {MakeTgaFile({.imageType = 4}, {}), MakeTgaFile({.depth = 12}, {}),
                            MakeTgaFile({.colorMapType = 7}, {}), ToBytes({1, 2, 3})}) {
    EXPECT_EQ(KindOfImageFile(file), ImageFileKind::kUnknown);
    EXPECT_THROW(Decode(file), FormatError);
  }
  // A colour-mapped header without its map is a TGA that cannot be read, and says why.
  const Bytes mapless = MakeTgaFile({.imageType = 1, .depth = 8}, {});
  EXPECT_EQ(KindOfImageFile(mapless), ImageFileKind::kTga);
  try {
    Decode(mapless);
    ADD_FAILURE() << "decoded";
  } catch (const FormatError& error) {
    EXPECT_STREQ(error.what(), "The colour-mapped TGA file has no colour map");
  }
}

TEST(PngReader, WhatTheWriterWritesReadsBackAndIsKnownByItsSignature) {
  RgbaImage image{3, 2, {}};
  // The values run from 0 to 23 * 11 = 253, so they fit a byte and are all different: a swapped
  // channel, pixel or row would show. Most alphas are partial, so colours must also survive
  // without being multiplied by alpha.
  for (int i = 0; i < 24; ++i) image.rgba.push_back(static_cast<std::uint8_t>(i * 11));
  const Bytes png = EncodePng(image);
  EXPECT_EQ(KindOfImageFile(png), ImageFileKind::kPng);
  EXPECT_EQ(SizeOfImageFile(png), (ImageSize{3, 2}));
  const RgbaImage back = Decode(png);
  EXPECT_EQ(back.width, 3u);
  EXPECT_EQ(back.height, 2u);
  EXPECT_EQ(back.rgba, image.rgba);
}

// The file is made with libpng directly, because EncodePng takes an RgbaImage and this test needs
// a source with one grey channel.
TEST(PngReader, AGreyPngWithoutAlphaBecomesOpaqueRgba) {
  png_image image{};
  // libpng rejects the structure unless the version is set, and the zeroed initialisation above
  // leaves its internal pointer null as required.
  image.version = PNG_IMAGE_VERSION;
  image.width = 2;
  image.height = 1;
  image.format = PNG_FORMAT_GRAY;
  const std::uint8_t grey[2] = {30, 220};
  // Holds the buffer's capacity going in and the number of bytes written coming out.
  png_alloc_size_t size = 1024;
  Bytes png(size);
  // The zeros mean no conversion to 8 bits and tightly packed rows; grey needs no colour map. A
  // return of 0 means failure, including a buffer that is too small, and the test stops there
  // because the bytes would be no PNG.
  ASSERT_NE(png_image_write_to_memory(&image, png.data(), &size, 0, grey, 0, nullptr), 0);
  // Drops the unused rest of the buffer so that the reader gets just the file.
  png.resize(size);
  EXPECT_EQ(Decode(png).rgba, Rgba({30, 30, 30, 255, 220, 220, 220, 255}));
}

TEST(PngReader, DamagedFilesAreRefused) {
  const Bytes png = EncodePng(RgbaImage{8, 8, std::vector<std::uint8_t>(256, 90)});
  // The signature survives in the first half, so the file still looks like a PNG but ends early.
  const Bytes cut(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2));
  EXPECT_THROW(Decode(cut), FormatError);
  Bytes damaged = png;
  damaged[40] ^= std::byte{0xFF};  // inside the data chunk: its checksum no longer holds
  EXPECT_THROW(Decode(damaged), FormatError);
  // Eight bytes are exactly the PNG signature, with no header chunk after it.
  EXPECT_THROW(Decode(Bytes(png.begin(), png.begin() + 8)), FormatError);
}

// The masks come in the order red, green, blue, alpha. As with MakeTgaFile, the pixels are
// appended unchecked, so a test can pass too few. fourCc must point to at least four characters,
// because exactly four are read.
Bytes MakeDdsFile(std::uint32_t flags, std::uint32_t bits, std::array<std::uint32_t, 4> masks,
                  std::uint32_t width, std::uint32_t height, ByteSpan pixels,
                  const char* fourCc = "\0\0\0\0") {
  // The magic takes 4 bytes and the header 124. Fields not set below, such as the row pitch and
  // mipmap count, stay zero, so the reader has to manage without them.
  Bytes file(128);
  PutU32(file, 0, dds::kMagic);
  PutU32(file, 4, 124);
  // Height comes before width in a DDS header, the reverse of the parameters here.
  PutU32(file, 12, height);
  PutU32(file, 16, width);
  // The pixel format is a structure within the header that starts with its own size, 32; the
  // flags, code, bit count and masks after it belong to it.
  PutU32(file, 76, 32);
  PutU32(file, 80, flags);
  for (int i = 0; i < 4; ++i) file[84 + i] = static_cast<std::byte>(fourCc[i]);
  PutU32(file, 88, bits);
  for (int i = 0; i < 4; ++i) PutU32(file, 92 + 4 * i, masks[i]);
  file.insert(file.end(), pixels.begin(), pixels.end());
  return file;
}

TEST(DdsReader, UncompressedLayoutsGiveThePictureTheirMasksDescribe) {
  constexpr std::uint32_t kRgbAlpha = dds::kPixelFormatRgb | dds::kPixelFormatAlphaPixels;
  struct Case {
    const char* name;
    Bytes file;
    std::vector<std::uint8_t> rgba;
  };
  // Pixels are little-endian numbers: 1, 2, 3, 4 is 0x04030201, so the red mask 0xFF0000 picks 3,
  // green 2, blue 1 and alpha 4. The case without alpha keeps an alpha mask but not the flag, and
  // must come out opaque. At 24 bits the second pixel starts at byte 3, with no padding. The
  // 10-bit pixel is 0x200003FF: red 512, green 0, blue 1023.
  const Case cases[] = {
      {"32-bit BGRA",
       MakeDdsFile(kRgbAlpha, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 2, 1,
                   ToBytes({1, 2, 3, 4, 5, 6, 7, 8})),
       Rgba({3, 2, 1, 4, 7, 6, 5, 8})},
      {"32-bit RGBA",
       MakeDdsFile(kRgbAlpha, 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, 2, 1,
                   ToBytes({1, 2, 3, 4, 5, 6, 7, 8})),
       Rgba({1, 2, 3, 4, 5, 6, 7, 8})},
      {"32-bit without alpha",
       MakeDdsFile(dds::kPixelFormatRgb, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 1, 1,
                   ToBytes({1, 2, 3, 4})),
       Rgba({3, 2, 1, 255})},
      {"24-bit RGB",
       MakeDdsFile(dds::kPixelFormatRgb, 24, {0xFF0000, 0xFF00, 0xFF, 0}, 2, 1,
                   ToBytes({1, 2, 3, 4, 5, 6})),
       Rgba({3, 2, 1, 255, 6, 5, 4, 255})},
      {"10-bit channels widen",
       MakeDdsFile(dds::kPixelFormatRgb, 32, {0x3FF00000, 0xFFC00, 0x3FF, 0}, 1, 1,
                   ToBytes({0xFF, 0x03, 0x00, 0x20})),
       Rgba({128, 0, 255, 255})},  // 512 * 255 / 1023 rounds to 128
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KindOfImageFile(c.file), ImageFileKind::kDds);
    EXPECT_EQ(Decode(c.file).rgba, c.rgba);
  }
}

// The expected pixels come from DecodeBlockImage itself, so this checks that size, format and data
// reach it properly, not the decoding.
TEST(DdsReader, BlockDataIsDecodedByTheTextureDecoder) {
  // One block with end colours 0xF800, red, and 0x001F, blue. The index rows 0x1B and 0xE4 run in
  // opposite directions, so swapped rows would show. The picture is 3 by 2, so the block's fourth
  // column and lower two rows must be cut off.
  const Bytes blocks = ToBytes({0x00, 0xF8, 0x1F, 0x00, 0x1B, 0xE4, 0x1B, 0xE4});
  const Bytes file = MakeDdsFile(dds::kPixelFormatFourCc, 0, {}, 3, 2, blocks, "DXT1");
  // The decoder writes into this buffer, so it gets its full size of 4 bytes per pixel beforehand.
  std::vector<std::uint8_t> expected(3 * 2 * 4);
  ASSERT_TRUE(DecodeBlockImage(BlockFormat::kDxt1, 3, 2, blocks, expected));
  EXPECT_EQ(Decode(file).rgba, expected);
}

TEST(DdsReader, WhatCannotBeReadIsRefused) {
  // Two pixels of 3 bytes need 6, one more than this.
  const Bytes short24 = ToBytes({1, 2, 3, 4, 5});
  EXPECT_THROW(
      Decode(MakeDdsFile(dds::kPixelFormatRgb, 24, {0xFF0000, 0xFF00, 0xFF, 0}, 2, 1, short24)),
      FormatError);
  EXPECT_THROW(Decode(MakeDdsFile(0x20000, 8, {0xFF, 0, 0, 0}, 1, 1, ToBytes({1}))),
               FormatError);  // luminance
  // 16 bytes are what a 4 by 4 picture takes in this format, so the refusal is due to the code and
  // not to missing data.
  EXPECT_THROW(Decode(MakeDdsFile(dds::kPixelFormatFourCc, 0, {}, 4, 4, Bytes(16), "ATI2")),
               FormatError);
  EXPECT_THROW(Decode(MakeDdsFile(dds::kPixelFormatFourCc, 0, {}, 8, 8, Bytes(8), "DXT1")),
               FormatError);  // one block of four
  // With 64 bytes of pixels present, a width of 0 cannot pass for a file cut short.
  EXPECT_THROW(Decode(MakeDdsFile(dds::kPixelFormatRgb, 32, {}, 0, 4, Bytes(64))), FormatError);
}

}  // namespace
}  // namespace sarkvane::testing
