/*
 * Fits a rectangle into an area and applies that to a window, whose frame size is estimated from
 * the style. The estimate is added before fitting and taken off again before resizing.
 */
#include "ui/screen_fit.h"

#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <algorithm>

namespace sarkvane {

QRect FitInside(QRect frame, const QRect& available) {
  // Shrinking comes first: std::clamp needs its lower bound not above its upper one, which a frame
  // larger than the area would break.
  frame.setSize(frame.size().boundedTo(available.size()));
  // QRect::right() is left + width - 1, hence the + 1: in an area from 0 to 1919 a frame 800 wide
  // can start at 1120 at most.
  frame.moveLeft(std::clamp(frame.left(), available.left(), available.right() - frame.width() + 1));
  frame.moveTop(std::clamp(frame.top(), available.top(), available.bottom() - frame.height() + 1));
  return frame;
}

void KeepInsideScreen(QWidget& window) {
  const QScreen* screen = window.screen();
  if (screen == nullptr) return;
  const QStyle* style = window.style();
  const int border = style->pixelMetric(QStyle::PM_DefaultFrameWidth) * 2;
  const QSize frameExtra(border, style->pixelMetric(QStyle::PM_TitleBarHeight) + border);
  const QRect fitted =
      FitInside(QRect(window.pos(), window.size() + frameExtra), screen->availableGeometry());
  // The window's minimum size wins over the fitted size.
  window.resize((fitted.size() - frameExtra).expandedTo(window.minimumSize()));
  window.move(fitted.topLeft());
}

}  // namespace sarkvane
