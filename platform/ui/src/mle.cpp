/*
 * Implements a multi-line text control on top of QPlainTextEdit. Line numbers are zero-based
 * document blocks, so a wrapped line still counts as one, and positions are character offsets from
 * the start of the document. Edits by the user and by these methods both raise Qt's textChanged
 * signal, which notifyChanged turns into a ui::TextChangedQEvent sent to the widget. The methods
 * reach the widget through editor(), which relies on the constructor having set it.
 */
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

#include "internal.h"
#include "ui/imle.h"

namespace {

// The editor's own keys are those of a plain multi-line editor: Qt's Ctrl+letter editing
// shortcuts (paste, undo, select all, ...) do not exist in it.
class PlainEditor : public QPlainTextEdit {
 public:
  using QPlainTextEdit::QPlainTextEdit;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    const bool ctrlLetter = (event->modifiers() & Qt::ControlModifier) &&
                            event->key() >= Qt::Key_A && event->key() <= Qt::Key_Z;
    if (ctrlLetter) {
      // An ignored key event is passed on by Qt to the parent widget, so Ctrl+letter can still be
      // used there. Other Ctrl keys, such as Ctrl+Home, keep their editor function.
      event->ignore();
      return;
    }
    QPlainTextEdit::keyPressEvent(event);
  }
};

}  // namespace

IMultiLineEdit::IMultiLineEdit(unsigned long id, IWindow* parent, IWindow*, const IRectangle& rect,
                               unsigned long style) {
  auto* edit = new PlainEditor(parentWidget(parent));
  setWidget(edit, id, true);
  // Qt delivers the mouse events of a scroll area to its viewport, not to the editor widget
  // itself, so the viewport has to be a source as well.
  addEventSource(edit->viewport());
  edit->setContextMenuPolicy(Qt::NoContextMenu);
  edit->setAcceptDrops(false);
  edit->setLineWrapMode(style & wordWrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
  edit->setVerticalScrollBarPolicy(style & verticalScroll ? Qt::ScrollBarAsNeeded
                                                          : Qt::ScrollBarAlwaysOff);
  edit->setHorizontalScrollBarPolicy(style & horizontalScroll ? Qt::ScrollBarAsNeeded
                                                              : Qt::ScrollBarAlwaysOff);
  if (!(style & border)) edit->setFrameShape(QFrame::NoFrame);
  if (!rect.isEmpty() && parentWidget(parent)) {
    const int h = parentWidget(parent)->height();
    // The rectangle counts upwards from the parent's bottom edge, Qt downwards from its top. In a
    // parent 300 high, a maxY of 100 gives a Qt top of 200. The parent's height at this moment is
    // used.
    edit->setGeometry(rect.minX(), h - rect.maxY(), rect.width(), rect.height());
  }
  QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [this] { notifyChanged(); });
  if (!(style & visible)) edit->hide();
  notifyParent(parent, *this);
}

QPlainTextEdit* IMultiLineEdit::editor() const { return static_cast<QPlainTextEdit*>(widget()); }

void IMultiLineEdit::notifyChanged() {
  if (!widget()) return;
  ui::TextChangedQEvent changed;
  // sendEvent delivers before it returns, which is why the event can live on the stack.
  QCoreApplication::sendEvent(widget(), &changed);
}

IMultiLineEdit& IMultiLineEdit::setText(const IString& text) {
  editor()->setPlainText(text.toQString());
  return *this;
}

IString IMultiLineEdit::text() const { return IString::fromQString(editor()->toPlainText()); }

// An empty document still has one block, so the result is at least 1; "a\n" counts as 2 lines.
unsigned long IMultiLineEdit::numberOfLines() const {
  return static_cast<unsigned long>(editor()->document()->blockCount());
}

IString IMultiLineEdit::text(unsigned long n) const {
  if (n >= numberOfLines()) return {};
  return IString::fromQString(editor()->document()->findBlockByNumber(static_cast<int>(n)).text());
}

// Inserts before line n, or appends when n is past the end. With "a\nb", n = 1 gives "a\nx\nb" and
// n = 5 gives "a\nb\nx". The edit block makes text and line break a single undo step.
IMultiLineEdit& IMultiLineEdit::addLine(const IString& text, unsigned long n) {
  QTextDocument* doc = editor()->document();
  QTextCursor c(doc);
  c.beginEditBlock();
  if (n >= numberOfLines()) {
    c.movePosition(QTextCursor::End);
    c.insertBlock();
    c.insertText(text.toQString());
  } else {
    c.setPosition(doc->findBlockByNumber(static_cast<int>(n)).position());
    c.insertText(text.toQString());
    c.insertBlock();
  }
  c.endEditBlock();
  return *this;
}

IMultiLineEdit& IMultiLineEdit::addLineAsLast(const IString& text) {
  return addLine(text, numberOfLines());
}

IMultiLineEdit& IMultiLineEdit::removeLine(unsigned long n) {
  const unsigned long count = numberOfLines();
  if (n >= count) return *this;
  QTextDocument* doc = editor()->document();
  const QTextBlock block = doc->findBlockByNumber(static_cast<int>(n));
  QTextCursor c(doc);
  c.setPosition(block.position());
  if (n + 1 < count)
    c.setPosition(block.next().position(), QTextCursor::KeepAnchor);
  else
    c.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
  c.removeSelectedText();
  return *this;
}

unsigned long IMultiLineEdit::cursorLine() const {
  return static_cast<unsigned long>(editor()->textCursor().blockNumber());
}

// With a selection this is its lower end, wherever the caret stands.
unsigned long IMultiLineEdit::cursorPosition() const {
  return static_cast<unsigned long>(editor()->textCursor().selectionStart());
}

bool IMultiLineEdit::hasSelectedText() const { return editor()->textCursor().hasSelection(); }

namespace {
int clampPosition(QPlainTextEdit* e, unsigned long p) {
  // characterCount includes the final paragraph separator, so the last valid position is one less:
  // "abc" counts 4 and allows 0 to 3. The comparison is done before narrowing to int, so large
  // values end at the last position.
  const int last = e->document()->characterCount() - 1;
  return p > static_cast<unsigned long>(last) ? last : static_cast<int>(p);
}
}  // namespace

IMultiLineEdit& IMultiLineEdit::selectRange(unsigned long from, unsigned long to) {
  QTextCursor c = editor()->textCursor();
  c.setPosition(clampPosition(editor(), from));
  // to is inclusive, hence the 1 added: 0 to 2 in "abcdef" selects "abc" and leaves the caret
  // after the "c".
  c.setPosition(clampPosition(editor(), to + 1), QTextCursor::KeepAnchor);
  editor()->setTextCursor(c);
  return *this;
}

IMultiLineEdit& IMultiLineEdit::setCursorPosition(unsigned long position) {
  QTextCursor c = editor()->textCursor();
  c.setPosition(clampPosition(editor(), position));
  editor()->setTextCursor(c);
  return *this;
}

IMultiLineEdit& IMultiLineEdit::setCursorLinePosition(unsigned long n) {
  const unsigned long count = numberOfLines();
  // A line past the end means the last one; count is at least 1, so the subtraction cannot wrap.
  const unsigned long line = n < count ? n : count - 1;
  return setCursorPosition(static_cast<unsigned long>(
      editor()->document()->findBlockByNumber(static_cast<int>(line)).position()));
}

IMultiLineEdit& IMultiLineEdit::setTop(unsigned long n) {
  // The scroll bar of a QPlainTextEdit counts in rows, not pixels. With word wrap these are
  // displayed rows, so they can differ from line numbers. Values out of range are clamped by the
  // scroll bar.
  editor()->verticalScrollBar()->setValue(static_cast<int>(n));
  return *this;
}

unsigned long IMultiLineEdit::top() const {
  return static_cast<unsigned long>(editor()->verticalScrollBar()->value());
}

IMultiLineEdit& IMultiLineEdit::setChangedFlag() {
  editor()->document()->setModified(true);
  // Setting the modified flag does not raise textChanged, so the handlers are told explicitly.
  notifyChanged();
  return *this;
}

bool IMultiLineEdit::isChanged() const { return editor()->document()->isModified(); }

IMultiLineEdit& IMultiLineEdit::disableUpdate() {
  editor()->setUpdatesEnabled(false);
  return *this;
}

// Calls do not nest: one enableUpdate ends any number of disableUpdate calls.
IMultiLineEdit& IMultiLineEdit::enableUpdate() {
  editor()->setUpdatesEnabled(true);
  editor()->viewport()->update();
  return *this;
}
