#pragma once
// Keyboard, mouse-click and edit-notification handlers and their events.
//
// Keyboard routing: each key message of the window is offered to the handler's operations
// in this order, and the first that answers true ends it:
// 1. a release goes only to onAnyKey;
// 2. a press with a scan code goes to onScanCodeKey;
// 3. a press with a virtual key goes to onVirtualKey, unless it also carries a character and
//    its virtual key is one of Insert to Down (the keypad keys while they give digits);
// 4. a press with a character goes to onCharacterKey, unless it also carries one of the
//    virtual keys Esc, Tab, Backspace, Enter, Newline;
// 5. otherwise onAnyKey.
// The defaults answer false (not handled), and the window processes the key.

#include "ui/iwindow.h"

class QKeyEvent;

class IKeyboardEvent : public IEvent {
 public:
  enum VirtualKey : unsigned long {
    esc = 0,
    tab = 1,
    backTab = 2,
    space = 3,
    backSpace = 4,
    enter = 5,    // keypad Enter
    newLine = 6,  // main Enter key
    shift = 7,
    ctrl = 8,
    altGraf = 9,
    insert = 10,
    deleteKey = 11,
    home = 12,
    end = 13,
    pageUp = 14,
    pageDown = 15,
    left = 16,
    right = 17,
    up = 18,
    down = 19,
    // Keys without a number of their own (function keys, locks, Alt, Print, ...).
    otherKey = 20,
  };

  // The key event's contents, as a window system delivers them or as a program posts them.
  struct Contents {
    bool release = false;
    bool hasVirtualKey = false;
    VirtualKey virtualKey = otherKey;
    bool hasCharacter = false;
    QString character;
    bool hasScanCode = false;
    unsigned long scanCode = 0;
    bool shift = false, ctrl = false, alt = false;
    unsigned long repeatCount = 1;
  };

  IKeyboardEvent(IWindow& window, QEvent* qtEvent, const Contents& contents)
      : IEvent(window, qtEvent), c_(contents) {}
  // Translates a Qt key event into the model above.
  static Contents contentsOf(const QKeyEvent& key);

  bool isUpTransition() const { return c_.release; }
  bool isVirtual() const { return c_.hasVirtualKey; }
  VirtualKey virtualKey() const { return c_.virtualKey; }
  bool isCharacter() const { return c_.hasCharacter; }
  QString character() const { return c_.character; }
  bool isScanCode() const { return c_.hasScanCode; }
  unsigned long scanCode() const { return c_.scanCode; }
  bool isShiftDown() const { return c_.shift; }
  bool isCtrlDown() const { return c_.ctrl; }
  bool isAltDown() const { return c_.alt; }
  unsigned long repeatCount() const { return c_.repeatCount; }
  const Contents& contents() const { return c_; }

 private:
  Contents c_;
};

class IKeyboardHandler : public IHandler {
 public:
  bool dispatchHandlerEvent(IEvent& event) override;

 protected:
  virtual bool onScanCodeKey(IKeyboardEvent&) { return false; }
  virtual bool onVirtualKey(IKeyboardEvent&) { return false; }
  virtual bool onCharacterKey(IKeyboardEvent&) { return false; }
  virtual bool onAnyKey(IKeyboardEvent&) { return false; }

 private:
  bool route(IKeyboardEvent& key);
};

class IMouseClickEvent : public IEvent {
 public:
  enum MouseButton { button1, button2, button3 };
  // click: press and release without moving, reported after the release.
  enum MouseAction { down, up, click, doubleClick };

  IMouseClickEvent(IWindow& window, QEvent* qtEvent, MouseButton button, MouseAction action,
                   IPoint position)
      : IEvent(window, qtEvent), button_(button), action_(action), position_(position) {}

  MouseButton mouseButton() const { return button_; }
  MouseAction mouseAction() const { return action_; }
  // Pixels from the upper left corner of the window's visible area.
  IPoint mousePosition() const { return position_; }

 private:
  MouseButton button_;
  MouseAction action_;
  IPoint position_;
};

// Every mouse-button event of the window: down, up, double click, and the click that
// follows an up without movement since the down.
class IMouseClickHandler : public IHandler {
 public:
  bool dispatchHandlerEvent(IEvent& event) override;

 protected:
  virtual bool onMouseClick(IMouseClickEvent&) { return false; }

 private:
  bool pressed_ = false;
  IPoint pressedAt_;
};

class IControlEvent : public IEvent {
 public:
  using IEvent::IEvent;
};

// The control's report that its text changed.
class IEditHandler : public IHandler {
 public:
  bool dispatchHandlerEvent(IEvent& event) override;

 protected:
  virtual bool onTextChanged(IControlEvent&) { return false; }
};
