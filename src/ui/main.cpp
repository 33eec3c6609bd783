// Placeholder until the window is written.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QLabel label(QStringLiteral("Sarkvane v1.1b"));
  label.show();
  return app.exec();
}
