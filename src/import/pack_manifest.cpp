/*
 * Turns a pack's manifest into JSON text and back. Reading runs from ReadManifest to
 * ParseManifest, which settles the format and its version before it looks at the list, then hands
 * each element of the list to EntryOf. EntryOf draws its values through small typed readers that
 * report a bad field through Refuse, so the error names the texture and the field. No state is
 * kept between calls, and a manifest is returned only when its whole list has passed.
 */
#include "import/pack_manifest.h"

#include <nlohmann/json.hpp>
#include <set>

#include "common/file_io.h"
#include "common/format_error.h"
#include "common/utf8_path.h"
#include "export/extract_commands.h"

namespace sarkvane {
namespace {

using Json = nlohmann::ordered_json;

// The manifest is an object of texture objects in one array: nothing nests deeper.
constexpr int kMaxDepth = 3;

[[noreturn]] void Refuse(const std::string& what) {
  throw FormatError(std::string(kPackManifestName) + ": " + what);
}

// Returns a reference into object, which must outlive it. Callers make sure first that object is a
// JSON object; where brings its own trailing space, which the messages rely on.
const Json& Field(const Json& object, const char* name, const std::string& where) {
  const auto found = object.find(name);
  if (found == object.end()) Refuse(where + "has no \"" + name + "\"");
  return *found;
}

std::string TextField(const Json& object, const char* name, const std::string& where,
                      std::size_t maxLength) {
  const Json& value = Field(object, name, where);
  // The type is tested first because get_ref throws on a value that is not a string. The limit
  // counts bytes, so a name of 200 two-byte letters (400 bytes) is over a limit of 255.
  if (!value.is_string() || value.get_ref<const std::string&>().size() > maxLength) {
    Refuse(where + "\"" + name + "\" is not a text of at most " + std::to_string(maxLength) +
           " characters");
  }
  return value.get<std::string>();
}

std::int32_t NumberField(const Json& object, const char* name, const std::string& where,
                         std::int64_t low, std::int64_t high) {
  const Json& value = Field(object, name, where);
  // An unsigned number above the signed range reads as negative here, and is refused.
  if (!value.is_number_integer() || value.get<std::int64_t>() < low ||
      value.get<std::int64_t>() > high) {
    Refuse(where + "\"" + name + "\" is not a whole number from " + std::to_string(low) + " to " +
           std::to_string(high));
  }
  // Loses nothing, since no caller passes a high above INT32_MAX. A number written as 3.0 was
  // refused above: the parser reads it as a float.
  return static_cast<std::int32_t>(value.get<std::int64_t>());
}

std::string HashField(const Json& object, const char* name, const std::string& where) {
  std::string hash = TextField(object, name, where, 64);
  // Capitals are refused because the match compares hashes as strings: the same hash in capitals
  // would find no texture.
  const bool hex =
      hash.size() == 64 && hash.find_first_not_of("0123456789abcdef") == std::string::npos;
  if (!hex) Refuse(where + "\"" + name + "\" is not a SHA-256 hash in 64 lowercase hex digits");
  return hash;
}

PackEntry EntryOf(const Json& object, std::size_t position) {
  const std::string where = "texture " + std::to_string(position + 1) + " of the list ";
  if (!object.is_object()) Refuse(where + "is not an object");
  PackEntry entry;
  entry.file = TextField(object, "file", where, 255);
  // The match joins this name to the pack's folder and reads what it finds there, so the name must
  // be checked before the entry is accepted.
  if (const auto refusal = RefusalOfFileName(entry.file)) {
    Refuse(where + "has a file name that cannot be in the pack's folder: " + *refusal);
  }
  if (entry.file.starts_with('.') || entry.file == kPackManifestName) {
    Refuse(where + "names a file that is not a picture of the pack: " + PrintableText(entry.file));
  }
  entry.number = NumberField(object, "number", where, 1, INT32_MAX);
  entry.type = TextField(object, "type", where, 16);
  entry.width = NumberField(object, "width", where, 0, INT16_MAX);
  entry.height = NumberField(object, "height", where, 0, INT16_MAX);
  // One more than the value in the record, as ShapeOf counts it: 1 to 256 here stands for 0 to 255
  // there.
  entry.mipLevels = NumberField(object, "mipLevels", where, 1, 256);
  entry.originalSha256 = HashField(object, "originalSha256", where);
  entry.pictureSha256 = HashField(object, "pictureSha256", where);
  entry.fileSha256 = HashField(object, "fileSha256", where);
  return entry;
}

}  // namespace

std::string ManifestText(const PackManifest& manifest) {
  Json textures = Json::array();
  for (const PackEntry& entry : manifest.textures) {
    // Each pair that begins with a string becomes a member of one object, and ordered_json writes
    // the members in the order given here.
    textures.push_back({{"file", entry.file},
                        {"number", entry.number},
                        {"type", entry.type},
                        {"width", entry.width},
                        {"height", entry.height},
                        {"mipLevels", entry.mipLevels},
                        {"originalSha256", entry.originalSha256},
                        {"pictureSha256", entry.pictureSha256},
                        {"fileSha256", entry.fileSha256}});
  }
  const Json document = {{"format", kPackFormatName},
                         {"formatVersion", kPackFormatVersion},
                         {"version", manifest.version},
                         {"textures", std::move(textures)}};
  // Names in the archive are 8-bit text of any kind: shown as escapes, never refused.
  return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

PackManifest ParseManifest(std::string_view text) {
  Json document;
  try {
    // The callback sees each token as it is read, so deep nesting is refused before the rest of
    // the tree is built. The document opens at depth 0, the list at 1, a texture at 2, and its
    // fields are at 3; a value inside a list in one of those fields would be at 4.
    document = Json::parse(text, [](int depth, Json::parse_event_t, Json&) {
      if (depth > kMaxDepth) Refuse("nests deeper than a pack's manifest does");
      return true;
    });
  } catch (const Json::exception& error) {
    Refuse(std::string("is not valid JSON (") + error.what() + ")");
  }
  if (!document.is_object()) Refuse("is not a JSON object");
  const auto format = document.find("format");
  if (format == document.end() || *format != kPackFormatName) {
    Refuse("is not the manifest of a texture pack (no \"format\": \"" +
           std::string(kPackFormatName) + "\")");
  }
  // Read before the other fields, so that a manifest of another format is refused for its version
  // and not for a field that format may lack.
  const std::int32_t formatVersion =
      NumberField(document, "formatVersion", "the manifest ", 1, INT32_MAX);
  if (formatVersion != kPackFormatVersion) {
    Refuse("is of pack format " + std::to_string(formatVersion) + "; this version reads format " +
           std::to_string(kPackFormatVersion));
  }
  PackManifest manifest;
  manifest.version = TextField(document, "version", "the manifest ", 64);
  const Json& textures = Field(document, "textures", "the manifest ");
  if (!textures.is_array()) Refuse("\"textures\" is not a list");
  if (textures.size() > kPackMaxTextures) {
    Refuse("lists " + std::to_string(textures.size()) + " textures, more than the " +
           std::to_string(kPackMaxTextures) + " a pack may hold");
  }
  std::set<std::string> files;
  for (std::size_t i = 0; i < textures.size(); ++i) {
    PackEntry entry = EntryOf(textures[i], i);
    // Names are compared byte for byte. Two files may still give the same original: that passes
    // here and is settled by the match.
    if (!files.insert(entry.file).second) {
      Refuse("lists " + PrintableText(entry.file) + " twice");
    }
    manifest.textures.push_back(std::move(entry));
  }
  return manifest;
}

PackManifest ReadManifest(const std::filesystem::path& packFolder) {
  // The parser reads a view of bytes, which live until the return; the manifest owns copies of its
  // texts.
  const Bytes bytes = ReadWholeFile(packFolder / kPackManifestName, kPackManifestMaxBytes);
  return ParseManifest(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace sarkvane
