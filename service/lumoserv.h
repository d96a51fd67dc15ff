// The shared-document service: the classes LmLine (one line with its lock and version), LmText (the
// lines of a text in display order, loading and saving the text file) and LmService (derived from
// LmText: line operations under locks and versions, the session's users, the event list).
//
// A caller creates the classes with their creation operations and then calls every method through
// the token at its position in the class's exported class-data record, the same way for a real
// object and for a proxy of the distribution layer:
//
//   SOMClass* cls = LmServiceNewClass(0, 0);
//   SOMObject* svc = somNew(cls);
//   somLong n = LmText_loadtext(svc, ev, "/path/text.txt");
//   somLong r = LmService_getlock(svc, ev, 0, 0, "anna");
//
// No method raises an exception into the Environment; failures are the negative results below.
// Calls on one object must not overlap.
#pragma once

#include <cstdint>

#include "som.h"
#include "som_stubs.h"

#define LUMOSERV_EXPORT __attribute__((visibility("default")))

typedef SOMObject LmLine;
typedef SOMObject LmText;
typedef SOMObject LmService;

// Results of the line operations.
enum : somLong {
  ResultNoSuchLine = -1,
  ResultLockedByOther = -2,  // from ins_lmline: the anchor line is not in the display order
  ResultVersionOutdated = -3,
  ResultLineExists = -4,
  ResultNoMemory = -5,  // storage could not be obtained; nothing changed
};
enum : somLong { ResultNoSuchUser = -1 };

// Results of loadtext (the number of lines on success) and savetext (0 on success).
enum : somLong {
  LoadCannotOpen = -1,    // no regular file can be opened or created at the path
  LoadLineNotAdded = -2,  // the text already held lines, the file is too large, or storage ran out
  LoadNoLines = -3,       // the file holds a NUL byte; nothing was loaded
};
enum : somLong { SaveFailed = -1 };

// The largest text file that loadtext takes. Its text, at most one line per byte, keeps every
// answer about it (the display order: 4 bytes a line; any one line) below the distribution
// layer's message limit.
constexpr size_t kMaxTextBytes = 4 * 1024 * 1024;

// Values in the event list and in the getevents answer; an event of 0 or more is a line id.
enum : somLong {
  EventUsersChanged = -1,
  EventStructureChanged = -2,
  EventNone = -3,
};

// Seconds after its last refresh during which a line's lock holds.
constexpr somLong LockTimeout = 120;

// Class-data records: the class object (null until the class is created), then one method token
// per release position: tokens[p - 1] is the token of position p.
struct LmLineClassDataStructure {
  SOMClass* classObject;
  somMToken tokens[11];
};
struct LmTextClassDataStructure {
  SOMClass* classObject;
  somMToken tokens[16];
};
struct LmServiceClassDataStructure {
  SOMClass* classObject;
  somMToken tokens[25];
};

extern "C" {
// Create the class once (its parent first) and return it; null when the required version cannot be
// met. A required major version of 0 accepts any version.
LUMOSERV_EXPORT SOMClass* LmLineNewClass(int32_t majorVersion, int32_t minorVersion);
LUMOSERV_EXPORT SOMClass* LmTextNewClass(int32_t majorVersion, int32_t minorVersion);
LUMOSERV_EXPORT extern LmLineClassDataStructure LmLineClassData;
LUMOSERV_EXPORT extern somCClassDataRec LmLineCClassData;
LUMOSERV_EXPORT extern LmTextClassDataStructure LmTextClassData;
LUMOSERV_EXPORT extern somCClassDataRec LmTextCClassData;
LUMOSERV_EXPORT SOMClass* LmServiceNewClass(int32_t majorVersion, int32_t minorVersion);
LUMOSERV_EXPORT extern LmServiceClassDataStructure LmServiceClassData;
LUMOSERV_EXPORT extern somCClassDataRec LmServiceCClassData;
}

// Release positions.
namespace LmLinePos {
enum : uint32_t {
  _get_lnr = 1,
  _set_lnr,
  _get_line,
  _set_line,
  _get_lock,
  _set_lock,
  _get_vnr,
  _set_vnr,
  _get_ltime,
  _set_ltime,
  set,
};
}
namespace LmTextPos {
enum : uint32_t {
  _get_seqLNr = 1,
  _set_seqLNr,
  _get_seqLines,
  _set_seqLines,
  _get_nLines,
  _set_nLines,
  _get_strFilePath,
  _set_strFilePath,
  addLine,
  delLine,
  setLine,
  getLine,
  loadtext,
  savetext,
  getText,
  insLine,
};
}
namespace LmServicePos {
enum : uint32_t {
  _get_users = 1,
  _set_users,
  _get_events,
  _set_events,
  _get_eventcnt,
  _set_eventcnt,
  _get_docname,
  _set_docname,
  _get_servername,
  _set_servername,
  _get_FullName,
  _set_FullName,
  get_lmline,
  put_lmline,
  ins_lmline,
  del_lmline,
  getlock,
  rellock,
  appendline,
  getinfo,
  getevents,
  joinsession,
  leavesession,
  getusers,
  locked,
};
}

// Typed calls through the class-data tokens; the class must have been created.
//
// Strings returned by getters stay the object's: read them before the next change of that value
// and do not free them. Sequences from getters, getText and getusers are the object's own records.
// The getevents answer's buffer comes from SOMMalloc and belongs to the caller. Line objects handed
// out by getLine, insLine, get_lmline and ins_lmline stay the text's.
#define LM_CALL(cls, pos, R, ...) \
  somCall<R>(self, cls##ClassData.tokens[cls##Pos::pos - 1], ev, ##__VA_ARGS__)

inline somLong LmLine_get_lnr(LmLine* self, Environment* ev) {
  return LM_CALL(LmLine, _get_lnr, somLong);
}
inline void LmLine_set_lnr(LmLine* self, Environment* ev, somLong lnr) {
  LM_CALL(LmLine, _set_lnr, void, lnr);
}
inline char* LmLine_get_line(LmLine* self, Environment* ev) {
  return LM_CALL(LmLine, _get_line, char*);
}
inline void LmLine_set_line(LmLine* self, Environment* ev, const char* line) {
  LM_CALL(LmLine, _set_line, void, line);
}
inline char* LmLine_get_lock(LmLine* self, Environment* ev) {
  return LM_CALL(LmLine, _get_lock, char*);
}
inline void LmLine_set_lock(LmLine* self, Environment* ev, const char* lock) {
  LM_CALL(LmLine, _set_lock, void, lock);
}
inline somLong LmLine_get_vnr(LmLine* self, Environment* ev) {
  return LM_CALL(LmLine, _get_vnr, somLong);
}
inline void LmLine_set_vnr(LmLine* self, Environment* ev, somLong vnr) {
  LM_CALL(LmLine, _set_vnr, void, vnr);
}
inline somLong LmLine_get_ltime(LmLine* self, Environment* ev) {
  return LM_CALL(LmLine, _get_ltime, somLong);
}
inline void LmLine_set_ltime(LmLine* self, Environment* ev, somLong ltime) {
  LM_CALL(LmLine, _set_ltime, void, ltime);
}
inline void LmLine_set(LmLine* self, Environment* ev, somLong lnr, const char* line,
                       const char* lock, somLong vnr, somLong ltime) {
  LM_CALL(LmLine, set, void, lnr, line, lock, vnr, ltime);
}

inline somSeqLong LmText_get_seqLNr(LmText* self, Environment* ev) {
  return LM_CALL(LmText, _get_seqLNr, somSeqLong);
}
inline void LmText_set_seqLNr(LmText* self, Environment* ev, somSeqLong* seqLNr) {
  LM_CALL(LmText, _set_seqLNr, void, seqLNr);
}
inline somSeqObject LmText_get_seqLines(LmText* self, Environment* ev) {
  return LM_CALL(LmText, _get_seqLines, somSeqObject);
}
inline void LmText_set_seqLines(LmText* self, Environment* ev, somSeqObject* seqLines) {
  LM_CALL(LmText, _set_seqLines, void, seqLines);
}
inline somLong LmText_get_nLines(LmText* self, Environment* ev) {
  return LM_CALL(LmText, _get_nLines, somLong);
}
inline void LmText_set_nLines(LmText* self, Environment* ev, somLong nLines) {
  LM_CALL(LmText, _set_nLines, void, nLines);
}
inline char* LmText_get_strFilePath(LmText* self, Environment* ev) {
  return LM_CALL(LmText, _get_strFilePath, char*);
}
inline void LmText_set_strFilePath(LmText* self, Environment* ev, const char* strFilePath) {
  LM_CALL(LmText, _set_strFilePath, void, strFilePath);
}
inline somLong LmText_addLine(LmText* self, Environment* ev, somLong lnr, LmLine* line) {
  return LM_CALL(LmText, addLine, somLong, lnr, line);
}
inline somLong LmText_delLine(LmText* self, Environment* ev, somLong lnr) {
  return LM_CALL(LmText, delLine, somLong, lnr);
}
inline somLong LmText_setLine(LmText* self, Environment* ev, somLong lnr, LmLine* line) {
  return LM_CALL(LmText, setLine, somLong, lnr, line);
}
inline somLong LmText_getLine(LmText* self, Environment* ev, somLong lnr, LmLine** line) {
  return LM_CALL(LmText, getLine, somLong, lnr, line);
}
inline somLong LmText_loadtext(LmText* self, Environment* ev, const char* path) {
  return LM_CALL(LmText, loadtext, somLong, path);
}
inline somLong LmText_savetext(LmText* self, Environment* ev, const char* path) {
  return LM_CALL(LmText, savetext, somLong, path);
}
inline somLong LmText_getText(LmText* self, Environment* ev, somSeqLong* lnrs) {
  return LM_CALL(LmText, getText, somLong, lnrs);
}
inline somLong LmText_insLine(LmText* self, Environment* ev, somLong lnr, LmLine** line) {
  return LM_CALL(LmText, insLine, somLong, lnr, line);
}

inline somSeqString LmService_get_users(LmService* self, Environment* ev) {
  return LM_CALL(LmService, _get_users, somSeqString);
}
inline void LmService_set_users(LmService* self, Environment* ev, somSeqString* users) {
  LM_CALL(LmService, _set_users, void, users);
}
inline somSeqLong LmService_get_events(LmService* self, Environment* ev) {
  return LM_CALL(LmService, _get_events, somSeqLong);
}
inline void LmService_set_events(LmService* self, Environment* ev, somSeqLong* events) {
  LM_CALL(LmService, _set_events, void, events);
}
inline somLong LmService_get_eventcnt(LmService* self, Environment* ev) {
  return LM_CALL(LmService, _get_eventcnt, somLong);
}
inline void LmService_set_eventcnt(LmService* self, Environment* ev, somLong eventcnt) {
  LM_CALL(LmService, _set_eventcnt, void, eventcnt);
}
inline somWord LmService_get_docname(LmService* self, Environment* ev) {
  return LM_CALL(LmService, _get_docname, somWord);
}
inline void LmService_set_docname(LmService* self, Environment* ev, somWord docname) {
  LM_CALL(LmService, _set_docname, void, docname);
}
inline somWord LmService_get_servername(LmService* self, Environment* ev) {
  return LM_CALL(LmService, _get_servername, somWord);
}
inline void LmService_set_servername(LmService* self, Environment* ev, somWord servername) {
  LM_CALL(LmService, _set_servername, void, servername);
}
inline somWord LmService_get_FullName(LmService* self, Environment* ev) {
  return LM_CALL(LmService, _get_FullName, somWord);
}
inline void LmService_set_FullName(LmService* self, Environment* ev, somWord FullName) {
  LM_CALL(LmService, _set_FullName, void, FullName);
}
inline somLong LmService_get_lmline(LmService* self, Environment* ev, somLong lnr, LmLine** line,
                                    const char* user) {
  return LM_CALL(LmService, get_lmline, somLong, lnr, line, user);
}
inline somLong LmService_put_lmline(LmService* self, Environment* ev, somLong lnr, const char* text,
                                    somLong vnr, const char* user) {
  return LM_CALL(LmService, put_lmline, somLong, lnr, text, vnr, user);
}
inline somLong LmService_ins_lmline(LmService* self, Environment* ev, somLong lnr, LmLine** line,
                                    const char* user) {
  return LM_CALL(LmService, ins_lmline, somLong, lnr, line, user);
}
inline somLong LmService_del_lmline(LmService* self, Environment* ev, somLong lnr, somLong vnr,
                                    const char* user) {
  return LM_CALL(LmService, del_lmline, somLong, lnr, vnr, user);
}
inline somLong LmService_getlock(LmService* self, Environment* ev, somLong lnr, somLong vnr,
                                 const char* user) {
  return LM_CALL(LmService, getlock, somLong, lnr, vnr, user);
}
inline somLong LmService_rellock(LmService* self, Environment* ev, somLong lnr, const char* user) {
  return LM_CALL(LmService, rellock, somLong, lnr, user);
}
inline somLong LmService_appendline(LmService* self, Environment* ev, somLong lnr, somLong vnr,
                                    const char* user) {
  return LM_CALL(LmService, appendline, somLong, lnr, vnr, user);
}
inline somLong LmService_getinfo(LmService* self, Environment* ev, somLong* nLines,
                                 somLong* eventcnt, const char* user) {
  return LM_CALL(LmService, getinfo, somLong, nLines, eventcnt, user);
}
inline somLong LmService_getevents(LmService* self, Environment* ev, somLong* eventcnt,
                                   somSeqLong* events, const char* user) {
  return LM_CALL(LmService, getevents, somLong, eventcnt, events, user);
}
inline somLong LmService_joinsession(LmService* self, Environment* ev, const char* user) {
  return LM_CALL(LmService, joinsession, somLong, user);
}
inline somLong LmService_leavesession(LmService* self, Environment* ev, const char* user) {
  return LM_CALL(LmService, leavesession, somLong, user);
}
inline somLong LmService_getusers(LmService* self, Environment* ev, somSeqString* users) {
  return LM_CALL(LmService, getusers, somLong, users);
}
inline somLong LmService_locked(LmService* self, Environment* ev, somLong lnr, const char* user) {
  return LM_CALL(LmService, locked, somLong, lnr, user);
}

#undef LM_CALL
