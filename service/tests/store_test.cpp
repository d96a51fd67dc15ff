// The line store: line ids, the display order and hidden lines.
#include "fixture.h"

namespace lmtest {
namespace {

using StoreTest = ServiceTest;
using Order = std::vector<somLong>;

// Makes a line with number 0, no lock, version 0 and time 0. It belongs to the caller until a text
// takes it.
LmLine* newLine(Environment* ev, const char* text) {
  LmLine* l = somNew(LmLineNewClass(0, 0));
  LmLine_set(l, ev, 0, text, "", 0, 0);
  return l;
}

TEST_F(StoreTest, EmptyText) {
  EXPECT_EQ(order(), Order{});
  LmLine* l = nullptr;
  EXPECT_EQ(LmText_getLine(svc, &ev, 0, &l), ResultNoSuchLine);
  // Id 0 does not exist yet and cannot be an anchor, whereas -1 means the front and works in an
  // empty text.
  EXPECT_EQ(LmText_insLine(svc, &ev, 0, &l), -2);
  EXPECT_EQ(LmText_insLine(svc, &ev, -1, &l), 0);
  EXPECT_EQ(order(), Order{0});
  EXPECT_EQ(LmLine_get_lnr(l, &ev), 0);
  EXPECT_STREQ(LmLine_get_line(l, &ev), "");
  EXPECT_STREQ(LmLine_get_lock(l, &ev), "");
}

TEST_F(StoreTest, AddLineGuardsThePosition) {
  LmLine* a = newLine(&ev, "a");
  LmLine* b = newLine(&ev, "b");
  // Positions count from 1 and must be exactly display length + 1. In the empty text only 1 fits;
  // once a is in, 1 and 3 are refused and 2 is accepted.
  EXPECT_EQ(LmText_addLine(svc, &ev, 2, a), -1);
  EXPECT_EQ(LmText_addLine(svc, &ev, 1, a), 0);
  EXPECT_EQ(LmText_addLine(svc, &ev, 1, b), -1);
  EXPECT_EQ(LmText_addLine(svc, &ev, 3, b), -1);
  EXPECT_EQ(LmText_addLine(svc, &ev, 2, b), 0);
  EXPECT_EQ(order(), (Order{0, 1}));
  EXPECT_EQ(LmText_get_nLines(svc, &ev), 2);
  EXPECT_EQ(LmLine_get_lnr(b, &ev), 0);  // the position is not written into the line
}

TEST_F(StoreTest, InsertAndDeleteKeepIdsStable) {
  load("a\nb\nc");
  LmLine* l = nullptr;
  // The result is the new id, which equals the number of line objects before the call: three were
  // loaded, so this one is 3 although it is shown first.
  EXPECT_EQ(LmText_insLine(svc, &ev, -1, &l), 3);
  EXPECT_EQ(order(), (Order{3, 0, 1, 2}));
  EXPECT_EQ(LmText_insLine(svc, &ev, 1, &l), 4);
  EXPECT_EQ(order(), (Order{3, 0, 1, 4, 2}));
  EXPECT_EQ(LmLine_get_lnr(l, &ev), 4);
  EXPECT_EQ(LmText_insLine(svc, &ev, 2, &l), 5);
  EXPECT_EQ(order(), (Order{3, 0, 1, 4, 2, 5}));
  EXPECT_EQ(LmText_get_nLines(svc, &ev), 6);

  EXPECT_EQ(LmText_delLine(svc, &ev, 1), 0);
  EXPECT_EQ(order(), (Order{3, 0, 4, 2, 5}));
  // The line is already hidden, so a second deletion finds nothing to remove.
  EXPECT_EQ(LmText_delLine(svc, &ev, 1), -1);
  LmLine* hidden = nullptr;
  // Hiding takes a line out of the display order only; its object and text can still be reached by
  // id.
  EXPECT_EQ(LmText_getLine(svc, &ev, 1, &hidden), 0);
  EXPECT_STREQ(LmLine_get_line(hidden, &ev), "b");
  LmLine* untouched = hidden;
  EXPECT_EQ(LmText_insLine(svc, &ev, 1, &untouched), -2);  // a hidden line is no anchor
  // A refused insertion leaves the caller's pointer as it was.
  EXPECT_EQ(untouched, hidden);
  // Five lines are shown but six objects exist, so the next id is 6.
  EXPECT_EQ(LmText_insLine(svc, &ev, 0, &l), 6);  // ids are never reused
  EXPECT_EQ(LmText_get_nLines(svc, &ev), 7);
}

TEST_F(StoreTest, AppendAfterDeletionUsesTheDisplayLength) {
  load("a\nb\nc");
  ASSERT_EQ(LmText_delLine(svc, &ev, 1), 0);
  // Three objects exist but two are shown, so the next position is 3 and not 4. The appended line
  // still gets id 3, the next free one.
  EXPECT_EQ(LmText_addLine(svc, &ev, 4, newLine(&ev, "x")), -1);
  LmLine* d = newLine(&ev, "d");
  EXPECT_EQ(LmText_addLine(svc, &ev, 3, d), 0);
  EXPECT_EQ(order(), (Order{0, 2, 3}));
  EXPECT_EQ(line(3), d);
}

TEST_F(StoreTest, DeletingEveryLineLeavesAnEmptyOrder) {
  load("a");
  ASSERT_EQ(LmText_delLine(svc, &ev, 0), 0);
  EXPECT_EQ(order(), Order{});
  LmLine* l = nullptr;
  // The hidden line keeps id 0, so the first line of the emptied text gets id 1.
  EXPECT_EQ(LmText_insLine(svc, &ev, -1, &l), 1);
  EXPECT_EQ(order(), Order{1});
}

TEST_F(StoreTest, GetAndSetLineByIdRange) {
  load("a\nb");
  // A marker that is compared but not dereferenced; it shows that a failed getLine does not touch
  // the output pointer.
  LmLine* l = reinterpret_cast<LmLine*>(0x1);
  for (somLong bad : {-1, 2, 1000}) {
    EXPECT_EQ(LmText_getLine(svc, &ev, bad, &l), -1) << bad;
    EXPECT_EQ(l, reinterpret_cast<LmLine*>(0x1));
    EXPECT_EQ(LmText_setLine(svc, &ev, bad, line(0)), -1) << bad;
  }
  LmLine* given = newLine(&ev, "given");
  // The number 9 is there to be ignored: setLine takes over text, lock, version and time, but the
  // stored line gets its id, 1, as its number.
  LmLine_set(given, &ev, 9, "given", "anna", 4, 77);
  EXPECT_EQ(LmText_setLine(svc, &ev, 1, given), 0);
  EXPECT_EQ(text(1), "given");
  EXPECT_EQ(holder(1), "anna");
  EXPECT_EQ(LmLine_get_lnr(line(1), &ev), 1);
  EXPECT_EQ(LmLine_get_vnr(line(1), &ev), 4);
  EXPECT_EQ(LmLine_get_ltime(line(1), &ev), 77);
  somFree(given);
  // Source and target are the same object here, so releasing the old strings before copying would
  // lose them.
  EXPECT_EQ(LmText_setLine(svc, &ev, 1, line(1)), 0);  // the stored object itself
  EXPECT_EQ(text(1), "given");
  EXPECT_EQ(holder(1), "anna");
}

// Destroying a text destroys the line objects it holds and leaves alone what is not an object.
TEST_F(StoreTest, ReleaseLeavesNonObjectsAlone) {
  load("a\nb");
  ASSERT_EQ(LmText_delLine(svc, &ev, 0), 0);
  somSeqObject held = LmText_get_seqLines(svc, &ev);
  long notAnObject = 0;
  // The two real lines are followed by the address of a plain long, which the release must
  // recognise and skip.
  SOMObject* lines[] = {held._buffer[0], held._buffer[1],
                        reinterpret_cast<SOMObject*>(&notAnObject)};
  somSeqObject given{0, 3, lines};
  LmText_set_seqLines(svc, &ev, &given);
  somFree(svc);
  svc = nullptr;
  EXPECT_FALSE(somIsObj(lines[0]));
  EXPECT_FALSE(somIsObj(lines[1]));
  EXPECT_EQ(notAnObject, 0);
  // The text was destroyed by the test itself, so svc is given a new service before the test ends.
  svc = somNew(LmServiceClassData.classObject);
}

TEST_F(StoreTest, GetTextHandsOutTheStoredRecord) {
  load("a\nb");
  somSeqLong seq{77, 0, nullptr};
  ASSERT_EQ(LmText_getText(svc, &ev, &seq), 0);
  // The 77 is overwritten, unlike in getevents, which leaves the caller's capacity alone.
  EXPECT_EQ(seq._maximum, 0u);
  // The buffer is the text's own and not a copy, so it is not freed here.
  EXPECT_EQ(seq._buffer, LmText_get_seqLNr(svc, &ev)._buffer);
}

}  // namespace
}  // namespace lmtest
