// The attribute values that travel with a handed-out object reference. When a reply hands out an
// object (an out argument or the result of an operation's signature), the server adds the values
// of that object's attributes to the reply as a service context of its own; a client of this layer
// keeps them with the object's proxy and answers the attribute getters from them until its next
// remote call. Clients built from the interface definition ignore the context, as CORBA has every
// client ignore a service context it does not know. Internal to the layer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "somd_bridge.h"

namespace somd {

// One attribute value: a number (long, unsigned long) or a string.
struct AttributeValue {
  std::string getter;  // the getter's method id, "_get_<attribute>"
  somType type = somTypeLong;
  uint32_t number = 0;  // a long travels as its two's complement
  std::string text;
};

// The attributes of the object handed out in one slot of a reply: parameter index, or
// kResultSlot for the result.
struct HandedOut {
  static constexpr uint8_t kResultSlot = 0xff;
  uint8_t slot = kResultSlot;
  std::vector<AttributeValue> values;
};

std::string encodeAttributes(const std::vector<HandedOut>& objects);
// False when the bytes are not what encodeAttributes makes.
bool decodeAttributes(const std::string& bytes, std::vector<HandedOut>* objects);

// Server side. The getters whose values travel: operations "_get_..." of the class and its
// ancestors without parameters whose result is a number or a string. Uses the bridge's state.
std::vector<const Operation*> attributeGetters(Bridge& bridge, const SOMClass* cls);
// Runs the getters on `obj` (the caller holds the object's lock) and gives their values; a getter
// that raises an exception is left out.
std::vector<AttributeValue> readAttributes(SOMObject* obj,
                                           const std::vector<const Operation*>& getters);
// Registers the interceptor that adds the values to replies; before any request is served.
void addReplyAttributes();
// The values for the reply of the request that the calling thread serves now; the reply carries
// them once the request returns. An empty string clears them.
void setReplyAttributes(std::string encoded);

// Client side. Registers and removes the interceptor that keeps the values of the replies.
void watchReplyAttributes();
void unwatchReplyAttributes();
// Takes what the last reply that the calling thread received carried ("" for nothing); clears it.
std::string takeReplyAttributes();

}  // namespace somd
