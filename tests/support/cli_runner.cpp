#include "support/cli_runner.h"

#include <sys/wait.h>

#include <cstdlib>

#include "support/test_files.h"

namespace sarkvane::testing {

std::string ShellQuoted(const std::filesystem::path& text) {
  std::string quoted = "'";
  for (const char c : text.string()) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

CliRun RunCli(std::string_view arguments, const std::filesystem::path& scratchFolder,
              const CliEnvironment& environment) {
  const std::filesystem::path out = scratchFolder / "stdout", err = scratchFolder / "stderr";
  std::string command;
  for (const auto& [name, value] : environment) command += name + "=" + ShellQuoted(value) + " ";
  command += ShellQuoted(SARKVANE_CLI_PATH) + " " + std::string(arguments) +
             " </dev/null >" + ShellQuoted(out) + " 2>" + ShellQuoted(err);
  const int status = std::system(command.c_str());
  CliRun run;
  if (status != -1 && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  run.out = std::string(AsChars(ReadFileBytes(out)));
  run.err = std::string(AsChars(ReadFileBytes(err)));
  return run;
}

}  // namespace sarkvane::testing
