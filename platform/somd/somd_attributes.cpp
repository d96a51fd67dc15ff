/*
 * Carries attribute values of handed-out objects from server to client inside a reply's service
 * context. On the server, attributeGetters picks the getters, readAttributes runs them,
 * encodeAttributes packs the values, and setReplyAttributes leaves the bytes in a thread-local
 * string that addToReply moves into the next reply. On the client, keepFromReply copies the bytes
 * into another thread-local string, from which takeReplyAttributes hands them out for
 * decodeAttributes. The interceptors get no argument from the layer, so setting and taking must
 * happen on the thread that sends or receives the reply.
 */
#include "somd_attributes.h"

#include <omniORB4/omniInterceptors.h>

// An interceptor adds a service context to a reply through GIOP_S, which needs the others first.
// clang-format off
#include <omniORB4/internal/giopStrand.h>
#include <omniORB4/internal/giopStream.h>
#include <omniORB4/internal/GIOP_S.h>
// clang-format on

#include <cstring>

namespace somd {

namespace {

using omni::omniInterceptors;

// The service context that carries the values ("LUM" and a version).
constexpr CORBA::ULong kContextId = 0x4c554d01;

// First byte of the encoding; decodeAttributes refuses any other value, so a changed layout needs
// a new number here.
constexpr uint8_t kFormat = 1;

void putByte(std::string& out, uint8_t b) { out.push_back(static_cast<char>(b)); }
// Writes the low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
void putWord(std::string& out, uint32_t w) {
  for (int i = 0; i < 4; ++i) putByte(out, static_cast<uint8_t>(w >> (8 * i)));
}

// Reads the encoding; every read past the end sets ok to false.
class Reader {
 public:
  // Keeps a reference, so the string must outlive the reader.
  explicit Reader(const std::string& bytes) : bytes_(bytes) {}
  bool ok() const { return ok_; }
  bool atEnd() const { return pos_ == bytes_.size(); }
  // Past the end it gives 0 and ok_ stays false from then on, so callers may read on and check
  // once at the end.
  uint8_t byte() {
    if (pos_ >= bytes_.size()) return ok_ = false, 0;
    return static_cast<uint8_t>(bytes_[pos_++]);
  }
  uint32_t word() {
    uint32_t w = 0;
    for (int i = 0; i < 4; ++i) w |= uint32_t{byte()} << (8 * i);
    return w;
  }
  std::string text(uint32_t n) {
    // pos_ never passes the size, so the subtraction cannot wrap, and an oversized length fails
    // before anything is copied.
    if (n > bytes_.size() - pos_) return ok_ = false, "";
    std::string s = bytes_.substr(pos_, n);
    pos_ += n;
    return s;
  }

 private:
  const std::string& bytes_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// Types with an encoding here. Both the choice of getters and the decoder ask this, so a new type
// also needs a branch in encodeAttributes, decodeAttributes and readAttributes.
bool travels(somType t) { return t == somTypeLong || t == somTypeWord || t == somTypeString; }

thread_local std::string replyAttributes;     // server: for the reply being served
thread_local std::string receivedAttributes;  // client: from the last reply received

CORBA::Boolean addToReply(omniInterceptors::serverSendReply_T::info_T& info) {
  if (replyAttributes.empty()) return true;
  IOP::ServiceContextList& contexts = info.giop_s.service_contexts();
  CORBA::ULong n = contexts.length();
  // Growing by one keeps the contexts that are already in the list.
  contexts.length(n + 1);
  contexts[n].context_id = kContextId;
  contexts[n].context_data.length(static_cast<CORBA::ULong>(replyAttributes.size()));
  std::memcpy(contexts[n].context_data.get_buffer(), replyAttributes.data(),
              replyAttributes.size());
  // Without this the next reply sent by this thread would carry the values of an earlier object.
  replyAttributes.clear();
  return true;
}

CORBA::Boolean keepFromReply(omniInterceptors::clientReceiveReply_T::info_T& info) {
  // Cleared first, so that a reply without the context leaves nothing behind from the reply before
  // it.
  receivedAttributes.clear();
  for (CORBA::ULong i = 0; i < info.service_contexts.length(); ++i) {
    const IOP::ServiceContext& c = info.service_contexts[i];
    if (c.context_id != kContextId) continue;
    receivedAttributes.assign(reinterpret_cast<const char*>(c.context_data.get_buffer()),
                              c.context_data.length());
  }
  return true;
}

}  // namespace

// Layout: format, object count, then per object its slot, value count and values. A result with
// the single long _get_x = 5 gives 01 01 ff 01, the type byte, 06 00 00 00, "_get_x", 05 00 00 00:
// 19 bytes. Counts and types take one byte each, so callers must stay within 255 objects and 255
// values per object.
std::string encodeAttributes(const std::vector<HandedOut>& objects) {
  std::string out;
  putByte(out, kFormat);
  putByte(out, static_cast<uint8_t>(objects.size()));
  for (const HandedOut& o : objects) {
    putByte(out, o.slot);
    putByte(out, static_cast<uint8_t>(o.values.size()));
    for (const AttributeValue& v : o.values) {
      putByte(out, static_cast<uint8_t>(v.type));
      putWord(out, static_cast<uint32_t>(v.getter.size()));
      out += v.getter;
      if (v.type == somTypeString) {
        putWord(out, static_cast<uint32_t>(v.text.size()));
        out += v.text;
      } else {
        putWord(out, v.number);
      }
    }
  }
  return out;
}

// Fills a local vector and moves it out only at the end, so `objects` is unchanged when the result
// is false.
bool decodeAttributes(const std::string& bytes, std::vector<HandedOut>* objects) {
  Reader in(bytes);
  if (in.byte() != kFormat) return false;
  std::vector<HandedOut> got(in.byte());
  for (HandedOut& o : got) {
    o.slot = in.byte();
    o.values.resize(in.byte());
    for (AttributeValue& v : o.values) {
      v.type = static_cast<somType>(in.byte());
      if (!travels(v.type)) return false;
      v.getter = in.text(in.word());
      if (v.type == somTypeString)
        v.text = in.text(in.word());
      else
        v.number = in.word();
    }
  }
  // One check covers all reads above, since one-byte counts bound the loops even on truncated
  // input. Bytes left over are refused too.
  if (!in.ok() || !in.atEnd()) return false;
  *objects = std::move(got);
  return true;
}

std::vector<const Operation*> attributeGetters(Bridge& bridge, const SOMClass* cls) {
  std::vector<const Operation*> getters;
  for (const SOMClass* c = cls; c != nullptr; c = somClassParent(c)) {
    const somClassDesc* d = somClassDescription(c);
    for (uint32_t i = 0; d != nullptr && i < d->numMethods; ++i) {
      const somMethodReg& m = d->methods[i];
      if (std::strncmp(m.methodId, "_get_", 5) != 0 || m.signature == nullptr ||
          m.signature->count != 0 || !travels(m.signature->result))
        continue;
      const Operation* o = bridge.operation(cls, m.methodId);
      // The lookup starts at cls, so an ancestor's registration that a nearer class hides under
      // the same method id is skipped and each id appears once.
      if (o != nullptr && o->reg == &m && o->reg->applyStub != nullptr) getters.push_back(o);
    }
  }
  return getters;
}

std::vector<AttributeValue> readAttributes(SOMObject* obj,
                                           const std::vector<const Operation*>& getters) {
  std::vector<AttributeValue> values;
  for (const Operation* o : getters) {
    const somSignature& sig = *o->reg->signature;
    Environment env{};
    Environment* ev = &env;
    void* args[] = {&ev};
    // Zeroed and aligned raw storage, large enough for any of the three result types.
    alignas(std::max_align_t) unsigned char result[sizeof(char*) + sizeof(somWord)] = {};
    o->reg->applyStub(obj, result, somResolve(obj, o->token), args);
    if (env._major != NO_EXCEPTION) {
      somExceptionFree(&env);
      continue;
    }
    AttributeValue v;
    v.getter = o->reg->methodId;
    v.type = sig.result;
    if (sig.result == somTypeString) {
      char* s = *reinterpret_cast<char**>(result);
      v.text = s != nullptr ? s : "";
      // Freed only after v.text has its copy, and only when the signature gives the string to the
      // caller.
      if (sig.resultFlags & somParamCallerOwns) SOMFree(s);
    } else if (sig.result == somTypeLong) {
      v.number = static_cast<uint32_t>(*reinterpret_cast<somLong*>(result));
    } else {
      v.number = static_cast<uint32_t>(*reinterpret_cast<somWord*>(result));
    }
    values.push_back(std::move(v));
  }
  return values;
}

void addReplyAttributes() { omniORB::getInterceptors()->serverSendReply.add(&addToReply); }

void setReplyAttributes(std::string encoded) { replyAttributes = std::move(encoded); }

void watchReplyAttributes() { omniORB::getInterceptors()->clientReceiveReply.add(&keepFromReply); }

void unwatchReplyAttributes() {
  omniORB::getInterceptors()->clientReceiveReply.remove(&keepFromReply);
}

// The swap empties the thread's string, so values are handed out once and a later call cannot
// mistake them for those of a newer reply.
std::string takeReplyAttributes() {
  std::string taken;
  taken.swap(receivedAttributes);
  return taken;
}

}  // namespace somd
