// What a user's file asks to be written into a texture resource: the checks
// that a source is of the kind the entry takes, and the bytes that go where.
// A TGA file for a format 21 entry, a DDS file for a "DXT" entry, and the raw
// layout (the 20 header bytes, then the pixel data) for every other entry.
#pragma once

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/bytes.h"
#include "index/archive_set.h"
#include "index/resource_header.h"
#include "index/texture_record.h"

namespace sarkvane {

enum class SourceLayout { kTga, kDds, kRaw };

SourceLayout LayoutFor(const TextureRecord& record);
// The bytes before the pixel data: 18 for TGA, 128 for DDS, 20 for raw.
std::size_t HeaderSizeOf(SourceLayout layout);
std::string_view NameOf(SourceLayout layout);

// Four format bytes as the user knows them: "DXT1" in quotes, or a number.
std::string DescribeFormat(const FormatBytes& formatBytes);
// The four bytes of a record's format code, as the header stores them.
FormatBytes FormatBytesOf(std::int32_t format);

// A source or resource that must not be written, found before anything was:
// the message says what is wrong.
class Refusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Refuses (throws Refusal) a source that is not of the kind the entry takes:
// a DDS file ("DDS ", a 124-byte header, DXT1 to DXT5, at most 256 mip levels),
// an uncompressed true-colour 32-bit TGA without colour map or image ID, or a
// raw file of the entry's own format. The data's size is not compared with the
// dimensions: a file exported from the entry always goes back. source holds at
// least one byte of pixel data after its header.
void CheckSource(SourceLayout layout, ByteSpan source, const TextureRecord& record,
                 const std::filesystem::path& sourcePath);

// The header as it will read afterwards, the fields of it that change (header
// offset and size, in the order they are written) and the pixel data (a view
// into the source).
struct Replacement {
  ResourceHeader header;
  std::vector<std::pair<std::size_t, std::size_t>> fields;
  ByteSpan pixelData;
  // The pixel data the texture's room in its part holds (set by the checks
  // against the part): its original covers this much.
  std::int64_t room = 0;
};

// The plan for a checked source; oldHeader is the header in the archive.
Replacement PlanReplacement(SourceLayout layout, ByteSpan source, const ResourceHeader& oldHeader);

}  // namespace sarkvane
