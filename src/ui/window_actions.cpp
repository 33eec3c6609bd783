#include "ui/window_actions.h"

#include <QAction>
#include <QKeySequence>
#include <QWidget>

namespace sarkvane {
namespace {

QAction* AddAction(QWidget& window, const char* name, const char* text, const QKeySequence& keys) {
  auto* action = new QAction(QString::fromUtf8(text), &window);
  action->setObjectName(QString::fromLatin1(name));
  action->setShortcut(keys);
  window.addAction(action);
  return action;
}

}  // namespace

WindowActions MakeWindowActions(QWidget& window) {
  WindowActions actions;
  actions.open =
      AddAction(window, "actionOpen", "Open folder…", QKeySequence(QStringLiteral("Ctrl+O")));
  actions.extract =
      AddAction(window, "actionExtract", "Extract…", QKeySequence(QStringLiteral("Ctrl+E")));
  actions.replace =
      AddAction(window, "actionReplace", "Replace…", QKeySequence(QStringLiteral("Ctrl+R")));
  // Enter reaches it through the list, whose key it is: a shortcut of the
  // window would take Enter from the menu and the prompts. The menu shows it.
  actions.view = new QAction(QStringLiteral("View\tEnter"), &window);
  actions.view->setObjectName(QStringLiteral("actionView"));
  actions.filter =
      AddAction(window, "actionFilter", "Find…", QKeySequence(QStringLiteral("Ctrl+F")));
  actions.gallery =
      AddAction(window, "actionGallery", "Gallery", QKeySequence(QStringLiteral("Ctrl+G")));
  actions.gallery->setCheckable(true);
  actions.gallery->setToolTip(QStringLiteral("Thumbnails in place of the preview (Ctrl+G)"));
  actions.reopen = AddAction(window, "actionReopen", "Reopen folder", QKeySequence(Qt::Key_F5));
  actions.quit = AddAction(window, "actionQuit", "Quit", QKeySequence(QStringLiteral("Ctrl+Q")));
  return actions;
}

}  // namespace sarkvane
