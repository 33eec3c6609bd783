/*
 * Turns a record number or a loose record into a Resource: the number and place are checked first,
 * then the set's shared lock is taken, the part opened and the header read. Failures come back as
 * a Result, with file errors caught and turned into their text. The locator keeps one part open
 * and may hold one set's lock, so consecutive lookups can share both. Kept originals bypass that
 * state and carry their own file and lock.
 */
#include "index/resource_locator.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "common/format_error.h"
#include "index/archive_set.h"
#include "index/kept_original.h"

namespace sarkvane {
namespace {

// The test for an open set comes first, because the second message quotes a record range that
// means nothing without one.
std::optional<Failure> RecordNumberFailure(const TextureIndex& index, std::int32_t recordNumber) {
  if (!index.exists()) return Failure{"no archive set is open"};
  if (index.holds(recordNumber)) return std::nullopt;
  return Failure{"there is no record " + std::to_string(recordNumber) +
                 " (the index holds records 1 to " + std::to_string(index.count()) + ")"};
}

std::optional<Failure> PlaceFailure(const TextureRecord& record) {
  // Positions are 1-based, so 1 is file offset 0. A position of 0 would give -1 in HeaderOffset,
  // which wraps to a huge unsigned offset.
  if (record.headerPos < 1) {
    return Failure{"the header position " + std::to_string(record.headerPos) +
                   " lies before the start of the part"};
  }
  if (record.part < 0) {
    return Failure{"the part number " + std::to_string(record.part) + " is negative"};
  }
  return std::nullopt;
}

// The set's shared lock, or why it could not be had.
Result<std::unique_ptr<ReadingLock>> Reading(const std::filesystem::path& archivePath) {
  auto reading = std::make_unique<ReadingLock>(archivePath);
  if (reading->busy()) return Failure{ArchiveBusyReason(archivePath), true};
  return reading;
}

// The header of record in part, and its pixel data in the same read when it
// is shorter than withHeader.
Resource ReadIn(const TextureRecord& record, RandomAccessFile& part,
                std::unique_ptr<ReadingLock> reading, std::int64_t withHeader) {
  // With withHeader 0 every length takes this branch, so only the header is read. A negative
  // length must leave here too, before the cast to size_t below.
  if (record.length < 0 || record.length >= withHeader) {
    return {record, part, ReadResourceHeader(part, record.headerPos), std::move(reading), {}, {}};
  }
  // For length 100 and withHeader 4096 this reads 120 bytes: 20 go to the header, and the erase
  // leaves the 100 pixel bytes at index 0.
  Bytes bytes(kResourceHeaderSize + static_cast<std::size_t>(record.length));
  ReadAtZeroFilled(part, HeaderOffset(record.headerPos), bytes);
  ResourceHeader header;
  std::copy_n(bytes.begin(), kResourceHeaderSize, header.bytes.begin());
  bytes.erase(bytes.begin(), bytes.begin() + kResourceHeaderSize);
  return {record, part, header, std::move(reading), std::move(bytes), {}};
}

}  // namespace

ResourceLocator::ResourceLocator() = default;
ResourceLocator::~ResourceLocator() = default;

Result<Resource> ResourceLocator::Locate(const TextureIndex& index,
                                         const std::filesystem::path& archivePath,
                                         std::int32_t recordNumber, std::int64_t withHeader) {
  if (auto failure = RecordNumberFailure(index, recordNumber)) return std::move(*failure);
  return Locate(index.record(recordNumber), archivePath, withHeader);
}

Result<Resource> ResourceLocator::Locate(const TextureRecord& record,
                                         const std::filesystem::path& archivePath,
                                         std::int64_t withHeader) {
  if (auto failure = PlaceFailure(record)) return std::move(*failure);
  std::unique_ptr<ReadingLock> reading;
  // When the batch lock covers this set, reading stays null and the resource relies on the locator
  // to keep holding it.
  if (!HoldsReading(archivePath)) {
    Result<std::unique_ptr<ReadingLock>> lock = Reading(archivePath);
    if (!lock) return Failure{lock.failure(), true};
    reading = std::move(*lock);
  }
  try {
    RandomAccessFile& part = Open(ArchiveSetPaths(archivePath).part(record.part));
    return ReadIn(record, part, std::move(reading), withHeader);
  } catch (const FileError& error) {
    return Failure{error.what()};
  }
}

RandomAccessFile& ResourceLocator::Open(const std::filesystem::path& path) {
  if (file_ && openPath_ == path) return *file_;
  // Closing the old part invalidates the part reference of any Resource found in it. If OpenFile
  // throws, file_ stays null, so the stale openPath_ cannot match on the next call.
  file_.reset();
  file_ = OpenFile(path, OpenMode::kRead);
  openPath_ = path;
  return *file_;
}

void ResourceLocator::HoldReading(const std::filesystem::path& archivePath) {
  if (HoldsReading(archivePath)) return;
  heldReading_ = std::make_unique<ReadingLock>(archivePath);
  heldFor_ = archivePath;
  // A set being changed is waited for once per resource, as without a batch.
  if (heldReading_->busy()) heldReading_.reset();
}

void ResourceLocator::ReleaseReading() { heldReading_.reset(); }

// heldFor_ may outlast the lock, so the pointer is tested as well as the path.
bool ResourceLocator::HoldsReading(const std::filesystem::path& archivePath) const {
  return heldReading_ && heldFor_ == archivePath;
}

Result<Resource> LocateKeptOriginal(const TextureIndex& index,
                                    const std::filesystem::path& archivePath,
                                    std::int32_t recordNumber) {
  if (auto failure = RecordNumberFailure(index, recordNumber)) return std::move(*failure);
  return LocateKeptOriginal(archivePath, recordNumber);
}

Result<Resource> LocateKeptOriginal(const std::filesystem::path& archivePath,
                                    std::int32_t recordNumber) {
  // A replacement keeps its original under the write lock.
  Result<std::unique_ptr<ReadingLock>> reading = Reading(archivePath);
  if (!reading) return Failure{reading.failure(), true};
  try {
    std::optional<KeptOriginal> original = OpenKeptOriginal(archivePath, recordNumber);
    if (!original) {
      return Failure{"no original of it is kept (it was never replaced, or it was restored)"};
    }
    RandomAccessFile& part = *original->part;
    // The part reference was taken before the move below empties original->part; moving the
    // pointer leaves the file object where it is, so resource.part stays valid.
    Resource resource = ReadIn(original->record, part, std::move(*reading), 0);
    resource.ownPart = std::move(original->part);
    return resource;
  } catch (const FileError& error) {
    return Failure{error.what()};
  } catch (const FormatError& error) {
    return Failure{error.what()};
  }
}

}  // namespace sarkvane
