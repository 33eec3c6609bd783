#include "preview/texture_loader.h"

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
    // Parsed where the system keeps the file: no copy of it is made.
    const MappedFile file(path, kMaxTextureFileSize);
    return LoadTexture(file.bytes());
  } catch (const FileError&) {
    return std::nullopt;
  }
}

}  // namespace sarkvane
