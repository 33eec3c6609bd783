// Puts textures back as they were before their first replacement, from the
// originals store, through the same lock and journal as a replacement. A
// restored texture's entry leaves the store: the archive holds it again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "index/texture_record.h"
#include "index/window_services.h"

namespace sarkvane {

enum class RestoreOutcome {
  kRestored,    // the part and the cache record are the kept original again
  kNoOriginal,  // the store keeps nothing for the texture: nothing written
  kRefused,     // the kept original or the set cannot be written now: nothing written
  kFailed,      // a write failed; the message says what the archive holds now
};

struct RestoreResult {
  RestoreOutcome outcome = RestoreOutcome::kRestored;
  std::int32_t recordNumber = 0;
  std::string message;  // why, for every outcome but kRestored; a warning may come with it
};

// Restores texture recordNumber. A leftover journal found on the way is rolled
// back and reported through services first.
RestoreResult RestoreOriginal(TextureIndex& index, const std::filesystem::path& archivePath,
                              std::int32_t recordNumber, WindowServices& services);

// Restores every kept original, under one lock, in record order; stops at the
// first failed write. The results of the textures that were not restored
// (and the warnings of those that were); restored counts them all.
struct RestoreAllResult {
  int restored = 0;
  std::vector<RestoreResult> problems;
};
RestoreAllResult RestoreAllOriginals(TextureIndex& index, const std::filesystem::path& archivePath,
                                     WindowServices& services);

// The records that differ from their kept original, in record order. Entries
// that cannot be read are reported in problems.
std::vector<std::int32_t> ChangedTextures(const TextureIndex& index,
                                          const std::filesystem::path& archivePath,
                                          std::vector<std::string>& problems);

// True when the store keeps an original of the texture (whole or not).
bool HasKeptOriginal(const std::filesystem::path& archivePath, std::int32_t recordNumber);

}  // namespace sarkvane
