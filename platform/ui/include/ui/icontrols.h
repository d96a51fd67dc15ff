#pragma once
// Static texts, entry fields and push buttons. Main thread only.

#include "ui/iresources.h"
#include "ui/iwindow.h"

class IStaticText : public IWindow {
 public:
  // A new static text; rect is relative to the parent, from its lower left corner.
  IStaticText(unsigned long id, IWindow* parent, IWindow* owner, const IRectangle& rect = {});

  IStaticText& setText(const IString& text);
  IString text() const;
};

class IEntryField : public IWindow {
 public:
  // Takes over the entry field with this id from the dialog that owner wraps. Throws
  // IException when the dialog has no entry field of that id.
  IEntryField(unsigned long id, IWindow* owner);

  IEntryField& setText(const IString& text);
  // The text exactly as typed.
  IString text() const;
};

class IPushButton : public IWindow {
 public:
  enum Style : unsigned long {
    defaultButton = 1 << 0,  // Enter in the frame presses it
    tabStop = 1 << 1,
    group = 1 << 2,
    noPointerFocus = 1 << 3,
  };
  // A new button; pressing it sends its id as a command to the frame that contains it.
  IPushButton(unsigned long id, IWindow* parent, IWindow* owner, const IRectangle& rect = {},
              unsigned long style = tabStop);

  // "~" marks the mnemonic letter.
  IPushButton& setText(const IString& text);
  IString text() const;
};
