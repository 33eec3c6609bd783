// The journal reader and its rollback on any bytes found as bigfile.journal
// of a small set: the journal is refused and kept (the parts untouched),
// found torn and removed (untouched), or rolled back, and then the part
// holds the journal's old bytes in the regions it names, nothing else of it
// has changed, the cache has changed in the journal's slots alone, and the
// journal is gone.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>

#include "index/rollback_journal.h"
#include "state_file_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sarkvane;
  using namespace sarkvane::fuzzing;
  ScratchSet& set = Scratch();
  set.PutBack();
  const Bytes journal = FileOfInput(data, size, ArchiveSetPaths(set.archivePath()).part(0));
  const std::filesystem::path archive = set.archivePath();
  WriteBytes(ArchiveSetPaths(archive).journal(), journal);

  RollbackReport report;
  bool refused = false;
  try {
    report = RollBackJournal(archive);
  } catch (const std::exception&) {
    refused = true;
  }
  const Bytes part = ReadBytes(ArchiveSetPaths(archive).part(0));
  const Bytes cache = ReadBytes(ArchiveSetPaths(archive).cache());
  const bool journalLeft = std::filesystem::exists(ArchiveSetPaths(archive).journal());
  if (refused || report.kind != RollbackKind::kRolledBack) {
    if (part != set.part() || cache != set.cache()) std::abort();
    if (journalLeft != refused) std::abort();
    if (!refused && report.kind != RollbackKind::kTornRemoved) std::abort();
    return 0;
  }
  // Every entry's old bytes in its region, and nothing else changed; the
  // cache changed in the entries' slots alone.
  if (journalLeft || report.entries.empty()) std::abort();
  Bytes expectedPart = set.part(), expectedCache = set.cache();
  for (const JournalEntry& entry : report.entries) {
    // The part may have grown since the journal (its size then is no proof);
    // the region must still lie inside it.
    if (entry.part != 0) std::abort();
    if (entry.regionOffset > part.size() || entry.regionLength > part.size() - entry.regionOffset ||
        entry.oldBytesOffset > journal.size() ||
        entry.regionLength > journal.size() - entry.oldBytesOffset)
      std::abort();
    std::copy_n(journal.begin() + static_cast<std::ptrdiff_t>(entry.oldBytesOffset),
                entry.regionLength,
                expectedPart.begin() + static_cast<std::ptrdiff_t>(entry.regionOffset));
    if (report.cacheRestored) {
      const std::uint64_t slot = CacheRecordOffset(entry.recordNumber);
      if (slot + kCacheRecordSize > expectedCache.size()) std::abort();
      std::copy(entry.cacheRecord.begin(), entry.cacheRecord.end(),
                expectedCache.begin() + static_cast<std::ptrdiff_t>(slot));
    }
  }
  if (part != expectedPart || cache != expectedCache) std::abort();
  return 0;
}
