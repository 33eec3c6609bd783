#include "import/replace_texture.h"

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <string>

#include "common/file_io.h"
#include "import/replacement_plan.h"
#include "import/replacement_source.h"
#include "index/archive_lock.h"
#include "index/archive_set.h"
#include "index/index_cache.h"
#include "index/resource_header.h"
#include "index/rollback_journal.h"

namespace sarkvane {
namespace {

std::string Sentence(std::string text) {
  if (!text.empty() && text.back() != '.') text += '.';
  return text;
}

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
  const std::string partName = partPath(archivePath, record.part).filename().string();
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
  // Caches of earlier versions kept the old code's number in format after a DDS
  // replacement; the type text followed the header there too.
  const bool formatAgrees =
      header.format() == record.format ||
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
    throw Refusal("Texture " + number + " was changed by another program since the folder was "
                  "opened. Open the folder again, then replace it.");
  }
  throw Refusal("Record " + number + " of the cache no longer matches the archive: " + problem +
                ". To rebuild the cache, delete " + cachePath(archivePath).filename().string() +
                " and open the folder again.");
}

// Refuses a write that would reach past the end of the part: a replacement
// never makes a part longer.
void CheckRoomInPart(std::uint64_t partSize, const TextureRecord& record, std::int64_t dataSize,
                     std::int32_t recordNumber, const std::filesystem::path& path) {
  const std::int64_t end = static_cast<std::int64_t>(record.headerPos) - 1 +
                           static_cast<std::int64_t>(kResourceHeaderSize) + dataSize;
  if (static_cast<std::uint64_t>(end) > partSize) {
    throw Refusal("Record " + std::to_string(recordNumber) + " with " + std::to_string(dataSize) +
                  " bytes of pixel data would reach to byte " + std::to_string(end) + " of " +
                  path.string() + ", which is " + std::to_string(partSize) +
                  " bytes long; a replacement never makes a part longer.");
  }
}

void WritePlan(RandomAccessFile& part, const Replacement& plan, std::uint64_t headerOffset) {
  const ByteSpan header = plan.header.bytes;
  for (const auto& [fieldOffset, size] : plan.fields) {
    part.WriteAt(headerOffset + fieldOffset, header.subspan(fieldOffset, size));
  }
  part.WriteAt(headerOffset + header_offset::kPixelData, plan.pixelData);
  part.Flush();
}

class Replacer {
 public:
  Replacer(TextureIndex& index, const std::filesystem::path& archivePath,
           std::int32_t recordNumber, WindowServices& services, const ReplaceOptions& options)
      : index_(index),
        archivePath_(archivePath),
        recordNumber_(recordNumber),
        services_(services),
        options_(options) {}

  ReplaceOutcome Run(const std::filesystem::path& sourcePath);

 private:
  ReplaceOutcome Error(const std::string& description) {
    services_.ShowMessage("Error: " + Sentence(description), Buttons::kOk, Icon::kCritical);
    return ReplaceOutcome::kFailed;
  }
  ReplaceOutcome Refused(const std::exception& why) {
    Error(Sentence(why.what()) + " Nothing was written.");
    return ReplaceOutcome::kRefused;
  }
  ReplaceOutcome WriteJournaled(RandomAccessFile& part, const Replacement& plan,
                                const std::string& note);
  ReplaceOutcome DryRunReport(const PreparedSource& source, const Replacement* plan,
                              ReplaceOutcome outcome);
  ReplaceOutcome PutBack(const std::exception& failure);

  TextureIndex& index_;
  const std::filesystem::path& archivePath_;
  std::int32_t recordNumber_;
  WindowServices& services_;
  ReplaceOptions options_;
};

ReplaceOutcome Replacer::Run(const std::filesystem::path& sourcePath) {
  TextureRecord& record = index_.record(recordNumber_);
  const std::int64_t capacity = record.capacity;
  try {
    const PreparedSource source = PrepareSource(record, sourcePath);
    if (source.tooLarge(capacity)) {
      if (options_.dryRun) return DryRunReport(source, nullptr, ReplaceOutcome::kTooLarge);
      services_.ShowMessage(
          "File is " + std::to_string(source.dataSize - capacity) + " bytes too large.",
          Buttons::kOk, Icon::kNone);
      return ReplaceOutcome::kTooLarge;
    }
    const std::filesystem::path partFile = partPath(archivePath_, record.part);
    if (options_.dryRun) {
      // The same checks against the part, read only: nothing is locked or rolled back.
      const auto part = OpenFile(partFile, OpenMode::kRead);
      CheckRecordAgainstPart(*part, record, recordNumber_, archivePath_);
      CheckRoomInPart(part->Size(), record, source.dataSize, recordNumber_, partFile);
      const Replacement plan = PlanReplacement(source.layout, source.file,
                                               ReadResourceHeader(*part, record.headerPos));
      return DryRunReport(source, &plan, ReplaceOutcome::kWouldReplace);
    }

    // From here to the end, no other program writes into the set.
    const auto lock = LockArchiveSet(archivePath_);
    if (!lock) {
      Error(ArchiveBusyMessage(archivePath_));  // it says that nothing was written
      return ReplaceOutcome::kRefused;
    }
    // A replacement that crashed since this index was read left its journal.
    if (!RollBackAndReport(archivePath_, services_)) return ReplaceOutcome::kRefused;

    const auto part = OpenFile(partFile, OpenMode::kReadWrite);
    CheckRecordAgainstPart(*part, record, recordNumber_, archivePath_);
    CheckRoomInPart(part->Size(), record, source.dataSize, recordNumber_, partFile);
    const Replacement plan =
        PlanReplacement(source.layout, source.file, ReadResourceHeader(*part, record.headerPos));

    if (source.dataSize < capacity) {
      const Answer answer = services_.ShowMessage(
          "File is " + std::to_string(capacity - source.dataSize) + " bytes smaller, continue?",
          Buttons::kYesNo, Icon::kNone);
      if (answer != Answer::kYes) return ReplaceOutcome::kDeclined;
    }
    return WriteJournaled(*part, plan, source.note);
  } catch (const Refusal& refusal) {
    return Refused(refusal);
  } catch (const std::exception& failure) {
    return Error(Sentence(failure.what()) + " Nothing was written.");
  }
}

// "Dry run: nothing was written." and a line each for the source, what would be
// written and the room it would go into.
ReplaceOutcome Replacer::DryRunReport(const PreparedSource& source, const Replacement* plan,
                                      ReplaceOutcome outcome) {
  const TextureRecord& record = index_.record(recordNumber_);
  std::string text = std::string(kDryRunMessageStart) + " nothing was written.\n";
  text += "Source: " + source.sourceText + (source.encoded ? ", encoded" : ", written as it is") + "\n";
  text += "Would write: ";
  if (plan) {
    const ResourceHeader& header = plan->header;
    const std::string format = source.layout == SourceLayout::kTga ? "32-bit BGRA"
                               : source.layout == SourceLayout::kDds
                                   ? std::string(header.formatBytes().data(), 4)
                                   : DescribeFormat(header.formatBytes());
    text += format + ", " + std::to_string(header.width()) + " x " +
            std::to_string(header.height()) + ", " + std::to_string(header.mipByte() + 1) +
            " mip levels, ";
  }
  text += std::to_string(source.dataSize) + " bytes of pixel data\n";
  const std::int64_t capacity = record.capacity;
  text += "Room: " + std::to_string(capacity) + " bytes: ";
  if (source.dataSize > capacity) {
    text += std::to_string(source.dataSize - capacity) + " bytes too large, it would be refused";
  } else if (source.dataSize < capacity) {
    text += std::to_string(capacity - source.dataSize) +
            " bytes to spare, the replacement would ask whether to continue";
  } else {
    text += "it fits exactly";
  }
  if (!source.note.empty()) text += "\n" + source.note;
  services_.ShowMessage(text, Buttons::kOk, Icon::kNone);
  return outcome;
}

// The journal first, then the part and the cache record; removing the journal
// is what makes the replacement stand.
ReplaceOutcome Replacer::WriteJournaled(RandomAccessFile& part, const Replacement& plan,
                                        const std::string& note) {
  TextureRecord& record = index_.record(recordNumber_);
  const TextureRecord oldRecord = record;
  JournalEntry entry;
  entry.part = record.part;
  entry.partSize = part.Size();
  entry.regionOffset = HeaderOffset(record.headerPos);
  entry.regionLength = kResourceHeaderSize + plan.pixelData.size();
  entry.recordNumber = recordNumber_;
  EncodeCacheRecord(oldRecord, entry.cacheRecord);
  try {
    WriteJournal(archivePath_, entry, part);
  } catch (const std::exception& failure) {
    return Error(Sentence(failure.what()) + " Nothing was written.");
  }

  const std::filesystem::path journal = journalPath(archivePath_);
  try {
    WritePlan(part, plan, entry.regionOffset);
    ApplyHeaderToRecord(plan.header, record);
    WriteCacheRecord(archivePath_, index_, recordNumber_);
    RemoveFile(journal);
  } catch (const std::exception& failure) {
    record = oldRecord;
    return PutBack(failure);
  }
  try {
    FlushFolder(journal.parent_path());
  } catch (const std::exception& failure) {
    return Error("The texture was replaced, but " + Sentence(failure.what()) +
                 " Should the system stop before it writes the folder out, the next opening "
                 "of the folder puts the old texture back.");
  }
  services_.ShowMessage(note.empty() ? std::string(kReplaceDoneMessage)
                                     : std::string(kReplaceDoneMessage) + " " + note,
                        Buttons::kOk, Icon::kNone);
  return ReplaceOutcome::kDone;
}

ReplaceOutcome Replacer::PutBack(const std::exception& failure) {
  const std::string journalName = journalPath(archivePath_).filename().string();
  RollbackReport report;
  try {
    report = RollBackJournal(archivePath_);
  } catch (const std::exception& putBackFailure) {
    return Error(Sentence(failure.what()) + " Writing the old bytes back failed too (" +
                 putBackFailure.what() + "): " + journalName +
                 " keeps them, and the next opening of the folder writes them back.");
  }
  if (report.kind != RollbackKind::kRolledBack) {
    return Error(Sentence(failure.what()) + " The journal " + journalName +
                 " that held the old bytes is gone, so they could not be written back.");
  }
  return Error(Sentence(failure.what()) +
               " The old bytes were written back: the archive set is as it was.");
}

}  // namespace

std::string_view ReplaceSourceKind(const TextureRecord& record) {
  if (record.format == kFormatBgra32) return "TGA";
  if (record.format == kFormatShp) return "SHP";
  if (IsDxtFamily(record.type.view())) return "DDS";
  return "RAW";
}

ReplaceOutcome ReplaceTexture(TextureIndex& index, const std::filesystem::path& archivePath,
                              std::int32_t recordNumber, const std::filesystem::path& sourcePath,
                              WindowServices& services, const ReplaceOptions& options) {
  if (!index.holds(recordNumber)) return ReplaceOutcome::kRefused;
  return Replacer(index, archivePath, recordNumber, services, options).Run(sourcePath);
}

}  // namespace sarkvane
