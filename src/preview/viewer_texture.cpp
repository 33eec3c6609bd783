/*
 * Holds a texture's mip levels as stored and decodes each one when it is first asked for. Load and
 * LoadKeptOriginal differ in how they find the resource, then share Read, which turns failures and
 * exceptions into a message. ReadFrom settles the layout, notes where each level lies and reads
 * them all into pixels_; Level later cuts its bytes from there and keeps the decoded image. When
 * there is nothing to show, levels_ is empty and message_ says why.
 */
#include "preview/viewer_texture.h"

#include <algorithm>
#include <exception>

#include "common/file_io.h"
#include "formats/header_synthesis.h"
#include "image/dxt_decode.h"
#include "index/resource_locator.h"
#include "preview/texture_loader.h"
#include "preview/thumbnail.h"

namespace sarkvane {
namespace {

// What the viewer says of a kind it cannot show.
std::string NoPictureMessage(std::int32_t format, std::string_view type) {
  std::string kind;
  if (format == kFormatShp) {
    kind = "SHP";
  } else if (type.substr(0, 3) == "DXT") {
    // ReadFrom comes here with a DXT type only when BlockFormatOf knows no block format for it, so
    // the message names the type itself.
    kind = std::string(type);
  } else {
    kind = "Raw (format " + std::to_string(format) + ")";
  }
  return kind + " textures have no picture to show.";
}

}  // namespace

std::uint32_t ViewerTexture::levelWidth(int level) const {
  // A level out of range throws std::out_of_range; a negative one does too, as the cast makes it a
  // huge index.
  return levels_.at(static_cast<std::size_t>(level)).width;
}
std::uint32_t ViewerTexture::levelHeight(int level) const {
  return levels_.at(static_cast<std::size_t>(level)).height;
}

ViewerTexture ViewerTexture::Load(const TextureIndex& index,
                                  const std::filesystem::path& archivePath,
                                  std::int32_t recordNumber) {
  ResourceLocator locator;
  return Read(locator.Locate(index, archivePath, recordNumber), "The texture could not be read: ");
}

ViewerTexture ViewerTexture::Read(Result<Resource> found, std::string_view failed) {
  ViewerTexture texture;
  try {
    if (found) {
      texture.ReadFrom(*found);
      return texture;
    }
    texture.message_ = std::string(failed) + found.failure() + ".";
  } catch (const std::exception& error) {
    // ReadFrom may throw after it has listed levels. Clearing them keeps Level from being offered
    // a level whose pixels never arrived.
    texture.levels_.clear();
    texture.pixels_.clear();
    texture.message_ = std::string(failed) + error.what() + ".";
  }
  return texture;
}

void ViewerTexture::ReadFrom(const Resource& resource) {
  const TextureRecord& record = resource.record;
  const ResourceHeader& header = resource.header;
  RandomAccessFile& part = resource.part;
  const FormatBytes formatBytes = header.formatBytes();
  const std::string_view type(formatBytes.data(), formatBytes.size());
  // As the pane: the format code first, the type from the archive.
  const std::optional<BlockFormat> blocks = BlockFormatOf(type);
  if (record.format == kFormatBgra32) {
    layout_ = Layout::kBgra32;
  } else if (blocks) {
    layout_ = Layout::kBlocks;
    blockFormat_ = *blocks;
  } else {
    message_ = NoPictureMessage(record.format, type);
    return;
  }
  const auto width = static_cast<std::uint16_t>(header.width());
  const auto height = static_cast<std::uint16_t>(header.height());
  if (!IsLoadableSize(width, height)) {
    message_ =
        "A " + std::to_string(width) + " x " + std::to_string(height) + " texture cannot be shown.";
    return;
  }

  // The levels the header announces, as far as the record's data and the part hold them.
  const std::uint64_t dataOffset = resource.pixelOffset();
  const std::uint64_t partSize = part.Size();
  const std::uint64_t available =
      std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(record.length, 0)),
                              partSize > dataOffset ? partSize - dataOffset : 0);
  // Taken from layout_, not from blocks: a 32-bit record may still carry a block type, and sizing
  // its levels as blocks would put every offset after the first in the wrong place.
  const std::optional<BlockFormat> levelBlocks =
      layout_ == Layout::kBlocks ? std::optional(blockFormat_) : std::nullopt;
  std::uint64_t end = 0;
  for (const MipLevelSpan& span :
       MipLevelSpans(levelBlocks, width, height, header.mipByte(), available)) {
    levels_.push_back({span.width,
                       span.height,
                       static_cast<std::size_t>(span.offset),
                       static_cast<std::size_t>(span.size),
                       {}});
    // After the loop this is the end of the last whole level, and so the byte count to read: 8 x 8
    // and 4 x 4 levels of 32-bit texels give 256 + 64 = 320.
    end = span.offset + span.size;
  }
  if (levels_.empty()) {
    message_ = "The texture's data is shorter than its picture.";
    return;
  }
  pixels_.resize(static_cast<std::size_t>(end));
  // One read fetches all levels. If it comes up short they are all dropped, since the spans
  // already noted would point at bytes that were not read.
  if (part.ReadAt(dataOffset, pixels_) != pixels_.size()) {
    levels_.clear();
    message_ = "The texture's data could not be read whole.";
  }
}

ViewerTexture ViewerTexture::LoadKeptOriginal(const std::filesystem::path& archivePath,
                                              std::int32_t recordNumber) {
  return Read(sarkvane::LocateKeptOriginal(archivePath, recordNumber),
              "The original could not be read: ");
}

// The reference points into this object's cache, so it must not outlive the texture. Later calls
// for the same level return the same image without decoding again.
const RgbaImage& ViewerTexture::Level(int level) {
  LevelData& data = levels_.at(static_cast<std::size_t>(level));
  if (data.decoded) return *data.decoded;
  const ByteSpan stored = ByteSpan(pixels_).subspan(data.offset, data.size);
  RgbaImage image;
  if (layout_ == Layout::kBlocks) {
    image.width = data.width;
    image.height = data.height;
    image.rgba.resize(image.pitch() * image.height);
    DecodeBlockImage(blockFormat_, data.width, data.height, stored, image.rgba);
  } else {
    // Read as the TGA file an export writes, so that rows and alpha are taken as there.
    Bytes file = MakeTgaHeader(static_cast<std::uint16_t>(data.width),
                               static_cast<std::uint16_t>(data.height));
    // The header and the stored texels together form a complete file in memory, which LoadTexture
    // can check and decode like one from disk.
    file.insert(file.end(), stored.begin(), stored.end());
    std::optional<LoadedTexture> loaded = LoadTexture(std::move(file));
    // If the loader refuses the file, the image stays 0 x 0 and is cached like that, so callers
    // must expect an empty picture.
    if (loaded) image = std::move(loaded->image);
  }
  data.decoded = std::move(image);
  return *data.decoded;
}

}  // namespace sarkvane
