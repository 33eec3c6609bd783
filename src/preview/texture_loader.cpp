/*
 * Turns a picture file, given as bytes or as a path, into a decoded texture, with format and file
 * errors reported as an empty result.
 */
#include "preview/texture_loader.h"

#include <memory>
#include <span>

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
    // Checked before the buffer is allocated, so an oversized file costs no memory.
    if (size > kMaxTextureFileSize) return std::nullopt;
    // Read into bytes that are not zeroed first: the read writes them next.
    PixelBytes bytes(static_cast<std::size_t>(size));
    const MutableByteSpan into = std::as_writable_bytes(std::span(bytes));
    // Only the bytes ReadAt reports are decoded, because the rest of the buffer was never given a
    // value.
    return LoadTexture(into.first(file->ReadAt(0, into)));
  } catch (const FileError&) {
    return std::nullopt;
  }
}

}  // namespace sarkvane
