// The system asking a program with an event loop to end: on POSIX the signals
// SIGINT, SIGTERM and SIGHUP, on Windows the console's Ctrl+C, Ctrl+Break,
// close, log-off and shut-down events. Each only wakes the loop, through a
// handle the loop watches (a pipe's read end on POSIX, an event object on
// Windows), so that the program ends the way its own close does. A second
// request before the program has come round to the first (it is stuck in a
// long read, say) ends the process at once, removing the registered pending
// paths first. A request the process was started ignoring (SIGHUP under
// nohup) stays ignored.
#pragma once

#include <cstdint>

namespace sarkvane {

class TerminationRequests {
 public:
  // One instance at a time.
  TerminationRequests();
  ~TerminationRequests();
  TerminationRequests(const TerminationRequests&) = delete;
  TerminationRequests& operator=(const TerminationRequests&) = delete;

  // False when nothing could be set up; requests then end the process as
  // they do by default.
  bool listening() const { return wakeHandle_ != kNoHandle; }
  // What the event loop watches: readable (POSIX) or signalled (Windows) once
  // a request has arrived.
  std::intptr_t wakeHandle() const { return wakeHandle_; }
  // Called by the loop once it has woken, before it starts closing.
  void Acknowledge();
  // Once the program has cleaned up: ends the process as the request would
  // have. Does nothing when none arrived.
  void EndAsReceived() const;

 private:
  static constexpr std::intptr_t kNoHandle = -1;
  std::intptr_t wakeHandle_ = kNoHandle;
  std::intptr_t signalHandle_ = kNoHandle;  // the pipe's write end (POSIX)
};

}  // namespace sarkvane
