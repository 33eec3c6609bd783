#include "index/originals_store.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "common/format_error.h"
#include "index/index_cache.h"
#include "index/resource_header.h"

namespace sarkvane {
namespace {

bool NameTaken(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::symlink_status(path, error).type() !=
         std::filesystem::file_type::not_found;
}

// The store is a real folder inside the set: through a link (or a junction) an
// original would be read from, and removed in, a folder outside it.
void RefuseLinkedStore(const std::filesystem::path& archivePath) {
  const std::filesystem::path folder = originalsFolder(archivePath);
  if (IsSymbolicLink(folder)) {
    throw FileError(folder.string() +
                    " is a link; originals are kept only in a real folder inside the set, and "
                    "nothing is read, written or removed through a link");
  }
}

// The store's folder, made when it is missing; never a link.
void MakeStoreFolder(const std::filesystem::path& archivePath) {
  RefuseLinkedStore(archivePath);
  const std::filesystem::path folder = originalsFolder(archivePath);
  std::error_code error;
  const auto status = std::filesystem::symlink_status(folder, error);
  if (status.type() == std::filesystem::file_type::directory) return;
  if (status.type() != std::filesystem::file_type::not_found) {
    throw FileError("Cannot keep the original: " + folder.string() + " is not a folder");
  }
  if (!std::filesystem::create_directory(folder, error) && error) {
    throw FileError("Cannot create " + folder.string() + ": " + error.message());
  }
  FlushFolder(folder.parent_path());
}

// The record number a store file name stands for; none for any other name.
std::optional<std::int32_t> NumberOfName(const std::string& name) {
  if (name.size() <= kOriginalExtension.size() || !name.ends_with(kOriginalExtension)) return {};
  const std::string_view digits(name.data(), name.size() - kOriginalExtension.size());
  std::int32_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc() || end != digits.data() + digits.size() || number < 1) return {};
  if (std::to_string(number) != digits) return {};  // "012.original" is not an entry
  return number;
}

}  // namespace

std::filesystem::path originalsFolder(const std::filesystem::path& archivePath) {
  return FolderOf(archivePath) / kOriginalsFolderName;
}

std::filesystem::path keptOriginalPath(const std::filesystem::path& archivePath,
                                       std::int32_t recordNumber) {
  return originalsFolder(archivePath) /
         (std::to_string(recordNumber) + std::string(kOriginalExtension));
}

JournalEntry OriginalRegion(const TextureRecord& record, std::int32_t recordNumber,
                            std::uint64_t partSize, std::int64_t room) {
  JournalEntry entry;
  entry.part = record.part;
  entry.partSize = partSize;
  entry.regionOffset = std::min<std::uint64_t>(HeaderOffset(record.headerPos), partSize);
  const std::uint64_t wanted = kResourceHeaderSize + std::max<std::int64_t>(room, 0);
  entry.regionLength = std::min(wanted, partSize - entry.regionOffset);
  entry.recordNumber = recordNumber;
  EncodeCacheRecord(record, entry.cacheRecord);
  return entry;
}

bool KeepOriginal(const std::filesystem::path& archivePath, const JournalEntry& entry,
                  RandomAccessFile& part) {
  MakeStoreFolder(archivePath);
  const std::filesystem::path path = keptOriginalPath(archivePath, entry.recordNumber);
  if (NameTaken(path)) {
    if (!IsSymbolicLink(path) && ReadKeptOriginal(archivePath, entry.recordNumber)) return false;
    // Torn while it was first written, before the texture was touched: what the
    // part holds now is still the original. A link is never written through.
    RemoveFile(path);
  }
  WriteJournalFile(path, kOriginalMagic, entry, part);
  return true;
}

std::optional<JournalEntry> ReadKeptOriginal(const std::filesystem::path& archivePath,
                                             std::int32_t recordNumber) {
  RefuseLinkedStore(archivePath);
  const std::filesystem::path path = keptOriginalPath(archivePath, recordNumber);
  if (!NameTaken(path)) return std::nullopt;
  if (IsSymbolicLink(path)) throw FileError(path.string() + " is a link, not a kept original");
  const auto file = OpenFile(path, OpenMode::kRead);
  std::optional<JournalEntry> entry = ReadJournalFile(*file, kOriginalMagic);
  if (entry && entry->recordNumber != recordNumber) {
    throw FormatError(path.string() + " holds the original of texture " +
                      std::to_string(entry->recordNumber));
  }
  return entry;
}

std::vector<std::int32_t> KeptOriginalNumbers(const std::filesystem::path& archivePath) {
  std::vector<std::int32_t> numbers;
  std::error_code error;
  RefuseLinkedStore(archivePath);
  const std::filesystem::path folder = originalsFolder(archivePath);
  if (!std::filesystem::is_directory(folder, error)) return numbers;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    if (const auto number = NumberOfName(it->path().filename().string())) {
      numbers.push_back(*number);
    }
  }
  if (error) throw FileError("Cannot read " + folder.string() + ": " + error.message());
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

void ForEachKeptOriginalBlock(const std::filesystem::path& archivePath, const JournalEntry& entry,
                              const std::function<void(std::uint64_t, ByteSpan)>& use) {
  RefuseLinkedStore(archivePath);
  const std::filesystem::path path = keptOriginalPath(archivePath, entry.recordNumber);
  if (IsSymbolicLink(path)) throw FileError(path.string() + " is a link, not a kept original");
  const auto file = OpenFile(path, OpenMode::kRead);
  if (!ForEachKeptBlock(*file, entry, use)) {
    throw FileError("Cannot read " + path.string() + ": it ended while it was read");
  }
}

bool DiffersFromKeptOriginal(const std::filesystem::path& archivePath, const JournalEntry& entry,
                             const TextureRecord& current, RandomAccessFile& part) {
  std::array<std::byte, kCacheRecordSize> record{};
  EncodeCacheRecord(current, record);
  if (record != entry.cacheRecord) return true;
  bool differs = false;
  Bytes now;
  ForEachKeptOriginalBlock(archivePath, entry, [&](std::uint64_t at, ByteSpan kept) {
    if (differs) return;
    now.resize(kept.size());
    differs = part.ReadAt(entry.regionOffset + at, now) != now.size() ||
              !std::equal(kept.begin(), kept.end(), now.begin());
  });
  return differs;
}

void ForgetOriginal(const std::filesystem::path& archivePath, std::int32_t recordNumber) {
  RefuseLinkedStore(archivePath);
  const std::filesystem::path path = keptOriginalPath(archivePath, recordNumber);
  if (RemoveFile(path)) FlushFolder(path.parent_path());
}

}  // namespace sarkvane
