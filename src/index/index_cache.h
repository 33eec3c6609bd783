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

// Byte offset of record k (record 0's slot is never read).
inline std::uint64_t CacheRecordOffset(std::int32_t recordNumber) {
  return kCacheCountSize + kCacheRecordSize * static_cast<std::uint64_t>(recordNumber);
}

enum class OpenOutcome {
  kLoaded,    // the cache was read
  kScanned,   // the set was scanned (and the cache written, or its failure reported)
  kDeclined,  // the user said No: index, list and labels unchanged
  kFailed,    // the cache is damaged or unreadable: reported, index and list unchanged
};

// Loads the cache when it exists, otherwise asks "Create Cache" and scans.
OpenOutcome OpenIndex(const std::filesystem::path& archivePath, TextureIndex& index,
                      WindowServices& services, const ScanOptions& options = {});

// Replaces index and List1 with the cache's records. A damaged cache is reported
// ("The cache file ... is damaged: ...") and leaves index and list as they were.
bool LoadIndexCache(const std::filesystem::path& archivePath, TextureIndex& index,
                    WindowServices& services);

// Writes count and records 1 to count; record 0's slot and any bytes past the
// last record are left as they were. A failure is reported; returns success.
bool SaveIndexCache(const std::filesystem::path& archivePath, const TextureIndex& index,
                    WindowServices& services);

// Rewrites one record in place. When the cache file does not exist the whole
// index is saved instead, so that no capacity is lost. Returns success.
bool updatecache(const std::filesystem::path& archivePath, const TextureIndex& index,
                 std::int32_t recordNumber, WindowServices& services);

// The 50-byte layout of one record, and the whole file; ParseIndexCache throws
// FormatError for a file that cannot hold what its count says.
void EncodeCacheRecord(const TextureRecord& record, MutableByteSpan out);
TextureRecord DecodeCacheRecord(ByteSpan in);
TextureIndex ParseIndexCache(ByteSpan file);

}  // namespace sarkvane
