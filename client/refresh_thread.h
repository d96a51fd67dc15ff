#pragma once
// The refresh thread of an open text: posts the refresh command to the owner window every
// interval, until the object is destroyed, which stops the thread at once. The thread touches
// nothing but the owner window's handle; construct and destroy it on the main thread.

#include "ui/iframe.h"
#include "ui/ithread.h"

constexpr unsigned long RefreshInterval = 15000;  // milliseconds
constexpr unsigned long RefreshCommand = 2104;

class RefreshThread final {
 public:
  // Starts the thread at once. ownerWindow must outlive the object.
  explicit RefreshThread(IFrameWindow& ownerWindow, unsigned long interval = RefreshInterval);
  // Ends the thread wherever it is, without waiting for its pause to run out. A command that
  // was posted before stays in the owner window's queue.
  ~RefreshThread();

  // The thread's body: sleeps and posts, until the thread is stopped.
  virtual void run();

 private:
  IFrameWindow& ownerWindow;
  unsigned long interval;
  // Taken on the main thread, so that the thread never reads the window itself.
  IWindowHandle target;
  IThread thread;
};
