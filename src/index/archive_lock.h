// The lock of an archive set. Every write into the set's folder (a
// replacement, a cache save, a cache record update, rolling back a journal)
// holds it exclusively for its whole length, so that two programs never write
// at once; every read of a resource (an export, the preview, the viewer) holds
// it shared while it reads, so that it never sees a write half done.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "common/file_io.h"

namespace sarkvane {

// How long a writer waits for another one to finish before it gives up.
inline constexpr std::chrono::milliseconds kArchiveLockPatience{1500};

// The patience of every lock of a set taken without one of its own:
// kArchiveLockPatience, unless a ScopedArchiveLockPatience lives.
std::chrono::milliseconds ArchiveLockPatience();

// For tests: while it lives, a lock taken without a patience of its own waits
// this long instead, so that a test of giving up need not wait out the real
// patience. Not for overlapping use.
class ScopedArchiveLockPatience {
 public:
  explicit ScopedArchiveLockPatience(std::chrono::milliseconds patience);
  ~ScopedArchiveLockPatience();
  ScopedArchiveLockPatience(const ScopedArchiveLockPatience&) = delete;
  ScopedArchiveLockPatience& operator=(const ScopedArchiveLockPatience&) = delete;

 private:
  std::chrono::milliseconds previous_;
};

// The lock on the set whose part 000 is archivePath (the lock is taken on that
// file, which every set has). Null when another writer keeps it for longer than
// patience. Throws FileError when part 000 cannot be opened.
std::unique_ptr<FileLock> LockArchiveSet(
    const std::filesystem::path& archivePath,
    std::chrono::milliseconds patience = ArchiveLockPatience());

// The same lock shared, held by a reader while it lives. It waits for a writer
// as long as writers wait for each other; busy() when the writer kept the set
// longer. A set whose part 000 cannot be opened cannot be locked by a writer
// either, so there is nothing to wait for.
class ReadingLock {
 public:
  explicit ReadingLock(const std::filesystem::path& archivePath,
                       std::chrono::milliseconds patience = ArchiveLockPatience());
  bool busy() const { return busy_; }

 private:
  std::unique_ptr<FileLock> lock_;
  bool busy_ = false;
};

// Why a reader did not read: "the archive set in FOLDER is being changed by
// another program; try again when it has finished".
std::string ArchiveBusyReason(const std::filesystem::path& archivePath);

// What a writer says when it did not get the lock: nothing was written.
std::string ArchiveBusyMessage(const std::filesystem::path& archivePath);

}  // namespace sarkvane
