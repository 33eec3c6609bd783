// A user's file made ready to replace one entry: either a file already in the
// entry's own layout (kept byte for byte), or a picture of any kind the program
// reads (PNG, TGA of any common kind, DDS of any readable format), decoded and encoded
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

// How a source goes into its entry, known from its first bytes.
struct SourceRoute {
  bool encode = false;  // false: the file is in the entry's layout and kept as it is
  // Not empty for a DDS file of block data whose mip levels or format differ
  // from the texture's: what differs ("... holds 12 mip levels; the texture
  // has 4."), and the question whether to encode the texture's own levels from
  // the file's top level instead, asked before anything else.
  std::string difference;
  std::string question;
};

// Where sourcePath goes for record; with encode, any picture the program
// reads is decoded and encoded into the entry's layout, even one already in
// it (raw entries take their own layout only, encode or not). Throws Refusal
// for a file the entry cannot take, with the first reason in the order a user
// is told: what the file is, whether it can be read, its pixel format, its
// size in texels (a picture of another size names both sizes); FileError when
// it cannot be read. Reads the file's header only.
SourceRoute RouteSource(const TextureRecord& record, const std::filesystem::path& sourcePath,
                        bool encode = false);

// Reads sourcePath for record and makes it ready, routed as RouteSource says.
// A source whose route asks a question is refused unless encode (the answer
// Yes). Throws Refusal for a file the entry cannot take, FileError when it
// cannot be read. A picture to encode that cannot fit the room is measured
// from its header and never read past it.
LoadedSource LoadSource(const TextureRecord& record, const std::filesystem::path& sourcePath,
                        bool encode = false);

}  // namespace sarkvane
