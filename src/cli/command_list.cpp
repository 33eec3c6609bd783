// Placeholder until this command group is written.
#include "cli/cli_common.h"

namespace sarkvane::cli {

void AddListCommands(CLI::App&, CliContext&) {}

}  // namespace sarkvane::cli
