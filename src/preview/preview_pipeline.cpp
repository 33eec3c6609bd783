#include "preview/preview_pipeline.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "common/file_io.h"
#include "formats/header_synthesis.h"
#include "index/resource_locator.h"
#include "preview/texture_loader.h"

namespace sarkvane {
namespace {

// Removes the temporary file however the preview ends.
struct RemoveWhenDone {
  const std::filesystem::path& path;
  ~RemoveWhenDone() {
    try {
      RemoveFile(path);
    } catch (const FileError&) {  // the next preview writes over it
    }
  }
};

// What the preview shows, or why it shows nothing; throws what the file layer
// throws while the temporary file is written and read.
Result<PreviewOutcome> WriteAndShow(const TextureIndex& index,
                                    const std::filesystem::path& archivePath,
                                    std::int32_t recordNumber, DXDDS& presenter,
                                    const std::filesystem::path& tempPath) {
  std::optional<ResourceLocator> locator(std::in_place);
  Result<Resource> found = locator->Locate(index, archivePath, recordNumber);
  if (!found) return Failure{found.failure()};
  const TextureRecord record = found->record;
  const ResourceHeader header = found->header;
  const FormatBytes formatBytes = header.formatBytes();
  const std::string_view type(formatBytes.data(), formatBytes.size());
  // The format code is tested before the type.
  const bool tga = record.format == kFormatBgra32;
  if (!tga && !DdsTemplateFor(type)) return PreviewOutcome::kNoPreviewForm;
  if (tempPath.empty()) return Failure{"no temporary file could be reserved"};
  if (presenter.device() == nullptr) return Failure{"there is no preview device"};

  const auto width = static_cast<std::uint16_t>(header.width());
  const auto height = static_cast<std::uint16_t>(header.height());
  if (!IsLoadableSize(width, height)) {
    return Failure{"a " + std::to_string(width) + " x " + std::to_string(height) +
                   " texture cannot be shown (sides from 1 to " + std::to_string(kMaxTextureSide) +
                   ")"};
  }
  const std::uint64_t usable =
      tga ? std::uint64_t{4} * width * height : DdsTopLevelSize(type, width, height);
  const Bytes fileHeader =
      tga ? MakeTgaHeader(width, height) : MakeDdsHeader(type, width, height, header.mipByte());
  const RemoveWhenDone removeTempFile{tempPath};
  {
    // The header and the pixel data go out in one write, straight from the
    // bytes read; those are not zeroed first, except what lies past the part.
    const auto length = static_cast<std::uint64_t>(std::max(record.length, 0));
    PixelBytes pixels(static_cast<std::size_t>(std::min(length, usable)));
    ReadAtZeroFilled(found->part, found->pixelOffset(), std::as_writable_bytes(std::span(pixels)));
    // Written and loaded without the set's lock and its part.
    found->reading.reset();
    locator.reset();
    const ByteSpan pieces[] = {fileHeader, std::as_bytes(std::span(pixels))};
    WriteScratchFile(tempPath, pieces);
  }

  std::optional<LoadedTexture> loaded = LoadTextureFile(tempPath);
  if (!loaded) return Failure{"the texture's data does not fill its header's size"};
  presenter.SetPreviewTexture(std::make_unique<const RgbaImage>(std::move(loaded->image)));
  return PreviewOutcome::kShown;
}

}  // namespace

std::filesystem::path GetTempFolder() { return std::filesystem::temp_directory_path() / ""; }

PreviewTempFile::Reserved::~Reserved() {
  // The members unregister after this, so that a signal in between still removes them.
  std::error_code ignored;
  // The file goes first, since remove deletes a folder only when it is empty.
  if (!file.empty()) std::filesystem::remove(file, ignored);
  if (!folder.empty()) std::filesystem::remove(folder, ignored);
}

PreviewTempFile ReserveTempFileIn(const std::filesystem::path& folder) {
  const std::string prefix(kProgramName.substr(0, 3));
  PreviewTempFile temp;
  temp.reserved_ = std::make_unique<PreviewTempFile::Reserved>();
  PreviewTempFile::Reserved& reserved = *temp.reserved_;
  try {
    reserved.pendingFolder = std::make_unique<PendingPath>(PendingPath::Kind::kFolder, [&] {
      return reserved.folder = CreatePrivateTempFolder(folder, prefix);
    });
    reserved.pendingFile = std::make_unique<PendingPath>(PendingPath::Kind::kFile, [&] {
      const std::filesystem::path file = reserved.folder / (prefix + "-preview.tmp");
      CreateNewFileExclusive(file);
      return reserved.file = file;
    });
    return temp;
  } catch (const FileError&) {
    return {};  // what was made is removed with temp
  }
}

PreviewTempFile ReserveTempFile(const std::filesystem::path& subfolder) {
  const std::filesystem::path folder = GetTempFolder() / subfolder;
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);  // normally there already
  return ReserveTempFileIn(folder);
}

Result<PreviewOutcome> PreviewTexture(const TextureIndex& index,
                                      const std::filesystem::path& archivePath,
                                      std::int32_t recordNumber, DXDDS& presenter,
                                      const std::filesystem::path& tempPath) {
  Result<PreviewOutcome> outcome = Failure{};
  try {
    outcome = WriteAndShow(index, archivePath, recordNumber, presenter, tempPath);
  } catch (const std::exception& error) {  // unreadable part, unwritable file, no memory
    outcome = Failure{error.what()};
  }
  if (outcome != PreviewOutcome::kShown) presenter.SetPreviewTexture(nullptr);
  presenter.RenderPreview();
  return outcome;
}

}  // namespace sarkvane
