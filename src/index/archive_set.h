// Paths of the archive set and the names the records are listed under.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "common/bytes.h"
#include "common/file_io.h"
#include "index/texture_record.h"

namespace sarkvane {

// The folder joined with "bigfile.000": what every operation on the set receives.
std::filesystem::path ArchivePathOf(const std::filesystem::path& folder);

inline constexpr std::string_view kOriginalsFolderName = "sarkvane-originals";
inline constexpr std::string_view kOriginalExtension = ".original";
inline constexpr std::string_view kStateExtension = ".state";

// Every file of the set whose part 000 is archive(), by its name beside the
// parts: the only place that names them.
class ArchiveSetPaths {
 public:
  explicit ArchiveSetPaths(std::filesystem::path archivePath) : archive_(std::move(archivePath)) {}

  // Part 000, "bigfile.000": what every operation on the set receives.
  const std::filesystem::path& archive() const { return archive_; }
  std::filesystem::path folder() const;
  // Part n: the extension replaced by n, at least three digits, zero-filled.
  std::filesystem::path part(std::int32_t n) const;
  // "bigfile.cache", and what the names of its temporaries begin with
  // ("bigfile.cache.", then OutputFile's random suffix).
  std::filesystem::path cache() const;
  std::string cacheTemporaryPrefix() const;
  // "bigfile.journal": a replacement's rollback journal.
  std::filesystem::path journal() const;
  // "sarkvane-originals/" beside the parts, and a kept original's two files there.
  std::filesystem::path originals() const;
  std::filesystem::path keptOriginal(std::int32_t recordNumber) const;
  std::filesystem::path originalState(std::int32_t recordNumber) const;
  // The file the set's lock is taken on: part 000, which every set has.
  const std::filesystem::path& lock() const { return archive_; }

 private:
  std::filesystem::path archive_;
};

// Part n opened for writing. A part that is a link is refused (FileError):
// a journal is rolled back only into a real file of the set, so a write that
// went through a link could never be undone after a crash.
std::unique_ptr<RandomAccessFile> OpenPartForWriting(const std::filesystem::path& archivePath,
                                                     std::int32_t n);

// True when the first three format bytes are "DXT" (case-sensitive).
bool IsDxtFamily(const FormatBytes& formatBytes);
bool IsDxtFamily(std::string_view type);

// Record number in decimal and the extension of the record's kind, in ten characters.
FixedText<10> MakeListName(std::int32_t recordNumber, const FormatBytes& formatBytes,
                           std::int32_t format);

// The four format bytes with every zero byte removed, filled to four with spaces.
FixedText<4> MakeTypeText(const FormatBytes& formatBytes);

}  // namespace sarkvane
