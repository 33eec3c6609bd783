// pack.json, the manifest of a texture pack: a plain folder of pictures that a
// user can zip and share, with, for each file, the texture it was made from
// and the hashes that find that texture again in another install (whatever its
// number there) and that tell the file is the one the pack was made with.
// A manifest is outside input: it is read whole up to a limit, and every field
// is checked before anything is matched.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace sarkvane {

inline constexpr std::string_view kPackManifestName = "pack.json";
inline constexpr std::string_view kPackFormatName = "sarkvane texture pack";
inline constexpr int kPackFormatVersion = 1;
// Far above any real pack (a line of the manifest per texture), far below harm.
inline constexpr std::uint64_t kPackManifestMaxBytes = std::uint64_t{64} << 20;
inline constexpr std::size_t kPackMaxTextures = std::size_t{1} << 20;

struct PackEntry {
  std::string file;  // a plain file name inside the pack's folder
  std::int32_t number =
      0;             // the texture's number where the pack was made: for people, not matching
  std::string type;  // the header's type, as PrintableText shows it
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t mipLevels = 0;
  std::string originalSha256;  // of the texture as the game had it (texture_digest.h)
  std::string pictureSha256;   // of the texture as it was when packed
  std::string fileSha256;      // of the file

  bool operator==(const PackEntry&) const = default;
};

struct PackManifest {
  std::string version;  // of the program that made the pack
  std::vector<PackEntry> textures;

  bool operator==(const PackManifest&) const = default;
};

std::string ManifestText(const PackManifest& manifest);

// Throws FormatError saying which field of which texture is wrong.
PackManifest ParseManifest(std::string_view text);

// The manifest of the pack in folder. Throws FileError or FormatError.
PackManifest ReadManifest(const std::filesystem::path& packFolder);

}  // namespace sarkvane
