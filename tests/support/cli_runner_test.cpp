#include "support/cli_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/utf8_path.h"
#include "support/temp_folder.h"

namespace sarkvane::testing {
namespace {

// The shell sees quotes, spaces, $ and backslashes in paths as plain text, in
// the arguments and in the folder that takes the program's output.
TEST(RunCli, AwkwardPathsReachTheProgramAsTheyAre) {
  const TempFolder temp;
  // Quotes, a backslash and a double quote cannot be in a Windows name.
#ifdef _WIN32
  const std::filesystem::path scratch = temp.Subfolder("it's $HOME `here` %PATH%");
#else
  const std::filesystem::path scratch = temp.Subfolder("it's \"$HOME\" \\ `here`");
#endif
  const std::filesystem::path missing = scratch / "the set's 'folder'";
  const CliRun run = RunCli("--yes list " + ShellQuoted(missing), scratch);
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_THAT(run.err, ::testing::HasSubstr("Not a folder: " + Utf8Of(missing)));
}

// A folder name beyond ASCII (and beyond the Windows code page) reaches the
// program and comes back in its messages as UTF-8.
TEST(RunCli, AFolderNameBeyondAsciiSurvivesTheCommandLine) {
  const TempFolder temp;
  const std::filesystem::path folder = temp.Subfolder(PathFromUtf8("Ünïcødé Spiele Ω"));
  const std::filesystem::path missing = folder / PathFromUtf8("bigfile ĳ");
  const CliRun run = RunCli("--yes list " + ShellQuoted(missing), folder);
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_THAT(run.err, ::testing::HasSubstr("Not a folder: " + Utf8Of(missing)));
  EXPECT_THAT(run.err, ::testing::HasSubstr("Ünïcødé Spiele Ω"));
}

}  // namespace
}  // namespace sarkvane::testing
