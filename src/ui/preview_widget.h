// Picture1: the preview pane a device is created on. Every device hands it each
// presented frame (the OpenGL one reads its frame back), which it shows over black.
#pragma once

#include <QImage>
#include <QPoint>
#include <QWidget>

#include "preview/preview_device.h"

namespace sarkvane {

class PreviewWidget : public QWidget, public PreviewPane {
  Q_OBJECT

 public:
  explicit PreviewWidget(QWidget* parent = nullptr);

  PaneSize ClientSize() const override;
  void ShowFrame(const RgbaImage& frame, const PaneRect& destination) override;

  // The last frame shown (null before the first).
  const QImage& frame() const { return frame_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage frame_;
  QPoint topLeft_;
};

}  // namespace sarkvane
