/*
 * Computes SHA-256 digests of a texture in a part, of its kept original and of a whole file,
 * reading part and file in blocks of at most 1 MiB. Both texture digests take their extent from
 * DigestLength, so equal header and pixel bytes give equal digests from either source.
 */
#include "import/texture_digest.h"

#include <algorithm>
#include <array>

#include "common/sha256.h"
#include "index/index_cache.h"
#include "index/originals_store.h"
#include "index/resource_header.h"

namespace sarkvane {
namespace {

constexpr std::size_t kBlockSize = std::size_t{1} << 20;

// How many bytes of a texture the digest covers, from its header and its room.
std::uint64_t DigestLength(std::int32_t length, std::int32_t capacity) {
  // Negative values count as 0 and the capacity is the ceiling. Length 5000 with capacity 4096
  // gives 20 + 4096 = 4116; length -1 gives 20, the header alone.
  return kResourceHeaderSize +
         static_cast<std::uint64_t>(std::clamp(length, 0, std::max(capacity, 0)));
}

}  // namespace

std::string CurrentDigest(RandomAccessFile& part, const TextureRecord& record) {
  const ResourceHeader header = ReadResourceHeader(part, record.headerPos);
  Sha256 hash;
  hash.Update(header.bytes);
  const std::uint64_t start = HeaderOffset(record.headerPos) + kResourceHeaderSize;
  std::uint64_t left = DigestLength(header.length(), record.capacity) - kResourceHeaderSize;
  // No larger than the data, and empty when there is none; the loop is then not entered.
  Bytes block(std::min<std::uint64_t>(left, kBlockSize));
  for (std::uint64_t at = start; left > 0;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
    const std::size_t got = part.ReadAt(at, MutableByteSpan(block.data(), want));
    hash.Update(ByteSpan(block.data(), got));
    if (got < want) break;  // the part ends: its room ends there too
    at += got;
    left -= got;
  }
  return HexOf(hash.Finish());
}

std::optional<std::string> KeptOriginalDigest(const std::filesystem::path& archivePath,
                                              std::int32_t recordNumber) {
  const std::optional<JournalEntry> kept = ReadKeptOriginal(archivePath, recordNumber);
  if (!kept) return std::nullopt;
  // The header comes first in the region; its length field says how much of the room counts.
  std::array<std::byte, kResourceHeaderSize> header{};
  // Covers just the header until the length field has been read.
  std::uint64_t end = kResourceHeaderSize;
  Sha256 hash;
  ForEachKeptOriginalBlock(archivePath, *kept, [&](std::uint64_t offset, ByteSpan chunk) {
    // The header may arrive split over several chunks. Once its last byte is in, end is set before
    // this same chunk is hashed, so pixel bytes behind the header are counted correctly.
    for (std::uint64_t i = offset; i < kResourceHeaderSize && i - offset < chunk.size(); ++i) {
      header[i] = chunk[i - offset];
      if (i + 1 == kResourceHeaderSize) {
        const TextureRecord then = DecodeCacheRecord(kept->cacheRecord);
        end = DigestLength(GetI32(header, header_offset::kLength), then.capacity);
      }
    }
    if (offset < end) hash.Update(chunk.first(std::min<std::uint64_t>(chunk.size(), end - offset)));
  });
  return HexOf(hash.Finish());
}

std::string FileDigest(const std::filesystem::path& path) {
  const auto file = OpenFile(path, OpenMode::kRead);
  Sha256 hash;
  Bytes block(kBlockSize);
  for (std::uint64_t at = 0;;) {
    const std::size_t got = file->ReadAt(at, block);
    hash.Update(ByteSpan(block.data(), got));
    // A short read marks the end. A file of exactly 2 MiB takes a third read, which returns 0
    // bytes and adds nothing to the hash.
    if (got < block.size()) break;
    at += got;
  }
  return HexOf(hash.Finish());
}

}  // namespace sarkvane
