#pragma once
// The multi-line editor. Lines count from 0; positions count characters (UTF-16 units) from
// the start of the whole text, a line end counting 1. An editor without text holds one empty
// line. Every change of its text, and every setChangedFlag, raises the change notification
// (IEditHandler) at once. Main thread only.

#include "ui/iwindow.h"

class QPlainTextEdit;

class IMultiLineEdit : public IWindow {
 public:
  enum Style : unsigned long {
    border = 1 << 0,
    verticalScroll = 1 << 1,
    horizontalScroll = 1 << 2,
    wordWrap = 1 << 3,
    visible = 1 << 4,
  };
  IMultiLineEdit(unsigned long id, IWindow* parent, IWindow* owner, const IRectangle& rect = {},
                 unsigned long style = border | verticalScroll | horizontalScroll | visible);

  IMultiLineEdit& setText(const IString& text);
  IString text() const;
  unsigned long numberOfLines() const;
  // The characters of line n without its line end; "" when n is not below numberOfLines.
  IString text(unsigned long n) const;
  // Inserts text as line n (n = numberOfLines appends a line behind the last).
  IMultiLineEdit& addLine(const IString& text, unsigned long n);
  IMultiLineEdit& addLineAsLast(const IString& text);
  // Line n and its line end go; on the last line only its characters go.
  IMultiLineEdit& removeLine(unsigned long n);

  unsigned long cursorLine() const;
  // The selection's start (the cursor when nothing is selected).
  unsigned long cursorPosition() const;
  bool hasSelectedText() const;
  // Selects the characters from to to, both included.
  IMultiLineEdit& selectRange(unsigned long from, unsigned long to);
  // The cursor at the position, nothing selected.
  IMultiLineEdit& setCursorPosition(unsigned long position);
  // The cursor at the first character of line n, nothing selected.
  IMultiLineEdit& setCursorLinePosition(unsigned long n);
  // Scrolls so that line n is the first visible line.
  IMultiLineEdit& setTop(unsigned long n);
  unsigned long top() const;
  // Marks the text as changed and raises the change notification, every time.
  IMultiLineEdit& setChangedFlag();
  bool isChanged() const;
  // Painting off and on; the operations above work meanwhile.
  IMultiLineEdit& disableUpdate();
  IMultiLineEdit& enableUpdate();

  QPlainTextEdit* editor() const;

 private:
  void notifyChanged();
};
