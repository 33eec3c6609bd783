/*
 * Checks that LoadTexture turns DDS and TGA bytes into RGBA pictures with the top row first, and
 * returns nothing for files it cannot show. The files are built in memory from a generated header
 * and known data, and the refusal tests then change or cut them at chosen offsets. DDS pictures
 * are compared with what DecodeBlockImage makes of the same blocks, while TGA pixels carry their
 * stored row and column, so a flipped row or a swapped channel shows. LoadTextureFile is held to
 * the result of the in-memory load.
 */
#include "preview/texture_loader.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "formats/dds.h"
#include "formats/header_synthesis.h"
#include "formats/tga.h"
#include "image/dxt_decode.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

namespace sarkvane {
namespace {

Bytes Concat(const Bytes& header, const Bytes& data) {
  Bytes file = header;
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

// The step 37 is odd, so the values repeat only after 256 bytes: 11, 48, 85 and so on, wrapping at
// i = 7 from 270 to 14.
Bytes Patterned(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::byte>(i * 37 + 11);
  return bytes;
}

// The header is made from the type and size alone, so blocks may hold more or less than it
// announces.
Bytes DdsFileOf(std::string_view type, std::uint16_t width, std::uint16_t height,
                const Bytes& blocks) {
  return Concat(MakeDdsHeader(type, width, height, 0), blocks);
}

// A TGA file of width x height, the pixel of stored row r and column c being
// B, G, R, A = (c, r, 100, 200).
Bytes TgaFileOf(std::uint16_t width, std::uint16_t height, std::uint8_t descriptor) {
  Bytes file = MakeTgaHeader(width, height);
  PutU8(file, tga::kDescriptorOffset, descriptor);
  // Rows and columns are stored as single bytes, so they stay distinct only for sides up to 256.
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      for (int v : {c, r, 100, 200}) file.push_back(static_cast<std::byte>(v));
    }
  }
  return file;
}

std::array<std::uint8_t, 4> PixelOf(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = image.pixel(x, y);
  return {p[0], p[1], p[2], p[3]};
}

TEST(TextureLoader, DdsGivesTheDecodedTopLevel) {
  struct Case {
    const char* type;
    BlockFormat format;
    std::uint16_t width, height;
  };
  // 5 x 7 is not a multiple of the 4 x 4 block: it takes 2 x 2 blocks, 64 bytes, and the picture
  // must still come out as 5 x 7.
  for (const Case& c :
       {Case{"DXT1", BlockFormat::kDxt1, 8, 4}, Case{"DXT3", BlockFormat::kDxt3, 5, 7},
        Case{"DXT5", BlockFormat::kDxt5, 12, 8}}) {
    SCOPED_TRACE(c.type);
    const std::size_t topLevel = BlockImageSize(c.format, c.width, c.height);
    const Bytes blocks = Patterned(topLevel + 40);  // lower mip levels follow
    // The file is a temporary that is gone after this statement, so the texture must own its
    // pixels.
    const auto texture = LoadTexture(ByteSpan(DdsFileOf(c.type, c.width, c.height, blocks)));
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->image.width, c.width);
    EXPECT_EQ(texture->image.height, c.height);
    std::vector<std::uint8_t> expected(4u * c.width * c.height);
    ASSERT_TRUE(DecodeBlockImage(c.format, c.width, c.height, blocks, expected));
    EXPECT_EQ(texture->image.rgba, expected);
  }
}

TEST(TextureLoader, TgaRowsFollowTheOriginBit) {
  // Descriptor 8 (the export's): bottom-left origin, the first stored row is the bottom one.
  const auto bottomUp = LoadTexture(ByteSpan(TgaFileOf(3, 2, 0x08)));
  ASSERT_TRUE(bottomUp);
  EXPECT_EQ(bottomUp->image.width, 3u);
  EXPECT_EQ(bottomUp->image.height, 2u);
  // Stored B, G, R, A = (c, r, 100, 200) becomes R, G, B, A = (100, r, c, 200).
  EXPECT_EQ(PixelOf(bottomUp->image, 2, 1), (std::array<std::uint8_t, 4>{100, 0, 2, 200}));
  EXPECT_EQ(PixelOf(bottomUp->image, 0, 0), (std::array<std::uint8_t, 4>{100, 1, 0, 200}));

  // 0x28 is the same 8 alpha bits plus the origin bit 0x20, which makes the first stored row the
  // top one. Pixel (2, 1) therefore comes from stored row 1 here and from row 0 above.
  const auto topDown = LoadTexture(ByteSpan(TgaFileOf(3, 2, 0x28)));
  ASSERT_TRUE(topDown);
  EXPECT_EQ(PixelOf(topDown->image, 2, 1), (std::array<std::uint8_t, 4>{100, 1, 2, 200}));
  EXPECT_EQ(PixelOf(topDown->image, 0, 0), (std::array<std::uint8_t, 4>{100, 0, 0, 200}));

  // No alpha bits in the descriptor: the fourth byte is no alpha, the pixels are opaque.
  const auto noAlpha = LoadTexture(ByteSpan(TgaFileOf(1, 1, 0x00)));
  ASSERT_TRUE(noAlpha);
  // The stored fourth byte is 200, so 255 shows that it was replaced and not copied.
  EXPECT_EQ(PixelOf(noAlpha->image, 0, 0)[3], 255);
}

TEST(TextureLoader, TgaImageIdIsSkipped) {
  Bytes file = TgaFileOf(1, 1, 0x08);
  PutU8(file, tga::kIdLengthOffset, 3);
  const Bytes id = {std::byte{'a'}, std::byte{'b'}, std::byte{'c'}};
  // The id lies between header and pixels. Were it not skipped, the pixel would be read from 'a',
  // 'b', 'c' and the first real byte.
  file.insert(file.begin() + tga::kHeaderSize, id.begin(), id.end());
  const auto texture = LoadTexture(ByteSpan(file));
  ASSERT_TRUE(texture);
  EXPECT_EQ(PixelOf(texture->image, 0, 0), (std::array<std::uint8_t, 4>{100, 0, 0, 200}));
  // Six bytes still follow the header, enough for one pixel if the id were left out of the sum;
  // the length check has to count its 3 bytes too.
  file.pop_back();  // now one pixel byte short
  EXPECT_FALSE(LoadTexture(ByteSpan(file)));
}

TEST(TextureLoader, RefusesWhatItCannotShow) {
  // Takes the file by value, so the originals stay intact and calls can be nested to change
  // several fields.
  const auto withByte = [](Bytes file, std::size_t offset, std::uint8_t value) {
    PutU8(file, offset, value);
    return file;
  };
  const auto withU32 = [](Bytes file, std::size_t offset, std::uint32_t value) {
    PutU32(file, offset, value);
    return file;
  };
  // 8 x 8 is four DXT5 blocks of 16 bytes, exactly these 64, so a single missing byte makes the
  // file too short.
  const Bytes dds = DdsFileOf("DXT5", 8, 8, Patterned(64));
  const Bytes tga = TgaFileOf(4, 4, 0x08);
  Bytes dxt2 = dds;
  dxt2[dds::kFourCcOffset + 3] = std::byte{'2'};
  Bytes noMagic = dds;
  noMagic[0] = std::byte{'X'};  // then read as TGA: image type 'S' is no TGA kind it shows

  // The huge sizes also guard the arithmetic: 0xFFFFFFFF * 0xFFFFFFFF wraps to 1 in 32 bits and
  // would pass for a tiny picture. A size at the cap is refused for its missing data, not for its
  // sides.
  const struct {
    const char* name;
    Bytes file;
  } cases[] = {
      {"empty", {}},
      {"DDS header cut short", Bytes(dds.begin(), dds.begin() + 100)},
      {"DDS pixels one byte short", Bytes(dds.begin(), dds.end() - 1)},
      {"DDS width 0", withU32(dds, dds::kWidthOffset, 0)},
      {"DDS height 0", withU32(dds, dds::kHeightOffset, 0)},
      {"DDS FourCC DXT2", dxt2},
      {"DDS without magic", noMagic},
      {"DDS wider than the cap", withU32(dds, dds::kWidthOffset, kMaxTextureSide + 1)},
      {"DDS of 4G x 4G",
       withU32(withU32(dds, dds::kWidthOffset, 0xFFFFFFFF), dds::kHeightOffset, 0xFFFFFFFF)},
      {"DDS as large as allowed, without its data",
       withU32(withU32(dds, dds::kWidthOffset, kMaxTextureSide), dds::kHeightOffset,
               kMaxTextureSide)},
      {"TGA header cut short", Bytes(tga.begin(), tga.begin() + 17)},
      {"TGA pixels one byte short", Bytes(tga.begin(), tga.end() - 1)},
      {"TGA width 0", withByte(withByte(tga, tga::kWidthOffset, 0), tga::kWidthOffset + 1, 0)},
      {"TGA of 65535 x 65535",
       withByte(withByte(withByte(withByte(tga, 12, 0xFF), 13, 0xFF), 14, 0xFF), 15, 0xFF)},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(LoadTexture(ByteSpan(c.file))) << c.name;
  }
}

TEST(TextureLoader, CapHoldsEvenWithAllTheData) {
  // 16385 x 1 with every pixel present is still refused: the cap is on the size.
  Bytes file = MakeTgaHeader(static_cast<std::uint16_t>(kMaxTextureSide + 1), 1);
  file.resize(file.size() + 4 * (kMaxTextureSide + 1));
  EXPECT_FALSE(LoadTexture(ByteSpan(file)));
  file = MakeTgaHeader(static_cast<std::uint16_t>(kMaxTextureSide), 1);
  file.resize(file.size() + 4 * kMaxTextureSide);
  // The same construction one pixel narrower loads, which shows that the side alone caused the
  // refusal above.
  EXPECT_TRUE(LoadTexture(ByteSpan(file)));
}

TEST(TextureLoader, FromAFile) {
  const testing::TempFolder folder;
  const std::filesystem::path path = folder / "texture.tga";
  const Bytes tga = TgaFileOf(2, 2, 0x08);
  testing::WriteFileBytes(path, tga);
  const auto texture = LoadTextureFile(path);
  ASSERT_TRUE(texture);
  // The in-memory result is dereferenced unchecked, which relies on the same bytes having just
  // loaded from the file.
  EXPECT_EQ(texture->image.rgba, LoadTexture(ByteSpan(tga))->image.rgba);
  std::filesystem::remove(path);
  EXPECT_FALSE(LoadTextureFile(path));                // missing
  // The folder itself still exists here, as the TempFolder lives to the end of the test. Both
  // failures must come back as an empty result and not as an exception.
  EXPECT_FALSE(LoadTextureFile(path.parent_path()));  // a folder
}

}  // namespace
}  // namespace sarkvane
