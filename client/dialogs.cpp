/*
 * Both dialogs run modally: login hands the typed name back through the caller's pointer, and the
 * About box is served by a message procedure that paints its own borders and leaves other messages
 * to the default one.
 */
#include "dialogs.h"

#include "lumopm.h"

LoginDialog::LoginDialog(IWindow* owner, IString* result)
    : IFrameWindow(DLG_LOGIN, owner), result(result), entryField(DID_LOGIN_NAME, this) {
  // Must come before showModally, which holds the constructor until the dialog ends; registered
  // later, the buttons would go unheard.
  IFrameHandler::handleEventsFor(this);
  setFocus();
  entryField.setFocus();
  showModally();
}

bool LoginDialog::onCommand(ICommandEvent& event) {
  switch (event.commandId()) {
    case DID_OK:
      *result = entryField.text();
      dismiss(DID_OK);
      return true;
    case DID_CANCEL:
      dismiss(DID_CANCEL);
      return true;
    default:
      return false;
  }
}

void showAboutBox(IWindow* owner) { IDialogWindow::run(DLG_ABOUT, owner, aboutDialogProc); }

long aboutDialogProc(IDialogWindow& window, unsigned long message, unsigned long parameter1,
                     unsigned long parameter2) {
  switch (message) {
    case WM_COMMAND:
      // The command's id is not looked at: whichever one arrives closes the box.
      window.dismiss(DID_OK);
      return 0;
    case WM_PAINT: {
      const QColor white(Qt::white);
      const QColor darkGray(Qt::darkGray);
      QRect rect = window.windowRect();
      window.fillRect(rect, IDialogWindow::dialogBackground());
      rect.setTop(rect.top() + IDialogWindow::titleBarHeight());
      window.drawBorder(rect, IDialogWindow::dialogBorderWidth(),
                        IDialogWindow::dialogBorderHeight(), white, darkGray);
      for (unsigned long panel : {DID_ABOUT_LOWERPANEL, DID_ABOUT_UPPERPANEL}) {
        // One pixel outside the panel on each side: x from 10 to 49 becomes 9 to 50.
        const QRect frame = window.childRect(panel).adjusted(-1, -1, 1, 1);
        window.drawBorder(frame, 1, 1, darkGray, white);
      }
      return 0;
    }
    default:
      return IDialogWindow::defaultProcedure(window, message, parameter1, parameter2);
  }
}
