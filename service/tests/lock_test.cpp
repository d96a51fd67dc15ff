// Line operations under locks and versions, with the clock moved by the test.
#include "fixture.h"

namespace lmtest {
namespace {

// Starts each test with three lines, ids 0 to 2. `count_` marks how much of the service's event
// list has been looked at, so that a test can check the events of its latest calls alone.
class LockTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    ASSERT_EQ(load("zero\none\ntwo"), 3);
    // Whatever loading recorded lies before this mark and does not turn up in the first
    // recorded().
    count_ = LmService_get_eventcnt(svc, &ev);
  }
  // The line events recorded since the last call.
  std::vector<somLong> recorded() {
    somSeqLong all = LmService_get_events(svc, &ev);
    // The list is read as a whole and cut at the mark: with count_ 4 and a length of 6, the
    // entries 4 and 5 are returned and the mark moves to 6.
    std::vector<somLong> since(all._buffer + count_, all._buffer + all._length);
    count_ = all._length;
    return since;
  }
  somLong ltime(somLong id) { return LmLine_get_ltime(line(id), &ev); }
  somLong vnr(somLong id) { return LmLine_get_vnr(line(id), &ev); }

 private:
  somLong count_ = 0;
};

using Events = std::vector<somLong>;

TEST_F(LockTest, LockHoldsForTimeoutSecondsThenMayBeTaken) {
  EXPECT_EQ(LmService_getlock(svc, &ev, 1, 0, "anna"), 0);
  EXPECT_EQ(holder(1), "anna");
  EXPECT_EQ(ltime(1), clockNow);
  EXPECT_EQ(recorded(), Events{1});

  // The last second counts: at exactly LockTimeout seconds the lock still holds, and one second
  // later it is lost.
  clockNow += LockTimeout;
  EXPECT_EQ(LmService_getlock(svc, &ev, 1, 0, "bert"), ResultLockedByOther);
  EXPECT_EQ(LmService_locked(svc, &ev, 1, "bert"), ResultLockedByOther);
  EXPECT_EQ(LmService_locked(svc, &ev, 1, "anna"), 0);
  // Refused locks and plain queries record no event.
  EXPECT_EQ(recorded(), Events{});
  clockNow += 1;
  EXPECT_EQ(LmService_locked(svc, &ev, 1, "bert"), 0);
  EXPECT_EQ(LmService_getlock(svc, &ev, 1, 0, "bert"), 0);
  EXPECT_EQ(holder(1), "bert");
  EXPECT_EQ(recorded(), Events{1});
}

TEST_F(LockTest, HolderRefreshesAndFutureLockTimesHold) {
  ASSERT_EQ(LmService_getlock(svc, &ev, 0, 0, "anna"), 0);
  clockNow += 100;
  // The holder's second getlock restarts the time. The attempt by bert comes 200 seconds after the
  // first lock but only 100 after this one, so it is refused.
  ASSERT_EQ(LmService_getlock(svc, &ev, 0, 0, "anna"), 0);
  clockNow += 100;
  EXPECT_EQ(LmService_getlock(svc, &ev, 0, 0, "bert"), ResultLockedByOther);
  clockNow -= 1000;  // the clock went back: a lock time in the future holds
  EXPECT_EQ(LmService_getlock(svc, &ev, 0, 0, "bert"), ResultLockedByOther);
}

// Lock times are 32-bit seconds; a lock holds for LockTimeout seconds also when it is taken just
// before 2038-01-19 03:14:08 and tested after it, or taken long after, and a just inserted line's
// lock has expired at once then too.
TEST_F(LockTest, LocksHoldAcrossTheEndOf32BitSeconds) {
  // 2^31 is the first second that no longer fits a signed 32-bit number.
  const int64_t kWrap = int64_t{1} << 31;
  // The times lie before, on and after 2^31, and the last one lies 30 seconds before 2^32, so that
  // its timeout runs past the unsigned range too.
  for (int64_t taken : {kWrap - 60, kWrap - 1, kWrap, kWrap + 3600, int64_t{4'000'000'000},
                        (int64_t{1} << 32) - 30}) {
    SCOPED_TRACE(taken);
    somFree(svc);
    svc = somNew(LmServiceClassData.classObject);
    ASSERT_EQ(load("zero\none"), 2);
    clockNow = taken;
    ASSERT_EQ(LmService_getlock(svc, &ev, 0, 0, "anna"), 0);
    clockNow = taken + LockTimeout;
    EXPECT_EQ(LmService_getlock(svc, &ev, 0, 0, "bert"), ResultLockedByOther);
    LmLine* inserted = nullptr;
    // An inserted line names anna as holder but has lock time 0. That must read as expired also
    // when the clock is past the 32-bit range, so bert gets the line at once.
    const somLong id = LmService_ins_lmline(svc, &ev, 1, &inserted, "anna");
    ASSERT_GE(id, 0);
    EXPECT_EQ(LmService_getlock(svc, &ev, id, 0, "bert"), 0);
    clockNow = taken + LockTimeout + 1;
    EXPECT_EQ(LmService_getlock(svc, &ev, 0, 0, "bert"), 0);
  }
}

TEST_F(LockTest, NamesDifferingInCaseAreDifferentUsers) {
  ASSERT_EQ(LmService_getlock(svc, &ev, 0, 0, "Anna"), 0);
  EXPECT_EQ(LmService_rellock(svc, &ev, 0, "anna"), ResultLockedByOther);
  EXPECT_EQ(LmService_put_lmline(svc, &ev, 0, "x", 0, "anna"), ResultLockedByOther);
  EXPECT_EQ(text(0), "zero");
}

// A version below the stored one is refused, and an equal or higher one passes. Only put stores
// the version it was given: getlock with 9 leaves 3, put with 5 makes it 5, and from then on 3 and
// 4 are outdated.
TEST_F(LockTest, VersionRules) {
  LmLine_set_vnr(line(0), &ev, 3);
  EXPECT_EQ(LmService_getlock(svc, &ev, 0, 2, "anna"), ResultVersionOutdated);
  EXPECT_EQ(LmService_getlock(svc, &ev, 0, 9, "anna"), 0);
  EXPECT_EQ(vnr(0), 3);  // getlock keeps the stored version
  EXPECT_EQ(LmService_put_lmline(svc, &ev, 0, "five", 5, "anna"), 0);
  EXPECT_EQ(vnr(0), 5);
  EXPECT_EQ(LmService_put_lmline(svc, &ev, 0, "three", 3, "anna"), ResultVersionOutdated);
  EXPECT_EQ(LmService_put_lmline(svc, &ev, 0, "again", 5, "anna"), 0);
  EXPECT_EQ(text(0), "again");
  EXPECT_EQ(LmService_del_lmline(svc, &ev, 0, 4, "anna"), ResultVersionOutdated);
  // One event for the getlock and one for each of the two puts that went through. The refused
  // calls add none.
  EXPECT_EQ(recorded(), (Events{0, 0, 0}));
}

// The line check stops at its first failing step.
TEST_F(LockTest, CheckOrder) {
  LmLine_set_vnr(line(0), &ev, 3);
  ASSERT_EQ(LmService_getlock(svc, &ev, 0, 3, "anna"), 0);
  // Version 0 is outdated as well, since 3 is stored, but the lock is tested first and decides the
  // answer.
  EXPECT_EQ(LmService_put_lmline(svc, &ev, 0, "x", 0, "bert"), ResultLockedByOther);
  EXPECT_EQ(LmService_del_lmline(svc, &ev, 0, 0, "bert"), ResultLockedByOther);
  EXPECT_EQ(LmService_rellock(svc, &ev, 0, "bert"), ResultLockedByOther);
  // Called only to move the mark past the events so far, so that the check at the end sees the
  // failed calls alone.
  recorded();
  // The loaded ids are 0 to 2, so 3 is the first one past the end.
  for (somLong bad : {-1, 3, 99}) {
    SCOPED_TRACE(bad);
    LmLine* l = nullptr;
    EXPECT_EQ(LmService_get_lmline(svc, &ev, bad, &l, "anna"), ResultNoSuchLine);
    EXPECT_EQ(LmService_put_lmline(svc, &ev, bad, "x", 0, "anna"), ResultNoSuchLine);
    EXPECT_EQ(LmService_getlock(svc, &ev, bad, 0, "anna"), ResultNoSuchLine);
    EXPECT_EQ(LmService_rellock(svc, &ev, bad, "anna"), ResultNoSuchLine);
    EXPECT_EQ(LmService_del_lmline(svc, &ev, bad, 0, "anna"), ResultNoSuchLine);
    EXPECT_EQ(LmService_locked(svc, &ev, bad, "anna"), ResultNoSuchLine);
  }
  EXPECT_EQ(recorded(), Events{});
}

TEST_F(LockTest, PutKeepsTheHolderAndRefreshesTheTime) {
  ASSERT_EQ(LmService_getlock(svc, &ev, 2, 0, "anna"), 0);
  clockNow += 200;
  // After 200 seconds anna's lock has expired and bert may write. The put renews the lock time but
  // not the holder, so the line is now locked for anna again and bert's release is refused.
  EXPECT_EQ(LmService_put_lmline(svc, &ev, 2, "by bert", 1, "bert"), 0);
  EXPECT_EQ(holder(2), "anna");
  EXPECT_EQ(ltime(2), clockNow);
  EXPECT_EQ(LmService_rellock(svc, &ev, 2, "bert"), ResultLockedByOther);
  EXPECT_EQ(LmLine_get_lnr(line(2), &ev), 2);

  // On a line without a holder the put sets a lock time too, but the name stays empty. The line is
  // therefore still free for the next put.
  EXPECT_EQ(LmService_put_lmline(svc, &ev, 1, "free", 0, "bert"), 0);
  EXPECT_EQ(holder(1), "");
  EXPECT_EQ(ltime(1), clockNow);
  // A null text is stored as an empty one.
  EXPECT_EQ(LmService_put_lmline(svc, &ev, 1, nullptr, 0, "bert"), 0);
  EXPECT_EQ(text(1), "");
  EXPECT_EQ(recorded(), (Events{2, 2, 1, 1}));
}

TEST_F(LockTest, Release) {
  // Releasing a line that nobody holds succeeds and records an event like any other release.
  EXPECT_EQ(LmService_rellock(svc, &ev, 0, "anna"), 0);  // a free line
  ASSERT_EQ(LmService_getlock(svc, &ev, 1, 0, "anna"), 0);
  EXPECT_EQ(LmService_rellock(svc, &ev, 1, "bert"), ResultLockedByOther);
  // One more second than the lock lasts, so that another user may release it.
  clockNow += 121;
  EXPECT_EQ(LmService_rellock(svc, &ev, 1, "bert"), 0);  // expired
  EXPECT_EQ(holder(1), "");
  EXPECT_EQ(ltime(1), 0);
  EXPECT_EQ(text(1), "one");
  EXPECT_EQ(recorded(), (Events{0, 1, 1}));
}

TEST_F(LockTest, InsertedLineNamesTheCallerButIsFree) {
  ASSERT_EQ(LmService_getlock(svc, &ev, 0, 0, "bert"), 0);
  recorded();
  LmLine* l = nullptr;
  // The new id is the number of line objects so far, 3, whatever the position. The anchor -1 puts
  // the line first.
  EXPECT_EQ(LmService_ins_lmline(svc, &ev, -1, &l, "anna"), 3);
  EXPECT_EQ(order(), (std::vector<somLong>{3, 0, 1, 2}));
  EXPECT_EQ(l, line(3));
  EXPECT_EQ(holder(3), "anna");
  EXPECT_EQ(ltime(3), 0);
  EXPECT_EQ(vnr(3), 0);
  EXPECT_EQ(LmLine_get_lnr(l, &ev), 3);
  // An insert records two events in this order: the change of structure, then the id of the new
  // line.
  EXPECT_EQ(recorded(), (Events{EventStructureChanged, 3}));
  EXPECT_EQ(LmService_ins_lmline(svc, &ev, 0, &l, "anna"), 4);  // the anchor's lock is no matter
  EXPECT_EQ(LmService_getlock(svc, &ev, 3, 0, "bert"), 0);

  ASSERT_EQ(LmService_del_lmline(svc, &ev, 1, 0, "anna"), 0);
  recorded();
  // A hidden anchor and an unknown one get the same answer, and neither attempt leaves an event.
  EXPECT_EQ(LmService_ins_lmline(svc, &ev, 1, &l, "anna"), ResultLockedByOther);
  EXPECT_EQ(LmService_ins_lmline(svc, &ev, 77, &l, "anna"), ResultLockedByOther);
  EXPECT_EQ(recorded(), Events{});
}

TEST_F(LockTest, DeletedLineStaysReachable) {
  ASSERT_EQ(LmService_getlock(svc, &ev, 1, 0, "anna"), 0);
  recorded();
  // Deleting only hides: the line leaves the display order, while its object keeps text, holder
  // and lock time.
  EXPECT_EQ(LmService_del_lmline(svc, &ev, 1, 0, "anna"), 0);
  EXPECT_EQ(recorded(), Events{EventStructureChanged});
  EXPECT_EQ(order(), (std::vector<somLong>{0, 2}));
  LmLine* l = nullptr;
  EXPECT_EQ(LmService_get_lmline(svc, &ev, 1, &l, "bert"), 0);
  EXPECT_STREQ(LmLine_get_line(l, &ev), "one");
  EXPECT_STREQ(LmLine_get_lock(l, &ev), "anna");
  // As the holder, anna passes the lock test and fails because the line is no longer displayed. In
  // the next call bert is stopped earlier, by the lock.
  EXPECT_EQ(LmService_del_lmline(svc, &ev, 1, 0, "anna"), ResultNoSuchLine);
  EXPECT_EQ(LmService_del_lmline(svc, &ev, 1, 0, "bert"), ResultLockedByOther);
  EXPECT_EQ(LmService_getlock(svc, &ev, 1, 0, "anna"), 0);  // hidden lines keep their lock
  EXPECT_EQ(recorded(), Events{1});
}

// appendline takes a number that counts from 1, not an id. With three lines, 2 answers
// ResultLineExists, 3 answers ResultNoSuchLine, and 4 adds the line with id 3. The event recorded
// is the number 4.
TEST_F(LockTest, Appendline) {
  EXPECT_EQ(LmService_appendline(svc, &ev, 2, 0, "anna"), ResultLineExists);
  EXPECT_EQ(LmService_appendline(svc, &ev, 3, 0, "anna"), ResultNoSuchLine);
  EXPECT_EQ(recorded(), Events{});
  EXPECT_EQ(LmService_appendline(svc, &ev, 4, 7, "anna"), 0);
  EXPECT_EQ(order(), (std::vector<somLong>{0, 1, 2, 3}));
  EXPECT_EQ(LmLine_get_lnr(line(3), &ev), 4);
  EXPECT_EQ(vnr(3), 7);
  EXPECT_EQ(text(3), "");
  EXPECT_EQ(holder(3), "");
  EXPECT_EQ(ltime(3), 0);
  EXPECT_EQ(LmText_get_nLines(svc, &ev), 4);
  EXPECT_EQ(recorded(), Events{4});
}

TEST_F(LockTest, NullUserCountsAsEmpty) {
  // The call succeeds but leaves an empty holder, which is the same as a line nobody holds.
  ASSERT_EQ(LmService_getlock(svc, &ev, 0, 0, nullptr), 0);
  EXPECT_EQ(holder(0), "");
  EXPECT_EQ(LmService_locked(svc, &ev, 0, nullptr), 0);
  LmLine* l = nullptr;
  EXPECT_EQ(LmService_ins_lmline(svc, &ev, 0, &l, nullptr), 3);
  EXPECT_EQ(holder(3), "");
}

}  // namespace
}  // namespace lmtest
