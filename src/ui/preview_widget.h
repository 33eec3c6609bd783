// Picture1: the preview pane. It shows the last frame a device presented on it,
// over black.
#pragma once

#include <QImage>
#include <QPoint>
#include <QWidget>

namespace sarkvane {

class PreviewWidget : public QWidget {
  Q_OBJECT

 public:
  explicit PreviewWidget(QWidget* parent = nullptr);

  // Shows frame with its top-left corner at topLeft (pane pixels).
  void ShowFrame(QImage frame, QPoint topLeft);
  const QImage& frame() const { return frame_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage frame_;
  QPoint topLeft_;
};

}  // namespace sarkvane
