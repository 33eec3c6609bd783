// The preview of one record: its resource is written as a DDS or TGA file to a
// reserved temporary file, loaded from there onto the presenter, the file is
// deleted and the pane redrawn. Without a preview form, and on any failure,
// the pane is black and no message is shown.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "common/file_io.h"
#include "common/result.h"
#include "index/texture_record.h"
#include "preview/dxdds.h"

namespace sarkvane {

// The temporary file name begins with the first three characters of this.
inline constexpr std::string_view kProgramName = "sarkvane";

// The system's temporary folder, ending in a separator; throws
// std::filesystem::filesystem_error when the system names none.
std::filesystem::path GetTempFolder();

// A new empty file in a folder of its own that only this user may enter, so no
// one can plant a link where the preview writes. Both stay registered as
// pending paths (an interrupt removes them) until their last owner removes them.
// Made empty, it reserves nothing and its paths are empty.
class PreviewTempFile {
 public:
  const std::filesystem::path& path() const { return reserved_ ? reserved_->file : kNone; }
  const std::filesystem::path& folder() const { return reserved_ ? reserved_->folder : kNone; }

 private:
  struct Reserved {
    ~Reserved();  // removes both, then unregisters them
    std::filesystem::path folder, file;
    std::unique_ptr<PendingPath> pendingFolder, pendingFile;
  };
  friend PreviewTempFile ReserveTempFileIn(const std::filesystem::path& folder);
  static inline const std::filesystem::path kNone;
  std::unique_ptr<Reserved> reserved_;
};

// Reserves the file in the temporary folder's subfolder (made when missing), or
// in folder itself. A failure gives an empty path; only a missing temporary
// folder throws.
PreviewTempFile ReserveTempFile(const std::filesystem::path& subfolder = {});
PreviewTempFile ReserveTempFileIn(const std::filesystem::path& folder);

enum class PreviewOutcome {
  kShown,          // the texture is the presenter's preview texture now
  kNoPreviewForm,  // neither format 21 nor DXT1, DXT3, DXT5: the pane is black
};

// Format 21 (from the record) is previewed from a TGA file whatever its type;
// the types DXT1, DXT3 and DXT5 (from the archive) from a DDS file. No more
// than the top level the loader reads is written, whatever the header claims.
// When something fails on the way, the pane is black and the failure says why.
Result<PreviewOutcome> PreviewTexture(const TextureIndex& index,
                                      const std::filesystem::path& archivePath,
                                      std::int32_t recordNumber, DXDDS& presenter,
                                      const std::filesystem::path& tempPath);

}  // namespace sarkvane
