// LmLine: one line of text with its lock holder, version and lock time.
#include "lmline.ih"

uint64_t& lm::copyFailures() {
  static thread_local uint64_t count = 0;
  return count;
}

namespace {

void set(SOMObject* self, Environment*, somLong lnr, const char* line, const char* lock,
         somLong vnr, somLong ltime) {
  LmLineData* d = data(self);
  LM_TRACE(kClassName, "set");
  // Callers pass the line's own text or holder, so both copies are made before either old
  // string is released. Out of storage, the line keeps all its values.
  char* lineCopy = lm::copyString(line);
  char* lockCopy = lm::copyString(lock);
  if (lineCopy == nullptr || lockCopy == nullptr) {
    SOMFree(lineCopy);
    SOMFree(lockCopy);
    return;
  }
  SOMFree(d->line);
  SOMFree(d->lock);
  d->lnr = lnr;
  d->line = lineCopy;
  d->lock = lockCopy;
  d->vnr = vnr;
  d->ltime = ltime;
}

void somInit(SOMObject* self) {
  LmLineData* d = data(self);
  LM_TRACE(kClassName, "somInit");
  d->lnr = 0;
  d->line = nullptr;
  d->lock = nullptr;
  d->vnr = 0;
  d->ltime = 0;
}

void somUninit(SOMObject* self) {
  LmLineData* d = data(self);
  LM_TRACE(kClassName, "somUninit");
  SOMFree(d->line);
  SOMFree(d->lock);
  d->line = nullptr;
  d->lock = nullptr;
}

}  // namespace

SOMClass* lm::lineClass() {
  SOMClass* cls = LmLineClassData.classObject;
  return cls != nullptr ? cls : LmLineNewClass(0, 0);
}

SOMObject* lm::newLine() {
  SOMObject* line = somNewNoInit(lineClass());
  if (line == nullptr) return nullptr;
  // An object starts with its method table; initialise it only when that table is LmLine's own.
  if (*reinterpret_cast<somMethodTab**>(line) == LmLineCClassData.parentMtab->mtab)
    somDefaultInit(line);
  return line;
}

void lm::destroyLine(SOMObject* line) {
  if (somIsObj(line)) somFree(line);
}
