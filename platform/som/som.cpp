// The object runtime: class building, method tables, objects, allocator, tracing, Environment.
#include "som.h"

#include <malloc.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "som_assert.h"

// What callers hold to name a method. The slot index alone is enough, because a class copies its
// parent's table and appends to it, so a method has the same slot in every descendant.
struct somMethodTokenRec {
  uint32_t slot;
};

// One table per class, shared by its objects. The root's slots come first, then those of each
// class down the chain.
struct somMethodTab {
  SOMClass* classObject;
  std::vector<somMethodProc*> slots;
};

// The header at the start of each object; the data parts of the class chain follow it in the same
// block.
struct SOMObject {
  somMethodTab* mtab;
};

// Once registered, a class stays until the process ends, so raw pointers to it, its table and its
// tokens remain valid.
struct SOMClass {
  std::string name;
  SOMClass* parent = nullptr;
  const somClassDesc* desc = nullptr;  // null for the root class and proxy classes
  int32_t majorVersion = 0;
  int32_t minorVersion = 0;
  size_t instanceSize = sizeof(SOMObject);  // header plus every part of the chain
  size_t dataOffset = sizeof(SOMObject);    // start of this class's own part
  somMethodTab mtab;
  somMethodTabList mtabList{};
  // Indexed by position minus one, not by order of registration. Each token is allocated
  // separately so that its address, which is handed out to callers, stays fixed.
  std::vector<std::unique_ptr<somMethodTokenRec>> tokens;  // this class's own methods
  // Method id -> slot, this class's own methods only.
  std::map<std::string, uint32_t> slotById;
  // Only what this class itself supplies, null if nothing; an inherited function shows up in the
  // method table but not here.
  void (*init)(SOMObject*) = nullptr;
  void (*uninit)(SOMObject*) = nullptr;
  // Proxy classes.
  SOMClass* proxyTarget = nullptr;
  // Takes over calls by name on a proxy, in place of the lookup in somDispatch.
  somDispatchProc* proxyDispatch = nullptr;
  size_t proxyDataOffset = 0;
};

namespace {

// Slots of the root class, present in every method table.
enum RootSlot : uint32_t { kSlotInit, kSlotUninit, kRootSlots };

// Guards both registries. It is recursive, so a thread that already holds it can enter the class
// functions again.
std::recursive_mutex& classLock() {
  static std::recursive_mutex m;
  return m;
}

std::map<std::string, std::unique_ptr<SOMClass>>& classRegistry() {
  // Allocated and not deleted, so that classes can still be used while static objects are being
  // destroyed at exit.
  static auto* registry = new std::map<std::string, std::unique_ptr<SOMClass>>();
  return *registry;
}

std::map<const SOMClass*, std::unique_ptr<SOMClass>>& proxyRegistry() {
  static auto* registry = new std::map<const SOMClass*, std::unique_ptr<SOMClass>>();
  return *registry;
}

// The set of live objects: open addressing with linear probing over pointer keys, so that
// creating an object costs one probe and no allocation of its own. Guarded by objectLock().
class LiveSet {
 public:
  void insert(const void* p) {
    // Keeps at least half the slots null, tombstones counting as used. find depends on this, as
    // its loop ends only at the key or at a null slot. With 1024 slots, an insert that finds 512
    // of them used grows the table first.
    if ((used_ + 1) * 2 > slots_.size()) grow();
    size_t i = find(p);
    if (slots_[i] == p) return;
    // A reused tombstone is already counted in used_.
    if (slots_[i] == nullptr) ++used_;
    slots_[i] = p;
    ++count_;
  }
  void erase(const void* p) {
    if (slots_.empty()) return;
    size_t i = find(p);
    if (slots_[i] != p) return;
    // A null here would cut the probe path to entries that were placed beyond this slot. used_
    // stays as it is, because the slot is still not null.
    slots_[i] = tombstone();
    --count_;
  }
  bool contains(const void* p) const {
    // Null and the tombstone value are marks inside the slots, so looking them up would match a
    // slot that holds no object.
    if (slots_.empty() || p == nullptr || p == tombstone()) return false;
    return slots_[find(p)] == p;
  }

 private:
  static const void* tombstone() { return reinterpret_cast<const void*>(uintptr_t{1}); }
  // Objects allocated one after the other land in neighbouring slots, which keeps creating and
  // destroying many objects in cache.
  static size_t hash(const void* p) {
    // Drops the low four bits, which are zero for blocks aligned to 16 bytes and would leave most
    // slots unused as starting points. 0x1000 and 0x1020 give 0x100 and 0x102.
    return static_cast<size_t>(reinterpret_cast<uintptr_t>(p) >> 4);
  }
  // The slot holding p, or else the first free one (a tombstone when the probe passed one).
  size_t find(const void* p) const {
    // The size is a power of two, so the mask does the work of a modulo and wraps the probe at the
    // end.
    const size_t mask = slots_.size() - 1;
    size_t firstTomb = SIZE_MAX;
    for (size_t i = hash(p) & mask;; i = (i + 1) & mask) {
      const void* s = slots_[i];
      if (s == p) return i;
      if (s == nullptr) return firstTomb != SIZE_MAX ? firstTomb : i;
      // The probe goes on past a tombstone, since p may lie further along; only a null slot proves
      // that it is absent.
      if (s == tombstone() && firstTomb == SIZE_MAX) firstTomb = i;
    }
  }
  void grow() {
    std::vector<const void*> old;
    old.swap(slots_);
    // Sized by live entries alone, before count_ is reset, so a table filled by tombstones need
    // not get bigger: 100 live entries give 1024 slots, 512 give 4096. At most a quarter is then
    // in use, so the inserts below do not grow it again.
    size_t size = 1024;
    while (size < (count_ + 1) * 4) size *= 2;
    slots_.assign(size, nullptr);
    used_ = 0;
    count_ = 0;
    for (const void* p : old)
      if (p != nullptr && p != tombstone()) insert(p);
  }

  std::vector<const void*> slots_;
  size_t used_ = 0;   // slots not null: live entries and tombstones
  size_t count_ = 0;  // live entries
};

// Separate from the class lock, so that creating objects does not wait for a class being built.
std::mutex& objectLock() {
  static std::mutex m;
  return m;
}

LiveSet& liveObjects() {
  static auto* live = new LiveSet();
  return *live;
}

// Rounds up to the strictest standard alignment, which is a power of two. Where that is 16, 16
// stays 16 and 17 becomes 32.
size_t alignUp(size_t n) {
  return (n + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
}

bool versionMeets(int32_t haveMajor, int32_t haveMinor, int32_t wantMajor, int32_t wantMinor) {
  // A wanted major version of 0 accepts any version. Otherwise a class at 1.4 meets 1.2, but
  // neither 1.5 nor 2.0.
  if (wantMajor == 0) return true;
  return haveMajor == wantMajor && haveMinor >= wantMinor;
}

// These do nothing, but fill the two root slots so that resolving them finds a function to call.
void rootInit(SOMObject*) {}
void rootUninit(SOMObject*) {}

// The caller must hold the class lock.
SOMClass* buildRoot() {
  auto cls = std::make_unique<SOMClass>();
  cls->name = "SOMObject";
  cls->majorVersion = 1;
  cls->minorVersion = 4;
  cls->mtab.classObject = cls.get();
  // The order must match RootSlot.
  cls->mtab.slots = {reinterpret_cast<somMethodProc*>(&rootInit),
                     reinterpret_cast<somMethodProc*>(&rootUninit)};
  cls->mtabList.mtab = &cls->mtab;
  SOMClass* raw = cls.get();
  classRegistry().emplace(cls->name, std::move(cls));
  return raw;
}

bool descriptionIsSound(const somClassDesc* d) {
  if (d == nullptr || d->className == nullptr || d->parentName == nullptr) return false;
  if (d->numMethods > 0 && (d->methods == nullptr || d->classDataTokens == nullptr)) return false;
  // The positions must be a permutation of 1 to numMethods, so that every new slot and token gets
  // filled. For two methods, 2 and 1 pass, while 1 and 1 or 1 and 3 are refused.
  std::vector<bool> seen(d->numMethods, false);
  for (uint32_t i = 0; i < d->numMethods; ++i) {
    const somMethodReg& m = d->methods[i];
    if (m.position < 1 || m.position > d->numMethods || seen[m.position - 1]) return false;
    if (m.methodId == nullptr || m.body == nullptr) return false;
    seen[m.position - 1] = true;
  }
  // Only the two root methods are accepted; somBuildClass relies on this when it takes any
  // override other than somInit for somUninit.
  for (uint32_t i = 0; i < d->numOverrides; ++i) {
    const somOverrideReg& o = d->overrides[i];
    if (o.methodId == nullptr || o.body == nullptr) return false;
    if (std::strcmp(o.methodId, "SOMObject::somInit") != 0 &&
        std::strcmp(o.methodId, "SOMObject::somUninit") != 0)
      return false;
  }
  return true;
}

void defaultTrace(const char* text) { std::fputs(text, stderr); }

somAllocator& allocator() {
  static somAllocator a{&std::malloc, &std::calloc, &std::realloc, &std::free};
  return a;
}

// This pointer and calendarClock are called without a null test; their setters put the default
// back when given null.
somTraceOutput* traceOutput = &defaultTrace;

int64_t systemClock() { return static_cast<int64_t>(std::time(nullptr)); }
somClockProc* calendarClock = &systemClock;

void registerLive(const void* obj) {
  std::lock_guard<std::mutex> g(objectLock());
  liveObjects().insert(obj);
}

void unregisterLive(const void* obj) {
  std::lock_guard<std::mutex> g(objectLock());
  liveObjects().erase(obj);
}

}  // namespace

extern "C" {

int32_t SOM_TraceLevel = 0;

// Has to run before the first class directly under the root is built, because somBuildClass looks
// parents up by name and returns null for an unknown one.
SOMClass* SOMObjectNewClass(int32_t majorVersion, int32_t minorVersion) {
  std::lock_guard<std::recursive_mutex> g(classLock());
  auto& reg = classRegistry();
  auto it = reg.find("SOMObject");
  SOMClass* root = it == reg.end() ? buildRoot() : it->second.get();
  if (!versionMeets(root->majorVersion, root->minorVersion, majorVersion, minorVersion))
    return nullptr;
  return root;
}

// Builds a class once per name; a later call returns the existing class if its version meets the
// request. The description is kept by pointer and must live as long as the class.
SOMClass* somBuildClass(uint32_t inheritVars, const somClassDesc* desc, int32_t majorVersion,
                        int32_t minorVersion) {
  std::lock_guard<std::recursive_mutex> g(classLock());
  if (!descriptionIsSound(desc)) return nullptr;
  auto& reg = classRegistry();
  if (auto it = reg.find(desc->className); it != reg.end()) {
    SOMClass* existing = it->second.get();
    if (!versionMeets(existing->majorVersion, existing->minorVersion, majorVersion, minorVersion))
      return nullptr;
    return existing;
  }
  if (!versionMeets(desc->majorVersion, desc->minorVersion, majorVersion, minorVersion))
    return nullptr;
  auto pit = reg.find(desc->parentName);
  if (pit == reg.end()) return nullptr;
  SOMClass* parent = pit->second.get();

  auto cls = std::make_unique<SOMClass>();
  cls->name = desc->className;
  cls->parent = parent;
  cls->desc = desc;
  cls->majorVersion = desc->majorVersion;
  cls->minorVersion = desc->minorVersion;
  cls->mtab.classObject = cls.get();
  // Inherited methods keep their slots, including a parent's somInit or somUninit, while init and
  // uninit stay null unless this class overrides them.
  cls->mtab.slots = parent->mtab.slots;
  cls->mtabList.mtab = &cls->mtab;
  cls->mtabList.next = &parent->mtabList;

  // Fields at offsets aligned to their size (at most 8), as a C struct of them in order lays them
  // out.
  size_t ownData = 0;
  size_t ownAlign = 1;
  // Sizes 1, 4 and 2 land at offsets 0, 4 and 8 and end at 10, which the rounding after the loop
  // makes 12.
  for (uint32_t i = 0; i < desc->numData; ++i) {
    const size_t size = desc->data[i].size;
    const size_t align = size >= 8 ? 8 : size >= 4 ? 4 : size >= 2 ? 2 : 1;
    ownData = (ownData + align - 1) / align * align + size;
    if (align > ownAlign) ownAlign = align;
  }
  ownData = (ownData + ownAlign - 1) / ownAlign * ownAlign;
  // Without inheritance the class's part still follows the parent's, so that parent methods
  // never touch storage that is not theirs.
  (void)inheritVars;
  // With an 8-byte header and 16-byte alignment, the data of a class directly under the root
  // starts at 16, and 12 bytes of it give an instance size of 32.
  cls->dataOffset = alignUp(parent->instanceSize);
  cls->instanceSize = alignUp(cls->dataOffset + ownData);

  // Own methods go behind the inherited ones, placed by position: directly under the root, whose
  // slots are 0 and 1, position 1 gets slot 2.
  const uint32_t first = static_cast<uint32_t>(cls->mtab.slots.size());
  cls->mtab.slots.resize(first + desc->numMethods, nullptr);
  cls->tokens.resize(desc->numMethods);
  for (uint32_t i = 0; i < desc->numMethods; ++i) {
    const somMethodReg& m = desc->methods[i];
    const uint32_t slot = first + m.position - 1;
    cls->mtab.slots[slot] = m.body;
    cls->tokens[m.position - 1] = std::make_unique<somMethodTokenRec>(somMethodTokenRec{slot});
    cls->slotById[m.methodId] = slot;
  }
  for (uint32_t i = 0; i < desc->numOverrides; ++i) {
    const somOverrideReg& o = desc->overrides[i];
    auto fn = reinterpret_cast<void (*)(SOMObject*)>(o.body);
    // The function is stored twice: init and uninit serve somDefaultInit and somDestruct, which
    // run the version of each class in the chain, and the slot serves callers that resolve the
    // method.
    if (std::strcmp(o.methodId, "SOMObject::somInit") == 0) {
      cls->init = fn;
      cls->mtab.slots[kSlotInit] = o.body;
    } else {
      cls->uninit = fn;
      cls->mtab.slots[kSlotUninit] = o.body;
    }
  }

  SOMClass* raw = cls.get();
  reg.emplace(raw->name, std::move(cls));
  // The caller's structures are filled last, after the final point where the build can return
  // null, so a refused description leaves them untouched.
  for (uint32_t i = 0; i < desc->numMethods; ++i) desc->classDataTokens[i] = raw->tokens[i].get();
  if (desc->cclassData != nullptr) {
    desc->cclassData->parentMtab = &raw->mtabList;
    desc->cclassData->instanceDataToken = raw->dataOffset;
  }
  if (desc->classDataClassObject != nullptr) *desc->classDataClassObject = raw;
  return raw;
}

SOMClass* somFindClass(const char* className) {
  if (className == nullptr) return nullptr;
  std::lock_guard<std::recursive_mutex> g(classLock());
  auto& reg = classRegistry();
  auto it = reg.find(className);
  return it == reg.end() ? nullptr : it->second.get();
}

const char* somClassName(const SOMClass* cls) { return cls->name.c_str(); }
SOMClass* somClassParent(const SOMClass* cls) { return cls->parent; }
const somClassDesc* somClassDescription(const SOMClass* cls) { return cls->desc; }
SOMClass* somObjectClass(const SOMObject* obj) { return obj->mtab->classObject; }
size_t somClassInstanceSize(const SOMClass* cls) { return cls->instanceSize; }
somMethodTab* somClassMethodTable(SOMClass* cls) { return &cls->mtab; }

// Searches from the class upwards. A proxy class has neither description nor parent, so its target
// is searched instead. owner is set only on a hit; callers need it to find the slot, because
// slotById lists a class's own methods only.
const somMethodReg* somClassFindMethod(const SOMClass* cls, const char* methodId,
                                       const SOMClass** owner) {
  if (methodId == nullptr) return nullptr;
  if (cls->proxyTarget != nullptr) cls = cls->proxyTarget;
  for (const SOMClass* c = cls; c != nullptr; c = c->parent) {
    if (c->desc == nullptr) continue;
    for (uint32_t i = 0; i < c->desc->numMethods; ++i) {
      if (std::strcmp(c->desc->methods[i].methodId, methodId) == 0) {
        if (owner != nullptr) *owner = c;
        return &c->desc->methods[i];
      }
    }
  }
  return nullptr;
}

const somMethodReg* somClassFindDescriptor(const SOMClass* cls, const char* descriptor) {
  if (descriptor == nullptr) return nullptr;
  if (cls->proxyTarget != nullptr) cls = cls->proxyTarget;
  for (const SOMClass* c = cls; c != nullptr; c = c->parent) {
    if (c->desc == nullptr) continue;
    for (uint32_t i = 0; i < c->desc->numMethods; ++i) {
      const char* d = c->desc->methods[i].descriptor;
      // Unlike a method id, a descriptor may be null in an accepted description.
      if (d != nullptr && std::strcmp(d, descriptor) == 0) return &c->desc->methods[i];
    }
  }
  return nullptr;
}

// A class counts as its own descendant. A proxy class has no parent, so it does not count as a
// descendant of its target.
bool somClassDescendsFrom(const SOMClass* cls, const SOMClass* ancestor) {
  for (const SOMClass* c = cls; c != nullptr; c = c->parent)
    if (c == ancestor) return true;
  return false;
}

// There is one proxy class per target: a later call returns the first one and ignores its other
// arguments.
SOMClass* somBuildProxyClass(SOMClass* target, somDispatchProc* dispatch, size_t extraData,
                             void (*uninit)(SOMObject*)) {
  std::lock_guard<std::recursive_mutex> g(classLock());
  auto& reg = proxyRegistry();
  if (auto it = reg.find(target); it != reg.end()) return it->second.get();
  auto cls = std::make_unique<SOMClass>();
  cls->name = target->name + " Proxy";
  // Without a parent, somDestruct runs only the proxy's own uninit and not those of the target's
  // classes, whose data a proxy does not have.
  cls->parent = nullptr;
  cls->majorVersion = target->majorVersion;
  cls->minorVersion = target->minorVersion;
  cls->proxyTarget = target;
  cls->proxyDispatch = dispatch;
  cls->uninit = uninit;
  cls->mtab.classObject = cls.get();
  // The table has the target's layout, so tokens of the target's classes resolve on a proxy as
  // well, but lead to the dispatch stubs entered below.
  cls->mtab.slots.assign(target->mtab.slots.size(), nullptr);
  cls->mtab.slots[kSlotInit] = reinterpret_cast<somMethodProc*>(&rootInit);
  cls->mtab.slots[kSlotUninit] = reinterpret_cast<somMethodProc*>(&rootUninit);
  for (const SOMClass* c = target; c != nullptr; c = c->parent) {
    if (c->desc == nullptr) continue;
    for (uint32_t i = 0; i < c->desc->numMethods; ++i) {
      const somMethodReg& m = c->desc->methods[i];
      cls->mtab.slots[c->slotById.at(m.methodId)] = m.dispatchStub;
    }
  }
  cls->mtabList.mtab = &cls->mtab;
  cls->proxyDataOffset = sizeof(SOMObject);
  cls->instanceSize = alignUp(sizeof(SOMObject) + extraData);
  cls->dataOffset = cls->proxyDataOffset;
  SOMClass* raw = cls.get();
  reg.emplace(target, std::move(cls));
  return raw;
}

bool somIsProxyClass(const SOMClass* cls) { return cls->proxyTarget != nullptr; }
SOMClass* somProxyTarget(const SOMClass* proxyClass) { return proxyClass->proxyTarget; }

void* somProxyData(SOMObject* proxy) {
  SOMClass* cls = proxy->mtab->classObject;
  SOM_ASSERT(cls->proxyTarget != nullptr);
  return reinterpret_cast<char*>(proxy) + cls->proxyDataOffset;
}

somMethodProc* somResolve(SOMObject* obj, somMToken token) {
  // The token does not say which class it belongs to, so only its range can be checked. The caller
  // must pass one from the object's own class or an ancestor, or from the target's chain for a
  // proxy.
  SOM_ASSERT(obj != nullptr && token != nullptr);
  SOM_ASSERT(token->slot < obj->mtab->slots.size());
  return obj->mtab->slots[token->slot];
}

bool somDispatch(SOMObject* target, void* result, const char* methodId, somArgList args) {
  if (target == nullptr || !somIsObj(target)) return false;
  SOMClass* cls = target->mtab->classObject;
  // The proxy's own dispatcher decides the outcome, before any lookup in the description.
  if (cls->proxyTarget != nullptr) return cls->proxyDispatch(target, result, methodId, args);
  const SOMClass* owner = nullptr;
  const somMethodReg* m = somClassFindMethod(cls, methodId, &owner);
  if (m == nullptr || m->applyStub == nullptr) return false;
  // The body comes from the target's table, the stub that unpacks the arguments from the
  // description. The owner's slotById is certain to have the id, as the method was found in that
  // class's description.
  somMethodProc* body = target->mtab->slots[owner->slotById.at(m->methodId)];
  m->applyStub(target, result, body, args);
  return true;
}

SOMObject* somNewNoInit(SOMClass* cls) {
  if (cls == nullptr) return nullptr;
  auto* obj = static_cast<SOMObject*>(SOMCalloc(1, cls->instanceSize));
  if (obj == nullptr) return nullptr;
  // Set before the object is registered, so that whoever finds it through somIsObj also finds its
  // table. The data parts are zero until an init runs.
  obj->mtab = &cls->mtab;
  registerLive(obj);
  return obj;
}

SOMObject* somNew(SOMClass* cls) {
  SOMObject* obj = somNewNoInit(cls);
  if (obj != nullptr) somDefaultInit(obj);
  return obj;
}

namespace {
void initFromRoot(const SOMClass* c, SOMObject* obj) {
  if (c == nullptr) return;
  // Parents first, so that each init finds the parts it builds on ready; somDestruct runs in the
  // opposite order.
  initFromRoot(c->parent, obj);
  if (c->init != nullptr) c->init(obj);
}
}  // namespace

void somDefaultInit(SOMObject* obj) { initFromRoot(obj->mtab->classObject, obj); }

void somDestruct(SOMObject* obj) {
  for (const SOMClass* c = obj->mtab->classObject; c != nullptr; c = c->parent)
    if (c->uninit != nullptr) c->uninit(obj);
}

void somDeallocate(SOMClass* cls, SOMObject* obj) {
  (void)cls;
  if (obj == nullptr) return;
  // Must come before the block is freed: from then on another thread may get the same address for
  // a new object, and its registration would be the one erased.
  unregisterLive(obj);
  SOMFree(obj);
}

void somFree(SOMObject* obj) {
  // Pointers that are not live objects are ignored, for example one already freed whose address
  // has not been used again.
  if (obj == nullptr || !somIsObj(obj)) return;
  somDestruct(obj);
  somDeallocate(obj->mtab->classObject, obj);
}

// Compares addresses only and does not read through ptr, so it may point to anything.
bool somIsObj(const void* ptr) {
  if (ptr == nullptr) return false;
  std::lock_guard<std::mutex> g(objectLock());
  return liveObjects().contains(ptr);
}

void* somDataResolve(SOMObject* obj, somDToken token) {
  // The token is a byte offset from the start of the object, such as the one somBuildClass stores
  // in instanceDataToken.
  return reinterpret_cast<char*>(obj) + token;
}

// The C library may answer a request for 0 bytes with null, which callers would take for a
// failure.
void* SOMMalloc(size_t size) { return allocator().malloc(size == 0 ? 1 : size); }

void* SOMCalloc(size_t count, size_t size) {
  return allocator().calloc(count == 0 ? 1 : count, size == 0 ? 1 : size);
}

void* SOMRealloc(void* block, size_t size) {
  if (block == nullptr) return SOMMalloc(size);
  if (size == 0) size = 1;
  somAllocator& a = allocator();
  // malloc_usable_size may be asked only about blocks of the C library, so another allocator's
  // realloc gets the call unchanged.
  if (a.realloc != &std::realloc) return a.realloc(block, size);
  // Callers that grow a buffer one element at a time would copy it on most calls. With the C
  // library's allocator the block's real size is known, so a growing block gets half as much again
  // in reserve and later growth within it costs nothing. A shrinking block keeps its storage.
  const size_t usable = malloc_usable_size(block);
  if (size <= usable) return block;
  // From 4096 bytes on, 8192 asks for 12288; smaller blocks get no reserve. The upper limit keeps
  // size + reserve from overflowing.
  const size_t reserve = size >= 4096 && size <= SIZE_MAX / 3 ? size / 2 : 0;
  void* grown = std::realloc(block, size + reserve);
  // The reserve is optional. A failed realloc leaves the old block as it was, so the exact size
  // can still be tried.
  if (grown == nullptr && reserve != 0) grown = std::realloc(block, size);
  return grown;
}

void SOMFree(void* block) {
  if (block != nullptr) allocator().free(block);
}

// A block is freed by the allocator in force at that moment, so switch only while no block of the
// previous one is still to be freed or resized.
somAllocator somSetAllocator(somAllocator a) {
  somAllocator previous = allocator();
  allocator() = a;
  return previous;
}

char* somStringDup(const char* s) {
  if (s == nullptr) return nullptr;
  size_t n = std::strlen(s) + 1;
  auto* copy = static_cast<char*>(SOMMalloc(n));
  if (copy != nullptr) std::memcpy(copy, s, n);
  return copy;
}

int somPrintf(const char* format, ...) {
  char small[512];
  va_list ap;
  va_start(ap, format);
  va_list again;
  // The first vsnprintf uses up ap, so the second pass needs a copy taken beforehand.
  va_copy(again, ap);
  int n = std::vsnprintf(small, sizeof small, format, ap);
  va_end(ap);
  if (n < 0) {
    va_end(again);
    return n;
  }
  // n leaves out the terminating null, so 511 characters still fit and 512 take the long way.
  if (static_cast<size_t>(n) < sizeof small) {
    traceOutput(small);
  } else {
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, again);
    traceOutput(big.c_str());
  }
  va_end(again);
  return n;
}

somTraceOutput* somSetTraceOutput(somTraceOutput* output) {
  somTraceOutput* previous = traceOutput;
  traceOutput = output != nullptr ? output : &defaultTrace;
  return previous;
}

int64_t somCalendarTime() { return calendarClock(); }

somClockProc* somSetCalendarClock(somClockProc* clock) {
  somClockProc* previous = calendarClock;
  calendarClock = clock != nullptr ? clock : &systemClock;
  return previous;
}

// ev takes ownership of value, which must come from SOMMalloc or its relatives because
// somExceptionFree hands it to SOMFree.
void somSetException(Environment* ev, int32_t major, const char* exceptionId, void* value) {
  if (ev == nullptr) return;
  // The id is copied before the held exception is freed: it may be that exception's own id.
  char* id = somStringDup(exceptionId);
  // When the held value is set again, it is detached first; otherwise the next line would free the
  // block about to be stored.
  if (value == ev->exceptionValue) ev->exceptionValue = nullptr;
  somExceptionFree(ev);
  ev->_major = major;
  ev->exceptionId = id;
  ev->exceptionValue = value;
}

// The id still belongs to ev and is valid until the next somSetException or somExceptionFree.
const char* somExceptionId(Environment* ev) {
  return ev != nullptr && ev->_major != NO_EXCEPTION ? ev->exceptionId : nullptr;
}

void* somExceptionValue(Environment* ev) {
  return ev != nullptr && ev->_major != NO_EXCEPTION ? ev->exceptionValue : nullptr;
}

// Leaves ev ready for use again; a second call does nothing more, since SOMFree skips null.
void somExceptionFree(Environment* ev) {
  if (ev == nullptr) return;
  SOMFree(ev->exceptionId);
  SOMFree(ev->exceptionValue);
  ev->exceptionId = nullptr;
  ev->exceptionValue = nullptr;
  ev->_major = NO_EXCEPTION;
}

Environment* somGetGlobalEnvironment() {
  // One for the whole process, not one per thread.
  static Environment global{};
  return &global;
}

}  // extern "C"
