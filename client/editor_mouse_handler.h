#pragma once
// Mouse buttons in the document's editor: a press only gives the editor the focus, so the
// mouse never moves the cursor or selects. Main thread.

#include "ui/ihandlers.h"

class DocumentClient;

class EditorMouseHandler : public IMouseClickHandler {
 public:
  // owner must outlive the handler.
  explicit EditorMouseHandler(DocumentClient& owner);
  ~EditorMouseHandler() override;

 protected:
  bool onMouseClick(IMouseClickEvent& event) override;

 private:
  DocumentClient& owner;
};
