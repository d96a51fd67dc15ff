/*
 * Implements three small SOM classes as plain functions over per-object data and describes them to
 * the runtime in tables. A class function hands its descriptor to somBuildClass, and the
 * descriptor leads to the method, data and override tables and to the places where the class
 * object and tokens are stored. Callers then reach the bodies through those tokens, and each body
 * finds its data through the class's instance data token. Results come in two kinds: pointers into
 * storage the object keeps, and fresh allocations, which the signatures mark with
 * somParamCallerOwns. A body and its signature therefore have to change together.
 */
#include "toy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

ToyItemClassDataStructure ToyItemClassData;
ToyBaseClassDataStructure ToyBaseClassData;
ToyBoxClassDataStructure ToyBoxClassData;

namespace {

// The descriptors pass these records to somBuildClass. The accessors below read instanceDataToken
// from them, so a class has to be built before its data can be resolved.
somCClassDataRec itemC, baseC, boxC;

struct ItemData {
  somLong n;
  char* text;
};
struct BaseData {
  char* label;
};
// items is indexed by item number and owns the objects; made lists the same pointers in order of
// creation and owns just its buffer. boxInit sets up made and names alone, so the null test in
// boxItem and the count in boxHold rely on the other fields starting at zero.
struct BoxData {
  SOMObject* items[kToyItems];
  somSeqObject made;
  somSeqString names;
  somWord word;
  int holding;  // calls of hold running on the box
};

ItemData* item(SOMObject* o) {
  return static_cast<ItemData*>(somDataResolve(o, itemC.instanceDataToken));
}
BaseData* base(SOMObject* o) {
  return static_cast<BaseData*>(somDataResolve(o, baseC.instanceDataToken));
}
BoxData* box(SOMObject* o) {
  return static_cast<BoxData*>(somDataResolve(o, boxC.instanceDataToken));
}

// Stores a copy, so the caller keeps s. Null is stored as an empty string, which leaves the
// getters a real string to return.
void replace(char** held, const char* s) {
  SOMFree(*held);
  *held = somStringDup(s != nullptr ? s : "");
}

somLong itemGetN(SOMObject* o, Environment*) { return item(o)->n; }
void itemSetN(SOMObject* o, Environment*, somLong n) { item(o)->n = n; }
// Lends the item's own string: it is valid until the next set or the item's end, and the caller in
// this process must not free it.
char* itemGetText(SOMObject* o, Environment*) { return item(o)->text; }
void itemSetText(SOMObject* o, Environment*, const char* s) { replace(&item(o)->text, s); }
void itemUninit(SOMObject* o) { SOMFree(item(o)->text); }

char* baseGetLabel(SOMObject* o, Environment*) { return base(o)->label; }
void baseSetLabel(SOMObject* o, Environment*, const char* s) { replace(&base(o)->label, s); }
// total is read and written: with n 3 and *total 4, both *total and the result become 7.
somLong baseAdd(SOMObject*, Environment*, somLong n, somLong* total) {
  *total += n;
  return *total;
}
// An allocated empty string, not null, because boxDescribe and boxUninit build a std::string from
// the label.
void baseInit(SOMObject* o) { base(o)->label = somStringDup(""); }
void baseUninit(SOMObject* o) { SOMFree(base(o)->label); }

// Creates an item the first time its index is asked for and returns the same object afterwards.
// Index 5 gives an item with n 5 and text "item 5". The box keeps ownership.
somLong boxItem(SOMObject* o, Environment*, somLong i, SOMObject** out) {
  BoxData* d = box(o);
  if (i < 0 || i >= kToyItems) {
    *out = nullptr;
    return -1;
  }
  if (d->items[i] == nullptr) {
    // ToyBoxNewClass does not build ToyItem, so the class is obtained here, before item() needs
    // its data token.
    SOMObject* it = somNew(ToyItemNewClass(0, 0));
    item(it)->n = i;
    item(it)->text = somStringDup(("item " + std::to_string(i)).c_str());
    d->items[i] = it;
    // Cannot run past the buffer: boxInit allocates kToyItems slots, and a given index gets here
    // just once.
    d->made._buffer[d->made._length++] = it;
  }
  *out = d->items[i];
  return 0;
}
somLong boxNumbers(SOMObject* o, Environment*, somLong count, somSeqLong* seq) {
  BoxData* d = box(o);
  // A refused count leaves *seq untouched, so callers must check for -1 before reading it.
  if (count < 0 || count > 1000000) return -1;
  (void)d;
  // The extra element keeps the request above zero bytes when count is 0.
  auto* buf = static_cast<somLong*>(SOMMalloc(sizeof(somLong) * (count + 1)));
  for (somLong i = 0; i < count; ++i) buf[i] = i + 1;
  *seq = somSeqLong{7, static_cast<uint32_t>(count), buf};
  return count;
}
// Leaves the record's pointers and length as they were, so the caller must overwrite the record or
// be finished with it.
void freeNames(somSeqString* s) {
  for (uint32_t i = 0; i < s->_length; ++i) SOMFree(s->_buffer[i]);
  SOMFree(s->_buffer);
}
// Copies the record but not what it points to: the buffer and strings remain the box's and last
// until setNames or the end of the box. Compare boxCopyNames.
somLong boxNames(SOMObject* o, Environment*, somSeqString* names) {
  *names = box(o)->names;
  return static_cast<somLong>(names->_length);
}
// Copies the buffer and each string, so the record passed in stays the caller's to free.
somLong boxSetNames(SOMObject* o, Environment*, somSeqString* names) {
  BoxData* d = box(o);
  freeNames(&d->names);
  d->names = somSeqString{names->_length, names->_length,
                          static_cast<char**>(SOMMalloc(sizeof(char*) * (names->_length + 1)))};
  for (uint32_t i = 0; i < names->_length; ++i)
    d->names._buffer[i] = somStringDup(names->_buffer[i]);
  return static_cast<somLong>(names->_length);
}
somWord boxGetWord(SOMObject* o, Environment*) { return box(o)->word; }
void boxSetWord(SOMObject* o, Environment*, somWord w) { box(o)->word = w; }
// Appends a line to $SOMD_TOY_LOG, so that a test can see what runs in the server.
void note(const std::string& line) {
  if (const char* log = std::getenv("SOMD_TOY_LOG")) {
    // Append mode keeps earlier lines, and closing after each one makes it visible to a reader at
    // once, even while the calling method goes on to block.
    if (FILE* f = std::fopen(log, "a")) {
      std::fprintf(f, "%s\n", line.c_str());
      std::fclose(f);
    }
  }
}
somLong boxHold(SOMObject* o, Environment*, const char* fifo) {
  BoxData* d = box(o);
  // The fetch returns the count before the increment: the first call gets 0, and a second one
  // overlapping it gets 1. It is atomic because overlapping calls may run on different threads.
  int others = __atomic_fetch_add(&d->holding, 1, __ATOMIC_SEQ_CST);
  // Logged before the open, which blocks, so a test can tell that the call has arrived and is
  // being held.
  note(std::string("enter ") + fifo);
  int fd = open(fifo, O_RDONLY | O_CLOEXEC);
  char c;
  // Bytes written to the FIFO are discarded; read returns 0 once no writer has it open. If the
  // open failed, the loop is skipped and the call returns without waiting.
  while (fd >= 0 && read(fd, &c, 1) > 0) {
  }
  if (fd >= 0) close(fd);
  __atomic_fetch_sub(&d->holding, 1, __ATOMIC_SEQ_CST);
  return others;
}
somLong boxSleep(SOMObject*, Environment*, somLong ms) {
  usleep(static_cast<useconds_t>(ms) * 1000);
  return ms;
}
// The buffer is new but the objects in it are still the box's. They come in order of first use:
// asking for item 7 and then item 2 gives 7, 2.
somLong boxItems(SOMObject* o, Environment*, somSeqObject* items) {
  const somSeqObject& made = box(o)->made;
  auto* buf = static_cast<SOMObject**>(SOMMalloc(sizeof(SOMObject*) * (made._length + 1)));
  std::memcpy(buf, made._buffer, sizeof(SOMObject*) * made._length);
  *items = somSeqObject{made._length, made._length, buf};
  return static_cast<somLong>(items->_length);
}
somSeqString boxGetNames(SOMObject* o, Environment*) { return box(o)->names; }
// The deep counterpart of boxNames: later changes to the box do not affect the result, and the
// caller frees each string and then the buffer.
somLong boxCopyNames(SOMObject* o, Environment*, somSeqString* names) {
  const somSeqString& held = box(o)->names;
  *names = somSeqString{held._length, held._length,
                        static_cast<char**>(SOMMalloc(sizeof(char*) * (held._length + 1)))};
  for (uint32_t i = 0; i < held._length; ++i) names->_buffer[i] = somStringDup(held._buffer[i]);
  return static_cast<somLong>(held._length);
}
char* boxDescribe(SOMObject* o, Environment*) {
  return somStringDup(("box " + std::string(base(o)->label)).c_str());
}
// Reads the data directly, so a non-null argument must be a real ToyItem in this process.
somLong boxNOf(SOMObject*, Environment*, SOMObject* it) { return it != nullptr ? item(it)->n : -1; }
somLong boxPid(SOMObject*, Environment*) { return static_cast<somLong>(getpid()); }

void boxInit(SOMObject* o) {
  BoxData* d = box(o);
  d->made = somSeqObject{0, 0, static_cast<SOMObject**>(SOMCalloc(kToyItems, sizeof(SOMObject*)))};
  // The starting names are allocated singly because freeNames releases each string as well as the
  // buffer.
  d->names = somSeqString{2, 2, static_cast<char**>(SOMMalloc(2 * sizeof(char*)))};
  d->names._buffer[0] = somStringDup("ann");
  d->names._buffer[1] = somStringDup("bob");
}
void boxUninit(SOMObject* o) {
  BoxData* d = box(o);
  // Items are released through this array alone; made holds the same pointers, so just its buffer
  // is freed.
  for (SOMObject* it : d->items) somFree(it);
  SOMFree(d->made._buffer);
  freeNames(&d->names);
  // Reads the base class's label, so this must run before baseUninit frees it.
  note(std::string("uninit ") + base(o)->label);
}

// Builds one method table row. The stubs are derived from the type of Fn, while sig describes the
// same parameters separately, so the two must be kept in agreement by hand.
template <auto Fn, const char* Id>
somMethodReg reg(uint32_t position, const somSignature* sig) {
  using S = somStubs<decltype(Fn), Id>;
  return {position, Id, Id, SOM_METHOD_PROC(Fn), SOM_METHOD_PROC(&S::dispatch), &S::apply, sig};
}

// Named arrays are needed because a string literal cannot be a template argument for reg.
#define ID(name, text) constexpr char name[] = text;
ID(kGetN, "_get_n")
ID(kSetN, "_set_n")
ID(kGetText, "_get_text")
ID(kSetText, "_set_text")
ID(kGetLabel, "_get_label")
ID(kSetLabel, "_set_label")
ID(kAdd, "add")
ID(kItem, "item")
ID(kNumbers, "numbers")
ID(kNames, "names")
ID(kSetNames, "setNames")
ID(kGetWord, "_get_word")
ID(kSetWord, "_set_word")
ID(kSleep, "sleep")
ID(kItems, "items")
ID(kNOf, "nOf")
ID(kPid, "pid")
ID(kGetNames, "_get_names")
ID(kCopyNames, "copyNames")
ID(kDescribe, "describe")
ID(kHold, "hold")
#undef ID

const somSignature sLongGet{somTypeLong, nullptr, 0, {}};
const somSignature sLongSet{somTypeVoid, nullptr, 1, {{somModeIn, somTypeLong, "v", nullptr}}};
const somSignature sStrGet{somTypeString, nullptr, 0, {}};
const somSignature sStrSet{somTypeVoid, nullptr, 1, {{somModeIn, somTypeString, "v", nullptr}}};
const somSignature sWordGet{somTypeWord, nullptr, 0, {}};
const somSignature sWordSet{somTypeVoid, nullptr, 1, {{somModeIn, somTypeWord, "v", nullptr}}};
const somSignature sAdd{
    somTypeLong,
    nullptr,
    2,
    {{somModeIn, somTypeLong, "n", nullptr}, {somModeInOut, somTypeLong, "total", nullptr}}};
// Not flagged as caller-owned, since boxItem hands out an object that the box keeps.
const somSignature sItem{
    somTypeLong,
    nullptr,
    2,
    {{somModeIn, somTypeLong, "i", nullptr}, {somModeOut, somTypeObject, "it", "ToyItem"}}};
// Flagged because boxNumbers allocates the buffer for the caller; sNames has no flag because
// boxNames lends the box's own.
const somSignature sNumbers{somTypeLong,
                            nullptr,
                            2,
                            {{somModeIn, somTypeLong, "count", nullptr},
                             {somModeOut, somTypeSeqLong, "seq", nullptr, somParamCallerOwns}}};
const somSignature sNames{
    somTypeLong, nullptr, 1, {{somModeOut, somTypeSeqString, "names", nullptr}}};
const somSignature sSetNames{
    somTypeLong, nullptr, 1, {{somModeIn, somTypeSeqString, "names", nullptr}}};
const somSignature sNamesGet{somTypeSeqString, nullptr, 0, {}};
const somSignature sSleep{somTypeLong, nullptr, 1, {{somModeIn, somTypeLong, "ms", nullptr}}};
const somSignature sHold{somTypeLong, nullptr, 1, {{somModeIn, somTypeString, "fifo", nullptr}}};
const somSignature sItems{somTypeLong,
                          nullptr,
                          1,
                          {{somModeOut, somTypeSeqObject, "items", "ToyItem", somParamCallerOwns}}};
const somSignature sCopyNames{
    somTypeLong,
    nullptr,
    1,
    {{somModeOut, somTypeSeqString, "names", nullptr, somParamCallerOwns}}};
// Here the flag stands after the parameter list and applies to the returned string.
const somSignature sDescribe{somTypeString, nullptr, 0, {}, somParamCallerOwns};
const somSignature sNOf{somTypeLong, nullptr, 1, {{somModeIn, somTypeObject, "it", "ToyItem"}}};

// Positions count from 1 while the wrappers in toy.h index tokens from 0: _get_text is position 3
// and tokens[2]. Moving a row means changing its wrapper too.
const somMethodReg itemMethods[] = {
    reg<&itemGetN, kGetN>(1, &sLongGet), reg<&itemSetN, kSetN>(2, &sLongSet),
    reg<&itemGetText, kGetText>(3, &sStrGet), reg<&itemSetText, kSetText>(4, &sStrSet)};
const somMethodReg baseMethods[] = {reg<&baseGetLabel, kGetLabel>(1, &sStrGet),
                                    reg<&baseSetLabel, kSetLabel>(2, &sStrSet),
                                    reg<&baseAdd, kAdd>(3, &sAdd)};
const somMethodReg boxMethods[] = {reg<&boxItem, kItem>(1, &sItem),
                                   reg<&boxNumbers, kNumbers>(2, &sNumbers),
                                   reg<&boxNames, kNames>(3, &sNames),
                                   reg<&boxSetNames, kSetNames>(4, &sSetNames),
                                   reg<&boxGetWord, kGetWord>(5, &sWordGet),
                                   reg<&boxSetWord, kSetWord>(6, &sWordSet),
                                   reg<&boxSleep, kSleep>(7, &sSleep),
                                   reg<&boxItems, kItems>(8, &sItems),
                                   reg<&boxNOf, kNOf>(9, &sNOf),
                                   reg<&boxPid, kPid>(10, &sLongGet),
                                   reg<&boxGetNames, kGetNames>(11, &sNamesGet),
                                   reg<&boxCopyNames, kCopyNames>(12, &sCopyNames),
                                   reg<&boxDescribe, kDescribe>(13, &sDescribe),
                                   reg<&boxHold, kHold>(14, &sHold)};

const somDataReg itemData[] = {{"n", somTypeLong, nullptr, sizeof(somLong)},
                               {"text", somTypeString, nullptr, sizeof(char*)}};
const somDataReg baseData[] = {{"label", somTypeString, nullptr, sizeof(char*)}};
// The whole struct is registered as one block, so a new field in BoxData needs no new row.
const somDataReg boxData[] = {{"state", somTypeWord, nullptr, sizeof(BoxData)}};
// There is no somInit override: boxItem fills in n and text right after creating an item.
const somOverrideReg itemOverrides[] = {{"SOMObject::somUninit", SOM_METHOD_PROC(&itemUninit)}};
const somOverrideReg baseOverrides[] = {{"SOMObject::somInit", SOM_METHOD_PROC(&baseInit)},
                                        {"SOMObject::somUninit", SOM_METHOD_PROC(&baseUninit)}};
const somOverrideReg boxOverrides[] = {{"SOMObject::somInit", SOM_METHOD_PROC(&boxInit)},
                                       {"SOMObject::somUninit", SOM_METHOD_PROC(&boxUninit)}};

// The counts 4, 2 and 1 are the lengths of the method, data and override tables and must be
// updated with them; the method count also has to fit the tokens array in toy.h.
const somClassDesc itemDesc{"ToyItem",
                            "SOMObject",
                            0,
                            0,
                            &ToyItemClassData.classObject,
                            ToyItemClassData.tokens,
                            &itemC,
                            4,
                            itemMethods,
                            2,
                            itemData,
                            1,
                            itemOverrides};
const somClassDesc baseDesc{"ToyBase",
                            "SOMObject",
                            0,
                            0,
                            &ToyBaseClassData.classObject,
                            ToyBaseClassData.tokens,
                            &baseC,
                            3,
                            baseMethods,
                            1,
                            baseData,
                            2,
                            baseOverrides};
const somClassDesc boxDesc{"ToyBox",
                           "ToyBase",
                           0,
                           0,
                           &ToyBoxClassData.classObject,
                           ToyBoxClassData.tokens,
                           &boxC,
                           14,
                           boxMethods,
                           1,
                           boxData,
                           2,
                           boxOverrides};

}  // namespace

extern "C" {
SOMClass* ToyItemNewClass(int32_t major, int32_t minor) {
  SOMObjectNewClass(1, 4);
  return somBuildClass(1, &itemDesc, major, minor);
}
SOMClass* ToyBaseNewClass(int32_t major, int32_t minor) {
  SOMObjectNewClass(1, 4);
  return somBuildClass(1, &baseDesc, major, minor);
}
// The parent is built first because boxDesc refers to it by name, and because box methods read the
// label through baseC.
SOMClass* ToyBoxNewClass(int32_t major, int32_t minor) {
  ToyBaseNewClass(0, 0);
  return somBuildClass(1, &boxDesc, major, minor);
}
}
