// A fixture for tests across processes: its own temporary HOME, XDG directories and repository,
// the layer started in the test process, and every server that the test's clients started
// stopped at the end.
#pragma once

#include <gtest/gtest.h>
#include <omniORB4/CORBA.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "somd.h"
#include "somd_internal.h"

class SomdFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/somd-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    for (const char* d : {"/home", "/data", "/config", "/repo"})
      std::filesystem::create_directories(root_ + d);
    setenv("HOME", (root_ + "/home").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
    setenv("LUMO_SOMD_REPOSITORY", repo().c_str(), 1);
    setenv("LUMO_SOMD_HOST", "127.0.0.1", 1);
    setenv("LUMO_SOMD_CALL_TIMEOUT_MS", "3000", 1);
    setenv("LUMO_SOMD_IDLE_SECONDS", "30", 1);
    // The ORB keeps the server-side state of a connection that closed in the middle of a request
    // until the process ends, so a server that was sent a truncated request would report it under
    // the leak checker; only that allocation of the ORB is left out of the servers' reports.
    std::ofstream(root_ + "/lsan.supp") << "leak:omni::giopStrand::acquireServer\n";
    setenv("LSAN_OPTIONS", ("suppressions=" + root_ + "/lsan.supp").c_str(), 1);
    unsetenv("LUMO_SOMD_ORB_OPTIONS");
    unsetenv("LUMO_SOMD_SERVER");
    ev_ = Environment{};
  }

  void TearDown() override {
    if (started_) SOMD_Uninit(&ev_);
    somExceptionFree(&ev_);
    stopServers();
    // Servers write what goes wrong in them (sanitizer reports included) into their logs.
    std::string logs = serverLogs();
    EXPECT_EQ(logs.find("ERROR:"), std::string::npos) << logs;
    EXPECT_EQ(logs.find("runtime error"), std::string::npos) << logs;
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  // The logs of every server of the repository, each after a line with its path.
  std::string serverLogs() const {
    std::stringstream all;
    std::error_code ec;
    for (auto& f : std::filesystem::directory_iterator(repo() + "/servers", ec)) {
      if (f.path().extension() != ".log") continue;
      std::ifstream in(f.path());
      all << f.path().string() << ":\n" << in.rdbuf();
    }
    return all.str();
  }

  void start() {
    SOMD_Init(&ev_);
    started_ = true;
    ASSERT_EQ(ev_._major, NO_EXCEPTION) << somExceptionId(&ev_);
  }

  // Registers an implementation the way the client does; returns its id.
  std::string registerImpl(const char* alias, std::vector<const char*> classes,
                           const char* program = "SOMDSVR.EXE") {
    SOMObject* impl = somNew(ImplementationDefNewClass(2, 1));
    ImplementationDef__set_impl_alias(impl, &ev_, alias);
    ImplementationDef__set_impl_program(impl, &ev_, program);
    ImplementationDef__set_impl_flags(impl, &ev_, 0);
    ImplementationDef__set_impl_server_class(impl, &ev_, "SOMDServer");
    ImplementationDef__set_impl_hostname(impl, &ev_, somdLocalHost());
    SOMD_ImplRepObject->add_impldef(&ev_, impl);
    somFree(impl);
    SOMObject* found = SOMD_ImplRepObject->find_impldef_by_alias(&ev_, alias);
    EXPECT_EQ(ev_._major, NO_EXCEPTION) << somExceptionId(&ev_);
    if (found == nullptr) return "";
    std::string id = ImplementationDef__get_impl_id(found, &ev_);
    for (const char* c : classes) SOMD_ImplRepObject->add_class_to_impldef(&ev_, id.c_str(), c);
    somFree(found);
    return id;
  }

  // The exception id in the Environment ("" for none), which is then freed.
  std::string takeException() {
    std::string id = ev_._major != NO_EXCEPTION && somExceptionId(&ev_) ? somExceptionId(&ev_) : "";
    somdExceptionFree(&ev_);
    return id;
  }

  std::string repo() const { return root_ + "/repo"; }

  // Pids of the servers that have records now.
  std::vector<pid_t> serverPids() const { return serverPidsIn(repo()); }
  static std::vector<pid_t> serverPidsIn(const std::string& repository) {
    std::vector<pid_t> pids;
    for (long pid : somd::Repository(repository, std::chrono::milliseconds(0)).recordedServerPids())
      pids.push_back(static_cast<pid_t>(pid));
    return pids;
  }

  static bool alive(pid_t pid) { return kill(pid, 0) == 0; }

  // Waits until `done` answers true; false when it still answers false after `ms`.
  template <typename F>
  static bool waitUntil(F done, int ms) {
    for (int waited = 0; waited < ms; waited += 20) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
  }

  // Waits until the process is gone; false when it is still there after `ms`.
  static bool waitGone(pid_t pid, int ms) {
    return waitUntil([pid] { return !alive(pid); }, ms);
  }

  void stopServers() {
    for (pid_t pid : seen_) {
      if (!alive(pid)) continue;
      kill(pid, SIGTERM);
      if (!waitGone(pid, 5000)) kill(pid, SIGKILL);
    }
    for (pid_t pid : serverPids()) {
      if (!alive(pid)) continue;
      kill(pid, SIGTERM);
      if (!waitGone(pid, 5000)) kill(pid, SIGKILL);
    }
  }

  // Remembers the servers running now, so that TearDown stops them even after their records went.
  void noteServers() {
    for (pid_t pid : serverPids()) seen_.push_back(pid);
  }

  // Runs a program of the build with arguments; returns its standard output and exit status.
  static std::pair<std::string, int> run(const std::string& program,
                                         const std::vector<std::string>& args) {
    std::string cmd = program;
    for (const std::string& a : args) cmd += " '" + a + "'";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int status = pclose(p);
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
  }

  // Starts a program with arguments; its standard output comes through *out. Returns its pid.
  static pid_t spawn(const std::string& program, const std::vector<std::string>& args, int* out) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    std::vector<std::string> words = {program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      close(fds[1]);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(fds[1]);
    *out = fds[0];
    return pid;
  }

  // What the ORB of this process logs at trace level 25 while `f` runs: among others a line
  // "sendChunk: to ADDRESS" for each message it sends.
  template <typename F>
  static std::string orbLog(F f) {
    static std::string* log = new std::string();
    log->clear();
    omniORB::setLogFunction([](const char* text) { *log += text; });
    omniORB::traceLevel = 25;
    f();
    omniORB::traceLevel = 0;
    omniORB::setLogFunction(nullptr);
    return *log;
  }

  static int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  // Reads what a process from spawn() writes until it ends, and reaps it.
  static std::string finish(pid_t pid, int out) {
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(out, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    close(out);
    waitpid(pid, nullptr, 0);
    return text;
  }

  static std::string binDir() {
    const char* b = std::getenv("LUMO_BUILD_DIR");
    return std::string(b != nullptr ? b : ".") + "/bin";
  }

  Environment ev_{};
  std::string root_;
  bool started_ = false;
  std::vector<pid_t> seen_;
};
