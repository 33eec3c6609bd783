/*
 * Puts textures back from the originals store: the kept bytes go over the texture's region of the
 * part, the cache record kept with them returns to the index and the cache, and then the entry
 * leaves the store. RestoreOriginal and RestoreAllOriginals prepare the set through BeginWriting,
 * which fills in the lock they hold, and pass each texture to RestoreLocked, which does its checks
 * before the journaled write. Refusals come back as results, while WriteFailure travels up as an
 * exception so that a run over many textures can stop there. ChangedTextures compares without
 * writing and takes no lock of its own.
 */
#include "import/restore_original.h"

#include <exception>
#include <map>
#include <memory>
#include <optional>

#include "common/file_io.h"
#include "common/machine_key.h"
#include "common/utf8_path.h"
#include "import/original_keeping.h"
#include "import/replacement_plan.h"
#include "import/replacement_steps.h"
#include "index/archive_lock.h"
#include "index/archive_set.h"
#include "index/index_cache.h"
#include "index/originals_store.h"
#include "index/resource_header.h"
#include "index/rollback_journal.h"
#include "index/texture_room.h"

namespace sarkvane {
namespace {

// RestoreAllOriginals passes 0 as recordNumber for a problem that came before it tried a texture.
RestoreResult Problem(RestoreOutcome outcome, std::int32_t recordNumber, std::string message) {
  return {outcome, recordNumber, std::move(message)};
}

std::string StoreName(const std::filesystem::path& archivePath) {
  return Utf8Of(ArchiveSetPaths(archivePath).originals().filename());
}

// For a caller that holds the write lock. Throws WriteFailure.
RestoreResult RestoreLocked(TextureIndex& index, const std::filesystem::path& archivePath,
                            std::int32_t recordNumber, WindowServices& services) {
  const std::string number = std::to_string(recordNumber);
  std::optional<JournalEntry> kept;
  try {
    // Two bad cases are told apart here. An exception means an entry that cannot be used, which is
    // refused and left in the store; an empty result means there is no whole entry, which is
    // handled below.
    kept = ReadKeptOriginal(archivePath, recordNumber);
  } catch (const std::exception& error) {
    return Problem(RestoreOutcome::kRefused, recordNumber,
                   "The kept original of texture " + number +
                       " cannot be used: " + Sentence(error.what()) + " Nothing was written.");
  }
  if (!kept) {
    // A torn entry was being kept when a crash came, before the texture was
    // touched: there is no original to put back, and it is discarded.
    try {
      ForgetOriginal(archivePath, recordNumber);
    } catch (const std::exception&) {
      // It stays torn, and is never trusted.
    }
    return Problem(RestoreOutcome::kNoOriginal, recordNumber,
                   "Texture " + number + " has no kept original.");
  }
  // Ends the refusals that concern the kept entry itself. Such an entry stays in the store and
  // would be met again on the next try, so the message names the file to delete.
  const std::string letGo = " To let go of it, delete " +
                            Utf8Of(ArchiveSetPaths(archivePath).keptOriginal(recordNumber)) +
                            ". Nothing was written.";
  // Entries are found by record number, and a number can outlive the list it came from, so this is
  // settled before the index is asked for the record.
  if (!index.holds(recordNumber)) {
    return Problem(RestoreOutcome::kRefused, recordNumber,
                   StoreName(archivePath) + " keeps an original of texture " + number +
                       ", but the list has no such texture." + letGo);
  }
  // A reference into the index, not a copy: the assignments in the two callbacks below change the
  // index itself.
  TextureRecord& record = index.record(recordNumber);
  const TextureRecord keptRecord = DecodeCacheRecord(kept->cacheRecord);
  // Both halves of the entry have to name the texture's place. The bytes are written by the
  // entry's own part and offset, while the index and the cache take the record kept inside it; if
  // one of them pointed elsewhere, the list would describe a place that was not restored.
  if (keptRecord.part != record.part || keptRecord.headerPos != record.headerPos ||
      kept->part != record.part || kept->regionOffset != HeaderOffset(record.headerPos)) {
    return Problem(RestoreOutcome::kRefused, recordNumber,
                   "The kept original of texture " + number +
                       " belongs to another place in the archive than the texture the list "
                       "names so (the cache was rebuilt since)." +
                       letGo);
  }
  try {
    const auto part = OpenPartForWriting(archivePath, kept->part);
    const std::string partName = Utf8Of(ArchiveSetPaths(archivePath).part(kept->part).filename());
    // A part that grew after the room (a game update appending to it) still
    // holds the texture where it was; one that was cut no longer does.
    if (part->Size() < kept->regionOffset + kept->regionLength) {
      return Problem(RestoreOutcome::kRefused, recordNumber,
                     partName + " is " + std::to_string(part->Size()) +
                         " bytes long, too short for the original of texture " + number +
                         ", which was kept up to byte " +
                         std::to_string(kept->regionOffset + kept->regionLength) +
                         ": the game's files changed since." + letGo);
    }
    // An original covers its texture's room and nothing more, whatever its own
    // record says. Ours (signed with this computer's key) may claim the room
    // its kept header gave; any other is bounded by what the part itself
    // gives now: the header there and the next "PCD9" or the part's end.
    const bool vouched = OriginalIsVouchedFor(archivePath, *kept);
    // Signed on purpose: a region shorter than a header gives a negative count, where unsigned
    // arithmetic would wrap to a huge one. With the 20-byte header, a region of 1044 bytes holds
    // 1024 of pixel data.
    const std::int64_t keptPixels = static_cast<std::int64_t>(kept->regionLength) -
                                    static_cast<std::int64_t>(kResourceHeaderSize);
    // The header in the part may be a replacement's, with a smaller length than the original had.
    // For a signed entry the larger length counts: 1024 in the part and 4096 in the kept record
    // pass 4096 to RoomInPart.
    const std::int64_t declared = ReadResourceHeader(*part, record.headerPos).length();
    const TextureRoom room =
        vouched
            ? RoomInPart(*part, record.headerPos,
                         std::max(declared, std::int64_t{keptRecord.length}), record.capacity)
            : RoomInPart(*part, record.headerPos, declared, std::max<std::int64_t>(keptPixels, 0));
    if (keptPixels > room.bytes) {
      return Problem(RestoreOutcome::kRefused, recordNumber,
                     "The kept original of texture " + number + " holds " +
                         std::to_string(keptPixels) +
                         " bytes of pixel data, but the texture has "
                         "room for " +
                         std::to_string(room.bytes) + " in " + partName +
                         ": it is not the texture's original, and it is not written." + letGo);
    }
    const std::string why = WhyOriginalIsNotOurs(archivePath, *kept, *part);
    // A reason against a signed entry refuses it without a question; an unsigned one is left to
    // the user's answer below.
    if (vouched && !why.empty()) {
      return Problem(
          RestoreOutcome::kRefused, recordNumber,
          "The kept original of texture " + number + " cannot be used: " + why + "." + letGo);
    }
    // The question is put only when something would be written. An unsigned entry that matches
    // what is there already goes straight on to being dropped from the store.
    if (!vouched && DiffersFromKeptOriginal(archivePath, *kept, record, *part)) {
      // Only the user can vouch for an original this computer did not sign.
      const std::string origin =
          KeptByAnEarlierRelease(*kept)
              ? " was kept by an earlier release, which did not sign what it kept, so it cannot "
                "be told from one that another program put there"
              : " is not signed with this computer's key: it was kept on another computer (the "
                "set was copied or moved here since), or another program put it there";
      // Anything but a plain yes counts as a refusal, and the entry stays in the store.
      if (services.ShowMessage("The kept original of texture " + number + origin +
                                   ". Write it back only if it was kept for this set. "
                                   "Write it back?",
                               Buttons::kYesNo, Icon::kNone) != Answer::kYes) {
        return Problem(RestoreOutcome::kRefused, recordNumber,
                       "The kept original of texture " + number + " was not written back: it" +
                           origin + "." + letGo);
      }
      // Vouched for, it is ours from now on.
      RecordWrittenState(archivePath, *kept,
                         {RegionChecksum(*part, *kept), RegionChecksum(*part, *kept)});
    }
    // Collects what the user should hear although the restore succeeded, such as overlapped
    // textures or an entry that could not be dropped. It travels as the message of a kRestored
    // result.
    std::string warning;
    // When nothing differs, for example because an earlier restore wrote the texture but could not
    // drop its entry, the write is skipped, the entry is dropped and the outcome is still
    // kRestored.
    if (DiffersFromKeptOriginal(archivePath, *kept, record, *part)) {
      // The originals of the textures it overlaps follow what it writes.
      Bytes keptBytes(static_cast<std::size_t>(kept->regionLength));
      // The region is gathered whole because the overlap check, the journal and the write loop all
      // take the same bytes. The offset counts from the start of the region, so each chunk lands
      // at its own place in the buffer.
      ForEachKeptOriginalBlock(archivePath, *kept, [&](std::uint64_t at, ByteSpan chunk) {
        std::copy(chunk.begin(), chunk.end(), keptBytes.begin() + static_cast<std::ptrdiff_t>(at));
      });
      // Holds a view of keptBytes, not a copy, so the buffer has to outlive it.
      const PlannedWrite write{kept->part, kept->regionOffset, {ByteSpan(keptBytes)}};
      std::vector<std::int32_t> touched;
      try {
        // Has to come before the journaled change: a Refusal then finds the part still untouched,
        // and the message can say that nothing was written.
        touched = GuardOriginals(index, archivePath, *part, recordNumber, false, write);
      } catch (const Refusal& refusal) {
        return Problem(RestoreOutcome::kRefused, recordNumber,
                       Sentence(refusal.what()) + " Nothing was written.");
      }
      if (!touched.empty()) {
        warning = "Restoring texture " + number + " wrote over " + NameTextures(touched) +
                  " as well (the textures overlap).";
      }
      // A copy, since its cache record is about to be replaced while kept must go on holding the
      // original's record for the change below.
      JournalEntry entry = *kept;
      // The cache's record as it is now is what a rollback puts back.
      const std::optional<TextureRecord> cached = ReadCacheRecord(archivePath, recordNumber);
      // When the cache yields no record, the one in the index stands in. Otherwise the journal
      // would carry the original's record, and a rollback would pair it with the replaced
      // texture's bytes.
      EncodeCacheRecord(cached ? *cached : record, entry.cacheRecord);
      // Taken by value before the change overwrites record. The undo callback restores only this
      // in-memory copy; the bytes on disk are put back by ChangeJournaled.
      const TextureRecord before = record;
      const std::string written = ChangeJournaled(
          archivePath, *part, entry,
          [&](const std::function<void(ByteSpan)>& take) { take(keptBytes); },
          [&] {
            // In the blocks the journal's segments are cut at.
            for (std::uint64_t at = 0; at < keptBytes.size();
                 at += journal_layout::kCopyBlockSize) {
              // The last block is whatever remains: if blocks were 100 bytes, a region of 250
              // would go out as 100, 100 and 50.
              part->WriteAt(kept->regionOffset + at,
                            ByteSpan(keptBytes).subspan(
                                at, std::min<std::uint64_t>(journal_layout::kCopyBlockSize,
                                                            keptBytes.size() - at)));
            }
            // The part is flushed before the index and the cache take the original's record, so
            // that neither describes bytes the part has yet to receive.
            part->Flush();
            record = keptRecord;
            // The kept record goes back into its slot byte for byte. If that is not possible,
            // WriteCacheRecord works from the index, which is why record is assigned first.
            if (!WriteCacheSlot(archivePath, recordNumber, kept->cacheRecord)) {
              WriteCacheRecord(archivePath, index, recordNumber);
            }
          },
          [&] { record = before; });
      if (!written.empty()) warning = written + (warning.empty() ? "" : " " + warning);
    }
    // Only once the texture is back for good: before, the original is still needed.
    try {
      ForgetOriginal(archivePath, recordNumber);
    } catch (const std::exception& error) {
      // The texture is already back, so this failure becomes a warning and does not change the
      // outcome.
      warning += (warning.empty() ? "" : " ") + std::string("Texture ") + number +
                 " was restored, but its kept original stays: " + Sentence(error.what());
    }
    return {RestoreOutcome::kRestored, recordNumber, warning};
  } catch (const WriteFailure&) {
    // Has to stand before the general handler, whose message claims that nothing was written.
    // After a failed change that may be untrue, and the failure's own text says what the archive
    // holds.
    throw;
  } catch (const std::exception& error) {
    return Problem(RestoreOutcome::kFailed, recordNumber,
                   Sentence(error.what()) + " Nothing was written.");
  }
}

// Takes the lock and rolls back a leftover journal; the problem when it cannot.
std::optional<std::string> BeginWriting(std::unique_ptr<FileLock>& lock,
                                        const std::filesystem::path& archivePath,
                                        WindowServices& services) {
  // The lock goes into the caller's pointer so that it outlives this call and covers the writes
  // that follow. An empty return value means that writing may begin.
  try {
    lock = LockArchiveSet(archivePath);
  } catch (const std::exception& error) {
    return Sentence(error.what()) + " Nothing was written.";
  }
  // A null lock means that someone else holds the set, unlike the exception above, which means
  // that locking itself failed.
  if (!lock) return ArchiveBusyMessage(archivePath);
  // RestoreLocked judges a kept original by its signature with this computer's key, so a problem
  // with the key ends the attempt before anything is changed.
  if (const std::string problem = MachineKeyProblem(); !problem.empty()) {
    return Sentence(problem) + " Nothing was written.";
  }
  // Comes after the lock because it writes to the set, and before any texture because the part may
  // hold half a change until the journal is rolled back.
  if (!RollBackAndReport(archivePath, services)) {
    return std::string("The leftover journal could not be rolled back. Nothing was written.");
  }
  return std::nullopt;
}

}  // namespace

// Looks for an entry before locking, so a texture without one costs neither a lock nor a rollback.
// That look proves little, so RestoreLocked reads the entry again under the lock.
RestoreResult RestoreOriginal(TextureIndex& index, const std::filesystem::path& archivePath,
                              std::int32_t recordNumber, WindowServices& services) {
  if (!HasKeptOriginal(archivePath, recordNumber)) {
    return Problem(RestoreOutcome::kNoOriginal, recordNumber,
                   "Texture " + std::to_string(recordNumber) + " has no kept original.");
  }
  std::unique_ptr<FileLock> lock;
  if (auto problem = BeginWriting(lock, archivePath, services)) {
    return Problem(RestoreOutcome::kRefused, recordNumber, *problem);
  }
  try {
    return RestoreLocked(index, archivePath, recordNumber, services);
  } catch (const WriteFailure& failure) {
    return Problem(RestoreOutcome::kFailed, recordNumber, failure.what());
  }
}

RestoreAllResult RestoreAllOriginals(TextureIndex& index, const std::filesystem::path& archivePath,
                                     WindowServices& services) {
  RestoreAllResult result;
  std::vector<std::int32_t> numbers;
  try {
    numbers = KeptOriginalNumbers(archivePath);
  } catch (const std::exception& error) {
    result.problems.push_back(Problem(RestoreOutcome::kFailed, 0, Sentence(error.what())));
    return result;
  }
  // With nothing kept, the set is neither locked nor rolled back.
  if (numbers.empty()) return result;
  std::unique_ptr<FileLock> lock;
  if (auto problem = BeginWriting(lock, archivePath, services)) {
    result.problems.push_back(Problem(RestoreOutcome::kRefused, 0, *problem));
    return result;
  }
  for (const std::int32_t n : numbers) {
    RestoreResult one;
    try {
      one = RestoreLocked(index, archivePath, n, services);
    } catch (const WriteFailure& failure) {
      result.problems.push_back(Problem(RestoreOutcome::kFailed, n, failure.what()));
      break;  // the disk refuses writes: the others wait for another try
    }
    // A texture can count as restored and also appear in problems, when it carries a warning. One
    // plain restore, one with a warning and one refusal give restored 2 and two problems.
    if (one.outcome == RestoreOutcome::kRestored) ++result.restored;
    if (one.outcome == RestoreOutcome::kNoOriginal) continue;  // a torn entry, discarded
    if (!one.message.empty()) result.problems.push_back(std::move(one));
  }
  return result;
}

std::vector<std::int32_t> ChangedTextures(const TextureIndex& index,
                                          const std::filesystem::path& archivePath,
                                          std::vector<std::string>& problems) {
  std::vector<std::int32_t> changed;
  // Parts are opened at first need and stay open until the function returns, so textures that
  // share a part share one file.
  std::map<std::int32_t, std::unique_ptr<RandomAccessFile>> parts;
  std::vector<std::int32_t> numbers;
  try {
    numbers = KeptOriginalNumbers(archivePath);
  } catch (const std::exception& error) {
    problems.push_back(Sentence(error.what()));
    return changed;
  }
  for (const std::int32_t n : numbers) {
    if (!index.holds(n)) continue;
    try {
      const std::optional<JournalEntry> kept = ReadKeptOriginal(archivePath, n);
      if (!kept) continue;  // torn: no original to differ from
      // A reference to the map's slot, which starts out null. If opening fails, the slot stays
      // null, so the next texture in that part tries again and reports its own problem.
      auto& part = parts[kept->part];
      if (!part) part = OpenFile(ArchiveSetPaths(archivePath).part(kept->part), OpenMode::kRead);
      if (DiffersFromKeptOriginal(archivePath, *kept, index.record(n), *part)) {
        changed.push_back(n);
      }
    } catch (const std::exception& error) {
      problems.push_back("The kept original of texture " + std::to_string(n) +
                         " cannot be read: " + Sentence(error.what()));
    }
  }
  return changed;
}

bool HasKeptOriginal(const std::filesystem::path& archivePath, std::int32_t recordNumber) {
  std::error_code error;
  // The link itself is examined, not its target, so a dangling link counts as an entry. So does a
  // path that cannot be examined for another reason than being absent; reading it later brings out
  // the cause.
  return std::filesystem::symlink_status(ArchiveSetPaths(archivePath).keptOriginal(recordNumber),
                                         error)
             .type() != std::filesystem::file_type::not_found;
}

}  // namespace sarkvane
