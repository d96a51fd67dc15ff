/*
 * Runs DocumentClient through whole sessions against the text service: opening, showing lines and
 * users, locking, sending, saving and closing. An edit follows a fixed order: holdLine() takes the
 * lock, replaceLine() changes the editor, then leaveLine(), save() or a close sends the current
 * line and releases the lock. The tests compare the editor and lineRecords with the service's own
 * line, the text's server entry and the file on disk. callLog records the service calls by name,
 * and beforeCall lets a test step in ahead of one. Clients on the same text share one service
 * object, which the last close ends.
 */
#include <malloc.h>

#include <QPlainTextEdit>
#include <filesystem>

#include "document_fixture.h"

namespace {

using ViewTest = DocumentTest;
using ViewEnvTest = DocumentEnvTest;
using Lines = std::vector<std::string>;
using Calls = std::vector<std::string>;

TEST_F(ViewTest, AFreshTextShowsItsLinesBesideTheUsersAndTheStatusOfTheFirstLine) {
  DocumentClient& c = client();
  EXPECT_EQ(editorLines(c), (Lines{"erste Zeile", "zweite Zeile", "dritte Zeile"}));
  EXPECT_EQ(window().infoArea.text(), "Zeile: 1 ID: 0 Sperre:  VNr: 0");
  ASSERT_EQ(c.lineRecords.size(), 3u);
  for (somLong k = 0; k < 3; ++k) {
    // In a freshly loaded text the ids equal the zero-based line indices, while the status text
    // counts lines from 1: index 0 shows as "Zeile: 1 ID: 0".
    EXPECT_EQ(c.lineRecords[k].id, k);
    EXPECT_EQ(c.lineRecords[k].vnr, 0);
    EXPECT_EQ(c.lineRecords[k].lockOwner, "");
  }
  EXPECT_EQ(c.curLine, 0u);
  EXPECT_EQ(c.cursorLine(), 0u);
  EXPECT_EQ(c.cursorCharPosition(), 0u);
  EXPECT_EQ(c.lineText(1), "zweite Zeile");
  // Index 3 is one past the last line and gives an empty text instead of failing.
  EXPECT_EQ(c.lineText(3), "");

  EXPECT_EQ(window().frame.client(), c.splitCanvas.get());
  EXPECT_EQ(c.splitCanvas->id(), 0x8008u);
  EXPECT_EQ(c.editor->id(), 1u);
  EXPECT_EQ(c.userList->id(), 2u);
  EXPECT_EQ(c.editor->editor()->lineWrapMode(), QPlainTextEdit::NoWrap);
  EXPECT_EQ(c.editor->widget()->window()->focusWidget(), c.editor->widget());
  EXPECT_EQ(c.splitCanvas->splitWindowPercentage(c.editor.get()), 75u);
  EXPECT_EQ(c.splitCanvas->splitWindowPercentage(c.userList.get()), 25u);
  EXPECT_EQ(c.splitCanvas->panesInOrder(),
            (std::vector<IWindow*>{c.userList.get(), c.editor.get()}));
  EXPECT_FALSE(c.userList->isDetailsView());
  ASSERT_EQ(c.userList->objectCount(), 1u);
  EXPECT_EQ(c.userList->objects()[0]->iconText(), "anna");
  EXPECT_EQ(c.userList->objects()[0]->iconId(), unsigned(ICON_LUMOPM));
  EXPECT_TRUE(c.refreshThread);
  EXPECT_EQ(window().menuBar.menuId(), unsigned(MENU_TEXTOPEN));
  EXPECT_EQ(window().frame.title(), "LumoPM (anna) - Brief");
}

TEST_F(ViewTest, TheSplitOrientationFollowsTheCommands) {
  DocumentClient& c = client();
  const std::vector<IWindow*> side = {c.userList.get(), c.editor.get()};
  const std::vector<IWindow*> stacked = {c.editor.get(), c.userList.get()};
  struct Step {
    unsigned long command;
    // MI_SPLITHORZ comes twice to show that repeating a command changes nothing. The pane order
    // flips with the orientation, but the editor keeps its 75 percent in either place.
    std::vector<IWindow*> panes;
  } steps[] = {{MI_SPLITHORZ, stacked}, {MI_SPLITHORZ, stacked}, {MI_SPLITVERT, side}};
  for (const Step& s : steps) {
    c.setSplitOrientation(s.command);
    EXPECT_EQ(c.splitCanvas->panesInOrder(), s.panes) << s.command;
    EXPECT_EQ(c.splitCanvas->splitWindowPercentage(c.editor.get()), 75u);
  }
}

TEST_F(ViewEnvTest, EmptyLinesKeepTheirOwnEditorLines) {
  const Lines text = {"", "", "dritte", "", "fünfte"};
  writeText(root() + "/leer.txt", text);
  addText("Leer", root() + "/leer.txt");
  DocumentClient& anna = newClient("anna");
  ASSERT_EQ(openText(anna, "Leer"), 1);
  EXPECT_EQ(editorLines(anna), text);
  ASSERT_EQ(anna.lineRecords.size(), text.size());
  for (size_t k = 0; k < text.size(); ++k) EXPECT_EQ(anna.lineRecords[k].id, somLong(k));
  anna.showLineStatus(4);
  EXPECT_EQ(windowOf(anna).infoArea.text(), "Zeile: 5 ID: 4 Sperre:  VNr: 0");
  anna.showLineStatus(5);  // no such record: the status stays
  EXPECT_EQ(windowOf(anna).infoArea.text(), "Zeile: 5 ID: 4 Sperre:  VNr: 0");
}

TEST_F(ViewEnvTest, ALineThatCannotBeFetchedStillHasItsEditorLineAndRecord) {
  // The fetch from the stopped server fails only when its call times out, so the wait is kept
  // short.
  setenv("LUMO_SOMD_CALL_TIMEOUT_MS", "800", 1);
  DocumentClient& anna = newClient("anna");
  // The server stops answering during the second line's fetch and goes on before the third.
  int fetches = 0;
  pid_t server = 0;
  // Fetch 1 sends SIGCONT to a running server, which does nothing; fetch 2 stops it, so that call
  // times out; fetch 3 wakes it again. The pid is read here because a server is sure to be running
  // once lines are being fetched.
  anna.beforeCall = [&](const std::string& word) {
    if (word != "getline") return;
    server = servers().serverPids().at(0);
    if (++fetches == 2)
      stopProcess(server);
    else
      kill(server, SIGCONT);
  };
  ModalDriver driver;
  driver.when("SOM/DSOM-Fehler", [](QWidget* box) { clickButton(box, "OK"); });
  ASSERT_EQ(openText(anna, "Brief"), 1);
  driver.expectDone();
  // The hook refers to local variables of this test, so it is taken off before they go. The extra
  // SIGCONT makes sure that no stopped server is left behind, even if the third fetch never came.
  anna.beforeCall = nullptr;
  kill(server, SIGCONT);
  EXPECT_EQ(editorLines(anna), (Lines{"erste Zeile", "", "dritte Zeile"}));
  ASSERT_EQ(anna.lineRecords.size(), 3u);
  for (somLong k = 0; k < 3; ++k) EXPECT_EQ(anna.lineRecords[k].id, k);
  EXPECT_EQ(anna.lineRecords[1].lockOwner, "");
}

TEST_F(ViewTest, TheUserListShowsTheServicesOrderWithANameTwiceForTwoClients) {
  DocumentClient& bob = newClient("bob");
  // openText() gives 0 when the client joins a text that is already being served, and 1 when it is
  // the first to open it.
  ASSERT_EQ(openText(bob, "Brief"), 0);
  DocumentClient& anna2 = newClient("anna");
  ASSERT_EQ(openText(anna2, "Brief"), 0);
  EXPECT_EQ(userNames(anna2), (Lines{"anna", "bob", "anna"}));
  // bob's list is still the one from his own opening; the second anna came later.
  EXPECT_EQ(userNames(bob), (Lines{"anna", "bob"}));
  // One of the two "anna" leaves; the other keeps the object alive.
  closeText(anna2);
  EXPECT_NE(serverEntry("Brief"), "NO");
  somSeqString users{};
  ASSERT_TRUE(client().getusers(&users).succeeded());
  ASSERT_EQ(users._length, 2u);
  // The order was anna, bob, anna. Leaving removes the first entry with the caller's name, not the
  // caller's own position, so bob moves to the front although the client that joined last has
  // left.
  EXPECT_STREQ(users._buffer[0], "bob");
  EXPECT_STREQ(users._buffer[1], "anna");
  // The sequence returned by getusers() belongs to the caller, who has to free it.
  DsomSession::freeSequence(users);
}

TEST_F(ViewTest, LeavingALineSendsItOnlyWhenTheUserHoldsIt) {
  DocumentClient& c = client();
  Calls calls;
  c.callLog = &calls;
  struct Case {
    const char* name;
    const char* owner;  // nullptr: the user takes the line's lock
    Calls expected;
  } cases[] = {
      {"a free line", "", {}},
      {"a line that another user holds", "bob", {}},
      {"the same name in another case", "Anna", {}},
      {"a line the user holds", nullptr, {"putline", "rellock"}},
  };
  // leaveLine() compares the lock owner with the user's name exactly, so "Anna" does not count as
  // "anna". Only the last case sends: the version goes from 4 to 5 and the owner is cleared. In
  // the others both values stay as they were set.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    c.curLine = 1;
    c.lineRecords[1].vnr = 4;
    if (k.owner == nullptr) {
      ASSERT_TRUE(holdLine(c, 1));
    } else {
      // Changes only the client's record; the service knows of no such lock.
      c.lineRecords[1].lockOwner = k.owner;
    }
    replaceLine(c, 1, std::string("zweite Zeile, ") + k.name);
    calls.clear();
    c.leaveLine();
    EXPECT_EQ(calls, k.expected);
    EXPECT_EQ(c.lineRecords[1].vnr, k.owner == nullptr ? 5 : 4);
    EXPECT_EQ(c.lineRecords[1].lockOwner, k.owner == nullptr ? "" : k.owner);
  }
  c.callLog = nullptr;
  // The three unsent texts never reached the service. Its version started at 0 and is now 5, so it
  // follows the 4 that the client sent, plus one.
  const ServiceLine line = serviceLine(c, 1);
  EXPECT_EQ(line.text, "zweite Zeile, a line the user holds");
  EXPECT_EQ(line.vnr, 5);
  EXPECT_EQ(line.lock, "");
  // curLine was set directly and leaveLine() does not refresh the status, so the first line is
  // still shown.
  EXPECT_EQ(window().infoArea.text(), "Zeile: 1 ID: 0 Sperre:  VNr: 0");
}

TEST_F(ViewTest, EverySendRaisesTheVersionSoAnOlderCopyIsRefusedUntilItIsFetched) {
  DocumentClient& anna = client();
  DocumentClient& bob = newClient("bob");
  ASSERT_EQ(openText(bob, "Brief"), 0);

  // Two sends of anna's without a refresh between them: each raises the version.
  for (somLong sent : {1, 2}) {
    ASSERT_TRUE(holdLine(anna, 0));
    replaceLine(anna, 0, "anna " + std::to_string(sent));
    anna.leaveLine();
    EXPECT_EQ(anna.lineRecords[0].vnr, sent);
    EXPECT_EQ(serviceLine(anna, 0).vnr, sent);
  }

  // bob's copy is older: his key is refused until he has fetched the line.
  LineRecord& old = bob.lineRecords[0];
  // bob still has version 0 from opening while the service is at 2, so the lock is refused.
  EXPECT_EQ(bob.getlock(old.id, old.vnr, "bob").result, ResultVersionOutdated);
  const ServiceLine fetched = serviceLine(bob, 0);
  EXPECT_EQ(fetched.text, "anna 2");
  // The record must carry the fetched version before holdLine(), or the lock would be refused
  // again. With 2 it is granted, and the send makes it 3, which in turn outdates anna's 2.
  old.vnr = fetched.vnr;
  replaceLine(bob, 0, fetched.text);
  ASSERT_TRUE(holdLine(bob, 0));
  replaceLine(bob, 0, "bob 3");
  bob.leaveLine();
  EXPECT_EQ(serviceLine(bob, 0).vnr, 3);
  EXPECT_EQ(anna.getlock(0, anna.lineRecords[0].vnr, "anna").result, ResultVersionOutdated);
}

TEST_F(ViewTest, SavingTwiceSendsTheLineOnce) {
  DocumentClient& c = client();
  ASSERT_TRUE(holdLine(c, 2));
  // save() sends the current line, so curLine has to point at the line that is held.
  c.curLine = 2;
  replaceLine(c, 2, "dritte Zeile, geändert");
  Calls calls;
  c.callLog = &calls;
  c.save();
  EXPECT_EQ(calls, (Calls{"putline", "rellock", "savetext"}));
  calls.clear();
  c.save();
  // The first save released the lock, so nothing is left to send and only the file is written
  // again.
  EXPECT_EQ(calls, Calls{"savetext"});
  c.callLog = nullptr;
  // Lines are joined with CR LF, with none after the last line.
  EXPECT_EQ(fileText(textPath()), "erste Zeile\r\nzweite Zeile\r\ndritte Zeile, geändert");
}

TEST_F(ViewTest, ClosingWhenNotOpenTouchesNeitherTheServiceNorTheFrame) {
  closeText(client());
  DocumentClient& bob = newClient("bob");
  IString entry = "NO";
  // connect() alone attaches the client to the service without entering it in the user list or
  // building the view.
  ASSERT_EQ(bob.connect("Brief", textPath(), entry), 1);
  Calls calls;
  bob.callLog = &calls;
  closeText(bob);  // SessionAttached
  // There is no leavesession because bob never joined. getusers finds nobody else, and the text is
  // still saved before the object ends.
  EXPECT_EQ(calls, (Calls{"getusers", "savetext"}));
  calls.clear();
  closeText(bob);  // SessionNone
  EXPECT_TRUE(calls.empty());
  bob.callLog = nullptr;
  EXPECT_EQ(bob.sessionState, SessionNone);
  EXPECT_EQ(windowOf(bob).frame.title(), "LumoPM");
  EXPECT_EQ(windowOf(bob).menuBar.menuId(), unsigned(MENU_NOTEXT));
  EXPECT_EQ(windowOf(bob).frame.client(), windowOf(bob).placeholder.get());
}

TEST_F(ViewTest, TheLastUserToCloseSavesAndEndsTheObjectTheNextOpenLoadsTheSavedText) {
  DocumentClient& bob = newClient("bob");
  ASSERT_EQ(openText(bob, "Brief"), 0);
  const std::string reference = serverEntry("Brief");
  Calls calls;
  bob.callLog = &calls;
  closeText(bob);
  // bob's close saves too, but anna is still listed, so the object and its server entry stay.
  EXPECT_EQ(calls, (Calls{"leavesession", "getusers", "savetext"}));
  EXPECT_EQ(serverEntry("Brief"), reference);

  DocumentClient& anna = client();
  ASSERT_TRUE(holdLine(anna, 0));
  replaceLine(anna, 0, "erste Zeile von anna");
  calls.clear();
  anna.callLog = &calls;
  closeText(anna);
  anna.callLog = nullptr;
  // The held line has to go out before leavesession and savetext, otherwise the file would miss
  // anna's last edit.
  EXPECT_EQ(calls, (Calls{"putline", "rellock", "leavesession", "getusers", "savetext"}));
  EXPECT_EQ(serverEntry("Brief"), "NO");
  EXPECT_EQ(fileText(textPath()), "erste Zeile von anna\r\nzweite Zeile\r\ndritte Zeile");
  EXPECT_EQ(anna.sessionState, SessionNone);
  EXPECT_EQ(anna.textName, "");
  EXPECT_EQ(anna.filePath, "");
  EXPECT_FALSE(anna.editor);
  EXPECT_FALSE(anna.refreshThread);
  EXPECT_EQ(window().frame.client(), window().placeholder.get());
  EXPECT_EQ(window().menuBar.menuId(), unsigned(MENU_NOTEXT));
  EXPECT_EQ(window().frame.title(), "LumoPM (anna)");
  EXPECT_EQ(window().infoArea.text(), "");

  ASSERT_EQ(openText(anna, "Brief"), 1);
  // The old object is gone, so the text gets a new one with another reference, loaded from the
  // saved file.
  EXPECT_NE(serverEntry("Brief"), reference);
  EXPECT_EQ(editorLines(anna), (Lines{"erste Zeile von anna", "zweite Zeile", "dritte Zeile"}));
  EXPECT_EQ(userNames(anna), Lines{"anna"});
}

TEST_F(ViewEnvTest, ASaveThatCannotWriteTheFileIsReportedAndLeavesThePreviousFile) {
  namespace fs = std::filesystem;
  const std::string folder = root() + "/texte";
  fs::create_directories(folder);
  const std::string path = folder + "/brief.txt";
  writeText(path, {"alt"});
  addText("Ordner", path);
  DocumentClient& anna = newClient("anna");
  ASSERT_EQ(openText(anna, "Ordner"), 1);
  ASSERT_TRUE(holdLine(anna, 0));
  replaceLine(anna, 0, "neu");
  // The folder goes away and a file takes its name: no user can write there.
  fs::rename(folder, folder + ".alt");
  std::ofstream(folder) << "kein Ordner";

  const std::string expected =
      "Auf die Datei " + path + " konnte vom LumoPM-Server nicht zugegriffen werden.";
  std::vector<std::string> shown;
  ModalDriver driver;
  auto take = [&](QWidget* box) {
    shown.push_back(messageText(box).toStdString());
    EXPECT_EQ(boxButtons(box), QStringList{"Abbrechen"});
    clickButton(box, "Abbrechen");
  };
  // One answer for save() and one for the close, as each reports the failure once.
  driver.when("Benutzerfehler", take).when("Benutzerfehler", take);
  anna.save();
  EXPECT_EQ(shown, Lines{expected});
  closeText(anna);  // the last user's save fails alike
  driver.expectDone();
  EXPECT_EQ(shown, (Lines{expected, expected}));
  EXPECT_EQ(fileText(folder + ".alt/brief.txt"), "alt");
  EXPECT_EQ(fileText(folder), "kein Ordner");
  // A failed save does not keep the object alive: the entry returns to NO as after any last close.
  EXPECT_EQ(serverEntry("Ordner"), "NO");
}

TEST_F(ViewEnvTest, AServiceInThisProcessServesTheViewAlike) {
  DocumentClient& anna = newClient("anna");
  DocumentClient& bob = newClient("bob");
  openInProcess(anna, "Brief");
  // Handing over anna's service makes both clients share one object. When anna closes, bob still
  // uses it and sees her line; his own close then writes the file.
  openInProcess(bob, "Brief", anna.service);
  EXPECT_EQ(editorLines(bob), (Lines{"erste Zeile", "zweite Zeile", "dritte Zeile"}));
  EXPECT_EQ(userNames(bob), (Lines{"anna", "bob"}));
  ASSERT_TRUE(holdLine(anna, 0));
  replaceLine(anna, 0, "von anna");
  closeText(anna);
  EXPECT_EQ(serviceLine(bob, 0).text, "von anna");
  closeText(bob);
  EXPECT_EQ(serverEntry("Brief"), "NO");
  EXPECT_EQ(fileText(textPath()), "von anna\r\nzweite Zeile\r\ndritte Zeile");
  EXPECT_TRUE(servers().serverPids().empty());
}

// Resident size in kilobytes of a process, from /proc.
long residentKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/statm");
  long size = 0, resident = 0;
  in >> size >> resident;
  // statm counts in pages, so with pages of 4096 bytes, 250 resident pages give 250 * 4 = 1000 kB.
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Counts only blocks still allocated, so freed memory that malloc keeps for reuse does not show up
// here as it does in the resident size.
long heapInUseKb() { return static_cast<long>(mallinfo2().uordblks / 1024); }

TEST_F(ViewEnvTest, OpeningAndClosingATextManyTimesKeepsTheMemoryFlat) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the address sanitizer holds freed memory back; its leak check covers this";
#endif
  Lines text;
  for (int i = 0; i < 100; ++i) text.push_back("Zeile " + std::to_string(i) + " des Textes");
  writeText(root() + "/lang.txt", text);
  addText("Lang", root() + "/lang.txt");
  DocumentClient& anna = newClient("anna");
  long clientAt20 = 0, heapAt20 = 0, serverAt20 = 0;
  pid_t server = 0;
  for (int round = 1; round <= 200; ++round) {
    ASSERT_EQ(openText(anna, "Lang"), 1);
    ASSERT_EQ(anna.lineRecords.size(), text.size());
    closeText(anna);
    // What the windows hand to the event loop to delete goes, as between two user commands.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The first 20 rounds let caches and pools fill up; growth is measured over the remaining 180.
    if (round == 20) {
      server = servers().serverPids().at(0);
      clientAt20 = residentKb(getpid());
      heapAt20 = heapInUseKb();
      serverAt20 = residentKb(server);
    }
  }
  // serverAt20 belongs to this process, so the difference means nothing if another one had taken
  // over.
  ASSERT_EQ(servers().serverPids().at(0), server) << "one server served every round";
  const long clientGrowth = residentKb(getpid()) - clientAt20;
  const long heapGrowth = heapInUseKb() - heapAt20;
  const long serverGrowth = residentKb(server) - serverAt20;
  RecordProperty("client_growth_kb", std::to_string(clientGrowth));
  RecordProperty("client_heap_growth_kb", std::to_string(heapGrowth));
  RecordProperty("server_growth_kb", std::to_string(serverGrowth));
  // The texts and lock owners of the lines alone, kept each round, would add about 900 kB
  // to the heap; a line proxy kept each round several megabytes.
  EXPECT_LT(heapGrowth, 400) << "the client's heap grew by " << heapGrowth << " kB";
  EXPECT_LT(clientGrowth, 4000) << "the client grew by " << clientGrowth << " kB";
  EXPECT_LT(serverGrowth, 2000) << "the server grew by " << serverGrowth << " kB";
}

}  // namespace
