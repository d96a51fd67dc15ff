#pragma once
// Frame windows: top-level windows with a title, an optional menu bar and information area,
// and one client window. A frame is either built from a title, id, style and rectangle, or
// loaded from a dialog template. Main thread only.
//
// Commands (menu items, push buttons, Escape and the window system's close) arrive as
// command events through the frame's handlers. What the handlers leave unhandled:
// - a command: nothing happens;
// - the system close command (the window system's close button or menu): a close request;
// - a close request (close()): a frame that runs modally receives the command DID_CANCEL
//   and, if its handlers leave that unhandled, is dismissed with DID_CANCEL; any other frame
//   is hidden and the application is told to quit.
// Escape in a frame that runs modally is the command DID_CANCEL; Enter presses the default
// button, if there is one.

#include <QRect>
#include <functional>

#include "ui/iwindow.h"

class IInfoArea;
class IMenuBar;
class QLabel;
class QPainter;
namespace ui {
class FrameWidget;
}

class IFrameWindow : public IWindow {
 public:
  enum Style : unsigned long {
    titleBar = 1 << 0,
    systemMenu = 1 << 1,
    minimizeButton = 1 << 2,
    maximizeButton = 1 << 3,
    sizingBorder = 1 << 4,
    dialogBorder = 1 << 5,
    windowList = 1 << 6,
    minimizedIcon = 1 << 7,  // the window system draws the icon of a minimized frame
  };
  static constexpr unsigned long defaultStyle =
      titleBar | systemMenu | minimizeButton | maximizeButton | sizingBorder | windowList;

  // A new frame whose parent is the desktop; not visible until shown.
  IFrameWindow(const IString& title, unsigned long id, unsigned long style, const IRectangle& rect,
               IWindow* owner = nullptr);
  // A frame loaded from the dialog template, owned by owner (may be null); not visible.
  IFrameWindow(unsigned long dialogTemplateId, IWindow* owner);
  ~IFrameWindow() override;

  // The rectangle that the window system proposes for the next new top-level window, in
  // screen coordinates from the lower left corner. The proposals cascade.
  static IRectangle nextShellRect();
  // Replaces the proposal (tests fix it); an empty function restores the window system's.
  static void setShellRectProvider(std::function<IRectangle()> provider);

  IFrameWindow& setTitle(const IString& title);
  IString title() const;
  IFrameWindow& setIcon(unsigned long iconId);
  // The client window fills the frame between menu bar and information area. The previous
  // client is hidden, not destroyed. client may be null.
  IFrameWindow& setClient(IWindow* client);
  IWindow* client() const { return client_; }
  // The frame's rectangle in screen coordinates from the lower left corner.
  IRectangle rect() const;

  // Shows the frame modally: the other windows take no input until it is dismissed. Returns
  // the dismiss code.
  unsigned long showModally();
  bool isModal() const;
  // Ends showModally with the code, and hides the frame.
  IFrameWindow& dismiss(unsigned long code);
  // The close request, dispatched at once.
  IFrameWindow& close();

  // Called by the menu bar while the user highlights its items: the id, or -1 when none is.
  void menuItemHighlighted(long id);
  IMenuBar* menuBar() const { return menuBar_; }
  IInfoArea* infoArea() const { return infoArea_; }

  // The dialog-unit rectangle of a template converted to pixels, as child widget geometry
  // within a dialog whose height is dialogHeight dialog units.
  static QRect dialogUnitsToPixels(int x, int y, int cx, int cy, int dialogHeight);

 protected:
  // The frame's own processing of a command that its handlers left unhandled: nothing.
  virtual void processCommand(const ICommandEvent& event);
  // Paints the frame's background; false leaves it to the window system.
  virtual bool paint(QPainter& painter);

 private:
  friend class IMenuBar;
  friend class IInfoArea;
  friend class ui::FrameWidget;
  void create(const IString& title, unsigned long id, unsigned long style, IWindow* owner);
  void placeOnScreen(const IRectangle& rect);

  ui::FrameWidget* frame_ = nullptr;
  IWindow* client_ = nullptr;
  IMenuBar* menuBar_ = nullptr;
  IInfoArea* infoArea_ = nullptr;
};

// The menu bar of a frame, loaded from a menu resource.
class IMenuBar {
 public:
  IMenuBar(unsigned long menuId, IFrameWindow* frame);
  ~IMenuBar();

  // Replaces the whole menu by another menu resource.
  IMenuBar& setMenu(unsigned long menuId);
  unsigned long menuId() const { return menuId_; }
  bool containsItem(unsigned long itemId) const;
  bool isItemEnabled(unsigned long itemId) const;
  IMenuBar& enableItem(unsigned long itemId, bool enabled = true);
  // The item's text with the mnemonic as "~" (as the resource gives it).
  IString itemText(unsigned long itemId) const;
  // The Qt menu bar, for tests that walk it as a user would.
  QWidget* widget() const;

 private:
  IFrameWindow* frame_;
  unsigned long menuId_ = 0;
};

// The line at the bottom of a frame that explains the highlighted menu item: while an item is
// highlighted it shows the string-table text whose id is the item's id; otherwise, and for an
// item without such a text, its idle text.
class IInfoArea {
 public:
  explicit IInfoArea(IFrameWindow* frame, unsigned long id = 0);
  ~IInfoArea();

  IInfoArea& setDefaultText(const IString& text);
  IString defaultText() const { return defaultText_; }
  // What the area shows now.
  IString text() const;

 private:
  friend class IFrameWindow;
  void showItem(long id);
  // Null once the frame's widget has gone.
  QLabel* label() const;

  IFrameWindow* frame_;
  IString defaultText_;
  long highlighted_ = -1;
};
