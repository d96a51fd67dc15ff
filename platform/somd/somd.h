// The distribution layer: remote objects reached through proxies, hosted by the generic server
// program somdsvr, over omniORB (IIOP on TCP, and on a Unix-domain socket for clients on the
// server's host).
//
// A client starts the layer with SOMD_Init, registers an implementation in the implementation
// repository (SOMD_ImplRepObject), has objects created in the implementation's server through
// SOMD_ObjectMgr, and calls them through the class-data tokens of their classes exactly as it
// would call a local object: the proxy's slots carry every call to the server. SOMD_ORBObject turns
// a proxy into a reference string and back, so that another process reaches the same object.
//
// Failures never throw: every operation reports them as a system exception in the caller's
// Environment, whose id is the name of the ORB exception ("TRANSIENT", "COMM_FAILURE", "TIMEOUT",
// "OBJECT_NOT_EXIST", "BAD_PARAM", ...). Free it with somdExceptionFree.
//
// Ownership of what crosses the layer:
// - Strings and sequence buffers that a remote call hands to the caller (results, out and inout
//   arguments) are the caller's own copies from SOMMalloc; release them with SOMFree (for a
//   string sequence each string and then the buffer). A sequence record that arrives has capacity
//   and length both set to the number of elements it holds.
// - A proxy returned by somdNewObject or string_to_object belongs to the caller until it passes it
//   to somdReleaseObject or somdDestroyObject, which free it.
// - An object reference that arrives in an out argument or a result (a line object) is a proxy
//   owned by the layer: it is cached under the proxy through which the call was made, so the same
//   remote object always arrives as the same proxy, and it is freed when that proxy is released or
//   destroyed (or at SOMD_Uninit). A caller may free one earlier with somdReleaseObject.
//   Such a proxy arrives with the values of its object's attributes as the server had them when it
//   answered; its attribute getters answer from them, without a remote call, until this process
//   makes its next remote call of any kind (on any proxy, from any thread), and ask the server
//   from then on.
// - Reference strings from object_to_string come from SOMMalloc and belong to the caller.
// - ImplementationDef objects returned by the implementation repository belong to the caller
//   (somFree); so does the buffer of the sequence from find_impldef_by_class (somdFreeImplDefs
//   frees both).
//
// - In the server, what a body hands out stays the object's, with one exception: the buffer of a
//   sequence that a method hands out (out argument or result) and that none of the object's
//   sequence attributes holds (no `_get_` accessor returns it) is taken as made for the caller,
//   and the server frees that buffer (not its elements) once the answer is sent.
//
// Thread-safety: the layer's operations and calls through proxies may come from any thread; calls
// on one proxy must not overlap. The server runs one request at a time on each object it created
// (with the objects that object handed out); requests on different objects may run at once.
//
// Settings (environment variables, read by SOMD_Init):
//   LUMO_SOMD_REPOSITORY       directory of the implementation repository
//                              (default $XDG_DATA_HOME/lumopm/somd, else
//                              ~/.local/share/lumopm/somd)
//   LUMO_SOMD_HOST             host of new implementation entries and the address their server
//                              listens on (default localhost)
//   LUMO_SOMD_ORB_OPTIONS      extra -ORB options for clients and servers, blank-separated
//   LUMO_SOMD_CALL_TIMEOUT_MS  a remote call, a wait for a lock of the repository or for a starting
//                              server that takes longer fails with TIMEOUT (default 10000)
//   LUMO_SOMD_IDLE_SECONDS     a server that holds no object for this long ends (default 60)
//   LUMO_SOMD_SERVER           the server program that "SOMDSVR.EXE" stands for (default: somdsvr
//                              beside the running program, else the one of the build)
//   LUMO_SOMD_LOCAL_SOCKET     0: a new server listens on TCP alone, without its Unix-domain
//                              socket (default 1)
#pragma once

#include "som.h"

// Starts the client's use of the layer (the ORB, the settings). Safe to call again after
// SOMD_Uninit. On failure the exception stays in `ev`, and every later operation of the layer
// reports that exception again instead of doing its work.
void SOMD_Init(Environment* ev);
// Ends the use of the layer: frees every proxy still held and shuts the ORB down. Objects in
// servers live on.
void SOMD_Uninit(Environment* ev);

// Frees the exception that a failed call left in `ev`.
void somdExceptionFree(Environment* ev);

// The host name that new implementation entries carry (LUMO_SOMD_HOST). Valid until the next
// SOMD_Init.
const char* somdLocalHost();

class SOMDObjectMgr {
 public:
  // A new object of the class in the server of the first implementation that serves the class,
  // started first when it does not run; null (and an exception) on failure. `hints` is ignored.
  SOMObject* somdNewObject(Environment* ev, const char* className, const char* hints);
  // Frees the proxy (and the line proxies that arrived through it); the object lives on.
  void somdReleaseObject(Environment* ev, SOMObject* proxy);
  // Ends the object in its server (its somUninit runs there) and frees the proxy in any case.
  void somdDestroyObject(Environment* ev, SOMObject* proxy);
};

class SOMDORB {
 public:
  // The proxy's reference string (SOMMalloc, the caller's); null and an exception on failure.
  char* object_to_string(Environment* ev, SOMObject* proxy);
  // A new proxy for the reference string; null and an exception when it is none ("BAD_PARAM" or
  // "MARSHAL"). A reference whose server is gone gives a proxy whose first call fails.
  SOMObject* string_to_object(Environment* ev, const char* reference);
};

class SOMDImplRepository {
 public:
  // The implementations whose class list holds `className`, oldest first (length 0 when none).
  somSeqObject find_impldef_by_class(Environment* ev, const char* className);
  // The implementation added last under this alias; null and "OBJECT_NOT_EXIST" when none.
  SOMObject* find_impldef_by_alias(Environment* ev, const char* alias);
  // Stores a new entry with the object's alias, program, flags, server class and host; the
  // repository gives it a new id, which is also set in `impldef`.
  void add_impldef(Environment* ev, SOMObject* impldef);
  // Adds the class to the entry with that id ("BAD_PARAM" when there is none).
  void add_class_to_impldef(Environment* ev, const char* implId, const char* className);
};

extern SOMDObjectMgr* SOMD_ObjectMgr;
extern SOMDORB* SOMD_ORBObject;
extern SOMDImplRepository* SOMD_ImplRepObject;

// Frees the objects and the buffer of a find_impldef_by_class answer.
void somdFreeImplDefs(somSeqObject* impls);

// ImplementationDef: one entry of the implementation repository, a runtime class

struct ImplementationDefClassDataStructure {
  SOMClass* classObject;
  somMToken _get_impl_id;
  somMToken _set_impl_id;
  somMToken _get_impl_alias;
  somMToken _set_impl_alias;
  somMToken _get_impl_program;
  somMToken _set_impl_program;
  somMToken _get_impl_flags;
  somMToken _set_impl_flags;
  somMToken _get_impl_server_class;
  somMToken _set_impl_server_class;
  somMToken _get_impl_hostname;
  somMToken _set_impl_hostname;
};
extern "C" ImplementationDefClassDataStructure ImplementationDefClassData;

// Builds the class (version 2.1) once and returns it; null when the version cannot be met.
extern "C" SOMClass* ImplementationDefNewClass(int32_t majorVersion, int32_t minorVersion);

// Typed calls through the tokens. String getters return the object's own string (do not free);
// setters store a copy. A new object's strings are "" and its flags 0.
char* ImplementationDef__get_impl_id(SOMObject* self, Environment* ev);
void ImplementationDef__set_impl_id(SOMObject* self, Environment* ev, const char* id);
char* ImplementationDef__get_impl_alias(SOMObject* self, Environment* ev);
void ImplementationDef__set_impl_alias(SOMObject* self, Environment* ev, const char* alias);
char* ImplementationDef__get_impl_program(SOMObject* self, Environment* ev);
void ImplementationDef__set_impl_program(SOMObject* self, Environment* ev, const char* program);
somLong ImplementationDef__get_impl_flags(SOMObject* self, Environment* ev);
void ImplementationDef__set_impl_flags(SOMObject* self, Environment* ev, somLong flags);
char* ImplementationDef__get_impl_server_class(SOMObject* self, Environment* ev);
void ImplementationDef__set_impl_server_class(SOMObject* self, Environment* ev, const char* cls);
char* ImplementationDef__get_impl_hostname(SOMObject* self, Environment* ev);
void ImplementationDef__set_impl_hostname(SOMObject* self, Environment* ev, const char* host);
