/*
 * Shows one texture in its own window, with zoom, pan, channel switches, mip levels and comparison
 * with a kept original. Buttons, shortcuts and the canvas's mouse events call actions such as
 * ZoomAt, SetLevel and SetCompare, which alter the shared state (view_, options_, level_,
 * compare_) and finish in Changed. That refreshes the status line and schedules a paint, in which
 * the canvas has RenderInto draw the whole state anew. ShownLevel picks the image that zoom, fit
 * and status refer to, or null when there is none. While fitted_ is set, a resize or a new level
 * fits the view again.
 */
#include "ui/viewer_window.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <utility>

#include "ui/ui_text.h"

namespace sarkvane {
namespace {

constexpr double kWheelStep = 1.25;  // zoom factor per wheel notch
constexpr double kSmallestZoom = 1.0 / 64;
constexpr double kLargestZoom = 64;
constexpr int kDivider = 4;  // pixels between the two pictures side by side

// Renders the state into area of frame (the surround alone without a level).
void RenderArea(const RgbaImage* level, const ViewerView& view, const ViewerOptions& options,
                QImage& frame, const QRect& area) {
  if (area.isEmpty()) return;
  const auto pitch = static_cast<std::size_t>(frame.bytesPerLine());
  // The target starts at the area's first pixel, four bytes to a pixel, but keeps the whole
  // frame's pitch, so that each row steps over what lies beside the area. In a frame 720 wide, the
  // right pane starts at x 362, which is byte 1448 of a row of 2880.
  const RgbaTarget target{frame.bits() + static_cast<std::size_t>(area.top()) * pitch +
                              std::size_t{4} * static_cast<std::size_t>(area.left()),
                          static_cast<std::uint32_t>(area.width()),
                          static_cast<std::uint32_t>(area.height()), pitch};
  RenderViewerFrame(level != nullptr ? ViewOf(*level) : RgbaView{}, view, options, target);
}

// Runs an action on a widget's double clicks without subclassing the widget. It returns false for
// every event, so the widget still handles the double click itself.
class DoubleClickFilter : public QObject {
 public:
  DoubleClickFilter(QObject* parent, std::function<void()> action)
      : QObject(parent), action_(std::move(action)) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonDblClick) action_();
    return false;
  }

 private:
  std::function<void()> action_;
};

}  // namespace

// The picture: repainted from the state on every paint, the pointer's moves
// and drags, and the wheel, handed to the window.
class ViewerCanvas : public QWidget {
 public:
  explicit ViewerCanvas(ViewerWindow& viewer) : QWidget(&viewer), viewer_(viewer) {
    setObjectName(QStringLiteral("viewerCanvas"));
    // Without tracking, moves would arrive only while a button is held, and the status line could
    // not follow the pointer.
    setMouseTracking(true);
    setMinimumSize(64, 64);
    setAttribute(Qt::WA_OpaquePaintEvent);  // every pixel is painted
    setCursor(Qt::OpenHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    viewer_.RenderInto(frame_);
    QPainter painter(this);
    painter.drawImage(0, 0, frame_);
    if (viewer_.compare() == ViewerWindow::Compare::kSideBySide && viewer_.hasOriginal()) {
      painter.setPen(Qt::white);
      // The same half as PaneSize gives, so that the labels stand over their pictures: at a width
      // of 720 it is 358, and the labels start at 8 and 370.
      const int half = (width() - kDivider) / 2;
      painter.drawText(QRect(8, 4, half - 16, 20), Qt::AlignLeft, QStringLiteral("Original"));
      painter.drawText(QRect(half + kDivider + 8, 4, half - 16, 20), Qt::AlignLeft,
                       QStringLiteral("Current"));
    }
    const QString message = viewer_.Message();
    if (!message.isEmpty()) {
      painter.setPen(Qt::white);
      painter.drawText(rect().adjusted(16, 16, -16, -16), Qt::AlignCenter | Qt::TextWordWrap,
                       message);
    }
  }
  void resizeEvent(QResizeEvent*) override { viewer_.CanvasResized(); }
  void wheelEvent(QWheelEvent* event) override {
    // Qt reports 120 for one notch of a common wheel, and finer devices send parts of it. Taking
    // the step to that power makes the parts add up: 240 zooms by 1.5625, -120 by 0.8, and equal
    // turns back and forth cancel out.
    const double notches = event->angleDelta().y() / 120.0;
    if (notches != 0) viewer_.ZoomAt(std::pow(kWheelStep, notches), event->position());
    event->accept();
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::BackButton) return viewer_.Step(-1);
    if (event->button() == Qt::ForwardButton) return viewer_.Step(1);
    if (event->button() != Qt::LeftButton) return;
    dragFrom_ = event->position();
    setCursor(Qt::ClosedHandCursor);
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    // The button is checked as well as dragFrom_, so that a move without it held does not pan.
    // dragFrom_ then advances with the pointer, as PanBy takes the distance since the last move,
    // not since the press.
    if (dragFrom_ && (event->buttons() & Qt::LeftButton)) {
      viewer_.PanBy(event->position() - *dragFrom_);
      dragFrom_ = event->position();
    }
    viewer_.PointerAt(event->position().toPoint());
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    dragFrom_.reset();
    setCursor(Qt::OpenHandCursor);
  }
  // Without a pointer position, the status line drops its texel reading.
  void leaveEvent(QEvent*) override { viewer_.PointerAt(std::nullopt); }

 private:
  ViewerWindow& viewer_;
  std::optional<QPointF> dragFrom_;
  QImage frame_;  // reused from paint to paint
};

ViewerWindow::ViewerWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("viewer"));
  setWindowTitle(QStringLiteral("Viewer"));
  BuildControls();
  resize(720, 560);
  Changed();
}

// The canvas goes first: going, it may still be told that the pointer left it,
// which it passes on to the members below.
ViewerWindow::~ViewerWindow() {
  // canvas_ is null before the delete begins, so a call from the dying canvas to PointerAt or
  // CanvasResized returns at its first line.
  ViewerCanvas* canvas = std::exchange(canvas_, nullptr);
  delete canvas;
}

void ViewerWindow::BuildControls() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  auto* bar = new QHBoxLayout;
  layout->addLayout(bar);

  const auto button = [this, bar](const char* name, const char* text, const char* tip) {
    auto* made = new QPushButton(QString::fromLatin1(text), this);
    made->setObjectName(QString::fromLatin1(name));
    made->setToolTip(QString::fromLatin1(tip));
    made->setFocusPolicy(Qt::NoFocus);
    bar->addWidget(made);
    return made;
  };
  const auto toggle = [this, bar](const char* name, const char* text, const char* tip,
                                  bool checked) {
    auto* made = new QToolButton(this);
    made->setObjectName(QString::fromLatin1(name));
    made->setText(QString::fromLatin1(text));
    made->setToolTip(QString::fromLatin1(tip));
    made->setCheckable(true);
    made->setChecked(checked);
    made->setFocusPolicy(Qt::NoFocus);
    bar->addWidget(made);
    // Connected after setChecked, so that setting the starting state does not run the handler. The
    // handler reads all six toggles, and the later ones are not made yet while the first are being
    // built.
    connect(made, &QToolButton::toggled, this, [this] {
      ViewerOptions options;
      options.red = red_->isChecked();
      options.green = green_->isChecked();
      options.blue = blue_->isChecked();
      options.alpha = alpha_->isChecked();
      options.alphaOnly = alphaOnly_->isChecked();
      options.checkerboard = checkerboard_->isChecked();
      SetOptions(options);
    });
    return made;
  };
  connect(button("viewerFit", "Fit", "The whole texture in the window (F)"), &QPushButton::clicked,
          this, &ViewerWindow::Fit);
  connect(button("viewerActual", "1:1", "One texel to one pixel (1)"), &QPushButton::clicked, this,
          &ViewerWindow::ActualSize);
  bar->addSpacing(8);
  // These starting states do not reach options_ until a toggle is used, so options_ has to start
  // with the same values.
  red_ = toggle("viewerRed", "R", "Red channel", true);
  green_ = toggle("viewerGreen", "G", "Green channel", true);
  blue_ = toggle("viewerBlue", "B", "Blue channel", true);
  alpha_ = toggle("viewerAlpha", "A", "Alpha: off shows every texel opaque", true);
  alphaOnly_ = toggle("viewerAlphaOnly", "Alpha alone", "The alpha channel as grey", false);
  checkerboard_ = toggle("viewerChecker", "Checkerboard",
                         "A checkerboard behind transparent texels; off: black", true);
  bar->addSpacing(8);
  levelChoice_ = new QComboBox(this);
  levelChoice_->setObjectName(QStringLiteral("viewerLevel"));
  levelChoice_->setToolTip(QStringLiteral("The mip level shown"));
  levelChoice_->setFocusPolicy(Qt::NoFocus);
  bar->addWidget(levelChoice_);
  // The box reports -1 when it has no current item, which is not a level.
  connect(levelChoice_, &QComboBox::currentIndexChanged, this, [this](int level) {
    if (level >= 0) SetLevel(level);
  });
  compareChoice_ = new QComboBox(this);
  compareChoice_->setObjectName(QStringLiteral("viewerCompare"));
  compareChoice_->setToolTip(
      QStringLiteral("A replaced texture: the current picture, its kept original (O), both side "
                     "by side (S) or how they differ (D)"));
  compareChoice_->setFocusPolicy(Qt::NoFocus);
  // The items stand in the order of the Compare values, since the index is cast to Compare and
  // back. A new mode must take the same place in both.
  compareChoice_->addItems({QStringLiteral("Current"), QStringLiteral("Original"),
                            QStringLiteral("Side by side"), QStringLiteral("Difference")});
  compareChoice_->setEnabled(false);
  connect(compareChoice_, &QComboBox::currentIndexChanged, this, [this](int choice) {
    if (choice >= 0) SetCompare(static_cast<Compare>(choice));
  });
  bar->addStretch();

  canvas_ = new ViewerCanvas(*this);
  layout->addWidget(canvas_, 1);
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("viewerStatus"));
  status_->setTextFormat(Qt::PlainText);
  status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);  // never widens the window
  // The comparison beside the status line, which says what it shows.
  auto* bottom = new QHBoxLayout;
  layout->addLayout(bottom);
  bottom->addWidget(status_, 1);
  bottom->addWidget(compareChoice_);

  // Each shortcut belongs to the window and works while the window is active, whichever of its
  // widgets has the focus.
  const auto key = [this](const QKeySequence& keys, auto action) {
    connect(new QShortcut(keys, this), &QShortcut::activated, this, action);
  };
  key(QKeySequence(Qt::Key_F), [this] { Fit(); });
  key(QKeySequence(Qt::Key_1), [this] { ActualSize(); });
  key(QKeySequence(Qt::Key_Plus),
      [this] { ZoomAt(kWheelStep, QPointF(canvas_->rect().center())); });
  key(QKeySequence(Qt::Key_Minus),
      [this] { ZoomAt(1 / kWheelStep, QPointF(canvas_->rect().center())); });
  key(QKeySequence(Qt::Key_Escape), [this] { close(); });
  key(QKeySequence(Qt::Key_PageDown), [this] { Step(1); });
  key(QKeySequence(Qt::Key_PageUp), [this] { Step(-1); });
  // O, S and D each switch their mode on, or back to the current picture when it is on already.
  // Without a kept original, SetCompare turns any of them into kCurrent.
  key(QKeySequence(Qt::Key_O), [this] {
    SetCompare(compare_ == Compare::kOriginal ? Compare::kCurrent : Compare::kOriginal);
  });
  key(QKeySequence(Qt::Key_S), [this] {
    SetCompare(compare_ == Compare::kSideBySide ? Compare::kCurrent : Compare::kSideBySide);
  });
  key(QKeySequence(Qt::Key_D), [this] {
    SetCompare(compare_ == Compare::kDifference ? Compare::kCurrent : Compare::kDifference);
  });
}

void ViewerWindow::ShowRecord(const TextureIndex& index, const std::filesystem::path& archivePath,
                              std::int32_t recordNumber) {
  // The top level's size shown before; empty for none.
  const QSize sizeBefore = TopSize();
  texture_ = ViewerTexture::Load(index, archivePath, recordNumber);
  // A kept original is read only to compare a picture with.
  original_.reset();
  if (texture_->hasPicture()) {
    original_ = ViewerTexture::LoadKeptOriginal(archivePath, recordNumber);
    if (!original_->hasPicture()) original_.reset();
  }
  // Has to follow the loading of original_, which it reads, and come before the calls to TopSize
  // and Fit below: the difference is cached by level number alone, so the previous record's would
  // pass for this one's.
  ResetComparison();
  name_ = index.holds(recordNumber) ? ToDisplayText(index.record(recordNumber).name.trimmed())
                                    : QString();
  setWindowTitle(QStringLiteral("Viewer - ") + name_);
  {
    // Clearing and filling the box moves its current index, which would call SetLevel while level_
    // still belongs to the previous texture.
    const QSignalBlocker quiet(levelChoice_);
    levelChoice_->clear();
    for (int level = 0; level < texture_->levelCount(); ++level) {
      levelChoice_->addItem(QStringLiteral("Level %1: %2 x %3")
                                .arg(level)
                                .arg(texture_->levelWidth(level))
                                .arg(texture_->levelHeight(level)));
    }
    levelChoice_->setEnabled(texture_->levelCount() > 1);
  }
  // From one 256 x 256 texture to another, level, zoom and place stay; to a 512 x 512 one, the
  // view starts over at level 0, fitted. The same happens when nothing was shown before.
  const bool sameSize = !sizeBefore.isEmpty() && sizeBefore == TopSize();
  if (sameSize && level_ < texture_->levelCount()) {
    // Stepping through textures of one size compares them at the same spot.
    const QSignalBlocker quiet(levelChoice_);
    levelChoice_->setCurrentIndex(level_);
    if (fitted_) return Fit();
    return Changed();
  }
  // The box needs no change here: its first item became the current one when it was refilled.
  level_ = 0;
  Fit();
}

void ViewerWindow::ShowNothing() {
  texture_.reset();
  // Goes before ResetComparison, which disables the comparison box when there is no original. The
  // mode in compare_ survives for the next texture that has one.
  original_.reset();
  ResetComparison();
  name_.clear();
  setWindowTitle(QStringLiteral("Viewer"));
  {
    const QSignalBlocker quiet(levelChoice_);
    levelChoice_->clear();
    levelChoice_->setEnabled(false);
  }
  level_ = 0;
  Fit();
}

// The size of the current texture's level 0, even while the original or the difference is shown.
// It is empty when ShownLevel has nothing to show.
QSize ViewerWindow::TopSize() const {
  if (ShownLevel() == nullptr) return {};
  return QSize(static_cast<int>(texture_->levelWidth(0)),
               static_cast<int>(texture_->levelHeight(0)));
}

const RgbaImage* ViewerWindow::CurrentLevel() const {
  if (!texture_ || !texture_->hasPicture()) return nullptr;
  return &texture_->Level(level_);
}

const RgbaImage* ViewerWindow::OriginalLevel() const {
  // The original may have fewer mip levels than its replacement; at a level it lacks there is
  // nothing to show.
  if (!original_ || level_ >= original_->levelCount()) return nullptr;
  return &original_->Level(level_);
}

// Computes the difference once per level and keeps it, as painting and the status line ask for it
// again and again. A missing result is kept too, so two pictures that cannot be compared are not
// tried anew at each paint. The pointer holds until the level or the record changes.
const PictureDifference* ViewerWindow::Difference() const {
  if (differenceLevel_ != level_) {
    const RgbaImage* original = OriginalLevel();
    const RgbaImage* current = CurrentLevel();
    difference_ = original != nullptr && current != nullptr ? DifferenceOf(*original, *current)
                                                            : std::nullopt;
    differenceLevel_ = level_;
  }
  return difference_ ? &*difference_ : nullptr;
}

const RgbaImage* ViewerWindow::ShownLevel() const {
  // compare_ may still hold a mode chosen for an earlier texture, so it counts only while there is
  // an original.
  if (!original_) return CurrentLevel();
  switch (compare_) {
    case Compare::kOriginal: return OriginalLevel();
    case Compare::kDifference: {
      const PictureDifference* difference = Difference();
      return difference != nullptr ? &difference->image : nullptr;
    }
    case Compare::kCurrent:
    // Side by side, the current picture stands for both: fit and zoom go by its size.
    case Compare::kSideBySide: break;
  }
  return CurrentLevel();
}

QSize ViewerWindow::PaneSize() const {
  const QSize canvas = canvas_->size();
  if (!sideBySide()) return canvas;
  // A canvas 720 wide gives two panes of 358 with the divider between them. The width stays at
  // least 1 however narrow the canvas is.
  return {std::max(1, (canvas.width() - kDivider) / 2), canvas.height()};
}

// Turns a canvas position into one within its pane, so that one view_ serves both. With panes of
// 358, x 400 becomes 38. A point on the divider, such as 359, becomes -3, which StatusText takes
// as no texel.
QPointF ViewerWindow::InPane(QPointF at) const {
  const int half = PaneSize().width();
  if (sideBySide() && at.x() >= half) at.rx() -= half + kDivider;
  return at;
}

const RgbaImage* ViewerWindow::PictureAt(QPoint at) const {
  if (sideBySide()) return at.x() < PaneSize().width() ? OriginalLevel() : CurrentLevel();
  return ShownLevel();
}

void ViewerWindow::ResetComparison() {
  difference_.reset();
  // No level has the number -1, so the next call of Difference computes anew.
  differenceLevel_ = -1;
  // Stepping through replaced textures keeps comparing them the same way.
  const QSignalBlocker quiet(compareChoice_);
  compareChoice_->setEnabled(original_.has_value());
  // Without an original the box shows Current, but compare_ itself is left alone.
  compareChoice_->setCurrentIndex(static_cast<int>(original_ ? compare_ : Compare::kCurrent));
}

void ViewerWindow::SetCompare(Compare compare) {
  if (!original_) compare = Compare::kCurrent;
  const bool wasSideBySide = sideBySide();
  compare_ = compare;
  {
    // Otherwise moving the box would call SetCompare a second time from within this call.
    const QSignalBlocker quiet(compareChoice_);
    compareChoice_->setCurrentIndex(static_cast<int>(compare_));
  }
  // Side by side, each picture has half the room: a fitted view is made anew for it.
  if (fitted_ && wasSideBySide != sideBySide()) return Fit();
  Changed();
}

QImage ViewerWindow::Frame() const {
  QImage frame;
  RenderInto(frame);
  return frame;
}

void ViewerWindow::RenderInto(QImage& frame) const {
  const QSize size = canvas_->size();
  if (frame.size() != size || frame.format() != QImage::Format_RGBA8888) {
    frame = QImage(size, QImage::Format_RGBA8888);
  }
  // A canvas without width or height gives a null image, which has no pixels to draw into.
  if (frame.isNull()) return;
  if (sideBySide()) {
    const QSize pane = PaneSize();
    // Fills the whole frame, and the panes then cover all but the divider. At an odd width this
    // also paints the last column: 358 + 4 + 358 leaves one of 721.
    frame.fill(QColor(20, 20, 20));  // the divider
    RenderArea(OriginalLevel(), view_, options_, frame, QRect(QPoint(0, 0), pane));
    RenderArea(CurrentLevel(), view_, options_, frame,
               QRect(QPoint(pane.width() + kDivider, 0), pane));
    return;
  }
  // A copy, so that the change for the difference below does not touch the user's choice in
  // options_.
  ViewerOptions options = options_;
  // Differences in alpha show with Alpha alone; otherwise the colours' show opaque.
  if (original_ && compare_ == Compare::kDifference) options.alpha = false;
  RenderArea(ShownLevel(), view_, options, frame, frame.rect());
}

QString ViewerWindow::Message() const {
  if (!texture_) return QStringLiteral("Nothing is selected.");
  // Reached only with a picture to compare; a texture without one keeps its own message.
  if (original_ && compare_ == Compare::kDifference && texture_->hasPicture() &&
      Difference() == nullptr) {
    return QStringLiteral(
        "The original and the current picture differ in size: no difference "
        "to show.");
  }
  return ToDisplayText(texture_->message());
}

QString ViewerWindow::StatusText() const {
  const RgbaImage* shown = ShownLevel();
  if (shown == nullptr) return Message();
  // Below 10% the zoom gets one decimal, so that small steps still show: 1/64 reads 1.6%, one half
  // reads 50%.
  QString text = QStringLiteral("%1 x %2, level %3, %4%")
                     .arg(shown->width)
                     .arg(shown->height)
                     .arg(level_)
                     .arg(view_.zoom * 100, 0, 'f', view_.zoom < 0.1 ? 1 : 0);
  if (original_) {
    switch (compare_) {
      case Compare::kCurrent: text += QStringLiteral(", the current picture"); break;
      case Compare::kOriginal: text += QStringLiteral(", the kept original"); break;
      case Compare::kSideBySide: text += QStringLiteral(", the kept original | current"); break;
      case Compare::kDifference: {
        // Not null here: with this mode and an original, ShownLevel returned the difference's
        // image, so Difference has a result.
        const PictureDifference& difference = *Difference();
        text += difference.largest == 0
                    ? QStringLiteral(", difference: none, the pictures are the same")
                    : QStringLiteral(", difference x%1 (the largest, %2, shows as %3)")
                          .arg(difference.scale)
                          .arg(difference.largest)
                          .arg(difference.largest * difference.scale);
        break;
      }
    }
  }
  const RgbaImage* level = pointer_ ? PictureAt(*pointer_) : nullptr;
  if (level != nullptr) {
    const QPointF at = InPane(QPointF(*pointer_));
    const QSize pane = PaneSize();
    // Negative positions are raised to 0 before the cast, since converting a negative double to an
    // unsigned type is undefined. The test below then looks at the true position, so the divider
    // gives no reading instead of that of the pane's first column.
    const auto texel =
        TexelUnder(view_, level->width, level->height, static_cast<std::uint32_t>(pane.width()),
                   static_cast<std::uint32_t>(pane.height()),
                   static_cast<std::uint32_t>(std::max(at.x(), 0.0)),
                   static_cast<std::uint32_t>(std::max(at.y(), 0.0)));
    if (texel && at.x() >= 0 && at.y() >= 0) {
      const std::uint8_t* p = level->pixel(texel->x, texel->y);
      text = QStringLiteral("x %1, y %2: R %3 G %4 B %5 A %6    ")
                 .arg(texel->x)
                 .arg(texel->y)
                 .arg(p[0])
                 .arg(p[1])
                 .arg(p[2])
                 .arg(p[3]) +
             text;
    }
  }
  return text;
}

void ViewerWindow::Fit() {
  // Set even when nothing is shown, so that later resizes and textures are fitted too.
  fitted_ = true;
  const RgbaImage* level = ShownLevel();
  view_ = level == nullptr
              ? ViewerView{}
              : FitView(level->width, level->height, static_cast<std::uint32_t>(PaneSize().width()),
                        static_cast<std::uint32_t>(PaneSize().height()));
  Changed();
}

void ViewerWindow::ActualSize() {
  const RgbaImage* level = ShownLevel();
  if (level == nullptr) return;
  // From here on a resize leaves the view alone.
  fitted_ = false;
  view_ =
      ActualSizeView(level->width, level->height, static_cast<std::uint32_t>(PaneSize().width()),
                     static_cast<std::uint32_t>(PaneSize().height()));
  Changed();
}

void ViewerWindow::ZoomAt(double factor, QPointF at) {
  if (ShownLevel() == nullptr) return;
  // The limits apply to the resulting zoom, and the factor handed on is worked out from it: at
  // zoom 60, a step of 1.25 would give 75, is held to 64, and scales by about 1.07. The point
  // under the pointer thus stays in place at the limits as well. view_.zoom is a divisor and has
  // to stay above zero.
  const double zoom = std::clamp(view_.zoom * factor, kSmallestZoom, kLargestZoom);
  fitted_ = false;
  const QPointF inPane = InPane(at);
  view_ = ZoomAround(view_, zoom / view_.zoom, inPane.x(), inPane.y());
  Changed();
}

void ViewerWindow::PanBy(QPointF delta) {
  if (ShownLevel() == nullptr) return;
  fitted_ = false;
  // The namespace is needed, as the member of the same name hides the free function.
  view_ = sarkvane::PanBy(view_, delta.x(), delta.y());
  Changed();
}

void ViewerWindow::PointerAt(std::optional<QPoint> at) {
  if (canvas_ == nullptr) return;
  // Kept, not just used, so that Changed can read the texel anew when zoom, level or texture
  // change under a resting pointer. A move alone needs no repaint.
  pointer_ = at;
  status_->setText(StatusText());
}

void ViewerWindow::CanvasResized() {
  if (canvas_ == nullptr) return;
  if (fitted_) {
    Fit();
  } else {
    Changed();
  }
}

void ViewerWindow::SetLevel(int level) {
  if (!texture_ || level < 0 || level >= texture_->levelCount() || level == level_) return;
  // Read while level_ still names the old level.
  const double oldWidth = texture_->levelWidth(level_), oldHeight = texture_->levelHeight(level_);
  level_ = level;
  if (fitted_) return Fit();
  // The texture keeps its place and size on screen.
  const double x = texture_->levelWidth(level) / oldWidth;
  // From a level 256 wide to one 128 wide, x is 0.5: a left edge at texel 40 becomes 20, and a
  // zoom of 2 becomes 4, so the same part fills the same pixels.
  const double y = texture_->levelHeight(level) / oldHeight;
  view_ = {view_.left * x, view_.top * y, view_.zoom / x};
  Changed();
}

void ViewerWindow::SetOptions(const ViewerOptions& options) {
  options_ = options;
  Changed();
}

void ViewerWindow::Changed() {
  if (status_ != nullptr) status_->setText(StatusText());
  // update() only schedules a paint, so several changes in a row can share one.
  if (canvas_ != nullptr) canvas_->update();
}

void OnDoubleClick(QWidget& widget, std::function<void()> action) {
  // The widget owns the filter and deletes it with itself, so whatever the action refers to must
  // live as long as the widget. A second call adds a second action and does not replace the first.
  widget.installEventFilter(new DoubleClickFilter(&widget, std::move(action)));
}

}  // namespace sarkvane
