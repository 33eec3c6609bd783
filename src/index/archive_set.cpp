/*
 * Turns the path of part 000 into the other paths of its set, and a record's format fields into
 * the texts it is listed under. The paths are computed from the stored path alone, without
 * touching the disk. Opening a part for writing builds on them and is the one step here that looks
 * at the files.
 */
#include "index/archive_set.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>

#include "common/utf8_path.h"

namespace sarkvane {

std::filesystem::path ArchivePathOf(const std::filesystem::path& folder) {
  return folder / "bigfile.000";
}

std::filesystem::path ArchiveSetPaths::folder() const { return FolderOf(archive_); }

std::filesystem::path ArchiveSetPaths::part(std::int32_t n) const {
  char digits[16];
  // Three is the least width, not the most: part 7 gives ".007" and part 1000 gives ".1000".
  // Sixteen characters hold any 32-bit number.
  std::snprintf(digits, sizeof digits, ".%03d", static_cast<int>(n));
  return std::filesystem::path(archive_).replace_extension(digits);
}

std::filesystem::path ArchiveSetPaths::cache() const {
  return std::filesystem::path(archive_).replace_extension(".cache");
}

std::string ArchiveSetPaths::cacheTemporaryPrefix() const {
  // The closing dot keeps the cache itself from matching its temporaries' prefix.
  return Utf8Of(cache().filename()) + ".";
}

std::filesystem::path ArchiveSetPaths::journal() const {
  return std::filesystem::path(archive_).replace_extension(".journal");
}

std::filesystem::path ArchiveSetPaths::originals() const { return folder() / kOriginalsFolderName; }

std::filesystem::path ArchiveSetPaths::keptOriginal(std::int32_t recordNumber) const {
  return originals() / (std::to_string(recordNumber) + std::string(kOriginalExtension));
}

std::filesystem::path ArchiveSetPaths::originalState(std::int32_t recordNumber) const {
  return originals() / (std::to_string(recordNumber) + std::string(kStateExtension));
}

std::unique_ptr<RandomAccessFile> OpenPartForWriting(const std::filesystem::path& archivePath,
                                                     std::int32_t n) {
  const std::filesystem::path path = ArchiveSetPaths(archivePath).part(n);
  // Tested before the open, which would follow the link to its target.
  if (IsSymbolicLink(path)) {
    throw FileError(Utf8Of(path.filename()) +
                    " is a link; a part is written only as a real file in the set's folder, "
                    "never through a link. Put a copy of the file in place of the link to "
                    "change it");
  }
  return OpenFile(path, OpenMode::kReadWrite);
}

bool IsDxtFamily(const FormatBytes& formatBytes) {
  return formatBytes[0] == 'D' && formatBytes[1] == 'X' && formatBytes[2] == 'T';
}

bool IsDxtFamily(std::string_view type) { return type.substr(0, 3) == "DXT"; }

FixedText<10> MakeListName(std::int32_t recordNumber, const FormatBytes& formatBytes,
                           std::int32_t format) {
  const char* extension = ".raw";
  // The format bytes win over the number: a DXT record with format 21 is still listed as ".dds".
  if (IsDxtFamily(formatBytes)) {
    extension = ".dds";
  } else if (format == 24) {
    extension = ".shp";
  } else if (format == 21) {
    extension = ".tga";
  }
  // Built in place: the scan names one record per resource it finds.
  char text[24];
  // An unsigned 32-bit number has at most ten digits, so the conversion cannot run out of room;
  // record 12 of a DXT kind becomes "12.dds".
  char* end = std::to_chars(text, text + 10, static_cast<std::uint32_t>(recordNumber)).ptr;
  end = std::copy_n(extension, 4, end);
  return FixedText<10>(std::string_view(text, static_cast<std::size_t>(end - text)));
}

FixedText<4> MakeTypeText(const FormatBytes& formatBytes) {
  char kept[4];
  std::size_t keptCount = 0;
  for (char c : formatBytes) {
    // Zeros are dropped wherever they stand, so 'A', 0, 'B', 0 keeps "AB".
    if (c != '\0') kept[keptCount++] = c;
  }
  return FixedText<4>(std::string_view(kept, keptCount));
}

}  // namespace sarkvane
