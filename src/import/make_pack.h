// A texture pack made of a set's changed textures: every texture that differs
// from its kept original written into a folder as a file, and pack.json beside
// them (pack_manifest.h), so that the same edits can go into another install
// of the game whatever the numbers there.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "index/texture_record.h"
#include "index/window_services.h"

namespace sarkvane {

enum class PackLayout {
  kAsExtract,  // each file as extract writes it (DDS, TGA or raw by kind)
  kPng,        // the top level as a PNG; kinds without a picture form are left out
  kDds,        // DDS files (format 21 uncompressed); kinds without a DDS form are left out
};

struct PackReport {
  int packed = 0;
  std::vector<std::string> problems;  // the textures left out, and why
  std::string summary;
  bool madeWhole() const { return packed > 0 && problems.empty(); }
};

// Writes the files into outFolder (made when missing) and the manifest last,
// each file beside its target and renamed into place. Progress through services;
// a yield that says stop writes no manifest.
PackReport MakePack(const TextureIndex& index, const std::filesystem::path& archivePath,
                    const std::filesystem::path& outFolder, PackLayout layout,
                    WindowServices& services);

// The problems, one per line, then the summary.
std::string PackReportText(const PackReport& report);

}  // namespace sarkvane
