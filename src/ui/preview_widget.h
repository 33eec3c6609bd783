// The preview pane: keeps each presented frame as a QImage and shows it over
// black, repainting only when a frame differs from the one it shows.
#pragma once

#include <QImage>
#include <QPoint>
#include <QWidget>
#include <memory>

#include "preview/preview_device.h"

namespace sarkvane {

// The reference device on the primary screen's depth (32 bits without one).
std::unique_ptr<PreviewSystem> MakePreviewSystem();

class PreviewWidget : public QWidget, public PreviewPane {
  Q_OBJECT

 public:
  explicit PreviewWidget(QWidget* parent = nullptr) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);  // every pixel is painted: black, then the frame
  }

  PaneSize ClientSize() const override { return {width(), height()}; }
  void ShowFrame(const RgbaImage& frame, const PaneRect& destination) override;

  const QImage& frame() const { return frame_; }  // null before the first
  // The window changes the picture: the frame on screen is no longer current.
  void AwaitNewFrame() { frameCurrent_ = false; }
  bool showsCurrentFrame() const { return frameCurrent_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage frame_;
  QPoint topLeft_;
  bool frameCurrent_ = false;
};

}  // namespace sarkvane
