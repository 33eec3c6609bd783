#include "import/original_keeping.h"

#include <algorithm>
#include <optional>
#include <string>

#include "common/utf8_path.h"
#include "import/replacement_plan.h"
#include "index/originals_store.h"
#include "index/resource_header.h"
#include "index/texture_room.h"

namespace sarkvane {
namespace {

// Bytes laid over a part where they lie: a kept original's, or a write's.
struct Overlay {
  std::uint64_t offset = 0;
  std::vector<ByteSpan> pieces;
};

// A part as it reads with overlays laid over it, for reading only.
class OverlaidPart final : public RandomAccessFile {
 public:
  OverlaidPart(RandomAccessFile& part, std::vector<Overlay> overlays)
      : part_(part), overlays_(std::move(overlays)) {}

  std::uint64_t Size() override { return part_.Size(); }
  std::size_t ReadAt(std::uint64_t offset, MutableByteSpan out) override {
    const std::size_t got = part_.ReadAt(offset, out);
    const std::uint64_t end = offset + got;
    for (const Overlay& overlay : overlays_) {
      std::uint64_t at = overlay.offset;
      for (const ByteSpan piece : overlay.pieces) {
        const std::uint64_t from = std::max(at, offset);
        const std::uint64_t to = std::min(at + piece.size(), end);
        if (from < to) {
          std::copy_n(piece.begin() + static_cast<std::ptrdiff_t>(from - at), to - from,
                      out.begin() + static_cast<std::ptrdiff_t>(from - offset));
        }
        at += piece.size();
      }
    }
    return got;
  }
  void WriteAt(std::uint64_t, ByteSpan) override {
    throw FileError("an overlaid part is read only");
  }
  void Flush() override {}

 private:
  RandomAccessFile& part_;
  std::vector<Overlay> overlays_;
};

// The bytes a record may reach: from its magic to the end of its capacity.
std::pair<std::uint64_t, std::uint64_t> ReachOf(const TextureRecord& record) {
  const std::uint64_t header = HeaderOffset(std::max(record.headerPos, 1));
  const std::uint64_t begin = header >= kResourceMagic.size() ? header - kResourceMagic.size() : 0;
  const auto pixels = static_cast<std::uint64_t>(std::max({record.capacity, record.length, 0}));
  return {begin, header + kResourceHeaderSize + pixels};
}

std::vector<std::int32_t> RecordsReaching(const TextureIndex& index, std::int32_t except,
                                          std::int32_t part, std::uint64_t begin,
                                          std::uint64_t end) {
  std::vector<std::int32_t> numbers;
  for (std::int32_t r = 1; r <= index.count(); ++r) {
    const TextureRecord& record = index.record(r);
    if (r == except || record.part != part) continue;
    const auto [from, to] = ReachOf(record);
    if (from < end && begin < to) numbers.push_back(r);
  }
  return numbers;
}

// True when "PCD9" comes right before the record's header: it is a texture
// still (one whose magic was written over by another is none any more).
bool MagicBefore(RandomAccessFile& part, const TextureRecord& record) {
  std::array<std::byte, kResourceMagic.size()> magic{};
  const std::uint64_t header = HeaderOffset(record.headerPos);
  return record.headerPos > static_cast<std::int32_t>(kResourceMagic.size()) &&
         part.ReadAt(header - magic.size(), magic) == magic.size() &&
         std::equal(kResourceMagic.begin(), kResourceMagic.end(), AsChars(ByteSpan(magic)).begin());
}

// An original's bytes, in memory: they are laid over the part to keep
// another original as the set was before our writes.
struct HeldOriginal {
  JournalEntry entry;
  Bytes bytes;
};
HeldOriginal Hold(const std::filesystem::path& archivePath, const JournalEntry& entry) {
  HeldOriginal held{entry, Bytes(static_cast<std::size_t>(entry.regionLength))};
  ForEachKeptOriginalBlock(archivePath, entry, [&](std::uint64_t at, ByteSpan chunk) {
    std::copy(chunk.begin(), chunk.end(), held.bytes.begin() + static_cast<std::ptrdiff_t>(at));
  });
  return held;
}

// The kept original of texture r when it is one we may use; throws Refusal
// when one is there that is not.
std::optional<JournalEntry> OurOriginal(const TextureIndex& index,
                                        const std::filesystem::path& archivePath,
                                        RandomAccessFile& part, std::int32_t r) {
  const std::string number = std::to_string(r);
  const std::string letGo =
      " To let go of it, delete " + Utf8Of(ArchiveSetPaths(archivePath).keptOriginal(r)) + ".";
  std::optional<JournalEntry> kept;
  try {
    kept = ReadKeptOriginal(archivePath, r);
  } catch (const std::exception& error) {
    throw Refusal("The kept original of texture " + number + " cannot be used: " + error.what() +
                  "." + letGo);
  }
  if (!kept) return std::nullopt;
  const TextureRecord& record = index.record(r);
  if (kept->part != record.part || kept->regionOffset != HeaderOffset(record.headerPos)) {
    throw Refusal("The kept original of texture " + number +
                  " belongs to another place in the archive than the texture the list names so "
                  "(the cache was rebuilt since)." +
                  letGo);
  }
  if (const std::string why = WhyOriginalIsNotOurs(archivePath, *kept, part); !why.empty()) {
    throw Refusal("The kept original of texture " + number + " cannot be used: " + why + "." +
                  letGo);
  }
  return kept;
}

// Keeps texture r's original: its room as the part holds it, with the kept
// originals that overlap it laid over it. Its state is recorded first, so
// that an original is never there without one. In a batch both become
// durable together, before the journal: until then a crash may leave the
// original without its state, while the part still holds the bytes it keeps,
// which vouch for it.
void KeepAsTheSetWas(const TextureIndex& index, const std::filesystem::path& archivePath,
                     RandomAccessFile& part, std::int32_t r, RandomAccessFile& afterwards,
                     DurableBatch* batch) {
  const TextureRecord& record = index.record(r);
  const TextureRoom room = RoomInPart(part, record.headerPos, record.length, record.capacity);
  const JournalEntry entry = OriginalRegion(record, r, part.Size(), room.bytes);
  std::vector<HeldOriginal> held;
  for (const std::int32_t other : RecordsReaching(index, r, record.part, entry.regionOffset,
                                                  entry.regionOffset + entry.regionLength)) {
    if (const auto kept = OurOriginal(index, archivePath, part, other)) {
      held.push_back(Hold(archivePath, *kept));
    }
  }
  std::vector<Overlay> overlays;
  overlays.reserve(held.size());
  for (const HeldOriginal& original : held) {
    overlays.push_back({original.entry.regionOffset, {ByteSpan(original.bytes)}});
  }
  RecordWrittenState(archivePath, entry,
                     {RegionChecksum(part, entry), RegionChecksum(afterwards, entry)}, batch);
  OverlaidPart asTheSetWas(part, std::move(overlays));
  KeepOriginal(archivePath, entry, asTheSetWas, batch);
}

}  // namespace

std::uint64_t PlannedWrite::length() const {
  std::uint64_t total = 0;
  for (const ByteSpan piece : pieces) total += piece.size();
  return total;
}

std::vector<std::int32_t> TexturesTouched(const TextureIndex& index, std::int32_t writer,
                                          const PlannedWrite& write) {
  return RecordsReaching(index, writer, write.part, write.offset, write.offset + write.length());
}

std::vector<std::int32_t> GuardOriginals(const TextureIndex& index,
                                         const std::filesystem::path& archivePath,
                                         RandomAccessFile& part, std::int32_t writer, bool keeping,
                                         const PlannedWrite& write, DurableBatch* batch) {
  std::vector<std::int32_t> touched = TexturesTouched(index, writer, write);
  OverlaidPart afterwards(part, {{write.offset, write.pieces}});
  const auto guard = [&](std::int32_t r, bool keep) {
    if (const auto kept = OurOriginal(index, archivePath, part, r)) {
      RecordWrittenState(archivePath, *kept,
                         {RegionChecksum(part, *kept), RegionChecksum(afterwards, *kept)}, batch);
    } else if (keep) {
      KeepAsTheSetWas(index, archivePath, part, r, afterwards, batch);
    }
  };
  guard(writer, keeping);
  for (const std::int32_t r : touched) {
    // One whose magic another write took is no texture any more; its bytes
    // belong to the original of the one that wrote over it.
    guard(r, keeping && MagicBefore(part, index.record(r)));
  }
  return touched;
}

std::string NameTextures(const std::vector<std::int32_t>& numbers) {
  std::string text = numbers.size() == 1 ? "texture " : "textures ";
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0) text += i + 1 == numbers.size() ? " and " : ", ";
    text += std::to_string(numbers[i]);
  }
  return text;
}

}  // namespace sarkvane
