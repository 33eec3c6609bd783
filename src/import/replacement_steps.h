// The steps of a replacement, shared by REPLACE, the folder write-back and
// restoring originals: reading and checking a source (replacement_source.h),
// checking it against the part, and the journaled write under the set's write
// lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/file_io.h"
#include "common/result.h"
#include "import/replacement_plan.h"
#include "import/replacement_source.h"
#include "index/rollback_journal.h"
#include "index/texture_record.h"

namespace sarkvane {

// Refuses (throws Refusal) a record that no longer describes what part holds
// at its place, saying whether the cache must be rebuilt or the folder opened
// again.
void CheckRecordAgainstPart(RandomAccessFile& part, const TextureRecord& record,
                            std::int32_t recordNumber, const std::filesystem::path& archivePath);

// Checks the record against what part holds at its place and the room the
// part has, and plans the writes (a view into source). Throws Refusal.
Replacement PlanAgainstPart(RandomAccessFile& part, const TextureRecord& record,
                            std::int32_t recordNumber, const std::filesystem::path& archivePath,
                            const LoadedSource& source);

// A journaled change that stands. The note is set when the journal's removal
// may not be durable yet: should the system stop before it writes the folder
// out, the next opening puts the change back. A single replacement tells it as
// a failure, a pack as "Done, but ...".
struct Committed {
  std::string note;
};

// For a caller that holds the write lock: journals entry's region of part
// and the newBytes change will put there, calls change (which writes the part and the cache record
// and flushes them) and removes the journal. When change throws, undo runs (for what is held in
// memory) and the old bytes are written back; the failure says what the archive holds now.
Result<Committed> ChangeJournaled(const std::filesystem::path& archivePath, RandomAccessFile& part,
                                  const JournalEntry& entry, const NewBytes& newBytes,
                                  const std::function<void()>& change,
                                  const std::function<void()>& undo);

// The same for several regions under one journal (rolled back whole): the
// regions must not overlap.
Result<Committed> ChangeJournaled(const std::filesystem::path& archivePath,
                                  const std::vector<JournaledWrite>& writes,
                                  const std::function<void()>& change,
                                  const std::function<void()>& undo);

// For a caller that holds the write lock, before the texture is written: keeps
// the original of the texture and of every other one the write reaches
// (original_keeping.h). Returns the other textures written over, or fails
// when an original cannot be kept (the disk refuses writes: nothing written);
// throws Refusal (an original that is not ours: nothing written). With a
// batch, the originals are durable once CommitReplacements flushed it.
Result<std::vector<std::int32_t>> KeepOriginalsFor(const TextureIndex& index,
                                                   const std::filesystem::path& archivePath,
                                                   std::int32_t recordNumber,
                                                   RandomAccessFile& part, const Replacement& plan,
                                                   DurableBatch* batch = nullptr);

// One texture of a pack, its originals kept.
struct PackedReplacement {
  std::int32_t recordNumber = 0;
  RandomAccessFile* part = nullptr;
  const Replacement* plan = nullptr;
};

// For a caller that holds the write lock: makes the originals that
// KeepOriginalsFor kept into originals durable, then writes every texture of
// the pack (none overlapping another) under one journal, flushed once, then
// each part and the cache once, and the records into the index. A crash at
// any moment leaves the whole pack old or new. On failure the whole pack is
// as it was.
Result<Committed> CommitReplacements(TextureIndex& index, const std::filesystem::path& archivePath,
                                     const std::vector<PackedReplacement>& pack,
                                     DurableBatch* originals = nullptr);

// KeepOriginalsFor and CommitReplacements of a single texture; touched is set
// to the other textures written over. Throws Refusal (nothing written).
Result<Committed> WriteReplacement(TextureIndex& index, const std::filesystem::path& archivePath,
                                   std::int32_t recordNumber, RandomAccessFile& part,
                                   const Replacement& plan,
                                   std::vector<std::int32_t>* touched = nullptr);

// What to tell the user of a write that reached other textures; empty for none.
std::string TouchedNote(const std::vector<std::int32_t>& touched);

// A message ending with a full stop.
std::string Sentence(std::string text);

// A file name without its extension ("a.b.dds" -> "a.b"; ".dds" stays).
std::string NameStem(std::string_view name);

}  // namespace sarkvane
