/*
 * Runs the texture filter over a small index of six hand-built records. One table of queries goes
 * through MatchingRecords for the whole index and through RecordMatches for single records, so the
 * two must agree. Record numbers start at 1, and matches are expected in ascending order.
 */
#include "index/texture_filter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace sarkvane {
namespace {

using ::testing::ElementsAreArray;

struct Texture {
  const char* name;
  const char* type;
  std::int16_t width, height;
};

TextureIndex IndexOf(std::initializer_list<Texture> textures) {
  TextureIndex index;
  index.reset();
  for (const Texture& texture : textures) {
    TextureRecord& record = index.record(index.append());
    record.name.assign(texture.name);
    record.type.assign(texture.type);
    record.width = texture.width;
    record.height = texture.height;
  }
  return index;
}

// Names and types as a scan gives them: ten and four characters, filled with spaces.
const TextureIndex kIndex = IndexOf({
    {"1.dds", "DXT1", 512, 512},     // 1
    {"2.dds", "DXT5", 256, 128},     // 2
    {"12.tga", "\x15", 64, 64},      // 3
    {"120.shp", "\x18", 1024, 512},  // 4
    {"21.dds", "DXT5", 512, 512},    // 5
    {"300.raw", "ABCD", 16, 16},     // 6
});

// The numbers in matches are record numbers in kIndex and may be listed in any order.
struct Case {
  const char* query;
  std::vector<std::int32_t> matches;
};

TEST(TextureFilter, MatchesNameTypeOrSizeIgnoringCase) {
  for (const Case& c : std::initializer_list<Case>{
           {"", {1, 2, 3, 4, 5, 6}},
           {"   ", {1, 2, 3, 4, 5, 6}},
           {"dxt5", {2, 5}},
           {"DxT", {1, 2, 5}},
           {"tga", {3}},
           {".DDS", {1, 2, 5}},
           {"12", {3, 4, 1, 5, 2}},  // in names 12, 120, and in 512x512, 256x128
           {"512x512", {1, 5}},
           {"x512", {1, 4, 5}},
           {"64x", {3}},
           {"dxt5 512x512", {5}},  // every word must match
           {"  dxt5   21 ", {5}},
           {"512 x 512", {1, 4, 5}},  // words, not one text
           {"dxt5 tga", {}},
           {"zzz", {}},
           {"1.dds ", {1, 5}},  // "21.dds" holds "1.dds"; the trailing fill is never matched
           {"dds  ", {1, 2, 5}},
           {"s   ", {1, 2, 4, 5}},
       }) {
    SCOPED_TRACE(c.query);
    std::vector<std::int32_t> expected = c.matches;
    // ElementsAreArray also compares order, while a row such as "12" groups its numbers by reason,
    // so they are sorted first.
    std::sort(expected.begin(), expected.end());
    EXPECT_THAT(MatchingRecords(kIndex, c.query), ElementsAreArray(expected));
    // Records outside the list are tried too, so a filter that matches too much also fails.
    for (std::int32_t k = 1; k <= kIndex.count(); ++k) {
      EXPECT_EQ(RecordMatches(kIndex.record(k), c.query),
                std::find(expected.begin(), expected.end(), k) != expected.end())
          << "record " << k;
    }
  }
}

TEST(TextureFilter, ARangeIsClampedToTheIndex) {
  // Over the whole index "dds" gives 1, 2 and 5. The range 2 to 5 includes both ends, so it drops
  // 1 and keeps 5.
  EXPECT_THAT(MatchingRecords(kIndex, "dds", 2, 5), ElementsAreArray({2, 5}));
  EXPECT_THAT(MatchingRecords(kIndex, "", 5, 100), ElementsAreArray({5, 6}));
  EXPECT_THAT(MatchingRecords(kIndex, "dds", -3, 1), ElementsAreArray({1}));
  EXPECT_TRUE(MatchingRecords(kIndex, "", 7, 9).empty());
  EXPECT_TRUE(MatchingRecords(TextureIndex{}, "").empty());  // never opened
}

TEST(TextureFilter, NegativeAndExtremeSizesAreWrittenWhole) {
  const TextureIndex odd = IndexOf({{"1.dds", "DXT1", -32768, 32767}});
  EXPECT_TRUE(RecordMatches(odd.record(1), "-32768x32767"));
  // The height is written as 32767, so a query ending in 32768 finds nothing.
  EXPECT_FALSE(RecordMatches(odd.record(1), "32768x32768"));
}

}  // namespace
}  // namespace sarkvane
