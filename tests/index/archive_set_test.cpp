/*
 * Checks the file names of an archive set, the fixed-width texts shown for a texture, and the
 * numbering of the index in memory. The path cases start from a folder, turn it into the path of
 * part zero and derive the other names from that. Name and type texts are compared with their
 * padding, so a change of width fails as well. The tests share no state and can run in any order.
 */
#include "index/archive_set.h"

#include <gtest/gtest.h>

#include <utility>

#include "support/archive_builder.h"
#include "support/test_files.h"

namespace sarkvane {
namespace {

using testing::FormatCode;
using testing::FourCc;

TEST(ArchiveSet, EveryFileOfTheSetIsNamedBesidePartZero) {
  // The dot in the folder name shows that only the file name's extension is exchanged for another.
  const std::filesystem::path folder = std::filesystem::path("/games") / "My.Set";
  const std::filesystem::path archivePath = ArchivePathOf(folder);
  EXPECT_EQ(archivePath, folder / "bigfile.000");
  const ArchiveSetPaths set(archivePath);
  // Part numbers are padded to three digits but not cut, so 3 gives 003 and 1000 keeps all four.
  // The lock is part zero itself, not a file of its own.
  const std::pair<std::filesystem::path, std::filesystem::path> cases[] = {
      {set.archive(), folder / "bigfile.000"},
      {set.folder(), folder},
      {set.part(0), folder / "bigfile.000"},
      {set.part(3), folder / "bigfile.003"},
      {set.part(42), folder / "bigfile.042"},
      {set.part(1000), folder / "bigfile.1000"},
      {set.cache(), folder / "bigfile.cache"},
      {set.journal(), folder / "bigfile.journal"},
      {set.originals(), folder / "sarkvane-originals"},
      {set.keptOriginal(7), folder / "sarkvane-originals" / "7.original"},
      {set.originalState(7), folder / "sarkvane-originals" / "7.state"},
      {set.lock(), folder / "bigfile.000"},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(path, expected);
  EXPECT_EQ(set.cacheTemporaryPrefix(), "bigfile.cache.");
  // A set opened by its folder's relative name keeps its files beside it.
  EXPECT_EQ(ArchiveSetPaths(ArchivePathOf("set")).originals(),
            std::filesystem::path("set") / "sarkvane-originals");
  // A bare file name has no parent folder, so the originals go under "." while the journal stays a
  // bare name.
  EXPECT_EQ(ArchiveSetPaths("bigfile.000").journal(), std::filesystem::path("bigfile.journal"));
  EXPECT_EQ(ArchiveSetPaths("bigfile.000").originals(),
            std::filesystem::path(".") / "sarkvane-originals");
}

struct NameCase {
  std::int32_t recordNumber;
  FormatBytes format;
  const char* name;
};

TEST(ArchiveSet, ListNamesAreTheNumberAndTheKindsExtensionInTenCharacters) {
  // Ten characters hold a number of up to six digits with its extension: 123456.dds fits exactly,
  // and the largest 32-bit number fills the width alone.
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
    // The format goes in twice, as its four bytes and as the integer read from those same bytes,
    // so the two cannot disagree.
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
  // The bytes after a zero move up, so the padding is all at the end.
  EXPECT_EQ(MakeTypeText(FourCc("A\0B\0")).view(), "AB  ");
  EXPECT_EQ(MakeTypeText(FormatCode(0)).view(), "    ");
}

TEST(ArchiveSet, TheDxtFamilyIsRecognisedFromBytesAndFromTypeText) {
  EXPECT_TRUE(IsDxtFamily(FourCc("DXT3")));
  // Three letters decide, so an unknown fourth one still counts.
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
  // Element 0 exists by now, but it is not a texture: valid numbers run from 1 to count.
  EXPECT_FALSE(index.holds(0));
  EXPECT_FALSE(index.holds(3));
  EXPECT_THROW(index.record(-1), std::out_of_range);

  // A value that differs from the default, to show that resize clears the old records too.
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
