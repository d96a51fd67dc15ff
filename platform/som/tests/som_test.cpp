/*
 * Exercises the object runtime through its public functions: class building and version checks,
 * calls by token and by method id, object life cycle, the allocator, tracing, the clock,
 * Environments and proxy classes. Static tables describe the test classes. Building a class fills
 * its class-data and CClassData records, and the data accessors and token calls read those
 * records, so a class must be built before either is used. The init and uninit bodies append to a
 * shared log that the fixture clears before each test. Built classes live as long as the process,
 * so tests share them. A test that replaces the allocator, trace output or clock puts the previous
 * one back.
 */
#include "som.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "som_stubs.h"

// A small two-class hierarchy written the way the service classes are: Counter (count, label,
// three methods whose release order differs from their declaration order) and Tally, derived
// from it, with one method of its own.
namespace {

// Keep the fields in step with kCounterData, which tells the runtime the order and sizes of this
// part.
struct CounterData {
  somLong count;
  // Owned by the object: a somStringDup copy, or null until the first set, because new instance
  // data is zero-filled.
  char* label;
};
struct TallyData {
  somLong total;
};

// Tokens are indexed by release position minus one, not by table order: tokens[0] is addTo,
// tokens[1] the label getter, tokens[2] the label setter.
struct CounterClassDataRec {
  SOMClass* classObject;
  somMToken tokens[3];
} CounterClassData;
// Zero until Counter is built, so counterData gives no usable address before then.
somCClassDataRec CounterCClassData;

struct TallyClassDataRec {
  SOMClass* classObject;
  somMToken tokens[1];
} TallyClassData;
somCClassDataRec TallyCClassData;

std::vector<std::string> calls;

CounterData* counterData(SOMObject* self) {
  return static_cast<CounterData*>(somDataResolve(self, CounterCClassData.instanceDataToken));
}
TallyData* tallyData(SOMObject* self) {
  return static_cast<TallyData*>(somDataResolve(self, TallyCClassData.instanceDataToken));
}

// The new count goes out through the pointer while the result is always 0, so a test can tell the
// two paths apart.
somLong addTo(SOMObject* self, Environment*, somLong n, somLong* out) {
  counterData(self)->count += n;
  *out = counterData(self)->count;
  return 0;
}
// Returns the object's own buffer, not a copy: the caller must not free it, and it is gone after
// the next setLabel or the object's release.
char* getLabel(SOMObject* self, Environment*) { return counterData(self)->label; }
void setLabel(SOMObject* self, Environment*, const char* s) {
  // On the first set the label is still null, which SOMFree ignores.
  SOMFree(counterData(self)->label);
  counterData(self)->label = somStringDup(s);
}
somLong addTotal(SOMObject* self, Environment*, somLong n) {
  tallyData(self)->total += n;
  return tallyData(self)->total;
}

void counterInit(SOMObject* self) {
  calls.push_back("Counter init");
  // A non-zero start value tells an initialised object from one that is merely zero-filled.
  counterData(self)->count = 10;
}
void counterUninit(SOMObject* self) {
  calls.push_back("Counter uninit");
  SOMFree(counterData(self)->label);
}
void tallyInit(SOMObject* self) {
  calls.push_back("Tally init");
  tallyData(self)->total = counterData(self)->count;  // the parent part is set up first
}
void tallyUninit(SOMObject*) { calls.push_back("Tally uninit"); }

// The ids are named arrays because a string literal cannot be a template argument of somStubs. The
// same arrays serve as the method ids in the registrations.
constexpr char kAddTo[] = "addTo";
constexpr char kGetLabel[] = "_get_label";
constexpr char kSetLabel[] = "_set_label";
constexpr char kAddTotal[] = "addTotal";

// The out parameter is listed by its value type, somLong; the mode accounts for the extra pointer
// in addTo's own parameter list.
const somSignature kAddToSig{
    somTypeLong,
    nullptr,
    2,
    {{somModeIn, somTypeLong, "n", nullptr}, {somModeOut, somTypeLong, "out", nullptr}}};
const somSignature kGetLabelSig{somTypeString, nullptr, 0, {}};
const somSignature kSetLabelSig{
    somTypeVoid, nullptr, 1, {{somModeIn, somTypeString, "s", nullptr}}};
const somSignature kAddTotalSig{somTypeLong, nullptr, 1, {{somModeIn, somTypeLong, "n", nullptr}}};

// Makes one registration and derives both stubs from the body's type, so packing and unpacking
// always agree with the body. The signature is written by hand and is not checked against the body
// here, so change both together.
template <auto Fn, const char* Id>
somMethodReg reg(uint32_t position, const char* descriptor, const somSignature* sig) {
  using S = somStubs<decltype(Fn), Id>;
  return {position,  Id, descriptor, SOM_METHOD_PROC(Fn), SOM_METHOD_PROC(&S::dispatch),
          &S::apply, sig};
}

// Declaration order: the accessors, then addTo; release order puts addTo first.
const somMethodReg kCounterMethods[] = {
    reg<&getLabel, kGetLabel>(2, "::Counter::label", &kGetLabelSig),
    reg<&setLabel, kSetLabel>(3, "::Counter::label", &kSetLabelSig),
    reg<&addTo, kAddTo>(1, "::Counter::addTo", &kAddToSig),
};
const somDataReg kCounterData[] = {{"count", somTypeLong, nullptr, sizeof(somLong)},
                                   {"label", somTypeString, nullptr, sizeof(char*)}};
const somOverrideReg kCounterOverrides[] = {
    {"SOMObject::somInit", SOM_METHOD_PROC(&counterInit)},
    {"SOMObject::somUninit", SOM_METHOD_PROC(&counterUninit)}};
// The counts 3, 2 and 2 must match the lengths of the method, data and override arrays, since the
// description passes the arrays as bare pointers.
const somClassDesc kCounterDesc{"Counter",
                                "SOMObject",
                                2,
                                3,
                                &CounterClassData.classObject,
                                CounterClassData.tokens,
                                &CounterCClassData,
                                3,
                                kCounterMethods,
                                2,
                                kCounterData,
                                2,
                                kCounterOverrides};

const somMethodReg kTallyMethods[] = {
    reg<&addTotal, kAddTotal>(1, "::Tally::addTotal", &kAddTotalSig)};
const somDataReg kTallyData[] = {{"total", somTypeLong, nullptr, sizeof(somLong)}};
const somOverrideReg kTallyOverrides[] = {{"SOMObject::somInit", SOM_METHOD_PROC(&tallyInit)},
                                          {"SOMObject::somUninit", SOM_METHOD_PROC(&tallyUninit)}};
const somClassDesc kTallyDesc{"Tally",
                              "Counter",
                              0,
                              0,
                              &TallyClassData.classObject,
                              TallyClassData.tokens,
                              &TallyCClassData,
                              1,
                              kTallyMethods,
                              1,
                              kTallyData,
                              2,
                              kTallyOverrides};

// Can be called any number of times: the first call builds the class, later ones return it. The
// root comes first because somBuildClass refuses a description whose parent is unknown.
SOMClass* counterClass() {
  SOMObjectNewClass(1, 4);
  return somBuildClass(1, &kCounterDesc, 2, 0);
}
// Counter must exist before Tally, which names it as its parent.
SOMClass* tallyClass() {
  counterClass();
  return somBuildClass(1, &kTallyDesc, 0, 0);
}

// Uses the token at release position 1. It also works on Tally objects and on proxies for Tally,
// because a parent's tokens hold for derived classes.
somLong callAddTo(SOMObject* o, somLong n, somLong* out) {
  return somCall<somLong>(o, CounterClassData.tokens[0], nullptr, n, out);
}

class SomTest : public ::testing::Test {
 protected:
  void SetUp() override { calls.clear(); }
};

TEST_F(SomTest, BuildingFillsTheRecordsAndRefusesVersionsItCannotMeet) {
  // A required version of 0.0 accepts whatever version the root has, and both calls must give the
  // one root class.
  EXPECT_EQ(SOMObjectNewClass(1, 4), SOMObjectNewClass(0, 0));
  EXPECT_EQ(SOMObjectNewClass(1, 5), nullptr);
  SOMClass* cls = counterClass();
  ASSERT_NE(cls, nullptr);
  EXPECT_EQ(CounterClassData.classObject, cls);
  EXPECT_STREQ(somClassName(cls), "Counter");
  EXPECT_EQ(somFindClass("Counter"), cls);
  EXPECT_EQ(somBuildClass(1, &kCounterDesc, 2, 3), cls);
  // Requirements tried against Counter's version 2.3: major 0 accepts any version, 2.4 fails
  // because minor 3 is below 4, and 1.0 and 3.0 fail because the majors differ.
  struct Want {
    int32_t major, minor;
    bool ok;
  } cases[] = {{0, 0, true},  {2, 0, true},  {2, 3, true},
               {2, 4, false}, {1, 0, false}, {3, 0, false}};
  for (const Want& w : cases)
    EXPECT_EQ(somBuildClass(1, &kCounterDesc, w.major, w.minor) != nullptr, w.ok)
        << w.major << "." << w.minor;
  ASSERT_NE(CounterCClassData.parentMtab, nullptr);
  EXPECT_EQ(CounterCClassData.parentMtab->mtab, somClassMethodTable(cls));
  // The list runs from the class's own method table to its parent's; for Counter the second entry
  // is the root's.
  EXPECT_EQ(CounterCClassData.parentMtab->next->mtab, somClassMethodTable(SOMObjectNewClass(0, 0)));

  // The copy still points at Counter's records, so this step relies on a refused build leaving
  // them untouched.
  somClassDesc orphan = kCounterDesc;
  orphan.className = "Orphan";
  orphan.parentName = "NoSuchClass";
  EXPECT_EQ(somBuildClass(1, &orphan, 0, 0), nullptr);
  EXPECT_EQ(somFindClass("Orphan"), nullptr);
}

TEST_F(SomTest, TokensFollowReleaseOrderAndReachTheBody) {
  SOMObject* o = somNew(counterClass());
  somLong out = 0;
  EXPECT_EQ(callAddTo(o, 5, &out), 0);
  // Initialisation set the count to 10, and 10 + 5 = 15.
  EXPECT_EQ(out, 15);
  // The literal decays to const char* when the parameter types are deduced, which matches
  // setLabel's signature. somCall casts the slot to the deduced type, so a mismatch would not be
  // caught by the compiler.
  somCall<void>(o, CounterClassData.tokens[2], nullptr, "left");
  EXPECT_STREQ(somCall<char*>(o, CounterClassData.tokens[1], nullptr), "left");
  somFree(o);
}

TEST_F(SomTest, DispatchByIdGoesThroughTheApplyStub) {
  SOMObject* o = somNew(tallyClass());
  Environment* ev = nullptr;
  somLong n = 7, out = 0, result = -1;
  // Each argument slot points to a parameter's value. The value of an out parameter is itself a
  // pointer, so the slot needs the address of a pointer variable, not the address of out.
  somLong* outp = &out;
  void* args[] = {&ev, &n, &outp};
  ASSERT_TRUE(somDispatch(o, &result, "addTo", args));  // inherited method on a derived object
  // The result started at -1, so 0 shows that the apply stub stored it.
  EXPECT_EQ(result, 0);
  EXPECT_EQ(out, 17);
  EXPECT_FALSE(somDispatch(o, &result, "noSuchMethod", args));
  // The dispatch stub is the same path seen from a caller.
  using S = somStubs<decltype(&addTotal), kAddTotal>;
  // The addTo call above changed only the count. The total still holds the 10 copied at
  // initialisation, so adding 3 gives 13.
  EXPECT_EQ(S::dispatch(o, nullptr, 3), 13);
  const SOMClass* owner = nullptr;
  const somMethodReg* m = somClassFindMethod(somObjectClass(o), "_set_label", &owner);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(owner, counterClass());
  EXPECT_STREQ(m->descriptor, "::Counter::label");
  // Getter and setter share this descriptor. The getter is declared first and is the one found,
  // hence position 2 and not 3.
  EXPECT_EQ(somClassFindDescriptor(somObjectClass(o), "::Counter::label")->position, 2u);
  somFree(o);
}

TEST_F(SomTest, InitialisationRunsRootFirstAndReleaseMostDerivedFirst) {
  SOMClass* cls = tallyClass();
  SOMObject* o = somNew(cls);
  EXPECT_EQ(tallyData(o)->total, 10);
  somFree(o);
  EXPECT_EQ(calls, (std::vector<std::string>{"Counter init", "Tally init", "Tally uninit",
                                             "Counter uninit"}));

  calls.clear();
  // Takes somNew and somFree apart into their steps: allocate, initialise, destruct, deallocate.
  // The log must stay empty until the second step.
  SOMObject* raw = somNewNoInit(cls);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(counterData(raw)->count, 0);  // zero-filled
  somDefaultInit(raw);
  EXPECT_EQ(counterData(raw)->count, 10);
  somDestruct(raw);
  somDeallocate(cls, raw);
  // Two init and two uninit entries; the allocation and deallocation steps add none.
  EXPECT_EQ(calls.size(), 4u);
}

TEST_F(SomTest, IsObjectHoldsOnlyForLiveObjects) {
  SOMObject* o = somNew(counterClass());
  int notAnObject = 0;
  EXPECT_TRUE(somIsObj(o));
  EXPECT_FALSE(somIsObj(&notAnObject));
  EXPECT_FALSE(somIsObj(nullptr));
  somFree(o);
  // The pointer is dangling here; the test asks only whether its address is still known as a live
  // object.
  EXPECT_FALSE(somIsObj(o));
  somFree(reinterpret_cast<SOMObject*>(&notAnObject));  // left alone
  // One init and one uninit, both from the real object: freeing the integer's address ran no
  // uninit.
  EXPECT_EQ(calls.size(), 2u);
}

TEST_F(SomTest, InstanceDataOfEachClassHasItsOwnPart) {
  SOMObject* o = somNew(tallyClass());
  EXPECT_NE(static_cast<void*>(counterData(o)), static_cast<void*>(tallyData(o)));
  counterData(o)->count = 1;
  tallyData(o)->total = 2;
  EXPECT_EQ(counterData(o)->count, 1);
  // At least, not equal, because alignment may add padding between the parts.
  EXPECT_GE(somClassInstanceSize(tallyClass()),
            somClassInstanceSize(counterClass()) + sizeof(TallyData));
  somFree(o);
}

// An allocator that fails after a given number of successful calls.
int allocsLeft = -1;
// The three functions share one countdown. With allocsLeft at 2, two calls succeed and the third
// fails; the count then goes negative and later calls succeed again. A value of 0 fails the very
// next call.
void* failingMalloc(size_t n) { return allocsLeft-- == 0 ? nullptr : std::malloc(n); }
void* failingCalloc(size_t c, size_t n) { return allocsLeft-- == 0 ? nullptr : std::calloc(c, n); }
void* failingRealloc(void* p, size_t n) { return allocsLeft-- == 0 ? nullptr : std::realloc(p, n); }

TEST_F(SomTest, AllocatorZeroFillsReallocatesNullAndCanBeReplaced) {
  auto* z = static_cast<unsigned char*>(SOMCalloc(16, 4));
  for (int i = 0; i < 64; ++i) ASSERT_EQ(z[i], 0) << i;
  SOMFree(z);
  auto* p = static_cast<char*>(SOMRealloc(nullptr, 8));
  ASSERT_NE(p, nullptr);
  std::strcpy(p, "abcdefg");
  p = static_cast<char*>(SOMRealloc(p, 4096));
  EXPECT_STREQ(p, "abcdefg");
  SOMFree(p);
  SOMFree(nullptr);

  // Growing one element at a time, and shrinking, keeps every element.
  int32_t* grown = nullptr;
  for (int32_t n = 1; n <= 50000; ++n) {
    grown = static_cast<int32_t*>(SOMRealloc(grown, n * sizeof(int32_t)));
    ASSERT_NE(grown, nullptr);
    grown[n - 1] = n;
  }
  // Shrinking to 10 elements keeps only those, so after growing to 60000 just the first ten have
  // defined values to check.
  grown = static_cast<int32_t*>(SOMRealloc(grown, 10 * sizeof(int32_t)));
  grown = static_cast<int32_t*>(SOMRealloc(grown, 60000 * sizeof(int32_t)));
  int wrong = 0;
  for (int32_t i = 0; i < 10; ++i) wrong += grown[i] != i + 1;
  EXPECT_EQ(wrong, 0);
  SOMFree(grown);

  somAllocator previous =
      somSetAllocator({&failingMalloc, &failingCalloc, &failingRealloc, &std::free});
  // A failure uses up the countdown, so it is set again before each of the three checks.
  allocsLeft = 0;
  EXPECT_EQ(SOMMalloc(10), nullptr);
  allocsLeft = 0;
  EXPECT_EQ(somNew(counterClass()), nullptr);
  allocsLeft = 0;
  EXPECT_EQ(somStringDup("x"), nullptr);
  // The allocator serves the whole process, so leaving the failing one in place would affect later
  // tests.
  somSetAllocator(previous);
}

std::string traced;
void captureTrace(const char* text) { traced += text; }

TEST_F(SomTest, TracePrintGoesToTheReplaceableOutput) {
  somTraceOutput* previous = somSetTraceOutput(&captureTrace);
  traced.clear();
  somPrintf("\"%s\": %d:\tIn %s:%s \n", "x.cpp", 12, "Counter", "addTo");
  // Long enough to show that formatted text arrives whole and is not cut to a small fixed buffer.
  std::string longText(2000, 'y');
  somPrintf("%s", longText.c_str());
  somSetTraceOutput(previous);
  EXPECT_EQ(traced, "\"x.cpp\": 12:\tIn Counter:addTo \n" + longText);
}

int64_t fakeNow = 1000;
int64_t fakeClock() { return fakeNow; }

TEST_F(SomTest, CalendarClockCanBeReplaced) {
  somClockProc* previous = somSetCalendarClock(&fakeClock);
  EXPECT_EQ(somCalendarTime(), 1000);
  fakeNow = 1121;
  EXPECT_EQ(somCalendarTime(), 1121);
  somSetCalendarClock(previous);
  // The fake clock stays at 1121, so a present-day value shows that the previous clock is back.
  EXPECT_GT(somCalendarTime(), 1600000000);
}

TEST_F(SomTest, EnvironmentCarriesKindAndIdUntilFreed) {
  Environment ev{};
  EXPECT_EQ(ev._major, NO_EXCEPTION);
  EXPECT_EQ(somExceptionId(&ev), nullptr);
  somSetException(&ev, SYSTEM_EXCEPTION, "TRANSIENT", nullptr);
  somSetException(&ev, USER_EXCEPTION, "Refused", nullptr);  // replaces, frees the first
  EXPECT_EQ(ev._major, USER_EXCEPTION);
  EXPECT_STREQ(somExceptionId(&ev), "Refused");
  somExceptionFree(&ev);
  EXPECT_EQ(ev._major, NO_EXCEPTION);
  EXPECT_EQ(somExceptionId(&ev), nullptr);
  EXPECT_EQ(somGetGlobalEnvironment(), somGetGlobalEnvironment());
  EXPECT_EQ(somGetGlobalEnvironment()->_major, NO_EXCEPTION);
}

TEST_F(SomTest, AnExceptionSetAgainFromItsOwnIdAndValueKeepsThem) {
  Environment ev{};
  void* value = SOMMalloc(16);
  somSetException(&ev, USER_EXCEPTION, "Refused", value);
  // Both arguments belong to the exception being replaced. The id has to be copied before the old
  // one is freed, and the value must be kept, not freed, when it is the same pointer.
  somSetException(&ev, SYSTEM_EXCEPTION, somExceptionId(&ev), somExceptionValue(&ev));
  EXPECT_EQ(ev._major, SYSTEM_EXCEPTION);
  EXPECT_STREQ(somExceptionId(&ev), "Refused");
  EXPECT_EQ(somExceptionValue(&ev), value);
  // Frees the value as well, since the Environment took it over; the test must not free it again.
  somExceptionFree(&ev);
}

// A proxy that answers every call itself, the way a remote proxy would after the round trip.
std::vector<std::string> proxied;
// Only addTotal gets an answer: args[1] points to n, so 3 gives 300. For other methods the result
// is left alone, which is harmless because the dispatch stub starts it at zero.
bool proxyDispatch(SOMObject* target, void* result, const char* methodId, somArgList args) {
  proxied.push_back(methodId);
  // Checks at every call that the proxy's extra data still holds what the test stored after
  // creating it.
  EXPECT_EQ(*static_cast<int*>(somProxyData(target)), 42);
  if (std::strcmp(methodId, "addTotal") == 0)
    *static_cast<somLong*>(result) = *static_cast<somLong*>(args[1]) * 100;
  return true;
}
int proxyReleased = 0;
void proxyUninit(SOMObject*) { ++proxyReleased; }

TEST_F(SomTest, ProxySlotsCarryEveryCallToTheDispatchRoutine) {
  SOMClass* target = tallyClass();
  SOMClass* pc = somBuildProxyClass(target, &proxyDispatch, sizeof(int), &proxyUninit);
  // A proxy class is built once per target, so a second request returns the same class.
  EXPECT_EQ(somBuildProxyClass(target, &proxyDispatch, sizeof(int), &proxyUninit), pc);
  EXPECT_TRUE(somIsProxyClass(pc));
  EXPECT_FALSE(somIsProxyClass(target));
  EXPECT_EQ(somProxyTarget(pc), target);
  SOMObject* p = somNew(pc);
  *static_cast<int*>(somProxyData(p)) = 42;
  // 300 can only come from proxyDispatch; the real body on a new Tally would return 13.
  EXPECT_EQ(somCall<somLong>(p, TallyClassData.tokens[0], nullptr, 3), 300);
  somLong out = 0;
  callAddTo(p, 1, &out);  // a parent's token reaches the proxy as well
  EXPECT_EQ(proxied, (std::vector<std::string>{"addTotal", "addTo"}));
  // Lookup by id on a proxy class still finds the target chain's registration, here one declared
  // by Tally's parent.
  EXPECT_EQ(somClassFindMethod(pc, "addTo", nullptr)->position, 1u);
  somFree(p);
  EXPECT_EQ(proxyReleased, 1);
  EXPECT_TRUE(calls.empty());  // the target class's own init and uninit never run for a proxy
}

}  // namespace

namespace {

// A part laid out like a C struct with padding: a long before a pointer.
struct PaddedData {
  somLong n;
  char* p;
  char* q;
  somLong m;
  somLong k;
};
struct PaddedClassDataRec {
  SOMClass* classObject;
  // One element because C++ has no zero-length arrays; the class registers no methods.
  somMToken tokens[1];
} PaddedClassData;
somCClassDataRec PaddedCClassData;
const somDataReg kPaddedData[] = {{"n", somTypeLong, nullptr, sizeof(somLong)},
                                  {"p", somTypeString, nullptr, sizeof(char*)},
                                  {"q", somTypeString, nullptr, sizeof(char*)},
                                  {"m", somTypeLong, nullptr, sizeof(somLong)},
                                  {"k", somTypeLong, nullptr, sizeof(somLong)}};
const somClassDesc kPaddedDesc{"Padded",
                               "Counter",
                               0,
                               0,
                               &PaddedClassData.classObject,
                               PaddedClassData.tokens,
                               &PaddedCClassData,
                               0,
                               nullptr,
                               5,
                               kPaddedData,
                               0,
                               nullptr};

TEST_F(SomTest, PartsAreLaidOutLikeTheStructOfTheirFields) {
  counterClass();
  SOMClass* cls = somBuildClass(1, &kPaddedDesc, 0, 0);
  ASSERT_NE(cls, nullptr);
  // Adding up the registered sizes alone would leave the part 4 bytes short in that layout, and
  // the last field would lie past the object's end.
  EXPECT_GE(somClassInstanceSize(cls), PaddedCClassData.instanceDataToken + sizeof(PaddedData));
  // A misaligned start would make every access through a PaddedData pointer undefined, even with
  // the right size.
  EXPECT_EQ(PaddedCClassData.instanceDataToken % alignof(PaddedData), 0u);
}

TEST_F(SomTest, IsObjectStaysExactOverManyCreationsAndDestructions) {
  SOMClass* cls = counterClass();
  std::vector<SOMObject*> objs;
  for (int i = 0; i < 20000; ++i) objs.push_back(somNewNoInit(cls));
  // Replaces every second object, 10000 of 20000, so that freed addresses come back into use among
  // live ones and must count as live again.
  for (size_t i = 0; i < objs.size(); i += 2) {
    somDeallocate(cls, objs[i]);
    objs[i] = somNewNoInit(cls);  // often the same address again
  }
  for (SOMObject* o : objs) ASSERT_TRUE(somIsObj(o));
  for (SOMObject* o : objs) somDeallocate(cls, o);
  // Counts the misses so that a fault gives one failure with a total, not one for each object.
  int misses = 0;
  for (SOMObject* o : objs) misses += somIsObj(o) ? 0 : 1;
  EXPECT_EQ(misses, static_cast<int>(objs.size()));
}

}  // namespace
