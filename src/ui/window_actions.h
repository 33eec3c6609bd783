// The window's commands as actions with their shortcuts: added to the window,
// so that the keys work wherever the keyboard is in it, and gathered in the
// list's context menu (list_menu.h), which shows each one's shortcut.
#pragma once

class QAction;
class QWidget;

namespace sarkvane {

struct WindowActions {
  QAction* open = nullptr;     // Ctrl+O
  QAction* extract = nullptr;  // Ctrl+E
  QAction* replace = nullptr;  // Ctrl+R
  QAction* view = nullptr;     // Enter on the list, or a double click (no shortcut of its own)
  QAction* filter = nullptr;   // Ctrl+F
  QAction* gallery = nullptr;  // Ctrl+G, checked while the gallery is shown
  QAction* reopen = nullptr;   // F5
  QAction* quit = nullptr;     // Ctrl+Q
};

// Actions owned by window and added to it; each still has to be connected.
WindowActions MakeWindowActions(QWidget& window);

}  // namespace sarkvane
