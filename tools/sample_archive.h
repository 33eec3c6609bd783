// Writes a small, deterministic demo archive set (bigfile.000 to bigfile.002)
// with real pictures in every texture format the program handles, laid out so
// that the 2048-byte chunk search finds some resources and misses others.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sarkvane::sample {

struct SampleEntry {
  std::string description;
  int part;                    // n of bigfile.00n
  std::int64_t magicOffset;    // 0-based offset of "PCD9" in its part
  bool findable;               // false when the 2048-byte chunk search misses it
  std::array<char, 4> format;  // header bytes 0-3: "DXT1" or e.g. {21, 0, 0, 0}
  int width, height;
  int mipLevels;        // header byte 19 holds mipLevels - 1
  std::int32_t length;  // pixel-data length, header bytes 4-7
};

// Creates `folder` if needed, (over)writes bigfile.000, bigfile.001 and
// bigfile.002 in it and returns the entries written, in file order (part 0
// by rising offset, then part 1, then part 2). No other file in the folder is
// touched. Throws std::runtime_error when a file cannot be written.
std::vector<SampleEntry> WriteSampleArchive(const std::filesystem::path& folder);

}  // namespace sarkvane::sample
