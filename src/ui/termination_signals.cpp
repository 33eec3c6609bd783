#include "ui/termination_signals.h"

#include <QSocketNotifier>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "common/file_io.h"
#endif

namespace sarkvane {

#if defined(Q_OS_UNIX)
namespace {

constexpr int kTerminationSignals[] = {SIGINT, SIGTERM, SIGHUP};
int wakePipe[2] = {-1, -1};  // the handler writes a byte, the event loop reads it
volatile sig_atomic_t receivedSignal = 0;

extern "C" void WakeEventLoop(int signalNumber) {
  if (receivedSignal != 0) {
    // The event loop has not come round to the first one: end now.
    RemovePendingPathsAtEnd();
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
    return;
  }
  receivedSignal = signalNumber;
  const int savedErrno = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(wakePipe[1], &byte, 1);
  errno = savedErrno;
}

void HandleTerminationSignals(void (*handler)(int)) {
  for (const int signalNumber : kTerminationSignals) {
    if (SignalIsIgnored(signalNumber)) continue;  // SIGHUP under nohup, say
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // reads and writes in progress go on
    ::sigaction(signalNumber, &action, nullptr);
  }
}

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
  if (::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) return;  // signals keep ending it by default
  receivedSignal = 0;
  notifier_ = new QSocketNotifier(wakePipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    char byte = 0;
    while (::read(wakePipe[0], &byte, 1) > 0) {
    }
    emit arrived();
  });
  HandleTerminationSignals(WakeEventLoop);
}

TerminationSignals::~TerminationSignals() {
  if (notifier_ == nullptr) return;
  HandleTerminationSignals(SIG_DFL);
  delete notifier_;
  for (int& end : wakePipe) {
    ::close(end);
    end = -1;
  }
}

void TerminationSignals::EndAsReceived() const {
  const int signalNumber = receivedSignal;
  if (signalNumber == 0) return;
  ::signal(signalNumber, SIG_DFL);
  ::raise(signalNumber);
}

#else

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {}
TerminationSignals::~TerminationSignals() = default;
void TerminationSignals::EndAsReceived() const {}

#endif

}  // namespace sarkvane
