#include "index/index_cache.h"

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "common/file_io.h"
#include "common/format_error.h"
#include "common/utf8_path.h"
#include "index/archive_lock.h"
#include "index/archive_set.h"
#include "index/originals_store.h"
#include "index/progress_labels.h"
#include "index/resource_header.h"
#include "index/rollback_journal.h"

namespace sarkvane {
namespace {

constexpr std::string_view kCreateCacheTitle = "Create Cache";
constexpr std::string_view kCreateCacheQuestion =
    "This is a one time event that caches the file data for quick opening later.\r\n"
    "This cache routine expects that your files are UNMODDED by a previous version, Continue?";

template <std::size_t N>
void PutText(MutableByteSpan out, std::size_t offset, const FixedText<N>& text) {
  // Writes the N characters alone, with no terminator or length, since the field's width is fixed
  // by the layout.
  std::transform(text.view().begin(), text.view().end(),
                 out.begin() + static_cast<std::ptrdiff_t>(offset),
                 [](char c) { return static_cast<std::byte>(c); });
}

template <std::size_t N>
FixedText<N> GetText(ByteSpan in, std::size_t offset) {
  return FixedText<N>(AsChars(in.subspan(offset, N)));
}

// "The cache file PATH " followed by problem.
std::string CacheProblem(const std::filesystem::path& archivePath, const std::string& problem) {
  return "The cache file " + Utf8Of(ArchiveSetPaths(archivePath).cache()) + " " + problem;
}

Failure TooLarge(const std::filesystem::path& archivePath) {
  return {CacheProblem(archivePath, "cannot be read: it is too large to hold in memory.")};
}

}  // namespace

// The fields are stored one by one at fixed offsets, so the file does not depend on the struct's
// order or padding. A field added here must be added to DecodeCacheRecord at the same offset.
void EncodeCacheRecord(const TextureRecord& record, MutableByteSpan out) {
  using namespace cache_field;
  // Callers may pass more room than one slot: WriteIndexCacheFile hands over the whole rest of its
  // buffer.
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

namespace {

// A file too short for its count: nothing else can be read.
[[noreturn]] void ThrowNoCount(std::uint64_t fileSize) {
  throw FormatError("it is " + std::to_string(fileSize) +
                    " bytes long, too short to hold its record count");
}

// Checks a count against the limit and the file's size before anything is
// allocated for it.
void CheckCount(std::int32_t count, std::uint64_t fileSize) {
  if (count < 0) throw FormatError("its record count is negative (" + std::to_string(count) + ")");
  if (count > kMostCacheRecords) {
    throw FormatError("its record count of " + std::to_string(count) + " is more than the " +
                      std::to_string(kMostCacheRecords) + " records a cache may hold");
  }
  // Two records need 4 + 3 * 50 = 154 bytes, because record 0's slot is counted as well. A longer
  // file is accepted and its extra bytes are left unread.
  const std::uint64_t needed = CacheFileSize(count);
  if (fileSize < needed) {
    throw FormatError("its record count of " + std::to_string(count) + " needs " +
                      std::to_string(needed) + " bytes, but it holds only " +
                      std::to_string(fileSize));
  }
}

}  // namespace

CacheRecords::CacheRecords(ByteSpan file) {
  if (file.size() < kCacheCountSize) ThrowNoCount(file.size());
  count_ = GetI32(file, 0);
  CheckCount(count_, file.size());
  if (count_ > 0) {
    records_ =
        file.subspan(CacheRecordOffset(1), kCacheRecordSize * static_cast<std::size_t>(count_));
  }
}

namespace {

TextureIndex IndexOf(const CacheRecords& records) {
  TextureIndex index;
  index.reserve(static_cast<std::size_t>(records.count()) + 1);
  index.reset();
  for (std::int32_t k = 1; k <= records.count(); ++k) index.append(records.record(k));
  return index;
}

}  // namespace

TextureIndex ParseIndexCache(ByteSpan file) { return IndexOf(CacheRecords(file)); }

namespace {

// The bytes that the cache of an open file needs: its count, checked.
std::uint64_t CheckedCacheSize(RandomAccessFile& file) {
  const std::uint64_t size = file.Size();
  std::array<std::byte, kCacheCountSize> countBytes{};
  if (size < kCacheCountSize || file.ReadAt(0, countBytes) != kCacheCountSize) {
    ThrowNoCount(size);
  }
  const std::int32_t count = GetI32(countBytes, 0);
  CheckCount(count, size);
  return CacheFileSize(count);
}

}  // namespace

CacheImage::CacheImage(RandomAccessFile& file)
    : image_(file.Image(CheckedCacheSize(file))), records_(image_->bytes()) {}

namespace {

// The folder's cache, checked; a link, a damaged or an unreadable cache fails
// with the whole message to show.
Result<CacheImage> ReadCache(const std::filesystem::path& archivePath) {
  const std::filesystem::path path = ArchiveSetPaths(archivePath).cache();
  if (IsSymbolicLink(path)) {
    return Failure{CacheProblem(
        archivePath, "is a link; it is not followed. Remove it to have the folder scanned again.")};
  }
  try {
    return CacheImage(*OpenFile(path, OpenMode::kRead));
  } catch (const FormatError& error) {
    return Failure{CacheProblem(archivePath, "is damaged: " + std::string(error.what()) + ".")};
  } catch (const FileError& error) {
    return Failure{CacheProblem(archivePath, "cannot be read: " + std::string(error.what()) + ".")};
  } catch (const std::bad_alloc&) {
    return TooLarge(archivePath);
  }
}

// The labels of a loaded cache: how many records, and the part of the last one
// (of element 0 when there is none).
void ShowLoadedLabels(const CacheRecords& records, WindowServices& services) {
  const std::int32_t count = records.count();
  services.SetLabel(Label::kLabel3, FoundLabel(count));
  const std::int32_t lastPart = count > 0 ? records.record(count).part : 0;
  services.SetLabel(Label::kLabel2, LibraryLabel(lastPart, lastPart));
}

}  // namespace

Status LoadIndexCache(const std::filesystem::path& archivePath, TextureIndex& index,
                      WindowServices& services) {
  const Result<CacheImage> cache = ReadCache(archivePath);
  if (!cache) return Failure{cache.failure()};
  // The records go into a new index first, so that a failure leaves the
  // current index and list alone.
  TextureIndex loaded;
  try {
    loaded = IndexOf(cache->records());
  } catch (const std::bad_alloc&) {
    return TooLarge(archivePath);
  }
  services.SetBusyCursor(true);
  index = std::move(loaded);
  services.IndexReplaced(index, archivePath);
  services.SetBusyCursor(false);
  ShowLoadedLabels(cache->records(), services);
  return {};
}

// Records are encoded this many at a time into one buffer that stays in the
// processor's cache.
constexpr std::int32_t kRecordsPerWrite = 20000;

std::vector<std::filesystem::path> LeftoverCacheTemporaries(
    const std::filesystem::path& archivePath) {
  return OutputFile::LeftoverTemporaries(FolderOf(archivePath),
                                         ArchiveSetPaths(archivePath).cacheTemporaryPrefix());
}

void WriteIndexCacheFile(const std::filesystem::path& archivePath, const TextureIndex& index) {
  OutputFile out(ArchiveSetPaths(archivePath).cache(), OutputFile::Durability::kAlways,
                 ArchiveSetPaths(archivePath).cacheTemporaryPrefix());
  const std::int32_t count = index.count();
  std::array<std::byte, kCacheCountSize> countBytes{};
  PutI32(countBytes, 0, count);
  out.Write(countBytes);
  if (count > 0) {
    out.WriteZeros(kCacheRecordSize);  // record 0's slot
    Bytes slots(kCacheRecordSize * static_cast<std::size_t>(std::min(count, kRecordsPerWrite)));
    for (std::int32_t first = 1; first <= count; first += kRecordsPerWrite) {
      const std::int32_t records = std::min(kRecordsPerWrite, count - first + 1);
      for (std::int32_t i = 0; i < records; ++i) {
        EncodeCacheRecord(index.record(first + i),
                          MutableByteSpan(slots).subspan(kCacheRecordSize * i));
      }
      out.Write(ByteSpan(slots).first(kCacheRecordSize * records));
    }
  }
  out.Commit();
}

namespace {

// Runs write (which writes the whole cache) under the set's lock; fails with
// the message to show when the lock or the write failed.
Status SaveUnderLock(const std::filesystem::path& archivePath, const std::function<void()>& write) {
  const std::string notKept =
      ".\r\nThe textures found are listed, but the folder will be scanned again the next time "
      "it is opened.";
  try {
    const auto lock = LockArchiveSet(archivePath);
    if (!lock) {
      return Failure{ArchiveBusyMessage(archivePath) + " The cache was not saved" + notKept, true};
    }
    write();
    return {};
  } catch (const FileError& error) {
    return Failure{
        CacheProblem(archivePath, "cannot be written: " + std::string(error.what()) + notKept)};
  }
}

}  // namespace

Status SaveIndexCache(const std::filesystem::path& archivePath, const TextureIndex& index) {
  return SaveUnderLock(archivePath, [&] { WriteIndexCacheFile(archivePath, index); });
}

bool WriteCacheSlot(const std::filesystem::path& archivePath, std::int32_t recordNumber,
                    ByteSpan encodedRecord) {
  CacheSlotWrite slot{recordNumber, {}};
  std::copy_n(encodedRecord.begin(), kCacheRecordSize, slot.bytes.begin());
  return WriteCacheSlots(archivePath, {slot});
}

bool WriteCacheSlots(const std::filesystem::path& archivePath,
                     const std::vector<CacheSlotWrite>& slots) {
  const std::filesystem::path path = ArchiveSetPaths(archivePath).cache();
  if (IsSymbolicLink(path) || !RegularFileExists(path)) return false;
  const auto file = OpenFile(path, OpenMode::kReadWrite);
  const std::uint64_t size = file->Size();
  for (const CacheSlotWrite& slot : slots) {
    if (slot.recordNumber < 0 || size < CacheRecordOffset(slot.recordNumber) + kCacheRecordSize) {
      return false;
    }
  }
  for (const CacheSlotWrite& slot : slots) {
    file->WriteAt(CacheRecordOffset(slot.recordNumber), slot.bytes);
  }
  file->Flush();
  return true;
}

std::optional<TextureRecord> ReadCacheRecord(const std::filesystem::path& archivePath,
                                             std::int32_t recordNumber) {
  const std::filesystem::path path = ArchiveSetPaths(archivePath).cache();
  if (recordNumber < 1 || IsSymbolicLink(path) || !RegularFileExists(path)) return std::nullopt;
  const auto file = OpenFile(path, OpenMode::kRead);
  std::array<std::byte, kCacheCountSize> count{};
  std::array<std::byte, kCacheRecordSize> slot{};
  if (file->ReadAt(0, count) != count.size() || GetI32(count, 0) < recordNumber ||
      file->ReadAt(CacheRecordOffset(recordNumber), slot) != slot.size()) {
    return std::nullopt;
  }
  return DecodeCacheRecord(slot);
}

// The bytes are taken from the index in memory, so the caller must change the record there first.
// If the slot cannot be used, the fallback writes out the entire index, including any other
// changes it holds.
void WriteCacheRecord(const std::filesystem::path& archivePath, const TextureIndex& index,
                      std::int32_t recordNumber) {
  std::array<std::byte, kCacheRecordSize> bytes{};
  EncodeCacheRecord(index.record(recordNumber), bytes);
  // A cache written now holding only this record would lose every other capacity.
  if (!WriteCacheSlot(archivePath, recordNumber, bytes)) WriteIndexCacheFile(archivePath, index);
}

void WriteCacheRecords(const std::filesystem::path& archivePath, const TextureIndex& index,
                       const std::vector<std::int32_t>& recordNumbers) {
  std::vector<CacheSlotWrite> slots(recordNumbers.size());
  for (std::size_t i = 0; i < recordNumbers.size(); ++i) {
    slots[i].recordNumber = recordNumbers[i];
    EncodeCacheRecord(index.record(recordNumbers[i]), slots[i].bytes);
  }
  if (!WriteCacheSlots(archivePath, slots)) WriteIndexCacheFile(archivePath, index);
}

Status updatecache(const std::filesystem::path& archivePath, const TextureIndex& index,
                   std::int32_t recordNumber) {
  if (!index.exists() || recordNumber < 0 || recordNumber > index.count()) {
    return Failure{"The index holds no record " + std::to_string(recordNumber) + " to write."};
  }
  try {
    const auto lock = LockArchiveSet(archivePath);
    if (!lock) return Failure{ArchiveBusyMessage(archivePath), true};
    WriteCacheRecord(archivePath, index, recordNumber);
    return {};
  } catch (const FileError& error) {
    return Failure{
        CacheProblem(archivePath, "cannot be written: " + std::string(error.what()) + ".")};
  }
}

namespace {

// What every write into the set changes: the size and time of a part or of the
// cache. Taken when a scan begins and again, under the lock, before its save.
struct SetStamp {
  struct File {
    bool exists = false;
    std::uintmax_t size = 0;
    std::filesystem::file_time_type written{};
    bool operator==(const File&) const = default;
  };
  std::vector<File> files;  // the cache, then parts 000, 001, ... up to the first missing
  bool operator==(const SetStamp&) const = default;
};

SetStamp::File StampOf(const std::filesystem::path& path) {
  std::error_code error;
  SetStamp::File file;
  file.size = std::filesystem::file_size(path, error);
  if (error) return {};
  file.written = std::filesystem::last_write_time(path, error);
  file.exists = !error;
  return file;
}

SetStamp StampOfSet(const std::filesystem::path& archivePath) {
  SetStamp stamp;
  stamp.files.push_back(StampOf(ArchiveSetPaths(archivePath).cache()));
  for (std::int32_t n = 0;; ++n) {
    stamp.files.push_back(StampOf(ArchiveSetPaths(archivePath).part(n)));
    if (!stamp.files.back().exists) break;
  }
  return stamp;
}

// After a write that came between a scan and its save (a replacement by
// another program): the records read again from the headers at their places,
// and each capacity the larger of the scan's and the one a cache written
// meanwhile keeps for the same place, so that no room is lost.
void RereadRecords(const std::filesystem::path& archivePath, TextureIndex& index) {
  std::optional<CacheImage> written;
  try {
    const std::filesystem::path cache = ArchiveSetPaths(archivePath).cache();
    if (!IsSymbolicLink(cache) && RegularFileExists(cache)) {
      written.emplace(*OpenFile(cache, OpenMode::kRead));
      if (written->records().count() != index.count()) written.reset();
    }
  } catch (const std::exception&) {
    written.reset();  // a cache that cannot be read keeps no capacity to take over
  }
  std::map<std::int32_t, std::unique_ptr<RandomAccessFile>> parts;
  for (std::int32_t r = 1; r <= index.count(); ++r) {
    TextureRecord& record = index.record(r);
    auto& part = parts[record.part];
    if (!part) part = OpenFile(ArchiveSetPaths(archivePath).part(record.part), OpenMode::kRead);
    ApplyHeaderToRecord(ReadResourceHeader(*part, record.headerPos), record);
    record.capacity = std::max(record.capacity, record.length);
    if (written) {
      const TextureRecord kept = written->records().record(r);
      if (kept.part == record.part && kept.headerPos == record.headerPos) {
        record.capacity = std::max(record.capacity, kept.capacity);
      }
    }
  }
}

// SaveIndexCache for a scan that began at stamp.
Status SaveScannedIndex(const std::filesystem::path& archivePath, TextureIndex& index,
                        const SetStamp& stamp) {
  return SaveUnderLock(archivePath, [&] {
    if (StampOfSet(archivePath) != stamp) RereadRecords(archivePath, index);
    WriteIndexCacheFile(archivePath, index);
  });
}

}  // namespace

void RemoveLeftoverCacheTemporaries(const std::filesystem::path& archivePath) {
  // The cache's beside the parts, and the originals' states' in their store.
  const auto leftovers = [&] {
    std::vector<std::filesystem::path> found = LeftoverCacheTemporaries(archivePath);
    for (auto& state : LeftoverStateTemporaries(archivePath)) found.push_back(std::move(state));
    return found;
  };
  if (leftovers().empty()) return;
  try {
    // A save that holds the lock is writing its temporary file now: it is no leftover.
    const auto lock = LockArchiveSet(archivePath, std::chrono::milliseconds(0));
    if (!lock) return;
    std::vector<std::filesystem::path> folders;
    for (const auto& leftover : leftovers()) {
      if (RemoveFile(leftover)) folders.push_back(leftover.parent_path());
    }
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    for (const auto& folder : folders) FlushFolder(folder);
  } catch (const FileError&) {
    // A leftover that cannot be removed now is tried again at the next opening.
  }
}

namespace {

// OPEN's steps; loadCache takes in a folder's cache, or fails with the message
// OPEN tells. The journal's rollback is told through services as it happens,
// since it comes before OPEN's question; the rest goes into the result.
OpenedIndex Open(const std::filesystem::path& archivePath, TextureIndex& index,
                 WindowServices& services, const ScanOptions& options,
                 const std::function<Status()>& loadCache) {
  OpenedIndex opened;
  const auto fail = [&](std::string text) {
    opened.notices.push_back({std::move(text), Icon::kCritical});
    opened.outcome = OpenOutcome::kFailed;
    return opened;
  };
  if (!RegularFileExists(archivePath)) {
    return fail("The folder " + Utf8Of(archivePath.parent_path()) +
                " holds no archive set: there is no file " + Utf8Of(archivePath.filename()) +
                " in it.");
  }
  // A journal that cannot be rolled back is kept and reported; the set is then
  // read as it is, and nothing is written into it.
  const bool writable = RollBackLeftoverJournal(archivePath, services);
  if (writable) RemoveLeftoverCacheTemporaries(archivePath);

  const std::filesystem::path cache = ArchiveSetPaths(archivePath).cache();
  opened.outcome = OpenOutcome::kLoaded;
  // Anything else at the cache's name (a folder, say) is no cache: the save reports it.
  if (IsSymbolicLink(cache) || RegularFileExists(cache)) {
    if (const Status loaded = loadCache(); !loaded) return fail(loaded.failure());
  } else {
    if (services.ShowMessage(kCreateCacheQuestion, Buttons::kYesNo, Icon::kNone,
                             kCreateCacheTitle) != Answer::kYes) {
      opened.outcome = OpenOutcome::kDeclined;
      return opened;
    }
    const SetStamp stamp = StampOfSet(archivePath);
    const ScanResult scan = ScanArchiveSet(archivePath, index, services, options);
    if (scan.stopped) {
      services.SetBusyCursor(false);
      opened.outcome = OpenOutcome::kStopped;
      return opened;
    }
    if (scan.complete() && writable) {
      // The textures found stay listed when the save fails: OPEN says so and goes on.
      if (const Status saved = SaveScannedIndex(archivePath, index, stamp); !saved) {
        opened.notices.push_back({saved.failure(), Icon::kCritical});
      }
    } else if (scan.complete()) {
      // The journal's message said why: the textures are listed, nothing is saved.
    } else {
      std::string parts;
      for (const std::int32_t part : scan.unreadableParts) {
        parts += (parts.empty() ? "" : ", ") +
                 Utf8Of(ArchiveSetPaths(archivePath).part(part).filename());
      }
      opened.notices.push_back(
          {"The textures found are listed, but no cache was saved: " + parts +
               " could not be read, and a cache made without them would number the textures "
               "differently for good.\r\nThe folder will be scanned again the next time it is "
               "opened.",
           Icon::kCritical});
    }
    opened.outcome = OpenOutcome::kScanned;
  }
  services.SetLabel(Label::kLabel1, PercentLabel(100));
  services.SetBusyCursor(false);
  return opened;
}

}  // namespace

OpenedIndex OpenIndex(const std::filesystem::path& archivePath, TextureIndex& index,
                      WindowServices& services, const ScanOptions& options) {
  return Open(archivePath, index, services, options,
              [&] { return LoadIndexCache(archivePath, index, services); });
}

OpenedRecords OpenCachedRecords(const std::filesystem::path& archivePath, TextureIndex& index,
                                WindowServices& services, const ScanOptions& options) {
  OpenedRecords opened;
  OpenedIndex done = Open(archivePath, index, services, options, [&]() -> Status {
    Result<CacheImage> cache = ReadCache(archivePath);
    if (!cache) return Failure{cache.failure()};
    opened.cache.emplace(std::move(cache).value());
    ShowLoadedLabels(opened.cache->records(), services);
    return {};
  });
  opened.outcome = done.outcome;
  opened.notices = std::move(done.notices);
  return opened;
}

}  // namespace sarkvane
