// sarkvane-cli preview, run as a program on the sample archive set.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "common/file_io.h"
#include "index/archive_set.h"
#include "index/index_cache.h"
#include "preview/dxdds.h"
#include "preview/preview_pipeline.h"
#include "preview/reference_device.h"
#include "sample_archive.h"
#include "support/cli_runner.h"
#include "support/recording_services.h"
#include "support/temp_folder.h"

namespace sarkvane {
namespace {

namespace fs = std::filesystem;
#ifndef _WIN32
using testing::CliOnTerminal;
#endif
using testing::CliRun;
using ::testing::HasSubstr;
using testing::RunCli;
using testing::ShellQuoted;
using testing::TempFolder;

struct PngSize {
  std::uint32_t width = 0, height = 0;
  bool operator==(const PngSize&) const = default;
};

// The signature and the IHDR chunk's size, big-endian at offsets 16 and 20.
std::optional<PngSize> ReadPngSize(const fs::path& path) {
  // A missing file gives an empty optional, so comparing the result with an expected size fails
  // the test instead of throwing.
  if (!fs::exists(path)) return std::nullopt;
  const Bytes png = ReadWholeFile(path, 64 << 20);
  static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The length test comes first: the later reads reach byte 23, and the short circuit keeps them
  // off shorter files. The chunk type sits at 12, after the 8-byte signature and a 4-byte length.
  if (png.size() < 24 || std::memcmp(png.data(), kSignature, 8) != 0 ||
      AsChars(png).substr(12, 4) != "IHDR") {
    return std::nullopt;
  }
  // The most significant byte comes first: a width of 361 is stored as 0, 0, 1, 105, and 1 << 8 |
  // 105 is 361.
  const auto bigEndian = [&](std::size_t at) {
    return (GetU8(png, at) << 24) | (GetU8(png, at + 1) << 16) | (GetU8(png, at + 2) << 8) |
           GetU8(png, at + 3);
  };
  return PngSize{static_cast<std::uint32_t>(bigEndian(16)),
                 static_cast<std::uint32_t>(bigEndian(20))};
}

// Runs the program against one sample set shared by the suite through static members. Tests write
// their PNGs side by side in root, so each needs its own file names; the checks that no file
// appeared rely on that.
class PreviewCliTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // One folder for the suite, the sample set written once.
    rootFolder = std::make_unique<TempFolder>();
    root = rootFolder->path();
    // Must exist before the first run, which gets it as TMPDIR, and for TearDown, where is_empty
    // throws on a missing path.
    fs::create_directories(root / "tmp");
    const auto entries = sample::WriteSampleArchive(root / "set");
    std::int32_t record = 0;
    for (const auto& entry : entries) {
      // Record numbers start at 1 and count findable entries only; counting a skipped one would
      // shift every later number.
      if (!entry.findable) continue;
      ++record;
      // The length is given explicitly because the four characters need not be followed by a
      // terminator.
      const std::string_view format(entry.format.data(), 4);
      // Zero means none found yet, so the first match is kept.
      if (format == "DXT5" && dxt5Record == 0) dxt5Record = record;
      if (entry.format[0] == 24 && shpRecord == 0) shpRecord = record;
    }
    recordCount = record;
    // The first run asks for the cache; --yes answers it.
    ASSERT_EQ(Run("--yes list " + ShellQuoted(root / "set")).exitCode, 0);
  }

  // TMPDIR: the preview's temporary folder, to see that nothing stays behind.
  static CliRun Run(const std::string& arguments) {
    return RunCli(arguments, root, {{"TMPDIR", (root / "tmp").string()}});
  }

  // The options are appended straight after the quoted path, so they must begin with a space.
  static CliRun Preview(std::int32_t record, const fs::path& out, const std::string& options = "") {
    return Run("preview " + ShellQuoted(root / "set") + " " + std::to_string(record) + " " +
               ShellQuoted(out) + options);
  }

  // Runs after each test, so a leftover file is reported against the test that left it.
  void TearDown() override { EXPECT_TRUE(fs::is_empty(root / "tmp")); }
  static void TearDownTestSuite() { rootFolder.reset(); }

  static inline std::unique_ptr<TempFolder> rootFolder;
  static inline fs::path root;
  static inline std::int32_t dxt5Record = 0, shpRecord = 0, recordCount = 0;
};

TEST_F(PreviewCliTest, WritesThePaneAsPng) {
  ASSERT_GT(dxt5Record, 0);
  const CliRun run = Preview(dxt5Record, root / "dxt5.png");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // The size when no --size is given.
  EXPECT_EQ(ReadPngSize(root / "dxt5.png"), (PngSize{361, 265}));

  const CliRun sized = Preview(dxt5Record, root / "small.png", " --size 64x32");
  EXPECT_EQ(sized.exitCode, 0) << sized.err;
  EXPECT_EQ(ReadPngSize(root / "small.png"), (PngSize{64, 32}));
}

TEST_F(PreviewCliTest, NoPreviewFormIsABlackFrameAndANote) {
  ASSERT_GT(shpRecord, 0);
  const CliRun run = Preview(shpRecord, root / "shp.png");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_THAT(run.err, HasSubstr("has no preview form"));
  EXPECT_EQ(ReadPngSize(root / "shp.png"), (PngSize{361, 265}));
  // A black frame compresses far better than a picture.
  ASSERT_EQ(Preview(dxt5Record, root / "picture.png").exitCode, 0);
  // Both pictures have the default size, so only their content makes the difference; the black one
  // must take less than a quarter of the bytes.
  EXPECT_LT(fs::file_size(root / "shp.png") * 4, fs::file_size(root / "picture.png"));
}

TEST_F(PreviewCliTest, FailsForABadRecordOrOutput) {
  // The numbers just outside the valid range of 1 to recordCount, one on either side.
  for (std::int32_t record : {0, recordCount + 1}) {
    const CliRun run = Preview(record, root / "none.png");
    EXPECT_EQ(run.exitCode, 1) << record;
    EXPECT_THAT(run.err, HasSubstr("No record"));
    EXPECT_FALSE(fs::exists(root / "none.png"));
  }
  const CliRun unwritable = Preview(dxt5Record, root / "missing-folder" / "out.png");
  EXPECT_EQ(unwritable.exitCode, 1);
  EXPECT_THAT(unwritable.err, HasSubstr("missing-folder"));
}

TEST_F(PreviewCliTest, SizeMustBeWidthByHeight) {
  // Zero width, no separator, a height that is no number, no width, too large, negative. Exit code
  // 2 sets a malformed option apart from a command that failed, which gives 1.
  for (const char* size : {"0x5", "12", "5xq", "x5", "16385x2", "-3x4"}) {
    EXPECT_EQ(Preview(dxt5Record, root / "bad.png", std::string(" --size ") + size).exitCode, 2)
        << size;
  }
  EXPECT_FALSE(fs::exists(root / "bad.png"));
}

// The PNG's pixels are the frame that the pane shows for the record, rendered
// here in the test's own process.
TEST_F(PreviewCliTest, ThePngHoldsThePanesFrame) {
  const PaneSize size{64, 40};
  ASSERT_EQ(Preview(dxt5Record, root / "frame.png", " --size 64x40").exitCode, 0);

  testing::RecordingServices services;
  TextureIndex index;
  // The cache written by the suite's set-up is what makes this kLoaded.
  ASSERT_EQ(OpenIndex(ArchivePathOf(root / "set"), index, services).outcome, OpenOutcome::kLoaded);
  MemoryPane pane(size);
  DXDDS presenter(services, std::make_unique<ReferenceSystem>());
  presenter.InitPresenter(pane, PaneRect{0, 0, size.width, size.height});
  // Declared before temp, so the reserved file's object is destroyed before its folder.
  const TempFolder scratch;
  const PreviewTempFile temp = ReserveTempFileIn(scratch.path());
  ASSERT_EQ(PreviewTexture(index, ArchivePathOf(root / "set"), dxt5Record, presenter, temp.path()),
            PreviewOutcome::kShown);

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  const Bytes png = ReadWholeFile(root / "frame.png", 64 << 20);
  ASSERT_NE(png_image_begin_read_from_memory(&image, png.data(), png.size()), 0) << image.message;
  EXPECT_EQ(image.format & PNG_FORMAT_FLAG_ALPHA, 0u);  // the back buffer has no alpha
  // Set between begin and finish, this makes libpng convert to four bytes per pixel, matching the
  // frame's layout: 64 * 40 * 4 = 10240 bytes.
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  ASSERT_NE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr), 0) << image.message;
  ASSERT_EQ(image.width, 64u);
  ASSERT_EQ(image.height, 40u);
  const PixelBytes& frame = pane.frame().rgba;
  ASSERT_EQ(pixels.size(), frame.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    // Every fourth byte is alpha, which the PNG doesn't store and libpng fills in, so it says
    // nothing about the frame.
    if (i % 4 != 3 && pixels[i] != frame[i]) ++differing;
  }
  EXPECT_EQ(differing, 0u);
  // Two blank pictures would agree too, so the frame must hold something other than zeros.
  EXPECT_NE(std::count(frame.begin(), frame.end(), 0), static_cast<std::ptrdiff_t>(frame.size()));
}

// An exception that reaches main is a message and exit 1, never an abort.
TEST_F(PreviewCliTest, AnUnusableTemporaryFolderIsAnErrorNotACrash) {
  // Calls RunCli directly, since Run would always pass the existing tmp folder.
  const CliRun run =
      RunCli("preview " + ShellQuoted(root / "set") + " 1 " + ShellQuoted(root / "t.png"), root,
             {{"TMPDIR", (root / "nonexistent").string()}});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_THAT(run.err, ::testing::StartsWith("Error: "));
  EXPECT_THAT(run.err, HasSubstr("temp"));
  EXPECT_FALSE(fs::exists(root / "t.png"));
}

#ifndef _WIN32  // a pseudo-terminal and POSIX signals
// SIGINT or SIGTERM while the command waits for an answer on the terminal:
// the temporary folder and file it reserved at its start go with it.
TEST_F(PreviewCliTest, AnInterruptLeavesNoTemporaryFileBehind) {
  // A set of its own, because the suite's already has a cache and would bring up no question.
  const TempFolder scratch;
  const fs::path set = scratch.path() / "set", tmp = scratch.Subfolder("tmp");
  sample::WriteSampleArchive(set);  // no cache: the command asks whether to make one
  for (const int signalNumber : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signalNumber);
    CliOnTerminal cli({"preview", set.string(), "1", (scratch.path() / "p.png").string()},
                      scratch.path(), {{"TMPDIR", tmp.string()}});
    // Signalling before the prompt could hit the program before it has reserved anything, and the
    // test would prove nothing.
    ASSERT_TRUE(cli.WaitForOutput("[Y/n] ")) << cli.terminalOutput();
    EXPECT_FALSE(fs::is_empty(tmp));  // reserved, and held while it waits
    cli.Signal(signalNumber);
    const int status = cli.WaitForEnd();
    // The process must die of the signal itself, not exit with a code; WTERMSIG has meaning only
    // in that case.
    ASSERT_TRUE(WIFSIGNALED(status)) << cli.terminalOutput();
    EXPECT_EQ(WTERMSIG(status), signalNumber);
    EXPECT_TRUE(fs::is_empty(tmp));
    // The second pass needs this as well: with a cache left by the first, the question would not
    // come up again.
    EXPECT_FALSE(fs::exists(ArchiveSetPaths(ArchivePathOf(set)).cache()));
    EXPECT_FALSE(fs::exists(scratch.path() / "p.png"));
  }
}
#endif

}  // namespace
}  // namespace sarkvane
