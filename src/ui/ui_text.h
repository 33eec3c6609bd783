// Texts and paths between the core and Qt. The core's texts are 8-bit characters
// with CR LF line breaks; names may hold control characters, shown as they are.
#pragma once

#include <QString>
#include <filesystem>
#include <string_view>

namespace sarkvane {

// Latin-1, with every CR LF turned into the line break Qt shows.
QString ToDisplayText(std::string_view text);

QString ToQString(const std::filesystem::path& path);
std::filesystem::path ToPath(const QString& text);

}  // namespace sarkvane
