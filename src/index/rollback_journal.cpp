#include "index/rollback_journal.h"

#include <algorithm>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "common/format_error.h"
#include "common/hmac.h"
#include "common/machine_key.h"
#include "common/utf8_path.h"
#include "index/archive_lock.h"
#include "index/archive_set.h"
#include "index/crc32.h"
#include "index/resource_header.h"
#include "index/texture_room.h"

namespace sarkvane {
namespace {

namespace layout = journal_layout;

// The old bytes move through memory this much at a time, however large the texture.
constexpr std::uint64_t kBlockSize = layout::kCopyBlockSize;

using HeaderBytes = std::array<std::byte, layout::kHeaderSize>;

// What a journal file ends with: the HMAC under this computer's key of
// everything before it, and the CRC-32 of everything before that.
class FileChecks {
 public:
  explicit FileChecks(const MachineKey& key) : hmac_(key) {}
  void Add(ByteSpan bytes) {
    crc_.Add(bytes);
    hmac_.Update(bytes);
  }
  // The seal and the CRC, to be written at the file's end.
  std::array<std::byte, layout::kSealSize + layout::kChecksumSize> Finish() {
    std::array<std::byte, layout::kSealSize + layout::kChecksumSize> tail{};
    const Sha256Digest seal = hmac_.Finish();
    std::transform(seal.begin(), seal.end(), tail.begin(),
                   [](std::uint8_t b) { return static_cast<std::byte>(b); });
    crc_.Add(ByteSpan(tail).first(layout::kSealSize));
    PutU32(tail, layout::kSealSize, crc_.value());
    return tail;
  }

 private:
  Crc32 crc_;
  HmacSha256 hmac_;
};

// The HMAC of a file being read, fed what the seal covers; none when this
// computer has no key to check it with (the file then is not sealed).
class SealCheck {
 public:
  SealCheck() {
    try {
      hmac_.emplace(ThisMachineKey());
    } catch (const FileError&) {
    }
  }
  void Add(ByteSpan bytes) {
    if (hmac_) hmac_->Update(bytes);
  }
  bool Matches(ByteSpan stored) {
    return hmac_ && stored.size() == layout::kSealSize && SameDigest(hmac_->Finish(), stored);
  }

 private:
  std::optional<HmacSha256> hmac_;
};

template <typename Header>
void PutMagic(Header& header, const JournalMagic& magic, std::uint32_t version) {
  std::transform(magic.begin(), magic.end(), header.begin(),
                 [](char c) { return static_cast<std::byte>(c); });
  PutU32(header, layout::kVersionOffset, version);
}

HeaderBytes EncodeHeader(const JournalMagic& magic, const JournalEntry& entry,
                         std::uint32_t version = layout::kVersion) {
  HeaderBytes header{};
  PutMagic(header, magic, version);
  PutI32(header, layout::kPartOffset, entry.part);
  PutU64(header, layout::kPartSizeOffset, entry.partSize);
  PutU64(header, layout::kRegionOffsetOffset, entry.regionOffset);
  PutU64(header, layout::kRegionLengthOffset, entry.regionLength);
  PutI32(header, layout::kRecordNumberOffset, entry.recordNumber);
  std::copy(entry.cacheRecord.begin(), entry.cacheRecord.end(),
            header.begin() + layout::kCacheRecordOffset);
  const FileIdentity identity = entry.partIdentity.value_or(FileIdentity{});
  PutU64(header, layout::kPartDeviceOffset, identity.device);
  PutU64(header, layout::kPartInodeOffset, identity.inode);
  PutU64(header, layout::kNewChecksumsOffset, entry.newChecksums.size());
  return header;
}

// An entry's header as read, with the count of the new bytes' checksums that
// follow its old bytes.
struct DecodedHeader {
  JournalEntry entry;
  std::uint64_t checksumCount = 0;
};

// The first version's header is shorter: it has no part identity nor checksums.
DecodedHeader DecodeHeader(ByteSpan header) {
  DecodedHeader decoded;
  JournalEntry& entry = decoded.entry;
  entry.part = GetI32(header, layout::kPartOffset);
  entry.partSize = GetU64(header, layout::kPartSizeOffset);
  entry.regionOffset = GetU64(header, layout::kRegionOffsetOffset);
  entry.regionLength = GetU64(header, layout::kRegionLengthOffset);
  entry.recordNumber = GetI32(header, layout::kRecordNumberOffset);
  std::copy_n(header.begin() + layout::kCacheRecordOffset, kCacheRecordSize,
              entry.cacheRecord.begin());
  if (header.size() >= layout::kHeaderSize) {
    const FileIdentity identity{GetU64(header, layout::kPartDeviceOffset),
                                GetU64(header, layout::kPartInodeOffset)};
    if (identity != FileIdentity{}) entry.partIdentity = identity;
    decoded.checksumCount = GetU64(header, layout::kNewChecksumsOffset);
  }
  return decoded;
}

// A checksummed journal may still have been made by hand: it must name a part
// and a cache slot that can exist, and a region inside the part.
void CheckEntry(const JournalEntry& entry) {
  if (entry.part < 0) throw FormatError("it names part " + std::to_string(entry.part));
  if (entry.recordNumber < 0 || entry.recordNumber > kMostCacheRecords) {
    throw FormatError("it names cache record " + std::to_string(entry.recordNumber));
  }
  // Written as a subtraction because offset plus length could wrap around 64 bits; the first test
  // keeps the subtraction from wrapping. In a part of 1000 bytes, a region of 100 may start at 900
  // but not at 901.
  if (entry.regionLength > entry.partSize ||
      entry.regionOffset > entry.partSize - entry.regionLength) {
    throw FormatError("its " + std::to_string(entry.regionLength) + " bytes at offset " +
                      std::to_string(entry.regionOffset) + " do not lie inside the " +
                      std::to_string(entry.partSize) + " bytes of the part it names");
  }
}

// An entry keeps one checksum of its new bytes per segment of its region;
// `region` names that region in the message.
void CheckChecksumCount(const JournalEntry& entry, std::uint64_t checksumCount,
                        const std::string& region) {
  const std::size_t segments = JournalSegments(entry).size();
  if (checksumCount != segments) {
    throw FormatError("it keeps " + std::to_string(checksumCount) + " checksums for the " +
                      std::to_string(segments) + " segments of " + region);
  }
}

// Calls use(offset, chunk) for consecutive chunks of at most kBlockSize bytes of
// `length` bytes read from `from` at `start`; false when the file ends sooner.
template <typename Use>
bool ForEachBlock(RandomAccessFile& from, std::uint64_t start, std::uint64_t length, Use use) {
  // One buffer serves all chunks, so use must not hold on to a chunk after it returns. A length of
  // 2.5 MiB gives chunks of 1, 1 and 0.5 MiB; a length of 0 gives none and succeeds. When a read
  // falls short, the earlier chunks have already been passed on.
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

// Checks what a journal file of `size` bytes ends with: the CRC of everything
// before it and, when sealSize is not 0, the seal of everything before that.
// None when the file is torn or its CRC does not match; else whether it is
// sealed by this computer.
std::optional<bool> CheckFileEnd(RandomAccessFile& journal, std::uint64_t size,
                                 std::size_t sealSize) {
  const std::uint64_t body = size - sealSize - layout::kChecksumSize;
  Crc32 crc;
  SealCheck seal;
  const bool whole = ForEachBlock(journal, 0, body, [&](std::uint64_t, ByteSpan chunk) {
    crc.Add(chunk);
    seal.Add(chunk);
  });
  std::array<std::byte, layout::kSealSize + layout::kChecksumSize> stored{};
  const MutableByteSpan end = MutableByteSpan(stored).last(sealSize + layout::kChecksumSize);
  if (!whole || journal.ReadAt(body, end) != end.size()) return std::nullopt;
  crc.Add(ByteSpan(end).first(sealSize));
  if (GetU32(end, sealSize) != crc.value()) return std::nullopt;
  return sealSize != 0 && seal.Matches(ByteSpan(end).first(sealSize));
}

// Reads the entry's new checksums, which follow its old bytes; false when the
// journal ends before them.
bool ReadNewChecksums(RandomAccessFile& journal, JournalEntry& entry, std::uint64_t checksumCount) {
  Bytes checksums(static_cast<std::size_t>(checksumCount * layout::kNewChecksumSize));
  if (journal.ReadAt(entry.oldBytesOffset + entry.regionLength, checksums) != checksums.size()) {
    return false;
  }
  entry.newChecksums.resize(static_cast<std::size_t>(checksumCount));
  for (std::size_t i = 0; i < entry.newChecksums.size(); ++i) {
    entry.newChecksums[i] = GetU32(checksums, layout::kNewChecksumSize * i);
  }
  return true;
}

// Something is at the name, a dangling link included.
bool NameTaken(const std::filesystem::path& path) {
  // A status that cannot be read also counts as taken, so a rollback goes on and meets the failure
  // instead of taking the set for whole.
  std::error_code error;
  return std::filesystem::symlink_status(path, error).type() !=
         std::filesystem::file_type::not_found;
}

void RemoveJournal(const std::filesystem::path& path) {
  RemoveFile(path);
  // Without this flush a crash could bring the deleted journal back, and the next opening would
  // write its old bytes over newer ones.
  FlushFolder(path.parent_path());
}

// Why a journal that is not sealed with this computer's key is not ours.
std::string WhyNotSealed(const JournalEntry& entry) {
  if (entry.version != layout::kVersion && entry.version != layout::kVersionPack) {
    return "it was written by an earlier release, which did not sign its journals, so it cannot "
           "be told from one made by hand or on another computer";
  }
  if (const std::string problem = MachineKeyProblem(); !problem.empty()) {
    return "its signature cannot be checked. " + problem;
  }
  const std::filesystem::path key = MachineKeyFolder() / kMachineKeyFileName;
  return "it is not signed with this computer's key (" + Utf8Of(key) +
         "): it was written on another computer (the set was copied or moved here since), made "
         "by hand or changed since";
}

// The part a journal names, opened for writing: it must belong to the set (the
// parts before it all exist), be no link, be the very file the journal was
// written for, and still hold the whole region (a part may have grown since).
std::unique_ptr<RandomAccessFile> OpenJournalPart(const std::filesystem::path& archivePath,
                                                  const JournalEntry& entry) {
  const ArchiveSetPaths set(archivePath);
  const std::filesystem::path path = set.part(entry.part);
  for (std::int32_t n = 0; n <= entry.part; ++n) {
    if (!RegularFileExists(set.part(n))) {
      throw FileError("it names " + Utf8Of(path.filename()) + ", but " +
                      Utf8Of(set.part(n).filename()) + " is missing");
    }
  }
  const std::string name = Utf8Of(path.filename());
  if (!entry.partIdentity) {
    throw FormatError("it was written by an earlier release, which did not record which file " +
                      name +
                      " it was written for, so it cannot be told from one made for "
                      "another copy of the set");
  }
  auto part = OpenPartForWriting(archivePath, entry.part);
  if (IdentityOf(path) != entry.partIdentity) {
    throw FormatError("it was written for another file than " + name +
                      " (another copy of the set, or a file put in its place since)");
  }
  return part;
}

void CheckPartHoldsRegion(RandomAccessFile& part, const JournalEntry& entry,
                          const std::string& name) {
  if (const std::uint64_t size = part.Size(); size < entry.regionOffset + entry.regionLength) {
    throw FormatError(name + " is " + std::to_string(size) +
                      " bytes long, too short for the region the journal covers (up to byte " +
                      std::to_string(entry.regionOffset + entry.regionLength) +
                      "): it is no longer the part the journal belongs to");
  }
}

// The region is a texture's, and no more than its room: it begins at a
// resource header whose record the journal keeps, and its pixel data ends
// before the next resource header and the part's end, whatever capacity the
// journal's record claims.
void CheckRegionIsATexturesRoom(RandomAccessFile& journal, const JournalEntry& entry,
                                RandomAccessFile& part, const std::string& partName) {
  std::array<std::byte, kResourceMagic.size()> magic{};
  if (entry.regionOffset < magic.size() || entry.regionLength < kResourceHeaderSize ||
      part.ReadAt(entry.regionOffset - magic.size(), magic) != magic.size() ||
      !std::equal(kResourceMagic.begin(), kResourceMagic.end(), AsChars(ByteSpan(magic)).begin())) {
    throw FormatError("its region, at byte " + std::to_string(entry.regionOffset + 1) + " of " +
                      partName + ", is no texture's: no \"PCD9\" comes before it");
  }
  const TextureRecord record = DecodeCacheRecord(entry.cacheRecord);
  if (record.part != entry.part || HeaderOffset(record.headerPos) != entry.regionOffset) {
    throw FormatError("the cache record it keeps is not the one of the texture at its region");
  }
  ResourceHeader oldHeader;
  if (journal.ReadAt(entry.oldBytesOffset, oldHeader.bytes) != oldHeader.bytes.size()) {
    throw FileError("the journal ended while it was read");
  }
  const std::int64_t declared =
      std::max(oldHeader.length(), ReadResourceHeader(part, record.headerPos).length());
  const TextureRoom room = RoomInPart(part, record.headerPos, declared, record.capacity);
  const auto pixels = static_cast<std::int64_t>(entry.regionLength - kResourceHeaderSize);
  if (pixels > room.bytes) {
    throw FormatError("its " + std::to_string(pixels) +
                      " bytes of pixel data reach past the texture's room in " + partName + ", " +
                      std::to_string(room.bytes) + " bytes");
  }
}

// Every segment of the region holds either the journal's old bytes or the new
// bytes whose checksum it keeps: the part is as the interrupted write left it,
// and nothing else wrote there since.
void CheckRegionIsOldOrNew(RandomAccessFile& journal, const JournalEntry& entry,
                           RandomAccessFile& part, const std::string& partName) {
  const auto segments = JournalSegments(entry);
  if (segments.size() != entry.newChecksums.size()) {
    throw FormatError("it keeps " + std::to_string(entry.newChecksums.size()) +
                      " checksums for the " + std::to_string(segments.size()) +
                      " segments of its region");
  }
  Bytes now(static_cast<std::size_t>(std::min(layout::kCopyBlockSize, entry.regionLength)));
  std::size_t next = 0;
  const bool whole = ForEachBlock(
      journal, entry.oldBytesOffset, entry.regionLength, [&](std::uint64_t at, ByteSpan old) {
        const std::uint64_t blockStart = entry.regionOffset + at;
        const MutableByteSpan current = MutableByteSpan(now).first(old.size());
        if (part.ReadAt(blockStart, current) != current.size()) {
          throw FormatError(partName + " ended while it was read");
        }
        for (; next < segments.size() && segments[next].second <= blockStart + old.size(); ++next) {
          const auto from = static_cast<std::size_t>(segments[next].first - blockStart);
          const auto size = static_cast<std::size_t>(segments[next].second - segments[next].first);
          const ByteSpan held = ByteSpan(current).subspan(from, size);
          if (std::equal(held.begin(), held.end(),
                         old.begin() + static_cast<std::ptrdiff_t>(from))) {
            continue;
          }
          Crc32 crc;
          crc.Add(held);
          if (crc.value() == entry.newChecksums[next]) continue;
          throw FormatError("the bytes at byte " + std::to_string(segments[next].first + 1) +
                            " of " + partName +
                            " are neither those it kept nor those it was writing: they changed "
                            "since, and writing its old bytes back would undo that");
        }
      });
  if (!whole) throw FileError("the journal ended while it was read");
}

}  // namespace

std::vector<std::pair<std::uint64_t, std::uint64_t>> JournalSegments(const JournalEntry& entry) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> segments;
  const std::uint64_t start = entry.regionOffset;
  const std::uint64_t end = start + entry.regionLength;
  for (std::uint64_t at = start; at < end;) {
    std::uint64_t cut =
        std::min(end, (at / layout::kSegmentBlockSize + 1) * layout::kSegmentBlockSize);
    if (at < start + kResourceHeaderSize) cut = std::min(cut, start + kResourceHeaderSize);
    cut =
        std::min(cut, start + ((at - start) / layout::kCopyBlockSize + 1) * layout::kCopyBlockSize);
    segments.emplace_back(at, cut);
    at = cut;
  }
  return segments;
}

namespace {

// The entry as its journal keeps it: with its part's identity and the
// checksums of the new bytes.
JournalEntry Journaled(const ArchiveSetPaths& set, const JournalEntry& entry,
                       const NewBytes& newBytes) {
  JournalEntry journaled = entry;
  const std::filesystem::path partFile = set.part(entry.part);
  journaled.partIdentity = IdentityOf(partFile);
  if (!journaled.partIdentity) throw FileError("Cannot find " + Utf8Of(partFile));
  const auto segments = JournalSegments(entry);
  journaled.newChecksums.assign(segments.size(), 0);
  std::size_t segment = 0;
  std::uint64_t at = entry.regionOffset;
  Crc32 crc;
  newBytes([&](ByteSpan chunk) {
    while (!chunk.empty() && segment < segments.size()) {
      const auto take = static_cast<std::size_t>(
          std::min<std::uint64_t>(chunk.size(), segments[segment].second - at));
      crc.Add(chunk.first(take));
      chunk = chunk.subspan(take);
      at += take;
      if (at == segments[segment].second) {
        journaled.newChecksums[segment++] = crc.value();
        crc = Crc32();
      }
    }
  });
  if (segment != segments.size() || at != entry.regionOffset + entry.regionLength) {
    throw FileError("Cannot journal the write: its new bytes do not fill the region");
  }
  return journaled;
}

// Bytes still to be written at an offset of a file.
struct Tail {
  std::uint64_t at = 0;
  Bytes bytes;
};

// Writes one entry's header and the old bytes from part at `at` of journal,
// adding them and the new bytes' checksums to crc. Returns the checksums,
// which follow the old bytes, for the caller to write (with the file's CRC
// after the last entry: one write).
Tail WriteEntry(RandomAccessFile& journal, std::uint64_t at, const JournalMagic& magic,
                std::uint32_t version, const JournalEntry& entry, RandomAccessFile& part,
                FileChecks& crc) {
  const HeaderBytes header = EncodeHeader(magic, entry, version);
  crc.Add(header);
  journal.WriteAt(at, header);
  const std::uint64_t oldBytesAt = at + layout::kHeaderSize;
  const bool whole = ForEachBlock(part, entry.regionOffset, entry.regionLength,
                                  [&](std::uint64_t done, ByteSpan chunk) {
                                    crc.Add(chunk);
                                    journal.WriteAt(oldBytesAt + done, chunk);
                                  });
  if (!whole) {
    throw FileError("Cannot keep the old bytes of part " + std::to_string(entry.part) +
                    ": it ends before byte " +
                    std::to_string(entry.regionOffset + entry.regionLength));
  }
  Tail checksums{oldBytesAt + entry.regionLength,
                 Bytes(layout::kNewChecksumSize * entry.newChecksums.size())};
  for (std::size_t i = 0; i < entry.newChecksums.size(); ++i) {
    PutU32(checksums.bytes, layout::kNewChecksumSize * i, entry.newChecksums[i]);
  }
  crc.Add(checksums.bytes);
  return checksums;
}

// Creates path exclusively, lets write fill it (adding what it writes to the
// checks, and returning what it left to write at its end), writes that with
// the HMAC and the CRC after it and flushes the file and its folder (or leaves
// that to batch). On failure what was written is removed. Without this
// computer's key nothing is created.
template <typename Write>
void WriteChecksummedFile(const std::filesystem::path& path, Write write,
                          DurableBatch* batch = nullptr) {
  FileChecks checks(ThisMachineKey());
  CreateNewFileExclusive(path);
  try {
    const auto journal = OpenFile(path, OpenMode::kReadWrite);
    Tail tail = write(*journal, checks);
    const auto end = checks.Finish();
    tail.bytes.insert(tail.bytes.end(), end.begin(), end.end());
    journal->WriteAt(tail.at, tail.bytes);
    if (batch) {
      batch->Add(path);
    } else {
      journal->Flush();
      FlushFolder(path.parent_path());
    }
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

}  // namespace

void WriteJournal(const std::filesystem::path& archivePath, const JournalEntry& entry,
                  RandomAccessFile& part, const NewBytes& newBytes) {
  const ArchiveSetPaths set(archivePath);
  WriteJournalFile(set.journal(), layout::kMagic, Journaled(set, entry, newBytes), part);
}

void WritePackJournal(const std::filesystem::path& archivePath,
                      const std::vector<JournaledWrite>& writes) {
  if (writes.size() == 1) {
    WriteJournal(archivePath, writes.front().entry, *writes.front().part, writes.front().newBytes);
    return;
  }
  const ArchiveSetPaths set(archivePath);
  std::vector<JournalEntry> entries;
  entries.reserve(writes.size());
  for (const JournaledWrite& write : writes) {
    entries.push_back(Journaled(set, write.entry, write.newBytes));
  }
  WriteChecksummedFile(set.journal(), [&](RandomAccessFile& journal, FileChecks& crc) {
    std::array<std::byte, layout::kPackHeaderSize> header{};
    PutMagic(header, layout::kMagic, layout::kVersionPack);
    PutU32(header, layout::kEntryCountOffset, static_cast<std::uint32_t>(entries.size()));
    crc.Add(header);
    journal.WriteAt(0, header);
    Tail tail{header.size(), {}};
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (!tail.bytes.empty()) journal.WriteAt(tail.at, tail.bytes);
      tail = WriteEntry(journal, tail.at + tail.bytes.size(), layout::kMagic, layout::kVersionPack,
                        entries[i], *writes[i].part, crc);
    }
    return tail;
  });
}

void WriteJournalFile(const std::filesystem::path& path, const JournalMagic& magic,
                      const JournalEntry& entry, RandomAccessFile& part, DurableBatch* batch) {
  WriteChecksummedFile(
      path,
      [&](RandomAccessFile& journal, FileChecks& crc) {
        return WriteEntry(journal, 0, magic, layout::kVersion, entry, part, crc);
      },
      batch);
}

std::optional<JournalEntry> ReadJournal(RandomAccessFile& journal) {
  return ReadJournalFile(journal, layout::kMagic);
}

std::optional<JournalEntry> ReadJournalFile(RandomAccessFile& journal, const JournalMagic& magic) {
  const std::uint64_t size = journal.Size();
  HeaderBytes header{};
  const ByteSpan firstBytes = ByteSpan(header).first(layout::kHeaderSizeV1);
  if (size < layout::kHeaderSizeV1 + layout::kChecksumSize ||
      journal.ReadAt(0, MutableByteSpan(header).first(firstBytes.size())) != firstBytes.size() ||
      !std::equal(magic.begin(), magic.end(), AsChars(firstBytes).begin())) {
    return std::nullopt;
  }
  const std::uint32_t version = GetU32(header, layout::kVersionOffset);
  if (version != layout::kVersion && version != layout::kVersion2 && version != layout::kVersion1) {
    throw FormatError("it was written by another version of the program (journal version " +
                      std::to_string(version) + ")");
  }
  std::size_t headerSize = layout::kHeaderSizeV1;
  const std::size_t sealSize = version == layout::kVersion ? layout::kSealSize : 0;
  if (version != layout::kVersion1) {
    headerSize = layout::kHeaderSize;
    if (size < headerSize + sealSize + layout::kChecksumSize ||
        journal.ReadAt(0, header) != header.size()) {
      return std::nullopt;
    }
  }
  auto [entry, checksumCount] = DecodeHeader(ByteSpan(header).first(headerSize));
  entry.version = version;
  // What follows the header and the seal covers: the old bytes and the new checksums.
  const std::uint64_t sealed = size - headerSize - sealSize - layout::kChecksumSize;
  if (checksumCount > sealed / layout::kNewChecksumSize ||
      entry.regionLength != sealed - checksumCount * layout::kNewChecksumSize) {
    return std::nullopt;
  }
  const std::optional<bool> sealedHere = CheckFileEnd(journal, size, sealSize);
  if (!sealedHere) return std::nullopt;
  entry.sealed = *sealedHere;
  CheckEntry(entry);
  if (checksumCount != 0) CheckChecksumCount(entry, checksumCount, "its region");
  entry.oldBytesOffset = headerSize;
  if (!ReadNewChecksums(journal, entry, checksumCount)) return std::nullopt;
  return std::move(entry);
}

std::optional<std::vector<JournalEntry>> ReadJournalEntries(RandomAccessFile& journal) {
  const std::uint64_t size = journal.Size();
  std::array<std::byte, layout::kPackHeaderSize> head{};
  const bool pack =
      size >= head.size() + layout::kChecksumSize && journal.ReadAt(0, head) == head.size() &&
      std::equal(layout::kMagic.begin(), layout::kMagic.end(), AsChars(head).begin()) &&
      (GetU32(head, layout::kVersionOffset) == layout::kVersionPack ||
       GetU32(head, layout::kVersionOffset) == layout::kVersionPack3);
  if (!pack) {
    std::optional<JournalEntry> single = ReadJournal(journal);
    if (!single) return std::nullopt;
    return std::vector<JournalEntry>{std::move(*single)};
  }
  // Nothing of it is trusted before the whole file checks out.
  const std::uint32_t version = GetU32(head, layout::kVersionOffset);
  const std::size_t sealSize = version == layout::kVersionPack ? layout::kSealSize : 0;
  if (size < head.size() + sealSize + layout::kChecksumSize) return std::nullopt;
  const std::uint64_t body = size - sealSize - layout::kChecksumSize;
  const std::optional<bool> sealed = CheckFileEnd(journal, size, sealSize);
  if (!sealed) return std::nullopt;
  const std::uint32_t count = GetU32(head, layout::kEntryCountOffset);
  if (count == 0 || count > (body - head.size()) / layout::kHeaderSize) {
    throw FormatError("it names " + std::to_string(count) + " entries in " + std::to_string(size) +
                      " bytes");
  }
  std::vector<JournalEntry> entries;
  entries.reserve(count);
  std::uint64_t at = head.size();
  for (std::uint32_t i = 0; i < count; ++i) {
    HeaderBytes header{};
    if (body - at < header.size()) throw FormatError("it ends before its last entry");
    if (journal.ReadAt(at, header) != header.size()) {
      throw FileError("the journal ended while it was read");
    }
    if (!std::equal(head.begin(), head.begin() + layout::kEntryCountOffset, header.begin())) {
      throw FormatError("its entry " + std::to_string(i + 1) + " is not one of a pack journal");
    }
    auto [entry, checksumCount] = DecodeHeader(header);
    entry.version = version;
    entry.sealed = *sealed;
    const std::uint64_t left = body - at - header.size();
    if (entry.regionLength > left ||
        checksumCount > (left - entry.regionLength) / layout::kNewChecksumSize) {
      throw FormatError("its entry " + std::to_string(i + 1) + " reaches past its end");
    }
    CheckEntry(entry);
    CheckChecksumCount(entry, checksumCount, "a region");
    entry.oldBytesOffset = at + header.size();
    if (!ReadNewChecksums(journal, entry, checksumCount)) {
      throw FileError("the journal ended while it was read");
    }
    at = entry.oldBytesOffset + entry.regionLength + checksumCount * layout::kNewChecksumSize;
    entries.push_back(std::move(entry));
  }
  if (at != body) throw FormatError("it holds more than its entries");
  // Regions that overlap could not each be proved old or new on their own.
  std::vector<const JournalEntry*> byPlace;
  byPlace.reserve(entries.size());
  for (const JournalEntry& entry : entries) byPlace.push_back(&entry);
  std::sort(byPlace.begin(), byPlace.end(), [](const JournalEntry* a, const JournalEntry* b) {
    return std::pair(a->part, a->regionOffset) < std::pair(b->part, b->regionOffset);
  });
  for (std::size_t i = 1; i < byPlace.size(); ++i) {
    if (byPlace[i]->part == byPlace[i - 1]->part &&
        byPlace[i]->regionOffset < byPlace[i - 1]->regionOffset + byPlace[i - 1]->regionLength) {
      throw FormatError("two of its regions overlap at byte " +
                        std::to_string(byPlace[i]->regionOffset + 1) + " of part " +
                        std::to_string(byPlace[i]->part));
    }
  }
  return entries;
}

bool ForEachKeptBlock(RandomAccessFile& journal, const JournalEntry& entry,
                      const std::function<void(std::uint64_t, ByteSpan)>& use) {
  return ForEachBlock(journal, entry.oldBytesOffset, entry.regionLength, use);
}

RollbackReport RollBackJournal(const std::filesystem::path& archivePath) {
  const ArchiveSetPaths set(archivePath);
  const std::filesystem::path path = set.journal();
  if (!NameTaken(path)) return {};
  if (IsSymbolicLink(path)) throw FileError(Utf8Of(path) + " is a link, not a journal");

  RollbackReport report;
  {
    const auto journal = OpenFile(path, OpenMode::kRead);  // no folder, FIFO or device
    std::optional<std::vector<JournalEntry>> entries = ReadJournalEntries(*journal);
    if (!entries) {
      RemoveJournal(path);
      return {RollbackKind::kTornRemoved, {}, {}, false};
    }
    // Every region proves itself before the first byte goes back: a pack is
    // rolled back whole or not at all.
    std::map<std::int32_t, std::unique_ptr<RandomAccessFile>> parts;
    for (const JournalEntry& entry : *entries) {
      if (!entry.sealed) throw FormatError(WhyNotSealed(entry));
      auto& part = parts[entry.part];
      if (!part) part = OpenJournalPart(archivePath, entry);
      const std::string partName = Utf8Of(set.part(entry.part).filename());
      CheckPartHoldsRegion(*part, entry, partName);
      CheckRegionIsATexturesRoom(*journal, entry, *part, partName);
      CheckRegionIsOldOrNew(*journal, entry, *part, partName);
    }
    std::vector<CacheSlotWrite> slots;
    for (const JournalEntry& entry : *entries) {
      RandomAccessFile& part = *parts.at(entry.part);
      const bool whole = ForEachBlock(
          *journal, entry.oldBytesOffset, entry.regionLength,
          [&](std::uint64_t at, ByteSpan chunk) { part.WriteAt(entry.regionOffset + at, chunk); });
      if (!whole) throw FileError("Cannot read " + Utf8Of(path) + ": it ended while it was read");
      slots.push_back({entry.recordNumber, entry.cacheRecord});
    }
    for (auto& [number, part] : parts) part->Flush();
    const bool cacheRestored = WriteCacheSlots(archivePath, slots);
    report = {RollbackKind::kRolledBack, entries->front(), std::move(*entries), cacheRestored};
  }
  RemoveJournal(path);
  return report;
}

namespace {

// The kept journals this process has reported, with why: a write command
// refused by one its opening just reported says so in its own words, not in
// the whole message again. Another reason for the same file is news.
struct ReportedJournal {
  std::filesystem::path path;
  std::string reason;
  std::optional<FileIdentity> identity;
  std::uint64_t size = 0;
  std::filesystem::file_time_type written;
  std::array<std::byte, layout::kChecksumSize> checksum{};  // its last bytes
  bool operator==(const ReportedJournal&) const = default;
};
std::mutex reportedMutex;
std::vector<ReportedJournal> reportedJournals;

ReportedJournal JournalAsItIs(const std::filesystem::path& path, const std::string& reason) {
  ReportedJournal journal{path, reason, IdentityOf(path), 0, {}, {}};
  std::error_code error;
  journal.written = std::filesystem::last_write_time(path, error);
  try {
    const auto file = OpenFile(path, OpenMode::kRead);
    journal.size = file->Size();
    if (journal.size >= journal.checksum.size()) {
      file->ReadAt(journal.size - journal.checksum.size(), journal.checksum);
    }
  } catch (const FileError&) {
    // One that cannot be read is told by its name and identity alone.
  }
  return journal;
}

// True the first time a kept journal is to be reported for this reason.
bool FirstReportOf(const std::filesystem::path& path, const std::string& reason) {
  const ReportedJournal journal = JournalAsItIs(path, reason);
  const std::lock_guard<std::mutex> hold(reportedMutex);
  if (std::find(reportedJournals.begin(), reportedJournals.end(), journal) !=
      reportedJournals.end()) {
    return false;
  }
  reportedJournals.push_back(journal);
  return true;
}

bool ReportNotRolledBack(const std::filesystem::path& archivePath, const std::string& reason,
                         WindowServices& services) {
  if (!FirstReportOf(ArchiveSetPaths(archivePath).journal(), reason)) return false;
  services.ShowMessage("The archive set in " + Utf8Of(archivePath.parent_path()) +
                           " holds the journal of an interrupted replacement, " +
                           Utf8Of(ArchiveSetPaths(archivePath).journal().filename()) +
                           ", but it cannot be rolled back: " + reason +
                           ".\r\nThe journal is kept. Until it is rolled back or removed, nothing "
                           "is written into the set: its textures can be listed, viewed and "
                           "exported, not replaced or restored.",
                       Buttons::kOk, Icon::kCritical);
  return false;
}

}  // namespace

bool RollBackLeftoverJournal(const std::filesystem::path& archivePath, WindowServices& services) {
  if (!NameTaken(ArchiveSetPaths(archivePath).journal())) return true;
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
  const ArchiveSetPaths set(archivePath);
  const std::string journalName = Utf8Of(set.journal().filename());
  const std::string folder = Utf8Of(archivePath.parent_path());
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
  } else if (report.kind == RollbackKind::kRolledBack && report.entries.size() > 1) {
    std::vector<std::int32_t> partNumbers;
    for (const JournalEntry& entry : report.entries) partNumbers.push_back(entry.part);
    std::sort(partNumbers.begin(), partNumbers.end());
    partNumbers.erase(std::unique(partNumbers.begin(), partNumbers.end()), partNumbers.end());
    std::string parts;
    for (std::size_t i = 0; i < partNumbers.size(); ++i) {
      parts += (i == 0                        ? ""
                : i + 1 == partNumbers.size() ? " and "
                                              : ", ") +
               Utf8Of(set.part(partNumbers[i]).filename());
    }
    const std::string count = std::to_string(report.entries.size());
    services.ShowMessage(
        "A replacement of " + count + " textures in " + folder +
            " had been interrupted: the bytes it changed in " + parts + " were written back" +
            (report.cacheRestored ? ", and their " + count + " records of the cache"
                                  : std::string()) +
            ", from " + journalName + ". The archive set is as it was before that replacement.",
        Buttons::kOk, Icon::kNone);
  } else if (report.kind == RollbackKind::kRolledBack) {
    const JournalEntry& entry = report.entry;
    services.ShowMessage(
        "A replacement in " + folder + " had been interrupted: the " +
            std::to_string(entry.regionLength) + " bytes it changed at byte " +
            std::to_string(entry.regionOffset + 1) + " of " +
            Utf8Of(set.part(entry.part).filename()) + " were written back" +
            (report.cacheRestored
                 ? ", and record " + std::to_string(entry.recordNumber) + " of the cache"
                 : std::string()) +
            ", from " + journalName + ". The archive set is as it was before that replacement.",
        Buttons::kOk, Icon::kNone);
  }
  return true;
}

}  // namespace sarkvane
