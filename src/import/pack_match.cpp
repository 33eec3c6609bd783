/*
 * Finds, for each file of a pack, the one texture it belongs to, and writes nothing. HashTextures
 * first builds a table from original hash to texture numbers; Match then looks up every entry in
 * it, sorts out the conflicts and checks the files that found a place. Digests and open parts are
 * kept for the length of one match, so that both steps share them. The result is a list of report
 * lines and the files to write, each tied to its line by index.
 */
#include "import/pack_match.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <unordered_map>

#include "common/file_io.h"
#include "export/texture_export.h"
#include "import/original_keeping.h"
#include "import/replacement_steps.h"
#include "import/texture_digest.h"
#include "index/archive_set.h"
#include "index/originals_store.h"

namespace sarkvane {
namespace {

// What a manifest says of a texture's header, to hash only the textures that may match.
using Shape = std::tuple<std::string, std::int32_t, std::int32_t, std::int32_t>;

Shape ShapeOf(const TextureRecord& record) {
  // Must give the same form as a manifest entry, or a texture that matches would be passed over
  // unhashed: a record with unk4 8 has 9 levels here.
  return {PrintableText(record.type.trimmed()), record.width, record.height, record.unk4 + 1};
}

class PackMatcher {
 public:
  PackMatcher(const TextureIndex& index, const std::filesystem::path& archivePath,
              WindowServices& services)
      : index_(index), archivePath_(archivePath), services_(services) {}

  std::optional<FolderMatch> Match(const std::filesystem::path& packFolder,
                                   const PackManifest& manifest);

 private:
  bool HashTextures(const PackManifest& manifest);
  RandomAccessFile& Part(std::int32_t number) {
    auto& part = parts_[number];
    if (!part) part = OpenFile(ArchiveSetPaths(archivePath_).part(number), OpenMode::kRead);
    return *part;
  }
  // A texture's current bytes are hashed once, whether as its match key or to
  // tell whether it holds the pack's picture already.
  const std::string& Current(std::int32_t n) {
    // The reference returned stays good while other digests are added, since a map does not move
    // its elements. When the hashing throws, nothing is stored and the error ends the whole match.
    auto found = currentDigests_.find(n);
    if (found == currentDigests_.end()) {
      const TextureRecord& record = index_.record(n);
      found = currentDigests_.emplace(n, CurrentDigest(Part(record.part), record)).first;
    }
    return found->second;
  }

  const TextureIndex& index_;
  const std::filesystem::path& archivePath_;
  WindowServices& services_;
  std::map<std::int32_t, std::unique_ptr<RandomAccessFile>> parts_;
  std::unordered_map<std::string, std::vector<std::int32_t>> texturesOfOriginal_;
  std::map<std::int32_t, std::string> currentDigests_;
};

// False when a yield said to stop.
bool PackMatcher::HashTextures(const PackManifest& manifest) {
  std::set<Shape> wanted;
  for (const PackEntry& entry : manifest.textures) {
    // Only a filter to save hashing: textures of the same shape are still told apart by their
    // hashes.
    wanted.insert({entry.type, entry.width, entry.height, entry.mipLevels});
  }
  std::set<std::int32_t> kept;
  for (const std::int32_t n : KeptOriginalNumbers(archivePath_)) kept.insert(n);
  for (std::int32_t n = 1; n <= index_.count(); ++n) {
    const TextureRecord& record = index_.record(n);
    std::optional<std::string> original;
    // For a texture already replaced, the key is the kept original and not the bytes now in the
    // part, so a pack can be applied over an earlier replacement.
    if (kept.contains(n)) {
      try {
        original = KeptOriginalDigest(archivePath_, n);
      } catch (const std::exception&) {
        continue;  // an original that cannot be trusted matches nothing
      }
    }
    // A replacement may have changed the header: a kept original is always hashed.
    if (!original && !wanted.contains(ShapeOf(record))) continue;
    if (!original) original = Current(n);
    texturesOfOriginal_[*original].push_back(n);
    services_.ShowProgress(static_cast<std::uint64_t>(n),
                           static_cast<std::uint64_t>(index_.count()));
    // Reached only after a hash. Textures passed over neither yield nor move the progress, which
    // may jump, say, from 12 to 40.
    if (!services_.Yield()) return false;
  }
  return true;
}

std::optional<FolderMatch> PackMatcher::Match(const std::filesystem::path& packFolder,
                                              const PackManifest& manifest) {
  if (!HashTextures(manifest)) return std::nullopt;
  // The files that found their texture, by its number; then the others.
  std::map<std::int32_t, std::vector<const PackEntry*>> entriesOfTexture;
  std::vector<FolderLine> unmatched;
  for (const PackEntry& entry : manifest.textures) {
    // The table gives no texture, several, or exactly one. Several are turned down because the
    // hash cannot tell which copy is meant: with textures 4 and 9 alike, neither is written.
    const auto found = texturesOfOriginal_.find(entry.originalSha256);
    if (found == texturesOfOriginal_.end()) {
      unmatched.push_back({entry.file, 0, false, false,
                           "No texture in the set has this file's original (texture " +
                               std::to_string(entry.number) + " of the pack). Not written."});
    } else if (found->second.size() > 1) {
      unmatched.push_back({entry.file, 0, false, false,
                           "The original of this file is in the set " +
                               std::to_string(found->second.size()) + " times (" +
                               NameTextures(found->second) + "). Not written."});
    } else {
      // Points into the manifest, which outlives this call. The map is keyed by number, so these
      // lines come out in texture order.
      entriesOfTexture[found->second.front()].push_back(&entry);
    }
  }
  FolderMatch match;
  match.everyLineATexture = true;
  for (const auto& [n, entries] : entriesOfTexture) {
    // The number here tells the user where the file goes: it is not the pack's number.
    FolderLine line{
        entries.front()->file + " (texture " + std::to_string(n) + ")", n, false, false, {}};
    if (entries.size() > 1) {
      line.files = entries.front()->file;
      for (std::size_t i = 1; i < entries.size(); ++i) line.files += ", " + entries[i]->file;
      line.text = std::to_string(entries.size()) +
                  " files of the pack have the original of texture " + std::to_string(n) +
                  ". Not written.";
      match.lines.push_back(std::move(line));
      continue;
    }
    const PackEntry& entry = *entries.front();
    const std::filesystem::path path = packFolder / entry.file;
    std::string fileDigest;
    try {
      fileDigest = FileDigest(path);
    } catch (const std::exception& error) {
      line.text = "Error: " + Sentence(error.what()) + " Not written.";
    }
    // An empty digest means the hashing threw and the line has its error already. The file is
    // judged before the texture, so a changed file is refused even where the texture holds the
    // pack's picture.
    if (!fileDigest.empty() && fileDigest != entry.fileSha256) {
      line.text =
          "Refused: the file is not the one the pack was made with (its hash differs "
          "from the manifest's). Not written.";
    } else if (!fileDigest.empty()) {
      // A texture without a kept original was hashed for the table, and that digest is used again;
      // one with a kept original has its current bytes hashed here.
      if (Current(n) == entry.pictureSha256) {
        line.heldAlready = true;
        line.text = "Holds the pack's picture already.";
      } else {
        // The count before the push below is the index this line will get. Its text stays empty
        // until the writer fills it in.
        match.files.push_back({match.lines.size(), n, path});
      }
    }
    match.lines.push_back(std::move(line));
  }
  std::sort(unmatched.begin(), unmatched.end(),
            [](const FolderLine& a, const FolderLine& b) { return a.files < b.files; });
  for (FolderLine& line : unmatched) match.lines.push_back(std::move(line));
  return match;
}

}  // namespace

std::optional<FolderMatch> MatchPack(const TextureIndex& index,
                                     const std::filesystem::path& archivePath,
                                     const std::filesystem::path& packFolder,
                                     const PackManifest& manifest, WindowServices& services) {
  // The matcher lives for this one statement, so its read handles on the parts are closed before a
  // caller opens them for writing.
  return PackMatcher(index, archivePath, services).Match(packFolder, manifest);
}

}  // namespace sarkvane
