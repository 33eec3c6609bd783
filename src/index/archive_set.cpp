#include "index/archive_set.h"

#include <cstdio>
#include <string>

namespace sarkvane {

std::filesystem::path ArchivePathOf(const std::filesystem::path& folder) {
  return folder / "bigfile.000";
}

std::filesystem::path partPath(const std::filesystem::path& archivePath, std::int32_t n) {
  char digits[16];
  std::snprintf(digits, sizeof digits, ".%03d", static_cast<int>(n));
  return std::filesystem::path(archivePath).replace_extension(digits);
}

std::filesystem::path cachePath(const std::filesystem::path& archivePath) {
  return std::filesystem::path(archivePath).replace_extension(".cache");
}

bool IsDxtFamily(const FormatBytes& formatBytes) {
  return formatBytes[0] == 'D' && formatBytes[1] == 'X' && formatBytes[2] == 'T';
}

bool IsDxtFamily(std::string_view type) { return type.substr(0, 3) == "DXT"; }

FixedText<10> MakeListName(std::int32_t recordNumber, const FormatBytes& formatBytes,
                           std::int32_t format) {
  const char* extension = ".raw";
  if (IsDxtFamily(formatBytes)) {
    extension = ".dds";
  } else if (format == 24) {
    extension = ".shp";
  } else if (format == 21) {
    extension = ".tga";
  }
  return FixedText<10>(std::to_string(static_cast<std::uint32_t>(recordNumber)) + extension);
}

FixedText<4> MakeTypeText(const FormatBytes& formatBytes) {
  std::string kept;
  for (char c : formatBytes) {
    if (c != '\0') kept += c;
  }
  return FixedText<4>(kept);
}

}  // namespace sarkvane
