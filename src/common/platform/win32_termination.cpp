// Termination requests on Windows: the console's events run their handler on a
// thread of their own, which sets an event object that the event loop waits
// on. Closing the console, logging off and shutting down end the process as
// soon as the handler returns, so for those it waits until the program has
// cleaned up, or nearly as long as the system allows, before it lets the
// system end the process.
#include "common/termination_requests.h"

#include <windows.h>

#include <atomic>

#include "common/file_io.h"

namespace sarkvane {
namespace {

// The system ends a process whose close handler has not returned after five
// seconds; the pending paths are removed before that.
constexpr DWORD kCleanUpWaitMs = 4000;

// Made once and kept for the process's life: a handler may still be waiting
// on them while the program ends.
HANDLE wakeEvent = nullptr;      // set by the handler, watched by the event loop
HANDLE finishedEvent = nullptr;  // set once the program has cleaned up
std::atomic<DWORD> receivedEvent{0};
std::atomic<bool> firstArrived{false};

BOOL WINAPI WakeEventLoop(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: break;
    default: return FALSE;
  }
  if (firstArrived.exchange(true)) {
    // The event loop has not come round to the first one: end now, by the
    // system's handler.
    RemovePendingPathsAtEnd();
    return FALSE;
  }
  receivedEvent = event;
  ::SetEvent(wakeEvent);
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;  // the program ends itself
  ::WaitForSingleObject(finishedEvent, kCleanUpWaitMs);
  RemovePendingPathsAtEnd();
  return FALSE;
}

}  // namespace

TerminationRequests::TerminationRequests() {
  if (wakeEvent == nullptr) wakeEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (finishedEvent == nullptr) finishedEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (wakeEvent == nullptr || finishedEvent == nullptr) return;
  ::ResetEvent(wakeEvent);
  ::ResetEvent(finishedEvent);
  receivedEvent = 0;
  firstArrived = false;
  // A Ctrl+C that the process was started ignoring never reaches the handler.
  if (!::SetConsoleCtrlHandler(WakeEventLoop, TRUE)) return;
  wakeHandle_ = reinterpret_cast<std::intptr_t>(wakeEvent);
}

TerminationRequests::~TerminationRequests() {
  if (!listening()) return;
  ::SetConsoleCtrlHandler(WakeEventLoop, FALSE);
  ::SetEvent(finishedEvent);  // a handler still waiting lets the system go on
}

void TerminationRequests::Acknowledge() { ::ResetEvent(wakeEvent); }

void TerminationRequests::EndAsReceived() const {
  const DWORD event = receivedEvent;
  if (event == 0) return;
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    ::ExitProcess(STATUS_CONTROL_C_EXIT);  // as the system's own handler ends it
  }
  // The handler, waiting, now lets the system end the process.
  ::SetEvent(finishedEvent);
}

}  // namespace sarkvane
