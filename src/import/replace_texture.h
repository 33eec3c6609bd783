// Writes a user's file back into the archive in place of one texture resource:
// a TGA file for a format 21 entry, a DDS file for a "DXT" entry, and the raw
// layout (the 20 header bytes, then the pixel data) for every other entry.
//
// This is the one operation that writes into the game's files, so everything
// is checked before the first byte is written, the old bytes are kept in memory
// and written back when a write fails, and the record is afterwards read back
// from the archive, so that it holds what a fresh scan would read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "common/file_io.h"
#include "common/window_services.h"
#include "index/texture_record.h"

namespace sarkvane {

enum class ReplaceOutcome {
  kDone,      // rewritten, the record updated, "Done." shown
  kTooLarge,  // the data does not fit the record's capacity: reported, nothing written
  kDeclined,  // the user answered No to the smaller-size question: nothing written
  kRefused,   // no such record (silently), or a source or resource that cannot be
              // written (reported): nothing written
  kFailed,    // a file could not be read or written: reported, the archive as it was
};

inline constexpr std::string_view kReplaceDoneMessage = "Done.";

// Opens the part that holds the resource for reading and writing; tests put a
// failing layer between the replacement and the disk.
using PartOpener =
    std::function<std::unique_ptr<RandomAccessFile>(const std::filesystem::path& partPath)>;

// The existing part, opened for reading and writing with its content kept.
std::unique_ptr<RandomAccessFile> OpenPartForReplacement(const std::filesystem::path& partPath);

// The kind of file REPLACE asks for: "TGA", "SHP", "DDS" or "RAW".
std::string_view ReplaceSourceKind(const TextureRecord& record);

// Replaces record recordNumber of the index from sourcePath and reports every
// outcome through services (a record number the index does not hold does
// nothing). The cache is not touched; the caller rewrites the record there.
ReplaceOutcome ReplaceTexture(TextureIndex& index, const std::filesystem::path& archivePath,
                              std::int32_t recordNumber, const std::filesystem::path& sourcePath,
                              WindowServices& services,
                              const PartOpener& openPart = OpenPartForReplacement);

}  // namespace sarkvane
