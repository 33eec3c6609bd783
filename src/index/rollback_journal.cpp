#include "index/rollback_journal.h"

#include <algorithm>
#include <exception>
#include <string>

#include "common/format_error.h"
#include "index/archive_lock.h"
#include "index/archive_set.h"

namespace sarkvane {
namespace {

namespace layout = journal_layout;

// The old bytes move through memory this much at a time, however large the texture.
constexpr std::uint64_t kBlockSize = std::uint64_t{1} << 20;

// CRC-32 (the reflected polynomial 0xEDB88320), fed in pieces, eight bytes at
// a time through eight tables (slice-by-8): the journal's old bytes can be 64 MiB.
class Crc32 {
 public:
  void Add(ByteSpan bytes) {
    std::uint32_t c = state_;
    std::size_t at = 0;
    for (; at + 8 <= bytes.size(); at += 8) {
      const std::uint32_t low = c ^ GetU32(bytes, at), high = GetU32(bytes, at + 4);
      c = kTables[7][low & 0xFF] ^ kTables[6][(low >> 8) & 0xFF] ^ kTables[5][(low >> 16) & 0xFF] ^
          kTables[4][low >> 24] ^ kTables[3][high & 0xFF] ^ kTables[2][(high >> 8) & 0xFF] ^
          kTables[1][(high >> 16) & 0xFF] ^ kTables[0][high >> 24];
    }
    for (; at < bytes.size(); ++at) c = kTables[0][(c ^ GetU8(bytes, at)) & 0xFF] ^ (c >> 8);
    state_ = c;
  }
  std::uint32_t value() const { return ~state_; }

 private:
  using Tables = std::array<std::array<std::uint32_t, 256>, 8>;
  // tables[0][n]: the CRC of byte n; tables[k][n]: of byte n followed by k zero bytes.
  static constexpr Tables kTables = [] {
    Tables tables{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      tables[0][n] = c;
    }
    for (std::size_t k = 1; k < tables.size(); ++k) {
      for (std::uint32_t n = 0; n < 256; ++n) {
        const std::uint32_t previous = tables[k - 1][n];
        tables[k][n] = (previous >> 8) ^ tables[0][previous & 0xFF];
      }
    }
    return tables;
  }();
  std::uint32_t state_ = 0xFFFFFFFFu;
};

using HeaderBytes = std::array<std::byte, layout::kHeaderSize>;

HeaderBytes EncodeHeader(const JournalMagic& magic, const JournalEntry& entry) {
  HeaderBytes header{};
  std::transform(magic.begin(), magic.end(), header.begin(),
                 [](char c) { return static_cast<std::byte>(c); });
  PutU32(header, layout::kVersionOffset, layout::kVersion);
  PutI32(header, layout::kPartOffset, entry.part);
  PutU64(header, layout::kPartSizeOffset, entry.partSize);
  PutU64(header, layout::kRegionOffsetOffset, entry.regionOffset);
  PutU64(header, layout::kRegionLengthOffset, entry.regionLength);
  PutI32(header, layout::kRecordNumberOffset, entry.recordNumber);
  std::copy(entry.cacheRecord.begin(), entry.cacheRecord.end(),
            header.begin() + layout::kCacheRecordOffset);
  return header;
}

JournalEntry DecodeHeader(ByteSpan header) {
  JournalEntry entry;
  entry.part = GetI32(header, layout::kPartOffset);
  entry.partSize = GetU64(header, layout::kPartSizeOffset);
  entry.regionOffset = GetU64(header, layout::kRegionOffsetOffset);
  entry.regionLength = GetU64(header, layout::kRegionLengthOffset);
  entry.recordNumber = GetI32(header, layout::kRecordNumberOffset);
  std::copy_n(header.begin() + layout::kCacheRecordOffset, kCacheRecordSize,
              entry.cacheRecord.begin());
  return entry;
}

// A checksummed journal may still have been made by hand: it must name a part
// and a cache slot that can exist, and a region inside the part.
void CheckEntry(const JournalEntry& entry) {
  if (entry.part < 0) throw FormatError("it names part " + std::to_string(entry.part));
  if (entry.recordNumber < 0 || entry.recordNumber > kMostCacheRecords) {
    throw FormatError("it names cache record " + std::to_string(entry.recordNumber));
  }
  if (entry.regionLength > entry.partSize ||
      entry.regionOffset > entry.partSize - entry.regionLength) {
    throw FormatError("its " + std::to_string(entry.regionLength) + " bytes at offset " +
                      std::to_string(entry.regionOffset) + " do not lie inside the " +
                      std::to_string(entry.partSize) + " bytes of the part it names");
  }
}

// Calls use(offset, chunk) for consecutive chunks of at most kBlockSize bytes of
// `length` bytes read from `from` at `start`; false when the file ends sooner.
template <typename Use>
bool ForEachBlock(RandomAccessFile& from, std::uint64_t start, std::uint64_t length, Use use) {
  Bytes block(static_cast<std::size_t>(std::min(kBlockSize, length)));
  for (std::uint64_t done = 0; done < length;) {
    const MutableByteSpan chunk =
        MutableByteSpan(block).first(static_cast<std::size_t>(std::min(kBlockSize, length - done)));
    if (from.ReadAt(start + done, chunk) != chunk.size()) return false;
    use(done, ByteSpan(chunk));
    done += chunk.size();
  }
  return true;
}

// Something is at the name, a dangling link included.
bool NameTaken(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::symlink_status(path, error).type() !=
         std::filesystem::file_type::not_found;
}

void RemoveJournal(const std::filesystem::path& path) {
  RemoveFile(path);
  FlushFolder(path.parent_path());
}

// The part a journal names, opened for writing: it must belong to the set (the
// parts before it all exist), be no link, and have the size it had.
std::unique_ptr<RandomAccessFile> OpenJournalPart(const std::filesystem::path& archivePath,
                                                  const JournalEntry& entry) {
  for (std::int32_t n = 0; n <= entry.part; ++n) {
    if (!RegularFileExists(partPath(archivePath, n))) {
      throw FileError("it names " + partPath(archivePath, entry.part).filename().string() +
                      ", but " + partPath(archivePath, n).filename().string() + " is missing");
    }
  }
  const std::filesystem::path path = partPath(archivePath, entry.part);
  auto part = OpenPartForWriting(archivePath, entry.part);
  if (const std::uint64_t size = part->Size(); size != entry.partSize) {
    throw FormatError(path.filename().string() + " is " + std::to_string(size) +
                      " bytes long, but it was " + std::to_string(entry.partSize) +
                      " bytes long when the journal was written: it is no longer the part the "
                      "journal belongs to");
  }
  return part;
}

}  // namespace

std::filesystem::path journalPath(const std::filesystem::path& archivePath) {
  return std::filesystem::path(archivePath).replace_extension(".journal");
}

void WriteJournal(const std::filesystem::path& archivePath, const JournalEntry& entry,
                  RandomAccessFile& part) {
  WriteJournalFile(journalPath(archivePath), layout::kMagic, entry, part);
}

void WriteJournalFile(const std::filesystem::path& path, const JournalMagic& magic,
                      const JournalEntry& entry, RandomAccessFile& part) {
  CreateNewFileExclusive(path);
  try {
    const auto journal = OpenFile(path, OpenMode::kReadWrite);
    const HeaderBytes header = EncodeHeader(magic, entry);
    Crc32 crc;
    crc.Add(header);
    journal->WriteAt(0, header);
    const bool whole = ForEachBlock(part, entry.regionOffset, entry.regionLength,
                                    [&](std::uint64_t at, ByteSpan chunk) {
                                      crc.Add(chunk);
                                      journal->WriteAt(layout::kOldBytesOffset + at, chunk);
                                    });
    if (!whole) {
      throw FileError("Cannot keep the old bytes of part " + std::to_string(entry.part) +
                      ": it ends before byte " +
                      std::to_string(entry.regionOffset + entry.regionLength));
    }
    std::array<std::byte, layout::kChecksumSize> checksum{};
    PutU32(checksum, 0, crc.value());
    journal->WriteAt(layout::kOldBytesOffset + entry.regionLength, checksum);
    journal->Flush();
    FlushFolder(path.parent_path());
  } catch (...) {
    // What stays when the removal fails too is torn, or whole for a part not yet
    // touched: the next opening removes it, or writes back the bytes already there.
    try {
      RemoveFile(path);
    } catch (const FileError&) {
    }
    throw;
  }
}

std::optional<JournalEntry> ReadJournal(RandomAccessFile& journal) {
  return ReadJournalFile(journal, layout::kMagic);
}

std::optional<JournalEntry> ReadJournalFile(RandomAccessFile& journal, const JournalMagic& magic) {
  const std::uint64_t size = journal.Size();
  HeaderBytes header{};
  if (size < layout::kHeaderSize + layout::kChecksumSize ||
      journal.ReadAt(0, header) != header.size() ||
      !std::equal(magic.begin(), magic.end(), AsChars(header).begin())) {
    return std::nullopt;
  }
  if (const std::uint32_t version = GetU32(header, layout::kVersionOffset);
      version != layout::kVersion) {
    throw FormatError("it was written by another version of the program (journal version " +
                      std::to_string(version) + ")");
  }
  const JournalEntry entry = DecodeHeader(header);
  if (entry.regionLength != size - layout::kHeaderSize - layout::kChecksumSize) return std::nullopt;

  Crc32 crc;
  crc.Add(header);
  const bool whole = ForEachBlock(journal, layout::kOldBytesOffset, entry.regionLength,
                                  [&](std::uint64_t, ByteSpan chunk) { crc.Add(chunk); });
  std::array<std::byte, layout::kChecksumSize> stored{};
  if (!whole || journal.ReadAt(size - layout::kChecksumSize, stored) != stored.size() ||
      GetU32(stored, 0) != crc.value()) {
    return std::nullopt;
  }
  CheckEntry(entry);
  return entry;
}

bool ForEachKeptBlock(RandomAccessFile& journal, const JournalEntry& entry,
                      const std::function<void(std::uint64_t, ByteSpan)>& use) {
  return ForEachBlock(journal, layout::kOldBytesOffset, entry.regionLength, use);
}

RollbackReport RollBackJournal(const std::filesystem::path& archivePath) {
  const std::filesystem::path path = journalPath(archivePath);
  if (!NameTaken(path)) return {};
  if (IsSymbolicLink(path)) throw FileError(path.string() + " is a link, not a journal");

  RollbackReport report;
  {
    const auto journal = OpenFile(path, OpenMode::kRead);  // no folder, FIFO or device
    const std::optional<JournalEntry> entry = ReadJournal(*journal);
    if (!entry) {
      RemoveJournal(path);
      return {RollbackKind::kTornRemoved, {}, false};
    }
    const auto part = OpenJournalPart(archivePath, *entry);
    const bool whole = ForEachBlock(
        *journal, layout::kOldBytesOffset, entry->regionLength,
        [&](std::uint64_t at, ByteSpan chunk) { part->WriteAt(entry->regionOffset + at, chunk); });
    if (!whole) throw FileError("Cannot read " + path.string() + ": it ended while it was read");
    part->Flush();
    report = {RollbackKind::kRolledBack, *entry,
              WriteCacheSlot(archivePath, entry->recordNumber, entry->cacheRecord)};
  }
  RemoveJournal(path);
  return report;
}

namespace {

bool ReportNotRolledBack(const std::filesystem::path& archivePath, const std::string& reason,
                         WindowServices& services) {
  services.ShowMessage("The archive set in " + archivePath.parent_path().string() +
                           " holds the journal of an interrupted replacement, " +
                           journalPath(archivePath).filename().string() +
                           ", but it cannot be rolled back: " + reason +
                           ".\r\nThe journal is kept: it holds the old bytes of the texture. "
                           "Until it can be rolled back, the set is not opened and nothing is "
                           "written into it.",
                       Buttons::kOk, Icon::kCritical);
  return false;
}

}  // namespace

bool RollBackLeftoverJournal(const std::filesystem::path& archivePath, WindowServices& services) {
  if (!NameTaken(journalPath(archivePath))) return true;
  std::unique_ptr<FileLock> lock;
  try {
    lock = LockArchiveSet(archivePath);
  } catch (const FileError& error) {
    return ReportNotRolledBack(archivePath, error.what(), services);
  }
  if (!lock) return true;  // its writer is still at work: the journal is live
  return RollBackAndReport(archivePath, services);
}

bool RollBackAndReport(const std::filesystem::path& archivePath, WindowServices& services) {
  const std::string journalName = journalPath(archivePath).filename().string();
  const std::string folder = archivePath.parent_path().string();
  RollbackReport report;
  try {
    report = RollBackJournal(archivePath);
  } catch (const std::exception& error) {
    return ReportNotRolledBack(archivePath, error.what(), services);
  }
  if (report.kind == RollbackKind::kTornRemoved) {
    services.ShowMessage("A replacement in " + folder +
                             " had been interrupted before it changed anything; its unfinished "
                             "journal " +
                             journalName + " was removed.",
                         Buttons::kOk, Icon::kNone);
  } else if (report.kind == RollbackKind::kRolledBack) {
    const JournalEntry& entry = report.entry;
    services.ShowMessage(
        "A replacement in " + folder + " had been interrupted: the " +
            std::to_string(entry.regionLength) + " bytes it changed at byte " +
            std::to_string(entry.regionOffset + 1) + " of " +
            partPath(archivePath, entry.part).filename().string() + " were written back" +
            (report.cacheRestored
                 ? ", and record " + std::to_string(entry.recordNumber) + " of the cache"
                 : std::string()) +
            ", from " + journalName + ". The archive set is as it was before that replacement.",
        Buttons::kOk, Icon::kNone);
  }
  return true;
}

}  // namespace sarkvane
