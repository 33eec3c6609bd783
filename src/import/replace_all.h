// A folder of the user's files written back at once: every file whose name
// without its extension is a list name without its extension replaces that
// texture, as REPLACE would. Every file is read and checked, and every
// question asked, before the first write; then the textures are written one
// by one under one lock, each through the journal, so that a crash leaves each
// of them old or new and the originals store right for every one written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "index/texture_record.h"
#include "index/window_services.h"

namespace sarkvane {

struct FolderLine {
  std::string files;              // the file name, or the names of the files that clash
  std::int32_t recordNumber = 0;  // 0 for a file that names no texture
  bool written = false;           // in a dry run: would be written
  bool heldAlready = false;       // the texture holds this picture already: nothing to write
  std::string text;               // "Done." or why not
};

struct FolderReport {
  std::vector<FolderLine> lines;  // the textures in record order, then the names of none
  int written = 0;
  std::string summary;
  bool stopped = false;  // a yield said to stop while the sources were read: nothing was written
  int heldAlready = 0;
  bool allWent() const {
    return !lines.empty() && written + heldAlready == static_cast<int>(lines.size());
  }
};

// Which file goes to which texture, before anything is read for the write: one
// line of the report per file or clash, and the files still to be written.
struct MatchedFile {
  std::size_t line = 0;  // its line in lines
  std::int32_t recordNumber = 0;
  std::filesystem::path path;
};
struct FolderMatch {
  std::vector<FolderLine> lines;
  std::vector<MatchedFile> files;
  // True when every line stands for a texture, found or not (a pack's lines);
  // false when only lines with a record number do (a folder matched by name).
  bool everyLineATexture = false;
};

// Checked sources wait for their writes in memory up to this many bytes; past
// it, a source is checked and let go, and read again for its write, which it
// only gets when it reads the same as when it was checked.
inline constexpr std::uint64_t kFolderBytesHeld = std::uint64_t{256} << 20;

// A folder that holds a pack's manifest (pack_manifest.h) is matched by the
// originals' hashes (pack_match.h); any other folder by name, as below.
//
// The smaller-size question goes to services per file ("12.dds: File is 100
// bytes smaller, continue?"), and so does the question of a DDS file whose
// levels or format differ from its texture's, unless encode (as
// ReplaceOptions::encode); a dry run asks nothing and writes nothing. Hidden
// files (names beginning with a dot) and folders in inputFolder are passed over.
FolderReport ReplaceFromFolder(TextureIndex& index, const std::filesystem::path& archivePath,
                               const std::filesystem::path& inputFolder, bool dryRun,
                               WindowServices& services,
                               std::uint64_t holdAtMost = kFolderBytesHeld, bool encode = false);

// Writes the files of a match as ReplaceFromFolder does; folderName is for the summary.
FolderReport ReplaceMatched(TextureIndex& index, const std::filesystem::path& archivePath,
                            FolderMatch match, const std::string& folderName, bool dryRun,
                            WindowServices& services, std::uint64_t holdAtMost = kFolderBytesHeld,
                            bool encode = false);

// The report as lines of text: "12.dds: Done." for each, then the summary.
std::string FolderReportText(const FolderReport& report);

}  // namespace sarkvane
