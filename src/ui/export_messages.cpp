/*
 * Turns export results and a record's info into text for message boxes and the info panel, holding
 * no state. The failure texts come back empty when there is nothing to tell, so a caller shows a
 * box only when a text exists. Lines are joined with CR LF, and the icon is picked separately from
 * the same summary.
 */
#include "ui/export_messages.h"

#include <vector>

#include "index/info_text.h"

namespace sarkvane {
namespace {

// The records a summary names one by one; the rest are counted.
constexpr std::size_t kMostNamedRecords = 5;

std::string Counted(std::size_t count, const char* singular, const char* plural) {
  // Only 1 takes the singular, so 0 reads "0 files".
  return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

}  // namespace

// Escapes line by line, since PrintableText over the whole text would also see the CR LF breaks.
// Only lines that end in CR LF are copied: what follows the last break is left out.
std::string PrintableInfoText(const TextureRecord& record) {
  const std::string text = InfoText(record);
  std::string shown;
  for (std::size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    shown += PrintableText(std::string_view(text).substr(start, end - start)) + "\r\n";
  }
  return shown;
}

std::optional<std::string> ExportFailureText(std::string_view name, const ExportResult& result) {
  if (result.status == ExportStatus::kWritten) return std::nullopt;
  std::string text = PrintableText(name) + " was not exported: " + result.message + ".";
  if (result.status == ExportStatus::kNoConvertedForm) {
    text += "\r\nEXTRACT AS RAW writes it as it is stored.";
  }
  return text;
}

std::optional<std::string> BatchSummaryText(const BatchSummary& summary) {
  if (summary.folderFailure) {
    // One message for the folder: every record after the first would fail alike.
    return "No file can be written into the folder (" + *summary.folderFailure +
           "). The batch stopped there, with " +
           Counted(static_cast<std::size_t>(summary.written), "file", "files") + " written.";
  }
  const std::size_t notWritten = summary.skipped() + summary.failed.size();
  // A batch that stopped early gets a text even when no record was left out.
  if (notWritten == 0 && !summary.stoppedEarly) return std::nullopt;

  std::string text =
      Counted(static_cast<std::size_t>(summary.written), "file", "files") + " written";
  if (summary.skipped() > 0) text += ", " + std::to_string(summary.skipped()) + " skipped";
  if (!summary.failed.empty()) text += ", " + std::to_string(summary.failed.size()) + " failed";
  text += notWritten > 0 ? ":" : ".";

  // Failures first: they are what the user can do something about.
  struct Named {
    const std::vector<BatchIssue>& issues;
    const char* what;
  };
  // One count runs across the three groups, so the limit holds for them together: 4 failed and 3
  // skipped name all 4 failures and 1 skipped texture, then say "... and 2 more."
  std::size_t named = 0;
  for (const Named& group :
       {Named{summary.failed, "failed"}, Named{summary.refusedNames, "refused"},
        Named{summary.noConvertedForm, "skipped"}}) {
    for (const BatchIssue& issue : group.issues) {
      if (named == kMostNamedRecords) break;
      text += "\r\n" + issue.name + " (record " + std::to_string(issue.recordNumber) + ") " +
              group.what + ": " + issue.reason + ".";
      ++named;
    }
  }
  if (notWritten > named) text += "\r\n... and " + std::to_string(notWritten - named) + " more.";
  if (!summary.noConvertedForm.empty()) {
    text += "\r\nEXTRACT ALL AS RAW writes every texture as it is stored.";
  }
  if (summary.stoppedEarly) {
    text += "\r\nThe batch stopped early: the list changed while it ran.";
  }
  return text;
}

Icon BatchSummaryIcon(const BatchSummary& summary) {
  return summary.failed.empty() && summary.refusedNames.empty() ? Icon::kNone : Icon::kCritical;
}

}  // namespace sarkvane
