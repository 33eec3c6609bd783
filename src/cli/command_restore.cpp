// sarkvane-cli restore FOLDER N | --all: kept originals put back, byte for byte.
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "cli/cli_common.h"
#include "import/restore_original.h"
#include "index/archive_set.h"

namespace sarkvane::cli {
namespace {

// Puts back one texture or all of them, after reading the folder into a TextureIndex. The callback
// makes sure that a number or --all was given, and RunRestore relies on that when it reads the
// optional number.
struct RestoreArguments {
  std::filesystem::path folder;
  // Empty means that no number was given, which no number has to stand for.
  std::optional<std::int32_t> recordNumber;
  bool all = false;
};

int RunRestore(const RestoreArguments& arguments, bool assumeYes) {
  TerminalServices services(assumeYes);
  TextureIndex index;
  if (!OpenArchiveFolder(arguments.folder, index, services)) return kExitFailed;
  const std::filesystem::path archivePath = ArchivePathOf(arguments.folder);
  if (!arguments.all) {
    if (!CheckRecordNumber(index, *arguments.recordNumber)) return kExitFailed;
    const RestoreResult result =
        RestoreOriginal(index, archivePath, *arguments.recordNumber, services);
    // Tested apart from the outcome, so a message that comes with a successful restore is shown
    // too.
    if (!result.message.empty()) std::cerr << result.message << "\n";
    if (result.outcome != RestoreOutcome::kRestored) return kExitFailed;
    std::cout << "Restored.\n";
    return kExitOk;
  }
  const RestoreAllResult result = RestoreAllOriginals(index, archivePath, services);
  bool allWent = true;
  for (const RestoreResult& problem : result.problems) {
    std::cerr << problem.message << "\n";
    // An entry whose outcome is kRestored is printed but does not make the command fail.
    allWent = allWent && problem.outcome == RestoreOutcome::kRestored;
  }
  // Needs both conditions: with none restored and a failure, the output is "Restored 0 textures."
  // instead.
  if (result.restored == 0 && allWent) {
    std::cout << "Nothing to restore.\n";
  } else {
    std::cout << "Restored " << result.restored
              << (result.restored == 1 ? " texture.\n" : " textures.\n");
  }
  return allWent ? kExitOk : kExitFailed;
}

}  // namespace

void AddRestoreCommand(CLI::App& app, CliContext& context) {
  auto arguments = std::make_shared<RestoreArguments>();
  CLI::App* command = app.add_subcommand(
      "restore",
      "Put texture N, or with --all every texture, back as it was before its first "
      "replacement, from the originals kept beside the parts");
  AddPathArgument(*command, "FOLDER", arguments->folder, "The folder that holds bigfile.000")
      ->required();
  CLI::Option* number = command->add_option("N", arguments->recordNumber,
                                            "Record number, 1 to the number of records");
  CLI::Option* all = command->add_flag("--all", arguments->all, "Restore every kept original");
  // Giving both a number and --all is a usage error.
  number->excludes(all);
  all->excludes(number);
  command->callback([&context, arguments, number, all] {
    // The parser has no rule here that demands one of the two, so the counts are checked by hand.
    // The exception leaves through parse, and main turns it into the usage exit code.
    if (number->count() == 0 && all->count() == 0) {
      throw CLI::RequiredError("N or --all");
    }
    context.exitCode = RunRestore(*arguments, context.assumeYes);
  });
}

}  // namespace sarkvane::cli
