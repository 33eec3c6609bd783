#include "support/cli_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace sarkvane::testing {
namespace {

// The shell sees quotes, spaces, $ and backslashes in paths as plain text, in
// the arguments and in the folder that takes the program's output.
TEST(RunCli, AwkwardPathsReachTheProgramAsTheyAre) {
  const TempFolder temp;
  const std::filesystem::path scratch = temp.Subfolder("it's \"$HOME\" \\ `here`");
  const std::filesystem::path missing = scratch / "the set's 'folder'";
  const CliRun run = RunCli("--yes list " + ShellQuoted(missing), scratch);
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_THAT(run.err, ::testing::HasSubstr("Not a folder: " + missing.string()));
}

}  // namespace
}  // namespace sarkvane::testing
