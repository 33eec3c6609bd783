// What the two implementations of the file layer (POSIX and Win32) share with
// its portable part. Only src/common includes this.
#pragma once

#include <filesystem>
#include <string>

#include "common/file_io.h"

namespace sarkvane::platform {

// Calls the step hook, if any, before a step that changes the disk.
void BeforeStep(FileStep step);

// Six random characters for a temporary name, different in every process.
std::string RandomSuffix();

// Removes one registered path at once; called from a signal handler (POSIX)
// or a console event (Windows), so it must not allocate or lock.
void RemovePendingPathNow(const std::filesystem::path::value_type* path,
                          PendingPath::Kind kind) noexcept;

}  // namespace sarkvane::platform
