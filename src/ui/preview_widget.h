// Picture1: the preview pane the device is created on. The device hands it
// each presented frame, which it keeps as a QImage and shows over black; it
// repaints only when a frame differs from the one it shows.
#pragma once

#include <QImage>
#include <QPoint>
#include <QWidget>
#include <memory>

#include "preview/preview_device.h"

namespace sarkvane {

// The window's preview system: the reference device on a display of the
// primary screen's depth (32 bits without a screen).
std::unique_ptr<PreviewSystem> MakePreviewSystem();

class PreviewWidget : public QWidget, public PreviewPane {
  Q_OBJECT

 public:
  explicit PreviewWidget(QWidget* parent = nullptr);

  PaneSize ClientSize() const override;
  void ShowFrame(const RgbaImage& frame, const PaneRect& destination) override;

  // The last frame shown (null before the first).
  const QImage& frame() const { return frame_; }
  // The window is changing the picture: the frame on screen is no longer the current one.
  void AwaitNewFrame() { frameCurrent_ = false; }
  // Whether a frame came since the picture last changed.
  bool showsCurrentFrame() const { return frameCurrent_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage frame_;
  QPoint topLeft_;
  bool frameCurrent_ = false;
};

}  // namespace sarkvane
