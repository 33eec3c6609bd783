#include "ui/filter_field.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <QStyle>

#include "ui/texture_list_view.h"

namespace sarkvane {

FilterField::FilterField(TextureListView* list) : QLineEdit(list), list_(list) {
  setObjectName(QStringLiteral("FilterField"));
  setPlaceholderText(QStringLiteral("name, type or size (Esc closes)"));
  setClearButtonEnabled(true);
  hide();
}

void FilterField::Type(const QString& typed) {
  Show();
  // Not through setText: the cursor, and with it every key already typed, stays.
  deselect();
  end(false);
  insert(typed);
  // A focus given for a shortcut would select the text, and the next key would replace it.
  setFocus(Qt::OtherFocusReason);
}

void FilterField::Focus() {
  Show();
  setFocus(Qt::OtherFocusReason);
  selectAll();
}

void FilterField::Show() {
  Place();
  if (isVisible()) return;
  list_->setTopMargin(height());
  show();
  raise();
}

void FilterField::Close() {
  // Clearing emits textChanged when there was text, so a connected filter is lifted too, unless
  // the caller blocks the signals.
  clear();
  hide();
  list_->setTopMargin(0);
  list_->setFocus(Qt::OtherFocusReason);
}

void FilterField::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape: emit closeRequested(); return;
    case Qt::Key_Return:
    case Qt::Key_Enter: emit openRequested(); return;
    case Qt::Key_Down:
    case Qt::Key_Up: list_->setFocus(Qt::OtherFocusReason); return;
    default: QLineEdit::keyPressEvent(event);
  }
}

// The list's scroll bar runs the list's whole height, over the reserved room
// too: the field stops short of it, so that its clear button stays in sight.
void FilterField::Place() {
  const int frame = list_->frameWidth();
  const int scrollBar = list_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list_);
  setGeometry(frame, frame, list_->width() - 2 * frame - scrollBar, sizeHint().height());
}

}  // namespace sarkvane
