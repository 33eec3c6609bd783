/*
 * Turns the selected list line into a record number, asks for a source file and leaves every check
 * and write to ReplaceTexture.
 */
#include "import/replace_command.h"

#include "index/archive_set.h"

namespace sarkvane {

std::optional<ReplaceResult> ReplaceCommand(TextureIndex& index,
                                            const std::filesystem::path& archiveFolder,
                                            int selectedPosition, Dialogs& dialogs,
                                            WindowServices& services,
                                            std::filesystem::path* chosen) {
  // With three records, positions 0 to 2 pass; -1 and 3 end here, before any prompt.
  if (selectedPosition < 0 || selectedPosition >= index.count()) return std::nullopt;
  const std::int32_t recordNumber = selectedPosition + 1;  // list line p shows record p + 1
  const std::filesystem::path source =
      dialogs.OpenFileOfType(ReplaceSourceKind(index.record(recordNumber)));
  if (!IsLongerThan(source, 1)) return std::nullopt;  // cancelled
  // Set before the replacement runs, so the caller has the path even when it is refused.
  if (chosen != nullptr) *chosen = source;
  return ReplaceTexture(index, ArchivePathOf(archiveFolder), recordNumber, source, services);
}

}  // namespace sarkvane
