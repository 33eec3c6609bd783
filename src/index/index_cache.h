// bigfile.cache beside the parts: a count, then one 50-byte record per texture.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/file_io.h"
#include "common/result.h"
#include "index/scanner.h"
#include "index/texture_record.h"
#include "index/window_services.h"

namespace sarkvane {

inline constexpr std::size_t kCacheCountSize = 4;
inline constexpr std::size_t kCacheRecordSize = 50;

// Offsets within one 50-byte record. The order is not the record's own: part and
// capacity come last.
namespace cache_field {
inline constexpr std::size_t kHeaderPos = 0;  // signed 32-bit
inline constexpr std::size_t kLength = 4;     // signed 32-bit
inline constexpr std::size_t kName = 8;       // ten characters
inline constexpr std::size_t kType = 18;      // four characters
inline constexpr std::size_t kFormat = 22;    // signed 32-bit
inline constexpr std::size_t kWidth = 26;     // signed 16-bit
inline constexpr std::size_t kHeight = 28;    // signed 16-bit
inline constexpr std::size_t kUnk1 = 30;      // unk1..unk4: one byte each
inline constexpr std::size_t kUnk5 = 34;      // signed 16-bit
inline constexpr std::size_t kUnk6 = 36;      // signed 16-bit
inline constexpr std::size_t kUnk7 = 38;      // signed 32-bit
inline constexpr std::size_t kPart = 42;      // signed 32-bit
inline constexpr std::size_t kCapacity = 46;  // signed 32-bit
}  // namespace cache_field
static_assert(cache_field::kCapacity + 4 == kCacheRecordSize);

// Byte offset of record k (record 0's slot is never read).
inline std::uint64_t CacheRecordOffset(std::int32_t recordNumber) {
  return kCacheCountSize + kCacheRecordSize * static_cast<std::uint64_t>(recordNumber);
}

// The most records a cache may hold (about 1 GB in memory): a count above it is
// refused before anything is allocated for it.
inline constexpr std::int32_t kMostCacheRecords = 20'000'000;

// The size of a cache file that holds count records: the count, record 0's slot
// and the records (just the count when there are none).
inline std::uint64_t CacheFileSize(std::int32_t count) {
  return count <= 0 ? kCacheCountSize : CacheRecordOffset(count) + kCacheRecordSize;
}

// The 50-byte layout of one record.
void EncodeCacheRecord(const TextureRecord& record, MutableByteSpan out);
TextureRecord DecodeCacheRecord(ByteSpan in);

// The one reader of a whole cache file: the records where they lie in the
// file's bytes, which it does not own. The count is checked once, on
// construction (FormatError for one that is negative, above kMostCacheRecords
// or more than the file holds), and nothing past record count is ever read.
class CacheRecords {
 public:
  explicit CacheRecords(ByteSpan file);

  std::int32_t count() const { return count_; }
  // Record k, 1 to count.
  TextureRecord record(std::int32_t k) const { return DecodeCacheRecord(Slot(k)); }
  // The ten characters of record k's name alone, without decoding the rest.
  std::string_view name(std::int32_t k) const {
    return AsChars(Slot(k).subspan(cache_field::kName, FixedText<10>::size()));
  }

 private:
  ByteSpan Slot(std::int32_t k) const {
    return records_.subspan(kCacheRecordSize * static_cast<std::size_t>(k - 1), kCacheRecordSize);
  }

  std::int32_t count_ = 0;
  ByteSpan records_;  // records 1 to count
};

// The whole file as an index (element 0 and records 1 to count); throws as
// CacheRecords does, before anything is allocated for the records.
TextureIndex ParseIndexCache(ByteSpan file);

// An open cache file's bytes up to its last record, held read only (mapped
// where the system can) with their checked records. The count is checked
// against the file's size before any record is read, and a longer file is read
// no further. Throws FormatError, or FileError when the file cannot be read.
class CacheImage {
 public:
  explicit CacheImage(RandomAccessFile& file);
  const CacheRecords& records() const { return records_; }

 private:
  std::unique_ptr<const FileImage> image_;
  CacheRecords records_;
};

enum class OpenOutcome {
  kLoaded,    // the cache was read
  kScanned,   // the set was scanned (and the cache written, or why not reported)
  kStopped,   // a yield said the program is ending: the scan stopped, nothing saved
  kDeclined,  // the user said No: index, list and labels unchanged
  kFailed,    // no archive set there, or a damaged or unreadable cache: reported,
              // index and list unchanged
};

// Something OPEN tells once it is done, for the front end to show.
struct Notice {
  std::string text;
  Icon icon = Icon::kCritical;
};

// What OPEN did and what it has to tell, in the order it arose. The journal's
// rollback and the parts a scan could not read are told through the services
// as they happen instead: the first comes before OPEN's question, the others
// during the scan's progress.
struct OpenedIndex {
  OpenOutcome outcome = OpenOutcome::kFailed;
  std::vector<Notice> notices;
};

// Rolls back a leftover journal, then loads the cache when it exists, otherwise
// asks "Create Cache", scans and saves. A journal that cannot be rolled back is
// reported and kept; the set is then opened as it is, and a scan not saved. A folder without part
// 000 is reported and gets no cache; so is a cache name that is a link, which is never followed. A
// scan that could not read every part is listed but not saved, so that the cache never numbers the
// textures differently from a whole scan.
OpenedIndex OpenIndex(const std::filesystem::path& archivePath, TextureIndex& index,
                      WindowServices& services, const ScanOptions& options = {});

// What OPEN gives a caller that reads the records once, in order, and needs no
// index for that.
struct OpenedRecords {
  OpenOutcome outcome = OpenOutcome::kFailed;
  std::vector<Notice> notices;      // as OpenIndex's
  std::optional<CacheImage> cache;  // the folder's cache, when outcome is kLoaded
};

// OPEN as OpenIndex does it, except that a folder's cache is checked and handed
// over as it lies in the file, with the same labels as a load, and index is
// left as it was. A folder without a cache is asked about, scanned into index
// and saved, as OpenIndex does.
OpenedRecords OpenCachedRecords(const std::filesystem::path& archivePath, TextureIndex& index,
                                WindowServices& services, const ScanOptions& options = {});

// Replaces index (announced as replaced) with the cache's records. A damaged or
// unreadable cache fails with the whole message to show, leaving index, list
// and labels as they were.
Status LoadIndexCache(const std::filesystem::path& archivePath, TextureIndex& index,
                      WindowServices& services);

// Writes the whole cache anew (count, a blank record 0 slot, records 1 to
// count) under the set's write lock, as a new file renamed over the old one, so
// that a crash leaves the old cache or the new one, never a mix. A failure
// leaves what was there; its text is the whole message to show.
Status SaveIndexCache(const std::filesystem::path& archivePath, const TextureIndex& index);

// The same for a caller that holds the write lock already: throws FileError.
// The new cache is written under a temporary name of its own, the cache's
// name followed by "." and OutputFile's random suffix.
void WriteIndexCacheFile(const std::filesystem::path& archivePath, const TextureIndex& index);

// The temporary files of cache saves that were killed before they finished.
std::vector<std::filesystem::path> LeftoverCacheTemporaries(
    const std::filesystem::path& archivePath);

// Removes them, and those of killed writes of the kept originals' states,
// when no writer holds the set's lock (a save holding it is still writing its
// own); OPEN does this after rolling back a journal. Failures wait for the
// next opening.
void RemoveLeftoverCacheTemporaries(const std::filesystem::path& archivePath);

// Rewrites record recordNumber (0 to count) in place, under the set's write
// lock. When the cache file does not exist the whole index is saved instead, so
// that no capacity is lost. Fails, doing nothing, for a record number
// outside 0 to count or an index that does not exist yet. Each failure's text
// is the whole message to show; a busy lock's is busy.
Status updatecache(const std::filesystem::path& archivePath, const TextureIndex& index,
                   std::int32_t recordNumber);

// The same for a caller that holds the write lock already: throws FileError.
void WriteCacheRecord(const std::filesystem::path& archivePath, const TextureIndex& index,
                      std::int32_t recordNumber);

// Writes one encoded 50-byte record into slot recordNumber of the cache file in
// place and flushes it, for a caller that holds the write lock. False, writing
// nothing, when no regular file is at the cache's name (a link is never
// followed) or the file is too short to hold that slot: a cache is never created
// or lengthened here. Throws FileError.
bool WriteCacheSlot(const std::filesystem::path& archivePath, std::int32_t recordNumber,
                    ByteSpan encodedRecord);

// Several records at once, as WriteCacheSlot, in one write each and one flush:
// false, writing nothing, when the file cannot hold every slot.
struct CacheSlotWrite {
  std::int32_t recordNumber = 0;
  std::array<std::byte, kCacheRecordSize> bytes{};
};
bool WriteCacheSlots(const std::filesystem::path& archivePath,
                     const std::vector<CacheSlotWrite>& slots);

// The records of the index with these numbers, as WriteCacheRecord, flushed once.
void WriteCacheRecords(const std::filesystem::path& archivePath, const TextureIndex& index,
                       const std::vector<std::int32_t>& recordNumbers);

// Record recordNumber as the cache file holds it now; none when there is no
// regular file at the cache's name or it holds no such record.
std::optional<TextureRecord> ReadCacheRecord(const std::filesystem::path& archivePath,
                                             std::int32_t recordNumber);

}  // namespace sarkvane
