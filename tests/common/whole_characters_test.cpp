#include "common/whole_characters.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace sarkvane {
namespace {

struct WholeCase {
  const char* name;
  std::string text;
  std::size_t whole;
};
// Named by its name, not by its bytes, which hold a pointer that changes from
// run to run.
void PrintTo(const WholeCase& c, std::ostream* out) { *out << c.name; }

class WholeUtf8LengthTest : public testing::TestWithParam<WholeCase> {};

TEST_P(WholeUtf8LengthTest, EndsOnAWholeCharacter) {
  EXPECT_EQ(WholeUtf8Length(GetParam().text), GetParam().whole);
}

// "Ü" is C3 9C, "€" E2 82 AC, "😀" F0 9F 98 80.
INSTANTIATE_TEST_SUITE_P(Cases, WholeUtf8LengthTest,
                         testing::Values(WholeCase{"Empty", "", 0}, WholeCase{"Ascii", "abc", 3},
                                         WholeCase{"TwoBytesWhole", "a\xC3\x9C", 3},
                                         WholeCase{"TwoBytesCut", "a\xC3", 1},
                                         WholeCase{"ThreeBytesCutAfterOne", "ab\xE2", 2},
                                         WholeCase{"ThreeBytesCutAfterTwo", "ab\xE2\x82", 2},
                                         WholeCase{"ThreeBytesWhole", "ab\xE2\x82\xAC", 5},
                                         WholeCase{"FourBytesCutAfterThree", "\xF0\x9F\x98", 0},
                                         WholeCase{"FourBytesWhole", "\xF0\x9F\x98\x80", 4},
                                         // Bytes that no further byte can make a character are
                                         // shown, never held back for ever.
                                         WholeCase{"StrayContinuations", "a\x80\x80\x80\x80", 5},
                                         WholeCase{"ByteNoSequenceStarts", "a\xFF", 2},
                                         WholeCase{"LeadAfterWholeCharacter", "\xC3\x9C\xC3", 2}),
                         [](const testing::TestParamInfo<WholeCase>& info) {
                           return info.param.name;
                         });

// A name written in pieces that split its characters reaches the console in
// whole characters and in full, in the order written.
TEST(WholeCharacterBufferTest, HoldsASplitCharacterUntilItsLastByte) {
  std::vector<std::string> shown;
  WholeCharacterBuffer buffer([&shown](std::string_view text) { shown.emplace_back(text); });
  std::ostream stream(&buffer);
  stream << "Not a folder: \xC3";  // the first byte of "Ü"
  stream << '\x9C' << "n\xC3\xAF"
         << "c\xC3"
         << "\xB8" << 'd' << "\n";
  const std::vector<std::string> expected = {"Not a folder: ", "\xC3\x9C", "n\xC3\xAF", "c",
                                             "\xC3\xB8",       "d",        "\n"};
  EXPECT_EQ(shown, expected);
}

}  // namespace
}  // namespace sarkvane
