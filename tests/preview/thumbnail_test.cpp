#include "preview/thumbnail.h"

#include <gtest/gtest.h>

#include "export/texture_export.h"
#include "index/archive_lock.h"
#include "index/archive_set.h"
#include "index/index_cache.h"
#include "preview/viewer_texture.h"
#include "support/recording_services.h"
#include "support/sample_set.h"
#include "support/temp_folder.h"

namespace sarkvane {
namespace {

TEST(ThumbnailLevel, IsTheSmallestLevelStillAtLeastTheSide) {
  // 256 x 64 DXT1, 9 levels: 256, 128, 64, 32, 16, 8, 4, 2, 1 wide.
  const auto levels = MipLevelSpans(BlockFormat::kDxt1, 256, 64, 8, 1u << 20);
  ASSERT_EQ(levels.size(), 9u);
  EXPECT_EQ(levels[2].width, 64u);
  EXPECT_EQ(levels[2].height, 16u);
  EXPECT_EQ(levels[2].offset, levels[1].offset + levels[1].size);
  const std::vector<std::pair<std::uint32_t, int>> cases = {{256, 0}, {300, 0}, {255, 0}, {128, 1},
                                                            {100, 1}, {64, 2},  {1, 8}};
  for (const auto& [side, level] : cases) EXPECT_EQ(ThumbnailLevel(levels, side), level) << side;
  // Levels the data does not hold whole are not offered.
  EXPECT_EQ(
      MipLevelSpans(BlockFormat::kDxt1, 256, 64, 8, levels[1].offset + levels[1].size - 1).size(),
      1u);
}

TEST(ShrinkToFit, AveragesTheTexelsEachCoversAndKeepsProportions) {
  // 4 x 2, every texel's channels equal to one value.
  const std::uint8_t values[8] = {0, 10, 100, 200, 20, 30, 50, 50};
  RgbaImage image{4, 2, {}};
  for (const std::uint8_t v : values) image.rgba.insert(image.rgba.end(), {v, v, v, v});
  const RgbaImage half = ShrinkToFit(image, 2);
  ASSERT_EQ(half.width, 2u);
  ASSERT_EQ(half.height, 1u);
  EXPECT_EQ(half.rgba[0], 15);   // (0 + 10 + 20 + 30) / 4
  EXPECT_EQ(half.rgba[4], 100);  // (100 + 200 + 50 + 50) / 4
  EXPECT_EQ(ShrinkToFit(image, 4).rgba, image.rgba);
  // A thin picture keeps a row.
  EXPECT_EQ(ShrinkToFit(RgbaImage{400, 1, PixelBytes(1600, 7)}, 4).height, 1u);
}

class ThumbnailTest : public testing::SampleSetTest {
 protected:
  Thumbnail Make(std::int32_t record, std::uint32_t side) {
    return MakeThumbnail(index.record(record), archivePath(), side, parts);
  }

  PartFiles parts;
};

TEST_F(ThumbnailTest, IsMadeFromTheChosenLevelOfTheTextureItself) {
  ViewerTexture one = ViewerTexture::Load(index, archivePath(), 1);  // 256 x 256 DXT1, 9 levels
  // A level of the side itself is taken as it is.
  EXPECT_EQ(Make(1, 64).image.rgba, one.Level(2).rgba);
  // Between levels, the larger one is shrunk.
  const Thumbnail between = Make(1, 100);
  EXPECT_EQ(between.image.width, 100u);
  EXPECT_EQ(between.image.rgba, ShrinkToFit(one.Level(1), 100).rgba);
  EXPECT_NE(between.image.rgba, ShrinkToFit(one.Level(0), 100).rgba);
  // Read band by band, a level is shrunk as it would be whole: rows left over
  // past the last whole band (30 x 18 DXT5), and 32-bit rows stored bottom first.
  ViewerTexture seven = ViewerTexture::Load(index, archivePath(), 7);  // 60 x 36 DXT5
  EXPECT_EQ(Make(7, 16).image.rgba, ShrinkToFit(seven.Level(1), 16).rgba);
  ViewerTexture ten = ViewerTexture::Load(index, archivePath(), 10);  // 64 x 32, one level
  EXPECT_EQ(Make(10, 20).image.rgba, ShrinkToFit(ten.Level(0), 20).rgba);
  EXPECT_EQ(Make(10, 20).image.height, 10u);
  // A 32-bit texture reads as its exported file; one smaller than the side stays as large as it is.
  ViewerTexture bgra = ViewerTexture::Load(index, archivePath(), 10);  // 64 x 32
  EXPECT_EQ(Make(10, 128).image.rgba, bgra.Level(0).rgba);
  EXPECT_EQ(Make(10, 128).image.width, 64u);
}

TEST_F(ThumbnailTest, KindsWithoutAPictureAndBrokenRecordsSayWhy) {
  EXPECT_EQ(Make(6, 64).message, "SHP");
  EXPECT_EQ(Make(8, 64).message, "No picture");
  TextureRecord cut = index.record(1);
  cut.length = 10;  // shorter than any level
  EXPECT_EQ(MakeThumbnail(cut, archivePath(), 64, parts).message, "Cut short");
  TextureRecord elsewhere = index.record(1);
  elsewhere.part = 7;  // no such part
  EXPECT_EQ(MakeThumbnail(elsewhere, archivePath(), 64, parts).message, "Unreadable");
  for (const TextureRecord& record : {cut, elsewhere}) {
    EXPECT_EQ(MakeThumbnail(record, archivePath(), 64, parts).image.width, 0u);
    EXPECT_FALSE(MakeThumbnail(record, archivePath(), 64, parts).busy);
  }
}

// A thumbnail is not read while another program changes the set, and says it
// is worth asking for again.
TEST_F(ThumbnailTest, AWriterThatKeepsTheSetMakesItBusyNotBroken) {
  {
    const auto keeper = LockArchiveSet(archivePath());
    ASSERT_NE(keeper, nullptr);
    const ScopedArchiveLockPatience giveUpAtOnce(std::chrono::milliseconds(0));
    const Thumbnail busy = Make(1, 64);
    EXPECT_TRUE(busy.busy);
    EXPECT_EQ(busy.image.width, 0u);
  }
  EXPECT_FALSE(Make(1, 64).busy);
  EXPECT_EQ(Make(1, 64).image.width, 64u);
}

}  // namespace
}  // namespace sarkvane
