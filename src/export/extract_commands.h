// The window's export commands as core operations: EXTRACT and EXTRACT AS RAW
// of the selected line, EXTRACT ALL by kind and EXTRACT ALL AS RAW into a folder.
// The window ignores what they return; the command-line tool reports it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/texture_export.h"
#include "index/texture_record.h"
#include "index/window_services.h"

namespace sarkvane {

// EXTRACT (kConverted) or EXTRACT AS RAW (kRaw) of the line at listPosition
// (record listPosition + 1; -1 when none is selected). Asks SaveDdsFileAs with
// the list name without its trailing spaces; a result of two characters or fewer
// ends the command; with kConverted, a name ending in another picture kind
// writes that kind (ExportLayoutForName). Nothing is asked without an index or a selection.
// Returns the export's result, or nothing when no export was attempted.
std::optional<ExportResult> Extract(const TextureIndex& index,
                                    const std::filesystem::path& archiveFolder,
                                    std::int32_t listPosition, Dialogs& dialogs,
                                    ExportLayout layout);

// The modes of ExtractAll, one per item of the EXTRACT ALL menu.
namespace extract_mode {
inline constexpr std::int32_t kAll = 0;
inline constexpr std::int32_t kDds = 1;  // type begins "DXT"
inline constexpr std::int32_t kTga = 2;  // format 21
inline constexpr std::int32_t kShp = 3;  // format 24
inline constexpr std::int32_t kRaw = 4;  // none of the above: the records listed as .raw
}  // namespace extract_mode

// Whether record passes the filter of mode; any other mode passes nothing.
bool PassesFilter(std::int32_t mode, const TextureRecord& record);

// The window's batch state, owned by the window and kept between batches.
struct BatchExportState {
  std::filesystem::path exportFolder;  // the last folder prompt's answer, empty when cancelled
  // Threads that make pictures ahead of their turn when the yields leave the
  // archive alone (WindowServices::YieldsMayChangeArchive): 0 means one per core,
  // 1 keeps the whole batch on the calling thread.
  std::int32_t threads = 0;
};

struct BatchIssue {
  std::int32_t recordNumber = 0;
  std::string name;  // the list name without trailing spaces, fit for a message
  std::string reason;
};

struct BatchSummary {
  std::int32_t written = 0;
  std::vector<BatchIssue> noConvertedForm;  // a kind with no converted form: nothing written
  std::vector<BatchIssue> refusedNames;     // no plain file name, or a file of the archive set
  std::vector<BatchIssue> failed;           // reads or writes that failed
  // The export folder itself took no more files (no permission, a read-only or
  // full disk, the folder gone): the batch stopped at the first failure, which
  // is the last of failed, and this says why no file can be written there.
  std::optional<std::string> folderFailure;
  bool stoppedEarly = false;  // the index shrank or went away during a yield
  bool stopped = false;       // a yield said the program is ending

  std::size_t skipped() const { return noConvertedForm.size() + refusedNames.size(); }
};

// EXTRACT ALL with a mode. Asks BrowseForFolder, proposing state.exportFolder, and stores the
// answer in state.exportFolder; one character or none sets Label5 empty and ends.
// Then, for each record 1 to n (n the count at the start): the record is exported
// when it passes the filter and its name is a plain file name, then the loop
// yields and shows the progress in Label5; Label5 ends empty. index, archiveFolder
// and state are read afresh for each record, so the window passes its own
// members: a command run during a yield affects the rest of the batch, and the
// loop stops when the index no longer holds the next record.
BatchSummary ExtractAll(std::int32_t mode, const TextureIndex& index,
                        const std::filesystem::path& archiveFolder, BatchExportState& state,
                        Dialogs& dialogs, WindowServices& services);

// EXTRACT ALL as PNG: ExtractAll with ExportPng, each file named after the
// list name without its extension, followed by .png (1.dds becomes 1.png).
BatchSummary ExtractAllAsPng(std::int32_t mode, const TextureIndex& index,
                             const std::filesystem::path& archiveFolder, BatchExportState& state,
                             Dialogs& dialogs, WindowServices& services);

// EXTRACT ALL AS RAW: the same with every record and ExportRaw.
BatchSummary ExtractAllAsRaw(const TextureIndex& index, const std::filesystem::path& archiveFolder,
                             BatchExportState& state, Dialogs& dialogs, WindowServices& services);

// "Extracting", CR LF, " ", 100 / count * handled rounded half up with at least
// three digits, "%".
std::string ProgressText(std::int32_t handled, std::int32_t count);

// Why a name from the index cannot be a file in the export folder (empty, "."
// or "..", a '/', '\\' or ':', a control character), or nothing when it can.
std::optional<std::string> RefusalOfFileName(std::string_view name);

}  // namespace sarkvane
