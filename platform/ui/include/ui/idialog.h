#pragma once
// Dialogs with a window procedure of their own. The procedure receives the dialog's command
// and paint messages and answers them; what it does not handle it hands to defaultProcedure.
// Main thread only.

#include <QColor>
#include <QRect>

#include "ui/iframe.h"

class QPainter;

enum : unsigned long { WM_PAINT = 0x0023 };

class IDialogWindow;
using IDialogProcedure = long (*)(IDialogWindow& dialog, unsigned long message,
                                  unsigned long parameter1, unsigned long parameter2);

class IDialogWindow final : public IFrameWindow {
 public:
  // Loads the dialog template and runs it modally with the procedure; owner may be null.
  // Returns the dismiss code.
  static unsigned long run(unsigned long dialogTemplateId, IWindow* owner,
                           IDialogProcedure procedure);

  // The dialog's rectangle in its own pixels, origin upper left.
  QRect windowRect() const;
  // The rectangle of the child with this id within the dialog; empty when there is none.
  QRect childRect(unsigned long id) const;
  // The height of a title bar inside the dialog's own rectangle: 0, since the window system
  // draws the title bar outside it.
  static int titleBarHeight() { return 0; }
  static int dialogBorderWidth();
  static int dialogBorderHeight();
  static QColor dialogBackground();

  // Painting, inside WM_PAINT only.
  void fillRect(const QRect& rect, const QColor& color);
  // A border of width cx and height cy inside rect: topLeft on the top and left edges,
  // bottomRight on the bottom and right edges.
  void drawBorder(const QRect& rect, int cx, int cy, const QColor& topLeft,
                  const QColor& bottomRight);

  static long defaultProcedure(IDialogWindow& dialog, unsigned long message,
                               unsigned long parameter1, unsigned long parameter2);

 protected:
  void processCommand(const ICommandEvent& event) override;
  bool paint(QPainter& painter) override;

 private:
  IDialogWindow(unsigned long dialogTemplateId, IWindow* owner, IDialogProcedure procedure);
  IDialogProcedure procedure_;
  QPainter* painter_ = nullptr;
};
