#include "preview/preview_pipeline.h"

#include <optional>
#include <system_error>

#include "common/file_io.h"
#include "export/header_synthesis.h"
#include "index/archive_set.h"
#include "index/resource_header.h"
#include "preview/texture_loader.h"

namespace sarkvane {
namespace {

constexpr std::string_view kTempFileSuffix = "-preview.tmp";

enum class FileKind { kTga, kDds };

// Which file a record is previewed from: the format code is tested first.
std::optional<FileKind> PreviewFileKind(std::int32_t format, std::string_view type) {
  if (format == kFormatBgra32) return FileKind::kTga;
  if (DdsTemplateFor(type)) return FileKind::kDds;
  return std::nullopt;
}

// Removes the temporary file when the preview is done with it, however it ends.
struct RemoveWhenDone {
  const std::filesystem::path& path;
  ~RemoveWhenDone() {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
};

PreviewOutcome WriteAndShow(const TextureIndex& index, const std::filesystem::path& archivePath,
                            std::int32_t recordNumber, DXDDS& presenter,
                            const std::filesystem::path& tempPath) {
  if (!index.holds(recordNumber)) return PreviewOutcome::kFailed;
  const TextureRecord& record = index.record(recordNumber);
  if (record.headerPos < 1) return PreviewOutcome::kFailed;
  std::unique_ptr<RandomAccessFile> part = OpenFile(partPath(archivePath, record.part), OpenMode::kRead);
  const ResourceHeader header = ReadResourceHeader(*part, record.headerPos);
  const FormatBytes formatBytes = header.formatBytes();
  const std::string_view type(formatBytes.data(), formatBytes.size());
  const std::optional<FileKind> kind = PreviewFileKind(record.format, type);
  if (!kind) return PreviewOutcome::kNoPreviewForm;
  if (tempPath.empty() || presenter.device() == nullptr) return PreviewOutcome::kFailed;

  const PixelSource pixels{*part, HeaderOffset(record.headerPos) + kResourceHeaderSize, record.length};
  const auto width = static_cast<std::uint16_t>(header.width());
  const auto height = static_cast<std::uint16_t>(header.height());
  const RemoveWhenDone removeTempFile{tempPath};
  if (*kind == FileKind::kTga) {
    WriteTgaFile(tempPath, width, height, pixels);
  } else {
    WriteDdsFile(tempPath, type, width, height, header.mipByte(), pixels);
  }
  part.reset();

  std::optional<LoadedTexture> loaded = LoadTextureFile(tempPath);
  if (!loaded) return PreviewOutcome::kFailed;
  std::unique_ptr<DeviceTexture> texture = presenter.device()->CreateTexture(std::move(*loaded));
  if (!texture) return PreviewOutcome::kFailed;
  presenter.SetPreviewTexture(std::move(texture));
  return PreviewOutcome::kShown;
}

}  // namespace

std::filesystem::path GetTempFolder() {
  return std::filesystem::temp_directory_path() / "";
}

PreviewTempFile::~PreviewTempFile() { Remove(); }

PreviewTempFile::PreviewTempFile(PreviewTempFile&& other) noexcept
    : folder_(std::move(other.folder_)), file_(std::move(other.file_)) {
  other.folder_.clear();
  other.file_.clear();
}

PreviewTempFile& PreviewTempFile::operator=(PreviewTempFile&& other) noexcept {
  if (this != &other) {
    Remove();
    folder_ = std::move(other.folder_);
    file_ = std::move(other.file_);
    other.folder_.clear();
    other.file_.clear();
  }
  return *this;
}

void PreviewTempFile::Remove() {
  std::error_code ignored;
  if (!file_.empty()) std::filesystem::remove(file_, ignored);
  if (!folder_.empty()) std::filesystem::remove(folder_, ignored);
  file_.clear();
  folder_.clear();
}

PreviewTempFile ReserveTempFileIn(const std::filesystem::path& folder, std::string_view programName) {
  const std::string prefix(programName.substr(0, 3));
  std::filesystem::path privateFolder;
  try {
    privateFolder = CreatePrivateTempFolder(folder, prefix);
    std::filesystem::path file = privateFolder / (prefix + std::string(kTempFileSuffix));
    CreateNewFileExclusive(file);
    return PreviewTempFile(std::move(privateFolder), std::move(file));
  } catch (const FileError&) {
    std::error_code ignored;
    if (!privateFolder.empty()) std::filesystem::remove(privateFolder, ignored);
    return {};
  }
}

PreviewTempFile ReserveTempFile(const std::filesystem::path& subfolder, std::string_view programName) {
  const std::filesystem::path folder = GetTempFolder() / subfolder;
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);  // normally there already
  return ReserveTempFileIn(folder, programName);
}

PreviewOutcome PreviewTexture(const TextureIndex& index, const std::filesystem::path& archivePath,
                              std::int32_t recordNumber, DXDDS& presenter,
                              const std::filesystem::path& tempPath) {
  PreviewOutcome outcome;
  try {
    outcome = WriteAndShow(index, archivePath, recordNumber, presenter, tempPath);
  } catch (const std::exception&) {
    outcome = PreviewOutcome::kFailed;  // unreadable part, unwritable file, no memory
  }
  if (outcome != PreviewOutcome::kShown) presenter.SetPreviewTexture(nullptr);
  presenter.RenderPreview();
  return outcome;
}

}  // namespace sarkvane
