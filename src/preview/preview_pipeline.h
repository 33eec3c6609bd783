// The preview of one record: its resource is written as a DDS or TGA file to a
// reserved temporary file, loaded from there into a texture on the presenter's
// device, the file is deleted and the pane redrawn. What has no preview form,
// and every failure, leaves the pane black without a message.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "common/file_io.h"
#include "index/texture_record.h"
#include "preview/dxdds.h"

namespace sarkvane {

// The temporary file name begins with the first three characters of this.
inline constexpr std::string_view kProgramName = "sarkvane";

// The system's temporary folder, ending in a path separator. Throws
// std::filesystem::filesystem_error when the system names none.
std::filesystem::path GetTempFolder();

// The reserved temporary file: a new empty file inside a folder of its own that
// only this user may enter, so no one else can plant a link where the preview
// writes. Both are registered as pending paths, so that an interrupt signal
// (once RemovePendingPathsOnSignals is in force) removes them too; the
// destructor removes them and ends the registration. Moving hands over both.
class PreviewTempFile {
 public:
  PreviewTempFile() = default;  // nothing reserved: an empty path
  ~PreviewTempFile();
  PreviewTempFile(PreviewTempFile&& other) noexcept;
  PreviewTempFile& operator=(PreviewTempFile&& other) noexcept;

  // The full path of the file, or empty when the reservation failed.
  const std::filesystem::path& path() const { return file_; }
  const std::filesystem::path& folder() const { return folder_; }

 private:
  friend PreviewTempFile ReserveTempFileIn(const std::filesystem::path& folder,
                                           std::string_view programName);
  void Remove();

  std::filesystem::path folder_;
  std::filesystem::path file_;
  std::unique_ptr<PendingPath> pendingFolder_;
  std::unique_ptr<PendingPath> pendingFile_;
};

// Reserves the file in the temporary folder followed by subfolder (created when
// missing). A failure gives an empty path; only a missing temporary folder throws.
PreviewTempFile ReserveTempFile(const std::filesystem::path& subfolder = {},
                                std::string_view programName = kProgramName);
// The same inside folder itself.
PreviewTempFile ReserveTempFileIn(const std::filesystem::path& folder,
                                  std::string_view programName = kProgramName);

enum class PreviewOutcome {
  kShown,          // the texture is the presenter's preview texture now
  kNoPreviewForm,  // neither format 21 nor DXT1, DXT3, DXT5: the pane is black
  kFailed,         // something failed on the way: the pane is black
};

// Format 21 is previewed from a TGA file whatever its type, the types DXT1,
// DXT3 and DXT5 from a DDS file; the type comes from the archive, the format
// from the record. At most the top level that the loader uses is written to
// the temporary file, whatever length the header claims. Shows no message; the
// outcome is for callers that report, and failure, when given, receives why a
// preview failed.
PreviewOutcome PreviewTexture(const TextureIndex& index, const std::filesystem::path& archivePath,
                              std::int32_t recordNumber, DXDDS& presenter,
                              const std::filesystem::path& tempPath,
                              std::string* failure = nullptr);

}  // namespace sarkvane
