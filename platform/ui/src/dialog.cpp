/*
 * Runs a dialog whose behaviour lives in one callback procedure that receives messages. Commands
 * and paint requests reach the frame's virtual methods, which pass them on as WM_COMMAND and
 * WM_PAINT, and defaultProcedure() supplies the basic answers. The drawing helpers use painter_,
 * which is set only while a paint message is being handled.
 */
#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QWidget>

#include "ui/idialog.h"

IDialogWindow::IDialogWindow(unsigned long dialogTemplateId, IWindow* owner,
                             IDialogProcedure procedure)
    : IFrameWindow(dialogTemplateId, owner), procedure_(procedure) {}

unsigned long IDialogWindow::run(unsigned long dialogTemplateId, IWindow* owner,
                                 IDialogProcedure procedure) {
  IDialogWindow dialog(dialogTemplateId, owner, procedure);
  // Blocks until the dialog is dismissed and returns its code. The dialog object lives just as
  // long as this call.
  return dialog.showModally();
}

QRect IDialogWindow::windowRect() const { return widget() ? widget()->rect() : QRect(); }

QRect IDialogWindow::childRect(unsigned long id) const {
  QWidget* child = findChild(widget(), id);
  return child ? child->geometry() : QRect();
}

int IDialogWindow::dialogBorderWidth() {
  return QApplication::style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 1;
}

int IDialogWindow::dialogBorderHeight() { return dialogBorderWidth(); }

QColor IDialogWindow::dialogBackground() { return QApplication::palette().color(QPalette::Window); }

void IDialogWindow::fillRect(const QRect& rect, const QColor& color) {
  // Outside a paint message there is no painter, and the call does nothing.
  if (painter_) painter_->fillRect(rect, color);
}

// The strips are cut so that the bottom left and top right corners keep the topLeft colour. In a
// rectangle 100 by 50 at the origin with a border of 1, the bottom strip starts at x 1 and the
// right one at y 1.
void IDialogWindow::drawBorder(const QRect& rect, int cx, int cy, const QColor& topLeft,
                               const QColor& bottomRight) {
  if (!painter_) return;
  const int l = rect.left(), t = rect.top(), w = rect.width(), h = rect.height();
  painter_->fillRect(QRect(l, t, w, cy), topLeft);                         // top
  painter_->fillRect(QRect(l, t, cx, h), topLeft);                         // left
  painter_->fillRect(QRect(l + cx, t + h - cy, w - cx, cy), bottomRight);  // bottom
  painter_->fillRect(QRect(l + w - cx, t + cy, cx, h - cy), bottomRight);  // right
}

long IDialogWindow::defaultProcedure(IDialogWindow& dialog, unsigned long message,
                                     unsigned long parameter1, unsigned long) {
  // The command id sits in the low 16 bits: 0x00010005 closes the dialog with code 5. A dialog
  // that leaves commands to this procedure is thus closed by each of its buttons.
  if (message == WM_COMMAND) dialog.dismiss(parameter1 & 0xffff);
  if (message == WM_PAINT) dialog.fillRect(dialog.windowRect(), dialogBackground());
  return 0;
}

void IDialogWindow::processCommand(const ICommandEvent& event) {
  procedure_(*this, WM_COMMAND, event.parameter1(), event.parameter2());
}

bool IDialogWindow::paint(QPainter& painter) {
  painter_ = &painter;
  procedure_(*this, WM_PAINT, 0, 0);
  painter_ = nullptr;
  // True tells the frame's paint event that the background is done, so the default painting is
  // skipped.
  return true;
}
