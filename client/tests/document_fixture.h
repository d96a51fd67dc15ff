#pragma once
// What the document client's tests share: each test has its own HOME, XDG directories and
// implementation repository (the servers that the layer starts for the test are stopped, and
// their logs checked, at its end), a text-assignment file named by the user profile, a text file,
// and frame windows with menu bar and information area for the document clients.
//
// DocumentEnvTest gives all that without a client; DocumentTest adds the client "anna" with the
// text "Brief" open (its view built, the server started by the layer on demand).
//
// The distribution layer is one per process: SOMD_Init is shared by every client of the test, and
// destroying any client ends the layer for all of them (every proxy is freed). Close every client
// before destroying the first; the fixture's TearDown does so for the clients it made.

#include <QApplication>
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client_fixture.h"
#include "document_client.h"
#include "document_window.h"
#include "lumopm.h"
#include "somd_fixture.h"
#include "ui/icontrols.h"
#include "ui/iprofile.h"
#include "wait_for.h"

// The distribution layer's test fixture, used as a helper: the temporary root with HOME, XDG
// directories and repository; stops the servers and checks their logs in tearDown.
class SomdEnvironment final : public SomdFixture {
 public:
  void setUp() { SomdFixture::SetUp(); }
  void tearDown() { SomdFixture::TearDown(); }
  void TestBody() override {}
  using SomdFixture::alive;
  using SomdFixture::repo;
  using SomdFixture::serverLogs;
  using SomdFixture::serverPids;
  using SomdFixture::waitGone;
  const std::string& root() const { return root_; }
};

class DocumentEnvTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    env_.setUp();
    profilePath_ = root() + "/LumoPM.INI";
    IProfile::userProfile().addOrReplaceElementWithKey("Profile-Pfad", profilePath_, "LumoPM");
    writeText(textPath(), {"erste Zeile", "zweite Zeile", "dritte Zeile"});
    addText("Brief", textPath());
  }

  void TearDown() override {
    for (auto& c : clients_)
      if (c.client) c.client->close(c.window->placeholder.get(), &c.window->menuBar);
    clients_.clear();
    stopServers();
    env_.tearDown();
    ClientTest::TearDown();
  }

  // The temporary root of the test; everything the test writes lives under it.
  const std::string& root() const { return env_.root(); }
  std::string textPath() const { return root() + "/brief.txt"; }
  SomdEnvironment& servers() { return env_; }

  // Writes the lines, CR LF between them and none after the last.
  static void writeText(const std::string& path, const std::vector<std::string>& lines) {
    std::ofstream out(path, std::ios::binary);
    for (size_t i = 0; i < lines.size(); ++i) out << (i > 0 ? "\r\n" : "") << lines[i];
  }
  static std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // The text-assignment file's entry: a new one serves nobody ("NO").
  void addText(const std::string& name, const std::string& path) {
    IProfile profile(profilePath_);
    profile.addOrReplaceElementWithKey("FilePath", path, name);
    profile.addOrReplaceElementWithKey("DSomServer", "NO", name);
  }
  std::string serverEntry(const std::string& name) const {
    return IProfile(profilePath_).elementWithKey("DSomServer", name);
  }
  void setServerEntry(const std::string& name, const std::string& value) {
    IProfile(profilePath_).addOrReplaceElementWithKey("DSomServer", value, name);
  }

  // A new client in a window of its own; the fixture closes it at the end of the test.
  DocumentClient& newClient(const std::string& user) {
    Slot slot;
    slot.window = std::make_unique<DocumentWindow>();
    slot.client = std::make_unique<DocumentClient>(slot.window->frame, slot.window->infoArea, user);
    clients_.push_back(std::move(slot));
    return *clients_.back().client;
  }
  DocumentWindow& windowOf(const DocumentClient& client) {
    for (auto& c : clients_)
      if (c.client.get() == &client) return *c.window;
    throw std::logic_error("not a client of the fixture");
  }

  // Opens the text as the main window does: connect with the entry's values, the new reference
  // string into the entry when the object was created, then the view. Returns connect's result.
  short openText(DocumentClient& client, const std::string& name) {
    IProfile profile(profilePath_);
    const IString path = profile.elementWithKey("FilePath", name);
    IString entry = profile.elementWithKey("DSomServer", name);
    const short bound = client.connect(name, path, entry);
    if (bound == 1) setServerEntry(name, entry);
    if (bound >= 0) client.openView(windowOf(client).menuBar);
    noteServers();
    return bound;
  }
  // Opens the entry's text with the service in this process instead of a server: a new object
  // that loads the file, or `shared` (another in-process client's service). The last client's
  // close destroys the object.
  void openInProcess(DocumentClient& client, const std::string& name, LmService* shared = nullptr) {
    IProfile profile(profilePath_);
    client.filePath = profile.elementWithKey("FilePath", name);
    client.service = shared;
    if (shared == nullptr) {
      client.service = somNew(LmServiceNewClass(0, 0));
      Environment ev{};
      LmText_loadtext(client.service, &ev, client.filePath.c_str());
    }
    client.textName = name;
    client.eventcnt = 0;
    client.sessionState = SessionAttached;
    client.openView(windowOf(client).menuBar);
  }
  // Closes the text as the close command does.
  void closeText(DocumentClient& client) {
    DocumentWindow& w = windowOf(client);
    client.close(w.placeholder.get(), &w.menuBar);
  }

  static std::vector<std::string> editorLines(const DocumentClient& client) {
    std::vector<std::string> lines;
    if (!client.editor) return lines;
    for (unsigned long n = 0; n < client.editor->numberOfLines(); ++n)
      lines.push_back(client.editor->text(n));
    return lines;
  }
  static std::vector<std::string> userNames(const DocumentClient& client) {
    std::vector<std::string> names;
    if (!client.userList) return names;
    for (ICnrObj* o : client.userList->objects()) names.push_back(o->iconText());
    return names;
  }

  // Takes the lock of editor line n through the wrapper, as the first key typed into it does;
  // true when the service granted it.
  static bool holdLine(DocumentClient& client, unsigned long n) {
    LineRecord& record = client.lineRecords.at(n);
    if (!client.getlock(record.id, record.vnr, client.userName).succeeded()) return false;
    record.lockOwner = client.userName;
    return true;
  }
  // Replaces the text of editor line n without the editing handlers acting on it.
  static void replaceLine(DocumentClient& client, unsigned long n, const std::string& text) {
    const bool was = client.refreshing;
    client.refreshing = true;
    QTextCursor c(client.editor->editor()->document()->findBlockByNumber(static_cast<int>(n)));
    c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    c.insertText(QString::fromStdString(text));
    client.refreshing = was;
  }
  // The line as the service holds it now.
  struct ServiceLine {
    std::string text, lock;
    somLong vnr = -1;
  };
  static ServiceLine serviceLine(DocumentClient& client, somLong id) {
    ServiceLine got;
    LmLine* line = nullptr;
    if (client.getline(id, &line, client.userName).succeeded() && line != nullptr) {
      got.text = client.readLine(line);
      got.lock = client.readLock(line);
      got.vnr = client.readVnr(line);
    }
    client.releaseLine(line);
    return got;
  }

  // The state letter of the process as /proc gives it ('T' stopped, 'Z' ended and not yet
  // reaped), or 0 when there is no such process.
  static char processState(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t paren = all.rfind(')');
    return paren != std::string::npos && all.size() > paren + 2 ? all[paren + 2] : 0;
  }
  // Stops the process (SIGSTOP) and returns once it no longer runs; SIGCONT lets it go on.
  static bool stopProcess(pid_t pid) {
    kill(pid, SIGSTOP);
    return waitFor([pid] { return processState(pid) == 'T'; });
  }

  // Processes events until the condition holds; false when it still does not after ms.
  static bool waitFor(const std::function<bool()>& condition, int ms = 5000) {
    return testing_wait::until(condition, ms);
  }

  // Remembers the servers running now, so that the end of the test stops them.
  void noteServers() {
    for (pid_t pid : env_.serverPids())
      if (std::find(servers_.begin(), servers_.end(), pid) == servers_.end())
        servers_.push_back(pid);
  }

 private:
  // Ends the servers of the test. A server is not this process's child: once ended it waits for
  // the system to reap it, which takes its time and need not be waited for.
  void stopServers() {
    noteServers();
    for (pid_t pid : servers_) {
      auto gone = [pid] {
        const char state = processState(pid);
        return state == 0 || state == 'Z';
      };
      if (gone()) continue;
      kill(pid, SIGCONT);
      kill(pid, SIGTERM);
      if (!waitFor(gone, 5000)) kill(pid, SIGKILL);
    }
  }

  struct Slot {
    std::unique_ptr<DocumentWindow> window;
    std::unique_ptr<DocumentClient> client;
  };
  SomdEnvironment env_;
  std::string profilePath_;
  std::vector<Slot> clients_;
  std::vector<pid_t> servers_;
};

// The client "anna" with the text "Brief" (three lines) open.
class DocumentTest : public DocumentEnvTest {
 protected:
  void SetUp() override {
    DocumentEnvTest::SetUp();
    client_ = &newClient("anna");
    ASSERT_EQ(openText(*client_, "Brief"), 1);
    ASSERT_EQ(client_->sessionState, SessionOpen);
  }
  DocumentClient& client() { return *client_; }
  DocumentWindow& window() { return windowOf(*client_); }

 private:
  DocumentClient* client_ = nullptr;
};
