/*
 * Paints the button in two passes: the style's frame with no caption, then the caption itself,
 * word-wrapped and centred.
 */
#include "ui/wrapping_button.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace sarkvane {

void WrappingButton::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  // Measured while option still holds the caption, before the text is cleared.
  const QRect textArea = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
  option.text.clear();  // the bevel and focus frame only; the caption follows
  painter.drawControl(QStyle::CE_PushButton, option);
  painter.setPen(
      palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
  painter.drawText(textArea, Qt::AlignCenter | Qt::TextWordWrap, text());
}

}  // namespace sarkvane
