#include "ui/preview_widget.h"

#include <QPainter>

namespace sarkvane {

PreviewWidget::PreviewWidget(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);  // every pixel is painted: black, then the frame
}

PaneSize PreviewWidget::ClientSize() const { return {width(), height()}; }

void PreviewWidget::ShowFrame(const RgbaImage& frame, const PaneRect& destination) {
  const QImage view(frame.rgba.data(), static_cast<int>(frame.width),
                    static_cast<int>(frame.height), static_cast<qsizetype>(frame.pitch()),
                    QImage::Format_RGBA8888);
  frame_ = view.copy();  // the device reuses its buffer
  topLeft_ = QPoint(destination.left, destination.top);
  update();
}

void PreviewWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  if (!frame_.isNull()) painter.drawImage(topLeft_, frame_);
}

}  // namespace sarkvane
