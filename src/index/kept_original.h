// A texture's kept original read back as a part of its own: the bytes the
// originals store kept, at the place they were taken from, and the record the
// texture had then. Exports and the viewer read it as they read a part.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "common/file_io.h"
#include "index/texture_record.h"

namespace sarkvane {

struct KeptOriginal {
  TextureRecord record;                    // as it was before the first replacement
  std::unique_ptr<RandomAccessFile> part;  // read only; ends where the kept bytes end
};

// The kept original of recordNumber, read whole through the originals store's
// reader (memory follows what the entry holds, not what it states); none when
// none is kept. For a caller that holds the set's shared lock. Throws what the
// store's reader throws, and FormatError for a record that does not lie where
// its bytes were kept.
std::optional<KeptOriginal> OpenKeptOriginal(const std::filesystem::path& archivePath,
                                             std::int32_t recordNumber);

}  // namespace sarkvane
