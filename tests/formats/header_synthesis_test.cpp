#include "formats/header_synthesis.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "formats/dds.h"
#include "support/archive_builder.h"
#include "support/faults.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

namespace sarkvane {
namespace {

using testing::MemoryPart;
using testing::Pattern;
using testing::ReadFileBytes;
using testing::TempFolder;

Bytes HexBytes(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<std::byte>(v));
  return out;
}

TEST(HexToBytes, DecodesDigitPairsHighDigitFirst) {
  EXPECT_EQ(HexToBytes("00FFa51C"), HexBytes({0x00, 0xFF, 0xA5, 0x1C}));
  const Bytes tga = HexToBytes(TgaTemplate);
  ASSERT_EQ(tga.size(), 18u);
  EXPECT_EQ(tga[16], std::byte{0x20});
  EXPECT_EQ(tga[17], std::byte{0x08});
  EXPECT_EQ(HexToBytes(Dxt1Template).size(), 128u);
  EXPECT_THROW(HexToBytes("0G"), std::invalid_argument);
}

TEST(DdsHeader, Dxt1Of512By256WithMipByte9) {
  const Bytes header = MakeDdsHeader("DXT1", 512, 256, 9);
  ASSERT_EQ(header.size(), 128u);
  const Bytes expectedStart =
      HexBytes({0x44, 0x44, 0x53, 0x20, 0x7C, 0x00, 0x00, 0x00, 0x07, 0x10, 0x0A,
                0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00,
                0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00});
  EXPECT_EQ(Bytes(header.begin(), header.begin() + 32), expectedStart);
  const Bytes templateBytes = HexToBytes(Dxt1Template);
  EXPECT_TRUE(std::equal(header.begin() + 32, header.end(), templateBytes.begin() + 32));
}

TEST(DdsHeader, MipByte255GivesMipCount256) {
  const Bytes header = MakeDdsHeader("DXT3", 64, 64, 255);
  EXPECT_EQ(Bytes(header.begin() + 28, header.begin() + 32), HexBytes({0x00, 0x01, 0x00, 0x00}));
}

// Each template is the header of its own sample texture, so the patches give it back unchanged.
TEST(DdsHeader, SampleTextureOfEachTemplateGivesTheTemplate) {
  struct Case {
    const char* type;
    std::uint16_t size;
    std::uint8_t mipByte;
    std::string_view text;
  };
  for (const Case& c : {Case{"DXT1", 64, 4, Dxt1Template}, Case{"DXT3", 64, 4, Dxt3Template},
                        Case{"DXT5", 256, 8, Dxt5Template}}) {
    EXPECT_EQ(MakeDdsHeader(c.type, c.size, c.size, c.mipByte), HexToBytes(c.text)) << c.type;
  }
}

TEST(DdsHeader, RgbBitCount512OnlyForDxt5) {
  for (const auto& [type, expected] : {std::pair{"DXT1", 0u}, {"DXT3", 0u}, {"DXT5", 512u}}) {
    EXPECT_EQ(GetU32(MakeDdsHeader(type, 32, 16, 0), dds::kRgbBitCountOffset), expected) << type;
  }
}

TEST(DdsHeader, LinearSizeIsTheTopLevelsByteCount) {
  struct Case {
    const char* type;
    std::uint16_t width, height;
    std::uint32_t expected;
  };
  for (const Case& c :
       {Case{"DXT1", 1, 1, 8}, Case{"DXT1", 5, 3, 16}, Case{"DXT1", 0, 0, 8},
        Case{"DXT3", 64, 64, 4096}, Case{"DXT5", 256, 128, 32768}, Case{"DXT5", 7, 9, 6 * 16},
        // widths and heights read as unsigned 16-bit numbers; 4 GiB does not fit the field
        Case{"DXT1", 65535, 65535, 0x80000000u}, Case{"DXT3", 65532, 65535, 0xFFFC0000u},
        Case{"DXT5", 65535, 65535, 0xFFFFFFFFu}}) {
    EXPECT_EQ(GetU32(MakeDdsHeader(c.type, c.width, c.height, 0), dds::kLinearSizeOffset),
              c.expected)
        << c.type << " " << c.width << "x" << c.height;
  }
}

TEST(DdsHeader, OnlyTheThreeExactTypesHaveATemplate) {
  EXPECT_EQ(DdsTemplateFor("DXT5"), Dxt5Template);
  for (const char* type : {"DXT2", "DXT4", "dxt1", "DXT", "DXT1 "}) {
    EXPECT_FALSE(DdsTemplateFor(type)) << type;
    EXPECT_THROW(MakeDdsHeader(type, 4, 4, 0), std::invalid_argument) << type;
  }
}

TEST(TgaHeader, Of128By64) {
  EXPECT_EQ(MakeTgaHeader(128, 64),
            HexBytes({0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80,
                      0x00, 0x40, 0x00, 0x20, 0x08}));
}

TEST(Writers, DdsFileIsHeaderAndPixelsWithZerosPastThePartsEnd) {
  TempFolder folder;
  MemoryPart part(Pattern(1000, 1));
  WriteDdsFile(folder / "a.dds", "DXT5", 16, 8, 2, {part, 900, 300});
  const Bytes file = ReadFileBytes(folder / "a.dds");
  ASSERT_EQ(file.size(), 128u + 300);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 128), MakeDdsHeader("DXT5", 16, 8, 2));
  const Bytes pattern = Pattern(1000, 1);
  EXPECT_TRUE(std::equal(file.begin() + 128, file.begin() + 228, pattern.begin() + 900));
  EXPECT_TRUE(
      std::all_of(file.begin() + 228, file.end(), [](std::byte b) { return b == std::byte{0}; }));
}

TEST(Writers, ReadsInBoundedBlocksWhateverTheLength) {
  TempFolder folder;
  const std::size_t length = 3 * 1024 * 1024 + 5;
  MemoryPart part(Pattern(length, 1));
  WriteTgaFile(folder / "big.tga", 4, 4, {part, 0, static_cast<std::int64_t>(length)});
  EXPECT_LE(part.largestRead.load(), std::size_t{1} << 20);
  const Bytes file = ReadFileBytes(folder / "big.tga");
  ASSERT_EQ(file.size(), 18 + length);
  EXPECT_TRUE(std::equal(file.begin() + 18, file.end(), Pattern(length, 1).begin()));
}

TEST(Writers, FailedReadRemovesThePartialFile) {
  TempFolder folder;
  MemoryPart part(Pattern(3 * 1024 * 1024, 1));
  part.failOnRead = 2;  // the first block is written before the failure
  EXPECT_THROW(WriteTgaFile(folder / "t.tga", 4, 4, {part, 0, 3 * 1024 * 1024}), FileError);
  EXPECT_FALSE(std::filesystem::exists(folder / "t.tga"));
}

TEST(Writers, RefusalsCreateNoFile) {
  TempFolder folder;
  MemoryPart part(Pattern(64, 1));
  EXPECT_THROW(WriteTgaFile(folder / "neg.tga", 4, 4, {part, 0, -1}), std::invalid_argument);
  EXPECT_THROW(WriteDdsFile(folder / "dxt2.dds", "DXT2", 4, 4, 0, {part, 0, 16}),
               std::invalid_argument);
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

}  // namespace
}  // namespace sarkvane
