// The layer across real processes, with the toy class library: a real server started by the
// object manager, second client processes, and faults (killed servers, hung calls, bad input).
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <omniORB4/CORBA.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <functional>

#include "giop.h"
#include "ior.h"
#include "somd_attributes.h"
#include "somd_fixture.h"
#include "toy.h"

namespace {

class ToyTest : public SomdFixture {
 protected:
  void SetUp() override {
    SomdFixture::SetUp();
    setenv("SOMD_TOY_LOG", (root_ + "/toy.log").c_str(), 1);
    start();
    implId_ = registerImpl("SomdToy", {"ToyItem", "ToyBase", "ToyBox"});
    ToyBoxNewClass(0, 0);
    ToyItemNewClass(0, 0);
  }

  SOMObject* newBox() {
    SOMObject* box = SOMD_ObjectMgr->somdNewObject(&ev_, "ToyBox", nullptr);
    EXPECT_EQ(ev_._major, NO_EXCEPTION) << somExceptionId(&ev_);
    noteServers();
    return box;
  }

  std::string referenceOf(SOMObject* obj) {
    char* s = SOMD_ORBObject->object_to_string(&ev_, obj);
    std::string ref = s != nullptr ? s : "";
    SOMFree(s);
    return ref;
  }

  std::string label(SOMObject* box) {
    char* s = ToyBase_get_label(box, &ev_);
    std::string l = s != nullptr ? s : "";
    SOMFree(s);
    return l;
  }

  std::string toyLog() {
    std::ifstream in(root_ + "/toy.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Starts the layer again with another idle time for the servers it starts.
  void restartWithIdleSeconds(const char* seconds) {
    SOMD_Uninit(&ev_);
    setenv("LUMO_SOMD_IDLE_SECONDS", seconds, 1);
    start();
  }

  std::pair<std::string, int> client(std::vector<std::string> args) {
    return run(binDir() + "/somd_test_client", args);
  }

  // Opens the FIFO for writing as soon as a reader has it open, and closes it again; false when
  // no reader came within `ms`.
  static bool releaseFifo(const std::string& fifo, int ms) {
    return waitUntil(
        [&] {
          int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
          if (fd >= 0) close(fd);
          return fd >= 0;
        },
        ms);
  }

  std::string implId_;
};

bool localSocketOn() {
  const char* v = std::getenv("LUMO_SOMD_LOCAL_SOCKET");
  return v == nullptr || std::string(v) != "0";
}

// The first call on a reference that has just arrived is the only message the client sends:
// no existence probe goes before it.
TEST_F(ToyTest, TheFirstCallOnANewReferenceSendsOneMessage) {
  SOMObject* box = newBox();
  ASSERT_NE(box, nullptr);
  for (somLong n : {3, 4}) {
    SOMObject* item = nullptr;
    ASSERT_EQ(ToyBox_item(box, &ev_, n, &item), 0);
    std::string log = orbLog([&] { ToyItem_set_text(item, &ev_, "changed"); });
    EXPECT_EQ(count(log, "sendChunk: to "), 1) << log;
  }
  EXPECT_EQ(takeException(), "");
  SOMD_ObjectMgr->somdReleaseObject(&ev_, box);
}

// An object handed out arrives with its attribute values, and its getters answer from them
// without a message until the client's next remote call of any kind; from then on they ask the
// server, and see what another client changed in between.
TEST_F(ToyTest, GettersAnswerFromTheHandOutUntilTheNextRemoteCall) {
  SOMObject* box = newBox();
  SOMObject* other = newBox();
  ASSERT_NE(box, nullptr);
  ASSERT_NE(other, nullptr);
  const std::string ref = referenceOf(box);
  auto text = [&](SOMObject* item) {
    char* s = ToyItem_get_text(item, &ev_);
    std::string t = s != nullptr ? s : "";
    SOMFree(s);
    return t;
  };
  struct Case {
    const char* call;
    std::function<void()> make;
  } cases[] = {
      {"a call on the object that handed it out", [&] { ToyBox_pid(box, &ev_); }},
      {"a call on another object", [&] { label(other); }},
      {"a call that hands out another object",
       [&] {
         SOMObject* item = nullptr;
         ToyBox_item(box, &ev_, 99, &item);
       }},
      {"a creation", [&] { SOMD_ObjectMgr->somdDestroyObject(&ev_, newBox()); }},
  };
  somLong n = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    SOMObject* item = nullptr;
    ASSERT_EQ(ToyBox_item(box, &ev_, ++n, &item), 0);
    std::string asked = orbLog([&] {
      EXPECT_EQ(ToyItem_get_n(item, &ev_), n);
      EXPECT_EQ(text(item), "item " + std::to_string(n));
    });
    EXPECT_EQ(count(asked, "sendChunk: to "), 0) << asked;
    const std::string changed = "changed " + std::to_string(n);
    ASSERT_EQ(client({"toy-set-text", ref, std::to_string(n), changed}),
              std::make_pair(std::string("ok\n"), 0));
    EXPECT_EQ(text(item), "item " + std::to_string(n));  // as the server answered
    c.make();
    asked = orbLog([&] { EXPECT_EQ(text(item), changed); });
    EXPECT_EQ(count(asked, "sendChunk: to "), 1) << asked;
    EXPECT_EQ(text(item), changed);
  }
  EXPECT_EQ(takeException(), "");
  SOMD_ObjectMgr->somdReleaseObject(&ev_, box);
  SOMD_ObjectMgr->somdReleaseObject(&ev_, other);
}

// A client on the server's host calls over the server's Unix-domain socket, in a folder only the
// user can enter, unless the setting turns it off; without the socket it falls back to TCP. A
// socket that a killed server left behind does not keep the next server from listening there.
TEST_F(ToyTest, ClientsOnTheHostUseTheLocalSocketAndFallBackToTcp) {
  const std::string socketPath = repo() + "/servers/" + implId_ + ".sock";
  const std::string via =
      localSocketOn() ? "sendChunk: to giop:unix:" + socketPath : "sendChunk: to giop:tcp:";
  for (int server = 0; server < 2; ++server) {
    SOMObject* box = newBox();
    ASSERT_NE(box, nullptr);
    ToyBase_set_label(box, &ev_, "reached");
    std::string log = orbLog([&] { ToyBase_set_label(box, &ev_, "reached"); });
    EXPECT_NE(log.find(via), std::string::npos) << "server " << server << ":\n" << log;
    struct stat st {};
    EXPECT_EQ(lstat(socketPath.c_str(), &st) == 0 && S_ISSOCK(st.st_mode), localSocketOn());
    ASSERT_EQ(stat((repo() + "/servers").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
    if (server == 0) {
      pid_t pid = ToyBox_pid(box, &ev_);
      kill(pid, SIGKILL);
      ASSERT_TRUE(waitGone(pid, 5000));
      SOMD_ObjectMgr->somdReleaseObject(&ev_, box);
      continue;
    }
    std::string ref = referenceOf(box);
    unlink(socketPath.c_str());
    EXPECT_EQ(client({"toy-label", ref}), std::make_pair(std::string("reached\n"), 0));
    SOMD_ObjectMgr->somdReleaseObject(&ev_, box);
  }
  EXPECT_EQ(takeException(), "");
}

// Without a socket path short enough for a socket address the server listens on TCP alone.
TEST_F(ToyTest, AServerWithoutALocalSocketPathListensOnTcpAlone) {
  SOMD_Uninit(&ev_);
  std::string deep = root_ + "/" + std::string(60, 'd') + "/" + std::string(60, 'e');
  setenv("LUMO_SOMD_REPOSITORY", deep.c_str(), 1);
  start();
  registerImpl("SomdToy", {"ToyBox"});
  SOMObject* box = SOMD_ObjectMgr->somdNewObject(&ev_, "ToyBox", nullptr);
  ASSERT_NE(box, nullptr) << takeException();
  for (pid_t pid : SomdFixture::serverPidsIn(deep)) seen_.push_back(pid);
  std::string log = orbLog([&] { ToyBase_set_label(box, &ev_, "over tcp"); });
  EXPECT_NE(log.find("sendChunk: to giop:tcp:"), std::string::npos) << log;
  EXPECT_EQ(label(box), "over tcp");
  SOMD_ObjectMgr->somdDestroyObject(&ev_, box);
  EXPECT_EQ(takeException(), "");
}

// Requests on one object run one at a time, requests on different objects side by side. Each
// hold blocks in the server until the test releases its FIFO and answers how many holds were
// running on its box when it began. The second request on the first box is released only once
// the server's ORB has read it, so that a server that let it run at once would show it.
TEST_F(ToyTest, RequestsOnOneObjectNeverOverlapAndOnDifferentObjectsDo) {
  setenv("LUMO_SOMD_ORB_OPTIONS", "-ORBtraceLevel 25", 1);  // only the server, started next
  SOMObject* first = newBox();
  SOMObject* second = newBox();
  unsetenv("LUMO_SOMD_ORB_OPTIONS");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  struct Hold {
    SOMObject* box;
    std::string fifo;
    pid_t pid = -1;
    int out = -1;
  };
  std::vector<Hold> holds = {{first, root_ + "/a"}, {first, root_ + "/b"}, {second, root_ + "/c"}};
  auto begin = [&](Hold& h) {
    ASSERT_EQ(mkfifo(h.fifo.c_str(), 0600), 0);
    h.pid = spawn(binDir() + "/somd_test_client", {"toy-hold", referenceOf(h.box), h.fifo}, &h.out);
    ASSERT_GT(h.pid, 0);
  };
  auto entered = [&](const Hold& h) {
    return waitUntil([&] { return toyLog().find("enter " + h.fifo + "\n") != std::string::npos; },
                     5000);
  };
  auto requestsRead = [&] { return count(serverLogs(), "inputMessage: from "); };

  begin(holds[0]);
  ASSERT_TRUE(entered(holds[0]));
  const int before = requestsRead();
  begin(holds[1]);
  ASSERT_TRUE(waitUntil([&] { return requestsRead() > before; }, 5000));
  begin(holds[2]);
  EXPECT_TRUE(entered(holds[2])) << "a request on another object waits";
  for (Hold& h : holds) {
    ASSERT_TRUE(releaseFifo(h.fifo, 5000)) << h.fifo << "\n" << toyLog();
    EXPECT_EQ(finish(h.pid, h.out), "0\n") << h.fifo << "\n" << toyLog();
  }
  EXPECT_EQ(toyLog(), "enter " + holds[0].fifo + "\nenter " + holds[2].fifo + "\nenter " +
                          holds[1].fifo + "\n");
  SOMD_ObjectMgr->somdReleaseObject(&ev_, first);
  SOMD_ObjectMgr->somdReleaseObject(&ev_, second);
}

TEST_F(ToyTest, TheRepositoryKeepsEntriesAndAnswersLookups) {
  somSeqObject impls = SOMD_ImplRepObject->find_impldef_by_class(&ev_, "ToyBox");
  ASSERT_EQ(impls._length, 1u);
  EXPECT_STREQ(ImplementationDef__get_impl_id(impls._buffer[0], &ev_), implId_.c_str());
  EXPECT_STREQ(ImplementationDef__get_impl_program(impls._buffer[0], &ev_), "SOMDSVR.EXE");
  EXPECT_STREQ(ImplementationDef__get_impl_server_class(impls._buffer[0], &ev_), "SOMDServer");
  EXPECT_STREQ(ImplementationDef__get_impl_hostname(impls._buffer[0], &ev_), "127.0.0.1");
  somdFreeImplDefs(&impls);
  impls = SOMD_ImplRepObject->find_impldef_by_class(&ev_, "LmService");
  EXPECT_EQ(impls._length, 0u);
  somdFreeImplDefs(&impls);
  EXPECT_EQ(takeException(), "");

  EXPECT_EQ(SOMD_ImplRepObject->find_impldef_by_alias(&ev_, "NoSuchAlias"), nullptr);
  EXPECT_EQ(takeException(), "OBJECT_NOT_EXIST");
  SOMD_ImplRepObject->add_class_to_impldef(&ev_, "999", "ToyBox");
  EXPECT_EQ(takeException(), "BAD_PARAM");

  // A second registration under the same alias is the one found by alias; the entries survive
  // the end of the layer.
  std::string second = registerImpl("SomdToy", {"ToyItem"});
  EXPECT_NE(second, implId_);
  SOMD_Uninit(&ev_);
  start();
  SOMObject* found = SOMD_ImplRepObject->find_impldef_by_alias(&ev_, "SomdToy");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(ImplementationDef__get_impl_id(found, &ev_), second);
  somFree(found);
}

TEST_F(ToyTest, CallsCarryEveryKindOfValue) {
  SOMObject* box = newBox();
  ASSERT_NE(box, nullptr);
  EXPECT_NE(ToyBox_pid(box, &ev_), getpid());  // the body runs in the server
  ToyBase_set_label(box, &ev_, "first box");
  EXPECT_EQ(label(box), "first box");
  somLong total = 5;
  EXPECT_EQ(ToyBase_add(box, &ev_, 7, &total), 12);
  EXPECT_EQ(total, 12);
  ToyBox_set_word(box, &ev_, 0xfedcba98u);
  EXPECT_EQ(ToyBox_get_word(box, &ev_), 0xfedcba98u);

  somSeqLong numbers{99, 99, nullptr};
  EXPECT_EQ(ToyBox_numbers(box, &ev_, 4, &numbers), 4);
  ASSERT_EQ(numbers._length, 4u);
  EXPECT_EQ(numbers._maximum, 4u);  // the caller's own buffer, of that size
  EXPECT_EQ(numbers._buffer[0], 1);
  EXPECT_EQ(numbers._buffer[3], 4);
  SOMFree(numbers._buffer);

  char kim[] = "kim", lee[] = "lee", none[] = "";
  char* given[] = {kim, lee, none};
  somSeqString in{3, 3, given};
  EXPECT_EQ(ToyBox_setNames(box, &ev_, &in), 3);
  somSeqString names{};
  EXPECT_EQ(ToyBox_names(box, &ev_, &names), 3);
  ASSERT_EQ(names._length, 3u);
  EXPECT_STREQ(names._buffer[1], "lee");
  EXPECT_STREQ(names._buffer[2], "");
  for (uint32_t i = 0; i < names._length; ++i) SOMFree(names._buffer[i]);
  SOMFree(names._buffer);
  somSeqString viaGetter = ToyBox_get_names(box, &ev_);
  ASSERT_EQ(viaGetter._length, 3u);
  EXPECT_STREQ(viaGetter._buffer[0], "kim");
  for (uint32_t i = 0; i < viaGetter._length; ++i) SOMFree(viaGetter._buffer[i]);
  SOMFree(viaGetter._buffer);

  // Objects handed out arrive as proxies whose getters go back to the server; the same remote
  // object arrives as the same proxy, and it can travel back in.
  SOMObject* item = nullptr;
  EXPECT_EQ(ToyBox_item(box, &ev_, 3, &item), 0);
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(somIsProxyClass(somObjectClass(item)));
  EXPECT_EQ(ToyItem_get_n(item, &ev_), 3);
  ToyItem_set_text(item, &ev_, "changed");
  SOMObject* again = nullptr;
  EXPECT_EQ(ToyBox_item(box, &ev_, 3, &again), 0);
  EXPECT_EQ(again, item);
  char* text = ToyItem_get_text(again, &ev_);
  EXPECT_STREQ(text, "changed");
  SOMFree(text);
  EXPECT_EQ(ToyBox_nOf(box, &ev_, item), 3);
  EXPECT_EQ(ToyBox_nOf(box, &ev_, nullptr), 0);  // the server takes no nil object
  EXPECT_EQ(takeException(), "BAD_PARAM");
  SOMObject* missing = reinterpret_cast<SOMObject*>(1);
  EXPECT_EQ(ToyBox_item(box, &ev_, kToyItems, &missing), -1);
  EXPECT_EQ(missing, nullptr);

  SOMObject* other = nullptr;
  ToyBox_item(box, &ev_, 5, &other);
  somSeqObject items{};
  EXPECT_EQ(ToyBox_items(box, &ev_, &items), 2);
  ASSERT_EQ(items._length, 2u);
  EXPECT_EQ(items._buffer[0], item);
  EXPECT_EQ(items._buffer[1], other);
  SOMFree(items._buffer);
  EXPECT_EQ(takeException(), "");

  // A local object cannot travel.
  SOMObject* local = somNew(ToyItemNewClass(0, 0));
  EXPECT_EQ(ToyBox_nOf(box, &ev_, local), 0);
  EXPECT_EQ(takeException(), "BAD_PARAM");
  somFree(local);
  SOMD_ObjectMgr->somdDestroyObject(&ev_, box);
  EXPECT_EQ(takeException(), "");
}

// "a b c" for a record of strings from the server, which the record and its strings (copies
// made for this process) are then freed.
std::string joinAndFree(somSeqString s) {
  std::string all;
  for (uint32_t i = 0; i < s._length; ++i) {
    all += (i == 0 ? "" : " ") + std::string(s._buffer[i]);
    SOMFree(s._buffer[i]);
  }
  SOMFree(s._buffer);
  return all;
}

// A body hands out either the object's own storage (held records and strings) or new storage for
// the caller, flagged in its signature. The server frees exactly the second kind once it has
// copied it into the answer: freeing a held record would show in later answers and in the
// server's sanitizer report, keeping a new buffer would show as a leak when the server ends.
TEST_F(ToyTest, TheServerFreesWhatIsTheCallersAndKeepsWhatIsTheObjects) {
  SOMObject* box = newBox();
  ASSERT_NE(box, nullptr);
  ToyBase_set_label(box, &ev_, "kept");
  SOMObject* item = nullptr;
  ToyBox_item(box, &ev_, 2, &item);
  auto strings = [&](somLong (*method)(SOMObject*, Environment*, somSeqString*)) {
    somSeqString s{};
    method(box, &ev_, &s);
    return joinAndFree(s);
  };
  struct Case {
    const char* what;
    std::function<std::string()> call;
    const char* answer;
  } cases[] = {
      {"held record of strings, out", [&] { return strings(&ToyBox_names); }, "ann bob"},
      {"held record of strings, result", [&] { return joinAndFree(ToyBox_get_names(box, &ev_)); },
       "ann bob"},
      {"held string, result", [&] { return label(box); }, "kept"},
      {"new record of numbers",
       [&] {
         somSeqLong s{};
         ToyBox_numbers(box, &ev_, 3, &s);
         std::string all = std::to_string(s._length) + ":";
         if (s._length == 3) all += std::to_string(s._buffer[2]);
         SOMFree(s._buffer);
         return all;
       },
       "3:3"},
      {"new record of held objects",
       [&] {
         somSeqObject s{};
         ToyBox_items(box, &ev_, &s);
         std::string all = std::to_string(s._length) + ":";
         if (s._length == 1) all += std::to_string(ToyItem_get_n(s._buffer[0], &ev_));
         SOMFree(s._buffer);
         return all;
       },
       "1:2"},
      {"new record of new strings", [&] { return strings(&ToyBox_copyNames); }, "ann bob"},
      {"new string, result",
       [&] {
         char* s = ToyBox_describe(box, &ev_);
         std::string d = s != nullptr ? s : "";
         SOMFree(s);
         return d;
       },
       "box kept"},
  };
  for (int round = 0; round < 3; ++round) {
    for (const Case& c : cases) {
      EXPECT_EQ(c.call(), c.answer) << c.what << ", round " << round;
      EXPECT_EQ(takeException(), "") << c.what;
    }
  }
  pid_t server = ToyBox_pid(box, &ev_);
  SOMD_ObjectMgr->somdDestroyObject(&ev_, box);
  kill(server, SIGTERM);
  ASSERT_TRUE(waitGone(server, 20000));
  std::string logs = serverLogs();
  for (const char* report : {"LeakSanitizer", "double-free", "use-after-free"})
    EXPECT_EQ(logs.find(report), std::string::npos) << report << " in\n" << logs;
}

TEST_F(ToyTest, ReferenceStringsReachTheSameObjectFromAnotherProcess) {
  SOMObject* box = newBox();
  ASSERT_NE(box, nullptr);
  ToyBase_set_label(box, &ev_, "shared");
  std::string ref = referenceOf(box);
  EXPECT_EQ(ref.rfind("IOR:", 0), 0u);
  auto [out, status] = client({"toy-label", ref});
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "shared\n");

  // A later client on the machine finds the running server.
  auto [made, st2] = client({"toy-new"});
  EXPECT_EQ(made.substr(0, made.find('\n')), std::to_string(ToyBox_pid(box, &ev_)));

  SOMObject* same = SOMD_ORBObject->string_to_object(&ev_, ref.c_str());
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(label(same), "shared");
  SOMD_ObjectMgr->somdReleaseObject(&ev_, same);  // the object lives on
  EXPECT_EQ(label(box), "shared");
  EXPECT_EQ(toyLog(), "");
  SOMD_ObjectMgr->somdReleaseObject(&ev_, box);
  EXPECT_EQ(takeException(), "");
}

TEST_F(ToyTest, StringsThatAreNoReferencesFailInTheConversion) {
  for (const char* bad : {"NO", "", "IOR:", "IOR:0102zz", "IOR:000000000000000100000000",
                          "corbaloc::127.0.0.1:1/x y"}) {
    EXPECT_EQ(SOMD_ORBObject->string_to_object(&ev_, bad), nullptr) << bad;
    EXPECT_EQ(ev_._major, SYSTEM_EXCEPTION) << bad;
    EXPECT_NE(takeException(), "") << bad;
  }
}

TEST_F(ToyTest, DestroyEndsTheObjectInTheServer) {
  SOMObject* box = newBox();
  ASSERT_NE(box, nullptr);
  ToyBase_set_label(box, &ev_, "doomed");
  SOMObject* item = nullptr;
  ToyBox_item(box, &ev_, 1, &item);
  std::string ref = referenceOf(box);
  SOMObject* second = SOMD_ORBObject->string_to_object(&ev_, ref.c_str());
  SOMObject* itemThroughSecond = nullptr;
  ToyBox_item(second, &ev_, 1, &itemThroughSecond);
  SOMD_ObjectMgr->somdDestroyObject(&ev_, box);
  EXPECT_EQ(takeException(), "");
  EXPECT_EQ(toyLog(), "uninit doomed\n");  // its somUninit ran in the server

  // Later calls on the object, and on the objects it handed out, fail; the server goes on.
  EXPECT_EQ(label(second), "");
  EXPECT_EQ(takeException(), "OBJECT_NOT_EXIST");
  EXPECT_EQ(ToyItem_get_n(itemThroughSecond, &ev_), 0);
  EXPECT_EQ(takeException(), "OBJECT_NOT_EXIST");
  SOMD_ObjectMgr->somdDestroyObject(&ev_, second);
  EXPECT_EQ(takeException(), "OBJECT_NOT_EXIST");
  SOMObject* fresh = newBox();
  EXPECT_EQ(label(fresh), "");
  EXPECT_EQ(takeException(), "");
  SOMD_ObjectMgr->somdReleaseObject(&ev_, fresh);
}

TEST_F(ToyTest, AKilledServerGivesAnExceptionAndTheNextCreationStartsAnother) {
  SOMObject* box = newBox();
  ASSERT_NE(box, nullptr);
  pid_t first = ToyBox_pid(box, &ev_);
  std::string ref = referenceOf(box);
  kill(first, SIGKILL);
  ASSERT_TRUE(waitGone(first, 5000));
  ToyBase_get_label(box, &ev_);
  std::string id = takeException();
  EXPECT_TRUE(id == "COMM_FAILURE" || id == "TRANSIENT") << id;
  ToyBase_get_label(box, &ev_);
  EXPECT_EQ(takeException(), "TRANSIENT");
  // A reference string whose server is gone converts, and its first call fails.
  SOMObject* stale = SOMD_ORBObject->string_to_object(&ev_, ref.c_str());
  ASSERT_NE(stale, nullptr);
  ToyBase_get_label(stale, &ev_);
  EXPECT_EQ(takeException(), "TRANSIENT");

  // The record of the dead server is still there; the next creation starts a new server.
  EXPECT_EQ(serverPids(), std::vector<pid_t>{first});
  SOMObject* next = newBox();
  ASSERT_NE(next, nullptr);
  EXPECT_NE(ToyBox_pid(next, &ev_), first);
  EXPECT_EQ(takeException(), "");
  SOMD_ObjectMgr->somdReleaseObject(&ev_, box);
  SOMD_ObjectMgr->somdReleaseObject(&ev_, stale);
  SOMD_ObjectMgr->somdReleaseObject(&ev_, next);
}

TEST_F(ToyTest, ACallThatOutlastsTheTimeoutEndsWithTIMEOUT) {
  SOMObject* box = newBox();
  ASSERT_NE(box, nullptr);
  auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(ToyBox_sleep(box, &ev_, 4000), 0);
  EXPECT_EQ(takeException(), "TIMEOUT");
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(3900));
  // The server finishes the call (a second later) and then serves the next one.
  EXPECT_EQ(ToyBox_sleep(box, &ev_, 1), 1);
  EXPECT_EQ(takeException(), "");
  SOMD_ObjectMgr->somdReleaseObject(&ev_, box);
}

// Sends raw bytes to the server's port and closes the connection.
void sendRaw(const IiopProfile& p, const std::string& bytes) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(p.port);
  inet_pton(AF_INET, p.host.c_str(), &a.sin_addr);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  usleep(50 * 1000);
  close(fd);
}

TEST_F(ToyTest, BadRequestsGetExceptionsAndTheServerServesOn) {
  SOMObject* box = newBox();
  ASSERT_NE(box, nullptr);
  ToyBase_set_label(box, &ev_, "survivor");
  std::string ref = referenceOf(box);
  std::optional<IiopProfile> prof = parseIor(ref);
  ASSERT_TRUE(prof);

  CORBA::ORB_var orb = CORBA::ORB_init(*std::make_unique<int>(0), nullptr, "omniORB4");
  CORBA::Object_var obj = orb->string_to_object(ref.c_str());
  // Requests that do not fit the signatures, built by hand as any CORBA client could.
  struct Case {
    const char* what;
    const char* op;
    int longs;  // in longs to send
    bool stringArg;
  } cases[] = {
      {"unknown operation", "noSuchOperation", 0, false},
      {"an operation the class does not have", "_get_n", 0, false},
      {"too few arguments", "add", 1, false},
      {"wrong argument type", "sleep", 0, true},
      {"a runtime method that is not an operation", "somInit", 0, false},
  };
  for (const Case& c : cases) {
    CORBA::Request_var r = obj->_request(c.op);
    for (int i = 0; i < c.longs; ++i) r->add_in_arg() <<= CORBA::Long(1);
    if (c.stringArg) r->add_in_arg() <<= "x";
    r->set_return_type(CORBA::_tc_long);
    try {
      r->invoke();
    } catch (const CORBA::SystemException&) {
      continue;
    }
    EXPECT_NE(r->env()->exception(), nullptr) << c.what;
  }
  // An object id that names no hosted object.
  std::string key = prof->key.substr(0, prof->key.rfind('.') + 1) + "99999";
  std::string loc = "corbaloc::" + prof->host + ":" + std::to_string(prof->port) + "/";
  for (unsigned char ch : key) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%%%02x", ch);
    loc += hex;
  }
  CORBA::Object_var unknown = orb->string_to_object(loc.c_str());
  CORBA::Request_var r = unknown->_request("_get_label");
  r->set_return_type(CORBA::_tc_string);
  r->invoke();
  ASSERT_NE(r->env()->exception(), nullptr);
  EXPECT_STREQ(r->env()->exception()->_name(), "OBJECT_NOT_EXIST");

  // Garbage, a truncated GIOP header, and a request header that lies about its size.
  sendRaw(*prof, "this is not GIOP at all\r\n\r\n");
  sendRaw(*prof, std::string("GIOP\x01\x02\x01\x00", 8));
  sendRaw(*prof, std::string("GIOP\x01\x02\x01\x00\x7f\xff\xff\xff", 12) + std::string(64, 'x'));

  EXPECT_EQ(label(box), "survivor");
  EXPECT_EQ(takeException(), "");
  SOMD_ObjectMgr->somdReleaseObject(&ev_, box);
}

TEST_F(ToyTest, AClientThatDisconnectsInTheMiddleOfACallLeavesTheServerUp) {
  SOMObject* box = newBox();
  ASSERT_NE(box, nullptr);
  ToyBase_set_label(box, &ev_, "still here");
  int out = -1;
  pid_t pid = spawn(binDir() + "/somd_test_client", {"toy-sleep", referenceOf(box), "1500"}, &out);
  ASSERT_GT(pid, 0);
  char line[16] = {};
  ASSERT_EQ(read(out, line, 8), 8);
  EXPECT_STREQ(line, "started\n");
  usleep(300 * 1000);  // the call is running in the server now
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(out);
  EXPECT_EQ(label(box), "still here");
  EXPECT_EQ(takeException(), "");
  SOMD_ObjectMgr->somdReleaseObject(&ev_, box);
}

TEST_F(ToyTest, OnlyTheGenericServerIsEverStartedFromAnEntry) {
  SOMD_Uninit(&ev_);
  std::filesystem::remove_all(repo());
  start();
  registerImpl("SomdToy", {"ToyBox"}, "/bin/sh");
  EXPECT_EQ(SOMD_ObjectMgr->somdNewObject(&ev_, "ToyBox", nullptr), nullptr);
  EXPECT_EQ(takeException(), "NO_PERMISSION");
  EXPECT_TRUE(serverPids().empty());
  EXPECT_EQ(SOMD_ObjectMgr->somdNewObject(&ev_, "NoSuchClass", nullptr), nullptr);
  EXPECT_EQ(takeException(), "NO_IMPLEMENT");
}

TEST_F(ToyTest, AServerEndsWhenIdleAndOnSIGTERM) {
  restartWithIdleSeconds("1");
  SOMObject* box = newBox();
  ASSERT_NE(box, nullptr);
  pid_t first = ToyBox_pid(box, &ev_);
  usleep(1500 * 1000);
  EXPECT_TRUE(alive(first));  // it holds an object
  SOMD_ObjectMgr->somdDestroyObject(&ev_, box);
  EXPECT_TRUE(waitGone(first, 5000));
  EXPECT_TRUE(serverPids().empty());  // it took its record along

  box = newBox();
  ASSERT_NE(box, nullptr);
  pid_t second = ToyBox_pid(box, &ev_);
  EXPECT_NE(second, first);
  ToyBase_set_label(box, &ev_, "at exit");
  kill(second, SIGTERM);
  EXPECT_TRUE(waitGone(second, 5000));
  EXPECT_TRUE(serverPids().empty());
  EXPECT_EQ(toyLog(), "uninit \nuninit at exit\n");  // what it still held was released
  SOMD_ObjectMgr->somdReleaseObject(&ev_, box);
}

// The values that come with a handed-out object come back as they went, and a reply that carries
// only part of them gives none.
TEST(AttributesTest, EncodedValuesComeBackWholeOrNotAtAll) {
  std::vector<somd::HandedOut> sent(2);
  sent[0].slot = 1;
  sent[0].values = {{"_get_lnr", somTypeLong, static_cast<uint32_t>(-7), ""},
                    {"_get_line", somTypeString, 0, std::string("a line\0with a NUL", 17)},
                    {"_get_docname", somTypeWord, 0xfedcba98u, ""}};
  sent[1].values = {{"_get_lock", somTypeString, 0, ""}};
  const std::string bytes = somd::encodeAttributes(sent);
  std::vector<somd::HandedOut> got;
  ASSERT_TRUE(somd::decodeAttributes(bytes, &got));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].slot, 1);
  EXPECT_EQ(got[1].slot, somd::HandedOut::kResultSlot);
  ASSERT_EQ(got[0].values.size(), 3u);
  EXPECT_EQ(static_cast<somLong>(got[0].values[0].number), -7);
  EXPECT_EQ(got[0].values[1].text, sent[0].values[1].text);
  EXPECT_EQ(got[0].values[2].number, 0xfedcba98u);
  EXPECT_EQ(got[1].values[0].getter, "_get_lock");
  for (size_t n = 0; n < bytes.size(); ++n)
    EXPECT_FALSE(somd::decodeAttributes(bytes.substr(0, n), &got)) << n << " bytes";
  EXPECT_FALSE(somd::decodeAttributes(bytes + "x", &got));
}

TEST(SomdInitTest, AFailedStartMakesEveryOperationReportIt) {
  setenv("LUMO_SOMD_ORB_OPTIONS", "-ORBnoSuchOption 1", 1);
  Environment ev{};
  SOMD_Init(&ev);
  unsetenv("LUMO_SOMD_ORB_OPTIONS");
  ASSERT_EQ(ev._major, SYSTEM_EXCEPTION);
  std::string failure = somExceptionId(&ev);
  somdExceptionFree(&ev);
  EXPECT_EQ(SOMD_ObjectMgr->somdNewObject(&ev, "ToyBox", nullptr), nullptr);
  EXPECT_STREQ(somExceptionId(&ev), failure.c_str());
  somSeqObject none = SOMD_ImplRepObject->find_impldef_by_class(&ev, "ToyBox");
  EXPECT_EQ(none._length, 0u);
  EXPECT_STREQ(somExceptionId(&ev), failure.c_str());
  EXPECT_EQ(SOMD_ORBObject->string_to_object(&ev, "IOR:00"), nullptr);
  EXPECT_STREQ(somExceptionId(&ev), failure.c_str());
  somdExceptionFree(&ev);
  SOMD_Uninit(&ev);
}

// A process that takes an exclusive lock on the file and then stops, as a client stopped while it
// holds a lock of the layer; returns its pid once it has stopped.
pid_t stoppedHolderOf(const std::string& path) {
  pid_t child = fork();
  if (child == 0) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
    raise(SIGSTOP);
    _exit(0);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, WUNTRACED) != child || !WIFSTOPPED(status)) return -1;
  return child;
}

// Every wait for a lock of the layer ends within the call timeout with TIMEOUT.
TEST_F(ToyTest, AStoppedHolderOfALockHoldsUpNoOtherClientForEver) {
  struct Case {
    const char* lock;
    std::function<void()> call;
  } cases[] = {
      {"/servers/1.lock",
       [&] { EXPECT_EQ(SOMD_ObjectMgr->somdNewObject(&ev_, "ToyBox", nullptr), nullptr); }},
      {"/implementations.lock",
       [&] {
         somSeqObject found = SOMD_ImplRepObject->find_impldef_by_class(&ev_, "ToyBox");
         EXPECT_EQ(found._length, 0u);
         somdFreeImplDefs(&found);
       }},
      {"/implementations.lock",
       [&] { SOMD_ImplRepObject->add_class_to_impldef(&ev_, implId_.c_str(), "ToyItem"); }},
  };
  ASSERT_EQ(implId_, "1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lock);
    pid_t holder = stoppedHolderOf(repo() + c.lock);
    ASSERT_GT(holder, 0);
    c.call();
    EXPECT_EQ(takeException(), "TIMEOUT");
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
  }
  SOMObject* box = newBox();
  EXPECT_NE(box, nullptr);
  SOMD_ObjectMgr->somdReleaseObject(&ev_, box);
}

// What a hand-made request to the object key at the profile's port gets: "" when it succeeds,
// else the repository id of the exception; "no reply" when none comes.
std::string answerTo(const IiopProfile& p, const std::string& key, const char* op,
                     const std::function<void(CdrWriter&)>& arguments) {
  giop::Connection conn(p);
  if (!conn.send(giop::request(1, key, op, arguments))) return "no reply";
  auto reply = conn.reply(10000);
  if (!reply) return "no reply";
  return reply->first == 0 ? "" : reply->second;
}

// A reference names its one object: every key has a random part of its own, and the server
// object's key is in the private repository only.
TEST_F(ToyTest, AReferenceGivesItsOneObjectAndNothingElse) {
  SOMObject* box = newBox();
  SOMObject* other = newBox();
  ASSERT_NE(box, nullptr);
  ASSERT_NE(other, nullptr);
  std::optional<IiopProfile> prof = parseIor(referenceOf(box));
  std::optional<IiopProfile> otherProf = parseIor(referenceOf(other));
  ASSERT_TRUE(prof && otherProf);
  EXPECT_EQ(prof->port, otherProf->port);
  const auto none = [](CdrWriter&) {};
  EXPECT_EQ(answerTo(*prof, prof->key, "_get_label", none), "");
  const std::string kNotExist = "IDL:omg.org/CORBA/OBJECT_NOT_EXIST:1.0";
  const std::string prefix = prof->key.substr(0, prof->key.size() - 32);
  ASSERT_EQ(otherProf->key.compare(0, prefix.size(), prefix), 0);
  for (const std::string& guess : {prefix + std::string(32, '0'), prefix + "1", prefix + "2",
                                   prof->key.substr(0, prof->key.size() - 1) + "x"})
    EXPECT_EQ(answerTo(*prof, guess, "_get_label", none), kNotExist) << guess;
  const auto className = [](CdrWriter& w) { w.string("ToyBox"); };
  for (const std::string& guess :
       {prefix.substr(0, prefix.find('\0') + 1) + "SOMDServer:" + implId_,
        prefix + "SOMDServer." + std::string(32, '0')})
    EXPECT_EQ(answerTo(*prof, guess, somd::kCreateOperation, className), kNotExist) << guess;

  // The server object's key, in a record that only the owner can read.
  struct stat st;
  ASSERT_EQ(stat((repo() + "/servers").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
  const std::string recordPath = repo() + "/servers/" + implId_ + ".ref";
  ASSERT_EQ(stat(recordPath.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
  std::optional<std::string> record = somd::readFile(recordPath);
  ASSERT_TRUE(record);
  std::optional<somd::ServerRecord> rec = somd::parseServerRecord(*record);
  ASSERT_TRUE(rec);
  std::optional<IiopProfile> server = parseIor(rec->reference);
  ASSERT_TRUE(server);
  EXPECT_EQ(answerTo(*server, server->key, somd::kCreateOperation, className), "");
  SOMD_ObjectMgr->somdReleaseObject(&ev_, box);
  SOMD_ObjectMgr->somdReleaseObject(&ev_, other);
}

// Requests whose arguments continue into GIOP 1.2 Fragments, also ones that break the rule that
// every fragment but the last ends on a multiple of 8 bytes, are served like any other.
TEST_F(ToyTest, ArgumentsThatContinueIntoFragmentsAreTakenWhole) {
  SOMObject* box = newBox();
  ASSERT_NE(box, nullptr);
  std::optional<IiopProfile> prof = parseIor(referenceOf(box));
  ASSERT_TRUE(prof);
  struct Case {
    const char* what;
    size_t first, fragment;
  } cases[] = {
      {"fragments on multiples of 8", 65524, 65520},
      {"one 64 KiB fragment and then the rest", 65536, 1 << 20},
      {"small fragments of odd sizes", 1001, 1003},
  };
  uint32_t id = 0;
  for (const Case& c : cases) {
    const std::string text(200000, static_cast<char>('a' + id));
    giop::Connection conn(*prof);
    ASSERT_TRUE(conn.send(giop::request(
        ++id, prof->key, "_set_label", [&](CdrWriter& w) { w.string(text); }, c.first, c.fragment)))
        << c.what;
    auto reply = conn.reply(10000);
    ASSERT_TRUE(reply) << c.what;
    EXPECT_EQ(reply->first, 0u) << c.what << " " << reply->second;
    EXPECT_EQ(label(box), text) << c.what;
  }
  EXPECT_EQ(takeException(), "");
  SOMD_ObjectMgr->somdReleaseObject(&ev_, box);
}

// A stopping server ends within a few seconds, also while a body runs on or a client has sent
// only the first part of a request.
TEST_F(ToyTest, AServerEndsWhateverItsRequestsAreDoing) {
  restartWithIdleSeconds("1");

  // SIGTERM while a call sleeps for a minute in the server.
  SOMObject* box = newBox();
  ASSERT_NE(box, nullptr);
  pid_t busy = ToyBox_pid(box, &ev_);
  int out = -1;
  pid_t caller =
      spawn(binDir() + "/somd_test_client", {"toy-sleep", referenceOf(box), "60000"}, &out);
  ASSERT_GT(caller, 0);
  char line[16] = {};
  ASSERT_EQ(read(out, line, 8), 8);
  kill(busy, SIGTERM);
  EXPECT_TRUE(waitGone(busy, 10000));
  kill(caller, SIGKILL);
  waitpid(caller, nullptr, 0);
  close(out);
  SOMD_ObjectMgr->somdReleaseObject(&ev_, box);

  // The idle end while a request to the server object waits for its second fragment.
  box = newBox();
  ASSERT_NE(box, nullptr);
  pid_t stalled = ToyBox_pid(box, &ev_);
  SOMD_ObjectMgr->somdDestroyObject(&ev_, box);
  std::optional<std::string> record = somd::readFile(repo() + "/servers/" + implId_ + ".ref");
  ASSERT_TRUE(record);
  std::optional<somd::ServerRecord> rec = somd::parseServerRecord(*record);
  ASSERT_TRUE(rec);
  std::optional<IiopProfile> prof = parseIor(rec->reference);
  ASSERT_TRUE(prof);
  giop::Connection conn(*prof);
  std::string request = giop::request(
      1, prof->key, somd::kCreateOperation,
      [](CdrWriter& w) { w.string(std::string(100000, 'x')); }, 4096, 4096);
  ASSERT_TRUE(conn.send(request.substr(0, 12 + 4096)));
  EXPECT_TRUE(waitGone(stalled, 10000));
  EXPECT_EQ(takeException(), "");
}

}  // namespace
