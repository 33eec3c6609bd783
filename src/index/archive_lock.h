// The write lock of an archive set. Every write into the set's folder (a
// replacement, a cache save, a cache record update, rolling back a journal)
// holds it for its whole length, so that two programs never write at once;
// readers never take it and never wait.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "common/file_io.h"

namespace sarkvane {

// How long a writer waits for another one to finish before it gives up.
inline constexpr std::chrono::milliseconds kArchiveLockPatience{1500};

// The lock on the set whose part 000 is archivePath (the lock is taken on that
// file, which every set has). Null when another writer keeps it for longer than
// patience. Throws FileError when part 000 cannot be opened.
std::unique_ptr<FileLock> LockArchiveSet(const std::filesystem::path& archivePath,
                                         std::chrono::milliseconds patience = kArchiveLockPatience);

// What a writer says when it did not get the lock: nothing was written.
std::string ArchiveBusyMessage(const std::filesystem::path& archivePath);

}  // namespace sarkvane
