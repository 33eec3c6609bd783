// The originals store: a folder beside the parts, sarkvane-originals, with one
// file per texture that was ever replaced, named by its record number
// ("12.original"). It holds the texture's bytes as they were before its first
// replacement (the header and the whole capacity of pixel data) and its cache
// record then, so that restoring it gives back the archive byte for byte.
//
// An entry is written, flushed and its folder flushed (alone, or with every
// other of a pack at once) inside the replacement's locked transaction,
// before the journal and the part; later replacements keep
// the first entry. It is the journal's file under its own magic, so an entry
// torn by a crash fails its checksum: it is discarded, never trusted. That is
// safe because an entry can only be torn while it is first written, before the
// texture was touched. Deleting the folder lets go of every original.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "common/file_io.h"
#include "index/archive_set.h"
#include "index/rollback_journal.h"
#include "index/texture_record.h"

namespace sarkvane {

inline constexpr JournalMagic kOriginalMagic = {'S', 'R', 'K', 'V', 'O', 'R', 'I', 'G'};
// The region a texture's original takes: its header and its room of pixel
// data in the part (RoomInPart), which the part is known to hold.
JournalEntry OriginalRegion(const TextureRecord& record, std::int32_t recordNumber,
                            std::uint64_t partSize, std::int64_t room);

// For a caller that holds the write lock: keeps entry's region of part (and its
// cache record) as the original of texture entry.recordNumber, unless a whole
// original of it is kept already. Durable when it returns, or, with a batch,
// once the batch is flushed (a crash before leaves it torn, and so discarded).
// True when it kept one now. Throws FileError (the store then holds no torn
// entry that could be trusted) or FormatError for a store that is no folder.
bool KeepOriginal(const std::filesystem::path& archivePath, const JournalEntry& entry,
                  RandomAccessFile& part, DurableBatch* batch = nullptr);

// The kept original of a texture; none when none is kept or its entry is torn.
// Throws FormatError for an entry of another texture or version, FileError
// when it cannot be read.
std::optional<JournalEntry> ReadKeptOriginal(const std::filesystem::path& archivePath,
                                             std::int32_t recordNumber);

// The record numbers that have an entry in the store, in ascending order
// (torn entries included: reading one tells).
std::vector<std::int32_t> KeptOriginalNumbers(const std::filesystem::path& archivePath);

// Calls use(offset in the region, chunk) for the kept bytes of an entry that
// ReadKeptOriginal returned. Throws FileError when the entry ends sooner.
void ForEachKeptOriginalBlock(const std::filesystem::path& archivePath, const JournalEntry& entry,
                              const std::function<void(std::uint64_t, ByteSpan)>& use);

// True when what part holds at the entry's region or the record as it stands
// differ from the kept original.
bool DiffersFromKeptOriginal(const std::filesystem::path& archivePath, const JournalEntry& entry,
                             const TextureRecord& current, RandomAccessFile& part);

// Removes a texture's entry and its written state, for a caller that holds the write lock.
void ForgetOriginal(const std::filesystem::path& archivePath, std::int32_t recordNumber);

// What an original's region held after our last write into it, kept beside
// the original as "N.state": the CRC-32 of the region before that write and
// after it. A write records both before it begins, so that whether it stands
// or is rolled back, the region holds one of them; an original whose region
// holds neither (nor the kept bytes themselves) was not kept by us for what
// the part holds now, and is never written.
struct WrittenState {
  std::uint32_t before = 0;
  std::uint32_t after = 0;
  bool operator==(const WrittenState&) const = default;
};

// For a caller that holds the write lock: records state for the original
// entry, durably (written beside and renamed into place). With a batch, the
// state is written and renamed into place when the batch is flushed, and
// reads until then find the one before. Throws FileError.
void RecordWrittenState(const std::filesystem::path& archivePath, const JournalEntry& entry,
                        const WrittenState& state, DurableBatch* batch = nullptr);

// The state recorded for entry's original; none when there is none, or it is
// torn, for another region, or not sealed with this computer's key (another
// computer's, an earlier release's, one made by hand). Throws FileError when
// it cannot be read.
std::optional<WrittenState> ReadWrittenState(const std::filesystem::path& archivePath,
                                             const JournalEntry& entry);

// True for an original kept by an earlier release, which signed nothing.
bool KeptByAnEarlierRelease(const JournalEntry& entry);

// True when this computer kept entry's original and recorded its state: both
// carry its key's HMAC. Any other original (an earlier release's, another
// computer's, one put there by hand) is never written without the user's
// word, and never beyond the room its part itself gives.
bool OriginalIsVouchedFor(const std::filesystem::path& archivePath, const JournalEntry& entry);

// The temporary files a state's write left in the store when it was killed
// before its rename (OutputFile's default names): for a caller that holds the
// write lock to remove. None when the store is missing or a link.
std::vector<std::filesystem::path> LeftoverStateTemporaries(
    const std::filesystem::path& archivePath);

// CRC-32 of entry's region as part holds it.
std::uint32_t RegionChecksum(RandomAccessFile& part, const JournalEntry& entry);

// Empty when entry's original may be used against what part holds now: the
// region holds the kept bytes, or a state recorded for our last write;
// otherwise why not. Throws FileError when a file cannot be read.
std::string WhyOriginalIsNotOurs(const std::filesystem::path& archivePath,
                                 const JournalEntry& entry, RandomAccessFile& part);

}  // namespace sarkvane
