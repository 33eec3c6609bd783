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

// "Done." is the command's result and goes to stdout; every other message
// (the size messages and the errors) goes to stderr as usual.
class ReplaceTerminalServices final : public TerminalServices {
 public:
  using TerminalServices::TerminalServices;

  Answer ShowMessage(std::string_view text, Buttons buttons, Icon icon,
                     std::string_view title = {}) override {
    if (text != kReplaceDoneMessage)
      return TerminalServices::ShowMessage(text, buttons, icon, title);
    std::cout << text << "\n" << std::flush;
    return Answer::kOk;
  }
};

struct ReplaceArguments {
  std::filesystem::path folder;
  std::int32_t recordNumber = 0;
  std::filesystem::path source;
};

int RunReplace(const ReplaceArguments& arguments, bool assumeYes) {
  ReplaceTerminalServices services(assumeYes);
  TextureIndex index;
  if (!OpenArchiveFolder(arguments.folder, index, services)) return kExitFailed;
  if (!CheckRecordNumber(index, arguments.recordNumber)) return kExitFailed;
  const ReplaceOutcome outcome = ReplaceTexture(index, ArchivePathOf(arguments.folder),
                                                arguments.recordNumber, arguments.source, services);
  return outcome == ReplaceOutcome::kDone ? kExitOk : kExitFailed;
}

}  // namespace

void AddReplaceCommand(CLI::App& app, CliContext& context) {
  auto arguments = std::make_shared<ReplaceArguments>();
  CLI::App* command = app.add_subcommand(
      "replace",
      "REPLACE of record N from SOURCE (a TGA file for format 21, a DDS file for DXT entries, "
      "the raw layout of EXTRACT AS RAW for the others), the cache record with it");
  AddPathArgument(*command, "FOLDER", arguments->folder, "The folder that holds bigfile.000")->required();
  command->add_option("N", arguments->recordNumber, "Record number, 1 to the number of records")
      ->required();
  AddPathArgument(*command, "SOURCE", arguments->source, "The file to write into the archive")
      ->required();
  command->callback(
      [&context, arguments] { context.exitCode = RunReplace(*arguments, context.assumeYes); });
}

}  // namespace sarkvane::cli
