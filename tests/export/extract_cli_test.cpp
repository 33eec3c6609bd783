// sarkvane-cli extract and extract-all, run as a program on a set with a cache
// written byte by byte.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "export/export_fixture.h"
#include "export/header_synthesis.h"
#include "support/cli_runner.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

namespace sarkvane {
namespace {

using ::testing::HasSubstr;
using testing::ArchiveBuilder;
using testing::CliRun;
using testing::FileNames;
using testing::FormatCode;
using testing::FourCc;
using testing::ReadFileBytes;
using testing::RunCli;
using testing::ShellQuoted;
using testing::TempFolder;

class ExtractCliTest : public ::testing::Test {
 protected:
  // Records: 1 DXT1, 2 DXT2, 3 format 21, 4 format 22, all with a cache beside them.
  void SetUp() override {
    archive.Add({.format = FourCc("DXT1"), .length = 256});
    archive.Add({.format = FourCc("DXT2"), .length = 256});
    archive.Add({.format = FormatCode(21), .length = 256});
    archive.Add({.format = FormatCode(22), .length = 256});
  }
  void WriteSet() {
    archive.Write();
    testing::WriteCacheFile(archive.archivePath(), archive.index);
  }

  CliRun Run(const std::string& arguments) { return RunCli(arguments, temp.path()); }

  TempFolder temp;
  ArchiveBuilder archive{temp / "set"};
  std::string set = ShellQuoted(archive.folder());
};

TEST_F(ExtractCliTest, ExtractWritesTheConvertedOrRawFile) {
  WriteSet();
  const CliRun converted = Run("extract " + set + " 1 " + ShellQuoted(temp / "1.dds"));
  EXPECT_EQ(converted.exitCode, 0) << converted.err;
  Bytes expected = MakeDdsHeader("DXT1", 64, 64, 0);
  expected.insert(expected.end(), archive.storedPixels(1).begin(), archive.storedPixels(1).end());
  EXPECT_EQ(ReadFileBytes(temp / "1.dds"), expected);

  const CliRun raw = Run("extract " + set + " 1 " + ShellQuoted(temp / "1.raw") + " --raw");
  EXPECT_EQ(raw.exitCode, 0) << raw.err;
  EXPECT_EQ(ReadFileBytes(temp / "1.raw").size(), 256u + 20);
}

TEST_F(ExtractCliTest, ExtractThatWritesNothingExitsOne) {
  WriteSet();
  const CliRun dxt2 = Run("extract " + set + " 2 " + ShellQuoted(temp / "2.dds"));
  EXPECT_EQ(dxt2.exitCode, 1);
  EXPECT_THAT(dxt2.err, HasSubstr("no converted form"));
  EXPECT_FALSE(std::filesystem::exists(temp / "2.dds"));

  const CliRun noRecord = Run("extract " + set + " 9 " + ShellQuoted(temp / "9.dds"));
  EXPECT_EQ(noRecord.exitCode, 1);
  EXPECT_FALSE(std::filesystem::exists(temp / "9.dds"));
}

TEST_F(ExtractCliTest, ExtractAllCreatesTheFolderAndSummarises) {
  WriteSet();
  const auto outdir = temp / "new" / "out";
  const CliRun all = Run("extract-all " + set + " " + ShellQuoted(outdir));
  EXPECT_EQ(all.exitCode, 0) << all.err;
  EXPECT_EQ(all.out, "3 files written, 1 skipped\n");
  EXPECT_THAT(all.err, HasSubstr("record 2 (2.dds)"));
  EXPECT_EQ(FileNames(outdir), (std::set<std::string>{"1.dds", "3.tga", "4.raw"}));

  const CliRun tga = Run("extract-all " + set + " " + ShellQuoted(temp / "tga") + " --kind tga");
  EXPECT_EQ(tga.exitCode, 0) << tga.err;
  EXPECT_EQ(tga.out, "1 file written, 0 skipped\n");
  EXPECT_EQ(FileNames(temp / "tga"), (std::set<std::string>{"3.tga"}));

  const CliRun raw = Run("extract-all " + set + " " + ShellQuoted(temp / "raw") + " --raw");
  EXPECT_EQ(raw.exitCode, 0) << raw.err;
  EXPECT_EQ(raw.out, "4 files written, 0 skipped\n");
  EXPECT_EQ(AsChars(ReadFileBytes(temp / "raw" / "2.dds")).substr(0, 4), "DXT2");
}

TEST_F(ExtractCliTest, RefusedNameOrFailedWriteExitsOne) {
  archive.index.record(1).name.assign("../escape");
  archive.Add({.length = 16}, 1);  // record 5, its part removed below
  WriteSet();
  std::filesystem::remove(partPath(archive.archivePath(), 1));
  const CliRun run = Run("extract-all " + set + " " + ShellQuoted(temp / "out"));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "2 files written, 2 skipped, 1 failed\n");
  EXPECT_THAT(run.err, HasSubstr("Refused record 1 (../escape)"));
  EXPECT_THAT(run.err, HasSubstr("Failed record 5 (5.dds)"));
  EXPECT_FALSE(std::filesystem::exists(temp / "escape"));
}

TEST_F(ExtractCliTest, UnknownKindIsAUsageError) {
  WriteSet();
  EXPECT_EQ(Run("extract-all " + set + " " + ShellQuoted(temp / "out") + " --kind png").exitCode, 2);
  EXPECT_EQ(Run("extract-all " + set + " " + ShellQuoted(temp / "out") + " --kind dds --raw").exitCode, 2);
}

}  // namespace
}  // namespace sarkvane
