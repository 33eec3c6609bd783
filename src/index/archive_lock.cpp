/*
 * Takes the lock on an archive set, for a writer or shared among readers, and words the messages
 * for a set that is busy. The patience is one value for the whole process, which a
 * ScopedArchiveLockPatience replaces while it lives.
 */
#include "index/archive_lock.h"

#include <atomic>

#include "common/utf8_path.h"

namespace sarkvane {

namespace {
// Relaxed access is enough, as no other data is published through this number.
std::atomic<std::chrono::milliseconds::rep> patienceMilliseconds{kArchiveLockPatience.count()};
}  // namespace

std::chrono::milliseconds ArchiveLockPatience() {
  return std::chrono::milliseconds(patienceMilliseconds.load(std::memory_order_relaxed));
}

// Scopes have to end in reverse order of their start, since each puts back the value it found.
ScopedArchiveLockPatience::ScopedArchiveLockPatience(std::chrono::milliseconds patience)
    : previous_(ArchiveLockPatience()) {
  patienceMilliseconds.store(patience.count(), std::memory_order_relaxed);
}

ScopedArchiveLockPatience::~ScopedArchiveLockPatience() {
  patienceMilliseconds.store(previous_.count(), std::memory_order_relaxed);
}

std::unique_ptr<FileLock> LockArchiveSet(const std::filesystem::path& archivePath,
                                         std::chrono::milliseconds patience) {
  return FileLock::Acquire(archivePath, patience);
}

ReadingLock::ReadingLock(const std::filesystem::path& archivePath,
                         std::chrono::milliseconds patience) {
  // Only a null answer counts as busy. A FileError leaves lock_ empty and does not reach the
  // caller.
  try {
    lock_ = FileLock::Acquire(archivePath, patience, FileLock::Kind::kShared);
    busy_ = lock_ == nullptr;
  } catch (const FileError&) {
  }
}

// A clause for use inside a longer message; ArchiveBusyMessage is the full sentence, for use
// before any write.
std::string ArchiveBusyReason(const std::filesystem::path& archivePath) {
  return "the archive set in " + Utf8Of(archivePath.parent_path()) +
         " is being changed by another program; try again when it has finished";
}

std::string ArchiveBusyMessage(const std::filesystem::path& archivePath) {
  return "The archive set in " + Utf8Of(archivePath.parent_path()) +
         " is being changed by another program; try again when it has finished. Nothing was "
         "written.";
}

}  // namespace sarkvane
