/*
 * Converts texts and paths between the standard library's types and QString, and words the counts
 * shown to the user.
 */
#include "ui/ui_text.h"

#include <QFile>

namespace sarkvane {

QString ToDisplayText(std::string_view text) {
  QString shown = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
  // A CR or LF standing alone stays as it is.
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return shown;
}

QString GroupedNumber(std::int64_t number) {
  // The sign is left off until the end, or -123 would be grouped as "-,123".
  QString digits = QString::number(number < 0 ? -number : number);
  // Works from the right: 1234567 becomes 1234,567 and then 1,234,567. Three digits or fewer start
  // at 0 or below and get no comma.
  for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, QLatin1Char(','));
  return number < 0 ? QLatin1Char('-') + digits : digits;
}

QString BatchWrittenText(std::int64_t files, const QString& folder) {
  return GroupedNumber(files) + (files == 1 ? QStringLiteral(" file") : QStringLiteral(" files")) +
         QStringLiteral(" written to ") + folder;
}

// File names are bytes on Unix (QFile knows the locale's encoding) and UTF-16 on Windows.
QString ToQString(const std::filesystem::path& path) {
#ifdef Q_OS_WIN
  return QString::fromStdWString(path.native());
#else
  return QFile::decodeName(QByteArray::fromStdString(path.native()));
#endif
}

std::filesystem::path ToPath(const QString& text) {
#ifdef Q_OS_WIN
  return std::filesystem::path(text.toStdWString());
#else
  return std::filesystem::path(QFile::encodeName(text).toStdString());
#endif
}

}  // namespace sarkvane
