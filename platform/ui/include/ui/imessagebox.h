#pragma once
// Modal message boxes. Main thread only.

#include "ui/iwindow.h"

class IMessageBox {
 public:
  enum Style : unsigned long {
    okButton = 1 << 0,
    okCancelButton = 1 << 1,
    cancelButton = 1 << 2,
    informationIcon = 1 << 3,
    warningIcon = 1 << 4,
  };
  enum Response { ok, cancel, unknown };

  // owner: the window that owns the box (the application's object window for the client).
  explicit IMessageBox(IWindow* owner);

  IMessageBox& setTitle(const IString& title);
  // Shows the box modally and returns the button the user pressed; Escape and closing the box
  // answer cancel, or ok when OK is the only button.
  Response show(const IString& text, unsigned long style = okButton);

 private:
  IWindow* owner_;
  IString title_;
};
