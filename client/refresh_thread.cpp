/*
 * Loops without an exit on its own thread until the destructor stops it.
 */
#include "refresh_thread.h"

#include <memory>

RefreshThread::RefreshThread(IFrameWindow& ownerWindow, unsigned long interval)
    : ownerWindow(ownerWindow), interval(interval), target(ownerWindow.handle()) {
  thread.start(std::make_unique<IThreadMemberFn<RefreshThread>>(*this, &RefreshThread::run));
}

RefreshThread::~RefreshThread() { thread.stop(); }

void RefreshThread::run() {
  for (;;) {
    // Sleeping first delays the first command by one interval.
    ICurrentThread::sleep(interval);
    target.postEvent(WM_COMMAND, RefreshCommand, 0);
  }
}
