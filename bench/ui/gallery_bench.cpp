// The gallery on a 50,000-texture set: the first screen of thumbnails after
// OPEN on a warm cache (goal: within 0.2 s), one scroll step as the window
// spends it (goal: within 16 ms), and the memory of a scroll through the whole
// set (goal: bounded by the thumbnail cache, whatever the set's size).
#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QPushButton>
#include <QScrollBar>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "gallery_set.h"
#include "support/recording_services.h"
#include "ui/form1.h"
#include "ui/gallery_view.h"
#include "ui/qt_window_services.h"
#include "ui/thumbnail_cache.h"
#include "ui/window_test_support.h"

namespace sarkvane {
namespace {

constexpr std::int32_t kTextures = 50000;

class YesMessageBoxes final : public MessageBoxes {
 public:
  Answer Show(const QString&, Buttons buttons, Icon, const QString&) override {
    return buttons == Buttons::kOk ? Answer::kOk : Answer::kYes;
  }
};

// Made on first use, removed when the program ends.
struct GallerySet {
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("sarkvane-gallery-bench-" + std::to_string(QCoreApplication::applicationPid()));
  GallerySet() { bench::WriteGallerySet(folder, kTextures); }
  ~GallerySet() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

const std::filesystem::path& GallerySetFolder() {
  static const GallerySet set;
  return set.folder;
}

void WaitUntilSettled(ThumbnailCache& cache) {
  QEventLoop loop;
  QObject::connect(&cache, &ThumbnailCache::settled, &loop, &QEventLoop::quit);
  if (cache.pending() != 0) loop.exec();
}

struct GalleryWindow {
  testing::ScriptedDialogs dialogs;
  YesMessageBoxes messages;
  Form1 form{WindowPrompts{&dialogs, &messages}};

  GalleryWindow() {
    form.resize(1280, 800);
    form.show();
    form.findChild<QAction*>(QStringLiteral("actionGallery"))->trigger();
    QCoreApplication::processEvents();
  }
  GalleryView& gallery() { return *form.gallery(); }
  void Open() {
    dialogs.folders.push_back(GallerySetFolder());
    form.findChild<QPushButton*>(QStringLiteral("Command1"))->click();
  }
  // Paints the screen, asking for its thumbnails, and waits until they are made.
  void ShowScreen() {
    gallery().viewport()->repaint();
    WaitUntilSettled(gallery().cache());
    gallery().viewport()->repaint();
  }
  bool ScreenMade() {
    const auto [first, last] = gallery().visibleRows();
    if (first < 0) return false;
    for (int row = first; row <= last; ++row) {
      if (gallery().cache().Find(row + 1) == nullptr) return false;
    }
    return true;
  }
};

void BM_GalleryFirstScreenAfterOpen(benchmark::State& state) {
  GalleryWindow window;
  window.Open();  // the cache file is made, and the parts and the cache read once: warm
  window.ShowScreen();
  for (auto _ : state) {
    window.Open();  // the index anew: every thumbnail let go
    window.ShowScreen();
  }
  if (window.form.index().count() != kTextures || !window.ScreenMade()) {
    state.SkipWithError("the first screen was not made");
  }
  const auto [first, last] = window.gallery().visibleRows();
  state.counters["thumbnails"] = last - first + 1;
}
BENCHMARK(BM_GalleryFirstScreenAfterOpen)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the window's thread spends on one step of a page: the scroll, the
// thumbnails the workers made meanwhile stored, and the paint of the new
// screen (its thumbnails asked for, placeholders where they are not made yet).
void BM_GalleryScrollStep(benchmark::State& state) {
  GalleryWindow window;
  window.Open();
  window.ShowScreen();
  QScrollBar& bar = *window.gallery().verticalScrollBar();
  for (auto _ : state) {
    bar.setValue(bar.value() >= bar.maximum() ? 0 : bar.value() + bar.pageStep());
    QCoreApplication::processEvents();
  }
  state.counters["pending"] = static_cast<double>(window.gallery().cache().pending());
}
BENCHMARK(BM_GalleryScrollStep)->Unit(benchmark::kMillisecond)->UseRealTime();

// The resident memory of the process, in bytes; 0 where the system does not tell.
double ResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string key;
  double kib = 0;
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> kib;
      return kib * 1024;
    }
  }
  return 0;
}

// A scroll through the whole set, every screen made before the next step.
void BM_GalleryWholeScrollMemory(benchmark::State& state) {
  GalleryWindow window;
  window.Open();
  window.ShowScreen();
  const double before = ResidentBytes();
  std::uint64_t largestCache = 0;
  QScrollBar& bar = *window.gallery().verticalScrollBar();
  for (auto _ : state) {
    for (int value = 0;; value = std::min(bar.maximum(), value + bar.pageStep())) {
      bar.setValue(value);
      window.ShowScreen();
      largestCache = std::max(largestCache, window.gallery().cache().bytes());
      if (value == bar.maximum()) break;
    }
  }
  state.counters["cache_MiB"] = static_cast<double>(largestCache) / (1 << 20);
  state.counters["bound_MiB"] = static_cast<double>(window.gallery().cache().bound()) / (1 << 20);
  state.counters["rss_growth_MiB"] = (ResidentBytes() - before) / (1 << 20);
  state.counters["kept"] = static_cast<double>(window.gallery().cache().kept());
}
BENCHMARK(BM_GalleryWholeScrollMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace sarkvane
