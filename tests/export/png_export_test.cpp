// PNG export, and the whole loop a modder goes through: a texture exported as
// PNG, changed in an image editor, written back, previewed and exported again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>

#include "encode/texture_encoder.h"
#include "export/extract_commands.h"
#include "export/texture_export.h"
#include "formats/dds.h"
#include "formats/image_file.h"
#include "formats/png.h"
#include "index/index_cache.h"
#include "preview/preview_frame.h"
#include "preview/texture_loader.h"
#include "sample_archive.h"
#include "support/cli_runner.h"
#include "support/recording_services.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

namespace sarkvane::testing {
namespace {

using ::testing::HasSubstr;

// The tests' own statement of which records can become a picture. Format 21 is tested apart from
// the type, and the type must match exactly, so DXT2 and DXT4 have no picture although they belong
// to the DXT family.
bool HasPicture(const TextureRecord& record) {
  const std::string_view type = record.type.view();
  return record.format == 21 || type == "DXT1" || type == "DXT3" || type == "DXT5";
}

class PngExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sample::WriteSampleArchive(folder());
    RecordingServices opening;
    opening.answers = {Answer::kYes};
    ASSERT_EQ(OpenIndex(archivePath(), index_, opening).outcome, OpenOutcome::kScanned);
  }
  std::filesystem::path folder() const { return temp_ / "set"; }
  std::filesystem::path archivePath() const { return ArchivePathOf(folder()); }
  RgbaImage ReadPng(const std::filesystem::path& path) const {
    return DecodePng(ReadFileBytes(path), 16384);
  }

  // Exports go directly into temp_, while the archive lives in its subfolder "set", so a target
  // does not clash with a file of the archive set unless a test means it to.
  TempFolder temp_;
  TextureIndex index_;
};

// What libpng reads back is what the preview's loader decodes of the DDS or
// TGA file that EXTRACT writes: the top level, alpha as stored.
TEST_F(PngExportTest, APngReadBackEqualsOurDecodeOfTheTopLevel) {
  // Counted so that the loop cannot pass by skipping every record.
  int pictures = 0;
  for (std::int32_t r = 1; r <= index_.count(); ++r) {
    if (!HasPicture(index_.record(r))) continue;
    SCOPED_TRACE(r);
    ++pictures;
    const auto png = temp_ / (std::to_string(r) + ".png");
    // The extension names neither DDS nor TGA, so the same path serves both layouts and gives the
    // loader no hint of which one it holds.
    const auto converted = temp_ / (std::to_string(r) + ".converted");
    ASSERT_EQ(ExportPng(index_, archivePath(), r, png).status, ExportStatus::kWritten);
    ASSERT_EQ(ExportTexture(index_, archivePath(), r, converted).status, ExportStatus::kWritten);
    const std::optional<LoadedTexture> decoded = LoadTextureFile(converted);
    ASSERT_TRUE(decoded);
    const RgbaImage back = ReadPng(png);
    EXPECT_EQ(back.width, decoded->image.width);
    EXPECT_EQ(back.height, decoded->image.height);
    EXPECT_EQ(back.rgba, decoded->image.rgba);
  }
  EXPECT_GE(pictures, 4);
}

// EXTRACT writes a PNG for a name ending in .png in any case, the DDS file
// for any other name; EXTRACT AS RAW keeps to the raw layout whatever the name.
TEST_F(PngExportTest, ExtractWritesAPngForANameEndingInPng) {
  // Record numbers start at 1. The search has no upper bound, so the sample archive must keep a
  // DXT5 record.
  std::int32_t r = 1;
  while (index_.record(r).type.view() != "DXT5") ++r;
  struct Case {
    const char* name;
    ExportLayout layout;
    bool png;
  };
  for (const Case& c :
       {Case{"a.png", ExportLayout::kConverted, true},
        Case{"b.PNG", ExportLayout::kConverted, true},
        Case{"c.dds", ExportLayout::kConverted, false}, Case{"d.png", ExportLayout::kRaw, false}}) {
    SCOPED_TRACE(c.name);
    ScriptedDialogs dialogs;
    dialogs.saveFiles = {temp_ / c.name};
    // Extract takes a list position counted from 0, hence r - 1; the scripted dialog supplies the
    // target path.
    const auto result = Extract(index_, folder(), r - 1, dialogs, c.layout);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, ExportStatus::kWritten);
    EXPECT_EQ(HasPngSignature(ReadFileBytes(temp_ / c.name)), c.png);
  }
}

// A name ending in the other picture kind we write writes that kind: the top
// level as a 32-bit TGA for a DXT texture, an uncompressed 32-bit DDS of every
// level for a format 21 one; the texture's own kind and other names write the
// converted file as ever.
TEST_F(PngExportTest, ExtractWritesTheKindItsNameEndsIn) {
  int tgas = 0, ddss = 0;
  for (std::int32_t r = 1; r <= index_.count(); ++r) {
    const TextureRecord& record = index_.record(r);
    if (!HasPicture(record)) continue;
    SCOPED_TRACE(r);
    const bool tgaTexture = record.format == 21;
    const auto png = temp_ / "top.png";
    ASSERT_EQ(ExportPng(index_, archivePath(), r, png).status, ExportStatus::kWritten);
    const RgbaImage top = ReadPng(png);
    const auto converted = temp_ / "converted";
    ASSERT_EQ(ExportTexture(index_, archivePath(), r, converted).status, ExportStatus::kWritten);

    for (const char* name : {"other.TGA", "other.dds", "other.bin"}) {
      SCOPED_TRACE(name);
      const std::filesystem::path target = temp_ / name;
      ScriptedDialogs dialogs;
      dialogs.saveFiles = {target};
      const auto result = Extract(index_, folder(), r - 1, dialogs, ExportLayout::kConverted);
      ASSERT_TRUE(result);
      ASSERT_EQ(result->status, ExportStatus::kWritten) << result->message;
      const Bytes file = ReadFileBytes(target);
      const bool otherKind = std::string_view(name) == (tgaTexture ? "other.dds" : "other.TGA");
      if (!otherKind) {
        EXPECT_EQ(file, ReadFileBytes(converted));
        continue;
      }
      EXPECT_EQ(DecodeImageFile(file).rgba, top.rgba);
      if (tgaTexture) {
        ++ddss;
        const DdsFile dds = ReadDdsFile(file);
        EXPECT_EQ(DescribeDdsFormat(dds), "uncompressed 32-bit");
        EXPECT_EQ(dds.levels(), record.unk4 + 1);
        EXPECT_EQ(file.size(), 128 + EncodedTextureSize(EncodedFormat::kBgra32, top.width,
                                                        top.height, dds.levels()));
      } else {
        ++tgas;
        EXPECT_EQ(KindOfImageFile(file), ImageFileKind::kTga);
        EXPECT_EQ(file.size(), 18 + std::size_t{4} * top.width * top.height);
      }
    }
  }
  EXPECT_GE(tgas, 3);
  EXPECT_GE(ddss, 1);
}

TEST_F(PngExportTest, KindsWithoutAPictureWriteNothing) {
  for (std::int32_t r = 1; r <= index_.count(); ++r) {
    if (HasPicture(index_.record(r))) continue;
    const auto png = temp_ / (std::to_string(r) + ".png");
    EXPECT_EQ(ExportPng(index_, archivePath(), r, png).status, ExportStatus::kNoConvertedForm);
    EXPECT_FALSE(std::filesystem::exists(png));
  }
  // And a target of the archive set is refused as for every export.
  EXPECT_EQ(ExportPng(index_, archivePath(), 1, folder() / "bigfile.001").status,
            ExportStatus::kRefused);
}

TEST_F(PngExportTest, PixelDataShorterThanTheTopLevelFailsAndWritesNothing) {
  std::int32_t r = 1;
  while (!HasPicture(index_.record(r))) ++r;
  // The length is changed in the index alone, and the message quotes it, so the export goes by the
  // record's length. Even the smallest DXT1 picture needs one block of 8 bytes, so 7 is too short
  // for any kind.
  index_.record(r).length = 7;
  const auto png = temp_ / "short.png";
  const ExportResult result = ExportPng(index_, archivePath(), r, png);
  EXPECT_EQ(result.status, ExportStatus::kFailed);
  EXPECT_THAT(result.message, HasSubstr("the pixel data holds 7 bytes"));
  EXPECT_FALSE(std::filesystem::exists(png));
}

// Peak signal-to-noise ratio in decibels, over the alpha bytes or over the colour bytes; higher
// means closer. A mean squared error of 1 gives about 48, and one of 65 gives 30. Equal data, or
// no byte to compare, gives 99 in place of infinity. The first image is the reference: its size
// bounds the loop and its alpha decides which colours count, so b must be at least as large.
double Psnr(const RgbaImage& a, const RgbaImage& b, bool alpha) {
  double sum = 0;
  std::size_t count = 0;
  for (std::size_t i = 0; i < a.rgba.size(); ++i) {
    // Bytes run R, G, B, A, so index 3 of each group of four is alpha. For i = 6 the lookup below
    // reads byte 6 - 2 + 3 = 7, the alpha of the same texel.
    if ((i % 4 == 3) != alpha) continue;
    // The colour of a texel that DXT1 keeps transparent is not stored.
    if (!alpha && a.rgba[i - i % 4 + 3] < 128) continue;
    const double d = static_cast<double>(a.rgba[i]) - b.rgba[i];
    sum += d * d;
    ++count;
  }
  const double mse = count ? sum / count : 0;
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Exported as PNG, mirrored by ImageMagick's convert as an editor would change
// it, written back: the preview and a second export show the mirrored picture.
TEST_F(PngExportTest, AnEditedPngWrittenBackPreviewsAndExportsAsTheChangedPicture) {
#ifdef _WIN32
  GTEST_SKIP() << "the editor is the build machine's ImageMagick, which a Windows run cannot start";
#endif
  const std::string set = ShellQuoted(folder());
  // A command line of words, each already quoted where it needs to be.
  const auto words = [](std::initializer_list<std::string_view> each) {
    std::string line;
    for (const std::string_view word : each) line.append(line.empty() ? "" : " ").append(word);
    return line;
  };
  std::set<std::string> kinds;
  for (std::int32_t r = 1; r <= index_.count(); ++r) {
    const TextureRecord& record = index_.record(r);
    if (!HasPicture(record) || !kinds.insert(record.type.str()).second) continue;
    SCOPED_TRACE(record.type.str());
    const std::string n = std::to_string(r);
    const auto exported = temp_ / (n + "-exported.png");
    const auto edited = temp_ / (n + "-edited.png");
    const auto again = temp_ / (n + "-again.png");
    const auto preview = temp_ / (n + "-preview.png");

    ASSERT_EQ(
        RunCli(words({"extract", set, n, ShellQuoted(exported), "--png"}), temp_.path()).exitCode,
        0);
    // The editor, started from this thread while no other thread starts a process.
    ASSERT_EQ(std::system(  // NOLINT(concurrency-mt-unsafe)
                  words({"convert", ShellQuoted(exported), "-flop", ShellQuoted(edited)}).c_str()),
              0);
    const RgbaImage changed = ReadPng(edited);
    ASSERT_NE(changed.rgba, ReadPng(exported).rgba);

    const CliRun replaced =
        RunCli(words({"--yes replace", set, n, ShellQuoted(edited)}), temp_.path());
    ASSERT_EQ(replaced.exitCode, 0) << replaced.err;
    EXPECT_THAT(replaced.out, ::testing::StartsWith("Done."));

    ASSERT_EQ(
        RunCli(words({"extract", set, n, ShellQuoted(again), "--png"}), temp_.path()).exitCode, 0);
    const RgbaImage back = ReadPng(again);
    ASSERT_EQ(back.rgba.size(), changed.rgba.size());
    if (record.format == 21) {
      EXPECT_EQ(back.rgba, changed.rgba);  // 32-bit texels: nothing lost
    } else {
      EXPECT_GE(Psnr(changed, back, false), 30);
      EXPECT_GE(Psnr(changed, back, true), record.type.view() == "DXT3" ? 28 : 34);
    }

    ASSERT_EQ(RunCli(words({"preview", set, n, ShellQuoted(preview), "--size 97x61"}), temp_.path())
                  .exitCode,
              0);
    EXPECT_EQ(ReadPng(preview).rgba, PaneFrame(back, 97, 61).rgba);
  }
  EXPECT_EQ(kinds.size(), 4u);  // DXT1, DXT3, DXT5 and format 21
}

TEST_F(PngExportTest, CommandLineBatchNamesEachPngAfterItsListEntry) {
  const auto out = temp_ / "pngs";
  const CliRun run =
      RunCli("extract-all " + ShellQuoted(folder()) + " " + ShellQuoted(out) + " --png --kind dds",
             temp_.path());
  std::set<std::string> expected;
  // Counts DXT-family records without a picture. Records outside the family are left out by --kind
  // dds and appear in neither number of the summary line.
  std::size_t skipped = 0;
  for (std::int32_t r = 1; r <= index_.count(); ++r) {
    const TextureRecord& record = index_.record(r);
    if (!IsDxtFamily(record.type.view())) continue;
    if (!HasPicture(record)) {
      ++skipped;
      continue;
    }
    // Mirrors the naming rule: the trimmed list name with its extension replaced, so "x.dds"
    // becomes "x.png". The set merges equal names, so its size matches the number of files written
    // only while the sample's names differ.
    expected.insert(std::filesystem::path(std::string(record.name.trimmed()))
                        .replace_extension(".png")
                        .string());
  }
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(FileNames(out), expected);
  EXPECT_EQ(run.out, std::to_string(expected.size()) + " files written, " +
                         std::to_string(skipped) + " skipped\n");

  // The two options ask for different layouts of one file, so the command line refuses them
  // together with exit code 2.
  EXPECT_EQ(
      RunCli("extract " + ShellQuoted(folder()) + " 1 x.png --png --raw", temp_.path()).exitCode,
      2);
}

}  // namespace
}  // namespace sarkvane::testing
