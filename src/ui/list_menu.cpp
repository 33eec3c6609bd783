#include "ui/list_menu.h"

#include <QAction>
#include <QMenu>

namespace sarkvane {

ListMenu BuildListMenu(QWidget* owner) {
  ListMenu items;
  items.menu = new QMenu(owner);
  items.menu->setObjectName(QStringLiteral("mnuList"));
  const auto add = [&](const char* name, const QString& caption) {
    QAction* item = items.menu->addAction(caption);
    item->setObjectName(QString::fromLatin1(name));
    return item;
  };
  items.restoreOriginal = add("mnuRestore", QStringLiteral("Restore original"));
  items.restoreAll = add("mnuRestoreAll", QStringLiteral("Restore all originals"));
  items.menu->addSeparator();
  items.replaceFromFolder =
      add("mnuReplaceFolder", QStringLiteral("Replace from folder") + QChar(0x2026));
  return items;
}

}  // namespace sarkvane
