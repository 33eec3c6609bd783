// sarkvane-cli: the archive set's textures from the command line, over the same
// core operations as the window.
#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli_common.h"
#include "common/console.h"
#include "common/file_io.h"
#include "version.h"

namespace {

int Run(int argc, char** argv) {
  using namespace sarkvane::cli;
  CLI::App app{
      "Lists, exports, replaces and previews the textures of an archive set "
      "(the folder that holds bigfile.000, bigfile.001, ...)."};
  app.name("sarkvane-cli");
  app.require_subcommand(1);
  app.fallthrough();  // --yes may also follow the subcommand
  CliContext context;
  app.add_flag("-y,--yes", context.assumeYes, "Answer Yes to every question");
  app.set_version_flag("--version", std::string("sarkvane-cli ") + sarkvane::kVersion,
                       "Print the version and exit");

  AddListCommands(app, context);
  AddExtractCommands(app, context);
  AddReplaceCommand(app, context);
  AddReplaceAllCommand(app, context);
  AddRestoreCommand(app, context);
  AddPackCommand(app, context);
  AddPreviewCommand(app, context);

  // An interrupted command leaves none of its temporary or partial files behind.
  sarkvane::RemovePendingPathsOnSignals();
  // What a command prints is the same bytes on every system.
  sarkvane::UseBinaryStandardStreams();
  // Names with any letters read right on a console too.
  sarkvane::ShowUtf8OnConsoles();
  std::vector<std::string> arguments = sarkvane::Utf8Arguments(argc, argv);
  std::vector<char*> utf8Argv;
  utf8Argv.reserve(arguments.size() + 1);
  for (std::string& argument : arguments) utf8Argv.push_back(argument.data());
  utf8Argv.push_back(nullptr);
  // Whatever a command throws ends it with a message, never with an abort.
  try {
    app.parse(static_cast<int>(arguments.size()), utf8Argv.data());
  } catch (const CLI::ParseError& error) {
    const int code = app.exit(error);
    return code == 0 ? kExitOk : kExitUsage;
  }
  return context.exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  // Whatever a command (or setting the commands up) throws ends it with a
  // message, never with an abort.
  try {
    return Run(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "Error: " << error.what() << "\n";
  } catch (...) {
    std::cerr << "Error: the command ended with an unknown failure.\n";
  }
  return sarkvane::cli::kExitFailed;
}
