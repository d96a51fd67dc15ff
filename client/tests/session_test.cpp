/*
 * Drives clients through their sessions with a server process and checks return codes, session
 * states, the server entry kept for a text and the message boxes. A box blocks the call that
 * raises it, so a test tells a ModalDriver beforehand which box to answer and how, and calls
 * expectDone afterwards. The tests on SessionTest start with a client that has "Brief" open; those
 * on SessionEnvTest make their own clients, which leaves room to set environment variables and
 * entries first.
 */
#include <QLabel>

#include "document_fixture.h"
#include "somd.h"

namespace {

// "System exception: " + an id in capitals + ".".
bool isSystemExceptionReport(const std::string& text) {
  const std::string head = "System exception: ";
  // The head has 18 characters, so a text of 19, "System exception: .", is refused because it has
  // no id. The size test stands first: it keeps back() off an empty string and the subtraction
  // below from wrapping round.
  if (text.size() <= head.size() + 1 || text.compare(0, head.size(), head) != 0 ||
      text.back() != '.')
    return false;
  // Cuts off the head and the final full stop: "System exception: TIMEOUT." has 26 characters, and
  // 26 - 18 - 1 leaves the 7 of the id.
  const std::string id = text.substr(head.size(), text.size() - head.size() - 1);
  return id.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_") == std::string::npos;
}

using SessionTest = DocumentTest;
using SessionEnvTest = DocumentEnvTest;

TEST_F(SessionTest, ASecondClientBindsToTheObjectThatTheFirstCreated) {
  const std::string reference = serverEntry("Brief");
  EXPECT_EQ(reference.rfind("IOR:", 0), 0u) << reference;
  DocumentClient& bob = newClient("bob");
  // A variable of its own lets the check below show whether connect changed the entry that it was
  // given.
  IString entry = reference;
  // A result of 0 means that the client joined an existing object; opening a text whose entry is
  // "NO" gives 1.
  ASSERT_EQ(bob.connect("Brief", textPath(), entry), 0);
  EXPECT_EQ(bob.sessionState, SessionAttached);
  EXPECT_EQ(bob.eventcnt, 0);
  EXPECT_EQ(bob.textName, "Brief");
  EXPECT_EQ(entry, reference);
  bob.openView(windowOf(bob).menuBar);
  EXPECT_EQ(editorLines(bob), editorLines(client()));
  EXPECT_EQ(userNames(bob), (std::vector<std::string>{"anna", "bob"}));
  EXPECT_EQ(serverEntry("Brief"), reference);
}

// The comparison with "NO" respects case and spaces. Each of the four near misses is taken for a
// reference, fails as one with a system exception, and stays in the entry unchanged. Only after
// the loop does the exact "NO" lead to a new object.
TEST_F(SessionEnvTest, OnlyExactlyNOCreatesAnyOtherEntryIsAReferenceString) {
  DocumentClient& anna = newClient("anna");
  for (const char* entry : {"no", "NO ", " NO", "No"}) {
    SCOPED_TRACE(entry);
    setServerEntry("Brief", entry);
    std::string shown;
    ModalDriver driver;
    driver.when("SOM/DSOM-Fehler", [&](QWidget* box) {
      shown = messageText(box).toStdString();
      clickButton(box, "OK");
    });
    EXPECT_EQ(openText(anna, "Brief"), -1);
    driver.expectDone();
    EXPECT_TRUE(isSystemExceptionReport(shown)) << shown;
    EXPECT_EQ(anna.sessionState, SessionNone);
    EXPECT_EQ(serverEntry("Brief"), entry);
    EXPECT_TRUE(servers().serverPids().empty()) << "no object was created";
  }
  setServerEntry("Brief", "NO");
  EXPECT_EQ(openText(anna, "Brief"), 1);
  EXPECT_EQ(anna.sessionState, SessionOpen);
}

// The entries of the repository that serve the class, as "alias program flags class host".
std::vector<std::string> implementationsOf(const char* cls) {
  Environment ev{};
  somSeqObject found = SOMD_ImplRepObject->find_impldef_by_class(&ev, cls);
  std::vector<std::string> rows;
  for (uint32_t i = 0; i < found._length; ++i) {
    SOMObject* e = found._buffer[i];
    rows.push_back(std::string(ImplementationDef__get_impl_alias(e, &ev)) + " " +
                   ImplementationDef__get_impl_program(e, &ev) + " " +
                   std::to_string(ImplementationDef__get_impl_flags(e, &ev)) + " " +
                   ImplementationDef__get_impl_server_class(e, &ev) + " " +
                   ImplementationDef__get_impl_hostname(e, &ev));
  }
  somdFreeImplDefs(&found);
  // One check covers all the calls above. It has to come before the release of the exception, or
  // there would be nothing left to see.
  EXPECT_EQ(ev._major, NO_EXCEPTION);
  somExceptionFree(&ev);
  return rows;
}

TEST_F(SessionEnvTest, TheClientRegistersTheServerOnlyWhenNoImplementationServesTheService) {
  // Set before the first client is made; the value comes back as the last column of the expected
  // row.
  setenv("LUMO_SOMD_HOST", "localhost", 1);
  {
    DocumentClient& anna = newClient("anna");
    const std::vector<std::string> ours = {"LumoServ SOMDSVR.EXE 0 SOMDServer localhost"};
    // The three classes must all lead to the same single row; a second registration would add a
    // row and break the comparison.
    for (const char* cls : {"LmLine", "LmText", "LmService"})
      EXPECT_EQ(implementationsOf(cls), ours) << cls;
    EXPECT_EQ(openText(anna, "Brief"), 1);
    // With its only user gone the text is free again, so the second client below creates an object
    // and gets 1, where joining would give 0.
    closeText(anna);
  }
  // A second client of the same repository finds the entry and adds none.
  DocumentClient& bob = newClient("bob");
  EXPECT_EQ(implementationsOf("LmService").size(), 1u);
  EXPECT_EQ(openText(bob, "Brief"), 1);
}

TEST_F(SessionEnvTest, ARepositoryThatNamesAnImplementationForTheServiceIsLeftAsItIs) {
  Environment ev{};
  SOMD_Init(&ev);
  // Alias, program, flags and server class all differ from the row that a client registers itself,
  // so an overwritten field would show.
  SOMObject* impl = somNew(ImplementationDefNewClass(2, 1));
  ImplementationDef__set_impl_alias(impl, &ev, "Fremd");
  ImplementationDef__set_impl_program(impl, &ev, "anderes.exe");
  ImplementationDef__set_impl_flags(impl, &ev, 7);
  ImplementationDef__set_impl_server_class(impl, &ev, "Irgendwas");
  ImplementationDef__set_impl_hostname(impl, &ev, "weit-weg");
  SOMD_ImplRepObject->add_impldef(&ev, impl);
  // Only the service is tied to this implementation. If the client registered its own one after
  // all, the lookup of "LmLine" below would find it.
  SOMD_ImplRepObject->add_class_to_impldef(&ev, ImplementationDef__get_impl_id(impl, &ev),
                                           "LmService");
  somFree(impl);
  ASSERT_EQ(ev._major, NO_EXCEPTION) << somExceptionId(&ev);

  newClient("anna");
  EXPECT_EQ(implementationsOf("LmService"),
            std::vector<std::string>{"Fremd anderes.exe 7 Irgendwas weit-weg"});
  EXPECT_TRUE(implementationsOf("LmLine").empty());
}

TEST_F(SessionEnvTest, AClientWhoseLayerDidNotStartReportsThroughTheBoxes) {
  // An option that the layer does not know makes its start fail. It has to be in place before the
  // client is made.
  setenv("LUMO_SOMD_ORB_OPTIONS", "-ORBnoSuchOption 1", 1);
  std::vector<std::string> shown;
  ModalDriver driver;
  auto take = [&](QWidget* box) {
    shown.push_back(messageText(box).toStdString());
    clickButton(box, "OK");
  };
  // Each when() answers one box, so two boxes need two. They are queued before newClient, so that
  // a box raised while the client is being made finds its answer too.
  driver.when("SOM/DSOM-Fehler", take).when("SOM/DSOM-Fehler", take);
  DocumentClient& anna = newClient("anna");
  EXPECT_EQ(openText(anna, "Brief"), -1);
  driver.expectDone();
  EXPECT_EQ(shown, (std::vector<std::string>{"System exception: INITIALIZE.",
                                             "System exception: INITIALIZE."}));
  EXPECT_EQ(anna.sessionState, SessionNone);
  EXPECT_EQ(serverEntry("Brief"), "NO");
}

TEST_F(SessionEnvTest, EachExceptionKindHasItsReport) {
  DocumentClient& anna = newClient("anna");
  // Kinds 3 and -1 lie above and below the three named ones and share one text, which leaves out
  // the id.
  struct Case {
    int32_t kind;
    const char* text;  // nullptr: no box
  } cases[] = {
      {NO_EXCEPTION, nullptr},
      {USER_EXCEPTION, "User exception: BAD_THING."},
      {SYSTEM_EXCEPTION, "System exception: BAD_THING."},
      {3, "Ungültige SOM-Fehlerbehandlungsangabe."},
      {-1, "Ungültige SOM-Fehlerbehandlungsangabe."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Environment ev{};
    if (c.kind != NO_EXCEPTION) somSetException(&ev, c.kind, "BAD_THING", nullptr);
    std::string shown;
    ModalDriver driver;
    if (c.text != nullptr)
      driver.when("SOM/DSOM-Fehler", [&](QWidget* box) {
        shown = messageText(box).toStdString();
        EXPECT_EQ(boxButtons(box), QStringList{"OK"});
        clickButton(box, "OK");
      });
    // checkEnvironment gives 1 when there is no exception and 0 after it has reported one,
    // whatever its kind.
    EXPECT_EQ(anna.checkEnvironment(&ev), c.text == nullptr ? 1 : 0);
    driver.expectDone();
    EXPECT_EQ(shown, c.text == nullptr ? "" : c.text);
    EXPECT_EQ(somExceptionId(&ev), nullptr) << "the exception is freed";
    somExceptionFree(&ev);
  }
}

// Records what the information area paints.
class PaintLog : public QObject {
 public:
  // If the window has no such label the log simply stays empty. Qt drops the filter by itself when
  // the log is destroyed.
  explicit PaintLog(DocumentWindow& w)
      : label_(w.frame.widget()->findChild<QLabel*>("lumoInfoArea")) {
    if (label_ != nullptr) label_->installEventFilter(this);
  }
  std::vector<std::string> painted;

 protected:
  // A filter sees the event before the label does, so the text noted is the one about to be
  // painted. Returning false passes the event on, and the label still paints itself.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) painted.push_back(label_->text().toStdString());
    return false;
  }

 private:
  QLabel* label_;
};

TEST_F(SessionEnvTest, TheStatusTextStandsWhileACallRunsAndThePreviousTextReturnsAfterIt) {
  // Bounds the wait for the stopped server below, so that the call ends with TIMEOUT instead of
  // hanging.
  setenv("LUMO_SOMD_CALL_TIMEOUT_MS", "800", 1);
  DocumentClient& anna = newClient("anna");
  ASSERT_EQ(openText(anna, "Brief"), 1);
  DocumentWindow& w = windowOf(anna);
  const std::string idle = "Zeile: 1 ID: 0 Sperre:  VNr: 0";
  ASSERT_EQ(w.infoArea.text(), idle);
  // The log is installed only once the label itself holds a text; infoArea.text() alone does not
  // show that.
  ASSERT_TRUE(waitFor(
      [&] { return !w.frame.widget()->findChild<QLabel*>("lumoInfoArea")->text().isEmpty(); }));
  PaintLog log(w);

  // A quick call paints nothing while it runs.
  somLong nLines = 0, count = 0;
  EXPECT_TRUE(anna.getinfo(&nLines, &count, "anna").succeeded());
  EXPECT_TRUE(log.painted.empty());
  EXPECT_EQ(w.infoArea.text(), idle);

  // A call that the server does not answer shows its status at once.
  const pid_t server = servers().serverPids().at(0);
  // Stops the process just before the call goes out. The server still exists but does not answer,
  // which differs from the killed server of the next test.
  anna.beforeCall = [&](const std::string&) { stopProcess(server); };
  std::string boxText, statusAtBox;
  ModalDriver driver;
  driver.when("SOM/DSOM-Fehler", [&](QWidget* box) {
    boxText = messageText(box).toStdString();
    // Read while the box is open: the status has to stand until the user has answered.
    statusAtBox = w.infoArea.text();
    clickButton(box, "OK");
  });
  somSeqString users{};
  const RemoteResult r = anna.getusers(&users);
  // The server must run again and the hook must be cleared before the next call, or that getusers
  // would stop the server once more and time out as well.
  kill(server, SIGCONT);
  anna.beforeCall = nullptr;
  driver.expectDone();
  EXPECT_TRUE(r.raised);
  EXPECT_FALSE(r.succeeded());
  EXPECT_EQ(boxText, "System exception: TIMEOUT.");
  EXPECT_EQ(statusAtBox, "SOM/DSOM: getusers");
  ASSERT_FALSE(log.painted.empty());
  EXPECT_EQ(log.painted.front(), "SOM/DSOM: getusers");
  EXPECT_EQ(w.infoArea.text(), idle);

  // The client goes on with the same server.
  EXPECT_TRUE(anna.getusers(&users).succeeded());
  ASSERT_EQ(users._length, 1u);
  EXPECT_STREQ(users._buffer[0], "anna");
  DsomSession::freeSequence(users);
}

TEST_F(SessionTest, AKilledServerIsReportedByEveryCallAndTheClientGoesOn) {
  const pid_t server = servers().serverPids().at(0);
  kill(server, SIGKILL);
  // Waits until the process is really gone, so that no call meets a server that is still ending.
  ASSERT_TRUE(servers().waitGone(server, 5000));
  std::vector<std::string> shown;
  ModalDriver driver;
  auto take = [&](QWidget* box) {
    shown.push_back(messageText(box).toStdString());
    clickButton(box, "OK");
  };
  // One answer for the save and three for the calls that closing makes; a failing call does not
  // keep the later ones from being tried.
  for (int i = 0; i < 4; ++i) driver.when("SOM/DSOM-Fehler", take);
  client().save();      // savetext
  closeText(client());  // leavesession, getusers, savetext
  driver.expectDone();
  ASSERT_EQ(shown.size(), 4u);
  for (const std::string& text : shown) EXPECT_TRUE(isSystemExceptionReport(text)) << text;
  EXPECT_EQ(client().sessionState, SessionNone);
  EXPECT_EQ(window().frame.title(), "LumoPM (anna)");
  EXPECT_EQ(window().frame.client(), window().placeholder.get());
  // Not the last user as far as the client knows: the entry keeps the reference.
  EXPECT_NE(serverEntry("Brief"), "NO");
  // The next open of a text starts a new server.
  addText("Zweiter", textPath());
  EXPECT_EQ(openText(client(), "Zweiter"), 1);
  EXPECT_EQ(editorLines(client()).size(), 3u);
}

TEST_F(SessionEnvTest, TheLoadResultsGiveTheirMessagesWhileTheStatusStillNamesTheCall) {
  const std::string missing = root() + "/gone/text.txt";
  const std::string withNul = root() + "/nul.txt";
  // The length 6 is given because the text holds a zero byte; without it the string would end
  // after "b" with 4 characters.
  std::ofstream(withNul, std::ios::binary) << std::string("a\r\nb\0c", 6);
  const std::string storeError = "Beim Laden des Dokuments ist ein (Speicher-)Fehler aufgetreten.";
  struct Case {
    std::string path;
    const char* title;
    std::string text;
  } cases[] = {
      {missing, "Benutzerfehler",
       "Auf die Datei " + missing + " konnte vom LumoPM-Server nicht zugegriffen werden."},
      {withNul, "LumoPM-Textverwaltungsfehler", storeError},
  };
  DocumentClient& anna = newClient("anna");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    addText("Text", c.path);
    std::string text, status;
    QStringList buttons;
    ModalDriver driver;
    driver.when(c.title, [&](QWidget* box) {
      text = messageText(box).toStdString();
      // The status is taken inside the box, since it is only there to be seen while loadtext has
      // not finished.
      status = windowOf(anna).infoArea.text();
      buttons = boxButtons(box);
      clickButton(box, "Abbrechen");
    });
    EXPECT_EQ(openText(anna, "Text"), -1);
    driver.expectDone();
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(status, "SOM/DSOM: loadtext");
    EXPECT_EQ(buttons, QStringList{"Abbrechen"});
    // A failed load leaves neither a session nor a reference behind, so the text can be opened
    // afresh.
    EXPECT_EQ(anna.sessionState, SessionNone);
    EXPECT_EQ(serverEntry("Text"), "NO");
  }

  // A text that holds lines already refuses another load; a load that succeeds shows nothing.
  ASSERT_EQ(openText(anna, "Brief"), 1);
  std::string text;
  ModalDriver driver;
  driver.when("LumoPM-Textverwaltungsfehler", [&](QWidget* box) {
    text = messageText(box).toStdString();
    clickButton(box, "Abbrechen");
  });
  // Calls loadtext directly, because opening has already loaded the text once. The refused second
  // load shows the same message as the file with the zero byte.
  EXPECT_EQ(anna.loadtext(textPath()).result, LoadLineNotAdded);
  driver.expectDone();
  EXPECT_EQ(text, storeError);
}

TEST_F(SessionTest, GeteventsMovesTheSessionsCountToTheServices) {
  DocumentClient& bob = newClient("bob");
  // Bob's joining is what gives the first client events to fetch; the first of them reports the
  // change of users.
  ASSERT_EQ(openText(bob, "Brief"), 0);
  const somLong before = client().eventcnt;
  somSeqLong events{};
  ASSERT_TRUE(client().getevents(&events, "anna").succeeded());
  ASSERT_GE(events._length, 2u);
  EXPECT_EQ(events._buffer[0], EventUsersChanged);
  DsomSession::freeSequence(events);
  somLong nLines = 0, count = 0;
  ASSERT_TRUE(client().getinfo(&nLines, &count, "anna").succeeded());
  // getinfo asks the service for its count, and getevents must have brought the session's own
  // count up to exactly that.
  EXPECT_EQ(client().eventcnt, count);
  EXPECT_GT(client().eventcnt, before);
}

}  // namespace
