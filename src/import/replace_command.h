// The REPLACE command: asks for a file of the selected entry's kind and
// replaces the texture from it, the entry's cache record with it.
#pragma once

#include <filesystem>
#include <optional>

#include "import/replace_texture.h"
#include "index/texture_record.h"
#include "index/window_services.h"

namespace sarkvane {

// REPLACE for the list line at selectedPosition (-1 when none is selected):
// nothing without a selected record; stops without writing anything when the
// file prompt is cancelled. Returns what the replacement did and says, or
// nothing when none was tried; chosen, when given, is set to the file chosen.
std::optional<ReplaceResult> ReplaceCommand(TextureIndex& index,
                                            const std::filesystem::path& archiveFolder,
                                            int selectedPosition, Dialogs& dialogs,
                                            WindowServices& services,
                                            std::filesystem::path* chosen = nullptr);

}  // namespace sarkvane
