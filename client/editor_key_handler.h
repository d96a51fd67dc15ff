#pragma once
// The editing protocol for the keys of the document's editor: decides key by key whether the
// editor may act, and couples structural edits with the service's line operations. Main thread.

#include "ui/ihandlers.h"

class DocumentClient;

class EditorKeyHandler : public IKeyboardHandler {
 public:
  // owner must outlive the handler.
  explicit EditorKeyHandler(DocumentClient& owner);
  ~EditorKeyHandler() override;

 protected:
  bool onVirtualKey(IKeyboardEvent& event) override;
  bool onCharacterKey(IKeyboardEvent& event) override;

 private:
  DocumentClient& owner;
};
