#pragma once
// The window system's file dialog. It runs modally inside its constructor. Main thread only.

#include "ui/iwindow.h"

class IFileDialog {
 public:
  struct Settings {
    IString title;     // empty: the dialog's own title
    IString fileName;  // the proposed file name
  };
  // parent null: the desktop. owner may be null.
  IFileDialog(IWindow* parent, IWindow* owner, const Settings& settings = {});

  bool pressedOK() const { return ok_; }
  // The full name of the first chosen file; "" after Cancel. The file need not exist.
  IString fileName() const { return fileName_; }

 private:
  bool ok_ = false;
  IString fileName_;
};
