/*
 * Checks two sources of what a texture viewer can show: the amplified difference of two pictures,
 * and the original kept when a texture is replaced. The difference tests feed small hand-made byte
 * rows through DifferenceOf and compare image, scale and largest change. The original's test takes
 * one record through load, export, edit and replace, then loads both the kept and the current
 * picture. That order matters, since the picture to compare against must be loaded before the
 * replacement.
 */
#include "preview/picture_difference.h"

#include <gtest/gtest.h>

#include <vector>

#include "export/texture_export.h"
#include "import/replace_texture.h"
#include "index/archive_set.h"
#include "index/index_cache.h"
#include "preview/viewer_texture.h"
#include "support/recording_services.h"
#include "support/sample_set.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

namespace sarkvane {
namespace {

RgbaImage Picture(const std::vector<std::uint8_t>& rgba, std::uint32_t width = 2) {
  // Four bytes make a texel, so 8 bytes at width 2 give 2x1. The same 16 bytes are 2x2 at width 2
  // but 4x1 at width 4.
  const auto height = static_cast<std::uint32_t>(rgba.size() / 4 / width);
  return {width, height, PixelBytes(rgba)};
}

TEST(PictureDifference, IsPerChannelAbsoluteAndScaledSoTheLargestShowsFull) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> a, b, expected;
    std::uint32_t scale, largest;
  };
  for (const Case& c : {
           // With a largest change of 0 there is nothing to divide 255 by, so the expected scale
           // is 1.
           Case{"nothing differs",
                {9, 9, 9, 9, 0, 0, 0, 0},
                {9, 9, 9, 9, 0, 0, 0, 0},
                {0, 0, 0, 0, 0, 0, 0, 0},
                1,
                0},
           // 3 at most: 255 / 3 = 85, either way round.
           Case{"small changes",
                {10, 20, 30, 255, 0, 0, 0, 0},
                {13, 20, 29, 255, 0, 0, 2, 0},
                {255, 0, 85, 0, 0, 0, 170, 0},
                85,
                3},
           // 255 / 100 = 2: 100 shows as 200, not beyond.
           Case{"alpha too",
                {0, 0, 0, 0, 50, 0, 0, 255},
                {0, 0, 0, 100, 49, 0, 0, 255},
                {0, 0, 0, 200, 2, 0, 0, 0},
                2,
                100},
           Case{"the whole range",
                {0, 0, 0, 0, 0, 0, 0, 0},
                {255, 1, 0, 0, 0, 0, 0, 0},
                {255, 1, 0, 0, 0, 0, 0, 0},
                1,
                255},
       }) {
    SCOPED_TRACE(c.what);
    const auto difference = DifferenceOf(Picture(c.a), Picture(c.b));
    ASSERT_TRUE(difference);
    EXPECT_EQ(difference->image.rgba, c.expected);
    EXPECT_EQ(difference->scale, c.scale);
    EXPECT_EQ(difference->largest, c.largest);
    EXPECT_EQ(difference->image.width, 2u);
  }
  // Pictures of other sizes have no difference, even with as many texels.
  EXPECT_FALSE(DifferenceOf(Picture(std::vector<std::uint8_t>(16)),
                            Picture(std::vector<std::uint8_t>(16), 4)));
}

// The viewer's original is the texture as it was before its first replacement,
// read from the originals store; a texture never replaced has none.
using ViewerOriginal = testing::SampleSetTest;

TEST_F(ViewerOriginal, IsTheTextureAsItWasBeforeItsFirstReplacement) {
  EXPECT_EQ(ViewerTexture::LoadKeptOriginal(archivePath(), 1).message(),
            "The original could not be read: no original of it is kept (it was never replaced, "
            "or it was restored).");
  // Loaded now because the same call after the replacement returns the edited picture.
  ViewerTexture before = ViewerTexture::Load(index, archivePath(), 1);
  ASSERT_TRUE(before.hasPicture());
  // An edit: every pixel byte of the exported file changed.
  const auto edited = scratch.path() / "edited.dds";
  ASSERT_EQ(ExportTexture(index, archivePath(), 1, edited).status, ExportStatus::kWritten);
  Bytes bytes = testing::ReadFileBytes(edited);
  // The first 128 bytes are the DDS magic and header, left alone so the file still describes the
  // same texture. XOR with a non-zero value alters each byte it touches.
  for (std::size_t i = 128; i < bytes.size(); ++i) bytes[i] ^= std::byte{0x5A};
  testing::WriteFileBytes(edited, bytes);
  ShowReplaceResult(ReplaceTexture(index, archivePath(), 1, edited, services), services);
  ASSERT_EQ(services.messages.back().text, "Done.");

  ViewerTexture original = ViewerTexture::LoadKeptOriginal(archivePath(), 1);
  ViewerTexture current = ViewerTexture::Load(index, archivePath(), 1);
  ASSERT_TRUE(original.hasPicture()) << original.message();
  // Stops here on a mismatch, so the loop never asks the original for a level it lacks.
  ASSERT_EQ(original.levelCount(), before.levelCount());
  for (int level = 0; level < before.levelCount(); ++level) {
    EXPECT_EQ(original.Level(level).rgba, before.Level(level).rgba) << level;
  }
  // Without this, a replacement that changed nothing would pass the loop above as well.
  EXPECT_NE(current.Level(0).rgba, before.Level(0).rgba);
}

}  // namespace
}  // namespace sarkvane
