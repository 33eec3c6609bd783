// The OpenGL device needs a QGuiApplication on the platform the environment
// names (QT_QPA_PLATFORM): xcb under xvfb-run, or offscreen.
#include <QGuiApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
