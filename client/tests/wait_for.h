#pragma once
// Waiting in the client's tests: until a condition holds, with a deadline, while the process's
// events (windows, timers, processes) go on being handled.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>

namespace testing_wait {

// Tests the condition after every batch of events, and at the latest every 20 ms, since what it
// looks at (a file, another process) sends this process no event. False when it still does not
// hold after ms.
inline bool until(const std::function<bool()>& condition, int ms) {
  QDeadlineTimer deadline(ms);
  QTimer tick;
  tick.start(20);
  while (!condition()) {
    if (deadline.hasExpired()) return condition();
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}

}  // namespace testing_wait
