// sarkvane-cli replace, run as a program on a small archive set with a cache.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "import/replace_test_support.h"
#include "index/index_cache.h"
#include "support/cli_runner.h"
#include "support/recording_services.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

namespace sarkvane::testing {
namespace {

using ::testing::HasSubstr;

TEST(ReplaceCli, ReportsEveryOutcomeAndKeepsTheCacheTrueToTheArchive) {
  constexpr std::int32_t kLength = 512;
  struct Case {
    const char* name;
    std::string arguments;  // FOLDER stands for the set's folder
    std::int32_t sourceSize;
    int exitCode;
    const char* out;
    const char* errHas;
    bool archiveChanged;
  };
  const Case cases[] = {
      {"exact fit", "replace FOLDER 1 SOURCE", kLength, 0, "Done.\n", "", true},
      {"smaller, --yes", "--yes replace FOLDER 1 SOURCE", kLength - 100, 0, "Done.\n",
       "File is 100 bytes smaller, continue?", true},
      {"smaller, no terminal", "replace FOLDER 1 SOURCE", kLength - 100, 1, "", "--yes", false},
      {"too large", "replace FOLDER 1 SOURCE", kLength + 3, 1, "", "File is 3 bytes too large.",
       false},
      {"no such record", "replace FOLDER 3 SOURCE", kLength, 1, "", "No record 3", false},
      {"usage", "replace FOLDER 1", kLength, 2, "", "SOURCE", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempFolder folder;
    const std::filesystem::path archivePath = ArchivePathOf(folder.path());
    PartBuilder builder;
    const std::int32_t dxt =
        builder.Add(MakeHeader(FourCc("DXT1"), kLength, 16, 16, 1), Pattern(kLength, 1));
    const std::int32_t tga =
        builder.Add(MakeHeader(FormatCode(21), kLength, 8, 16, 0), Pattern(kLength, 2));
    WriteFileBytes(partPath(archivePath, 0), builder.bytes());
    TextureIndex index;
    index.reset();
    for (std::int32_t headerPos : {dxt, tga}) {
      const std::int32_t r = index.append();
      index.record(r) = ScannedRecord(partPath(archivePath, 0), 0, headerPos, r);
    }
    RecordingServices services;
    ASSERT_TRUE(SaveIndexCache(archivePath, index, services));

    const std::filesystem::path source = folder.path() / "source.dds";
    WriteFileBytes(source, MakeDds(FourCc("DXT5"), 32, 8, 2,
                                   Pattern(static_cast<std::size_t>(c.sourceSize), 3)));
    std::string arguments = c.arguments;
    arguments.replace(arguments.find("FOLDER"), 6, ShellQuoted(folder.path()));
    if (const auto at = arguments.find("SOURCE"); at != std::string::npos)
      arguments.replace(at, 6, ShellQuoted(source));

    const CliRun run = RunCli(arguments, folder.path());
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.out, c.out);
    EXPECT_THAT(run.err, HasSubstr(c.errHas));
    EXPECT_EQ(ReadFileBytes(partPath(archivePath, 0)) != builder.bytes(), c.archiveChanged);

    // Every cached record is what a scan of the part reads now, with its capacity.
    const TextureIndex cached = ParseIndexCache(ReadFileBytes(cachePath(archivePath)));
    ASSERT_EQ(cached.count(), 2);
    for (std::int32_t r = 1; r <= 2; ++r) {
      TextureRecord expected =
          ScannedRecord(partPath(archivePath, 0), 0, index.record(r).headerPos, r);
      expected.capacity = kLength;
      EXPECT_EQ(cached.record(r), expected) << "record " << r;
    }
    if (c.archiveChanged) {
      EXPECT_EQ(cached.record(1).type.view(), "DXT5");
    }
  }
}

}  // namespace
}  // namespace sarkvane::testing
