// sarkvane-cli pack FOLDER OUTDIR [--png | --dds]: the changed textures as a
// texture pack that replace-all applies to another install by content.
#include <iostream>
#include <memory>
#include <string>

#include "cli/cli_common.h"
#include "import/make_pack.h"
#include "index/archive_set.h"

namespace sarkvane::cli {
namespace {

// Registers the pack subcommand and carries it out. Parsing fills one PackArguments, and the
// callback hands it to RunPack, which opens the folder into an index, has MakePack build the pack
// and turns the report into printed text and an exit code. That code goes back through the
// CliContext.
struct PackArguments {
  std::filesystem::path folder;
  std::filesystem::path outFolder;
  bool png = false;
  bool dds = false;
};

int RunPack(const PackArguments& arguments, bool assumeYes) {
  TerminalServices services(assumeYes);
  TextureIndex index;
  if (!OpenArchiveFolder(arguments.folder, index, services)) return kExitFailed;
  // Without either flag the layout is kAsExtract. The order of the tests matters only to a caller
  // that sets both, as the command line refuses --png together with --dds.
  const PackLayout layout = arguments.png   ? PackLayout::kPng
                            : arguments.dds ? PackLayout::kDds
                                            : PackLayout::kAsExtract;
  const PackReport report =
      MakePack(index, ArchivePathOf(arguments.folder), arguments.outFolder, layout, services);
  std::cout << PackReportText(report) << std::flush;
  // The report is already printed here, so a pack that is not whole still shows its text.
  return report.madeWhole() ? kExitOk : kExitFailed;
}

}  // namespace

void AddPackCommand(CLI::App& app, CliContext& context) {
  // Shared because CLI11 writes the parsed values through references to these fields after this
  // function has returned; the callback's copy of the pointer keeps them alive.
  auto arguments = std::make_shared<PackArguments>();
  CLI::App* command = app.add_subcommand(
      "pack",
      "Write every texture that differs from its kept original into OUTDIR, with a manifest "
      "(pack.json) by which replace-all finds the same textures in another install by content");
  AddPathArgument(*command, "FOLDER", arguments->folder, "The folder that holds bigfile.000")
      ->required();
  AddPathArgument(*command, "OUTDIR", arguments->outFolder, "The pack's folder, made when missing")
      ->required();
  CLI::Option* png =
      command->add_flag("--png", arguments->png, "Write each texture's top level as a PNG");
  CLI::Option* dds = command->add_flag(
      "--dds", arguments->dds, "Write DDS files only (textures without a DDS form are left out)");
  png->excludes(dds);
  dds->excludes(png);
  command->callback(
      [&context, arguments] { context.exitCode = RunPack(*arguments, context.assumeYes); });
}

}  // namespace sarkvane::cli
