/*
 * Runs the single and batch export commands in process, with scripted dialogs and recording
 * services standing in for the window. A test fills an archive, writes its parts, queues dialog
 * answers and calls a command, then compares the returned result, the recorded labels and yields,
 * and the files on disk. The index is passed in memory, so no cache file is involved. The batch
 * state carries the chosen folder from one batch to the next and can also change during one.
 * Several tests hook onYield, which runs between records, to alter the index, the folder or the
 * state while a batch is under way.
 */
#include "export/extract_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>

#include "index/archive_lock.h"
#include "support/archive_builder.h"
#include "support/recording_services.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

namespace sarkvane {
namespace {

using testing::ArchiveBuilder;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::FileNames;
using testing::FormatCode;
using testing::FourCc;
using testing::ReadFileBytes;
using testing::RecordingServices;
using testing::ScriptedDialogs;
using testing::TempFolder;

class ExtractCommandsTest : public ::testing::Test {
 protected:
  // The export folder exists before each test, so a test that needs it missing or empty removes it
  // itself.
  void SetUp() override { std::filesystem::create_directories(exportFolder); }

  // One record of each kind: 1 DXT1, 2 DXT5, 3 DXT2, 4 format 21, 5 format 24, 6 format 22.
  void AddOneOfEachKind() {
    for (const FormatBytes format : {FourCc("DXT1"), FourCc("DXT5"), FourCc("DXT2"), FormatCode(21),
                                     FormatCode(24), FormatCode(22)}) {
      archive.Add({.format = format, .length = 128});
    }
    archive.Write();
  }

  // Queues the export folder as the answer to the prompt, then runs the batch. Tests that need
  // another answer push their own and call the command directly.
  BatchSummary RunExtractAll(std::int32_t mode) {
    dialogs.folders.push_back(exportFolder);
    return ExtractAll(mode, archive.index, archive.folder(), state, dialogs, services);
  }

  // temp comes first because the export folder and the archive are initialised from it.
  TempFolder temp;
  std::filesystem::path exportFolder = temp / "export";
  ArchiveBuilder archive{temp / "set"};
  BatchExportState state;
  ScriptedDialogs dialogs;
  RecordingServices services;
};

// The prompt proposes the list name without its trailing spaces; a DXT2 is asked
// for like any other record, and then nothing is written.
TEST_F(ExtractCommandsTest, ExtractAsksWithTheTrimmedNameThenExports) {
  AddOneOfEachKind();
  struct Case {
    std::int32_t listPosition;
    const char* proposed;
    ExportStatus status;
    bool written;
  };
  // List positions count from 0 and record numbers from 1, so position 1 proposes 2.dds and
  // position 2 is the DXT2, record 3.
  for (const Case& c : {Case{1, "save 2.dds", ExportStatus::kWritten, true},
                        Case{2, "save 3.dds", ExportStatus::kNoConvertedForm, false}}) {
    dialogs.calls.clear();
    const auto target = exportFolder / ("chosen" + std::to_string(c.listPosition));
    dialogs.saveFiles.push_back(target);
    const auto result =
        Extract(archive.index, archive.folder(), c.listPosition, dialogs, ExportLayout::kConverted);
    // A result comes back even when nothing was written, and its status says why. An empty result
    // means that no export was attempted.
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, c.status);
    EXPECT_THAT(dialogs.calls, ElementsAre(c.proposed));
    EXPECT_EQ(std::filesystem::exists(target), c.written);
  }
  // A DDS header of 128 bytes is followed by the record's 128 bytes of pixels.
  EXPECT_EQ(ReadFileBytes(exportFolder / "chosen1").size(), 128u + 128);
}

TEST_F(ExtractCommandsTest, ExtractDoesNothingWithoutSelectionIndexOrLongEnoughPath) {
  AddOneOfEachKind();
  const TextureIndex noIndex;
  EXPECT_FALSE(Extract(noIndex, archive.folder(), 0, dialogs, ExportLayout::kConverted));
  // Six records take positions 0 to 5, so -1 and 6 lie just outside on either side. Both have to
  // be turned down before the save prompt opens, which the empty call list confirms.
  EXPECT_FALSE(Extract(archive.index, archive.folder(), -1, dialogs, ExportLayout::kConverted));
  EXPECT_FALSE(Extract(archive.index, archive.folder(), 6, dialogs, ExportLayout::kRaw));
  EXPECT_TRUE(dialogs.calls.empty());

  // An answer shorter than three characters counts as no answer. These are relative paths, so a
  // file written by mistake would turn up in the working folder, where the check below looks.
  for (const char* answer : {"", "a", "ab"}) {
    dialogs.saveFiles.push_back(answer);
    EXPECT_FALSE(Extract(archive.index, archive.folder(), 0, dialogs, ExportLayout::kRaw))
        << answer;
    EXPECT_FALSE(std::filesystem::exists(answer)) << answer;
  }
}

TEST_F(ExtractCommandsTest, ExtractOfAnotherKindEqualsExtractAsRaw) {
  AddOneOfEachKind();
  // The answers are used in order, the first by the converted export and the second by the raw
  // one. Position 5 is record 6, of format 22, for which the converted export falls back to the
  // raw layout.
  dialogs.saveFiles = {exportFolder / "converted", exportFolder / "raw"};
  Extract(archive.index, archive.folder(), 5, dialogs, ExportLayout::kConverted);
  Extract(archive.index, archive.folder(), 5, dialogs, ExportLayout::kRaw);
  const Bytes converted = ReadFileBytes(exportFolder / "converted");
  EXPECT_EQ(converted.size(), 128u + 20);
  EXPECT_EQ(converted, ReadFileBytes(exportFolder / "raw"));
}

TEST(ProgressText, RoundsHalfUpWithThreeDigits) {
  struct Case {
    std::int32_t handled, count;
    const char* percent;
  };
  // The eighths fall exactly on a half: 1/8 is 12.5 and becomes 013, and 5/8 is 62.5 and becomes
  // 063, where rounding to even would give 012 and 062. The last case shows that a count overtaken
  // by the handled records isn't capped: 3 of 2 is 150.
  for (const Case& c : {Case{1, 8, "013"}, Case{3, 8, "038"}, Case{5, 8, "063"}, Case{7, 8, "088"},
                        Case{1, 3, "033"}, Case{2, 3, "067"}, Case{3, 3, "100"},
                        Case{1, 1000, "000"}, Case{5, 1000, "001"}, Case{3, 2, "150"}}) {
    EXPECT_EQ(ProgressText(c.handled, c.count), std::string("Extracting\r\n ") + c.percent + "%")
        << c.handled << "/" << c.count;
  }
}

TEST_F(ExtractCommandsTest, ProgressAfterEveryRecordThenEmpty) {
  for (int i = 0; i < 8; ++i) archive.Add({.length = 16});
  archive.Write();
  // Progress counts the records handled, not those written, so the label climbs to 100 although
  // the mode filters out all eight.
  const BatchSummary summary = RunExtractAll(extract_mode::kTga);  // passes none of them
  EXPECT_EQ(summary.written, 0);
  std::vector<std::string> expected;
  for (const char* percent : {"013", "025", "038", "050", "063", "075", "088", "100"}) {
    // Each record yields first and then sets its label, and one empty label after the loop clears
    // the text.
    expected.push_back("yield");
    expected.push_back(std::string("label 3 Extracting\r\n ") + percent + "%");
  }
  expected.push_back("label 3 ");
  EXPECT_THAT(services.events, ElementsAreArray(expected));
  EXPECT_THAT(dialogs.calls, ElementsAre("folder "));
}

TEST_F(ExtractCommandsTest, ShortFolderAnswerEndsWithEmptyLabel) {
  AddOneOfEachKind();
  // Both answers are too short to be a folder, yet the state keeps them, and so the next prompt
  // will propose them. The label is cleared once per batch, and no record is reached, so nothing
  // yields.
  for (const char* answer : {"", "x"}) {
    dialogs.folders.push_back(answer);
    const BatchSummary summary =
        ExtractAll(extract_mode::kAll, archive.index, archive.folder(), state, dialogs, services);
    EXPECT_EQ(summary.written, 0);
    EXPECT_EQ(state.exportFolder, answer);
  }
  EXPECT_THAT(services.LabelTexts(Label::kLabel5), ElementsAre("", ""));
  EXPECT_EQ(services.yields, 0);
}

// Each prompt proposes the answer of the one before, a cancelled one nothing.
TEST_F(ExtractCommandsTest, ThePromptProposesTheFolderOfTheBatchBefore) {
  AddOneOfEachKind();
  for (const std::filesystem::path& answer :
       {exportFolder, std::filesystem::path{}, exportFolder}) {
    dialogs.folders.push_back(answer);
    ExtractAllAsRaw(archive.index, archive.folder(), state, dialogs, services);
  }
  EXPECT_THAT(dialogs.calls, ElementsAre("folder ", "folder " + exportFolder.string(), "folder "));
}

TEST_F(ExtractCommandsTest, EachModeWritesItsKind) {
  AddOneOfEachKind();
  struct Case {
    std::int32_t mode;
    std::set<std::string> files;
  };
  // Record 3, the DXT2, is in none of these lists because it has no converted form. Mode 7 matches
  // no kind, so it writes nothing and reports no failure.
  const Case cases[] = {
      {extract_mode::kAll, {"1.dds", "2.dds", "4.tga", "5.shp", "6.raw"}},
      {extract_mode::kDds, {"1.dds", "2.dds"}},
      {extract_mode::kTga, {"4.tga"}},
      {extract_mode::kShp, {"5.shp"}},
      {extract_mode::kRaw, {"6.raw"}},
      {7, {}},
  };
  // Each file's size and first bytes show its layout: DDS, TGA, or raw by the fallback.
  struct Layout {
    std::size_t headerSize;
    std::string start;
  };
  // The raw layouts start with the format number in little-endian order, 0x18 being 24 and 0x16
  // being 22. The strings are given explicit lengths because they contain zero bytes, which would
  // otherwise end them early.
  const std::map<std::string, Layout> layoutOf = {{"1.dds", {128, "DDS "}},
                                                  {"2.dds", {128, "DDS "}},
                                                  {"4.tga", {18, std::string("\0\0\2", 3)}},
                                                  {"5.shp", {20, std::string("\x18\0\0\0", 4)}},
                                                  {"6.raw", {20, std::string("\x16\0\0\0", 4)}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // Files from the mode before would show up in the listing, so each case starts with an empty
    // folder.
    std::filesystem::remove_all(exportFolder);
    std::filesystem::create_directories(exportFolder);
    const BatchSummary summary = RunExtractAll(c.mode);
    EXPECT_EQ(FileNames(exportFolder), c.files);
    EXPECT_EQ(summary.written, static_cast<std::int32_t>(c.files.size()));
    EXPECT_TRUE(summary.failed.empty());
    // The DXT2 is reported only by the modes that select DDS records. The others pass over it by
    // its kind before the question of conversion comes up.
    const bool dxt2Selected = c.mode == extract_mode::kAll || c.mode == extract_mode::kDds;
    EXPECT_EQ(summary.noConvertedForm.size(), dxt2Selected ? 1u : 0u);
    for (const auto& name : c.files) {
      const Bytes file = ReadFileBytes(exportFolder / name);
      const Layout& layout = layoutOf.at(name);
      EXPECT_EQ(file.size(), layout.headerSize + 128) << name;
      EXPECT_EQ(AsChars(file).substr(0, layout.start.size()), layout.start) << name;
    }
  }
}

TEST_F(ExtractCommandsTest, ExtractAllAsRawKeepsNamesAndWritesRawLayout) {
  for (int i = 0; i < 3; ++i) archive.Add({.format = FourCc("DXT1"), .length = 64});
  archive.Write();
  dialogs.folders.push_back(exportFolder);
  const BatchSummary summary =
      ExtractAllAsRaw(archive.index, archive.folder(), state, dialogs, services);
  EXPECT_EQ(summary.written, 3);
  EXPECT_EQ(FileNames(exportFolder), (std::set<std::string>{"1.dds", "2.dds", "3.dds"}));
  for (const char* name : {"1.dds", "2.dds", "3.dds"}) {
    const Bytes file = ReadFileBytes(exportFolder / name);
    EXPECT_EQ(file.size(), 64u + 20);
    // The name says .dds, but the file opens with the record's format code, followed after the
    // 20-byte header by the 64 bytes of pixels.
    EXPECT_EQ(AsChars(file).substr(0, 4), "DXT1");
  }
  EXPECT_EQ(services.LastLabel(Label::kLabel5), "");
}

TEST_F(ExtractCommandsTest, HostileNamesAreRefusedAndNothingLeavesTheFolder) {
  // The literal with \x01 is split in two because b is a hexadecimal digit: written as one, the
  // escape would swallow it and give the single character 0x1B.
  const std::vector<std::string> hostile = {"../x",
                                            "a/b",
                                            "..",
                                            "",
                                            ".",
                                            "C:x",
                                            "a\\b",
                                            std::string("a\x01"
                                                        "b"),
                                            std::string("x\x7F")};
  for (const auto& name : hostile)
    archive.index.record(archive.Add({.length = 16})).name.assign(name);
  const std::int32_t fine = archive.Add({.length = 16});
  archive.Write();

  const BatchSummary summary = RunExtractAll(extract_mode::kAll);
  EXPECT_EQ(summary.written, 1);
  ASSERT_EQ(summary.refusedNames.size(), hostile.size());
  EXPECT_EQ(summary.refusedNames[0].recordNumber, 1);
  // Entry 7 is the eighth name, with the control byte. The report spells that byte out as \x01
  // instead of passing it on raw.
  EXPECT_EQ(summary.refusedNames[7].name, "a\\x01b");
  EXPECT_EQ(FileNames(exportFolder), (std::set<std::string>{std::to_string(fine) + ".dds"}));
  // A name such as "../x" would land beside the export folder, so temp itself is listed as well.
  EXPECT_EQ(FileNames(temp.path()), (std::set<std::string>{"export", "set"}));
  EXPECT_EQ(FileNames(archive.folder()), (std::set<std::string>{"bigfile.000"}));
}

TEST_F(ExtractCommandsTest, FailedRecordIsReportedAndTheLoopGoesOn) {
  archive.Add({.length = 16});
  archive.Add({.length = 16}, 2);  // its part is removed below
  archive.Add({.length = 16});
  archive.Write();
  // The part is removed after Write, so the index still lists record 2 and the failure comes only
  // when its pixels are read.
  std::filesystem::remove(ArchiveSetPaths(archive.archivePath()).part(2));
  const BatchSummary summary = RunExtractAll(extract_mode::kAll);
  EXPECT_EQ(summary.written, 2);
  ASSERT_EQ(summary.failed.size(), 1u);
  EXPECT_EQ(summary.failed[0].recordNumber, 2);
  EXPECT_THAT(summary.failed[0].reason, ::testing::HasSubstr("bigfile.002"));
  // The folder took files after the failure: it is not blamed, and its check left nothing.
  EXPECT_FALSE(summary.folderFailure);
  EXPECT_EQ(FileNames(exportFolder), (std::set<std::string>{"1.dds", "3.dds"}));
}

TEST_F(ExtractCommandsTest, AFolderThatTakesNoMoreFilesStopsTheBatchAtTheFirstFailure) {
  for (int i = 0; i < 4; ++i) archive.Add({.length = 16});
  archive.Write();
  // The first yield comes after record 1 is written, so record 2 is the first to find the folder
  // gone.
  services.onYield = [&] {
    if (services.yields == 1) std::filesystem::remove_all(exportFolder);
  };
  const BatchSummary summary = RunExtractAll(extract_mode::kAll);
  EXPECT_EQ(summary.written, 1);
  ASSERT_EQ(summary.failed.size(), 1u);  // not one failure per record left
  EXPECT_EQ(summary.failed[0].recordNumber, 2);
  ASSERT_TRUE(summary.folderFailure);
  EXPECT_FALSE(summary.folderFailure->empty());
  // The batch ends at the failure itself, without yielding for record 2 or trying records 3 and 4.
  EXPECT_EQ(services.yields, 1);
  EXPECT_EQ(services.LastLabel(Label::kLabel5), "");
}

TEST_F(ExtractCommandsTest, LoopBoundIsFixedAtTheStart) {
  for (int i = 0; i < 2; ++i) archive.Add({.length = 16});
  archive.Write();
  services.onYield = [&] { archive.index.append(); };  // a scan appending during the yield
  const BatchSummary summary = RunExtractAll(extract_mode::kAll);
  EXPECT_EQ(summary.written, 2);
  EXPECT_EQ(services.yields, 2);
  // The percentage uses the index's size after each yield, while the loop keeps its first bound of
  // two: after one append it is 1 of 3, or 033, and after the second 2 of 4, or 050.
  EXPECT_THAT(services.LabelTexts(Label::kLabel5),
              ElementsAre("Extracting\r\n 033%", "Extracting\r\n 050%", ""));
}

TEST_F(ExtractCommandsTest, StopsWhenTheIndexIsReplacedDuringAYield) {
  for (int i = 0; i < 4; ++i) archive.Add({.length = 16});
  archive.Write();
  services.onYield = [&] {
    // The second yield leaves one record of four. The batch has to notice this before it touches
    // record 3, which is no longer in the index.
    if (services.yields == 2) archive.index.resize(1);
  };
  const BatchSummary summary = RunExtractAll(extract_mode::kAll);
  EXPECT_TRUE(summary.stoppedEarly);
  EXPECT_EQ(summary.written, 2);
  EXPECT_EQ(services.yields, 2);
  EXPECT_EQ(services.LastLabel(Label::kLabel5), "");
}

TEST_F(ExtractCommandsTest, FolderChosenDuringAYieldTakesTheRest) {
  for (int i = 0; i < 3; ++i) archive.Add({.length = 16});
  archive.Write();
  const auto second = temp / "second";
  std::filesystem::create_directories(second);
  services.onYield = [&] {
    // The folder is read from the state again for each record, so a change made after record 1
    // applies from record 2 on.
    if (services.yields == 1) state.exportFolder = second;
  };
  RunExtractAll(extract_mode::kAll);
  EXPECT_EQ(FileNames(exportFolder), (std::set<std::string>{"1.dds"}));
  EXPECT_EQ(FileNames(second), (std::set<std::string>{"2.dds", "3.dds"}));
}

// The window's yields may run a replacement, which takes the set for writing:
// a batch holds the set for reading across short records, but never across a
// yield, or the replacement would wait for the batch that waits for it.
TEST_F(ExtractCommandsTest, TheSetIsFreeForAWriterAtEveryYield) {
  for (int i = 0; i < 3; ++i) archive.Add({.length = 16});
  archive.Write();
  std::vector<bool> writable;
  services.onYield = [&] {
    // With a wait of zero, a set that the batch still holds gives null at once, where a longer
    // wait would stall the batch that is running this very callback.
    writable.push_back(LockArchiveSet(archive.archivePath(), std::chrono::milliseconds(0)) !=
                       nullptr);
  };
  const BatchSummary summary = RunExtractAll(extract_mode::kAll);
  EXPECT_EQ(summary.written, 3);
  // There is one entry per record, so the yield after the last record is covered too.
  EXPECT_THAT(writable, ElementsAre(true, true, true));
}

}  // namespace
}  // namespace sarkvane
