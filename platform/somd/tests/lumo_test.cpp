// The service classes through the layer: a client creates an LmService in a real server and makes
// every call the editor client makes; each answer must equal the answer of the same call on an
// object in this process. A second client process sees the changes and events.
#include <gtest/gtest.h>

#include "giop.h"
#include "lumo_fixture.h"
#include "lumoserv.h"

namespace {

// Runs one script of calls against a service object in this process and against one in a server,
// and compares what the two runs wrote down. The other tests count messages, follow an object past
// its destruction, and send texts and requests too large for one piece. Each test starts with a
// fresh repository and a text of four lines, the third of them empty. The Environment of the
// fixture is shared by the calls, so exceptions have to be taken from it before they can blur a
// later check.
class LumoTest : public LumoFixture {
 protected:
  void SetUp() override {
    LumoFixture::SetUp();
    text_ = root_ + "/text.txt";
    std::ofstream(text_) << "first line\nsecond line\n\nfourth line\n";
  }

  SOMObject* newService() { return newServiceProxy(); }

  std::string text_;
};

// What the editor client does with a text, written down call by call. Strings that the calls hand
// out are freed only for proxies: the getters of a local object hand out the object's own.
class Transcript {
 public:
  Transcript(SOMObject* svc, Environment* ev, bool remote) : svc_(svc), ev_(ev), remote_(remote) {}

  std::vector<std::string> lines;

  // The call under test runs while the arguments are evaluated, so ev_ already holds its outcome
  // here. An exception becomes a line of the transcript and is cleared, so that it is not noted
  // again for the next call.
  void note(const std::string& what, long value) {
    lines.push_back(what + " = " + std::to_string(value));
    if (ev_->_major != NO_EXCEPTION) {
      lines.push_back(std::string("exception ") + somExceptionId(ev_));
      somExceptionFree(ev_);
    }
  }

  void string(const std::string& what, char* s) {
    lines.push_back(what + " = [" + (s != nullptr ? s : "(null)") + "]");
    if (remote_) SOMFree(s);
  }

  void line(const std::string& what, LmLine* l) {
    if (l == nullptr) return lines.push_back(what + " no line");
    note(what + " lnr", LmLine_get_lnr(l, ev_));
    string(what + " line", LmLine_get_line(l, ev_));
    string(what + " lock", LmLine_get_lock(l, ev_));
    note(what + " vnr", LmLine_get_vnr(l, ev_));
    // Only whether a time is set is noted, since the two runs happen at different moments and the
    // times themselves may differ.
    note(what + " ltime set", LmLine_get_ltime(l, ev_) != 0);
  }

  // The buffer of a remote answer is gone after this call, so a caller that still needs the
  // numbers must copy them first.
  void seq(const std::string& what, const somSeqLong& s) {
    std::string all = what + " =";
    for (uint32_t i = 0; i < s._length; ++i) all += " " + std::to_string(s._buffer[i]);
    lines.push_back(all);
    if (remote_ || what == "events")
      SOMFree(s._buffer);  // getevents' answer is always the caller's
  }

  void users() {
    somSeqString u{};
    note("getusers", LmService_getusers(svc_, ev_, &u));
    std::string all = "users =";
    for (uint32_t i = 0; i < u._length; ++i) {
      all += " " + std::string(u._buffer[i]);
      if (remote_) SOMFree(u._buffer[i]);
    }
    // The strings are separate allocations, so the array that points to them is freed last.
    if (remote_) SOMFree(u._buffer);
    lines.push_back(all);
  }

  // The count goes in and comes back through the same variable: the second call in run() passes on
  // what the first one left there.
  void events(somLong* count) {
    somSeqLong e{};
    note("getevents", LmService_getevents(svc_, ev_, count, &e, "anna"));
    note("eventcnt", *count);
    seq("events", e);
  }

  // Loads the text at `path`, works on it and saves it back there.
  void run(const std::string& path) {
    note("loadtext", LmText_loadtext(svc_, ev_, path.c_str()));
    note("loadtext again", LmText_loadtext(svc_, ev_, path.c_str()));
    note("joinsession anna", LmService_joinsession(svc_, ev_, "anna"));
    note("joinsession bob", LmService_joinsession(svc_, ev_, "bob"));
    // Starting at -1 makes a call that leaves its out values untouched show up in the transcript.
    somLong nLines = -1, count = -1;
    note("getinfo", LmService_getinfo(svc_, ev_, &nLines, &count, "anna"));
    note("nLines", nLines);
    note("eventcnt", count);
    somSeqLong lnrs{};
    note("getText", LmText_getText(svc_, ev_, &lnrs));
    // Copied before seq(), which frees the buffer of a remote answer; the ids are needed for the
    // rest of the run.
    std::vector<somLong> ids(lnrs._buffer, lnrs._buffer + lnrs._length);
    seq("lnrs", lnrs);
    for (somLong id : ids) {
      LmLine* l = nullptr;
      note("get_lmline " + std::to_string(id), LmService_get_lmline(svc_, ev_, id, &l, "anna"));
      line("line " + std::to_string(id), l);
    }
    LmLine* none = nullptr;
    note("get_lmline 999", LmService_get_lmline(svc_, ev_, 999, &none, "anna"));
    users();
    // If fewer than two lines came, at() throws and the test fails instead of reading past the
    // end.
    somLong first = ids.at(0), second = ids.at(1);
    note("getlock", LmService_getlock(svc_, ev_, first, 0, "anna"));
    note("getlock other", LmService_getlock(svc_, ev_, first, 0, "bob"));
    note("put_lmline", LmService_put_lmline(svc_, ev_, first, "changed by anna", 1, "anna"));
    // The answer is only noted, but the text must not be stored: the test later expects the line
    // to read "changed by anna".
    note("put_lmline other", LmService_put_lmline(svc_, ev_, first, "by bob", 1, "bob"));
    note("rellock", LmService_rellock(svc_, ev_, first, "anna"));
    LmLine* inserted = nullptr;
    note("getlock for insert", LmService_getlock(svc_, ev_, second, 0, "bob"));
    somLong newId = LmService_ins_lmline(svc_, ev_, second, &inserted, "bob");
    note("ins_lmline", newId);
    line("inserted", inserted);
    // No getlock comes before this, because the inserted line is expected to arrive already locked
    // by bob.
    note("put new", LmService_put_lmline(svc_, ev_, newId, "new line", 1, "bob"));
    note("rellock new", LmService_rellock(svc_, ev_, newId, "bob"));
    note("getlock delete", LmService_getlock(svc_, ev_, ids.at(2), 0, "anna"));
    note("del_lmline", LmService_del_lmline(svc_, ev_, ids.at(2), 0, "anna"));
    note("appendline", LmService_appendline(svc_, ev_, first, 1, "anna"));
    note("getText after", LmText_getText(svc_, ev_, &lnrs));
    seq("lnrs after", lnrs);
    somLong from = 0;
    events(&from);
    events(&from);
    LmLine* changed = nullptr;
    note("get_lmline changed", LmService_get_lmline(svc_, ev_, first, &changed, "anna"));
    line("changed", changed);
    note("leavesession bob", LmService_leavesession(svc_, ev_, "bob"));
    note("leavesession nobody", LmService_leavesession(svc_, ev_, "nobody"));
    users();
    note("savetext", LmText_savetext(svc_, ev_, path.c_str()));
    note("savetext nowhere", LmText_savetext(svc_, ev_, "/nonexistent/dir/x.txt"));
  }

 private:
  SOMObject* svc_;
  Environment* ev_;
  bool remote_;
};

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  return all;
}

TEST_F(LumoTest, EveryCallOfTheClientAnswersAsInProcess) {
  const std::string localText = root_ + "/saved-local.txt",
                    remoteText = root_ + "/saved-remote.txt";
  // Each run saves over the file it loaded, so each needs its own copy; with a shared file the
  // second run would start from the changes of the first.
  std::filesystem::copy_file(text_, localText);
  std::filesystem::copy_file(text_, remoteText);
  SOMObject* local = somNew(LmServiceNewClass(0, 0));
  Transcript expected(local, &ev_, false);
  expected.run(localText);
  somFree(local);

  SOMObject* svc = newService();
  ASSERT_NE(svc, nullptr);
  Transcript got(svc, &ev_, true);
  got.run(remoteText);
  EXPECT_EQ(joined(got.lines), joined(expected.lines));
  // Two runs that fail in the same way would still be equal, so a few answers are also checked
  // against fixed text.
  for (const char* want : {"lnrs = 0 1 2 3", "line 1 line = [second line]", "users = anna bob",
                           "inserted lock = [bob]", "changed line = [changed by anna]"})
    EXPECT_NE(joined(got.lines).find(want), std::string::npos) << want;
  // Any value of the variable, even an empty one, turns the printing on.
  if (std::getenv("SOMD_SHOW_TRANSCRIPT")) std::fputs(joined(got.lines).c_str(), stderr);
  EXPECT_EQ(fileText(remoteText), fileText(localText));
  EXPECT_NE(fileText(remoteText).find("changed by anna"), std::string::npos);

  // A second client process reaches the object through its reference string and sees the
  // changes, the users and the events.
  char* ref = SOMD_ORBObject->object_to_string(&ev_, svc);
  auto [out, status] = run(binDir() + "/somd_test_client", {"lm-read", ref, "0"});
  SOMFree(ref);
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("[changed by anna] []"), std::string::npos) << out;
  EXPECT_NE(out.find("[new line] []"), std::string::npos) << out;
  EXPECT_NE(out.find("user anna\n"), std::string::npos) << out;
  // bob left the session during the run and anna did not, so only anna may still be listed.
  EXPECT_EQ(out.find("user bob\n"), std::string::npos) << out;
  EXPECT_NE(out.find("eventcnt "), std::string::npos) << out;
  EXPECT_EQ(out.find("exception"), std::string::npos) << out;
  SOMD_ObjectMgr->somdDestroyObject(&ev_, svc);
  EXPECT_EQ(takeException(), "");
}

// Opening a text the client's way (getText, then get_lmline and the line's getters) costs one
// message per line: the line's values come with it.
TEST_F(LumoTest, OpeningATextSendsOneMessagePerLine) {
  SOMObject* svc = newService();
  ASSERT_NE(svc, nullptr);
  // The text is loaded before the log starts, so this message is not in the count below.
  ASSERT_EQ(LmText_loadtext(svc, &ev_, text_.c_str()), 4);
  std::vector<std::string> lines;
  std::string log = orbLog([&] {
    somSeqLong lnrs{};
    LmText_getText(svc, &ev_, &lnrs);
    for (uint32_t i = 0; i < lnrs._length; ++i) {
      LmLine* l = nullptr;
      LmService_get_lmline(svc, &ev_, lnrs._buffer[i], &l, "anna");
      // The getters have to run before the next get_lmline: the values that came with a line
      // answer only until the next remote call.
      char* text = LmLine_get_line(l, &ev_);
      char* lock = LmLine_get_lock(l, &ev_);
      lines.push_back(std::to_string(LmLine_get_lnr(l, &ev_)) + " " +
                      std::to_string(LmLine_get_vnr(l, &ev_)) + " [" + text + "] [" + lock + "]");
      SOMFree(text);
      SOMFree(lock);
    }
    SOMFree(lnrs._buffer);
  });
  // One getText and four get_lmline calls. If the four getters asked the server for each line, 16
  // more messages would make it 21.
  EXPECT_EQ(count(log, "sendChunk: to "), 1 + 4) << log;
  // Line numbers count from 1, while the ids that getText hands out for this text count from 0.
  EXPECT_EQ(lines, (std::vector<std::string>{"1 0 [first line] []", "2 0 [second line] []",
                                             "3 0 [] []", "4 0 [fourth line] []"}));
  EXPECT_EQ(takeException(), "");
  SOMD_ObjectMgr->somdDestroyObject(&ev_, svc);
}

TEST_F(LumoTest, DestroyEndsTheServiceAndItsLinesReleaseLeavesIt) {
  SOMObject* svc = newService();
  ASSERT_NE(svc, nullptr);
  ASSERT_EQ(LmText_loadtext(svc, &ev_, text_.c_str()), 4);
  char* s = SOMD_ORBObject->object_to_string(&ev_, svc);
  std::string ref = s;
  SOMFree(s);

  // Releasing a proxy leaves the object to the others.
  SOMObject* other = SOMD_ORBObject->string_to_object(&ev_, ref.c_str());
  SOMD_ObjectMgr->somdReleaseObject(&ev_, other);
  // The same string must still lead to a working object, which the calls below confirm.
  other = SOMD_ORBObject->string_to_object(&ev_, ref.c_str());
  LmLine* line = nullptr;
  somSeqLong lnrs{};
  ASSERT_EQ(LmText_getText(other, &ev_, &lnrs), 0);
  ASSERT_EQ(lnrs._length, 4u);
  // The line is fetched while the service lives, so that a proxy of it is at hand after the
  // destruction.
  ASSERT_EQ(LmService_get_lmline(other, &ev_, lnrs._buffer[0], &line, "anna"), 0);
  SOMFree(lnrs._buffer);
  EXPECT_EQ(takeException(), "");

  SOMD_ObjectMgr->somdDestroyObject(&ev_, svc);
  EXPECT_EQ(takeException(), "");
  somLong nLines = 0, count = 0;
  LmService_getinfo(other, &ev_, &nLines, &count, "anna");
  EXPECT_EQ(takeException(), "OBJECT_NOT_EXIST");
  // Other remote calls have been made since the line arrived, so this getter asks the server
  // instead of using the values that came with it.
  LmLine_get_vnr(line, &ev_);  // its lines died with it
  EXPECT_EQ(takeException(), "OBJECT_NOT_EXIST");
  auto [out, status] = run(binDir() + "/somd_test_client", {"lm-read", ref, "0"});
  // Only the first output line is compared; without a newline, find gives npos and substr takes
  // the whole output.
  EXPECT_EQ(out.substr(0, out.find('\n')), "exception OBJECT_NOT_EXIST");
  SOMD_ObjectMgr->somdReleaseObject(&ev_, other);
}

// A text of more lines than 2 MiB of line ids, and a line longer than 2 MiB, travel whole.
TEST_F(LumoTest, LargeTextsAndLinesAreReadWhole) {
  // The layer is restarted around the new setting, before any server runs. The registration made
  // in SetUp stays in the repository and need not be repeated.
  SOMD_Uninit(&ev_);
  setenv("LUMO_SOMD_CALL_TIMEOUT_MS", "30000", 1);  // loading is slow under the sanitizers
  start();
  // At 4 bytes each, 600000 ids take 2400000 bytes, more than the 2097152 of 2 MiB.
  const int kLines = 600000;
  {
    // The inner block closes the stream, so the whole text is in the file before the server loads
    // it.
    std::ofstream out(text_, std::ios::trunc);
    for (int i = 0; i < kLines; ++i) out << i % 10 << "\n";
  }
  SOMObject* svc = newService();
  ASSERT_NE(svc, nullptr);
  ASSERT_EQ(LmText_loadtext(svc, &ev_, text_.c_str()), kLines);
  somSeqLong lnrs{};
  EXPECT_EQ(LmText_getText(svc, &ev_, &lnrs), 0);
  EXPECT_EQ(lnrs._length, static_cast<uint32_t>(kLines));
  SOMFree(lnrs._buffer);
  EXPECT_EQ(takeException(), "");

  const std::string longLine(3 * 1024 * 1024, 'w');
  // Ids count from 0, so the last line is 599999.
  ASSERT_EQ(LmService_put_lmline(svc, &ev_, kLines - 1, longLine.c_str(), 1, "anna"), 0);
  LmLine* line = nullptr;
  ASSERT_EQ(LmService_get_lmline(svc, &ev_, kLines - 1, &line, "anna"), 0);
  char* text = LmLine_get_line(line, &ev_);
  EXPECT_EQ(std::string(text != nullptr ? text : ""), longLine);
  SOMFree(text);
  EXPECT_EQ(takeException(), "");
  SOMD_ObjectMgr->somdDestroyObject(&ev_, svc);
  EXPECT_EQ(takeException(), "");
}

// A sequence argument that continues into a fragment which breaks the 8-byte rule is taken whole.
TEST_F(LumoTest, ALongSequenceInFragmentsIsTakenWhole) {
  SOMObject* svc = newService();
  ASSERT_NE(svc, nullptr);
  char* ref = SOMD_ORBObject->object_to_string(&ev_, svc);
  std::optional<IiopProfile> prof = parseIor(ref);
  SOMFree(ref);
  ASSERT_TRUE(prof);
  // 30000 ids of 4 bytes and the 4-byte count make 120004 bytes, too many for a first piece of
  // 65536.
  const uint32_t kIds = 30000;
  giop::Connection conn(*prof);
  // With the 12-byte GIOP header the first message ends at byte 65548, which is 4 past a multiple
  // of 8.
  ASSERT_TRUE(conn.send(giop::request(
      1, prof->key, "_set_seqLNr",
      [&](CdrWriter& w) {
        w.ulong(kIds);
        for (uint32_t i = 0; i < kIds; ++i) w.ulong(i);
      },
      65536, 65536)));
  auto reply = conn.reply(10000);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->first, 0u) << reply->second;
  // Read back through the proxy, so the check covers what the server stored. The last id lies
  // beyond the first piece and is right only if the continuation was joined correctly.
  somSeqLong ids = LmText_get_seqLNr(svc, &ev_);
  ASSERT_EQ(ids._length, kIds);
  EXPECT_EQ(ids._buffer[kIds - 1], static_cast<somLong>(kIds - 1));
  SOMFree(ids._buffer);
  EXPECT_EQ(takeException(), "");
  SOMD_ObjectMgr->somdDestroyObject(&ev_, svc);
}

}  // namespace
