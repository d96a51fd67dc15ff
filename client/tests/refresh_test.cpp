// Tests of the document client: the refresh thread, and the refresh that merges the other
// users' changes, against a real server.

#include <QCoreApplication>
#include <algorithm>
#include <map>
#include <random>

#include "editing_fixture.h"
#include "refresh_thread.h"
#include "ui/iexception.h"
#include "ui/iframe.h"
#include "ui_testing.h"
#include "wait_for.h"

namespace {

// Notes the ids of the commands that reach it, in their order, and answers true to mark them as
// handled.
class CommandLog : public ICommandHandler {
 public:
  std::vector<unsigned short> commands;

 protected:
  bool onCommand(ICommandEvent& e) override {
    commands.push_back(e.commandId());
    return true;
  }
};

class RefreshThreadTest : public UiTest {
 protected:
  RefreshThreadTest()
      : frame("Refresh", 1000, IFrameWindow::defaultStyle, IRectangle(0, 0, 200, 100)) {}
  IFrameWindow frame;
  CommandLog log;
};

TEST_F(RefreshThreadTest, PostsTheRefreshCommandToItsOwnerAgainAndAgain) {
  log.handleEventsFor(&frame);
  // The thread is local to the test, so it ends before the fixture's frame, to which it posts, is
  // destroyed.
  RefreshThread thread(frame, 5);
  testing_wait::until([&] { return log.commands.size() >= 3; }, 20000);
  // The result of the wait is not looked at, so a timeout shows up here.
  ASSERT_GE(log.commands.size(), 3u);
  // 2104 is also the id of the menu item ~Aktualisieren, so the thread and the user ask for a
  // refresh with the same command.
  for (unsigned short id : log.commands) EXPECT_EQ(2104, id);
}

TEST_F(RefreshThreadTest, DestructionStopsTheThreadInItsPause) {
  log.handleEventsFor(&frame);
  auto thread = std::make_unique<RefreshThread>(frame);
  thread.reset();  // returns although the first pause of 15 s has only begun
  // Delivers whatever the thread might have posted before it ended; without this the log would be
  // empty in any case.
  QCoreApplication::processEvents();
  EXPECT_TRUE(log.commands.empty());
}

using RefreshTest = EditingTest;

// One step of the other user: insert the line `name` behind `anchor` ("" for the top), delete
// the line `name`, or let the client refresh in between.
struct Step {
  enum Kind { ins, del, refresh } kind;
  std::string name;
  std::string anchor;
};

// One text, the other user's changes to it, and the result after one refresh. Lines are known by
// name, and in editor a "^" is the placeholder of a line whose text has not been fetched.
struct AlignCase {
  const char* name;
  Lines lines;  // the text; each line's text is its name
  std::vector<Step> steps;
  unsigned long cursor;
  Lines editor;   // the editor afterwards
  Lines records;  // the names of the records' lines afterwards
  unsigned long cursorAfter;
};

// The realignment alone: the line events of the new lines are not in the client's answer, so
// the new lines show the placeholder.
TEST_F(RefreshTest, TheRealignmentFollowsTheDisplayOrderAndTheCursorFollowsItsLine) {
  const auto ins = [](const char* name, const char* anchor) {
    return Step{Step::ins, name, anchor};
  };
  const auto del = [](const char* name) { return Step{Step::del, name, ""}; };
  const Step refresh{Step::refresh, "", ""};
  // A cursor whose line survives moves with it: with x above and y below b, it goes from 1 to 2.
  // If its line is deleted, it goes to the next surviving line, or to the last line when none
  // follows. In the first case b at 1 is deleted and x comes in before it, so the cursor lands on
  // c at 2. With no line left it stands at 0 in an empty editor.
  const AlignCase cases[] = {
      {"b replaced by x under the cursor",
       {"a", "b", "c", "d"},
       {ins("x", "a"), del("b")},
       1,
       {"a", "^", "c", "d"},
       {"a", "x", "c", "d"},
       2},
      {"the last two deleted",
       {"a", "b", "c", "d"},
       {del("c"), del("d")},
       3,
       {"a", "b"},
       {"a", "b"},
       1},
      {"two deleted in front, three appended",
       {"a", "b", "c"},
       {del("a"), del("b"), ins("p", "c"), ins("q", "p"), ins("r", "q")},
       0,
       {"c", "^", "^", "^"},
       {"c", "p", "q", "r"},
       0},
      {"a new first line", {"a", "b"}, {ins("x", "")}, 0, {"^", "a", "b"}, {"x", "a", "b"}, 1},
      {"a second line behind an empty one", {""}, {ins("x", "")}, 0, {"^", ""}, {"x", ""}, 1},
      {"an empty only line gets a follower", {""}, {ins("x", "#0")}, 0, {"", "^"}, {"", "x"}, 0},
      {"a line into a text without lines",
       {"a"},
       {del("a"), refresh, ins("x", "")},
       0,
       {"^"},
       {"x"},
       0},
      {"every line deleted", {"a", "b"}, {del("a"), del("b")}, 1, {""}, {}, 0},
      {"deleted above, appended below",
       {"a", "b", "c"},
       {del("b"), ins("x", "c")},
       2,
       {"a", "c", "^"},
       {"a", "c", "x"},
       1},
      {"inserted above and below the cursor",
       {"a", "b", "c"},
       {ins("x", "a"), ins("y", "b")},
       1,
       {"a", "^", "b", "^", "c"},
       {"a", "x", "b", "y", "c"},
       2},
      {"the cursor's own line deleted", {"a", "b", "c"}, {del("b")}, 1, {"a", "c"}, {"a", "c"}, 1},
      {"the cursor's line was the last", {"a", "b", "c"}, {del("c")}, 2, {"a", "b"}, {"a", "b"}, 1},
  };
  for (const AlignCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A failed ASSERT inside openLines returns from that function only; the wrapper makes it end
    // the test as well.
    ASSERT_NO_FATAL_FAILURE(openLines(c.lines));
    DocumentClient& doc = client();
    OtherUser bert(doc, "bert");
    std::map<std::string, somLong> id;
    // The lines of a freshly opened text have the ids 0, 1, 2 and so on. An empty line is filed as
    // "#0", because an empty anchor already means the top.
    for (size_t i = 0; i < c.lines.size(); ++i) id[c.lines[i].empty() ? "#0" : c.lines[i]] = i;
    for (const Step& s : c.steps) {
      // Makes the client take over the deletions so far, so that the next insertion meets a client
      // without lines.
      if (s.kind == Step::refresh) {
        doc.refresh();
      } else if (s.kind == Step::del) {
        ASSERT_EQ(0, bert.remove(id.at(s.name)));
      } else {
        id[s.name] = bert.insert(s.anchor.empty() ? -1 : id.at(s.anchor));
        ASSERT_GE(id[s.name], 0);
      }
    }
    // A line inserted and deleted again after the count the client takes: the client sees the
    // structure change, and a line event for an id that no record holds.
    doc.eventcnt = bert.eventCount();
    // The line goes in at the top and is removed by the id that insert returned, so the order that
    // the case expects stays as it was.
    ASSERT_EQ(0, bert.remove(bert.insert(-1)));

    place(c.cursor, 0);
    doc.refresh();
    // Turns the map round to name the records by id. Deleted lines stay in it unused, while at()
    // throws for an id that no step made, such as that of the line just inserted and removed.
    std::map<somLong, std::string> name;
    for (const auto& [n, i] : id) name[i] = n == "#0" ? "" : n;
    Lines records;
    for (somLong i : ids(doc)) records.push_back(name.at(i));
    EXPECT_EQ(c.editor, editorLines(doc));
    EXPECT_EQ(c.records, records);
    EXPECT_EQ(c.cursorAfter, cursor().first);
    // The client keeps its own line number beside the editor's cursor, and the two must agree
    // after a refresh.
    EXPECT_EQ(c.cursorAfter, doc.curLine);
  }
}

TEST_F(RefreshTest, WithoutNewEventsOnlyTheCursorLineIsTakenOverAndALeftLineSent) {
  place(1, 2);
  // Comes after place, so that calls made while placing the cursor are not in the log.
  logCalls();
  client().refresh();
  EXPECT_EQ("getevents", calls());
  EXPECT_EQ((Lines{"erste Zeile", "zweite Zeile", "dritte Zeile"}), editorLines(client()));
  EXPECT_EQ((Lines{"anna"}), userNames(client()));
  EXPECT_EQ(1u, client().curLine);
  // The display counts lines from 1 and ids from 0, so the second line shows 2 and 1.
  EXPECT_EQ("Zeile: 2 ID: 1 Sperre:  VNr: 0", window().infoArea.defaultText());

  // The cursor left a held line without a notice: the refresh sends the line.
  type(client(), "+");
  client().editor->setCursorLinePosition(2);
  logCalls();
  client().refresh();
  // The left line is stored and then unlocked; the getline after that answers the event of the
  // lock taken while typing.
  EXPECT_EQ("getevents putline rellock getline", calls()) << "the user's own lock is an event";
  EXPECT_EQ(2u, client().curLine);
  OtherUser bert(client(), "bert");
  EXPECT_EQ("zw+eite Zeile", bert.text(1));
}

TEST_F(RefreshTest, LineEventsBringTextHolderAndVersionButKeepTheUsersTyping) {
  DocumentClient& doc = client();
  OtherUser bert(doc, "bert");
  // Joining is what brings getusers into the calls below; a refresh after other changes by an
  // OtherUser does without it.
  ASSERT_EQ(0, LmService_joinsession(doc.service, doc.environment, "bert"));
  ASSERT_EQ(0, bert.lock(0));
  ASSERT_EQ(0, bert.put(0, "neu", 4));
  ASSERT_EQ(0, bert.release(0));
  place(2, 0);
  type(doc, "x");  // held here, not sent
  ASSERT_EQ(0, bert.lock(1));
  // A wrong version on purpose, to show that the refresh replaces it even in a line whose typed
  // text it keeps.
  doc.lineRecords[2].vnr = 7;
  logCalls();
  doc.refresh();
  EXPECT_EQ("getevents getusers getline getline getline getline getline", calls())
      << "a line with three events is fetched three times";
  EXPECT_EQ((Lines{"neu", "zweite Zeile", "xdritte Zeile"}), editorLines(doc));
  EXPECT_EQ((Lines{"", "bert", "anna"}), owners());
  EXPECT_EQ(4, doc.lineRecords[0].vnr);
  EXPECT_EQ(0, doc.lineRecords[2].vnr) << "the version comes from the service";
  EXPECT_EQ((Lines{"anna", "bert"}), userNames(doc));
  EXPECT_EQ(std::make_pair(2ul, 1ul), cursor());
}

TEST_F(RefreshTest, TheMergesOwnEditsNeverLeaveTheHeldLine) {
  DocumentClient& doc = client();
  OtherUser bert(doc, "bert");
  place(1, 6);
  type(doc, "X");
  ASSERT_GE(bert.insert(0), 0);
  ASSERT_GE(bert.insert(-1), 0);
  ASSERT_EQ(0, bert.remove(2));
  logCalls();
  doc.refresh();
  EXPECT_EQ("getevents gettext getline getline getline", calls());
  // The new lines are empty and show no "^", because their line events are in the same answer and
  // are fetched too.
  EXPECT_EQ((Lines{"", "erste Zeile", "", "zweiteX Zeile"}), editorLines(doc));
  EXPECT_EQ(std::make_pair(3ul, 7ul), cursor()) << "the cursor stays with its line";
  EXPECT_EQ(3u, doc.curLine);
  EXPECT_EQ("anna", doc.lineRecords[3].lockOwner);
  // The service still has the old text. The typed "X" arrives and the lock goes only when the
  // cursor leaves the line below.
  EXPECT_EQ("zweite Zeile", bert.text(1));
  press(Qt::Key_Up);
  EXPECT_EQ("zweiteX Zeile", bert.text(1));
  EXPECT_EQ("", bert.holder(1));
}

TEST_F(RefreshTest, AFailingMergeReportsItsCountersAndTheViewStaysUsable) {
  DocumentClient& doc = client();
  OtherUser bert(doc, "bert");
  const somLong x = bert.insert(0);
  ASSERT_GE(x, 0);
  ASSERT_EQ(0, bert.put(x, "neu", 0));
  place(2, 3);
  int steps = 0;
  // The merge calls this hook as it goes along, and the fifth call raises, after the new line was
  // placed but before its text arrived.
  doc.mergeFault = [&] {
    if (++steps == 5) throw IAccessError("Kein Speicher");
  };
  QString shown;
  std::string callsInBox;
  ModalDriver driver;
  driver.when("Profilebearbeitung-Info", [&](QWidget* box) {
    shown = messageText(box);
    // The thread's next command, handled in the box's own loop, finds the refresh running.
    logCalls();
    doc.refresh();
    callsInBox = calls();
    clickButton(box, "OK");
  });
  doc.refresh();
  driver.expectDone();
  // The hook refers to the local steps and must not outlive it.
  doc.mergeFault = nullptr;
  EXPECT_EQ("Update has failed: k1:3 k2:4 curXPos:3--Kein Speicher", shown);
  EXPECT_EQ("", callsInBox);
  EXPECT_EQ((Lines{"erste Zeile", "^", "zweite Zeile", "dritte Zeile"}), editorLines(doc))
      << "the merge stopped before the line event of the new line";
  EXPECT_TRUE(widget()->updatesEnabled());
  EXPECT_EQ(std::make_pair(3ul, 3ul), cursor());
  EXPECT_EQ(3u, doc.curLine);
  EXPECT_EQ("Zeile: 4 ID: 2 Sperre:  VNr: 0", window().infoArea.defaultText());
  logCalls();
  type(doc, "!");
  EXPECT_EQ("getlock", calls());
  EXPECT_EQ("dri!tte Zeile", doc.lineText(3));
}

// A key whose remote call fails shows a box, whose own message loop handles the thread's next
// command: that refresh must leave the records to the key.
TEST_F(RefreshTest, ARefreshWaitsForAnEditingActionWhoseCallShowsABox) {
  DocumentClient& doc = client();
  // The service object goes away under the client, so that its next call raises.
  SOMObject* other =
      SOMD_ORBObject->string_to_object(doc.environment, serverEntry("Brief").c_str());
  ASSERT_NE(nullptr, other);
  SOMD_ObjectMgr->somdDestroyObject(doc.environment, other);
  setServerEntry("Brief", "NO");
  place(1, 0);
  // The starting value differs from the expected empty string, so the check fails if the box is
  // not shown.
  std::string callsInBox = "no box";
  ModalDriver driver;
  driver.when("SOM/DSOM-Fehler", [&](QWidget* box) {
    logCalls();
    doc.refresh();
    callsInBox = calls();
    clickButton(box, "OK");
  });
  type(doc, "x");
  driver.expectDone();
  EXPECT_EQ("", callsInBox);
  EXPECT_EQ("zweite Zeile", doc.lineText(1)) << "the key is dropped";
  // Closing meets the missing object too.
  ModalDriver closing;
  // Lines up six answers, so that the boxes shown while closing do not wait for a user.
  for (int i = 0; i < 6; ++i)
    closing.when("SOM/DSOM-Fehler", [](QWidget* box) { clickButton(box, "OK"); });
  closeText(doc);
}

TEST_F(RefreshTest, ARefreshAfterCloseDoesNothing) {
  DocumentClient& doc = client();
  closeText(doc);
  logCalls();
  // The editor is gone after closing, and a refresh command may still arrive then.
  doc.refresh();
  EXPECT_EQ("", calls());
  EXPECT_EQ(nullptr, doc.editor);
}

TEST_F(RefreshTest, TwoClientsSeeEachOthersLinesLocksAndStructure) {
  const std::string name = openLines({"eins", "zwei", "drei", "vier"});
  DocumentClient& anna = client();
  DocumentClient& bert = newClient("bert");
  ASSERT_EQ(0, openText(bert, name));

  place(anna, 1, 4);
  type(anna, "X");
  bert.refresh();
  EXPECT_EQ((Lines{"", "anna", "", ""}), owners(bert));
  place(bert, 1, 0);
  // The lock of anna is known to bert from the refresh, but the key still asks the service. It is
  // refused, and the text stays "zwei".
  logCalls(bert);
  type(bert, "y");
  EXPECT_EQ("getlock", calls()) << "a foreign line costs one getlock per key";
  EXPECT_EQ("zwei", bert.lineText(1));
  press(anna, Qt::Key_Down);
  bert.refresh();
  EXPECT_EQ("zweiX", bert.lineText(1));
  EXPECT_EQ((Lines{"", "", "", ""}), owners(bert));
  // The one send by anna, when she left the line, raised the version from 0 to 1.
  EXPECT_EQ(1, bert.lineRecords[1].vnr);

  // Enter, Delete at a line end and Ctrl+Backspace; bert's cursor stays on "vier".
  place(bert, 3, 2);
  bert.refresh();
  place(anna, 0, 2);
  // Splits "eins" at column 2 into "ei" and "ns". The Down after it leaves the line, and the
  // cursor of bert on "vier" moves from 3 to 4.
  press(anna, Qt::Key_Return, Qt::NoModifier, "\r");
  press(anna, Qt::Key_Down);
  bert.refresh();
  EXPECT_EQ((Lines{"ei", "ns", "zweiX", "drei", "vier"}), editorLines(bert));
  EXPECT_EQ(std::make_pair(4ul, 2ul), cursor(bert));
  place(anna, 0, 2);
  // At the end of "ei" this joins the next line to it, which gives "eins" again and brings "vier"
  // back to 3.
  press(anna, Qt::Key_Delete);
  press(anna, Qt::Key_Down);
  bert.refresh();
  EXPECT_EQ((Lines{"eins", "zweiX", "drei", "vier"}), editorLines(bert));
  EXPECT_EQ(std::make_pair(3ul, 2ul), cursor(bert));
  place(anna, 2, 1);
  // Removes the whole line "drei" wherever the cursor stands in it; bert sees this without anna
  // leaving a line first.
  press(anna, Qt::Key_Backspace, Qt::ControlModifier, "\b");
  bert.refresh();
  EXPECT_EQ((Lines{"eins", "zweiX", "vier"}), editorLines(bert));
  EXPECT_EQ(std::make_pair(2ul, 2ul), cursor(bert));
  EXPECT_EQ(ids(anna), ids(bert));
  EXPECT_EQ(editorLines(anna), editorLines(bert));
}

// A sender must know the current version. Sending "A" makes it 1, so bert, whose record says 0,
// gets no lock until he refreshes. His "B" then makes it 2, and after a refresh of her own anna
// adds "C" at the end, column 6 of "BAzwei", which makes it 3.
TEST_F(RefreshTest, VersionsRiseWithEverySendAndNoUsersTextIsLost) {
  const std::string name = openLines({"eins", "zwei"});
  DocumentClient& anna = client();
  DocumentClient& bert = newClient("bert");
  ASSERT_EQ(0, openText(bert, name));
  OtherUser service(anna, "service");

  place(anna, 1, 0);
  type(anna, "A");
  press(anna, Qt::Key_Up);
  EXPECT_EQ(1, service.version(1));
  place(bert, 1, 0);
  logCalls(bert);
  type(bert, "B");
  EXPECT_EQ("getlock", calls()) << "outdated: bert's record still holds version 0";
  EXPECT_EQ("zwei", bert.lineText(1));
  bert.refresh();
  place(bert, 1, 0);
  type(bert, "B");
  EXPECT_EQ("BAzwei", bert.lineText(1));
  press(bert, Qt::Key_Up);
  EXPECT_EQ(2, service.version(1));
  anna.refresh();
  place(anna, 1, 6);
  type(anna, "C");
  press(anna, Qt::Key_Up);
  EXPECT_EQ("BAzweiC", service.text(1));
  EXPECT_EQ(3, service.version(1));
}

// Random insertions, deletions and changes of another user, brought into a client that holds
// one line, refresh after refresh.
TEST_F(RefreshTest, RandomChangesOfAnotherUserReachTheClientByRefresh) {
  const unsigned base = qEnvironmentVariableIsSet("LUMO_TEST_SEED")
                            ? static_cast<unsigned>(qEnvironmentVariableIntValue("LUMO_TEST_SEED"))
                            : std::random_device{}();
  // A round uses base plus its number, so a failing seed given as LUMO_TEST_SEED runs again as the
  // first round.
  for (unsigned round = 0; round < 8; ++round) {
    const unsigned seed = base + round;
    SCOPED_TRACE("seed " + std::to_string(seed) + " (LUMO_TEST_SEED repeats it)");
    std::mt19937 rng(seed);
    // Gives 0 to n - 1; n must not be 0, since it divides.
    const auto pick = [&rng](size_t n) { return static_cast<size_t>(rng() % n); };
    Lines lines;
    for (size_t i = 0, n = 1 + pick(6); i < n; ++i) lines.push_back("L" + std::to_string(i));
    ASSERT_NO_FATAL_FAILURE(openLines(lines));
    DocumentClient& doc = client();
    OtherUser bert(doc, "bert");
    const size_t heldAt = pick(lines.size());
    place(heldAt, 0);
    type(doc, "*");
    const somLong held = doc.lineRecords[heldAt].id;
    int made = 0;
    for (int batch = 0; batch < 6; ++batch) {
      for (size_t op = 0, ops = 1 + pick(8); op < ops; ++op) {
        std::vector<somLong> order = bert.order();
        // The held line is left out, so that bert does not change or delete it. It can still be an
        // anchor when no other line is left.
        order.erase(std::remove(order.begin(), order.end(), held), order.end());
        const std::string text = "N" + std::to_string(++made);
        // With no other line to change or delete, the step has to be an insertion.
        const size_t kind = order.empty() ? 0 : pick(3);
        if (kind == 0) {
          const somLong anchor = pick(3) == 0    ? -1
                                 : order.empty() ? held
                                                 : order[pick(order.size())];
          const somLong id = bert.insert(anchor);
          ASSERT_GE(id, 0);
          ASSERT_EQ(0, bert.put(id, text, 0));
          ASSERT_EQ(0, bert.release(id));
        } else if (kind == 1) {
          const somLong id = order[pick(order.size())];
          ASSERT_EQ(0, bert.remove(id, bert.version(id)));
        } else {
          const somLong id = order[pick(order.size())];
          // A change is locked and put with the version that follows the current one, whereas a
          // deletion names the current one.
          const somLong vnr = bert.version(id) + 1;
          ASSERT_EQ(0, bert.lock(id, vnr));
          ASSERT_EQ(0, bert.put(id, text, vnr));
          ASSERT_EQ(0, bert.release(id));
        }
      }
      doc.refresh();
      SCOPED_TRACE("after batch " + std::to_string(batch));
      // Ends the test on a wrong order, since the comparisons below go line by line.
      ASSERT_EQ(bert.order(), ids(doc));
      const Lines shown = editorLines(doc);
      ASSERT_EQ(doc.lineRecords.size(), shown.size());
      for (size_t i = 0; i < shown.size(); ++i) {
        const somLong id = doc.lineRecords[i].id;
        // The "*" was typed but not sent, so the held line shows it in front of the service's text
        // while other lines match the service exactly.
        EXPECT_EQ((id == held ? "*" : "") + bert.text(id), shown[i]) << "line " << i;
        EXPECT_EQ(id == held ? "anna" : "", doc.lineRecords[i].lockOwner) << "line " << i;
      }
      const std::vector<somLong> order = ids(doc);
      const size_t at = std::find(order.begin(), order.end(), held) - order.begin();
      EXPECT_EQ(at, cursor().first) << "the cursor stays on its line";
      EXPECT_EQ(at, doc.curLine);
    }
  }
}

}  // namespace
