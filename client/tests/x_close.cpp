/*
 * Delivers a close request to a window over a display connection of its own, opened and closed
 * within the one call.
 */
#include "x_close.h"

#include <X11/Xlib.h>

bool requestWindowClose(const std::string& display, unsigned long window) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const Status sent = XSendEvent(d, window, False, NoEventMask, &event);
  // Waits until the server has handled the message before the connection closes.
  XSync(d, False);
  XCloseDisplay(d);
  return sent != 0;
}
