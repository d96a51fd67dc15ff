#pragma once
// The window manager's close of a window: the WM_DELETE_WINDOW message that a window manager
// sends when the user presses a window's close button. Kept apart from Qt's headers, which
// clash with Xlib's macros.

#include <string>

// False when the display cannot be opened or the message not sent.
bool requestWindowClose(const std::string& display, unsigned long window);
