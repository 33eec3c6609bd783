// The system's requests to end (SIGINT, SIGTERM and SIGHUP; on Windows the
// console's Ctrl+C, Ctrl+Break, close, log-off and shut-down events) end the
// window program the way closing its window does: the running scan or batch
// stops at its next yield, nothing half-made is kept and the temporary preview
// folder is removed as the window goes. The request only wakes the event loop,
// which then emits arrived(). A second request before that (the program is
// stuck in a long read, say) ends the process at once, removing the registered
// pending paths first.
#pragma once

#include <QObject>

#include "common/termination_requests.h"

namespace sarkvane {

class TerminationSignals : public QObject {
  Q_OBJECT

 public:
  // One instance at a time, made after the application object.
  explicit TerminationSignals(QObject* parent = nullptr);
  ~TerminationSignals() override;
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

  // Once the program has cleaned up: ends the process as the request that
  // arrived would have. Does nothing when none arrived.
  void EndAsReceived() const { requests_.EndAsReceived(); }

 Q_SIGNALS:
  void arrived();

 private:
  TerminationRequests requests_;
  QObject* notifier_ = nullptr;  // deleted before requests_ closes what it watches
};

}  // namespace sarkvane
