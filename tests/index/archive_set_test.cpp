#include "index/archive_set.h"

#include <gtest/gtest.h>

#include "support/archive_builder.h"
#include "support/test_files.h"

namespace sarkvane {
namespace {

using testing::FormatCode;
using testing::FourCc;

TEST(ArchiveSet, PathsReplaceTheExtensionOfPartZero) {
  const std::filesystem::path archivePath =
      ArchivePathOf(std::filesystem::path("/games") / "My.Set");
  EXPECT_EQ(archivePath, std::filesystem::path("/games/My.Set/bigfile.000"));
  EXPECT_EQ(ArchiveSetPaths(archivePath).part(0), archivePath);
  EXPECT_EQ(ArchiveSetPaths(archivePath).part(3), std::filesystem::path("/games/My.Set/bigfile.003"));
  EXPECT_EQ(ArchiveSetPaths(archivePath).part(42), std::filesystem::path("/games/My.Set/bigfile.042"));
  EXPECT_EQ(ArchiveSetPaths(archivePath).part(1000), std::filesystem::path("/games/My.Set/bigfile.1000"));
  EXPECT_EQ(ArchiveSetPaths(archivePath).cache(), std::filesystem::path("/games/My.Set/bigfile.cache"));
}

struct NameCase {
  std::int32_t recordNumber;
  FormatBytes format;
  const char* name;
};

TEST(ArchiveSet, ListNamesAreTheNumberAndTheKindsExtensionInTenCharacters) {
  const NameCase cases[] = {
      {17, FourCc("DXT5"), "17.dds    "},
      {1, FourCc("DXT1"), "1.dds     "},
      {2, FourCc("DXT2"), "2.dds     "},  // only "DXT" is compared
      {3, FormatCode(21), "3.tga     "},
      {4, FormatCode(24), "4.shp     "},
      {5, FormatCode(22), "5.raw     "},
      {6, FourCc("dxt1"), "6.raw     "},  // case-sensitive
      {7, FourCc("DX\0T"), "7.raw     "},
      {123456, FourCc("DXT1"), "123456.dds"},
      {1234567, FourCc("DXT1"), "1234567.dd"},  // the extension loses its last letters
      {2147483647, FormatCode(21), "2147483647"},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(
        MakeListName(c.recordNumber, c.format, GetI32(AsBytes({c.format.data(), 4}), 0)).view(),
        c.name)
        << c.name;
  }
}

TEST(ArchiveSet, TypeTextDropsZeroBytesAndFillsWithSpaces) {
  EXPECT_EQ(MakeTypeText(FourCc("DXT1")).view(), "DXT1");
  EXPECT_EQ(MakeTypeText(FormatCode(21)).view(), "\x15   ");
  EXPECT_EQ(MakeTypeText(FormatCode(24)).view(), "\x18   ");
  EXPECT_EQ(MakeTypeText(FourCc("A\0B\0")).view(), "AB  ");
  EXPECT_EQ(MakeTypeText(FormatCode(0)).view(), "    ");
}

TEST(ArchiveSet, TheDxtFamilyIsRecognisedFromBytesAndFromTypeText) {
  EXPECT_TRUE(IsDxtFamily(FourCc("DXT3")));
  EXPECT_TRUE(IsDxtFamily(FourCc("DXTZ")));
  EXPECT_FALSE(IsDxtFamily(FourCc("DXt3")));
  EXPECT_TRUE(IsDxtFamily(std::string_view("DXT5")));
  EXPECT_FALSE(IsDxtFamily(std::string_view("DX")));
}

TEST(TextureRecordTest, FixedTextFillsWithSpacesAndCutsToItsWidth) {
  EXPECT_EQ(FixedText<4>("ab").view(), "ab  ");
  EXPECT_EQ(FixedText<4>("abcdef").view(), "abcd");
  EXPECT_EQ(FixedText<4>("ab  ").trimmed(), "ab");
  EXPECT_EQ(FixedText<4>().view(), "    ");
}

TEST(TextureRecordTest, TheIndexHasNoElementsUntilItsFirstResetAndHoldsOneToCount) {
  TextureIndex index;
  EXPECT_FALSE(index.exists());
  EXPECT_EQ(index.count(), 0);
  EXPECT_FALSE(index.holds(0));
  EXPECT_THROW(index.record(0), std::out_of_range);

  EXPECT_EQ(index.append(), 1);  // an append creates element 0 as well
  EXPECT_TRUE(index.exists());
  EXPECT_EQ(index.append(), 2);
  EXPECT_TRUE(index.holds(2));
  EXPECT_FALSE(index.holds(0));
  EXPECT_FALSE(index.holds(3));
  EXPECT_THROW(index.record(-1), std::out_of_range);

  index.record(1).length = 5;
  index.resize(3);
  EXPECT_EQ(index.count(), 3);
  EXPECT_EQ(index.record(1), TextureRecord{});
  index.reset();
  EXPECT_TRUE(index.exists());
  EXPECT_EQ(index.count(), 0);
}

}  // namespace
}  // namespace sarkvane
