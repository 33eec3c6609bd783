#include "common/file_io.h"

#include <gtest/gtest.h>

#include "support/temp_folder.h"
#include "support/test_files.h"

namespace sarkvane {
namespace {

using testing::ReadFileBytes;
using testing::TempFolder;
using testing::WriteFileBytes;

Bytes Numbered(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::byte>(i);
  return bytes;
}

TEST(FileLayer, OpeningTellsWhichFileAndWhy) {
  TempFolder folder;
  try {
    OpenFile(folder.path() / "missing", OpenMode::kRead);
    FAIL() << "a missing file was opened";
  } catch (const FileError& error) {
    EXPECT_NE(std::string(error.what()).find((folder.path() / "missing").string()), std::string::npos);
  }
  EXPECT_THROW(OpenFile(folder.path() / "missing", OpenMode::kReadWrite), FileError);
  EXPECT_THROW(OpenFile(folder.path(), OpenMode::kRead), FileError);
  EXPECT_FALSE(RegularFileExists(folder.path()));
  EXPECT_FALSE(RegularFileExists(folder.path() / "missing"));
}

TEST(FileLayer, WritesInPlaceWithoutTruncatingAndReadsZerosPastTheEnd) {
  TempFolder folder;
  const auto path = folder.path() / "file";
  WriteFileBytes(path, Numbered(100));
  {
    auto file = OpenFile(path, OpenMode::kReadWrite);
    file->WriteAt(10, Bytes(3, std::byte{0xFF}));
    EXPECT_EQ(file->Size(), 100u);
    Bytes tail(8, std::byte{0x55});
    EXPECT_EQ(file->ReadAt(96, tail), 4u);  // fewer only where the file ends
    EXPECT_EQ(ReadAtZeroFilled(*file, 96, tail), 4u);
    EXPECT_EQ(tail, (Bytes{std::byte{96}, std::byte{97}, std::byte{98}, std::byte{99}, std::byte{0},
                           std::byte{0}, std::byte{0}, std::byte{0}}));
  }
  Bytes expected = Numbered(100);
  std::fill_n(expected.begin() + 10, 3, std::byte{0xFF});
  EXPECT_EQ(ReadFileBytes(path), expected);

  // A new file written past its start holds zeros before what was written.
  const auto created = folder.path() / "created";
  OpenFile(created, OpenMode::kReadWriteCreate)->WriteAt(6, Bytes(2, std::byte{1}));
  EXPECT_EQ(ReadFileBytes(created), (Bytes{{}, {}, {}, {}, {}, {}, std::byte{1}, std::byte{1}}));
}

TEST(FileLayer, ReadsAWholeFileOnlyWithinItsLimit) {
  TempFolder folder;
  const auto path = folder.path() / "file";
  WriteFileBytes(path, Numbered(300));
  EXPECT_EQ(ReadWholeFile(path, 300), Numbered(300));
  EXPECT_THROW(ReadWholeFile(path, 299), FileError);
}

TEST(FileLayer, AnOutputFileVanishesUnlessCommitted) {
  TempFolder folder;
  const auto path = folder.path() / "out";
  WriteFileBytes(path, Numbered(50));
  {
    OutputFile out(path);
    out.Write(Numbered(3));
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  {
    OutputFile out(path);
    out.Write(Numbered(3));
    out.WriteZeros(70000);
    out.Commit();
  }
  Bytes expected = Numbered(3);
  expected.resize(70003);
  EXPECT_EQ(ReadFileBytes(path), expected);
}

}  // namespace
}  // namespace sarkvane
