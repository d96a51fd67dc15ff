#pragma once
// Qt classes behind the window classes.

#include <QDialog>
#include <QEvent>
#include <QObject>
#include <exception>

class IFrameWindow;
class IWindow;

namespace ui {

// The property that tags a widget with its window id (IWindow::findChild looks for it).
inline constexpr char kIdProperty[] = "lumoWindowId";

void reportHandlerFailure(const char* what);

// Calls f and reports on stderr what it throws, since nothing may unwind through Qt's event
// processing. False when f threw.
template <class F>
bool callGuarded(F&& f) {
  try {
    f();
    return true;
  } catch (const std::exception& e) {
    reportHandlerFailure(e.what());
  } catch (...) {
    reportHandlerFailure("an exception of an unknown type");
  }
  return false;
}

// A command or system command posted or sent to a window.
class CommandQEvent : public QEvent {
 public:
  static QEvent::Type eventType();
  CommandQEvent(unsigned long parameter1, unsigned long parameter2, bool system)
      : QEvent(eventType()), parameter1(parameter1), parameter2(parameter2), system(system) {}
  unsigned long parameter1;
  unsigned long parameter2;
  bool system;
};

// The control's report that its text changed, sent to its handlers.
class TextChangedQEvent : public QEvent {
 public:
  static QEvent::Type eventType();
  TextChangedQEvent() : QEvent(eventType()) {}
};

// Offers the events of a window's widgets to the window's handlers.
class HandlerFilter : public QObject {
 public:
  explicit HandlerFilter(IWindow& window) : window_(window) {}
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  IWindow& window_;
};

// The widget of a frame window.
class FrameWidget : public QDialog {
  Q_OBJECT
 public:
  FrameWidget(IFrameWindow& frame, QWidget* parent);

  void setModalRunning(bool running) { modalRunning_ = running; }
  bool modalRunning() const { return modalRunning_; }
  // The close request: skips the system close command.
  void requestClose();

  void reject() override;

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  // F10 makes the menu bar active, or leaves it.
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // A frame that runs modally receives the command DID_CANCEL.
  void cancelModal();

  IFrameWindow& frame_;
  bool modalRunning_ = false;
};

// Posts a command to the frame window that contains widget.
void postCommandToFrame(QWidget* widget, unsigned long id);

}  // namespace ui
