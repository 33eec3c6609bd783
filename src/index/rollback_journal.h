// The rollback journal of the archive set: bigfile.journal beside the parts.
// Before a replacement changes the first byte of a part, it writes the old
// bytes of every region it will change (and their places) to the journal and
// flushes it; the journal is deleted only once the part and the cache are
// flushed. A journal found at any later opening is therefore the trace of a
// write that did not finish, and rolling it back restores the set byte for byte.
#pragma once

#include <filesystem>

#include "common/window_services.h"

namespace sarkvane {

// archivePath with its extension replaced by "journal".
std::filesystem::path journalPath(const std::filesystem::path& archivePath);

// Rolls back a leftover journal of the set, under the set's write lock, and
// says so in one message. A journal whose writer still holds the lock is live
// and left alone. Returns false (reported) when a journal was there but could
// not be rolled back: the set must not be opened as if it were whole.
bool RollBackLeftoverJournal(const std::filesystem::path& archivePath, WindowServices& services);

}  // namespace sarkvane
