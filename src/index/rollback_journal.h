// The rollback journal of the archive set: bigfile.journal beside the parts.
// Before a replacement changes the first byte of a part, it writes the old
// bytes of the region it will change, their place, the old cache record, the
// identity of the part's file and a checksum of each segment of the new bytes
// to the journal and flushes it; the journal is deleted only once the part and
// the cache are flushed. A journal found at any later opening is therefore the
// trace of a write that did not finish, and rolling it back restores the set
// byte for byte.
//
// A journal is rolled back only when it provably belongs to this set as it is
// now: it names the file it was written for, and every segment of its region
// holds either its old bytes or the new ones it was about to write. Anything
// else (a journal from another copy of the set, one made by hand, one of an
// earlier release, which records neither) is kept and reported, and nothing
// is written into the set while it is there.
//
// The file: a fixed header, the old bytes, the new bytes' checksums, an
// HMAC-SHA-256 of all that under this computer's key (common/machine_key.h)
// and a CRC-32 of everything before it. A journal whose CRC does not check
// out was torn while it was being written, before the part was touched, and
// is simply removed; one whose HMAC does not was not written here (another
// computer's, a hand made one, one changed since) and is never rolled back.
//
// A pack of textures written back at once has one journal with an entry for
// each of them (version 3): a short header with the number of entries, each
// entry as the header, old bytes and checksums of a single journal, and one
// HMAC and one CRC-32 over all of it. It is rolled back whole or not at all: every entry
// must prove its region first.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "common/bytes.h"
#include "common/file_io.h"
#include "index/index_cache.h"
#include "index/window_services.h"

namespace sarkvane {

using JournalMagic = std::array<char, 8>;

namespace journal_layout {
inline constexpr JournalMagic kMagic = {'S', 'R', 'K', 'V', 'J', 'R', 'N', 'L'};
// Version 1 ends its header with the cache record; version 2 adds the part's
// identity and the new bytes' checksums, version 3 is its pack. Versions 4
// and 5 are 2 and 3 with the HMAC before the CRC; the earlier ones were
// written by earlier releases, which signed nothing.
inline constexpr std::uint32_t kVersion1 = 1;
inline constexpr std::uint32_t kVersion2 = 2;
inline constexpr std::uint32_t kVersionPack3 = 3;
inline constexpr std::uint32_t kVersion = 4;
inline constexpr std::uint32_t kVersionPack = 5;
// Byte offsets of the header fields; all numbers little-endian.
inline constexpr std::size_t kMagicOffset = 0;
inline constexpr std::size_t kVersionOffset = 8;        // unsigned 32-bit
inline constexpr std::size_t kPartOffset = 12;          // signed 32-bit part number
inline constexpr std::size_t kPartSizeOffset = 16;      // 64-bit: the part's size when written
inline constexpr std::size_t kRegionOffsetOffset = 24;  // 64-bit: 0-based offset in the part
inline constexpr std::size_t kRegionLengthOffset = 32;  // 64-bit: bytes that follow the header
inline constexpr std::size_t kRecordNumberOffset = 40;  // signed 32-bit: the cache slot
inline constexpr std::size_t kCacheRecordOffset = 44;   // the old 50-byte cache record
inline constexpr std::size_t kHeaderSizeV1 = 94;
inline constexpr std::size_t kPartDeviceOffset = 94;     // 64-bit: the part's file system
inline constexpr std::size_t kPartInodeOffset = 102;     // 64-bit: the part's file in it
inline constexpr std::size_t kNewChecksumsOffset = 110;  // 64-bit: how many follow the old bytes
inline constexpr std::size_t kHeaderSize = 118;
inline constexpr std::size_t kOldBytesOffset = kHeaderSize;
inline constexpr std::size_t kNewChecksumSize = 4;  // CRC-32 of one segment of the new bytes
inline constexpr std::size_t kSealSize = 32;        // HMAC-SHA-256 of everything before it
inline constexpr std::size_t kChecksumSize = 4;     // CRC-32 of everything before it
// The new bytes are checked in segments that never cross a multiple of this
// in the part (a disk's sector: a power cut may tear a write at any of them),
// the header's end, or a multiple of kCopyBlockSize from the region's start
// (the writes that copy a region).
inline constexpr std::uint64_t kSegmentBlockSize = 512;
inline constexpr std::uint64_t kCopyBlockSize = std::uint64_t{1} << 20;
// A pack journal begins with the magic, its version and the number of entries
// (unsigned 32-bit); each entry then begins with a header of kHeaderSize bytes.
inline constexpr std::size_t kEntryCountOffset = 12;
inline constexpr std::size_t kPackHeaderSize = 16;
static_assert(kCacheRecordOffset + kCacheRecordSize == kHeaderSizeV1);
static_assert(kNewChecksumsOffset + 8 == kHeaderSize);
static_assert(kMagic.size() == kVersionOffset);
}  // namespace journal_layout

// What a journal holds besides the old bytes: where they go back to, and the
// cache record that described them.
struct JournalEntry {
  std::int32_t part = 0;
  std::uint64_t partSize = 0;  // the part never changes size; another size is another file
  std::uint64_t regionOffset = 0;
  std::uint64_t regionLength = 0;
  std::int32_t recordNumber = 0;
  std::array<std::byte, kCacheRecordSize> cacheRecord{};
  // The part's file when the entry was written; none in a version 1 file.
  std::optional<FileIdentity> partIdentity;
  // CRC-32 of each segment (JournalSegments) of the bytes the write was about
  // to put in the region; empty in an original.
  std::vector<std::uint32_t> newChecksums;
  // Where the old bytes begin in the file the entry was read from.
  std::uint64_t oldBytesOffset = journal_layout::kOldBytesOffset;
  // The version of that file, and whether its HMAC is this computer's: only
  // then did this program write it here.
  std::uint32_t version = journal_layout::kVersion;
  bool sealed = false;

  bool operator==(const JournalEntry&) const = default;
};

// The segments of entry's region, as [begin, end) offsets in the part, in order.
std::vector<std::pair<std::uint64_t, std::uint64_t>> JournalSegments(const JournalEntry& entry);

// The bytes a journaled write is about to put in its region: calls take with
// consecutive chunks of them, from the region's first byte to its last.
using NewBytes = std::function<void(const std::function<void(ByteSpan)>& take)>;

// Creates the journal of the set (never over an existing one) with the
// identity of entry's part and the checksums of newBytes, copies the old bytes
// of entry's region from part into it in bounded blocks, and flushes it and
// its folder. For a caller that holds the write lock. Throws FileError,
// having removed what it wrote.
void WriteJournal(const std::filesystem::path& archivePath, const JournalEntry& entry,
                  RandomAccessFile& part, const NewBytes& newBytes);

// One texture of a pack journal: its entry, the part it is read from and the
// new bytes its write will put there.
struct JournaledWrite {
  JournalEntry entry;
  RandomAccessFile* part = nullptr;
  NewBytes newBytes;
};

// As WriteJournal, for several regions at once, none overlapping another: one
// file, flushed once. A single write gets a single journal.
void WritePackJournal(const std::filesystem::path& archivePath,
                      const std::vector<JournaledWrite>& writes);

// The entries of a complete journal of either kind, in order; none when it is
// torn. Throws as ReadJournal, and FormatError for entries whose regions overlap.
std::optional<std::vector<JournalEntry>> ReadJournalEntries(RandomAccessFile& journal);

// The entry of a complete journal; none when it is torn (too short, not a
// journal, or its CRC does not match). Its `sealed` tells whether its HMAC
// is this computer's. Reads the journal through in
// bounded blocks. Throws FormatError for a complete journal that cannot be
// applied as it stands (another version, a region that does not lie inside the
// part it names), FileError when it cannot be read.
std::optional<JournalEntry> ReadJournal(RandomAccessFile& journal);

// The same file under another magic, at any path: the originals store keeps
// its entries in it. WriteJournalFile as WriteJournal; ReadJournalFile as
// ReadJournal, a file with another magic being torn. With a batch, the file
// and its folder are not flushed here: the batch makes them durable later.
void WriteJournalFile(const std::filesystem::path& path, const JournalMagic& magic,
                      const JournalEntry& entry, RandomAccessFile& part,
                      DurableBatch* batch = nullptr);
std::optional<JournalEntry> ReadJournalFile(RandomAccessFile& journal, const JournalMagic& magic);

// Calls use(offset in the region, chunk) for the old bytes of a file that
// ReadJournalFile accepted, in bounded blocks; false when the file ends sooner.
bool ForEachKeptBlock(RandomAccessFile& journal, const JournalEntry& entry,
                      const std::function<void(std::uint64_t, ByteSpan)>& use);

enum class RollbackKind {
  kNoJournal,    // nothing to do
  kTornRemoved,  // the journal was torn while written (the part never touched): removed
  kRolledBack,   // the old bytes are back and the journal is removed
};
struct RollbackReport {
  RollbackKind kind = RollbackKind::kNoJournal;
  JournalEntry entry;                 // for kRolledBack: the first
  std::vector<JournalEntry> entries;  // for kRolledBack: every one, in the journal's order
  bool cacheRestored = false;         // the cache existed and held the records' slots
};

// Rolls back the set's journal, for a caller that holds the write lock: writes
// the old bytes back into the part (which must exist with the size it had),
// the old record into the cache (only into an existing cache that holds its
// slot), flushes both and deletes the journal. Nothing is written anywhere but
// inside the part's existing bytes and the cache's existing slot. Throws
// FileError or FormatError when it cannot; the journal then stays.
RollbackReport RollBackJournal(const std::filesystem::path& archivePath);

// Rolls back a leftover journal of the set, under the set's write lock, and
// says so in one message. A journal whose writer still holds the lock is live
// and left alone. Returns false (reported) when a journal was there but could
// not be rolled back: nothing may be written into the set while it is there.
// A journal kept is reported once in a process: its caller says why it
// writes nothing.
bool RollBackLeftoverJournal(const std::filesystem::path& archivePath, WindowServices& services);

// The same for a caller that holds the write lock, for whom any journal there
// is leftover.
bool RollBackAndReport(const std::filesystem::path& archivePath, WindowServices& services);

}  // namespace sarkvane
