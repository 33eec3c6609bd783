// The viewer: a resizable window of its own that shows the selected texture in
// its true shape, fitted or 1:1, zoomed by the wheel about the pointer and
// moved by dragging, over a checkerboard or black, with any of its channels,
// its alpha alone or any mip level, and the texel under the pointer in a
// status line. For a replaced texture it shows the kept original instead of
// the current picture, both side by side, or how they differ, at the same
// zoom and place. Every repaint samples only the texels it shows, from levels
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
#include "preview/picture_difference.h"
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
  // What the canvas shows of a replaced texture; the current picture alone for any other.
  enum class Compare { kCurrent, kOriginal, kSideBySide, kDifference };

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
  // Whether the texture shown has a kept original to compare with.
  bool hasOriginal() const { return original_.has_value(); }
  Compare compare() const { return compare_; }
  void SetCompare(Compare compare);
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
  // After original_ changed: its difference is made anew when shown, and the
  // choice of comparison is offered only with an original.
  void ResetComparison();
  // The level shown of the current picture, the kept original and their difference.
  const RgbaImage* CurrentLevel() const;
  const RgbaImage* OriginalLevel() const;
  const PictureDifference* Difference() const;
  // What the canvas shows (in side by side, the current picture, whose size the
  // view is made for); null without a picture.
  const RgbaImage* ShownLevel() const;
  bool sideBySide() const { return compare_ == Compare::kSideBySide && original_; }
  // The area the view is made for: the canvas, or one half of it side by side.
  QSize PaneSize() const;
  // The point of the pane under canvas point at, and the picture that pane shows.
  QPointF InPane(QPointF at) const;
  const RgbaImage* PictureAt(QPoint at) const;
  QSize TopSize() const;  // of the texture shown; empty without a picture

  // Mutable: a level is decoded the first time it is shown, which changes nothing seen.
  mutable std::optional<ViewerTexture> texture_;
  mutable std::optional<ViewerTexture> original_;  // only with a picture
  mutable std::optional<PictureDifference> difference_;
  mutable int differenceLevel_ = -1;  // the level difference_ was made of
  Compare compare_ = Compare::kCurrent;
  QString name_;
  int level_ = 0;
  ViewerView view_;
  ViewerOptions options_;
  bool fitted_ = true;  // refits when the window is resized, until the user zooms or pans
  std::optional<QPoint> pointer_;

  ViewerCanvas* canvas_ = nullptr;
  QComboBox* levelChoice_ = nullptr;
  QComboBox* compareChoice_ = nullptr;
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
