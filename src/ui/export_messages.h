// What the window tells the user after an export that did not write everything:
// a single export that failed, and the summary of a batch that skipped, refused
// or failed records. Texts in the core's form (CR LF line breaks), for ShowMessage.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "export/extract_commands.h"
#include "export/texture_export.h"
#include "index/texture_record.h"

namespace sarkvane {

// The info panel's text of record, each line's control characters shown as
// \xNN, as the command-line tool shows a type (format 21 stores the character 21).
std::string PrintableInfoText(const TextureRecord& record);

// Why the texture listed as name was not written; nothing when it was.
std::optional<std::string> ExportFailureText(std::string_view name, const ExportResult& result);

// "10 files written, 1 skipped." with the first few records not written and why;
// nothing when the batch wrote everything it was asked to.
std::optional<std::string> BatchSummaryText(const BatchSummary& summary);

// The batch summary's icon: critical when a record failed or was refused,
// none when textures were only skipped for want of a converted form.
Icon BatchSummaryIcon(const BatchSummary& summary);

}  // namespace sarkvane
