// The object runtime: classes built at run time from static class descriptions, method tables and
// tokens, dispatch by method id, the Environment, the allocator, tracing and the calendar clock.
//
// An object is one block from the runtime allocator: a pointer to its class's method table,
// followed by the instance data of every class of its chain, root first. Class objects are created
// once per process and live until it ends.
//
// Thread-safety: building classes, creating and destroying objects, the is-object test and the
// allocator may be called from any thread. Calls on one object must not overlap.
#pragma once

#include <cstddef>
#include <cstdint>

// A sequence record: capacity, length, buffer. The runtime's users go by the length; the capacity
// word is whatever its creator put there.
template <typename T>
struct somSequence {
  uint32_t _maximum;
  uint32_t _length;
  T* _buffer;
};

extern "C" {

struct SOMObject;
struct SOMClass;
struct Environment;

typedef int32_t somLong;
typedef uint32_t somWord;  // an uninterpreted 32-bit word
typedef char* somString;

typedef somSequence<somLong> somSeqLong;
typedef somSequence<somString> somSeqString;
typedef somSequence<SOMObject*> somSeqObject;

// Any method body; cast to its real signature before calling.
typedef void somMethodProc();

// A method token names one slot of a method table. Tokens of a parent class are valid for objects
// of every class derived from it.
struct somMethodTokenRec;
typedef const somMethodTokenRec* somMToken;

// The instance-data token of a class: the offset of that class's part within an object.
typedef size_t somDToken;

// Signatures (the interface repository)

enum somType : uint8_t {
  somTypeVoid,
  somTypeLong,       // somLong
  somTypeWord,       // somWord
  somTypeString,     // somString (NUL-terminated, may be null)
  somTypeObject,     // SOMObject* of the interface named by typeName
  somTypeSeqLong,    // somSeqLong
  somTypeSeqString,  // somSeqString
  somTypeSeqObject,  // somSeqObject of the interface named by typeName
};

enum somMode : uint8_t { somModeIn, somModeOut, somModeInOut };

// somParamCallerOwns: what the method hands out in this parameter (or as its result) is new
// storage for the caller (buffers and strings from SOMMalloc), not the object's own. A transport
// frees it once it has copied it to a remote caller.
enum : uint8_t { somParamCallerOwns = 1 };

struct somParam {
  somMode mode;
  somType type;
  const char* name;
  const char* typeName;  // interface name for somTypeObject/somTypeSeqObject, else null
  uint8_t flags = 0;     // somParamCallerOwns
};

constexpr int kSomMaxParams = 6;

struct somSignature {
  somType result;
  const char* resultTypeName;  // for object results, else null
  uint8_t count;
  somParam params[kSomMaxParams];
  uint8_t resultFlags = 0;  // somParamCallerOwns for the result
};

// Dispatch

// Arguments of a dispatched call: args[0] points to the Environment* (it may point to null for
// methods without one), args[i] (i >= 1) points to the value of parameter i as the body takes it
// (for out and inout parameters that value is itself a pointer into the caller's storage).
typedef void** somArgList;

// Unpacks an argument list, calls `body` and stores its result (if any) at `result`, which points
// to storage of the method's result type.
typedef void somApplyStub(SOMObject* target, void* result, somMethodProc* body, somArgList args);

// Static class descriptions

struct somMethodReg {
  uint32_t position;       // 1-based release position in the class-data record
  const char* methodId;    // the method's name, e.g. "get_lmline" or "_get_users"
  const char* descriptor;  // qualified name in the interface, e.g. "::LmService::get_lmline"
  somMethodProc* body;
  somMethodProc* dispatchStub;
  somApplyStub* applyStub;
  const somSignature* signature;
};

// Overrides of the root class's initialisation and release. The runtime runs every class's own
// somInit from the root to the most derived class, and somUninit in the opposite order, so an
// override does not call its parent's.
struct somOverrideReg {
  const char* methodId;  // "SOMObject::somInit" or "SOMObject::somUninit"
  somMethodProc* body;   // void (*)(SOMObject*)
};

// What a class adds to an object's instance data, in order; used for sizes and for the IDL.
struct somDataReg {
  const char* name;
  somType type;
  const char* typeName;
  size_t size;
};

// The CClassData record: a reference to the list of method tables that begins with the class's
// own, and the class's instance-data token.
struct somMethodTab;
struct somMethodTabList {
  somMethodTab* mtab;
  somMethodTabList* next;
};
struct somCClassDataRec {
  somMethodTabList* parentMtab;
  somDToken instanceDataToken;
};

struct somClassDesc {
  const char* className;
  const char* parentName;  // the parent must have been built already
  int32_t majorVersion;
  int32_t minorVersion;
  SOMClass** classDataClassObject;  // first word of the class-data record
  somMToken* classDataTokens;       // the words after it, positions 1..numMethods
  somCClassDataRec* cclassData;
  uint32_t numMethods;
  const somMethodReg* methods;  // in declaration order
  uint32_t numData;
  const somDataReg* data;
  uint32_t numOverrides;
  const somOverrideReg* overrides;
};

// Class building

// Builds the root class SOMObject (version 1.4) once and returns it; null when the version
// required cannot be met.
SOMClass* SOMObjectNewClass(int32_t majorVersion, int32_t minorVersion);

// Builds a class from its description, or returns the existing class of that name. Fills the
// class-data and CClassData records. Returns null (and builds nothing) when the parent is unknown,
// the description is inconsistent or the class cannot meet the required version: a required
// major version of 0 accepts any version, otherwise the majors must be equal and the class's minor
// at least the one required.
SOMClass* somBuildClass(uint32_t inheritVars, const somClassDesc* desc, int32_t majorVersion,
                        int32_t minorVersion);

// The class of that name, or null.
SOMClass* somFindClass(const char* className);

const char* somClassName(const SOMClass* cls);
SOMClass* somClassParent(const SOMClass* cls);
const somClassDesc* somClassDescription(const SOMClass* cls);
SOMClass* somObjectClass(const SOMObject* obj);
// Total size of an object of this class, header included.
size_t somClassInstanceSize(const SOMClass* cls);
// The method table that objects of this class point to.
somMethodTab* somClassMethodTable(SOMClass* cls);
// The registration of the method with this id, searched in the class and then in its ancestors;
// null when none. `owner` (if not null) receives the class that declares it.
const somMethodReg* somClassFindMethod(const SOMClass* cls, const char* methodId,
                                       const SOMClass** owner);
// The registration found by descriptor (e.g. "::LmService::users" gives the getter first).
const somMethodReg* somClassFindDescriptor(const SOMClass* cls, const char* descriptor);
// True when `cls` is `ancestor` or derives from it.
bool somClassDescendsFrom(const SOMClass* cls, const SOMClass* ancestor);

// Proxy classes: a class with the slot layout of `target` whose every slot holds the method's
// dispatch stub, whose somDispatch is `dispatch`, and whose objects carry `extraData` bytes of
// instance data after the target chain's (found with somProxyData). Built once per target class.
typedef bool somDispatchProc(SOMObject* target, void* result, const char* methodId,
                             somArgList args);
SOMClass* somBuildProxyClass(SOMClass* target, somDispatchProc* dispatch, size_t extraData,
                             void (*uninit)(SOMObject*));
bool somIsProxyClass(const SOMClass* cls);
// The class a proxy class stands for.
SOMClass* somProxyTarget(const SOMClass* proxyClass);
void* somProxyData(SOMObject* proxy);

// Method resolution and dispatch

// The procedure in the object's own method table for the slot named by `token`.
somMethodProc* somResolve(SOMObject* obj, somMToken token);

// Generic dispatch by method id: for ordinary objects it finds the method by id and calls its
// apply stub with the body resolved in the object's method table; for proxies it calls the proxy
// class's dispatch routine. Returns false when the method id is unknown to the object's class.
bool somDispatch(SOMObject* target, void* result, const char* methodId, somArgList args);

// Objects

SOMObject* somNew(SOMClass* cls);        // allocated and initialised
SOMObject* somNewNoInit(SOMClass* cls);  // allocated, zero-filled, method table set
void somDefaultInit(SOMObject* obj);     // runs somInit of each class, root first
void somDestruct(SOMObject* obj);        // runs somUninit of each class, most derived first
void somDeallocate(SOMClass* cls, SOMObject* obj);  // returns the storage; the object is dead
void somFree(SOMObject* obj);                       // destruct, then deallocate through its class
// True only for a live object created by this runtime.
bool somIsObj(const void* ptr);
// The address of a class's part of the object.
void* somDataResolve(SOMObject* obj, somDToken token);

// Allocator

void* SOMMalloc(size_t size);
void* SOMCalloc(size_t count, size_t size);
void* SOMRealloc(void* block, size_t size);  // a null block allocates
void SOMFree(void* block);                   // a null block is ignored

struct somAllocator {
  void* (*malloc)(size_t);
  void* (*calloc)(size_t, size_t);
  void* (*realloc)(void*, size_t);
  void (*free)(void*);
};
// Replaces the allocator (tests make it fail); returns the previous one.
somAllocator somSetAllocator(somAllocator allocator);

// Copy of a string from SOMMalloc; null for a null string.
char* somStringDup(const char* s);

// Tracing

// When above 0, every method body of the service classes prints its trace line.
extern int32_t SOM_TraceLevel;
// Formats like printf and hands the text to the trace output.
int somPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
typedef void somTraceOutput(const char* text);
// Replaces the trace output (default: standard error); returns the previous one.
somTraceOutput* somSetTraceOutput(somTraceOutput* output);

// Calendar clock

// Calendar time in whole seconds, from time() unless replaced.
int64_t somCalendarTime();
typedef int64_t somClockProc();
somClockProc* somSetCalendarClock(somClockProc* clock);

// Environment

enum somExceptionType : int32_t { NO_EXCEPTION = 0, USER_EXCEPTION = 1, SYSTEM_EXCEPTION = 2 };

// A zero-filled Environment holds no exception.
struct Environment {
  int32_t _major;
  char* exceptionId;  // from SOMMalloc, owned by the Environment
  void* exceptionValue;
};

// Sets the exception, replacing (and freeing) one held before. The Environment keeps a copy of
// `exceptionId` and takes `value` (from SOMMalloc, or null) as its own.
void somSetException(Environment* ev, int32_t major, const char* exceptionId, void* value);
// The id of the held exception, or null.
const char* somExceptionId(Environment* ev);
void* somExceptionValue(Environment* ev);
// Frees the held exception; the Environment then holds none.
void somExceptionFree(Environment* ev);
Environment* somGetGlobalEnvironment();

}  // extern "C"
