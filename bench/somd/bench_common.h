// What the distribution layer's benchmarks share: a private repository with LumoServ registered
// and a server started through the object manager, the message sizes of a remote call as the
// ORB writes them, a raw ping-pong of given sizes between two processes over TCP on loopback or
// over a Unix-domain socket, and pinning of client and server to two different cores.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <omniORB4/CORBA.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "lumoserv.h"
#include "somd.h"
#include "somd_settings.h"

namespace bench {

using Clock = std::chrono::steady_clock;

inline double since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// How long f takes, in seconds.
template <typename F>
double seconds(F f) {
  auto t = Clock::now();
  f();
  return since(t);
}

// The median of the figures (the upper one of an even count).
inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A temporary HOME and repository, the layer started, LumoServ registered.
class Setup {
 public:
  Setup() {
    char tmpl[] = "/tmp/somd-bench-XXXXXX";
    dir_ = mkdtemp(tmpl);
    setenv("HOME", dir_.c_str(), 1);
    setenv("XDG_DATA_HOME", (dir_ + "/data").c_str(), 1);
    setenv("LUMO_SOMD_REPOSITORY", (dir_ + "/repo").c_str(), 1);
    setenv("LUMO_SOMD_HOST", "127.0.0.1", 1);
  }
  void start() {
    SOMD_Init(&ev);
    SOMObject* impl = somNew(ImplementationDefNewClass(2, 1));
    ImplementationDef__set_impl_alias(impl, &ev, "LumoServ");
    ImplementationDef__set_impl_program(impl, &ev, "SOMDSVR.EXE");
    ImplementationDef__set_impl_server_class(impl, &ev, "SOMDServer");
    ImplementationDef__set_impl_hostname(impl, &ev, somdLocalHost());
    SOMD_ImplRepObject->add_impldef(&ev, impl);
    std::string id = ImplementationDef__get_impl_id(impl, &ev);
    for (const char* c : {"LmLine", "LmText", "LmService"})
      SOMD_ImplRepObject->add_class_to_impldef(&ev, id.c_str(), c);
    somFree(impl);
    LmServiceNewClass(0, 0);
    LmLineNewClass(0, 0);
  }
  // The pids of the servers that have records now.
  std::vector<pid_t> serverPids() const {
    std::vector<pid_t> pids;
    for (long pid :
         somd::Repository(dir_ + "/repo", std::chrono::milliseconds(0)).recordedServerPids())
      pids.push_back(static_cast<pid_t>(pid));
    return pids;
  }
  const std::string& dir() const { return dir_; }
  // A new service that has loaded a text of `lines` lines.
  SOMObject* service(int lines) {
    std::string path = dir_ + "/text.txt";
    std::ofstream out(path);
    for (int i = 0; i < lines; ++i) out << "line number " << i << " of the benchmark text\n";
    out.close();
    SOMObject* svc = SOMD_ObjectMgr->somdNewObject(&ev, "LmService", nullptr);
    check("somdNewObject");
    LmText_loadtext(svc, &ev, path.c_str());
    check("loadtext");
    return svc;
  }
  void check(const char* what) {
    if (ev._major == NO_EXCEPTION) return;
    std::fprintf(stderr, "%s: %s\n", what, somExceptionId(&ev));
    std::exit(1);
  }
  ~Setup() {
    SOMD_Uninit(&ev);
    for (pid_t pid : serverPids()) kill(pid, SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  Environment ev{};

 private:
  std::string dir_;
};

// The sizes of the GIOP messages of the last call, as the ORB reports them at trace level 25.
struct Sizes {
  size_t request = 0, reply = 0;
};
inline std::vector<size_t>& loggedSizes() {
  static std::vector<size_t> s;
  return s;
}
inline void logSizes(const char* text) {
  static const std::regex sent("sendChunk: to .* ([0-9]+) bytes");
  static const std::regex got("inputMessage: from .* ([0-9]+) bytes");
  std::cmatch m;
  if (std::regex_search(text, m, sent)) loggedSizes().push_back(std::stoul(m[1]) * 2);
  if (std::regex_search(text, m, got)) loggedSizes().push_back(std::stoul(m[1]) * 2 + 1);
}
template <typename F>
Sizes measure(F call) {
  call();  // the connection's first call carries extra context
  omniORB::setLogFunction(&logSizes);
  loggedSizes().clear();
  omniORB::traceLevel = 25;
  call();
  omniORB::traceLevel = 0;
  omniORB::setLogFunction(nullptr);
  Sizes s;
  for (size_t v : loggedSizes()) (v % 2 ? s.reply : s.request) += v / 2;
  return s;
}

inline void fullWrite(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t k = write(fd, p, n);
    if (k <= 0) std::exit(3);
    p += k;
    n -= static_cast<size_t>(k);
  }
}
inline bool fullRead(int fd, char* p, size_t n) {
  while (n > 0) {
    ssize_t k = read(fd, p, n);
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

// Pinning: with `--pin` among the arguments the benchmark runs its clients on one core and its
// servers on another, the first two of the cores it may use; else wherever the system puts them.
struct Cores {
  int client = -1, server = -1;
  bool pinned() const { return client >= 0; }
};
inline Cores& cores() {
  static Cores c;
  return c;
}
inline void pinThread(pid_t tid, int core) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(core, &set);
  sched_setaffinity(tid, sizeof set, &set);
}
// Pins every thread of the process; threads it starts later inherit the core.
inline void pinProcess(pid_t pid, int core) {
  if (core < 0) return;
  std::string dir = "/proc/" + std::to_string(pid) + "/task";
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') pinThread(static_cast<pid_t>(std::atoi(e->d_name)), core);
    closedir(d);
  }
}
// Reads --pin and pins this process (and so its children) to the client core.
inline void choosePinning(int argc, char** argv) {
  bool pin = false;
  for (int i = 1; i < argc; ++i) pin = pin || std::string(argv[i]) == "--pin";
  if (!pin) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  sched_getaffinity(0, sizeof set, &set);
  std::vector<int> allowed;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &set)) allowed.push_back(c);
  if (allowed.size() < 2) return;
  cores().client = allowed[0];
  cores().server = allowed[1];
  pinProcess(getpid(), cores().client);
}
inline void printPinning() {
  if (cores().pinned())
    std::printf("pinned: clients on core %d, servers on core %d\n", cores().client, cores().server);
  else
    std::printf("unpinned\n");
}

// Where a RawServer listens: a loopback TCP port, or a Unix-domain socket path.
struct RawAddress {
  bool local = false;  // a Unix-domain socket
  uint16_t port = 0;
  std::string path;
  // "tcp PORT" or "unix PATH", as the parallel benchmark passes it on.
  std::string text() const { return local ? "unix " + path : "tcp " + std::to_string(port); }
};

// A process that answers every request of `request` bytes with `reply` bytes, one thread per
// connection, on the server core when pinning. The forked child touches nothing of the ORB.
class RawServer {
 public:
  RawServer(size_t request, size_t reply, bool unixSocket = false) {
    int fd;
    if (unixSocket) {
      char tmpl[] = "/tmp/somd-raw-XXXXXX";
      dir_ = mkdtemp(tmpl);
      address_.local = true;
      address_.path = dir_ + "/s";
      fd = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un a{};
      a.sun_family = AF_UNIX;
      std::snprintf(a.sun_path, sizeof a.sun_path, "%s", address_.path.c_str());
      bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
      fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
      bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
      socklen_t len = sizeof a;
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
      address_.port = ntohs(a.sin_port);
    }
    listen(fd, 128);
    pid_ = fork();
    if (pid_ == 0) {
      pinProcess(getpid(), cores().server);
      for (;;) {
        int c = accept(fd, nullptr, nullptr);
        if (c < 0) _exit(0);
        std::thread([c, request, reply] {
          int one = 1;
          setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
          std::vector<char> in(request), out(reply, 'r');
          while (fullRead(c, in.data(), request)) fullWrite(c, out.data(), reply);
          close(c);
        }).detach();
      }
    }
    close(fd);
  }
  ~RawServer() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    if (!dir_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
    }
  }
  const RawAddress& address() const { return address_; }

 private:
  pid_t pid_;
  RawAddress address_;
  std::string dir_;
};

// A connection to a RawServer that makes round trips of the given sizes.
class RawClient {
 public:
  RawClient(const RawAddress& to, size_t request, size_t reply) : in_(reply), out_(request, 'q') {
    if (to.local) {
      fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un a{};
      a.sun_family = AF_UNIX;
      std::snprintf(a.sun_path, sizeof a.sun_path, "%s", to.path.c_str());
      if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::exit(4);
      return;
    }
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(to.port);
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::exit(4);
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~RawClient() { close(fd_); }
  void roundTrip() {
    fullWrite(fd_, out_.data(), out_.size());
    if (!fullRead(fd_, in_.data(), in_.size())) std::exit(5);
  }

 private:
  int fd_;
  std::vector<char> in_, out_;
};

}  // namespace bench
