// Keeping a window inside the screen's available area, whatever the scale:
// a window is never larger than the area, and one that would reach past it is
// moved back onto it.
#pragma once

#include <QRect>

class QWidget;

namespace sarkvane {

// frame (the window with its frame) made no larger than available, then
// moved the least that puts it inside.
QRect FitInside(QRect frame, const QRect& available);

// The same for window before it is shown: its size bounded by its screen's
// available area, less room for the frame the window system adds.
void KeepInsideScreen(QWidget& window);

}  // namespace sarkvane
