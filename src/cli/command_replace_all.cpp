// sarkvane-cli replace-all FOLDER INDIR [--dry-run]: every file in INDIR named
// after a list entry (or, for a pack, found by its original) written back, all
// of them checked before the first write.
#include <iostream>
#include <memory>
#include <string>

#include "cli/cli_common.h"
#include "import/replace_all.h"
#include "index/archive_set.h"

namespace sarkvane::cli {
namespace {

// Registers the replace-all subcommand and runs it over a folder of files. The callback passes the
// parsed ReplaceAllArguments to RunReplaceAll, which opens the index, gives it with both folders
// to ReplaceFromFolder and prints the resulting report. One exit code, stored in the CliContext,
// stands for the whole folder.
struct ReplaceAllArguments {
  std::filesystem::path folder;
  std::filesystem::path inputFolder;
  bool dryRun = false;
  bool encode = false;
};

int RunReplaceAll(const ReplaceAllArguments& arguments, bool assumeYes) {
  TerminalServices services(assumeYes);
  TextureIndex index;
  if (!OpenArchiveFolder(arguments.folder, index, services)) return kExitFailed;
  // dryRun and encode are both bools but stand apart in this call, dryRun before services and
  // encode last.
  const FolderReport report =
      ReplaceFromFolder(index, ArchivePathOf(arguments.folder), arguments.inputFolder,
                        arguments.dryRun, services, kFolderBytesHeld, arguments.encode);
  std::cout << FolderReportText(report) << std::flush;
  // The exit code does not tell how many files went: unless allWent() holds it is kExitFailed, and
  // the details are in the text printed above.
  return report.allWent() ? kExitOk : kExitFailed;
}

}  // namespace

void AddReplaceAllCommand(CLI::App& app, CliContext& context) {
  auto arguments = std::make_shared<ReplaceAllArguments>();
  CLI::App* command = app.add_subcommand(
      "replace-all",
      "Replace every texture that a file in INDIR is named after (12.dds, 12.tga, 12.raw name "
      "texture 12), as replace would; every file is checked before the first write. A folder "
      "made by pack (one with a pack.json) goes to the textures whose originals it names, "
      "whatever their numbers");
  AddPathArgument(*command, "FOLDER", arguments->folder, "The folder that holds bigfile.000")
      ->required();
  AddPathArgument(*command, "INDIR", arguments->inputFolder, "The folder of files to write back")
      ->required();
  command->add_flag("--dry-run", arguments->dryRun,
                    "Check every file and print what would happen; write nothing");
  // Neither flag excludes the other, so --dry-run --encode passes both on as true.
  command->add_flag("--encode", arguments->encode,
                    "Decode every file, whatever its kind, and encode it into its entry's format "
                    "with its mip levels, without asking");
  // The context is held by reference and must outlive the parse; assumeYes is read when the
  // callback runs, not at registration.
  command->callback(
      [&context, arguments] { context.exitCode = RunReplaceAll(*arguments, context.assumeYes); });
}

}  // namespace sarkvane::cli
