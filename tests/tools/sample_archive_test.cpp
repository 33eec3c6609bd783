/*
 * Writes the sample archive set into a temporary folder and reads the parts back as raw bytes, so
 * that the entries the writer returns are checked against what lies on disk. A resource is taken
 * as four magic bytes, a 20-byte header and then its pixels, and the helpers decode just enough of
 * that to compare offsets, sizes and formats. The fixture only names a folder, so a test has to
 * call the writer before it reads a part.
 */
#include "sample_archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "support/temp_folder.h"

namespace fs = std::filesystem;
using sarkvane::sample::SampleEntry;
using sarkvane::sample::WriteSampleArchive;

namespace {

using Bytes = std::vector<unsigned char>;

// A file that cannot be opened reads as empty, without an error; a missing part then shows up as a
// failed magic check.
Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Starts at the highest byte, so 00 01 gives 1, then 1 << 8 | 0 = 256. Two-byte fields are
// sign-extended: FF FF reads as -1. A read past the end throws through at().
std::int64_t ReadLe(const Bytes& bytes, std::int64_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes.at(at + i);
  return size == 2 ? std::int16_t(value) : std::int32_t(value);
}

// The length test comes first, so memcmp never reads past the end of the part.
bool MagicAt(const Bytes& bytes, std::size_t i) {
  return i + 4 <= bytes.size() && std::memcmp(&bytes[i], "PCD9", 4) == 0;
}

// What the scanner sees: the first magic wholly inside each 2048-byte chunk.
std::vector<std::int64_t> ChunkSearch(const Bytes& part) {
  std::vector<std::int64_t> found;
  for (std::size_t chunk = 0; chunk < part.size(); chunk += 2048) {
    const std::size_t end = std::min(part.size(), chunk + 2048);
    // Stops at the chunk end, not the part end: a magic at chunk offset 2044 still fits, while one
    // at 2045 to 2047 is missed from both sides.
    for (std::size_t i = chunk; i + 4 <= end; ++i) {
      if (MagicAt(part, i)) {
        found.push_back(static_cast<std::int64_t>(i));
        break;
      }
    }
  }
  return found;
}

// Keeps all the format bytes, zeros included, so a numeric format compares equal to Code().
std::string Format(const SampleEntry& e) { return std::string(e.format.begin(), e.format.end()); }

// The four header bytes of a numeric format code.
std::string Code(char code) { return std::string{code, 0, 0, 0}; }

// Bytes of one mip chain: blocks of 4x4 pixels, partial blocks padded.
std::int64_t BlockChainLength(int width, int height, int levels, int blockBytes) {
  // Example: 60 x 36 with 6 levels has 135 + 40 + 12 + 2 + 1 + 1 = 191 blocks, which at 16 bytes
  // each make 3056 bytes.
  std::int64_t total = 0;
  for (int i = 0; i < levels; ++i) {
    total +=
        std::int64_t{std::max(1, (width + 3) / 4)} * std::max(1, (height + 3) / 4) * blockBytes;
    // Halving rounds down and stops at 1, so a level one pixel wide can still shrink in height.
    width = std::max(1, width / 2), height = std::max(1, height / 2);
  }
  return total;
}

class SampleArchiveTest : public ::testing::Test {
 protected:
  Bytes Part(int n) const { return ReadFile(folder_ / ("bigfile.00" + std::to_string(n))); }

  // Must stay declared before folder_, whose initializer uses it.
  sarkvane::testing::TempFolder temp_;
  fs::path folder_ = temp_ / "set";  // not there yet: the writer creates it
};

TEST_F(SampleArchiveTest, HeadersOnDiskMatchTheReturnedEntries) {
  const auto entries = WriteSampleArchive(folder_);
  ASSERT_FALSE(entries.empty());
  EXPECT_FALSE(fs::exists(folder_ / "bigfile.003"));

  for (std::size_t i = 0; i < entries.size(); ++i) {
    const SampleEntry& e = entries[i];
    SCOPED_TRACE(e.description);
    if (i > 0) {  // file order
      const SampleEntry& before = entries[i - 1];
      EXPECT_TRUE(e.part > before.part ||
                  (e.part == before.part && e.magicOffset > before.magicOffset));
    }
    const Bytes part = Part(e.part);
    // The header starts right after the magic; the field offsets below count from here.
    const std::int64_t h = e.magicOffset + 4;
    ASSERT_TRUE(MagicAt(part, static_cast<std::size_t>(e.magicOffset)));
    // Header and pixels must lie inside this part, which also keeps the indexing below in range.
    ASSERT_LE(h + 20 + e.length, static_cast<std::int64_t>(part.size()))
        << "resource cut off by the part end";
    EXPECT_TRUE(std::equal(e.format.begin(), e.format.end(), part.begin() + h));
    EXPECT_EQ(ReadLe(part, h + 4, 4), e.length);
    EXPECT_EQ(ReadLe(part, h + 12, 2), e.width);
    EXPECT_EQ(ReadLe(part, h + 14, 2), e.height);
    // The header stores the levels below the top one: 6 levels are stored as 5.
    EXPECT_EQ(part[h + 19], e.mipLevels - 1);

    const std::string format = Format(e);
    if (format == "DXT1") {
      EXPECT_EQ(e.length, BlockChainLength(e.width, e.height, e.mipLevels, 8));
    } else if (format == "DXT2" || format == "DXT3" || format == "DXT5") {
      EXPECT_EQ(e.length, BlockChainLength(e.width, e.height, e.mipLevels, 16));
    } else if (format == Code(21)) {
      // Four bytes a pixel and a single level: 64 x 64 takes 16384 bytes. The row offset below
      // relies on this length.
      ASSERT_EQ(e.length, 4 * e.width * e.height);
      // The pictures carry a red marker at the top left; bottom row
      // first puts it at the start of the last stored row (B,G,R,A).
      const std::int64_t topRow = h + 20 + std::int64_t{4} * e.width * (e.height - 1);
      EXPECT_GT(part[topRow + 2], 150);
      EXPECT_LT(part[topRow + 0], 50);
      EXPECT_LT(part[topRow + 1], 50);
    }
  }
}

TEST_F(SampleArchiveTest, FindableAgreesWithAChunkSearch) {
  const auto entries = WriteSampleArchive(folder_);
  for (int n = 0; n < 3; ++n) {
    const Bytes part = Part(n);
    // everyMagic comes from a search at every byte, so it also sees magics across chunk boundaries
    // and any that pixel data forms by chance. The comparisons are ordered and so need the entries
    // in file order.
    std::vector<std::int64_t> everyMagic, findable, all;
    for (std::size_t i = 0; i < part.size(); ++i)
      if (MagicAt(part, i)) everyMagic.push_back(static_cast<std::int64_t>(i));
    for (const SampleEntry& e : entries) {
      if (e.part != n) continue;
      all.push_back(e.magicOffset);
      if (e.findable) findable.push_back(e.magicOffset);
    }
    EXPECT_EQ(everyMagic, all) << "part " << n << " holds a stray \"PCD9\"";
    EXPECT_EQ(ChunkSearch(part), findable) << "part " << n;
  }
}

// The set exists to exercise these cases; losing one would go unnoticed.
TEST_F(SampleArchiveTest, CoversTheFormatsAndSearchCases) {
  const auto entries = WriteSampleArchive(folder_);
  auto any = [&](auto predicate) { return std::any_of(entries.begin(), entries.end(), predicate); };

  for (const std::string& format : {std::string("DXT1"), std::string("DXT2"), std::string("DXT3"),
                                    std::string("DXT5"), Code(21), Code(22), Code(24)}) {
    EXPECT_TRUE(any([&](const SampleEntry& e) { return Format(e) == format; })) << format;
  }
  EXPECT_TRUE(any([](const SampleEntry& e) { return e.width != e.height && Format(e) == "DXT3"; }));
  // Not a power of two: its smaller mip levels end in partial 4x4 blocks.
  EXPECT_TRUE(any([](const SampleEntry& e) {
    // 'D' picks the DXT formats. A size that is a power of two shares no bit with itself less one:
    // 64 & 63 is 0, but 60 & 59 is 56.
    return e.format[0] == 'D' && e.mipLevels > 1 &&
           ((e.width & (e.width - 1)) | (e.height & (e.height - 1)));
  }));
  EXPECT_TRUE(any([](const SampleEntry& e) { return e.width != e.height && e.format[0] == 21; }));
  EXPECT_TRUE(any([](const SampleEntry& e) { return e.mipLevels > 1; }));

  EXPECT_EQ(entries.front().part, 0);
  EXPECT_EQ(entries.front().magicOffset, 0);
  EXPECT_TRUE(any([](const SampleEntry& e) { return e.magicOffset % 2048 > 2044 && !e.findable; }))
      << "no magic straddles a chunk boundary";
  EXPECT_TRUE(any([](const SampleEntry& e) { return e.magicOffset % 2048 == 2044 && e.findable; }))
      << "no magic in the last four bytes of a chunk";
  bool secondInChunk = false;
  for (std::size_t i = 1; i < entries.size(); ++i) {
    // Comparing neighbours is enough, as the entries are in file order.
    secondInChunk |= entries[i].part == entries[i - 1].part && !entries[i].findable &&
                     entries[i].magicOffset / 2048 == entries[i - 1].magicOffset / 2048;
  }
  EXPECT_TRUE(secondInChunk) << "no chunk holds two magics";
  const SampleEntry& last = entries.back();
  EXPECT_EQ(last.part, 2);
  // 24 is the magic and the header together.
  EXPECT_EQ(last.magicOffset + 24 + last.length,
            static_cast<std::int64_t>(fs::file_size(folder_ / "bigfile.002")))
      << "the last resource should end the set";
}

TEST_F(SampleArchiveTest, RewritingGivesTheSameBytesAndLeavesOtherFilesAlone) {
  WriteSampleArchive(folder_);
  const Bytes first[] = {Part(0), Part(1), Part(2)};

  // A second run over the old set, with a cache and a stray file beside it.
  std::ofstream(folder_ / "bigfile.cache", std::ios::binary) << "user cache";
  // The temporary stream closes at the end of the statement, so the longer part is on disk before
  // the second run, which has to cut the tail off.
  std::ofstream(folder_ / "bigfile.001", std::ios::binary | std::ios::app) << "stale tail";
  const fs::path other = folder_ / "notes.txt";
  std::ofstream(other) << "keep me";
  WriteSampleArchive(folder_);

  for (int n = 0; n < 3; ++n) EXPECT_EQ(Part(n), first[n]) << "part " << n;
  const Bytes cache = ReadFile(folder_ / "bigfile.cache");
  EXPECT_EQ(std::string(cache.begin(), cache.end()), "user cache");
  EXPECT_TRUE(fs::exists(other));
}

TEST_F(SampleArchiveTest, FolderThatIsAFileThrows) {
  std::ofstream(folder_) << "not a folder";
  // First a folder below a file, then the file itself as the folder. A filesystem_error would also
  // pass, being derived from runtime_error.
  EXPECT_THROW(WriteSampleArchive(folder_ / "sub"), std::runtime_error);
  EXPECT_THROW(WriteSampleArchive(folder_), std::runtime_error);
}

}  // namespace
