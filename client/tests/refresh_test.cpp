// Tests of the document client: the refresh thread, and the refresh that merges the other
// users' changes, against a real server.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <map>
#include <random>

#include "editing_fixture.h"
#include "refresh_thread.h"
#include "ui/iexception.h"
#include "ui/iframe.h"
#include "ui_testing.h"

namespace {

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
  RefreshThread thread(frame, 5);
  QElapsedTimer waited;
  waited.start();
  while (log.commands.size() < 3 && waited.elapsed() < 20000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  ASSERT_GE(log.commands.size(), 3u);
  for (unsigned short id : log.commands) EXPECT_EQ(2104, id);
}

TEST_F(RefreshThreadTest, DestructionStopsTheThreadInItsPause) {
  log.handleEventsFor(&frame);
  auto thread = std::make_unique<RefreshThread>(frame);
  thread.reset();  // returns although the first pause of 15 s has only begun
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
    ASSERT_NO_FATAL_FAILURE(openLines(c.lines));
    DocumentClient& doc = client();
    OtherUser bert(doc, "bert");
    std::map<std::string, somLong> id;
    for (size_t i = 0; i < c.lines.size(); ++i) id[c.lines[i].empty() ? "#0" : c.lines[i]] = i;
    for (const Step& s : c.steps) {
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
    ASSERT_EQ(0, bert.remove(bert.insert(-1)));

    place(c.cursor, 0);
    doc.refresh();
    std::map<somLong, std::string> name;
    for (const auto& [n, i] : id) name[i] = n == "#0" ? "" : n;
    Lines records;
    for (somLong i : ids(doc)) records.push_back(name.at(i));
    EXPECT_EQ(c.editor, editorLines(doc));
    EXPECT_EQ(c.records, records);
    EXPECT_EQ(c.cursorAfter, cursor().first);
    EXPECT_EQ(c.cursorAfter, doc.curLine);
  }
}

}  // namespace
