// The viewer: a resizable window of its own that shows the selected texture in
// its true shape, fitted or 1:1, zoomed by the wheel about the pointer and
// moved by dragging, over a checkerboard or black, with any of its channels,
// its alpha alone or any mip level, and the texel under the pointer in a
// status line. Every repaint samples only the texels it shows, from levels
// decoded once per texture.
#pragma once

#include <QImage>
#include <QPoint>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "index/texture_record.h"
#include "preview/viewer_frame.h"
#include "preview/viewer_texture.h"

class QAbstractButton;
class QComboBox;
class QLabel;

namespace sarkvane {

class ViewerCanvas;

class ViewerWindow : public QWidget {
  Q_OBJECT

 public:
  explicit ViewerWindow(QWidget* parent = nullptr);
  ~ViewerWindow() override;

  // Shows record recordNumber of index (its pixels read from the archive set
  // of archivePath), fitted, from its top level; when it has the size of the
  // texture shown before, with the same zoom, place and level.
  void ShowRecord(const TextureIndex& index, const std::filesystem::path& archivePath,
                  std::int32_t recordNumber);
  // Shows that nothing is selected.
  void ShowNothing();

  const ViewerView& view() const { return view_; }
  const ViewerOptions& options() const { return options_; }
  int level() const { return level_; }
  // What the canvas shows now, at its size (the surround alone without a picture).
  QImage Frame() const;
  // The same into frame, which is made anew only when its size differs.
  void RenderInto(QImage& frame) const;
  // The status line; or, without a picture, why there is none.
  QString StatusText() const;
  QString Message() const;

  // Called by the canvas.
  void Step(int delta) { emit stepRequested(delta); }
  void ZoomAt(double factor, QPointF at);
  void PanBy(QPointF delta);
  void PointerAt(std::optional<QPoint> at);
  void CanvasResized();

 signals:
  // Page Down or the mouse's forward button (+1), Page Up or back (-1): the
  // next or the previous texture of the list, as it is filtered.
  void stepRequested(int delta);

 private:
  void BuildControls();
  void Fit();
  void ActualSize();
  void SetLevel(int level);
  void SetOptions(const ViewerOptions& options);
  void Changed();  // the frame and the status follow the state
  const RgbaImage* ShownLevel() const;
  QSize TopSize() const;  // of the texture shown; empty without a picture

  // Mutable: a level is decoded the first time it is shown, which changes nothing seen.
  mutable std::optional<ViewerTexture> texture_;
  QString name_;
  int level_ = 0;
  ViewerView view_;
  ViewerOptions options_;
  bool fitted_ = true;  // refits when the window is resized, until the user zooms or pans
  std::optional<QPoint> pointer_;

  ViewerCanvas* canvas_ = nullptr;
  QComboBox* levelChoice_ = nullptr;
  QLabel* status_ = nullptr;
  QAbstractButton* red_ = nullptr;
  QAbstractButton* green_ = nullptr;
  QAbstractButton* blue_ = nullptr;
  QAbstractButton* alpha_ = nullptr;
  QAbstractButton* alphaOnly_ = nullptr;
  QAbstractButton* checkerboard_ = nullptr;
};

// Calls action on every double click that widget receives.
void OnDoubleClick(QWidget& widget, std::function<void()> action);

}  // namespace sarkvane
