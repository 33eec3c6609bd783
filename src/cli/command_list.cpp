// list: every record, by name, in aligned columns or as JSON; info: the info
// panel text of one record.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_common.h"
#include "common/cores.h"
#include "common/in_order.h"
#include "export/texture_export.h"
#include "import/restore_original.h"
#include "index/archive_set.h"
#include "index/info_text.h"
#include "index/record_facts.h"

namespace sarkvane::cli {
namespace {

enum class ListStyle { kNames, kLong, kJson };

struct ListArguments {
  std::filesystem::path folder;
  bool changed = false;
  bool longColumns = false;
  bool json = false;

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
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | (byte >> 6));
      out += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return out;
}

void PrintJson(const std::vector<RecordFacts>& records) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const RecordFacts& facts : records) {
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
    bool number;
  };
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
  rows.push_back(heading);
  for (const RecordFacts& facts : records) rows.push_back(cells(facts));

  std::array<std::size_t, kColumns.size()> widths{};
  for (const Row& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
  }
  for (const Row& row : rows) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      const std::string fill(widths[c] - row[c].size(), ' ');
      if (c > 0) line += "  ";
      line += kColumns[c].number ? fill + row[c] : row[c] + fill;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    std::cout << line << '\n';
  }
}

// The lines of a list of names: one name a line, without the spaces that fill
// its field on the right.
class NameLines {
 public:
  static constexpr std::size_t kNameWidth = FixedText<10>::size();
  // The most characters one line takes: every character escaped, and the end.
  static constexpr std::size_t kMostPerLine = 4 * kNameWidth + 1;

  // Writes the line of the name in field (kNameWidth characters) at out, and
  // returns where it ends. A name holding a control character is escaped, so
  // that it stays one line.
  static char* Put(const char* field, char* out) {
    // The field as two words: no loop and no branch per character.
    std::uint64_t low = 0;
    std::uint16_t high = 0;
    std::memcpy(&low, field, 8);
    std::memcpy(&high, field + 8, 2);
    if (!IsPlain(low) || !IsPlain(high | 0x2020'2020'2020'0000)) [[unlikely]] {
      return PutEscaped(field, out);
    }
    // The whole field goes in (a fixed size costs no call); the line ends
    // after the name.
    std::memcpy(out, field, kNameWidth);
    const std::size_t length = NameLength(low, high);
    out[length] = '\n';
    return out + length + 1;
  }

 private:
  static_assert(kNameWidth == 8 + 2);
  static constexpr std::uint64_t kEachByte = 0x0101'0101'0101'0101;

  // No byte of the eight is a control character (below 0x20) or DEL. A byte
  // below n shows in (x - n*kEachByte) & ~x & 0x80*kEachByte, with no false
  // alarm unless a lower byte shows too; DEL is the byte that
  // x ^ 0x7F*kEachByte turns into zero, which is below 1.
  static bool IsPlain(std::uint64_t bytes) {
    const auto below = [](std::uint64_t x, std::uint64_t n) {
      return (x - n * kEachByte) & ~x & (0x80 * kEachByte);
    };
    return (below(bytes, 0x20) | below(bytes ^ (0x7F * kEachByte), 1)) == 0;
  }

  // The length of the name in a field (its first eight characters in low, the
  // last two in high) without the spaces on its right: the bytes up to the
  // last one that is not a space, found without a branch per character.
  static std::size_t NameLength(std::uint64_t low, std::uint16_t high) {
    const std::uint64_t lowMarks = low ^ (0x20 * kEachByte);
    const auto highMarks = static_cast<std::uint16_t>(high ^ 0x2020);
    const auto bytesOf = [](int bits) { return static_cast<std::size_t>(bits + 7) / 8; };
    return highMarks != 0 ? 8 + bytesOf(16 - std::countl_zero(highMarks))
                          : bytesOf(64 - std::countl_zero(lowMarks));
  }

  // Kept out of Put, which then stays small enough to be inlined.
  [[gnu::noinline]] static char* PutEscaped(const char* field, char* out) {
    std::size_t length = kNameWidth;
    while (length > 0 && field[length - 1] == ' ') --length;
    const std::string text = PrintableText(std::string_view(field, length));
    out = std::copy(text.begin(), text.end(), out);
    *out = '\n';
    return out + 1;
  }
};

// Prints the lines of names 0 to count - 1, where nameOf(i) is the field of
// name i. The lines are made in pieces on a few threads and written a piece at
// a time, in order: a million of them would otherwise cost a million trips
// through the stream, and one core's time.
template <typename NameOf>
void PrintNames(std::size_t count, const NameOf& nameOf) {
  constexpr std::size_t kPieceNames = 16384;
  // Stores its lines, up to the most a piece can take, in memory that is
  // touched only as far as the lines go.
  struct Piece {
    std::unique_ptr<char[]> text;
    std::size_t size = 0;
  };
  const auto make = [&](std::size_t piece, Piece& lines) {
    if (!lines.text) lines.text.reset(new char[kPieceNames * NameLines::kMostPerLine]);
    const std::size_t first = piece * kPieceNames;
    const std::size_t end = std::min(count, first + kPieceNames);
    char* out = lines.text.get();
    for (std::size_t i = first; i < end; ++i) out = NameLines::Put(nameOf(i), out);
    lines.size = static_cast<std::size_t>(out - lines.text.get());
  };
  const auto take = [](const Piece& lines) {
    std::cout.write(lines.text.get(), static_cast<std::streamsize>(lines.size));
  };
  // Four threads keep up with the stream; more only take turns for memory.
  const unsigned threads = std::min(4u, UsableCores());
  MakeInOrder<Piece>((count + kPieceNames - 1) / kPieceNames, threads, 2 * threads, make, take);
}

// Every name, straight from the cache when the folder had one: a list of names
// needs no index of a million records built first.
int ListAllNames(const std::filesystem::path& folder, TerminalServices& services) {
  TextureIndex index;
  std::optional<CacheImage> cache;
  if (!OpenArchiveRecords(folder, index, services, cache)) return kExitFailed;
  if (cache) {
    const CacheRecords& records = cache->records();
    PrintNames(static_cast<std::size_t>(records.count()), [&](std::size_t i) {
      return records.name(static_cast<std::int32_t>(i) + 1).data();
    });
  } else {
    PrintNames(static_cast<std::size_t>(index.count()), [&](std::size_t i) {
      return index.record(static_cast<std::int32_t>(i) + 1).name.data();
    });
  }
  return kExitOk;
}

int RunList(const ListArguments& arguments, const CliContext& context) {
  TerminalServices services(context.assumeYes);
  if (arguments.style() == ListStyle::kNames && !arguments.changed) {
    return ListAllNames(arguments.folder, services);
  }
  TextureIndex index;
  if (!OpenArchiveFolder(arguments.folder, index, services)) return kExitFailed;
  std::vector<std::int32_t> listed;
  std::vector<std::string> problems;
  if (arguments.changed) {
    listed = ChangedTextures(index, ArchivePathOf(arguments.folder), problems);
  } else {
    listed.reserve(static_cast<std::size_t>(index.count()));
    for (std::int32_t k = 1; k <= index.count(); ++k) listed.push_back(k);
  }
  for (const std::string& problem : problems) std::cerr << problem << "\n";
  const int exitCode = problems.empty() ? kExitOk : kExitFailed;

  if (arguments.style() == ListStyle::kNames) {
    PrintNames(listed.size(), [&](std::size_t i) { return index.record(listed[i]).name.data(); });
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
  AddPathArgument(*list, "FOLDER", listArguments->folder, "Folder that holds bigfile.000")
      ->required();
  CLI::Option* json = list->add_flag(
      "--json", listArguments->json,
      "Print every record as JSON: number, name, part, offset, type, format, width, height, "
      "mipLevels, length, capacity");
  list->add_flag("--long", listArguments->longColumns,
                 "Print the same facts as --json in aligned columns under a heading")
      ->excludes(json);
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
