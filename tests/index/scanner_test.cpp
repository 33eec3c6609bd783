/*
 * Runs ScanArchiveSet over small archive sets and checks the index it fills, the lines it lists
 * and the labels, yields and messages it sends to a RecordingServices. Parts come from files in a
 * temporary folder or, through ScanOptions::openPart, from memory, which lets a test make an open
 * or a read fail. The later tests replay one layout of parts with different yield intervals and
 * thread counts and require the outcome of the plainest run: one yield per chunk, or one thread.
 */
#include "index/scanner.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "common/cores.h"
#include "common/worker_pool.h"
#include "index/magic_search.h"
#include "sample_archive.h"
#include "support/archive_builder.h"
#include "support/faults.h"
#include "support/recording_services.h"
#include "support/test_files.h"

namespace sarkvane {
namespace {

using testing::ArchiveFolder;
using testing::FormatCode;
using testing::FourCc;
using testing::MemoryPart;
using testing::PartBytes;
using testing::Planted;
using testing::RecordingServices;
using testing::WriteFileBytes;
using testing::WritePart;

constexpr std::uint64_t kMiB = 1 << 20;

// With a yield after each chunk but a part's last, the labels and yields follow from the part
// sizes alone, so tests can write them out in full. The default interval would tie those
// expectations to a tuning value.
ScanOptions EveryChunk() {
  ScanOptions options;
  options.chunksPerYield = 1;
  return options;
}

// Records are numbered from 1 to count(), so the loop includes its upper bound. The order is the
// order of appending, which lets callers check that hits arrive by part and then by offset.
std::vector<std::int32_t> HeaderPositions(const TextureIndex& index) {
  std::vector<std::int32_t> positions;
  for (std::int32_t r = 1; r <= index.count(); ++r) positions.push_back(index.record(r).headerPos);
  return positions;
}

// The magics are 0-based offsets in the part, while headerPositions are 1-based and name the byte
// after the four-byte magic. A hit at offset 2148 is therefore expected as 2148 + 4 + 1 = 2153.
struct ChunkCase {
  const char* what;
  std::uint64_t partSize;
  std::vector<std::uint64_t> magics;
  std::vector<std::int32_t> headerPositions;
};

// A magic counts only if its four bytes lie in one 2048-byte chunk, and only the first in a chunk
// counts. Offset 2044 fills bytes 2044 to 2047 and is found; 2045 needs byte 2048 from the next
// chunk and is lost. The header after it has no such limit: it may cross a chunk or even run past
// the part's end and still give a record. Read blocks of 4 MiB end on chunk borders, so they must
// not add or lose a hit.
TEST(ScanArchiveSet, FindsWhatTheChunkedSearchFinds) {
  const ChunkCase cases[] = {
      {"magic at offset 0", 4096, {0}, {5}},
      {"second chunk, k = 101", 4096, {2148}, {2153}},
      {"last whole place in a chunk", 4096, {2044}, {2049}},
      {"straddles the first chunk boundary", 4096, {2046}, {}},
      {"straddles by one byte", 4096, {2045}, {}},
      {"two in one chunk: the first counts", 4096, {100, 1000}, {105}},
      {"one per chunk", 8192, {0, 2048, 4096, 6144}, {5, 2053, 4101, 6149}},
      {"a part of exactly one chunk", 2048, {2044}, {2049}},
      {"the second chunk is one byte", 2049, {10}, {15}},
      {"the magic ends the part", 2100, {2096}, {2101}},
      {"header runs past the part", 2100, {2090}, {2095}},
      {"a 4 MiB read block ends inside the magic", 4 * kMiB + 4096, {4 * kMiB - 2}, {}},
      {"first chunk of the next read block", 4 * kMiB + 4096, {4 * kMiB}, {4 * kMiB + 5}},
      {"last place before the read block ends", 4 * kMiB + 10, {4 * kMiB - 4}, {4 * kMiB + 1}},
  };
  for (const ChunkCase& c : cases) {
    ArchiveFolder folder;
    std::vector<Planted> planted;
    for (std::uint64_t at : c.magics) planted.push_back({at});
    WritePart(folder.part(0), c.partSize, planted);
    TextureIndex index;
    RecordingServices services;
    ScanArchiveSet(folder.archivePath(), index, services, EveryChunk());
    EXPECT_EQ(HeaderPositions(index), c.headerPositions) << c.what;
    // The list must grow by one line per record, so a missed or doubled line shows here even when
    // the index is right.
    EXPECT_EQ(services.list.size(), c.headerPositions.size()) << c.what;
  }
}

// Checks the record field by field where the header bytes are read in more than one way. The four
// unk bytes appear singly as unk1 to unk4, in pairs as the signed little-endian unk5 and unk6, and
// together as unk7: FE FF is 0xFFFE, or -2 in 16 bits. Their high bits are set so that a lost sign
// or a swapped byte order gives another number.
TEST(ScanArchiveSet, FillsEachRecordFromItsHeaderAndListsItsFullName) {
  ArchiveFolder folder;
  // The second header starts in one chunk and ends in the next: it is read whole.
  WritePart(folder.part(0), 6000,
            {{0, FormatCode(21), 16384, 64, 32, {0xFE, 0xFF, 0x10, 0x80}},
             {4088, FourCc("DXT5"), 4096, -3, 300, {0, 0, 0, 6}}});
  // This resource lies in a second part but becomes record 3, since the numbering runs on across
  // parts. Its magic at offset 7 gives header position 12, counted from the start of its own part.
  WritePart(folder.part(1), 3000, {{7, FormatCode(24), 99, 8, 8, {1, 0, 0, 0}}});
  TextureIndex index;
  RecordingServices services;
  ScanArchiveSet(folder.archivePath(), index, services, EveryChunk());

  ASSERT_EQ(index.count(), 3);
  TextureRecord tga;
  tga.headerPos = 5;
  tga.length = tga.capacity = 16384;
  tga.name = FixedText<10>("1.tga");
  tga.part = 0;
  // The type keeps the raw code: 21 is hexadecimal 15, a single byte, where a compressed format
  // would fill the text with its four characters.
  tga.type = FixedText<4>("\x15");
  tga.format = 21;
  tga.width = 64;
  tga.height = 32;
  tga.unk1 = 0xFE, tga.unk2 = 0xFF, tga.unk3 = 0x10, tga.unk4 = 0x80;
  tga.unk5 = -2;           // bytes FE FF
  tga.unk6 = -32752;       // bytes 10 80
  tga.unk7 = -2146369538;  // bytes FE FF 10 80
  // Compares the whole record, so a field that the test leaves at its default must also come out
  // of the scan at that default.
  EXPECT_EQ(index.record(1), tga);

  // The magic at 4088 ends at 4092, so the 20 header bytes fill 4092 to 4111 and cross the chunk
  // border at 4096. The width and height checked below come out right only if both pieces are
  // joined.
  EXPECT_EQ(index.record(2).headerPos, 4093);
  EXPECT_EQ(index.record(2).length, 4096);
  EXPECT_EQ(index.record(2).width, -3);
  EXPECT_EQ(index.record(2).height, 300);
  EXPECT_EQ(index.record(2).unk4, 6);
  EXPECT_EQ(index.record(3).part, 1);
  EXPECT_EQ(index.record(3).headerPos, 12);
  // List lines hold the name padded with spaces to its full ten characters. The number in it is
  // the record's, and the extension follows the format: tga for 21, dds for DXT5, shp for 24.
  EXPECT_EQ(services.list, (std::vector<std::string>{"1.tga     ", "2.dds     ", "3.shp     "}));
}

// However the part is read in pieces, a header that runs on past the end of
// its magic's window is read whole: one in every window of a part longer than
// a read block, each a few bytes further into the next window.
TEST(ScanArchiveSet, EveryHeaderThatRunsIntoTheNextWindowIsReadWhole) {
  constexpr std::uint64_t kWindow = 2048, kSize = 5 * kMiB + 3 * kWindow;
  std::vector<Planted> planted;
  // The last window gets no magic because a header placed there would run past the part's end,
  // which is another test's case. The size gives 2563 windows, so 2562 resources are planted.
  for (std::uint64_t window = 0; window + 1 < kSize / kWindow; ++window) {
    const std::uint64_t cut = 1 + window % 20;  // header bytes in this window: 20 - cut
    // The header begins 20 - cut bytes before the border and ends cut bytes after it. For window
    // 0, cut is 1: the magic is at 2025, the header fills 2029 to 2048, and one byte of it lies in
    // window 1. When cut is 20 the magic ends exactly at the border and the whole header is in the
    // next window.
    planted.push_back({(window + 1) * kWindow - 4 - (20 - cut),
                       FourCc("DXT1"),
                       static_cast<std::int32_t>(window),
                       static_cast<std::int16_t>(window % 997),
                       static_cast<std::int16_t>(cut),
                       {static_cast<std::uint8_t>(window), 2, 3, static_cast<std::uint8_t>(cut)}});
  }
  ArchiveFolder folder;
  WritePart(folder.part(0), kSize, planted);
  TextureIndex index;
  RecordingServices services;
  ScanArchiveSet(folder.archivePath(), index, services);
  // Must be an ASSERT, because the loop below reads a record for each planted resource and would
  // ask for records that do not exist if one were missed.
  ASSERT_EQ(index.count(), static_cast<std::int32_t>(planted.size()));
  for (std::size_t r = 0; r < planted.size(); ++r) {
    const TextureRecord& record = index.record(static_cast<std::int32_t>(r + 1));
    const Planted& resource = planted[r];
    ASSERT_EQ(record.headerPos, static_cast<std::int32_t>(resource.offset + 5)) << r;
    EXPECT_EQ(record.length, resource.length) << "window " << r;
    EXPECT_EQ(record.width, resource.width) << "window " << r;
    EXPECT_EQ(record.height, resource.height) << "window " << r;
    EXPECT_EQ(record.unk1, resource.unk[0]) << "window " << r;
    EXPECT_EQ(record.unk4, resource.unk[3]) << "window " << r;
  }
}

// The magic at 2086 puts the header at 2090, and the part ends at 2100, ten bytes in. The length
// lies within those ten bytes and survives; the width and height planted as 5 and 6 lie beyond
// them and must read 0, not bytes left over in a buffer. The resource is still recorded, and no
// failure is expected.
TEST(ScanArchiveSet, AHeaderCutByTheEndOfThePartReadsAsZeros) {
  ArchiveFolder folder;
  Bytes part = PartBytes(2100, {{2086, FourCc("DXT1"), 0x01020304, 5, 6}});
  WriteFileBytes(folder.part(0), part);  // the header holds 10 of its 20 bytes
  TextureIndex index;
  RecordingServices services;
  ScanArchiveSet(folder.archivePath(), index, services);
  ASSERT_EQ(index.count(), 1);
  const TextureRecord& record = index.record(1);
  EXPECT_EQ(record.length, 0x01020304);
  EXPECT_EQ(record.width, 0);
  EXPECT_EQ(record.height, 0);
  EXPECT_EQ(record.unk7, 0);
  EXPECT_EQ(record.name.view(), "1.dds     ");
}

// The percentage comes from the 1-based position of the next chunk. In 10000 bytes the first chunk
// ends at position 2049, or 20.49 percent, shown as 020; the next ones give 4097, 6145 and 8193,
// shown as 041, 061 and 082. The fifth chunk is the last and only refreshes the found count. That
// count rises to 2 with the third chunk, which holds offset 4100. The recorded label numbers are
// 0-based, so label 0 is kLabel1.
TEST(ScanArchiveSet, ShowsTheProgressOfEveryChunkButTheLast) {
  ArchiveFolder folder;
  WritePart(folder.part(0), 10000, {{0}, {4100}});
  TextureIndex index;
  RecordingServices services;
  ScanArchiveSet(folder.archivePath(), index, services, EveryChunk());
  const std::vector<std::string> expected = {"index replaced",
                                             "busy on",
                                             "label 1 Library\r\n 0 / 0",
                                             "label 0 Percent\r\n 020%",
                                             "label 2 Found\r\n 1",
                                             "yield",
                                             "label 0 Percent\r\n 041%",
                                             "label 2 Found\r\n 1",
                                             "yield",
                                             "label 0 Percent\r\n 061%",
                                             "label 2 Found\r\n 2",
                                             "yield",
                                             "label 0 Percent\r\n 082%",
                                             "label 2 Found\r\n 2",
                                             "yield",
                                             "label 2 Found\r\n 2"};
  EXPECT_EQ(services.events, expected);
  EXPECT_TRUE(services.busy);  // OpenIndex restores the cursor
}

// A part's last chunk shows no percentage and does not yield, so the 2048-byte part, being a
// single chunk, does neither. The empty part has nothing to read but still takes its turn in the
// library label, whose second number is the highest part number, not the count of parts.
TEST(ScanArchiveSet, PartsOfOneAndTwoChunksAndAnEmptyPart) {
  ArchiveFolder folder;
  WritePart(folder.part(0), 2048);
  WritePart(folder.part(1), 0);
  WritePart(folder.part(2), 2049);
  TextureIndex index;
  RecordingServices services;
  ScanArchiveSet(folder.archivePath(), index, services, EveryChunk());
  // Only the 2049-byte part has a chunk that is not its last: position 2049 of 2049.
  EXPECT_EQ(services.LabelTexts(Label::kLabel1), (std::vector<std::string>{"Percent\r\n 100%"}));
  EXPECT_EQ(
      services.LabelTexts(Label::kLabel2),
      (std::vector<std::string>{"Library\r\n 0 / 2", "Library\r\n 1 / 2", "Library\r\n 2 / 2"}));
  EXPECT_EQ(services.yields, 1);
}

// The 16392-byte case tells the rounding rules apart: 2049 of 16392 is exactly 12.5 percent, which
// rounding halves to even would show as 012. Only the first percentage of each part is compared,
// hence at(0).
TEST(ScanArchiveSet, ThePercentageGoesToTheNearestWholeNumberHalvesUp) {
  // The first percentage of a part is 100 / size * 2049.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {16392, "Percent\r\n 013%"},  // exactly 12.5
      {8196, "Percent\r\n 025%"},   // 24.9994
      {4097, "Percent\r\n 050%"},   // 50.0122
      {2049, "Percent\r\n 100%"},
  };
  for (const auto& [size, text] : cases) {
    ArchiveFolder folder;
    WritePart(folder.part(0), size);
    TextureIndex index;
    RecordingServices services;
    ScanArchiveSet(folder.archivePath(), index, services, EveryChunk());
    EXPECT_EQ(services.LabelTexts(Label::kLabel1).at(0), text) << size;
  }
}

// Part 3 exists and holds a magic, but with no part 2 it does not belong to the set. The count
// stays at 3 + 2 = 5, and the library label names 1 as the last part.
TEST(ScanArchiveSet, StopsAtTheFirstGapInTheNumbering) {
  ArchiveFolder folder;
  WritePart(folder.part(0), 9000, {{0}, {2048}, {4096}});
  WritePart(folder.part(1), 5000, {{10}, {3000}});
  WritePart(folder.part(3), 5000, {{0}});
  TextureIndex index;
  RecordingServices services;
  ScanArchiveSet(folder.archivePath(), index, services, EveryChunk());
  ASSERT_EQ(index.count(), 5);
  for (std::int32_t r = 1; r <= 3; ++r) EXPECT_EQ(index.record(r).part, 0) << r;
  for (std::int32_t r = 4; r <= 5; ++r) EXPECT_EQ(index.record(r).part, 1) << r;
  EXPECT_EQ(services.LabelTexts(Label::kLabel2),
            (std::vector<std::string>{"Library\r\n 0 / 1", "Library\r\n 1 / 1"}));
  EXPECT_EQ(services.LastLabel(Label::kLabel3), "Found\r\n 5");
}

// Where names are case-insensitive (Windows, some macOS volumes), parts named
// in capitals are the set's parts, each found once: never a second time under
// another spelling of its name.
TEST(ScanArchiveSet, PartsNamedInCapitalsAreFoundOnceOnACaseInsensitiveFileSystem) {
  ArchiveFolder folder;
  // The file system is probed rather than the platform, because one system can hold volumes of
  // both kinds. The probe file is removed again before the parts are written.
  WriteFileBytes(folder.path() / "PROBE", Bytes(1));
  if (!std::filesystem::exists(folder.path() / "probe")) {
    GTEST_SKIP() << "this file system tells names apart by case";
  }
  std::filesystem::remove(folder.path() / "PROBE");
  WritePart(folder.path() / "BIGFILE.000", 5000, {{0}, {2048}});
  WritePart(folder.path() / "BigFile.001", 3000, {{10}});
  TextureIndex index;
  RecordingServices services;
  ScanArchiveSet(folder.archivePath(), index, services, EveryChunk());
  ASSERT_EQ(index.count(), 3);
  EXPECT_EQ(index.record(1).part, 0);
  EXPECT_EQ(index.record(2).part, 0);
  EXPECT_EQ(index.record(3).part, 1);
}

// Numbering starts at 0, so a lone part 1 is no set at all. The scan must still leave an index
// that exists and is empty, dropping the record appended here beforehand, and must show a found
// count of 0.
TEST(ScanArchiveSet, AFolderWithoutPartZeroGivesAnEmptyIndex) {
  ArchiveFolder folder;
  WritePart(folder.part(1), 5000, {{0}});
  TextureIndex index;
  index.append();  // what an earlier opening left
  RecordingServices services;
  services.SetLabel(Label::kLabel2, "earlier");
  ScanArchiveSet(folder.archivePath(), index, services);
  EXPECT_TRUE(index.exists());
  EXPECT_EQ(index.count(), 0);
  EXPECT_TRUE(services.list.empty());
  // The library label is written as a part begins. With no parts it keeps its earlier text, so the
  // only entry is the one this test set.
  EXPECT_EQ(services.LabelTexts(Label::kLabel2), (std::vector<std::string>{"earlier"}));
  EXPECT_EQ(services.LastLabel(Label::kLabel3), "Found\r\n 0");
}

// The opener creates part 2 while part 0 is being opened. If the scan looked for the next part
// only after finishing one, it would pick up this file and open three; the set must be fixed
// before the first read.
TEST(ScanArchiveSet, EnumeratesEveryPartBeforeReadingAny) {
  ArchiveFolder folder;
  WritePart(folder.part(0), 3000);
  WritePart(folder.part(1), 3000);
  std::vector<std::string> opened;
  ScanOptions options;
  options.openPart = [&](const std::filesystem::path& path) {
    opened.push_back(path.filename().string());
    // A part that appears while the scan runs is not part of this scan.
    WritePart(folder.part(2), 3000);
    return OpenFile(path, OpenMode::kRead);
  };
  TextureIndex index;
  RecordingServices services;
  ScanArchiveSet(folder.archivePath(), index, services, options);
  EXPECT_EQ(opened, (std::vector<std::string>{"bigfile.000", "bigfile.001"}));
}

// One part fails halfway and another cannot be opened, with readable parts before and after them.
// Hits found ahead of a failed read are kept, so part 1 still gives the record at its start but
// not the one at 4 MiB + 8. Each failure gives one message, in part order, and the scan then moves
// on.
TEST(ScanArchiveSet, ReportsAPartThatCannotBeReadAndGoesOn) {
  ArchiveFolder folder;
  WritePart(folder.part(0), 3000, {{0}});
  WritePart(folder.part(1), 6 * kMiB, {{0}, {4 * kMiB + 8}});
  WritePart(folder.part(2), 3000, {{0}});
  WritePart(folder.part(3), 3000, {{0}});
  ScanOptions options = EveryChunk();
  options.openPart = [&](const std::filesystem::path& path) -> std::unique_ptr<RandomAccessFile> {
    if (path == folder.part(2))
      throw FileError("Cannot open " + path.string() + ": Permission denied");
    if (path == folder.part(1)) {
      // The second read block of part 1 cannot be read.
      return std::make_unique<MemoryPart>(testing::ReadFileBytes(path), 4 * kMiB + 1);
    }
    return OpenFile(path, OpenMode::kRead);
  };
  TextureIndex index;
  RecordingServices services;
  ScanArchiveSet(folder.archivePath(), index, services, options);

  // Part 1's first block and parts 0 and 3 are indexed.
  ASSERT_EQ(index.count(), 3);
  EXPECT_EQ(index.record(2).part, 1);
  EXPECT_EQ(index.record(3).part, 3);
  EXPECT_EQ(services.list.size(), 3u);
  ASSERT_EQ(services.messages.size(), 2u);
  for (const auto& message : services.messages) {
    EXPECT_EQ(message.buttons, Buttons::kOk);
    EXPECT_EQ(message.icon, Icon::kCritical);
    EXPECT_NE(message.text.find("The scan goes on with the next part."), std::string::npos);
  }
  EXPECT_NE(services.messages[0].text.find(folder.part(1).string()), std::string::npos);
  EXPECT_NE(services.messages[0].text.find("I/O error"), std::string::npos);
  EXPECT_NE(services.messages[1].text.find(folder.part(2).string()), std::string::npos);
  EXPECT_NE(services.messages[1].text.find("Permission denied"), std::string::npos);
  EXPECT_EQ(services.LastLabel(Label::kLabel3), "Found\r\n 3");
}

// The part claims 8 MiB but holds 5. Its first 4 MiB block is complete and gives the hit at 0. The
// second block ends early, so the magic at 4 MiB + 10 is not indexed although its bytes are there:
// a block counts only when it is read in full.
TEST(ScanArchiveSet, APartThatShrinksWhileItIsReadIsReported) {
  ArchiveFolder folder;
  WritePart(folder.part(0), 3000);
  ScanOptions options;
  options.openPart = [](const std::filesystem::path&) -> std::unique_ptr<RandomAccessFile> {
    // It claims more bytes than it holds, as a part cut short by another program.
    auto part = std::make_unique<MemoryPart>(PartBytes(5 * kMiB, {{0}, {4 * kMiB + 10}}));
    part->claimedSize = 8 * kMiB;
    return part;
  };
  TextureIndex index;
  RecordingServices services;
  ScanArchiveSet(folder.archivePath(), index, services, options);
  EXPECT_EQ(HeaderPositions(index), (std::vector<std::int32_t>{5}));
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_NE(services.messages[0].text.find("it ended before byte 8388608"), std::string::npos)
      << services.messages[0].text;
}

// The limit is 2048 bytes short of 2^31, a whole number of chunks, so a header position below it
// still fits a signed 32-bit field. The magic in the last chunk under the limit is recorded at
// 2147479557; the one 100 bytes past it is left out, and one message says why. The ten-byte file
// only makes the part count as present, while the opener serves the large one from memory without
// storing its leading zeros.
TEST(ScanArchiveSet, OnlyTheFirstTwoGiBOfALargerPartAreScanned) {
  // Positions are signed 32-bit: a resource past them could not be recorded.
  constexpr std::uint64_t kScannable = (std::uint64_t{1} << 31) - 2048;
  constexpr std::uint64_t kTail = 4 * kMiB;
  ArchiveFolder folder;
  WritePart(folder.part(0), 10);
  ScanOptions options;
  options.openPart = [&](const std::filesystem::path&) -> std::unique_ptr<RandomAccessFile> {
    // Zeros, then the last 4 MiB below the limit and 4 MiB past it.
    Bytes tail = PartBytes(2 * kTail, {{kTail - 2048}, {kTail + 100}});
    return std::make_unique<MemoryPart>(std::move(tail), kScannable - kTail, kScannable + kTail,
                                        UINT64_MAX);
  };
  TextureIndex index;
  RecordingServices services;
  ScanArchiveSet(folder.archivePath(), index, services, options);
  EXPECT_EQ(HeaderPositions(index),
            (std::vector<std::int32_t>{static_cast<std::int32_t>(kScannable - 2048 + 5)}));
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_NE(services.messages[0].text.find("larger than 2 GiB"), std::string::npos);
}

// What the labels show at each yield, and what the list holds then.
struct YieldView {
  std::string percent, found;
  std::size_t listed;
  bool operator==(const YieldView&) const = default;
};

// Takes a snapshot at each yield rather than at the end, since yielding is when a user could look
// at or act on a half-filled index. The checks in the callback hold for any interval: list, index
// and found label must agree whenever control leaves the scan.
std::vector<YieldView> ScanWithYields(const std::filesystem::path& archivePath,
                                      std::int32_t chunksPerYield) {
  TextureIndex index;
  RecordingServices services;
  std::vector<YieldView> views;
  // The latest text of a label, found from the end (LastLabel copies them all).
  const auto latest = [&](Label label) {
    for (auto entry = services.labels.rbegin(); entry != services.labels.rend(); ++entry) {
      if (entry->label == label) return entry->text;
    }
    return std::string();
  };
  services.onYield = [&] {
    views.push_back({latest(Label::kLabel1), latest(Label::kLabel3), services.list.size()});
    // Every record appended so far is complete, and no more are there than Found says.
    EXPECT_EQ(services.list.size(), static_cast<std::size_t>(index.count()));
    EXPECT_EQ(latest(Label::kLabel3), "Found\r\n " + std::to_string(index.count()));
  };
  ScanOptions options;
  options.chunksPerYield = chunksPerYield;
  ScanArchiveSet(archivePath, index, services, options);
  return views;
}

TEST(ScanArchiveSet, BatchedProgressShowsWhatEachChunkWouldHaveShown) {
  ArchiveFolder folder;
  std::vector<Planted> planted;
  for (std::uint64_t at = 0; at < 9 * kMiB; at += 5000) planted.push_back({at});
  constexpr std::uint64_t kPartSize = 9 * kMiB + 777;  // 4609 chunks, the last one short
  WritePart(folder.part(0), kPartSize, planted);
  WritePart(folder.part(1), 3 * 2048 + 1, {{0}});

  const std::vector<YieldView> everyChunk = ScanWithYields(folder.archivePath(), 1);
  // Part 0 has 4609 chunks and part 1 has 4, and the last chunk of a part does not yield. The
  // views of part 1 therefore start at index 4608.
  ASSERT_EQ(everyChunk.size(), 4608u + 3u);
  // The three intervals lie below, at and above the 2048 chunks of a 4 MiB read block. A yield
  // comes at the latest when a block ends, so 100000 must behave like 2048: after chunks 2048,
  // 4096 and 4608 of part 0 and after chunk 3 of part 1. Batching may skip views but must not
  // change the ones that remain.
  for (const std::int32_t every : {5, 2048, 100000}) {
    // Every every-th chunk of a part, and the one before its last chunk.
    std::vector<YieldView> expected;
    for (std::uint64_t c = 0; c < 4608; ++c) {
      if ((c + 1) % std::min(every, 2048) == 0 || c == 4607 - 1) expected.push_back(everyChunk[c]);
    }
    for (std::uint64_t c = 0; c < 3; ++c) {
      if ((c + 1) % std::min(every, 2048) == 0 || c == 3 - 1)
        expected.push_back(everyChunk[4608 + c]);
    }
    EXPECT_EQ(ScanWithYields(folder.archivePath(), every), expected) << every;
  }
}

TEST(ScanArchiveSet, AgreesWithThePlainSearchOnRandomParts) {
  // Random bytes with magics planted at every kind of place: chunk starts and
  // ends, straddles, read-block boundaries, the end of the part.
  ArchiveFolder folder;
  const std::uint64_t sizes[] = {9 * kMiB + 1234, 4 * kMiB, 3001};
  std::vector<std::int32_t> expected;
  for (std::int32_t p = 0; p < 3; ++p) {
    const std::uint64_t size = sizes[p];
    Bytes part = testing::Pattern(size, 100 + static_cast<std::uint32_t>(p));
    std::vector<Planted> planted;
    for (std::uint64_t boundary : {std::uint64_t{2048}, 4 * kMiB, 8 * kMiB, size}) {
      for (std::uint64_t back = 1; back <= 8 && back <= boundary; ++back) {
        // Leaves out about a third of the places, a different third depending on the border, so
        // that the plants do not simply overwrite one another in the same pattern each time. At
        // 2048 the distances 2, 5 and 8 are skipped.
        if ((boundary / 2048 + back) % 3 != 0) planted.push_back({boundary - back});
      }
      if (boundary + 4 <= size) planted.push_back({boundary});
    }
    // The step changes with the position, giving offsets 0, 1000, 3000, 7000, 15000 and so on, so
    // the magics fall at varied places within their chunks.
    for (std::uint64_t at = 0; at + 4 <= size; at += 1000 + at % 7919) planted.push_back({at});
    testing::Plant(part, planted);
    WriteFileBytes(folder.part(p), part);
    std::vector<std::size_t> hits;
    // Plants may overlap, so the list of planted offsets is no guide to what can be found. The
    // expected hits come from running the reference search over the finished bytes instead, in
    // part order as the scan appends them.
    FindWindowMagicsReference(part, hits);
    for (std::size_t hit : hits) expected.push_back(static_cast<std::int32_t>(hit + 5));
  }
  TextureIndex index;
  RecordingServices services;
  ScanArchiveSet(folder.archivePath(), index, services);
  EXPECT_EQ(HeaderPositions(index), expected);
}

// ---- parts read on several threads

// One part of a layout: its bytes and how reading it goes wrong, if it does.
struct PartLayout {
  std::uint64_t size;
  std::vector<Planted> planted;
  // For kShrinks, faultAt has a third meaning: how many bytes more than it holds the part claims
  // to have.
  enum class Fault { kNone, kCannotOpen, kFailsFrom, kFailsOnRead, kShrinks } fault = Fault::kNone;
  std::uint64_t faultAt = 0;  // the byte reads fail from, or the read number that fails
};

struct ScanRun {
  ScanResult result;
  TextureIndex index;
  std::vector<std::string> events, list;
  // Two runs are equal only if the recorded events match in order as well as the index, so a label
  // or yield that comes at another moment counts as a difference.
  bool operator==(const ScanRun& other) const {
    return result.stopped == other.result.stopped &&
           result.unreadableParts == other.result.unreadableParts && index == other.index &&
           events == other.events && list == other.list;
  }
};

// Scans the layout on `threads` threads, every part served from memory.
ScanRun ScanLayout(const std::vector<PartLayout>& parts, int threads, std::int32_t chunksPerYield,
                   int stopAtYield) {
  ArchiveFolder folder;
  std::vector<Bytes> bytes;
  for (std::size_t p = 0; p < parts.size(); ++p) {
    bytes.push_back(PartBytes(parts[p].size, parts[p].planted));
    // The files on disk are empty and serve only to be enumerated. The contents come from the
    // bytes vector, which is complete before the scan starts and outlives it.
    WriteFileBytes(folder.part(static_cast<std::int32_t>(p)), Bytes{});  // counted, never read
  }
  const std::thread::id owner = std::this_thread::get_id();
  ScanOptions options;
  options.chunksPerYield = chunksPerYield;
  options.threads = threads;
  options.openPart = [&](const std::filesystem::path& path) -> std::unique_ptr<RandomAccessFile> {
    // Opened on the scan's own thread only, so that an opener need not be thread-safe.
    EXPECT_EQ(std::this_thread::get_id(), owner);
    // The opener is given only a path, so the part number is found by comparing it with the
    // folder's names. The loop has no other bound and relies on the scan opening nothing but the
    // parts written above.
    std::size_t p = 0;
    while (folder.part(static_cast<std::int32_t>(p)) != path) ++p;
    const PartLayout& layout = parts[p];
    using Fault = PartLayout::Fault;
    if (layout.fault == Fault::kCannotOpen) throw FileError("Cannot open " + path.string());
    auto part = std::make_unique<MemoryPart>(
        bytes[p], layout.fault == Fault::kFailsFrom ? layout.faultAt : UINT64_MAX);
    if (layout.fault == Fault::kFailsOnRead) part->failOnRead = static_cast<int>(layout.faultAt);
    if (layout.fault == Fault::kShrinks) part->claimedSize = layout.size + layout.faultAt;
    return part;
  };
  ScanRun run;
  RecordingServices services;
  services.stopAtYield = stopAtYield;
  run.result = ScanArchiveSet(folder.archivePath(), run.index, services, options);
  // Each run has a folder of its own: messages name it as FOLDER.
  const std::string name = folder.path().string();
  for (std::string event : services.events) {
    for (std::size_t at; (at = event.find(name)) != std::string::npos;)
      event.replace(at, name.size(), "FOLDER");
    run.events.push_back(event);
  }
  run.list = services.list;
  return run;
}

// Keeps every thread of the shared pool busy while it lives, so that work
// offered meanwhile finds no helper.
class PoolHeldBusy final : public SharedWork {
 public:
  // Waits until as many threads as Offer reported are inside Work; otherwise a scan started right
  // away could still find a free one. A helper may arrive before Offer returns, which does no
  // harm, as the condition compares the running count. With no helpers the wait ends at once.
  PoolHeldBusy() {
    const unsigned helpers = WorkerPool::Shared().Offer(*this, UsableCores());
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return arrived_ == helpers; });
  }
  // The inner scope gives up the mutex before Withdraw is called, because helpers need it to wake
  // from their wait and leave Work.
  ~PoolHeldBusy() {
    {
      const std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
    WorkerPool::Shared().Withdraw(*this);
  }
  // Holds its thread until the destructor sets released_. The wait checks the flag itself, so a
  // helper that gets here after the release returns without sleeping.
  void Work() noexcept override {
    std::unique_lock lock(mutex_);
    ++arrived_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
  }

 private:
  // Guards arrived_ and released_. The one condition variable serves both directions, arrival and
  // release, which is why it is signalled with notify_all.
  std::mutex mutex_;
  std::condition_variable changed_;
  unsigned arrived_ = 0;
  bool released_ = false;
};

// The one-thread run is the standard, and runs on 2, 3 and 8 threads must match it in records,
// events, list and unreadable parts. The layouts aim at what parallel reading could disturb:
// headers across block borders, failures with later runs already being read, more parts than
// threads, and a stop request while other readers are ahead. In the mid-scan case the first part
// gives 4096 / 64 = 64 yields, so the 100th falls in the second.
TEST(ScanArchiveSet, ThreadsGiveTheSameIndexLabelsAndYieldsAsOneThread) {
  using Fault = PartLayout::Fault;
  const std::uint64_t kBlock = 4 * kMiB;
  // Hits at chunk borders, straddling them, at read-block borders, and one
  // whose header runs past its read block.
  const std::vector<Planted> borders = {{0},
                                        {2044},
                                        {2046},
                                        {6000},
                                        {kBlock - 4},
                                        {kBlock - 2},
                                        {kBlock + 7},
                                        {2 * kBlock - 12},
                                        {2 * kBlock + 300}};
  // A part is read in runs of eight blocks, each by one reader: hits at the
  // borders of runs, and parts of several runs failing or cut short in a
  // later one while other readers read the runs after it.
  const std::uint64_t kRun = 8 * kBlock;
  const std::vector<Planted> runBorders = {
      {0}, {kRun - 4}, {kRun - 2}, {kRun + 7}, {2 * kRun - 12}, {2 * kRun + 300}, {2 * kRun + 900}};
  struct Case {
    const char* what;
    std::vector<PartLayout> parts;
    std::int32_t chunksPerYield;
    int stopAtYield;
    std::vector<std::int32_t> unreadableParts;  // what the one-thread scan finds
  };
  const std::vector<Case> cases = {
      {"hits across chunk and block borders",
       {{2 * kBlock + 999, borders}, {3000, {{0}, {2047}}}, {2 * kBlock + 999, borders}},
       64,
       0,
       {}},
      {"empty parts among others",
       {{0, {}}, {3000, {{10}}}, {0, {}}, {0, {}}, {5000, {{0}, {4100}}}, {0, {}}},
       1,
       0,
       {}},
      {"more parts than threads",
       {{2100, {{0}}},
        {4096, {{2048}}},
        {5000, {{1}}},
        {3000, {}},
        {2049, {{2045}}},
        {7000, {{0}, {2048}, {4096}}},
        {100, {{0}}},
        {6144, {{6140}}}},
       1,
       0,
       {}},
      {"unreadable parts",
       {{3000, {{0}}},
        {3000, {{0}}, Fault::kCannotOpen},
        {2 * kBlock, {{0}, {kBlock + 8}}, Fault::kFailsFrom, kBlock + 1},
        {kBlock + 100, {{0}, {kBlock - 10}}, Fault::kFailsOnRead, 2},  // the cut header's read
        {kBlock + 100, {{0}, {kBlock + 10}}, Fault::kShrinks, kBlock},
        {3000, {{0}}}},
       16,
       0,
       {1, 2, 3, 4}},
      {"parts of several runs",
       {{2 * kRun + 999, runBorders},
        {3000, {{0}}},
        {3 * kRun, {{0}, {kRun + 8}, {2 * kRun + 8}}, Fault::kFailsFrom, kRun + kBlock + 1},
        {2 * kRun + 100, {{0}, {kRun + 10}, {2 * kRun}}, Fault::kShrinks, kBlock},
        {2 * kRun + 999, runBorders}},
       64,
       0,
       {2, 3}},
      {"a stop request in a part of several runs",
       {{2 * kRun + 999, runBorders}, {3000, {{0}}}},
       64,
       100,
       {}},
      {"a stop request mid-scan",
       {{2 * kBlock + 999, borders}, {2 * kBlock + 999, borders}, {3000, {{0}}}},
       64,
       100,
       {}},
      {"a stop request in the first part",
       {{9000, {{0}, {5000}}}, {9000, {{0}}}, {9000, {{0}}}},
       1,
       2,
       {}},
  };
  for (const Case& c : cases) {
    const ScanRun sequential = ScanLayout(c.parts, 1, c.chunksPerYield, c.stopAtYield);
    // Keeps the comparison meaningful: if the layout yielded nothing, two empty runs would match
    // and prove little. The two checks after it pin the standard run to values written by hand.
    EXPECT_GT(sequential.index.count(), 0) << c.what;
    EXPECT_EQ(sequential.result.stopped, c.stopAtYield > 0) << c.what;
    EXPECT_EQ(sequential.result.unreadableParts, c.unreadableParts) << c.what;
    for (const int threads : {2, 3, 8}) {
      EXPECT_TRUE(ScanLayout(c.parts, threads, c.chunksPerYield, c.stopAtYield) == sequential)
          << c.what << " on " << threads << " threads";
    }
    // With no thread of the pool to spare, the scan reads every part itself.
    const PoolHeldBusy busy;
    EXPECT_TRUE(ScanLayout(c.parts, 8, c.chunksPerYield, c.stopAtYield) == sequential)
        << c.what << " with the pool busy";
  }
}

// Compares by position, so the sample's entries must come in scan order: by part, then by offset.
// Entries not marked findable must give no record, which the exact count ensures. The list holds
// pointers into entries, which stays unchanged while they are used.
TEST(ScanArchiveSet, FindsExactlyTheFindableEntriesOfTheDemoSet) {
  ArchiveFolder folder;
  const auto entries = sample::WriteSampleArchive(folder.path());
  TextureIndex index;
  RecordingServices services;
  ScanArchiveSet(folder.archivePath(), index, services);
  std::vector<const sample::SampleEntry*> findable;
  for (const auto& entry : entries) {
    if (entry.findable) findable.push_back(&entry);
  }
  ASSERT_EQ(index.count(), static_cast<std::int32_t>(findable.size()));
  for (std::size_t i = 0; i < findable.size(); ++i) {
    const TextureRecord& record = index.record(static_cast<std::int32_t>(i + 1));
    const sample::SampleEntry& entry = *findable[i];
    EXPECT_EQ(record.part, entry.part) << entry.description;
    EXPECT_EQ(record.headerPos, entry.magicOffset + 5) << entry.description;
    EXPECT_EQ(record.length, entry.length) << entry.description;
    EXPECT_EQ(record.width, entry.width) << entry.description;
    EXPECT_EQ(record.height, entry.height) << entry.description;
    // The header byte kept as unk4 holds the number of mip levels below the full-size image, one
    // less than the entry's total.
    EXPECT_EQ(record.unk4, entry.mipLevels - 1) << entry.description;
    EXPECT_EQ(record.type, MakeTypeText(entry.format)) << entry.description;
  }
}

}  // namespace
}  // namespace sarkvane
