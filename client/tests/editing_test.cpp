// Tests of the document client: the editing protocol of the keys, the change notification and
// the mouse, against a real server.

#include <QTest>

#include "editing_fixture.h"
#include "ui/ihandlers.h"

namespace {

// What the cursor's line (or, for the line join, the next line) is when the key comes.
enum class State {
  // No preparation: nobody holds a lock on the lines, so a key that changes the line has to ask
  // for it first.
  free,
  mine,       // this user holds the cursor's line
  other,      // another user holds the cursor's line, and the client knows it
  gone,       // another user has deleted the cursor's line; the client does not know yet
  nextOther,  // another user holds the next line
  nextGone,   // another user has deleted the next line; the client does not know yet
  noRecord,   // the users deleted every line: the editor's one line has no record
};

// One row: the state to prepare, the cursor's place, one key press, and four results to compare.
// calls names the service calls in order, separated by spaces, so an empty string demands that the
// key makes no call at all. owners has one entry per record: after a deletion it is shorter, and
// with no record it is empty while lines still holds the editor's one empty line.
struct KeyCase {
  const char* name;
  State state;
  unsigned long line, column;
  int key;
  Qt::KeyboardModifiers mods;
  const char* text;
  const char* calls;
  Lines lines;  // the editor afterwards
  std::pair<unsigned long, unsigned long> cursor;
  Lines owners;  // the records' lock holders afterwards
};

constexpr auto None = Qt::NoModifier;
constexpr auto Shift = Qt::ShiftModifier;
constexpr auto Ctrl = Qt::ControlModifier;
constexpr auto Alt = Qt::AltModifier;
const Lines kText = {"eins", "zwei", "drei"};
// Lock holders for the three lines of kText; an empty string means that nobody holds the line.
const Lines kFree = {"", "", ""};
const Lines kMine = {"", "anna", ""};
const Lines kOther = {"", "bert", ""};

TEST_F(EditingTest, TheKeyTable) {
  // clang-format off
  const KeyCase cases[] = {
      // Characters take the line once; a foreign line costs one getlock per key.
      {"character, free line", State::free, 1, 2, Qt::Key_X, None, "x",
       "getlock", {"eins", "zwxei", "drei"}, {1, 3}, kMine},
      {"character, held line", State::mine, 1, 2, Qt::Key_X, None, "x",
       "", {"eins", "zwxei", "drei"}, {1, 3}, kMine},
      {"character, foreign line", State::other, 1, 2, Qt::Key_X, None, "x",
       "getlock", kText, {1, 2}, kOther},
      {"Shift+Space is a character", State::free, 1, 0, Qt::Key_Space, Shift, " ",
       "getlock", {"eins", " zwei", "drei"}, {1, 1}, kMine},
      {"keypad digit is a character", State::free, 1, 0, Qt::Key_1, Qt::KeypadModifier, "1",
       "getlock", {"eins", "1zwei", "drei"}, {1, 1}, kMine},
      {"character, no record", State::noRecord, 0, 0, Qt::Key_X, None, "x",
       "", {""}, {0, 0}, {}},
      // Backspace never joins lines.
      {"Backspace at a line start", State::free, 1, 0, Qt::Key_Backspace, None, "\b",
       "", kText, {1, 0}, kFree},
      {"Backspace inside a free line", State::free, 1, 2, Qt::Key_Backspace, None, "\b",
       "getlock", {"eins", "zei", "drei"}, {1, 1}, kMine},
      {"Backspace inside a foreign line", State::other, 1, 2, Qt::Key_Backspace, None, "\b",
       "getlock", kText, {1, 2}, kOther},
      {"Alt+Backspace", State::free, 1, 2, Qt::Key_Backspace, Alt, "\b",
       "", kText, {1, 2}, kFree},
      {"Shift+Backspace", State::free, 1, 2, Qt::Key_Backspace, Shift, "\b",
       "", kText, {1, 2}, kFree},
      // Line deletion.
      {"Ctrl+Backspace, free line", State::free, 1, 2, Qt::Key_Backspace, Ctrl, "\b",
       "getlock delline", {"eins", "drei"}, {1, 0}, {"", ""}},
      {"Ctrl+Alt+Backspace: Ctrl decides", State::free, 1, 2, Qt::Key_Backspace, Ctrl | Alt, "\b",
       "getlock delline", {"eins", "drei"}, {1, 0}, {"", ""}},
      {"Ctrl+Backspace, held line", State::mine, 1, 2, Qt::Key_Backspace, Ctrl, "\b",
       "", kText, {1, 2}, kMine},
      {"Ctrl+Backspace, last line", State::free, 2, 1, Qt::Key_Backspace, Ctrl, "\b",
       "getlock", {"eins", "zwei", ""}, {2, 0}, {"", "", "anna"}},
      {"Ctrl+Backspace, refused", State::other, 1, 2, Qt::Key_Backspace, Ctrl, "\b",
       "getlock", kText, {1, 2}, kOther},
      {"Ctrl+Backspace, no record", State::noRecord, 0, 0, Qt::Key_Backspace, Ctrl, "\b",
       "", {""}, {0, 0}, {}},
      // Line insertion: leaving the split line sends its first part.
      {"Enter inside a free line", State::free, 1, 2, Qt::Key_Return, None, "\r",
       "getlock insline putline rellock", {"eins", "zw", "ei", "drei"}, {2, 0},
       {"", "", "anna", ""}},
      {"keypad Enter at the end of a held line", State::mine, 1, 4, Qt::Key_Enter,
       Qt::KeypadModifier, "\r",
       "getlock insline putline rellock", {"eins", "zwei", "", "drei"}, {2, 0},
       {"", "", "anna", ""}},
      {"Enter on a foreign line", State::other, 1, 2, Qt::Key_Return, None, "\r",
       "getlock", kText, {1, 2}, kOther},
      {"Enter refused by the service", State::gone, 1, 2, Qt::Key_Return, None, "\r",
       "getlock insline", kText, {1, 2}, kMine},
      {"Enter, no record", State::noRecord, 0, 0, Qt::Key_Return, None, "\r",
       "", {""}, {0, 0}, {}},
      // Delete inside a line takes it; at the end it joins the next line under both locks.
      {"Delete inside a free line", State::free, 1, 1, Qt::Key_Delete, None, "",
       "getlock", {"eins", "zei", "drei"}, {1, 1}, kMine},
      {"Delete at the end of the last line", State::free, 2, 4, Qt::Key_Delete, None, "",
       "", kText, {2, 4}, kFree},
      {"Delete at a line end joins", State::free, 1, 4, Qt::Key_Delete, None, "",
       "getlock getlock delline", {"eins", "zweidrei"}, {1, 4}, {"", "anna"}},
      {"Delete at a line end, next line foreign", State::nextOther, 1, 4, Qt::Key_Delete, None, "",
       "getlock getlock", kText, {1, 4}, {"", "anna", "bert"}},
      {"Delete at a line end, deletion refused", State::nextGone, 1, 4, Qt::Key_Delete, None, "",
       "getlock getlock delline rellock", kText, {1, 4}, kMine},
      {"Delete, no record", State::noRecord, 0, 0, Qt::Key_Delete, None, "",
       "", {""}, {0, 0}, {}},
      {"Shift+Delete", State::free, 1, 1, Qt::Key_Delete, Shift, "", "", kText, {1, 1}, kFree},
      {"Ctrl+Delete", State::free, 1, 1, Qt::Key_Delete, Ctrl, "", "", kText, {1, 1}, kFree},
      {"Alt+Delete", State::free, 1, 1, Qt::Key_Delete, Alt, "", "", kText, {1, 1}, kFree},
      // Insert switches the mode only; its combinations are swallowed.
      {"Insert", State::free, 1, 1, Qt::Key_Insert, None, "", "", kText, {1, 1}, kFree},
      {"Shift+Insert", State::free, 1, 1, Qt::Key_Insert, Shift, "", "", kText, {1, 1}, kFree},
      {"Ctrl+Insert", State::free, 1, 1, Qt::Key_Insert, Ctrl, "", "", kText, {1, 1}, kFree},
      // Swallowed keys.
      {"Esc", State::free, 1, 1, Qt::Key_Escape, None, "\x1b", "", kText, {1, 1}, kFree},
      {"Tab", State::free, 1, 1, Qt::Key_Tab, None, "\t", "", kText, {1, 1}, kFree},
      {"Backtab", State::free, 1, 1, Qt::Key_Backtab, Shift, "", "", kText, {1, 1}, kFree},
      {"PageUp", State::free, 2, 1, Qt::Key_PageUp, None, "", "", kText, {2, 1}, kFree},
      {"PageDown", State::free, 0, 1, Qt::Key_PageDown, None, "", "", kText, {0, 1}, kFree},
      {"F5", State::free, 1, 1, Qt::Key_F5, None, "", "", kText, {1, 1}, kFree},
      {"the Shift key", State::free, 1, 1, Qt::Key_Shift, Shift, "", "", kText, {1, 1}, kFree},
      {"the Ctrl key", State::free, 1, 1, Qt::Key_Control, Ctrl, "", "", kText, {1, 1}, kFree},
      {"AltGr", State::free, 1, 1, Qt::Key_AltGr, Qt::GroupSwitchModifier, "",
       "", kText, {1, 1}, kFree},
      {"Shift+Down", State::free, 1, 1, Qt::Key_Down, Shift, "", "", kText, {1, 1}, kFree},
      {"Alt+Left", State::free, 1, 1, Qt::Key_Left, Alt, "", "", kText, {1, 1}, kFree},
      {"Shift+Home", State::free, 1, 1, Qt::Key_Home, Shift, "", "", kText, {1, 1}, kFree},
      {"Alt+End", State::free, 1, 1, Qt::Key_End, Alt, "", "", kText, {1, 1}, kFree},
      // Moving: no call over free lines; leaving a held line sends it.
      {"Home", State::mine, 1, 2, Qt::Key_Home, None, "", "", kText, {1, 0}, kMine},
      {"End", State::mine, 1, 2, Qt::Key_End, None, "", "", kText, {1, 4}, kMine},
      {"Down over free lines", State::free, 1, 0, Qt::Key_Down, None, "",
       "", kText, {2, 0}, kFree},
      {"Up off a held line", State::mine, 1, 0, Qt::Key_Up, None, "",
       "putline rellock", kText, {0, 0}, kFree},
      {"Right within a held line", State::mine, 1, 2, Qt::Key_Right, None, "",
       "", kText, {1, 3}, kMine},
      {"Ctrl+Left off a held line", State::mine, 1, 0, Qt::Key_Left, Ctrl, "",
       "putline rellock", kText, {0, 4}, kFree},
      {"Ctrl+Home off a held line", State::mine, 1, 2, Qt::Key_Home, Ctrl, "",
       "putline rellock", kText, {0, 0}, kFree},
      {"Ctrl+End", State::free, 0, 2, Qt::Key_End, Ctrl, "", "", kText, {2, 0}, kFree},
      {"Ctrl+End, no record", State::noRecord, 0, 0, Qt::Key_End, Ctrl, "",
       "", {""}, {0, 0}, {}},
      {"Alt+Insert on the line of the last notice", State::mine, 1, 2, Qt::Key_Insert, Alt, "",
       "", kText, {1, 2}, kMine},
  };
  // clang-format on
  for (const KeyCase& c : cases) {
    // Puts the row's name into each failure message below; all rows share the same lines of code,
    // so the line number alone would not tell them apart.
    SCOPED_TRACE(c.name);
    // A fatal failure inside a helper only leaves the helper. The macro ends the test here as
    // well, so that no row runs on a document that was not set up.
    ASSERT_NO_FATAL_FAILURE(openLines(kText));
    DocumentClient& doc = client();
    OtherUser bert(doc, "bert");
    switch (c.state) {
      case State::free:
        break;
      case State::mine:
        ASSERT_TRUE(doc.getlock(doc.lineRecords[c.line].id, 0, doc.userName).succeeded());
        // The lock was taken directly at the service and not by a key, so the client's record is
        // set by hand to agree with it. The rows for a held line rely on this: a character typed
        // there must cost no further getlock.
        doc.lineRecords[c.line].lockOwner = doc.userName;
        break;
      case State::other:
        ASSERT_EQ(0, bert.lock(doc.lineRecords[c.line].id));
        // Brings bert's lock into the client's records. This is what separates the state from
        // gone, where the client is left with old knowledge.
        doc.refresh();
        break;
      case State::gone:
        // No refresh may follow, or the client would drop the line before the key comes. In the
        // Enter row getlock still succeeds, as anna is the holder afterwards, and insline is the
        // first call to be refused.
        ASSERT_EQ(0, bert.remove(doc.lineRecords[c.line].id));
        break;
      case State::nextOther:
        ASSERT_EQ(0, bert.lock(doc.lineRecords[c.line + 1].id));
        doc.refresh();
        break;
      case State::nextGone:
        // Again without a refresh: both getlocks pass and only delline fails. The rellock expected
        // after it gives back the next line, while the cursor's line stays with anna.
        ASSERT_EQ(0, bert.remove(doc.lineRecords[c.line + 1].id));
        break;
      case State::noRecord:
        // The loop walks the client's own records while the lines vanish at the service, so the
        // refresh that empties those records has to wait until the loop is done.
        for (const LineRecord& r : doc.lineRecords) ASSERT_EQ(0, bert.remove(r.id));
        doc.refresh();
        ASSERT_TRUE(doc.lineRecords.empty());
        break;
    }
    place(c.line, c.column);
    // Starts only after the state is prepared and the cursor placed; otherwise the getlock of the
    // setup, for example, would count as a call of the key.
    logCalls();
    press(c.key, c.mods, c.text);
    // The whole string is compared, so order and number both matter: "getlock getlock delline"
    // means two locks before the deletion. These checks do not stop the test, so one run reports
    // every difference of a row and goes on to the next.
    EXPECT_EQ(c.calls, calls());
    EXPECT_EQ(c.lines, editorLines(doc));
    EXPECT_EQ(c.cursor, cursor());
    EXPECT_EQ(c.owners, owners());
    // Ends the logging with the row, before the next one prepares its document.
    doc.callLog = nullptr;
  }
}

// Sees every key press before the protocol does, and keeps the cursor-move notices.
class NoticeLog : public IKeyboardHandler {
 public:
  std::vector<IKeyboardEvent::Contents> notices;

 protected:
  // A cursor-move notice arrives as the Insert key with Alt down. The result is false for every
  // key, notices included, so that the protocol still handles them; the test below needs this, as
  // curLine changes only through the notices.
  bool onVirtualKey(IKeyboardEvent& key) override {
    if (key.virtualKey() == IKeyboardEvent::insert && key.isAltDown())
      notices.push_back(key.contents());
    return false;
  }
};

// Three presses of Down are delivered before any notice, then the notices are let through. Their
// counts are 1, 2 and 1, yet the cursor ends at index 2: a notice's count repeats that of its key
// event and is not a number of lines moved.
TEST_F(EditingTest, AHeldArrowKeyPostsOneNoticePerRepeatBehindItself) {
  openLines({"a", "b", "c", "d", "e"});
  NoticeLog log;
  log.handleEventsFor(client().editor.get());
  place(0, 0);
  logCalls();
  // The three zeros are the native scan code, virtual key and modifiers; the last two arguments
  // are the auto-repeat flag and the repeat count.
  QKeyEvent first(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, 0, 0, 0, "", false, 1);
  QKeyEvent repeated(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, 0, 0, 0, "", true, 2);
  QKeyEvent ctrl(QEvent::KeyPress, Qt::Key_Down, Qt::ControlModifier, 0, 0, 0, "", true, 1);
  // sendEvent delivers at once and does not run the queue of posted events, so the notices pile up
  // behind all three keys.
  for (QKeyEvent* e : {&first, &repeated, &ctrl}) QApplication::sendEvent(widget(), e);
  EXPECT_TRUE(log.notices.empty()) << "the notices wait behind the keys";
  EXPECT_EQ(0u, client().curLine);
  QCoreApplication::sendPostedEvents(widget());
  // Fatal, because the loop below indexes three notices.
  ASSERT_EQ(3u, log.notices.size());
  const unsigned long counts[] = {1, 2, 1};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(log.notices[i].shift || log.notices[i].hasCharacter);
    // Only the third key had Ctrl down, and its notice has to carry that on.
    EXPECT_EQ(i == 2, log.notices[i].ctrl);
    EXPECT_EQ(counts[i], log.notices[i].repeatCount);
  }
  EXPECT_EQ(2u, client().curLine) << "the notices brought the moves to the protocol";
  EXPECT_EQ("", calls());
  EXPECT_EQ("Zeile: 3 ID: 2 Sperre:  VNr: 0", window().infoArea.defaultText());
}

// Three characters cost a single getlock, since the line is already held from the second one on.
// The line reaches the service only when the cursor leaves it: putline sends the text, then
// rellock frees the line.
TEST_F(EditingTest, TypingTakesAFreeLineOnceAndLeavingItSendsTheLine) {
  place(1, 6);
  logCalls();
  type(client(), "-2x");
  EXPECT_EQ("getlock", calls());
  press(Qt::Key_Down);
  EXPECT_EQ("getlock putline rellock", calls());
  LmLine* line = nullptr;
  // Reads the line back from the service, not from the editor, to prove that the text, the freed
  // lock and the new version number arrived there. The line is handed out through the pointer and
  // has to be given back with releaseLine once it is read.
  ASSERT_TRUE(client().getline(1, &line, "anna").succeeded());
  EXPECT_EQ("zweite-2x Zeile", client().readLine(line));
  EXPECT_EQ("", client().readLock(line));
  EXPECT_EQ(1, client().readVnr(line));
  client().releaseLine(line);
  // The client's own record must have the same number as the service after the putline.
  EXPECT_EQ(1, client().lineRecords[1].vnr);
}

// The editor counts characters, the text is UTF-8: the probe must not take bytes for columns.
TEST_F(EditingTest, LineEndsAreFoundInEmptyLinesAndInLinesWithUmlauts) {
  // "Grüße" has 5 characters but 7 bytes, "Maß" 3 and 4, "Öl" 2 and 3, so a byte count would put
  // these line ends too far right. The empty line has its start and end both at column 0.
  ASSERT_NO_FATAL_FAILURE(openLines({"Grüße", "", "Maß", "Öl"}));
  place(1, 0);
  logCalls();
  press(Qt::Key_Delete);
  EXPECT_EQ("getlock getlock delline", calls()) << "an empty line takes up its next line";
  EXPECT_EQ((Lines{"Grüße", "Maß", "Öl"}), editorLines(client()));
  place(0, 4);
  // The log is started again after each move, so calls made by leaving the line of the step before
  // stay out of the comparison.
  logCalls();
  press(Qt::Key_Delete);
  EXPECT_EQ("getlock", calls()) << "before the last character";
  EXPECT_EQ((Lines{"Grüß", "Maß", "Öl"}), editorLines(client()));
  // Column 3 is the end of "Maß" in characters. Counted in bytes the line would be 4 long, the
  // cursor would seem to be inside it, and Delete would not join.
  place(1, 3);
  logCalls();
  press(Qt::Key_Delete);
  EXPECT_EQ("getlock getlock delline", calls());
  EXPECT_EQ((Lines{"Grüß", "MaßÖl"}), editorLines(client()));
  place(1, 0);
  logCalls();
  press(Qt::Key_Backspace, Qt::NoModifier, "\b");
  EXPECT_EQ("", calls());
  EXPECT_EQ((Lines{"Grüß", "MaßÖl"}), editorLines(client())) << "a line start is never joined";
}

TEST_F(EditingTest, AMousePressOnlyGivesTheEditorTheFocus) {
  place(0, 3);
  client().userList->setFocus();
  // The focus must really have left the editor, or the check after the mouse press would pass
  // without the press doing anything.
  ASSERT_TRUE(waitFor([&] { return client().userList->hasFocus(); }));
  QWidget* viewport = widget()->viewport();
  // The third line is well away from the cursor in the first, so a press that moved the cursor
  // would show. cursorRect gives viewport coordinates, which is why the mouse events go to the
  // viewport.
  const QPoint thirdLine =
      widget()->cursorRect(QTextCursor(widget()->document()->findBlockByNumber(2))).center();
  QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, thirdLine);
  EXPECT_TRUE(waitFor([&] { return client().editor->hasFocus(); }));
  QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, thirdLine);
  // A plain text editor would select a word on the double click and a stretch of text on the drag
  // of 40 pixels that follows; neither may happen here, and the cursor must still be where place
  // put it.
  QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, thirdLine);
  QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, thirdLine);
  QTest::mouseMove(viewport, thirdLine + QPoint(40, 0));
  QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, thirdLine + QPoint(40, 0));
  EXPECT_EQ(std::make_pair(0ul, 3ul), cursor());
  EXPECT_FALSE(client().editor->hasSelectedText());
}

}  // namespace
