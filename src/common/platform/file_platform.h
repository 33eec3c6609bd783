// What the two implementations of the file layer (POSIX and Win32) share with
// its portable part. Only src/common includes this.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <signal.h>
#endif

#include "common/file_io.h"

namespace sarkvane::platform {

// Calls the step hook, if any, before a step that changes the disk.
void BeforeStep(FileStep step);

// Calls the lock wait hook, if any, before a locker waits.
void BeforeLockWait();

// Tells the change recorder, if any, what a step did.
void Recorded(const FileChange& change);
inline void Recorded(FileChange::Kind kind, const std::filesystem::path& path,
                     std::uint64_t offset = 0, ByteSpan data = {},
                     const std::filesystem::path* to = nullptr) {
  Recorded(FileChange{kind, path, to, offset, data});
}

// Six random characters for a temporary name, different in every process.
std::string RandomSuffix();

// Writes data as the whole of a new file at path, created exclusively (never
// through a link), with no flush. Throws FileError.
void WriteNewFileUnflushed(const std::filesystem::path& path, ByteSpan data);

// The folder opened for FlushFilesTogether where the system flushes a whole
// file system (the flush then reports every failed write since it was
// opened); kNoNativeFile elsewhere or when it cannot be opened.
NativeFile OpenFileSystemOf(const std::filesystem::path& folder) noexcept;
void CloseFileSystem(NativeFile fileSystem) noexcept;

// Makes the written data of files durable, with one flush of the file system
// that holds folder (through fileSystem when it is open) where the system
// offers one, or one flush per file.
void FlushFilesTogether(NativeFile fileSystem, const std::filesystem::path& folder,
                        const std::vector<std::filesystem::path>& files);

// Renames the file at from over to (a link at to is replaced, not followed).
void RenameOver(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes one registered path at once; called from a signal handler (POSIX)
// or a console event (Windows), so it must not allocate or lock.
void RemovePendingPathNow(const std::filesystem::path::value_type* path,
                          PendingPath::Kind kind) noexcept;

// Holds this thread's interrupts off while it lives. POSIX blocks SIGINT,
// SIGTERM and SIGHUP on the thread and then restores its mask; a holder
// inside another changes nothing. Windows runs its handlers on a thread of
// their own, so nothing is held there.
class HeldInterrupts {
 public:
  HeldInterrupts() noexcept;
  ~HeldInterrupts();
  HeldInterrupts(const HeldInterrupts&) = delete;
  HeldInterrupts& operator=(const HeldInterrupts&) = delete;

#if !defined(_WIN32)
 private:
  bool outermost_ = false;
  sigset_t saved_;
#endif
};

}  // namespace sarkvane::platform
