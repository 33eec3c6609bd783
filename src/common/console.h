// The few things a console program asks of its platform: whether a standard
// stream is a terminal, bytes out as written, text on a console shown right,
// and its arguments as UTF-8.
#pragma once

#include <string>
#include <vector>

namespace sarkvane {

enum class StandardStream { kInput, kOutput, kError };

// True when the stream is an interactive terminal (a console on Windows), not
// a file, a pipe or the null device.
bool IsTerminal(StandardStream stream);

// From now on standard output and error carry the bytes the program writes:
// on Windows "\n" is no longer turned into "\r\n", so what a command prints is
// the same on every system.
void UseBinaryStandardStreams();

// From now on what the program writes to std::cout and std::cerr reaches a
// console as the characters its UTF-8 bytes spell: on Windows a console would
// read the bytes in its own code page, so text for one goes as UTF-16. Files
// and pipes still get the bytes as written.
void ShowUtf8OnConsoles();

// The program's arguments, UTF-8 encoded whatever the system's code page, so
// that a folder named "Ünïcødé Spiele" reaches the program intact. argc and
// argv are main's.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

}  // namespace sarkvane
