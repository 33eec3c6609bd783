// extract: EXTRACT (or EXTRACT AS RAW) of one record into a file; extract-all:
// EXTRACT ALL with a menu item (or EXTRACT ALL AS RAW) into a folder. Unlike the
// window, both say on stderr what they could not write and why.
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include "cli/cli_common.h"
#include "common/utf8_path.h"
#include "export/export_target.h"
#include "export/extract_commands.h"
#include "index/archive_set.h"
#include "index/fixed_dialogs.h"

namespace sarkvane::cli {
namespace {

struct ExtractArguments {
  std::filesystem::path folder;
  std::int32_t recordNumber = 0;
  std::filesystem::path target;
  bool raw = false;
  bool png = false;
  bool original = false;
};

struct ExtractAllArguments {
  std::filesystem::path folder;
  std::filesystem::path exportFolder;
  // Must be a key of kModeOfKind, because RunExtractAll looks it up with at(), which throws on a
  // missing key.
  std::string kind = "all";
  bool raw = false;
  bool png = false;
};

// The EXTRACT ALL menu items by name.
const std::map<std::string, std::int32_t> kModeOfKind = {{"all", extract_mode::kAll},
                                                         {"dds", extract_mode::kDds},
                                                         {"tga", extract_mode::kTga},
                                                         {"shp", extract_mode::kShp},
                                                         {"raw", extract_mode::kRaw}};

std::string Plural(std::size_t count, const char* singular, const char* plural) {
  return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

// The set is opened first, because a record number can only be checked against its index. The
// layout comes after both, because without a flag it depends on the record as well as on OUT.
int RunExtract(const ExtractArguments& arguments, const CliContext& context) {
  TerminalServices services(context.assumeYes);
  TextureIndex index;
  if (!OpenArchiveFolder(arguments.folder, index, services)) return kExitFailed;
  if (!CheckRecordNumber(index, arguments.recordNumber)) return kExitFailed;
  const auto archivePath = ArchivePathOf(arguments.folder);
  // --raw and --png settle the layout whatever OUT is called. The parser refuses the two together,
  // so the order in which they are tested here decides nothing.
  const ExportLayout layout =
      arguments.raw   ? ExportLayout::kRaw
      : arguments.png ? ExportLayout::kPng
                      : ExportLayoutForName(index.record(arguments.recordNumber), arguments.target);
  PartFiles parts;
  // --original changes where the data comes from, not its form: the layout chosen from the current
  // record serves both calls.
  const ExportResult result =
      arguments.original
          ? ExportKeptOriginal(layout, index, archivePath, arguments.recordNumber, arguments.target)
          : ExportAs(layout, index, archivePath, arguments.recordNumber, arguments.target, parts);
  // The start of either failure message, such as "Record 12 (NAME)" or "The original of record 12
  // (NAME)", with the list name trimmed and made printable for the terminal.
  const std::string record =
      std::string(arguments.original ? "The original of record " : "Record ") +
      std::to_string(arguments.recordNumber) + " (" +
      PrintableText(index.record(arguments.recordNumber).name.trimmed()) + ")";
  switch (result.status) {
    case ExportStatus::kWritten:
      std::cout << "Wrote " << Utf8Of(arguments.target) << "\n";
      return kExitOk;
    case ExportStatus::kNoConvertedForm:
      std::cerr << record << " was not written: " << result.message
                << " (--raw writes it as stored).\n";
      return kExitFailed;
    case ExportStatus::kRefused:
    case ExportStatus::kFailed:
      std::cerr << record << " was not written: " << result.message << "\n";
      return kExitFailed;
  }
  return kExitFailed;
}

void ReportIssues(const std::vector<BatchIssue>& issues, const char* what) {
  for (const BatchIssue& issue : issues) {
    std::cerr << what << " record " << issue.recordNumber << " (" << issue.name
              << "): " << issue.reason << "\n";
  }
}

// Opens the set, settles the output folder, then runs the batch. Trouble with single records comes
// back in the summary and goes to stderr, while the totals go to stdout.
int RunExtractAll(const ExtractAllArguments& arguments, const CliContext& context) {
  TerminalServices services(context.assumeYes);
  TextureIndex index;
  if (!OpenArchiveFolder(arguments.folder, index, services)) return kExitFailed;

  // Not even a folder is made where a file of the set belongs.
  if (const auto refusal =
          RefusalOfExportTarget(ArchivePathOf(arguments.folder), arguments.exportFolder)) {
    std::cerr << "Nothing written: " << *refusal << ".\n";
    return kExitFailed;
  }
  // Absolute, so that "." is as long an answer as any other folder.
  std::error_code error;
  const auto exportFolder = std::filesystem::absolute(arguments.exportFolder, error);
  // Makes missing parents too and accepts a folder that exists already. It is skipped when
  // absolute failed, so that error keeps the first cause.
  if (!error) std::filesystem::create_directories(exportFolder, error);
  // The folder is looked at only when both steps succeeded, so an empty error in the message means
  // that the name is taken by something else.
  if (error || !std::filesystem::is_directory(exportFolder)) {
    std::cerr << "Cannot create the folder " << Utf8Of(arguments.exportFolder) << ": "
              << (error ? error.message() : "a file of that name exists") << "\n";
    return kExitFailed;
  }

  FixedFolderDialogs dialogs(exportFolder);
  BatchExportState state;
  // Raw takes no kind, while the other two select by it: with --png --kind dds, kDds picks the
  // records and each is written as a PNG.
  const BatchSummary summary =
      arguments.raw   ? ExtractAllAsRaw(index, arguments.folder, state, dialogs, services)
      : arguments.png ? ExtractAllAsPng(kModeOfKind.at(arguments.kind), index, arguments.folder,
                                        state, dialogs, services)
                      : ExtractAll(kModeOfKind.at(arguments.kind), index, arguments.folder, state,
                                   dialogs, services);
  services.SetBusyCursor(false);  // ends the progress line

  // Reported only after the progress line has ended, so that the first report does not run on from
  // it.
  ReportIssues(summary.noConvertedForm, "Skipped");
  ReportIssues(summary.refusedNames, "Refused");
  ReportIssues(summary.failed, "Failed");
  if (summary.folderFailure) {
    std::cerr << "The batch stopped there: no file can be written into the folder ("
              << *summary.folderFailure << ").\n";
  }
  std::cout << Plural(summary.written, "file", "files") << " written, " << summary.skipped()
            << " skipped";
  if (!summary.failed.empty()) std::cout << ", " << summary.failed.size() << " failed";
  std::cout << "\n";
  // Records without a converted form do not count against the run; one refused name or one failed
  // record gives kExitFailed even when other files were written.
  return summary.failed.empty() && summary.refusedNames.empty() ? kExitOk : kExitFailed;
}

}  // namespace

// Only declares the options; the work runs from the callbacks during parsing, after this function
// has returned. The callbacks hold the shared pointers and so keep the structs alive for the bare
// references inside the options. context is held by reference and must outlive the parse.
void AddExtractCommands(CLI::App& app, CliContext& context) {
  auto extractArguments = std::make_shared<ExtractArguments>();
  CLI::App* extract = app.add_subcommand(
      "extract",
      "Export record N into OUT as EXTRACT does: DDS, TGA or raw by its kind; an OUT ending in "
      ".png, or in .tga for a DXT entry, or in .dds for a format 21 entry, writes that kind (the "
      "top level as a PNG or a 32-bit TGA, every level as an uncompressed 32-bit DDS)");
  AddPathArgument(*extract, "FOLDER", extractArguments->folder, "Folder that holds bigfile.000")
      ->required();
  extract
      ->add_option("N", extractArguments->recordNumber, "Record number, 1 to the number of records")
      ->required();
  AddPathArgument(*extract, "OUT", extractArguments->target,
                  "File to write (replaced when it exists)")
      ->required();
  // Kept so that --png can exclude it; CLI11 applies an exclusion both ways and rejects a command
  // line with both flags.
  CLI::Option* raw =
      extract->add_flag("--raw", extractArguments->raw,
                        "EXTRACT AS RAW: the resource header and pixel data as stored");
  extract
      ->add_flag("--png", extractArguments->png,
                 "The top level as a 32-bit RGBA PNG (DXT1, DXT3, DXT5 and format 21 entries)")
      ->excludes(raw);
  extract->add_flag("--original", extractArguments->original,
                    "The kept original (as it was before its first replacement) in place of the "
                    "current texture, in the same form");
  extract->callback(
      [&context, extractArguments] { context.exitCode = RunExtract(*extractArguments, context); });

  auto allArguments = std::make_shared<ExtractAllArguments>();
  CLI::App* extractAll =
      app.add_subcommand("extract-all",
                         "Export every record of a kind into OUTDIR as EXTRACT ALL does, each file "
                         "named after its list entry");
  AddPathArgument(*extractAll, "FOLDER", allArguments->folder, "Folder that holds bigfile.000")
      ->required();
  AddPathArgument(*extractAll, "OUTDIR", allArguments->exportFolder,
                  "Folder to write into (created when missing)")
      ->required();
  // With ignore_case "DDS" matches too, and the transform stores the key as the map spells it,
  // "dds", which the later at() lookup needs.
  CLI::Option* kind =
      extractAll
          ->add_option("--kind", allArguments->kind, "The EXTRACT ALL menu item (default all)")
          ->transform(CLI::IsMember(kModeOfKind, CLI::ignore_case));
  // --raw excludes --kind because ExtractAllAsRaw takes no mode; --kind raw is a separate choice,
  // which passes kRaw to ExtractAll.
  CLI::Option* rawAll =
      extractAll
          ->add_flag("--raw", allArguments->raw,
                     "EXTRACT ALL AS RAW: every record's header and pixel data as stored")
          ->excludes(kind);
  // Excludes only --raw, so --kind still narrows which records become PNG files.
  extractAll
      ->add_flag("--png", allArguments->png,
                 "Each selected texture's top level as a 32-bit RGBA PNG, named after its list "
                 "entry with .png for its extension (kinds without a picture are skipped)")
      ->excludes(rawAll);
  extractAll->callback(
      [&context, allArguments] { context.exitCode = RunExtractAll(*allArguments, context); });
}

}  // namespace sarkvane::cli
