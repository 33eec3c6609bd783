/*
 * Turns a folder argument into an opened archive set and reports on stderr what went wrong, so
 * that callers need only look at the returned bool. Both ways of opening refuse a path that is no
 * folder before they touch the set, then pass the outcome and the collected notices through one
 * shared step that prints the notices and decides success. The argument helpers stand on their
 * own.
 */
#include "cli/cli_common.h"

#include <iostream>

#include "common/utf8_path.h"
#include "index/archive_set.h"
#include "index/index_cache.h"

namespace sarkvane::cli {

namespace {

bool IsFolder(const std::filesystem::path& folder) {
  std::error_code error;
  if (std::filesystem::is_directory(folder, error)) return true;
  std::cerr << "Not a folder: " << Utf8Of(folder) << "\n";
  return false;
}

// Whether OPEN gave an index (or records), after telling what OPEN had to
// tell, and why not when it did not.
bool Opened(OpenOutcome outcome, const std::vector<Notice>& notices, TerminalServices& services) {
  // Notices come before the verdict, so they are shown after a successful open as well.
  for (const Notice& notice : notices) services.ShowMessage(notice.text, Buttons::kOk, notice.icon);
  switch (outcome) {
    case OpenOutcome::kLoaded:
    case OpenOutcome::kScanned: return true;
    case OpenOutcome::kDeclined:
      std::cerr << "No cache was created; nothing was opened.\n";
      return false;
    case OpenOutcome::kStopped:
    case OpenOutcome::kFailed: return false;
  }
  return false;
}

}  // namespace

bool OpenArchiveFolder(const std::filesystem::path& folder, TextureIndex& index,
                       TerminalServices& services) {
  if (!IsFolder(folder)) return false;
  const OpenedIndex opened = OpenIndex(ArchivePathOf(folder), index, services);
  return Opened(opened.outcome, opened.notices, services);
}

bool OpenArchiveRecords(const std::filesystem::path& folder, TextureIndex& index,
                        TerminalServices& services, std::optional<CacheImage>& cache) {
  if (!IsFolder(folder)) return false;
  OpenedRecords opened = OpenCachedRecords(ArchivePathOf(folder), index, services);
  // Handed over before the outcome is judged, so on failure the caller must go by the returned
  // bool, not by cache.
  cache = std::move(opened.cache);
  return Opened(opened.outcome, opened.notices, services);
}

CLI::Option* AddPathArgument(CLI::App& command, std::string name, std::filesystem::path& path,
                             std::string description) {
  // The parser keeps this reference and writes through it while parsing, so path must live until
  // then.
  return command.add_option_function<std::string>(
      std::move(name), [&path](const std::string& text) { path = PathFromUtf8(text); },
      std::move(description));
}

bool CheckRecordNumber(const TextureIndex& index, std::int32_t recordNumber) {
  if (index.holds(recordNumber)) return true;
  std::cerr << "No record " << recordNumber << ": the archive set holds records 1 to "
            << index.count() << ".\n";
  return false;
}

}  // namespace sarkvane::cli
