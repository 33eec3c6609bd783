#include "preview/texture_loader.h"

#include "common/file_io.h"
#include "formats/format_error.h"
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
    return LoadTexture(ReadWholeFile(path, kMaxTextureFileSize));
  } catch (const FileError&) {
    return std::nullopt;
  }
}

}  // namespace sarkvane
