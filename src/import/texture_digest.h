// The hash that tells a texture by its content whatever its number or place:
// SHA-256 of its 20 header bytes and `length` bytes of pixel data (no more
// than its room holds), as the game had them (its kept original) or as the
// part holds them now. The room past `length` is left out, so the same
// texture laid out with more or less room after it hashes the same.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/file_io.h"
#include "index/texture_record.h"

namespace sarkvane {

// Of the texture as part holds it now. Throws FileError.
std::string CurrentDigest(RandomAccessFile& part, const TextureRecord& record);

// Of the texture's kept original; none when none is kept or its entry is torn.
// Throws as ReadKeptOriginal does.
std::optional<std::string> KeptOriginalDigest(const std::filesystem::path& archivePath,
                                              std::int32_t recordNumber);

// Of the whole file at path, read in bounded blocks. Throws FileError.
std::string FileDigest(const std::filesystem::path& path);

}  // namespace sarkvane
