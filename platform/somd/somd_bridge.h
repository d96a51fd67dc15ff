// The generic bridge between the runtime's method signatures and CORBA values: TypeCodes for the
// signature types, and values of those types into and out of Anys. Used by the client's proxies
// and by the server's dynamic servant. Internal to the layer.
#pragma once

#include <omniORB4/CORBA.h>

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "som.h"

namespace somd {

// The largest GIOP message that clients and servers of the layer send or take (17 MiB): room
// for 4 bytes a line of a text of 4 MiB at one line a byte, and for any one line of it.
constexpr CORBA::ULong kMaxMessageBytes = 17 * 1024 * 1024;

// Initialises the ORB with the command line `args` (the program name first, then -ORB options),
// the message limit kMaxMessageBytes and omniORB's own log silenced. Throws a CORBA exception on
// failure.
CORBA::ORB_ptr startOrb(std::vector<std::string> args);

// The repository id under which a class of the runtime travels: "IDL:<class>:1.0".
std::string repositoryId(const char* className);
// The class name in such an id; "" when the id has another form.
std::string classOfRepositoryId(const char* repositoryId);

// Translates object values between the two sides. Both throw a CORBA system exception when the
// value cannot be translated.
class ObjectMapper {
 public:
  virtual ~ObjectMapper() = default;
  // A new reference for a local object (null gives a nil reference).
  virtual CORBA::Object_ptr toReference(SOMObject* obj) = 0;
  // The local object or proxy for a reference (nil gives null); `typeName` is the declared class.
  virtual SOMObject* toObject(CORBA::Object_ptr ref, const char* typeName) = 0;
};

// One operation of a class as the bridge carries it, found once per (class, operation id).
struct Operation {
  const somMethodReg* reg = nullptr;     // with a signature
  somMToken token = nullptr;             // the slot of the method's body in the class's table
  CORBA::TypeCode_ptr result = nullptr;  // owned by the bridge, as are the parameters'
  CORBA::TypeCode_ptr params[kSomMaxParams] = {};
};

// Not thread-safe: each side serialises its use of its bridge. Only take() and put() of values
// other than objects and object sequences touch no state of the bridge and may run at any time.
class Bridge {
 public:
  explicit Bridge(CORBA::ORB_ptr orb);
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // The TypeCode of a signature type; owned by the bridge.
  CORBA::TypeCode_ptr typeCode(somType type, const char* typeName);

  // The operation with that method id on objects of `cls` (a proxy class stands for its target),
  // searched in the class and its ancestors; null when there is none or it has no signature.
  // The answer lives as long as the bridge.
  const Operation* operation(const SOMClass* cls, const char* methodId);

  // Storage of a value of the type: somLong, somWord, char*, a sequence record, SOMObject*.
  static size_t storageSize(somType type);

  // Puts the value at `value` (storage of the type) into the Any.
  void put(CORBA::Any& any, somType type, const char* typeName, const void* value,
           ObjectMapper& mapper);
  // Takes the Any's value into `value`: strings and buffers are new copies from SOMMalloc, a
  // sequence record gets capacity = length. Throws BAD_PARAM when the Any holds another type.
  void take(const CORBA::Any& any, somType type, const char* typeName, void* value,
            ObjectMapper& mapper);
  // Frees what take() allocated for the value.
  static void release(somType type, void* value);

 private:
  CORBA::ORB_var orb_;
  CORBA::Object_var dynFactory_;
  // Object and object-sequence TypeCodes by kind and interface name.
  std::map<std::pair<somType, std::string>, CORBA::TypeCode_var> typeCodes_;
  // Keyed by the method id of the registration, which has static storage.
  std::map<std::pair<const SOMClass*, std::string_view>, Operation> operations_;
};

}  // namespace somd
