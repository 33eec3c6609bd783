#include "support/cli_runner.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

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

CliOnTerminal::CliOnTerminal(const std::vector<std::string>& arguments,
                             const std::filesystem::path& scratchFolder,
                             const CliEnvironment& environment) {
  terminal_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal_ < 0 || ::grantpt(terminal_) != 0 || ::unlockpt(terminal_) != 0) {
    throw std::runtime_error(std::string("no pseudo-terminal: ") + std::strerror(errno));
  }
  const std::string terminalName = ::ptsname(terminal_);
  const std::string out = (scratchFolder / "stdout").string();
  std::vector<std::string> words = {SARKVANE_CLI_PATH};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Started as an interactive shell starts a command: the signals at their
    // defaults, whatever this process ignores or blocks.
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
      ::signal(signalNumber, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::setsid();  // a session of its own: the terminal opened next becomes its controlling one
    const int terminal = ::open(terminalName.c_str(), O_RDWR);
    const int stdoutFile = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (terminal < 0 || stdoutFile < 0) ::_exit(127);
    ::dup2(terminal, STDIN_FILENO);
    ::dup2(stdoutFile, STDOUT_FILENO);
    ::dup2(terminal, STDERR_FILENO);
    for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
}

CliOnTerminal::~CliOnTerminal() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    WaitForEnd();
  }
  ::close(terminal_);
}

bool CliOnTerminal::WaitForOutput(std::string_view text) {
  char buffer[256];
  while (output_.find(text) == std::string::npos) {
    const ssize_t got = ::read(terminal_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;  // EIO: no process holds the terminal any more
    output_.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

void CliOnTerminal::Type(std::string_view text) {
  while (!text.empty()) {
    const ssize_t put = ::write(terminal_, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) throw std::runtime_error(std::string("cannot type: ") + std::strerror(errno));
    text.remove_prefix(static_cast<std::size_t>(put));
  }
}

void CliOnTerminal::Signal(int signalNumber) { ::kill(pid_, signalNumber); }

int CliOnTerminal::WaitForEnd() {
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return status;
}

}  // namespace sarkvane::testing
