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

// The program RunCli starts: sarkvane-cli as it ships, or the same sources
// under a main with test hooks (killable_cli_main.cpp), whose variables the
// environment then sets. Windows builds have no such program: there the
// shipped one runs, and the hooks' variables do nothing.
enum class CliProgram { kShipped, kWithTestHooks };

// A path (or any text) quoted for the command line: on POSIX in single quotes
// for the shell, each quote inside it written as '\''; on Windows in double
// quotes as the programs' start-up code splits a command line.
std::string ShellQuoted(const std::filesystem::path& text);

// Runs the program with `arguments` (quoted by the caller where they need it)
// and stdin from the null device, so no question can be answered on a terminal.
// Its stdout and stderr go through the files "stdout" and "stderr" in
// scratchFolder.
CliRun RunCli(std::string_view arguments, const std::filesystem::path& scratchFolder,
              const CliEnvironment& environment = {}, CliProgram program = CliProgram::kShipped);

#ifndef _WIN32
// sarkvane-cli started with its stdin and stderr on a new pseudo-terminal of
// which it is the controlling process, so that it asks its questions there and
// waits for an answer; stdout goes to the file "stdout" in scratchFolder. The
// destructor kills and reaps the program if it still runs.
class CliOnTerminal {
 public:
  CliOnTerminal(const std::vector<std::string>& arguments,
                const std::filesystem::path& scratchFolder, const CliEnvironment& environment = {});
  ~CliOnTerminal();
  CliOnTerminal(const CliOnTerminal&) = delete;
  CliOnTerminal& operator=(const CliOnTerminal&) = delete;

  // Reads what the program writes on the terminal until it has written text;
  // false when it let go of the terminal (ended) before.
  bool WaitForOutput(std::string_view text);
  const std::string& terminalOutput() const { return output_; }

  // Types text on the terminal, as its user would.
  void Type(std::string_view text);
  void Signal(int signalNumber);
  // Waits for the program to end and returns its wait status.
  int WaitForEnd();

 private:
  int pid_ = -1;
  int terminal_ = -1;  // the pseudo-terminal's master side
  std::string output_;
};
#endif

}  // namespace sarkvane::testing
