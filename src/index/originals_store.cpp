/*
 * Keeps a texture's region and cache record as they were before its first replacement, one file
 * per record number, with a small state file beside it holding checksums of the region around the
 * last write. OriginalRegion works out which bytes to keep, KeepOriginal copies them out while the
 * part still holds them, and RecordWrittenState notes what a write replaced and left. The entry
 * read back by ReadKeptOriginal is what the other readers work from: it gives them the region to
 * compare and the number that finds both files. WhyOriginalIsNotOurs joins the two files to decide
 * whether an original still belongs to what the part holds now. Nothing is cached in memory
 * between calls, so each call looks at the disk again.
 */
#include "index/originals_store.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "common/format_error.h"
#include "common/hmac.h"
#include "common/machine_key.h"
#include "common/utf8_path.h"
#include "index/crc32.h"
#include "index/index_cache.h"
#include "index/resource_header.h"

namespace sarkvane {
namespace {

// Looks at the name itself, not at what a link points to, so a dangling link counts as taken. A
// status that cannot be read counts as taken too, since only not_found means free; the caller then
// meets the error when it opens or removes the file.
bool NameTaken(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::symlink_status(path, error).type() !=
         std::filesystem::file_type::not_found;
}

// The store is a real folder inside the set: through a link (or a junction) an
// original would be read from, and removed in, a folder outside it.
void RefuseLinkedStore(const std::filesystem::path& archivePath) {
  const std::filesystem::path folder = ArchiveSetPaths(archivePath).originals();
  if (IsSymbolicLink(folder)) {
    throw FileError(Utf8Of(folder) +
                    " is a link; originals are kept only in a real folder inside the set, and "
                    "nothing is read, written or removed through a link");
  }
}

// The store's folder, made when it is missing; never a link.
void MakeStoreFolder(const std::filesystem::path& archivePath) {
  RefuseLinkedStore(archivePath);
  const std::filesystem::path folder = ArchiveSetPaths(archivePath).originals();
  std::error_code error;
  // symlink_status keeps a link from passing as a directory here, even one that appeared after the
  // check above.
  const auto status = std::filesystem::symlink_status(folder, error);
  if (status.type() == std::filesystem::file_type::directory) return;
  if (status.type() != std::filesystem::file_type::not_found) {
    throw FileError("Cannot keep the original: " + Utf8Of(folder) + " is not a folder");
  }
  CreateFolder(folder);
  // The new folder is an entry in its parent, so the parent must be flushed for the folder, and
  // the originals in it, to survive a crash.
  FlushFolder(folder.parent_path());
}

// The record number a store file name stands for; none for any other name.
std::optional<std::int32_t> NumberOfName(const std::string& name) {
  if (name.size() <= kOriginalExtension.size() || !name.ends_with(kOriginalExtension)) return {};
  const std::string_view digits(name.data(), name.size() - kOriginalExtension.size());
  std::int32_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // All the digits must be used up and the value must fit 32 bits: "12x" stops early and
  // "99999999999" is out of range, so neither names a record. Record numbers start at 1.
  if (error != std::errc() || end != digits.data() + digits.size() || number < 1) return {};
  if (std::to_string(number) != digits) return {};  // "012.original" is not an entry
  return number;
}

// Version 1, of an earlier release, ends with the CRC at kSealOffset; version
// 2 puts the HMAC under this computer's key there, and the CRC after it.
namespace state_layout {
inline constexpr std::array<char, 8> kMagic = {'S', 'R', 'K', 'V', 'S', 'T', 'A', 'T'};
inline constexpr std::uint32_t kVersion = 2;
inline constexpr std::size_t kVersionOffset = 8;        // unsigned 32-bit
inline constexpr std::size_t kRecordNumberOffset = 12;  // signed 32-bit
inline constexpr std::size_t kRegionOffsetOffset = 16;  // 64-bit, as the original's
inline constexpr std::size_t kRegionLengthOffset = 24;  // 64-bit, as the original's
inline constexpr std::size_t kBeforeOffset = 32;        // CRC-32 of the region before the write
inline constexpr std::size_t kAfterOffset = 36;         // and after it
inline constexpr std::size_t kSealOffset = 40;          // HMAC-SHA-256 of everything before it
inline constexpr std::size_t kChecksumOffset = 72;      // CRC-32 of everything before it
inline constexpr std::size_t kSize = 76;
// 40 bytes of fields and a 32-byte seal put the checksum at 72, and its four bytes end the file at
// 76.
static_assert(kSealOffset + journal_layout::kSealSize == kChecksumOffset);
}  // namespace state_layout

// 1 MiB, the most RegionChecksum holds in memory at once, however long the region is.
constexpr std::uint64_t kChecksumBlock = std::uint64_t{1} << 20;

}  // namespace

// Clamps the region to the part, so that the length can always be read in full. With a part of
// 1000 bytes, a header at 900 and 300 bytes wanted, the region is 900 to 1000, length 100; a
// header past the end gives offset 1000 and length 0. A negative room counts as none, leaving the
// header alone.
JournalEntry OriginalRegion(const TextureRecord& record, std::int32_t recordNumber,
                            std::uint64_t partSize, std::int64_t room) {
  JournalEntry entry;
  entry.part = record.part;
  entry.partSize = partSize;
  entry.regionOffset = std::min<std::uint64_t>(HeaderOffset(record.headerPos), partSize);
  const std::uint64_t wanted = kResourceHeaderSize + std::max<std::int64_t>(room, 0);
  entry.regionLength = std::min(wanted, partSize - entry.regionOffset);
  entry.recordNumber = recordNumber;
  // Encoded as the record stands at this call, so call this before the record is changed;
  // DiffersFromKeptOriginal later compares these same bytes.
  EncodeCacheRecord(record, entry.cacheRecord);
  return entry;
}

// True when the original was written by this call, false when a readable one was there already: a
// second replacement must not overwrite the first original with replaced bytes. The bytes come
// from part, so its region must still be untouched. An entry that belongs to another texture makes
// ReadKeptOriginal throw, and then nothing is removed.
bool KeepOriginal(const std::filesystem::path& archivePath, const JournalEntry& entry,
                  RandomAccessFile& part, DurableBatch* batch) {
  MakeStoreFolder(archivePath);
  const std::filesystem::path path = ArchiveSetPaths(archivePath).keptOriginal(entry.recordNumber);
  if (NameTaken(path)) {
    // The link test has to come first: ReadKeptOriginal throws for a link, while here the link is
    // to be removed and replaced by a real file.
    if (!IsSymbolicLink(path) && ReadKeptOriginal(archivePath, entry.recordNumber)) return false;
    // Torn while it was first written, before the texture was touched: what the
    // part holds now is still the original. A link is never written through.
    RemoveFile(path);
  }
  WriteJournalFile(path, kOriginalMagic, entry, part, batch);
  return true;
}

// None means either that no file has the name or that ReadJournalFile found no entry in it;
// KeepOriginal relies on the second case to replace a torn file.
std::optional<JournalEntry> ReadKeptOriginal(const std::filesystem::path& archivePath,
                                             std::int32_t recordNumber) {
  RefuseLinkedStore(archivePath);
  const std::filesystem::path path = ArchiveSetPaths(archivePath).keptOriginal(recordNumber);
  if (!NameTaken(path)) return std::nullopt;
  if (IsSymbolicLink(path)) throw FileError(Utf8Of(path) + " is a link, not a kept original");
  const auto file = OpenFile(path, OpenMode::kRead);
  std::optional<JournalEntry> entry = ReadJournalFile(*file, kOriginalMagic);
  // A file renamed from one number to another would otherwise offer one texture's bytes as the
  // original of a different one.
  if (entry && entry->recordNumber != recordNumber) {
    throw FormatError(Utf8Of(path) + " holds the original of texture " +
                      std::to_string(entry->recordNumber));
  }
  return entry;
}

// Goes by file names alone and opens nothing, so a number listed here may still give no entry in
// ReadKeptOriginal. A set without the folder simply has no originals.
std::vector<std::int32_t> KeptOriginalNumbers(const std::filesystem::path& archivePath) {
  std::vector<std::int32_t> numbers;
  std::error_code error;
  RefuseLinkedStore(archivePath);
  const std::filesystem::path folder = ArchiveSetPaths(archivePath).originals();
  if (!std::filesystem::is_directory(folder, error)) return numbers;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    if (const auto number = NumberOfName(Utf8Of(it->path().filename()))) {
      numbers.push_back(*number);
    }
  }
  // A failed increment also ends the loop, so only this check tells a broken listing from a
  // complete one.
  if (error) throw FileError("Cannot read " + Utf8Of(folder) + ": " + error.message());
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

// The offsets handed to use count from the start of the region, not of the part; callers add
// entry.regionOffset. A file that ends early throws only after use may have seen some blocks, so a
// result built up in use must be dropped when this throws.
void ForEachKeptOriginalBlock(const std::filesystem::path& archivePath, const JournalEntry& entry,
                              const std::function<void(std::uint64_t, ByteSpan)>& use) {
  RefuseLinkedStore(archivePath);
  const std::filesystem::path path = ArchiveSetPaths(archivePath).keptOriginal(entry.recordNumber);
  if (IsSymbolicLink(path)) throw FileError(Utf8Of(path) + " is a link, not a kept original");
  const auto file = OpenFile(path, OpenMode::kRead);
  if (!ForEachKeptBlock(*file, entry, use)) {
    throw FileError("Cannot read " + Utf8Of(path) + ": it ended while it was read");
  }
}

bool DiffersFromKeptOriginal(const std::filesystem::path& archivePath, const JournalEntry& entry,
                             const TextureRecord& current, RandomAccessFile& part) {
  std::array<std::byte, kCacheRecordSize> record{};
  EncodeCacheRecord(current, record);
  // The record is compared first because it needs no reading: a changed field settles the answer
  // without touching the part.
  if (record != entry.cacheRecord) return true;
  bool differs = false;
  Bytes now;
  ForEachKeptOriginalBlock(archivePath, entry, [&](std::uint64_t at, ByteSpan kept) {
    // The callback cannot stop the walk, so once a difference is found the remaining blocks are
    // passed over without reading the part.
    if (differs) return;
    now.resize(kept.size());
    // A part that now ends inside the region reads short, which counts as a difference.
    differs = part.ReadAt(entry.regionOffset + at, now) != now.size() ||
              !std::equal(kept.begin(), kept.end(), now.begin());
  });
  return differs;
}

void ForgetOriginal(const std::filesystem::path& archivePath, std::int32_t recordNumber) {
  RefuseLinkedStore(archivePath);
  const std::filesystem::path path = ArchiveSetPaths(archivePath).keptOriginal(recordNumber);
  // The original first: a state without its original is never read.
  const bool removed = RemoveFile(path);
  // The state's removal stands left of the || so that it runs even when the original was removed;
  // the other way round it would be skipped. The folder is flushed only if either file went.
  if (RemoveFile(ArchiveSetPaths(archivePath).originalState(recordNumber)) || removed)
    FlushFolder(path.parent_path());
}

// Repeats the entry's number, offset and length in the state, so that ReadWrittenState can tell it
// was made for this very region.
void RecordWrittenState(const std::filesystem::path& archivePath, const JournalEntry& entry,
                        const WrittenState& state, DurableBatch* batch) {
  MakeStoreFolder(archivePath);
  std::array<std::byte, state_layout::kSize> bytes{};
  std::copy(state_layout::kMagic.begin(), state_layout::kMagic.end(),
            reinterpret_cast<char*>(bytes.data()));
  PutU32(bytes, state_layout::kVersionOffset, state_layout::kVersion);
  PutI32(bytes, state_layout::kRecordNumberOffset, entry.recordNumber);
  PutU64(bytes, state_layout::kRegionOffsetOffset, entry.regionOffset);
  PutU64(bytes, state_layout::kRegionLengthOffset, entry.regionLength);
  PutU32(bytes, state_layout::kBeforeOffset, state.before);
  PutU32(bytes, state_layout::kAfterOffset, state.after);
  // The seal covers the first 40 bytes and the checksum the first 72, seal included, so the
  // fields, the seal and the checksum must be filled in that order.
  const Sha256Digest seal = MachineSeal(ByteSpan(bytes).first(state_layout::kSealOffset));
  std::transform(seal.begin(), seal.end(), bytes.begin() + state_layout::kSealOffset,
                 [](std::uint8_t b) { return static_cast<std::byte>(b); });
  PutU32(bytes, state_layout::kChecksumOffset,
         Crc32Of(ByteSpan(bytes).first(state_layout::kChecksumOffset)));
  const std::filesystem::path path = ArchiveSetPaths(archivePath).originalState(entry.recordNumber);
  // With a batch the replacement is handed over and this function commits nothing itself; without
  // one the file is committed before returning.
  if (batch) {
    batch->Replace(path, Bytes(bytes.begin(), bytes.end()));
    return;
  }
  OutputFile out(path, OutputFile::Durability::kAlways);
  out.Write(bytes);
  out.Commit();
}

// A state that does not fit the entry is reported as none, just like a missing one, so callers
// fall back on comparing bytes. A link in its place throws instead.
std::optional<WrittenState> ReadWrittenState(const std::filesystem::path& archivePath,
                                             const JournalEntry& entry) {
  RefuseLinkedStore(archivePath);
  const std::filesystem::path path = ArchiveSetPaths(archivePath).originalState(entry.recordNumber);
  if (!NameTaken(path)) return std::nullopt;
  if (IsSymbolicLink(path)) throw FileError(Utf8Of(path) + " is a link, not a written state");
  std::array<std::byte, state_layout::kSize> bytes{};
  const auto file = OpenFile(path, OpenMode::kRead);
  // The size is tested first and the read must be full before any field is looked at. A version 1
  // file, with its four-byte CRC at 40, is 44 bytes long and stops at the size.
  if (file->Size() != bytes.size() || file->ReadAt(0, bytes) != bytes.size() ||
      !std::equal(state_layout::kMagic.begin(), state_layout::kMagic.end(),
                  AsChars(ByteSpan(bytes)).begin()) ||
      GetU32(bytes, state_layout::kVersionOffset) != state_layout::kVersion ||
      GetU32(bytes, state_layout::kChecksumOffset) !=
          Crc32Of(ByteSpan(bytes).first(state_layout::kChecksumOffset)) ||
      GetI32(bytes, state_layout::kRecordNumberOffset) != entry.recordNumber ||
      GetU64(bytes, state_layout::kRegionOffsetOffset) != entry.regionOffset ||
      GetU64(bytes, state_layout::kRegionLengthOffset) != entry.regionLength) {
    return std::nullopt;
  }
  // Another computer's, or one made by hand, tells nothing of our writes.
  try {
    // The CRC only shows that the bytes are whole, and any program can compute it; the seal needs
    // this computer's key.
    const Sha256Digest seal = MachineSeal(ByteSpan(bytes).first(state_layout::kSealOffset));
    if (!SameDigest(seal, ByteSpan(bytes).subspan(state_layout::kSealOffset, seal.size()))) {
      return std::nullopt;
    }
  } catch (const FileError&) {
    return std::nullopt;  // without this computer's key, nothing is ours
  }
  return WrittenState{GetU32(bytes, state_layout::kBeforeOffset),
                      GetU32(bytes, state_layout::kAfterOffset)};
}

std::vector<std::filesystem::path> LeftoverStateTemporaries(
    const std::filesystem::path& archivePath) {
  const std::filesystem::path folder = ArchiveSetPaths(archivePath).originals();
  std::error_code error;
  // A linked folder is not of type directory here, so it yields an empty list rather than the
  // error RefuseLinkedStore throws.
  if (std::filesystem::symlink_status(folder, error).type() !=
      std::filesystem::file_type::directory) {
    return {};
  }
  return OutputFile::LeftoverTemporaries(folder);
}

bool KeptByAnEarlierRelease(const JournalEntry& entry) {
  return entry.version != journal_layout::kVersion;
}

// Speaks only for the two files: the part is not read, so it does not tell whether the texture
// still holds what was last written. WhyOriginalIsNotOurs checks that.
bool OriginalIsVouchedFor(const std::filesystem::path& archivePath, const JournalEntry& entry) {
  return entry.sealed && ReadWrittenState(archivePath, entry).has_value();
}

std::uint32_t RegionChecksum(RandomAccessFile& part, const JournalEntry& entry) {
  Crc32 crc;
  Bytes block;
  for (std::uint64_t done = 0; done < entry.regionLength;) {
    // A region of 2.5 MiB is read as 1, 1 and 0.5 MiB; an empty region reads nothing and gives the
    // checksum of no bytes.
    block.resize(static_cast<std::size_t>(std::min(kChecksumBlock, entry.regionLength - done)));
    if (part.ReadAt(entry.regionOffset + done, block) != block.size()) {
      throw FileError("Cannot read the texture's region: the part ends before byte " +
                      std::to_string(entry.regionOffset + entry.regionLength));
    }
    crc.Add(block);
    done += block.size();
  }
  return crc.value();
}

// An empty string means the original may be taken as this texture's; otherwise the text says why
// not.
std::string WhyOriginalIsNotOurs(const std::filesystem::path& archivePath,
                                 const JournalEntry& entry, RandomAccessFile& part) {
  const std::optional<WrittenState> state = ReadWrittenState(archivePath, entry);
  if (state) {
    const std::uint32_t now = RegionChecksum(part, entry);
    // Either checksum will do: the region may hold what the last write left, or still what stood
    // there ahead of it.
    if (now == state->before || now == state->after) return {};
  }
  bool same = true;
  Bytes now;
  ForEachKeptOriginalBlock(archivePath, entry, [&](std::uint64_t at, ByteSpan kept) {
    if (!same) return;
    now.resize(kept.size());
    same = part.ReadAt(entry.regionOffset + at, now) == now.size() &&
           std::equal(kept.begin(), kept.end(), now.begin());
  });
  // Equal bytes are accepted with or without a state, since the texture already holds what the
  // original keeps.
  if (same) return {};
  const std::string name = Utf8Of(ArchiveSetPaths(archivePath).keptOriginal(entry.recordNumber));
  if (!state) {
    return name +
           " comes with no record of what the texture held after its last replacement "
           "here that this computer signed (it was kept by an earlier release or on another "
           "computer, or put there by another program), and the texture does not hold the bytes "
           "it keeps";
  }
  return "the texture holds neither what " + name +
         " records for its last replacement here nor the bytes it keeps: it was changed by "
         "another program since, or the original is not this set's";
}

}  // namespace sarkvane
