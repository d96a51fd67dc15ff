// The main window's commands with the real document client and a real server: the open of a
// text from the command line and from the text list, save, close, leave, the view commands,
// and the claim of a text entry by the client that created the service object.

#include <QMenuBar>
#include <QPlainTextEdit>

#include "document_fixture.h"
#include "main_frame.h"
#include "text_profile.h"

namespace {

using CommandsTest = DocumentEnvTest;

// Chooses the menu item as the user would; false when the menu bar does not hold it enabled.
bool choose(MainFrame& frame, unsigned long id) {
  auto* bar = static_cast<QMenuBar*>(frame.menuBar.widget());
  for (QAction* top : bar->actions())
    for (QAction* a : top->menu()->actions())
      if (a->data().toULongLong() == id && a->isEnabled()) {
        a->trigger();
        QCoreApplication::processEvents();
        return true;
      }
  return false;
}

// ~Öffnen..., and in the text list the button: "~OK" picks its current row (the only entry in
// these tests), "A~bbruch" cancels.
void openFromTheList(MainFrame& frame, const char* button) {
  ModalDriver driver;
  driver.when("Öffnen", [button](QWidget* list) { clickButton(list, button); });
  ASSERT_TRUE(choose(frame, MI_OPEN));
  driver.expectDone();
}

class OpenFrame : public CommandsTest {
 protected:
  void SetUp() override {
    CommandsTest::SetUp();
    frame = std::make_unique<MainFrame>("Brief", "anna");
    noteServers();
    ASSERT_TRUE(frame->documentClient);
    ASSERT_EQ(SessionOpen, frame->documentClient->sessionState);
  }
  void TearDown() override {
    if (frame && frame->documentClient) frame->documentClient->close(nullptr, nullptr);
    frame.reset();
    CommandsTest::TearDown();
  }
  DocumentClient& client() { return *frame->documentClient; }
  void expectNoTextOpen() {
    EXPECT_EQ(SessionNone, client().sessionState);
    EXPECT_EQ("LumoPM (anna)", frame->title());
    EXPECT_EQ(unsigned(MENU_NOTEXT), frame->menuBar.menuId());
    EXPECT_EQ(frame->placeholder.get(), frame->client());
  }
  std::unique_ptr<MainFrame> frame;
};

TEST_F(OpenFrame, TheTextNamedOnTheCommandLineOpensAtStartAndItsEntryNamesTheNewObject) {
  EXPECT_EQ("LumoPM (anna) - Brief", frame->title());
  EXPECT_EQ(unsigned(MENU_TEXTOPEN), frame->menuBar.menuId());
  EXPECT_EQ(frame->client(), client().splitCanvas.get());
  EXPECT_EQ((std::vector<std::string>{"erste Zeile", "zweite Zeile", "dritte Zeile"}),
            editorLines(client()));
  EXPECT_EQ(0u, serverEntry("Brief").rfind("IOR:", 0));
  EXPECT_FALSE(ICurrentApplication::current().isQuitRequested());
}

TEST_F(OpenFrame, SaveCloseAndTheViewCommandsActOnTheOpenText) {
  typeInto(client().editor->editor(), "X");
  ASSERT_TRUE(choose(*frame, MI_SAVE));
  EXPECT_EQ("Xerste Zeile\r\nzweite Zeile\r\ndritte Zeile", fileText(textPath()));

  ASSERT_TRUE(choose(*frame, MI_SPLITHORZ));
  EXPECT_EQ(ISplitCanvas::horizontalSplit, client().splitCanvas->orientation());
  ASSERT_TRUE(choose(*frame, MI_SPLITVERT));
  EXPECT_EQ(ISplitCanvas::verticalSplit, client().splitCanvas->orientation());

  // Another user's change arrives with ~Aktualisieren.
  DocumentClient& bert = newClient("bert");
  ASSERT_EQ(0, openText(bert, "Brief"));
  ASSERT_TRUE(choose(*frame, MI_REFRESH));
  EXPECT_EQ((std::vector<std::string>{"anna", "bert"}), userNames(client()));
  closeText(bert);

  ASSERT_TRUE(choose(*frame, MI_CLOSE));
  expectNoTextOpen();
  EXPECT_EQ("NO", serverEntry("Brief"));
  EXPECT_FALSE(choose(*frame, MI_SAVE)) << "disabled with no text open";
  EXPECT_FALSE(choose(*frame, MI_REFRESH)) << "absent with no text open";
}

// Both ways of leaving close the open text first: the last user saves it and frees the entry.
TEST_F(OpenFrame, VerlassenAndTheSystemCloseCloseTheTextBeforeTheProgramEnds) {
  const std::function<void(MainFrame&)> leaves[] = {
      [](MainFrame& f) { ASSERT_TRUE(choose(f, MI_EXIT)); },
      [](MainFrame& f) { systemClose(f.widget()); },
  };
  for (const auto& leave : leaves) {
    if (!frame) frame = std::make_unique<MainFrame>("Brief", "anna");
    noteServers();
    ASSERT_EQ(SessionOpen, client().sessionState);
    leave(*frame);
    QCoreApplication::processEvents();
    EXPECT_EQ(SessionNone, client().sessionState);
    EXPECT_EQ("NO", serverEntry("Brief"));
    EXPECT_TRUE(ICurrentApplication::current().isQuitRequested());
    EXPECT_FALSE(frame->isVisible());
    ICurrentApplication::current().resetQuitRequest();
    frame.reset();
  }
}

TEST_F(OpenFrame, ACancelledTextListLeavesTheOpenTextUntouched) {
  const std::string reference = serverEntry("Brief");
  openFromTheList(*frame, "A~bbruch");
  EXPECT_EQ(SessionOpen, client().sessionState);
  EXPECT_EQ("LumoPM (anna) - Brief", frame->title());
  EXPECT_EQ(unsigned(MENU_TEXTOPEN), frame->menuBar.menuId());
  EXPECT_EQ(reference, serverEntry("Brief"));
}

// The close runs before the entry is read again: alone in the text, the client frees the entry
// and creates a new object; with another user in it, it rejoins the same object.
TEST_F(OpenFrame, PickingTheOpenTextAgainClosesItFirstAndReadsTheEntryAfterwards) {
  const std::string first = serverEntry("Brief");
  openFromTheList(*frame, "~OK");
  const std::string second = serverEntry("Brief");
  EXPECT_EQ(0u, second.rfind("IOR:", 0));
  EXPECT_NE(first, second);
  EXPECT_EQ(SessionOpen, client().sessionState);
  EXPECT_EQ("LumoPM (anna) - Brief", frame->title());

  DocumentClient& bert = newClient("bert");
  ASSERT_EQ(0, openText(bert, "Brief"));
  openFromTheList(*frame, "~OK");
  EXPECT_EQ(second, serverEntry("Brief"));
  EXPECT_EQ((std::vector<std::string>{"bert", "anna"}), userNames(client()));
  closeText(bert);
}

TEST_F(CommandsTest, ATextNameWithoutAnEntryIsReportedAndTheWindowRunsWithNoText) {
  ModalDriver driver;
  driver.when("Profilebearbeitung-Info", [](QWidget* box) {
    EXPECT_EQ("Der Texteintrag Fehlt kann nicht geöffnet werden.", messageText(box));
    clickButton(box, "OK");
  });
  MainFrame frame("Fehlt", "anna");
  driver.expectDone();
  ASSERT_TRUE(frame.documentClient);
  EXPECT_EQ(SessionNone, frame.documentClient->sessionState);
  EXPECT_EQ("LumoPM (anna)", frame.title());
  EXPECT_EQ(unsigned(MENU_NOTEXT), frame.menuBar.menuId());
  EXPECT_TRUE(choose(frame, MI_EXIT));
  EXPECT_TRUE(ICurrentApplication::current().isQuitRequested());
}

TEST_F(CommandsTest, ACancelledLoginCreatesNoDocumentClient) {
  ModalDriver driver;
  driver.when("Anmeldung", [](QWidget* login) { clickButton(login, "A~bbruch"); });
  MainFrame frame("Brief", "");
  driver.expectDone();
  EXPECT_FALSE(frame.documentClient);
  EXPECT_EQ("NO", serverEntry("Brief"));
}

// Another client stores its reference while this one loads the text into the object it has just
// created: this one drops its object and joins the other's, so both work on one copy.
TEST_F(CommandsTest, AClientThatCreatedAnObjectTooLateJoinsTheStoredOne) {
  DocumentClient& bert = newClient("bert");
  ASSERT_EQ(1, openText(bert, "Brief"));
  const std::string bertsObject = serverEntry("Brief");
  setServerEntry("Brief", "NO");
  MainFrame frame("", "anna");
  frame.documentClient->beforeCall = [&](const std::string& word) {
    if (word == "loadtext") setServerEntry("Brief", bertsObject);
  };
  openFromTheList(frame, "~OK");
  noteServers();
  EXPECT_EQ(bertsObject, serverEntry("Brief"));
  EXPECT_EQ(SessionOpen, frame.documentClient->sessionState);
  EXPECT_EQ("LumoPM (anna) - Brief", frame.title());
  EXPECT_EQ((std::vector<std::string>{"bert", "anna"}), userNames(*frame.documentClient));
  closeText(bert);
  ASSERT_TRUE(choose(frame, MI_REFRESH));
  EXPECT_EQ(std::vector<std::string>{"anna"}, userNames(*frame.documentClient));
  ASSERT_TRUE(choose(frame, MI_CLOSE));
  EXPECT_EQ("NO", serverEntry("Brief"));
}

// The claim of an entry by the client that created an object: it writes only over "NO" (or a
// missing key), read and written under the file's lock; otherwise it hands back what stands.
TEST_F(CommandsTest, AnEntryIsClaimedOnlyWhileItSaysNo) {
  struct Case {
    const char* name;
    const char* before;  // null: no "DSomServer" key
    short result;
    const char* stored;
    const char* after;
  } cases[] = {
      {"Brief", "NO", 1, "", "IOR:mine"},
      {"Brief", "IOR:other", 0, "IOR:other", "IOR:other"},
      {"Brief", "no", 0, "no", "no"},
      {"Neu", nullptr, 1, "", "IOR:mine"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before ? c.before : "no key");
    if (c.before) setServerEntry(c.name, c.before);
    TextProfile profile(nullptr);
    ASSERT_EQ(1, profile.open());
    IString stored = "left over";
    EXPECT_EQ(c.result, profile.claimServerEntry(c.name, "IOR:mine", stored));
    EXPECT_EQ(c.stored, stored);
    EXPECT_EQ(c.after, serverEntry(c.name));
  }
  TextProfile closed(nullptr);
  IString stored = "left over";
  EXPECT_EQ(0, closed.claimServerEntry("Brief", "IOR:x", stored));
  EXPECT_EQ("", stored);
  TextProfile profile(nullptr);
  ASSERT_EQ(1, profile.open());
  EXPECT_EQ(0, profile.claimServerEntry("", "IOR:x", stored));
  EXPECT_EQ("", stored);
}

}  // namespace
