// The client side of the layer: the ORB, proxies whose dispatch turns every call into a dynamic
// request named by the method id, the object manager (which starts servers on demand), the ORB
// object and the implementation repository.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "somd.h"
#include "somd_attributes.h"
#include "somd_bridge.h"
#include "somd_internal.h"

namespace somd {

bool isServerProgramName(const std::string& program) {
  return strcasecmp(program.c_str(), "SOMDSVR.EXE") == 0;
}

SOMClass* classFromLibrary(void* library, const std::string& name) {
  if (!validName(name)) return nullptr;
  if (SOMClass* cls = somFindClass(name.c_str())) return cls;
  using NewClass = SOMClass* (*)(int32_t, int32_t);
  auto create = reinterpret_cast<NewClass>(dlsym(library, (name + "NewClass").c_str()));
  return create != nullptr ? create(0, 0) : nullptr;
}

}  // namespace somd

namespace {

using namespace somd;

// What a proxy's instance data points to.
struct ProxyState {
  CORBA::Object_var ref;
  SOMObject* self = nullptr;
  SOMObject* origin = nullptr;  // the proxy through whose call this one arrived; null for a root
  // Proxies that arrived through this one, by the reference's hash.
  std::unordered_multimap<CORBA::ULong, SOMObject*> arrived;
  // The attribute values that came with the reply that last handed this object out; good while
  // the client has started no other remote call since (Client::calls == attributesAt).
  std::vector<AttributeValue> attributes;
  unsigned long attributesAt = 0;
};

struct Client {
  std::recursive_mutex m;  // guards everything below
  bool up = false;
  std::string failure = "BAD_INV_ORDER";  // why the layer does not work, while !up
  Settings settings;
  CORBA::ORB_var orb;
  std::unique_ptr<Bridge> bridge;
  std::unordered_set<ProxyState*> proxies;
  unsigned long calls = 0;  // remote calls started
};

Client& client() {
  static Client* c = new Client();
  return *c;
}

void raise(Environment* ev, const char* name) {
  somSetException(ev, SYSTEM_EXCEPTION, name, nullptr);
}

void raise(Environment* ev, const CORBA::Exception& e) {
  bool user = CORBA::UserException::_downcast(&e) != nullptr ||
              CORBA::UnknownUserException::_downcast(&e) != nullptr;
  somSetException(ev, user ? USER_EXCEPTION : SYSTEM_EXCEPTION, e._name(), nullptr);
}

ProxyState*& stateSlot(SOMObject* proxy) { return *static_cast<ProxyState**>(somProxyData(proxy)); }

bool proxyDispatch(SOMObject* target, void* result, const char* methodId, somArgList args);

// Runs when a proxy is freed, by whatever path.
void proxyUninit(SOMObject* proxy) {
  Client& c = client();
  std::lock_guard<std::recursive_mutex> g(c.m);
  ProxyState* p = stateSlot(proxy);
  if (p == nullptr) return;
  stateSlot(proxy) = nullptr;
  std::vector<SOMObject*> arrived;
  for (auto& [hash, child] : p->arrived) arrived.push_back(child);
  p->arrived.clear();
  for (SOMObject* child : arrived) {
    if (somIsObj(child)) {
      stateSlot(child)->origin = nullptr;
      somFree(child);
    }
  }
  if (p->origin != nullptr && somIsObj(p->origin)) {
    ProxyState* o = stateSlot(p->origin);
    for (auto it = o->arrived.begin(); it != o->arrived.end(); ++it) {
      if (it->second == proxy) {
        o->arrived.erase(it);
        break;
      }
    }
  }
  c.proxies.erase(p);
  delete p;
}

SOMClass* classNamed(const std::string& name) { return classFromLibrary(RTLD_DEFAULT, name); }

// A new proxy of the class for the reference (duplicated); throws when the class is unknown here.
SOMObject* newProxy(CORBA::Object_ptr ref, const std::string& className, SOMObject* origin) {
  SOMClass* target = classNamed(className);
  if (target == nullptr) throw CORBA::INV_OBJREF();
  SOMClass* cls = somBuildProxyClass(target, &proxyDispatch, sizeof(ProxyState*), &proxyUninit);
  SOMObject* proxy = somNew(cls);
  if (proxy == nullptr) throw CORBA::NO_MEMORY();
  auto* p = new ProxyState();
  p->ref = CORBA::Object::_duplicate(ref);
  p->self = proxy;
  p->origin = origin;
  stateSlot(proxy) = p;
  client().proxies.insert(p);
  return proxy;
}

// A proxy of this layer that is still alive, or null.
ProxyState* liveProxy(SOMObject* obj) {
  if (!somIsObj(obj) || !somIsProxyClass(somObjectClass(obj))) return nullptr;
  ProxyState* p = stateSlot(obj);
  return p != nullptr && client().proxies.count(p) != 0 ? p : nullptr;
}

class ClientMapper : public ObjectMapper {
 public:
  explicit ClientMapper(SOMObject* root) : root_(root) {}

  CORBA::Object_ptr toReference(SOMObject* obj) override {
    if (obj == nullptr) return CORBA::Object::_nil();
    ProxyState* p = liveProxy(obj);
    if (p == nullptr) throw CORBA::BAD_PARAM();  // a local object cannot travel
    return CORBA::Object::_duplicate(p->ref);
  }

  SOMObject* toObject(CORBA::Object_ptr ref, const char* typeName) override {
    if (CORBA::is_nil(ref)) return nullptr;
    ProxyState* r = stateSlot(root_);
    CORBA::ULong hash = ref->_hash(0x7fffffff);
    auto range = r->arrived.equal_range(hash);
    for (auto it = range.first; it != range.second; ++it)
      if (stateSlot(it->second)->ref->_is_equivalent(ref)) return it->second;
    std::string cls = classOfRepositoryId(ref->_PR_getobj()->_mostDerivedRepoId());
    if (cls.empty() || classNamed(cls) == nullptr) cls = typeName != nullptr ? typeName : "";
    SOMObject* proxy = newProxy(ref, cls, root_);
    r->arrived.emplace(hash, proxy);
    return proxy;
  }

 private:
  SOMObject* root_;
};

// Where the parameter's value is: for sequences the argument is a pointer to the record.
const void* inValue(const somParam& p, void* slot) {
  bool byPointer =
      p.type == somTypeSeqLong || p.type == somTypeSeqString || p.type == somTypeSeqObject;
  return byPointer ? *static_cast<void**>(slot) : slot;
}

// Starts a remote call: from now on the attribute values that proxies hold are out of date.
// Returns the call's number. Called under the client lock.
unsigned long beginRemoteCall() {
  takeReplyAttributes();
  return ++client().calls;
}

// Answers a getter of the proxy from the attribute values that came with its object; false when
// it holds none that are still good. Called under the client lock.
bool answerFromAttributes(const ProxyState& p, const char* methodId, const somSignature& sig,
                          void* result, Environment* ev) {
  if (p.attributesAt != client().calls || sig.count != 0 || result == nullptr) return false;
  for (const AttributeValue& v : p.attributes) {
    if (v.getter != methodId || v.type != sig.result) continue;
    if (v.type == somTypeString) {
      char* copy = somStringDup(v.text.c_str());
      if (copy == nullptr) raise(ev, "NO_MEMORY");
      *static_cast<char**>(result) = copy;
    } else if (v.type == somTypeLong) {
      *static_cast<somLong*>(result) = static_cast<somLong>(v.number);
    } else {
      *static_cast<somWord*>(result) = static_cast<somWord>(v.number);
    }
    return true;
  }
  return false;
}

// Keeps the attribute values that came with the reply of call `call` with the proxies that the
// reply handed out; `args` and `result` hold what it handed out. Called under the client lock.
void keepAttributes(unsigned long call, const somSignature& sig, somArgList args, void* result) {
  std::vector<HandedOut> objects;
  if (!decodeAttributes(takeReplyAttributes(), &objects) || client().calls != call) return;
  for (HandedOut& o : objects) {
    SOMObject* const* slot = nullptr;
    if (o.slot == HandedOut::kResultSlot && sig.result == somTypeObject)
      slot = static_cast<SOMObject**>(result);
    else if (o.slot < sig.count && sig.params[o.slot].mode != somModeIn &&
             sig.params[o.slot].type == somTypeObject)
      slot = *static_cast<SOMObject***>(args[o.slot + 1]);
    ProxyState* p = slot != nullptr ? liveProxy(*slot) : nullptr;
    if (p == nullptr) continue;
    p->attributes = std::move(o.values);
    p->attributesAt = call;
  }
}

bool proxyDispatch(SOMObject* target, void* result, const char* methodId, somArgList args) {
  Environment* ev = *static_cast<Environment**>(args[0]);
  Client& c = client();
  std::unique_lock<std::recursive_mutex> g(c.m);
  const Operation* o = nullptr;
  if (c.up) {
    o = c.bridge->operation(somObjectClass(target), methodId);
  } else {
    const somMethodReg* m = somClassFindMethod(somObjectClass(target), methodId, nullptr);
    if (m != nullptr && m->signature != nullptr) {
      if (result != nullptr) std::memset(result, 0, Bridge::storageSize(m->signature->result));
      raise(ev, c.failure.c_str());
      return true;
    }
  }
  if (o == nullptr) {
    raise(ev, "BAD_OPERATION");
    return false;
  }
  const somSignature& sig = *o->reg->signature;
  if (result != nullptr) std::memset(result, 0, Bridge::storageSize(sig.result));
  ProxyState* p = liveProxy(target);
  if (p == nullptr || CORBA::is_nil(p->ref)) {
    raise(ev, "INV_OBJREF");
    return true;
  }
  if (answerFromAttributes(*p, methodId, sig, result, ev)) return true;
  SOMObject* root = p->origin != nullptr ? p->origin : target;
  ClientMapper mapper(root);
  try {
    CORBA::Request_var r = p->ref->_request(methodId);
    for (uint8_t i = 0; i < sig.count; ++i) {
      const somParam& par = sig.params[i];
      void* slot = args[i + 1];
      switch (par.mode) {
        case somModeIn:
          c.bridge->put(r->add_in_arg(), par.type, par.typeName, inValue(par, slot), mapper);
          break;
        case somModeOut:
          r->add_out_arg() = CORBA::Any(o->params[i], nullptr);
          break;
        case somModeInOut:
          c.bridge->put(r->add_inout_arg(), par.type, par.typeName, *static_cast<void**>(slot),
                        mapper);
          break;
      }
    }
    r->set_return_type(o->result);
    // Keeps the ORB object alive while unlocked, should SOMD_Uninit release the layer's reference.
    CORBA::ORB_var orb = CORBA::ORB::_duplicate(c.orb);
    const unsigned long call = beginRemoteCall();
    g.unlock();
    r->invoke();
    g.lock();
    if (CORBA::Exception* ex = r->env()->exception()) {
      raise(ev, *ex);
      return true;
    }
    if (liveProxy(root) == nullptr) throw CORBA::BAD_INV_ORDER();  // released meanwhile
    CORBA::NVList_ptr nv = r->arguments();
    for (uint8_t i = 0; i < sig.count; ++i) {
      const somParam& par = sig.params[i];
      if (par.mode == somModeIn) continue;
      void* dest = *static_cast<void**>(args[i + 1]);
      if (dest == nullptr) continue;
      c.bridge->take(*nv->item(i)->value(), par.type, par.typeName, dest, mapper);
    }
    if (sig.result != somTypeVoid && result != nullptr)
      c.bridge->take(r->return_value(), sig.result, sig.resultTypeName, result, mapper);
    keepAttributes(call, sig, args, result);
  } catch (const CORBA::Exception& e) {
    raise(ev, e);
  }
  return true;
}

// Starting a server

// Starts the server program for the entry as a process of its own session (not our child) and
// waits until it reports that it listens, at most the call timeout. False with a message when it
// does not come up, and *timedOut when it had not reported by then.
bool startServer(const Settings& s, const Repository& repo, const ImplEntry& e, std::string* error,
                 bool* timedOut) {
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) {
    *error = "pipe";
    return false;
  }
  std::string fd = std::to_string(ready[1]);
  std::string log = repo.serverLogPath(e.id);
  std::vector<std::string> words = {
      s.serverProgram, "--repository", repo.dir(), "--impl", e.id, "--ready-fd", fd};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  pid_t child = fork();
  if (child == 0) {
    // Only async-signal-safe calls from here on.
    setsid();
    pid_t server = fork();
    if (server != 0) _exit(server < 0 ? 1 : 0);
    // Close-on-exec, so that only their copies on 0, 1 and 2 reach the server.
    int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (null >= 0) dup2(null, 0);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    fcntl(ready[1], F_SETFD, 0);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(ready[1]);
  if (child < 0) {
    close(ready[0]);
    *error = "fork";
    return false;
  }
  int status;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  std::string got;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(s.callTimeoutMs);
  while (got.find('\n') == std::string::npos) {
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    deadline - std::chrono::steady_clock::now())
                                    .count());
    pollfd pfd{ready[0], POLLIN, 0};
    int n = left <= 0 ? 0 : poll(&pfd, 1, left);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) *timedOut = true;
    if (n <= 0) break;
    char buf[64];
    ssize_t k = read(ready[0], buf, sizeof buf);
    if (k <= 0) break;
    got.append(buf, static_cast<size_t>(k));
  }
  close(ready[0]);
  if (got != "ready\n") {
    *error = "the server did not start; see " + log;
    return false;
  }
  return true;
}

bool serverIsGone(const CORBA::SystemException& e) {
  return CORBA::TRANSIENT::_downcast(&e) != nullptr ||
         CORBA::COMM_FAILURE::_downcast(&e) != nullptr ||
         CORBA::OBJECT_NOT_EXIST::_downcast(&e) != nullptr;
}

// Asks the recorded server to create the object; returns its reference.
CORBA::Object_ptr createThrough(const ServerRecord& rec, const char* className) {
  if (kill(static_cast<pid_t>(rec.pid), 0) != 0 && errno == ESRCH) throw CORBA::TRANSIENT();
  CORBA::Object_var server = client().orb->string_to_object(rec.reference.c_str());
  CORBA::Request_var r = server->_request(kCreateOperation);
  r->add_in_arg() <<= className;
  r->set_return_type(CORBA::_tc_Object);
  beginRemoteCall();
  r->invoke();
  if (CORBA::Exception* ex = r->env()->exception()) ex->_raise();
  CORBA::Object_var obj;
  if (!(r->return_value() >>= CORBA::Any::to_object(obj.out())) || CORBA::is_nil(obj))
    throw CORBA::INV_OBJREF();
  return obj._retn();
}

// Settings-dependent state must be read under the client lock; every public operation starts
// here. False (and the exception in ev) when the layer is not up.
bool ready(Environment* ev) {
  Client& c = client();
  if (!c.up) raise(ev, c.failure.c_str());
  return c.up;
}

std::chrono::milliseconds callTimeout() {
  return std::chrono::milliseconds(client().settings.callTimeoutMs);
}

// The repository of the settings, whose lock is waited for at most the call timeout.
Repository repository() { return Repository(client().settings.repository, callTimeout()); }

// Reports a failure of the repository: "TIMEOUT" when its lock was not had in time, else
// "PERSIST_STORE".
void raiseStoreFailure(Environment* ev, bool timedOut) {
  raise(ev, timedOut ? "TIMEOUT" : "PERSIST_STORE");
}

// The entries of the repository; false and the failure in ev when it cannot be read.
bool loadEntries(Environment* ev, std::vector<ImplEntry>* entries) {
  std::string error;
  Repository repo = repository();
  if (repo.load(entries, &error)) return true;
  raiseStoreFailure(ev, repo.timedOut());
  return false;
}

}  // namespace

SOMDObjectMgr* SOMD_ObjectMgr = new SOMDObjectMgr();
SOMDORB* SOMD_ORBObject = new SOMDORB();
SOMDImplRepository* SOMD_ImplRepObject = new SOMDImplRepository();

void SOMD_Init(Environment* ev) {
  Client& c = client();
  std::lock_guard<std::recursive_mutex> g(c.m);
  if (c.up) return;
  c.settings = readSettings();
  // Our default servant answers omniORB's existence probe with "here" for any object key, so the
  // probe before the first call on each new reference would only cost a round trip; a destroyed
  // object still fails the real call with OBJECT_NOT_EXIST.
  std::vector<std::string> args = {"lumopm", "-ORBverifyObjectExistsAndType", "0"};
  args.insert(args.end(), c.settings.orbOptions.begin(), c.settings.orbOptions.end());
  try {
    c.orb = startOrb(args);
    watchReplyAttributes();
    omniORB::setClientCallTimeout(c.settings.callTimeoutMs);
    omniORB::setClientConnectTimeout(c.settings.callTimeoutMs);
    c.bridge = std::make_unique<Bridge>(c.orb);
    c.up = true;
  } catch (const CORBA::Exception& e) {
    c.failure = e._name();
    raise(ev, e);
  }
}

void SOMD_Uninit(Environment* ev) {
  Client& c = client();
  std::lock_guard<std::recursive_mutex> g(c.m);
  if (!c.up) return;
  // Roots first: freeing one frees the proxies that arrived through it.
  std::vector<SOMObject*> roots;
  for (ProxyState* p : c.proxies)
    if (p->origin == nullptr) roots.push_back(p->self);
  for (SOMObject* proxy : roots) somFree(proxy);
  c.bridge.reset();
  unwatchReplyAttributes();
  try {
    c.orb->destroy();
  } catch (const CORBA::Exception& e) {
    raise(ev, e);
  }
  c.orb = CORBA::ORB::_nil();
  c.up = false;
  c.failure = "BAD_INV_ORDER";
}

void somdExceptionFree(Environment* ev) { somExceptionFree(ev); }

const char* somdLocalHost() {
  Client& c = client();
  std::lock_guard<std::recursive_mutex> g(c.m);
  return c.settings.host.c_str();
}

SOMObject* SOMDObjectMgr::somdNewObject(Environment* ev, const char* className, const char*) {
  Client& c = client();
  std::lock_guard<std::recursive_mutex> g(c.m);
  if (!ready(ev)) return nullptr;
  if (className == nullptr || !validName(className)) {
    raise(ev, "BAD_PARAM");
    return nullptr;
  }
  Repository repo = repository();
  std::vector<ImplEntry> entries;
  if (!loadEntries(ev, &entries)) return nullptr;
  const ImplEntry* e = nullptr;
  for (const ImplEntry& x : entries)
    for (const std::string& cls : x.classes)
      if (e == nullptr && cls == className) e = &x;
  if (e == nullptr) {
    raise(ev, "NO_IMPLEMENT");
    return nullptr;
  }
  if (!isServerProgramName(e->program)) {
    raise(ev, "NO_PERMISSION");  // no other program is ever started from an entry
    return nullptr;
  }
  if (!validName(e->id)) {
    raise(ev, "PERSIST_STORE");
    return nullptr;
  }
  // One client at a time finds, checks and if need be starts the implementation's server.
  FileLock lock(repo.serverLockPath(e->id), true, callTimeout());
  if (!lock.held()) {
    raiseStoreFailure(ev, lock.timedOut());
    return nullptr;
  }
  const std::string recordPath = repo.serverRecordPath(e->id);
  try {
    for (int attempt = 0;; ++attempt) {
      std::optional<std::string> text = readFile(recordPath);
      std::optional<ServerRecord> rec = text ? parseServerRecord(*text) : std::nullopt;
      if (rec) {
        try {
          CORBA::Object_var obj = createThrough(*rec, className);
          return newProxy(obj, className, nullptr);
        } catch (const CORBA::SystemException& ex) {
          if (!serverIsGone(ex) || attempt > 0) throw;
        }
        unlink(recordPath.c_str());
      }
      if (attempt > 0) throw CORBA::TRANSIENT();
      std::string error;
      bool timedOut = false;
      if (!startServer(c.settings, repo, *e, &error, &timedOut)) {
        if (timedOut) throw CORBA::TIMEOUT();
        throw CORBA::TRANSIENT();
      }
    }
  } catch (const CORBA::Exception& ex) {
    raise(ev, ex);
  }
  return nullptr;
}

void SOMDObjectMgr::somdReleaseObject(Environment* ev, SOMObject* proxy) {
  Client& c = client();
  std::lock_guard<std::recursive_mutex> g(c.m);
  if (liveProxy(proxy) == nullptr) {
    raise(ev, "BAD_PARAM");
    return;
  }
  somFree(proxy);
}

void SOMDObjectMgr::somdDestroyObject(Environment* ev, SOMObject* proxy) {
  Client& c = client();
  std::unique_lock<std::recursive_mutex> g(c.m);
  ProxyState* p = liveProxy(proxy);
  if (p == nullptr) {
    raise(ev, "BAD_PARAM");
    return;
  }
  if (c.up) {
    try {
      CORBA::Request_var r = p->ref->_request(kDestroyOperation);
      r->set_return_type(CORBA::_tc_void);
      beginRemoteCall();
      g.unlock();
      r->invoke();
      g.lock();
      if (CORBA::Exception* ex = r->env()->exception()) raise(ev, *ex);
    } catch (const CORBA::Exception& ex) {
      if (!g.owns_lock()) g.lock();
      raise(ev, ex);
    }
  } else {
    raise(ev, c.failure.c_str());
  }
  if (liveProxy(proxy) != nullptr) somFree(proxy);
}

char* SOMDORB::object_to_string(Environment* ev, SOMObject* proxy) {
  Client& c = client();
  std::lock_guard<std::recursive_mutex> g(c.m);
  if (!ready(ev)) return nullptr;
  ProxyState* p = liveProxy(proxy);
  if (p == nullptr) {
    raise(ev, "BAD_PARAM");
    return nullptr;
  }
  try {
    CORBA::String_var s = c.orb->object_to_string(p->ref);
    return somStringDup(s.in());
  } catch (const CORBA::Exception& e) {
    raise(ev, e);
    return nullptr;
  }
}

SOMObject* SOMDORB::string_to_object(Environment* ev, const char* reference) {
  Client& c = client();
  std::lock_guard<std::recursive_mutex> g(c.m);
  if (!ready(ev)) return nullptr;
  if (reference == nullptr) {
    raise(ev, "BAD_PARAM");
    return nullptr;
  }
  try {
    CORBA::Object_var ref = c.orb->string_to_object(reference);
    if (CORBA::is_nil(ref)) throw CORBA::INV_OBJREF();
    std::string cls = classOfRepositoryId(ref->_PR_getobj()->_mostDerivedRepoId());
    if (cls.empty()) throw CORBA::INV_OBJREF();
    return newProxy(ref, cls, nullptr);
  } catch (const CORBA::Exception& e) {
    raise(ev, e);
    return nullptr;
  }
}

somSeqObject SOMDImplRepository::find_impldef_by_class(Environment* ev, const char* className) {
  Client& c = client();
  std::lock_guard<std::recursive_mutex> g(c.m);
  somSeqObject answer{0, 0, nullptr};
  std::vector<ImplEntry> entries;
  if (!ready(ev) || !loadEntries(ev, &entries)) return answer;
  std::vector<SOMObject*> found;
  for (const ImplEntry& e : entries)
    for (const std::string& cls : e.classes)
      if (className != nullptr && cls == className) found.push_back(newImplDef(e));
  answer._buffer = static_cast<SOMObject**>(SOMCalloc(found.size() + 1, sizeof(SOMObject*)));
  if (answer._buffer == nullptr) {
    for (SOMObject* o : found) somFree(o);
    raise(ev, "NO_MEMORY");
    return answer;
  }
  for (SOMObject* o : found)
    if (o != nullptr) answer._buffer[answer._length++] = o;
  answer._maximum = answer._length;
  return answer;
}

SOMObject* SOMDImplRepository::find_impldef_by_alias(Environment* ev, const char* alias) {
  Client& c = client();
  std::lock_guard<std::recursive_mutex> g(c.m);
  std::vector<ImplEntry> entries;
  if (!ready(ev) || !loadEntries(ev, &entries)) return nullptr;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (alias != nullptr && it->alias == alias) {
      SOMObject* obj = newImplDef(*it);
      if (obj == nullptr) raise(ev, "NO_MEMORY");
      return obj;
    }
  }
  raise(ev, "OBJECT_NOT_EXIST");
  return nullptr;
}

void SOMDImplRepository::add_impldef(Environment* ev, SOMObject* impldef) {
  Client& c = client();
  std::lock_guard<std::recursive_mutex> g(c.m);
  if (!ready(ev)) return;
  if (!isImplDef(impldef)) {
    raise(ev, "BAD_PARAM");
    return;
  }
  ImplEntry e = entryOfImplDef(impldef);
  if (!validName(e.alias) || !validField(e.program) || !validField(e.serverClass) ||
      !validField(e.host) || e.host.find(' ') != std::string::npos) {
    raise(ev, "BAD_PARAM");
    return;
  }
  std::string error;
  Repository repo = repository();
  if (!repo.add(&e, &error)) {
    raiseStoreFailure(ev, repo.timedOut());
    return;
  }
  setImplDefId(impldef, e.id);
}

void SOMDImplRepository::add_class_to_impldef(Environment* ev, const char* implId,
                                              const char* className) {
  Client& c = client();
  std::lock_guard<std::recursive_mutex> g(c.m);
  if (!ready(ev)) return;
  if (implId == nullptr || className == nullptr || !validName(className)) {
    raise(ev, "BAD_PARAM");
    return;
  }
  std::string error;
  Repository repo = repository();
  if (repo.addClass(implId, className, &error)) return;
  if (error.empty())
    raise(ev, "BAD_PARAM");
  else
    raiseStoreFailure(ev, repo.timedOut());
}

void somdFreeImplDefs(somSeqObject* impls) {
  if (impls == nullptr) return;
  for (uint32_t i = 0; impls->_buffer != nullptr && i < impls->_length; ++i)
    somFree(impls->_buffer[i]);
  SOMFree(impls->_buffer);
  *impls = somSeqObject{0, 0, nullptr};
}
