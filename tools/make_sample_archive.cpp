// make-sample-archive OUTDIR: writes the demo archive set and lists what it wrote.
#include "sample_archive.h"

#include "common/console.h"
#include "common/utf8_path.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage = "usage: make-sample-archive OUTDIR\n";

constexpr const char* kHelp =
    "usage: make-sample-archive OUTDIR\n"
    "\n"
    "Writes a small demo archive set, bigfile.000 to bigfile.002, into OUTDIR\n"
    "(created if needed). The parts hold DXT1, DXT3, DXT5 and DXT2 textures,\n"
    "format 21 (32-bit B,G,R,A) and format 24 (paletted) resources and one of\n"
    "format 22, laid out so that the 2048-byte chunk search finds most of them\n"
    "and misses two on purpose. The output is the same on every run. Existing\n"
    "parts are overwritten; no other file in OUTDIR is touched.\n"
    "\n"
    "Prints one line per resource: part, offset of \"PCD9\", format, size,\n"
    "mip levels, pixel-data length, and whether the search finds it.\n";

// Four-character codes as text, numeric codes as their number.
std::string FormatText(const std::array<char, 4>& format) {
  // The first byte alone decides: a capital letter means text such as "DXT1", anything else is
  // read as a number.
  if (format[0] >= 'A' && format[0] <= 'Z') return std::string(format.begin(), format.end());
  std::uint32_t code = 0;
  // Folds from the highest byte down, as the code is stored little-endian: 21, 0, 0, 0 gives 21.
  // The cast to unsigned char stops a byte above 127 from being sign-extended over the others.
  for (int i = 3; i >= 0; --i) code = code << 8 | static_cast<unsigned char>(format[i]);
  return std::to_string(code);
}

}  // namespace

// Exit status is 0 for success or help, 1 when building or writing the set fails, and 2 for a
// wrong command line.
int main(int argc, char** argv) {
  // The same bytes out on every system, and the folder's name as UTF-8.
  sarkvane::UseBinaryStandardStreams();
  const std::vector<std::string> arguments = sarkvane::Utf8Arguments(argc, argv);
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  // The count is tested first, so argv[1] is read only when it exists. A folder whose name starts
  // with a dash has to be given as ./-name.
  if (argc != 2 || argv[1][0] == '-' || argv[1][0] == '\0') {
    std::fputs(kUsage, stderr);
    return 2;
  }
  try {
    const std::filesystem::path folder = sarkvane::PathFromUtf8(arguments[1]);
    // The whole set is written before the loop starts, so a failure prints no listing, though
    // parts finished earlier may already be on disk.
    for (const auto& e : sarkvane::sample::WriteSampleArchive(folder)) {
      std::printf("part %d  offset %6lld  %-4s  %3dx%-3d  mips %d  length %6d  %-6s  %s\n", e.part,
                  static_cast<long long>(e.magicOffset), FormatText(e.format).c_str(), e.width,
                  e.height, e.mipLevels, static_cast<int>(e.length),
                  e.findable ? "found" : "missed", e.description.c_str());
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make-sample-archive: %s\n", error.what());
    return 1;
  }
  return 0;
}
