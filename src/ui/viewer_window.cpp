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

// Renders the state into frame (the surround alone without a level).
void RenderFrame(const RgbaImage* level, const ViewerView& view, const ViewerOptions& options,
                 QSize size, QImage& frame) {
  if (frame.size() != size || frame.format() != QImage::Format_RGBA8888) {
    frame = QImage(size, QImage::Format_RGBA8888);
  }
  if (frame.isNull()) return;
  const RgbaTarget target{frame.bits(), static_cast<std::uint32_t>(frame.width()),
                          static_cast<std::uint32_t>(frame.height()),
                          static_cast<std::size_t>(frame.bytesPerLine())};
  RenderViewerFrame(level != nullptr ? ViewOf(*level) : RgbaView{}, view, options, target);
}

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
    const QString message = viewer_.Message();
    if (!message.isEmpty()) {
      painter.setPen(Qt::white);
      painter.drawText(rect().adjusted(16, 16, -16, -16), Qt::AlignCenter | Qt::TextWordWrap,
                       message);
    }
  }
  void resizeEvent(QResizeEvent*) override { viewer_.CanvasResized(); }
  void wheelEvent(QWheelEvent* event) override {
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
  connect(levelChoice_, &QComboBox::currentIndexChanged, this, [this](int level) {
    if (level >= 0) SetLevel(level);
  });
  bar->addStretch();

  canvas_ = new ViewerCanvas(*this);
  layout->addWidget(canvas_, 1);
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("viewerStatus"));
  status_->setTextFormat(Qt::PlainText);
  layout->addWidget(status_);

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
}

void ViewerWindow::ShowRecord(const TextureIndex& index, const std::filesystem::path& archivePath,
                              std::int32_t recordNumber) {
  // The top level's size shown before; empty for none.
  const QSize sizeBefore = TopSize();
  texture_ = ViewerTexture::Load(index, archivePath, recordNumber);
  name_ = index.holds(recordNumber) ? ToDisplayText(index.record(recordNumber).name.trimmed())
                                    : QString();
  setWindowTitle(QStringLiteral("Viewer - ") + name_);
  {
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
  const bool sameSize = !sizeBefore.isEmpty() && sizeBefore == TopSize();
  if (sameSize && level_ < texture_->levelCount()) {
    // Stepping through textures of one size compares them at the same spot.
    const QSignalBlocker quiet(levelChoice_);
    levelChoice_->setCurrentIndex(level_);
    if (fitted_) return Fit();
    return Changed();
  }
  level_ = 0;
  Fit();
}

void ViewerWindow::ShowNothing() {
  texture_.reset();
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

QSize ViewerWindow::TopSize() const {
  if (ShownLevel() == nullptr) return {};
  return QSize(static_cast<int>(texture_->levelWidth(0)),
               static_cast<int>(texture_->levelHeight(0)));
}

const RgbaImage* ViewerWindow::ShownLevel() const {
  if (!texture_ || !texture_->hasPicture()) return nullptr;
  return &texture_->Level(level_);
}

QImage ViewerWindow::Frame() const {
  QImage frame;
  RenderInto(frame);
  return frame;
}

void ViewerWindow::RenderInto(QImage& frame) const {
  RenderFrame(ShownLevel(), view_, options_, canvas_->size(), frame);
}

QString ViewerWindow::Message() const {
  if (!texture_) return QStringLiteral("Nothing is selected.");
  return ToDisplayText(texture_->message());
}

QString ViewerWindow::StatusText() const {
  const RgbaImage* level = ShownLevel();
  if (level == nullptr) return Message();
  QString text = QStringLiteral("%1 x %2, level %3, %4%")
                     .arg(level->width)
                     .arg(level->height)
                     .arg(level_)
                     .arg(view_.zoom * 100, 0, 'f', view_.zoom < 0.1 ? 1 : 0);
  if (pointer_) {
    const auto texel =
        TexelUnder(view_, level->width, level->height, static_cast<std::uint32_t>(canvas_->width()),
                   static_cast<std::uint32_t>(canvas_->height()),
                   static_cast<std::uint32_t>(std::max(pointer_->x(), 0)),
                   static_cast<std::uint32_t>(std::max(pointer_->y(), 0)));
    if (texel && pointer_->x() >= 0 && pointer_->y() >= 0) {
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
  fitted_ = true;
  const RgbaImage* level = ShownLevel();
  view_ = level == nullptr
              ? ViewerView{}
              : FitView(level->width, level->height, static_cast<std::uint32_t>(canvas_->width()),
                        static_cast<std::uint32_t>(canvas_->height()));
  Changed();
}

void ViewerWindow::ActualSize() {
  const RgbaImage* level = ShownLevel();
  if (level == nullptr) return;
  fitted_ = false;
  view_ = ActualSizeView(level->width, level->height, static_cast<std::uint32_t>(canvas_->width()),
                         static_cast<std::uint32_t>(canvas_->height()));
  Changed();
}

void ViewerWindow::ZoomAt(double factor, QPointF at) {
  if (ShownLevel() == nullptr) return;
  const double zoom = std::clamp(view_.zoom * factor, kSmallestZoom, kLargestZoom);
  fitted_ = false;
  view_ = ZoomAround(view_, zoom / view_.zoom, at.x(), at.y());
  Changed();
}

void ViewerWindow::PanBy(QPointF delta) {
  if (ShownLevel() == nullptr) return;
  fitted_ = false;
  view_ = sarkvane::PanBy(view_, delta.x(), delta.y());
  Changed();
}

void ViewerWindow::PointerAt(std::optional<QPoint> at) {
  if (canvas_ == nullptr) return;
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
  const double oldWidth = texture_->levelWidth(level_), oldHeight = texture_->levelHeight(level_);
  level_ = level;
  if (fitted_) return Fit();
  // The texture keeps its place and size on screen.
  const double x = texture_->levelWidth(level) / oldWidth;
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
  if (canvas_ != nullptr) canvas_->update();
}

void OnDoubleClick(QWidget& widget, std::function<void()> action) {
  widget.installEventFilter(new DoubleClickFilter(&widget, std::move(action)));
}

}  // namespace sarkvane
