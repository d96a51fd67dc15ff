// The generic server: loads the implementation's class library, hosts the objects that clients
// have it create, and carries every request to the target object through one dynamic servant
// (the default servant of a persistent POA whose object ids name the hosted objects). Requests
// on one created object and the objects it handed out run one at a time, under that object's
// lock; requests on different created objects run side by side. It never trusts a request: an
// unknown or dead object, an argument list that does not fit the signature, an unknown operation
// all answer the caller with a system exception.
#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_map>
#include <vector>

#include "somd_attributes.h"
#include "somd_bridge.h"
#include "somd_internal.h"

namespace somd {

namespace {

using Clock = std::chrono::steady_clock;

// A new object key: 128 random bits in hex. A key names one object and tells nothing about any
// other, so that a reference grants its one object only.
std::string randomKey() {
  std::random_device rd;
  char buf[33];
  std::snprintf(buf, sizeof buf, "%08x%08x%08x%08x", rd(), rd(), rd(), rd());
  return buf;
}

// Serialises the requests on one root object and the objects it handed out. Shared, because a
// request that waits for it must keep it alive while the root object ends.
using ObjectLock = std::shared_ptr<std::mutex>;

struct Hosted {
  SOMObject* obj = nullptr;
  SOMClass* cls = nullptr;
  std::string root;  // the hosted root object this one belongs to; empty for a root
  ObjectLock lock;   // the root's
};

// The object lock that one request holds, released at the end of the holder's life at the latest.
class HeldLock {
 public:
  HeldLock() = default;
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  ~HeldLock() { release(); }

  void take(ObjectLock lock) {
    release();
    lock->lock();
    lock_ = std::move(lock);
  }
  void release() {
    if (lock_ == nullptr) return;
    lock_->unlock();
    lock_.reset();
  }

 private:
  ObjectLock lock_;
};

// Every hosted object by id, and the ids of the objects handed out, by object.
class ObjectTable {
 public:
  std::string addRoot(SOMObject* obj) { return add(obj, ""); }

  // The id of an object that a call on a root's object hands out, registered on first sight;
  // "" when `obj` is no live object.
  std::string idFor(SOMObject* obj, const std::string& root) {
    auto it = ids_.find(obj);
    if (it != ids_.end() && find(it->second) != nullptr) return it->second;
    if (!somIsObj(obj)) return "";
    return add(obj, root);
  }

  // The live object with that id, or null. The caller holds the lock of the object's root, so
  // that no body frees it during the check.
  const Hosted* find(const std::string& id) const {
    const Hosted* h = entry(id);
    return h != nullptr && live(*h) ? h : nullptr;
  }

  // The entry of that id, live or not, or null; looks at the table alone.
  const Hosted* entry(const std::string& id) const {
    auto it = byId_.find(id);
    return it != byId_.end() ? &it->second : nullptr;
  }

  // Forgets the root and every object that belongs to it.
  void removeRoot(const std::string& id) {
    for (auto it = byId_.begin(); it != byId_.end();) {
      if (it->first == id || it->second.root == id) {
        ids_.erase(it->second.obj);
        it = byId_.erase(it);
      } else {
        ++it;
      }
    }
    --roots_;
  }

  std::vector<SOMObject*> roots() const {
    std::vector<SOMObject*> r;
    for (const auto& [id, h] : byId_)
      if (h.root.empty()) r.push_back(h.obj);
    return r;
  }
  size_t rootCount() const { return roots_; }

 private:
  std::string add(SOMObject* obj, const std::string& root) {
    std::string id = randomKey();
    while (byId_.count(id) != 0) id = randomKey();
    ObjectLock lock = root.empty() ? std::make_shared<std::mutex>() : byId_.at(root).lock;
    byId_[id] = Hosted{obj, somObjectClass(obj), root, std::move(lock)};
    ids_[obj] = id;
    if (root.empty()) ++roots_;
    return id;
  }

  // The object may have been freed by a body (a line the service deleted) or by its root's end.
  bool live(const Hosted& h) const {
    if (!somIsObj(h.obj) || somObjectClass(h.obj) != h.cls) return false;
    return h.root.empty() || byId_.count(h.root) != 0;
  }

  size_t roots_ = 0;
  std::unordered_map<std::string, Hosted> byId_;
  std::unordered_map<SOMObject*, std::string> ids_;
};

class Servant : public PortableServer::DynamicImplementation {
 public:
  Servant(CORBA::ORB_ptr orb, const ImplEntry& impl, void* library)
      : orb_(CORBA::ORB::_duplicate(orb)),
        bridge_(orb),
        impl_(impl),
        serverId_("SOMDServer." + randomKey()),
        library_(library),
        idleSince_(Clock::now()) {
    CORBA::Object_var obj = orb->resolve_initial_references("POACurrent");
    current_ = PortableServer::Current::_narrow(obj);
  }

  void setPoa(PortableServer::POA_ptr poa) { poa_ = PortableServer::POA::_duplicate(poa); }

  // The key of the server object, which only the server's record in the repository holds.
  const std::string& serverId() const { return serverId_; }

  void invoke(CORBA::ServerRequest_ptr req) override {
    PortableServer::ObjectId_var oid = current_->get_object_id();
    std::string id = idOf(oid);
    const char* op = req->operation();
    setReplyAttributes("");
    if (id == serverId_) return serveCreate(req, op);
    if (std::strcmp(op, kDestroyOperation) == 0) return serveDestroy(req, id);
    std::unique_lock<std::mutex> g(m_);
    const Hosted* e = table_.entry(id);
    if (e == nullptr) throw CORBA::OBJECT_NOT_EXIST();
    serveCall(req, op, id, *e, g);
  }

  char* _primary_interface(const PortableServer::ObjectId& oid, PortableServer::POA_ptr) override {
    std::unique_lock<std::mutex> g(m_);
    std::string id = idOf(oid);
    if (id == serverId_) return CORBA::string_dup("IDL:SOMDServer:1.0");
    HeldLock held;
    const Hosted* h = findLocked(id, held, g);
    if (h == nullptr) return CORBA::string_dup("");
    return CORBA::string_dup(repositoryId(somClassName(h->cls)).c_str());
  }

  // The default answers know only the primary interface; a hosted object is also each of its
  // class's ancestors.
  CORBA::Boolean _is_a(const char* repoId) override {
    std::unique_lock<std::mutex> g(m_);
    PortableServer::ObjectId_var oid = current_->get_object_id();
    HeldLock held;
    const Hosted* h = findLocked(idOf(oid), held, g);
    if (h == nullptr) throw CORBA::OBJECT_NOT_EXIST();
    if (std::strcmp(repoId, "IDL:omg.org/CORBA/Object:1.0") == 0) return true;
    std::string cls = classOfRepositoryId(repoId);
    for (SOMClass* c = h->cls; c != nullptr; c = somClassParent(c))
      if (cls == somClassName(c)) return true;
    return false;
  }

  CORBA::Boolean _non_existent() override {
    std::unique_lock<std::mutex> g(m_);
    PortableServer::ObjectId_var oid = current_->get_object_id();
    std::string id = idOf(oid);
    HeldLock held;
    return id != serverId_ && findLocked(id, held, g) == nullptr;
  }

  // True once the server has held no object for `idle`; from then on it creates none. A server
  // that is serving a request is not idle.
  bool idleFor(std::chrono::seconds idle) {
    std::unique_lock<std::mutex> g(m_, std::try_to_lock);
    if (!g.owns_lock() || table_.rootCount() != 0 || Clock::now() - idleSince_ < idle) return false;
    closing_ = true;
    return true;
  }

  // Ends every object still hosted; called once no request runs any more.
  void destroyAll() {
    std::lock_guard<std::mutex> g(m_);
    for (SOMObject* obj : table_.roots()) somFree(obj);
  }

 private:
  // The live object with that id, or null; on the way `held` takes the lock of its root. Called
  // and returns with `g` (holding m_) locked, but waits for the object's lock without it.
  const Hosted* findLocked(const std::string& id, HeldLock& held, std::unique_lock<std::mutex>& g) {
    const Hosted* e = table_.entry(id);
    if (e == nullptr) return nullptr;
    ObjectLock lock = e->lock;
    g.unlock();
    held.take(lock);
    g.lock();
    return table_.find(id);
  }

  static std::string idOf(const PortableServer::ObjectId& oid) {
    return std::string(reinterpret_cast<const char*>(oid.get_buffer()), oid.length());
  }

  SOMClass* classFor(const std::string& name) {
    bool served = false;
    for (const std::string& c : impl_.classes) served = served || c == name;
    return served ? classFromLibrary(library_, name) : nullptr;
  }

  CORBA::Object_ptr referenceFor(const std::string& id, SOMClass* cls) {
    PortableServer::ObjectId_var oid = PortableServer::string_to_ObjectId(id.c_str());
    return poa_->create_reference_with_id(oid, repositoryId(somClassName(cls)).c_str());
  }

  // The arguments of a request are read off the connection before the dispatch lock is taken:
  // a client that stalls in the middle of them holds up no other request.
  void serveCreate(CORBA::ServerRequest_ptr req, const char* op) {
    if (std::strcmp(op, kCreateOperation) != 0) throw CORBA::BAD_OPERATION();
    CORBA::NVList_ptr nv;
    orb_->create_list(1, nv);
    nv->add_value("", CORBA::Any(CORBA::_tc_string, nullptr), CORBA::ARG_IN);
    req->arguments(nv);
    const char* name;
    if (!(*nv->item(0)->value() >>= name)) throw CORBA::BAD_PARAM();
    std::lock_guard<std::mutex> g(m_);
    if (closing_) throw CORBA::TRANSIENT();
    SOMClass* cls = classFor(name);
    if (cls == nullptr) throw CORBA::BAD_PARAM();
    SOMObject* obj = somNew(cls);
    if (obj == nullptr) throw CORBA::NO_MEMORY();
    std::string id = table_.addRoot(obj);
    CORBA::Object_var ref = referenceFor(id, cls);
    CORBA::Any result;
    result <<= ref.in();
    req->set_result(result);
  }

  // Ends the object under its object lock.
  void serveDestroy(CORBA::ServerRequest_ptr req, const std::string& id) {
    CORBA::NVList_ptr nv;
    orb_->create_list(0, nv);
    req->arguments(nv);
    std::unique_lock<std::mutex> g(m_);
    HeldLock held;
    const Hosted* h = findLocked(id, held, g);
    if (h == nullptr) throw CORBA::OBJECT_NOT_EXIST();
    if (!h->root.empty()) throw CORBA::NO_PERMISSION();  // it belongs to its root object
    SOMObject* obj = h->obj;
    table_.removeRoot(id);
    if (table_.rootCount() == 0) idleSince_ = Clock::now();
    g.unlock();
    somFree(obj);
  }

  // Translates objects for one call on an object of the root `root`.
  class Mapper : public ObjectMapper {
   public:
    // `root` must outlive the mapper.
    Mapper(Servant& s, const std::string& root) : s_(s), root_(root) {}
    CORBA::Object_ptr toReference(SOMObject* obj) override {
      if (obj == nullptr) return CORBA::Object::_nil();
      std::string id = s_.table_.idFor(obj, root_);
      if (id.empty()) throw CORBA::INTERNAL();
      return s_.referenceFor(id, somObjectClass(obj));
    }
    // An object argument must name a live object of its declared class (never nil: no body
    // takes one) that belongs to the same root as the target: one text's lines never reach
    // another.
    SOMObject* toObject(CORBA::Object_ptr ref, const char* typeName) override {
      if (CORBA::is_nil(ref)) throw CORBA::BAD_PARAM();
      PortableServer::ObjectId_var oid;
      try {
        oid = s_.poa_->reference_to_id(ref);
      } catch (const CORBA::UserException&) {
        throw CORBA::BAD_PARAM();  // not one of ours
      }
      const std::string id = idOf(oid);
      // Only the lock of the target's root is held, so an object of another root is refused
      // on what the table knows of it, without a look at the object.
      const Hosted* e = s_.table_.entry(id);
      if (e == nullptr) throw CORBA::BAD_PARAM();
      SOMClass* declared = somFindClass(typeName != nullptr ? typeName : "SOMObject");
      if (declared == nullptr || !somClassDescendsFrom(e->cls, declared)) throw CORBA::BAD_PARAM();
      if ((e->root.empty() ? id : e->root) != root_) {
        if (!somIsObj(e->obj)) throw CORBA::BAD_PARAM();
        throw CORBA::NO_PERMISSION();
      }
      const Hosted* h = s_.table_.find(id);
      if (h == nullptr) throw CORBA::BAD_PARAM();
      return h->obj;
    }

   private:
    Servant& s_;
    const std::string& root_;
  };

  static bool isObjectType(somType t) { return t == somTypeObject || t == somTypeSeqObject; }

  // Called with `g` (holding m_) locked and the target's entry in the table, live or not. Reads
  // the arguments off the request holding neither lock. Then holds the target's object lock
  // (objects that arrive as arguments belong to the target's root) while it checks that the
  // target lives, takes object arguments,
  // runs the body and copies what it hands out into the reply; of these only taking objects and
  // the copy run under `g` as well, because they use the object table. After the copy, exactly
  // what the signature flags as the caller's (somParamCallerOwns) is freed; everything else a
  // body hands out stays the object's. An inout value is the caller's unless the body left it in
  // place of the copy made for it.
  void serveCall(CORBA::ServerRequest_ptr req, const char* op, const std::string& id,
                 const Hosted& hosted, std::unique_lock<std::mutex>& g) {
    const Operation* o = bridge_.operation(hosted.cls, op);
    if (o == nullptr || o->reg->applyStub == nullptr) throw CORBA::BAD_OPERATION();
    const somSignature& sig = *o->reg->signature;
    SOMObject* const target = hosted.obj;
    SOMClass* const cls = hosted.cls;
    const std::string root = hosted.root.empty() ? id : hosted.root;
    const ObjectLock lock = hosted.lock;
    g.unlock();

    CORBA::NVList_ptr nv;
    orb_->create_list(sig.count, nv);
    for (uint8_t i = 0; i < sig.count; ++i) {
      const somParam& p = sig.params[i];
      CORBA::Flags flag = p.mode == somModeIn    ? CORBA::ARG_IN
                          : p.mode == somModeOut ? CORBA::ARG_OUT
                                                 : CORBA::ARG_INOUT;
      nv->add_value("", CORBA::Any(o->params[i], nullptr), flag);
    }
    req->arguments(nv);  // throws when the request's arguments do not fit

    // One value per parameter; args[i + 1] points to it, or for out and inout parameters and
    // for sequences passed in, to a pointer to it.
    struct Value {
      alignas(std::max_align_t) unsigned char bytes[sizeof(somSeqObject)];
      alignas(std::max_align_t) unsigned char given[sizeof(somSeqObject)];  // inout: the copy
      void* ptr;
      bool taken;  // bytes hold a copy that take() made
    };
    Value values[kSomMaxParams];
    void* args[kSomMaxParams + 1];
    Environment env{};
    Environment* ev = &env;
    args[0] = &ev;
    alignas(std::max_align_t) unsigned char result[sizeof(somSeqObject)] = {};
    bool ran = false;
    auto mine = [&](uint8_t i) {
      const somParam& p = sig.params[i];
      const Value& v = values[i];
      if (!ran || p.mode == somModeIn) return v.taken;
      if (p.flags & somParamCallerOwns) return true;
      return v.taken && std::memcmp(v.bytes, v.given, sizeof v.bytes) == 0;
    };
    auto release = [&] {
      for (uint8_t i = 0; i < sig.count; ++i)
        if (mine(i)) Bridge::release(sig.params[i].type, values[i].bytes);
      if (ran && (sig.resultFlags & somParamCallerOwns)) Bridge::release(sig.result, result);
    };
    auto takeArgs = [&](bool objects, ObjectMapper& mapper) {
      for (uint8_t i = 0; i < sig.count; ++i) {
        const somParam& p = sig.params[i];
        Value& v = values[i];
        if (p.mode == somModeOut || isObjectType(p.type) != objects) continue;
        bridge_.take(*nv->item(i)->value(), p.type, p.typeName, v.bytes, mapper);
        v.taken = true;
        std::memcpy(v.given, v.bytes, sizeof v.bytes);
      }
    };
    for (uint8_t i = 0; i < sig.count; ++i) {
      const somParam& p = sig.params[i];
      Value& v = values[i];
      std::memset(v.bytes, 0, sizeof v.bytes);
      v.ptr = v.bytes;
      v.taken = false;
      bool byPointer = p.mode != somModeIn || p.type == somTypeSeqLong ||
                       p.type == somTypeSeqString || p.type == somTypeSeqObject;
      args[i + 1] = byPointer ? static_cast<void*>(&v.ptr) : static_cast<void*>(v.bytes);
    }
    HeldLock held;
    try {
      Mapper mapper(*this, root);
      takeArgs(false, mapper);
      held.take(lock);
      g.lock();
      const Hosted* h = table_.find(id);
      if (h == nullptr || h->obj != target || h->cls != cls) throw CORBA::OBJECT_NOT_EXIST();
      takeArgs(true, mapper);
      g.unlock();
      o->reg->applyStub(target, result, somResolve(target, o->token), args);
      ran = true;
      if (env._major != NO_EXCEPTION) {
        somExceptionFree(&env);
        throw CORBA::UNKNOWN();
      }
      g.lock();
      for (uint8_t i = 0; i < sig.count; ++i) {
        const somParam& p = sig.params[i];
        if (p.mode != somModeIn)
          bridge_.put(*nv->item(i)->value(), p.type, p.typeName, values[i].bytes, mapper);
      }
      if (sig.result != somTypeVoid) {
        CORBA::Any any;
        bridge_.put(any, sig.result, sig.resultTypeName, result, mapper);
        req->set_result(any);
      }
      std::vector<std::pair<uint8_t, SOMObject*>> handedOut;
      for (uint8_t i = 0; i < sig.count; ++i)
        if (sig.params[i].mode != somModeIn && sig.params[i].type == somTypeObject)
          handedOut.emplace_back(i, *reinterpret_cast<SOMObject**>(values[i].bytes));
      if (sig.result == somTypeObject)
        handedOut.emplace_back(HandedOut::kResultSlot, *reinterpret_cast<SOMObject**>(result));
      sendAttributes(handedOut, g);
    } catch (...) {
      if (g.owns_lock()) g.unlock();
      release();
      throw;
    }
    release();
  }

  // Has the reply carry the attribute values of the objects it hands out, by slot. Called under
  // `g`, which it releases; the caller holds the objects' locks.
  void sendAttributes(const std::vector<std::pair<uint8_t, SOMObject*>>& handedOut,
                      std::unique_lock<std::mutex>& g) {
    std::vector<std::pair<HandedOut, SOMObject*>> objects;
    std::vector<const std::vector<const Operation*>*> getters;
    for (const auto& [slot, obj] : handedOut) {
      if (obj == nullptr) continue;
      SOMClass* cls = somObjectClass(obj);
      auto it = getters_.find(cls);
      if (it == getters_.end()) it = getters_.emplace(cls, attributeGetters(bridge_, cls)).first;
      objects.push_back({HandedOut{slot, {}}, obj});
      getters.push_back(&it->second);  // lives as long as the servant
    }
    g.unlock();
    if (objects.empty()) return;
    std::vector<HandedOut> reply;
    for (size_t i = 0; i < objects.size(); ++i) {
      objects[i].first.values = readAttributes(objects[i].second, *getters[i]);
      reply.push_back(std::move(objects[i].first));
    }
    setReplyAttributes(encodeAttributes(reply));
  }

  std::mutex m_;  // guards the object table, the bridge, getters_, idleSince_ and closing_
  CORBA::ORB_var orb_;
  Bridge bridge_;
  ImplEntry impl_;
  const std::string serverId_;
  void* library_;
  ObjectTable table_;
  PortableServer::Current_var current_;
  PortableServer::POA_var poa_;
  Clock::time_point idleSince_;
  std::unordered_map<const SOMClass*, std::vector<const Operation*>> getters_;
  bool closing_ = false;
};

struct Options {
  std::string repository;
  std::string impl;
  int readyFd = -1;
};

bool parseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i];
    if (k == "--repository") {
      o->repository = argv[i + 1];
    } else if (k == "--impl") {
      o->impl = argv[i + 1];
    } else if (k == "--ready-fd") {
      o->readyFd = std::atoi(argv[i + 1]);
    } else {
      return false;
    }
  }
  return !o->repository.empty() && validName(o->impl) && argc % 2 == 1;
}

// The class library of an implementation: lib<alias>.so in the library directory beside the
// program's, else wherever the dynamic loader finds it.
void* loadLibrary(const std::string& alias, std::string* error) {
  std::string name = "lib" + alias + ".so";
  std::string dir = programDir();
  if (!dir.empty()) {
    std::string beside = dir + "/../lib/" + name;
    if (void* h = dlopen(beside.c_str(), RTLD_NOW | RTLD_GLOBAL)) return h;
  }
  if (void* h = dlopen(name.c_str(), RTLD_NOW | RTLD_GLOBAL)) return h;
  *error = dlerror();
  return nullptr;
}

void say(const char* what, const std::string& detail) {
  std::fprintf(stderr, "somdsvr[%ld]: %s%s\n", static_cast<long>(getpid()), what, detail.c_str());
}

// How long the orderly end of a server may take once it has decided to stop.
constexpr auto kStopGrace = std::chrono::seconds(3);

// Ends the process with status 1 unless it is destroyed within `grace` of its construction, so
// that a request that never finishes (a body that runs on, a client that stalls in the middle of
// its arguments) cannot keep a stopping server alive.
class EndWatch {
 public:
  explicit EndWatch(std::chrono::seconds grace)
      : thread_([this, grace] {
          std::unique_lock<std::mutex> l(m_);
          if (cv_.wait_for(l, grace, [this] { return done_; })) return;
          say("requests still running at the end; stopping anyway", "");
          std::fflush(stderr);
          _exit(1);
        }) {}
  ~EndWatch() {
    {
      std::lock_guard<std::mutex> l(m_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  EndWatch(const EndWatch&) = delete;
  EndWatch& operator=(const EndWatch&) = delete;

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

// The Unix-domain endpoint of the implementation's server, or "" when the setting turns it off,
// the socket's folder is not this user's alone, or the path is too long for a socket address.
// Removes the socket a killed server left; the caller holds the server lock of the implementation.
std::string localEndpoint(const Settings& settings, const Repository& repo, const std::string& id) {
  if (!settings.localSocket) return "";
  const std::string path = repo.serverSocketPath(id);
  if (path.size() >= sizeof(sockaddr_un::sun_path)) return "";
  struct stat folder;
  const std::string dir = path.substr(0, path.rfind('/'));
  if (stat(dir.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode) || folder.st_uid != geteuid() ||
      (folder.st_mode & 077) != 0)
    return "";
  struct stat left;
  if (lstat(path.c_str(), &left) == 0 && S_ISSOCK(left.st_mode)) unlink(path.c_str());
  return "giop:unix:" + path;
}

}  // namespace

int runServer(int argc, char** argv) {
  Options opt;
  if (!parseOptions(argc, argv, &opt)) {
    std::fprintf(stderr, "usage: somdsvr --repository DIR --impl ID [--ready-fd N]\n");
    return 2;
  }
  Settings settings = readSettings();
  Repository repo(opt.repository, std::chrono::milliseconds(settings.callTimeoutMs));
  std::string error;
  std::optional<ImplEntry> impl = repo.find(opt.impl, &error);
  if (!impl) {
    say("no implementation ", opt.impl + " " + error);
    return 1;
  }
  if (!validName(impl->alias) || !validField(impl->host) || impl->host.empty() ||
      impl->host.find_first_of(" :") != std::string::npos) {
    say("bad implementation entry ", opt.impl);
    return 1;
  }
  void* library = loadLibrary(impl->alias, &error);
  if (library == nullptr) {
    say("cannot load the class library: ", error);
    return 1;
  }

  // SIGTERM and SIGINT are taken by the main thread only; the ORB's threads inherit the mask.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::vector<std::string> args = {"somdsvr", "-ORBendPoint", "giop:tcp:" + impl->host + ":"};
  const std::string local = localEndpoint(settings, repo, impl->id);
  if (!local.empty()) args.insert(args.end(), {"-ORBendPoint", local});
  args.insert(args.end(), settings.orbOptions.begin(), settings.orbOptions.end());

  int status = 0;
  std::unique_ptr<EndWatch> watch;
  try {
    CORBA::ORB_var orb = startOrb(args);
    addReplyAttributes();
    CORBA::Object_var obj = orb->resolve_initial_references("RootPOA");
    PortableServer::POA_var root = PortableServer::POA::_narrow(obj);
    CORBA::PolicyList pl;
    pl.length(5);
    pl[0] = root->create_lifespan_policy(PortableServer::PERSISTENT);
    pl[1] = root->create_id_assignment_policy(PortableServer::USER_ID);
    pl[2] = root->create_request_processing_policy(PortableServer::USE_DEFAULT_SERVANT);
    pl[3] = root->create_servant_retention_policy(PortableServer::NON_RETAIN);
    pl[4] = root->create_id_uniqueness_policy(PortableServer::MULTIPLE_ID);
    PortableServer::POAManager_var mgr = root->the_POAManager();
    PortableServer::POA_var poa = root->create_POA(kPoaName, mgr, pl);
    for (CORBA::ULong i = 0; i < pl.length(); ++i) pl[i]->destroy();
    auto servant = std::make_unique<Servant>(orb, *impl, library);
    servant->setPoa(poa);
    poa->set_servant(servant.get());
    mgr->activate();

    PortableServer::ObjectId_var sid =
        PortableServer::string_to_ObjectId(servant->serverId().c_str());
    CORBA::Object_var serverRef = poa->create_reference_with_id(sid, "IDL:SOMDServer:1.0");
    CORBA::String_var ior = orb->object_to_string(serverRef);
    ServerRecord record{static_cast<long>(getpid()), ior.in()};
    const std::string recordPath = repo.serverRecordPath(impl->id);
    if (!writeFileAtomic(recordPath, formatServerRecord(record), &error)) {
      say("", error);
      status = 1;
    } else {
      if (opt.readyFd >= 0) {
        ssize_t n = write(opt.readyFd, "ready\n", 6);
        (void)n;
        close(opt.readyFd);
      }
      const auto idle = std::chrono::seconds(settings.idleSeconds);
      for (;;) {
        timespec tick{0, 200 * 1000 * 1000};
        if (sigtimedwait(&stops, nullptr, &tick) >= 0) break;
        if (servant->idleFor(idle)) break;
      }
      watch = std::make_unique<EndWatch>(kStopGrace);
      // Forget the record unless a newer server has replaced it.
      // Without the lock in time the record stays; the next client finds its server gone.
      FileLock lock(repo.serverLockPath(impl->id), true, kStopGrace / 3);
      std::optional<std::string> text = lock.held() ? readFile(recordPath) : std::nullopt;
      std::optional<ServerRecord> now = text ? parseServerRecord(*text) : std::nullopt;
      if (now && now->pid == record.pid) {
        unlink(recordPath.c_str());
        if (!local.empty()) unlink(repo.serverSocketPath(impl->id).c_str());
      }
    }
    if (!watch) watch = std::make_unique<EndWatch>(kStopGrace);
    orb->shutdown(true);
    servant->destroyAll();
    orb->destroy();
    watch.reset();
  } catch (const CORBA::Exception& e) {
    say("ORB failure: ", e._name());
    status = 1;
  }
  return status;
}

}  // namespace somd
