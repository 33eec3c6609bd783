// A texture pack matched to the set by content: each file of the pack goes to
// the one texture whose original hashes as the manifest says (its kept
// original when it has one, else its bytes as they stand), whatever its number
// or part, so that a pack made on one install applies to another.
#pragma once

#include <filesystem>
#include <optional>

#include "import/pack_manifest.h"
#include "import/replace_all.h"
#include "index/texture_record.h"
#include "index/window_services.h"

namespace sarkvane {

// The lines say, for each file of the pack, the texture it goes to or why it
// goes nowhere: its original is not in the set or is there more than once,
// another file of the pack goes to the same texture, the file's hash is not the
// manifest's (refused), or the texture holds the pack's picture already.
// Hashing the set is the long part: it shows its progress and yields after
// each texture it hashes; none when a yield said to stop. Throws FileError
// when a part cannot be read.
std::optional<FolderMatch> MatchPack(const TextureIndex& index,
                                     const std::filesystem::path& archivePath,
                                     const std::filesystem::path& packFolder,
                                     const PackManifest& manifest, WindowServices& services);

}  // namespace sarkvane
