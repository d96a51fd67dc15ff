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

  // True while a key operation runs; a box that one of its remote calls shows runs a message
  // loop, in which a refresh must not change the records under it.
  bool isActing() const { return acting; }

 protected:
  bool onVirtualKey(IKeyboardEvent& event) override;
  bool onCharacterKey(IKeyboardEvent& event) override;

 private:
  // Each answers true when the key is swallowed. c is the cursor line, k the cursor position.
  bool takeLine(unsigned long c);
  bool insertLine(unsigned long c);
  bool joinLine(unsigned long c);
  bool deleteLine(unsigned long c);
  // Reads the cursor line and position; a selection shrinks to the one character at the cursor.
  void firstSteps(unsigned long& c, unsigned long& k);
  // The start of line c, found with the editor's redraw off; the cursor returns to k.
  unsigned long lineStart(unsigned long c, unsigned long k);
  bool hasRecord(unsigned long c) const;
  bool holds(unsigned long c) const;

  DocumentClient& owner;
  bool acting = false;
};
