// LmService: the shared document. Line operations under line locks and versions, the session's
// user list and the event list, on top of the line store of LmText.
#include "lmserv.ih"

#include <algorithm>

namespace {

// The calendar time as lock times hold it: the low 32 bits of the seconds.
somLong now() { return static_cast<somLong>(static_cast<uint32_t>(somCalendarTime())); }

// Makes room for `n` more events, so that recording them cannot fail once a change is made.
bool reserveEvents(LmServiceData* d, uint32_t n) {
  return lm::resizeBuffer(&d->events, d->events._length + n);
}

// Records an event for which reserveEvents made room.
void record(LmServiceData* d, somLong event) {
  d->events._buffer[d->events._length++] = event;
  ++d->eventcnt;
}

// Gives the line its five values; false when it could not copy the strings, and then the line
// keeps its previous values.
bool change(SOMObject* line, Environment* ev, somLong lnr, const char* text, const char* lock,
            somLong vnr, somLong ltime) {
  return lm::storedAllStrings([&] { LmLine_set(line, ev, lnr, text, lock, vnr, ltime); });
}

// The line check of the operations that change a line: ResultNoSuchLine when there is no line
// object `lnr` (hidden lines pass), ResultLockedByOther when another user holds an unexpired lock,
// and, when `vnr` is given, ResultVersionOutdated when it is below the line's version. On success
// *line is the line object.
somLong checkLine(SOMObject* self, Environment* ev, somLong lnr, const somLong* vnr,
                  const char* user, SOMObject** line) {
  if (LmText_getLine(self, ev, lnr, line) != 0) return ResultNoSuchLine;
  if (LmService_locked(self, ev, lnr, user) != 0) return ResultLockedByOther;
  if (vnr != nullptr && *vnr < LmLine_get_vnr(*line, ev)) return ResultVersionOutdated;
  return 0;
}

somLong get_lmline(SOMObject* self, Environment* ev, somLong lnr, SOMObject** line, const char*) {
  LM_TRACE(kClassName, "get_lmline");
  return LmText_getLine(self, ev, lnr, line);
}

somLong put_lmline(SOMObject* self, Environment* ev, somLong lnr, const char* text, somLong vnr,
                   const char* user) {
  LmServiceData* d = data(self);
  LM_TRACE(kClassName, "put_lmline");
  SOMObject* line = nullptr;
  if (somLong r = checkLine(self, ev, lnr, &vnr, user, &line); r != 0) return r;
  if (!reserveEvents(d, 1)) return ResultNoMemory;
  if (!change(line, ev, lnr, text, LmLine_get_lock(line, ev), vnr, now())) return ResultNoMemory;
  record(d, lnr);
  return 0;
}

somLong ins_lmline(SOMObject* self, Environment* ev, somLong lnr, SOMObject** line,
                   const char* user) {
  LmServiceData* d = data(self);
  LM_TRACE(kClassName, "ins_lmline");
  if (!reserveEvents(d, 2)) return ResultNoMemory;
  SOMObject* created = nullptr;
  const somLong id = LmText_insLine(self, ev, lnr, &created);
  if (id < 0) return id;
  // The caller is named as holder, but with lock time 0 the lock has expired at once. Should the
  // name not be stored for want of storage, the line stays as inserted, equally free.
  LmLine_set(created, ev, id, "", user, 0, 0);
  record(d, EventStructureChanged);
  record(d, id);
  *line = created;
  return id;
}

somLong del_lmline(SOMObject* self, Environment* ev, somLong lnr, somLong vnr, const char* user) {
  LmServiceData* d = data(self);
  LM_TRACE(kClassName, "del_lmline");
  SOMObject* line = nullptr;
  if (somLong r = checkLine(self, ev, lnr, &vnr, user, &line); r != 0) return r;
  if (!reserveEvents(d, 1)) return ResultNoMemory;
  if (LmText_delLine(self, ev, lnr) != 0) return ResultNoSuchLine;
  record(d, EventStructureChanged);
  return 0;
}

somLong getlock(SOMObject* self, Environment* ev, somLong lnr, somLong vnr, const char* user) {
  LmServiceData* d = data(self);
  LM_TRACE(kClassName, "getlock");
  SOMObject* line = nullptr;
  if (somLong r = checkLine(self, ev, lnr, &vnr, user, &line); r != 0) return r;
  if (!reserveEvents(d, 1)) return ResultNoMemory;
  const char* text = LmLine_get_line(line, ev);
  const somLong stored = LmLine_get_vnr(line, ev);
  if (!change(line, ev, lnr, text, user, stored, now())) return ResultNoMemory;
  record(d, lnr);
  return 0;
}

somLong rellock(SOMObject* self, Environment* ev, somLong lnr, const char* user) {
  LmServiceData* d = data(self);
  LM_TRACE(kClassName, "rellock");
  SOMObject* line = nullptr;
  if (somLong r = checkLine(self, ev, lnr, nullptr, user, &line); r != 0) return r;
  if (!reserveEvents(d, 1)) return ResultNoMemory;
  const char* text = LmLine_get_line(line, ev);
  const somLong stored = LmLine_get_vnr(line, ev);
  if (!change(line, ev, lnr, text, "", stored, 0)) return ResultNoMemory;
  record(d, lnr);
  return 0;
}

somLong appendline(SOMObject* self, Environment* ev, somLong lnr, somLong vnr, const char*) {
  LmServiceData* d = data(self);
  LM_TRACE(kClassName, "appendline");
  SOMObject* existing = nullptr;
  if (LmText_getLine(self, ev, lnr, &existing) == 0) return ResultLineExists;
  if (!reserveEvents(d, 1)) return ResultNoMemory;
  SOMObject* line = somNew(lm::lineClass());
  if (line == nullptr) return ResultNoMemory;
  const bool stored = lm::storedAllStrings([&] {
    LmLine_set_lnr(line, ev, lnr);
    LmLine_set_line(line, ev, "");
    LmLine_set_lock(line, ev, "");
    LmLine_set_vnr(line, ev, vnr);
    LmLine_set_ltime(line, ev, 0);
  });
  if (!stored) {
    lm::destroyLine(line);
    return ResultNoMemory;
  }
  if (somLong r = LmText_addLine(self, ev, lnr, line); r != 0) {
    lm::destroyLine(line);
    return r == ResultNoMemory ? r : ResultNoSuchLine;
  }
  record(d, lnr);
  return 0;
}

somLong getinfo(SOMObject* self, Environment* ev, somLong* nLines, somLong* eventcnt, const char*) {
  LmServiceData* d = data(self);
  LM_TRACE(kClassName, "getinfo");
  *nLines = LmText_get_nLines(self, ev);
  *eventcnt = d->eventcnt;
  return 0;
}

// A count below 0 or above eventcnt answers as 0 or eventcnt would.
somLong getevents(SOMObject* self, Environment*, somLong* eventcnt, somSeqLong* events,
                  const char*) {
  LmServiceData* d = data(self);
  LM_TRACE(kClassName, "getevents");
  const somLong last = std::min<int64_t>(d->eventcnt, d->events._length);
  const somLong from = std::clamp<somLong>(*eventcnt, 0, std::max<somLong>(last, 0));
  const uint32_t since = static_cast<uint32_t>(std::max<somLong>(last - from, 0));
  auto* answer = static_cast<somLong*>(SOMMalloc((since + 2) * sizeof(somLong)));
  if (answer == nullptr) return ResultNoMemory;
  answer[0] = EventNone;
  answer[1] = EventNone;
  uint32_t length = 2;
  for (const somLong* e = d->events._buffer + from; e != d->events._buffer + from + since; ++e) {
    if (*e == EventUsersChanged)
      answer[0] = EventUsersChanged;
    else if (*e == EventStructureChanged)
      answer[1] = EventStructureChanged;
    else
      answer[length++] = *e;
  }
  events->_length = length;
  events->_buffer = answer;
  *eventcnt = d->eventcnt;
  return 0;
}

somLong joinsession(SOMObject* self, Environment*, const char* user) {
  LmServiceData* d = data(self);
  LM_TRACE(kClassName, "joinsession");
  char* name = lm::copyString(user);
  if (name == nullptr || !lm::resizeBuffer(&d->users, d->users._length + 1) ||
      !reserveEvents(d, 1)) {
    SOMFree(name);
    return ResultNoMemory;
  }
  d->users._buffer[d->users._length++] = name;
  record(d, EventUsersChanged);
  return 0;
}

somLong leavesession(SOMObject* self, Environment*, const char* user) {
  LmServiceData* d = data(self);
  LM_TRACE(kClassName, "leavesession");
  char** names = d->users._buffer;
  char** const end = names + d->users._length;
  char** found = std::find_if(
      names, end, [user](const char* name) { return std::strcmp(name, lm::orEmpty(user)) == 0; });
  if (found == end) return ResultNoSuchUser;
  if (!reserveEvents(d, 1)) return ResultNoMemory;
  SOMFree(*found);
  std::move(found + 1, end, found);
  --d->users._length;  // the buffer keeps its size
  record(d, EventUsersChanged);
  return 0;
}

somLong getusers(SOMObject* self, Environment*, somSeqString* users) {
  LmServiceData* d = data(self);
  LM_TRACE(kClassName, "getusers");
  *users = d->users;
  return 0;
}

somLong locked(SOMObject* self, Environment* ev, somLong lnr, const char* user) {
  LM_TRACE(kClassName, "locked");
  SOMObject* line = nullptr;
  if (LmText_getLine(self, ev, lnr, &line) != 0) return ResultNoSuchLine;
  const char* holder = LmLine_get_lock(line, ev);
  if (lm::isEmptyOrNull(holder)) return 0;
  // Lock times are 32-bit seconds, so their age is taken with wrap-around, which stays right
  // across 2038. A lock time of 0 marks a lock that has expired (a line just inserted).
  const somLong ltime = LmLine_get_ltime(line, ev);
  if (ltime == 0) return 0;
  const uint32_t age = static_cast<uint32_t>(now()) - static_cast<uint32_t>(ltime);
  if (static_cast<int32_t>(age) > LockTimeout) return 0;
  return std::strcmp(holder, lm::orEmpty(user)) == 0 ? 0 : ResultLockedByOther;
}

void somInit(SOMObject* self) {
  LmServiceData* d = data(self);
  LM_TRACE(kClassName, "somInit");
  d->users = somSeqString{0, 0, static_cast<char**>(SOMMalloc(sizeof(char*)))};
  d->events = somSeqLong{0, 0, static_cast<somLong*>(SOMMalloc(sizeof(somLong)))};
  d->eventcnt = 0;
  d->docname = 0;
  d->servername = 0;
  d->FullName = 0;
}

void somUninit(SOMObject* self) {
  LmServiceData* d = data(self);
  LM_TRACE(kClassName, "somUninit");
  freeUsers(&d->users);
  SOMFree(d->events._buffer);
  d->events = somSeqLong{0, 0, nullptr};
}

}  // namespace
