// The texts that opening an archive set shows in Label1 to Label3 while it
// scans or loads: "Percent", "Library" and "Found", each over its number.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace sarkvane {

// Label1: the percentage as at least three digits, zero-filled.
inline std::string PercentLabel(int percent) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%03d", percent);
  return "Percent\r\n " + std::string(digits) + "%";
}

// Label2: the part being read and the number of the last part.
inline std::string LibraryLabel(std::int32_t part, std::int32_t lastPart) {
  return "Library\r\n " + std::to_string(part) + " / " + std::to_string(lastPart);
}

// Label3: the number of records found so far.
inline std::string FoundLabel(std::int32_t count) { return "Found\r\n " + std::to_string(count); }

// 100 / length * position in double precision, to the nearest whole number, halves up.
inline int ScanPercent(std::uint64_t position, std::uint64_t length) {
  return static_cast<int>(
      std::floor(100.0 / static_cast<double>(length) * static_cast<double>(position) + 0.5));
}

}  // namespace sarkvane
