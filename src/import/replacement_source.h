// A user's file made ready to replace one entry: either a file already in the
// entry's own layout (kept byte for byte), or a picture of any kind the program
// reads (PNG, TGA of any common kind, uncompressed DDS), decoded and encoded
// into the entry's format with its number of mip levels. What comes out is
// always a file in the entry's layout, the input of CheckSource and
// PlanReplacement. Nothing here touches the archive.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "common/bytes.h"
#include "import/replacement_plan.h"
#include "index/texture_record.h"

namespace sarkvane {

// A source file read and checked against the kind its record takes.
struct LoadedSource {
  SourceLayout layout = SourceLayout::kRaw;  // the entry's
  // A file in the entry's layout, checked, header included. Empty when the file
  // was in the layout and too large for the entry's capacity: such a file is
  // never read.
  Bytes bytes;
  std::int64_t dataSize = 0;    // the pixel-data bytes after the layout's header
  std::int64_t tooLargeBy = 0;  // above 0: dataSize is that much above the capacity
  bool encoded = false;         // false: the file was in the entry's layout, kept as it is
  // What the source is and, when encoded, what became of it, for messages:
  // "a PNG picture of 60 x 36" and "DXT1, 60 x 36, 7 mip levels".
  std::string sourceText;
  std::string encodedText;
  // What the encoding could not keep (partial alpha in DXT1), or empty.
  std::string note;
};

// Reads sourcePath for record and makes it ready. Throws Refusal for a file
// the entry cannot take (with the reason: a picture of another size names both
// sizes, an unreadable picture says why), FileError when it cannot be read.
LoadedSource LoadSource(const TextureRecord& record, const std::filesystem::path& sourcePath);

}  // namespace sarkvane
