#include "index/magic_search.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "support/archive_builder.h"

namespace sarkvane {
namespace {

using testing::Pattern;

std::vector<std::size_t> Search(ByteSpan block, MagicSearchLevel level) {
  std::vector<std::size_t> hits{999};  // the search must clear what it is given
  FindWindowMagics(block, hits, level);
  return hits;
}

std::vector<std::size_t> Reference(ByteSpan block) {
  std::vector<std::size_t> hits;
  FindWindowMagicsReference(block, hits);
  return hits;
}

// Nothing checks the room: the caller must leave text.size() bytes from offset on, which is why
// some callers cut the text short near the end of a block.
void PutText(Bytes& bytes, std::size_t offset, std::string_view text) {
  std::memcpy(bytes.data() + offset, text.data(), text.size());
}

class EveryLevel : public ::testing::TestWithParam<MagicSearchLevel> {};

struct WindowCase {
  const char* what;
  std::size_t blockSize;
  std::vector<std::size_t> magics;
  std::vector<std::size_t> expected;
};

TEST_P(EveryLevel, FindsTheFirstWholeMagicOfEachWindow) {
  // With windows of 2048 bytes, 2044 is the last offset that fits, since its four bytes end at
  // 2047. A magic at 2045 needs byte 2048, which belongs to the next window, so neither window
  // reports it.
  const WindowCase cases[] = {
      {"at the very start", 4096, {0}, {0}},
      {"last whole position of a window", 4096, {2044}, {2044}},
      {"straddles by one byte", 4096, {2045}, {}},
      {"straddles by two bytes", 4096, {2046}, {}},
      {"straddles by three bytes", 4096, {2047}, {}},
      {"first of the second window", 4096, {2048}, {2048}},
      {"only the first in a window", 4096, {100, 1000}, {100}},
      {"a straddle does not hide the next window's magic", 8192, {2046, 2100}, {2100}},
      {"one per window", 8192, {5, 2100, 4200, 8188}, {5, 2100, 4200, 8188}},
      {"cut short by the end of the block", 1003, {999}, {999}},
      {"running past the end of the block", 1003, {1000}, {}},
      {"tiny block", 4, {0}, {0}},
  };
  for (const WindowCase& c : cases) {
    Bytes block(c.blockSize, std::byte{0x11});
    for (std::size_t at : c.magics) {
      PutText(block, at,
              std::string_view("PCD9").substr(0, std::min<std::size_t>(4, c.blockSize - at)));
    }
    EXPECT_EQ(Search(block, GetParam()), c.expected) << c.what;
  }
}

TEST_P(EveryLevel, IgnoresPartialMagicsAndOverlaps) {
  // "PC", "PCD" and "PCD8" are near misses; in "PPCD9" and "PCPCD9" the magic starts late.
  // The magic's last three or two bytes alone, at even and odd places, are
  // near misses too.
  Bytes block(6144, std::byte{0});
  PutText(block, 10, "PC");
  PutText(block, 40, "PCD");
  PutText(block, 80, "PCD8");
  PutText(block, 120, "PPCD9");
  PutText(block, 200, "CD9");
  PutText(block, 301, "CD9");
  PutText(block, 400, "D9");
  PutText(block, 501, "D9");
  PutText(block, 600, "CD");
  PutText(block, 701, "CD");
  PutText(block, 800, "QCD9");
  PutText(block, 901, "PCD8");
  PutText(block, 2048 + 30, "PCPCD9");
  PutText(block, 4096 + 2044, "PCD");  // the block ends within it
  EXPECT_EQ(Search(ByteSpan(block).first(6143), GetParam()),
            (std::vector<std::size_t>{121, 2048 + 32}));
}

TEST_P(EveryLevel, AgreesWithThePlainSearchOnRandomBlocks) {
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    const std::size_t size = random() % 20000;
    const std::size_t skew = random() % 64;  // blocks that start anywhere in memory
    Bytes storage = Pattern(size + skew, static_cast<std::uint32_t>(round));
    // Dense magics, and pieces of it alone, at random places.
    const std::string_view pieces[] = {"PCD9", "PCD9", "PC", "CD", "D9", "CD9", "PCD"};
    const std::size_t planted = size / 300;
    for (std::size_t i = 0; i < planted && size >= 4; ++i) {
      PutText(storage, skew + random() % (size - 3), pieces[random() % std::size(pieces)]);
    }
    const ByteSpan block = ByteSpan(storage).subspan(skew, size);
    ASSERT_EQ(Search(block, GetParam()), Reference(block)) << "round " << round;
  }
}

TEST_P(EveryLevel, AgreesWithThePlainSearchAtEveryOffsetInAWindow) {
  // The vector loops take 16, 32 and 64 bytes at a time: try a magic at each
  // offset of a window, in blocks that end at each length around those sizes.
  for (std::size_t at = 0; at < kMagicWindowSize + 80; ++at) {
    for (std::size_t extra : {0, 1, 3, 4, 15, 16, 17, 63, 64, 65}) {
      const std::size_t size = std::min<std::size_t>(at + extra, 2 * kMagicWindowSize);
      // A size of zero would wrap round in the size - 1 below.
      if (size < 2) continue;
      Bytes block(size, std::byte{'P'});  // every byte a possible start
      // With extra 0 the start moves back to the last byte and a single P is written; with 3 the
      // block ends after PCD, and from 4 on the magic is whole.
      PutText(block, std::min(at, size - 1),
              std::string_view("PCD9").substr(0, size - std::min(at, size - 1)));
      ASSERT_EQ(Search(block, GetParam()), Reference(block))
          << "magic at " << at << ", size " << size;
    }
  }
}

std::string LevelName(const ::testing::TestParamInfo<MagicSearchLevel>& info) {
  switch (info.param) {
    case MagicSearchLevel::kScalar: return "Scalar";
    case MagicSearchLevel::kSse2: return "Sse2";
    case MagicSearchLevel::kAvx2: return "Avx2";
    case MagicSearchLevel::kAvx512: return "Avx512";
  }
  return "Unknown";
}

// A level that is not in the list gets no test, rather than a failing one.
INSTANTIATE_TEST_SUITE_P(MagicSearch, EveryLevel, ::testing::ValuesIn(AvailableMagicSearchLevels()),
                         LevelName);

TEST(MagicSearch, TheDefaultSearchAgreesWithThePlainSearch) {
  Bytes block = Pattern(50000, 3);
  // These are 29 magics in 25 windows, so some windows hold two and must report the first. The
  // lower bound below keeps two nearly empty results from passing as agreement.
  for (std::size_t at = 7; at + 4 <= block.size(); at += 1777) PutText(block, at, "PCD9");
  std::vector<std::size_t> hits;
  FindWindowMagics(block, hits);
  EXPECT_GE(hits.size(), 20u);
  EXPECT_EQ(hits, Reference(block));
}

}  // namespace
}  // namespace sarkvane
