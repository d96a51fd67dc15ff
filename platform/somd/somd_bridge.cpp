/*
 * Translates between SOM values in raw storage and CORBA Anys, guided by the types in a method's
 * signature. operation() looks up a method once per class and caches its token and TypeCodes;
 * put() then fills an Any from storage and take() fills storage from an Any, while an ObjectMapper
 * converts between objects and references. What take() allocates comes from the SOM allocator and
 * is given back with release(). The file also starts the ORB and converts class names to
 * repository ids and back.
 */
#include "somd_bridge.h"

#include <omniORB4/internal/giopStream.h>

#include <cstring>

#include "som_assert.h"

namespace somd {

// Takes the arguments by value because ORB_init wants writable char pointers; they point into this
// function's own strings, which live until it returns.
CORBA::ORB_ptr startOrb(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Counts the arguments without the closing null pointer.
  int argc = static_cast<int>(args.size());
  // Large strings and sequences are otherwise read straight from the socket in steps of 8 bytes,
  // and a fragment whose length is no multiple of 8 leaves a rest that such a step never takes:
  // the reading thread would spin for ever. Through the ORB's buffers every fragment is taken
  // whole, and one that ends in the middle of a value is a protocol error.
  omni::giopStream::directReceiveCutOff = 0xffffffffu;
  // Needs a name of its own, since the options table holds only a pointer to its characters.
  const std::string maxMessage = std::to_string(kMaxMessageBytes);
  const char* options[][2] = {
      {"traceLevel", "0"}, {"giopMaxMsgSize", maxMessage.c_str()}, {nullptr, nullptr}};
  return CORBA::ORB_init(argc, argv.data(), "omniORB4", options);
}

std::string repositoryId(const char* className) { return std::string("IDL:") + className + ":1.0"; }

// Reverse of repositoryId: "IDL:Foo:1.0" has 11 characters, and dropping 4 in front and 4 behind
// leaves "Foo". Another version, or a name with a scope or prefix ("IDL:a/Foo:1.0"), gives "".
std::string classOfRepositoryId(const char* id) {
  if (id == nullptr) return "";
  std::string s(id);
  // The minimum of 9 leaves room for one name character and keeps prefix and suffix from sharing a
  // colon, as they would in "IDL:1.0".
  if (s.rfind("IDL:", 0) != 0 || s.size() < 9 || s.compare(s.size() - 4, 4, ":1.0") != 0) return "";
  std::string name = s.substr(4, s.size() - 8);
  if (name.empty() || name.find_first_of("/:") != std::string::npos) return "";
  return name;
}

Bridge::Bridge(CORBA::ORB_ptr orb) : orb_(CORBA::ORB::_duplicate(orb)) {}

// Gives a borrowed pointer: the basic types are ORB constants, the others belong to typeCodes_.
// Callers must neither release it nor keep it longer than the bridge.
CORBA::TypeCode_ptr Bridge::typeCode(somType type, const char* typeName) {
  switch (type) {
    case somTypeVoid:
      return CORBA::_tc_void;
    case somTypeLong:
      return CORBA::_tc_long;
    case somTypeWord:
      return CORBA::_tc_ulong;
    case somTypeString:
      return CORBA::_tc_string;
    case somTypeSeqLong:
      return CORBA::_tc_LongSeq;
    case somTypeSeqString:
      return CORBA::_tc_StringSeq;
    case somTypeObject:
    case somTypeSeqObject:
      break;
  }
  const char* name = typeName != nullptr ? typeName : "SOMObject";
  // Creates a nil entry on first use, which the code below fills. The type is part of the key
  // because an interface and a sequence of it share one name.
  CORBA::TypeCode_var& tc = typeCodes_[{type, name}];
  if (CORBA::is_nil(tc)) {
    CORBA::TypeCode_var iface = orb_->create_interface_tc(repositoryId(name).c_str(), name);
    // A bound of 0 means an unbounded sequence. _retn passes ownership to the cache, while in the
    // sequence case iface releases its own reference at the end of the block.
    tc = type == somTypeObject ? iface._retn() : orb_->create_sequence_tc(0, iface.in());
  }
  return tc.in();
}

// Null when the class has no such method, the method has no signature, or it has too many
// parameters. These failures are not cached, so each repeats the search.
const Operation* Bridge::operation(const SOMClass* cls, const char* methodId) {
  if (methodId == nullptr) return nullptr;
  auto it = operations_.find({cls, std::string_view(methodId)});
  if (it != operations_.end()) return &it->second;
  const SOMClass* owner = nullptr;
  const somMethodReg* m = somClassFindMethod(cls, methodId, &owner);
  if (m == nullptr || m->signature == nullptr) return nullptr;
  const somSignature& sig = *m->signature;
  // Bounds the loop that fills op.params.
  if (sig.count > kSomMaxParams) return nullptr;
  Operation op;
  op.reg = m;
  // Positions count from 1, so position 3 is token index 2. The tokens are those of the class that
  // owns the method, which may be an ancestor of cls.
  op.token = somClassDescription(owner)->classDataTokens[m->position - 1];
  op.result = typeCode(sig.result, sig.resultTypeName);
  for (uint8_t i = 0; i < sig.count; ++i)
    op.params[i] = typeCode(sig.params[i].type, sig.params[i].typeName);
  // The key views the registration's own method id, not the argument, whose characters may be gone
  // after the call.
  return &operations_.emplace(std::make_pair(cls, std::string_view(m->methodId)), op).first->second;
}

// Bytes that a caller must provide for one value handed to put() or take(). A sequence counts as
// its record alone, without the buffer.
size_t Bridge::storageSize(somType type) {
  switch (type) {
    case somTypeVoid:
      return 0;
    case somTypeLong:
      return sizeof(somLong);
    case somTypeWord:
      return sizeof(somWord);
    case somTypeString:
      return sizeof(char*);
    case somTypeObject:
      return sizeof(SOMObject*);
    case somTypeSeqLong:
      return sizeof(somSeqLong);
    case somTypeSeqString:
      return sizeof(somSeqString);
    case somTypeSeqObject:
      return sizeof(somSeqObject);
  }
  return 0;
}

namespace {

// Resolves the factory on first use and keeps it in `held`. The narrowed reference is a new one
// that the caller must release, hence the _var at both call sites.
DynamicAny::DynAnyFactory_ptr dynFactory(CORBA::ORB_ptr orb, CORBA::Object_var& held) {
  if (CORBA::is_nil(held)) held = orb->resolve_initial_references("DynAnyFactory");
  return DynamicAny::DynAnyFactory::_narrow(held);
}

template <typename T>
T* newBuffer(uint32_t n) {
  // Asks for at least one element, so that an empty sequence still gets a real buffer and null can
  // only mean lack of memory. Zeroing matters when a string sequence fails halfway: if element 2
  // of 5 fails, release() finds null in 2 to 4 instead of garbage.
  auto* buf = static_cast<T*>(SOMCalloc(n == 0 ? 1 : n, sizeof(T)));
  if (buf == nullptr) throw CORBA::NO_MEMORY();
  return buf;
}

// Destroys a DynAny when it goes out of scope, also when a value cannot be translated.
class DynAnyGuard {
 public:
  explicit DynAnyGuard(DynamicAny::DynAny_ptr dyn) : dyn_(dyn) {}
  ~DynAnyGuard() {
    try {
      dyn_->destroy();
    } catch (const CORBA::Exception&) {
    }
  }
  DynAnyGuard(const DynAnyGuard&) = delete;
  DynAnyGuard& operator=(const DynAnyGuard&) = delete;

 private:
  DynamicAny::DynAny_ptr dyn_;
};

// Copies into SOM memory, as the receiver frees with SOMFree. A null source becomes "".
char* dupOrThrow(const char* s) {
  char* copy = somStringDup(s != nullptr ? s : "");
  if (copy == nullptr) throw CORBA::NO_MEMORY();
  return copy;
}

}  // namespace

void Bridge::put(CORBA::Any& any, somType type, const char* typeName, const void* value,
                 ObjectMapper& mapper) {
  switch (type) {
    case somTypeVoid:
      return;
    case somTypeLong:
      any <<= static_cast<CORBA::Long>(*static_cast<const somLong*>(value));
      return;
    case somTypeWord:
      any <<= static_cast<CORBA::ULong>(*static_cast<const somWord*>(value));
      return;
    case somTypeString: {
      const char* s = *static_cast<char* const*>(value);
      // A CORBA string cannot be null, so null travels as "" and arrives as an empty string.
      any <<= (s != nullptr ? s : "");
      return;
    }
    case somTypeObject: {
      CORBA::Object_var ref = mapper.toReference(*static_cast<SOMObject* const*>(value));
      any <<= ref.in();  // the wire carries the reference alone, whatever the TypeCode says
      (void)typeName;
      return;
    }
    case somTypeSeqLong: {
      const auto* seq = static_cast<const somSeqLong*>(value);
      // A null buffer counts as empty whatever _length says; the other sequence cases do the same.
      uint32_t n = seq->_buffer != nullptr ? seq->_length : 0;
      // The final 0 makes the sequence borrow the buffer instead of freeing it. The insertion
      // below copies the elements, so the caller's buffer is free to change afterwards.
      CORBA::LongSeq s(n, n, reinterpret_cast<CORBA::Long*>(seq->_buffer), 0);
      any <<= s;
      return;
    }
    case somTypeSeqString: {
      const auto* seq = static_cast<const somSeqString*>(value);
      uint32_t n = seq->_buffer != nullptr ? seq->_length : 0;
      CORBA::StringSeq s(n);
      s.length(n);
      for (uint32_t i = 0; i < n; ++i) s[i] = (seq->_buffer[i] != nullptr ? seq->_buffer[i] : "");
      any <<= s;
      return;
    }
    case somTypeSeqObject: {
      const auto* seq = static_cast<const somSeqObject*>(value);
      uint32_t n = seq->_buffer != nullptr ? seq->_length : 0;
      // The element interface is known only at run time, so there is no compiled sequence type to
      // insert. The sequence is built element by element through DynAny from the cached TypeCode.
      DynamicAny::DynAnyFactory_var f = dynFactory(orb_, dynFactory_);
      DynamicAny::DynAny_var dyn = f->create_dyn_any_from_type_code(typeCode(type, typeName));
      DynAnyGuard destroy(dyn.in());
      DynamicAny::DynSequence_var ds = DynamicAny::DynSequence::_narrow(dyn);
      ds->set_length(n);
      for (uint32_t i = 0; i < n; ++i) {
        ds->seek(static_cast<CORBA::Long>(i));
        DynamicAny::DynAny_var element = ds->current_component();
        CORBA::Object_var ref = mapper.toReference(seq->_buffer[i]);
        element->insert_reference(ref.in());
      }
      CORBA::Any_var result = ds->to_any();
      any = result.in();
      return;
    }
  }
}

// Throws BAD_PARAM when the Any holds another type. `value` is written only once the translation
// has succeeded, so after an exception it holds nothing new to release.
void Bridge::take(const CORBA::Any& any, somType type, const char* typeName, void* value,
                  ObjectMapper& mapper) {
  switch (type) {
    case somTypeVoid:
      return;
    case somTypeLong: {
      CORBA::Long v;
      if (!(any >>= v)) throw CORBA::BAD_PARAM();
      *static_cast<somLong*>(value) = v;
      return;
    }
    case somTypeWord: {
      CORBA::ULong v;
      if (!(any >>= v)) throw CORBA::BAD_PARAM();
      *static_cast<somWord*>(value) = v;
      return;
    }
    case somTypeString: {
      const char* s;
      // The extracted string still belongs to the Any, so the caller gets a copy; the sequences
      // below are copied for the same reason.
      if (!(any >>= s)) throw CORBA::BAD_PARAM();
      *static_cast<char**>(value) = dupOrThrow(s);
      return;
    }
    case somTypeObject: {
      CORBA::Object_var ref;
      if (!(any >>= CORBA::Any::to_object(ref.out()))) throw CORBA::BAD_PARAM();
      *static_cast<SOMObject**>(value) = mapper.toObject(ref.in(), typeName);
      return;
    }
    case somTypeSeqLong: {
      const CORBA::LongSeq* s;
      if (!(any >>= s)) throw CORBA::BAD_PARAM();
      uint32_t n = s->length();
      auto* buf = newBuffer<somLong>(n);
      for (uint32_t i = 0; i < n; ++i) buf[i] = (*s)[i];
      *static_cast<somSeqLong*>(value) = somSeqLong{n, n, buf};
      return;
    }
    case somTypeSeqString: {
      const CORBA::StringSeq* s;
      if (!(any >>= s)) throw CORBA::BAD_PARAM();
      uint32_t n = s->length();
      auto* buf = newBuffer<char*>(n);
      somSeqString seq{n, n, buf};
      try {
        for (uint32_t i = 0; i < n; ++i) buf[i] = dupOrThrow((*s)[i]);
      } catch (...) {
        // Frees the strings copied so far together with the buffer, which no one else knows yet.
        release(type, &seq);
        throw;
      }
      *static_cast<somSeqString*>(value) = seq;
      return;
    }
    case somTypeSeqObject: {
      DynamicAny::DynAnyFactory_var f = dynFactory(orb_, dynFactory_);
      DynamicAny::DynAny_var dyn = f->create_dyn_any(any);
      DynAnyGuard destroy(dyn.in());
      DynamicAny::DynSequence_var ds = DynamicAny::DynSequence::_narrow(dyn);
      // Nil here means that the Any holds something other than a sequence.
      if (CORBA::is_nil(ds)) throw CORBA::BAD_PARAM();
      uint32_t n = ds->get_length();
      auto* buf = newBuffer<SOMObject*>(n);
      somSeqObject seq{n, n, buf};
      try {
        for (uint32_t i = 0; i < n; ++i) {
          ds->seek(static_cast<CORBA::Long>(i));
          DynamicAny::DynAny_var element = ds->current_component();
          CORBA::Object_var ref = element->get_reference();
          buf[i] = mapper.toObject(ref.in(), typeName);
        }
      } catch (...) {
        // Frees the buffer alone; objects that the mapper has already returned are left as they
        // are.
        release(type, &seq);
        throw;
      }
      *static_cast<somSeqObject*>(value) = seq;
      return;
    }
  }
}

// Frees what take() allocated and resets the storage, so that a second call does not free the same
// memory again. Numbers own nothing, and objects, single or in a sequence, are not freed here.
void Bridge::release(somType type, void* value) {
  switch (type) {
    case somTypeString:
      SOMFree(*static_cast<char**>(value));
      *static_cast<char**>(value) = nullptr;
      return;
    case somTypeSeqLong:
      SOMFree(static_cast<somSeqLong*>(value)->_buffer);
      *static_cast<somSeqLong*>(value) = somSeqLong{0, 0, nullptr};
      return;
    case somTypeSeqString: {
      auto* seq = static_cast<somSeqString*>(value);
      // The strings go first, since their pointers are stored in the buffer freed next.
      for (uint32_t i = 0; seq->_buffer != nullptr && i < seq->_length; ++i)
        SOMFree(seq->_buffer[i]);
      SOMFree(seq->_buffer);
      *seq = somSeqString{0, 0, nullptr};
      return;
    }
    case somTypeSeqObject:
      SOMFree(static_cast<somSeqObject*>(value)->_buffer);
      *static_cast<somSeqObject*>(value) = somSeqObject{0, 0, nullptr};
      return;
    default:
      return;
  }
}

}  // namespace somd
