// sarkvane-cli replace-all, restore and list --changed, run as a program on the
// demo archive set with a pack that extract-all made of it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "formats/png.h"
#include "sample_archive.h"
#include "support/cli_runner.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

namespace sarkvane::testing {
namespace {

using ::testing::HasSubstr;

// Drives the command-line program as a separate process and judges it by exit codes, printed text
// and the bytes left on disk. Each test starts from its own temporary folder with a new sample
// archive set and a pack extracted from it, then edits files of the pack, writes them back and
// compares. The snapshot in pristine_ is what dry runs and full restores are measured against, so
// it has to be taken before a test changes the set.
class OriginalsCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sample::WriteSampleArchive(set());
    // This has to run before the snapshot below: a cache first written by a later command would
    // make the set differ from pristine_ with no texture changed.
    ASSERT_EQ(Run("--yes list " + Quoted(set())).exitCode, 0);  // the cache
    // Taken before extract-all, so the later comparisons also fail if extracting alters the set.
    pristine_ = FilesOf(set());
    ASSERT_EQ(Run("extract-all " + Quoted(set()) + " " + Quoted(pack())).exitCode, 0);
  }
  std::filesystem::path set() const { return temp_.path() / "set"; }
  std::filesystem::path pack() const { return temp_.path() / "pack"; }
  static std::string Quoted(const std::filesystem::path& path) { return ShellQuoted(path); }
  CliRun Run(const std::string& arguments) { return RunCli(arguments, temp_.path()); }
  // Returns the raw standard output, one file name per line; an empty string means no texture
  // differs from its original. A failing run is reported but does not stop the test.
  std::string Changed() {
    const CliRun run = Run("list " + Quoted(set()) + " --changed");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run.out;
  }
  // Every file of the set but the store, by name.
  static std::map<std::string, Bytes> FilesOf(const std::filesystem::path& folder) {
    // Keyed by name, so comparing two maps does not depend on directory order and also catches
    // added or missing files.
    std::map<std::string, Bytes> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      // The iterator does not descend and this test drops subfolders, so only files directly in
      // the folder are compared.
      if (entry.is_regular_file()) files[entry.path().filename().string()] = ReadFileBytes(entry);
    }
    return files;
  }
  // The file with every pixel byte after its header changed.
  void Edit(const std::string& name, std::size_t headerSize) {
    Bytes bytes = ReadFileBytes(pack() / name);
    // XOR with a nonzero value changes each byte it touches and keeps the file's length: 0x00
    // becomes 0x5A and 0xFF becomes 0xA5. The header stays as it was, so size and format still
    // match the texture.
    for (std::size_t i = headerSize; i < bytes.size(); ++i) bytes[i] ^= std::byte{0x5A};
    WriteFileBytes(pack() / name, bytes);
  }

  TempFolder temp_;
  std::map<std::string, Bytes> pristine_;
};

TEST_F(OriginalsCliTest, APackEditedWrittenBackAndRestoredGivesThePristineSetBack) {
  // 128 bytes are the DDS magic and header, 18 the fixed TGA header; a smaller number would damage
  // the header instead of the pixels.
  Edit("1.dds", 128);
  Edit("4.tga", 18);
  const CliRun dry = Run("replace-all " + Quoted(set()) + " " + Quoted(pack()) + " --dry-run");
  EXPECT_EQ(dry.exitCode, 0) << dry.out << dry.err;
  EXPECT_THAT(dry.out, HasSubstr("1.dds: Would be written.\n"));
  EXPECT_THAT(dry.out, HasSubstr("nothing was written (dry run)"));
  // Must be checked before the real run below, which changes the set.
  EXPECT_EQ(FilesOf(set()), pristine_);
  EXPECT_EQ(Changed(), "");

  const CliRun written = Run("replace-all " + Quoted(set()) + " " + Quoted(pack()));
  EXPECT_EQ(written.exitCode, 0) << written.out << written.err;
  EXPECT_THAT(written.out, HasSubstr("1.dds: Done.\n"));
  EXPECT_THAT(written.out, HasSubstr("4.tga: Done.\n"));
  EXPECT_THAT(written.out, HasSubstr("\nReplaced 10 of 10 textures.\n"));
  // Unchanged files went in too, but only the edited ones differ from their originals.
  EXPECT_EQ(Changed(), "1.dds\n4.tga\n");
  // What extract gives now is the edited file.
  ASSERT_EQ(Run("extract " + Quoted(set()) + " 1 " + Quoted(temp_.path() / "one.dds")).exitCode, 0);
  EXPECT_EQ(ReadFileBytes(temp_.path() / "one.dds"), ReadFileBytes(pack() / "1.dds"));

  const CliRun one = Run("restore " + Quoted(set()) + " 1");
  EXPECT_EQ(one.exitCode, 0) << one.err;
  EXPECT_EQ(one.out, "Restored.\n");
  EXPECT_EQ(Changed(), "4.tga\n");
  // Restoring uses up the kept original, so naming the same texture again is an error with its
  // text on standard error.
  const CliRun none = Run("restore " + Quoted(set()) + " 1");
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_THAT(none.err, HasSubstr("Texture 1 has no kept original.\n"));

  const CliRun all = Run("restore " + Quoted(set()) + " --all");
  EXPECT_EQ(all.exitCode, 0) << all.err;
  // All ten textures were replaced, and an original is kept even where the new bytes are the same.
  // Texture 1 is already restored, which leaves 9, not just the one that Changed() listed.
  EXPECT_EQ(all.out, "Restored 9 textures.\n");
  EXPECT_EQ(FilesOf(set()), pristine_);
  // Unlike a restore by number, --all with nothing left to do counts as success.
  const CliRun nothing = Run("restore " + Quoted(set()) + " --all");
  EXPECT_EQ(nothing.exitCode, 0);
  EXPECT_EQ(nothing.out, "Nothing to restore.\n");
}

TEST_F(OriginalsCliTest, ExtractOriginalWritesTheKeptOriginalInEveryFormAfterAReplacement) {
  const std::vector<std::pair<int, std::string>> cases = {{1, ""}, {1, " --raw"}, {1, " --png"},
                                                          {4, ""}, {4, " --raw"}, {4, " --png"}};
  // The form must be the same for the original and the current extraction, as the results are
  // compared byte for byte; extra carries --original or nothing.
  const auto extract = [&](int record, const std::string& form, const std::string& out,
                           const std::string& extra) {
    return Run("extract " + Quoted(set()) + " " + std::to_string(record) + " " +
               Quoted(temp_.path() / out) + form + extra);
  };
  // Keyed by record and form, such as "4 --png"; the same text names the output file, so each of
  // the six cases has its own.
  std::map<std::string, Bytes> pristine;
  for (const auto& [record, form] : cases) {
    const std::string name = std::to_string(record) + form;
    ASSERT_EQ(extract(record, form, name, "").exitCode, 0);
    pristine[name] = ReadFileBytes(temp_.path() / name);
    // Nothing replaced yet: no original is kept, nothing is written.
    const CliRun none = extract(record, form, "none", " --original");
    EXPECT_EQ(none.exitCode, 1) << none.out;
    EXPECT_THAT(none.err, HasSubstr("The original of record " + std::to_string(record) + " (" +
                                    (record == 1 ? "1.dds" : "4.tga") +
                                    ") was not written: no original of it is kept"));
    // All cases share this output name, so a file left by any refused extraction would show.
    EXPECT_FALSE(std::filesystem::exists(temp_.path() / "none"));
  }

  Edit("1.dds", 128);
  Edit("4.tga", 18);
  ASSERT_EQ(Run("replace " + Quoted(set()) + " 1 " + Quoted(pack() / "1.dds")).exitCode, 0);
  ASSERT_EQ(Run("replace " + Quoted(set()) + " 4 " + Quoted(pack() / "4.tga")).exitCode, 0);
  for (const auto& [record, form] : cases) {
    const std::string name = std::to_string(record) + form;
    const CliRun original = extract(record, form, name + ".original", " --original");
    ASSERT_EQ(original.exitCode, 0) << original.err;
    EXPECT_EQ(ReadFileBytes(temp_.path() / (name + ".original")), pristine[name]) << name;
    ASSERT_EQ(extract(record, form, name + ".current", "").exitCode, 0);
    // Shows that the edit reaches this form at all; without it the check of the original would
    // also pass if replace had written nothing.
    EXPECT_NE(ReadFileBytes(temp_.path() / (name + ".current")), pristine[name]) << name;
  }
}

TEST_F(OriginalsCliTest, WhatCannotGoInIsNamedAndTheExitSaysSo) {
  const Bytes dds = ReadFileBytes(pack() / "2.dds");
  Bytes larger = dds;
  // Only the length matters here: 40 bytes are appended after the valid content, and the message
  // must give that same number.
  larger.resize(dds.size() + 40);
  WriteFileBytes(pack() / "2.dds", larger);  // too large
  // 3.dds is still in the pack, so two files claim one texture; neither is written, rather than
  // one being picked.
  WriteFileBytes(pack() / "3.tga", dds);     // two files for 3
  WriteFileBytes(pack() / "99.dds", dds);    // no texture 99
  const CliRun run = Run("replace-all " + Quoted(set()) + " " + Quoted(pack()));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_THAT(run.out, HasSubstr("2.dds: File is 40 bytes too large.\n"));
  EXPECT_THAT(run.out, HasSubstr("3.dds, 3.tga: 2 files name texture 3"));
  EXPECT_THAT(run.out, HasSubstr("99.dds: No texture in the list is named 99."));
  // The total counts textures, not files: the pack holds 12 files, but 3.dds and 3.tga share a
  // texture and 99 names none, leaving 10. Textures 2 and 3 fail, so 8 are replaced, while all
  // four files are listed.
  EXPECT_THAT(run.out, HasSubstr("Replaced 8 of 10 textures. Not written: 2.dds, 3.dds, 3.tga, "
                                 "99.dds.\n"));
  // Neither a texture number nor --all is given: a usage error exits with 2, apart from the 1 of a
  // run that could not write everything.
  const CliRun usage = Run("restore " + Quoted(set()));
  EXPECT_EQ(usage.exitCode, 2);
}

#ifndef _WIN32  // a pseudo-terminal
// On a terminal the smaller-size question is asked for each file; --yes answers it.
TEST_F(OriginalsCliTest, TheSmallerQuestionIsAskedPerFileOrAnsweredByYes) {
  for (const char* name : {"1.dds", "2.dds"}) {
    Bytes bytes = ReadFileBytes(pack() / name);
    // Cuts pixel data from the end; the header still declares the full size.
    bytes.resize(bytes.size() - 16);
    WriteFileBytes(pack() / name, bytes);
  }
  // Leaves just two files, so that the complete output of the --yes run below can be compared.
  for (const std::string& name : FileNames(pack())) {
    if (name != "1.dds" && name != "2.dds") std::filesystem::remove(pack() / name);
  }
  {
    CliOnTerminal run({"replace-all", set().string(), pack().string()}, temp_.path());
    // Each question is awaited before its answer is typed, which ties No to 1.dds and Yes to
    // 2.dds.
    ASSERT_TRUE(run.WaitForOutput("1.dds: File is 16 bytes smaller, continue?"));
    run.Type("n\n");
    ASSERT_TRUE(run.WaitForOutput("2.dds: File is 16 bytes smaller, continue?"));
    run.Type("y\n");
    const int status = run.WaitForEnd();
    ASSERT_TRUE(WIFEXITED(status));
    // One declined file is enough for exit code 1, although 2.dds was written.
    EXPECT_EQ(WEXITSTATUS(status), 1);
  }
  const Bytes stdoutBytes = ReadFileBytes(temp_.path() / "stdout");
  const std::string out(AsChars(stdoutBytes).begin(), AsChars(stdoutBytes).end());
  EXPECT_THAT(out, HasSubstr("1.dds: File is 16 bytes smaller; the answer was No. Not written.\n"));
  EXPECT_THAT(out, HasSubstr("2.dds: Done.\n"));
  EXPECT_EQ(Changed(), "2.dds\n");

  const CliRun yes = Run("--yes replace-all " + Quoted(set()) + " " + Quoted(pack()));
  EXPECT_EQ(yes.exitCode, 0) << yes.out << yes.err;
  EXPECT_EQ(yes.out, "1.dds: Done.\n2.dds: Done.\nReplaced 2 of 2 textures.\n");
  // 2.dds is now replaced a second time with the same file and is still listed, so its kept
  // original is the first one and not the data of the earlier replacement.
  EXPECT_EQ(Changed(), "1.dds\n2.dds\n");
}
#endif

// Sum of absolute differences over all channels, alpha included. The bytes are widened to int
// first, so 10 against 250 gives 240 and does not wrap. Only the common length is compared; a
// difference in size adds nothing.
std::uint64_t Distance(const RgbaImage& a, const RgbaImage& b) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < a.rgba.size() && i < b.rgba.size(); ++i) {
    sum += static_cast<std::uint64_t>(std::abs(int{a.rgba[i]} - int{b.rgba[i]}));
  }
  return sum;
}

// A pack of pictures: extract-all --png, every picture made its negative, the
// pack written back. The 32-bit textures show the edited picture exactly, the
// compressed ones come nearer to it than to what they showed; restore --all
// undoes it all.
TEST_F(OriginalsCliTest, APackOfEditedPicturesShowsTheEditsAndRestoresToThePristineSet) {
  const std::filesystem::path pictures = temp_.path() / "pictures";
  ASSERT_EQ(Run("extract-all " + Quoted(set()) + " " + Quoted(pictures) + " --png").exitCode, 0);
  const auto decode = [](const std::filesystem::path& path) {
    return DecodePng(ReadFileBytes(path), 1u << 15);
  };
  std::map<std::string, RgbaImage> before, edited;
  for (const std::string& name : FileNames(pictures)) {
    before[name] = decode(pictures / name);
    // The reference is to the entry in edited, a copy, so before keeps the picture as first
    // extracted.
    RgbaImage& negative = edited[name] = before[name];
    for (std::size_t i = 0; i < negative.rgba.size(); ++i) {
      // Every fourth byte is alpha and stays. The others become 255 - v, 200 turning into 55; as
      // 255 is odd, no value maps to itself and every colour byte really changes.
      if (i % 4 != 3) negative.rgba[i] = static_cast<std::uint8_t>(255 - negative.rgba[i]);
    }
    WriteFileBytes(pictures / name, EncodePng(negative));
  }
  // Without this, a missing 4.png would quietly drop an exact comparison from the loop below.
  ASSERT_EQ(edited.count("4.png"), 1u);  // a 32-bit texture
  const CliRun written = Run("--yes replace-all " + Quoted(set()) + " " + Quoted(pictures));
  EXPECT_EQ(written.exitCode, 0) << written.out << written.err;
  for (const auto& [name, picture] : edited) {
    SCOPED_TRACE(name);
    const std::filesystem::path now = temp_.path() / ("now-" + name);
    const std::string number = name.substr(0, name.find('.'));
    ASSERT_EQ(
        Run("extract " + Quoted(set()) + " " + number + " " + Quoted(now) + " --png").exitCode, 0);
    const RgbaImage shown = decode(now);
    if (name == "4.png" || name == "10.png") {
      EXPECT_EQ(shown.rgba, picture.rgba);
    } else {
      // Block compression loses detail, so equality cannot be asked for; being nearer to the edit
      // than to the old picture shows that the edit went in.
      EXPECT_LT(Distance(shown, picture), Distance(shown, before.at(name)));
    }
  }
  EXPECT_EQ(Run("restore " + Quoted(set()) + " --all").exitCode, 0);
  EXPECT_EQ(FilesOf(set()), pristine_);
}

// DDS files saved without their mip levels: asked per file (No without a
// terminal), or with --encode each texture's own levels built from the file.
TEST_F(OriginalsCliTest, EncodeBuildsEachTexturesLevelsFromDdsFilesOfOtherLevels) {
  // Taken before any replacement, as the reference for the last check.
  const std::string listed = Run("list " + Quoted(set()) + " --long").out;
  for (const std::string& name : FileNames(pack())) {
    if (!name.ends_with(".dds")) continue;
    Bytes dds = ReadFileBytes(pack() / name);
    // Offset 28 is the header's mip level count. The pixel data is left in place, so only the
    // declared count disagrees with the texture.
    PutU32(dds, 28, 1);  // one level
    WriteFileBytes(pack() / name, dds);
  }
  const CliRun dry = Run("replace-all " + Quoted(set()) + " " + Quoted(pack()) + " --dry-run");
  EXPECT_THAT(dry.out, HasSubstr("1.dds: Would be written. " + (pack() / "1.dds").string() +
                                 " holds 1 mip level; the texture has 9. It asks first whether to "
                                 "build the texture's levels from the file's top level.\n"));
  // Run gives the program no terminal, so the question counts as answered No and the exit code is
  // 1.
  const CliRun asked = Run("replace-all " + Quoted(set()) + " " + Quoted(pack()));
  EXPECT_EQ(asked.exitCode, 1);
  EXPECT_THAT(asked.out, HasSubstr("1.dds: " + (pack() / "1.dds").string() +
                                   " holds 1 mip level; the texture has 9. The answer was No. "
                                   "Not written.\n"));
  EXPECT_THAT(asked.out, HasSubstr("5.dds: Done.\n"));  // a texture of one level

  // The same mismatch as above, but --encode settles the question in advance, so the single
  // replacement succeeds without a terminal.
  const CliRun single =
      Run("replace " + Quoted(set()) + " 2 " + Quoted(pack() / "2.dds") + " --encode");
  EXPECT_EQ(single.exitCode, 0) << single.err;
  const CliRun encoded = Run("replace-all " + Quoted(set()) + " " + Quoted(pack()) + " --encode");
  EXPECT_EQ(encoded.exitCode, 0) << encoded.out << encoded.err;
  // Every texture kept its format, size, levels and length.
  EXPECT_EQ(Run("list " + Quoted(set()) + " --long").out, listed);
}

}  // namespace
}  // namespace sarkvane::testing
