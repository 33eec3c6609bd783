/*
 * Collects the textures that differ from their kept originals, exports each into a folder and
 * records it in a manifest written after all of them. A texture that cannot go in becomes a line
 * in the report's problems and the loop goes on, while a failure to make the folder or write the
 * manifest, or a stop from the services, ends the run with a packed count of 0. Without the
 * manifest the folder is no pack, which is why it comes last.
 */
#include "import/make_pack.h"

#include <exception>
#include <map>
#include <memory>

#include "common/file_io.h"
#include "common/utf8_path.h"
#include "export/extract_commands.h"
#include "export/texture_export.h"
#include "formats/header_synthesis.h"
#include "import/pack_manifest.h"
#include "import/replacement_steps.h"
#include "import/restore_original.h"
#include "import/texture_digest.h"
#include "index/archive_set.h"
#include "version.h"

namespace sarkvane {
namespace {

// How a texture goes into the pack and under which name, or nothing when the
// layout has no form for it.
struct PackFile {
  std::string name;
  ExportLayout layout;
};
std::optional<PackFile> PackFileOf(const TextureRecord& record, PackLayout layout) {
  const std::string name(record.name.trimmed());
  switch (layout) {
    case PackLayout::kAsExtract: return PackFile{name, ExportLayout::kConverted};
    case PackLayout::kPng: return PackFile{NameStem(name) + ".png", ExportLayout::kPng};
    case PackLayout::kDds: {
      // DXT1, DXT3 and DXT5 as stored, format 21 as an uncompressed DDS.
      const std::string dds = NameStem(name) + ".dds";
      const ExportLayout ddsLayout = ExportLayoutForName(record, dds);
      // The converted layout gives a DDS only for a type that has a template; any other type would
      // put different contents under a .dds name, so it is turned away.
      if (ddsLayout == ExportLayout::kConverted && !DdsTemplateFor(record.type.view())) {
        return std::nullopt;
      }
      return PackFile{dds, ddsLayout};
    }
  }
  return std::nullopt;
}

}  // namespace

PackReport MakePack(const TextureIndex& index, const std::filesystem::path& archivePath,
                    const std::filesystem::path& outFolder, PackLayout layout,
                    WindowServices& services) {
  PackReport report;
  // This call may add problems of its own, so the report can be not whole even when every texture
  // in the list is packed.
  const std::vector<std::int32_t> changed = ChangedTextures(index, archivePath, report.problems);
  if (changed.empty()) {
    report.summary = "No texture differs from its kept original: there is nothing to pack.";
    return report;
  }
  try {
    CreateFolder(outFolder);
  } catch (const std::exception& error) {
    report.summary = "Error: " + Sentence(error.what()) + " Nothing was written.";
    return report;
  }
  PackManifest manifest;
  manifest.version = kVersion;
  PartFiles parts;
  for (std::size_t i = 0; i < changed.size(); ++i) {
    const std::int32_t n = changed[i];
    const TextureRecord& record = index.record(n);
    const std::string what =
        "Texture " + std::to_string(n) + " (" + PrintableText(record.name.trimmed()) + ")";
    const std::optional<PackFile> packed = PackFileOf(record, layout);
    // Points into packed, which lives as long as this pass of the loop; it is null only in the
    // case the first branch below takes.
    const std::string* file = packed ? &packed->name : nullptr;
    if (!packed) {
      report.problems.push_back(what + " has no DDS form. Not packed.");
    } else if (const auto refusal = RefusalOfFileName(*file)) {
      report.problems.push_back(what + ": " + *refusal + ". Not packed.");
    } else {
      try {
        const ExportResult exported =
            ExportAs(packed->layout, index, archivePath, n, outFolder / *file, parts);
        if (exported.status != ExportStatus::kWritten) {
          report.problems.push_back(what + ": " + Sentence(exported.message) + " Not packed.");
        } else {
          const std::optional<std::string> original = KeptOriginalDigest(archivePath, n);
          // Thrown to reach the catch below, which turns it into a problem line like any other
          // failure of this texture.
          if (!original) throw FileError("its kept original cannot be read");
          // The digests are taken before the entry is added, so if one throws, neither the
          // manifest nor the count changes and the two stay equal. The file's digest needs the
          // export above to have finished.
          manifest.textures.push_back(
              {*file, n, PrintableText(record.type.trimmed()), record.width, record.height,
               record.unk4 + 1, *original,
               CurrentDigest(parts.Open(ArchiveSetPaths(archivePath).part(record.part)), record),
               FileDigest(outFolder / *file)});
          ++report.packed;
        }
      } catch (const std::exception& error) {
        report.problems.push_back(what + ": " + Sentence(error.what()) + " Not packed.");
      }
    }
    // Counts textures left out too, so progress reaches the total.
    services.ShowProgress(i + 1, changed.size());
    if (!services.Yield()) {
      // A count of 0 makes madeWhole() false, though files exported so far stay in the folder.
      report.packed = 0;
      report.summary = "Stopped: no manifest was written, " + Utf8Of(outFolder) + " is no pack.";
      return report;
    }
  }
  if (report.packed == 0) {
    report.summary = "No texture could be packed. No manifest was written.";
    return report;
  }
  try {
    OutputFile out(outFolder / kPackManifestName);
    const std::string text = ManifestText(manifest);
    out.Write(std::as_bytes(std::span(text)));
    out.Commit();
  } catch (const std::exception& error) {
    report.packed = 0;
    report.summary = "Error: " + Sentence(error.what()) + " No manifest was written.";
    return report;
  }
  // With 5 changed textures and one refused this reads "Packed 4 of 5", and the problems say why.
  report.summary = "Packed " + std::to_string(report.packed) + " of " +
                   std::to_string(changed.size()) + " changed textures into " + Utf8Of(outFolder) +
                   ".";
  return report;
}

std::string PackReportText(const PackReport& report) {
  std::string text;
  for (const std::string& problem : report.problems) text += problem + "\n";
  return text + report.summary + "\n";
}

}  // namespace sarkvane
