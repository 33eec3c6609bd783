#include "import/replacement_steps.h"

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <string>

#include "common/utf8_path.h"
#include "import/original_keeping.h"
#include "index/archive_set.h"
#include "index/index_cache.h"
#include "index/originals_store.h"
#include "index/resource_header.h"
#include "index/texture_room.h"

namespace sarkvane {
namespace {

// "a DXT1 texture of 32 x 16 with 1024 bytes of pixel data"
std::string DescribeResource(const FormatBytes& format, std::int32_t width, std::int32_t height,
                             std::int32_t length) {
  return "a " + DescribeFormat(format) + " texture of " + std::to_string(width) + " x " +
         std::to_string(height) + " with " + std::to_string(length) + " bytes of pixel data";
}

// A record's format as the user knows it: its type text for a "DXT" code (the
// number may be an older code's), otherwise its number.
FormatBytes CachedFormat(const TextureRecord& record) {
  if (!IsDxtFamily(record.type.view())) return FormatBytesOf(record.format);
  FormatBytes type{};
  std::copy_n(record.type.data(), type.size(), type.begin());
  return type;
}

// What the part holds at the record's place that the record does not say
// (empty when it describes it): writing there would hit other bytes.
std::string MismatchWithPart(RandomAccessFile& part, const TextureRecord& record,
                             const std::filesystem::path& archivePath) {
  const std::string partName = Utf8Of(ArchiveSetPaths(archivePath).part(record.part).filename());
  const std::string where = "byte " + std::to_string(record.headerPos) + " of " + partName;
  std::array<std::byte, kResourceMagic.size() + kResourceHeaderSize> bytes{};
  if (record.headerPos < 1 + static_cast<std::int32_t>(kResourceMagic.size()) ||
      part.ReadAt(HeaderOffset(record.headerPos) - kResourceMagic.size(), bytes) != bytes.size()) {
    return partName + " holds no resource header at byte " + std::to_string(record.headerPos);
  }
  if (!std::equal(kResourceMagic.begin(), kResourceMagic.end(), AsChars(bytes).begin())) {
    return "no \"PCD9\" comes before " + where;
  }
  ResourceHeader header;
  std::copy(bytes.begin() + kResourceMagic.size(), bytes.end(), header.bytes.begin());
  // After a DDS replacement a cache record may hold the previous DXT code in
  // format while the header holds the new one; its type text follows the header.
  const bool formatAgrees = header.format() == record.format ||
                            (IsDxtFamily(header.formatBytes()) && IsDxtFamily(record.type.view()));
  if (formatAgrees && MakeTypeText(header.formatBytes()) == record.type &&
      header.length() == record.length && header.width() == record.width &&
      header.height() == record.height) {
    return {};
  }
  return "the header at " + where + " describes " +
         DescribeResource(header.formatBytes(), header.width(), header.height(), header.length()) +
         ", the cache " +
         DescribeResource(CachedFormat(record), record.width, record.height, record.length);
}

}  // namespace

// Refuses a record that no longer describes what the part holds at its place:
// a game patch or a cache from another copy (then the cache must be rebuilt),
// or another program's replacement since this index was read (then the cache
// file has the record as it is now, and opening the folder again is enough).
void CheckRecordAgainstPart(RandomAccessFile& part, const TextureRecord& record,
                            std::int32_t recordNumber, const std::filesystem::path& archivePath) {
  const std::string problem = MismatchWithPart(part, record, archivePath);
  if (problem.empty()) return;
  const std::string number = std::to_string(recordNumber);
  const std::optional<TextureRecord> cached = ReadCacheRecord(archivePath, recordNumber);
  if (cached && *cached != record && MismatchWithPart(part, *cached, archivePath).empty()) {
    throw Refusal("Texture " + number +
                  " was changed by another program since the folder was "
                  "opened. Open the folder again, then replace it.");
  }
  throw Refusal("Record " + number + " of the cache no longer matches the archive: " + problem +
                ". To rebuild the cache, delete " +
                Utf8Of(ArchiveSetPaths(archivePath).cache().filename()) +
                " and open the folder again.");
}

namespace {

// The room the part has for the record's pixel data; refuses a write that
// would not fit in it. The record's capacity comes from a file (the cache, or
// a journal or original that put its record there): the part has the last word.
TextureRoom CheckRoomInPart(RandomAccessFile& part, const TextureRecord& record,
                            std::int64_t dataSize, std::int32_t recordNumber,
                            const std::filesystem::path& path) {
  const TextureRoom room = RoomInPart(part, record.headerPos, record.length, record.capacity);
  if (dataSize <= room.bytes) return room;
  const std::int64_t end = static_cast<std::int64_t>(record.headerPos) - 1 +
                           static_cast<std::int64_t>(kResourceHeaderSize) + dataSize;
  const std::string start = "Record " + std::to_string(recordNumber) + " with " +
                            std::to_string(dataSize) + " bytes of pixel data would reach to byte " +
                            std::to_string(end) + " of " + Utf8Of(path);
  if (room.limit == TextureRoom::Limit::kPartEnd) {
    throw Refusal(start + ", which is " + std::to_string(room.limitPosition - 1) +
                  " bytes long; a replacement never makes a part longer.");
  }
  throw Refusal(start + ", over the next resource header, whose \"PCD9\" begins at byte " +
                std::to_string(room.limitPosition) + ": the texture has room for " +
                std::to_string(room.bytes) + " bytes there, not the " +
                std::to_string(record.capacity) +
                " the cache gives it. To rebuild the cache, delete " +
                Utf8Of(ArchiveSetPaths(path).cache().filename()) + " and open the folder again.");
}

// The header goes in whole, in one write (its unchanged bytes are written as
// they are), so that an interrupted write leaves it old or new, never a mix
// that the journal could not tell from another program's change.
// The caller flushes the part.
void WritePlan(RandomAccessFile& part, const Replacement& plan, std::uint64_t headerOffset) {
  part.WriteAt(headerOffset, plan.header.bytes);
  part.WriteAt(headerOffset + header_offset::kPixelData, plan.pixelData);
}

// A failure to keep originals, before anything was written.
std::string CannotKeepMessage(const std::filesystem::path& archivePath, const std::string& what,
                              const std::exception& failure) {
  return "Cannot keep the " + what + " in " + Utf8Of(ArchiveSetPaths(archivePath).originals()) +
         ": " + Sentence(failure.what()) + " Nothing was written.";
}

// The old bytes back from the journal after a failed change, and what to tell.
std::string PutBackMessage(const std::filesystem::path& archivePath,
                           const std::exception& failure) {
  const std::string journalName = Utf8Of(ArchiveSetPaths(archivePath).journal().filename());
  RollbackReport report;
  try {
    report = RollBackJournal(archivePath);
  } catch (const std::exception& putBackFailure) {
    return Sentence(failure.what()) + " Writing the old bytes back failed too (" +
           putBackFailure.what() + "): " + journalName +
           " keeps them, and the next opening of the folder writes them back.";
  }
  if (report.kind != RollbackKind::kRolledBack) {
    return Sentence(failure.what()) + " The journal " + journalName +
           " that held the old bytes is gone, so they could not be written back.";
  }
  return Sentence(failure.what()) +
         " The old bytes were written back: the archive set is as it was.";
}

}  // namespace

std::string TouchedNote(const std::vector<std::int32_t>& touched) {
  if (touched.empty()) return {};
  return "The new data reaches over " + NameTextures(touched) +
         " as well (the textures overlap); the original of each was kept, so restoring them "
         "gives every byte back.";
}

std::string Sentence(std::string text) {
  if (!text.empty() && text.back() != '.') text += '.';
  return text;
}

std::string NameStem(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return std::string(dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot));
}

Replacement PlanAgainstPart(RandomAccessFile& part, const TextureRecord& record,
                            std::int32_t recordNumber, const std::filesystem::path& archivePath,
                            const LoadedSource& source) {
  CheckRecordAgainstPart(part, record, recordNumber, archivePath);
  const TextureRoom room = CheckRoomInPart(part, record, source.dataSize, recordNumber,
                                           ArchiveSetPaths(archivePath).part(record.part));
  Replacement plan =
      PlanReplacement(source.layout, source.bytes, ReadResourceHeader(part, record.headerPos));
  plan.room = room.bytes;
  return plan;
}

Result<Committed> ChangeJournaled(const std::filesystem::path& archivePath, RandomAccessFile& part,
                                  const JournalEntry& entry, const NewBytes& newBytes,
                                  const std::function<void()>& change,
                                  const std::function<void()>& undo) {
  return ChangeJournaled(archivePath, {{entry, &part, newBytes}}, change, undo);
}

Result<Committed> ChangeJournaled(const std::filesystem::path& archivePath,
                                  const std::vector<JournaledWrite>& writes,
                                  const std::function<void()>& change,
                                  const std::function<void()>& undo) {
  try {
    WritePackJournal(archivePath, writes);
  } catch (const std::exception& failure) {
    return Failure{Sentence(failure.what()) + " Nothing was written."};
  }
  // Removing the journal is what makes the change stand.
  const std::filesystem::path journal = ArchiveSetPaths(archivePath).journal();
  try {
    change();
    RemoveFile(journal);
  } catch (const std::exception& failure) {
    undo();
    return Failure{PutBackMessage(archivePath, failure)};
  }
  try {
    FlushFolder(journal.parent_path());
  } catch (const std::exception& failure) {
    const bool one = writes.size() == 1;
    return Committed{std::string(one ? "The texture was" : "The textures were") + " written, but " +
                     Sentence(failure.what()) +
                     " Should the system stop before it writes the folder out, the next opening "
                     "of the folder puts " +
                     (one ? "the texture back as it was" : "the textures back as they were") +
                     " before."};
  }
  return Committed{};
}

Result<std::vector<std::int32_t>> KeepOriginalsFor(const TextureIndex& index,
                                                   const std::filesystem::path& archivePath,
                                                   std::int32_t recordNumber,
                                                   RandomAccessFile& part, const Replacement& plan,
                                                   DurableBatch* batch) {
  const TextureRecord& record = index.record(recordNumber);
  const PlannedWrite write{
      record.part, HeaderOffset(record.headerPos), {ByteSpan(plan.header.bytes), plan.pixelData}};
  try {
    return GuardOriginals(index, archivePath, part, recordNumber, true, write, batch);
  } catch (const Refusal&) {
    throw;
  } catch (const std::exception& failure) {
    return Failure{CannotKeepMessage(archivePath, "texture's original", failure)};
  }
}

Result<Committed> CommitReplacements(TextureIndex& index, const std::filesystem::path& archivePath,
                                     const std::vector<PackedReplacement>& pack,
                                     DurableBatch* originals) {
  if (originals) {
    // The originals and their states are whole on the disk before the journal
    // that lets the parts be written: flushed together, however many they are.
    try {
      originals->Flush();
    } catch (const std::exception& failure) {
      return Failure{CannotKeepMessage(
          archivePath, pack.size() == 1 ? "texture's original" : "textures' originals", failure)};
    }
  }
  std::vector<JournaledWrite> writes;
  std::vector<TextureRecord> oldRecords;
  std::vector<std::int32_t> recordNumbers;
  for (const PackedReplacement& texture : pack) {
    const TextureRecord& record = index.record(texture.recordNumber);
    oldRecords.push_back(record);
    recordNumbers.push_back(texture.recordNumber);
    JournaledWrite write;
    write.entry.part = record.part;
    write.entry.partSize = texture.part->Size();
    write.entry.regionOffset = HeaderOffset(record.headerPos);
    write.entry.regionLength = kResourceHeaderSize + texture.plan->pixelData.size();
    write.entry.recordNumber = texture.recordNumber;
    EncodeCacheRecord(record, write.entry.cacheRecord);
    write.part = texture.part;
    const Replacement& plan = *texture.plan;
    write.newBytes = [&plan](const std::function<void(ByteSpan)>& take) {
      take(plan.header.bytes);
      take(plan.pixelData);
    };
    writes.push_back(std::move(write));
  }
  return ChangeJournaled(
      archivePath, writes,
      [&] {
        // Each part and the cache are flushed once, however many textures the pack holds.
        std::vector<RandomAccessFile*> parts;
        for (std::size_t i = 0; i < pack.size(); ++i) {
          WritePlan(*pack[i].part, *pack[i].plan, writes[i].entry.regionOffset);
          if (std::find(parts.begin(), parts.end(), pack[i].part) == parts.end()) {
            parts.push_back(pack[i].part);
          }
        }
        for (RandomAccessFile* part : parts) part->Flush();
        for (const PackedReplacement& texture : pack) {
          ApplyHeaderToRecord(texture.plan->header, index.record(texture.recordNumber));
        }
        WriteCacheRecords(archivePath, index, recordNumbers);
      },
      [&] {
        for (std::size_t i = 0; i < pack.size(); ++i) {
          index.record(pack[i].recordNumber) = oldRecords[i];
        }
      });
}

Result<Committed> WriteReplacement(TextureIndex& index, const std::filesystem::path& archivePath,
                                   std::int32_t recordNumber, RandomAccessFile& part,
                                   const Replacement& plan, std::vector<std::int32_t>* touched) {
  const Result<std::vector<std::int32_t>> others =
      KeepOriginalsFor(index, archivePath, recordNumber, part, plan);
  if (!others) return Failure{others.failure()};
  if (touched) *touched = *others;
  return CommitReplacements(index, archivePath, {{recordNumber, &part, &plan}});
}

}  // namespace sarkvane
