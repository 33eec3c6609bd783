// The three prompts with Qt's own (non-native) file dialogs, so that they look
// and behave the same on every platform and can be driven under a virtual display.
#pragma once

#include <QString>

#include "common/window_services.h"

class QWidget;

namespace sarkvane {

// The sentence the folder prompt shows above its folder tree.
inline QString FolderPromptTitle() {
  return QStringLiteral("Pre-selecting folder using the folder's string.");
}
// The folder prompt's caption when the window names nothing it chooses.
inline QString FolderPromptCaption() { return QStringLiteral("Choose a folder"); }
inline QString OpenPromptTitle() { return QStringLiteral("Open File"); }
inline QString SavePromptTitle() { return QStringLiteral("Save File As..."); }

// "KIND File (*.KIND *.kind)": file names are case-sensitive here, and the
// files the program exports carry the lower-case extension.
QString OpenPromptFilter(std::string_view kind);
// Offered beside the DDS and TGA filters: any picture that REPLACE encodes.
inline QString PicturePromptFilter() {
  return QStringLiteral("Picture (*.png *.PNG *.tga *.TGA *.dds *.DDS)");
}
inline QString SavePromptFilter() { return QStringLiteral("DDS File (*.dds)"); }
inline QString PngPromptFilter() { return QStringLiteral("PNG File (*.png)"); }

class QtDialogs final : public Dialogs {
 public:
  explicit QtDialogs(QWidget* owner) : owner_(owner) {}

  // Captioned with the folder title, the fixed sentence above the folder tree.
  std::filesystem::path BrowseForFolder(const std::filesystem::path& initialPath) override;
  // Existing files only; a name typed without extension gets the kind's.
  std::filesystem::path OpenFileOfType(std::string_view kind) override;
  // Proposes the name without its trailing spaces; asks before replacing a file.
  // With the PNG filter chosen, the name ends in .png.
  std::filesystem::path SaveDdsFileAs(std::string_view proposedName) override;

  // The folder prompt's caption from now on: what the folder chosen is for.
  void setFolderTitle(const QString& title) { folderTitle_ = title; }

  // The folder the save prompt opens in (the last export folder); none: Qt's choice.
  void setSaveFolder(const std::filesystem::path& folder) { saveFolder_ = folder; }

 private:
  QWidget* owner_;
  std::filesystem::path saveFolder_;
  QString folderTitle_ = FolderPromptCaption();
};

}  // namespace sarkvane
