// list: the name of every record; info: the info panel text of one record.
#include <algorithm>
#include <iostream>
#include <memory>
#include <string>

#include "cli/cli_common.h"
#include "export/texture_export.h"
#include "index/info_text.h"

namespace sarkvane::cli {
namespace {

struct ListArguments {
  std::string folder;
};

struct InfoArguments {
  std::string folder;
  std::int32_t recordNumber = 0;
};

int RunList(const ListArguments& arguments, const CliContext& context) {
  TerminalServices services(context.assumeYes);
  TextureIndex index;
  if (!OpenArchiveFolder(arguments.folder, index, services)) return kExitFailed;
  // Lines are gathered and written a large block at a time: a million of them
  // would otherwise cost a million trips through the stream.
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  std::string lines;
  lines.reserve(kBlock + 64);
  for (std::int32_t k = 1; k <= index.count(); ++k) {
    const std::string_view name = index.record(k).name.trimmed();
    // Escaped, so that a name from the cache holding a line break stays one line.
    const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
      const auto byte = static_cast<unsigned char>(c);
      return byte >= 0x20 && byte != 0x7F;
    });
    if (plain) lines += name;
    else lines += PrintableText(name);
    lines += '\n';
    if (lines.size() >= kBlock) {
      std::cout.write(lines.data(), static_cast<std::streamsize>(lines.size()));
      lines.clear();
    }
  }
  std::cout.write(lines.data(), static_cast<std::streamsize>(lines.size()));
  return kExitOk;
}

int RunInfo(const InfoArguments& arguments, const CliContext& context) {
  TerminalServices services(context.assumeYes);
  TextureIndex index;
  if (!OpenArchiveFolder(arguments.folder, index, services)) return kExitFailed;
  if (!CheckRecordNumber(index, arguments.recordNumber)) return kExitFailed;
  // The panel's CR LF line ends become the terminal's; a CR inside a line stays.
  const std::string text = InfoText(index.record(arguments.recordNumber));
  for (std::size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    std::cout << std::string_view(text).substr(start, end - start) << '\n';
  }
  return kExitOk;
}

}  // namespace

void AddListCommands(CLI::App& app, CliContext& context) {
  auto listArguments = std::make_shared<ListArguments>();
  CLI::App* list = app.add_subcommand(
      "list", "Print the list name of every texture record, one a line, without trailing spaces");
  list->add_option("FOLDER", listArguments->folder, "Folder that holds bigfile.000")->required();
  list->callback([&context, listArguments] { context.exitCode = RunList(*listArguments, context); });

  auto infoArguments = std::make_shared<InfoArguments>();
  CLI::App* info =
      app.add_subcommand("info", "Print the info panel text of record N, one line per panel line");
  info->add_option("FOLDER", infoArguments->folder, "Folder that holds bigfile.000")->required();
  info->add_option("N", infoArguments->recordNumber, "Record number, 1 to the number of records")
      ->required();
  info->callback([&context, infoArguments] { context.exitCode = RunInfo(*infoArguments, context); });
}

}  // namespace sarkvane::cli
