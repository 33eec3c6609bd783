// Termination requests on POSIX systems: the signals' handler writes a byte to
// a pipe whose read end the event loop watches.
#include "common/termination_requests.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "common/file_io.h"

namespace sarkvane {
namespace {

constexpr int kTerminationSignals[] = {SIGINT, SIGTERM, SIGHUP};
int wakeWriteEnd = -1;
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
  [[maybe_unused]] const ssize_t written = ::write(wakeWriteEnd, &byte, 1);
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

TerminationRequests::TerminationRequests() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;  // signals keep ending it by default
  wakeHandle_ = ends[0];
  signalHandle_ = wakeWriteEnd = ends[1];
  receivedSignal = 0;
  HandleTerminationSignals(WakeEventLoop);
}

TerminationRequests::~TerminationRequests() {
  if (!listening()) return;
  HandleTerminationSignals(SIG_DFL);
  wakeWriteEnd = -1;
  ::close(static_cast<int>(wakeHandle_));
  ::close(static_cast<int>(signalHandle_));
}

void TerminationRequests::Acknowledge() {
  char byte = 0;
  while (::read(static_cast<int>(wakeHandle_), &byte, 1) > 0) {
  }
}

void TerminationRequests::EndAsReceived() const {
  const int signalNumber = receivedSignal;
  if (signalNumber == 0) return;
  ::signal(signalNumber, SIG_DFL);
  ::raise(signalNumber);
}

}  // namespace sarkvane
