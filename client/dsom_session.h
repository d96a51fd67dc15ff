#pragma once
// The client's link to the distribution layer and to the one LmService object that serves the
// open text: start-up and registration of the server implementation, binding (connect) and
// unbinding (disconnect), and one wrapper per remote method that shows a status text while the
// call runs and reports an exception after it. Main thread only: the remote calls themselves
// run on a thread of the session's own while the main thread waits for each, so that the status
// text of a call that takes long can be painted; the caller sees an ordinary blocking call.
//
// The distribution layer is one per process: destroying a session ends it for every session of
// the process (SOMD_Uninit frees every proxy).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lumoserv.h"
#include "som.h"
#include "ui/iframe.h"
#include "ui/istring.h"

enum SessionState : short {
  SessionNone = 0,      // nothing bound
  SessionBound = 1,     // a proxy is held; only while connect runs
  SessionAttached = 2,  // connect succeeded, the view is not built yet
  SessionOpen = 3,      // the view is open
};

// What a wrapper hands back: the method's result unchanged, and whether the call raised an
// exception (already reported and freed). Out arguments of a call that raised are never used.
struct RemoteResult {
  somLong result = 0;
  bool raised = false;
  // The call counts as successful: no exception and a result that is not negative.
  bool succeeded() const { return !raised && result >= 0; }
};

class DsomSession {
 public:
  // Starts the distribution layer and registers the server implementation when the repository
  // names none for LmService. infoArea must outlive the session.
  DsomSession(IInfoArea& infoArea, const IString& userName);
  ~DsomSession();
  DsomSession(const DsomSession&) = delete;
  DsomSession& operator=(const DsomSession&) = delete;

  // 1: a new service object was created and has loaded the file (serverEntry then holds its
  // reference string); 0: bound to the object that serverEntry names; -1: nothing bound, the
  // reason has been shown.
  short connect(const IString& textName, const IString& filePath, IString& serverEntry);
  // Saves the text; the last user destroys the service object and writes "NO" into the entry,
  // the others release the proxy. Returns 0.
  short disconnect();

  // Answers 1 when the Environment holds no exception; else reports it in a box, frees it and
  // answers 0.
  short checkEnvironment(Environment* ev);

  // The wrappers. Sequences and line objects that they hand out belong to the caller: free
  // sequences with freeSequence, line objects with releaseLine, once read. Out arguments of a
  // call that did not succeed are left as they were. The same holds when `service` is an object
  // in this process (tests): its sequences are handed out as copies.
  RemoteResult getevents(somSeqLong* events, const IString& user);  // moves eventcnt
  RemoteResult getusers(somSeqString* users);
  RemoteResult leavesession(const IString& user);
  RemoteResult joinsession(const IString& user);
  RemoteResult getinfo(somLong* nLines, somLong* eventCount, const IString& user);
  RemoteResult rellock(somLong lnr, const IString& user);
  RemoteResult getlock(somLong lnr, somLong vnr, const IString& user);
  RemoteResult delline(somLong lnr, somLong vnr, const IString& user);
  RemoteResult insline(somLong lnr, LmLine** line, const IString& user);
  RemoteResult getline(somLong lnr, LmLine** line, const IString& user);
  RemoteResult gettext(somSeqLong* lnrs);
  RemoteResult putline(somLong lnr, const IString& text, somLong vnr, const IString& user);
  RemoteResult savetext(const IString& path);
  RemoteResult loadtext(const IString& path);

  // Direct reads of a line object that getline or insline handed out, with `environment` and
  // without status text or check (an exception they raise stays in `environment` and is
  // reported by the next wrapped call). Strings come back as copies; the proxy's are freed.
  somLong readLnr(LmLine* line);
  somLong readVnr(LmLine* line);
  somLong readLtime(LmLine* line);
  IString readLine(LmLine* line);
  IString readLock(LmLine* line);
  // Done with a line object that a wrapper handed out (frees its proxy; null and objects of
  // this process are ignored). Call it once its values are read: a text of many lines would
  // otherwise hold one proxy per line until disconnect.
  void releaseLine(LmLine* line);
  static void freeSequence(somSeqLong& seq);
  static void freeSequence(somSeqString& seq);

  Environment* environment;
  LmService* service = nullptr;
  somLong eventcnt = 0;
  IString userName;
  IString filePath;
  IString textName;
  IInfoArea& infoArea;
  short sessionState = SessionNone;

  // Test seam: when set, every wrapper appends its status word ("getlock", "putline", ...)
  // before it calls.
  std::vector<std::string>* callLog = nullptr;
  // Test seam: when set, every wrapper calls it with its status word just before the remote
  // call (after the status text is set), so that a test can stop the server in time.
  std::function<void(const std::string&)> beforeCall;

 private:
  class CallThread;
  // One remote call with its status text and its report; messages(result) runs after the report
  // and before the previous idle text returns.
  template <typename Call, typename Messages>
  RemoteResult remote(const char* word, Call&& call, Messages&& messages);
  template <typename Call>
  RemoteResult remote(const char* word, Call&& call);
  template <typename Read>
  auto direct(Read&& read) -> decltype(read());
  std::unique_ptr<CallThread> callThread_;
};
