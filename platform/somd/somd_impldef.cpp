// ImplementationDef: a runtime class whose objects carry one entry of the implementation
// repository between the client and the repository.
#include <cstring>

#include "som_stubs.h"
#include "somd.h"
#include "somd_internal.h"

// Builds the SOM class ImplementationDef at run time from static tables and converts between its
// objects and ImplEntry values. Calls from outside go through the ImplementationDef__ wrappers,
// which look up a method token by position and dispatch to a getter or setter working on the
// object's ImplDefData. newImplDef, entryOfImplDef and setImplDefId reach that data directly
// instead, without dispatch. The tokens and class pointer live in ImplementationDefClassData, so
// the class must be built before a wrapper is used.
ImplementationDefClassDataStructure ImplementationDefClassData;

namespace {

somCClassDataRec implDefCClassData;

// The five strings are owned by the object: implDefInit allocates them, store replaces them and
// implDefUninit frees them.
struct ImplDefData {
  char* id;
  char* alias;
  char* program;
  somLong flags;
  char* serverClass;
  char* hostname;
};

ImplDefData* data(SOMObject* self) {
  return static_cast<ImplDefData*>(somDataResolve(self, implDefCClassData.instanceDataToken));
}

// Replaces an owned string with a copy of s, null counting as "". The copy is made before the old
// string is freed, so s may be the held string itself, as when a getter's result is passed back to
// the setter. If the copy fails, the old value stays.
void store(char** held, const char* s) {
  char* copy = somStringDup(s != nullptr ? s : "");
  if (copy == nullptr) return;
  SOMFree(*held);
  *held = copy;
}

// For (impl_id, id) this yields get_impl_id, set_impl_id and the names "_get_impl_id" and
// "_set_impl_id". The getter returns the held pointer, not a copy, so the next successful set of
// that attribute invalidates it. The names are arrays because a string literal cannot be a
// template argument, and reg takes them as one.
#define SOMD_STRING_ATTR(attr, field)                                                             \
  char* get_##attr(SOMObject* self, Environment*) { return data(self)->field; }                   \
  void set_##attr(SOMObject* self, Environment*, const char* v) { store(&data(self)->field, v); } \
  constexpr char kGet_##attr[] = "_get_" #attr;                                                   \
  constexpr char kSet_##attr[] = "_set_" #attr;

SOMD_STRING_ATTR(impl_id, id)
SOMD_STRING_ATTR(impl_alias, alias)
SOMD_STRING_ATTR(impl_program, program)
SOMD_STRING_ATTR(impl_server_class, serverClass)
SOMD_STRING_ATTR(impl_hostname, hostname)
#undef SOMD_STRING_ATTR

somLong get_impl_flags(SOMObject* self, Environment*) { return data(self)->flags; }
void set_impl_flags(SOMObject* self, Environment*, somLong v) { data(self)->flags = v; }
// Written out by hand because the macro only handles char* attributes.
constexpr char kGet_impl_flags[] = "_get_impl_flags";
constexpr char kSet_impl_flags[] = "_set_impl_flags";

// Assigns directly rather than through store, which would first free whatever the fields held.
void implDefInit(SOMObject* self) {
  ImplDefData* d = data(self);
  for (char** s : {&d->id, &d->alias, &d->program, &d->serverClass, &d->hostname})
    *s = somStringDup("");
  d->flags = 0;
}

void implDefUninit(SOMObject* self) {
  ImplDefData* d = data(self);
  for (char* s : {d->id, d->alias, d->program, d->serverClass, d->hostname}) SOMFree(s);
}

// The string attributes share one getter and one setter signature. None of these signatures sets
// somParamCallerOwns, so a returned string remains the object's.
const somSignature kStringGetter{somTypeString, nullptr, 0, {}};
const somSignature kStringSetter{
    somTypeVoid, nullptr, 1, {{somModeIn, somTypeString, "v", nullptr}}};
const somSignature kLongGetter{somTypeLong, nullptr, 0, {}};
const somSignature kLongSetter{somTypeVoid, nullptr, 1, {{somModeIn, somTypeLong, "v", nullptr}}};

// Derives the stubs from the function's own type, so they follow its parameters; sig is passed
// separately and has to describe the same parameters and result.
template <auto Fn, const char* Id>
somMethodReg reg(uint32_t position, const char* descriptor, const somSignature* sig) {
  using S = somStubs<decltype(Fn), Id>;
  return {position,  Id, descriptor, SOM_METHOD_PROC(Fn), SOM_METHOD_PROC(&S::dispatch),
          &S::apply, sig};
}

// Positions must run from 1 in the order of the token fields in ImplementationDefClassData, since
// token() and the wrappers rely on these numbers. Here getters have the odd positions and setters
// the even ones. Add a new method at the end, with its token field and wrapper.
const somMethodReg kMethods[] = {
    reg<&get_impl_id, kGet_impl_id>(1, "::ImplementationDef::impl_id", &kStringGetter),
    reg<&set_impl_id, kSet_impl_id>(2, "::ImplementationDef::impl_id", &kStringSetter),
    reg<&get_impl_alias, kGet_impl_alias>(3, "::ImplementationDef::impl_alias", &kStringGetter),
    reg<&set_impl_alias, kSet_impl_alias>(4, "::ImplementationDef::impl_alias", &kStringSetter),
    reg<&get_impl_program, kGet_impl_program>(5, "::ImplementationDef::impl_program",
                                              &kStringGetter),
    reg<&set_impl_program, kSet_impl_program>(6, "::ImplementationDef::impl_program",
                                              &kStringSetter),
    reg<&get_impl_flags, kGet_impl_flags>(7, "::ImplementationDef::impl_flags", &kLongGetter),
    reg<&set_impl_flags, kSet_impl_flags>(8, "::ImplementationDef::impl_flags", &kLongSetter),
    reg<&get_impl_server_class, kGet_impl_server_class>(9, "::ImplementationDef::impl_server_class",
                                                        &kStringGetter),
    reg<&set_impl_server_class, kSet_impl_server_class>(
        10, "::ImplementationDef::impl_server_class", &kStringSetter),
    reg<&get_impl_hostname, kGet_impl_hostname>(11, "::ImplementationDef::impl_hostname",
                                                &kStringGetter),
    reg<&set_impl_hostname, kSet_impl_hostname>(12, "::ImplementationDef::impl_hostname",
                                                &kStringSetter),
};
constexpr uint32_t kNumMethods = sizeof kMethods / sizeof kMethods[0];

// Mirrors ImplDefData member by member in the same order; change both together.
const somDataReg kData[] = {
    {"impl_id", somTypeString, nullptr, sizeof(char*)},
    {"impl_alias", somTypeString, nullptr, sizeof(char*)},
    {"impl_program", somTypeString, nullptr, sizeof(char*)},
    {"impl_flags", somTypeLong, nullptr, sizeof(somLong)},
    {"impl_server_class", somTypeString, nullptr, sizeof(char*)},
    {"impl_hostname", somTypeString, nullptr, sizeof(char*)},
};
const somOverrideReg kOverrides[] = {{"SOMObject::somInit", SOM_METHOD_PROC(&implDefInit)},
                                     {"SOMObject::somUninit", SOM_METHOD_PROC(&implDefUninit)}};

// With 12 methods the structure must be one class pointer plus 12 tokens. Registering a method
// without adding its token field stops the build here.
static_assert(sizeof(ImplementationDefClassDataStructure) ==
              sizeof(SOMClass*) + kNumMethods * sizeof(somMToken));

// The method and data counts are computed, but the count before kOverrides is a literal and must
// be changed along with that array.
const somClassDesc kDesc{"ImplementationDef",
                         "SOMObject",
                         2,
                         1,
                         &ImplementationDefClassData.classObject,
                         &ImplementationDefClassData._get_impl_id,
                         &implDefCClassData,
                         kNumMethods,
                         kMethods,
                         sizeof kData / sizeof kData[0],
                         kData,
                         2,
                         kOverrides};

// Treats the token fields as an array starting at _get_impl_id: position 1 gives index 0, position
// 12 gives index 11, the last token.
somMToken token(uint32_t position) {
  return (&ImplementationDefClassData._get_impl_id)[position - 1];
}

}  // namespace

extern "C" SOMClass* ImplementationDefNewClass(int32_t majorVersion, int32_t minorVersion) {
  // The parent is named only by a string in kDesc, so its class is created before this one is
  // built.
  SOMObjectNewClass(1, 4);
  return somBuildClass(1, &kDesc, majorVersion, minorVersion);
}

// Dispatching by token lets a subclass's override answer. The position passed to token() must
// match the kMethods entry, and the type given to somCall that entry's result.
char* ImplementationDef__get_impl_id(SOMObject* self, Environment* ev) {
  return somCall<char*>(self, token(1), ev);
}
void ImplementationDef__set_impl_id(SOMObject* self, Environment* ev, const char* v) {
  somCall<void>(self, token(2), ev, v);
}
char* ImplementationDef__get_impl_alias(SOMObject* self, Environment* ev) {
  return somCall<char*>(self, token(3), ev);
}
void ImplementationDef__set_impl_alias(SOMObject* self, Environment* ev, const char* v) {
  somCall<void>(self, token(4), ev, v);
}
char* ImplementationDef__get_impl_program(SOMObject* self, Environment* ev) {
  return somCall<char*>(self, token(5), ev);
}
void ImplementationDef__set_impl_program(SOMObject* self, Environment* ev, const char* v) {
  somCall<void>(self, token(6), ev, v);
}
somLong ImplementationDef__get_impl_flags(SOMObject* self, Environment* ev) {
  return somCall<somLong>(self, token(7), ev);
}
void ImplementationDef__set_impl_flags(SOMObject* self, Environment* ev, somLong v) {
  somCall<void>(self, token(8), ev, v);
}
char* ImplementationDef__get_impl_server_class(SOMObject* self, Environment* ev) {
  return somCall<char*>(self, token(9), ev);
}
void ImplementationDef__set_impl_server_class(SOMObject* self, Environment* ev, const char* v) {
  somCall<void>(self, token(10), ev, v);
}
char* ImplementationDef__get_impl_hostname(SOMObject* self, Environment* ev) {
  return somCall<char*>(self, token(11), ev);
}
void ImplementationDef__set_impl_hostname(SOMObject* self, Environment* ev, const char* v) {
  somCall<void>(self, token(12), ev, v);
}

namespace somd {

// Returns null if no object could be made. A string that cannot be copied raises no error: the
// field keeps the value implDefInit gave it.
SOMObject* newImplDef(const ImplEntry& e) {
  SOMObject* obj = somNew(ImplementationDefNewClass(0, 0));
  if (obj == nullptr) return nullptr;
  ImplDefData* d = data(obj);
  store(&d->id, e.id.c_str());
  store(&d->alias, e.alias.c_str());
  store(&d->program, e.program.c_str());
  d->flags = static_cast<somLong>(e.flags);
  store(&d->serverClass, e.serverClass.c_str());
  store(&d->hostname, e.host.c_str());
  return obj;
}

bool isImplDef(SOMObject* obj) {
  // The class pointer is null until the class has been built, and then no object can be an
  // instance. somIsObj comes before somObjectClass so that only a real object is asked for its
  // class; subclasses count too.
  SOMClass* cls = ImplementationDefClassData.classObject;
  return cls != nullptr && somIsObj(obj) && somClassDescendsFrom(somObjectClass(obj), cls);
}

// Does no type check, so obj must already be known to pass isImplDef. A null string, left when an
// allocation in implDefInit fails, becomes "". Members of ImplEntry not assigned here, such as
// classes, keep their defaults, so a round trip through an object drops them.
ImplEntry entryOfImplDef(SOMObject* obj) {
  ImplDefData* d = data(obj);
  ImplEntry e;
  e.id = d->id != nullptr ? d->id : "";
  e.alias = d->alias != nullptr ? d->alias : "";
  e.program = d->program != nullptr ? d->program : "";
  e.flags = d->flags;
  e.serverClass = d->serverClass != nullptr ? d->serverClass : "";
  e.host = d->hostname != nullptr ? d->hostname : "";
  return e;
}

// Has the same precondition as entryOfImplDef, and leaves the old id in place if the copy fails.
void setImplDefId(SOMObject* obj, const std::string& id) { store(&data(obj)->id, id.c_str()); }

}  // namespace somd
