// A record's texture as the viewer shows it: its pixel data read from its
// part once, each mip level decoded the first time it is asked for and kept.
// Kinds without a picture (SHP, raw, DXT2) and unreadable records carry a
// message that says why instead.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/file_io.h"
#include "image/texture_image.h"
#include "index/resource_locator.h"
#include "index/texture_record.h"

namespace sarkvane {

class ViewerTexture {
 public:
  // The texture of recordNumber, or one whose message says why there is none.
  static ViewerTexture Load(const TextureIndex& index, const std::filesystem::path& archivePath,
                            std::int32_t recordNumber);
  // The kept original of recordNumber as it was before its first replacement,
  // read through the originals store; one whose message says why there is
  // none (also when none is kept: hasOriginal then tells).
  static ViewerTexture LoadKeptOriginal(const std::filesystem::path& archivePath,
                                        std::int32_t recordNumber);

  bool hasPicture() const { return levelCount() > 0; }
  // Why there is no picture; empty when there is one.
  const std::string& message() const { return message_; }
  // The levels whose pixel data the record holds: the header's count, fewer
  // when the data ends sooner, none without a picture.
  int levelCount() const { return static_cast<int>(levels_.size()); }
  std::uint32_t levelWidth(int level) const;
  std::uint32_t levelHeight(int level) const;
  // Level 0 is the top one; decoded on the first call. level must be below levelCount().
  const RgbaImage& Level(int level);

 private:
  // The texture of a found resource, or one whose message begins with failed
  // and says why it was not found or could not be read.
  static ViewerTexture Read(Result<Resource> found, std::string_view failed);
  // The texture of a resource of the set or of a kept original.
  void ReadFrom(const Resource& resource);

  enum class Layout { kBlocks, kBgra32 };
  struct LevelData {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t offset = 0;  // in pixels_
    std::size_t size = 0;
    std::optional<RgbaImage> decoded;
  };

  Layout layout_ = Layout::kBgra32;
  BlockFormat blockFormat_ = BlockFormat::kDxt1;
  Bytes pixels_;
  std::vector<LevelData> levels_;
  std::string message_;
};

}  // namespace sarkvane
