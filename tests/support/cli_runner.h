// Runs sarkvane-cli as a program, the way scripts and CI run it, and captures
// what it said.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sarkvane::testing {

struct CliRun {
  int exitCode = -1;  // -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// Variables set for the program alone, as name and value.
using CliEnvironment = std::vector<std::pair<std::string, std::string>>;

// A path (or any text) in single quotes for the shell, each quote inside it
// written as '\''.
std::string ShellQuoted(const std::filesystem::path& text);

// Runs the program with `arguments` (quoted by the caller where they need it)
// and stdin from /dev/null, so no question can be answered on a terminal.
// Its stdout and stderr go through the files "stdout" and "stderr" in
// scratchFolder.
CliRun RunCli(std::string_view arguments, const std::filesystem::path& scratchFolder,
              const CliEnvironment& environment = {});

}  // namespace sarkvane::testing
