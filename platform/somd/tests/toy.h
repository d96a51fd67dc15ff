// A small class library for the layer's own tests, written the way service classes are:
// ToyItem (n, text), ToyBase (label, add) and ToyBox, derived from ToyBase, whose methods pass
// every kind of value the layer carries, some as the object's own storage and some as new storage
// for the caller (flagged somParamCallerOwns in their signatures). Built as libSomdToy.so; a server
// loads it for an implementation with the alias "SomdToy".
#pragma once

#include "som.h"
#include "som_stubs.h"

struct ToyItemClassDataStructure {
  SOMClass* classObject;
  somMToken tokens[4];
};
struct ToyBaseClassDataStructure {
  SOMClass* classObject;
  somMToken tokens[3];
};
struct ToyBoxClassDataStructure {
  SOMClass* classObject;
  somMToken tokens[14];
};

extern "C" {
SOMClass* ToyItemNewClass(int32_t majorVersion, int32_t minorVersion);
SOMClass* ToyBaseNewClass(int32_t majorVersion, int32_t minorVersion);
SOMClass* ToyBoxNewClass(int32_t majorVersion, int32_t minorVersion);
extern ToyItemClassDataStructure ToyItemClassData;
extern ToyBaseClassDataStructure ToyBaseClassData;
extern ToyBoxClassDataStructure ToyBoxClassData;
}

// ToyBox holds items 0..kToyItems-1, made on first use.
constexpr somLong kToyItems = 100;

inline somLong ToyItem_get_n(SOMObject* o, Environment* ev) {
  return somCall<somLong>(o, ToyItemClassData.tokens[0], ev);
}
inline char* ToyItem_get_text(SOMObject* o, Environment* ev) {
  return somCall<char*>(o, ToyItemClassData.tokens[2], ev);
}
inline void ToyItem_set_text(SOMObject* o, Environment* ev, const char* s) {
  somCall<void>(o, ToyItemClassData.tokens[3], ev, s);
}
inline char* ToyBase_get_label(SOMObject* o, Environment* ev) {
  return somCall<char*>(o, ToyBaseClassData.tokens[0], ev);
}
inline void ToyBase_set_label(SOMObject* o, Environment* ev, const char* s) {
  somCall<void>(o, ToyBaseClassData.tokens[1], ev, s);
}
// total := total + n; returns the new total.
inline somLong ToyBase_add(SOMObject* o, Environment* ev, somLong n, somLong* total) {
  return somCall<somLong>(o, ToyBaseClassData.tokens[2], ev, n, total);
}
// The item with that index (-1 and null when there is none).
inline somLong ToyBox_item(SOMObject* o, Environment* ev, somLong i, SOMObject** item) {
  return somCall<somLong>(o, ToyBoxClassData.tokens[0], ev, i, item);
}
// A new record of the numbers 1..count, which belongs to the caller.
inline somLong ToyBox_numbers(SOMObject* o, Environment* ev, somLong count, somSeqLong* seq) {
  return somCall<somLong>(o, ToyBoxClassData.tokens[1], ev, count, seq);
}
// The held record of names (the one the names attribute holds).
inline somLong ToyBox_names(SOMObject* o, Environment* ev, somSeqString* names) {
  return somCall<somLong>(o, ToyBoxClassData.tokens[2], ev, names);
}
inline somLong ToyBox_setNames(SOMObject* o, Environment* ev, somSeqString* names) {
  return somCall<somLong>(o, ToyBoxClassData.tokens[3], ev, names);
}
inline somWord ToyBox_get_word(SOMObject* o, Environment* ev) {
  return somCall<somWord>(o, ToyBoxClassData.tokens[4], ev);
}
inline void ToyBox_set_word(SOMObject* o, Environment* ev, somWord w) {
  somCall<void>(o, ToyBoxClassData.tokens[5], ev, w);
}
inline somLong ToyBox_sleep(SOMObject* o, Environment* ev, somLong ms) {
  return somCall<somLong>(o, ToyBoxClassData.tokens[6], ev, ms);
}
// A new record of the items made so far; the items stay the box's.
inline somLong ToyBox_items(SOMObject* o, Environment* ev, somSeqObject* items) {
  return somCall<somLong>(o, ToyBoxClassData.tokens[7], ev, items);
}
// The n of an item of this box; -1 for null (which a server of the layer never passes on).
inline somLong ToyBox_nOf(SOMObject* o, Environment* ev, SOMObject* item) {
  return somCall<somLong>(o, ToyBoxClassData.tokens[8], ev, item);
}
inline somSeqString ToyBox_get_names(SOMObject* o, Environment* ev) {
  return somCall<somSeqString>(o, ToyBoxClassData.tokens[10], ev);
}
// A new record of new copies of the names, which belongs to the caller.
inline somLong ToyBox_copyNames(SOMObject* o, Environment* ev, somSeqString* names) {
  return somCall<somLong>(o, ToyBoxClassData.tokens[11], ev, names);
}
// A new string that describes the box, which belongs to the caller.
inline char* ToyBox_describe(SOMObject* o, Environment* ev) {
  return somCall<char*>(o, ToyBoxClassData.tokens[12], ev);
}
// Logs "enter <fifo>", then waits until a writer has opened the FIFO and closed it again. Returns
// how many other calls of hold were running on the box when it began.
inline somLong ToyBox_hold(SOMObject* o, Environment* ev, const char* fifo) {
  return somCall<somLong>(o, ToyBoxClassData.tokens[13], ev, fifo);
}
// The process id of the process that runs the body.
inline somLong ToyBox_pid(SOMObject* o, Environment* ev) {
  return somCall<somLong>(o, ToyBoxClassData.tokens[9], ev);
}
