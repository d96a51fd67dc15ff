/*
 * Turns Qt key, mouse and text-changed events into handler callbacks, and turns key events back
 * into Qt events. A dispatchHandlerEvent here returns false at once for event types that are not
 * its own; otherwise it wraps the Qt event in a temporary event object and passes on the
 * callback's answer, where true means handled. IKeyboardEvent::Contents is the form between the
 * two directions: contentsOf fills it from a QKeyEvent for route to hand out, and postEvent builds
 * a new QKeyEvent from it. The mouse handler keeps the last press between calls, so that a release
 * can also produce a click.
 */
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include "internal.h"
#include "ui/ihandlers.h"

namespace {

using VK = IKeyboardEvent::VirtualKey;

// Looks up the keypad meaning first, then the general table. Keypad digits map to their navigation
// keys whether or not Num Lock is on, so keypad 7 is VK::home even when it types "7"; route sorts
// that out later. When the result is false, *vk has not been written.
bool virtualKeyOf(int key, bool keypad, VK* vk) {
  if (keypad) {
    switch (key) {
      case Qt::Key_0:
        *vk = VK::insert;
        return true;
      case Qt::Key_1:
        *vk = VK::end;
        return true;
      case Qt::Key_2:
        *vk = VK::down;
        return true;
      case Qt::Key_3:
        *vk = VK::pageDown;
        return true;
      case Qt::Key_4:
        *vk = VK::left;
        return true;
      case Qt::Key_6:
        *vk = VK::right;
        return true;
      case Qt::Key_7:
        *vk = VK::home;
        return true;
      case Qt::Key_8:
        *vk = VK::up;
        return true;
      case Qt::Key_9:
        *vk = VK::pageUp;
        return true;
      case Qt::Key_Period:
      case Qt::Key_Comma:
        *vk = VK::deleteKey;
        return true;
      // Keypad keys without an entry go on to the general switch: keypad Enter is found there as
      // Qt::Key_Enter, while keypad 5 matches nothing and ends as a plain character.
      default:
        break;
    }
  }
  switch (key) {
    case Qt::Key_Escape:
      *vk = VK::esc;
      return true;
    case Qt::Key_Tab:
      *vk = VK::tab;
      return true;
    case Qt::Key_Backtab:
      *vk = VK::backTab;
      return true;
    case Qt::Key_Space:
      *vk = VK::space;
      return true;
    case Qt::Key_Backspace:
      *vk = VK::backSpace;
      return true;
    case Qt::Key_Enter:
      *vk = VK::enter;
      return true;
    case Qt::Key_Return:
      *vk = VK::newLine;
      return true;
    case Qt::Key_Shift:
      *vk = VK::shift;
      return true;
    case Qt::Key_Control:
      *vk = VK::ctrl;
      return true;
    case Qt::Key_AltGr:
      *vk = VK::altGraf;
      return true;
    case Qt::Key_Insert:
      *vk = VK::insert;
      return true;
    case Qt::Key_Delete:
      *vk = VK::deleteKey;
      return true;
    case Qt::Key_Home:
      *vk = VK::home;
      return true;
    case Qt::Key_End:
      *vk = VK::end;
      return true;
    case Qt::Key_PageUp:
      *vk = VK::pageUp;
      return true;
    case Qt::Key_PageDown:
      *vk = VK::pageDown;
      return true;
    case Qt::Key_Left:
      *vk = VK::left;
      return true;
    case Qt::Key_Right:
      *vk = VK::right;
      return true;
    case Qt::Key_Up:
      *vk = VK::up;
      return true;
    case Qt::Key_Down:
      *vk = VK::down;
      return true;
    default:
      break;
  }
  // The other keys of the special range (function keys, locks, Alt, Print, ...).
  if (key >= Qt::Key_Escape && key <= Qt::Key_unknown) {
    *vk = VK::otherKey;
    return true;
  }
  return false;
}

// The table is indexed by the enumerator's value, so its order must stay that of the VK values
// below otherKey. Keys reported as otherKey cannot be restored, because which key it was is not
// kept.
int qtKeyOf(VK vk) {
  static const int keys[] = {Qt::Key_Escape,    Qt::Key_Tab,   Qt::Key_Backtab, Qt::Key_Space,
                             Qt::Key_Backspace, Qt::Key_Enter, Qt::Key_Return,  Qt::Key_Shift,
                             Qt::Key_Control,   Qt::Key_AltGr, Qt::Key_Insert,  Qt::Key_Delete,
                             Qt::Key_Home,      Qt::Key_End,   Qt::Key_PageUp,  Qt::Key_PageDown,
                             Qt::Key_Left,      Qt::Key_Right, Qt::Key_Up,      Qt::Key_Down};
  return vk < VK::otherKey ? keys[vk] : Qt::Key_unknown;
}

// These keys come with a text below 0x20, such as "\t" for Tab. contentsOf uses this to keep that
// text although it is not printable, and route uses it to keep the text away from onCharacterKey.
bool carriesControlCharacter(VK vk) {
  return vk == VK::esc || vk == VK::tab || vk == VK::backSpace || vk == VK::enter ||
         vk == VK::newLine;
}

}  // namespace

IKeyboardEvent::Contents IKeyboardEvent::contentsOf(const QKeyEvent& key) {
  Contents c;
  const Qt::KeyboardModifiers mods = key.modifiers();
  c.release = key.type() == QEvent::KeyRelease;
  c.shift = mods & Qt::ShiftModifier;
  c.ctrl = mods & Qt::ControlModifier;
  c.alt = mods & Qt::AltModifier;
  c.hasVirtualKey = virtualKeyOf(key.key(), mods & Qt::KeypadModifier, &c.virtualKey);
  const QString text = key.text();
  // Only the first UTF-16 unit decides. Control characters and 0x7f fail the test, so Delete does
  // not become a character.
  const bool printable = !text.isEmpty() && text[0].unicode() >= 0x20 && text[0].unicode() != 0x7f;
  if (printable) {
    c.hasCharacter = true;
    c.character = text;
  } else if (c.hasVirtualKey && carriesControlCharacter(c.virtualKey)) {
    c.hasCharacter = true;
    c.character = text;
  } else if (c.ctrl && key.key() >= Qt::Key_A && key.key() <= Qt::Key_Z) {
    c.hasCharacter = true;
    c.character = QChar(u'a' + (key.key() - Qt::Key_A));
  }
  // A native scan code of zero counts as having none, which makes route skip onScanCodeKey.
  c.hasScanCode = key.nativeScanCode() != 0;
  c.scanCode = key.nativeScanCode();
  c.repeatCount = key.count() > 0 ? static_cast<unsigned long>(key.count()) : 1;
  return c;
}

bool IWindowHandle::postEvent(const IKeyboardEvent& key) const {
  if (!target_) return false;
  const IKeyboardEvent::Contents& c = key.contents();
  Qt::KeyboardModifiers mods;
  if (c.shift) mods |= Qt::ShiftModifier;
  if (c.ctrl) mods |= Qt::ControlModifier;
  if (c.alt) mods |= Qt::AltModifier;
  int qtKey = c.hasVirtualKey ? qtKeyOf(c.virtualKey) : Qt::Key_unknown;
  // A key without a virtual key gets its Qt code from its character. The upper-case form is parsed
  // as a key sequence, so "a" becomes Qt::Key_A, while the text sent along stays "a".
  if (!c.hasVirtualKey && c.hasCharacter && !c.character.isEmpty())
    qtKey = QKeySequence(c.character.toUpper())[0].key();
  const QString text = c.hasCharacter ? c.character : QString();
  // Qt takes ownership of the heap event and delivers it later from the event loop. The true
  // returned below therefore means queued, not handled.
  QCoreApplication::postEvent(
      target_, new QKeyEvent(c.release ? QEvent::KeyRelease : QEvent::KeyPress, qtKey, mods,
                             c.hasScanCode ? static_cast<quint32>(c.scanCode) : 0, 0, 0, text,
                             c.repeatCount > 1, static_cast<quint16>(c.repeatCount)));
  return true;
}

bool IKeyboardHandler::dispatchHandlerEvent(IEvent& event) {
  QEvent* q = event.qtEvent();
  if (q->type() == QEvent::ShortcutOverride) {
    // The window's keys reach the handler before any shortcut; Alt combinations stay with the
    // menu bar's mnemonics.
    auto* key = static_cast<QKeyEvent*>(q);
    if (!(key->modifiers() & Qt::AltModifier)) {
      // Accepting the override makes Qt deliver the same key as an ordinary KeyPress, which then
      // comes through here again and reaches route.
      q->accept();
      return true;
    }
    return false;
  }
  if (q->type() != QEvent::KeyPress && q->type() != QEvent::KeyRelease) return false;
  IKeyboardEvent key(event.window(), q, IKeyboardEvent::contentsOf(*static_cast<QKeyEvent*>(q)));
  return route(key);
}

// Offers a key press from the most specific callback to the most general one and stops at the
// first that returns true. A plain "a" with a scan code goes to onScanCodeKey, onCharacterKey,
// then onAnyKey. Releases go to onAnyKey alone.
bool IKeyboardHandler::route(IKeyboardEvent& key) {
  if (key.isUpTransition()) return onAnyKey(key);
  if (key.isScanCode() && onScanCodeKey(key)) return true;
  const VK vk = key.virtualKey();
  // Keypad 7 with Num Lock on has both VK::home and the character "7"; it must arrive as a
  // character, not as Home. The range test relies on the editing and arrow keys being contiguous
  // in VK, from insert to down.
  const bool keypadDigit = key.isCharacter() && vk >= VK::insert && vk <= VK::down;
  if (key.isVirtual() && !keypadDigit && onVirtualKey(key)) return true;
  // Enter or Tab refused by onVirtualKey goes straight to onAnyKey. Space is not in this group, so
  // after onVirtualKey it is still offered as the character " ".
  const bool controlCharacter = key.isVirtual() && carriesControlCharacter(vk);
  if (key.isCharacter() && !controlCharacter && onCharacterKey(key)) return true;
  return onAnyKey(key);
}

bool IMouseClickHandler::dispatchHandlerEvent(IEvent& event) {
  QEvent* q = event.qtEvent();
  const QEvent::Type type = q->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
      type != QEvent::MouseButtonDblClick)
    return false;
  auto* mouse = static_cast<QMouseEvent*>(q);
  IMouseClickEvent::MouseButton button;
  switch (mouse->button()) {
    case Qt::LeftButton:
      button = IMouseClickEvent::button1;
      break;
    case Qt::RightButton:
      button = IMouseClickEvent::button2;
      break;
    case Qt::MiddleButton:
      button = IMouseClickEvent::button3;
      break;
    // Other buttons are left unhandled, and the remembered press stays as it was.
    default:
      return false;
  }
  const QPoint p = mouse->position().toPoint();
  const IPoint at{p.x(), p.y()};
  if (type == QEvent::MouseButtonPress) {
    pressed_ = true;
    pressedAt_ = at;
    IMouseClickEvent down(event.window(), q, button, IMouseClickEvent::down, at);
    return onMouseClick(down);
  }
  if (type == QEvent::MouseButtonDblClick) {
    // The release that ends a double click must not count as another click, so the press is
    // forgotten here.
    pressed_ = false;
    IMouseClickEvent dbl(event.window(), q, button, IMouseClickEvent::doubleClick, at);
    return onMouseClick(dbl);
  }
  IMouseClickEvent up(event.window(), q, button, IMouseClickEvent::up, at);
  const bool handled = onMouseClick(up);
  // A click needs a press and a release close together, measured as |dx| + |dy|. From (10,10) to
  // (13,14) is 7, which is a click at Qt's default drag distance of 10.
  const bool still =
      pressed_ && (QPoint(at.x, at.y) - QPoint(pressedAt_.x, pressedAt_.y)).manhattanLength() <
                      QApplication::startDragDistance();
  pressed_ = false;
  if (still) {
    IMouseClickEvent click(event.window(), q, button, IMouseClickEvent::click, at);
    // The click follows the up event, and its result is dropped: the caller gets the answer for
    // the up event.
    onMouseClick(click);
  }
  return handled;
}

bool IEditHandler::dispatchHandlerEvent(IEvent& event) {
  // The custom event's registered type is enough to recognise it; it has no data, so a handler
  // must ask the control for the new text.
  if (event.qtEvent()->type() != ui::TextChangedQEvent::eventType()) return false;
  IControlEvent changed(event.window(), event.qtEvent());
  return onTextChanged(changed);
}
