#pragma once
// Windows and the handlers attached to them.
//
// An IWindow wraps one Qt widget. A window that the wrapper created is destroyed with the
// wrapper, unless its parent widget went first; a wrapper of a control taken over from a dialog
// template leaves the control to the dialog. Handlers are objects attached to a window with
// handleEventsFor; each event of the window is offered to its handlers, the one attached last
// first, until one answers that it handled the event. A handled event reaches neither the
// remaining handlers nor the window's own processing. Main thread only, except
// IWindowHandle::postEvent.

#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

#include "ui/igeometry.h"
#include "ui/istring.h"

class QEvent;
class QObject;
class IEvent;
class IHandler;
class IKeyboardEvent;
namespace ui {
class HandlerFilter;
}

// Message numbers for IWindowHandle::postEvent.
enum : unsigned long {
  WM_COMMAND = 0x0020,
  WM_SYSCOMMAND = 0x0021,
};

// System commands.
enum : unsigned long { SC_CLOSE = 0x8004 };

// The commands a dialog receives when the user cancels it (Escape, closing it) or presses OK.
enum : unsigned long { DID_OK = 1, DID_CANCEL = 2 };

// A window's address that may be used from any thread. The window must outlive every thread
// that posts to it.
class IWindowHandle {
 public:
  IWindowHandle() = default;
  explicit IWindowHandle(QObject* target) : target_(target) {}

  bool isValid() const { return target_ != nullptr; }
  // Queues a message for the window; it is processed after the message being processed now.
  // WM_COMMAND and WM_SYSCOMMAND carry the command id in parameter 1. False for another message.
  bool postEvent(unsigned long message, unsigned long parameter1 = 0,
                 unsigned long parameter2 = 0) const;
  // Queues a key press or release with the contents of the event.
  bool postEvent(const IKeyboardEvent& key) const;

 private:
  QObject* target_ = nullptr;
};

class IWindow {
 public:
  virtual ~IWindow();
  IWindow(const IWindow&) = delete;
  IWindow& operator=(const IWindow&) = delete;

  unsigned long id() const { return id_; }
  IWindowHandle handle() const;
  // Null once the widget has been destroyed.
  QWidget* widget() const { return widget_.data(); }

  IWindow& show(bool visible = true);
  IWindow& hide() { return show(false); }
  bool isVisible() const;
  IWindow& setFocus();
  bool hasFocus() const;
  IWindow& enable(bool enabled = true);
  bool isEnabled() const;
  ISize size() const;

  // The widget of the window with this id among the widget's descendants, or null.
  static QWidget* findChild(QWidget* parent, unsigned long id);
  // The wrapper of a widget, or null when none wraps it.
  static IWindow* windowFor(QWidget* widget);

  // Offers an event to the attached handlers; true when one of them handled it.
  bool dispatchToHandlers(IEvent& event);

 protected:
  IWindow();
  // Takes the widget: owned means the wrapper destroys it. Tags it with the window id.
  void setWidget(QWidget* widget, unsigned long id, bool owned);
  // Events of this object also reach the handlers (the editor's viewport sends mouse events).
  void addEventSource(QObject* source);
  // A child window was created with this window as its parent.
  virtual void childAdded(IWindow& child);
  // Parent widget for a child window created inside this one.
  static QWidget* parentWidget(IWindow* parent);
  static void notifyParent(IWindow* parent, IWindow& child);

 private:
  friend class IHandler;
  void attach(IHandler* handler);
  void detach(IHandler* handler);

  QPointer<QWidget> widget_;
  unsigned long id_ = 0;
  bool owned_ = false;
  std::vector<IHandler*> handlers_;
  std::unique_ptr<ui::HandlerFilter> filter_;
};

class IEvent {
 public:
  IEvent(IWindow& window, QEvent* qtEvent) : window_(window), qtEvent_(qtEvent) {}
  virtual ~IEvent() = default;

  IWindow& window() const { return window_; }
  QEvent* qtEvent() const { return qtEvent_; }
  // The answer reported to the window system for the event.
  IEvent& setResult(bool result) {
    result_ = result;
    return *this;
  }
  bool result() const { return result_; }

 private:
  IWindow& window_;
  QEvent* qtEvent_;
  bool result_ = false;
};

class ICommandEvent : public IEvent {
 public:
  ICommandEvent(IWindow& window, QEvent* qtEvent, unsigned long parameter1,
                unsigned long parameter2, bool system)
      : IEvent(window, qtEvent),
        parameter1_(parameter1),
        parameter2_(parameter2),
        system_(system) {}

  unsigned long parameter1() const { return parameter1_; }
  unsigned long parameter2() const { return parameter2_; }
  // The low 16 bits of parameter 1.
  unsigned short commandId() const { return static_cast<unsigned short>(parameter1_ & 0xffff); }
  bool isSystemCommand() const { return system_; }

 private:
  unsigned long parameter1_;
  unsigned long parameter2_;
  bool system_;
};

class IHandler {
 public:
  virtual ~IHandler();
  IHandler(const IHandler&) = delete;
  IHandler& operator=(const IHandler&) = delete;

  // The window must outlive the attachment: stopHandlingEventsFor, or destroying either side,
  // ends it.
  IHandler& handleEventsFor(IWindow* window);
  IHandler& stopHandlingEventsFor(IWindow* window);

  // True when the handler handled the event.
  virtual bool dispatchHandlerEvent(IEvent& event) = 0;

 protected:
  IHandler() = default;

 private:
  friend class IWindow;
  std::vector<IWindow*> windows_;
};

// Menu commands, button commands and system commands of a window.
class ICommandHandler : public IHandler {
 public:
  bool dispatchHandlerEvent(IEvent& event) override;

 protected:
  virtual bool onCommand(ICommandEvent&) { return false; }
  virtual bool onSystemCommand(ICommandEvent&) { return false; }
};

// The events of a frame window that the program handles: its commands.
class IFrameHandler : public IHandler {
 public:
  bool dispatchHandlerEvent(IEvent& event) override;

 protected:
  virtual bool onCommand(ICommandEvent&) { return false; }
};
