/*
 * Drives real widgets with synthetic Qt events and checks what the library's handlers and windows
 * make of them. The first fixture keeps a frame with a multi-line editor for key, mouse and change
 * events, while the later tests build frames, menus, modal windows, panes and a container.
 * Recording handlers are attached with handleEventsFor, note what they see and answer true to end
 * an event; the handler attached last is asked first. Sent events have been dealt with when the
 * call returns, but posted ones need processEvents before anything can be expected. Quit request
 * and default locale belong to the whole application, so tests that change them put them back.
 */
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <atomic>

#include "ui/iapplication.h"
#include "ui/icanvas.h"
#include "ui/icontainer.h"
#include "ui/iexception.h"
#include "ui/iframe.h"
#include "ui/ihandlers.h"
#include "ui/imessagebox.h"
#include "ui/imle.h"
#include "ui/iresources.h"
#include "ui/ithread.h"
#include "ui_testing.h"

namespace {

// The title has a use beyond display: the modal test passes the same "Test" to the driver to name
// the window its steps are meant for.
class Frame : public IFrameWindow {
 public:
  Frame() : IFrameWindow("Test", 1000, IFrameWindow::defaultStyle, IRectangle(0, 0, 400, 300)) {}
};

// Records which key operations see a key; answers true from the operation named in handleIn.
class RecordingKeys : public IKeyboardHandler {
 public:
  // The operations in the order they were called, separated by blanks, so that one string
  // comparison checks both which ones ran and their order, as in "scan character any".
  std::string calls;
  // Empty by default, which equals no operation's name, so that every operation declines and the
  // key travels its whole route.
  std::string handleIn;
  // One entry per operation, not per key: a key that passes "virtual" and "any" leaves two
  // entries.
  std::vector<IKeyboardEvent::Contents> seen;

 protected:
  bool note(const char* op, IKeyboardEvent& key) {
    calls += calls.empty() ? op : std::string(" ") + op;
    seen.push_back(key.contents());
    return handleIn == op;
  }
  bool onScanCodeKey(IKeyboardEvent& k) override { return note("scan", k); }
  bool onVirtualKey(IKeyboardEvent& k) override { return note("virtual", k); }
  bool onCharacterKey(IKeyboardEvent& k) override { return note("character", k); }
  bool onAnyKey(IKeyboardEvent& k) override { return note("any", k); }
};

class EditorFixture : public UiTest {
 protected:
  // The editor needs the frame for its construction, and it asks for the focus last, once it is
  // the client of a shown frame.
  void SetUp() override {
    UiTest::SetUp();
    frame = std::make_unique<Frame>();
    editor = std::make_unique<IMultiLineEdit>(1, frame.get(), frame.get());
    frame->setClient(editor.get());
    frame->show();
    editor->setFocus();
  }
  // The editor goes before the frame it was built on. Both are released here because the members
  // themselves are destroyed only after UiTest::TearDown has run.
  void TearDown() override {
    editor.reset();
    frame.reset();
    UiTest::TearDown();
  }
  // Delivers one key event directly to the inner Qt widget, although the handlers are attached to
  // the library's editor around it. The handlers have run by the time this returns. Text is given
  // separately and not derived from the key; a scan code of 0 leads to no "scan" call.
  void send(QEvent::Type type, int key, Qt::KeyboardModifiers mods, const QString& text,
            quint32 scanCode = 0) {
    QKeyEvent event(type, key, mods, scanCode, 0, 0, text);
    QApplication::sendEvent(editor->editor(), &event);
  }
  std::unique_ptr<Frame> frame;
  std::unique_ptr<IMultiLineEdit> editor;
};

// Each row is one key event and the operations expected for it. "scan" comes first and needs a
// scan code, "virtual" and "character" depend on the key, and "any" ends every route. The space
// bar is the row that passes both "virtual" and "character", and a release reaches "any" alone.
TEST_F(EditorFixture, KeysAreRoutedInTheOrderOfTheKeyboardModel) {
  struct Case {
    const char* name;
    QEvent::Type type;
    int key;
    Qt::KeyboardModifiers mods;
    QString text;
    quint32 scanCode;
    const char* calls;
  } cases[] = {
      {"letter", QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a", 0, "character any"},
      {"release", QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, "a", 0, "any"},
      {"scan code", QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a", 38, "scan character any"},
      {"space", QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ", 0, "virtual character any"},
      {"backspace", QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier, "\b", 0, "virtual any"},
      {"newline", QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r", 0, "virtual any"},
      {"keypad enter", QEvent::KeyPress, Qt::Key_Enter, Qt::KeypadModifier, "\r", 0, "virtual any"},
      {"esc", QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, "\x1b", 0, "virtual any"},
      {"tab", QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, "\t", 0, "virtual any"},
      {"left", QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier, "", 0, "virtual any"},
      {"keypad digit", QEvent::KeyPress, Qt::Key_1, Qt::KeypadModifier, "1", 0, "character any"},
      {"keypad end", QEvent::KeyPress, Qt::Key_End, Qt::KeypadModifier, "", 0, "virtual any"},
      {"function key", QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier, "", 0, "virtual any"},
      {"ctrl letter", QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier, "\x16", 0, "character any"},
  };
  RecordingKeys keys;
  keys.handleEventsFor(editor.get());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One handler serves all the rows, so the record of the previous key must go before the next
    // is sent.
    keys.calls.clear();
    send(c.type, c.key, c.mods, c.text, c.scanCode);
    EXPECT_EQ(c.calls, keys.calls);
  }
}

TEST_F(EditorFixture, TheKeyEventCarriesVirtualKeyCharacterAndFlags) {
  RecordingKeys keys;
  keys.handleEventsFor(editor.get());
  send(QEvent::KeyPress, Qt::Key_Delete, Qt::ShiftModifier | Qt::ControlModifier, "");
  send(QEvent::KeyPress, Qt::Key_AltGr, Qt::GroupSwitchModifier, "");
  send(QEvent::KeyPress, Qt::Key_0, Qt::KeypadModifier, "0");
  // Three keys with two operations each give six entries: 0 and 1 belong to Delete, 2 and 3 to
  // AltGr, 4 and 5 to the keypad 0. The checks below read the first entry of each pair, and the
  // fatal assertion keeps those indexes in range.
  ASSERT_EQ(6u, keys.seen.size());
  EXPECT_EQ(IKeyboardEvent::deleteKey, keys.seen[0].virtualKey);
  EXPECT_TRUE(keys.seen[0].shift && keys.seen[0].ctrl && !keys.seen[0].alt);
  EXPECT_FALSE(keys.seen[0].hasCharacter);
  EXPECT_EQ(IKeyboardEvent::altGraf, keys.seen[2].virtualKey);
  // AltGr counts as a key of its own and must not show up as Ctrl or Alt held down.
  EXPECT_FALSE(keys.seen[2].ctrl || keys.seen[2].alt);
  // A keypad digit carries both meanings at once: the virtual key insert and the character "0".
  EXPECT_EQ(IKeyboardEvent::insert, keys.seen[4].virtualKey);
  EXPECT_EQ("0", keys.seen[4].character);
}

TEST_F(EditorFixture, AHandledKeyReachesNeitherOlderHandlersNorTheEditor) {
  RecordingKeys older, newer;
  older.handleEventsFor(editor.get());
  newer.handleEventsFor(editor.get());
  newer.handleIn = "character";
  // The newer handler ends both keys at "character", before the older handler and the editor get
  // their turn, so the text stays empty.
  QTest::keyClicks(editor->editor(), "ab");
  EXPECT_EQ("", editor->text());
  EXPECT_EQ(std::string::npos, older.calls.find("character")) << older.calls;
  // An empty name matches no operation, so the next key passes the newer handler, then the older
  // one, and is typed.
  newer.handleIn = "";
  QTest::keyClicks(editor->editor(), "c");
  EXPECT_EQ("c", editor->text());
  EXPECT_NE(std::string::npos, older.calls.find("character"));

  // Detached, the handler sees nothing more.
  newer.calls.clear();
  newer.stopHandlingEventsFor(editor.get());
  QTest::keyClicks(editor->editor(), "d");
  EXPECT_EQ("", newer.calls);
  EXPECT_EQ("cd", editor->text());
}

TEST_F(EditorFixture, MenuShortcutsDoNotTakeTheEditorsKeys) {
  int triggered = 0;
  QAction action(frame->widget());
  action.setShortcut(QKeySequence("Ctrl+S"));
  frame->widget()->addAction(&action);
  QObject::connect(&action, &QAction::triggered, [&] { ++triggered; });
  RecordingKeys keys;
  keys.handleEventsFor(editor.get());
  // keyClick first offers the key to Qt's shortcut handling, as a real key press would. An event
  // sent straight to the widget, as send() does, would skip that step and could not show that the
  // shortcut stays silent.
  QTest::keyClick(editor->editor(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(0, triggered);
  EXPECT_NE(std::string::npos, keys.calls.find("character"));
}

TEST_F(EditorFixture, APostedKeyArrivesAfterTheCurrentMessageWithItsContents) {
  RecordingKeys keys;
  keys.handleEventsFor(editor.get());
  // Only a virtual key is filled in, with neither character nor scan code, so the expected route
  // is "virtual any". The flags and the repeat count of 3 are there to be read back on arrival.
  IKeyboardEvent::Contents notice;
  notice.hasVirtualKey = true;
  notice.virtualKey = IKeyboardEvent::insert;
  notice.alt = true;
  notice.ctrl = true;
  notice.repeatCount = 3;
  IKeyboardEvent event(*editor, nullptr, notice);
  ASSERT_TRUE(editor->handle().postEvent(event));
  // Posting only queues the event; the handler must have seen nothing until processEvents runs.
  EXPECT_EQ("", keys.calls);
  QCoreApplication::processEvents();
  EXPECT_EQ("virtual any", keys.calls);
  ASSERT_FALSE(keys.seen.empty());
  EXPECT_EQ(IKeyboardEvent::insert, keys.seen[0].virtualKey);
  EXPECT_TRUE(keys.seen[0].alt && keys.seen[0].ctrl && !keys.seen[0].shift);
  EXPECT_FALSE(keys.seen[0].hasCharacter || keys.seen[0].hasScanCode);
  EXPECT_EQ(3u, keys.seen[0].repeatCount);
}

class RecordingMouse : public IMouseClickHandler {
 public:
  std::vector<IMouseClickEvent::MouseAction> actions;
  // When set, only the press is answered with true; release and click are still recorded and
  // passed on.
  bool swallowDown = false;

 protected:
  bool onMouseClick(IMouseClickEvent& e) override {
    actions.push_back(e.mouseAction());
    return swallowDown && e.mouseAction() == IMouseClickEvent::down;
  }
};

TEST_F(EditorFixture, MouseButtonsReportDownUpClickAndASwallowedPressMovesNoCursor) {
  editor->setText("first line\nsecond line");
  editor->setCursorPosition(0);
  RecordingMouse mouse;
  mouse.handleEventsFor(editor.get());
  mouse.swallowDown = true;
  QWidget* viewport = editor->editor()->viewport();
  // A point on the second line in viewport coordinates: blocks count from 0, so block 1 is "second
  // line", and 30 pixels to the right of the line's start lies within its text.
  const QPoint secondLine =
      editor->editor()
          ->cursorRect(QTextCursor(editor->editor()->document()->findBlockByNumber(1)))
          .center() +
      QPoint(30, 0);
  QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, secondLine);
  using A = IMouseClickEvent;
  // Swallowing the press keeps it from the editor, whose cursor stays at 0, but does not suppress
  // the reports of release and click.
  EXPECT_EQ((std::vector<A::MouseAction>{A::down, A::up, A::click}), mouse.actions);
  EXPECT_EQ(0u, editor->cursorPosition());

  mouse.actions.clear();
  QTest::mousePress(viewport, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
  // The button is released 55 pixels from where it was pressed, which gives down and up but no
  // click.
  QTest::mouseRelease(viewport, Qt::RightButton, Qt::NoModifier, QPoint(60, 5));
  EXPECT_EQ((std::vector<A::MouseAction>{A::down, A::up}), mouse.actions);

  mouse.swallowDown = false;
  QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, secondLine);
  EXPECT_EQ(1u, editor->cursorLine());
}

class CountingEdits : public IEditHandler {
 public:
  int changes = 0;
  // Read inside the notification, so it tells whether the cursor had already moved when the change
  // was reported.
  unsigned long lineAtChange = 0;
  // Must be set before the handler is attached, since onTextChanged uses it without a check.
  IMultiLineEdit* editor = nullptr;

 protected:
  bool onTextChanged(IControlEvent&) override {
    ++changes;
    lineAtChange = editor->cursorLine();
    return false;
  }
};

TEST_F(EditorFixture, ChangesAndTheChangedMarkRaiseTheNotificationAtOnce) {
  CountingEdits edits;
  edits.editor = editor.get();
  edits.handleEventsFor(editor.get());
  QTest::keyClick(editor->editor(), Qt::Key_X);
  EXPECT_EQ(1, edits.changes);
  QTest::keyClick(editor->editor(), Qt::Key_Return);
  EXPECT_EQ(2, edits.changes);
  EXPECT_EQ(1u, edits.lineAtChange);
  editor->setChangedFlag();
  editor->setChangedFlag();
  // Two typed keys and two calls of setChangedFlag make four. The second call notifies again
  // although the mark is already set.
  EXPECT_EQ(4, edits.changes);
  EXPECT_TRUE(editor->isChanged());
}

// Frames and their command handling.

class Commands : public ICommandHandler {
 public:
  std::vector<unsigned short> commands, systemCommands;
  // The answers given to the two kinds of command. False leaves the event to older handlers and
  // then to the frame's own processing.
  bool handleCommands = false, handleSystem = false;

 protected:
  bool onCommand(ICommandEvent& e) override {
    commands.push_back(e.commandId());
    return handleCommands;
  }
  bool onSystemCommand(ICommandEvent& e) override {
    systemCommands.push_back(e.commandId());
    return handleSystem;
  }
};

using FrameTest = UiTest;

TEST_F(FrameTest, TheSystemCloseReachesTheHandlerAndUnhandledEndsTheApplication) {
  Frame frame;
  Commands commands;
  commands.handleEventsFor(&frame);
  frame.show();
  commands.handleSystem = true;
  // The handler claims the system command, so the frame neither closes nor asks the application to
  // quit.
  systemClose(frame.widget());
  EXPECT_EQ((std::vector<unsigned short>{SC_CLOSE}), commands.systemCommands);
  EXPECT_TRUE(frame.isVisible());
  EXPECT_FALSE(ICurrentApplication::current().isQuitRequested());

  commands.handleSystem = false;
  systemClose(frame.widget());
  EXPECT_FALSE(frame.isVisible());
  EXPECT_TRUE(ICurrentApplication::current().isQuitRequested());
  // The request outlives the frame's closing. Without the reset, the check after frame.close()
  // would pass on the old request, and later tests would start with one pending.
  ICurrentApplication::current().resetQuitRequest();

  // The close request does not pass the system command.
  frame.show();
  commands.systemCommands.clear();
  frame.close();
  EXPECT_TRUE(commands.systemCommands.empty());
  EXPECT_TRUE(ICurrentApplication::current().isQuitRequested());
  ICurrentApplication::current().resetQuitRequest();
}

TEST_F(FrameTest, AModalFrameIsCancelledByEscapeAndCloseUnlessItsHandlerDecides) {
  struct Case {
    const char* name;
    std::function<void(QWidget*)> leave;
    bool handled;
    unsigned long code;
  } cases[] = {
      {"Escape", [](QWidget* w) { pressKey(w, Qt::Key_Escape); }, false, DID_CANCEL},
      {"system close", [](QWidget* w) { systemClose(w); }, false, DID_CANCEL},
      {"handled Escape", [](QWidget* w) { pressKey(w, Qt::Key_Escape); }, true, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame frame;
    Commands commands;
    commands.handleCommands = c.handled;
    commands.handleEventsFor(&frame);
    ModalDriver driver;
    driver.when("Test", c.leave);
    // A handled Escape leaves the frame open, so a second step is needed to end the modal loop: it
    // checks that the frame is still visible and dismisses it with 7, which showModally then
    // returns.
    if (c.handled)
      driver.when("Test", [&](QWidget*) {
        EXPECT_TRUE(frame.isVisible());
        frame.dismiss(7);
      });
    // This call blocks until the frame is dismissed, so handler and driver steps have to be in
    // place beforehand.
    EXPECT_EQ(c.code, frame.showModally());
    // Escape and the system close both arrive as a single DID_CANCEL command, whoever decides the
    // outcome.
    EXPECT_EQ((std::vector<unsigned short>{DID_CANCEL}), commands.commands);
    driver.expectDone();
  }
}

// A frame whose own processing of a command fails.
class FailingFrame : public Frame {
 protected:
  void processCommand(const ICommandEvent&) override { throw 42; }
};

TEST_F(FrameTest, AFailingHandlerIsReportedAndEndsOnlyItsEvent) {
  struct Throwing : ICommandHandler {
    std::function<void()> fail;
    int calls = 0;

   protected:
    bool onCommand(ICommandEvent&) override {
      // Counted before the throw, so that calls proves the handler was reached, and reached once.
      ++calls;
      fail();
      return false;
    }
  };
  struct Case {
    const char* name;
    std::function<void()> fail;
    const char* report;
  } cases[] = {
      {"library exception", [] { throw IException("no resource 7"); }, "no resource 7"},
      {"exception of another type", [] { throw 42; }, "unknown type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame frame;
    Commands older;
    older.handleEventsFor(&frame);
    Throwing throwing;
    throwing.fail = c.fail;
    // Attached after the older handler and therefore asked first; its exception must stop the
    // event before the older one sees it.
    throwing.handleEventsFor(&frame);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(frame.handle().postEvent(WM_COMMAND, 5));
    QCoreApplication::processEvents();
    const std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(1, throwing.calls);
    EXPECT_TRUE(older.commands.empty()) << "the failed event counts as handled";
    EXPECT_NE(std::string::npos, report.find(c.report)) << report;
  }

  // No handler is attached here: the exception comes from the frame's own processing, and must be
  // caught and reported in the same way.
  FailingFrame frame;
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(frame.handle().postEvent(WM_COMMAND, 5));
  QCoreApplication::processEvents();
  const std::string report = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, report.find("an event handler failed")) << report;
}

// A frame with the menu ~Datei (~Öffnen, a separator, the disabled ~Nichts, which has no text
// of its own) and ~Hilfe (~Info), and an information area whose idle text is "idle"; shown and
// active, as a user meets it.
class MenuFrameTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // The menu resource has to be registered before IMenuBar is built from its number 78. The two
    // flags of an item are enabled and separator, in that order, followed by its submenu.
    IResourceLibrary::user().addMenu(
        {78,
         {{10,
           "~Datei",
           true,
           false,
           {{11, "~Öffnen", true, false, {}},
            {65535, "", false, true, {}},
            {12, "~Nichts", false, false, {}}}},
          {20, "~Hilfe", true, false, {{21, "~Info", true, false, {}}}}}});
    // The strings share their numbers with the menu items they explain. Item 12 and the separator
    // get none, so the information area has to fall back to "idle" for them.
    for (const auto& [id, text] : {std::pair<unsigned long, const char*>{10, "Die Datei."},
                                   {11, "Öffnet."},
                                   {20, "Die Hilfe."},
                                   {21, "Über."}})
      IResourceLibrary::user().addString(id, text);
    frame = std::make_unique<Frame>();
    menu = std::make_unique<IMenuBar>(78, frame.get());
    info = std::make_unique<IInfoArea>(frame.get());
    info->setDefaultText("idle");
    frame->show();
    frame->widget()->activateWindow();
    // Activation is granted by the window system after a delay, and the keyboard tests need it. A
    // fatal failure here also skips the test body.
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame->widget()));
  }
  void TearDown() override {
    info.reset();
    menu.reset();
    frame.reset();
    UiTest::TearDown();
  }
  QMenuBar* bar() const { return static_cast<QMenuBar*>(menu->widget()); }
  QAction* top(int i) const { return bar()->actions().at(i); }
  // The popup menu that is open, or null.
  static QMenu* openMenu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }
  // Alt pressed and released alone.
  void alt() {
    QTest::keyPress(frame->widget(), Qt::Key_Alt, Qt::AltModifier);
    QTest::keyRelease(frame->widget(), Qt::Key_Alt, Qt::AltModifier);
  }
  std::unique_ptr<Frame> frame;
  std::unique_ptr<IMenuBar> menu;
  std::unique_ptr<IInfoArea> info;
};

// The share of the pixels in rect of what widget shows now that have one of its highlight
// colours.
double highlightShare(QWidget* widget, const QRect& rect) {
  // Counts pixels in the rendered widget, so it checks the drawing and not merely the active
  // action. All three palette groups are accepted, because a style may draw an item with any of
  // them.
  const QImage image = widget->grab().toImage();
  const QPalette& p = widget->palette();
  const QList<QRgb> colours = {p.color(QPalette::Active, QPalette::Highlight).rgb(),
                               p.color(QPalette::Inactive, QPalette::Highlight).rgb(),
                               p.color(QPalette::Disabled, QPalette::Highlight).rgb()};
  // Clipped so that no pixel outside the image is read; an empty remainder yields 0 instead of a
  // division by zero. As an example, 1200 hits in a 100 by 20 rectangle give 0.6.
  const QRect r = rect.intersected(image.rect());
  int hits = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      hits += colours.contains(image.pixel(x, y) | 0xff000000);
  return r.isEmpty() ? 0 : double(hits) / (r.width() * r.height());
}

TEST_F(MenuFrameTest, MenuItemsSendCommandsAndTheInfoAreaExplainsTheHighlightedOne) {
  IInfoArea& info = *this->info;
  Commands commands;
  commands.handleEventsFor(frame.get());
  EXPECT_EQ("~Öffnen", menu->itemText(11));
  EXPECT_FALSE(menu->isItemEnabled(12));
  EXPECT_FALSE(menu->isItemEnabled(65535));

  QAction* file = top(0);
  QAction* open = file->menu()->actions().at(0);
  EXPECT_EQ("&Datei", file->text());
  EXPECT_EQ("idle", info.text());
  file->hover();
  EXPECT_EQ("Die Datei.", info.text());
  open->hover();
  EXPECT_EQ("Öffnet.", info.text());
  file->menu()->actions().at(2)->hover();  // no string of its own
  EXPECT_EQ("idle", info.text());
  // Puts "Öffnet." back into the area first, so that the return to "idle" after hiding the popup
  // is a real change.
  open->hover();
  file->menu()->popup(QPoint(0, 0));
  file->menu()->hide();
  EXPECT_EQ("idle", info.text());

  open->trigger();
  EXPECT_TRUE(commands.commands.empty()) << "a menu command is posted, not sent";
  QCoreApplication::processEvents();
  EXPECT_EQ((std::vector<unsigned short>{11}), commands.commands);
}

TEST_F(MenuFrameTest, TheInformationAreaReturnsToItsIdleTextWhenTheMenuIsLeft) {
  // The pointer passes over ~Datei and leaves the bar without a click.
  const QPointF file = bar()->actionGeometry(top(0)).center();
  QMouseEvent move(QEvent::MouseMove, file, bar()->mapToGlobal(file), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  // The move is sent to the bar as an event, which makes the test independent of where the real
  // pointer is.
  QApplication::sendEvent(bar(), &move);
  EXPECT_EQ(top(0), bar()->activeAction());
  EXPECT_EQ("Die Datei.", info->text());
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(bar(), &leave);
  EXPECT_FALSE(bar()->activeAction());
  EXPECT_EQ("idle", info->text()) << "the pointer left the bar";

  // Alt+H opens ~Hilfe; Escape closes the menu, and a second Escape leaves the bar.
  QTest::keyClick(frame->widget(), Qt::Key_H, Qt::AltModifier);
  ASSERT_TRUE(openMenu());
  EXPECT_EQ("Über.", info->text()) << "the keyboard opened the menu on its first item";
  pressKey(openMenu(), Qt::Key_Escape);
  EXPECT_FALSE(openMenu());
  // The first Escape closes only the popup; the bar keeps ~Hilfe active and explains it. The
  // second goes to the widget that now has the focus and leaves the bar.
  EXPECT_EQ(top(1), bar()->activeAction());
  EXPECT_EQ("Die Hilfe.", info->text());
  pressKey(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_FALSE(bar()->activeAction());
  EXPECT_EQ("idle", info->text()) << "Escape left the bar";
}

TEST_F(MenuFrameTest, AltAndF10MakeTheBarActiveAndEveryHighlightedItemIsDrawnSo) {
  const std::pair<const char*, std::function<void()>> ways[] = {
      {"Alt", [this] { alt(); }},
      {"F10", [this] { pressKey(frame->widget(), Qt::Key_F10); }},
  };
  for (const auto& [name, activate] : ways) {
    SCOPED_TRACE(name);
    // The starting point: an inactive item shows hardly any highlight colour, which gives the
    // later value above 0.5 its meaning.
    EXPECT_LT(highlightShare(bar(), bar()->actionGeometry(top(0))), 0.1);
    activate();
    ASSERT_EQ(top(0), bar()->activeAction());
    EXPECT_FALSE(openMenu());
    EXPECT_EQ("Die Datei.", info->text());
    EXPECT_GT(highlightShare(bar(), bar()->actionGeometry(top(0))), 0.5);
    pressKey(QApplication::focusWidget(), Qt::Key_Right);
    EXPECT_EQ("Die Hilfe.", info->text());
    EXPECT_GT(highlightShare(bar(), bar()->actionGeometry(top(1))), 0.5);
    activate();  // the same key leaves the bar again
    EXPECT_FALSE(bar()->activeAction());
    EXPECT_EQ("idle", info->text());
  }

  // The arrow keys reach the disabled item in ~Datei, which is drawn highlighted as well.
  pressKey(frame->widget(), Qt::Key_F10);
  pressKey(QApplication::focusWidget(), Qt::Key_Down);
  QMenu* file = openMenu();
  ASSERT_TRUE(file);
  QAction* nothing = file->actions().at(2);
  // Moves down until the disabled item is active. The loop also ends when no item is active or the
  // selection has wrapped round to the first, so a menu that skips disabled items fails the
  // assertion below instead of looping for ever.
  while (file->activeAction() != nothing && file->activeAction() != nullptr) {
    pressKey(file, Qt::Key_Down);
    if (file->activeAction() == file->actions().at(0)) break;
  }
  ASSERT_EQ(nothing, file->activeAction());
  EXPECT_EQ("idle", info->text());
  EXPECT_GT(highlightShare(file, file->actionGeometry(nothing)), 0.3);
  EXPECT_LT(highlightShare(file, file->actionGeometry(file->actions().at(0))), 0.1);
  pressKey(file, Qt::Key_Escape);
  pressKey(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_EQ("idle", info->text());
}

TEST_F(FrameTest, CommandsPostedFromAnotherThreadArriveOnTheMainThread) {
  Frame frame;
  Commands commands;
  commands.handleEventsFor(&frame);
  std::atomic<bool> posted{false};
  struct Poster : IThreadFn {
    IWindowHandle target;
    std::atomic<bool>* posted;
    // Never returns by itself: after posting, it sleeps in an endless loop, so that only stop can
    // end the thread.
    void run() override {
      *posted = true;
      target.postEvent(WM_COMMAND, 2104, 0);
      for (;;) ICurrentThread::sleep(60000);
    }
  };
  auto poster = std::make_unique<Poster>();
  poster->target = frame.handle();
  poster->posted = &posted;
  IThread thread(std::move(poster));
  QElapsedTimer waited;
  waited.start();
  // The posted command is delivered only while this thread processes events. The limit of 10
  // seconds turns a lost event into a failure instead of a hang.
  while (commands.commands.empty() && waited.elapsed() < 10000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_TRUE(posted);
  EXPECT_EQ((std::vector<unsigned short>{2104}), commands.commands);
  // The thread sleeps a minute; stop ends it in its sleep.
  thread.stop();
  EXPECT_FALSE(thread.isStarted());
  // At most about 10 seconds go into waiting above, so staying below 30 shows that stop did not
  // wait for the 60-second sleep to finish.
  EXPECT_LT(waited.elapsed(), 30000);
}

TEST_F(FrameTest, TheWindowSystemsOwnButtonsSpeakGermanUnderTheCLocale) {
  ASSERT_EQ(QLocale::C, QLocale::system().language()) << "the tests run under LC_ALL=C.UTF-8";
  ModalDriver driver;
  // Runs while box.show is blocking, and finds the box by the title set below. Its Escape both
  // ends the box and produces the cancel result that is expected from show.
  driver.when("Frage", [](QWidget* box) {
    QStringList buttons;
    for (QAbstractButton* b : static_cast<QMessageBox*>(box)->buttons())
      buttons << b->text().remove('&');
    EXPECT_EQ((QStringList{"OK", "Abbrechen"}), buttons) << QLocale::system().name().toStdString();
    pressKey(box, Qt::Key_Escape);
  });
  IMessageBox box(&ICurrentApplication::current().objectWindow());
  box.setTitle("Frage");
  EXPECT_EQ(IMessageBox::cancel, box.show("Weiter?", IMessageBox::okCancelButton));
  driver.expectDone();
}

// Canvases and the container.

TEST_F(FrameTest, AVerticalSplitPutsTheFirstPaneOnTheRight) {
  Frame frame;
  ISplitCanvas split(0x8008, &frame, &frame, ISplitCanvas::verticalSplit);
  IMultiLineEdit first(1, &split, &split);
  ICnrCtl second(2, &split, &split);
  split.setSplitWindowPercentage(&first, 75).setSplitWindowPercentage(&second, 25);
  // With a vertical split the panes come in the reverse of their creation order; a horizontal
  // split keeps that order.
  EXPECT_EQ((std::vector<IWindow*>{&second, &first}), split.panesInOrder());
  split.setOrientation(ISplitCanvas::horizontalSplit);
  EXPECT_EQ((std::vector<IWindow*>{&first, &second}), split.panesInOrder());
  // The share belongs to the pane, not to its position, so it survives the change of order.
  EXPECT_EQ(75u, split.splitWindowPercentage(&first));
}

TEST_F(FrameTest, TheContainerSortsByTheLocalesCollationAndKeepsTheCursor) {
  struct Case {
    QLocale locale;
    // Sorting by character code would put "Zebra" before "apfel" and the umlauts last. The
    // expected lists instead keep umlauts beside their base letters and place lower case first
    // where only case differs.
    std::vector<IString> names, sorted;
  } cases[] = {
      {QLocale("de_DE"),
       {"zebra", "Übung", "apfel", "Ober", "Äpfel", "über", "Apfel"},
       {"apfel", "Apfel", "Äpfel", "Ober", "über", "Übung", "zebra"}},
      // A locale without a language takes the root collation.
      {QLocale::c(),
       {"Zebra", "ß-Test", "Öl", "ober", "Äpfel", "apfel"},
       {"apfel", "Äpfel", "ober", "Öl", "ß-Test", "Zebra"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale.name().toStdString());
    // Set before the container is created and filled, so that everything in this round sees the
    // same locale.
    QLocale::setDefault(c.locale);
    Frame frame;
    ICnrCtl list(0, &frame, &frame);
    list.addColumn(std::make_unique<IContainerColumn>("Name", IContainerColumn::iconText()));
    for (const IString& name : c.names) list.addObject(std::make_unique<ICnrObj>(name));
    ICnrObj* third = list.objects()[2];
    list.setCursor(third);
    list.sortByIconText();
    std::vector<IString> names;
    for (ICnrObj* o : list.objects()) names.push_back(o->iconText());
    EXPECT_EQ(c.sorted, names);
    // The cursor follows the object, not the row: in the German case "apfel" moves from index 2 to
    // index 0 and remains the cursored object.
    EXPECT_EQ(third, list.cursoredObject());
    EXPECT_EQ(c.names[2], list.cellText(third, 0));
    // Removes the very object the cursor is on; the count must drop by exactly one, from 7 to 6 in
    // the German case.
    list.removeObject(third);
    EXPECT_EQ(c.names.size() - 1, list.objectCount());
  }
  // The default locale holds for the whole process, so later tests would otherwise run with the
  // last case's locale.
  QLocale::setDefault(QLocale::system());
}

}  // namespace
