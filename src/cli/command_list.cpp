// list: every record, by name, in aligned columns or as JSON; info: the info
// panel text of one record.
#include <algorithm>
#include <array>
#include <iomanip>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/cli_common.h"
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

// Names and types are 8-bit characters; JSON text is UTF-8.
std::string Latin1ToUtf8(std::string_view text) {
  std::string out;
  // Exact for pure ASCII; each byte from 0x80 up adds one more byte to the result.
  out.reserve(text.size());
  for (const char c : text) {
    // Plain char may be signed, and a byte such as 0xE9 would then be negative and pass for ASCII
    // in the test below.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      // Two bytes hold any value up to 0xFF. For 0xE9 the top two bits give 0xC0 | 3 = 0xC3 and
      // the low six give 0x80 | 0x29 = 0xA9.
      out += static_cast<char>(0xC0 | (byte >> 6));
      out += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return out;
}

void PrintJson(const std::vector<RecordFacts>& records) {
  // Created as an array, so that no records print as [] and not as null. The ordered type keeps
  // the keys in the order written below.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const RecordFacts& facts : records) {
    // The name and type must be converted first, because dump() throws on a string that is not
    // valid UTF-8.
    list.push_back({{"number", facts.number},
                    {"name", Latin1ToUtf8(facts.name)},
                    {"part", facts.part},
                    {"offset", facts.offset},
                    {"type", Latin1ToUtf8(facts.type)},
                    {"format", facts.format},
                    {"width", facts.width},
                    {"height", facts.height},
                    {"mipLevels", facts.mipLevels},
                    {"length", facts.length},
                    {"capacity", facts.capacity}});
  }
  std::cout << list.dump(1) << '\n';
}

// One line per record under a heading, each column as wide as its widest cell:
// texts to the left, numbers to the right.
void PrintColumns(const std::vector<RecordFacts>& records) {
  struct Column {
    const char* heading;
    // True aligns the column to the right, false to the left.
    bool number;
  };
  // The order must match that of the cells built below: the two are paired by position only, so a
  // new column needs an entry in both.
  static constexpr std::array<Column, 11> kColumns{{{"NUMBER", true},
                                                    {"NAME", false},
                                                    {"PART", true},
                                                    {"OFFSET", true},
                                                    {"TYPE", false},
                                                    {"FORMAT", true},
                                                    {"WIDTH", true},
                                                    {"HEIGHT", true},
                                                    {"MIPS", true},
                                                    {"LENGTH", true},
                                                    {"CAPACITY", true}}};
  using Row = std::array<std::string, kColumns.size()>;
  const auto cells = [](const RecordFacts& f) {
    using std::to_string;
    return Row{to_string(f.number), PrintableText(f.name), to_string(f.part),
               to_string(f.offset), PrintableText(f.type), to_string(f.format),
               to_string(f.width),  to_string(f.height),   to_string(f.mipLevels),
               to_string(f.length), to_string(f.capacity)};
  };
  std::vector<Row> rows;
  rows.reserve(records.size() + 1);
  Row heading;
  std::transform(kColumns.begin(), kColumns.end(), heading.begin(),
                 [](const Column& column) { return std::string(column.heading); });
  // The heading is an ordinary first row, so it counts towards the widths: NUMBER keeps its column
  // at least 6 wide even when every number is shorter.
  rows.push_back(heading);
  for (const RecordFacts& facts : records) rows.push_back(cells(facts));

  std::array<std::size_t, kColumns.size()> widths{};
  for (const Row& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
  }
  for (const Row& row : rows) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      // Cannot underflow, since the width is the largest size in that column. In a column 6 wide,
      // "42" gets 4 spaces, placed before it as a number.
      const std::string fill(widths[c] - row[c].size(), ' ');
      if (c > 0) line += "  ";
      line += kColumns[c].number ? fill + row[c] : row[c] + fill;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    std::cout << line << '\n';
  }
}

// One name a line. Lines are gathered and written a large block at a time: a
// million of them would otherwise cost a million trips through the stream.
void PrintNames(const TextureIndex& index, const std::vector<std::int32_t>& listed) {
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  std::string lines;
  // The extra room takes the line that crosses the block size, since the size is tested only after
  // a line is added. A longer line merely makes the string grow.
  lines.reserve(kBlock + 64);
  for (const std::int32_t k : listed) {
    const std::string_view name = index.record(k).name.trimmed();
    // Escaped, so that a name from the cache holding a line break stays one line.
    const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
      const auto byte = static_cast<unsigned char>(c);
      // Control characters and 0x7F send the name through PrintableText; bytes from 0x80 up count
      // as plain and go out as they are.
      return byte >= 0x20 && byte != 0x7F;
    });
    if (plain)
      lines += name;
    else
      lines += PrintableText(name);
    lines += '\n';
    if (lines.size() >= kBlock) {
      std::cout.write(lines.data(), static_cast<std::streamsize>(lines.size()));
      lines.clear();
    }
  }
  // Writes what is left below a full block; without it a short list would print nothing at all.
  std::cout.write(lines.data(), static_cast<std::streamsize>(lines.size()));
}

int RunList(const ListArguments& arguments, const CliContext& context) {
  TerminalServices services(context.assumeYes);
  TextureIndex index;
  if (!OpenArchiveFolder(arguments.folder, index, services)) return kExitFailed;
  std::vector<std::int32_t> listed;
  std::vector<std::string> problems;
  if (arguments.changed) {
    // Problems met while comparing are collected here and do not stop the listing.
    listed = ChangedTextures(index, ArchivePathOf(arguments.folder), problems);
  } else {
    // Record numbers start at 1, so the count itself is the last valid number and an empty index
    // lists nothing.
    for (std::int32_t k = 1; k <= index.count(); ++k) listed.push_back(k);
  }
  for (const std::string& problem : problems) std::cerr << problem << "\n";
  // Settled before printing: the list still comes out after a problem, but the command reports
  // failure.
  const int exitCode = problems.empty() ? kExitOk : kExitFailed;

  // Returns early, so that the default style never builds the facts of each record.
  if (arguments.style() == ListStyle::kNames) {
    PrintNames(index, listed);
    return exitCode;
  }
  std::vector<RecordFacts> records;
  records.reserve(listed.size());
  for (const std::int32_t k : listed) records.push_back(FactsOf(index, k));
  if (arguments.style() == ListStyle::kJson) {
    PrintJson(records);
  } else {
    PrintColumns(records);
  }
  return exitCode;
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
