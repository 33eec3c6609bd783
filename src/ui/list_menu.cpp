/*
 * Builds the context menu from two kinds of entry. Actions that already exist are inserted as they
 * are, so the menu shows their current text, shortcut and enabled state. The entries made here are
 * returned in the struct, which owns nothing: the menu belongs to owner and goes with it.
 */
#include "ui/list_menu.h"

#include <QAction>
#include <QMenu>

#include "ui/window_actions.h"

namespace sarkvane {

ListMenu BuildListMenu(QWidget* owner, const WindowActions& actions) {
  ListMenu items;
  items.menu = new QMenu(owner);
  items.menu->setObjectName(QStringLiteral("mnuList"));
  const auto add = [&](const char* name, const QString& caption) {
    QAction* item = items.menu->addAction(caption);
    item->setObjectName(QString::fromLatin1(name));
    return item;
  };
  // Inserting an existing QAction takes no ownership, so deleting the menu leaves these alive; the
  // ones made by add() are the menu's children and die with it.
  items.menu->addAction(actions.view);
  items.menu->addAction(actions.filter);
  items.menu->addAction(actions.gallery);
  items.menu->addSeparator();
  items.menu->addAction(actions.extract);
  items.menu->addAction(actions.replace);
  items.menu->addSeparator();
  items.restoreOriginal = add("mnuRestore", QStringLiteral("Restore original"));
  items.restoreAll = add("mnuRestoreAll", QStringLiteral("Restore all originals"));
  items.replaceFromFolder =
      add("mnuReplaceFolder", QStringLiteral("Replace from folder") + QChar(0x2026));
  items.makePack = add("mnuMakePack", QStringLiteral("Make a pack") + QChar(0x2026));
  items.applyPack = add("mnuApplyPack", QStringLiteral("Apply a pack") + QChar(0x2026));
  items.menu->addSeparator();
  items.menu->addAction(actions.open);
  items.menu->addAction(actions.reopen);
  items.menu->addSeparator();
  items.menu->addAction(actions.quit);
  return items;
}

}  // namespace sarkvane
