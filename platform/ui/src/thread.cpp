/*
 * Runs a function object on a thread of its own and ends it cooperatively. stop() sets a flag
 * under the mutex and wakes the thread; sleep() on that thread sees the flag and throws, which
 * unwinds run() back to the thread's entry function. A thread that does not sleep is joined once
 * run() returns by itself.
 */
#include <cstdio>
#include <exception>

#include "ui/ithread.h"

namespace {

// Thrown by ICurrentThread::sleep to end a stopped thread; deliberately not a std::exception.
struct ThreadStopped {};

// Null on threads that IThread did not start; sleep() is then a plain wait.
thread_local IThread::Control* currentControl = nullptr;

}  // namespace

void IThread::start(std::unique_ptr<IThreadFn> function) {
  // Joins an earlier run first: assigning to a joinable std::thread calls std::terminate.
  stop();
  {
    std::lock_guard<std::mutex> lock(control_.mutex);
    control_.stopRequested = false;
  }
  function_ = std::move(function);
  thread_ = std::thread([this] {
    currentControl = &control_;
    try {
      function_->run();
    } catch (const ThreadStopped&) {
    } catch (const std::exception& e) {
      std::fprintf(stderr, "thread ended by an exception: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "thread ended by an exception\n");
    }
    currentControl = nullptr;
  });
}

void IThread::stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(control_.mutex);
    control_.stopRequested = true;
  }
  control_.wake.notify_all();
  thread_.join();
  function_.reset();
}

void ICurrentThread::sleep(unsigned long milliseconds) {
  IThread::Control* control = currentControl;
  if (!control) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    return;
  }
  std::unique_lock<std::mutex> lock(control->mutex);
  // The predicate is tested before waiting, so a stop requested earlier ends the sleep at once.
  control->wake.wait_for(lock, std::chrono::milliseconds(milliseconds),
                         [control] { return control->stopRequested; });
  if (control->stopRequested) throw ThreadStopped{};
}
