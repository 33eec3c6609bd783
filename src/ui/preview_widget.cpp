/*
 * Picks the display format for the preview system and shows the frames that a device presents.
 * ShowFrame compares, copies and schedules a repaint. paintEvent draws from the stored copy alone,
 * so it can run at any time without the device.
 */
#include "ui/preview_widget.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include "preview/reference_device.h"

namespace sarkvane {

std::unique_ptr<PreviewSystem> MakePreviewSystem() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return std::make_unique<ReferenceSystem>();
  const int depth = screen->depth();
  return std::make_unique<ReferenceSystem>(DisplayFormat{depth, depth <= 8});  // 8: palettized
}

void PreviewWidget::ShowFrame(const RgbaImage& frame, const PaneRect& destination) {
  // Wraps the caller's pixels without copying them, so view must not outlive this call.
  const QImage view(frame.rgba.data(), static_cast<int>(frame.width),
                    static_cast<int>(frame.height), static_cast<qsizetype>(frame.pitch()),
                    QImage::Format_RGBA8888);
  const QPoint topLeft(destination.left, destination.top);
  // Set before the early return: an identical frame also counts as the new one after
  // AwaitNewFrame().
  frameCurrent_ = true;
  // Nearly all of the timer's frames equal the one on screen: no repaint.
  if (topLeft == topLeft_ && view == frame_) return;
  frame_ = view.copy();  // the device reuses its buffer
  topLeft_ = topLeft;
  update();
}

void PreviewWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  if (!frame_.isNull()) painter.drawImage(topLeft_, frame_);
}

}  // namespace sarkvane
