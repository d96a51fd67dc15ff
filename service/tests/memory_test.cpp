// Running out of storage: an operation either completes or answers a negative result and leaves
// the text, the event list and the users as they were. Run under the sanitizers, it also shows
// that nothing leaks and nothing is freed twice.
#include <cstdlib>
#include <functional>

#include "fixture.h"

namespace lmtest {
namespace {

// Counts the allocations that may still succeed. With 2, two succeed and the third fails, as do
// all later ones, because the count stays at 0 until a test sets it again.
long allocationsLeft = -1;  // below 0: no failures
// Tells whether an allocation was refused since the flag was last cleared. The loops below stop at
// the first run in which it stays false.
bool failed = false;

bool take() {
  if (allocationsLeft < 0) return true;
  if (allocationsLeft == 0) {
    failed = true;
    return false;
  }
  --allocationsLeft;
  return true;
}
void* failingMalloc(size_t n) { return take() ? std::malloc(n) : nullptr; }
void* failingCalloc(size_t c, size_t n) { return take() ? std::calloc(c, n) : nullptr; }
// A refused call leaves the block at p untouched, as the standard realloc does when it fails.
void* failingRealloc(void* p, size_t n) { return take() ? std::realloc(p, n) : nullptr; }

// Puts an allocator between the service and the C library that can be told to fail after a given
// number of allocations.
class MemoryTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    previous_ = somSetAllocator({&failingMalloc, &failingCalloc, &failingRealloc, &std::free});
  }
  void TearDown() override {
    // Failures are switched off first, in case a test ended early with the countdown still
    // running.
    allocationsLeft = -1;
    somSetAllocator(previous_);
    ServiceTest::TearDown();
  }
  void prepare() {
    somFree(svc);
    svc = somNew(LmServiceClassData.classObject);
    ASSERT_EQ(load("zero\none\ntwo"), 3);
    ASSERT_EQ(LmService_joinsession(svc, &ev, "anna"), 0);
    ASSERT_EQ(LmService_getlock(svc, &ev, 1, 0, "anna"), 0);
  }
  // What the operations can change; a lock holder counts only while its lock time is set.
  std::string state() {
    std::string s;
    for (somLong id : order()) s += std::to_string(id) + " ";
    // Walks the stored line objects and not only the displayed ones, so a line that was hidden or
    // left behind by a failed operation shows up in the string.
    somSeqObject all = LmText_get_seqLines(svc, &ev);
    for (uint32_t id = 0; id < all._length; ++id) {
      LmLine* l = all._buffer[id];
      s +=
          "|" + std::string(LmLine_get_line(l, &ev)) + "," + std::to_string(LmLine_get_vnr(l, &ev));
      if (LmLine_get_ltime(l, &ev) != 0) s += "," + std::string(LmLine_get_lock(l, &ev));
    }
    somSeqLong events = LmService_get_events(svc, &ev);
    s += "|events";
    for (uint32_t i = 0; i < events._length; ++i) s += " " + std::to_string(events._buffer[i]);
    s += "|" + std::to_string(LmService_get_eventcnt(svc, &ev)) + "|users";
    for (const std::string& u : users()) s += " " + u;
    return s;
  }

 private:
  somAllocator previous_{};
};

TEST_F(MemoryTest, OperationsCompleteOrChangeNothing) {
  const struct {
    const char* name;
    std::function<somLong(LmService*, Environment*)> op;
  } ops[] = {
      {"getlock",
       [](LmService* s, Environment* e) { return LmService_getlock(s, e, 0, 0, "bert"); }},
      {"put_lmline",
       [](LmService* s, Environment* e) {
         return LmService_put_lmline(s, e, 1, "new", 2, "anna");
       }},
      {"rellock", [](LmService* s, Environment* e) { return LmService_rellock(s, e, 1, "anna"); }},
      {"ins_lmline",
       [](LmService* s, Environment* e) {
         LmLine* l = nullptr;
         return LmService_ins_lmline(s, e, 0, &l, "anna");
       }},
      {"del_lmline",
       [](LmService* s, Environment* e) { return LmService_del_lmline(s, e, 2, 0, "x"); }},
      {"appendline",
       [](LmService* s, Environment* e) { return LmService_appendline(s, e, 4, 1, "x"); }},
      {"joinsession",
       [](LmService* s, Environment* e) { return LmService_joinsession(s, e, "bert"); }},
      {"leavesession",
       [](LmService* s, Environment* e) { return LmService_leavesession(s, e, "anna"); }},
      {"getevents",
       [](LmService* s, Environment* e) {
         somLong count = 0;
         somSeqLong answer{};
         somLong r = LmService_getevents(s, e, &count, &answer, "anna");
         SOMFree(answer._buffer);
         return r;
       }},
  };
  for (const auto& o : ops) {
    prepare();
    // The run without failures supplies the answer and the state that every completed run below
    // must match.
    const somLong expected = o.op(svc, &ev);
    const std::string after = state();
    // Lets the first, then the second allocation fail, and so on, until the operation gets by
    // without a failure. If it allocates twice, k = 0 and k = 1 fail and k = 2 ends the loop.
    for (long k = 0;; ++k) {
      SCOPED_TRACE(std::string(o.name) + " failing allocation " + std::to_string(k));
      prepare();
      const std::string before = state();
      failed = false;
      allocationsLeft = k;
      const somLong result = o.op(svc, &ev);
      // Must come before state(), which calls the service itself and would run into the same
      // failures.
      allocationsLeft = -1;
      // A refused allocation need not make the operation fail. If it still answers success, it
      // must have done all of its work.
      if (failed && result < 0) {
        EXPECT_EQ(state(), before);
      } else {
        EXPECT_EQ(result, expected);
        EXPECT_EQ(state(), after);
      }
      if (!failed) break;
    }
  }
}

// A text saves to the file it loaded; a save either writes the whole text (with CR LF) or leaves
// the file as it was.
TEST_F(MemoryTest, LoadAndSaveFailCleanly) {
  for (long k = 0;; ++k) {
    SCOPED_TRACE(k);
    // Written anew in each round, because an earlier round may have saved it with CR LF.
    writeBytes(path("in.txt"), "a\nb\nc");
    somFree(svc);
    svc = somNew(LmServiceClassData.classObject);
    failed = false;
    allocationsLeft = k;
    const somLong loaded = LmText_loadtext(svc, &ev, path("in.txt").c_str());
    // The save runs even if the load failed, and both draw on the same countdown, so the failing
    // allocation moves from the load into the save as k grows.
    const somLong saved = LmText_savetext(svc, &ev, path("in.txt").c_str());
    allocationsLeft = -1;
    if (!failed) {
      EXPECT_EQ(loaded, 3);
      EXPECT_EQ(saved, 0);
      EXPECT_EQ(readBytes(path("in.txt")), "a\r\nb\r\nc");
      break;
    }
    EXPECT_TRUE(loaded == 3 || loaded == LoadLineNotAdded) << loaded;
    // The answer of the save decides which content is right: 0 means all three lines with CR LF,
    // anything else the old bytes. A mixture or a shortened file fails either way.
    EXPECT_EQ(readBytes(path("in.txt")), saved == 0 ? "a\r\nb\r\nc" : "a\nb\nc");
  }
}

}  // namespace
}  // namespace lmtest
