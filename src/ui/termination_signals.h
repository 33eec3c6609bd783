// SIGINT, SIGTERM and SIGHUP end the window program the way closing its window
// does: the running scan or batch stops at its next yield, nothing half-made is
// kept and the temporary preview folder is removed as the window goes. The
// handler itself only wakes the event loop, which then emits arrived(). A
// second signal before that (the program is stuck in a long read, say) ends
// the process at once, removing the registered pending paths first.
// Platforms without these signals get an object that does nothing.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace sarkvane {

class TerminationSignals : public QObject {
  Q_OBJECT

 public:
  // One instance at a time, made after the application object.
  explicit TerminationSignals(QObject* parent = nullptr);
  ~TerminationSignals() override;
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

  // Once the program has cleaned up: ends the process as the signal that
  // arrived would have. Does nothing when none arrived.
  void EndAsReceived() const;

 Q_SIGNALS:
  void arrived();

 private:
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace sarkvane
