// What every subcommand shares: the global options, opening the archive set the
// way OPEN does, and the record number argument.
#pragma once

#include <CLI/CLI.hpp>

#include <filesystem>
#include <optional>
#include <string>

#include "cli/terminal_services.h"
#include "index/index_cache.h"
#include "index/texture_record.h"

namespace sarkvane::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

struct CliContext {
  bool assumeYes = false;  // -y / --yes answers Yes to every question
  int exitCode = kExitOk;
};

// Opens the archive set in folder as OPEN does (the cache, or the question and a
// scan). Reports on stderr and returns false when no index came of it.
bool OpenArchiveFolder(const std::filesystem::path& folder, TextureIndex& index,
                       TerminalServices& services);

// The same for a command that reads the records once, in order: a folder's
// cache is handed over in cache as it lies in the file, and index is left
// alone; a folder that had to be scanned has its records in index.
bool OpenArchiveRecords(const std::filesystem::path& folder, TextureIndex& index,
                        TerminalServices& services, std::optional<CacheImage>& cache);

// A path argument, taken as UTF-8 whatever the system's code page.
CLI::Option* AddPathArgument(CLI::App& command, std::string name, std::filesystem::path& path,
                             std::string description);

// Checks that recordNumber addresses a texture of the index; reports otherwise.
bool CheckRecordNumber(const TextureIndex& index, std::int32_t recordNumber);

// Each group of subcommands adds itself to the application.
void AddListCommands(CLI::App& app, CliContext& context);       // list, info
void AddExtractCommands(CLI::App& app, CliContext& context);    // extract, extract-all
void AddReplaceCommand(CLI::App& app, CliContext& context);     // replace
void AddReplaceAllCommand(CLI::App& app, CliContext& context);  // replace-all
void AddRestoreCommand(CLI::App& app, CliContext& context);     // restore
void AddPackCommand(CLI::App& app, CliContext& context);        // pack
void AddPreviewCommand(CLI::App& app, CliContext& context);     // preview

}  // namespace sarkvane::cli
