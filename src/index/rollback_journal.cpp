#include "index/rollback_journal.h"

namespace sarkvane {

std::filesystem::path journalPath(const std::filesystem::path& archivePath) {
  return std::filesystem::path(archivePath).replace_extension(".journal");
}

bool RollBackLeftoverJournal(const std::filesystem::path&, WindowServices&) { return true; }

}  // namespace sarkvane
