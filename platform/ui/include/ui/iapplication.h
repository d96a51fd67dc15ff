#pragma once
// The running application: its message loop and its invisible object window, which owns the
// message boxes. Main thread only.

#include <memory>

#include "ui/iwindow.h"

class QApplication;
class QTranslator;

// Connects the application to the window system for the lifetime of the object, and shuts it
// down at the end: the first object of main, so that it outlives every window.
class IApplicationSession {
 public:
  IApplicationSession(int& argc, char** argv);
  ~IApplicationSession();
  IApplicationSession(const IApplicationSession&) = delete;
  IApplicationSession& operator=(const IApplicationSession&) = delete;
};

class ICurrentApplication {
 public:
  static ICurrentApplication& current();

  // Connects to the window system unless a QApplication exists already, and gives the window
  // system's own dialogs and buttons their German texts (when the translations are installed).
  // argc and argv must outlive the connection.
  ICurrentApplication& setArgs(int& argc, char** argv);
  // Destroys the object window and the images of the resources, then the connection that
  // setArgs made. Call it before the program ends, once every window is gone.
  void shutdown();
  // Runs the message loop until the application is told to quit. Returns at once when it was
  // told so before the loop started.
  void run();
  // Tells the application to quit: the message loop ends when it gets to it.
  void exit();
  bool isQuitRequested() const { return quitRequested_; }
  void resetQuitRequest() { quitRequested_ = false; }

  // The invisible window that owns every message box.
  IWindow& objectWindow();

 private:
  std::unique_ptr<QApplication> app_;
  std::unique_ptr<IWindow> objectWindow_;
  std::unique_ptr<QTranslator> translator_;
  bool quitRequested_ = false;
  bool running_ = false;
};
