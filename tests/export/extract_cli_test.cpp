// sarkvane-cli extract and extract-all, run as a program on a set with a cache
// written byte by byte.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "formats/header_synthesis.h"
#include "support/archive_builder.h"
#include "support/cli_runner.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

namespace sarkvane {
namespace {

using testing::ArchiveBuilder;
using testing::CliRun;
using testing::FileNames;
using testing::FolderContents;
using testing::FormatCode;
using testing::FourCc;
using ::testing::HasSubstr;
using testing::ReadFileBytes;
using testing::RunCli;
using testing::ShellQuoted;
using testing::TempFolder;
using testing::WriteFileBytes;

// Each test adds or renames records first and calls WriteSet once they are settled, because the
// program is handed only the folder and sees nothing of later changes to the index in memory.
// Tests that remove parts or plant links do so after WriteSet.
class ExtractCliTest : public ::testing::Test {
 protected:
  // Records: 1 DXT1, 2 DXT2, 3 format 21, 4 format 22, all with a cache beside them.
  void SetUp() override {
    // With 256 bytes of pixels apiece, a raw export of any of these four comes to 276 bytes: a
    // 20-byte header and the pixels.
    archive.Add({.format = FourCc("DXT1"), .length = 256});
    archive.Add({.format = FourCc("DXT2"), .length = 256});
    archive.Add({.format = FormatCode(21), .length = 256});
    archive.Add({.format = FormatCode(22), .length = 256});
  }
  void WriteSet() {
    archive.Write();
    testing::WriteCacheFile(archive.archivePath(), archive.index);
  }

  // The runner keeps its stdout and stderr files in temp.path(), so a test that lists that folder
  // has to allow for them.
  CliRun Run(const std::string& arguments) { return RunCli(arguments, temp.path()); }

  // The file outside the set that planted links lead to.
  void PlantOutsideFile() { WriteFileBytes(outside, AsBytes("not the program's")); }

  // Members are initialised in the order they are declared, and archive, set and outside all build
  // on temp, so temp has to stay first.
  TempFolder temp;
  ArchiveBuilder archive{temp / "set"};
  std::string set = ShellQuoted(archive.folder());
  std::filesystem::path outside = temp / "outside.txt";
};

TEST_F(ExtractCliTest, ExtractWritesTheConvertedOrRawFile) {
  WriteSet();
  const CliRun converted = Run("extract " + set + " 1 " + ShellQuoted(temp / "1.dds"));
  EXPECT_EQ(converted.exitCode, 0) << converted.err;
  // The expected file is put together from a DDS header and the stored pixels, so this also shows
  // that conversion adds a header and leaves the DXT1 data as it was.
  Bytes expected = MakeDdsHeader("DXT1", 64, 64, 0);
  expected.insert(expected.end(), archive.storedPixels(1).begin(), archive.storedPixels(1).end());
  EXPECT_EQ(ReadFileBytes(temp / "1.dds"), expected);

  const CliRun raw = Run("extract " + set + " 1 " + ShellQuoted(temp / "1.raw") + " --raw");
  EXPECT_EQ(raw.exitCode, 0) << raw.err;
  EXPECT_EQ(ReadFileBytes(temp / "1.raw").size(), 256u + 20);
}

TEST_F(ExtractCliTest, ANameOfAnotherPictureKindWritesThatKind) {
  // DXT1 packs each block of 4 by 4 pixels into 8 bytes, so 8 by 8 pixels are four blocks, which
  // is the length of 32. The record has to be added before WriteSet to be on disk and in the
  // cache.
  const std::int32_t small =
      archive.Add({.format = FourCc("DXT1"), .width = 8, .height = 8, .length = 32});
  WriteSet();
  const CliRun tga =
      Run("extract " + set + " " + std::to_string(small) + " " + ShellQuoted(temp / "small.tga"));
  EXPECT_EQ(tga.exitCode, 0) << tga.err;
  const Bytes file = ReadFileBytes(temp / "small.tga");
  // The picture is decoded to four bytes a pixel: 18 + 8 * 8 * 4 = 274. This is an ASSERT because
  // the next check slices off the first 18 bytes and would run past a shorter file.
  ASSERT_EQ(file.size(), 18u + 8 * 8 * 4);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 18), MakeTgaHeader(8, 8));
  // A kind without a picture writes what it always did, whatever the name.
  EXPECT_EQ(Run("extract " + set + " 4 " + ShellQuoted(temp / "4.tga")).exitCode, 0);
  EXPECT_EQ(Run("extract " + set + " 4 " + ShellQuoted(temp / "4.raw") + " --raw").exitCode, 0);
  EXPECT_EQ(ReadFileBytes(temp / "4.tga"), ReadFileBytes(temp / "4.raw"));
}

TEST_F(ExtractCliTest, ExtractThatWritesNothingExitsOne) {
  WriteSet();
  const CliRun dxt2 = Run("extract " + set + " 2 " + ShellQuoted(temp / "2.dds"));
  EXPECT_EQ(dxt2.exitCode, 1);
  EXPECT_THAT(dxt2.err, HasSubstr("no converted form"));
  EXPECT_FALSE(std::filesystem::exists(temp / "2.dds"));

  // The set ends at record 4, so 9 names no record. That gives the same exit code as a record that
  // can't be converted, and again no file is left.
  const CliRun noRecord = Run("extract " + set + " 9 " + ShellQuoted(temp / "9.dds"));
  EXPECT_EQ(noRecord.exitCode, 1);
  EXPECT_FALSE(std::filesystem::exists(temp / "9.dds"));
}

TEST_F(ExtractCliTest, ExtractAllCreatesTheFolderAndSummarises) {
  WriteSet();
  // Neither "new" nor "out" exists yet, so the command has to create both levels.
  const auto outdir = temp / "new" / "out";
  const CliRun all = Run("extract-all " + set + " " + ShellQuoted(outdir));
  EXPECT_EQ(all.exitCode, 0) << all.err;
  // Records 1, 3 and 4 are written and the DXT2 is skipped. A skip for want of a converted form
  // leaves the exit code at 0, unlike a refused name or a failed write.
  EXPECT_EQ(all.out, "3 files written, 1 skipped\n");
  EXPECT_THAT(all.err, HasSubstr("record 2 (2.dds)"));
  EXPECT_EQ(FileNames(outdir), (std::set<std::string>{"1.dds", "3.tga", "4.raw"}));

  const CliRun tga = Run("extract-all " + set + " " + ShellQuoted(temp / "tga") + " --kind tga");
  EXPECT_EQ(tga.exitCode, 0) << tga.err;
  // Records of other kinds are left out of the count altogether: only record 3 is a TGA, and the
  // other three don't show up as skipped.
  EXPECT_EQ(tga.out, "1 file written, 0 skipped\n");
  EXPECT_EQ(FileNames(temp / "tga"), (std::set<std::string>{"3.tga"}));

  const CliRun raw = Run("extract-all " + set + " " + ShellQuoted(temp / "raw") + " --raw");
  EXPECT_EQ(raw.exitCode, 0) << raw.err;
  EXPECT_EQ(raw.out, "4 files written, 0 skipped\n");
  // Raw mode takes the DXT2 as well. It keeps its .dds name, but the file starts with the record's
  // format code instead of the DDS signature.
  EXPECT_EQ(AsChars(ReadFileBytes(temp / "raw" / "2.dds")).substr(0, 4), "DXT2");
}

TEST_F(ExtractCliTest, RefusedNameOrFailedWriteExitsOne) {
  // The name is changed before WriteSet so that the cache carries it to the program.
  archive.index.record(1).name.assign("../escape");
  archive.Add({.length = 16}, 1);  // record 5, its part removed below
  WriteSet();
  std::filesystem::remove(ArchiveSetPaths(archive.archivePath()).part(1));
  const CliRun run = Run("extract-all " + set + " " + ShellQuoted(temp / "out"));
  EXPECT_EQ(run.exitCode, 1);
  // Of five records, 3 and 4 are written. The refused record 1 and the DXT2 are both counted as
  // skipped, and record 5 fails because its part is gone.
  EXPECT_EQ(run.out, "2 files written, 2 skipped, 1 failed\n");
  EXPECT_THAT(run.err, HasSubstr("Refused record 1 (../escape)"));
  EXPECT_THAT(run.err, HasSubstr("Failed record 5 (5.dds)"));
  // Taken from the "out" folder, "../escape" would land here.
  EXPECT_FALSE(std::filesystem::exists(temp / "escape"));
}

TEST_F(ExtractCliTest, UnknownKindIsAUsageError) {
  WriteSet();
  // A usage error exits with 2, which sets it apart from the 1 of a run that was understood but
  // refused or failed.
  EXPECT_EQ(Run("extract-all " + set + " " + ShellQuoted(temp / "out") + " --kind png").exitCode,
            2);
  // dds is a valid kind by itself; it is the combination with --raw that is rejected.
  EXPECT_EQ(
      Run("extract-all " + set + " " + ShellQuoted(temp / "out") + " --kind dds --raw").exitCode,
      2);
}

// Whatever name or link leads to a file of the set, extract, extract --raw and
// the preview's PNG refuse it before anything is written.
TEST_F(ExtractCliTest, NoTargetLeadsIntoTheArchiveSet) {
  SARKVANE_SKIP_WITHOUT_SYMBOLIC_LINKS();
  WriteSet();
  namespace fs = std::filesystem;
  const fs::path part = archive.archivePath(),
                 cache = ArchiveSetPaths(archive.archivePath()).cache();
  fs::create_directory_symlink(archive.folder(), temp / "alias");
  // These links lie outside the set's folder under unrelated names, so the target's path as typed
  // doesn't give them away. A hard link can't even be resolved to another path; only the identity
  // of the file shows that it is a part or the cache.
  fs::create_symlink(part, temp / "part-link.dds");
  fs::create_hard_link(part, temp / "part-hard-link.dds");
  fs::create_symlink(cache, temp / "cache-link.dds");
  fs::create_hard_link(cache, temp / "cache-hard-link.dds");
  // The targets cover parts that exist and parts that don't, other letter case, a four-digit
  // number, the cache and the journal, a linked folder, a trailing slash and the planted links.
  const char* targets[] = {"set/bigfile.000",    "set/bigfile.003",   "set/BIGFILE.000",
                           "set/Bigfile.0017",   "set/bigfile.cache", "set/bigfile.journal",
                           "alias/bigfile.002",  "set/bigfile.004/",  "part-link.dds",
                           "part-hard-link.dds", "cache-link.dds",    "cache-hard-link.dds"};
  // SET and OUT are placeholders that the loop below replaces with quoted paths.
  const char* commands[] = {"extract SET 1 OUT", "extract SET 4 OUT --raw", "preview SET 1 OUT"};
  // Both snapshots are taken after the links are planted, so a refused run that leaves even a
  // stray temporary file behind shows up as a difference.
  const auto setBefore = FolderContents(archive.folder());
  auto namesBefore = FileNames(temp.path());
  namesBefore.insert({"stdout", "stderr"});  // the runner's
  for (const char* target : targets) {
    // The command is copied on each pass because the replacements edit it in place.
    for (std::string command : commands) {
      SCOPED_TRACE(command + " with OUT " + target);
      command.replace(command.find("SET"), 3, set);
      command.replace(command.find("OUT"), 3, ShellQuoted(temp / target));
      const CliRun run = Run(command);
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_THAT(run.err, HasSubstr("exports never write to it"));
      EXPECT_EQ(FolderContents(archive.folder()), setBefore);
      EXPECT_EQ(FileNames(temp.path()), namesBefore);
    }
  }
  EXPECT_TRUE(fs::is_symlink(temp / "part-link.dds"));
  // Two names for the file, its own and the planted one, mean that the refused exports neither
  // replaced nor removed the hard link.
  EXPECT_EQ(fs::hard_link_count(part), 2u);
  EXPECT_EQ(fs::hard_link_count(cache), 2u);
}

// A link to a file of someone else's is replaced by the export, never written through.
TEST_F(ExtractCliTest, ALinkToAnOutsideFileIsReplacedNotFollowed) {
  SARKVANE_SKIP_WITHOUT_SYMBOLIC_LINKS();
  archive.Add({.format = FourCc("DXT1"), .width = 8, .height = 8, .length = 32});  // previewable
  WriteSet();
  PlantOutsideFile();
  namespace fs = std::filesystem;
  for (const char* command :
       {"extract SET 1 OUT", "extract SET 1 OUT --raw", "preview SET 5 OUT"}) {
    for (const bool hardLink : {false, true}) {
      SCOPED_TRACE(std::string(command) + (hardLink ? " over a hard link" : " over a link"));
      const fs::path target = temp / "planted";
      // The run before has left a regular file here, and creating a link over an existing name
      // fails.
      fs::remove(target);
      hardLink ? fs::create_hard_link(outside, target) : fs::create_symlink(outside, target);
      std::string line = command;
      line.replace(line.find("SET"), 3, set);
      line.replace(line.find("OUT"), 3, ShellQuoted(target));
      const CliRun run = Run(line);
      EXPECT_EQ(run.exitCode, 0) << run.err;
      // symlink_status looks at the name itself. A plain status would follow a surviving symbolic
      // link to the outside file and report a regular file too.
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
      EXPECT_GT(fs::file_size(target), 0u);
      // For the hard link this is the check that counts, since a hard link is a regular file
      // anyway: writing through it would have changed these bytes.
      EXPECT_EQ(AsChars(ReadFileBytes(outside)), "not the program's");
    }
  }
}

TEST_F(ExtractCliTest, ExtractAllRefusesLinksIntoTheSetAndReplacesOthers) {
  SARKVANE_SKIP_WITHOUT_SYMBOLIC_LINKS();
  WriteSet();
  PlantOutsideFile();
  namespace fs = std::filesystem;
  const fs::path out = temp / "out";
  // The folder is rebuilt for each case, because a run turns the 4.raw link into a regular file.
  const auto plant = [&] {
    fs::remove_all(out);
    fs::create_directory(out);
    fs::create_symlink(archive.archivePath(), out / "1.dds");
    fs::create_hard_link(ArchiveSetPaths(archive.archivePath()).cache(), out / "3.tga");
    fs::create_symlink(outside, out / "4.raw");
  };
  const auto setBefore = FolderContents(archive.folder());
  struct Case {
    const char* options;
    const char* summary;
  };
  // Records 1 and 3 are refused both times. Without options the DXT2 has no converted form, so
  // only record 4 is written and three are skipped; with --raw the DXT2 is written as well, which
  // gives two and two.
  for (const Case& c :
       {Case{"", "1 file written, 3 skipped\n"}, Case{" --raw", "2 files written, 2 skipped\n"}}) {
    SCOPED_TRACE(c.options);
    plant();
    const CliRun run = Run("extract-all " + set + " " + ShellQuoted(out) + c.options);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, c.summary);
    EXPECT_THAT(run.err, HasSubstr("Refused record 1 (1.dds): "));
    EXPECT_THAT(run.err, HasSubstr("set's bigfile.000 under another name"));
    EXPECT_THAT(run.err, HasSubstr("Refused record 3 (3.tga): "));
    EXPECT_THAT(run.err, HasSubstr("set's bigfile.cache under another name"));
    EXPECT_EQ(FolderContents(archive.folder()), setBefore);
    EXPECT_EQ(AsChars(ReadFileBytes(outside)), "not the program's");
    EXPECT_TRUE(fs::is_symlink(out / "1.dds"));
    EXPECT_EQ(ReadFileBytes(out / "4.raw").size(), 256u + 20);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out / "4.raw")));
  }
}

// The set's own folder as OUTDIR: the batch writes beside the parts, and a name
// from a hostile cache that a planted link there leads into the set is refused.
// (A list name has ten characters, one too few to spell bigfile.NNN itself.)
TEST_F(ExtractCliTest, ExtractAllIntoTheSetsFolderLeavesTheSetAlone) {
  SARKVANE_SKIP_WITHOUT_SYMBOLIC_LINKS();
  archive.index.record(1).name.assign("bigfile.00");  // two digits: no part's name
  archive.index.record(3).name.assign("evil.tga");
  WriteSet();
  // A relative link target is resolved from the folder that holds the link, so this leads to the
  // set's own cache.
  std::filesystem::create_symlink("bigfile.cache", archive.folder() / "evil.tga");
  const auto setBefore = FolderContents(archive.folder());
  const CliRun run = Run("extract-all " + set + " " + set + " --raw");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "3 files written, 1 skipped\n");
  EXPECT_THAT(run.err, HasSubstr("Refused record 3 (evil.tga): "));
  EXPECT_THAT(run.err, HasSubstr("set's bigfile.cache under another name"));
  auto after = FolderContents(archive.folder());
  for (const char* written : {"bigfile.00", "2.dds", "4.raw"}) {
    EXPECT_EQ(after[written].size(), 256u + 20) << written;
    // Once the three exports are taken out, what is left has to match the snapshot exactly: the
    // part, the cache and the planted link.
    after.erase(written);
  }
  EXPECT_EQ(after, setBefore);
  EXPECT_TRUE(std::filesystem::is_symlink(archive.folder() / "evil.tga"));
}

TEST_F(ExtractCliTest, ExtractAllMakesNoFolderUnderANameOfTheSet) {
  WriteSet();
  // One name is a part that doesn't exist, one is the existing cache, and one is the journal in
  // capitals. The empty output below shows that the command stops before the batch reaches its
  // summary.
  for (const char* name : {"bigfile.005", "bigfile.cache", "BIGFILE.JOURNAL"}) {
    const CliRun run = Run("extract-all " + set + " " + ShellQuoted(archive.folder() / name));
    EXPECT_EQ(run.exitCode, 1) << name;
    EXPECT_THAT(run.err, HasSubstr("exports never write to it")) << name;
    EXPECT_EQ(run.out, "") << name;
  }
  EXPECT_EQ(FileNames(archive.folder()), (std::set<std::string>{"bigfile.000", "bigfile.cache"}));
}

// A part that is a FIFO would block every reader for ever: each is refused at once.
#ifndef _WIN32  // Windows has no FIFOs in folders
TEST_F(ExtractCliTest, APartThatIsAFifoIsRefusedWithoutWaiting) {
  archive.Add({.length = 64}, 1);  // record 5, in bigfile.001
  WriteSet();
  namespace fs = std::filesystem;
  struct Case {
    std::int32_t fifoPart;
    std::string command;
    std::string message;
  };
  const std::string out = ShellQuoted(temp / "out");
  // Record 1 lies in part 0 and record 5 in part 1. With part 1 blocked, extract-all reports the
  // failure against the record that needs it.
  const Case cases[] = {
      {0, "extract " + set + " 1 " + out, "bigfile.000"},
      {0, "preview " + set + " 1 " + out, "bigfile.000"},
      {0, "extract-all " + set + " " + out, "bigfile.000"},
      {1, "extract " + set + " 5 " + out, "bigfile.001: it is not a regular file"},
      {1, "preview " + set + " 5 " + out, "bigfile.001: it is not a regular file"},
      {1, "extract-all " + set + " " + out,
       "Failed record 5 (5.dds): Cannot open " +
           ArchiveSetPaths(archive.archivePath()).part(1).string() + ": it is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // The case before removed its part, so the parts are written afresh; the cache from WriteSet
    // stays in place.
    archive.Write();
    const fs::path fifo = ArchiveSetPaths(archive.archivePath()).part(c.fifoPart);
    fs::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for reading normally waits for a writer, and there is none here, so a reader
    // that opens the part without checking it first would hang the test at this line.
    const CliRun run = Run(c.command);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr(c.message));
    EXPECT_TRUE(fs::is_fifo(fifo));
    // The FIFO has to go before the next pass writes the parts, since opening it for writing would
    // wait for a reader.
    fs::remove(fifo);
    fs::remove_all(temp / "out");
  }
}
#endif

}  // namespace
}  // namespace sarkvane
