#pragma once
// The editor's change notification: leaves the line the cursor was on when the cursor has
// moved to another line, and renews the line status. Main thread.

#include "ui/ihandlers.h"

class DocumentClient;

class EditorEditHandler : public IEditHandler {
 public:
  // owner must outlive the handler.
  explicit EditorEditHandler(DocumentClient& owner);
  ~EditorEditHandler() override;

  // True while the notification is acted on (leaving a line costs remote calls).
  bool isActing() const { return acting; }

 protected:
  bool onTextChanged(IControlEvent& event) override;

 private:
  DocumentClient& owner;
  bool acting = false;
};
