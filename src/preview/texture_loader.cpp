#include "preview/texture_loader.h"

#include <memory>

#include "common/file_io.h"
#include "common/format_error.h"
#include "formats/image_file.h"

namespace sarkvane {

std::optional<LoadedTexture> LoadTexture(ByteSpan file) {
  try {
    return LoadedTexture{DecodeImageFile(file, kMaxTextureSide)};
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

std::optional<LoadedTexture> LoadTextureFile(const std::filesystem::path& path) {
  try {
    const std::unique_ptr<RandomAccessFile> file = OpenFile(path, OpenMode::kRead);
    const std::uint64_t size = file->Size();
    if (size > kMaxTextureFileSize) return std::nullopt;
    // Parsed where the system keeps the file, where it can be mapped: no copy.
    return LoadTexture(file->Image(size)->bytes());
  } catch (const FileError&) {
    return std::nullopt;
  }
}

}  // namespace sarkvane
