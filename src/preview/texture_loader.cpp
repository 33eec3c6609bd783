#include "preview/texture_loader.h"

#include <cstring>

#include "common/file_io.h"
#include "formats/dds.h"
#include "formats/format_error.h"
#include "formats/tga.h"
#include "preview/dxt_decode.h"

namespace sarkvane {
namespace {

constexpr std::uint8_t kTgaAlphaBitsMask = 0x0F;  // descriptor bits 3..0

std::optional<BlockFormat> BlockFormatOf(const FormatBytes& fourCc) {
  const std::string_view code(fourCc.data(), fourCc.size());
  if (code == "DXT1") return BlockFormat::kDxt1;
  if (code == "DXT3") return BlockFormat::kDxt3;
  if (code == "DXT5") return BlockFormat::kDxt5;
  return std::nullopt;
}

std::optional<LoadedTexture> LoadDds(ByteSpan file) {
  const DdsFile dds = ReadDdsFile(file);
  const std::optional<BlockFormat> format = BlockFormatOf(dds.fourCc);
  if (!dds.hasMagic || !format || !IsLoadableSize(dds.width, dds.height)) return std::nullopt;
  const std::uint64_t blocksSize = BlockImageSize(*format, dds.width, dds.height);
  if (dds.pixelData.size() < blocksSize) return std::nullopt;

  LoadedTexture texture;
  texture.image.width = dds.width;
  texture.image.height = dds.height;
  texture.image.rgba.resize(std::size_t{4} * dds.width * dds.height);
  DecodeBlockImage(*format, dds.width, dds.height, dds.pixelData, texture.image.rgba);
  return texture;
}

std::optional<LoadedTexture> LoadTga(ByteSpan file) {
  const TgaFile tga = ReadTgaFile(file);
  if (tga.imageType != tga::kImageTypeTrueColor || tga.colorMapType != 0 || tga.pixelDepth != 32 ||
      !IsLoadableSize(tga.width, tga.height)) {
    return std::nullopt;
  }
  const std::size_t pitch = std::size_t{4} * tga.width;
  const std::uint64_t pixelsSize = std::uint64_t{pitch} * tga.height;
  if (tga.pixelData.size() < tga.idLength + pixelsSize) return std::nullopt;
  const ByteSpan pixels = tga.pixelData.subspan(tga.idLength, pixelsSize);
  const bool hasAlpha = (tga.descriptor & kTgaAlphaBitsMask) != 0;

  LoadedTexture texture;
  RgbaImage& image = texture.image;
  image.width = tga.width;
  image.height = tga.height;
  image.rgba.resize(pixelsSize);
  for (std::uint32_t row = 0; row < image.height; ++row) {
    // Bottom-left origin: the first stored row is the bottom one.
    const std::uint32_t y = tga.topOrigin() ? row : image.height - 1 - row;
    const std::byte* in = pixels.data() + row * pitch;
    std::uint8_t* out = image.rgba.data() + y * pitch;
    for (std::uint32_t x = 0; x < image.width; ++x, in += 4, out += 4) {
      out[0] = std::to_integer<std::uint8_t>(in[2]);  // stored B, G, R, A
      out[1] = std::to_integer<std::uint8_t>(in[1]);
      out[2] = std::to_integer<std::uint8_t>(in[0]);
      out[3] = hasAlpha ? std::to_integer<std::uint8_t>(in[3]) : 255;
    }
  }
  return texture;
}

}  // namespace

std::optional<LoadedTexture> LoadTexture(ByteSpan file) {
  try {
    if (file.size() >= 4 && GetU32(file, dds::kMagicOffset) == dds::kMagic) return LoadDds(file);
    return LoadTga(file);
  } catch (const FormatError&) {
    return std::nullopt;  // shorter than its header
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
