// Spins the UI thread's event loop until `done` holds or 20 seconds pass; returns `done()`.
// For widget tests that wait on work from other threads. The deadline is wall time, so a slow
// run (a sanitizer build on a busy machine) gets the same patience as a fast one.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <functional>

namespace korvel::test {

inline bool ProcessUntil(const std::function<bool()>& done) {
  const QDeadlineTimer deadline(20000);
  while (!done() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  return done();
}

}  // namespace korvel::test
