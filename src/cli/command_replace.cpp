// sarkvane-cli replace FOLDER N SOURCE: REPLACE of record N from SOURCE, the
// record rewritten in the cache with it, as the window's command does.
#include <iostream>
#include <memory>
#include <string>

#include "cli/cli_common.h"
#include "import/replace_texture.h"
#include "index/archive_set.h"

namespace sarkvane::cli {
namespace {

// Registers the replace subcommand and carries out one replacement. The parsed ReplaceArguments
// reach RunReplace through the command's callback; it opens the index, checks the record number
// against it and leaves the work to ReplaceTexture. The result is then split in two: its message
// goes to standard output or to the services, and its outcome becomes the exit code kept in the
// CliContext.
struct ReplaceArguments {
  std::filesystem::path folder;
  std::int32_t recordNumber = 0;
  std::filesystem::path source;
  bool dryRun = false;
  bool encode = false;
};

int RunReplace(const ReplaceArguments& arguments, bool assumeYes) {
  TerminalServices services(assumeYes);
  TextureIndex index;
  if (!OpenArchiveFolder(arguments.folder, index, services)) return kExitFailed;
  // Needs the opened index, and comes before ReplaceTexture so that a refused number ends the
  // command with nothing attempted.
  if (!CheckRecordNumber(index, arguments.recordNumber)) return kExitFailed;
  // The two options are bools given by position, dryRun before encode; swapped, they would still
  // compile, and --dry-run would ask for an encoding instead.
  const ReplaceResult result = ReplaceTexture(index, ArchivePathOf(arguments.folder),
                                              arguments.recordNumber, arguments.source, services,
                                              ReplaceOptions{arguments.dryRun, arguments.encode});
  // "Done." (with what an encoding could not keep) and a dry run's report are
  // the command's result; why it did not replace is a message like the others.
  if (result.isReport) {
    std::cout << result.message << "\n" << std::flush;
  } else if (!result.message.empty()) {
    // With an empty message nothing is shown, and the exit code alone tells the outcome.
    services.ShowMessage(result.message, Buttons::kOk, result.icon);
  }
  // A dry run that ends in kWouldReplace counts as success, so a script can test a file with
  // --dry-run and go by the exit code; any other outcome but kDone fails.
  return result.outcome == ReplaceOutcome::kDone || result.outcome == ReplaceOutcome::kWouldReplace
             ? kExitOk
             : kExitFailed;
}

}  // namespace

void AddReplaceCommand(CLI::App& app, CliContext& context) {
  auto arguments = std::make_shared<ReplaceArguments>();
  CLI::App* command = app.add_subcommand(
      "replace",
      "REPLACE of record N from SOURCE, the cache record with it. A DDS file of the entry's DXT "
      "format and mip levels, or an uncompressed 32-bit TGA file stored bottom row first "
      "(format 21), is written as it is; any other PNG, TGA or DDS picture of the entry's size is "
      "encoded into the entry's format with its mip levels (a DDS file of other levels or another "
      "DXT format asks first). Other entries take the raw layout of EXTRACT AS RAW");
  AddPathArgument(*command, "FOLDER", arguments->folder, "The folder that holds bigfile.000")
      ->required();
  // Being required, N cannot be left at its default 0: without it CLI11 ends the parse with an
  // error and the callback does not run. A typed 0 still goes to CheckRecordNumber.
  command->add_option("N", arguments->recordNumber, "Record number, 1 to the number of records")
      ->required();
  AddPathArgument(*command, "SOURCE", arguments->source, "The file to write into the archive")
      ->required();
  command->add_flag("--dry-run", arguments->dryRun,
                    "Check everything and say what would be written (format, size, mip levels, "
                    "the room), writing nothing");
  command->add_flag("--encode", arguments->encode,
                    "Decode SOURCE, whatever its kind, and encode it into the entry's format with "
                    "its mip levels, without asking");
  command->callback(
      [&context, arguments] { context.exitCode = RunReplace(*arguments, context.assumeYes); });
}

}  // namespace sarkvane::cli
