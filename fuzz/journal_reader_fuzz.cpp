// The journal reader and its rollback on any bytes found as bigfile.journal
// of a small set: the journal is refused and kept (the parts untouched),
// found torn and removed (untouched), or rolled back, and then the part
// holds the journal's old bytes in the region it names, nothing else of it
// has changed, the cache has changed in the journal's slot alone, and the
// journal is gone.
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
  const Bytes journal = FileOfInput(data, size, partPath(set.archivePath(), 0));
  const std::filesystem::path archive = set.archivePath();
  WriteBytes(journalPath(archive), journal);

  RollbackReport report;
  bool refused = false;
  try {
    report = RollBackJournal(archive);
  } catch (const std::exception&) {
    refused = true;
  }
  const Bytes part = ReadBytes(partPath(archive, 0));
  const Bytes cache = ReadBytes(cachePath(archive));
  const bool journalLeft = std::filesystem::exists(journalPath(archive));
  if (refused || report.kind != RollbackKind::kRolledBack) {
    if (part != set.part() || cache != set.cache()) std::abort();
    if (journalLeft != refused) std::abort();
    if (!refused && report.kind != RollbackKind::kTornRemoved) std::abort();
    return 0;
  }
  const JournalEntry& entry = report.entry;
  if (journalLeft || entry.part != 0 || entry.partSize != part.size()) std::abort();
  if (entry.regionOffset > part.size() || entry.regionLength > part.size() - entry.regionOffset)
    std::abort();
  RequireChangedOnlyWithin(set.part(), part, entry.regionOffset, entry.regionLength);
  for (std::uint64_t i = 0; i < entry.regionLength; ++i) {
    if (part[entry.regionOffset + i] != journal[journal_layout::kOldBytesOffset + i]) std::abort();
  }
  if (report.cacheRestored) {
    RequireChangedOnlyWithin(set.cache(), cache, CacheRecordOffset(entry.recordNumber),
                             kCacheRecordSize);
  } else if (cache != set.cache()) {
    std::abort();
  }
  return 0;
}
