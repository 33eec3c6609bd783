#include "index/index_cache.h"

#include <algorithm>
#include <array>
#include <new>
#include <string>

#include "common/file_io.h"
#include "formats/format_error.h"
#include "index/archive_set.h"
#include "index/progress_labels.h"

namespace sarkvane {
namespace {

constexpr std::string_view kCreateCacheTitle = "Create Cache";
constexpr std::string_view kCreateCacheQuestion =
    "This is a one time event that caches the file data for quick opening later.\r\n"
    "This cache routine expects that your files are UNMODDED by a previous version, Continue?";

template <std::size_t N>
void PutText(MutableByteSpan out, std::size_t offset, const FixedText<N>& text) {
  std::transform(text.view().begin(), text.view().end(), out.begin() + offset,
                 [](char c) { return static_cast<std::byte>(c); });
}

template <std::size_t N>
FixedText<N> GetText(ByteSpan in, std::size_t offset) {
  return FixedText<N>(AsChars(in.subspan(offset, N)));
}

void ReportCache(WindowServices& services, const std::filesystem::path& archivePath,
                 const std::string& problem) {
  services.ShowMessage("The cache file " + cachePath(archivePath).string() + " " + problem,
                       Buttons::kOk, Icon::kCritical);
}

}  // namespace

void EncodeCacheRecord(const TextureRecord& record, MutableByteSpan out) {
  using namespace cache_field;
  out = out.first(kCacheRecordSize);
  PutI32(out, kHeaderPos, record.headerPos);
  PutI32(out, kLength, record.length);
  PutText(out, kName, record.name);
  PutText(out, kType, record.type);
  PutI32(out, kFormat, record.format);
  PutI16(out, kWidth, record.width);
  PutI16(out, kHeight, record.height);
  PutU8(out, kUnk1, record.unk1);
  PutU8(out, kUnk1 + 1, record.unk2);
  PutU8(out, kUnk1 + 2, record.unk3);
  PutU8(out, kUnk1 + 3, record.unk4);
  PutI16(out, kUnk5, record.unk5);
  PutI16(out, kUnk6, record.unk6);
  PutI32(out, kUnk7, record.unk7);
  PutI32(out, kPart, record.part);
  PutI32(out, kCapacity, record.capacity);
}

TextureRecord DecodeCacheRecord(ByteSpan in) {
  using namespace cache_field;
  in = in.first(kCacheRecordSize);
  TextureRecord record;
  record.headerPos = GetI32(in, kHeaderPos);
  record.length = GetI32(in, kLength);
  record.name = GetText<10>(in, kName);
  record.type = GetText<4>(in, kType);
  record.format = GetI32(in, kFormat);
  record.width = GetI16(in, kWidth);
  record.height = GetI16(in, kHeight);
  record.unk1 = GetU8(in, kUnk1);
  record.unk2 = GetU8(in, kUnk1 + 1);
  record.unk3 = GetU8(in, kUnk1 + 2);
  record.unk4 = GetU8(in, kUnk1 + 3);
  record.unk5 = GetI16(in, kUnk5);
  record.unk6 = GetI16(in, kUnk6);
  record.unk7 = GetI32(in, kUnk7);
  record.part = GetI32(in, kPart);
  record.capacity = GetI32(in, kCapacity);
  return record;
}

TextureIndex ParseIndexCache(ByteSpan file) {
  if (file.size() < kCacheCountSize) {
    throw FormatError("it is " + std::to_string(file.size()) +
                      " bytes long, too short to hold its record count");
  }
  const std::int32_t count = GetI32(file, 0);
  if (count < 0) throw FormatError("its record count is negative (" + std::to_string(count) + ")");
  // Through the end of record count; the slot of record 0 comes first.
  const std::uint64_t needed =
      count == 0 ? kCacheCountSize
                 : kCacheCountSize + kCacheRecordSize * (static_cast<std::uint64_t>(count) + 1);
  if (file.size() < needed) {
    throw FormatError("its record count of " + std::to_string(count) + " needs " +
                      std::to_string(needed) + " bytes, but it holds only " +
                      std::to_string(file.size()));
  }
  TextureIndex index;
  index.resize(count);
  for (std::int32_t k = 1; k <= count; ++k) {
    index.record(k) = DecodeCacheRecord(file.subspan(CacheRecordOffset(k), kCacheRecordSize));
  }
  return index;
}

bool LoadIndexCache(const std::filesystem::path& archivePath, TextureIndex& index,
                    WindowServices& services) {
  // The whole file is read and parsed into a new index first, so that a damaged
  // cache leaves the current index and list alone.
  TextureIndex loaded;
  try {
    loaded = ParseIndexCache(ReadWholeFile(cachePath(archivePath), kLargestCacheFileSize));
  } catch (const FormatError& error) {
    ReportCache(services, archivePath, "is damaged: " + std::string(error.what()) + ".");
    return false;
  } catch (const FileError& error) {
    ReportCache(services, archivePath, "cannot be read: " + std::string(error.what()) + ".");
    return false;
  } catch (const std::bad_alloc&) {
    ReportCache(services, archivePath, "cannot be read: it is too large to hold in memory.");
    return false;
  }

  services.ClearList();
  services.SetBusyCursor(true);
  index = std::move(loaded);
  const std::int32_t count = index.count();
  for (std::int32_t k = 1; k <= count; ++k) services.AppendToList(index.record(k).name.view());
  services.SetBusyCursor(false);
  services.SetLabel(Label::kLabel3, FoundLabel(count));
  // The part of the last record (of element 0 when there is none).
  const std::int32_t lastPart = index.record(count).part;
  services.SetLabel(Label::kLabel2, LibraryLabel(lastPart, lastPart));
  return true;
}

bool SaveIndexCache(const std::filesystem::path& archivePath, const TextureIndex& index,
                    WindowServices& services) {
  const std::filesystem::path path = cachePath(archivePath);
  std::error_code ignored;
  const bool existed = std::filesystem::exists(path, ignored);
  bool opened = false;
  try {
    const auto file = OpenFile(path, OpenMode::kReadWriteCreate);
    opened = true;
    const std::int32_t count = index.count();
    // Records 1 to count in one write; record 0's slot stays untouched.
    if (count > 0) {
      Bytes records(kCacheRecordSize * static_cast<std::size_t>(count));
      for (std::int32_t k = 1; k <= count; ++k) {
        EncodeCacheRecord(index.record(k),
                          MutableByteSpan(records).subspan((k - 1) * kCacheRecordSize));
      }
      file->WriteAt(CacheRecordOffset(1), records);
    }
    // The count goes last: it is what makes the records count.
    std::array<std::byte, kCacheCountSize> countBytes{};
    PutI32(countBytes, 0, count);
    file->WriteAt(0, countBytes);
    file->Flush();
    return true;
  } catch (const FileError& error) {
    // A half-written new cache would be trusted at the next opening.
    if (opened && !existed) std::filesystem::remove(path, ignored);
    ReportCache(services, archivePath,
                "cannot be written: " + std::string(error.what()) +
                    ".\r\nThe textures found are listed, but the folder will be scanned again "
                    "the next time it is opened.");
    return false;
  }
}

bool updatecache(const std::filesystem::path& archivePath, const TextureIndex& index,
                 std::int32_t recordNumber, WindowServices& services) {
  if (!index.exists() || recordNumber < 0 || recordNumber > index.count()) return false;
  // A cache written now holding only this record would lose every other capacity.
  if (!RegularFileExists(cachePath(archivePath))) {
    return SaveIndexCache(archivePath, index, services);
  }
  try {
    const auto file = OpenFile(cachePath(archivePath), OpenMode::kReadWrite);
    std::array<std::byte, kCacheRecordSize> bytes{};
    EncodeCacheRecord(index.record(recordNumber), bytes);
    file->WriteAt(CacheRecordOffset(recordNumber), bytes);
    file->Flush();
    return true;
  } catch (const FileError& error) {
    ReportCache(services, archivePath,
                "cannot be written: " + std::string(error.what()) + ".\r\nIts record " +
                    std::to_string(recordNumber) +
                    " no longer matches the archive; delete the cache file to have the folder "
                    "scanned again.");
    return false;
  }
}

OpenOutcome OpenIndex(const std::filesystem::path& archivePath, TextureIndex& index,
                      WindowServices& services, const ScanOptions& options) {
  OpenOutcome outcome = OpenOutcome::kLoaded;
  if (RegularFileExists(cachePath(archivePath))) {
    if (!LoadIndexCache(archivePath, index, services)) return OpenOutcome::kFailed;
  } else {
    if (services.ShowMessage(kCreateCacheQuestion, Buttons::kYesNo, Icon::kNone,
                             kCreateCacheTitle) != Answer::kYes) {
      return OpenOutcome::kDeclined;
    }
    ScanArchiveSet(archivePath, index, services, options);
    SaveIndexCache(archivePath, index, services);  // a failure is reported; the index stays
    outcome = OpenOutcome::kScanned;
  }
  services.SetLabel(Label::kLabel1, PercentLabel(100));
  services.SetBusyCursor(false);
  return outcome;
}

}  // namespace sarkvane
