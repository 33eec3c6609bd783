/*
 * Connects the wake handle of the termination requests to the event loop, so that a request to end
 * surfaces as the signal arrived() in ordinary Qt code. If the requests are not listening, no
 * notifier is made and the signal stays silent.
 */
#include "ui/termination_signals.h"

#include <QtGlobal>

#if defined(Q_OS_WIN)
#include <QWinEventNotifier>
#else
#include <QSocketNotifier>
#endif

namespace sarkvane {

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
  if (!requests_.listening()) return;
  const auto wake = [this] {
    requests_.Acknowledge();
    emit arrived();
  };
#if defined(Q_OS_WIN)
  auto* notifier =
      new QWinEventNotifier(reinterpret_cast<Qt::HANDLE>(requests_.wakeHandle()), this);
  connect(notifier, &QWinEventNotifier::activated, this, wake);
#else
  auto* notifier = new QSocketNotifier(static_cast<qintptr>(requests_.wakeHandle()),
                                       QSocketNotifier::Read, this);
  connect(notifier, &QSocketNotifier::activated, this, wake);
#endif
  notifier_ = notifier;
}

// Deleted by hand: as a child it would go in ~QObject, which runs only after requests_ is
// destroyed.
TerminationSignals::~TerminationSignals() { delete notifier_; }

}  // namespace sarkvane
