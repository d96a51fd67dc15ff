#include "refresh_thread.h"

// Placeholder until the refresh is built.
RefreshThread::RefreshThread(IFrameWindow& ownerWindow, unsigned long interval)
    : ownerWindow(ownerWindow), interval(interval) {}
RefreshThread::~RefreshThread() = default;
void RefreshThread::run() {}
