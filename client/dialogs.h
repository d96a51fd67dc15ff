#pragma once
// The login and About dialogs. Both are modal and return when the user has left them.

#include "ui/icontrols.h"
#include "ui/idialog.h"
#include "ui/iframe.h"

class LoginDialog final : public IFrameWindow, public ICommandHandler, public IFrameHandler {
 public:
  // Runs the dialog; *result then holds the name as typed when ~OK was pressed (also an empty
  // one) and is unchanged otherwise. result must outlive the constructor call.
  LoginDialog(IWindow* owner, IString* result);

 protected:
  bool onCommand(ICommandEvent& event) override;

 private:
  IString* result;
  IEntryField entryField;
};

// Shows the About dialog modally, owned by owner.
void showAboutBox(IWindow* owner);
long aboutDialogProc(IDialogWindow& window, unsigned long message, unsigned long parameter1,
                     unsigned long parameter2);
