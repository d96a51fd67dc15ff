/*
 * Tests the multi-line editor inside a frame window: lines by index, cursor and selection, and
 * editing with redraw off. Lines and character positions count from 0. The fixture makes the
 * editor the frame's client, and lines() reads the content back one line at a time for comparison.
 */
#include <QPlainTextEdit>

#include "ui/iframe.h"
#include "ui/imle.h"
#include "ui_testing.h"

namespace {

class EditorOperations : public UiTest {
 protected:
  void SetUp() override {
    // Runs first, so that HOME and the watchdog are in place before a window exists.
    UiTest::SetUp();
    frame = std::make_unique<IFrameWindow>("Edit", 1, IFrameWindow::defaultStyle,
                                           IRectangle(0, 0, 300, 200));
    editor = std::make_unique<IMultiLineEdit>(1, frame.get(), frame.get());
    frame->setClient(editor.get());
  }
  std::vector<IString> lines() const {
    std::vector<IString> all;
    for (unsigned long n = 0; n < editor->numberOfLines(); ++n) all.push_back(editor->text(n));
    return all;
  }
  // Declared before editor, so the editor is destroyed while its parent frame still exists.
  std::unique_ptr<IFrameWindow> frame;
  std::unique_ptr<IMultiLineEdit> editor;
};

using Lines = std::vector<IString>;

TEST_F(EditorOperations, LinesAreAddedAndRemovedByIndex) {
  EXPECT_EQ(Lines{""}, lines()) << "an editor without text holds one empty line";
  editor->addLine("^", 1);
  EXPECT_EQ((Lines{"", "^"}), lines()) << "the empty line stays, the new one follows";
  editor->setText("a\nb\nc");
  editor->addLine("x", 1);
  EXPECT_EQ((Lines{"a", "x", "b", "c"}), lines());
  editor->addLine("y", 0);
  editor->addLineAsLast("z");
  EXPECT_EQ((Lines{"y", "a", "x", "b", "c", "z"}), lines());
  editor->removeLine(1);
  EXPECT_EQ((Lines{"y", "x", "b", "c", "z"}), lines());
  editor->removeLine(4);
  EXPECT_EQ((Lines{"y", "x", "b", "c", ""}), lines()) << "the last line is only emptied";
  // Five lines have the indexes 0 to 4. Index 9 names none of them, so nothing changes, and
  // reading beyond the end gives an empty string.
  editor->removeLine(9);
  EXPECT_EQ(5u, editor->numberOfLines());
  EXPECT_EQ("", editor->text(5));
  EXPECT_EQ("", editor->text(99));
}

TEST_F(EditorOperations, CursorSelectionAndTopLine) {
  editor->setText("first\nsecond\nthird");
  editor->setCursorLinePosition(1);
  EXPECT_EQ(1u, editor->cursorLine());
  // "first" takes positions 0 to 4 and its line end 5, so "second" starts at 6.
  EXPECT_EQ(6u, editor->cursorPosition()) << "a line end counts one";
  EXPECT_FALSE(editor->hasSelectedText());

  // Both ends are included: 7 to 7 selects the "e" of "second".
  editor->selectRange(7, 7);
  EXPECT_TRUE(editor->hasSelectedText()) << "a range of one character is a selection";
  EXPECT_EQ(7u, editor->cursorPosition());
  editor->setCursorPosition(9);
  EXPECT_FALSE(editor->hasSelectedText());
  EXPECT_EQ(9u, editor->cursorPosition());
  // A position beyond the text lands on the last line, index 2.
  editor->setCursorPosition(1000);
  EXPECT_EQ(2u, editor->cursorLine());

  for (int i = 0; i < 200; ++i) editor->addLineAsLast("more");
  frame->show();
  editor->setTop(50);
  EXPECT_EQ(50u, editor->top());
}

TEST_F(EditorOperations, EditingWorksWhileRedrawIsOff) {
  editor->setText("a\nb");
  editor->disableUpdate();
  EXPECT_FALSE(editor->editor()->updatesEnabled());
  editor->removeLine(0);
  editor->setCursorLinePosition(0);
  editor->enableUpdate();
  EXPECT_TRUE(editor->editor()->updatesEnabled());
  EXPECT_EQ((Lines{"b"}), lines());
}

}  // namespace
