// Whole files read and written for tests with the standard streams, apart from
// the file layer under test, a folder's listing and contents, and the four
// format bytes of a resource header.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>
#include <string>

#include "common/bytes.h"
#include "index/archive_set.h"

// Symbolic links: Windows makes them only for holders of a privilege, and the
// C++ library of the mingw build cannot make them at all. Tests of what a link
// does are POSIX tests; hard links are tested everywhere.
#ifdef _WIN32
inline constexpr bool kCanMakeSymbolicLinks = false;
#define SARKVANE_SKIP_WITHOUT_SYMBOLIC_LINKS() \
  GTEST_SKIP() << "no symbolic links for this program on Windows"
#else
inline constexpr bool kCanMakeSymbolicLinks = true;
#define SARKVANE_SKIP_WITHOUT_SYMBOLIC_LINKS() static_cast<void>(0)
#endif

namespace sarkvane::testing {

// Throws when the file cannot be opened, so that a missing file fails the test
// loudly instead of reading as empty.
inline Bytes ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path.string() + " for reading");
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  const ByteSpan bytes = AsBytes(text);
  return Bytes(bytes.begin(), bytes.end());
}

inline void WriteFileBytes(const std::filesystem::path& path, ByteSpan bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(AsChars(bytes).data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The names of what lies directly in a folder.
inline std::set<std::string> FileNames(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Every regular file in folder with its bytes, to show that nothing in it
// changed; links, FIFOs and folders are not read.
inline std::map<std::string, Bytes> FolderContents(const std::filesystem::path& folder) {
  std::map<std::string, Bytes> contents;
  for (const std::string& name : FileNames(folder)) {
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(folder / name))) {
      contents[name] = ReadFileBytes(folder / name);
    }
  }
  return contents;
}

// A numeric format code as it is stored: little-endian, in the type bytes.
inline FormatBytes FormatCode(std::int32_t code) {
  return {static_cast<char>(code), static_cast<char>(code >> 8), static_cast<char>(code >> 16),
          static_cast<char>(code >> 24)};
}
inline FormatBytes FourCc(const char (&text)[5]) { return {text[0], text[1], text[2], text[3]}; }

}  // namespace sarkvane::testing
