// The REPLACE command: asks for a file of the selected entry's kind, replaces the
// texture from it and then rewrites the entry's record in the cache.
#pragma once

#include <cstdint>
#include <filesystem>

#include "common/window_services.h"
#include "import/replace_texture.h"
#include "index/texture_record.h"

namespace sarkvane {

struct ReplaceResult {
  ReplaceOutcome outcome = ReplaceOutcome::kRefused;
  bool cacheWritten = false;
};

// ReplaceTexture of record recordNumber, then updatecache for that record
// whatever came of it, so that the cache holds the record as it now stands.
// A record number the index does not hold does nothing.
ReplaceResult ReplaceAndUpdateCache(TextureIndex& index, const std::filesystem::path& archiveFolder,
                                    std::int32_t recordNumber,
                                    const std::filesystem::path& sourcePath,
                                    WindowServices& services);

// REPLACE for the list line at selectedPosition (-1 when none is selected):
// nothing without a selected record; stops without writing anything when the
// file prompt is cancelled.
void ReplaceCommand(TextureIndex& index, const std::filesystem::path& archiveFolder,
                    int selectedPosition, Dialogs& dialogs, WindowServices& services);

}  // namespace sarkvane
