// What the implementations of the three service classes share: the method trace, the pieces of
// the class descriptions, the attribute accessors and a few storage helpers. Internal to LumoServ.
#pragma once

#include <cstdint>
#include <cstring>

#include "lumoserv.h"
#include "som.h"
#include "som_stubs.h"

// The method trace: the first step of every accessor, method body, somInit and somUninit, once the
// body has located its instance data.
#define LM_TRACE(className, op)                                                      \
  do {                                                                               \
    if (SOM_TraceLevel > 0)                                                          \
      somPrintf("\"%s\": %d:\tIn %s:%s \n", __FILE_NAME__, __LINE__, className, op); \
  } while (0)

namespace lm {

// Signatures

constexpr somParam in(somType type, const char* name, const char* typeName = nullptr) {
  return somParam{somModeIn, type, name, typeName};
}
constexpr somParam out(somType type, const char* name, const char* typeName = nullptr) {
  return somParam{somModeOut, type, name, typeName};
}
constexpr somParam inout(somType type, const char* name, const char* typeName = nullptr) {
  return somParam{somModeInOut, type, name, typeName};
}
template <typename... P>
constexpr somSignature sig(somType result, const char* resultTypeName, P... params) {
  static_assert(sizeof...(P) <= kSomMaxParams);
  return somSignature{result, resultTypeName, static_cast<uint8_t>(sizeof...(P)), {params...}};
}
template <typename... P>
constexpr somSignature longSig(P... params) {
  return sig(somTypeLong, nullptr, params...);
}
constexpr somSignature getterSig(somType type, const char* typeName = nullptr) {
  return sig(type, typeName);
}
constexpr somSignature setterSig(somType type, const char* name, const char* typeName = nullptr) {
  return sig(somTypeVoid, nullptr, in(type, name, typeName));
}

// Storage

// The number of string copies that could not be made for want of storage. `set` and the string
// setters report nothing; a body that must know whether such a call stored its values compares
// this count before and after the call, rather than reading the values back through further
// calls. One count per thread: a call runs on one thread, and calls on different texts may run at
// once.
uint64_t& copyFailures();  // defined in lmline.cpp

// A copy of `s` from the runtime allocator; a null string counts as "". Null when out of storage.
inline char* copyString(const char* s) {
  char* copy = somStringDup(s != nullptr ? s : "");
  if (copy == nullptr) ++copyFailures();
  return copy;
}

// Runs `call`, a call of `set` or of string setters, and tells whether it stored every string.
template <typename Call>
bool storedAllStrings(Call&& call) {
  const uint64_t before = copyFailures();
  call();
  return copyFailures() == before;
}

// Replaces *held with a copy of `s` and frees the previous string; keeps *held when out of storage.
inline void replaceString(char** held, const char* s) {
  char* copy = copyString(s);
  if (copy == nullptr) return;
  SOMFree(*held);
  *held = copy;
}

// Resizes the buffer of `seq` to exactly `length` elements (the length itself is left to the
// caller). False, with the buffer as it was, when storage cannot be obtained.
template <typename T>
bool resizeBuffer(somSequence<T>* seq, size_t length) {
  void* grown = SOMRealloc(seq->_buffer, length * sizeof(T));
  if (grown == nullptr) return false;
  seq->_buffer = static_cast<T*>(grown);
  return true;
}

// Replaces *held with a copy of *given (a fresh buffer, capacity 0); keeps *held when out of
// storage. The elements are copied as they are.
template <typename T>
bool replaceSequence(somSequence<T>* held, const somSequence<T>* given) {
  const uint32_t length = given != nullptr ? given->_length : 0;
  T* buffer = static_cast<T*>(SOMMalloc(length * sizeof(T)));
  if (buffer == nullptr) return false;
  if (length > 0) std::memcpy(buffer, given->_buffer, length * sizeof(T));
  SOMFree(held->_buffer);
  *held = somSequence<T>{0, length, buffer};
  return true;
}

inline bool isEmptyOrNull(const char* s) { return s == nullptr || *s == '\0'; }
inline const char* orEmpty(const char* s) { return s != nullptr ? s : ""; }

// Classes

// Build the class from its description (the parent first) with the caller's required version.
SOMClass* buildLmLine(int32_t majorVersion, int32_t minorVersion);
SOMClass* buildLmText(int32_t majorVersion, int32_t minorVersion);
SOMClass* buildLmService(int32_t majorVersion, int32_t minorVersion);

// Line objects

// LmLine's class, created first (any version) while the class-data record holds none; null when
// it cannot be created.
SOMClass* lineClass();
// A new, initialised line object without strings (longs 0); null when out of storage.
SOMObject* newLine();
// Destroys a line object; a pointer that is not a live object is left alone.
void destroyLine(SOMObject* line);

}  // namespace lm

// A method registration: position, method id (a static character array), descriptor, body and the
// stubs produced from the body's type, signature.
#define LM_METHOD(pos, id, descriptor, body, signature)                             \
  somMethodReg {                                                                    \
    pos, id, descriptor, SOM_METHOD_PROC(&body),                                    \
        reinterpret_cast<somMethodProc*>(&somStubs<decltype(&body), id>::dispatch), \
        &somStubs<decltype(&body), id>::apply, &signature                           \
  }

// Accessors of one attribute, for a class whose implementation defines `data(self)` returning its
// instance data. Getters of strings and sequences hand out what the object holds.
#define LM_LONG_ACCESSORS(className, type, attr)               \
  type _get_##attr(SOMObject* self, Environment*) {            \
    auto* d = data(self);                                      \
    LM_TRACE(className, "_get_" #attr);                        \
    return d->attr;                                            \
  }                                                            \
  void _set_##attr(SOMObject* self, Environment*, type attr) { \
    auto* d = data(self);                                      \
    LM_TRACE(className, "_set_" #attr);                        \
    d->attr = attr;                                            \
  }

#define LM_STRING_ACCESSORS(className, attr)                          \
  char* _get_##attr(SOMObject* self, Environment*) {                  \
    auto* d = data(self);                                             \
    LM_TRACE(className, "_get_" #attr);                               \
    return d->attr;                                                   \
  }                                                                   \
  void _set_##attr(SOMObject* self, Environment*, const char* attr) { \
    auto* d = data(self);                                             \
    LM_TRACE(className, "_set_" #attr);                               \
    lm::replaceString(&d->attr, attr);                                \
  }

#define LM_SEQUENCE_ACCESSORS(className, type, attr)            \
  type _get_##attr(SOMObject* self, Environment*) {             \
    auto* d = data(self);                                       \
    LM_TRACE(className, "_get_" #attr);                         \
    return d->attr;                                             \
  }                                                             \
  void _set_##attr(SOMObject* self, Environment*, type* attr) { \
    auto* d = data(self);                                       \
    LM_TRACE(className, "_set_" #attr);                         \
    lm::replaceSequence(&d->attr, attr);                        \
  }
