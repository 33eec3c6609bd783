/*
 * Starts the command-line program as a separate process and gives its exit code and output to the
 * tests, with one implementation for Windows and one for POSIX. RunCli blocks until the program
 * has ended: stdout and stderr go to two files in the scratch folder, which are read back only
 * afterwards. CliOnTerminal, on POSIX alone, leaves the program running on a pseudo-terminal, so a
 * test can alternate between waiting for text and typing or signalling, and then collect the wait
 * status. Variables reach the child by a temporary change of this process on Windows, as a prefix
 * of the shell command in the POSIX RunCli, and through execve on the terminal.
 */
#include "support/cli_runner.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#endif

#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "common/utf8_path.h"
#include "support/test_files.h"

namespace sarkvane::testing {

#ifdef _WIN32

namespace {

std::wstring Wide(std::string_view utf8) {
  // MultiByteToWideChar rejects a length of zero, so empty text is answered here. The first call
  // below only measures; since it is given an explicit length, the size it returns counts no
  // terminating null.
  if (utf8.empty()) return {};
  const int size =
      ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}

HANDLE Inheritable(const std::filesystem::path& path, DWORD access, DWORD disposition) {
  // The TRUE makes the handle inheritable, without which the child could not use it as a standard
  // stream. The caller closes it.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE handle = ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      &inherit, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path.string());
  return handle;
}

// Sets variables in this process for as long as it lives (a child started
// meanwhile inherits them), and puts the old values back.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(const CliEnvironment& variables) {
    for (const auto& [name, value] : variables) {
      // Programs on Windows find their temporary folder through TMP and TEMP.
      if (name == "TMPDIR") {
        Set(L"TMP", value);
        Set(L"TEMP", value);
      }
      Set(Wide(name), value);
    }
  }
  ~ScopedEnvironment() {
    // Newest first, so that a name set twice ends at its oldest value: with X at "a", then set to
    // "1" and "2", the saved values are "a" and "1", and "a" is put back last. An entry without a
    // value removes the variable.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      ::SetEnvironmentVariableW(it->first.c_str(), it->second ? it->second->c_str() : nullptr);
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  void Set(const std::wstring& name, const std::string& value) {
    wchar_t old[32768];
    const DWORD length = ::GetEnvironmentVariableW(name.c_str(), old, 32768);
    saved_.emplace_back(
        name, length > 0 && length < 32768 ? std::optional<std::wstring>(old) : std::nullopt);
    ::SetEnvironmentVariableW(name.c_str(), Wide(value).c_str());
  }
  std::vector<std::pair<std::wstring, std::optional<std::wstring>>> saved_;
};

}  // namespace

// Quoted as the programs' start-up code splits a command line: backslashes
// count only before a quote.
std::string ShellQuoted(const std::filesystem::path& text) {
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (const char c : Utf8Of(text)) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are held back until the next character shows what they mean. One before a quote
    // becomes 1 * 2 + 1 = 3: two that read as one backslash, and a third that escapes the quote.
    // Before other characters they are written unchanged.
    if (c == '"') backslashes = backslashes * 2 + 1;
    quoted.append(backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  // The closing quote follows, so trailing backslashes are doubled; otherwise a path ending in one
  // would escape that quote and run on into the arguments.
  quoted.append(backslashes * 2, '\\');
  return quoted + "\"";
}

CliRun RunCli(std::string_view arguments, const std::filesystem::path& scratchFolder,
              const CliEnvironment& environment, CliProgram /*program*/) {
  const std::filesystem::path out = scratchFolder / "stdout", err = scratchFolder / "stderr";
  // Kept in a variable of its own because CreateProcessW may write to the command line it is
  // given.
  std::wstring command =
      Wide(ShellQuoted(std::filesystem::path(SARKVANE_CLI_PATH)) + " " + std::string(arguments));
  CliRun run;
  {
    // The child gets a copy of this process's environment, as CreateProcessW is passed none. The
    // block ends after the wait, and the old values return there.
    const ScopedEnvironment variables(environment);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = Inheritable("NUL", GENERIC_READ, OPEN_EXISTING);
    startup.hStdOutput = Inheritable(out, GENERIC_WRITE, CREATE_ALWAYS);
    startup.hStdError = Inheritable(err, GENERIC_WRITE, CREATE_ALWAYS);
    PROCESS_INFORMATION process{};
    const bool started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0,
                                          nullptr, nullptr, &startup, &process);
    // The child has its own inherited copies, so these are closed whether or not it started. If it
    // did not, exitCode stays -1.
    for (const HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
      ::CloseHandle(handle);
    }
    if (started) {
      ::WaitForSingleObject(process.hProcess, INFINITE);
      DWORD code = 0;
      if (::GetExitCodeProcess(process.hProcess, &code)) run.exitCode = static_cast<int>(code);
      ::CloseHandle(process.hProcess);
      ::CloseHandle(process.hThread);
    }
  }
  run.out = std::string(AsChars(ReadFileBytes(out)));
  run.err = std::string(AsChars(ReadFileBytes(err)));
  return run;
}

#else

namespace {

// strerror's text without its buffer shared between threads. strerror_r comes
// in two kinds: the GNU one returns the text, the POSIX one fills the buffer.
[[maybe_unused]] const char* ErrorText(int result, const char* buffer) {
  return result == 0 ? buffer : "Unknown error";
}
[[maybe_unused]] const char* ErrorText(const char* text, const char* /*buffer*/) { return text; }
std::string ErrnoText(int error) {
  char buffer[256] = {};
  // The return type of strerror_r, int or char*, selects the ErrorText overload, so the other one
  // goes unused.
  return ErrorText(strerror_r(error, buffer, sizeof buffer), buffer);
}

// This process's environment as NAME=VALUE entries, with the variables given
// set in it.
std::vector<std::string> EnvironmentWith(const CliEnvironment& variables) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    // The '=' must follow the name directly: HOME drops "HOME=/a" but keeps "HOMEDIR=/b".
    // Inherited entries are dropped because a second entry of the same name would leave it open
    // which one the program finds.
    const bool replaced = std::any_of(variables.begin(), variables.end(), [&](const auto& v) {
      return text.size() > v.first.size() && text.substr(0, v.first.size()) == v.first &&
             text[v.first.size()] == '=';
    });
    if (!replaced) entries.emplace_back(text);
  }
  for (const auto& [name, value] : variables) entries.emplace_back(name).append("=").append(value);
  return entries;
}

}  // namespace

std::string ShellQuoted(const std::filesystem::path& text) {
  std::string quoted = "'";
  for (const char c : Utf8Of(text)) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the string is closed, an escaped quote
      // added and the string reopened: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

CliRun RunCli(std::string_view arguments, const std::filesystem::path& scratchFolder,
              const CliEnvironment& environment, CliProgram program) {
  const std::filesystem::path out = scratchFolder / "stdout", err = scratchFolder / "stderr";
  std::string command;
  // Assignments in front of a command apply to that command alone. Only the value is quoted, so
  // each name must be a valid shell variable name.
  for (const auto& [name, value] : environment) command += name + "=" + ShellQuoted(value) + " ";
  const char* path =
      program == CliProgram::kWithTestHooks ? SARKVANE_TEST_HOOKS_CLI_PATH : SARKVANE_CLI_PATH;
  command += ShellQuoted(path) + " " + std::string(arguments) + " </dev/null >" + ShellQuoted(out) +
             " 2>" + ShellQuoted(err);
  // The shell's own handling of signals and its wait are what a user's would be.
  const int status = std::system(command.c_str());  // NOLINT(concurrency-mt-unsafe)
  CliRun run;
  // A status of -1 means system itself failed. A shell that cannot find the program exits normally
  // with 127, which is therefore reported as an exit code.
  if (status != -1 && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  run.out = std::string(AsChars(ReadFileBytes(out)));
  run.err = std::string(AsChars(ReadFileBytes(err)));
  return run;
}

CliOnTerminal::CliOnTerminal(const std::vector<std::string>& arguments,
                             const std::filesystem::path& scratchFolder,
                             const CliEnvironment& environment) {
  // O_NOCTTY keeps the terminal from becoming this process's own, and O_CLOEXEC keeps the master
  // side out of the program started below.
  terminal_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal_ < 0 || ::grantpt(terminal_) != 0 || ::unlockpt(terminal_) != 0) {
    throw std::runtime_error("no pseudo-terminal: " + ErrnoText(errno));
  }
  char terminalName[256] = {};
  if (::ptsname_r(terminal_, terminalName, sizeof terminalName) != 0) {
    throw std::runtime_error("no pseudo-terminal name: " + ErrnoText(errno));
  }
  const std::string out = (scratchFolder / "stdout").string();
  std::vector<std::string> words = {SARKVANE_CLI_PATH};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  // The pointers lead into the strings of words, which must stay unchanged until execve; the same
  // holds for variables and envp.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // The child's environment is made here: between fork and exec a child of a
  // process with threads may only call what is async-signal-safe, which
  // setenv (it allocates) is not.
  std::vector<std::string> variables = EnvironmentWith(environment);
  std::vector<char*> envp;
  envp.reserve(variables.size() + 1);
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Started as an interactive shell starts a command: the signals at their
    // defaults, whatever this process ignores or blocks.
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
      ::sigaction(signalNumber, &byDefault, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
    ::setsid();  // a session of its own: the terminal opened next becomes its controlling one
    const int terminal = ::open(terminalName, O_RDWR);
    const int stdoutFile = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // _exit skips the exit handlers and stdio buffers copied from the parent, which would
    // otherwise run or be written twice.
    if (terminal < 0 || stdoutFile < 0) ::_exit(127);
    ::dup2(terminal, STDIN_FILENO);
    ::dup2(stdoutFile, STDOUT_FILENO);
    ::dup2(terminal, STDERR_FILENO);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
}

CliOnTerminal::~CliOnTerminal() {
  // WaitForEnd resets pid_, so a program already reaped is not signalled again under a number that
  // may since belong to another process.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    WaitForEnd();
  }
  ::close(terminal_);
}

bool CliOnTerminal::WaitForOutput(std::string_view text) {
  char buffer[256];
  // The search covers everything read so far, so text split between two reads is found, and text
  // seen by an earlier call matches at once without reading. Otherwise read blocks with no time
  // limit.
  while (output_.find(text) == std::string::npos) {
    const ssize_t got = ::read(terminal_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;  // EIO: no process holds the terminal any more
    output_.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

void CliOnTerminal::Type(std::string_view text) {
  // A write may take only part of the text, so the rest is sent in further rounds. No line end is
  // added; the caller includes it.
  while (!text.empty()) {
    const ssize_t put = ::write(terminal_, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) throw std::runtime_error("cannot type: " + ErrnoText(errno));
    text.remove_prefix(static_cast<std::size_t>(put));
  }
}

// Call it before WaitForEnd, after which pid_ no longer names the program.
void CliOnTerminal::Signal(int signalNumber) { ::kill(pid_, signalNumber); }

// The result is the raw wait status, to be taken apart with WIFEXITED, WTERMSIG and the like, not
// an exit code.
int CliOnTerminal::WaitForEnd() {
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return status;
}

#endif

}  // namespace sarkvane::testing
