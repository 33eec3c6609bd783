// Console services on POSIX systems: arguments already are UTF-8 bytes and
// output is never translated.
#include <unistd.h>

#include "common/console.h"

namespace sarkvane {

bool IsTerminal(StandardStream stream) {
  const int fd = stream == StandardStream::kInput    ? STDIN_FILENO
                 : stream == StandardStream::kOutput ? STDOUT_FILENO
                                                     : STDERR_FILENO;
  return ::isatty(fd) != 0;
}

void UseBinaryStandardStreams() {}

// A terminal reads the UTF-8 bytes as they are.
void ShowUtf8OnConsoles() {}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace sarkvane
