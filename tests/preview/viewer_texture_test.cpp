#include "preview/viewer_texture.h"

#include <gtest/gtest.h>

#include "common/file_io.h"
#include "export/texture_export.h"
#include "image/dxt_decode.h"
#include "index/archive_set.h"
#include "index/index_cache.h"
#include "preview/texture_loader.h"
#include "support/recording_services.h"
#include "support/sample_set.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

namespace sarkvane {
namespace {

class ViewerTextureTest : public testing::SampleSetTest {
 protected:
  // What EXTRACT writes for the record: its whole DDS or TGA file.
  Bytes Exported(std::int32_t recordNumber) {
    const auto file = scratch.path() / ("exported" + std::to_string(recordNumber));
    EXPECT_EQ(ExportTexture(index, archivePath(), recordNumber, file).status,
              ExportStatus::kWritten);
    return testing::ReadFileBytes(file);
  }
};

// The top level is the picture the pane is made from, for DXT1, DXT3, DXT5 and 32-bit textures.
TEST_F(ViewerTextureTest, TheTopLevelIsThePanesPicture) {
  for (const std::int32_t record : {1, 3, 4, 7, 9, 10}) {
    SCOPED_TRACE(record);
    ViewerTexture texture = ViewerTexture::Load(index, archivePath(), record);
    ASSERT_TRUE(texture.hasPicture()) << texture.message();
    EXPECT_TRUE(texture.message().empty());
    const std::optional<LoadedTexture> pane = LoadTexture(Exported(record));
    ASSERT_TRUE(pane);
    const RgbaImage& top = texture.Level(0);
    EXPECT_EQ(top.width, pane->image.width);
    EXPECT_EQ(top.height, pane->image.height);
    EXPECT_EQ(top.rgba, pane->image.rgba);
  }
}

// Record 1 is a 256 x 256 DXT1 texture with 9 levels down to 1 x 1; record 7
// a 60 x 36 DXT5 one with 6. Each level is the blocks that follow the one above.
TEST_F(ViewerTextureTest, EveryMipLevelHalvesTheOneAbove) {
  struct Case {
    std::int32_t record;
    BlockFormat format;
    int levels;
  };
  for (const Case& c : {Case{1, BlockFormat::kDxt1, 9}, Case{7, BlockFormat::kDxt5, 6}}) {
    SCOPED_TRACE(c.record);
    ViewerTexture texture = ViewerTexture::Load(index, archivePath(), c.record);
    ASSERT_EQ(texture.levelCount(), c.levels);
    const Bytes dds = Exported(c.record);
    std::size_t offset = 128;  // the DDS header
    std::uint32_t width = texture.levelWidth(0), height = texture.levelHeight(0);
    for (int level = 0; level < c.levels; ++level) {
      SCOPED_TRACE(level);
      EXPECT_EQ(texture.levelWidth(level), width);
      EXPECT_EQ(texture.levelHeight(level), height);
      RgbaImage expected;
      expected.width = width;
      expected.height = height;
      expected.rgba.resize(expected.pitch() * height);
      const std::uint64_t size = BlockImageSize(c.format, width, height);
      ASSERT_TRUE(DecodeBlockImage(c.format, width, height, ByteSpan(dds).subspan(offset, size),
                                   expected.rgba));
      EXPECT_EQ(texture.Level(level).rgba, expected.rgba);
      offset += size;
      width = std::max<std::uint32_t>(1, width / 2);
      height = std::max<std::uint32_t>(1, height / 2);
    }
    EXPECT_EQ(offset, dds.size());
  }
  EXPECT_EQ(ViewerTexture::Load(index, archivePath(), 1).levelWidth(8), 1u);
}

TEST_F(ViewerTextureTest, KindsWithoutAPictureSaySo) {
  struct Case {
    std::int32_t record;
    const char* message;
  };
  for (const Case& c :
       {Case{6, "SHP textures have no picture to show."},
        Case{8, "Raw (format 22) textures have no picture to show."},
        Case{11, "DXT2 textures have no picture to show."},
        Case{12,
             "The texture could not be read: there is no record 12 (the index holds records 1 "
             "to 11)."}}) {
    const ViewerTexture texture = ViewerTexture::Load(index, archivePath(), c.record);
    EXPECT_FALSE(texture.hasPicture());
    EXPECT_EQ(texture.levelCount(), 0);
    EXPECT_EQ(texture.message(), c.message);
  }
}

// A header that announces more than the record's data holds: the levels that
// are there are shown, and none when even the top one is cut.
TEST_F(ViewerTextureTest, LevelsEndWhereTheDataEnds) {
  TextureRecord& record = index.record(1);  // 256 x 256 DXT1: 32768 bytes, then 8192, ...
  record.length = 32768 + 8192 + 100;
  EXPECT_EQ(ViewerTexture::Load(index, archivePath(), 1).levelCount(), 2);
  record.length = 32767;
  const ViewerTexture cut = ViewerTexture::Load(index, archivePath(), 1);
  EXPECT_FALSE(cut.hasPicture());
  EXPECT_EQ(cut.message(), "The texture's data is shorter than its picture.");

  std::filesystem::remove(ArchiveSetPaths(archivePath()).part(0));
  const ViewerTexture gone = ViewerTexture::Load(index, archivePath(), 1);
  EXPECT_FALSE(gone.hasPicture());
  EXPECT_EQ(gone.message().rfind("The texture could not be read: ", 0), 0u) << gone.message();
}

}  // namespace
}  // namespace sarkvane
