// Termination signals reach the window through its event loop, and a second one
// ends the process at once without leaving registered paths behind.
#include "ui/termination_signals.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "common/file_io.h"
#include "support/temp_folder.h"
#include "support/test_files.h"

namespace sarkvane::testing {
namespace {

TEST(TerminationSignalsTest, EachSignalArrivesThroughTheEventLoop) {
  for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signalNumber);
    TerminationSignals termination;
    int arrivals = 0;
    QObject::connect(&termination, &TerminationSignals::arrived, [&] { ++arrivals; });

    ASSERT_EQ(::raise(signalNumber), 0);  // without the handler the test would end here
    EXPECT_EQ(arrivals, 0);               // nothing runs inside the handler
    while (arrivals == 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_EQ(arrivals, 1);
  }
}

TEST(TerminationSignalsTest, ASecondSignalEndsTheProcessAndRemovesPendingPaths) {
  TempFolder temp;
  const auto pending = temp / "being written";
  TerminationSignals termination;

  // The child has the handlers but never runs an event loop, as a stuck program.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    PendingPath registered(PendingPath::Kind::kFile, [&] {
      WriteFileBytes(pending, {});
      return std::filesystem::path(pending);
    });
    ::raise(SIGTERM);
    ::raise(SIGTERM);
    ::_exit(0);  // survived both
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
  }
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child exited with " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_FALSE(std::filesystem::exists(temp / "being written"));
}

// Started under nohup, a hang-up must not close the window.
TEST(TerminationSignalsTest, ASignalIgnoredAtStartStaysIgnored) {
  const auto before = ::signal(SIGHUP, SIG_IGN);
  {
    TerminationSignals termination;
    int arrivals = 0;
    QObject::connect(&termination, &TerminationSignals::arrived, [&] { ++arrivals; });
    ASSERT_EQ(::raise(SIGHUP), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(arrivals, 0);
  }
  EXPECT_EQ(::signal(SIGHUP, before), SIG_IGN) << "the window's end must leave it ignored";
}

}  // namespace
}  // namespace sarkvane::testing

#else  // Windows: the console's events

#include <windows.h>

namespace sarkvane::testing {
namespace {

TEST(TerminationSignalsTest, AConsoleBreakArrivesThroughTheEventLoop) {
  // A test run from a pipe has no console: it gets one of its own.
  if (::GetConsoleWindow() == nullptr) ::AllocConsole();
  TerminationSignals termination;
  int arrivals = 0;
  QObject::connect(&termination, &TerminationSignals::arrived, [&] { ++arrivals; });

  // Without the handler the system's would end the test here. Wine sends no
  // console events to a program (ERROR_INVALID_ACCESS): only Windows runs this.
  if (!::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0)) {
    GTEST_SKIP() << "this system sends no console event (error " << ::GetLastError() << ")";
  }
  while (arrivals == 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  EXPECT_EQ(arrivals, 1);
}

}  // namespace
}  // namespace sarkvane::testing

#endif
