// Texts and paths between the core and Qt. The core's texts are 8-bit characters
// with CR LF line breaks; names may hold control characters, shown as they are.
#pragma once

#include <QString>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace sarkvane {

// Latin-1, with every CR LF turned into the line break Qt shows.
QString ToDisplayText(std::string_view text);

QString ToQString(const std::filesystem::path& path);

// A count with its thousands grouped by commas: "39,994".
QString GroupedNumber(std::int64_t number);
// What a batch wrote: "39,994 files written to FOLDER".
QString BatchWrittenText(std::int64_t files, const QString& folder);
std::filesystem::path ToPath(const QString& text);

}  // namespace sarkvane
