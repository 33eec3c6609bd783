#include "index/resource_locator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "index/archive_set.h"
#include "index/index_cache.h"
#include "support/recording_services.h"
#include "support/sample_set.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

namespace sarkvane {
namespace {

class ResourceLocatorTest : public testing::SampleSetTest {
 protected:
  // Whether a writer could take the set's lock now, without waiting.
  bool WriterCouldLock() const {
    return LockArchiveSet(archivePath(), std::chrono::milliseconds(0)) != nullptr;
  }

  ResourceLocator locator;
};

// Record 5 is a 16 x 16 DXT1 texture of 128 bytes in part 0.
TEST_F(ResourceLocatorTest, FindsTheHeaderAndTheBytesAsThePartHoldsThem) {
  const Bytes part = testing::ReadFileBytes(ArchiveSetPaths(archivePath()).part(0));
  const TextureRecord& record = index.record(5);
  const std::uint64_t at = HeaderOffset(record.headerPos);

  Result<Resource> whole = locator.Locate(index, archivePath(), 5, 1024);
  ASSERT_TRUE(whole) << whole.failure();
  EXPECT_EQ(whole->width(), 16);
  EXPECT_EQ(whole->height(), 16);
  EXPECT_TRUE(std::equal(whole->header.bytes.begin(), whole->header.bytes.end(),
                         part.begin() + static_cast<std::ptrdiff_t>(at)));
  EXPECT_EQ(whole->pixelOffset(), at + kResourceHeaderSize);
  ASSERT_EQ(whole->pixelData.size(), 128u);
  EXPECT_TRUE(std::equal(whole->pixelData.begin(), whole->pixelData.end(),
                         part.begin() + static_cast<std::ptrdiff_t>(whole->pixelOffset())));

  // A record as long as the limit or longer leaves its pixels to be read from the part.
  Result<Resource> headerOnly = locator.Locate(index, archivePath(), 5, 128);
  ASSERT_TRUE(headerOnly) << headerOnly.failure();
  EXPECT_TRUE(headerOnly->pixelData.empty());
  EXPECT_EQ(headerOnly->header.bytes, whole->header.bytes);
}

TEST_F(ResourceLocatorTest, SaysWhyARecordHasNoResource) {
  TextureIndex none;
  TextureRecord beforeStart = index.record(5);
  beforeStart.headerPos = 0;
  TextureRecord negativePart = index.record(5);
  negativePart.part = -1;
  TextureRecord missingPart = index.record(5);
  missingPart.part = 7;

  EXPECT_EQ(locator.Locate(none, archivePath(), 1).failure(), "no archive set is open");
  for (const std::int32_t number : {0, 12, -3}) {
    EXPECT_EQ(
        locator.Locate(index, archivePath(), number).failure(),
        "there is no record " + std::to_string(number) + " (the index holds records 1 to 11)");
  }
  EXPECT_EQ(locator.Locate(beforeStart, archivePath()).failure(),
            "the header position 0 lies before the start of the part");
  EXPECT_EQ(locator.Locate(negativePart, archivePath()).failure(),
            "the part number -1 is negative");
  const Result<Resource> missing = locator.Locate(missingPart, archivePath());
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.failure().find("bigfile.007"), std::string::npos) << missing.failure();
  EXPECT_EQ(LocateKeptOriginal(index, archivePath(), 5).failure(),
            "no original of it is kept (it was never replaced, or it was restored)");
  EXPECT_EQ(LocateKeptOriginal(index, archivePath(), 12).failure(),
            "there is no record 12 (the index holds records 1 to 11)");
}

// No replacement may change the bytes while a resource is read: the set is
// locked while it lives, by the resource or, across a batch, by the locator.
TEST_F(ResourceLocatorTest, TheSetStaysLockedWhileAResourceLives) {
  {
    Result<Resource> found = locator.Locate(index, archivePath(), 9);
    ASSERT_TRUE(found) << found.failure();
    EXPECT_NE(found->reading, nullptr);
    EXPECT_FALSE(WriterCouldLock());
  }
  EXPECT_TRUE(WriterCouldLock());

  locator.HoldReading(archivePath());
  {
    Result<Resource> found = locator.Locate(index, archivePath(), 9);
    ASSERT_TRUE(found) << found.failure();
    EXPECT_EQ(found->reading, nullptr);
  }
  EXPECT_FALSE(WriterCouldLock());
  locator.ReleaseReading();
  EXPECT_TRUE(WriterCouldLock());
}

// A set that another program keeps changing is a failure worth retrying.
TEST_F(ResourceLocatorTest, ASetBeingChangedIsBusy) {
  const std::unique_ptr<FileLock> writer = LockArchiveSet(archivePath());
  ASSERT_NE(writer, nullptr);
  const ScopedArchiveLockPatience giveUpAtOnce(std::chrono::milliseconds(0));
  const Result<Resource> found = locator.Locate(index, archivePath(), 9);
  ASSERT_FALSE(found);
  EXPECT_TRUE(found.busy());
  EXPECT_EQ(found.failure(), ArchiveBusyReason(archivePath()));
  EXPECT_TRUE(LocateKeptOriginal(index, archivePath(), 9).busy());
  // Other failures are not.
  EXPECT_FALSE(locator.Locate(index, archivePath(), 12).busy());
}

}  // namespace
}  // namespace sarkvane
