// Paths to and from UTF-8 text. A path made from a plain std::string is read in
// the system's code page on Windows, which cannot hold every name; these read
// and write UTF-8 on every system (on POSIX the bytes are the same).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace sarkvane {

inline std::filesystem::path PathFromUtf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string Utf8Of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace sarkvane
