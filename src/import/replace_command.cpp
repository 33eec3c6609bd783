#include "import/replace_command.h"

#include "index/archive_set.h"
#include "index/index_cache.h"

namespace sarkvane {

ReplaceResult ReplaceAndUpdateCache(TextureIndex& index, const std::filesystem::path& archiveFolder,
                                    std::int32_t recordNumber,
                                    const std::filesystem::path& sourcePath,
                                    WindowServices& services) {
  if (!index.holds(recordNumber)) return {};
  const std::filesystem::path archivePath = ArchivePathOf(archiveFolder);
  ReplaceResult result;
  result.outcome = ReplaceTexture(index, archivePath, recordNumber, sourcePath, services);
  result.cacheWritten = updatecache(archivePath, index, recordNumber, services);
  return result;
}

void ReplaceCommand(TextureIndex& index, const std::filesystem::path& archiveFolder,
                    int selectedPosition, Dialogs& dialogs, WindowServices& services) {
  if (selectedPosition < 0 || selectedPosition >= index.count()) return;
  const std::int32_t recordNumber = selectedPosition + 1;  // list line p shows record p + 1
  const std::filesystem::path source =
      dialogs.OpenFileOfType(ReplaceSourceKind(index.record(recordNumber)));
  if (!IsLongerThan(source, 1)) return;  // cancelled
  ReplaceAndUpdateCache(index, archiveFolder, recordNumber, source, services);
}

}  // namespace sarkvane
