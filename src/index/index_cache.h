// bigfile.cache beside the parts: a count, then one 50-byte record per texture.
#pragma once

#include <cstdint>
#include <filesystem>

#include "common/bytes.h"
#include "common/window_services.h"
#include "index/scanner.h"
#include "index/texture_record.h"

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

// The most a cache can meaningfully hold: the count and the slots of records 0 to
// the largest signed 32-bit count.
inline constexpr std::uint64_t kLargestCacheFileSize =
    kCacheCountSize + kCacheRecordSize * (std::uint64_t{1} << 31);

enum class OpenOutcome {
  kLoaded,    // the cache was read
  kScanned,   // the set was scanned (and the cache written, or its failure reported)
  kDeclined,  // the user said No: index, list and labels unchanged
  kFailed,    // the cache is damaged or unreadable: reported, index and list unchanged
};

// Loads the cache when it exists, otherwise asks "Create Cache", scans and saves.
OpenOutcome OpenIndex(const std::filesystem::path& archivePath, TextureIndex& index,
                      WindowServices& services, const ScanOptions& options = {});

// Replaces index and List1 with the cache's records. A damaged or unreadable
// cache is reported and leaves index, list and labels as they were.
bool LoadIndexCache(const std::filesystem::path& archivePath, TextureIndex& index,
                    WindowServices& services);

// Writes count and records 1 to count; record 0's slot and any bytes past the
// last record are left as they were. A failure is reported (and a cache file
// created by this call removed again); returns success.
bool SaveIndexCache(const std::filesystem::path& archivePath, const TextureIndex& index,
                    WindowServices& services);

// Rewrites record recordNumber (0 to count) in place. When the cache file does
// not exist the whole index is saved instead, so that no capacity is lost.
// Returns false, doing nothing, for a record number outside 0 to count or an
// index that does not exist yet; a write failure is reported.
bool updatecache(const std::filesystem::path& archivePath, const TextureIndex& index,
                 std::int32_t recordNumber, WindowServices& services);

// The 50-byte layout of one record, and the whole file. ParseIndexCache throws
// FormatError for a file that cannot hold what its count says, before it
// allocates anything for the records.
void EncodeCacheRecord(const TextureRecord& record, MutableByteSpan out);
TextureRecord DecodeCacheRecord(ByteSpan in);
TextureIndex ParseIndexCache(ByteSpan file);

}  // namespace sarkvane
