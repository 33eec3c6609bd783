// What the originals store keeps of a record, read back whole for a test to
// compare with the bytes the record had.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "common/bytes.h"
#include "index/originals_store.h"

namespace sarkvane::testing {

// Record r's kept original region (its header and its whole room); empty when
// nothing of it is kept whole.
inline Bytes KeptOriginalBytes(const std::filesystem::path& archivePath, std::int32_t r) {
  const std::optional<JournalEntry> entry = ReadKeptOriginal(archivePath, r);
  if (!entry) return {};
  Bytes kept(entry->regionLength);
  ForEachKeptOriginalBlock(archivePath, *entry, [&](std::uint64_t at, ByteSpan chunk) {
    std::copy(chunk.begin(), chunk.end(), kept.begin() + static_cast<std::ptrdiff_t>(at));
  });
  return kept;
}

}  // namespace sarkvane::testing
