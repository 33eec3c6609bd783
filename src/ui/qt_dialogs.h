// The three prompts with Qt's own (non-native) file dialogs, so that they look
// and behave the same on every platform and can be driven under a virtual display.
#pragma once

#include <QString>

#include "index/window_services.h"

class QWidget;

namespace sarkvane {

// The sentence the folder prompt shows above its folder tree.
inline QString FolderPromptTitle() {
  return QStringLiteral("Pre-selecting folder using the folder's string.");
}
// The folder prompt's caption when the window names nothing it chooses.
inline QString FolderPromptCaption() { return QStringLiteral("Choose a folder"); }
inline QString OpenPromptTitle() { return QStringLiteral("Open File"); }
// The open prompt's title when it asks for the picture that replaces a texture.
inline QString OpenPromptTitleFor(const QString& textureName) {
  return OpenPromptTitle() + QStringLiteral(" for ") + textureName;
}
inline QString SavePromptTitle() { return QStringLiteral("Save File As..."); }

// "KIND File (*.KIND *.kind)": file names are case-sensitive here, and the
// files the program exports carry the lower-case extension.
QString OpenPromptFilter(std::string_view kind);
// The DDS and TGA entries' first filter: every kind of picture REPLACE takes.
inline QString PicturePromptFilter() {
  return QStringLiteral("Picture (*.png *.PNG *.tga *.TGA *.dds *.DDS)");
}
inline QString SavePromptFilter() { return QStringLiteral("DDS File (*.dds)"); }
// The save prompt's filter of the kind a list name ends in (".tga": "TGA File
// (*.tga)"); DDS for a name without one.
QString SavePromptFilterFor(std::string_view proposedName);
inline QString PngPromptFilter() { return QStringLiteral("PNG File (*.png)"); }

class QtDialogs final : public Dialogs {
 public:
  explicit QtDialogs(QWidget* owner) : owner_(owner) {}

  // Captioned with the folder title, the fixed sentence above the folder tree.
  std::filesystem::path BrowseForFolder(const std::filesystem::path& initialPath) override;
  // Existing files only; a name typed without extension gets the kind's. Opens
  // in the folder of the file last chosen in this prompt or the save prompt.
  std::filesystem::path OpenFileOfType(std::string_view kind) override;
  // Proposes the name without its trailing spaces, with the filters of its own
  // kind and PNG; asks before replacing a file. With the PNG filter chosen, the
  // name ends in .png.
  std::filesystem::path SaveDdsFileAs(std::string_view proposedName) override;

  // The folder prompt's caption from now on: what the folder chosen is for.
  void setFolderTitle(const QString& title) { folderTitle_ = title; }

  // The folder the save prompt opens in (the last export folder); none: Qt's choice.
  void setSaveFolder(const std::filesystem::path& folder) { saveFolder_ = folder; }
  // The texture the next open prompt asks a picture for, named in its title.
  void setOpenSubject(const QString& textureName) { openSubject_ = textureName; }

 private:
  QWidget* owner_;
  std::filesystem::path saveFolder_;
  QString folderTitle_ = FolderPromptCaption();
  std::filesystem::path lastChosenFolder_;  // of the last single export or replacement
  QString openSubject_;
};

}  // namespace sarkvane
