/*
 * Lays a line edit over the top of its parent list and moves the list's top margin and the
 * keyboard focus along with it.
 */
#include "ui/filter_field.h"

#include <QKeyEvent>

#include "ui/texture_list_view.h"

namespace sarkvane {

FilterField::FilterField(TextureListView* list) : QLineEdit(list), list_(list) {
  setObjectName(QStringLiteral("FilterField"));
  setPlaceholderText(QStringLiteral("name, type or size (Esc closes)"));
  setClearButtonEnabled(true);
  hide();
}

void FilterField::Open(const QString& text, bool append) {
  // The geometry comes first because height() below reserves exactly that much room in the list.
  Place();
  if (!isVisible()) {
    list_->setTopMargin(height());
    show();
  }
  if (append) {
    setText(this->text() + text);
  } else {
    setText(text);
    selectAll();
  }
  setFocus(Qt::ShortcutFocusReason);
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
    case Qt::Key_Down:
    case Qt::Key_Up:
    case Qt::Key_Return:
    case Qt::Key_Enter: list_->setFocus(Qt::OtherFocusReason); return;
    default: QLineEdit::keyPressEvent(event);
  }
}

void FilterField::Place() {
  const int frame = list_->frameWidth();
  setGeometry(frame, frame, list_->width() - 2 * frame, sizeHint().height());
}

}  // namespace sarkvane
