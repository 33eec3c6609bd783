#include "index/kept_original.h"

#include <algorithm>

#include "common/format_error.h"
#include "index/index_cache.h"
#include "index/originals_store.h"
#include "index/resource_header.h"

namespace sarkvane {
namespace {

// A part as its kept original shows it: the original's region in its place,
// the part ending where the region ends (so that any byte the store did not
// keep reads as zero, as past the end of a part). Reading only.
class KeptOriginalPart final : public RandomAccessFile {
 public:
  KeptOriginalPart(std::uint64_t regionOffset, Bytes region)
      : regionOffset_(regionOffset), region_(std::move(region)) {}

  std::uint64_t Size() override { return regionOffset_ + region_.size(); }
  std::size_t ReadAt(std::uint64_t offset, MutableByteSpan out) override {
    const std::uint64_t end = Size();
    if (offset >= end) return 0;
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), end - offset));
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint64_t at = offset + i;
      out[i] =
          at < regionOffset_ ? std::byte{0} : region_[static_cast<std::size_t>(at - regionOffset_)];
    }
    return count;
  }
  void WriteAt(std::uint64_t, ByteSpan) override {
    throw FileError("a kept original is never written through an export");
  }
  void Flush() override {}

 private:
  std::uint64_t regionOffset_;
  Bytes region_;
};

// The kept bytes of an entry, grown as the store yields them, so that memory
// follows what the entry file holds rather than the length it states.
Bytes KeptRegion(const std::filesystem::path& archivePath, const JournalEntry& entry) {
  Bytes region;
  ForEachKeptOriginalBlock(archivePath, entry, [&](std::uint64_t offset, ByteSpan chunk) {
    if (offset != region.size()) throw FileError("the kept original's blocks are out of order");
    region.insert(region.end(), chunk.begin(), chunk.end());
  });
  return region;
}

}  // namespace

std::optional<KeptOriginal> OpenKeptOriginal(const std::filesystem::path& archivePath,
                                             std::int32_t recordNumber) {
  const std::optional<JournalEntry> entry = ReadKeptOriginal(archivePath, recordNumber);
  if (!entry) return std::nullopt;
  KeptOriginal original{DecodeCacheRecord(entry->cacheRecord), nullptr};
  if (original.record.headerPos < 1 ||
      HeaderOffset(original.record.headerPos) != entry->regionOffset) {
    throw FormatError("the kept original's record does not lie where its bytes were kept");
  }
  original.part =
      std::make_unique<KeptOriginalPart>(entry->regionOffset, KeptRegion(archivePath, *entry));
  return original;
}

}  // namespace sarkvane
