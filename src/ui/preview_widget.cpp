#include "ui/preview_widget.h"

#include <QPainter>

namespace sarkvane {

PreviewWidget::PreviewWidget(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);  // every pixel is painted: black, then the frame
}

void PreviewWidget::ShowFrame(QImage frame, QPoint topLeft) {
  frame_ = std::move(frame);
  topLeft_ = topLeft;
  update();
}

void PreviewWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  if (!frame_.isNull()) painter.drawImage(topLeft_, frame_);
}

}  // namespace sarkvane
