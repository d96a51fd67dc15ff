// The session's users and the event list.
#include "fixture.h"

namespace lmtest {
namespace {

using SessionTest = ServiceTest;
using Events = std::vector<somLong>;
using Names = std::vector<std::string>;

TEST_F(SessionTest, FreshService) {
  // Starting from -1 shows that the zeros below were written by the call.
  somLong nLines = -1, count = -1;
  EXPECT_EQ(LmService_getinfo(svc, &ev, &nLines, &count, "anna"), 0);
  EXPECT_EQ(nLines, 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(users(), Names{});
  somLong from = 0;
  // Even with nothing to tell, the answer has its two flag slots.
  EXPECT_EQ(events(&from), (Events{EventNone, EventNone}));
  EXPECT_EQ(from, 0);
}

TEST_F(SessionTest, GetinfoCountsLineObjectsAndStartsAfterTheJoin) {
  ASSERT_EQ(load("1\n2\n3\n4\n5"), 5);
  ASSERT_EQ(LmService_joinsession(svc, &ev, "anna"), 0);
  somLong nLines = 0, count = 0;
  ASSERT_EQ(LmService_getinfo(svc, &ev, &nLines, &count, "anna"), 0);
  // Only the join is counted: loading five lines left no events behind.
  EXPECT_EQ(count, 1);
  ASSERT_EQ(LmService_del_lmline(svc, &ev, 4, 0, "bert"), 0);
  ASSERT_EQ(LmService_getinfo(svc, &ev, &nLines, &count, "anna"), 0);
  EXPECT_EQ(nLines, 5);  // line objects, hidden ones included
  ASSERT_EQ(LmService_getlock(svc, &ev, 0, 0, "bert"), 0);
  EXPECT_EQ(events(&count), (Events{EventNone, EventNone, 0}));
  EXPECT_EQ(count, 3);
}

TEST_F(SessionTest, AnswerGathersFlagsAndKeepsLineEventsInOrder) {
  ASSERT_EQ(load("a\nb\nc\nd\ne\nf\ng\nh"), 8);
  somLong count = 0;
  ASSERT_EQ(LmService_joinsession(svc, &ev, "anna"), 0);
  ASSERT_EQ(LmService_getlock(svc, &ev, 7, 0, "anna"), 0);
  ASSERT_EQ(LmService_del_lmline(svc, &ev, 5, 0, "anna"), 0);
  ASSERT_EQ(LmService_put_lmline(svc, &ev, 7, "x", 0, "anna"), 0);
  ASSERT_EQ(LmService_rellock(svc, &ev, 3, "anna"), 0);
  somSeqLong answer{42, 0, nullptr};
  ASSERT_EQ(LmService_getevents(svc, &ev, &count, &answer, "anna"), 0);
  EXPECT_EQ(answer._maximum, 42u);  // the caller's capacity word is left alone
  EXPECT_EQ(Events(answer._buffer, answer._buffer + answer._length),
            (Events{EventUsersChanged, EventStructureChanged, 7, 7, 3}));
  EXPECT_EQ(count, 5);
  // The service allocated this buffer for the answer, and the caller has to release it.
  SOMFree(answer._buffer);
  EXPECT_EQ(events(&count), (Events{EventNone, EventNone}));
  EXPECT_EQ(count, 5);

  LmLine* l = nullptr;
  ASSERT_EQ(LmService_ins_lmline(svc, &ev, 0, &l, "anna"), 8);
  // One insertion records two events, the structure change and the new line's id.
  EXPECT_EQ(events(&count), (Events{EventNone, EventStructureChanged, 8}));
}

TEST_F(SessionTest, CountsOutsideTheListAnswerAsTheNearestEnd) {
  ASSERT_EQ(load("a\nb"), 2);
  ASSERT_EQ(LmService_joinsession(svc, &ev, "anna"), 0);
  ASSERT_EQ(LmService_getlock(svc, &ev, 1, 0, "anna"), 0);
  // Two events exist, so starts below 0 read both and starts of 2 or more read none. The count
  // comes back as 2 in each case, which brings a caller with a wild value back in step.
  const struct {
    somLong from;
    Events answer;
  } cases[] = {
      {-1, {EventUsersChanged, EventNone, 1}},
      {-2147483647 - 1, {EventUsersChanged, EventNone, 1}},
      {0, {EventUsersChanged, EventNone, 1}},
      {2, {EventNone, EventNone}},
      {3, {EventNone, EventNone}},
      {2147483647, {EventNone, EventNone}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    somLong count = c.from;
    EXPECT_EQ(events(&count), c.answer);
    EXPECT_EQ(count, 2);
  }
}

TEST_F(SessionTest, JoinAndLeave) {
  ASSERT_EQ(LmService_joinsession(svc, &ev, "anna"), 0);
  ASSERT_EQ(LmService_joinsession(svc, &ev, "bert"), 0);
  ASSERT_EQ(LmService_joinsession(svc, &ev, "anna"), 0);
  // Joining twice gives two entries, and each needs its own leave.
  EXPECT_EQ(users(), (Names{"anna", "bert", "anna"}));
  EXPECT_EQ(LmService_get_eventcnt(svc, &ev), 3);

  // Names are compared with case, and a null name matches none of these users. Neither refusal
  // records an event, so the count stays at 3.
  EXPECT_EQ(LmService_leavesession(svc, &ev, "Anna"), ResultNoSuchUser);
  EXPECT_EQ(LmService_leavesession(svc, &ev, nullptr), ResultNoSuchUser);
  EXPECT_EQ(LmService_get_eventcnt(svc, &ev), 3);
  EXPECT_EQ(LmService_leavesession(svc, &ev, "anna"), 0);
  // The first of the two entries was removed, which leaves bert in front.
  EXPECT_EQ(users(), (Names{"bert", "anna"}));
  EXPECT_EQ(LmService_leavesession(svc, &ev, "anna"), 0);
  EXPECT_EQ(LmService_leavesession(svc, &ev, "bert"), 0);
  EXPECT_EQ(users(), Names{});
  EXPECT_EQ(LmService_leavesession(svc, &ev, "bert"), ResultNoSuchUser);
  somLong count = 3;
  // Three joins and three leaves make six events. Reading from 3 covers the three leaves, which
  // collapse into a single flag.
  EXPECT_EQ(events(&count), (Events{EventUsersChanged, EventNone}));
  EXPECT_EQ(count, 6);

  ASSERT_EQ(LmService_joinsession(svc, &ev, nullptr), 0);
  // A null name is accepted on joining and stored as an empty string.
  EXPECT_EQ(users(), Names{""});
}

}  // namespace
}  // namespace lmtest
