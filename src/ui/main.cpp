// The window program: one Form1, opening the folder named on the command line
// at start as OPEN would.
#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QSessionManager>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "ui/form1.h"
#include "ui/termination_signals.h"
#include "ui/ui_text.h"
#include "version.h"

namespace {

// --version and --help are answered before any window system is touched, so
// that they work without a display (in a terminal, a script, a package check).
bool AnswersWithoutWindow(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument(argv[i]);
    if (argument == "--") return false;  // the rest are folders
    if (argument == "--version" || argument == "-v") {
      std::printf("sarkvane %s\n", sarkvane::kVersion);
      return true;
    }
    if (argument == "--help" || argument == "-h" || argument == "-?") {
      std::fputs(
          "Usage: sarkvane [options] [FOLDER]\n"
          "Looks at, extracts and replaces the textures of an archive set.\n"
          "\n"
          "Options:\n"
          "  -h, --help     Displays help on commandline options.\n"
          "  -v, --version  Displays version information.\n"
          "\n"
          "Arguments:\n"
          "  FOLDER         The folder holding bigfile.000 to open at start\n",
          stdout);
      return true;
    }
  }
  return false;
}

bool HasGraphicalDisplay() {
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    // Asked before the window starts any thread.
    const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe)
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
#else
  return true;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  if (AnswersWithoutWindow(argc, argv)) return EXIT_SUCCESS;
  // Qt would abort without a display; say what is missing instead.
  if (!HasGraphicalDisplay()) {
    std::fputs("sarkvane needs a graphical display (set DISPLAY, or run under xvfb-run)\n", stderr);
    return EXIT_FAILURE;
  }
  QApplication application(argc, argv);
  QApplication::setApplicationVersion(QString::fromLatin1(sarkvane::kVersion));
  // The name of the installed menu entry (packaging/), by which desktops match
  // the window to it, and the icon installed under the same name.
  QGuiApplication::setDesktopFileName(QStringLiteral("org.sarkvane.Sarkvane"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("org.sarkvane.Sarkvane")));
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Looks at, extracts and replaces the textures of an archive set."));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument(QStringLiteral("FOLDER"),
                               QStringLiteral("The folder holding bigfile.000 to open at start"),
                               QStringLiteral("[FOLDER]"));
  parser.process(application);
  if (parser.positionalArguments().size() > 1) {
    std::fputs("sarkvane takes at most one folder\n", stderr);
    return 2;
  }
  sarkvane::TerminationSignals terminationSignals;
  int status = 0;
  {
    sarkvane::Form1 form;
    QObject::connect(&terminationSignals, &sarkvane::TerminationSignals::arrived, &form,
                     &QWidget::close);
#if defined(Q_OS_WIN)
    // Logging off or shutting down asks each program before it ends it: the
    // window closes as a close does, while there is time.
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &form,
                     [&form](QSessionManager&) { form.close(); });
#endif
    form.show();
    if (!parser.positionalArguments().isEmpty()) {
      // From the event loop, as a click on OPEN would: the cache question and a
      // scan run with the window on screen and placed.
      const auto folder = sarkvane::ToPath(parser.positionalArguments().constFirst());
      form.OpenFolderOnceShown(folder);
    }
    status = application.exec();
  }  // the window's temporary preview folder goes with it
  terminationSignals.EndAsReceived();
  return status;
}
