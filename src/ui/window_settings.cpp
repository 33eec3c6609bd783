/*
 * Each getter and setter opens a short-lived QSettings on the same per-user store, so no value is
 * cached here and a later read finds what was last written.
 */
#include "ui/window_settings.h"

#include <QSettings>

#include "ui/ui_text.h"

namespace sarkvane {
namespace {

// Must return a temporary directly: QSettings can be neither copied nor moved.
QSettings ProgramSettings() {
  return QSettings(QSettings::UserScope, QStringLiteral("Sarkvane"), QStringLiteral("sarkvane"));
}

// Renaming a key loses what users have already stored under it; the part before the slash is its
// group.
const QString kArchiveFolderKey = QStringLiteral("folders/archive");
const QString kExportFolderKey = QStringLiteral("folders/export");
const QString kGeometryKey = QStringLiteral("window/geometry");

// A key never written gives an invalid QVariant, whose toString() is empty, so ToPath then
// receives an empty string.
std::filesystem::path Read(const QString& key) {
  return ToPath(ProgramSettings().value(key).toString());
}

void Write(const QString& key, const std::filesystem::path& folder) {
  QSettings settings = ProgramSettings();
  settings.setValue(key, ToQString(folder));
  settings.sync();  // a window ended by a signal has still remembered it
}

}  // namespace

std::filesystem::path WindowSettings::lastArchiveFolder() const { return Read(kArchiveFolderKey); }
std::filesystem::path WindowSettings::lastExportFolder() const { return Read(kExportFolderKey); }

void WindowSettings::setLastArchiveFolder(const std::filesystem::path& folder) {
  Write(kArchiveFolderKey, folder);
}
void WindowSettings::setLastExportFolder(const std::filesystem::path& folder) {
  Write(kExportFolderKey, folder);
}

QByteArray WindowSettings::windowGeometry() const {
  // Likewise, a missing key becomes an empty array.
  return ProgramSettings().value(kGeometryKey).toByteArray();
}

void WindowSettings::setWindowGeometry(const QByteArray& geometry) {
  QSettings settings = ProgramSettings();
  settings.setValue(kGeometryKey, geometry);
  settings.sync();
}

}  // namespace sarkvane
