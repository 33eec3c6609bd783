// sarkvane-cli list and info, run as a program on a small archive set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "index/archive_set.h"
#include "index/record_facts.h"
#include "support/archive_builder.h"
#include "support/cli_runner.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

namespace sarkvane {
namespace {

using testing::CliRun;
using testing::FormatCode;
using testing::FourCc;
using testing::RunCli;
using testing::ShellQuoted;
using testing::TempFolder;
using testing::WriteFileBytes;
using testing::WritePart;

class ListCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(set);
    WritePart(
        ArchiveSetPaths(ArchivePathOf(set)).part(0), 9000,
        {{0, FourCc("DXT1"), 2744, 64, 64, {3, 0, 4, 6}}, {2100, FormatCode(21), 16384, 64, 64}});
    WritePart(ArchiveSetPaths(ArchivePathOf(set)).part(1), 3000,
              {{100, FormatCode(24), 2112, 64, 32}});
  }

  CliRun Run(const std::string& arguments) { return RunCli(arguments, scratch.path()); }

  std::filesystem::path cache() const { return ArchiveSetPaths(ArchivePathOf(set)).cache(); }

  // The order of these members matters, because they are initialized as declared: `set` needs the
  // path of `scratch`, and `quotedSet` needs `set`.
  TempFolder scratch;
  std::filesystem::path set = scratch.path() / "my.set";
  std::string quotedSet = ShellQuoted(set);
};

// The question cannot be answered here, so the program fails with 1, keeps standard output empty
// for whoever reads it, and names the missing option on standard error.
TEST_F(ListCliTest, WithoutACacheOrYesItStopsAndCreatesNothing) {
  const CliRun run = Run("list " + quotedSet);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("--yes"), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(cache()));
}

TEST_F(ListCliTest, ListPrintsEveryNameWithoutItsTrailingSpaces) {
  const CliRun first = Run("list " + quotedSet + " --yes");
  EXPECT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(first.out, "1.dds\n2.tga\n3.shp\n");
  EXPECT_TRUE(std::filesystem::exists(cache()));

  // Now the cache answers, and no question is asked.
  const CliRun again = Run("list " + quotedSet);
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(again.out, first.out);
  EXPECT_EQ(again.err.find("Create Cache"), std::string::npos) << again.err;
}

// Names come from the cache as they are stored: control characters in them are
// escaped, so that each record stays one line.
TEST_F(ListCliTest, ListEscapesControlCharactersInNames) {
  ASSERT_EQ(Run("list " + quotedSet + " --yes").exitCode, 0);
  Bytes cacheBytes = testing::ReadFileBytes(cache());
  // Record 1's slot starts at byte 54, and its name follows the two four-byte fields headerPos and
  // length, at byte 62.
  constexpr std::size_t kFirstName = 4 + 50 + 8;  // the count, record 0, then record 1's name
  // Nine characters for a ten-character field: the last stored character stays the space from
  // "1.dds" and its padding, and the list trims it.
  const std::string_view hostile = "a\nb\tc\x7F.dd";
  std::copy_n(AsBytes(hostile).begin(), hostile.size(), cacheBytes.begin() + kFirstName);
  WriteFileBytes(cache(), cacheBytes);

  const CliRun run = Run("list " + quotedSet);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "a\\x0Ab\\x09c\\x7F.dd\n2.tga\n3.shp\n");
}

// Each name field as the cache stores it, and its line: only the spaces on the
// right go; control characters and DEL anywhere in the ten are escaped; 8-bit
// characters stay as they are.
TEST_F(ListCliTest, ListPrintsEachStoredNameFieldAsItsLine) {
  struct NameCase {
    std::string_view field;  // ten characters
    std::string_view line;
  };
  static constexpr NameCase kCases[] = {
      {"1234567890", "1234567890"},
      {"a         ", "a"},
      {"abcdefgh  ", "abcdefgh"},
      {"abcdefghi ", "abcdefghi"},
      {"abcdefgh j", "abcdefgh j"},
      {"        ab", "        ab"},
      {"          ", ""},
      {" ab cd    ", " ab cd"},
      {"\xE9t\xE9.dds   ", "\xE9t\xE9.dds"},
      {"\x80\xFF\xA0       ", "\x80\xFF\xA0"},
      {"abcdefgh\x7F ", "abcdefgh\\x7F"},
      {"abcdefghi\x01", "abcdefghi\\x01"},
      {"\x1F"
       "bcdefghij",
       "\\x1Fbcdefghij"},
      {std::string_view("abc\0      ", 10), "abc\\x00"},
  };
  TextureIndex index;
  index.reset();
  std::string expected;
  for (const NameCase& c : kCases) {
    ASSERT_EQ(c.field.size(), 10u) << c.line;
    index.record(index.append()).name = FixedText<10>(c.field);
    expected += std::string(c.line) + "\n";
  }
  testing::WriteCacheFile(ArchivePathOf(set), index);
  const CliRun run = Run("list " + quotedSet);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, expected);
}

// Enough names for the lines to fill several of the pieces they are made in,
// some of them escaped.
TEST_F(ListCliTest, ListPrintsAManyBlockListWhole) {
  TextureIndex index;
  index.reset();
  std::string expected;
  for (std::int32_t k = 1; k <= 300'000; ++k) {
    const bool escaped = k % 7919 == 0;
    const std::string name = std::to_string(k) + (escaped ? "\t"
                                                  : k % 3 ? ".dd"
                                                          : "");  // up to ten characters
    index.record(index.append()).name = FixedText<10>(name);
    expected += std::to_string(k) + (escaped ? "\\x09" : k % 3 ? ".dd" : "") + "\n";
  }
  testing::WriteCacheFile(ArchivePathOf(set), index);
  const CliRun run = Run("list " + quotedSet);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  ASSERT_EQ(run.out.size(), expected.size());
  EXPECT_TRUE(run.out == expected);  // not printed: three megabytes
}

TEST_F(ListCliTest, JsonHoldsEveryFactOfEveryRecord) {
  const CliRun run = Run("list " + quotedSet + " --json --yes");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Compared as parsed values, so spacing and key order in the output do not matter. Each offset
  // is 4 more than the place where the resource was planted, for example 2100 + 4 = 2104. The
  // length 2744 agrees with seven DXT1 levels starting at 64 x 64: 2048 + 512 + 128 + 32 + 8 + 8 +
  // 8.
  const nlohmann::json expected = nlohmann::json::parse(R"([
    {"number": 1, "name": "1.dds", "part": 0, "offset": 4, "type": "DXT1",
     "format": 827611204, "width": 64, "height": 64, "mipLevels": 7,
     "length": 2744, "capacity": 2744},
    {"number": 2, "name": "2.tga", "part": 0, "offset": 2104, "type": "\u0015",
     "format": 21, "width": 64, "height": 64, "mipLevels": 5,
     "length": 16384, "capacity": 16384},
    {"number": 3, "name": "3.shp", "part": 1, "offset": 104, "type": "\u0018",
     "format": 24, "width": 64, "height": 32, "mipLevels": 5,
     "length": 2112, "capacity": 2112}])");
  EXPECT_EQ(nlohmann::json::parse(run.out), expected) << run.out;
}

// The names are 8-bit characters: JSON carries them as the same characters in
// UTF-8, and the columns escape control characters as the plain list does.
TEST_F(ListCliTest, JsonAndColumnsCarryEightBitAndControlCharacters) {
  ASSERT_EQ(Run("list " + quotedSet + " --yes").exitCode, 0);
  Bytes cacheBytes = testing::ReadFileBytes(cache());
  constexpr std::size_t kFirstName = 4 + 50 + 8;
  // The byte E9 becomes the two bytes C3 A9 in JSON, but is printed unchanged in the columns,
  // where only the control character 01 is escaped.
  const std::string_view name = "caf\xE9\x01.dds";
  std::copy_n(AsBytes(name).begin(), name.size(), cacheBytes.begin() + kFirstName);
  WriteFileBytes(cache(), cacheBytes);

  const CliRun json = Run("list " + quotedSet + " --json");
  ASSERT_EQ(json.exitCode, 0) << json.err;
  EXPECT_EQ(nlohmann::json::parse(json.out).at(0).at("name"), "caf\xC3\xA9\x01.dds");
  const CliRun columns = Run("list " + quotedSet + " --long");
  ASSERT_EQ(columns.exitCode, 0) << columns.err;
  // The escaped name is the widest in its column, so exactly the two separating spaces follow it.
  EXPECT_NE(columns.out.find("  caf\xE9\\x01.dds  "), std::string::npos) << columns.out;
}

// The JSON text as nlohmann-json lays it out: what `list --json` has always
// printed and scripts may compare byte for byte.
std::string JsonByLibrary(const TextureIndex& index) {
  const auto utf8 = [](std::string_view latin1) {
    std::string out;
    for (const char c : latin1) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x80) {
        out += c;
      } else {
        out += static_cast<char>(0xC0 | (byte >> 6));
        out += static_cast<char>(0x80 | (byte & 0x3F));
      }
    }
    return out;
  };
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (std::int32_t k = 1; k <= index.count(); ++k) {
    const RecordFacts facts = FactsOf(index, k);
    list.push_back({{"number", facts.number},
                    {"name", utf8(facts.name)},
                    {"part", facts.part},
                    {"offset", facts.offset},
                    {"type", utf8(facts.type)},
                    {"format", facts.format},
                    {"width", facts.width},
                    {"height", facts.height},
                    {"mipLevels", facts.mipLevels},
                    {"length", facts.length},
                    {"capacity", facts.capacity}});
  }
  return list.dump(1) + "\n";
}

// Records whose names and types hold every kind of character JSON treats
// apart, and numbers at the ends of their fields.
TextureIndex HostileRecords(std::int32_t count) {
  constexpr auto kLowest = std::numeric_limits<std::int32_t>::min();
  constexpr auto kHighest = std::numeric_limits<std::int32_t>::max();
  struct Case {
    std::string_view name;  // up to ten characters
    std::string_view type;  // up to four
    std::int32_t headerPos, part, format, length, capacity;
    std::int16_t width, height;
    std::uint8_t levelsBelowTop;
  };
  static constexpr Case kCases[] = {
      {"1.dds", "DXT1", 5, 0, 827611204, 2744, 2744, 64, 64, 6},
      {"q\"b\\s/", "\"\\/ ", 0, -1, -1, 0, 0, -1, -1, 255},
      {"\b\f\n\r\t", "\x01\x1F", kLowest, kLowest, kLowest, kLowest, kLowest, -32768, -32768, 0},
      {std::string_view("\0\x01\x0B\x1F\x7F", 5), "\x7F\x80", kHighest, kHighest, kHighest,
       kHighest, kHighest, 32767, 32767, 254},
      {"caf\xE9\x80\xFF\xA0 x", "\xE9\xFF", 1, 7, 21, 100, 200, 1, 2, 3},
      {"", "", 12, 3, 24, 0, 4096, 0, 0, 9},
      {"          ", "    ", 99, 1, 0, 1, 1, 4, 4, 1},
      {" lead", "x  y", 1000, 2, 21, 65536, 65536, 256, 256, 8},
  };
  TextureIndex index;
  index.reset();
  for (std::int32_t k = 0; k < count; ++k) {
    const Case& c = kCases[static_cast<std::size_t>(k) % std::size(kCases)];
    TextureRecord& record = index.record(index.append());
    record.name = FixedText<10>(c.name);
    record.type = FixedText<4>(c.type);
    // Offsets that differ from record to record, but for the ends of the field.
    const bool plainOffset = c.headerPos > 0 && c.headerPos < kHighest / 2;
    record.headerPos = plainOffset ? c.headerPos + k : c.headerPos;
    record.part = c.part;
    record.format = c.format;
    record.length = c.length;
    record.capacity = c.capacity;
    record.width = c.width;
    record.height = c.height;
    record.unk4 = c.levelsBelowTop;
  }
  // Lengths on either side of every power of ten, where a number gains a digit.
  std::int64_t power = 1;
  for (std::int32_t k = 1; k + 1 <= count && power <= 1'000'000'000; k += 2, power *= 10) {
    index.record(k).length = static_cast<std::int32_t>(power - 1);
    index.record(k + 1).length = static_cast<std::int32_t>(power);
  }
  return index;
}

// The JSON is streamed a piece at a time, yet is the library's text byte for
// byte: the escapes of every character, negative and extreme numbers, and the
// joins between pieces of a list long enough for several.
TEST_F(ListCliTest, JsonIsTheLibrarysTextByteForByte) {
  for (const std::int32_t count : {0, 1, 8, 20'000}) {
    const TextureIndex index = HostileRecords(count);
    testing::WriteCacheFile(ArchivePathOf(set), index);
    const CliRun run = Run("list " + quotedSet + " --json");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string expected = JsonByLibrary(index);
    if (count <= 8) {
      EXPECT_EQ(run.out, expected);
    } else {
      ASSERT_EQ(run.out.size(), expected.size());
      EXPECT_TRUE(run.out == expected);  // not printed: megabytes
    }
  }
}

// With nothing changed, the JSON is an empty array and the columns are their
// heading alone.
TEST_F(ListCliTest, JsonAndColumnsOfNoRecords) {
  const CliRun json = Run("list " + quotedSet + " --json --changed --yes");
  ASSERT_EQ(json.exitCode, 0) << json.err;
  EXPECT_EQ(json.out, "[]\n");
  const CliRun columns = Run("list " + quotedSet + " --long --changed");
  ASSERT_EQ(columns.exitCode, 0) << columns.err;
  EXPECT_EQ(columns.out,
            "NUMBER  NAME  PART  OFFSET  TYPE  FORMAT  WIDTH  HEIGHT  MIPS  LENGTH  CAPACITY\n");
}

// Columns are as wide as their widest cell anywhere in the list: a record far
// down a long list, past the first pieces it is made in, widens every line above.
TEST_F(ListCliTest, LongWidensEveryLineForACellFarDownTheList) {
  TextureIndex index;
  index.reset();
  constexpr std::int32_t kCount = 150'000;
  for (std::int32_t k = 1; k <= kCount; ++k) {
    TextureRecord& record = index.record(index.append());
    record.name = FixedText<10>(std::to_string(k));
    record.type = FixedText<4>("DXT1");
    record.headerPos = 1;
  }
  TextureRecord& last = index.record(kCount);
  last.name = FixedText<10>("\t\t\t\t\t\t\t\t\t\t");  // forty characters once escaped
  last.part = -2'000'000'000;
  testing::WriteCacheFile(ArchivePathOf(set), index);
  const CliRun run = Run("list " + quotedSet + " --long");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::istringstream lines(run.out);
  std::string heading, first, line, lastLine;
  std::getline(lines, heading);
  std::getline(lines, first);
  std::int32_t count = 1;
  while (std::getline(lines, line)) lastLine = line, ++count;
  EXPECT_EQ(count, kCount);
  const std::string nameFill(40 - 4, ' ');
  EXPECT_EQ(heading, "NUMBER  NAME" + nameFill +
                         "         PART  OFFSET  TYPE  FORMAT  WIDTH  HEIGHT  MIPS  LENGTH  "
                         "CAPACITY");
  EXPECT_EQ(first, "     1  1   " + nameFill +
                       "            0       0  DXT1       0      0       0     1       0  "
                       "       0");
  EXPECT_EQ(lastLine,
            "150000  "
            "\\x09\\x09\\x09\\x09\\x09\\x09\\x09\\x09\\x09\\x09  -2000000000       0  "
            "DXT1       0      0       0     1       0         0");
}

// Widths are measured on the escaped text: \x15 takes four places, as many as DXT1. Names and
// types are aligned to the left and numbers to the right.
TEST_F(ListCliTest, LongAlignsEveryColumnUnderItsHeading) {
  const CliRun run = Run("list " + quotedSet + " --long --yes");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(
      run.out,
      "NUMBER  NAME   PART  OFFSET  TYPE     FORMAT  WIDTH  HEIGHT  MIPS  LENGTH  CAPACITY\n"
      "     1  1.dds     0       4  DXT1  827611204     64      64     7    2744      2744\n"
      "     2  2.tga     0    2104  \\x15         21     64      64     5   16384     16384\n"
      "     3  3.shp     1     104  \\x18         24     64      32     5    2112      2112\n");
}

TEST_F(ListCliTest, InfoPrintsThePanelLinesOfOneRecord) {
  const CliRun run = Run("-y info " + quotedSet + " 1");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // The lines end in a plain line feed here. The planted bytes 3, 0, 4, 6 appear three times:
  // singly as UNK1 to UNK4, in pairs as UNK5 = 3 and UNK6 = 4 + 6 * 256 = 1540, and together as
  // UNK7 = 100925443.
  EXPECT_EQ(run.out,
            "ARCHIVE: BIGFILE.000\nOFFSET: 4\nOFFSET HEX: 4\nLENGTH: 2744 / 2744\nTYPE: DXT1\n"
            "TYPE2: 827611204\nDIMENSION: 64 x 64\nUNK1: 3\nUNK2: 0\nUNK3: 4\nUNK4: 6\n"
            "UNK5: 3\nUNK6: 1540\nUNK7: 100925443\n");

  const CliRun tga = Run("info " + quotedSet + " 2");
  EXPECT_EQ(tga.exitCode, 0) << tga.err;
  // Unlike the list, the panel prints the type's control character and padding as they are.
  EXPECT_NE(tga.out.find("\nTYPE: \x15   \nTYPE2: 21\n"), std::string::npos) << tga.out;
  const CliRun shp = Run("info " + quotedSet + " 3");
  EXPECT_EQ(shp.out.substr(0, 21), "ARCHIVE: BIGFILE.001\n");
}

TEST_F(ListCliTest, InfoRefusesARecordNumberOutsideTheIndex) {
  for (const char* number : {"0", "4", "-1"}) {
    // The "--" ends the options, so that -1 reaches the program as a record number and not as an
    // unknown option.
    const CliRun run = Run("-y info " + quotedSet + " -- " + number);
    EXPECT_EQ(run.exitCode, 1) << number;
    EXPECT_EQ(run.out, "") << number;
    EXPECT_NE(run.err.find("records 1 to 3"), std::string::npos) << run.err;
  }
}

// Exit code 2 is kept for a wrong command line, so a caller can tell it from a failure on the set
// itself, which gives 1. Asking for --json and --long together counts as such an error.
TEST_F(ListCliTest, UsageErrorsExitWithTwoAndHelpWithZero) {
  EXPECT_EQ(Run("list").exitCode, 2);
  EXPECT_EQ(Run("info " + quotedSet).exitCode, 2);
  EXPECT_EQ(Run("info " + quotedSet + " one").exitCode, 2);
  EXPECT_EQ(Run("list " + quotedSet + " extra").exitCode, 2);
  EXPECT_EQ(Run("list " + quotedSet + " --json --long").exitCode, 2);
  for (const char* command : {"list", "info"}) {
    const CliRun help = Run(std::string(command) + " --help");
    EXPECT_EQ(help.exitCode, 0) << command;
    EXPECT_NE(help.out.find("FOLDER"), std::string::npos) << help.out;
  }
}

TEST_F(ListCliTest, ADamagedCacheOrAMissingFolderFails) {
  // A count of 9 needs 4 + 10 * 50 = 504 bytes, but the file ends after the count. Even -y does
  // not turn this into a new scan; the option answers the question about a missing cache only.
  WriteFileBytes(cache(), Bytes{std::byte{9}, std::byte{0}, std::byte{0}, std::byte{0}});
  const CliRun damaged = Run("-y list " + quotedSet);
  EXPECT_EQ(damaged.exitCode, 1);
  EXPECT_EQ(damaged.out, "");
  EXPECT_NE(damaged.err.find("is damaged"), std::string::npos) << damaged.err;

  const CliRun missing = Run("-y list " + ShellQuoted(scratch.path() / "nowhere"));
  EXPECT_EQ(missing.exitCode, 1);
  // A mistyped folder name must not leave a new folder behind.
  EXPECT_FALSE(std::filesystem::exists(scratch.path() / "nowhere"));
}

}  // namespace
}  // namespace sarkvane
