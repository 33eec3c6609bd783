// Console services on Windows.
#include <fcntl.h>
#include <io.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <iostream>

#include "common/console.h"
#include "common/platform/win32_text.h"
#include "common/whole_characters.h"

namespace sarkvane {

bool IsTerminal(StandardStream stream) {
  const DWORD which = stream == StandardStream::kInput    ? STD_INPUT_HANDLE
                      : stream == StandardStream::kOutput ? STD_OUTPUT_HANDLE
                                                          : STD_ERROR_HANDLE;
  const HANDLE handle = ::GetStdHandle(which);
  // NUL is a character device too; only a console has a console mode.
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         ::GetFileType(handle) == FILE_TYPE_CHAR && ::GetConsoleMode(handle, &mode);
}

void UseBinaryStandardStreams() {
  std::fflush(stdout);
  std::fflush(stderr);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

namespace {

// Points STREAM at the console behind HANDLE, in UTF-16. The buffer lives as
// long as the process: the streams are flushed after every static object is
// gone.
void WriteToConsole(std::ostream& stream, HANDLE handle) {
  stream.flush();
  // The progress line moves the cursor with terminal sequences, which a
  // console interprets only when asked to (a console too old to know them
  // says no, and shows them as they are).
  DWORD mode = 0;
  if (::GetConsoleMode(handle, &mode)) {
    ::SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  }
  auto* buffer = new WholeCharacterBuffer([handle](std::string_view text) {
    const std::wstring wide = platform::WideFromUtf8(text);
    DWORD written = 0;
    ::WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
  });
  stream.rdbuf(buffer);
}

}  // namespace

void ShowUtf8OnConsoles() {
  if (IsTerminal(StandardStream::kOutput)) {
    WriteToConsole(std::cout, ::GetStdHandle(STD_OUTPUT_HANDLE));
  }
  if (IsTerminal(StandardStream::kError)) {
    WriteToConsole(std::cerr, ::GetStdHandle(STD_ERROR_HANDLE));
  }
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  // argv holds the arguments in the system's code page, which may not hold
  // every character of a path: the wide command line holds them all.
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(platform::Utf8FromWide(wide[i]));
  ::LocalFree(wide);
  return arguments;
}

}  // namespace sarkvane
