// Paths of the archive set and the names the records are listed under.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>

#include "common/bytes.h"
#include "common/file_io.h"
#include "index/texture_record.h"

namespace sarkvane {

// The folder joined with "bigfile.000": what every operation on the set receives.
std::filesystem::path ArchivePathOf(const std::filesystem::path& folder);

// archivePath with its extension replaced by n, at least three digits, zero-filled.
std::filesystem::path partPath(const std::filesystem::path& archivePath, std::int32_t n);

// Part n opened for writing. A part that is a link is refused (FileError):
// a journal is rolled back only into a real file of the set, so a write that
// went through a link could never be undone after a crash.
std::unique_ptr<RandomAccessFile> OpenPartForWriting(const std::filesystem::path& archivePath,
                                                     std::int32_t n);

// archivePath with its extension replaced by "cache".
std::filesystem::path cachePath(const std::filesystem::path& archivePath);

// True when the first three format bytes are "DXT" (case-sensitive).
bool IsDxtFamily(const FormatBytes& formatBytes);
bool IsDxtFamily(std::string_view type);

// Record number in decimal and the extension of the record's kind, in ten characters.
FixedText<10> MakeListName(std::int32_t recordNumber, const FormatBytes& formatBytes,
                           std::int32_t format);

// The four format bytes with every zero byte removed, filled to four with spaces.
FixedText<4> MakeTypeText(const FormatBytes& formatBytes);

}  // namespace sarkvane
