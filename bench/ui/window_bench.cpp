// Opening a folder whose cache holds 1,000,000 records until the list shows them,
// against showing a plain 1,000,000-row QStringListModel in the same kind of view;
// and a timer tick of an idle window that shows a texture, against one turn of
// the event loop with nothing to do (a tick whose frame is the one on screen
// should cost no more than that).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSettings>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTimer>
#include <QTimerEvent>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "index/archive_set.h"
#include "index/index_cache.h"
#include "sample_archive.h"
#include "support/recording_services.h"
#include "ui/form1.h"
#include "ui/qt_window_services.h"

namespace sarkvane {
namespace {

constexpr std::int32_t kRecords = 1000000;

// Shows nothing; every question gets the same answer.
class QuietMessageBoxes final : public MessageBoxes {
 public:
  explicit QuietMessageBoxes(Answer answer = Answer::kNo) : answer_(answer) {}
  Answer Show(const QString&, Buttons buttons, Icon, const QString&) override {
    return buttons == Buttons::kOk ? Answer::kOk : answer_;
  }

 private:
  Answer answer_;
};

TextureIndex LargeIndex() {
  TextureIndex index;
  index.resize(kRecords);
  for (std::int32_t k = 1; k <= kRecords; ++k) {
    TextureRecord& record = index.record(k);
    record.headerPos = 5 + 2048 * k;
    record.length = record.capacity = 128;
    record.name = MakeListName(k, {'D', 'X', 'T', '1'}, 0x31545844);
    record.type = MakeTypeText({'D', 'X', 'T', '1'});
  }
  return index;
}

// A folder holding only bigfile.cache with kRecords records, made once.
const std::filesystem::path& CachedFolder() {
  static const std::filesystem::path folder = [] {
    const auto path = std::filesystem::temp_directory_path() /
                      ("sarkvane-ui-bench-" + std::to_string(QCoreApplication::applicationPid()));
    std::filesystem::create_directories(path);
    OutputFile(ArchivePathOf(path)).Commit();  // the set's part 000, which the save locks
    if (!SaveIndexCache(ArchivePathOf(path), LargeIndex())) std::abort();
    return path;
  }();
  return folder;
}

void BM_PlainStringListModel(benchmark::State& state) {
  const TextureIndex index = LargeIndex();
  QListView view;
  view.setUniformItemSizes(true);
  QStringListModel model;
  view.setModel(&model);
  view.show();
  for (auto _ : state) {
    QStringList names;
    names.reserve(kRecords);
    for (std::int32_t k = 1; k <= kRecords; ++k) {
      names << QString::fromLatin1(index.record(k).name.data(), 10);
    }
    model.setStringList(names);
    QCoreApplication::processEvents();
  }
}
BENCHMARK(BM_PlainStringListModel)->Unit(benchmark::kMillisecond);

void BM_OpenCachedFolder(benchmark::State& state) {
  testing::ScriptedDialogs dialogs;
  QuietMessageBoxes messages;
  Form1 form(WindowPrompts{&dialogs, &messages});
  form.show();
  auto* open = form.findChild<QPushButton*>(QStringLiteral("Command1"));
  for (auto _ : state) {
    dialogs.folders.push_back(CachedFolder());
    open->click();
    QCoreApplication::processEvents();
  }
  if (form.index().count() != kRecords) state.SkipWithError("the cache did not load");
}
BENCHMARK(BM_OpenCachedFolder)->Unit(benchmark::kMillisecond);

// One iteration: a query that matches about a tenth of the records, then the
// empty one; each until the list has shown it.
void BM_FilterTypedInWindow(benchmark::State& state) {
  testing::ScriptedDialogs dialogs;
  QuietMessageBoxes messages;
  Form1 form(WindowPrompts{&dialogs, &messages});
  form.show();
  dialogs.folders.push_back(CachedFolder());
  form.findChild<QPushButton*>(QStringLiteral("Command1"))->click();
  auto* field = form.findChild<QLineEdit*>(QStringLiteral("FilterField"));
  auto* list = form.findChild<QListView*>(QStringLiteral("List1"));
  QCoreApplication::processEvents();
  int shown = 0;
  for (auto _ : state) {
    field->setText(QStringLiteral("12"));
    QCoreApplication::processEvents();
    shown = list->model()->rowCount();
    field->setText(QString());
    QCoreApplication::processEvents();
  }
  if (shown == 0 || shown == kRecords) state.SkipWithError("the filter did not narrow the list");
  state.counters["matches"] = shown;
}
BENCHMARK(BM_FilterTypedInWindow)->Unit(benchmark::kMillisecond);

void BM_IdleWindowTick(benchmark::State& state) {
  const auto folder =
      std::filesystem::temp_directory_path() /
      ("sarkvane-ui-bench-demo-" + std::to_string(QCoreApplication::applicationPid()));
  sample::WriteSampleArchive(folder);
  testing::ScriptedDialogs dialogs;
  QuietMessageBoxes messages(Answer::kYes);  // to the cache question
  {
    Form1 form(WindowPrompts{&dialogs, &messages});
    form.show();
    dialogs.folders.push_back(folder);
    form.findChild<QPushButton*>(QStringLiteral("Command1"))->click();
    auto* timer = form.findChild<QTimer*>(QStringLiteral("Timer1"));
    QCoreApplication::processEvents();
    for (auto _ : state) {
      QTimerEvent tick(timer->timerId());
      QCoreApplication::sendEvent(timer, &tick);
      QCoreApplication::processEvents();
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}
BENCHMARK(BM_IdleWindowTick)->Unit(benchmark::kMicrosecond);

void BM_EmptyEventLoopTurn(benchmark::State& state) {
  QWidget window;
  window.show();
  QCoreApplication::processEvents();
  for (auto _ : state) QCoreApplication::processEvents();
}
BENCHMARK(BM_EmptyEventLoopTurn)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace sarkvane

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  // The folders the window remembers go to a folder of the run's own, not the user's.
  QTemporaryDir settingsFolder;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsFolder.path());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsFolder.path());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(sarkvane::CachedFolder(), ignored);
  return 0;
}
