// List1's context menu, opened by a right click or the menu key: the window's
// commands with their shortcuts, and the items that act on the kept originals
// and on a folder of files to write back, and the items of texture packs.
#pragma once

class QAction;
class QMenu;
class QWidget;

namespace sarkvane {

struct WindowActions;

struct ListMenu {
  QMenu* menu = nullptr;                 // mnuList
  QAction* restoreOriginal = nullptr;    // mnuRestore: only for a replaced texture
  QAction* restoreAll = nullptr;         // mnuRestoreAll
  QAction* replaceFromFolder = nullptr;  // mnuReplaceFolder
  QAction* makePack = nullptr;   // mnuMakePack: only when a texture differs from its original
  QAction* applyPack = nullptr;  // mnuApplyPack
};

// The menu and its own items, children of owner, around the window's actions.
ListMenu BuildListMenu(QWidget* owner, const WindowActions& actions);

}  // namespace sarkvane
