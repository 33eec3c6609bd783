// One QApplication for every test, made only when tests run (listing them needs no display).
#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <memory>

namespace {

class QtApplicationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "sarkvane_ui_tests";
    static char* argv[] = {name, nullptr};
    application_ = std::make_unique<QApplication>(argc, argv);
    // The window's settings go to a folder of the run's own, never the user's.
    settingsFolder_ = std::make_unique<QTemporaryDir>();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsFolder_->path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsFolder_->path());
  }
  void TearDown() override {
    settingsFolder_.reset();
    application_.reset();
  }

 private:
  std::unique_ptr<QApplication> application_;
  std::unique_ptr<QTemporaryDir> settingsFolder_;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);
  return RUN_ALL_TESTS();
}
