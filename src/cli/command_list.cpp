// list: every record, by name, in aligned columns or as JSON; info: the info
// panel text of one record.
#include <algorithm>
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_common.h"
#include "cli/list_lines.h"
#include "common/in_order.h"
#include "common/worker_pool.h"
#include "export/texture_export.h"
#include "import/restore_original.h"
#include "index/archive_set.h"
#include "index/info_text.h"
#include "index/record_facts.h"

namespace sarkvane::cli {
namespace {

// Both commands read the folder into a TextureIndex and print from it, with problems on stderr.
// For list, the record numbers are gathered first, either the whole range or the changed ones, and
// the style then decides the path: names are streamed straight from the index, while JSON and
// columns first turn each number into RecordFacts. The info command takes one checked number and
// prints its panel text line by line.
enum class ListStyle { kNames, kLong, kJson };

struct ListArguments {
  std::filesystem::path folder;
  bool changed = false;
  bool longColumns = false;
  bool json = false;

  // JSON outranks the long form, and names are the result when neither flag is set.
  ListStyle style() const {
    return json ? ListStyle::kJson : longColumns ? ListStyle::kLong : ListStyle::kNames;
  }
};

struct InfoArguments {
  std::filesystem::path folder;
  std::int32_t recordNumber = 0;
};

// Prints the text of items 0 to count - 1, where put(i, out) writes the text
// of item i at out, at most mostPerItem characters, and returns where it ends.
// The text is made in pieces of pieceItems items on a few threads and written
// a piece at a time, in order: a million items would otherwise cost a million
// trips through the stream, and one core's time. Only a few pieces are held at
// once, so memory stays a few MiB however long the list; fewer items a piece
// would cost more in handing pieces over than they save.
template <typename PutItem>
void PrintInPieces(std::size_t count, std::size_t mostPerItem, std::size_t pieceItems,
                   unsigned threads, const PutItem& put) {
  // Stores its text, up to the most a piece can take, in memory that is
  // touched only as far as the text goes.
  struct Piece {
    std::unique_ptr<char[]> text;
    std::size_t size = 0;
  };
  const auto make = [&](std::size_t piece, Piece& lines) {
    if (!lines.text) lines.text.reset(new char[pieceItems * mostPerItem]);
    const std::size_t first = piece * pieceItems;
    const std::size_t end = std::min(count, first + pieceItems);
    char* out = lines.text.get();
    for (std::size_t i = first; i < end; ++i) out = put(i, out);
    lines.size = static_cast<std::size_t>(out - lines.text.get());
  };
  const auto take = [](const Piece& lines) {
    std::cout.write(lines.text.get(), static_cast<std::streamsize>(lines.size));
  };
  threads = WorkerPool::ThreadsFor(threads);
  MakeInOrder<Piece>((count + pieceItems - 1) / pieceItems, threads, 2 * threads, make, take);
}

// Four threads keep up with the stream for names; more only take turns for
// memory.
constexpr unsigned kNameThreads = 4;
// Records take more work a character than names do.
constexpr unsigned kRecordThreads = 8;
// Pieces of a few hundred KiB of text each: a line of a name takes about ten
// characters, a JSON record about two hundred, a line of columns their width.
constexpr std::size_t kPieceNames = 16384;
constexpr std::size_t kPieceJsonRecords = 2048;
constexpr std::size_t kPieceColumnBytes = 512 << 10;

// The lines of names 0 to count - 1, where nameOf(i) is the field of name i.
template <typename NameOf>
void PrintNames(std::size_t count, const NameOf& nameOf) {
  PrintInPieces(count, NameLines::kMostPerLine, kPieceNames, kNameThreads,
                [&](std::size_t i, char* out) { return NameLines::Put(nameOf(i), out); });
}

// A record and its number in the index.
struct NumberedRecord {
  std::int32_t number;
  TextureRecord record;
};

// use(facts) for the facts of record i, seen where they lie in the record.
template <typename RecordAt, typename Use>
auto WithFactsOf(const RecordAt& recordAt, std::size_t i, const Use& use) {
  const NumberedRecord at = recordAt(i);
  return use(FactsViewOf(at.record, at.number));
}

// Records 0 to count - 1 as JSON, where recordAt(i) is record i.
template <typename RecordAt>
void PrintJson(std::size_t count, const RecordAt& recordAt) {
  if (count == 0) {
    std::cout << json_lines::kEmpty;
    return;
  }
  std::cout << json_lines::kOpen;
  const std::string_view between = json_lines::kBetween;
  PrintInPieces(count, between.size() + json_lines::kMostPerRecord, kPieceJsonRecords,
                kRecordThreads, [&](std::size_t i, char* out) {
                  if (i > 0) out = std::copy(between.begin(), between.end(), out);
                  return WithFactsOf(recordAt, i, [out](const RecordFactsView& facts) {
                    return json_lines::PutRecord(facts, out);
                  });
                });
  std::cout << json_lines::kClose;
}

// Records 0 to count - 1 in columns: one pass finds the widths, the next prints.
template <typename RecordAt>
void PrintColumns(std::size_t count, const RecordAt& recordAt) {
  constexpr std::size_t kPieceRecords = 1 << 16;
  const auto widen = [&](std::size_t piece, ColumnWidths& widths) {
    widths = ColumnWidths();
    const std::size_t end = std::min(count, (piece + 1) * kPieceRecords);
    for (std::size_t i = piece * kPieceRecords; i < end; ++i) {
      WithFactsOf(recordAt, i, [&](const RecordFactsView& facts) { widths.Widen(facts); });
    }
  };
  ColumnWidths widths;
  MakeInOrder<ColumnWidths>((count + kPieceRecords - 1) / kPieceRecords, kRecordThreads,
                            2 * kRecordThreads, widen,
                            [&](const ColumnWidths& piece) { widths.Widen(piece); });
  const ColumnLines columns(widths);

  std::string heading(columns.LineSize(), ' ');
  columns.PutHeading(heading.data());
  std::cout << heading;
  PrintInPieces(count, columns.LineSize(),
                std::max<std::size_t>(1, kPieceColumnBytes / columns.LineSize()), kRecordThreads,
                [&](std::size_t i, char* out) {
                  return WithFactsOf(recordAt, i, [&](const RecordFactsView& facts) {
                    return columns.PutRecord(facts, out);
                  });
                });
}

// Records 0 to count - 1 in the chosen style, where nameOf(i) is the field of
// the name of record i and recordAt(i) the record.
template <typename NameOf, typename RecordAt>
void PrintList(ListStyle style, std::size_t count, const NameOf& nameOf, const RecordAt& recordAt) {
  switch (style) {
    case ListStyle::kNames: return PrintNames(count, nameOf);
    case ListStyle::kJson: return PrintJson(count, recordAt);
    case ListStyle::kLong: return PrintColumns(count, recordAt);
  }
}

// Every record, straight from the cache when the folder had one: a list needs
// no index of a million records built first.
int ListAll(const std::filesystem::path& folder, ListStyle style, TerminalServices& services) {
  TextureIndex index;
  std::optional<CacheImage> cache;
  if (!OpenArchiveRecords(folder, index, services, cache)) return kExitFailed;
  const auto numberOf = [](std::size_t i) { return static_cast<std::int32_t>(i) + 1; };
  if (cache) {
    const CacheRecords& records = cache->records();
    PrintList(
        style, static_cast<std::size_t>(records.count()),
        [&](std::size_t i) { return records.name(numberOf(i)).data(); },
        [&](std::size_t i) {
          return NumberedRecord{numberOf(i), records.record(numberOf(i))};
        });
  } else {
    PrintList(
        style, static_cast<std::size_t>(index.count()),
        [&](std::size_t i) { return index.record(numberOf(i)).name.data(); },
        [&](std::size_t i) {
          return NumberedRecord{numberOf(i), index.record(numberOf(i))};
        });
  }
  return kExitOk;
}

int RunList(const ListArguments& arguments, const CliContext& context) {
  TerminalServices services(context.assumeYes);
  if (!arguments.changed) return ListAll(arguments.folder, arguments.style(), services);
  TextureIndex index;
  if (!OpenArchiveFolder(arguments.folder, index, services)) return kExitFailed;
  std::vector<std::string> problems;
  const std::vector<std::int32_t> listed =
      ChangedTextures(index, ArchivePathOf(arguments.folder), problems);
  for (const std::string& problem : problems) std::cerr << problem << "\n";
  PrintList(
      arguments.style(), listed.size(),
      [&](std::size_t i) { return index.record(listed[i]).name.data(); },
      [&](std::size_t i) {
        return NumberedRecord{listed[i], index.record(listed[i])};
      });
  return problems.empty() ? kExitOk : kExitFailed;
}

int RunInfo(const InfoArguments& arguments, const CliContext& context) {
  TerminalServices services(context.assumeYes);
  TextureIndex index;
  if (!OpenArchiveFolder(arguments.folder, index, services)) return kExitFailed;
  if (!CheckRecordNumber(index, arguments.recordNumber)) return kExitFailed;
  // The panel's CR LF line ends become the terminal's; a CR inside a line stays.
  const std::string text = InfoText(index.record(arguments.recordNumber));
  // Each pass prints up to the next CR LF and moves two characters past it. For "A\r\nB\r\n" the
  // ends are 1 and 4, and the search from 6 finds nothing. Only text closed by a CR LF is printed.
  for (std::size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    std::cout << std::string_view(text).substr(start, end - start) << '\n';
  }
  return kExitOk;
}

}  // namespace

// Registers both commands. Their argument structs are shared with the callbacks, which run only
// once parsing has filled them in.
void AddListCommands(CLI::App& app, CliContext& context) {
  auto listArguments = std::make_shared<ListArguments>();
  CLI::App* list = app.add_subcommand(
      "list", "Print the list name of every texture record, one a line, without trailing spaces");
  AddPathArgument(*list, "FOLDER", listArguments->folder, "Folder that holds bigfile.000")
      ->required();
  CLI::Option* json = list->add_flag(
      "--json", listArguments->json,
      "Print every record as JSON: number, name, part, offset, type, format, width, height, "
      "mipLevels, length, capacity");
  // Excluding --json makes the pair a usage error, so the ranking in style() does not decide
  // between them silently.
  list->add_flag("--long", listArguments->longColumns,
                 "Print the same facts as --json in aligned columns under a heading")
      ->excludes(json);
  // Excludes nothing, so it narrows any of the three styles.
  list->add_flag("--changed", listArguments->changed,
                 "Only the textures that differ from their kept original");
  list->callback(
      [&context, listArguments] { context.exitCode = RunList(*listArguments, context); });

  auto infoArguments = std::make_shared<InfoArguments>();
  CLI::App* info =
      app.add_subcommand("info", "Print the info panel text of record N, one line per panel line");
  AddPathArgument(*info, "FOLDER", infoArguments->folder, "Folder that holds bigfile.000")
      ->required();
  info->add_option("N", infoArguments->recordNumber, "Record number, 1 to the number of records")
      ->required();
  info->callback(
      [&context, infoArguments] { context.exitCode = RunInfo(*infoArguments, context); });
}

}  // namespace sarkvane::cli
