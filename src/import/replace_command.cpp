/*
 * Turns the selected list line into a record number, asks the user for a file of the kind that
 * record takes, and leaves the checking, writing and reporting to ReplaceTexture.
 */
#include "import/replace_command.h"

#include "index/archive_set.h"

namespace sarkvane {

void ReplaceCommand(TextureIndex& index, const std::filesystem::path& archiveFolder,
                    int selectedPosition, Dialogs& dialogs, WindowServices& services) {
  if (selectedPosition < 0 || selectedPosition >= index.count()) return;
  const std::int32_t recordNumber = selectedPosition + 1;  // list line p shows record p + 1
  const std::filesystem::path source =
      dialogs.OpenFileOfType(ReplaceSourceKind(index.record(recordNumber)));
  if (!IsLongerThan(source, 1)) return;  // cancelled
  ReplaceTexture(index, ArchivePathOf(archiveFolder), recordNumber, source, services);
}

}  // namespace sarkvane
