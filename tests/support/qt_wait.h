// Spins the UI thread's event loop until `done` holds or a generous deadline (about 10 s)
// passes; returns `done()`. For widget tests that wait on work from other threads.
#pragma once

#include <QCoreApplication>
#include <QThread>

#include <functional>

namespace korvel::test {

inline bool ProcessUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 5000 && !done(); ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  return done();
}

}  // namespace korvel::test
