// What the window remembers between runs: the last archive folder opened and
// the last export folder chosen, which the prompts propose next time, and the
// window's size and place. Kept in the user's settings of the program
// (QSettings); nothing else is stored.
#pragma once

#include <QByteArray>
#include <filesystem>

namespace sarkvane {

class WindowSettings {
 public:
  // Empty when nothing was remembered yet.
  std::filesystem::path lastArchiveFolder() const;
  std::filesystem::path lastExportFolder() const;
  void setLastArchiveFolder(const std::filesystem::path& folder);
  void setLastExportFolder(const std::filesystem::path& folder);
  // As QWidget::saveGeometry gives it; empty when nothing was remembered yet.
  QByteArray windowGeometry() const;
  void setWindowGeometry(const QByteArray& geometry);
};

}  // namespace sarkvane
