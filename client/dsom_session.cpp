#include "dsom_session.h"

#include <QCoreApplication>
#include <QEvent>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "somd.h"
#include "text_profile.h"
#include "ui/iapplication.h"
#include "ui/imessagebox.h"

namespace {

const char kNoServer[] = "NO";

void showBox(const IString& title, const IString& text, unsigned long style) {
  IMessageBox box(&ICurrentApplication::current().objectWindow());
  box.setTitle(title);
  box.show(text, style);
}

// The text's file can be neither read nor written by the server.
void showCannotAccess(const IString& path) {
  showBox("Benutzerfehler",
          "Auf die Datei " + path + " konnte vom LumoPM-Server nicht zugegriffen werden.",
          IMessageBox::cancelButton);
}

// A string that a getter handed out: copied, and freed when it is the caller's (a proxy's).
IString takeString(char* s, bool callersCopy) {
  IString copy = s != nullptr ? s : "";
  if (callersCopy) SOMFree(s);
  return copy;
}

bool isProxy(SOMObject* obj) { return obj != nullptr && somIsProxyClass(somObjectClass(obj)); }

// An object in this process hands out its own records; the caller gets copies of them, as it
// does from a proxy.
somSeqLong callersCopy(const somSeqLong& own) {
  somSeqLong copy{};
  copy._buffer = static_cast<somLong*>(SOMMalloc(sizeof(somLong) * (own._length + 1)));
  if (copy._buffer == nullptr) return copy;
  if (own._length > 0) std::memcpy(copy._buffer, own._buffer, sizeof(somLong) * own._length);
  copy._maximum = copy._length = own._length;
  return copy;
}

somSeqString callersCopy(const somSeqString& own) {
  somSeqString copy{};
  copy._buffer = static_cast<char**>(SOMCalloc(own._length + 1, sizeof(char*)));
  if (copy._buffer == nullptr) return copy;
  for (uint32_t i = 0; i < own._length; ++i) copy._buffer[i] = somStringDup(own._buffer[i]);
  copy._maximum = copy._length = own._length;
  return copy;
}

// A call that has run this long has its status text painted at once.
constexpr auto kSlowCall = std::chrono::milliseconds(50);
// How long each side polls before it sleeps: the waiting main thread for the end of a call, the
// call thread for the next call. Calls that follow each other closely (opening a text) then pass
// between the threads without a sleep and a wake-up, which would cost about as much as the call.
constexpr auto kMainSpin = std::chrono::microseconds(1000);
constexpr auto kCallSpin = std::chrono::microseconds(200);

inline void cpuRelax() { __builtin_ia32_pause(); }

// Polls `ready` for up to `spin`; true once it holds.
template <typename Ready>
bool spinUntil(Ready&& ready, std::chrono::microseconds spin) {
  const auto end = std::chrono::steady_clock::now() + spin;
  for (int i = 0;; ++i) {
    if (ready()) return true;
    cpuRelax();
    if ((i & 63) == 63 && std::chrono::steady_clock::now() >= end) return false;
  }
}

}  // namespace

// Runs the session's remote calls on a thread of its own while the main thread waits for each
// of them; the main thread paints the status text only when a call takes long. Only the main
// thread calls run; the call thread touches nothing but what the job touches.
class DsomSession::CallThread {
 public:
  CallThread() : thread_([this] { loop(); }) {}
  ~CallThread() {
    {
      std::lock_guard<std::mutex> g(m_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

  // Runs job() on the call thread and returns once it has ended. When it has not ended within
  // kSlowCall, slow() runs once on this thread meanwhile.
  template <typename Job, typename Slow>
  void run(Job& job, Slow& slow) {
    job_ = [](void* j) { (*static_cast<Job*>(j))(); };
    jobArg_ = &job;
    const uint64_t n = posted_.load(std::memory_order_relaxed) + 1;
    signal(posted_, n);
    auto ended = [&] { return done_.load(std::memory_order_seq_cst) >= n; };
    if (spinUntil(ended, kMainSpin)) return;
    if (!waitUntil(ended, std::chrono::steady_clock::now() + kSlowCall)) {
      slow();
      waitUntil(ended, std::chrono::steady_clock::time_point::max());
    }
  }

 private:
  void loop() {
    uint64_t n = 0;
    for (;;) {
      auto posted = [&] { return posted_.load(std::memory_order_seq_cst) > n; };
      if (!spinUntil(posted, kCallSpin)) {
        std::unique_lock<std::mutex> g(m_);
        ++sleepers_;
        cv_.wait(g, [&] { return posted() || stop_; });
        --sleepers_;
        if (!posted()) return;
      }
      ++n;
      job_(jobArg_);
      signal(done_, n);
    }
  }

  // Publishes the value and wakes a sleeping side, if there is one.
  void signal(std::atomic<uint64_t>& counter, uint64_t value) {
    counter.store(value, std::memory_order_seq_cst);
    if (sleepers_.load(std::memory_order_seq_cst) > 0) {
      std::lock_guard<std::mutex> g(m_);
      cv_.notify_all();
    }
  }

  // Sleeps until ready holds or the deadline passes; false on the deadline.
  template <typename Ready>
  bool waitUntil(Ready&& ready, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> g(m_);
    ++sleepers_;
    bool got = deadline == std::chrono::steady_clock::time_point::max()
                   ? (cv_.wait(g, ready), true)
                   : cv_.wait_until(g, deadline, ready);
    --sleepers_;
    return got;
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::atomic<int> sleepers_{0};
  std::atomic<uint64_t> posted_{0}, done_{0};
  void (*job_)(void*) = nullptr;
  void* jobArg_ = nullptr;
  bool stop_ = false;  // guarded by m_
  std::thread thread_;
};

DsomSession::DsomSession(IInfoArea& infoArea, const IString& userName)
    : userName(userName), infoArea(infoArea), callThread_(std::make_unique<CallThread>()) {
  environment = static_cast<Environment*>(SOMCalloc(1, sizeof(Environment)));
  if (environment == nullptr) environment = somGetGlobalEnvironment();
  SOMD_Init(environment);

  somSeqObject impls = SOMD_ImplRepObject->find_impldef_by_class(environment, "LmService");
  const bool found = impls._length > 0;
  somdFreeImplDefs(&impls);
  // The query is not reported; a system exception registers even when it names an entry.
  if (found && environment->_major != SYSTEM_EXCEPTION) return;

  if (ImplementationDefClassData.classObject == nullptr) ImplementationDefNewClass(2, 1);
  SOMObject* impl = somNewNoInit(ImplementationDefClassData.classObject);
  if (impl != nullptr) {
    somDefaultInit(impl);
    ImplementationDef__set_impl_alias(impl, environment, "LumoServ");
    ImplementationDef__set_impl_program(impl, environment, "SOMDSVR.EXE");
    ImplementationDef__set_impl_flags(impl, environment, 0);
    ImplementationDef__set_impl_server_class(impl, environment, "SOMDServer");
    ImplementationDef__set_impl_hostname(impl, environment, somdLocalHost());
    SOMD_ImplRepObject->add_impldef(environment, impl);
    somFree(impl);
  }
  SOMObject* stored = SOMD_ImplRepObject->find_impldef_by_alias(environment, "LumoServ");
  if (checkEnvironment(environment) == 0 || stored == nullptr) {
    if (stored != nullptr) somFree(stored);
    return;
  }
  const IString id = ImplementationDef__get_impl_id(stored, environment);
  for (const char* cls : {"LmLine", "LmText", "LmService"})
    SOMD_ImplRepObject->add_class_to_impldef(environment, id.c_str(), cls);
  somFree(stored);
}

DsomSession::~DsomSession() {
  SOMD_Uninit(environment);
  somdExceptionFree(environment);
  if (environment != somGetGlobalEnvironment()) SOMFree(environment);
}

short DsomSession::connect(const IString& textName, const IString& filePath, IString& serverEntry) {
  this->filePath = filePath;
  sessionState = SessionNone;
  short result = 0;
  if (serverEntry == kNoServer) {
    service = SOMD_ObjectMgr->somdNewObject(environment, "LmService", nullptr);
    if (checkEnvironment(environment) == 0) {
      service = nullptr;
      return -1;
    }
    sessionState = SessionBound;
    char* reference = SOMD_ORBObject->object_to_string(environment, service);
    serverEntry = reference != nullptr ? reference : "";
    SOMFree(reference);
    if (loadtext(IString(this->filePath)).result < 0) {
      SOMD_ObjectMgr->somdDestroyObject(environment, service);
      service = nullptr;
      sessionState = SessionNone;
      return -1;
    }
    result = 1;
  } else {
    service = SOMD_ORBObject->string_to_object(environment, serverEntry.c_str());
    if (checkEnvironment(environment) == 0) {
      service = nullptr;
      return -1;
    }
    sessionState = SessionBound;
  }
  sessionState = SessionAttached;
  eventcnt = 0;
  this->textName = textName;
  return result;
}

short DsomSession::disconnect() {
  somSeqString users{};
  const RemoteResult listed = getusers(&users);
  const bool last = listed.succeeded() && listed.result == 0 && users._length == 0;
  if (listed.succeeded()) freeSequence(users);
  if (last) {
    auto profile = std::make_unique<TextProfile>(&ICurrentApplication::current().objectWindow());
    if (profile->open() != 0) profile->setServerEntry(textName, kNoServer);
    savetext(IString(filePath));
    if (isProxy(service))
      SOMD_ObjectMgr->somdDestroyObject(environment, service);
    else
      somFree(service);
  } else {
    savetext(IString(filePath));
    // An object in this process stays with the others that share it.
    if (isProxy(service)) SOMD_ObjectMgr->somdReleaseObject(environment, service);
  }
  // The proxy is gone either way; nothing may call through it any more.
  service = nullptr;
  textName = "";
  filePath = "";
  return 0;
}

short DsomSession::checkEnvironment(Environment* ev) {
  IString text;
  switch (ev->_major) {
    case NO_EXCEPTION:
      return 1;
    case USER_EXCEPTION:
      text = IString("User exception: ") + (somExceptionId(ev) ? somExceptionId(ev) : "") + ".";
      break;
    case SYSTEM_EXCEPTION:
      text = IString("System exception: ") + (somExceptionId(ev) ? somExceptionId(ev) : "") + ".";
      break;
    default:
      text = "Ungültige SOM-Fehlerbehandlungsangabe.";
      break;
  }
  showBox("SOM/DSOM-Fehler", text, IMessageBox::okButton);
  somdExceptionFree(ev);
  return 0;
}

template <typename Call, typename Messages>
RemoteResult DsomSession::remote(const char* word, Call&& call, Messages&& messages) {
  const IString kept = infoArea.defaultText();
  infoArea.setDefaultText(IString("SOM/DSOM: ") + word);
  if (callLog != nullptr) callLog->push_back(word);
  if (beforeCall) beforeCall(word);
  RemoteResult answer;
  auto job = [&] { answer.result = call(); };
  // The status text is set without painting: painting it twice for every call would cost
  // more than the calls of a fast server. A call that takes long has it painted now.
  auto paint = [] { QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest); };
  callThread_->run(job, paint);
  answer.raised = checkEnvironment(environment) == 0;
  // Shown while the status text still names the call.
  messages(answer.result);
  infoArea.setDefaultText(kept);
  return answer;
}

template <typename Call>
RemoteResult DsomSession::remote(const char* word, Call&& call) {
  return remote(word, std::forward<Call>(call), [](somLong) {});
}

RemoteResult DsomSession::getevents(somSeqLong* events, const IString& user) {
  return remote("getevents", [&] {
    return LmService_getevents(service, environment, &eventcnt, events, user.c_str());
  });
}

RemoteResult DsomSession::getusers(somSeqString* users) {
  RemoteResult answer =
      remote("getusers", [&] { return LmService_getusers(service, environment, users); });
  if (answer.succeeded() && !isProxy(service)) *users = callersCopy(*users);
  return answer;
}

RemoteResult DsomSession::leavesession(const IString& user) {
  return remote("leavesession",
                [&] { return LmService_leavesession(service, environment, user.c_str()); });
}

RemoteResult DsomSession::joinsession(const IString& user) {
  return remote("joinsession",
                [&] { return LmService_joinsession(service, environment, user.c_str()); });
}

RemoteResult DsomSession::getinfo(somLong* nLines, somLong* eventCount, const IString& user) {
  return remote("getinfo", [&] {
    return LmService_getinfo(service, environment, nLines, eventCount, user.c_str());
  });
}

RemoteResult DsomSession::rellock(somLong lnr, const IString& user) {
  return remote("rellock",
                [&] { return LmService_rellock(service, environment, lnr, user.c_str()); });
}

RemoteResult DsomSession::getlock(somLong lnr, somLong vnr, const IString& user) {
  return remote("getlock",
                [&] { return LmService_getlock(service, environment, lnr, vnr, user.c_str()); });
}

RemoteResult DsomSession::delline(somLong lnr, somLong vnr, const IString& user) {
  return remote("delline",
                [&] { return LmService_del_lmline(service, environment, lnr, vnr, user.c_str()); });
}

RemoteResult DsomSession::insline(somLong lnr, LmLine** line, const IString& user) {
  return remote("insline", [&] {
    return LmService_ins_lmline(service, environment, lnr, line, user.c_str());
  });
}

RemoteResult DsomSession::getline(somLong lnr, LmLine** line, const IString& user) {
  return remote("getline", [&] {
    return LmService_get_lmline(service, environment, lnr, line, user.c_str());
  });
}

RemoteResult DsomSession::gettext(somSeqLong* lnrs) {
  RemoteResult answer =
      remote("gettext", [&] { return LmText_getText(service, environment, lnrs); });
  if (answer.succeeded() && !isProxy(service)) *lnrs = callersCopy(*lnrs);
  return answer;
}

RemoteResult DsomSession::putline(somLong lnr, const IString& text, somLong vnr,
                                  const IString& user) {
  return remote("putline", [&] {
    return LmService_put_lmline(service, environment, lnr, text.c_str(), vnr, user.c_str());
  });
}

RemoteResult DsomSession::savetext(const IString& path) {
  return remote(
      "savetext", [&] { return LmText_savetext(service, environment, path.c_str()); },
      [&](somLong result) {
        if (result == SaveFailed) showCannotAccess(path);
      });
}

RemoteResult DsomSession::loadtext(const IString& path) {
  return remote(
      "loadtext", [&] { return LmText_loadtext(service, environment, path.c_str()); },
      [&](somLong result) {
        if (result == LoadCannotOpen)
          showCannotAccess(path);
        else if (result == LoadLineNotAdded || result == LoadNoLines)
          showBox("LumoPM-Textverwaltungsfehler",
                  "Beim Laden des Dokuments ist ein (Speicher-)Fehler aufgetreten.",
                  IMessageBox::cancelButton);
      });
}

// The getters run on the call thread like the wrapped calls, without status text and check.
template <typename Read>
auto DsomSession::direct(Read&& read) -> decltype(read()) {
  decltype(read()) value{};
  auto job = [&] { value = read(); };
  auto nothing = [] {};
  callThread_->run(job, nothing);
  return value;
}

somLong DsomSession::readLnr(LmLine* line) {
  return direct([&] { return LmLine_get_lnr(line, environment); });
}
somLong DsomSession::readVnr(LmLine* line) {
  return direct([&] { return LmLine_get_vnr(line, environment); });
}
somLong DsomSession::readLtime(LmLine* line) {
  return direct([&] { return LmLine_get_ltime(line, environment); });
}
IString DsomSession::readLine(LmLine* line) {
  return takeString(direct([&] { return LmLine_get_line(line, environment); }), isProxy(line));
}
IString DsomSession::readLock(LmLine* line) {
  return takeString(direct([&] { return LmLine_get_lock(line, environment); }), isProxy(line));
}

void DsomSession::releaseLine(LmLine* line) {
  if (isProxy(line)) SOMD_ObjectMgr->somdReleaseObject(environment, line);
}

void DsomSession::freeSequence(somSeqLong& seq) {
  SOMFree(seq._buffer);
  seq = somSeqLong{};
}

void DsomSession::freeSequence(somSeqString& seq) {
  for (uint32_t i = 0; seq._buffer != nullptr && i < seq._length; ++i) SOMFree(seq._buffer[i]);
  SOMFree(seq._buffer);
  seq = somSeqString{};
}
