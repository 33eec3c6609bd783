// The system calls behind the machine key: where the user's own settings
// live, the system's random source, and owner-only files that are never
// reached through a link. Only src/common includes this.
#pragma once

#include <filesystem>

#include "common/bytes.h"

namespace sarkvane::platform {

// The user's own configuration folder: $XDG_CONFIG_HOME, else ~/.config
// (POSIX); the roaming application-data folder (Windows). Throws FileError
// when the user has none.
std::filesystem::path UserConfigFolder();

// Fills out from the system's random source. Throws FileError.
void FillRandom(MutableByteSpan out);

// Makes folder, and its parent when missing, readable by its owner only;
// refuses one that is a link, no folder, or not the user's. Throws FileError.
void MakePrivateFolder(const std::filesystem::path& folder);

// Reads the file at path, which must be a regular file (not a link) of
// exactly out.size() bytes owned by the user. False when nothing is there.
// Throws FileError saying why it cannot be used.
bool ReadPrivateFile(const std::filesystem::path& path, MutableByteSpan out);

// Writes bytes to a new owner-only file at temporary, flushed, and publishes
// it at target unless something is there already (never replacing it). False
// when another was there first; temporary is gone either way. Throws FileError.
bool PublishPrivateFile(const std::filesystem::path& temporary, const std::filesystem::path& target,
                        ByteSpan bytes);

}  // namespace sarkvane::platform
