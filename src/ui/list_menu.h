// List1's context menu, opened by a right click or the menu key: the items
// that act on the kept originals and on a folder of files to write back.
#pragma once

class QAction;
class QMenu;
class QWidget;

namespace sarkvane {

struct ListMenu {
  QMenu* menu = nullptr;                // mnuList
  QAction* restoreOriginal = nullptr;   // mnuRestore: only for a replaced texture
  QAction* restoreAll = nullptr;        // mnuRestoreAll
  QAction* replaceFromFolder = nullptr; // mnuReplaceFolder
};

// The menu and its items, children of owner.
ListMenu BuildListMenu(QWidget* owner);

}  // namespace sarkvane
