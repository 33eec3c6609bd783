// Finding a record's resource: the record checked, the set's shared lock
// taken, the part opened and the header read as the archive holds it now.
// Every reader of a resource (the exports, the preview, the viewer) finds it
// here, so that all of them check the same things and say the same thing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "common/bytes.h"
#include "common/file_io.h"
#include "common/result.h"
#include "index/archive_lock.h"
#include "index/resource_header.h"
#include "index/texture_record.h"

namespace sarkvane {

// A record's resource in its open part. The set's lock is held shared while
// the resource lives (by reading, or by the locator for a batch), so that no
// replacement changes the bytes between the header and the last pixel read.
struct Resource {
  TextureRecord record;
  RandomAccessFile& part;
  ResourceHeader header;
  std::unique_ptr<ReadingLock> reading;  // none when the locator holds it for a batch
  // The first pixel bytes when they were read with the header (zeros past the
  // part's end); empty when they are to be read from the part.
  Bytes pixelData;
  std::unique_ptr<RandomAccessFile> ownPart;  // a kept original's, which part refers to

  std::uint64_t pixelOffset() const { return HeaderOffset(record.headerPos) + kResourceHeaderSize; }
  std::uint16_t width() const { return static_cast<std::uint16_t>(header.width()); }
  std::uint16_t height() const { return static_cast<std::uint16_t>(header.height()); }
};

// Finds resources, keeping the part last read open so that a batch does not
// reopen it per record (a different part closes it and opens that one).
class ResourceLocator {
 public:
  ResourceLocator();
  ~ResourceLocator();
  ResourceLocator(const ResourceLocator&) = delete;
  ResourceLocator& operator=(const ResourceLocator&) = delete;

  // The resource of record recordNumber of index, a set of archivePath. A
  // record shorter than withHeader pixel bytes has its pixel data read in the
  // same read as its header (for short records one read costs more than the
  // copy). Fails with the reason: no set open, no such record, a record that
  // lies outside its part's numbers, a set being changed by another program
  // (busy), a part that cannot be opened or read.
  Result<Resource> Locate(const TextureIndex& index, const std::filesystem::path& archivePath,
                          std::int32_t recordNumber, std::int64_t withHeader = 0);
  // The same for a record of the set that the index need not hold (a copy).
  Result<Resource> Locate(const TextureRecord& record, const std::filesystem::path& archivePath,
                          std::int64_t withHeader = 0);

  // The part at path, kept open until another is asked for. Throws FileError.
  RandomAccessFile& Open(const std::filesystem::path& path);

  // Holds the reading lock of the set at archivePath until ReleaseReading, so
  // that the resources found meanwhile take it no more each: a batch holds it
  // across a few short records. Not held when a writer keeps the set (each
  // resource then waits for it and says so).
  void HoldReading(const std::filesystem::path& archivePath);
  void ReleaseReading();
  bool HoldsReading(const std::filesystem::path& archivePath) const;

 private:
  std::filesystem::path openPath_;
  std::unique_ptr<RandomAccessFile> file_;
  std::filesystem::path heldFor_;
  std::unique_ptr<ReadingLock> heldReading_;
};

// The kept original of record recordNumber as a resource of its own: the
// bytes and the record as they were before its first replacement, read
// through the originals store under the set's shared lock. Fails when none
// is kept, with the reasons of Locate otherwise.
Result<Resource> LocateKeptOriginal(const TextureIndex& index,
                                    const std::filesystem::path& archivePath,
                                    std::int32_t recordNumber);
// The same for a caller that has checked the record number.
Result<Resource> LocateKeptOriginal(const std::filesystem::path& archivePath,
                                    std::int32_t recordNumber);

}  // namespace sarkvane
